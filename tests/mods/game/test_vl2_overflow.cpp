// The co-op overflow actor table and the wide game logic's co-op paths on
// the harness stage: spills, slot 31 lent through the stack, promotion,
// counting, waiting, sync, abort (also through a wipe inside an enemy
// update), drawing as world extras, the block; the dispatch's type-2 rule
// and the co-op camera of an enemy update.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/game/vl2_coop_deaths.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_coop_spawn.h"
#include "mods/game/vl2_game.h"
#include "tests/mods/game/coop_stage.h"

namespace {

using namespace coop_stage;

vl2_coop_overflow_state &O() { return vl2_coop_overflow_record(); }

harness::ReachResult at(u16 address, int x = 0, int s = 0xF0) {
    harness::machine().regs.x = static_cast<u8>(x);
    harness::machine().regs.s = static_cast<u8>(s);
    ram()[0x100 + ((s + 1) & 255)] = 0x34;
    ram()[0x100 + ((s + 2) & 255)] = 0x12;
    return harness::reach(address);
}

// A live swarm actor in entry j at x, spilled with sequence seq in loop.
void entry(int j, int x, u32 seq, int spill_loop, int updated_loop, u8 type = 0x3C) {
    vl2_coop_overflow_entry &e = O().entries[j];
    e = vl2_coop_overflow_entry{};
    for (int f = 0; f < VL2_OV_FIELDS; ++f) e.actor[f] = static_cast<u8>(0x10 + f);
    e.actor[0] = e.actor[3] = 0xFF;
    e.actor[6] = type;
    e.actor[7] = 0x80;
    e.actor[8] = static_cast<u8>(x >> 8);
    e.actor[9] = static_cast<u8>(x);
    e.used = 1;
    e.seq = seq;
    e.spill_loop = spill_loop;
    e.updated_loop = updated_loop;
}

// Slot s's 22 field bytes.
std::vector<u8> fields(int s) {
    std::vector<u8> v;
    for (int f = 0; f < VL2_OV_FIELDS; ++f) v.push_back(ram()[vl2_coop_overflow_field(f, s)]);
    return v;
}

class Vl2Overflow : public Fixture {
protected:
    void SetUp() override {
        start({}, "p1");
        O() = vl2_coop_overflow_state{};
    }
    void fill(u8 type = 0x3C) {
        for (int s = 16; s < 32; ++s) object(s, 300 + s, type);
    }
};

TEST_F(Vl2Overflow, SpillRules) {
    struct Row {
        const char *name;
        std::function<void()> setup;
        int victim;  // -1: nothing spilled
        bool unsupported;
    };
    const Row rows[] = {
        {"a free slot spills nothing", [] { ram()[0x420 + 24] = 0; }, -1, false},
        {"from 31 down, never the processed slot", [] { ram()[0x2B] = 0x1F; }, 30, false},
        {"never a list-owned actor",
         [] {
             ram()[0x2B] = 0x10;
             ram()[0xF0 + 31] = 4;
             ram()[0x120 + 30] = 2;
         },
         29, false},
        {"type 6 only while spillable",
         [] {
             ram()[0x2B] = 0x10;
             for (int s = 16; s < 32; ++s) ram()[0x400 + s] = s == 27 ? 6 : 0x40;
             ram()[0x400 + 31] = 6;
             O().spillable[27 - 16] = 1;
         },
         27, false},
        {"no victim",
         [] {
             for (int s = 16; s < 32; ++s) ram()[0x400 + s] = 0x40;
         },
         -1, true},
        {"a full table",
         [] {
             for (int j = 0; j < 8; ++j) entry(j, 300, static_cast<u32>(j + 1), 0, 0);
         },
         -1, true},
    };
    for (const Row &r : rows) {
        SetUp();
        fill();
        ram()[0x2B] = 0x10;
        r.setup();
        const std::vector<u8> victim = r.victim >= 0 ? fields(r.victim) : std::vector<u8>{};
        O().loop_counter = 5;
        O().processed[r.victim >= 0 ? r.victim - 16 : 0] = 1;
        EXPECT_FALSE(at(0xDA43).handled) << r.name;
        EXPECT_EQ(O().unsupported, r.unsupported ? 1u : 0u) << r.name;
        EXPECT_EQ(O().spills, r.victim >= 0 ? 1u : 0u) << r.name;
        if (r.victim < 0) continue;
        const vl2_coop_overflow_entry &e = O().entries[0];
        EXPECT_EQ(std::vector<u8>(e.actor, e.actor + VL2_OV_FIELDS), victim) << r.name;
        EXPECT_EQ(e.used, 1);
        EXPECT_EQ(e.seq, 1u);
        EXPECT_EQ(e.spill_loop, 5);
        EXPECT_EQ(e.updated_loop, 5);  // processed in this loop
        EXPECT_EQ(ram()[0x420 + r.victim], 0) << r.name;
        EXPECT_EQ(ram()[0xF0 + r.victim], 0xFF);
        EXPECT_EQ(ram()[0x120 + r.victim], 0xFF);
        EXPECT_EQ(O().spillable[r.victim - 16], 0);
    }
}

TEST_F(Vl2Overflow, SlotThirtyOneIsLentThroughTheStackOldestSpillFirst) {
    fill(0x40);
    object(31, 700, 0x41);
    ram()[0x680 + 31] = 0x99;
    const std::vector<u8> own = fields(31);
    entry(0, 320, 7, 0, 0);
    entry(1, 330, 3, 0, 0);  // the oldest spill
    at(0x925B);              // loop 1
    ASSERT_EQ(O().loop_counter, 1);
    // Slot 16 passes: nothing yet.
    ram()[0x2B] = 0x10;
    EXPECT_FALSE(at(0x9299, 0x10).handled);
    EXPECT_EQ(O().processed[0], 1);
    // Slot 31 at site $9299: entry 1 runs in slot 31.
    ram()[0x2B] = 0x1F;
    const harness::ReachResult r = at(0x9299, 0x1F, 0xE0);
    ASSERT_TRUE(r.handled);
    EXPECT_EQ(r.continue_pc, 0x926D);
    EXPECT_EQ(ram()[0x1E0], 0x92);
    EXPECT_EQ(ram()[0x1DF], 0x6C);
    EXPECT_EQ(harness::machine().regs.s, 0xE0);  // lowered by 2, then the return pulled them
    EXPECT_EQ(harness::machine().regs.x, 31);
    EXPECT_EQ(O().running, 1);
    EXPECT_EQ(O().running_entry, 1);
    EXPECT_EQ(ram()[0x460 + 31], 330 & 255);
    EXPECT_EQ(std::vector<u8>(O().stash, O().stash + VL2_OV_FIELDS), own);
    // The game moves the actor; the next step saves it back and lends slot
    // 31 to entry 0 through site $92E7.
    ram()[0x460 + 31] = 77;
    const harness::ReachResult r2 = at(0x92E7, 0x1F, 0xE0);
    ASSERT_TRUE(r2.handled);
    EXPECT_EQ(r2.continue_pc, 0x92A4);
    EXPECT_EQ(ram()[0x1DF], 0xA3);
    EXPECT_EQ(O().entries[1].actor[9], 77);
    EXPECT_EQ(O().entries[1].updated_loop, 1);
    EXPECT_EQ(O().running_entry, 0);
    EXPECT_EQ(O().updates, 1u);
    // The last step puts slot 31's own actor back: nothing left to run.
    EXPECT_FALSE(at(0x9299, 0x1F, 0xE0).handled);
    EXPECT_EQ(O().running, 0);
    EXPECT_EQ(fields(31), own);
    EXPECT_EQ(O().updates, 2u);
    EXPECT_EQ(O().peak_actors, 18u);
    EXPECT_EQ(O().peak_chicks, 2u);
    // A stack with no room: a failure, nothing run.
    at(0x925B);
    ram()[0x2B] = 0x1F;
    EXPECT_FALSE(at(0x9299, 0x1F, 1).handled);
    EXPECT_EQ(O().failures, 1u);
    EXPECT_EQ(O().running, 0);
}

TEST_F(Vl2Overflow, PromotedOnlyAfterTheLoopItWasSpilledIn) {
    fill(0x40);
    at(0x925B);  // loop 1
    entry(0, 320, 1, 1, 0);
    ram()[0x420 + 20] = 0;  // a slot frees in the spill loop
    ram()[0x2B] = 0x1F;
    ASSERT_TRUE(at(0x9299, 0x1F, 0xE0).handled);
    EXPECT_FALSE(at(0x9299, 0x1F, 0xE0).handled);
    EXPECT_EQ(O().promoted, 0u);
    EXPECT_EQ(O().entries[0].used, 1);
    at(0x925B);  // loop 2: it runs, then goes back into slot 20
    ASSERT_TRUE(at(0x9299, 0x1F, 0xE0).handled);
    EXPECT_FALSE(at(0x9299, 0x1F, 0xE0).handled);
    EXPECT_EQ(O().promoted, 1u);
    EXPECT_EQ(O().entries[0].used, 0);
    EXPECT_EQ(ram()[0x400 + 20], 0x3C);
    EXPECT_EQ(ram()[0x460 + 20], 320 & 255);
    EXPECT_EQ(O().spillable[4], 1);
}

TEST_F(Vl2Overflow, DeathsDropsAndALoopStartWhileRunning) {
    fill(0x40);
    at(0x925B);
    entry(0, 320, 1, 0, 0);
    ram()[0x2B] = 0x1F;
    ASSERT_TRUE(at(0x9299, 0x1F, 0xE0).handled);
    at(0x925B);  // the loop starts again with the actor still in slot 31
    EXPECT_EQ(O().failures, 1u);
    EXPECT_EQ(O().loop_counter, 1);
    // The actor dies (type 6) and leaves a drop object.
    ram()[0x400 + 31] = 6;
    ram()[0x420 + 31] = 0;
    ram()[0x400 + 20] = 0x77;
    EXPECT_FALSE(at(0x9299, 0x1F, 0xE0).handled);
    EXPECT_EQ(O().deaths, 1u);
    EXPECT_EQ(O().drops, 1u);
    EXPECT_EQ(O().entries[0].used, 0);
    // Slot 31's own actor is a drop object: it is not a new drop.
    object(31, 700, 0x78);
    at(0x925B);
    entry(1, 320, 2, 0, 0);
    ASSERT_TRUE(at(0x9299, 0x1F, 0xE0).handled);
    ram()[0x400 + 31] = 6;
    ram()[0x420 + 31] = 0;
    EXPECT_FALSE(at(0x9299, 0x1F, 0xE0).handled);
    EXPECT_EQ(O().deaths, 2u);
    EXPECT_EQ(O().drops, 1u);
    EXPECT_EQ(ram()[0x400 + 31], 0x78);
}

TEST_F(Vl2Overflow, CountHookReachesTheLimitWithTableActors) {
    for (int j = 0; j < 3; ++j) entry(j, 320, static_cast<u32>(j + 1), 0, 0);
    struct Row {
        u8 a, limit;
        bool handled;
        u8 out;
        bool carry;
    };
    const Row rows[] = {{0x3C, 3, true, 0, true}, {0x3C, 5, false, 2, false}, {0x3B, 3, false, 3, false}};
    for (const Row &r : rows) {
        harness::machine().regs.a = r.a;
        harness::machine().regs.p = 0x20;
        ram()[0x00] = 0;
        ram()[0x01] = r.limit;
        EXPECT_EQ(at(0x96CF).handled, r.handled) << int(r.limit);
        EXPECT_EQ(ram()[0x01], r.out);
        EXPECT_EQ(harness::machine().regs.p & 1, r.carry ? 1 : 0);
        EXPECT_EQ(ram()[0x00], r.a == 0x3C ? 0x3C : 0);
    }
}

TEST_F(Vl2Overflow, WaitingRuleAndTheDispatchSkip) {
    struct Row {
        int free, spare, entries;
        bool wait;
    };
    const Row rows[] = {{2, 0, 0, true}, {3, 0, 0, false}, {1, 3, 0, true},
                        {2, 1, 0, false}, {3, 0, 2, true}, {4, 0, 2, false}};
    for (const Row &r : rows) {
        SetUp();
        fill(0x40);
        object(16, 300, 0x3A);
        for (int s = 0; s < r.free; ++s) ram()[0x420 + 31 - s] = 0;
        for (int s = 0; s < r.spare; ++s) ram()[0x400 + 17 + s] = 0x3C;
        for (int j = 0; j < r.entries; ++j) entry(j, 320, static_cast<u32>(j + 1), 0, 0);
        ram()[0x08] = ram()[0x09] = 0;
        at(0x9296, 16);
        const bool skipped = ram()[0x08] == 0x76 && ram()[0x09] == 0xCC;
        EXPECT_EQ(skipped, r.wait) << r.free << " " << r.spare << " " << r.entries;
        EXPECT_EQ(O().waits, r.wait ? 1u : 0u);
    }
    // Only type $3A waits.
    ram()[0x400 + 16] = 0x40;
    EXPECT_EQ(vl2_coop_overflow_wait(16), 0);
}

TEST_F(Vl2Overflow, DispatchTypeTwoRuleWithCoop) {
    struct Row {
        int live, ones;
        u8 e0;
        bool skipped;
    };
    const Row rows[] = {{16, 1, 0, true}, {16, 2, 0, false}, {15, 0, 0, false}, {16, 0, 1, false}};
    for (const Row &r : rows) {
        fill(0x40);
        for (int s = 0; s < 16 - r.live; ++s) ram()[0x420 + 31 - s] = 0;
        for (int s = 0; s < r.ones; ++s) ram()[0x400 + 17 + s] = 1;
        ram()[0x400 + 16] = 2;
        ram()[0x4E0 + 16] = r.e0;
        ram()[0x08] = ram()[0x09] = 0;
        at(0x92D5, 16);
        EXPECT_EQ(ram()[0x08] == 0x76 && ram()[0x09] == 0xCC, r.skipped) << r.live << " " << r.ones;
    }
}

TEST_F(Vl2Overflow, SyncDropsActorsOutsideEveryRectangle) {
    entry(0, 320, 1, 0, 0);   // in seat one's window 192-447
    entry(1, 1500, 2, 0, 0);  // outside both
    entry(2, 600, 3, 0, 0);   // seat two's window 472-727
    O().entries[2].actor[7] = 0;  // dead: freed, not counted
    vl2_coop_overflow_sync();
    EXPECT_EQ(O().entries[0].used, 1);
    EXPECT_EQ(O().entries[1].used, 0);
    EXPECT_EQ(O().entries[2].used, 0);
    EXPECT_EQ(O().retired, 1u);
}

TEST_F(Vl2Overflow, AWipeInsideAnEnemyUpdateAbortsTheRunningActor) {
    fill(0x40);
    object(31, 700, 0x41);
    const std::vector<u8> own = fields(31);
    at(0x925B);
    entry(0, 620, 1, 0, 0);  // in seat two's window
    ram()[0x2B] = 0x1F;
    ASSERT_TRUE(at(0x9299, 0x1F, 0xE0).handled);
    // The game runs the actor's update: co-op's camera for it.
    ram()[0x2D] = 0x55;
    const int camera = ram()[0x1F] | ram()[0x20] << 8;
    at(0x9283, 0x1F, 0xE0);
    EXPECT_EQ(ram()[0x1F] | ram()[0x20] << 8, 472);  // seat two's rectangle
    EXPECT_EQ(ram()[0x2E], 620 - 472);
    EXPECT_EQ(ram()[0x2D], 600 - 472);  // the targeted seat two in that frame
    EXPECT_EQ(vl2_coop_native_camera(), camera);
    ram()[0x460 + 31] = 99;  // it moved
    vl2_coop_start_wipe();
    EXPECT_EQ(ram()[0x1F] | ram()[0x20] << 8, camera);
    // $2D as co-op's target choice left it before the local frame (seat
    // two at 600 against the camera's low byte 0).
    EXPECT_EQ(ram()[0x2D], 88);
    EXPECT_EQ(O().running, 0);
    EXPECT_EQ(fields(31), own);
    EXPECT_EQ(O().entries[0].actor[9], 99);
    EXPECT_EQ(O().updates, 0u);  // no counter moves
}

TEST_F(Vl2Overflow, DrawingAddsWorldExtrasAndLeavesTheMachine) {
    entry(0, 600, 1, 0, 0);
    entry(1, 400, 2, 0, 0);
    O().entries[0].actor[18] = 5;  // animation byte ($680 column)
    ram()[0xAA] = 0;               // $CEF9 (attributes 1)
    ram()[0x2B] = 0x13;
    ram()[0x06] = 0x24;
    u8 before[2048];
    std::memcpy(before, ram(), sizeof before);
    int n0 = 0;
    vl2_sprites_collected(&n0);
    vl2_coop_overflow_draw();
    EXPECT_EQ(std::memcmp(before, ram(), sizeof before), 0);
    int n = 0;
    const vl2_ws_part *parts = vl2_sprites_collected(&n);
    ASSERT_EQ(n, n0 + 4);
    // Each actor drawn at screen x 128 (camera x - 128): parts at world x - camera.
    const int cam = 256;
    EXPECT_EQ(parts[n0].x, 120 + (600 - cam) - 128);
    EXPECT_EQ(parts[n0 + 1].x, 128 + (600 - cam) - 128);
    EXPECT_EQ(parts[n0 + 2].x, 120 + (400 - cam) - 128);
    EXPECT_EQ(parts[n0].y, 100);
    EXPECT_EQ(parts[n0].tile, 0x3C);
    EXPECT_EQ(parts[n0].attr & 3, 1);
    EXPECT_EQ(O().entries[0].actor[18], 6);  // the entry keeps slot 31's bytes
    EXPECT_EQ(harness::routine_calls().back(), 0xCEF9);
    ram()[0xAA] = 4;
    vl2_coop_overflow_draw();
    EXPECT_EQ(harness::routine_calls().back(), 0xCDBF);
    // Not while an actor runs, nor outside stage play.
    vl2_scene_set(0);
    vl2_coop_overflow_draw();
    EXPECT_EQ(vl2_sprites_collected(&n) && n == n0 + 8, true);
}

TEST_F(Vl2Overflow, BlockRulesAndAStateSavedWhileRunning) {
    fill(0x40);
    object(31, 700, 0x41);
    const std::vector<u8> own = fields(31);
    at(0x925B);
    entry(0, 320, 1, 0, 0);
    ram()[0x2B] = 0x1F;
    ASSERT_TRUE(at(0x9299, 0x1F, 0xE0).handled);
    std::vector<u8> block(VL2_OV_BLOCK);
    ASSERT_EQ(vl2_coop_overflow_save(block.data(), VL2_OV_BLOCK), VL2_OV_BLOCK);
    EXPECT_EQ(vl2_coop_overflow_save(block.data(), VL2_OV_BLOCK - 1), -1);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "OV03");
    EXPECT_EQ(block[386], 1);
    auto bad = [&](size_t offset, u8 v) {
        std::vector<u8> b = block;
        b[offset] = v;
        return vl2_coop_overflow_valid(b.data(), VL2_OV_BLOCK);
    };
    EXPECT_EQ(vl2_coop_overflow_valid(block.data(), VL2_OV_BLOCK), 1);
    EXPECT_EQ(vl2_coop_overflow_valid(block.data(), VL2_OV_BLOCK - 1), 0);
    EXPECT_EQ(vl2_coop_overflow_valid(nullptr, 0), 0);
    EXPECT_EQ(bad(3, '2'), 0);          // magic
    EXPECT_EQ(bad(386, 2), 0);          // running
    EXPECT_EQ(bad(387, 8), 0);          // running_entry
    EXPECT_EQ(bad(387, 7), 1);
    EXPECT_EQ(bad(12 + 40 * 3 + 36, 2), 0);  // an entry's used byte
    EXPECT_EQ(bad(370 + 15, 2), 0);     // a spillable byte
    EXPECT_EQ(bad(392, 0xFF), 1);       // counters are not checked
    // Through the registry: load, then the next step completes the run.
    harness::SaveResult saved = harness::save_blocks();
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(saved.blocks.at("vl2.coop.overflow").size(), 472u);
    EXPECT_EQ(saved.blocks.at("vl2.coop.spawn").size(), 568u);
    EXPECT_EQ(saved.blocks.at("vl2.widescreen.game").size(), 180u);
    const u8 moved = 42;
    ram()[0x460 + 31] = moved;
    O() = vl2_coop_overflow_state{};
    harness::SaveResult loaded = harness::load_blocks(saved.blocks);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(O().running, 1);
    EXPECT_FALSE(at(0x9299, 0x1F, 0xE0).handled);
    EXPECT_EQ(O().running, 0);
    EXPECT_EQ(O().entries[0].actor[9], moved);
    EXPECT_EQ(fields(31), own);
    EXPECT_EQ(O().updates, 1u);
    // A state without the spawn block is refused.
    std::map<std::string, std::vector<u8>> missing = saved.blocks;
    missing.erase("vl2.coop.spawn");
    EXPECT_FALSE(harness::load_blocks(missing).ok);
}

}  // namespace
