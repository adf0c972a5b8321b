// Lockstep admission: a tick is admitted only when every occupied seat's
// input for it is held and every peer confirmed, by FNV-1a-32 of the whole
// input row, that it holds the same row; a mismatch is recorded once and
// stalls every later admission. Profile negotiation: before the start the
// peers exchange 16-byte profiles (RB_SYNC kinds 7 and 8) and agree on one
// capability bit and a token.
#include <cstring>

#include "net/core/qnet_session_impl.h"
#include "net/services/qhash_fnv1a.h"

namespace {

constexpr int kBuf = QNET_MAX_DATAGRAM;

// FNV-1a-32 state fed piecewise (the project's one FNV-1a).
struct Fnv {
    uint32_t h = QHASH_FNV32_BASIS;
    void byte(uint8_t b) { h = qhash_fnv1a32_step(h, b); }
    void u32(uint32_t v) {
        // Low byte first whatever the host's byte order, so peers get equal hashes: 0x01020304 is
        // fed as 04 03 02 01.
        for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
    }
};

// The row of tick j (one frame per seat); false when an occupied seat lacks it.
bool build_row(qnet_session *s, uint32_t j, qnet_input_frame *row, uint32_t *value) {
    // The hash covers the tick, then for each slot a length byte, a zero byte and the input bytes.
    // Two slots with 2 and 0 input bytes feed 4 + (2 + 2) + 2 = 10 bytes.
    Fnv f;
    f.u32(j);
    for (int k = 0; k < s->cfg.slots; ++k) {
        qnet_input_frame &fr = row[k];
        // An unoccupied seat keeps this cleared frame and is hashed with length 0, so it still
        // takes its place in the row.
        std::memset(&fr, 0, sizeof fr);
        if (k == s->cfg.local_slot) {
            if (!qnet_ring_get(&s->local_ring, j, &fr)) return false;
        } else if (qnet_session_seat_occupied(s, k)) {
            if (!qnet_ring_get(&s->remote[k], j, &fr)) return false;
        }
        fr.tick = j;
        fr.valid = 1;
        // Capped before it is hashed and used as the loop bound, so the loop stays inside the
        // frame's bytes.
        uint8_t len = uint8_t(fr.length > QNET_INPUT_MAX_BYTES ? QNET_INPUT_MAX_BYTES : fr.length);
        f.byte(len);
        f.byte(0);
        for (int i = 0; i < len; ++i) f.byte(fr.bytes[i]);
    }
    *value = f.h;
    return true;
}

// Blocks further admissions through s->desync; a later call overwrites the recorded tick and
// values.
void set_desync(qnet_session *s, uint32_t tick, uint32_t local, uint32_t remote) {
    s->desync = 1;
    s->desync_tick = tick;
    s->desync_local = local;
    s->desync_remote = remote;
}

void send_confirm(qnet_session *s, uint32_t j, uint32_t value, uint64_t now) {
    int p = j % QNET_RING_SIZE;
    // At most one send per ring slot in 4 ms, since admission retries come here repeatedly: after
    // a send at 1000, calls at 1001 to 1003 do nothing and 1004 sends again.
    if (s->lconf_sent_ms[p] && now - s->lconf_sent_ms[p] < 4) return;
    uint8_t b[kBuf];
    int n = qnet_proto_encode_input_confirm(b, kBuf, s->cfg.tag, s->cfg.session_id, s->wire_slot, s->epoch, j, value);
    if (n > 0) qnet_session_send_raw(s, b, n);
    s->lconf_sent_ms[p] = now ? now : 1;
}

// Records and sends the confirmation of tick j; false when the row is not
// complete or disagrees with a peer's recorded confirmation.
bool prepare_wire_confirm(qnet_session *s, uint32_t j, uint64_t now) {
    qnet_input_frame row[QNET_SEATS];
    uint32_t value = 0;
    // An incomplete row leaves the recorded confirmation as it was.
    if (!build_row(s, j, row, &value)) return false;
    int p = j % QNET_RING_SIZE;
    // Recorded before the peers are checked, so a confirmation arriving later can be compared in
    // qnet_session_confirm_on_msg.
    s->lconf_tick[p] = j;
    s->lconf_value[p] = value;
    s->lconf_have[p] = 1;
    for (int k = 0; k < s->cfg.slots; ++k) {
        if (k == s->cfg.local_slot || !qnet_session_seat_occupied(s, k)) continue;
        // The slot may still hold a confirmation for a tick one ring earlier; only one for this
        // very tick counts as disagreement.
        if (s->rconf_have[p][k] && s->rconf_tick[p][k] == j && s->rconf_value[p][k] != value) {
            set_desync(s, j, value, s->rconf_value[p][k]);
            return false;
        }
    }
    send_confirm(s, j, value, now);
    return true;
}

// Counts one refused admission and returns 0, so callers can return its result directly. The timer
// starts at the first refusal and runs until an admission succeeds, even if the reason changes
// meanwhile.
int stall(qnet_session *s, int reason, uint64_t now) {
    if (s->stall_streak == 0) ++s->stall_episodes;
    ++s->stall_streak;
    s->stall_reason = reason;
    if (!s->stall_start_ms) s->stall_start_ms = now ? now : 1;
    s->stall_ms = now >= s->stall_start_ms ? int32_t(now - s->stall_start_ms) : 0;
    if (s->stall_ms > s->stall_max_ms) s->stall_max_ms = s->stall_ms;
    return 0;
}

void profiles_choose(qnet_session *s) {
    qnet_profiles &p = s->prof;
    // Runs after each new profile but acts once, when the last occupied seat's profile is in.
    if (p.received != p.all_mask || p.chosen) return;
    uint32_t common = 0xFFFFFFFFu;
    for (int k = 0; k < QNET_SEATS; ++k)
        if (p.all_mask & (1u << k)) common &= p.profile[k][2];
    // Bit 0 is the capability everyone must share; without it there is no fallback and the
    // negotiation fails.
    if (!(common & 1u)) {
        p.failed = 1;
        return;
    }
    uint32_t high = common & ~1u;
    // Takes the highest shared bit: common 0x0D gives high 0x0C, clz 28 and bit 3. When only bit 0
    // is shared, high is 0 and is kept away from __builtin_clz, which is undefined for 0.
    p.chosen_bit = high ? 31u - uint32_t(__builtin_clz(high)) : 0;
    Fnv f;
    f.u32(p.value);
    f.u32(s->cfg.slots);
    f.u32(p.all_mask);
    // Hashed in seat order, not arrival order, so peers holding the same profiles reach the same
    // token.
    for (int k = 0; k < QNET_SEATS; ++k) {
        if (!(p.all_mask & (1u << k))) continue;
        f.u32(uint32_t(k));
        for (int w = 0; w < 4; ++w) f.u32(p.profile[k][w]);
    }
    f.u32(p.chosen_bit);
    p.token = f.h;
    p.chosen = 1;
    // Our own seat needs no message to itself. With a single occupied seat this already completes
    // the negotiation.
    p.announced = p.confirmed = 1u << s->cfg.local_slot;
    p.send_now = 1;
}

}  // namespace

// Clears only the flags and send times; the old ticks and values stay but are ignored while their
// flags are 0. With the send times gone, the next confirmation is not held back by the 4 ms limit.
void qnet_session_confirm_clear(qnet_session *s) {
    std::memset(s->lconf_have, 0, sizeof s->lconf_have);
    std::memset(s->lconf_sent_ms, 0, sizeof s->lconf_sent_ms);
    std::memset(s->rconf_have, 0, sizeof s->rconf_have);
    s->desync = 0;
    s->desync_tick = s->desync_local = s->desync_remote = 0;
}

void qnet_session_confirm_on_msg(qnet_session *s, const qnet_wire_msg *m, int from) {
    // Confirmations from another epoch are dropped, as the same tick number could then mean a
    // different row.
    if (m->epoch != s->epoch || from < 0 || from >= s->cfg.slots || from >= QNET_SEATS) return;
    int p = m->tick % QNET_RING_SIZE;
    s->rconf_tick[p][from] = m->tick;
    s->rconf_value[p][from] = m->confirm_value;
    s->rconf_have[p][from] = 1;
    // Covers the case where our row was recorded first; prepare_wire_confirm covers the peer's
    // confirmation arriving first.
    if (s->lconf_have[p] && s->lconf_tick[p] == m->tick && s->lconf_value[p] != m->confirm_value)
        set_desync(s, m->tick, s->lconf_value[p], m->confirm_value);
}

// Returns 1 after publishing the row, or 0 with the reason in stall_reason, after which the caller
// tries the same tick again. After a 1 the session's sim_tick has to move on, because another call
// with the same tick would publish it again.
int qnet_session_try_admit(qnet_session *s, uint32_t tick) {
    if (!s) return 0;
    uint64_t now = qnet_session_now(s);
    const qnet_profiles &pr = s->prof;
    // A negotiation that was begun must finish first: each occupied seat has to have announced the
    // same bit and token.
    if (s->state != 3 || (pr.active && (pr.failed || pr.announced != pr.all_mask)))
        return stall(s, QNET_ADMIT_NOT_RUNNING, now);
    if (s->hold && (qnet_session_xfer_active(s) || s->probe.active)) return stall(s, QNET_ADMIT_STATE_XFER, now);
    if (tick != s->sim_tick) return stall(s, QNET_ADMIT_SIM_MISMATCH, now);
    if (s->desync) return stall(s, QNET_ADMIT_DESYNC, now);
    uint32_t d = s->delay;
    // Sampled once per target tick: with delay 3, tick 100 fills 103, and a retry of 100 finds it
    // there and does not sample again.
    if (!s->observer && !qnet_session_ring_has(&s->local_ring, tick + d)) {
        qnet_input_frame f{};
        s->cb.sample_local(tick, &f, s->cb.user);
        // The cap must come before the clearing below, or the subtraction would wrap to a huge
        // size.
        if (f.length > QNET_INPUT_MAX_BYTES) f.length = QNET_INPUT_MAX_BYTES;
        std::memset(f.bytes + f.length, 0, QNET_INPUT_MAX_BYTES - f.length);
        f.tick = tick + d;
        f.valid = 1;
        qnet_ring_store(&s->local_ring, &f);
        qnet_session_send_bundle(s, 0);
    }
    // How far back confirmations are repeated, so a peer that lost one can still get it. Delay 3
    // and window 8 give 3 + 8 + 8 = 19 ticks; the result is kept within 16 to 64.
    uint32_t span = d + s->cfg.input_window + 8;
    span = span < 16 ? 16 : span > 64 ? 64 : span;
    uint32_t from = tick > span ? tick - span : 0;
    // The counter is 64 bits wide so the loop ends even when tick + d passes the 32-bit limit.
    // Going up to tick + d confirms future rows as soon as they are complete, which shortens later
    // waits.
    for (uint64_t j = from; j <= uint64_t(tick) + d; ++j) {
        int p = int(j % QNET_RING_SIZE);
        if (s->lconf_have[p] && s->lconf_tick[p] == uint32_t(j)) send_confirm(s, uint32_t(j), s->lconf_value[p], now);
        else prepare_wire_confirm(s, uint32_t(j), now);
    }
    // The sampling above fills tick + d, so with a nonzero delay this tick's input must have been
    // stored earlier.
    if (!s->observer && !qnet_session_ring_has(&s->local_ring, tick)) {
        qnet_session_send_bundle(s, 0);
        return stall(s, QNET_ADMIT_WAIT_LOCAL_INPUT, now);
    }
    for (int k = 0; k < QNET_SEATS; ++k) {
        if (k == s->cfg.local_slot || !qnet_session_seat_occupied(s, k)) continue;
        if (!qnet_session_ring_has(&s->remote[k], tick)) {
            // The peer may be waiting for our input in turn, so it is sent again before giving up.
            qnet_session_send_bundle(s, 0);
            return stall(s, QNET_ADMIT_WAIT_REMOTE_INPUT, now);
        }
    }
    qnet_input_frame row[QNET_SEATS];
    uint32_t value = 0;
    build_row(s, tick, row, &value);
    int p = tick % QNET_RING_SIZE;
    // Read before prepare_wire_confirm overwrites the slot; afterwards an earlier, different value
    // could no longer be noticed.
    bool had = s->lconf_have[p] && s->lconf_tick[p] == tick;
    uint32_t recorded = s->lconf_value[p];
    if (!prepare_wire_confirm(s, tick, now))
        return stall(s, s->desync ? QNET_ADMIT_DESYNC : QNET_ADMIT_WAIT_CONFIRM, now);
    if (s->desync) return stall(s, QNET_ADMIT_DESYNC, now);
    // Our own row changed after it was confirmed to the peers. Here the remote value of the desync
    // record holds our earlier value, not a peer's.
    if (had && recorded != value) {
        set_desync(s, tick, value, recorded);
        return stall(s, QNET_ADMIT_DESYNC, now);
    }
    for (int k = 0; k < QNET_SEATS; ++k) {
        if (k == s->cfg.local_slot || !qnet_session_seat_occupied(s, k)) continue;
        // A missing, outdated or different confirmation blocks the tick, so a row is published
        // only when the peers are known to hold it.
        if (!s->rconf_have[p][k] || s->rconf_tick[p][k] != tick || s->rconf_value[p][k] != value) {
            prepare_wire_confirm(s, tick, now);
            qnet_session_send_bundle(s, 0);
            return stall(s, QNET_ADMIT_WAIT_CONFIRM, now);
        }
    }
    s->cb.publish(tick, row, s->cfg.slots, s->cb.user);
    if (s->stall_start_ms) {
        s->stall_ms = now >= s->stall_start_ms ? int32_t(now - s->stall_start_ms) : 0;
        if (s->stall_ms > s->stall_max_ms) s->stall_max_ms = s->stall_ms;
        s->stall_start_ms = 0;
    } else {
        s->stall_ms = 0;
    }
    ++s->admitted;
    s->stall_reason = QNET_ADMIT_OK;
    s->stall_streak = 0;
    return 1;
}

int qnet_session_input_desync(qnet_session *s, uint32_t *tick, uint32_t *local_value, uint32_t *remote_value) {
    if (!s || !s->desync) return 0;
    if (tick) *tick = s->desync_tick;
    if (local_value) *local_value = s->desync_local;
    if (remote_value) *remote_value = s->desync_remote;
    return 1;
}

// Indexed by the QNET_ADMIT_ value, so the order here must follow those constants and the bound 8
// must match the number of names.
const char *qnet_admit_stall_name(int reason) {
    static const char *const names[] = {"ok",     "not_running",      "state_xfer",        "sim_mismatch",
                                        "desync", "wait_local_input", "wait_remote_input", "wait_confirm"};
    return reason >= 0 && reason < 8 ? names[reason] : "unknown";
}

int qnet_session_profiles_begin(qnet_session *s, uint32_t value, const uint32_t profile[4]) {
    // Bit 0 of word 2 and the 256 limit on word 3 are checked here because peers reject a profile
    // without the former and the pump narrows the latter to a byte. A failed negotiation stays
    // active, so a second begin is refused until prof is reset.
    if (!s || value == 0 || !profile || !(profile[2] & 1u) || profile[3] >= 256 || s->observer || s->prof.active)
        return -1;
    int me = s->cfg.local_slot;
    if (me > 7 || !qnet_session_seat_occupied(s, me) || s->state != 0 || s->sim_tick != 0) return -1;
    qnet_profiles &p = s->prof;
    p = qnet_profiles{};
    for (int k = 0; k < QNET_SEATS; ++k)
        if (qnet_session_seat_occupied(s, k)) p.all_mask |= 1u << k;
    p.active = 1;
    p.value = value;
    std::memcpy(p.profile[me], profile, sizeof p.profile[me]);
    p.received = 1u << me;
    p.send_now = 1;
    // Needed for a lone occupied seat, for which no message will arrive to trigger the choice.
    profiles_choose(s);
    return 0;
}

// Returns -1 when not begun or failed, 0 while waiting and 1 when done; the outputs are written
// only on 1. Done does not mean the peers have heard us, so the pump may still be sending.
int qnet_session_profiles_status(qnet_session *s, uint32_t *bit, uint32_t *token) {
    if (!s || !s->prof.active || s->prof.failed) return -1;
    if (s->prof.announced != s->prof.all_mask) return 0;
    if (bit) *bit = s->prof.chosen_bit;
    if (token) *token = s->prof.token;
    return 1;
}

int qnet_session_profiles_peer(qnet_session *s, int seat, uint32_t profile[4]) {
    if (!s || seat < 0 || seat >= s->cfg.slots || seat >= QNET_SEATS || !(s->prof.received & (1u << seat))) return 0;
    if (profile) std::memcpy(profile, s->prof.profile[seat], sizeof s->prof.profile[seat]);
    return 1;
}

void qnet_session_profiles_on_msg(qnet_session *s, const qnet_wire_msg *m, int from) {
    qnet_profiles &p = s->prof;
    if (!p.active || p.failed || from < 0 || from >= s->cfg.slots || from == s->cfg.local_slot ||
        !(p.all_mask & (1u << from)))
        return;
    // Failure is final: later messages are ignored and admission stays refused.
    if (m->words[0] != p.value || m->rb_flags != 0) {
        p.failed = 1;
        return;
    }
    uint32_t bit = 1u << from;
    if (m->rb_kind == 7) {
        uint32_t prof[4] = {m->words[1], m->words[2], m->words[3], m->rb_arg};
        // Profiles are resent on a timer, so an identical repeat is normal; a changed one would
        // invalidate the token and fails the negotiation.
        if (!(prof[2] & 1u) || ((p.received & bit) && std::memcmp(prof, p.profile[from], sizeof prof) != 0)) {
            p.failed = 1;
            return;
        }
        std::memcpy(p.profile[from], prof, sizeof prof);
        p.received |= bit;
        profiles_choose(s);
        return;
    }
    // An announcement can overtake a profile. It is dropped, not failed, since there is nothing to
    // compare it with yet and the sender repeats it until we confirm.
    if (p.received != p.all_mask || p.failed) return;
    // Word 3 is the sender's announced mask; it must include the sender and no seat outside
    // all_mask. With all_mask 0b0011, seat 1 may send 0b0010 or 0b0011.
    if (m->words[1] != p.chosen_bit || m->words[2] != p.token || m->rb_arg != 0 || !(m->words[3] & bit) ||
        (m->words[3] & ~p.all_mask)) {
        p.failed = 1;
        return;
    }
    // A seat's first announcement is answered at once, so it soon sees its own bit in our mask.
    if (!(p.announced & bit)) p.send_now = 1;
    p.announced |= bit;
    if (m->words[3] & (1u << s->cfg.local_slot)) p.confirmed |= bit;
}

void qnet_session_profiles_pump(qnet_session *s) {
    qnet_profiles &p = s->prof;
    if (!p.active || p.failed || s->state != 3) return;
    // Stops only when each seat has shown that it heard our announcement; stopping at announced
    // could leave a peer waiting after a lost datagram.
    if (!p.send_now && p.confirmed == p.all_mask) return;
    uint64_t now = qnet_session_now(s);
    if (!p.send_now && p.last_send_ms && now - p.last_send_ms <= 99) return;
    const uint32_t *me = p.profile[s->cfg.local_slot];
    qnet_session_send_rb_sync(s, p.value, me[0], me[1], me[2], uint8_t(me[3]), 7, 0);
    // announced is 0 until a choice is made, so no announcement goes out with an unset bit and
    // token.
    if (p.announced) qnet_session_send_rb_sync(s, p.value, p.chosen_bit, p.token, p.announced, 0, 8, 0);
    p.send_now = 0;
    p.last_send_ms = now ? now : 1;
}
