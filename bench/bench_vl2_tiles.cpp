// The tile pool's frame end with the full 192 uses (half of them in OAM
// slots, the game showing 64 hidden and visible sprites), as a share of the
// 16.64 ms NTSC frame. Each iteration notes the uses again, as a frame does.
#include <benchmark/benchmark.h>

#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_tiles.h"
#include "tests/mods/game/harness.h"

namespace {

void setup() {
    harness::reset_machine();
    harness::machine().chr_page_is_ram = 0xFF;
    u8 *ram = harness::machine().ram;
    for (int s = 0; s < 64; ++s) {
        ram[0x200 + 4 * s] = static_cast<u8>(s & 1 ? 248 : 40 + s);
        ram[0x201 + 4 * s] = static_cast<u8>(s * 3);
    }
    u8 pixels[16];
    for (int id = 0; id < VL2_TP_IDS; ++id) {
        for (int i = 0; i < 16; ++i) pixels[i] = static_cast<u8>(id * 5 + i);
        vl2_tp_define(id, pixels);
    }
    vl2_tp_reset();
}

void BM_TilePoolFrameEnd192(benchmark::State &state) {
    setup();
    int frame = 0;
    for (auto _ : state) {
        // Every other frame a different half of the ids: takes and gives.
        const int base = 40 + (frame++ & 1) * 96;
        for (int u = 0; u < 192; ++u) vl2_tp_note(base + u, u < 64 ? u : -1, -1);
        vl2_bp_set_pass_done(1);
        vl2_tp_frame_end();
        vl2_bp_set_pass_done(0);
    }
    // Inverted rate: elapsed / (iterations × 16.64 ms / 100) = percent of a frame.
    state.counters["frame_pct"] =
        benchmark::Counter(0.01664 / 100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TilePoolFrameEnd192);

}  // namespace

BENCHMARK_MAIN();
