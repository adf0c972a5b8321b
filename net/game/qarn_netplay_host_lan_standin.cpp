// Stand-in for the LAN modes of the netplay host glue (lobby file, Direct
// IP, beacons, LAN rooms and the LAN-room table variant): it answers as when
// no LAN room exists. No lobby-file, beacon or LAN launch rows; pump and
// leave steps do nothing; a LAN create or a "lan:" join answers -1; the
// LAN-room variant replaces no slot. The LAN modes replace this file.
#include <cstring>

#include "net/game/qarn_netplay_host_internal.h"

namespace {
QarnLauncherCNetplayLaunch g_lan_launch;  // stays zeroed: no LAN match is ever armed
}

void qnh_lan_reset(void) { std::memset(&g_lan_launch, 0, sizeof g_lan_launch); }
int qnh_lan_active(void) { return 0; }
int qnh_lan_is_host(void) { return 0; }
int qnh_lan_is_guest(void) { return 0; }
int qnh_lan_file_row(QarnLauncherCNetplayLobby*) { return 0; }
int qnh_lan_beacon_count(void) { return 0; }
int qnh_lan_beacon_get(int, QarnLauncherCNetplayLobby*) { return 0; }
void qnh_lan_pump(void) {}
void qnh_lan_leave(void) {}
int qnh_lan_create(const char*, char*, const char*, const void*, int) { return -1; }
int qnh_lan_join(const char*, const char*, const char*) { return -1; }
void qnh_lan_clear_modes(void) {}
QarnLauncherCNetplayLaunch* qnh_lan_launch(void) { return &g_lan_launch; }
void qnh_lan_launch_steps(void) {}
void qnh_lan_rematch(void) {}
int qnh_lan_room_caps(qnet_lobby_match_caps*) { return 0; }
void qnh_lan_close_listener(void) {}
void qnh_room4_patch(QarnLauncherCNetplayCallbacks*) {}
int qnh_room4_active(void) { return 0; }
int qnh_room4_is_host(void) { return 0; }
void qnh_room4_close(void) {}
void qnh_room4_rematch(void) {}
