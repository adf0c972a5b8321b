// The ZAD (PS1, PS2) and N64 pad profiles over the real pad stores and their
// input.ini files in a scratch folder: generated names, deletes that move
// players to the keyboard, pads given to players with and without attached
// pads, the PLAY preparation, and the ids each operation serves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/core/console_binds.h"
#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/pad_maps.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// The guid has 32 hex digits, ending in 01000000. Those last eight digits are what the generated
// name in GeneratedNames keeps.
const char *const kGuid32 = "03000000de280000ff11000001000000";

// Each test gets a new scratch folder as its working directory. That matters because some calls,
// such as launcher_binds_zad_known_count(), take neither a model nor a path, while the tests check
// results through ini in the same folder.
class ZadPads : public testing::Test {
  protected:
    void SetUp() override {
        // The old directory has to be read before chdir, since TearDown needs it to bring the
        // process back for the tests that follow.
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd), 0); }

    // Builds a model for one console with its key file in the scratch folder. The model is
    // initialised before the binds are loaded into it, and the chosen path stays in binds because
    // N64Entries derives its pad file from it.
    std::unique_ptr<LauncherModel> load(const char *console, const char *file = "keybinds.ini", int players = 2) {
        binds = dir / file;
        QarnLauncherCGameConfig g{};
        g.console_name = console;
        g.players = players;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        launcher_binds_load(m.get(), (dir / "config.ini").c_str(), binds.c_str());
        return m;
    }
    // Rows here count from 0, while the launcher_binds_ calls count players from 1: row 0 is
    // player 1. The strings are copied without a length check, so they must fit the model's
    // arrays. The pad instance is left as it was.
    void on_pad(LauncherModel *m, int row, const char *guid, const char *name = "") {
        m->settings.source[row] = LAUNCHER_SRC_GAMEPAD;
        std::strcpy(m->settings.pad_guid[row], guid);
        std::strcpy(m->pad_name[row], name);
    }
    // Reads the name back from input.ini instead of the model, so a test can tell a saved name
    // from one that only changed in memory. A guid without an entry gives an empty string.
    std::string stored_name(const char *guid) {
        char name[64];
        qui_zad_pad_binds_name(ini.c_str(), guid, name, sizeof name);
        return name;
    }
    static LauncherPadInfo pad(int instance, const char *name, const char *guid) {
        LauncherPadInfo p{};
        p.instance_id = instance;
        std::strcpy(p.name, name);
        std::strcpy(p.guid, guid);
        return p;
    }

    // dir must stay declared before ini, because members are initialised in this order and ini is
    // built from dir.
    ScratchDir dir{"zad-pads"};
    std::string binds, ini = dir / "input.ini";
    char old_cwd[1024];
};

// Both "Gamepad" and an empty name count as missing and are replaced on save, in the model and in
// the file. A long guid is cut to an ellipsis and its last eight digits, while the seven digits of
// 1234567 are kept whole.
TEST_F(ZadPads, GeneratedNames) {
    auto m = load("PLAYSTATION");
    on_pad(m.get(), 0, kGuid32, "Gamepad");
    on_pad(m.get(), 1, "1234567", "");
    launcher_binds_save_zad_gamepad(m.get(), 1);
    launcher_binds_save_zad_gamepad(m.get(), 2);
    EXPECT_STREQ(m->pad_name[0], "Controller …01000000");
    EXPECT_EQ(stored_name(kGuid32), "Controller …01000000");
    EXPECT_STREQ(m->pad_name[1], "Controller 1234567");
    EXPECT_EQ(stored_name("1234567"), "Controller 1234567");
    char out[64];
    launcher_pad_generated_name("", out, sizeof out);
    EXPECT_STREQ(out, "Controller");
    // A keyboard player's entry is not saved.
    m->settings.source[1] = LAUNCHER_SRC_KEYBOARD;
    // The new guid has no entry yet, so a wrongly saved keyboard player would show up as a stored
    // name.
    std::strcpy(m->settings.pad_guid[1], "kbguid1");
    launcher_binds_save_zad_gamepad(m.get(), 2);
    EXPECT_EQ(stored_name("kbguid1"), "");
}

TEST_F(ZadPads, DeleteMovesEveryPlayerOfThePadToTheKeyboard) {
    auto m = load("PLAYSTATION");
    on_pad(m.get(), 0, "0300aaaa", "Pad A");
    on_pad(m.get(), 1, "0300aaaa", "Pad A");
    // Only player 1 is saved, but the entry belongs to the guid, which both players share.
    // Deleting through player 2 must therefore remove it and release player 1 as well.
    launcher_binds_save_zad_gamepad(m.get(), 1);
    ASSERT_EQ(launcher_binds_zad_known_count(), 1);
    launcher_binds_delete_zad_gamepad(m.get(), 2);
    EXPECT_EQ(launcher_binds_zad_known_count(), 0);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(m->settings.source[p], LAUNCHER_SRC_KEYBOARD) << p;
        EXPECT_STREQ(m->settings.pad_guid[p], "") << p;
    }
}

TEST_F(ZadPads, SyncWithoutPadsTakesAKnownOne) {
    auto m = load("PLAYSTATION");
    qui_zad_pad_binds_remember(ini.c_str(), "0300aaaa", "Pad A", -1);
    qui_zad_pad_binds_remember(ini.c_str(), "0300bbbb", "Pad B", -1);
    on_pad(m.get(), 0, "0300aaaa", "");
    // Player 2 is on a gamepad but has no guid. Pad A is already with player 1, so the sync has to
    // pick Pad B.
    m->settings.source[1] = LAUNCHER_SRC_GAMEPAD;
    // A leftover instance id: with no pads attached it must go back to 0.
    m->pad_instance[1] = 7;
    launcher_binds_sync_zad_pad_sources(m.get(), nullptr, 0);
    EXPECT_STREQ(m->settings.pad_guid[1], "0300bbbb");
    EXPECT_STREQ(m->pad_name[1], "Pad B");
    EXPECT_EQ(m->pad_instance[1], 0);
    EXPECT_STREQ(m->pad_name[0], "Pad A");
}

TEST_F(ZadPads, SyncWithPadsFollowsTheAttachedNames) {
    auto m = load("PLAYSTATION");
    on_pad(m.get(), 0, "0300aaaa", "Old");
    m->settings.source[1] = LAUNCHER_SRC_GAMEPAD;
    // The line break in the first name would split its entry in the ini file, so it has to become
    // a space before the name is shown or stored.
    const LauncherPadInfo pads[2] = {pad(4, "Pad\nA", "0300aaaa"), pad(5, "Pad B", "0300bbbb")};
    launcher_binds_sync_zad_pad_sources(m.get(), pads, 2);
    EXPECT_EQ(m->pad_instance[0], 4);
    EXPECT_STREQ(m->pad_name[0], "Pad A");
    EXPECT_EQ(stored_name("0300aaaa"), "Pad A");  // remembered, one line
    EXPECT_EQ(slurp(ini).find("Pad\n"), std::string::npos);
    EXPECT_STREQ(m->settings.pad_guid[1], "0300bbbb");
    EXPECT_EQ(m->pad_instance[1], 5);
    // A name the user chose wins over the attached pad's.
    launcher_binds_rename_zad_gamepad(m.get(), 1, "Mine");
    EXPECT_EQ(launcher_binds_zad_name_is_custom("0300aaaa"), 1);
    EXPECT_EQ(launcher_binds_zad_name_is_custom(""), 0);
    // Spoils the name in the model only, so the next sync can get "Mine" back from nowhere but the
    // stored entry.
    std::strcpy(m->pad_name[0], "x");
    launcher_binds_sync_zad_pad_sources(m.get(), pads, 2);
    EXPECT_STREQ(m->pad_name[0], "Mine");
    char guid[40], name[64];
    ASSERT_EQ(launcher_binds_zad_known_at(0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, "0300aaaa");
}

TEST_F(ZadPads, ApplyClampsTheIndex) {
    auto m = load("PLAYSTATION", "keybinds.ini", 8);
    qui_zad_pad_binds_save_profile(ini.c_str(), "0300cccc", "Eighth", 1, 33);
    on_pad(m.get(), 7, "0300cccc", "");
    // Player 9 of 8 is clamped to player 8, which is row 7, so the stored dead zone 33 and the
    // name land there.
    launcher_binds_apply_zad_pad_profile(m.get(), 9);
    EXPECT_EQ(m->settings.deadzone[7], 33);
    EXPECT_STREQ(m->pad_name[7], "Eighth");
}

TEST_F(ZadPads, Ps2SkipsSyncAndPrepareOnly) {
    auto m = load("PLAYSTATION 2");
    m->settings.source[0] = LAUNCHER_SRC_GAMEPAD;
    const LauncherPadInfo pads[1] = {pad(4, "Pad A", "0300aaaa")};
    // The file's whole content is kept, so any write by the two calls below would show, even one
    // that leaves the guid alone.
    const std::string before = slurp(ini);
    launcher_binds_sync_zad_pad_sources(m.get(), pads, 1);
    launcher_binds_prepare_zad_launch(m.get(), pads, 1);
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    EXPECT_EQ(slurp(ini), before);
    on_pad(m.get(), 0, "0300aaaa", "Pad A");
    // Saving and renaming still work for this console. Only the sync and the launch preparation
    // are skipped.
    launcher_binds_save_zad_gamepad(m.get(), 1);
    EXPECT_EQ(stored_name("0300aaaa"), "Pad A");
    launcher_binds_rename_zad_gamepad(m.get(), 1, "Renamed");
    EXPECT_EQ(stored_name("0300aaaa"), "Renamed");
}

TEST_F(ZadPads, PreparePlaySavesEveryGamepadPlayer) {
    auto m = load("PLAYSTATION");
    on_pad(m.get(), 0, "0300aaaa", "Old");
    // 140 is above the range and must be stored as 100.
    m->settings.deadzone[0] = 140;
    // Player 2 has no guid, so the preparation first gives them the attached pad player 1 does not
    // use, and then saves it too.
    m->settings.source[1] = LAUNCHER_SRC_GAMEPAD;
    const LauncherPadInfo pads[2] = {pad(5, "Real Pad", "0300aaaa"), pad(6, "Other", "0300bbbb")};
    launcher_binds_prepare_zad_launch(m.get(), pads, 2);
    EXPECT_STREQ(m->pad_name[0], "Real Pad");
    EXPECT_EQ(m->pad_instance[0], 5);
    EXPECT_EQ(stored_name("0300aaaa"), "Real Pad");
    EXPECT_EQ(qui_zad_pad_binds_deadzone(ini.c_str(), "0300aaaa"), 100);
    EXPECT_STREQ(m->settings.pad_guid[1], "0300bbbb");
    EXPECT_EQ(m->pad_instance[1], 6);
    EXPECT_EQ(stored_name("0300bbbb"), "Other");
}

TEST_F(ZadPads, LoadFillsMissingNames) {
    // The entry is written before the model is loaded. Row 0 then takes its stored name in place
    // of "Gamepad", and row 1, which has no entry, falls back to a generated one.
    qui_zad_pad_binds_save_profile(ini.c_str(), "0300aaaa", "Stored A", 0, 10);
    auto m = load("PLAYSTATION");
    on_pad(m.get(), 0, "0300aaaa", "Gamepad");
    on_pad(m.get(), 1, "0300ff", "");
    launcher_binds_hydrate_zad_pad_names(m.get());
    EXPECT_STREQ(m->pad_name[0], "Stored A");
    EXPECT_STREQ(m->pad_name[1], "Controller 0300ff");
}

TEST_F(ZadPads, N64Entries) {
    auto m = load("NINTENDO 64", "input.cfg");
    char path[1024];
    qui_n64_pad_binds_path(binds.c_str(), path, sizeof path);
    on_pad(m.get(), 0, kGuid32, "N64 Pad");
    on_pad(m.get(), 1, kGuid32, "N64 Pad");
    // A negative dead zone is stored as 0, the lower end of the range.
    m->settings.deadzone[0] = -5;
    launcher_binds_save_n64_gamepad(m.get(), 1);
    EXPECT_EQ(qui_n64_pad_binds_deadzone(path, kGuid32), 0);
    launcher_binds_rename_n64_gamepad(m.get(), 1, "Grey\rPad");
    EXPECT_STREQ(m->pad_name[0], "Grey Pad");
    char name[64];
    qui_n64_pad_binds_name(path, kGuid32, name, sizeof name);
    EXPECT_STREQ(name, "Grey Pad");
    EXPECT_EQ(qui_n64_pad_binds_name_is_custom(path, kGuid32), 1);
    // The ZAD operations do nothing on the N64.
    launcher_binds_delete_zad_gamepad(m.get(), 1);
    EXPECT_EQ(m->settings.source[0], LAUNCHER_SRC_GAMEPAD);
    // Both players hold the same guid, so deleting through player 1 also moves player 2 to the
    // keyboard.
    launcher_binds_delete_n64_gamepad(m.get(), 1);
    EXPECT_EQ(qui_n64_pad_binds_known_count(path), 0);
    EXPECT_EQ(m->settings.source[0], LAUNCHER_SRC_KEYBOARD);
    EXPECT_EQ(m->settings.source[1], LAUNCHER_SRC_KEYBOARD);
}

}  // namespace
