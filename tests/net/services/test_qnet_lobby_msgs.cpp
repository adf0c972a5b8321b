// The lobby client's server messages and interface without a server: each
// message is handed to the handler as the frame reader would, and the
// client's replies are read from its send queue (an open socket that is
// never pumped keeps every message for the handshake).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_chat_filter.h"
#include "net/services/qnet_lobby_internal.h"
#include "tests/net/services/lobby_room_view.h"

namespace {

// Drains the send queue and returns its messages oldest first by index. The texts are copied into
// the vector before the queue is cleared, so a second call returns just what was queued since the
// first. Tests also call it with the result ignored, to drop the replies of their setup before
// checking an exact list.
std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (int i = 0; i < qnet_lobby_test_queued_count(); ++i) out.push_back(qnet_lobby_test_queued(i));
    qnet_lobby_test_clear_queued();
    return out;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The tests here share one client, reopened for each test under the player id "me". That id ties a
// seat row to this peer: a row with "player_id":"me" is its own, any other is someone else's. The
// identity Vorlen 1.0 feeds the lobby list filter and appears in the create and join messages that
// tests compare word for word.
struct Lobby : ::testing::Test {
    void SetUp() override {
        qnet_lobby_set_display_name("Me");
        qnet_lobby_set_game_identity("Vorlen", "1.0");
        qnet_lobby_test_open("me");
    }
    // Some tests install a caps codec that is a local of the test body. It is taken out here so
    // that it does not stay set for the next test.
    void TearDown() override {
        qnet_lobby_set_caps_codec(nullptr);
        qnet_lobby_disconnect();
    }
    // The handler runs inside this call, so its effects on the client and its queued replies can
    // be checked on the very next line.
    static void msg(const std::string& m) { handle_server_json(m.c_str()); }
    // Seats this peer as host of L1 in slot 0 with guest g1 in slot 1, both ready. The client's
    // replies are dropped at the end, so the first sent() in a test shows what the test itself
    // caused.
    static void create_room() {
        msg("{\"op\":\"created\",\"lobby_id\":\"L1\",\"host_endpoint\":\"1.1.1.1:7777\","
            "\"slots\":[{\"slot\":0,\"player_id\":\"me\",\"display_name\":\"Me\",\"ready\":true},"
            "{\"slot\":1,\"player_id\":\"g1\",\"display_name\":\"Guest\",\"ready\":true}]}");
        sent();
    }
};

// Braces and brackets inside a lobby's or player's text do not end its
// element early: the fields after them still read, and no phantom row appears.
TEST_F(Lobby, BracesInsideTextKeepTheirElement) {
    // A reader that counted the brace in the name "}{[]" would close x1's row there, losing its
    // game_version and with it the match on 1.0. The player's "a}b{c]" does the same for the
    // players array, where exactly one row must be counted.
    const std::string m =
        "{\"op\":\"lobby_list\",\"players\":[{\"display_name\":\"a}b{c]\",\"game_name\":\"Vorlen\"}],"
        "\"lobbies\":[{\"lobby_id\":\"x1\",\"name\":\"}{[]\",\"game_name\":\"Vorlen\",\"game_version\":\"1.0\","
        "\"host_rtt_ms\":20},{\"lobby_id\":\"x2\",\"name\":\"n\",\"game_name\":\"Vorlen\",\"game_version\":\"1.0\"}]}";
    msg(m);
    ASSERT_EQ(qnet_lobby_list_count(), 2);
    qnet_lobby_info info;
    ASSERT_EQ(qnet_lobby_list_get(0, &info), 1);
    EXPECT_STREQ(info.lobby_id, "x1");
    EXPECT_STREQ(info.game_version, "1.0");
    ASSERT_EQ(qnet_lobby_list_get(1, &info), 1);
    EXPECT_STREQ(info.lobby_id, "x2");
    EXPECT_EQ(qnet_lobby_online_count(), 1);
}

// Covers which rows of a lobby_list are kept and where storage ends. The four rows that fail the
// filter come first on purpose: had they used up slots, r0 would not be at index 0 and fewer than
// 32 matching rows would remain.
TEST_F(Lobby, LobbyListFiltersAndLimits) {
    std::string rows;
    // A version of "-" leaves the game_version key out, while "" writes the key with an empty
    // value. Both forms are needed because the dev build case below must match both.
    auto row = [](const std::string& id, const std::string& game, const std::string& ver) {
        std::string r = "{\"lobby_id\":\"" + id + "\",\"name\":\"n\",\"game_name\":\"" + game + "\"";
        if (ver != "-") r += ",\"game_version\":\"" + ver + "\"";
        return r + ",\"host_rtt_ms\":20}";
    };
    rows += row("other-game", "Else", "1.0") + "," + row("other-ver", "Vorlen", "0.9") + "," +
            row("no-ver", "Vorlen", "-") + "," + row("empty-ver", "Vorlen", "");
    // 33 matching rows, r0 to r32, are one more than the list holds, so r32 is the one dropped.
    for (int i = 0; i < 33; ++i) rows += "," + row("r" + std::to_string(i), "Vorlen", "1.0");
    std::string players;
    // Row 0 has an empty name and u1 to u65 follow, so 65 rows are named. The count stops at 64,
    // which drops u65.
    for (int i = 0; i < 66; ++i)
        players += std::string(i ? "," : "") + "{\"display_name\":\"" + (i == 0 ? "" : "u" + std::to_string(i)) +
                   "\",\"game_name\":\"Vorlen\"}";
    std::string m = "{\"op\":\"lobby_list\",\"players\":[" + players + "],\"lobbies\":[" + rows + "]}";
    // Guards the test itself: the message must be longer than 4096 bytes, so that the counts below
    // also show that a long list is read to its end.
    ASSERT_GT(m.size(), 4096u);
    msg(m);
    EXPECT_EQ(qnet_lobby_list_count(), 32);  // failing rows used no slot
    qnet_lobby_info info;
    ASSERT_EQ(qnet_lobby_list_get(0, &info), 1);
    EXPECT_STREQ(info.lobby_id, "r0");
    // The rows carry no max_slots, so 2 is the value used when the key is missing.
    EXPECT_EQ(info.max_slots, 2);
    EXPECT_EQ(qnet_lobby_list_get(32, &info), 0);
    EXPECT_EQ(qnet_lobby_online_count(), 64);  // the nameless one skipped, the 66th not stored

    // A dev build matches exactly the rows without a version; a '+' version lists all.
    qnet_lobby_set_game_identity("Vorlen", "");
    msg(m);
    // The two rows are no-ver and empty-ver, in that order. An empty own version and a missing one
    // in the row both count as "dev", which is also what the row then shows.
    ASSERT_EQ(qnet_lobby_list_count(), 2);
    ASSERT_EQ(qnet_lobby_list_get(0, &info), 1);
    EXPECT_STREQ(info.lobby_id, "no-ver");
    EXPECT_STREQ(info.game_version, "dev");
    qnet_lobby_set_game_identity("Vorlen", "1.0+local");
    msg(m);
    // A '+' in the own version drops the version check but keeps the game name check. That passes
    // other-ver, no-ver, empty-ver and the 33 r rows, 36 in all, cut to 32. The row other-game is
    // still refused, so other-ver becomes the first.
    EXPECT_EQ(qnet_lobby_list_count(), 32);
    ASSERT_EQ(qnet_lobby_list_get(0, &info), 1);
    EXPECT_STREQ(info.lobby_id, "other-ver");
    // Without "lobbies" the list empties.
    msg("{\"op\":\"lobby_list\",\"players\":[]}");
    EXPECT_EQ(qnet_lobby_list_count(), 0);
}

// Sends the shortest created and joined messages to pin what the client fills in by itself. A host
// without "slots" gets a row of its own in seat 0; a guest gets no row at all but is assumed to
// sit in seat 1 of a two-player room.
TEST_F(Lobby, CreatedAndJoinedDefaults) {
    msg("{\"op\":\"created\",\"lobby_id\":\"L1\"}");
    EXPECT_EQ(qnet_lobby_in_lobby(), 1);
    EXPECT_EQ(qnet_lobby_is_host(), 1);
    EXPECT_STREQ(qnet_lobby_host_player_id(), "me");
    ASSERT_EQ(qnet_lobby_member_count(), 1);
    qnet_lobby_member m;
    ASSERT_EQ(qnet_lobby_member_get(0, &m), 1);
    EXPECT_EQ(m.slot, 0);
    EXPECT_STREQ(m.player_id, "me");
    // The client asks to be ready in reply to "created", but its own row stays not ready, since no
    // server message has said otherwise yet.
    EXPECT_EQ(m.ready, 0);
    // The pointer is taken once and read again after "left" and "joined" below, so the test relies
    // on the launch info staying at one address for the client's life.
    const qnet_lobby_launch* L = qnet_lobby_join_info();
    EXPECT_EQ(L->valid, 1);
    EXPECT_EQ(L->session_id, 1u);
    EXPECT_EQ(L->player_count, 1);
    EXPECT_EQ(L->spectator_slot_base, 64);
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"set_ready\",\"ready\":true}"});

    msg("{\"op\":\"left\"}");
    msg("{\"op\":\"joined\",\"lobby_id\":\"L2\",\"host_player_id\":\"h\",\"host_endpoint\":\"2.2.2.2:7777\"}");
    EXPECT_EQ(qnet_lobby_is_host(), 0);
    EXPECT_EQ(L->local_slot, 1);
    EXPECT_EQ(L->player_count, 2);
    EXPECT_EQ(qnet_lobby_member_count(), 0);
    // The queue was last emptied before "left", so this exact list also shows that "left" itself
    // gets no reply.
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"set_ready\",\"ready\":true}"});
}

// The server's view of this peer's own row drives the reply: each update that shows "me" as not
// ready is answered with set_ready true, even when the same update comes twice. The launch block
// suspends that rule and sends a message of its own when its value changes.
TEST_F(Lobby, LobbyUpdateReReadies) {
    create_room();
    const std::string update =
        "{\"op\":\"lobby_update\",\"slots\":[{\"slot\":0,\"player_id\":\"me\",\"ready\":false},"
        "{\"slot\":1,\"player_id\":\"g1\",\"ready\":true,\"path\":\"direct\"}],\"all_ready\":false,\"player_count\":2}";
    msg(update);
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"set_ready\",\"ready\":true}"});
    msg(update);  // unchanged room: ready again
    EXPECT_EQ(sent().size(), 1u);
    qnet_lobby_member m;
    ASSERT_EQ(qnet_lobby_member_get(1, &m), 1);
    EXPECT_STREQ(m.path, "direct");
    // Ready, or launch-blocked: nothing.
    msg("{\"op\":\"lobby_update\",\"slots\":[{\"slot\":0,\"player_id\":\"me\",\"ready\":true}]}");
    EXPECT_TRUE(sent().empty());
    qnet_lobby_set_launch_blocked(1);
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"set_ready\",\"ready\":false}"});
    qnet_lobby_set_launch_blocked(1);  // same value: nothing
    EXPECT_TRUE(sent().empty());
    // The row again says not ready, but while launch is blocked the client must not claim to be
    // ready, so the queue stays empty.
    msg(update);
    EXPECT_TRUE(sent().empty());
    qnet_lobby_set_launch_blocked(0);
    // Lifting the block is a change of value and sends one message, without waiting for another
    // update from the server.
    EXPECT_EQ(sent().size(), 1u);
}

// Each row gives one launch message and the bind, peer and error it must lead to. In a direct
// launch a peer binds the address it gave to create or join and aims at the other side's endpoint.
// Through a relay it binds port 0 and aims at the relay. With relay_via "ice", read from the
// message or else from its match_caps, the launch is refused here because no ICE connection
// exists.
TEST_F(Lobby, LaunchTable) {
    struct Case {
        const char* name;
        // Chooses create with bind port 7777 or join with 7790. The bind expected for a direct
        // launch follows from this, and so does the seat: created defaults to seat 0, joined to
        // seat 1.
        bool host;
        const char* launch;  // members after "op":"launch",
        const char* error;
        // Also the result expected from qnet_lobby_try_fill_launch, so a refused launch must not
        // be handed over either.
        int pending;
        const char* bind;
        const char* peer;
        int server_relay;
    } cases[] = {
        {"host direct", true, "\"host_endpoint\":\"1.1.1.1:7777\",\"guest_endpoint\":\"3.3.3.3:7778\"", "", 1,
         "0.0.0.0:7777", "3.3.3.3:7778", 0},
        {"guest direct", false, "\"host_endpoint\":\"1.1.1.1:7777\",\"guest_endpoint\":\"3.3.3.3:7778\"", "", 1,
         "0.0.0.0:7790", "1.1.1.1:7777", 0},
        {"relay endpoint", false,
         "\"host_endpoint\":\"1.1.1.1:7777\",\"guest_endpoint\":\"3.3.3.3:7778\",\"relay_endpoint\":\"9.9.9.9:5000\"", "",
         1, "0.0.0.0:0", "9.9.9.9:5000", 1},
        {"relay port 0 ignored", false,
         "\"host_endpoint\":\"1.1.1.1:7777\",\"guest_endpoint\":\"3.3.3.3:7778\",\"relay_endpoint\":\"9.9.9.9:0\"", "",
         1, "0.0.0.0:7790", "1.1.1.1:7777", 0},
        {"host transport", true,
         "\"host_endpoint\":\"1.1.1.1:7777\",\"guest_endpoint\":\"3.3.3.3:7778\",\"transport\":\"host\"", "", 1,
         "0.0.0.0:7777", "", 0},
        {"no host endpoint", false, "\"guest_endpoint\":\"3.3.3.3:7778\"", "missing_endpoints", 0, "0.0.0.0:7790", "",
         0},
        {"ice relay", false,
         "\"host_endpoint\":\"1.1.1.1:7777\",\"transport\":\"host\",\"relay_via\":\"ice\"", "ice_not_connected", 0,
         "0.0.0.0:0", "", 0},
        {"ice p2p without relay_via", false, "\"host_endpoint\":\"1.1.1.1:7777\",\"transport\":\"ice_p2p\"", "", 1,
         "0.0.0.0:7790", "1.1.1.1:7777", 0},
        {"relay_via only inside the launch's caps", false,
         "\"host_endpoint\":\"1.1.1.1:7777\",\"transport\":\"host\","
         "\"match_caps\":{\"v\":1,\"relay\":\"host\",\"relay_via\":\"ice\"}",
         "ice_not_connected", 0, "0.0.0.0:0", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopens the client so that the pending flag, error and endpoints of the row before
        // cannot satisfy this one.
        qnet_lobby_test_open("me");
        if (c.host) {
            qnet_lobby_create("r", nullptr, nullptr, nullptr, "0.0.0.0:7777", nullptr, 2);
            msg("{\"op\":\"created\",\"lobby_id\":\"L1\"}");
        } else {
            qnet_lobby_join("L1", nullptr, "0.0.0.0:7790");
            msg("{\"op\":\"joined\",\"lobby_id\":\"L1\",\"host_player_id\":\"h\"}");
        }
        sent();
        msg(std::string("{\"op\":\"launch\",") + c.launch + "}");
        const qnet_lobby_launch* L = qnet_lobby_join_info();
        EXPECT_STREQ(L->error, c.error);
        EXPECT_EQ(qnet_lobby_launch_pending(), c.pending);
        EXPECT_STREQ(L->bind, c.bind);
        EXPECT_STREQ(L->peer, c.peer);
        EXPECT_EQ(L->server_relay, c.server_relay);
        qnet_lobby_launch out;
        EXPECT_EQ(qnet_lobby_try_fill_launch(&out), c.pending);
    }
}

// A member's seat row that carries a room key of its own (as a server may
// relay what the member's ready carried) changes nothing of the room: each
// room message reads as it does without that copy, whether the room's own
// key comes after the row or is absent. The rows come first in the message,
// so a reader that took the first match anywhere would take the member's.
TEST_F(Lobby, SeatRowKeysAreNotRoomFields) {
    // One entry for each key tried inside the member's row. The two values of an entry differ, so
    // a reader that took the member's copy has something different to store. A null room value
    // means that the loop in `message` does not write the key.
    struct Key {
        const char* key;
        const char* room;    // the room's own value
        const char* member;  // the copy inside the member's seat row
    } keys[] = {
        {"op", nullptr, "\"kicked\""},  // the op is set per message below
        {"lobby_id", "\"L1\"", "\"EVIL\""},
        {"session_id", "7", "99"},
        {"local_slot", "1", "5"},
        {"host_endpoint", "\"1.1.1.1:7777\"", "\"6.6.6.6:666\""},
        {"guest_endpoint", "\"2.2.2.2:7790\"", "\"6.6.6.6:667\""},
        {"host_player_id", "\"h\"", "\"g1\""},
        {"player_count", "2", "9"},
        {"max_slots", "2", "9"},
        {"all_ready", "false", "true"},
        {"allow_spectators", "false", "true"},
        {"max_spectators", "4", "9"},
        {"spectator_count", "0", "3"},
        {"spectator_slot_base", "64", "90"},
        {"spectator_relay_base", "0", "9"},
        {"host_spectates", "false", "true"},
        {"transport", "\"udp\"", "\"host\""},
        {"relay_endpoint", "\"\"", "\"6.6.6.6:5000\""},
        {"relay_via", "\"\"", "\"ice\""},
        {"match_caps",
         "{\"v\":1,\"input_delay\":3,\"rollback\":true,\"mod_plan\":[{\"id\":\"pkg.a\",\"ver\":\"1\"}]}",
         "{\"v\":1,\"input_delay\":20,\"rollback\":false,\"force_input_relay\":true,"
         "\"mod_plan\":[{\"id\":\"not.offered\",\"ver\":\"1\"}]}"},
        {"spectators", "[]", "[{\"slot\":64,\"player_id\":\"ghost\"}]"},
    };
    // The message: seats first (the member's row with `extra`; no row of this
    // peer, so the room's "local_slot" shows), then op and the room's keys,
    // leaving out `skip`.
    auto message = [&](const std::string& op, const std::string& extra, const std::string& skip) {
        // The guest sits in slot 2 and no row names "me". Otherwise this peer's seat could be
        // taken from its row, and a misread "local_slot" would not show.
        std::string m = "{\"slots\":[{\"slot\":0,\"player_id\":\"h\",\"display_name\":\"Host\",\"ready\":true},"
                        "{\"slot\":2,\"player_id\":\"g1\",\"display_name\":\"Guest\",\"ready\":true" +
                        extra + "}]";
        // Skipping "op" leaves a message whose single "op" is the "kicked" inside the member's
        // row. The client must treat it like a message with no op at all, not as a kick.
        if (skip != "op") m += ",\"op\":\"" + op + "\"";
        // `skip` is a std::string, so the comparison is by text, not by pointer. An empty `skip`
        // equals no key and leaves the message whole.
        for (const Key& k : keys)
            if (k.room && skip != k.key) m += ",\"" + std::string(k.key) + "\":" + k.room;
        return m + "}";
    };
    // Each message from a fresh client, the room messages after a join.
    auto view_after = [&](const std::string& op, const std::string& m) {
        qnet_lobby_test_open("me");
        // An update or a launch needs a room to act on, so a plain joined message goes first. The
        // created and joined messages make their own room and get a fresh client.
        if (op != "created" && op != "joined") msg(message("joined", "", ""));
        msg(m);
        // Replies are not part of the comparison. They are dropped so that they do not pile up
        // over the many messages of this test.
        sent();
        return lobby_room_view();
    };
    // Tries every listed key against each of the four room messages. For "local_slot" the member's
    // row says 5 and the room says 1: the view must match that of the message without the 5, and
    // with the room's 1 left out it must match the view that the default gives.
    for (const char* op : {"created", "joined", "lobby_update", "launch"}) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(op) + " with the member's " + k.key);
            const std::string copy = ",\"" + std::string(k.key) + "\":" + k.member;
            // Both sides reopen the client before they build their view, so it does not matter
            // which argument is evaluated first.
            EXPECT_EQ(view_after(op, message(op, copy, "")), view_after(op, message(op, "", "")));
            // Here the member's copy is the sole occurrence of the key. This catches a reader that
            // prefers the room's key when there is one but falls back to a nested match when there
            // is none.
            EXPECT_EQ(view_after(op, message(op, copy, k.key)), view_after(op, message(op, "", k.key)));
        }
    }
}

// The other messages follow the same rule: a key inside a row or a nested
// object is not the message's.
TEST_F(Lobby, OtherMessagesReadTheirOwnKeys) {
    // `seen` reads the outcome through the client's interface and turns it into text, so messages
    // of different kinds can share one loop. It is a plain function pointer, so the lambdas below
    // cannot capture anything.
    struct Case {
        const char* msg;
        std::string (*seen)();
        const char* want;
    } cases[] = {
        {"{\"op\":\"lobby_list\",\"players\":[{\"display_name\":\"u\",\"lobbies\":[{\"lobby_id\":\"fake\","
         "\"game_name\":\"Vorlen\",\"game_version\":\"1.0\"}]}],\"lobbies\":[{\"lobby_id\":\"real\","
         "\"game_name\":\"Vorlen\",\"game_version\":\"1.0\"}]}",
         [] {
             // Both the nested "fake" lobby and the "real" one pass the game and version filter.
             // Just the key rule keeps the nested one out, so a count of 1 with the id "real"
             // proves it.
             qnet_lobby_info info;
             return std::to_string(qnet_lobby_list_count()) +
                    (qnet_lobby_list_get(0, &info) ? std::string(" ") + info.lobby_id : "");
         },
         "1 real"},
        {"{\"op\":\"lobby_list\",\"lobbies\":[{\"lobby_id\":\"x\",\"game_name\":\"Vorlen\",\"game_version\":\"1.0\","
         "\"players\":[{\"display_name\":\"ghost\"}]}]}",
         [] { return std::to_string(qnet_lobby_online_count()) + " " + std::to_string(qnet_lobby_list_count()); },
         "0 1"},
        {"{\"op\":\"need_mods\",\"detail\":{\"mods\":[{\"id\":\"x\",\"ver\":\"1\"}],\"lobby_id\":\"L9\"}}",
         [] { return std::to_string(qnet_lobby_need_mods_count()); }, "0"},
        {"{\"op\":\"error\",\"detail\":{\"code\":\"nested\"},\"code\":\"own\"}",
         [] { return std::string(qnet_lobby_join_info()->error); }, "own"},
        {"{\"op\":\"chat\",\"meta\":{\"text\":\"nested\",\"system\":true},\"text\":\"own\",\"from_player_id\":\"g1\"}",
         [] {
             // Takes the newest room line, at count - 1. The wanted 0 after the text shows that
             // the nested "system":true did not mark the line as a system line.
             qnet_lobby_chat_line l;
             if (!qnet_lobby_chat_get(0, qnet_lobby_chat_count(0) - 1, &l)) return std::string("none");
             return std::string(l.text) + " " + std::to_string(l.system);
         },
         "own 0"},
        {"{\"op\":\"seat_swap_ask\",\"meta\":{\"asker_name\":\"nested\",\"from_slot\":5},\"asker_name\":\"Own\"}",
         [] {
             // The seat starts at 0 while -1 is wanted, so the -1 has to come from the client: the
             // message has no from_slot of its own, and the nested 5 must not be used.
             char name[64] = "";
             int seat = 0;
             qnet_lobby_seat_swap_incoming(name, sizeof name, &seat);
             return std::string(name) + " " + std::to_string(seat);
         },
         "Own -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        // A fresh client with a new room for each row, so that a chat line, error or swap left by
        // an earlier row is not read as this row's result.
        qnet_lobby_test_open("me");
        create_room();
        msg(c.msg);
        EXPECT_EQ(c.seen(), c.want);
    }
}

// Follows one launch through try_fill_launch: refused before the launch arrives, filled after it,
// refused again once the peer is blanked in seat 1, and accepted without a peer in seat 0.
TEST_F(Lobby, TryFillLaunchNeedsPeerOffSeatZero) {
    qnet_lobby_join("L1", nullptr, "");  // no bind given: a free port from 7778
    msg("{\"op\":\"joined\",\"lobby_id\":\"L1\",\"host_endpoint\":\"1.1.1.1:7777\"}");
    const qnet_lobby_launch* L = qnet_lobby_join_info();
    EXPECT_EQ(std::strncmp(L->bind, "0.0.0.0:77", 10), 0) << L->bind;
    qnet_lobby_launch out;
    EXPECT_EQ(qnet_lobby_try_fill_launch(&out), 0);  // nothing pending yet
    msg("{\"op\":\"launch\",\"host_endpoint\":\"1.1.1.1:7777\",\"local_slot\":1}");
    ASSERT_EQ(qnet_lobby_try_fill_launch(&out), 1);
    EXPECT_STREQ(out.peer, "1.1.1.1:7777");
    // qnet_lobby_join_info gives access to the client's live record, so this edit changes what the
    // next fill sees. The launch is still pending at this point: a successful fill does not use it
    // up, as the last check confirms.
    qnet_lobby_join_info()->peer[0] = 0;  // a seat other than 0 needs a peer
    EXPECT_EQ(qnet_lobby_try_fill_launch(&out), 0);
    qnet_lobby_join_info()->local_slot = 0;
    EXPECT_EQ(qnet_lobby_try_fill_launch(&out), 1);
}

// Contrasts the same kind of failure inside and outside a room. An error in a room sets the text
// but leaves the join info valid; outside one, the info becomes invalid as well.
TEST_F(Lobby, NeedModsErrorAndRoomClear) {
    ::testing::internal::CaptureStderr();
    msg("{\"op\":\"need_mods\",\"mods\":[{\"id\":\"a\",\"ver\":\"1\",\"n\":\"Alpha\"}],\"can_transfer\":true,"
        "\"lobby_id\":\"L9\",\"host_player_id\":\"h\"}");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby:   missing a@1 - Alpha")) << err;
    EXPECT_EQ(qnet_lobby_need_mods_count(), 1);
    EXPECT_EQ(qnet_lobby_need_mods_can_transfer(), 1);
    EXPECT_STREQ(qnet_lobby_join_info()->error, "need_mods");
    EXPECT_EQ(qnet_lobby_join_info()->valid, 0);

    create_room();
    msg("{\"op\":\"error\",\"code\":\"not_ready\"}");  // in a lobby: still valid
    EXPECT_STREQ(qnet_lobby_join_info()->error, "not_ready");
    EXPECT_EQ(qnet_lobby_join_info()->valid, 1);
    // Puts a line in the room's chat so that the zero count after the kick shows a real clearing,
    // not a ring that was empty from the start.
    msg("{\"op\":\"chat\",\"text\":\"hi\",\"from_player_id\":\"g1\"}");
    msg("{\"op\":\"kicked\"}");
    EXPECT_EQ(qnet_lobby_in_lobby(), 0);
    EXPECT_EQ(qnet_lobby_member_count(), 0);
    EXPECT_EQ(qnet_lobby_chat_count(0), 0);
    EXPECT_STREQ(qnet_lobby_join_info()->error, "");
    // 6 is the input delay of cleared match caps. The kick puts the caps back to their defaults
    // along with the members, the chat and the error.
    EXPECT_EQ(qnet_lobby_match_caps_get()->input_delay, 6);
    msg("{\"op\":\"error\",\"code\":\"no_such_lobby\"}");  // outside: not valid
    EXPECT_EQ(qnet_lobby_join_info()->valid, 0);
}

// Walks through both directions of a swap. An incoming request can be answered once and is then
// gone. The outgoing state is 1 while pending, -1 after a refusal and 0 when there is none.
TEST_F(Lobby, SeatSwaps) {
    create_room();
    EXPECT_EQ(qnet_lobby_seat_swap_respond(1), -1);  // nothing incoming
    msg("{\"op\":\"seat_swap_ask\",\"asker_player_id\":\"g1\",\"asker_name\":\"Guest\",\"from_slot\":1}");
    char name[64];
    int seat = 0;
    ASSERT_EQ(qnet_lobby_seat_swap_incoming(name, sizeof name, &seat), 1);
    EXPECT_STREQ(name, "Guest");
    EXPECT_EQ(seat, 1);
    EXPECT_EQ(qnet_lobby_seat_swap_respond(1), 0);
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"seat_swap_answer\",\"accept\":true,\"asker_player_id\":\"g1\"}"});
    // The answer has used up the request, so there is nothing incoming any more. Null outputs with
    // size 0 are accepted when just the yes or no is wanted.
    EXPECT_EQ(qnet_lobby_seat_swap_incoming(nullptr, 0, nullptr), 0);
    EXPECT_EQ(qnet_lobby_seat_swap_request(1), 0);
    EXPECT_EQ(qnet_lobby_seat_swap_request(1), -1);  // one pending already
    EXPECT_EQ(qnet_lobby_seat_swap_outgoing(), 1);
    // Clearing dismisses a finished outcome, not a request still in flight. That is why the state
    // stays 1 here and drops to 0 just after the refusal has arrived.
    qnet_lobby_seat_swap_clear();
    EXPECT_EQ(qnet_lobby_seat_swap_outgoing(), 1);  // pending is kept
    msg("{\"op\":\"seat_swap_result\",\"accept\":false}");
    EXPECT_EQ(qnet_lobby_seat_swap_outgoing(), -1);
    qnet_lobby_seat_swap_clear();
    EXPECT_EQ(qnet_lobby_seat_swap_outgoing(), 0);
}

// Ring 0 holds the room's chat and ring 1 the server's. The test fills the first past its end,
// then compares how a system line, a player's line and a server line are filtered.
TEST_F(Lobby, ChatRings) {
    qnet_chat_filter_test_load("badword\n");
    create_room();
    for (int i = 0; i < 65; ++i)
        msg("{\"op\":\"chat\",\"text\":\"line " + std::to_string(i) + "\",\"from_player_id\":\"" +
            (i % 2 ? "me" : "g1") + "\",\"mid\":\"m" + std::to_string(i) + "\"}");
    msg("{\"op\":\"chat\",\"text\":\"\",\"from_player_id\":\"g1\"}");  // empty: not stored
    ASSERT_EQ(qnet_lobby_chat_count(0), 64);
    qnet_lobby_chat_line l;
    ASSERT_EQ(qnet_lobby_chat_get(0, 0, &l), 1);
    EXPECT_STREQ(l.text, "line 1");
    EXPECT_EQ(l.mine, 1);
    ASSERT_EQ(qnet_lobby_chat_get(0, 63, &l), 1);
    EXPECT_STREQ(l.text, "line 64");
    EXPECT_EQ(l.seq, 65);
    EXPECT_STREQ(l.mid, "m64");
    msg("{\"op\":\"chat\",\"text\":\"a badword here\",\"system\":true,\"mid\":\"x\"}");
    msg("{\"op\":\"chat\",\"text\":\"a badword here\",\"from_player_id\":\"g1\"}");
    msg("{\"op\":\"server_chat\",\"text\":\"a badword here\",\"system\":true}");
    ASSERT_EQ(qnet_lobby_chat_get(0, 62, &l), 1);
    EXPECT_STREQ(l.text, "a badword here");  // system lines stay as sent
    EXPECT_EQ(l.system, 1);
    // The system line was sent with the mid "x" but keeps none, unlike the player lines above.
    EXPECT_STREQ(l.mid, "");
    ASSERT_EQ(qnet_lobby_chat_get(0, 63, &l), 1);
    EXPECT_STREQ(l.text, "a ******* here");
    ASSERT_EQ(qnet_lobby_chat_get(1, 0, &l), 1);
    EXPECT_STREQ(l.text, "a ******* here");  // server chat never a system line
    EXPECT_EQ(l.system, 0);
}

// A line over 255 bytes whose cut falls inside a letter keeps only whole
// letters, so it is still filtered; a letter that ends at byte 255 stays.
TEST_F(Lobby, LongChatLineCutInsideALetterIsFiltered) {
    qnet_chat_filter_test_load("badword\n");
    create_room();
    struct Row {
        const char* letter;
        // A value equal to the letter's length means that it just fits. A smaller value means that
        // the cut falls inside it and the whole letter must go.
        size_t fits;  // bytes of it before the 255-byte room ends
    } rows[] = {
        {"\xc3\xa9", 1}, {"\xc3\xa9", 2},                                            // 2-byte letter
        {"\xe2\x82\xac", 1}, {"\xe2\x82\xac", 2}, {"\xe2\x82\xac", 3},               // 3-byte letter
        {"\xf0\x9f\x98\x80", 1}, {"\xf0\x9f\x98\x80", 3}, {"\xf0\x9f\x98\x80", 4},  // 4-byte letter
    };
    for (const char* op : {"chat", "server_chat"}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(op) + " " + std::to_string(std::strlen(r.letter)) + "-byte letter, " +
                         std::to_string(r.fits) + " byte(s) of it in the room");
            // "a badword " is 10 bytes, so the head is 255 - fits bytes long and the letter starts
            // right after it. For the 3-byte letter with fits 2 the head is 253 bytes and the
            // stored line ends there; with fits 3 the head is 252 and the line is 255 bytes.
            const std::string head = "a badword " + std::string(255 - r.fits - 10, 'x');
            msg("{\"op\":\"" + std::string(op) + "\",\"text\":\"" + head + r.letter + "tail\",\"from_player_id\":\"g1\"}");
            const int ring = op[0] == 's' ? 1 : 0;
            qnet_lobby_chat_line l;
            ASSERT_EQ(qnet_lobby_chat_get(ring, qnet_lobby_chat_count(ring) - 1, &l), 1);
            // The filter swaps the seven letters for seven stars, so the length is unchanged and
            // the filler after byte 10 can be reused as it is. The "tail" never fits and is not
            // expected in any row.
            std::string want = "a ******* " + head.substr(10);
            if (r.fits == std::strlen(r.letter)) want += r.letter;
            EXPECT_EQ(std::string(l.text), want);
        }
    }
}

// Follows credentials from complete to incomplete to refused. The message has no ports and no ttl,
// so 3478 and 86400 are the client's defaults. The whole log is captured to check that the
// password is never printed.
TEST_F(Lobby, TurnCredentials) {
    ::testing::internal::CaptureStderr();
    msg("{\"op\":\"turn_credentials\",\"ok\":true,\"turn_host\":\"t\",\"username\":\"u\",\"password\":\"s3cret\"}");
    const qnet_turn_credentials* t = qnet_lobby_turn_credentials();
    EXPECT_EQ(t->valid, 1);
    EXPECT_EQ(t->stun_port, 3478);
    EXPECT_EQ(t->ttl_secs, 86400u);
    // Returns success although nothing is sent, because the valid credentials are still fresh. At
    // the end of the test the same call does queue a request, since none are valid by then.
    EXPECT_EQ(qnet_lobby_request_turn_credentials(), 0);
    EXPECT_TRUE(sent().empty());  // fresh credentials: no request
    // Without a password the set is incomplete. It does not leave the earlier valid credentials in
    // place: the valid flag goes to 0.
    msg("{\"op\":\"turn_credentials\",\"ok\":true,\"turn_host\":\"t\",\"username\":\"u\"}");
    EXPECT_EQ(qnet_lobby_turn_credentials()->valid, 0);
    msg("{\"op\":\"turn_credentials\",\"ok\":false,\"error\":\"nope\"}");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(has(err, "s3cret"));
    EXPECT_TRUE(has(err, "turn_credentials ok stun=(none):3478 turn=t:3478 user=u ttl=86400s")) << err;
    EXPECT_TRUE(has(err, "turn_credentials ok but incomplete fields"));
    EXPECT_TRUE(has(err, "turn_credentials failed (nope)"));
    EXPECT_EQ(qnet_lobby_request_turn_credentials(), 0);
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"get_turn_credentials\"}"});
}

// The engine's text is placed in the middle of the match_caps object, after the built-in keys, so
// it has to begin with a comma. snprintf returns the length the full text needs, which lets the
// caller see when it did not fit.
int test_caps_write(const qnet_lobby_match_caps* caps, char* out, size_t size, void*) {
    return std::snprintf(out, size, ",\"test_session\":\"%s\"", caps->session);
}
// Reads back the key that test_caps_write writes. Both have to use the same name, or the session
// is lost in the round trip.
int test_caps_parse(const char* obj, qnet_lobby_match_caps* caps, void*) {
    qnet_json_get_str(obj, "test_session", caps->session, sizeof caps->session);
    return 0;
}

// The first part checks the limits on reading. The delay is held to 2..20 and defaults to 6. The
// prediction is capped at 16, 1 is raised to 2, and 0 or a negative value gives 0. Rollback is on
// unless the object says false. The second part writes caps, reads them back and compares the
// fields.
TEST_F(Lobby, MatchCapsClampsAndRoundTrip) {
    struct Case {
        const char* obj;
        int delay, prediction, rollback;
    } cases[] = {
        {"{\"input_delay\":0}", 2, 0, 1},        {"{\"input_delay\":1,\"input_prediction\":1}", 2, 2, 1},
        {"{\"input_delay\":25,\"input_prediction\":40}", 20, 16, 1},
        {"{\"input_prediction\":-3,\"rollback\":false}", 6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.obj);
        qnet_lobby_match_caps caps;
        parse_match_caps_object(c.obj, &caps);
        EXPECT_EQ(caps.valid, 1);
        EXPECT_EQ(caps.input_delay, c.delay);
        EXPECT_EQ(caps.input_prediction, c.prediction);
        EXPECT_EQ(caps.rollback, c.rollback);
    }
    // The codec has to be in place for both halves: the writer adds the session to the text, and
    // the parser takes it out again.
    qnet_lobby_caps_codec codec = {test_caps_write, test_caps_parse, nullptr};
    qnet_lobby_set_caps_codec(&codec);
    qnet_lobby_match_caps caps;
    match_caps_clear(&caps);
    caps.valid = 1;
    caps.input_delay = 4;
    caps.input_prediction = 3;
    caps.relay_host = 1;
    caps.force_turn = 1;
    caps.rollback = 1;
    caps.session_variant = 2;
    std::strcpy(caps.session, "ntsc-2p");
    std::strcpy(caps.mod_set, "set \"A\"");
    caps.mod_plan_count = 1;
    std::strcpy(caps.mod_plan[0].id, "pkg");
    std::strcpy(caps.mod_plan[0].ver, "1");
    // Starts as an open object because the caps are appended as a further member, with a leading
    // comma. The closing brace is added by hand afterwards, which makes the text complete for the
    // extraction below.
    char buf[4160] = "{\"op\":\"x\"";
    ASSERT_GT(append_match_caps_json(buf, sizeof buf, &caps), 0);
    std::strcat(buf, "}");
    // Pins the order of the keys: the engine's text comes after "rollback" and before "mod_plan".
    // relay_host is not written as a flag of that name but as "relay":"host".
    EXPECT_TRUE(has(buf, ",\"match_caps\":{\"v\":1,\"input_delay\":4,\"input_prediction\":3,\"session_variant\":2,"
                         "\"force_turn\":true,\"force_input_relay\":false,\"relay\":\"host\",\"rollback\":true,"
                         "\"test_session\":\"ntsc-2p\",\"mod_plan\":[{\"id\":\"pkg\""))
        << buf;
    char obj[4160];
    ASSERT_EQ(qnet_json_extract_object(buf, "match_caps", obj, sizeof obj), 1);
    qnet_lobby_match_caps back;
    parse_match_caps_object(obj, &back);
    EXPECT_EQ(back.input_delay, 4);
    EXPECT_EQ(back.input_prediction, 3);
    EXPECT_EQ(back.relay_host, 1);
    EXPECT_EQ(back.relay_via_ice, 0);
    EXPECT_EQ(back.force_turn, 1);
    EXPECT_EQ(back.session_variant, 2);
    EXPECT_STREQ(back.session, "ntsc-2p");
    EXPECT_STREQ(back.mod_set, "set \"A\"");
    ASSERT_EQ(back.mod_plan_count, 1);
    EXPECT_STREQ(back.mod_plan[0].id, "pkg");
    // Not valid, or an engine text of 1024 bytes: nothing appended.
    char small[64] = "";
    back.valid = 0;
    EXPECT_EQ(append_match_caps_json(small, sizeof small, &back), 0);
    EXPECT_STREQ(small, "");
}

// Checks what create, move, kick, join and leave do with missing and out-of-range arguments.
// Refused calls return -1 and queue nothing, which the exact message lists confirm.
TEST_F(Lobby, RoomOperationsEdgeCases) {
    EXPECT_EQ(qnet_lobby_kick(1), -1);  // not in a lobby
    // Null arguments fall back to defaults: the name "Lobby", an empty password and bind port
    // 7777. The 1 for max_slots is raised to 2, and the 12 further down is lowered to 4.
    ASSERT_EQ(qnet_lobby_create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1), 0);
    std::vector<std::string> s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0],
              "{\"op\":\"create\",\"name\":\"Lobby\",\"game_name\":\"Vorlen\",\"game_version\":\"1.0\",\"password\":\"\","
              "\"max_slots\":2,\"allow_spectators\":false,\"host_bind\":\"0.0.0.0:7777\",\"display_name\":\"Me\"}");
    qnet_lobby_create("x", nullptr, nullptr, nullptr, nullptr, nullptr, 12);
    EXPECT_TRUE(has(sent()[0], "\"max_slots\":4,"));
    create_room();
    EXPECT_EQ(qnet_lobby_move(3, 3), -1);
    // Slot 64 is the first spectator slot, the same base that a created room reports, so this
    // moves the host from a player seat to the spectators.
    EXPECT_EQ(qnet_lobby_move(0, 64), 0);
    EXPECT_EQ(qnet_lobby_kick(68), -1);
    EXPECT_EQ(qnet_lobby_kick(12), -1);
    EXPECT_EQ(qnet_lobby_kick(1), 0);
    EXPECT_EQ(sent(), (std::vector<std::string>{"{\"op\":\"move\",\"from_slot\":0,\"to_slot\":64}",
                                                "{\"op\":\"kick\",\"slot\":1}"}));
    EXPECT_EQ(qnet_lobby_join(nullptr, nullptr, nullptr), -1);
    qnet_lobby_join("L\"2", "pw", "0.0.0.0:9000");
    EXPECT_EQ(sent()[0],
              "{\"op\":\"join\",\"lobby_id\":\"L\\\"2\",\"password\":\"pw\",\"guest_bind\":\"0.0.0.0:9000\","
              "\"display_name\":\"Me\",\"game_name\":\"Vorlen\",\"game_version\":\"1.0\"}");
    // Four binds whose port cannot be used: zero, above 65535, absent, and followed by a stray
    // character. Each is replaced by a free port of the 77xx kind, as when no bind is given, and
    // the join still goes out.
    for (const char* bind : {"0.0.0.0:0", "0.0.0.0:70000", "0.0.0.0", "0.0.0.0:9x"}) {
        qnet_lobby_join("L2", nullptr, bind);
        std::string j = sent()[0];
        EXPECT_TRUE(has(j, "\"guest_bind\":\"0.0.0.0:77")) << bind << " " << j;
    }
    qnet_lobby_leave();
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"leave\"}"});
    // The caps and members are cleared as soon as leave is called; no "left" message has been
    // handed in here.
    EXPECT_EQ(qnet_lobby_match_caps_get()->input_delay, 6);
    EXPECT_EQ(qnet_lobby_match_caps_get()->valid, 0);
    EXPECT_EQ(qnet_lobby_member_count(), 0);
}

// The checks run in a fixed order: missing mods, missing files, this peer's block, then the peer's
// readiness. In each refused row the guest is also not ready, so a more specific error shows that
// its check came before the readiness one.
TEST_F(Lobby, RequestStartChecksInOrder) {
    qnet_lobby_match_caps caps;
    match_caps_clear(&caps);
    caps.valid = 1;
    caps.mod_plan_count = 1;
    std::strcpy(caps.mod_plan[0].id, "pkg");
    std::strcpy(caps.mod_plan[0].ver, "1");
    std::strcpy(caps.mod_plan[0].f, "a.bin,b.bin");
    // The mod plan that request_start checks comes from this call. The created message and the
    // updates below carry no match_caps, and request_start gets null.
    qnet_lobby_create("r", nullptr, nullptr, nullptr, nullptr, &caps, 2);
    sent();
    // The host's row is ready and offers pkg@1 every time, so the outcome depends just on the
    // guest's row and on the launch block.
    auto room = [](const std::string& guest) {
        msg("{\"op\":\"lobby_update\",\"slots\":[{\"slot\":0,\"player_id\":\"me\",\"ready\":true,"
            "\"mod_offer\":{\"pkgs\":[{\"id\":\"pkg\",\"ver\":\"1\"}]}}," + guest + "]}");
        sent();
    };
    msg("{\"op\":\"created\",\"lobby_id\":\"L1\"}");
    sent();
    struct Case {
        const char* guest;
        bool blocked;
        const char* error;
        const char* line;
    } cases[] = {
        {"{\"slot\":1,\"player_id\":\"g\",\"display_name\":\"Gil\",\"ready\":false}", false, "peer_needs_mods",
         "qnet_lobby: not starting -- Gil does not have pkg@1 (and possibly more)."},
        {"{\"slot\":1,\"player_id\":\"g\",\"display_name\":\"Gil\",\"ready\":false,\"mod_offer\":{\"pkgs\":[{\"id\":"
         "\"pkg\",\"ver\":\"1\",\"nf\":\"b.bin\"}]}}",
         false, "peer_needs_files", "qnet_lobby: not starting -- Gil has not selected the files pkg/b.bin needs"},
        {"{\"slot\":1,\"player_id\":\"g\",\"display_name\":\"Gil\",\"ready\":false,\"mod_offer\":{\"pkgs\":[{\"id\":"
         "\"pkg\",\"ver\":\"1\"}]}}",
         true, "local_not_ready", "qnet_lobby: not starting -- this peer has no bootable game image."},
        {"{\"slot\":1,\"player_id\":\"g\",\"display_name\":\"Gil\",\"ready\":false,\"mod_offer\":{\"pkgs\":[{\"id\":"
         "\"pkg\",\"ver\":\"1\"}]}}",
         false, "peer_not_ready", "qnet_lobby: not starting -- Gil is not ready"},
        {"{\"slot\":1,\"player_id\":\"g\",\"display_name\":\"Gil\",\"ready\":true,\"mod_offer\":{\"pkgs\":[{\"id\":"
         "\"pkg\",\"ver\":\"1\"}]}}",
         false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        room(c.guest);
        qnet_lobby_set_launch_blocked(c.blocked);
        // Changing the block queues a set_ready message. It is dropped here, or the check that a
        // refused start sends nothing would fail.
        sent();
        // Clears the error of the row before, so the accepted start has to leave it empty and a
        // refused one has to set its own.
        qnet_lobby_clear_last_error();
        ::testing::internal::CaptureStderr();
        int r = qnet_lobby_request_start(nullptr);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_STREQ(qnet_lobby_join_info()->error, c.error);
        if (c.line[0]) {
            EXPECT_EQ(r, -1);
            EXPECT_TRUE(has(err, c.line)) << err;
            EXPECT_TRUE(sent().empty());
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"start\"}"});
        }
    }
}

// Goes through the sources of the lobby address and the game version. The QNET_ variable wins over
// the one with the configured prefix, and the built-in address comes last. EXPECT is used
// throughout, so a failed check still lets the test reach the unsetenv calls that keep these
// settings from later tests.
TEST_F(Lobby, EnvironmentDisagreementPrintedOncePerProcess) {
    qnet_lobby_config cfg = {nullptr, nullptr, nullptr, 0, 0, "VG_"};
    qnet_lobby_configure(&cfg);
    setenv("QNET_LOBBY_URL", "ws://a.invalid/", 1);
    setenv("VG_LOBBY_URL", "ws://b.invalid/", 1);
    setenv("QNET_LOBBY_GAME_VERSION", "2", 1);
    setenv("VG_GAME_VERSION", "3", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_STREQ(qnet_lobby_default_url(), "ws://a.invalid/");
    qnet_lobby_set_game_identity("Vorlen", "1.0");
    EXPECT_STREQ(qnet_lobby_game_version(), "2");
    // A forced version turns off strict version filtering. A '+' version does the same further
    // down, and a plain 1.0 turns it back on.
    EXPECT_EQ(qnet_lobby_version_filter_strict(), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line =
        "qnet_lobby: QNET_LOBBY_URL=\"ws://a.invalid/\" and VG_LOBBY_URL=\"ws://b.invalid/\" disagree; using "
        "QNET_LOBBY_URL\n";
    EXPECT_TRUE(has(err, line)) << err;
    EXPECT_FALSE(has(err, "GAME_VERSION=\"3\" disagree"));
    EXPECT_TRUE(has(err, "game_version FORCED to \"2\" by QNET_LOBBY_GAME_VERSION / VG_GAME_VERSION (this build is "
                         "really \"1.0\")"));
    // With an override the list request carries only the game name.
    qnet_lobby_request_list();
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"list\",\"game_name\":\"Vorlen\"}"});
    unsetenv("QNET_LOBBY_GAME_VERSION");
    unsetenv("VG_GAME_VERSION");
    unsetenv("QNET_LOBBY_URL");
    EXPECT_STREQ(qnet_lobby_default_url(), "ws://b.invalid/");
    unsetenv("VG_LOBBY_URL");
    EXPECT_STREQ(qnet_lobby_default_url(), "ws://lobby.vorlen.invalid:8765");
    qnet_lobby_set_game_identity("Vorlen", "1.0+x");
    EXPECT_EQ(qnet_lobby_version_filter_strict(), 0);
    qnet_lobby_request_list();
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"list\",\"game_name\":\"Vorlen\"}"});
    qnet_lobby_set_game_identity("Vorlen", "1.0");
    EXPECT_EQ(qnet_lobby_version_filter_strict(), 1);
}

}  // namespace

namespace {

qnet_lobby_mod_pkg g_offer[16];
int g_offer_count = 0;
// Copies no more than `capacity` rows but returns the full count, so the result can be larger than
// the number of rows written.
int offer_supplier(qnet_lobby_mod_pkg* rows, int capacity, void*) {
    for (int i = 0; i < g_offer_count && i < capacity; ++i) rows[i] = g_offer[i];
    return g_offer_count;
}

// Fills the offer so that its object ({"pkgs":[...]}) is exactly n bytes.
void offer_of_size(size_t n) {
    // The rows are zeroed first, which also ends each `f` text after its memset below.
    std::memset(g_offer, 0, sizeof g_offer);
    g_offer_count = 12;
    for (int i = 0; i < g_offer_count; ++i) {
        std::snprintf(g_offer[i].id, sizeof g_offer[i].id, "pkg%02d", i);
        std::strcpy(g_offer[i].ver, "1");
    }
    char buf[8192];
    // Measures the object with empty files, adding 2 for the braces around the array. Each row is
    // 38 bytes, so 12 rows with 11 commas and the "pkgs":[ ] around them give 476, and the base is
    // 478. n must not be smaller than that, because the subtraction below is unsigned.
    size_t base = (size_t)append_mod_pkg_array(buf, sizeof buf, "pkgs", g_offer, g_offer_count) + 2;
    size_t extra = n - base;
    for (int i = 0; i < g_offer_count && extra; ++i) {
        // One byte of `f` adds one byte of text, at most 191 in a row. For n = 2000 there are 1522
        // bytes to place: seven full rows take 1337 and the eighth gets 185.
        size_t k = extra < 191 ? extra : 191;
        std::memset(g_offer[i].f, 'f', k);
        extra -= k;
    }
}

// Tests each size limit together with the line it prints. An offer that is too large is left out
// of set_ready, which still goes out, but it stops a join entirely. Caps that are too large are
// left out of create.
TEST_F(Lobby, LimitsWithTheirLines) {
    create_room();
    qnet_lobby_set_mod_offer_supplier(offer_supplier, nullptr);
    offer_of_size(2000);
    ASSERT_EQ(qnet_lobby_set_ready(1), 0);
    std::vector<std::string> s = sent();
    ASSERT_EQ(s.size(), 1u);
    // The offer is the last member, so the message is the fixed text around it plus exactly 2000
    // bytes: the largest offer that is still sent. One byte more is refused below.
    EXPECT_EQ(s[0].size(), std::string("{\"op\":\"set_ready\",\"ready\":true,\"mod_offer\":}").size() + 2000);
    offer_of_size(2001);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(qnet_lobby_set_ready(1), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"set_ready\",\"ready\":true}"});
    EXPECT_TRUE(has(err, "qnet_lobby: the installed mod set is 2001 bytes, over the lobby server's 2048-byte limit; it "
                         "was not announced"))
        << err;
    EXPECT_TRUE(has(err, "qnet_lobby: could not announce the installed mod set (too large)"));
    EXPECT_EQ(qnet_lobby_join("L2", nullptr, "0.0.0.0:9000"), -1);
    EXPECT_STREQ(qnet_lobby_join_info()->error, "mod_offer_too_large");
    // The fixture does not remove the supplier, and other tests expect a set_ready without an
    // offer, so it is taken out here.
    qnet_lobby_set_mod_offer_supplier(nullptr, nullptr);

    // Match caps over 4000 bytes are not published; create goes without them.
    qnet_lobby_match_caps caps;
    match_caps_clear(&caps);
    caps.valid = 1;
    // The files alone make 16 * 191 = 3056 bytes and mod_set adds 400. The ids, versions and keys
    // of the 16 rows bring the text past 4000.
    caps.mod_plan_count = 16;
    for (int i = 0; i < 16; ++i) {
        std::snprintf(caps.mod_plan[i].id, sizeof caps.mod_plan[i].id, "pkg%02d", i);
        std::strcpy(caps.mod_plan[i].ver, "1");
        std::memset(caps.mod_plan[i].f, 'f', 191);
    }
    std::memset(caps.mod_set, 'm', 400);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(qnet_lobby_create("r", nullptr, nullptr, nullptr, nullptr, &caps, 2), 0);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "with 16 mod(s); the lobby server discards anything over 4096, so nothing was published")) << err;
    EXPECT_TRUE(has(err, "qnet_lobby: match caps would not serialise for `create` -- sending it without them"));
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_FALSE(has(s[0], "match_caps"));
    // An engine text of 1024 bytes or more did not fit.
    qnet_lobby_caps_codec codec = {[](const qnet_lobby_match_caps*, char*, size_t, void*) { return 1024; }, nullptr,
                                   nullptr};
    qnet_lobby_set_caps_codec(&codec);
    // Without the mod plan the caps are small, so the engine's reported length of 1024 is what
    // makes the append fail.
    caps.mod_plan_count = 0;
    ::testing::internal::CaptureStderr();
    char buf[4160] = "";
    EXPECT_EQ(append_match_caps_json(buf, sizeof buf, &caps), 0);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: the engine's match caps keys did not fit; nothing was published")) << err;
}

// Uses the test clock to step through the timing without waiting. A guest sends its round trip
// signal on the first pump and again once a full second has passed, stops while a launch is
// pending, and a host sends none at all.
TEST_F(Lobby, GuestRoundTripPingOncePerSecond) {
    qnet_os_test_clock_enable(50000);
    // Counts the round trip signals and empties the queue in doing so. Each check therefore covers
    // the pumps since the one before.
    auto rtt_signals = [] {
        int n = 0;
        for (const std::string& m : sent()) n += has(m, "\"op\":\"signal\"") && has(m, "\"type\":100,");
        return n;
    };
    qnet_lobby_join("L1", nullptr, "0.0.0.0:7790");
    msg("{\"op\":\"joined\",\"lobby_id\":\"L1\",\"host_player_id\":\"h\",\"host_endpoint\":\"1.1.1.1:7777\"}");
    sent();
    qnet_lobby_pump();
    EXPECT_EQ(rtt_signals(), 1);
    qnet_lobby_pump();
    qnet_os_test_clock_advance_micros(999 * 1000);
    qnet_lobby_pump();
    // Covers two pumps, one with no time passed and one at 999 ms. The next millisecond completes
    // the second and lets the signal out.
    EXPECT_EQ(rtt_signals(), 0);
    qnet_os_test_clock_advance_micros(1000);
    qnet_lobby_pump();
    EXPECT_EQ(rtt_signals(), 1);
    msg("{\"op\":\"launch\",\"host_endpoint\":\"1.1.1.1:7777\"}");
    ASSERT_EQ(qnet_lobby_launch_pending(), 1);
    qnet_os_test_clock_advance_micros(5000 * 1000);
    qnet_lobby_pump();
    EXPECT_EQ(rtt_signals(), 0);  // never while a launch is pending
    // The host never sends it.
    qnet_lobby_test_open("me");
    msg("{\"op\":\"created\",\"lobby_id\":\"L1\"}");
    sent();
    qnet_lobby_pump();
    qnet_os_test_clock_advance_micros(5000 * 1000);
    qnet_lobby_pump();
    EXPECT_EQ(rtt_signals(), 0);
    // The test clock is global to the process, so it is switched off again for the tests that
    // follow.
    qnet_os_test_clock_disable();
}

}  // namespace

namespace {

// A launch over ICE is refused for a different reason at each stage: before the first pump there
// is no hub, and after it there is a hub without a connection to the host. Failed attempts to take
// the agent or the hub must not overwrite the reason of the launch.
TEST_F(Lobby, IceLaunchHandOverIsRefusedWithItsReason) {
    qnet_lobby_join("L1", nullptr, "0.0.0.0:7790");
    msg("{\"op\":\"joined\",\"lobby_id\":\"L1\",\"host_player_id\":\"h\"}");
    const std::string ice_launch =
        "{\"op\":\"launch\",\"host_endpoint\":\"1.1.1.1:7777\",\"transport\":\"ice_p2p\",\"relay_via\":\"ice\"}";
    ::testing::internal::CaptureStderr();
    msg(ice_launch);  // no hub made yet (never pumped)
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(qnet_lobby_ice_launch_error(),
                 "no ICE agents exist (this build cannot run ICE, or the room was not seated)");
    EXPECT_TRUE(err.find("qnet_lobby: launch refused - no ICE agents exist") != std::string::npos) << err;
    EXPECT_STREQ(qnet_lobby_join_info()->error, "ice_not_connected");
    EXPECT_EQ(qnet_lobby_launch_pending(), 0);
    qnet_lobby_pump();  // makes the hub
    msg(ice_launch);
    EXPECT_STREQ(qnet_lobby_ice_launch_error(), "this client is not connected to the host over ICE");
    EXPECT_EQ(qnet_lobby_ice_take_guest_agent(), nullptr);
    qnet_ice_launch_entry e[8];
    EXPECT_EQ(qnet_lobby_ice_take_hub(e, 8), -1);
    EXPECT_EQ(qnet_lobby_ice_take_hub(nullptr, 8), -1);
    EXPECT_STREQ(qnet_lobby_ice_launch_error(), "this client is not connected to the host over ICE");  // kept
    // A plain launch empties the reason; asking then names the missing hand-over.
    msg("{\"op\":\"launch\",\"host_endpoint\":\"1.1.1.1:7777\"}");
    EXPECT_STREQ(qnet_lobby_ice_launch_error(), "");
    // The plain launch is pending but involves no ICE, so there is no hub to hand over. Since the
    // reason is empty by now, this failed call fills in its own.
    EXPECT_EQ(qnet_lobby_ice_take_hub(e, 8), -1);
    EXPECT_STREQ(qnet_lobby_ice_launch_error(), "no ICE hub handover is pending");
}

}  // namespace

namespace {

// An error ends automatch when a state is active or a queue request is out, and when its code is
// one of the automatch codes. The state then becomes 4 with a sentence for the player. A cooldown
// names its seconds just when retry_secs is above 0.
TEST_F(Lobby, ErrorCodesEndAutomatchWithASentence) {
    struct Case {
        int state, queue_request;
        const char* error;  // members after "op":"error",
        int want_state;
        // An empty text means that the error must leave the automatch text alone; it does not mean
        // that the text must be empty.
        const char* want_text;
    } cases[] = {
        {1, 0, "\"code\":\"need_account\"", 4, "Sign in to use automatch"},
        {0, 1, "\"code\":\"queue_full\"", 4, "The queue is full -- try again shortly"},
        {2, 0, "\"code\":\"cooldown\",\"retry_secs\":0", 4, "Cooldown For Declining"},
        {3, 0, "\"code\":\"cooldown\",\"retry_secs\":30", 4, "30 Second Cooldown For Declining"},
        {1, 0, "\"code\":\"something_else\"", 1, ""},      // not an automatch code
        {0, 0, "\"code\":\"need_account\"", 0, ""},        // outside automatch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        qnet_lobby_test_set_automatch(c.state, c.queue_request);
        const char* before = nullptr;
        qnet_lobby_test_automatch_state(&before);
        // Copied before the message is handled, because the pointer may lead to text that the
        // handler rewrites. With just the pointer, a changed text could compare equal to itself.
        std::string old = before;
        msg(std::string("{\"op\":\"error\",") + c.error + "}");
        const char* text = nullptr;
        EXPECT_EQ(qnet_lobby_test_automatch_state(&text), c.want_state);
        EXPECT_EQ(std::string(text), c.want_text[0] ? std::string(c.want_text) : old);
    }
    // Puts automatch back to idle so that the state of the last row does not carry over to another
    // test.
    qnet_lobby_test_set_automatch(0, 0);
}

}  // namespace
