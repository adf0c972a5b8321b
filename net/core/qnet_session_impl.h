// The session record shared by the session's files (core, blobs, control
// queues, lockstep) and the internal calls between them. Not for callers.
#pragma once
#include <cstdint>

#include "net/core/qnet_session.h"
#include "net/core/qnet_transport.h"

#define QNET_SEATS 8
// 937 * 8 = 7496 bits, so the 7490 chunk bits fit with six to spare; a larger transfer or smaller
// chunks would need a bigger bitmap.
#define QNET_XFER_BITMAP_BYTES 937  // 7490 chunk bits cover 8 MiB
#define QNET_RBQ 32
#define QNET_RBQ_COMMIT 256

struct qnet_out_xfer {
    int32_t active, complete;
    uint8_t op, sub_op;
    uint32_t id, size, checksum;
    uint8_t *data;
    uint8_t receivers;
    uint32_t acked[QNET_SEATS];
    uint64_t last_progress[QNET_SEATS];
    uint32_t cursor;
    uint64_t start_ms, last_begin_ms, last_line_ms;
    uint32_t last_line_acked;
    int32_t line_printed;
    int32_t all_sent;  // the last chunk went out (since the last restart)
    uint32_t window, burst, timeout;
};

struct qnet_in_xfer {
    int32_t active, complete;
    uint8_t op, sub_op;
    uint32_t id, size, checksum, received;
    uint8_t *buf;
    uint64_t last_ack_ms, last_activity_ms;
    uint8_t bitmap[QNET_XFER_BITMAP_BYTES];
};

struct qnet_last_xfer {
    int32_t valid, finished;
    uint32_t id, size, checksum;
    uint8_t op, sub_op;
    uint64_t last_final_ack_ms;
};

struct qnet_probe {
    int32_t active;
    int32_t requester;  // 1 requester, 0 responder
    uint32_t expected, replied, matched;
    int32_t request_pending, own_answer, wait_done;
    uint8_t op, sub_op;
    uint32_t size, checksum;
    uint64_t last_send_ms;
    int32_t last_valid;
    uint8_t last_op, last_sub_op;
    uint32_t last_size, last_checksum;
};

struct qnet_sio_entry {
    uint32_t b;
    uint16_t c, d;
    uint8_t a;
};

struct qnet_rbq_sync { int32_t from; uint32_t w[4]; uint8_t arg, kind, flags; };
struct qnet_rbq_rows {
    int32_t from;
    uint32_t w[3];
    uint8_t arg;
    uint32_t first_row;
    uint16_t count;
    uint8_t rows[QNET_SEAL_ROWS_MAX][QNET_SEAL_ROW_BYTES];
};
struct qnet_rbq_base { int32_t from; uint32_t w[6]; };
struct qnet_rbq_post { int32_t from; uint32_t w[4]; uint8_t flag; };
struct qnet_rbq_commit { int32_t from; uint32_t w[2]; };
struct qnet_rbq_resolved { int32_t from; uint32_t w; };

// A first-in first-out index over a fixed array.
struct qnet_fifo {
    // The array's length is not kept here, so code using an index must pair it with the right
    // capacity: QNET_RBQ_COMMIT for f_commit, QNET_RBQ for the other rollback queues, 32 for
    // sio_q.
    int32_t head, count;
};

// The masks hold one bit per seat. A seat enters received when its profile is in, announced when
// its chosen bit and token matched ours, and confirmed when its announcement lists our seat.
// Admission waits for announced == all_mask; resending stops at confirmed == all_mask.
struct qnet_profiles {
    int32_t active, failed;
    // Nonzero, and the same on all peers: a message carrying another value fails the negotiation.
    uint32_t value;
    uint32_t all_mask, received, announced, confirmed;
    uint32_t chosen_bit, token;
    // chosen_bit is a bit number from 0 to 31, not a mask; it and token count only once chosen is
    // 1.
    int32_t chosen;
    // Word 2 is the capability mask, with bit 0 mandatory; word 3 must stay below 256 because it
    // travels in a one-byte field.
    uint32_t profile[QNET_SEATS][4];
    uint64_t last_send_ms;
    // Lets the pump send at once instead of waiting out the resend interval; cleared by the send.
    int32_t send_now;
};

struct qnet_session {
    qnet_session_config cfg;
    qnet_session_callbacks cb;
    qnet_transport transport;
    int32_t observer, host;
    uint8_t wire_slot;
    int32_t state;  // 0 idle, 1 linking, 2 peer heard, 3 running
    int32_t started;  // a transport start succeeded once
    // Frames are filed under the tick they are meant for: input sampled at tick t goes in as t +
    // delay.
    qnet_input_ring local_ring;
    qnet_input_ring remote[QNET_SEATS];
    // handshake
    int32_t ready[QNET_SEATS];
    int32_t start_sent;
    uint64_t last_hello_ms, last_ready_ms;
    int32_t hello_sent, ready_sent;
    // delay
    uint8_t delay;
    int32_t pending;
    uint8_t pending_delay;
    uint32_t pending_tick;
    uint64_t last_delay_sync_ms;
    int32_t delay_sync_sent;
    // The one tick that can be admitted now; admission compares against it but does not advance it
    // itself.
    uint32_t sim_tick;
    // acknowledgements
    uint32_t peer_ack;
    uint32_t gap_free[QNET_SEATS];
    uint32_t seat_ack[QNET_SEATS];
    int32_t seat_ack_have[QNET_SEATS];
    uint64_t last_bundle_ms;
    uint32_t last_bundle_tip;
    int32_t bundle_sent;
    // lockstep
    uint32_t lconf_tick[QNET_RING_SIZE], lconf_value[QNET_RING_SIZE];
    // Slots are reused every QNET_RING_SIZE ticks, so a set flag proves nothing until the tick
    // stored beside it is compared too; the same holds for rconf_have.
    uint8_t lconf_have[QNET_RING_SIZE];
    // 0 means not sent yet, so a send at clock time 0 is stored as 1.
    uint64_t lconf_sent_ms[QNET_RING_SIZE];
    uint32_t rconf_tick[QNET_RING_SIZE][QNET_SEATS], rconf_value[QNET_RING_SIZE][QNET_SEATS];
    uint8_t rconf_have[QNET_RING_SIZE][QNET_SEATS];
    // Once set, admissions are refused until qnet_session_confirm_clear.
    int32_t desync;
    uint32_t desync_tick, desync_local, desync_remote;
    int32_t stall_reason;
    // stall_streak counts refusals in a row: one wait of five refused attempts adds 5 to it but
    // only 1 to stall_episodes.
    uint32_t stall_streak, admitted, stall_episodes;
    uint64_t stall_start_ms;
    // stall_ms keeps the length of a stall through the admission that ends it and drops to 0 at
    // the next admission that did not have to wait.
    int32_t stall_ms, stall_max_ms;
    // liveness
    uint64_t last_rx_ms;
    int32_t rx_any;
    uint64_t link_start_ms;  // monotonic clock
    int32_t peer_bye;
    uint64_t heard_ms[QNET_SEATS];
    uint32_t bye_mask;
    uint8_t bye_reason[QNET_SEATS];  // per seat, from its first BYE
    uint8_t own_bye_reason;          // what this peer's BYE says
    // process ids: this session's (random, carried by HELLO, READY and
    // START), each player seat's as first heard (0 unknown), and the seats
    // whose process was replaced by a new one while running
    uint32_t process_id;
    uint32_t peer_process[QNET_SEATS];
    uint32_t replaced_mask;
    uint64_t arrival_ms[QNET_SEATS][QNET_RING_SIZE];
    uint32_t arrival_tick[QNET_SEATS][QNET_RING_SIZE];
    uint8_t arrival_have[QNET_SEATS][QNET_RING_SIZE];
    uint16_t epoch;
    // hold alone does not stop admission; a transfer or a probe must be active as well.
    int32_t suppress, hold;
    uint8_t refused_version;
    uint32_t rx_count, tx_bundles;
    qnet_profiles prof;
    // blob channel
    qnet_out_xfer out;
    uint32_t xfer_counter;
    qnet_in_xfer in[QNET_SEATS];
    qnet_last_xfer last_in[QNET_SEATS];
    int32_t current;  // -1, a seat, or 8 (outgoing)
    qnet_probe probe;
    qnet_sio_entry sio[32];
    qnet_fifo sio_q;
    // rollback control
    int32_t rb_peer;
    int32_t last_take_from;
    uint32_t rb_dropped;
    qnet_rbq_sync q_sync[QNET_RBQ];
    qnet_fifo f_sync;
    qnet_rbq_rows q_rows[QNET_RBQ];
    qnet_fifo f_rows;
    qnet_rbq_base q_base[QNET_RBQ];
    qnet_fifo f_base;
    qnet_rbq_post q_post[QNET_RBQ];
    qnet_fifo f_post;
    qnet_rbq_commit q_commit[QNET_RBQ_COMMIT];
    qnet_fifo f_commit;
    qnet_rbq_resolved q_res[QNET_RBQ];
    qnet_fifo f_res;
    char modset[QNET_MODSET_MAX + 1];
    int32_t modset_fresh;
    char modset_ack[QNET_SEATS][QNET_MODSET_ACK_MAX + 1];
    uint8_t modset_ack_status[QNET_SEATS];
    uint32_t modset_ack_mask;
};

// 1 when the ring holds exactly that tick.
inline int qnet_session_ring_has(const qnet_input_ring *ring, uint32_t tick) {
    // Ticks a whole ring apart share a slot, so the stored tick must match as well; otherwise an
    // old frame would pass for the wanted one.
    const qnet_input_frame &f = ring->frames[tick % QNET_RING_SIZE];
    return f.valid && f.tick == tick;
}

// core (qnet_session.cpp)
uint64_t qnet_session_now(const qnet_session *s);
int qnet_session_send_raw(qnet_session *s, uint8_t *buf, int n);
void qnet_session_send_bundle(qnet_session *s, int ignore_hold);
int qnet_session_seat_occupied(const qnet_session *s, int seat);
void qnet_session_recv_pass(qnet_session *s);
void qnet_session_commit_due_delay(qnet_session *s);
int qnet_session_xfer_active(const qnet_session *s);
// blobs (qnet_session_blobs.cpp)
void qnet_session_blob_on_msg(qnet_session *s, const qnet_wire_msg *m, int from);
void qnet_session_blob_pump(qnet_session *s);
void qnet_session_blob_free(qnet_session *s);
void qnet_session_blob_stats(qnet_session *s, qnet_session_stats *out);
void qnet_session_recompute_hold(qnet_session *s);
// control queues (qnet_session_control.cpp)
void qnet_session_rb_on_msg(qnet_session *s, const qnet_wire_msg *m, int from);
void qnet_session_rb_clear(qnet_session *s);
// lockstep (qnet_session_lockstep.cpp)
void qnet_session_confirm_on_msg(qnet_session *s, const qnet_wire_msg *m, int from);
void qnet_session_profiles_on_msg(qnet_session *s, const qnet_wire_msg *m, int from);
void qnet_session_profiles_pump(qnet_session *s);
void qnet_session_confirm_clear(qnet_session *s);
