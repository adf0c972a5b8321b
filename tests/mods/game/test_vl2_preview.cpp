// Margin previews on the harness stage with classic spawns at 426 wide
// (camera 256, screens 0-3: the view is 171-596): which entries are
// previewed, the parts' positions, the animation bytes across frames, the
// machine left as it was, and a composed wide frame with previews in both
// margins and none over the native picture (a PNG a person looks at).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_mod.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_preview.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_render.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"
#include "platform/qp_png.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_present.h"
#include "tests/mods/game/scene.h"

namespace {

u8 *ram() { return harness::machine().ram; }
const int CAM = 256;

class Vl2Preview : public testing::Test {
protected:
    void start(const scene::StageLists &lists, const char *spawns = "classic") {
        harness::reset_machine();
        harness::clear_routines();
        ASSERT_TRUE(harness::start_session());
        scene::install_stage(2, lists);
        scene::script_spawns();
        scene::script_draws();
        ASSERT_TRUE(vl2_ws_option(nullptr, "--widescreen-spawns", spawns));
        ASSERT_TRUE(vl2_ws_option(nullptr, "--widescreen", "16:9"));
        harness::set_width(426);
        vl2_ws_extras()->power_on(nullptr);
        vl2_scene_set(1);
        ram()[0x2A] = 2;
        ram()[0x14] = 0;
        ram()[0x15] = 3;
        ram()[0x1F] = CAM & 255;
        ram()[0x20] = CAM >> 8;
        for (int k = 0; k < 16; ++k) ram()[0x100 + k] = ram()[0x130 + k] = 0xFF;
        for (int i = 0; i < 64; ++i) ram()[0x140 + i] = 1;
    }
    void TearDown() override {
        vl2_ws_option(nullptr, "--widescreen", "off");
        vl2_ws_option(nullptr, "--widescreen-spawns", "widened");
        vl2_coop_option(nullptr, "--coop", "off");
        vl2_world_release();
    }
    // The world x of each previewed object (its first part at OAM x 120).
    std::vector<int> previewed() {
        std::vector<int> xs;
        for (int j = 0; j < g_vl2_previews.count; j += 2)
            xs.push_back(g_vl2_previews.base_x + g_vl2_previews.parts[j].x + 128 - 120);
        return xs;
    }
};

TEST_F(Vl2Preview, WhichEntriesArePreviewed) {
    scene::StageLists l;
    // 616 is 20 pixels beyond the view's right end 596, 626 is 30; 500 is on
    // the native screen; 150 is 21 left of 171; 140 is 31 left.
    l.enemies = {{140, 1}, {150, 1}, {500, 1}, {616, 1}, {626, 1}, {560, 1}};
    l.items = {{570, 0}, {580, 0}};
    start(l);
    ram()[0x141] = 0;         // item 1 already collected
    ram()[0x430 + 3] = 0x80;  // enemy 5 alive in slot 19
    ram()[0x103] = 5;
    u8 before[2048];
    std::memcpy(before, ram(), sizeof before);
    vl2_game_frame_begin(426);
    EXPECT_EQ(previewed(), (std::vector<int>{150, 616, 570}));
    EXPECT_EQ(std::memcmp(before, ram(), sizeof before), 0);  // RAM as before the pass
    EXPECT_EQ(g_vl2_previews.base_x, CAM);
    // Parts at OAM x + world x - 128 - camera, order = candidate number.
    ASSERT_EQ(g_vl2_previews.count, 6);
    EXPECT_EQ(g_vl2_previews.parts[2].x, 120 + 616 - 128 - CAM);
    EXPECT_EQ(g_vl2_previews.parts[3].x, 128 + 616 - 128 - CAM);
    EXPECT_EQ(g_vl2_previews.parts[3].y, 100);
    EXPECT_EQ(g_vl2_previews.parts[3].tile, 2);
    EXPECT_EQ(g_vl2_previews.parts[3].order, 1);
    EXPECT_EQ(g_vl2_previews.parts[4].tile, 0x70);  // the item's type
    EXPECT_EQ(g_vl2_previews.parts[4].order, 2);
    EXPECT_EQ(vl2_preview_stat(0), 1u);
    EXPECT_EQ(vl2_preview_stat(1), 3u);
    EXPECT_EQ(vl2_preview_stat(2), 0u);
    // $C000 with the stage's bank, then 10 for the draw.
    const std::vector<cyc_mod_cpu_regs> &banks = harness::call_regs(0xC000);
    ASSERT_EQ(banks.size(), 6u);
    EXPECT_EQ(banks[0].a, 2);
    EXPECT_EQ(banks[1].a, 10);
}

TEST_F(Vl2Preview, NoPreviewsWithWidenedSpawnsCoopOrAScreenTransition) {
    scene::StageLists l;
    l.enemies = {{616, 1}};
    struct Row {
        const char *name;
        const char *spawns;
        bool coop, transition, scene_other;
    };
    const Row rows[] = {{"classic", "classic", false, false, false}, {"widened", "widened", false, false, false},
                        {"co-op", "classic", true, false, false},     {"transition", "classic", false, true, false},
                        {"menu scene", "classic", false, false, true}};
    for (const Row &r : rows) {
        start(l, r.spawns);
        if (r.coop) {
            ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
        }
        ram()[0x37] = r.transition;
        if (r.scene_other) vl2_scene_set(2);
        vl2_game_frame_begin(426);
        EXPECT_EQ(g_vl2_previews.count, std::strcmp(r.name, "classic") == 0 ? 2 : 0) << r.name;
        vl2_coop_option(nullptr, "--coop", "off");
    }
    // The mod switched off clears them.
    start(l);
    vl2_game_frame_begin(426);
    ASSERT_EQ(g_vl2_previews.count, 2);
    vl2_game_configure(false);
    EXPECT_EQ(g_vl2_previews.count, 0);
}

TEST_F(Vl2Preview, AnimationBytesCarryToTheNextFrame) {
    scene::StageLists l;
    l.enemies = {{616, 1}};
    start(l);
    // A draw routine whose sprite tile is the animation byte it advances.
    harness::set_routine(0xCDBF, [](harness::Game &g) {
        const int s = g.read(0x2B) & 31;
        g.write(0x200, 100);
        g.write(0x201, g.read(static_cast<u16>(0x680 + s)));
        g.write(0x202, 0);
        g.write(0x203, 128);
        g.write(0x06, 4);
        g.write(static_cast<u16>(0x680 + s), static_cast<u8>(g.read(static_cast<u16>(0x680 + s)) + 1));
        return harness::End::returned;
    });
    std::vector<int> tiles;
    for (int f = 0; f < 3; ++f) {
        vl2_game_frame_begin(426);
        ASSERT_EQ(g_vl2_previews.count, 1);
        tiles.push_back(g_vl2_previews.parts[0].tile);
    }
    EXPECT_EQ(tiles, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ram()[0x69F], 0);
    // A frame without it forgets its phase.
    ram()[0x20] = 0;  // camera 0: view 0-425, the entry out of reach
    vl2_game_frame_begin(426);
    EXPECT_EQ(g_vl2_previews.count, 0);
    ram()[0x20] = CAM >> 8;
    vl2_game_frame_begin(426);
    EXPECT_EQ(g_vl2_previews.parts[0].tile, 0);
}

TEST_F(Vl2Preview, AFailedScopeOrCallIsCountedAndLeavesTheMachine) {
    scene::StageLists l;
    l.enemies = {{616, 1}, {620, 1}};
    start(l);
    harness::fail_scope(true);
    vl2_game_frame_begin(426);
    EXPECT_EQ(vl2_preview_stat(2), 1u);
    EXPECT_EQ(g_vl2_previews.count, 0);
    harness::fail_scope(false);
    harness::set_routine(0xCDBF, [](harness::Game &g) {
        g.write(0x300, 9);
        return harness::End::jam;
    });
    u8 before[2048];
    std::memcpy(before, ram(), sizeof before);
    vl2_game_frame_begin(426);
    EXPECT_EQ(vl2_preview_stat(2), 2u);
    EXPECT_EQ(vl2_preview_stat(1), 0u);  // the loop ended at the first failure
    EXPECT_EQ(std::memcmp(before, ram(), sizeof before), 0);
}

TEST_F(Vl2Preview, ComposedWideFrameShowsPreviewsInBothMarginsOnly) {
    scene::StageLists l;
    // Right margin (native 256-511, view 171-596): 560; left: 200; at 251 the
    // second part would overlap the native picture's left edge.
    l.enemies = {{200, 1}, {251, 1}, {560, 1}};
    start(l);
    vl2_ws_extras()->frame_begin(nullptr);
    ASSERT_EQ(g_vl2_previews.count, 6);
    scene::game_frame(CAM, {{1, CAM + 100, 150, scene::SPR_BODY, 1}}, false);
    int w, h;
    const u32 *p = cyc_render_present(&w, &h);
    ASSERT_EQ(w, 426);
    const std::vector<u32> got(p, p + w * 240);
    const int origin = harness::compositor().origin;
    ASSERT_EQ(origin, CAM - 171);
    // The native picture is untouched by previews.
    const harness::Present &pr = harness::present();
    int native_diff = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) native_diff += got[y * w + origin + x] != pr.native[y * 256 + x];
    EXPECT_EQ(native_diff, 0);
    // Preview pixels: the body tile's colour 3 border at y 101 in both margins.
    const u32 border = harness::colours[harness::machine().palette[16 + 3] & 63];
    auto at = [&](int world_x) { return got[101 * w + origin + world_x - CAM]; };
    EXPECT_EQ(at(560 - 8), border);
    EXPECT_EQ(at(200 - 8), border);
    EXPECT_EQ(at(251 - 8), border);  // wholly left of the native picture
    const std::string path = std::string(VL2_PICTURES) + "/vl2_previews.png";
    EXPECT_TRUE(qp_png_write_file(path.c_str(), got.data(), w, 240, w)) << path;
}

}  // namespace
