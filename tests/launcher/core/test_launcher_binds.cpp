// The binding model over a recording double of the other consoles' stores:
// which store each console's load, refresh, set, slot, pad and reset reach,
// with which arguments, and what lands in the label tables. The generic
// keybinds file is the real one, in a scratch working folder.
#include "launcher/core/launcher_binds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/core/keybinds.h"
#include "tests/launcher/core/console_binds_double.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// Each test works in its own scratch folder, because the default store names (keybinds.ini,
// input.cfg, settings.ini) are relative to the working folder. Two things outlive a model and
// would leak from one test into the next: the global recorder g_stores and the generic keybinds
// table held in memory. SetUp puts both back to their starting state.
class LauncherBindsTest : public testing::Test {
  protected:
    void SetUp() override {
        // The old folder is saved before the move, since TearDown needs it to get back. The
        // assertion also catches a path too long for old_cwd, where getcwd returns null.
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        g_stores = ConsoleBindsDouble{};
        for (int p = 1; p <= 8; ++p) qarnui_keybinds_reset_player(p);
    }
    // Runs before the fixture's members are destroyed, so the process has left the scratch folder
    // by the time dir goes away.
    void TearDown() override { ASSERT_EQ(chdir(old_cwd), 0); }

    // Init comes before the binds load, as the load picks its store by the profile that init found
    // for the console name. A null binds leaves the file to the console's default name. The two
    // players set here do not limit the refresh: the label tests find text for player 8 too.
    std::unique_ptr<LauncherModel> load(const char *console, const char *binds = nullptr, int backed = 0) {
        QarnLauncherCGameConfig g{};
        g.console_name = console;
        g.players = 2;
        g.game_holds_bindings = backed;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        launcher_binds_load(m.get(), nullptr, binds);
        return m;
    }
    // Compares the whole recorded line, arguments included, and says nothing about order or
    // repeats.
    bool called(const std::string &call) const {
        return std::find(g_stores.calls.begin(), g_stores.calls.end(), call) != g_stores.calls.end();
    }
    // rfind from position 0 matches only at the start of a line. So "pad_set" does not count
    // "zad_pad_set", and neither does "zad_set"; a sum over several stores has to name each prefix
    // on its own.
    int count_prefix(const std::string &prefix) const {
        return int(std::count_if(g_stores.calls.begin(), g_stores.calls.end(),
                                 [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }));
    }
    // The player is 1-based, the tables 0-based. Only the model changes: labels already loaded
    // stay as they are, and just the later calls see the pad. Tests that need the guid in the
    // load's own calls must therefore set the pad before launcher_binds_load.
    void with_pad(LauncherModel *m, int player, const char *guid) {
        m->settings.source[player - 1] = 2;
        std::strcpy(m->settings.pad_guid[player - 1], guid);
        std::strcpy(m->pad_name[player - 1], "Pad");
    }

    ScratchDir dir{"binds"};
    char old_cwd[1024];
};

TEST_F(LauncherBindsTest, LoadOpensEachConsolesStore) {
    struct Case {
        const char *console, *binds;
        // The calls that must open the recording, in this order. The reads that fill the labels
        // follow them and are not compared here.
        std::vector<std::string> first;
    } cases[] = {
        {"PLAYSTATION", "/g/kb.ini", {"zad_init /g/kb.ini", "zad_pad_init /g/kb.ini|input.ini"}},
        {"PLAYSTATION 2", nullptr, {"zad_init keybinds.ini", "zad_pad_init keybinds.ini|input.ini"}},
        {"NINTENDO 64", "", {"n64_init input.cfg", "n64_pad_init input.cfg|pads"}},
        {"SEGA GENESIS", nullptr, {"genesis_init settings.ini"}},
        {"GAME BOY", nullptr, {"gb_init runtime_prefs.ini"}},
        {"GAME BOY COLOR", "/x/prefs", {"gb_init /x/prefs"}},
    };
    for (const Case &c : cases) {
        g_stores.calls.clear();
        load(c.console, c.binds);
        // Fatal on purpose: with fewer recorded calls than expected, the loop below would index
        // past the end.
        ASSERT_GE(g_stores.calls.size(), c.first.size()) << c.console;
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(g_stores.calls[i], c.first[i]) << c.console;
    }
    // The generic consoles use their own keybinds.ini whatever the path says.
    for (const char *console : {"SUPER NINTENDO", "3DO", "GAME BOY ADVANCE", "NINTENDO DS"}) {
        // The file from the previous round has to go, or its [player1] section would pass for one
        // written by this load.
        std::remove("keybinds.ini");
        g_stores.calls.clear();
        load(console, "/elsewhere/binds.ini");
        // Calls starting with "pad_" are left out of the sum, since the Game Boy Advance does
        // reach a pad store and hands it the given path; only its keyboard side ignores that path.
        EXPECT_EQ(count_prefix("zad_") + count_prefix("n64_") + count_prefix("genesis_") + count_prefix("gb_"), 0);
        EXPECT_NE(slurp("keybinds.ini").find("[player1]"), std::string::npos) << console;
    }
}

TEST_F(LauncherBindsTest, RefreshReadsEachStoreIntoTheLabels) {
    // The double answers with this one key wherever it is asked, so checking the last cell (player
    // 8, button 23, both slots) shows that the refresh ran to the end of the table. Scancode 44 is
    // named "Space".
    g_stores.key = 44;
    auto zad = load("PLAYSTATION");
    EXPECT_TRUE(called("zad_get keybinds.ini 7 23 1"));
    // Nothing stands between the two spaces because no pad, and so no guid, is set. The closing 32
    // is the size of a label cell.
    EXPECT_TRUE(called("zad_pad_label keybinds.ini|input.ini  23 32"));
    EXPECT_STREQ(zad->key_labels[7][23], "Space");
    EXPECT_STREQ(zad->key_labels_alt[7][23], "Space");
    EXPECT_STREQ(zad->pad_labels[7][23], "label");

    // A new double drops the recorded calls as well as the canned answers, so a call from the
    // previous console cannot satisfy the next checks.
    g_stores = ConsoleBindsDouble{};
    g_stores.n64_kind = 2;
    g_stores.n64_code = 5;
    g_stores.label = "n64 text";
    auto n64 = load("NINTENDO 64");
    EXPECT_TRUE(called("n64_get input.cfg 0 17 0 0 -1"));
    EXPECT_TRUE(called("n64_label 2 5"));
    EXPECT_TRUE(called("n64_pad_source input.cfg|pads  17"));
    // The store supplies this text itself through n64_label, unlike the Genesis and Game Boy
    // labels, which the model makes from the scancode.
    EXPECT_STREQ(n64->key_labels[4][17], "n64 text");

    g_stores = ConsoleBindsDouble{};
    g_stores.key = 4;
    g_stores.pad_kind = 2;
    g_stores.pad_index = 1;
    g_stores.pad_direction = -1;
    // Kind 2 is an axis: index 1 gives "lefty" and direction -1 adds the minus sign, which makes
    // "lefty-". The refresh asks for all eight players, though setting a key stops at player 6.
    auto gen = load("SEGA GENESIS");
    EXPECT_TRUE(called("genesis_get_pad settings.ini 7 11 0 0 0"));
    EXPECT_STREQ(gen->key_labels[5][11], "A");
    EXPECT_STREQ(gen->pad_labels[5][11], "lefty-");
    EXPECT_STREQ(gen->key_labels[6][0], "(unbound)");  // players 7 and 8 read unbound from the store
    EXPECT_STREQ(gen->pad_labels[7][0], "(unbound)");

    g_stores = ConsoleBindsDouble{};
    g_stores.key = 82;
    auto gb = load("GAME BOY");
    // Eight buttons times two slots makes the 16 reads; a second player would double the count.
    EXPECT_EQ(count_prefix("gb_get"), 16);  // player 1 only, two slots of eight
    EXPECT_STREQ(gb->key_labels[0][7], "Up");
    EXPECT_STREQ(gb->key_labels_alt[0][7], "(unbound)");

    g_stores = ConsoleBindsDouble{};
    QarnLauncherCGameConfig g{};
    g.console_name = "GAME BOY ADVANCE";
    // Built by hand instead of through load(), because the pad must be in the model before the
    // binds are loaded for its guid to reach the label calls.
    auto gba = std::make_unique<LauncherModel>();
    launcher_model_init(gba.get(), nullptr, &g, nullptr);
    with_pad(gba.get(), 1, "gg");
    launcher_binds_load(gba.get(), nullptr, "/p/gba.ini");
    EXPECT_TRUE(called("pad_label gba /p/gba.ini|input.ini gg 9"));
    // The second slot of a Game Boy Advance button is stored ten places after the first, so button
    // 9 is asked for as 9 and as 19. Ten buttons in two slots give the 20 calls counted below.
    EXPECT_TRUE(called("pad_label gba /p/gba.ini|input.ini gg 19"));
    EXPECT_EQ(count_prefix("pad_label"), 20);
    // These keys come from the generic table, not from /p/gba.ini. The launcher lists the
    // directions first, while the generic table starts with a, hence the index translation checked
    // here.
    EXPECT_STREQ(gba->key_labels[0][0], "Up");
    EXPECT_STREQ(gba->key_labels[0][4], "X");  // a
    EXPECT_STREQ(gba->key_labels[0][6], "C");  // l

    auto snes = load("SUPER NINTENDO");
    // Player 3 has no pad and no key of its own by default, yet the pad column is filled.
    EXPECT_STREQ(snes->pad_labels[2][0], "D-Pad Up");
    EXPECT_STREQ(snes->pad_labels[2][4], "B");     // launcher A: configuration index 6
    EXPECT_STREQ(snes->pad_labels[2][8], "L1");    // L: "Lb"
    EXPECT_STREQ(snes->pad_labels[2][11], "Back");  // select
    EXPECT_STREQ(snes->key_labels[1][10], "Return");
    auto three = load("3DO");
    EXPECT_STREQ(three->key_labels[0][7], "C");  // 3DO button 7: l
}

// Players are 1-based in the launcher calls and 0-based in the PlayStation and Genesis stores:
// player 3, button 5 becomes "2 5". The first number of an N64 call is no player: it is 0 for
// keyboard writes, even for player 2, and 1 for pad writes. A field of kind 3 goes to 1 when the
// player is on a pad and to 0 otherwise, while kind 1 goes to 0 even with a pad.
TEST_F(LauncherBindsTest, SetRoutesPerConsole) {
    struct Case {
        const char *console;
        // Receives a model whose player 1 has the pad "guid1". Player 2 has none, which is why the
        // PlayStation pad write for player 2 must not reach the store. The N64 rows also show how
        // a pad input is translated for input.cfg: a button turns from kind 1 into 2, an axis from
        // kind 2 into 3, or into 4 when its direction is negative, and no input is written as 0
        // with code -1.
        std::function<void(LauncherModel *)> act;
        std::vector<std::string> want;  // empty: no store write
        const char *what;
    } cases[] = {
        {"PLAYSTATION", [](LauncherModel *m) { launcher_binds_set_button(m, 3, 5, 44); },
         {"zad_set keybinds.ini 2 5 0 44"}, "zad key"},
        {"PLAYSTATION 2", [](LauncherModel *m) { launcher_binds_set_button_slot(m, 1, 23, 1, 44); },
         {"zad_set keybinds.ini 0 23 1 44"}, "ps2 slot"},
        {"PLAYSTATION", [](LauncherModel *m) { launcher_binds_set_button_slot(m, 1, 24, 1, 44); }, {}, "zad 24"},
        {"PLAYSTATION", [](LauncherModel *m) { launcher_binds_set_pad_button_slot(m, 1, 0, 1, 1, 0, 0); }, {},
         "zad pad slot 1"},
        {"PLAYSTATION", [](LauncherModel *m) { launcher_binds_set_pad_button_slot(m, 1, 0, 0, 1, 3, 0); },
         {"zad_pad_set keybinds.ini|input.ini guid1 0 1 3 0", "zad_pad_remember keybinds.ini|input.ini guid1 Pad -1",
          "zad_pad_label keybinds.ini|input.ini guid1 0 32"},
         "zad pad"},
        {"PLAYSTATION", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 2, 0, 1, 3, 0); }, {}, "zad no guid"},
        {"PLAYSTATION", [](LauncherModel *m) { launcher_binds_save_zad_keyboard(m, 1); }, {"zad_save keybinds.ini"},
         "zad save"},
        {"NINTENDO 64", [](LauncherModel *m) { launcher_binds_set_button(m, 2, 17, 44); },
         {"n64_set input.cfg 0 17 0 1 44"}, "n64 key"},
        {"NINTENDO 64", [](LauncherModel *m) { launcher_binds_set_button(m, 2, 18, 44); }, {}, "n64 input 18"},
        {"NINTENDO 64", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 1, 3, 2, 1, -1); },
         {"n64_pad_set input.cfg|pads guid1 3 2 1 -1", "n64_pad_remember input.cfg|pads guid1 Pad -1",
          "n64_set input.cfg 1 3 0 4 1", "n64_pad_source input.cfg|pads guid1 3"},
         "n64 axis mirrored as kind 4"},
        {"NINTENDO 64", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 1, 3, 2, 1, 0); },
         {"n64_set input.cfg 1 3 0 3 1"}, "n64 axis +"},
        {"NINTENDO 64", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 1, 3, 1, 9, 0); },
         {"n64_set input.cfg 1 3 0 2 9"}, "n64 button"},
        {"NINTENDO 64", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 1, 3, 0, 9, 0); },
         {"n64_set input.cfg 1 3 0 0 -1"}, "n64 none"},
        {"NINTENDO 64", [](LauncherModel *m) { launcher_binds_set_field(m, 1, 2, 1, 3, 7); },
         {"n64_set input.cfg 1 2 1 3 7"}, "n64 field on a pad"},
        {"NINTENDO 64", [](LauncherModel *m) { launcher_binds_set_field(m, 1, 2, 1, 1, 7); },
         {"n64_set input.cfg 0 2 1 1 7"}, "n64 field key"},
        {"NINTENDO 64", [](LauncherModel *m) { launcher_binds_set_field(m, 2, 2, 0, 3, 7); },
         {"n64_set input.cfg 0 2 0 3 7"}, "n64 field off a pad"},
        {"SEGA GENESIS", [](LauncherModel *m) { launcher_binds_set_button(m, 7, 0, 44); }, {}, "genesis player 7"},
        {"SEGA GENESIS", [](LauncherModel *m) { launcher_binds_set_button(m, 6, 11, 44); },
         {"genesis_set_key settings.ini 5 11 44"}, "genesis key"},
        {"SEGA GENESIS", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 1, 0, 2, 1, -1); },
         {"genesis_set_pad settings.ini 0 0 2 1 -1"}, "genesis pad"},
        {"SEGA GENESIS", [](LauncherModel *m) { launcher_binds_set_button_slot(m, 1, 0, 1, 44); }, {},
         "genesis slot"},
        {"GAME BOY", [](LauncherModel *m) { launcher_binds_set_button(m, 1, 7, 44); },
         {"gb_set runtime_prefs.ini 7 0 44"}, "gb key"},
        {"GAME BOY COLOR", [](LauncherModel *m) { launcher_binds_set_button_slot(m, 1, 2, 1, 44); },
         {"gb_set runtime_prefs.ini 2 1 44"}, "gbc slot"},
        {"GAME BOY", [](LauncherModel *m) { launcher_binds_set_button(m, 2, 0, 44); }, {}, "gb player 2"},
        {"GAME BOY ADVANCE", [](LauncherModel *m) { launcher_binds_set_pad_button_slot(m, 1, 9, 1, 1, 3, 0); },
         {"pad_set gba keybinds.ini|input.ini guid1 19 1 3 0", "pad_remember gba keybinds.ini|input.ini guid1 Pad -1"},
         "gba second slot"},
        {"GAME BOY ADVANCE", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 1, 2, 1, 3, 0); },
         {"pad_set gba keybinds.ini|input.ini guid1 2 1 3 0"}, "gba first slot"},
        {"GAME BOY ADVANCE", [](LauncherModel *m) { launcher_binds_set_pad_button_slot(m, 2, 0, 0, 1, 3, 0); }, {},
         "gba player 2"},
        {"GAME BOY ADVANCE", [](LauncherModel *m) { launcher_binds_set_pad_button_slot(m, 1, 0, 2, 1, 3, 0); }, {},
         "gba slot 2"},
    };
    for (const Case &c : cases) {
        auto m = load(c.console);
        with_pad(m.get(), 1, "guid1");
        // Cleared after the load and the pad set-up, so only calls made by the action itself are
        // judged.
        g_stores.calls.clear();
        c.act(m.get());
        if (c.want.empty()) {
            // Only writes are counted. A refused action may still read from a store without
            // failing the case. "genesis_set" covers both the key and the pad write.
            EXPECT_EQ(count_prefix("zad_set") + count_prefix("zad_pad_set") + count_prefix("zad_save") +
                          count_prefix("n64_set") + count_prefix("n64_pad_set") + count_prefix("genesis_set") +
                          count_prefix("gb_set") + count_prefix("pad_set"),
                      0)
                << c.what;
        }
        // Looks for each expected call anywhere in the recording; extra calls and a different
        // order pass.
        for (const std::string &call : c.want) EXPECT_TRUE(called(call)) << c.what << ": " << call;
    }
}

TEST_F(LauncherBindsTest, SetUpdatesLabels) {
    auto gen = load("SEGA GENESIS");
    // Codes above the 512 keyboard scancodes are mouse buttons: 515 is 512 + 3, shown as "Mouse3".
    launcher_binds_set_button(gen.get(), 6, 11, 515);
    EXPECT_STREQ(gen->key_labels[5][11], "Mouse3");
    launcher_binds_set_pad_button(gen.get(), 1, 0, 1, 0, 0);
    EXPECT_STREQ(gen->pad_labels[0][0], "a");
    // Only the sign of the direction counts, so 3 gives the same "+" as 1 would.
    launcher_binds_set_pad_button(gen.get(), 1, 1, 2, 5, 3);
    EXPECT_STREQ(gen->pad_labels[0][1], "righttrigger+");
    // An axis without a name falls back to "axis" and keeps its sign. A button without a name, in
    // contrast, reads as unbound, and so does an unknown kind such as 7.
    launcher_binds_set_pad_button(gen.get(), 1, 2, 2, 40, -3);
    EXPECT_STREQ(gen->pad_labels[0][2], "axis-");
    launcher_binds_set_pad_button(gen.get(), 1, 3, 1, 40, 0);
    EXPECT_STREQ(gen->pad_labels[0][3], "(unbound)");
    launcher_binds_set_pad_button(gen.get(), 1, 4, 7, 0, 0);
    EXPECT_STREQ(gen->pad_labels[0][4], "(unbound)");

    auto zad = load("PLAYSTATION");
    // Changed after the load, so "Escape" can only come from a later read. Button 3 is the one
    // being set, and finding the new name at button 23 shows that the whole row was read again.
    g_stores.key = 41;
    launcher_binds_set_button_slot(zad.get(), 2, 3, 1, 41);
    EXPECT_STREQ(zad->key_labels_alt[1][23], "Escape");  // all 24 cells reloaded from the store
    EXPECT_STREQ(zad->pad_labels[1][23], "label");       // pad labels left

    // The generic branch stores, saves and labels.
    auto snes = load("SUPER NINTENDO");
    // Launcher button 0 is up, which the generic table keeps at index 8. Player 3 starts unbound,
    // so the saved section holds this one key and None for the others.
    launcher_binds_set_button(snes.get(), 3, 0, 515);
    EXPECT_EQ(qarnui_keybinds_get_button(3, 8), 515);
    EXPECT_NE(slurp("keybinds.ini").find("[player3]\na       = None\n"), std::string::npos);
    EXPECT_NE(slurp("keybinds.ini").find("up      = Mouse3\n"), std::string::npos);
    EXPECT_STREQ(snes->key_labels[2][0], "Mouse3");
    launcher_binds_set_button(snes.get(), 3, 12, 44);  // past the table
    // Index 0 must still be unbound: a button number past the 12 entries is dropped and not mapped
    // to the first one.
    EXPECT_EQ(qarnui_keybinds_get_button(3, 0), 0);
    auto gba = load("GAME BOY ADVANCE");
    launcher_binds_set_button(gba.get(), 1, 6, 44);  // gba button 6 is l
    EXPECT_EQ(qarnui_keybinds_get_button(1, 4), 44);
    // The Game Boy Advance has ten buttons, so 10 is refused here although the Super Nintendo
    // accepts it as start. Generic index 6, start, keeps its default 40.
    launcher_binds_set_button(gba.get(), 1, 10, 44);
    EXPECT_EQ(qarnui_keybinds_get_button(1, 6), 40);
}

TEST_F(LauncherBindsTest, ResetRoutesPerConsole) {
    struct Case {
        const char *console;
        int player;
        // Gives player 1 a pad before the reset, whichever player is reset. An N64 player on a pad
        // needs two resets, one for the guid's own bindings and one for their copy in input.cfg.
        bool pad;
        std::vector<std::string> want;
        const char *what;
    } cases[] = {
        {"PLAYSTATION", 1, true, {"zad_pad_reset keybinds.ini|input.ini guid1"}, "zad with a guid"},
        {"PLAYSTATION", 2, false, {"zad_reset keybinds.ini 1"}, "zad keyboard"},
        {"NINTENDO 64", 1, true, {"n64_pad_reset input.cfg|pads guid1", "n64_reset input.cfg 1"}, "n64 pad"},
        {"NINTENDO 64", 1, false, {"n64_reset input.cfg 0"}, "n64 keyboard"},
        {"SEGA GENESIS", 6, false, {"genesis_reset settings.ini 5"}, "genesis"},
        {"SEGA GENESIS", 7, false, {}, "genesis player 7"},
        {"GAME BOY", 1, false, {"gb_reset runtime_prefs.ini"}, "gb"},
        {"GAME BOY", 2, false, {}, "gb player 2"},
        {"GAME BOY ADVANCE", 1, true, {"pad_reset gba keybinds.ini|input.ini guid1"}, "gba pad"},
        {"PLAYSTATION", 9, true, {}, "player 9"},
    };
    for (const Case &c : cases) {
        auto m = load(c.console);
        if (c.pad) with_pad(m.get(), 1, "guid1");
        g_stores.calls.clear();
        launcher_binds_reset_player(m.get(), c.player);
        if (c.want.empty()) {
            EXPECT_EQ(count_prefix("zad_") + count_prefix("genesis_reset") + count_prefix("gb_"), 0) << c.what;
        }
        for (const std::string &call : c.want) EXPECT_TRUE(called(call)) << c.what << ": " << call;
    }
    // A gba player 1 on the keyboard takes the generic reset.
    auto gba = load("GAME BOY ADVANCE");
    // Written straight into the table, behind the model's back. The reset then has to do three
    // things: restore 82 in memory, refresh the label and save the file.
    qarnui_keybinds_set_button(1, 8, 44);
    g_stores.calls.clear();
    launcher_binds_reset_player(gba.get(), 1);
    EXPECT_EQ(count_prefix("pad_reset"), 0);
    EXPECT_EQ(qarnui_keybinds_get_button(1, 8), 82);
    EXPECT_STREQ(gba->key_labels[0][0], "Up");
    EXPECT_NE(slurp("keybinds.ini").find("up      = Up\n"), std::string::npos);
}

TEST_F(LauncherBindsTest, SaturnRuleAndModelsWithoutProfile) {
    QarnLauncherCGameConfig g{};
    g.console_name = "SEGA SATURN";
    g.game_holds_bindings = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    // A local copy, so that the profile name can be changed without touching the one init pointed
    // to. The model only borrows its address, so the copy has to live until the pointer is
    // replaced further down.
    LauncherSystemProfile saturn = *m->system_profile;
    saturn.profile_id = "Sega Saturn";
    m->system_profile = &saturn;
    // "kept" marks cells that a load would overwrite. Together with the removed file it shows that
    // the load did nothing at all: no labels, no hotkeys, no fresh keybinds.ini.
    std::strcpy(m->key_labels[1][0], "kept");
    std::strcpy(m->hotkey_labels[0], "kept");
    std::remove("keybinds.ini");
    launcher_binds_load(m.get(), nullptr, nullptr);
    EXPECT_STREQ(m->key_labels[1][0], "kept");
    EXPECT_STREQ(m->hotkey_labels[0], "kept");
    EXPECT_EQ(slurp("keybinds.ini"), "");
    m->keybinds_backed = 0;
    // For this profile either flag is enough to hold the load back. Only with keybinds_backed and
    // hide_player_tabs both 0 does the generic file get read and the labels filled.
    m->hide_player_tabs = 1;
    launcher_binds_load(m.get(), nullptr, nullptr);
    EXPECT_STREQ(m->key_labels[1][0], "kept");
    m->hide_player_tabs = 0;
    launcher_binds_load(m.get(), nullptr, nullptr);
    EXPECT_STREQ(m->key_labels[1][0], "Up");
    EXPECT_STREQ(m->key_labels[1][11], "Right Shift");
    EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");

    // Without a profile the keyboard still works through the generic table, but pad, slot, field
    // and zad calls have no store to go to and must return without reading the null pointer.
    m->system_profile = nullptr;
    std::strcpy(m->pad_labels[0][0], "kept");
    launcher_binds_load(m.get(), nullptr, nullptr);
    EXPECT_STREQ(m->key_labels[0][11], "Right Shift");
    g_stores.calls.clear();
    launcher_binds_set_pad_button(m.get(), 1, 0, 1, 0, 0);
    launcher_binds_set_button_slot(m.get(), 1, 0, 1, 44);
    launcher_binds_set_field(m.get(), 1, 0, 0, 1, 44);
    launcher_binds_save_zad_keyboard(m.get(), 1);
    EXPECT_TRUE(g_stores.calls.empty());
    EXPECT_STREQ(m->pad_labels[0][0], "kept");
    // Launcher button 11 is select, index 7 in the generic table.
    launcher_binds_set_button(m.get(), 2, 11, 44);
    EXPECT_EQ(qarnui_keybinds_get_button(2, 7), 44);
}

TEST_F(LauncherBindsTest, LabelsAreCutTo31Characters) {
    // A cell holds 32 bytes with the terminator, so 40 characters come out as 31. load() leaves
    // g_stores alone, which lets the long label serve both consoles and keeps the first load's
    // calls for the last check.
    g_stores.label = std::string(40, 'x');
    auto zad = load("PLAYSTATION");
    EXPECT_EQ(std::string(zad->pad_labels[0][0]), std::string(31, 'x'));
    auto n64 = load("NINTENDO 64");
    EXPECT_EQ(std::string(n64->key_labels[0][0]), std::string(31, 'x'));
    EXPECT_TRUE(called("zad_pad_label keybinds.ini|input.ini  0 32"));
}

}  // namespace
