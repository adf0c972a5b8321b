// The netplay host glue against the test lobby server, each test in its own
// process (one glue per process) and network namespace: sign-in gate and
// names, create and join frames, rooms from server-injected states, the
// launch record and its refusals, mod rows, downloads and the desync report,
// and the room screens' mod checks over the glue's rows.
// The player resumes from the credential the server issued, held in the
// in-memory store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "imgui_internal.h"
#include "launcher/core/launcher_model.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_lobby.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"
#include "net/core/qnet_platform.h"
#include "net/services/qnet_auth.h"
#include "net/services/qnet_chat_filter.h"
#include "net/services/qnet_cred_store.h"
#include "net/services/qnet_stun.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/mods/runtime/runtime_test_util.h"
#include "tests/net/game/netplay_host_fixture.h"
#include "tests/net/game/netplay_host_mod_adapters.h"
#include "tests/net/services/lobby_script_link.h"
#include "tests/net/services/lobby_test_util.h"
#include "tests/net/services/udp_responder.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Puts a backslash before each quote and each backslash, so that a message can stand inside a
// quoted JSON string: {"op":"chat"} comes out as {\"op\":\"chat\"}. Control characters pass
// through unchanged, so the messages given to inject() are built on one line.
std::string esc(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o;
}

// Takes the configuration by value and returns the changed copy, so the caller's object stays as
// it was. The hash has 64 hex digits, the length of a SHA-256 written out.
qarn_netplay_host_config fingerprinted(qarn_netplay_host_config c) {
    c.rom_sha256 = "5a1c0de55a1c0de55a1c0de55a1c0de55a1c0de55a1c0de55a1c0de55a1c0de5";
    return c;
}

// Brings up a lobby server and a credential store for each test but leaves the glue uninitialised,
// so that a test can still edit desc, ops, the scripts and the environment. The usual order is
// init(), connect(), a room, then inject() for what the server says and pump() until the glue has
// taken it in. The glue does its work inside the table's pump, so a message that was sent has no
// effect until one runs.
class NetplayOnline : public testing::Test {
protected:
    WsServer* server = nullptr;
    qnet_cred_store* store = nullptr;
    // Given to the glue by address in init(), so tests make their changes before calling it or a
    // helper that calls it.
    qarn_netplay_host_config desc = fingerprinted(test_description());
    // Scripted mod operations. They take part only when a test points desc.mod_ops at them;
    // without that the glue acts as a build with no mod support.
    qarn_netplay_host_mod_ops ops = scripted_mod_ops(true);
    // The glue's callback table, null until init() has fetched it. Helpers and tables of setters
    // that go through it must come after init().
    const QarnLauncherCNetplayCallbacks* t = nullptr;

    // The scripts are reset before the namespace check, so no test starts with answers left over
    // from elsewhere. The store holds the same account id and secret that the server is told it
    // knows; with that pair sign-in can resume without a login. The store has to be in place
    // before init(), after which the account service starts to use it.
    void SetUp() override {
        host_script() = HostScript();
        mod_script() = ModScript();
        QNET_TEST_NETNS_OR_SKIP();
        server = new WsServer(R"({"known":{"p-1":"s3cret"}})");
        ASSERT_NE(server->port, 0) << "the test lobby server did not start";
        store = qnet_cred_store_memory_create(0);
        ASSERT_EQ(store->store(store->self, "/game/netplay_secret", "p-1", "s3cret"), 0);
        qnet_account_test_use_store(store);
    }
    // GoogleTest also calls this after a skipped or failed SetUp, when server may still be null,
    // and deleting null does nothing. The glue is shut down first, while the server it may be
    // connected to still exists.
    void TearDown() override {
        qarn_netplay_host_shutdown();
        delete server;
    }
    // Returns nothing because the ASSERT macros only compile in a void function. Setting the URL
    // is what directs the sign-in to this server, and it goes through the table, so it comes after
    // the table has been fetched.
    void init() {
        ASSERT_EQ(qarn_netplay_host_init(&desc), 0);
        t = qarn_netplay_host_callbacks();
        t->set_url(nullptr, server->url().c_str());
    }
    // Pumps the table (slot 5) every 2 ms until cond holds (15 s at most: a
    // loaded machine answers late); whether it did.
    bool pump(const std::function<bool()>& cond, int ms = 15000) {
        // Uses the steady clock, so a change of the system time can neither shorten nor lengthen
        // the wait.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // The pump comes before the condition, so the condition sees what this round has
            // brought in.
            t->pump(nullptr);
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One more look after the deadline, for a condition that came true during the last sleep.
        // With ms 0 the loop body does not run and this is the only evaluation.
        return cond();
    }
    // The condition never holds, so the glue is pumped for the whole time. This serves checks that
    // something does not happen, where there is no event to wait for. Each round sleeps at least 2
    // ms, so 100 ms gives about 50 pumps at most.
    void pump_ms(int ms) { pump([] { return false; }, ms); }
    // Waits for account state 2, signed in, because the glue refuses to connect earlier with
    // login_required. A result of 0 only means that the attempt has begun, so the second wait runs
    // until the link is up and no longer connecting.
    void connect() {
        ASSERT_TRUE(pump([&] { return qnet_account_state() == 2; }, 8000));
        ASSERT_EQ(t->connect(nullptr), 0);
        ASSERT_TRUE(pump([&] { return t->connected(nullptr) && !t->connecting(nullptr); }));
    }
    // Connects, asks for a room and waits until the glue reports being in it. seats is the size
    // asked for; the glue may send less, as CreateFrameAndRoomSlots shows with 6 asked and 4 sent.
    void create_room(int seats = 2) {
        connect();
        char ep[64] = "";
        ASSERT_EQ(t->create(nullptr, "", ep, nullptr, nullptr, 0, seats), 0);
        ASSERT_TRUE(pump([&] { return t->in_lobby(nullptr) == 1; }));
    }
    // One server message to this (the only) client.
    void inject(const std::string& json) {
        server->send_text(0, esc(json));
    }
    // The newest frame of this kind from the client, or an empty string when none has arrived. A
    // search in the empty string finds nothing, so a check for a member fails cleanly on a missing
    // frame, while a check that a member is absent needs the frame's arrival proved separately.
    std::string last(const std::string& op) {
        auto v = server->ops(op, 0);
        return v.empty() ? "" : v.back();
    }
};

// One seat or spectator row as JSON. The player id doubles as the display name, which is why tests
// compare names with ids such as p9. offer is raw JSON; when none is given the member is left out
// altogether, and the glue then reports the member's mods as not known.
std::string seat(int slot, const std::string& pid, bool ready = true, const std::string& offer = "") {
    return "{\"slot\":" + std::to_string(slot) + ",\"player_id\":\"" + pid + "\",\"display_name\":\"" + pid +
           "\",\"ready\":" + (ready ? "true" : "false") + ",\"country\":\"ZZ\"" +
           (offer.empty() ? "" : ",\"mod_offer\":" + offer) + "}";
}

// A room state message: op, the seats, the spectators and extra members.
std::string room(const std::string& op, const std::string& host, const std::vector<std::string>& seats,
                 const std::vector<std::string>& spectators, const std::string& extra, int session = 41) {
    std::string s = "{\"op\":\"" + op + "\",\"lobby_id\":\"L1\",\"session_id\":" + std::to_string(session) +
                    ",\"host_player_id\":\"" + host +
                    "\",\"host_endpoint\":\"127.0.0.1:7000\",\"guest_endpoint\":\"127.0.0.1:7001\",\"slots\":[";
    for (size_t i = 0; i < seats.size(); ++i) s += (i ? "," : "") + seats[i];
    s += "],\"spectators\":[";
    for (size_t i = 0; i < spectators.size(); ++i) s += (i ? "," : "") + spectators[i];
    return s + "]" + extra + "}";
}

// The player names a lobby server that does not know the account and then
// the usual one again: the saved sign-in survives the refusal (signed out
// there, with the reason) and resumes at its own server.
TEST_F(NetplayOnline, ServerNotKnowingTheAccountKeepsTheSavedSignIn) {
    init();
    ASSERT_TRUE(pump([] { return qnet_account_state() == 2; }, 8000));
    // This server is started with no known account, so the stored credential is refused here
    // although it is a valid one for the first server.
    WsServer other("{}");
    ASSERT_NE(other.port, 0);
    t->set_url(nullptr, other.url().c_str());
    // The count shows that the question has reached the server, and the idle account service shows
    // that the answer has been dealt with. With the count alone the state below could be read too
    // early.
    ASSERT_TRUE(pump([&] { return other.count("/auth/challenge") == 1 && !qnet_account_test_busy(); }, 8000));
    EXPECT_EQ(t->account_state(nullptr), 0);
    EXPECT_STREQ(t->account_handle(nullptr), "");
    EXPECT_NE(std::string(t->account_error(nullptr)).find("does not know your account"), std::string::npos);
    char id[64], secret[96];
    EXPECT_EQ(store->load(store->self, "/game/netplay_secret", id, sizeof id, secret, sizeof secret), 1)
        << "the credential is still stored";
    EXPECT_EQ(t->connect(nullptr), -1) << "signed out for this server";
    t->set_url(nullptr, server->url().c_str());
    ASSERT_TRUE(pump([] { return qnet_account_state() == 2; }, 8000));
    EXPECT_STREQ(t->account_handle(nullptr), "Hero");
    // One session from the first sign-in and one from the resume after switching back; the refusal
    // by the other server adds none here.
    EXPECT_EQ(server->count("/auth/session"), 2);
}

// Follows one player from before the sign-in to a second lobby server, checking at each stage
// which name and which error the table reports. The first connect is tried straight after init(),
// before any pump, so the sign-in cannot have finished and the refusal is certain.
TEST_F(NetplayOnline, SignInGateNamesAndErrors) {
    host_script().load_name = "Remembered";
    init();
    EXPECT_STREQ(t->player_name(nullptr), "Remembered") << "name_load while the lobby has none";
    EXPECT_EQ(t->connect(nullptr), -1) << "not signed in";
    EXPECT_STREQ(t->last_error(nullptr), "login_required");
    ASSERT_TRUE(pump([] { return qnet_account_state() == 2; }, 8000));
    EXPECT_STREQ(t->player_name(nullptr), "Hero") << "the display name follows the handle";
    ASSERT_EQ(t->connect(nullptr), 0);
    EXPECT_STREQ(t->last_error(nullptr), "") << "login_required cleared by the signed-in connect";
    ASSERT_TRUE(pump([&] { return t->connected(nullptr) && !t->connecting(nullptr); }));
    // Time for an unwanted second challenge to show up, so that the count of one means something.
    pump_ms(100);
    EXPECT_EQ(server->count("/auth/challenge"), 1) << "one challenge for the lobby URL";

    // Slot 30: the glue's code before the lobby client's; 31 clears both.
    inject("{\"op\":\"error\",\"code\":\"lobby_full\"}");
    ASSERT_TRUE(pump([&] { return std::string(t->last_error(nullptr)) == "lobby_full"; }));
    qarn_netplay_host_set_runtime_error("mods_unsupported");
    EXPECT_STREQ(t->last_error(nullptr), "mods_unsupported");
    qarn_netplay_host_set_runtime_error(nullptr);
    EXPECT_STREQ(t->last_error(nullptr), "lobby_full");
    t->clear_last_error(nullptr);
    EXPECT_STREQ(t->last_error(nullptr), "");

    // Another lobby URL: the credential is proved to that server once.
    WsServer other(R"({"known":{"p-1":"s3cret"}})");
    ASSERT_NE(other.port, 0);
    t->set_url(nullptr, other.url().c_str());
    ASSERT_TRUE(pump([&] { return other.count("/auth/session") == 1; }, 8000));
    // The same check for the second server: a repeated challenge to either of them would arrive
    // within this time and raise a count.
    pump_ms(100);
    EXPECT_EQ(other.count("/auth/challenge"), 1);
    EXPECT_EQ(server->count("/auth/challenge"), 1);
    EXPECT_EQ(qnet_account_state(), 2);

    // Slot 6 sets the name the create frame carries.
    t->set_player_name(nullptr, "Zed");
    // Setting the name also hands it to the game's own storage, exactly once.
    EXPECT_EQ(host_script().stored_names, std::vector<std::string>{"Zed"});
    EXPECT_STREQ(t->player_name(nullptr), "Zed");
}

TEST_F(NetplayOnline, CreateFrameAndRoomSlots) {
    // The two limits differ so that the frame shows which one counts for an online room: 6 seats
    // are asked for, online_max_players allows 4, and the frame carries 4 rather than the 2 of
    // max_players.
    desc.online_max_players = 4;
    desc.max_players = 2;
    init();
    create_room(6);
    std::string f = last("create");
    EXPECT_NE(f.find("\"max_slots\":4"), std::string::npos) << f;
    EXPECT_NE(f.find("\"name\":\"Netplay Lobby\""), std::string::npos) << f;
    EXPECT_NE(f.find("\"host_bind\":\"0.0.0.0:7777\""), std::string::npos) << f;
    EXPECT_NE(f.find("\"game_name\":\"Vorlen\",\"game_version\":\"1.0\""), std::string::npos) << f;
    EXPECT_NE(f.find("\"test_codec\":1"), std::string::npos) << "the game's codec writes its member: " << f;
    EXPECT_NE(f.find("\"relay\":\"host\""), std::string::npos) << f;
    EXPECT_EQ(f.find("relay_via"), std::string::npos) << "no ICE in this build: " << f;
    EXPECT_NE(f.find("\"input_delay\":6"), std::string::npos) << f;

    EXPECT_EQ(t->in_lobby(nullptr), 1);
    EXPECT_EQ(t->is_host(nullptr), 1);
    ASSERT_EQ(t->member_count(nullptr), 1);
    QarnLauncherCNetplayMember m;
    ASSERT_EQ(t->member_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.local, 1);
    EXPECT_EQ(m.host, 1);
    EXPECT_EQ(m.latency_ms, -1) << "own latency unknown";

    // A server-injected room: two seated, one spectator, this player hosting.
    const char* me = qnet_lobby_player_id();
    // Member rows come out seated players first, then spectators, so an index is not a slot: index
    // 0 is this player, index 1 is p9 in slot 2, index 2 is the spectator p7 in slot 64, and index
    // 3 is past the end.
    inject(room("lobby_update", me, {seat(0, me), seat(2, "p9", false)}, {seat(64, "p7", false)},
                ",\"player_count\":2,\"max_slots\":4,\"allow_spectators\":true,\"max_spectators\":3,"
                "\"spectator_count\":1,\"all_ready\":false"));
    ASSERT_TRUE(pump([&] { return t->member_count(nullptr) == 3; }));
    ASSERT_EQ(t->member_get(nullptr, 1, &m), 1);
    EXPECT_EQ(m.slot, 2);
    EXPECT_STREQ(m.name, "p9");
    EXPECT_EQ(m.local, 0);
    EXPECT_EQ(m.host, 0);
    EXPECT_EQ(m.ready, 0);
    EXPECT_STREQ(m.country, "ZZ");
    ASSERT_EQ(t->member_get(nullptr, 2, &m), 1);
    EXPECT_EQ(m.spectator, 1);
    EXPECT_EQ(t->member_get(nullptr, 3, &m), 0);
    EXPECT_EQ(t->lobby_allow_spectators(nullptr), 1);
    EXPECT_EQ(t->lobby_max_spectators(nullptr), 3);
    EXPECT_EQ(t->lobby_spectator_count(nullptr), 1);
    EXPECT_EQ(t->local_is_spectator(nullptr), 0);
    // Spectator seats are numbered from 64 up, apart from the playing slots. An index with no
    // spectator behind it gives -1.
    EXPECT_EQ(t->spectator_slot(nullptr, 0), 64);
    EXPECT_EQ(t->spectator_slot(nullptr, 4), -1);
    EXPECT_EQ(t->all_ready(nullptr), 0);

    // Mod readiness of a member that announced its offer.
    inject(room("lobby_update", me,
                {seat(0, me), seat(2, "p9", false, "{\"pkgs\":[{\"id\":\"b\",\"ver\":\"1\",\"nf\":\"y\"}]}")}, {},
                ",\"player_count\":2,\"max_slots\":4,\"match_caps\":{\"mod_plan\":[{\"id\":\"a\",\"ver\":\"1\"},"
                "{\"id\":\"b\",\"ver\":\"1\",\"f\":\"x,y\"}]}"));
    // The member count falls from 3 to 2 with this update, which makes it a usable sign that the
    // new rows have arrived.
    ASSERT_TRUE(pump([&] { return t->member_count(nullptr) == 2; }));
    ASSERT_EQ(t->member_get(nullptr, 1, &m), 1);
    EXPECT_EQ(m.mods_known, 1);
    // The plan asks for packages a and b, and p9 offers only b, so one package is missing. For b
    // the plan names x and y and the offer's nf lists y, so one file is missing as well and y
    // appears in the text.
    EXPECT_EQ(m.packages_missing, 1) << "a is not offered";
    EXPECT_EQ(m.files_missing, 1);
    EXPECT_NE(std::string(m.missing_text).find("y"), std::string::npos) << m.missing_text;
    ASSERT_EQ(t->member_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.mods_known, 0) << "no offer in the row";

    // Host actions reach the server as their frames.
    EXPECT_EQ(t->move_member(nullptr, 2, 1), 0);
    EXPECT_EQ(t->kick_member(nullptr, 2), 0);
    EXPECT_EQ(t->seat_move_self(nullptr, 3), 0);
    EXPECT_EQ(t->seat_swap_request(nullptr, 2), 0);
    // The four frames reach the server (late on a loaded machine).
    pump([&] { return !last("move").empty() && !last("kick").empty() && !last("seat_move").empty() &&
                      !last("seat_swap_request").empty(); });
    EXPECT_NE(last("move").find("\"to_slot\":1"), std::string::npos);
    EXPECT_NE(last("kick").find("\"slot\":2"), std::string::npos);
    EXPECT_NE(last("seat_move").find("\"to_slot\":3"), std::string::npos);
    EXPECT_NE(last("seat_swap_request").find("\"target_slot\":2"), std::string::npos);
    EXPECT_EQ(t->allow_spectators_set(nullptr, 0), 0);
    EXPECT_EQ(t->allow_spectators_get(nullptr), 0);
}

// Plays the guest's side of a room. The test writes the server's answer itself, so joined, the
// ready state and the swap request all come from inject(), and what the guest does about them is
// read from the frames the server recorded.
TEST_F(NetplayOnline, JoinSwapsAndAutoReady) {
    desc.auto_ready = 1;
    init();
    connect();
    EXPECT_EQ(t->join(nullptr, "L9", "pw", "0.0.0.0:7100"), 0);
    // Lets the join frame travel before it is read; no reply from the room is needed for that.
    pump_ms(60);
    std::string j = last("join");
    EXPECT_NE(j.find("\"lobby_id\":\"L9\",\"password\":\"pw\",\"guest_bind\":\"0.0.0.0:7100\""), std::string::npos)
        << j;
    const char* me = qnet_lobby_player_id();
    // local_slot tells the client which seat is its own, and p9 is the host, so this player is a
    // guest from here on.
    inject(room("joined", "p9", {seat(0, "p9"), seat(1, me, false)}, {}, ",\"local_slot\":1,\"max_slots\":2"));
    ASSERT_TRUE(pump([&] { return t->in_lobby(nullptr) == 1; }));
    EXPECT_EQ(t->is_host(nullptr), 0);
    // Auto-ready: a guest that is not ready announces ready from the pump.
    size_t before = server->ops("set_ready", 0).size();
    inject(room("lobby_update", "p9", {seat(0, "p9"), seat(1, me, false)}, {}, ""));
    // Compares with the count taken before the update, because the joined message also showed this
    // guest as not ready and may already have caused a ready frame of its own.
    ASSERT_TRUE(pump([&] { return server->ops("set_ready", 0).size() > before; }));
    EXPECT_NE(last("set_ready").find("\"ready\":true"), std::string::npos);

    // An incoming swap request and its answer.
    inject("{\"op\":\"seat_swap_ask\",\"asker_player_id\":\"p9\",\"asker_name\":\"Nine\",\"from_slot\":0}");
    char name[64] = "";
    int32_t from = -1;
    ASSERT_TRUE(pump([&] { return t->seat_swap_incoming(nullptr, name, sizeof name, &from) == 1; }));
    EXPECT_STREQ(name, "Nine");
    EXPECT_EQ(from, 0);
    EXPECT_EQ(t->seat_swap_respond(nullptr, 1), 0);
    pump_ms(60);
    EXPECT_NE(last("seat_swap_answer").find("\"accept\":true"), std::string::npos);
    EXPECT_EQ(t->seat_swap_clear(nullptr), 0);
}

// Injects a fixed list of two rooms and reads it under each scope, checking the rows and the debug
// line together. The variables are set before init(), and they affect no other test because each
// one has its own process.
TEST_F(NetplayOnline, ListRowsByScopeAndTheDebugLine) {
    setenv("QARN_NETPLAY_LIST_DEBUG", "", 1);
    setenv("DAREDUDO_ZIRAZ_UZER_AZUZE", "1", 1);
    init();
    connect();
    // The client asks for the list on its own after the greeting; its
    // answer must land before the injected one.
    ASSERT_TRUE(pump([&] { return !server->ops("list", 0).empty(); }));
    pump_ms(200);
    inject("{\"op\":\"lobby_list\",\"lobbies\":[{\"lobby_id\":\"L1\",\"name\":\"One\",\"game_name\":\"Vorlen\","
           "\"game_version\":\"1.0\",\"player_count\":1,\"max_slots\":4,\"has_password\":true,\"host_country\":\"FR\","
           "\"allow_spectators\":true,\"max_spectators\":2,\"spectator_count\":1},{\"lobby_id\":\"L2\",\"name\":\"Two\","
           "\"game_name\":\"Vorlen\",\"game_version\":\"1.0\",\"player_count\":2,\"max_slots\":2}],\"players\":[]}");
    ASSERT_TRUE(pump([] { return qnet_lobby_list_count() == 2; }));
    // GoogleTest allows only one stderr capture at a time, so each one has to be ended with
    // GetCapturedStderr() before another begins.
    CaptureStderr();
    int any = t->list_count(nullptr);
    int again = t->list_count(nullptr);
    // The scope starts as any. Scope 1 is LAN, 2 is online, and 9 stands for a number the glue
    // does not know.
    t->list_scope_set(nullptr, 1);
    int lan = t->list_count(nullptr);
    t->list_scope_set(nullptr, 2);
    int online = t->list_count(nullptr);
    t->list_scope_set(nullptr, 9);
    int unknown = t->list_count(nullptr);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(any, 2);
    EXPECT_EQ(again, 2);
    EXPECT_EQ(lan, 0) << "scope 1 lists no server room";
    EXPECT_EQ(online, 2);
    EXPECT_EQ(unknown, 2) << "an unknown scope lists as any";
    const std::string head = "[lobby-list] scope=";
    const std::string tail = " server_rows=2 local_registry=0 lan_beacons=0 version=\"1.0\" strict=";
    EXPECT_NE(err.find(head + "ANY" + tail), std::string::npos) << err;
    EXPECT_NE(err.find(head + "LAN" + tail), std::string::npos) << err;
    EXPECT_NE(err.find(head + "ONLINE" + tail), std::string::npos) << err;
    EXPECT_NE(err.find(head + "9" + tail), std::string::npos) << "an unknown scope prints as its number: " << err;
    size_t lines = 0;
    // Stepping one character past each hit makes find go on to the next tag. Five list_count calls
    // were captured, but the second one repeated the first with nothing changed, which leaves four
    // lines.
    for (size_t at = 0; (at = err.find("[lobby-list]", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 4u) << "one line per change: " << err;

    t->list_scope_set(nullptr, 2);
    QarnLauncherCNetplayLobby row;
    ASSERT_EQ(t->list_get(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.id, "L1");
    EXPECT_STREQ(row.display_name, "One");
    EXPECT_EQ(row.players, 1);
    EXPECT_EQ(row.max_players, 4);
    EXPECT_EQ(row.password, 1);
    EXPECT_STREQ(row.country, "FR");
    EXPECT_EQ(row.allow_spectators, 1);
    EXPECT_EQ(row.max_spectators, 2);
    EXPECT_EQ(row.spectator_count, 1);
    EXPECT_EQ(row.reserved, 0);
    // Only the case of an unknown latency is pinned down: while latency_ms is negative the final
    // flag must be 0. Once a latency has been measured either value passes, since the timing of
    // the measurement is not under the test's control.
    EXPECT_EQ(row.latency_final, row.latency_ms >= 0 ? row.latency_final : 0);
    ASSERT_EQ(t->list_get(nullptr, 1, &row), 1);
    EXPECT_STREQ(row.id, "L2");
    EXPECT_EQ(t->list_get(nullptr, 2, &row), 0);
    t->list_scope_set(nullptr, 1);
    // Reading a row obeys the scope just as counting does, so under LAN even index 0 has nothing
    // to give.
    EXPECT_EQ(t->list_get(nullptr, 0, &row), 0);
    EXPECT_EQ(t->request_list(nullptr), 0);
}

// The first variable wins over the second; a value opening with '0' is off.
TEST_F(NetplayOnline, ListDebugFirstVariable) {
    // The two variables disagree on purpose: the first says on and the second off, so a printed
    // line proves that the first one decides.
    setenv("QARN_NETPLAY_LIST_DEBUG", "yes", 1);
    setenv("DAREDUDO_ZIRAZ_UZER_AZUZE", "0", 1);
    init();
    CaptureStderr();
    t->list_count(nullptr);
    t->list_count(nullptr);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("[lobby-list] scope=ANY server_rows=0 local_registry=0 lan_beacons=0 version=\"1.0\" strict="),
              std::string::npos)
        << err;
    // The first and the last occurrence are at the same place only when there is a single one; the
    // check above has already shown that there is at least one.
    EXPECT_EQ(err.find("[lobby-list]"), err.rfind("[lobby-list]")) << "once until something changes";
}

// The reverse of the case above: the first variable is off and the second on, and nothing may be
// printed.
TEST_F(NetplayOnline, ListDebugOff) {
    setenv("QARN_NETPLAY_LIST_DEBUG", "0", 1);
    setenv("DAREDUDO_ZIRAZ_UZER_AZUZE", "1", 1);
    init();
    CaptureStderr();
    t->list_count(nullptr);
    EXPECT_EQ(GetCapturedStderr().find("[lobby-list]"), std::string::npos);
}

// Needs the private network namespace, since it creates interfaces and expects an exact list of
// addresses with none of the machine's own among them.
TEST_F(NetplayOnline, AddressesFromTheNamespace) {
    init();
    // A veth pair with private addresses gives the namespace two interfaces.
    ASSERT_EQ(std::system("ip link add qa0 type veth peer name qb0 && ip addr add 10.56.0.1/24 dev qa0 && "
                          "ip addr add 192.168.56.2/24 dev qb0 && ip link set qa0 up && ip link set qb0 up"),
              0);
    // Slot 28 enumerates again at index 0; wait for both veth ends to run.
    std::vector<std::string> seen;
    QarnLauncherCNetplayAddress row;
    // Up to 200 tries with 10 ms between them, about 2 seconds, because an interface takes a
    // moment to run after it is brought up. Every try starts again from index 0, which makes the
    // glue enumerate anew, and so the old rows are dropped first.
    for (int tries = 0; tries < 200 && seen.size() < 3; ++tries) {
        seen.clear();
        for (int i = 0; t->local_address_get(nullptr, i, &row); ++i)
            seen.push_back(std::string(row.address) + " " + row.adapter);
        if (seen.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Loopback comes last, after both private addresses. The order matters to local_ip, which
    // hands out the first row.
    EXPECT_EQ(seen, (std::vector<std::string>{"10.56.0.1 qa0", "192.168.56.2 qb0", "127.0.0.1 lo"}));
    EXPECT_EQ(t->local_address_get(nullptr, 3, &row), 0);
    char out[64] = "";
    ASSERT_EQ(t->local_ip(nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "10.56.0.1") << "slot 11 gives the first address";
    EXPECT_EQ(t->local_ip(nullptr, nullptr, 0), 0);
}

// Asks for the external address three times: without an answer, with one, and again after the
// success. The responder stands in for the STUN server, and its count of received packets shows
// whether a call really went out.
TEST_F(NetplayOnline, ExternalAddressOnceAndUnavailable) {
    init();
    // Atomic because external_ip blocks the test's thread while the responder has to read this
    // flag to decide on its reply.
    std::atomic<bool> answer{false};
    UdpResponder stun([&](const std::string& d, const sockaddr_in&) {
        std::vector<UdpResponder::Reply> r;
        if (answer) r.push_back({stun_answer(d, 0xC6336407u, 4000)});  // 198.51.100.7
        return r;
    });
    qnet_stun_set_default_server("127.0.0.1", stun.port);
    char out[32] = "";
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(t->external_ip(nullptr, out, sizeof out), 0);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_STREQ(out, "Unavailable");
    EXPECT_GE(waited, 850) << "a 900 ms time-out";
    EXPECT_LT(waited, 1500);
    // The failed attempt is not remembered: the next call sends a new request and succeeds, while
    // the address it then gets is kept and the third call sends nothing.
    answer = true;
    int asked = stun.received;
    EXPECT_EQ(t->external_ip(nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "198.51.100.7");
    int after_success = stun.received;
    EXPECT_GT(after_success, asked);
    EXPECT_EQ(t->external_ip(nullptr, out, sizeof out), 1);
    EXPECT_EQ(stun.received, after_success) << "cached: asked once after a success";
}

// Tries to queue for automatch while something on this side stands in the way, then once with the
// way clear. Every refusal must return -1 with its own text and send no frame.
TEST_F(NetplayOnline, AutomatchLocalRefusalsAndTheQueue) {
    // The mod operations may lack this entry; queueing has to work without a receiver for the
    // ruleset's allow list.
    ops.set_cosmetic_allow = nullptr;
    desc.mod_ops = &ops;
    init();
    // Set before connecting, so that the rulesets are there when the client joins and automatch
    // becomes available.
    server->config(R"({"am_rulesets":[{"id":"duel","label":"Duel","caps_summary":"1v1","game_version":"1.0",
        "match_caps":{"input_delay":3,"mod_cosmetic_allow":"vorlen.hats"}}]})");
    connect();
    ASSERT_TRUE(pump([&] { return t->automatch_available(nullptr) == 1; }));
    ASSERT_EQ(t->automatch_ruleset_count(nullptr), 1);
    QarnLauncherCNetplayRuleset rs;
    ASSERT_EQ(t->automatch_ruleset_get(nullptr, 0, &rs), 1);
    EXPECT_STREQ(rs.id, "duel");
    EXPECT_EQ(rs.players, 2);

    // The rows build on each other and have to stay in this order: each arrange step changes only
    // part of the scripts and relies on what the row before left. The second removes the
    // unapproved mod and closes the gate, the third only takes the gate's reason away, the fourth
    // opens the gate and adds the exemptions. Of an unapproved list of several lines only the
    // first, Big Heads, is named in the error.
    struct {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    } refusals[] = {
        {"unapproved", [] { mod_script().unapproved = "Big Heads\nmore"; },
         "Big Heads is not on this queue's approved list"},
        {"gate with reason",
         [] {
             mod_script().unapproved = "";
             host_script().gate_refuse = 1;
             host_script().gate_reason = "Co-op is on";
         },
         "Co-op is on"},
        {"gate without reason", [] { host_script().gate_reason = ""; }, "Turn off sim-affecting mods to queue"},
        {"exemptions too long",
         [] {
             host_script().gate_refuse = 0;
             // A list of 800 characters is refused as a whole and not cut short; the two short ids
             // used further down fit.
             mod_script().exempt = std::string(800, 'x');
         },
         "too many mod exemptions to declare to the server"},
    };
    for (auto& r : refusals) {
        r.arrange();
        // Counted anew for each row, then compared after a short spell of pumping, so a frame that
        // was merely late would still be noticed.
        size_t sent = server->ops("automatch_queue", 0).size();
        EXPECT_EQ(t->automatch_queue(nullptr, "duel"), -1) << r.name;
        EXPECT_EQ(t->automatch_error(nullptr), r.error) << r.name;
        pump_ms(30);
        EXPECT_EQ(server->ops("automatch_queue", 0).size(), sent) << r.name << ": nothing sent";
    }
    mod_script().exempt = "vorlen.hats\nvorlen.music\n";
    EXPECT_EQ(t->automatch_queue(nullptr, "duel"), 0);
    ASSERT_TRUE(pump([&] { return !server->ops("automatch_queue", 0).empty(); }));
    std::string q = last("automatch_queue");
    EXPECT_NE(q.find("\"ruleset_id\":\"duel\""), std::string::npos) << q;
    EXPECT_NE(q.find("vorlen.hats"), std::string::npos) << "exemptions carried: " << q;
    EXPECT_NE(q.find("vorlen.music"), std::string::npos) << q;
}

// The counterpart to the missing operation above: here set_cosmetic_allow is present and must
// receive the ruleset's allow list when the player queues.
TEST_F(NetplayOnline, AllowListGoesToTheModRuntimeOnQueue) {
    desc.mod_ops = &ops;
    init();
    server->config(R"({"am_rulesets":[{"id":"duel","label":"Duel","caps_summary":"1v1","game_version":"1.0",
        "match_caps":{"input_delay":3,"mod_cosmetic_allow":"vorlen.hats"}}]})");
    connect();
    ASSERT_TRUE(pump([&] { return t->automatch_available(nullptr) == 1; }));
    // Forgets the calls made while connecting, so that the allow entry found below can only come
    // from queueing.
    mod_script().calls.clear();
    EXPECT_EQ(t->automatch_queue(nullptr, ""), 0);
    EXPECT_NE(std::find(mod_script().calls.begin(), mod_script().calls.end(), "allow vorlen.hats"),
              mod_script().calls.end());
}

// A guest in room L1 of host p9, seated as the test says.
class NetplayLaunch : public NetplayOnline {
protected:
    // This player's id, known only once the connection is up. Seats that name it have to be built
    // after join_as_guest() has returned.
    std::string me;
    // Runs the whole way from init() to being in the room. The caller builds seats before the own
    // id is known, so tests pass a made-up p0 for slot 1, which local_slot marks as this player's,
    // and inject rows with the real id later. The lobby id is L1 because room() writes that one.
    void join_as_guest(const std::vector<std::string>& seats) {
        init();
        connect();
        me = qnet_lobby_player_id();
        ASSERT_EQ(t->join(nullptr, "L1", nullptr, "0.0.0.0:7100"), 0);
        inject(room("joined", "p9", seats, {}, ",\"local_slot\":1,\"max_slots\":4,\"player_count\":2"));
        ASSERT_TRUE(pump([&] { return t->in_lobby(nullptr) == 1; }));
    }
    // Injects a launch and waits for slot 25; whether it became pending.
    bool launch(const std::vector<std::string>& seats, const std::vector<std::string>& specs, const std::string& caps,
                const std::string& extra, int session) {
        // caps holds bare JSON members without braces, and extra opens with a comma, as room()
        // requires. The session number tells one launch from the next.
        inject(room("launch", "p9", seats, specs,
                    ",\"transport\":\"udp\",\"match_caps\":{" + caps + "}" + extra, session));
        // A launch still pending from before would satisfy this at once, so callers that launch
        // repeatedly make sure that the previous one is gone.
        return pump([&] { return t->launch_pending(nullptr) == 1; }, 10000);
    }
};

// One row of the guest table: the room and caps of a launch, then what fill_launch returns, which
// error code it leaves and whether the launch is still pending. check looks at the filled record
// and is null where no record is produced.
struct LaunchCase {
    const char* name;
    std::vector<std::string> seats, specs;
    std::string caps, extra;
    int filled;
    const char* code;  // slot 30 afterwards
    int pending_after;
    std::function<void(const QarnLauncherCNetplayLaunch&)> check;
};

// Sends a series of launches to a guest and compares each record or refusal with its row.
// fill_launch is called twice per launch, which shows that a record can be read again and that a
// refusal is logged once only.
TEST_F(NetplayLaunch, GuestLaunchTable) {
    desc.max_players = 4;
    desc.input_player = 3;
    // Variants 0 and 2 are offered with a gap between them, so a test can tell a listed variant,
    // 2, from one that is not, 5.
    qarn_netplay_host_variant variants[] = {{0, "UDP"}, {2, "Relay"}};
    desc.variants = variants;
    desc.variant_count = 2;
    join_as_guest({seat(0, "p9"), seat(1, "p0")});
    // Built after joining, because the rows put this player's real id into their seats.
    std::vector<LaunchCase> cases = {
        {"clamps and seats", {seat(0, "p9"), seat(1, me)}, {}, "\"input_delay\":30,\"input_prediction\":1,"
         "\"rollback\":false,\"force_turn\":true,\"session_variant\":2", ",\"player_count\":2,\"max_slots\":2",
         1, "", 1, [](const QarnLauncherCNetplayLaunch& r) {
             EXPECT_EQ(r.valid, 1);
             // The loop below replaces the expected session number with 1 before the check runs,
             // so the rows need not know which number they were given.
             EXPECT_EQ(r.session_id, 1u);
             EXPECT_EQ(r.local_slot, 1);
             EXPECT_EQ(r.input_player, 3);
             // The host's caps are brought into range and not refused: a delay of 30 comes down to
             // 20, and a prediction of 1 goes up to 2.
             EXPECT_EQ(r.input_delay, 20);
             EXPECT_EQ(r.input_prediction, 2);
             EXPECT_EQ(r.rollback, 0);
             EXPECT_EQ(r.force_turn, 1);
             EXPECT_EQ(r.session_variant, 2);
             EXPECT_EQ(r.seats, 2);
             EXPECT_EQ(r.slots, 2);
             // One bit per occupied seat: seats 0 and 1 give 1 + 2 = 3.
             EXPECT_EQ(r.occupied_mask, 3u);
             EXPECT_EQ(r.seat_table_valid, 1);
             EXPECT_EQ(r.seat_table[0], 0);
             EXPECT_EQ(r.seat_table[1], 1);
             EXPECT_EQ(r.seat_table[2], -1);
             EXPECT_EQ(r.plan_tail, -1);
             // The bind address is the one this guest joined with, and the peer is the host's
             // endpoint from the room message.
             EXPECT_STREQ(r.bind, "0.0.0.0:7100");
             EXPECT_STREQ(r.peer, "127.0.0.1:7000");
             EXPECT_EQ(r.reserved0, 0);
             EXPECT_EQ(r.reserved1, 0);
             EXPECT_EQ(r.spectator, 0);
             EXPECT_EQ(r.ice, 0);
         }},
        {"three seats, max slots 0, player count 0", {seat(0, "p9"), seat(2, me), seat(3, "p5")}, {},
         "\"input_delay\":4", ",\"player_count\":0,\"max_slots\":0", 1, "", 1,
         [](const QarnLauncherCNetplayLaunch& r) {
             EXPECT_EQ(r.seats, 3) << "packed: the plan's three seats";
             EXPECT_EQ(r.slots, 3);
             EXPECT_EQ(r.local_slot, 1) << "slot 2 packs onto seat 1";
             // The mask counts packed seats and not lobby slots: slots 0, 2 and 3 become seats 0,
             // 1 and 2, so it is 1 + 2 + 4 = 7. The seat table leads back from each seat to its
             // slot.
             EXPECT_EQ(r.occupied_mask, 7u);
             EXPECT_EQ(r.seat_table[0], 0);
             EXPECT_EQ(r.seat_table[1], 2);
             EXPECT_EQ(r.seat_table[2], 3);
         }},
        {"host spectates, packed", {seat(1, me), seat(2, "p5")}, {seat(64, "p9")}, "\"input_delay\":4",
         ",\"player_count\":2,\"max_slots\":2,\"host_spectates\":true", 1, "", 1,
         [](const QarnLauncherCNetplayLaunch& r) {
             EXPECT_EQ(r.host_spectates, 1);
             // Two players are seated, and the spectating host still takes seat 0 for itself,
             // which makes three. This player in slot 1 therefore has seat 1.
             EXPECT_EQ(r.seats, 3) << "one more seat";
             EXPECT_EQ(r.seat_table[0], -1) << "the host's slot is unknown among the seated";
             EXPECT_EQ(r.local_slot, 1);
         }},
        {"unlisted variant", {seat(0, "p9"), seat(1, me)}, {}, "\"session_variant\":5", "", 0,
         "unsupported_session_variant", 0, nullptr},
        {"mods without mod operations", {seat(0, "p9"), seat(1, me)}, {}, "\"mod_set\":\"a@1/x\"", "", 0,
         "mods_unsupported", 0, nullptr},
        {"not seated", {seat(0, "p9"), seat(2, "p5")}, {}, "\"input_delay\":4", "", 0, "not_in_seat_table", 0,
         nullptr},
        {"spectator without a wire slot", {seat(0, "p9"), seat(1, "p5")}, {seat(64, me)}, "\"input_delay\":4", "", 0,
         "", 1, nullptr},
        {"spectator with a wire slot", {seat(0, "p9"), seat(1, "p5")}, {seat(65, me)}, "\"input_delay\":4",
         ",\"spectator_relay_base\":3", 1, "", 1, [](const QarnLauncherCNetplayLaunch& r) {
             EXPECT_EQ(r.spectator, 1);
             // The relay base plus the position among the spectator seats: 3 + (65 - 64) = 4.
             // Without a base in the message there is no such slot, which is the refusal in the
             // row before.
             EXPECT_EQ(r.spectator_wire_slot, 4);
             EXPECT_EQ(r.seats, 2);
         }},
    };
    // Raised before each use, so the first launch is 101 and no two rows share a session.
    int session = 100;
    for (const LaunchCase& c : cases) {
        ++session;
        t->clear_last_error(nullptr);
        host_script().calls.clear();
        ASSERT_TRUE(launch(c.seats, c.specs, c.caps, c.extra + ",\"session_id\":" + std::to_string(session), session))
            << c.name;
        QarnLauncherCNetplayLaunch rec;
        // Filled with a pattern first, so a member that fill_launch does not write shows up; the
        // reserved members could otherwise be zero by chance.
        std::memset(&rec, 0x5a, sizeof rec);
        CaptureStderr();
        int first = t->fill_launch(nullptr, &rec);
        QarnLauncherCNetplayLaunch again;
        // The second call has to give the same result from the same pending launch. For a refusal
        // it must add no second line to the log.
        int second = t->fill_launch(nullptr, &again);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(first, c.filled) << c.name << "\n" << err;
        // The server answers this injected room's frames with its own errors
        // (slot 30 shows them after the glue's code), so only a code of the
        // glue's is compared.
        if (c.code[0]) {
            EXPECT_STREQ(t->last_error(nullptr), c.code) << c.name;
        } else {
            for (const char* code : {"unsupported_session_variant", "mods_unsupported", "mod_set_mismatch",
                                     "host_spectates_unsupported", "not_in_seat_table"})
                EXPECT_STRNE(t->last_error(nullptr), code) << c.name;
        }
        EXPECT_EQ(t->launch_pending(nullptr), c.pending_after) << c.name;
        if (c.filled) {
            // A wrong session number is left as it is, so a row that checks for 1 fails on it.
            rec.session_id = rec.session_id == (uint32_t)session ? 1u : rec.session_id;
            if (c.check) c.check(rec);
            EXPECT_EQ(second, 1);
            // Both game callbacks run again on the second call: filling a record does not use up
            // the launch, which stays pending until it is cleared.
            EXPECT_EQ(host_script().calls, (std::vector<std::string>{"on_launch_caps", "on_launch", "on_launch_caps",
                                                                     "on_launch"}))
                << c.name;
        } else {
            size_t lines = 0;
            for (size_t at = 0; (at = err.find("netplay: refusing to launch", at)) != std::string::npos; ++at) ++lines;
            // Two calls were made and one line is expected. In most refused rows the launch is no
            // longer pending by the second call; the spectator without a relay slot stays pending
            // and still must not be logged again.
            EXPECT_EQ(lines, 1u) << c.name << ": one refusal line\n" << err;
            if (!c.pending_after)
                EXPECT_NE(err.find("netplay: refusing to launch session " + std::to_string(session) + " - "),
                          std::string::npos)
                    << err;
            else
                EXPECT_NE(err.find("netplay: refusing to launch as a spectator - the host published no spectator "
                                   "relay slot (lobby seat 64)"),
                          std::string::npos)
                    << err;
        }
        t->clear_launch_pending(nullptr);
        EXPECT_EQ(t->launch_pending(nullptr), 0) << "slot 26";
    }
}

// The host's side of a launch in three rounds: playing, spectating, and refused by the game. The
// room has three seats, which has to show in the records even where the message gives no size.
TEST_F(NetplayLaunch, HostLaunchesSpectatingAndVetoes) {
    desc.max_players = 4;
    init();
    create_room(3);
    me = qnet_lobby_player_id();
    // As launch(), but with this player as host and a fixed delay in the caps.
    auto host_launch = [&](const std::vector<std::string>& seats, const std::vector<std::string>& specs,
                           const std::string& extra, int session) {
        // The previous launch is still pending: forget it first, so the wait
        // below ends only when this launch has arrived.
        t->clear_launch_pending(nullptr);
        inject(room("launch", me, seats, specs, ",\"transport\":\"udp\",\"match_caps\":{\"input_delay\":5}" + extra,
                    session));
        return pump([&] { return t->launch_pending(nullptr) == 1; }, 10000);
    };
    QarnLauncherCNetplayLaunch rec;
    ASSERT_TRUE(host_launch({seat(0, me), seat(1, "p5"), seat(2, "p6")}, {}, ",\"max_slots\":0,\"player_count\":0", 7));
    ASSERT_EQ(t->fill_launch(nullptr, &rec), 1);
    EXPECT_EQ(rec.local_slot, 0);
    EXPECT_EQ(rec.seats, 3) << "the room created with three seats";
    EXPECT_EQ(rec.slots, 3);
    // A host binds to the address its room was created with, where a guest uses the one given to
    // join.
    EXPECT_STREQ(rec.bind, "0.0.0.0:7777");

    ASSERT_TRUE(host_launch({seat(1, "p5"), seat(2, "p6")}, {seat(64, me)}, ",\"max_slots\":3,\"host_spectates\":true", 8));
    ASSERT_EQ(t->fill_launch(nullptr, &rec), 1);
    EXPECT_EQ(rec.host_spectates, 1);
    EXPECT_EQ(rec.local_slot, 0) << "a spectating host runs seat 0";
    EXPECT_EQ(rec.spectator, 0);
    // The three slots of the room plus the seat that the spectating host runs itself. It counts as
    // a participant with a seat, which is why spectator is 0 above.
    EXPECT_EQ(rec.seats, 4);

    // From here the game's on_launch callback answers no.
    host_script().on_launch_answer = 0;
    ASSERT_TRUE(host_launch({seat(0, me), seat(1, "p5")}, {}, "", 9));
    // A veto returns 0 but leaves the launch pending, unlike the refusals with an error code in
    // the guest table, which drop it.
    EXPECT_EQ(t->fill_launch(nullptr, &rec), 0) << "on_launch vetoes";
    EXPECT_EQ(t->launch_pending(nullptr), 1);
}

TEST_F(NetplayLaunch, SlotsAsSeatsRefusesASpectatingHost) {
    // Lobby slots are used directly as seat numbers and are not packed. A spectating host has no
    // slot of its own to play in under this rule, and the launch is refused.
    desc.maps_slots_to_seats = 1;
    join_as_guest({seat(0, "p9"), seat(1, "p0")});
    ASSERT_TRUE(launch({seat(1, me), seat(3, "p5")}, {seat(64, "p9")}, "\"input_delay\":4", ",\"host_spectates\":true", 12));
    QarnLauncherCNetplayLaunch rec;
    EXPECT_EQ(t->fill_launch(nullptr, &rec), 0);
    EXPECT_STREQ(t->last_error(nullptr), "host_spectates_unsupported");
    ASSERT_TRUE(launch({seat(0, "p9"), seat(3, me)}, {}, "\"input_delay\":4", ",\"max_slots\":2", 13));
    ASSERT_EQ(t->fill_launch(nullptr, &rec), 1);
    EXPECT_EQ(rec.local_slot, 3) << "slots as seats";
    EXPECT_EQ(rec.slots, 4);
    EXPECT_EQ(rec.seats, 4) << "seats at least the slots";
    // Slots 0 and 3 are taken, so the mask is 1 + 8 = 9, with the gap kept. The message allows
    // only 2 slots, but this player sits in slot 3, so the record has to reach 4.
    EXPECT_EQ(rec.occupied_mask, 9u);
}

// The host's mod set cannot be adopted, so the launch must be refused with the reason in the log,
// and the adoption must not be tried again by later pumps or by fill_launch.
TEST_F(NetplayLaunch, UnmatchedModSet) {
    desc.mod_ops = &ops;
    // In these scripts 0 means success: check_answer 1 says that the local mods do not match, and
    // adopt_answer 1 that taking over the host's set fails.
    mod_script().check_answer = 1;
    mod_script().adopt_answer = 1;
    mod_script().reason = "vorlen.wide is not installed";
    join_as_guest({seat(0, "p9"), seat(1, "p0")});
    CaptureStderr();
    ASSERT_TRUE(launch({seat(0, "p9"), seat(1, me)}, {}, "\"mod_set\":\"vorlen.wide@0.9/wide\"", "", 21));
    QarnLauncherCNetplayLaunch rec;
    EXPECT_EQ(t->fill_launch(nullptr, &rec), 0);
    std::string err = GetCapturedStderr();
    EXPECT_STREQ(t->last_error(nullptr), "mod_set_mismatch");
    EXPECT_NE(err.find("netplay: cannot match the host's mod set: vorlen.wide is not installed\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("netplay: refusing to launch session 21 - the host's mod configuration could not be matched"),
              std::string::npos)
        << err;
    // The runtime receives the set with one entry per line and a newline after the last, hence the
    // line end in the text that is counted.
    size_t adopts = std::count(mod_script().calls.begin(), mod_script().calls.end(), "adopt vorlen.wide@0.9/wide\n");
    EXPECT_EQ(adopts, 1u) << "each host set is tried once";
}

// Goes through the ready announcements around a match: the launch gate closing and opening, the
// return to the lobby afterwards, and leaving the room.
TEST_F(NetplayLaunch, GateAnnouncesReadyAndRematch) {
    desc.rematch_ready = 0;
    join_as_guest({seat(0, "p9"), seat(1, "p0")});
    size_t before = server->ops("set_ready", 0).size();
    CaptureStderr();
    // The join's own ready frame may still be on its way: look for the gate's
    // frames in order after it. Each wait ends when the server has the frame.
    auto find_from = [&](size_t from, const char* text) {
        // Fetches the frames anew on each call, because more may have arrived, and returns the
        // index of the first match at or after from, or npos. The index lets the next search begin
        // behind a frame already found.
        auto frames = server->ops("set_ready", 0);
        for (size_t i = from; i < frames.size(); ++i)
            if (frames[i].find(text) != std::string::npos) return i;
        return std::string::npos;
    };
    t->local_launch_gate_set(nullptr, 0);
    pump([&] { return find_from(before, "\"ready\":false") != std::string::npos; }, 2000);
    // The position is kept so that the ready frame is only accepted after this one; an earlier
    // ready from joining does not count.
    size_t not_ready = find_from(before, "\"ready\":false");
    ASSERT_NE(not_ready, std::string::npos) << "the gate closed announces not ready";
    t->local_launch_gate_set(nullptr, 1);
    pump([&] { return find_from(not_ready + 1, "\"ready\":true") != std::string::npos; }, 2000);
    std::string err = GetCapturedStderr();
    EXPECT_NE(find_from(not_ready + 1, "\"ready\":true"), std::string::npos) << "the gate opened announces ready";
    EXPECT_NE(err.find("no bootable game image; announcing not ready"), std::string::npos) << err;
    EXPECT_NE(err.find("game image ready; announcing ready"), std::string::npos) << err;

    ASSERT_TRUE(launch({seat(0, "p9"), seat(1, me)}, {}, "\"input_delay\":4", "", 30));
    before = server->ops("set_ready", 0).size();
    QarnLauncherCGameConfig game;
    // Cleared first, so members that the soft return does not set read as zero or null, among them
    // the banner checked below.
    std::memset(&game, 0, sizeof game);
    qarn_netplay_host_begin_soft_return(&game, 1);
    EXPECT_EQ(t->launch_pending(nullptr), 0) << "pending cleared";
    EXPECT_EQ(game.netplay_auto_connect, 1);
    EXPECT_EQ(game.netplay_banner, nullptr) << "no resume endpoint";
    pump([&] { return server->ops("set_ready", 0).size() > before; }, 2000);
    auto frames = server->ops("set_ready", 0);
    // Fatal on failure, because the next line reads the frame at index before.
    ASSERT_GT(frames.size(), before);
    EXPECT_NE(frames[before].find("\"ready\":false"), std::string::npos) << "rematch_ready 0: " << frames[before];

    // Leaving: on_leave first, then the leave frame.
    host_script().calls.clear();
    t->leave(nullptr);
    // Checked before any further pump, so on_leave must have run inside the leave call itself. The
    // frame is only waited for afterwards.
    EXPECT_EQ(host_script().calls, std::vector<std::string>{"on_leave 0"});
    pump([&] { return !server->ops("leave", 0).empty(); }, 2000);
    EXPECT_EQ(server->ops("leave", 0).size(), 1u);
}

// Cap members without braces, for pasting into a match_caps object. mod_plan has one row per
// package, while mod_set has one entry per feature, written package@version/feature with options
// after a space and semicolons between entries. vorlen.wide has one plan row but two set entries,
// and vorlen.hats is in the plan only, so the tests can tell the two sources apart.
const char* kPlanCaps =
    "\"mod_plan\":[{\"id\":\"vorlen.coop\",\"ver\":\"1.2\",\"n\":\"Co-op\",\"f\":\"coop\"},"
    "{\"id\":\"vorlen.wide\",\"ver\":\"0.9\",\"n\":\"\",\"f\":\"wide\"},"
    "{\"id\":\"vorlen.hats\",\"ver\":\"2\",\"n\":\"Hats\",\"f\":\"hats\"}],"
    "\"mod_set\":\"vorlen.coop@1.2/coop;vorlen.wide@0.9/wide;vorlen.wide@0.9/wide2 k=v\"";

// Adds a guest's room whose host publishes three mod packages.
class NetplayMods : public NetplayLaunch {
protected:
    // Calls init() by way of join_as_guest(), so desc.mod_ops and the scripts have to be set
    // before it. The update carries the plan and the real player id, and the wait ends when the
    // glue lists all three packages.
    void join_with_plan() {
        join_as_guest({seat(0, "p9"), seat(1, "p0")});
        inject(room("lobby_update", "p9", {seat(0, "p9"), seat(1, me)}, {},
                    std::string(",\"match_caps\":{\"input_delay\":4,") + kPlanCaps + "}"));
        ASSERT_TRUE(pump([&] { return t->lobby_mods_count(nullptr) == 3; }));
    }
};

// Checks the rows a guest sees for the host's plan and then that the host's set is adopted, logged
// and good for a launch.
TEST_F(NetplayMods, LobbyModRowsAndAdoption) {
    desc.mod_ops = &ops;
    // One package for each status: coop in the host's version, wide in another version, and hats
    // not installed at all.
    mod_script().have = {"vorlen.coop@1.2", "vorlen.wide@0.8"};
    mod_script().check_answer = 1;
    mod_script().adopt_answer = 0;
    // Begins before joining, because the adoption may already happen in the pumps that wait for
    // the plan.
    CaptureStderr();
    join_with_plan();
    pump_ms(50);
    std::string err = GetCapturedStderr();
    QarnLauncherCNetplayLobbyMod row;
    ASSERT_EQ(t->lobby_mods_get(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.package_id, "vorlen.coop");
    EXPECT_EQ(row.installed, 1);
    EXPECT_STREQ(row.name, "Local vorlen.coop");
    EXPECT_STREQ(row.status, "");
    EXPECT_STREQ(row.feature_ids, "coop");
    EXPECT_STREQ(row.plan_lines, "coop");
    EXPECT_EQ(row.builtin, 0);
    ASSERT_EQ(t->lobby_mods_get(nullptr, 1, &row), 1);
    EXPECT_EQ(row.installed, 1);
    EXPECT_STREQ(row.status, "host runs 0.9; you have another version");
    EXPECT_STREQ(row.plan_lines, "wide\nwide2 k=v");
    EXPECT_STREQ(row.feature_ids, "wide");
    ASSERT_EQ(t->lobby_mods_get(nullptr, 2, &row), 1);
    EXPECT_EQ(row.installed, 0);
    EXPECT_STREQ(row.name, "Hats");
    EXPECT_STREQ(row.status, "not installed");
    EXPECT_EQ(t->lobby_mods_get(nullptr, 3, &row), 0);
    // Only hats counts as missing. A package that is installed in another version gets a status
    // text but is not counted here.
    EXPECT_EQ(t->lobby_mods_missing(nullptr), 1);
    EXPECT_EQ(t->lobby_mods_can_download(nullptr), 1);

    // Adoption: converted once per host set, announced ready, logged.
    const std::string set = "vorlen.coop@1.2/coop\nvorlen.wide@0.9/wide\nvorlen.wide@0.9/wide2 k=v\n";
    // The semicolons of the wire form have become line ends. Exactly one call is expected although
    // many pumps have run since the plan arrived.
    EXPECT_EQ(std::count(mod_script().calls.begin(), mod_script().calls.end(), "adopt " + set), 1);
    EXPECT_NE(err.find("netplay: matched the host's mod configuration:\n" + set), std::string::npos) << err;
    EXPECT_NE(std::find(mod_script().calls.begin(), mod_script().calls.end(), "allow "), mod_script().calls.end())
        << "the room's (empty) allow list goes to the runtime";

    // Readiness: check_set decides; a matching set launches.
    mod_script().check_answer = 0;
    ASSERT_TRUE(launch({seat(0, "p9"), seat(1, me)}, {}, std::string("\"input_delay\":4,") + kPlanCaps, "", 50));
    QarnLauncherCNetplayLaunch rec;
    EXPECT_EQ(t->fill_launch(nullptr, &rec), 1);
}

// When the local mods already match, the glue must neither adopt the set nor claim in the log that
// it did.
TEST_F(NetplayMods, MatchingSetIsNotAdoptedAgainAndNoModSupportRows) {
    desc.mod_ops = &ops;
    mod_script().check_answer = 0;
    CaptureStderr();
    join_with_plan();
    pump_ms(50);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(err.find("matched the host's mod configuration"), std::string::npos) << err;
    // A search by rfind from position 0 can only match at the very start, so this tests the
    // prefix.
    for (const auto& c : mod_script().calls) EXPECT_NE(c.rfind("adopt ", 0), 0u) << c;
}

// A failed adoption is repeated only after something has changed on this side, and not on every
// pump.
TEST_F(NetplayMods, FailedAdoptionRetriedAfterAnInstall) {
    desc.mod_ops = &ops;
    mod_script().check_answer = 1;
    mod_script().adopt_answer = 1;
    join_with_plan();
    pump_ms(50);
    auto adopts = [] {
        return std::count_if(mod_script().calls.begin(), mod_script().calls.end(),
                             [](const std::string& c) { return c.rfind("adopt ", 0) == 0; });
    };
    EXPECT_EQ(adopts(), 1);
    pump_ms(50);
    EXPECT_EQ(adopts(), 1) << "the same host set is not retried while nothing changed";
    // The list of installed packages changes, and from now on adopting succeeds. The change is
    // what permits the second try.
    mod_script().installed = {mod_row("vorlen.hats", "2")};
    mod_script().adopt_answer = 0;
    size_t ready = server->ops("set_ready", 0).size();
    pump_ms(50);
    EXPECT_EQ(adopts(), 2) << "a package installed since the failure allows one more try";
    EXPECT_GT(server->ops("set_ready", 0).size(), ready) << "adopted: ready announced";
    pump_ms(50);
    // The success is remembered in the same way, so later pumps do not adopt again.
    EXPECT_EQ(adopts(), 2);
}

// desc.mod_ops stays unset here. The plan is still listed from the host's data, but both ways of
// downloading are refused.
TEST_F(NetplayMods, RowsWithoutModSupport) {
    join_with_plan();
    QarnLauncherCNetplayLobbyMod row;
    ASSERT_EQ(t->lobby_mods_get(nullptr, 1, &row), 1);
    EXPECT_STREQ(row.status, "this build has no mod support");
    EXPECT_STREQ(row.name, "vorlen.wide") << "the id when the plan row has no label";
    EXPECT_EQ(t->lobby_mods_can_download(nullptr), 0);
    EXPECT_EQ(t->lobby_mods_download(nullptr), -1);
    EXPECT_EQ(t->lobby_mods_download_one(nullptr, 0), -1);
}

// Follows a download of all missing packages through its three possible turns: a transfer that
// fails, one that is cancelled, and one that cannot be started.
TEST_F(NetplayMods, DownloadAllOverTheScriptedLink) {
    desc.mod_ops = &ops;
    script_link_install();
    join_with_plan();
    CaptureStderr();
    EXPECT_EQ(t->lobby_mods_download(nullptr), 0);
    EXPECT_STREQ(qnet_lobby_mod_in_flight(), "vorlen.coop");
    // The refusal for a running transfer, -2, differs from the -1 given when there is nothing to
    // download with.
    EXPECT_EQ(t->lobby_mods_download_one(nullptr, 1), -2) << "a transfer is already running";
    EXPECT_EQ(t->lobby_mods_progress_one(nullptr, 1), -1);
    // The transfer fails; the queue asks for the next one on a later pump.
    script_link().failed = 1;
    ASSERT_TRUE(pump([] { return std::string(qnet_lobby_mod_in_flight()) == "vorlen.wide"; }));
    script_link().failed = 0;
    // From now on no new link can be opened. Cancelling the transfer of wide makes the queue go on
    // to hats, which then fails at the start and ends the queue. A transfer that fails after
    // starting, like that of coop, only moves it to the next package.
    script_link().refuse_open = true;
    qnet_lobby_mod_cancel();
    pump_ms(50);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("netplay: downloading all 3 missing mod(s) from the host\n"), std::string::npos) << err;
    EXPECT_NE(err.find("netplay: download-all 1/3: vorlen.coop\n"), std::string::npos) << err;
    EXPECT_NE(err.find("netplay: download-all 2/3: vorlen.wide\n"), std::string::npos) << err;
    EXPECT_NE(err.find("netplay: download-all stopped at vorlen.hats\n"), std::string::npos) << err;
    // Of all signal frames, those of type 110 with a package@version text are the requests for a
    // package.
    std::vector<std::string> asked;
    for (const std::string& f : server->ops("signal", 0))
        if (f.find("\"type\":110") != std::string::npos) asked.push_back(f);
    ASSERT_EQ(asked.size(), 2u) << "one request per package, the refused one not sent";
    EXPECT_NE(asked[0].find("\"text\":\"vorlen.coop@1.2\""), std::string::npos) << asked[0];
    EXPECT_NE(asked[1].find("\"text\":\"vorlen.wide@0.9\""), std::string::npos) << asked[1];
}

// The same download without the scripted link. The call itself still returns 0, since it only
// starts the queue; the end is seen in a later pump, in the log and in the empty in-flight id.
TEST_F(NetplayMods, RealLinkStopsTheQueueAndInstallsNothing) {
    desc.mod_ops = &ops;
    join_with_plan();
    CaptureStderr();
    EXPECT_EQ(t->lobby_mods_download(nullptr), 0);
    pump_ms(50);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("netplay: download-all stopped at vorlen.coop\n"), std::string::npos) << err;
    EXPECT_STREQ(qnet_lobby_mod_in_flight(), "");
}

// Checks what the guest offers and that a change of its mod files is announced once. The files are
// looked at only on every sixtieth pump, so this test counts its pumps and waits without pumping.
TEST_F(NetplayMods, OfferRowsAndTheSixtiethPump) {
    desc.mod_ops = &ops;
    mod_script().installed = {mod_row("a", "1"), mod_row("a", "1"), mod_row("b", "2")};
    mod_script().files = "sheet.png";
    join_with_plan();
    qnet_lobby_mod_pkg rows[4];
    // Three installed rows, two of them the same package, give two offered ones. The result is the
    // number of rows written: it stops at the capacity given and is 0 when there is no array.
    EXPECT_EQ(qarn_netplay_mod_offer_supplier(rows, 4, nullptr), 2) << "a package is offered once";
    EXPECT_STREQ(rows[1].id, "b");
    EXPECT_STREQ(rows[1].nf, "sheet.png");
    EXPECT_EQ(qarn_netplay_mod_offer_supplier(rows, 1, nullptr), 1);
    EXPECT_EQ(qarn_netplay_mod_offer_supplier(nullptr, 4, nullptr), 0);
    for (int i = 0; i < 130; ++i) t->pump(nullptr);  // primes the watch
    pump_ms(0);
    // Sleeps without pumping: the frames get time to arrive while the pump count, and so the next
    // look at the files, stays put.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    size_t primed = server->ops("set_ready", 0).size();
    CaptureStderr();
    // Any 60 pumps in a row contain exactly one sixtieth pump, wherever the count stood before, so
    // this is one look at unchanged files.
    for (int i = 0; i < 60; ++i) t->pump(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(server->ops("set_ready", 0).size(), primed) << "unchanged files announce nothing";
    mod_script().files = "sheet.png;sounds.bin";
    for (int i = 0; i < 60; ++i) t->pump(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    std::string err = GetCapturedStderr();
    auto frames = server->ops("set_ready", 0);
    ASSERT_EQ(frames.size(), primed + 1);
    EXPECT_NE(frames.back().find("sounds.bin"), std::string::npos) << "the announcement carries the offer";
    EXPECT_NE(err.find("netplay: mod files changed; re-announcing the offer\n"), std::string::npos) << err;
}

// A host publishes its mod set when it first checks it in a room and again when it changes, but
// not on the pumps in between.
TEST_F(NetplayMods, HostRepublishesOncePerChange) {
    desc.mod_ops = &ops;
    mod_script().effective = "a@1/x\n";
    init();
    create_room(2);
    CaptureStderr();
    pump_ms(100);
    size_t first = server->ops("set_match_caps", 0).size();
    mod_script().effective = "a@1/x\nb@2/y\n";
    pump_ms(100);
    std::string err = GetCapturedStderr();
    auto frames = server->ops("set_match_caps", 0);
    EXPECT_EQ(first, 1u) << "the first check in a room republishes";
    ASSERT_EQ(frames.size(), 2u);
    // The runtime's list has one entry per line; on the wire the entries are joined by semicolons,
    // with none after the last.
    EXPECT_NE(frames.back().find("\"mod_set\":\"a@1/x;b@2/y\""), std::string::npos) << frames.back();
    size_t lines = 0;
    for (size_t at = 0; (at = err.find("mod configuration changed - republishing", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 1u) << "one line for the one change while captured";
    EXPECT_EQ(t->push_match_caps(nullptr), 0);
}

// The scripted game goes on reporting the same state fork on every pump, and the server must still
// receive one report for the connection.
TEST_F(NetplayMods, OneDesyncReportPerConnection) {
    desc.mod_ops = &ops;
    mod_script().exempt = "vorlen.hats\nvorlen.music\n";
    init();
    connect();
    // Set only once connected, so the report has a connection to go out on.
    host_script().fork = 1;
    CaptureStderr();
    pump_ms(100);
    std::string err = GetCapturedStderr();
    auto reports = server->ops("desync_report", 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\"tick\":120,\"partition\":\"ppu\",\"mine\":\"00001234\",\"theirs\":\"0000abcd\""),
              std::string::npos)
        << reports[0];
    EXPECT_NE(reports[0].find("\"mod_exempt\":\"vorlen.hats;vorlen.music\""), std::string::npos) << reports[0];
    EXPECT_NE(err.find("netplay: reported a state fork at tick 120 (ppu), local 00001234 vs peer 0000abcd -- this "
                       "records that the two peers DIFFERED, not who was wrong\n"),
              std::string::npos)
        << err;
    // The pump between disconnecting and connecting lets the glue notice that the old connection
    // has ended before a new one starts.
    qarn_netplay_host_disconnect();
    t->pump(nullptr);
    ASSERT_EQ(t->connect(nullptr), 0);
    ASSERT_TRUE(pump([&] { return t->connected(nullptr) && !t->connecting(nullptr); }));
    pump_ms(100);
    EXPECT_EQ(server->ops("desync_report", -1).size(), 1u) << "a reconnect allows another";
}

}  // namespace

// Settings slots in a room: the host's changes reach the server as new match
// caps in which the player's value wins over the game's fill_caps; a guest
// reads the host's caps and may not change them.
TEST_F(NetplayOnline, HostSettingsRepublishOverFillCaps) {
    // Values of the game's own fill_caps, chosen to differ from what the player sets below, so
    // each published number shows where it came from.
    host_script().fill_caps_delay = 12;
    host_script().fill_caps_prediction = 9;
    init();
    create_room();
    // present says whether the member must be in the published caps. Two rows expect its absence:
    // switching the relay host off removes the member, and the ICE route is not written in a build
    // without ICE. The setters are read from t, so this table has to follow init().
    struct Case {
        const char* name;
        int32_t (*set)(void*, int32_t);
        int value;
        const char* member;  // in the published caps
        bool present;
    } cases[] = {
        {"delay", t->input_delay_set, 8, "\"input_delay\":8", true},
        {"prediction", t->input_prediction_set, 5, "\"input_prediction\":5", true},
        {"rollback", t->rollback_set, 0, "\"rollback\":false", true},
        {"TURN", t->force_turn_set, 1, "\"force_turn\":true", true},
        {"input relay", t->force_input_relay_set, 1, "\"force_input_relay\":true", true},
        {"relay host off", t->relay_host_set, 0, "\"relay\":\"host\"", false},
        {"relay via ICE (no ICE here)", t->relay_via_ice_set, 1, "relay_via", false},
    };
    for (const Case& c : cases) {
        // Every setter has to cause a new frame, including the ones whose member is then absent,
        // so the wait is for the count to grow.
        const size_t before = server->ops("set_match_caps", 0).size();
        EXPECT_EQ(c.set(nullptr, c.value), 0) << c.name;
        ASSERT_TRUE(pump([&] { return server->ops("set_match_caps", 0).size() > before; })) << c.name;
        const std::string f = last("set_match_caps");
        EXPECT_EQ(f.find(c.member) != std::string::npos, c.present) << c.name << ": " << f;
        EXPECT_NE(f.find("\"test_codec\":1"), std::string::npos) << c.name;
    }
    // Unchanged settings keep what fill_caps wrote: only the changed one is
    // written again.
    EXPECT_NE(last("set_match_caps").find("\"input_delay\":12"), std::string::npos);
    // The first row published a delay of 8 over the game's 12. The last frame belongs to a
    // different setting, and there 12 and 9 from fill_caps stand again.
    EXPECT_NE(last("set_match_caps").find("\"input_prediction\":9"), std::string::npos);

    // The room size: the join information's seats within the game's limit.
    EXPECT_EQ(t->lobby_max_slots(nullptr), 2);
    const char* me = qnet_lobby_player_id();
    inject(room("lobby_update", me, {seat(0, me)}, {}, ",\"max_slots\":6"));
    // Waits on the lobby client's own figure of 6, since the slot itself reads 2 before and after
    // and could not show that the update has arrived.
    ASSERT_TRUE(pump([] { return qnet_lobby_join_info()->max_slots == 6; }));
    EXPECT_EQ(t->lobby_max_slots(nullptr), 2) << "max_players 2 limits the room";
}

// A guest reads every setting from the host's caps, gets -1 for trying to change one, and falls
// back to its own settings on leaving the room.
TEST_F(NetplayLaunch, GuestSettingsFollowTheHostAndAreRefused) {
    join_as_guest({seat(0, "p9"), seat(1, "p0")});
    inject(room("lobby_update", "p9", {seat(0, "p9"), seat(1, me)}, {},
                ",\"match_caps\":{\"input_delay\":4,\"input_prediction\":3,\"force_turn\":true,"
                "\"force_input_relay\":false,\"relay\":\"host\",\"rollback\":false,\"session_variant\":0}"));
    // All the caps come in one message, so once the delay reads 4 the others can be checked
    // without waiting.
    ASSERT_TRUE(pump([&] { return t->input_delay_get(nullptr) == 4; }));
    EXPECT_EQ(t->input_prediction_get(nullptr), 3);
    EXPECT_EQ(t->force_turn_get(nullptr), 1);
    EXPECT_EQ(t->force_input_relay_get(nullptr), 0);
    EXPECT_EQ(t->relay_host_get(nullptr), 1);
    EXPECT_EQ(t->rollback_get(nullptr), 0);
    const size_t before = server->ops("set_match_caps", 0).size();
    // Apart from the variant, each value differs from the room's, so a setter that took effect in
    // the room would be visible.
    struct Case {
        const char* name;
        int32_t (*set)(void*, int32_t);
        int value;
    } refused[] = {{"delay", t->input_delay_set, 9},         {"prediction", t->input_prediction_set, 7},
                   {"rollback", t->rollback_set, 1},         {"TURN", t->force_turn_set, 0},
                   {"input relay", t->force_input_relay_set, 1}, {"variant", t->session_variant_set, 0}};
    for (const Case& c : refused) EXPECT_EQ(c.set(nullptr, c.value), -1) << c.name;
    pump_ms(100);
    EXPECT_EQ(server->ops("set_match_caps", 0).size(), before) << "a guest publishes nothing";
    EXPECT_EQ(t->input_delay_get(nullptr), 4) << "the room's caps still rule";
    // Outside the room the guest's own delay was kept; the others were not.
    t->leave(nullptr);
    ASSERT_TRUE(pump([&] { return t->in_lobby(nullptr) == 0; }));
    EXPECT_EQ(t->input_delay_get(nullptr), 9);
    EXPECT_EQ(t->input_prediction_get(nullptr), 0);
    EXPECT_EQ(t->rollback_get(nullptr), 1);
    EXPECT_EQ(t->force_turn_get(nullptr), 0);
}

// Chat, online players, reports and blocks against the server.
TEST_F(NetplayLaunch, ChatOnlineReportAndBlocks) {
    // A list with a single made-up word, so the filtering below does not depend on the shipped
    // list.
    qnet_chat_filter_test_load("grumble\n");
    join_as_guest({seat(0, "p9"), seat(1, "p0")});
    EXPECT_EQ(t->chat_send(nullptr, "hello room"), 0);
    EXPECT_EQ(t->server_chat_send(nullptr, "hello all"), 0);
    pump_ms(100);
    EXPECT_NE(last("chat").find("\"text\":\"hello room\""), std::string::npos);
    EXPECT_NE(last("server_chat").find("\"text\":\"hello all\""), std::string::npos);

    inject("{\"op\":\"chat\",\"from\":\"Nine\",\"from_player_id\":\"p9\",\"from_account\":\"acc-9\",\"mid\":\"m1\","
           "\"text\":\"you grumble\",\"seq\":3}");
    inject("{\"op\":\"chat\",\"from\":\"me\",\"from_player_id\":\"" + me + "\",\"mid\":\"m2\",\"text\":\"mine\"}");
    inject("{\"op\":\"chat\",\"system\":true,\"text\":\"Nine joined\"}");
    inject("{\"op\":\"server_chat\",\"from\":\"Far\",\"from_player_id\":\"p5\",\"from_account\":\"acc-5\","
           "\"mid\":\"x1\",\"text\":\"server wide\"}");
    // The server sends the server-wide line back to its sender too.
    ASSERT_TRUE(pump([&] { return t->chat_count(nullptr) == 3 && t->server_chat_count(nullptr) == 2; }))
        << t->chat_count(nullptr) << " room lines, " << t->server_chat_count(nullptr) << " server lines";
    // The three room lines are the three injected ones: sending hello room added no line by
    // itself.
    QarnLauncherCNetplayChat row;
    ASSERT_EQ(t->chat_get(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.name, "Nine");
    EXPECT_STREQ(row.message_id, "m1");
    EXPECT_STREQ(row.account, "acc-9");
    // The seven letters of the listed word are replaced one for one, so the length of the line
    // stays the same.
    EXPECT_STREQ(row.text, "you *******") << "filtered";
    EXPECT_EQ(row.own, 0);
    EXPECT_EQ(row.system, 0);
    ASSERT_EQ(t->chat_get(nullptr, 1, &row), 1);
    // Decided by the player id, which is this player's here.
    EXPECT_EQ(row.own, 1);
    ASSERT_EQ(t->chat_get(nullptr, 2, &row), 1);
    EXPECT_EQ(row.system, 1);
    EXPECT_STREQ(row.text, "Nine joined");
    EXPECT_EQ(t->chat_get(nullptr, 3, &row), 0);
    ASSERT_EQ(t->server_chat_get(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.text, "hello all");
    EXPECT_EQ(row.own, 1);
    ASSERT_EQ(t->server_chat_get(nullptr, 1, &row), 1);
    EXPECT_EQ(row.own, 0);
    EXPECT_STREQ(row.message_id, "x1");
    EXPECT_STREQ(row.name, "Far");
    EXPECT_STREQ(row.account, "acc-5");
    EXPECT_STREQ(row.text, "server wide");

    // Online rows: self when the player id begins with the row's tag.
    const std::string tag = me.substr(0, 4);
    // Three rows for the ways a row can match: the first four characters of this player's id as
    // the tag, a foreign tag, and none. The third also has no lobby id and so counts as not in a
    // room.
    inject("{\"op\":\"lobby_list\",\"lobbies\":[],\"players\":[{\"display_name\":\"Me\",\"tag\":\"" + tag +
           "\",\"account\":\"acc-0\",\"country\":\"FR\",\"lobby_id\":\"L1\",\"lobby_name\":\"Room\",\"hosting\":false},"
           "{\"display_name\":\"Nine\",\"tag\":\"zz\",\"lobby_id\":\"L1\",\"lobby_name\":\"Room\",\"hosting\":true},"
           "{\"display_name\":\"Untagged\",\"tag\":\"\"}]}");
    ASSERT_TRUE(pump([&] { return t->online_count(nullptr) == 3; }));
    QarnLauncherCNetplayOnline o;
    ASSERT_EQ(t->online_get(nullptr, 0, &o), 1);
    EXPECT_STREQ(o.name, "Me");
    EXPECT_STREQ(o.account, "acc-0");
    EXPECT_STREQ(o.country, "FR");
    EXPECT_STREQ(o.lobby_name, "Room");
    EXPECT_EQ(o.in_room, 1);
    EXPECT_EQ(o.self, 1);
    ASSERT_EQ(t->online_get(nullptr, 1, &o), 1);
    EXPECT_EQ(o.hosting, 1);
    EXPECT_EQ(o.self, 0);
    ASSERT_EQ(t->online_get(nullptr, 2, &o), 1);
    EXPECT_EQ(o.in_room, 0);
    EXPECT_EQ(o.self, 0) << "an empty tag is never this player";
    // Filled with a pattern, so that a write by the out-of-range call below would be seen.
    std::memset(&o, 0x33, sizeof o);
    EXPECT_EQ(t->online_get(nullptr, 3, &o), 0);
    EXPECT_EQ(o.hosting, 0x33333333) << "left unchanged";

    // A report of two lines and the blocked accounts reach the server.
    const char* mids[] = {"m1", "x1"};
    // One line from the room and one from the server-wide chat, reported together by their message
    // ids.
    EXPECT_EQ(t->chat_report(nullptr, mids, 2, "abuse", "rude"), 0);
    // The semicolon list given to the slot becomes a JSON array with the order kept.
    EXPECT_EQ(t->set_blocks(nullptr, "acc-9;acc-5"), 0);
    pump_ms(100);
    const std::string report = last("chat_report");
    EXPECT_NE(report.find("\"m1\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"x1\""), std::string::npos) << report;
    EXPECT_NE(report.find("abuse"), std::string::npos) << report;
    EXPECT_NE(last("set_blocks").find("\"accounts\":[\"acc-9\",\"acc-5\"]"), std::string::npos)
        << last("set_blocks");
    qnet_chat_filter_test_load(nullptr);
}

// Slot 89 with the shipped filter list; the account slots follow the
// account service.
TEST_F(NetplayOnline, NamesAgainstTheShippedListAndAccountSlots) {
    init();
    connect();
    EXPECT_EQ(t->account_state(nullptr), 2);
    EXPECT_STREQ(t->account_handle(nullptr), "Hero");
    EXPECT_EQ(t->account_available(nullptr), qnet_account_available());
    // Has to hold before the names are tried: with no words loaded, the accepted name would pass
    // without proving anything.
    ASSERT_GT(qnet_chat_filter_word_count(), 0);
    EXPECT_EQ(t->name_rejected(nullptr, "Wanderer"), 0);
    EXPECT_EQ(t->name_rejected(nullptr, "horseshit"), 1) << "an entry of the shipped list";
    EXPECT_EQ(t->name_rejected(nullptr, "Sir Bullshit"), 1) << "a loose entry inside a name";
}

// The unattended lobby test's refusals and stages provoked through the
// server, in this process (the server plays the other side).
TEST_F(NetplayOnline, AutoLaunchRefusalsAndStages) {
    QarnLauncherCNetplayLaunch rec;
    EXPECT_EQ(qarn_netplay_host_auto_launch("host", "", "R", 1000, &rec), -1) << "no table";
    init();
    // An unknown role, a missing role or room name and a null record are turned down with -1
    // before anything is connected.
    EXPECT_EQ(qarn_netplay_host_auto_launch("referee", "", "R", 1000, &rec), -1);
    EXPECT_EQ(qarn_netplay_host_auto_launch(nullptr, "", "R", 1000, &rec), -1);
    EXPECT_EQ(qarn_netplay_host_auto_launch("host", "", "", 1000, &rec), -1);
    EXPECT_EQ(qarn_netplay_host_auto_launch("guest", "", nullptr, 1000, &rec), -1);
    EXPECT_EQ(qarn_netplay_host_auto_launch("guest", "", "R", 1000, nullptr), -1);

    // A time-out below 1000 ms waits 60000 ms on the netplay clock (here for
    // a welcome that never comes: the wait does not depend on the server).
    ASSERT_TRUE(pump([] { return qnet_account_state() == 2; }, 8000));
    // The server accepts the connection but never greets, so the guest waits out its full time.
    server->config(R"({"welcome":false})");
    // With the test clock the long wait passes without taking a real minute. It is read before and
    // after the call and switched off again before the results are compared.
    qnet_os_test_clock_enable(1000);
    const uint64_t start = qnet_os_monotonic_ms();
    EXPECT_EQ(qarn_netplay_host_auto_launch("guest", "", "NoSuchRoom", 500, &rec), -4);
    const uint64_t waited = qnet_os_monotonic_ms() - start;
    qnet_os_test_clock_disable();
    EXPECT_GE(waited, 60000u);
    EXPECT_LT(waited, 61000u);
    server->config(R"({"welcome":true})");

    // A guest that never finds the room ends when its time is up.
    EXPECT_EQ(qarn_netplay_host_auto_launch("guest", "", "NoSuchRoom", 1500, &rec), -10);
    const size_t lists = server->ops("list", -1).size();
    EXPECT_GT(lists, 0u);

    // The server closes the connection while the guest looks for its room:
    // once its first list request has arrived (a loaded machine connects late).
    std::thread closer([&] {
        // Up to 400 rounds of 25 ms, 10 seconds in all, the same as the guest's own time-out. This
        // runs on a second thread because the call below blocks the test until the connection is
        // lost.
        for (int i = 0; i < 400 && server->ops("list", -1).size() <= lists; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        server->close_client(-1, "tcp");
    });
    EXPECT_EQ(qarn_netplay_host_auto_launch("guest", "", "NoSuchRoom", 10000, &rec), -6);
    // The thread uses lists and the server by reference, so it has to end before the test does.
    closer.join();
}

// Each stage of connecting fails in its own way and has its own result: -4 when no welcome comes
// in time, -3 when the server closes before it, -2 when no connection can be made. The link is
// dropped after the first two so that the next one starts from nothing.
TEST_F(NetplayOnline, AutoLaunchHandshakeStages) {
    init();
    ASSERT_TRUE(pump([] { return qnet_account_state() == 2; }, 8000));
    QarnLauncherCNetplayLaunch rec;
    // No welcome: the time-out ends the wait for the player id.
    server->config(R"({"welcome":false})");
    EXPECT_EQ(qarn_netplay_host_auto_launch("host", "", "R", 1500, &rec), -4);
    t->leave(nullptr);
    qarn_netplay_host_disconnect();
    // The server closes before the welcome.
    server->config(R"({"welcome":true,"accept":"close"})");
    EXPECT_EQ(qarn_netplay_host_auto_launch("host", "", "R", 5000, &rec), -3);
    qarn_netplay_host_disconnect();
    // Nothing listens.
    server->config(R"({"accept":"good"})");
    t->set_url(nullptr, "ws://127.0.0.1:1/ws");
    EXPECT_EQ(qarn_netplay_host_auto_launch("host", "", "R", 5000, &rec), -2);
}

// Lets the unattended host get as far as the launch and has the game refuse it there. The main
// thread is blocked in the call, so a second thread plays the server and the other player.
TEST_F(NetplayLaunch, AutoLaunchRefusedRecord) {
    host_script().on_launch_answer = 0;  // the game refuses the match
    init();
    ASSERT_TRUE(pump([] { return qnet_account_state() == 2; }, 8000));
    // The server's side: once the room exists a second member arrives; the
    // host's ready is answered with a launch.
    std::thread other([&] {
        // One deadline of 8 seconds for both waits, shorter than the host's 10, so the thread ends
        // on its own even when a frame never comes.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (server->ops("create", 0).empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The create frame being at the server does not mean that the client has its answer yet;
        // the pause gives it time to enter the room before the room is changed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string id = qnet_lobby_player_id();
        // Shows the room full, the other player ready and this host not ready yet, which is the
        // state in which the host announces itself.
        inject(room("lobby_update", id, {seat(0, id, false), seat(1, "p9")}, {}, ",\"max_slots\":2"));
        while (server->ops("set_ready", 0).empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        inject(room("launch", id, {seat(0, id), seat(1, "p9")}, {}, ",\"transport\":\"udp\",\"max_slots\":2", 9));
    });
    QarnLauncherCNetplayLaunch rec;
    const int rc = qarn_netplay_host_auto_launch("host", "", "R", 10000, &rec);
    other.join();
    // A launch arrived but on_launch turned it down, so no record was produced.
    EXPECT_EQ(rc, -11);
    EXPECT_NE(last("create").find("\"name\":\"R\""), std::string::npos);
}

// The account slots through the sign-in endpoints: sign out, sign in again
// in the "browser" (a fake xdg-open on PATH recording the URL), change the
// handle.
TEST_F(NetplayOnline, AccountSlotsThroughTheSignInEndpoints) {
    ScratchDir bin("glue-opener");
    const std::string opener = bin / "xdg-open";
    // The script writes to a temporary name and then renames it, so once the file opened exists it
    // is complete. mv is called by its full path because PATH will hold nothing but this
    // directory.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (bin / "opened.tmp") << "' && /bin/mv '"
                          << (bin / "opened.tmp") << "' '" << (bin / "opened") << "'\n";
    chmod(opener.c_str(), 0755);
    const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    // Replaces PATH entirely, so the only xdg-open that can be found is the fake one and no real
    // browser is started.
    setenv("PATH", bin.path.c_str(), 1);
    init();
    ASSERT_TRUE(pump([&] { return t->account_state(nullptr) == 2; }, 8000));
    EXPECT_EQ(t->account_available(nullptr), 1);
    EXPECT_STREQ(t->account_username(nullptr), "hero#1");

    ASSERT_EQ(t->account_sign_out(nullptr), 0);
    ASSERT_TRUE(pump([&] { return t->account_state(nullptr) == 0 && !qnet_account_test_busy(); }, 8000));
    EXPECT_STREQ(t->account_handle(nullptr), "");

    // The sign-in page does not have to exist, since the opener only writes the URL down; the
    // server's script answers the poll by itself.
    server->script(R"({"poll":[200],"start_url":"http://127.0.0.1:1/signin?via=glue"})");
    ASSERT_EQ(t->account_login_begin(nullptr), 0);
    EXPECT_EQ(t->account_state(nullptr), 1);
    ASSERT_TRUE(pump([&] { return t->account_state(nullptr) == 2; }, 8000)) << t->account_error(nullptr);
    EXPECT_STREQ(t->account_handle(nullptr), "Hero");
    EXPECT_STREQ(t->account_error(nullptr), "");
    // The opener is a separate process and may finish after the sign-in has, so its file is waited
    // for.
    ASSERT_TRUE(pump([&] { return std::filesystem::exists(bin / "opened"); }, 4000));
    EXPECT_EQ(slurp(bin / "opened"), "http://127.0.0.1:1/signin?via=glue");

    EXPECT_EQ(t->account_set_handle(nullptr, "Zed"), 0);
    pump([&] { return std::string(t->account_handle(nullptr)) == "Zed"; }, 4000);
    EXPECT_STREQ(t->account_handle(nullptr), "Zed");
    EXPECT_EQ(t->account_set_handle(nullptr, ""), -1);
    setenv("PATH", old_path.c_str(), 1);
}

// The room screens over the real glue's mod rows and the game's real mod
// provider: the host runs one package with a plain feature and one with an
// option whose sister-game file is required. The file is missing until it is
// chosen and checked, and missing again once it is moved or replaced; the
// guest's "Lobby Mods" shows the host's plan lines, options included.
TEST_F(NetplayMods, ScreensFindTheFilesOfAFeatureWithOptionsAndShowThePlanLines) {
    rttest::OnDisk disk;
    // Used twice: the manifest demands a file with these bytes, and the file written below
    // contains them.
    const std::string sister = "the sister game's program bytes";
    disk.place(disk.manifest("vorlen.wide", "0.9",
                             rttest::feature("wide") + rttest::feature("wide2") +
                                 rttest::int_option("wide2", "k", "3", "0", "9") +
                                 rttest::raw_rom("wide2", "sister", sister)));
    // The mod runtime has to be running before its provider is asked for.
    ASSERT_TRUE(disk.start());
    const QarnLauncherCModProvider* p = nes_mod_runtime_launcher_provider_c();
    ASSERT_NE(p, nullptr);
    // The real runtime's operations replace the scripted ones, before joining hands them to the
    // glue.
    ops = runtime_mod_ops();
    desc.mod_ops = &ops;
    join_as_guest({seat(0, "p9"), seat(1, "p0")});
    inject(room("lobby_update", "p9", {seat(0, "p9"), seat(1, me)}, {},
                ",\"match_caps\":{\"input_delay\":4,\"mod_plan\":[{\"id\":\"vorlen.wide\",\"ver\":\"0.9\",\"n\":"
                "\"Wide\",\"f\":\"wide,wide2\"}],\"mod_set\":\"vorlen.wide@0.9/wide;vorlen.wide@0.9/wide2 k=7\"}"));
    ASSERT_TRUE(pump([&] { return t->lobby_mods_count(nullptr) == 1; }));

    LauncherModel m;
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    m.mod_provider = p;
    m.netplay = t;
    m.netplay_available = 1;
    const std::filesystem::path file = disk.tmp.path / "sister.bin", moved = disk.tmp.path / "moved.bin";
    rttest::write_image(file, std::vector<std::uint8_t>(sister.begin(), sister.end()));
    auto missing = [&] { return qui::lobby_local_missing_files(&m, t); };
    // Each step starts from the state the previous one left. The chosen path is set once and
    // stays; afterwards only the file behind it changes. The last step keeps the path but puts in
    // other bytes, so a file that merely exists is not enough.
    const struct {
        const char* step;
        std::function<void()> act;
        bool missing;
    } steps[] = {
        {"not chosen", [] {}, true},
        {"chosen and checked",
         [&] { ASSERT_EQ(p->feature_resource_set_path(p->user, "vorlen.wide", "wide2", "sister", file.c_str()), 1); },
         false},
        {"moved away", [&] { std::filesystem::rename(file, moved); }, true},
        {"moved back", [&] { std::filesystem::rename(moved, file); }, false},
        {"replaced by another file", [&] { rttest::write_image(file, {1, 2, 3}); }, true},
    };
    for (const auto& s : steps) {
        s.act();
        const auto files = missing();
        // Fatal on failure, because the checks below read the first entry.
        ASSERT_EQ(files.size(), s.missing ? 1u : 0u) << s.step;
        if (!s.missing) continue;
        EXPECT_EQ(files[0].package_id, "vorlen.wide") << s.step;
        EXPECT_EQ(files[0].feature_id, "wide2") << s.step;
        EXPECT_STREQ(files[0].resource.id, "sister") << s.step;
    }

    // HeadlessImGui is a test fixture, and the empty body makes it a plain object that can be used
    // inside another test. Its SetUp and TearDown then have to be called by hand, around
    // everything that draws.
    struct Ui : HeadlessImGui {
        void TestBody() override {}
    } ui;
    ui.SetUp();
    qui::g_lobby.mods_open = true;
    // ImGui measures a new window on its first frame and settles its layout on the next ones, so
    // the popup is drawn three times before it is read.
    for (int i = 0; i < 3; ++i) ui.frame([&] { qui::draw_lobby_mods_popup(&m, ui.theme, t, false); });
    const ImDrawList* plan = nullptr;
    // A child window's full name also contains its parent's, so the id is searched for inside it.
    // Active leaves out windows that were not drawn in the last frame.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::strstr(w->Name, "lobby_plan_list")) plan = w->DrawList;
    ASSERT_NE(plan, nullptr);
    const std::string shown = drawn_glyphs(plan);
    // The collected glyphs contain no blanks, so the expected texts are written without them: host
    // runs: wide2 k=7 is looked for as hostruns:wide2k=7.
    EXPECT_NE(shown.find("hostruns:wide"), std::string::npos) << shown;
    EXPECT_NE(shown.find("hostruns:wide2k=7"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("hostruns:wide,wide2"), std::string::npos) << "feature ids are not plan lines: " << shown;
    // g_lobby is shared by the room screens, so the popup is marked closed again.
    qui::g_lobby.mods_open = false;
    ui.TearDown();
}
