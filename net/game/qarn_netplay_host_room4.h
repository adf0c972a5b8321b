// The registry file of the netplay host glue's LAN-room variant: the host
// of a binary LAN room writes one room into it (the LAN lobby file's path)
// as six text lines, "QNET_LAN_ROOM_4", endpoint, game, version, room name,
// then "occupied seats, seat count, password flag".
#pragma once

#include "launcher/core/qarn_launcher_c.h"

// Reads the registry file at `path` for this game (`game`, `version`; null
// means "Game" and "0.0.0") into *row (zeroed first; may be null): 1 when it
// holds a room of this game with 2..4 seats and 1..seats occupied, else 0.
int qarn_netplay_room4_index(const char* path, const char* game, const char* version, QarnLauncherCNetplayLobby* row);
