// ICE bookkeeping without an ICE agent: the mod-transfer data link, the
// round-trip probes and the host ICE hub are present as operations that
// never connect, so callers take their other routes (relay, direct UDP).
//
// Invariants: no operation here opens a socket or allocates except
// qnet_host_ice_create; a refused blob is freed by the call that refuses it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/services/qnet_sig_hold.h"

struct qnet_ice_xfer;
struct qnet_ice_rtt;
struct qnet_ice_agent;

// Servers handed to a link or probe ("" host = none).
struct qnet_ice_servers {
    char stun_host[128];
    int32_t stun_port;
    char turn_host[128];
    int32_t turn_port;
    char turn_user[192];
    char turn_pass[128];
};

// One engine signal: kind 1..6, a flag and its text.
struct qnet_ice_signal {
    int32_t kind;
    int32_t flag;
    const char* text;
};

typedef void (*qnet_ice_emit_fn)(const qnet_ice_signal* sig, void* user);

// State names: 0 idle, 1 gathering, 2 connecting, 3 connected,
// 4 completed, 5 failed; any other value "unknown".
const char* qnet_ice_state_name(int state);

// Data link of a mod transfer. open sets *out null and returns -1.
int qnet_ice_xfer_open(qnet_ice_xfer** out, const qnet_ice_servers* servers, qnet_ice_emit_fn emit, void* user);
void qnet_ice_xfer_close(qnet_ice_xfer** link);
void qnet_ice_xfer_push_signal(qnet_ice_xfer* link, int kind, int flag, const char* text);
void qnet_ice_xfer_pump(qnet_ice_xfer* link);
void qnet_ice_xfer_fail(qnet_ice_xfer* link, const char* reason);
int qnet_ice_xfer_state(const qnet_ice_xfer* link);
void qnet_ice_xfer_path(const qnet_ice_xfer* link, char* out, size_t size);
// Takes ownership of block (malloc'd): frees it and returns -1.
int qnet_ice_xfer_queue_blob(qnet_ice_xfer* link, void* block, uint32_t length);
int qnet_ice_xfer_send_idle(const qnet_ice_xfer* link);
int qnet_ice_xfer_take_blob(qnet_ice_xfer* link, void** block, uint32_t* length);
int qnet_ice_xfer_progress(const qnet_ice_xfer* link);
int qnet_ice_xfer_failed(const qnet_ice_xfer* link);

// Round-trip probes. open sets *out null and returns -1.
int qnet_ice_rtt_open(qnet_ice_rtt** out, const qnet_ice_servers* servers, qnet_ice_emit_fn emit, void* user);
void qnet_ice_rtt_close(qnet_ice_rtt** probe);
void qnet_ice_rtt_push_signal(qnet_ice_rtt* probe, int kind, int flag, const char* text);
void qnet_ice_rtt_pump(qnet_ice_rtt* probe);
int qnet_ice_rtt_state(const qnet_ice_rtt* probe);
int qnet_ice_rtt_ms(const qnet_ice_rtt* probe);
int qnet_ice_rtt_samples(const qnet_ice_rtt* probe);
void qnet_ice_rtt_selected_path(const qnet_ice_rtt* probe, char* out, size_t size);

// The host ICE hub.
struct qnet_host_ice_peer_in {
    char player_id[40];
    int32_t seat;
};

struct qnet_host_ice_config {
    int32_t host;
    int32_t local_seat;
    int32_t wanted;
    int32_t peer_count;
    qnet_host_ice_peer_in peers[8];
    char stun_host[128];
    int32_t stun_port;
    char bind[64];  // local bind address; "" takes QNET_HOST_ICE_BIND
    int (*send_signal)(const char* to, int type, int flag, const char* text);
    int (*send_json)(const char* json);
};

struct qnet_host_ice_status_info {
    int32_t role;  // 0 off, 1 host, 2 guest
    int32_t peer_count;
    int32_t rejected;
    char path[8];
};

struct qnet_host_ice {
    int32_t role;
    int32_t peer_count;
    qnet_host_ice_peer_in peers[8];
    char stun_host[128];
    int32_t stun_port;
    char bind[64];  // the configured bind, else QNET_HOST_ICE_BIND's, else ""
    int (*send_signal)(const char* to, int type, int flag, const char* text);
    int (*send_json)(const char* json);
    int32_t rejected;
    char path[8];
    int32_t reported;
    uint32_t path_reports;
    char host_id[40];  // on a guest, the host's player id
    qnet_sig_hold hold;
};

int qnet_host_ice_available(void);
qnet_host_ice* qnet_host_ice_create(void);
void qnet_host_ice_destroy(qnet_host_ice** hub);
void qnet_host_ice_destroy_agent(qnet_ice_agent* agent);
int qnet_host_ice_sig_is_ours(int type);
// A host ICE signal (131..136) from a member: 0 taken (held until a peer
// entry exists), -1 refused (counted in `rejected`) or not held.
int qnet_host_ice_push_signal(qnet_host_ice* hub, const char* from, int seat, int type, int flag, const char* text);
void qnet_host_ice_update(qnet_host_ice* hub, const qnet_host_ice_config* cfg);
int qnet_host_ice_peer_rtt_ms(const qnet_host_ice* hub, int seat);
void qnet_host_ice_status(const qnet_host_ice* hub, qnet_host_ice_status_info* out);
int qnet_host_ice_held_count(const qnet_host_ice* hub, const char* player_id);
int qnet_host_ice_peer_completed(const qnet_host_ice* hub, const char* player_id);
qnet_ice_agent* qnet_host_ice_take_completed(qnet_host_ice* hub, const char* player_id);
