// The KeyMap section: the reader over texts of our own, the hotkey texts of
// every modifier combination, the assist keys of the PS1 and PS2 members, and
// real files written through the INI key writer.
#include "launcher/core/launcher_keymap.h"

#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// Loads and changes hotkeys and assist keys on a launcher model and compares its labels and key
// codes with the [KeyMap] section on disk. The model helper builds a fresh LauncherModel for a
// console and assist count, and load_text sends a text through a real file into it. The loader and
// the setters take no path of their own: they use the one last given to launcher_keymap_set_path,
// which is process-wide, so each test sets it before its first load or write. Hotkeys live in the
// model as text, while assist slots hold bare scancodes.
std::unique_ptr<LauncherModel> model(const char *console, int assist_count) {
    QarnLauncherCGameConfig g{};
    g.console_name = console;
    g.players = 2;
    g.hotkey_count = assist_count;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

// Loads the text through a real file, as the launcher does.
void load_text(LauncherModel *m, const ScratchDir &dir, const std::string &text) {
    // Static so that the pointer given to launcher_keymap_set_path still points at a living string
    // after this helper returns.
    static std::string path;
    path = dir / "config.ini";
    spit(path, text);
    launcher_keymap_set_path(path.c_str());
    launcher_keymap_load(m);
}

TEST(LauncherKeymap, DefaultsWithoutAFile) {
    ScratchDir dir("keymap");
    const std::string missing = dir / "none.ini";
    launcher_keymap_set_path(missing.c_str());
    auto m = model("PLAYSTATION", 4);
    // A value that is no default, so the checks below show that loading without a file resets the
    // slots rather than leaving them alone.
    m->settings.assist_keys[0] = 9;
    launcher_keymap_load(m.get());
    for (int i = 0; i < 21; ++i) EXPECT_STREQ(m->hotkey_labels[i], launcher_hotkey_default(i)) << i;
    EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
    // A hotkey without a default has an empty label, which is different from the "(unbound)" that
    // an explicit None in the file produces.
    EXPECT_STREQ(m->hotkey_labels[5], "");
    EXPECT_STREQ(m->hotkey_labels[20], "PrintScreen");
    const int32_t defaults[4] = {65, 64, 43, 66};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(m->settings.assist_keys[s], defaults[s]);
        EXPECT_EQ(m->assist_default_keys[s], defaults[s]);
    }
    // Null and the empty string both bring back the relative default name, which also ends the use
    // of the scratch path.
    launcher_keymap_set_path(nullptr);
    EXPECT_STREQ(launcher_keymap_path(), "config.ini");
    launcher_keymap_set_path("");
    EXPECT_STREQ(launcher_keymap_path(), "config.ini");
}

// A key that is absent, commented out or outside [KeyMap] keeps its default, while a key present
// with no value is unbound. When a key is named twice the last line wins, so Turbo = A followed by
// Turbo = B gives "B". Text after a # is dropped from the value, and a label is cut to 31
// characters, as the 40 digit row shows.
TEST(LauncherKeymap, ReaderCases) {
    ScratchDir dir("keymap");
    struct Case {
        const char *text;
        int hotkey;
        const char *label;
    } cases[] = {
        {"[keymap]\nfullscreen=none\n", 0, "(unbound)"},
        {"[KeyMap]\r\n  Reset = Ctrl+T \r\n", 1, "Ctrl+T"},
        {"[KeyMap]\nRewind = F6 # the old key\n", 14, "F6"},
        {"[KeyMap]\n# Rewind = F2\n", 14, "F8"},
        {"[KeyMap]\nPause = (UNBOUND)\n", 2, "(unbound)"},
        {"[KeyMap]\nPause =\n", 2, "(unbound)"},
        {"[KeyMap]\nPause = # nothing\n", 2, "(unbound)"},
        {"[KeyMap]\nTurbo = A\nTurbo = B\n", 4, "B"},
        {"[Keymaps]\nTurbo = A\n", 4, "Tab"},
        {"[KeyMap\nTurbo = A\n", 4, "A"},
        {"[KeyMap]\nTurbo = A\n[Other]\nTurbo = B\n", 4, "A"},
        {"Turbo = A\n", 4, "Tab"},
        {"[KeyMap]\nTurboX = A\nTurbo A\n", 4, "Tab"},
        {"[KeyMap]\n\t Screenshot\t= 0123456789012345678901234567890123456789\n", 20,
         "0123456789012345678901234567890"},
    };
    for (const Case &c : cases) {
        auto m = model("NINTENDO ENTERTAINMENT SYSTEM", 0);
        load_text(m.get(), dir, c.text);
        EXPECT_STREQ(m->hotkey_labels[c.hotkey], c.label) << c.text;
    }
}

// Slots 0 to 3 follow Rewind, SaveStateMenu, Turbo and TurboToggle. The value is an SDL scancode,
// so F6 gives 63 and F1 gives 58. A slot takes one plain key: a combination such as Ctrl+Tab, a
// list or an unknown name gives 0, whereas a key missing from the file gives the default. Slots at
// or above the count stay 0, as do all four on a console outside the family.
TEST(LauncherKeymap, AssistSlotsOfThePs1Family) {
    ScratchDir dir("keymap");
    struct Case {
        const char *console;
        int count;
        const char *text;
        int32_t keys[4];
    } cases[] = {
        {"PLAYSTATION", 1, "[KeyMap]\nRewind = F6 # old\nSaveStateMenu = F1\n", {63, 0, 0, 0}},
        {"PLAYSTATION", 2, "[KeyMap]\nRewind = F6\nSaveStateMenu = F1\nTurbo = Ctrl+Tab\n", {63, 58, 0, 0}},
        {"PLAYSTATION", 4, "[KeyMap]\nTurbo = Ctrl+Tab\nTurboToggle = a,b\nRewind = Nonsense\n", {0, 64, 0, 0}},
        {"PLAYSTATION", 4, "[KeyMap]\nsavestatemenu = space\n", {65, 44, 43, 66}},
        {"PLAYSTATION 2", 4, "[KeyMap]\nTurboToggle = F10\n", {65, 64, 43, 67}},
        {"SUPER NINTENDO", 4, "[KeyMap]\nRewind = F6\n", {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        auto m = model(c.console, c.count);
        load_text(m.get(), dir, c.text);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(m->settings.assist_keys[s], c.keys[s]) << c.text << " slot " << s;
    }
    auto m = model("PLAYSTATION", 4);
    // One line feeds two places: the hotkey label keeps the full text, while the assist slot
    // cannot hold a modifier and becomes 0. The recorded default is untouched by the file.
    load_text(m.get(), dir, "[KeyMap]\nTurbo = Ctrl+Tab\n");
    EXPECT_STREQ(m->hotkey_labels[4], "Ctrl+Tab");
    EXPECT_EQ(m->settings.assist_keys[2], 0);
    EXPECT_EQ(m->assist_default_keys[2], 43);
}

TEST(LauncherKeymap, HotkeyTextsForEveryModifierCombination) {
    ScratchDir dir("keymap");
    const std::string path = dir / "config.ini";
    launcher_keymap_set_path(path.c_str());
    auto m = model("NINTENDO ENTERTAINMENT SYSTEM", 0);
    const char *const prefixes[8] = {"", "Ctrl+", "Alt+", "Ctrl+Alt+", "Shift+", "Ctrl+Shift+", "Alt+Shift+",
                                     "Ctrl+Alt+Shift+"};
    const uint16_t masks[3] = {0x0040, 0x0200, 0x0002};  // left Ctrl, right Alt, right Shift
    // Bits 0, 1 and 2 of combo stand for Ctrl, Alt and Shift, in the order of masks, and combo is
    // also the index into prefixes. Combo 5 has bits 0 and 2 set, so mods is 0x1000 | 0x0040 |
    // 0x0002 and the label is "Ctrl+Shift+R".
    for (int combo = 0; combo < 8; ++combo) {
        uint16_t mods = 0x1000;  // Num Lock alone adds nothing
        for (int b = 0; b < 3; ++b)
            if (combo & (1 << b)) mods |= masks[b];
        launcher_binds_set_hotkey(m.get(), 1, SDLK_r, mods);
        const std::string want = std::string(prefixes[combo]) + "R";
        EXPECT_STREQ(m->hotkey_labels[1], want.c_str());
        // The key name in front and the line feed behind pin the whole line; a search for "R"
        // alone would also match "Ctrl+R".
        EXPECT_NE(slurp(path).find("Reset = " + want + "\n"), std::string::npos) << want;
    }
    launcher_binds_set_hotkey(m.get(), 1, SDLK_r, 0x0080 | 0x0001);
    // Comparing the whole file shows that the nine writes replaced one line each time and never
    // added a second.
    EXPECT_EQ(slurp(path), "[KeyMap]\nReset = Ctrl+Shift+R\n");

    struct Unbound {
        int index;
        int32_t keycode;
    } unbound[] = {{5, 0}, {6, SDLK_SCANCODE_MASK | 300}};
    for (const Unbound &u : unbound) {
        // Both Ctrl bits are set, yet no "Ctrl+" appears: without a usable key the modifiers are
        // dropped. The label reads "(unbound)" while the file gets None.
        launcher_binds_set_hotkey(m.get(), u.index, u.keycode, 0x00C0);
        EXPECT_STREQ(m->hotkey_labels[u.index], "(unbound)");
        EXPECT_NE(slurp(path).find(std::string(launcher_hotkey_key(u.index)) + " = None\n"), std::string::npos);
    }
    const std::string before = slurp(path);
    // Valid indices run from 0 to 20, so 21 is the first one past the end. It, -1 and a null model
    // are ignored without a write.
    launcher_binds_set_hotkey(m.get(), 21, SDLK_r, 0);
    launcher_binds_set_hotkey(m.get(), -1, SDLK_r, 0);
    launcher_binds_set_hotkey(nullptr, 1, SDLK_r, 0);
    EXPECT_EQ(slurp(path), before);

    // A write that fails (the path is a folder) still changes the label.
    launcher_keymap_set_path(dir.path.c_str());
    launcher_binds_set_hotkey(m.get(), 9, SDLK_F2, 0);
    EXPECT_STREQ(m->hotkey_labels[9], "F2");
}

TEST(LauncherKeymap, AssistKeysOnlyOnPs1AndPs2BelowTheCount) {
    ScratchDir dir("keymap");
    const std::string path = dir / "config.ini";
    launcher_keymap_set_path(path.c_str());
    struct Case {
        const char *console;
        int count, slot;
        // The rows with 0, 511 and -4 have no key name to write, so the line says None, but the
        // model still stores the number as given.
        int32_t scancode;
        const char *line;  // null: nothing written
    } cases[] = {
        {"PLAYSTATION", 2, 1, 58, "SaveStateMenu = F1\n"},
        {"PLAYSTATION 2", 4, 3, 0, "TurboToggle = None\n"},
        {"PLAYSTATION", 4, 0, 511, "Rewind = None\n"},
        {"PLAYSTATION", 4, 2, -4, "Turbo = None\n"},
        {"PLAYSTATION", 2, 2, 58, nullptr},
        {"PLAYSTATION", 4, 4, 58, nullptr},
        {"SUPER NINTENDO", 4, 0, 58, nullptr},
        {"NINTENDO ENTERTAINMENT SYSTEM", 4, 0, 58, nullptr},
    };
    for (const Case &c : cases) {
        // Each row starts without a file, so an empty slurp means that nothing was written and a
        // full match means exactly one line was.
        std::remove(path.c_str());
        auto m = model(c.console, c.count);
        // Label 14 is the Rewind hotkey, the same key that slot 0 writes. The marker shows that
        // setting an assist key leaves the hotkey label as it was.
        std::strcpy(m->hotkey_labels[14], "keep");
        // Slot 4 lies past the four slots, so it must not be used as an index, here or in the
        // check after the call.
        const int32_t before = c.slot < 4 ? m->settings.assist_keys[c.slot] : 0;
        launcher_binds_set_assist_key(m.get(), c.slot, c.scancode);
        if (c.line) {
            EXPECT_EQ(slurp(path), std::string("[KeyMap]\n") + c.line) << c.console << " " << c.slot;
            EXPECT_EQ(m->settings.assist_keys[c.slot], c.scancode);
        } else {
            EXPECT_EQ(slurp(path), "") << c.console << " " << c.slot;
            if (c.slot < 4) {
                EXPECT_EQ(m->settings.assist_keys[c.slot], before);
            }
        }
        EXPECT_STREQ(m->hotkey_labels[14], "keep");
    }
}

}  // namespace
