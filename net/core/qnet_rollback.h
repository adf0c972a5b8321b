// Rollback core: the phase of the current rollback episode, the sealed span
// of input rows a replay runs on (at most 64 rows x 8 seats), the rows
// peers sent for it (row_authoritative masks), the resolved-through tick,
// the light-tip rule and a small event queue. Does no I/O. A null core
// makes every operation return 0 / false, except the getters for the
// corrected seat (-1) and the light-tip depth (16).
#pragma once
#include <cstdint>

#include "net/core/qnet_input_contract.h"
#include "net/core/qnet_input_history.h"

enum : uint32_t {
    QNET_RB_PHASE_IDLE = 0,
    QNET_RB_PHASE_SEALING = 1,
    QNET_RB_PHASE_LOADING = 2,
    QNET_RB_PHASE_REPLAYING = 3,
    QNET_RB_PHASE_VERIFYING = 4,
    QNET_RB_PHASE_TIP_HOLD = 5,
    QNET_RB_PHASE_MATCHED = 6,
    QNET_RB_PHASE_CLOSED = 7,
};

constexpr uint32_t QNET_RB_SEAL_MAX = 64;
constexpr uint32_t QNET_RB_EVENT_SIZE = 28;
constexpr uint32_t QNET_RB_EVENT_SLOTS = 8;

struct qnet_rb_config {
    uint32_t local_slot;
    uint32_t input_delay;
    uint32_t seal_capacity;
    uint32_t slots;
    uint32_t tip_runway;
    int32_t tip_seal_slack;
    uint32_t light_tip_max_depth;
    uint32_t peer_mask;
    uint8_t strict_rows;
};

struct qnet_rb_ops {
    void *user;
    bool (*save_state)(void *user, uint32_t tick);
    bool (*load_state)(void *user, uint32_t tick);
    bool (*advance_sim)(void *user, uint32_t tick);
    uint32_t (*state_digest)(void *user, uint32_t tick, int part);
    bool (*hash_confirm_through)(void *user, uint32_t tick);
    bool (*get_input_row)(void *user, int seat, uint32_t tick, qnet_input_row *out);
    qnet_input_contract_hooks hooks;
};

struct qnet_rb_episode {
    uint32_t epoch;
    uint32_t mismatch_tick;
    uint32_t load_tick;
    uint32_t target_tick;
    int32_t corrected_slot;
    uint8_t local;
    uint8_t from_peer;
    uint8_t corr_flags;
    uint8_t spare;
};

struct qnet_rb_event {
    uint8_t bytes[QNET_RB_EVENT_SIZE];
};

struct qnet_rb;

// Null when config or ops (or load_state, advance_sim, get_input_row) are
// missing, when local_slot exceeds slots after the clamp, or on allocation
// failure.
qnet_rb *qnet_rb_create(const qnet_rb_config *config, const qnet_rb_ops *ops);
void qnet_rb_destroy(qnet_rb *rb);
void qnet_rb_session_reset(qnet_rb *rb);

uint32_t qnet_rb_get_phase(const qnet_rb *rb);
uint32_t qnet_rb_get_epoch_id(const qnet_rb *rb);
uint32_t qnet_rb_get_mismatch_tick(const qnet_rb *rb);
uint32_t qnet_rb_get_load_tick(const qnet_rb *rb);
uint32_t qnet_rb_get_target_tick(const qnet_rb *rb);
int32_t qnet_rb_get_corrected_slot(const qnet_rb *rb);
uint8_t qnet_rb_get_corr_flags(const qnet_rb *rb);
uint32_t qnet_rb_get_tip_runway(const qnet_rb *rb);
int32_t qnet_rb_get_tip_seal_slack(const qnet_rb *rb);
uint32_t qnet_rb_get_light_tip_max_depth(const qnet_rb *rb);
uint32_t qnet_rb_get_seal_span(const qnet_rb *rb);
uint32_t qnet_rb_get_seal_base_tick(const qnet_rb *rb);
uint32_t qnet_rb_resolved_through(const qnet_rb *rb);

bool qnet_rb_is_active(const qnet_rb *rb);
bool qnet_rb_is_resimulating(const qnet_rb *rb);
bool qnet_rb_is_tip_holding(const qnet_rb *rb);
bool qnet_rb_is_observer(const qnet_rb *rb);
bool qnet_rb_is_from_peer_notify(const qnet_rb *rb);
bool qnet_rb_recommend_light_tip(const qnet_rb *rb);
bool qnet_rb_inputs_sealed(const qnet_rb *rb);

bool qnet_rb_is_light_tip_candidate(uint32_t load_tick, uint32_t target_tick, uint32_t resolved_through);
bool qnet_rb_is_light_tip_candidate_ex(uint32_t load_tick, uint32_t target_tick, uint32_t resolved_through,
                                       uint32_t max_depth);
// The larger tick plus the core's slack when that does not overflow.
uint32_t qnet_rb_suggest_target(const qnet_rb *rb, uint32_t mismatch_tick, uint32_t tick);

int qnet_rb_begin_episode(qnet_rb *rb, const qnet_rb_episode *episode);
// Seals rows from..to of every seat; 1 when sealed, 0 when the span is
// reversed or longer than the seal capacity (the core stays unsealed).
int qnet_rb_seal_inputs(qnet_rb *rb, uint32_t from, uint32_t to);
bool qnet_rb_can_extend_target(const qnet_rb *rb, uint32_t target);
int qnet_rb_extend_target(qnet_rb *rb, uint32_t target);
bool qnet_rb_enter_tip_hold(qnet_rb *rb);
int qnet_rb_set_phase(qnet_rb *rb, uint32_t phase);
int qnet_rb_on_post_match(qnet_rb *rb);
int qnet_rb_on_post_diverge(qnet_rb *rb);
int qnet_rb_commit_promote_sealed(qnet_rb *rb);
int qnet_rb_set_peer_convergence(qnet_rb *rb, uint32_t tick);
int qnet_rb_demote_resolved_through(qnet_rb *rb, uint32_t tick);

bool qnet_rb_tick_in_sealed_span(const qnet_rb *rb, uint32_t tick);
// The cell's present byte when sealed and the tick is in the span, else 0.
int qnet_rb_get_sealed_frame(const qnet_rb *rb, int seat, uint32_t tick, qnet_input_row *out);
int qnet_rb_apply_peer_seal_rows(qnet_rb *rb, uint32_t epoch, uint32_t base_tick, uint32_t target_tick, int seat,
                                 uint32_t first_row, const qnet_input_row *rows, uint32_t count);
bool qnet_rb_seat_row_authoritative(const qnet_rb *rb, int seat, uint32_t tick);
bool qnet_rb_peer_seal_rows_complete(const qnet_rb *rb, int seat);
uint32_t qnet_rb_expected_peer_mask(const qnet_rb *rb);
bool qnet_rb_all_peer_seal_rows_complete(const qnet_rb *rb);
int qnet_rb_export_seal_rows_chunk(const qnet_rb *rb, int seat, uint32_t first_row, uint32_t most,
                                   qnet_input_row *rows_out, uint32_t *count_out);
int qnet_rb_resign_slot_range(qnet_rb *rb, int seat, uint32_t from, uint32_t to);
// 0 and 1: a misprediction that needs a replay; 2 and above: replaceable.
int qnet_rb_decide_stick_replace(const qnet_rb *rb, const qnet_input_contract_frame *old_frame,
                                 const qnet_input_contract_frame *new_frame, uint32_t replace_flag);

int qnet_rb_enqueue_event(qnet_rb *rb, const qnet_rb_event *event);
int qnet_rb_drain_next_event(qnet_rb *rb, qnet_rb_event *out);
bool qnet_rb_has_pending_events(const qnet_rb *rb);
