// Co-op enemies, collisions and pickups through harness frames and the
// sites: the target table, weapon tests per seat with what each keeps,
// small pickups, item rides and the block-screen return.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_mod.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_enemies.h"
#include "mods/game/vl2_coop_internal.h"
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

// The weapon test: a shot hits when its relative x ($6E0 + i) is within 8 of
// 128; a hit takes 3 hit points from the enemy ($6C0 + X), removes it at 0,
// removes the shot and sets carry. Every run also writes shared bytes the
// call must not keep.
struct WeaponSeen {
    u8 rel[10], flags[10];
};
std::vector<WeaponSeen> g_weapon_seen;
End weapon(Game &g) {
    WeaponSeen w{};
    const int slot = g.regs().x;
    for (int i = 2; i <= 9; ++i) {
        w.rel[i] = g.read(static_cast<u16>(0x6E0 + i));
        w.flags[i] = g.read(static_cast<u16>(0x420 + i));
    }
    g_weapon_seen.push_back(w);
    g.write(0x500, 0x77);
    g.write(0x0300, 0x99);
    for (int i = 2; i <= 9; ++i) {
        const int rel = g.read(static_cast<u16>(0x6E0 + i));
        if (!(g.read(static_cast<u16>(0x420 + i)) & 0x80) || rel < 120 || rel > 136) continue;
        const u8 hp = g.read(static_cast<u16>(0x6C0 + slot));
        g.write(static_cast<u16>(0x6C0 + slot), hp > 3 ? hp - 3 : 0);
        if (hp <= 3) g.write(static_cast<u16>(0x420 + slot), 0);
        g.write(static_cast<u16>(0x420 + i), 0);
        g.write(0x05, 0x5A);
        g.regs().p |= 1;
        return End::returned;
    }
    g.regs().p &= static_cast<u8>(~1);
    return End::returned;
}

class Vl2Enemies : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        ASSERT_TRUE(harness::start_session());
        harness::machine().has_cart_ram = true;
        harness::machine().regs.s = 0xF0;
        harness::set_routine(VL2_COOP_BANK_SELECT, [](Game &) { return End::returned; });
        harness::set_routine(VL2_COOP_PLAYER_ROUTINE, [](Game &) { return End::returned; });
        harness::set_routine(0xCBA2, [](Game &g) {
            g.write(0x00, 0);
            return End::returned;
        });
        harness::set_routine(0x9234, [](Game &) { return End::returned; });
        harness::set_routine(0xE5EC, weapon);
        // The partner's drawing: no sprites; the explosion start.
        harness::set_routine(0xCDE7, [](Game &) { return End::returned; });
        harness::set_routine(0xC393, [](Game &) { return End::returned; });
        g_weapon_seen.clear();
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
        const cyc_host_extras_table *x = cyc_host_extras();
        x->power_on(x->user);
        vl2_scene_set(1);
        std::vector<u8> payload(scene::PRG_SIZE, 0);
        payload[14 * 0x4000 + 0x188] = 0x34;
        payload[14 * 0x4000 + 0x189] = 0x92;
        scene::set_payload(std::move(payload));
        ASSERT_TRUE(vl2_world_init());
        ram()[0x2A] = 2;
        ram()[0x2C] = 3;
        ram()[0x6C0] = 28;
        ram()[0x420] = 0x80;
        ram()[0x440] = 1;
        ram()[0x460] = 0x40;  // seat one at x 320
        ram()[0x4A0] = 0x90;
        ram()[0x15] = 9;
        u8 pads[2] = {0, 0};
        harness::step_frame(pads);
        ASSERT_EQ(C().started, 1);
        // Seat two at x 600, y 0x90.
        value(1, 0x440) = 2;
        value(1, 0x460) = 88;
        ram()[0x66] = 0;
    }
    void TearDown() override { vl2_world_release(); }
    std::vector<u8> sounds() { return {ram() + 0x580, ram() + 0x580 + ram()[0x66]}; }
};

void enemy(int slot, int x, int y, u8 type = 40, u8 hp = 3) {
    ram()[0x400 + slot] = type;
    ram()[0x420 + slot] = 0x80;
    ram()[0x440 + slot] = static_cast<u8>(x >> 8);
    ram()[0x460 + slot] = static_cast<u8>(x);
    ram()[0x4A0 + slot] = static_cast<u8>(y);
    ram()[0x6C0 + slot] = hp;
}

TEST_F(Vl2Enemies, TargetTheNearerSeatAndRestoreAtTheMatchingEnd) {
    struct Row {
        const char *name;
        int x;
        bool seat2_dead, seat2_away;
        int want;  // -1 no routine context
    };
    const Row rows[] = {
        {"near seat one", 330, false, false, 0},
        {"near seat two", 590, false, false, 1},
        {"equal distance: seat one", 460, false, false, 0},
        {"seat two dead", 590, true, false, 0},
        {"seat two away", 590, false, true, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        C().seat[1].dead = r.seat2_dead;
        C().transport = r.seat2_away ? 2 : 0;
        enemy(20, r.x, 0x90);
        ram()[0x2D] = 0x33;
        ram()[0x1F] = 0;
        harness::machine().regs.s = 0xE0;
        vl2_coop_enemy_begin(20);
        ASSERT_EQ(C().ai_active, 1);
        EXPECT_EQ(C().ai_seat, r.want);
        EXPECT_EQ(C().current, r.want);
        EXPECT_EQ(ram()[0x460], r.want ? 88 : 0x40);            // the seat is loaded
        EXPECT_EQ(ram()[0x2D], r.want ? 88 : 0x40);             // its screen x ($1F = 0)
        // A nested object routine only counts depth; its end (same S) drops it.
        harness::machine().regs.s = 0xD0;
        vl2_coop_enemy_begin(21);
        EXPECT_EQ(C().ai_depth, 1);
        vl2_coop_enemy_end();
        EXPECT_EQ(C().ai_depth, 0);
        EXPECT_EQ(C().ai_active, 1);
        harness::machine().regs.s = 0xC0;  // an end with another S: not ours
        vl2_coop_enemy_end();
        EXPECT_EQ(C().ai_active, 1);
        harness::machine().regs.s = 0xE0;
        vl2_coop_enemy_end();
        EXPECT_EQ(C().ai_active, 0);
        EXPECT_EQ(C().current, 0);
        EXPECT_EQ(ram()[0x2D], 0x33);
        EXPECT_EQ(ram()[0x460], 0x40);
    }
    // Neither seat targetable: nothing.
    C().seat[0].dead = 1;
    C().seat[1].dead = 1;
    vl2_coop_enemy_begin(20);
    EXPECT_EQ(C().ai_active, 0);
}

TEST_F(Vl2Enemies, SeatTwosShotKillsAndOnlyTheEnemysFieldsSurvive) {
    enemy(20, 610, 0x90, 40, 3);
    // Seat two's shot in slot 2 next to the enemy; seat one's shot in slot 3
    // far away (its bit 0 is cleared for the call only).
    value(1, 0x422) = 0x81;
    value(1, 0x442) = 2;
    value(1, 0x462) = 100;  // x 612
    ram()[0x423] = 0x81;
    ram()[0x443] = 0;
    ram()[0x463] = 0x10;  // x 16, far from 610
    value(0, 0x423) = 0x81;
    ram()[0x6E2] = 0x11;
    ram()[0x6E3] = 0x22;
    const u8 before_500 = ram()[0x500];
    harness::machine().regs.x = 20;
    harness::machine().regs.s = 0xE8;
    const harness::ReachResult r = harness::reach(0xE5EC);
    EXPECT_TRUE(r.handled);
    ASSERT_EQ(g_weapon_seen.size(), 2u);  // seat one (no hit), then seat two
    EXPECT_EQ(g_weapon_seen[0].flags[3], 0x80);  // far shot: bit 0 cleared during the call
    EXPECT_EQ(g_weapon_seen[1].rel[2], static_cast<u8>(612 - 610 - 128));
    EXPECT_EQ(C().kills[1], 1u);
    EXPECT_EQ(C().kills[0], 0u);
    EXPECT_EQ(ram()[0x420 + 20], 0);  // the removal survives
    EXPECT_EQ(ram()[0x6C0 + 20], 0);
    EXPECT_EQ(ram()[0x423], 0x81);    // bit 0 back
    EXPECT_EQ(ram()[0x6E2], 0x11);    // relative x put back
    EXPECT_EQ(ram()[0x6E3], 0x22);
    EXPECT_EQ(ram()[0x500], before_500);  // not kept
    EXPECT_EQ(ram()[0x300], 0);
    EXPECT_EQ(value(1, 0x422), 0);    // seat two's shot is spent in its record
    EXPECT_EQ(ram()[0x05], 0x5A);     // the deciding call's scratch
    cyc_mod_cpu_regs regs;
    cyc_mod_regs(&regs);
    EXPECT_EQ(regs.p & 1, 1);
    EXPECT_EQ(regs.x, 20);
    EXPECT_EQ(regs.s, 0xEA);  // the hook's S, then the RTS the site stands for
}

TEST_F(Vl2Enemies, PickupTable) {
    struct Row {
        const char *name;
        u8 code;
        u16 address;
        u8 before, after;
        std::vector<u8> sounds;
        u8 weapon;
    };
    const std::vector<Row> rows = {
        {"large health at 27", 118, 0x6C0, 27, 28, {0x28}, 0},
        {"large health full", 118, 0x6C0, 28, 28, {}, 0},
        {"small health", 119, 0x6C0, 10, 12, {0x28}, 0},
        {"large energy", 120, 0x9B + 3, 5, 15, {0x28}, 3},
        {"small energy capped", 121, 0x9B + 3, 27, 28, {0x28}, 3},
        {"energy with the blaster", 120, 0x9B, 5, 5, {}, 0},
        {"energy above weapon 11", 120, 0x9B + 12, 5, 5, {}, 12},
        {"flask", 122, 0xA7, 2, 3, {0x42}, 0},
        {"flask at 4", 122, 0xA7, 4, 4, {0x42}, 0},
        {"life", 123, 0xA8, 3, 4, {0x42}, 0},
        {"the 99th life", 123, 0xA8, 99, 99, {}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ram()[0x66] = 0;
        ram()[0xA9] = r.weapon;
        ram()[r.address] = r.before;
        ram()[0xAD] = r.code;
        const u64 before = C().pickups[0];
        EXPECT_EQ(vl2_coop_collect_pickup(), 1);
        EXPECT_EQ(ram()[0xAD], 0);
        EXPECT_EQ(ram()[r.address], r.after);
        EXPECT_EQ(sounds(), r.sounds);
        EXPECT_EQ(C().pickups[0], before + 1);
    }
    // A full queue takes no sound.
    ram()[0x66] = 16;
    ram()[0x6C0] = 10;
    ram()[0xAD] = 118;
    EXPECT_EQ(vl2_coop_collect_pickup(), 1);
    EXPECT_EQ(ram()[0x66], 16);
    EXPECT_EQ(ram()[0x6C0], 20);
    ram()[0xAD] = 117;
    EXPECT_EQ(vl2_coop_collect_pickup(), 0);
    ram()[0xAD] = 124;
    EXPECT_EQ(vl2_coop_collect_pickup(), 0);
}

TEST_F(Vl2Enemies, ItemRidesOwnItemsFirstInSlotOrder) {
    auto item = [](int seat, int r, int x, u8 type) {
        auto set = [&](u16 a, u8 v) {
            if (seat == 0) ram()[a] = v;
            value(seat, a) = v;
        };
        set(static_cast<u16>(0x400 + r), type);
        set(static_cast<u16>(0x420 + r), 0xC0);
        set(static_cast<u16>(0x440 + r), static_cast<u8>(x >> 8));
        set(static_cast<u16>(0x460 + r), static_cast<u8>(x));
        set(static_cast<u16>(0x4A0 + r), 0xA0);
        set(static_cast<u16>(0x5A0 + r - 2), 16);     // half width
        set(static_cast<u16>(0x5A3 + r - 2), 0x40 + r);  // height
        set(static_cast<u16>(0x620 + r), static_cast<u8>(0x10 + r));
    };
    ram()[0x2E] = 0x80;  // e = 0x8C
    ram()[0x0A] = 0x50;
    item(0, 2, 320, 56);
    item(0, 3, 322, 57);
    item(1, 4, 318, 58);  // seat two's item: tried after seat one's own
    harness::machine().regs.p = 0;
    EXPECT_EQ(vl2_coop_item_ride(0x8CF4), 1);
    EXPECT_EQ(ram()[0x4A0], 0x40 + 3 - 12);  // slot 3 before slot 2
    EXPECT_EQ(ram()[0x4F], 0x13);
    EXPECT_EQ(ram()[0x40], 1);
    EXPECT_EQ(ram()[0x640], 255);
    EXPECT_EQ(ram()[0xAF], 0x40);
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    EXPECT_EQ(r.p & 1, 1);
    EXPECT_EQ(vl2_coop_weapons_record().rides[0][0], 1u);  // seat one on its own item
    // Without own items: seat two's type-58 item, marked ridden in its record.
    ram()[0x422] = ram()[0x423] = 0;
    EXPECT_EQ(vl2_coop_item_ride(0x8CF4), 1);
    EXPECT_EQ(ram()[0x4A0], 0x40 + 4 - 12);
    EXPECT_EQ(value(1, 0x4E4) & 0x80, 0x80);
    EXPECT_EQ(ram()[0x4E4] & 0x80, 0);
    EXPECT_EQ(vl2_coop_weapons_record().rides[0][1], 1u);  // seat one on seat two's item
    EXPECT_EQ(vl2_coop_weapons_record().rides[0][0], 1u);
    // Too far, too high, a high byte: no ride.
    ram()[0x2E] = 250;
    EXPECT_EQ(vl2_coop_item_ride(0x8CF4), 0);
}

TEST_F(Vl2Enemies, BlockScreenPushesTheReturnOrCountsAFailure) {
    ram()[0x09] = 3;
    ram()[0x450 + 4] = 5;
    harness::machine().regs.x = 4;
    harness::machine().regs.s = 0x80;
    EXPECT_EQ(vl2_coop_block_screen(0xCBBD), 1);
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    EXPECT_EQ(r.s, 0x7E);
    EXPECT_EQ(ram()[0x17F], 0xA3);
    EXPECT_EQ(ram()[0x180], 0xCB);
    ram()[0x450 + 4] = 3;  // same screen: the routine runs
    EXPECT_EQ(vl2_coop_block_screen(0xCBBD), 0);
    ram()[0x450 + 4] = 5;
    harness::machine().regs.x = 16;
    EXPECT_EQ(vl2_coop_block_screen(0xCBBD), 0);
    harness::machine().regs.x = 4;
    harness::machine().regs.s = 1;
    const u64 failures = C().failures;
    EXPECT_EQ(vl2_coop_block_screen(0xCBBD), 0);
    EXPECT_EQ(C().failures, failures + 1);
}

// The game's contact test: a touch when the relative x in $2D is within 8
// of 128 ($01 = 1, 4 hit points lost); a capsule (types 124-126) is taken
// instead ($AD = its type).
std::vector<int> g_contact_seats;
End contact(Game &g) {
    g_contact_seats.push_back(vl2_coop_seat());
    if (std::abs(g.read(0x2D) - 128) > 8) return End::returned;
    const int slot = g.read(0x2B);
    const u8 type = g.read(static_cast<u16>(0x400 + slot));
    if (type >= 124 && type <= 126) {
        g.write(0xAD, type);
        return End::returned;
    }
    g.write(0x01, 1);
    g.write(0x6C0, static_cast<u8>(g.read(0x6C0) - 4));
    return End::returned;
}

TEST_F(Vl2Enemies, ContactsInSeatOrderAndTheRunningSeatFirstForFourTypes) {
    harness::set_routine(0xE55A, contact);
    value(1, 0x440) = 1;
    value(1, 0x460) = 0x44;  // both seats at the enemy
    value(1, 0x6C0) = 28;
    struct Row {
        const char *name;
        u8 type;
        bool seat2_routine;  // the enemy's routine runs for seat two
        int first, hit_seat;
    };
    const Row rows[] = {
        {"ordinary enemy: seat one first", 40, false, 0, 0},
        {"ordinary enemy in seat two's routine: still seat one", 40, true, 0, 0},
        {"type 90 in seat two's routine: seat two", 90, true, 1, 1},
        {"type 53 in seat one's routine", 53, false, 0, 0},
        {"type 110", 110, true, 1, 1},
        {"type 111", 111, true, 1, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        enemy(20, 0x142, 0x90, r.type, 5);
        ram()[0x6C0] = 28;
        value(0, 0x6C0) = 28;
        value(1, 0x6C0) = 28;
        C().hits[0] = C().hits[1] = 0;
        g_contact_seats.clear();
        if (r.seat2_routine) {
            C().ai_active = 1;
            C().ai_seat = C().current = 1;
            vl2_coop_load_seat(1);
        }
        harness::machine().regs.x = 20;
        EXPECT_EQ(vl2_coop_contact(0xE55A), 1);
        ASSERT_EQ(g_contact_seats.size(), 1u);  // the first seat's touch decides
        EXPECT_EQ(g_contact_seats[0], r.first);
        EXPECT_EQ(C().hits[r.hit_seat], 1u);
        EXPECT_EQ(value(r.hit_seat, 0x6C0), 24);
        EXPECT_EQ(ram()[0x01], 1);
        cyc_mod_cpu_regs regs;
        cyc_mod_regs(&regs);
        EXPECT_EQ(regs.x, 20);
        C().ai_active = 0;
        C().current = 0;
        vl2_coop_load_seat(0);
    }
    // Seat one out of reach: seat two is tested after it.
    g_contact_seats.clear();
    enemy(20, 0x244, 0x90, 40, 5);
    value(1, 0x440) = 2;
    EXPECT_EQ(vl2_coop_contact(0xE55A), 1);
    EXPECT_EQ(g_contact_seats, (std::vector<int>{1}));  // seat one too far: no call
    EXPECT_EQ(ram()[0x01], 0);  // seat two was not the running seat
}

TEST_F(Vl2Enemies, CapsuleNeedsEveryPresentSeatAndStageEndItemsAreNotTouched) {
    harness::set_routine(0xE55A, contact);
    enemy(20, 0x142, 0x90, 125, 1);
    harness::machine().regs.x = 20;
    // Seat two far away: nobody enters yet.
    g_contact_seats.clear();
    EXPECT_EQ(vl2_coop_contact(0xE55A), 1);
    EXPECT_EQ(ram()[0x01], 0);
    EXPECT_EQ(C().contacts[0] + C().contacts[1], 0u);
    // Seat two there as well: both checks pass, seat one is tested.
    value(1, 0x440) = 1;
    value(1, 0x460) = 0x48;
    value(1, 0x2C) = 3;
    g_contact_seats.clear();
    EXPECT_EQ(vl2_coop_contact(0xE55A), 1);
    EXPECT_EQ(g_contact_seats.size(), 4u);  // two checks, then the tests
    EXPECT_EQ(C().contacts[0], 1u);
    // Neither touch changed anything, so both seats ran into it and hold it.
    EXPECT_EQ(value(0, 0xAD), 125);
    EXPECT_EQ(value(1, 0xAD), 125);
    value(0, 0xAD) = value(1, 0xAD) = 0;
    ram()[0xAD] = 0;
    // A dead seat two is not waited for.
    value(1, 0x440) = 5;
    C().seat[1].dead = 1;
    g_contact_seats.clear();
    EXPECT_EQ(vl2_coop_contact(0xE55A), 1);
    EXPECT_EQ(g_contact_seats, (std::vector<int>{0, 0}));  // its check, then its test
    EXPECT_EQ(C().contacts[0], 2u);
    C().seat[1].dead = 0;
    // A stage-end item being collected: no contact at all.
    value(1, 0xAD) = 124;
    g_contact_seats.clear();
    ram()[0x01] = 7;
    EXPECT_EQ(vl2_coop_contact(0xE55A), 1);
    EXPECT_TRUE(g_contact_seats.empty());
    EXPECT_EQ(ram()[0x01], 0);
}

TEST_F(Vl2Enemies, BossWeaponCallSeesShotsRelativeToTheBoss) {
    std::vector<u8> seen;
    harness::set_routine(0xA59D, [&seen](Game &g) {
        seen.push_back(g.read(0x6E2));
        seen.push_back(g.read(0x422));
        seen.push_back(g.read(0x2B));
        seen.push_back(g.read(0x02));
        g.write(0x02, 1);  // the boss is hit
        return End::returned;
    });
    enemy(1, 0x150, 0x80, 40, 20);
    ram()[0x461] = 0x50;
    ram()[0x422] = 0x81;  // seat one's shot at 0x150 + 10
    ram()[0x442] = 1;
    ram()[0x462] = 0x5A;
    ram()[0x02] = 9;
    harness::machine().regs.x = 7;
    EXPECT_EQ(vl2_coop_weapon_collision(0xA59D), 1);
    ASSERT_EQ(seen.size(), 4u);  // seat one decided ($02 set): seat two not called
    EXPECT_EQ(seen[0], 10 + 0x50);
    EXPECT_EQ(seen[1], 0x81);  // near: bit 0 kept
    EXPECT_EQ(seen[2], 1);
    EXPECT_EQ(seen[3], 0);
    EXPECT_EQ(ram()[0x6E2], 0);  // put back
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    EXPECT_EQ(r.x, 7);  // the boss's call keeps X
}

TEST_F(Vl2Enemies, SawShotSeesTheOtherSeatsPress) {
    enemy(20, 590, 0x90);
    vl2_coop_enemy_begin(20);  // seat two's routine
    ASSERT_EQ(C().current, 1);
    value(0, 0x27) = 2;
    harness::machine().regs.a = 0x40;
    EXPECT_EQ(vl2_coop_saw_shot_input(0x8B38), 0);
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    EXPECT_EQ(r.a, 0x42);
    value(0, 0x27) = 0;
    harness::machine().regs.a = 0x40;
    vl2_coop_saw_shot_input(0x8B38);
    cyc_mod_regs(&r);
    EXPECT_EQ(r.a, 0x40);
    vl2_coop_enemy_end();
}

TEST_F(Vl2Enemies, PartnerOnTheAnchorsType58ItemKeepsItsRiddenBitAfterTheRestore) {
    // The anchor's item in slot 3 under seat two; seat two's run stands on it.
    for (auto [a, v] : std::initializer_list<std::pair<u16, u8>>{
             {0x403, 58}, {0x423, 0x80}, {0x443, 2}, {0x463, 88}, {0x4A3, 0xA0}, {0x5A1, 16}, {0x5A4, 0x40}}) {
        ram()[a] = v;
        value(0, a) = v;
    }
    harness::set_routine(VL2_COOP_PLAYER_ROUTINE, [](Game &g) {
        if (vl2_coop_seat() == 1) {
            g.write(0x2E, 0x80);
            g.write(0x0A, 0x50);
            g.call(0x8CF4);
        }
        return End::returned;
    });
    harness::set_routine(0x8CF4, [](Game &) { return End::returned; });
    u8 pads[2] = {0, 0};
    harness::step_frame(pads);
    EXPECT_EQ(ram()[0x4E3] & 0x80, 0x80);
    EXPECT_EQ(value(0, 0x4E3) & 0x80, 0x80);
}

TEST_F(Vl2Enemies, StageEndPickupSendsThePartnerAway) {
    ram()[0xAD] = 124;
    harness::machine().regs.s = 0xF0;
    EXPECT_EQ(vl2_coop_pickup_hook(0x82D5), 1);
    EXPECT_EQ(C().scene_active, 1);
    EXPECT_EQ(C().seat[1].teleport, 1);
    EXPECT_EQ(ram()[0x1EB], 0x76);  // $CC77, $C07F, then the hook again
    EXPECT_EQ(ram()[0x1EF], 0xD4);
    EXPECT_EQ(ram()[0x1F0], 0x82);
    C().seat[1].teleport = 2;
    EXPECT_EQ(vl2_coop_pickup_hook(0x82D5), 0);  // away: the game's routine runs
    // A small pickup is the current seat's and skips the game's routine.
    ram()[0xAD] = 119;
    ram()[0x6C0] = 10;
    EXPECT_EQ(vl2_coop_pickup_hook(0x82D5), 1);
    EXPECT_EQ(value(0, 0x6C0), 12);
}

// Co-op's enemy contact passes through the alternate character's shield
// site, which co-op's switch turns on while the character is off.
TEST_F(Vl2Enemies, ShieldSiteCarriesTheContactWithTheCharacterOff) {
    ASSERT_FALSE(vl2_brask_available());
    const auto on = [](const char *name) {
        const std::vector<std::string> hooks = harness::enabled_hooks();
        return std::find(hooks.begin(), hooks.end(), name) != hooks.end();
    };
    EXPECT_TRUE(on("vl2.brask.shield"));
    EXPECT_FALSE(on("vl2.brask.damage-enemy"));
    harness::set_routine(0xE55A, contact);
    enemy(20, 0x142, 0x90, 40, 5);
    harness::machine().regs.x = 20;
    g_contact_seats.clear();
    const harness::ReachResult r = harness::reach(0xE55A);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(g_contact_seats, (std::vector<int>{0}));
    EXPECT_EQ(C().hits[0], 1u);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    EXPECT_FALSE(on("vl2.brask.shield"));
}

}  // namespace

TEST_F(Vl2Enemies, BossTargetsTheTimeStopOwner) {
    // The boss (slot 1) is nearer seat one; seat two owns a running stop.
    enemy(1, 330, 0x90);
    vl2_coop_weapons_record().stop_owner = 2;
    struct Row {
        u8 flags;
        int want;
    };
    for (const Row &r : {Row{1, 1}, Row{0, 0}}) {
        ram()[0xAA] = r.flags;
        harness::machine().regs.s = 0xE0;
        vl2_coop_enemy_begin(1);
        ASSERT_EQ(C().ai_active, 1);
        EXPECT_EQ(C().ai_seat, r.want) << int(r.flags);
        vl2_coop_enemy_end();
        EXPECT_EQ(C().ai_active, 0);
    }
    // Another object is not the boss: the nearer seat.
    ram()[0xAA] = 1;
    enemy(20, 330, 0x90);
    harness::machine().regs.s = 0xE0;
    vl2_coop_enemy_begin(20);
    EXPECT_EQ(C().ai_seat, 0);
    vl2_coop_enemy_end();
}
