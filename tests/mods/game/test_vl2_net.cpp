// The netplay settings profile against the harness, with the real session
// settings registry: each key's applier through the session text, the
// offered text, the Mods selection against the command-line groups, the
// seal and lock across the mods, restore, the undone apply when the board
// refuses the slowdown lines, and the "[netplay]" lines.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cyc/nes_session_config.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_slowdown.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_machine.h"
#include "tests/mods/game/harness_netplay.h"

namespace {

// Co-op on, the character on in reskin mode, everything else off.
const std::string kValid = "3:1:0:0:1:0:1:1:3:0:0:0:0:0:0:0:0:0:1";

// Turns a profile into the same colon-separated text that the vl2 key carries, so tests compare
// whole profiles as strings and a mismatch prints every number. Fields are counted from 0 in this
// suite: field 0 is the leading 3 and field 18 is the last number.
std::string text(const vl2_net_profile &p) {
    char buffer[NES_NETPLAY_SESSION_VALUE];
    vl2_net_format(p, buffer, sizeof buffer);
    return buffer;
}

// Fixture over state that outlives a single test: the session registry, the mods' live settings
// and the harness machine. SetUp brings them to a known offline state and TearDown ends a match
// that a test leaves applied.
class Vl2Net : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        harness::set_extra_lines_board(true);
        harness::reset_netplay();
        // The restore has to come before the setters below, because a profile setter does nothing
        // while a match is sealed. The netplay harness is reset again afterwards, so that the seat
        // calls a test compares start from an empty list.
        nes_netplay_session_restore();
        harness::reset_netplay();
        // The offline settings: every mod off.
        harness::commit({}, {});
        vl2_ws_set_mod_enabled(false);
        vl2_ws_configure(nullptr, "widened", "edges");
        harness::set_width(256);
    }
    // GoogleTest runs this after a failed ASSERT too, so a test that stops in the middle of a
    // match does not leave the next one with locked setters.
    void TearDown() override { nes_netplay_session_restore(); }

    // Ready for a co-op match: the feature selected.
    static void ready() { harness::select_feature("vorlen-2-usa.coop", "coop", true); }
    // Applies a session text's lines (after the header) through the real
    // registry; "" on success, else its error.
    static std::string session(const std::string &lines) {
        // The error buffer is local, but the returned std::string is built from it before the
        // function ends, so callers hold their own copy.
        char error[256] = "";
        const std::string t = "nes-session/1\n" + lines;
        return nes_netplay_session_apply(t.c_str(), error, sizeof error) ? "" : error;
    }
    // Builds a complete session text in registry order. As vl2 comes last, an error naming vl2
    // means that the timing and vw values were already accepted.
    static std::string match(const std::string &vl2, const std::string &vw = "256", const std::string &timing = "0:0") {
        return session("timing=" + timing + "\nvw=" + vw + "\nvl2=" + vl2 + "\n");
    }
};

TEST_F(Vl2Net, KeysRegisteredAfterTheRunnersInOrder) {
    char buffer[512];
    nes_netplay_session_describe(buffer, sizeof buffer);
    // This is the baseline for the offered texts further down. With the mods off, fields 6, 7, 8,
    // 15 and 18 are still nonzero: 6 to 8 are tied to the character mode, while 15 and 18 are
    // settings whose offline value is 1.
    EXPECT_EQ(std::string(buffer), "nes-session/1\ntiming=0:0\nvw=256\nvl2=3:0:0:0:0:0:1:1:3:0:0:0:0:0:0:1:0:0:1\n");
    EXPECT_EQ(harness::runner_key_calls(), 1);
    EXPECT_TRUE(nes_netplay_session_has("timing") && nes_netplay_session_has("vw") && nes_netplay_session_has("vl2"));
}

// The timing value is region:lines. The region must equal the machine's own, and the lines must be
// a plain number from 0 to 262 with nothing after it. A board without extra lines still accepts 0,
// as there is nothing to add.
TEST_F(Vl2Net, TimingTable) {
    struct Case {
        const char *value;
        bool board, ok;
        unsigned lines;
    };
    const Case cases[] = {
        {"0:0", true, true, 0},     {"0:262", true, true, 262}, {"0:17", true, true, 17},
        {"1:0", true, false, 0},    {"0:263", true, false, 0},  {"0:5x", true, false, 0},
        {"0:5 ", true, false, 0},   {"0", true, false, 0},      {"0:5:1", true, false, 0},
        {"", true, false, 0},       {"0:-1", true, false, 0},   {"0:5", false, false, 0},
        {"0:0", false, true, 0},
    };
    for (const Case &c : cases) {
        harness::set_extra_lines_board(c.board);
        // The text stops after timing, so even a good value ends in an error. The message tells
        // the two apart: a complaint about the missing vw means timing was applied, while "cannot
        // apply" means it was refused.
        const std::string error = session(std::string("timing=") + c.value + "\n");
        // Applied, the registry goes on to the keys not given.
        EXPECT_EQ(error, c.ok ? "host did not settle 'vw'" : "cannot apply timing=" + std::string(c.value)) << c.value;
        // A refused value must leave no extra lines behind. The row "1:0" comes straight after
        // "0:17" and expects 0, not 17.
        EXPECT_EQ(harness::machine_extra_lines(), c.lines) << c.value;
    }
    // With the machine in region 1 the answers swap: 1:0, refused in the table, is now accepted,
    // and 0:0 is refused.
    harness::set_region(1);
    EXPECT_EQ(session("timing=1:0\n"), "host did not settle 'vw'");
    EXPECT_EQ(session("timing=0:0\n"), "cannot apply timing=0:0");
}

// Accepted widths are even numbers from 256 to 864, written as bare digits. 257 fails for being
// odd, 866 for being too large, and "+300" and "300 " for their extra character although the
// number itself is in range.
TEST_F(Vl2Net, WidthTable) {
    struct Case {
        const char *value;
        bool ok;
    };
    const Case cases[] = {{"864", true}, {"256", true}, {"426", true}, {"255", false}, {"257", false},
                          {"866", false}, {"300px", false}, {"", false}, {"+300", false}, {"300 ", false},
                          {"-256", false}, {"99999999999", false}};
    for (const Case &c : cases) {
        const std::string error = session(std::string("timing=0:0\nvw=") + c.value + "\n");
        // As in the timing table, success shows as a complaint about the next key, here vl2.
        EXPECT_EQ(error, c.ok ? "host did not settle 'vl2'" : "cannot apply vw=" + std::string(c.value)) << c.value;
    }
    // The session width is what the co-op simulation plans for while sealed.
    ready();
    // Without a seal the function hands back its argument. Under the seal below, the same 300
    // gives 864, so the simulation follows the agreed width and not the local one.
    EXPECT_EQ(vl2_net_simulation_width(300), 300);
    ASSERT_EQ(match(kValid, "864"), "");
    EXPECT_EQ(vl2_net_simulation_width(300), 864);
    char buffer[512];
    nes_netplay_session_describe(buffer, sizeof buffer);
    // The harness width is still 256 from SetUp, so finding 864 here shows that a sealed session
    // describes its own width.
    EXPECT_NE(std::string(buffer).find("\nvw=864\n"), std::string::npos);
}

// Checks the rules inside the value itself. Fields 6 and 8 follow from field 5: with field 5 at 0
// they must be 1 and 3, and with field 5 at 1 they must be 2 and 2. Field 16 is a line count up to
// 262. The row at 426 is well formed and fails because independent view needs width 256.
TEST_F(Vl2Net, ProfileTable) {
    struct Case {
        const char *name;
        std::string value;
        std::string vw;
    };
    const std::vector<Case> failing = {
        {"version 2", "2:1:0:0:1:0:1:1:3:0:0:0:0:0:0:0:0:0:1", "256"},
        {"18 numbers", "3:1:0:0:1:0:1:1:3:0:0:0:0:0:0:0:0:0", "256"},
        {"20 numbers", kValid + ":0", "256"},
        {"trailing space", kValid + " ", "256"},
        {"trailing colon", kValid + ":", "256"},
        {"field 6 not field 5 + 1", "3:1:0:0:1:0:2:1:3:0:0:0:0:0:0:0:0:0:1", "256"},
        {"field 7 not 1", "3:1:0:0:1:0:1:2:3:0:0:0:0:0:0:0:0:0:1", "256"},
        {"field 8 not 3 - field 5", "3:1:0:0:1:1:2:1:3:0:0:0:0:0:0:0:0:0:1", "256"},
        {"co-op off", "3:0:0:0:1:0:1:1:3:0:0:0:0:0:0:0:0:0:1", "256"},
        {"co-op without the character", "3:1:0:0:0:0:1:1:3:0:0:0:0:0:0:0:0:0:1", "256"},
        {"field 1 is 2", "3:2:0:0:1:0:1:1:3:0:0:0:0:0:0:0:0:0:1", "256"},
        {"negative", "3:1:0:0:1:0:1:1:3:0:0:-1:0:0:0:0:0:0:1", "256"},
        {"263 lines", "3:1:0:0:1:0:1:1:3:0:0:0:0:0:0:0:263:0:1", "256"},
        {"independent view at 426", "3:1:1:0:1:0:1:1:3:0:0:0:0:0:0:0:0:0:1", "426"},
        {"empty", "", "256"},
        {"letters", "3:a", "256"},
    };
    // Co-op is selected up front, so that a refusal below comes from the value and not from the
    // missing selection, which has its own message.
    ready();
    for (const Case &c : failing) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(match(c.value, c.vw), "cannot apply vl2=" + c.value) << c.name;
        // A malformed or inconsistent value is refused silently. The "[netplay]" lines are kept
        // for values that are valid but cannot be used on this machine, which the refusals test
        // covers.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_FALSE(vl2_net_sealed()) << c.name;
        EXPECT_TRUE(harness::seat_calls().empty()) << c.name;
        EXPECT_EQ(vl2_coop_enabled(), 0) << c.name;
    }
    // The valid value applies: co-op on for two players, the character on in
    // reskin mode, everything else off; sealed.
    EXPECT_EQ(match(kValid), "");
    EXPECT_TRUE(vl2_net_sealed());
    // Exactly one entry, although sixteen bad values were tried first: a refused value must not
    // reach the seat point.
    EXPECT_EQ(harness::seat_calls(), std::vector<std::string>{"enter vorlen-2-usa.coop/coop 2"});
    EXPECT_EQ(harness::seat_players(), 2);
    EXPECT_EQ(vl2_coop_enabled(), 1);
    EXPECT_EQ(text(vl2_net_current()), kValid);
    // Independent view with the session width 256 applies too.
    EXPECT_EQ(match("3:1:1:1:1:1:2:1:2:0:0:1:0:0:0:0:0:1:0"), "");
    // This second value was applied on top of the first without a restore between them, so a new
    // profile can replace a sealed one.
    EXPECT_EQ(text(vl2_net_current()), "3:1:1:1:1:1:2:1:2:0:0:1:0:0:0:0:0:1:0");
}

// The values here are well formed, and it is the local setup that cannot honour them. The caller
// still gets the plain "cannot apply" error, while the reason goes to stderr for the player.
// Fields 9 and 10, slide and charge, each need the sister image.
TEST_F(Vl2Net, NetplayLinesOfTheRefusals) {
    struct Case {
        const char *name;
        std::string value;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"co-op not selected", kValid,
         "[netplay] turn on vorlen-2-usa.coop / coop in Mods before opening or joining a room\n"},
        {"no sister image", "3:1:0:0:1:0:1:1:3:1:0:0:0:0:0:0:0:0:1",
         "[netplay] Vorlen 4 source: Select your Vorlen 4 (USA) ROM in Mods\n"},
        {"charge, no sister image", "3:1:0:0:1:0:1:1:3:0:1:0:0:0:0:0:0:0:1",
         "[netplay] Vorlen 4 source: Select your Vorlen 4 (USA) ROM in Mods\n"},
        {"scheduled mutations", kValid, "[netplay] scheduled QA mutations require local play\n"},
    };
    for (const Case &c : cases) {
        harness::reset_netplay();
        ready();
        const std::string name = c.name;
        // Undoes the selection that ready() has just made, leaving the rest of the row's setup the
        // same.
        if (name == "co-op not selected") harness::select_feature("vorlen-2-usa.coop", "coop", false);
        if (name == "scheduled mutations") vl2_net_note_option("--vl2bp-toggle");
        testing::internal::CaptureStderr();
        EXPECT_EQ(match(c.value), "cannot apply vl2=" + c.value) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
        EXPECT_FALSE(vl2_net_sealed()) << c.name;
        EXPECT_EQ(harness::seat_players(), 0) << c.name;
        nes_netplay_session_restore();
    }
}

TEST_F(Vl2Net, OfferedSessionText) {
    // Weapon cycling is on in the live settings but is not selected in Mods. Field 11 therefore
    // shows which source an offer was built from: 1 for the live profile, 0 for the selection.
    vl2_weapons_set(true);
    char buffer[512];
    // Catalog closed: the live profile.
    nes_netplay_session_describe_offer(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), "nes-session/1\ntiming=0:0\nvw=256\nvl2=3:0:0:0:0:0:1:1:3:0:0:1:0:0:0:1:0:0:1\n");
    // Catalog open: the Mods selection, widescreen on at the stock width.
    harness::set_mods_enabled(true);
    harness::select_feature("zuvudoz.widescreen", "widescreen", true);
    // Selecting slowdown shows up twice in the offer, as the 262 in timing and the 262 in field
    // 16.
    harness::select_feature("vorlen-2-usa.enhancement.slowdown", "slowdown", true);
    nes_netplay_session_describe_offer(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer),
              "nes-session/1\ntiming=0:262\nvw=426\nvl2=3:0:0:0:0:0:1:1:3:0:0:0:1:0:0:1:262:0:1\n");
    // At the stock 256 the widescreen offer was raised to 426, but a width that is already wide is
    // offered unchanged.
    harness::set_width(512);
    nes_netplay_session_describe_offer(buffer, sizeof buffer);
    EXPECT_NE(std::string(buffer).find("\nvw=512\n"), std::string::npos);
}

// The choice between selection and live settings is made per option group. A group named on the
// command line keeps its live value, and the others take the selection. With --coop-p1 given, the
// selected co-op is ignored and field 1 stays 0, while field 11 also drops to 0 because weapon
// cycling was neither selected nor named.
TEST_F(Vl2Net, OfferTakesTheModsSelectionUnlessOnTheCommandLine) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> features;  // selected
        std::map<std::string, std::string> options;
        const char *cli;  // an option given on the command line, or none
        std::string offered;
    };
    vl2_weapons_set(true);  // live: weapon cycling on, all else off
    const std::string live = "3:0:0:0:0:0:1:1:3:0:0:1:0:0:0:1:0:0:1";
    // The selection's answer with nothing selected (weapon cycling off).
    const std::string none = "3:0:0:0:0:0:1:1:3:0:0:0:0:0:0:1:0:0:1";
    const std::vector<Case> cases = {
        {"nothing selected", {}, {}, nullptr, none},
        {"weapons on the command line", {}, {}, "--weapon-cycle", live},
        {"co-op with its options",
         {{"vorlen-2-usa.coop", "coop"}},
         {{"vorlen-2-usa.coop/coop/coop-view", "split"},
          {"vorlen-2-usa.coop/coop/player-one", "brask"},
          {"vorlen-2-usa.coop/coop/wait-both", "true"},
          {"vorlen-2-usa.coop/coop/separate-flasks", "false"}},
         "--weapon-cycle", "3:1:1:1:0:0:1:1:3:0:0:1:0:0:0:1:0:1:0"},
        {"co-op on the command line", {{"vorlen-2-usa.coop", "coop"}}, {}, "--coop-p1", none},
        {"character in full mode",
         {{"vorlen-2-usa.character.brask", "brask"}},
         {{"vorlen-2-usa.character.brask/brask/mode", "brask"}},
         "--weapon-cycle", "3:0:0:0:1:1:2:1:2:0:0:1:0:0:0:1:0:0:1"},
        {"character on the command line", {{"vorlen-2-usa.character.brask", "brask"}}, {}, "--brask-mode", none},
        {"backports", {{"vorlen-2-usa.backport.vl4", "slide"}, {"vorlen-2-usa.backport.vl4", "charge"}}, {},
         "--weapon-cycle", "3:0:0:0:0:0:1:1:3:1:1:1:0:0:0:1:0:0:1"},
        {"backports on the command line", {{"vorlen-2-usa.backport.vl4", "slide"}}, {}, "--charge", none},
        {"widescreen",
         {{"zuvudoz.widescreen", "widescreen"}, {"vorlen-2-usa.enhancement.noflicker", "noflicker"}},
         {{"zuvudoz.widescreen/widescreen/spawns", "classic"}, {"zuvudoz.widescreen/widescreen/hud", "center"}},
         "--weapon-cycle", "3:0:0:0:0:0:1:1:3:0:0:1:1:1:1:0:0:0:1"},
        {"widescreen on the command line", {{"zuvudoz.widescreen", "widescreen"}}, {}, "--widescreen-aspect", none},
        {"no-flicker on the command line", {{"zuvudoz.widescreen", "widescreen"}}, {}, "--no-flicker", none},
        {"slowdown", {{"vorlen-2-usa.enhancement.slowdown", "slowdown"}}, {}, "--weapon-cycle",
         "3:0:0:0:0:0:1:1:3:0:0:1:0:0:0:1:262:0:1"},
        {"slowdown on the command line", {{"vorlen-2-usa.enhancement.slowdown", "slowdown"}}, {}, "--vl2-slowdown",
         none},
    };
    harness::set_mods_enabled(true);
    for (const Case &c : cases) {
        harness::clear_selection();
        for (const auto &[package, feature] : c.features) harness::select_feature(package, feature, true);
        harness::commit({}, c.options);
        vl2_weapons_set(true);
        nes_netplay_session_restore();  // forgets the command-line groups
        // Has to follow the restore, which would otherwise clear the group again.
        if (c.cli) vl2_net_note_option(c.cli);
        EXPECT_EQ(text(vl2_net_offered()), c.offered) << c.name;
        // Working out an offer must not change the settings in use.
        EXPECT_EQ(text(vl2_net_current()), live) << c.name;
    }
}

// The bits are 1 co-op, 2 character, 4 backports, 8 weapon cycling, 16 widescreen and no-flicker,
// 32 slowdown, and 64 the options that make a match be refused. Names must match exactly,
// including case: "--coop-views" and "--widescreeN" give 0, and so do options that only name a
// file or a start setting.
TEST_F(Vl2Net, CommandLineGroupBits) {
    struct Case {
        const char *option;
        u32 bit;
    };
    const Case cases[] = {{"--coop", 1},           {"--coop-view", 1},       {"--coop-p1", 1},
                          {"--coop-wait-both", 1}, {"--coop-separate-flasks", 1}, {"--brask", 2},
                          {"--brask-mode", 2},     {"--slide", 4},           {"--charge", 4},
                          {"--weapon-cycle", 8},   {"--widescreen", 16},     {"--widescreen-hud", 16},
                          {"--no-flicker", 16},    {"--vl2-slowdown", 32},   {"--coop-test-poke", 64},
                          {"--vl2bp-toggle", 64},  {"--brask-sheet", 0},     {"--brask-start", 0},
                          {"--vl4-rom", 0},        {"--widescreeN", 0},      {"--coop-views", 0}};
    for (const Case &c : cases) {
        nes_netplay_session_restore();
        vl2_net_note_option(c.option);
        EXPECT_EQ(vl2_net_cli(), c.bit) << c.option;
    }
    // A null option must be tolerated. There is nothing to compare, so the check is that the call
    // returns.
    vl2_net_note_option(nullptr);
}

TEST_F(Vl2Net, SealLocksEverySetterUntilRestore) {
    ready();
    // Sets a command-line group now, so that the zero expected after the restore proves it was
    // cleared.
    vl2_net_note_option("--weapon-cycle");
    const std::string offline = text(vl2_net_current());
    ASSERT_EQ(match(kValid), "");
    ASSERT_TRUE(vl2_net_locked());
    // Every setter of a profile field does nothing while sealed.
    vl2_weapons_set(true);
    // The 262 lines would reach the machine as well as the profile, which is why the extra lines
    // are checked separately below.
    vl2_slowdown_set(262);
    vl2_coop_configure(false, false, false, 0, false, true);
    vl2_ws_set_mod_enabled(true);
    vl2_ws_configure(nullptr, "classic", "center");
    vl2_noflicker_set(true);
    vl2_brask_set(true, true);
    EXPECT_EQ(text(vl2_net_current()), kValid);
    EXPECT_EQ(harness::machine_extra_lines(), 0u);
    // A second apply while sealed changes them: the lock is lifted inside it.
    const std::string second = "3:1:0:0:1:1:2:1:2:0:0:1:1:1:1:1:262:1:0";
    ASSERT_EQ(match(second, "256", "0:262"), "");
    EXPECT_EQ(text(vl2_net_current()), second);
    EXPECT_EQ(harness::machine_extra_lines(), 262u);
    EXPECT_TRUE(vl2_net_locked());
    // Restore: the offline profile (from before the first apply), unsealed,
    // the seat point left, the command-line groups forgotten.
    nes_netplay_session_restore();
    EXPECT_FALSE(vl2_net_sealed());
    EXPECT_FALSE(vl2_net_locked());
    // The restore goes back past both matches. If the second apply had saved the settings it
    // found, this would give the first match's profile instead.
    EXPECT_EQ(text(vl2_net_current()), offline);
    EXPECT_EQ(harness::machine_extra_lines(), 0u);
    EXPECT_EQ(harness::seat_players(), 0);
    EXPECT_EQ(harness::seat_calls().back(), "leave");
    EXPECT_EQ(vl2_net_cli(), 0u);
    EXPECT_EQ(vl2_net_simulation_width(300), 300);
    // The setters work again.
    vl2_weapons_set(true);
    EXPECT_EQ(vl2_weapons_enabled(), 1);
}

// The value passes the format checks and timing is 0:0, so the failure comes late, when field 16
// asks a board without extra lines for 262. By then part of the profile is in place and has to be
// taken back.
TEST_F(Vl2Net, RefusedSlowdownLinesUndoTheApply) {
    ready();
    harness::set_extra_lines_board(false);
    // The refused value has field 11 at 0, so with weapon cycling on beforehand the comparison
    // with the offline text shows whether the undo really put it back.
    vl2_weapons_set(true);
    const std::string offline = text(vl2_net_current());
    const std::string value = "3:1:0:0:1:0:1:1:3:0:0:0:0:0:0:0:262:0:1";
    testing::internal::CaptureStderr();
    EXPECT_EQ(match(value), "cannot apply vl2=" + value);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(vl2_net_sealed());
    EXPECT_FALSE(vl2_net_locked());
    EXPECT_EQ(text(vl2_net_current()), offline);
    EXPECT_EQ(harness::seat_players(), 0);
    // The enter shows that the seats had been taken before the refusal, and the leave that the
    // undo gave them up.
    EXPECT_EQ(harness::seat_calls(), (std::vector<std::string>{"enter vorlen-2-usa.coop/coop 2", "leave"}));
    // Offline play goes on with working setters; a later restore is harmless.
    vl2_weapons_set(false);
    EXPECT_EQ(vl2_weapons_enabled(), 0);
    nes_netplay_session_restore();
    // The profile saved for the refused match had weapon cycling on. A value of 1 here would mean
    // that the restore had replayed that stale copy over the player's later change.
    EXPECT_EQ(vl2_weapons_enabled(), 0);
    EXPECT_FALSE(vl2_net_sealed());
    // The next match saves the offline profile afresh.
    harness::set_extra_lines_board(true);
    ASSERT_EQ(match(kValid), "");
    nes_netplay_session_restore();
    EXPECT_EQ(vl2_weapons_enabled(), 0);
}

// Field 2 at 0 gives mode 0 whatever else is set. With it at 1, a coop-view of split, p1 or p2
// gives 1, 2 or 3, provided the catalog is open and the co-op group is not on the command line.
// Failing that, an independent mode already in use is kept, and otherwise the local seat decides:
// slot 0 gives 2 and slot 1 gives 3.
TEST_F(Vl2Net, ViewModeOfTheMatch) {
    struct Case {
        const char *name;
        const char *option;  // coop-view in the Mods selection, or none
        bool catalog, cli;
        int slot, before;
        std::string value;
        int mode;
    };
    const std::string shared = kValid, independent = "3:1:1:0:1:0:1:1:3:0:0:0:0:0:0:0:0:0:1";
    const std::vector<Case> cases = {
        {"shared, no option", nullptr, false, false, 0, 0, shared, 0},
        {"independent, seat 2", nullptr, false, false, 1, 0, independent, 3},
        {"independent, seat 1", nullptr, false, false, 0, 0, independent, 2},
        {"independent keeps its mode", nullptr, false, false, 1, 1, independent, 1},
        {"split", "split", true, false, 0, 0, independent, 1},
        {"split, shared", "split", true, false, 0, 0, shared, 0},
        {"p1", "p1", true, false, 1, 0, independent, 2},
        {"p2", "p2", true, false, 0, 0, independent, 3},
        {"other value, seat 2", "shared", true, false, 1, 0, independent, 3},
        {"other value, shared", "shared", true, false, 1, 0, shared, 0},
        {"option ignored with the group on the command line", "p2", true, true, 0, 0, independent, 2},
        {"option ignored with the catalog closed", "p2", false, false, 0, 0, independent, 2},
    };
    for (const Case &c : cases) {
        // Ends the previous row's match first. While it was sealed, the configure calls below
        // would do nothing and the row would start from the wrong mode.
        nes_netplay_session_restore();
        harness::reset_netplay();
        std::map<std::string, std::string> options;
        if (c.option) options["vorlen-2-usa.coop/coop/coop-view"] = c.option;
        harness::commit({}, options);
        // The two calls differ in their first argument alone. For a row with before at 1 it goes
        // from true to false while the view mode stays 1, and that is the mode the match is then
        // expected to keep.
        vl2_coop_configure(c.before != 0, c.before != 0, false, c.before, false, true);
        vl2_coop_configure(false, c.before != 0, false, c.before, false, true);
        ready();
        harness::set_mods_enabled(c.catalog);
        harness::set_local_slot(c.slot);
        if (c.cli) vl2_net_note_option("--coop");
        ASSERT_EQ(match(c.value), "") << c.name;
        EXPECT_EQ(vl2_coop_view_mode(), c.mode) << c.name;
    }
}

}  // namespace
