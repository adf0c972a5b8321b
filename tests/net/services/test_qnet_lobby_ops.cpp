// Chat, reports, blocks, automatch, desync reports, fingerprint,
// preferences and the JSON wrappers without a server: the client's replies
// are read from its send queue (an open socket that is never pumped keeps
// every message), server messages are handed to the handler directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_host_relay.h"
#include "net/services/qnet_ice.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"

namespace {

// Copies every queued message and then empties the queue, so each call returns what the client
// sent since the last drain. A test that skips a drain would see old messages mixed into its next
// check.
std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (int i = 0; i < qnet_lobby_test_queued_count(); ++i) out.push_back(qnet_lobby_test_queued(i));
    qnet_lobby_test_clear_queued();
    return out;
}

// Gives the message text only when exactly one is queued. With none or several it returns a marker
// such as "<2 messages>", so the caller's comparison fails and prints the count. The queue is
// drained either way.
std::string one_sent() {
    std::vector<std::string> s = sent();
    return s.size() == 1 ? s[0] : "<" + std::to_string(s.size()) + " messages>";
}

// 64 lower-case hex digits, the one shape that FingerprintRules shows being kept unchanged.
const char* kFp = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The client calls take no handle, so its state outlives a single test. The fixture therefore sets
// name, identity and fingerprint again each time and disconnects at the end.
struct Ops : ::testing::Test {
    void SetUp() override {
        qnet_lobby_set_display_name("Me");
        qnet_lobby_set_game_identity("Vorlen", "1.0");
        // The player id given here must match the "me" entry in enter_room's slot list, which is
        // how the join reply names this client.
        qnet_lobby_test_open("me");
        qnet_lobby_set_disc_fp(kFp);
        // Puts automatch back to state 0 in case the test before left an offer, a queue entry or
        // an error behind. The drain that follows drops whatever opening the connection may have
        // queued.
        msg("{\"op\":\"automatch_cancelled\"}");
        sent();
    }
    // Several tests disconnect in their own body, so this is often a second disconnect in a row.
    void TearDown() override { qnet_lobby_disconnect(); }
    static void msg(const std::string& m) { handle_server_json(m.c_str()); }
    // Puts the client in slot 1 of a room hosted by "h". The lobby id decodes to L"1, with a real
    // quote in it, so any message that carries the id also shows whether it is escaped again on
    // the way out. Replies to the join are dropped.
    static void enter_room() {
        msg("{\"op\":\"joined\",\"lobby_id\":\"L\\\"1\",\"host_player_id\":\"h\",\"slot\":1,"
            "\"slots\":[{\"slot\":0,\"player_id\":\"h\",\"display_name\":\"Host\"},"
            "{\"slot\":1,\"player_id\":\"me\",\"display_name\":\"Me\"}]}");
        sent();
    }
};

TEST_F(Ops, ChatNeedsLobbyServerChatDoesNot) {
    // Room chat needs a joined room, while server chat needs just the connection. The same call
    // succeeds below once enter_room has run.
    EXPECT_EQ(qnet_lobby_send_chat("hi"), -1);
    EXPECT_EQ(qnet_lobby_send_server_chat("all \"of\" you"), 0);
    EXPECT_EQ(one_sent(), "{\"op\":\"server_chat\",\"game_name\":\"Vorlen\",\"text\":\"all \\\"of\\\" you\"}");
    EXPECT_EQ(qnet_lobby_send_server_chat(""), -1);
    EXPECT_EQ(qnet_lobby_send_server_chat(nullptr), -1);
    enter_room();
    EXPECT_EQ(qnet_lobby_send_chat(""), -1);
    // A raw newline is not legal inside a JSON string, so it has to leave as the two characters
    // \n.
    EXPECT_EQ(qnet_lobby_send_chat("a\nb"), 0);
    EXPECT_EQ(one_sent(), "{\"op\":\"chat\",\"text\":\"a\\nb\"}");
    qnet_lobby_disconnect();
    EXPECT_EQ(qnet_lobby_send_server_chat("x"), -1);
}

TEST_F(Ops, ChatRingsAndClear) {
    enter_room();
    // Room and server lines arrive under different ops and are stored apart. One of each must give
    // a count of one in both places.
    msg("{\"op\":\"chat\",\"from_player_id\":\"h\",\"from\":\"Host\",\"text\":\"one\",\"mid\":\"m1\"}");
    msg("{\"op\":\"server_chat\",\"from_player_id\":\"x\",\"from\":\"X\",\"text\":\"srv\"}");
    ASSERT_EQ(qnet_lobby_chat_count(0), 1);
    ASSERT_EQ(qnet_lobby_server_chat_count(), 1);
    qnet_lobby_chat_line l;
    EXPECT_EQ(qnet_lobby_server_chat_get(0, &l), 1);
    EXPECT_STREQ(l.text, "srv");
    // Index 1 is one past the single stored line. A bad index and a null output both return 0
    // instead of a line.
    EXPECT_EQ(qnet_lobby_server_chat_get(1, &l), 0);
    EXPECT_EQ(qnet_lobby_server_chat_get(0, nullptr), 0);
    // Clearing empties the room's lines but must leave the server's, which do not belong to a
    // room.
    qnet_lobby_chat_clear();
    EXPECT_EQ(qnet_lobby_chat_count(0), 0);
    EXPECT_EQ(qnet_lobby_server_chat_count(), 1);
}

TEST_F(Ops, ChatReportCarriesContextAndScope) {
    const char* ids[] = {"m1", "m2"};
    // Outside a room the report takes scope "server" and names the game. After enter_room the same
    // call switches to scope "lobby" and carries the lobby id, so the scope comes from client
    // state and not from an argument.
    EXPECT_EQ(qnet_lobby_report_chat(ids, 2, "spam", "note"), 0);
    std::string s = one_sent();
    EXPECT_NE(s.find("\"op\":\"chat_report\""), std::string::npos) << s;
    EXPECT_NE(s.find("\"scope\":\"server\""), std::string::npos) << s;
    EXPECT_NE(s.find("Vorlen"), std::string::npos) << s;
    EXPECT_NE(s.find("\"m1\",\"m2\""), std::string::npos) << s;
    enter_room();
    // Null reason and note are accepted; the message ids are the part that cannot be missing, as
    // the zero count below shows.
    EXPECT_EQ(qnet_lobby_report_chat(ids, 1, nullptr, nullptr), 0);
    s = one_sent();
    EXPECT_NE(s.find("\"scope\":\"lobby\""), std::string::npos) << s;
    EXPECT_NE(s.find("L\\\"1"), std::string::npos) << s;
    EXPECT_EQ(qnet_lobby_report_chat(ids, 0, "spam", ""), -1);  // builder refuses: nothing to report
    EXPECT_TRUE(sent().empty());
    qnet_lobby_disconnect();
    EXPECT_EQ(qnet_lobby_report_chat(ids, 1, "spam", ""), -1);
}

TEST_F(Ops, Blocks) {
    // These two lengths sit on either side of the limit for one id: 39 characters are kept and 40
    // are dropped.
    std::string forty(40, 'x'), thirty_nine(39, 'y');
    struct Row {
        const char* list;
        std::string accounts;
    } rows[] = {
        {nullptr, ""},
        {"", ""},
        {"a;;b;", "\"a\",\"b\""},
        {";a", "\"a\""},
        {"q\"t;b\\s", "\"q\\\"t\",\"b\\\\s\""},  // quote and backslash escaped
    };
    // The list is split at semicolons and empty pieces vanish, so "a;;b;" yields two accounts.
    // Null and empty lists still send a message, with an empty array, which is different from
    // sending nothing.
    for (const Row& r : rows) {
        EXPECT_EQ(qnet_lobby_set_blocks(r.list), 0);
        EXPECT_EQ(one_sent(), "{\"op\":\"set_blocks\",\"accounts\":[" + r.accounts + "]}") << (r.list ? r.list : "null");
    }
    // An id that is too long is left out whole, not cut to fit, and the ids after it still go
    // through.
    std::string list = forty + ";" + thirty_nine;
    EXPECT_EQ(qnet_lobby_set_blocks(list.c_str()), 0);
    EXPECT_EQ(one_sent(), "{\"op\":\"set_blocks\",\"accounts\":[\"" + thirty_nine + "\"]}");
    // The array stops growing at 10,495 bytes: 39-character ids take 42 bytes each.
    std::string many;
    // 400 copies are far more than fit. They are all the same id, so the count below also shows
    // that duplicates are not merged.
    for (int i = 0; i < 400; ++i) many += thirty_nine + ";";
    EXPECT_EQ(qnet_lobby_set_blocks(many.c_str()), 0);
    std::string s = one_sent();
    size_t ids = 0;
    // Counts the ids by searching for each one and resuming 39 characters on, just past the match.
    for (size_t at = 0; (at = s.find(thirty_nine, at)) != std::string::npos; at += 39) ++ids;
    // Takes off the fixed text around the array, brackets included, leaving only the quoted ids
    // and their commas to measure against the limit.
    size_t array = s.size() - std::strlen("{\"op\":\"set_blocks\",\"accounts\":[]}");
    EXPECT_LE(array, 10495u);
    // An id costs 39 characters, two quotes and a comma, except that the first has no comma. A
    // 250th would bring the array to 10,499 bytes, past the limit.
    EXPECT_EQ(ids, 249u);  // 248*42+41 = 10457; one more needs 10499+8
    qnet_lobby_disconnect();
    EXPECT_EQ(qnet_lobby_set_blocks("a"), -1);
}

TEST_F(Ops, DesyncReport) {
    EXPECT_EQ(qnet_lobby_report_desync(nullptr), -1);
    // The null partition is sent as "?" and the null exemption list as an empty string. Hashes are
    // padded to eight hex digits, so 0xabc becomes 00000abc. No room is joined yet, so lobby_id is
    // empty, but the report still goes out.
    qnet_lobby_desync_report r = {77, nullptr, 0xabcu, 0xdeadbeefu, 1, nullptr};
    EXPECT_EQ(qnet_lobby_report_desync(&r), 0);
    EXPECT_EQ(one_sent(), std::string("{\"op\":\"desync_report\",\"v\":1,\"lobby_id\":\"\",\"game_version\":\"1.0\","
                                      "\"tick\":77,\"partition\":\"?\",\"mine\":\"00000abc\",\"theirs\":\"deadbeef\","
                                      "\"role\":\"host\",\"disc_fp\":\"") +
                              kFp + "\",\"mod_exempt\":\"\"}");
    enter_room();
    // The other side of each choice: role 0 is a guest, a zero hash is still written as eight
    // digits, and the lobby id is filled in.
    r = {1, "ppu", 0, 1, 0, "a;b\"c"};
    EXPECT_EQ(qnet_lobby_report_desync(&r), 0);
    std::string s = one_sent();
    EXPECT_NE(s.find("\"lobby_id\":\"L\\\"1\""), std::string::npos) << s;
    EXPECT_NE(s.find("\"mine\":\"00000000\",\"theirs\":\"00000001\",\"role\":\"guest\""), std::string::npos) << s;
    // Here the exemptions stay one string with the semicolon inside. The automatch queue message
    // instead splits such a list into an array.
    EXPECT_NE(s.find("\"mod_exempt\":\"a;b\\\"c\"}"), std::string::npos) << s;
    qnet_lobby_disconnect();
    EXPECT_EQ(qnet_lobby_report_desync(&r), -1);
}

TEST_F(Ops, FingerprintRules) {
    std::string upper = "ABCDEF" + std::string(kFp).substr(6);
    struct Row {
        const char* in;
        const char* kept;
    } rows[] = {
        {kFp, kFp},
        {nullptr, ""},
        {"abc", ""},
    };
    for (const Row& r : rows) {
        // A good value is stored before each row, so an empty result proves that bad input clears
        // the old fingerprint and does not merely leave it in place.
        qnet_lobby_set_disc_fp(kFp);
        qnet_lobby_set_disc_fp(r.in);
        EXPECT_STREQ(qnet_lobby_disc_fp(), r.kept);
    }
    // Upper-case digits are accepted but stored in lower case, so the value reads back the same
    // whichever case the caller used.
    qnet_lobby_set_disc_fp(upper.c_str());
    EXPECT_EQ(std::string(qnet_lobby_disc_fp()), "abcdef" + std::string(kFp).substr(6));
    qnet_lobby_set_disc_fp(std::string(kFp).substr(1).c_str());  // 63 characters
    EXPECT_STREQ(qnet_lobby_disc_fp(), "");
    // Drops the first digit and adds a "g", which keeps the length at 64. The refusal can then
    // only come from the character that is not hex.
    std::string bad = std::string(kFp).substr(1) + "g";
    qnet_lobby_set_disc_fp(kFp);
    qnet_lobby_set_disc_fp(bad.c_str());
    EXPECT_STREQ(qnet_lobby_disc_fp(), "");
    // 65 characters: a value that is too long is refused, not cut down to its first 64.
    std::string longer = std::string(kFp) + "0";
    qnet_lobby_set_disc_fp(longer.c_str());
    EXPECT_STREQ(qnet_lobby_disc_fp(), "");
}

TEST_F(Ops, PreferencesAndStatusReaders) {
    EXPECT_EQ(qnet_lobby_relay_host_pref(), 1);
    EXPECT_EQ(qnet_lobby_relay_via_ice(), 1);
    qnet_lobby_set_relay_host_pref(7);
    EXPECT_EQ(qnet_lobby_relay_host_pref(), 1);
    qnet_lobby_set_relay_host_pref(0);
    EXPECT_EQ(qnet_lobby_relay_host_pref(), 0);
    qnet_lobby_set_relay_via_ice(0);
    EXPECT_EQ(qnet_lobby_relay_via_ice(), 0);
    // Any non-zero value reads back as 1, shown here by 5 after a 0.
    qnet_lobby_set_relay_via_ice(5);
    EXPECT_EQ(qnet_lobby_relay_via_ice(), 1);
    // SetUp does not touch either preference, so the test ends with both at 1, the values it
    // expects at its start.
    qnet_lobby_set_relay_host_pref(1);
    EXPECT_EQ(qnet_lobby_host_relay_status(nullptr), 0);
    EXPECT_EQ(qnet_lobby_host_ice_status(nullptr), 0);
    qnet_host_relay_status_info rs;
    // Filling the struct with 0x5a first means a zero in mode can only have been written by the
    // call, even though it returns 0. The same is done for the ICE status below.
    std::memset(&rs, 0x5a, sizeof rs);
    EXPECT_EQ(qnet_lobby_host_relay_status(&rs), 0);  // no relay runs outside a room
    EXPECT_EQ(rs.mode, 0);
    qnet_host_ice_status_info is;
    std::memset(&is, 0x5a, sizeof is);
    EXPECT_EQ(qnet_lobby_host_ice_status(&is), 0);
    EXPECT_EQ(is.role, 0);
    qnet_lobby_host_relay_release_port();  // nothing to release: no effect, no crash
}

TEST_F(Ops, RelaySizeCheck) {
    struct Row {
        const char* transport;
        uint64_t size;
        const char* name;
        int allowed;
        const char* text;
    } rows[] = {
        {"relay", 5242880, "Big", 1, ""},
        {"relay", 5242881, "Big", 0,
         "Big is 5.0 MB. This connection could not find a direct route between the two of you, so the file would "
         "have to go through the relay server, which is capped at 5 MB. Download the mod from its original source "
         "instead."},
        {"relay", 10485760, nullptr, 0,
         "that mod is 10.0 MB. This connection could not find a direct route between the two of you, so the file "
         "would have to go through the relay server, which is capped at 5 MB. Download the mod from its original "
         "source instead."},
        {"host", 999999999, "X", 1, ""},
        {nullptr, 999999999, "X", 1, ""},
    };
    // The cap is 5 * 1024 * 1024 = 5242880 bytes, inclusive: one byte more is refused, though it
    // still prints as 5.0 MB. It applies to the "relay" transport; "host" and null pass at any
    // size. A null name reads as "that mod".
    for (const Row& r : rows) {
        // The buffer starts as "junk" to show that an allowed transfer empties the message and
        // does not leave the caller's old text there.
        char m[512] = "junk";
        EXPECT_EQ(qnet_lobby_mod_relay_size_allows(r.transport, r.size, r.name, m, sizeof m), r.allowed);
        EXPECT_STREQ(m, r.text);
    }
    char small[8];
    EXPECT_EQ(qnet_lobby_mod_relay_size_allows("relay", 6000000, "", small, sizeof small), 0);
    EXPECT_STREQ(small, "that mo");
    // The answer does not depend on having somewhere to put the text.
    EXPECT_EQ(qnet_lobby_mod_relay_size_allows("relay", 6000000, "", nullptr, 0), 0);
}

TEST_F(Ops, JsonWrappersWithNullArguments) {
    char out[16] = "junk";
    // A null document or key gives the caller's default, the same as a key that is absent.
    EXPECT_EQ(qnet_lobby_json_get_int(nullptr, "a", 7), 7);
    EXPECT_EQ(qnet_lobby_json_get_int("{\"a\":3}", nullptr, 7), 7);
    EXPECT_EQ(qnet_lobby_json_get_int("{\"a\": -3}", "a", 7), -3);
    EXPECT_EQ(qnet_lobby_json_get_bool(nullptr, "a", 1), 1);
    EXPECT_EQ(qnet_lobby_json_get_bool("{\"a\":false}", "a", 1), 0);
    // On failure the string reader returns null and also empties the buffer, so a caller that
    // ignores the result does not read old text. On success it returns the buffer itself.
    EXPECT_EQ(qnet_lobby_json_get_str(nullptr, "a", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(qnet_lobby_json_get_str("{\"a\":\"x\"}", "a", nullptr, 4), nullptr);
    EXPECT_EQ(qnet_lobby_json_get_str("{\"a\":\"x\\ty\"}", "a", out, sizeof out), out);
    EXPECT_STREQ(out, "x\ty");
    std::strcpy(out, "junk");
    EXPECT_EQ(qnet_lobby_json_get_str("{\"b\":\"x\"}", "a", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "");
    // The caps object's own members only: a package row's key is not the object's.
    const char* caps = "{\"mod_plan\":[{\"id\":\"p\",\"nes_session\":\"row\",\"a\":1}],\"nes_session\":\"own\"}";
    // The row's "nes_session" comes first in the text, so a plain search for the key would return
    // "row". The reader has to skip nested values to reach "own".
    EXPECT_STREQ(qnet_lobby_json_get_str(caps, "nes_session", out, sizeof out), "own");
    EXPECT_EQ(qnet_lobby_json_get_int(caps, "a", 7), 7);
    // The key exists only one level down, so the default comes back, and as 5: defaults are passed
    // through and not turned into 0 or 1.
    EXPECT_EQ(qnet_lobby_json_get_bool("{\"o\":{\"a\":true}}", "a", 5), 5);
    EXPECT_EQ(qnet_lobby_json_escape(nullptr, out, sizeof out), 0u);
    EXPECT_EQ(qnet_lobby_json_escape("a", nullptr, 4), 0u);
    EXPECT_EQ(qnet_lobby_json_escape("a", out, 0), 0u);
    // The length counts the added backslash but not the terminator: a, \, " and b make 4.
    EXPECT_EQ(qnet_lobby_json_escape("a\"b", out, sizeof out), 4u);
    EXPECT_STREQ(out, "a\\\"b");
}

// ---------------------------------------------------------------- automatch

std::string ruleset(const std::string& id, const std::string& extra = "") {
    // An empty id produces an entry with a label but no "id" key at all, which is the case the
    // client has to skip.
    return "{" + (id.empty() ? std::string("\"label\":\"none\"") : "\"id\":\"" + id + "\",\"label\":\"L " + id + "\"") +
           ",\"caps_summary\":\"1v1\",\"game_version\":\"1.0\",\"match_caps\":{\"input_delay\":3}" + extra + "}";
}

TEST_F(Ops, RulesetsKeepEightSkipIdless) {
    EXPECT_EQ(qnet_lobby_automatch_request_rulesets(), 0);
    EXPECT_EQ(one_sent(), "{\"op\":\"automatch_rulesets\",\"game_name\":\"Vorlen\"}");
    EXPECT_EQ(qnet_lobby_automatch_request_rulesets(), 0);  // outstanding: nothing sent
    EXPECT_TRUE(sent().empty());
    // Ten entries: one without an id, then r0 to r8. The first must not use up a place, so r0
    // lands at index 0, r7 at index 7, and r8 is dropped because eight are already kept.
    std::string rs = ruleset("") ;
    for (int i = 0; i < 9; ++i) rs += "," + ruleset("r" + std::to_string(i));
    testing::internal::CaptureStderr();
    msg("{\"op\":\"automatch_rulesets_ok\",\"rulesets\":[" + rs + "]}");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("qnet_lobby: automatch 8 ruleset(s) for \"Vorlen\""), std::string::npos) << err;
    EXPECT_EQ(qnet_lobby_automatch_available(), 1);
    ASSERT_EQ(qnet_lobby_automatch_ruleset_count(), 8);
    qnet_automatch_ruleset r;
    EXPECT_EQ(qnet_lobby_automatch_ruleset_get(0, &r), 1);
    EXPECT_STREQ(r.id, "r0");
    EXPECT_STREQ(r.label, "L r0");
    EXPECT_STREQ(r.caps_summary, "1v1");
    EXPECT_EQ(r.match_caps.input_delay, 3);
    EXPECT_EQ(qnet_lobby_automatch_ruleset_get(7, &r), 1);
    EXPECT_STREQ(r.id, "r7");
    EXPECT_EQ(qnet_lobby_automatch_ruleset_get(8, &r), 0);
    EXPECT_EQ(qnet_lobby_automatch_ruleset_get(0, nullptr), 0);
    // Answered: a new request goes out again.
    EXPECT_EQ(qnet_lobby_automatch_request_rulesets(), 0);
    EXPECT_EQ(sent().size(), 1u);
    // A reply with no ruleset list counts as an answer too, and turns automatch from available to
    // unavailable.
    msg("{\"op\":\"automatch_rulesets_ok\"}");
    EXPECT_EQ(qnet_lobby_automatch_available(), 0);
    // A request while disconnected is refused and leaves nothing outstanding.
    qnet_lobby_disconnect();
    // If the refused call marked a request as outstanding, the one after reconnecting would return
    // 0 without sending anything, and the list would never arrive.
    EXPECT_EQ(qnet_lobby_automatch_request_rulesets(), -1);
    qnet_lobby_test_open("me");
    EXPECT_EQ(qnet_lobby_automatch_request_rulesets(), 0);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Ops, QueueMessageAndRefusals) {
    msg("{\"op\":\"automatch_rulesets_ok\",\"rulesets\":[" + ruleset("duel") + "]}");
    qnet_lobby_set_relay_via_ice(1);
    // A null ruleset id falls back to the received list, here "duel". The exemptions are split at
    // newlines as well as semicolons, with empty pieces dropped, giving a, b and c.
    EXPECT_EQ(qnet_lobby_automatch_queue(nullptr, 1, "a;;b\nc"), 0);
    char expect[600];
    std::snprintf(expect, sizeof expect,
                  "{\"op\":\"automatch_queue\",\"titles\":[{\"game_name\":\"Vorlen\",\"game_version\":\"1.0\","
                  "\"disc_fp\":\"%s\",\"ruleset_id\":\"duel\",\"max_slots\":2}],\"mods_enabled\":true,"
                  "\"mod_exempt\":[\"a\",\"b\",\"c\"]}",
                  kFp);
    EXPECT_EQ(one_sent(), expect);
    msg("{\"op\":\"automatch_queued\",\"ticket_id\":\"T1\",\"titles\":[{\"pool\":5}]}");
    EXPECT_EQ(qnet_lobby_automatch_state(), 1);
    EXPECT_EQ(qnet_lobby_automatch_pool(), 5);
    EXPECT_EQ(qnet_lobby_automatch_queue("duel", 0, nullptr), -1);  // state 1
    msg("{\"op\":\"automatch_status\",\"queued_secs\":12,\"titles\":[{\"pool\":3}]}");
    EXPECT_EQ(qnet_lobby_automatch_queued_secs(), 12);
    EXPECT_EQ(qnet_lobby_automatch_pool(), 3);
    // A field that is missing and a list that is empty differ: without queued_secs the old 12
    // stays, while an empty titles array sets the pool to 0.
    msg("{\"op\":\"automatch_status\",\"titles\":[]}");
    EXPECT_EQ(qnet_lobby_automatch_queued_secs(), 12);
    EXPECT_EQ(qnet_lobby_automatch_pool(), 0);
    msg("{\"op\":\"automatch_found\",\"ticket_id\":\"T2\",\"opponent\":\"Rival\",\"accept_secs\":10}");
    EXPECT_EQ(qnet_lobby_automatch_state(), 2);
    EXPECT_EQ(qnet_lobby_automatch_queue("duel", 0, nullptr), -1);  // state 2
    // A local refusal moves the offer to state 4, and a null reason gets the general text. State 4
    // does not block queueing, and the next successful queue call clears the error.
    qnet_lobby_automatch_refuse_local(nullptr);
    EXPECT_EQ(qnet_lobby_automatch_state(), 4);
    EXPECT_STREQ(qnet_lobby_automatch_error(), "automatch failed");
    EXPECT_EQ(qnet_lobby_automatch_queue("duel", 0, nullptr), 0);  // allowed again after a failure
    std::string s = one_sent();
    EXPECT_NE(s.find("\"mods_enabled\":false,\"mod_exempt\":[]}"), std::string::npos) << s;
    EXPECT_STREQ(qnet_lobby_automatch_error(), "");
    sent();
    qnet_lobby_disconnect();
    EXPECT_EQ(qnet_lobby_automatch_queue("duel", 0, nullptr), -1);
}

TEST_F(Ops, QueueFailuresSetStateFour) {
    msg("{\"op\":\"automatch_rulesets_ok\",\"rulesets\":[" + ruleset("") + "]}");
    // With no usable ruleset the call fails but state stays 0, unlike the failures below, which
    // set state 4 and an error text.
    EXPECT_EQ(qnet_lobby_automatch_queue("", 0, nullptr), -1);  // no ruleset with an id
    EXPECT_EQ(qnet_lobby_automatch_state(), 0);
    // "short" is not a valid fingerprint, so this clears the stored one. The queue call must then
    // fail before anything is sent.
    qnet_lobby_set_disc_fp("short");
    testing::internal::CaptureStderr();
    EXPECT_EQ(qnet_lobby_automatch_queue("duel", 0, nullptr), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(qnet_lobby_automatch_state(), 4);
    EXPECT_STREQ(qnet_lobby_automatch_error(), "this build cannot fingerprint its ROM, so it cannot queue");
    EXPECT_NE(err.find("qnet_lobby: automatch failed: this build cannot fingerprint its ROM, so it cannot queue"),
              std::string::npos);
    qnet_lobby_set_disc_fp(kFp);
    // Exemptions: each 20-character item takes 22 bytes plus its comma; the
    // array holds 767 with 4 spare.
    std::string ex;
    // 34 items need 34 * 22 + 33 commas = 781 bytes, more than the array holds. The whole request
    // is refused, since a shortened list would leave exemptions undeclared. Letters repeat after
    // 26, and the repeats count towards the size.
    for (int i = 0; i < 34; ++i) ex += std::string(20, (char)('a' + i % 26)) + ";";
    EXPECT_EQ(qnet_lobby_automatch_queue("duel", 1, ex.c_str()), -1);
    EXPECT_STREQ(qnet_lobby_automatch_error(), "too many mod exemptions to declare");
    EXPECT_TRUE(sent().empty());
    // Items of 160 characters or more are skipped, not counted.
    std::string skip = std::string(160, 'z') + ";ok";
    EXPECT_EQ(qnet_lobby_automatch_queue("duel", 1, skip.c_str()), 0);
    std::string s = one_sent();
    EXPECT_NE(s.find("\"mod_exempt\":[\"ok\"]"), std::string::npos) << s;
}

TEST_F(Ops, FoundAcceptRefuseRequeueCancel) {
    // The countdown is worked out from the clock on each read, so the test drives a clock of its
    // own instead of waiting.
    qnet_os_test_clock_enable(100000);
    msg("{\"op\":\"automatch_found\",\"ticket_id\":\"T\\\"9\",\"opponent\":\"Rival\",\"opponent_country\":\"SE\","
        "\"ruleset_id\":\"duel\",\"label\":\"Duel\",\"est_rtt_ms\":41,\"accept_secs\":10}");
    qnet_automatch_found f;
    ASSERT_EQ(qnet_lobby_automatch_found_get(&f), 1);
    EXPECT_STREQ(f.opponent, "Rival");
    EXPECT_STREQ(f.opponent_country, "SE");
    EXPECT_EQ(f.est_rtt_ms, 41);
    EXPECT_EQ(f.accept_secs, 10);
    // 8.999 of the 10 seconds have passed. The remaining 1,001 ms are rounded up to 2, so the
    // countdown does not show 0 while time is left.
    qnet_os_test_clock_advance_micros(8999000);  // 1,001 ms left
    ASSERT_EQ(qnet_lobby_automatch_found_get(&f), 1);
    EXPECT_EQ(f.accept_secs, 2);
    // Now 10.999 seconds in: the value stops at 0 and does not go negative. The offer is still
    // readable, because the client does not drop it by itself when time runs out.
    qnet_os_test_clock_advance_micros(2000000);
    ASSERT_EQ(qnet_lobby_automatch_found_get(&f), 1);
    EXPECT_EQ(f.accept_secs, 0);
    msg("{\"op\":\"automatch_found\",\"ticket_id\":\"T\",\"accept_secs\":-3}");
    ASSERT_EQ(qnet_lobby_automatch_found_get(&f), 1);
    EXPECT_EQ(f.accept_secs, 0);
    // With no accept_secs the client assumes 15. This offer replaces the last one, and its ticket
    // T"9 is the one the accept message below must carry, escaped.
    msg("{\"op\":\"automatch_found\",\"ticket_id\":\"T\\\"9\"}");
    ASSERT_EQ(qnet_lobby_automatch_found_get(&f), 1);
    EXPECT_EQ(f.accept_secs, 15);
    qnet_os_test_clock_disable();

    // Accepting moves to state 3 at once, without waiting for the server. The offer can no longer
    // be read or accepted a second time; the server's accept_ok leaves the state as it is.
    EXPECT_EQ(qnet_lobby_automatch_accept(1), 0);
    EXPECT_EQ(one_sent(), "{\"op\":\"automatch_accept\",\"ticket_id\":\"T\\\"9\",\"accept\":true}");
    EXPECT_EQ(qnet_lobby_automatch_state(), 3);
    EXPECT_EQ(qnet_lobby_automatch_found_get(&f), 0);
    EXPECT_EQ(qnet_lobby_automatch_accept(1), -1);  // not in state 2
    msg("{\"op\":\"automatch_accept_ok\",\"accept\":true}");
    EXPECT_EQ(qnet_lobby_automatch_state(), 3);
    // The match room: "joined" marks it as automatch's.
    msg("{\"op\":\"joined\",\"lobby_id\":\"AM\",\"host_player_id\":\"h\",\"slot\":1}");
    EXPECT_EQ(qnet_lobby_automatch_room(), 1);
    EXPECT_EQ(qnet_lobby_automatch_state(), 0);
    msg("{\"op\":\"left\"}");
    EXPECT_EQ(qnet_lobby_automatch_room(), 0);
    sent();

    msg("{\"op\":\"automatch_queued\",\"ticket_id\":\"T3\",\"titles\":[{\"pool\":4}]}");
    msg("{\"op\":\"automatch_found\",\"ticket_id\":\"T3\",\"opponent\":\"R\"}");
    // Declining takes effect locally straight away: state, pool and offer are all cleared with no
    // reply from the server.
    EXPECT_EQ(qnet_lobby_automatch_accept(0), 0);
    EXPECT_EQ(one_sent(), "{\"op\":\"automatch_accept\",\"ticket_id\":\"T3\",\"accept\":false}");
    EXPECT_EQ(qnet_lobby_automatch_state(), 0);
    EXPECT_EQ(qnet_lobby_automatch_pool(), 0);
    EXPECT_EQ(qnet_lobby_automatch_found_get(&f), 0);

    msg("{\"op\":\"automatch_queued\",\"ticket_id\":\"T4\",\"titles\":[{\"pool\":4}]}");
    msg("{\"op\":\"automatch_found\",\"ticket_id\":\"T4\",\"opponent\":\"R\"}");
    testing::internal::CaptureStderr();
    // When an offer lapses the client goes from state 2 back to 1, still queued, and takes the
    // pool size from this message.
    msg("{\"op\":\"automatch_requeue\",\"titles\":[{\"pool\":6}]}");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("qnet_lobby: automatch re-queued (the offer lapsed)"),
              std::string::npos);
    EXPECT_EQ(qnet_lobby_automatch_state(), 1);
    EXPECT_EQ(qnet_lobby_automatch_pool(), 6);
    msg("{\"op\":\"automatch_found\",\"ticket_id\":\"T5\"}");
    // An accept_ok carrying false ends the offer from the server's side, even though this client
    // never answered it.
    msg("{\"op\":\"automatch_accept_ok\",\"accept\":false}");
    EXPECT_EQ(qnet_lobby_automatch_state(), 0);
    msg("{\"op\":\"automatch_queued\",\"ticket_id\":\"T6\"}");
    // Unlike declining, cancelling only sends the request. The client stays in state 1 until
    // automatch_cancelled arrives.
    EXPECT_EQ(qnet_lobby_automatch_cancel(), 0);
    EXPECT_EQ(one_sent(), "{\"op\":\"automatch_cancel\"}");
    EXPECT_EQ(qnet_lobby_automatch_state(), 1);  // left to the server's answer
    msg("{\"op\":\"automatch_cancelled\"}");
    EXPECT_EQ(qnet_lobby_automatch_state(), 0);
    msg("{\"op\":\"automatch_status\",\"queued_secs\":9}");  // only counts while queued
    EXPECT_EQ(qnet_lobby_automatch_queued_secs(), 0);
}

TEST_F(Ops, ServerErrorTextsWhileQueued) {
    struct Row {
        const char* code;
        // Further JSON members for the error message, with their leading comma. The cooldown rows
        // use it: retry_secs 30 puts the number in the text, and without it the number is left
        // out.
        const char* extra;
        const char* text;
    } rows[] = {
        {"need_account", "", "Sign in to use automatch"},
        {"automatch_off", "", "This server has no automatch queues"},
        {"already_queued", "", "This account is already in a queue"},
        {"already_in_lobby", "", "Leave the room first"},
        {"unknown_ruleset", "", "That queue type is gone -- refresh"},
        {"need_disc_fp", "", "The server needs a ROM fingerprint this build did not send"},
        {"version_not_pooled", "", "This release is not the one this queue pools"},
        {"mods_not_pooled", "", "Turn off sim-affecting mods to queue"},
        {"slots_not_pooled", "", "Automatch is two-player only"},
        {"queue_full", "", "The queue is full -- try again shortly"},
        {"cooldown", ",\"retry_secs\":30", "30 Second Cooldown For Declining"},
        {"cooldown", "", "Cooldown For Declining"},
    };
    for (const Row& r : rows) {
        msg("{\"op\":\"automatch_cancelled\"}");
        // Each row makes a real queue request first, so the error arrives as an answer to it and
        // the handler has an automatch attempt to fail.
        ASSERT_EQ(qnet_lobby_automatch_queue("duel", 0, nullptr), 0);
        msg(std::string("{\"op\":\"error\",\"code\":\"") + r.code + "\"" + r.extra + "}");
        EXPECT_EQ(qnet_lobby_automatch_state(), 4) << r.code;
        EXPECT_STREQ(qnet_lobby_automatch_error(), r.text);
    }
    // The loop never reads its queue messages, so they are dropped here.
    sent();
}

}  // namespace
