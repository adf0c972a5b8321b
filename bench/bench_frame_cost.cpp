// Runs a number of demo-cartridge frames exactly as bench_translated does,
// translated or with translated code off, and nothing else: the program
// tools/perf/frame-cost.sh counts instructions of under callgrind (two
// frame counts, the difference divided by the extra frames, so power-on
// and start-up fall out).
//   bench_frame_cost translated|interp FRAMES [image]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_demo_session.h"

int main(int argc, char **argv) {
    const bool ok_mode = argc >= 3 && (!std::strcmp(argv[1], "translated") || !std::strcmp(argv[1], "interp"));
    char *end = nullptr;
    const long frames = ok_mode ? std::strtol(argv[2], &end, 10) : -1;
    if (!ok_mode || *end != '\0' || frames < 0) {
        std::fprintf(stderr, "usage: bench_frame_cost translated|interp FRAMES [image]\n");
        return 2;
    }
    const char *path = argc >= 4 ? argv[3] : VORLEN_DEMO_ROM;
    if (!demo_power_on(path, argv[1][0] == 't')) {
        std::fprintf(stderr, "cannot load %s\n", path);
        return 1;
    }
    for (long f = 0; f < frames; ++f) demo_frame();
    std::printf("frames=%ld cycles=%llu\n", frames, static_cast<unsigned long long>(cyc_cycle_count()));
    return 0;
}
