// A launcher double for the window tests (linked into vorlen2_window_test
// and the launcher-match program): prints "launcher double: rom=PATH fds=F"
// on stdout and returns WINDOW_LAUNCHER_RESULT (0 when unset), or from the
// second call on WINDOW_LAUNCHER_RESULT_AGAIN when set; WINDOW_LAUNCHER_ROM
// replaces the image path and WINDOW_LAUNCHER_SCALE the window scale, as the
// player's choices would. With the real netplay integration linked,
// WINDOW_LAUNCHER_MATCH=SLOTS hands over a pending match record at the first
// call: a host of SLOTS seats on 127.0.0.1:47700, as a lobby match would.
#include <cstdio>
#include <cstdlib>

#include "host/cyc_settings.h"
#include "launcher/cyc_launcher.h"
#include "net/game/nes_netplay.h"

// Weak: only a program with the real netplay integration has them.
__attribute__((weak)) void nes_netplay_config_defaults(nes_netplay_config *config);
__attribute__((weak)) void nes_netplay_set_pending_config(const nes_netplay_config *config);

namespace {
int s_calls = 0;

void hand_over_match() {
    const char *slots = std::getenv("WINDOW_LAUNCHER_MATCH");
    if (!slots || s_calls != 1 || !nes_netplay_config_defaults || !nes_netplay_set_pending_config) return;
    nes_netplay_config c;
    nes_netplay_config_defaults(&c);
    c.enabled = 1;
    c.slots = std::atoi(slots);
    std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:47700");
    nes_netplay_set_pending_config(&c);
}
}  // namespace

int cyc_ui_launcher(cyc_settings *settings, const char *, const cyc_host_extras_table *, char *rom_path,
                    size_t rom_size, bool fds, const cyc_launch_record *, const QarnLauncherCModProvider *) {
    ++s_calls;
    std::printf("launcher double: rom=%s fds=%d\n", rom_path, fds ? 1 : 0);
    std::fflush(stdout);
    if (const char *rom = std::getenv("WINDOW_LAUNCHER_ROM")) std::snprintf(rom_path, rom_size, "%s", rom);
    if (const char *scale = std::getenv("WINDOW_LAUNCHER_SCALE")) settings->window_scale = std::atoi(scale);
    hand_over_match();
    const char *again = std::getenv("WINDOW_LAUNCHER_RESULT_AGAIN");
    if (again && s_calls > 1) return std::atoi(again);
    const char *result = std::getenv("WINDOW_LAUNCHER_RESULT");
    return result ? std::atoi(result) : 0;
}

// Records the return of a launcher match on stdout: "launcher double: net
// returned error=TEXT".
void cyc_ui_net_returned(const char *error) {
    std::printf("launcher double: net returned error=%s\n", error ? error : "");
    std::fflush(stdout);
}
const char *cyc_ui_net_returned_text() { return ""; }
