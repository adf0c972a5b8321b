// The model's input operations: sources and their rules per console, labels,
// pad modes, the PS1 mouse pairing, visible players, tabs and ports, the room
// maximum, every capture rule, map all, assist locks, resets and clamps.
// Models come from descriptions of our own (this game, a Super Nintendo game,
// PS1 games with and without the pointer devices).
#include "launcher/core/launcher_model_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/cyc_input.h"

namespace {

// Each test builds its own model from a small zero-initialised game description, calls the
// launcher_model_ functions on it and reads the result straight from the model's fields. Many
// tests also write those fields by hand, to start from a state the setters would not produce or to
// make an unwanted change visible. Rows of a case table usually share one model, so a row either
// restores its inputs first or counts on what the row before it left. The last test takes the pad
// codes on through the text functions of the host input header.
QarnLauncherCGameConfig nes_game() {
    QarnLauncherCGameConfig g{};
    g.title = "Vorlen 2";
    g.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    g.players = 2;
    g.game_holds_bindings = 1;
    return g;
}

// The pad-mode flags are what let a source choice set a seat's mode and let set_pad_mode act at
// all. The player count is a parameter because the visible seats, the tabs and the room maximum
// all follow from it.
QarnLauncherCGameConfig snes_game(int players = 8) {
    QarnLauncherCGameConfig g{};
    g.console_name = "SUPER NINTENDO";
    g.players = players;
    g.pad_modes_offered = 1;
    g.per_player_pad_modes = 1;
    return g;
}

// A one-player PS1 game with the mouse pair, the GunCon and the NeGcon.
QarnLauncherCGameConfig ps1_game(int players = 1) {
    QarnLauncherCGameConfig g{};
    g.console_name = "PLAYSTATION";
    g.players = players;
    g.pad_modes_offered = 1;
    g.per_player_pad_modes = 1;
    // The three devices are separate capabilities, so a test can clear one flag and check that the
    // others keep working.
    g.mouse_pair_offered = 1;
    g.guncon_offered = 1;
    g.negcon_offered = 1;
    return g;
}

// Callers pass temporaries, as in init(nes_game()), so the description is gone once the statement
// ends. Objects it points to are another matter: later tests change a callback table and a fixed
// controller after this call and expect the model to see it, so those must outlive the model's
// use.
std::unique_ptr<LauncherModel> init(const QarnLauncherCGameConfig &g, const QarnLauncherCSettings *s = nullptr) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, &g, nullptr);
    return m;
}

// Returns the starting source followed by the source after each step, so three steps give four
// numbers. A walk that ends on its first number, as in "0,1,2,0", proves that the cycle closes.
// The model is left on the last source.
std::string cycle_walk(LauncherModel *m, int player, int steps) {
    std::string out = std::to_string(m->settings.source[player]);
    for (int i = 0; i < steps; ++i) {
        launcher_model_cycle_player_src(m, player);
        out += "," + std::to_string(m->settings.source[player]);
    }
    return out;
}

TEST(LauncherModelSources, CycleSkipsWhatIsNotOffered) {
    auto nes = init(nes_game());
    EXPECT_EQ(cycle_walk(nes.get(), 0, 3), "0,1,2,0");

    auto ps1 = init(ps1_game());
    // This is the second seat of a one-player game, and it still gets the full cycle: the devices
    // depend on the game's flags here, not on the player count.
    EXPECT_EQ(cycle_walk(ps1.get(), 1, 5), "0,1,2,3,4,0");

    QarnLauncherCGameConfig guncon_only = ps1_game();
    guncon_only.mouse_pair_offered = 0;
    auto gun = init(guncon_only);
    // Without the mouse pair, a pad (2) steps straight to the GunCon (4); source 3 is passed over
    // and does not end the cycle.
    EXPECT_EQ(cycle_walk(gun.get(), 0, 4), "0,1,2,4,0");

    // The capability alone does not offer the devices off the PS1 profile.
    QarnLauncherCGameConfig snes_flags = snes_game();
    snes_flags.mouse_pair_offered = snes_flags.guncon_offered = 1;
    auto snes = init(snes_flags);
    EXPECT_EQ(cycle_walk(snes.get(), 0, 3), "0,1,2,0");
}

TEST(LauncherModelSources, SetSourceTypesAndPadIdentity) {
    struct Case {
        QarnLauncherCGameConfig game;
        int type, stored;
    } cases[] = {
        {nes_game(), 3, 0}, {nes_game(), 4, 0}, {nes_game(), -2, 0}, {nes_game(), 9, 4},
        {ps1_game(), 3, 3}, {ps1_game(), 4, 4}, {nes_game(), 1, 1},
    };
    for (const Case &c : cases) {
        auto m = init(c.game);
        // Stale values go into all four places that identify a pad, so the zeros and empty strings
        // below can only come from the call. The call also offers instance 5, "New" and "g", which
        // must be dropped because none of these rows is a pad.
        m->pad_instance[1] = 3;
        m->settings.pad_slot[1] = 4;
        std::strcpy(m->pad_name[1], "Old pad");
        std::strcpy(m->settings.pad_guid[1], "oldguid");
        launcher_model_set_source(m.get(), 1, c.type, 5, "New", "g");
        EXPECT_EQ(m->settings.source[1], c.stored) << c.type;
        EXPECT_EQ(m->settings.pad_slot[1], 0);
        EXPECT_EQ(m->pad_instance[1], 0);
        EXPECT_STREQ(m->pad_name[1], "");
        EXPECT_STREQ(m->settings.pad_guid[1], "");
    }

    auto m = init(nes_game());
    // Both strings are longer than their fields. The expectations below keep 63 characters of the
    // name and 39 of the guid, so an overlong string is cut and stays terminated.
    const std::string long_name(100, 'n'), long_guid(60, 'g');
    launcher_model_set_source(m.get(), 9, 2, 4, long_name.c_str(), long_guid.c_str());  // player clamps to 7
    EXPECT_EQ(m->settings.source[7], 2);
    EXPECT_EQ(m->pad_instance[7], 4);
    // The stored slot is the instance plus one, here 4 + 1 = 5, which leaves 0 free to mean that
    // no pad is assigned.
    EXPECT_EQ(m->settings.pad_slot[7], 5);
    EXPECT_EQ(std::string(m->pad_name[7]), long_name.substr(0, 63));
    EXPECT_EQ(std::string(m->settings.pad_guid[7]), long_guid.substr(0, 39));
    // Player -1 clamps to seat 0. A null name becomes the generic "Gamepad" and a null guid an
    // empty string, so later readers find valid text in both.
    launcher_model_set_source(m.get(), -1, 2, 0, nullptr, nullptr);
    EXPECT_STREQ(m->pad_name[0], "Gamepad");
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    // There is nothing to read back after a null model; the call only has to return.
    launcher_model_set_source(nullptr, 0, 1, 0, nullptr, nullptr);
}

TEST(LauncherModelSources, OnePadServesOnePlayerOnlyOnSnes) {
    auto snes = init(snes_game());
    // Seats ask for instance 4 one after another, each taking it from the seat before, so seat 7
    // holds it after the loop. Seat 5 takes instance 1 and stays out of the contest.
    for (int p = 0; p < 8; ++p) launcher_model_set_source(snes.get(), p, 2, p == 5 ? 1 : 4, "Pad", "guid");
    // Taking the pad back to seat 2 shows that a seat above the new owner is cleared too, as the
    // loop only cleared seats below.
    launcher_model_set_source(snes.get(), 2, 2, 4, "Pad", "guid");
    for (int p = 0; p < 8; ++p) {
        const int expected = (p == 2 || p == 5) ? 2 : 0;
        EXPECT_EQ(snes->settings.source[p], expected) << p;
        if (!expected) {
            EXPECT_EQ(snes->settings.pad_slot[p], 0) << p;
        }
    }
    // Instance 1 gives slot 2. This seat survived although both pads carry the same name and guid,
    // so the takeover goes by instance and not by text.
    EXPECT_EQ(snes->settings.pad_slot[5], 2);

    auto nes = init(nes_game());
    launcher_model_set_source(nes.get(), 0, 2, 0, "Pad", "guid");
    launcher_model_set_source(nes.get(), 1, 2, 0, "Pad", "guid");
    EXPECT_EQ(nes->settings.source[0], 2);
    EXPECT_EQ(nes->settings.source[1], 2);
}

TEST(LauncherModelSources, PadModeFollowsTheSource) {
    auto snes = init(snes_game());
    launcher_model_set_source(snes.get(), 1, 1, 0, nullptr, nullptr);
    // With a mode per player, choosing the keyboard sets mode 2 and choosing a pad sets mode 1.
    EXPECT_EQ(snes->settings.pad_mode[1], 2);
    launcher_model_set_source(snes.get(), 1, 2, 0, nullptr, nullptr);
    EXPECT_EQ(snes->settings.pad_mode[1], 1);
    launcher_model_cycle_player_src(snes.get(), 1);  // 2 -> 0: mode left
    EXPECT_EQ(snes->settings.pad_mode[1], 1);
    launcher_model_cycle_player_src(snes.get(), 1);  // 0 -> 1
    EXPECT_EQ(snes->settings.pad_mode[1], 2);
    // Mode 3 is written by hand to show that choosing a pad does not force it back to 1, as it did
    // with the keyboard's mode 2 above.
    snes->settings.pad_mode[1] = 3;
    launcher_model_set_source(snes.get(), 1, 2, 0, nullptr, nullptr);
    EXPECT_EQ(snes->settings.pad_mode[1], 3);

    // Without a mode per player, the source must not touch the mode: the keyboard leaves the 1 in
    // place where the game above would have changed it to 2.
    QarnLauncherCGameConfig shared = snes_game();
    shared.per_player_pad_modes = 0;
    auto one_mode = init(shared);
    one_mode->settings.pad_mode[0] = 1;
    launcher_model_set_source(one_mode.get(), 0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(one_mode->settings.pad_mode[0], 1);

    auto ps1 = init(ps1_game());  // a pad-mode list: the rule stays out
    launcher_model_set_source(ps1.get(), 0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(ps1->settings.pad_mode[0], 1);
}

TEST(LauncherModelSources, Labels) {
    QarnLauncherCGameConfig kbm = nes_game();
    kbm.mouse_offered = 1;
    auto m = init(kbm);
    // The mouse is added to the keyboard label for player 0 only. A pad shows its name unless that
    // is empty or the generic "Gamepad"; then the guid is shown, and "Gamepad" if there is no guid
    // either. Sources outside the range, or devices this game does not offer, read as "None".
    struct Case {
        int player, source, mouse_source;
        const char *name, *guid, *label;
    } cases[] = {
        {0, -1, 0, "", "", "None"},        {0, 7, 0, "", "", "None"},
        {0, 1, 0, "", "", "Keyboard"},     {0, 1, 1, "", "", "Keyboard + Mouse"},
        {1, 1, 1, "", "", "Keyboard"},     {0, 2, 0, "8BitDo", "abc", "8BitDo"},
        {0, 2, 0, "Gamepad", "abc", "abc"}, {0, 2, 0, "", "", "Gamepad"},
        {0, 3, 0, "", "", "None"},         {0, 4, 0, "", "", "None"},
    };
    // The fields are written directly because set_source would not store a source such as -1 or 7.
    // Each row sets all four inputs, since the model is shared and a name left by one row would
    // change the next label.
    for (const Case &c : cases) {
        m->settings.source[c.player] = c.source;
        m->settings.mouse_source = c.mouse_source;
        std::strcpy(m->pad_name[c.player], c.name);
        std::strcpy(m->settings.pad_guid[c.player], c.guid);
        EXPECT_STREQ(launcher_model_player_src_label(m.get(), c.player), c.label) << c.label;
    }
    auto ps1 = init(ps1_game());
    ps1->settings.source[0] = 3;
    EXPECT_STREQ(launcher_model_player_src_label(ps1.get(), 0), "PS1 Mouse");
    ps1->settings.source[0] = 4;
    EXPECT_STREQ(launcher_model_player_src_label(ps1.get(), 0), "GunCon");
    EXPECT_STREQ(launcher_model_player_src_label(nullptr, 0), "None");
    EXPECT_TRUE(launcher_model_source_is_pointer(3) && launcher_model_source_is_pointer(4));
    EXPECT_FALSE(launcher_model_source_is_pointer(2));
    EXPECT_TRUE(launcher_model_mouse_source_available(ps1.get()) && launcher_model_guncon_source_available(ps1.get()) &&
                launcher_model_negcon_mode_available(ps1.get()));
    EXPECT_FALSE(launcher_model_mouse_source_available(m.get()) || launcher_model_negcon_mode_available(nullptr));
}

TEST(LauncherModelSources, PadModes) {
    auto snes = init(snes_game());
    snes->settings.source[0] = 1;
    snes->settings.source[1] = 2;
    // Player 0 is on the keyboard, which holds mode 2 whatever is asked. Player 1 is on a pad: 7
    // ends as 2, -4 as 1, and 3 is refused, which leaves the 1 the row started with.
    struct Case {
        int player, mode, expected;
    } cases[] = {{0, 1, 2}, {0, 2, 2}, {0, 3, 2}, {1, 7, 2}, {1, -4, 1}, {1, 3, 1}};
    for (const Case &c : cases) {
        // The mode is put back before each row. Without this, the 2 left by the row that asks for
        // 7 would still be there when mode 3 is refused, and that row would read 2 and not 1.
        snes->settings.pad_mode[c.player] = c.player == 0 ? 2 : 1;
        launcher_model_set_pad_mode(snes.get(), c.player, c.mode);
        EXPECT_EQ(snes->settings.pad_mode[c.player], c.expected) << c.player << " " << c.mode;
    }
    EXPECT_EQ(launcher_model_active_button_count(snes.get(), 0), 12);

    auto ps1 = init(ps1_game());
    launcher_model_set_pad_mode(ps1.get(), 0, 3);
    EXPECT_EQ(ps1->settings.pad_mode[0], 3);
    EXPECT_EQ(launcher_model_active_button_count(ps1.get(), 0), 24);  // profile count: no list entry 3
    launcher_model_set_pad_mode(ps1.get(), 0, 1);
    EXPECT_EQ(ps1->settings.pad_mode[0], 1);
    launcher_model_set_pad_mode(ps1.get(), 0, 2);  // not in the list
    EXPECT_EQ(ps1->settings.pad_mode[0], 1);
    // Mode 3 belongs to the NeGcon: with that flag cleared, the request that succeeded above
    // leaves the mode at 1.
    QarnLauncherCGameConfig no_negcon = ps1_game();
    no_negcon.negcon_offered = 0;
    auto plain = init(no_negcon);
    launcher_model_set_pad_mode(plain.get(), 0, 3);
    EXPECT_EQ(plain->settings.pad_mode[0], 1);

    auto nes = init(nes_game());  // no pad-mode choice offered
    // Starting from 0, which is neither the requested mode nor 1, makes a change of either kind
    // visible.
    nes->settings.pad_mode[0] = 0;
    launcher_model_set_pad_mode(nes.get(), 0, 2);
    EXPECT_EQ(nes->settings.pad_mode[0], 0);
    EXPECT_EQ(launcher_model_active_button_count(nes.get(), 0), 8);
    // A null model answers with 12, not 0.
    EXPECT_EQ(launcher_model_active_button_count(nullptr, 0), 12);
}

TEST(LauncherModelSources, Ps1MousePairingAndSeatSwap) {
    auto m = init(ps1_game());
    EXPECT_TRUE(launcher_model_mouse_pair_available(m.get()));
    // Player 1 gets a pad with a name, a guid, a deadzone and a mode that differ from an empty
    // seat, so the swap below can be checked for each part of the seat.
    launcher_model_set_primary_source(m.get(), 2, 1, "Pad A", "guid-a");
    m->settings.deadzone[0] = 30;
    m->settings.pad_mode[0] = 3;
    // Player 1 holds a pad, player 2 nothing: choosing the mouse moves the pad to port 2.
    launcher_model_set_primary_source(m.get(), 3, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.source[0], 3);
    EXPECT_EQ(m->settings.source[1], 2);
    EXPECT_STREQ(m->settings.pad_guid[1], "guid-a");
    EXPECT_STREQ(m->pad_name[1], "Pad A");
    EXPECT_EQ(m->pad_instance[1], 1);
    EXPECT_EQ(m->settings.pad_slot[1], 2);
    EXPECT_EQ(m->settings.deadzone[1], 30);
    EXPECT_EQ(m->settings.pad_mode[1], 3);
    // Ports count from 1 and seats from 0: the mouse in seat 0 is port 1, while the pad sits in
    // seat 1. The second answer is the index to use with the settings arrays.
    EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 1);
    EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), 1);
    // The description has one player, yet two seats are shown while the pair is in use, so that
    // the pad's seat can be reached. The count falls back to 1 once the pair ends below.
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);

    launcher_model_set_primary_source(m.get(), 3, 0, nullptr, nullptr);  // again: nothing
    EXPECT_EQ(m->settings.source[1], 2);

    // Moving the mouse to port 2 exchanges the two seats, so the pad and its guid return to seat
    // 0.
    launcher_model_set_mouse_pair_port(m.get(), 2);
    EXPECT_EQ(m->settings.source[0], 2);
    EXPECT_EQ(m->settings.source[1], 3);
    EXPECT_STREQ(m->settings.pad_guid[0], "guid-a");
    EXPECT_EQ(launcher_model_mouse_pair_port(m.get()), 2);
    EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), 0);
    launcher_model_set_mouse_pair_port(m.get(), 2);  // already there
    EXPECT_EQ(m->settings.source[1], 3);

    // Player 2 holds the mouse: the mouse again does nothing; another choice frees port 2.
    launcher_model_set_primary_source(m.get(), 3, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.source[1], 3);
    launcher_model_set_primary_source(m.get(), 1, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.source[0], 1);
    EXPECT_EQ(m->settings.source[1], 0);
    EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m.get()), -1);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 1);

    // Both seats without a pad swap nothing; the same pad leaves player 2.
    launcher_model_set_source(m.get(), 1, 2, 0, "Pad B", "guid-b");
    launcher_model_set_primary_source(m.get(), 2, 0, "Pad B", "guid-b");
    EXPECT_EQ(m->settings.source[1], 0);
    launcher_model_set_source(m.get(), 1, 2, 1, "Pad C", "guid-c");
    launcher_model_set_primary_source(m.get(), 2, 0, "Pad B", "guid-b");
    EXPECT_EQ(m->settings.source[1], 2);
    // The seats are emptied by hand, so the mouse has no pad to move and simply takes seat 0.
    m->settings.source[0] = 0;
    m->settings.source[1] = 0;
    launcher_model_set_primary_source(m.get(), 3, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.source[0], 3);

    auto two = init(ps1_game(2));  // two players: no pairing
    EXPECT_FALSE(launcher_model_mouse_pair_available(two.get()));
    // Seat 1 is emptied first so that a moved pad would show up there. With two real players the
    // mouse replaces player 1's pad, and seat 1 must not receive it.
    two->settings.source[1] = 0;
    launcher_model_set_source(two.get(), 0, 2, 0, nullptr, nullptr);
    launcher_model_set_primary_source(two.get(), 3, 0, nullptr, nullptr);
    EXPECT_EQ(two->settings.source[0], 3);
    EXPECT_EQ(two->settings.source[1], 0);
}

TEST(LauncherModelPlayers, VisiblePlayersTabsAndPorts) {
    auto nes = init(nes_game());
    EXPECT_EQ(launcher_model_visible_player_count(nes.get()), 2);
    EXPECT_EQ(launcher_model_player_tabs(nes.get()), 2);
    // Each tab stands for a set bit of the mask, counted from the lowest. Bits 1 and 3 are set, so
    // tab 0 is port 1, tab 1 is port 3 and tab 2 has no port.
    nes->player_mask = 0b1010;
    EXPECT_EQ(launcher_model_controller_port(nes.get(), 0), 1);
    EXPECT_EQ(launcher_model_controller_port(nes.get(), 1), 3);
    EXPECT_EQ(launcher_model_controller_port(nes.get(), 2), -1);
    EXPECT_EQ(launcher_model_controller_port(nes.get(), -1), -1);
    // An empty mask means that no choice was made: tabs then equal ports, up to the two visible
    // players, so 1 gives 1 and 2 gives -1.
    nes->player_mask = 0;
    EXPECT_EQ(launcher_model_controller_port(nes.get(), 1), 1);
    EXPECT_EQ(launcher_model_controller_port(nes.get(), 2), -1);
    nes->player_mask = 0b100;
    EXPECT_EQ(launcher_model_player_tabs(nes.get()), 0);  // a single tab shows none
    nes->player_mask = 0b111;
    // The tab is clamped twice. Storing 12 keeps 7, the last seat; reading then limits it to the
    // tabs that exist now, so a mask with three bits answers 2. The stored 7 is not changed by the
    // read.
    launcher_model_set_player_tab(nes.get(), 12);
    EXPECT_EQ(nes->player_tab, 7);
    EXPECT_EQ(launcher_model_player_tab(nes.get()), 2);
    nes->player_tab = -3;
    EXPECT_EQ(launcher_model_player_tab(nes.get()), 0);
    // Hidden tabs count as none, and the current tab then reads as 0 even though 2 is stored.
    nes->hide_player_tabs = 1;
    nes->player_tab = 2;
    EXPECT_EQ(launcher_model_player_tabs(nes.get()), 0);
    EXPECT_EQ(launcher_model_player_tab(nes.get()), 0);

    auto snes = init(snes_game(6));
    EXPECT_EQ(launcher_model_visible_player_count(snes.get()), 6);
    auto ps1 = init(ps1_game(4));
    // A PlayStation game for four shows two seats until the multitap is switched on.
    EXPECT_EQ(launcher_model_visible_player_count(ps1.get()), 2);
    ps1->settings.multitap = 1;
    EXPECT_EQ(launcher_model_visible_player_count(ps1.get()), 4);
    auto one = init(snes_game(1));
    EXPECT_EQ(launcher_model_visible_player_count(one.get()), 1);
    EXPECT_EQ(launcher_model_player_tabs(one.get()), 0);
    EXPECT_EQ(launcher_model_player_tabs(nullptr), 0);
    EXPECT_EQ(launcher_model_controller_port(nullptr, 0), -1);
}

TEST(LauncherModelPlayers, FixedControllerAndTabbedDashboard) {
    QarnLauncherCFixedController mic{};
    mic.port = 1;
    mic.title = "Microphone";
    QarnLauncherCGameConfig g = nes_game();
    g.fixed_controller = &mic;
    auto m = init(g);
    EXPECT_EQ(launcher_model_fixed_controller(m.get(), 1), &mic);
    EXPECT_EQ(launcher_model_fixed_controller(m.get(), 0), nullptr);
    // The model follows the pointer to this object, so the change is seen without another init. An
    // empty title counts as no fixed controller, even though the port still matches.
    mic.title = "";
    EXPECT_EQ(launcher_model_fixed_controller(m.get(), 1), nullptr);
    EXPECT_EQ(launcher_model_fixed_controller(nullptr, 1), nullptr);
    EXPECT_EQ(launcher_model_dashboard_tabbed(m.get()), 0);
    // The flag is set on a local copy and the model is pointed at that, which leaves the profile
    // it came with unchanged.
    LauncherSystemProfile tabbed = *m->system_profile;
    tabbed.flags |= LAUNCHER_PROFILE_CARDS_AS_TABS;
    m->system_profile = &tabbed;
    EXPECT_EQ(launcher_model_dashboard_tabbed(m.get()), 1);
}

// The callback table takes a plain function, which cannot capture anything, so these globals carry
// the answer in and the received flag out. The context pointer goes unused.
int32_t g_max_slots_answer;
int32_t g_max_slots_flag;
int32_t ask_max_slots(void *, int32_t flag) {
    g_max_slots_flag = flag;
    return g_max_slots_answer;
}

TEST(LauncherModelPlayers, RoomMaximum) {
    QarnLauncherCNetplayCallbacks table{};
    table.create_max_slots = ask_max_slots;
    QarnLauncherCGameConfig g = snes_game(6);
    g.netplay = &table;
    g.netplay_enabled = 1;
    // An answer of 12 is cut to 8 and 3 is taken as it is. Answers of 1 and -1 are no usable room
    // size and fall back to the game's own 6 players.
    struct Case {
        int answer, expected;
    } cases[] = {{12, 8}, {3, 3}, {1, 6}, {-1, 6}};
    g_max_slots_answer = 0;
    auto m = init(g);
    for (const Case &c : cases) {
        g_max_slots_answer = c.answer;
        // The flag is reset to -1 so that the 1 read below must come from this row's call. The
        // caller passes 5 and the callback receives 1, so a nonzero flag is normalised on the way.
        g_max_slots_flag = -1;
        EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 5), c.expected) << c.answer;
        EXPECT_EQ(g_max_slots_flag, 1);
    }
    // The model reaches the table through its pointer, so removing the callback here takes effect
    // at once and the game's 6 players answer.
    table.create_max_slots = nullptr;
    EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 0), 6);
    auto one = init(snes_game(1));
    // A room needs at least two players, so a one-player game still gives 2.
    EXPECT_EQ(launcher_model_netplay_room_max_players(one.get(), 0), 2);
    auto nine = init(snes_game(8));
    EXPECT_EQ(launcher_model_netplay_room_max_players(nine.get(), 0), 8);
    EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 0), 2);
}

// Takes in all the capture flags together, so a step is also checked for flags it should have left
// alone. Values are filled in by position: the order here, in state_of and in the expected rows
// must stay the same.
struct CaptureState {
    int active, pad, alt, assist, hotkey, camera, index;
};

CaptureState state_of(const LauncherModel &m) {
    return {m.capture_active, m.capture_pad, m.capture_alt_slot, m.assist_capture, m.hotkey_capture, m.camera_capture,
            m.capture_index};
}

// The checks go field by field without stopping, so one failing step reports each field that
// differs, along with the step's name.
void expect_state(const LauncherModel &m, CaptureState want, const char *what) {
    const CaptureState got = state_of(m);
    EXPECT_EQ(got.active, want.active) << what;
    EXPECT_EQ(got.pad, want.pad) << what;
    EXPECT_EQ(got.alt, want.alt) << what;
    EXPECT_EQ(got.assist, want.assist) << what;
    EXPECT_EQ(got.hotkey, want.hotkey) << what;
    EXPECT_EQ(got.camera, want.camera) << what;
    EXPECT_EQ(got.index, want.index) << what;
}

TEST(LauncherModelCapture, KeyCaptureOnThisGame) {
    auto m = init(nes_game());
    // Captured bindings go to the player chosen here, so the results below are read from row 1.
    m->config_player = 1;
    launcher_model_begin_capture(m.get(), 8);  // past the NES's 8 buttons
    EXPECT_EQ(m->capture_active, 0);
    launcher_model_begin_capture(m.get(), 7);
    expect_state(*m, {1, 0, 0, 0, 0, 0, 7}, "begin 7");
    EXPECT_EQ(m->capture_mouse, 1);
    launcher_model_set_captured_key(m.get(), 44);
    EXPECT_EQ(m->settings.key_binds[1][7], 44);
    // Storing a key does not end the capture; that takes a separate call, such as the cancel
    // below.
    EXPECT_EQ(m->capture_active, 1);
    launcher_model_set_captured_pad(m.get(), 5);  // not a pad capture
    EXPECT_EQ(m->settings.pad_binds[1][7], 0);
    launcher_model_begin_pad_capture(m.get(), 3);
    launcher_model_set_captured_key(m.get(), 9);  // not a key capture
    EXPECT_EQ(m->settings.key_binds[1][3], 0);
    launcher_model_set_captured_pad(m.get(), 104);
    EXPECT_EQ(m->settings.pad_binds[1][3], 104);
    // After a cancel, a late pad code is ignored and the 104 stays.
    launcher_model_cancel_capture(m.get());
    launcher_model_set_captured_pad(m.get(), 1);
    EXPECT_EQ(m->settings.pad_binds[1][3], 104);
}

TEST(LauncherModelCapture, BeginAndCancelRules) {
    auto m = init(nes_game());
    // The steps share one model and run in order, so each row also expects what earlier rows left
    // behind. Ending a capture clears its flag but not its index or slot: "hotkey ends button"
    // still shows slot 1 and index 2. A refused begin changes nothing. The accepted limits are
    // hotkey 20 and camera 11.
    struct Step {
        const char *what;
        void (*act)(LauncherModel *);
        CaptureState want;
    } steps[] = {
        {"hotkey 4", [](LauncherModel *x) { launcher_model_begin_hk_capture(x, 4); }, {0, 0, 0, 0, 1, 0, 0}},
        {"hotkey 21 refused", [](LauncherModel *x) { launcher_model_begin_hk_capture(x, 21); }, {0, 0, 0, 0, 1, 0, 0}},
        {"camera 11 ends hotkey", [](LauncherModel *x) { launcher_model_begin_camera_capture(x, 11); },
         {0, 0, 0, 0, 0, 1, 0}},
        {"camera 12 refused", [](LauncherModel *x) { launcher_model_begin_camera_capture(x, 12); },
         {0, 0, 0, 0, 0, 1, 0}},
        {"slot 1 ends camera", [](LauncherModel *x) { launcher_model_begin_capture_slot(x, 2, 1); },
         {1, 0, 1, 0, 0, 0, 2}},
        {"hotkey ends button", [](LauncherModel *x) { launcher_model_begin_hk_capture(x, 0); }, {0, 0, 1, 0, 1, 0, 2}},
        {"pad 5 ends hotkey", [](LauncherModel *x) { launcher_model_begin_pad_capture(x, 5); }, {1, 1, 0, 0, 0, 0, 5}},
        {"pad 30 keeps the capture", [](LauncherModel *x) { launcher_model_begin_pad_capture(x, 30); },
         {1, 1, 0, 0, 0, 0, 5}},
        {"camera ends button and pad", [](LauncherModel *x) { launcher_model_begin_camera_capture(x, 3); },
         {0, 0, 0, 0, 0, 1, 5}},
        {"pad 30 without capture", [](LauncherModel *x) { launcher_model_begin_pad_capture(x, 30); },
         {0, 0, 0, 0, 0, 1, 5}},
        {"button cancel leaves camera", [](LauncherModel *x) { launcher_model_cancel_capture(x); },
         {0, 0, 0, 0, 0, 1, 5}},
        {"camera cancel", [](LauncherModel *x) { launcher_model_cancel_camera_capture(x); }, {0, 0, 0, 0, 0, 0, 5}},
        {"slot 0", [](LauncherModel *x) { launcher_model_begin_capture_slot(x, 1, 0); }, {1, 0, 0, 0, 0, 0, 1}},
        {"hotkey 20", [](LauncherModel *x) { launcher_model_begin_hk_capture(x, 20); }, {0, 0, 0, 0, 1, 0, 1}},
        {"hotkey cancel", [](LauncherModel *x) { launcher_model_cancel_hk_capture(x); }, {0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Step &s : steps) {
        s.act(m.get());
        expect_state(*m, s.want, s.what);
    }
    // Cancelling clears the capture flags only; the last accepted hotkey and camera index remain.
    EXPECT_EQ(m->hotkey_index, 20);
    EXPECT_EQ(m->camera_index, 3);
}

QarnLauncherCGameConfig assist_game(const int32_t *keys, const int32_t *pads) {
    QarnLauncherCGameConfig g = nes_game();
    g.hotkey_count = 4;
    g.assist_pad_button = 3;  // binding 2 takes a button mask
    // The mask has one bit per binding, so 0b10 locks the key of binding 1 and no other. Its pad
    // button can still be captured.
    g.assist_lock_mask = 0b10;
    g.default_hotkey_keys = keys;
    g.default_hotkey_pads = pads;
    return g;
}

TEST(LauncherModelCapture, AssistCapturesLocksAndMaskCodes) {
    const int32_t keys[16] = {65, 64, 43, 66}, pads[16] = {1, 2, 1003, 4};
    auto m = init(assist_game(keys, pads));
    // Each begin ends the other kind, so after these three calls the camera capture is on and the
    // hotkey capture is off. That is the state the assist captures below start from.
    launcher_model_begin_camera_capture(m.get(), 2);
    launcher_model_begin_hk_capture(m.get(), 1);
    launcher_model_begin_camera_capture(m.get(), 2);
    launcher_model_begin_assist_capture(m.get(), 1, 0);  // key capture of a locked binding
    EXPECT_EQ(m->capture_active, 0);
    launcher_model_begin_assist_capture(m.get(), 4, 1);  // beyond assist_count
    EXPECT_EQ(m->capture_active, 0);
    launcher_model_begin_assist_capture(m.get(), 0, 0);
    expect_state(*m, {1, 0, 0, 1, 0, 1, 0}, "assist key 0 keeps the camera capture");
    launcher_model_set_captured_key(m.get(), 20);
    EXPECT_EQ(m->settings.assist_keys[0], 20);
    // The key went to the assist list and not to player 0's button with the same index, which a
    // plain key capture would have written.
    EXPECT_EQ(m->settings.key_binds[0][0], 0);
    m->capture_index = 1;  // a locked binding takes no key even mid-capture
    launcher_model_set_captured_key(m.get(), 21);
    EXPECT_EQ(m->settings.assist_keys[1], 64);

    // Set by hand to put both captures on at once: starting an assist capture ends the hotkey one
    // and leaves the camera one running.
    m->hotkey_capture = 1;
    launcher_model_begin_assist_capture(m.get(), 1, 1);
    expect_state(*m, {1, 1, 0, 1, 0, 1, 1}, "assist pad 1");
    // Code 0 is stored as -1 for a binding whose key is locked. The unlocked binding 0 below keeps
    // the plain 0.
    launcher_model_set_captured_pad(m.get(), 0);
    EXPECT_EQ(m->settings.assist_pads[1], -1);
    launcher_model_begin_assist_capture(m.get(), 0, 1);
    launcher_model_set_captured_pad(m.get(), 0);
    EXPECT_EQ(m->settings.assist_pads[0], 0);
    launcher_model_set_captured_pad(m.get(), 1008);
    EXPECT_EQ(m->settings.assist_pads[0], 1008);

    // The general lock acts on the keys of all bindings. The key capture for binding 3 is refused,
    // so the index stays at 0, while the pad capture is accepted and stores 0 as -1, as for a
    // binding locked by the mask.
    m->assist_locked = 1;
    launcher_model_begin_assist_capture(m.get(), 3, 0);
    EXPECT_EQ(m->capture_index, 0);
    launcher_model_begin_assist_capture(m.get(), 3, 1);
    launcher_model_set_captured_pad(m.get(), 0);
    EXPECT_EQ(m->settings.assist_pads[3], -1);

    // A plain binding gets the button plus one, so button 20 gives 21. Binding 2 gets 1000 plus
    // the button's bit, so button 4 gives 1000 + 16 = 1016. A button out of range gives 0, and the
    // two forms differ in range: 31 is valid as a plain button but not as a mask.
    struct Code {
        int index, button;
        int32_t code;
    } codes[] = {{0, 0, 1}, {0, 20, 21}, {2, 0, 1001}, {2, 4, 1016}, {2, 20, 1000 + (1 << 20)},
                 {2, 31, 0}, {0, 31, 32}, {0, 32, 0}, {2, -1, 0}};
    for (const Code &c : codes)
        EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), c.index, c.button), c.code)
            << c.index << " " << c.button;
}

TEST(LauncherModelCapture, MapAllWalksTwentyFourButtons) {
    // The button index captured at each step. It holds each of 0 to 23 once but not in numeric
    // order; step 4, for example, captures button 16.
    const int order[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
    // The same walk runs with an empty seat and with a pad: the source of the configured player
    // decides whether keys or pad buttons are captured.
    for (int pad : {0, 1}) {
        auto m = init(ps1_game(2));
        m->config_player = 1;
        if (pad) launcher_model_set_source(m.get(), 1, 2, 0, "Pad", "guid");
        launcher_model_begin_map_all(m.get());
        EXPECT_EQ(m->map_all_active, 1);
        EXPECT_EQ(m->capture_wait_release, 0);
        expect_state(*m, {1, pad, 0, 0, 0, 0, 0}, "step 0");
        for (int step = 1; step < 24; ++step) {
            launcher_model_map_all_advance(m.get());
            EXPECT_EQ(m->map_all_step, step);
            // From the second step on, a pad walk waits for a release, so that the button still
            // held from the last step is not taken for the next one. Key walks do not wait.
            EXPECT_EQ(m->capture_wait_release, pad);
            expect_state(*m, {1, pad, 0, 0, 0, 0, order[step]}, "advance");
        }
        // The 24th advance finds no further step and clears the walk, its step count and the
        // capture.
        launcher_model_map_all_advance(m.get());
        EXPECT_EQ(m->map_all_active, 0);
        EXPECT_EQ(m->map_all_step, 0);
        EXPECT_EQ(m->capture_wait_release, 0);
        EXPECT_EQ(m->capture_active, 0);
        EXPECT_EQ(m->capture_pad, 0);
        launcher_model_map_all_advance(m.get());  // not active: nothing
        EXPECT_EQ(m->capture_active, 0);
    }
    // Only the PS1 profile (and a PS2 profile with the flag) walks; the NES stops
    // at its 8 buttons, keeping the last capture.
    auto nes = init(nes_game());
    launcher_model_begin_map_all(nes.get());
    EXPECT_EQ(nes->map_all_active, 0);
    QarnLauncherCGameConfig ps2 = ps1_game(2);
    ps2.console_name = "PLAYSTATION 2";
    auto p2 = init(ps2);
    launcher_model_begin_map_all(p2.get());
    EXPECT_EQ(p2->map_all_active, 0);
    LauncherSystemProfile flagged = *p2->system_profile;
    flagged.flags |= LAUNCHER_PROFILE_MAP_ALL;
    // Eight buttons are fewer than the walk asks for, which brings out the range check while the
    // walk is running.
    flagged.button_count = 8;
    p2->system_profile = &flagged;
    launcher_model_begin_map_all(p2.get());
    EXPECT_EQ(p2->map_all_active, 1);
    for (int step = 1; step <= 4; ++step) launcher_model_map_all_advance(p2.get());
    EXPECT_EQ(p2->capture_index, 3);  // step 4 is button 16: out of range
    // Starting a hotkey capture and then cancelling the button capture ends the walk, but the
    // hotkey capture goes on, since it has its own cancel.
    launcher_model_begin_hk_capture(p2.get(), 2);
    launcher_model_cancel_capture(p2.get());
    EXPECT_EQ(p2->map_all_active, 0);
    EXPECT_EQ(p2->hotkey_capture, 1);
    flagged.button_count = 0;
    launcher_model_begin_map_all(p2.get());
    EXPECT_EQ(p2->map_all_active, 1);
    EXPECT_EQ(p2->capture_active, 0);
}

TEST(LauncherModelCapture, ResetsFromTheDefaults) {
    QarnLauncherCSettings defaults{};
    for (int b = 0; b < 24; ++b) {
        // Each value names its table and its button, so a copy from the wrong place shows: key 3
        // must come back as 103 and pad button 23 as 223.
        defaults.key_binds[1][b] = 100 + b;
        defaults.pad_binds[1][b] = 200 + b;
    }
    QarnLauncherCGameConfig g = nes_game();
    g.defaults = &defaults;
    auto m = init(g);
    m->settings.key_binds[1][3] = 7;
    // Player 0 gets the same change and must still hold it after player 1 is reset.
    m->settings.key_binds[0][3] = 7;
    launcher_model_reset_player_bindings(m.get(), 1);
    EXPECT_EQ(m->settings.key_binds[1][3], 103);
    EXPECT_EQ(m->settings.pad_binds[1][23], 223);
    EXPECT_EQ(m->settings.key_binds[0][3], 7);
    // With this flag at 0 the reset does nothing, even though defaults exist: the 7 stays.
    m->keybinds_backed = 0;
    m->settings.key_binds[1][3] = 7;
    launcher_model_reset_player_bindings(m.get(), 1);
    EXPECT_EQ(m->settings.key_binds[1][3], 7);
    auto no_defaults = init(nes_game());
    no_defaults->settings.key_binds[0][0] = 9;
    launcher_model_reset_player_bindings(no_defaults.get(), 0);
    EXPECT_EQ(no_defaults->settings.key_binds[0][0], 9);

    const int32_t keys[16] = {65, 64, 43, 66}, pads[16] = {1, 2, 1003, 4};
    auto a = init(assist_game(keys, pads));
    // The filler 77 appears in neither default list, so a binding that still holds it was skipped
    // by the reset.
    for (int i = 0; i < 4; ++i) a->settings.assist_keys[i] = a->settings.assist_pads[i] = 77;
    launcher_model_reset_assist_bindings(a.get());
    EXPECT_EQ(a->settings.assist_keys[0], 65);
    EXPECT_EQ(a->settings.assist_keys[1], 77);  // locked by the mask
    EXPECT_EQ(a->settings.assist_pads[1], 2);
    EXPECT_EQ(a->settings.assist_pads[2], 1003);
    // The general lock keeps all assist keys out of the reset, while the pad buttons still return
    // to their defaults: key 0 stays 77 and pad 0 becomes 1.
    a->assist_locked = 1;
    a->settings.assist_keys[0] = a->settings.assist_pads[0] = 77;
    launcher_model_reset_assist_bindings(a.get());
    EXPECT_EQ(a->settings.assist_keys[0], 77);
    EXPECT_EQ(a->settings.assist_pads[0], 1);
}

TEST(LauncherModelInput, Clamps) {
    QarnLauncherCGameConfig g = nes_game();
    g.mouse_offered = 1;
    g.gyro_offered = 1;
    auto m = init(g);
    // Each row sets a value and then adds a delta, with both results held to 0 to 100. In the last
    // row, 40 plus the largest int does not fit in an int, so the sum must be formed without
    // overflowing to end at 100.
    struct Deadzone {
        int set, delta, expected;
    } dz[] = {{50, 0, 50}, {150, 0, 100}, {-5, 0, 0}, {95, 10, 100}, {5, -10, 0}, {40, 2147483647, 100}};
    for (const Deadzone &d : dz) {
        launcher_model_set_deadzone(m.get(), 1, d.set);
        launcher_model_deadzone_delta(m.get(), 1, d.delta);
        EXPECT_EQ(m->settings.deadzone[1], d.expected) << d.set << " " << d.delta;
    }
    // One input goes to both setters to show their different ranges: the mouse keeps 0.01 to 0.5
    // and the gyro 0.25 to 4. An input of 2 therefore becomes 0.5 for the mouse and stays 2 for
    // the gyro.
    struct Sens {
        float in, mouse, gyro;
    } sens[] = {{2.0f, 0.5f, 2.0f}, {0.0f, 0.01f, 0.25f}, {0.2f, 0.2f, 0.25f}, {9.0f, 0.5f, 4.0f}};
    for (const Sens &s : sens) {
        launcher_model_set_mouse_sensitivity(m.get(), s.in);
        launcher_model_set_gyro_sensitivity(m.get(), s.in);
        EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, s.mouse) << s.in;
        EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, s.gyro) << s.in;
    }
    launcher_model_set_mouse_bind(m.get(), 0, -7);
    launcher_model_set_mouse_bind(m.get(), 2, 4);
    launcher_model_set_mouse_bind(m.get(), 3, 4);
    EXPECT_EQ(m->settings.mouse_buttons[0], -1);
    EXPECT_EQ(m->settings.mouse_buttons[2], 4);
    // The starting values are read rather than assumed, so the check holds whatever init chose.
    const int32_t ix = m->settings.mouse_invert_x, iy = m->settings.mouse_invert_y;
    launcher_model_toggle_mouse_invert_x(m.get());
    launcher_model_toggle_mouse_invert_y(m.get());
    EXPECT_EQ(m->settings.mouse_invert_x, !ix);
    EXPECT_EQ(m->settings.mouse_invert_y, !iy);

    // Player 0 starts on a pad, so that turning on the keyboard mouse visibly moves the seat to
    // the keyboard and drops the pad's slot and guid.
    launcher_model_set_source(m.get(), 0, 2, 3, "Pad", "guid");
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_EQ(m->settings.source[0], 1);
    EXPECT_EQ(m->settings.mouse_source, 1);
    EXPECT_EQ(m->settings.pad_slot[0], 0);
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    launcher_model_set_mouse_source(m.get(), 0);
    EXPECT_EQ(m->settings.mouse_source, 0);

    auto plain = init(nes_game());  // no gyro, no keyboard mouse offered
    plain->settings.gyro_sensitivity = 1.0f;
    launcher_model_set_gyro_sensitivity(plain.get(), 3.0f);
    EXPECT_FLOAT_EQ(plain->settings.gyro_sensitivity, 1.0f);
    launcher_model_set_mouse_source(plain.get(), 1);
    EXPECT_EQ(plain->settings.mouse_source, 0);
}

// Every pad code a capture can store reads back from its text.
TEST(LauncherModelInput, CapturedPadCodesRoundTripThroughTheVocabulary) {
    // The codes fall into three groups: 1 to 21 for buttons, 100 to 111 for six axes with two
    // directions each, and 1000 plus a bit mask for button combinations.
    std::vector<int32_t> codes;
    for (int b = 0; b <= 20; ++b) codes.push_back(b + 1);
    for (int axis = 0; axis < 6; ++axis)
        for (int dir = 0; dir < 2; ++dir) codes.push_back(100 + 2 * axis + dir);
    // Both masks have two bits set, here 1000 + 16 + 512 = 1528, because a mask with a single bit
    // does not read back as itself.
    codes.push_back(1000 + (1 << 4) + (1 << 9));
    codes.push_back(1000 + (1 << 0) + (1 << 20));
    for (int32_t code : codes) {
        char text[128];
        cyc_pad_text(code, text, sizeof text);
        // No code in the list is -1, so a parse that reports success without writing a value is
        // caught.
        int32_t back = -1;
        EXPECT_EQ(cyc_pad_parse(text, &back), 1) << code << " " << text;
        EXPECT_EQ(back, code) << text;
    }
    // A one-button mask has the plain button's text and reads back as that
    // button, which the runtime evaluates the same way.
    for (int b = 0; b <= 20; ++b) {
        char text[64];
        cyc_pad_text(1000 + (1 << b), text, sizeof text);
        int32_t back = -1;
        // A failed parse stops the test here, as the value compared next would mean nothing. For
        // button 4, code 1016 must come back as 5.
        ASSERT_EQ(cyc_pad_parse(text, &back), 1);
        EXPECT_EQ(back, b + 1) << text;
    }
}

}  // namespace
