// An online room through two real launchers (private copies of the
// translated netplay variant, each in its own folder with its own mods
// root) against the project's test lobby server, in a fresh network
// namespace with a veth pair (hosting advertises a local address) and the
// suite's Xvfb. Each launcher is driven by its script: the mode page's
// online card and "Sign in with Discord" (a recording xdg-open first on
// PATH), then the host's Host Lobby and Create Lobby, the guest's Refresh
// and the listed room's Join, typed room chat, and the room's mods popup.
// The host switches on a feature of a fixture package that only its mods
// root holds; the guest's "Lobby Mods" lists the package missing, and its
// Download ends in the transfer's own reason.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mods/runtime/crc32.h"
#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/net/services/netns_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

namespace fs = std::filesystem;

// Places in the launcher's default 1100 x 880 window.
constexpr const char *kOnlineCard = "click:678,290", *kSignIn = "click:143,305", *kHostLobby = "click:118,818",
                     *kCreateLobby = "click:524,614", *kRefresh = "click:463,818", *kFirstRowJoin = "click:689,200",
                     *kChatInput = "click:845,745", *kChatSend = "click:1039,745", *kRoomMods = "click:388,818",
                     *kFirstFeatureBox = "click:331,340", *kModsClose = "click:349,624",
                     *kDownload = "click:390,627";
// Flag cells of the seat rows P1 and P2, and two text lines of the guest's
// "Lobby Mods" with one mod missing: the missing count and, below the
// Download button, the transfer's failure.
struct Box {
    int x, y, w, h;
};
constexpr Box kFlagP1{110, 228, 24, 18}, kFlagP2{110, 274, 24, 18}, kMissingLine{290, 522, 400, 18},
    kFailedLine{290, 652, 400, 18};

std::string shot_path(const char *name) {
    fs::create_directories(SCREENSHOT_DIR);
    return std::string(SCREENSHOT_DIR) + "/" + name;
}

// Pixels of the box in a PNG for which `match` (r, g, b) holds; -1 when the
// file cannot be read.
template <typename Match>
long pixels(const std::string &png, Box b, Match match) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return -1;
    long count = 0;
    for (int y = b.y; y < b.y + b.h && y < h; ++y)
        for (int x = b.x; x < b.x + b.w && x < w; ++x) {
            const unsigned char *p = px + 3 * (size_t(y) * size_t(w) + size_t(x));
            count += match(p[0], p[1], p[2]);
        }
    stbi_image_free(px);
    return count;
}
bool yellow(int r, int g, int b) { return r > 180 && g > 150 && b < 100; }
bool red(int r, int g, int b) { return r > 150 && g < 90 && b < 90; }
bool amber(int r, int g, int b) { return r > 190 && g > 120 && g < 200 && b < 110; }

// One launcher: the program and the demo cartridge in its own folder, its
// own mods root, the hidden launcher window, the lobby server's URL and a
// script.
struct OnlineLauncher {
    std::string dir;
    ChildProgram program;
    OnlineLauncher(const ScratchDir &scratch, const std::string &name, const std::string &script) {
        dir = scratch / name;
        fs::create_directories(dir + "/mods");
        fs::copy_file(VORLEN2_DEMO_NETPLAY, dir + "/vorlen2");
        chmod((dir + "/vorlen2").c_str(), 0755);
        fs::copy_file(VORLEN_DEMO_NETPLAY_ROM, dir + "/demo.nes");
        program.argv = {dir + "/vorlen2", dir + "/demo.nes", "--hidden", "--no-save", "--mods-root", dir + "/mods"};
        program.out_path = dir + "/out.txt";
        program.dir = dir;
        program.env = {"SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "VIZ_TEST_HIDDEN=1",
                       "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "PATH=" + (scratch / "bin") + ":" +
                       std::getenv("PATH"), "VIZ_SCRIPT=" + script};
    }
};

// A package that targets the demo cartridge, with one feature.
void write_fixture_package(const std::string &mods_root) {
    const std::string rom = slurp(VORLEN_DEMO_NETPLAY_ROM);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x",
                  crc32_compute(rom.data() + 16, rom.size() - 16));
    const std::string folder = mods_root + "/packages/demo.colours/1.0";
    fs::create_directories(folder);
    std::ofstream(folder + "/manifest.toml")
        << "format_version = 1\nid = \"demo.colours\"\nversion = \"1.0\"\nname = \"Colour pack\"\n"
           "author = \"Ann and Bo\"\n[[target]]\ngame_id = \"vorlen-2-usa\"\nrom_crc32 = \""
        << crc << "\"\n[[feature]]\nid = \"palette\"\nname = \"Bright palette\"\ngroup = \"Video\"\n";
}

bool wait_for_text(const std::string &file, const std::string &text, int seconds) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(200)))
        if (slurp(file).find(text) != std::string::npos) return true;
    return false;
}

class NetplayOnlineRoom : public XvfbSuite {};

TEST_F(NetplayOnlineRoom, SeatedChattingAndAMissingModThatThisBuildCannotFetch) {
    ScratchDir dir("lobby-online-room");
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin/xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << (dir / "opened.txt") << "'\n";
    chmod((dir / "bin/xdg-open").c_str(), 0755);
    const std::string host_room = shot_path("lobby_online_host.png"), guest_room = shot_path("lobby_online_guest.png"),
                      host_mods = shot_path("lobby_online_host_mods.png"),
                      missing = shot_path("lobby_online_mods_missing.png"),
                      failed = shot_path("lobby_online_transfer_failed.png");
    for (const std::string &f : {host_room, guest_room, host_mods, missing, failed}) fs::remove(f);
    const std::string sign_in = std::string("view:netplay_mode;wait:10;") + kOnlineCard + ";wait:30;" + kSignIn +
                                ";wait:300;";
    const auto say = [](const char *text) {
        return std::string(kChatInput) + ";wait:5;text:" + text + ";wait:5;" + kChatSend + ";";
    };
    // The host waits for the guest, says hello, sees the answer, then
    // switches the fixture feature on in "Lobby Mods" and stays.
    const OnlineLauncher host(dir, "host",
                              sign_in + kHostLobby + ";wait:40;" + kCreateLobby +
                                  ";netplay:wait-players=2;netplay:wait-rtt=0;" + say("hello from Hero") +
                                  "netplay:wait-chat=2;wait:30;shot:" + host_room + ";" + kRoomMods + ";wait:30;" +
                                  kFirstFeatureBox + ";wait:30;shot:" + host_mods + ";" + kModsClose +
                                  ";wait:3000;quit");
    write_fixture_package(host.dir + "/mods");
    // The guest joins the listed room, waits for the host's line before
    // answering, then opens "Lobby Mods" once the host's set has come.
    const OnlineLauncher guest(dir, "guest",
                               sign_in + kRefresh + ";wait:60;" + kFirstRowJoin +
                                   ";netplay:wait-players=2;netplay:wait-rtt=0;netplay:wait-chat=1;" +
                                   say("hi from Bea") + "netplay:wait-chat=2;wait:30;shot:" + guest_room +
                                   ";wait:240;" + kRoomMods + ";wait:30;shot:" + missing + ";" + kDownload +
                                   ";wait:180;shot:" + failed + ";quit");
    const ChildExit run = run_timed(
        [&] {
            if (!qnet_test_enter_netns().empty()) return 77;
            if (std::system("ip link add npa type veth peer name npb && ip addr add 10.77.0.1/24 dev npa && "
                            "ip link set npa up && ip link set npb up") != 0)
                return 78;
            LobbyServer server;
            if (server.port == 0) return 79;
            qnet_test_http(server.port, "POST", "/test/ws/config", R"({"countries":{"Hero":"SE","Bea":"US"}})");
            // The browser step done at the first poll: the scripts' frame
            // counts then hold on a fast machine too.
            server.script(R"({"poll":[200]})");
            OnlineLauncher h = host, g = guest;
            const std::string url = "QNET_LOBBY_URL=" + server.url();
            h.program.env.push_back(url);
            g.program.env.push_back(url);
            const pid_t hp = start_program(h.program);
            // The guest signs in as another player once the host's room is up.
            const bool hosting = wait_for_text(h.program.out_path, "netplay: publishing mod plan (none)", 60);
            server.script(R"({"player_id":"p-2","poll_handle":"Bea"})");
            if (hosting) child_wait(start_program(g.program), 90);
            kill(hp, SIGTERM);
            child_wait(hp, 20);
            return hosting ? 0 : 80;
        },
        dir / "run.out", dir / "run.err", 200);
    if (run.code == 77) GTEST_SKIP() << "needs a private network namespace";
    if (run.code == 78) GTEST_SKIP() << "could not make a veth pair in the private namespace";
    const std::string h = slurp(host.program.out_path), g = slurp(guest.program.out_path);
    ASSERT_NE(run.code, 79) << "the test lobby server did not start";
    ASSERT_EQ(run.code, 0) << "the host never had its room\n" << h;

    // Both signed in through the browser page, under their own names.
    const std::string opened = slurp(dir / "opened.txt");
    EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 2) << opened;
    EXPECT_NE(h.find("qnet_lobby: hello as \"Hero\""), std::string::npos) << h;
    EXPECT_NE(g.find("qnet_lobby: hello as \"Bea\""), std::string::npos) << g;
    // Seated together, each with the other's latency measured.
    const std::regex room(R"(\[dbg\] netplay-room peers=1 rtt_ms=(\d+) )");
    EXPECT_TRUE(std::regex_search(h, room)) << h;
    EXPECT_TRUE(std::regex_search(g, room)) << g;
    // Each room picture is taken after the other's chat line arrived.
    ASSERT_TRUE(fs::exists(host_room)) << "the host never saw two chat lines\n" << h;
    ASSERT_TRUE(fs::exists(guest_room)) << "the guest never saw both chat lines\n" << g;
    // The seat rows carry each member's flag: SE (yellow cross) for Hero in
    // P1, US (red stripes) for Bea in P2, in both pictures.
    for (const std::string &png : {host_room, guest_room}) {
        EXPECT_GT(pixels(png, kFlagP1, yellow), 15) << png;
        EXPECT_EQ(pixels(png, kFlagP1, red), 0) << png;
        EXPECT_GT(pixels(png, kFlagP2, red), 15) << png;
        EXPECT_EQ(pixels(png, kFlagP2, yellow), 0) << png;
    }

    // The host's feature goes into the room's set; the guest lacks it.
    EXPECT_NE(h.find("netplay:   requires demo.colours@1.0 [palette]"), std::string::npos) << h;
    EXPECT_NE(g.find("netplay: cannot match the host's mod set: missing mod: demo.colours"), std::string::npos) << g;
    EXPECT_GT(pixels(missing, kMissingLine, amber), 50) << "no missing-mod count: " << missing;
    EXPECT_EQ(pixels(missing, kFailedLine, amber), 0) << missing;
    // Download asks for it and ends with the transfer's reason, shown as
    // "Transfer failed: <reason>".
    EXPECT_NE(g.find("netplay: downloading all 1 missing mod(s) from the host"), std::string::npos) << g;
    std::smatch why;
    ASSERT_TRUE(std::regex_search(g, why, std::regex("qnet_lobby: mod transfer failed - ([^\n]+)"))) << g;
    EXPECT_FALSE(why[1].str().empty());
    EXPECT_GT(pixels(failed, kFailedLine, amber), 50) << "no transfer failure line: " << failed;
    EXPECT_EQ(g.find("installed demo.colours"), std::string::npos) << g;
}

}  // namespace
