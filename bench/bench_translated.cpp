// Headless frames per second of the translated demo cartridge against the
// same program with translated code off (--interp-only), in one run.
#include <benchmark/benchmark.h>

#include "bench/bench_demo_session.h"
#include "nes/hw_native.h"

namespace {
void demo_frames(benchmark::State &state, bool native) {
    if (!demo_power_on(VORLEN_DEMO_ROM, native)) {
        state.SkipWithError("cannot load the demo cartridge");
        return;
    }
    u64 frames = 0;
    const u64 nat0 = cyc_run_native_cycles, iv0 = hw_native_interval_cycles, c0 = cyc_cycle_count();
    for (auto _ : state) {
        demo_frame();
        ++frames;
    }
    const double cycles = static_cast<double>(cyc_cycle_count() - c0);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["native_share"] = cycles > 0 ? static_cast<double>(cyc_run_native_cycles - nat0) / cycles : 0;
    state.counters["interval_share"] = cycles > 0 ? static_cast<double>(hw_native_interval_cycles - iv0) / cycles : 0;
}
void BM_DemoTranslated(benchmark::State &state) { demo_frames(state, true); }
void BM_DemoInterpOnly(benchmark::State &state) { demo_frames(state, false); }
BENCHMARK(BM_DemoTranslated)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_DemoInterpOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);
}  // namespace

BENCHMARK_MAIN();
