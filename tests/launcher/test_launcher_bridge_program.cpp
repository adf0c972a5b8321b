// The game's launcher bridge through the program, under a private X server
// with SDL's dummy audio, each case in a scratch folder with a private copy
// of the program and a config.ini beside it (non-default values and a
// [KeyMap] section), ZUVUDOZ_NO_LAUNCHER unset:
// - vorlen2 opens the real launcher window; a window manager's close request
//   ends the run with 0 before any game frame, config.ini rewritten with its
//   values and [KeyMap] byte for byte; a VIZ_SCRIPT captures its hidden
//   window and closes it the same way; --launcher opens it over SkipLauncher
//   and ZUVUDOZ_NO_LAUNCHER, --no-launcher and --skip-launcher skip it;
// - vorlen2_launcher_test (the scripted frame loop) plays the chosen image at
//   the chosen scale, ends with 2 on restart or quit, and opens no launcher
//   with SkipLauncher = 1;
// - vorlen2 with SkipLauncher = 0: PLAY in the real launcher window, pressed
//   by a real click or by Enter once Backspace (and Right past NETPLAY)
//   moved the focus to it, runs
//   the game; without a ROM the click does nothing and closing the launcher
//   ends the run.
// Captures of the launcher window and of the game window after PLAY stay in
// the build folder for a person to look at.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/host/shader_texts.h"
#include "tests/host/x_items.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kConfig =
    "[Display]\nWindowScale = 2\nIntegerScale = 0\n[Audio]\nVolume = 40\n[Rewind]\nDepth = 150\n"
    "[Netplay]\nPlayerName = Ana\n[KeyMap]\nReset = Ctrl+Shift+R\nodd line kept  = as is\n";
constexpr const char *kKeyMap = "[KeyMap]\nReset = Ctrl+Shift+R\nodd line kept  = as is\n";

std::string section_of(const std::string &ini, const std::string &header) {
    const size_t at = ini.find(header + "\n");
    if (at == std::string::npos) return "";
    const size_t end = ini.find("\n[", at + header.size());
    return ini.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// The share of the window's pixels that are not black in a capture.
double lit_share(const std::string &png, int x, int y, int w, int h) {
    int iw = 0, ih = 0, n = 0;
    unsigned char *px = stbi_load(png.c_str(), &iw, &ih, &n, 3);
    if (!px) return -1;
    long lit = 0, all = 0;
    for (int row = y; row < y + h && row < ih; ++row)
        for (int col = x; col < x + w && col < iw; ++col, ++all) {
            const unsigned char *p = px + 3 * (row * iw + col);
            lit += p[0] + p[1] + p[2] > 30;
        }
    stbi_image_free(px);
    return all ? double(lit) / double(all) : 0;
}

class LauncherBridgeProgram : public XvfbSuite {
 protected:
    ScratchDir dir{"launcher-bridge"};
    std::string exe, rom;

    // A private copy of the program, the demo cartridge and config.ini.
    void prepare(const char *program, const std::string &config = kConfig) {
        exe = dir / "vorlen2";
        rom = dir / "demo.nes";
        // A new file, not an overwrite: the previous copy may still be mapped
        // by a process that is on its way out (ETXTBSY).
        fs::remove(exe);
        fs::copy_file(program, exe);
        fs::permissions(exe, fs::perms::owner_all);
        fs::copy_file(VORLEN_DEMO_ROM, rom, fs::copy_options::overwrite_existing);
        std::ofstream(dir / "config.ini", std::ios::binary | std::ios::trunc) << config;
        fs::remove_all(dir / "diagnostics");
    }
    ChildProgram program(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), {"timeout", "60", exe});
        env.insert(env.begin(), {"SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "ZUVUDOZ_NO_LAUNCHER",
                                 "ZUVUDOZ_DIAGNOSTICS_DIR=" + (dir / "diagnostics")});
        return {args, dir / "out.txt", dir.path, env};
    }
    int x_tool(std::vector<std::string> args, std::string *out = nullptr) {
        args.insert(args.begin(), X_TOOL);
        ChildExit r = run_program({args, dir / "x_tool.txt"}, 30);
        if (out) *out = slurp(dir / "x_tool.txt");
        return r.code;
    }
    // Captures the screen until the window's lit share passes `want` (a
    // loaded machine draws its first frames late) or `seconds` run out;
    // returns the last share.
    double wait_lit(const std::string &shot, int x, int y, int w, int h, double want, int seconds) {
        double share = -1;
        for (int i = 0; i < seconds * 4; ++i) {
            if (x_tool({"capture", shot}) != 0) return -1;
            share = lit_share(shot, x, y, w, h);
            if (share > want) break;
            usleep(250 * 1000);
        }
        return share;
    }
    std::string session_logs() {
        std::string all;
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(dir / "diagnostics", ec))
            if (e.path().extension() == ".log") all += slurp(e.path().string());
        return all;
    }
};

TEST_F(LauncherBridgeProgram, CloseEndsTheRunAndKeepsTheSettings) {
    prepare(VORLEN2);
    struct stat before{};
    ASSERT_EQ(stat((dir / "config.ini").c_str(), &before), 0);
    const pid_t pid = start_program(program({rom}));
    ASSERT_EQ(x_tool({"wait", "demo - Launcher", "30"}), 0) << slurp(dir / "out.txt");
    std::string geometry;
    ASSERT_EQ(x_tool({"geometry", "demo - Launcher"}, &geometry), 0);
    int gx = 0, gy = 0, gw = 0, gh = 0;
    ASSERT_EQ(std::sscanf(geometry.c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4) << geometry;
    const std::string shot = SCREENSHOT_DIR "/launcher_bridge_launcher.png";
    EXPECT_GT(wait_lit(shot, gx, gy, gw, gh, 0.9, 20), 0.9) << "the launcher window is not drawn: " << shot;
    ASSERT_EQ(x_tool({"close", "demo - Launcher"}), 0);
    ChildExit r = child_wait(pid, 30);
    r.out = slurp(dir / "out.txt");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[launcher] SDL runtime "), std::string::npos) << r.out;
    const std::string logs = session_logs();
    EXPECT_NE(logs.find("launcher returned action=1"), std::string::npos) << logs;
    EXPECT_NE(logs.find("launcher handoff result=1"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("heartbeat frame="), std::string::npos) << "a game frame ran\n" << logs;

    struct stat after{};
    ASSERT_EQ(stat((dir / "config.ini").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "config.ini was not rewritten";
    const std::string ini = slurp(dir / "config.ini");
    for (const char *line : {"WindowScale = 2\n", "IntegerScale = 0\n", "Volume = 40\n", "Depth = 150\n",
                             "PlayerName = Ana\n", "SkipLauncher = 0\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
    EXPECT_EQ(section_of(ini, "[KeyMap]"), kKeyMap) << ini;
}

// VIZ_SCRIPT drives the program's launcher loop: the hidden window's frame
// is captured, and the end of the script closes the launcher (no game frame).
TEST_F(LauncherBridgeProgram, ScriptCapturesTheHiddenLauncherAndCloses) {
    prepare(VORLEN2);
    const std::string shot = dir / "launcher.png";
    ChildExit r = run_program(program({rom}, {"VIZ_SCRIPT=wait:1;shot:" + shot, "VIZ_TEST_HIDDEN=1"}), 60);
    r.out = slurp(dir / "out.txt");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[dbg] script: 2 commands\n"), std::string::npos) << r.out;
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 0);
    ASSERT_NE(px, nullptr) << r.out;
    EXPECT_EQ(n, 3);
    EXPECT_NE(r.out.find("[dbg] shot -> " + shot + " (" + std::to_string(w) + "x" + std::to_string(h) + ")\n"),
              std::string::npos)
        << r.out;
    stbi_image_free(px);
    EXPECT_GT(lit_share(shot, 0, 0, w, h), 0.9) << "the launcher's background is not in the capture";
    const std::string logs = session_logs();
    EXPECT_NE(logs.find("launcher handoff result=1"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("heartbeat frame="), std::string::npos) << "a game frame ran\n" << logs;
}

// The launch options over the skip setting, as the "Skip on Boot" dialog
// advises ("vorlen2 --launcher demo.nes"): --launcher opens the launcher
// with SkipLauncher = 1 and with ZUVUDOZ_NO_LAUNCHER set; --no-launcher and
// --skip-launcher (the last option wins) start the game without it. A
// launcher opened and closed over rewind values its lists lack (the runtime
// takes 4..240 and 1..60) writes them back as they were.
TEST_F(LauncherBridgeProgram, LaunchOptionsOverTheSkipSetting) {
    struct Case {
        const char *what;
        int skip;
        std::vector<std::string> options, env;
        bool launcher;
    } cases[] = {
        {"--launcher over SkipLauncher = 1", 1, {"--launcher"}, {}, true},
        {"--launcher over ZUVUDOZ_NO_LAUNCHER", 0, {"--launcher"}, {"ZUVUDOZ_NO_LAUNCHER=1"}, true},
        {"--no-launcher", 0, {"--no-launcher"}, {}, false},
        {"--skip-launcher after --launcher", 0, {"--launcher", "--skip-launcher"}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string config = "[Launcher]\nSkipLauncher = " + std::to_string(c.skip) +
                                   "\n[Rewind]\nDepth = 240\nInterval = 2\n";
        prepare(VORLEN2, config);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--hidden", "--uncapped", "--exit-after", "5", rom});
        std::vector<std::string> env = {"VIZ_SCRIPT=wait:1", "VIZ_TEST_HIDDEN=1"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        ChildExit r = run_program(program(args, env), 60);
        r.out = slurp(dir / "out.txt");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("unknown argument"), std::string::npos) << r.out;
        const std::string logs = session_logs();
        EXPECT_EQ(logs.find("launcher handoff result=1") != std::string::npos, c.launcher) << logs;
        EXPECT_EQ(logs.find("heartbeat frame=") != std::string::npos, !c.launcher) << logs;
        EXPECT_EQ(r.out.find("frames_drawn=5 ") != std::string::npos, !c.launcher) << r.out;
        const std::string ini = slurp(dir / "config.ini");
        for (const std::string &line : {"SkipLauncher = " + std::to_string(c.skip) + "\n", std::string("Depth = 240\n"),
                                        std::string("Interval = 2\n")})
            EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
        EXPECT_FALSE(fs::exists(dir / "config.ini.bak"));
    }
}

// A scripted binding capture in the program's launcher: the script opens
// the controller view, arms the capture of button 4 (A) and presses Q; the
// game's own bindings keep it, so config.ini holds it once the launcher
// closes. A second run captures the dashboard: both player tabs and the
// controller panel with player 1's "connected" dot in the theme's green.
TEST_F(LauncherBridgeProgram, ScriptedCaptureBindsAKeyOfTheGame) {
    prepare(VORLEN2);
    ChildExit r = run_program(program({rom}, {"VIZ_SCRIPT=view:controller;capbtn:4;key:q;wait:2"}), 60);
    r.out = slurp(dir / "out.txt");
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string keys = section_of(slurp(dir / "config.ini"), "[Keyboard.Player1]");
    EXPECT_NE(keys.find("\na = Q\n"), std::string::npos) << keys << r.out;
    EXPECT_EQ(section_of(slurp(dir / "config.ini"), "[KeyMap]"), kKeyMap);

    prepare(VORLEN2);
    fs::copy(fs::path(VORLEN2).parent_path() / "assets", dir / "assets", fs::copy_options::recursive);  // the pad art
    const std::string shot = SCREENSHOT_DIR "/launcher_bridge_dashboard_controller.png";
    r = run_program(program({rom}, {"VIZ_SCRIPT=wait:3;shot:" + shot}), 60);
    ASSERT_EQ(r.code, 0) << slurp(dir / "out.txt");
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    // The NES theme's "good" green (70, 227, 155; darker under the
    // scanlines) of the status dot and text, apart from the cyan focus ring.
    long green = 0;
    for (long i = 0; i < long(w) * h; ++i) {
        const unsigned char *p = px + 3 * i;
        green += p[1] > 120 && p[1] > p[0] + 60 && p[1] > p[2] + 30;
    }
    stbi_image_free(px);
    EXPECT_GT(green, 20) << "no connected dot in " << shot;
}

// View 2 of this game: the script opens it, arms the key capture of the
// first host shortcut and presses F10; the game keeps it, so config.ini has
// it under [Keyboard.Shortcuts] once the launcher closes. A second run
// captures the view (the input bindings and the ten host shortcuts).
TEST_F(LauncherBridgeProgram, ScriptedShortcutCaptureInTheControllerView) {
    prepare(VORLEN2);
    ChildExit r = run_program(program({rom}, {"VIZ_SCRIPT=view:controller;capassist:0,0;key:F10;wait:2"}), 60);
    r.out = slurp(dir / "out.txt");
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string shortcuts = section_of(slurp(dir / "config.ini"), "[Keyboard.Shortcuts]");
    EXPECT_NE(shortcuts.find("\nmenu = F10\n"), std::string::npos) << shortcuts << r.out;
    EXPECT_EQ(section_of(slurp(dir / "config.ini"), "[KeyMap]"), kKeyMap);

    prepare(VORLEN2);
    const std::string shot = SCREENSHOT_DIR "/launcher_bridge_controller_view.png";
    r = run_program(program({rom}, {"VIZ_SCRIPT=size:1100x1300;view:controller;wait:3;shot:" + shot}), 60);
    ASSERT_EQ(r.code, 0) << slurp(dir / "out.txt");
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << shot;
    stbi_image_free(px);
}

// PLAY with a chosen image and scale: the game runs that image in its window
// at that scale (the image given on the command line need not exist).
TEST_F(LauncherBridgeProgram, PlayRunsTheChosenImageAtTheChosenScale) {
    prepare(VORLEN2_LAUNCHER_TEST);
    const std::vector<std::string> play = {"LAUNCHER_TEST_ACTION=1", "LAUNCHER_TEST_SCALE=3",
                                           "LAUNCHER_TEST_ROM=" + rom};
    ChildExit r = run_program(program({"--uncapped", "--exit-after", "120", dir / "missing.nes"}, play), 90);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[launcher] SDL runtime "), std::string::npos) << r.out;
    // The untranslated build expects no digest: the launcher compares none.
    EXPECT_NE(r.out.find("launcher test: title=missing console=NINTENDO ENTERTAINMENT SYSTEM hotkeys=10 "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" sha256=0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("window benchmark: "), std::string::npos) << r.out;
    const std::string logs = session_logs();
    EXPECT_NE(logs.find("launcher handoff result=0"), std::string::npos) << logs;
    EXPECT_NE(logs.find("settings scale=3 "), std::string::npos) << logs;
    EXPECT_NE(logs.find("heartbeat frame="), std::string::npos) << logs;
    const std::string ini = slurp(dir / "config.ini");
    EXPECT_NE(ini.find("WindowScale = 3\n"), std::string::npos) << ini;
    EXPECT_EQ(section_of(ini, "[KeyMap]"), kKeyMap) << ini;

    // The window at that scale, captured while the game runs at its pace.
    prepare(VORLEN2_LAUNCHER_TEST);
    const pid_t pid = start_program(program({"--exit-after", "600", dir / "missing.nes"}, play));
    ASSERT_EQ(x_tool({"wait", "demo", "30"}), 0) << slurp(dir / "out.txt");
    std::string geometry;
    ASSERT_EQ(x_tool({"geometry", "demo"}, &geometry), 0);
    int gx = 0, gy = 0, gw = 0, gh = 0;
    ASSERT_EQ(std::sscanf(geometry.c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4) << geometry;
    EXPECT_EQ(gw, 256 * 3);
    EXPECT_EQ(gh, 240 * 3);
    const std::string shot = SCREENSHOT_DIR "/launcher_bridge_game.png";
    EXPECT_GT(wait_lit(shot, gx, gy, gw, gh, 0.5, 20), 0.5) << "no picture in the game window: " << shot;
    ChildExit end = child_wait(pid, 60);
    EXPECT_EQ(end.code, 0) << slurp(dir / "out.txt");
}

// Restart and quit end the run with 2 before any game frame.
TEST_F(LauncherBridgeProgram, RestartOrQuitEndsWithTwo) {
    const struct {
        const char *what;
        std::vector<std::string> env;
    } cases[] = {
        {"restart", {"LAUNCHER_TEST_ACTION=3"}},
        {"quit", {"LAUNCHER_TEST_ACTION=1", "LAUNCHER_TEST_QUIT=1"}},
    };
    for (const auto &c : cases) {
        prepare(VORLEN2_LAUNCHER_TEST);
        ChildExit r = run_program(program({"--uncapped", "--exit-after", "30", rom}, c.env), 60);
        EXPECT_EQ(r.code, 2) << c.what << r.out;
        EXPECT_NE(r.out.find("launcher test: "), std::string::npos) << c.what << r.out;
        EXPECT_EQ(r.out.find("window benchmark"), std::string::npos) << c.what << r.out;
        EXPECT_EQ(session_logs().find("heartbeat frame="), std::string::npos) << c.what;
        EXPECT_EQ(section_of(slurp(dir / "config.ini"), "[KeyMap]"), kKeyMap) << c.what;
    }
}

TEST_F(LauncherBridgeProgram, SkipLauncherOpensNoLauncher) {
    prepare(VORLEN2_LAUNCHER_TEST, std::string("[Launcher]\nSkipLauncher = 1\n") + kConfig);
    ChildExit r = run_program(program({"--uncapped", "--exit-after", "30", rom}, {"LAUNCHER_TEST_ACTION=3"}), 60);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("[launcher] SDL runtime"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("launcher test: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("window benchmark: "), std::string::npos) << r.out;
}

// The real launcher window of vorlen2: PLAY, the footer's right-hand control,
// sits 24 (the theme's window padding) in from the right and bottom edges,
// 210 x 46 on a 92-high footer: its centre is 129 from the right edge and 61
// from the bottom.
class LauncherPlayProgram : public LauncherBridgeProgram {
 protected:
    int gx = 0, gy = 0, gw = 0, gh = 0;
    std::string window_id;
    pid_t pid = -1;

    void open_launcher(std::vector<std::string> args, const char *title, std::vector<std::string> env = {}) {
        pid = start_program(program(std::move(args), std::move(env)));
        ASSERT_EQ(x_tool({"wait", title, "30"}), 0) << slurp(dir / "out.txt");
        usleep(700 * 1000);  // a few frames drawn
        std::string geometry;
        ASSERT_EQ(x_tool({"geometry", title}, &geometry), 0);
        ASSERT_EQ(std::sscanf(geometry.c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4) << geometry;
        ASSERT_EQ(x_tool({"find", title}, &window_id), 0);
        while (!window_id.empty() && (window_id.back() == '\n' || window_id.back() == ' ')) window_id.pop_back();
        // On a loaded machine the first frames come late: wait until the
        // window shows a picture before anything is clicked.
        wait_lit(dir / "first-frame.png", gx, gy, gw, gh, 0.2, 20);
    }
    int xdotool(const std::string &args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
    // The line of a VIZ_ITEMS_OUT control ("name x0 y0 x1 y1 disabled
    // shown"); false when the file has none after `tries` looks 50 ms apart.
    static bool item_line(const std::string &items, const std::string &name, int rect[4], std::string *shown,
                          int tries = 100) {
        for (int i = 0; i < tries; ++i) {
            const std::string text = slurp(items);
            const size_t at = text.find(name + " ");
            int disabled = 0, used = 0;
            if (at != std::string::npos && (at == 0 || text[at - 1] == '\n') &&
                std::sscanf(text.c_str() + at + name.size(), "%d %d %d %d %d %n", &rect[0], &rect[1], &rect[2],
                            &rect[3], &disabled, &used) == 5) {
                const size_t from = at + name.size() + size_t(used), end = text.find('\n', from);
                if (shown) *shown = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
                return true;
            }
            usleep(50 * 1000);
        }
        return false;
    }
    // Waits (up to 5 s) for a control to show `want`; the last text seen.
    static std::string wait_shown(const std::string &items, const std::string &name, const std::string &want) {
        int rect[4];
        std::string shown;
        for (int i = 0; i < 100 && item_line(items, name, rect, &shown) && shown != want; ++i) usleep(50 * 1000);
        return shown;
    }
    void click_at(int x, int y) {
        ASSERT_EQ(xdotool("mousemove --window " + window_id + " --sync " + std::to_string(x) + " " +
                          std::to_string(y)),
                  0);
        usleep(200 * 1000);
        ASSERT_EQ(xdotool("click 1"), 0);
    }
    void click_play() {
        ASSERT_EQ(xdotool("mousemove --window " + window_id + " --sync " + std::to_string(gw - 129) + " " +
                          std::to_string(gh - 61)),
                  0);
        usleep(200 * 1000);
        ASSERT_EQ(xdotool("click 1"), 0);
    }
    // A key held for a few frames (1.86 reads key state once a frame).
    void key(const char *name) {
        ASSERT_EQ(xdotool(std::string("keydown ") + name), 0);
        usleep(150 * 1000);
        ASSERT_EQ(xdotool(std::string("keyup ") + name), 0);
        usleep(150 * 1000);
    }
    void expect_game_ran(int frames) {
        ChildExit r = child_wait(pid, 60);
        r.out = slurp(dir / "out.txt");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("frames_drawn=" + std::to_string(frames) + " "), std::string::npos) << r.out;
        EXPECT_NE(session_logs().find("heartbeat frame="), std::string::npos);
    }
};

const std::string kShowLauncher = std::string("[Launcher]\nSkipLauncher = 0\n") + kConfig;

TEST_F(LauncherPlayProgram, ClickingPlayRunsTheGame) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    prepare(VORLEN2, kShowLauncher);
    open_launcher({"--exit-after", "240", rom}, "demo - Launcher");
    const std::string dash = SCREENSHOT_DIR "/launcher_play_dashboard.png";
    EXPECT_GT(wait_lit(dash, gx, gy, gw, gh, 0.9, 20), 0.9) << dash;
    click_play();
    ASSERT_EQ(x_tool({"wait", "demo", "30"}), 0) << slurp(dir / "out.txt");
    std::string geometry;
    ASSERT_EQ(x_tool({"geometry", "demo"}, &geometry), 0);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(geometry.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4) << geometry;
    const std::string game = SCREENSHOT_DIR "/launcher_play_game.png";
    EXPECT_GT(wait_lit(game, x, y, w, h, 0.5, 20), 0.5) << game;  // the title scene drawn
    expect_game_ran(240);
    EXPECT_NE(session_logs().find("launcher handoff result=0"), std::string::npos);
}

// Backspace moves the focus to the footer's first right-hand control: with
// netplay offered that is NETPLAY, and PLAY is the next one to the right.
TEST_F(LauncherPlayProgram, EnterAfterBackspaceAndRightPlays) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    prepare(VORLEN2, kShowLauncher);
    open_launcher({"--uncapped", "--exit-after", "60", rom}, "demo - Launcher");
    ASSERT_EQ(xdotool("windowfocus --sync " + window_id), 0);
    key("BackSpace");
    key("Right");
    key("Return");
    expect_game_ran(60);
}

// The same keys as quick taps: each press and its release sent together,
// so both reach the launcher within one frame. None is lost.
TEST_F(LauncherPlayProgram, QuickTapsWithinOneFramePlay) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    prepare(VORLEN2, kShowLauncher);
    open_launcher({"--uncapped", "--exit-after", "60", rom}, "demo - Launcher");
    ASSERT_EQ(xdotool("windowfocus --sync " + window_id), 0);
    for (const char *name : {"BackSpace", "Right", "Return"}) {
        ASSERT_EQ(xdotool(std::string("keydown --delay 0 ") + name + " keyup --delay 0 " + name), 0);
        usleep(300 * 1000);
    }
    expect_game_ran(60);
}

// Real X events in the controller view (the script opens it and waits): a
// click on Up's key button arms the capture, a stray click while it listens
// binds nothing (this game lets no mouse button stand for a key), and W then
// becomes Up, in config.ini once the window is closed.
TEST_F(LauncherPlayProgram, AStrayClickDuringAKeyCaptureBindsNothing) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    prepare(VORLEN2, kShowLauncher);
    const std::string items = dir / "items.txt";
    open_launcher({rom}, "demo - Launcher", {"VIZ_ITEMS_OUT=" + items, "VIZ_SCRIPT=view:controller;wait:100000"});
    ASSERT_EQ(xdotool("windowfocus --sync " + window_id), 0);
    int up[4];
    ASSERT_TRUE(item_line(items, "bind/0/0", up, nullptr)) << slurp(items);
    const int x = (up[0] + up[2]) / 2, y = (up[1] + up[3]) / 2;
    click_at(x, y);
    ASSERT_EQ(wait_shown(items, "bind/0/0", "[ press a key... ]"), "[ press a key... ]");
    click_at(up[0] - 40, y);  // on the row's "Up" label
    usleep(600 * 1000);
    EXPECT_EQ(wait_shown(items, "bind/0/0", "[ press a key... ]"), "[ press a key... ]") << "the click was bound";
    ASSERT_EQ(x_tool({"capture", SCREENSHOT_DIR "/launcher_capture_after_click.png"}), 0);  // for a person
    key("w");
    EXPECT_EQ(wait_shown(items, "bind/0/0", "W"), "W");
    ASSERT_EQ(x_tool({"close", "demo - Launcher"}), 0);
    const ChildExit r = child_wait(pid, 30);
    EXPECT_EQ(r.code, 0) << slurp(dir / "out.txt");
    const std::string keys = section_of(slurp(dir / "config.ini"), "[Keyboard.Player1]");
    EXPECT_NE(keys.find("\nup = W\n"), std::string::npos) << keys;
}

TEST_F(LauncherPlayProgram, WithoutARomTheClickDoesNothing) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    prepare(VORLEN2, kShowLauncher);
    open_launcher({"--uncapped", "--exit-after", "60"}, "NES - Launcher");
    click_play();
    usleep(800 * 1000);
    ASSERT_EQ(x_tool({"close", "NES - Launcher"}), 0);
    ChildExit r = child_wait(pid, 30);
    r.out = slurp(dir / "out.txt");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("frames_drawn="), std::string::npos) << r.out;
    EXPECT_EQ(session_logs().find("heartbeat frame="), std::string::npos);
}

// A shader preset chosen with real clicks in the settings view is stored as
// "assets/shaders/..." in config.ini when the launcher closes, and the game
// window then finds it beside the program: no "[Video shader]" complaint,
// while the same preset over a broken shader gets one.
TEST_F(LauncherPlayProgram, PresetChosenInTheSettingsReachesTheGame) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    prepare(VORLEN2, kShowLauncher);
    // The preset's pass sits in an underscore folder, which the list skips.
    fs::create_directories(dir / "assets/shaders/crt/_passes");
    std::ofstream(dir / "assets/shaders/crt/scan.glslp") << "shaders = 1\nshader0 = _passes/scan.glsl\n";
    std::ofstream(dir / "assets/shaders/crt/_passes/scan.glsl") << kPassThroughShader;
    const std::string items = dir / "items.txt";
    pid = start_program(program({rom}, {"VIZ_ITEMS_OUT=" + items}));
    ASSERT_EQ(x_tool({"wait", "demo - Launcher", "30"}), 0) << slurp(dir / "out.txt");
    usleep(700 * 1000);
    std::string geometry;
    ASSERT_EQ(x_tool({"geometry", "demo - Launcher"}, &geometry), 0);
    ASSERT_EQ(std::sscanf(geometry.c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4) << geometry;
    ASSERT_EQ(x_tool({"find", "demo - Launcher"}, &window_id), 0);
    while (!window_id.empty() && (window_id.back() == '\n' || window_id.back() == ' ')) window_id.pop_back();
    auto click_at = [&](int x, int y) {
        ASSERT_EQ(xdotool("mousemove --window " + window_id + " --sync " + std::to_string(x) + " " +
                          std::to_string(y)),
                  0);
        usleep(250 * 1000);
        ASSERT_EQ(xdotool("mousedown 1"), 0);
        usleep(150 * 1000);
        ASSERT_EQ(xdotool("mouseup 1"), 0);
        usleep(500 * 1000);
    };
    // A control's middle once its place has settled (a popup moves over its
    // first frames, which a loaded machine draws late).
    auto place = [&](const std::string &name, int *x, int *y, int seconds = 20) {
        XItem it;
        if (!x_item_settled(items, name, &it, seconds)) return false;
        *x = (it.x0 + it.x1) / 2, *y = (it.y0 + it.y1) / 2;
        return true;
    };
    int x = 0, y = 0;
    bool open = false;
    // "Settings" is the first of the header's buttons (110 wide, 6 apart,
    // the last one's right edge 24 in, 30 from the top).
    for (int n = 1; n <= 3 && !open; ++n) {  // Settings, then Mods and Assist Tools when offered
        click_at(gw - 24 - n * 110 - (n - 1) * 6 + 55, 30 + 17);
        open = place("##shader_preset", &x, &y, 4);
    }
    ASSERT_TRUE(open) << "the settings view did not open\n" << slurp(items);
    click_at(x, y);
    ASSERT_TRUE(place("##shader_preset/Crt Scan", &x, &y)) << slurp(items);
    click_at(x, y);
    ASSERT_EQ(x_tool({"capture", SCREENSHOT_DIR "/launcher_settings_vorlen2_preset.png"}), 0);
    ASSERT_EQ(x_tool({"close", "demo - Launcher"}), 0);
    ChildExit r = child_wait(pid, 30);
    EXPECT_EQ(r.code, 0) << slurp(dir / "out.txt");
    const std::string ini = slurp(dir / "config.ini");
    ASSERT_NE(ini.find("Shader = assets/shaders/crt/scan.glslp\n"), std::string::npos) << ini;

    const std::vector<std::string> skip = {"ZUVUDOZ_NO_LAUNCHER=1"};
    r = run_program(program({"--hidden", "--uncapped", "--exit-after", "60", rom}, skip), 60);
    r.out = slurp(dir / "out.txt");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("window benchmark"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[Video shader]"), std::string::npos) << r.out;
    // The same stored preset over a broken shader: the window says so.
    std::ofstream(dir / "assets/shaders/crt/_passes/scan.glsl", std::ios::trunc) << "#version 330 core\nvoid main() { oops }\n";
    r = run_program(program({"--hidden", "--uncapped", "--exit-after", "60", rom}, skip), 60);
    r.out = slurp(dir / "out.txt");
    EXPECT_NE(r.out.find("[Video shader]"), std::string::npos) << r.out;
}

// "Skip launcher on boot" at the footer row's left (the checkbox 24 in from
// the left edge, on PLAY's row) asks first; the dialog's first button
// (Cancel) holds the keyboard focus, Right moves it to "Skip on Boot".
class LauncherSkipProgram : public LauncherPlayProgram {
 protected:
    void click_skip_box() {
        ASSERT_EQ(xdotool("mousemove --window " + window_id + " --sync 36 " + std::to_string(gh - 61)), 0);
        usleep(200 * 1000);
        ASSERT_EQ(xdotool("click 1"), 0);
        usleep(500 * 1000);
    }
    std::string config() { return slurp(dir / "config.ini"); }
    void close_launcher() {
        ASSERT_EQ(x_tool({"close", "demo - Launcher"}), 0);
        const ChildExit r = child_wait(pid, 30);
        EXPECT_EQ(r.code, 0) << slurp(dir / "out.txt");
    }
};

TEST_F(LauncherSkipProgram, SkipOnBootAsksThenTheNextStartSkips) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    prepare(VORLEN2, kShowLauncher);
    open_launcher({"--uncapped", "--exit-after", "60", rom}, "demo - Launcher");
    click_skip_box();
    ASSERT_EQ(x_tool({"capture", SCREENSHOT_DIR "/launcher_skip_dialog.png"}), 0);
    ASSERT_EQ(xdotool("windowfocus --sync " + window_id), 0);
    key("Right");
    key("Return");
    usleep(300 * 1000);
    close_launcher();
    EXPECT_NE(config().find("SkipLauncher = 1"), std::string::npos) << config();
    // The next start opens no launcher and plays.
    const ChildExit r = run_program(program({"--uncapped", "--exit-after", "30", rom}), 60);
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string out = slurp(dir / "out.txt");
    EXPECT_EQ(out.find("[launcher] SDL runtime"), std::string::npos) << out;
    EXPECT_NE(out.find("frames_drawn=30 "), std::string::npos) << out;
}

TEST_F(LauncherSkipProgram, CancelKeepsTheLauncher) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    prepare(VORLEN2, kShowLauncher);
    open_launcher({"--uncapped", "--exit-after", "60", rom}, "demo - Launcher");
    click_skip_box();
    ASSERT_EQ(xdotool("windowfocus --sync " + window_id), 0);
    key("Return");
    usleep(300 * 1000);
    close_launcher();
    EXPECT_NE(config().find("SkipLauncher = 0"), std::string::npos) << config();
}

// "Restore Defaults" in the settings view's footer row (150 x 34, 6 below
// the row's top), reached through the header's only button, Settings (110 x
// 34, right-aligned, 6 below the content's top). The config's Volume = 40
// goes back to the default with "Restore Defaults" and stays with Cancel.
TEST_F(LauncherSkipProgram, RestoreDefaultsAsksFirst) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "Restore Defaults" : "Cancel");
        prepare(VORLEN2, kShowLauncher);
        open_launcher({"--uncapped", "--exit-after", "60", rom}, "demo - Launcher");
        ASSERT_EQ(xdotool("mousemove --window " + window_id + " --sync " + std::to_string(gw - 79) + " 47"), 0);
        usleep(200 * 1000);
        ASSERT_EQ(xdotool("click 1"), 0);
        usleep(500 * 1000);
        ASSERT_EQ(xdotool("mousemove --window " + window_id + " --sync 99 " + std::to_string(gh - 61)), 0);
        usleep(200 * 1000);
        ASSERT_EQ(xdotool("click 1"), 0);
        usleep(500 * 1000);
        if (restore) {
            ASSERT_EQ(x_tool({"capture", SCREENSHOT_DIR "/launcher_restore_dialog.png"}), 0);
        }
        ASSERT_EQ(xdotool("windowfocus --sync " + window_id), 0);
        if (restore) key("Right");
        key("Return");
        usleep(300 * 1000);
        close_launcher();
        EXPECT_EQ(config().find("Volume = 40") == std::string::npos, restore) << config();
    }
}

}  // namespace
