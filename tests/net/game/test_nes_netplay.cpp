// Netplay configuration and session start: the start record from the
// environment, the pending record, the test input file, every refusal of
// nes_netplay_start reachable without a peer, the sampled local input, the
// seat mask and player counts, the process-wide setters and the return
// request. Start cases run in child processes (netplay_child.h).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cyc/nes_session_config.h"
#include "net/game/nes_netplay.h"
#include "net/game/nes_netplay_identity.h"
#include "net/game/nes_netplay_rb.h"
#include "net/game/nes_netplay_state.h"
#include "net/services/qnet_lobby_internal.h"
#include "tests/net/game/netplay_child.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// CleanEnv clears exactly these names, so a variable that an in-process case sets must be listed
// here, or its value stays behind for the rows and tests that follow.
const char *const ENV_NAMES[] = {"NES_NETPLAY", "NES_NET_SLOT", "NES_NET_LOCAL_PLAYERS", "NES_NET_SLOTS",
                                 "NES_NET_INPUT_PLAYER", "NES_NET_DELAY", "NES_NET_PREDICTION",
                                 "NES_NET_SESSION_ID", "NES_NET_OCCUPIED", "NES_NET_SPECTATOR",
                                 "NES_NET_SPECTATOR_SLOT", "NES_NET_RELAY", "NES_NET_MODE", "NES_NET_BIND",
                                 "NES_NET_PEER", "NES_NET_TRANSPORT", "NES_NET_SESSION_CONFIG",
                                 "NES_NET_TEST_INPUT", "NES_NET_SRAM_SYNC"};

// Gives one scope an environment without netplay variables. Both ends unset them: the constructor
// drops what the shell or an earlier case left, the destructor drops what the scope set. Earlier
// values are not saved, so they are gone afterwards.
struct CleanEnv {
    CleanEnv() {
        for (const char *n : ENV_NAMES) unsetenv(n);
    }
    ~CleanEnv() {
        for (const char *n : ENV_NAMES) unsetenv(n);
    }
};

// Renders one field as text, so that integer and string fields can share one table and one
// comparison. An unknown name yields "?", which makes a misspelt row fail instead of passing by
// chance.
std::string field(const nes_netplay_config &c, const std::string &name) {
    if (name == "enabled") return std::to_string(c.enabled);
    if (name == "slot") return std::to_string(c.slot);
    if (name == "slots") return std::to_string(c.slots);
    if (name == "delay") return std::to_string(c.delay);
    if (name == "prediction") return std::to_string(c.prediction);
    if (name == "mode") return std::to_string(c.mode);
    if (name == "session_id") return std::to_string(c.session_id);
    if (name == "occupied") return std::to_string(c.occupied_mask);
    if (name == "transport") return std::to_string(c.transport);
    if (name == "local_players") return std::to_string(c.local_players);
    if (name == "bind") return c.bind;
    if (name == "peer") return c.peer;
    if (name == "session_text") return c.session_text;
    return "?";
}

}  // namespace

TEST(NetplayConfig, Defaults) {
    nes_netplay_config c;
    // The record is filled with a nonzero pattern first, so a listed field that the defaults leave
    // untouched shows up as garbage and not as a lucky zero.
    std::memset(&c, 0x5A, sizeof c);
    nes_netplay_config_defaults(&c);
    const std::pair<const char *, const char *> rows[] = {
        {"enabled", "0"}, {"slot", "0"}, {"slots", "2"},  {"delay", "2"},   {"prediction", "0"},
        {"mode", "1"},    {"session_id", "1"}, {"bind", "0.0.0.0:7777"}, {"peer", ""}, {"transport", "0"},
        {"session_text", ""},
    };
    for (const auto &[name, value] : rows) EXPECT_EQ(field(c, name), value) << name;
    // There is nothing to compare for a null record; the call passes if it returns.
    nes_netplay_config_defaults(nullptr);
}

// One variable at a time over a record whose field starts at `before`.
TEST(NetplayConfig, Environment) {
    // Longer than the endpoint fields can hold: the bind and peer rows expect the first 63
    // characters and drop the other 37.
    const std::string endpoint100(100, 'e');
    // The rows pin two number rules. NES_NETPLAY reads leading decimal digits and stores 0 or 1,
    // so "0x1" gives 0 and "12abc" gives 1. The slot takes C prefixes, so "0x1" gives 1 and "012"
    // gives 10, while text without a leading number keeps the old value. Mode and transport names
    // are matched by exact spelling, and an unknown name changes nothing.
    struct Row {
        const char *var;
        const char *value;  // null: unset
        const char *field;
        int before;         // -1: the default
        // An owning string, since some expected values are built at run time and would otherwise
        // dangle.
        std::string after;
    } rows[] = {
        {"NES_NETPLAY", "1", "enabled", 0, "1"},       {"NES_NETPLAY", "0x1", "enabled", 1, "0"},
        {"NES_NETPLAY", "012", "enabled", 0, "1"},     {"NES_NETPLAY", "abc", "enabled", 1, "0"},
        {"NES_NETPLAY", "12abc", "enabled", 0, "1"},   {"NES_NETPLAY", "", "enabled", 1, "1"},
        {"NES_NETPLAY", nullptr, "enabled", 1, "1"},   {"NES_NETPLAY", "000", "enabled", 1, "0"},
        {"NES_NET_SLOT", "0x1", "slot", 0, "1"},       {"NES_NET_SLOT", "letters", "slot", 5, "5"},
        {"NES_NET_SLOT", "012", "slot", 0, "10"},      {"NES_NET_SLOT", "7abc", "slot", 0, "7"},
        {"NES_NET_SLOT", "", "slot", 5, "5"},          {"NES_NET_SLOTS", "3", "slots", -1, "3"},
        {"NES_NET_DELAY", "-3", "delay", -1, "-3"},    {"NES_NET_PREDICTION", "40", "prediction", -1, "40"},
        {"NES_NET_SESSION_ID", "0x10", "session_id", -1, "16"},
        {"NES_NET_OCCUPIED", "3", "occupied", -1, "3"}, {"NES_NET_LOCAL_PLAYERS", "2", "local_players", -1, "2"},
        {"NES_NET_MODE", "rb", "mode", 0, "1"},        {"NES_NET_MODE", "rollback", "mode", 0, "1"},
        {"NES_NET_MODE", "delay", "mode", 1, "0"},     {"NES_NET_MODE", "lockstep", "mode", 0, "0"},
        {"NES_NET_MODE", "lockstep", "mode", 1, "1"},  {"NES_NET_MODE", "RB", "mode", 0, "0"},
        {"NES_NET_TRANSPORT", "lan", "transport", 0, "2"}, {"NES_NET_TRANSPORT", "LAN", "transport", 0, "2"},
        {"NES_NET_TRANSPORT", "ice", "transport", 0, "1"}, {"NES_NET_TRANSPORT", "ICE", "transport", 0, "1"},
        {"NES_NET_TRANSPORT", "udp", "transport", 3, "3"}, {"NES_NET_TRANSPORT", "Lan", "transport", 0, "0"},
        {"NES_NET_BIND", "127.0.0.1:9", "bind", -1, "127.0.0.1:9"},
        {"NES_NET_BIND", endpoint100.c_str(), "bind", -1, std::string(63, 'e')},
        {"NES_NET_PEER", endpoint100.c_str(), "peer", -1, std::string(63, 'e')},
        {"NES_NET_PEER", "", "peer", -1, ""},
        {"NES_NET_SESSION_CONFIG", "nes-session/1;timing=ntsc;input=pad;", "session_text", -1,
         "nes-session/1\ntiming=ntsc\ninput=pad\n"},
    };
    for (const Row &r : rows) {
        // Made anew for each row, so the variable of one row is unset again before the next row
        // runs.
        CleanEnv clean;
        // A null value leaves the variable unset, while "" sets it to an empty string. The
        // "enabled" rows expect both to keep the earlier value.
        if (r.value) setenv(r.var, r.value, 1);
        nes_netplay_config c;
        nes_netplay_config_defaults(&c);
        // Just these four fields can be given a starting value. A row that sets `before` for
        // another field would run from the default without any notice, so extend this list along
        // with such a row.
        if (r.before >= 0) {
            const std::string f = r.field;
            if (f == "enabled") c.enabled = r.before;
            if (f == "slot") c.slot = r.before;
            if (f == "mode") c.mode = r.before;
            if (f == "transport") c.transport = r.before;
        }
        nes_netplay_config_apply_env(&c);
        EXPECT_EQ(field(c, r.field), r.after) << r.var << "=" << (r.value ? r.value : "(unset)");
    }
    // A long session text is cut to 511 characters.
    CleanEnv clean;
    // The 700 characters hold no separator, so the length checked below shows the cut alone.
    setenv("NES_NET_SESSION_CONFIG", std::string(700, 'x').c_str(), 1);
    nes_netplay_config c;
    nes_netplay_config_defaults(&c);
    nes_netplay_config_apply_env(&c);
    EXPECT_EQ(std::strlen(c.session_text), 511u);
    // Runs while the long session text is still set, so there is a value to apply but no record to
    // put it in.
    nes_netplay_config_apply_env(nullptr);
}

// Walks the pending record through its states: empty, set, a take without a destination, a real
// take, and a clear. The steps depend on each other, because each one starts from the state the
// previous step left.
TEST(NetplayConfig, PendingSetTakeClear) {
    nes_netplay_config c, out;
    nes_netplay_config_defaults(&c);
    // Slot and peer differ from the defaults, so the values read back later must come from this
    // record.
    c.slot = 1;
    std::snprintf(c.peer, sizeof c.peer, "10.0.0.2:7777");
    EXPECT_FALSE(nes_netplay_pending());
    // `out` is still uninitialised here, so just the return value is looked at.
    EXPECT_EQ(nes_netplay_take_pending_config(&out), 0);
    nes_netplay_set_pending_config(&c);
    c.slot = 0;  // the pending record is a copy
    EXPECT_TRUE(nes_netplay_pending());
    // A take without a destination returns 0 and must not consume the record; the next check and
    // the real take rely on it still being there.
    EXPECT_EQ(nes_netplay_take_pending_config(nullptr), 0);
    EXPECT_TRUE(nes_netplay_pending());
    // Stops the test on failure, because the lines after it read `out`.
    ASSERT_EQ(nes_netplay_take_pending_config(&out), 1);
    EXPECT_EQ(out.slot, 1);
    EXPECT_STREQ(out.peer, "10.0.0.2:7777");
    EXPECT_FALSE(nes_netplay_pending());
    // A successful take empties the slot, so a second start cannot pick up the same record again.
    EXPECT_EQ(nes_netplay_take_pending_config(&out), 0);
    nes_netplay_set_pending_config(&c);
    // Passing null is the way to clear: the record set one line earlier is dropped without being
    // taken.
    nes_netplay_set_pending_config(nullptr);
    EXPECT_FALSE(nes_netplay_pending());
    EXPECT_EQ(nes_netplay_take_pending_config(&out), 0);
}

TEST(NetplayTestInput, Files) {
    std::string lines4096, lines4097;
    // Builds two files that differ by one line, to test the limit from both sides. Frames count up
    // from 1, so neither file breaks the rule that frames must increase, and the longer one can be
    // refused for its length alone.
    for (int i = 1; i <= 4097; ++i) {
        const std::string line = std::to_string(i) + " 1 0\n";
        if (i <= 4096) lines4096 += line;
        lines4097 += line;
    }
    // A line holds a decimal frame, then a hex pad byte and hex extra bits for each of one to
    // three players. An entry is extra << 8 | pad, so "20 ff 3" becomes 0x3FF at frame 20, and "5
    // a 1 b 2" becomes 0x10A and 0x20B. Players without fields read as 0, and one bad line refuses
    // the whole file.
    struct Row {
        const char *what;
        std::string text;
        // The number of entries read, where 0 is a valid file without entries and -1 is a refusal.
        int count;
        // Leading entries to compare; it may be shorter than `count`, as in the row with 4096
        // lines, which checks the first entry.
        std::vector<nes_netplay_test_input> first;
    } rows[] = {
        {"three fields", "10 1 0\n20 ff 3\n", 2, {{10, {0x001, 0, 0}}, {20, {0x3FF, 0, 0}}}},
        {"five fields", "5 a 1 b 2\n", 1, {{5, {0x10A, 0x20B, 0}}}},
        {"seven fields", "5 a 1 b 2 c 3\n", 1, {{5, {0x10A, 0x20B, 0x30C}}}},
        {"two fields", "5 a\n", -1, {}},
        {"four fields", "5 a 1 b\n", -1, {}},
        {"six fields", "5 a 1 b 2 c\n", -1, {}},
        {"eight fields", "5 a 1 b 2 c 3 x\n", -1, {}},
        {"no match after three fields", "5 a 1 zz\n", 1, {{5, {0x10A, 0, 0}}}},
        {"pad above ff", "5 100 0\n", -1, {}},
        {"extra above 3", "5 ff 4\n", -1, {}},
        {"frames 10 then 10", "10 1 0\n10 2 0\n", -1, {}},
        {"frames going back", "10 1 0\n9 2 0\n", -1, {}},
        {"comments and CR lines", "# pads\n\r\n\n10 1 0\r\n#20 2 0\n30 2 1\n", 2,
         {{10, {0x001, 0, 0}}, {30, {0x102, 0, 0}}}},
        {"only comments", "# nothing\n\n\r\n", 0, {}},
        {"empty", "", 0, {}},
        {"4096 lines", lines4096, 4096, {{1, {1, 0, 0}}}},
        {"4097 lines", lines4097, -1, {}},
    };
    ScratchDir dir("test-input");
    // The table is shared by all rows and not cleared between them, so entries of an earlier file
    // can still be in it.
    static nes_netplay_test_input table[NES_NETPLAY_TEST_INPUT_MAX];
    for (const Row &r : rows) {
        spit(dir / "in.txt", r.text);
        std::FILE *f = std::fopen((dir / "in.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        const int n = nes_netplay_test_input_read(f, table, NES_NETPLAY_TEST_INPUT_MAX);
        std::fclose(f);
        EXPECT_EQ(n, r.count) << r.what;
        // The bound on n keeps the loop away from leftovers of earlier rows when a read returns
        // fewer entries than expected, or -1.
        for (size_t i = 0; i < r.first.size() && int(i) < n; ++i) {
            EXPECT_EQ(table[i].frame, r.first[i].frame) << r.what;
            // All three players are compared, including those the line does not mention. After the
            // row with seven fields has stored 0x30C for the third player, a shorter line must
            // still give 0 there.
            for (int p = 0; p < 3; ++p) EXPECT_EQ(table[i].input[p], r.first[i].input[p]) << r.what << " " << p;
        }
    }
    EXPECT_EQ(nes_netplay_test_input_read(nullptr, table, 4), -1);
}

// --- start ----------------------------------------------------------------------

namespace {

// Counts calls of key_restore. The parent process does not run the callbacks, so each child starts
// counting from 0 and reports its own total on stdout.
int g_restores = 0;
// The four callbacks below stand in for a session setting: one reads its value, two answer an
// attempt to apply it (0 refuses, 1 accepts), and one puts the old value back.
void key_get(char *buffer, size_t size) { std::snprintf(buffer, size, "on"); }
int key_refuse(const char *) { return 0; }
int key_accept(const char *) { return 1; }
void key_restore() { ++g_restores; }
// Six settings of this length overflow the session text: a line such as "k1=" plus 90 characters
// plus a newline is 94, six of them are 564, and the 14 characters of the header make 578, above
// the 511 a record can hold. Five would still fit with 484.
std::string g_long_value(90, 'v');
void key_get_long(char *buffer, size_t size) { std::snprintf(buffer, size, "%s", g_long_value.c_str()); }

// Holds a UDP port in the child so the session's bind fails.
int hold_port(uint16_t port) {
    // The port has to stay taken until the session has tried its own bind, so nothing closes this
    // descriptor; it goes away when the child exits.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? s : -1;
}

// Prints the outcome as key=value lines, which the parent reads back through child["key"]. The
// result comes in as an argument, so the start has finished before the tag, the counter and the
// active flag are read.
void report_start(int result) {
    std::printf("result=%d\ntag=%s\nrestores=%d\nactive=%d\n", result, nes_netplay_last_error(), g_restores,
                nes_netplay_active() ? 1 : 0);
}

}  // namespace

// Every refusal reachable without a peer: result, tag and message.
TEST(NetplayStart, Refusals) {
    ScratchDir dir("start");
    spit(dir / "ok.txt", "10 1 0\n");
    // Seven characters of prefix and 42 more make 49, one less than the 50 that fit the buffers
    // below next to their terminator. The prefix alone must not be enough to pass as a reference.
    const std::string ref42 = "sha256:" + std::string(42, 'A');
    char other_ref[51], own_ref[51];
    // The first reference belongs to a text the host does not produce, the second to the bare
    // header, which is the host's own text when no setting is registered. Together they fill both
    // sides of the "session offer changed" message.
    nes_netplay_session_reference("nes-session/1\nother=1\n", other_ref);
    nes_netplay_session_reference("nes-session/1\n", own_ref);
    struct Row {
        const char *what;
        NetplayEnv env;
        // Runs inside the child after the environment was applied, so it can override fields and
        // register settings. Null means there is nothing to add.
        std::function<void(nes_netplay_config &)> setup;
        int result;
        const char *tag;
        std::string err;  // a line stderr must hold ("" : nothing on stderr)
        // Expected calls of key_restore. This tells how far the start got: 0 when it stopped
        // before applying settings, and otherwise one for each setting that had to be put back.
        int restores;
    } rows[] = {
        {"disabled", {}, [](nes_netplay_config &) {}, -1, "", "", 0},
        {"three seats", {{"NES_NET_SLOTS", "3"}}, nullptr, -1, "seats_unsupported",
         "nes_netplay: 3 seats requested but this build routes 2 — refusing to start\n", 0},
        {"direct ICE", {{"NES_NET_TRANSPORT", "ice"}}, nullptr, -4, "ice_not_built",
         "nes_netplay: direct ICE startup requires a connected native lobby handover — refusing this legacy "
         "startup route\n",
         0},
        {"lobby ICE handover", {}, [](nes_netplay_config &c) {
             // The registered setting makes the order visible: one restore shows that the settings
             // were already applied when the transport was refused. Transport 3 is set by hand
             // because the names accepted from the environment give 1 or 2.
             nes_netplay_session_register("ice", key_get, key_accept, key_restore);
             c.transport = 3;
         },
         -3, "ice_not_built", "", 1},
        {"four local players", {{"NES_NET_LOCAL_PLAYERS", "4"}}, nullptr, -1, "local_players_unsupported", "", 0},
        {"missing test input", {{"NES_NET_TEST_INPUT", dir / "missing.txt"}}, nullptr, -1, "test_input_invalid", "",
         0},
        {"reference of 49 characters", {}, [&](nes_netplay_config &c) {
             std::snprintf(c.session_text, sizeof c.session_text, "%s", ref42.c_str());
         },
         -6, "session_reference_invalid", "", 0},
        {"spectator slot 1", {{"NES_NET_SPECTATOR", "1"}, {"NES_NET_SPECTATOR_SLOT", "1"}, {"NES_NET_RELAY", "1"}},
         nullptr, -1, "spectator_slot",
         "nes_netplay: spectator without a usable relay slot (1, seats=2) — refusing to start\n", 0},
        {"spectator slot 256", {{"NES_NET_SPECTATOR", "1"}, {"NES_NET_SPECTATOR_SLOT", "256"}, {"NES_NET_RELAY", "1"}},
         nullptr, -1, "spectator_slot",
         "nes_netplay: spectator without a usable relay slot (256, seats=2) — refusing to start\n", 0},
        {"spectator without relay", {{"NES_NET_SPECTATOR", "1"}, {"NES_NET_SPECTATOR_SLOT", "2"}}, nullptr, -5,
         "spectator_needs_relay",
         "nes_netplay: spectating needs the lobby server's UDP input relay — refusing to start\n", 0},
        {"key refuses the host's text", {}, [](nes_netplay_config &) {
             // The restore is expected once even though the setting refused its value, so a failed
             // apply is rolled back too.
             nes_netplay_session_register("refuse", key_get, key_refuse, key_restore);
         },
         -6, "session_config_refused", "nes_netplay: cannot apply session: cannot apply refuse=on\n", 1},
        {"host's text too long", {}, [](nes_netplay_config &) {
             // Here the text is already too long when the host composes it, so nothing has been
             // applied and no restore is expected.
             for (const char *k : {"k1", "k2", "k3", "k4", "k5", "k6"})
                 nes_netplay_session_register(k, key_get_long, key_accept, key_restore);
         },
         -6, "session_config_size", "", 0},
        {"applied settings too long", {}, [](nes_netplay_config &) {
             for (const char *k : {"k1", "k2", "k3", "k4", "k5", "k6"}) {
                 // The getter reads back the long value, while the offer set on the next line is
                 // the short "on". The offered text therefore fits and all six settings are
                 // applied; the size is exceeded when the applied values are read, and all six are
                 // restored.
                 nes_netplay_session_register(k, key_get_long, key_accept, key_restore);
                 nes_netplay_session_set_offer(k, key_get);
             }
         },
         -6, "session_config_size", "", 6},
        {"offer changed", {}, [&](nes_netplay_config &c) {
             // With a reference in place of a text, the host has to arrive at the same reference
             // itself. It computes the one for the bare header, so the two differ.
             std::snprintf(c.session_text, sizeof c.session_text, "%s", other_ref);
         },
         -6, "session_reference_changed",
         std::string("nes_netplay: session offer changed expected=") + other_ref +
             " actual=" + own_ref + " config=\"nes-session/1;\"\n",
         0},
        {"player count 3 without bundled inputs", {}, [](nes_netplay_config &) {
             // Without bundled inputs two slots count as two players, so a demand for three cannot
             // be met. The setting is there to show that this check comes after the settings were
             // applied, hence one restore.
             nes_netplay_session_register("count", key_get, key_accept, key_restore);
             nes_netplay_require_player_count(3);
         },
         -6, "profile_player_count", "", 1},
        {"player count 2, seat 1 only", {{"NES_NET_OCCUPIED", "2"}}, [](nes_netplay_config &) {
             // The occupied mask 2 has just bit 1 set, so a single seat is taken although two
             // players are required.
             nes_netplay_require_player_count(2);
         },
         -6, "profile_player_count", "", 0},
        {"bind port held", {{"NES_NET_BIND", "127.0.0.1:7777"}}, [](nes_netplay_config &) {
             nes_netplay_session_register("bind", key_get, key_accept, key_restore);
             // Must come before the start, which binds the same address and port and is expected
             // to fail there.
             hold_port(7777);
         },
         -3, "transport_start", "", 1},
        {"started", {{"NES_NET_BIND", "127.0.0.1:7777"}, {"NES_NET_TEST_INPUT", dir / "ok.txt"}}, nullptr, 0, "",
         "nes_netplay: started transport=lan slot=0 slots=2 spectator=0 session=1 delay=2 prediction=0 "
         "mode=rollback bind=127.0.0.1:7777 peer=(hub) identity=",
         0},
    };
    for (const Row &r : rows) {
        NetplayEnv env = r.env;
        // The row's name matters here: "disabled" is the one row that runs without NES_NETPLAY=1.
        // Renaming it would switch netplay on and change its outcome.
        if (r.setup == nullptr || std::string(r.what) != "disabled") env.push_back({"NES_NETPLAY", "1"});
        const NetplayChild child = netplay_in_child(env, [&] {
            nes_netplay_config c;
            nes_netplay_config_defaults(&c);
            nes_netplay_config_apply_env(&c);
            // Comes after the environment, so what a row sets by hand wins.
            if (r.setup) r.setup(c);
            report_start(nes_netplay_start(&c));
            return 0;
        });
        NETPLAY_CHILD_OR_SKIP(child);
        // A nonzero exit code means that the report may be incomplete, so the fields are not
        // compared in that case.
        ASSERT_EQ(child.code, 0) << r.what << "\n" << child.out << child.err;
        EXPECT_EQ(child["result"], std::to_string(r.result)) << r.what;
        EXPECT_EQ(child["tag"], r.tag) << r.what;
        EXPECT_EQ(child["restores"], std::to_string(r.restores)) << r.what;
        EXPECT_EQ(child["active"], r.result == 0 ? "1" : "0") << r.what;
        // An empty expectation demands a silent stderr. Otherwise a substring is enough, because
        // the started line goes on with an identity that the table does not spell out.
        if (r.err.empty())
            EXPECT_EQ(child.err, "") << r.what;
        else
            EXPECT_NE(child.err.find(r.err), std::string::npos) << r.what << "\n" << child.err;
    }
}

// A refused transport 3 leaves no ICE hand-over of the lobby pending; a
// refusal before the transport keeps it for the start that will use it.
TEST(NetplayStart, RefusedIceTransportDiscardsTheLobbyHandOver) {
    const struct {
        const char *what;
        int transport, slots;
        const char *tag;
        // -1 means that nothing is pending any more.
        int left;  // entries the host can still take afterwards
    } cases[] = {
        {"transport 3", 3, 2, "ice_not_built", -1},
        {"refused before the transport", 3, 3, "seats_unsupported", 2},
    };
    for (const auto &k : cases) {
        const NetplayChild child = netplay_in_child({{"NES_NETPLAY", "1"}}, [&] {
            nes_netplay_session_register("ice", key_get, key_accept, key_restore);
            // Puts a hand-over in place before the start, so that the entries left afterwards show
            // whether the refusal dropped it.
            qnet_lobby_test_ice_pending(1, 2);
            nes_netplay_config c;
            nes_netplay_config_defaults(&c);
            nes_netplay_config_apply_env(&c);
            c.transport = k.transport;
            // Three slots are refused before the transport is looked at, which is what separates
            // the second case from the first although both use transport 3.
            c.slots = k.slots;
            const int result = nes_netplay_start(&c);
            // Room for more entries than the two expected, so the buffer does not limit the number
            // returned.
            qnet_ice_launch_entry entries[8];
            std::printf("result=%d\ntag=%s\nleft=%d\n", result, nes_netplay_last_error(),
                        qnet_lobby_ice_take_hub(entries, 8));
            return 0;
        });
        NETPLAY_CHILD_OR_SKIP(child);
        ASSERT_EQ(child.code, 0) << k.what << "\n" << child.out << child.err;
        EXPECT_EQ(child["tag"], k.tag) << k.what;
        EXPECT_EQ(child["left"], std::to_string(k.left)) << k.what;
    }
}

// The started line in full, the tag's life across a shut-down and the next
// start, and a guest that applies nothing.
TEST(NetplayStart, StartedLineTagAndGuest) {
    const NetplayChild child = netplay_in_child({{"NES_NETPLAY", "1"}, {"NES_NET_BIND", "127.0.0.1:7777"}}, [] {
        // Gives the identity something to hash, so the started line carries a rom part. The child
        // prints the version and the first 16 digits of the hash, and the parent builds the
        // expected line from them.
        nes_netplay_identity_set_rom("rom", 3);
        nes_netplay_session_register("timing", key_get, key_accept, key_restore);
        nes_netplay_config c;
        nes_netplay_config_defaults(&c);
        nes_netplay_config_apply_env(&c);
        c.slots = 3;
        std::printf("refused=%d\n", nes_netplay_start(&c));
        // The tag has to outlive this call, so that the reason of a refusal can still be read
        // after cleaning up.
        nes_netplay_shutdown();
        std::printf("after_shutdown=%s\n", nes_netplay_last_error());
        c.slots = 2;
        std::printf("started=%d\ntag_after_start=%s\n", nes_netplay_start(&c), nes_netplay_last_error());
        std::printf("session_text=%s\n", g_np.session_text);
        std::printf("version=%s\nrom=%.16s\n", nes_netplay_identity_game_version(), nes_netplay_identity_rom_sha256());
        // Ends the host session before the guest starts, so the restore count printed next covers
        // both shut-downs.
        nes_netplay_shutdown();
        std::printf("restores=%d\n", g_restores);

        // A guest keeps an empty session text and applies nothing.
        int applies_before = g_restores;
        // From here the same record describes a guest: a slot other than 0 and the address of a
        // peer.
        c.slot = 1;
        std::snprintf(c.peer, sizeof c.peer, "127.0.0.1:7778");
        // The value differs from the "on" that the local setting reports, so the reference checked
        // later must come from this text and not from the guest's own settings.
        std::snprintf(c.session_text, sizeof c.session_text, "nes-session/1\ntiming=off\n");
        std::printf("guest=%d\nguest_text=[%s]\nguest_reference=%s\nguest_restores=%d\n", nes_netplay_start(&c),
                    g_np.session_text, g_np.expected_reference, g_restores - applies_before);
        std::printf("guest_slot=%d\nguest_host=%d\n", nes_netplay_local_slot(), nes_netplay_is_host() ? 1 : 0);
        return 0;
    });
    NETPLAY_CHILD_OR_SKIP(child);
    ASSERT_EQ(child.code, 0) << child.out << child.err;
    EXPECT_EQ(child["refused"], "-1");
    EXPECT_EQ(child["after_shutdown"], "seats_unsupported");
    EXPECT_EQ(child["started"], "0");
    EXPECT_EQ(child["tag_after_start"], "");
    EXPECT_EQ(child["session_text"], "nes-session/1");  // the line form; "timing=on" on the next line
    EXPECT_EQ(child["restores"], "2");                    // refused start's shut-down, then the real one
    char ref[51];
    // The parent computes the reference from the same text, so the guest's value is compared with
    // a fresh result and not with a fixed constant.
    nes_netplay_session_reference("nes-session/1\ntiming=off\n", ref);
    EXPECT_EQ(child["guest"], "0");
    EXPECT_EQ(child["guest_text"], "[]");
    EXPECT_EQ(child["guest_reference"], ref);
    EXPECT_EQ(child["guest_restores"], "0");
    EXPECT_EQ(child["guest_slot"], "1");
    EXPECT_EQ(child["guest_host"], "0");
    // On stderr the session text is put on one line, with each newline written as ';'.
    const std::string line = "nes_netplay: started transport=lan slot=0 slots=2 spectator=0 session=1 delay=2 "
                             "prediction=0 mode=rollback bind=127.0.0.1:7777 peer=(hub) identity=" +
                             child["version"] + " rom=" + child["rom"] +
                             " session_config=\"nes-session/1;timing=on;\"\n";
    EXPECT_NE(child.err.find(line), std::string::npos) << child.err;
    EXPECT_NE(child.err.find("nes_netplay: started transport=lan slot=1 slots=2 spectator=0 session=1 delay=2 "
                             "prediction=0 mode=rollback bind=127.0.0.1:7777 peer=127.0.0.1:7778 identity="),
              std::string::npos)
        << child.err;
}

// Clamped delay and prediction, the mode's variable for the rollback driver,
// and the SRAM sync choice, over starts in one child.
TEST(NetplayStart, ClampsModeAndSramSync) {
    const NetplayChild child = netplay_in_child({{"NES_NETPLAY", "1"}, {"NES_NET_BIND", "127.0.0.1:7777"}}, [] {
        struct Row {
            int delay, prediction, mode;
            // Delays are limited to 0 through 20, so 25 becomes 20 and -3 becomes 0. Predictions 1
            // and -5 become 2, and 40 becomes 32. The SRAM choice is 0 or 1 for those two texts
            // and -1 when the variable is unset or holds something else, such as "x".
            const char *sram;
        } rows[] = {{25, 1, 1, nullptr}, {-3, 40, 0, "1"}, {20, -5, 1, "0"}, {0, 32, 1, "x"}};
        int i = 0;
        // There is no shut-down between the rows, so each start also has to replace the state of
        // the one before it.
        for (const Row &r : rows) {
            nes_netplay_config c;
            nes_netplay_config_defaults(&c);
            nes_netplay_config_apply_env(&c);
            c.delay = r.delay;
            c.prediction = r.prediction;
            c.mode = r.mode;
            if (r.sram)
                setenv("NES_NET_SRAM_SYNC", r.sram, 1);
            else
                unsetenv("NES_NET_SRAM_SYNC");
            const int result = nes_netplay_start(&c);
            // The driver's variable is "1" for mode 0 and an empty string for mode 1. It must
            // exist after every start, since it is printed as a string.
            std::printf("row%d=%d %d %d %d [%s] %d %s\n", i++, result, g_np.delay, g_np.prediction, g_np.rollback,
                        std::getenv("NES_RB_LOCKSTEP"), g_np.sram_sync, nes_netplay_rollback_active() ? "rb" : "ls");
        }
        return 0;
    });
    NETPLAY_CHILD_OR_SKIP(child);
    ASSERT_EQ(child.code, 0) << child.out << child.err;
    EXPECT_EQ(child["row0"], "0 20 2 1 [] -1 rb");
    EXPECT_EQ(child["row1"], "0 0 32 0 [1] 1 ls");
    EXPECT_EQ(child["row2"], "0 20 2 1 [] 0 rb");
    EXPECT_EQ(child["row3"], "0 0 32 1 [] -1 rb");
}

// --- sampling, seats, setters -----------------------------------------------------

namespace {

// Samples one tick and prints it as tick/length/valid, then four bytes, then the fifth. The fifth
// byte lies beyond the longest input used here and must be 0.
std::string sample(uint32_t tick) {
    qnet_input_frame f;
    // Any byte the sampler leaves unwritten would be printed as ee.
    std::memset(&f, 0xEE, sizeof f);
    nes_netplay_host_sample_local(tick, &f, &g_np);
    char text[64];
    std::snprintf(text, sizeof text, "%u/%u/%u:%02x %02x %02x %02x|%02x", f.tick, f.length, f.valid, f.bytes[0],
                  f.bytes[1], f.bytes[2], f.bytes[3], f.bytes[4]);
    return text;
}

// Starts a session in the current process from the defaults and the environment. The extra
// variables are not removed afterwards, so later starts in the same child inherit them unless they
// are unset.
int start_here(const NetplayEnv &extra = {}) {
    for (const auto &[n, v] : extra) setenv(n.c_str(), v.c_str(), 1);
    nes_netplay_config c;
    nes_netplay_config_defaults(&c);
    nes_netplay_config_apply_env(&c);
    return nes_netplay_start(&c);
}

}  // namespace

TEST(NetplaySampling, StagedAndTableInputs) {
    ScratchDir dir("sampling");
    // Frame 10 holds 0x111, 0x221 and 0x331 for players 1 to 3; frame 20 holds 0x222, 0x142 and
    // 0x3FF. The values differ, so a wrong player or a wrong entry is visible in the bytes.
    spit(dir / "table.txt", "10 11 1 21 2 31 3\n20 22 2 42 1 ff 3\n");
    spit(dir / "comments.txt", "# nothing here\n\n");
    const NetplayChild child =
        netplay_in_child({{"NES_NETPLAY", "1"}, {"NES_NET_BIND", "127.0.0.1:7777"}}, [&] {
            int n = 0;
            // Numbers the lines s0, s1 and so on, and the expected list uses the same order.
            // Adding or removing a call shifts every line after it.
            auto line = [&](const std::string &s) { std::printf("s%d=%s\n", n++, s.c_str()); };
            // One player, comments only: the staged input (10 bits, pad then extra bits).
            line(std::to_string(start_here({{"NES_NET_TEST_INPUT", dir / "comments.txt"}})));
            nes_netplay_stage_local(0xFEA5);  // masked to 0x2A5
            line(sample(3));
            // One player from the table: player 1's entry at or before the tick.
            line(std::to_string(start_here({{"NES_NET_TEST_INPUT", dir / "table.txt"}})));
            // Tick 9 lies before the first entry and gives 0, although an input is still staged: a
            // table with entries replaces the staged input.
            line(sample(9));
            line(sample(10));
            // An entry holds until the next one, so tick 19 repeats frame 10, and tick 500 keeps
            // the last entry, 0x222.
            line(sample(19));
            line(sample(500));
            // Bundled inputs, two local players: 10 bits each, the third masked off.
            nes_netplay_enable_local_seats(true);
            // Two players need 20 bits, so the length goes from 2 to 4 bytes.
            line(std::to_string(start_here({{"NES_NET_LOCAL_PLAYERS", "2"}})));
            line(sample(10));
            // Without this the start below would read the table again. The two local players set
            // above stay in force.
            unsetenv("NES_NET_TEST_INPUT");
            line(std::to_string(start_here()));
            // The third value checks the masking: shifted by 20 it would turn the result into
            // 0x2AA557FF, whereas the expected bytes are those of 0x557FF.
            const uint16_t staged[3] = {0x3FF, 0x155, 0x2AA};
            nes_netplay_stage_local_players(staged);
            line(sample(1));
            // A spectator sends zero input.
            line(std::to_string(start_here(
                {{"NES_NET_SPECTATOR", "1"}, {"NES_NET_SPECTATOR_SLOT", "2"}, {"NES_NET_RELAY", "1"}})));
            // Staged again after the start, so the zeros come from being a spectator and not from
            // an empty stage.
            nes_netplay_stage_local_players(staged);
            line(sample(1));
            std::printf("transport=%s\n", nes_netplay_transport_name());
            return 0;
        });
    NETPLAY_CHILD_OR_SKIP(child);
    ASSERT_EQ(child.code, 0) << child.out << child.err;
    const char *expected[] = {
        "0",  "3/2/1:a5 02 00 00|00",
        "0",  "9/2/1:00 00 00 00|00", "10/2/1:11 01 00 00|00", "19/2/1:11 01 00 00|00", "500/2/1:22 02 00 00|00",
        "0",  "10/4/1:11 85 08 00|00",  // 0x111 | 0x221 << 10 = 0x88511
        "0",  "1/4/1:ff 57 05 00|00",   // 0x3FF | 0x155 << 10 = 0x557FF
        "0",  "1/4/1:00 00 00 00|00",
    };
    for (int i = 0; i < int(std::size(expected)); ++i)
        EXPECT_EQ(child["s" + std::to_string(i)], expected[i]) << i;
    EXPECT_EQ(child["transport"], "relay");
}

TEST(NetplaySeats, MaskAndPlayerCounts) {
    const NetplayChild child = netplay_in_child({{"NES_NETPLAY", "1"}, {"NES_NET_BIND", "127.0.0.1:7777"}}, [] {
        // Taken before a session exists: no seats, no players, no local slot and no transport
        // name, while the slot count already reads 2.
        std::printf("offline=%u %d %d %d %d %s\n", nes_netplay_local_seat_mask(), nes_netplay_peer_player_count(0),
                    nes_netplay_logical_player_count(), nes_netplay_slot_count(), nes_netplay_local_slot(),
                    nes_netplay_transport_name());
        // The nonzero code makes the parent's check of the exit code fail, so the rows are not
        // compared without a session.
        if (start_here() != 0) return 1;
        // Without bundled inputs each slot is one seat and `seats` is ignored. With them, `seats`
        // gives the players per slot and the mask starts after those of the lower slots: slot 1
        // with {1, 3} owns bits 1 to 3, which is e. The mask is 0 for a spectator, for a total
        // above four such as {2, 3}, and in the rows with a slot that has no players.
        struct Row {
            bool bundled;
            uint32_t slot;
            int spectator;
            uint8_t seats[4];
        } rows[] = {
            {false, 0, 0, {0, 0, 0, 0}}, {false, 1, 0, {0, 0, 0, 0}}, {false, 2, 0, {0, 0, 0, 0}},
            {false, 0, 1, {0, 0, 0, 0}}, {true, 0, 0, {2, 1, 0, 0}},  {true, 1, 0, {2, 1, 0, 0}},
            {true, 1, 0, {1, 3, 0, 0}},  {true, 1, 0, {2, 3, 0, 0}},  {true, 0, 0, {0, 2, 0, 0}},
            {true, 1, 0, {3, 0, 0, 0}},  {true, 0, 1, {1, 1, 0, 0}},
        };
        int i = 0;
        for (const Row &r : rows) {
            nes_netplay_enable_local_seats(r.bundled);
            // The state is written directly, so combinations can be tested that a start might not
            // produce. The functions below work from these fields when called.
            g_np.local_slot = r.slot;
            g_np.spectator = r.spectator;
            std::memcpy(g_np.seat_players, r.seats, 4);
            std::printf("row%d=%x %d %d %d %d\n", i++, nes_netplay_local_seat_mask(), nes_netplay_peer_player_count(0),
                        nes_netplay_peer_player_count(1), nes_netplay_peer_player_count(2),
                        nes_netplay_logical_player_count());
        }
        return 0;
    });
    NETPLAY_CHILD_OR_SKIP(child);
    ASSERT_EQ(child.code, 0) << child.out << child.err;
    EXPECT_EQ(child["offline"], "0 0 0 2 -1 none");
    const char *expected[] = {"1 1 1 0 2", "2 1 1 0 2", "0 1 1 0 2", "0 1 1 0 2", "3 2 1 0 3", "4 2 1 0 3",
                              "e 1 3 0 4", "0 2 3 0 5", "0 0 2 0 2", "0 3 0 0 3", "0 1 1 0 2"};
    for (int i = 0; i < int(std::size(expected)); ++i)
        EXPECT_EQ(child["row" + std::to_string(i)], expected[i]) << i;
}

namespace {
std::string g_hook_calls;
// Records tick, first input, count and replay flag of each call, so one string shows both the
// arguments and the number of calls.
void publish_hook(uint32_t tick, const uint16_t *inputs, int count, int replay) {
    g_hook_calls += std::to_string(tick) + ":" + std::to_string(inputs[0]) + "," + std::to_string(count) + "," +
                    std::to_string(replay) + ";";
}
}  // namespace

// The setters act between matches and before the first published tick, and
// are ignored once a tick was published.
TEST(NetplaySettings, SettersAndPublishedTicks) {
    const NetplayChild child = netplay_in_child({{"NES_NETPLAY", "1"}, {"NES_NET_BIND", "127.0.0.1:7777"}}, [] {
        // Prints local players, input player and the bundled flag, in this order, under the given
        // key.
        auto show = [](const char *key) {
            std::printf("%s=%d %d %d\n", key, nes_netplay_local_player_count(), nes_netplay_input_player(),
                        nes_netplay_bundled_inputs() ? 1 : 0);
        };
        show("start");
        // Both 0 and 4 are outside the accepted counts and must leave the value at 1, not move it
        // to the nearest limit.
        nes_netplay_set_local_players(0);
        nes_netplay_set_local_players(4);
        show("bad_counts");
        nes_netplay_set_local_players(3);
        // Stored, but not reported while offline: the input player still reads 0 below and becomes
        // 2 once the session has started.
        nes_netplay_set_input_player(2);
        nes_netplay_enable_local_seats(true);
        show("set_offline");
        if (start_here() != 0) return 1;
        show("started");  // local players 3 from the runner, input player 2 from the override
        nes_netplay_set_input_player(1);
        // The running session stays at 3, but the 2 is kept for later, which is why it appears
        // after the shut-down.
        nes_netplay_set_local_players(2);
        show("before_publish");  // the session keeps its local players; the input player follows
        nes_netplay_set_publish_hook(publish_hook);
        const uint16_t inputs[4] = {0x101, 2, 0, 0};
        // Publishes through the driver's own binding, so no peer is needed. This is the moment
        // after which the setters are ignored. The first input, 0x101, reaches the hook as 257.
        nes_netplay_rb_binding_current()->publish(7, inputs, 2, 0);
        std::printf("tick=%u hook=%s\n", nes_netplay_current_tick(), g_hook_calls.c_str());
        nes_netplay_set_local_players(1);
        nes_netplay_set_input_player(3);
        nes_netplay_enable_local_seats(false);
        show("after_publish");
        nes_netplay_set_input_player(-1);  // clearing is never ignored
        nes_netplay_shutdown();
        show("after_shutdown");
        // The shut-down has lifted the lock, so these setters take effect again.
        nes_netplay_set_local_players(1);
        nes_netplay_set_input_player(7);  // out of range: clears
        nes_netplay_enable_local_seats(false);
        show("unlocked");
        return 0;
    });
    NETPLAY_CHILD_OR_SKIP(child);
    ASSERT_EQ(child.code, 0) << child.out << child.err;
    EXPECT_EQ(child["start"], "1 0 0");
    EXPECT_EQ(child["bad_counts"], "1 0 0");
    EXPECT_EQ(child["set_offline"], "3 0 1");
    EXPECT_EQ(child["started"], "3 2 1");
    EXPECT_EQ(child["before_publish"], "3 1 1");
    EXPECT_EQ(child["tick"], "7 hook=7:257,2,0;");
    EXPECT_EQ(child["after_publish"], "3 1 1");
    EXPECT_EQ(child["after_shutdown"], "2 0 1");
    EXPECT_EQ(child["unlocked"], "1 0 0");
}

TEST(NetplayReturn, FirstRequestWins) {
    const NetplayChild child = netplay_in_child({}, [] {
        // Starts as "x" to show that the query overwrites it with an empty string when there is no
        // request.
        const char *reason = "x";
        // The answer is stored first, because the call also writes `reason`, which the print below
        // reads.
        int requested = nes_netplay_return_to_lobby_requested(&reason) ? 1 : 0;
        std::printf("none=%d [%s]\n", requested, reason);
        // A null reason is recorded as "match_ended". The later "desync" must replace neither the
        // reason nor the tag returned by nes_netplay_last_error.
        nes_netplay_request_return_to_lobby(nullptr);
        nes_netplay_request_return_to_lobby("desync");
        requested = nes_netplay_return_to_lobby_requested(&reason) ? 1 : 0;
        std::printf("first=%d %s %s\n", requested, reason, nes_netplay_last_error());
        // No session was started in this child, so these are the values offline play gets: it is
        // admitted at once, and nothing is quiesced or draining.
        std::printf("admit=%d quiesced=%d draining=%d sim=%u\n", nes_netplay_poll_admit(),
                    nes_netplay_quiesced() ? 1 : 0, nes_netplay_draining() ? 1 : 0, nes_netplay_sim_tick());
        return 0;
    });
    NETPLAY_CHILD_OR_SKIP(child);
    ASSERT_EQ(child.code, 0) << child.out << child.err;
    EXPECT_EQ(child["none"], "0 []");
    EXPECT_EQ(child["first"], "1 match_ended match_ended");
    EXPECT_EQ(child["admit"], "1 quiesced=0 draining=0 sim=0");
}
