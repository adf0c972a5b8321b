// The session's face towards the rollback driver: local input placement,
// remote input reads and arrival ages, the simulation tick, and the six
// rollback control messages plus the mod-set pair. Received control messages
// are filtered (stale epoch, own sender, rollback peer), de-duplicated and
// kept in fixed first-in first-out queues until the driver takes them.
#include <cstdio>
#include <cstring>

#include "net/core/qnet_session_impl.h"

namespace {

// Size of the stack buffer that each send function encodes into, and the upper limit that
// qnet_session_send_modset checks its result against.
constexpr int kBuf = QNET_MAX_DATAGRAM;

// Index of the i-th oldest entry of a queue of `cap` entries.
int at(const qnet_fifo &f, int i, int cap) { return (f.head + i) % cap; }

// Slot for a new entry, or -1 when full.
int push(qnet_fifo &f, int cap) {
    if (f.count >= cap) return -1;
    // The tail is not stored but derived from head and count. With head 6, count 3 and cap 8 the
    // new entry lands at (6 + 3) % 8 = 1. The index must be taken before count grows, or it would
    // point one slot too far.
    int idx = at(f, f.count, cap);
    ++f.count;
    return idx;
}

// Index of the oldest entry, which is removed; -1 when empty.
int pop(qnet_fifo &f, int cap) {
    if (f.count == 0) return -1;
    int idx = f.head;
    // Only the indices move; the popped entry keeps its contents until a later push reuses the
    // slot. Callers rely on this when they read the entry after popping it.
    f.head = (f.head + 1) % cap;
    --f.count;
    return idx;
}

void note_drop(qnet_session *s, const char *name) {
    ++s->rb_dropped;
    // Logs the 1st drop, then the 64th, 128th and so on, so a host that stops draining does not
    // flood stderr. The counter itself still covers each call.
    if (s->rb_dropped == 1 || s->rb_dropped % 64 == 0) {
        std::fprintf(stderr,
                     "qarn_net: %s dropped -- episode-control queue full (%d entries, %u dropped this session); the "
                     "host is not draining rb_* messages between pumps\n",
                     name, QNET_RBQ, s->rb_dropped);
        std::fflush(stderr);
    }
}

// Full-queue rule of SEAL_ROWS, BASELINE and POST: the oldest entry gives way
// to a newer first word; returns the slot for the new entry or -1 (dropped).
template <typename E>
int push_evicting(qnet_session *s, qnet_fifo &f, E *q, uint32_t first_word, const char *name) {
    int idx = push(f, QNET_RBQ);
    if (idx >= 0) return idx;
    // The signed difference orders first words across 32-bit wraparound. A head of 0xFFFFFFFE
    // against a new word 1 gives 0xFFFFFFFD, or -3, so the head counts as older and is evicted. On
    // equal words the difference is 0 and the new entry is dropped instead.
    if (int32_t(q[f.head].w[0] - first_word) < 0) {
        // Popping from a full queue frees exactly one slot, so the push that follows cannot fail.
        // An eviction does not go through note_drop and is not counted in rb_dropped.
        pop(f, QNET_RBQ);
        return push(f, QNET_RBQ);
    }
    note_drop(s, name);
    return -1;
}

// A negative rb_peer means no peer is set, and then nothing is filtered out here.
bool peer_filtered(const qnet_session *s, int from) { return s->rb_peer >= 0 && from != s->rb_peer; }

// Queues a sync message unless an identical one from the same sender is still waiting. Once the
// driver has taken the entry, a repeat is queued again, because only waiting entries are compared.
// A full queue drops the newcomer and keeps what it holds.
void on_sync(qnet_session *s, const qnet_wire_msg &m, int from) {
    if (peer_filtered(s, from)) return;
    for (int i = 0; i < s->f_sync.count; ++i) {
        const qnet_rbq_sync &e = s->q_sync[at(s->f_sync, i, QNET_RBQ)];
        if (e.from == from && !std::memcmp(e.w, m.words, sizeof e.w) && e.arg == m.rb_arg && e.kind == m.rb_kind &&
            e.flags == m.rb_flags)
            return;
    }
    int idx = push(s->f_sync, QNET_RBQ);
    if (idx < 0) return note_drop(s, "RB_SYNC");
    qnet_rbq_sync &e = s->q_sync[idx];
    e.from = from;
    std::memcpy(e.w, m.words, sizeof e.w);
    e.arg = m.rb_arg;
    e.kind = m.rb_kind;
    e.flags = m.rb_flags;
}

void on_rows(qnet_session *s, const qnet_wire_msg &m, int from) {
    for (int i = 0; i < s->f_rows.count; ++i) {
        const qnet_rbq_rows &e = s->q_rows[at(s->f_rows, i, QNET_RBQ)];
        // The row bytes are not compared: sender, header words, first row, arg and row count alone
        // decide that a message is a repeat.
        if (e.from == from && !std::memcmp(e.w, m.words, sizeof e.w) && e.first_row == m.words[3] &&
            e.arg == m.rb_arg && e.count == m.row_count)
            return;
    }
    int idx = push_evicting(s, s->f_rows, s->q_rows, m.words[0], "RB_SEAL_ROWS");
    if (idx < 0) return;
    qnet_rbq_rows &e = s->q_rows[idx];
    e.from = from;
    std::memcpy(e.w, m.words, sizeof e.w);
    e.arg = m.rb_arg;
    e.first_row = m.words[3];
    e.count = m.row_count;
    std::memcpy(e.rows, m.rows, sizeof e.rows);
}

void on_baseline(qnet_session *s, const qnet_wire_msg &m, int from) {
    if (peer_filtered(s, from)) return;
    for (int i = 0; i < s->f_base.count; ++i) {
        qnet_rbq_base &e = s->q_base[at(s->f_base, i, QNET_RBQ)];
        // Sender plus the first two words identify a baseline. A later message with the same key
        // overwrites the other four words in place, so the driver sees the newest values while the
        // entry keeps its position in the queue.
        if (e.from == from && e.w[0] == m.words[0] && e.w[1] == m.words[1]) {
            std::memcpy(e.w + 2, m.words + 2, 4 * sizeof(uint32_t));
            return;
        }
    }
    int idx = push_evicting(s, s->f_base, s->q_base, m.words[0], "RB_BASELINE");
    if (idx < 0) return;
    s->q_base[idx].from = from;
    std::memcpy(s->q_base[idx].w, m.words, sizeof s->q_base[idx].w);
}

void on_post(qnet_session *s, const qnet_wire_msg &m, int from) {
    if (peer_filtered(s, from)) return;
    for (int i = 0; i < s->f_post.count; ++i) {
        qnet_rbq_post &e = s->q_post[at(s->f_post, i, QNET_RBQ)];
        // Same keying as in on_baseline: a repeat updates the last two words and the flag of the
        // waiting entry rather than taking a second slot.
        if (e.from == from && e.w[0] == m.words[0] && e.w[1] == m.words[1]) {
            e.w[2] = m.words[2];
            e.w[3] = m.words[3];
            e.flag = m.post_flag;
            return;
        }
    }
    int idx = push_evicting(s, s->f_post, s->q_post, m.words[0], "RB_POST");
    if (idx < 0) return;
    qnet_rbq_post &e = s->q_post[idx];
    e.from = from;
    std::memcpy(e.w, m.words, sizeof e.w);
    e.flag = m.post_flag;
}

// Commits are neither compared nor merged. When the queue is full the oldest entry gives way
// whatever its words are, with no drop counted, so the latest QNET_RBQ_COMMIT commits are the ones
// kept.
void on_commit(qnet_session *s, const qnet_wire_msg &m, int from) {
    int idx = push(s->f_commit, QNET_RBQ_COMMIT);
    if (idx < 0) {
        pop(s->f_commit, QNET_RBQ_COMMIT);
        idx = push(s->f_commit, QNET_RBQ_COMMIT);
    }
    s->q_commit[idx].from = from;
    s->q_commit[idx].w[0] = m.words[0];
    s->q_commit[idx].w[1] = m.words[1];
}

void on_resolved(qnet_session *s, const qnet_wire_msg &m, int from) {
    for (int i = 0; i < s->f_res.count; ++i) {
        qnet_rbq_resolved &e = s->q_res[at(s->f_res, i, QNET_RBQ)];
        // At most one entry waits per sender. Its word only moves forward, judged by a
        // wraparound-safe signed difference: with 10 waiting, 12 replaces it and 9 is ignored.
        if (e.from == from) {
            if (int32_t(m.words[0] - e.w) > 0) e.w = m.words[0];
            return;
        }
    }
    int idx = push(s->f_res, QNET_RBQ);
    if (idx < 0) return note_drop(s, "RB_RESOLVED");
    s->q_res[idx].from = from;
    s->q_res[idx].w = m.words[0];
}

// Sends an encoded control message (tagged with the epoch by send_raw).
int send_ctrl(qnet_session *s, uint8_t *b, int n) {
    // The encoders' result is passed straight in as n, so a failed encoding (zero or less) ends
    // here and nothing is sent. A return of 0 means the message was handed to send_raw, not that
    // it arrived.
    if (n <= 0) return -1;
    qnet_session_send_raw(s, b, n);
    return 0;
}

// Packs one row into nine bytes, with buttons low byte first: 0x1234 becomes 0x34, 0x12. The tick
// is not written, since the receiver rebuilds it from the first row number. row_from_wire must
// mirror this layout byte for byte.
void row_to_wire(const qnet_input_row &r, uint8_t *w) {
    w[0] = uint8_t(r.buttons);
    w[1] = uint8_t(r.buttons >> 8);
    w[2] = uint8_t(r.stick_x);
    w[3] = uint8_t(r.stick_y);
    w[4] = r.aux0;
    w[5] = r.predicted;
    w[6] = r.present;
    w[7] = r.aux1;
    w[8] = r.aux2;
}

void row_from_wire(const uint8_t *w, uint32_t tick, qnet_input_row *r) {
    std::memset(r, 0, sizeof *r);
    // The caller supplies the tick as first_row plus the row's index: with first_row 500, the
    // third row gets tick 502.
    r->tick = tick;
    r->buttons = uint16_t(w[0] | w[1] << 8);
    // The cast through int8_t restores the sign that was dropped on packing: byte 0xFF reads back
    // as -1, not 255.
    r->stick_x = int8_t(w[2]);
    r->stick_y = int8_t(w[3]);
    r->aux0 = w[4];
    r->predicted = w[5];
    r->present = w[6];
    r->aux1 = w[7];
    r->aux2 = w[8];
}

// Remembers the sender of the entry just taken, because the take functions have no output for it.
// qnet_session_rb_last_take_from reads it back.
void take_from(qnet_session *s, int32_t from) { s->last_take_from = from; }

}  // namespace

void qnet_session_rb_on_msg(qnet_session *s, const qnet_wire_msg *m, int from) {
    // Ignores messages carrying this session's own slot and negative senders, before any handler
    // stores the sender or uses it as an index.
    if (from == s->wire_slot || from < 0) return;
    switch (m->type) {
    case QNET_MSG_RB_SYNC: on_sync(s, *m, from); break;
    case QNET_MSG_RB_SEAL_ROWS: on_rows(s, *m, from); break;
    case QNET_MSG_RB_BASELINE: on_baseline(s, *m, from); break;
    case QNET_MSG_RB_POST: on_post(s, *m, from); break;
    case QNET_MSG_RB_FRAME_COMMIT: on_commit(s, *m, from); break;
    case QNET_MSG_RB_RESOLVED: on_resolved(s, *m, from); break;
    case QNET_MSG_MODSET:
        // Only the latest mod-set text is kept; a newer one overwrites a text not yet taken. The
        // size limit of snprintf cuts an overlong text and still terminates it.
        std::snprintf(s->modset, sizeof s->modset, "%s", m->text);
        s->modset_fresh = 1;
        break;
    case QNET_MSG_MODSET_ACK:
        // The sender is used as an array index and as a shift count below, so it has to be a real
        // seat.
        if (from >= QNET_SEATS) break;
        std::snprintf(s->modset_ack[from], sizeof s->modset_ack[from], "%s", m->ack_text);
        s->modset_ack_status[from] = m->status;
        // One bit per seat marks a waiting acknowledgement. A second one from the same seat
        // replaces the text and status but remains a single pending item.
        s->modset_ack_mask |= 1u << from;
        break;
    default: break;
    }
}

// Empties the six rollback queues by resetting their indices. The drop counter, the last sender
// and the mod-set state are left as they are.
void qnet_session_rb_clear(qnet_session *s) {
    s->f_sync = s->f_rows = s->f_base = s->f_post = s->f_commit = s->f_res = qnet_fifo{};
}

// Makes sure the local ring holds input for each tick from the current one up to the input delay,
// then sends a bundle. It refuses unless the session is in state 3 and tick equals sim_tick, so
// set the simulation tick first.
int qnet_session_prepare_local_tip(qnet_session *s, uint32_t tick) {
    if (!s || s->state != 3 || tick != s->sim_tick) return 0;
    // If tick plus delay would pass the 32-bit range, no input is stored, but the bundle is still
    // sent.
    if (uint64_t(tick) + s->delay <= 0xFFFFFFFFull) {
        bool sampled = false;
        qnet_input_frame sample{};
        // The counter is 64 bits wide because a 32-bit one could never exceed an end value of
        // 0xFFFFFFFF, and the loop would not finish.
        for (uint64_t t = tick; t <= uint64_t(tick) + s->delay; ++t) {
            // Stored input is never replaced, as it may already have been sent. With delay 3 at
            // tick 100, ticks 100 to 102 are normally present and only 103 is filled. If the delay
            // then grows to 5, tick 101 fills 104 to 106 from one sample.
            if (qnet_session_ring_has(&s->local_ring, uint32_t(t))) continue;
            // The callback runs at most once per call, and only if some tick is missing. Without a
            // callback the sample stays zeroed, which gives an empty frame.
            if (!sampled) {
                if (s->cb.sample_local) s->cb.sample_local(tick, &sample, s->cb.user);
                // The clamp must come before the memset, whose size is the remaining space; a
                // longer length would make that subtraction go negative. Zeroing the tail keeps
                // unused bytes the same from frame to frame.
                if (sample.length > QNET_INPUT_MAX_BYTES) sample.length = QNET_INPUT_MAX_BYTES;
                std::memset(sample.bytes + sample.length, 0, QNET_INPUT_MAX_BYTES - sample.length);
                sampled = true;
            }
            qnet_input_frame f = sample;
            f.tick = uint32_t(t);
            f.valid = 1;
            qnet_ring_store(&s->local_ring, &f);
        }
    }
    qnet_session_send_bundle(s, 0);
    return 1;
}

int qnet_session_peek_input(qnet_session *s, int seat, uint32_t tick, qnet_input_frame *out) {
    if (!s || seat < 0 || seat >= s->cfg.slots) return 0;
    const qnet_input_ring *r = seat == s->cfg.local_slot ? &s->local_ring : &s->remote[seat];
    return qnet_ring_get(r, tick, out);
}

int qnet_session_peek_remote_input(qnet_session *s, int seat, uint32_t tick, qnet_input_frame *out) {
    if (!s || seat < 0 || seat >= s->cfg.slots || seat == s->cfg.local_slot) return 0;
    // An occupied seat reports only what has really arrived. An unoccupied one falls through to a
    // zeroed frame marked valid, so a simulation does not wait for input that nobody will send.
    if (qnet_session_seat_occupied(s, seat)) return out ? qnet_ring_get(&s->remote[seat], tick, out) : 0;
    if (out) {
        std::memset(out, 0, sizeof *out);
        out->tick = tick;
        out->valid = 1;
    }
    return 1;
}

int qnet_session_remote_tip(qnet_session *s, int seat, uint32_t *out) {
    if (!s || seat == s->cfg.local_slot || !qnet_session_seat_occupied(s, seat)) return 0;
    if (out) *out = qnet_ring_highest_valid(&s->remote[seat]);
    return 1;
}

int32_t qnet_session_remote_arrival_age_ms(qnet_session *s, int seat, uint32_t tick) {
    if (!s || seat < 0 || seat >= QNET_SEATS || seat >= s->cfg.slots || seat == s->cfg.local_slot) return -1;
    int p = tick % QNET_RING_SIZE;
    // Ticks that differ by a multiple of QNET_RING_SIZE share a slot, so the stored tick must
    // match too. Otherwise the age of another tick's arrival would be returned. -1 means no
    // arrival is known.
    if (!s->arrival_have[seat][p] || s->arrival_tick[seat][p] != tick) return -1;
    uint64_t now = qnet_session_now(s);
    // The subtraction is unsigned, so a clock reading earlier than the arrival is reported as age
    // 0 instead of wrapping to a huge value.
    return now >= s->arrival_ms[seat][p] ? int32_t(now - s->arrival_ms[seat][p]) : 0;
}

void qnet_session_set_sim_tick(qnet_session *s, uint32_t tick) {
    if (!s) return;
    s->sim_tick = tick;
    // This call receives only the session, so sim_tick has to be stored before it for the new tick
    // to be visible there.
    qnet_session_commit_due_delay(s);
}

void qnet_session_clear_remote_inputs(qnet_session *s) {
    if (!s) return;
    for (int k = 0; k < QNET_SEATS; ++k) {
        // The local ring is kept, while the gap and acknowledgement state below is reset for all
        // seats, the local one included.
        if (k != s->cfg.local_slot) qnet_ring_clear(&s->remote[k]);
        s->gap_free[k] = 0xFFFFFFFFu;
        s->seat_ack_have[k] = 0;
        s->seat_ack[k] = 0;
    }
    s->peer_ack = 0;
}

void qnet_session_set_rb_peer_slot(qnet_session *s, int seat) {
    // Any negative seat is stored as -1, which peer_filtered reads as no filter. Entries already
    // queued are not checked again when the peer changes.
    if (s) s->rb_peer = seat < 0 ? -1 : seat;
}

int qnet_session_send_rb_sync(qnet_session *s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint8_t arg,
                              uint8_t kind, uint8_t flags) {
    if (!s || s->state != 3) return -1;
    uint8_t b[kBuf];
    return send_ctrl(s, b,
                     qnet_proto_encode_rb_sync(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, w1, w2, w3, w4,
                                               arg, kind, flags));
}

// Converts the rows to their byte form and sends them in one message. Null rows are accepted only
// with count 0. Rows beyond QNET_SEAL_ROWS_MAX are left out while the call can still return 0, so
// a caller with more must split them and advance first_row.
int qnet_session_send_rb_seal_rows(qnet_session *s, uint32_t w1, uint32_t w2, uint32_t w3, uint8_t arg,
                                   uint32_t first_row, const qnet_input_row *rows, int count) {
    if (!s || s->state != 3 || count < 0 || (count > 0 && !rows)) return -1;
    if (count > QNET_SEAL_ROWS_MAX) count = QNET_SEAL_ROWS_MAX;
    uint8_t staged[QNET_SEAL_ROWS_MAX * QNET_SEAL_ROW_STAGED] = {};
    for (int i = 0; i < count; ++i) row_to_wire(rows[i], staged + QNET_SEAL_ROW_STAGED * i);
    uint8_t b[kBuf];
    return send_ctrl(s, b,
                     qnet_proto_encode_rb_seal_rows(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, w1, w2, w3,
                                                    arg, first_row, staged, count));
}

int qnet_session_send_rb_baseline(qnet_session *s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5,
                                  uint32_t w6) {
    if (!s || s->state != 3) return -1;
    uint8_t b[kBuf];
    return send_ctrl(s, b,
                     qnet_proto_encode_rb_baseline(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, w1, w2, w3,
                                                   w4, w5, w6));
}

int qnet_session_send_rb_post(qnet_session *s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint8_t flag) {
    if (!s || s->state != 3) return -1;
    uint8_t b[kBuf];
    return send_ctrl(
        s, b, qnet_proto_encode_rb_post(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, w1, w2, w3, w4, flag));
}

int qnet_session_send_rb_frame_commit(qnet_session *s, uint32_t w1, uint32_t w2) {
    if (!s || s->state != 3) return -1;
    uint8_t b[kBuf];
    return send_ctrl(s, b,
                     qnet_proto_encode_rb_frame_commit(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, w1, w2));
}

int qnet_session_send_rb_resolved(qnet_session *s, uint32_t w1) {
    if (!s || s->state != 3) return -1;
    uint8_t b[kBuf];
    return send_ctrl(s, b, qnet_proto_encode_rb_resolved(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, w1));
}

// Like the other queue takes, this removes the oldest entry and returns 1, or returns 0 when none
// waits. Output pointers may be null; the entry is consumed all the same, so a skipped field
// cannot be fetched later.
int qnet_session_take_rb_sync(qnet_session *s, uint32_t *w1, uint32_t *w2, uint32_t *w3, uint32_t *w4, uint8_t *arg,
                              uint8_t *kind, uint8_t *flags) {
    if (!s) return 0;
    int idx = pop(s->f_sync, QNET_RBQ);
    if (idx < 0) return 0;
    const qnet_rbq_sync &e = s->q_sync[idx];
    if (w1) *w1 = e.w[0];
    if (w2) *w2 = e.w[1];
    if (w3) *w3 = e.w[2];
    if (w4) *w4 = e.w[3];
    if (arg) *arg = e.arg;
    if (kind) *kind = e.kind;
    if (flags) *flags = e.flags;
    take_from(s, e.from);
    return 1;
}

int qnet_session_take_rb_seal_rows(qnet_session *s, uint32_t *w1, uint32_t *w2, uint32_t *w3, uint8_t *arg,
                                   uint32_t *first_row, qnet_input_row *rows, uint16_t *count) {
    if (!s) return 0;
    int idx = pop(s->f_rows, QNET_RBQ);
    if (idx < 0) return 0;
    const qnet_rbq_rows &e = s->q_rows[idx];
    if (w1) *w1 = e.w[0];
    if (w2) *w2 = e.w[1];
    if (w3) *w3 = e.w[2];
    if (arg) *arg = e.arg;
    if (first_row) *first_row = e.first_row;
    // The rows array needs room for the entry's full count, which is only reported through count
    // below. Size it for the largest possible message beforehand.
    if (rows)
        for (int i = 0; i < e.count; ++i) row_from_wire(e.rows[i], e.first_row + uint32_t(i), &rows[i]);
    if (count) *count = e.count;
    take_from(s, e.from);
    return 1;
}

int qnet_session_take_rb_baseline(qnet_session *s, uint32_t words[6]) {
    if (!s) return 0;
    int idx = pop(s->f_base, QNET_RBQ);
    if (idx < 0) return 0;
    // The size comes from the entry's own array, since words is really a pointer here and its
    // sizeof would be that of a pointer.
    if (words) std::memcpy(words, s->q_base[idx].w, sizeof s->q_base[idx].w);
    take_from(s, s->q_base[idx].from);
    return 1;
}

int qnet_session_take_rb_post(qnet_session *s, uint32_t words[4], uint8_t *flag) {
    if (!s) return 0;
    int idx = pop(s->f_post, QNET_RBQ);
    if (idx < 0) return 0;
    if (words) std::memcpy(words, s->q_post[idx].w, sizeof s->q_post[idx].w);
    if (flag) *flag = s->q_post[idx].flag;
    take_from(s, s->q_post[idx].from);
    return 1;
}

int qnet_session_take_rb_frame_commit(qnet_session *s, uint32_t *w1, uint32_t *w2) {
    if (!s) return 0;
    int idx = pop(s->f_commit, QNET_RBQ_COMMIT);
    if (idx < 0) return 0;
    if (w1) *w1 = s->q_commit[idx].w[0];
    if (w2) *w2 = s->q_commit[idx].w[1];
    take_from(s, s->q_commit[idx].from);
    return 1;
}

int qnet_session_take_rb_resolved(qnet_session *s, uint32_t *w1) {
    if (!s) return 0;
    int idx = pop(s->f_res, QNET_RBQ);
    if (idx < 0) return 0;
    if (w1) *w1 = s->q_res[idx].w;
    take_from(s, s->q_res[idx].from);
    return 1;
}

// Valid for the latest successful take of a rollback message or mod-set acknowledgement, so read
// it before the next take. An empty queue leaves the old value, and qnet_session_take_modset does
// not set it.
int qnet_session_rb_last_take_from(qnet_session *s) { return s ? s->last_take_from : -1; }
uint32_t qnet_session_rb_ctrl_dropped(qnet_session *s) { return s ? s->rb_dropped : 0; }

int qnet_session_send_modset(qnet_session *s, const char *text) {
    if (!s || s->state != 3) return -1;
    // The 64 spare bytes let a message slightly over the datagram limit be encoded, so that the
    // check on n can then refuse it.
    uint8_t b[kBuf + 64];
    int n = qnet_proto_encode_modset(b, sizeof b, s->cfg.tag, s->cfg.session_id, s->wire_slot, text);
    if (n <= 0 || n > kBuf) return -1;
    qnet_session_send_raw(s, b, n);
    return 0;
}

int qnet_session_take_modset(qnet_session *s, char *out, size_t size) {
    if (!s || !s->modset_fresh) return 0;
    s->modset_fresh = 0;
    size_t len = std::strlen(s->modset);
    // The text is copied whole or not at all: ten characters need a size of at least 11 for the
    // terminator.
    if (!out || len >= size) return 0;
    std::memcpy(out, s->modset, len + 1);
    return 1;
}

int qnet_session_send_modset_ack(qnet_session *s, uint8_t status, const char *text) {
    if (!s || s->state != 3) return -1;
    uint8_t b[kBuf];
    return send_ctrl(
        s, b, qnet_proto_encode_modset_ack(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, status, text));
}

int qnet_session_take_modset_ack(qnet_session *s, uint8_t *status, char *out, size_t size) {
    if (!s || !s->modset_ack_mask) return 0;
    // Picks the lowest waiting seat: mask 0b0110 yields seat 1, then seat 2 on the next call. The
    // zero check above is required because __builtin_ctz is undefined for 0.
    int k = __builtin_ctz(s->modset_ack_mask);
    s->modset_ack_mask &= ~(1u << k);
    take_from(s, k);
    if (status) *status = s->modset_ack_status[k];
    // Unlike qnet_session_take_modset, a small buffer gets a shortened, terminated text and the
    // call still returns 1.
    if (out && size) std::snprintf(out, size, "%s", s->modset_ack[k]);
    return 1;
}
