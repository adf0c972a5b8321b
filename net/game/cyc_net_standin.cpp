// Stand-in for the runner hooks of the netplay integration until they are
// built: the boot passes and no tick is admitted (no match starts through
// the window yet). The game mods' seam: no runner keys are registered, and
// a seat point only checks that its feature is selected and keeps the
// player count until it is left. The session queries are the real ones
// (net/game/nes_netplay.cpp).
#include "net/game/cyc_net.h"

#include <cstdio>

#include "mods/runtime/nes_mod.h"

namespace {
int s_seat_players = 0;
}  // namespace

int cyc_net_boot() { return 0; }
int cyc_net_admit_players(const uint8_t *, const uint32_t *, bool) { return 0; }
void cyc_net_input(uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = 0;
}
void cyc_net_finish() {}
int cyc_net_replaying() { return 0; }
bool cyc_net_leaving() { return false; }

bool nes_netplay_seat_point_enter(const char *package_id, const char *feature_id, int players) {
    if (!package_id || !feature_id || !nes_mod_feature_selected(package_id, feature_id)) {
        std::fprintf(stderr, "[netplay] turn on %s / %s in Mods before opening or joining a room\n",
                     package_id ? package_id : "?", feature_id ? feature_id : "?");
        return false;
    }
    s_seat_players = players;
    return true;
}

void nes_netplay_seat_point_leave() { s_seat_players = 0; }

void nes_runner_register_session_keys() {}

int nes_netplay_seat_point_players() { return s_seat_players; }
