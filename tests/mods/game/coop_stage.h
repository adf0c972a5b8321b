// A co-op test fixture on the harness stage: co-op on (the view given),
// started with seat one at x 320 and seat two at x 600, stage 2 with the
// given lists, the scripted spawn and draw routines, section screens 0-9.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "cyc/cyc_mod.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/scene.h"

namespace coop_stage {

inline vl2_coop_state &C() { return vl2_coop_record(); }
inline u8 *ram() { return harness::machine().ram; }
inline u8 &value(int seat, u16 address) { return C().seat[seat].values[vl2_coop_index(address) - 1]; }

// Seat s at world x (the anchor's RAM too).
inline void seat_at(int s, int x) {
    value(s, 0x440) = static_cast<u8>(x >> 8);
    value(s, 0x460) = static_cast<u8>(x);
    if (s == C().anchor) {
        ram()[0x440] = static_cast<u8>(x >> 8);
        ram()[0x460] = static_cast<u8>(x);
    }
}

inline void object(int slot, int x, u8 type = 0x40, u8 flags = 0x80) {
    ram()[0x400 + slot] = type;
    ram()[0x420 + slot] = flags;
    ram()[0x440 + slot] = static_cast<u8>(x >> 8);
    ram()[0x460 + slot] = static_cast<u8>(x);
    ram()[0xF0 + slot] = 0xFF;
    ram()[0x120 + slot] = 0xFF;
}

class Fixture : public testing::Test {
protected:
    // Installs the stage with lists and starts co-op with the view.
    void start(const scene::StageLists &lists, const char *view = "shared", int width = 256) {
        harness::reset_machine();
        ASSERT_TRUE(harness::start_session());
        harness::machine().has_cart_ram = true;
        harness::machine().regs.s = 0xF0;
        harness::set_width(width);
        using harness::End;
        using harness::Game;
        harness::set_routine(VL2_COOP_PLAYER_ROUTINE, [](Game &) { return End::returned; });
        harness::set_routine(0xCBA2, [](Game &g) {
            g.write(0x00, 0);
            return End::returned;
        });
        harness::set_routine(0x9234, [](Game &) { return End::returned; });
        harness::set_routine(0xCDE7, [](Game &) { return End::returned; });
        harness::set_routine(0xC393, [](Game &) { return End::returned; });
        scene::script_spawns();
        scene::script_draws();
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", view));
        const cyc_host_extras_table *x = cyc_host_extras();
        x->power_on(x->user);
        vl2_scene_set(1);
        scene::install_stage(2, lists, {}, {}, [](std::vector<u8> &p) {
            p[14 * 0x4000 + 0x188] = 0x34;  // the co-op objects step's routine
            p[14 * 0x4000 + 0x189] = 0x92;
        });
        vl2_world_release();
        ASSERT_TRUE(vl2_world_init());
        ram()[0x2A] = 2;
        ram()[0x2C] = 3;
        ram()[0x6C0] = 28;
        ram()[0x420] = 0x80;
        ram()[0x440] = 1;
        ram()[0x460] = 0x40;  // seat one at x 320
        ram()[0x4A0] = 0x90;
        ram()[0x14] = 0;
        ram()[0x15] = 9;
        ram()[0x1F] = 0x00;
        ram()[0x20] = 0x01;  // camera 256
        for (int s = 16; s < 32; ++s) object(s, 0, 0, 0);
        u8 pads[2] = {0, 0};
        harness::step_frame(pads);
        ASSERT_EQ(C().started, 1);
        ram()[0x14] = 0;
        ram()[0x15] = 9;
        seat_at(0, 320);
        seat_at(1, 600);
        value(1, 0x420) = 0x80;
        for (int s = 16; s < 32; ++s) object(s, 0, 0, 0);
        for (int k = 0; k < 16; ++k) ram()[0x100 + k] = ram()[0x130 + k] = 0xFF;
        for (int i = 0; i < 64; ++i) ram()[0x140 + i] = 1;
    }
    void TearDown() override {
        vl2_coop_option(nullptr, "--coop", "off");
        vl2_world_release();
    }
};

}  // namespace coop_stage
