// The LAN room beacon: a host broadcasts a short "QNETBC1" ANNOUNCE text to
// UDP port 48777 once a second; a listener keeps the announces it hears in a
// table of 32 rooms, each listed for 5000 ms after its last announce.
//
// Invariants: only rooms whose endpoint is a private IPv4 endpoint are
// announced or listed; the listener's table never grows past 32 rows (a new
// room replaces the one heard from longest ago); nothing is allocated after
// a handle is opened; sockets are non-blocking, so tick and pump never wait;
// one pump takes at most 64 datagrams, so a flood cannot stall the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/core/qnet_platform.h"

#define QNET_LAN_BEACON_PORT 48777
#define QNET_LAN_BEACON_ROWS 32
#define QNET_LAN_BEACON_FRESH_MS 5000
#define QNET_LAN_BEACON_PUMP_MAX 64

// One announced room.
struct qnet_lan_beacon_room {
    char room_id[40];
    char endpoint[64];
    char game[64];
    char version[32];
    char name[64];
    int32_t has_password;
    int32_t players;
    int32_t max_players;
    int32_t started;
};

struct qnet_lan_beacon_row {
    qnet_lan_beacon_room row;
    uint64_t last_seen_ms;
};

// One beacon socket, publishing or listening.
struct qnet_lan_beacon {
    qnet_socket socket;
    uint16_t port;
    int32_t publisher;
    qnet_lan_beacon_room room;
    uint64_t next_announce_ms;
    qnet_lan_beacon_row table[QNET_LAN_BEACON_ROWS];
    int32_t filled;
};

// Publisher: broadcast allowed, non-blocking, bound to 0.0.0.0 at a port of
// the system's choice; announces go to `port` (0 = 48777). 0, or -1 with
// *out left null.
int qnet_lan_beacon_publish_open(qnet_lan_beacon** out, uint16_t port);
// Listener: address reuse, broadcast allowed, non-blocking, bound to
// 0.0.0.0:port (0 = 48777). 0 or -1.
int qnet_lan_beacon_listen_open(qnet_lan_beacon** out, uint16_t port);
// Sets the announced room (announced at the next tick): 0; -1 for a null or
// listening beacon, or a row without room id or a private endpoint (which
// also silences the publisher).
int qnet_lan_beacon_publish_set_room(qnet_lan_beacon* b, const qnet_lan_beacon_room* room);
// The same from three texts (cut to 39, 63, 63), other fields 0.
int qnet_lan_beacon_publish_set(qnet_lan_beacon* b, const char* room_id, const char* endpoint, const char* game);
// Sends the announce when due: 0 (sent, not due or nothing set) or -1.
int qnet_lan_beacon_publish_tick(qnet_lan_beacon* b);
// The announce text: its length, or -1 (size under 32, null pointer, empty
// room id, endpoint not private, or the text does not fit).
int qnet_lan_beacon_format_announce(const qnet_lan_beacon_room* room, char* buf, size_t size);
// Receives up to 64 waiting datagrams into listen_inject, leaving the rest
// queued for the next call; how many were announces (0 for a null or
// publishing beacon or an invalid socket).
int qnet_lan_beacon_listen_pump(qnet_lan_beacon* b);
// One received text (first 511 bytes): 1 when it entered the table, else 0.
int qnet_lan_beacon_listen_inject(qnet_lan_beacon* b, const char* text, size_t len);
// Rows announced within the last 5000 ms.
int qnet_lan_beacon_count(const qnet_lan_beacon* b);
// The index-th fresh row in table order: 1, or 0.
int qnet_lan_beacon_get(const qnet_lan_beacon* b, int index, qnet_lan_beacon_room* out);
// Endpoint of the first row with that id while fresh: 1 when a non-empty
// endpoint was copied; 0 (buffer emptied) for a stale or missing row; 0
// without touching the buffer for bad arguments.
int qnet_lan_beacon_lookup(const qnet_lan_beacon* b, const char* room_id, char* endpoint, size_t size);
// Closes the socket, frees the handle, nulls *b.
void qnet_lan_beacon_close(qnet_lan_beacon** b);
// 1 when the text is a private IPv4 endpoint a.b.c.d:port, else 0.
int endpoint_looks_ok(const char* endpoint);
