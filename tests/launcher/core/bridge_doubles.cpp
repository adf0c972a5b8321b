// The recording doubles of bridge_doubles.h.
#include "tests/launcher/core/bridge_doubles.h"

#include <cstdio>

#include "launcher/core/launcher_entry.h"
#include "net/game/nes_host_lobby.h"

EntryScript g_entry;
LobbyScript g_lobby;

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

const QarnLauncherCNetplayCallbacks *nes_host_lobby_init(const char *title, const char *rom_path) {
    ++g_lobby.init_calls;
    g_lobby.init_title = title ? title : "(null)";
    g_lobby.init_rom = rom_path ? rom_path : "(null)";
    return g_lobby.table;
}

// Accepting, it fills the record from the launch: seat, peer, session.
int nes_host_lobby_config_from_launch(const QarnLauncherCNetplayLaunch *launch, nes_netplay_config *config) {
    ++g_lobby.convert_calls;
    if (!g_lobby.convert || !launch || !launch->valid || !config) return 0;
    nes_netplay_config_defaults(config);
    config->enabled = 1;
    config->slot = launch->local_slot;
    config->session_id = launch->session_id;
    std::snprintf(config->peer, sizeof config->peer, "%s", launch->peer);
    return 1;
}

void nes_host_lobby_returned(QarnLauncherCGameConfig *game, const char *error) {
    ++g_lobby.returned_calls;
    g_lobby.returned_game = game;
    g_lobby.returned_error = error ? error : "(null)";
}
