// Rollback core. The seal cells are one block of seal_capacity x 8 rows
// allocated at creation; nothing allocates afterwards. row_authoritative
// bit r of seat s: seal row r of s came from its owner. Spans hold at most
// 64 rows, so a full span's mask is all 64 bits (never 1 << 64).
#include "net/core/qnet_rollback.h"

#include <cstdlib>
#include <cstring>

// Tracks one rollback episode at a time and holds the input rows its replay reads.
// qnet_rb_begin_episode copies the episode and drops the old seal, qnet_rb_seal_inputs fills the
// cells through get_input_row, and qnet_rb_apply_peer_seal_rows then overlays what peers send. The
// caller drives loading, replay and verification and reports progress through the phase setters;
// of the ops, this code calls only get_input_row and hands on the hooks. While sealed, seal_span
// equals target_tick - seal_base_tick + 1. resolved_through feeds the light-tip rule for later
// episodes.
struct qnet_rb {
    qnet_rb_config config;
    qnet_rb_ops ops;
    uint32_t phase;
    qnet_rb_episode episode;
    qnet_input_row *cells; // seal_capacity rows x 8 seats
    uint32_t seal_span;
    uint32_t seal_base_tick;
    uint8_t sealed;
    uint64_t row_authoritative[QNET_IH_SEATS];
    uint32_t resolved_through;
    qnet_rb_event events[QNET_RB_EVENT_SLOTS];
    uint32_t event_read;
    uint32_t event_write;
};

namespace {

// A row takes eight cells whatever config.slots is, so row 2 of seat 3 is cell 19. There is no
// bounds check; callers must have checked row and seat.
qnet_input_row &seal_cell(qnet_rb *rb, uint32_t row, int seat) { return rb->cells[row * QNET_IH_SEATS + seat]; }
const qnet_input_row &seal_cell(const qnet_rb *rb, uint32_t row, int seat) {
    return rb->cells[row * QNET_IH_SEATS + seat];
}

// A span of 3 gives binary 111, one bit per sealed row.
uint64_t span_mask(uint32_t span) { return span >= 64 ? ~0ull : (1ull << span) - 1; }

// Only ever moves the tick forward; qnet_rb_demote_resolved_through is the one way to lower it.
void raise_resolved(qnet_rb *rb, uint32_t tick) {
    if (tick > rb->resolved_through) rb->resolved_through = tick;
}

// Leaves the cells as they are. They become unreachable because readers test sealed or the span
// first, and fill_rows rewrites them at the next seal.
void clear_seal(qnet_rb *rb) {
    rb->sealed = 0;
    rb->seal_span = 0;
    std::memset(rb->row_authoritative, 0, sizeof rb->row_authoritative);
}

// The cell is blanked first, so a failed lookup or a remote prediction leaves an absent row that
// still carries its tick. The local seat's row is taken as it comes; a remote row counts only when
// present and not predicted, and then also sets its authoritative bit.
void fill_cell(qnet_rb *rb, uint32_t row, int seat, uint32_t tick) {
    qnet_input_row &c = seal_cell(rb, row, seat);
    c = qnet_input_row{};
    c.tick = tick;
    qnet_input_row got{};
    if (!rb->ops.get_input_row(rb->ops.user, seat, tick, &got)) return;
    if (static_cast<uint32_t>(seat) == rb->config.local_slot) {
        c = got;
        c.tick = tick;
    } else if (got.present && !got.predicted) {
        c = got;
        c.tick = tick;
        rb->row_authoritative[seat] |= 1ull << row;
    }
}

// Needs seal_base_tick set beforehand, as each row's tick is derived from it. Both ends are
// inclusive.
void fill_rows(qnet_rb *rb, uint32_t first_row, uint32_t last_row) {
    for (uint32_t r = first_row; r <= last_row; ++r)
        for (int s = 0; s < static_cast<int>(rb->config.slots); ++s) fill_cell(rb, r, s, rb->seal_base_tick + r);
}

// Subtracts only after the lower bound holds, so nothing wraps and base + span is never computed.
// With base 100 and span 4, tick 103 is inside and 104 is not.
bool in_span(const qnet_rb *rb, uint32_t tick) {
    return rb->sealed && tick >= rb->seal_base_tick && tick - rb->seal_base_tick < rb->seal_span;
}

// Zero selects a default for capacity (64), slots (2) and light-tip depth (16). For the slack, a
// negative value other than -1 becomes a huge unsigned number in the comparison and ends up as 8.
qnet_rb_config clamp_config(qnet_rb_config c) {
    if (c.seal_capacity < 1 || c.seal_capacity > QNET_RB_SEAL_MAX) c.seal_capacity = QNET_RB_SEAL_MAX;
    if (c.slots == 0) c.slots = 2;
    if (c.slots > 8) c.slots = 8;
    if (c.tip_runway > 32) c.tip_runway = 32;
    // -1 asks for no slack at all; a plain 0 takes the default 2 with a runway.
    if (c.tip_seal_slack == -1) c.tip_seal_slack = 0;
    else if (static_cast<uint32_t>(c.tip_seal_slack) > 8) c.tip_seal_slack = 8;
    else if (c.tip_seal_slack == 0 && c.tip_runway != 0) c.tip_seal_slack = 2;
    if (c.light_tip_max_depth == 0) c.light_tip_max_depth = 16;
    if (c.light_tip_max_depth > 32) c.light_tip_max_depth = 32;
    return c;
}

} // namespace

qnet_rb *qnet_rb_create(const qnet_rb_config *config, const qnet_rb_ops *ops) {
    if (!config || !ops || !ops->load_state || !ops->advance_sim || !ops->get_input_row) return nullptr;
    qnet_rb_config c = clamp_config(*config);
    // Tested after the clamp, against the slot count really in use. Equality is allowed: a local
    // slot equal to slots is an observer, which owns no sealed seat.
    if (c.local_slot > c.slots) return nullptr;
    qnet_rb *rb = static_cast<qnet_rb *>(std::calloc(1, sizeof(qnet_rb)));
    if (!rb) return nullptr;
    rb->cells = static_cast<qnet_input_row *>(std::calloc(c.seal_capacity * QNET_IH_SEATS, sizeof(qnet_input_row)));
    if (!rb->cells) {
        std::free(rb);
        return nullptr;
    }
    rb->config = c;
    // A shallow copy: the caller's ops struct may go away, but whatever user points to must live
    // as long as the core is used.
    rb->ops = *ops;
    rb->phase = QNET_RB_PHASE_IDLE;
    // Seat 0 is a real seat, so "none" has to be -1 and the zeroed memory does not suffice.
    rb->episode.corrected_slot = -1;
    return rb;
}

void qnet_rb_destroy(qnet_rb *rb) {
    if (!rb) return;
    std::free(rb->cells);
    std::free(rb);
}

void qnet_rb_session_reset(qnet_rb *rb) {
    if (!rb) return;
    rb->phase = QNET_RB_PHASE_IDLE;
    rb->episode = qnet_rb_episode{};
    rb->episode.corrected_slot = -1;
    clear_seal(rb);
    rb->seal_base_tick = 0;
    // Equal counters mean an empty queue, so events still waiting are dropped.
    rb->event_read = rb->event_write = 0;
}

uint32_t qnet_rb_get_phase(const qnet_rb *rb) { return rb ? rb->phase : 0; }
uint32_t qnet_rb_get_epoch_id(const qnet_rb *rb) { return rb ? rb->episode.epoch : 0; }
uint32_t qnet_rb_get_mismatch_tick(const qnet_rb *rb) { return rb ? rb->episode.mismatch_tick : 0; }
uint32_t qnet_rb_get_load_tick(const qnet_rb *rb) { return rb ? rb->episode.load_tick : 0; }
uint32_t qnet_rb_get_target_tick(const qnet_rb *rb) { return rb ? rb->episode.target_tick : 0; }
int32_t qnet_rb_get_corrected_slot(const qnet_rb *rb) { return rb ? rb->episode.corrected_slot : -1; }
uint8_t qnet_rb_get_corr_flags(const qnet_rb *rb) { return rb ? rb->episode.corr_flags : 0; }
uint32_t qnet_rb_get_tip_runway(const qnet_rb *rb) { return rb ? rb->config.tip_runway : 0; }
int32_t qnet_rb_get_tip_seal_slack(const qnet_rb *rb) { return rb ? rb->config.tip_seal_slack : 0; }
uint32_t qnet_rb_get_light_tip_max_depth(const qnet_rb *rb) { return rb ? rb->config.light_tip_max_depth : 16; }
uint32_t qnet_rb_get_seal_span(const qnet_rb *rb) { return rb ? rb->seal_span : 0; }
uint32_t qnet_rb_get_seal_base_tick(const qnet_rb *rb) { return rb ? rb->seal_base_tick : 0; }
uint32_t qnet_rb_resolved_through(const qnet_rb *rb) { return rb ? rb->resolved_through : 0; }

// MATCHED and CLOSED still count as active; the core turns inactive only when the phase is set to
// IDLE or the session is reset.
bool qnet_rb_is_active(const qnet_rb *rb) { return rb && rb->phase != QNET_RB_PHASE_IDLE; }
bool qnet_rb_is_resimulating(const qnet_rb *rb) {
    // Relies on LOADING, REPLAYING and VERIFYING having consecutive values (2 to 4). A new phase
    // numbered among them would count as resimulating.
    return rb && rb->phase >= QNET_RB_PHASE_LOADING && rb->phase <= QNET_RB_PHASE_VERIFYING;
}
bool qnet_rb_is_tip_holding(const qnet_rb *rb) { return rb && rb->phase == QNET_RB_PHASE_TIP_HOLD; }
bool qnet_rb_is_observer(const qnet_rb *rb) { return rb && rb->config.local_slot >= rb->config.slots; }
bool qnet_rb_is_from_peer_notify(const qnet_rb *rb) { return rb && rb->episode.from_peer; }
bool qnet_rb_recommend_light_tip(const qnet_rb *rb) { return rb && (rb->episode.corr_flags & 1); }
bool qnet_rb_inputs_sealed(const qnet_rb *rb) { return rb && rb->sealed; }

// A resolved tick of 0 means nothing is resolved yet, and then only a depth of up to 2 qualifies.
// Load 100 and target 110 with max_depth 16 pass when resolved is 95, but fail when it is 0, since
// the depth is 10.
bool qnet_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t resolved, uint32_t max_depth) {
    if (target < load || target - load > max_depth) return false;
    return resolved != 0 ? load >= resolved : target - load <= 2;
}

bool qnet_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t resolved) {
    return qnet_rb_is_light_tip_candidate_ex(load, target, resolved, 16);
}

// Ticks 100 and 103 with a slack of 2 give 105. The result is not held against the seal capacity;
// qnet_rb_seal_inputs does that later.
uint32_t qnet_rb_suggest_target(const qnet_rb *rb, uint32_t mismatch_tick, uint32_t tick) {
    uint32_t m = mismatch_tick > tick ? mismatch_tick : tick;
    uint32_t slack = rb ? static_cast<uint32_t>(rb->config.tip_seal_slack) : 0;
    if (slack != 0 && m <= UINT32_MAX - slack) return m + slack;
    return m;
}

int qnet_rb_begin_episode(qnet_rb *rb, const qnet_rb_episode *e) {
    if (!rb || !e) return 0;
    rb->episode = *e;
    // Only an episode opened here is judged against the local resolved tick. One from a peer keeps
    // the flags it came with, so that both sides follow the opener's choice.
    if (!e->from_peer && qnet_rb_is_light_tip_candidate_ex(e->load_tick, e->target_tick, rb->resolved_through,
                                                            rb->config.light_tip_max_depth))
        rb->episode.corr_flags |= 1;
    clear_seal(rb);
    rb->phase = QNET_RB_PHASE_SEALING;
    return 1;
}

int qnet_rb_seal_inputs(qnet_rb *rb, uint32_t from, uint32_t to) {
    if (!rb) return 0;
    // Clearing comes before the range check, so a refused call also discards any earlier seal.
    clear_seal(rb);
    // The difference is one less than the row count: with a capacity of 64, ticks 100 to 163 fit
    // and 100 to 164 do not.
    if (to < from || to - from >= rb->config.seal_capacity) return 0;
    rb->seal_base_tick = from;
    fill_rows(rb, 0, to - from);
    rb->seal_span = to - from + 1;
    rb->sealed = 1;
    // The sealed range decides the target from here on, replacing the one given to
    // qnet_rb_begin_episode.
    rb->episode.target_tick = to;
    return 1;
}

bool qnet_rb_can_extend_target(const qnet_rb *rb, uint32_t target) {
    if (!rb || !rb->sealed || rb->phase == QNET_RB_PHASE_IDLE || rb->phase == QNET_RB_PHASE_MATCHED ||
        rb->phase == QNET_RB_PHASE_CLOSED)
        return false;
    // A target already covered needs no new rows, so the capacity does not matter.
    if (target <= rb->episode.target_tick) return true;
    return target >= rb->seal_base_tick && target - rb->seal_base_tick < rb->config.seal_capacity;
}

int qnet_rb_extend_target(qnet_rb *rb, uint32_t target) {
    if (!qnet_rb_can_extend_target(rb, target)) return 0;
    if (target > rb->episode.target_tick) {
        uint32_t last = target - rb->seal_base_tick;
        // Fills only the added rows, so rows that peers already delivered survive. With base 100
        // and target 103, extending to 105 fills rows 4 and 5 and makes the span 6. The old span
        // is the first new row, so it must be read before it is updated.
        if (last >= rb->seal_span) fill_rows(rb, rb->seal_span, last);
        rb->seal_span = last + 1;
        rb->episode.target_tick = target;
    }
    // Verification has to wait for another replay. This also happens when the target was already
    // covered and no row was added.
    if (rb->phase == QNET_RB_PHASE_VERIFYING) rb->phase = QNET_RB_PHASE_REPLAYING;
    return 1;
}

// Accepts only a sealed episode in VERIFYING and resolves its target on entry, before any match is
// reported.
bool qnet_rb_enter_tip_hold(qnet_rb *rb) {
    if (!rb || rb->phase != QNET_RB_PHASE_VERIFYING || !rb->sealed) return false;
    raise_resolved(rb, rb->episode.target_tick);
    rb->phase = QNET_RB_PHASE_TIP_HOLD;
    return true;
}

int qnet_rb_set_phase(qnet_rb *rb, uint32_t phase) {
    if (!rb || phase > QNET_RB_PHASE_CLOSED) return 0;
    rb->phase = phase;
    // Both end phases resolve the target, so CLOSED is not a neutral way to drop an episode;
    // setting IDLE leaves resolved_through alone.
    if (phase == QNET_RB_PHASE_MATCHED || phase == QNET_RB_PHASE_CLOSED) raise_resolved(rb, rb->episode.target_tick);
    return 1;
}

int qnet_rb_on_post_match(qnet_rb *rb) {
    if (!rb) return 0;
    raise_resolved(rb, rb->episode.target_tick);
    rb->phase = QNET_RB_PHASE_MATCHED;
    return 1;
}

// Leaves resolved_through untouched. From VERIFYING, a later qnet_rb_extend_target can send the
// episode back to replaying.
int qnet_rb_on_post_diverge(qnet_rb *rb) {
    if (!rb) return 0;
    rb->phase = QNET_RB_PHASE_VERIFYING;
    return 1;
}

// Changes neither cells nor phase; it only moves resolved_through up to the target.
int qnet_rb_commit_promote_sealed(qnet_rb *rb) {
    if (!rb) return 0;
    raise_resolved(rb, rb->episode.target_tick);
    return 1;
}

int qnet_rb_set_peer_convergence(qnet_rb *rb, uint32_t tick) {
    if (!rb) return 0;
    raise_resolved(rb, tick);
    return 1;
}

int qnet_rb_demote_resolved_through(qnet_rb *rb, uint32_t tick) {
    if (!rb) return 0;
    if (tick < rb->resolved_through) rb->resolved_through = tick;
    return 1;
}

bool qnet_rb_tick_in_sealed_span(const qnet_rb *rb, uint32_t tick) { return rb && in_span(rb, tick); }

// A 0 does not tell whether out was written: a failed check leaves it untouched, while an absent
// row inside the span is copied and then also returns 0.
int qnet_rb_get_sealed_frame(const qnet_rb *rb, int seat, uint32_t tick, qnet_input_row *out) {
    if (!rb || seat < 0 || seat > 7 || !out || !in_span(rb, tick)) return 0;
    *out = seal_cell(rb, tick - rb->seal_base_tick, seat);
    return out->present;
}

int qnet_rb_apply_peer_seal_rows(qnet_rb *rb, uint32_t epoch, uint32_t base, uint32_t target, int seat,
                                 uint32_t first_row, const qnet_input_row *rows, uint32_t count) {
    // Row numbers mean something only relative to the same epoch and base, so a batch for another
    // episode or seal is refused before anything changes.
    if (!rb || !rb->sealed || seat < 0 || seat > 7 || epoch != rb->episode.epoch || base != rb->seal_base_tick)
        return 0;
    // A sender with a shorter target is refused; one with a longer target extends this seal first,
    // which can also restart the replay. That happens even for a batch with no rows, which then
    // returns 1.
    if (target < rb->episode.target_tick) return 0;
    if (target > rb->episode.target_tick && !qnet_rb_extend_target(rb, target)) return 0;
    if (count == 0) return 1;
    if (!rows) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t r = first_row + i;
        // The first test catches first_row + i wrapping past zero. Rows beyond the span are
        // dropped, and the call still succeeds.
        if (r < first_row || r >= rb->seal_span) break;
        const qnet_input_row &in = rows[i];
        if (!in.present) continue;
        qnet_input_row &c = seal_cell(rb, r, seat);
        // A predicted row may fill a gap or replace another prediction, but it never overwrites a
        // present row that is not predicted.
        if (!in.predicted || !c.present || c.predicted) {
            c = in;
            c.tick = base + r;
        }
        rb->row_authoritative[seat] |= 1ull << r;
    }
    return 1;
}

bool qnet_rb_seat_row_authoritative(const qnet_rb *rb, int seat, uint32_t tick) {
    if (!rb || seat < 0 || seat > 7 || !in_span(rb, tick)) return false;
    uint32_t r = tick - rb->seal_base_tick;
    const qnet_input_row &c = seal_cell(rb, r, seat);
    // The local seat is judged by presence alone, because fill_cell does not set its bits.
    if (static_cast<uint32_t>(seat) == rb->config.local_slot) return c.present;
    if (r < 64 && (rb->row_authoritative[seat] & (1ull << r))) return true;
    return c.present && !c.predicted;
}

// Judges by the bits alone, so right after sealing it is false for the local seat. Extending the
// span makes a complete seat incomplete again until the added rows arrive.
bool qnet_rb_peer_seal_rows_complete(const qnet_rb *rb, int seat) {
    if (!rb || !rb->sealed || seat < 0 || seat > 7) return false;
    uint64_t need = span_mask(rb->seal_span);
    return (rb->row_authoritative[seat] & need) == need;
}

uint32_t qnet_rb_expected_peer_mask(const qnet_rb *rb) {
    if (!rb) return 0;
    uint32_t slots = rb->config.slots;
    uint32_t all = slots >= 1 && slots <= 8 ? (1u << slots) - 1 : 0xFF;
    // A peer_mask of 0 means no filter. With 4 slots and local slot 1 the result is binary 1101; a
    // peer_mask of binary 0101 narrows that to 0101.
    if (rb->config.peer_mask) all &= rb->config.peer_mask;
    if (rb->config.local_slot < (slots >= 1 && slots <= 8 ? slots : 8)) all &= ~(1u << rb->config.local_slot);
    return all;
}

// True at once when the expected mask is empty, as there is no peer to wait for.
bool qnet_rb_all_peer_seal_rows_complete(const qnet_rb *rb) {
    if (!rb || !rb->sealed) return false;
    uint32_t mask = qnet_rb_expected_peer_mask(rb);
    for (int s = 0; s < 8; ++s)
        if ((mask & (1u << s)) && !qnet_rb_peer_seal_rows_complete(rb, s)) return false;
    return true;
}

int qnet_rb_export_seal_rows_chunk(const qnet_rb *rb, int seat, uint32_t first_row, uint32_t most,
                                   qnet_input_row *rows_out, uint32_t *count_out) {
    if (!rb || !rb->sealed || seat < 0 || seat > 7 || !rows_out || !count_out) return 0;
    // Testing first_row before subtracting avoids an unsigned wrap. Span 10, first_row 8 and most
    // 24 export 2 rows; starting past the end exports 0 and still returns 1, so a sending loop
    // must stop on the count.
    uint32_t n = first_row >= rb->seal_span ? 0 : rb->seal_span - first_row;
    if (n > most) n = most;
    for (uint32_t i = 0; i < n; ++i) rows_out[i] = seal_cell(rb, first_row + i, seat);
    *count_out = n;
    return 1;
}

int qnet_rb_resign_slot_range(qnet_rb *rb, int seat, uint32_t from, uint32_t to) {
    if (!rb || !rb->sealed || seat < 0 || seat > 7 || to < from) return 0;
    bool local = static_cast<uint32_t>(seat) == rb->config.local_slot;
    // Walks the sealed rows rather than the requested ticks, which clips the range: ticks 90 to
    // 102 on a base of 100 touch rows 0 to 2. The phase stays as it is, so replaying the changed
    // rows is up to the caller.
    for (uint32_t r = 0; r < rb->seal_span; ++r) {
        uint32_t tick = rb->seal_base_tick + r;
        if (tick < from || tick > to) continue;
        qnet_input_row got{};
        if (!rb->ops.get_input_row(rb->ops.user, seat, tick, &got)) continue;
        // Without a confirmed row for a remote seat the sealed one stays, so a prediction cannot
        // displace what its owner sent.
        if (!local && !(got.present && !got.predicted)) continue;
        qnet_input_row &c = seal_cell(rb, r, seat);
        c = got;
        c.tick = tick;
        if (got.present) rb->row_authoritative[seat] |= 1ull << r;
    }
    return 1;
}

int qnet_rb_decide_stick_replace(const qnet_rb *rb, const qnet_input_contract_frame *old_frame,
                                 const qnet_input_contract_frame *new_frame, uint32_t replace_flag) {
    if (!rb || !old_frame || !new_frame) return 0;
    // In strict mode any difference in buttons or stick gives 0, a misprediction that needs a
    // replay, and the tolerance rules are not consulted.
    if (rb->config.strict_rows &&
        (old_frame->buttons != new_frame->buttons || old_frame->stick_x != new_frame->stick_x ||
         old_frame->stick_y != new_frame->stick_y))
        return 0;
    qnet_input_contract_params params;
    qnet_input_contract_params_init_defaults(&params);
    return qnet_input_contract_stick_replace_decide(old_frame, new_frame, static_cast<uint8_t>(replace_flag & 0xFF),
                                                    &params, &rb->ops.hooks);
}

int qnet_rb_enqueue_event(qnet_rb *rb, const qnet_rb_event *event) {
    if (!rb || !event) return 0;
    // The counters run freely and are reduced only when indexing. Their difference is the fill
    // level, even across a wrap, because 8 divides 2^32. The queue takes at most 7 events; the
    // next one is refused and nothing waiting is overwritten.
    if (rb->event_write - rb->event_read >= QNET_RB_EVENT_SLOTS - 1) return 0;
    rb->events[rb->event_write % QNET_RB_EVENT_SLOTS] = *event;
    rb->event_write++;
    return 1;
}

// Returns events in the order they were queued and gives 0 when none is left, so a caller can loop
// until 0.
int qnet_rb_drain_next_event(qnet_rb *rb, qnet_rb_event *out) {
    if (!rb || !out || rb->event_read == rb->event_write) return 0;
    *out = rb->events[rb->event_read % QNET_RB_EVENT_SLOTS];
    rb->event_read++;
    return 1;
}

bool qnet_rb_has_pending_events(const qnet_rb *rb) { return rb && rb->event_read != rb->event_write; }
