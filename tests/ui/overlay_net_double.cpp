// The netplay integration as the overlay tests script it: offline unless a
// test sets g_online; no tick is ever admitted.
#include <cstring>

#include "net/game/cyc_net.h"
#include "tests/ui/overlay_harness.h"

int cyc_net_boot() { return 0; }
int cyc_net_admit_players(const uint8_t *, const uint32_t *, bool) { return 0; }
void cyc_net_input(uint8_t out[4]) { std::memset(out, 0, 4); }
void cyc_net_finish() {}
double cyc_net_take_held_seconds() { return 0; }
int cyc_net_replaying() { return 0; }
bool cyc_net_leaving() { return false; }
bool nes_netplay_active() { return overlay_test::g_online; }
