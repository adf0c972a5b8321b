// A scripted netplay integration for the window tests (linked only into
// vorlen2_window_test): WINDOW_NET_BOOT is the boot barrier's result and
// WINDOW_NET_ACTIVE=1 makes a session count as active. WINDOW_NET_TICKS=N
// admits a tick on every N-th admission call (none without it);
// WINDOW_NET_REPLAY=1 marks every admitted tick as replayed, =2 every other
// one (the second, fourth, ...: a rollback's re-run after each live tick);
// WINDOW_NET_LEAVE=N ends the match after N admitted ticks. WINDOW_NET_LOG
// gets one line per admission call: "admit P1 P2 W1 W2 held H tick T".
// The start-up's netplay steps find netplay off: no pending record, a
// disabled start record; WINDOW_NET_ERROR is the netplay error text. The
// lobby self-test finds no role, so no lobby round starts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/game/cyc_net.h"
#include "net/game/nes_host_lobby.h"
#include "net/game/nes_netplay.h"

namespace {
bool env_is(const char *name, const char *value) {
    const char *v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}
long env_long(const char *name) {
    const char *v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : 0;
}
FILE *g_log = nullptr;
long g_calls = 0, g_ticks = 0;
uint8_t g_pads[2] = {0, 0};
}  // namespace

int cyc_net_boot() {
    const char *v = std::getenv("WINDOW_NET_BOOT");
    if (const char *path = std::getenv("WINDOW_NET_LOG")) {
        g_log = std::fopen(path, "w");
        if (g_log) setvbuf(g_log, nullptr, _IOLBF, 0);
    }
    return v ? std::atoi(v) : 0;
}
int cyc_net_admit_players(const uint8_t *pads, const uint32_t *words, bool held_back) {
    const long every = env_long("WINDOW_NET_TICKS");
    ++g_calls;
    const bool tick = every > 0 && g_calls % every == 0;
    if (g_log)
        std::fprintf(g_log, "admit %u %u %u %u held %d tick %d\n", pads[0], pads[1], words[0], words[1],
                     held_back ? 1 : 0, tick ? 1 : 0);
    if (!tick) return 0;
    g_pads[0] = pads[0];
    g_pads[1] = pads[1];
    ++g_ticks;
    return 1;
}
void cyc_net_input(uint8_t out[4]) {
    out[0] = out[2] = g_pads[0];
    out[1] = out[3] = g_pads[1];
}
void cyc_net_finish() {}
double cyc_net_take_held_seconds() { return 0; }
int cyc_net_replaying() {
    if (env_is("WINDOW_NET_REPLAY", "1")) return 1;
    return env_is("WINDOW_NET_REPLAY", "2") && g_ticks % 2 == 0 ? 1 : 0;
}
bool cyc_net_leaving() {
    const long leave = env_long("WINDOW_NET_LEAVE");
    return leave > 0 && g_ticks >= leave;
}
bool nes_netplay_active() { return env_is("WINDOW_NET_ACTIVE", "1"); }

int cyc_net_prepare(nes_netplay_config *config) {
    std::memset(config, 0, sizeof *config);
    return 0;
}
int cyc_net_start(const nes_netplay_config *, const char *) { return 0; }
int cyc_net_guest() { return 0; }
int cyc_net_admit(uint8_t) { return 0; }
void cyc_net_shutdown() {}
bool nes_netplay_pending() { return false; }
const char *nes_netplay_last_error() {
    const char *v = std::getenv("WINDOW_NET_ERROR");
    return v ? v : "";
}
void nes_netplay_request_quiesce() {}

int nes_host_lobby_selftest_role() { return 0; }
const QarnLauncherCNetplayCallbacks *nes_host_lobby_init(const char *, const char *) { return nullptr; }
int nes_host_lobby_selftest_room(int, nes_netplay_config *) { return -1; }
void nes_host_lobby_returned(QarnLauncherCGameConfig *, const char *) {}
void nes_host_lobby_selftest_report(int, bool) {}
void nes_host_lobby_shutdown() {}
void nes_netplay_set_pending_config(const nes_netplay_config *) {}
void nes_host_lobby_set_name_hooks(void (*)(const char *), bool (*)(char *, size_t)) {}
