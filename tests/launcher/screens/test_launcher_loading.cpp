// The loading screen in its own window under a private X server, through
// its test program (one process per case): an answer on the first call
// draws no frame; no callback; a status line and the default one; a window
// manager's close turns into cancel and "Canceling startup…" until the
// callback ends; a null title's name; a 400-wide window's card; the
// script's screenshot ending the screen; no display at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

constexpr const char *kTitle = "Vorlen 2 starting";

class LoadingScreen : public XvfbSuite {
 protected:
    ScratchDir dir{"launcher-loading"};

    ChildProgram child(const char *mode, std::vector<std::string> env) {
        const std::string copy = dir / "launcher_loading_program";
        std::filesystem::copy_file(LOADING_PROGRAM, copy, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(dir / "out.txt");
        ChildProgram p{{copy, mode}, dir / "out.txt"};
        env.push_back("SDL_AUDIODRIVER=disk");
        env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
        p.env = env;
        p.dir = dir.path;
        return p;
    }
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
    void shot(const std::string &name) {
        std::filesystem::create_directories(SCREENSHOT_DIR);
        EXPECT_EQ(x_tool({"capture", std::string(SCREENSHOT_DIR) + "/" + name}), 0);
    }
};

TEST_F(LoadingScreen, FirstAnswerEndsWithoutAFrame) {
    const std::string out = run("first5");
    EXPECT_NE(out.find("result 5 calls 1 frames 0\n"), std::string::npos) << out;
}

TEST_F(LoadingScreen, NullCallback) {
    const std::string out = run("null");
    EXPECT_NE(out.find("result -1 calls 0 frames 0\n"), std::string::npos) << out;
}

// A running screen: the status line, then a close from the window manager.
TEST_F(LoadingScreen, StatusLineThenCloseCancels) {
    const pid_t pid = start_program(child("status", {}));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for("frame 20 ", 20)) << slurp(dir / "out.txt");
    std::string out = slurp(dir / "out.txt");
    EXPECT_NE(out.find("shows Vorlen2starting"), std::string::npos) << out;
    EXPECT_NE(out.find("Loadingstage3of7"), std::string::npos) << out;
    EXPECT_NE(out.find("Cancel\n"), std::string::npos) << out;
    shot("loading-status.png");
    ASSERT_EQ(x_tool({"close", kTitle}), 0);
    ASSERT_TRUE(wait_for("cancel at call", 10)) << slurp(dir / "out.txt");
    const ChildExit r = child_wait(pid, 30);
    out = slurp(dir / "out.txt");
    EXPECT_EQ(r.code, 0) << out;
    EXPECT_NE(out.find("result 9 "), std::string::npos) << out;
    // Frames after the cancel show the note instead of the button.
    const size_t cancel = out.find("cancel at call");
    const size_t later = out.find("shows", cancel);
    ASSERT_NE(later, std::string::npos) << out;
    const std::string line = out.substr(later, out.find('\n', later) - later);
    EXPECT_NE(line.find("Cancelingstartup"), std::string::npos) << line;
}

TEST_F(LoadingScreen, DefaultStatusAndNullTitle) {
    for (const char *mode : {"plain", "notitle"}) {
        SCOPED_TRACE(mode);
        const pid_t pid = start_program(child(mode, {}));
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for("frame 20 ", 20)) << slurp(dir / "out.txt");
        const std::string out = slurp(dir / "out.txt");
        EXPECT_NE(out.find("Startinggame"), std::string::npos) << out;
        const std::string name = std::string(mode) == "notitle" ? "shows Nintendo64" : "shows Vorlen2starting";
        EXPECT_NE(out.find(name), std::string::npos) << out;
        if (std::string(mode) == "notitle") shot("loading-null-title.png");
        kill(pid, SIGTERM);
        child_wait(pid, 10);
    }
}

TEST_F(LoadingScreen, NarrowWindowCardIs32Narrower) {
    const pid_t pid = start_program(child("narrow", {}));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for("frame 40 ", 20)) << slurp(dir / "out.txt");
    const std::string out = slurp(dir / "out.txt");
    EXPECT_NE(out.find("frame 20 width 560 "), std::string::npos) << out;  // 760 wide: at most 560
    EXPECT_NE(out.find("frame 40 width 368 "), std::string::npos) << out;
    kill(pid, SIGTERM);
    child_wait(pid, 10);
}

// The card shows the description's box art; without one it falls back to
// the launcher's own (absent here: no assets folder), so no picture.
TEST_F(LoadingScreen, CardShowsTheDescriptionsBoxArt) {
    const std::string art = dir / "art";
    const std::string cmd = "python3 " GEN_IMAGES " " + art;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const struct {
        std::vector<std::string> env;
        const char *want;
    } cases[] = {{{"LOADING_BOXART=" + art + "/boxart_game.tga"}, " image 1\n"}, {{}, " image 0\n"}};
    for (const auto &c : cases) {
        const std::string out = run("boxart", c.env);
        EXPECT_NE(out.find("frame 10 width"), std::string::npos) << out;
        EXPECT_NE(out.find(c.want), std::string::npos) << out;
    }
}

TEST_F(LoadingScreen, ScriptShotThenItsEndCancels) {
    const std::string out = run("status", {"VIZ_LOADING_SCRIPT=wait:15;shot:loading-script.png"});
    EXPECT_NE(out.find("cancel at call"), std::string::npos) << out;
    EXPECT_NE(out.find("result 9 "), std::string::npos) << out;
    EXPECT_GT(std::filesystem::file_size(dir / "loading-script.png"), 1000u);
}

// Without a display the window cannot open: cancel from the first call,
// until the callback ends; the result is -1.
TEST(LoadingScreenHeadless, NoDisplayKeepsAskingWithCancel) {
    ScratchDir dir{"launcher-loading-nodisplay"};
    const std::string copy = dir / "launcher_loading_program";
    std::filesystem::copy_file(LOADING_PROGRAM, copy);
    ChildProgram p{{copy, "status"}, dir / "out.txt"};
    p.env = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk"};
    p.dir = dir.path;
    const ChildExit r = run_program(p, 60);
    const std::string out = slurp(dir / "out.txt");
    EXPECT_EQ(r.code, 0) << out;
    EXPECT_NE(out.find("cancel at call 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result -1 calls 31 frames 0\n"), std::string::npos) << out;
}

}  // namespace
