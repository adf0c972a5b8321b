// The co-op core: the personal address list, the seat swaps (with and
// without separate flasks), the options, configure, the scheduled test pokes
// and the save block "vl2.coop" with its validator.
#include <gtest/gtest.h>

#include <map>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mods/game/vl2_coop.h"
#include "nes/cyc_trace.h"
#include "tests/mods/game/harness.h"

namespace {

// Drives the co-op core through its public functions and checks the results in its live record,
// the harness's RAM and write journal, and the saved block. C() returns a reference, so tests both
// read the record and set up states in it directly. Options are settings of the whole process and
// outlast power(), so a test that needs the defaults must start in a process where nothing has
// changed them.
vl2_coop_state &C() { return vl2_coop_record(); }

// vl2_coop_index counts from 1 and gives 0 for a shared address, hence the subtraction. Pass
// personal addresses only: a shared one would index values[-1].
u8 &value(int seat, u16 address) { return C().seat[seat].values[vl2_coop_index(address) - 1]; }

// Resets the machine first and then runs the co-op power-on, so the record starts afresh while
// options set earlier stay in force.
void power() {
    harness::reset_machine();
    const cyc_host_extras_table *x = vl2_coop_extras();
    x->power_on(x->user);
}

// Counts writes rather than comparing values, so a write that leaves the byte unchanged still
// shows.
int pokes_at(u16 address) {
    int n = 0;
    for (const harness::Poke &p : harness::journal()) n += p.address == address;
    return n;
}

}  // namespace

// Checks the order of the list as well as its contents, since a seat's values are stored by list
// position and the saved block carries them in that order.
TEST(Vl2CoopCore, PersonalAddressListAndIndex) {
    vl2_coop_build_addresses();
    ASSERT_EQ(vl2_coop_address_count(), 307);
    EXPECT_EQ(vl2_coop_address_at(0), 0x23);
    EXPECT_EQ(vl2_coop_address_at(21), 0x50);
    EXPECT_EQ(vl2_coop_address_at(22), 0x9C);
    // Positions 22 to 33 are the twelve addresses 0x9C to 0xA7. 0xA8 is shared, so 0xA9 comes next
    // at 34.
    EXPECT_EQ(vl2_coop_address_at(33), 0xA7);
    EXPECT_EQ(vl2_coop_address_at(34), 0xA9);
    EXPECT_EQ(vl2_coop_address_at(40), 0xFB);
    EXPECT_EQ(vl2_coop_address_at(41), 0x400);
    // 0x401 is shared and left out, so this row gives 15 entries: 0x400 at 41, then 0x402 to 0x40F
    // at 42 to 55. The next row starts at 56 with 0x420.
    EXPECT_EQ(vl2_coop_address_at(42), 0x402);
    EXPECT_EQ(vl2_coop_address_at(55), 0x40F);
    EXPECT_EQ(vl2_coop_address_at(56), 0x420);
    // Eight rows of 15 come before it: 41 + 8 * 15 = 161. Eight more lead to 161 + 120 = 281,
    // where 0x590 stands below.
    EXPECT_EQ(vl2_coop_address_at(41 + 8 * 15), 0x600);
    EXPECT_EQ(vl2_coop_address_at(281), 0x590);
    EXPECT_EQ(vl2_coop_address_at(302), 0x5A5);
    EXPECT_EQ(vl2_coop_address_at(303), 0x367);
    EXPECT_EQ(vl2_coop_address_at(306), 0x39);
    // The round trip also rules out duplicates, because one address cannot give back two
    // positions.
    for (int k = 0; k < 307; ++k) EXPECT_EQ(vl2_coop_index(vl2_coop_address_at(k)), k + 1);
    int personal = 0;
    // Counts from the other side: exactly 307 RAM addresses have a position, so none outside the
    // list is taken for personal.
    for (u16 a = 0; a < 2048; ++a) personal += vl2_coop_index(a) != 0;
    EXPECT_EQ(personal, 307);
    for (u16 shared : {0x401, 0x421, 0x500, 0x5E0, 0x410, 0x430, 0x2A, 0x37, 0x66, 0x9A, 0xA8, 0x580, 0x366})
        EXPECT_EQ(vl2_coop_index(shared), 0) << std::hex << shared;
    // One past the 2 KB of RAM: the answer must be 0, as for a shared address.
    EXPECT_EQ(vl2_coop_index(0x800), 0);
    vl2_coop_build_addresses();  // built once
    EXPECT_EQ(vl2_coop_address_count(), 307);
}

// Follows address 0xA7 through a load and a store of seat two, once with a shared flask count and
// once with separate ones. 0xA9 is swapped in either mode and shows that the load itself took
// place.
TEST(Vl2CoopCore, SwapsSkipTheFlaskCountUnlessSeparate) {
    for (const bool separate : {false, true}) {
        power();
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-separate-flasks", separate ? "on" : "off"));
        // RAM and the two seats hold 2, 1 and 3 for the flasks, so the value found after the load
        // tells where it came from.
        harness::machine().ram[0xA7] = 2;
        harness::machine().ram[0xA9] = 4;
        value(0, 0xA7) = 1;
        value(1, 0xA7) = 3;
        value(1, 0xA9) = 7;
        harness::clear_journal();
        vl2_coop_load_seat(1);
        EXPECT_EQ(harness::machine().ram[0xA9], 7);
        EXPECT_EQ(harness::machine().ram[0xA7], separate ? 3 : 2) << separate;
        // A shared count must not be written at all, not even with the value it already has.
        EXPECT_EQ(pokes_at(0xA7), separate ? 1 : 0);
        harness::machine().ram[0xA7] = 4;
        vl2_coop_store_seat(1);
        // The store follows the same rule: the 4 now in RAM reaches the seat with separate flasks,
        // otherwise the seat keeps its 3.
        EXPECT_EQ(value(1, 0xA7), separate ? 4 : 3);
        EXPECT_EQ(C().current, 1);
    }
}

// The sound queue is the count at 0x66 and the entries from 0x580. With the flag set, a restore
// brings back other RAM but leaves the queue as it is now, so sounds queued since the snapshot are
// not lost.
TEST(Vl2CoopCore, RestoreKeepsQueuedSoundsOnlyWhenAsked) {
    power();
    u8 *ram = harness::machine().ram;
    ram[0x66] = 2;
    ram[0x10] = 5;
    u8 snap[2048];
    vl2_coop_snapshot(snap);
    // These three bytes differ from the snapshot, which holds 5, 0 and 2 for them, so each check
    // can tell a restored byte from a kept one.
    ram[0x10] = 9;
    ram[0x582] = 0x33;
    ram[0x66] = 3;
    vl2_coop_restore_ram(snap, true);
    EXPECT_EQ(ram[0x10], 5);
    EXPECT_EQ(ram[0x66], 3);
    EXPECT_EQ(ram[0x582], 0x33);
    ram[0x10] = 9;
    vl2_coop_restore_ram(snap, false);
    EXPECT_EQ(ram[0x66], 2);
    EXPECT_EQ(ram[0x582], 0);
    // A queue past 16 is not kept.
    ram[0x66] = 17;
    vl2_coop_restore_ram(snap, true);
    EXPECT_EQ(ram[0x66], 2);
}

// One option with its expected return value, and a check of the resulting settings that is run for
// refused values too.
struct OptionCase {
    const char *name, *value;
    bool accepted;
    std::function<bool()> holds;
};

TEST(Vl2CoopCore, OptionsAcceptAndRefuse) {
    // Refusal is not uniform. An unknown view or character is accepted and falls back to the
    // default, while the on/off options refuse other words and leave the setting alone. A poke
    // reads as frame:seat:address:value, the last two in hex: 120:2:A9:03 puts 3 at 0xA9 for seat
    // two in frame 120. Seats other than 1 and 2, values above FF, trailing text and addresses
    // that are shared or outside RAM are refused.
    const std::vector<OptionCase> cases = {
        {"--coop", "off", true, [] { return vl2_coop_enabled() == 0 && harness::enabled_hooks().size() == 1; }},
        {"--coop", "0", true, [] { return vl2_coop_enabled() == 0; }},
        // 17 co-op sites, the menu and fish-palette sites, the hub's six that
        // co-op needs, the alternate character's shield site (co-op's
        // contact) and the stage-6 spawn filter.
        {"--coop", "00", true, [] { return vl2_coop_enabled() == 1 && harness::enabled_hooks().size() == 27; }},
        {"--coop", "on", true, [] { return vl2_coop_enabled() == 1; }},
        {"--coop", "1", true, [] { return vl2_coop_enabled() == 1; }},
        {"--coop-view", "split", true,
         [] { return vl2_coop_view_mode() == 1 && vl2_coop_independent() && harness::requested_width() == 512; }},
        {"--coop-view", "p1", true,
         [] { return vl2_coop_view_mode() == 2 && vl2_coop_independent() && harness::requested_width() == 256; }},
        {"--coop-view", "p2", true, [] { return vl2_coop_view_mode() == 3 && vl2_coop_independent(); }},
        {"--coop-view", "shared", true,
         [] { return vl2_coop_view_mode() == 0 && !vl2_coop_independent() && harness::width_requests() == 0; }},
        {"--coop-view", "wide", true, [] { return vl2_coop_view_mode() == 0 && harness::width_requests() == 0; }},
        {"--coop-p1", "brask", true, [] { return vl2_coop_roster() == 1 && vl2_coop_character(0) == 1; }},
        {"--coop-p1", "vorlen", true, [] { return vl2_coop_roster() == 0 && vl2_coop_character(1) == 1; }},
        {"--coop-p1", "anyone", true, [] { return vl2_coop_roster() == 0; }},
        {"--coop-wait-both", "on", true, [] { return vl2_coop_wait_both() == 1; }},
        {"--coop-wait-both", "off", true, [] { return vl2_coop_wait_both() == 0; }},
        {"--coop-wait-both", "true", false, [] { return vl2_coop_wait_both() == 0; }},
        {"--coop-wait-both", "ON", false, [] { return vl2_coop_wait_both() == 0; }},
        {"--coop-separate-flasks", "off", true, [] { return vl2_coop_separate_flasks() == 0; }},
        {"--coop-separate-flasks", "", false, [] { return vl2_coop_separate_flasks() == 1; }},
        {"--coop-test-poke", "120:2:A9:03", true, [] { return vl2_coop_test_poke_count() == 1; }},
        {"--coop-test-poke", "0:1:6c0:1c", true, [] { return vl2_coop_test_poke_count() == 1; }},
        {"--coop-test-poke", "120:0:A9:03", false, [] { return vl2_coop_test_poke_count() == 0; }},
        {"--coop-test-poke", "120:3:A9:03", false, [] { return vl2_coop_test_poke_count() == 0; }},
        {"--coop-test-poke", "120:2:A9:100", false, [] { return vl2_coop_test_poke_count() == 0; }},
        {"--coop-test-poke", "120:2:A9:03x", false, [] { return vl2_coop_test_poke_count() == 0; }},
        {"--coop-test-poke", "120:2:A9", false, [] { return vl2_coop_test_poke_count() == 0; }},
        {"--coop-test-poke", "120:2:401:03", false, [] { return vl2_coop_test_poke_count() == 0; }},
        {"--coop-test-poke", "120:2:800:03", false, [] { return vl2_coop_test_poke_count() == 0; }},
        {"--coop-test-poke", "120:2:2A:03", false, [] { return vl2_coop_test_poke_count() == 0; }},
        {"--coop-nope", "on", false, [] { return true; }},
    };
    // Each case in a fresh child so the settings start from their defaults.
    for (const OptionCase &c : cases) {
        // The block runs in the child, so the parent's settings never change. The child exits with
        // 0 only if both the return value and the settings match; a failure therefore shows as
        // exit code 1 under the option's name.
        EXPECT_EXIT(
            {
                harness::reset_machine();
                const bool took = vl2_coop_option(nullptr, c.name, c.value);
                std::exit(took == c.accepted && c.holds() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.name << " " << c.value;
    }
}

// Pokes add up for the life of the process, so this count of 32 needs a list that starts empty.
TEST(Vl2CoopCore, TestPokesLimitedToThirtyTwo) {
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-test-poke", "5:1:A9:01"));
    EXPECT_FALSE(vl2_coop_option(nullptr, "--coop-test-poke", "5:1:A9:01"));
}

// The frame number comes from cyc_ring_frame, which the test sets by hand before calling
// frame_begin, so no frames need to run.
TEST(Vl2CoopCore, TestPokeLandsAtItsFrame) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-test-poke", "120:2:A9:03"));
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-test-poke", "121:1:A9:05"));
    // Comes after the options on purpose: scheduled pokes must survive a power-on.
    power();
    const cyc_host_extras_table *x = vl2_coop_extras();
    // Pokes wait for a started session; the last part of the test clears this flag to show it.
    C().started = 1;
    C().start_stage = 0;
    // One frame early: a poke must not land before its own frame.
    cyc_ring_frame = 119;
    x->frame_begin(x->user);
    EXPECT_EQ(value(1, 0xA9), 0);
    cyc_ring_frame = 120;
    x->frame_begin(x->user);
    // Seat 2 in the option is index 1 in the record.
    EXPECT_EQ(value(1, 0xA9), 3);
    EXPECT_EQ(harness::machine().ram[0xA9], 0);  // seat two is not in RAM
    cyc_ring_frame = 121;
    x->frame_begin(x->user);
    EXPECT_EQ(value(0, 0xA9), 5);
    // For the current seat the poke goes to both the record and RAM. With the record alone, the
    // game would not see it, and the next store of the seat would overwrite it with the old RAM
    // value.
    EXPECT_EQ(harness::machine().ram[0xA9], 5);  // seat one is current
    // Not started: nothing lands.
    C().started = 0;
    // Cleared first, since the 3 from the earlier poke would hide whether another landed.
    value(1, 0xA9) = 0;
    cyc_ring_frame = 120;
    x->frame_begin(x->user);
    EXPECT_EQ(value(1, 0xA9), 0);
}

// The returned width lets a caller know what was in force before co-op asked for its own. Shared
// view and co-op off make no request and return 0.
TEST(Vl2CoopCore, ConfigureReturnsTheWidthBeforeItsRequest) {
    harness::reset_machine();
    harness::set_width(426);
    // The arguments are on, independent, roster, view, wait-both and separate flasks. Independent
    // with view 0 still needs a view of its own, so split is chosen, at 512.
    EXPECT_EQ(vl2_coop_configure(true, true, false, 0, false, true), 426);  // independent: view 1
    EXPECT_EQ(vl2_coop_view_mode(), 1);
    EXPECT_EQ(harness::requested_width(), 512);
    // Sets the width by hand as if the request had been granted, so the next call has 512 to
    // return while it asks for 256.
    harness::set_width(512);
    EXPECT_EQ(vl2_coop_configure(true, false, true, 3, true, false), 512);
    EXPECT_EQ(harness::requested_width(), 256);
    EXPECT_EQ(vl2_coop_roster(), 1);
    EXPECT_EQ(vl2_coop_wait_both(), 1);
    EXPECT_EQ(vl2_coop_separate_flasks(), 0);
    EXPECT_EQ(vl2_coop_configure(true, false, false, 9, false, true), 0);  // a view above 3 is shared
    EXPECT_EQ(vl2_coop_view_mode(), 0);
    EXPECT_EQ(vl2_coop_configure(false, false, false, 2, false, true), 0);
    EXPECT_EQ(vl2_coop_enabled(), 0);
}

// ---- Save block ---------------------------------------------------------------------

namespace {

// Takes a full copy of the record as it would be saved. A failed get reports a test failure but
// still returns the zero-filled buffer.
std::vector<u8> block() {
    std::vector<u8> b(VL2_COOP_BLOCK_SIZE);
    EXPECT_EQ(vl2_coop_get(b.data(), static_cast<int>(b.size())), VL2_COOP_BLOCK_SIZE);
    return b;
}

}  // namespace

// Pins byte offsets, since older saved states depend on them: moving a field in the record shows
// up here even if saving and loading still agree with each other.
TEST(Vl2CoopBlock, LayoutMagicAndSeats) {
    power();
    vl2_coop_build_addresses();
    value(0, 0x23) = 0x11;
    value(1, 0x23) = 0x22;
    C().seat[1].teleport_target = 0x1234;
    C().updates = 0x0102030405060708ull;
    C().rejoins[1] = 7;
    // A null buffer is refused whatever size is given, and so is a buffer one byte short.
    EXPECT_EQ(vl2_coop_get(nullptr, 4096), -1);
    std::vector<u8> small(VL2_COOP_BLOCK_SIZE - 1);
    EXPECT_EQ(vl2_coop_get(small.data(), static_cast<int>(small.size())), -1);
    const std::vector<u8> b = block();
    EXPECT_EQ(std::memcmp(b.data(), "CO20", 4), 0);
    // The seats start at 76 and 1116, so one takes 1040 bytes. 0x23 has list position 0 and is
    // therefore the first byte of each.
    EXPECT_EQ(b[76], 0x11);
    EXPECT_EQ(b[1116], 0x22);
    // Low byte first: 0x1234 is stored as 0x34, 0x12 in the last two bytes of the seat.
    EXPECT_EQ(b[1116 + 1038], 0x34);
    EXPECT_EQ(b[1116 + 1039], 0x12);
    // The 64-bit counter is low byte first too, from 0x08 at 2160 to 0x01 at 2167.
    EXPECT_EQ(b[2160], 0x08);
    EXPECT_EQ(b[2167], 0x01);
    EXPECT_EQ(b[2328], 7);
    EXPECT_EQ(b[22], 1);  // separate flasks, as live
}

// A named edit to a copy of a good record. The second table reuses the type for edits that must
// still be accepted.
struct Corrupt {
    const char *what;
    std::function<void(vl2_coop_state &)> change;
};

// Starts from a block the validator accepts and applies one edit at a time, so a refusal can be
// put down to that edit.
TEST(Vl2CoopBlock, ValidatorTable) {
    power();
    // Must precede block(): the record stores the settings, and the validator compares them with
    // the live ones.
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    vl2_coop_build_addresses();
    const std::vector<u8> good = block();
    EXPECT_TRUE(vl2_coop_valid(good.data(), static_cast<unsigned>(good.size())));
    // Some edits set a second field so that the intended rule is the one that refuses. ai_depth 33
    // turns ai_active on, because a depth without it is refused anyway, and the flask count of 5
    // sets flasks_valid along with it.
    const std::vector<Corrupt> cases = {
        {"magic", [](vl2_coop_state &s) { s.magic[3] = '1'; }},
        {"started 2", [](vl2_coop_state &s) { s.started = 2; }},
        {"anchor 2", [](vl2_coop_state &s) { s.anchor = 2; }},
        {"handed_off 2", [](vl2_coop_state &s) { s.handed_off = 2; }},
        {"select_armed 2", [](vl2_coop_state &s) { s.select_armed[1] = 2; }},
        {"select_previous 2", [](vl2_coop_state &s) { s.select_previous[0] = 2; }},
        {"ai_depth 33", [](vl2_coop_state &s) { s.ai_active = 1; s.ai_depth = 33; }},
        {"withdrawn 3", [](vl2_coop_state &s) { s.withdrawn = 3; }},
        {"waiting 3", [](vl2_coop_state &s) { s.waiting = 3; }},
        {"follow 4", [](vl2_coop_state &s) { s.follow = 4; }},
        {"transport 4", [](vl2_coop_state &s) { s.transport = 4; }},
        {"revive 4", [](vl2_coop_state &s) { s.revive_pending = 4; }},
        {"arrival 4", [](vl2_coop_state &s) { s.arrival_pending = 4; }},
        {"checkpoint 6", [](vl2_coop_state &s) { s.checkpoint = 6; }},
        {"current not anchor", [](vl2_coop_state &s) { s.current = 1; }},
        {"ai depth without ai", [](vl2_coop_state &s) { s.ai_depth = 1; }},
        {"ai seat not current", [](vl2_coop_state &s) { s.ai_active = 1; s.ai_seat = 1; }},
        {"on differs", [](vl2_coop_state &s) { s.on = 0; }},
        {"independent differs", [](vl2_coop_state &s) { s.independent = 1; }},
        {"roster differs", [](vl2_coop_state &s) { s.roster = 1; }},
        {"wait_both differs", [](vl2_coop_state &s) { s.wait_both = 1; }},
        {"flasks differ", [](vl2_coop_state &s) { s.separate_flasks = 0; }},
        {"wait kind 2", [](vl2_coop_state &s) { s.waiting = 1; s.wait_kind[0] = 2; }},
        {"waiting in transport", [](vl2_coop_state &s) { s.waiting = 1; s.wait_kind[0] = 1; s.transport = 1; }},
        {"select_hold 91", [](vl2_coop_state &s) { s.select_hold[0] = 91; }},
        {"flask count 5",
         [](vl2_coop_state &s) { s.flasks_valid = 1; s.seat[1].values[vl2_coop_index(0xA7) - 1] = 5; }},
        {"dead 2", [](vl2_coop_state &s) { s.seat[0].dead = 2; }},
        {"explode 2", [](vl2_coop_state &s) { s.seat[1].explode = 2; }},
        {"explode_timer 161", [](vl2_coop_state &s) { s.seat[0].explode_timer = 161; }},
        {"teleport 5", [](vl2_coop_state &s) { s.seat[1].teleport = 5; }},
        {"revived 2", [](vl2_coop_state &s) { s.seat[0].revived = 2; }},
        {"land_state 4", [](vl2_coop_state &s) { s.seat[0].land_state = 4; }},
        {"teleport_y -9", [](vl2_coop_state &s) { s.seat[0].teleport_y = -9; }},
        {"teleport_y 240", [](vl2_coop_state &s) { s.seat[1].teleport_y = 240; }},
        {"teleport_target -1", [](vl2_coop_state &s) { s.seat[0].teleport_target = -1; }},
    };
    for (const Corrupt &c : cases) {
        vl2_coop_state s;
        // A fresh copy for every case keeps edits from piling up. The block is the record's own
        // bytes, so it can be copied straight into the struct.
        std::memcpy(&s, good.data(), sizeof s);
        c.change(s);
        EXPECT_FALSE(vl2_coop_valid(&s, sizeof s)) << c.what;
    }
    // Accepted edges.
    const std::vector<Corrupt> fine = {
        {"waiting away, downward", [](vl2_coop_state &s) {
             // Bit 1 of waiting and of transport stands for seat two. Transport goes with wait
             // kind 3 here, while the table above refuses it with kind 1.
             s.waiting = 2; s.wait_kind[1] = 3; s.transport = 2; s.seat[1].teleport = 2; }},
        {"waiting standing", [](vl2_coop_state &s) { s.waiting = 1; s.wait_kind[0] = 1; }},
        {"limits", [](vl2_coop_state &s) {
             // The last accepted values beside the refused ones above: -8 against -9, 239 against
             // 240, 160 against 161, 5 against 6, 90 against 91 and 3 against 4. land_state is not
             // a plain range, as 10 passes and 4 does not.
             s.seat[0].teleport_y = -8; s.seat[0].teleport_target = 239; s.seat[0].explode_timer = 160;
             s.seat[0].land_state = 10; s.checkpoint = 5; s.select_hold[1] = 90; s.follow = 3; }},
        {"ai nested", [](vl2_coop_state &s) { s.ai_active = 1; s.ai_depth = 32; s.ai_seat = 0; }},
    };
    for (const Corrupt &c : fine) {
        vl2_coop_state s;
        std::memcpy(&s, good.data(), sizeof s);
        c.change(s);
        EXPECT_TRUE(vl2_coop_valid(&s, sizeof s)) << c.what;
    }
    // The size must match exactly; one byte more or less is refused even though the contents are
    // good.
    std::vector<u8> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(vl2_coop_valid(longer.data(), static_cast<unsigned>(longer.size())));
    EXPECT_FALSE(vl2_coop_valid(good.data(), static_cast<unsigned>(good.size() - 1)));
    EXPECT_FALSE(vl2_coop_valid(nullptr, 0));  // absent while co-op is on
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    EXPECT_TRUE(vl2_coop_valid(nullptr, 0));
}

// A load takes all or nothing. Before each attempt the live record is given a value that the saved
// one lacks, so even a partial copy would show.
TEST(Vl2CoopBlock, RefusedSetLeavesTheRecordAndRoundTrip) {
    power();
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    C().deaths[0] = 3;
    C().checkpoint = 2;
    std::vector<u8> saved = block();
    // The saved block holds 3, so 9 afterwards means untouched and 3 means loaded.
    C().deaths[0] = 9;
    std::vector<u8> bad = saved;
    bad[0] = 'X';
    EXPECT_EQ(vl2_coop_set(bad.data(), static_cast<unsigned>(bad.size())), 0);
    EXPECT_EQ(C().deaths[0], 9u);
    EXPECT_EQ(vl2_coop_set(nullptr, 0), 0);  // absent while on
    EXPECT_EQ(C().deaths[0], 9u);
    EXPECT_EQ(vl2_coop_set(saved.data(), static_cast<unsigned>(saved.size())), 1);
    EXPECT_EQ(C().deaths[0], 3u);
    // Compares the whole block, so a field lost in either direction fails here even if deaths came
    // back.
    EXPECT_EQ(block(), saved);
    // Through the engine's load rules: a state saved with wait-both on does
    // not load with it off, and nothing is taken.
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-wait-both", "on"));
    const harness::SaveResult with_wait = harness::save_blocks();
    ASSERT_TRUE(with_wait.ok);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-wait-both", "off"));
    // Set after the options change, so the check below depends on the refused load alone.
    C().deaths[0] = 11;
    const harness::SaveResult load = harness::load_blocks(with_wait.blocks);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.message, "mod state 'vl2.coop' is incompatible; nothing loaded");
    EXPECT_EQ(C().deaths[0], 11u);
    // A state without the block loads only while co-op is off, and clears it.
    std::map<std::string, std::vector<u8>> without = with_wait.blocks;
    // (The menu and weapon blocks also record that co-op was on.)
    for (const char *id : {"vl2.coop", "vl2.coop.menu", "vl2.coop.weapons"}) without.erase(id);
    EXPECT_FALSE(harness::load_blocks(without).ok);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    EXPECT_TRUE(harness::load_blocks(without).ok);
    // Going from 11 to 0 shows that an absent block clears the record instead of leaving the old
    // session's counters in place.
    EXPECT_EQ(C().deaths[0], 0u);
}
