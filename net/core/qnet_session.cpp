// Session core: creation, transports, the pump (receive, handshake timers,
// bundles, delay sync), the handshake and input messages, delay changes,
// liveness, hard resync and statistics.
//
// Invariants: the local ring holds this seat's inputs at tick + committed
// delay; remote rings keep the first copy of a tick; a received delay outside
// 2..20 is dropped (this program only sends 2..20, and a larger one would
// overrun the 128-entry ring); every datagram goes out through send_raw;
// nothing a replaced seat sends reaches the dispatch or the liveness times.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/core/qnet_session_impl.h"

namespace {

constexpr int kBuf = QNET_MAX_DATAGRAM;
// Means "no tick yet" in gap_free and seat_ack. Adding 1 wraps it to 0, so the contiguity walk in
// on_input starts at tick 0 without a special case.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Shared by all sessions of the process, so the delay mismatch line is printed once however many
// HELLOs repeat it.
std::atomic<bool> g_delay_line_printed{false};

void line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void line(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
}

// True on the first send whatever the clock says, then once a full interval has passed: with last
// 1000 and every 100, 1099 is too early and 1100 is due.
bool due(uint64_t now, uint64_t last, int sent, uint64_t every) { return !sent || now - last > every - 1; }

// Gives ticks 0..count-1 an empty but valid input. Local input is stored at tick + delay, so with
// delay 3 no sample ever lands on ticks 0, 1 and 2, and peers would wait for them. Ticks already
// in the ring are left alone.
void put_neutral_frames(qnet_session *s, uint32_t count) {
    for (uint32_t t = 0; t < count; ++t) {
        if (qnet_session_ring_has(&s->local_ring, t)) continue;
        qnet_input_frame f{};
        f.tick = t;
        f.valid = 1;
        qnet_ring_store(&s->local_ring, &f);
    }
}

// The time is stamped even when encoding fails, so a failing HELLO is retried at the timer's pace
// and not on every pump. The delay it carries matters when seat 0 sends it: the other seats adopt
// it in on_hello.
void send_hello(qnet_session *s, uint64_t now) {
    uint8_t b[kBuf];
    int n = qnet_proto_encode_hello_from(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, s->cfg.slots,
                                         s->delay, s->process_id);
    if (n > 0) qnet_session_send_raw(s, b, n);
    s->last_hello_ms = now;
    s->hello_sent = 1;
}

void send_start(qnet_session *s) {
    uint8_t b[kBuf];
    int n = qnet_proto_encode_start_from(b, kBuf, s->cfg.tag, s->cfg.session_id, 0, s->process_id);
    if (n > 0) qnet_session_send_raw(s, b, n);
}

// Stamps the resend timer as well, so a request made just now is not repeated by the pump until 50
// ms later.
void emit_delay_sync(qnet_session *s, uint8_t d, uint32_t t) {
    uint8_t b[kBuf];
    int n = qnet_proto_encode_delay_sync(b, kBuf, s->cfg.tag, s->cfg.session_id, d, t);
    if (n > 0) qnet_session_send_raw(s, b, n);
    s->last_delay_sync_ms = qnet_session_now(s);
    s->delay_sync_sent = 1;
}

// Keeps the config copy equal to the live delay. Clearing pending stops the pump's DELAY_SYNC
// repeats and keeps the same change from being applied twice.
void commit_delay(qnet_session *s, uint8_t d) {
    s->delay = d;
    s->cfg.input_delay = d;
    s->pending = 0;
}

// The order matters: send_bundle returns unless the state is 3, and the neutral frames must be in
// the ring for it to have anything to carry. With tick 0 and delay 3 the tip is 3 and the first
// bundle holds ticks 0..2.
void enter_running(qnet_session *s, uint32_t tick) {
    s->state = 3;
    s->sim_tick = tick;
    put_neutral_frames(s, s->delay);
    qnet_session_send_bundle(s, 0);
}

// A non-zero slot_mask lists the seats in play. Seats outside it are marked ready as a side
// effect, so with 4 slots and mask 0b1011 an empty seat 2 does not hold back the start.
bool all_ready(qnet_session *s) {
    for (int k = 0; k < s->cfg.slots && k < QNET_SEATS; ++k) {
        if (s->cfg.slot_mask && !(s->cfg.slot_mask & (1u << k))) s->ready[k] = 1;
        if (qnet_session_seat_occupied(s, k) && !s->ready[k]) return false;
    }
    return true;
}

// A HELLO with another seat count is ignored, and one with another wire version is refused before
// it can change the link state. What remains moves the handshake on and, when it comes from seat
// 0, sets the delay of the other seats.
void on_hello(qnet_session *s, const qnet_wire_msg &m) {
    if (m.seat_count != s->cfg.slots) return;
    if (m.wire_version != QNET_WIRE_VERSION) {
        if (!s->refused_version) {
            line("qarn-net: peer slot %u speaks wire version %u, this build %u — not linking (update both to the "
                 "same build)\n",
                 unsigned(m.sender), unsigned(m.wire_version), unsigned(QNET_WIRE_VERSION));
        }
        // Zero means no refusal so far, so a peer that announces version 0 is stored as 255;
        // qnet_session_peer_wire_version_mismatch turns that into -1.
        s->refused_version = m.wire_version ? m.wire_version : 255;
        return;
    }
    // Leaving state 1 ends the 100 ms HELLO timer in the pump; READY goes on in state 2 until
    // START arrives.
    if (s->state == 1) s->state = 2;
    // Seat 0 decides the delay: it ignores the others' values, and the others ignore values that
    // do not come from seat 0.
    if (s->cfg.local_slot == 0 || m.sender != 0) return;
    uint8_t d = m.input_delay;
    if (d < 2 || d > 20 || d == s->delay) return;
    if (s->state == 3) {
        // At tick 0 no tick has been advanced under the old delay, so the new one can still be
        // taken. Later a silent switch would shift the ticks inputs are stored at, so the mismatch
        // is only logged.
        if (s->sim_tick == 0) {
            commit_delay(s, d);
        } else if (!g_delay_line_printed.exchange(true)) {
            line("qarn-net: HELLO delay mismatch local=%u peer=%u after RUNNING — not adopting\n", unsigned(s->delay),
                 unsigned(d));
        }
        return;
    }
    s->delay = d;
    s->cfg.input_delay = d;
    put_neutral_frames(s, d);
}

// Parks the change until its effective tick so that the seats switch on the same tick. Outside a
// running match, or when that tick has already been reached, it applies at once. Repeated copies
// just rewrite the same pending values.
void on_delay_sync(qnet_session *s, const qnet_wire_msg &m) {
    if (m.new_delay < 2 || m.new_delay > 20) return;
    if (s->state == 3 && s->sim_tick < m.effective_tick) {
        s->pending = 1;
        s->pending_delay = m.new_delay;
        s->pending_tick = m.effective_tick;
        return;
    }
    commit_delay(s, m.new_delay);
}

// Step 7.1 of the acceptance window.
bool accept_frame(const qnet_session *s, int seat, uint32_t t) {
    // Before the match runs sim_tick gives no reference point, so no window applies.
    if (s->state != 3) return true;
    // The sums are 64-bit so they cannot wrap near the top of the tick range. With window 8, sim
    // 100 and delay 3, w is 16 and the normal range is 84..119.
    uint64_t w = uint64_t(s->cfg.input_window) + 8, sim = s->sim_tick;
    if (uint64_t(t) > sim + s->delay + w) return false;
    if (sim <= w || uint64_t(t) >= sim - w) return true;
    const qnet_input_ring &r = s->remote[seat];
    // A tick older than the window passes only if this seat's ring holds nothing at or after it,
    // meaning the seat's stream itself is that far behind. It must also lie within 64 ticks of
    // sim: at sim 200, tick 150 can pass and tick 130 cannot.
    for (const qnet_input_frame &f : r.frames)
        if (f.valid && f.tick >= t) return false;
    return sim <= 64 || uint64_t(t) + 64 >= sim;
}

void on_input(qnet_session *s, const qnet_wire_msg &m, uint64_t now) {
    // Ticks restart at 0 after a hard resync, so inputs of another epoch would land on the wrong
    // ticks of this one.
    if (m.epoch != s->epoch) return;
    int seat = m.sender;
    if (seat >= s->cfg.slots || seat >= QNET_SEATS || seat == s->cfg.local_slot) return;
    for (int i = 0; i < m.frame_count; ++i) {
        const qnet_input_frame &in = m.frames[i];
        uint32_t t = in.tick;
        // The first copy of a tick stays. Bundles repeat ticks on purpose, and replacing a row the
        // simulation may already have used would change the past.
        if (!accept_frame(s, seat, t) || qnet_session_ring_has(&s->remote[seat], t)) continue;
        qnet_input_frame f{};
        f.tick = t;
        f.length = std::min<uint16_t>(in.length, QNET_INPUT_MAX_BYTES);
        std::memcpy(f.bytes, in.bytes, f.length);
        f.valid = 1;
        qnet_ring_store(&s->remote[seat], &f);
        // gap_free is the last tick up to which the seat's inputs are complete; it goes out as our
        // ack. If it is 4 and tick 6 is already held, the arrival of 5 moves it to 6.
        if (s->cfg.slots > 2)
            while (qnet_session_ring_has(&s->remote[seat], s->gap_free[seat] + 1)) ++s->gap_free[seat];
        // First arrival only: a repeated copy says nothing about how early the input came.
        s->arrival_ms[seat][t % QNET_RING_SIZE] = now;
        // Ticks QNET_RING_SIZE apart share an entry, so the tick is kept beside the time to tell
        // whose arrival it is.
        s->arrival_tick[seat][t % QNET_RING_SIZE] = t;
        s->arrival_have[seat][t % QNET_RING_SIZE] = 1;
    }
    if (s->cfg.slots == 2) {
        // Datagrams can arrive out of order, so an older, smaller ack must not pull the value
        // back.
        if (m.ack_tick > s->peer_ack) s->peer_ack = m.ack_tick;
        return;
    }
    // The ack list must have one entry per seat for the index below to be valid; an observer has
    // no entry of its own in it.
    if (!qnet_session_seat_occupied(s, seat) || m.ack_count != s->cfg.slots || s->cfg.local_slot >= s->cfg.slots)
        return;
    uint32_t v = m.acks[s->cfg.local_slot];
    if (!s->seat_ack_have[seat]) {
        s->seat_ack[seat] = v;
        // The first ack is taken even when it is kNone: the seat has been heard but holds nothing
        // yet. After that the value only rises, and kNone needs its own test because as a plain
        // number it would beat every real tick.
        s->seat_ack_have[seat] = 1;
    } else if (v != kNone && (s->seat_ack[seat] == kNone || v > s->seat_ack[seat])) {
        s->seat_ack[seat] = v;
    }
}

void dispatch(qnet_session *s, const qnet_wire_msg &m, int from, uint64_t now) {
    switch (m.type) {
    case QNET_MSG_HELLO: on_hello(s, m); break;
    case QNET_MSG_READY:
        if (m.sender >= s->cfg.slots) break;
        s->ready[m.sender] = 1;
        // A READY reaching a running host means the sender had not yet seen START when it sent it,
        // since seats send READY only in states 1 and 2. START is repeated because the first one
        // may have been lost.
        if (s->host && s->start_sent && s->state == 3 && qnet_session_seat_occupied(s, m.sender)) send_start(s);
        break;
    case QNET_MSG_START:
        // START can arrive more than once; entering again would throw sim_tick back to the start
        // tick in mid-match.
        if (s->state != 3) enter_running(s, m.start_tick);
        break;
    case QNET_MSG_INPUT: on_input(s, m, now); break;
    case QNET_MSG_DELAY_SYNC: on_delay_sync(s, m); break;
    case QNET_MSG_INPUT_CONFIRM: qnet_session_confirm_on_msg(s, &m, from); break;
    case QNET_MSG_BYE:
        if (m.sender == s->wire_slot) break;
        s->peer_bye = 1;
        // BYE is sent three times, so only the first one heard from a seat records its reason.
        if (m.sender < QNET_SEATS && !(s->bye_mask & (1u << m.sender))) {
            s->bye_mask |= 1u << m.sender;
            s->bye_reason[m.sender] = m.bye_reason;
        }
        qnet_transport_seat_gone(&s->transport, m.sender);
        break;
    case QNET_MSG_STATE_BEGIN:
    case QNET_MSG_STATE_CHUNK:
    case QNET_MSG_STATE_ACK:
    case QNET_MSG_STATE_PROBE:
    case QNET_MSG_STATE_PROBE_REPLY:
    case QNET_MSG_STATE_PROBE_DONE:
    case QNET_MSG_SIO_MULTI_XFER: qnet_session_blob_on_msg(s, &m, from); break;
    case QNET_MSG_RB_SYNC:
        // Kinds 7 and 8 share the RB_SYNC message type but are handled by the profiles exchange,
        // not by the rollback code.
        if (m.rb_kind == 7 || m.rb_kind == 8) {
            qnet_session_profiles_on_msg(s, &m, from);
            break;
        }
        qnet_session_rb_on_msg(s, &m, from);
        break;
    case QNET_MSG_RB_SEAL_ROWS:
    case QNET_MSG_RB_BASELINE:
    case QNET_MSG_RB_POST:
    case QNET_MSG_RB_FRAME_COMMIT:
    case QNET_MSG_RB_RESOLVED:
    case QNET_MSG_MODSET:
    case QNET_MSG_MODSET_ACK: qnet_session_rb_on_msg(s, &m, from); break;
    default: break;
    }
}

// Whether a datagram of a player seat comes from the process that seat had
// when the match began. The first id heard from a seat is kept; before the
// match runs a new id simply takes the seat over (its old process left before
// the start). While running, a HELLO, READY or START with another id is a new
// process on the seat's address: the seat is marked replaced, and nothing
// from it counts any more (neither as liveness nor as the match's traffic).
bool same_process(qnet_session *s, const qnet_wire_msg &m, int seat) {
    // Senders that cannot be checked pass: DELAY_SYNC comes in as -1, and numbers outside the
    // player seats or equal to our own have no stored id to compare.
    if (seat < 0 || seat >= QNET_SEATS || seat >= s->cfg.slots || seat == s->wire_slot) return true;
    if (s->replaced_mask & (1u << seat)) return false;
    const bool carries = m.type == QNET_MSG_HELLO || m.type == QNET_MSG_READY || m.type == QNET_MSG_START;
    // Messages without a process id prove nothing either way. A HELLO for another seat count is
    // ignored by on_hello, so it must not claim the seat's id here either.
    if (!carries || !m.process_id || (m.type == QNET_MSG_HELLO && m.seat_count != s->cfg.slots)) return true;
    uint32_t &known = s->peer_process[seat];
    if (known == m.process_id) return true;
    if (!known || s->state != 3) {
        known = m.process_id;
        return true;
    }
    // From here on the test at the top rejects everything from the seat, so the line below is
    // printed once. A hard resync does not clear this bit.
    s->replaced_mask |= 1u << seat;
    line("qarn-net: seat %d restarted (a new process on its address) — its running match is over\n", seat);
    return false;
}

// Player seats, other than this one, that a new process took over.
uint32_t replaced_players(const qnet_session *s) {
    uint32_t mask = 0;
    for (int k = 0; k < QNET_SEATS; ++k)
        if (k != s->cfg.local_slot && qnet_session_seat_occupied(s, k) && (s->replaced_mask & (1u << k)))
            mask |= 1u << k;
    return mask;
}

// Gives 0 instead of a huge unsigned value when the clock reads earlier than the stored time.
int64_t age_of(uint64_t now, uint64_t then) { return now >= then ? int64_t(now - then) : 0; }

// Takes the furthest seat, so with several peers the lead in the stats is measured against the one
// that is most ahead. The flag stays false when no other seat is occupied.
uint32_t remote_high(const qnet_session *s, bool *any) {
    uint32_t high = 0;
    *any = false;
    for (int k = 0; k < QNET_SEATS; ++k) {
        if (k == s->cfg.local_slot || !qnet_session_seat_occupied(s, k)) continue;
        *any = true;
        high = std::max(high, qnet_ring_highest_valid(&s->remote[k]));
    }
    return high;
}

// The limit for a link that has never been heard, where connecting may still be under way: 60
// times the normal limit but at least 90 s. A limit of 1000 ms gives 90000, and 2000 ms gives
// 120000.
uint64_t long_silence_ms(uint64_t ms) { return std::max<uint64_t>(60 * ms, 90000); }

}  // namespace

// --- internal --------------------------------------------------------------

uint64_t qnet_session_now(const qnet_session *s) {
    // The callback clock can differ from the OS clock, so times taken here must not be compared
    // with link_start_ms, which is read from the OS clock directly.
    return s->cb.clock ? s->cb.clock(s->cb.user) : qnet_os_monotonic_ms();
}

int qnet_session_seat_occupied(const qnet_session *s, int seat) {
    if (seat < 0 || seat >= QNET_SEATS || seat >= s->cfg.slots) return 0;
    // An empty mask means every seat below slots is occupied.
    return !s->cfg.slot_mask || (s->cfg.slot_mask & (1u << seat)) ? 1 : 0;
}

// True once every occupied seat but ours has said goodbye: nobody is left to
// send to (a hub also skips each departed seat on its own).
static bool every_peer_gone(const qnet_session *s) {
    // Without this test a session whose mask lists no other seat would count as deserted from the
    // start, because the loop below would find nobody to object.
    if (!s->bye_mask) return false;
    for (int k = 0; k < QNET_SEATS; ++k)
        if (k != s->cfg.local_slot && qnet_session_seat_occupied(s, k) && !(s->bye_mask & (1u << k))) return false;
    return true;
}

// Returns -1 when there is nothing to send, and 0 when the datagram is dropped on purpose. The
// type is read from bytes 4 and 5, low byte first, so the buffer must already hold an encoded
// message.
int qnet_session_send_raw(qnet_session *s, uint8_t *buf, int n) {
    if (n <= 0) return -1;
    if (every_peer_gone(s)) return 0;
    uint16_t type = uint16_t(buf[4] | buf[5] << 8);
    if (qnet_proto_is_rb_control(type)) {
        // The epoch tag makes the datagram longer, and the size of the caller's buffer is unknown
        // here. Working on a copy also leaves the caller's bytes untagged, so sending them again
        // does not add a second tag.
        uint8_t tagged[kBuf];
        if (n + 2 > kBuf) return 0;  // too long for its epoch tag: not sent
        std::memcpy(tagged, buf, size_t(n));
        int t = qnet_proto_tag_rb_epoch(tagged, n, kBuf, s->epoch);
        if (t < 0) return 0;
        return qnet_transport_send(&s->transport, tagged, t);
    }
    return qnet_transport_send(&s->transport, buf, n);
}

int qnet_session_xfer_active(const qnet_session *s) {
    if (s->out.active) return 1;
    for (const qnet_in_xfer &x : s->in)
        if (x.active) return 1;
    return 0;
}

void qnet_session_commit_due_delay(qnet_session *s) {
    if (s->pending && s->sim_tick >= s->pending_tick) commit_delay(s, s->pending_delay);
}

// Sends the local inputs from the oldest tick a peer may still lack up to the tip, sim_tick +
// delay. Lost datagrams are thus made good by later bundles without any resend request.
// ignore_hold gets past hold but not past suppress.
void qnet_session_send_bundle(qnet_session *s, int ignore_hold) {
    if (s->observer || s->state != 3 || (s->hold && !ignore_hold) || s->suppress) return;
    uint64_t now = qnet_session_now(s);
    uint32_t tip = s->sim_tick + s->delay;
    // A new tip goes out at once; the same tip is repeated at most every 8 ms, however often the
    // pump runs.
    if (s->bundle_sent && s->last_bundle_tip == tip && now - s->last_bundle_ms < 8) return;
    int64_t r = s->cfg.input_window ? s->cfg.input_window : 1;
    // The redundancy must reach back at least to sim_tick. With sim 100, delay 5 and window 4, r
    // becomes 6 and the range is 100..105.
    if (s->delay >= r) r = s->delay + 1;
    int64_t red_start = std::max<int64_t>(0, int64_t(tip) + 1 - r);
    // Bounds the resend to the last 64 ticks, however old the peer's ack is.
    int64_t floor63 = tip > 63 ? int64_t(tip) - 63 : 0;
    int64_t start = red_start;
    if (s->cfg.slots == 2) {
        // Continues the example above: with peer_ack 90 the start moves back from 100 to 91. An
        // ack newer than red_start does not shorten the redundancy.
        if (s->peer_ack < tip) start = std::min(red_start, std::max<int64_t>(int64_t(s->peer_ack) + 1, floor63));
    } else {
        // Starts just past the tip and drops to the lowest tick any occupied seat still needs. A
        // seat that has sent no ack, or one of kNone, needs everything from 0, which the 64-tick
        // floor then limits.
        int64_t v = int64_t(tip) + 1;
        for (int k = 0; k < QNET_SEATS; ++k) {
            if (k == s->cfg.local_slot || !qnet_session_seat_occupied(s, k)) continue;
            int64_t a = s->seat_ack_have[k] && s->seat_ack[k] != kNone ? int64_t(s->seat_ack[k]) + 1 : 0;
            v = std::min(v, a);
        }
        start = std::min(red_start, std::max(v, floor63));
    }
    // With two seats this is the other one. An observer, whose slot number equals slots, has
    // already returned above.
    uint32_t ack = qnet_ring_highest_valid(&s->remote[(s->cfg.local_slot + 1) % s->cfg.slots]);
    uint32_t acks[QNET_INPUT_ACKS_MAX];
    for (int k = 0; k < s->cfg.slots; ++k) acks[k] = s->gap_free[k];
    qnet_input_frame frames[QNET_INPUT_MAX_FRAMES];
    int count = 0;
    bool sent = false;
    for (int64_t t = start; t <= int64_t(tip); ++t) {
        // A tick missing from the ring does not advance count, so its entry is reused by the next
        // one.
        if (qnet_ring_get(&s->local_ring, uint32_t(t), &frames[count])) ++count;
        // Flushes when the array is full, which also keeps count a valid index, and once more at
        // the tip for the rest, even if the tip itself is not in the ring.
        if (count == QNET_INPUT_MAX_FRAMES || (t == int64_t(tip) && count > 0)) {
            uint8_t b[kBuf];
            int n = s->cfg.slots > 2
                        ? qnet_proto_encode_input_acks(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot,
                                                       s->epoch, ack, frames, count, acks, s->cfg.slots)
                        : qnet_proto_encode_input(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, s->epoch,
                                                  ack, frames, count);
            if (n > 0) {
                qnet_session_send_raw(s, b, n);
                ++s->tx_bundles;
                sent = true;
            }
            count = 0;
        }
    }
    // When nothing could be encoded the stamps stay as they were, so the 8 ms guard does not delay
    // the next try.
    if (sent) {
        s->last_bundle_ms = now;
        s->last_bundle_tip = tip;
        s->bundle_sent = 1;
    }
}

void qnet_session_recv_pass(qnet_session *s) {
    // Bounds the work of one pass so a steady stream cannot keep the pump here; a running transfer
    // gets a larger share.
    int limit = qnet_session_xfer_active(s) ? 512 : 64;
    uint8_t buf[1536];
    qnet_wire_msg m;
    for (int i = 0; i < limit; ++i) {
        int n = qnet_transport_recv(&s->transport, buf, sizeof buf);
        if (n <= 0) break;
        if (n > kBuf) continue;
        if (qnet_proto_decode(buf, n, s->cfg.tag, &m) != 0 || m.session_id != s->cfg.session_id) continue;
        // START counts as coming from seat 0, the host. DELAY_SYNC is tied to no seat, so it
        // refreshes the common receive time but no seat's own.
        int from = m.type == QNET_MSG_START ? 0 : m.type == QNET_MSG_DELAY_SYNC ? -1 : m.sender;
        if (!same_process(s, m, from)) continue;
        // Runs only after the tag, session id and process checks, so a stray datagram cannot
        // become the accepted peer.
        qnet_transport_accept_pending_peer(&s->transport);
        uint64_t now = qnet_session_now(s);
        s->last_rx_ms = now;
        s->rx_any = 1;
        // Zero means never heard, so a clock reading of 0 is stored as 1.
        if (from >= 0 && from < QNET_SEATS && from != s->wire_slot) s->heard_ms[from] = now ? now : 1;
        ++s->rx_count;
        // This test follows the stamps on purpose: rollback traffic of another epoch must not be
        // handled, but it still shows that the peer is alive.
        if (qnet_proto_is_rb_control(m.type) && m.epoch != s->epoch) continue;
        if (m.type > QNET_MSG_MODSET_ACK) continue;
        dispatch(s, m, from, now);
    }
}

// --- operations ------------------------------------------------------------

qnet_session *qnet_session_create(const qnet_session_config *config, const qnet_session_callbacks *callbacks) {
    if (!config || !callbacks || !callbacks->sample_local || !callbacks->publish) return nullptr;
    // local_slot equal to slots is allowed and makes the session an observer.
    if (config->slots < 2 || config->slots > 8 || config->local_slot > config->slots) return nullptr;
    bool observer = config->local_slot == config->slots;
    // An observer that sent under a player's seat number would be taken for that player. Zero
    // means no number was given, and wire_slot then falls back to local_slot.
    if (observer && config->observer_slot >= 1 && config->observer_slot < config->slots) return nullptr;
    // The zeroed block is the initial state; only fields whose start value is not zero are set
    // below. Since it is released with free, no constructor or destructor runs for the structure.
    auto *s = static_cast<qnet_session *>(std::calloc(1, sizeof(qnet_session)));
    if (!s) return nullptr;
    s->cfg = *config;
    s->cb = *callbacks;
    for (uint32_t &g : s->gap_free) g = kNone;
    s->observer = observer;
    s->host = config->local_slot == 0 && !observer;
    s->wire_slot = config->observer_slot ? config->observer_slot : config->local_slot;
    s->delay = config->input_delay;
    // Taken from the OS clock, not the callback, so the never-heard limits must read the OS clock
    // too.
    s->link_start_ms = qnet_os_monotonic_ms();
    // Without random bytes the id stays 0: HELLO, READY and START then go
    // out in their plain form and a restart is seen only as silence.
    if (qnet_os_random_bytes(&s->process_id, sizeof s->process_id) != 0) s->process_id = 0;
    qnet_transport_init(&s->transport);
    s->rb_peer = -1;
    s->current = -1;
    s->last_take_from = -1;
    return s;
}

// Sends no BYE; a caller that wants peers told at once calls qnet_session_send_bye first, while
// the transport is still open.
void qnet_session_destroy(qnet_session *s) {
    if (!s) return;
    qnet_session_blob_free(s);
    qnet_transport_shutdown(&s->transport);
    std::free(s);
}

// A failed start leaves the session as it was. On success the cleared flags make the first pump
// send HELLO and READY without waiting for their timers.
static int after_start(qnet_session *s, int rc) {
    if (rc != 0) return -1;
    s->started = 1;
    s->state = 1;
    s->last_hello_ms = 0;
    s->hello_sent = 0;
    s->ready_sent = 0;
    return 0;
}

int qnet_session_start_lan(qnet_session *s, const char *bind_text, const char *peer_text) {
    if (!s) return -1;
    return after_start(s, qnet_transport_start_lan(&s->transport, bind_text, peer_text));
}

int qnet_session_start_lan_hub(qnet_session *s, const char *bind_text) {
    if (!s) return -1;
    return after_start(
        s, qnet_transport_start_lan_hub(&s->transport, bind_text, s->cfg.tag, s->cfg.session_id, s->wire_slot));
}

int qnet_session_start_ice(qnet_session *, const void *) { return -1; }
int qnet_session_start_ice_hub(qnet_session *, const void *) { return -1; }
int qnet_session_start_ice_hub_adopt(qnet_session *, const void *) { return -1; }
int qnet_session_adopt_ice_agent(qnet_session *, int, void *) { return -1; }
void qnet_session_push_signal(qnet_session *, const char *) {}
int qnet_session_push_signal_from(qnet_session *, int, const char *) { return -1; }
int qnet_session_ice_state(qnet_session *) { return 0; }

// Must be called regularly, since resends and handshake timers run only from here. Receiving comes
// first so that the timers act on what has just arrived, for instance a START that ends the READY
// repeats.
void qnet_session_pump(qnet_session *s) {
    if (!s) return;
    qnet_session_recv_pass(s);
    uint64_t now = qnet_session_now(s);
    if (s->state == 1 && due(now, s->last_hello_ms, s->hello_sent, 100)) send_hello(s, now);
    if (s->state == 1 || s->state == 2) {
        if (due(now, s->last_ready_ms, s->ready_sent, 100)) {
            uint8_t b[kBuf];
            int n = qnet_proto_encode_ready_from(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot,
                                                 s->process_id);
            if (n > 0) qnet_session_send_raw(s, b, n);
            s->last_ready_ms = now;
            s->ready_sent = 1;
        }
        // No message from ourselves ever sets this flag. An observer has no player seat to mark.
        if (!s->observer) s->ready[s->cfg.local_slot] = 1;
        // The host alone starts the match, and start_sent keeps it to one start; seats that missed
        // START get it again through dispatch when their READY arrives.
        if (all_ready(s) && s->host && !s->start_sent) {
            send_start(s);
            s->start_sent = 1;
            enter_running(s, 0);
        }
    }
    qnet_session_profiles_pump(s);
    qnet_session_blob_pump(s);
    // With bundles held back this seat would fall silent, and peers would count it as
    // disconnected; the HELLO keeps its receive time fresh.
    if (s->state == 3 && (s->suppress || s->hold) && due(now, s->last_hello_ms, s->hello_sent, 250))
        send_hello(s, now);
    qnet_session_send_bundle(s, 0);
    // A DELAY_SYNC can be lost, so it is repeated until the change commits. A seat that received
    // the change has it pending too and repeats it as well.
    if (s->state == 3 && s->pending && due(now, s->last_delay_sync_ms, s->delay_sync_sent, 50))
        emit_delay_sync(s, s->pending_delay, s->pending_tick);
}

// Only waits and reads nothing; the data is left for the next pump. Without a valid socket it
// sleeps for the same time, so a caller's loop does not spin.
int qnet_session_wait_recv(qnet_session *s, int ms) {
    if (ms < 0) ms = 0;
    if (s && qnet_os_socket_valid(s->transport.sock)) return qnet_os_poll_recv(s->transport.sock, ms) == 1 ? 1 : 0;
    if (ms > 0) qnet_os_sleep_micros(uint32_t(ms) * 1000u);
    return 0;
}

void qnet_session_advance(qnet_session *s) {
    if (!s) return;
    // Counts first and commits second, so a change for tick 118 is in force as soon as sim_tick
    // becomes 118.
    ++s->sim_tick;
    qnet_session_commit_due_delay(s);
}

int qnet_session_send_bye(qnet_session *s) {
    if (!s || !s->started) return -1;
    uint8_t b[kBuf];
    int n = qnet_proto_encode_bye_reason(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, s->own_bye_reason);
    if (n <= 0) return -1;
    if (every_peer_gone(s)) return 0;
    // BYE gets no acknowledgement, so three copies go out in case some are lost.
    for (int i = 0; i < 3; ++i) qnet_transport_send(&s->transport, b, n);
    return 0;
}

void qnet_session_set_bye_reason(qnet_session *s, uint8_t reason) {
    if (s) s->own_bye_reason = reason;
}

int qnet_session_peer_bye_reason(qnet_session *s, int seat) {
    // -1 means no BYE from that seat, which keeps it apart from a BYE with reason 0.
    if (!s || seat < 0 || seat >= QNET_SEATS || seat == s->cfg.local_slot || !(s->bye_mask & (1u << seat))) return -1;
    return s->bye_reason[seat];
}

uint32_t qnet_session_peer_replaced_mask(qnet_session *s) { return s ? replaced_players(s) : 0; }

int qnet_session_peer_disconnected(qnet_session *s, uint64_t ms) {
    if (!s) return 0;
    // One BYE or one replaced player is enough, even with more than two seats and with ms 0, which
    // switches off only the silence test. For a single seat use
    // qnet_session_peer_slot_disconnected.
    if (s->peer_bye || replaced_players(s)) return 1;
    if (ms == 0) return 0;
    if (s->rx_any) {
        uint64_t now = qnet_session_now(s);
        return s->last_rx_ms < now && now - s->last_rx_ms >= ms ? 1 : 0;
    }
    if (s->state != 1 && s->state != 3) return 0;
    uint64_t mono = qnet_os_monotonic_ms();
    return mono > s->link_start_ms && mono - s->link_start_ms > long_silence_ms(ms) ? 1 : 0;
}

// Restarts the silence timers as if every remaining seat had just been heard. A seat never heard
// before also gets a time, so from then on the normal limit applies to it instead of the long one.
void qnet_session_touch_peer_liveness(qnet_session *s) {
    if (!s) return;
    uint64_t now = qnet_session_now(s);
    for (int k = 0; k < QNET_SEATS; ++k)
        if (k != s->cfg.local_slot && qnet_session_seat_occupied(s, k) && !(s->bye_mask & (1u << k)))
            s->heard_ms[k] = now ? now : 1;
    if (!s->peer_bye) {
        s->last_rx_ms = now;
        s->rx_any = 1;
    }
}

int qnet_session_peer_gone(qnet_session *s, int seat) {
    if (!s || seat < 0 || seat >= QNET_SEATS || seat >= s->cfg.slots || seat == s->cfg.local_slot) return 0;
    // Only a BYE counts here, not silence or a replaced process.
    return (s->bye_mask >> seat) & 1;
}

uint32_t qnet_session_peer_gone_mask(qnet_session *s) { return s ? s->bye_mask : 0; }

int64_t qnet_session_peer_rx_age_ms(qnet_session *s, int seat) {
    if (!s || seat < 0 || seat >= QNET_SEATS || seat >= s->cfg.slots || seat == s->cfg.local_slot) return -1;
    if (!s->heard_ms[seat]) return -1;
    return age_of(qnet_session_now(s), s->heard_ms[seat]);
}

// The per-seat form of the disconnect test: a BYE or a replaced process counts at once, silence
// after ms, and a seat never heard after the long limit.
int qnet_session_peer_slot_disconnected(qnet_session *s, int seat, uint64_t ms) {
    if (!s || seat == s->cfg.local_slot || !qnet_session_seat_occupied(s, seat)) return 0;
    if ((s->bye_mask | s->replaced_mask) & (1u << seat)) return 1;
    if (ms == 0) return 0;
    if (s->heard_ms[seat]) {
        uint64_t now = qnet_session_now(s);
        return now >= s->heard_ms[seat] && now - s->heard_ms[seat] >= ms ? 1 : 0;
    }
    if (s->state != 1 && s->state != 3) return 0;
    uint64_t mono = qnet_os_monotonic_ms();
    return mono > s->link_start_ms && mono - s->link_start_ms > long_silence_ms(ms) ? 1 : 0;
}

uint32_t qnet_session_disconnected_peers(qnet_session *s, uint64_t ms) {
    if (!s) return 0;
    uint32_t mask = 0;
    for (int k = 0; k < QNET_SEATS; ++k)
        if (qnet_session_peer_slot_disconnected(s, k, ms)) mask |= 1u << k;
    return mask;
}

int qnet_session_committed_delay(qnet_session *s) { return s ? s->delay : 0; }

// Returns 1 when a change is announced and 0 when not running or when the delay already has that
// value with nothing pending. The value is clamped to 2..20, so a request for 1 asks for 2.
int qnet_session_request_delay_change(qnet_session *s, int new_delay) {
    if (!s || s->state != 3) return 0;
    uint8_t d = uint8_t(std::clamp(new_delay, 2, 20));
    if (d == s->delay && !s->pending) return 0;
    // Leaves time for the message and its repeats to reach the peers before the switch: at sim 100
    // with delay 5 the change takes effect at 118.
    uint32_t e = s->sim_tick + 2u * s->delay + 8u;
    if (s->pending && s->sim_tick < s->pending_tick) {
        // Asking again for the value already pending keeps its tick; moving it each time would put
        // the change off for as long as requests keep coming.
        if (s->pending_delay != d) {
            s->pending_delay = d;
            s->pending_tick = e;
        }
    } else {
        s->pending = 1;
        s->pending_delay = d;
        s->pending_tick = e;
    }
    emit_delay_sync(s, s->pending_delay, s->pending_tick);
    return 1;
}

int qnet_session_local_slot(qnet_session *s) { return s ? s->cfg.local_slot : -1; }
int qnet_session_is_observer(qnet_session *s) { return s ? s->observer : 0; }
uint32_t qnet_session_sim_tick(qnet_session *s) { return s ? s->sim_tick : 0; }
int qnet_session_is_running(qnet_session *s) { return s && s->state == 3 ? 1 : 0; }

void qnet_session_get_stats(qnet_session *s, qnet_session_stats *out) {
    if (!out) return;
    // Cleared before the session test, so a null session yields zeros instead of old contents.
    std::memset(out, 0, sizeof *out);
    if (!s) return;
    uint64_t now = qnet_session_now(s);
    out->sim_tick = s->sim_tick;
    out->delay = s->delay;
    out->local_slot = s->cfg.local_slot;
    out->slots = s->cfg.slots;
    out->running = s->state == 3;
    out->peer_bye = s->peer_bye;
    if (s->rx_any) out->rx_idle_ms = age_of(now, s->last_rx_ms);
    bool any = false;
    out->remote_high_tick = remote_high(s, &any);
    // The unsigned difference turns negative through the cast when the remote seats are behind.
    out->remote_lead = any ? int32_t(out->remote_high_tick - s->sim_tick) : 0;
    if (s->cfg.slots == 2 && any && s->peer_ack > 0 && out->remote_high_tick >= s->delay) {
        // The newest remote input minus the delay estimates the tick the peer was on, and peer_ack
        // is how far our inputs had reached it. With ack 108, newest input 105 and delay 3 the
        // lead is 108 - 102 = 6.
        out->peer_lead = int32_t(s->peer_ack - (out->remote_high_tick - s->delay));
        out->peer_lead_have = 1;
    }
    // The running stall is measured when the stats are read, so this call updates the session too.
    // With no stall running, the last length is kept.
    if (s->stall_start_ms) {
        s->stall_ms = int32_t(age_of(now, s->stall_start_ms));
        s->stall_max_ms = std::max(s->stall_max_ms, s->stall_ms);
    }
    out->stall_reason = s->stall_reason;
    out->stall_streak = s->stall_streak;
    out->admitted = s->admitted;
    out->stall_episodes = s->stall_episodes;
    out->stall_ms = s->stall_ms;
    out->stall_max_ms = s->stall_max_ms;
    out->input_desync = s->desync;
    out->desync_tick = s->desync_tick;
    out->desync_local = s->desync_local;
    out->desync_remote = s->desync_remote;
    out->ice_state = 0;
    std::snprintf(out->transport, sizeof out->transport, "lan");
    qnet_session_blob_stats(s, out);
    out->rx_datagrams = s->rx_count;
    out->tx_bundles = s->tx_bundles;
    out->gone_mask = s->bye_mask;
    out->replaced_mask = replaced_players(s);
    for (int k = 0; k < QNET_SEATS; ++k)
        out->slot_age_ms[k] = k == s->cfg.local_slot || k >= s->cfg.slots || !s->heard_ms[k]
                                  ? -1
                                  : age_of(now, s->heard_ms[k]);
}

// Restarts the tick count at 0 under a new epoch while the state and the committed delay stay.
// Peers must resync as well: inputs are dropped in on_input as long as the epochs differ.
void qnet_session_hard_resync(qnet_session *s) {
    if (!s) return;
    // The rings keep the first copy of a tick, so old rows left here would block the new inputs
    // for the same tick numbers.
    qnet_ring_clear(&s->local_ring);
    for (qnet_input_ring &r : s->remote) qnet_ring_clear(&r);
    qnet_session_confirm_clear(s);
    for (int k = 0; k < QNET_SEATS; ++k) {
        s->gap_free[k] = kNone;
        s->seat_ack_have[k] = 0;
        s->seat_ack[k] = 0;
    }
    // Otherwise a new tip equal to the old one could be held back by the 8 ms repeat guard.
    s->bundle_sent = 0;
    s->sim_tick = 0;
    s->peer_ack = 0;
    qnet_session_rb_clear(s);
    s->last_take_from = -1;
    // The pending tick belongs to the old count and would mean a different moment after the
    // restart.
    s->pending = 0;
    ++s->epoch;
    // No bundle leaves until qnet_session_set_input_send_suppress turns this off; meanwhile the
    // pump sends HELLO every 250 ms.
    s->suppress = 1;
}

void qnet_session_set_input_send_suppress(qnet_session *s, int on) {
    if (s) s->suppress = on ? 1 : 0;
}

int qnet_session_peer_wire_version_mismatch(qnet_session *s) {
    if (!s || !s->refused_version) return 0;
    return s->refused_version == 255 ? -1 : s->refused_version;
}

const char *qnet_version_string(void) { return "0.1.0"; }

uint32_t qnet_checksum(const void *data, size_t len) { return qnet_proto_checksum(data, len); }
