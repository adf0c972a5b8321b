// The widescreen compositor on the harness scene: one wide frame at
// 854 × 240 against the stock (no-flicker) composition at 256 × 240. A
// counting operator new shows that composing allocates nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "cyc/cyc_hooks.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_render.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_present.h"
#include "tests/mods/game/scene.h"

namespace {
std::atomic<long> g_allocations{0};
}

// The replacement pair below counts allocations; its delete frees what its
// new took from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
    ++g_allocations;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

u32 g_out[864 * 240];

void scene_at(int width) {
    static bool ready = false;
    if (!ready) {
        harness::reset_machine();
        harness::start_session();
        scene::install(2);
        harness::machine().ram[0x2A] = 2;
        vl2_ws_option(nullptr, "--widescreen", "32:9");
        vl2_ws_extras()->power_on(nullptr);
        ready = true;
    }
    harness::set_width(width);
    vl2_ws_extras()->frame_begin(nullptr);
    const int cam = 0x180;
    std::vector<scene::Sprite> objects;
    for (int i = 0; i < 24; ++i)
        objects.push_back({1 + i % 30, cam - 280 + 50 * i, 60 + (i * 37) % 150, static_cast<u8>(1 + i % 3),
                           static_cast<u8>(i & 3)});
    scene::game_frame(cam, objects, true);
}

void BM_ComposeWide854(benchmark::State &state) {
    scene_at(854);
    const u32 *native = harness::present().native;
    long allocations = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const long before = g_allocations.load();
        benchmark::DoNotOptimize(vl2_ws_render(g_out, 854, 240, 299, native, nullptr));
        allocations += g_allocations.load() - before;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (vl2_ws_render_counters().reason != VL2_WS_WIDE) state.SkipWithError("the scene's frame did not compose wide");
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["frame_share_pct"] =
        100.0 * seconds / static_cast<double>(state.iterations()) / 0.016639267339780495;
}
BENCHMARK(BM_ComposeWide854)->Unit(benchmark::kMicrosecond);

void BM_ComposeStock256(benchmark::State &state) {
    scene_at(256);
    const u32 *native = harness::present().native;
    long allocations = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const long before = g_allocations.load();
        benchmark::DoNotOptimize(vl2_ws_render(g_out, 256, 240, 0, native, nullptr));
        allocations += g_allocations.load() - before;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (vl2_ws_stock_counters().composed == 0) state.SkipWithError("the stock composition declined");
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["frame_share_pct"] =
        100.0 * seconds / static_cast<double>(state.iterations()) / 0.016639267339780495;
}
BENCHMARK(BM_ComposeStock256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
