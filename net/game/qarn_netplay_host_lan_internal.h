// The LAN modes' state, shared by the room side (lobby file, Direct IP,
// beacons, chat) and the match side (start, seats, settings, rematch) of
// the netplay host glue. Internal to the glue; main thread only.
#pragma once

#include <cstdint>

#include "net/game/qarn_netplay_host_internal.h"
#include "net/services/qnet_lan_beacon.h"
#include "net/services/qnet_lan_direct.h"
#include "net/services/qnet_lan_lobby.h"

#define QNH_LAN_CHAT_LINES 64

struct qnh_lan_state {
    qnet_lan_room_desc room;  // as published (host) or last received (guest)
    int32_t hosting, joined, joined_direct;
    int32_t file_guest;  // the host's guest took its seat through the lobby file
    qnet_lan_direct_host* dhost;
    qnet_lan_direct_guest* dguest;
    qnet_lan_beacon* pub;
    qnet_lan_beacon_room beacon_last;
    qnet_lobby_chat_line chat[QNH_LAN_CHAT_LINES];
    int32_t chat_head, chat_count, chat_seq;
    int32_t swap_outgoing;  // 0 none, 1 asked, 2 accepted, -1 refused
    int32_t swap_incoming;
    int32_t start_seen;
    uint32_t session_last;
    QarnLauncherCNetplayLaunch launch;
    int32_t rtt_ms;
    char peer_endpoint[64], bind[64], password[64];
    int32_t reopen;
    uint64_t reopen_next_ms;
    int32_t launch_closed_dhost;  // the match's launch closed the host's open Direct IP host
    int32_t rejoin;
    uint64_t rejoin_deadline_ms;
    char path[1024];  // resolved lobby-file path, empty until resolved
    uint32_t pump_calls;
};
extern qnh_lan_state g_lan;

// The local display name, else `fallback`.
const char* qnh_lan_display_name(const char* fallback);

// Room side.
const char* qnh_lan_path(void);  // lobby-file path (relative names resolved once)
int qnh_lan_publish(void);       // ROOM and CAPS to the guest, then the file: 1 written, else 0
void qnh_lan_notify_room_caps(void);  // ROOM and CAPS while a Direct IP host is open
void qnh_lan_fill_mod_set(void);
int qnh_lan_clear_joiner(void);  // leaves as a guest; always 0
void qnh_lan_chat_clear(void);
void qnh_lan_sync(void);         // re-listen, re-join and the guest's (or file guest's) view of the room
void qnh_lan_close_sockets(void);  // Direct IP host and guest, beacon publisher
// The Direct IP listen text "0.0.0.0:<port>" of the room's host endpoint.
void qnh_lan_listen_text(char* out, size_t size);

// Match side.
void qnh_lan_arm_launch(void);
void qnh_lan_reopen_step(void);
void qnh_lan_rejoin_step(void);
