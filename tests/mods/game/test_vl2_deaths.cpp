// Co-op deaths, the wipe, checkpoints, withdraw, exits, waiting, the safe
// place, transitions and the partner's drawing, driven through harness
// frames. The scripted
// player routine kills or drops the seat it runs for on request; the
// terrain routine at $CBA2 answers from a scripted floor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "cyc/cyc_mod.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_deaths.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/scene.h"

namespace {

using harness::End;
using harness::Game;

vl2_coop_state &C() { return vl2_coop_record(); }
u8 *ram() { return harness::machine().ram; }
u8 &value(int seat, u16 address) { return C().seat[seat].values[vl2_coop_index(address) - 1]; }

constexpr u8 PAD_SELECT = 0x20;

// What the player routine does for a seat this frame: 0 nothing, 1 dies
// (explodes), 2 leaves through the bottom ($37 = 3).
int g_fate[2];
int g_death_runs;
bool g_land;  // a landing seat ($2C 0) stands up
End player(Game &g) {
    const int seat = vl2_coop_seat();
    if (g_land && g.read(0x2C) == 0) g.write(0x2C, 3);
    if (g_fate[seat] == 1) {
        g.write(0x2C, 0);
        g.call(0xC10B);
    } else if (g_fate[seat] == 2) {
        g.write(0x37, 3);
    }
    g_fate[seat] = 0;
    return End::returned;
}
End death_routine(Game &) {
    ++g_death_runs;
    return End::returned;
}

// Terrain: the floor is the row 12 pixels below g_floor_y at the x values in
// g_floor; everything else is open.
int g_floor_y = -1;
std::set<int> g_floor;
std::vector<std::pair<int, int>> g_probes;
End terrain(Game &g) {
    const int x = g.read(0x08) | g.read(0x09) << 8;
    const int y = g.read(0x0A) | static_cast<u8>(g.read(0x0B) - g.read(0xF9)) << 8;
    g_probes.push_back({x, y});
    g.write(0x00, y == g_floor_y + 12 && g_floor.count(x) ? 1 : 0);
    return End::returned;
}
void floor_under(int e) {
    g_floor.insert(e - 6);
    g_floor.insert(e + 6);
}

// Bank 2 of the cartridge: screen flags at $B400, checkpoints at $BB07.
void world(const std::vector<u8> &thresholds, const std::vector<std::pair<int, u8>> &flags = {}) {
    std::vector<u8> payload(scene::PRG_SIZE, 0);
    for (size_t i = 0; i < thresholds.size(); ++i) payload[2 * 0x4000 + 0x3B07 + i] = thresholds[i];
    for (auto [screen, f] : flags) payload[2 * 0x4000 + 0x3400 + screen] = f;
    payload[scene::PRG_SIZE - 0x4000 + 0x10C] = 0x33;  // the death sound at $C10C
    // The objects routine the partner run calls, at $8188 of bank 14.
    payload[14 * 0x4000 + 0x188] = 0x34;
    payload[14 * 0x4000 + 0x189] = 0x92;
    scene::set_payload(std::move(payload));
    ASSERT_TRUE(vl2_world_init());
}

class Vl2Deaths : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        ASSERT_TRUE(harness::start_session());
        harness::machine().has_cart_ram = true;
        harness::machine().regs.s = 0xF0;
        harness::set_routine(VL2_COOP_BANK_SELECT, [](Game &) { return End::returned; });
        harness::set_routine(VL2_COOP_PLAYER_ROUTINE, player);
        harness::set_routine(0xC10B, death_routine);
        harness::set_routine(0xCBA2, terrain);
        // The partner's drawing: no sprites; the explosion start.
        harness::set_routine(0xCDE7, [](Game &) { return End::returned; });
        harness::set_routine(0xC393, [](Game &) { return End::returned; });
        harness::set_routine(0x9234, [](Game &) { return End::returned; });
        g_fate[0] = g_fate[1] = 0;
        g_death_runs = 0;
        g_land = false;
        g_floor_y = -1;
        g_floor.clear();
        g_probes.clear();
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
        const cyc_host_extras_table *x = cyc_host_extras();
        x->power_on(x->user);
        vl2_scene_set(1);
        world({2, 4, 6, 8, 10});
        ram()[0x2A] = 2;
        ram()[0x2C] = 3;
        ram()[0x6C0] = 28;
        ram()[0x420] = 0x80;
        ram()[0x440] = 1;
        ram()[0x460] = 0x40;
        ram()[0x4A0] = 0x90;
        ram()[0x14] = 0;
        ram()[0x15] = 9;
        ram()[0x20] = 1;  // camera at 256
        ram()[0x66] = 0;
    }
    void TearDown() override { vl2_world_release(); }

    harness::FrameResult frame(u8 pad1 = 0, u8 pad2 = 0) {
        u8 pads[2] = {pad1, pad2};
        return harness::step_frame(pads);
    }
    void start() {
        frame();
        ASSERT_EQ(C().started, 1);
        C().checkpoint = 0;
    }
    std::vector<u8> sounds() { return {ram() + 0x580, ram() + 0x580 + ram()[0x66]}; }
};

TEST_F(Vl2Deaths, PartnerDeathSkipsTheGamesRoutine) {
    start();
    ram()[0x37] = 0;
    g_fate[1] = 1;
    frame();
    EXPECT_EQ(g_death_runs, 0);
    const vl2_coop_player &p = C().seat[1];
    EXPECT_EQ(p.dead, 1);
    // The explosion started in the frame's drawing step; the frame end
    // counted once.
    EXPECT_EQ(p.explode, 0);
    EXPECT_EQ(p.explode_timer, 159);
    EXPECT_EQ(p.death_state, 0);
    EXPECT_EQ(C().deaths[1], 1u);
    EXPECT_EQ(C().deaths[0], 0u);
    EXPECT_EQ(value(1, 0x2C), 0);
    EXPECT_EQ(value(1, 0x420), 0);
    EXPECT_EQ(value(1, 0x6C0), 0);
    EXPECT_EQ(value(1, 0x4B), 255);
    // The skipped routine's sound: the byte at $C10C.
    EXPECT_EQ(sounds(), std::vector<u8>{0x33});
    EXPECT_EQ(C().wipes, 0u);
    EXPECT_EQ(ram()[0x2C], 3);  // the anchor plays on
    // 160 frames in all; then the seat's shots are cleared.
    value(1, 0x425) = 0x80;
    for (int i = 0; i < 158; ++i) frame();
    EXPECT_EQ(p.explode_timer, 1);
    EXPECT_EQ(value(1, 0x425), 0x80);
    frame();
    EXPECT_EQ(p.explode_timer, 0);
    EXPECT_EQ(value(1, 0x425), 0);
    EXPECT_EQ(p.dead, 1);  // out until a checkpoint
}

TEST_F(Vl2Deaths, PitFallCountsADeathWithoutExplosion) {
    start();
    g_fate[1] = 2;  // $37 = 3 on a screen without a bottom exit
    frame();
    EXPECT_EQ(C().seat[1].dead, 1);
    EXPECT_EQ(C().seat[1].explode, 0);
    EXPECT_EQ(C().seat[1].death_state, 1);
    EXPECT_EQ(C().deaths[1], 1u);
}

TEST_F(Vl2Deaths, BothOutOneWipeThroughTheStackAndTheRestartSetsBothUp) {
    start();
    C().seat[0].dead = 1;  // the anchor died earlier
    C().seat[0].death_state = 7;
    g_fate[1] = 1;
    harness::machine().regs.s = 0xF0;
    const harness::FrameResult r = frame();
    EXPECT_EQ(r.dispatch, 1);
    EXPECT_EQ(C().wipes, 1u);
    EXPECT_EQ(C().wiping, 1);
    // The game's JSR put its return address at $1EF-$1F0; it becomes $C10A.
    EXPECT_EQ(ram()[0x1EF], 0x0A);
    EXPECT_EQ(ram()[0x1F0], 0xC1);
    EXPECT_EQ(ram()[0x2C], 7);
    EXPECT_EQ(ram()[0x6C0], 0);
    EXPECT_EQ(g_death_runs, 0);
    // The game's death routine, entered through that return, runs once.
    ASSERT_TRUE(harness::run_native(0xC10B));
    EXPECT_EQ(g_death_runs, 1);
    EXPECT_EQ(C().wipes, 1u);
    // Restart: both seats set up again.
    EXPECT_EQ(vl2_coop_restart_hook(0x80AB), 0);
    EXPECT_EQ(C().restarting, 1);
    ram()[0x2C] = 3;
    frame();
    EXPECT_EQ(C().started, 1);
    EXPECT_EQ(C().seat[0].dead, 0);
    EXPECT_EQ(C().seat[1].dead, 0);
}

TEST_F(Vl2Deaths, AnchorDeathWithBothOutStartsTheWipeAndRunsTheRoutine) {
    start();
    C().seat[1].dead = 1;
    ram()[0x2C] = 0;
    ASSERT_TRUE(harness::run_native(0xC10B));
    EXPECT_EQ(g_death_runs, 1);
    EXPECT_EQ(C().wipes, 1u);
    EXPECT_EQ(C().deaths[0], 1u);
    ASSERT_TRUE(harness::run_native(0xC10B));  // wiping: the routine runs, no new death
    EXPECT_EQ(C().wipes, 1u);
    EXPECT_EQ(C().deaths[0], 1u);
}

TEST_F(Vl2Deaths, CheckpointRevivesTheDeadSeatBesideTheOther) {
    start();
    C().seat[1].dead = 1;
    value(1, 0xA9) = 3;
    ram()[0x440] = 2;  // seat one passes threshold 1 ($BB07 = 2)
    g_floor_y = 0x90;
    floor_under(2 * 256 + 0x40 + 24);
    frame();
    EXPECT_EQ(C().checkpoint, 1);
    const vl2_coop_player &p = C().seat[1];
    EXPECT_EQ(p.dead, 0);
    EXPECT_EQ(p.teleport, 3);
    EXPECT_EQ(p.revived, 1);
    EXPECT_EQ(p.teleport_target, 0x90);
    EXPECT_EQ(C().transport & 2, 2);
    EXPECT_EQ(C().revivals[1], 1u);
    EXPECT_EQ(value(1, 0x6C0), 28);
    EXPECT_EQ(value(1, 0xA9), 0);  // the blaster
    EXPECT_EQ(value(1, 0x440), 2);
    EXPECT_EQ(value(1, 0x460), 0x40 + 24);
    EXPECT_EQ(value(1, 0x400), 26);
    // A later frame on the same screen: no second checkpoint.
    frame();
    EXPECT_EQ(C().revivals[1], 1u);
}

TEST_F(Vl2Deaths, AnchorDeathHandsTheCameraAtFrameEnd) {
    start();
    const u64 before = C().handoffs;
    C().seat[0].dead = 1;
    frame();
    EXPECT_EQ(C().anchor, 1);
    EXPECT_EQ(C().handoffs, before + 1);
}

TEST_F(Vl2Deaths, SelectHeldNinetyFramesWithdrawsAndANewPressRejoins) {
    start();
    value(1, 0x440) = 1;
    value(1, 0x460) = 0x60;
    value(1, 0x420) = 0x80;
    for (int i = 0; i < 89; ++i) frame(0, PAD_SELECT);
    EXPECT_EQ(C().withdrawn, 0);
    EXPECT_EQ(C().select_hold[1], 89);
    ram()[0x66] = 0;
    frame(0, PAD_SELECT);
    EXPECT_EQ(C().withdrawn, 2);
    EXPECT_EQ(C().withdrawals[1], 1u);
    EXPECT_EQ(C().seat[1].teleport, 1);
    EXPECT_EQ(sounds(), std::vector<u8>{0x3A});
    // Away (teleport 2), released, then pressed with seat one on screen.
    C().seat[1].teleport = 2;
    frame(0, 0);
    EXPECT_EQ(C().select_armed[1], 1);
    g_floor_y = 0x90;
    floor_under(256 + 0x40 + 24);
    frame(0, PAD_SELECT);
    EXPECT_EQ(C().seat[1].teleport, 3);
    EXPECT_EQ(C().seat[1].revived, 0);
    EXPECT_EQ(value(1, 0x460), 0x40 + 24);
    // The beam falls 16 pixels a frame from y 20 to 0x90, then the landing
    // runs the player routine until the seat stands ($2C 3): rejoined.
    ram()[0x66] = 0;
    g_land = true;
    for (int i = 0; i < 12 && C().seat[1].teleport != 0; ++i) frame(0, 0);
    g_land = false;
    EXPECT_EQ(C().seat[1].teleport, 0);
    EXPECT_EQ(C().withdrawn, 0);
    EXPECT_EQ(C().rejoins[1], 1u);
    EXPECT_EQ(C().arrivals[1], 0u);
    EXPECT_EQ(value(1, 0x4B), 60);
    EXPECT_EQ(C().transport, 0);
    EXPECT_EQ(sounds().at(0), 0x30);
}

TEST_F(Vl2Deaths, SelectNeedsThePartnerOnScreen) {
    start();
    // Seat one beyond the section (screens 0-1), where the shared view
    // cannot follow it.
    ram()[0x15] = 1;
    value(0, 0x440) = 5;
    ram()[0x440] = 5;
    C().seat[0].values[vl2_coop_index(0x440) - 1] = 5;
    for (int i = 0; i < 95; ++i) frame(0, PAD_SELECT);
    EXPECT_EQ(C().withdrawn, 0);
}

TEST_F(Vl2Deaths, SectionExitTable) {
    // $38 = 3: start flags on screen 2, end flags on screen 3.
    world({}, {{2, 0x40 | 0x20}, {3, 0x80 | 0x20}});
    ram()[0x2A] = 2;
    ram()[0x38] = 3;
    ram()[0x14] = 4;
    ram()[0x15] = 6;
    struct Row {
        int kind, screen, want;
    };
    const Row rows[] = {
        {1, 4, 1},  // up: start flag $40 on screen b - 1
        {4, 4, 1},  // left: $20
        {3, 4, 0},  // down: $80 not set
        {2, 4, 0},  // right: start flag 0
        {1, 6, 1},  // at the end screen: up's end flag $80
        {2, 6, 1},  // right: $20
        {3, 6, 0},  // down: $40 not set
        {4, 6, 0},  // left: end flag 0
        {1, 5, 0},  // neither screen
        {0, 4, 0},  {5, 6, 0},
    };
    for (const Row &r : rows) EXPECT_EQ(vl2_coop_section_exit(r.kind, r.screen), r.want) << r.kind << "@" << r.screen;
    ram()[0x38] = 0;  // no start exit with $38 = 0
    EXPECT_EQ(vl2_coop_section_exit(1, 4), 0);
    ram()[0x14] = 0;
    EXPECT_EQ(vl2_coop_section_exit(1, 0), 0);  // screen 0 never starts
}

TEST_F(Vl2Deaths, SafePlaceTriesTheOffsetsInOrder) {
    ram()[0x2C] = 3;
    ram()[0x440] = 1;
    ram()[0x460] = 0x80;
    ram()[0x4A0] = 100;
    const int x = 0x180;
    const int order[] = {24, -24, 0, 8, -8, 16, -16, 32, -32};
    for (int i = 0; i < 9; ++i) {
        g_floor.clear();
        g_floor_y = 100;
        for (int j = i; j < 9; ++j) floor_under(x + order[j]);  // this offset and every later one
        // Stray floor at other x values makes no other offset valid on its own.
        int wx = 0, wy = 0;
        ASSERT_TRUE(vl2_coop_safe_place(&wx, &wy)) << order[i];
        EXPECT_EQ(wx, x + order[i]);
        EXPECT_EQ(wy, 100);
    }
    g_floor.clear();
    int wx = 0, wy = 0;
    EXPECT_FALSE(vl2_coop_safe_place(&wx, &wy));
    // Preconditions: standing states, y 16-222, no exit, no high byte.
    struct Pre {
        u16 address;
        u8 value;
    };
    floor_under(x + 24);
    for (Pre p : {Pre{0x2C, 6}, Pre{0x2C, 2}, Pre{0x2C, 9}, Pre{0x4A0, 15}, Pre{0x4A0, 223}, Pre{0x37, 1},
                  Pre{0xF9, 1}}) {
        const u8 keep = ram()[p.address];
        ram()[p.address] = p.value;
        EXPECT_FALSE(vl2_coop_safe_place(&wx, &wy)) << std::hex << p.address;
        ram()[p.address] = keep;
    }
    EXPECT_TRUE(vl2_coop_safe_place(&wx, &wy));
    // The probes ran in a scope: RAM $08-$0B and $00 as before.
    EXPECT_EQ(ram()[0x08], 0);
}

TEST_F(Vl2Deaths, WaitBothHoldsAtTheTopAndDownLeaves) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-wait-both", "on"));
    start();
    ram()[0x37] = 1;
    ram()[0x4A0] = 30;
    int out = -1;
    EXPECT_EQ(vl2_coop_wait_for_partner(0, 1, &out), 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(ram()[0x4A0], 16);
    EXPECT_EQ(C().waiting, 1);
    EXPECT_EQ(C().wait_kind[0], 1);
    EXPECT_EQ(C().wait_y[0], 30);
    // The partner arrives at the same exit: seat one leads.
    C().current = 1;
    EXPECT_EQ(vl2_coop_wait_for_partner(1, 1, &out), 0);
    C().current = 0;
    // A held Down cancels the wait.
    C().waiting = 1;
    C().seat[0].held = 0x20;
    value(0, 0x4A0) = 16;
    EXPECT_EQ(vl2_coop_update_waiting(), 0);
    EXPECT_EQ(C().waiting, 0);
    // Sideways: held at the edge unless the partner is already beyond it.
    ram()[0x440] = 1;
    value(1, 0x440) = 1;
    value(1, 0x460) = 100;
    value(1, 0x420) = 0x80;
    value(1, 0xF9) = 0;
    EXPECT_EQ(vl2_coop_wait_for_partner(0, 2, &out), 1);
    EXPECT_EQ(ram()[0x460], 232);
    value(1, 0x460) = 240;
    EXPECT_EQ(vl2_coop_wait_for_partner(0, 2, &out), 0);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-wait-both", "off"));
}

TEST_F(Vl2Deaths, WaitBothDownwardHoldsAndCancelRules) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-wait-both", "on"));
    start();
    int out = -1;
    // Kind 3 while climbing ($2C 9): held at y 224 in view.
    ram()[0x37] = 3;
    ram()[0x2C] = 9;
    ram()[0x4A0] = 230;
    EXPECT_EQ(vl2_coop_wait_for_partner(0, 3, &out), 1);
    EXPECT_EQ(ram()[0x4A0], 224);
    EXPECT_EQ(ram()[0xF9], 0);
    EXPECT_EQ(C().seat[0].teleport, 0);
    // Kind 3 falling ($2C 5): the seat goes away below the screen.
    C().waiting = 0;
    ram()[0x2C] = 5;
    EXPECT_EQ(vl2_coop_wait_for_partner(0, 3, &out), 1);
    EXPECT_EQ(ram()[0x4A0], 248);
    EXPECT_EQ(ram()[0xF9], 1);
    EXPECT_EQ(C().seat[0].teleport, 2);
    EXPECT_EQ(C().transport & 1, 1);
    // The partner dead: no wait at all.
    C().seat[1].dead = 1;
    EXPECT_EQ(vl2_coop_wait_for_partner(0, 3, &out), 0);
    C().seat[1].dead = 0;
    // Cancel rules of a waiting seat (not away), kind k, held buttons, y.
    struct Row {
        const char *name;
        u8 kind, held, y;
        bool cancelled;
    };
    const Row rows[] = {
        {"kind 1, nothing held at the hold", 1, 0, 16, false},
        {"A", 1, 0x01, 16, true},
        {"Left", 1, 0x40, 16, true},
        {"Right", 3, 0x80, 224, true},
        {"Down leaves a top exit", 1, 0x20, 16, true},
        {"Up does not", 1, 0x10, 16, false},
        {"Up leaves a bottom exit", 3, 0x10, 224, true},
        {"kind 1, y above 20", 1, 0, 21, true},
        {"kind 3, y below 220", 3, 0, 219, true},
        {"kind 3, at the hold", 3, 0, 224, false},
    };
    for (const Row &r : rows) {
        C().waiting = 1;
        C().transport = 0;
        C().seat[0].teleport = 0;
        C().wait_kind[0] = r.kind;
        C().seat[0].held = r.held;
        value(0, 0x4A0) = r.y;
        EXPECT_EQ(vl2_coop_update_waiting(), 0) << r.name;
        EXPECT_EQ(C().waiting == 0, r.cancelled) << r.name;
    }
    // Still waiting when the partner dies: the waiting seat leads through
    // its exit and takes the camera.
    C().waiting = 2;
    C().wait_kind[1] = 1;
    C().wait_screen[1] = 3;
    C().wait_y[1] = 16;
    C().wait_y_high[1] = 0;
    C().seat[1].held = 0;
    value(1, 0x4A0) = 16;
    C().seat[0].dead = 1;
    EXPECT_EQ(vl2_coop_update_waiting(), 1);
    EXPECT_EQ(C().anchor, 1);
    EXPECT_EQ(C().waiting, 0);
    EXPECT_EQ(ram()[0x37], 1);
    EXPECT_EQ(ram()[0x440], 3);
    EXPECT_EQ(C().handed_off, 1);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-wait-both", "off"));
}

TEST_F(Vl2Deaths, TransitionsPushTheirReturnsOrCountFailures) {
    start();
    // Stage-end item with the partner in play: it departs, and the game loops
    // through $CC77 and $C07F back to the hook.
    harness::machine().regs.s = 0xF0;
    ram()[0x66] = 0;
    EXPECT_EQ(vl2_coop_transition_begin(0xC1F0), 1);
    EXPECT_EQ(C().seat[1].teleport, 1);
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    EXPECT_EQ(r.s, 0xEA);
    const u8 want[6] = {0x76, 0xCC, 0x7E, 0xC0, 0xEF, 0xC1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ram()[0x1EB + i], want[i]) << i;
    EXPECT_EQ(sounds(), std::vector<u8>{0x3A});
    // Away: the game's routine runs.
    C().seat[1].teleport = 2;
    EXPECT_EQ(vl2_coop_transition_begin(0xC1F0), 0);
    // Too little stack: a failure, the routine runs.
    C().seat[1].teleport = 1;
    harness::machine().regs.s = 5;
    const u64 failures = C().failures;
    EXPECT_EQ(vl2_coop_transition_begin(0xC1F0), 0);
    EXPECT_EQ(C().failures, failures + 1);
    // Wrapping in page 1: S = 2 with a scroll hook needs 4 bytes.
    C().transport = 0;
    C().seat[1].teleport = 0;
    harness::machine().regs.s = 4;
    EXPECT_EQ(vl2_coop_transition_begin(0x8EDD), 1);
    cyc_mod_regs(&r);
    EXPECT_EQ(r.s, 0);
    EXPECT_EQ(ram()[0x101], 0x76);
    EXPECT_EQ(ram()[0x104], 0x8E);
    EXPECT_EQ(C().follow & 2, 2);
    EXPECT_EQ(vl2_coop_transition_begin(0x8EDD), 0);  // following now: the scroll runs
}

TEST_F(Vl2Deaths, StageClearRemovesType93AndFlaskResetZeroesBoth) {
    start();
    ram()[0xB3] = 1;
    ram()[0x400 + 20] = 93;
    ram()[0x420 + 20] = 0x80;
    ram()[0x400 + 21] = 92;
    ram()[0x420 + 21] = 0x80;
    harness::machine().regs.s = 0xF0;
    EXPECT_EQ(vl2_coop_stage_clear(0xC1F0), 1);
    EXPECT_EQ(ram()[0x420 + 20], 0);
    EXPECT_EQ(ram()[0x420 + 21], 0x80);
    EXPECT_EQ(C().scene_active, 1);
    value(0, 0xA7) = 2;
    value(1, 0xA7) = 3;
    EXPECT_EQ(vl2_coop_flask_reset(0xC1BC), 0);
    EXPECT_EQ(value(0, 0xA7), 0);
    EXPECT_EQ(value(1, 0xA7), 0);
    EXPECT_EQ(C().flasks_valid, 0);
}

TEST_F(Vl2Deaths, SceneCameraUploadsTheWorldsNametablesAndMovesTheScroll) {
    start();
    // The live nametable at $2000 shows world x 0-255: a tile pattern and
    // attribute bytes whose four 2-bit fields differ.
    harness::picture().vertical_mirroring = true;
    u8 *ciram = harness::machine().ciram;
    for (int i = 0; i < 960; ++i) ciram[i] = static_cast<u8>(i * 7 + 3);
    for (int i = 0; i < 64; ++i) ciram[960 + i] = static_cast<u8>(0xE4 ^ i);
    std::vector<u8> before(ciram, ciram + 1024);
    ram()[0x1F] = 0;
    ram()[0x20] = 0;
    ram()[0x16] = 0xFC;
    ram()[0x17] = 0x01;
    ram()[0x18] = 0x10;
    ram()[0x19] = 0x00;
    ram()[0x1A] = 60;
    ram()[0x1E] = 5;
    ram()[0x1B] = 9;
    // In a scope the upload is refused: a failure, the scroll unchanged.
    const u64 failures = C().failures;
    ASSERT_TRUE(cyc_mod_isolate_begin());
    vl2_coop_scene_camera(32);
    cyc_mod_isolate_end();
    EXPECT_EQ(C().failures, failures + 1);
    EXPECT_EQ(ram()[0x1F], 0);
    // Columns from (32 - 97) & ~31 = -96 for 512 pixels: x 0-255 come from
    // the shadow of the live table, into the same places of nametable 0.
    vl2_coop_scene_camera(32);
    EXPECT_EQ(C().failures, failures + 1);
    // The last attribute row covers rows 28-31: only rows 28-29 exist, so
    // its upper four bits stay 0.
    for (int i = 1016; i < 1024; ++i) before[i] &= 0x0F;
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(ciram[i], before[i]) << "byte " << i;
    // d = 32 / 4 - 0 = 8.
    EXPECT_EQ(ram()[0x16], 0x04);
    EXPECT_EQ(ram()[0x17], 0x02);
    EXPECT_EQ(ram()[0x18], 0x18);
    EXPECT_EQ(ram()[0x19], 0x00);
    EXPECT_EQ(ram()[0x1A], (60 + 8) & 63);
    EXPECT_EQ(ram()[0x1E], 0);
    EXPECT_EQ(ram()[0x1F], 32);
    EXPECT_EQ(ram()[0x20], 0);
    EXPECT_EQ(ram()[0x1B], 0);
    // The same camera again: nothing.
    ram()[0x1B] = 9;
    vl2_coop_scene_camera(32);
    EXPECT_EQ(ram()[0x1B], 9);
}

// The harness stage: the columns the live nametables do not hold come from
// the world model's decoder; the builder's own placement (scene::cell_at)
// says what each must be.
TEST_F(Vl2Deaths, SceneCameraFarAwayIsTheStageAsTheBuilderPlacedIt) {
    scene::install(2);
    ASSERT_TRUE(vl2_world_init());
    ram()[0x2A] = 2;
    scene::place_camera(0);
    ram()[0x1F] = 0;
    ram()[0x20] = 0;
    const int x = 600;
    vl2_coop_scene_camera(x);
    ASSERT_EQ(ram()[0x1F], x & 255);
    ASSERT_EQ(ram()[0x20], x >> 8);
    u8 want[2048] = {};
    for (int cx = (x - 97) & ~31; cx < ((x - 97) & ~31) + 512; cx += 8)
        for (int row = 0; row < 30; ++row) {
            u8 tile = 0, palette = 0;
            scene::cell_at(cx, row * 8, &tile, &palette);
            u8 *table = want + ((cx >> 8) & 1) * 1024;
            table[(cx / 8 & 31) + 32 * row] = tile;
            const int shift = 2 * ((row & 2) | (cx / 16 & 1));
            table[0x3C0 + row / 4 * 8 + (cx / 32 & 7)] |= static_cast<u8>((palette & 3) << shift);
        }
    // Not a trivial picture: several tiles and palettes differ.
    std::set<u8> tiles, attributes;
    for (int i = 0; i < 2048; ++i) ((i & 1023) < 0x3C0 ? tiles : attributes).insert(want[i]);
    EXPECT_GE(tiles.size(), 4u);
    EXPECT_GE(attributes.size(), 2u);
    int bad = 0;
    for (int i = 0; i < 2048; ++i)
        if (harness::machine().ciram[i] != want[i] && ++bad <= 5)
            ADD_FAILURE() << "byte " << i << ": " << int(harness::machine().ciram[i]) << " not " << int(want[i]);
    EXPECT_EQ(bad, 0);
}

TEST_F(Vl2Deaths, SharedViewTetherClampsXAndY) {
    start();
    value(1, 0x440) = 1;
    value(1, 0x460) = 0x40;  // the other seat at x 320; width 256: w = 208
    ram()[0x440] = 2;
    ram()[0x460] = 0x58;  // 600
    ram()[0x480] = 9;
    ram()[0x4A0] = 230;
    ram()[0x4C0] = 5;
    vl2_coop_tether(0);
    EXPECT_EQ(ram()[0x440] * 256 + ram()[0x460], 320 + 208);
    EXPECT_EQ(ram()[0x480], 0);
    EXPECT_EQ(ram()[0x4A0], 224);
    EXPECT_EQ(ram()[0x4C0], 0);
    // Within reach: nothing changes; an independent view is never tethered.
    ram()[0x480] = 9;
    vl2_coop_tether(0);
    EXPECT_EQ(ram()[0x480], 9);
    g_coop.independent = 1;
    ram()[0x460] = 0xFF;
    ram()[0x440] = 3;
    vl2_coop_tether(0);
    EXPECT_EQ(ram()[0x440], 3);
    g_coop.independent = 0;
}

TEST_F(Vl2Deaths, ArrivalBesideTheAnchorAndTheStageEndItemMovesTheAnchor) {
    start();
    // Seat two away with an arrival requested: it beams in at the anchor,
    // landing in the anchor's state.
    C().seat[1].teleport = 2;
    C().transport = 2;
    C().arrival_pending = 2;
    ram()[0x2C] = 9;  // the anchor climbs
    value(0, 0x2C) = 9;
    value(0, 0x35) = 4;
    vl2_bp_set_pass_done(1);
    vl2_coop_tick_seats();
    vl2_bp_set_pass_done(0);
    EXPECT_EQ(C().seat[1].teleport, 3);
    EXPECT_EQ(C().seat[1].revived, 0);
    EXPECT_EQ(C().seat[1].land_state, 9);
    EXPECT_EQ(C().seat[1].land_35, 4);
    EXPECT_EQ(C().arrival_pending, 0);
    EXPECT_EQ(value(1, 0x460), 0x40);
    EXPECT_EQ(C().revivals[1], 0u);
    // The partner holds a stage-end item: the scene frame makes it the anchor.
    C().seat[1].teleport = 0;
    C().transport = 0;
    value(1, 0xAD) = 124;
    ram()[0xAD] = 0;
    EXPECT_EQ(vl2_coop_scene_frame(0x8171), 0);
    EXPECT_EQ(C().anchor, 1);
}

TEST_F(Vl2Deaths, ChangeAnchorHandsThePoolTheNewAnchorsTiles) {
    start();
    harness::machine().chr_page_is_ram = 0xFF;
    C().seat[1].tiles[5] = 0x77;
    C().seat[1].tiles[0x15] = 0x66;
    // Tile $91 is lent: the byte goes into its saved copy.
    u8 px[16];
    for (int i = 0; i < 16; ++i) px[i] = static_cast<u8>(0xA0 + i);
    vl2_tp_adopt_v1(1500, 0x91, px);  // refused: tile $91 does not show the id
    vl2_tp_define(1500, px);
    std::memcpy(harness::machine().chr_ram + 0x910, px, 16);
    vl2_tp_adopt_v1(1500, 0x91, px);
    ASSERT_EQ(vl2_tp_held_count(), 1);
    const u64 handoffs = C().handoffs;
    vl2_coop_change_anchor(1);
    EXPECT_EQ(C().anchor, 1);
    EXPECT_EQ(C().current, 1);
    EXPECT_EQ(C().handoffs, handoffs + 1);
    EXPECT_EQ(harness::machine().chr_ram[0x905], 0x77);
    EXPECT_EQ(harness::machine().chr_ram[0x915], 0xA5);  // still the id's pixels
    EXPECT_EQ(vl2_tp_native_byte(0x915), 0x66);
    vl2_tp_reset();
}

// The draw routine: two sprites for the object in $2B (one of the seat's
// weapon tiles $92, one ordinary tile $10), its animation byte $6A0 + slot
// counted up, and a shared byte the draw must not keep.
std::vector<std::pair<u16, int>> g_draws;  // routine, slot
End draw_routine(Game &g, u16 routine) {
    const int slot = g.read(0x2B);
    g_draws.push_back({routine, slot});
    const u8 sprites[8] = {100, 0x92, 1, 8, 100, 0x10, 0, 16};
    for (int i = 0; i < 8; ++i) g.write(static_cast<u16>(0x200 + i), sprites[i]);
    g.write(0x06, 8);
    g.write(static_cast<u16>(0x6A0 + slot), static_cast<u8>(g.read(static_cast<u16>(0x6A0 + slot)) + 1));
    g.write(0x500, 0x77);
    return End::returned;
}

TEST_F(Vl2Deaths, PartnerDrawnWithItsOwnWeaponTilesThroughThePool) {
    harness::machine().chr_page_is_ram = 0xFF;
    u8 *chr = harness::machine().chr_ram;
    harness::set_routine(0xCDE7, [](Game &g) { return draw_routine(g, 0xCDE7); });
    vl2_sprites_configure(true);
    start();
    // The anchor's weapon tiles, after the start has loaded the weapon's own.
    for (int i = 0; i < 256; ++i) chr[0x900 + i] = static_cast<u8>(0xA0 ^ i);
    for (int i = 0; i < 256; ++i) C().seat[1].tiles[i] = static_cast<u8>(0x50 + i);
    value(1, 0x420) = 0x80;
    ram()[0x421] = 0x80;  // slot 1 (the boss, shared): never drawn here
    value(1, 0x424) = 0x80;  // a shot
    value(1, 0x444) = 2;
    value(1, 0x464) = 120;
    value(1, 0x6A0) = 4;
    value(1, 0x6A4) = 9;
    g_draws.clear();
    vl2_sprites_reset();
    const u8 shared = ram()[0x500];
    frame();
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_EQ(g_draws[0], (std::pair<u16, int>{0xCDE7, 0}));
    EXPECT_EQ(g_draws[1], (std::pair<u16, int>{0xCDE7, 4}));
    EXPECT_EQ(value(1, 0x6A0), 5);  // animation kept
    EXPECT_EQ(value(1, 0x6A4), 10);
    EXPECT_EQ(ram()[0x500], shared);  // nothing else
    // Four parts: the weapon tile from the pool, the other as it is.
    int count = 0;
    const vl2_ws_part *parts = vl2_sprites_collected(&count);
    ASSERT_EQ(count, 4);
    int pooled = 0;
    for (int i = 0; i < count; ++i) {
        if (parts[i].tile == 0x10) continue;
        ++pooled;
        const int t = parts[i].tile;
        ASSERT_NE(t, 0x92);
        for (int b = 0; b < 16; ++b) EXPECT_EQ(chr[t * 16 + b], static_cast<u8>(0x50 + 0x20 + b)) << t;
    }
    EXPECT_EQ(pooled, 2);
    // The anchor's own tile $92 still holds the anchor's bytes.
    EXPECT_EQ(chr[0x920], 0xA0 ^ 0x20);
    // Off the visible rows: the shot is drawn, not the body (an independent
    // view, so the shared view's tether does not pull the seat back).
    g_coop.independent = 1;
    value(1, 0xF9) = 1;
    g_draws.clear();
    frame();
    g_coop.independent = 0;
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].second, 4);
    vl2_sprites_configure(false);
    vl2_tp_reset();
}

TEST_F(Vl2Deaths, PreviewBeforeStartUsesThePreviewRoutine) {
    harness::set_routine(0xCD97, [](Game &g) { return draw_routine(g, 0xCD97); });
    g_draws.clear();
    ram()[0x400] = 26;  // the player appearing
    vl2_coop_draw();
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0], (std::pair<u16, int>{0xCD97, 0}));
    EXPECT_EQ(ram()[0x460], 0x40);  // RAM as before
    ram()[0x400] = 25;
    vl2_coop_draw();
    EXPECT_EQ(g_draws.size(), 1u);
}

}  // namespace

TEST_F(Vl2Deaths, TransitionEndsARunningStopWithoutADepletion) {
    start();
    vl2_coop_weapons_state &T = vl2_coop_weapons_record();
    T.stop_owner = 2;
    T.freeze = 1;
    vl2_coop_set_value(1, 0x422, 0x80);
    ram()[0xAA] = 1;
    harness::machine().regs.s = 0xF0;
    vl2_coop_transition_begin(0xC1F0);
    EXPECT_EQ(vl2_coop_stop_owner(), -1);
    EXPECT_EQ(vl2_coop_value(1, 0x422), 0);
    EXPECT_EQ(T.depletions[1], 0u);
    EXPECT_EQ(ram()[0xAA], 0) << "the freeze bit released";
}

TEST_F(Vl2Deaths, PartnerDrawingEndsWithAHudCapture) {
    start();
    vl2_coop_view_reset();
    ASSERT_EQ(vl2_coop_view_hud_valid(), 0);
    const size_t from = harness::routine_calls().size();
    frame();
    EXPECT_EQ(vl2_coop_view_hud_valid(), 1);
    const std::vector<u16> &calls = harness::routine_calls();
    ASSERT_FALSE(calls.empty());
    // The HUD routine ran once per seat, after the partner's drawing routine.
    int hud = 0;
    size_t last_draw = 0, first_hud = calls.size();
    bool drawn = false;
    for (size_t i = from; i < calls.size(); ++i) {
        if (calls[i] == 0xCF5D) {
            ++hud;
            first_hud = std::min(first_hud, i);
        }
        if (calls[i] == 0xCDE7) {
            last_draw = i;
            drawn = true;
        }
    }
    EXPECT_TRUE(drawn);
    EXPECT_EQ(hud, 2);
    EXPECT_GT(first_hud, last_draw);
}
