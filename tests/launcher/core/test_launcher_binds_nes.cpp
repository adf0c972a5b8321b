// The binding model on this game's console with the real files: bindings in
// the settings record (no keybinds.ini), the NES keybinds file when the game
// does not hold its bindings, and the runtime's config.ini carrying the
// launcher's KeyMap through a save of its own.
#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host/cyc_settings.h"
#include "launcher/core/launcher_binds.h"
#include "launcher/core/nes_binds.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

const std::string kHostSettings = HOST_SETTINGS_FIXTURES;

class NesBindsModelTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd), 0); }

    std::unique_ptr<LauncherModel> model(int backed, const QarnLauncherCSettings *s = nullptr) {
        QarnLauncherCGameConfig g{};
        g.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        g.players = 2;
        g.game_holds_bindings = backed;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), s, &g, nullptr);
        return m;
    }

    ScratchDir dir{"binds-nes"};
    char old_cwd[1024];
};

TEST_F(NesBindsModelTest, BindingsInTheSettingsRecordLeaveNoFile) {
    QarnLauncherCSettings s{};
    s.zapper_mouse = -1;
    s.zapper_crosshair = 0;
    auto m = model(1, &s);
    std::strcpy(m->key_labels[0][0], "kept");
    const std::string binds = dir / "keybinds.ini";
    launcher_binds_load(m.get(), (dir / "config.ini").c_str(), binds.c_str());
    EXPECT_EQ(m->zapper_mouse, 0);
    EXPECT_EQ(m->zapper_crosshair, 1);
    EXPECT_STREQ(m->key_labels[0][0], "kept");
    EXPECT_STREQ(m->camera_key_labels[0], "");
    EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
    launcher_binds_refresh(m.get());
    launcher_binds_set_camera(m.get(), 0, 44);
    launcher_binds_reset_camera(m.get());
    EXPECT_STREQ(m->camera_key_labels[0], "");
    EXPECT_FALSE(std::filesystem::exists(binds));
    EXPECT_FALSE(std::filesystem::exists("keybinds.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir / "config.ini"));

    s.zapper_mouse = 1;
    s.zapper_crosshair = -1;
    auto on = model(1, &s);
    launcher_binds_load(on.get(), nullptr, nullptr);
    EXPECT_EQ(on->zapper_mouse, 1);
    EXPECT_EQ(on->zapper_crosshair, 0);
    EXPECT_FALSE(std::filesystem::exists("keybinds.ini"));
}

TEST_F(NesBindsModelTest, KeybindsFileWhenTheGameDoesNotHoldItsBindings) {
    auto m = model(0);
    launcher_binds_load(m.get(), nullptr, nullptr);
    ASSERT_TRUE(std::filesystem::exists("keybinds.ini"));
    const char *const p1[8] = {"Up", "Down", "Left", "Right", "Z", "X", "Return", "\\"};
    for (int b = 0; b < 8; ++b) {
        EXPECT_STREQ(m->key_labels[0][b], p1[b]);
        EXPECT_STREQ(m->key_labels[2][b], "(unbound)");
        EXPECT_STREQ(m->key_labels[7][b], "(unbound)");
    }
    EXPECT_STREQ(m->camera_key_labels[0], "Keypad 8");
    EXPECT_STREQ(m->camera_key_labels[11], "Keypad 0");
    EXPECT_EQ(m->zapper_mouse, 1);

    launcher_binds_set_button(m.get(), 2, 4, 44);
    EXPECT_STREQ(m->key_labels[1][4], "Space");
    EXPECT_NE(slurp("keybinds.ini").find("[player2]\na = Space\n"), std::string::npos);
    launcher_binds_set_button(m.get(), 5, 0, 44);  // the file holds players 1-4
    EXPECT_STREQ(m->key_labels[4][0], "(unbound)");
    launcher_binds_set_button(m.get(), 1, 8, 44);
    launcher_binds_reset_player(m.get(), 2);
    EXPECT_STREQ(m->key_labels[1][4], "K");

    launcher_binds_set_camera(m.get(), 11, 58);
    EXPECT_STREQ(m->camera_key_labels[11], "F1");
    EXPECT_NE(slurp("keybinds.ini").find("toggle = F1\n"), std::string::npos);
    launcher_binds_set_camera(m.get(), 12, 58);
    launcher_binds_reset_camera(m.get());
    EXPECT_STREQ(m->camera_key_labels[11], "Keypad 0");

    launcher_binds_set_zapper(0, 1);
    auto again = model(0);
    launcher_binds_load(again.get(), nullptr, nullptr);
    EXPECT_EQ(again->zapper_mouse, 0);
    EXPECT_EQ(again->zapper_crosshair, 1);
    EXPECT_STREQ(again->key_labels[1][4], "K");
}

// Only the [KeyMap] block of a config.ini text.
std::string keymap_block(const std::string &text) {
    const std::size_t start = text.find("[KeyMap]");
    if (start == std::string::npos) return "";
    const std::size_t end = text.find("\n[", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

TEST_F(NesBindsModelTest, RuntimeSaveCarriesTheKeyMap) {
    const std::string config = dir / "config.ini";
    cyc_settings runtime;
    cyc_settings_default(&runtime);
    ASSERT_EQ(cyc_settings_load(&runtime, (kHostSettings + "/defaults.ini").c_str(), nullptr, nullptr), 1);
    ASSERT_EQ(cyc_settings_save(&runtime, config.c_str(), nullptr), 1);
    const std::string pristine = slurp(config);

    auto m = model(1);
    launcher_binds_load(m.get(), config.c_str(), nullptr);
    launcher_binds_set_hotkey(m.get(), 1, SDLK_r, 0x0040 | 0x0001);
    launcher_binds_set_hotkey(m.get(), 5, 0, 0);
    launcher_binds_set_hotkey(m.get(), 20, SDLK_F12, 0x0100);
    const std::string with_keys = slurp(config);
    const std::string block = keymap_block(with_keys);
    ASSERT_NE(block, "");
    EXPECT_NE(block.find("Reset = Ctrl+Shift+R\n"), std::string::npos);
    EXPECT_NE(block.find("WindowBigger = None\n"), std::string::npos);
    EXPECT_NE(block.find("Screenshot = Alt+F12\n"), std::string::npos);

    // The runtime reads its file and saves over it.
    cyc_settings again;
    cyc_settings_default(&again);
    ASSERT_EQ(cyc_settings_load(&again, config.c_str(), nullptr, nullptr), 1);
    ASSERT_EQ(cyc_settings_save(&again, config.c_str(), nullptr), 1);
    const std::string saved = slurp(config);
    EXPECT_EQ(keymap_block(saved), block);
    std::string runtime_part = saved;
    runtime_part.erase(runtime_part.find(block), block.size());
    EXPECT_EQ(runtime_part, pristine);  // the runtime's own sections, byte for byte
    EXPECT_EQ(with_keys.substr(0, pristine.size()), pristine);

    auto next = model(1);
    launcher_binds_load(next.get(), config.c_str(), nullptr);
    EXPECT_STREQ(next->hotkey_labels[1], "Ctrl+Shift+R");
    EXPECT_STREQ(next->hotkey_labels[5], "(unbound)");
    EXPECT_STREQ(next->hotkey_labels[20], "Alt+F12");
    EXPECT_STREQ(next->hotkey_labels[0], "Alt+Return");
}

}  // namespace
