// The binding model over the real stores: for the ZAD, N64, Genesis, Game Boy
// and GBA descriptions, one rebind lands in the right file and line, and the
// model's label reads it back from the store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/core/launcher_binds.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

class ConsolesModelTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd), 0); }

    // The model keeps the path's pointer: the text lives in the fixture.
    std::unique_ptr<LauncherModel> load(const char *console, const std::string &binds) {
        binds_path = binds;
        QarnLauncherCGameConfig g{};
        g.console_name = console;
        g.players = 2;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        launcher_binds_load(m.get(), nullptr, binds_path.c_str());
        return m;
    }
    void with_pad(LauncherModel *m, const char *guid) {
        m->settings.source[0] = 2;
        std::strcpy(m->settings.pad_guid[0], guid);
        std::strcpy(m->pad_name[0], "Pad");
    }
    bool holds(const std::string &file, const std::string &lines) {
        const std::string text = slurp(dir / file);
        const bool found = text.find(lines) != std::string::npos;
        if (!found) ADD_FAILURE() << file << " lacks " << lines << "\n" << text;
        return found;
    }

    ScratchDir dir{"consoles-model"};
    std::string binds_path;
    char old_cwd[1024];
};

TEST_F(ConsolesModelTest, ZadKeyAndPad) {
    auto m = load("PLAYSTATION", dir / "keybinds.ini");
    launcher_binds_set_button(m.get(), 1, 6, 44);
    EXPECT_TRUE(holds("keybinds.ini", "[player1]\nup        = Up\ndown      = Down\nleft      = Left\n"
                                      "right     = Right\ntriangle  = A\ncircle    = S\ncross     = Space\n"));
    EXPECT_STREQ(m->key_labels[0][6], "Space");
    with_pad(m.get(), "guid1");
    launcher_binds_set_pad_button(m.get(), 1, 0, 1, 3, 0);
    EXPECT_TRUE(holds("input.ini", "[gamepads]\nguid1 = Pad\n"));
    EXPECT_TRUE(holds("input.ini", "[mapping.guid1]\ndeadzone  = 10\nname_custom = 0\nup        = y\n"));
    EXPECT_STREQ(m->pad_labels[0][0], "y");
}

TEST_F(ConsolesModelTest, N64Key) {
    auto m = load("NINTENDO 64", dir / "input.cfg");
    launcher_binds_set_button(m.get(), 1, 0, 4);
    EXPECT_TRUE(holds("input.cfg", "per-controller rebinding menu.") && holds("input.cfg", "\nkb.A.0=key:4\nkb.B.0="));
}

TEST_F(ConsolesModelTest, GenesisKey) {
    auto m = load("SEGA GENESIS", dir / "settings.ini");
    launcher_binds_set_button(m.get(), 2, 0, 44);
    EXPECT_TRUE(holds("settings.ini", "[input.p2]\nkey.Up = 44\nkey.Down = 14\n"));
}

TEST_F(ConsolesModelTest, GameBoyKey) {
    auto m = load("GAME BOY", dir / "runtime_prefs.ini");
    launcher_binds_set_button(m.get(), 1, 7, 44);
    EXPECT_TRUE(holds("runtime_prefs.ini", "keyboard.start.1=none\nkeyboard.select.0=key:44\n"));
}

TEST_F(ConsolesModelTest, GbaPadSecondSlot) {
    auto m = load("GAME BOY ADVANCE", dir / "keybinds.ini");
    with_pad(m.get(), "guid1");
    launcher_binds_set_pad_button_slot(m.get(), 1, 9, 1, 1, 3, 0);
    EXPECT_TRUE(holds("input.ini", "[mapping.guid1]\ndeadzone    = 10\nname_custom = 0\nup          = dpup\n"));
    EXPECT_TRUE(holds("input.ini", "select      = back\nup_alt      = none\n"));
    EXPECT_TRUE(holds("input.ini", "\nselect_alt  = y\n\n"));
}

}  // namespace
