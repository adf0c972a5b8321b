// What rollback and rewind pay per snapshot: a whole-machine save state of
// the demo cartridge stored into a full snapshot ring (every store replaces
// one), a restore from it, a restore with eight replayed frames (interpreted
// and translated), the ring's own cost on blobs of that size at capacities
// 40 and 512, and one headless interpreter frame to compare with.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cyc/cyc_run.h"
#include "cyc/cyc_state.h"
#include "net/core/rbe_snap_ring.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"

namespace {

bool boot_demo(bool translated = false) {
    static std::vector<u8> image;
    if (image.empty()) {
        std::ifstream in(VORLEN_DEMO_ROM, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (image.empty() || !cyc_load_ines(image.data(), image.size())) return false;
    ppu_reference_only = 0;
    cyc_run_native = translated ? 1 : 0;
    cyc_set_region(0);
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_apu_operation_select(true);
    for (int f = 0; f < 30; ++f) cyc_run_frame();  // past the start-up
    return true;
}

int save_machine(void *, uint32_t, void **bytes, size_t *size) {
    char error[CYC_STATE_ERROR_SIZE];
    return cyc_state_save(bytes, size, error, sizeof error) ? 1 : 0;
}

int load_machine(void *, uint32_t, const void *bytes, size_t size) {
    char error[CYC_STATE_ERROR_SIZE];
    return cyc_state_load(bytes, size, error, sizeof error) ? 1 : 0;
}

const rbe_snap_codec kMachineCodec{nullptr, save_machine, load_machine};

size_t state_size() {
    void *bytes = nullptr;
    size_t size = 0;
    save_machine(nullptr, 0, &bytes, &size);
    std::free(bytes);
    return size;
}

void BM_InterpreterFrame(benchmark::State &state) {
    if (!boot_demo()) return state.SkipWithError("demo cartridge missing");
    for (auto _ : state) cyc_run_frame();
    state.counters["frame_budget_ms"] = 1000.0 / 60.0988;
}

// Snapshot: serialize the machine and store it into a full ring of 40.
void BM_SnapshotSave(benchmark::State &state) {
    if (!boot_demo()) return state.SkipWithError("demo cartridge missing");
    rbe_snap_ring *ring = rbe_snap_ring_create(40);
    uint32_t tick = 0;
    for (; tick < 40; ++tick) rbe_snap_ring_save(ring, tick, &kMachineCodec);
    for (auto _ : state)
        if (!rbe_snap_ring_save(ring, tick++, &kMachineCodec)) return state.SkipWithError("save failed");
    state.counters["state_bytes"] = static_cast<double>(state_size());
    rbe_snap_ring_destroy(ring);
}

// Restore: load a stored snapshot through the codec.
void BM_SnapshotLoad(benchmark::State &state) {
    if (!boot_demo()) return state.SkipWithError("demo cartridge missing");
    rbe_snap_ring *ring = rbe_snap_ring_create(40);
    for (uint32_t tick = 0; tick < 40; ++tick) {
        rbe_snap_ring_save(ring, tick, &kMachineCodec);
        cyc_run_frame();
    }
    uint32_t tick = 0;
    for (auto _ : state)
        if (!rbe_snap_ring_load(ring, tick++ % 40, &kMachineCodec)) return state.SkipWithError("load failed");
    rbe_snap_ring_destroy(ring);
}

// Restore plus eight replayed frames: what a rollback of depth 8 costs,
// interpreted (argument 0) and translated (1).
void BM_RestoreAndReplay8(benchmark::State &state) {
    if (!boot_demo(state.range(0) != 0)) return state.SkipWithError("demo cartridge missing");
    rbe_snap_ring *ring = rbe_snap_ring_create(40);
    rbe_snap_ring_save(ring, 0, &kMachineCodec);
    for (auto _ : state) {
        rbe_snap_ring_load(ring, 0, &kMachineCodec);
        for (int f = 0; f < 8; ++f) cyc_run_frame();
    }
    state.counters["frame_budget_ms"] = 1000.0 / 60.0988;
    rbe_snap_ring_destroy(ring);
}

// The ring alone on blobs of a save state's size: a store into a full ring
// (the blob allocated as a codec would), a peek, and a drop after a rewind
// point with the refill that follows.
void BM_RingStore(benchmark::State &state) {
    const uint32_t capacity = static_cast<uint32_t>(state.range(0));
    const size_t size = boot_demo() ? state_size() : 64 * 1024;
    rbe_snap_ring *ring = rbe_snap_ring_create(capacity);
    uint32_t tick = 0;
    auto blob = [size] {
        void *p = std::malloc(size);
        std::memset(p, 0xA5, size);
        return p;
    };
    for (; tick < capacity; ++tick) rbe_snap_ring_store(ring, tick, blob(), size);
    for (auto _ : state) rbe_snap_ring_store(ring, tick++, blob(), size);
    state.counters["blob_bytes"] = static_cast<double>(size);
    rbe_snap_ring_destroy(ring);
}

void BM_RingPeek(benchmark::State &state) {
    const uint32_t capacity = static_cast<uint32_t>(state.range(0));
    rbe_snap_ring *ring = rbe_snap_ring_create(capacity);
    for (uint32_t tick = 0; tick < capacity; ++tick) rbe_snap_ring_store(ring, tick, std::malloc(16), 16);
    uint32_t tick = 0;
    size_t size = 0;
    for (auto _ : state) benchmark::DoNotOptimize(rbe_snap_ring_peek(ring, tick++ % capacity, &size));
    rbe_snap_ring_destroy(ring);
}

void BM_RingDropAfter(benchmark::State &state) {
    const uint32_t capacity = static_cast<uint32_t>(state.range(0));
    rbe_snap_ring *ring = rbe_snap_ring_create(capacity);
    for (uint32_t tick = 0; tick < capacity; ++tick) rbe_snap_ring_store(ring, tick, std::malloc(16), 16);
    const uint32_t keep = capacity - 8;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rbe_snap_ring_drop_after(ring, keep - 1));
        state.PauseTiming();
        for (uint32_t tick = keep; tick < capacity; ++tick) rbe_snap_ring_store(ring, tick, std::malloc(16), 16);
        state.ResumeTiming();
    }
    rbe_snap_ring_destroy(ring);
}

BENCHMARK(BM_InterpreterFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SnapshotSave)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RestoreAndReplay8)->ArgName("translated")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RingStore)->Arg(40)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RingPeek)->Arg(40)->Arg(512);
BENCHMARK(BM_RingDropAfter)->Arg(40)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
