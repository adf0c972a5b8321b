// The widescreen and no-flicker mods: options and settings as tables, the
// apply step, the entry points, and the compositor on the harness scene,
// checked pixel by pixel against the builder's own picture of the stage.
// The pictures a person looks at are written into the build tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_register.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_render.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"
#include "platform/qp_png.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_present.h"
#include "tests/mods/game/scene.h"
#include "tests/scratch_dir.h"

namespace {

u8 *ram() { return harness::machine().ram; }

bool opt(const char *name, const char *value) { return vl2_ws_option(nullptr, name, value); }

bool hook_on(const std::string &name) {
    for (const std::string &h : harness::enabled_hooks())
        if (h == name) return true;
    return false;
}

TEST(Vl2WsOptions, AspectNormalisation) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"16x9", "16:9"},   {"16X9", "16:9"}, {"16-9", "16:9"}, {"16_9", "16:9"}, {"FIT", "fit"},
                 {"Auto", "auto"},   {"", ""},         {"0123456789abcdefXYZ", "0123456789abcde"}};
    for (const Case &c : cases) {
        char out[16];
        vl2_ws_normalise_aspect(c.in, out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(Vl2WsOptions, WidescreenValues) {
    struct Case {
        const char *value;
        bool ok;
        int enabled, aspect;
    } cases[] = {
        {"16x9", true, 1, 1}, {"16X9", true, 1, 1}, {"21:9", true, 1, 2},   {"32-9", true, 1, 3},
        {"fit", true, 1, 4},  {"adaptive", true, 1, 4}, {"AUTO", true, 1, 4}, {"16:9", true, 1, 1},
        {"stock", false, 1, 1}, {"4:3", false, 1, 1}, {"OFF", false, 1, 1}, {"0", false, 1, 1},
        {"wide", false, 1, 1},  {"", false, 1, 1},     {"off", true, 0, 4},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(opt("--widescreen", c.value), c.ok) << c.value;
        EXPECT_EQ(g_vl2_enabled, c.enabled) << c.value;
        EXPECT_EQ(vl2_ws_aspect(), c.aspect) << c.value;
    }
    EXPECT_FALSE(opt("--widescreen", nullptr));
    EXPECT_FALSE(opt("--not-ours", "on"));
}

TEST(Vl2WsOptions, FitTurnsNoFlickerOnUnlessANoFlickerOptionIsGiven) {
    ASSERT_TRUE(opt("--widescreen", "fit"));
    EXPECT_EQ(g_vl2_flicker_free, 1);
    ASSERT_TRUE(opt("--no-flicker", "off"));  // after: it wins
    EXPECT_EQ(g_vl2_flicker_free, 0);
    ASSERT_TRUE(opt("--widescreen", "16:9"));  // before: it still wins
    EXPECT_EQ(g_vl2_flicker_free, 0);
}

TEST(Vl2WsOptions, NoFlickerGivenFirstKeepsItsValue) {
    ASSERT_TRUE(opt("--widescreen-flicker", "original"));
    ASSERT_TRUE(opt("--widescreen", "fit"));
    EXPECT_EQ(g_vl2_flicker_free, 0);
}

TEST(Vl2WsOptions, ValueTables) {
    struct Case {
        const char *name, *value;
        bool ok;
        int *setting;
        int expect;
    } cases[] = {
        {"--widescreen-spawns", "classic", true, &g_vl2_spawns, 1},
        {"--widescreen-spawns", "widened", true, &g_vl2_spawns, 0},
        {"--widescreen-spawns", "Classic", false, &g_vl2_spawns, 0},
        {"--widescreen-hud", "center", true, &g_vl2_hud_edges, 0},
        {"--widescreen-hud", "edges", true, &g_vl2_hud_edges, 1},
        {"--widescreen-hud", "centre", false, &g_vl2_hud_edges, 1},
        {"--no-flicker", "on", true, &g_vl2_flicker_free, 1},
        {"--no-flicker", "off", true, &g_vl2_flicker_free, 0},
        {"--no-flicker", "free", true, &g_vl2_flicker_free, 1},
        {"--no-flicker", "original", true, &g_vl2_flicker_free, 0},
        {"--no-flicker", "yes", false, &g_vl2_flicker_free, 0},
        {"--widescreen-flicker", "free", true, &g_vl2_flicker_free, 1},
        {"--widescreen-flicker", "1", false, &g_vl2_flicker_free, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(opt(c.name, c.value), c.ok) << c.name << " " << c.value;
        EXPECT_EQ(*c.setting, c.expect) << c.name << " " << c.value;
    }
    EXPECT_TRUE(opt("--noflicker-audit", nullptr));
    // The census path: 511 characters kept, 512 refused, not cut.
    const std::string ok(511, 'c'), too_long(512, 'c');
    EXPECT_TRUE(opt("--widescreen-census", ok.c_str()));
    EXPECT_EQ(std::string(vl2_ws_census_path()), ok);
    EXPECT_FALSE(opt("--widescreen-census", too_long.c_str()));
    EXPECT_EQ(std::string(vl2_ws_census_path()), ok);
    // The log: accepted only when it opened.
    ScratchDir dir("vl2ws");
    EXPECT_TRUE(opt("--widescreen-log", (dir / "log.jsonl").c_str()));
    EXPECT_NE(vl2_ws_log_file(), nullptr);
    EXPECT_FALSE(opt("--widescreen-log", (dir / "missing/log.jsonl").c_str()));
    EXPECT_EQ(vl2_ws_log_file(), nullptr);
}

TEST(Vl2WsOptions, PackageSettings) {
    vl2_ws_configure("16x9", "classic", "center");
    EXPECT_EQ(vl2_ws_aspect(), 1);
    EXPECT_EQ(g_vl2_spawns, 1);
    EXPECT_EQ(g_vl2_hud_edges, 0);
    for (const char *keeps : {"stock", "4:3", "off", "0", "nonsense"}) {
        vl2_ws_configure(keeps, "widened", "edges");
        EXPECT_EQ(vl2_ws_aspect(), 1) << keeps;
    }
    vl2_ws_configure(nullptr, "x", "y");
    EXPECT_EQ(vl2_ws_aspect(), 1);
    EXPECT_EQ(g_vl2_spawns, 0);
    EXPECT_EQ(g_vl2_hud_edges, 1);
    vl2_ws_configure("32_9", "classic", "center");
    vl2_ws_set_mod_enabled(true);
    EXPECT_EQ(g_vl2_enabled, 1);
    EXPECT_EQ(vl2_ws_aspect(), 3);
    vl2_ws_set_mod_enabled(false);  // off restores the defaults
    EXPECT_EQ(g_vl2_enabled, 0);
    EXPECT_EQ(vl2_ws_aspect(), 4);
    EXPECT_EQ(g_vl2_spawns, 0);
    EXPECT_EQ(g_vl2_hud_edges, 1);
}

namespace {
// The render-service calls in the log from line `from` on, in order.
std::vector<std::string> render_calls_since(size_t from) {
    std::vector<std::string> calls;
    const std::vector<std::string> &log = harness::call_log();
    for (size_t i = from; i < log.size(); ++i)
        for (const char *prefix : {"capture ", "compositor ", "stock compositing ", "video mode "})
            if (log[i].rfind(prefix, 0) == 0) calls.push_back(log[i]);
    return calls;
}
}  // namespace

TEST(Vl2WsApply, NothingBeforePowerOnThenInstallsAndRemoves) {
    harness::reset_machine();
    ASSERT_TRUE(opt("--widescreen", "21:9"));
    EXPECT_FALSE(harness::compositor().fn);  // not before power-on
    EXPECT_FALSE(harness::present().capture);
    EXPECT_TRUE(render_calls_since(0).empty());
    vl2_ws_extras()->power_on(nullptr);
    EXPECT_EQ(harness::compositor().fn, vl2_ws_render);
    EXPECT_TRUE(harness::compositor().stock);
    EXPECT_TRUE(harness::present().capture);
    EXPECT_EQ(cyc_video_mode(), 2);
    EXPECT_TRUE(hook_on("vl2.widescreen.oam-dma"));
    // The capture, the compositor, stock compositing, then the width.
    EXPECT_EQ(render_calls_since(0), (std::vector<std::string>{"capture on", "compositor on",
                                                               "stock compositing on", "video mode 2"}));
    // No-flicker alone keeps the compositor at the stock width.
    size_t mark = harness::call_log().size();
    ASSERT_TRUE(opt("--widescreen", "off"));
    EXPECT_EQ(cyc_video_mode(), 0);
    EXPECT_EQ(harness::compositor().fn, vl2_ws_render);  // no-flicker came with 21:9
    EXPECT_EQ(render_calls_since(mark), (std::vector<std::string>{"capture on", "compositor on",
                                                                  "stock compositing on", "video mode 0"}));
    // Removed in the reverse order, the capture last.
    mark = harness::call_log().size();
    vl2_noflicker_set(false);
    EXPECT_FALSE(harness::compositor().fn);
    EXPECT_FALSE(harness::compositor().stock);
    EXPECT_FALSE(harness::present().capture);
    EXPECT_FALSE(hook_on("vl2.widescreen.oam-dma"));
    EXPECT_EQ(render_calls_since(mark), (std::vector<std::string>{"compositor off", "stock compositing off",
                                                                  "capture off", "video mode 0"}));
    // Co-op alone needs the compositor too.
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    EXPECT_EQ(harness::compositor().fn, vl2_ws_render);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    EXPECT_FALSE(harness::compositor().fn);
}

TEST(Vl2WsApply, PrecomposeOnlyWhileTheCompositorIsInUse) {
    harness::reset_machine();
    vl2_ws_extras()->power_on(nullptr);
    harness::new_frame();
    u64 before[3];
    cyc_render_stats(before);
    vl2_ws_precompose();
    u64 after[3];
    cyc_render_stats(after);
    EXPECT_EQ(before[0] + before[1] + before[2], after[0] + after[1] + after[2]);
    vl2_noflicker_set(true);
    vl2_ws_precompose();
    cyc_render_stats(after);
    EXPECT_EQ(before[0] + before[1] + before[2] + 1, after[0] + after[1] + after[2]);
    vl2_noflicker_set(false);
}

TEST(Vl2WsApply, PackageEntryPoints) {
    harness::reset_machine();
    ASSERT_TRUE(harness::start_session());
    vl2_ws_extras()->power_on(nullptr);
    harness::commit({"vorlen-2-usa.noflicker"}, {});
    EXPECT_EQ(g_vl2_flicker_free, 1);
    harness::commit({}, {});
    EXPECT_EQ(g_vl2_flicker_free, 0);
    // The game's widescreen hook as the engine's plugin calls it: spawns
    // and hud from the package options, with their defaults.
    vl2_widescreen_apply(nullptr, 1, "21x9");
    EXPECT_EQ(g_vl2_enabled, 1);
    EXPECT_EQ(vl2_ws_aspect(), 2);
    EXPECT_EQ(g_vl2_spawns, 0);
    EXPECT_EQ(g_vl2_hud_edges, 1);
    EXPECT_EQ(cyc_video_mode(), 2);
    harness::commit({"zuvudoz.widescreen"}, {{"zuvudoz.widescreen/widescreen/spawns", "classic"},
                                             {"zuvudoz.widescreen/widescreen/hud", "center"}});
    vl2_widescreen_apply(nullptr, 1, "32:9");
    EXPECT_EQ(vl2_ws_aspect(), 3);
    EXPECT_EQ(g_vl2_spawns, 1);
    EXPECT_EQ(g_vl2_hud_edges, 0);
    vl2_widescreen_apply(nullptr, 0, nullptr);
    EXPECT_EQ(g_vl2_enabled, 0);
    EXPECT_EQ(cyc_video_mode(), 0);
}

// ---- The compositor on the harness scene --------------------------------

using PartSpec = scene::Sprite;

class Vl2Compose : public testing::Test {
protected:
    int cam = 0x180;
    std::vector<PartSpec> objects;

    void SetUp() override {
        harness::reset_machine();
        harness::clear_routines();
        ASSERT_TRUE(harness::start_session());
        scene::install(2);
        ram()[0x2A] = 2;
        ASSERT_TRUE(opt("--widescreen", "16:9"));
        vl2_ws_extras()->power_on(nullptr);
        harness::set_width(426);
        objects = {
            {1, cam + 100, 150, scene::SPR_BODY, 1},   // on the native picture
            {2, cam + 290, 170, scene::SPR_BODY, 2},   // right margin
            {3, cam - 60, 170, scene::SPR_BALL, 3},    // left margin
            {4, cam + 200, 190, scene::SPR_BALL, 0x21},  // behind the background (ground)
        };
    }
    void TearDown() override {
        vl2_coop_option(nullptr, "--coop", "off");
        opt("--widescreen", "off");
        vl2_noflicker_set(false);
        vl2_brask_set(false, false);
        vl2_brask_start_as(0);
        vl2_scene_set(0);
    }

    // One frame of the game: sprites through the collection's sites, the
    // latch, then the live nametables and pictures for the camera.
    void frame(bool bars = false) {
        vl2_ws_extras()->frame_begin(nullptr);  // the width the game plans for
        scene::game_frame(cam, objects, bars);
    }

    std::vector<u32> present(int *w) {
        int h;
        const u32 *p = cyc_render_present(w, &h);
        EXPECT_EQ(h, 240);
        return std::vector<u32>(p, p + *w * 240);
    }
};

// The builder's sprite pixel of a part drawn at output x (no clip).
void expect_sprite(std::vector<u32> &want, int W, int x, int y, u8 tile, u8 attr, bool behind_ok) {
    const harness::Machine &m = harness::machine();
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k) {
            const int ox = x + k, oy = y + 1 + i;
            if (ox < 0 || ox >= W || oy > 239) continue;
            const u8 *t = m.chr_ram + 0x1000 + tile * 16;
            const int v = ((t[8 + i] >> (7 - k)) & 1) * 2 + ((t[i] >> (7 - k)) & 1);
            if (!v || ((attr & 0x20) && !behind_ok)) continue;
            want[oy * W + ox] = harness::colours[m.palette[16 + (attr & 3) * 4 + v] & 63];
        }
}

void write_png(const char *name, const std::vector<u32> &pixels, int w) {
    const std::string path = std::string(VL2_PICTURES) + "/" + name;
    EXPECT_TRUE(qp_png_write_file(path.c_str(), pixels.data(), w, 240, w)) << path;
}

TEST_F(Vl2Compose, WideFrameIsTheWorldAroundTheNativePicture) {
    for (int W : {426, 854}) {
        SCOPED_TRACE(W);
        harness::set_width(W);
        frame();
        int w;
        const std::vector<u32> got = present(&w);
        ASSERT_EQ(w, W);
        const vl2_ws_render_stats &s = vl2_ws_render_counters();
        ASSERT_EQ(s.reason, VL2_WS_WIDE) << vl2_ws_reason_name(s.reason);
        const int origin = harness::compositor().origin;
        EXPECT_EQ(origin, W == 426 ? 85 : 299);
        EXPECT_EQ(s.view_left, cam - origin);
        EXPECT_EQ(s.compared, 30 * 32);
        EXPECT_EQ(s.matched, s.compared);  // the decoder agrees with the builder's nametables
        // Expected: the builder's background of the world everywhere (the
        // extent 0-2048 covers the view), the native picture at the origin,
        // and the margin sprites.
        std::vector<u32> want(static_cast<size_t>(W) * 240);
        const harness::Present &p = harness::present();
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < W; ++x) {
                const int wx = s.view_left + x;
                if (x >= origin && x < origin + 256) want[y * W + x] = p.native[y * 256 + x - origin];
                else scene::background_pixel(wx, y, &want[y * W + x]);
            }
        expect_sprite(want, W, origin + 290, 170, scene::SPR_BODY, 2, false);
        expect_sprite(want, W, origin - 60, 170, scene::SPR_BALL, 3, false);
        int bad = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i] && ++bad <= 3)
                ADD_FAILURE() << "pixel " << i % W << "," << i / W << ": " << std::hex << got[i] << " not " << want[i];
        EXPECT_EQ(bad, 0);
        // The picture is not trivially the background: the numbers of the
        // screens and the sprites are in it.
        EXPECT_GT(s.drawn, 2);
        write_png(W == 426 ? "vl2_ws_16x9.png" : "vl2_ws_32x9.png", got, W);
    }
}

TEST_F(Vl2Compose, ReasonsWithTheirCounters) {
    struct Case {
        const char *what;
        void (*change)(Vl2Compose &);
        int reason;
        u64 vl2_ws_render_stats::*counter;
    } cases[] = {
        {"wide", [](Vl2Compose &) {}, VL2_WS_WIDE, &vl2_ws_render_stats::wide_frames},
        {"bg-off", [](Vl2Compose &) { harness::picture().mask[100] = 0x16; }, VL2_WS_BG_OFF,
         &vl2_ws_render_stats::pillar_scene},
        {"scroll-y",
         [](Vl2Compose &) {
             for (int l = 0; l < 240; ++l) harness::picture().scroll_y[l] = l + 4;
         },
         VL2_WS_SCROLL_Y, &vl2_ws_render_stats::pillar_scroll},
        {"vertical-transition",
         [](Vl2Compose &) {
             for (int l = 0; l < 240; ++l) harness::picture().scroll_y[l] = l + 4;
             g_vl2_frame.transition = 3;
         },
         VL2_WS_VERTICAL_TRANSITION, &vl2_ws_render_stats::pillar_vertical},
        {"vertical mode: the camera on a screen boundary",
         [](Vl2Compose &) {
             for (int l = 0; l < 240; ++l) {
                 harness::picture().scroll_y[l] = l + 40;
                 harness::picture().scroll_x[l] = 0x100;
             }
             g_vl2_frame.transition = 3;
             g_vl2_frame.camera_x = 0x100;
         },
         VL2_WS_WIDE, &vl2_ws_render_stats::vertical_frames},
        {"scroll-x", [](Vl2Compose &) { harness::picture().scroll_x[100] = 3; }, VL2_WS_SCROLL_X,
         &vl2_ws_render_stats::pillar_scroll},
        {"run", [](Vl2Compose &) { g_vl2_frame.run_first = g_vl2_frame.run_last = 5; }, VL2_WS_RUN,
         &vl2_ws_render_stats::pillar_scene},
        {"not-stage", [](Vl2Compose &) { g_vl2_frame.scene = 0; }, VL2_WS_NOT_STAGE,
         &vl2_ws_render_stats::pillar_decode},
        {"no-bg", [](Vl2Compose &) { harness::present().background_complete = false; }, VL2_WS_NO_BG,
         &vl2_ws_render_stats::pillar_scene},
        {"no-frame", [](Vl2Compose &) { g_vl2_frame.valid = 0; }, VL2_WS_NO_FRAME, &vl2_ws_render_stats::pillar_scene},
        {"disabled", [](Vl2Compose &) { g_vl2_enabled = 0; }, VL2_WS_DISABLED, &vl2_ws_render_stats::pillar_scene},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_vl2_enabled = 1;
        frame();
        c.change(*this);
        const u64 before = vl2_ws_render_counters().*c.counter;
        int w;
        const std::vector<u32> got = present(&w);
        EXPECT_EQ(vl2_ws_render_counters().reason, c.reason) << vl2_ws_reason_name(vl2_ws_render_counters().reason);
        EXPECT_EQ(vl2_ws_render_counters().*c.counter, before + 1);
        if (c.reason == VL2_WS_WIDE) continue;
        // Pillarboxed by the render service: the native picture centred,
        // black beside it.
        const harness::Present &p = harness::present();
        int bad = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < w; ++x) {
                const u32 want = x >= 85 && x < 85 + 256 ? p.native[y * 256 + x - 85] : 0xFF000000u;
                bad += got[y * w + x] != want;
            }
        EXPECT_EQ(bad, 0);
        if (c.reason == VL2_WS_SCROLL_X) write_png("vl2_ws_pillarboxed_scroll_x.png", got, w);
    }
}

TEST_F(Vl2Compose, OriginEasesAtAFixedWidthAndJumpsWhenItChanges) {
    cam = 20;
    objects.clear();
    frame();
    int w;
    present(&w);
    EXPECT_EQ(harness::compositor().origin, 20);  // held at the extent's left
    const int path[] = {25, 30, 35};
    cam = 200;
    for (int x0 : path) {
        frame();
        present(&w);
        EXPECT_EQ(harness::compositor().origin, x0);
    }
    harness::set_width(854);
    frame();
    present(&w);
    EXPECT_EQ(harness::compositor().origin, 200);  // vl2_view_left at once
}

TEST_F(Vl2Compose, ExtentGrowsByAtMostEightALatchAndShrinksAtOnce) {
    cam = 0x280;
    objects.clear();
    auto frame_with_run = [&](int first, int last) {
        frame();
        g_vl2_frame.run_first = static_cast<u8>(first);
        g_vl2_frame.run_last = static_cast<u8>(last);
        int w;
        present(&w);
        return std::make_pair(vl2_ws_render_counters().ext_left, vl2_ws_render_counters().ext_right);
    };
    EXPECT_EQ(frame_with_run(2, 3), std::make_pair(512, 1024));
    EXPECT_EQ(frame_with_run(0, 7), std::make_pair(512 - 16, 1024 + 16));  // one latch: 8 × 1 + 8
    EXPECT_EQ(frame_with_run(0, 7), std::make_pair(512 - 32, 1024 + 32));
    // Two latches in between.
    harness::reach(0xD019);
    EXPECT_EQ(frame_with_run(0, 7), std::make_pair(512 - 32 - 24, 1024 + 32 + 24));
    // Shrinking is immediate; the native span stays inside.
    EXPECT_EQ(frame_with_run(2, 2), std::make_pair(512, 0x280 + 256));
}

TEST_F(Vl2Compose, SpriteDrawingRules) {
    // Two overlapping parts: the earlier one wins. A part at x -3 and one
    // on the native picture's first columns with the left-8 clip on.
    objects = {
        {1, cam + 40, 100, scene::SPR_BODY, 1},
        {2, cam + 44, 100, scene::SPR_BALL, 2},
        {3, cam - 3, 60, scene::SPR_BALL, 2},
        {5, cam + 2, 120, scene::SPR_BALL, 3},
    };
    frame();
    for (int l = 0; l < 240; ++l) harness::picture().mask[l] = 0x1A;  // sprites on, left 8 hidden
    int w;
    const std::vector<u32> got = present(&w);
    const int o = harness::compositor().origin;
    const harness::Machine &m = harness::machine();
    auto colour = [&](int pal, int v) { return harness::colours[m.palette[16 + pal * 4 + v] & 63]; };
    // Claim: at native x 44 row 101 the body (colour 3 border) keeps the pixel.
    EXPECT_EQ(got[101 * w + o + 44], colour(1, 3));
    EXPECT_EQ(got[103 * w + o + 45], colour(1, 1));  // body fill over the ball
    EXPECT_EQ(got[103 * w + o + 49], colour(2, 2));  // the ball past the body
    // The part at -3: its left columns in the margin drawn, its columns
    // 0-7 of the native picture clipped.
    EXPECT_EQ(got[63 * w + o - 2], colour(2, 2));
    EXPECT_NE(got[63 * w + o + 1], colour(2, 2));
    EXPECT_NE(got[123 * w + o + 4], colour(3, 2));
    EXPECT_EQ(got[123 * w + o + 8], colour(3, 2));
    // Behind the background: hidden over ground, drawn over sky.
    objects = {{4, cam + 200, 190, scene::SPR_BALL, 0x21}, {6, cam + 100, 100, scene::SPR_BALL, 0x21}};
    frame();
    const std::vector<u32> behind = present(&w);
    u32 bgc;
    ASSERT_TRUE(scene::background_pixel(cam + 203, 194, &bgc));
    EXPECT_EQ(behind[194 * w + o + 203], bgc);
    ASSERT_FALSE(scene::background_pixel(cam + 103, 104, &bgc));
    EXPECT_EQ(behind[104 * w + o + 103], colour(1, 2));
    // At 256 a part at -3 is not drawn at all (the stock composition).
    harness::set_width(256);
    vl2_noflicker_set(true);
    objects = {{3, cam - 3, 60, scene::SPR_BALL, 2}};
    frame();
    for (int l = 0; l < 240; ++l) harness::picture().mask[l] = 0x1E;
    const std::vector<u32> stock = present(&w);
    ASSERT_EQ(w, 256);
    EXPECT_EQ(vl2_ws_stock_counters().composed, 1u);
    for (int x = 0; x < 8; ++x) EXPECT_NE(stock[63 * 256 + x], colour(2, 2)) << x;
}

TEST_F(Vl2Compose, EightPerLineAtStockWidthWhileCoopComposesWithoutNoFlicker) {
    harness::set_width(256);
    ASSERT_TRUE(opt("--widescreen", "off"));
    ASSERT_TRUE(opt("--no-flicker", "off"));
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "shared"));
    objects.clear();
    for (int i = 0; i < 10; ++i) objects.push_back({1 + i, cam + 10 + 20 * i, 80, scene::SPR_BALL, 2});
    frame();
    int w;
    const std::vector<u32> got = present(&w);
    const harness::Machine &m = harness::machine();
    const u32 ball = harness::colours[m.palette[16 + 2 * 4 + 2] & 63];
    int drawn = 0;
    for (int i = 0; i < 10; ++i) drawn += got[84 * 256 + 10 + 20 * i + 3] == ball;
    EXPECT_EQ(drawn, 8);
    // With no-flicker every part shows.
    vl2_noflicker_set(true);
    frame();
    const std::vector<u32> all = present(&w);
    drawn = 0;
    for (int i = 0; i < 10; ++i) drawn += all[84 * 256 + 10 + 20 * i + 3] == ball;
    EXPECT_EQ(drawn, 10);
    write_png("vl2_ws_noflicker_256.png", all, 256);
}

TEST_F(Vl2Compose, HealthBarsAtTheEdgeOrBesideTheNativePicture) {
    // A run of screens 1-2 in a 32:9 view: the extent is centred, so the
    // world begins 171 pixels into the picture.
    harness::set_width(854);
    objects.clear();
    frame(true);
    g_vl2_frame.run_first = 1;
    g_vl2_frame.run_last = 2;
    int w;
    std::vector<u32> got = present(&w);
    const int o = harness::compositor().origin;
    const int hud_left = 256 - vl2_ws_render_counters().view_left;
    EXPECT_EQ(hud_left, 171);  // (854 - 512) / 2
    const harness::Machine &m = harness::machine();
    const u32 bar = harness::colours[m.palette[16 + 3] & 63];
    EXPECT_EQ(got[30 * w + hud_left + 16 + 2], bar);
    EXPECT_NE(got[30 * w + o + 16 + 2], bar);
    write_png("vl2_ws_bars_edges.png", got, w);
    ASSERT_TRUE(opt("--widescreen-hud", "center"));
    frame(true);
    got = present(&w);
    EXPECT_NE(got[30 * w + hud_left + 16 + 2], bar);
    EXPECT_EQ(got[30 * w + o + 16 + 2], bar);
    // Never with co-op on.
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "p1"));
    frame(true);
    got = present(&w);
    EXPECT_NE(got[30 * w + o + 16 + 2], bar);
}

TEST_F(Vl2Compose, ArenaFrameIsTheStockCompositionCentred) {
    frame();
    g_vl2_frame.boss_arena = 1;
    int w;
    const std::vector<u32> got = present(&w);
    EXPECT_EQ(vl2_ws_render_counters().reason, VL2_WS_NATIVE_ARENA);
    EXPECT_EQ(harness::compositor().origin, 85);
    const harness::Present &p = harness::present();
    int bad = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < w; ++x)
            bad += got[y * w + x] != (x >= 85 && x < 341 ? p.native[y * 256 + x - 85] : 0xFF000000u);
    EXPECT_EQ(bad, 0);
}

// The alternate character on and co-op off: over the game's menu (menu
// page $FE = 1) the picture shows the character's life icon at x0 + 152,
// line 161, over the background colour beside it, on whatever the frame got:
// at width 256 the native picture (nothing composes the menu there), at a
// wide width the wide picture with the native one at its origin, and on a
// frame that falls back (background off) the native picture centred.
TEST_F(Vl2Compose, GameMenuShowsTheAlternateCharactersLifeIcon) {
    char error[160] = "";
    ASSERT_TRUE(vl2_brask_load(nullptr, error, sizeof error)) << error;
    vl2_brask_start_as(1);
    vl2_brask_set(true, false);
    ASSERT_TRUE(vl2_brask_enabled());
    struct Row {
        int width;
        bool background_off;
        const char *picture;
    } rows[] = {
        {256, false, "vl2_ws_menu_icon_256.png"},
        {426, false, "vl2_ws_menu_icon_wide.png"},
        {600, true, "vl2_ws_menu_icon_fallback.png"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.width);
        const int W = r.width;
        harness::set_width(W);
        frame();
        harness::picture().mask[100] = r.background_off ? 0x16 : 0x1E;
        g_vl2_frame.scene = 2;
        vl2_scene_set(2);
        ram()[0xFE] = 0;  // another page of the menu: the game's own icon stays
        int w;
        const std::vector<u32> plain = present(&w);
        ASSERT_EQ(w, W);
        const u32 *native = harness::present().native;
        if (W == 256) {
            EXPECT_EQ(plain, std::vector<u32>(native, native + 256 * 240));
        }
        ram()[0xFE] = 1;
        harness::new_frame();  // the same frame presented again
        const std::vector<u32> got = present(&w);
        const int origin = harness::compositor().origin;
        const int x0 = W == 256 ? 0 : origin >= 0 ? origin : W / 2 - 128;
        if (r.background_off) {
            EXPECT_EQ(vl2_ws_render_counters().reason, VL2_WS_BG_OFF);
            EXPECT_EQ(x0, (W - 256) / 2);
            EXPECT_EQ(plain[100 * W + x0 + 10], native[100 * 256 + 10]);
        }
        std::vector<u32> want = plain;
        vl2_brask_life_icon(want.data(), W, 240, x0 + 152, 161, plain[161 * W + x0 + 151]);
        ASSERT_NE(want, plain);
        int bad = 0;
        for (size_t i = 0; i < want.size(); ++i) bad += got[i] != want[i];
        EXPECT_EQ(bad, 0);
        write_png(r.picture, got, W);
    }
    harness::picture().mask[100] = 0x1E;
}

TEST_F(Vl2Compose, SplitViewHasTwoSqueezedCopiesAndABlackMiddle) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "split"));
    frame();
    // Not stage play: the co-op view declines and the compositor squeezes
    // the native picture into both halves.
    g_vl2_frame.scene = 2;
    int w;
    const std::vector<u32> got = present(&w);
    const harness::Present &p = harness::present();
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < w; ++x) {
            const u32 want = x == 213 ? 0xFF000000u
                             : x < 213 ? p.native[y * 256 + x * 256 / 213]
                                       : p.native[y * 256 + (x - 213) * 256 / 213];
            ASSERT_EQ(got[y * w + x], want) << x << "," << y;
        }
    EXPECT_EQ(harness::compositor().margin_left, -1);
    write_png("vl2_ws_coop_split.png", got, w);
}

// Both seats in one wide frame: seat one (the anchor) drawn by the game
// with its weapon tile $92 (a filled square), seat two in the right margin
// drawn by co-op's drawing from its own tile $92 (a ring), lent to it by
// the tile pool. The sprite pattern table is $0000 on every line here, the
// table the pool lends from.
TEST_F(Vl2Compose, CoopSeatsWithTheirOwnWeaponTilesFromThePool) {
    using harness::End;
    using harness::Game;
    harness::machine().chr_page_is_ram = 0xFF;
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    const cyc_host_extras_table *x = cyc_host_extras();
    x->power_on(x->user);
    harness::set_routine(VL2_COOP_BANK_SELECT, [](Game &) { return End::returned; });
    harness::set_routine(VL2_COOP_PLAYER_ROUTINE, [](Game &) { return End::returned; });
    harness::set_routine(0xCBA2, [](Game &g) {
        g.write(0x00, 0);
        return End::returned;
    });
    harness::set_routine(0xC393, [](Game &) { return End::returned; });
    const u16 objects_routine =
        static_cast<u16>(vl2_world_prg_byte(14, 0x8188) | vl2_world_prg_byte(14, 0x8189) << 8);
    harness::set_routine(objects_routine, [](Game &) { return End::returned; });
    // The draw routine: the object as two sprites $92 side by side at the
    // scroll the drawing placed on it (sprite x 128 is the object's x).
    harness::set_routine(0xCDE7, [](Game &g) {
        const u8 list[8] = {150, 0x92, 1, 124, 150, 0x92, 1 | 0x40, 132};
        for (int i = 0; i < 8; ++i) g.write(static_cast<u16>(0x200 + i), list[i]);
        g.write(0x06, 8);
        return End::returned;
    });
    ram()[0x2C] = 3;
    ram()[0x6C0] = 28;
    ram()[0x420] = 0x80;
    ram()[0x440] = static_cast<u8>((cam + 100) >> 8);
    ram()[0x460] = static_cast<u8>(cam + 100);
    ram()[0x4A0] = 150;
    harness::player_routine();
    vl2_coop_state &c = vl2_coop_record();
    ASSERT_EQ(c.started, 1);
    // After the start, which loads the weapon's own tiles.
    u8 *chr = harness::machine().chr_ram;
    for (int b = 0; b < 8; ++b) {  // seat one: a filled square in colour 3
        chr[0x920 + b] = 0xFF;
        chr[0x928 + b] = 0xFF;
        chr[0x1920 + b] = 0xFF;
        chr[0x1928 + b] = 0xFF;
    }
    for (int b = 0; b < 8; ++b) {  // seat two: a ring in colour 2
        const u8 row = b == 0 || b == 7 ? 0xFF : 0x81;
        c.seat[1].tiles[0x20 + b] = 0;
        c.seat[1].tiles[0x28 + b] = row;
    }
    const int partner_x = cam + 290;
    c.seat[1].values[vl2_coop_index(0x440) - 1] = static_cast<u8>(partner_x >> 8);
    c.seat[1].values[vl2_coop_index(0x460) - 1] = static_cast<u8>(partner_x);
    c.seat[1].values[vl2_coop_index(0x4A0) - 1] = 150;
    c.seat[1].values[vl2_coop_index(0x420) - 1] = 0x80;
    objects = {{0, cam + 100, 150, 0x92, 1}};
    for (int f = 0; f < 2; ++f) {
        vl2_ws_extras()->frame_begin(nullptr);
        scene::game_frame(cam, objects, false, [] {
            vl2_bp_set_pass_done(1);
            vl2_coop_draw();
        });
        vl2_bp_count_frame();
        vl2_tp_frame_end();
        vl2_bp_set_pass_done(0);
    }
    ASSERT_EQ(vl2_tp_held_count(), 1);
    const int lent = vl2_tp_id(69 * 16 + 2);  // seat two's copy of $92
    ASSERT_NE(lent, 255 + 1);
    for (int b = 0; b < 16; ++b) EXPECT_EQ(chr[lent * 16 + b], c.seat[1].tiles[0x20 + b]);
    EXPECT_EQ(chr[0x920], 0xFF);  // seat one's own tile untouched
    for (int y = 0; y < 240; ++y) harness::picture().sprite_table[y] = 0;
    harness::new_frame();
    int w;
    const std::vector<u32> got = present(&w);
    ASSERT_EQ(w, 426);
    const int origin = harness::compositor().origin;
    // The partner's ring: border pixels in colour 2 of sprite palette 1,
    // the inside transparent (the background shows).
    const u32 ring = harness::colours[harness::machine().palette[16 + 4 + 2] & 63];
    const int px = origin + 290 - 4, py = 151;
    EXPECT_EQ(got[py * w + px], ring);
    EXPECT_EQ(got[(py + 3) * w + px], ring);
    EXPECT_NE(got[(py + 3) * w + px + 3], ring);
    // Seat one's filled square, colour 3, on the native picture.
    const u32 square = harness::colours[harness::machine().palette[16 + 4 + 3] & 63];
    int filled = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < w; ++x) filled += got[y * w + x] == square;
    EXPECT_GE(filled, 64);
    write_png("vl2_coop_pool_tiles.png", got, w);
}

TEST_F(Vl2Compose, StockCompositionAndItsDeclines) {
    harness::set_width(256);
    objects = {objects[0], objects[3]};  // at the stock width the game keeps only objects on screen
    frame();
    int w;
    // No-flicker on (from --widescreen): composed, equal to the native
    // picture when no line holds more than 8 sprites.
    std::vector<u32> got = present(&w);
    EXPECT_EQ(vl2_ws_stock_counters().composed, 1u);
    EXPECT_EQ(got, std::vector<u32>(harness::present().native, harness::present().native + 256 * 240));
    struct Case {
        const char *what;
        void (*change)();
    } declines[] = {
        {"not a stage", [] { g_vl2_frame.scene = 0; }},
        {"no frame", [] { g_vl2_frame.valid = 0; }},
        {"not needed", [] { vl2_noflicker_set(false); }},
    };
    for (const Case &c : declines) {
        frame();
        opt("--widescreen", "16:9");  // no-flicker back on
        harness::set_width(256);
        c.change();
        harness::new_frame();
        const u64 before = vl2_ws_stock_counters().declined;
        EXPECT_EQ(vl2_ws_render_stock(got.data(), 256, 240, nullptr), 0) << c.what;
        EXPECT_EQ(vl2_ws_stock_counters().declined, before + 1) << c.what;
    }
    opt("--widescreen", "16:9");
    frame();
    EXPECT_EQ(vl2_ws_render_stock(got.data(), 255, 240, nullptr), 0);
}

TEST_F(Vl2Compose, StateLoaded) {
    frame();
    int w;
    present(&w);
    EXPECT_NE(vl2_world_shadow_stage(), -1);  // synced while composing
    const u64 gen = vl2_world_generation();
    vl2_ws_extras()->state_loaded(nullptr);
    EXPECT_EQ(vl2_world_shadow_stage(), -1);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    vl2_world_sync(2, cam);
    const u64 gen2 = vl2_world_generation();
    EXPECT_GT(gen2, gen);
    vl2_ws_extras()->state_loaded(nullptr);
    EXPECT_EQ(vl2_world_shadow_stage(), 2);
    EXPECT_EQ(vl2_world_generation(), gen2 + 1);
}

}  // namespace

namespace {

// The harness's render service keeps the landed service's rules.
struct Probe {
    i32 result = 0;
    i32 seen_x0 = -1;
    bool prefilled = false;
    i32 origin = -1, left = -1, right = -1;
    u32 paint = 0;
};
Probe g_probe;

i32 probe(u32 *out, i32 w, i32 h, i32 x0, const u32 *, void *) {
    g_probe.seen_x0 = x0;
    g_probe.prefilled = true;
    for (int i = 0; i < w * h; ++i) g_probe.prefilled &= out[i] == 0xFF000000u;
    if (g_probe.paint)
        for (int i = 0; i < w * h; ++i) out[i] = g_probe.paint;
    if (g_probe.origin >= 0) cyc_render_set_native_origin(g_probe.origin);
    if (g_probe.left >= 0) cyc_render_set_margins(g_probe.left, g_probe.right);
    return g_probe.result;
}

}  // namespace

TEST(Vl2HarnessPresent, TheRenderServiceRules) {
    harness::reset_machine();
    harness::Present &p = harness::present();
    for (int i = 0; i < 256 * 240; ++i) p.native[i] = 0xFF000000u | static_cast<u32>(i);
    cyc_render_set_compositor(probe, nullptr);
    // Width 426, compositor declines: pre-filled, default x0, pillarboxed.
    harness::set_width(426);
    harness::new_frame();
    g_probe = Probe{};
    int w, h;
    const u32 *pic = cyc_render_present(&w, &h);
    EXPECT_EQ(w, 426);
    EXPECT_EQ(g_probe.seen_x0, 85);
    EXPECT_TRUE(g_probe.prefilled);
    EXPECT_EQ(pic[0], 0xFF000000u);
    EXPECT_EQ(pic[85], p.native[0]);
    EXPECT_EQ(pic[85 + 255], p.native[255]);
    EXPECT_EQ(pic[85 + 256], 0xFF000000u);
    // Composed once per frame.
    g_probe.seen_x0 = -1;
    cyc_render_present(&w, &h);
    EXPECT_EQ(g_probe.seen_x0, -1);
    // Composed with an origin and margins: beyond them black.
    harness::new_frame();
    g_probe = Probe{1, -1, false, 40, 5, 7, 0xFF123456u};
    pic = cyc_render_present(&w, &h);
    EXPECT_EQ(cyc_render_native_origin(426), 40);
    EXPECT_EQ(pic[34], 0xFF000000u);
    EXPECT_EQ(pic[35], 0xFF123456u);
    EXPECT_EQ(pic[40 + 256 + 6], 0xFF123456u);
    EXPECT_EQ(pic[40 + 256 + 7], 0xFF000000u);
    // Width 256: the compositor only with stock compositing, x0 0, the
    // native picture when it returns 0.
    harness::set_width(256);
    harness::new_frame();
    g_probe = Probe{1, -1, false, -1, -1, -1, 0xFF654321u};
    pic = cyc_render_present(&w, &h);
    EXPECT_EQ(g_probe.seen_x0, -1);
    EXPECT_EQ(pic, p.native);
    cyc_render_set_stock_compositing(true);
    harness::new_frame();
    pic = cyc_render_present(&w, &h);
    EXPECT_EQ(g_probe.seen_x0, 0);
    EXPECT_EQ(pic[0], 0xFF654321u);
    harness::new_frame();
    g_probe.result = 0;
    pic = cyc_render_present(&w, &h);
    EXPECT_EQ(pic, p.native);
    cyc_render_set_compositor(nullptr, nullptr);
}
