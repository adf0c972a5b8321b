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
// And two online matches from one room through two shown launchers, each
// on its own X display, pressed by real clicks where a person would click:
// each match plays to its end with rollback, both launchers come back to
// the same room, and then the guest leaves it.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mods/runtime/crc32.h"
#include "tests/child_process.h"
#include "tests/host/x_items.h"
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

// The browser the launchers open for sign-in: an xdg-open first on the
// launchers' PATH that records each address in opened.txt.
void write_browser_recorder(const ScratchDir &dir) {
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin/xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << (dir / "opened.txt") << "'\n";
    chmod((dir / "bin/xdg-open").c_str(), 0755);
}

// Moves this process into a fresh network namespace with a veth pair (a
// host advertises a local address); 0, or 77 without a namespace and 78
// without the pair (the test skips).
int enter_hosting_netns() {
    if (!qnet_test_enter_netns().empty()) return 77;
    if (std::system("ip link add npa type veth peer name npb && ip addr add 10.77.0.1/24 dev npa && "
                    "ip link set npa up && ip link set npb up") != 0)
        return 78;
    return 0;
}

// The test lobby server for Hero (SE) and Bea (US): the browser step done
// at the first poll (scripted frame counts then hold on a fast machine
// too), and its address given to both launchers; false when it did not
// start.
bool ready_lobby(const LobbyServer &server, ChildProgram *host, ChildProgram *guest) {
    if (server.port == 0) return false;
    qnet_test_http(server.port, "POST", "/test/ws/config", R"({"countries":{"Hero":"SE","Bea":"US"}})");
    server.script(R"({"poll":[200]})");
    for (ChildProgram *p : {host, guest}) p->env.push_back("QNET_LOBBY_URL=" + server.url());
    return true;
}

class NetplayOnlineRoom : public XvfbSuite {};

TEST_F(NetplayOnlineRoom, SeatedChattingAndAMissingModThatThisBuildCannotFetch) {
    ScratchDir dir("lobby-online-room");
    write_browser_recorder(dir);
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
            if (const int why = enter_hosting_netns()) return why;
            LobbyServer server;
            OnlineLauncher h = host, g = guest;
            if (!ready_lobby(server, &h.program, &g.program)) return 79;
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

namespace {

constexpr const char *kLauncherTitle = "Vorlen demo - Launcher";

// One launcher window of the online match: a shown launcher on its own X
// display, its controls listed in items.txt, the match's test settings (a
// test pad, 600 ticks, forced mispredictions and a lossy, late network) and
// the digest of the match's last tick (599) printed.
struct MatchLauncher {
    OnlineLauncher l;
    std::string items;
    XWindow window;
    MatchLauncher(const ScratchDir &scratch, const std::string &name, const std::string &display, int pad)
        : l(scratch, name, "") {
        items = l.dir + "/items.txt";
        std::erase(l.program.env, std::string("VIZ_TEST_HIDDEN=1"));
        l.program.env.insert(l.program.env.end(),
                             {"DISPLAY=" + display, "VIZ_ITEMS_OUT=" + items, "NES_NET_MATCH_TICKS=600",
                              "NES_NET_TEST_PAD=" + std::to_string(pad), "NES_RB_FORCE_MISPREDICT=7",
                              "QNET_SIM_LATENCY_MS=40", "QNET_SIM_JITTER_MS=15", "QNET_SIM_LOSS_PCT=5",
                              "NES_NET_SHOT_TICK=599"});
        window.display = display;
    }
    std::string out() const { return slurp(l.program.out_path); }
    // Takes the launcher window (a new one after each match).
    std::string take_window(int seconds) {
        return x_window_take(X_TOOL, window.display, kLauncherTitle, seconds, &window);
    }
    bool click(const std::string &name, int seconds = 20) { return x_click(window, items, name, seconds); }
    // Waits until control `name` shows `shown` (and is enabled when asked).
    bool shows(const std::string &name, const std::string &shown, int seconds, bool enabled = false) {
        XItem it;
        return x_item_settled(items, name, &it, seconds,
                              [&](const XItem &i) { return i.shown == shown && !(enabled && i.disabled); });
    }
    bool capture(const std::string &png) const { return x_run(window.display, std::string(X_TOOL) + " capture " + png); }
};

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits until `what` occurs `n` times in the launcher's output.
bool wait_count(const MatchLauncher &p, const std::string &what, size_t n, int seconds) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(200)))
        if (count_of(p.out(), what) >= n) return true;
    return false;
}

// The values of `key` in every line that starts with `prefix`, in order.
std::vector<std::string> line_values(const std::string &text, const std::string &prefix, const std::string &key) {
    std::vector<std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        const size_t at = line.find(" " + key + "=");
        values.push_back(at == std::string::npos ? "" : line.substr(at + key.size() + 2, line.find(' ', at + 1) -
                                                                                              at - key.size() - 2));
    }
    return values;
}

// The output of each match: from one "started" line to the next.
std::vector<std::string> matches_of(const std::string &out) {
    const std::string started = "nes_netplay: started transport=";
    std::vector<std::string> parts;
    for (size_t at = out.find(started); at != std::string::npos;) {
        const size_t next = out.find(started, at + 1);
        parts.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return parts;
}

// The digest of tick 599 as the match last computed it (a replay computes
// it again), from "master=" on; "" when none.
std::string last_tick_digest(const std::string &match) {
    const size_t at = match.rfind("NET_TICK_DIGEST tick=599 ");
    if (at == std::string::npos) return "";
    const size_t from = match.find("master=", at);
    return match.substr(from, match.find('\n', from) - from);
}

// Both launchers show the room with Hero in P1 and Bea in P2, each ready,
// and the host's PLAY is enabled; "" or what is missing.
std::string room_with_both(MatchLauncher &host, MatchLauncher &guest, int seconds) {
    for (MatchLauncher *p : {&host, &guest}) {
        const std::string who = p == &host ? "host: " : "guest: ";
        if (!p->shows("room/P1/name", "Hero", seconds)) return who + "no Hero in P1";
        if (!p->shows("room/P2/name", "Bea", seconds)) return who + "no Bea in P2";
        if (!p->shows("room/P1/status", "Host", seconds)) return who + "P1 is not the host";
    }
    if (!host.shows("room/P2/status", "Connected", seconds)) return "host: Bea is not ready";
    if (!host.shows("room/play", "", seconds, true)) return "host: PLAY stays disabled";
    // No status line is left over from an earlier start.
    XItem status;
    for (MatchLauncher *p : {&host, &guest})
        if (x_item_now(p->items, "room/status", &status)) return "the room says \"" + status.shown + "\"";
    return "";
}

// One match from the room: the host presses PLAY; both launchers close and
// both games pass the boot barrier (the `round`-th time); the items files
// are cleared while the games run, so the room found afterwards is the
// reopened launcher's.
std::string play_from_the_room(MatchLauncher &host, MatchLauncher &guest, int round, const std::string &shot) {
    if (std::string why = host.take_window(40); !why.empty()) return why;
    if (!host.click("room/play")) return "press PLAY";
    for (MatchLauncher *p : {&host, &guest})
        if (!wait_count(*p, "nes_netplay: boot barrier passed after ", size_t(round), 90))
            return (p == &host ? "host" : "guest") + std::string(" never passed the boot barrier");
    for (MatchLauncher *p : {&host, &guest}) fs::remove(p->items);
    if (std::string why = room_with_both(host, guest, 90); !why.empty()) return "back from the match: " + why;
    if (!shot.empty() && (!host.capture(shot + "_host.png") || !guest.capture(shot + "_guest.png"))) return "capture";
    return "";
}

// The guest leaves the room by its Leave Lobby button: the host's seat P2
// empties (pictured in `shot`) and the guest is back at the lobby list.
// Before that, each room's footer names its buttons by the launcher's role.
std::string leave_the_room(MatchLauncher &host, MatchLauncher &guest, const std::string &shot) {
    const struct {
        MatchLauncher *p;
        const char *who, *settings, *mods;
    } roles[] = {{&host, "host", "Settings", "Mods"}, {&guest, "guest", "Room Info", "View Mods"}};
    for (const auto &r : roles) {
        if (!r.p->shows("room/settings", r.settings, 20)) return std::string(r.who) + ": no " + r.settings;
        if (!r.p->shows("room/mods", r.mods, 20)) return std::string(r.who) + ": no " + r.mods;
    }
    if (std::string why = guest.take_window(40); !why.empty()) return why;
    if (!guest.click("room/leave")) return "press Leave Lobby";
    if (!host.shows("room/P2/name", "", 30) || !host.shows("room/P2/status", "Waiting", 30))
        return "host: P2 is still taken after the guest left";
    if (!host.capture(shot)) return "capture";
    XItem it;
    if (!x_item_settled(guest.items, "footer/host_lobby", &it, 30)) return "guest: not back at the lobby list";
    return "";
}

// Sign-in through the launcher's own buttons: NETPLAY, the online card and
// "Sign in with Discord" (the server completes it at the first poll); the
// lobby list's Host Lobby button shows once the launcher is signed in.
std::string sign_in(MatchLauncher &p) {
    if (std::string why = p.take_window(40); !why.empty()) return why;
    for (const char *name : {"footer/NETPLAY", "np_mode/online", "signin/discord"})
        if (!p.click(name)) return std::string("click ") + name;
    XItem it;
    return x_item_settled(p.items, "footer/host_lobby", &it, 30) ? "" : "never signed in";
}

}  // namespace

// The whole road of an online match through two shown launchers, each on
// its own X display, driven by real clicks on the controls their items
// files list: both sign in; Hero hosts a lobby from the Host Lobby modal;
// Bea joins it from the list (her copy is ready at once, so her seat reads
// "Connected"); Hero presses PLAY. Both launchers close with the launch,
// both games pass the boot barrier and play 600 ticks with rollback over a
// lossy network, then both launchers open again on the same room with both
// players in it, and a second match starts from there the same way. After
// it Bea leaves by Leave Lobby, and Hero's room shows seat P2 open.
TEST_F(NetplayOnlineRoom, TwoMatchesFromOneRoomThroughTwoLaunchers) {
    if (!x_run("", "command -v xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const std::string first_display = x_->display;
    XvfbDisplay second;
    setenv("DISPLAY", first_display.c_str(), 1);
    ASSERT_TRUE(second.ok()) << second.why;
    ScratchDir dir("lobby-online-match");
    write_browser_recorder(dir);
    MatchLauncher host(dir, "host", first_display, 3), guest(dir, "guest", second.display, 5);
    const std::string shots = shot_path("lobby_online_match");
    const std::string steps = dir / "steps.txt";
    const ChildExit run = run_timed(
        [&] {
            if (const int why = enter_hosting_netns()) return why;
            LobbyServer server;
            if (!ready_lobby(server, &host.l.program, &guest.l.program)) return 79;
            const pid_t hp = start_program(host.l.program);
            std::string why = sign_in(host);
            if (why.empty() && !(host.click("footer/host_lobby") && host.click("host/create"))) why = "host a lobby";
            if (why.empty() && !host.shows("room/P1/name", "Hero", 30)) why = "the host's room never showed";
            pid_t gp = -1;
            if (why.empty()) {
                // The guest signs in as another player once the room is up.
                server.script(R"({"player_id":"p-2","poll_handle":"Bea"})");
                gp = start_program(guest.l.program);
                why = sign_in(guest);
            }
            if (why.empty() && !guest.click("lobby_list/join/0", 10) &&
                !(guest.click("footer/refresh") && guest.click("lobby_list/join/0", 30)))
                why = "join from the list";
            if (why.empty()) why = room_with_both(host, guest, 40);
            if (why.empty()) why = play_from_the_room(host, guest, 1, shots + "_back1");
            if (why.empty()) why = play_from_the_room(host, guest, 2, shots + "_back2");
            if (why.empty()) why = leave_the_room(host, guest, shots + "_left_host.png");
            // Closing both launchers ends both runs.
            for (MatchLauncher *p : {&host, &guest})
                if (why.empty() && !x_run(p->window.display, std::string(X_TOOL) + " close '" + kLauncherTitle + "'"))
                    why = "close the launcher";
            std::ofstream(steps) << why;
            const ChildExit he = child_wait(hp, why.empty() ? 30 : 1), ge = child_wait(gp, why.empty() ? 30 : 1);
            return why.empty() ? (he.code == 0 && ge.code == 0 ? 0 : 81) : 80;
        },
        dir / "run.out", dir / "run.err", 300);
    if (run.code == 77) GTEST_SKIP() << "needs a private network namespace";
    if (run.code == 78) GTEST_SKIP() << "could not make a veth pair in the private namespace";
    const std::string h = host.out(), g = guest.out();
    ASSERT_NE(run.code, 79) << "the test lobby server did not start";
    ASSERT_EQ(slurp(steps), "") << "host:\n" << h.substr(h.size() > 6000 ? h.size() - 6000 : 0) << "\nguest:\n"
                                << g.substr(g.size() > 6000 ? g.size() - 6000 : 0);
    EXPECT_EQ(run.code, 0) << "both runs end with exit code 0 when their launchers close";
    EXPECT_NE(h.find("qnet_lobby: hello as \"Hero\""), std::string::npos);
    EXPECT_NE(g.find("qnet_lobby: hello as \"Bea\""), std::string::npos);
    // Each match: one session for both, the host in seat 0 and the guest in
    // seat 1, rollback at work and no desync; both reach the tick limit and
    // drain (past it each peer admits the few ticks the drain still runs),
    // and the state of the match's last tick is the same on both.
    const std::string started = "nes_netplay: started transport=";
    const auto hs = line_values(h, started, "session"), gs = line_values(g, started, "session");
    ASSERT_EQ(hs.size(), 2u) << h;
    ASSERT_EQ(gs.size(), 2u) << g;
    EXPECT_EQ(line_values(h, started, "slot"), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(line_values(g, started, "slot"), (std::vector<std::string>{"1", "1"}));
    // (The summaries go to stdout, which reaches the file later than the
    // match's stderr lines: they are taken in order from the whole output.)
    const std::vector<std::string> hm = matches_of(h), gm = matches_of(g);
    for (const std::string *out : {&h, &g})
        ASSERT_EQ(line_values(*out, "NETPLAY_DRIVER ", "sim").size(), 2u) << *out;
    for (size_t round = 0; round < 2; ++round) {
        SCOPED_TRACE("match " + std::to_string(round + 1));
        EXPECT_EQ(hs[round], gs[round]);
        for (const std::string *out : {&h, &g}) {
            const auto driver = [&](const char *key) {
                return std::atol(line_values(*out, "NETPLAY_DRIVER ", key)[round].c_str());
            };
            EXPECT_EQ(driver("desyncs"), 0);
            EXPECT_GT(driver("episodes"), 0);
            EXPECT_GT(driver("resim_ticks"), 0);
            EXPECT_GE(driver("sim"), 600);
            // The hash chain confirmed to near the end (its last ticks, a
            // runway at most, may still be open when the drain ends).
            EXPECT_GE(driver("confirmed"), 580);
        }
        for (const std::string *match : {&hm[round], &gm[round]})
            EXPECT_NE(match->find("nes_netplay: RB quiesced at sim="), std::string::npos);
        EXPECT_NE(last_tick_digest(hm[round]), "");
        EXPECT_EQ(last_tick_digest(hm[round]), last_tick_digest(gm[round]));
    }
    for (const std::string *out : {&h, &g})
        for (const char *refusal : {"launch refused", "start refused", "match refused", "Cannot start"})
            EXPECT_EQ(out->find(refusal), std::string::npos) << refusal;
}
