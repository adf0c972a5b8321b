// The lobby client: the one client record, the connection (upgrade, send
// path, frame reader), the escaper bound of its messages, the server's messages
// and the interface the netplay glue calls. Main thread only, no locks.
//
// Invariants: g_lc.sock is -1 exactly when closed; every path to closed
// goes through qnet_lobby_disconnect; the socket never blocks: the TCP
// connect and the upgrade are polled by the pump and given up after
// QNET_LOBBY_WAIT_MS each. The receive buffer (g_rx, outside the record so
// a disconnect keeps it) grows only when a frame needs more room, up to one
// frame of QNET_LOBBY_MAX_FRAME payload; a longer frame ends the
// connection. A connection that ends other than by qnet_lobby_disconnect,
// or a create / join left unanswered, leaves its reason in g_conn_error.
#include "net/services/qnet_lobby_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_auth.h"
#include "net/services/qnet_chat_filter.h"
#include "net/services/qnet_host_relay.h"
#include "net/services/qnet_ice.h"
#include "net/services/qnet_json.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"
#include "net/services/qnet_url.h"
#include "net/services/qnet_ws.h"

#ifndef VORLEN_LOBBY_HOST
// A build can define its own host; this fallback ends up only in the URL that
// qnet_lobby_default_url forms when no environment variable names one.
#define VORLEN_LOBBY_HOST "lobby.vorlen.invalid"
#endif
#ifndef VORLEN_STUN_HOST
// The STUN host mod_xfer_open starts from; a turn_credentials answer that names its own stun_host
// replaces it there.
#define VORLEN_STUN_HOST "stun.vorlen.invalid"
#endif

namespace {

// One entry of the inbox ring. lobby_inbox_push cuts text to 2047 bytes, so a longer signal
// arrives shortened rather than refused.
struct lobby_signal {
    int32_t type;
    int32_t flag;
    char text[2048];
};

// All state that ends with a connection. qnet_lobby_disconnect wipes it with one memset, so the
// fields must stay plain data, and whatever has to outlive a connection must be copied out and
// back there, as the name, game and version are. A field whose "none" value is not zero (sock,
// seat_rtt, swap_asker_seat, xfer_progress, caps) must be set again both there and in
// lc_init_once.
struct lobby_client {
    // connection
    int sock;
    // Set as soon as a socket exists, so it is already 1 while the TCP connect or the upgrade is
    // under way; frames may go out only once handshake_done is set as well.
    int connected;
    int handshake_done;
    // 16 random bytes give 24 base64 characters, plus the terminator.
    char ws_key[25];
    char host[128];
    int port;
    char path[128];
    char url[256];
    // identity
    char player_id[40];
    char display_name[64];
    char game_name[64];
    char game_version[32];
    // handshake response (the receive buffer is g_rx)
    char hs[QNET_LOBBY_HS_SIZE];
    // Stays below QNET_LOBBY_HS_SIZE, so the terminator pump_handshake writes at hs[hs_len] has
    // its byte.
    size_t hs_len;
    // the TCP connect is still under way; when the current stage (connect or
    // upgrade) is given up; when an unanswered create / join is
    int tcp_pending;
    // A time of wait_clock_ms, not now_ms. It is set anew for the upgrade once TCP is through, and
    // is 0 after the upgrade.
    uint64_t stage_due_ms;
    // 0 while no create or join waits. handle_server_json clears it on "created", "joined",
    // "error" and "need_mods"; when it passes, the pump notes lobby_no_answer but keeps the
    // connection open.
    uint64_t answer_due_ms;
    // lists
    qnet_lobby_info lobbies[32];
    // Also the index on_lobby_list writes to next: a row the filter rejects leaves the count alone
    // and is overwritten by the next row.
    int lobby_count;
    qnet_lobby_online_user online[64];
    int online_count;
    // room
    int in_lobby;
    int is_host;
    char host_player_id[40];
    char bind_endpoint[64];
    qnet_lobby_launch launch;
    qnet_lobby_member members[12];
    int member_count;
    // Rows run parallel to members[] by index, not by slot: the member at index 3 may sit in slot
    // 64, and its packages are in member_pkgs[3].
    qnet_lobby_mod_pkg member_pkgs[12][16];
    int member_pkg_count[12];
    int member_offer_known[12];  // the member's row carried a mod offer
    int local_ready;
    int all_ready;
    int launch_pending;
    int match_active;
    int swap_incoming;
    char swap_asker_id[40];
    char swap_asker_name[64];
    int swap_asker_seat;
    // 0 none, 1 asked and waiting, 2 accepted, -1 declined. qnet_lobby_seat_swap_clear leaves a
    // waiting request alone.
    int swap_outgoing;
    qnet_lobby_match_caps caps;
    qnet_lobby_mod_pkg need_mods[16];
    int need_mods_count;
    int need_mods_can_transfer;
    char need_mods_lobby_id[40];
    char need_mods_host_id[40];
    // chat rings: 0 lobby, 1 server
    qnet_lobby_chat_line chat[2][64];
    // Index of the oldest line of each ring; line i sits at (chat_start + i) % 64.
    int chat_start[2];
    int chat_count[2];
    // Number of the newest line. chat_clear does not reset it, so lines after a room change still
    // get higher numbers than those before; a disconnect starts it over.
    int chat_seq[2];
    // mod transfer
    qnet_ice_xfer* xfer_link;
    int xfer_in_flight;
    int xfer_role;
    // -1 no transfer yet, -2 failed (the text is in xfer_fail), 0 a link just opened.
    int xfer_progress;
    char xfer_peer[40];
    char xfer_fail[256];
    // send path
    char hs_queue[QNET_LOBBY_HS_QUEUE][QNET_LOBBY_MAX_SEND + 1];
    int hs_queue_count;
    qnet_ws_tx tx;
    int send_broken;
    char broken_reason[96];
    // signals
    lobby_signal inbox[32];
    // Signals are taken at inbox_head and added at inbox_tail, both modulo 32. Head equals tail
    // when the ring is empty and when it is full, so inbox_count is what tells the two apart.
    int inbox_head, inbox_tail, inbox_count;
    // TURN
    qnet_turn_credentials turn;
    // round trips
    int32_t seat_rtt[12];
    // 0 makes the pump send the seat ping at its next chance instead of waiting out the second.
    uint64_t next_rtt_ping_ms;
    // whether a room update has shown this member's path report
    int own_path_shown;
};

// The matchmaking state. It lies outside lobby_client, so a disconnect does not reset it. State 0
// is idle and 4 is failed with the text in error; on_error treats 1 to 3 as a queue in progress.
struct automatch_state {
    int state;
    int room_flag;
    int queue_request;
    int rtt_reported;
    char ticket[40];
    char error[160];
    char probe_host[128];
    int probe_port;
    uint32_t magic;
    int type;
    uint32_t token;
    qnet_socket probe_sock;
    // Also the mark of an outstanding probe: 0 means none, which is why automatch_probe_send
    // stores 1 when the clock itself reads 0.
    uint64_t probe_sent_ms;
    int probe_rtt;
    int pool;
    uint32_t probe_seq;
};

struct lobby_module_cfg {
    char platform[16];
    int max_players;
    int automatch_slots;
    char prefix[24];
};

lobby_client g_lc;
bool g_lc_init;
// The initialiser is positional, so a field added or moved in automatch_state shifts these values.
// Those that must not be zero are the probe type 200, the invalid socket and the round trip of -1.
automatch_state g_am = {0, 0, 0, 0, "", "", "", 0, 0, 200, 0, QNET_INVALID_SOCKET, 0, -1, 0, 0};
lobby_module_cfg g_cfg = {"unknown", 4, 2, ""};
// Asks the pump for one server ping. It starts set, and is set again by a list request and
// whenever there is no connection, so each new connection measures once.
int g_srv_ping_wanted = 1;
uint64_t g_srv_ping_sent_ms = 0;
int g_srv_rtt_ms = -1;
int g_srv_rtt_reported = -1;
int g_list_probe_armed = 0;
int g_list_probe_unsupported = 0;
// Round trip of each listed host to the server, by the same index as g_lc.lobbies; -1 when the
// server gave none.
int32_t g_list_host_rtt[32];
// Set by a launch whose transport is "ice" or "ice_p2p" and which names no relay endpoint. It
// makes using_server_input_relay answer 0 whatever the endpoints or caps say.
int g_launch_named_ice = 0;
// While set, send_set_ready announces not ready whatever it was asked for, and
// qnet_lobby_request_start refuses.
int g_launch_blocked = 0;
int g_allow_spectators_pref = 0;
int g_relay_via_ice_pref = 1;
qnet_host_relay* g_host_relay = nullptr;
qnet_host_ice* g_host_ice = nullptr;
qnet_lobby_caps_codec g_codec = {nullptr, nullptr, nullptr};
qnet_lobby_mod_offer_fn g_offer_fn = nullptr;
void* g_offer_ctx = nullptr;
int g_env_line_printed = 0;
char g_default_url[256];
unsigned g_handled = 0;  // messages handed to the handler (tests)

int g_quiet = 0;  // fuzzing only

// The receive buffer: bytes of frames not yet read, and the payload of the
// text frame being handed on; each grows as a frame needs, never shrinks.
// gen changes with every disconnect, so a reader whose handler closed the
// connection stops.
struct lobby_rx {
    uint8_t* data;
    size_t cap;
    size_t len;
    char* payload;
    size_t payload_cap;
    unsigned gen;
};
lobby_rx g_rx;
// Why the last connection ended, or the last create / join went unanswered:
// a tag of the glue's error table ("" none).
char g_conn_error[40];

// The ICE agents of a launch between on_launch, which takes them from the hub, and the caller that
// collects them. While they are here this record owns them, and ice_launch_discard destroys them.
// ready is set only once all needed agents are present.
struct ice_launch {
    int ready;
    int is_host;
    int count;
    qnet_ice_launch_entry entries[8];
    qnet_ice_agent* host_agent;
    uint64_t start_ms;
    char reason[200];
};
ice_launch g_il;

// Always leaves out terminated when size is not 0, and a null text gives "". Cutting is by bytes:
// "hello" into 4 bytes gives "hel". memmove lets text and out overlap, which happens when a field
// of the record is handed back to its own setter.
void copy_text(char* out, size_t size, const char* text) {
    if (!out || !size) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n >= size) n = size - 1;
    if (n) std::memmove(out, text, n);
    out[n] = 0;
}

uint64_t now_ms() { return qnet_os_monotonic_ms(); }

// The clock of the connection's waits (connect, upgrade, answers): real
// time always, as they bound how long the network is silent; the netplay
// test clock moves only the client's own timers.
uint64_t wait_clock_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000 + (uint64_t)t.tv_nsec / 1000000;
}

void lc_init_once() {
    // Entry points call this freely, since only the first call does anything. It sets the values
    // whose empty state is not zero: descriptor 0, seat 0 and 0 ms would all look real.
    if (g_lc_init) return;
    g_lc_init = true;
    std::memset(&g_lc, 0, sizeof g_lc);
    g_lc.sock = -1;
    copy_text(g_lc.game_version, sizeof g_lc.game_version, "dev");
    for (int i = 0; i < 12; ++i) g_lc.seat_rtt[i] = -1;
    for (int i = 0; i < 32; ++i) g_list_host_rtt[i] = -1;
    match_caps_clear(&g_lc.caps);
    g_lc.swap_asker_seat = -1;
    g_lc.xfer_progress = -1;
}

int is_ws(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether text ends in ':' and a decimal port 1..65535; the port or 0.
int endpoint_port(const char* text) {
    uint16_t port = 0;
    return qnet_os_parse_hostport(text, nullptr, 0, &port) == 0 ? port : 0;
}

}  // namespace

// ---------------------------------------------------------------- JSON

size_t json_escape(const char* text, char* out, size_t size) {
    if (!out || !size) return 0;
    return qnet_json_escape(text, (size_t)-1, out, size >= 2 ? size - 2 : 0);
}

// This wrapper and the four below look at the outermost object only. Messages nest objects that
// use the same key names, such as player_id in a seat row, and a search through the whole text
// could return a nested value for a key that is absent at the top.
const char* lobby_json_value(const char* obj, const char* key) {
    return qnet_json_find_value_ex(obj, key, QNET_JSON_TOP_LEVEL);
}
int lobby_json_int(const char* obj, const char* key, int def) {
    return qnet_json_get_int_ex(obj, key, def, QNET_JSON_TOP_LEVEL);
}
int lobby_json_bool(const char* obj, const char* key, int def) {
    return qnet_json_get_bool_ex(obj, key, def, QNET_JSON_TOP_LEVEL);
}
const char* lobby_json_str(const char* obj, const char* key, char* out, size_t size) {
    return qnet_json_get_str_ex(obj, key, out, size, QNET_JSON_TOP_LEVEL);
}
int lobby_json_object(const char* obj, const char* key, char* out, size_t size) {
    return qnet_json_extract_object_ex(obj, key, out, size, QNET_JSON_TOP_LEVEL);
}

namespace {

// The '[' of the array that is the value of key, or null (no such member,
// or its value is no array: a later member's array is not this one's).
const char* array_after_key(const char* text, const char* key) {
    const char* v = lobby_json_value(text, key);
    return v && *v == '[' ? v : nullptr;
}

// Environment with the configured prefix; prints the disagreement line once
// per process (shared with the URL lookup).
const char* lobby_env(const char* name, const char* second) {
    // An empty variable counts as unset. With the prefix "ABC_" the pair asked for by the URL
    // lookup is QNET_LOBBY_URL and ABC_LOBBY_URL; the unprefixed one wins when both are set.
    const char* a = std::getenv(name);
    if (a && !*a) a = nullptr;
    // Without a prefix the second name would be a bare LOBBY_URL or GAME_VERSION, which other
    // programs may use, so it is not looked up.
    if (!g_cfg.prefix[0]) return a;
    char pname[64];
    std::snprintf(pname, sizeof pname, "%s%s", g_cfg.prefix, second);
    const char* b = std::getenv(pname);
    if (b && !*b) b = nullptr;
    if (!a) return b;
    if (b && std::strcmp(a, b) != 0 && !g_env_line_printed) {
        g_env_line_printed = 1;
        lobby_say("%s=\"%s\" and %s=\"%s\" disagree; using %s", name, a, pname, b, name);
    }
    return a;
}

const char* version_override() { return lobby_env("QNET_LOBBY_GAME_VERSION", "GAME_VERSION"); }

const char* cur_version() { return g_lc.game_version[0] ? g_lc.game_version : "dev"; }

// ---------------------------------------------------------------- send path

void break_connection(const char* reason) {
    // The first reason is the one kept. Nothing is closed here: senders are often in the middle of
    // a message handler that goes on using g_lc, and a disconnect would wipe it under them. Until
    // the pump sees send_broken and drops the connection, further sends are refused.
    if (g_lc.send_broken) return;
    g_lc.send_broken = 1;
    copy_text(g_lc.broken_reason, sizeof g_lc.broken_reason, reason);
    lobby_say("lobby connection lost on send: %s (backlog %zu bytes, %llu would-blocks, %llu mid-frame); disconnecting",
              reason, (size_t)qnet_ws_tx_pending(&g_lc.tx), (unsigned long long)g_lc.tx.would_blocks,
              (unsigned long long)g_lc.tx.mid_frame);
}

// Frames one message and flushes: 0, or -1 (not framed, or the connection broke).
int frame_and_flush(const char* text) {
    // -2 means the unsent backlog is over its cap, which ends the connection; any other failure
    // concerns this one message, and the connection stays. Bytes the socket does not take now stay
    // in tx for a later flush.
    int q = qnet_ws_tx_queue_text(&g_lc.tx, text, 1);
    if (q == -2) {
        break_connection("outbound backlog over its cap (server not reading)");
        return -1;
    }
    if (q != 0) {
        lobby_say("cannot frame a %zu-byte message: %.40s...", std::strlen(text), text);
        return -1;
    }
    if (qnet_ws_tx_flush(&g_lc.tx, (qnet_socket)(uint64_t)(int64_t)g_lc.sock) < 0) {
        break_connection("socket error");
        return -1;
    }
    return 0;
}

// Skips the handshake queue, so it may be used only once handshake_done is set. The result tells
// the caller whether the message was framed, which queue_send does not.
int ws_send(const char* text) {
    if (g_lc.send_broken || !text) return -1;
    return frame_and_flush(text);
}

void flush_pending() {
    // The count is cleared before anything goes out, so no message can be sent twice. The first
    // failure ends the loop.
    int n = g_lc.hs_queue_count;
    g_lc.hs_queue_count = 0;
    bool failed = false;
    for (int i = 0; i < n && !failed; ++i) {
        if (g_lc.send_broken || frame_and_flush(g_lc.hs_queue[i]) != 0) failed = true;
    }
    // With an empty queue this is the step that moves a backlog left by an earlier would-block;
    // pump_frames relies on it at each pump.
    if (!g_lc.send_broken && qnet_ws_tx_pending(&g_lc.tx) &&
        qnet_ws_tx_flush(&g_lc.tx, (qnet_socket)(uint64_t)(int64_t)g_lc.sock) < 0)
        break_connection("socket error");
}

void queue_send(const char* text) {
    if (!text) return;
    size_t len = std::strlen(text);
    // A queue slot holds QNET_LOBBY_MAX_SEND bytes and a terminator, so a message of exactly the
    // limit still fits. The same limit applies after the handshake.
    if (len > QNET_LOBBY_MAX_SEND) {
        lobby_say("refusing to send a %zu-byte frame (limit %zu): %.40s...", len, (size_t)QNET_LOBBY_MAX_SEND, text);
        return;
    }
    // Sending directly cannot overtake queued messages, because pump_handshake empties the queue
    // right after it sets handshake_done.
    if (g_lc.handshake_done && g_lc.sock >= 0) {
        ws_send(text);
        return;
    }
    if (g_lc.hs_queue_count >= QNET_LOBBY_HS_QUEUE) {
        lobby_say("send queue full before the handshake; dropping %.40s...", text);
        return;
    }
    std::memcpy(g_lc.hs_queue[g_lc.hs_queue_count++], text, len + 1);
}

void send_and_flush(const char* text) {
    queue_send(text);
    if (g_lc.handshake_done) flush_pending();
}

// ---------------------------------------------------------------- outbound messages

void queue_hello() {
    char name[136], game[136];
    json_escape(g_lc.display_name, name, sizeof name);
    json_escape(g_lc.game_name, game, sizeof game);
    const char* session = qnet_account_session();
    // Room for the three escaped fields at their largest, 2048 + 136 + 136 = 2320 bytes, with 112
    // left for the fixed text.
    char msg[2432];
    // The session member is sent only when the account module has one; without it the hello is
    // anonymous rather than carrying an empty session.
    if (session && *session) {
        char sess[2048];
        json_escape(session, sess, sizeof sess);
        std::snprintf(msg, sizeof msg,
                      "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\",\"session\":\"%s\"}", name,
                      game, sess);
    } else {
        std::snprintf(msg, sizeof msg, "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\"}", name, game);
    }
    send_and_flush(msg);
}

void queue_list_request() {
    char game[136], ver[72], msg[320];
    json_escape(g_lc.game_name, game, sizeof game);
    json_escape(cur_version(), ver, sizeof ver);
    const char* ov = version_override();
    // With a forced version, or a version with a '+' in it such as "1.4+test", the request names
    // no version, so the server is not asked to narrow the list by it. on_lobby_list makes the
    // same choice when it filters the answer; the two must agree or rooms vanish.
    if ((ov && *ov) || std::strchr(cur_version(), '+')) {
        if (g_lc.game_name[0])
            std::snprintf(msg, sizeof msg, "{\"op\":\"list\",\"game_name\":\"%s\"}", game);
        else
            std::snprintf(msg, sizeof msg, "{\"op\":\"list\"}");
    } else {
        std::snprintf(msg, sizeof msg, "{\"op\":\"list\",\"game_name\":\"%s\",\"game_version\":\"%s\"}", game, ver);
    }
    queue_send(msg);
}

// The ",\"mod_offer\":{...}" member into buf: its length, or 0.
int append_mod_offer(char* buf, size_t size) {
    if (!buf || !size) return 0;
    buf[0] = 0;
    // 0 stands both for no supplier and for a set that could not be written, so callers test
    // g_offer_fn before they take 0 as a failure.
    if (!g_offer_fn) return 0;
    qnet_lobby_mod_pkg rows[16];
    std::memset(rows, 0, sizeof rows);
    int n = g_offer_fn(rows, 16, g_offer_ctx);
    // The supplier's count is held to 0..16, as rows has 16 entries and the count is used as a
    // loop bound.
    n = n < 0 ? 0 : n > 16 ? 16 : n;
    char list[4160];
    if (append_mod_pkg_array(list, sizeof list, "pkgs", rows, n) < 0) return 0;
    int len = std::snprintf(buf, size, ",\"mod_offer\":{%s}", list);
    if (len < 0 || (size_t)len >= size) {
        buf[0] = 0;
        return 0;
    }
    // 13 is the length of ,"mod_offer": so obj counts the object from its opening brace. A member
    // of 2013 bytes is an object of 2000 and passes; 2014 does not.
    size_t obj = (size_t)len - 13;  // from its '{'
    if (obj > 2000) {
        lobby_say("the installed mod set is %zu bytes, over the lobby server's 2048-byte limit; it was not announced",
                  obj);
        buf[0] = 0;
        return 0;
    }
    return len;
}

// Announces the ready state together with the installed mod set, collected afresh from the
// supplier at each call. A set that cannot be written does not hold back the ready flag, which is
// then sent alone.
void send_set_ready(int ready) {
    char offer[4400] = "";
    if (g_offer_fn && append_mod_offer(offer, sizeof offer) == 0)
        lobby_say("could not announce the installed mod set (too large); the host will see this peer as having none");
    if (g_launch_blocked) ready = 0;
    char msg[4400];
    int n = std::snprintf(msg, sizeof msg, "{\"op\":\"set_ready\",\"ready\":%s%s}", ready ? "true" : "false", offer);
    if (n < 0 || n >= 4352)
        std::snprintf(msg, sizeof msg, "{\"op\":\"set_ready\",\"ready\":%s}", ready ? "true" : "false");
    queue_send(msg);
}

// Send callback for the host relay and, through host_ice_send_json, for the ICE hub. It refuses
// outside a room; a null text queues nothing and only flushes.
int host_relay_send(const char* text, void*) {
    if (!g_lc.connected || g_lc.sock < 0 || !g_lc.in_lobby) return -1;
    if (text) queue_send(text);
    if (g_lc.handshake_done) flush_pending();
    return 0;
}

int host_ice_send_signal(const char* to, int type, int flag, const char* text) {
    if (!g_lc.connected || g_lc.sock < 0 || !g_lc.in_lobby) return -1;
    return qnet_lobby_send_signal_to(to, type, flag, text);
}

int host_ice_send_json(const char* text) { return host_relay_send(text, nullptr); }

// ---------------------------------------------------------------- resets

void ice_launch_discard() {
    for (int i = 0; i < g_il.count; ++i) qnet_host_ice_destroy_agent(g_il.entries[i].agent);
    qnet_host_ice_destroy_agent(g_il.host_agent);
    std::memset(&g_il, 0, sizeof g_il);
}

void automatch_reset_queue_state() {
    // Forgets the queue but keeps error, room_flag and the probe's endpoint and result. Clearing
    // rtt_reported lets the next queueing report a round trip again.
    g_am.state = 0;
    g_am.pool = 0;
    g_am.ticket[0] = 0;
    g_am.rtt_reported = 0;
    g_am.queue_request = 0;
}

void automatch_fail(const char* reason) {
    g_am.state = 4;
    copy_text(g_am.error, sizeof g_am.error, reason ? reason : "automatch failed");
    lobby_say("automatch failed: %s", g_am.error);
}

void seat_rtt_clear() {
    for (int i = 0; i < 12; ++i) g_lc.seat_rtt[i] = -1;
}

void chat_clear(int ring) {
    // The lines themselves stay in memory, but with a count of 0 none can be read. chat_seq is
    // left to go on rising.
    g_lc.chat_start[ring] = 0;
    g_lc.chat_count[ring] = 0;
}

void turn_expire_if_due();

}  // namespace

void automatch_ingest_probe(const char* obj) {
    if (!obj) return;
    // An endpoint that is no "host:port" (or names no host) leaves no probe:
    // a stale endpoint from an earlier object is never probed.
    char ep[160];
    uint16_t port = 0;
    if (!lobby_json_str(obj, "endpoint", ep, sizeof ep) || ep[0] == ':' ||
        qnet_os_parse_hostport(ep, g_am.probe_host, sizeof g_am.probe_host, &port) != 0) {
        g_am.probe_host[0] = 0;
        port = 0;
    }
    g_am.probe_port = port;
    const char* m = lobby_json_value(obj, "magic");
    // Read as unsigned, not through lobby_json_int: a 32-bit value such as 4000000000 is above the
    // largest int.
    g_am.magic = m ? (uint32_t)std::strtoul(m, nullptr, 10) : 0;
    g_am.type = lobby_json_int(obj, "type", 200);
}

namespace {

// Writes the lowest n bytes of v, lowest first: 0x0102 with n = 2 gives 02 01.
void put_le(uint8_t* p, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

void automatch_probe_close() {
    qnet_os_socket_destroy(&g_am.probe_sock);
    g_am.probe_sent_ms = 0;
}

// Step 4 of the pump: the reply to an outstanding automatch probe.
void automatch_probe_pump() {
    if (g_am.probe_sock == QNET_INVALID_SOCKET || !g_am.probe_sent_ms) return;
    uint64_t now = now_ms();
    for (;;) {
        uint8_t buf[64];
        qnet_sockaddr from;
        int32_t wb = 0;
        int n = qnet_os_recvfrom(g_am.probe_sock, buf, sizeof buf, &from, &wb);
        // The time-out is looked at only when nothing is left to read, so a reply that already
        // waits in the socket counts even if the pump ran late.
        if (n < 0 || wb) {
            if (now - g_am.probe_sent_ms > 2000) {
                lobby_say("automatch probe timed out (%s:%d) -- queueing without a latency estimate", g_am.probe_host,
                          g_am.probe_port);
                automatch_probe_close();
            }
            return;
        }
        // The token takes bytes 6 to 9, so a shorter datagram cannot be a reply.
        if (n < 10) continue;
        uint32_t tok = (uint32_t)buf[6] | (uint32_t)buf[7] << 8 | (uint32_t)buf[8] << 16 | (uint32_t)buf[9] << 24;
        // Replies to an earlier probe, or stray datagrams, carry another token and are passed
        // over; the loop then reads the next one.
        if (tok != g_am.token) continue;
        uint64_t d = now - g_am.probe_sent_ms;
        // A reply picked up late is held to the time-out: 2300 ms is stored as 2000.
        int rtt = d > 2000 ? 2000 : (int)d;
        g_am.probe_rtt = rtt;
        lobby_say("automatch probe %s:%d rtt=%d ms", g_am.probe_host, g_am.probe_port, rtt);
        automatch_probe_close();
        // Reported once per queueing and only in state 1. In any other state the result just stays
        // in probe_rtt, which other modules reach through lobby_am.
        if (g_am.state == 1 && !g_am.rtt_reported) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", rtt);
            queue_send(msg);
            g_am.rtt_reported = 1;
        }
        return;
    }
}

}  // namespace

// Sends one probe at a time: while one is outstanding the call fails, until automatch_probe_pump
// gets the reply or gives up after 2000 ms.
int automatch_probe_send(void) {
    if (!g_am.probe_host[0] || g_am.probe_port <= 0 || g_am.probe_port > 65535 || g_am.probe_sent_ms) return -1;
    qnet_sockaddr to;
    if (qnet_os_resolve_sockaddr(g_am.probe_host, (uint16_t)g_am.probe_port, &to) != 0) return -1;
    qnet_socket s = qnet_os_socket_create_dgram();
    if (s == QNET_INVALID_SOCKET) return -1;
    if (qnet_os_set_nonblocking(s) != 0) {
        qnet_os_socket_destroy(&s);
        return -1;
    }
    uint64_t now = now_ms();
    // The counter goes up with each probe, so the token changes even between two probes sent
    // within the same millisecond.
    uint32_t token = (uint32_t)(now * 2654435761u) ^ (++g_am.probe_seq * 0x9E3779B9u);
    // Layout: magic in bytes 0 to 3, type in 4 and 5, token in 6 to 9, and the last four left
    // zero. automatch_probe_pump expects the token at the same place in the reply.
    uint8_t d[14] = {0};
    put_le(d, g_am.magic, 4);
    put_le(d + 4, (uint32_t)(g_am.type ? g_am.type : 200), 2);
    put_le(d + 6, token, 4);
    if (qnet_os_sendto(s, d, sizeof d, &to) != (int)sizeof d) {
        qnet_os_socket_destroy(&s);
        return -1;
    }
    // The old socket is closed only after the new probe is out, so a failure above leaves the
    // previous state untouched.
    qnet_os_socket_destroy(&g_am.probe_sock);
    g_am.probe_sock = s;
    g_am.token = token;
    g_am.probe_sent_ms = now ? now : 1;
    return 0;
}

int automatch_first_pool(const char* msg) {
    const char* a = array_after_key(msg, "titles");
    // No "titles" array keeps the pool known so far, while an array that is empty or does not
    // start with an object gives 0.
    if (!a) return g_am.pool;
    const char* p = a + 1;
    while (is_ws(*p)) ++p;
    if (*p != '{') return 0;
    char obj[512];
    // The first closing brace ends the object, so a title is expected to be flat, with "pool" at
    // its own level.
    const char* e = std::strchr(p, '}');
    size_t len = e ? (size_t)(e - p) + 1 : std::strlen(p);
    if (len > sizeof obj - 1) len = sizeof obj - 1;
    std::memcpy(obj, p, len);
    obj[len] = 0;
    return lobby_json_int(obj, "pool", 0);
}

int qnet_lobby_test_automatch_probe_rtt(void) { return g_am.probe_rtt; }
void qnet_lobby_test_set_automatch(int state, int queue_request) {
    g_am.state = state;
    g_am.queue_request = queue_request;
}
int qnet_lobby_test_automatch_state(const char** error) {
    if (error) *error = g_am.error;
    return g_am.state;
}

// Ends a transfer with a reason. The text and the progress of -2 stay for the caller to show until
// the next mod_xfer_open clears them, while link, peer, role and the in-flight mark are reset at
// once.
void mod_xfer_fail(const char* reason) {
    copy_text(g_lc.xfer_fail, sizeof g_lc.xfer_fail, reason && *reason ? reason : "transfer failed");
    lobby_say("mod transfer failed - %s", g_lc.xfer_fail);
    g_lc.xfer_progress = -2;
    qnet_ice_xfer_close(&g_lc.xfer_link);
    g_lc.xfer_peer[0] = 0;
    g_lc.xfer_in_flight = 0;
    g_lc.xfer_role = 0;
    lobby_xfer_on_end();
}

namespace {
void mod_xfer_emit(const qnet_ice_signal* sig, void*) {
    if (!sig || !qnet_lobby_connected() || !g_lc.in_lobby) return;
    // Transfer signals share the "signal" message with other traffic, so their kinds are shifted
    // by 120: kind 1 goes out as type 121. The receiving side has to take the same offset off.
    qnet_lobby_send_signal_to(g_lc.xfer_peer, sig->kind + 120, sig->flag, sig->text);
}
}  // namespace

int mod_xfer_open(const char* peer, int role) {
    // There is one link only, so any earlier transfer is closed before a new one starts.
    qnet_ice_xfer_close(&g_lc.xfer_link);
    qnet_ice_servers sv;
    std::memset(&sv, 0, sizeof sv);
    copy_text(sv.stun_host, sizeof sv.stun_host, VORLEN_STUN_HOST);
    sv.stun_port = 19302;
    // Expired credentials are dropped before they are read, so an old TURN login is never handed
    // to the link.
    turn_expire_if_due();
    const qnet_turn_credentials& t = g_lc.turn;
    if (t.valid) {
        // STUN and TURN are taken over separately: an answer without a stun_host leaves the public
        // default in place while its TURN server is still used.
        if (t.stun_host[0]) {
            copy_text(sv.stun_host, sizeof sv.stun_host, t.stun_host);
            sv.stun_port = t.stun_port ? t.stun_port : 3478;
        }
        if (t.turn_host[0]) {
            copy_text(sv.turn_host, sizeof sv.turn_host, t.turn_host);
            sv.turn_port = t.turn_port;
            copy_text(sv.turn_user, sizeof sv.turn_user, t.username);
            copy_text(sv.turn_pass, sizeof sv.turn_pass, t.password);
        }
    }
    (void)role;  // the link takes the role once a real one exists
    if (qnet_ice_xfer_open(&g_lc.xfer_link, &sv, mod_xfer_emit, nullptr) != 0) {
        mod_xfer_fail("could not open a direct connection");
        return -1;
    }
    copy_text(g_lc.xfer_peer, sizeof g_lc.xfer_peer, peer);
    g_lc.xfer_fail[0] = 0;
    g_lc.xfer_in_flight = 1;
    g_lc.xfer_role = role;
    g_lc.xfer_progress = 0;
    lobby_xfer_on_open(peer);
    return 0;
}

namespace {
int member_index_for_player(const char* pid);
}  // namespace

// Returns the seat number, which is not the index in members[]. -1 when the player is not in the
// room.
int member_slot_for_player(const char* pid) {
    for (int i = 0; i < g_lc.member_count; ++i)
        if (pid && std::strcmp(g_lc.members[i].player_id, pid) == 0) return g_lc.members[i].slot;
    return -1;
}

namespace {
int member_index_for_player(const char* pid) {
    // An empty id never matches. Rows without a player_id hold "" too, so before the welcome has
    // given this client an id the first such row would otherwise be taken for it.
    for (int i = 0; i < g_lc.member_count; ++i)
        if (pid && *pid && std::strcmp(g_lc.members[i].player_id, pid) == 0) return i;
    return -1;
}
}  // namespace

int member_is_spectator(const char* pid) {
    int i = member_index_for_player(pid);
    return i >= 0 ? g_lc.members[i].spectator : 0;
}

namespace {

// The base the server named, or 64 until it names one. The four spectator seats start here.
int spectator_base() { return g_lc.launch.spectator_slot_base > 0 ? g_lc.launch.spectator_slot_base : 64; }

int rtt_index_for_slot(int seat) {
    int base = spectator_base();
    // With the base at 64, seat 66 gives entry 10. Player seats are not handled here: they give -1
    // and the caller uses the seat number itself.
    if (seat >= base && seat <= base + 3) return 8 + seat - base;
    return -1;
}

bool pkg_listed(const qnet_lobby_mod_pkg* rows, int n, const char* id) {
    for (int i = 0; i < n; ++i)
        if (std::strcmp(rows[i].id, id) == 0) return true;
    return false;
}

int member_files_missing_count(int m, char* buf, size_t size) {
    if (m < 0 || m >= 12) return 0;
    if (buf && size) buf[0] = 0;
    int count = 0;
    size_t used = 0;
    // Counts the planned files that the member's nf list names. With plan package m, f
    // "a.bin,b.bin" and nf "b.bin", the count is 1 and buf holds "m/b.bin"; further entries are
    // joined by ';'.
    for (int p = 0; p < g_lc.caps.mod_plan_count; ++p) {
        const qnet_lobby_mod_pkg& plan = g_lc.caps.mod_plan[p];
        const qnet_lobby_mod_pkg* row = nullptr;
        for (int k = 0; k < g_lc.member_pkg_count[m]; ++k)
            if (std::strcmp(g_lc.member_pkgs[m][k].id, plan.id) == 0) row = &g_lc.member_pkgs[m][k];
        // A member without the package is not counted here, as that is the business of the
        // missing-package checks.
        if (!row) continue;
        const char* f = plan.f;
        while (*f) {
            const char* end = std::strchr(f, ',');
            size_t len = end ? (size_t)(end - f) : std::strlen(f);
            if (len) {
                // Look for the exact name in the member's comma list.
                const char* nf = row->nf;
                bool found = false;
                while (*nf && !found) {
                    const char* ne = std::strchr(nf, ',');
                    size_t nl = ne ? (size_t)(ne - nf) : std::strlen(nf);
                    // Length and text must both agree, so "map" does not match "map2".
                    found = nl == len && std::strncmp(nf, f, len) == 0;
                    nf = ne ? ne + 1 : nf + nl;
                }
                if (found) {
                    if (buf && size && used < size) {
                        int w = std::snprintf(buf + used, size - used, "%s%s/%.*s", count ? ";" : "", plan.id,
                                              (int)len, f);
                        if (w > 0) used += (size_t)w;
                        // Once buf is full, used stays on its last byte: later entries add no text
                        // but are still counted.
                        if (used >= size) used = size - 1;
                    }
                    ++count;
                }
            }
            f = end ? end + 1 : f + len;
        }
    }
    return count;
}

// ---------------------------------------------------------------- launch endpoints

void fill_peer_bind_from_join() {
    qnet_lobby_launch& L = g_lc.launch;
    L.bind[0] = 0;
    L.peer[0] = 0;
    // The order decides. ICE needs no addresses, so it gets any free port and no peer. With a
    // server relay both sides send to the relay, which then stands in host_endpoint. Else the host
    // listens and a guest sends to the host. Caps, transport flags and endpoints must be up to
    // date before the call, as each of them picks a branch.
    if (L.host_ice_relay || L.ice_direct) {
        copy_text(L.bind, sizeof L.bind, "0.0.0.0:0");
    } else if (!L.transport_host && using_server_input_relay()) {
        copy_text(L.bind, sizeof L.bind, "0.0.0.0:0");
        copy_text(L.peer, sizeof L.peer, L.host_endpoint);
    } else if (g_lc.is_host) {
        // The host listens on all interfaces with only the port of its bind endpoint; text without
        // a colon is taken as the port itself.
        const char* colon = std::strrchr(g_lc.bind_endpoint, ':');
        std::snprintf(L.bind, sizeof L.bind, "0.0.0.0:%.40s", colon ? colon + 1 : g_lc.bind_endpoint);
        // With the host transport no single guest is the peer, so the field stays empty.
        if (!L.transport_host && endpoint_port(L.guest_endpoint)) copy_text(L.peer, sizeof L.peer, L.guest_endpoint);
    } else {
        copy_text(L.bind, sizeof L.bind, g_lc.bind_endpoint);
        copy_text(L.peer, sizeof L.peer, L.host_endpoint);
    }
}

}  // namespace

int using_server_input_relay(void) {
    // Checked first: a launch over ICE must not fall back to the relay because of caps left over
    // from the room.
    if (g_launch_named_ice) return 0;
    if (g_lc.caps.valid && g_lc.caps.force_input_relay) return 1;
    const qnet_lobby_launch& L = g_lc.launch;
    if (!L.host_endpoint[0] || !L.guest_endpoint[0]) return 0;
    if (!endpoint_port(L.host_endpoint) || !endpoint_port(L.guest_endpoint)) return 0;
    // The server announces a relay by giving host and guest the same endpoint. If that endpoint is
    // this client's own bind address, it is no relay.
    if (std::strcmp(L.host_endpoint, L.guest_endpoint) != 0) return 0;
    return !g_lc.bind_endpoint[0] || std::strcmp(g_lc.bind_endpoint, L.host_endpoint) != 0;
}

// ---------------------------------------------------------------- packages and caps

namespace {

// Copies up to max-1 characters of [b, e] into out (NUL-terminated); returns
// whether the whole span fitted.
bool copy_span(const char* b, const char* e, char* out, size_t max) {
    // e points at the last character, not past it, hence the + 1. A span of 10 characters with max
    // 8 keeps 7 and returns false.
    size_t len = (size_t)(e - b) + 1;
    bool fits = len < max;
    if (!fits) len = max - 1;
    std::memcpy(out, b, len);
    out[len] = 0;
    return fits;
}

}  // namespace

// Returns how many rows were stored, at most capacity and never over 16; rows beyond that are left
// as they were. The walk ends at the first element that is not an object.
int parse_mod_pkg_array(const char* text, const char* key, qnet_lobby_mod_pkg* rows, int capacity) {
    if (!text || !key || !rows || capacity <= 0) return 0;
    const char* v = lobby_json_value(text, key);
    if (!v || *v != '[') return 0;
    const char* p = v + 1;
    int kept = 0;
    static char elem[1024];
    while (kept < capacity && kept < 16) {
        while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == ',') ++p;
        if (*p != '{') break;
        const char* e = qnet_json_object_end(p);
        if (!e) break;
        size_t len = (size_t)(e - p) + 1;
        // An element of 1024 bytes or more is skipped whole and the walk goes on behind it, so one
        // oversized package does not cost the others.
        if (len < sizeof elem) {
            std::memcpy(elem, p, len);
            elem[len] = 0;
            qnet_lobby_mod_pkg r;
            std::memset(&r, 0, sizeof r);
            lobby_json_str(elem, "id", r.id, sizeof r.id);
            lobby_json_str(elem, "ver", r.ver, sizeof r.ver);
            lobby_json_str(elem, "n", r.n, sizeof r.n);
            lobby_json_str(elem, "f", r.f, sizeof r.f);
            lobby_json_str(elem, "nf", r.nf, sizeof r.nf);
            // A row counts only with both id and ver; append_mod_pkg_array leaves out the same
            // rows when writing.
            if (r.id[0] && r.ver[0]) rows[kept++] = r;
        }
        p = e + 1;
    }
    return kept;
}

// Writes the member "key":[...] without a leading comma and returns its length, or -1 when it does
// not fit; out then holds a partial text that must not be used.
int append_mod_pkg_array(char* out, size_t size, const char* key, const qnet_lobby_mod_pkg* rows, int count) {
    if (!out || !size) return -1;
    size_t n = 0;
    int w = std::snprintf(out, size, "\"%s\":[", key);
    if (w < 0 || (size_t)w >= size) return -1;
    n = (size_t)w;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const qnet_lobby_mod_pkg& r = rows[i];
        if (!r.id[0] || !r.ver[0]) continue;
        char id[200], ver[72], nm[132], f[388], nf[388];
        json_escape(r.id, id, sizeof id);
        json_escape(r.ver, ver, sizeof ver);
        json_escape(r.n, nm, sizeof nm);
        json_escape(r.f, f, sizeof f);
        json_escape(r.nf, nf, sizeof nf);
        w = std::snprintf(out + n, size - n, "%s{\"id\":\"%s\",\"ver\":\"%s\",\"n\":\"%s\",\"f\":\"%s\"%s%s%s}",
                          written ? "," : "", id, ver, nm, f, r.nf[0] ? ",\"nf\":\"" : "", r.nf[0] ? nf : "",
                          r.nf[0] ? "\"" : "");
        if (w < 0 || (size_t)w >= size - n) return -1;
        n += (size_t)w;
        ++written;
    }
    // Needs room for the closing bracket and the terminator.
    if (n + 2 > size) return -1;
    out[n++] = ']';
    out[n] = 0;
    return (int)n;
}

void match_caps_clear(qnet_lobby_match_caps* caps) {
    if (!caps) return;
    // Cleared caps are not valid, so nothing is published from them; only the input delay has a
    // default other than zero.
    std::memset(caps, 0, sizeof *caps);
    caps->input_delay = 6;
}

void parse_match_caps_object(const char* obj, qnet_lobby_match_caps* caps) {
    if (!obj || !caps) return;
    // Starts from defaults, not from the previous caps, so a key missing from the object returns
    // to its default.
    match_caps_clear(caps);
    int d = lobby_json_int(obj, "input_delay", 6);
    // Held to 2..20: 0 and 1 become 2, 25 becomes 20.
    caps->input_delay = d <= 1 ? 2 : d > 20 ? 20 : d;
    int pr = lobby_json_int(obj, "input_prediction", 0);
    // 0 means off and any other value lies in 2..16: -3 becomes 0, 1 becomes 2, 40 becomes 16.
    caps->input_prediction = pr < 0 ? 0 : pr == 1 ? 2 : pr > 16 ? 16 : pr;
    caps->force_turn = lobby_json_bool(obj, "force_turn", 0);
    caps->force_input_relay = lobby_json_bool(obj, "force_input_relay", 0);
    char t[16];
    lobby_json_str(obj, "relay", t, sizeof t);
    caps->relay_host = std::strcmp(t, "host") == 0;
    lobby_json_str(obj, "relay_via", t, sizeof t);
    caps->relay_via_ice = std::strcmp(t, "ice") == 0;
    caps->rollback = lobby_json_bool(obj, "rollback", 1);
    caps->mod_plan_count = parse_mod_pkg_array(obj, "mod_plan", caps->mod_plan, 16);
    lobby_json_str(obj, "mod_set", caps->mod_set, sizeof caps->mod_set);
    lobby_json_str(obj, "mod_cosmetic_allow", caps->mod_cosmetic_allow, sizeof caps->mod_cosmetic_allow);
    caps->session_variant = lobby_json_int(obj, "session_variant", 0);
    // The engine's codec runs after the shared keys are in place, so it sees them and can change
    // them.
    if (g_codec.caps_parse) g_codec.caps_parse(obj, caps, g_codec.user);
    caps->valid = 1;
}

// Appends ,"match_caps":{...} behind the text already in out, which must be terminated. Returns
// the number of bytes added, or 0 with out unchanged.
int append_match_caps_json(char* out, size_t size, const qnet_lobby_match_caps* caps) {
    if (!out || !size || !caps || !caps->valid) return 0;
    char engine[1024] = "";
    if (g_codec.caps_write) {
        // The cast turns a negative result into a huge number, so one comparison catches both an
        // error and a text too long for engine.
        unsigned r = (unsigned)g_codec.caps_write(caps, engine, sizeof engine, g_codec.user);
        if (r >= 1024) {
            lobby_say("the engine's match caps keys did not fit; nothing was published");
            return 0;
        }
        engine[r] = 0;
    }
    static char plan[4112];
    if (append_mod_pkg_array(plan, sizeof plan, "mod_plan", caps->mod_plan, caps->mod_plan_count) < 0) return 0;
    char set[1028], cos[1028], pred[32] = "", var[32] = "";
    json_escape(caps->mod_set, set, sizeof set);
    json_escape(caps->mod_cosmetic_allow, cos, sizeof cos);
    // Left out when zero, which is what parse_match_caps_object assumes for a missing key.
    if (caps->input_prediction > 0)
        std::snprintf(pred, sizeof pred, ",\"input_prediction\":%d", caps->input_prediction);
    if (caps->session_variant) std::snprintf(var, sizeof var, ",\"session_variant\":%d", caps->session_variant);
    const char* relay = "";
    if (caps->relay_host)
        relay = g_relay_via_ice_pref && qnet_host_ice_available() ? "\"relay\":\"host\",\"relay_via\":\"ice\","
                                                                  : "\"relay\":\"host\",";
    // Formatted whole first, so an over-long member is reported by its length.
    static char member[8192];
    // The engine's text follows the rollback value directly, so the codec has to start its keys
    // with a comma of its own. plan is already a complete "mod_plan" member.
    int w = std::snprintf(member, sizeof member,
                          ",\"match_caps\":{\"v\":1,\"input_delay\":%d%s%s,\"force_turn\":%s,\"force_input_relay\":%s,"
                          "%s\"rollback\":%s%s,%s,\"mod_set\":\"%s\",\"mod_cosmetic_allow\":\"%s\"}",
                          caps->input_delay, pred, var, caps->force_turn ? "true" : "false",
                          caps->force_input_relay ? "true" : "false", relay, caps->rollback ? "true" : "false",
                          engine, plan, set, cos);
    if (w < 0 || (size_t)w >= sizeof member) return 0;
    // Kept a little under the server's 4096, and counted with the leading comma and key.
    if (w > 4000) {
        lobby_say(
            "match caps are %d bytes with %d mod(s); the lobby server discards anything over 4096, so nothing was "
            "published -- reduce the enabled mod set",
            w, caps->mod_plan_count);
        return 0;
    }
    size_t len = std::strlen(out);
    if (len + (size_t)w >= size) return 0;
    std::memcpy(out + len, member, (size_t)w + 1);
    return w;
}

namespace {

// A message without match_caps, or with an empty object, leaves the current caps as they are; one
// with content replaces them all.
void ingest_match_caps_from_json(const char* msg) {
    const char* v = lobby_json_value(msg, "match_caps");
    if (!v || *v != '{') return;
    static char obj[4608];
    const char* e = qnet_json_object_end(v);
    if (!e) return;
    copy_span(v, e, obj, sizeof obj);
    size_t len = std::strlen(obj);
    if (len <= 2 || obj[len - 1] != '}') return;
    parse_match_caps_object(obj, &g_lc.caps);
}

// ---------------------------------------------------------------- server messages

void parse_seat_array(const char* msg, const char* key, int spectator, int* index) {
    const char* a = array_after_key(msg, key);
    // index runs on from one call to the next, so spectators follow the seated players in
    // members[], and both together stop at 12.
    if (!a || *index > 11) return;
    const char* p = a + 1;
    static char elem[4608];
    static char offer[4160];
    while (*index <= 11) {
        while (*p && *p != '{' && *p != ']') ++p;
        if (*p != '{') break;
        const char* e = qnet_json_object_end(p);
        if (!e) break;
        bool fits = copy_span(p, e, elem, sizeof elem);
        int i = *index;
        qnet_lobby_member& m = g_lc.members[i];
        std::memset(&m, 0, sizeof m);
        // A row without a slot takes its position in the list as its seat.
        m.slot = lobby_json_int(elem, "slot", i);
        lobby_json_str(elem, "player_id", m.player_id, sizeof m.player_id);
        lobby_json_str(elem, "path", m.path, sizeof m.path);
        m.path_fresh = lobby_json_bool(elem, "path_fresh", 0);
        g_lc.member_pkg_count[i] = 0;
        // Tells an empty mod offer from none at all: qnet_lobby_member_mod_readiness reports
        // nothing for a member whose offer is unknown.
        g_lc.member_offer_known[i] = 0;
        if (fits) {
            if (lobby_json_object(elem, "mod_offer", offer, sizeof offer)) {
                g_lc.member_pkg_count[i] = parse_mod_pkg_array(offer, "pkgs", g_lc.member_pkgs[i], 16);
                g_lc.member_offer_known[i] = 1;
            }
        } else {
            lobby_say("slot %d row did not fit; treating its mod set as unknown", i);
        }
        lobby_json_str(elem, "display_name", m.display_name, sizeof m.display_name);
        m.ready = lobby_json_bool(elem, "ready", 0);
        m.spectator = spectator;
        lobby_json_str(elem, "country", m.country, sizeof m.country);
        // The row with this client's id is the source of its own ready state, seat and spectator
        // role; the server's view replaces the local one.
        if (g_lc.player_id[0] && std::strcmp(g_lc.player_id, m.player_id) == 0) {
            g_lc.local_ready = m.ready;
            g_lc.launch.local_slot = m.slot;
            g_lc.launch.local_spectator = spectator;
        }
        *index = i + 1;
        p = e + 1;
    }
}

int parse_slots_array(const char* msg) {
    qnet_lobby_launch& L = g_lc.launch;
    g_lc.member_count = 0;
    // Reset before the rows are read, so a client whose own row is missing counts as not ready and
    // not a spectator.
    g_lc.local_ready = 0;
    L.local_spectator = 0;
    // The current values serve as defaults: a message that leaves these keys out changes nothing.
    L.allow_spectators = lobby_json_bool(msg, "allow_spectators", L.allow_spectators);
    L.max_spectators = lobby_json_int(msg, "max_spectators", L.max_spectators);
    L.spectator_count = lobby_json_int(msg, "spectator_count", L.spectator_count);
    L.spectator_relay_base = lobby_json_int(msg, "spectator_relay_base", L.spectator_relay_base);
    const int base = L.spectator_slot_base > 0 ? L.spectator_slot_base : 64;
    L.spectator_slot_base = lobby_json_int(msg, "spectator_slot_base", base);
    int index = 0;
    parse_seat_array(msg, "slots", 0, &index);
    parse_seat_array(msg, "spectators", 1, &index);
    g_lc.member_count = index;
    return index;
}

void on_welcome(const char* msg) {
    // The id comes first because own-row checks, chat and the ready state compare against it. The
    // hello answers the welcome and precedes the list request, so the server knows the name and
    // game by then.
    lobby_json_str(msg, "player_id", g_lc.player_id, sizeof g_lc.player_id);
    queue_hello();
    queue_list_request();
    lobby_say("hello as \"%s\" for game \"%s\"", g_lc.display_name, g_lc.game_name[0] ? g_lc.game_name : "(none)");
    if (g_lc.handshake_done && g_lc.sock >= 0) {
        queue_send("{\"op\":\"get_turn_credentials\"}");
        g_lc.turn.request_outstanding = 1;
    }
}

void on_turn_credentials(const char* msg) {
    qnet_turn_credentials& t = g_lc.turn;
    // Cleared before the answer is judged: a refusal also drops older credentials, and
    // request_outstanding goes back to 0 either way.
    std::memset(&t, 0, sizeof t);
    if (lobby_json_bool(msg, "ok", 0) != 1) {
        char err[64];
        lobby_json_str(msg, "error", err, sizeof err);
        lobby_say(
            "turn_credentials failed (%s) \xE2\x80\x94 ICE will be STUN-only unless the engine's TURN override is set",
            err[0] ? err : "unknown");
        return;
    }
    lobby_json_str(msg, "stun_host", t.stun_host, sizeof t.stun_host);
    lobby_json_str(msg, "turn_host", t.turn_host, sizeof t.turn_host);
    lobby_json_str(msg, "username", t.username, sizeof t.username);
    lobby_json_str(msg, "password", t.password, sizeof t.password);
    t.stun_port = lobby_json_int(msg, "stun_port", 3478);
    t.turn_port = lobby_json_int(msg, "turn_port", 3478);
    t.ttl_secs = (uint32_t)lobby_json_int(msg, "ttl_secs", 86400);
    // Host, user and password are useless without each other, so a partial answer counts as none.
    if (!t.turn_host[0] || !t.username[0] || !t.password[0]) {
        lobby_say("turn_credentials ok but incomplete fields");
        std::memset(&t, 0, sizeof t);
        return;
    }
    t.valid = 1;
    // The lifetime is counted from the local time of arrival, so it does not depend on the
    // server's clock agreeing with ours.
    t.received = (int64_t)(qnet_os_wall_ms() / 1000);
    lobby_say("turn_credentials ok stun=%s:%d turn=%s:%d user=%s ttl=%us", t.stun_host[0] ? t.stun_host : "(none)",
              t.stun_port, t.turn_host, t.turn_port, t.username, t.ttl_secs);
}

// Calls fn on each element object of the array after "\"name\"" (cut to max).
template <typename Fn>
void for_each_object(const char* msg, const char* name, char* elem, size_t max, Fn fn) {
    const char* a = array_after_key(msg, name);
    if (!a) return;
    const char* p = a + 1;
    for (;;) {
        while (*p && *p != '{' && *p != ']') ++p;
        if (*p != '{') return;
        const char* e = qnet_json_object_end(p);
        if (!e) return;
        copy_span(p, e, elem, max);
        // fn returns false once its target array is full. As elem may have been cut, fn has to
        // cope with missing trailing keys.
        if (!fn(elem)) return;
        p = e + 1;
    }
}

void list_probe_on_list() {
    g_list_probe_armed = 0;  // host probes need an ICE agent, which this build lacks
}

void on_lobby_list(const char* msg) {
    static char elem[1024];
    g_lc.online_count = 0;
    for_each_object(msg, "players", elem, 512, [](const char* e) {
        // The entry is written in place at the current count and kept only if the count then
        // moves, so a rejected player is overwritten by the next. Stopping at 64 keeps the index
        // inside online[].
        qnet_lobby_online_user& u = g_lc.online[g_lc.online_count];
        std::memset(&u, 0, sizeof u);
        lobby_json_str(e, "display_name", u.display_name, sizeof u.display_name);
        lobby_json_str(e, "country", u.country, sizeof u.country);
        lobby_json_str(e, "lobby_id", u.lobby_id, sizeof u.lobby_id);
        lobby_json_str(e, "lobby_name", u.lobby_name, sizeof u.lobby_name);
        u.hosting = lobby_json_bool(e, "hosting", 0);
        lobby_json_str(e, "tag", u.tag, sizeof u.tag);
        lobby_json_str(e, "account", u.account, sizeof u.account);
        lobby_json_str(e, "game_name", u.game_name, sizeof u.game_name);
        // A player whose game is not stated is kept; only a different, known game hides one.
        if (u.display_name[0] &&
            (!g_lc.game_name[0] || !u.game_name[0] || std::strcmp(g_lc.game_name, u.game_name) == 0))
            ++g_lc.online_count;
        return g_lc.online_count < 64;
    });
    g_lc.lobby_count = 0;
    if (!lobby_json_value(msg, "lobbies")) return;
    for_each_object(msg, "lobbies", elem, sizeof elem, [](const char* e) {
        int i = g_lc.lobby_count;
        qnet_lobby_info& r = g_lc.lobbies[i];
        std::memset(&r, 0, sizeof r);
        lobby_json_str(e, "lobby_id", r.lobby_id, sizeof r.lobby_id);
        lobby_json_str(e, "name", r.name, sizeof r.name);
        lobby_json_str(e, "game_name", r.game_name, sizeof r.game_name);
        lobby_json_str(e, "game_version", r.game_version, sizeof r.game_version);
        if (!r.game_version[0]) copy_text(r.game_version, sizeof r.game_version, "dev");
        r.player_count = lobby_json_int(e, "player_count", 0);
        r.max_slots = lobby_json_int(e, "max_slots", 2);
        r.has_password = lobby_json_bool(e, "has_password", 0);
        lobby_json_str(e, "host_country", r.host_country, sizeof r.host_country);
        r.allow_spectators = lobby_json_bool(e, "allow_spectators", 0);
        r.max_spectators = lobby_json_int(e, "max_spectators", 0);
        r.spectator_count = lobby_json_int(e, "spectator_count", 0);
        // Stored under the same index as the room, and like it overwritten when the room is
        // filtered out.
        g_list_host_rtt[i] = lobby_json_int(e, "host_rtt_ms", -1);
        bool keep = !g_lc.game_name[0] || std::strcmp(g_lc.game_name, r.game_name) == 0;
        if (keep) {
            const char* ov = version_override();
            // An own version "1.4" shows only rooms of "1.4"; with "1.4+test", or a forced
            // version, rooms of all versions are shown.
            if (!(ov && *ov) && !std::strchr(g_lc.game_version, '+'))
                keep = std::strcmp(r.game_version, cur_version()) == 0;
        }
        if (keep) ++g_lc.lobby_count;
        return g_lc.lobby_count < 32;
    });
    list_probe_on_list();
}

// What created and joined share: clears everything left from an earlier room that would show
// through, such as chat, agents, round trips and a pending launch. It must run before the
// message's keys are read.
void enter_room_common() {
    chat_clear(0);
    ice_launch_discard();
    seat_rtt_clear();
    g_lc.own_path_shown = 0;
    g_lc.in_lobby = 1;
    g_lc.launch.valid = 1;
    g_lc.launch.ice_direct = 0;
    g_lc.launch.host_ice_relay = 0;
    g_lc.match_active = 0;
    g_lc.all_ready = 0;
    g_lc.launch_pending = 0;
    g_lc.next_rtt_ping_ms = 0;
}

// The defaults are the caller's: a creator sits in slot 0 of a room of one, a joiner in slot 1 of
// a room of two.
void read_room_keys(const char* msg, int slot_def, int count_def) {
    qnet_lobby_launch& L = g_lc.launch;
    lobby_json_str(msg, "lobby_id", L.lobby_id, sizeof L.lobby_id);
    L.session_id = (uint32_t)lobby_json_int(msg, "session_id", 1);
    L.local_slot = lobby_json_int(msg, "local_slot", slot_def);
    lobby_json_str(msg, "host_endpoint", L.host_endpoint, sizeof L.host_endpoint);
    lobby_json_str(msg, "guest_endpoint", L.guest_endpoint, sizeof L.guest_endpoint);
    lobby_json_str(msg, "host_player_id", g_lc.host_player_id, sizeof g_lc.host_player_id);
    L.player_count = lobby_json_int(msg, "player_count", count_def);
    L.max_slots = lobby_json_int(msg, "max_slots", 2);
    L.error[0] = 0;
    L.host_spectates = 0;
}

void on_created(const char* msg) {
    enter_room_common();
    g_lc.is_host = 1;
    read_room_keys(msg, 0, 1);
    // The creator is the host even if the server does not repeat the id.
    if (!g_lc.host_player_id[0]) copy_text(g_lc.host_player_id, sizeof g_lc.host_player_id, g_lc.player_id);
    // Caps come before the endpoints are filled, because force_input_relay in them decides whether
    // this room goes through the server relay.
    ingest_match_caps_from_json(msg);
    fill_peer_bind_from_join();
    parse_slots_array(msg);
    // A server that sends no seat rows still leaves the host one row, its own, in slot 0, so the
    // room is never shown empty.
    if (g_lc.member_count == 0) {
        qnet_lobby_member& m = g_lc.members[0];
        std::memset(&m, 0, sizeof m);
        copy_text(m.player_id, sizeof m.player_id, g_lc.player_id);
        copy_text(m.display_name, sizeof m.display_name, g_lc.display_name);
        g_lc.member_pkg_count[0] = 0;
        g_lc.member_count = 1;
        g_lc.local_ready = 0;
    }
    // Entering a room announces ready at once, and with it the mod set; a blocked launch turns it
    // into not ready.
    send_set_ready(1);
    if (g_lc.handshake_done) flush_pending();
}

void on_joined(const char* msg) {
    chat_clear(0);
    // Read before the reset below clears the state. room_flag then remembers that the room came
    // from matchmaking, not from the player's own join.
    int was = g_am.state == 2 || g_am.state == 3;
    automatch_reset_queue_state();
    g_am.room_flag = was;
    enter_room_common();
    g_lc.is_host = 0;
    read_room_keys(msg, 1, 2);
    ingest_match_caps_from_json(msg);
    fill_peer_bind_from_join();
    parse_slots_array(msg);
    send_set_ready(1);
    if (g_lc.handshake_done) flush_pending();
}

void on_lobby_update(const char* msg) {
    qnet_lobby_launch& L = g_lc.launch;
    lobby_json_str(msg, "host_endpoint", L.host_endpoint, sizeof L.host_endpoint);
    lobby_json_str(msg, "guest_endpoint", L.guest_endpoint, sizeof L.guest_endpoint);
    lobby_json_str(msg, "host_player_id", g_lc.host_player_id, sizeof g_lc.host_player_id);
    // Missing numbers keep their value; all_ready instead falls back to 0, so a start is never
    // assumed ready from an old message.
    L.player_count = lobby_json_int(msg, "player_count", L.player_count);
    L.max_slots = lobby_json_int(msg, "max_slots", L.max_slots);
    L.session_id = (uint32_t)lobby_json_int(msg, "session_id", (int)L.session_id);
    g_lc.all_ready = lobby_json_bool(msg, "all_ready", 0);
    ingest_match_caps_from_json(msg);
    fill_peer_bind_from_join();
    parse_slots_array(msg);
    if (g_lc.player_id[0]) {
        for (int i = 0; i < g_lc.member_count; ++i) {
            // Finds this client's own seat, which as a spectator it does not have.
            if (g_lc.members[i].spectator || std::strcmp(g_lc.members[i].player_id, g_lc.player_id) != 0) continue;
            // Cleared means shown, then gone: an update the server sent before
            // it read our report shows no path either, and is no reason to probe again.
            if (g_lc.members[i].path[0]) {
                g_lc.own_path_shown = 1;
            } else if (g_lc.own_path_shown) {
                g_lc.own_path_shown = 0;
                qnet_host_relay_path_cleared(g_host_relay);
            }
            break;
        }
    }
    // Readiness is automatic: when the server shows this player as not ready and nothing blocks
    // the launch, ready is announced again.
    if (g_lc.in_lobby && !g_lc.local_ready && !L.local_spectator && !g_launch_blocked) {
        send_set_ready(1);
        if (g_lc.handshake_done) flush_pending();
    }
}

void on_launch(const char* msg) {
    qnet_lobby_launch& L = g_lc.launch;
    char relay[64], transport[16], via[12];
    lobby_json_str(msg, "host_endpoint", L.host_endpoint, sizeof L.host_endpoint);
    lobby_json_str(msg, "guest_endpoint", L.guest_endpoint, sizeof L.guest_endpoint);
    lobby_json_str(msg, "relay_endpoint", relay, sizeof relay);
    lobby_json_str(msg, "transport", transport, sizeof transport);
    L.transport_host = std::strcmp(transport, "host") == 0;
    // A relay endpoint beats the ICE name: with one given, the launch goes through the relay.
    g_launch_named_ice = (std::strcmp(transport, "ice") == 0 || std::strcmp(transport, "ice_p2p") == 0) && !relay[0];
    // The host relay uses the port of bind_endpoint, the same port the match will bind on the
    // host, so it has to let go before the launch is handed over.
    qnet_host_relay_release_port(g_host_relay);
    ice_launch_discard();
    g_il.reason[0] = 0;
    // Count, slots and session keep their values from the room when the launch does not repeat
    // them.
    L.player_count = lobby_json_int(msg, "player_count", L.player_count);
    L.max_slots = lobby_json_int(msg, "max_slots", L.max_slots);
    L.session_id = (uint32_t)lobby_json_int(msg, "session_id", (int)L.session_id);
    L.host_spectates = lobby_json_bool(msg, "host_spectates", 0);
    ingest_match_caps_from_json(msg);
    // The launch's own "relay_via", else the one inside its match caps (a
    // server may carry it only there); never a seat row's.
    const char* caps_obj = lobby_json_value(msg, "match_caps");
    const bool via_in_caps = !lobby_json_value(msg, "relay_via") && caps_obj && *caps_obj == '{';
    lobby_json_str(via_in_caps ? caps_obj : msg, "relay_via", via, sizeof via);
    g_lc.caps.relay_via_ice = std::strcmp(via, "ice") == 0;
    if (g_lc.caps.relay_via_ice) {
        g_lc.caps.valid = 1;
        // The two ICE forms: the host relays for its guests, or the launch itself names ICE. With
        // neither, both stay 0 and the address checks further down apply.
        L.host_ice_relay = L.transport_host;
        L.ice_direct = g_launch_named_ice;
    } else {
        L.host_ice_relay = 0;
        L.ice_direct = 0;
    }
    // A valid relay endpoint replaces both sides' addresses. Unless the host is the transport, the
    // relay is also forced in the caps, so using_server_input_relay answers 1 just below.
    if (endpoint_port(relay)) {
        copy_text(L.host_endpoint, sizeof L.host_endpoint, relay);
        copy_text(L.guest_endpoint, sizeof L.guest_endpoint, relay);
        if (L.transport_host) {
            L.server_relay = 0;
            g_lc.caps.force_input_relay = 0;
        } else {
            g_lc.caps.valid = 1;
            g_lc.caps.force_input_relay = 1;
            L.server_relay = using_server_input_relay();
        }
    } else if (L.transport_host) {
        L.server_relay = 0;
        g_lc.caps.force_input_relay = 0;
    } else {
        L.server_relay = using_server_input_relay();
    }
    // Runs after all flags above are settled, since they choose its branch.
    fill_peer_bind_from_join();
    parse_slots_array(msg);
    if (L.host_ice_relay || L.ice_direct) {
        // ICE hand-over: take the completed agents from the hub.
        ice_launch_discard();
        g_il.is_host = g_lc.is_host;
        g_il.start_ms = now_ms();
        char why[200] = "";
        if (!g_host_ice) {
            copy_text(why, sizeof why, "no ICE agents exist (this build cannot run ICE, or the room was not seated)");
        } else if (g_lc.is_host) {
            for (int i = 0; i < g_lc.member_count && !why[0]; ++i) {
                const qnet_lobby_member& m = g_lc.members[i];
                // Spectators, empty seats and the host itself need no agent. A single guest
                // without a finished one refuses the whole launch, as the match could not reach
                // that guest.
                if (m.spectator || !m.player_id[0] || std::strcmp(m.player_id, g_lc.player_id) == 0) continue;
                if (g_il.count >= 8) {
                    copy_text(why, sizeof why, "too many guests for the ICE hub");
                    break;
                }
                qnet_ice_agent* agent = qnet_host_ice_take_completed(g_host_ice, m.player_id);
                if (!agent) {
                    std::snprintf(why, sizeof why, "\"%s\" (seat %d) is not connected over ICE",
                                  m.display_name[0] ? m.display_name : m.player_id, m.slot);
                    // Agents already taken for earlier guests are in g_il by now, and the refusal
                    // below destroys them.
                    break;
                }
                qnet_ice_launch_entry& e = g_il.entries[g_il.count++];
                e.slot = m.slot;
                copy_text(e.player_id, sizeof e.player_id, m.player_id);
                e.agent = agent;
            }
            if (!why[0] && !g_il.count) copy_text(why, sizeof why, "no guest is seated");
        } else {
            g_il.host_agent = qnet_host_ice_take_completed(g_host_ice, g_lc.host_player_id);
            if (!g_il.host_agent) copy_text(why, sizeof why, "this client is not connected to the host over ICE");
        }
        if (why[0]) {
            // Discard first, then the reason: the discard clears g_il.reason.
            ice_launch_discard();
            copy_text(g_il.reason, sizeof g_il.reason, why);
            copy_text(L.error, sizeof L.error, "ice_not_connected");
            g_lc.launch_pending = 0;
            lobby_say("launch refused - %s", why);
            return;
        }
        g_il.ready = 1;
        L.valid = 1;
        L.error[0] = 0;
        // The launch now waits for the glue, which reads it with qnet_lobby_try_fill_launch, takes
        // the agents, and ends it with qnet_lobby_clear_launch_pending.
        g_lc.launch_pending = 1;
        return;
    }
    // A host may start without a peer, since guests come to it. A guest needs an address to send
    // to, or the server relay.
    bool ok = L.host_endpoint[0] && L.bind[0] && (g_lc.is_host || L.peer[0] || using_server_input_relay());
    if (!ok) {
        copy_text(L.error, sizeof L.error, "missing_endpoints");
        g_lc.launch_pending = 0;
        return;
    }
    L.valid = 1;
    L.error[0] = 0;
    g_lc.launch_pending = 1;
}

void on_chat(const char* msg, int ring) {
    // One byte past a line's room, so the cut can see where the letter after
    // the room starts and keep only whole letters.
    char raw[sizeof(qnet_lobby_chat_line::text) + 1], text[sizeof(qnet_lobby_chat_line::text)];
    char from_pid[40], from_acc[40], from[64], mid[40];
    lobby_json_str(msg, "text", raw, sizeof raw);
    lobby_json_str(msg, "from_player_id", from_pid, sizeof from_pid);
    lobby_json_str(msg, "from_account", from_acc, sizeof from_acc);
    lobby_json_str(msg, "from", from, sizeof from);
    lobby_json_str(msg, "mid", mid, sizeof mid);
    // Only room chat can carry system lines; the flag is ignored on the server ring, so lines
    // there are always filtered.
    int system = ring == 0 ? lobby_json_bool(msg, "system", 0) : 0;
    // A system line is kept as sent; any other is cut at its last whole
    // letter and filtered (a letter split by the cut would leave it unfiltered).
    if (system) copy_text(text, sizeof text, raw);
    else qnet_chat_filter_copy(raw, text, sizeof text);
    if (!text[0]) return;
    int pos;
    if (g_lc.chat_count[ring] < 64) {
        // While there is room the line goes behind the newest. A full ring overwrites its oldest
        // line: with start 0 and 64 lines, the new one lands at 0 and start becomes 1.
        pos = (g_lc.chat_start[ring] + g_lc.chat_count[ring]) % 64;
        ++g_lc.chat_count[ring];
    } else {
        pos = g_lc.chat_start[ring];
        g_lc.chat_start[ring] = (g_lc.chat_start[ring] + 1) % 64;
    }
    qnet_lobby_chat_line& l = g_lc.chat[ring][pos];
    std::memset(&l, 0, sizeof l);
    copy_text(l.from_player_id, sizeof l.from_player_id, from_pid);
    copy_text(l.from_account, sizeof l.from_account, from_acc);
    copy_text(l.from, sizeof l.from, from);
    copy_text(l.text, sizeof l.text, text);
    if (system) {
        l.system = 1;
    } else {
        copy_text(l.mid, sizeof l.mid, mid);
        // Without an own id no line counts as ours, or every line lacking a sender id would.
        l.mine = g_lc.player_id[0] && std::strcmp(g_lc.player_id, from_pid) == 0;
    }
    l.seq = ++g_lc.chat_seq[ring];
}

// The server's refusal of a join. The missing packages, the room and its host are kept so the
// caller can offer a download; the error tag "need_mods" tells it to look there.
void on_need_mods(const char* msg) {
    g_lc.need_mods_count = parse_mod_pkg_array(msg, "mods", g_lc.need_mods, 16);
    g_lc.need_mods_can_transfer = lobby_json_bool(msg, "can_transfer", 0);
    lobby_json_str(msg, "lobby_id", g_lc.need_mods_lobby_id, sizeof g_lc.need_mods_lobby_id);
    lobby_json_str(msg, "host_player_id", g_lc.need_mods_host_id, sizeof g_lc.need_mods_host_id);
    copy_text(g_lc.launch.error, sizeof g_lc.launch.error, "need_mods");
    g_lc.launch.valid = 0;
    g_lc.in_lobby = 0;
    lobby_say("refused - this lobby needs %d mod(s) this build does not have (server can_transfer=%d)",
              g_lc.need_mods_count, g_lc.need_mods_can_transfer);
    for (int i = 0; i < g_lc.need_mods_count; ++i) {
        const qnet_lobby_mod_pkg& p = g_lc.need_mods[i];
        lobby_say("  missing %s@%s%s%s", p.id, p.ver, p.n[0] ? " - " : "", p.n);
    }
    if (!g_lc.need_mods_count)
        lobby_say("  the server named none, which means it read a plan it could not parse -- check the host's build");
}

void on_error(const char* msg) {
    char detail[32], code[64];
    lobby_json_str(msg, "detail", detail, sizeof detail);
    // An error about a probe signal only notes that the server lacks the feature. It returns
    // before launch.error is touched, so the player sees no message for it.
    if (std::strcmp(detail, "probe_signal") == 0) {
        g_list_probe_unsupported = 1;  // no probe ever runs here, so none to close
        return;
    }
    lobby_json_str(msg, "code", code, sizeof code);
    copy_text(g_lc.launch.error, sizeof g_lc.launch.error, code);
    // Codes are turned into automatch texts only while a queue request is out or a queue is
    // running. Otherwise the raw code in launch.error is all the caller gets.
    if (g_am.queue_request || (g_am.state >= 1 && g_am.state <= 3)) {
        static const char* const table[][2] = {
            {"need_account", "Sign in to use automatch"},
            {"automatch_off", "This server has no automatch queues"},
            {"already_queued", "This account is already in a queue"},
            {"already_in_lobby", "Leave the room first"},
            {"unknown_ruleset", "That queue type is gone -- refresh"},
            {"need_disc_fp", "The server needs a ROM fingerprint this build did not send"},
            {"version_not_pooled", "This release is not the one this queue pools"},
            {"mods_not_pooled", "Turn off sim-affecting mods to queue"},
            {"slots_not_pooled", "Automatch is two-player only"},
            {"queue_full", "The queue is full -- try again shortly"},
        };
        for (const auto& row : table) {
            if (std::strcmp(code, row[0]) == 0) {
                g_am.queue_request = 0;
                automatch_fail(row[1]);
                return;
            }
        }
        if (std::strcmp(code, "cooldown") == 0) {
            char text[160];
            int secs = lobby_json_int(msg, "retry_secs", 0);
            if (secs > 0) std::snprintf(text, sizeof text, "%d Second Cooldown For Declining", secs);
            else copy_text(text, sizeof text, "Cooldown For Declining");
            g_am.queue_request = 0;
            automatch_fail(text);
            return;
        }
    }
    // Inside a room an error refuses one action and the room stays valid; outside, it means the
    // create or join failed.
    if (!g_lc.in_lobby) g_lc.launch.valid = 0;
}

// Clears all room state once the server has ended the stay. Unlike qnet_lobby_leave it sends
// nothing and also wipes launch, which sets the spectator base back to its default.
void room_clear() {
    chat_clear(0);
    automatch_reset_queue_state();
    ice_launch_discard();
    g_am.room_flag = 0;
    g_lc.swap_incoming = 0;
    g_lc.swap_outgoing = 0;
    std::memset(&g_lc.launch, 0, sizeof g_lc.launch);
    g_lc.in_lobby = 0;
    g_lc.is_host = 0;
    g_lc.host_player_id[0] = 0;
    g_lc.member_count = 0;
    g_lc.local_ready = 0;
    g_lc.all_ready = 0;
    g_lc.launch_pending = 0;
    match_caps_clear(&g_lc.caps);
    g_lc.next_rtt_ping_ms = 0;
    seat_rtt_clear();
}

void ignore_msg(const char*) {}

}  // namespace

// Entry for every text frame. The op picks one handler; an unknown op is ignored, so a newer
// server may send messages this client does not know. A handler may close the connection, which
// drain_ws_pending notices by g_rx.gen.
void handle_server_json(const char* text) {
    if (!text) return;
    lc_init_once();
    ++g_handled;
    char op[32];
    if (!lobby_json_str(text, "op", op, sizeof op)) return;
    struct entry {
        const char* op;
        void (*fn)(const char*);
    };
    static const entry table[] = {
        {"welcome", on_welcome},
        {"turn_credentials", on_turn_credentials},
        {"lobby_list", on_lobby_list},
        {"created", on_created},
        {"joined", on_joined},
        {"lobby_update", on_lobby_update},
        {"launch", on_launch},
        {"seat_swap_ask",
         [](const char* m) {
             g_lc.swap_incoming = 1;
             lobby_json_str(m, "asker_player_id", g_lc.swap_asker_id, sizeof g_lc.swap_asker_id);
             lobby_json_str(m, "asker_name", g_lc.swap_asker_name, sizeof g_lc.swap_asker_name);
             g_lc.swap_asker_seat = lobby_json_int(m, "from_slot", -1);
         }},
        {"seat_swap_result", [](const char* m) { g_lc.swap_outgoing = lobby_json_bool(m, "accept", 0) ? 2 : -1; }},
        {"server_chat", [](const char* m) { on_chat(m, 1); }},
        {"chat", [](const char* m) { on_chat(m, 0); }},
        {"probe_signal", lobby_on_probe_signal},
        {"signal", lobby_on_signal},
        {"need_mods", on_need_mods},
        {"automatch_rulesets_ok", lobby_on_automatch_rulesets_ok},
        {"automatch_queued", lobby_on_automatch_queued},
        {"automatch_status", lobby_on_automatch_status},
        {"automatch_found", lobby_on_automatch_found},
        {"automatch_accept_ok", lobby_on_automatch_accept_ok},
        {"automatch_requeue", lobby_on_automatch_requeue},
        {"automatch_cancelled", lobby_on_automatch_cancelled},
        {"automatch_rtt_ok", ignore_msg},
        {"pong", lobby_on_pong},
        {"error", on_error},
        {"lobby_closed", [](const char*) { room_clear(); }},
        {"left", [](const char*) { room_clear(); }},
        {"kicked", [](const char*) { room_clear(); }},
    };
    // The answers a create or join waits for.
    static const char* const answers[] = {"created", "joined", "error", "need_mods"};
    for (const char* answer : answers)
        if (std::strcmp(op, answer) == 0) g_lc.answer_due_ms = 0;
    for (const entry& e : table) {
        if (std::strcmp(op, e.op) == 0) {
            e.fn(text);
            return;
        }
    }
}

// ---------------------------------------------------------------- frame reader

namespace {

// Grows *data (holding *cap bytes) to at least need bytes, doubling from
// 64 KiB and never past limit: false when need is over limit or memory is
// short (the buffer is then kept as it was).
template <typename T>
bool grow(T** data, size_t* cap, size_t need, size_t limit) {
    if (need <= *cap) return true;
    if (need > limit) return false;
    // From an empty buffer, 100000 bytes give 131072. A doubling past limit is cut back to it,
    // which still covers need because need was checked first.
    size_t to = *cap ? *cap : 65536;
    while (to < need) to *= 2;
    if (to > limit) to = limit;
    void* p = std::realloc(*data, to);
    if (!p) return false;
    *data = static_cast<T*>(p);
    *cap = to;
    return true;
}

// Ends the connection for a reason the player is told (tag, kept in
// g_conn_error) and the log's line (why).
void lobby_drop(const char* tag, const char* why) {
    // Logged before the disconnect because why may point at g_lc.broken_reason, which the
    // disconnect wipes.
    lobby_say("lobby connection closed: %s", why);
    qnet_lobby_disconnect();
    copy_text(g_conn_error, sizeof g_conn_error, tag);
}

// Reads every whole frame in the receive buffer, then keeps the bytes of
// the incomplete one at its front with room for all of it. A masked frame
// (a server never masks) empties the buffer; a frame over the bound, a
// close frame or a buffer that cannot grow ends the connection.
void drain_ws_pending() {
    const unsigned gen = g_rx.gen;
    size_t at = 0, want = 0;
    while (g_lc.sock >= 0 || g_lc.connected) {
        qnet_ws_header h{};
        const int r = qnet_ws_read_header(g_rx.data + at, g_rx.len - at, QNET_LOBBY_MAX_FRAME, &h);
        if (r < 0) {
            lobby_drop("lobby_message_too_large", "the server sent a frame over the 1 MiB bound");
            return;
        }
        if (r == 0) break;
        if (h.masked) {
            at = g_rx.len;
            break;
        }
        const size_t plen = (size_t)h.payload_len, whole = h.header_len + plen;
        // The frame is incomplete: want asks for room for all of it, so the rest can arrive in the
        // same buffer.
        if (g_rx.len - at < whole) {
            want = whole;
            break;
        }
        const uint8_t* payload = g_rx.data + at + h.header_len;
        // Moved past the frame before the handler runs, so the position is right whatever the
        // handler does.
        at += whole;
        if (h.opcode == 1) {
            if (!grow(&g_rx.payload, &g_rx.payload_cap, plen + 1, (size_t)QNET_LOBBY_MAX_FRAME + 1)) {
                lobby_drop("lobby_lost", "out of memory for a frame");
                return;
            }
            // Copied out to be terminated: in the receive buffer the next byte already belongs to
            // the following frame.
            std::memcpy(g_rx.payload, payload, plen);
            g_rx.payload[plen] = 0;
            handle_server_json(g_rx.payload);
            // A handler that disconnected has set g_rx.len to 0. Going on would use an offset
            // larger than the fill, and g_rx.len - at would wrap around.
            if (g_rx.gen != gen) return;
        }
        if (h.opcode == 8) {
            lobby_drop("lobby_lost", "the server closed the connection");
            return;
        }
    }
    // Moved once after all whole frames are read, not after each, so many small frames cost one
    // memmove.
    if (at) {
        std::memmove(g_rx.data, g_rx.data + at, g_rx.len - at);
        g_rx.len -= at;
    }
    if (!grow(&g_rx.data, &g_rx.cap, want, (size_t)QNET_LOBBY_RX_MAX)) lobby_drop("lobby_lost", "out of memory for a frame");
}

int recv_some(void* buf, size_t n, int* would_block) {
    *would_block = 0;
    ssize_t r = recv(g_lc.sock, buf, n, 0);
    // An interrupted call is treated like an empty socket and tried again at the next pump. 0 is
    // passed through and means that the server closed.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        *would_block = 1;
        return -1;
    }
    return (int)r;
}

// Sends the upgrade request on the connected socket: 0, or -1 when it did
// not go out whole at once (a fresh connection's send buffer takes it).
int send_upgrade_request() {
    char req[640];
    int n = std::snprintf(req, sizeof req,
                          "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                          g_lc.path, g_lc.host, g_lc.port, g_lc.ws_key);
    if (n <= 0 || n >= (int)sizeof req) return -1;
    // A partly sent request counts as failure, since nothing keeps the rest for a second try.
    return send(g_lc.sock, req, (size_t)n, MSG_NOSIGNAL | MSG_DONTWAIT) == n ? 0 : -1;
}

// How a non-blocking TCP connect on fd stands, without waiting: 1
// connected, 0 still under way (or the check was interrupted), -1 failed
// (*err the system's error code when it gave one, else 0).
int tcp_connect_state(int fd, int* err) {
    *err = 0;
    pollfd p = {fd, POLLOUT, 0};
    const int r = poll(&p, 1, 0);
    if (r == 0 || (r < 0 && errno == EINTR)) return 0;
    socklen_t len = sizeof *err;
    // A socket also becomes writable when its connect fails, so only SO_ERROR tells success from
    // failure.
    if (r < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, err, &len) != 0 || *err != 0) return -1;
    return 1;
}

// The TCP connect under way: done -> the upgrade request goes out and its
// wait starts; failed, or not done by its deadline -> the connection ends.
void pump_tcp_connect(uint64_t now) {
    int err = 0;
    const int state = tcp_connect_state(g_lc.sock, &err);
    if (state == 0) {
        // The deadline counts only while the connect is still under way; one that has finished
        // late is still used.
        if (now > g_lc.stage_due_ms) lobby_drop("lobby_unreachable", "no TCP connection within the wait");
        return;
    }
    if (state < 0) {
        lobby_drop("lobby_unreachable", err ? std::strerror(err) : "the connect failed");
        return;
    }
    if (send_upgrade_request() != 0) {
        lobby_drop("lobby_unreachable", "the upgrade request could not be sent");
        return;
    }
    g_lc.tcp_pending = 0;
    g_lc.stage_due_ms = now + QNET_LOBBY_WAIT_MS;
}

void pump_handshake() {
    char buf[QNET_LOBBY_HS_SIZE];
    int wb;
    int r = recv_some(buf, sizeof buf, &wb);
    if (wb) return;
    // The sum must stay below the buffer size to leave a byte for the terminator.
    if (r <= 0 || g_lc.hs_len + (size_t)r >= QNET_LOBBY_HS_SIZE) {
        lobby_drop("lobby_unreachable", r <= 0 ? "the server closed the connection before the upgrade"
                                                : "the upgrade response is too long");
        return;
    }
    std::memcpy(g_lc.hs + g_lc.hs_len, buf, (size_t)r);
    g_lc.hs_len += (size_t)r;
    g_lc.hs[g_lc.hs_len] = 0;
    const char* end = std::strstr(g_lc.hs, "\r\n\r\n");
    // The answer may come in pieces: without the blank line that ends the headers, the next pump
    // reads on.
    if (!end) return;
    char expect[32];
    // The server proves it speaks WebSocket by returning a value computed from our key; expect is
    // that value.
    bool ok = std::strstr(g_lc.hs, "101") && qnet_ws_accept_key(g_lc.ws_key, expect) == 0;
    if (ok) {
        // The accept header's value, case-insensitive name.
        const char* line = g_lc.hs;
        bool found = false;
        while (line < end && !found) {
            // Every line up to end has its line break, because end itself points at one, so nl is
            // found on each turn.
            const char* nl = std::strstr(line, "\r\n");
            static const char name[] = "sec-websocket-accept:";
            if (strncasecmp(line, name, sizeof name - 1) == 0) {
                const char* v = line + sizeof name - 1;
                while (*v == ' ' || *v == '\t') ++v;
                const char* ve = nl;
                while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t')) --ve;
                // Spaces around the value are ignored, but the value must match exactly. The first
                // such header decides.
                found = (size_t)(ve - v) == std::strlen(expect) && std::strncmp(v, expect, (size_t)(ve - v)) == 0;
                if (!found) break;
            }
            line = nl + 2;
        }
        ok = found;
    }
    if (!ok) {
        lobby_drop("lobby_unreachable", "the server did not accept the upgrade");
        return;
    }
    g_lc.handshake_done = 1;
    g_lc.stage_due_ms = 0;
    // Bytes after the blank line are already frames. With 200 bytes read and the headers ending at
    // 150, 50 are passed to the receive buffer.
    size_t after = g_lc.hs_len - (size_t)(end + 4 - g_lc.hs);
    // The buffer is made here once, so frames never wait for it.
    if (!grow(&g_rx.data, &g_rx.cap, g_rx.len + after + 1, (size_t)QNET_LOBBY_RX_MAX)) {
        lobby_drop("lobby_lost", "out of memory for the receive buffer");
        return;
    }
    std::memcpy(g_rx.data + g_rx.len, end + 4, after);
    g_rx.len += after;
    g_lc.hs_len = 0;
    // Queued messages go out before the first frames are handled, so they precede anything a
    // handler sends in reply.
    flush_pending();
    drain_ws_pending();
}

void pump_frames() {
    // Flushing comes first: it moves the backlog on and shows a broken send before more is read.
    flush_pending();
    if (g_lc.send_broken) {
        lobby_drop("lobby_lost", g_lc.broken_reason);
        return;
    }
    drain_ws_pending();
    while (g_lc.sock >= 0) {
        // A receive with no room would return 0, which reads as a closed connection, so there is
        // always at least one free byte.
        if (g_rx.len >= g_rx.cap && !grow(&g_rx.data, &g_rx.cap, g_rx.len + 1, (size_t)QNET_LOBBY_RX_MAX)) {
            lobby_drop("lobby_lost", "the receive buffer is full");
            return;
        }
        int wb;
        int r = recv_some(g_rx.data + g_rx.len, g_rx.cap - g_rx.len, &wb);
        if (wb) return;
        if (r <= 0) {
            lobby_drop("lobby_lost", r == 0 ? "the server closed the connection" : "receive error");
            return;
        }
        g_rx.len += (size_t)r;
        // Frames are handled after each read, which frees room for the next. If one of them closes
        // the connection, sock is -1 and the loop ends.
        drain_ws_pending();
    }
}

void pump_host_relay() {
    if (!g_host_relay) g_host_relay = qnet_host_relay_create();
    if (!g_host_relay) return;
    const qnet_lobby_match_caps& c = g_lc.caps;
    int spectator = g_lc.launch.local_spectator;
    // The relay runs only in a room whose caps ask for a host relay without ICE, and not once a
    // launch is pending. The update is still called with active 0 otherwise, so the relay learns
    // that it is no longer wanted.
    int wanted = g_lc.connected && g_lc.sock >= 0 && g_lc.in_lobby && c.valid && c.relay_host &&
                 !g_lc.launch_pending && !spectator && !c.relay_via_ice;
    int port = endpoint_port(g_lc.bind_endpoint);
    // The host has to listen on a known port, so without one there is nothing to run.
    if (g_lc.is_host && !port) wanted = 0;
    qnet_host_relay_input in;
    std::memset(&in, 0, sizeof in);
    in.active = wanted;
    in.host = g_lc.is_host;
    in.port = (uint16_t)port;
    in.probe_target = g_lc.is_host ? nullptr : g_lc.launch.host_endpoint;
    in.send = host_relay_send;
    qnet_host_relay_update(g_host_relay, &in);
}

void turn_expire_if_due() {
    qnet_turn_credentials& t = g_lc.turn;
    if (!t.valid) return;
    int64_t now = (int64_t)(qnet_os_wall_ms() / 1000);
    // A clock set back to before the arrival makes the age unknown, so the credentials are dropped
    // as if expired.
    if (now < t.received || now - t.received >= (int64_t)t.ttl_secs) std::memset(&t, 0, sizeof t);
}

void pump_host_ice() {
    if (!g_host_ice) g_host_ice = qnet_host_ice_create();
    if (!g_host_ice) return;
    // A hand-over that nobody collects within 60 seconds is given up and its agents destroyed.
    if (g_il.ready && now_ms() - g_il.start_ms > 60000) ice_launch_discard();
    qnet_host_ice_config cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.host = g_lc.is_host;
    int me = member_index_for_player(g_lc.player_id);
    cfg.local_seat = me >= 0 ? g_lc.members[me].slot : -1;
    // Stops being wanted once a launch is pending or a match runs, since by then the agents belong
    // to the launch.
    cfg.wanted = g_lc.connected && g_lc.sock >= 0 && g_lc.in_lobby && !g_lc.launch_pending && !g_lc.match_active &&
                 !g_lc.launch.local_spectator && g_lc.caps.valid && g_lc.caps.relay_via_ice;
    if (g_lc.is_host) {
        // The host connects to each seated guest, up to 8; a guest connects to the host alone.
        // Without a seat row for the host a guest waits.
        for (int i = 0; i < g_lc.member_count && cfg.peer_count < 8; ++i) {
            const qnet_lobby_member& m = g_lc.members[i];
            if (m.spectator || !m.player_id[0] || std::strcmp(m.player_id, g_lc.player_id) == 0) continue;
            copy_text(cfg.peers[cfg.peer_count].player_id, 40, m.player_id);
            cfg.peers[cfg.peer_count++].seat = m.slot;
        }
    } else {
        int h = member_index_for_player(g_lc.host_player_id);
        if (h < 0 || g_lc.members[h].slot < 0) {
            cfg.wanted = 0;
        } else {
            copy_text(cfg.peers[0].player_id, 40, g_lc.host_player_id);
            cfg.peers[0].seat = g_lc.members[h].slot;
            cfg.peer_count = 1;
        }
    }
    turn_expire_if_due();
    if (g_lc.turn.valid && g_lc.turn.stun_host[0]) {
        copy_text(cfg.stun_host, sizeof cfg.stun_host, g_lc.turn.stun_host);
        cfg.stun_port = g_lc.turn.stun_port ? g_lc.turn.stun_port : 3478;
    }
    cfg.send_signal = host_ice_send_signal;
    cfg.send_json = host_ice_send_json;
    qnet_host_ice_update(g_host_ice, &cfg);
}

void pump_not_connected() {
    // Puts the ping state back to how a new connection needs it. The last round trip stays in
    // g_srv_rtt_ms, but qnet_lobby_server_rtt_ms hides it while there is no connection.
    g_srv_ping_sent_ms = 0;
    g_srv_ping_wanted = 1;
    g_srv_rtt_reported = -1;
    g_list_probe_armed = 0;
    g_list_probe_unsupported = 0;
}

}  // namespace

// Called regularly from the main thread; all progress happens here. The helpers run first, even
// without a connection, so they see it end. Then the connection goes through its stages: TCP
// connect, upgrade, frames. Each step that can close it is followed by a test of sock, because a
// disconnect has wiped the record by then.
void qnet_lobby_pump(void) {
    lc_init_once();
    pump_host_relay();
    pump_host_ice();
    qnet_lobby_mod_xfer_pump();
    automatch_probe_pump();
    if (!(g_lc.connected && g_lc.sock >= 0)) {
        pump_not_connected();
        return;
    }
    uint64_t now = now_ms();
    const uint64_t wait_now = wait_clock_ms();
    if (g_lc.tcp_pending) pump_tcp_connect(wait_now);
    if (g_lc.sock < 0) {
        pump_not_connected();
        return;
    }
    if (g_lc.tcp_pending) return;
    // A ping unanswered for 10 seconds is forgotten, so that a later wish for one can send again.
    if (g_srv_ping_sent_ms && now - g_srv_ping_sent_ms > 10000) g_srv_ping_sent_ms = 0;
    if (!g_srv_ping_sent_ms && g_srv_ping_wanted) {
        // Before the upgrade is done this ping waits in the queue, and that wait is then part of
        // the time until its pong.
        queue_send("{\"op\":\"ping\"}");
        if (g_lc.handshake_done) flush_pending();
        g_srv_ping_sent_ms = now ? now : 1;
        g_srv_ping_wanted = 0;
    }
    // Carries out what break_connection only noted. The tag tells a connection that was never up
    // from one that was lost.
    if (g_lc.send_broken) {
        lobby_drop(g_lc.handshake_done ? "lobby_lost" : "lobby_unreachable", g_lc.broken_reason);
        pump_not_connected();
        return;
    }
    if (!g_lc.handshake_done) pump_handshake();
    else pump_frames();
    if (g_lc.sock >= 0 && !g_lc.handshake_done && wait_now > g_lc.stage_due_ms)
        lobby_drop("lobby_unreachable", "no upgrade answer within the wait");
    if (g_lc.sock < 0) {
        pump_not_connected();
        return;
    }
    if (g_lc.answer_due_ms && wait_now > g_lc.answer_due_ms) {
        g_lc.answer_due_ms = 0;
        copy_text(g_conn_error, sizeof g_conn_error, "lobby_no_answer");
        lobby_say("the server did not answer the create / join within the wait");
    }
    // A guest sends the host its own clock reading once a second to measure the seat's round trip;
    // type 100 marks such a ping. It stops once a launch is pending.
    if (g_lc.in_lobby && !g_lc.is_host && !g_lc.launch_pending &&
        (!g_lc.next_rtt_ping_ms || now >= g_lc.next_rtt_ping_ms)) {
        char t[24];
        std::snprintf(t, sizeof t, "%llu", (unsigned long long)now);
        qnet_lobby_send_signal_to("", 100, 0, t);
        g_lc.next_rtt_ping_ms = now + 1000;
    }
}

// ---------------------------------------------------------------- interface

void qnet_lobby_configure(const qnet_lobby_config* cfg) {
    if (!cfg) return;
    lc_init_once();
    copy_text(g_cfg.platform, sizeof g_cfg.platform, cfg->platform && *cfg->platform ? cfg->platform : "unknown");
    const int mp = cfg->max_players;
    // 0 or less gives 4, 1 gives 2, 12 gives 8.
    g_cfg.max_players = mp <= 0 ? 4 : mp == 1 ? 2 : mp > 8 ? 8 : mp;
    g_cfg.automatch_slots = cfg->automatch_slots < 2 ? 2 : cfg->automatch_slots;
    // Must be set before the game identity below, which looks up the version override under this
    // prefix.
    copy_text(g_cfg.prefix, sizeof g_cfg.prefix, cfg->env_prefix);
    if (cfg->game_name) qnet_lobby_set_game_identity(cfg->game_name, cfg->game_version);
    else if (cfg->game_version) qnet_lobby_set_game_identity(g_lc.game_name, cfg->game_version);
}

void qnet_lobby_set_caps_codec(const qnet_lobby_caps_codec* codec) {
    if (codec) g_codec = *codec;
    else g_codec = {nullptr, nullptr, nullptr};
}

void qnet_lobby_set_mod_offer_supplier(qnet_lobby_mod_offer_fn fn, void* ctx) {
    g_offer_fn = fn;
    g_offer_ctx = fn ? ctx : nullptr;
}

const char* qnet_lobby_default_url(void) {
    // The result points to a static buffer that the next call writes again.
    const char* v = lobby_env("QNET_LOBBY_URL", "LOBBY_URL");
    if (v) copy_text(g_default_url, sizeof g_default_url, v);
    else std::snprintf(g_default_url, sizeof g_default_url, "ws://%s:8765", VORLEN_LOBBY_HOST);
    return g_default_url;
}

void qnet_lobby_disconnect(void) {
    lc_init_once();
    // Told first, while socket and room are still in the record, since host_relay_send refuses
    // once they are gone.
    qnet_host_relay_leave(g_host_relay);
    if (g_lc.sock >= 0) close(g_lc.sock);
    qnet_ws_tx_free(&g_lc.tx);
    qnet_ice_xfer_close(&g_lc.xfer_link);
    lobby_xfer_on_end();
    lobby_probe_answers_clear();
    ice_launch_discard();
    qnet_host_ice_destroy(&g_host_ice);
    // The player's name, game and version are the settings that survive; they are copied out
    // because the memset clears the whole record.
    char name[64], game[64], ver[32];
    copy_text(name, sizeof name, g_lc.display_name);
    copy_text(game, sizeof game, g_lc.game_name);
    copy_text(ver, sizeof ver, g_lc.game_version[0] ? g_lc.game_version : "dev");
    std::memset(&g_lc, 0, sizeof g_lc);
    // Only the fill is reset; the memory stays for the next connection. The new gen stops a
    // drain_ws_pending further up the call stack.
    g_rx.len = 0;
    ++g_rx.gen;
    copy_text(g_lc.display_name, sizeof g_lc.display_name, name);
    copy_text(g_lc.game_name, sizeof g_lc.game_name, game);
    copy_text(g_lc.game_version, sizeof g_lc.game_version, ver);
    // Zero would be a real descriptor, so closed has to be -1.
    g_lc.sock = -1;
    seat_rtt_clear();
    match_caps_clear(&g_lc.caps);
    g_lc.swap_asker_seat = -1;
    g_lc.xfer_progress = -1;
    pump_not_connected();  // a ping is wanted after each disconnect
}

namespace {

// A non-blocking TCP connect to the first address that does not fail at
// once: the socket (*pending when the connect is still under way), or -1.
int open_tcp(addrinfo* res, int* pending) {
    *pending = 0;
    for (addrinfo* a = res; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        // A failed address is closed and the next one tried; the first that connects or is still
        // under way is used, and later ones are not tried after it.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return fd;
        if (errno == EINPROGRESS) {
            // Loopback and near hosts answer at once: their refusal is the
            // caller's -3, as a blocking connect's would be.
            int err = 0;
            const int state = tcp_connect_state(fd, &err);
            *pending = state == 0;
            if (state >= 0) return fd;
        }
        close(fd);
    }
    return -1;
}

}  // namespace

// 0 means begun, not connected: the pump finishes the work and qnet_lobby_open tells when it is
// done. -1 is a URL that does not parse or asks for a secure connection, -2 a name that does not
// resolve, -3 no address that could be connected, -4 a failure to make the key or send the
// request. An earlier connection is ended in each case.
int qnet_lobby_connect(const char* url) {
    lc_init_once();
    lobby_say("this build presents game_version=\"%s\"", cur_version());
    qnet_lobby_disconnect();
    g_conn_error[0] = 0;
    qnet_os_startup();
    if (!url || !*url) url = qnet_lobby_default_url();
    qnet_url u;
    if (qnet_url_parse(url, &u) != 0 || u.secure) return -1;
    copy_text(g_lc.path, sizeof g_lc.path, u.path);
    copy_text(g_lc.host, sizeof g_lc.host, u.host);
    const int port = u.port;
    g_lc.port = port;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    char pbuf[16];
    std::snprintf(pbuf, sizeof pbuf, "%d", port);
    addrinfo* res = nullptr;
    // The lookup runs to its end on the calling thread; only what follows it is polled. Just IPv4
    // addresses are asked for.
    if (getaddrinfo(g_lc.host, pbuf, &hints, &res) != 0) return -2;
    if (!res) return -3;
    int pending = 0;
    const int fd = open_tcp(res, &pending);
    freeaddrinfo(res);
    if (fd < 0) return -3;
    uint8_t raw[16];
    if (qnet_os_random_bytes(raw, sizeof raw) != 0 ||
        qnet_base64_encode(raw, sizeof raw, g_lc.ws_key, sizeof g_lc.ws_key) != 24) {
        // The descriptor is not in the record yet, so it is closed by hand here; once it is,
        // qnet_lobby_disconnect has to do it.
        close(fd);
        return -4;
    }
    copy_text(g_lc.url, sizeof g_lc.url, url);
    g_lc.sock = fd;
    g_lc.connected = 1;
    g_lc.handshake_done = 0;
    g_lc.tcp_pending = pending;
    g_lc.stage_due_ms = wait_clock_ms() + QNET_LOBBY_WAIT_MS;
    g_rx.len = 0;
    // If TCP is already through, the request goes out now; otherwise pump_tcp_connect sends it
    // later.
    if (!pending && send_upgrade_request() != 0) {
        qnet_lobby_disconnect();
        return -4;
    }
    return 0;
}

// Three levels: connected is true from the moment a socket exists, open once the upgrade is done,
// and ready once the welcome has given a player id.
int qnet_lobby_connected(void) { return g_lc_init && g_lc.connected && g_lc.sock >= 0; }
int qnet_lobby_open(void) { return qnet_lobby_connected() && g_lc.handshake_done; }
const char* qnet_lobby_conn_error(void) { return g_conn_error; }
int qnet_lobby_ready(void) { return qnet_lobby_connected() && g_lc.handshake_done && g_lc.player_id[0]; }
const char* qnet_lobby_url(void) { return qnet_lobby_connected() ? g_lc.url : ""; }
int qnet_lobby_server_rtt_ms(void) { return qnet_lobby_connected() ? g_srv_rtt_ms : -1; }

void qnet_lobby_set_display_name(const char* name) {
    if (!name) return;
    lc_init_once();
    char cut[64];
    copy_text(cut, sizeof cut, name);
    // The cut name is compared, so a change beyond the 63rd byte does not send another hello.
    bool changed = std::strcmp(cut, g_lc.display_name) != 0;
    copy_text(g_lc.display_name, sizeof g_lc.display_name, cut);
    if (changed && qnet_lobby_connected()) queue_hello();
}

const char* qnet_lobby_display_name(void) { return g_lc.display_name; }
const char* qnet_lobby_player_id(void) { return g_lc.player_id; }

void qnet_lobby_set_game_identity(const char* game_name, const char* game_version) {
    lc_init_once();
    const char* ov = version_override();
    char name[64];
    copy_text(name, sizeof name, game_name);
    copy_text(g_lc.game_name, sizeof g_lc.game_name, name);
    // The override beats whatever the caller passes. It is announced in the log because peers of
    // different builds would otherwise appear to match.
    if (ov && *ov) {
        copy_text(g_lc.game_version, sizeof g_lc.game_version, ov);
        lobby_say(
            "game_version FORCED to \"%s\" by QNET_LOBBY_GAME_VERSION%s%s%s (this build is really \"%s\"). Testing "
            "override -- both peers must be the same build.",
            g_lc.game_version, g_cfg.prefix[0] ? " / " : "", g_cfg.prefix, g_cfg.prefix[0] ? "GAME_VERSION" : "",
            game_version && *game_version ? game_version : "dev");
    } else {
        copy_text(g_lc.game_version, sizeof g_lc.game_version, game_version && *game_version ? game_version : "dev");
    }
}

const char* qnet_lobby_game_version(void) {
    lc_init_once();
    return cur_version();
}

int qnet_lobby_version_filter_strict(void) {
    const char* ov = version_override();
    if (ov && *ov) return 0;
    return std::strchr(g_lc.game_version, '+') ? 0 : 1;
}

int qnet_lobby_request_list(void) {
    lc_init_once();
    // Before the upgrade the request waits in the queue. One made without any connection is lost
    // when qnet_lobby_connect clears the record, but on_welcome asks for the list itself.
    queue_list_request();
    if (g_lc.handshake_done) flush_pending();
    g_srv_ping_wanted = 1;
    g_list_probe_armed = 1;
    return 0;
}

int qnet_lobby_list_count(void) { return g_lc.lobby_count; }

int qnet_lobby_list_get(int index, qnet_lobby_info* out) {
    if (!out || index < 0 || index >= g_lc.lobby_count) return 0;
    *out = g_lc.lobbies[index];
    return 1;
}

int qnet_lobby_list_latency_estimate_ms(int index) {
    if (!qnet_lobby_connected() || index < 0 || index >= g_lc.lobby_count) return -1;
    if (g_list_host_rtt[index] < 0 || g_srv_rtt_ms < 0) return -1;
    // The path runs through the server, so the two legs are added: 40 ms for the host and 25 ms
    // for us give 65.
    return g_list_host_rtt[index] + g_srv_rtt_ms;
}

int qnet_lobby_list_latency_ms(int index, int* measured) {
    // measured is always 0: this build has only the estimate through the server.
    if (measured) *measured = 0;
    if (index < 0 || index >= g_lc.lobby_count) return -1;
    return qnet_lobby_connected() ? qnet_lobby_list_latency_estimate_ms(index) : -1;
}

int qnet_lobby_online_count(void) { return g_lc.online_count; }

int qnet_lobby_online_get(int index, qnet_lobby_online_user* out) {
    if (!out || index < 0 || index >= g_lc.online_count) return 0;
    *out = g_lc.online[index];
    return 1;
}

namespace {

// Takes a caller's caps as the client's, with relay-via-ICE only when ICE exists.
void adopt_caps(const qnet_lobby_match_caps* caps) {
    g_lc.caps = *caps;
    // Decided from what this host prefers and can do, not from the caller's field, so the room is
    // never told of a path it cannot offer.
    g_lc.caps.relay_via_ice = caps->relay_host && g_relay_via_ice_pref && qnet_host_ice_available();
}

// The match caps member of an outgoing `op` message: with valid caps they are
// adopted as the room's and written (",\"match_caps\":{...}"); the member is
// empty without them, or when they do not fit (said once in the log).
void caps_member(const qnet_lobby_match_caps* caps, const char* op, char* member, size_t size) {
    member[0] = 0;
    if (!caps || !caps->valid) return;
    // Adopted before they are written, so the local room follows these caps even if the message
    // goes out without them.
    adopt_caps(caps);
    if (append_match_caps_json(member, size, &g_lc.caps) <= 0) {
        member[0] = 0;
        lobby_say("match caps would not serialise for `%s` -- sending it without them", op);
    }
}

}  // namespace

// 0 means sent or queued; the outcome comes later as "created" or "error", or as lobby_no_answer
// in qnet_lobby_conn_error. A given game_name also becomes the client's own identity, so later
// lists are filtered by it.
int qnet_lobby_create(const char* lobby_name, const char* game_name, const char* game_version, const char* password,
                      const char* host_bind, const qnet_lobby_match_caps* caps, int seat_count) {
    lc_init_once();
    if (!qnet_lobby_connected()) return -1;
    g_lc.launch.error[0] = 0;
    char gname[64], gver[32];
    if (game_name && *game_name) {
        const char* v = game_version && *game_version ? game_version : cur_version();
        copy_text(gname, sizeof gname, game_name);
        copy_text(gver, sizeof gver, v);
        qnet_lobby_set_game_identity(gname, gver);
    } else {
        copy_text(gname, sizeof gname, g_lc.game_name[0] ? g_lc.game_name : "Game");
        copy_text(gver, sizeof gver, game_version && *game_version ? game_version : cur_version());
    }
    copy_text(g_lc.bind_endpoint, sizeof g_lc.bind_endpoint, host_bind && *host_bind ? host_bind : "0.0.0.0:7777");
    char member[4160];
    caps_member(caps, "create", member, sizeof member);
    // At least 2 seats, then at most the configured maximum: with a maximum of 4, a request for 1
    // gives 2 and one for 6 gives 4.
    int seats = seat_count < 2 ? 2 : seat_count;
    if (seats > g_cfg.max_players) seats = g_cfg.max_players;
    char e_name[264], e_game[136], e_ver[72], e_pass[264], e_bind[136], e_disp[136];
    json_escape(lobby_name && *lobby_name ? lobby_name : "Lobby", e_name, sizeof e_name);
    json_escape(gname, e_game, sizeof e_game);
    json_escape(gver, e_ver, sizeof e_ver);
    json_escape(password ? password : "", e_pass, sizeof e_pass);
    json_escape(g_lc.bind_endpoint, e_bind, sizeof e_bind);
    json_escape(g_lc.display_name[0] ? g_lc.display_name : "Host", e_disp, sizeof e_disp);
    char msg[5120];
    int n = std::snprintf(msg, sizeof msg,
                          "{\"op\":\"create\",\"name\":\"%s\",\"game_name\":\"%s\",\"game_version\":\"%s\","
                          "\"password\":\"%s\",\"max_slots\":%d,\"allow_spectators\":%s,\"host_bind\":\"%s\","
                          "\"display_name\":\"%s\"%s}",
                          e_name, e_game, e_ver, e_pass, seats, g_allow_spectators_pref ? "true" : "false", e_bind,
                          e_disp, member);
    if (n < 0 || n >= (int)sizeof msg) return -1;
    send_and_flush(msg);
    g_lc.answer_due_ms = wait_clock_ms() + QNET_LOBBY_WAIT_MS;
    return 0;
}

int qnet_lobby_join(const char* lobby_id, const char* password, const char* guest_bind) {
    lc_init_once();
    if (!qnet_lobby_connected() || !lobby_id || !*lobby_id) return -1;
    g_lc.launch.error[0] = 0;
    // A bind address without a valid port is not used; a free UDP port is looked for instead, with
    // 7778 as the last resort.
    if (guest_bind && endpoint_port(guest_bind)) {
        copy_text(g_lc.bind_endpoint, sizeof g_lc.bind_endpoint, guest_bind);
    } else {
        int p = qnet_udp_find_free_port(7778, 32);
        std::snprintf(g_lc.bind_endpoint, sizeof g_lc.bind_endpoint, "0.0.0.0:%d", p > 0 ? p : 7778);
    }
    char offer[4400] = "";
    // Stricter than send_set_ready: the server judges the join by the mod set, so joining without
    // it could only mislead, and the call fails with a tag of its own.
    if (g_offer_fn && append_mod_offer(offer, sizeof offer) == 0) {
        copy_text(g_lc.launch.error, sizeof g_lc.launch.error, "mod_offer_too_large");
        return -1;
    }
    char e_id[88], e_pass[264], e_bind[136], e_disp[136], e_game[136], e_ver[72];
    json_escape(lobby_id, e_id, sizeof e_id);
    json_escape(password ? password : "", e_pass, sizeof e_pass);
    json_escape(g_lc.bind_endpoint, e_bind, sizeof e_bind);
    json_escape(g_lc.display_name[0] ? g_lc.display_name : "Guest", e_disp, sizeof e_disp);
    json_escape(g_lc.game_name, e_game, sizeof e_game);
    json_escape(cur_version(), e_ver, sizeof e_ver);
    char msg[5888];
    int n = std::snprintf(msg, sizeof msg,
                          "{\"op\":\"join\",\"lobby_id\":\"%s\",\"password\":\"%s\",\"guest_bind\":\"%s\","
                          "\"display_name\":\"%s\",\"game_name\":\"%s\",\"game_version\":\"%s\"%s}",
                          e_id, e_pass, e_bind, e_disp, e_game, e_ver, offer);
    if (n < 0 || n >= (int)sizeof msg) {
        copy_text(g_lc.launch.error, sizeof g_lc.launch.error, "join_too_large");
        return -1;
    }
    send_and_flush(msg);
    g_lc.answer_due_ms = wait_clock_ms() + QNET_LOBBY_WAIT_MS;
    return 0;
}

int qnet_lobby_leave(void) {
    lc_init_once();
    // The room is cleared here without waiting for the server; its "left" then runs room_clear for
    // the rest, such as chat and the launch record. The leave message must go out while the
    // connection is still up, so this call does not disconnect.
    g_lc.match_active = 0;
    g_lc.launch.server_relay = 0;
    g_lc.launch.host_ice_relay = 0;
    g_lc.launch.ice_direct = 0;
    qnet_host_relay_leave(g_host_relay);
    ice_launch_discard();
    send_and_flush("{\"op\":\"leave\"}");
    g_am.room_flag = 0;
    g_lc.in_lobby = 0;
    g_lc.is_host = 0;
    g_lc.host_player_id[0] = 0;
    g_lc.member_count = 0;
    g_lc.local_ready = 0;
    g_lc.all_ready = 0;
    g_lc.launch_pending = 0;
    match_caps_clear(&g_lc.caps);
    return 0;
}

int qnet_lobby_seat_valid(int slot) {
    // With the base at 64 the valid seats are 0 to 11 and 64 to 67.
    if (slot >= 0 && slot <= 11) return 1;
    int base = spectator_base();
    return slot >= base && slot <= base + 3;
}

namespace {

int send_fmt(const char* fmt, ...) {
    // Meant for short commands made of numbers and at most one escaped id; anything over 255 bytes
    // would be cut and no longer be valid JSON.
    char msg[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    send_and_flush(msg);
    return 0;
}

bool room_ok() { return qnet_lobby_connected() && g_lc.in_lobby; }

}  // namespace

int qnet_lobby_kick(int slot) {
    if (!room_ok() || !g_lc.is_host || !qnet_lobby_seat_valid(slot)) return -1;
    return send_fmt("{\"op\":\"kick\",\"slot\":%d}", slot);
}

int qnet_lobby_move(int from_slot, int to_slot) {
    if (!room_ok() || !g_lc.is_host || !qnet_lobby_seat_valid(from_slot) || !qnet_lobby_seat_valid(to_slot) ||
        from_slot == to_slot)
        return -1;
    return send_fmt("{\"op\":\"move\",\"from_slot\":%d,\"to_slot\":%d}", from_slot, to_slot);
}

int qnet_lobby_seat_move_self(int to_slot) {
    if (!room_ok() || !qnet_lobby_seat_valid(to_slot)) return -1;
    return send_fmt("{\"op\":\"seat_move\",\"to_slot\":%d}", to_slot);
}

int qnet_lobby_seat_swap_request(int target_slot) {
    // One request at a time: a second is refused until the answer sets swap_outgoing to 2 or -1.
    if (!room_ok() || !qnet_lobby_seat_valid(target_slot) || g_lc.swap_outgoing == 1) return -1;
    g_lc.swap_outgoing = 1;
    return send_fmt("{\"op\":\"seat_swap_request\",\"target_slot\":%d}", target_slot);
}

int qnet_lobby_seat_swap_respond(int accept) {
    if (!g_lc.swap_incoming) return -1;
    // Cleared before the room is checked, so a question can be answered once at most, even if the
    // room has gone meanwhile.
    g_lc.swap_incoming = 0;
    if (!room_ok()) return -1;
    char id[88];
    json_escape(g_lc.swap_asker_id, id, sizeof id);
    return send_fmt("{\"op\":\"seat_swap_answer\",\"accept\":%s,\"asker_player_id\":\"%s\"}",
                    accept ? "true" : "false", id);
}

int qnet_lobby_set_ready(int ready) {
    if (!room_ok()) return -1;
    send_set_ready(ready);
    if (g_lc.handshake_done) flush_pending();
    return 0;
}

int qnet_lobby_set_match_caps(const qnet_lobby_match_caps* caps) {
    if (!room_ok() || !g_lc.is_host || !caps || !caps->valid) return -1;
    char member[4160];
    caps_member(caps, "set_match_caps", member, sizeof member);
    char msg[4352];
    int n = std::snprintf(msg, sizeof msg, "{\"op\":\"set_match_caps\"%s}", member);
    if (n < 0 || n >= (int)sizeof msg) return -1;
    send_and_flush(msg);
    return 0;
}

int qnet_lobby_request_start(const qnet_lobby_match_caps* caps) {
    // The checks below run in a fixed order and the first that fails sets the error tag, so a
    // player with missing mods is reported for that and not for being unready. 0 means the start
    // was sent; the match begins only when the server's "launch" arrives.
    if (!room_ok() || !g_lc.is_host) return -1;
    char who[64], what[160];
    if (qnet_lobby_match_blocked_by_mods(who, sizeof who, what, sizeof what) > 0) {
        copy_text(g_lc.launch.error, sizeof g_lc.launch.error, "peer_needs_mods");
        lobby_say(
            "not starting -- %s does not have %s (and possibly more). They can download it from you in the lobby.",
            who[0] ? who : "a player", what[0] ? what : "a required mod");
        return -1;
    }
    if (qnet_lobby_match_blocked_by_files(who, sizeof who, what, sizeof what) > 0) {
        copy_text(g_lc.launch.error, sizeof g_lc.launch.error, "peer_needs_files");
        lobby_say("not starting -- %s has not selected the files %s needs (and possibly more).",
                  who[0] ? who : "a player", what[0] ? what : "a required mod");
        return -1;
    }
    if (g_launch_blocked) {
        copy_text(g_lc.launch.error, sizeof g_lc.launch.error, "local_not_ready");
        lobby_say("not starting -- this peer has no bootable game image.");
        return -1;
    }
    if (qnet_lobby_match_blocked_by_unready(who, sizeof who) > 0) {
        copy_text(g_lc.launch.error, sizeof g_lc.launch.error, "peer_not_ready");
        lobby_say("not starting -- %s is not ready (no game image selected, or still settling).",
                  who[0] ? who : "a player");
        return -1;
    }
    char member[4608];
    caps_member(caps, "start", member, sizeof member);
    char msg[5120];
    int n = std::snprintf(msg, sizeof msg, "{\"op\":\"start\"%s}", member);
    if (n < 0 || n >= (int)sizeof msg) return -1;
    send_and_flush(msg);
    return 0;
}

int qnet_lobby_in_lobby(void) { return g_lc.in_lobby; }
int qnet_lobby_is_host(void) { return g_lc.is_host; }
const char* qnet_lobby_host_player_id(void) { return g_lc.host_player_id; }
// Points into the live record: the contents change with the next message, and a disconnect zeroes
// them.
qnet_lobby_launch* qnet_lobby_join_info(void) { return &g_lc.launch; }
int qnet_lobby_member_count(void) { return g_lc.member_count; }

int qnet_lobby_member_get(int index, qnet_lobby_member* out) {
    if (!out || index < 0 || index >= g_lc.member_count) return 0;
    *out = g_lc.members[index];
    return 1;
}

int qnet_lobby_member_is_host(const qnet_lobby_member* m) {
    return m && m->player_id[0] && std::strcmp(m->player_id, g_lc.host_player_id) == 0;
}

int qnet_lobby_member_latency_ms(int slot) {
    int entry = slot >= 0 && slot <= 7 ? slot : rtt_index_for_slot(slot);
    if (entry < 0) return -1;
    int own = -1;
    bool has_own = false;
    if (g_lc.player_id[0] && g_lc.member_count) {
        int i = member_index_for_player(g_lc.player_id);
        if (i >= 0) {
            own = g_lc.members[i].slot;
            has_own = true;
        }
        // Nobody has a latency to themselves.
        if (has_own && own == slot) return -1;
    }
    if (g_lc.host_player_id[0] && g_lc.member_count) {
        int h = member_index_for_player(g_lc.host_player_id);
        // For a seat other than the host's, its own entry is the round trip between that seat and
        // the host.
        if (h < 0 || g_lc.members[h].slot != slot) return g_lc.seat_rtt[entry];
        if (!has_own) return -1;
        // The host has no entry of its own, so its latency is this player's: a guest in seat 2
        // asking about the host's seat gets seat_rtt[2].
        int oe = own >= 0 && own <= 7 ? own : rtt_index_for_slot(own);
        return oe >= 0 ? g_lc.seat_rtt[oe] : -1;
    }
    return g_lc.seat_rtt[entry];
}

int qnet_lobby_seat_swap_incoming(char* name, size_t size, int* seat) {
    if (!g_lc.swap_incoming) return 0;
    if (name && size) copy_text(name, size, g_lc.swap_asker_name);
    if (seat) *seat = g_lc.swap_asker_seat;
    return 1;
}

int qnet_lobby_seat_swap_outgoing(void) { return g_lc.swap_outgoing; }
void qnet_lobby_seat_swap_clear(void) {
    if (g_lc.swap_outgoing != 1) g_lc.swap_outgoing = 0;
}
void qnet_lobby_set_allow_spectators(int on) { g_allow_spectators_pref = on ? 1 : 0; }
int qnet_lobby_allow_spectators_pref(void) { return g_allow_spectators_pref; }
int qnet_lobby_allow_spectators(void) { return g_lc.launch.allow_spectators; }
int qnet_lobby_max_spectators(void) { return g_lc.launch.max_spectators; }
int qnet_lobby_spectator_count(void) { return g_lc.launch.spectator_count; }
int qnet_lobby_local_is_spectator(void) { return g_lc.launch.local_spectator; }
int qnet_lobby_spectator_slot_base(void) { return spectator_base(); }
int qnet_lobby_spectator_slot(int n) { return n >= 0 && n <= 3 ? spectator_base() + n : -1; }

int qnet_lobby_local_wire_slot(void) {
    const qnet_lobby_launch& L = g_lc.launch;
    // A spectator in seat 66 with slot base 64 and relay base 8 gets wire slot 10. Anyone else, or
    // a room without a relay base, gets -1.
    int k = L.local_slot - spectator_base();
    if (!L.local_spectator || k < 0 || k > 3 || L.spectator_relay_base <= 0) return -1;
    return L.spectator_relay_base + k;
}

int qnet_lobby_local_ready(void) { return g_lc.local_ready; }
// A host alone in the room is never "all ready", whatever the server says.
int qnet_lobby_all_ready(void) { return g_lc.in_lobby && g_lc.launch.player_count > 1 ? g_lc.all_ready : 0; }

int qnet_lobby_need_mods_count(void) { return g_lc.need_mods_count; }
const qnet_lobby_mod_pkg* qnet_lobby_need_mods_get(int index) {
    return index >= 0 && index < g_lc.need_mods_count ? &g_lc.need_mods[index] : nullptr;
}
int qnet_lobby_need_mods_can_transfer(void) { return g_lc.need_mods_can_transfer; }

int qnet_lobby_match_blocked_by_mods(char* who, size_t who_size, char* what, size_t what_size) {
    if (who && who_size) who[0] = 0;
    if (what && what_size) what[0] = 0;
    if (!g_lc.in_lobby || g_lc.caps.mod_plan_count <= 0) return 0;
    // Counts pairs of member and package: two players who each lack three packages give 6. who and
    // what name only the first pair. Spectators count here, and a member whose offer is unknown
    // lacks everything.
    int total = 0;
    for (int i = 0; i < g_lc.member_count && i < 12; ++i) {
        if (g_lc.player_id[0] && std::strcmp(g_lc.members[i].player_id, g_lc.player_id) == 0) continue;
        for (int p = 0; p < g_lc.caps.mod_plan_count; ++p) {
            const qnet_lobby_mod_pkg& pkg = g_lc.caps.mod_plan[p];
            if (pkg_listed(g_lc.member_pkgs[i], g_lc.member_pkg_count[i], pkg.id)) continue;
            if (!total) {
                if (who && who_size) copy_text(who, who_size, g_lc.members[i].display_name);
                if (what && what_size) std::snprintf(what, what_size, "%s@%s", pkg.id, pkg.ver);
            }
            ++total;
        }
    }
    return total;
}

int qnet_lobby_match_blocked_by_files(char* who, size_t who_size, char* what, size_t what_size) {
    if (who && who_size) who[0] = 0;
    if (what && what_size) what[0] = 0;
    if (!g_lc.in_lobby) return 0;
    int total = 0;
    for (int i = 0; i < g_lc.member_count && i < 12; ++i) {
        // Unlike the package check, this one passes over spectators.
        if (g_lc.members[i].spectator) continue;
        if (g_lc.player_id[0] && std::strcmp(g_lc.members[i].player_id, g_lc.player_id) == 0) continue;
        char list[512];
        int c = member_files_missing_count(i, list, sizeof list);
        if (c > 0 && !total) {
            if (who && who_size) copy_text(who, who_size, g_lc.members[i].display_name);
            if (what && what_size) {
                const char* semi = std::strchr(list, ';');
                // list separates its entries by ';', and only the first is shown.
                std::snprintf(what, what_size, "%.*s", (int)(semi ? semi - list : (long)std::strlen(list)), list);
            }
        }
        total += c;
    }
    return total;
}

int qnet_lobby_match_blocked_by_unready(char* who, size_t who_size) {
    // Needs no test for being in a room: outside one member_count is 0 and so is the result.
    if (who && who_size) who[0] = 0;
    int n = 0;
    for (int i = 0; i < g_lc.member_count; ++i) {
        const qnet_lobby_member& m = g_lc.members[i];
        if (g_lc.player_id[0] && std::strcmp(m.player_id, g_lc.player_id) == 0) continue;
        if (m.ready || m.spectator) continue;
        if (!n && who && who_size) copy_text(who, who_size, m.display_name);
        ++n;
    }
    return n;
}

int qnet_lobby_member_mod_readiness(int index, int* packages_missing, int* files_missing, char* text, size_t size) {
    if (packages_missing) *packages_missing = 0;
    if (files_missing) *files_missing = 0;
    if (text && size) text[0] = 0;
    // 0 means nothing can be said, as for a member who sent no offer; 1 with both counts at 0
    // means nothing is missing. Callers must not take the two for the same.
    if (!g_lc.in_lobby || index < 0 || index >= g_lc.member_count || index >= 12 || !g_lc.member_offer_known[index])
        return 0;
    int n = 0;
    for (int p = 0; p < g_lc.caps.mod_plan_count; ++p)
        if (!pkg_listed(g_lc.member_pkgs[index], g_lc.member_pkg_count[index], g_lc.caps.mod_plan[p].id)) ++n;
    if (packages_missing) *packages_missing = n;
    char list[512];
    int files = member_files_missing_count(index, list, sizeof list);
    if (files_missing) *files_missing = files;
    if (text && size) copy_text(text, size, list);
    return 1;
}

int qnet_lobby_local_missing_mods(void) {
    // Judged by our own row as the server last sent it, so a newly installed mod counts only after
    // the next ready message and update.
    int i = member_index_for_player(g_lc.player_id);
    if (i < 0 || !g_lc.in_lobby) return 0;
    int n = 0;
    for (int p = 0; p < g_lc.caps.mod_plan_count; ++p)
        if (!pkg_listed(g_lc.member_pkgs[i], g_lc.member_pkg_count[i], g_lc.caps.mod_plan[p].id)) ++n;
    return n;
}

void qnet_lobby_set_launch_blocked(int blocked) {
    blocked = blocked ? 1 : 0;
    // Only a change is announced, so this may be called as often as the caller likes.
    if (blocked == g_launch_blocked) return;
    g_launch_blocked = blocked;
    lobby_say("%s", blocked ? "no bootable game image; announcing not ready" : "game image ready; announcing ready");
    if (room_ok() && !g_lc.launch.local_spectator) {
        send_set_ready(!blocked);
        if (g_lc.handshake_done) flush_pending();
    }
}

qnet_lobby_match_caps* qnet_lobby_match_caps_get(void) { return &g_lc.caps; }
int qnet_lobby_launch_pending(void) { return g_lc.launch_pending; }
void qnet_lobby_clear_launch_pending(void) { g_lc.launch_pending = 0; }

int qnet_lobby_try_fill_launch(qnet_lobby_launch* out) {
    const qnet_lobby_launch& L = g_lc.launch;
    if (!g_lc.launch_pending || !L.bind[0]) return 0;
    // Seat 0 may wait for others to come, but any other seat needs a peer address, unless ICE
    // carries the match. The pending mark is left set; the caller clears it itself.
    if (L.local_slot != 0 && !L.peer[0] && !L.host_ice_relay && !L.ice_direct) return 0;
    if (out) *out = L;
    return 1;
}

void qnet_lobby_set_match_active(int on) { g_lc.match_active = on ? 1 : 0; }
void qnet_lobby_clear_last_error(void) {
    g_lc.launch.error[0] = 0;
    g_conn_error[0] = 0;
}

int qnet_lobby_chat_count(int server_ring) { return g_lc.chat_count[server_ring ? 1 : 0]; }

int qnet_lobby_chat_get(int server_ring, int index, qnet_lobby_chat_line* out) {
    int r = server_ring ? 1 : 0;
    if (!out || index < 0 || index >= g_lc.chat_count[r]) return 0;
    *out = g_lc.chat[r][(g_lc.chat_start[r] + index) % 64];
    return 1;
}

int qnet_lobby_send_signal_to(const char* player_id, int type, int flag, const char* text) {
    if (!qnet_lobby_connected() || !g_lc.in_lobby) return -1;
    char id[88], to[88];
    static char t[4096];
    static char msg[4608];
    json_escape(g_lc.launch.lobby_id, id, sizeof id);
    json_escape(player_id ? player_id : "", to, sizeof to);
    json_escape(text ? text : "", t, sizeof t);
    std::snprintf(msg, sizeof msg,
                  "{\"op\":\"signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"%s\",\"type\":%d,\"flag\":%d,"
                  "\"text\":\"%s\"}",
                  id, to, type, flag, t);
    // After the upgrade the result is that of the send, so the caller learns of a broken
    // connection; before it the message is queued and 0 says nothing about delivery.
    if (g_lc.handshake_done) return ws_send(msg);
    queue_send(msg);
    return 0;
}

int qnet_lobby_request_turn_credentials(void) {
    if (!qnet_lobby_connected()) return -1;
    const qnet_turn_credentials& t = g_lc.turn;
    int64_t now = (int64_t)(qnet_os_wall_ms() / 1000);
    // Asks again once 60 seconds or less are left: with a lifetime of 86400 a new request goes out
    // from an age of 86340 on. Younger credentials are kept and no message is sent.
    if (t.valid && t.received > 0 && t.ttl_secs > 0 && now >= t.received && now - t.received + 60 < (int64_t)t.ttl_secs)
        return 0;
    queue_send("{\"op\":\"get_turn_credentials\"}");
    g_lc.turn.request_outstanding = 1;
    return 0;
}

const qnet_turn_credentials* qnet_lobby_turn_credentials(void) {
    turn_expire_if_due();
    return &g_lc.turn;
}

int qnet_lobby_ice_take_hub(qnet_ice_launch_entry* out, int capacity) {
    if (!out || capacity <= 0) return -1;
    if (g_il.ready && g_il.is_host) {
        // Nothing is lost when the array is too small: the agents stay here and the call can be
        // repeated with a larger one.
        if (capacity < g_il.count) {
            std::snprintf(g_il.reason, sizeof g_il.reason, "output array too small for %d seats", g_il.count);
            return -1;
        }
        int n = g_il.count;
        std::memcpy(out, g_il.entries, sizeof(qnet_ice_launch_entry) * (size_t)n);
        std::memset(&g_il, 0, sizeof g_il);  // the agents now belong to the caller
        return n;
    }
    // A reason on_launch left is more telling than this one, so it is kept.
    if (!g_il.reason[0]) copy_text(g_il.reason, sizeof g_il.reason, "no ICE hub handover is pending");
    return -1;
}

qnet_ice_agent* qnet_lobby_ice_take_guest_agent(void) {
    if (g_il.ready && !g_il.is_host && g_il.host_agent) {
        qnet_ice_agent* a = g_il.host_agent;
        // Zeroed without destroying anything, because the agent now belongs to the caller.
        std::memset(&g_il, 0, sizeof g_il);
        return a;
    }
    if (!g_il.reason[0]) copy_text(g_il.reason, sizeof g_il.reason, "no ICE guest handover is pending");
    return nullptr;
}

const char* qnet_lobby_ice_launch_error(void) { return g_il.reason; }

void qnet_lobby_ice_discard(void) { ice_launch_discard(); }

// ---------------------------------------------------------------- test seams

void qnet_lobby_test_feed(const uint8_t* data, size_t n) {
    lc_init_once();
    // Feeds bytes through the same buffer and reader as pump_frames. A frame that ends the
    // connection also ends the loop, and the rest is ignored.
    while (n && (g_lc.sock >= 0 || g_lc.connected)) {
        if (g_rx.len >= g_rx.cap && !grow(&g_rx.data, &g_rx.cap, g_rx.len + 1, (size_t)QNET_LOBBY_RX_MAX)) return;
        size_t room = g_rx.cap - g_rx.len;
        size_t take = n < room ? n : room;
        std::memcpy(g_rx.data + g_rx.len, data, take);
        g_rx.len += take;
        data += take;
        n -= take;
        drain_ws_pending();
    }
}

size_t qnet_lobby_test_rx_fill(void) { return g_rx.len; }
size_t qnet_lobby_test_rx_capacity(void) { return g_rx.cap; }

void qnet_lobby_test_ice_pending(int is_host, int count) {
    lc_init_once();
    ice_launch_discard();
    g_il.ready = 1;
    g_il.is_host = is_host;
    g_il.start_ms = now_ms();
    g_il.count = count < 0 ? 0 : count > 8 ? 8 : count;
    // The entries carry slots and ids but no agents, enough to test the hand-over itself.
    for (int i = 0; i < g_il.count; ++i) {
        g_il.entries[i].slot = i + 1;
        std::snprintf(g_il.entries[i].player_id, sizeof g_il.entries[i].player_id, "p%d", i + 1);
    }
}

void qnet_lobby_test_open(const char* player_id) {
    qnet_lobby_disconnect();
    // A socket that is open but never pumped: every message stays in the
    // handshake queue for the test to read.
    static int peer = -1;
    int sv[2];
    // peer keeps the far end of the pair open between calls, so our end never reads as closed; it
    // is let go when the next test opens another.
    if (peer >= 0) close(peer);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    peer = sv[1];
    fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL, 0) | O_NONBLOCK);
    g_lc.sock = sv[0];
    g_lc.connected = 1;
    g_lc.handshake_done = 0;
    g_lc.stage_due_ms = UINT64_MAX;  // no upgrade comes, and none is waited for
    copy_text(g_lc.player_id, sizeof g_lc.player_id, player_id);
}

void qnet_lobby_test_reset_env_line(void) { g_env_line_printed = 0; }

int qnet_lobby_test_queued_count(void) { return g_lc.hs_queue_count; }
const char* qnet_lobby_test_queued(int i) {
    return i >= 0 && i < g_lc.hs_queue_count ? g_lc.hs_queue[i] : nullptr;
}
void qnet_lobby_test_clear_queued(void) { g_lc.hs_queue_count = 0; }
void qnet_lobby_test_quiet(int on) { g_quiet = on; }
void qnet_lobby_test_send(const char* text) { queue_send(text); }
int qnet_lobby_test_broken(void) { return g_lc.send_broken; }
unsigned qnet_lobby_test_handled(void) { return g_handled; }

// ---------------------------------------------------------------- inner state for the other lobby modules

lobby_am_ref lobby_am(void) {
    lc_init_once();
    // Hands out pointers into g_am, so the automatch module changes the state directly. g_am is
    // static, so they stay good for the life of the program.
    return lobby_am_ref{&g_am.state, &g_am.room_flag, &g_am.queue_request, &g_am.rtt_reported,
                        g_am.ticket,  sizeof g_am.ticket, g_am.error,        sizeof g_am.error,
                        &g_am.probe_rtt, &g_am.pool};
}
void lobby_automatch_fail(const char* reason) { automatch_fail(reason); }
void lobby_automatch_reset_queue_state(void) { automatch_reset_queue_state(); }
int lobby_room_ok(void) { return room_ok() ? 1 : 0; }
void lobby_send(const char* text) { send_and_flush(text); }
const char* lobby_game_name(void) {
    lc_init_once();
    return g_lc.game_name;
}
const char* lobby_platform(void) { return g_cfg.platform; }
int lobby_automatch_slots(void) { return g_cfg.automatch_slots; }
int* lobby_relay_via_ice_pref_ref(void) { return &g_relay_via_ice_pref; }
qnet_host_relay* lobby_host_relay(void) { return g_host_relay; }
qnet_host_ice* lobby_host_ice(void) { return g_host_ice; }
void lobby_chat_clear(int ring) { chat_clear(ring ? 1 : 0); }
int32_t* lobby_seat_rtt(void) { return g_lc.seat_rtt; }
int lobby_rtt_index_for_slot(int seat) { return rtt_index_for_slot(seat); }
int lobby_local_ready(void) { return g_lc.local_ready; }
// Repeats the present ready state unchanged; the point is the mod offer sent with it, which is
// collected anew.
void lobby_send_ready_again(void) {
    send_set_ready(g_lc.local_ready);
    if (g_lc.handshake_done) flush_pending();
}
lobby_srv_rtt_ref lobby_srv_rtt(void) { return lobby_srv_rtt_ref{&g_srv_ping_sent_ms, &g_srv_rtt_ms, &g_srv_rtt_reported}; }
lobby_xfer_ref lobby_xfer(void) {
    lc_init_once();
    // The pointers stay valid over a disconnect, as g_lc is static, but the values behind them are
    // reset by it.
    return lobby_xfer_ref{&g_lc.xfer_link,   &g_lc.xfer_in_flight, &g_lc.xfer_role,
                          &g_lc.xfer_progress, g_lc.xfer_peer,      sizeof g_lc.xfer_peer,
                          g_lc.xfer_fail,    sizeof g_lc.xfer_fail};
}

void lobby_inbox_push(int type, int flag, const char* text) {
    if (g_lc.inbox_count >= 32) {  // full: the oldest makes room
        // Head moves on by one, so the slot at tail, which is the oldest when the ring is full,
        // can be written.
        g_lc.inbox_head = (g_lc.inbox_head + 1) % 32;
        --g_lc.inbox_count;
    }
    lobby_signal& s = g_lc.inbox[g_lc.inbox_tail];
    s.type = type;
    s.flag = flag;
    copy_text(s.text, sizeof s.text, text);
    g_lc.inbox_tail = (g_lc.inbox_tail + 1) % 32;
    ++g_lc.inbox_count;
}

int lobby_inbox_pop(int* type, int* flag, char* text, size_t size) {
    // Each output may be null when the caller does not want it; the signal is removed all the
    // same.
    if (!g_lc.inbox_count) return 0;
    const lobby_signal& s = g_lc.inbox[g_lc.inbox_head];
    if (type) *type = s.type;
    if (flag) *flag = s.flag;
    if (text && size) copy_text(text, size, s.text);
    g_lc.inbox_head = (g_lc.inbox_head + 1) % 32;
    --g_lc.inbox_count;
    return 1;
}
int lobby_quiet(void) { return g_quiet; }

void lobby_say(const char* fmt, ...) {
    // Silences every log line of the client at once, including those of connection errors.
    if (g_quiet) return;
    va_list ap;
    va_start(ap, fmt);
    std::fputs("qnet_lobby: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    va_end(ap);
}
const char* lobby_public_stun_host(void) { return VORLEN_STUN_HOST; }
