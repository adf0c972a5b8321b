// Wide game logic through the harness sites on synthetic stage data: the
// registration and switches, the planned width, the view span, the spawn
// window, the dispatch filter, dormancy and the local frame, every
// begin/end pair and the abort, the frame-end statistics and the block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cyc/cyc_hooks.h"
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
int cam() { return ram()[0x1F] | ram()[0x20] << 8; }
void set_cam(int x) {
    ram()[0x1F] = static_cast<u8>(x);
    ram()[0x20] = static_cast<u8>(x >> 8);
}
void object(int slot, int x, u8 type = 0x40, u8 flags = 0x80) {
    ram()[0x400 + slot] = type;
    ram()[0x420 + slot] = flags;
    ram()[0x440 + slot] = static_cast<u8>(x >> 8);
    ram()[0x460 + slot] = static_cast<u8>(x);
}
bool site(u16 address, int x = 0, int y = 0) {
    harness::machine().regs.x = static_cast<u8>(x);
    harness::machine().regs.y = static_cast<u8>(y);
    harness::machine().regs.s = 0xF0;
    ram()[0x1F1] = 0x34;  // a return address for a handled site
    ram()[0x1F2] = 0x12;
    return harness::reach(address).handled;
}
std::vector<std::string> enabled() { return harness::enabled_hooks(); }
// Enabled sites of the wide game logic and the overflow table.
size_t count_enabled() {
    size_t n = 0;
    for (const std::string &h : enabled())
        if (h.rfind("vl2.game.", 0) == 0 || h.rfind("vl2.coop.world-", 0) == 0 || h == "vl2.coop.enemies-loop" ||
            h == "vl2.coop.find-objects" || h == "vl2.widescreen.find-objects" ||
            h == "vl2.widescreen.init-checkpoint" || h.rfind("vl2.widescreen.enemy", 0) == 0 ||
            h.rfind("vl2.widescreen.zone", 0) == 0 || h.rfind("vl2.widescreen.stand-", 0) == 0 ||
            h.rfind("vl2.widescreen.mover", 0) == 0 || h.rfind("vl2.widescreen.weapon", 0) == 0 ||
            h == "vl2.widescreen.slot-full")
            ++n;
    return n;
}
int hook_on(const char *name) {
    for (const std::string &n : enabled())
        if (n == name) return 1;
    return 0;
}

class Vl2Game : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        ASSERT_TRUE(harness::start_session());
        scene::install_stage(2, lists, {0x50}, {0x51});
        ASSERT_TRUE(vl2_world_init());
        power(426);
        ram()[0x2A] = 2;
        ram()[0x14] = 0;
        ram()[0x15] = 3;  // section screens 0-3: world x 0-1023
        set_cam(256);
        for (int s = 16; s < 32; ++s) ram()[0x420 + s] = 0;
        for (int s = 16; s < 32; ++s) ram()[0xF0 + s] = ram()[0x120 + s] = 0xFF;
    }
    void TearDown() override {
        vl2_ws_option(nullptr, "--widescreen", "off");
        vl2_ws_option(nullptr, "--widescreen-spawns", "widened");
        vl2_coop_option(nullptr, "--coop", "off");
        vl2_world_release();
    }
    // The widescreen mod on (16:9 unless width is 256) with widened spawns,
    // powered on, the planned width set by one frame begin.
    void power(int width, const char *spawns = "widened") {
        ASSERT_TRUE(vl2_ws_option(nullptr, "--widescreen-spawns", spawns));
        ASSERT_TRUE(vl2_ws_option(nullptr, "--widescreen", "16:9"));
        harness::set_width(width);
        const cyc_host_extras_table *x = vl2_ws_extras();
        x->power_on(x->user);
        vl2_scene_set(1);
        vl2_game_frame_begin(width);
    }
    scene::StageLists lists;
};

TEST(Vl2GameRegistration, OrderAfterSpawnsBlocksAndTheSpawnFilterOnInEveryRun) {
    // Registration ran at start-up: the overflow table's sites and block,
    // co-op spawning's block, then the 25 sites and the game block.
    std::vector<std::string> rows;
    for (const std::string &l : harness::call_log())
        if (l.find("vl2.coop.world-") != std::string::npos || l.find("enemies-loop") != std::string::npos ||
            l == "block vl2.coop.overflow" || l == "block vl2.coop.spawn" || l.find("vl2.game.") != std::string::npos ||
            l.find("find-objects") != std::string::npos || l.find("vl2.widescreen.game") != std::string::npos ||
            l.find("init-checkpoint") != std::string::npos || l.find("weapon-next") != std::string::npos)
            rows.push_back(l);
    const std::vector<std::string> want = {
        "hook vl2.coop.world-clean",     "hook vl2.coop.enemies-loop",           "hook vl2.coop.world-allocate",
        "hook vl2.coop.world-count",     "block vl2.coop.overflow",              "block vl2.coop.spawn",
        "hook vl2.game.enemy-spawn",     "hook vl2.coop.find-objects",           "hook vl2.widescreen.find-objects",
        "hook vl2.widescreen.init-checkpoint", "hook vl2.widescreen.weapon-next", "block vl2.widescreen.game",
        "enable vl2.game.enemy-spawn"};
    EXPECT_EQ(rows, want);
    // Every mod off: the spawn filter alone, skipping stage 6's entries 20 and 21.
    harness::reset_machine();
    ASSERT_TRUE(harness::start_session());
    EXPECT_EQ(enabled(), std::vector<std::string>{"vl2.game.enemy-spawn"});
    struct Row {
        int stage, y;
        bool skipped;
    };
    for (const Row r : {Row{6, 20, true}, Row{6, 21, true}, Row{6, 19, false}, Row{6, 22, false}, Row{5, 20, false},
                        Row{14, 20, false}}) {
        ram()[0x2A] = static_cast<u8>(r.stage);
        EXPECT_EQ(site(0xD753, 0, r.y), r.skipped) << r.stage << " " << r.y;
    }
}

TEST(Vl2GameRegistration, AFailurePrintsItsLineAndKeepsTheSpawnFilterOn) {
    harness::fail_hook("vl2.widescreen.stand-c");
    nes_mod_set_function_hook_enabled("vl2.game.enemy-spawn", 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vl2_game_register());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Widescreen] Failed to register the game hooks\n");
    EXPECT_EQ(hook_on("vl2.game.enemy-spawn"), 1);
}

TEST_F(Vl2Game, SitesFollowWidenedSpawnsOrCoopAndTheCheckpointModOrCoop) {
    struct Row {
        const char *aspect, *spawns, *coop;
        size_t on;  // enabled sites after a frame begin
        bool checkpoint;
    };
    // 27 switched sites, the checkpoint and the spawn filter.
    const Row rows[] = {{"16:9", "widened", "off", 29, true}, {"16:9", "classic", "off", 2, true},
                        {"off", "widened", "off", 1, false},  {"off", "widened", "on", 29, true},
                        {"16:9", "classic", "on", 29, true}};
    for (const Row &r : rows) {
        ASSERT_TRUE(vl2_ws_option(nullptr, "--widescreen-spawns", r.spawns));
        ASSERT_TRUE(vl2_ws_option(nullptr, "--widescreen", r.aspect));
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", r.coop));
        vl2_game_configure(g_vl2_enabled != 0);
        vl2_game_frame_begin(426);
        EXPECT_EQ(count_enabled(), r.on) << r.aspect << r.spawns << r.coop;
        EXPECT_EQ(hook_on("vl2.widescreen.init-checkpoint"), r.checkpoint ? 1 : 0)
            << r.aspect << r.spawns << r.coop;
        EXPECT_EQ(hook_on("vl2.game.enemy-spawn"), 1);
    }
}

TEST_F(Vl2Game, PlannedWidthOverFrames) {
    struct Step {
        std::function<void()> act;
        int width;  // the picture's width at the frame begin
        int planned;
    };
    auto spawns = [](const char *v) { return [v] { vl2_ws_option(nullptr, "--widescreen-spawns", v); }; };
    auto checkpoint = [] { site(0xC4CD); };
    std::vector<u8> saved;
    auto save = [&] {
        saved.assign(VL2_GAME_BLOCK, 0);
        ASSERT_EQ(vl2_game_save(saved.data(), VL2_GAME_BLOCK), VL2_GAME_BLOCK);
    };
    auto load = [&] { EXPECT_EQ(vl2_game_load(saved.data(), static_cast<unsigned>(saved.size())), 1); };
    auto nothing = [] {};
    const std::vector<Step> steps = {
        {nothing, 426, 426},    {nothing, 300, 426},     {nothing, 640, 640},   {nothing, 426, 640},
        {checkpoint, 426, 426},  // a checkpoint lets it follow the picture
        {nothing, 640, 640},    {save, 640, 640},        {nothing, 426, 640},   {load, 426, 640},  // the Part's example
        {checkpoint, 426, 426}, {spawns("classic"), 640, 640}, {nothing, 426, 426},  // classic follows
        {spawns("widened"), 640, 640},
        {[] { std::vector<u8> b(179); vl2_game_load(b.data(), 179); }, 300, 300},  // refused block
        {[] { vl2_ws_option(nullptr, "--widescreen", "off"); vl2_game_configure(false); }, 640, 256},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].act();
        vl2_game_frame_begin(steps[i].width);
        EXPECT_EQ(g_vl2_view_width, steps[i].planned) << "step " << i;
    }
}

TEST_F(Vl2Game, BlockRoundTripAndTheLoadRules) {
    // A saved state with dormancy, a camera and a width.
    object(20, 560, 0x50);
    site(0x9283, 20);  // dormant
    ASSERT_EQ(vl2_game_dormancy(20, nullptr), 1);
    std::vector<u8> a(VL2_GAME_BLOCK + 8, 0xEE);
    ASSERT_EQ(vl2_game_save(a.data(), static_cast<int>(a.size())), VL2_GAME_BLOCK);
    EXPECT_EQ(vl2_game_save(a.data(), VL2_GAME_BLOCK - 1), -1);
    EXPECT_EQ(a[0], 4);
    EXPECT_EQ(a[4] | a[5] << 8, 426);
    EXPECT_EQ(a[9], 1);  // scene
    EXPECT_EQ(a[12 + 20], 1);
    a.resize(VL2_GAME_BLOCK);
    EXPECT_EQ(vl2_game_accept(nullptr, 0), 1);
    // 179 bytes, or version 3: cleared, scene 0, success.
    for (int variant = 0; variant < 2; ++variant) {
        std::vector<u8> bad = a;
        if (variant == 0) bad.pop_back();
        else bad[0] = 3;
        vl2_scene_set(1);
        EXPECT_EQ(vl2_game_accept(bad.data(), static_cast<unsigned>(bad.size())), 1);
        EXPECT_EQ(vl2_game_load(bad.data(), static_cast<unsigned>(bad.size())), 1);
        EXPECT_EQ(vl2_game_dormancy(20, nullptr), 0) << variant;
        EXPECT_EQ(vl2_scene_get(), 0) << variant;
        vl2_game_frame_begin(300);
        EXPECT_EQ(g_vl2_view_width, 300) << variant;
    }
    EXPECT_EQ(vl2_game_load(a.data(), VL2_GAME_BLOCK), 1);
    std::vector<u8> b(VL2_GAME_BLOCK);
    vl2_game_save(b.data(), VL2_GAME_BLOCK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(vl2_scene_get(), 1);
    // A crafted width is kept to 256-864.
    for (const auto &[w, want] : {std::pair{100000, 864}, std::pair{865, 864}, std::pair{100, 256}, std::pair{-5, 256}}) {
        std::vector<u8> c = a;
        std::memcpy(c.data() + 4, &w, 4);
        vl2_game_load(c.data(), VL2_GAME_BLOCK);
        EXPECT_EQ(g_vl2_view_width, want) << w;
    }
}

TEST_F(Vl2Game, ViewSpans) {
    struct Row {
        const char *coop_view;  // nullptr: co-op off
        int width, camera, first, last;
        int left, right;
    };
    // Wide: 426 at camera 256 in screens 0-3 shows 171-596; clamped at the
    // section's ends; narrower sections or 256 give the native span. Co-op's
    // shared view centres on the seats (both at 320 here).
    const Row rows[] = {
        {nullptr, 426, 256, 0, 3, 171, 596}, {nullptr, 426, 0, 0, 3, 0, 425},   {nullptr, 426, 768, 0, 3, 598, 1023},
        {nullptr, 256, 256, 0, 3, 256, 511}, {nullptr, 426, 256, 1, 3, 256, 681}, {nullptr, 640, 256, 0, 0, 256, 511},
        {"shared", 426, 256, 0, 3, 107, 532}, {"shared", 426, 256, 1, 3, 256, 681},
    };
    for (const Row &r : rows) {
        if (r.coop_view) {
            ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
            ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", r.coop_view));
            vl2_coop_record().started = 1;
            for (int s = 0; s < 2; ++s) vl2_coop_record().seat[s].dead = 0;
            object(0, 320, 0, 0x80);
            vl2_coop_store_seat(0);
            vl2_coop_store_seat(1);
        }
        g_vl2_view_width = r.width;
        set_cam(r.camera);
        ram()[0x14] = static_cast<u8>(r.first);
        ram()[0x15] = static_cast<u8>(r.last);
        int l = 0, rr = 0;
        vl2_game_view(&l, &rr);
        EXPECT_EQ(l, r.left) << r.width << " " << r.camera << " " << (r.coop_view ? "coop" : "");
        EXPECT_EQ(rr, r.right) << r.width << " " << r.camera << " " << (r.coop_view ? "coop" : "");
    }
}

// ---- Spawn window --------------------------------------------------------------------------

struct WindowCase {
    const char *name;
    int stage, camera, width;
    bool right;
    std::vector<int> enemies;  // world x in list order
    int first;                 // $49 (right) or $48 (left)
    int busy;                  // active enemy slots
    int edge;                  // expected right ($08/$09) or left ($0A/$0B) edge; -1 untouched
    int in_view, candidates, k;
};

class Vl2GameWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(Vl2GameWindow, EdgesKeepFourSlotsFree) {
    const WindowCase &c = GetParam();
    harness::reset_machine();
    ASSERT_TRUE(harness::start_session());
    scene::StageLists lists;
    for (int x : c.enemies) lists.enemies.push_back({x, 0x40});
    scene::install_stage(c.stage, lists);
    ASSERT_TRUE(vl2_world_init());
    ASSERT_TRUE(vl2_ws_option(nullptr, "--widescreen", "16:9"));
    const cyc_host_extras_table *x = vl2_ws_extras();
    x->power_on(x->user);
    vl2_game_frame_begin(c.width);
    g_vl2_view_width = c.width;
    ram()[0x2A] = static_cast<u8>(c.stage);
    ram()[0x14] = 0;
    ram()[0x15] = 3;
    set_cam(c.camera);
    ram()[0x42] = c.right ? 0x40 : 0;
    ram()[0x49] = c.right ? static_cast<u8>(c.first) : 0;
    ram()[0x48] = c.right ? 0 : static_cast<u8>(c.first);
    ram()[0x4D] = 0;
    ram()[0x4C] = 0;
    for (int s = 16; s < 32; ++s) ram()[0x420 + s] = s < 16 + c.busy ? 0x80 : 0;
    for (u16 a = 0x08; a <= 0x0B; ++a) ram()[a] = 0xAB;
    site(0xD670);
    const int right = ram()[0x08] | ram()[0x09] << 8, left = ram()[0x0A] | ram()[0x0B] << 8;
    if (c.edge < 0) {
        EXPECT_EQ(right, 0xABAB);
        EXPECT_EQ(left, 0xABAB);
        EXPECT_EQ(vl2_game_stat(VL2_GS_SPAWN_CLASSIC), 1u);
        EXPECT_EQ(vl2_game_stat(VL2_GS_SPAWN_WIDE), 0u);
    } else {
        EXPECT_EQ(c.right ? right : left, c.edge);
        EXPECT_EQ(vl2_game_stat(VL2_GS_SPAWN_WIDE), 1u);
        int dbg[7];
        vl2_game_spawn_window(dbg);
        EXPECT_EQ(dbg[0], 16 - c.busy);
        EXPECT_EQ(dbg[1], c.in_view);
        EXPECT_EQ(dbg[2], c.candidates);
        EXPECT_EQ(dbg[3], c.k);
        EXPECT_EQ(dbg[4], c.right ? 1 : 0);
    }
    vl2_ws_option(nullptr, "--widescreen", "off");
    vl2_world_release();
}

// Camera 256 at 426 wide in screens 0-3: the view is 171-596.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vl2GameWindow,
    testing::Values(
        // 10 free, 3 in view, 7 candidates: the window ends before the 4th.
        WindowCase{"ten_free", 2, 256, 426, true, {300, 400, 500, 520, 530, 540, 550, 560, 570, 580}, 0, 6, 549, 3, 7, 3},
        // 4 free: k 0, the edge ends before the first margin entry.
        WindowCase{"four_free", 2, 256, 426, true, {300, 400, 500, 520, 530, 540, 550, 560, 570, 580}, 0, 12, 519, 3, 7, 0},
        // Few candidates: the window stays at the view's right end.
        WindowCase{"few", 2, 256, 426, true, {300, 520, 530}, 0, 0, 596, 1, 2, 11},
        // Leftward at camera 512 (view 427-852): 7 candidates below 512.
        WindowCase{"left", 2, 512, 426, false, {430, 440, 450, 460, 470, 480, 490, 520, 530, 540}, 10, 6, 461, 3, 7, 3},
        // W = 256: the scan is left alone and counted as classic.
        WindowCase{"classic", 2, 256, 256, true, {300, 520}, 0, 0, -1, 0, 0, 0},
        // Stage 6: entries 20 and 21 are never counted, in view or in the margin.
        WindowCase{"stage6_in_view", 6, 256, 426, true,
                   {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 300, 310, 320, 330, 520},
                   18, 0, 596, 2, 1, 10},
        WindowCase{"stage6_margin", 6, 256, 426, true,
                   {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 300, 310, 520, 530, 540},
                   18, 10, 539, 2, 1, 0}),
    [](const testing::TestParamInfo<WindowCase> &i) { return std::string(i.param.name); });

// ---- Dispatch, dormancy, local frame --------------------------------------------------------

TEST_F(Vl2Game, DormantKindsWaitOffScreenWakeOnItAndLeaveOutsideTheView) {
    // 0x50 is of the dormant kind; 0x51 differs in one byte; 0x52 points
    // at $BFF0 (outside $8000-$BFEF) with the dormant bytes; 0x53 none.
    std::vector<u8> p = scene::build_payload(2);
    p.resize(scene::PRG_SIZE);
    scene::put_lists(p, 2, lists);
    scene::put_routine(p, 0x50, 0xA500, scene::dormant_code(7));
    std::vector<u8> other = scene::dormant_code(7);
    other[3] = 0x01;
    scene::put_routine(p, 0x51, 0xA510, other);
    scene::put_routine(p, 0x52, 0xBFF0, scene::dormant_code(7));
    scene::set_payload(p);
    vl2_world_release();
    ASSERT_TRUE(vl2_world_init());
    vl2_game_reset();
    auto dispatch_skips = [](int slot) {
        ram()[0x08] = ram()[0x09] = 0;
        site(0x9296, slot);
        return ram()[0x08] == 0x76 && ram()[0x09] == 0xCC;
    };
    // Spawned in the margin (x 560, view 171-596): only 0x50 goes dormant.
    const u8 types[] = {0x50, 0x51, 0x52, 0x53};
    for (int i = 0; i < 4; ++i) {
        object(20 + i, 560, types[i]);
        ram()[0xF0 + 20 + i] = static_cast<u8>(i);
        site(0x9283, 20 + i);
        int tag = 0;
        EXPECT_EQ(vl2_game_dormancy(20 + i, &tag), i == 0 ? 1 : 2) << i;
        EXPECT_EQ(tag, 0x100 + i);
        EXPECT_EQ(dispatch_skips(20 + i), i == 0) << i;
        site(0x9299, 20 + i);
    }
    EXPECT_EQ(vl2_game_stat(VL2_GS_DORMANT_TOTAL), 1u);
    // A dormant kind spawned on the native screen runs.
    object(24, 400, 0x50);
    ram()[0xF0 + 24] = 9;
    site(0x9283, 24);
    EXPECT_EQ(vl2_game_dormancy(24, nullptr), 2);
    // The camera comes near: slot 20 wakes.
    set_cam(400);
    site(0x9283, 20);
    EXPECT_EQ(vl2_game_dormancy(20, nullptr), 2);
    EXPECT_EQ(vl2_game_stat(VL2_GS_ACTIVATED), 1u);
    EXPECT_FALSE(dispatch_skips(20));
    site(0x9299, 20);

    // An enemy-list dormant enemy left outside the wide span is removed and
    // its list entry freed; the dispatch skips it once.
    set_cam(256);
    object(25, 590, 0x50);
    ram()[0xF0 + 25] = 12;
    site(0x9283, 25);
    site(0x9299, 25);
    ASSERT_EQ(vl2_game_dormancy(25, nullptr), 1);
    set_cam(0);  // view 0-425
    site(0x9283, 25);
    EXPECT_EQ(vl2_game_dormancy(25, nullptr), 3);
    EXPECT_EQ(ram()[0x420 + 25], 0x40);
    EXPECT_EQ(ram()[0xF0 + 25], 0xFF);
    EXPECT_TRUE(dispatch_skips(25));
    EXPECT_EQ(vl2_game_dormancy(25, nullptr), 0);
    site(0x9299, 25);
    // An item-list one gives its item state byte the slot's $06C0 byte.
    set_cam(256);
    object(26, 590, 0x50);
    ram()[0x120 + 26] = 7;
    ram()[0x110 + 26] = 5;
    ram()[0x6C0 + 26] = 0x33;
    ram()[0x145] = 0;
    site(0x9283, 26);
    site(0x9299, 26);
    int tag = 0;
    ASSERT_EQ(vl2_game_dormancy(26, &tag), 1);
    EXPECT_EQ(tag, 0x207);
    set_cam(0);
    site(0x9283, 26);
    EXPECT_EQ(ram()[0x120 + 26], 0xFF);
    EXPECT_EQ(ram()[0x145], 0x33);
    EXPECT_EQ(vl2_game_dormancy(26, nullptr), 3);
}

TEST_F(Vl2Game, LocalFrameBeyondAndNearTheNativeEdge) {
    object(0, 300, 0, 0x80);  // the player
    ram()[0x2D] = 0x44;
    const int weapons[8] = {600, 506, 526, 406, 0, 0, 0, 0};
    for (int k = 2; k <= 9; ++k) {
        object(k, weapons[k - 2], 0, 0x80);
        ram()[0x6E0 + k] = static_cast<u8>(0x10 + k);
    }
    // 300 pixels right of the camera: the player at 128 + clamp(300 - 556).
    object(20, 556, 0x40);
    site(0x9283, 20);
    EXPECT_EQ(ram()[0x2D], 128 - 127);
    EXPECT_EQ(ram()[0x2E], 128);
    EXPECT_EQ(ram()[0x2F], 0);
    EXPECT_EQ(ram()[0x6E2], 128 + 44);
    EXPECT_EQ(ram()[0x6E3], 128 - 50);
    EXPECT_EQ(vl2_game_stat(VL2_GS_ENEMY_FRAMES), 1u);
    site(0x9299, 20);
    EXPECT_EQ(ram()[0x2D], 0x44);
    for (int k = 2; k <= 9; ++k) EXPECT_EQ(ram()[0x6E0 + k], 0x10 + k) << k;
    // On the native screen near its edge (d 220): weapons within 63 pixels
    // keep their offset while it stays on the screen, else the opposite point.
    object(21, 476, 0x40);
    site(0x9283, 21);
    EXPECT_EQ(ram()[0x6E2], 220 - 128);  // 124 pixels away
    EXPECT_EQ(ram()[0x6E3], 250);        // 30 pixels right: 220 + 30
    EXPECT_EQ(ram()[0x6E4], 220 - 128);  // 50 right would pass 255
    EXPECT_EQ(ram()[0x6E5], 220 - 128);  // 70 left, too far
    EXPECT_EQ(ram()[0x2D], 0x44);        // the player's x is left alone
    site(0x9299, 21);
    // In the middle of the screen (e - cam - 48 within 0-159): no local frame.
    object(22, 400, 0x40);
    site(0x9283, 22);
    EXPECT_EQ(ram()[0x6E2], 0x12);
    EXPECT_EQ(vl2_game_stat(VL2_GS_ENEMY_FRAMES), 2u);
    site(0x9299, 22);
}

// ---- Begin/end pairs ------------------------------------------------------------------------

struct Pair {
    const char *name;
    std::function<void()> begin, end;
};

TEST_F(Vl2Game, EveryEndRestoresWhatItsBeginChangedAndTheNativeCameraIsTheGames) {
    object(0, 300, 0, 0x80);
    ram()[0x2D] = 0x44;
    for (int k = 2; k <= 9; ++k) {
        object(k, 580, 0, 0x80);
        ram()[0x6E0 + k] = static_cast<u8>(0x10 + k);
    }
    object(20, 560, 0x40);
    ram()[0xF0 + 20] = 3;
    object(21, 580, 0x41);
    ram()[0xF0 + 21] = 4;
    object(22, 590, 0x41);
    ram()[0xF0 + 22] = 5;
    ram()[0x42] = 0x40;
    const std::vector<Pair> pairs = {
        {"enemy", [] { site(0x9283, 20); }, [] { site(0x9299, 20); }},
        {"enemy-b", [] { site(0x92BA, 20); }, [] { site(0x92E7, 20); }},
        {"mover",
         [] {
             site(0x9283, 20);
             site(0xEF43, 20);
         },
         [] {
             site(0xEF52, 20);
             site(0x9299, 20);
         }},
        {"mover-r-abort",
         [] {
             site(0x9283, 20);
             site(0xEF75, 3);
         },
         [] { vl2_game_actor_abort(); }},
        {"stand-a", [] { site(0x8D23, 0x14); }, [] { site(0x8D2B); }},
        {"stand-c", [] { site(0x8D8A, 2); }, [] { site(0x8D92); }},
        {"weapon",
         [] {
             ram()[0x2B] = 2;
             site(0xDCDD, 2);
         },
         [] { site(0xDCE9); }},
        {"zone",
         [] {
             ram()[0x00] = 0x41;
             site(0x9652, 20);
         },
         [] { site(0x9666); }},
        {"abort", [] { site(0x9283, 20); }, [] { vl2_game_actor_abort(); }},
    };
    for (const Pair &p : pairs) {
        const u8 before_cam[2] = {ram()[0x1F], ram()[0x20]};
        const u8 before_2d = ram()[0x2D];
        u8 weapons[8], types[16];
        std::memcpy(weapons, ram() + 0x6E2, 8);
        std::memcpy(types, ram() + 0x410, 16);
        p.begin();
        const bool changed = cam() != (before_cam[0] | before_cam[1] << 8) || ram()[0x2D] != before_2d ||
                             std::memcmp(types, ram() + 0x410, 16) != 0;
        EXPECT_TRUE(changed) << p.name;
        EXPECT_EQ(vl2_coop_native_camera(), before_cam[0] | before_cam[1] << 8) << p.name;
        p.end();
        EXPECT_EQ(ram()[0x1F], before_cam[0]) << p.name;
        EXPECT_EQ(ram()[0x20], before_cam[1]) << p.name;
        EXPECT_EQ(ram()[0x2D], before_2d) << p.name;
        if (std::strcmp(p.name, "weapon") != 0) {
            EXPECT_EQ(std::memcmp(weapons, ram() + 0x6E2, 8), 0) << p.name;
        }
        EXPECT_EQ(std::memcmp(types, ram() + 0x410, 16), 0) << p.name;
        EXPECT_EQ(vl2_coop_native_camera(), before_cam[0] | before_cam[1] << 8) << p.name;
    }
    // The weapon end stores the weapon's screen x; the zone protected one.
    EXPECT_EQ(ram()[0x6E2], 255);  // 580 - 256, clamped
    EXPECT_EQ(vl2_game_stat(VL2_GS_ZONE_PROTECT), 2u);
    EXPECT_EQ(vl2_game_stat(VL2_GS_STAND_FRAMES), 2u);
    EXPECT_EQ(vl2_game_stat(VL2_GS_WEAPON_FRAMES), 1u);
}

TEST_F(Vl2Game, FrameEndStatistics) {
    object(0, 300, 0, 0x80);
    ram()[0x6C0] = 28;
    object(16, 300, 6);  // killed on the native screen
    object(17, 560, 6);  // killed in the margin
    object(18, 320, 0x40);
    ram()[0x6C0 + 18] = 5;
    object(19, 590, 0x40);
    ram()[0x6C0 + 19] = 30;
    object(3, 560, 0, 0x80);  // a weapon in the margin
    vl2_game_frame_end();
    ram()[0x6C0 + 18] = 3;   // hit on the native screen
    ram()[0x6C0 + 19] = 20;  // 20: not a hit
    ram()[0x6C0] = 20;       // damage with an enemy within 80 pixels
    vl2_game_frame_end();
    ram()[0x6C0 + 19] = 12;  // hit in the margin
    for (int s = 16; s <= 18; ++s) ram()[0x420 + s] = 0;
    ram()[0x6C0] = 10;  // damage with the nearest enemy 290 away
    vl2_game_frame_end();
    ram()[0x6C0] = 0;  // death: not counted
    vl2_game_frame_end();
    const u64 want[18] = {0, 0, 0, 0, 1, 1, 1, 1, 4, 0, 0, 0, 0, 0, 0, 1, 1, 0};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(vl2_game_stat(i), want[i]) << i;
    EXPECT_EQ(vl2_game_slots_hist(4), 2);
    EXPECT_EQ(vl2_game_slots_hist(1), 2);
    EXPECT_EQ(vl2_game_slots_hist(0), 0);
}

}  // namespace

namespace {

TEST_F(Vl2Game, MoverStandAndWeaponCameras) {
    object(0, 300, 0, 0x80);  // the player
    object(20, 560, 0x40);
    object(21, 580, 0x40);
    object(2, 580, 0, 0x80);
    object(3, 360, 0, 0x80);
    struct Row {
        const char *name;
        std::function<void()> begin;
        int camera;  // during the routine
        std::function<void()> end;
    };
    const Row rows[] = {
        // Another slot's mover uses the camera set when the update began.
        {"mover, weapon slot", [] { site(0x9283, 20), site(0xEF43, 3); }, 560 - 128,
         [] { site(0xEF52), site(0x9299, 20); }},
        {"mover, enemy slot", [] { site(0x9283, 20), site(0xEF75, 21); }, 580 - 128,
         [] { site(0xEF84), site(0x9299, 20); }},
        {"mover outside an update", [] { site(0xEF43, 21); }, 256, [] { site(0xEF52); }},
        // Stand: the player's x - 128 when within 127 pixels, else x - 255.
        {"stand far from the player", [] { site(0x8D23, 0x14); }, 560 - 255, [] { site(0x8D2B); }},
        {"stand on the native screen", [] { site(0x8D8A, 1); }, 256, [] { site(0x8D92); }},
        {"stand near the player", [] { site(0x8D8A, 2); }, 300 - 128, [] { site(0x8D92); }},
        {"stand c far from the player", [] { site(0x8D8A, 4); }, 580 - 255, [] { site(0x8D92); }},
        {"weapon in the margin", [] { site(0xDCF7, 2); }, 580 - 128, [] { site(0xDCE9); }},
        {"weapon in the middle", [] { site(0xDCDD, 3); }, 256, [] { site(0xDCE9); }},
    };
    object(4, 200, 0, 0x80);  // off the native screen, 100 from the player
    for (const Row &r : rows) {
        r.begin();
        EXPECT_EQ(cam(), r.camera) << r.name;
        r.end();
        EXPECT_EQ(cam(), 256) << r.name;
    }
    ram()[0x08] = 0;
    site(0x8D23, 0x14);
    EXPECT_EQ(ram()[0x08], 128);
    site(0x8D2B);
}

TEST_F(Vl2Game, ZoneRemovalProtectsObjectsAheadInTheScrollDirection) {
    struct Row {
        u8 scroll;    // $42
        u8 entry;     // $00F0 + t
        bool protect;
    };
    const Row rows[] = {{0x40, 9, true}, {0x40, 2, false}, {0x40, 0xFF, false}, {0x00, 2, true}, {0x00, 9, false}};
    for (const Row &r : rows) {
        object(20, 560, 0x33);
        ram()[0xF0 + 20] = 5;
        object(21, 580, 0x41);
        ram()[0xF0 + 21] = r.entry;
        object(22, 590, 0x42);  // another type: never
        ram()[0xF0 + 22] = 9;
        ram()[0x42] = r.scroll;
        ram()[0x00] = 0x41;
        site(0x9652, 20);
        EXPECT_EQ(ram()[0x400 + 21], r.protect ? 0xFF : 0x41) << int(r.scroll) << " " << int(r.entry);
        EXPECT_EQ(ram()[0x400 + 22], 0x42);
        site(0x9666);
        EXPECT_EQ(ram()[0x400 + 21], 0x41);
    }
    // An object the routine removed keeps its stored type until it qualifies.
    ram()[0x42] = 0x40;
    ram()[0xF0 + 21] = 9;
    site(0x9652, 20);
    ram()[0x420 + 21] = 0;
    site(0x9666);
    EXPECT_EQ(ram()[0x400 + 21], 0xFF);
    // The source without a list entry protects nothing.
    ram()[0xF0 + 20] = 0xFF;
    object(21, 580, 0x41);
    ram()[0xF0 + 21] = 9;
    site(0x9652, 20);
    EXPECT_EQ(ram()[0x400 + 21], 0x41);
}

}  // namespace
