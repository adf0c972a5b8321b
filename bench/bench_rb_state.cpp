// What the rollback state image costs per tick on the demo cartridge: a
// fresh image (save state, trailer and the four digests), and a request
// that finds it cached, each as a ratio of one headless interpreter frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "cyc/cyc_run.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "net/game/cyc_rb_state.h"

namespace {

bool boot_demo() {
    static std::vector<u8> image;
    if (image.empty()) {
        std::ifstream in(VORLEN_DEMO_ROM, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (image.empty() || !cyc_load_ines(image.data(), image.size())) return false;
    ppu_reference_only = 0;
    cyc_set_region(0);
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_apu_operation_select(true);
    for (int f = 0; f < 30; ++f) cyc_run_frame();  // past the start-up
    return true;
}

double frame_ns() {
    const auto t0 = std::chrono::steady_clock::now();
    const int frames = 120;
    for (int f = 0; f < frames; ++f) cyc_run_frame();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / frames;
}

using Clock = std::chrono::steady_clock;

// The mean cost of one iteration over the whole loop, against one frame.
void report(benchmark::State &state, Clock::time_point start, double frame) {
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double each = state.iterations() ? ns / double(state.iterations()) : 0;
    state.counters["frame_ns"] = frame;
    state.counters["request_ns"] = each;
    state.counters["per_frame"] = frame > 0 ? each / frame : 0;
}

// Stale cache: the whole image is built and digested.
void BM_ImageBuild(benchmark::State &state) {
    if (!boot_demo()) return state.SkipWithError("demo cartridge missing");
    const double frame = frame_ns();
    uint32_t d[4];
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        nes_rb_state_invalidate();
        benchmark::DoNotOptimize(nes_rb_state_digest(d));
    }
    report(state, start, frame);
    size_t size = 0;
    nes_rb_state_image(&size);
    state.counters["image_bytes"] = double(size);
}

// Within the same tick: the cached image and digests.
void BM_ImageCached(benchmark::State &state) {
    if (!boot_demo()) return state.SkipWithError("demo cartridge missing");
    const double frame = frame_ns();
    nes_rb_state_invalidate();
    uint32_t d[4];
    nes_rb_state_digest(d);
    const Clock::time_point start = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(nes_rb_state_digest(d));
    report(state, start, frame);
}

BENCHMARK(BM_ImageBuild)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ImageCached)->Unit(benchmark::kNanosecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
