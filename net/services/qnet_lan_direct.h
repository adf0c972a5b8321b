// Direct IP: a guest joins a host's two-seat LAN room by the host's IPv4
// endpoint over short "QNETDJ1" text datagrams (join, room and settings
// updates, seat swaps, chat, start, kick, close, leave, ping).
//
// Invariants: a host serves one guest; once admitted, only datagrams from the
// guest's address and port count (PING, PONG and JOIN_REQ excepted). During a
// join only datagrams from the resolved target's address and port count, and
// the host stays that target (the host answers from the port it was addressed
// on). Messages are built in fixed 2048-byte buffers; nothing is allocated
// after a handle is made. Codes: -1 no socket, failed send/receive,
// resolution or allocation, a missing peer; -7 bad arguments or a message
// over 2047 bytes; refusals -2 full, -3 password, -4 identity, -5 started;
// -6 the join timed out.
#pragma once

#include <cstdint>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_lan_lobby.h"

#define QNET_LAN_CHAT_RING 16

// One chat line as queued for the caller's chat view.
struct qnet_lan_chat_line {
    char from[64];
    char name[64];
    char text[256];  // cleaned, never empty
};

// A 16-line ring: queuing into a full ring overwrites the oldest line.
struct qnet_lan_chat_ring {
    qnet_lan_chat_line lines[QNET_LAN_CHAT_RING];
    int32_t chat_head;   // oldest
    int32_t chat_count;  // 0..16
};

struct qnet_lan_direct_host {
    qnet_socket socket;
    qnet_sockaddr guest_addr;
    int32_t guest_joined;
    char bind_text[64];
    qnet_lan_chat_ring chat;
    int32_t swap_requested;
};

struct qnet_lan_direct_guest {
    qnet_socket socket;
    qnet_sockaddr host_addr;
    char host_text[64];
    qnet_lan_chat_ring chat;
    int32_t swap_result_ready;
    int32_t swap_accepted;
    int32_t join_pending;
    int32_t join_error;
    uint64_t last_request_ms;
    char request[2048];
    int32_t request_len;
    char game[64];
    char version[32];
    char player_name[64];
};

// Host: socket with address reuse, non-blocking, bound to the endpoint (an
// empty host part is 0.0.0.0). 0; -7 null handle pointer, empty or
// unparsable endpoint or port 0; -1 resolution or socket failure.
int qnet_lan_direct_host_open(qnet_lan_direct_host** out, const char* bind_endpoint, const qnet_lan_room_desc* room);
void qnet_lan_direct_host_close(qnet_lan_direct_host** h);
// Handles every waiting datagram: 1 when a guest was admitted or left.
int qnet_lan_direct_host_pump(qnet_lan_direct_host* h, qnet_lan_room_desc* room, int32_t* rtt_ms);
int qnet_lan_direct_host_ping(qnet_lan_direct_host* h);
int qnet_lan_direct_host_notify_room(qnet_lan_direct_host* h, const qnet_lan_room_desc* room);
int qnet_lan_direct_host_notify_caps(qnet_lan_direct_host* h, const qnet_lan_room_desc* room);
int qnet_lan_direct_host_notify_start(qnet_lan_direct_host* h, const qnet_lan_room_desc* room);
int qnet_lan_direct_host_notify_kick(qnet_lan_direct_host* h);
int qnet_lan_direct_host_notify_close(qnet_lan_direct_host* h);
int qnet_lan_direct_host_send_chat(qnet_lan_direct_host* h, const char* from, const char* name, const char* message);
int qnet_lan_direct_host_take_chat(qnet_lan_direct_host* h, qnet_lan_chat_line* out);
int qnet_lan_direct_host_take_swap_request(qnet_lan_direct_host* h);
int qnet_lan_direct_host_send_swap_result(qnet_lan_direct_host* h, int accepted);

// Guest: starts a join (first JOIN_REQ sent): 0 with *out set; -7 or -1.
int qnet_lan_direct_guest_join_begin(const char* host_endpoint, const char* game, const char* version,
                                     const char* password, const char* player_name, const char* local_bind,
                                     qnet_lan_direct_guest** out);
// One step: 0 joined (record filled), a refusal code, -1, or 1 waiting.
int qnet_lan_direct_guest_join_poll(qnet_lan_direct_guest* g, qnet_lan_room_desc* room);
// Joins and waits up to timeout_ms (0 or less = 2000): 0 with handle and
// record set; else the error, a zeroed record and a null handle.
int qnet_lan_direct_guest_join(const char* host_endpoint, const char* game, const char* version, const char* password,
                               const char* player_name, const char* local_bind, int32_t timeout_ms,
                               qnet_lan_room_desc* room, qnet_lan_direct_guest** out);
void qnet_lan_direct_guest_close(qnet_lan_direct_guest** g);
// At most one datagram: 1 START, 2 KICK or CLOSE, 3 an RTT measured, 0
// anything else or nothing, -1 null guest, invalid socket or receive error.
int qnet_lan_direct_guest_pump(qnet_lan_direct_guest* g, qnet_lan_room_desc* room, int32_t* rtt_ms);
int qnet_lan_direct_guest_ping(qnet_lan_direct_guest* g);
int qnet_lan_direct_guest_send_chat(qnet_lan_direct_guest* g, const char* from, const char* message);
int qnet_lan_direct_guest_take_chat(qnet_lan_direct_guest* g, qnet_lan_chat_line* out);
int qnet_lan_direct_guest_send_swap_request(qnet_lan_direct_guest* g);
int qnet_lan_direct_guest_take_swap_result(qnet_lan_direct_guest* g, int* accepted);
int qnet_lan_direct_guest_leave(qnet_lan_direct_guest* g);

// One received datagram from `from`, handled exactly as the pumps and the
// join poll do (they call these; the fuzz harness calls them directly).
// Host: 1 when a guest was admitted or left. Guest: the pump's result.
// Join: 0 joined, a refusal code, or 1 when the datagram decided nothing.
int qnet_lan_direct_host_take(qnet_lan_direct_host* h, qnet_lan_room_desc* room, const char* data, int n,
                              const qnet_sockaddr* from, int32_t* rtt_ms);
int qnet_lan_direct_guest_take(qnet_lan_direct_guest* g, qnet_lan_room_desc* room, const char* data, int n,
                               const qnet_sockaddr* from, int32_t* rtt_ms);
int qnet_lan_direct_guest_join_take(qnet_lan_direct_guest* g, qnet_lan_room_desc* room, const char* data, int n,
                                    const qnet_sockaddr* from);

// Message builders and line readers shared by both sides.
int build_join_ok(char* buf, const qnet_lan_room_desc* room);  // buf of 2048
int build_chat(char* buf, const char* from, const char* name, const char* message);
int parse_direct_bool_line(const char* line, int current);
int parse_direct_prediction_line(const char* line, int current);

// Chat text cleaning shared with the LAN room: LF/CR become spaces, other
// bytes below 0x20 dropped, at most 255 bytes kept, cut before a letter that
// does not fit whole. Returns the length.
int qnet_lan_chat_clean(const char* in, char* out /* 256 */);
// Queues a line (overwriting the oldest when full) / takes the oldest (1/0).
void qnet_lan_chat_ring_push(qnet_lan_chat_ring* ring, const char* from, const char* name, const char* text);
int qnet_lan_chat_ring_take(qnet_lan_chat_ring* ring, qnet_lan_chat_line* out);
