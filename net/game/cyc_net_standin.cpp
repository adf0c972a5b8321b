// Stand-in for the netplay integration until it is built: every run is
// offline, so the boot passes, no session is active and no tick is admitted.
#include "net/game/cyc_net.h"

int cyc_net_boot() { return 0; }
int cyc_net_admit_players(const uint8_t *, const uint32_t *, bool) { return 0; }
void cyc_net_input(uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = 0;
}
void cyc_net_finish() {}
int cyc_net_replaying() { return 0; }
bool cyc_net_leaving() { return false; }
bool nes_netplay_active() { return false; }
