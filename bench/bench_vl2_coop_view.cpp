// The co-op view's compositions on the harness scene as shares of the
// 16.64 ms NTSC frame: the split view at 512 (two scenes with a few
// sprites, the HUD bars and a capsule label) and the shared view at 864.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_coop.h"
#include "tests/mods/game/scene.h"

namespace {

void setup(const char *view) {
    harness::reset_machine();
    harness::start_session();
    vl2_coop_option(nullptr, "--coop", "on");
    vl2_coop_option(nullptr, "--coop-view", view);
    const cyc_host_extras_table *x = cyc_host_extras();
    x->power_on(x->user);
    vl2_scene_set(1);
    vl2_coop_build_addresses();
    vl2_coop_record().started = 1;
    harness::machine().ram[0x2A] = 2;
    scene::install(2);
    harness::machine().chr_page_is_ram = 0xFF;
    std::vector<u8> p = scene::build_payload(2);
    p.resize(scene::PRG_SIZE);
    scene::set_payload(std::move(p));
    vl2_world_release();
    vl2_world_init();
    scene::place_camera(0x180);
    for (int s = 0; s < 2; ++s) {
        vl2_coop_set_value(s, 0x2C, 3);
        vl2_coop_set_value(s, 0x6C0, 20);
        vl2_coop_set_value(s, 0x440, static_cast<u8>(2 + 2 * s));
    }
    vl2_coop_hud_capture();
    vl2_ws_frame &f = g_vl2_frame;
    std::memset(&f, 0, sizeof f);
    f.valid = 1;
    f.scene = 1;
    f.stage = 2;
    f.camera_x = 0x180;
    f.section_last = 11;
    f.run_last = 3;
    for (int i = 0; i < 24; ++i) {
        vl2_ws_part &part = f.parts[f.count++];
        part.x = static_cast<i16>(10 * i);
        part.y = static_cast<u8>(60 + 5 * i);
        part.tile = scene::SPR_BODY;
        part.attr = static_cast<u8>(i & 0x23);
    }
}

void report(benchmark::State &state) {
    state.counters["frame_pct"] =
        benchmark::Counter(0.01664 / 100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CoopSplit512(benchmark::State &state) {
    setup("split");
    static u32 out[512 * 240];
    for (auto _ : state) benchmark::DoNotOptimize(vl2_coop_view(out, 512, 240));
    report(state);
}
BENCHMARK(BM_CoopSplit512);

void BM_CoopShared864(benchmark::State &state) {
    setup("shared");
    static u32 out[864 * 240];
    for (auto _ : state) benchmark::DoNotOptimize(vl2_coop_shared_fallback(out, 864, 240));
    report(state);
}
BENCHMARK(BM_CoopShared864);

}  // namespace

BENCHMARK_MAIN();
