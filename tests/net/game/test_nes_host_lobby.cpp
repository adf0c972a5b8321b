// The lobby descriptor without a server: the description the glue holds
// after init, the identity line, a second init, the "nes_session" codec,
// launch records into start records, and the return after a match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cyc/cyc_session.h"
#include "cyc/nes_session_config.h"
#include "net/game/nes_host_lobby.h"
#include "net/game/nes_netplay.h"
#include "net/game/qarn_netplay_host.h"
#include "net/services/qnet_auth.h"
#include "net/services/qnet_cred_store.h"
#include "net/services/qnet_lobby_client.h"
#include "tests/net/services/lobby_test_util.h"

// This program's game contract: one option, whose every value is refused.
const cyc_host_extras_table* cyc_host_extras() {
    // Both tables are static because the caller receives a pointer to the one and that one points
    // to the other, so they must outlive the call.
    static const cyc_host_option options[] = {{"--lobby-test-option", 1, "refused"}};
    // The lambda runs once, on the first call. It starts from a zeroed table, so a field not set
    // here reads as null or zero.
    static cyc_host_extras_table table = [] {
        cyc_host_extras_table t{};
        t.options = options;
        t.option_count = 1;
        t.option = [](void*, const char*, const char*) { return false; };
        return t;
    }();
    return &table;
}

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A successful write answers the number of characters written without the terminator. For
// "sha256:abc" that is the comma, the 13 characters of the quoted key, the colon and the 12 of the
// quoted value: 27. In the escaped row the five characters a"b\c grow to seven, so 15 + 9 gives
// 24. A field with no terminator or a buffer that is too short gives -1.
TEST(LobbyCodec, Write) {
    struct Case {
        const char* name;
        std::string field;  // 64 'x' bytes: no terminator
        size_t size;
        int result;
        const char* out;
    } cases[] = {
        {"empty field writes nothing", "", 256, 0, ""},
        {"reference", "sha256:abc", 256, 27, ",\"nes_session\":\"sha256:abc\""},
        {"quotes and backslashes escaped", "a\"b\\c", 256, 24, ",\"nes_session\":\"a\\\"b\\\\c\""},
        {"short buffer", "sha256:abc", 20, -1, nullptr},
        {"unterminated field", std::string(64, 'x'), 256, -1, nullptr},
    };
    for (const Case& c : cases) {
        qnet_lobby_match_caps caps;
        std::memset(&caps, 0, sizeof caps);
        // A field under 64 bytes is copied with its terminator. The 64-byte row fills the whole
        // array and leaves none, which is the case the codec has to refuse.
        std::memcpy(caps.session, c.field.data(), c.field.size() < 64 ? c.field.size() + 1 : 64);
        char out[256] = "";
        EXPECT_EQ(nes_host_lobby_caps_write(&caps, out, c.size, nullptr), c.result) << c.name;
        // A null expected text marks the refused rows: there only the result counts, not what the
        // buffer holds.
        if (c.out) {
            EXPECT_STREQ(out, c.out) << c.name;
        }
    }
}

// The result is the length of the decoded value, not of the JSON text: a\"b counts 3, and 80
// characters are cut to 63 so that the terminator still fits in the field. A missing member
// answers 0.
TEST(LobbyCodec, Parse) {
    struct Case {
        const char* name;
        std::string json;
        int result;
        std::string field;
    } cases[] = {
        {"absent", "{\"valid\":true}", 0, "keep"},
        {"reference", "{\"nes_session\":\"sha256:xyz\"}", 10, "sha256:xyz"},
        {"escapes read back", "{\"nes_session\":\"a\\\"b\"}", 3, "a\"b"},
        {"cut at 63", "{\"nes_session\":\"" + std::string(80, 'q') + "\"}", 63, std::string(63, 'q')},
    };
    for (const Case& c : cases) {
        qnet_lobby_match_caps caps;
        std::memset(&caps, 0, sizeof caps);
        // The seed tells an untouched field from an emptied one: when the member is absent, "keep"
        // has to survive.
        std::strcpy(caps.session, "keep");
        EXPECT_EQ(nes_host_lobby_caps_parse(c.json.c_str(), &caps, nullptr), c.result) << c.name;
        EXPECT_EQ(std::string(caps.session), c.field) << c.name;
    }
}

// A complete, valid record for the second of two seats. Each test changes only the fields it is
// about, so a new expectation in the table below has to be read against these values:
// occupied_mask 3, for instance, is bits 0 and 1, one for each seat.
QarnLauncherCNetplayLaunch base_launch() {
    QarnLauncherCNetplayLaunch l;
    std::memset(&l, 0, sizeof l);
    l.valid = 1;
    l.local_slot = 1;
    l.input_player = 2;
    std::strcpy(l.bind, "0.0.0.0:7001");
    std::strcpy(l.peer, "10.0.0.5:7000");
    l.session_id = 77;
    l.input_delay = 4;
    l.input_prediction = 3;
    l.seats = 2;
    l.slots = 2;
    l.occupied_mask = 3;
    l.relay = 1;
    l.force_turn = 1;
    l.rollback = 1;
    l.spectator = 0;
    l.spectator_wire_slot = 0;
    return l;
}

// Overwrites the one caps record that the launch conversion reads for its session text. The record
// is shared by the process, so what is set here stays until the next call.
void set_room_session(const char* text, int valid = 1) {
    qnet_lobby_match_caps* caps = qnet_lobby_match_caps_get();
    std::memset(caps, 0, sizeof *caps);
    caps->valid = valid;
    std::snprintf(caps->session, sizeof caps->session, "%s", text);
}

TEST(LobbyLaunch, LaunchRecordsIntoStartRecords) {
    const std::string ref = "sha256:" + std::string(43, 'R');
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer, so a row can hold its edit
        // without any storage of its own.
        void (*edit)(QarnLauncherCNetplayLaunch&);
        const char* session;
        // Goes into the join info as ice_direct. With 1 the expected transport is 3, with 0 it is
        // 2.
        int ice;
        int slots, input_player, mode, transport;
        std::string text;
        int route0, route1;
    } cases[] = {
        {"plain", [](QarnLauncherCNetplayLaunch&) {}, "", 0, 2, 2, 1, 2, "", 0, 0},
        {"slots 0, seats 0 gives 2", [](QarnLauncherCNetplayLaunch& l) { l.slots = l.seats = 0; }, "", 0, 2, 2, 1, 2,
         "", 0, 0},
        {"slots 0, seats 3 gives 3", [](QarnLauncherCNetplayLaunch& l) { l.slots = 0, l.seats = 3; }, "", 0, 3, 2, 1,
         2, "", 0, 0},
        {"input player -1 gives 0", [](QarnLauncherCNetplayLaunch& l) { l.input_player = -1; }, "", 0, 2, 0, 1, 2, "",
         0, 0},
        {"rollback off still rollback", [](QarnLauncherCNetplayLaunch& l) { l.rollback = 0; }, "", 0, 2, 2, 1, 2, "",
         0, 0},
        {"reference taken as it stands", [](QarnLauncherCNetplayLaunch&) {}, ref.c_str(), 0, 2, 2, 1, 2, ref, 0, 0},
        {"wire text gets its header, line form", [](QarnLauncherCNetplayLaunch&) {}, "vl2=1;timing=ntsc:262", 0, 2, 2,
         1, 2, "nes-session/1\nvl2=1\ntiming=ntsc:262", 0, 0},
        {"ICE route from the seat table",
         [](QarnLauncherCNetplayLaunch& l) {
             // 5 and 4 differ from the 0 and 1 expected without a seat table, so the row passes
             // only if the routes really come from the table.
             l.seat_table_valid = 1;
             l.seat_table[0] = 5, l.seat_table[1] = 4;
         },
         "", 1, 2, 2, 1, 3, "", 5, 4},
        {"ICE route without a seat table", [](QarnLauncherCNetplayLaunch&) {}, "", 1, 2, 2, 1, 3, "", 0, 1},
    };
    // The launch record is built anew for each row, and the room text and the ICE flag are set
    // again, so no row inherits an edit from the one before.
    for (const Case& c : cases) {
        QarnLauncherCNetplayLaunch l = base_launch();
        c.edit(l);
        set_room_session(c.session);
        qnet_lobby_join_info()->ice_direct = c.ice;
        nes_netplay_config cfg;
        // The pattern fill exposes a field the conversion forgets to write: it would hold 0x5a
        // bytes instead of the expected value or a chance zero.
        std::memset(&cfg, 0x5a, sizeof cfg);
        ASSERT_EQ(nes_host_lobby_config_from_launch(&l, &cfg), 1) << c.name;
        EXPECT_EQ(cfg.enabled, 1) << c.name;
        EXPECT_EQ(cfg.slot, 1) << c.name;
        EXPECT_EQ(cfg.slots, c.slots) << c.name;
        EXPECT_EQ(cfg.occupied_mask, 3u) << c.name;
        EXPECT_EQ(cfg.input_player, c.input_player) << c.name;
        EXPECT_EQ(cfg.delay, 4) << c.name;
        EXPECT_EQ(cfg.prediction, 3) << c.name;
        EXPECT_EQ(cfg.mode, c.mode) << c.name;
        EXPECT_EQ(cfg.session_id, 77u) << c.name;
        EXPECT_EQ(cfg.force_turn, 1) << c.name;
        EXPECT_EQ(cfg.relay, 1) << c.name;
        EXPECT_EQ(cfg.transport, c.transport) << c.name;
        EXPECT_STREQ(cfg.bind, "0.0.0.0:7001") << c.name;
        EXPECT_STREQ(cfg.peer, "10.0.0.5:7000") << c.name;
        EXPECT_EQ(std::string(cfg.session_text), c.text) << c.name;
        // The routes matter only for the ICE transport; in the other rows the two route columns
        // are fillers and are not compared.
        if (c.transport == 3) {
            EXPECT_EQ(cfg.ice_route[0], c.route0) << c.name;
            EXPECT_EQ(cfg.ice_route[1], c.route1) << c.name;
        }
    }
    // The join info belongs to the process, so the flag is cleared for the tests that follow.
    qnet_lobby_join_info()->ice_direct = 0;
}

// Text that cannot be used does not fail the launch: the conversion still answers 1 and leaves
// session_text empty. The first part has good text in caps marked invalid, the second has valid
// caps whose text has no end.
TEST(LobbyLaunch, SessionTextOnlyFromEnabledTerminatedCaps) {
    QarnLauncherCNetplayLaunch l = base_launch();
    nes_netplay_config cfg;
    set_room_session("vl2=1", 0);
    ASSERT_EQ(nes_host_lobby_config_from_launch(&l, &cfg), 1);
    EXPECT_STREQ(cfg.session_text, "");
    set_room_session("");
    // Fills all 64 bytes, over the terminator that set_room_session has just written.
    std::memset(qnet_lobby_match_caps_get()->session, 'x', 64);
    ASSERT_EQ(nes_host_lobby_config_from_launch(&l, &cfg), 1);
    EXPECT_STREQ(cfg.session_text, "");
    set_room_session("");
}

// A null record, a null destination and a record not marked valid each answer 0, so a caller has
// to check the result before it uses the start record.
TEST(LobbyLaunch, MissingOrInvalidRecords) {
    QarnLauncherCNetplayLaunch l = base_launch();
    nes_netplay_config cfg;
    EXPECT_EQ(nes_host_lobby_config_from_launch(nullptr, &cfg), 0);
    EXPECT_EQ(nes_host_lobby_config_from_launch(&l, nullptr), 0);
    l.valid = 0;
    EXPECT_EQ(nes_host_lobby_config_from_launch(&l, &cfg), 0);
}

// Init, identity and return run in one order in one process (one glue).
TEST(LobbyDescriptor, InitDescribesTheGameOnceAndReturns) {
    // The glue is shared by the process, and init on a live one would only hand back the old
    // table. Shutting down first makes the init below describe the game afresh.
    nes_host_lobby_shutdown();
    // With local seats off the description maps slots to seats (1 below); the init near the end of
    // this test runs with them on and expects 0.
    nes_netplay_enable_local_seats(false);
    CaptureStdout();
    const QarnLauncherCNetplayCallbacks* t = nes_host_lobby_init("Vorlen 2", nullptr);
    const std::string out = GetCapturedStdout();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, qarn_netplay_host_callbacks());
    EXPECT_NE(out.find("nes_lobby: identity game=\"Vorlen 2\" version=1.0.0+"), std::string::npos) << out;
    EXPECT_NE(out.find(" rom_sha256=(unknown) max_players=2\n"), std::string::npos) << out;

    const qarn_netplay_host_config* d = nes_host_lobby_description();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->game_name, "Vorlen 2");
    EXPECT_STREQ(d->title, "NES Netplay");
    EXPECT_STREQ(d->lan_lobby_file, "netplay_lan_lobby.txt");
    EXPECT_STREQ(d->platform_id, "nes");
    EXPECT_STREQ(d->env_prefix, "NES_NET_");
    // The null hash here is what the identity line prints as "(unknown)".
    EXPECT_EQ(d->rom_sha256, nullptr);
    EXPECT_EQ(d->max_players, 2);
    EXPECT_EQ(d->maps_slots_to_seats, 1);
    EXPECT_EQ(d->input_player, 0);
    EXPECT_NE(d->caps_codec, nullptr);
    EXPECT_NE(d->fill_caps, nullptr);
    EXPECT_NE(d->last_fork, nullptr);
    EXPECT_EQ(d->on_launch_caps, nullptr);
    EXPECT_EQ(d->automatch_gate, nullptr);
    EXPECT_EQ(d->variants, nullptr);
    EXPECT_EQ(d->lan_room_seats, 0);
    char path[1100];
    ASSERT_EQ(d->path_resolve(nullptr, "netplay_secret", path, sizeof path), 1);
    EXPECT_NE(std::string(path).find("/netplay_secret"), std::string::npos);
    // Four bytes cannot hold the path, and the resolver answers 0 instead of 1.
    EXPECT_EQ(d->path_resolve(nullptr, "netplay_secret", path, 4), 0);
    // No match was played: no fork to report.
    uint32_t tick = 0;
    EXPECT_EQ(d->last_fork(nullptr, &tick, nullptr, nullptr, nullptr), 0);

    // The mod operations: the ten offered words and the six null ones.
    ASSERT_NE(d->mod_ops, nullptr);
    // Reads the operations table as an array of pointers, so each index below stands for a
    // member's position. Adding, removing or moving a member shifts the words after it and the
    // list of offered ones has to follow.
    void* const* words = reinterpret_cast<void* const*>(d->mod_ops);
    for (int w = 0; w < 16; ++w) {
        const bool offered = w == 0 || w == 1 || w == 2 || w == 4 || w == 5 || w == 6 || w == 9 || w == 10 ||
                             w == 11 || w == 13;
        EXPECT_EQ(words[w] != nullptr, offered) << "word " << w;
    }
    qnet_lobby_mod_pkg rows[2];
    // No destination and no room in the destination both give zero rows.
    EXPECT_EQ(d->mod_ops->plan_rows(nullptr, nullptr, 4), 0);
    EXPECT_EQ(d->mod_ops->plan_rows(nullptr, rows, 0), 0);

    // fill_caps: relay host, and a reference of the offer (or the poison).
    qnet_lobby_match_caps caps;
    std::memset(&caps, 0, sizeof caps);
    CaptureStdout();
    d->fill_caps(nullptr, nullptr, &caps);
    const std::string offer = GetCapturedStdout();
    EXPECT_EQ(caps.relay_host, 1);
    // The printed offer line decides which outcome to expect. Without it the field holds 64 'x'
    // bytes and no terminator, hence the string built with an explicit length; with it the field
    // is a terminated reference that the line repeats.
    if (offer.empty()) {
        EXPECT_EQ(std::string(caps.session, 64), std::string(64, 'x'));
    } else {
        EXPECT_EQ(std::strncmp(caps.session, "sha256:", 7), 0);
        EXPECT_NE(offer.find(std::string("reference=") + caps.session + "\n"), std::string::npos) << offer;
    }

    // A second init only returns the table: the URL set through it stays.
    t->set_url(nullptr, "ws://127.0.0.1:1/");
    CaptureStdout();
    EXPECT_EQ(nes_host_lobby_init("Other", nullptr), t);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_STREQ(t->default_url(nullptr), "ws://127.0.0.1:1/");
    EXPECT_STREQ(nes_host_lobby_description()->game_name, "Vorlen 2");

    // Return after a match: with a description the room reopens; the error
    // becomes the glue's error.
    QarnLauncherCGameConfig game;
    // Zeroed first, so the auto-connect flag checked below can only come from the return call.
    std::memset(&game, 0, sizeof game);
    nes_host_lobby_returned(&game, "peer_disconnected");
    EXPECT_EQ(game.netplay_auto_connect, 1);
    EXPECT_STREQ(t->last_error(nullptr), "peer_disconnected");
    t->clear_last_error(nullptr);
    // A null game is accepted too, and an empty error leaves the glue without one.
    nes_host_lobby_returned(nullptr, "");
    EXPECT_STREQ(t->last_error(nullptr), "");

    // Shut-down runs once; a later init describes the game again.
    nes_host_lobby_shutdown();
    EXPECT_EQ(qarn_netplay_host_callbacks(), nullptr);
    EXPECT_EQ(nes_host_lobby_description(), nullptr);
    nes_host_lobby_shutdown();
    nes_host_lobby_returned(&game, "late");  // not initialised: ignored
    // Set before init, because the description made there is what shows the setting.
    nes_netplay_enable_local_seats(true);
    CaptureStdout();
    ASSERT_NE(nes_host_lobby_init(nullptr, nullptr), nullptr);
    GetCapturedStdout();
    // A null name falls back to this default.
    EXPECT_STREQ(nes_host_lobby_description()->game_name, "NES Game");
    EXPECT_EQ(nes_host_lobby_description()->maps_slots_to_seats, 0);
    // The error passed while nothing was initialised must not surface in the new glue.
    EXPECT_STRNE(qarn_netplay_host_callbacks()->last_error(nullptr), "late");
    nes_host_lobby_shutdown();
    nes_netplay_enable_local_seats(false);
}

// A game option the game refuses: init answers null (in a child, since the
// refused option stays taken for the process).
[[noreturn]] void init_with_refused_option() {
    // Writable arrays, since argv takes char* and string literals are const.
    char prog[] = "vorlen2", opt[] = "--lobby-test-option", val[] = "bad";
    char* argv[] = {prog, opt, val, nullptr};
    int index = 1;
    bool needs = false;
    cyc_session_reset_for_test();
    // Exit code 3 means the option was not even taken, 1 that init went through in spite of the
    // refusal. Only 0, a null answer from init, passes the test.
    if (!cyc_session_take_option(3, argv, &index, &needs)) std::exit(3);
    std::exit(nes_host_lobby_init("Vorlen 2", nullptr) == nullptr ? 0 : 1);
}

TEST(LobbyDescriptor, NullWhenTheSessionOptionsCannotBePrepared) {
    EXPECT_EXIT(init_with_refused_option(), testing::ExitedWithCode(0), "");
}

// The role must match exactly, so "Host" and an empty value count as none. The settle time is held
// between 0 and 10000: "20000" gives 10000 and "-5" gives 0.
TEST(LobbySelftest, RoleAndSettleTime) {
    struct Case {
        const char* value;
        int role;
    } roles[] = {{nullptr, 0}, {"host", 1}, {"guest", 2}, {"Host", 0}, {"", 0}};
    for (const Case& c : roles) {
        c.value ? setenv("NES_LOBBY_SELFTEST", c.value, 1) : unsetenv("NES_LOBBY_SELFTEST");
        EXPECT_EQ(nes_host_lobby_selftest_role(), c.role) << (c.value ? c.value : "(unset)");
    }
    unsetenv("NES_LOBBY_SELFTEST");
    struct Settle {
        const char* value;
        int ms;
    } settles[] = {{nullptr, 0}, {"250", 250}, {"20000", 10000}, {"-5", 0}};
    for (const Settle& s : settles) {
        s.value ? setenv("NES_LOBBY_SELFTEST_SETTLE_MS", s.value, 1) : unsetenv("NES_LOBBY_SELFTEST_SETTLE_MS");
        EXPECT_EQ(nes_host_lobby_selftest_settle_ms(), s.ms) << (s.value ? s.value : "(unset)");
    }
    unsetenv("NES_LOBBY_SELFTEST_SETTLE_MS");
    // Without a role, or without the table, a round answers -1 at once.
    nes_netplay_config cfg;
    EXPECT_EQ(nes_host_lobby_selftest_room(1, &cfg), -1);
    setenv("NES_LOBBY_SELFTEST", "host", 1);
    // Now the role is set but there is no callback table. This relies on the descriptor tests
    // shutting the glue down when they end.
    EXPECT_EQ(nes_host_lobby_selftest_room(1, &cfg), -1);
    unsetenv("NES_LOBBY_SELFTEST");
}

// A session offer of 512 characters or more cannot be described: fill_caps poisons
// the reference field, the codec refuses it, and the room is created
// without a "nes_session" member. (Registers a key for the rest of the
// process: keep this test last.)
TEST(LobbyDescriptor, OverlongOfferPublishesNoSessionReference) {
    QNET_TEST_NETNS_OR_SKIP();
    // The player and secret known to the server are the same pair that goes into the credential
    // store below.
    WsServer server(R"({"known":{"p-1":"s3cret"}})");
    ASSERT_NE(server.port, 0);
    nes_host_lobby_shutdown();
    // Six keys of 95-character values (a value holds at most 95).
    for (const char* key : {"zz_wide0", "zz_wide1", "zz_wide2", "zz_wide3", "zz_wide4", "zz_wide5"})
        ASSERT_EQ(nes_netplay_session_register(
                      key, [](char* out, size_t size) { std::snprintf(out, size, "%s", std::string(95, 'w').c_str()); },
                      [](const char*) { return 1; }, [] {}),
                  1)
            << key;
    qnet_cred_store* store = qnet_cred_store_memory_create(0);
    CaptureStdout();
    const QarnLauncherCNetplayCallbacks* t = nes_host_lobby_init("Vorlen 2", nullptr);
    GetCapturedStdout();
    ASSERT_NE(t, nullptr);
    char secret_path[1100];
    // The credential is stored under the path the description resolves, and there is no
    // description before init, so this has to follow it.
    ASSERT_EQ(nes_host_lobby_description()->path_resolve(nullptr, "netplay_secret", secret_path, sizeof secret_path), 1);
    ASSERT_EQ(store->store(store->self, secret_path, "p-1", "s3cret"), 0);
    // The memory store is put in place before the first pump, so the account work done there finds
    // the credential in it.
    qnet_account_test_use_store(store);

    qnet_lobby_match_caps caps;
    std::memset(&caps, 0, sizeof caps);
    CaptureStdout();
    nes_host_lobby_description()->fill_caps(nullptr, nullptr, &caps);
    EXPECT_EQ(GetCapturedStdout(), "") << "no offer line";
    EXPECT_EQ(std::string(caps.session, 64), std::string(64, 'x'));
    char out[256];
    EXPECT_EQ(nes_host_lobby_caps_write(&caps, out, sizeof out, nullptr), -1);

    t->set_url(nullptr, server.url().c_str());
    // The glue advances only when pumped, so each wait pumps inside its own condition. The order
    // is fixed: account state 2 first, then connect, then a player id, and only then create.
    ASSERT_TRUE(pump_until([&] { t->pump(nullptr); return qnet_account_state() == 2; }, 8000));
    ASSERT_EQ(t->connect(nullptr), 0);
    ASSERT_TRUE(pump_until([&] { t->pump(nullptr); return qnet_lobby_player_id()[0] != 0; }));
    char endpoint[64] = "";
    ASSERT_EQ(t->create(nullptr, "Room", endpoint, "", nullptr, 0, 2), 0);
    // A 0 from create does not mean the server has the frame yet. Waiting for it also makes back()
    // below valid, as the list is then not empty.
    ASSERT_TRUE(pump_until([&] { t->pump(nullptr); return !server.ops("create", 0).empty(); }));
    const std::string frame = server.ops("create", 0).back();
    EXPECT_EQ(frame.find("nes_session"), std::string::npos) << frame;
    // Shows that the frame is the real room request, so the missing member above is not just the
    // result of an empty or unrelated frame.
    EXPECT_NE(frame.find("\"name\":\"Room\""), std::string::npos) << frame;
    nes_host_lobby_shutdown();
}

}  // namespace
