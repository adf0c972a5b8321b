// Stand-in for the LAN-room variant of the netplay callback table (binary
// LAN rooms of two to four seats, lan_room_seats 2..4): no variant room is
// ever open, so the copied table keeps the two-seat LAN and online slots.
// The LAN-room variant replaces this file.
#include "net/game/qarn_netplay_host_internal.h"

void qnh_room4_patch(QarnLauncherCNetplayCallbacks*) {}
int qnh_room4_active(void) { return 0; }
int qnh_room4_is_host(void) { return 0; }
void qnh_room4_close(void) {}
void qnh_room4_rematch(void) {}
