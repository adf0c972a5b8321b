// Co-op spawning on the harness stage: the rectangles and their queries,
// the spawn pass's edge cases, what a spawn copies back, the target choice
// of co-op's enemy routine, the block and the JSON fragments.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "mods/game/vl2_coop_enemies.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_coop_spawn.h"
#include "tests/mods/game/coop_stage.h"

namespace {

using namespace coop_stage;

// Returns the live record by reference, so tests both read its counters and plant values in it. It
// outlives a single pass, which is why the checks on counters are cumulative within a test.
vl2_coop_spawn_state &S() { return vl2_coop_spawn_record(); }

// An entry is an x and a type, and its position in the list is the index that the marks and the
// slots' list bytes refer to. Reordering the entries of a test therefore changes what holder(0) or
// enemy_marks[2] means.
scene::StageLists enemies(std::initializer_list<scene::Entry> e, std::initializer_list<scene::Entry> items = {}) {
    scene::StageLists l;
    l.enemies = e;
    l.items = items;
    return l;
}

// The slot holding enemy-list entry i (-1 none).
int holder(int i) {
    // Slots 16-31 are scanned through $430 + k, which is $420 + 16 + k, the slot's status byte.
    // Bit 7 has to be tested as well as the index: destroying an object by zeroing its status
    // leaves the index at $100 + k behind, and a zeroed index byte would look like entry 0.
    for (int k = 0; k < 16; ++k)
        if ((ram()[0x430 + k] & 0x80) && ram()[0x100 + k] == i) return 16 + k;
    return -1;
}
// Same scan against the item index bytes at $130 + k. An object can carry an enemy index or an
// item index, so the two lookups are kept apart.
int item_holder(int i) {
    for (int k = 0; k < 16; ++k)
        if ((ram()[0x430 + k] & 0x80) && ram()[0x130 + k] == i) return 16 + k;
    return -1;
}

class Vl2Spawn : public Fixture {};

// In the "p1" rows a seat's rectangle runs from x - 128 to x + 127, so 320 gives 192-447 although
// the view is 426 wide. In the "shared" rows one rectangle is centred between the seats: (320 +
// 600) / 2 = 460, 460 - 213 = 247, and 247 + 425 = 672. Edges are inclusive.
TEST_F(Vl2Spawn, Rectangles) {
    struct Row {
        const char *view;
        int x0, x1;  // seats (-1: not present)
        int first, last;
        int count;
        int r[2][2];
    };
    const Row rows[] = {
        {"p1", 320, 600, 0, 9, 2, {{192, 447}, {472, 727}}},
        {"p1", 100, 2400, 0, 8, 2, {{0, 255}, {2048, 2303}}},  // clamped to the section
        {"p1", -1, 600, 0, 9, 1, {{472, 727}, {0, 0}}},
        {"shared", 320, 600, 0, 9, 1, {{247, 672}, {0, 0}}},    // 426 wide between the seats
        {"shared", 320, 600, 1, 1, 1, {{256, 511}, {0, 0}}},    // a one-screen section
        {"shared", 320, 600, 3, 2, 0, {{0, 0}, {0, 0}}},        // $14 above $15
        {"p1", -1, -1, 0, 9, 0, {{0, 0}, {0, 0}}},              // no view
    };
    for (const Row &r : rows) {
        start({}, r.view, 426);
        SCOPED_TRACE(std::string(r.view) + " " + std::to_string(r.x0) + " " + std::to_string(r.first));
        // An absent seat still gets an ordinary position, so its missing rectangle must come from
        // the dead flag and not from a strange x.
        seat_at(0, r.x0 < 0 ? 320 : r.x0);
        seat_at(1, r.x1 < 0 ? 600 : r.x1);
        C().seat[0].dead = r.x0 < 0;
        C().seat[1].dead = r.x1 < 0;
        // $14 and $15 hold the section's first and last screen. With last = 8 the right limit is 8
        // * 256 + 255 = 2303, which pushes the window of a seat at 2400 back to 2048-2303.
        ram()[0x14] = static_cast<u8>(r.first);
        ram()[0x15] = static_cast<u8>(r.last);
        int out[2][2] = {{0, 0}, {0, 0}};
        ASSERT_EQ(vl2_coop_sim_rects(out), r.count);
        for (int j = 0; j < r.count; ++j) {
            EXPECT_EQ(out[j][0], r.r[j][0]) << j;
            EXPECT_EQ(out[j][1], r.r[j][1]) << j;
        }
    }
    // Off: no rectangles, nothing contained, the fallback camera.
    vl2_coop_option(nullptr, "--coop", "off");
    int out[2][2];
    EXPECT_EQ(vl2_coop_sim_rects(out), 0);
    EXPECT_EQ(vl2_coop_sim_contains(300), 0);
    EXPECT_EQ(vl2_coop_sim_camera(300, 77), 77);
}

// The two rectangles overlap at 272-447. Inside the overlap the current seat decides: x 300 gives
// camera 192 for seat 0 and 272 for seat 1. Where one rectangle alone holds the x, that one
// answers whichever seat is current, as with 500 for seat 0. Outside both, the fallback -5 comes
// back.
TEST_F(Vl2Spawn, ContainsAndTheCameraOfTheRectangleNearestTheSeat) {
    start({}, "p1");
    seat_at(0, 320);  // 192-447
    seat_at(1, 400);  // 272-527
    struct Row {
        int seat, x, contains, camera;
    };
    // 191 and 528 lie one pixel outside the union, while 192 and 447 are the inclusive edges of
    // seat 0's rectangle.
    const Row rows[] = {{0, 300, 1, 192}, {1, 300, 1, 272}, {0, 500, 1, 272}, {1, 191, 0, -5},
                        {0, 528, 0, -5},  {0, 447, 1, 192}, {1, 192, 1, 192}};
    for (const Row &r : rows) {
        C().current = static_cast<u8>(r.seat);
        EXPECT_EQ(vl2_coop_sim_contains(r.x), r.contains) << r.seat << " " << r.x;
        EXPECT_EQ(vl2_coop_sim_camera(r.x, -5), r.camera) << r.seat << " " << r.x;
    }
    C().current = 0;
}

TEST_F(Vl2Spawn, NoViewRemovesEveryLiveEnemyAndSpawnsNothing) {
    start(enemies({{300, 0x40}, {400, 0x41}}, {{420, 0}}), "p1");
    C().seat[0].dead = C().seat[1].dead = 1;
    // Three kinds of object are set up, because removal has different bytes to tidy for each: no
    // list entry, an enemy entry, and an item entry with saved state.
    object(20, 300);        // list-less
    object(21, 400, 0x41);  // enemy-list entry 1
    ram()[0x105] = 1;
    // The per-slot bytes are offset by slot - 16, so slot 22 uses $136, $126, $166 and $176. Its
    // state index 5 selects $140 + 5 = $145, where removal must store the slot's $5C0 byte, $66.
    object(22, 420, 0x70);  // item-list entry 0, item state index 5
    ram()[0x136] = 0;
    ram()[0x126] = 5;
    ram()[0x5C0 + 22] = 0x66;
    ram()[0x145] = 0;
    ram()[0x166] = ram()[0x176] = 9;
    EXPECT_EQ(vl2_coop_spawn_find(), 1);
    EXPECT_EQ(ram()[0x420 + 20], 0x40);
    EXPECT_EQ(ram()[0x420 + 21], 0x40);
    EXPECT_EQ(ram()[0x420 + 22], 0x40);
    EXPECT_EQ(ram()[0x105], 0xFF);
    EXPECT_EQ(ram()[0x136], 0xFF);
    EXPECT_EQ(ram()[0x145], 0x66);
    EXPECT_EQ(ram()[0x166], 0);
    EXPECT_EQ(ram()[0x176], 0);
    EXPECT_EQ(S().retired, 3u);
    EXPECT_EQ(S().count, 0);
    EXPECT_EQ(scene::spawn_calls(), 0);
    // An item state index above 63 leaves the item bytes alone.
    object(23, 420, 0x70);
    // Index 64 would address $140 + 64 = $180, past the 64 state bytes. The planted $11 shows that
    // nothing is written there, while the list index at $137 is still released to $FF.
    ram()[0x137] = 1;
    ram()[0x127] = 64;
    ram()[0x5C0 + 23] = 0x55;
    ram()[0x180] = 0x11;
    vl2_coop_spawn_find();
    EXPECT_EQ(ram()[0x180], 0x11);
    EXPECT_EQ(ram()[0x137], 0xFF);
}

// Entries 0 and 2 lie in different windows and entry 1 at 900 lies in neither, so one pass must
// serve both views without treating the gap as visible. The item at 420 makes the third spawn.
TEST_F(Vl2Spawn, TwoFarViewsRemoveWhatLiesBetweenAndSpawnInBoth) {
    start(enemies({{300, 0x40}, {900, 0x41}, {1500, 0x42}}, {{420, 0}}), "p1");
    seat_at(1, 1500);  // 1372-1627
    object(16, 900);   // between: removed
    object(17, 310);   // in seat one's window: stays
    // Sentinels go in before the pass. Slot 31 is the one watched in the $500-$5E0 columns because
    // it is the highest free slot and so receives a spawn.
    for (u16 a = 0; a < 16; ++a) ram()[a] = 0x11;
    for (int c = 0x500; c <= 0x5E0; c += 0x20) ram()[c + 31] = 0;
    ram()[0x1A0] = 0x22;
    EXPECT_EQ(vl2_coop_spawn_find(), 1);
    EXPECT_EQ(S().count, 2);
    EXPECT_EQ(ram()[0x420 + 16], 0x40);
    EXPECT_EQ(ram()[0x420 + 17], 0x80);
    EXPECT_EQ(S().retired, 1u);
    const int a = holder(0), c = holder(2), it = item_holder(0);
    ASSERT_GE(a, 16);
    ASSERT_GE(c, 16);
    ASSERT_GE(it, 16);
    EXPECT_EQ(holder(1), -1);
    EXPECT_EQ(a, 31);  // the highest free slot first
    EXPECT_EQ(ram()[0x400 + c], 0x42);
    // The world x is split into a high byte at $440 and a low byte at $460: 1500 is 5 * 256 + 220.
    EXPECT_EQ(ram()[0x440 + c] << 8 | ram()[0x460 + c], 1500);
    EXPECT_EQ(ram()[0x6C0 + c], 3);
    EXPECT_EQ(S().created, 3u);
    EXPECT_EQ(S().enemy_marks[0], 1);
    EXPECT_EQ(S().enemy_marks[1], 0);
    EXPECT_EQ(S().enemy_marks[2], 1);
    EXPECT_EQ(S().item_marks[0], 1);
    // Only the listed slot bytes came back: not the $500-$5E0 columns, not
    // the zero page the spawn routine also wrote.
    for (u16 z = 0; z < 16; ++z) EXPECT_EQ(ram()[z], 0x11) << z;
    for (int col = 0x500; col <= 0x5E0; col += 0x20) EXPECT_EQ(ram()[col + 31], 0) << col;
    EXPECT_EQ(ram()[0x1A0], 0x22);
    // Through the site: the game's own routine is skipped.
    harness::machine().regs.s = 0xF0;
    EXPECT_TRUE(harness::reach(0xD658).handled);
}

// The mark records that an entry has been spawned and stays set while the entry lies in a
// rectangle, even after its object is gone. It clears once the entry is outside both, which is
// what permits the next spawn. The passes build on each other and must run in this order.
TEST_F(Vl2Spawn, ADestroyedEntryWaitsUntilItLeftBothRectangles) {
    start(enemies({{400, 0x40}}), "p1");
    struct Pass {
        int seat0;      // seat one's x before the pass
        bool kill;      // the holder destroyed before the pass
        bool spawned;   // a new spawn in this pass
        int mark;
    };
    const Pass passes[] = {
        {320, false, true, 1},    // in seat one's window
        {320, true, false, 1},    // destroyed in view: waits
        {1500, false, false, 0},  // left both rectangles (seat two 472-727)
        {320, false, true, 1},    // back in view: spawns again
    };
    for (size_t i = 0; i < sizeof passes / sizeof passes[0]; ++i) {
        const Pass &p = passes[i];
        seat_at(0, p.seat0);
        // Zeroing the status byte destroys the object without touching its list index, so the pass
        // has to rely on the mark to know the entry was already used.
        if (p.kill && holder(0) >= 0) ram()[0x420 + holder(0)] = 0;
        // The call count is compared around the pass because a mark of 1 alone cannot tell a fresh
        // spawn from an old one.
        const int before = scene::spawn_calls();
        vl2_coop_spawn_find();
        EXPECT_EQ(scene::spawn_calls() > before, p.spawned) << i;
        EXPECT_EQ(S().enemy_marks[0], p.mark) << i;
    }
}

TEST_F(Vl2Spawn, AGeneratorSpawnsOnlyWhileAViewLiesStrictlyBetweenItsMarkers) {
    // Markers (type $20) at 100 and 600 around a generator (type $1E) at 400.
    start(enemies({{100, 0x20}, {400, 0x1E}, {600, 0x20}}), "p1");
    // Seat two's window, 1872-2127, is kept clear of the markers and the generator, so seat one
    // alone decides the outcome.
    seat_at(1, 2000);
    struct Pass {
        int seat0;
        bool held;  // the generator's object alive after the pass
        int targets;
    };
    // In the first and last pass the generator's own x, 400, is inside the window 372-627.
    // Visibility is therefore not enough: 627 exceeds the marker at 600, so the generator is not
    // spawned, or is removed if it is live.
    const Pass passes[] = {
        {500, false, 0},  // window 372-627 reaches past the right marker
        {320, true, 1},   // window 192-447 between the markers
        {500, false, 0},  // the live generator is removed again
    };
    for (size_t i = 0; i < sizeof passes / sizeof passes[0]; ++i) {
        seat_at(0, passes[i].seat0);
        vl2_coop_spawn_find();
        const int h = holder(1);
        EXPECT_EQ(h >= 0, passes[i].held) << i;
        if (h >= 0) {
            EXPECT_EQ(ram()[0x400 + h], 0x1E);
            // The result is a bit mask of seats, bit 0 for seat one and bit 1 for seat two; 3
            // means both.
            EXPECT_EQ(vl2_coop_spawn_targets(h), passes[i].targets) << i;
        }
    }
    EXPECT_EQ(S().retired, 2u);  // the right marker (left behind in pass 2) and the generator
    // Not a generator, or no list entry: both seats.
    object(20, 300, 0x40);
    EXPECT_EQ(vl2_coop_spawn_targets(20), 3);
    EXPECT_EQ(vl2_coop_spawn_targets(5), 3);
}

// A full table leaves the mark at 0, so the entry is tried again on the next pass. Deferrals count
// per attempt, hence 2 after two passes. The fillers stand at 300, inside seat one's window, so
// the pass does not free slots by removing them.
TEST_F(Vl2Spawn, SixteenBusySlotsDeferUntilOneFrees) {
    start(enemies({{400, 0x40}}), "p1");
    for (int s = 16; s < 32; ++s) object(s, 300);
    vl2_coop_spawn_find();
    vl2_coop_spawn_find();
    EXPECT_EQ(S().deferred, 2u);
    EXPECT_EQ(S().created, 0u);
    EXPECT_EQ(S().enemy_marks[0], 0);
    ram()[0x420 + 25] = 0;
    vl2_coop_spawn_find();
    EXPECT_EQ(holder(0), 25);
    EXPECT_EQ(S().created, 1u);
    EXPECT_EQ(S().deferred, 2u);
}

TEST_F(Vl2Spawn, ANewStageOrACheckpointClearsTheMarks) {
    start(enemies({{400, 0x40}}), "p1");
    vl2_coop_spawn_find();
    ASSERT_EQ(S().enemy_marks[0], 1);
    ASSERT_EQ(S().stage, 2);
    // $2A is the stage number. The pass notices that it differs from the recorded stage and resets
    // the record before going on.
    ram()[0x2A] = 3;
    vl2_coop_spawn_find();
    EXPECT_EQ(S().stage, 3);
    EXPECT_EQ(S().enemy_marks[0], 0);
    EXPECT_EQ(S().created, 0u);  // the counters too
    ram()[0x2A] = 2;
    vl2_coop_spawn_find();
    // A planted value other than the pass's own count makes the reset at the checkpoint plain to
    // see.
    S().created = 4;
    harness::machine().regs.s = 0xF0;
    harness::reach(0xC4CD);  // the checkpoint site
    EXPECT_EQ(S().enemy_marks[0], 0);
    EXPECT_EQ(S().created, 0u);
    EXPECT_EQ(S().rects_valid, 0);
}

// The return value tells whether co-op handled the pass, not whether something spawned: it is 1
// after a failure and during a transition, and 0 with co-op off.
TEST_F(Vl2Spawn, FailuresAndSkips) {
    start(enemies({{400, 0x40}}), "p1");
    harness::fail_scope(true);
    EXPECT_EQ(vl2_coop_spawn_find(), 1);
    EXPECT_EQ(S().failed, 1u);
    // The mark must stay clear after a failure. The later pass with the empty routine reaches a
    // second failure only because the entry is still eligible.
    EXPECT_EQ(S().enemy_marks[0], 0);
    EXPECT_EQ(holder(0), -1);
    harness::fail_scope(false);
    ram()[0x37] = 1;  // a screen transition: skipped, nothing counted
    EXPECT_EQ(vl2_coop_spawn_find(), 1);
    EXPECT_EQ(S().failed, 1u);
    ram()[0x37] = 0;
    // A spawn routine that places nothing counts as failed.
    harness::set_routine(0xD753, [](harness::Game &) { return harness::End::returned; });
    vl2_coop_spawn_find();
    EXPECT_EQ(S().failed, 2u);
    vl2_coop_option(nullptr, "--coop", "off");
    EXPECT_EQ(vl2_coop_spawn_find(), 0);
}

TEST_F(Vl2Spawn, SlotFullNotesTheCallerAndType) {
    start({}, "p1");
    // With S = $E0 the 6502 would pull the return address from $1E1 (low) and $1E2 (high), so the
    // two bytes form $DA4F. $2B = $15 names slot 21, whose type byte is at $400 + 21.
    harness::machine().regs.s = 0xE0;
    ram()[0x1E1] = 0x4F;  // JSR's return address $DA4F - 1 style: caller is +1
    ram()[0x1E2] = 0xDA;
    ram()[0x2B] = 0x15;
    ram()[0x400 + 21] = 0x3C;
    harness::reach(0xDA4D);
    EXPECT_EQ(S().full_caller, 0xDA50);
    EXPECT_EQ(S().full_type, 0x3C);
}

// The object at 210 is 10 pixels from seat one and 90 from seat two, so a choice by distance alone
// would pick the wrong seat.
TEST_F(Vl2Spawn, TheEnemyRoutineNeverTargetsASeatOutsideTheGeneratorsMarkers) {
    start(enemies({{100, 0x20}, {400, 0x1E}, {600, 0x20}}), "p1");
    seat_at(0, 200);  // window 72-327: left of the left marker's reach? 72 < 100: outside
    seat_at(1, 300);  // window 172-427: between
    object(20, 210, 0x1E);
    // Slot 20's list index byte is $100 + 4. Pointing it at entry 1 ties the object to the
    // generator; without an entry the mask would be 3.
    ram()[0x104] = 1;
    ram()[0x4A0 + 20] = 0x90;
    harness::machine().regs.s = 0xE0;
    // Seat one is nearer but its view is not between the markers.
    EXPECT_EQ(vl2_coop_spawn_targets(20), 2);
    vl2_coop_enemy_begin(20);
    ASSERT_EQ(C().ai_active, 1);
    EXPECT_EQ(C().ai_seat, 1);
    vl2_coop_enemy_end();
    // Neither view between them: no seat is targeted.
    seat_at(1, 100);
    vl2_coop_enemy_begin(20);
    EXPECT_EQ(C().ai_active, 0);
}

TEST_F(Vl2Spawn, BlockValidatorLoadAndSave) {
    start({}, "p1");
    std::vector<u8> good(VL2_COOP_SPAWN_BLOCK, 0);
    S().created = 9;
    S().enemy_marks[3] = 1;
    ASSERT_EQ(vl2_coop_spawn_save(good.data(), VL2_COOP_SPAWN_BLOCK), VL2_COOP_SPAWN_BLOCK);
    EXPECT_EQ(vl2_coop_spawn_save(good.data(), VL2_COOP_SPAWN_BLOCK - 1), -1);
    EXPECT_EQ(good[3], 1);
    EXPECT_EQ(good[536], 9);
    // Builds a variant of the good block by copying it into the struct, editing a field and
    // copying it back. This relies on the block starting with the struct's own layout.
    auto with = [&](auto edit) {
        std::vector<u8> b = good;
        vl2_coop_spawn_state st;
        std::memcpy(&st, b.data(), sizeof st);
        edit(st);
        std::memcpy(b.data(), &st, sizeof st);
        return b;
    };
    struct Row {
        const char *name;
        std::vector<u8> block;
        int valid;
    };
    // Rectangles are checked only up to count, so a bad second one passes with count 1 and fails
    // with count 2. A right edge of 65535 is the last one accepted. Keep "rects_valid 2" at index
    // 3 with full length, since the load check below uses rows[3].
    const Row rows[] = {
        {"as saved", good, 1},
        {"short", std::vector<u8>(good.begin(), good.end() - 1), 0},
        {"long", [&] { auto b = good; b.push_back(0); return b; }(), 0},
        {"rects_valid 2", with([](vl2_coop_spawn_state &s) { s.rects_valid = 2; }), 0},
        {"count 3", with([](vl2_coop_spawn_state &s) { s.count = 3; }), 0},
        {"count 1, left -1", with([](vl2_coop_spawn_state &s) { s.count = 1, s.rects[0][0] = -1; }), 0},
        {"count 1, left > right", with([](vl2_coop_spawn_state &s) { s.count = 1, s.rects[0][0] = 9; }), 0},
        {"count 1, right 65536",
         with([](vl2_coop_spawn_state &s) { s.count = 1, s.rects[0][1] = 65536; }), 0},
        {"count 1, right 65535",
         with([](vl2_coop_spawn_state &s) { s.count = 1, s.rects[0][1] = 65535; }), 1},
        {"count 1, second rect unchecked",
         with([](vl2_coop_spawn_state &s) { s.count = 1, s.rects[1][0] = -7; }), 1},
        {"count 2, second rect bad",
         with([](vl2_coop_spawn_state &s) { s.count = 2, s.rects[1][0] = -7; }), 0},
        {"count 0, rect unchecked", with([](vl2_coop_spawn_state &s) { s.rects[0][0] = -7; }), 1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(vl2_coop_spawn_valid(r.block.data(), static_cast<unsigned>(r.block.size())), r.valid) << r.name;
    EXPECT_EQ(vl2_coop_spawn_valid(nullptr, 0), 0);  // missing: refused, also with co-op off
    vl2_coop_option(nullptr, "--coop", "off");
    EXPECT_EQ(vl2_coop_spawn_valid(nullptr, 0), 0);
    // Clearing the record first means the 9 read back must have come from the block.
    S() = vl2_coop_spawn_state{};
    EXPECT_EQ(vl2_coop_spawn_load(good.data(), VL2_COOP_SPAWN_BLOCK), 1);
    EXPECT_EQ(S().created, 9u);
    EXPECT_EQ(vl2_coop_spawn_load(rows[3].block.data(), VL2_COOP_SPAWN_BLOCK), 0);
    EXPECT_EQ(S().created, 9u);  // a refused block leaves the record
    vl2_coop_overflow_record().spills = 4;
    // A null block is refused by the validator, yet load takes it and returns 1: it resets this
    // record and the overflow record too.
    EXPECT_EQ(vl2_coop_spawn_load(nullptr, 0), 1);
    EXPECT_EQ(S().created, 0u);
    EXPECT_EQ(vl2_coop_overflow_record().spills, 0u);
}

TEST_F(Vl2Spawn, JsonFragmentsByteForByteAndCut) {
    start({}, "p1");
    // Distinct values are given to the fields so that two swapped ones would change the text.
    // $DA50 prints as 55888 and $3C as 60.
    S() = vl2_coop_spawn_state{};
    S().rects_valid = 1;
    S().count = 2;
    S().rects[0][0] = 10;
    S().rects[0][1] = 265;
    S().rects[1][0] = 700;
    S().rects[1][1] = 955;
    S().created = 5;
    S().retired = 6;
    S().deferred = 7;
    S().failed = 8;
    S().full_caller = 0xDA50;
    S().full_type = 0x3C;
    char buf[512];
    const std::string want =
        "\"coop_spawn\":{\"rects\":[[10,265],[700,955]],\"count\":2,\"created\":5,\"retired\":6,\"deferred\":7,"
        "\"failed\":8,\"full_caller\":55888,\"full_type\":60}";
    EXPECT_EQ(vl2_coop_spawn_json(buf, sizeof buf), want.size());
    EXPECT_EQ(std::string(buf), want);
    // The size includes the terminating zero: 12 bytes hold 11 characters, and the length actually
    // written is returned, not the length wanted.
    EXPECT_EQ(vl2_coop_spawn_json(buf, 12), 11u);
    EXPECT_EQ(std::string(buf), want.substr(0, 11));
    EXPECT_EQ(vl2_coop_spawn_json(buf, 0), 0u);
    // Co-op off: rectangles and count 0, the counters as recorded.
    vl2_coop_option(nullptr, "--coop", "off");
    vl2_coop_spawn_json(buf, sizeof buf);
    EXPECT_EQ(std::string(buf),
              "\"coop_spawn\":{\"rects\":[[0,0],[0,0]],\"count\":0,\"created\":5,\"retired\":6,\"deferred\":7,"
              "\"failed\":8,\"full_caller\":55888,\"full_type\":60}");

    vl2_coop_overflow_state &O = vl2_coop_overflow_record();
    O = vl2_coop_overflow_state{};
    O.spills = 1, O.updates = 2, O.promoted = 3, O.retired = 4, O.waits = 5, O.unsupported = 6, O.failures = 7;
    O.deaths = 8, O.drops = 9, O.peak_actors = 10, O.peak_chicks = 11;
    // An entry is live when it is used and bit 7 of actor[7] is set. The "first" array describes
    // the live entry with the lowest seq: entry 5 has 5 against entry 2's 8. Its values are $3C +
    // 5 = 65, 1 * 256 + 5 = 261, $4B = 75 and $6D = 109.
    for (int j : {2, 5}) {
        vl2_coop_overflow_entry &e = O.entries[j];
        e.used = 1;
        e.actor[7] = 0x80;
        e.actor[6] = static_cast<u8>(0x3C + j);
        e.actor[8] = 1;
        e.actor[9] = static_cast<u8>(j);
        e.actor[11] = 0x4B;
        e.actor[20] = 0x6D;
        e.seq = static_cast<u32>(10 - j);  // entry 5 is the oldest
    }
    // Its seq of 1 is the lowest of all, so it would take over "first" and raise the actor count
    // to 3 if the status bit were ignored.
    O.entries[6].used = 1;  // dead: not live
    O.entries[6].seq = 1;
    const std::string ov =
        "\"overflow\":{\"actors\":2,\"capacity\":8,\"spills\":1,\"updates\":2,\"promoted\":3,\"retired\":4,"
        "\"waits\":5,\"unsupported\":6,\"failures\":7,\"peak_actors\":10,\"peak_chicks\":11,\"deaths\":8,"
        "\"drops\":9,\"first\":[65,261,75,109]}";
    EXPECT_EQ(vl2_coop_overflow_json(buf, sizeof buf), ov.size());
    EXPECT_EQ(std::string(buf), ov);
    EXPECT_EQ(vl2_coop_overflow_json(buf, 30), 29u);
    EXPECT_EQ(std::string(buf), ov.substr(0, 29));
    // With no live entry the "first" array is still written, as four zeros, so its shape stays the
    // same for a reader.
    O = vl2_coop_overflow_state{};
    vl2_coop_overflow_json(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"actors\":0,"), std::string::npos);
    EXPECT_NE(std::string(buf).find("\"first\":[0,0,0,0]}"), std::string::npos);
}

}  // namespace
