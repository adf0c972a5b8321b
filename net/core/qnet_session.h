// Peer session: links two to eight seats over a datagram transport, runs the
// HELLO/READY/START handshake, agrees the input delay, exchanges every seat's
// per-tick inputs in redundant acknowledged bundles, tracks liveness and says
// goodbye. Inside it: a reliable blob channel with state probes and serial
// words, the rollback driver's control queues and mod-set exchange, and a
// lockstep admission with input confirmation and profile negotiation.
//
// One opaque heap record per session, owned by the thread that calls it; no
// locks. Every operation accepts a null session (does nothing, returns 0, -1
// or false). Results are 0 for success and -1 for failure unless a line says
// otherwise; predicates return 1 or 0. Only blob transfers allocate; the
// per-frame path does not. A seat that said BYE is sent nothing more.
//
// Liveness: a running match lives only while each seat's process does. Every
// session has a random process id that its HELLO, READY and START carry; a
// seat whose handshake shows another id while running is a new process on
// the old one's address and counts as gone (qnet_session_peer_replaced_mask).
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/core/qnet_input_history.h"
#include "net/core/qnet_proto.h"

struct qnet_session;

struct qnet_session_config {
    uint8_t slots;          // seats, 2..8
    uint8_t local_slot;     // 0..slots-1; equal to slots: observer
    uint8_t observer_slot;  // wire slot of an observer; 0 = local_slot
    uint8_t input_delay;    // initial delay in ticks
    uint8_t input_window;   // ticks every bundle repeats at least (the glue passes 3)
    uint32_t session_id;
    uint32_t tag;           // QNET_TAG_QNET
    uint32_t slot_mask;     // bit k: seat k occupied; 0 = every seat below slots
};

struct qnet_session_callbacks {
    // Fills the zeroed frame for the tick (length and bytes). Required.
    void (*sample_local)(uint32_t tick, qnet_input_frame *frame, void *user);
    // An admitted tick's row (one frame per seat). Required.
    void (*publish)(uint32_t tick, const qnet_input_frame *frames, int slots, void *user);
    // Milliseconds; qnet_os_monotonic_ms when absent.
    uint64_t (*clock)(void *user);
    void *reserved;
    void *user;
};

struct qnet_session_stats {
    uint32_t sim_tick;
    uint8_t delay;
    uint8_t local_slot;
    uint8_t slots;
    int32_t running;
    int32_t peer_bye;
    int64_t rx_idle_ms;
    uint32_t remote_high_tick;
    int32_t remote_lead;
    int32_t stall_reason;
    uint32_t stall_streak;
    uint32_t admitted;
    uint32_t stall_episodes;
    int32_t stall_ms;
    int32_t stall_max_ms;
    int32_t input_desync;
    uint32_t desync_tick;
    uint32_t desync_local;
    uint32_t desync_remote;
    int32_t ice_state;
    char transport[16];
    int32_t xfer_busy;
    uint8_t xfer_op;
    int32_t xfer_outgoing;
    uint32_t xfer_size;
    uint32_t xfer_progress;
    uint32_t rx_datagrams;
    uint32_t tx_bundles;
    uint32_t xfer_receivers;
    uint32_t xfer_done_mask;
    uint32_t xfer_inbound_mask;
    uint32_t probe_expect;
    uint32_t probe_have;
    uint32_t gone_mask;
    int64_t slot_age_ms[8];
    uint32_t replaced_mask;  // player seats a new process took over while running
    // Two seats: the peer's own remote lead as its last input bundle shows it
    // (its acknowledgement of our inputs minus its simulation tick, the tip it
    // sent less the delay); peer_lead_have is 0 until both are known.
    int32_t peer_lead;
    int32_t peer_lead_have;
};

// Lockstep admission stall reasons.
enum qnet_admit_stall {
    QNET_ADMIT_OK = 0,
    QNET_ADMIT_NOT_RUNNING = 1,
    QNET_ADMIT_STATE_XFER = 2,
    QNET_ADMIT_SIM_MISMATCH = 3,
    QNET_ADMIT_DESYNC = 4,
    QNET_ADMIT_WAIT_LOCAL_INPUT = 5,
    QNET_ADMIT_WAIT_REMOTE_INPUT = 6,
    QNET_ADMIT_WAIT_CONFIRM = 7,
};

#define QNET_STATE_MAX_BYTES 8388608u

// --- core ------------------------------------------------------------------
// A new idle session, or null for a missing record, a missing sample_local or
// publish, slots outside 2..8, local_slot above slots, an observer whose
// observer_slot is 1..slots-1, or a failed allocation. Prints nothing.
qnet_session *qnet_session_create(const qnet_session_config *config, const qnet_session_callbacks *callbacks);
void qnet_session_destroy(qnet_session *s);
// Point-to-point UDP ("host:port"; the peer may be null or "" to learn it);
// the state becomes linking. 0 / -1 (the session stays idle).
int qnet_session_start_lan(qnet_session *s, const char *bind_text, const char *peer_text);
// The LAN hub transport (star of seats), given this session's tag, id and wire slot.
int qnet_session_start_lan_hub(qnet_session *s, const char *bind_text);
// ICE is not available here: -1.
int qnet_session_start_ice(qnet_session *s, const void *params);
int qnet_session_start_ice_hub(qnet_session *s, const void *params);
int qnet_session_start_ice_hub_adopt(qnet_session *s, const void *params);
int qnet_session_adopt_ice_agent(qnet_session *s, int seat, void *agent);
void qnet_session_push_signal(qnet_session *s, const char *text);
int qnet_session_push_signal_from(qnet_session *s, int seat, const char *text);
int qnet_session_ice_state(qnet_session *s);  // 0

// One pass of receiving, timers and sending.
void qnet_session_pump(qnet_session *s);
// Waits up to ms for a datagram: 1 readable, 0 otherwise (sleeps without a socket).
int qnet_session_wait_recv(qnet_session *s, int ms);
// Steps the simulation tick (commits a due delay change).
void qnet_session_advance(qnet_session *s);
// BYE three times (nothing once every peer has said BYE), with the reason
// last set by qnet_session_set_bye_reason; -1 when the transport was never
// started.
int qnet_session_send_bye(qnet_session *s);
// The reason (qnet_bye_reason) the next BYE carries; 0 until set.
void qnet_session_set_bye_reason(qnet_session *s, uint8_t reason);
// The reason a seat's first BYE gave (0 for a peer that gives none), or -1
// for an invalid or local seat and a seat that sent no BYE.
int qnet_session_peer_bye_reason(qnet_session *s, int seat);
// Player seats whose process was replaced while running: a HELLO, READY or
// START carried another process id than the one first heard from the seat.
// Such a seat counts as gone; nothing it sends reaches the session any more.
uint32_t qnet_session_peer_replaced_mask(qnet_session *s);
// 1 when a peer said BYE or a player seat was replaced; else with ms 0 0,
// otherwise 1 after ms of silence (see the session notes).
int qnet_session_peer_disconnected(qnet_session *s, uint64_t ms);
void qnet_session_touch_peer_liveness(qnet_session *s);
int qnet_session_peer_gone(qnet_session *s, int seat);
uint32_t qnet_session_peer_gone_mask(qnet_session *s);
int64_t qnet_session_peer_rx_age_ms(qnet_session *s, int seat);
int qnet_session_peer_slot_disconnected(qnet_session *s, int seat, uint64_t ms);
uint32_t qnet_session_disconnected_peers(qnet_session *s, uint64_t ms);
int qnet_session_committed_delay(qnet_session *s);
// 1 when a DELAY_SYNC went out, else 0 (not running, or nothing to change).
int qnet_session_request_delay_change(qnet_session *s, int new_delay);
int qnet_session_local_slot(qnet_session *s);  // -1 without a session
int qnet_session_is_observer(qnet_session *s);
uint32_t qnet_session_sim_tick(qnet_session *s);
int qnet_session_is_running(qnet_session *s);
void qnet_session_get_stats(qnet_session *s, qnet_session_stats *out);
void qnet_session_hard_resync(qnet_session *s);
void qnet_session_set_input_send_suppress(qnet_session *s, int on);
// 0 none refused; the version a refused peer spoke; -1 when that byte was 0 or 255.
int qnet_session_peer_wire_version_mismatch(qnet_session *s);
const char *qnet_version_string(void);  // "0.1.0"
uint32_t qnet_checksum(const void *data, size_t len);

// --- blob channel, probes, serial words ------------------------------------
int qnet_session_state_begin(qnet_session *s, uint8_t op, uint8_t sub_op, const void *data, uint32_t size);
int qnet_session_state_busy(qnet_session *s);
// 1 and the complete blob (the data stays the session's until finished).
int qnet_session_state_take_ready_from(qnet_session *s, int *seat, uint8_t *op, uint8_t *sub_op, const uint8_t **data,
                                       uint32_t *size);
int qnet_session_state_take_ready(qnet_session *s, uint8_t *op, uint8_t *sub_op, const uint8_t **data,
                                  uint32_t *size);
void qnet_session_state_finish_from(qnet_session *s, int seat, int hard);
void qnet_session_state_finish(qnet_session *s, int hard);
int qnet_session_state_drop_peer(qnet_session *s, int seat);
int qnet_session_state_progress(qnet_session *s, int seat, uint32_t *acked, uint32_t *size);
uint32_t qnet_session_state_pending_receivers(qnet_session *s);
uint32_t qnet_session_state_inbound_mask(qnet_session *s);
void qnet_session_prime_delay_inputs(qnet_session *s, const uint8_t *bytes, int length);
int qnet_session_state_probe(qnet_session *s, uint8_t op, uint8_t sub_op, uint32_t size, uint32_t checksum);
int qnet_session_state_probe_take_reply(qnet_session *s, int *all_match);
int qnet_session_state_probe_take_reply_from(qnet_session *s, int seat, int *match);
int qnet_session_state_probe_replies(qnet_session *s, uint32_t *expected, uint32_t *replied, uint32_t *matched);
int qnet_session_state_probe_pending(qnet_session *s, uint8_t *op, uint8_t *sub_op, uint32_t *size,
                                     uint32_t *checksum);
int qnet_session_state_probe_reply(qnet_session *s, int matches);
void qnet_session_state_probe_finish(qnet_session *s);
int qnet_session_send_sio_multi_xfer(qnet_session *s, uint8_t a, uint32_t b, uint16_t c, uint16_t d);
int qnet_session_poll_sio_multi_xfer(qnet_session *s, uint8_t *a, uint32_t *b, uint16_t *c, uint16_t *d);

// --- rollback control channel ----------------------------------------------
// Running and tick == sim tick: samples once and fills tick..tick+delay where
// missing, sends a bundle; 1, else 0.
int qnet_session_prepare_local_tip(qnet_session *s, uint32_t tick);
int qnet_session_peek_input(qnet_session *s, int seat, uint32_t tick, qnet_input_frame *out);
int qnet_session_peek_remote_input(qnet_session *s, int seat, uint32_t tick, qnet_input_frame *out);
int qnet_session_remote_tip(qnet_session *s, int seat, uint32_t *out);
int32_t qnet_session_remote_arrival_age_ms(qnet_session *s, int seat, uint32_t tick);
void qnet_session_set_sim_tick(qnet_session *s, uint32_t tick);
void qnet_session_clear_remote_inputs(qnet_session *s);
void qnet_session_set_rb_peer_slot(qnet_session *s, int seat);
int qnet_session_send_rb_sync(qnet_session *s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint8_t arg,
                              uint8_t kind, uint8_t flags);
int qnet_session_send_rb_seal_rows(qnet_session *s, uint32_t w1, uint32_t w2, uint32_t w3, uint8_t arg,
                                   uint32_t first_row, const qnet_input_row *rows, int count);
int qnet_session_send_rb_baseline(qnet_session *s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5,
                                  uint32_t w6);
int qnet_session_send_rb_post(qnet_session *s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint8_t flag);
int qnet_session_send_rb_frame_commit(qnet_session *s, uint32_t w1, uint32_t w2);
int qnet_session_send_rb_resolved(qnet_session *s, uint32_t w1);
int qnet_session_take_rb_sync(qnet_session *s, uint32_t *w1, uint32_t *w2, uint32_t *w3, uint32_t *w4, uint8_t *arg,
                              uint8_t *kind, uint8_t *flags);
// rows: room for 24.
int qnet_session_take_rb_seal_rows(qnet_session *s, uint32_t *w1, uint32_t *w2, uint32_t *w3, uint8_t *arg,
                                   uint32_t *first_row, qnet_input_row *rows, uint16_t *count);
int qnet_session_take_rb_baseline(qnet_session *s, uint32_t words[6]);
int qnet_session_take_rb_post(qnet_session *s, uint32_t words[4], uint8_t *flag);
int qnet_session_take_rb_frame_commit(qnet_session *s, uint32_t *w1, uint32_t *w2);
int qnet_session_take_rb_resolved(qnet_session *s, uint32_t *w1);
int qnet_session_rb_last_take_from(qnet_session *s);
uint32_t qnet_session_rb_ctrl_dropped(qnet_session *s);
int qnet_session_send_modset(qnet_session *s, const char *text);
int qnet_session_take_modset(qnet_session *s, char *out, size_t size);
int qnet_session_send_modset_ack(qnet_session *s, uint8_t status, const char *text);
int qnet_session_take_modset_ack(qnet_session *s, uint8_t *status, char *out, size_t size);

// --- lockstep admission and profiles ---------------------------------------
int qnet_session_try_admit(qnet_session *s, uint32_t tick);
int qnet_session_input_desync(qnet_session *s, uint32_t *tick, uint32_t *local_value, uint32_t *remote_value);
const char *qnet_admit_stall_name(int reason);
int qnet_session_profiles_begin(qnet_session *s, uint32_t value, const uint32_t profile[4]);
// 1 agreed (bit and token), 0 pending, -1 inactive or failed.
int qnet_session_profiles_status(qnet_session *s, uint32_t *bit, uint32_t *token);
int qnet_session_profiles_peer(qnet_session *s, int seat, uint32_t profile[4]);

// Points the scheduler's session table at these functions.
void qnet_session_install_sched_ops(void);
