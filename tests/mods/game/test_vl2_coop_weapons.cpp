// Co-op weapon sharing: the time stop's owner over a sequence of frames
// (reservation, fire press dropped, ownership after the run, the freeze
// bit across seat swaps, depletion, cancel, scopes), the blocking rule,
// rides, the save block and the JSON member.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_mod.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_coop_weapons.h"
#include "tests/mods/game/harness.h"

namespace {

u8 *ram() { return harness::machine().ram; }
vl2_coop_weapons_state &T() { return vl2_coop_weapons_record(); }

class Vl2CoopWeapons : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        ASSERT_TRUE(harness::start_session());
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
        const cyc_host_extras_table *x = cyc_host_extras();
        x->power_on(x->user);
        vl2_coop_build_addresses();
        vl2_coop_record().started = 1;
    }
    void TearDown() override { vl2_coop_option(nullptr, "--coop", "off"); }

    // The seat as the driver makes it current, with its weapon and press.
    static void seat(int s, u8 weapon, u8 pressed) {
        vl2_coop_record().current = static_cast<u8>(s);
        ram()[0xA9] = weapon;
        ram()[0x27] = pressed;
    }
    // The time-stop object in slot 2, live RAM and the seat's record.
    static void object(int s, bool alive) {
        ram()[0x402] = alive ? 0x37 : 0;
        ram()[0x422] = alive ? 0x80 : 0;
        vl2_coop_set_value(s, 0x402, ram()[0x402]);
        vl2_coop_set_value(s, 0x422, ram()[0x422]);
    }
};

}  // namespace

TEST_F(Vl2CoopWeapons, OwnerOverFrames) {
    // Frame 1: both seats start the weapon; seat one wins the reservation.
    vl2_coop_stop_request(3);
    EXPECT_EQ(T().reserved, 1);
    seat(1, 6, 0x02);
    vl2_coop_stop_controller();
    EXPECT_EQ(ram()[0x27], 0x00) << "seat two's fire press is dropped";
    seat(0, 6, 0x02);
    vl2_coop_stop_controller();
    EXPECT_EQ(ram()[0x27], 0x02) << "the reserving seat keeps its press";
    // Another weapon is never touched.
    seat(1, 5, 0x02);
    vl2_coop_stop_controller();
    EXPECT_EQ(ram()[0x27], 0x02);

    // Seat two runs first without the object: nothing.
    seat(1, 6, 0);
    object(1, false);
    vl2_coop_stop_observe(1);
    EXPECT_EQ(vl2_coop_stop_owner(), -1);
    // Seat one's off-centre run made the object; it owns the stop, the freeze
    // bit is not taken from an off-centre run.
    seat(0, 6, 0);
    object(0, true);
    ram()[0xAA] = 1;
    vl2_coop_stop_observe(0);
    EXPECT_EQ(vl2_coop_stop_owner(), 0);
    EXPECT_EQ(T().activations[0], 1u);
    EXPECT_EQ(T().freeze, 0);
    EXPECT_EQ(T().timer_pending, 1);
    // The next restore: $AA exactly 1 takes the freeze, $5A6 = 1 once.
    ram()[0x5A6] = 0;
    vl2_coop_stop_restore();
    EXPECT_EQ(T().freeze, 1);
    EXPECT_EQ(ram()[0x5A6], 1);
    EXPECT_EQ(T().timer_pending, 0);
    ram()[0x5A6] = 9;
    vl2_coop_stop_restore();
    EXPECT_EQ(ram()[0x5A6], 9);

    // Reservations follow the owner while it holds the stop.
    vl2_coop_stop_request(2);
    EXPECT_EQ(T().reserved, 1);
    seat(1, 6, 0x02);
    vl2_coop_stop_controller();
    EXPECT_EQ(ram()[0x27], 0);

    // Seat swaps: the other seat's run clears bit 0, the restore puts the
    // owner's bit back; with bit 1 or 2 set nothing changes.
    struct Swap {
        u8 before, after;
    };
    for (const Swap &c : {Swap{0x00, 0x01}, Swap{0x08, 0x09}, Swap{0x02, 0x02}, Swap{0x04, 0x04}}) {
        ram()[0xAA] = c.before;
        vl2_coop_stop_restore();
        EXPECT_EQ(ram()[0xAA], c.after) << int(c.before);
    }
    // The owner's centred run records its bit (0 here); the restore then
    // holds 0 for everyone.
    seat(0, 6, 0);
    object(0, true);
    ram()[0xAA] = 0x08;
    vl2_coop_stop_observe(1);
    EXPECT_EQ(T().freeze, 0);
    ram()[0xAA] = 0x09;
    vl2_coop_stop_restore();
    EXPECT_EQ(ram()[0xAA], 0x08);
    // Observed by the other seat: nothing.
    seat(1, 6, 0);
    object(1, false);
    vl2_coop_stop_observe(1);
    EXPECT_EQ(vl2_coop_stop_owner(), 0);

    // Nothing is restored inside an isolated scope.
    T().freeze = 1;
    ram()[0xAA] = 0;
    ASSERT_TRUE(cyc_mod_isolate_begin());
    vl2_coop_stop_restore();
    EXPECT_EQ(ram()[0xAA], 0);
    cyc_mod_isolate_end();

    // The owner's object gone after its centred run: a depletion, released,
    // bit 0 cleared.
    seat(0, 6, 0);
    object(0, false);
    ram()[0xAA] = 1;
    vl2_coop_stop_observe(1);
    EXPECT_EQ(vl2_coop_stop_owner(), -1);
    EXPECT_EQ(T().depletions[0], 1u);
    EXPECT_EQ(T().released, 1);
    EXPECT_EQ(ram()[0xAA], 0);
    // Released, bits 1 or 2 keep bit 0.
    ram()[0xAA] = 3;
    vl2_coop_stop_tick();
    EXPECT_EQ(ram()[0xAA], 3);
    ram()[0xAA] = 9;
    vl2_coop_stop_tick();
    EXPECT_EQ(ram()[0xAA], 8);

    // Seat two starts one now; a cancel releases it without a depletion.
    vl2_coop_stop_request(2);
    EXPECT_EQ(T().reserved, 2);
    seat(1, 6, 0);
    object(1, true);
    ram()[0xAA] = 1;
    vl2_coop_stop_observe(1);
    EXPECT_EQ(vl2_coop_stop_owner(), 1);
    EXPECT_EQ(T().activations[1], 1u);
    vl2_coop_stop_cancel(0);  // not the owner: nothing
    EXPECT_EQ(vl2_coop_stop_owner(), 1);
    vl2_coop_stop_cancel(1);
    EXPECT_EQ(vl2_coop_stop_owner(), -1);
    EXPECT_EQ(T().depletions[1], 0u);
    EXPECT_EQ(ram()[0xAA], 0);
}

TEST_F(Vl2CoopWeapons, TickFollowsTheOwnersObject) {
    vl2_coop_stop_request(1);
    seat(0, 6, 0);
    object(0, true);
    ram()[0xAA] = 0;
    vl2_coop_stop_observe(1);
    ASSERT_EQ(vl2_coop_stop_owner(), 0);
    ASSERT_EQ(T().freeze, 0);
    // Seat two current with no object of its own: the owner's record counts.
    seat(1, 0, 0);
    ram()[0x402] = 0;
    ram()[0x422] = 0;
    ram()[0xAA] = 1;
    vl2_coop_stop_tick();
    EXPECT_EQ(vl2_coop_stop_owner(), 0);
    EXPECT_EQ(T().freeze, 1);
    vl2_coop_set_value(0, 0x422, 0);
    vl2_coop_stop_tick();
    EXPECT_EQ(vl2_coop_stop_owner(), -1);
    EXPECT_EQ(T().depletions[0], 1u);
    EXPECT_EQ(ram()[0xAA], 0);
}

TEST_F(Vl2CoopWeapons, StopBlocksTable) {
    struct Case {
        bool coop;
        u8 flags, owner;
        int seat, blocks;
    };
    const Case cases[] = {
        {false, 0, 0, 0, 0}, {false, 1, 0, 0, 1}, {false, 4, 0, 0, 1},  // off: any flag
        {true, 0, 1, 1, 0},  {true, 2, 1, 1, 1},  {true, 4, 2, 0, 1},  {true, 6, 0, 0, 1},
        {true, 1, 0, 0, 1},  {true, 1, 0, 1, 1},  // only the freeze bit, no owner
        {true, 1, 1, 0, 1},  {true, 1, 1, 1, 0},  {true, 1, 2, 1, 1},  {true, 1, 2, 0, 0},
        {true, 9, 2, 0, 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", c.coop ? "on" : "off"));
        T().stop_owner = c.owner;
        vl2_coop_record().current = static_cast<u8>(c.seat);
        ram()[0xAA] = c.flags;
        EXPECT_EQ(vl2_coop_stop_blocks(), c.blocks)
            << c.coop << " flags " << int(c.flags) << " owner " << int(c.owner) << " seat " << c.seat;
    }
}

TEST_F(Vl2CoopWeapons, RidesPerRiderAndOwner) {
    vl2_coop_item_stood(0, 1);
    vl2_coop_item_stood(0, 1);
    vl2_coop_item_stood(1, 1);
    vl2_coop_item_stood(1, 0);
    vl2_coop_item_stood(2, 0);  // no such seat
    EXPECT_EQ(T().rides[0][0], 0u);
    EXPECT_EQ(T().rides[0][1], 2u);
    EXPECT_EQ(T().rides[1][0], 1u);
    EXPECT_EQ(T().rides[1][1], 1u);
    vl2_coop_weapons_reset();
    EXPECT_EQ(T().rides[0][1], 0u);
}

TEST_F(Vl2CoopWeapons, BlockRulesAndRoundTrip) {
    T().stop_owner = 2;
    T().reserved = 2;
    T().freeze = 1;
    T().activations[1] = 7;
    T().rides[1][0] = 3;
    std::vector<u8> block(80);
    EXPECT_EQ(vl2_coop_weapons_get(block.data(), 79), -1);
    ASSERT_EQ(vl2_coop_weapons_get(block.data(), 80), 80);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "CW01");
    EXPECT_EQ(block[4], 1);
    EXPECT_EQ(block[5], 2);
    EXPECT_EQ(block[16 + 8], 7);
    EXPECT_EQ(block[48 + 16], 3);
    struct Bad {
        const char *what;
        int offset;
        u8 value;
    };
    const Bad bad[] = {
        {"magic", 3, '2'},          {"enabled differs", 4, 0}, {"owner 3", 5, 3},
        {"reserved 3", 6, 3},       {"freeze 2", 7, 2},        {"timer 2", 8, 2},
        {"released 2", 9, 2},
    };
    for (const Bad &b : bad) {
        std::vector<u8> v = block;
        v[b.offset] = b.value;
        EXPECT_EQ(vl2_coop_weapons_valid(v.data(), 80), 0) << b.what;
    }
    std::vector<u8> no_owner = block;
    no_owner[5] = 0;
    EXPECT_EQ(vl2_coop_weapons_valid(no_owner.data(), 80), 0) << "no owner, freeze 1";
    no_owner[7] = 0;
    no_owner[8] = 1;
    EXPECT_EQ(vl2_coop_weapons_valid(no_owner.data(), 80), 0) << "no owner, timer pending";
    no_owner[8] = 0;
    EXPECT_EQ(vl2_coop_weapons_valid(no_owner.data(), 80), 1);
    EXPECT_EQ(vl2_coop_weapons_valid(block.data(), 81), 0);
    EXPECT_EQ(vl2_coop_weapons_valid(block.data(), 79), 0);
    // A missing block while co-op is on: refused, nothing changes.
    T().activations[0] = 5;
    EXPECT_EQ(vl2_coop_weapons_set(nullptr, 0), 0);
    EXPECT_EQ(T().activations[0], 5u);
    ASSERT_EQ(vl2_coop_weapons_set(block.data(), 80), 1);
    EXPECT_EQ(T().activations[0], 0u);
    std::vector<u8> again(80);
    vl2_coop_weapons_get(again.data(), 80);
    EXPECT_EQ(again, block);
    // Through the engine's load rules.
    const harness::SaveResult saved = harness::save_blocks();
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.blocks.at("vl2.coop.weapons").size(), 80u);
    // Off: the missing block clears the record.
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    EXPECT_EQ(vl2_coop_weapons_set(nullptr, 0), 1);
    EXPECT_EQ(T().activations[1], 0u);
    EXPECT_EQ(vl2_coop_weapons_valid(block.data(), 80), 0) << "saved with co-op on";
}

TEST_F(Vl2CoopWeapons, JsonByteForByteAndCut) {
    T().stop_owner = 1;
    T().reserved = 1;
    T().freeze = 1;
    T().activations[0] = 2;
    T().depletions[1] = 3;
    T().rides[0][1] = 4;
    T().rides[1][0] = 5;
    ram()[0xAA] = 1;
    ram()[0x5A6] = 7;
    vl2_coop_set_value(0, 0xA1, 20);
    vl2_coop_set_value(1, 0xA1, 9);
    for (int s = 0; s < 2; ++s)
        for (int slot = 2; slot <= 4; ++slot) {
            const int b = 10 * s + slot;
            vl2_coop_set_value(s, static_cast<u16>(0x400 + slot), static_cast<u8>(0x30 + b));
            vl2_coop_set_value(s, static_cast<u16>(0x420 + slot), 0x80);
            vl2_coop_set_value(s, static_cast<u16>(0x440 + slot), 1);
            vl2_coop_set_value(s, static_cast<u16>(0x460 + slot), static_cast<u8>(b));
            vl2_coop_set_value(s, static_cast<u16>(0x4A0 + slot), 100);
            vl2_coop_set_value(s, static_cast<u16>(0x4E0 + slot), static_cast<u8>(s));
            vl2_coop_set_value(s, static_cast<u16>(0x5A0 + slot - 2), static_cast<u8>(b + 1));
            vl2_coop_set_value(s, static_cast<u16>(0x5A3 + slot - 2), static_cast<u8>(b + 2));
        }
    const std::string want =
        "\"coop_weapons\":{\"stop_owner\":0,\"reserved\":1,\"freeze\":1,\"native_flags\":1,\"boss_timer\":7,"
        "\"activations\":[2,0],\"depletions\":[0,3],\"energy\":[20,9],\"rides\":[[0,4],[5,0]],\"platforms\":["
        "[[50,128,258,100,0,3,4],[51,128,259,100,0,4,5],[52,128,260,100,0,5,6]],"
        "[[60,128,268,100,1,13,14],[61,128,269,100,1,14,15],[62,128,270,100,1,15,16]]]}";
    char buffer[1024];
    ASSERT_EQ(vl2_coop_weapons_json(buffer, sizeof buffer), want.size());
    EXPECT_EQ(std::string(buffer), want);
    for (size_t cut : {size_t{1}, size_t{10}, size_t{200}, want.size(), want.size() + 1}) {
        std::memset(buffer, 'x', sizeof buffer);
        const size_t n = vl2_coop_weapons_json(buffer, cut);
        EXPECT_EQ(n, std::min(cut - 1, want.size())) << cut;
        EXPECT_EQ(std::string(buffer), want.substr(0, n)) << cut;
    }
    EXPECT_EQ(vl2_coop_weapons_json(buffer, 0), 0u);
}
