// The lobby client's inner routines, exposed for its tests and fuzz
// targets: the escaper bound the client's messages use, the frame reader,
// the message handler and the writers of package lists and match caps. The
// JSON readers are the services' own (qnet_json.h), read at top level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/services/qnet_json.h"
#include "net/services/qnet_lobby_client.h"

// The largest frame payload read (a busy server's lobby list fits); a
// longer frame ends the connection. The receive buffer grows up to one
// such frame with the longest header (10 bytes) and a spare one.
#define QNET_LOBBY_MAX_FRAME 1048576
#define QNET_LOBBY_RX_MAX (QNET_LOBBY_MAX_FRAME + 16)
// How long the TCP connect, the upgrade and the answer to a create or join
// may each take before the attempt is given up (real monotonic ms, whatever
// the netplay test clock says).
#define QNET_LOBBY_WAIT_MS 5000
#define QNET_LOBBY_HS_SIZE 4096
#define QNET_LOBBY_MAX_SEND 12287
#define QNET_LOBBY_HS_QUEUE 8

// qnet_json_escape into out holding size bytes, the text cut at size - 2
// characters (0 and nothing written for a null out or size 0).
size_t json_escape(const char* text, char* out, size_t size);

// The lobby's JSON readers: qnet_json's, reading only the members of the
// object that obj starts with (QNET_JSON_TOP_LEVEL). A message, a seat or
// list row and every object inside one is read this way, so what a nested
// object holds (a seat row's own "match_caps", say) never stands for a key
// of the object around it. Results and failures as the qnet_json readers.
const char* lobby_json_value(const char* obj, const char* key);
int lobby_json_int(const char* obj, const char* key, int def);
int lobby_json_bool(const char* obj, const char* key, int def);
const char* lobby_json_str(const char* obj, const char* key, char* out, size_t size);
int lobby_json_object(const char* obj, const char* key, char* out, size_t size);

void handle_server_json(const char* text);
// Runs the frame reader over bytes appended to the receive buffer (tests
// and fuzzing: as if they had been read from the socket).
void qnet_lobby_test_feed(const uint8_t* data, size_t n);
size_t qnet_lobby_test_rx_fill(void);
// Bytes the receive buffer holds room for (it only ever grows).
size_t qnet_lobby_test_rx_capacity(void);
// Makes an ICE launch hand-over ready with `count` entries without agents
// (a build without ICE never makes one; tests only).
void qnet_lobby_test_ice_pending(int is_host, int count);
// Puts the client into an open connection without a socket (tests, fuzz).
void qnet_lobby_test_open(const char* player_id);
void qnet_lobby_test_reset_env_line(void);
// Messages kept for the handshake (a test-opened client keeps every send).
int qnet_lobby_test_queued_count(void);
const char* qnet_lobby_test_queued(int i);
void qnet_lobby_test_clear_queued(void);
// queue_send as the client's own messages use it.
void qnet_lobby_test_send(const char* text);
int qnet_lobby_test_broken(void);
// Silences the client's stderr lines (fuzzing).
void qnet_lobby_test_quiet(int on);
// Messages handed to handle_server_json since the process started.
unsigned qnet_lobby_test_handled(void);

int parse_mod_pkg_array(const char* text, const char* key, qnet_lobby_mod_pkg* rows, int capacity);
int append_mod_pkg_array(char* out, size_t size, const char* key, const qnet_lobby_mod_pkg* rows, int count);
int append_match_caps_json(char* out, size_t size, const qnet_lobby_match_caps* caps);
void parse_match_caps_object(const char* object_json, qnet_lobby_match_caps* caps);
void match_caps_clear(qnet_lobby_match_caps* caps);
int using_server_input_relay(void);
// Member lookups and the mod transfer link used by the signal handlers.
int member_slot_for_player(const char* player_id);
int member_is_spectator(const char* player_id);
int mod_xfer_open(const char* peer_player_id, int role);
void mod_xfer_fail(const char* reason);
void qnet_lobby_mod_xfer_pump(void);

// The client's inner state as the lobby's further modules (chat, reports,
// automatch, preferences) reach it; pointers into the one client record.
struct qnet_host_relay;
struct qnet_host_ice;
struct lobby_am_ref {
    int* state;  // 0 idle, 1 queued, 2 found, 3 accepted, 4 failed
    int* room_flag;
    int* queue_request;
    int* rtt_reported;
    char* ticket;
    size_t ticket_size;
    char* error;
    size_t error_size;
    int* probe_rtt;  // automatch probe round trip, negative when unknown
    int* pool;       // the pool size the server reports
};
lobby_am_ref lobby_am(void);
// State 4 with the reason (or "automatch failed") and its line.
void lobby_automatch_fail(const char* reason);
void lobby_automatch_reset_queue_state(void);
int lobby_room_ok(void);
// Hands one message to the send path and flushes once the handshake is done.
void lobby_send(const char* text);
const char* lobby_game_name(void);
const char* lobby_platform(void);
int lobby_automatch_slots(void);
int* lobby_relay_via_ice_pref_ref(void);
qnet_host_relay* lobby_host_relay(void);
qnet_host_ice* lobby_host_ice(void);
void lobby_chat_clear(int ring);
struct qnet_ice_xfer;
struct lobby_srv_rtt_ref {
    uint64_t* ping_sent_ms;  // 0 when no ping is outstanding
    int* rtt_ms;             // -1 unknown
    int* rtt_reported;       // -1 none reported
};
struct lobby_xfer_ref {
    qnet_ice_xfer** link;
    int* in_flight;
    int* role;  // 1 sending (host), 2 receiving (guest)
    int* progress;
    char* peer;
    size_t peer_size;
    char* fail;
    size_t fail_size;
};
int32_t* lobby_seat_rtt(void);  // 12 entries: seats 0..7, spectator seats 8..11
int lobby_rtt_index_for_slot(int seat);
int lobby_local_ready(void);
void lobby_send_ready_again(void);
lobby_srv_rtt_ref lobby_srv_rtt(void);
lobby_xfer_ref lobby_xfer(void);
// The signal inbox: push drops the oldest when 32 wait; pop takes the
// oldest (1) or finds none (0).
void lobby_inbox_push(int type, int flag, const char* text);
int lobby_inbox_pop(int* type, int* flag, char* text, size_t size);
// The transfer module's part of opening, failing and ending a transfer
// (the lobby transfer record beside the link).
void lobby_xfer_on_open(const char* peer);
void lobby_xfer_on_end(void);
// Server messages handled outside the client file.
void lobby_on_signal(const char* msg);
void lobby_on_pong(const char* msg);
void lobby_on_probe_signal(const char* msg);
// Signals 110 (a package request, host side) and 121..126 (the transfer
// link's negotiation) from another member.
void lobby_xfer_on_request(const char* from, const char* text);
void lobby_xfer_on_link_signal(const char* from, int type, int flag, const char* text);
// The transfer's description block (its first 599 bytes): 0 read, -1 no
// id, -2 no digest or no usable length (or a null argument).
struct lobby_xfer_desc {
    char sha256[65];
    char id[96];
    char ver[32];
    uint64_t len;
};
int lobby_xfer_read_description(const void* data, uint32_t len, lobby_xfer_desc* out);
// Whether the client's lines are silenced (fuzzing).
int lobby_quiet(void);
// The lobby's log line: "qnet_lobby: ", the formatted text and a newline on
// stderr, flushed; nothing while the lines are silenced.
void lobby_say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The public STUN server (a build setting).
const char* lobby_public_stun_host(void);
// Closes every answer to a listing client's host probe.
void lobby_probe_answers_clear(void);
// Automatch probe: endpoint, magic and type from a "probe" object (an
// endpoint that is no "host:port" clears the one before); one 14-byte
// datagram (0, or -1 when not sent: no endpoint, one outstanding, a socket
// error); the first title's pool of a message.
void automatch_ingest_probe(const char* probe_object);
int automatch_probe_send(void);
int automatch_first_pool(const char* msg);
int qnet_lobby_test_automatch_probe_rtt(void);
// The automatch state as the automatch messages would leave it (tests).
void qnet_lobby_test_set_automatch(int state, int queue_request);
int qnet_lobby_test_automatch_state(const char** error);
