// The chat filter's cost per received line against the built-in list. The
// worst case is a 1024-code-point run of one letter that begins many entries:
// every position absorbs the rest of the run before the entry fails. A 60 Hz
// frame is 16.67 ms; the counter "frame_share" is the time per line as a
// fraction of a frame (Google Benchmark prints it with an "s" suffix).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "net/services/qnet_chat_filter.h"

namespace {

void run_line(benchmark::State& state, const std::string& line) {
    std::string buf(line.size() + 1, '\0');
    qnet_chat_filter_word_count();  // load the list outside the timing
    for (auto _ : state) {
        std::memcpy(buf.data(), line.c_str(), line.size() + 1);
        benchmark::DoNotOptimize(qnet_chat_filter_apply(buf.data(), buf.size()));
    }
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (1.0 / 60.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChatFilterWorstCase(benchmark::State& state) { run_line(state, std::string(1024, 's')); }
BENCHMARK(BM_ChatFilterWorstCase);

void BM_ChatFilterTypicalLine(benchmark::State& state) {
    run_line(state, "gg wp, that last round was close! rematch in five? bring your best shit this time");
}
BENCHMARK(BM_ChatFilterTypicalLine);

}  // namespace

BENCHMARK_MAIN();
