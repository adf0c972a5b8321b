// The keyboard-profile adapters and the binding model's profile operations
// over the real binding stores in scratch folders: which console gets which
// adapter, this game's "not supported", the generic button counts and key
// names, the key stamp, the label refresh after a load, and the Game Boy,
// N64 and ZAD adapters' own rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/core/console_binds.h"
#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_binds_kb.h"
#include "net/services/qhash_fnv1a.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

class BindsKb : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        setenv("QARN_UI_KEYBOARD_PROFILES_DIR", (dir / "profiles").c_str(), 1);
        qui_kbp_invalidate();
    }
    void TearDown() override {
        unsetenv("QARN_UI_KEYBOARD_PROFILES_DIR");
        ASSERT_EQ(chdir(old_cwd), 0);
    }

    // The model keeps the path's pointer: the text lives in the fixture.
    std::unique_ptr<LauncherModel> load(const char *console, const char *file, int backed = 0) {
        binds = dir / file;
        QarnLauncherCGameConfig g{};
        g.console_name = console;
        g.players = 2;
        g.game_holds_bindings = backed;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        launcher_binds_load(m.get(), (dir / "config.ini").c_str(), binds.c_str());
        return m;
    }

    ScratchDir dir{"binds-kb"};
    std::string binds;
    char old_cwd[1024];
};

TEST_F(BindsKb, ThisGameHoldsItsBindings) {
    auto m = load("NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini", 1);
    const char *file = nullptr;
    EXPECT_EQ(kb_adapter(m.get(), &file), nullptr);
    for (int p = 1; p <= 8; ++p) EXPECT_EQ(launcher_binds_kb_profiles_supported(m.get(), p), 0) << p;
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m.get(), 1, "Mine", 0), QUI_KBP_FAILED);
    EXPECT_EQ(launcher_binds_kb_profile_load(m.get(), 1, "Default"), QUI_KBP_FAILED);
    EXPECT_EQ(launcher_binds_kb_profile_rename(m.get(), "a", "b"), QUI_KBP_FAILED);
    EXPECT_EQ(launcher_binds_kb_profile_delete(m.get(), "a"), QUI_KBP_FAILED);
    char entries[4][QUI_KBP_NAME_SIZE];
    EXPECT_EQ(launcher_binds_kb_profile_list(m.get(), entries, 4), 0);
    EXPECT_EQ(launcher_binds_kb_keys_stamp(m.get(), 1), 0u);
    EXPECT_STREQ(launcher_binds_kb_profiles_dir(m.get()), "");
    char name[QUI_KBP_NAME_SIZE] = "junk";
    EXPECT_EQ(launcher_binds_kb_profile_in_use(m.get(), 1, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(launcher_binds_load_keyboard_file(m.get(), 1, (dir / "x.ini").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "profiles"));
    EXPECT_FALSE(std::filesystem::exists(binds));
}

TEST_F(BindsKb, AdapterByConsole) {
    const struct {
        const char *console, *file, *id, *data;
        int players, buttons, slots;
    } cases[] = {
        {"NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini", "nes", "keybinds.ini", 4, 8, 1},
        {"SEGA GENESIS", "settings.ini", "genesis", "settings.ini", 2, 12, 1},
        {"GAME BOY", "runtime_prefs.ini", "gb", "runtime_prefs.ini", 1, 8, 2},
        {"GAME BOY COLOR", "runtime_prefs.ini", "gbc", "runtime_prefs.ini", 1, 8, 2},
        {"NINTENDO 64", "input.cfg", "n64", "input.cfg", 4, 18, 2},
        {"PLAYSTATION", "keybinds.ini", "zad", "keybinds.ini", 5, 24, 2},
        {"SUPER NINTENDO", "keybinds.ini", "snes", "keybinds.ini", 8, 12, 1},
        {"GAME BOY ADVANCE", "keybinds.ini", "gba", "keybinds.ini", 8, 10, 1},
        {"3DO", "keybinds.ini", "3do", "keybinds.ini", 8, 11, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.console);
        auto m = load(c.console, c.file);
        const char *data = nullptr;
        const KbProfileAdapter *a = kb_adapter(m.get(), &data);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a->id, c.id);
        EXPECT_EQ(std::string(data), dir / c.data);
        EXPECT_EQ(a->players, c.players);
        EXPECT_EQ(a->buttons, c.buttons);
        EXPECT_EQ(a->slots, c.slots);
        const int last = c.players < 8 ? c.players : 8;
        EXPECT_EQ(launcher_binds_kb_profiles_supported(m.get(), last), 1);
        EXPECT_EQ(launcher_binds_kb_profiles_supported(m.get(), last + 1), 0);
        EXPECT_EQ(launcher_binds_kb_profiles_supported(m.get(), 0), 0);
        EXPECT_EQ(std::string(launcher_binds_kb_profiles_dir(m.get())), dir / "profiles" + "/" + c.id);
    }
}

TEST_F(BindsKb, GenericButtonCountsAndKeyNames) {
    auto m = load("GAME BOY ADVANCE", "keybinds.ini");
    LauncherSystemProfile p = *m->system_profile;
    p.button_count = 12;
    m->system_profile = &p;
    const char *data = nullptr;
    EXPECT_EQ(kb_adapter(m.get(), &data)->buttons, 10);
    const std::string letters30 = "AbcdefghijklmnopqrstuvwxyzABCD";
    const LauncherButtonRow rows[16] = {{"L Trigger", 0}, {"A", 1}, {"B", 2}, {"", 3}, {"X", 4}, {letters30.c_str(), 5},
                                        {"Y", 6}, {"Start/Pause", 7}, {"9", 8}, {"10", 9}, {"11", 10}, {"12", 11},
                                        {"13", 12}, {"14", 13}, {"15", 14}, {"16", 15}};
    p.profile_id = "zzz";
    p.buttons = rows;
    p.button_count = 16;
    const KbProfileAdapter *a = kb_adapter(m.get(), &data);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->buttons, 12);
    EXPECT_EQ(a->players, 8);
    EXPECT_STREQ(a->key_names[0], "l_trigger");
    EXPECT_STREQ(a->key_names[3], "button3");
    EXPECT_STREQ(a->key_names[5], "abcdefghijklmnopqrstuvw");
    EXPECT_STREQ(a->key_names[7], "start_pause");
    EXPECT_STREQ(a->key_names[20], "button20");
    p.button_count = 0;
    EXPECT_EQ(kb_adapter(m.get(), &data), nullptr);
}

TEST_F(BindsKb, StampIsFnvOverTheCodes) {
    auto m = load("NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini");
    const uint8_t zeros[32] = {};
    EXPECT_EQ(launcher_binds_kb_keys_stamp(m.get(), 3), qhash_fnv1a32(zeros, sizeof zeros));
    // Player 1's defaults: Up, Down, Left, Right, Z, X, Return, Backslash.
    const uint8_t keys[32] = {82, 0, 0, 0, 81, 0, 0, 0, 80, 0, 0, 0, 79, 0, 0, 0,
                              29, 0, 0, 0, 27, 0, 0, 0, 40, 0, 0, 0, 49, 0, 0, 0};
    EXPECT_EQ(launcher_binds_kb_keys_stamp(m.get(), 1), qhash_fnv1a32(keys, sizeof keys));
    launcher_binds_set_button(m.get(), 1, 7, 300);
    const uint8_t changed[32] = {82, 0, 0, 0, 81, 0, 0, 0, 80, 0, 0, 0, 79, 0, 0, 0,
                                 29, 0, 0, 0, 27, 0, 0, 0, 40, 0, 0, 0, 44, 1, 0, 0};
    EXPECT_EQ(launcher_binds_kb_keys_stamp(m.get(), 1), qhash_fnv1a32(changed, sizeof changed));
}

TEST_F(BindsKb, LoadRefreshesEveryPlayersLabels) {
    auto m = load("NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini");
    ASSERT_EQ(launcher_binds_kb_profile_save_as(m.get(), 1, "Mine", 0), 0);
    char name[QUI_KBP_NAME_SIZE];
    EXPECT_EQ(launcher_binds_kb_profile_in_use(m.get(), 1, name, sizeof name), 1);
    EXPECT_STREQ(name, "Default");
    std::strcpy(m->key_labels[1][0], "stale");
    std::strcpy(m->key_labels[3][0], "stale");
    EXPECT_EQ(launcher_binds_kb_profile_load(m.get(), 2, "mine"), 0);
    EXPECT_STREQ(m->key_labels[1][0], "Up");
    EXPECT_STREQ(m->key_labels[3][0], "(unbound)");
    EXPECT_EQ(launcher_binds_kb_profile_in_use(m.get(), 2, name, sizeof name), 1);
    EXPECT_STREQ(name, "Mine");
    EXPECT_NE(slurp(binds).find("[player2]\na = Z\nb = X\n"), std::string::npos) << slurp(binds);
    std::strcpy(m->key_labels[2][0], "stale");
    EXPECT_EQ(launcher_binds_load_keyboard_file(m.get(), 3, (dir / "profiles/nes/Mine.ini").c_str()), 1);
    EXPECT_STREQ(m->key_labels[2][0], "Up");
    EXPECT_EQ(launcher_binds_kb_profile_rename(m.get(), "Mine", "Yours"), 0);
    char entries[4][QUI_KBP_NAME_SIZE];
    EXPECT_EQ(launcher_binds_kb_profile_list(m.get(), entries, 4), 2);
    EXPECT_STREQ(entries[1], "Yours");
    EXPECT_EQ(launcher_binds_kb_profile_delete(m.get(), "yours"), 0);
    EXPECT_EQ(launcher_binds_kb_profile_list(m.get(), entries, 4), 1);
}

TEST_F(BindsKb, GameBoyApplyClearsThenSets) {
    auto m = load("GAME BOY", "runtime_prefs.ini");
    // Every key moves to another action: set one by one over the old keys,
    // the one-binding-per-key rule would take them off again.
    const char *text = "[player1]\nup = Down, Z\ndown = Up\nleft = Right\nright = Left\na = X, Return\n"
                       "b = Z\nstart = None\nselect = A\n";
    spit(dir / "gb.ini", text);
    ASSERT_EQ(launcher_binds_load_keyboard_file(m.get(), 1, (dir / "gb.ini").c_str()), 1);
    const int32_t want[8][2] = {{81, 0}, {82, 0}, {79, 0}, {80, 0}, {27, 40}, {29, 0}, {0, 0}, {4, 0}};
    for (int a = 0; a < 8; ++a)
        for (int s = 0; s < 2; ++s) EXPECT_EQ(qui_gb_binds_get_slot(binds.c_str(), a, s), want[a][s]) << a << s;
    EXPECT_STREQ(m->key_labels[0][0], "Down");
}

TEST_F(BindsKb, N64KeysByKind) {
    auto m = load("NINTENDO 64", "input.cfg");
    const char *data = nullptr;
    const KbProfileAdapter *a = kb_adapter(m.get(), &data);
    ASSERT_NE(a, nullptr);
    const struct {
        int32_t kind, code, want;
    } cases[] = {{1, 4, 4}, {2, 5, 0}, {1, -3, 0}, {0, -1, 0}};
    for (const auto &c : cases) {
        qui_n64_binds_set(data, 0, 0, 1, c.kind, c.code);
        EXPECT_EQ(a->get(a, data, 2, 0, 1), c.want) << c.kind << " " << c.code;
    }
    int32_t kind = 0, code = 0;
    qui_n64_binds_default(0, 3, 0, &kind, &code);
    EXPECT_EQ(a->default_key(a, 1, 3, 0), kind == 1 && code > 0 ? code : 0);
    int32_t codes[36] = {};
    codes[0] = 44;
    a->apply(a, data, 0, codes);
    qui_n64_binds_get(data, 0, 0, 0, &kind, &code);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(code, 44);
    qui_n64_binds_get(data, 0, 0, 1, &kind, &code);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(code, -1);
}

TEST_F(BindsKb, ZadProfilesThroughItsOwnFiles) {
    auto m = load("PLAYSTATION", "keybinds.ini");
    launcher_binds_set_button(m.get(), 1, 0, 44);
    ASSERT_EQ(launcher_binds_kb_profile_save_as(m.get(), 1, "Pad Keys", 0), 0);
    const std::string folder = dir / "profiles/zad";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);  // no temporary file left
    EXPECT_TRUE(std::filesystem::exists(folder + "/Pad Keys.ini"));
    launcher_binds_set_button(m.get(), 1, 0, 45);
    char name[QUI_KBP_NAME_SIZE];
    EXPECT_EQ(launcher_binds_kb_profile_in_use(m.get(), 1, name, sizeof name), 0);
    EXPECT_EQ(launcher_binds_kb_profile_load(m.get(), 1, "pad keys"), 0);
    EXPECT_EQ(launcher_binds_kb_profile_in_use(m.get(), 1, name, sizeof name), 1);
    EXPECT_STREQ(name, "Pad Keys");
    EXPECT_STREQ(m->key_labels[0][0], "Space");
}

}  // namespace
