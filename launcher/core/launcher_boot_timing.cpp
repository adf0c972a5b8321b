// Boot-timing marks on stderr, switched on once per process by
// ZAD_LAUNCHER_BOOT_TIMING or VIZ_BOOT_TIMING; times from the monotonic clock.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/core/launcher_services.h"

namespace {
// Prints the time since the previous mark and since the first. The first mark reads the
// environment and starts the clock, so its own figures are near 0 and earlier time is not counted.
// Later marks reuse that decision, even if the environment changes.
enum class TimingState { undecided, off, on };
TimingState g_state = TimingState::undecided;
double g_start_ms = 0, g_last_ms = 0;

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void decide() {
    const char *v = std::getenv("ZAD_LAUNCHER_BOOT_TIMING");
    if (!v || !*v) v = std::getenv("VIZ_BOOT_TIMING");
    timespec res{};
    const bool clock_ok = clock_getres(CLOCK_MONOTONIC, &res) == 0 && (res.tv_sec > 0 || res.tv_nsec > 0);
    // A value starting with "0" means off, as does a clock without a usable resolution.
    if (!v || !*v || v[0] == '0' || !clock_ok) {
        g_state = TimingState::off;
        return;
    }
    g_state = TimingState::on;
    g_start_ms = g_last_ms = now_ms();
}
}  // namespace

void launcher_boot_timing_mark(const char *label) {
    if (g_state == TimingState::undecided) decide();
    if (g_state != TimingState::on) return;
    const double t = now_ms();
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - g_last_ms, t - g_start_ms,
                 label && *label ? label : "?");
    g_last_ms = t;
    std::fflush(stderr);
}
