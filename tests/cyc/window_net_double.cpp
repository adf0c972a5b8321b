// A scripted netplay integration for the window tests (linked only into
// vorlen2_window_test): WINDOW_NET_BOOT is the boot barrier's result and
// WINDOW_NET_ACTIVE=1 makes a session count as active; no tick is ever
// admitted.
#include <cstdlib>
#include <cstring>

#include "net/game/cyc_net.h"

namespace {
bool env_is(const char *name, const char *value) {
    const char *v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}
}  // namespace

int cyc_net_boot() {
    const char *v = std::getenv("WINDOW_NET_BOOT");
    return v ? std::atoi(v) : 0;
}
int cyc_net_admit_players(const uint8_t *, const uint32_t *, bool) { return 0; }
void cyc_net_input(uint8_t out[4]) { std::memset(out, 0, 4); }
void cyc_net_finish() {}
int cyc_net_replaying() { return 0; }
bool cyc_net_leaving() { return false; }
bool nes_netplay_active() { return env_is("WINDOW_NET_ACTIVE", "1"); }
