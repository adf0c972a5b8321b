// One frame of the sister-game sound overlay (the driver's update and this
// frame's request runs, the replay, then an 800-sample mix at 48 kHz) with
// all four channels sounding, as a share of the 16.64 ms NTSC frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "mods/game/vl2_bp_audio.h"
#include "mods/game/vl2_bp_donor.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/vl2_snd_image.h"

namespace {

void BM_OverlayFrame(benchmark::State &state) {
    harness::reset_machine();
    const std::vector<u8> image = vl2_snd_image(slurp_bytes(VL2_SND_DRIVER_ROM), 0x1C);
    if (image.empty()) {
        state.SkipWithError("no driver image");
        return;
    }
    g_vl4 = image.data();
    vl2_audio_reset();
    std::vector<i16> samples(800);
    int frame = 0;
    for (auto _ : state) {
        // Every 8 frames the four effects again, so every channel keeps sounding.
        if (frame++ % 8 == 0)
            for (int effect : {0x21, 0x22, 0x27, 0x3D}) vl2_audio_play(effect);
        vl2_audio_frame_end();
        vl2_audio_mix(samples.data(), samples.size());
        benchmark::DoNotOptimize(samples.data());
    }
    // Inverted rate: elapsed / (iterations × 16.64 ms / 100) = percent of a frame.
    state.counters["frame_pct"] =
        benchmark::Counter(0.01664 / 100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    g_vl4 = nullptr;
}
BENCHMARK(BM_OverlayFrame);

}  // namespace

BENCHMARK_MAIN();
