// The harness's own rules beyond the engine contract: registries, option
// values, scripted routines, session start, the journal and the render
// readers.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "cyc/cyc_video.h"
#include "cyc/nes_session_config.h"
#include "mods/runtime/nes_mod.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_netplay.h"
#include "tests/mods/game/harness_present.h"

namespace {

void act_a() {}
void act_b() {}
int hook_a(u16) { return 0; }
int hook_b(u16) { return 0; }
// Reports one byte more than the capacity it is offered, so the block cannot fit whatever buffer
// size the save routine uses.
int get_big(void *, int capacity) { return capacity + 1; }
int get_ok(void *, int) { return 0; }
int set_ok(const void *, unsigned) { return 1; }

}  // namespace

TEST(Vl2Harness, ActivationResetAndHookRegistryRules) {
    harness::reset_registries();
    // Repeating an id with the same callback succeeds, while the same id with another callback is
    // refused, and so are an empty id and a null callback.
    EXPECT_EQ(nes_mod_register_activation_plugin("x.one", act_a), 1);
    EXPECT_EQ(nes_mod_register_activation_plugin("x.one", act_a), 1);
    EXPECT_EQ(nes_mod_register_activation_plugin("x.one", act_b), 0);
    EXPECT_EQ(nes_mod_register_activation_plugin("", act_a), 0);
    EXPECT_EQ(nes_mod_register_activation_plugin("x.two", nullptr), 0);
    EXPECT_EQ(nes_mod_register_reset_callback(act_a), 1);
    EXPECT_EQ(nes_mod_register_reset_callback(act_a), 1);
    EXPECT_EQ(nes_mod_register_reset_callback(nullptr), 0);
    EXPECT_EQ(harness::reset_callbacks().size(), 1u);
    // A hook name is bound to one address and one handler. Repeating the triple succeeds, but
    // changing either part under the same name returns 0.
    EXPECT_EQ(nes_mod_register_function_entry_plugin("s.a", 0x8000, hook_a), 1);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("s.a", 0x8000, hook_a), 1);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("s.a", 0x8001, hook_a), 0);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("s.a", 0x8000, hook_b), 0);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("", 0x8000, hook_a), 0);
    int enabled = 1;
    // The unwanted out-parameters are passed as null. enabled starts at 1 so that the 0 read
    // afterwards must have been written by the call.
    ASSERT_EQ(nes_mod_function_hook_at(0, nullptr, nullptr, &enabled, nullptr), 1);
    EXPECT_EQ(enabled, 0);  // a new row starts disabled
    // Index 1 is past the end, which shows that the repeated registration above added no second
    // row.
    EXPECT_EQ(nes_mod_function_hook_at(1, nullptr, nullptr, nullptr, nullptr), 0);
    // Static storage keeps the texts valid after the test returns, should a row hold just the
    // pointer. The array has room for NES_MOD_FUNCTION_HOOKS_MAX up to 128.
    static char names[128][8];
    // Counting starts at 1 because "s.a" already takes the first row. The loop fills the table
    // exactly, so the next new name is refused.
    for (int i = 1; i < NES_MOD_FUNCTION_HOOKS_MAX; ++i) {
        std::snprintf(names[i], sizeof names[i], "h%d", i);
        ASSERT_EQ(nes_mod_register_function_entry_plugin(names[i], 0x9000, hook_a), 1);
    }
    EXPECT_EQ(nes_mod_register_function_entry_plugin("one-more", 0x9000, hook_a), 0);
}

void net_get(char *buffer, size_t size) { std::snprintf(buffer, size, "1"); }
int net_apply(const char *) { return 1; }

TEST(Vl2Harness, NetplayKeysAndAudioMute) {
    // The profile registered its keys before main, after the runner's.
    EXPECT_EQ(harness::netplay_keys(), (std::vector<std::string>{"timing", "vw", "vl2"}));
    EXPECT_EQ(harness::runner_key_calls(), 1);
    // The startup keys have to be read before this call, which leaves the key list empty for the
    // registrations below.
    harness::reset_netplay_keys();
    harness::reset_registries();
    harness::reset_machine();
    EXPECT_EQ(nes_netplay_session_register("vl2", net_get, net_apply, nullptr), 1);
    EXPECT_EQ(nes_netplay_session_register("vl2", net_get, net_apply, nullptr), 1);
    // A key needs its apply callback, and a 32-character name is too long.
    EXPECT_EQ(nes_netplay_session_register("x", net_get, nullptr, nullptr), 0);
    EXPECT_EQ(nes_netplay_session_register(std::string(32, 'k').c_str(), net_get, net_apply, nullptr), 0);
    // An offer can be attached to a registered key but does not create one: "none" is refused and
    // the key list still holds just "vl2".
    EXPECT_EQ(nes_netplay_session_set_offer("vl2", net_get), 1);
    EXPECT_EQ(nes_netplay_session_set_offer("none", net_get), 0);
    EXPECT_EQ(harness::netplay_keys(), std::vector<std::string>{"vl2"});
    // Only the low five bits are kept: 0xFF becomes 0x1F.
    cyc_mod_set_apu_audio_mute(0xFF);
    EXPECT_EQ(harness::apu_mute(), 0x1F);
}

TEST(Vl2Harness, SaveBlockRegistryAndSizes) {
    harness::reset_registries();
    const std::string long_name(64, 'n');
    EXPECT_EQ(nes_mod_register_savestate_hook(long_name.c_str(), get_ok, set_ok), 0);
    // The refused 64-character name took no slot, so the full NES_MOD_SAVESTATE_MAX names still
    // fit.
    for (int i = 0; i < NES_MOD_SAVESTATE_MAX; ++i)
        ASSERT_EQ(nes_mod_register_savestate_hook(("b" + std::to_string(i)).c_str(), get_ok, set_ok), 1);
    EXPECT_EQ(nes_mod_register_savestate_hook("b-extra", get_ok, set_ok), 0);
    // A known name replaces its row in place, which works even with the table full. From here b3's
    // getter reports a size above its capacity.
    EXPECT_EQ(nes_mod_register_savestate_hook("b3", get_big, set_ok), 1);  // replaced
    // One block that does not fit fails the whole save, and the message names that block.
    const harness::SaveResult r = harness::save_blocks();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "mod state 'b3' does not fit; nothing saved");
}

TEST(Vl2Harness, OptionValuesEmptyTheBufferFirst) {
    harness::reset_machine();
    // The committed key is the three lookup arguments joined by slashes: plugin "p", feature "f",
    // option "o".
    harness::commit({}, {{"p/f/o", "value"}});
    char buffer[8] = "default";
    EXPECT_EQ(nes_mod_option_value("p", "f", "missing", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(nes_mod_option_value("p", "f", "o", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "value");
    // "value" needs six bytes with its terminator. With five the call fails and leaves an empty
    // string, not a truncated one.
    EXPECT_EQ(nes_mod_option_value("p", "f", "o", buffer, 5), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(Vl2Harness, UnscriptedRoutineFailsTheTestNamingIt) {
    harness::reset_machine();
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_cpu_regs r{0, 0, 0, 0xF0, 0x24, 0, 0};
    // Starts true so that the false checked below must come from the call.
    bool returned = true;
    testing::internal::CaptureStderr();
    // The macro catches the failure that the harness raises and requires its text to contain the
    // address in lowercase hex.
    EXPECT_NONFATAL_FAILURE(returned = cyc_mod_call(0x9ABC, &r), "9abc");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(returned);
    cyc_mod_isolate_end();
}

TEST(Vl2Harness, SitesFireOnlyAfterSessionStart) {
    harness::reset_registries();
    harness::reset_machine();
    ASSERT_EQ(nes_mod_register_function_entry_plugin("vl2.coop.death", 0xC10B, hook_a), 1);
    nes_mod_set_function_hook_enabled("vl2.coop.death", 1);
    harness::reach(0xC10B);
    // rfind with position 0 is a starts-with test. The hook is registered and enabled here, yet no
    // "site" line may appear before the session starts.
    for (const std::string &l : harness::call_log()) EXPECT_NE(l.rfind("site ", 0), 0u) << l;
    ASSERT_TRUE(harness::start_session());
    harness::reach(0xC10B);
    EXPECT_EQ(harness::call_log().back(), "site vl2.coop.death");
}

// A nonzero result claims the site, so the hooked routine is skipped and the harness performs its
// return.
int handle(u16) { return 1; }

TEST(Vl2Harness, HandledSiteReturnsAsTheRoutinesRts) {
    harness::reset_registries();
    harness::reset_machine();
    ASSERT_EQ(nes_mod_register_function_entry_plugin("vl2.coop.death", 0xC10B, handle), 1);
    ASSERT_TRUE(harness::start_session());
    harness::Machine &m = harness::machine();
    m.regs.s = 0xF0;
    // The 6502 stack grows downward and S names the next free byte, so with S at $F0 the low byte
    // of the return address lies at $01F1 and the high byte at $01F2.
    m.ram[0x1F1] = 0x33;  // the caller's JSR pushed $8233 (return address - 1)
    m.ram[0x1F2] = 0x82;
    m.regs.s = 0xF0;
    harness::ReachResult r = harness::reach(0xC10B);
    EXPECT_FALSE(r.handled);  // disabled
    EXPECT_EQ(r.continue_pc, 0xC10B);
    nes_mod_set_function_hook_enabled("vl2.coop.death", 1);
    r = harness::reach(0xC10B);
    EXPECT_TRUE(r.handled);
    // RTS pulls $8233 and adds one, giving $8234, and the two pulled bytes move S from $F0 to $F2.
    EXPECT_EQ(r.continue_pc, 0x8234);
    EXPECT_EQ(m.regs.pc, 0x8234);
    EXPECT_EQ(m.regs.s, 0xF2);
    const std::vector<std::string> &log = harness::call_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "enable vl2.coop.death"), log.end());
}

TEST(Vl2Harness, JournalMarksScopedPokes) {
    harness::reset_machine();
    cyc_mod_poke(0x10, 1);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_poke(0x11, 2);
    cyc_mod_isolate_end();
    // $2000 is refused and leaves no journal entry, so the count below stays at two.
    EXPECT_FALSE(cyc_mod_poke(0x2000, 3));
    ASSERT_EQ(harness::journal().size(), 2u);
    EXPECT_FALSE(harness::journal()[0].in_scope);
    EXPECT_TRUE(harness::journal()[1].in_scope);
    // Ending the scope took the 2 back out of memory, although the journal still lists that poke.
    EXPECT_EQ(cyc_mod_peek(0x11), 0);
}

TEST(Vl2Harness, RenderReadersAndCompositorSlot) {
    harness::reset_machine();
    harness::picture().scroll_x[239] = 300;
    harness::picture().mask[0] = 0x1E;
    EXPECT_EQ(cyc_render_line_scroll_x(500), 300u);
    EXPECT_EQ(cyc_render_line_mask(-3), 0x1E);
    harness::machine().ciram[0x400 + 5] = 9;
    harness::picture().vertical_mirroring = true;
    // With vertical mirroring $2405 and $2C05 share the second 1 KB page: $2C05 is offset $C05,
    // which wraps to $405. Horizontal mirroring puts $2805 on that page and $2405 on the first.
    EXPECT_EQ(cyc_render_nametable(0x2405), 9);
    EXPECT_EQ(cyc_render_nametable(0x2C05), 9);
    harness::picture().vertical_mirroring = false;
    EXPECT_EQ(cyc_render_nametable(0x2805), 9);
    EXPECT_EQ(cyc_render_nametable(0x2405), 0);
    EXPECT_FALSE(cyc_render_has_compositor());
    int user = 0;
    cyc_render_set_compositor(
        [](u32 *, i32, i32, i32, const u32 *, void *) {
            cyc_render_set_native_origin(40);  // asked for while composing
            return 1;
        },
        &user);
    EXPECT_TRUE(cyc_render_has_compositor());
    harness::set_width(426);
    harness::new_frame();
    // Until a compositor asks for something else, the 256-pixel picture is centred: 426 / 2 - 128
    // = 85.
    EXPECT_EQ(cyc_render_native_origin(426), 426 / 2 - 128);
    // Presenting runs the compositor, whose request for 40 then replaces the centred origin. At
    // width 256 the origin stays 0 regardless.
    cyc_render_present(nullptr, nullptr);
    EXPECT_EQ(cyc_render_native_origin(426), 40);
    EXPECT_EQ(cyc_render_native_origin(256), 0);
    harness::new_frame();
    // A null function empties the slot even though a user pointer is passed with it.
    cyc_render_set_compositor(nullptr, &user);
    EXPECT_FALSE(cyc_render_has_compositor());
    // Mode 7 is not accepted and the mode reads back as 0, while 3 is kept.
    cyc_video_set_mode(7);
    EXPECT_EQ(cyc_video_mode(), 0);
    cyc_video_set_mode(3);
    EXPECT_EQ(cyc_video_mode(), 3);
}
