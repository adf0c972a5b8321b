// The rollback driver's own cost per live tick and per replayed tick, on the
// synthetic game (whose tick costs almost nothing), as ratios of one
// interpreted demo-cartridge frame measured in the same run. The driver runs
// over a real loopback session whose other seat is the scripted wire peer
// (it mirrors commits, BASELINE and POST and answers seal rows) and opens an
// episode over the last 8 ticks every 40 ticks, so that replayed ticks occur.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "cyc/cyc_run.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "tests/net/core/rb_driver_rig.h"

namespace {

bool boot_demo() {
    std::ifstream in(VORLEN_DEMO_ROM, std::ios::binary);
    std::vector<u8> image((std::istreambuf_iterator<char>(in)), {});
    if (image.empty() || !cyc_load_ines(image.data(), image.size())) return false;
    ppu_reference_only = 0;
    cyc_set_region(0);
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_apu_operation_select(true);
    for (int f = 0; f < 30; ++f) cyc_run_frame();
    return true;
}

double frame_ns() {
    using clk = std::chrono::steady_clock;
    auto t0 = clk::now();
    const int frames = 120;
    for (int f = 0; f < frames; ++f) cyc_run_frame();
    return std::chrono::duration<double, std::nano>(clk::now() - t0).count() / frames;
}

void BM_DriverTick(benchmark::State &state) {
    if (!boot_demo()) return state.SkipWithError("demo cartridge missing");
    Rig r;
    r.mirror_episode = true;
    r.host.log_file = nullptr;
    if (!r.link() || !r.start() || !r.run_to(20)) return state.SkipWithError("no session");
    r.lead = 2;
    uint32_t epoch = 9, last_begin = 0;
    using clk = std::chrono::steady_clock;
    double live_ns = 0, replay_ns = 0;
    uint64_t live = 0, replayed = 0;
    for (auto _ : state) {
        int64_t upto = int64_t(qnet_rb_driver_sim_tick(r.d)) + r.lead;
        if (upto >= 0) r.feed(uint32_t(upto));
        // Every 40 ticks seat 1 opens an episode over the last 8 ticks.
        uint32_t sim = qnet_rb_driver_sim_tick(r.d);
        if (sim % 40 == 0 && sim != last_begin && !qnet_rb_driver_episode_active(r.d)) {
            r.send_sync(epoch, sim - 8, sim - 8, sim - 1, 1, RB_SYNC_BEGIN, 0);
            r.send_rows(epoch, sim - 8, sim - 1, 1);
            epoch += 8;
            last_begin = sim;
        }
        qnet_session_pump(r.session);
        r.serve();
        auto t0 = clk::now();
        int res = qnet_rb_driver_poll_admit(r.d);
        if (res) {
            auto t1 = clk::now();
            r.host.run_published();
            auto t2 = clk::now();
            qnet_rb_driver_finish_frame(r.d);
            auto t3 = clk::now();
            double ns = std::chrono::duration<double, std::nano>((t1 - t0) + (t3 - t2)).count();
            if (res == 1) {
                live_ns += ns;
                ++live;
            } else {
                replay_ns += ns;
                ++replayed;
            }
        }
        else
            qnet_session_wait_recv(r.session, 1);
        r.host.clock_ms += 1;
        r.host.lines.clear();
    }
    if (std::getenv("RB_BENCH_DEBUG")) {
        char buf[400];
        qnet_rb_driver_debug_state(r.d, buf, sizeof buf);
        const char *tag = qnet_rb_driver_stall_tag(r.d);
        std::fprintf(stderr, "%s tag=%s\n", buf, tag ? tag : "-");
    }
    double frame = frame_ns();
    state.counters["live_ticks"] = double(live);
    state.counters["replayed_ticks"] = double(replayed);
    state.counters["live_ns"] = live ? live_ns / double(live) : 0;
    state.counters["replay_ns"] = replayed ? replay_ns / double(replayed) : 0;
    state.counters["frame_ns"] = frame;
    state.counters["live_per_frame"] = live ? live_ns / double(live) / frame : 0;
    state.counters["replay_per_frame"] = replayed ? replay_ns / double(replayed) / frame : 0;
}
BENCHMARK(BM_DriverTick)->Iterations(8000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
