// The slide against the harness with the synthetic sister image: configure
// and the broken variants, the start conditions and blocking terrain, the
// eleven overrides following the current seat, every ending, the hurt
// hold, contact, drawing into the OAM and the state's size rule. The
// terrain routine at $CBA2 answers from a scripted map; the player's
// "movement" is the test moving $0460 between the dispatch and after-run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cyc/cyc_mod.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_ws_sprites.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/vl4_build.h"
#include "tests/mods/game/vl4_image.h"

namespace {

using harness::End;
using harness::Game;

u8 *ram() { return harness::machine().ram; }

constexpr u8 A = 0x01, DOWN = 0x20, LEFT = 0x40, RIGHT = 0x80;

// Terrain: the class the test's function gives a probed point (-1: the
// routine fails); every probe is recorded.
std::function<int(int, int)> g_class;
std::vector<std::pair<int, int>> g_probes;
End terrain(Game &g) {
    const int x = g.read(0x08) | g.read(0x09) << 8;
    const int y = g.read(0x0A) | static_cast<u8>(g.read(0x0B) - g.read(0xF9)) << 8;
    g_probes.push_back({x, static_cast<int>(static_cast<i16>(y))});
    const int c = g_class ? g_class(x, static_cast<i16>(y)) : 0;
    if (c < 0) return End::jam;
    g.write(0x00, static_cast<u8>(c));
    return End::returned;
}

// The game's program ROM with the expected bytes under the overrides.
std::vector<u8> game_prg() {
    std::vector<u8> prg(256 * 1024, 0xEA);
    for (const vl2_slide_override &o : VL2_SLIDE_OVERRIDES) prg[0x30000 + o.address] = o.expected;
    return prg;
}

class Vl2Slide : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        ASSERT_TRUE(harness::start_session());
        harness::machine().regs.s = 0xF0;
        harness::set_prg(game_prg());
        harness::set_routine(0xCBA2, terrain);
        g_class = nullptr;
        g_probes.clear();
        const cyc_host_extras_table *x = vl2_bp_extras();
        x->power_on(x->user);
        ASSERT_TRUE(vl4_image_load("vl4_synth"));
        vl2_bp_set_feature(0, true);
        ASSERT_EQ(g_bp.slide, 1);
        stand();
    }
    void stand() {
        ram()[0x2C] = 3;
        ram()[0x420] = 0x40;  // facing right
        ram()[0x440] = 1;
        ram()[0x460] = 0x40;
        ram()[0x4A0] = 0x90;
        ram()[0x23] = 0;
        ram()[0x27] = 0;
        ram()[0x1F] = 0;  // scroll $0100: the player at screen X $40
        ram()[0x20] = 1;
    }
    // Down + A: the slide starts in this dispatch.
    int start(u8 extra = 0) {
        ram()[0x23] = DOWN | extra;
        ram()[0x27] = A;
        return vl2_slide_dispatch();
    }
    // One frame of sliding: the dispatch, the game moving the player by dx,
    // the after-run step.
    int slide_frame(int dx = 2, u8 held = 0, u8 pressed = 0) {
        ram()[0x23] = held;
        ram()[0x27] = pressed;
        const int r = vl2_slide_dispatch();
        if (r == 0) ram()[0x460] = static_cast<u8>(ram()[0x460] + dx);
        vl2_slide_after_run();
        return r;
    }
    bool overrides_read_sliding() {
        for (const vl2_slide_override &o : VL2_SLIDE_OVERRIDES)
            if (harness::prg_read(0x30000u + o.address) != o.sliding) return false;
        return true;
    }
    bool overrides_read_game() {
        for (const vl2_slide_override &o : VL2_SLIDE_OVERRIDES)
            if (harness::prg_read(0x30000u + o.address) != o.expected) return false;
        return harness::prg_override_count() == 0;
    }
};

TEST_F(Vl2Slide, ConfigureAndEachBrokenVariant) {
    for (const char *variant : {"count", "ticks", "frames", "hurt_count", "distinct", "first_tile", "first_attr",
                                "length"}) {
        ASSERT_TRUE(vl4_image_load(std::string("vl4_synth_") + variant)) << variant;
        testing::internal::CaptureStderr();
        vl2_bp_set_feature(0, true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[Mods] slide: the Vorlen 4 image does not hold the expected slide data\n")
            << variant;
        EXPECT_EQ(g_bp.slide, 0) << variant;
        EXPECT_EQ(vl2_slide_on(), 0) << variant;
    }
    // Requested but not configured: Down + A through the hub starts nothing.
    EXPECT_EQ(vl2_bp_player_feature(0), 1);
    ram()[0x23] = DOWN;
    ram()[0x27] = A;
    EXPECT_EQ(vl2_bp_site_dispatch(0x84F9), 0);
    EXPECT_EQ(vl2_slide_active(), 0);
    EXPECT_EQ(vl2_slide_counter(0), 0u);
    ASSERT_TRUE(vl4_image_load("vl4_synth"));
    testing::internal::CaptureStderr();
    vl2_bp_set_feature(0, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_bp.slide, 1);
    // Without an image: the message, and off.
    vl4_donor_unload();
    testing::internal::CaptureStderr();
    vl2_slide_configure(1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("does not hold the expected slide data"),
              std::string::npos);
    EXPECT_EQ(g_bp.slide, 0);
}

TEST_F(Vl2Slide, StartsWithDownAndAAndSteers) {
    EXPECT_EQ(start(), 0);  // the game's routine moves the player
    const vl2_slide_seat &s = vl2_slide_record(0);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.timer, 26);
    EXPECT_EQ(s.direction, 1);
    EXPECT_EQ(s.ran, 1);
    EXPECT_EQ(s.dust_on, 1);
    EXPECT_EQ(s.dust_flip, 1);
    EXPECT_EQ(s.dust_y, 0x92);
    EXPECT_EQ(ram()[0x2C], 5);
    EXPECT_EQ(ram()[0x23], RIGHT);  // Down dropped, the slide's direction held
    EXPECT_EQ(ram()[0x27], RIGHT);  // the A press taken
    EXPECT_EQ(vl2_slide_counter(0), 1u);
    EXPECT_TRUE(overrides_read_sliding());
    // The probe ahead: X + 15, Y + 4.
    ASSERT_FALSE(g_probes.empty());
    EXPECT_EQ(g_probes[0], (std::pair<int, int>{0x140 + 15, 0x90 + 4}));
}

TEST_F(Vl2Slide, StartConditionsOneByOne) {
    struct Case {
        const char *name;
        std::function<void()> edit;
        bool starts;
        int direction;
    };
    const std::vector<Case> cases = {
        {"standing", [] {}, true, 1},
        {"state 4", [] { ram()[0x2C] = 4; }, true, 1},
        {"state 7", [] { ram()[0x2C] = 7; }, true, 1},
        {"state 8", [] { ram()[0x2C] = 8; }, true, 1},
        {"state 2", [] { ram()[0x2C] = 2; }, false, 0},
        {"state 6", [] { ram()[0x2C] = 6; }, false, 0},
        {"$35 = 2", [] { ram()[0x35] = 2; }, false, 0},
        {"$35 = 1", [] { ram()[0x35] = 1; }, true, 1},
        {"$F9 set", [] { ram()[0xF9] = 1; }, false, 0},
        {"$37 set", [] { ram()[0x37] = 1; }, false, 0},
        {"$B1 = FF", [] { ram()[0xB1] = 0xFF; }, false, 0},
        {"no Down", [] { ram()[0x23] = 0; }, false, 0},
        {"A only held", [] { ram()[0x27] = 0; ram()[0x23] |= A; }, false, 0},
        {"Left held", [] { ram()[0x23] |= LEFT; }, true, 0},
        {"Right held, facing left", [] { ram()[0x23] |= RIGHT; ram()[0x420] = 0; }, true, 1},
        {"facing left", [] { ram()[0x420] = 0; }, true, 0},
    };
    for (const Case &c : cases) {
        SetUp();
        ram()[0x23] = DOWN;
        ram()[0x27] = A;
        c.edit();
        vl2_slide_dispatch();
        EXPECT_EQ(vl2_slide_active(), c.starts ? 1 : 0) << c.name;
        if (c.starts) {
            EXPECT_EQ(vl2_slide_record(0).direction, c.direction) << c.name;
        } else {
            EXPECT_TRUE(overrides_read_game()) << c.name;
        }
    }
}

TEST_F(Vl2Slide, BlockingProbeClasses) {
    for (int c : {-1, 0, 1, 2, 3, 4, 5, 6, 7}) {
        SetUp();
        g_class = [c](int, int) { return c; };
        start(LEFT);
        const bool blocks = c == 1 || c >= 5;
        EXPECT_EQ(vl2_slide_active(), blocks ? 0 : 1) << c;
        EXPECT_EQ(vl2_slide_counter(6), blocks ? 1u : 0u) << c;
        EXPECT_EQ(g_probes.at(0), (std::pair<int, int>{0x140 - 15, 0x94})) << c;
    }
    // No isolated scope: nothing blocks.
    SetUp();
    g_class = [](int, int) { return 1; };
    harness::fail_scope(true);
    start();
    EXPECT_EQ(vl2_slide_active(), 1);
    harness::fail_scope(false);
}

TEST_F(Vl2Slide, OverridesFollowTheCurrentSeat) {
    // A game byte that differs from the expected one keeps the game's value.
    std::vector<u8> prg = game_prg();
    prg[0x30000 + 0x8911] = 0x33;
    harness::set_prg(prg);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    EXPECT_TRUE(overrides_read_game() || harness::prg_read(0x38911) == 0x33);
    start();
    EXPECT_EQ(harness::prg_read(0x38911), 0x33);
    for (int i = 1; i < 11; ++i) {
        const vl2_slide_override &o = VL2_SLIDE_OVERRIDES[i];
        EXPECT_EQ(harness::prg_read(0x30000u + o.address), o.sliding) << i;
    }
    harness::set_prg(game_prg());
    // Co-op switches to seat 1, which does not slide: the game's bytes.
    vl2_coop_record().current = 1;
    vl2_slide_select_context();
    EXPECT_TRUE(overrides_read_game());
    EXPECT_EQ(vl2_slide_active(), 0);
    // Back to seat 0: installed again, and exactly once.
    vl2_coop_record().current = 0;
    vl2_slide_select_context();
    vl2_slide_select_context();
    EXPECT_TRUE(overrides_read_sliding());
    EXPECT_EQ(harness::prg_override_count(), 11u);
    // Seat 1 slides on its own; seat 0's slide goes on.
    vl2_coop_record().current = 1;
    vl2_slide_select_context();
    stand();
    start();
    EXPECT_EQ(vl2_slide_record(1).active, 1);
    EXPECT_TRUE(overrides_read_sliding());
    // Resetting the current seat removes them.
    vl2_slide_reset_seat(1);
    EXPECT_TRUE(overrides_read_game());
    EXPECT_EQ(vl2_slide_record(0).active, 1);
}

TEST_F(Vl2Slide, EndsWhenTheTimerRunsOut) {
    start();
    ram()[0x460] += 2;
    vl2_slide_after_run();  // the start frame's post step: 25 left
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(slide_frame(), 0) << i;
        ASSERT_EQ(vl2_slide_active(), 1) << i;
    }
    EXPECT_EQ(vl2_slide_record(0).timer, 1);
    EXPECT_TRUE(overrides_read_sliding());
    slide_frame();
    EXPECT_EQ(vl2_slide_active(), 0);
    EXPECT_EQ(vl2_slide_counter(1), 1u);
    EXPECT_EQ(ram()[0x2C], 3);  // standing
    EXPECT_TRUE(overrides_read_game());
}

TEST_F(Vl2Slide, WallEndsStandingUnlessTheCeilingIsLow) {
    start();
    ram()[0x0400] = 9;
    ram()[0x0600] = 9;
    vl2_slide_after_run();  // X did not move: against a wall
    EXPECT_EQ(vl2_slide_active(), 0);
    EXPECT_EQ(vl2_slide_counter(2), 1u);
    EXPECT_EQ(ram()[0x2C], 3);
    EXPECT_EQ(ram()[0x0400], 0);
    EXPECT_EQ(ram()[0x0600], 0);
    // Under a low ceiling (class 1 twelve pixels up) it keeps sliding in
    // place, counting "blocked" every frame.
    SetUp();
    start();
    g_class = [](int, int y) { return y == 0x90 - 12 ? 1 : 0; };
    for (int i = 1; i <= 3; ++i) {
        vl2_slide_after_run();
        EXPECT_EQ(vl2_slide_active(), 1) << i;
        EXPECT_EQ(vl2_slide_counter(6), static_cast<u64>(i)) << i;
        EXPECT_EQ(ram()[0x2C], 5) << i;
        ram()[0x23] = 0;
        ram()[0x27] = 0;
        EXPECT_EQ(vl2_slide_dispatch(), 0) << i;
    }
    // The ceiling ends: the next post step stands up.
    g_class = nullptr;
    slide_frame(0);
    EXPECT_EQ(vl2_slide_active(), 0);
    EXPECT_EQ(vl2_slide_counter(2), 1u);
}

TEST_F(Vl2Slide, OverlappingObjectKeepsTheSlide) {
    start();
    // Object 4: width 8, alive, 10 pixels right, spanning Y $80-$90.
    ram()[0x0164] = 8;
    ram()[0x0434] = 0x80;
    ram()[0x0454] = 1;
    ram()[0x0474] = 0x4A;
    ram()[0x0174] = 0x80;
    ram()[0x04B4] = 0x88;  // b = 2 * $88 - $80 = $90
    vl2_slide_after_run();
    EXPECT_EQ(vl2_slide_active(), 1);
    EXPECT_EQ(vl2_slide_counter(6), 1u);
    // Too far away: W + 13 = 21 < 22.
    ram()[0x0474] = 0x56;
    slide_frame(0);
    EXPECT_EQ(vl2_slide_active(), 0);
    // The same with one of the three objects of the second table.
    SetUp();
    start();
    ram()[0x05A1] = 4;
    ram()[0x0423] = 0x80;
    ram()[0x0443] = 1;
    ram()[0x0463] = 0x40;
    ram()[0x05A4] = 0x70;
    ram()[0x04A3] = 0x30;  // b = $60 - $70 < a: a + 8 = $78, below Y - 12 = $84
    vl2_slide_after_run();
    EXPECT_EQ(vl2_slide_active(), 0);
    SetUp();
    start();
    ram()[0x05A1] = 4;
    ram()[0x0423] = 0x80;
    ram()[0x0443] = 1;
    ram()[0x0463] = 0x40;
    ram()[0x05A4] = 0x88;
    ram()[0x04A3] = 0x30;  // b = a + 8 = $90
    vl2_slide_after_run();
    EXPECT_EQ(vl2_slide_active(), 1);
}

TEST_F(Vl2Slide, StateSixAndOtherStatesEndWithoutStanding) {
    start();
    ram()[0x2C] = 6;
    vl2_slide_after_run();
    EXPECT_EQ(vl2_slide_active(), 0);
    EXPECT_EQ(vl2_slide_counter(3), 1u);
    EXPECT_EQ(ram()[0x2C], 6);
    SetUp();
    start();
    ram()[0x2C] = 9;
    vl2_slide_after_run();
    EXPECT_EQ(vl2_slide_counter(5), 1u);
    EXPECT_EQ(ram()[0x2C], 9);
    // $37 set while state 5: ends standing as a cancel.
    SetUp();
    start();
    ram()[0x37] = 1;
    ram()[0x3E] = 4;
    vl2_slide_after_run();
    EXPECT_EQ(vl2_slide_counter(5), 1u);
    EXPECT_EQ(ram()[0x2C], 3);
    EXPECT_EQ(ram()[0x3E], 0);
}

TEST_F(Vl2Slide, JumpOutOnlyWithHeadroomAndWithoutDown) {
    start();
    ram()[0x460] += 2;
    vl2_slide_after_run();
    // A with Down held: dropped.
    slide_frame(2, DOWN, A);
    EXPECT_EQ(vl2_slide_active(), 1);
    EXPECT_EQ(ram()[0x27], RIGHT);
    // A under a low ceiling (the middle point): dropped.
    g_class = [](int x, int y) { return x == 0x144 && y == 0x90 - 12 ? 2 : 0; };
    slide_frame(2, 0, A);
    EXPECT_EQ(vl2_slide_active(), 1);
    EXPECT_EQ(ram()[0x27], RIGHT);
    // With headroom: the slide ends and the game gets the jump.
    g_class = nullptr;
    g_probes.clear();
    ram()[0x23] = 0;
    ram()[0x27] = A;
    EXPECT_EQ(vl2_slide_dispatch(), 0);
    EXPECT_EQ(vl2_slide_active(), 0);
    EXPECT_EQ(vl2_slide_counter(4), 1u);
    EXPECT_EQ(ram()[0x27], A);
    EXPECT_TRUE(overrides_read_game());
    ASSERT_EQ(g_probes.size(), 3u);
    EXPECT_EQ(g_probes[0].first, 0x146 - 14);
    EXPECT_EQ(g_probes[2].first, 0x146 + 14);
}

TEST_F(Vl2Slide, TurningEndsAtTheNextPostStep) {
    start();
    ram()[0x460] += 2;
    vl2_slide_after_run();
    ram()[0x23] = LEFT;
    ram()[0x27] = 0;
    vl2_slide_dispatch();
    EXPECT_EQ(vl2_slide_record(0).direction, 0);
    EXPECT_EQ(vl2_slide_counter(7), 1u);
    EXPECT_EQ(ram()[0x23], LEFT);
    ram()[0x460] -= 2;
    vl2_slide_after_run();
    EXPECT_EQ(vl2_slide_active(), 0);
    EXPECT_EQ(vl2_slide_counter(1), 1u);
    // Holding both directions is no turn.
    SetUp();
    start();
    slide_frame(2, LEFT | RIGHT);
    EXPECT_EQ(vl2_slide_counter(7), 0u);
}

TEST_F(Vl2Slide, CancelForSwitch) {
    EXPECT_EQ(vl2_slide_cancel_for_switch(), 1);  // not sliding
    start();
    g_class = [](int, int) { return 1; };
    EXPECT_EQ(vl2_slide_cancel_for_switch(), 0);
    EXPECT_EQ(vl2_slide_active(), 1);
    g_class = nullptr;
    EXPECT_EQ(vl2_slide_cancel_for_switch(), 1);
    EXPECT_EQ(vl2_slide_active(), 0);
    EXPECT_EQ(vl2_slide_counter(5), 1u);
    EXPECT_EQ(ram()[0x2C], 3);
}

// The alternate character's solo switch (Select) asks the slide to end
// first: a slide with no room to stand refuses the switch; with room the
// slide ends and the switch starts.
TEST_F(Vl2Slide, AStuckSlideRefusesTheCharacterSwitch) {
    ASSERT_TRUE(vl2_brask_load(nullptr, nullptr, 0));
    vl2_brask_set(false, false);
    vl2_brask_start_as(1);
    vl2_brask_set(true, false);
    vl2_scene_set(1);
    ram()[0x6C0] = 28;
    start();
    ASSERT_EQ(vl2_slide_active(), 1);
    const auto select = [] {
        ram()[0x2C] = 3;
        ram()[0x23] = 0;
        ram()[0x27] = 0x04;  // Select newly pressed
        return vl2_brask_dispatch();
    };
    g_class = [](int, int) { return 1; };  // a ceiling: no room to stand
    EXPECT_EQ(select(), 0);
    EXPECT_EQ(vl2_brask_teleporting(), 0);
    EXPECT_EQ(vl2_slide_active(), 1);
    g_class = nullptr;
    EXPECT_EQ(select(), 1);
    EXPECT_EQ(vl2_brask_teleporting(), 1);
    EXPECT_EQ(vl2_slide_active(), 0);
    vl2_brask_set(false, false);
}

TEST_F(Vl2Slide, HurtHoldAlternatesImagesOrEndsWithTheAlternateCharacter) {
    start();
    ram()[0x460] += 2;
    vl2_slide_after_run();
    ram()[0x2C] = 2;
    std::vector<int> first_tiles;
    int skipped = 0, drawn = -1;
    for (int i = 0; i < 27; ++i) {
        ram()[0x23] = 0;
        ram()[0x27] = 0;
        skipped += vl2_slide_dispatch();
        EXPECT_EQ(ram()[0x2C], 5) << i;
        EXPECT_EQ(ram()[0x0640], 0xFF) << i;
        EXPECT_EQ(ram()[0x0660], 0xC0) << i;
        ram()[0x06] = 4;
        ram()[0x2B] = 0;
        ASSERT_EQ(vl2_slide_object_begin(), 1);
        if (i == 0) drawn = ram()[0x06];
        first_tiles.push_back(vl2_slide_record(0).hurt_frame);
    }
    EXPECT_EQ(skipped, 27);
    EXPECT_EQ(vl2_slide_counter(8), 1u);
    EXPECT_EQ(vl2_slide_record(0).hurt_hold, 0);
    EXPECT_EQ(vl2_slide_record(0).timer, 0);
    // Six sprites of a hurt frame were drawn, not the pose's eleven.
    EXPECT_EQ(drawn, 4 + 6 * 4);
    // Images by hurt frame: 0 -> 0, 1-3 -> 0, 4-6 -> 1, 7-9 -> 0 ...
    auto image = [](int f) { return f == 0 ? 0 : ((f - 1) / 3) & 1; };
    EXPECT_EQ(image(first_tiles[0]), 0);
    EXPECT_EQ(image(first_tiles[3]), 1);
    EXPECT_EQ(image(first_tiles[6]), 0);
    // The hold over, the slide steers again and ends at the next post step.
    EXPECT_EQ(slide_frame(), 0);
    EXPECT_EQ(vl2_slide_active(), 0);
    // With the alternate character the slide simply ends.
    SetUp();
    ASSERT_TRUE(vl2_brask_load(nullptr, nullptr, 0));
    vl2_brask_set(false, false);
    vl2_brask_start_as(1);
    vl2_brask_set(true, false);
    vl2_brask_extras()->power_on(nullptr);
    ASSERT_EQ(vl2_brask_enabled(), 1);
    start();
    ram()[0x2C] = 2;
    EXPECT_EQ(vl2_slide_dispatch(), 0);
    EXPECT_EQ(vl2_slide_active(), 0);
    EXPECT_EQ(vl2_slide_counter(8), 0u);
    EXPECT_EQ(vl2_slide_counter(5), 1u);
    EXPECT_EQ(ram()[0x2C], 2);
    vl2_brask_set(false, false);
}

TEST_F(Vl2Slide, HurtImagesDrawTheirOwnTiles) {
    start();
    ram()[0x460] += 2;
    vl2_slide_after_run();
    ram()[0x2C] = 2;
    // The two images differ in their layouts: image 1 sits one pixel lower
    // (the generator's layouts), image 0 at Y - 24 for its first sprite.
    auto first_y = [] {
        ram()[0x06] = 0;
        ram()[0x2B] = 0;
        vl2_slide_object_begin();
        return static_cast<int>(ram()[0x200]);
    };
    vl2_slide_dispatch();  // hurt frame 1: image 0
    EXPECT_EQ(first_y(), 0x92 - 24);
    EXPECT_EQ(ram()[0x06], 24);
    for (int i = 0; i < 3; ++i) vl2_slide_dispatch();  // hurt frame 4: image 1
    EXPECT_EQ(first_y(), 0x92 - 23);
    for (int i = 0; i < 3; ++i) vl2_slide_dispatch();  // hurt frame 7: image 0
    EXPECT_EQ(first_y(), 0x92 - 24);
}

TEST_F(Vl2Slide, ContactGivesTheDistanceInA) {
    start();
    ram()[0x04A5] = 0x80;
    cyc_mod_cpu_regs r{};
    r.x = 5;
    r.a = 0x77;
    cyc_mod_set_regs(&r);
    EXPECT_EQ(vl2_slide_contact(), 0);
    cyc_mod_regs(&r);
    EXPECT_EQ(r.a, 0x92 - 0x80 + 8);
    ram()[0x04A5] = 0xFF;
    ram()[0x04A0] = 0x00;
    cyc_mod_set_regs(&r);
    vl2_slide_contact();
    cyc_mod_regs(&r);
    EXPECT_EQ(r.a, 0xFF - 2 + 8 > 255 ? 255 : 0xFF - 2 + 8);
    // Not sliding: A untouched.
    SetUp();
    r.a = 0x11;
    cyc_mod_set_regs(&r);
    vl2_slide_contact();
    cyc_mod_regs(&r);
    EXPECT_EQ(r.a, 0x11);
}

TEST_F(Vl2Slide, DrawsThePoseIntoTheOam) {
    start();
    ram()[0x1F] = 0x20;  // scroll $0120: screen X $20
    ram()[0x20] = 0x01;
    ram()[0x06] = 0x10;
    ram()[0x2B] = 0;
    cyc_mod_cpu_regs r{};
    r.p = 0x25;
    cyc_mod_set_regs(&r);
    EXPECT_EQ(vl2_slide_object_begin(), 1);
    EXPECT_EQ(ram()[0x06], 0x10 + 44);
    cyc_mod_regs(&r);
    EXPECT_EQ(r.p & 1, 0);
    // Sprite 0: pose tile 0 (pool id 6), attribute 1 ^ 0x40, offsets (-16, -12).
    EXPECT_EQ(ram()[0x210], static_cast<u8>(0x92 - 16));
    EXPECT_EQ(ram()[0x211], vl2_tp_id(6));
    EXPECT_EQ(ram()[0x212], 0x41);
    EXPECT_EQ(ram()[0x213], 0x20 - 12);
    // Facing left uses the other list.
    ram()[0x420] = 0;
    ram()[0x06] = 0x10;
    vl2_slide_object_begin();
    EXPECT_EQ(ram()[0x212], 0x01);
    EXPECT_EQ(ram()[0x213], 0x20 + 12 - 8);
    // Another object: not drawn.
    ram()[0x2B] = 2;
    EXPECT_EQ(vl2_slide_object_begin(), 0);
}

TEST_F(Vl2Slide, OffScreenSpritesGoToTheWideListOnly) {
    start();
    ram()[0x1F] = 0x48;  // scroll $0148: the player at screen X -8
    ram()[0x20] = 0x01;
    ram()[0x06] = 0;
    ram()[0x2B] = 0;
    vl2_slide_object_begin();
    // Offsets X -12, -4, 4, 12: only those at 4 and 12 land on screen.
    int on_screen = 0;
    for (int i = 0; i < 11; ++i) on_screen += (-8 + (-12 + 8 * (i % 4))) >= 0;
    EXPECT_EQ(ram()[0x06], on_screen * 4);
    // With the sprite collection on, every sprite is in the wide list; those
    // off the screen only there (not emitted, no OAM slot).
    vl2_sprites_configure(true);
    int before = 0;
    vl2_sprites_collected(&before);
    ram()[0x06] = 0;
    vl2_slide_object_begin();
    int count = 0;
    const vl2_ws_part *parts = vl2_sprites_collected(&count);
    ASSERT_EQ(count - before, 11);
    int emitted = 0;
    for (int i = before; i < count; ++i) {
        const bool on = parts[i].x >= 0 && parts[i].x <= 255;
        EXPECT_EQ((parts[i].flags & 1) != 0, on) << i;
        emitted += on;
    }
    EXPECT_EQ(emitted, on_screen);
    vl2_sprites_configure(false);
}

TEST_F(Vl2Slide, FullOamSetsCarry) {
    start();
    ram()[0x06] = 0xF8;
    ram()[0x2B] = 0;
    cyc_mod_cpu_regs r{};
    r.p = 0x24;
    cyc_mod_set_regs(&r);
    EXPECT_EQ(vl2_slide_object_begin(), 1);
    cyc_mod_regs(&r);
    EXPECT_EQ(r.p & 1, 1);
    EXPECT_EQ(ram()[0x06], 0xF8);  // the index is left to the game
    EXPECT_EQ(ram()[0x2F9], vl2_tp_id(6));
    EXPECT_EQ(ram()[0x2FD], vl2_tp_id(7));
}

TEST_F(Vl2Slide, DustNotAtOamIndexZero) {
    start();
    ram()[0x06] = 0;
    vl2_slide_sprites_done();
    EXPECT_EQ(ram()[0x06], 0);
    // Index 252 is the last that takes it; the index then wraps to 0.
    ram()[0x06] = 0xFC;
    vl2_slide_sprites_done();
    EXPECT_EQ(ram()[0x06], 0);
    EXPECT_EQ(ram()[0x2FD], vl2_tp_id(17));
    ram()[0x06] = 8;
    vl2_slide_sprites_done();
    EXPECT_EQ(ram()[0x06], 12);
    EXPECT_EQ(ram()[0x209], vl2_tp_id(17));
    EXPECT_EQ(ram()[0x20A], 0x41);
    // Dust frames 9-17 and 18-26 use the other tiles; after 26 it stops.
    for (int i = 0; i < 9; ++i) vl2_slide_frame_end();
    ram()[0x06] = 8;
    vl2_slide_sprites_done();
    EXPECT_EQ(ram()[0x209], vl2_tp_id(18));
    for (int i = 0; i < 18; ++i) vl2_slide_frame_end();
    EXPECT_EQ(vl2_slide_record(0).dust_on, 0);
}

TEST_F(Vl2Slide, StateSizeRule) {
    start();
    u8 state[40];
    EXPECT_EQ(vl2_slide_state_get(state, 27), -1);
    ASSERT_EQ(vl2_slide_state_get(state, sizeof state), 28);
    EXPECT_EQ(vl2_slide_state_set(state, 27), 0);
    EXPECT_EQ(vl2_slide_state_set(state, 29), 0);
    vl2_slide_reset();
    EXPECT_TRUE(overrides_read_game());
    EXPECT_EQ(vl2_slide_state_set(state, 28), 1);
    EXPECT_EQ(vl2_slide_active(), 1);
    EXPECT_TRUE(overrides_read_sliding());
}

TEST_F(Vl2Slide, ThroughTheHubSites) {
    vl2_bp_refresh_hooks();
    harness::machine().regs.s = 0xF0;
    ram()[0x23] = DOWN;
    ram()[0x27] = A;
    EXPECT_FALSE(harness::reach(0x84F9).handled);
    EXPECT_EQ(vl2_slide_active(), 1);
    // The after-run site runs the post step (X unchanged: a wall).
    harness::reach(0x8187);
    EXPECT_EQ(vl2_slide_active(), 0);
    EXPECT_EQ(vl2_slide_counter(2), 1u);
}

}  // namespace
