// Weapon cycling against the harness: the L/R input table (solo and co-op),
// every condition that blocks a switch, stepping over owned weapons, the
// writes of a switch with its queued sound, the weapon graphics read from
// program ROM through the world model into the tile pool, frame-end
// clearing, the option, the controller profile in the merged contract and
// the "vl2.weapons" block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/cyc_input.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_host.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws_world.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_netplay.h"
#include "tests/mods/game/harness_machine.h"
#include "tests/mods/game/scene.h"

namespace {

constexpr u8 L = 1, R = 2;

// A 256 KiB program ROM: bank 13's page table at $9664, weapon tiles in
// banks 5 and 0, palettes in the fixed bank at $D303.
std::vector<u8> rom() {
    std::vector<u8> p(scene::PRG_SIZE, 0);
    const auto at = [&](int bank, int address) -> u8 & { return p[bank * 0x4000 + (address & 0x3FFF)]; };
    for (int w = 0; w < 12; ++w) {
        at(13, 0x9664 + w) = static_cast<u8>(0x90 + w);
        for (int i = 0; i < 256; ++i) at(w <= 8 ? 5 : 0, (0x90 + w) * 256 + i) = static_cast<u8>(w * 16 + i);
        for (int k = 0; k < 3; ++k) at(15, 0xD303 + 4 * w + k) = static_cast<u8>(0x10 * w + k + 1);
    }
    return p;
}

class Weapons : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        vl2_world_release();
        const std::vector<u8> p = rom();
        scene::set_payload(p);
        harness::set_prg(p);
        harness::machine().chr_page_is_ram = 0xFF;
        g_coop.on = 0;
        vl2_coop_record().current = 0;
        harness::unseal_profile();
        vl2_scene_set(1);
        for (int s = 1; s <= 2; ++s) harness::set_game_buttons(s, 0);
        vl2_weapons_extras()->power_on(nullptr);
        vl2_weapons_set(true);
        playable();
    }
    void TearDown() override {
        g_coop.on = 0;
        vl2_weapons_set(false);
        vl2_world_release();
    }
    static u8 *ram() { return harness::machine().ram; }
    // A player who may switch: state 3, health, weapons 1-11 owned.
    static void playable() {
        ram()[0x2C] = 3;
        ram()[0x6C0] = 28;
        ram()[0x9A] = 0xFF;
        ram()[0x9B] = 0x07;
        ram()[0xA9] = 0;
        ram()[0x37] = ram()[0xF9] = ram()[0xB1] = 0;
    }
    // One solo frame's input and dispatch with these buttons.
    static void press(u8 buttons) {
        harness::set_game_buttons(1, buttons);
        vl2_weapons_extras()->input(nullptr, nullptr);
        vl2_weapons_dispatch();
        vl2_weapons_extras()->frame_end(nullptr);
    }
};

TEST_F(Weapons, SoloInputTable) {
    struct Step {
        u8 buttons;
        u8 pending;  // after the read
        u8 held;
    };
    const std::vector<Step> steps = {
        {R, 2, R}, {R, 0, R}, {0, 0, 0}, {R, 2, R},   // held R switches once; again after a release
        {L | R, 0, 3}, {L, 0, L}, {0, 0, 0},          // both together: nothing, and L then counts as held
        {L, 1, L}, {L | R, 0, 3}, {0, 0, 0}};         // R joining a held L cancels
    for (size_t i = 0; i < steps.size(); ++i) {
        harness::set_game_buttons(1, steps[i].buttons);
        vl2_weapons_extras()->input(nullptr, nullptr);
        EXPECT_EQ(vl2_weapons_record(0).pending, steps[i].pending) << i;
        EXPECT_EQ(vl2_weapons_record(0).held, steps[i].held) << i;
        vl2_weapons_extras()->frame_end(nullptr);
        EXPECT_EQ(vl2_weapons_record(0).pending, 0) << i;
    }
    // Off, or dropped: no press.
    harness::set_game_buttons(1, 0);
    vl2_weapons_read_input(0, false);
    harness::set_game_buttons(1, R);
    vl2_weapons_read_input(0, true);
    EXPECT_EQ(vl2_weapons_record(0).pending, 0);
    vl2_weapons_set(false);
    harness::set_game_buttons(1, 0);
    vl2_weapons_read_input(0, false);
    harness::set_game_buttons(1, L);
    vl2_weapons_read_input(0, false);
    EXPECT_EQ(vl2_weapons_record(0).pending, 0);
    EXPECT_EQ(vl2_weapons_record(0).held, L);
}

TEST_F(Weapons, CoopPendingAccumulatesPerSeatAndTheSoloCallbackStandsAside) {
    g_coop.on = 1;
    harness::set_game_buttons(2, L);
    vl2_weapons_read_input(1, false);
    harness::set_game_buttons(2, 0);
    vl2_weapons_read_input(1, false);
    harness::set_game_buttons(2, R);
    vl2_weapons_read_input(1, false);
    EXPECT_EQ(vl2_weapons_record(1).pending, 3);  // 1 | 2: does nothing when dispatched
    EXPECT_EQ(vl2_weapons_record(0).pending, 0);
    harness::set_game_buttons(1, R);
    vl2_weapons_extras()->input(nullptr, nullptr);
    EXPECT_EQ(vl2_weapons_record(0).pending, 0);
    // Frame end in stage play keeps both; elsewhere clears both.
    vl2_weapons_record(0).pending = 2;
    vl2_weapons_extras()->frame_end(nullptr);
    EXPECT_EQ(vl2_weapons_record(0).pending, 2);
    EXPECT_EQ(vl2_weapons_record(1).pending, 3);
    vl2_scene_set(2);
    vl2_weapons_extras()->frame_end(nullptr);
    EXPECT_EQ(vl2_weapons_record(0).pending + vl2_weapons_record(1).pending, 0);
    // The seat being run is the one that switches.
    vl2_weapons_record(1).pending = 2;
    vl2_coop_record().current = 1;
    vl2_weapons_dispatch();
    EXPECT_EQ(ram()[0xA9], 1);
    EXPECT_EQ(vl2_weapons_record(1).changes, 1u);
    EXPECT_EQ(vl2_weapons_record(0).changes, 0u);
    vl2_weapons_clear_pending(7);  // not a seat: nothing
}

// In co-op the time stop blocks per seat: bits 1-2 of $AA block both; the
// freeze bit alone blocks the owner (or both while nobody owns it) and lets
// the other seat switch.
TEST_F(Weapons, CoopTimeStopBlocksPerSeat) {
    g_coop.on = 1;
    struct Case {
        u8 flags, owner;  // owner: seat + 1, 0 none
        int seat;
        bool switches;
    };
    const Case cases[] = {{1, 2, 0, true},  {1, 2, 1, false}, {1, 1, 1, true}, {1, 0, 0, false},
                          {1, 0, 1, false}, {4, 2, 0, false}, {2, 1, 1, false}, {0, 1, 0, true}};
    for (const Case &c : cases) {
        playable();
        ram()[0xAA] = c.flags;
        vl2_coop_weapons_record().stop_owner = c.owner;
        vl2_coop_record().current = c.seat;
        vl2_weapons_record(c.seat).pending = 2;
        vl2_weapons_dispatch();
        EXPECT_EQ(ram()[0xA9], c.switches ? 1 : 0) << int(c.flags) << " " << int(c.owner) << " " << c.seat;
    }
    ram()[0xAA] = 0;
    vl2_coop_weapons_record().stop_owner = 0;
    vl2_coop_record().current = 0;
}

TEST_F(Weapons, StepsOverOwnedWeapons) {
    struct Case {
        u8 owned_a, owned_b, from, buttons, to;
    };
    const Case cases[] = {
        {0x04, 0x00, 3, R, 0},    {0x04, 0x00, 3, L, 0},    // only 0 and 3 owned
        {0x00, 0x00, 0, R, 0},    {0x00, 0x00, 0, L, 0},    // nothing owned
        {0xFF, 0x07, 0, L, 11},   {0xFF, 0x07, 11, R, 0},   // wrapping both ways
        {0x81, 0x00, 1, R, 8},    {0x00, 0x02, 0, R, 10},   // gaps skipped; 9-11 from $9B
        {0x00, 0x05, 9, L, 0},    {0x00, 0x05, 9, R, 11},   // bit 1 of $9B not owned
        {0x00, 0xF8, 0, R, 0},                              // $9B bits 3-7 own nothing
    };
    for (const Case &c : cases) {
        playable();
        ram()[0x9A] = c.owned_a;
        ram()[0x9B] = c.owned_b;
        ram()[0xA9] = c.from;
        const u64 before = vl2_weapons_record(0).changes;
        press(0);
        press(c.buttons);
        EXPECT_EQ(ram()[0xA9], c.to) << int(c.owned_a) << "/" << int(c.owned_b) << " " << int(c.from);
        EXPECT_EQ(vl2_weapons_record(0).changes - before, c.to != c.from ? 1u : 0u);
    }
}

TEST_F(Weapons, EachBlockingConditionDropsThePress) {
    struct Case {
        const char *what;
        u16 address;
        u8 value;
    };
    const Case cases[] = {{"state 2", 0x2C, 2},     {"state 11", 0x2C, 11}, {"$37", 0x37, 1},
                          {"$F9", 0xF9, 1},         {"$B1", 0xB1, 0xFF},    {"health 0", 0x6C0, 0},
                          {"weapon 12", 0xA9, 12}};
    for (const Case &c : cases) {
        playable();
        ram()[c.address] = c.value;
        const u8 weapon = ram()[0xA9];
        press(0);
        press(R);
        EXPECT_EQ(ram()[0xA9], weapon) << c.what;
        EXPECT_EQ(vl2_weapons_record(0).pending, 0) << c.what;
        // Dropped, not deferred: the condition gone, nothing happens later.
        playable();
        vl2_weapons_dispatch();
        EXPECT_EQ(ram()[0xA9], 0) << c.what;
    }
    for (const u8 state : {3, 10}) {  // both ends allowed
        playable();
        ram()[0x2C] = state;
        press(0);
        press(R);
        EXPECT_EQ(ram()[0xA9], 1) << int(state);
    }
    playable();
    char error[160];
    ASSERT_TRUE(vl2_brask_load(nullptr, error, sizeof error)) << error;
    vl2_brask_set(true, false);
    vl2_brask_state().teleport = 5;  // Brask's solo switch running
    press(0);
    press(R);
    EXPECT_EQ(ram()[0xA9], 0);
    vl2_brask_state().teleport = 0;
    vl2_brask_set(false, false);
    // The time stop running (solo: its flags $AA not 0).
    ram()[0xAA] = 1;
    press(0);
    press(R);
    EXPECT_EQ(ram()[0xA9], 0);
    ram()[0xAA] = 0;
    // No program ROM for the world model.
    vl2_world_release();
    scene::set_payload({});
    press(0);
    press(R);
    EXPECT_EQ(ram()[0xA9], 0);
    EXPECT_EQ(vl2_weapons_record(0).changes, 2u);
}

TEST_F(Weapons, SwitchWritesQueuesTheSoundAndLoadsTheGraphics) {
    for (u16 a = 0x422; a <= 0x42F; ++a) ram()[a] = 0x80;
    for (u16 a = 0x5A0; a <= 0x5A5; ++a) ram()[a] = 7;
    for (u16 a : {0xAB, 0xAC, 0x3D, 0x36}) ram()[a] = 9;
    ram()[0x420] = ram()[0x421] = ram()[0x430] = 0x80;
    ram()[0x5A6] = 7;
    ram()[0x66] = 3;
    ram()[0xA9] = 8;
    press(R);
    EXPECT_EQ(ram()[0xA9], 9);
    for (u16 a = 0x422; a <= 0x42F; ++a) EXPECT_EQ(ram()[a], 0) << std::hex << a;
    for (u16 a = 0x5A0; a <= 0x5A5; ++a) EXPECT_EQ(ram()[a], 0) << std::hex << a;
    for (u16 a : {0xAB, 0xAC, 0x3D, 0x36}) EXPECT_EQ(ram()[a], 0) << std::hex << a;
    EXPECT_EQ(ram()[0x420] & ram()[0x421] & ram()[0x430] & ram()[0x5A6] & 0x80, 0);
    EXPECT_EQ(ram()[0x420], 0x80);
    EXPECT_EQ(ram()[0x5A6], 7);
    EXPECT_EQ(ram()[0x583], 0x2F);
    EXPECT_EQ(ram()[0x66], 4);
    // Weapon 9: tiles from bank 0, palette from $D303 + 36.
    const u8 *chr = harness::machine().chr_ram;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(chr[0x900 + i], static_cast<u8>(9 * 16 + i)) << i;
    EXPECT_EQ(ram()[0x367], 0x91);
    EXPECT_EQ(ram()[0x368], 0x92);
    EXPECT_EQ(ram()[0x369], 0x93);
    // Back to 8 (bank 5), with 16 sounds waiting: no sound, still a switch.
    ram()[0x66] = 16;
    ram()[0x590] = 0x55;
    press(L);
    EXPECT_EQ(ram()[0xA9], 8);
    EXPECT_EQ(ram()[0x66], 16);
    EXPECT_EQ(ram()[0x590], 0x55);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(chr[0x900 + i], static_cast<u8>(8 * 16 + i)) << i;
    EXPECT_EQ(ram()[0x367], 0x81);
    EXPECT_EQ(vl2_weapons_record(0).changes, 2u);
    char json[160];
    const size_t n = vl2_weapons_json(json, sizeof json);
    EXPECT_EQ(std::string(json), "\"weapons\":{\"on\":1,\"id\":8,\"held\":1,\"changes\":2,\"palette\":[129,130,131]}");
    EXPECT_EQ(n, std::strlen(json));
}

TEST_F(Weapons, GraphicsRefusals) {
    ram()[0xA9] = 12;
    EXPECT_EQ(vl2_weapons_refresh_graphics(), 0);
    ram()[0xA9] = 2;
    harness::machine().chr_ram[0x900] = 0x77;
    vl2_world_release();
    scene::set_payload({});
    EXPECT_EQ(vl2_weapons_refresh_graphics(), 0);
    EXPECT_EQ(harness::machine().chr_ram[0x900], 0x77);
}

TEST_F(Weapons, OptionValues) {
    struct Case {
        const char *value;
        int on;
    };
    const Case cases[] = {{"off", 0}, {"on", 1}, {"0", 0}, {"false", 1}, {"", 1}, {"OFF", 1}, {"1", 1}};
    const cyc_host_extras_table &x = *vl2_weapons_extras();
    for (const Case &c : cases) {
        vl2_weapons_set(!c.on);
        EXPECT_TRUE(x.option(nullptr, "--weapon-cycle", c.value)) << c.value;
        EXPECT_EQ(vl2_weapons_enabled(), c.on) << c.value;
    }
    ASSERT_TRUE(harness::seal_profile());
    EXPECT_TRUE(x.option(nullptr, "--weapon-cycle", "off"));
    vl2_weapons_set(false);
    EXPECT_EQ(vl2_weapons_enabled(), 1);
    harness::unseal_profile();
}

TEST_F(Weapons, ProfileAndOptionInTheMergedContract) {
    const cyc_host_extras_table *m = cyc_host_extras();
    ASSERT_TRUE(m);
    const auto *p = static_cast<const cyc_input_profile *>(m->input_profile);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->id, "vorlen-weapons-1");
    EXPECT_STREQ(p->label_l, "Previous weapon (L)");
    EXPECT_STREQ(p->label_r, "Next weapon (R)");
    EXPECT_STREQ(p->key_l, "none");
    EXPECT_STREQ(p->key_r, "none");
    EXPECT_STREQ(p->pad_l, "leftshoulder");
    EXPECT_STREQ(p->pad_r, "rightshoulder");
    const char *const shortcuts[] = {"none", "leftstick+rightstick", "none", "none", "none", "none", "none"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(p->shortcut_pad[i], shortcuts[i]) << i;
    vl2_weapons_set(false);
    EXPECT_TRUE(m->option(m->user, "--weapon-cycle", "on"));
    EXPECT_EQ(vl2_weapons_enabled(), 1);
}

TEST_F(Weapons, SaveBlock) {
    vl2_weapons_record(0) = {{}, 0, L, 1, 0, 5};
    vl2_weapons_record(1) = {{}, 0, R, 0, 0, 0x0102030405060708ull};
    u8 block[40];
    EXPECT_EQ(vl2_weapons_get(block, 31), -1);
    ASSERT_EQ(vl2_weapons_get(block, 40), 32);
    const u8 seat0[16] = {'W', 'C', '0', '2', 1, L, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    const u8 seat1[16] = {'W', 'C', '0', '2', 1, R, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(block, seat0, 16), 0);
    EXPECT_EQ(std::memcmp(block + 16, seat1, 16), 0);

    struct Case {
        const char *what;
        int offset;  // -1: none
        u8 value;
        unsigned size;
        bool on, valid;
    };
    const Case cases[] = {
        {"as saved", -1, 0, 32, true, true},          {"missing, on", -1, 0, 0, true, false},
        {"missing, off", -1, 0, 0, false, true},      {"31 bytes", -1, 0, 31, true, false},
        {"33 bytes", -1, 0, 33, true, false},         {"magic", 16 + 3, '1', 32, true, false},
        {"on byte", 4, 0, 32, true, false},           {"saved on, running off", -1, 0, 32, false, false},
        {"held|pending 3", 16 + 6, 1, 32, true, true}, {"held|pending 7", 16 + 6, 4, 32, true, false},
        {"pending 4", 6, 4, 32, true, false},         {"reserved", 7, 9, 32, true, true},
    };
    for (const Case &c : cases) {
        u8 d[33] = {};
        std::memcpy(d, block, 32);
        if (c.offset >= 0) d[c.offset] = c.value;
        vl2_weapons_set(c.on);
        EXPECT_EQ(vl2_weapons_valid(c.size ? d : nullptr, c.size), c.valid ? 1 : 0) << c.what;
        vl2_weapons_record(0).changes = 99;
        EXPECT_EQ(vl2_weapons_set_block(c.size ? d : nullptr, c.size), c.valid ? 1 : 0) << c.what;
        if (!c.valid) {
            EXPECT_EQ(vl2_weapons_record(0).changes, 99u) << c.what;
        }
    }
    vl2_weapons_set(true);
    ASSERT_EQ(vl2_weapons_set_block(block, 32), 1);
    EXPECT_EQ(vl2_weapons_record(1).changes, 0x0102030405060708ull);
    EXPECT_EQ(vl2_weapons_record(0).pending, 1);
    vl2_weapons_set(false);
    ASSERT_EQ(vl2_weapons_set_block(nullptr, 0), 1);
    EXPECT_EQ(vl2_weapons_record(1).changes, 0u);
    // Power-on clears both records.
    vl2_weapons_record(1).changes = 4;
    vl2_weapons_extras()->power_on(nullptr);
    u8 zero[32] = {};
    EXPECT_EQ(std::memcmp(&vl2_weapons_record(0), zero, 16), 0);
    EXPECT_EQ(std::memcmp(&vl2_weapons_record(1), zero, 16), 0);
}

}  // namespace

namespace {

// The game's frames: the input callback reads L/R before the frame, the
// hub's dispatch site (enabled by weapon cycling alone) performs the switch,
// and the hub's log and state reply carry the "weapons" member.
TEST_F(Weapons, LAndRSwitchThroughTheHubsDispatch) {
    ASSERT_TRUE(harness::start_session());
    harness::set_routine(0x84F9, [](harness::Game &) { return harness::End::returned; });
    vl2_weapons_set(true);
    std::vector<std::string> hub;
    for (const std::string &n : harness::enabled_hooks())
        if (n.rfind("vl2.bp.", 0) == 0) hub.push_back(n);
    EXPECT_EQ(hub, std::vector<std::string>{"vl2.bp.dispatch"});
    u8 pads[2] = {0, 0};
    auto frame = [&](u32 buttons) {
        harness::set_game_buttons(1, buttons);
        harness::step_frame(pads);
    };
    frame(R);
    EXPECT_EQ(ram()[0xA9], 1);
    frame(R);  // held: once
    EXPECT_EQ(ram()[0xA9], 1);
    frame(0);
    frame(R);
    EXPECT_EQ(ram()[0xA9], 2);
    frame(0);
    frame(L);
    EXPECT_EQ(ram()[0xA9], 1);
    frame(L | R);
    frame(0);
    EXPECT_EQ(ram()[0xA9], 1);
    EXPECT_EQ(vl2_weapons_record(0).changes, 3u);
    char text[8192];
    const std::string member = "\"weapons\":{\"on\":1,\"id\":1,\"held\":0,\"changes\":3,";
    std::string line(text, vl2_bp_log_line(text, sizeof text));
    EXPECT_NE(line.find(member), std::string::npos) << line;
    std::string body(text, vl2_bp_state_body(text, sizeof text));
    EXPECT_NE(body.find(member), std::string::npos) << body;
    // Off: the site is disabled and L/R do nothing.
    vl2_weapons_set(false);
    const std::vector<std::string> on = harness::enabled_hooks();
    EXPECT_EQ(std::find(on.begin(), on.end(), "vl2.bp.dispatch"), on.end());
    frame(R);
    EXPECT_EQ(ram()[0xA9], 1);
    line.assign(text, vl2_bp_log_line(text, sizeof text));
    EXPECT_NE(line.find("\"weapons\":{\"on\":0,"), std::string::npos) << line;
}

}  // namespace
