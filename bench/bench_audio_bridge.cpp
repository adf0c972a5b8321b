// Audio bridge pull cost in the window's configuration (mono, 48 kHz in,
// 44.1 kHz out, 1,024-frame pulls with one emulated frame's 800 samples
// pushed per 1/60 s): output seconds produced per CPU second, scalar mode 0
// against the four-lane mode 2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/qarn_audio_bridge.h"

namespace {

void BM_AudioPull(benchmark::State &state) {
    qab_config c;
    qab_config_defaults(&c);
    c.mode = static_cast<uint32_t>(state.range(0));
    c.channels = 1;
    c.output_rate = 44100;
    qarn_audio_bridge *b = qarn_audio_create(&c);
    std::vector<int16_t> frame(800), out(1024);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(i) / 48000));
    // Producer ahead by pushed input time, consumer by pulled output time.
    double produced = 0, consumed = 0;
    uint64_t frames_out = 0;
    for (auto _ : state) {
        while (produced <= consumed + 0.06) {
            qarn_audio_push(b, frame.data(), 800);
            produced += 800 / 48000.0;
        }
        qarn_audio_pull(b, out.data(), 1024);
        consumed += 1024 / 44100.0;
        frames_out += 1024;
        benchmark::DoNotOptimize(out.data());
    }
    qab_stats st;
    qarn_audio_stats(b, &st);
    if (st.underrun || st.overflow_drops) state.SkipWithError("the queue ran dry or over");
    state.counters["output_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(frames_out) / 44100.0, benchmark::Counter::kIsRate);
    qarn_audio_destroy(b);
}
BENCHMARK(BM_AudioPull)->Arg(0)->Arg(2);

}  // namespace
BENCHMARK_MAIN();
