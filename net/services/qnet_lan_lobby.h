// The LAN room record and the same-machine lobby file: the host writes its
// two-seat room into a text file both processes know, a guest joins by
// writing its name into it, and both poll it for the seat, settings and the
// start flag.
//
// Invariants: every write produces the version-3 text of 16 LF-ended lines
// and replaces the file in one step (temporary file, flush, rename), so a
// reader sees the old file or the new one, never a cut one; the file is
// created with mode 0600 because it holds the room password in clear.
// Records are written only on success. Codes: -1 bad arguments or a file that
// cannot be opened, read or written; -2 guest seat taken; -3 wrong password;
// -4 not a lobby file of a known version, no host endpoint, or another game
// or version.
#pragma once

#include <cstdint>

// One LAN room of two seats; every text NUL-terminated inside its array.
struct qnet_lan_room_desc {
    char name[96];
    char game[64];
    char version[32];
    char host_endpoint[64];  // a.b.c.d:port
    char host_name[64];
    char guest_name[64];     // empty = seat free
    char password[64];       // empty = none
    int32_t started;
    int32_t host_slot;         // 0 or 1
    int32_t input_delay;       // 2..20
    int32_t rollback;          // 0 or 1
    int32_t input_prediction;  // 2..16 (1 or less is written as 4)
    uint32_t session_id;
    int32_t session_variant;
    char mod_plan[512];
};

// Writes the room (numbers brought into range). 0, -1 (write failed), or -4
// for a null record or an empty game, version or host endpoint.
int qnet_lan_lobby_publish(const char* path, const qnet_lan_room_desc* room);
// Reads the file into *out; filters may be null or empty (match all).
// 0, -1 (null argument, missing or short file) or -4.
int qnet_lan_lobby_read(const char* path, const char* game, const char* version, qnet_lan_room_desc* out);
// Takes the guest seat (name cut to 63, "Player" when empty): 0, -1..-4.
// out (may be null) receives the updated room.
int qnet_lan_lobby_join(const char* path, const char* game, const char* version, const char* password,
                        const char* player_name, qnet_lan_room_desc* out);
// whole_room: deletes the file (0 or -1). Otherwise empties the guest seat and
// clears started (0 or -1).
int qnet_lan_lobby_leave(const char* path, int whole_room);
// Removes the guest: the same as leaving without whole_room.
int qnet_lan_lobby_kick(const char* path);
// Rewrites started as 0/1: 0 or the read/write error.
int qnet_lan_lobby_set_started(const char* path, int started);
// Rewrites host_slot (1 only for 1) and clears started: 0 or the error.
int qnet_lan_lobby_set_host_slot(const char* path, int slot);
// Writes the 16 lines of version 3: 0, or -1 for a null/empty path or a
// failed write.
int write_lobby(const char* path, const qnet_lan_room_desc* room);
