// The platform layer against SDL under a private X server: textures and
// images (size limits, the colour key, zero sizes, a truncated PNG), the
// window icon, virtual game controllers, the type check's warning box
// (dismissed with xdotool, none while hidden) and one run of the real zenity.
// Cases that open SDL run in child processes.
#include <gtest/gtest.h>

#include "launcher/core/launcher_platform.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>  // X11 headers (None, Bool) after gtest
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/qp_png.h"
#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

bool write_png(const std::string &path, int w, int h, uint32_t argb) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h), argb);
    return qp_png_write_file(path.c_str(), px.data(), w, h, w);
}

class LauncherPlatformX : public XvfbSuite {
 protected:
    ScratchDir dir{"platform-x"};
    // Runs fn in a child with stdout and stderr kept; its exit.
    template <typename F>
    ChildExit child(F fn, int seconds = 60) {
        ChildExit r = run_timed(fn, dir / "out.txt", dir / "err.txt", seconds);
        r.out = slurp(dir / "out.txt");
        r.err = slurp(dir / "err.txt");
        return r;
    }
};

TEST_F(LauncherPlatformX, TexturesAndImages) {
    const std::string big = dir / "big.png", over = dir / "over.png", key = dir / "key.png", cut = dir / "cut.png";
    ASSERT_TRUE(write_png(big, 4096, 4096, 0xFF102030));
    ASSERT_TRUE(write_png(over, 4097, 4096, 0xFF102030));
    // Colour key: the top-left colour, the same colour elsewhere, one a step away.
    const uint32_t kp[] = {0xFF0A141E, 0xFF0A141F, 0xFF0A141E, 0xFFFFFFFF};
    ASSERT_TRUE(qp_png_write_file(key.c_str(), kp, 2, 2, 2));
    const std::string whole = slurp(key);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    const ChildExit r = child([&]() {
        launcher_platform_set_hidden_window(1);
        LauncherPlatform p{};
        if (!launcher_platform_open(&p, "textures", 320, 240)) return 10;
        GLint limit = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
        std::printf("limit=%d\n", limit);
        LauncherTexture t = launcher_texture_load(big.c_str());
        std::printf("big=%u %dx%d\n", t.id != 0, t.width, t.height);
        launcher_texture_free(&t);
        std::printf("freed=%u %dx%d\n", t.id, t.width, t.height);
        t = launcher_texture_load(over.c_str());
        std::printf("over=%u %dx%d\n", t.id, t.width, t.height);
        t = launcher_texture_load(cut.c_str());
        std::printf("cut=%u %dx%d\n", t.id, t.width, t.height);
        t = launcher_texture_load("");
        std::printf("empty=%u\n", t.id);
        t = launcher_texture_load_colorkey(key.c_str(), -5);
        unsigned char back[16] = {};
        glBindTexture(GL_TEXTURE_2D, t.id);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
        std::printf("key=%u alpha=%d %d %d %d\n", t.id != 0, back[3], back[7], back[11], back[15]);
        const unsigned char rgba[4] = {1, 2, 3, 4};
        std::printf("zero=%u %u %u %u\n", launcher_texture_from_rgba(nullptr, 1, 1).id,
                    launcher_texture_from_rgba(rgba, 0, 1).id, launcher_texture_from_rgba(rgba, 1, -1).id,
                    launcher_texture_from_rgba(rgba, 1, 1).id != 0);
        int w = -1, h = -1;
        unsigned char *img = launcher_image_load_rgba(cut.c_str(), &w, &h);
        std::printf("image_cut=%d %d %d\n", img != nullptr, w, h);
        img = launcher_image_load_rgba(key.c_str(), &w, nullptr);
        std::printf("image=%d %d %d%d%d\n", img != nullptr, w, img[0], img[1], img[2]);
        launcher_image_free(img);
        launcher_image_free(nullptr);
        launcher_platform_close(&p);
        return 0;
    });
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    SCOPED_TRACE(r.out);
    EXPECT_NE(r.out.find("big=1 4096x4096\nfreed=0 4096x4096\n"), std::string::npos) << "needs a GL limit of 4096";
    EXPECT_NE(r.out.find("over=0 0x0\ncut=0 0x0\nempty=0\n"), std::string::npos);
    EXPECT_NE(r.out.find("key=1 alpha=0 255 0 255\n"), std::string::npos);
    EXPECT_NE(r.out.find("zero=0 0 0 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("image_cut=0 0 0\nimage=1 2 102030\n"), std::string::npos);
}

// The window's creation size and metrics under the forcing variables.
TEST_F(LauncherPlatformX, ForcedScaleAndUsableBounds) {
    struct Case {
        const char *scale, *bounds;
        const char *expect;  // window size, logical size, scale and pointer factor
    } cases[] = {
        {"2", "4000x3000", "window=2200x1760 logical=1100x880 scale=2.00 pointer=2.00\n"},
        {"4.5", "4000x3000", "window=1100x880 logical=1100x880 scale=1.00 pointer=1.00\n"},
        {nullptr, "1366x728", "window=1100x696 logical=1100x696 scale=1.00 pointer=1.00\n"},
        {nullptr, "abc", "window=1100x880 logical=1100x880 scale=1.00 pointer=1.00\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scale ? c.scale : "-") + " " + c.bounds);
        const ChildExit r = child([&]() {
            c.scale ? setenv("VIZ_FORCE_SCALE", c.scale, 1) : unsetenv("VIZ_FORCE_SCALE");
            setenv("VIZ_FORCE_USABLE_BOUNDS", c.bounds, 1);
            LauncherPlatform p{};
            if (!launcher_platform_open(&p, "forced", 1100, 880)) return 10;
            int w = 0, h = 0;
            SDL_GetWindowSize(p.window, &w, &h);
            std::printf("window=%dx%d logical=%dx%d scale=%.2f pointer=%.2f\n", w, h, p.logical_w, p.logical_h,
                        static_cast<double>(p.ui_scale), static_cast<double>(p.pointer_factor));
            launcher_platform_close(&p);
            return 0;
        });
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.expect);
    }
}

TEST_F(LauncherPlatformX, IconIsSetOnTheWindow) {
    const std::string icon = dir / "icon.png";
    ASSERT_TRUE(write_png(icon, 16, 16, 0xFF336699));
    const ChildExit r = child([&]() {
        LauncherPlatform p{};
        if (!launcher_platform_open(&p, "icon", 320, 240)) return 10;
        launcher_platform_set_icon(&p, (dir / "missing.png").c_str());
        launcher_platform_set_icon(&p, "");
        launcher_platform_set_icon(&p, icon.c_str());
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(p.window, &info)) return 11;
        Display *d = info.info.x11.display;
        Atom type;
        int format;
        unsigned long items = 0, after;
        unsigned char *data = nullptr;
        XGetWindowProperty(d, info.info.x11.window, XInternAtom(d, "_NET_WM_ICON", False), 0, 8, False,
                           AnyPropertyType, &type, &format, &items, &after, &data);
        const long *v = reinterpret_cast<const long *>(data);
        std::printf("icon=%ld %ld %08lx\n", items > 2 ? v[0] : 0, items > 2 ? v[1] : 0,
                    items > 2 ? static_cast<unsigned long>(v[2]) & 0xFFFFFFFFul : 0ul);
        if (data) XFree(data);
        launcher_platform_close(&p);
        LauncherPlatform none{};
        launcher_platform_set_icon(&none, icon.c_str());
        launcher_platform_set_icon(nullptr, icon.c_str());
        return 0;
    });
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "icon=16 16 ff336699\n");
}

// Virtual game controllers stand in for pads.
int attach_pad() {
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                     SDL_CONTROLLER_BUTTON_MAX, 0);
}

TEST_F(LauncherPlatformX, VirtualPads) {
    const ChildExit r = child([&]() {
        if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return 10;
        for (int i = 0; i < 9; ++i)
            if (attach_pad() < 0) return 11;
        LauncherPadInfo pads[12];
        std::printf("small=%d\n", launcher_input_poll(pads, 0, 0));
        const int n = launcher_input_poll(pads, 12, 1);
        std::printf("listed=%d gyro=%d name=%s guid=%zu\n", n, pads[0].gyro_valid, pads[0].name,
                    std::strlen(pads[0].guid));
        // Press button 3 and tilt axis 1 on the first pad.
        SDL_Joystick *j = SDL_JoystickFromInstanceID(pads[0].instance_id);
        SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_X, 1);
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
        std::printf("mask=%u rest=%d\n", launcher_input_gamepad_button_mask(pads[0].instance_id),
                    launcher_input_gamepad_at_rest(pads[0].instance_id));
        SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_X, 0);
        const int band[] = {7999, -7999, 8000, -8000};
        for (int v : band) {
            SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(v));
            SDL_JoystickUpdate();
            std::printf("axis %d rest=%d\n", v, launcher_input_gamepad_at_rest(pads[0].instance_id));
        }
        std::printf("unknown=%u %d\n", launcher_input_gamepad_button_mask(99999),
                    launcher_input_gamepad_at_rest(99999));
        // Detach the second pad: the poll that no longer lists it frees its
        // slot, and the ninth pad, listed all along, is opened into it by the
        // poll after.
        const int ninth = SDL_JoystickGetDeviceInstanceID(8);
        SDL_JoystickDetachVirtual(1);
        launcher_input_poll(pads, 12, 0);
        std::printf("opened_before=%d\n", SDL_GameControllerFromInstanceID(ninth) != nullptr);
        const int again = launcher_input_poll(pads, 12, 0);
        std::printf("after_detach=%d ninth_listed=%d\n", again, pads[again - 1].instance_id == ninth);
        launcher_input_shutdown();
        SDL_Quit();
        return 0;
    });
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    SCOPED_TRACE(r.out + r.err);
    EXPECT_NE(r.out.find("small=0\nlisted=8 gyro=0 name="), std::string::npos);
    EXPECT_NE(r.out.find(" guid=32\n"), std::string::npos);
    EXPECT_NE(r.out.find("mask=4 rest=0\n"), std::string::npos);
    EXPECT_NE(r.out.find("axis 7999 rest=1\naxis -7999 rest=1\naxis 8000 rest=0\naxis -8000 rest=0\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("unknown=0 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("opened_before=0\nafter_detach=8 ninth_listed=1\n"), std::string::npos);
    // Eight opened by the first poll, the ninth by the poll after the detach.
    size_t opened = 0;
    for (size_t at = 0; (at = r.err.find("[launcher] gamepad opened: id=", at)) != std::string::npos; ++at) ++opened;
    EXPECT_EQ(opened, 9u);
    EXPECT_NE(r.err.find(" guid="), std::string::npos);
    EXPECT_NE(r.err.find(" mapping=\""), std::string::npos);
}

// A folder holding the fake dialog tool as zenity, put first on PATH.
std::string fake_zenity(const ScratchDir &dir) {
    mkdir((dir / "bin").c_str(), 0700);
    symlink(DIALOG_TOOLS "/fake_dialog", (dir / "bin/zenity").c_str());
    return dir / "bin";
}

// Runs xdotool with the arguments; its exit code.
int xdotool(const ScratchDir &dir, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ChildProgram p{args, dir / "xdotool.txt"};
    return run_program(p, 15).code;
}

// Polls for the child's end for up to ms milliseconds without killing it;
// true with its exit code when it ended.
bool ended_within(pid_t pid, int ms, int *code) {
    for (int waited = 0; waited <= ms; waited += 50) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        usleep(50 * 1000);
    }
    return false;
}

TEST_F(LauncherPlatformX, WarningBoxForARefusedFileType) {
    const std::string bin = fake_zenity(dir);
    const char *nes[] = {"*.nes"};
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        const pid_t pid = start_function(
            [&]() {
                setenv("PATH", bin.c_str(), 1);
                setenv("FAKE_DIALOG_LOG", (dir / "argv.bin").c_str(), 1);
                setenv("FAKE_DIALOG_MODE", "path", 1);
                setenv("FAKE_DIALOG_ANSWER", "/roms/game.nes.bak", 1);
                launcher_platform_set_hidden_window(hidden ? 1 : 0);
                LauncherPlatform p{};
                if (!launcher_platform_open(&p, "launcher", 400, 300)) return 10;
                char out[256] = "x";
                const int r = launcher_try_pick_file("Select ROM", nes, 1, "NES games", out, sizeof out);
                std::printf("result=%d path=[%s]\n", r, out);
                launcher_platform_close(&p);
                return 0;
            },
            dir / "out.txt", dir / "err.txt");
        if (!hidden) {
            ChildProgram wait{{X_TOOL, "wait", "Select ROM", "20"}, dir / "wait.txt"};
            ASSERT_EQ(run_program(wait, 30).code, 0) << slurp(dir / "err.txt");
            usleep(500 * 1000);
            ChildProgram shot{{X_TOOL, "capture", SCREENSHOT_DIR "/launcher_warning_box.png"}, dir / "shot.txt"};
            EXPECT_EQ(run_program(shot, 20).code, 0);
            ChildProgram find{{X_TOOL, "find", "Select ROM"}, dir / "find.txt"};
            ASSERT_EQ(run_program(find, 20).code, 0);
            std::string id = slurp(dir / "find.txt");
            id.erase(id.find_last_not_of('\n') + 1);
            // Return presses the box's button; sent again while the box still waits.
            int code = -1;
            bool ended = false;
            for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
                xdotool(dir, {"key", "--window", id, "Return"});  // fails only once the box is gone
                ended = ended_within(pid, 2000, &code);
            }
            if (!ended) {
                kill(pid, SIGKILL);
                child_wait(pid, 10);
            }
            ASSERT_TRUE(ended) << "the box was never dismissed";
            EXPECT_EQ(code, 0) << slurp(dir / "err.txt");
            EXPECT_EQ(slurp(dir / "out.txt"), "result=0 path=[]\n");
            continue;
        }
        const ChildExit r = child_wait(pid, 30);
        EXPECT_EQ(r.code, 0) << slurp(dir / "err.txt");
        EXPECT_EQ(slurp(dir / "out.txt"), "result=0 path=[]\n");
    }
}

// The real zenity: a typed path is chosen, Escape cancels. GTK takes keys
// only once its chooser is up, so the keys are sent again until the dialog
// answers (Ctrl+L selects the location text, so typing again replaces it).
TEST_F(LauncherPlatformX, RealZenity) {
    if (system("command -v zenity >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zenity is not installed (tools/setup-deps.sh test installs it)";
    const std::string rom = dir / "picked.nes";
    std::ofstream(rom) << "rom";
    struct Case {
        const char *name;
        std::vector<std::string> keys;
        std::string expect;
    } cases[] = {
        {"typed path", {"key", "ctrl+l", "type", "--delay", "20", rom}, "result=1 path=[" + rom + "]\n"},
        {"escape", {"key", "Escape"}, "result=0 path=[]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = start_function(
            [&]() {
                setenv("NO_AT_BRIDGE", "1", 1);
                const char *nes[] = {"*.nes"};
                char out[1024] = "";
                const int r = launcher_try_pick_file("Pick a game", nes, 1, "NES games", out, sizeof out);
                std::printf("result=%d path=[%s]\n", r, out);
                return 0;
            },
            dir / "out.txt", dir / "err.txt");
        ASSERT_EQ(xdotool(dir, {"search", "--sync", "--name", "^Pick a game$"}), 0);
        int code = -1;
        bool ended = false;
        for (int attempt = 0; attempt < 15 && !ended; ++attempt) {
            usleep(1000 * 1000);
            std::vector<std::string> keys = {"search", "--name", "^Pick a game$", "windowfocus"};
            keys.insert(keys.end(), c.keys.begin(), c.keys.end());
            xdotool(dir, keys);
            if (c.keys[0] != "key" || c.keys.size() > 2) {
                usleep(500 * 1000);
                if (attempt == 0) {
                    ChildProgram shot{{X_TOOL, "capture", SCREENSHOT_DIR "/launcher_zenity.png"}, dir / "shot.txt"};
                    run_program(shot, 20);
                }
                xdotool(dir, {"search", "--name", "^Pick a game$", "windowfocus", "key", "Return"});
            }
            ended = ended_within(pid, 3000, &code);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            child_wait(pid, 10);
        }
        ASSERT_TRUE(ended) << "the dialog never answered";
        EXPECT_EQ(code, 0) << slurp(dir / "err.txt");
        EXPECT_EQ(slurp(dir / "out.txt"), c.expect);
    }
}

}  // namespace
