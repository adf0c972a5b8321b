// The game's unattended lobby self-test through the program: a host and a
// guest copy of the translated netplay variant of the demo (identical mods
// roots, each with its own credential beside it) and the test lobby server,
// all in a fresh loopback-only namespace; and the rows that end a run with
// exit code 2 and their line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/net/services/lobby_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

struct Peer {
    std::string role;     // "host" or "guest"
    std::string player;   // the credential beside the program ("" none)
    std::vector<std::string> env;
    bool windowed = false;  // a hidden window, unpaced, no launcher, dummy audio
    bool lobby_play = false;  // the scripted-launcher program, PLAY from a room
    std::vector<std::string> args = {};  // appended to the command line
};

struct Outcome {
    int host = -1, guest = -1;  // exit codes (-2 timed out, -1 not run)
    std::string host_out, guest_out;
    int watched_mode = -1;  // the watched file's mode bits once it appeared (-1 never)
};

// A private copy of the program in its own folder with its credential.
std::string install(const ScratchDir &dir, const Peer &p) {
    const std::string folder = dir / p.role;
    std::filesystem::create_directories(folder);
    const std::string exe = folder + "/vorlen2";
    std::filesystem::copy_file(p.lobby_play ? VORLEN2_LOBBY_PLAY : VORLEN2_DEMO_NETPLAY, exe,
                               std::filesystem::copy_options::overwrite_existing);
    chmod(exe.c_str(), 0755);
    if (!p.player.empty()) std::ofstream(folder + "/netplay_secret") << p.player << "\n";
    return exe;
}

ChildProgram program(const ScratchDir &dir, const Peer &p, const std::string &url) {
    ChildProgram c;
    // Identical (empty) catalogs, one per peer: each commits its own state.
    const std::string mods = dir / (p.role + "/mods");
    std::filesystem::create_directories(mods);
    c.argv = {install(dir, p), VORLEN_DEMO_NETPLAY_ROM, "--mods-root", mods};
    c.out_path = dir / (p.role + ".out");
    c.dir = dir / p.role;
    if (p.lobby_play) {
    } else if (p.windowed)
        c.argv.insert(c.argv.end(), {"--hidden", "--uncapped", "--exit-after", "100000"});
    else
        c.argv.insert(c.argv.end(), {"--headless", "--frames", "240"});
    // No session bus: the credential stays in its file beside the program.
    c.env = {"QNET_LOBBY_URL=" + url, "DBUS_SESSION_BUS_ADDRESS=disabled:", "NES_LOBBY_SELFTEST_LOBBY=selftest-room"};
    if (p.lobby_play) {
        // The scripted netplay screens; a picture every 120 frames.
        c.argv.insert(c.argv.end(), {"--hidden", "--uncapped", "--exit-after", "100000", "--present-out",
                                     dir / (p.role + "/shot.png"), "--present-every", "120"});
        c.env.insert(c.env.end(), {"LOBBY_PLAY_ROLE=" + p.role, "LOBBY_PLAY_ROOM=play-room", "NES_NET_MATCH_TICKS=240",
                                   "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
        return c;
    }
    c.env.push_back("NES_LOBBY_SELFTEST=" + p.role);
    if (p.role == "guest") c.env.push_back("NES_LOBBY_SELFTEST_GUEST_BIND=0.0.0.0:7101");
    // A windowed copy ends each match after 240 ticks and skips the launcher.
    if (p.windowed)
        c.env.insert(c.env.end(), {"NES_LOBBY_SELFTEST_WINDOW=1", "NES_NET_MATCH_TICKS=240", "SDL_AUDIODRIVER=dummy",
                                   "ZUVUDOZ_NO_LAUNCHER=1", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
    c.env.insert(c.env.end(), p.env.begin(), p.env.end());
    c.argv.insert(c.argv.end(), p.args.begin(), p.args.end());
    return c;
}

// The server (with `ws_config` applied) and the peers in one fresh
// namespace; a peer with an empty role is not run.
// A `watch` path is polled while the host starts (up to 20 s) for its mode.
Outcome run_selftest(const ScratchDir &dir, const Peer &host, const Peer &guest, const std::string &ws_config = "",
                     bool server = true, int seconds = 90, const std::string &watch = "") {
    const std::string codes = dir / "codes";
    const ChildExit e = run_timed(
        [&] {
            if (!qnet_test_enter_netns().empty()) return 77;
            WsServer srv(R"({"known":{"p-1":"s1","p-2":"s2"}})");
            if (server && srv.port == 0) return 78;
            if (!ws_config.empty()) srv.config(ws_config);
            const std::string url = server ? srv.url() : "ws://127.0.0.1:9/ws";
            const pid_t h = host.role.empty() ? -1 : start_program(program(dir, host, url));
            usleep(200 * 1000);
            const pid_t g = guest.role.empty() ? -1 : start_program(program(dir, guest, url));
            int mode = -1;
            struct stat st;
            for (int i = 0; !watch.empty() && mode < 0 && i < 1000; ++i) {
                if (stat(watch.c_str(), &st) == 0) mode = int(st.st_mode & 0777);
                usleep(20 * 1000);
            }
            const ChildExit he = h > 0 ? child_wait(h, seconds) : ChildExit{};
            const ChildExit ge = g > 0 ? child_wait(g, seconds) : ChildExit{};
            for (int client = 0; server && client < srv.clients(); ++client) {
                std::ofstream f(dir / ("frames" + std::to_string(client) + ".txt"));
                for (const std::string &line : srv.frames(client)) f << line << "\n";
            }
            std::ofstream(codes) << (h < 0 ? -1 : he.timed_out ? -2 : he.code) << " "
                                 << (g < 0 ? -1 : ge.timed_out ? -2 : ge.code) << " " << mode;
            return 0;
        },
        dir / "run.out", dir / "run.err", seconds * 2 + 20);
    Outcome o;
    if (e.code == 77 || e.code == 78) return o;
    std::ifstream(codes) >> o.host >> o.guest >> o.watched_mode;
    o.host_out = slurp(dir / "host.out");
    o.guest_out = slurp(dir / "guest.out");
    if (std::getenv("LOBBY_DEBUG_FRAMES"))
        for (int client = 0; client < 4; ++client)
            std::fprintf(stderr, "== frames of client %d\n%s", client,
                         slurp(dir / ("frames" + std::to_string(client) + ".txt")).c_str());
    return o;
}

bool netns_available() {
    ScratchDir dir("netns-probe");
    const ChildExit e = run_timed([] { return qnet_test_enter_netns().empty() ? 0 : 1; }, dir / "o", dir / "e", 10);
    return e.code == 0;
}

std::string tail(const std::string &s) { return s.substr(s.size() > 8000 ? s.size() - 8000 : 0); }

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(LobbySelftest, TwoRoundsThenOffline) {
    if (!netns_available()) GTEST_SKIP() << "needs private network namespaces";
    ScratchDir dir("lobby-selftest");
    const std::vector<std::string> env = {"NES_LOBBY_SELFTEST_ROUNDS=2", "NES_LOBBY_SELFTEST_THEN_OFFLINE=1"};
    const Outcome o = run_selftest(dir, {"host", "p-1 s1", env}, {"guest", "p-2 s2", env});
    ASSERT_NE(o.host, -1) << "the namespace or the server did not start";
    EXPECT_EQ(o.host, 0) << tail(o.host_out);
    EXPECT_EQ(o.guest, 0) << tail(o.guest_out);
    const std::regex barrier("nes_netplay: boot barrier passed after [0-9]+ ms");
    for (const std::string *out : {&o.host_out, &o.guest_out}) {
        EXPECT_EQ(std::distance(std::sregex_iterator(out->begin(), out->end(), barrier), std::sregex_iterator()), 2)
            << "both matches played\n" << tail(*out);
        EXPECT_EQ(count(*out, "[lobby-selftest] starting fresh offline in the same process\n"), 1u) << tail(*out);
        EXPECT_NE(out->find("nes_lobby: identity game=\""), std::string::npos);
    }
    for (int round : {1, 2}) {
        // After the last round the other copy may already have left.
        const std::string r = std::to_string(round), members = round == 1 ? "members=2 " : "members=";
        EXPECT_NE(o.host_out.find("[lobby-selftest] host after match " + r +
                                  " back in the room: in_lobby=1 is_host=1 " + members),
                  std::string::npos)
            << tail(o.host_out);
        EXPECT_NE(o.guest_out.find("[lobby-selftest] guest after match " + r +
                                   " back in the room: in_lobby=1 is_host=0 " + members),
                  std::string::npos)
            << tail(o.guest_out);
        EXPECT_NE(o.host_out.find("[lobby-selftest] host round=" + r + " fill_launch=1 slot=0"), std::string::npos);
        EXPECT_NE(o.guest_out.find("[lobby-selftest] guest round=" + r + " fill_launch=1 slot=1"), std::string::npos);
    }
    EXPECT_NE(o.guest_out.find("[lobby-selftest] guest joined "), std::string::npos);
}

// Two LAN rounds without a server: the host's room goes into the lobby file
// beside its program and listens for Direct IP; the guest joins by address,
// both play, and the rematch seats them again in the same room.
TEST(LobbySelftest, LanTwoRoundsAndTheRematch) {
    if (!netns_available()) GTEST_SKIP() << "needs private network namespaces";
    ScratchDir dir("lobby-selftest-lan");
    const std::vector<std::string> env = {"NES_LOBBY_SELFTEST_LAN=1", "NES_LOBBY_SELFTEST_ROUNDS=2"};
    const std::string file = dir / "host/netplay_lan_lobby.txt";
    const Outcome o = run_selftest(dir, {"host", "", env}, {"guest", "", env}, "", false, 90, file);
    ASSERT_NE(o.host, -1) << "the namespace did not start";
    EXPECT_EQ(o.host, 0) << tail(o.host_out);
    EXPECT_EQ(o.guest, 0) << tail(o.guest_out);
    EXPECT_EQ(o.watched_mode, 0600) << "the lobby file beside the host's program";
    EXPECT_FALSE(std::filesystem::exists(file)) << "removed when the host left";
    EXPECT_FALSE(std::filesystem::exists(dir / "guest/netplay_lan_lobby.txt"));
    for (const std::string *out : {&o.host_out, &o.guest_out}) {
        EXPECT_EQ(count(*out, "desyncs=0 "), 2u) << tail(*out);
        for (int round : {1, 2})
            EXPECT_NE(out->find(std::string("[lobby-selftest] ") + (out == &o.host_out ? "host" : "guest") +
                                " round=" + std::to_string(round) + " fill_launch=1 slot=" +
                                (out == &o.host_out ? "0" : "1")),
                      std::string::npos)
                << tail(*out);
    }
    EXPECT_NE(o.host_out.find("qarn_netplay: LAN rematch: listening on 0.0.0.0:17790 again"), std::string::npos)
        << tail(o.host_out);
    EXPECT_NE(o.guest_out.find("qarn_netplay: LAN rematch: re-seated with the host at 127.0.0.1:17790"),
              std::string::npos)
        << tail(o.guest_out);
    EXPECT_NE(o.guest_out.find("[lobby-selftest] guest after match 1 back in the room: in_lobby=1 is_host=0 members=2 "
                               "last_error=\"\""),
              std::string::npos)
        << tail(o.guest_out);
}

// LAN rounds that go another way: a guest whose first join names no
// address is refused and goes on; a guest started with another --align
// meets the host's boot digest and both runs end with exit code 2.
TEST(LobbySelftest, LanBadJoinAndBootDigestMismatch) {
    if (!netns_available()) GTEST_SKIP() << "needs private network namespaces";
    const std::vector<std::string> lan = {"NES_LOBBY_SELFTEST_LAN=1"};
    {
        ScratchDir dir("lobby-selftest-lan-bad");
        std::vector<std::string> env = lan;
        env.push_back("NES_LOBBY_SELFTEST_BAD_JOIN=1");
        const Outcome o = run_selftest(dir, {"host", "", lan}, {"guest", "", env}, "", false, 60);
        ASSERT_NE(o.host, -1);
        EXPECT_EQ(o.host, 0) << tail(o.host_out);
        EXPECT_EQ(o.guest, 0) << tail(o.guest_out);
        EXPECT_NE(o.guest_out.find("[lobby-selftest] malformed direct join rc=-3 in_lobby=0\n"), std::string::npos)
            << tail(o.guest_out);
        EXPECT_NE(o.guest_out.find("[lobby-selftest] guest round=1 fill_launch=1 slot=1"), std::string::npos);
    }
    {
        ScratchDir dir("lobby-selftest-lan-align");
        Peer guest{"guest", "", lan};
        guest.args = {"--align", "1"};
        const Outcome o = run_selftest(dir, {"host", "", lan}, guest, "", false, 60);
        ASSERT_NE(o.host, -1);
        EXPECT_EQ(o.host, 2) << tail(o.host_out);
        EXPECT_EQ(o.guest, 2) << tail(o.guest_out);
        EXPECT_NE(o.host_out.find("[lobby-selftest] host after match 1 back in the room: in_lobby=1 is_host=1 "
                                  "members=2 last_error=\"boot_digest_mismatch\""),
                  std::string::npos)
            << tail(o.host_out);
        EXPECT_NE(o.guest_out.find("[lobby-selftest] guest after match 1 back in the room: in_lobby=1 is_host=0 "
                                   "members=2 last_error=\"boot_digest_mismatch\""),
                  std::string::npos)
            << tail(o.guest_out);
    }
}

// The windowed form under Xvfb: a windowed host and a headless guest play
// one lobby round; the window's match ends by its tick count.
class LobbySelftestWindowed : public XvfbSuite {};

TEST_F(LobbySelftestWindowed, WindowedHostHeadlessGuest) {
    if (!netns_available()) GTEST_SKIP() << "needs private network namespaces";
    ScratchDir dir("lobby-selftest-window");
    Peer host{"host", "p-1 s1", {}, true};
    const Outcome o = run_selftest(dir, host, {"guest", "p-2 s2", {}});
    ASSERT_NE(o.host, -1) << "the namespace or the server did not start";
    EXPECT_EQ(o.host, 0) << tail(o.host_out);
    EXPECT_EQ(o.guest, 0) << tail(o.guest_out);
    EXPECT_NE(o.host_out.find("nes_netplay: boot barrier passed after "), std::string::npos) << tail(o.host_out);
    EXPECT_NE(o.guest_out.find("nes_netplay: boot barrier passed after "), std::string::npos) << tail(o.guest_out);
    // (The guest may have left already: its run ends with its round.)
    EXPECT_NE(o.host_out.find("[lobby-selftest] host after match 1 back in the room: in_lobby=1 is_host=1 members="),
              std::string::npos)
        << tail(o.host_out);
    EXPECT_EQ(o.host_out.find("starting fresh offline"), std::string::npos);
}

// LAN rounds with the guest windowed: two matches and the rematch between.
TEST_F(LobbySelftestWindowed, LanWindowedGuest) {
    if (!netns_available()) GTEST_SKIP() << "needs private network namespaces";
    ScratchDir dir("lobby-selftest-lan-window");
    const std::vector<std::string> env = {"NES_LOBBY_SELFTEST_LAN=1", "NES_LOBBY_SELFTEST_ROUNDS=2"};
    const Outcome o = run_selftest(dir, {"host", "", env}, {"guest", "", env, true}, "", false, 90);
    ASSERT_NE(o.host, -1);
    EXPECT_EQ(o.host, 0) << tail(o.host_out);
    EXPECT_EQ(o.guest, 0) << tail(o.guest_out);
    for (int round : {1, 2}) {
        const std::string r = std::to_string(round);
        EXPECT_NE(o.host_out.find("[lobby-selftest] host round=" + r + " fill_launch=1 slot=0"), std::string::npos)
            << tail(o.host_out);
        EXPECT_NE(o.guest_out.find("[lobby-selftest] guest round=" + r + " fill_launch=1 slot=1"), std::string::npos)
            << tail(o.guest_out);
    }
    EXPECT_EQ(count(o.host_out, "desyncs=0 "), 2u) << tail(o.host_out);
    EXPECT_NE(o.guest_out.find("qarn_netplay: LAN rematch: re-seated with the host at 127.0.0.1:17790"),
              std::string::npos)
        << tail(o.guest_out);
}

// End to end: two windowed copies whose launcher screens are a script press
// PLAY from a lobby room, play the match, come back to the launcher with
// the auto-connect flag set and still in the room, close it and exit 0.
TEST_F(LobbySelftestWindowed, PlayFromALobbyRoomAndBack) {
    if (!netns_available()) GTEST_SKIP() << "needs private network namespaces";
    ScratchDir dir("lobby-play");
    Peer host{"host", "p-1 s1", {}, true, true}, guest{"guest", "p-2 s2", {}, true, true};
    const Outcome o = run_selftest(dir, host, guest);
    ASSERT_NE(o.host, -1) << "the namespace or the server did not start";
    EXPECT_EQ(o.host, 0) << tail(o.host_out);
    EXPECT_EQ(o.guest, 0) << tail(o.guest_out);
    for (const std::string *out : {&o.host_out, &o.guest_out}) {
        EXPECT_NE(out->find("[lobby-play] launch rc=0 valid=1\n"), std::string::npos) << tail(*out);
        EXPECT_NE(out->find("nes_netplay: boot barrier passed after "), std::string::npos) << tail(*out);
        EXPECT_NE(out->find("[netplay selftest] role="), std::string::npos);
    }
    EXPECT_NE(o.host_out.find("[lobby-play] back auto_connect=1 in_lobby=1 is_host=1 members=2\n"), std::string::npos)
        << tail(o.host_out);
    EXPECT_NE(o.guest_out.find("[lobby-play] back auto_connect=1 in_lobby=1 is_host=0 members=2\n"), std::string::npos)
        << tail(o.guest_out);
    // Both windows drew the match (a person compares the pictures; with
    // LOBBY_PLAY_KEEP_SHOTS=FOLDER they are copied there).
    for (const char *role : {"host", "guest"}) {
        int shots = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir / role)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("shot_", 0) != 0) continue;
            ++shots;
            if (const char *keep = std::getenv("LOBBY_PLAY_KEEP_SHOTS"))
                std::filesystem::copy_file(e.path(), std::string(keep) + "/" + role + "_" + name,
                                           std::filesystem::copy_options::overwrite_existing);
        }
        EXPECT_GT(shots, 0) << role;
    }
}

// Rows that end a lone host's run with exit code 2 before any match.
TEST(LobbySelftest, RunsEndingInExitTwo) {
    if (!netns_available()) GTEST_SKIP() << "needs private network namespaces";
    struct Row {
        const char *name;
        std::string player;
        std::string ws_config;
        bool server;
        const char *says;
    } rows[] = {
        {"signed out", "", "", true, "[lobby-selftest] connect failed\n"},
        {"no server", "p-1 s1", "", false, "[lobby-selftest] connect failed\n"},
        {"server closes before the welcome", "p-1 s1", R"({"accept":"close"})", true,
         "[lobby-selftest] disconnected before identity: "},
    };
    for (const Row &r : rows) {
        ScratchDir dir("lobby-selftest-row");
        const Outcome o = run_selftest(dir, {"host", r.player, {}}, {}, r.ws_config, r.server, 30);
        ASSERT_NE(o.host, -1) << r.name;
        EXPECT_EQ(o.host, 2) << r.name << "\n" << tail(o.host_out);
        EXPECT_NE(o.host_out.find(r.says), std::string::npos) << r.name << "\n" << tail(o.host_out);
        EXPECT_EQ(o.host_out.find("boot barrier passed"), std::string::npos) << r.name;
    }
}

// The host's caps name a connection type this game does not list: the host
// does not turn the launch into a record and ends with exit code 2. The
// guest refuses the same launch, unless the host's room closed before the
// guest read it (a slow machine): then it looks for the room until the test
// ends it; either way it plays nothing.
TEST(LobbySelftest, LaunchWithAnUnlistedVariantEndsTheRun) {
    if (!netns_available()) GTEST_SKIP() << "needs private network namespaces";
    ScratchDir dir("lobby-selftest-variant");
    const Outcome o = run_selftest(dir, {"host", "p-1 s1", {}}, {"guest", "p-2 s2", {}},
                                   R"({"launch_caps":{"session_variant":5}})", true, 30);
    ASSERT_NE(o.host, -1) << "the namespace or the server did not start";
    EXPECT_EQ(o.host, 2) << tail(o.host_out);
    EXPECT_NE(o.host_out.find("[lobby-selftest] host round=1 fill_launch=0 "), std::string::npos) << tail(o.host_out);
    if (o.guest != -2) {
        EXPECT_EQ(o.guest, 2) << tail(o.guest_out);
        EXPECT_NE(o.guest_out.find("[lobby-selftest] guest round=1 fill_launch=0 "), std::string::npos)
            << tail(o.guest_out);
    }
    EXPECT_EQ(o.host_out.find("boot barrier passed"), std::string::npos);
    EXPECT_EQ(o.guest_out.find("boot barrier passed"), std::string::npos);
}

}  // namespace
