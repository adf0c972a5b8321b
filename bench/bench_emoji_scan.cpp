// The emoji scanner over a 64 KiB chat log, one without emoji and one dense
// with them (skin tones, joined families, flags, keycaps, text-style symbols),
// against the project's UTF-8 check over the same bytes as the floor: the
// ratio of the two times is the scanner's cost per byte over a plain decode.
#include <benchmark/benchmark.h>

#include <string>

#include "launcher/core/qarn_emoji.h"
#include "platform/plat_utf8.h"

namespace {

constexpr size_t kLogBytes = 64 * 1024;

std::string chat_log(bool dense) {
    static const char *const plain[] = {"<Kira> gg wp, that last round was close\n", "<Tomás> rematch? bring your best\n",
                                        "<Ana> lag spike on my side, sorry\n", "<Jörg> ready when you are\n"};
    static const char *const emoji[] = {
        "<Kira> gg \xF0\x9F\x98\x80 wp \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n",
        "<Tom\xC3\xA1s> from \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 with \xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x94\xA5\n",
        "<Ana> team \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 press 1\xEF\xB8\x8F\xE2\x83\xA3\n",
        "<J\xC3\xB6rg> \xE2\x98\x9D\xF0\x9F\x8F\xBD \xF0\x9F\x9A\x80\xF0\x9F\x8E\xAE\xF0\x9F\xA4\x96 \xC2\xA9\xEF\xB8\x8F\n"};
    std::string log;
    for (size_t i = 0; log.size() < kLogBytes; ++i) log += (dense ? emoji : plain)[i % 4];
    log.resize(kLogBytes);
    while (!plat_utf8_valid(log.data(), log.size())) log.pop_back();  // no cut character at the end
    return log;
}

void scan(benchmark::State &state, bool dense) {
    const std::string log = chat_log(dense);
    int64_t found = 0;
    for (auto _ : state) {
        int from = 0, start = 0, length = 0;
        found = 0;
        while (qarn_emoji_scan(log.data(), static_cast<int>(log.size()), from, &start, &length)) {
            from = start + length;
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["sequences"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(log.size()));
}

void decode(benchmark::State &state, bool dense) {
    const std::string log = chat_log(dense);
    for (auto _ : state) benchmark::DoNotOptimize(plat_utf8_valid(log.data(), log.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(log.size()));
}

void BM_EmojiScanPlain(benchmark::State &state) { scan(state, false); }
void BM_EmojiScanDense(benchmark::State &state) { scan(state, true); }
void BM_Utf8CheckPlain(benchmark::State &state) { decode(state, false); }
void BM_Utf8CheckDense(benchmark::State &state) { decode(state, true); }
BENCHMARK(BM_EmojiScanPlain);
BENCHMARK(BM_EmojiScanDense);
BENCHMARK(BM_Utf8CheckPlain);
BENCHMARK(BM_Utf8CheckDense);

}  // namespace

BENCHMARK_MAIN();
