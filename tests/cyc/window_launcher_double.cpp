// A launcher double for the window tests (linked only into
// vorlen2_window_test): prints "launcher double: rom=PATH fds=F" on stdout
// and returns WINDOW_LAUNCHER_RESULT (0 when unset); WINDOW_LAUNCHER_ROM
// replaces the image path and WINDOW_LAUNCHER_SCALE the window scale, as the
// player's choices would.
#include <cstdio>
#include <cstdlib>

#include "host/cyc_settings.h"
#include "launcher/cyc_launcher.h"

int cyc_ui_launcher(cyc_settings *settings, const char *, const cyc_host_extras_table *, char *rom_path,
                    size_t rom_size, bool fds, const cyc_launch_record *, const QarnLauncherCModProvider *) {
    std::printf("launcher double: rom=%s fds=%d\n", rom_path, fds ? 1 : 0);
    std::fflush(stdout);
    if (const char *rom = std::getenv("WINDOW_LAUNCHER_ROM")) std::snprintf(rom_path, rom_size, "%s", rom);
    if (const char *scale = std::getenv("WINDOW_LAUNCHER_SCALE")) settings->window_scale = std::atoi(scale);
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
