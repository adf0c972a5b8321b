// The LAN room protocol: rooms of two to four seats on the local network
// without a server, over binary "QNETLR4" datagrams. The host holds the
// authoritative room and sends it to every guest every 200 ms and at once
// after each change; guests acknowledge, ask for ready and seat moves, chat
// through the host and leave. The start is two-step: requested when all are
// ready, taken once every guest acknowledged the current room, confirmed by
// the guests.
//
// Invariants: a seat's address comes only from an LR_JOIN that passed every
// check, and a seated member's later messages count only from that address;
// datagrams failing the size, magic, checksum or exact-body checks are
// dropped without an answer; a failed room (negative status) never recovers.
// Every message is built in a 2048-byte stack buffer; nothing is allocated
// after opening. Codes: see the table in the implementation file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_lan_direct.h"

enum {
    LR_JOIN = 1,
    LR_STATE = 2,
    LR_ACK = 3,
    LR_REQUEST = 4,
    LR_LEAVE = 5,
    LR_STATE_STARTED = 6,
    LR_START_ACK = 7,
    LR_REFUSED = 8,
    LR_REMOVED = 9,
    LR_PING = 10,
    LR_PONG = 11,
    LR_CHAT_REQUEST = 12,
    LR_CHAT = 13,
};
enum { LR_OP_READY = 1, LR_OP_MOVE = 2 };

#define QNET_LAN_ROOM_HEADER 36
#define QNET_LAN_ROOM_MAX_DATAGRAM 2047

struct qnet_lan_room_member {
    uint32_t id;  // 0 = seat free
    char name[64];
};

// The room as the host holds it and every guest copies it.
struct qnet_lan_room_info {
    char name[96];
    char game[64];
    char version[32];
    char host_endpoint[64];
    char caps_text[512];
    uint32_t room_id;
    uint32_t revision;
    uint32_t configuration;
    uint32_t start_id;
    uint32_t ready_mask;
    int32_t seats;
    int32_t host_seat;
    uint32_t input_delay;
    uint32_t rollback;
    uint32_t input_prediction;
    uint32_t session_variant;
    uint32_t started;
    qnet_lan_room_member members[4];
};

struct qnet_lan_room_peer {
    qnet_sockaddr addr;
    uint32_t id;
    uint32_t last_request_seq;
    uint32_t acked_revision;
    uint32_t acked_start;
    uint32_t last_chat_seq;
    uint64_t last_heard_ms;
    uint64_t ping_sent_ms;  // 0 = none outstanding
    int32_t rtt_ms;         // -1 until measured
};

struct qnet_lan_room_removed {
    uint32_t id;
    qnet_sockaddr addr;
    int32_t reason;
    uint64_t last_notice_ms;
};

struct qnet_lan_room {
    qnet_socket socket;
    qnet_sockaddr host_addr;
    int32_t is_host;
    int32_t status;  // 1 joining, 0 running, < 0 failed
    int32_t joined;
    int32_t max_seats;
    int32_t start_requested;
    uint32_t own_id;
    uint32_t request_seq;
    uint32_t request_op, request_a, request_b;
    uint32_t request_revision;
    qnet_lan_room_removed removed[16];
    uint32_t removed_count;
    uint64_t last_send_ms;
    uint64_t last_state_ms;
    uint64_t start_seen_ms;
    uint64_t start_ms;
    uint32_t last_start_id;  // host: the previous start's id, never drawn again
    char game[64];
    char version[32];
    char password[64];
    char player_name[64];
    qnet_lan_room_info info;
    qnet_lan_room_peer peers[4];
    uint32_t chat_seq;
    uint32_t last_chat_seq;
    qnet_lan_chat_ring chat;
};

// Host on bind_endpoint with the template (members[host_seat].name is the
// host's name): 0, -7 or -1; *out must hold null.
int qnet_lan_room_host_open(qnet_lan_room** out, const char* bind_endpoint, const qnet_lan_room_info* tmpl,
                            const char* password);
// Guest toward host_endpoint: 0, -7 or -1. Joins during the following pumps.
int qnet_lan_room_guest_open(qnet_lan_room** out, const char* bind_endpoint, const char* host_endpoint,
                             const char* game, const char* version, const char* password, const char* player_name,
                             int max_seats);
// Receives and sends: -7 null room; the failure code once failed; 1 while a
// guest is still joining; else 0.
int qnet_lan_room_pump(qnet_lan_room* r);
void qnet_lan_room_close(qnet_lan_room** r);
const qnet_lan_room_info* qnet_lan_room_state(const qnet_lan_room* r);
int qnet_lan_room_local_slot(const qnet_lan_room* r);
int qnet_lan_room_is_host(const qnet_lan_room* r);
int qnet_lan_room_all_ready(const qnet_lan_room* r);
int qnet_lan_room_set_ready(qnet_lan_room* r, int ready);
int qnet_lan_room_move(qnet_lan_room* r, int from, int to);
int qnet_lan_room_kick(qnet_lan_room* r, int seat);
int qnet_lan_room_set_caps(qnet_lan_room* r, uint32_t input_delay, uint32_t rollback, uint32_t input_prediction,
                           uint32_t session_variant, const char* caps_text);
int qnet_lan_room_start(qnet_lan_room* r);
int qnet_lan_room_launch_ready(const qnet_lan_room* r);
int qnet_lan_room_member_rtt(const qnet_lan_room* r, int seat);
int qnet_lan_room_send_chat(qnet_lan_room* r, const char* text);
int qnet_lan_room_take_chat(qnet_lan_room* r, qnet_lan_chat_line* out);

// 1 when the room satisfies every rule of a valid room, else 0.
int valid_room(const qnet_lan_room_info* room);

// The datagram header as decoded (exposed for the fuzz harness and tests).
struct qnet_lan_room_header {
    uint32_t type, room_id, member_id, seq, revision;
    int32_t code;
};
// Checks size, magic and checksum: 1 with *h filled, else 0.
int qnet_lan_room_check_datagram(const uint8_t* data, size_t len, qnet_lan_room_header* h);
// Decodes a room body (must be consumed exactly) into *out with room_id and
// revision from the arguments: 1, or 0 (out then undefined).
int qnet_lan_room_decode_room(const uint8_t* body, size_t len, uint32_t room_id, uint32_t revision,
                              qnet_lan_room_info* out);
// Encodes the room body; its length, or -1 when a text does not fit.
int qnet_lan_room_encode_room(const qnet_lan_room_info* room, uint8_t* out, size_t cap);
// Handles one received datagram from `from` exactly as the pump does (used
// by the pump and by the fuzz harness). Returns nothing; failures land in
// the room's status.
void qnet_lan_room_handle_datagram(qnet_lan_room* r, const uint8_t* data, size_t len, const qnet_sockaddr* from);
