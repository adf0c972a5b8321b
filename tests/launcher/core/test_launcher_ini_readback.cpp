// The stores written through the INI key writer, each as a player meets it:
// a small hand-edited file, the store's own setter called once, then the
// file read again in a child process (as the next start reads it, whatever
// this process holds) through the store's own reader. Files that name a key
// or a section twice, or hold a commented copy, must give back what was set.
#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/cyc_settings.h"
#include "launcher/core/launcher_keymap.h"
#include "launcher/core/launcher_settings_file.h"
#include "launcher/core/nes_binds.h"
#include "launcher/core/pad_maps.h"
#include "tests/child_process.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

struct Case {
    const char *name;
    const char *text;
    const char *kept;  // a part of the file that must come back unchanged ("" for none)
};

// What `read` prints, run in a child process.
template <typename F>
std::string read_in_child(F read) {
    return child_stream(1, [&] {
        std::printf("%s", read().c_str());
        std::fflush(stdout);
    });
}

TEST(IniReadBack, NesKeybindsPlayerKey) {
    const Case cases[] = {
        {"key twice", "[player1]\nup = Up\nup = Up\n", ""},
        {"section twice", "[player1]\nup = Up\n[player1]\nup = Up\n", ""},
        {"a section of another case first", "[Player1]\nup = Up\n[player1]\nup = Up\n", "[Player1]\nup = Up\n"},
        {"a comment first, a live line later", "[player1]\n# up = W\n[player1]\nup = Up\n",
         "[player1]\n# up = W\n"},
    };
    for (const Case &c : cases) {
        ScratchDir dir("ini-readback");
        const std::string path = dir / "keybinds.ini";
        spit(path, c.text);
        qui_nes_binds_init(path.c_str());
        qui_nes_binds_set(path.c_str(), 0, 0, 20);  // Q
        const std::string got = read_in_child([&] {
            qui_nes_binds_init(path.c_str());
            return std::to_string(qui_nes_binds_get(path.c_str(), 0, 0));
        });
        EXPECT_EQ(got, "20") << c.name << "\n" << slurp(path);
        EXPECT_NE(slurp(path).find(c.kept), std::string::npos) << c.name << "\n" << slurp(path);
    }
}

// The Zapper flags have two readers: this store's ([zapper] named exactly)
// and the runtime's settings loader ([zapper] of any case). Both read back
// what was set.
TEST(IniReadBack, NesKeybindsZapperForBothReaders) {
    const Case cases[] = {
        {"only a [Zapper]", "[Zapper]\nmouse = true\ncrosshair = false\n", ""},
        {"[zapper] twice", "[zapper]\nmouse = true\n[zapper]\nmouse = true\n", ""},
        {"[zapper] and a later [ZAPPER]", "[zapper]\nmouse = true\n[ZAPPER]\nMouse = true\n", ""},
    };
    for (const Case &c : cases) {
        ScratchDir dir("ini-readback");
        const std::string path = dir / "keybinds.ini";
        spit(path, c.text);
        qui_nes_binds_init(path.c_str());
        qui_nes_zapper_set(path.c_str(), 0, 1);
        const std::string got = read_in_child([&] {
            qui_nes_binds_init(path.c_str());
            int32_t mouse = -1, crosshair = -1;
            qui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
            cyc_settings runtime;
            cyc_settings_default(&runtime);
            cyc_settings_load(&runtime, path.c_str(), nullptr, nullptr);
            return std::to_string(mouse) + std::to_string(crosshair) + " " + std::to_string(runtime.zapper_mouse) +
                   std::to_string(runtime.zapper_crosshair);
        });
        EXPECT_EQ(got, "01 01") << c.name << "\n" << slurp(path);
    }
}

TEST(IniReadBack, KeyMapHotkey) {
    const Case cases[] = {
        {"hotkey twice", "[KeyMap]\nReset = Ctrl+R\nReset = Ctrl+R\n", ""},
        {"section twice", "[KeyMap]\nReset = Ctrl+R\n[KeyMap]\nReset = Ctrl+R\n", ""},
        {"a comment first, a live line in a later [keymap]", "[KeyMap]\n# Reset = Ctrl+R\n[keymap]\nReset = Ctrl+R\n",
         "[KeyMap]\n# Reset = Ctrl+R\n"},
    };
    for (const Case &c : cases) {
        ScratchDir dir("ini-readback");
        const std::string path = dir / "config.ini";
        spit(path, c.text);
        QarnLauncherCGameConfig g{};
        g.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        g.players = 2;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        launcher_keymap_set_path(path.c_str());
        launcher_keymap_load(m.get());
        launcher_binds_set_hotkey(m.get(), 1, SDLK_q, 0);
        ASSERT_STREQ(m->hotkey_labels[1], "Q") << c.name;
        const std::string got = read_in_child([&] {
            auto fresh = std::make_unique<LauncherModel>();
            launcher_model_init(fresh.get(), nullptr, &g, nullptr);
            launcher_keymap_load(fresh.get());
            return std::string(fresh->hotkey_labels[1]);
        });
        EXPECT_EQ(got, "Q") << c.name << "\n" << slurp(path);
        EXPECT_NE(slurp(path).find(c.kept), std::string::npos) << c.name << "\n" << slurp(path);
    }
    launcher_keymap_set_path(nullptr);
}

TEST(IniReadBack, SettingsFileValue) {
    const Case cases[] = {
        {"Volume twice", "[Sound]\nVolume = 50\nVolume = 50\n", ""},
        {"[Sound] twice", "[Sound]\nVolume = 50\n[Sound]\nVolume = 50\n", ""},
        {"a comment first, a live line in a later [sound]", "[Sound]\n#Volume = 50\n[sound]\nVolume = 50\n",
         "[Sound]\n#Volume = 50\n"},
        {"a later copy with blanks inside the brackets", "[Sound]\nVolume = 50\n[ Sound ]\nVolume = 50\n", ""},
        {"a header without its bracket is no section", "[Sound\nVolume = 50\n", "[Sound\nVolume = 50\n"},
    };
    for (const Case &c : cases) {
        ScratchDir dir("ini-readback");
        const std::string path = dir / "config.ini";
        spit(path, c.text);
        QarnLauncherCGameConfig g{};
        g.console_name = "SUPER NINTENDO";
        g.config_path = path.c_str();
        QarnLauncherCSettings start{};
        launcher_settings_load(&start, &g);
        QarnLauncherCSettings now = start;
        now.Volume = 37;
        launcher_settings_save(&now, &start, &g);
        const std::string got = read_in_child([&] {
            QarnLauncherCSettings fresh{};
            launcher_settings_load(&fresh, &g);
            return std::to_string(fresh.Volume);
        });
        EXPECT_EQ(got, "37") << c.name << "\n" << slurp(path);
        EXPECT_NE(slurp(path).find(c.kept), std::string::npos) << c.name << "\n" << slurp(path);
    }
}

// The pad maps' reader takes the first line of a key: it read back what was
// written before every copy was rewritten, and still does.
TEST(IniReadBack, SnesGamepadMapList) {
    const Case cases[] = {
        {"list twice", "[GamepadMap]\nControls = Y\nControls = Y\n", ""},
        {"section twice", "[GamepadMap]\nControls = Y\n[gamepadmap]\nControls = Y\n", ""},
        {"a comment first, a live line later", "[GamepadMap]\n# Controls = Y\n[GamepadMap]\nControls = Y\n",
         "[GamepadMap]\n# Controls = Y\n"},
    };
    for (const Case &c : cases) {
        ScratchDir dir("ini-readback");
        const std::string path = dir / "config.ini";
        spit(path, c.text);
        launcher_keymap_set_path(path.c_str());
        char names[12][48];
        snes_gamepad_read_config_order(0, names);
        std::strcpy(names[0], "Guide");
        snes_gamepad_write_config_order(0, names);
        const std::string got = read_in_child([&] {
            char fresh[12][48];
            snes_gamepad_read_config_order(0, fresh);
            return std::string(fresh[0]) + "," + fresh[1];
        });
        EXPECT_EQ(got, "Guide,DpadDown") << c.name << "\n" << slurp(path);
        EXPECT_NE(slurp(path).find(c.kept), std::string::npos) << c.name << "\n" << slurp(path);
    }
    launcher_keymap_set_path(nullptr);
}

}  // namespace
