// The lobby descriptor's process-wide state: whether the glue holds this
// game's description, where the player name is kept, and the shut-down.
#include "net/game/nes_host_lobby.h"
#include "net/game/nes_host_lobby_internal.h"
#include "net/game/qarn_netplay_host.h"

nes_host_lobby_state g_nhl;

void nes_host_lobby_set_name_hooks(void (*store)(const char*), bool (*load)(char*, size_t)) {
    g_nhl.name_store = store;
    g_nhl.name_load = load;
}

void nes_host_lobby_shutdown(void) {
    if (!g_nhl.inited) return;
    qarn_netplay_host_shutdown();
    g_nhl.inited = 0;
}
