// The launcher shell in a real window under a private X server, through a
// program that runs the launcher entry with the screens and a host frame
// hook (one process per case): the smoke limit and the frame order seen by
// the hook, the endings (a posted close, a window manager's close, a setup job that
// holds the close back, a host-managed close), no ImGui settings file, the
// boot-timing marks, a second phase starting fresh, pointer and keys from
// real X events at scale 2, a script's clicks on the hidden window at scale
// 2, and captures of the window's frame at scale 1 and 2.
#include <gtest/gtest.h>
#include <unistd.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/launcher_theme.h"
#include "launcher/consoles/memcard_format.h"
#include "tests/child_process.h"
#include "tests/launcher/screens/card_service_double.h"
#include "tests/host/x_items.h"
#include "tests/host/xvfb_display.h"
#include "tests/mods/runtime/runtime_test_util.h"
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
    // Against the empty left column below the header (the controller panel
    // fills the right one).
    EXPECT_GT(patch_difference(px, w, x_button, gy + (24 + 6 + 17) * scale, gx + 60 * scale, gy + (24 + 6 + 17 + 120) * scale),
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
// the background), the colour sprite's own red channel (240) in it and the
// outline sprites of the emoji the colour renderer refused in their green
// text colour (the font's fallback glyph would leave few green pixels); the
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
        const std::string shot = std::string(SCREENSHOT_DIR) + "/launcher_glyph_sheet_scale" + scale + ".png";
        ChildProgram g{{X_TOOL, "geometry", "Glyph sheet"}, dir / "geometry.txt"};
        ASSERT_EQ(run_program(g, 10).code, 0);
        int gx = 0, gy = 0, gw = 0, gh = 0;
        ASSERT_EQ(std::sscanf(slurp(dir / "geometry.txt").c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4);
        const int k = std::string(scale) == "2" ? 4 : 1;  // four times the pixels at scale 2
        int ink = 0, sprite = 0, outline = 0;
        // Captured until the frames drawn with the fonts show (a loaded
        // machine draws them late; 20 s at most).
        for (int tries = 0; tries < 40 && !(ink > 3000 * k && sprite > 100 * k && outline > 150 * k); ++tries) {
            if (tries > 0) usleep(500 * 1000);
            ASSERT_EQ(x_tool({"capture", shot}), 0);
            int w = 0, h = 0, n = 0;
            unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
            ASSERT_NE(px, nullptr);
            const unsigned char *bg = px + (static_cast<size_t>(gy + 2) * w + gx + 2) * 3;
            const int bgc[3] = {bg[0], bg[1], bg[2]};
            ink = sprite = outline = 0;
            for (int y = gy; y < gy + gh && y < h; ++y)
                for (int x = gx; x < gx + gw && x < w; ++x) {
                    const unsigned char *q = px + (static_cast<size_t>(y) * w + x) * 3;
                    ink += std::abs(q[0] - bgc[0]) + std::abs(q[1] - bgc[1]) + std::abs(q[2] - bgc[2]) > 60;
                    sprite += q[0] == 240 && q[2] > 40;
                    outline += q[1] > 60 && q[1] > 2 * q[0] + 20 && q[1] > 2 * q[2] + 20;
                }
            stbi_image_free(px);
        }
        EXPECT_NE(slurp(dir / "sheet.txt").find("outline_sprite=1"), std::string::npos) << slurp(dir / "sheet.txt");
        EXPECT_GT(ink, 3000 * k) << scale;
        EXPECT_GT(sprite, 100 * k) << scale;
        EXPECT_GT(outline, 150 * k) << scale;
        std::printf("outline pixels %d\n", outline);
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

// The saves panel of a console with memory cards (two cards and Quick
// Mods), host cards as a tab row, and the ROM PATCH box with a path wider
// than the box, captured from the widget sheet for a person to look at.
// Each capture must hold drawing inside the 620-wide panel and nothing to
// its right.
TEST_F(LauncherShell, CardPanelsAndRomPatchCaptured) {
    for (const char *mode : {"memcards", "host-cards", "rom-patch"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "LIBGL_ALWAYS_SOFTWARE=1"};
        ChildProgram p{{WIDGET_SHEET, mode}, dir / "sheet.txt", dir.path, env};
        const pid_t pid = start_program(p);
        ASSERT_EQ(x_tool({"wait", "Widget sheet", "20"}), 0) << slurp(dir / "sheet.txt");
        for (int i = 0; i < 600 && slurp(dir / "sheet.txt").find("ready") == std::string::npos; ++i)
            usleep(50 * 1000);
        ASSERT_NE(slurp(dir / "sheet.txt").find("ready"), std::string::npos) << slurp(dir / "sheet.txt");
        const std::string shot = std::string(SCREENSHOT_DIR) + "/launcher_saves_" + mode + ".png";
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
        auto bright = [&](int x0, int x1) {
            long count = 0;
            for (int y = gy + 20; y < gy + gh && y < h; ++y)
                for (int x = gx + x0; x < gx + x1 && x < w; ++x) {
                    const unsigned char *q = px + (static_cast<size_t>(y) * w + x) * 3;
                    count += q[0] + q[1] + q[2] > 300;
                }
            return count;
        };
        EXPECT_GT(bright(20, 640), 500) << "nothing drawn in the panel: " << shot;
        EXPECT_EQ(bright(720, gw), 0) << "drawn past the panel: " << shot;
        stbi_image_free(px);
    }
}

// The widget page, the backdrops (NES at scale 1 and 2, waves, spiral,
// the PS2 scene at t = 0, 3 and 20) and the hotkeys panel with a key two
// hotkeys share, captured for a person to look at. Each
// capture is checked for what makes it itself: the CTA's accent glow on the
// page, the NES gradient's light top and dark middle, the line patterns'
// extra colours, and the PS2 scene's dark vignette around a lit centre.
TEST_F(LauncherShell, WidgetSheetAndBackdrops) {
    struct Shot {
        const char *name, *mode, *t, *scale;
    } shots[] = {{"widgets", "widgets", "0", "1"}, {"nes_scale1", "nes", "0", "1"}, {"nes_scale2", "nes", "0", "2"},
                 {"waves", "waves", "0", "1"},     {"spiral", "spiral", "0", "1"},  {"ps2_t0", "ps2", "0", "1"},
                 {"ps2_t3", "ps2", "3", "1"},      {"ps2_t20", "ps2", "20", "1"},
                 {"hotkeys", "hotkeys", "0", "1"}};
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
        } else if (mode == "hotkeys") {
            // The shared key is drawn in the theme's warning colour (twice).
            LauncherTheme th{};
            launcher_theme_for_game(&th, "nes");
            int warn = 0;
            for (int y = 0; y < gh; ++y)
                for (int x = 0; x < gw; ++x) {
                    const unsigned char *q = c.at(x, y);
                    warn += std::abs(q[0] - th.warn.r * 255) + std::abs(q[1] - th.warn.g * 255) +
                                std::abs(q[2] - th.warn.b * 255) < 40;
                }
            EXPECT_GT(warn, 10);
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
    void open(const char *mode, std::vector<std::string> env = {}) {
        if (env.empty()) env.push_back("SHELL_ROM=" + (dir / "game.nes"));
        pid = start_program(child(mode, env));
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

// The game's own provider (no preparation): PLAY commits on the main
// thread, for the chosen image, and no worker ever starts; the commit
// writes the selection into the mods folder's state.toml.
TEST_F(LauncherShellPlay, TheGamesProviderCommitsOnTheMainThreadWithoutAWorker) {
    rttest::OnDisk disk;
    disk.place(disk.manifest("base", "1.0", rttest::feature("sharp")));
    open("real", {"SHELL_ROM=" + disk.image.string(), "SHELL_MODS=" + disk.root.string(), "SHELL_MODS_ID=" + disk.crc,
                  "SHELL_ENABLE=base/sharp"});
    click_play();
    const std::string out = finish();
    EXPECT_NE(out.find("real_commit main=1 path=" + disk.image.string() + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("worker=1"), std::string::npos) << out;
    EXPECT_NE(out.find(" state=3 action=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("commits=1 "), std::string::npos) << out;
    const std::string state = slurp(disk.root / "state.toml");
    EXPECT_NE(state.find("id = \"sharp\"\nenabled = true"), std::string::npos) << state;
}

// The game's provider refusing the commit (the chosen image is not the one
// the mods catalog was started for): PLAY stays on the Mods view with the
// runtime's sentence, the launcher does not play and state.toml is not
// written. The window is then closed.
TEST_F(LauncherShellPlay, ARefusedCommitStaysOnTheModsViewWithTheRuntimesSentence) {
    rttest::OnDisk disk;
    disk.place(disk.manifest("base", "1.0", rttest::feature("sharp")));
    open("real", {"SHELL_ROM=" + (dir / "game.nes"), "SHELL_MODS=" + disk.root.string(), "SHELL_MODS_ID=" + disk.crc,
                  "SHELL_ENABLE=base/sharp"});
    click_play();
    const char *sentence = " view=4 bios_prompt=0 mods_error=The selected ROM does not match this mod catalog target.\n";
    EXPECT_TRUE(wait_for(sentence, 10)) << slurp(dir / "out.txt");
    ASSERT_EQ(x_tool({"close", kTitle}), 0);
    const std::string out = finish();
    EXPECT_NE(out.find("real_commit main=1 path=" + (dir / "game.nes") + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" action=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("result=1\n"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(disk.root / "state.toml"));
}

// The script's click on PLAY of the hidden window (1100 x 880 window units
// at scale 1: PLAY's centre 129 from the right, 61 from the bottom) plays
// as a real press does: announced for one frame, then launched. The click's
// button-up reaches ImGui a frame after its button-down, so a script that
// ends on the next frame closes the launcher (the script's end is a close)
// before the press lands: a scripted PLAY waits two frames after its click.
TEST_F(LauncherShellPlay, ScriptedClickOnPlayInTheHiddenWindow) {
    for (const bool wait_after : {true, false}) {
        SCOPED_TRACE(wait_after);
        const std::string script = std::string("VIZ_SCRIPT=wait:10;click:971,819") + (wait_after ? ";wait:2" : "");
        const std::string out = run("play", {"SHELL_ROM=" + (dir / "game.nes"), "VIZ_TEST_HIDDEN=1", script});
        ASSERT_NE(out.find("window=1100x880 hidden=1\n"), std::string::npos) << out;
        if (!wait_after) {
            EXPECT_EQ(out.find(" state=1 "), std::string::npos) << out;
            EXPECT_NE(out.find("commits=0 "), std::string::npos) << out;
            EXPECT_NE(out.find("result=1\n"), std::string::npos) << out;
            continue;
        }
        const size_t requested = out.find(" state=1 action=0 ");
        const size_t announced = out.find(" state=2 action=0 ");
        const size_t launched = out.find(" state=3 action=1 ");
        ASSERT_NE(requested, std::string::npos) << out;
        ASSERT_NE(announced, std::string::npos) << out;
        ASSERT_NE(launched, std::string::npos) << out;
        EXPECT_LT(requested, announced);
        EXPECT_LT(announced, launched);
        EXPECT_NE(out.find("commits=1 "), std::string::npos) << out;
        EXPECT_NE(out.find("result=0\n"), std::string::npos) << out;
    }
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
// clears. The host's before-frame hook is never called while the job runs.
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
        EXPECT_NE(out.find("job_phase0=0\n"), std::string::npos) << mode << out;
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

// A synthetic iNES image (one 16 KiB program bank, one 8 KiB character
// bank): a game copy for the room, so "Game ROM needed" stays closed.
void write_room_rom(const std::string &path) {
    std::string rom("NES\x1a\x01\x01", 6);
    rom.resize(16 + 16384 + 8192, '\0');
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(rom.data(), 1, rom.size(), f);
    std::fclose(f);
}

// The dashboard at 819 and 820 wide and views 1, 3, 4, 5, 6 and 7 captured
// for a person to look at (their footers included; view 4 with two packages
// that could not be loaded, views 3 and 7 over a netplay table). Each shows
// its header's rightmost button ("Settings" or "< Back") but the room,
// whose header holds the status line; and a control at PLAY's place (on
// view 3 the automatch control).
TEST_F(LauncherShell, ViewsCapturedForAPerson) {
    const struct {
        const char *name, *view;
        int width;  // 0: the default window
    } shots[] = {{"dashboard819", "0", 819}, {"dashboard820", "0", 820}, {"view1", "1", 0}, {"view3", "3", 0},
                 {"view4", "4", 0},          {"view5", "5", 0},          {"view6", "6", 0}, {"view7", "7", 0}};
    for (const auto &shot_case : shots) {
        SCOPED_TRACE(shot_case.name);
        std::filesystem::remove(dir / "launcher-window.ini");
        if (shot_case.width) {
            FILE *f = std::fopen((dir / "launcher-window.ini").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fprintf(f, "logical_width=%d\nlogical_height=700\n", shot_case.width);
            std::fclose(f);
        }
        std::vector<std::string> env = {std::string("SHELL_VIEW=") + shot_case.view};
        if (std::string(shot_case.view) == "7") {
            write_room_rom(dir / "room.nes");
            env.push_back("SHELL_ROM=" + (dir / "room.nes"));
        }
        const pid_t pid = start_program(child("view", env));
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
        ASSERT_TRUE(wait_for("shown\n", 30)) << slurp(dir / "out.txt");
        usleep(300 * 1000);
        {
            ChildProgram g{{X_TOOL, "geometry", kTitle}, dir / "geometry.txt"};
            ASSERT_EQ(run_program(g, 10).code, 0);
        }
        const std::string shot = std::string(SCREENSHOT_DIR) + "/launcher_shell_" + shot_case.name + ".png";
        const int rc = x_tool({"capture", shot});
        int gx = 0, gy = 0, gw = 0, gh = 0;
        ASSERT_EQ(std::sscanf(slurp(dir / "geometry.txt").c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4);
        if (shot_case.width) {
            // Below 820 the panels follow each other in the body; from 820 a
            // 400-wide left column stands beside the right one.
            EXPECT_EQ(gw, shot_case.width);
            const std::string out = slurp(dir / "out.txt");
            const bool two = shot_case.width >= 820;
            EXPECT_EQ(out.find("column dash_l=400x") != std::string::npos, two) << out;
            EXPECT_EQ(out.find("column dash_r=") != std::string::npos, two) << out;
        }
        if (std::string(shot_case.view) != "7") {
            expect_frame(shot, dir / "geometry.txt", rc, 1);
        } else {
            ASSERT_EQ(rc, 0);
            int w = 0, h = 0, n = 0;
            unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
            ASSERT_NE(px, nullptr);
            // The room's body fills the space above PLAY; the footer strip
            // left of PLAY stays empty.
            EXPECT_GT(patch_difference(px, w, gx + gw - 209, gy + gh - 61, gx + gw - 429, gy + gh - 61), 12)
                << "the host's PLAY";
            stbi_image_free(px);
        }
        ASSERT_EQ(x_tool({"close", kTitle}), 0);
        EXPECT_EQ(child_wait(pid, 30).code, 0) << slurp(dir / "out.txt");
    }
}

// A description that fills credits, the assist tools with their hint and
// its own box art, and a profile that names a word-mark: the pictures load
// (the generator's 100 x 140 box art and 200 x 20 word-mark), the header
// offers both views, and the dashboard, Assist Tools and Credits are
// captured for a person to look at. Without them, the launcher's box art and
// no word-mark.
TEST_F(LauncherShell, DescriptionFillsCreditsAssistBoxArtAndWordMark) {
    images(this, dir.path, "");
    const std::string plain = run("textures");
    EXPECT_NE(plain.find("boxart=120x168 wordmark=0x0\n"), std::string::npos) << plain;
    for (const char *view : {"0", "5", "6"}) {
        SCOPED_TRACE(view);
        const pid_t pid = start_program(child("described", {std::string("SHELL_VIEW=") + view}));
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
        ASSERT_TRUE(wait_for("shown\n", 30)) << slurp(dir / "out.txt");
        usleep(300 * 1000);
        {
            ChildProgram g{{X_TOOL, "geometry", kTitle}, dir / "geometry.txt"};
            ASSERT_EQ(run_program(g, 10).code, 0);
        }
        const std::string shot = std::string(SCREENSHOT_DIR) + "/launcher_described_view" + view + ".png";
        const int rc = x_tool({"capture", shot});
        expect_frame(shot, dir / "geometry.txt", rc, 1);
        ASSERT_EQ(x_tool({"close", kTitle}), 0);
        EXPECT_EQ(child_wait(pid, 30).code, 0) << slurp(dir / "out.txt");
        const std::string out = slurp(dir / "out.txt");
        EXPECT_NE(out.find("boxart=100x140 wordmark=200x20\n"), std::string::npos) << out;
        EXPECT_NE(out.find("header Settings\nheader Mods\nheader Assist Tools\nheader Credits\n"), std::string::npos)
            << out;
    }
}

// The room's popups captured for a person to look at: Lobby Settings of a
// LAN room, a guest's Lobby Mods with one mod missing, a swap request and
// Mod files needed, each over a room with a guest and a game copy.
TEST_F(LauncherShell, RoomPopupsCapturedForAPerson) {
    write_room_rom(dir / "room.nes");
    const struct {
        const char *room, *popup_text;
    } shots[] = {{"settings", "Lobby Settings"}, {"mods", "Lobby Mods"}, {"swap", "Swap seats?"},
                 {"files", "Mod files needed"}};
    for (const auto &k : shots) {
        SCOPED_TRACE(k.room);
        std::filesystem::remove(dir / "launcher-window.ini");
        const pid_t pid = start_program(child("view", {"SHELL_VIEW=7", std::string("SHELL_ROOM=") + k.room,
                                                       "SHELL_ROM=" + (dir / "room.nes")}));
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
        ASSERT_TRUE(wait_for("shown\n", 30)) << slurp(dir / "out.txt");
        usleep(500 * 1000);
        const std::string shot = std::string(SCREENSHOT_DIR) + "/lobby_popup_" + k.room + ".png";
        EXPECT_EQ(x_tool({"capture", shot}), 0);
        ASSERT_EQ(x_tool({"close", kTitle}), 0);
        EXPECT_EQ(child_wait(pid, 30).code, 0) << slurp(dir / "out.txt");
    }
}

// --- The settings view in the real window ---

namespace {

class LauncherSettingsWindow : public LauncherShell {
 protected:
    pid_t pid = -1;
    std::string window_id;
    void open(const char *words, std::vector<std::string> env = {}) {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        env.push_back(std::string("SHELL_SETTINGS=") + words);
        env.push_back("VIZ_ITEMS_OUT=" + (dir / "items.txt"));
        pid = start_program(child("settings", env));
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
        ASSERT_TRUE(wait_for("shown\n", 30)) << slurp(dir / "out.txt");
        ChildProgram g{{X_TOOL, "find", kTitle}, dir / "id.txt"};
        ASSERT_EQ(run_program(g, 10).code, 0);
        window_id = slurp(dir / "id.txt");
        while (!window_id.empty() && (window_id.back() == '\n' || window_id.back() == ' ')) window_id.pop_back();
        usleep(400 * 1000);
    }
    std::string items() const { return dir / "items.txt"; }
    XWindow window() const { return {"", window_id}; }
    // The control as the items file lists it now, or false.
    bool read_item(const std::string &name, XItem *r) { return x_item_now(items(), name, r); }
    // The control once its place has settled (a popup settles over its
    // first frames; a loaded machine draws late).
    XItem item(const std::string &name) {
        XItem r;
        if (!x_item_settled(items(), name, &r, 20)) ADD_FAILURE() << "no settled control " << name << "\n" << slurp(items());
        return r;
    }
    // Presses the control, then lets the frame loop run past the press so
    // that the next step sees what it did.
    void click(const std::string &name) {
        ASSERT_TRUE(x_press(window(), item(name))) << name;
        x_items_rewritten(items(), 2);
    }
    // Types into the pressed field until it shows the text (see
    // x_type_into: `select_first` replaces its text, `want` when the field
    // shows something else than the typed text).
    void type(const std::string &field, const std::string &text, bool select_first = false,
              const std::string &want = "") {
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window_id + " >/dev/null 2>&1").c_str()), 0);
        EXPECT_EQ(x_type_into(window(), items(), field, text, select_first, want), "") << slurp(items());
    }
    void key(const char *name) {
        ASSERT_EQ(std::system((std::string("xdotool keydown ") + name + " >/dev/null 2>&1").c_str()), 0);
        usleep(300 * 1000);
        ASSERT_EQ(std::system((std::string("xdotool keyup ") + name + " >/dev/null 2>&1").c_str()), 0);
        usleep(300 * 1000);
    }
    void capture(const char *name) {
        usleep(300 * 1000);
        ASSERT_EQ(x_tool({"capture", std::string(SCREENSHOT_DIR) + "/launcher_settings_" + name + ".png"}), 0);
    }
    std::string close() {
        EXPECT_EQ(x_tool({"close", kTitle}), 0);
        const ChildExit r = child_wait(pid, 30);
        const std::string out = slurp(dir / "out.txt");
        EXPECT_EQ(r.code, 0) << out;
        return out;
    }
};

// Captures for a person to look at: this game's settings at the default
// size and at one column, a full display list, the PS2 console, audio with
// the buffer row, the GBA and ZAD system rows.
TEST_F(LauncherSettingsWindow, CapturedForAPerson) {
    struct Shot {
        const char *name, *words, *script;
        const char *control;  // one the capture must show
    } shots[] = {
        {"game", "game", nullptr, "##shader_preset"},
        {"game_one_column", "game", "wait:3;size:760x820;wait:100000", "##shader_preset"},
        {"full", "full", nullptr, "##vsync_mode"},
        {"ps2", "ps2", nullptr, "##fullscreen"},
        {"audio_buffer", "game,buffer,devices", nullptr, "##buffer"},
        {"gba_system", "gba", nullptr, "Browse##bios"},
    };
    for (const Shot &s : shots) {
        SCOPED_TRACE(s.name);
        std::filesystem::remove(dir / "items.txt");
        std::filesystem::remove(dir / "launcher-window.ini");  // each at the default size
        std::vector<std::string> env;
        if (s.script) env.push_back(std::string("VIZ_SCRIPT=") + s.script);
        open(s.words, env);
        if (s.script) usleep(800 * 1000);
        item(s.control);
        capture(s.name);
        if (std::string(s.name) == "ps2") {
            EXPECT_EQ(slurp(dir / "items.txt").find("##window_scale"), std::string::npos);
        }
        close();
    }
    // The ZAD profile's settings are tabs whose pages come later: its system
    // rows are captured from the widget sheet, which draws the panel alone.
    std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "LIBGL_ALWAYS_SOFTWARE=1"};
    ChildProgram p{{WIDGET_SHEET, "zad-system"}, dir / "sheet.txt", dir.path, env};
    const pid_t sheet = start_program(p);
    ASSERT_EQ(x_tool({"wait", "Widget sheet", "20"}), 0) << slurp(dir / "sheet.txt");
    for (int i = 0; i < 600 && slurp(dir / "sheet.txt").find("ready") == std::string::npos; ++i) usleep(50 * 1000);
    capture("zad_system");
    ASSERT_EQ(x_tool({"close", "Widget sheet"}), 0);
    EXPECT_EQ(child_wait(sheet, 30).code, 0) << slurp(dir / "sheet.txt");
}

// A preset chosen with real clicks on the combo and its entry is stored in
// the asset folder's form.
TEST_F(LauncherSettingsWindow, PresetChosenWithClicks) {
    std::filesystem::create_directories(dir / "assets/shaders/crt");
    std::ofstream(dir / "assets/shaders/crt/scan.glslp") << "shaders = 1\nshader0 = scan.glsl\n";
    open("game");
    click("##shader_preset");
    click("##shader_preset/Crt Scan");
    EXPECT_TRUE(wait_for("shader=assets/shaders/crt/scan.glslp\n", 10)) << slurp(dir / "out.txt");
    click("Clear##shader");
    EXPECT_TRUE(wait_for("shader=\n", 10)) << slurp(dir / "out.txt");
    close();
}

// The postal code and country typed with real keys: Enter saves through the
// model's trim, Cancel keeps the stored value; the panel is captured while
// editing.
TEST_F(LauncherSettingsWindow, SolarCodesTyped) {
    open("solar");
    click("Edit");
    click("##solarzip");
    type("##solarzip", "  80331 ");
    capture("solar_editing");
    key("Return");
    EXPECT_TRUE(wait_for("zip=80331\n", 10)) << slurp(dir / "out.txt");
    click("Edit");
    click("##solarzip");
    type("##solarzip", "999");
    click("Cancel");
    click("Edit##cc");
    click("##solarcc");
    type("##solarcc", "de");
    click("Save##cc");
    EXPECT_TRUE(wait_for("cc=de\n", 10)) << slurp(dir / "out.txt");
    const std::string out = close();
    EXPECT_EQ(out.find("zip=80331999"), std::string::npos) << out;
    EXPECT_EQ(out.find("zip=999"), std::string::npos) << out;
}

// View 2 of the shell's program in the real window: "controller" mode with
// the console words of SHELL_CONTROLLER and a temp keyboard-profile folder.
namespace fs = std::filesystem;

class LauncherControllerWindow : public LauncherSettingsWindow {
 protected:
    std::string profiles() const { return dir / "profiles"; }
    void open_view(const char *words) {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        std::vector<std::string> env = {std::string("SHELL_CONTROLLER=") + words,
                                        "VIZ_ITEMS_OUT=" + (dir / "items.txt"),
                                        "QARN_UI_KEYBOARD_PROFILES_DIR=" + profiles()};
        pid = start_program(child("controller", env));
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
        ASSERT_TRUE(wait_for("shown\n", 30)) << slurp(dir / "out.txt");
        ChildProgram g{{X_TOOL, "find", kTitle}, dir / "id.txt"};
        ASSERT_EQ(run_program(g, 10).code, 0);
        window_id = slurp(dir / "id.txt");
        while (!window_id.empty() && (window_id.back() == '\n' || window_id.back() == ' ')) window_id.pop_back();
        usleep(400 * 1000);
    }
    // Waits until the control shows that text (or its disabled flag is as
    // asked, with want_disabled 0 or 1; -1 ignores it).
    bool wait_state(const std::string &name, const char *want_shown, int want_disabled = -1) {
        for (int i = 0; i < 40; ++i) {
            XItem it;
            if (x_item_now(items(), name, &it) && (!want_shown || it.shown == want_shown) &&
                (want_disabled < 0 || it.disabled == (want_disabled != 0)))
                return true;
            usleep(250 * 1000);
        }
        return false;
    }
    void shot(const char *name) {
        usleep(400 * 1000);
        ASSERT_EQ(x_tool({"capture", std::string(SCREENSHOT_DIR) + "/launcher_controller_" + name + ".png"}), 0);
    }
};

// Keyboard profiles in the window, names typed with real keys: the save
// trims " My Keys "; another letter case turns the button into "Replace"
// and keeps the stored case; a rename to its own name in capitals is taken,
// to another profile refused; a slash and a 33rd character are refused;
// Delete moves the combo on.
TEST_F(LauncherControllerWindow, KeyboardProfilesTyped) {
    open_view("kb");
    click("kbp_save_as");
    click("##kb_profile_save");
    type("##kb_profile_save", " My Keys ");
    click("kbp_save");
    EXPECT_TRUE(wait_for("note=Profile saved: My Keys\n", 10)) << slurp(dir / "out.txt");
    EXPECT_TRUE(fs::exists(fs::path(profiles()) / "nes" / "My Keys.ini"));
    EXPECT_TRUE(wait_state("##kb_profile", "My Keys"));

    click("kbp_save_as");
    click("##kb_profile_save");
    type("##kb_profile_save", "my keys", true);
    EXPECT_TRUE(wait_state("kbp_save", "Replace", 0)) << slurp(dir / "items.txt");
    shot("save_replace");
    click("kbp_save");
    EXPECT_TRUE(wait_for("note=Profile saved: My Keys\n", 10));
    EXPECT_FALSE(fs::exists(fs::path(profiles()) / "nes" / "my keys.ini"));

    click("kbp_save_as");
    click("##kb_profile_save");
    type("##kb_profile_save", "Other", true);
    click("kbp_save");
    EXPECT_TRUE(wait_for("note=Profile saved: Other\n", 10));
    EXPECT_TRUE(wait_state("##kb_profile", "Other"));

    click("kbp_rename_open");
    click("##kb_profile_rename");
    type("##kb_profile_rename", "my keys", true);
    EXPECT_TRUE(wait_state("kbp_rename", nullptr, 1)) << "another profile's name is refused";
    type("##kb_profile_rename", "OTHER", true);
    EXPECT_TRUE(wait_state("kbp_rename", nullptr, 0)) << "its own name in capitals";
    click("kbp_rename");
    EXPECT_TRUE(wait_for("note=Profile renamed: OTHER\n", 10));
    EXPECT_TRUE(fs::exists(fs::path(profiles()) / "nes" / "OTHER.ini"));

    click("kbp_save_as");
    click("##kb_profile_save");
    type("##kb_profile_save", "a/b", true);
    EXPECT_TRUE(wait_state("kbp_save", nullptr, 1)) << "a slash";
    type("##kb_profile_save", std::string(33, 'z'), true, std::string(32, 'z'));
    EXPECT_TRUE(wait_state("##kb_profile_save", std::string(32, 'z').c_str())) << "32 characters at most";
    click("kbp_cancel");

    click("kbp_delete_open");
    click("kbp_delete");
    EXPECT_TRUE(wait_for("note=Profile deleted: OTHER\n", 10));
    EXPECT_FALSE(fs::exists(fs::path(profiles()) / "nes" / "OTHER.ini"));
    EXPECT_TRUE(wait_state("##kb_profile", "Default")) << "the keys in use are the defaults";
    shot("kb_profiles");
    close();
}

// Pictures of the other consoles' view 2 (looked at by a person): the ZAD
// keyboard table with a duplicate, the ZAD gamepad table, the N64 layout,
// the motion meter at -64 and with a pad without gyro, a rename modal.
TEST_F(LauncherControllerWindow, OtherConsolesPictures) {
    open_view("zad");
    shot("zad_keyboard_duplicate");
    close();
    open_view("zad,pad");
    EXPECT_TRUE(wait_state("Rename Gamepad", nullptr, 0));
    shot("zad_gamepad");
    click("Rename Gamepad");
    EXPECT_TRUE(wait_state("##rename_pad", nullptr));
    shot("rename_modal");
    close();
    open_view("n64");
    shot("n64_layout");
    close();
    open_view("motion,pad,gyro");
    shot("motion_gyro");
    close();
    open_view("motion,pad");
    shot("motion_no_gyro");
    close();
}

// The ZAD settings' Hotkeys tab in the window: the offered hotkeys show
// their keys; a click arms Reset's capture and a real P key binds it
// ("Reset = P" in config.ini), the key Pause (dimmed) already has: both
// buttons turn to the warning colour and each tooltip names the other.
// The panel with the duplicate and its tooltip is captured for a person.
TEST_F(LauncherControllerWindow, ZadHotkeysTabBindsATypedKeyAndWarnsOfItsTwin) {
    open("zad,hotkeys");
    XItem r;
    EXPECT_FALSE(read_item("hotkey_0", &r)) << "the tabs open on General";
    click("tab_Hotkeys");
    const struct {
        int index;
        const char *shown;
    } keys[] = {{0, "Alt+Return"}, {1, "Ctrl+R"}, {2, "Shift+P"}, {3, "P"}, {10, "R"}, {20, "PrintScreen"}};
    for (const auto &k : keys)
        EXPECT_TRUE(wait_state("hotkey_" + std::to_string(k.index), k.shown)) << k.index << "\n" << slurp(dir / "items.txt");
    for (int i = 11; i < 20; ++i) EXPECT_FALSE(read_item("hotkey_" + std::to_string(i), &r)) << i << " is not offered";

    click("hotkey_1");
    EXPECT_TRUE(wait_state("hotkey_1", "[ press... ]")) << slurp(dir / "items.txt");
    ASSERT_TRUE(x_type_keys(window(), "p"));
    EXPECT_TRUE(wait_state("hotkey_1", "P")) << slurp(dir / "items.txt");
    EXPECT_NE(slurp(dir / "config.ini").find("Reset = P\n"), std::string::npos) << slurp(dir / "config.ini");
    EXPECT_TRUE(wait_state("hotkey_3", "P"));

    // Each twin's tooltip names the other, as the pointer rests on it.
    const auto hover = [&](const char *name) {
        const XItem h = item(name);
        const std::string move = "xdotool mousemove --window " + window_id + " --sync " +
                                 std::to_string((h.x0 + h.x1) / 2) + " " + std::to_string((h.y0 + h.y1) / 2);
        ASSERT_EQ(std::system((move + " >/dev/null 2>&1").c_str()), 0);
        usleep(600 * 1000);
    };
    hover("hotkey_3");
    EXPECT_TRUE(wait_for("tip=Reset\n", 10)) << slurp(dir / "out.txt");
    hover("hotkey_1");
    EXPECT_TRUE(wait_for("tip=Pause (dimmed)\n", 10)) << slurp(dir / "out.txt");
    capture("zad_hotkeys_duplicate");

    // Away from the buttons: the twins' text in the theme's warning colour,
    // no other button's.
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window_id + " --sync 4 4 >/dev/null 2>&1").c_str()), 0);
    usleep(600 * 1000);
    const std::string shot = dir / "plain.png";
    ASSERT_EQ(x_tool({"capture", shot}), 0);
    ChildProgram g{{X_TOOL, "geometry", kTitle}, dir / "geometry.txt"};
    ASSERT_EQ(run_program(g, 10).code, 0);
    int gx = 0, gy = 0, gw = 0, gh = 0;
    ASSERT_EQ(std::sscanf(slurp(dir / "geometry.txt").c_str(), "%d %d %d %d", &gx, &gy, &gw, &gh), 4);
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    LauncherTheme th{};
    launcher_theme_for_game(&th, "zad");
    const auto warn_pixels = [&](const char *name) {
        const XItem b = item(name);
        int count = 0;
        for (int y = gy + b.y0; y < gy + b.y1 && y < h; ++y)
            for (int x = gx + b.x0; x < gx + b.x1 && x < w; ++x) {
                const unsigned char *q = px + (static_cast<size_t>(y) * w + x) * 3;
                count += std::abs(q[0] - th.warn.r * 255) + std::abs(q[1] - th.warn.g * 255) +
                             std::abs(q[2] - th.warn.b * 255) < 40;
            }
        return count;
    };
    EXPECT_GT(warn_pixels("hotkey_1"), 3);
    EXPECT_GT(warn_pixels("hotkey_3"), 3);
    for (const char *other : {"hotkey_0", "hotkey_2", "hotkey_10", "hotkey_20"}) EXPECT_EQ(warn_pixels(other), 0) << other;
    stbi_image_free(px);
    std::filesystem::remove(shot);
    close();
}

// The Memory Card Manager in the real launcher window (no desktop dialog
// tool on PATH): a save dragged with the X pointer from pane 1 to pane 2,
// Save Card and its confirmation write the card file the test expects with
// a backup in each folder, and closing with unsaved changes asks first.
struct CardManagerWindow : LauncherShell {
    // The program still running when a test ends early is killed, so that
    // the next test's window is the only one.
    pid_t pid = -1;
    void TearDown() override {
        if (pid > 0) child_wait(pid, 1);
        LauncherShell::TearDown();
    }
    // Asks the window to close until `line` is printed (a busy machine can
    // take a while to draw the frame that shows it).
    bool close_until(const std::string &line) {
        for (int i = 0; i < 3; ++i) {
            if (x_tool({"close", kTitle}) != 0) return false;
            if (seen(line, 10)) return true;
        }
        return false;
    }
    std::string find = std::string("xdotool search --sync --name '^") + kTitle + "$' ";
    bool xdo(const std::string &args) {
        return std::system((find + "windowfocus --sync " + args + " >/dev/null 2>&1").c_str()) == 0;
    }
    // The value printed after "key=" the last time, once it is there.
    std::string value(const std::string &key, int seconds = 20) {
        for (int i = 0; i < seconds * 20; ++i) {
            const std::string out = slurp(dir / "out.txt");
            const size_t at = out.rfind(key + "=");
            if (at != std::string::npos) {
                const size_t end = out.find('\n', at);
                if (end != std::string::npos) return out.substr(at + key.size() + 1, end - at - key.size() - 1);
            }
            usleep(50 * 1000);
        }
        return "";
    }
    // The value once the window has settled (a popup is centred in the
    // frames after it appears, and the hook prints its new places).
    std::string settled(const std::string &key) {
        if (value(key).empty()) return "";
        usleep(600 * 1000);
        return value(key);
    }
    static std::pair<int, int> point(const std::string &text) {
        int x = 0, y = 0;
        std::sscanf(text.c_str(), "%d,%d", &x, &y);
        return {x, y};
    }
    bool press_at(std::pair<int, int> p) {
        const std::string xy = std::to_string(p.first) + " " + std::to_string(p.second);
        if (!xdo("mousemove --window %1 --sync " + xy)) return false;
        usleep(150 * 1000);
        if (std::system("xdotool mousedown 1") != 0) return false;
        usleep(150 * 1000);
        return std::system("xdotool mouseup 1") == 0;
    }
    bool drag(const std::string &line) {
        std::pair<int, int> a, b;
        std::sscanf(line.c_str(), "%d,%d %d,%d", &a.first, &a.second, &b.first, &b.second);
        if (!xdo("mousemove --window %1 --sync " + std::to_string(a.first) + " " + std::to_string(a.second)))
            return false;
        usleep(200 * 1000);
        if (std::system("xdotool mousedown 1") != 0) return false;
        usleep(200 * 1000);
        for (int i = 1; i <= 10; ++i) {
            const int x = a.first + (b.first - a.first) * i / 10, y = a.second + (b.second - a.second) * i / 10;
            if (!xdo("mousemove --window %1 --sync " + std::to_string(x) + " " + std::to_string(y))) return false;
            usleep(60 * 1000);
        }
        usleep(200 * 1000);
        return std::system("xdotool mouseup 1") == 0;
    }
    bool seen(const std::string &line, int seconds = 20) { return wait_for(line + "\n", seconds); }
    void shot(const char *name) {
        usleep(400 * 1000);
        EXPECT_EQ(x_tool({"capture", std::string(SCREENSHOT_DIR) + "/" + name}), 0);
    }
};

TEST_F(CardManagerWindow, DragSaveConfirmAndTheUnsavedChangesDialog) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const cardtest::GenSave a{"BASLUS-00001VORLEN", "VORLEN SAVE ONE", 2, 3, 0};
    const cardtest::GenSave b{"BASLUS-00002VORLEN", "VORLEN SAVE TWO", 1, 2, 6};
    const std::string one = dir / "one.mcd", two = dir / "two.mcd";
    ASSERT_TRUE(cardtest::write_file(one, cardtest::make_card({a, b})));
    ASSERT_EQ(qarnui_memcard_format_file(two.c_str()), 0);
    std::filesystem::create_directories(dir / "b1");
    std::filesystem::create_directories(dir / "b2");
    std::filesystem::create_directories(dir / "nobin");
    pid = start_program(child(
        "cards", {"VIZ_FORCE_SCALE=1", "SHELL_CARD1=" + one, "SHELL_CARD2=" + two, "SHELL_BACKUP1=" + dir / "b1",
                  "SHELL_BACKUP2=" + dir / "b2", "PATH=" + dir / "nobin", "VIZ_ITEMS_OUT=" + dir / "items.txt"}));
    ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
    const std::string line = settled("drag");
    ASSERT_FALSE(line.empty()) << slurp(dir / "out.txt");
    EXPECT_TRUE(seen("saves2=0"));
    shot("card_manager_open.png");
    bool copied = false;
    for (int i = 0; i < 3 && !copied; ++i) {
        ASSERT_TRUE(drag(line));
        copied = seen("saves2=1", 3);
    }
    ASSERT_TRUE(copied) << slurp(dir / "out.txt");
    EXPECT_TRUE(seen("dirty2=1"));
    EXPECT_TRUE(seen("notice=Save copied to the other card draft. Use Save Card to write it."));
    shot("card_manager_copied.png");
    // Save Card, then Save in its confirmation.
    ASSERT_TRUE(press_at(point(settled("save"))));
    const std::string confirm = settled("confirm");
    ASSERT_FALSE(confirm.empty()) << slurp(dir / "out.txt");
    shot("card_manager_save_confirmation.png");
    ASSERT_TRUE(press_at(point(confirm)));
    ASSERT_TRUE(seen("notice=Memory Card 2 saved. Backups verified.")) << slurp(dir / "out.txt");
    EXPECT_EQ(cardtest::read_file(two), cardtest::make_card({a}));
    for (const char *folder : {"b1", "b2"}) {
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir / folder), {}), 1) << folder;
        for (const auto &e : std::filesystem::directory_iterator(dir / folder)) {
            std::vector<uint8_t> blank(kMemcardImageSize);
            memcard_format_image(blank.data());
            EXPECT_EQ(cardtest::read_file(e.path()), blank) << "the backup is the card as it was";
        }
    }
    // Another copy, then the window's close button: the unsaved-changes dialog.
    copied = false;
    for (int i = 0; i < 3 && !copied; ++i) {
        ASSERT_TRUE(drag(line));
        copied = seen("saves2=2", 3);
    }
    ASSERT_TRUE(copied) << slurp(dir / "out.txt");
    ASSERT_TRUE(press_at(point(settled("close"))));
    ASSERT_TRUE(seen("guard=3")) << slurp(dir / "out.txt");
    const std::string keep = settled("keep");
    ASSERT_FALSE(keep.empty());
    shot("card_manager_unsaved_changes.png");
    ASSERT_TRUE(press_at(point(keep)));
    ASSERT_TRUE(seen("guard=0"));
    // Closing the launcher itself is held back by the same question; "Save As
    // and Continue" through the built-in browser (no desktop tool here)
    // writes the new card and lets the launcher close.
    ASSERT_TRUE(close_until("guard=4")) << slurp(dir / "out.txt");
    const std::string saveas = settled("saveas");
    ASSERT_FALSE(saveas.empty());
    ASSERT_TRUE(press_at(point(saveas)));
    const std::string browser_save = settled("browser_save");
    ASSERT_FALSE(browser_save.empty()) << slurp(dir / "out.txt");
    shot("card_manager_embedded_browser.png");
    const std::string as = dir / "as.mcd";
    ASSERT_TRUE(xdo(""));
    const XWindow window{"", x_first_line("", std::string(X_TOOL) + " find '" + kTitle + "'")};
    ASSERT_EQ(x_type_into(window, dir / "items.txt", "##builtin_picker_selected", as, true), "");
    ASSERT_TRUE(press_at(point(browser_save)));
    EXPECT_TRUE(seen("notice=Memory Card 2 saved. Backups verified.")) << slurp(dir / "out.txt");
    const ChildExit r = child_wait(pid, 30);
    pid = -1;
    EXPECT_EQ(r.code, 0) << slurp(dir / "out.txt");
    EXPECT_NE(slurp(dir / "out.txt").find("result="), std::string::npos) << slurp(dir / "out.txt");
    EXPECT_EQ(cardtest::read_file(as), cardtest::make_card({a, a}));
    EXPECT_EQ(cardtest::read_file(two), cardtest::make_card({a})) << "Save As leaves the old card file alone";
}

// The file request of a button runs after the frame is shown, through the
// desktop tool on PATH (a fake zenity that answers a card).
TEST_F(CardManagerWindow, OpenCardRunsTheDesktopDialogAfterTheFrame) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string one = dir / "one.mcd", three = dir / "three.mcd";
    ASSERT_TRUE(cardtest::write_file(one, cardtest::make_card({{"BASLUS-00001VORLEN", "ONE", 1, 1, 0}})));
    ASSERT_TRUE(cardtest::write_file(three, cardtest::make_card({{"BASLUS-00001VORLEN", "A", 1, 1, 0},
                                                                 {"BASLUS-00002VORLEN", "B", 1, 2, 0},
                                                                 {"BASLUS-00003VORLEN", "C", 1, 3, 0}})));
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_symlink(DIALOG_TOOLS "/fake_dialog", dir / "bin/zenity");
    pid = start_program(child(
        "cards", {"VIZ_FORCE_SCALE=1", "SHELL_CARD1=" + one, "PATH=" + dir / "bin", "FAKE_DIALOG_MODE=path",
                  "FAKE_DIALOG_ANSWER=" + three, "FAKE_DIALOG_LOG=" + dir / "argv.bin"}));
    ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
    ASSERT_TRUE(seen("saves1=1")) << slurp(dir / "out.txt");
    const std::string open = settled("open1");
    ASSERT_FALSE(open.empty()) << slurp(dir / "out.txt");
    bool opened = false;
    for (int i = 0; i < 3 && !opened; ++i) {
        ASSERT_TRUE(press_at(point(open)));
        opened = seen("saves1=3", 5);
    }
    EXPECT_TRUE(opened) << slurp(dir / "out.txt");
    const std::string argv = slurp(dir / "argv.bin");
    EXPECT_NE(argv.find(std::string("--title=Open Card") + '\0'), std::string::npos);
    EXPECT_NE(argv.find("--filename=" + one + '\0'), std::string::npos);
    ASSERT_TRUE(close_until("result=1"));
    const ChildExit r = child_wait(pid, 30);
    pid = -1;
    EXPECT_EQ(r.code, 0) << slurp(dir / "out.txt");
}

// The Save details and Delete dialogs over a generated save, captured for a
// person to look at.
TEST_F(CardManagerWindow, DetailsAndDeleteDialogsCaptured) {
    const std::string one = dir / "one.mcd";
    ASSERT_TRUE(cardtest::write_file(one, cardtest::make_card({{"BESLES-00042VORLEN", "VORLEN DETAILS 2", 3, 3, 2}})));
    for (const char *show : {"details", "delete"}) {
        SCOPED_TRACE(show);
        std::filesystem::remove(dir / "out.txt");
        pid = start_program(child("cards", {"VIZ_FORCE_SCALE=1", "SHELL_CARD1=" + one, std::string("SHELL_CARDS_SHOW=") + show,
                                            "PATH=" + dir / "nobin"}));
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
        ASSERT_TRUE(seen("dialog shown")) << slurp(dir / "out.txt");
        shot((std::string("card_manager_") + show + ".png").c_str());
        ASSERT_TRUE(close_until("result=1"));
        EXPECT_EQ(child_wait(pid, 30).code, 0);
        pid = -1;
    }
}

TEST_F(LauncherShell, TransferPakPanelWithTwoPortsAndACatalog) {
    std::filesystem::create_directories(dir / "assets/img");
    images(this, dir.path, "");
    const std::string rom = dir / "red.gb";
    std::ofstream(rom) << "cart";
    const pid_t pid = start_program(child("tpak", {"VIZ_FORCE_SCALE=1", "SHELL_TPAK_ROM=" + rom}));
    ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
    ASSERT_TRUE(wait_for("shown\n", 30)) << slurp(dir / "out.txt");
    usleep(400 * 1000);
    EXPECT_EQ(x_tool({"capture", std::string(SCREENSHOT_DIR) + "/tpak_panel.png"}), 0);
    ASSERT_EQ(x_tool({"close", kTitle}), 0);
    const ChildExit r = child_wait(pid, 30);
    EXPECT_EQ(r.code, 0) << slurp(dir / "out.txt");
}

}  // namespace

namespace {

// Binding captures in the real window, with SDL virtual game controllers
// pressed from the host frame hook: a pad capture waiting for release
// ignores the held button, a second press while it is held and a stick at
// 8000, and binds the next press once the pad rests (sticks within 7999); a
// shortcut capture stores 1000 + both held buttons; a strict profile with no
// pad for the player hears neither pad, "nes" takes the other pad.
TEST_F(LauncherShell, PadCapturesOverVirtualPads) {
    const std::string out = run("pads");
    EXPECT_NE(out.find("attached 1\n"), std::string::npos) << out;
    for (const char *line : {"case1 held active=1 code=0 wait=1\n", "case1 stick active=1 code=0 wait=1\n",
                             "case1 rest active=1 wait=0\n", "case1 bound active=0 code=3\n",
                             "case2 active=0 code=1003\n", "case3 strict active=1 code=0\n",
                             "case3 nes active=0 code=4\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

// The footer's focus shortcut, with a virtual game controller pressed from
// the hook and real Backspace key events: from a control the D-pad moved
// the focus to, the right face button, Start and Backspace each move it to
// PLAY (the right-hand group's first control, with no netplay offered); the
// left face button leaves it.
TEST_F(LauncherShell, FooterFocusShortcutFromThePadAndBackspace) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    write_room_rom(dir / "game.nes");
    const pid_t pid = start_program(child("footer", {"SHELL_ROM=" + (dir / "game.nes")}));
    ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
    ASSERT_EQ(x_tool({"geometry", kTitle}), 0);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(slurp(dir / "x_tool.txt").c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
    ASSERT_TRUE(wait_for("keys_before nav=", 30)) << slurp(dir / "out.txt");
    // PLAY's centre: 129 from the window's right edge, 61 from its bottom.
    const std::string play = std::to_string(w - 129) + "," + std::to_string(h - 61);
    const std::string out = slurp(dir / "out.txt");
    const auto focus_after = [&out](const std::string &what) {
        const size_t at = out.find(what + " nav=");
        return at == std::string::npos ? "(missing)" : out.substr(at + what.size() + 5, out.find('\n', at) - at - what.size() - 5);
    };
    for (const char *before : {"x_before", "b_before", "start_before", "keys_before"}) {
        EXPECT_NE(focus_after(before), play) << before << "\n" << out;
        EXPECT_NE(focus_after(before), "none") << before << "\n" << out;
    }
    EXPECT_EQ(focus_after("x"), focus_after("x_before")) << "the left face button moved the focus\n" << out;
    EXPECT_EQ(focus_after("b"), play) << out;
    EXPECT_EQ(focus_after("start"), play) << out;
    const std::string find = std::string("xdotool search --sync --name '^") + kTitle + "$' ";
    ASSERT_EQ(std::system((find + "windowactivate --sync >/dev/null 2>&1 || " + find +
                           "windowfocus --sync >/dev/null 2>&1").c_str()),
              0);
    usleep(300 * 1000);
    ASSERT_EQ(std::system("xdotool keydown BackSpace >/dev/null 2>&1"), 0);
    usleep(150 * 1000);
    ASSERT_EQ(std::system("xdotool keyup BackSpace >/dev/null 2>&1"), 0);
    EXPECT_TRUE(wait_for("\nnav=" + play + "\n", 10)) << play << "\n" << slurp(dir / "out.txt");
    usleep(200 * 1000);
    EXPECT_EQ(x_tool({"capture", std::string(SCREENSHOT_DIR) + "/footer_focus_play.png"}), 0);  // for a person
    ASSERT_EQ(x_tool({"close", kTitle}), 0);
    const ChildExit r = child_wait(pid, 30);
    EXPECT_EQ(r.code, 0) << slurp(dir / "out.txt");
}

// Real X keys to the shown, focused window: during a hotkey capture Shift
// alone keeps it listening and Shift+F2 is stored with the Shift prefix
// (label and config.ini's [KeyMap]); during a key capture Shift binds
// scancode 225.
TEST_F(LauncherShell, ModifierKeysFromRealXEvents) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const pid_t pid = start_program(child("keys", {}));
    ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
    ASSERT_TRUE(wait_for("hk armed\n", 30)) << slurp(dir / "out.txt");
    const std::string find = std::string("xdotool search --sync --name '^") + kTitle + "$' ";
    const auto xdo = [](const std::string &args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); };
    ASSERT_EQ(std::system((find + "windowactivate --sync >/dev/null 2>&1 || " + find +
                           "windowfocus --sync >/dev/null 2>&1").c_str()),
              0);
    usleep(300 * 1000);
    ASSERT_EQ(xdo("keydown Shift_L"), 0);
    usleep(400 * 1000);
    EXPECT_EQ(slurp(dir / "out.txt").find("hk active=0"), std::string::npos) << "Shift alone bound the hotkey";
    ASSERT_EQ(xdo("keydown F2"), 0);
    usleep(150 * 1000);
    ASSERT_EQ(xdo("keyup F2"), 0);
    ASSERT_EQ(xdo("keyup Shift_L"), 0);
    ASSERT_TRUE(wait_for("key armed\n", 10)) << slurp(dir / "out.txt");
    std::string out = slurp(dir / "out.txt");
    EXPECT_NE(out.find("hk active=0 label=Shift+F2\n"), std::string::npos) << out;
    const std::string ini = slurp(dir / "config.ini");
    EXPECT_NE(ini.find("Reset = Shift+F2\n"), std::string::npos) << ini;
    usleep(200 * 1000);
    ASSERT_EQ(xdo("keydown Shift_L"), 0);
    usleep(300 * 1000);
    ASSERT_EQ(xdo("keyup Shift_L"), 0);
    EXPECT_TRUE(wait_for("key code=225 active=0\n", 10)) << slurp(dir / "out.txt");
    ASSERT_EQ(x_tool({"close", kTitle}), 0);
    const ChildExit r = child_wait(pid, 30);
    EXPECT_EQ(r.code, 0) << slurp(dir / "out.txt");
}

// The online-name card in the shown, focused window: 70 characters typed
// with real X keys leave 63 (the field's 64 bytes with the terminator).
TEST_F(LauncherShell, OnlineNameTakesSixtyThreeTypedCharacters) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const pid_t pid = start_program(child("panel", {"SHELL_IDENTITY=1", "VIZ_ITEMS_OUT=" + (dir / "items.txt")}));
    ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
    ASSERT_TRUE(wait_for("shown\n", 30)) << slurp(dir / "out.txt");
    const std::string find = std::string("xdotool search --sync --name '^") + kTitle + "$' ";
    ASSERT_EQ(std::system((find + "windowactivate --sync >/dev/null 2>&1 || " + find +
                           "windowfocus --sync >/dev/null 2>&1").c_str()),
              0);
    // The field sits in the middle of its card.
    const std::string out = slurp(dir / "out.txt");
    int cx = 0, cy = 0;
    const size_t at = out.find("identity_centre=");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "identity_centre=%d,%d", &cx, &cy), 2);
    ASSERT_EQ(std::system((find + "mousemove --window %1 --sync " + std::to_string(cx) + " " + std::to_string(cy) +
                           " >/dev/null 2>&1").c_str()),
              0);
    usleep(200 * 1000);
    ASSERT_EQ(std::system("xdotool click 1 >/dev/null 2>&1"), 0);
    usleep(300 * 1000);
    const XWindow window{"", x_first_line("", std::string(X_TOOL) + " find '" + kTitle + "'")};
    EXPECT_EQ(x_type_into(window, dir / "items.txt", "##identity_name", std::string(70, 'n'), false, std::string(63, 'n')),
              "");
    const bool typed = wait_for("name=63\n", 10);
    x_tool({"capture", std::string(SCREENSHOT_DIR) + "/launcher_controller_identity_typed.png"});
    EXPECT_TRUE(typed) << slurp(dir / "out.txt");
    usleep(300 * 1000);
    EXPECT_EQ(slurp(dir / "out.txt").find("name=64"), std::string::npos);
    ASSERT_EQ(x_tool({"close", kTitle}), 0);
    EXPECT_EQ(child_wait(pid, 30).code, 0) << slurp(dir / "out.txt");
}

// Pictures of the controller panel for a person to look at: this game's
// dashboard for players 1 and 2 with the pad art, a test profile's tabbed
// card wide and narrow with pad types, the source combo open over two
// identical pads, and the identity card.
TEST_F(LauncherShell, ControllerPanelPictures) {
    images(this, dir.path, "");
    struct Shot {
        const char *name;
        std::vector<std::string> env;
        const char *script;
    } shots[] = {
        {"player1", {}, "wait:8;shot:%s"},
        {"player2", {"SHELL_TAB=1"}, "wait:8;shot:%s"},
        {"test_card_wide", {"SHELL_PANEL=card"}, "wait:8;shot:%s"},
        {"source_combo", {"SHELL_PADS=1"}, "wait:8;click:700,345;wait:6;shot:%s"},
        {"identity", {"SHELL_IDENTITY=1"}, "wait:8;shot:%s"},
        {"test_card_narrow", {"SHELL_PANEL=card"}, "size:520x820;wait:8;shot:%s"},
    };
    for (const Shot &s : shots) {
        const std::string shot = std::string(SCREENSHOT_DIR) + "/launcher_controller_" + s.name + ".png";
        char script[600];
        std::snprintf(script, sizeof script, s.script, shot.c_str());
        std::vector<std::string> env = s.env;
        env.push_back("VIZ_TEST_HIDDEN=1");
        env.push_back(std::string("VIZ_SCRIPT=") + script);
        std::filesystem::remove(dir / "launcher-window.ini");  // each picture at the default size
        const std::string out = run("panel", env);
        EXPECT_NE(out.find("[dbg] shot -> " + shot), std::string::npos) << s.name << out;
    }
}

}  // namespace

// --- The game panel in the real loop ---

// The panel's game expects the CRC-32 of a synthetic image's program and
// character banks (computed by Python's zlib); the player picks it through
// the built-in browser with real pointer and keys.
class LauncherGamePanel : public LauncherShell {
 protected:
    pid_t pid = -1;
    std::string window_id, crc;
    int width = 0, height = 0;
    void SetUp() override {
        LauncherShell::SetUp();
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        std::string rom("NES\x1a\x01\x01", 6);
        rom.resize(16 + 16384 + 8192, '\0');
        for (size_t i = 16; i < rom.size(); ++i) rom[i] = static_cast<char>(i * 7);
        write(dir / "game.nes", rom);
        rom[100] = static_cast<char>(rom[100] ^ 1);
        write(dir / "changed.nes", rom);
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::create_directories(dir / "home");
        const std::string cmd = "python3 -c \"import zlib,sys; print('%08X' % zlib.crc32(open(sys.argv[1],'rb')"
                                ".read()[16:]))\" " + (dir / "game.nes") + " > " + (dir / "crc.txt");
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        crc = slurp(dir / "crc.txt");
        while (!crc.empty() && crc.back() == '\n') crc.pop_back();
    }
    static void write(const std::string &path, const std::string &bytes) {
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void open(std::vector<std::string> env, const char *mode = "game-panel", const char *ready = "headline=") {
        env.push_back("PATH=" + (dir / "bin"));
        env.push_back("HOME=" + (dir / "home"));
        env.push_back("SHELL_CRC=" + crc);
        env.push_back("VIZ_ITEMS_OUT=" + (dir / "items.txt"));
        pid = start_program(child(mode, env));
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "out.txt");
        ASSERT_TRUE(wait_for(ready, 30)) << slurp(dir / "out.txt");
        usleep(500 * 1000);
        ChildProgram g{{X_TOOL, "find", kTitle}, dir / "id.txt"};
        ASSERT_EQ(run_program(g, 10).code, 0);
        window_id = slurp(dir / "id.txt");
        while (!window_id.empty() && (window_id.back() == '\n' || window_id.back() == ' ')) window_id.pop_back();
        ChildProgram geo{{X_TOOL, "geometry", kTitle}, dir / "geometry.txt"};
        ASSERT_EQ(run_program(geo, 10).code, 0);
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(slurp(dir / "geometry.txt").c_str(), "%d %d %d %d", &x, &y, &width, &height), 4);
    }
    // The program's last report line.
    std::string last() {
        const std::string out = slurp(dir / "out.txt");
        const size_t end = out.rfind("headline=");
        return end == std::string::npos ? "" : out.substr(end, out.find('\n', end) - end);
    }
    bool wait_last(const std::string &text, int seconds = 20) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (last().find(text) != std::string::npos) return true;
            usleep(50 * 1000);
        }
        return false;
    }
    void move(int x, int y) {
        const std::string cmd = "xdotool mousemove --window " + window_id + " --sync " + std::to_string(x) + " " +
                                std::to_string(y) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Walks the pointer down the left column until the program reports the
    // control hovered; its y, or -1.
    int find(const char *name, int x) {
        const std::string want = std::string(" hover=") + name + " ";
        for (int y = height / 5; y < height - 40; y += 6) {
            move(x, y);
            for (int i = 0; i < 4; ++i) {
                if (last().find(want) != std::string::npos) return y;
                usleep(20 * 1000);
            }
        }
        return -1;
    }
    int find(const char *name) { return find(name, width / 4); }
    void click_at(int y, int x = -1) {
        move(x < 0 ? width / 4 : x, y);
        usleep(150 * 1000);
        ASSERT_EQ(std::system("xdotool mousedown 1 >/dev/null 2>&1"), 0);
        usleep(150 * 1000);
        ASSERT_EQ(std::system("xdotool mouseup 1 >/dev/null 2>&1"), 0);
    }
    // Held long enough for a slow frame, shorter than ImGui's key repeat.
    void key(const char *name, int hold_ms = 300) {
        const std::string down = std::string("xdotool keydown ") + name + " >/dev/null 2>&1";
        const std::string up = std::string("xdotool keyup ") + name + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(down.c_str()), 0);
        usleep(hold_ms * 1000);
        ASSERT_EQ(std::system(up.c_str()), 0);
        usleep(200 * 1000);
    }
    void shot(const char *name) {
        const std::string path = std::string(SCREENSHOT_DIR) + "/" + name;
        EXPECT_EQ(x_tool({"capture", path}), 0);
    }
    std::string close() {
        EXPECT_EQ(x_tool({"close", kTitle}), 0);
        const ChildExit r = child_wait(pid, 30);
        const std::string out = slurp(dir / "out.txt");
        EXPECT_EQ(r.code, 0) << out;
        return out;
    }
};

// No ROM: "No ROM loaded" and the picker note; Browse opens the built-in
// browser (no desktop picker on PATH); a name typed into its File box
// (relative: the working folder), Enter, Down to "Use selected file" and
// Enter load the file, which the panel then shows verified.
TEST_F(LauncherGamePanel, PickedThroughTheBuiltInBrowserAndVerified) {
    open({});
    ASSERT_TRUE(wait_last("headline=No ROM loaded verified=0 ")) << last();
    EXPECT_NE(last().find(" note=No desktop file picker (zenity/kdialog) found. "), std::string::npos) << last();
    shot("game_panel_no_rom.png");
    const int browse = find("browse");
    ASSERT_GT(browse, 0) << slurp(dir / "out.txt");
    click_at(browse);
    ASSERT_TRUE(wait_last(" picker=1 title=Select ROM ")) << last();
    move(width / 2, 20);  // off the rows
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window_id + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_TRUE(wait_last(" nav=file ", 5)) << "the File box has the focus\n" << last();
    shot("game_panel_browser.png");
    ASSERT_EQ(x_type_into({"", window_id}, dir / "items.txt", "##builtin_picker_selected", "game.nes", true), "");
    key("Return");
    bool on_use = false;
    for (int i = 0; i < 3 && !on_use; ++i) {
        key("Down", 150);
        on_use = wait_last(" nav=use ", 2);
    }
    ASSERT_TRUE(on_use) << slurp(dir / "out.txt");
    key("Return", 150);
    ASSERT_TRUE(wait_last("headline=ROM verified verified=1 file=game.nes ")) << slurp(dir / "out.txt");
    EXPECT_NE(last().find(" picker=0 "), std::string::npos) << last();
    shot("game_panel_verified.png");
    close();
}

// A one-byte change: the model's headline and details; "Copy details" puts
// the model's report on the X clipboard. A desktop picker that fails (a
// zenity exiting 5) hands Browse to the built-in browser and the note says so.
TEST_F(LauncherGamePanel, ChangedRomCopiesItsReportAndAFailedPickerIsSaid) {
    images(this, dir.path, "");
    write(dir / "bin/zenity", "#!/bin/sh\nexit 5\n");
    std::filesystem::permissions(dir / "bin/zenity", std::filesystem::perms::owner_all);
    open({"SHELL_ROM=" + (dir / "changed.nes")});
    ASSERT_TRUE(wait_last(" verified=0 file=changed.nes details=1 ")) << last();
    EXPECT_EQ(last().find("headline=ROM verified "), std::string::npos) << last();
    EXPECT_NE(last().find(" note=- "), std::string::npos) << "zenity is on PATH\n" << last();
    shot("game_panel_changed.png");
    // "Copy details" is a small button at the panel's left.
    const int copy_x = width * 14 / 100;
    const int copy = find("copy", copy_x);
    ASSERT_GT(copy, 0) << slurp(dir / "out.txt");
    click_at(copy, copy_x);
    ASSERT_TRUE(wait_last(" clipboard=report ")) << last();
    const size_t at = last().find(" clip_len=");
    ASSERT_NE(at, std::string::npos);
    const int len = std::atoi(last().c_str() + at + 10);
    EXPECT_GT(len, 0);
    EXPECT_LE(len, 2047);
    const int browse = find("browse");
    ASSERT_GT(browse, 0) << slurp(dir / "out.txt");
    click_at(browse);
    ASSERT_TRUE(wait_last(" picker=1 ")) << last();
    EXPECT_NE(last().find(" note=The desktop file picker could not run. "), std::string::npos) << last();
    move(width / 2, 20);
    usleep(300 * 1000);
    shot("game_panel_picker_failed.png");
    close();
}

// A disc console's panel for a person to look at: two gallery pictures, the
// refused verdict with its red serial note, the disc combo in the block (or
// in the framed box on a tabbed dashboard).
TEST_F(LauncherGamePanel, DiscProfileCapturedForAPerson) {
    images(this, dir.path, "");
    const std::string art = dir / "art", serial = art + "/SLES-00001";
    std::filesystem::create_directories(serial);
    for (const char *n : {"disc1.cue", "disc2.cue"}) write(dir / n, "FILE x BINARY\n");
    // Two plain PNG pictures through Python's zlib.
    const std::string py =
        "import zlib,struct,sys\n"
        "def png(path,w,h,rgb):\n"
        "  raw=b''.join(b'\\0'+bytes(rgb)*w for _ in range(h))\n"
        "  c=lambda t,d: struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
        "  open(path,'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
        "+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))\n"
        "png(sys.argv[1]+'/front.png',300,420,(40,90,160))\n"
        "png(sys.argv[1]+'/back.png',300,420,(160,60,40))\n";
    write(dir / "png.py", py);
    ASSERT_EQ(std::system(("python3 " + (dir / "png.py") + " " + serial).c_str()), 0);
    // A desktop picker on PATH (never run here) leaves the cover its room.
    write(dir / "bin/zenity", "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(dir / "bin/zenity", std::filesystem::perms::owner_all);
    open({"SHELL_ROM=" + (dir / "disc1.cue"), "SHELL_ART=" + art, "SHELL_DISC_DIR=" + dir.path}, "disc", "shown\n");
    shot("game_panel_disc.png");
    close();
    // Tabbed: the framed "Disc to boot" box below the media row instead.
    open({"SHELL_ROM=" + (dir / "disc1.cue"), "SHELL_ART=" + art, "SHELL_DISC_DIR=" + dir.path, "SHELL_TABBED=1"},
         "disc", "shown\n");
    shot("game_panel_disc_tabbed.png");
    close();
}

namespace {

// The netplay screens over the scripted table, captured for a person to
// look at: the mode page (a failed sign-in), the sign-in wait, the lobby
// list with players and server chat, Host Lobby, "Match found" and the
// report modal; then the branches this game leaves idle, drawn over a
// table, description and catalog that fill them: the display selector, the
// lobby type, the room with its side tabs, the two-console room and a PS1
// room with P2's memory card. Each capture must hold its screen's tell-tale
// colour: the warn line of the mode page, the modals' error lines and the
// last seconds of the match offer; accent2 headings on the others; the
// unread chat marker, the two-console heading, the lit memory card.
TEST_F(LauncherShell, NetplayScreensForAPerson) {
    LauncherTheme th{};
    launcher_theme_for_game(&th, "nes");
    struct Shot {
        const char *mode;
        VizColor tell;
    } shots[] = {{"mode", th.warn},           {"signin", th.accent2},    {"lobby", th.accent2},
                 {"host", th.warn},           {"automatch", th.warn},    {"report", th.warn},
                 {"display", th.accent2},     {"lobby_kind", th.warn},   {"room_tabs", {64 / 255.0f, 144 / 255.0f, 1, 1}},
                 {"two_console", th.accent},  {"memcard", th.good}};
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
