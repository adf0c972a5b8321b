// Reliable blob channel: one outgoing transfer to a receiver mask (window,
// burst and go-back-N from the slowest receiver after a timeout), one
// incoming transfer per sending seat reassembled over a chunk bitmap, checked
// by FNV-1a-32 before it is acknowledged whole and offered; state probes and
// the serial-word side channel.
//
// Checksum rule (both ends are this program): a receiver acknowledges the
// full size only after the checksum matched. On a mismatch it prints one
// "qnet_state: " line, forgets what it received and acknowledges 0; a sender
// that already sent its last chunk takes that 0 as "start over" for that
// receiver. A blob announced with a wrong checksum therefore never completes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/core/qnet_session_impl.h"

namespace {

// A transfer may have kWindow bytes beyond the slowest acknowledgement in flight and sends at most
// kBurst chunks per drive_sender call. kTimeout is in milliseconds and also spaces the repeats of
// an unanswered BEGIN.
constexpr int kBuf = QNET_MAX_DATAGRAM;
constexpr uint32_t kWindow = 262144, kBurst = 128, kTimeout = 40;

// Ops that seat 0 may send or ask about. Op 5 is left out because it runs the other way, from
// another seat to seat 0.
bool host_op(uint8_t op) { return op <= 4 || op == 6; }

// Op 5 has seat 0 as its only receiver. Other ops go to the seat in rb_peer when one is set,
// otherwise to every occupied seat but the local one. A result of 0 makes the callers refuse the
// transfer or probe.
uint32_t default_receivers(const qnet_session *s, uint8_t op) {
    if (op == 5) return 1u;
    if (s->rb_peer >= 0) {
        int p = s->rb_peer;
        if (p > 7 || p == s->cfg.local_slot || !qnet_session_seat_occupied(s, p)) return 0;
        return 1u << p;
    }
    uint32_t mask = 0;
    for (int k = 0; k < QNET_SEATS; ++k)
        if (k != s->cfg.local_slot && qnet_session_seat_occupied(s, k)) mask |= 1u << k;
    return mask;
}

// A negative rb_peer turns the filter off; otherwise blob and probe messages from other seats are
// dropped.
bool peer_filtered(const qnet_session *s, int from) { return s->rb_peer >= 0 && from != s->rb_peer; }

void send_ack(qnet_session *s, uint32_t id, uint32_t acked) {
    uint8_t b[kBuf];
    int n = qnet_proto_encode_state_ack(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, id, acked);
    if (n > 0) qnet_session_send_raw(s, b, n);
}

void send_begin(qnet_session *s, uint64_t now) {
    const qnet_out_xfer &o = s->out;
    uint8_t b[kBuf];
    int n = qnet_proto_encode_state_begin(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, o.op, o.sub_op, o.id,
                                          o.size, o.checksum);
    if (n > 0) qnet_session_send_raw(s, b, n);
    s->out.last_begin_ms = now;
}

void send_probe_reply(qnet_session *s, int matches) {
    const qnet_probe &p = s->probe;
    uint8_t b[kBuf];
    int n = qnet_proto_encode_state_probe_reply(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, p.op,
                                                p.sub_op, matches, p.size, p.checksum);
    if (n > 0) qnet_session_send_raw(s, b, n);
    s->probe.last_send_ms = qnet_session_now(s);
    // A stored time of 0 means "not sent yet" to drive_probe, so a clock reading of 0 is kept as
    // 1.
    if (!s->probe.last_send_ms) s->probe.last_send_ms = 1;
}

void send_probe_done(qnet_session *s, uint8_t op, uint8_t sub_op, uint32_t size, uint32_t checksum) {
    uint8_t b[kBuf];
    int n = qnet_proto_encode_state_probe_done(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, op, sub_op,
                                               size, checksum);
    if (n > 0) qnet_session_send_raw(s, b, n);
}

// Smallest acknowledgement over the receivers, at most the size (the size
// when no receiver is left).
uint32_t min_acked(const qnet_out_xfer &o) {
    uint32_t m = o.size;
    for (int k = 0; k < QNET_SEATS; ++k)
        if (o.receivers & (1u << k)) m = std::min(m, o.acked[k]);
    return m;
}

// Receivers that acknowledged the full size, which on_chunk sends only after the checksum matched.
uint32_t done_mask(const qnet_out_xfer &o) {
    uint32_t m = 0;
    for (int k = 0; k < QNET_SEATS; ++k)
        if ((o.receivers & (1u << k)) && o.acked[k] >= o.size) m |= 1u << k;
    return m;
}

// Frees the session's copy, so a data pointer handed out by qnet_session_state_take_ready_from
// ends here. QNET_SEATS in s->current stands for the outgoing transfer, while 0..QNET_SEATS-1 name
// incoming ones.
void release_out(qnet_session *s) {
    std::free(s->out.data);
    s->out = qnet_out_xfer{};
    if (s->current == QNET_SEATS) s->current = -1;
}

void release_in(qnet_session *s, int k) {
    qnet_in_xfer &x = s->in[k];
    // Only a completed blob is marked finished. The last_in record outlives the buffer, so a late
    // BEGIN or chunk of that transfer can still be answered with the full size if the final
    // acknowledgement was lost. A transfer dropped half-way stays unfinished, and repeats of its
    // BEGIN then get no answer.
    if (x.active && x.complete && s->last_in[k].valid && s->last_in[k].id == x.id) s->last_in[k].finished = 1;
    std::free(x.buf);
    std::memset(&x, 0, sizeof x);
    if (s->current == k) s->current = -1;
}

// One sending step: repeats BEGIN while needed, rewinds for stalled receivers, sends a burst
// within the window and reports progress. All receivers share one cursor, so a rewind for one seat
// resends the same chunks to the others, which merely store them again.
void drive_sender(qnet_session *s) {
    qnet_out_xfer &o = s->out;
    if (!o.active || o.complete || !o.data) return;
    if (!o.window) o.window = kWindow;
    if (!o.burst) o.burst = kBurst;
    uint32_t timeout = o.timeout ? o.timeout : kTimeout;
    uint64_t now = qnet_session_now(s);
    bool unheard = false;
    for (int k = 0; k < QNET_SEATS; ++k)
        if ((o.receivers & (1u << k)) && o.acked[k] == 0) unheard = true;
    // A receiver without the BEGIN ignores every chunk, so BEGIN is repeated until each receiver
    // has acknowledged at least one byte.
    if (unheard && now - o.last_begin_ms >= kTimeout) send_begin(s, now);
    uint32_t m = min_acked(o);
    if (m < o.size) {
        for (int k = 0; k < QNET_SEATS; ++k) {
            if (!(o.receivers & (1u << k)) || o.acked[k] >= o.size) continue;
            // Before a receiver's first progress, its timeout counts from the start of the
            // transfer. The check for now < since keeps the unsigned subtraction from wrapping.
            uint64_t since = o.last_progress[k] ? o.last_progress[k] : o.start_ms;
            if (now < since || now - since < timeout) continue;
            // Go-back-N: the cursor returns to the first byte this seat lacks. Setting
            // last_progress to now restarts its timer, so one stalled seat causes at most one
            // rewind per timeout.
            if (o.acked[k] < o.cursor) o.cursor = o.acked[k];
            o.last_progress[k] = now;  // a loss on the LAN changes neither window nor burst
        }
        // Acknowledgements can overtake a rewound cursor; bytes that every receiver already has
        // are skipped.
        if (o.cursor < m) o.cursor = m;
        // The window hangs on the slowest receiver. With a size of 1000000 and m at 100000,
        // sending stops at 362144 until m grows.
        uint32_t limit = uint32_t(std::min<uint64_t>(o.size, uint64_t(m) + o.window));
        for (uint32_t sent = 0; o.cursor < limit && sent < o.burst; ++sent) {
            uint32_t len = std::min<uint32_t>(o.size - o.cursor, QNET_CHUNK_MAX);
            uint8_t b[kBuf];
            int n = qnet_proto_encode_state_chunk(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, o.id,
                                                  o.cursor, o.data + o.cursor, int(len));
            if (n > 0) qnet_session_send_raw(s, b, n);
            // The cursor moves on whether or not the datagram arrives; the timeout above recovers
            // a lost chunk. Offsets stay multiples of QNET_CHUNK_MAX because on_chunk acknowledges
            // whole chunks or the full size, and its bitmap depends on that.
            o.cursor += len;
            if (o.cursor >= o.size) o.all_sent = 1;
        }
    }
    // Prints the first time, when the slowest acknowledgement has changed, or after 500 ms without
    // a line, so a stalled transfer still shows up.
    if (!o.line_printed || m != o.last_line_acked || now - o.last_line_ms >= 500) {
        // The product needs 64 bits, as 8388608 * 1000 does not fit in 32. For example, 524288
        // bytes acknowledged in 1000 ms gives 512 KiB/s.
        uint64_t rate = o.start_ms && now > o.start_ms ? uint64_t(m) * 1000 / (now - o.start_ms) / 1024 : 0;
        int receivers = __builtin_popcount(o.receivers);
        char extra[64] = "";
        if (receivers >= 2)
            std::snprintf(extra, sizeof extra, " rcv_done=%d/%d mask=0x%02x", __builtin_popcount(done_mask(o)),
                          receivers, unsigned(o.receivers));
        std::fprintf(stderr, "qnet_state: xfer_id=%u op=%u %u/%u acked (%u KiB/s) cwnd=%u chunks=%u to=%ums%s%s\n", o.id,
                     unsigned(o.op), m, o.size, unsigned(rate), o.window, o.burst, timeout, "", extra);
        std::fflush(stderr);
        o.line_printed = 1;
        o.last_line_acked = m;
        o.last_line_ms = now;
    }
    // Completion only stops the sending. The data stays until a finish call releases it, so the
    // sender is offered its own blob as well.
    if (m >= o.size) o.complete = 1;
}

bool all_complete(const qnet_session *s) {
    if (s->out.active && !s->out.complete) return false;
    for (const qnet_in_xfer &x : s->in)
        if (x.active && !x.complete) return false;
    return true;
}

// Opens an incoming transfer for the sending seat, or answers a repeated BEGIN without disturbing
// the one in progress. Refused announcements get no acknowledgement at all.
void on_begin(qnet_session *s, const qnet_wire_msg &m, int k) {
    if (peer_filtered(s, k) || k == s->wire_slot || k > 7 || k < 0) return;
    // Direction rule: op 5 is accepted only by seat 0 and only from another seat, and every other
    // op is refused by seat 0.
    if (m.op == 5 ? (s->cfg.local_slot != 0 || k == 0) : s->cfg.local_slot == 0) return;
    if (m.size == 0 || m.size > QNET_STATE_MAX_BYTES || m.transfer_id == 0) return;
    qnet_last_xfer &last = s->last_in[k];
    uint32_t n = m.transfer_id;
    if (last.valid) {
        // Ids with bit 30 set carry a seat number above their 24-bit counter, so two of them are
        // compared on the counter alone; other ids are compared on 30 bits.
        bool guest_ids = (n & 0x40000000u) && (last.id & 0x40000000u);
        uint32_t mask = guest_ids ? 0x00FFFFFFu : 0x3FFFFFFFu;
        uint32_t diff = (n - last.id) & mask;
        // The same announcement again means our acknowledgement was lost or is still on its way,
        // so the current state is repeated: the full size once finished, else the contiguous bytes
        // received.
        if (diff == 0 && n == last.id && m.size == last.size && m.blob_checksum == last.checksum &&
            m.op == last.op && m.sub_op == last.sub_op) {
            if (last.finished) send_ack(s, n, last.size);
            else if (s->in[k].active && s->in[k].id == n) send_ack(s, n, s->in[k].received);
            return;
        }
        // Serial-number comparison: a difference in the lower half of the range is newer, and the
        // rest is an old datagram. On 24 bits, going from 0xFFFFFF to 1 gives 2 and is accepted;
        // going from 5 to 4 gives 0xFFFFFF and is dropped.
        if (diff == 0 || diff >= (mask >> 1) + 1) return;
    }
    qnet_probe &p = s->probe;
    // The blob supersedes a question this side was asked, and also one of ours that was waiting on
    // this seat alone. A question put to several seats goes on.
    if (p.active && (!p.requester || p.expected == (1u << k))) p = qnet_probe{};
    // An outgoing transfer meant only for this seat gives way to the incoming one. One with
    // further receivers is kept.
    if (s->out.active && s->out.receivers == (1u << k)) release_out(s);
    release_in(s, k);
    qnet_in_xfer &x = s->in[k];
    x.buf = static_cast<uint8_t *>(std::calloc(1, m.size));
    // last_in has not been overwritten with the new id yet, so the sender's next BEGIN is treated
    // as new and tries the allocation again.
    if (!x.buf) {
        qnet_session_recompute_hold(s);
        return;
    }
    last = qnet_last_xfer{1, 0, n, m.size, m.blob_checksum, m.op, m.sub_op, 0};
    x.active = 1;
    x.op = m.op;
    x.sub_op = m.sub_op;
    x.id = n;
    x.size = m.size;
    x.checksum = m.blob_checksum;
    x.received = 0;
    x.last_activity_ms = qnet_session_now(s);
    s->hold = 1;
    send_ack(s, n, 0);
    x.last_ack_ms = x.last_activity_ms;
}

// Stores a chunk, extends the contiguous prefix and acknowledges that prefix, not the single
// chunk. The checksum is tested once the prefix reaches the full size.
void on_chunk(qnet_session *s, const qnet_wire_msg &m, int k) {
    if (peer_filtered(s, k) || k == s->wire_slot || k > 7 || k < 0) return;
    qnet_in_xfer &x = s->in[k];
    uint64_t now = qnet_session_now(s);
    if (!x.active || !x.buf || x.id != m.transfer_id) {
        // The blob was already taken and released here, but the sender is still sending, so its
        // final acknowledgement went missing. It is repeated at most every 20 ms rather than for
        // each chunk of a burst.
        qnet_last_xfer &last = s->last_in[k];
        if (last.valid && last.finished && last.id == m.transfer_id &&
            (!last.last_final_ack_ms || now - last.last_final_ack_ms >= 20)) {
            send_ack(s, last.id, last.size);
            last.last_final_ack_ms = now ? now : 1;
        }
        return;
    }
    // The sum is formed in 64 bits so that a large offset cannot wrap past the check and let the
    // copy run outside the buffer.
    if (m.chunk_len == 0 || uint64_t(m.offset) + m.chunk_len > x.size) return;
    std::memcpy(x.buf + m.offset, m.chunk, m.chunk_len);
    // One bit stands for QNET_CHUNK_MAX bytes. This relies on the sender cutting blobs at
    // multiples of that length, with only the last chunk shorter.
    uint32_t bit = m.offset / QNET_CHUNK_MAX;
    x.bitmap[bit / 8] |= uint8_t(1u << (bit % 8));
    x.last_activity_ms = now;
    // Chunks may arrive out of order. With chunks 0 and 2 present, received stops at one chunk
    // length; when chunk 1 arrives it jumps over both, to three lengths or the blob's size if
    // smaller.
    while (x.received < x.size) {
        uint32_t idx = x.received / QNET_CHUNK_MAX;
        if (!(x.bitmap[idx / 8] & (1u << (idx % 8)))) break;
        x.received = std::min<uint32_t>((idx + 1) * QNET_CHUNK_MAX, x.size);
    }
    bool all = x.received == x.size;
    if (all && !x.complete) {
        uint32_t got = qnet_proto_checksum(x.buf, x.size);
        if (got == x.checksum) {
            x.complete = 1;
            send_ack(s, x.id, x.size);
        } else {
            std::fprintf(stderr,
                         "qnet_state: xfer_id=%u op=%u checksum mismatch (announced 0x%08x, received 0x%08x); "
                         "receiving it again\n",
                         x.id, unsigned(x.op), x.checksum, got);
            std::fflush(stderr);
            std::memset(x.bitmap, 0, sizeof x.bitmap);
            x.received = 0;
            send_ack(s, x.id, 0);
        }
        x.last_ack_ms = now;
        return;
    }
    // Partial acknowledgements are spaced more than 3 ms apart. Once everything is here, each
    // repeated chunk is answered at once, since it shows the sender has not seen the final
    // acknowledgement.
    if (all || now - x.last_ack_ms > 3) {
        send_ack(s, x.id, x.received);
        x.last_ack_ms = now;
    }
}

// Acknowledgements are cumulative: a value covers all bytes before it. Those for another transfer
// id or from a seat outside the receiver mask are ignored.
void on_ack(qnet_session *s, const qnet_wire_msg &m, int k) {
    qnet_out_xfer &o = s->out;
    if (peer_filtered(s, k) || k < 0 || k > 7 || !o.active || o.id != m.transfer_id || !(o.receivers & (1u << k)))
        return;
    uint32_t v = std::min(m.acked, o.size);
    // The 0 that answers a BEGIN takes this path too when a short blob was sent whole straight
    // away. Chunks may then go out twice, which the receiver's bitmap absorbs.
    if (v == 0 && o.all_sent && !o.complete && o.acked[k] < o.size) {
        // The receiver's checksum did not match: send it everything again.
        o.acked[k] = 0;
        o.cursor = 0;
        o.all_sent = 0;
        o.last_progress[k] = qnet_session_now(s);
        return;
    }
    // A value that is not higher is a duplicate or arrived out of order, so it must neither lower
    // the count nor restart the timeout.
    if (v <= o.acked[k]) return;
    o.acked[k] = v;
    o.last_progress[k] = qnet_session_now(s);
    if (min_acked(o) >= o.size) o.complete = 1;
}

// Receiving side of a probe: records the question for qnet_session_state_probe_pending and leaves
// the answer to the caller. Seat 0 asks the questions and so ignores them.
void on_probe(qnet_session *s, const qnet_wire_msg &m, int k) {
    if (s->cfg.local_slot == 0 || k == s->wire_slot || peer_filtered(s, k)) return;
    // The mask lists the seats whose replies the asker already holds. A wire slot of 8 or more has
    // no bit in it.
    if (s->wire_slot < 8 && (m.replied_mask & (1u << s->wire_slot))) return;
    if (qnet_session_xfer_active(s)) return;
    qnet_probe &p = s->probe;
    // The same question after we answered means the reply was lost, so the stored answer is resent
    // without bothering the caller again.
    if (p.active && !p.requester && p.op == m.op && !p.request_pending && p.sub_op == m.sub_op &&
        p.size == m.size && p.checksum == m.blob_checksum) {
        send_probe_reply(s, p.own_answer);
        return;
    }
    p = qnet_probe{};
    p.active = 1;
    p.request_pending = 1;
    p.op = m.op;
    p.sub_op = m.sub_op;
    p.size = m.size;
    p.checksum = m.blob_checksum;
    if (m.size) s->hold = 1;
}

void on_probe_reply(qnet_session *s, const qnet_wire_msg &m, int k) {
    qnet_probe &p = s->probe;
    if (k < 0 || k > 7 || peer_filtered(s, k)) return;
    if (!p.active || !p.requester) {
        // A seat that answered yes repeats its reply until it sees DONE. If DONE was lost after
        // our probe closed, the remembered last match lets us send it again.
        if (m.matches && p.last_valid && p.last_op == m.op && p.last_sub_op == m.sub_op && p.last_size == m.size &&
            p.last_checksum == m.blob_checksum)
            send_probe_done(s, m.op, m.sub_op, m.size, m.blob_checksum);
        return;
    }
    if (p.op != m.op || p.sub_op != m.sub_op || p.size != m.size || p.checksum != m.blob_checksum) return;
    if (!(p.expected & (1u << k))) return;
    // Counting is per seat, so repeated replies do no harm, and a later reply replaces that seat's
    // earlier verdict.
    p.replied |= 1u << k;
    if (m.matches) p.matched |= 1u << k;
    else p.matched &= ~(1u << k);
}

void on_probe_done(qnet_session *s, const qnet_wire_msg &m, int k) {
    if (s->cfg.local_slot == 0 || k == s->wire_slot || peer_filtered(s, k)) return;
    qnet_probe &p = s->probe;
    if (!p.active || p.requester || !p.wait_done || p.op != m.op || p.sub_op != m.sub_op || p.size != m.size ||
        p.checksum != m.blob_checksum)
        return;
    p = qnet_probe{};
    qnet_session_recompute_hold(s);
}

// Timers for both ends: the asker repeats its question every 8 ms until all expected seats
// replied, and a seat waiting for DONE repeats its yes every 50 ms. A last_send_ms of 0 sends at
// once.
void drive_probe(qnet_session *s) {
    qnet_probe &p = s->probe;
    if (!p.active) return;
    uint64_t now = qnet_session_now(s);
    if (p.requester) {
        if (p.replied == p.expected || (p.last_send_ms && now - p.last_send_ms < 8)) return;
        uint8_t b[kBuf];
        int n = qnet_proto_encode_state_probe_ex(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, p.op,
                                                 p.sub_op, p.size, p.checksum, uint8_t(p.replied & 0xFF));
        if (n > 0) qnet_session_send_raw(s, b, n);
        p.last_send_ms = now ? now : 1;
    } else if (p.wait_done && (!p.last_send_ms || now - p.last_send_ms >= 50)) {
        send_probe_reply(s, 1);
    }
}

}  // namespace

// Derives the hold flag from scratch: set during a transfer, or while a probe with a non-zero size
// is open. Call it after closing either, as several may overlap.
void qnet_session_recompute_hold(qnet_session *s) {
    s->hold = qnet_session_xfer_active(s) || (s->probe.active && s->probe.size) ? 1 : 0;
}

void qnet_session_blob_free(qnet_session *s) {
    release_out(s);
    for (int k = 0; k < QNET_SEATS; ++k) release_in(s, k);
}

void qnet_session_blob_on_msg(qnet_session *s, const qnet_wire_msg *m, int from) {
    switch (m->type) {
    case QNET_MSG_STATE_BEGIN: on_begin(s, *m, from); break;
    case QNET_MSG_STATE_CHUNK: on_chunk(s, *m, from); break;
    case QNET_MSG_STATE_ACK: on_ack(s, *m, from); break;
    case QNET_MSG_STATE_PROBE: on_probe(s, *m, from); break;
    case QNET_MSG_STATE_PROBE_REPLY: on_probe_reply(s, *m, from); break;
    case QNET_MSG_STATE_PROBE_DONE: on_probe_done(s, *m, from); break;
    case QNET_MSG_SIO_MULTI_XFER: {
        if (from == s->wire_slot) break;
        qnet_fifo &f = s->sio_q;
        // When all 32 entries are used the oldest is dropped. With head 5 and count 32, head
        // becomes 6, count 31, and the new entry lands at (6 + 31) % 32 = 5, the slot just freed.
        if (f.count == 32) {
            f.head = (f.head + 1) % 32;
            --f.count;
        }
        qnet_sio_entry &e = s->sio[(f.head + f.count) % 32];
        e = qnet_sio_entry{m->sio_b, m->sio_c, m->sio_d, m->sio_a};
        ++f.count;
        break;
    }
    default: break;
    }
}

// Alternates sending and receiving up to four times, so acknowledgements read in one round can
// open the window for the next. At the default burst that is at most 512 chunks per call.
void qnet_session_blob_pump(qnet_session *s) {
    drive_probe(s);
    if (!qnet_session_xfer_active(s)) return;
    for (int pass = 0; pass < 4; ++pass) {
        drive_sender(s);
        if (all_complete(s)) break;
        qnet_session_recv_pass(s);
    }
}

// Fills one set of transfer figures by priority: the outgoing blob, then the lowest sending seat,
// then the probe's op. Fields without a source are left as the caller set them.
void qnet_session_blob_stats(qnet_session *s, qnet_session_stats *out) {
    const qnet_out_xfer &o = s->out;
    out->xfer_busy = qnet_session_xfer_active(s) || s->probe.active;
    out->xfer_inbound_mask = qnet_session_state_inbound_mask(s);
    if (o.active) {
        out->xfer_op = o.op;
        out->xfer_outgoing = 1;
        out->xfer_size = o.size;
        out->xfer_progress = min_acked(o);
        out->xfer_receivers = o.receivers;
        out->xfer_done_mask = done_mask(o);
    } else {
        int k = out->xfer_inbound_mask ? __builtin_ctz(out->xfer_inbound_mask) : -1;
        if (k >= 0) {
            out->xfer_op = s->in[k].op;
            out->xfer_size = s->in[k].size;
            out->xfer_progress = s->in[k].received;
        } else if (s->probe.active) {
            out->xfer_op = s->probe.op;
        }
    }
    if (s->probe.active && s->probe.requester) {
        out->probe_expect = s->probe.expected;
        out->probe_have = s->probe.replied;
    }
}

// Copies the blob, so the caller's buffer is free again on return. Fails unless the state is 3,
// for an observer, during another transfer, for an op this seat may not send, or with no receiver.
int qnet_session_state_begin(qnet_session *s, uint8_t op, uint8_t sub_op, const void *data, uint32_t size) {
    if (!s || !data || size < 1 || size > QNET_STATE_MAX_BYTES || s->state != 3 || s->observer) return -1;
    if (qnet_session_xfer_active(s)) return -1;
    if (s->cfg.local_slot == 0 ? !host_op(op) : op != 5) return -1;
    uint32_t receivers = default_receivers(s, op);
    if (!receivers) return -1;
    s->probe = qnet_probe{};
    release_out(s);
    qnet_out_xfer &o = s->out;
    o.data = static_cast<uint8_t *>(std::malloc(size));
    if (!o.data) {
        qnet_session_recompute_hold(s);
        return -1;
    }
    std::memcpy(o.data, data, size);
    o.active = 1;
    s->hold = 1;
    o.op = op;
    o.sub_op = sub_op;
    o.receivers = uint8_t(receivers);
    // The counter wraps from 0xFFFFFFFF to 1, because on_begin refuses a transfer id of 0.
    s->xfer_counter = s->xfer_counter == 0xFFFFFFFFu ? 1 : s->xfer_counter + 1;
    o.id = s->xfer_counter;
    if (op == 5)
        o.id = (s->xfer_counter & 0x00FFFFFFu) | ((uint32_t(s->cfg.local_slot - 1) << 24) & 0x3F000000u) | 0x40000000u;
    o.size = size;
    o.checksum = qnet_proto_checksum(o.data, size);
    o.cursor = 0;
    o.start_ms = qnet_session_now(s);
    o.window = kWindow;
    o.burst = kBurst;
    o.timeout = kTimeout;
    // Chunks follow BEGIN without waiting for its acknowledgement, which saves a round trip.
    send_begin(s, o.start_ms);
    drive_sender(s);
    return 0;
}

// Busy means someone still has to act. A completed blob waiting to be taken does not count; an
// unanswered question, missing replies or an awaited DONE do.
int qnet_session_state_busy(qnet_session *s) {
    if (!s) return 0;
    if (s->out.active && !s->out.complete) return 1;
    for (const qnet_in_xfer &x : s->in)
        if (x.active && !x.complete) return 1;
    const qnet_probe &p = s->probe;
    if (!p.active) return 0;
    if (p.requester) return p.replied != p.expected;
    return p.request_pending || p.wait_done;
}

// Offers our own completed blob first, under the local seat, then the lowest seat with a complete
// one. Nothing is consumed: the same blob comes back until it is finished, and s->current
// remembers it for qnet_session_state_finish.
int qnet_session_state_take_ready_from(qnet_session *s, int *seat, uint8_t *op, uint8_t *sub_op, const uint8_t **data,
                                       uint32_t *size) {
    if (!s) return 0;
    auto give = [&](int who, uint8_t o, uint8_t so, const uint8_t *d, uint32_t n) {
        if (seat) *seat = who;
        if (op) *op = o;
        if (sub_op) *sub_op = so;
        if (data) *data = d;
        if (size) *size = n;
        return 1;
    };
    if (s->out.active && s->out.complete) {
        s->current = QNET_SEATS;
        return give(s->cfg.local_slot, s->out.op, s->out.sub_op, s->out.data, s->out.size);
    }
    for (int k = 0; k < QNET_SEATS; ++k) {
        const qnet_in_xfer &x = s->in[k];
        if (!x.active || !x.complete) continue;
        s->current = k;
        return give(k, x.op, x.sub_op, x.buf, x.size);
    }
    return 0;
}

int qnet_session_state_take_ready(qnet_session *s, uint8_t *op, uint8_t *sub_op, const uint8_t **data,
                                  uint32_t *size) {
    return qnet_session_state_take_ready_from(s, nullptr, op, sub_op, data, size);
}

static void finish_tail(qnet_session *s, int hard) {
    if (hard) qnet_session_hard_resync(s);
    qnet_session_recompute_hold(s);
}

// Seat -1 releases everything, and the local seat releases the outgoing blob. An observer sends
// none, so its slot number is treated as an ordinary sending seat. Unfinished transfers are
// dropped too.
void qnet_session_state_finish_from(qnet_session *s, int seat, int hard) {
    if (!s) return;
    if (seat == -1) {
        for (int k = 0; k < QNET_SEATS; ++k) release_in(s, k);
        release_out(s);
    } else if (seat == s->cfg.local_slot && !s->observer) {
        release_out(s);
    } else if (seat >= 0 && seat < QNET_SEATS) {
        release_in(s, seat);
    }
    finish_tail(s, hard);
}

// Releases the blob last taken; if none was, the completed outgoing one, then the lowest completed
// incoming one. With nothing complete, all transfers are abandoned.
void qnet_session_state_finish(qnet_session *s, int hard) {
    if (!s) return;
    if (s->current == QNET_SEATS) {
        release_out(s);
    } else if (s->current >= 0 && s->current < QNET_SEATS) {
        release_in(s, s->current);
    } else if (s->out.active && s->out.complete) {
        release_out(s);
    } else {
        int k = 0;
        while (k < QNET_SEATS && !(s->in[k].active && s->in[k].complete)) ++k;
        if (k < QNET_SEATS) {
            release_in(s, k);
        } else {
            qnet_session_state_finish_from(s, -1, hard);
            // The call above already ran finish_tail; falling through would resync a second time
            // when hard is set.
            return;
        }
    }
    finish_tail(s, hard);
}

// Stops waiting for a seat in the outgoing blob and in our probe, returning 1 if either had
// counted on it. A blob arriving from that seat is not touched.
int qnet_session_state_drop_peer(qnet_session *s, int seat) {
    if (!s || seat < 0 || seat > 7) return 0;
    int removed = 0;
    uint32_t bit = 1u << seat;
    if (s->out.active && (s->out.receivers & bit)) {
        s->out.receivers = uint8_t(s->out.receivers & ~bit);
        removed = 1;
        // The dropped seat may have been the last one missing. Without any receiver, min_acked
        // returns the size, so the transfer completes instead of hanging.
        if (!s->out.complete && min_acked(s->out) >= s->out.size) s->out.complete = 1;
    }
    if (s->probe.active && s->probe.requester && (s->probe.expected & bit)) {
        s->probe.expected &= ~bit;
        s->probe.replied &= ~bit;
        s->probe.matched &= ~bit;
        removed = 1;
    }
    return removed;
}

int qnet_session_state_progress(qnet_session *s, int seat, uint32_t *acked, uint32_t *size) {
    if (!s || seat < 0 || seat > 7 || !s->out.active || !(s->out.receivers & (1u << seat))) return 0;
    if (acked) *acked = s->out.acked[seat];
    if (size) *size = s->out.size;
    return 1;
}

uint32_t qnet_session_state_pending_receivers(qnet_session *s) {
    if (!s || !s->out.active) return 0;
    return s->out.receivers & ~done_mask(s->out);
}

uint32_t qnet_session_state_inbound_mask(qnet_session *s) {
    if (!s) return 0;
    uint32_t m = 0;
    for (int k = 0; k < QNET_SEATS; ++k)
        if (s->in[k].active) m |= 1u << k;
    return m;
}

// Stores the same input for the ticks the delay leaves uncovered. At tick 100 with a delay of 3
// these are 100, 101 and 102. Sending is then unsuppressed and a bundle goes out at once.
void qnet_session_prime_delay_inputs(qnet_session *s, const uint8_t *bytes, int length) {
    if (!s || s->state != 3 || !bytes || length < 1 || length > QNET_INPUT_MAX_BYTES) return;
    for (uint32_t i = 0; i < s->delay; ++i) {
        qnet_input_frame f{};
        f.tick = s->sim_tick + i;
        f.length = uint16_t(length);
        std::memcpy(f.bytes, bytes, size_t(length));
        f.valid = 1;
        qnet_ring_store(&s->local_ring, &f);
    }
    s->suppress = 0;
    s->bundle_sent = 0;
    qnet_session_send_bundle(s, 1);
}

int qnet_session_state_probe(qnet_session *s, uint8_t op, uint8_t sub_op, uint32_t size, uint32_t checksum) {
    if (!s || s->cfg.local_slot != 0 || s->observer || s->state != 3 || qnet_session_xfer_active(s)) return -1;
    qnet_probe &p = s->probe;
    // A probe with replies outstanding cannot be replaced; one that is fully answered can, even
    // without a finish call.
    if (p.active && p.requester && p.replied != p.expected) return -1;
    if (!host_op(op) || size > QNET_STATE_MAX_BYTES) return -1;
    uint32_t receivers = default_receivers(s, op);
    if (!receivers) return -1;
    // The last confirmed match survives the reset, since on_probe_reply needs it to repeat a lost
    // DONE.
    int last_valid = p.last_valid;
    uint8_t lo = p.last_op, ls = p.last_sub_op;
    uint32_t lz = p.last_size, lc = p.last_checksum;
    p = qnet_probe{};
    p.last_valid = last_valid;
    p.last_op = lo;
    p.last_sub_op = ls;
    p.last_size = lz;
    p.last_checksum = lc;
    p.active = 1;
    p.requester = 1;
    p.expected = receivers;
    p.op = op;
    p.sub_op = sub_op;
    p.size = size;
    p.checksum = checksum;
    if (size) s->hold = 1;
    drive_probe(s);
    return 0;
}

// Returns 1 once every expected seat has replied, and again on later calls, until
// qnet_session_state_probe_finish closes the probe. all_match is 1 only if each of them said yes.
int qnet_session_state_probe_take_reply(qnet_session *s, int *all_match) {
    if (!s || !s->probe.active || !s->probe.requester || s->probe.replied != s->probe.expected) return 0;
    if (all_match) *all_match = (s->probe.matched & s->probe.expected) == s->probe.expected;
    return 1;
}

int qnet_session_state_probe_take_reply_from(qnet_session *s, int seat, int *match) {
    if (!s || seat < 0 || seat > 7 || !s->probe.active || !s->probe.requester) return 0;
    if (!(s->probe.replied & s->probe.expected & (1u << seat))) return 0;
    if (match) *match = (s->probe.matched >> seat) & 1;
    return 1;
}

int qnet_session_state_probe_replies(qnet_session *s, uint32_t *expected, uint32_t *replied, uint32_t *matched) {
    if (!s || !s->probe.active || !s->probe.requester) return 0;
    if (expected) *expected = s->probe.expected;
    if (replied) *replied = s->probe.replied & s->probe.expected;
    if (matched) *matched = s->probe.matched & s->probe.expected;
    return 1;
}

int qnet_session_state_probe_pending(qnet_session *s, uint8_t *op, uint8_t *sub_op, uint32_t *size,
                                     uint32_t *checksum) {
    if (!s || !s->probe.active || s->probe.requester || !s->probe.request_pending) return 0;
    if (op) *op = s->probe.op;
    if (sub_op) *sub_op = s->probe.sub_op;
    if (size) *size = s->probe.size;
    if (checksum) *checksum = s->probe.checksum;
    return 1;
}

// Answers the pending question once. Afterwards the record is cleared, waits for DONE, or stays so
// that on_probe can repeat the answer.
int qnet_session_state_probe_reply(qnet_session *s, int matches) {
    if (!s) return -1;
    qnet_probe &p = s->probe;
    if (!p.active || p.requester || !p.request_pending) return -1;
    int yes = matches ? 1 : 0;
    send_probe_reply(s, yes);
    p.request_pending = 0;
    p.own_answer = yes;
    // These two ops are forgotten after the answer, except for a no to a sized probe. A repeat of
    // a forgotten question becomes pending again.
    bool one_shot = p.op == 1 || p.op == 4;
    if (p.size == 0) {
        s->hold = 0;
        if (one_shot) p = qnet_probe{};
    } else if (yes) {
        if (one_shot) {
            p = qnet_probe{};
            qnet_session_recompute_hold(s);
        } else {
            p.wait_done = 1;
        }
    }
    return 0;
}

void qnet_session_state_probe_finish(qnet_session *s) {
    if (!s) return;
    qnet_probe &p = s->probe;
    if (!p.active || !p.requester) return;
    // DONE goes out only when all seats matched a sized probe, since only then are they waiting
    // for it. Its values are remembered for late replies.
    if (p.size && p.replied == p.expected && (p.matched & p.expected) == p.expected) {
        send_probe_done(s, p.op, p.sub_op, p.size, p.checksum);
        p.last_valid = 1;
        p.last_op = p.op;
        p.last_sub_op = p.sub_op;
        p.last_size = p.size;
        p.last_checksum = p.checksum;
    }
    int lv = p.last_valid;
    uint8_t lo = p.last_op, ls = p.last_sub_op;
    uint32_t lz = p.last_size, lc = p.last_checksum;
    p = qnet_probe{};
    p.last_valid = lv;
    p.last_op = lo;
    p.last_sub_op = ls;
    p.last_size = lz;
    p.last_checksum = lc;
    qnet_session_recompute_hold(s);
}

int qnet_session_send_sio_multi_xfer(qnet_session *s, uint8_t a, uint32_t b, uint16_t c, uint16_t d) {
    if (!s || !s->started || (s->state != 2 && s->state != 3)) return -1;
    uint8_t buf[kBuf];
    int n = qnet_proto_encode_sio_multi_xfer(buf, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, a, b, c, d);
    if (n <= 0) return -1;
    qnet_session_send_raw(s, buf, n);
    // Sent twice against loss, as this message has no acknowledgement. The receiving queue does
    // not filter repeats, so a poller must accept the same words twice.
    qnet_session_send_raw(s, buf, n);
    return 0;
}

// Takes the oldest queued entry; output pointers may be null. Returns 0 when the queue is empty.
int qnet_session_poll_sio_multi_xfer(qnet_session *s, uint8_t *a, uint32_t *b, uint16_t *c, uint16_t *d) {
    if (!s || s->sio_q.count == 0) return 0;
    const qnet_sio_entry &e = s->sio[s->sio_q.head];
    if (a) *a = e.a;
    if (b) *b = e.b;
    if (c) *c = e.c;
    if (d) *d = e.d;
    s->sio_q.head = (s->sio_q.head + 1) % 32;
    --s->sio_q.count;
    return 1;
}
