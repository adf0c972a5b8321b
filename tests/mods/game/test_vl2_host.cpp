// The merged host contract (crafted records and the real seven), the game
// mods' registrations with injected failures, and the co-op activation
// through the harness's commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_video.h"
#include "host/cyc_input.h"
#include "mods/game/vl2_coop.h"
#include "ui/qarn_runtime_ui.h"
#include "mods/game/vl2_coop_enemies.h"
#include "mods/game/vl2_host.h"
#include "mods/game/vl2_register.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_weapons.h"
#include "tests/mods/game/harness.h"

namespace {

// The order is part of the contract: the merged table is compared with this list index by index,
// so a new or moved option row has to be changed here too.
const char *const kOptions[30] = {
    "--widescreen", "--widescreen-spawns", "--widescreen-hud", "--no-flicker", "--widescreen-flicker",
    "--noflicker-audit", "--widescreen-log", "--widescreen-census", "--vl2bp-log", "--vl2bp-chr-dump", "--slide",
    "--charge", "--vl2bp-scan", "--vl2bp-audio", "--vl4-rom", "--vl2bp-toggle", "--vl2-slowdown", "--vl2-lag-log",
    "--vl2-lag-cost", "--brask-sheet", "--brask-start", "--brask", "--brask-mode", "--weapon-cycle", "--coop",
    "--coop-view", "--coop-p1", "--coop-wait-both", "--coop-separate-flasks", "--coop-test-poke"};

// Shared by the crafted callbacks, which only append to it. A test has to clear it just before the
// calls it wants to check, or it sees entries from earlier ones.
std::vector<std::string> g_calls;

// Crafted mod records whose callbacks log "<user> <slot>".
std::string who(void *user) { return static_cast<const char *>(user); }
void c_power(void *u) { g_calls.push_back(who(u) + " power_on"); }
void c_begin(void *u) { g_calls.push_back(who(u) + " frame_begin"); }
void c_end(void *u) { g_calls.push_back(who(u) + " frame_end"); }
void c_loaded(void *u) { g_calls.push_back(who(u) + " state_loaded"); }
void c_tcp(void *u) { g_calls.push_back(who(u) + " tcp_setup"); }
// Besides logging, raises the first sample by one. The final value then tells how many mods worked
// on the same buffer.
void c_mix(void *u, i16 *s, size_t n) {
    g_calls.push_back(who(u) + " audio_mix " + std::to_string(n));
    s[0] = static_cast<i16>(s[0] + 1);
}
// Raises the first pad byte by one, for the same reason as the sample in c_mix.
void c_input(void *u, u8 *pads) {
    g_calls.push_back(who(u) + " input");
    pads[0] = static_cast<u8>(pads[0] + 1);
}
// Holds vl2_net_cli() as it stood when c_option was entered, which lets a test prove that the
// option was noted before the mod's callback ran.
u32 g_cli_seen = 0;
// A null value is logged as empty text. The value "bad" is the one refusal, used to check that a
// mod's false result comes back through the merged callback.
bool c_option(void *u, const char *name, const char *value) {
    g_cli_seen = vl2_net_cli();
    g_calls.push_back(who(u) + " option " + name + "=" + (value ? value : ""));
    return std::strcmp(value ? value : "", "bad") != 0;
}
// Two presenters with equal behaviour but separate names, so a pointer comparison shows which
// record's slot was chosen.
const u32 *c_present(void *, int *, int *) { return nullptr; }
const u32 *c_present2(void *, int *, int *) { return nullptr; }
int c_get_view(void *) { return 0; }
bool c_set_view(void *, int) { return true; }
int c_load(void *, const char *, const char *) { return 0; }
int c_save(void *, FILE *, int, int) { return 0; }

// Writable arrays, because a record's user value is a plain void pointer and a string literal
// would not convert to it. who() turns the value back into the letter that starts each log entry.
char kA[] = "A", kB[] = "B", kC[] = "C";

std::vector<cyc_host_option> rows(const std::string &prefix, int n) {
    static std::vector<std::string> names;  // the rows' texts outlive the test
    // The rows keep c_str() pointers into this vector. Growing past the reserved 200 would move
    // the strings and leave earlier rows pointing at dead text, since short strings store their
    // characters inside the object.
    names.reserve(200);
    std::vector<cyc_host_option> out;
    for (int i = 0; i < n; ++i) {
        names.push_back(prefix + std::to_string(i));
        out.push_back({names.back().c_str(), 1, "help"});
    }
    return out;
}

}  // namespace

TEST(Vl2Host, OneRecordMergedOnceWithTheThirtyRowsInOrder) {
    const int before = vl2_host_merge_count();
    // The first call builds the merged record and the second hands back the same pointer, so the
    // merge counter rises by one and not by two.
    const cyc_host_extras_table *x = cyc_host_extras();
    EXPECT_EQ(cyc_host_extras(), x);
    EXPECT_EQ(vl2_host_merge_count(), before + 1);
    ASSERT_EQ(x->option_count, 30u);
    for (int i = 0; i < 30; ++i) EXPECT_STREQ(x->options[i].name, kOptions[i]) << i;
    for (int i = 0; i < 30; ++i) {
        // Index 5 is --noflicker-audit and index 18 is --vl2-lag-cost, the two plain switches. The
        // other 28 options take a value.
        const bool no_value = i == 5 || i == 18;
        EXPECT_EQ(x->options[i].takes_value, no_value ? 0 : 1) << kOptions[i];
    }
    // The fields checked from here to menu_open stay null or zero in the merge of the real
    // records.
    EXPECT_EQ(x->user, nullptr);
    EXPECT_EQ(x->present, nullptr);
    EXPECT_EQ(x->view_count, 0u);
    EXPECT_EQ(x->menu_page, nullptr);
    EXPECT_EQ(x->settings_load, nullptr);
    EXPECT_EQ(x->audio_rate, 0u);
    EXPECT_EQ(x->inbetween, nullptr);
    EXPECT_EQ(x->menu_open, nullptr);
    ASSERT_NE(x->input_profile, nullptr);
    EXPECT_STREQ(static_cast<const cyc_input_profile *>(x->input_profile)->id, "vorlen-weapons-1");
    // The profile is passed on by pointer: it is the weapons record's own object, not a copy.
    EXPECT_EQ(x->input_profile, vl2_weapons_extras()->input_profile);
}

TEST(Vl2Host, RealSevenRouteOptionsToTheirMods) {
    const cyc_host_extras_table *x = cyc_host_extras();
    // The refused options below write to stderr, so the capture has to begin before the first
    // call.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(x->option(x->user, "--coop", "on"));
    EXPECT_EQ(vl2_coop_enabled(), 1);
    // Switching co-op off again also keeps the setting from leaking into later tests in the same
    // process.
    EXPECT_TRUE(x->option(x->user, "--coop", "off"));
    EXPECT_EQ(vl2_coop_enabled(), 0);
    // Three different refusals: --slide on lacks the ROM it depends on, --nope belongs to no mod,
    // and "maybe" is not a value that --coop-wait-both takes.
    EXPECT_FALSE(x->option(x->user, "--slide", "on"));
    EXPECT_FALSE(x->option(x->user, "--nope", "on"));
    EXPECT_FALSE(x->option(x->user, "--coop-wait-both", "maybe"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("--slide on needs --vl4-rom FILE first"), std::string::npos) << err;
}

TEST(Vl2Host, CraftedRecordsFirstNonEmptySlotsAndRows) {
    static const cyc_input_profile profile{"p", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
    static const QarnRuntimeUiItem page{};
    static const cyc_host_menu_ops ops{};
    const size_t state = 3;  // the page's row count travels with it
    // Seventy rows in total, six more than the 64 the merged table holds.
    std::vector<cyc_host_option> a_rows = rows("--a", 40), b_rows = rows("--b", 30);
    // The brace initialisers zero each record, so a slot left unset below counts as empty. Record
    // a fills little besides its options, b holds the first non-empty value of most slots, and c
    // competes with b.
    cyc_host_extras_table a{}, b{}, c{};
    a.user = kA;
    a.options = a_rows.data();
    a.option_count = a_rows.size();
    a.option = c_option;
    a.view_count = 0;
    b.user = kB;
    b.present = c_present;
    b.view_count = 3;
    b.get_view = c_get_view;
    b.set_view = c_set_view;
    b.menu_page = &page;
    b.menu_state = state;
    b.menu_ops = &ops;
    b.settings_load = c_load;
    b.settings_save = c_save;
    b.audio_rate = 44100;
    b.options = b_rows.data();
    b.option_count = b_rows.size();
    b.option = c_option;
    c.user = kC;
    c.present = c_present2;
    // These three values lose to b's, which come earlier in the merge order. The input profile
    // further down is taken from c because neither a nor b has one.
    c.view_count = 5;
    c.audio_rate = 48000;
    c.input_profile = &profile;
    const cyc_host_extras_table *parts[] = {&a, &b, &c};
    const cyc_host_extras_table *m = vl2_host_merge(parts, 3);
    EXPECT_EQ(m->present, c_present);
    EXPECT_EQ(m->user, kB);  // the presenter's own user value
    // The user value has to travel with the presenter, since the host passes m->user to the
    // callback it finds in the merged record. A presenter given another mod's value would work on
    // the wrong state.
    EXPECT_EQ(m->view_count, 3u);
    // The two view callbacks come from b, the same record that supplied the view count of 3.
    EXPECT_EQ(m->get_view, c_get_view);
    EXPECT_EQ(m->set_view, c_set_view);
    EXPECT_EQ(m->menu_page, &page);
    EXPECT_EQ(m->menu_state, state);
    EXPECT_EQ(m->menu_ops, &ops);
    EXPECT_EQ(m->settings_load, c_load);
    EXPECT_EQ(m->settings_save, c_save);
    EXPECT_EQ(m->audio_rate, 44100u);
    EXPECT_EQ(m->input_profile, &profile);
    // 40 + 30 rows: the 65th on are dropped from the table, yet still reach
    // their mod through the option callback.
    ASSERT_EQ(m->option_count, 64u);
    // Rows 0 to 39 are a's. Row 63 is then b's number 63 - 40 = 23, the last one that fits.
    EXPECT_STREQ(m->options[39].name, "--a39");
    EXPECT_STREQ(m->options[63].name, "--b23");
    g_calls.clear();
    // --b29 would be row 69, beyond the table's end, yet the call still reaches mod B.
    EXPECT_TRUE(m->option(m->user, "--b29", "1"));
    EXPECT_FALSE(m->option(m->user, "--b0", "bad"));
    // A name that no record lists returns false without calling a mod, which is why the log below
    // has two entries and not three.
    EXPECT_FALSE(m->option(m->user, "--zz", "1"));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B option --b29=1", "B option --b0=bad"}));
}

TEST(Vl2Host, DuplicateNamesGoToTheFirstModAndRowsWithoutCallbackAreSkipped) {
    // Both records that use this array see the same two rows, but option_count decides how many of
    // them they claim.
    static const cyc_host_option x_row[] = {{"--x", 1, ""}, {"--y", 1, ""}};
    static const cyc_host_option y_row[] = {{"--y", 1, ""}, {"--x", 1, ""}};
    cyc_host_extras_table a{}, b{}, c{};
    a.user = kA;
    a.options = x_row;
    // The count of 1 hides --y from this record. Its claim on --x has no callback behind it, so
    // the lookup moves on to the next record that lists the name.
    a.option_count = 1;  // claims only --x, and has no callback
    b.user = kB;
    b.options = y_row;
    b.option_count = 2;
    b.option = c_option;
    c.user = kC;
    c.options = x_row;
    c.option_count = 2;
    c.option = c_option;
    const cyc_host_extras_table *parts[] = {&a, &b, &c};
    const cyc_host_extras_table *m = vl2_host_merge(parts, 3);
    g_calls.clear();
    // Both names end at B. For --x, record a is passed over and B comes before C. For --y, B is
    // the first to list it. C lists both and is called for neither.
    EXPECT_TRUE(m->option(m->user, "--x", "1"));
    EXPECT_TRUE(m->option(m->user, "--y", "2"));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B option --x=1", "B option --y=2"}));
}

TEST(Vl2Host, OptionsAreNotedForTheNetplayProfileFirst) {
    static const cyc_host_option row[] = {{"--coop-view", 1, ""}, {"--widescreen-log", 1, ""}};
    cyc_host_extras_table a{};
    a.user = kA;
    a.options = row;
    a.option_count = 2;
    a.option = c_option;
    const cyc_host_extras_table *parts[] = {&a};
    const cyc_host_extras_table *m = vl2_host_merge(parts, 1);
    // The noted options accumulate in one process-wide value, so the exact sums below hold only
    // when it starts at zero. An earlier test that sets one of these bits would break them.
    ASSERT_EQ(vl2_net_cli(), 0u);
    EXPECT_TRUE(m->option(m->user, "--coop-view", "split"));
    EXPECT_EQ(g_cli_seen, 1u);  // noted before the mod saw it
    EXPECT_TRUE(m->option(m->user, "--widescreen-log", "x"));
    // Each option adds its own bit: --coop-view gives 1, --widescreen-log adds 16 for 17, and
    // --vl2bp-toggle adds 64 for 81.
    EXPECT_EQ(g_cli_seen, 17u);
    EXPECT_FALSE(m->option(m->user, "--vl2bp-toggle", "1:slide:on"));  // unknown here, noted all the same
    EXPECT_EQ(vl2_net_cli(), 81u);
}

TEST(Vl2Host, FanOutInMergeOrderWithEachModsUserValue) {
    // The slots are filled unevenly on purpose: a has no frame_begin, state_loaded or audio_mix, b
    // has no frame_end, and c has no tcp_setup. The fan-out has to step over each gap.
    cyc_host_extras_table a{}, b{}, c{};
    a.user = kA;
    a.power_on = c_power;
    a.frame_end = c_end;
    a.input = c_input;
    a.tcp_setup = c_tcp;
    b.user = kB;
    b.power_on = c_power;
    b.frame_begin = c_begin;
    b.state_loaded = c_loaded;
    b.audio_mix = c_mix;
    b.input = c_input;
    b.tcp_setup = c_tcp;
    c.user = kC;
    c.power_on = c_power;
    c.frame_begin = c_begin;
    c.frame_end = c_end;
    c.state_loaded = c_loaded;
    c.audio_mix = c_mix;
    c.input = c_input;
    const cyc_host_extras_table *parts[] = {&a, &b, &c};
    const cyc_host_extras_table *m = vl2_host_merge(parts, 3);
    // event and option are present in the merged record although none of the three parts supplies
    // them, so the host can call them without a null check.
    ASSERT_TRUE(m->power_on && m->frame_begin && m->frame_end && m->state_loaded && m->tcp_setup && m->audio_mix &&
                m->input && m->event && m->option);
    g_calls.clear();
    m->power_on(m->user);
    m->frame_begin(m->user);
    m->state_loaded(m->user);
    m->tcp_setup(m->user);
    i16 samples[4] = {10, 0, 0, 0};
    m->audio_mix(m->user, samples, 4);
    u8 pads[2] = {5, 0};
    m->input(m->user, pads);
    m->frame_end(m->user);
    // No part has an event callback, so this call must do nothing and add no line to the log.
    m->event(m->user, nullptr, 0);
    // Within each slot the parts run in merge order, A before B before C, and every entry carries
    // the letter of its own record and not the merged user value.
    const std::vector<std::string> want = {
        "A power_on", "B power_on", "C power_on", "B frame_begin", "C frame_begin", "B state_loaded",
        "C state_loaded", "A tcp_setup", "B tcp_setup", "B audio_mix 4", "C audio_mix 4", "A input", "B input",
        "C input", "A frame_end", "C frame_end"};
    EXPECT_EQ(g_calls, want);
    // B and C each add one to the first sample, 10 + 2 = 12. Three mods have an input callback, so
    // the pad byte goes from 5 to 8.
    EXPECT_EQ(samples[0], 12);  // the same buffer passed on
    EXPECT_EQ(pads[0], 8);
}

TEST(Vl2Registrations, SevenActivationsFiveResetsSitesAndBlock) {
    // This test registers nothing itself and depends on the mods being registered before it runs.
    // The vectors are compared element by element, so the order of registration is checked along
    // with the ids.
    const std::vector<std::string> ids = {"vorlen-2-usa.slowdown",        "vorlen-2-usa.backport.slide",
                                          "vorlen-2-usa.backport.charge", "vorlen-2-usa.coop",
                                          "vorlen-2-usa.character.brask", "vorlen-2-usa.weapons",
                                          "vorlen-2-usa.noflicker", "zuvudoz.widescreen"};
    EXPECT_EQ(harness::activation_ids(), ids);
    const std::vector<void (*)()> resets = {vl2_reset_slowdown, vl2_reset_backports, vl2_reset_brask,
                                            vl2_reset_weapons,  vl2_reset_noflicker, widescreen_reset};
    EXPECT_EQ(harness::reset_callbacks(), resets);
    std::vector<std::string> hooks, ws_hooks, blocks;
    // The call log mixes several kinds of line. The prefix picks the kind, and substr drops "hook
    // " (5 characters) or "block " (6) to leave the bare name.
    for (const std::string &line : harness::call_log()) {
        if (line.rfind("hook vl2.coop.", 0) == 0) hooks.push_back(line.substr(5));
        if (line.rfind("hook vl2.widescreen.", 0) == 0) ws_hooks.push_back(line.substr(5));
        if (line.rfind("block ", 0) == 0) blocks.push_back(line.substr(6));
    }
    // The menu's site, co-op's 17, the view's fish-palette site, then the
    // overflow table's four and co-op's find-objects (registered by the wide
    // game logic).
    ASSERT_EQ(hooks.size(), 24u);
    EXPECT_EQ(hooks.front(), "vl2.coop.menu");
    EXPECT_EQ(hooks[1], "vl2.coop.item-ride");
    // Index 0 is the menu, so co-op's 17 sites take indexes 1 to 17. The fish palette follows at
    // 18, the overflow table's four at 19 to 22, and find-objects at 23.
    EXPECT_EQ(hooks[17], "vl2.coop.saw-shot-input");
    EXPECT_EQ(hooks[18], "vl2.coop.fish-palette");
    EXPECT_EQ(hooks[19], "vl2.coop.world-clean");
    EXPECT_EQ(hooks.back(), "vl2.coop.find-objects");
    // The sprite collection's 21, then the wide game logic's 23.
    ASSERT_EQ(ws_hooks.size(), 44u);
    EXPECT_EQ(ws_hooks.front(), "vl2.widescreen.sprites-init");
    // The sprite collection's 21 sites take indexes 0 to 20, so this is its last one.
    EXPECT_EQ(ws_hooks[20], "vl2.widescreen.scene-credit");
    EXPECT_EQ(ws_hooks.back(), "vl2.widescreen.weapon-next");
    // Sorted first, so the test fixes the set of save blocks but not the order in which they were
    // registered. New names go into the list below alphabetically.
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(blocks, (std::vector<std::string>{"vl2.backports", "vl2.brask", "vl2.brask.drops", "vl2.coop",
                                                "vl2.coop.menu", "vl2.coop.overflow", "vl2.coop.palette",
                                                "vl2.coop.spawn", "vl2.coop.view", "vl2.coop.weapons", "vl2.weapons",
                                                "vl2.widescreen.frame", "vl2.widescreen.game", "vl2.world"}));
    // Co-op is off: only the stage-6 spawn filter, which is on in every run.
    EXPECT_EQ(harness::enabled_hooks(), std::vector<std::string>{"vl2.game.enemy-spawn"});
    testing::internal::CaptureStderr();
    // With every site declared the session starts and prints nothing, the counterpart of the
    // refusal in the next test.
    EXPECT_TRUE(harness::start_session());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Vl2Registrations, SessionStartRefusesAnUndeclaredSite) {
    nes_mod_register_function_entry_plugin("vl2.coop.not-a-site", 0x8000, vl2_coop_item_ride);
    testing::internal::CaptureStderr();
    // The name is checked when the session starts: start_session returns false and the offending
    // site is named on stderr.
    EXPECT_FALSE(harness::start_session());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[cyc hooks] vl2.coop.not-a-site"), std::string::npos);
}

// One row of the failure table: what to refuse, then what must be printed and what must still
// register.
struct Injected {
    const char *name;
    // Used twice: each id is handed to the harness to be refused, and afterwards must be absent
    // from the registered ids.
    std::vector<std::string> activations;  // refused ids
    std::string hook;                      // refused site
    bool resets;
    // The complete stderr text in printing order. An empty list means that the failure must stay
    // silent.
    std::vector<std::string> lines;
    std::vector<std::string> registered;  // ids that must still register
};

TEST(Vl2Registrations, InjectedFailuresPrintEachRowsLineAndTheRestRegisters) {
    // Shared by three cases, because a refused charge id, a refused co-op site and refused reset
    // callbacks each end in this line.
    const std::string bp = "[Mods] Failed to register the Vorlen 2 backport plugins\n";
    const std::vector<Injected> cases = {
        {"slowdown id", {"vorlen-2-usa.slowdown"}, "", false,
         {"[Mods] Failed to register the Vorlen 2 slowdown plugin\n"},
         {"vorlen-2-usa.backport.slide", "vorlen-2-usa.coop", "vorlen-2-usa.noflicker"}},
        {"charge id", {"vorlen-2-usa.backport.charge"}, "", false, {bp},
         {"vorlen-2-usa.backport.slide", "vorlen-2-usa.coop", "vorlen-2-usa.weapons"}},
        {"co-op id", {"vorlen-2-usa.coop"}, "", false, {"[Mods] Failed to register Co-op\n"},
         {"vorlen-2-usa.character.brask", "vorlen-2-usa.backport.charge"}},
        {"brask id", {"vorlen-2-usa.character.brask"}, "", false, {"[Mods] Failed to register Brask\n"},
         {"vorlen-2-usa.weapons", "vorlen-2-usa.noflicker"}},
        {"weapons id (silent)", {"vorlen-2-usa.weapons"}, "", false, {}, {"vorlen-2-usa.noflicker"}},
        {"no-flicker id", {"vorlen-2-usa.noflicker"}, "", false,
         {"[Mods] Failed to register the Vorlen 2 no-flicker plugin\n"}, {"vorlen-2-usa.weapons"}},
        {"co-op site", {}, "vl2.coop.boss-contact", false, {"Co-op hook registration failed\n", bp},
         {"vorlen-2-usa.coop", "vorlen-2-usa.slowdown", "vorlen-2-usa.noflicker"}},
        {"reset callbacks", {}, "", true,
         {"[Mods] Failed to register the Vorlen 2 slowdown plugin\n", bp, "[Mods] Failed to register Brask\n",
          "[Mods] Failed to register the Vorlen 2 no-flicker plugin\n"},
         {"vorlen-2-usa.coop", "vorlen-2-usa.weapons"}},
    };
    for (const Injected &c : cases) {
        // Every case has to start from a clean registry with no refusals left over. The co-op
        // case, for example, expects the charge id that the case before it refused.
        harness::reset_registries();
        for (const std::string &id : c.activations) harness::fail_activation(id);
        if (!c.hook.empty()) harness::fail_hook(c.hook);
        // Called for each case with its flag, so false is set explicitly as well as true.
        harness::fail_reset_registration(c.resets);
        testing::internal::CaptureStderr();
        vl2_register_all();
        const std::string err = testing::internal::GetCapturedStderr();
        std::string want;
        for (const std::string &l : c.lines) want += l;
        // The whole text is compared, so an extra or misplaced line fails just as a missing one
        // does.
        EXPECT_EQ(err, want) << c.name;
        const std::vector<std::string> ids = harness::activation_ids();
        for (const std::string &id : c.registered)
            EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << c.name << ": " << id;
        for (const std::string &id : c.activations)
            EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end()) << c.name << ": " << id;
    }
    // A refused site stops the backports row: its reset and plugins are not
    // registered, and no site after the refused one either.
    harness::reset_registries();
    harness::fail_hook("vl2.coop.boss-contact");
    testing::internal::CaptureStderr();
    vl2_register_all();
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> ids = harness::activation_ids();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "vorlen-2-usa.backport.slide"), ids.end());
    const std::vector<void (*)()> resets = harness::reset_callbacks();
    EXPECT_EQ(std::find(resets.begin(), resets.end(), vl2_reset_backports), resets.end());
    // Enabling reports whether the site exists. weapon-enemy comes after the refused boss-contact
    // and was never registered, so the result is 0, while restart comes before it and gives 1.
    EXPECT_EQ(nes_mod_set_function_hook_enabled("vl2.coop.weapon-enemy", 1), 0);
    EXPECT_EQ(nes_mod_set_function_hook_enabled("vl2.coop.restart", 1), 1);
}

struct Activation {
    std::map<std::string, std::string> options;
    // The cases fill these by position, so the order matters. The split row 1, 1, 0, 0, 1, 512
    // reads as view 1, independent 1, roster 0, no waiting for both, separate flasks on, width
    // 512.
    int view, independent, roster, wait_both, flasks, width;
};

TEST(Vl2Registrations, CoopActivationReadsItsFourOptionsWithDefaults) {
    // Option keys are the plugin id, the feature and the option name joined by slashes. Here the
    // feature is "coop".
    const std::string p = "vorlen-2-usa.coop/coop/";
    // The empty first row fixes the defaults: everything is 0 except separate flasks, which is on.
    // The row with wait-both set to "yes" expects 0, so that word does not count as true.
    const std::vector<Activation> cases = {
        {{}, 0, 0, 0, 0, 1, 0},
        {{{p + "coop-view", "split"}}, 1, 1, 0, 0, 1, 512},
        {{{p + "coop-view", "p1"}}, 2, 1, 0, 0, 1, 256},
        {{{p + "coop-view", "p2"}, {p + "player-one", "brask"}}, 3, 1, 1, 0, 1, 256},
        {{{p + "coop-view", "wide"}, {p + "wait-both", "true"}}, 0, 0, 0, 1, 1, 0},
        {{{p + "separate-flasks", "false"}, {p + "wait-both", "yes"}}, 0, 0, 0, 0, 0, 0},
        {{{p + "player-one", "vorlen"}, {p + "separate-flasks", "true"}}, 0, 0, 0, 0, 1, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Activation &c = cases[i];
        // Resetting before each commit keeps one case's settings from passing for the next one's
        // result.
        harness::reset_machine();
        harness::commit({"vorlen-2-usa.coop"}, c.options);
        EXPECT_EQ(vl2_coop_enabled(), 1) << i;
        EXPECT_EQ(vl2_coop_view_mode(), c.view) << i;
        EXPECT_EQ(vl2_coop_independent(), c.independent) << i;
        EXPECT_EQ(vl2_coop_roster(), c.roster) << i;
        EXPECT_EQ(vl2_coop_wait_both(), c.wait_both) << i;
        EXPECT_EQ(vl2_coop_separate_flasks(), c.flasks) << i;
        EXPECT_EQ(harness::requested_width(), c.width) << i;
    }
    // A later commit without co-op leaves it off (the alternate character's
    // reset switches co-op off), its sites disabled.
    harness::commit({"vorlen-2-usa.weapons"}, {});
    // The machine was not reset after the last case, so co-op was still on until this commit
    // switched it off.
    EXPECT_EQ(vl2_coop_enabled(), 0);
    EXPECT_EQ(vl2_coop_separate_flasks(), 1);
    // Weapon cycling alone enables only the hub's dispatch site (besides the
    // stage-6 spawn filter, which is on in every run).
    EXPECT_EQ(harness::enabled_hooks(), (std::vector<std::string>{"vl2.bp.dispatch", "vl2.game.enemy-spawn"}));
}

TEST(Vl2Registrations, CoopSitesFollowTheCoopOption) {
    // Calls the mod's own option handler directly, without the merged record, so the hook set
    // changes with no commit involved.
    EXPECT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    // Co-op's 19 (with the menu and fish-palette sites), the hub's six that
    // co-op needs, the alternate character's shield site (co-op's contact)
    // and the stage-6 spawn filter.
    EXPECT_EQ(harness::enabled_hooks().size(), 27u);
    EXPECT_TRUE(vl2_coop_option(nullptr, "--coop", "0"));
    // "0" works as an off value like "off", and turning co-op off disables everything it enabled,
    // leaving the filter that was on before.
    EXPECT_EQ(harness::enabled_hooks(), std::vector<std::string>{"vl2.game.enemy-spawn"});
}

TEST(Vl2Registrations, WidescreenHookIsRegistered) {
    // The engine's plugin hands over to the game's hook: no complaint that
    // the program registered none, and the aspect's width mode is set.
    testing::internal::CaptureStderr();
    // The aspect value "21-9" selects video mode 2, which is read back below.
    harness::commit({"zuvudoz.widescreen"}, {{"zuvudoz.widescreen/widescreen/aspect", "21-9"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cyc_video_mode(), 2);
    // Calling the game's hook directly with no data must still report success.
    EXPECT_EQ(vl2_widescreen_apply(nullptr, 0, nullptr), 1);
}
