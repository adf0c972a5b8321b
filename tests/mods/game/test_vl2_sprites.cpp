// The sprite collection driven through its sites as the game reaches them:
// the harness game below draws objects part by part into the OAM buffer
// with the game's range test, records health bars and ends with the DMA.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/scene.h"

namespace {

u8 *ram() { return harness::machine().ram; }

struct Part {
    i8 dx;
    u8 y, tile, attr;
};
struct Object {
    int slot;
    int world_x;  // written to $0440/$0460
    std::vector<Part> parts;
};

void set_camera(int cam) {
    ram()[0x1F] = cam & 255;
    ram()[0x20] = static_cast<u8>(cam >> 8);
}

void reach_x(u16 address, u8 x, u8 a = 0) {
    harness::machine().regs.x = x;
    harness::machine().regs.a = a;
    harness::reach(address);
}

// One object as the game draws it: its screen x in $00 (low byte), each
// part offered to the part site, kept when $00 + A lies on the screen.
void draw_object(const Object &o) {
    const int cam = ram()[0x1F] | ram()[0x20] << 8;
    ram()[0x2B] = static_cast<u8>(o.slot);
    ram()[0x440 + o.slot] = static_cast<u8>(o.world_x >> 8);
    ram()[0x460 + o.slot] = o.world_x & 255;
    ram()[0x420 + o.slot] |= 0x80;
    reach_x(0xCE69, static_cast<u8>(o.slot));
    ram()[0x00] = (o.world_x - cam) & 255;
    for (const Part &p : o.parts) {
        const u8 x = ram()[0x06];
        if (ram()[0x06] >= 252 && ram()[0x06] != 0) {
            reach_x(0xCEF7, x);
            return;
        }
        ram()[0x200 + x] = p.y;
        ram()[0x201 + x] = p.tile;
        ram()[0x202 + x] = p.attr;
        reach_x(0xCECE, x, static_cast<u8>(p.dx));
        const int sx = ram()[0x00] + static_cast<i8>(harness::machine().regs.a);
        if (sx >= 0 && sx <= 255) {
            ram()[0x203 + x] = static_cast<u8>(sx);
            reach_x(0xCEE2, x);
            ram()[0x06] = static_cast<u8>(x + 4);
        }
        reach_x(0xCEED, x);
    }
}

// A health bar of 7 entries from the current OAM index.
void draw_bar(u8 x_screen) {
    const u8 x = ram()[0x06];
    reach_x(0xCFA8, x);
    for (int k = 0; k < 7 && x + 4 * k < 256; ++k) {
        ram()[0x200 + x + 4 * k] = static_cast<u8>(24 + 8 * k);
        ram()[0x201 + x + 4 * k] = scene::SPR_BAR;
        ram()[0x202 + x + 4 * k] = 0;
        ram()[0x203 + x + 4 * k] = x_screen;
        ram()[0x06] = static_cast<u8>(x + 4 * (k + 1));
    }
}

void begin_frame() {
    ram()[0x06] = 0;
    harness::reach(0xCC6C);
    harness::reach(0xCC77);
}

void end_frame(bool fill = true) {
    if (fill)
        for (int x = ram()[0x06]; x < 256 && (x || ram()[0x06] == 0); x += 4) ram()[0x200 + x] = 0xF8;
    harness::reach(0xCCE5);
    harness::reach(0xD019);
}

class Vl2Sprites : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        harness::clear_routines();
        ASSERT_TRUE(harness::start_session());
        scene::install(2);
        ASSERT_TRUE(vl2_ws_option(nullptr, "--no-flicker", "off"));
        ASSERT_TRUE(vl2_ws_option(nullptr, "--widescreen", "off"));
        vl2_noflicker_set(true);  // the collection's sites on
        vl2_ws_extras()->power_on(nullptr);
        vl2_noflicker_set(false);
        vl2_sprites_configure(true);
        g_vl2_view_width = 256;
        ram()[0x2A] = 2;
        set_camera(0x300);
    }
    void TearDown() override {
        vl2_ws_set_mod_enabled(false);
        vl2_noflicker_set(false);
        g_vl2_spawns = 0;
    }
};

TEST_F(Vl2Sprites, ObjectBeginOffsets) {
    struct Case {
        const char *what;
        int slot, world_x, cam;
        u8 stage, b3, b1, transition;
        bool coop;
        int expect_x;  // of a part at offset +2
    } cases[] = {
        {"enemy", 5, 0x380, 0x300, 2, 0, 0, 0, false, 0x82},
        {"enemy left of the camera", 5, 0x2C0, 0x300, 2, 0, 0, 0, false, -0x3E},
        {"final arena wraps", 5, 0x2C0, 0x300, 13, 13, 1, 0, false, 0xC2},
        {"final arena needs $B1", 5, 0x2C0, 0x300, 13, 13, 0, 0, false, -0x3E},
        {"player on the next screen in a vertical transition", 0, 0x440, 0x300, 2, 0, 0, 1, false, 0x42},
        {"player two screens away stays", 0, 0x540, 0x300, 2, 0, 0, 1, false, 0x242},
        {"player without a transition", 0, 0x440, 0x300, 2, 0, 0, 0, false, 0x142},
        {"co-op even transition wraps", 0, 0x480, 0x300, 2, 0, 0, 2, true, 0x82},
        {"co-op even transition needs co-op", 0, 0x480, 0x300, 2, 0, 0, 2, false, 0x182},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", c.coop ? "on" : "off"));
        vl2_sprites_configure(true);
        set_camera(c.cam);
        ram()[0x2A] = c.stage;
        ram()[0xB3] = c.b3;
        ram()[0xB1] = c.b1;
        ram()[0x37] = c.transition;
        begin_frame();
        draw_object({c.slot, c.world_x, {{2, 100, scene::SPR_BODY, 1}}});
        int n;
        const vl2_ws_part *parts = vl2_sprites_collected(&n);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(parts[0].x, c.expect_x);
    }
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
}

TEST_F(Vl2Sprites, PartFieldsAndFlags) {
    begin_frame();
    draw_object({3, 0x340, {{-4, 90, scene::SPR_BODY, 0x41}, {12, 90, scene::SPR_BALL, 2}}});
    draw_object({7, 0x3F8, {{16, 50, scene::SPR_BALL, 3}}});  // off screen: not emitted
    int n;
    const vl2_ws_part *p = vl2_sprites_collected(&n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(p[0].x, 0x3C);
    EXPECT_EQ(p[0].y, 90);
    EXPECT_EQ(p[0].attr, 0x41);
    EXPECT_EQ(p[0].order, 0);
    EXPECT_EQ(p[0].oam_slot, 255);
    EXPECT_EQ(p[0].flags, VL2_PART_EMITTED);
    EXPECT_EQ(p[1].order, 1);
    EXPECT_EQ(p[1].flags, VL2_PART_EMITTED);
    EXPECT_EQ(p[2].x, 0x108);
    EXPECT_EQ(p[2].flags, 0);
    EXPECT_EQ(vl2_sprites_slot_part(0), 0);
    EXPECT_EQ(vl2_sprites_slot_part(1), 1);
    EXPECT_EQ(vl2_sprites_slot_part(2), -1);
    EXPECT_EQ(vl2_sprites_stat(0), 3u);
    // Stage 1: every part behind the background.
    ram()[0x2A] = 1;
    begin_frame();
    draw_object({3, 0x340, {{0, 90, scene::SPR_BODY, 0x01}}});
    EXPECT_EQ(vl2_sprites_collected(&n)[0].attr, 0x21);
    EXPECT_EQ(vl2_sprites_add_native(10, 20, 1, 0, -1, 0), 1);
    EXPECT_EQ(vl2_sprites_collected(&n)[1].attr, 0x20);
}

TEST_F(Vl2Sprites, CapCountedAndAFullFrameTakesNoOamOnlyParts) {
    begin_frame();
    // Parts right of the screen never reach the OAM but are all collected.
    draw_object({4, 0x3F8, std::vector<Part>(300, Part{16, 40, scene::SPR_BALL, 0})});
    int n;
    vl2_sprites_collected(&n);
    EXPECT_EQ(n, 256);
    EXPECT_EQ(vl2_sprites_stat(2), 44u);
    EXPECT_EQ(ram()[0x06], 0);
    // An OAM entry nobody wrote.
    ram()[0x200 + 4 * 63] = 100;
    harness::reach(0xD019);
    EXPECT_EQ(g_vl2_frame.count, 256);
    EXPECT_EQ(vl2_sprites_stat(5), 0u);
    for (int i = 0; i < 256; ++i) ASSERT_FALSE(g_vl2_frame.parts[i].flags & VL2_PART_OAM_ONLY);
}

TEST_F(Vl2Sprites, PhantomPartsLeaveTheOamAndRestoreRamZero) {
    g_vl2_spawns = 0;
    g_vl2_view_width = 426;
    begin_frame();
    // 300 pixels right of the camera: the game's $00 holds 44.
    draw_object({6, 0x300 + 300, {{-8, 80, scene::SPR_BODY, 0}, {0, 80, scene::SPR_BODY, 0}}});
    int n;
    const vl2_ws_part *p = vl2_sprites_collected(&n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(p[0].x, 292);
    EXPECT_EQ(p[1].x, 300);
    EXPECT_EQ(vl2_sprites_stat(1), 2u);
    EXPECT_EQ(ram()[0x06], 0);  // nothing reached the OAM (no wrapped copy at 44)
    EXPECT_EQ(ram()[0x00], 44);  // restored at part-join
    // The part site's own answer: $00 = 255, A = 127, N clear.
    harness::machine().regs.p = 0xA4;
    reach_x(0xCECE, 0, 0xF8);
    EXPECT_EQ(harness::machine().regs.a, 127);
    EXPECT_EQ(harness::machine().regs.p, 0x24);
    EXPECT_EQ(ram()[0x00], 255);
    reach_x(0xCEED, 0);
    EXPECT_EQ(ram()[0x00], 44);
    // Classic spawns, or the stock width without co-op: the wrapped copy.
    g_vl2_view_width = 256;
    begin_frame();
    draw_object({6, 0x300 + 300, {{0, 80, scene::SPR_BODY, 0}}});
    EXPECT_EQ(ram()[0x06], 4);
    EXPECT_EQ(ram()[0x203], 44);
    EXPECT_EQ(vl2_sprites_stat(1), 3u);
    g_vl2_view_width = 426;
    g_vl2_spawns = 1;
    begin_frame();
    draw_object({6, 0x300 + 300, {{0, 80, scene::SPR_BODY, 0}}});
    EXPECT_EQ(ram()[0x06], 4);
    // An object really on screen is not a phantom.
    g_vl2_spawns = 0;
    begin_frame();
    draw_object({6, 0x300 + 100, {{0, 80, scene::SPR_BODY, 0}}});
    EXPECT_EQ(ram()[0x06], 4);
    EXPECT_EQ(vl2_sprites_stat(1), 3u);
}

TEST_F(Vl2Sprites, HealthBarsMarkTheirEntries) {
    begin_frame();
    for (int e = 0; e < 64; ++e) ram()[0x200 + 4 * e] = 0xF8;
    ram()[0x06] = 240;  // entry 60
    draw_bar(16);
    ram()[0x06] = 8;  // entry 2
    draw_bar(24);
    end_frame(false);
    int bars = 0, others = 0;
    for (int i = 0; i < g_vl2_frame.count; ++i) {
        const vl2_ws_part &p = g_vl2_frame.parts[i];
        if (p.flags & VL2_PART_HUD) {
            ++bars;
            EXPECT_TRUE((p.oam_slot >= 60 && p.oam_slot <= 63) || (p.oam_slot >= 2 && p.oam_slot <= 8)) << +p.oam_slot;
        } else if (p.flags & VL2_PART_OAM_ONLY) {
            ++others;
        }
    }
    EXPECT_EQ(bars, 4 + 7);
    EXPECT_EQ(vl2_sprites_stat(4), 11u);
    EXPECT_EQ(others, 0);  // the rest of the OAM is hidden (y $F8)
}

TEST_F(Vl2Sprites, LatchHeaderRunsAndVerticalTargets) {
    ASSERT_TRUE(vl2_ws_option(nullptr, "--widescreen", "16:9"));
    begin_frame();
    set_camera(0x250);
    ram()[0x14] = 0;
    ram()[0x15] = 3;
    ram()[0x38] = 0;
    ram()[0x37] = 0;
    end_frame();
    const vl2_ws_frame &f = g_vl2_frame;
    EXPECT_EQ(f.version, 7);
    EXPECT_EQ(f.valid, 1);
    EXPECT_EQ(f.sprites_ran, 1);
    EXPECT_EQ(f.stage, 2);
    EXPECT_EQ(f.camera_x, 0x250);
    EXPECT_EQ(f.scene, 1);
    EXPECT_EQ(f.camera_screen, 2);
    EXPECT_EQ(f.run_first, 0);  // sections 0 and 1 joined: screens 0-7
    EXPECT_EQ(f.run_last, 7);
    EXPECT_EQ(f.target_run_last, 7);
    // Going down from the last screen of section 1 (vertical link to 8-11).
    harness::reach(0xD019);
    EXPECT_EQ(f.sprites_ran, 0);
    set_camera(0x700);
    ram()[0x14] = 4;
    ram()[0x15] = 7;
    ram()[0x38] = 1;
    ram()[0x37] = 3;
    harness::reach(0xD019);
    EXPECT_EQ(f.section_first, 4);
    EXPECT_EQ(f.target_first, 8);
    EXPECT_EQ(f.target_last, 11);
    EXPECT_EQ(f.camera_screen, 8);
    EXPECT_EQ(f.target_run_first, 8);
    EXPECT_EQ(f.target_run_last, 11);
    // Arrived one screen past the section: it becomes the section.
    set_camera(0x800);
    harness::reach(0xD019);
    EXPECT_EQ(f.section_first, 8);
    EXPECT_EQ(f.section_last, 11);
    EXPECT_EQ(f.run_first, 8);
    // With the mod off the run is the section.
    ASSERT_TRUE(vl2_ws_option(nullptr, "--widescreen", "off"));
    vl2_noflicker_set(true);  // the sites stay on for no-flicker
    set_camera(0x250);
    ram()[0x14] = 0;
    ram()[0x15] = 3;
    ram()[0x38] = 0;
    ram()[0x37] = 0;
    harness::reach(0xD019);
    EXPECT_EQ(f.run_last, 3);
    // The menu keeps the camera of a valid frame.
    vl2_scene_set(2);
    set_camera(0x900);
    harness::reach(0xD019);
    EXPECT_EQ(f.camera_x, 0x250);
    EXPECT_EQ(f.scene, 2);
}

TEST_F(Vl2Sprites, OamOnlyPartsCrossCheckAndHiddenParts) {
    begin_frame();
    draw_object({3, 0x340, {{0, 90, scene::SPR_BODY, 0}, {8, 90, scene::SPR_BODY, 0}}});
    // The game changes an attribute after the part hook and an entry that
    // no part wrote appears; a collected part is made to differ.
    ram()[0x202] = 0x43;
    ram()[0x06] = 8;
    ram()[0x208] = 120;
    ram()[0x209] = scene::SPR_BALL;
    ram()[0x20A] = 1;
    ram()[0x20B] = 77;
    ram()[0x06] = 12;
    ram()[0x205] = 9;  // tile differs from the collected one
    end_frame();
    const vl2_ws_frame &f = g_vl2_frame;
    ASSERT_EQ(f.count, 3);
    EXPECT_EQ(f.parts[0].attr, 0x43);
    EXPECT_EQ(f.parts[0].oam_slot, 0);
    EXPECT_EQ(f.parts[2].flags, VL2_PART_OAM_ONLY);
    EXPECT_EQ(f.parts[2].x, 77);
    EXPECT_EQ(f.parts[2].oam_slot, 2);
    int emit, total, mism;
    EXPECT_EQ(vl2_sprites_pose(&emit, &total, &mism), 1);
    EXPECT_EQ(vl2_sprites_stat(5), 1u);
}

TEST_F(Vl2Sprites, OrderWithAndWithoutNoFlicker) {
    auto frame = [] {
        begin_frame();
        draw_object({9, 0x340, {{0, 90, scene::SPR_BALL, 0}}});
        draw_object({0, 0x350, {{0, 90, scene::SPR_BODY, 0}}});
        draw_object({4, 0x360, {{0, 90, scene::SPR_BALL, 0}, {8, 90, scene::SPR_BALL, 0}}});
        ram()[0x06] = 16;
        draw_bar(8);
        ram()[0x06] = 16 + 28;
        end_frame();
        std::vector<int> xs;
        for (int i = 0; i < g_vl2_frame.count; ++i) xs.push_back(g_vl2_frame.parts[i].x);
        return xs;
    };
    // The game's OAM order.
    EXPECT_EQ(frame(), (std::vector<int>{0x40, 0x50, 0x60, 0x68, 8, 8, 8, 8, 8, 8, 8}));
    vl2_noflicker_set(true);
    // Bars first, then the player, then objects by slot.
    EXPECT_EQ(frame(), (std::vector<int>{8, 8, 8, 8, 8, 8, 8, 0x50, 0x60, 0x68, 0x40}));
}

TEST_F(Vl2Sprites, ExtraAndNativeParts) {
    begin_frame();
    EXPECT_EQ(vl2_sprites_world_extra(500, 60, 1, 0), 1);
    EXPECT_EQ(vl2_sprites_character_extra(-20, 60, 1, 0, 0), 1);
    vl2_sprites_set_object(7);
    EXPECT_EQ(vl2_sprites_add_native(10, 60, 2, 1, 5, 5), 2);
    EXPECT_EQ(vl2_sprites_add_native(12, 60, 2, 1, -1, 6), 3);
    vl2_sprites_set_object(-1);
    int n;
    const vl2_ws_part *p = vl2_sprites_collected(&n);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(p[0].flags, VL2_PART_EMITTED);
    EXPECT_EQ(p[1].flags, VL2_PART_CHARACTER);
    EXPECT_EQ(p[2].flags, VL2_PART_EMITTED);
    EXPECT_EQ(p[3].flags, 0);
    EXPECT_EQ(vl2_sprites_slot_part(5), 2);
    EXPECT_EQ(vl2_sprites_stat(8), 2u);
    // Refusals: disabled, inside a scope, full.
    vl2_sprites_configure(false);
    EXPECT_EQ(vl2_sprites_add_native(1, 1, 1, 1, -1, 0), -1);
    EXPECT_EQ(vl2_sprites_part_count(), 0);
    EXPECT_EQ(vl2_sprites_part_tile(0), -1);
    vl2_sprites_configure(true);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_EQ(vl2_sprites_add_native(1, 1, 1, 1, -1, 0), -1);
    cyc_mod_isolate_end();
    while (vl2_sprites_part_count() < 256) vl2_sprites_world_extra(0, 0, 0, 0);
    const u64 dropped = vl2_sprites_stat(2);
    EXPECT_EQ(vl2_sprites_add_native(1, 1, 1, 1, -1, 0), -1);
    EXPECT_EQ(vl2_sprites_world_extra(0, 0, 0, 0), 0);
    EXPECT_EQ(vl2_sprites_character_extra(0, 0, 0, 0, 1), -1);
    EXPECT_EQ(vl2_sprites_stat(2), dropped + 3);
    // Part marks.
    vl2_sprites_mark_character(1, 77);
    EXPECT_EQ(p[1].character, 77);
    vl2_sprites_set_part_tile(1, 9);
    EXPECT_EQ(vl2_sprites_part_tile(1), 9);
    vl2_sprites_mark_pickup(0, 0xC0);
    EXPECT_EQ(p[0].flags, 0xC1);
}

TEST_F(Vl2Sprites, SceneSites) {
    struct Case {
        u16 site;
        int before, after;
    } cases[] = {{0x80AB, 0, 1}, {0x8000, 1, 0}, {0x8003, 1, 2}, {0x8003, 0, 0}, {0x8003, 2, 2}, {0x8006, 2, 0},
                 {0x8009, 1, 0}, {0x800C, 1, 0}, {0x800F, 1, 0}, {0x8012, 1, 0}, {0x8603, 1, 0}, {0x8606, 1, 0},
                 {0x8609, 1, 0}, {0xCC77, 0, 1}};
    for (const Case &c : cases) {
        vl2_scene_set(c.before);
        harness::reach(c.site);
        EXPECT_EQ(vl2_scene_get(), c.after) << std::hex << c.site;
    }
    vl2_scene_set(7);
    EXPECT_EQ(vl2_scene_get(), 1);
}

// Overflow recovery: slot 5 is active and did not draw (OAM full while
// slot 4 drew); the scripted routines draw through the OAM buffer and move
// object and scratch RAM, which the scope undoes.
TEST_F(Vl2Sprites, OverflowRecovery) {
    vl2_noflicker_set(true);
    std::vector<u8> seen_1f;
    auto writes = [&](harness::Game &g, int entries, u8 tile) {
        seen_1f.push_back(g.read(0x1F));
        for (int k = 0; k < entries; ++k) {
            g.write(static_cast<u16>(0x200 + 4 * k), static_cast<u8>(100 + k));
            g.write(static_cast<u16>(0x201 + 4 * k), tile);
            g.write(static_cast<u16>(0x202 + 4 * k), 0);
            g.write(static_cast<u16>(0x203 + 4 * k), static_cast<u8>(120 + 8 * k));
        }
        g.write(0x06, static_cast<u8>(4 * entries));
        g.write(0x10, 0x99);                   // scratch RAM
        g.write(static_cast<u16>(0x680 + g.regs().x), 0x55);  // animation bytes
        return harness::End::returned;
    };
    harness::set_routine(0xCDE7, [&](harness::Game &g) { return writes(g, 2, scene::SPR_BALL); });
    harness::set_routine(0xCD97, [&](harness::Game &g) { return writes(g, 1, scene::SPR_BODY); });
    harness::set_routine(0xCDBF, [&](harness::Game &g) { return writes(g, 1, scene::SPR_BODY); });
    harness::set_routine(0xCEF9, [&](harness::Game &g) { return writes(g, 1, scene::SPR_BALL); });
    harness::set_routine(0xCF5D, [&](harness::Game &g) { return writes(g, 3, scene::SPR_BAR); });
    ram()[0x1C] = 0;
    ram()[0x420 + 5] = 0x80;
    ram()[0x440 + 5] = 4;
    ram()[0x460 + 5] = 0x20;  // world x $420: 288 right of the camera
    begin_frame();
    draw_object({4, 0x320, {{0, 60, scene::SPR_BODY, 0}, {8, 60, scene::SPR_BODY, 0}}});
    harness::reach(0xCEF7);  // the game found its OAM full while drawing slot 4
    const std::vector<u8> before(ram(), ram() + 2048);
    const harness::Machine m_before = harness::machine();
    harness::reach(0xCCE5);
    EXPECT_EQ(std::vector<u8>(ram(), ram() + 2048), before);
    EXPECT_EQ(std::memcmp(harness::machine().ciram, m_before.ciram, sizeof m_before.ciram), 0);
    int n;
    const vl2_ws_part *p = vl2_sprites_collected(&n);
    // Slot 4 (overflowing, c0 = 2): its native parts hidden, one redrawn
    // part; slot 5: two extras; the bars: three.
    ASSERT_EQ(n, 2 + 1 + 2 + 3);
    EXPECT_TRUE(vl2_sprites_dead(0));
    EXPECT_TRUE(vl2_sprites_dead(1));
    EXPECT_EQ(p[2].x, 120 + 0x20 - 128);  // entry x + d - 128, d = $320 - $300
    EXPECT_EQ(p[3].x, 120 + 0x120 - 128);
    EXPECT_EQ(p[4].x, 128 + 0x120 - 128);
    EXPECT_EQ(p[3].tile, scene::SPR_BALL);
    EXPECT_EQ(p[5].flags, VL2_PART_HUD);
    EXPECT_EQ(p[5].x, 120);
    // Each object lands mid-screen; the bars run with the last object's $1F.
    EXPECT_EQ(seen_1f, (std::vector<u8>{(0x20 + 128) & 255, (0x20 + 128) & 255, (0x20 + 128) & 255}));
    EXPECT_EQ(vl2_sprites_stat(6), 1u);
    EXPECT_EQ(vl2_sprites_stat(7), 2u);
    EXPECT_EQ(vl2_sprites_stat(8), 6u);
    EXPECT_EQ(vl2_sprites_stat(9), 1u);
    EXPECT_EQ(vl2_sprites_stat(10), 0u);
    // The latch hides the dead parts and leaves out the bars' OAM entries.
    harness::reach(0xD019);
    int hidden = 0;
    for (int i = 0; i < g_vl2_frame.count; ++i) hidden += g_vl2_frame.parts[i].y == 255;
    EXPECT_EQ(hidden, 2);
    // Slot 5 drew in isolation: its animation bytes were kept as a shadow
    // and are handed back to it next time, inside the scope.
    std::vector<u8> anim_seen;
    harness::set_routine(0xCDE7, [&](harness::Game &g) {
        anim_seen.push_back(g.read(static_cast<u16>(0x680 + g.regs().x)));
        return writes(g, 1, scene::SPR_BALL);
    });
    begin_frame();
    draw_object({4, 0x320, {{0, 60, scene::SPR_BODY, 0}}});
    harness::reach(0xCEF7);
    ASSERT_EQ(ram()[0x685], 0);
    harness::reach(0xCCE5);
    EXPECT_EQ(anim_seen, std::vector<u8>{0x55});
    EXPECT_EQ(ram()[0x685], 0);
    // A failing routine is counted, ends the loop, and the machine is as before.
    harness::set_routine(0xCDE7, [](harness::Game &) { return harness::End::jam; });
    begin_frame();
    draw_object({4, 0x320, {{0, 60, scene::SPR_BODY, 0}}});
    harness::reach(0xCEF7);
    const std::vector<u8> before2(ram(), ram() + 2048);
    harness::reach(0xCCE5);
    EXPECT_EQ(std::vector<u8>(ram(), ram() + 2048), before2);
    EXPECT_EQ(vl2_sprites_stat(10), 1u);
    // Without no-flicker only the full frame is counted.
    vl2_noflicker_set(false);
    vl2_sprites_configure(true);
    begin_frame();
    harness::reach(0xCEF7);
    const size_t calls = harness::routine_calls().size();
    harness::reach(0xCCE5);
    EXPECT_EQ(harness::routine_calls().size(), calls);
    EXPECT_EQ(vl2_sprites_stat(6), 4u);
}

TEST_F(Vl2Sprites, FrameBlock) {
    begin_frame();
    draw_object({3, 0x340, {{0, 90, scene::SPR_BODY, 0}}});
    end_frame();
    begin_frame();
    draw_object({3, 0x340, {{0, 90, scene::SPR_BALL, 0}}});
    std::vector<u8> b(VL2_WS_FRAME_BLOCK + 8);
    EXPECT_EQ(vl2_sprites_block_get(b.data(), VL2_WS_FRAME_BLOCK - 1), -1);
    ASSERT_EQ(vl2_sprites_block_get(b.data(), static_cast<int>(b.size())), VL2_WS_FRAME_BLOCK);
    b.resize(VL2_WS_FRAME_BLOCK);
    i32 version;
    std::memcpy(&version, b.data(), 4);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(std::memcmp(b.data() + 5968, "40GP", 4), 0);
    EXPECT_EQ(b[288 + 3], scene::SPR_BODY);   // the latched part's tile
    EXPECT_EQ(b[2848 + 3], scene::SPR_BALL);  // the collection's
    EXPECT_TRUE(vl2_sprites_block_valid(b.data(), VL2_WS_FRAME_BLOCK));
    struct Case {
        const char *what;
        size_t at;
        u8 value;
        size_t size;
    } cases[] = {{"short", 0, 7, VL2_WS_FRAME_BLOCK - 1}, {"version", 0, 6, VL2_WS_FRAME_BLOCK},
                 {"magic", 5971, 'Q', VL2_WS_FRAME_BLOCK}, {"final arena 2", 25, 2, VL2_WS_FRAME_BLOCK},
                 {"boss arena 2", 26, 2, VL2_WS_FRAME_BLOCK}, {"frame count 257", 285, 1, VL2_WS_FRAME_BLOCK},
                 {"collection count 257", 5409, 1, VL2_WS_FRAME_BLOCK}};
    for (const Case &c : cases) {
        std::vector<u8> bad = b;
        bad[c.at] = c.value;
        if (c.what == std::string("frame count 257")) bad[284] = 1;
        if (c.what == std::string("collection count 257")) bad[5408] = 1;
        bad.resize(c.size);
        EXPECT_FALSE(vl2_sprites_block_valid(bad.data(), static_cast<unsigned>(bad.size()))) << c.what;
    }
    // Round trip.
    const vl2_ws_frame saved = g_vl2_frame;
    begin_frame();
    std::memset(&g_vl2_frame, 0, sizeof g_vl2_frame);
    ASSERT_TRUE(vl2_sprites_block_set(b.data(), VL2_WS_FRAME_BLOCK));
    EXPECT_EQ(std::memcmp(&g_vl2_frame, &saved, sizeof saved), 0);
    int n;
    EXPECT_EQ(vl2_sprites_collected(&n)[0].tile, scene::SPR_BALL);
    EXPECT_EQ(n, 1);
    // The legacy 2,848-byte block restores the frame alone.
    std::vector<u8> legacy(b.begin(), b.begin() + 2848);
    legacy[23] = 1;
    legacy[24] = 0x42;
    ASSERT_TRUE(vl2_sprites_block_set(legacy.data(), 2848));
    EXPECT_EQ(g_vl2_frame.count, saved.count);
    vl2_sprites_collected(&n);
    EXPECT_EQ(n, 0);
    std::vector<u8> again(VL2_WS_FRAME_BLOCK);
    vl2_sprites_block_get(again.data(), VL2_WS_FRAME_BLOCK);
    EXPECT_EQ(again[23], 1);
    EXPECT_EQ(again[24], 0x42);
    // Anything else: the reset state, still reported as taken.
    ASSERT_TRUE(vl2_sprites_block_set(b.data(), 100));
    EXPECT_EQ(g_vl2_frame.valid, 0);
    EXPECT_EQ(g_vl2_frame.version, 7);
}

}  // namespace
