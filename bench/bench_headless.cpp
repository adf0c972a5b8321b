// Headless frames per second of the demo cartridge on the whole machine:
// the span renderer with the deferred APU (the normal configuration) against
// the reference dot pipeline with the APU stepped every cycle.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "cyc/cyc_run.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_ppu.h"

namespace {

std::vector<u8> demo() {
    std::ifstream in(VORLEN_DEMO_ROM, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

void run(benchmark::State &state, bool fast) {
    static const std::vector<u8> image = demo();
    if (image.empty() || !cyc_load_ines(image.data(), image.size())) {
        state.SkipWithError("demo cartridge missing");
        return;
    }
    ppu_reference_only = fast ? 0 : 1;
    cyc_set_region(0);
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_audio_enable(48000);
    cyc_apu_operation_select(fast);
    std::vector<i16> samples(4096);
    for (int f = 0; f < 30; ++f) {  // past the start-up
        cyc_run_frame();
        cyc_audio_read(samples.data(), samples.size());
    }
    u64 frames = 0;
    for (auto _ : state) {
        cyc_run_frame();
        cyc_audio_read(samples.data(), samples.size());
        ++frames;
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) * cyc_frame_seconds(), benchmark::Counter::kIsRate);
    state.counters["span_renderer"] = ppu_native_on;
}

void BM_DemoFramesSpanDeferredApu(benchmark::State &state) { run(state, true); }
void BM_DemoFramesReferencePerCycleApu(benchmark::State &state) { run(state, false); }

BENCHMARK(BM_DemoFramesSpanDeferredApu)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_DemoFramesReferencePerCycleApu)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
