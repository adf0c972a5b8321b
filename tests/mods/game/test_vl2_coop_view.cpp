// The co-op view against the engine harness scene: the split, single-seat
// and shared compositions checked pixel by pixel against the scene
// builder's own placement, the PPU background path, behind-background
// sprites, the stage 3 and 4 view palettes, the HUD capture and drawing,
// the labels and their font, the save blocks, the compositor's use of the
// view, and the pictures a person looks at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cyc/cyc_mod.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"
#include "platform/qp_png.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_coop.h"
#include "tests/mods/game/harness_present.h"
#include "tests/mods/game/scene.h"

// Allocations counted while a composition runs (composing allocates nothing).
namespace {
// Counts calls to the replaced operator new while g_counting is true. The array form of new
// reaches it too, because the default array new forwards to the plain one.
long g_news = 0;
bool g_counting = false;
}  // namespace
// Replaces the global allocator for the whole test program. A size of zero is raised to one,
// because malloc(0) may return null while operator new has to return a usable pointer or throw.
void *operator new(std::size_t n) {
    if (g_counting) ++g_news;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both the plain and the sized delete must end in free, since the memory came from malloc above.
// Change the three together.
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

u8 *ram() { return harness::machine().ram; }
vl2_coop_state &C() { return vl2_coop_record(); }
vl2_ws_frame &F() { return g_vl2_frame; }
constexpr u32 BLACK = 0xFF000000u, WHITE = 0xFFFFFFFFu;
// World x 384, which is 256 + 128. A 256-pixel view from here begins halfway through a section, so
// the tests cross a section boundary at column 128.
constexpr int CAM = 0x180;

// Builds a stage's data and makes it the current program. The lists, menu data and item types must
// be in the payload before set_payload, because the payload is moved away there. The old world is
// released before vl2_world_init builds one from the new data. A failed ASSERT here returns from
// this helper, not from the test that called it.
void install(int stage, const scene::StageLists &lists = {}, const std::vector<u8> &item_types = {}) {
    scene::install(stage);
    harness::machine().chr_page_is_ram = 0xFF;
    std::vector<u8> p = scene::build_payload(stage);
    harness::put_menu_data(p);
    if (!lists.enemies.empty() || !lists.items.empty()) scene::put_lists(p, stage, lists);
    harness::put_item_types(p, item_types);
    // Brings the payload to the full program size after the pieces above have been put in,
    // whatever length they left it at.
    p.resize(scene::PRG_SIZE);
    scene::set_payload(std::move(p));
    vl2_world_release();
    ASSERT_TRUE(vl2_world_init());
    vl2_world_reset();
}

// Places a seat by writing the high byte of x to $440 and the low byte to $460. For example x $580
// is stored as 5 and $80. The write goes through vl2_coop_set_value and not plain RAM, so it
// reaches the chosen seat's own values. $4A0 gets 150 for both seats.
void seat_at(int s, int x) {
    vl2_coop_set_value(s, 0x440, static_cast<u8>(x >> 8));
    vl2_coop_set_value(s, 0x460, static_cast<u8>(x & 255));
    vl2_coop_set_value(s, 0x4A0, 150);
}

// The expected colour of a world pixel by the scene builder's own placement, independent of the
// code under test. The opaque flag that background_pixel returns is dropped here; the sprite test
// calls it directly because it needs that flag.
u32 builder(int wx, int y) {
    u32 c;
    scene::background_pixel(wx, y, &c);
    return c;
}

// Puts co-op in a running stage 2 with a hand-filled frame record, so a test can change one field
// and compose at once. Seat one stands at CAM + 128, so its view begins exactly at CAM; seat two
// at $580 has its view begin at $500. Sections 0 to 11 bound the seat views, and the run of
// sections 0 to 3 bounds the shared one.
class Vl2CoopView : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        harness::clear_routines();
        ASSERT_TRUE(harness::start_session());
        harness::script_menu_routines();
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "split"));
        const cyc_host_extras_table *x = cyc_host_extras();
        x->power_on(x->user);
        vl2_scene_set(1);
        vl2_coop_build_addresses();
        C().started = 1;
        ram()[0x2A] = 2;
        install(2);
        scene::place_camera(CAM);
        // With capture off the view has to compose the background itself, which is what the
        // comparisons with builder() need. One test turns it on for a few lines.
        harness::present().capture = false;
        for (int s = 0; s < 2; ++s) {
            vl2_coop_set_value(s, 0x2C, 3);
            // 28 is seven segments of four units, so both life bars are full unless a test sets
            // another value.
            vl2_coop_set_value(s, 0x6C0, 28);
        }
        seat_at(0, CAM + 128);
        seat_at(1, 0x580);
        // The record is global and outlives a test, so it is cleared before the fields are set.
        // That also returns the part count and the transition flag to zero.
        std::memset(&F(), 0, sizeof F());
        F().version = VL2_WS_FRAME_VERSION;
        F().valid = 1;
        F().scene = 1;
        F().stage = 2;
        F().camera_x = CAM;
        F().section_first = 0;
        F().section_last = 11;
        F().run_first = 0;
        F().run_last = 3;
    }
    void TearDown() override {
        vl2_coop_option(nullptr, "--coop", "off");
        vl2_world_release();
    }
    // Appends a sprite part to the frame record. x is relative to camera_x, and the sprite's first
    // row appears at y + 1, as the tests that compare sprite pixels expect. The slot is cleared
    // first, so fields not given here hold nothing from an earlier frame.
    static void part(int x, int y, u8 tile, u8 attr, u8 flags = 0) {
        vl2_ws_part &p = F().parts[F().count++];
        p = vl2_ws_part{};
        p.x = static_cast<i16>(x);
        p.y = static_cast<u8>(y);
        p.tile = tile;
        p.attr = attr;
        p.flags = flags;
    }
};

// The sprite pixel (or 0) of tile at pattern table $1000, row i, column k.
int sprite_value(u8 tile, int i, int k, u8 attr) {
    // A tile is 16 bytes: eight rows of the low bit plane, then eight of the high one. Bit 7 is
    // the leftmost pixel, so column k reads bit 7 - k unless attribute bit $40 mirrors it. Bit $80
    // takes the rows from the bottom up. The result is 0 to 3, and 0 is transparent.
    const u8 *t = harness::machine().chr_ram + 0x1000 + 16 * tile;
    const int fy = (attr & 0x80) ? 7 - i : i, b = (attr & 0x40) ? k : 7 - k;
    return (t[fy] >> b & 1) | (t[fy + 8] >> b & 1) << 1;
}

void write_png(const char *name, const std::vector<u32> &pixels, int w) {
    const std::string path = std::string(VL2_PICTURES) + "/" + name;
    EXPECT_TRUE(qp_png_write_file(path.c_str(), pixels.data(), w, 240, w)) << path;
}

}  // namespace

TEST_F(Vl2CoopView, SplitAt512IsTwoFullScenesAndABlackColumn) {
    std::vector<u32> out(512 * 240, 0);
    ASSERT_EQ(vl2_coop_view(out.data(), 512, 240), 1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 512; ++x) {
            // The black column covers the right view's first column and does not push the view
            // along. Output column 257 is therefore column 1 of seat two's view, at world x $500 +
            // 1.
            const u32 want = x < 256 ? builder(CAM + x, y) : x == 256 ? BLACK : builder(0x580 - 128 + x - 256, y);
            ASSERT_EQ(out[y * 512 + x], want) << x << "," << y;
        }
    // The player-two view follows seat two's camera wherever seat one is.
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "p2"));
    // Seat one is put on either side of seat two's view, so a view that followed the wrong seat
    // would fail in both rounds.
    for (int one : {0x100, 0x800}) {
        seat_at(0, one);
        std::vector<u32> p2(256 * 240);
        ASSERT_EQ(vl2_coop_view(p2.data(), 256, 240), 1);
        for (int y = 0; y < 240; y += 3)
            for (int x = 0; x < 256; ++x) ASSERT_EQ(p2[y * 256 + x], builder(0x580 - 128 + x, y)) << x << "," << y;
    }
    // The left edge stays inside the sections.
    seat_at(1, 40);
    // Seat two at x 40 would put the left edge at 40 - 128 = -88. With the first section set to 1
    // the edge is held at 256, so output column 10 shows world x 266.
    F().section_first = 1;
    std::vector<u32> p2(256 * 240);
    ASSERT_EQ(vl2_coop_view(p2.data(), 256, 240), 1);
    EXPECT_EQ(p2[100 * 256 + 10], builder(256 + 10, 100));
    // Every condition that declines.
    struct Decline {
        const char *what;
        void (*set)();
        int width, height;
    };
    // Each row changes one thing from a state that does compose, so a refusal can be put down to
    // that row alone. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    const Decline declines[] = {
        {"co-op off", [] { vl2_coop_option(nullptr, "--coop", "off"); }, 256, 240},
        {"shared view", [] { vl2_coop_option(nullptr, "--coop-view", "shared"); }, 256, 240},
        {"height", [] {}, 256, 239},
        {"no frame", [] { F().valid = 0; }, 256, 240},
        {"not stage play", [] { F().scene = 2; }, 256, 240},
    };
    for (const Decline &d : declines) {
        // Restores the composing state before every row, because the row before may have turned
        // co-op off or changed the view, the valid flag or the scene.
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "p1"));
        F().valid = 1;
        F().scene = 1;
        d.set();
        std::vector<u32> o(864 * 240, 5);
        EXPECT_EQ(vl2_coop_view(o.data(), d.width, d.height), 0) << d.what;
        // A declined call must leave the caller's picture alone. The buffer is filled with 5, so a
        // cleared or partly drawn first pixel would show.
        EXPECT_EQ(o[0], 5u) << d.what;
    }
}

TEST_F(Vl2CoopView, SpritesAndTheBehindBackgroundAttribute) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "p1"));
    // A body in front, a ball behind the background straddling the ground
    // line (row 192 begins the ground), a bar part (never drawn by the view).
    part(60, 100, scene::SPR_BODY, 1);
    // Attribute bit $20 puts the ball behind the background and the low two bits pick palette 2.
    // At y 186 its rows land on 187 to 194: five above the ground line and three on it.
    part(120, 186, scene::SPR_BALL, 0x20 | 2);
    part(200, 100, scene::SPR_BAR, 0, VL2_PART_HUD);
    std::vector<u32> out(256 * 240);
    ASSERT_EQ(vl2_coop_view(out.data(), 256, 240), 1);
    int hidden = 0, shown = 0;
    for (int n = 0; n < 3; ++n) {
        const vl2_ws_part &p = F().parts[n];
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 8; ++k) {
                const int x = p.x + k, y = p.y + i + 1;
                u32 bg;
                const bool opaque = scene::background_pixel(CAM + x, y, &bg);
                const int v = sprite_value(p.tile, i, k, p.attr);
                u32 want = bg;
                // A sprite pixel is expected where its value is not zero, the part is not a bar
                // part, and it is not a behind-background pixel over an opaque background pixel.
                // Everywhere else the background must show through unchanged.
                if (v && !(p.flags & VL2_PART_HUD) && !((p.attr & 0x20) && opaque))
                    want = vl2_coop_color(0, p.attr & 3, v, p.flags);
                if (v && (p.attr & 0x20)) (opaque ? hidden : shown) += 1;
                ASSERT_EQ(out[y * 256 + x], want) << n << ": " << x << "," << y;
            }
    }
    // Both counts must be above zero, otherwise the ball did not straddle the ground line and the
    // behind-background rule was not put to the test on both sides.
    EXPECT_GT(hidden, 0);
    EXPECT_GT(shown, 0);
}

TEST_F(Vl2CoopView, PpuBackgroundPathMaskAndCapturedPicture) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "p1"));
    // The transition flag selects the path that rebuilds the background from what the PPU shows,
    // row by row, so the mask values set below take effect.
    F().transition = 1;
    seat_at(0, CAM + 128);
    harness::Picture &pic = harness::picture();
    // In the PPU mask, bit $08 turns the background on and bit $02 shows it in the left 8 columns.
    // $18 has the first but not the second; $10 has neither. Hidden pixels must take the universal
    // background colour, not black.
    pic.mask[10] = 0x18;  // the left 8 columns hidden
    pic.mask[20] = 0x10;  // no background
    std::vector<u32> out(256 * 240);
    ASSERT_EQ(vl2_coop_view(out.data(), 256, 240), 1);
    const u32 universal = cyc_render_color(0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool shown = y == 20 ? false : y == 10 ? x >= 8 : true;
            ASSERT_EQ(out[y * 256 + x], shown ? builder(CAM + x, y) : universal) << x << "," << y;
        }
    // The camera the PPU shows, not the seat's: seat one far away changes nothing.
    seat_at(0, 0x900);
    // This buffer starts at zero and the call's result is not looked at. The comparison with the
    // earlier picture is what proves that it was drawn.
    std::vector<u32> again(256 * 240);
    vl2_coop_view(again.data(), 256, 240);
    EXPECT_EQ(again, out);
    // A captured background picture replaces the background.
    harness::Present &pr = harness::present();
    // Every pixel carries its own index, so a shifted or transposed copy cannot pass. The step of
    // 97 below is odd, so the samples move through all 256 columns without testing each pixel.
    for (int i = 0; i < 256 * 240; ++i) pr.background[i] = 0xFF000000u | static_cast<u32>(i);
    pr.background_complete = true;
    pr.capture = true;
    vl2_coop_view(out.data(), 256, 240);
    for (int i = 0; i < 256 * 240; i += 97) ASSERT_EQ(out[i], 0xFF000000u | static_cast<u32>(i));
    pr.capture = false;
}

TEST_F(Vl2CoopView, SharedViewPlacement) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "shared"));
    seat_at(0, CAM + 100);
    seat_at(1, CAM + 300);
    part(30, 100, scene::SPR_BODY, 1);
    const int W = 864;
    std::vector<u32> out(W * 240);
    ASSERT_EQ(vl2_coop_shared_fallback(out.data(), W, 240), 1);
    int x0 = 0;
    // The bounds match the frame's run of sections 0 to 3: 4 * 256 = 1024. At a width of 864 a
    // left edge beyond 160 would show world past the end of the run.
    const int lo = 0, hi = 4 * 256;
    // The left edge comes from the same two functions the view code offers, in two steps: the
    // placement for the camera, then the co-op adjustment for the two seats. This test therefore
    // checks that the picture agrees with that edge, not that the edge itself is right.
    const int left = vl2_coop_shared_left(vl2_view_left(CAM, W, lo, hi, &x0), W, lo, hi);
    for (int y = 0; y < 240; y += 2)
        for (int x = 0; x < W; ++x) {
            u32 want = builder(left + x, y);
            // The part's x is relative to the camera, but this picture begins at left. Adding CAM
            // gives the world position and subtracting left gives the output column. 101 is the
            // part's y of 100 plus the one-row sprite delay.
            const int sx = x - (30 + CAM - left), sy = y - 101;
            if (sx >= 0 && sx < 8 && sy >= 0 && sy < 8)
                if (const int v = sprite_value(scene::SPR_BODY, sy, sx, 1)) want = vl2_coop_color(0, 1, v, 0);
            ASSERT_EQ(out[y * W + x], want) << x << "," << y << " left " << left;
        }
    // During a transition at 864: the world from the camera, live palette.
    F().transition = 1;
    // The part is removed so that the single pixel compared below can only be background.
    F().count = 0;
    ASSERT_EQ(vl2_coop_shared_fallback(out.data(), W, 240), 1);
    EXPECT_EQ(out[120 * W + 500], builder(CAM + 500, 120));
    // Refusals.
    EXPECT_EQ(vl2_coop_shared_fallback(out.data(), 255, 240), 0);
    EXPECT_EQ(vl2_coop_shared_fallback(out.data(), 865, 240), 0);
    vl2_world_release();
    EXPECT_EQ(vl2_coop_shared_fallback(out.data(), 512, 240), 0);
}

TEST_F(Vl2CoopView, StageThreeZonePalettesAndTheirRecording) {
    scene::StageLists lists;
    // Three items on sections 1, 3 and 7. The types passed to install make the first and last $0F
    // and the middle one 5, so the middle one can be nearest without counting.
    lists.items = {{0x100, 0}, {0x300, 0}, {0x700, 0}};
    install(3, lists, {0x0F, 0x05, 0x0F});
    F().stage = 3;
    ram()[0x2A] = 3;
    u32 live[16], pal[16];
    for (u32 i = 0; i < 16; ++i) live[i] = cyc_render_color(i);
    auto colours = [](int a, int b, int c) {
        return std::vector<u32>{harness::colours[a], harness::colours[b], harness::colours[c]};
    };
    // Returns palette entries 9 to 11 for a view at the given left edge, which are the three that
    // a zone may change. On the way it checks that the other thirteen still equal the live
    // palette.
    auto zone = [&](int left) {
        vl2_coop_view_palette(left, true, pal);
        for (int i = 0; i < 16; ++i)
            if (i < 9 || i > 11) {
                EXPECT_EQ(pal[i], live[i]) << i;
            }
        return std::vector<u32>(pal + 9, pal + 12);
    };
    const std::vector<u32> unchanged(live + 9, live + 12);
    // Entry 0 nearest and on screen: d from bank 14 $9A01 (1).
    EXPECT_EQ(zone(0x180), colours(1, 2, 3));
    // The item state byte set: d = 2.
    ram()[0x140] = 1;
    EXPECT_EQ(zone(0x180), colours(2, 3, 4));
    ram()[0x140] = 0;
    // Nearest is entry 2 (x $700) but its screen is off the view.
    EXPECT_EQ(zone(0x5A0), unchanged);
    // The type-5 entry never counts: near $300 the nearest type $0F is entry 0.
    EXPECT_EQ(zone(0x290), unchanged);  // entry 0's screen ends at $1FF
    // The shared view and an open menu take no effects.
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "shared"));
    EXPECT_EQ(zone(0x180), unchanged);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "split"));
    vl2_coop_menu_record().active = 1;
    EXPECT_EQ(zone(0x180), unchanged);
    vl2_coop_menu_record().active = 0;
    // The zone routine records entry 0's colours: X an enemy slot of type
    // $0F whose item index (at $120 + X - 16) is near entry 0, Y the offset.
    cyc_mod_cpu_regs r;
    // The registers are read first and then changed, so those other than X and Y keep their
    // present values when written back.
    cyc_mod_regs(&r);
    r.x = 20;
    r.y = 5;
    cyc_mod_set_regs(&r);
    ram()[0x400 + 20] = 0x0F;
    ram()[0x120 + 4] = 1;  // item 1 ($300): nearest type $0F is entry 0
    // The hook only watches: the address is reported as not handled, so the game's own routine
    // still runs after the recording.
    EXPECT_EQ(harness::reach(0x998D).handled, false);
    // The block holds 4 bytes of magic, 64 set flags from offset 4 and 64 groups of three colours
    // from offset 68. Offset 4 is therefore the flag of entry 0.
    EXPECT_EQ(vl2_coop_view_palette_bytes()[4], 1);
    EXPECT_EQ(zone(0x180), colours(5, 6, 7));
    // Not recorded: Y 1, another type, an index past 63, isolated, stage 2.
    const u8 before[260] = {};
    std::memcpy(const_cast<u8 *>(before), vl2_coop_view_palette_bytes(), 260);
    struct NoRecord {
        const char *what;
        void (*set)();
    };
    // Each row breaks one condition for recording, and the bytes must then stay as they were after
    // the recording above.
    for (const NoRecord &c : {NoRecord{"Y 1", [] {
                                           cyc_mod_cpu_regs q;
                                           cyc_mod_regs(&q);
                                           q.y = 1;
                                           cyc_mod_set_regs(&q);
                                       }},
                              NoRecord{"type", [] { ram()[0x400 + 20] = 0x12; }},
                              NoRecord{"index 64", [] { ram()[0x120 + 4] = 64; }},
                              NoRecord{"stage 2", [] { ram()[0x2A] = 2; }}}) {
        // Starts from registers and RAM that would record, with item 2, which is itself of type
        // $0F, and Y 9. A recording made by mistake would touch entry 2, which is still unset, so
        // the comparison would see it. The row's change comes last so that it wins.
        cyc_mod_cpu_regs q = r;
        q.y = 9;
        cyc_mod_set_regs(&q);
        ram()[0x400 + 20] = 0x0F;
        ram()[0x120 + 4] = 2;
        ram()[0x2A] = 3;
        c.set();
        vl2_coop_fish_palette_hook(0x998D);
        EXPECT_EQ(std::memcmp(before, vl2_coop_view_palette_bytes(), 260), 0) << c.what;
    }
    // The scene shows the recorded colours: a full composition of seat one.
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "p1"));
    scene::place_camera(CAM);
    std::vector<u32> out(256 * 240);
    ASSERT_EQ(vl2_coop_view(out.data(), 256, 240), 1);
    // The palette is taken for the same left edge that the composed view uses, since seat one
    // stands at CAM + 128. The last row above left $2A at 2, and the zone colours are still
    // expected here and after the reset, so the view palette must not depend on that byte.
    vl2_coop_view_palette(CAM, true, pal);
    for (int y = 0; y < 240; y += 2)
        for (int x = 0; x < 256; ++x) {
            u8 tile, row;
            scene::cell_at(CAM + x, y, &tile, &row);
            const u8 *t = harness::machine().chr_ram + 16 * tile + (y & 7);
            const int b = 7 - ((CAM + x) & 7), v = (t[0] >> b & 1) | (t[8] >> b & 1) << 1;
            // Pixel value 0 shows entry 0 whatever the palette row is. Row 2 with values 1 to 3
            // gives entries 9 to 11, the recorded zone colours.
            ASSERT_EQ(out[y * 256 + x], pal[v ? 4 * row + v : 0]) << x << "," << y;
        }
    // A reset forgets the recording.
    vl2_coop_view_reset();
    EXPECT_EQ(zone(0x180), colours(1, 2, 3));
}

TEST_F(Vl2CoopView, StageFourLevels) {
    scene::StageLists lists;
    lists.enemies = {{0x150, 0x25}, {0x400, 0x27}};
    install(4, lists);
    F().stage = 4;
    ram()[0x2A] = 4;
    // Finds the level by comparing twelve entries with each level's run of colours. The index
    // wraps at 64: level 5 begins at 60 and goes on from 0 after 63, and level 6 begins at 72 - 64
    // = 8. The result is -1 when no level matches, which fails the caller's check and shows that
    // the palette is wrong.
    auto level_of = [](int left) {
        u32 pal[16];
        vl2_coop_view_palette(left, true, pal);
        for (int level = 0; level < 7; ++level) {
            bool all = true;
            for (int j = 0; j < 12; ++j) all = all && pal[j] == harness::colours[(12 * level + j) & 0x3F];
            if (all) return level;
        }
        return -1;
    };
    // Fills an enemy slot directly in RAM: type at $400, $80 at $420 to make it count as alive, x
    // split over $440 and $460, and its remaining strength at $620. The slots add up, so each
    // check below also sees the enemies placed before it.
    auto enemy = [](int slot, u8 type, int x, u8 level) {
        ram()[0x400 + slot] = type;
        ram()[0x420 + slot] = 0x80;
        ram()[0x440 + slot] = static_cast<u8>(x >> 8);
        ram()[0x460 + slot] = static_cast<u8>(x & 255);
        ram()[0x620 + slot] = level;
    };
    // Two independent views: one past only the type $25 entry, one past both.
    EXPECT_EQ(level_of(0x100), 3);
    EXPECT_EQ(level_of(0x500), 0);
    // Alive enemies near the view.
    enemy(16, 0x27, 0x520, 1);
    EXPECT_EQ(level_of(0x500), 2);  // i 0: 3 - 1
    EXPECT_EQ(level_of(0x100), 3);  // not near
    enemy(17, 0x25, 0x180, 1);
    EXPECT_EQ(level_of(0x100), 1);  // i 1, no g, e 1: a
    enemy(18, 0x28, 0x1A0, 2);
    EXPECT_EQ(level_of(0x100), 4);  // g = 3 - 2: level g + 3
    enemy(19, 0x23, 0x1C0, 0);
    EXPECT_EQ(level_of(0x100), 6);  // no type $26 at its x: l = 3
    enemy(20, 0x26, 0x1C0, 2);
    // Slot 20 shares its x with slot 19, so its 2 replaces the default 3 for l. The larger of l =
    // 2 and g = 1 is used, plus 3, which gives 5.
    EXPECT_EQ(level_of(0x100), 5);  // l = 2 beats 3 - 2
    // The two views composed side by side use their own levels.
    seat_at(0, 0x100 + 128);
    seat_at(1, 0x500 + 128);
    std::vector<u32> out(512 * 240);
    ASSERT_EQ(vl2_coop_view(out.data(), 512, 240), 1);
    // Sky pixels show entry 0 of each view's palette.
    EXPECT_EQ(out[8 * 512 + 40], harness::colours[(12 * 5) & 0x3F]);
    // Column 300 is column 44 of the right half. Level 2 begins at colour 24 there, while the left
    // half begins at 60 for level 5, so a single palette used for both halves would fail one of
    // the two checks.
    EXPECT_EQ(out[8 * 512 + 300], harness::colours[(12 * 2) & 0x3F]);
}

TEST_F(Vl2CoopView, HudCaptureAndDrawing) {
    // $6C0 is the life a bar shows, $A9 the weapon and $9D that weapon's energy. Seat two has
    // weapon 0, so its weapon bar must be cleared. The boss values go straight to RAM because they
    // belong to neither seat.
    vl2_coop_set_value(0, 0x6C0, 20);
    vl2_coop_set_value(0, 0xA9, 2);
    vl2_coop_set_value(0, 0x9D, 12);
    vl2_coop_set_value(1, 0x6C0, 9);
    vl2_coop_set_value(1, 0xA9, 0);
    ram()[0xB1] = 3;
    ram()[0x6C1] = 16;
    // A full copy of the machine, because the capture runs the game's own drawing routine and has
    // to put back all 2048 bytes of RAM afterwards.
    const harness::Machine before = harness::machine();
    vl2_coop_hud_capture();
    EXPECT_EQ(std::memcmp(before.ram, harness::machine().ram, 2048), 0) << "the machine is unchanged";
    ASSERT_EQ(vl2_coop_view_hud_valid(), 1);
    ASSERT_EQ(vl2_coop_view_boss_on(), 1);
    // A bar from seven stacked sprites: segment n (rows 8n..8n+7) lit when
    // energy > 4 x (6 - n).
    auto expect_bar = [](const u8 *bar, int energy, u8 attr, const char *what) {
        for (int n = 0; n < 7; ++n) {
            const u8 tile = energy > 4 * (6 - n) ? harness::HUD_LIT : harness::HUD_DARK;
            for (int j = 0; j < 8; ++j)
                for (int c = 0; c < 8; ++c) {
                    const u8 *t = harness::machine().chr_ram + 16 * tile + ((attr & 0x80) ? 7 - j : j);
                    const int v = (t[0] >> (7 - c) & 1) | (t[8] >> (7 - c) & 1) << 1;
                    ASSERT_EQ(bar[(8 * n + j) * 8 + c], v ? 4 * (attr & 3) + v : 0) << what << " " << n << "," << j;
                }
        }
    };
    expect_bar(vl2_coop_view_bar(0, 0), 20, 0, "life one");
    expect_bar(vl2_coop_view_bar(0, 1), 12, 1, "weapon one");
    expect_bar(vl2_coop_view_bar(1, 0), 9, 0, "life two");
    expect_bar(vl2_coop_view_bar(-1, 0), 16, 0x82, "boss");
    for (int i = 0; i < 448; ++i) ASSERT_EQ(vl2_coop_view_bar(1, 1)[i], 0) << "no weapon: cleared";

    // Drawing: seat one's bars at y 20, x 8-15 and 24-31; the boss bar at
    // width - 16; seat two (the alternate character) tinted.
    std::vector<u32> out(256 * 240, 0xFF010203u);
    vl2_coop_hud(out.data(), 256, 240, 0);
    // Compares a drawn bar with its captured bytes: v / 4 is the sprite palette and v % 4 the
    // colour in it, and a zero byte leaves the picture as it was. The tint turns a grey of 100
    // into red 138 and green and blue 91, and keeps pure black black.
    auto check_bar = [&](const std::vector<u32> &pic, int W, const u8 *bar, int seat, int x0, int top, bool tint) {
        for (int r = 0; r < 56; ++r)
            for (int c = 0; c < 8; ++c) {
                const u8 v = bar[r * 8 + c];
                u32 want = 0xFF010203u;
                if (v) {
                    want = vl2_coop_color(seat, v / 4, v % 4, 0);
                    const u32 R = want >> 16 & 255, G = want >> 8 & 255, B = want & 255;
                    if (tint && (R || G || B))
                        want = 0xFF000000u | ((3 * R + 255) / 4) << 16 | (3 * G / 4 + 16) << 8 | (3 * B / 4 + 16);
                }
                ASSERT_EQ(pic[(top + r) * W + x0 + c], want) << seat << " " << x0 << ": " << c << "," << r;
            }
    };
    check_bar(out, 256, vl2_coop_view_bar(0, 0), 0, 8, 20, false);
    check_bar(out, 256, vl2_coop_view_bar(0, 1), 0, 24, 20, false);
    for (int r = 0; r < 56; ++r)
        for (int c = 0; c < 8; ++c) {
            const u8 v = vl2_coop_view_bar(-1, 0)[r * 8 + c];
            // The boss bar is coloured from the live sprite palettes, which begin at entry 16, and
            // not through a seat's colours, so it looks the same in both views.
            ASSERT_EQ(out[(20 + r) * 256 + 240 + c], v ? cyc_render_color(16u + v) : 0xFF010203u);
        }
    // Rows 19 and 76 are the rows just above and below the bar's 20 to 75, and must be untouched.
    EXPECT_EQ(out[19 * 256 + 8], 0xFF010203u);
    EXPECT_EQ(out[76 * 256 + 8], 0xFF010203u);
    // The shared view: seat two's bars at 96, tinted (it plays the alternate character).
    ASSERT_EQ(vl2_coop_character(1), 1);
    std::vector<u32> shared(400 * 240, 0xFF010203u);
    // Seat -1 asks for the shared view, where both seats' bars are drawn on the left. The first
    // set ends at row 75, so the second at 96 does not overlap it.
    vl2_coop_hud(shared.data(), 400, 240, -1);
    check_bar(shared, 400, vl2_coop_view_bar(0, 0), 0, 8, 20, false);
    check_bar(shared, 400, vl2_coop_view_bar(1, 0), 1, 8, 96, true);
    EXPECT_NE(shared[(20 + 30) * 400 + 400 - 16 + 2], 0xFF010203u);  // the boss bar at the right edge

    // A short HUD (27 bytes): the weapon bar cleared, the life bar kept.
    harness::set_routine(0xCF5D, [](harness::Game &g) {
        g.write(0x06, 24);
        return harness::End::returned;
    });
    vl2_coop_hud_capture();
    for (int i = 0; i < 448; ++i) ASSERT_EQ(vl2_coop_view_bar(0, 1)[i], 0);
    expect_bar(vl2_coop_view_bar(0, 0), 20, 0, "life one kept");
    // A failed call keeps the bars and still marks them valid.
    harness::clear_routines();
    harness::script_menu_routines();
    vl2_coop_hud_capture();
    const std::vector<u8> kept(vl2_coop_view_bar(0, 1), vl2_coop_view_bar(0, 1) + 448);
    harness::set_routine(0xCF5D, [](harness::Game &) { return harness::End::jam; });
    // The reset drops the valid flag but not the bars. Without it the flag would still be set from
    // the capture before, and the check below would prove nothing about the failed call.
    vl2_coop_view_reset();
    testing::internal::CaptureStderr();
    vl2_coop_hud_capture();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(vl2_coop_view_hud_valid(), 1);
    EXPECT_EQ(std::vector<u8>(vl2_coop_view_bar(0, 1), vl2_coop_view_bar(0, 1) + 448), kept);
    // No scope: nothing marked.
    vl2_coop_view_reset();
    harness::fail_scope(true);
    testing::internal::CaptureStderr();
    vl2_coop_hud_capture();
    testing::internal::GetCapturedStderr();
    // The failure switch lives in the shared harness and must be turned off again, or later
    // captures would fail too.
    harness::fail_scope(false);
    EXPECT_EQ(vl2_coop_view_hud_valid(), 0);
}

TEST_F(Vl2CoopView, CapsuleLabels) {
    // Seat one waits beside a capsule on stage 12, seat two is elsewhere.
    C().start_stage = 12;
    seat_at(0, 0x300);
    seat_at(1, 0x500);
    // Slot 20 holds a capsule (type 124) at x $304 and the seats' own 150 for $4A0, four pixels
    // from seat one. The waiter result is a seat index, so 0 means seat one.
    ram()[0x400 + 20] = 124;
    ram()[0x420 + 20] = 0x80;
    ram()[0x440 + 20] = 3;
    ram()[0x460 + 20] = 4;
    ram()[0x4A0 + 20] = 150;
    ASSERT_EQ(vl2_coop_capsule_waiter(), 0);
    vl2_coop_view_reset();
    vl2_coop_hud_capture();
    struct Label {
        int seat, width;
        std::string text;
    };
    // Seat two plays the alternate character.
    for (const Label &l : {Label{0, 256, "WAIT FOR BRASK"}, Label{1, 256, "JOIN VORLEN"},
                           Label{-1, 600, "JOIN VORLEN"}}) {
        std::vector<u32> out(static_cast<size_t>(l.width) * 240, 0xFF0000FFu);
        vl2_coop_hud(out.data(), l.width, 240, l.seat);
        // A letter takes 6 columns, 5 for the glyph and 1 for the gap, and the last gap is left
        // out of the centring. Fourteen letters at width 256 give (256 - 84 + 1) / 2 = 86.
        const int len = static_cast<int>(l.text.size()), x0 = (l.width - 6 * len + 1) / 2;
        for (int y = 220; y < 240; ++y)
            for (int x = 0; x < l.width; ++x) {
                u32 want = 0xFF0000FFu;
                if (x >= x0 - 3 && x <= x0 + 6 * len && y >= 227 && y <= 237) want = BLACK;
                const int i = (x - x0) / 6, col = (x - x0) % 6, row = y - 229;
                // The test x >= x0 is needed because integer division rounds towards zero: the
                // columns just left of the text would otherwise count as letter 0. A space has no
                // glyph and stays black through the range check below.
                if (x >= x0 && i < len && col < 5 && row >= 0 && row < 7) {
                    const char ch = l.text[i];
                    if (ch >= 'A' && ch <= 'W' && (vl2_label_font[ch - 'A'] >> (5 * row + col) & 1)) want = WHITE;
                }
                ASSERT_EQ(out[y * l.width + x], want) << l.text << " " << x << "," << y;
            }
    }
    // A picture shorter than the box: drawn from row 0, nothing outside.
    std::vector<u32> tiny(256 * 8, 1);
    vl2_coop_hud(tiny.data(), 256, 8, 0);
    EXPECT_EQ(tiny[0 * 256 + 84], BLACK);  // x0 = 86
    EXPECT_EQ(tiny[5 * 256 + 84], BLACK);
    EXPECT_EQ(tiny[6 * 256 + 84], 1u);
}

TEST_F(Vl2CoopView, LabelFontMatchesTheGeneratorAndTheTenGivenLetters) {
    struct Given {
        char letter;
        const char *rows;
    };
    const Given given[] = {
        {'A', ".###. #...# #...# ##### #...# #...# #...#"}, {'E', "##### #.... #.... ####. #.... #.... #####"},
        {'F', "##### #.... #.... ####. #.... #.... #...."}, {'I', "##### ..#.. ..#.. ..#.. ..#.. ..#.. #####"},
        {'J', "..### ...#. ...#. ...#. #..#. #..#. .##.."}, {'N', "#...# ##..# ##..# #.#.# #..## #..## #...#"},
        {'O', ".###. #...# #...# #...# #...# #...# .###."}, {'R', "####. #...# #...# ####. #.#.. #..#. #...#"},
        {'T', "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."}, {'W', "#...# #...# #...# #.#.# #.#.# ##.## #...#"},
    };
    for (const Given &g : given) {
        u64 bits = 0;
        int r = 0, c = 0;
        for (const char *p = g.rows; *p; ++p) {
            if (*p == ' ') {
                ++r;
                c = 0;
                continue;
            }
            if (*p == '#') bits |= u64{1} << (5 * r + c);
            ++c;
        }
        EXPECT_EQ(vl2_label_font[g.letter - 'A'], bits) << g.letter;
    }
    // These letters also occur in the labels but have no drawn form in the table above, so they
    // are only checked for not being empty. The generator run below checks the whole include file,
    // and needs python3 on the path.
    for (char ch : std::string("BKLSV")) EXPECT_NE(vl2_label_font[ch - 'A'], 0u) << ch;
    const std::string cmd = std::string("python3 ") + VL2_SOURCE_DIR + "/tools/gen/gen_label_font.py --check " +
                            VL2_SOURCE_DIR + "/mods/game/vl2_label_font.inc";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST_F(Vl2CoopView, SaveBlocks) {
    vl2_coop_hud_capture();
    // The block is 4 bytes of magic, five bars of 448 bytes (two for each seat and one for the
    // boss), then hud_valid at 2244 and boss_on at 2245, together 2246.
    std::vector<u8> view(VL2_COOP_VIEW_BLOCK);
    EXPECT_EQ(vl2_coop_view_get(view.data(), 2245), -1);
    ASSERT_EQ(vl2_coop_view_get(view.data(), 2246), 2246);
    EXPECT_EQ(std::string(view.begin(), view.begin() + 4), "CV02");
    EXPECT_EQ(view[2244], 1);
    EXPECT_EQ(std::memcmp(view.data() + 4, vl2_coop_view_bar(0, 0), 448), 0);
    struct Row {
        const char *what;
        int offset;
        u8 value;
        int valid;
    };
    // Each row overwrites one byte of a good block. The first writes the byte already there, as a
    // control. The flags may be 0 or 1, but the bars are plain picture data and any value passes.
    for (const Row &r : {Row{"as read", 0, 'C', 1}, Row{"magic", 3, '1', 0}, Row{"hud_valid 2", 2244, 2, 0},
                         Row{"boss_on 2", 2245, 2, 0}, Row{"bars any value", 100, 0xFF, 1}}) {
        std::vector<u8> v = view;
        v[r.offset] = r.value;
        EXPECT_EQ(vl2_coop_view_valid(v.data(), 2246), r.valid) << r.what;
    }
    EXPECT_EQ(vl2_coop_view_valid(view.data(), 2245), 0);
    EXPECT_EQ(vl2_coop_view_valid(nullptr, 0), 0) << "missing while co-op is on";
    std::vector<u8> bad = view;
    bad[2244] = 2;
    EXPECT_EQ(vl2_coop_view_set(bad.data(), 2246), 0);
    EXPECT_EQ(vl2_coop_view_hud_valid(), 1);
    // Clears the flag first, so that finding it set afterwards shows that the load restored it.
    vl2_coop_view_reset();
    ASSERT_EQ(vl2_coop_view_set(view.data(), 2246), 1);
    EXPECT_EQ(vl2_coop_view_hud_valid(), 1);
    std::vector<u8> again(2246);
    vl2_coop_view_get(again.data(), 2246);
    EXPECT_EQ(again, view);

    std::vector<u8> pal(VL2_COOP_PALETTE_BLOCK);
    // Marks entry 7 as recorded and sets its first colour, at 68 + 3 * 7. The load test further
    // down relies on this flag being 1 before the state is loaded.
    vl2_coop_view_palette_bytes()[4 + 7] = 1;
    vl2_coop_view_palette_bytes()[68 + 21] = 0x3F;
    EXPECT_EQ(vl2_coop_palette_get(pal.data(), 259), -1);
    ASSERT_EQ(vl2_coop_palette_get(pal.data(), 260), 260);
    EXPECT_EQ(std::string(pal.begin(), pal.begin() + 4), "CP01");
    for (const Row &r : {Row{"as read", 0, 'C', 1}, Row{"magic", 0, 'X', 0}, Row{"zone_set 2", 4 + 63, 2, 0},
                         Row{"colour 64", 68 + 191, 64, 0}, Row{"colour 63", 68 + 191, 63, 1}}) {
        std::vector<u8> v = pal;
        v[r.offset] = r.value;
        EXPECT_EQ(vl2_coop_palette_valid(v.data(), 260), r.valid) << r.what;
    }
    EXPECT_EQ(vl2_coop_palette_valid(pal.data(), 261), 0);
    EXPECT_EQ(vl2_coop_palette_valid(nullptr, 0), 1) << "a missing block is accepted";
    // Through the engine's load rules: a state without "vl2.coop.palette"
    // loads and zeroes the recording; hud_valid 2 refuses the state.
    harness::SaveResult saved = harness::save_blocks();
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.blocks.at("vl2.coop.view").size(), 2246u);
    EXPECT_EQ(saved.blocks.at("vl2.coop.palette").size(), 260u);
    EXPECT_EQ(saved.blocks.at("vl2.coop.menu").size(), 30864u);
    EXPECT_EQ(saved.blocks.at("vl2.coop.weapons").size(), 80u);
    auto blocks = saved.blocks;
    blocks.erase("vl2.coop.palette");
    // The message is evaluated only when the check fails, so a passing run loads the blocks once.
    EXPECT_TRUE(harness::load_blocks(blocks).ok) << harness::load_blocks(blocks).message;
    EXPECT_EQ(vl2_coop_view_palette_bytes()[4 + 7], 0);
    blocks["vl2.coop.view"][2244] = 2;
    const harness::SaveResult refused = harness::load_blocks(blocks);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "mod state 'vl2.coop.view' is incompatible; nothing loaded");
    // Length 0 clears only the flags (co-op off).
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    EXPECT_EQ(vl2_coop_view_set(nullptr, 0), 1);
    EXPECT_EQ(vl2_coop_view_hud_valid(), 0);
    EXPECT_EQ(std::memcmp(vl2_coop_view_bar(0, 0), view.data() + 4, 448), 0);
}

TEST_F(Vl2CoopView, JsonFragmentsCut) {
    vl2_coop_hud_capture();
    char buffer[64];
    const std::string want = "\"coop_view\":{\"hud_valid\":1}";
    ASSERT_EQ(vl2_coop_view_json(buffer, sizeof buffer), want.size());
    EXPECT_EQ(std::string(buffer), want);
    // The buffer size includes the ending zero. With 27 characters wanted, a size of 27 gives 26
    // and a size of 28 gives them all. The return value is the length actually written, unlike
    // snprintf, which reports the length it wanted.
    for (size_t cut : {size_t{1}, size_t{5}, want.size(), want.size() + 1}) {
        const size_t n = vl2_coop_view_json(buffer, cut);
        EXPECT_EQ(n, std::min(cut - 1, want.size()));
        EXPECT_EQ(std::string(buffer), want.substr(0, n));
    }
    EXPECT_EQ(vl2_coop_view_json(buffer, 0), 0u);
}

TEST_F(Vl2CoopView, CompositorGivesTheCoopViewForALatchedStageFrame) {
    // A frame as the game draws it: the sprite collection latches it.
    scene::game_frame(CAM, {{1, CAM + 100, 150, scene::SPR_BODY, 1}}, false);
    ASSERT_TRUE(F().valid);
    ASSERT_EQ(F().scene, 1);
    seat_at(0, CAM + 128);
    std::vector<u32> via(512 * 240), direct(512 * 240);
    ASSERT_EQ(vl2_ws_render(via.data(), 512, 240, 0, harness::present().native, nullptr), 1);
    ASSERT_EQ(vl2_coop_view(direct.data(), 512, 240), 1);
    EXPECT_EQ(via, direct);
    // Not the squeezed native picture: column 100 of the left half is the
    // scene's column 100, not the native picture's column 50.
    const u32 *native = harness::present().native;
    int differs = 0;
    // Compares with native column 200 and counts the rows that differ. One is enough, as rows of
    // plain colour may match by chance.
    for (int y = 0; y < 240; ++y) differs += via[y * 512 + 100] != native[y * 256 + 200];
    EXPECT_GT(differs, 0);
    for (int y = 0; y < 240; y += 5) ASSERT_EQ(via[y * 512 + 256], BLACK);
}

// Pictures a person looks at (build/.../pictures): a split view at 512 with
// bars and a label, an open menu over a scene, a shared view at 864.
TEST_F(Vl2CoopView, PicturesForAPerson) {
    C().start_stage = 12;
    seat_at(0, 0x300);
    seat_at(1, 0x640);
    ram()[0x400 + 20] = 124;
    ram()[0x420 + 20] = 0x80;
    ram()[0x440 + 20] = 3;
    ram()[0x460 + 20] = 4;
    ram()[0x4A0 + 20] = 150;
    vl2_coop_set_value(0, 0x6C0, 24);
    vl2_coop_set_value(0, 0xA9, 2);
    vl2_coop_set_value(0, 0x9D, 16);
    vl2_coop_set_value(1, 0x6C0, 10);
    // The camera is moved to seat one's left edge so that the parts, which are relative to it,
    // land in view.
    F().camera_x = 0x300 - 128;
    part(120, 150, scene::SPR_BODY, 1);
    part(130, 170, scene::SPR_BALL, 2);
    vl2_coop_hud_capture();
    std::vector<u32> split(512 * 240);
    ASSERT_EQ(vl2_coop_view(split.data(), 512, 240), 1);
    write_png("vl2_coop_split_512.png", split, 512);

    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "shared"));
    std::vector<u32> shared(864 * 240);
    ASSERT_EQ(vl2_coop_shared_fallback(shared.data(), 864, 240), 1);
    write_png("vl2_coop_shared_864.png", shared, 864);

    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "p1"));
    C().start_stage = 2;
    // Marks the menu as pending and then runs the hook that opens it. The stage was set back to 2
    // first, so the capsule scene above is no longer in play.
    vl2_coop_menu_record().pending = 1;
    ASSERT_EQ(vl2_coop_menu_hook(0xC573), 1);
    ASSERT_EQ(vl2_coop_menu_active(), 1);
    std::vector<u32> menu(256 * 240);
    ASSERT_EQ(vl2_coop_view(menu.data(), 256, 240), 1);
    // The picture sits at (128 + c, 32 + r): a sprite pixel of the capture.
    const vl2_coop_menu_state &M = vl2_coop_menu_record();
    for (int r = 0; r < VL2_MENU_H; ++r)
        for (int c = 0; c < VL2_MENU_W; ++c)
            if (M.picture[0][r * VL2_MENU_W + c] > 16) {
                // Picture bytes are one more than the palette index, because 0 is kept for no
                // pixel. Bytes above 16 therefore use entries 16 and up, the sprite palettes.
                ASSERT_EQ(menu[(r + 32) * 256 + 128 + c],
                          harness::colours[M.palette[0][M.picture[0][r * VL2_MENU_W + c] - 1]]);
            }
    write_png("vl2_coop_menu_256.png", menu, 256);
}

TEST_F(Vl2CoopView, ComposingAllocatesNothing) {
    C().start_stage = 12;
    seat_at(0, 0x300);
    ram()[0x400 + 20] = 124;
    ram()[0x420 + 20] = 0x80;
    ram()[0x440 + 20] = 3;
    ram()[0x460 + 20] = 4;
    ram()[0x4A0 + 20] = 150;
    part(20, 100, scene::SPR_BODY, 0x21);
    vl2_coop_hud_capture();
    // Static storage keeps this large picture off the stack and out of the allocation count.
    static u32 out[864 * 240];
    g_news = 0;
    // Between the two switches there are no test macros, because those may allocate for
    // themselves. The results are kept in plain integers and checked afterwards. The option change
    // in between is counted too, so it must not allocate either.
    g_counting = true;
    const int split = vl2_coop_view(out, 512, 240);
    vl2_coop_option(nullptr, "--coop-view", "shared");
    const int shared = vl2_coop_shared_fallback(out, 864, 240);
    g_counting = false;
    EXPECT_EQ(split, 1);
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(g_news, 0);
}
