// The launcher's media costs as pairs to compare: identifying a 32 MiB image
// (three digests, the verdict) against one SHA-256 pass of the hash leaf over
// the same bytes; and an IPS32 patch of 200,000 one-byte records appending
// to the image against one of 20,000 (the output grows by doubling, so ten
// times the records should cost about ten times, not a hundred).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "launcher/core/identification.h"
#include "launcher/core/ips_patch.h"
#include "net/services/qnet_sha256.h"

namespace {

std::vector<uint8_t> image_of(size_t n) {
    std::vector<uint8_t> b(n);
    uint32_t x = 12345;
    for (uint8_t &v : b) {
        x = x * 1664525u + 1013904223u;
        v = uint8_t(x >> 24);
    }
    std::memcpy(b.data(), "NES\x1a", 4);
    return b;
}

void BM_IdentifyRom32MiB(benchmark::State &state) {
    const std::vector<uint8_t> image = image_of(32u << 20);
    static const uint8_t expected[1][32] = {};
    QarnLauncherCGameConfig g{};
    g.sha256_list = expected;
    g.sha256_count = 1;
    auto m = std::make_unique<LauncherModel>();
    m->game = &g;
    m->game_title = "Bench";
    m->media_noun = "ROM";
    for (auto _ : state) {
        lm_identify_rom(m.get(), image.data(), image.size());
        benchmark::DoNotOptimize(m->rom_state);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_IdentifyRom32MiB)->Unit(benchmark::kMillisecond);

void BM_Sha256Leaf32MiB(benchmark::State &state) {
    const std::vector<uint8_t> image = image_of(32u << 20);
    uint8_t digest[32];
    for (auto _ : state) {
        qnet_sha256_compute(image.data() + 16, image.size() - 16, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_Sha256Leaf32MiB)->Unit(benchmark::kMillisecond);

// records one-byte records, each appending one byte past the current end.
void BM_Ips32Appending(benchmark::State &state) {
    const size_t records = size_t(state.range(0));
    const std::vector<uint8_t> source(4096, 1);
    std::vector<uint8_t> patch = {'I', 'P', 'S', '3', '2'};
    for (size_t i = 0; i < records; ++i) {
        const uint32_t at = uint32_t(source.size() + i);
        const uint8_t rec[7] = {uint8_t(at >> 24), uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at), 0, 1,
                                uint8_t(i)};
        patch.insert(patch.end(), rec, rec + 7);
    }
    patch.insert(patch.end(), {'E', 'E', 'O', 'F'});
    for (auto _ : state) {
        uint8_t *out = nullptr;
        uint64_t size = 0;
        if (!ips_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size))
            state.SkipWithError("patch refused");
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}
BENCHMARK(BM_Ips32Appending)->Arg(20000)->Arg(200000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
