// The overlay end to end: a private copy of the real program on the demo
// cartridge in a visible window of a private Xvfb display, driven by real
// key events (XTEST through xdotool). Each step waits for the program's own
// stdout line: the menu changes a setting (config.ini rewritten), the
// browser saves slot 1 and loads it later, rewind steps back and resumes,
// and two presses of Quit end the program with exit code 0. With
// OVERLAY_SHOTS set, the screen after each step goes there as PNG.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

struct Program {
    pid_t pid = -1;
    int out = -1;
    std::string text;

    // Starts `exe` on `rom` in the folder `cwd` (the test's own when empty).
    bool start(const std::string &exe, const std::string &rom, const std::string &cwd = "") {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ZUVUDOZ_NO_LAUNCHER", "1", 1);  // the game window at once, not the launcher
            execl("/usr/bin/timeout", "timeout", "120", exe.c_str(), rom.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
        return pid > 0;
    }
    // Waits up to `seconds` for `line` to appear after `from` in stdout;
    // the offset just past it, or npos.
    size_t wait_for(const std::string &line, size_t from = 0, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const size_t at = text.find(line, from);
            if (at != std::string::npos) return at + line.size();
            if (std::chrono::steady_clock::now() > end) return std::string::npos;
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                const ssize_t n = read(out, buf, sizeof buf);
                if (n > 0) text.append(buf, size_t(n));
            }
        }
    }
    int finish(int seconds = 20) {
        for (int i = 0; i < seconds * 10; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
};

// A whole key press, held long enough for the window's per-frame shortcut
// reading to see it.
void press(const char *key) {
    const std::string cmd = std::string("xdotool keydown ") + key + " && sleep 0.15 && xdotool keyup " + key +
                            " && sleep 0.35";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << key;
}

// A tap: press and release sent back to back, so both reach the program
// between two of its frames.
void tap(const char *key) {
    const std::string cmd = std::string("xdotool key ") + key + " && sleep 0.5";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << key;
}

size_t count_of(const std::string &text, const std::string &line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

void shot(const char *name) {
    const char *dir = std::getenv("OVERLAY_SHOTS");
    if (!dir) return;
    const std::string cmd = std::string(XSHOT) + " " + dir + "/" + name;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

bool file_has(const std::string &path, const std::string &text, int seconds = 10) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (slurp(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

TEST(OverlayEndToEnd, MenuBrowserRewindAndQuitThroughRealKeys) {
    XvfbDisplay x;
    if (!x.ok()) GTEST_SKIP() << x.why;
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("overlay-e2e");
    namespace fs = std::filesystem;
    fs::copy_file(VORLEN2, dir / "vorlen2");
    fs::copy_file(VORLEN_DEMO_ROM, dir / "demo.nes");
    fs::permissions(dir / "vorlen2", fs::perms::owner_all);
    Program p;
    ASSERT_TRUE(p.start(dir / "vorlen2", dir / "demo.nes"));
    ASSERT_EQ(std::system("xdotool search --sync --name '^demo' windowfocus --sync >/dev/null 2>&1"), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // 1. The menu changes a setting; config.ini is rewritten at once.
    press("Escape");
    size_t at = p.wait_for(" menu open\n");
    ASSERT_NE(at, std::string::npos) << p.text;
    shot("e2e-1-menu.png");
    ASSERT_TRUE(file_has(dir / "config.ini", "IntegerScale = 1"));
    press("Down");    // Graphics
    press("Return");  // its page: Integer scaling first
    press("Right");
    EXPECT_TRUE(file_has(dir / "config.ini", "IntegerScale = 0"));
    shot("e2e-1-menu-saved.png");
    press("Escape");

    // 2. Save slot 1, play on, reopen and load it.
    press("F7");
    at = p.wait_for(" Save-state browser opened\n", at);
    ASSERT_NE(at, std::string::npos) << p.text;
    press("s");
    at = p.wait_for(" State saved\n", at);
    ASSERT_NE(at, std::string::npos) << p.text;
    EXPECT_TRUE(fs::is_regular_file(dir / "saves/demo.slot01.vovodaze"));
    EXPECT_EQ(fs::file_size(dir / "saves/demo.slot01.vovodaze.thumb"), 82964u);
    press("Escape");
    at = p.wait_for(" Closed without loading a state\n", at);
    ASSERT_NE(at, std::string::npos) << p.text;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    press("F7");
    at = p.wait_for(" Save-state browser opened\n", at);
    ASSERT_NE(at, std::string::npos) << p.text;
    shot("e2e-2-slots.png");
    press("Return");
    at = p.wait_for(" State loaded\n", at);
    ASSERT_NE(at, std::string::npos) << p.text;

    // 3. Play on, open rewind, step back and resume.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    press("F8");
    at = p.wait_for(" Rewind opened\n", at);
    ASSERT_NE(at, std::string::npos) << p.text;
    press("Left");
    press("Left");
    shot("e2e-3-rewind.png");
    press("Return");
    at = p.wait_for(" Resumed from rewind\n", at);
    ASSERT_NE(at, std::string::npos) << p.text;

    // 4. Quit through the menu with two presses.
    press("Escape");
    at = p.wait_for(" menu open\n", at);
    ASSERT_NE(at, std::string::npos) << p.text;
    press("Down");  // from Graphics to Audio
    press("Down");  // System
    press("Return");
    press("Down");  // Quit, after Resume game
    press("Return");
    shot("e2e-4-quit-armed.png");
    press("Return");
    EXPECT_EQ(p.finish(), 0) << p.text;
}

// A shortcut key pressed and released within one frame counts once: the
// edges come from the frame's key events, not only from the key state.
TEST(OverlayEndToEnd, ShortcutTapsWithinOneFrameCountOnce) {
    XvfbDisplay x;
    if (!x.ok()) GTEST_SKIP() << x.why;
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("overlay-taps");
    namespace fs = std::filesystem;
    fs::copy_file(VORLEN2, dir / "vorlen2");
    fs::copy_file(VORLEN_DEMO_ROM, dir / "demo.nes");
    fs::permissions(dir / "vorlen2", fs::perms::owner_all);
    Program p;
    ASSERT_TRUE(p.start(dir / "vorlen2", dir / "demo.nes", dir.path));
    ASSERT_EQ(std::system("xdotool search --sync --name '^demo' windowfocus --sync >/dev/null 2>&1"), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));

    tap("F7");
    size_t at = p.wait_for(" Save-state browser opened\n", 0, 5);
    ASSERT_NE(at, std::string::npos) << "F7 tap lost\n" << p.text;
    tap("F7");
    at = p.wait_for(" Closed without loading a state\n", at, 5);
    ASSERT_NE(at, std::string::npos) << "second F7 tap lost\n" << p.text;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // some rewind history
    tap("F8");
    at = p.wait_for(" Rewind opened\n", at, 5);
    ASSERT_NE(at, std::string::npos) << "F8 tap lost\n" << p.text;
    tap("Escape");
    at = p.wait_for(" Closed without loading a state\n", at, 5);
    ASSERT_NE(at, std::string::npos) << p.text;
    tap("F12");
    at = p.wait_for("saved cyc_shot_0000.png\n", at, 5);
    ASSERT_NE(at, std::string::npos) << "F12 tap lost\n" << p.text;
    EXPECT_TRUE(fs::is_regular_file(dir / "cyc_shot_0000.png"));
    // Each tap counted once.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    p.wait_for("never printed", at, 1);
    EXPECT_EQ(count_of(p.text, " Save-state browser opened\n"), 1u) << p.text;
    EXPECT_EQ(count_of(p.text, " Rewind opened\n"), 1u) << p.text;
    EXPECT_EQ(count_of(p.text, "saved cyc_shot_"), 1u) << p.text;
    EXPECT_FALSE(fs::exists(dir / "cyc_shot_0001.png"));
}
