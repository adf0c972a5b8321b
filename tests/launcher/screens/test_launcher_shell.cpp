// The launcher shell in a real window under a private X server, through a
// program that runs the launcher entry with the screens and a host frame
// hook (one process per case): the smoke limit and the frame order seen by
// the hook, the endings (a posted close, a window manager's close, a setup job that
// holds the close back, a host-managed close), no ImGui settings file, the
// boot-timing marks, a second phase starting fresh, pointer and keys from
// real X events at scale 2, a script's clicks on the hidden window at scale
// 2, and captures of the window's frame at scale 1 and 2.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_theme.h"
#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

constexpr const char *kTitle = "Vorlen 2 Launcher";

class LauncherShell : public XvfbSuite {
 protected:
    ScratchDir dir{"launcher-shell"};

    // A private copy of the program, so that nothing beside it is shared.
    std::string program() {
        const std::string copy = dir / "launcher_shell_program";
        std::filesystem::copy_file(SHELL_PROGRAM, copy, std::filesystem::copy_options::overwrite_existing);
        return copy;
    }
    ChildProgram child(const char *mode, std::vector<std::string> env) {
        ChildProgram p{{program(), dir / "config.ini", mode}, dir / "out.txt"};
        env.push_back("SDL_AUDIODRIVER=disk");
        env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
        p.env = env;
        p.dir = dir.path;
        return p;
    }
    // Runs to the end; the program's output (stdout and stderr).
    std::string run(const char *mode, std::vector<std::string> env = {}) {
        const ChildExit r = run_program(child(mode, std::move(env)), 60);
        const std::string out = slurp(dir / "out.txt");
        EXPECT_EQ(r.code, 0) << out;
        return out;
    }
    int x_tool(std::vector<std::string> args) {
        args.insert(args.begin(), X_TOOL);
        ChildProgram p{args, dir / "x_tool.txt"};
        return run_program(p, 30).code;
    }
    bool wait_for(const std::string &text, int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (slurp(dir / "out.txt").find(text) != std::string::npos) return true;
            usleep(50 * 1000);
        }
        return false;
    }
};

// The launcher's pictures beside the program copy, from the generator.
void images(LauncherShell *t, const std::string &dir, const std::string &options) {
    const std::string cmd = "python3 " GEN_IMAGES " " + dir + "/assets/img " + options;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    (void)t;
}

TEST_F(LauncherShell, PadPictureKeyedOnlyWhenItHasNoAlpha) {
    const struct {
        const char *pad;
        const char *want;
    } cases[] = {{"tga24", "pad=96x48 transparent="}, {"tga32", "pad=96x48 transparent=0 "},
                 {"png", "pad=96x48 transparent=0 "}, {"short", "pad=0x0 transparent=0 "}};
    for (const auto &c : cases) {
        images(this, dir.path, std::string("--pad ") + c.pad);
        const std::string out = run("textures");
        EXPECT_NE(out.find(c.want), std::string::npos) << c.pad << "\n" << out;
        if (std::string(c.pad) == "tga24") {
            EXPECT_NE(out.find("pad_top_left_alpha=0\n"), std::string::npos) << out;
            EXPECT_EQ(out.find("transparent=0 "), std::string::npos) << "the magenta ground is keyed\n" << out;
        } else if (std::string(c.pad) != "short") {
            EXPECT_NE(out.find("pad_top_left_alpha=255\n"), std::string::npos) << out;
        }
    }
}

TEST_F(LauncherShell, BrandChainFallsThroughToTheMark) {
    const struct {
        const char *options, *console, *want;
    } cases[] = {{"--brand-game", "NINTENDO", "brand=30x10"},
                 {"", "NINTENDO", "brand=40x10"},
                 {"--no-brand-nes", "NINTENDO", "brand=0x0"},
                 {"", "SUPER NINTENDO", "brand=50x10"}};
    for (const auto &c : cases) {
        std::filesystem::remove_all(dir / "assets");
        images(this, dir.path, c.options);
        const std::string out = run("textures", {std::string("SHELL_CONSOLE=") + c.console});
        EXPECT_NE(out.find(c.want), std::string::npos) << c.options << " " << c.console << "\n" << out;
    }
}

TEST_F(LauncherShell, SmokeLimitDrawsThatManyFramesAndCloses) {
    const struct {
        const char *value;
        int frames;
    } cases[] = {{"3", 3}, {"3x", 3}, {"abc", 12}, {"-1", 12}};
    for (const auto &c : cases) {
        const std::string out = run("count", {std::string("VIZ_SMOKE_FRAMES=") + c.value});
        const std::string want = "phase0=" + std::to_string(c.frames) + " phase1=" + std::to_string(c.frames);
        EXPECT_NE(out.find(want + " "), std::string::npos) << c.value << "\n" << out;
        EXPECT_NE(out.find("result=1\n"), std::string::npos) << "closed\n" << out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "imgui.ini"));
}

TEST_F(LauncherShell, BootTimingPrintsTheEightMarksInOrder) {
    const char *const marks[] = {"qui:backend_run:begin", "qui:imgui_gl_ready",   "qui:textures_loaded",
                                 "qui:fonts_built",       "qui:first_swap",       "qui:action_requested",
                                 "qui:input_closed",      "qui:backend_closed"};
    for (const char *env : {"VIZ_BOOT_TIMING=1", "ZAD_LAUNCHER_BOOT_TIMING=1"}) {
        const std::string out = run("count", {"VIZ_SMOKE_FRAMES=2", env});
        size_t at = 0;
        for (const char *m : marks) {
            const size_t next = out.find(std::string(m) + "\n", at);
            ASSERT_NE(next, std::string::npos) << env << ": " << m << "\n" << out;
            at = next;
        }
    }
    const std::string off = run("count", {"VIZ_SMOKE_FRAMES=2", "VIZ_BOOT_TIMING=0"});
    EXPECT_EQ(off.find("qui:"), std::string::npos) << off;
}

TEST_F(LauncherShell, EndingsAndTheSetupJobHold) {
    std::string out = run("quit-event");
    EXPECT_NE(out.find("phase1=3 "), std::string::npos) << "posted in frame 2, routed in frame 3\n" << out;
    EXPECT_NE(out.find("result=1\n"), std::string::npos) << out;
    // Held from frame 2 to frame 8: no phase-0 call, the close waits, then
    // the phase ends on the first pass after the job.
    out = run("setup");
    EXPECT_NE(out.find("held_phase0=0 "), std::string::npos) << out;
    EXPECT_NE(out.find("phase1=8 "), std::string::npos) << out;
    EXPECT_NE(out.find("result=1\n"), std::string::npos) << out;
    // A host-managed close commits the mods and resumes (play).
    out = run("host");
    EXPECT_NE(out.find("commits=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("result=0\n"), std::string::npos) << out;
}

TEST_F(LauncherShell, AFixedControllersTestStopsOffItsCard) {
    // The dashboard shows player 1's port: a controller on port 0 keeps its
    // test running there; one on port 1 is told to stop every frame.
    EXPECT_NE(run("fixed0").find("stops=0\n"), std::string::npos);
    EXPECT_NE(run("fixed1").find("phase1=5 held_phase0=0 commits=0 stops=5\n"), std::string::npos);
}

TEST_F(LauncherShell, ASecondPhaseStartsFresh) {
    const std::string out = run("twice", {"VIZ_BOOT_TIMING=1"});
    EXPECT_NE(out.find("context=fresh capture=0 nav=0\n"), std::string::npos) << out;
    const size_t second = out.find("result=1\n");
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find("context=fresh capture=0 nav=0\n", second), std::string::npos) << out;
    EXPECT_NE(out.find("result=1\n", second + 1), std::string::npos) << out;
    // Textures and fonts are loaded again; the backend line once per process.
    size_t n = 0;
    for (size_t at = 0; (at = out.find("qui:textures_loaded", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, 2u) << out;
    n = 0;
    for (size_t at = 0; (at = out.find("[qui] color emoji backend: ", at)) != std::string::npos;
         ++at)
        ++n;
    EXPECT_EQ(n, 1u) << out;
    n = 0;
    for (size_t at = 0; (at = out.find("[qui] no flag sheet at assets/img/flags.png", at)) != std::string::npos; ++at)
        ++n;
    EXPECT_EQ(n, 2u) << "once per phase\n" << out;
}

// Checks a capture of the window at `scale` for the launcher frame: the
// PLAY control (210 x 46, its centre 129 logical px from the right and 61
// from the bottom) stands out from the backdrop 100 px above it, and the
// header's rightmost button (110 x 34, 24 + 6 below the top, its right edge
// 24 in) from the backdrop below the header.
// The summed channel difference of the mean colours of two 9 x 9 patches
// (means over whole scanline periods, so the backdrop's rows even out).
int patch_difference(const unsigned char *px, int w, int ax, int ay, int bx, int by) {
    int d = 0;
    for (int c = 0; c < 3; ++c) {
        long a = 0, b = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                a += px[(static_cast<size_t>(ay + dy) * w + ax + dx) * 3 + c];
                b += px[(static_cast<size_t>(by + dy) * w + bx + dx) * 3 + c];
            }
        d += static_cast<int>(std::labs(a - b) / 81);
    }
    return d;
}

void expect_frame(const std::string &shot, const std::string &geometry_file, int tool_rc, int scale) {
    ASSERT_EQ(tool_rc, 0);
    int gx = 0, gy = 0, gw = 0, gh = 0;
    const std::string geometry = slurp(geometry_file);
    ASSERT_EQ(std::sscanf(geometry.c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4) << geometry;
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    const int x_play = gx + gw - (129 + 80) * scale, x_button = gx + gw - (24 + 20) * scale;
    EXPECT_GT(patch_difference(px, w, x_play, gy + gh - 61 * scale, x_play, gy + gh - 161 * scale), 12)
        << "PLAY: " << shot;
    EXPECT_GT(patch_difference(px, w, x_button, gy + (24 + 6 + 17) * scale, x_button, gy + (24 + 6 + 17 + 120) * scale),
              12)
        << "header button: " << shot;
    stbi_image_free(px);
}

TEST_F(LauncherShell, WindowAtScaleOneAndTwoShowsTheFrame) {
    for (const char *scale : {"1", "2"}) {
        std::vector<std::string> env = {"VIZ_BOOT_TIMING=1"};
        if (std::string(scale) == "2") env.push_back("VIZ_FORCE_SCALE=2");
        const pid_t pid = start_program(child("watch", env));
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
        ASSERT_TRUE(wait_for("qui:first_swap", 30)) << slurp(dir / "out.txt");
        usleep(300 * 1000);
        const std::string shot = std::string(SCREENSHOT_DIR) + "/launcher_shell_scale" + scale + ".png";
        {
            ChildProgram g{{X_TOOL, "geometry", kTitle}, dir / "geometry.txt"};
            ASSERT_EQ(run_program(g, 10).code, 0);
        }
        expect_frame(shot, dir / "geometry.txt", x_tool({"capture", shot}), std::atoi(scale));
        ASSERT_EQ(x_tool({"close", kTitle}), 0);
        const ChildExit r = child_wait(pid, 30);
        EXPECT_EQ(r.code, 0) << slurp(dir / "out.txt");
        EXPECT_NE(slurp(dir / "out.txt").find("result=1\n"), std::string::npos);
    }
}

TEST_F(LauncherShell, RealPointerAndKeysAtScaleTwo) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const pid_t pid = start_program(child("watch", {"VIZ_FORCE_SCALE=2", "VIZ_BOOT_TIMING=1"}));
    ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
    ASSERT_TRUE(wait_for("qui:first_swap", 30)) << slurp(dir / "out.txt");
    const std::string find = std::string("xdotool search --sync --name '^") + kTitle + "$' ";
    ASSERT_EQ(std::system((find + "windowfocus --sync >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((find + "mousemove --window %1 --sync 301 99 >/dev/null 2>&1").c_str()), 0);
    // With SDL's keyboard focus on the window the pointer is read directly
    // (150.5, 49.5); without it (no window manager here hands SDL the focus)
    // the router's converted motion event gives the truncated (150, 49).
    for (int i = 0; i < 200; ++i) {
        const std::string out = slurp(dir / "out.txt");
        if (out.find("mouse=150.5,49.5\n") != std::string::npos || out.find("mouse=150.0,49.0\n") != std::string::npos)
            break;
        usleep(50 * 1000);
    }
    const std::string seen = slurp(dir / "out.txt");
    EXPECT_TRUE(seen.find("mouse=150.5,49.5\n") != std::string::npos ||
                seen.find("mouse=150.0,49.0\n") != std::string::npos)
        << seen;
    // The key is held for 300 ms: a loaded machine draws slowly, and a press
    // and release within one frame never reach ImGui 1.86 as a key down.
    bool key_seen = false;
    for (int i = 0; i < 3 && !key_seen; ++i) {
        ASSERT_EQ(std::system((find + "windowfocus --sync >/dev/null 2>&1").c_str()), 0);
        ASSERT_EQ(std::system("xdotool keydown a >/dev/null 2>&1"), 0);
        usleep(300 * 1000);
        ASSERT_EQ(std::system("xdotool keyup a >/dev/null 2>&1"), 0);
        key_seen = wait_for("key=a\n", 2);
    }
    EXPECT_TRUE(key_seen) << slurp(dir / "out.txt");
    ASSERT_EQ(x_tool({"close", kTitle}), 0);
    const ChildExit r = child_wait(pid, 30);
    EXPECT_EQ(r.code, 0) << slurp(dir / "out.txt");
}

// A script's clicks on the hidden window at scale 2: no pointer or focus to
// read, so ImGui takes the router's converted motion; each click lands at
// its window point halved, with its button.
TEST_F(LauncherShell, ScriptedClickOnTheHiddenWindowAtScaleTwo) {
    const std::string out = run("watch", {"VIZ_FORCE_SCALE=2", "VIZ_TEST_HIDDEN=1",
                                          "VIZ_SCRIPT=wait:2;click:301,99;wait:2;click:41,21,3;wait:2"});
    EXPECT_NE(out.find("hidden=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("click0=150.0,49.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("click1=20.0,10.0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("click0=301"), std::string::npos) << out;
    EXPECT_NE(out.find("result=1\n"), std::string::npos) << "the script's end closes\n" << out;
}

// The glyph sheet at scale 1 and 2: text drawn in the window (pixels off
// the background) and the colour sprite's own red channel (240) in it; the
// captures stay for a person to look at, with the font build's time.
TEST_F(LauncherShell, GlyphSheetAtScaleOneAndTwo) {
    for (const char *scale : {"1", "2"}) {
        std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "LIBGL_ALWAYS_SOFTWARE=1"};
        if (std::string(scale) == "2") env.push_back("VIZ_FORCE_SCALE=2");
        ChildProgram p{{GLYPH_SHEET}, dir / "sheet.txt", dir.path, env};
        const pid_t pid = start_program(p);
        ASSERT_EQ(x_tool({"wait", "Glyph sheet", "20"}), 0) << slurp(dir / "sheet.txt") << slurp(dir / "x_tool.txt");
        for (int i = 0; i < 600 && slurp(dir / "sheet.txt").find("fonts_ms=") == std::string::npos; ++i)
            usleep(50 * 1000);
        usleep(500 * 1000);  // frames drawn with the fonts
        const std::string shot = std::string(SCREENSHOT_DIR) + "/launcher_glyph_sheet_scale" + scale + ".png";
        ASSERT_EQ(x_tool({"capture", shot}), 0);
        ChildProgram g{{X_TOOL, "geometry", "Glyph sheet"}, dir / "geometry.txt"};
        ASSERT_EQ(run_program(g, 10).code, 0);
        int gx = 0, gy = 0, gw = 0, gh = 0;
        ASSERT_EQ(std::sscanf(slurp(dir / "geometry.txt").c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4);
        int w = 0, h = 0, n = 0;
        unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr);
        const unsigned char *bg = px + (static_cast<size_t>(gy + 2) * w + gx + 2) * 3;
        const int bgc[3] = {bg[0], bg[1], bg[2]};
        int ink = 0, sprite = 0;
        for (int y = gy; y < gy + gh && y < h; ++y)
            for (int x = gx; x < gx + gw && x < w; ++x) {
                const unsigned char *q = px + (static_cast<size_t>(y) * w + x) * 3;
                ink += std::abs(q[0] - bgc[0]) + std::abs(q[1] - bgc[1]) + std::abs(q[2] - bgc[2]) > 60;
                sprite += q[0] == 240 && q[2] > 40;
            }
        stbi_image_free(px);
        const int k = std::string(scale) == "2" ? 4 : 1;  // four times the pixels at scale 2
        EXPECT_GT(ink, 3000 * k) << scale;
        EXPECT_GT(sprite, 100 * k) << scale;
        ASSERT_EQ(x_tool({"close", "Glyph sheet"}), 0);
        EXPECT_EQ(child_wait(pid, 30).code, 0) << slurp(dir / "sheet.txt");
        std::printf("scale %s: %s", scale, slurp(dir / "sheet.txt").c_str());
    }
}

}  // namespace

namespace {

// Captures the widget sheet program in one mode; the capture's pixels
// inside the window (RGB rows) and its size.
struct Capture {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    const unsigned char *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

}  // namespace

// The widget page and the backdrops (NES at scale 1 and 2, waves, spiral,
// the PS2 scene at t = 0, 3 and 20), captured for a person to look at. Each
// capture is checked for what makes it itself: the CTA's accent glow on the
// page, the NES gradient's light top and dark middle, the line patterns'
// extra colours, and the PS2 scene's dark vignette around a lit centre.
TEST_F(LauncherShell, WidgetSheetAndBackdrops) {
    struct Shot {
        const char *name, *mode, *t, *scale;
    } shots[] = {{"widgets", "widgets", "0", "1"}, {"nes_scale1", "nes", "0", "1"}, {"nes_scale2", "nes", "0", "2"},
                 {"waves", "waves", "0", "1"},     {"spiral", "spiral", "0", "1"},  {"ps2_t0", "ps2", "0", "1"},
                 {"ps2_t3", "ps2", "3", "1"},      {"ps2_t20", "ps2", "20", "1"}};
    for (const Shot &s : shots) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "LIBGL_ALWAYS_SOFTWARE=1"};
        if (std::string(s.scale) == "2") env.push_back("VIZ_FORCE_SCALE=2");
        ChildProgram p{{WIDGET_SHEET, s.mode, s.t}, dir / "sheet.txt", dir.path, env};
        const pid_t pid = start_program(p);
        ASSERT_EQ(x_tool({"wait", "Widget sheet", "20"}), 0) << slurp(dir / "sheet.txt") << slurp(dir / "x_tool.txt");
        for (int i = 0; i < 600 && slurp(dir / "sheet.txt").find("ready") == std::string::npos; ++i)
            usleep(50 * 1000);
        ASSERT_NE(slurp(dir / "sheet.txt").find("ready"), std::string::npos) << slurp(dir / "sheet.txt");
        const std::string shot = std::string(SCREENSHOT_DIR) + "/launcher_widget_sheet_" + s.name + ".png";
        ASSERT_EQ(x_tool({"capture", shot}), 0);
        ChildProgram g{{X_TOOL, "geometry", "Widget sheet"}, dir / "geometry.txt"};
        ASSERT_EQ(run_program(g, 10).code, 0);
        int gx = 0, gy = 0, gw = 0, gh = 0;
        ASSERT_EQ(std::sscanf(slurp(dir / "geometry.txt").c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4);
        ASSERT_EQ(x_tool({"close", "Widget sheet"}), 0);
        EXPECT_EQ(child_wait(pid, 30).code, 0) << slurp(dir / "sheet.txt");
        int w = 0, h = 0, n = 0;
        unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr);
        Capture c;
        c.w = gw, c.h = gh;
        for (int y = gy; y < gy + gh && y < h; ++y)
            c.rgb.insert(c.rgb.end(), px + (static_cast<size_t>(y) * w + gx) * 3, px + (static_cast<size_t>(y) * w + gx + gw) * 3);
        stbi_image_free(px);
        ASSERT_EQ(c.rgb.size(), static_cast<size_t>(gw) * gh * 3);
        auto luma = [&](int x, int y) {
            const unsigned char *q = c.at(x, y);
            return (q[0] * 3 + q[1] * 6 + q[2]) / 10;
        };
        auto mean_luma = [&](int x0, int y0, int x1, int y1) {
            long sum = 0, count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) sum += luma(x, y), ++count;
            return count ? static_cast<double>(sum) / count : 0.0;
        };
        const std::string mode = s.mode;
        if (mode == "widgets") {
            LauncherTheme th{};
            launcher_theme_for_game(&th, "nes");
            int accent = 0;
            for (int y = 0; y < gh; ++y)
                for (int x = 0; x < gw; ++x) {
                    const unsigned char *q = c.at(x, y);
                    accent += std::abs(q[0] - th.accent.r * 255) + std::abs(q[1] - th.accent.g * 255) +
                                  std::abs(q[2] - th.accent.b * 255) < 30;
                }
            EXPECT_GT(accent, 2000);
        } else if (mode == "ps2") {
            // The vignette darkens the edges; the centre glow and the lit tops lift the middle.
            EXPECT_LT(mean_luma(0, 0, gw / 20, gh), mean_luma(gw / 3, gh / 3, 2 * gw / 3, 2 * gh / 3));
            EXPECT_GT(mean_luma(gw / 3, gh / 3, 2 * gw / 3, 2 * gh / 3), 25);
        } else if (mode == "nes") {
            // The accent glow reddens the top; every third logical row is a darker scanline.
            auto mean_red = [&](int y0, int y1) {
                long sum = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = 0; x < gw; ++x) sum += c.at(x, y)[0];
                return static_cast<double>(sum) / ((y1 - y0) * gw);
            };
            const int k = std::string(s.scale) == "2" ? 2 : 1;
            EXPECT_GT(mean_red(0, 4 * k), mean_red(100 * k, 104 * k) + 3);
            double line = 0, between = 0;
            for (int y = 120 * k; y + 3 * k < gh; y += 3 * k) {
                line += mean_luma(0, y, gw, y + 1);
                between += mean_luma(0, y + 3 * k / 2, gw, y + 3 * k / 2 + 1);
            }
            EXPECT_LT(line, between);
        } else {
            // The line patterns add colours the gradient alone does not have.
            int lifted = 0;
            for (int y = 0; y < gh; ++y) lifted += luma(gw * 81 / 100, y) > luma(2, y) + 6;
            EXPECT_GT(lifted, 10);
        }
    }
}

// --- PLAY and the PLAY-time preparation in the real loop ---

class LauncherShellPlay : public LauncherShell {
 protected:
    pid_t pid = -1;
    std::string window_id;
    int width = 0, height = 0;
    void SetUp() override {
        LauncherShell::SetUp();
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        // A synthetic iNES image: one 16 KiB program bank, one 8 KiB character bank.
        std::string rom("NES\x1a\x01\x01", 6);
        rom.resize(16 + 16384 + 8192, '\0');
        FILE *f = std::fopen((dir / "game.nes").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(rom.data(), 1, rom.size(), f);
        std::fclose(f);
    }
    void open(const char *mode) {
        pid = start_program(child(mode, {"SHELL_ROM=" + (dir / "game.nes")}));
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
        ASSERT_TRUE(wait_for("frame=1 ", 30)) << slurp(dir / "out.txt");
        usleep(700 * 1000);  // a few frames drawn
        ChildProgram g{{X_TOOL, "find", kTitle}, dir / "id.txt"};
        ASSERT_EQ(run_program(g, 10).code, 0);
        window_id = slurp(dir / "id.txt");
        ChildProgram geo{{X_TOOL, "geometry", kTitle}, dir / "geometry.txt"};
        ASSERT_EQ(run_program(geo, 10).code, 0);
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(slurp(dir / "geometry.txt").c_str(), "%d %d %d %d", &x, &y, &width, &height), 4);
        while (!window_id.empty() && (window_id.back() == '\n' || window_id.back() == ' ')) window_id.pop_back();
    }
    void click(int x, int y, int times = 1) {
        const std::string move = "xdotool mousemove --window " + window_id + " --sync " + std::to_string(x) + " " +
                                 std::to_string(y) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(move.c_str()), 0);
        usleep(200 * 1000);
        const std::string press = "xdotool click --repeat " + std::to_string(times) + " --delay 20 1 >/dev/null 2>&1";
        ASSERT_EQ(std::system(press.c_str()), 0);
    }
    // PLAY's centre: 129 from the window's right edge, 61 from its bottom.
    void click_play(int times = 1) { click(width - 129, height - 61, times); }
    std::string finish() {
        const ChildExit r = child_wait(pid, 30);
        const std::string out = slurp(dir / "out.txt");
        EXPECT_EQ(r.code, 0) << out;
        return out;
    }
};

// A press shows "Launching..." (announced, action still 0) for one frame,
// then launches; the second press of a double click changes nothing.
TEST_F(LauncherShellPlay, PressAnnouncesOneFrameThenLaunchesOnce) {
    open("play");
    click_play(2);
    const std::string out = finish();
    const size_t requested = out.find(" state=1 action=0 ");
    const size_t announced = out.find(" state=2 action=0 ");
    const size_t launched = out.find(" state=3 action=1 ");
    ASSERT_NE(requested, std::string::npos) << out;
    ASSERT_NE(announced, std::string::npos) << out;
    ASSERT_NE(launched, std::string::npos) << out;
    EXPECT_LT(requested, announced);
    EXPECT_LT(announced, launched);
    int f1 = 0, f2 = 0, f3 = 0;
    std::sscanf(out.c_str() + out.rfind("frame=", requested), "frame=%d", &f1);
    std::sscanf(out.c_str() + out.rfind("frame=", announced), "frame=%d", &f2);
    std::sscanf(out.c_str() + out.rfind("frame=", launched), "frame=%d", &f3);
    EXPECT_EQ(f2, f1 + 1);
    EXPECT_EQ(f3, f2 + 1);
    EXPECT_NE(out.find("commits=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("result=0\n"), std::string::npos) << out;
}

// A BIOS that needs preparing leaves PLAY pressable; the press raises the
// prompt and never launches.
TEST_F(LauncherShellPlay, BiosProblemPromptsInsteadOfLaunching) {
    open("bios");
    click_play();
    EXPECT_TRUE(wait_for("bios_prompt=1", 10)) << slurp(dir / "out.txt");
    usleep(300 * 1000);
    ASSERT_EQ(x_tool({"close", kTitle}), 0);
    const std::string out = finish();
    EXPECT_EQ(out.find(" state=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("commits=0 "), std::string::npos) << out;
    EXPECT_NE(out.find("result=1\n"), std::string::npos) << out;
}

// Host-managed: RESUME launches at once, without the announced frame, and
// commits directly although the provider prepares.
TEST_F(LauncherShellPlay, ResumeLaunchesAtOnceAndCommitsDirectly) {
    open("resume");
    click_play();
    const std::string out = finish();
    EXPECT_NE(out.find(" state=3 action=1 "), std::string::npos) << out;
    EXPECT_EQ(out.find(" state=2 "), std::string::npos) << out;
    EXPECT_NE(out.find("commits=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("prepares=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result=0\n"), std::string::npos) << out;
}

// The idle check queues the preparation once; Cancel ends it with the Mods
// view, "Preparation canceled." and an idle launch state. The preparing
// window is captured for a person to look at.
TEST_F(LauncherShellPlay, PreparationWindowAndCancel) {
    open("prep");
    ASSERT_TRUE(wait_for("prep_window=", 20)) << slurp(dir / "out.txt");
    usleep(300 * 1000);
    const std::string shot = std::string(SCREENSHOT_DIR) + "/launcher_shell_preparing.png";
    ASSERT_EQ(x_tool({"capture", shot}), 0);
    int x = 0, y = 0;
    const std::string seen = slurp(dir / "out.txt");
    ASSERT_EQ(std::sscanf(seen.c_str() + seen.find("cancel_at="), "cancel_at=%d %d", &x, &y), 2) << seen;
    click(x, y);
    EXPECT_TRUE(wait_for(" state=0 action=0 view=4 bios_prompt=0 mods_error=Preparation canceled.\n", 10))
        << slurp(dir / "out.txt");
    usleep(500 * 1000);  // idle frames: the check must not ask again
    ASSERT_EQ(x_tool({"close", kTitle}), 0);
    const std::string out = finish();
    EXPECT_NE(out.find("prepares=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result=1\n"), std::string::npos) << out;
}

// A close during a job that cannot be cancelled waits for the job, then
// closes; with a setup job held after it, the loop ends only once that
// clears.
TEST_F(LauncherShellPlay, CloseWaitsForTheJobAndForAHeldSetupJob) {
    for (const char *mode : {"prep-close", "prep-held"}) {
        open(mode);
        ASSERT_TRUE(wait_for("prep_window=", 20)) << slurp(dir / "out.txt");
        ASSERT_EQ(x_tool({"close", kTitle}), 0);
        const std::string out = finish();
        int pending = 0, frames = 0;
        ASSERT_NE(out.find("close_pending frame="), std::string::npos) << out;
        std::sscanf(out.c_str() + out.find("close_pending frame="), "close_pending frame=%d", &pending);
        std::sscanf(out.c_str() + out.find("phase1="), "phase1=%d", &frames);
        EXPECT_NE(out.find("commits=1 "), std::string::npos) << mode << out;
        EXPECT_NE(out.find("result=1\n"), std::string::npos) << mode << out;
        if (std::string(mode) == "prep-close") {
            EXPECT_GE(frames, pending + 10) << out;
            EXPECT_LE(frames, pending + 13) << out;
        } else {
            int held_end = 0;
            ASSERT_NE(out.find("held_end="), std::string::npos) << out;
            std::sscanf(out.c_str() + out.find("held_end="), "held_end=%d", &held_end);
            EXPECT_GE(frames, held_end) << out;
            EXPECT_LE(frames, held_end + 2) << out;
        }
    }
}

// Views 1, 4, 5, 6 and 7 captured for a person to look at: each shows the
// header's rightmost button ("< Back"), and PLAY on all but the lobby, whose
// footer row replaces it.
TEST_F(LauncherShell, ViewsCapturedForAPerson) {
    for (const char *view : {"1", "4", "5", "6", "7"}) {
        SCOPED_TRACE(view);
        const pid_t pid = start_program(child("view", {std::string("SHELL_VIEW=") + view}));
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
        ASSERT_TRUE(wait_for("shown\n", 30)) << slurp(dir / "out.txt");
        usleep(300 * 1000);
        {
            ChildProgram g{{X_TOOL, "geometry", kTitle}, dir / "geometry.txt"};
            ASSERT_EQ(run_program(g, 10).code, 0);
        }
        const std::string shot = std::string(SCREENSHOT_DIR) + "/launcher_shell_view" + view + ".png";
        const int rc = x_tool({"capture", shot});
        if (std::string(view) != "7") {
            expect_frame(shot, dir / "geometry.txt", rc, 1);
        } else {
            ASSERT_EQ(rc, 0);
            int gx = 0, gy = 0, gw = 0, gh = 0, w = 0, h = 0, n = 0;
            ASSERT_EQ(std::sscanf(slurp(dir / "geometry.txt").c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4);
            unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
            ASSERT_NE(px, nullptr);
            EXPECT_LE(patch_difference(px, w, gx + gw - 209, gy + gh - 61, gx + gw - 209, gy + gh - 161), 8);
            stbi_image_free(px);
        }
        ASSERT_EQ(x_tool({"close", kTitle}), 0);
        EXPECT_EQ(child_wait(pid, 30).code, 0) << slurp(dir / "out.txt");
    }
}

namespace {

// The netplay screens over the scripted table, captured for a person to
// look at: the mode page (a failed sign-in), the sign-in wait, the lobby
// list with players and server chat, Host Lobby, "Match found" and the
// report modal. Each capture must hold its screen's tell-tale colour: the
// warn line of the mode page, the modals' error lines and the last seconds
// of the match offer; accent2 headings on the others.
TEST_F(LauncherShell, NetplayScreensForAPerson) {
    LauncherTheme th{};
    launcher_theme_for_game(&th, "nes");
    struct Shot {
        const char *mode;
        VizColor tell;
    } shots[] = {{"mode", th.warn},  {"signin", th.accent2},    {"lobby", th.accent2},
                 {"host", th.warn},  {"automatch", th.warn},    {"report", th.warn}};
    for (const Shot &s : shots) {
        SCOPED_TRACE(s.mode);
        ChildProgram p{{NETPLAY_SHEET, s.mode}, dir / "sheet.txt", dir.path,
                       {"SDL_AUDIODRIVER=disk", "LIBGL_ALWAYS_SOFTWARE=1"}};
        const pid_t pid = start_program(p);
        ASSERT_EQ(x_tool({"wait", "Netplay sheet", "20"}), 0) << slurp(dir / "sheet.txt");
        for (int i = 0; i < 600 && slurp(dir / "sheet.txt").find("ready") == std::string::npos; ++i)
            usleep(50 * 1000);
        ASSERT_NE(slurp(dir / "sheet.txt").find("ready"), std::string::npos) << slurp(dir / "sheet.txt");
        const std::string shot = std::string(SCREENSHOT_DIR) + "/netplay_" + s.mode + ".png";
        ASSERT_EQ(x_tool({"capture", shot}), 0);
        ASSERT_EQ(x_tool({"close", "Netplay sheet"}), 0);
        EXPECT_EQ(child_wait(pid, 30).code, 0) << slurp(dir / "sheet.txt");
        int w = 0, h = 0, n = 0;
        unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr);
        const int r = int(s.tell.r * 255), g = int(s.tell.g * 255), b = int(s.tell.b * 255);
        long near = 0;
        for (long i = 0; i < long(w) * h; ++i) {
            const unsigned char *q = px + i * 3;
            near += std::abs(q[0] - r) + std::abs(q[1] - g) + std::abs(q[2] - b) < 30;
        }
        stbi_image_free(px);
        EXPECT_GT(near, 20) << "no pixels of the screen's tell-tale colour in " << shot;
    }
}

}  // namespace
