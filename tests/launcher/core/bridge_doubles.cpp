// The recording double of the lobby descriptor (bridge_doubles.h); the
// entry's double is bridge_entry_double.cpp.
#include "tests/launcher/core/bridge_doubles.h"

#include <cstdio>

#include "net/game/nes_host_lobby.h"

LobbyScript g_lobby;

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
