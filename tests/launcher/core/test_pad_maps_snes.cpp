// The Super Nintendo member's pad maps over a real config.ini in a scratch
// folder: the players' "GamepadMap" lists, the saved "Controller.<GUID>"
// entries (exact lines, every other line kept), the label rule, and pads
// tied to players, with SDL virtual game controllers read through the
// platform layer's poll.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/pad_maps.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

class SnesPads : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd), 0); }

    std::unique_ptr<LauncherModel> load(int players = 2) {
        QarnLauncherCGameConfig g{};
        g.console_name = "SUPER NINTENDO";
        g.players = players;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        launcher_binds_load(m.get(), config.c_str(), nullptr);
        return m;
    }
    void on_pad(LauncherModel *m, int row, const char *guid, const char *name = "") {
        m->settings.source[row] = LAUNCHER_SRC_GAMEPAD;
        std::strcpy(m->settings.pad_guid[row], guid);
        std::strcpy(m->pad_name[row], name);
    }
    std::string names_of(int player) {
        char names[12][48];
        snes_gamepad_read_config_order(player, names);
        std::string out;
        for (auto &n : names) out += std::string(n) + "|";
        return out;
    }

    ScratchDir dir{"snes-pads"};
    std::string config = dir / "config.ini";
    char old_cwd[1024];
};

const char *const kDefaults = "DpadUp|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb|";

TEST_F(SnesPads, BindingOneButtonWritesThePlayersList) {
    auto m = load();
    EXPECT_EQ(names_of(1), kDefaults);
    launcher_binds_set_pad_button(m.get(), 2, 4, 1, 0, 0);  // A -> SDL button 0
    EXPECT_EQ(slurp(config), "[GamepadMap]\nControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, A, Y, X, "
                             "Lb, Rb\n");
    EXPECT_STREQ(m->pad_labels[1][4], "A");
    const std::string before = slurp(config);
    const struct {
        int kind, index, direction;
    } ignored[] = {{2, 4, -1}, {2, 3, 1}, {1, 15, 0}, {1, -1, 0}, {3, 0, 0}};
    for (const auto &c : ignored) {
        launcher_binds_set_pad_button(m.get(), 1, 8, c.kind, c.index, c.direction);
        EXPECT_EQ(slurp(config), before) << c.kind << " " << c.index << " " << c.direction;
    }
    launcher_binds_set_pad_button(m.get(), 1, 8, 2, 4, 0);  // L -> left trigger
    launcher_binds_set_pad_button(m.get(), 1, 11, 0, 0, 0);  // select unbound
    EXPECT_EQ(names_of(0), "DpadUp|DpadDown|DpadLeft|DpadRight||Start|B|A|Y|X|L2|Rb|");
    EXPECT_STREQ(m->pad_labels[0][8], "L2");
    EXPECT_STREQ(m->pad_labels[0][11], "(unbound)");
    launcher_binds_refresh(m.get());
    EXPECT_STREQ(m->pad_labels[0][11], "(unbound)");
    EXPECT_STREQ(m->pad_labels[0][0], "D-Pad Up");
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_EQ(names_of(0), kDefaults);
}

TEST_F(SnesPads, ReadingTheLists) {
    spit(config, "[Other]\nControls = X, X\n  [gamepadmap] \n# Controls = Y\n\tCONTROLS\t= Guide,Start # two\r\n"
                 "Controls = A\nControlsP3 = , A ,  " + std::string(60, 'n') + "\n");
    EXPECT_EQ(names_of(0), "Guide|Start|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb|");
    EXPECT_EQ(names_of(2), "|A|" + std::string(47, 'n') + "|DpadRight|Back|Start|B|A|Y|X|Lb|Rb|");
    EXPECT_EQ(names_of(1), kDefaults);
    char names[12][48];
    snes_gamepad_read_text("[GamepadMap]\nControls = 1,2,3,4,5,6,7,8,9,10,11,12,13\n", 0, names);
    EXPECT_STREQ(names[11], "12");
}

TEST_F(SnesPads, LabelRule) {
    const struct {
        const char *name, *label;
    } cases[] = {{"dpadup", "D-Pad Up"}, {"DPADDOWN", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"dpadright", "D-Pad Right"}, {"back", "Back"}, {"GUIDE", "Guide"}, {"start", "Start"},
                 {"lb", "L1"}, {"l1", "L1"}, {"RB", "R1"}, {"r1", "R1"}, {"l2", "L2"}, {"r2", "R2"}, {"l3", "L3"},
                 {"r3", "R3"}, {"Paddle1", "Paddle1"}, {"", ""},
                 {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz01234"}};
    for (const auto &c : cases) {
        char out[kLauncherLabel];
        snes_gamepad_label(c.name, out);
        EXPECT_STREQ(out, c.label) << c.name;
    }
}

TEST_F(SnesPads, SavedEntriesWriteOnlyTheirLines) {
    spit(config, "# kept\n[Video]\nScale = 3\n\n[GamepadMap]\nControls = Guide, Start\n");
    auto m = load();
    on_pad(m.get(), 0, "0300abcd", "Arcade Stick");
    m->settings.deadzone[0] = 150;
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
    launcher_binds_save_snes_gamepad(m.get(), 1);
    const std::string head = "# kept\n[Video]\nScale = 3\n\n[GamepadMap]\nControls = Guide, Start\n";
    EXPECT_EQ(slurp(config), head + "\n[Controller.0300abcd]\nControls = Guide, Start, DpadLeft, DpadRight, Back, "
                                    "Start, B, A, Y, X, Lb, Rb\nDeadzone = 100\nName = Arcade Stick\n");
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 1);
    launcher_binds_rename_snes_gamepad(m.get(), 1, "Blue Stick");
    EXPECT_STREQ(m->pad_name[0], "Blue Stick");
    EXPECT_EQ(slurp(config), head + "\n[Controller.0300abcd]\nControls = Guide, Start, DpadLeft, DpadRight, Back, "
                                    "Start, B, A, Y, X, Lb, Rb\nDeadzone = 100\nName = Blue Stick\nNameCustom = 1\n");
    // Apply copies the saved list to another player with the same pad.
    on_pad(m.get(), 1, "0300ABCD");
    launcher_binds_apply_snes_pad_profile(m.get(), 2);
    EXPECT_EQ(names_of(1), "Guide|Start|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb|");
    EXPECT_EQ(m->settings.deadzone[1], 100);
    EXPECT_STREQ(m->pad_name[1], "Blue Stick");
    EXPECT_STREQ(m->pad_labels[1][0], "Guide");
    launcher_binds_delete_snes_gamepad(m.get(), 1);
    const std::string map = "[GamepadMap]\nControls = Guide, Start\nControlsP2 = Guide, Start, DpadLeft, DpadRight, "
                            "Back, Start, B, A, Y, X, Lb, Rb\n";
    EXPECT_EQ(slurp(config), "# kept\n[Video]\nScale = 3\n\n" + map +
                                 "\n[Controller.0300abcd]\nControls = \nDeadzone = \nName = \nNameCustom = 0\n");
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
    // Nothing saved: the deadzone applies as 10, names stay.
    launcher_binds_apply_snes_pad_profile(m.get(), 2);
    EXPECT_EQ(m->settings.deadzone[1], 10);
    EXPECT_STREQ(m->pad_name[1], "Blue Stick");
    spit(config, "[Controller.0300abcd]\nDeadzone = 250\n");
    launcher_binds_apply_snes_pad_profile(m.get(), 1);
    EXPECT_EQ(m->settings.deadzone[0], 100);
}

TEST_F(SnesPads, OtherConsolesAndPlayersChangeNothing) {
    auto m = load();
    on_pad(m.get(), 0, "g1", "Pad");
    launcher_binds_save_snes_gamepad(m.get(), 2);  // no GUID
    launcher_binds_save_snes_gamepad(m.get(), 9);
    launcher_binds_rename_snes_gamepad(m.get(), 1, "");
    LauncherSystemProfile nes = *m->system_profile;
    nes.profile_id = "nes";
    m->system_profile = &nes;
    launcher_binds_save_snes_gamepad(m.get(), 1);
    EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(SnesPads, NamesWithLineBreaksStayOneLine) {
    auto m = load();
    LauncherPadInfo pad{};
    pad.instance_id = 3;
    std::strcpy(pad.name, "Evil\n[Controller.x]\nControls = A\r");
    std::strcpy(pad.guid, "0300feed");
    m->settings.source[0] = LAUNCHER_SRC_GAMEPAD;
    launcher_binds_hydrate_snes_pad_names(m.get(), &pad, 1);
    EXPECT_STREQ(m->settings.pad_guid[0], "0300feed");
    launcher_binds_save_snes_gamepad(m.get(), 1);
    const std::string text = slurp(config);
    EXPECT_NE(text.find("\nName = Evil [Controller.x] Controls = A \n"), std::string::npos) << text;
    EXPECT_EQ(text.find("[Controller.x]\n"), std::string::npos) << text;
    char value[64];
    EXPECT_EQ(snes_profile_get("x", "Controls", value, sizeof value), 0);
    // A GUID that would break its section header saves nothing.
    const std::string before = slurp(config);
    on_pad(m.get(), 1, "bad]guid", "Pad");
    launcher_binds_save_snes_gamepad(m.get(), 2);
    launcher_binds_rename_snes_gamepad(m.get(), 2, "Name");
    EXPECT_EQ(slurp(config), before);
}

// Two identical virtual pads (one GUID) read through the platform layer.
class SnesVirtualPads : public SnesPads {
  protected:
    void SetUp() override {
        SnesPads::SetUp();
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        for (int i = 0; i < 2; ++i) {
            SDL_VirtualJoystickDesc d{};
            d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            d.naxes = SDL_CONTROLLER_AXIS_MAX;
            d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            d.name = "Twin Pad";
            ASSERT_GE(SDL_JoystickAttachVirtualEx(&d), 0) << SDL_GetError();
        }
        count = launcher_input_poll(pads, 8, 0);
        ASSERT_EQ(count, 2);
        ASSERT_STREQ(pads[0].guid, pads[1].guid);
        ASSERT_NE(pads[0].instance_id, pads[1].instance_id);
    }
    void TearDown() override {
        launcher_input_shutdown();
        SDL_Quit();
        SnesPads::TearDown();
    }

    LauncherPadInfo pads[8];
    int count = 0;
};

TEST_F(SnesVirtualPads, IdenticalPadsGoInOrder) {
    auto m = load();
    m->settings.source[0] = m->settings.source[1] = LAUNCHER_SRC_GAMEPAD;
    launcher_binds_hydrate_snes_pad_names(m.get(), pads, count);
    for (int p = 0; p < 2; ++p) {
        EXPECT_STREQ(m->settings.pad_guid[p], pads[p].guid) << p;
        EXPECT_EQ(m->pad_instance[p], pads[p].instance_id) << p;
        EXPECT_EQ(m->settings.pad_slot[p], pads[p].instance_id + 1) << p;
        EXPECT_STREQ(m->pad_name[p], pads[p].name) << p;
    }
    EXPECT_EQ(m->settings.deadzone[0], 10);
}

TEST_F(SnesVirtualPads, RememberedPadsAreFoundAgain) {
    auto m = load();
    on_pad(m.get(), 0, pads[0].guid, "Old");
    on_pad(m.get(), 1, pads[0].guid, "Old");
    // Both remember the second pad: player 1 keeps it, player 2 (held by an
    // earlier player) takes the free one of its GUID.
    m->settings.pad_slot[0] = m->settings.pad_slot[1] = pads[1].instance_id + 1;
    spit(config, std::string("[Controller.") + pads[0].guid + "]\nName = Saved Name\n");
    launcher_binds_hydrate_snes_pad_names(m.get(), pads, count);
    EXPECT_EQ(m->pad_instance[0], pads[1].instance_id);
    EXPECT_EQ(m->settings.pad_slot[0], pads[1].instance_id + 1);
    EXPECT_EQ(m->pad_instance[1], pads[0].instance_id);
    EXPECT_EQ(m->settings.pad_slot[1], pads[0].instance_id + 1);
    EXPECT_STREQ(m->pad_name[0], "Saved Name");
    EXPECT_STREQ(m->pad_name[1], "Saved Name");
    // A remembered pad that is gone is forgotten; a player whose GUID is not
    // attached holds none.
    on_pad(m.get(), 0, "00000000other", "Keep");
    m->settings.pad_slot[0] = 99;
    m->pad_instance[0] = 98;
    launcher_binds_hydrate_snes_pad_names(m.get(), pads, count);
    EXPECT_EQ(m->settings.pad_slot[0], 0);
    EXPECT_EQ(m->pad_instance[0], 0);
    EXPECT_STREQ(m->pad_name[0], "Keep");
}

}  // namespace
