// The real launcher window under a private X server, through a program that
// calls the entry as the game's bridge does with the screens' frame loop:
// the SDL runtime line, the screens' frame (PLAY over the backdrop) on a
// capture of the screen, a window manager's close request
// ending the phase with result 1 and launcher-window.ini written, a second
// phase in the same process, and SDL's "opengl" renderer after a phase that
// kept SDL.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "launcher/core/launcher_theme.h"
#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

constexpr const char *kTitle = "Vorlen 2 Launcher";

class LauncherWindow : public XvfbSuite {
 protected:
    ScratchDir dir{"launcher-window"};

    int x_tool(std::vector<std::string> args) {
        args.insert(args.begin(), X_TOOL);
        ChildProgram p{args, dir / "x_tool.txt"};
        return run_program(p, 30).code;
    }
    pid_t start(const char *mode) {
        ChildProgram p{{WINDOW_PROGRAM, dir / "config.ini", mode}, dir / "program.txt"};
        p.env = {"SDL_AUDIODRIVER=disk", "LIBGL_ALWAYS_SOFTWARE=1", "VIZ_BOOT_TIMING=1"};
        return start_program(p);
    }
    // Waits until the program has presented its first frame `phases` times
    // (the screens build their fonts before the first frame).
    bool presented(int phases) {
        for (int i = 0; i < 600; ++i) {
            const std::string out = slurp(dir / "program.txt");
            int n = 0;
            for (size_t at = 0; (at = out.find("qui:first_swap", at)) != std::string::npos; ++at) ++n;
            if (n >= phases) return true;
            usleep(50 * 1000);
        }
        return false;
    }
    // Waits for the phase's first frame, then asks the window to close.
    void close_when_shown(int phase = 1) {
        ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "program.txt");
        ASSERT_TRUE(presented(phase)) << slurp(dir / "program.txt");
        ASSERT_EQ(x_tool({"close", kTitle}), 0);
    }
};

TEST_F(LauncherWindow, ShowsTheFrameAndClosesLikeAWindowManagerAsks) {
    const pid_t pid = start("once");
    ASSERT_EQ(x_tool({"wait", kTitle, "20"}), 0) << slurp(dir / "program.txt");
    ASSERT_TRUE(presented(1)) << slurp(dir / "program.txt");
    usleep(300 * 1000);  // a few frames drawn
    char geometry[64] = {};
    {
        ChildProgram p{{X_TOOL, "geometry", kTitle}, dir / "geometry.txt"};
        ASSERT_EQ(run_program(p, 10).code, 0);
        std::snprintf(geometry, sizeof geometry, "%s", slurp(dir / "geometry.txt").c_str());
    }
    int gx = 0, gy = 0, gw = 0, gh = 0;
    ASSERT_EQ(std::sscanf(geometry, "%d %d %d %d", &gx, &gy, &gw, &gh), 4) << geometry;
    const std::string shot = SCREENSHOT_DIR "/launcher_window.png";
    ASSERT_EQ(x_tool({"capture", shot}), 0);
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    // The screens' frame: PLAY (its centre 129 px from the right edge and 61
    // from the bottom, 210 wide) stands out from the backdrop 100 px above it.
    auto pixel = [&](int from_right, int from_bottom) {
        const int x = gx + gw - from_right, y = gy + gh - from_bottom;
        EXPECT_TRUE(x >= 0 && y >= 0 && x < w && y < h);
        return px + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
    };
    const unsigned char *play = pixel(129 + 80, 61), *above = pixel(129 + 80, 161);
    const int differ = std::abs(play[0] - above[0]) + std::abs(play[1] - above[1]) + std::abs(play[2] - above[2]);
    stbi_image_free(px);
    EXPECT_GT(differ, 12) << "window " << geometry;
    ASSERT_EQ(x_tool({"close", kTitle}), 0);
    const ChildExit r = child_wait(pid, 30);
    const std::string out = slurp(dir / "program.txt");
    EXPECT_EQ(r.code, 0) << out;
    EXPECT_NE(out.find("result=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[launcher] SDL runtime 2."), std::string::npos) << out;
    const std::string ini = slurp(dir / "launcher-window.ini");
    EXPECT_EQ(ini.rfind("# Launcher dimensions in logical UI units.\nlogical_width=", 0), 0u) << ini;
}

TEST_F(LauncherWindow, SecondPhaseInTheSameProcess) {
    const pid_t pid = start("twice");
    close_when_shown(1);
    close_when_shown(2);
    const ChildExit r = child_wait(pid, 30);
    const std::string out = slurp(dir / "program.txt");
    EXPECT_EQ(r.code, 0) << out;
    const size_t first = out.find("result=1\n");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("result=1\n", first + 1), std::string::npos) << out;
}

TEST_F(LauncherWindow, OpenglRendererStartsAfterAPhaseThatKeptSdl) {
    const pid_t pid = start("preserve");
    close_when_shown();
    const ChildExit r = child_wait(pid, 30);
    const std::string out = slurp(dir / "program.txt");
    EXPECT_EQ(r.code, 0) << out;
    EXPECT_NE(out.find("result=1\nrenderer=opengl\n"), std::string::npos) << out;
}

}  // namespace
