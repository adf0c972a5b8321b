// Two launchers' netplay screens as two processes (netplay_screens_driver,
// each over the real netplay host glue) against the project's test lobby
// server, in a private network namespace with loopback and a veth pair that
// holds a private address (hosting advertises a local address). Sign-in
// opens the browser through a recording xdg-open first on PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/net/services/driver_process.h"
#include "tests/net/services/netns_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

struct Launcher {
    std::unique_ptr<DriverProcess> p;
    std::string name;
    // Sends a command and waits for its answer line ("ok", "no", "text",
    // "state" or "online" first); the line.
    std::string ask(const std::string &line, int ms = 8000) {
        p->cmd(line);
        for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
             std::chrono::steady_clock::now() < end;) {
            const std::string got = p->wait_for({""}, ms);
            if (got.rfind("ok ", 0) == 0 || got.rfind("no ", 0) == 0 || got.rfind("text ", 0) == 0 ||
                got.rfind("state ", 0) == 0 || got.rfind("online", 0) == 0)
                return got;
            if (got.empty()) break;
        }
        return "";
    }
    testing::AssertionResult ok(const std::string &line) {
        const std::string got = ask(line);
        if (got.rfind("ok ", 0) == 0) return testing::AssertionSuccess();
        return testing::AssertionFailure() << name << " answered \"" << got << "\" to " << line;
    }
    // Asks `what` until its answer holds every part; the last answer.
    std::string until(const std::string &what, std::initializer_list<std::string> parts, int ms = 15000) {
        std::string got;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
             std::chrono::steady_clock::now() < end;) {
            got = ask(what);
            bool all = !got.empty();
            for (const std::string &part : parts) all = all && got.find(part) != std::string::npos;
            if (all) return got;
            ask("wait 0.1");
        }
        ADD_FAILURE() << name << ": " << what << " never held the parts; last: " << got;
        return got;
    }
};

class NetplayOnlineRun : public ::testing::Test {
protected:
    ScratchDir dir{"netplay-online"};
    std::unique_ptr<LobbyServer> server;

    void SetUp() override {
        QNET_TEST_NETNS_OR_SKIP();
        // A veth pair with a private address: the glue lists it as a host address.
        if (std::system("ip link add npa type veth peer name npb && ip addr add 10.77.0.1/24 dev npa && "
                        "ip link set npa up && ip link set npb up") != 0)
            GTEST_SKIP() << "could not make a veth pair in the private namespace";
        server = std::make_unique<LobbyServer>();
        ASSERT_NE(server->port, 0) << "the test lobby server did not start";
        // The recording browser opener, first on PATH.
        std::filesystem::create_directories(dir / "bin");
        std::ofstream(dir / "bin/xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << (dir / "opened.txt") << "'\n";
        chmod((dir / "bin/xdg-open").c_str(), 0755);
        const std::string path = dir / "bin";
        setenv("PATH", (path + ":" + std::getenv("PATH")).c_str(), 1);
    }
    Launcher start(const std::string &name) {
        std::filesystem::create_directories(dir / name);
        std::filesystem::create_directories(dir / "program");
        Launcher l{std::make_unique<DriverProcess>(
                       NETPLAY_SCREENS_DRIVER,
                       std::vector<std::string>{server->url(), dir / name, dir / "program"}, "state"),
                   name};
        EXPECT_NE(l.p->wait_for({"ready"}, 10000), "") << name << " did not start";
        return l;
    }
    // Mode page -> online card -> sign-in page -> "Sign in with Discord";
    // the page moves on by itself to the connected lobby list.
    void sign_in(Launcher &l) {
        ASSERT_TRUE(l.ok("press screens online/##card"));
        l.until("state", {"\"view\":9"});
        ASSERT_TRUE(l.ok("press screens Sign in with Discord"));
        l.until("state", {"\"view\":3", "\"account\":2", "\"connected\":1"});
    }
    std::string frames_of_all() {
        std::string all;
        for (int c = 0; c < 6; ++c)
            all += qnet_test_http(server->port, "GET", "/test/ws/frames.txt?client=" + std::to_string(c));
        return all;
    }
    // How many creates the server received, from every client.
    int creates() {
        const std::string f = frames_of_all();
        int n = 0;
        for (size_t i = 0; (i = f.find("\"op\":\"create\"", i)) != std::string::npos; ++i) ++n;
        return n;
    }
};

TEST_F(NetplayOnlineRun, HostLockedRoomChatReportBlockAndServerGone) {
    Launcher a = start("a");
    sign_in(a);
    server->script(R"({"player_id":"p-2","poll_handle":"Bea"})");
    Launcher b = start("b");
    sign_in(b);
    const std::string opened = slurp(dir / "opened.txt");
    EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 2) << "both sign-ins opened the browser: " << opened;
    EXPECT_NE(opened.find("http://127.0.0.1/signin"), std::string::npos) << opened;

    // A hosts a locked room from the Host Lobby modal.
    ASSERT_TRUE(a.ok("host"));
    a.until("state", {"\"host_modal\":1", "\"host_ip\":\"10.77.0.1\""});
    ASSERT_TRUE(a.ok("set room_name Locked Room"));
    ASSERT_TRUE(a.ok("set room_password pw1"));
    ASSERT_TRUE(a.ok("press Host_Lobby Create Lobby"));
    a.until("state", {"\"in_lobby\":1", "\"host_modal\":0"});

    // B's list shows it locked; its Join opens the password prompt.
    ASSERT_TRUE(b.ok("refresh"));
    b.until("text", {"Locked Room  [locked]"});
    ASSERT_TRUE(b.ok("press netplay_lobbies netplay_lobby_table/#0/Join")) << "the row's Join";
    b.until("state", {"\"prompt\":1", "\"in_lobby\":0"});
    ASSERT_TRUE(b.ok("prompt pw1"));
    b.until("state", {"\"in_lobby\":1"});

    // A's server chat line reaches B's panel.
    ASSERT_TRUE(a.ok("set server_chat_input   hello from A  "));
    ASSERT_TRUE(a.ok("press netplay_server_chat server_chat/Send"));
    b.until("text", {"Hero", "hello from A"});

    // B reports it: the server records the report with its code.
    ASSERT_TRUE(b.ok("report_last"));
    b.until("state", {"\"report\":1"});
    ASSERT_TRUE(b.ok("press Report_Message Send Report"));
    b.until("state", {"\"report\":0", "Report sent to the moderation queue."});
    std::string frames = frames_of_all();
    EXPECT_NE(frames.find("\"op\":\"chat_report\""), std::string::npos) << frames;
    EXPECT_NE(frames.find("harassment"), std::string::npos) << frames;

    // B blocks A: one set_blocks with A's id, A gone from B's players and chat.
    const std::string rows = b.until("online", {"Hero/"});
    const size_t at = rows.find("Hero/") + 5;
    const std::string a_id = rows.substr(at, rows.find('/', at) - at);
    ASSERT_FALSE(a_id.empty()) << rows;
    const auto blocks_with_a = [&] {
        const std::string f = frames_of_all();
        int n = 0;
        for (size_t i = 0; (i = f.find("\"op\":\"set_blocks\"", i)) != std::string::npos; ++i)
            n += f.substr(i, f.find('\n', i) - i).find(a_id) != std::string::npos;
        return n;
    };
    EXPECT_EQ(blocks_with_a(), 0);
    ASSERT_TRUE(b.ok("block " + a_id + " Hero"));
    b.ask("wait 1");
    EXPECT_EQ(blocks_with_a(), 1) << frames_of_all();
    const std::string text = b.ask("text");
    EXPECT_EQ(text.find("Hero"), std::string::npos) << "blocked: hidden from players and chat: " << text;
    b.ask("wait 0.5");
    EXPECT_EQ(blocks_with_a(), 1) << "sent once per change";

    // The server stops: a refresh ends in the sentence.
    server.reset();
    b.ask("wait 1");
    ASSERT_TRUE(b.ok("refresh"));
    b.until("state", {"Could not reach lobby server."}, 20000);
}

TEST_F(NetplayOnlineRun, AutomatchQueuesAndBothAccept) {
    Launcher a = start("a");
    sign_in(a);
    server->script(R"({"player_id":"p-2","poll_handle":"Bea"})");
    Launcher b = start("b");
    sign_in(b);
    for (Launcher *l : {&a, &b}) {
        ASSERT_TRUE(l->ok("automatch"));
        l->until("text", {"Pick a queue.", "Duel", "1v1", "Release 1.0"});
        ASSERT_TRUE(l->ok("press Automatch #0/Duel")) << "the Duel queue";
        l->until("state", {"\"automatch\":"});
    }
    for (Launcher *l : {&a, &b}) l->until("text", {"Match found", "Accept", "Decline"});
    EXPECT_NE(a.ask("text").find("Bea"), std::string::npos) << "A's opponent";
    for (Launcher *l : {&a, &b}) ASSERT_TRUE(l->ok("press Match_found Accept"));
    for (Launcher *l : {&a, &b}) l->until("state", {"\"in_lobby\":1"});
}

// A server that misbehaves is said to on the page the player is on, never
// shown as an empty lobby: a connection dropped in the room, a create never
// answered or refused (the Host Lobby modal stays open with its line), an upgrade never
// answered or answered wrongly, a busy server's long list, and a list over
// the frame bound. (About 15 s: two of the waits are the real 5 s.)
TEST_F(NetplayOnlineRun, UnansweringServerIsSaidToOnTheScreens) {
    Launcher a = start("a");
    sign_in(a);
    const auto ws = [&](const std::string &path, const std::string &body) {
        qnet_test_http(server->port, "POST", "/test/ws/" + path, body);
    };
    const auto drop = [&] { ws("close", R"({"client":-1,"how":"tcp"})"); };

    // In a room, the server drops the connection.
    ASSERT_TRUE(a.ok("host"));
    a.until("state", {"\"host_modal\":1"});
    ASSERT_TRUE(a.ok("press Host_Lobby Create Lobby"));
    a.until("state", {"\"in_lobby\":1", "\"host_modal\":0"});
    drop();
    a.until("state", {"\"in_lobby\":0", "\"connected\":0",
                      "\"status\":\"Lost the connection to the lobby server. Press Refresh to connect again.\""});

    // A create the server ignores: the modal waits, then says so and stays open.
    ws("config", R"({"refuse_create":"ignore"})");
    ASSERT_TRUE(a.ok("refresh"));
    a.until("state", {"\"connected\":1"});
    ASSERT_TRUE(a.ok("host"));
    a.until("state", {"\"host_modal\":1"});
    ASSERT_TRUE(a.ok("press Host_Lobby Create Lobby"));
    a.until("state", {"\"host_modal\":1", "\"host_status\":\"Creating the lobby"}, 2000);
    a.ask("wait 3");
    a.until("state", {"\"host_modal\":1", "\"in_lobby\":0", "\"host_status\":\"Creating the lobby"}, 500);
    a.until("state", {"\"host_modal\":1", "\"in_lobby\":0",
                      "\"host_status\":\"The lobby server did not answer. Try again, or press Refresh to reconnect.\""},
            6000);
    // A refusal while the modal waits lands on the modal's own line.
    ws("config", R"({"refuse_create":"rooms_closed"})");
    ASSERT_TRUE(a.ok("press Host_Lobby Create Lobby"));
    a.until("state", {"\"host_modal\":1", "\"in_lobby\":0", "\"host_status\":\"Lobby error: rooms_closed\"",
                      "\"status\":\"\""});
    ASSERT_TRUE(a.ok("press Host_Lobby Cancel"));
    a.until("state", {"\"host_modal\":0"});
    ws("config", R"({"refuse_create":""})");

    // Upgrades never answered, or answered wrongly: the attempt ends as unreachable.
    for (const char *mode : {"silent", "wrong"}) {
        SCOPED_TRACE(mode);
        ws("config", std::string(R"({"accept":")") + mode + "\"}");
        drop();
        a.until("state", {"\"connected\":0"});
        ASSERT_TRUE(a.ok("refresh"));
        a.until("state", {"\"connected\":0", "\"status\":\"Could not reach lobby server.\""}, 9000);
    }

    // A busy server's list: every room of this game and every player shown, on each refresh.
    ws("config", R"({"accept":"good","list_extra_rooms":3000,"list_extra_players":40})");
    for (int refresh = 0; refresh < 2; ++refresh) {
        ASSERT_TRUE(a.ok("refresh"));
        a.until("state", {"\"connected\":1", "\"rows\":30", "\"online\":41", "\"status\":\"\""});
    }
    a.until("text", {"Busy room 99", "Busy room 2999", "PLAYERS ONLINE 41"});

    // A list over the bound closes the connection and says why.
    ws("config", R"({"list_extra_rooms":7000})");
    ASSERT_TRUE(a.ok("refresh"));
    a.until("state", {"\"connected\":0", "\"status\":\"The lobby server sent a message too large to read"});
}

// Every answer a create can get ends the Host Lobby modal's wait: its line
// shows the answer (the status line stays empty), Create Lobby is enabled,
// and the next row's press sends the next create. A refused player name
// opens the Player Name modal instead; with a new name the modal creates
// the room under it. (About 12 s: the no-answer row waits the real 5 s.)
TEST_F(NetplayOnlineRun, EveryAnswerToACreateEndsTheHostLobbyWait) {
    Launcher a = start("a");
    sign_in(a);
    const auto ws = [&](const std::string &body) { qnet_test_http(server->port, "POST", "/test/ws/config", body); };
    struct Answer {
        const char *refuse;  // the test server's refuse_create: an error code, "ignore" or "close"
        const char *line;    // the start of the modal's line after the answer
        const char *other;   // a further part of the state ("" none)
        const char *create = "\"create\":1";  // Create Lobby after the answer
    };
    const std::string lobby_name = "\"host_error\":\"That lobby name can't be used. Please rename the lobby.\"";
    const Answer answers[] = {
        {"lobby_name_rejected", "\"", lobby_name.c_str()},
        {"password_invalid", "That password can't be used.", ""},
        {"need_players", "Need two players before starting.", ""},
        {"missing_endpoints", "Peer connection info missing", ""},
        {"host_slot_fixed", "Host stays in seat 1.", ""},
        {"not_host", "Only the host can start the match.", ""},
        {"not_all_ready", "Lobby server is outdated (ready gate).", ""},
        {"connect_timeout_ice", "Online connection timed out.", ""},
        {"connect_timeout_lan", "LAN connection timed out.", ""},
        {"peer_disconnected", "The other player stopped responding.", ""},
        {"peer_other_build", "The other player runs another build of the game.", ""},
        {"peer_other_game_file", "The other player's game file is another dump of the game.", ""},
        {"peer_capability_mismatch", "The other player's game differs from yours", ""},
        {"peer_refused", "The other player's game refused the match.", ""},
        {"peer_left", "The other player left before the match started.", ""},
        {"match_over", "The match you reached is already over.", ""},
        {"transport_unavailable", "Online transport could not start.", ""},
        {"netplay_start_failed", "Netplay could not start.", ""},
        {"disc_mismatch", "Disc dump does not match the host", ""},
        {"version_mismatch", "Game version does not match the lobby.", ""},
        {"game_mismatch", "This lobby is for a different game.", ""},
        {"peer_needs_mods", "Cannot start yet: a player is missing mods", ""},
        {"peer_not_ready", "Cannot start yet: a player has not selected their copy", ""},
        {"local_not_ready", "Cannot start yet: select your copy of the game first.", ""},
        {"peer_needs_files", "Cannot start yet: a player has not selected the files", ""},
        {"need_mods", "This lobby needs mods you do not have.", ""},
        {"mod_offer_too_large", "Too many mods installed to announce to the lobby.", ""},
        {"lobby_unreachable", "Could not reach lobby server.", ""},
        {"lobby_lost", "Lost the connection to the lobby server.", ""},
        {"lobby_message_too_large", "The lobby server sent a message too large to read", ""},
        {"lobby_no_answer", "The lobby server did not answer.", ""},
        {"ice_not_connected", "Couldn't start: not every player has a connection", ""},
        {"host_relay_unproven", "Couldn't start through the host: a guest hasn't proven", ""},
        {"host_relay_spectators", "A match carried by the host can't include spectators.", ""},
        {"relay_unavailable", "Couldn't start through the host. A guest", ""},
        {"cooldown", "Matchmaking: Cooldown For Declining", ""},
        {"rooms_closed", "Lobby error: rooms_closed", ""},
        {"ignore", "The lobby server did not answer. Try again, or press Refresh to reconnect.", ""},
        {"close", "Lost the connection to the lobby server.", "\"connected\":0"},
        // The Player Name modal takes the Host Lobby modal's place until it closes.
        {"name_rejected", "\"", "\"player_error\":\"That name can't be used. Please pick another one.\"",
         "\"create\":-1"},
    };
    ASSERT_TRUE(a.ok("host"));
    a.until("state", {"\"host_modal\":1", "\"create\":1"});
    int sent = 0;
    for (const Answer &r : answers) {
        SCOPED_TRACE(r.refuse);
        if (a.ask("state").find("\"connected\":1") == std::string::npos) {
            ASSERT_TRUE(a.ok("refresh"));
            a.until("state", {"\"connected\":1"});
        }
        ws(std::string(R"({"refuse_create":")") + r.refuse + "\"}");
        ASSERT_TRUE(a.ok("press Host_Lobby Create Lobby"));
        const std::string got = a.until(
            "state", {"\"host_modal\":1", "\"in_lobby\":0", "\"status\":\"\"", std::string("\"host_status\":\"") + r.line,
                      r.create, r.other},
            9000);
        EXPECT_EQ(got.find("Creating the lobby"), std::string::npos) << got;
        EXPECT_EQ(creates(), ++sent) << "one create a press";
    }
    // The refused player name: the Player Name modal asks for another, alone
    // (opened once, not in turn with the Host Lobby modal every frame); with
    // the new name the Host Lobby modal is back and creates the room under it.
    const auto popup_opened = [](const std::string &state) {
        const size_t at = state.find("\"popup_opened\":");
        return at == std::string::npos ? std::string() : state.substr(at, state.find(',', at) - at);
    };
    const std::string asked = a.until("state", {"\"player_modal\":1", "\"popup\":\"Player Name\""});
    a.ask("wait 0.3");
    const std::string later = a.ask("state");
    EXPECT_NE(later.find("\"popup\":\"Player Name\""), std::string::npos) << later;
    EXPECT_EQ(popup_opened(later), popup_opened(asked)) << later;
    ASSERT_TRUE(a.ok("set player_name_edit Hero Two"));
    ASSERT_TRUE(a.ok("press Player_Name Save"));
    a.until("state", {"\"player_modal\":0", "\"host_modal\":1", "\"create\":1"});
    ws(R"({"refuse_create":""})");
    ASSERT_TRUE(a.ok("press Host_Lobby Create Lobby"));
    a.until("state", {"\"in_lobby\":1", "\"host_modal\":0", "\"host_status\":\"\""});
    EXPECT_EQ(creates(), sent + 1);
    const std::string f = frames_of_all();
    const size_t last = f.rfind("\"op\":\"create\"");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(f.substr(last, f.find('\n', last) - last).find("\"display_name\":\"Hero Two\""), std::string::npos)
        << f.substr(last, f.find('\n', last) - last);
}

// A create answered after the client's 5 s bound: the modal first says the
// server did not answer, with Create Lobby enabled; the late room is then
// entered as a timely one is: Host Lobby closes with its line cleared, one
// create was sent, and the network settings file holds the address and port
// the create sent. (About 10 s: the server answers at 7 s.)
TEST_F(NetplayOnlineRun, ALateAnswerToACreateEntersTheRoomAndClosesHostLobby) {
    Launcher a = start("a");
    sign_in(a);
    qnet_test_http(server->port, "POST", "/test/ws/config", R"({"create_delay_ms":7000})");
    ASSERT_TRUE(a.ok("host"));
    a.until("state", {"\"host_modal\":1", "\"create\":1", "\"host_ip\":\"10.77.0.1\""});
    ASSERT_TRUE(a.ok("press Host_Lobby Create Lobby"));
    const std::string waiting = a.until("state", {"\"host_status\":\"Creating the lobby", "\"create\":0"}, 2000);
    const size_t at = waiting.find("\"host_port\":\"") + 13;
    const std::string port = waiting.substr(at, waiting.find('"', at) - at);
    ASSERT_FALSE(port.empty()) << waiting;

    a.until("state", {"\"host_modal\":1", "\"in_lobby\":0", "\"create\":1", "\"popup\":\"Host Lobby\"",
                      "\"host_status\":\"The lobby server did not answer. Try again, or press Refresh to reconnect.\""},
            9000);
    const std::string room =
        a.until("state", {"\"in_lobby\":1", "\"host\":1", "\"host_modal\":0", "\"popup\":\"\""}, 15000);
    EXPECT_NE(room.find("\"host_status\":\"\""), std::string::npos) << room;
    EXPECT_NE(room.find("\"lan_room\":0"), std::string::npos) << room;
    a.ask("wait 0.5");
    const std::string later = a.ask("state");
    EXPECT_NE(later.find("\"host_modal\":0"), std::string::npos) << "stays closed: " << later;
    EXPECT_EQ(later.find("Host Lobby"), std::string::npos) << later;
    EXPECT_EQ(creates(), 1) << frames_of_all();
    const std::string saved = slurp(dir / "a/saves/netplay/network settings");
    EXPECT_NE(saved.find("preferred_ip=10.77.0.1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("preferred_port=" + port + "\n"), std::string::npos) << port << ": " << saved;
}

// LAN: A hosts a LAN room from the Host Lobby modal; B in LAN mode lists it
// (the two share the lobby file beside the program, as two copies on one
// machine do) and joins with the row's Join button. Neither signs in.
TEST_F(NetplayOnlineRun, LanRoomHostedAndJoinedWithTheRowsButton) {
    Launcher a = start("a");
    Launcher b = start("b");
    for (Launcher *l : {&a, &b}) {
        ASSERT_TRUE(l->ok("press screens lan/##card"));
        l->until("state", {"\"view\":3", "\"mode\":1"});
        ASSERT_TRUE(l->ok("set player_name_edit " + l->name + "-player"));
        ASSERT_TRUE(l->ok("press Player_Name Save")) << "the list asks for a name";
    }
    ASSERT_TRUE(a.ok("host"));
    a.until("state", {"\"host_modal\":1", "\"host_ip\":\"10.77.0.1\""});
    ASSERT_TRUE(a.ok("press Host_Lobby Create Lobby"));
    a.until("state", {"\"in_lobby\":1", "\"host\":1", "\"host_modal\":0"});
    EXPECT_EQ(server->count("/auth/discord/start"), 0) << "LAN play needs no sign-in";
    ASSERT_TRUE(b.ok("refresh_lan"));
    b.until("text", {"a-player's Lobby"});
    ASSERT_TRUE(b.ok("press netplay_lobbies netplay_lobby_table/#0/Join"));
    b.until("state", {"\"in_lobby\":1", "\"lan_room\":1"});
}

}  // namespace
