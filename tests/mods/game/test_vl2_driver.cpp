// The co-op frame driver in harness frames: the sites, the single-player
// answers, stage setup, the partner run and what it may keep, failures,
// freeze, the objects run, input, the queries, the menu operations and the
// JSON members. The scripted player routine also writes what the partner
// run must not keep (scratch bytes, the $500 columns, shared enemy fields,
// cartridge RAM), and the tests check that it is gone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_hooks.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_enemies.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"
#include "nes/cyc_trace.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/scene.h"

namespace {

using harness::End;
using harness::Game;

// The whole state is returned by reference, so the tests both read the driver's results and plant
// their starting conditions through it.
vl2_coop_state &C() { return vl2_coop_record(); }
u8 *ram() { return harness::machine().ram; }
// The index from vl2_coop_index is one-based here, so the address must be one with a nonzero
// index; 0 would reach element -1. The reference is to the seat's record, not to RAM. For the seat
// that is current the two can differ, so a test that needs both to agree writes both.
u8 &value(int seat, u16 address) { return C().seat[seat].values[vl2_coop_index(address) - 1]; }

// What one run of the scripted routine found on entry: $23, $25 and $27, the A register, and
// whether it ran in a scope. The last field tells the partner's run (isolated) from the anchor's
// own run (not isolated).
struct Seen {
    u8 held, previous, pressed, a;
    bool isolated;
};
std::vector<Seen> g_seen;
bool g_jam_on_select = true;

// The game's player routine: Right moves, a new fire press makes a shot in
// slot 2 and queues sound $21, Left spawns a bubble in enemy slot 21, state
// 5 stands on the counter of slot 19. Every run also writes scratch, a $500
// column, a shared enemy's fields and cartridge RAM.
End player(Game &g) {
    const u8 held = g.read(0x23), pressed = g.read(0x27);
    // Recorded before the jam check and before any write, so a run that fails still leaves an
    // entry, and the entry holds what the driver prepared and not what the routine changed.
    g_seen.push_back({held, g.read(0x25), pressed, g.regs().a, cyc_mod_isolated()});
    // Bit 2 is Select in the game's bit order. The jam comes before the movement below, so held =
    // 0x84 fails without moving the seat.
    if (g_jam_on_select && (held & 4)) return End::jam;
    if (held & 0x80) g.write(0x460, static_cast<u8>(g.read(0x460) + 1));
    // The shot takes the position after the move above: with x = 0x41 and Right held, x becomes
    // 0x42 and the shot starts at 0x4A.
    if (pressed & 2) {
        g.write(0x422, 0x80);
        g.write(0x442, g.read(0x440));
        g.write(0x462, static_cast<u8>(g.read(0x460) + 8));
        const u8 n = g.read(0x66);
        // $66 counts the queued sounds and $580 onwards holds them. At 16 the queue is full and
        // nothing is added.
        if (n < 16) {
            g.write(static_cast<u16>(0x580 + n), 0x21);
            g.write(0x66, static_cast<u8>(n + 1));
        }
    }
    // Offset 21 from $420, $400, $F0 and $6C0: the bytes that have to survive the partner run
    // together, because they describe one spawned enemy.
    if (held & 0x40) {
        g.write(0x435, 0x80);
        g.write(0x415, 14);
        g.write(0x105, 0x99);
        g.write(0x6D5, 3);
    }
    if (g.read(0x2C) == 5) g.write(0x4F3, static_cast<u8>(g.read(0x4F3) + 1));
    // From here on the routine writes on every run, whatever the buttons. In the anchor's native
    // run these writes stay in RAM; in the partner's isolated run they have to disappear. Tests
    // that check for the second case therefore reset these bytes after start().
    for (u16 a = 0; a < 16; ++a) g.write(a, 0xEE);
    g.write(0x510, 0x77);
    g.write(0x434, 0x80);  // an enemy that was not a bubble
    g.write(0x6D4, static_cast<u8>(g.read(0x6D4) - 1));
    g.write(0x6000, 0x55);
    g.write(0x9A, 0xFF);  // owned weapons: shared
    // The registers are changed too, so a dispatch that did not restore the caller's A and X would
    // be noticed.
    g.regs().a = 0x42;
    g.regs().x = 0x17;
    return End::returned;
}

End bank_select(Game &g) {
    // Writing A to $69 gives the bank change a trace in RAM, which the full RAM comparisons around
    // a dispatch then cover as well.
    g.write(0x69, g.regs().a);
    return End::returned;
}

std::vector<u8> g_objects_scroll;
// Keeps the high byte of the camera, $20, to show where the view stood during the run, and dirties
// $10 to show that scratch is dropped.
End objects(Game &g) {
    g_objects_scroll.push_back(g.read(0x20));
    g.write(0x10, 0x44);
    return End::returned;
}

// The objects routine's address as bank 14 of the cartridge holds it at
// $8188/$8189, read through the world model.
constexpr u16 OBJECTS_ROUTINE = 0x9234;
// Builds a cartridge that is zero except for the routine's address, stored low byte first (0x34,
// then 0x92), and loads the world model from it. SetUp does not release the model, so a test that
// turns it on turns it off again at its end. A failed ASSERT leaves only this helper, not the
// calling test.
void world_ready(bool on) {
    if (!on) {
        vl2_world_release();
        return;
    }
    std::vector<u8> payload(scene::PRG_SIZE, 0);
    payload[14 * 0x4000 + 0x188] = OBJECTS_ROUTINE & 0xFF;
    payload[14 * 0x4000 + 0x189] = OBJECTS_ROUTINE >> 8;
    scene::set_payload(std::move(payload));
    ASSERT_TRUE(vl2_world_init());
}

// Each test starts from a reset machine with co-op on and a stage in play, but not yet set up by
// the driver; start() does that. Tests with several independent cases call SetUp() again between
// them, so it must bring back everything that a case changes.
class Vl2Driver : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        ASSERT_TRUE(harness::start_session());
        harness::machine().has_cart_ram = true;
        harness::set_routine(VL2_COOP_BANK_SELECT, bank_select);
        harness::set_routine(VL2_COOP_PLAYER_ROUTINE, player);
        harness::set_routine(OBJECTS_ROUTINE, objects);
        // The partner's drawing: no sprites; the explosion start.
        harness::set_routine(0xCDE7, [](Game &) { return End::returned; });
        harness::set_routine(0xC393, [](Game &) { return End::returned; });
        // Terrain: open everywhere, so no safe place beside the player.
        harness::set_routine(0xCBA2, [](Game &g) {
            g.write(0x00, 0);
            return End::returned;
        });
        g_seen.clear();
        g_objects_scroll.clear();
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
        // Power-on clears the counters in the co-op record, so what an earlier test or case
        // counted does not carry over.
        const cyc_host_extras_table *x = cyc_host_extras();
        x->power_on(x->user);
        vl2_scene_set(1);
        // A stage in play: state 3, full health, the player at screen 1.
        ram()[0x2A] = 2;
        ram()[0x2C] = 3;
        ram()[0x6C0] = 28;
        ram()[0x420] = 0x80;
        ram()[0x440] = 1;
        ram()[0x460] = 0x40;
        ram()[0x4A0] = 0x90;
        ram()[0x15] = 4;
        // One sound is already waiting, so a sound from the partner has to be appended behind it
        // and must not replace it.
        ram()[0x66] = 1;
        ram()[0x580] = 0x10;
        // Slot 20's counter, which the scripted routine lowers on each run. Slot 19 below is the
        // object whose counter rises from 7 while a seat is in state 5.
        ram()[0x6D4] = 10;
        ram()[0x433] = 0x80;
        ram()[0x413] = 19;
        ram()[0x4F3] = 7;
        // Differs from the 0x55 that the routine writes, so a leaked cartridge RAM write shows.
        harness::machine().cart_ram[0] = 0x01;
    }

    // One frame with the seats' pads (hardware order).
    harness::FrameResult frame(u8 pad1, u8 pad2) {
        u8 pads[2] = {pad1, pad2};
        return harness::step_frame(pads, [] { game_reads_pad(); });
    }

    // The game's controller read: $23/$25/$27 from controller one's byte.
    static void game_reads_pad() {
        const u8 pad = harness::read_controller();
        u8 bits = 0;
        // Reverses the bit order: hardware bit i becomes bit 7 - i. B (0x40) becomes 0x02, Right
        // (0x01) becomes 0x80 and Select (0x20) becomes 0x04.
        for (int i = 0; i < 8; ++i)
            if (pad >> i & 1) bits |= static_cast<u8>(0x80 >> i);
        // The old buttons must be saved before $23 is overwritten, because the new presses are the
        // bits set now and clear in $25.
        ram()[0x25] = ram()[0x23];
        ram()[0x23] = bits;
        ram()[0x27] = static_cast<u8>(bits & ~ram()[0x25]);
    }

    // One frame without buttons lets the driver set the stage up. The entries and pokes of that
    // frame are then dropped, so tests count from zero. The log of routine calls is not cleared,
    // and tests that use it filter it or take its size first.
    void start() {
        frame(0, 0);
        ASSERT_EQ(C().started, 1);
        g_seen.clear();
        harness::clear_journal();
    }
};

// These are in hardware order, as the pads array has them. The held, previous and pressed bytes of
// the records and of RAM use the reversed order, so they are written as plain numbers in the
// tests.
constexpr u8 PAD_A = 0x80, PAD_B = 0x40, PAD_SELECT = 0x20, PAD_LEFT = 0x02, PAD_RIGHT = 0x01;

}  // namespace

TEST_F(Vl2Driver, SitesRegisteredInOrderFireOnlyWhileOnAndGatedInScopes) {
    // The count and the order are part of the check: a site that is added, removed or moved has to
    // be changed here too.
    ASSERT_EQ(VL2_COOP_SITE_COUNT, 17);
    std::vector<std::string> fired;
    for (const vl2_coop_site &site : vl2_coop_sites) {
        const harness::ReachResult r = harness::reach(site.address);
        EXPECT_FALSE(r.handled) << site.name;  // the stand-ins let the routine run
    }
    for (const std::string &l : harness::call_log())
        if (l.rfind("site vl2.coop.", 0) == 0) fired.push_back(l.substr(5));
    ASSERT_EQ(fired.size(), 17u);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(fired[i], vl2_coop_sites[i].name);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    harness::reset_machine();  // clears the log; the scope too
    ASSERT_TRUE(cyc_mod_isolate_begin());
    // Three reaches of the same address, of which only the second may be logged: in a scope
    // without permission the site stays silent, with permission it fires, and after the scope it
    // is silent again because co-op is off.
    harness::reach(0xC10B);
    cyc_mod_allow_isolated_hooks(true);
    harness::reach(0xC10B);
    cyc_mod_isolate_end();
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    harness::reach(0xC10B);
    std::vector<std::string> sites;
    for (const std::string &l : harness::call_log())
        if (l.rfind("site ", 0) == 0) sites.push_back(l);
    EXPECT_EQ(sites, std::vector<std::string>{"site vl2.coop.death"});
}

// With co-op off each query must answer as for one player: seat 1 reads plain RAM, the shared
// camera returns the caller's own left edge (77), and the second pad is not mixed into the first.
TEST_F(Vl2Driver, SinglePlayerAnswersWhileOff) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    frame(PAD_RIGHT, PAD_A);
    EXPECT_EQ(C().started, 0);
    EXPECT_EQ(vl2_coop_seat(), 0);
    EXPECT_EQ(vl2_coop_read(1, 0x460), ram()[0x460]);
    EXPECT_EQ(vl2_coop_world_stage(), 2);
    EXPECT_EQ(vl2_coop_scene_active(), 0);
    EXPECT_EQ(vl2_coop_busy(), 0);
    EXPECT_EQ(vl2_coop_view_present(0), 0);
    EXPECT_EQ(vl2_coop_camera_seat(1), 1);
    EXPECT_EQ(vl2_coop_shared_left(77, 256, 0, 1024), 77);
    EXPECT_EQ(vl2_coop_menu_ready(0), 0);
    EXPECT_EQ(vl2_coop_dispatch(), 0);
    u8 pads[2] = {PAD_A, PAD_B};
    vl2_coop_input(nullptr, pads);
    EXPECT_EQ(pads[0], PAD_A);
    ASSERT_EQ(g_seen.size(), 1u);  // only the native run
    EXPECT_FALSE(g_seen[0].isolated);
}

// keep says whether each seat's $9C value survives the setup instead of being taken from RAM; same
// says whether $A9 goes back to 0 instead of taking RAM's value.
struct KeepCase {
    int started, old_stage, new_stage, restarting;
    bool keep, same;
};

// The rows pin the rule down from both sides. A restart of the same stage and the step from 8 to 9
// keep the seats' values, whether or not a stage was started. 7 to 9, 9 to 8 and the same stage
// without a restart take RAM's values.
TEST_F(Vl2Driver, StageSetupKeepRule) {
    const std::vector<KeepCase> cases = {
        {0, 2, 2, 1, true, true},   {1, 8, 9, 0, true, false},   {0, 8, 9, 0, true, false},
        {1, 7, 9, 0, false, false}, {0, 9, 8, 0, false, false}, {0, 2, 2, 0, false, false},
    };
    for (const KeepCase &c : cases) {
        SetUp();
        for (int s = 0; s < 2; ++s) {
            // Every byte differs by seat and by address: seat 0 gets 0x10 to 0x1A and seat 1 gets
            // 0x20 to 0x2A. RAM holds 0x05 at $9C, so the result shows which source was used.
            for (u16 a = 0x9C; a <= 0xA6; ++a) value(s, a) = static_cast<u8>(0x10 * (s + 1) + (a - 0x9C));
            value(s, 0xA7) = static_cast<u8>(s + 1);
            C().seat[s].held = static_cast<u8>(0x30 + s);
        }
        C().started = static_cast<u8>(c.started);
        C().start_stage = static_cast<u8>(c.old_stage);
        C().restarting = static_cast<u8>(c.restarting);
        C().flasks_valid = 1;
        ram()[0x2A] = static_cast<u8>(c.new_stage);
        ram()[0x9C] = 0x05;
        ram()[0xA9] = 4;
        ram()[0x6C0] = 9;
        vl2_coop_dispatch();
        const std::string what = std::to_string(c.old_stage) + "->" + std::to_string(c.new_stage);
        ASSERT_EQ(C().started, 1) << what;
        EXPECT_EQ(C().start_stage, c.new_stage) << what;
        EXPECT_EQ(C().restarting, 0) << what;
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(value(s, 0x9C), c.keep ? 0x10 * (s + 1) : 0x05) << what << " seat " << s;
            EXPECT_EQ(value(s, 0xA9), c.same ? 0 : 4) << what;
            EXPECT_EQ(value(s, 0x6C0), 28) << what;
            EXPECT_EQ(value(s, 0x4B), 0) << what;
            EXPECT_EQ(value(s, 0xA7), s + 1) << what;  // separate flasks, valid before
            EXPECT_EQ(C().seat[s].held, 0x30 + s);
            // previous takes the held buttons, so a button held through the setup does not count
            // as a new press in the first frame.
            EXPECT_EQ(C().seat[s].previous, 0x30 + s);
        }
        EXPECT_EQ(C().anchor, 0);
        EXPECT_EQ(C().current, 0);
        EXPECT_EQ(ram()[0x9C], c.keep ? 0x10 : 0x05) << what;  // seat one back in RAM
    }
}

// Checks the gates one at a time. Each is put back to its normal value before the next is closed,
// so that a refusal can come only from the one under test: $2C, then $37, then $AA.
TEST_F(Vl2Driver, NoSetupOutsideNormalPlay) {
    for (const u8 state : {0, 1, 2, 11}) {
        ram()[0x2C] = state;
        EXPECT_EQ(vl2_coop_dispatch(), 0);
        EXPECT_EQ(C().started, 0) << int(state);
    }
    ram()[0x2C] = 3;
    ram()[0x37] = 1;
    EXPECT_EQ(vl2_coop_dispatch(), 0);
    ram()[0x37] = 0;
    ram()[0xAA] = 4;
    EXPECT_EQ(vl2_coop_dispatch(), 0);
    EXPECT_EQ(C().started, 0);
}

TEST_F(Vl2Driver, PartnerRunCallsTheRoutineWithItsButtonsAndOnlyModeOneHooks) {
    // The callback does not matter here; the test looks only at which names are switched on. The
    // first two hooks belong to the partner run's list and the contact hook does not.
    nes_mod_register_function_entry_plugin("vl2.brask.muzzle", 0xCB00, vl2_coop_item_ride);
    nes_mod_register_function_entry_plugin("vl2.widescreen.stand-left", 0xCB10, vl2_coop_item_ride);
    nes_mod_register_function_entry_plugin("vl2.bp.contact", 0xCB20, vl2_coop_item_ride);
    for (const char *n : {"vl2.brask.muzzle", "vl2.widescreen.stand-left", "vl2.bp.contact"})
        nes_mod_set_function_hook_enabled(n, 1);
    start();
    const std::vector<std::string> before = harness::enabled_hooks();
    frame(0, PAD_B | PAD_RIGHT);
    // The partner runs first, inside a scope, and the anchor second, in the game's own flow. The
    // entries alternate in that order, so entry 2 is the partner again in the following frame.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_TRUE(g_seen[0].isolated);
    EXPECT_EQ(g_seen[0].held, 0x82);  // Right and fire, in the game's bit order
    EXPECT_EQ(g_seen[0].previous, 0);
    EXPECT_EQ(g_seen[0].pressed, 0x82);
    EXPECT_FALSE(g_seen[1].isolated);  // the anchor's own run
    EXPECT_EQ(g_seen[1].held, 0);
    // The stage setup's terrain probes (the safe place) come first.
    std::vector<u16> calls;
    for (u16 a : harness::routine_calls())
        if (a != 0xCBA2) calls.push_back(a);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], VL2_COOP_BANK_SELECT);
    EXPECT_EQ(calls[1], VL2_COOP_PLAYER_ROUTINE);
    EXPECT_EQ(harness::call_regs(VL2_COOP_BANK_SELECT).back().a, 14);
    // The wide game logic's stand hooks are on with co-op and kept.
    const std::vector<std::string> want = {"vl2.coop.item-ride",     "vl2.coop.block-screen",  "vl2.coop.death",
                                           "vl2.brask.muzzle",       "vl2.widescreen.stand-a", "vl2.widescreen.stand-b",
                                           "vl2.widescreen.stand-c", "vl2.widescreen.stand-d", "vl2.widescreen.stand-left"};
    EXPECT_EQ(harness::hooks_during(VL2_COOP_BANK_SELECT), want);
    // The hook list is switched only for the run. Afterwards the hooks that were on before must be
    // on again, the contact hook included.
    EXPECT_EQ(harness::enabled_hooks(), before);
    // Next frame the held buttons are the previous ones.
    frame(0, PAD_B | PAD_RIGHT);
    EXPECT_EQ(g_seen[2].previous, 0x82);
    // Pressed is held without previous: 0x82 & ~0x82 = 0, so holding fire does not shoot again.
    EXPECT_EQ(g_seen[2].pressed, 0);
}

TEST_F(Vl2Driver, CollisionModeKeepsItsOwnList) {
    for (const char *n : {"vl2.brask.damage-enemy", "vl2.brask.muzzle", "vl2.bp.hit-boss", "vl2.bp.contact",
                          "vl2.brask.recoil", "vl2.brask.shield", "vl2.brask.reflect-boss", "vl2.other"}) {
        nes_mod_register_function_entry_plugin(n, 0xCB00, vl2_coop_item_ride);
        nes_mod_set_function_hook_enabled(n, 1);
    }
    const std::vector<std::string> before = harness::enabled_hooks();
    ASSERT_TRUE(cyc_mod_isolate_begin());
    // Mode 2 selects another list than the partner run: the contact and damage hooks are on, while
    // the muzzle hook and the unknown name are off. Mode 0 then brings back the hooks that were on
    // before.
    ASSERT_TRUE(vl2_coop_controller_hooks(2));
    // In registration order.
    const std::vector<std::string> want = {"vl2.coop.death",   "vl2.bp.contact",         "vl2.brask.damage-enemy",
                                           "vl2.brask.recoil", "vl2.brask.shield", "vl2.brask.reflect-boss",
                                           "vl2.bp.hit-boss"};
    EXPECT_EQ(harness::enabled_hooks(), want);
    vl2_coop_controller_hooks(0);
    cyc_mod_isolate_end();
    EXPECT_EQ(harness::enabled_hooks(), before);
}

TEST_F(Vl2Driver, PartnerFireStaysInItsRecordAndTheAnchorIsRestored) {
    start();
    const u64 updates = C().updates;
    u8 pads[2] = {0, PAD_B | PAD_RIGHT};
    harness::step_frame(pads, [&] {
        game_reads_pad();
        ram()[0x27] = 0x10;  // the anchor's own new press this frame
    });
    g_seen.clear();
    // Replay the dispatch alone to compare RAM and registers around it.
    harness::machine().regs = {1, 2, 3, 0xF0, 0x25, 0, 0x84F9};
    C().seat[1].held = 0x82;
    // The frame above has already used up the press. With previous back at 0, fire counts as new
    // again, and with slot 2 cleared the shot found afterwards must come from this dispatch.
    C().seat[1].previous = 0;
    value(1, 0x422) = 0;
    ram()[0x27] = 0x10;
    std::vector<u8> before(ram(), ram() + 2048);
    const u8 cart_before = harness::machine().cart_ram[0];
    EXPECT_EQ(vl2_coop_dispatch(), 0);
    // One successful partner run in the whole frame and one in the replay.
    EXPECT_EQ(C().updates, updates + 2);
    EXPECT_EQ(value(1, 0x422), 0x80);  // the partner's shot
    // The partner starts at 0x40 because there is no safe place beside the anchor. The frame moves
    // it to 0x41 and the replay to 0x42, and the shot is 8 further: 0x4A.
    EXPECT_EQ(value(1, 0x462), 0x40 + 1 + 8 + 1);
    EXPECT_EQ(ram()[0x422], 0);        // not the anchor's
    EXPECT_EQ(ram()[0x27], 0x10);
    const cyc_mod_cpu_regs &r = harness::machine().regs;
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(r.x, 2);
    EXPECT_EQ(r.y, 3);
    EXPECT_EQ(r.s, 0xF0);
    EXPECT_EQ(harness::machine().cart_ram[0], cart_before);
    // Everything else back, but the sound the run queued.
    std::vector<u8> want = before;
    // The sound goes into the first free entry, at the old count, and the count rises by one.
    // These are the only two bytes of the 2048 that may differ.
    want[0x580 + before[0x66]] = 0x21;
    want[0x66] = static_cast<u8>(before[0x66] + 1);
    for (u16 a = 0; a < 2048; ++a) EXPECT_EQ(ram()[a], want[a]) << std::hex << "$" << a;
}

TEST_F(Vl2Driver, SoundsQueuedOnlyWhenRoomBubbleAndStandCounterKept) {
    start();
    C().seat[1].held = 0x02;
    C().seat[1].previous = 0;
    // With the queue full, the new fire press must neither raise the count nor overwrite one of
    // the 16 entries.
    ram()[0x66] = 16;
    vl2_coop_dispatch();
    EXPECT_EQ(ram()[0x66], 16);
    for (int i = 0; i < 16; ++i) EXPECT_NE(ram()[0x580 + i], 0x21);
    // A bubble spawned by the partner survives with its enemy record; the
    // other enemy it touched does not. Standing on the counter advances it.
    C().seat[1].held = 0x40;
    // Only the partner's record is in state 5; the anchor in RAM stays in state 3. The step of
    // $4F3 from 7 to 8 can therefore come only from the partner's run.
    value(1, 0x2C) = 5;
    ram()[0x66] = 0;
    // The anchor's native run in start() left its own writes in these bytes. They are reset so
    // that whatever appears after the dispatch was put there by the partner run.
    ram()[0x434] = 0;
    ram()[0x6D4] = 10;
    ram()[0x510] = 0;
    ram()[0x0F] = 0;
    ram()[0x9A] = 0;
    harness::machine().cart_ram[0] = 0;
    vl2_coop_dispatch();
    EXPECT_EQ(ram()[0x435], 0x80);
    EXPECT_EQ(ram()[0x415], 14);
    EXPECT_EQ(ram()[0x105], 0x99);
    EXPECT_EQ(ram()[0x6D5], 3);
    EXPECT_EQ(ram()[0x434], 0);
    EXPECT_EQ(ram()[0x6D4], 10);
    EXPECT_EQ(ram()[0x4F3], 8);
    EXPECT_EQ(ram()[0x2C], 3);  // the anchor's own state is back in RAM
    EXPECT_EQ(ram()[0x510], 0);
    EXPECT_EQ(ram()[0x0F], 0);
    EXPECT_EQ(ram()[0x9A], 0);
    EXPECT_EQ(harness::machine().cart_ram[0], 0);
}

TEST_F(Vl2Driver, FailedRunCountsRestoresRamAndKeepsThePartnerRecord) {
    start();
    C().seat[1].held = 0x84;  // Select makes the scripted routine jam; Right would move
    // A copy of the record before the failure. A failed run must not store half-finished values,
    // so the seat's values are compared byte by byte.
    const vl2_coop_player partner = C().seat[1];
    std::vector<u8> before(ram(), ram() + 2048);
    const u64 failures = C().failures, updates = C().updates;
    testing::internal::CaptureStderr();
    // Two failures in a row: each raises the failure counter and neither counts as an update, but
    // the message may appear on stderr only once.
    EXPECT_EQ(vl2_coop_dispatch(), 0);
    vl2_coop_dispatch();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(C().failures, failures + 2);
    EXPECT_EQ(C().updates, updates);
    EXPECT_EQ(std::vector<u8>(ram(), ram() + 2048), before);
    EXPECT_EQ(std::memcmp(C().seat[1].values, partner.values, sizeof partner.values), 0);
    const std::string line = "[cyc mod] isolated call to $84F9 did not return (jam";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line));  // reported once
    // A scope that cannot open fails the same way.
    C().seat[1].held = 0x80;
    harness::fail_scope(true);
    testing::internal::CaptureStderr();
    vl2_coop_dispatch();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(C().failures, failures + 3);
    EXPECT_EQ(std::vector<u8>(ram(), ram() + 2048), before);
}

// A return of 2 means that the frame is frozen: no routine is called and the button bytes are
// cleared.
TEST_F(Vl2Driver, FreezeReturnsTwoWithoutAPartnerRun) {
    start();
    value(0, 0x27) = 2;
    value(1, 0x27) = 2;
    C().seat[1].held = 0x80;
    struct Freeze {
        u8 b1, b3;
        bool frozen;
    };
    // Neither byte decides alone: $B1 = 1 freezes with $B3 = 0 but not with 8, and $B1 = 2 freezes
    // with 10 but not with 8.
    for (const Freeze f : {Freeze{1, 0, true}, Freeze{1, 8, false}, Freeze{4, 8, true}, Freeze{2, 10, true},
                           Freeze{2, 8, false}, Freeze{0, 0, false}}) {
        ram()[0xB1] = f.b1;
        ram()[0xB3] = f.b3;
        ram()[0x23] = ram()[0x25] = ram()[0x27] = 0x11;
        const size_t calls = harness::routine_calls().size();
        const int r = vl2_coop_dispatch();
        if (f.frozen) {
            EXPECT_EQ(r, 2);
            EXPECT_EQ(harness::routine_calls().size(), calls);
            EXPECT_EQ(ram()[0x23], 0);
            EXPECT_EQ(ram()[0x25], 0);
            EXPECT_EQ(ram()[0x27], 0);
            EXPECT_EQ(value(1, 0x27), 0);
            // The held button becomes the previous one even though nothing ran, so it is not taken
            // for a new press when play goes on.
            EXPECT_EQ(C().seat[1].previous, 0x80);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_GT(harness::routine_calls().size(), calls);
        }
    }
}

TEST_F(Vl2Driver, DeadPartnerRunsDeadAndItsObjectsOnlyWhileExploding) {
    world_ready(true);
    start();
    g_objects_scroll.clear();
    // The anchor one screen on, so the shared view's tether keeps the partner.
    value(0, 0x440) = 2;
    ram()[0x440] = 2;
    value(1, 0x440) = 2;
    value(1, 0x460) = 0x80;
    vl2_coop_dispatch();
    // The partner is at 2 * 256 + 128 = 640. Half a screen less gives a camera at 512, whose high
    // byte is 2.
    ASSERT_EQ(g_objects_scroll.size(), 1u);  // centred on the partner: 2*256+128-128
    EXPECT_EQ(g_objects_scroll[0], 2);
    EXPECT_EQ(ram()[0x10], 0);  // its scratch is gone
    // A dead seat still needs its objects run while the explosion timer is above 0, and not after.
    // Its record is held at state 0, $4B = 255 and no health meanwhile.
    C().seat[1].dead = 1;
    C().seat[1].explode_timer = 5;
    vl2_coop_dispatch();
    EXPECT_EQ(g_objects_scroll.size(), 2u);
    EXPECT_EQ(value(1, 0x2C), 0);
    EXPECT_EQ(value(1, 0x4B), 255);
    EXPECT_EQ(value(1, 0x6C0), 0);
    C().seat[1].explode_timer = 0;
    vl2_coop_dispatch();
    EXPECT_EQ(g_objects_scroll.size(), 2u);
    // Transport: not run at all.
    C().seat[1].dead = 0;
    // transport is a mask with one bit per seat; 2 is the partner's.
    C().transport = 2;
    const size_t calls = harness::routine_calls().size();
    vl2_coop_dispatch();
    EXPECT_EQ(harness::routine_calls().size(), calls);
    world_ready(false);
}

TEST_F(Vl2Driver, SeparateFlasksOffNeverPokesTheCount) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-separate-flasks", "off"));
    ram()[0xA7] = 2;
    start();
    // The records hold other counts than RAM, so copying either one into $A7 would change the 2
    // that is expected at the end.
    value(0, 0xA7) = 1;
    value(1, 0xA7) = 4;
    harness::clear_journal();
    frame(PAD_RIGHT, PAD_B);
    // The end value alone would not show a write that was undone later, so the journal is searched
    // for any poke of $A7.
    for (const harness::Poke &p : harness::journal()) EXPECT_NE(p.address, 0xA7);
    EXPECT_EQ(ram()[0xA7], 2);
    // On: the partner's count goes into RAM for its run and back out.
    SetUp();
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-separate-flasks", "on"));
    ram()[0xA7] = 2;
    start();
    value(1, 0xA7) = 4;
    harness::clear_journal();
    frame(0, 0);
    int pokes = 0;
    for (const harness::Poke &p : harness::journal()) pokes += p.address == 0xA7;
    EXPECT_GE(pokes, 2);
    EXPECT_EQ(ram()[0xA7], 2);
}

struct InputCase {
    const char *what;
    int scene, wiping, anchor;
    u8 pad1, pad2, want;
};

// The first pad is replaced by the one that the game should read; the second is never changed. The
// rows set the order of the rules: outside play pad one counts even if the partner anchors, and in
// a wipe both pads are joined whoever anchors.
TEST_F(Vl2Driver, InputPicksThePadTheGameReads) {
    start();
    const std::vector<InputCase> cases = {
        {"other screens", 0, 0, 1, PAD_A, PAD_B, PAD_A},
        {"stage play", 1, 0, 0, PAD_A, PAD_B, PAD_A},
        {"partner anchors", 1, 0, 1, PAD_A, PAD_B, PAD_B},
        {"wiping", 1, 1, 1, PAD_A, PAD_B | PAD_LEFT, PAD_A | PAD_B | PAD_LEFT},
        {"game menu", 2, 0, 1, PAD_SELECT, PAD_RIGHT, PAD_RIGHT},
    };
    for (const InputCase &c : cases) {
        vl2_scene_set(c.scene);
        C().wiping = static_cast<u8>(c.wiping);
        C().anchor = static_cast<u8>(c.anchor);
        harness::set_seat_pad(1, c.pad1);
        harness::set_seat_pad(2, c.pad2);
        u8 pads[2] = {c.pad1, c.pad2};
        vl2_coop_input(nullptr, pads);
        EXPECT_EQ(pads[0], c.want) << c.what;
        EXPECT_EQ(pads[1], c.pad2) << c.what;
    }
    harness::set_seat_pad(1, PAD_A | PAD_RIGHT);
    harness::set_seat_pad(2, PAD_SELECT);
    C().scene_active = 1;
    C().select_hold[1] = 40;
    C().select_armed[1] = 1;
    // Without a pads array nothing can be replaced, but the held bytes and the Select bookkeeping
    // are still updated from the seats' pads. With a scene active the hold count and the armed
    // flag are dropped.
    vl2_coop_input(nullptr, nullptr);
    EXPECT_EQ(C().seat[0].held, 0x81);  // A in bit 0, Right in bit 7
    EXPECT_EQ(C().seat[1].held, 0x04);
    EXPECT_EQ(C().select_hold[1], 0);
    EXPECT_EQ(C().select_armed[1], 0);
    EXPECT_EQ(C().select_previous[1], 1);
    EXPECT_EQ(C().select_previous[0], 0);
}

TEST_F(Vl2Driver, Queries) {
    start();
    value(1, 0x440) = 3;
    value(1, 0x460) = 0x20;
    value(1, 0x420) = 0x80;
    value(1, 0x368) = 0x16;
    harness::colours[0x16] = 0xFFAA0000;
    harness::colours[0x0F] = 0xFF000000;
    // Sprite palettes start at entry 16, so this is palette 1, colour 2. The record's $368 is the
    // matching colour for row 0.
    harness::machine().palette[16 + 4 + 2] = 0x0F;
    value(0, 0x440) = 1;
    value(0, 0x460) = 0x30;
    ram()[0x460] = 0x31;  // the record answers while started
    EXPECT_EQ(vl2_coop_seat(), 0);
    EXPECT_EQ(vl2_coop_read(1, 0x460), 0x20);
    EXPECT_EQ(vl2_coop_read(0, 0x460), 0x30);
    EXPECT_EQ(vl2_coop_read(1, 0x2A), 2);  // shared
    // A seat or an address out of range answers 0 and does not read beyond the record or RAM.
    EXPECT_EQ(vl2_coop_read(2, 0x460), 0);
    EXPECT_EQ(vl2_coop_read(0, 0x800), 0);
    EXPECT_EQ(vl2_coop_render_x(1, 0, 0), 0x320);
    EXPECT_EQ(vl2_coop_render_x(0, 0x100, 2), 0x100 + ((0x130 - 0x100) & 255));
    EXPECT_EQ(vl2_coop_render_x(0, 0x100, 1), 0x130);
    EXPECT_EQ(vl2_coop_render_x(1, 0x100, 2), 0x320);
    EXPECT_EQ(vl2_coop_render_x(2, 0, 0), 0);
    EXPECT_EQ(vl2_coop_view_present(1), 1);
    // A seat that is beaming in (3) is already present; one that is away (2) is not. withdrawn is
    // a mask, so 2 means the partner.
    C().seat[1].teleport = 3;
    EXPECT_EQ(vl2_coop_view_present(1), 1);
    C().seat[1].teleport = 2;
    EXPECT_EQ(vl2_coop_view_present(1), 0);
    C().seat[1].teleport = 0;
    C().withdrawn = 2;
    EXPECT_EQ(vl2_coop_view_present(1), 0);
    C().withdrawn = 0;
    EXPECT_EQ(vl2_coop_camera_seat(1), 1);
    // A dead seat passes the camera to the other one. With both dead the seat that was asked for
    // stays, and during a wipe the answer is seat 0.
    C().seat[1].dead = 1;
    EXPECT_EQ(vl2_coop_camera_seat(1), 0);
    EXPECT_EQ(vl2_coop_view_present(1), 0);
    C().seat[0].dead = 1;
    EXPECT_EQ(vl2_coop_camera_seat(1), 1);
    C().wiping = 1;
    EXPECT_EQ(vl2_coop_camera_seat(1), 0);
    C().wiping = 0;
    C().seat[0].dead = C().seat[1].dead = 0;
    // Shared camera: the mean of both seats' x, less half the width, clamped.
    EXPECT_EQ(vl2_coop_shared_left(5, 256, 0, 2048), (0x130 + 0x320) / 2 - 128);
    // The section is only 0x80 wide, narrower than the view, so clamping cannot work and the view
    // is centred on it: 0x300 - 64 = 0x2C0.
    EXPECT_EQ(vl2_coop_shared_left(5, 256, 0x300, 0x380), 0x300 + (0x80 - 256) / 2);
    C().seat[1].teleport = 2;
    // With one seat present the camera follows that seat alone; with none, below, the caller's
    // value comes back.
    EXPECT_EQ(vl2_coop_shared_left(5, 256, 0, 2048), 0x130 - 128);
    C().seat[0].dead = 1;
    EXPECT_EQ(vl2_coop_shared_left(5, 256, 0, 2048), 5);
    C().seat[0].dead = 0;
    C().seat[1].teleport = 0;
    // Colours: the seat's own byte for row 0, the live palette otherwise.
    EXPECT_EQ(vl2_coop_color(1, 0, 2, 0), 0xFFAA0000u);
    EXPECT_EQ(vl2_coop_color(1, 1, 2, 0), 0xFF000000u);
    // Tiles of the partner do not touch the live tile.
    EXPECT_EQ(vl2_coop_native_chr(0x905, 7), 0);
    C().current = 1;
    // While the partner is current, a tile byte from $900 on goes into its own copy at address -
    // 0x900, here 6, and the answer is 1. Below $900 it is not taken.
    EXPECT_EQ(vl2_coop_native_chr(0x906, 8), 1);
    EXPECT_EQ(C().seat[1].tiles[6], 8);
    EXPECT_EQ(vl2_coop_native_chr(0x8FF, 8), 0);
    C().current = 0;
    C().scene_active = 1;
    C().start_stage = 4;
    // During a scene the world stays on the stage that was started, 4, although $2A says 2.
    EXPECT_EQ(vl2_coop_world_stage(), 4);
    EXPECT_EQ(vl2_coop_scene_active(), 1);
    C().scene_active = 0;
    EXPECT_EQ(vl2_coop_world_stage(), 2);
    C().ai_active = 1;
    EXPECT_EQ(vl2_coop_busy(), 1);
    C().ai_active = 0;
    EXPECT_EQ(vl2_coop_simulation_width(), 256);
    harness::set_width(426);
    EXPECT_EQ(vl2_coop_simulation_width(), 426);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "p1"));
    EXPECT_EQ(vl2_coop_simulation_width(), 256);
}

struct MenuCase {
    const char *what;
    std::function<void()> change;
};

// Goes through the conditions under which the menu may act for a seat, then the flask, the weapon
// choice and the return to play.
TEST_F(Vl2Driver, MenuConditionsFlaskSelectAndResume) {
    start();
    EXPECT_EQ(vl2_coop_menu_ready(1), 1);
    // Each row breaks one condition in a freshly started stage, so no refusal can come from an
    // earlier row. The last row changes nothing and asks for a seat that does not exist.
    const std::vector<MenuCase> refusals = {
        {"wiping", [] { C().wiping = 1; }},
        {"ai", [] { C().ai_active = 1; }},
        {"scene", [] { C().scene_active = 1; }},
        {"dead", [] { C().seat[1].dead = 1; }},
        {"transport", [] { C().transport = 2; }},
        {"menu screen", [] { vl2_scene_set(2); }},
        {"exit", [] { ram()[0x37] = 1; }},
        {"flag", [] { ram()[0xAA] = 4; }},
        {"freeze", [] { ram()[0xB1] = 1; }},
        {"boss 255", [] { ram()[0xB1] = 255; }},
        {"BD", [] { ram()[0xBD] = 1; }},
        {"state", [] { value(1, 0x2C) = 2; }},
        {"no hp", [] { value(1, 0x6C0) = 0; }},
        {"seat 2", [] {}},
    };
    for (const MenuCase &c : refusals) {
        SetUp();
        start();
        c.change();
        const int seat = std::string(c.what) == "seat 2" ? 2 : 1;
        EXPECT_EQ(vl2_coop_menu_ready(seat), 0) << c.what;
        EXPECT_EQ(vl2_coop_menu_flask(seat), 0) << c.what;
        EXPECT_EQ(vl2_coop_menu_select(seat, 0), 0) << c.what;
    }
    // Flasks: separate, for the partner: its record only.
    SetUp();
    start();
    value(1, 0xA7) = 2;
    value(1, 0x6C0) = 10;
    ram()[0xA7] = 3;
    EXPECT_EQ(vl2_coop_menu_flask(1), 1);
    EXPECT_EQ(value(1, 0xA7), 1);
    EXPECT_EQ(value(1, 0x6C0), 28);
    // The partner is not in RAM at this point, so its flask must leave the anchor's count there
    // alone.
    EXPECT_EQ(ram()[0xA7], 3);
    EXPECT_EQ(vl2_coop_menu_flask(1), 0);  // full health
    value(1, 0x6C0) = 10;
    value(1, 0xA7) = 0;
    EXPECT_EQ(vl2_coop_menu_flask(1), 0);  // none left
    // The current seat: RAM too.
    ram()[0xA7] = 2;
    // Seat 0 is current and its live values are in RAM, so the count and the health are set in
    // both places and the result is checked in RAM.
    value(0, 0xA7) = 2;
    ram()[0x6C0] = 5;
    value(0, 0x6C0) = 5;
    EXPECT_EQ(vl2_coop_menu_flask(0), 1);
    EXPECT_EQ(ram()[0xA7], 1);
    EXPECT_EQ(ram()[0x6C0], 28);
    // Shared flasks: the one count in RAM.
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-separate-flasks", "off"));
    value(1, 0x6C0) = 4;
    ram()[0xA7] = 1;
    EXPECT_EQ(vl2_coop_menu_flask(1), 1);
    EXPECT_EQ(ram()[0xA7], 0);
    EXPECT_EQ(value(1, 0x6C0), 28);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-separate-flasks", "on"));
    // Select: owned weapons only; the current one at once; others need the
    // world model (the stand-in is not ready).
    ram()[0x9A] = 0x01;
    value(1, 0xA9) = 0;
    EXPECT_EQ(vl2_coop_menu_select(1, 0), 1);
    EXPECT_EQ(vl2_coop_menu_select(1, 2), 0);
    EXPECT_EQ(vl2_coop_menu_select(1, 12), 0);
    // Weapon 1 is owned, as the same call succeeds once the world model is ready; weapon 2 is
    // refused because it is not owned, and 12 is out of range.
    EXPECT_EQ(vl2_coop_menu_select(1, 1), 0);
    world_ready(true);
    value(1, 0x422) = 0x80;
    std::vector<u8> before(ram(), ram() + 2048);
    EXPECT_EQ(vl2_coop_menu_select(1, 1), 1);
    EXPECT_EQ(value(1, 0xA9), 1);
    EXPECT_EQ(value(1, 0x422), 0);  // combat state cleared
    EXPECT_EQ(std::vector<u8>(ram(), ram() + 2048), before);
    world_ready(false);
    // Resume.
    C().seat[0].held = 0x11;
    C().seat[1].held = 0x22;
    value(1, 0x27) = 5;
    ram()[0x23] = ram()[0x25] = ram()[0x27] = 9;
    // After the menu the held buttons become the previous ones in both records and no new press is
    // left over, so the button that closed the menu does not also act in play. The live bytes in
    // RAM start from 0.
    vl2_coop_menu_resume();
    EXPECT_EQ(C().seat[1].previous, 0x22);
    EXPECT_EQ(value(1, 0x27), 0);
    EXPECT_EQ(value(1, 0x25), 0x22);
    EXPECT_EQ(value(0, 0x25), 0x11);
    EXPECT_EQ(ram()[0x23], 0);
    EXPECT_EQ(ram()[0x25], 0);
    EXPECT_EQ(ram()[0x27], 0);
}

// Nearly every member gets a value of its own, so swapped members or seats show in the text. The
// partner's x is 1 * 256 + 0x10 = 272, and its shot in slot 4 reads 0x81 = 129 at x 256 + 2 = 258.
TEST_F(Vl2Driver, JsonTextAndACutBuffer) {
    start();
    C().updates = 12;
    C().failures = 1;
    C().deaths[1] = 2;
    C().anchor = 0;
    C().checkpoint = 3;
    C().seat[1].held = 0x82;
    C().seat[1].teleport_y = -4;
    C().seat[1].teleport_target = 100;
    C().transport = 0;
    C().select_hold[0] = 12;
    value(1, 0x440) = 1;
    value(1, 0x460) = 0x10;
    value(1, 0x4A0) = 0x90;
    value(1, 0x6C0) = 20;
    value(1, 0x2C) = 3;
    value(1, 0xA9) = 2;
    value(1, 0x9D) = 17;
    value(1, 0x367) = 1;
    value(1, 0x368) = 2;
    value(1, 0x369) = 3;
    value(1, 0x420) = 0x80;
    value(1, 0x424) = 0x81;
    value(1, 0x444) = 1;
    value(1, 0x464) = 2;
    value(1, 0x4A4) = 3;
    value(1, 0x594) = 4;
    value(1, 0xA7) = 2;
    value(0, 0xA7) = 1;
    char buffer[2048];
    const size_t n = vl2_coop_json(buffer, sizeof buffer);
    const std::string want =
        "\"coop\":{\"on\":1,\"updates\":12,\"failures\":1,\"p2\":[272,144,20,3],\"charge\":0,\"shots\":1,"
        "\"weapon\":2,\"palette\":[1,2,3],\"anchor\":0,\"alive\":[1,1],\"hp\":[28,20],\"weapons\":[0,2],"
        "\"ammo\":[0,17],\"held\":[0,130],\"charges\":[0,0],\"checkpoint\":3,\"wiping\":0,\"deaths\":[0,2],"
        "\"revivals\":[0,0],\"handoffs\":0,\"wipes\":0,\"contacts\":[0,0],\"hits\":[0,0],\"pickups\":[0,0],"
        "\"kills\":[0,0],\"p2_shot\":[129,258,3,4],\"transport\":0,\"arrivals\":[0,0],"
        "\"positions\":[[320,144],[272,144]],\"ai\":[0,0,0],\"scene_active\":0,"
        "\"teleport\":[[0,0,0],[0,-4,100]],\"withdrawn\":0,\"select_hold\":[12,0],\"select_armed\":[1,1],"
        "\"withdrawals\":[0,0],\"rejoins\":[0,0],\"present\":[1,1],\"wait_both\":0,\"waiting\":0,\"follow\":0,"
        "\"separate_flasks\":1,\"flasks\":[1,2]}";
    EXPECT_EQ(std::string(buffer), want);
    EXPECT_EQ(n, want.size());
    // Cut buffers: the characters written, never past the end.
    char small[64];
    std::memset(small, 'x', sizeof small);
    // Of 40 bytes, 39 are text and the last is the terminator. The byte after them must keep its
    // 'x'.
    EXPECT_EQ(vl2_coop_json(small, 40), 39u);
    EXPECT_EQ(std::string(small), want.substr(0, 39));
    EXPECT_EQ(small[40], 'x');
    const size_t first = want.find(",\"positions\"") + 1;  // the first part with its brace
    std::vector<char> mid(first + 20);
    // 20 bytes past the start of the second part, so the cut falls inside that part and its limit
    // must count what the first part already used.
    EXPECT_EQ(vl2_coop_json(mid.data(), mid.size()), mid.size() - 1);
    EXPECT_EQ(std::string(mid.data()), want.substr(0, mid.size() - 1));
    EXPECT_EQ(vl2_coop_json(small, 0), 0u);
    EXPECT_EQ(vl2_coop_json(small, 1), 0u);
}

TEST_F(Vl2Driver, TickCountsTheExplosionDownAndLeavesTheAnchorsRam) {
    start();
    C().seat[1].explode_timer = 2;
    value(1, 0x425) = 0x80;
    // Differs from the anchor's state in RAM, so a tick that left the partner's values in RAM, or
    // stored the anchor's values over them, would be caught.
    value(1, 0x2C) = 7;
    std::vector<u8> before(ram(), ram() + 2048);
    vl2_coop_tick();
    EXPECT_EQ(C().seat[1].explode_timer, 1);
    EXPECT_EQ(value(1, 0x425), 0x80);
    vl2_coop_tick();
    EXPECT_EQ(C().seat[1].explode_timer, 0);
    EXPECT_EQ(value(1, 0x425), 0);  // its shots cleared with the timer
    EXPECT_EQ(value(1, 0x2C), 7);
    EXPECT_EQ(std::vector<u8>(ram(), ram() + 2048), before);
    EXPECT_EQ(C().current, C().anchor);
    // Nothing while a boss routine runs in a seat's context, or with co-op off.
    C().seat[0].explode_timer = 3;
    C().ai_active = 1;
    vl2_coop_tick();
    EXPECT_EQ(C().seat[0].explode_timer, 3);
    C().ai_active = 0;
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    vl2_coop_tick();
    EXPECT_EQ(C().seat[0].explode_timer, 3);
}

TEST_F(Vl2Driver, AfterRunStoresTheAnchorAndClearsTheHandoff) {
    start();
    C().handed_off = 1;
    // Only RAM is changed, as the game's own code would do it. The call has to carry the value
    // into the anchor's record; inside a scope it must not, and the record keeps 0x77.
    ram()[0x460] = 0x77;
    vl2_coop_after_run();
    EXPECT_EQ(C().handed_off, 0);
    EXPECT_EQ(value(0, 0x460), 0x77);
    // Not inside a core run or a scope.
    ram()[0x460] = 0x78;
    ASSERT_TRUE(cyc_mod_isolate_begin());
    vl2_coop_after_run();
    cyc_mod_isolate_end();
    EXPECT_EQ(value(0, 0x460), 0x77);
}

// A frame that begins with another stage in $2A than the one set up ends the co-op stage, clears
// the boss routine's bookkeeping and makes the anchor current. While a scene is active this waits.
TEST_F(Vl2Driver, FrameBeginEndsTheStageAndPowerOnClears) {
    start();
    const cyc_host_extras_table *x = vl2_coop_extras();
    C().ai_depth = 3;
    C().ai_active = 1;
    C().ai_seat = 0;
    C().anchor = 1;
    ram()[0x2A] = 3;  // another stage
    C().scene_active = 1;
    x->frame_begin(x->user);
    EXPECT_EQ(C().started, 1);  // held while a scene runs
    C().scene_active = 0;
    x->frame_begin(x->user);
    EXPECT_EQ(C().started, 0);
    EXPECT_EQ(C().ai_depth, 0);
    EXPECT_EQ(C().ai_active, 0);
    EXPECT_EQ(C().current, 1);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "split"));
    const int requests = harness::width_requests();
    x->frame_begin(x->user);
    x->state_loaded(x->user);
    // One width request from each of the two calls. Power-on below makes the third, and the split
    // view asks for two screens of 256 side by side, 512.
    EXPECT_EQ(harness::width_requests(), requests + 2);
    C().updates = 5;
    x->power_on(x->user);
    EXPECT_EQ(C().updates, 0u);
    EXPECT_EQ(harness::width_requests(), requests + 3);
    EXPECT_EQ(harness::requested_width(), 512);
}
