// The recording double of the launcher entry (bridge_doubles.h), apart from
// the descriptor's so that a test can run the bridge over the real one.
#include <cstdio>

#include "launcher/core/launcher_entry.h"
#include "tests/launcher/core/bridge_doubles.h"

EntryScript g_entry;

unsigned qarn_launcher_run_window(const char *title, QarnLauncherCSettings *settings,
                                  const QarnLauncherCGameConfig *game, const char *assets_base,
                                  const char *input_rom_path, char *out_rom_path, size_t out_size) {
    EntryScript &e = g_entry;
    ++e.calls;
    e.title = title ? title : "(null)";
    e.assets = assets_base ? assets_base : "(null)";
    e.input_rom = input_rom_path ? input_rom_path : "(null)";
    e.out_size = out_size;
    if (settings) e.settings = *settings;
    if (game) e.game = *game;
    const unsigned r = e.result;
    if ((r == 0 || r == 1 || r == 3) && e.edit && settings) e.edit(settings);
    if (r == 1 && settings) settings->launch = QarnLauncherCNetplayLaunch{};
    if ((r == 0 || r == 3) && out_rom_path && out_size) std::snprintf(out_rom_path, out_size, "%s", e.chosen.c_str());
    return r;
}

void qarn_launcher_set_preserve_sdl(int preserve) { g_entry.preserve_sdl = preserve; }
