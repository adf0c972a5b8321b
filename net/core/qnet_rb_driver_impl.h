// The rollback driver's record and the functions its three sources share:
// the driver proper (start, admission, finish, queries, logging), the
// episodes (sealing, replay, verification, wire drain) and the gates
// (identity, boot digest, mod set, digest re-requests, chain check, quiesce).
#pragma once
#include <cstdarg>
#include <cstdint>

#include "net/core/qnet_hash_confirm.h"
#include "net/core/qnet_input_history.h"
#include "net/core/qnet_rb_driver.h"
#include "net/core/qnet_rollback.h"

// Gathers the rollback driver's state in one plain record that nearly every function here takes by
// pointer, so the driver proper, the episode code and the gates work on the same fields. The
// record sits on top of the rollback core, which it reaches through a pointer, and keeps a stage
// of its own beside the core's phase. Fields for the running episode stand apart from the early
// and deferred ones. The stage numbers differ from the core's phase numbers: replaying is 2 here
// and 3 there, so neither may be passed where the other is expected.
enum : uint32_t {
    RB_STAGE_IDLE = 0,
    RB_STAGE_SEALING = 1,
    RB_STAGE_REPLAYING = 2,
    RB_STAGE_VERIFYING = 3,
    RB_STAGE_TIPHOLD = 4,
};

// One byte wide. The first kind is 0, so a zeroed byte reads as RB_SYNC_NACK and cannot stand for
// "no message".
enum : uint8_t {
    RB_SYNC_NACK = 0,
    RB_SYNC_BEGIN = 1,
    RB_SYNC_ABORT = 2,
    RB_SYNC_COMMITTED = 3,
    RB_SYNC_IDENTITY = 4,
    RB_SYNC_QUIESCE = 5,
    RB_SYNC_DIGEST_REQUEST = 6,
};

// Sizes pend_tick and pend_seat together; an index valid for one is valid for the other, and both
// must grow as one.
constexpr uint32_t RB_WINDOW = 128;
// Counts batches, not rows: 16 batches of up to 24 rows give room for 384 rows.
constexpr int RB_EARLY_ROWS = 16;

// The seat is signed, so a negative value can be told from seat 0, as with the core's
// corrected_slot of -1.
struct rb_nack_record {
    uint32_t epoch, mismatch, load, frontier;
    int32_t seat;
    uint8_t flags;
};

// One batch of at most 24 rows, so count must not exceed that. A full seal span of 64 rows does
// not fit in one batch and takes three: 24, 24 and 16.
struct rb_early_rows {
    uint32_t epoch, load, target, offset;
    int32_t seat;
    uint16_t count;
    qnet_input_row rows[24];
};

// No field declared here has a default initializer, so a new record needs its storage zeroed or
// its fields set before use. Zero is also a real seat, tick and digest, which is why many values
// carry a separate flag or mask that says whether they hold anything.
struct qnet_rb_driver {
    qnet_rb_driver_config cfg;
    qnet_rb_host host;
    // An opaque pointer: the core's fields are defined in its own source, so the driver can reach
    // them only through the qnet_rb_ functions. Memory from qnet_rb_create goes back through
    // qnet_rb_destroy, which frees the seal cells as well.
    qnet_rb *core;
    qnet_ih ih;
    qnet_hc hc[8];

    int32_t started;
    int32_t bound_flag;
    uint32_t sim;
    int32_t last_result;
    int32_t in_resim;
    uint32_t replay_cursor;
    uint32_t prepared_sim;
    int32_t prepared_valid;

    // knobs
    int32_t prediction;
    uint32_t snap_interval;
    uint32_t episode_timeout_ms;
    uint32_t lockstep_ticks;
    int32_t lockstep_pinned;
    char lockstep_src[96];
    // The core caps its own copy at 32, so for a larger number here qnet_rb_get_tip_runway reports
    // a different value than this field.
    uint32_t tip_runway;
    int32_t force_fork;
    int32_t force_mispredict;
    int32_t force_boot_fork;
    int32_t force_mod_mismatch;
    // The extra byte leaves room for the terminator after a text of QNET_MODSET_MAX characters.
    char force_modset[QNET_MODSET_MAX + 1];
    int32_t force_modset_set;
    int32_t allow_boot_fork;
    char allow_boot_fork_name[96];
    int32_t allow_mod_mismatch;
    char allow_mod_mismatch_name[96];

    // A pointer, not a copy, like refusal, fork_part, tiphold_reason and quiesce_reason: the text
    // must outlive its use through this record, so a local buffer will not do.
    const char *stall_tag;
    int32_t wait_kind;     // QNET_RB_WAIT_ kind of the last admission's hold
    int32_t start_gate;    // the pre-admission hold in force is a start gate
    int32_t last_invented; // the last live admission invented a remote row
    const char *refusal;
    uint32_t lockstep_through;
    int32_t hold_set;
    uint32_t hold_tick;
    int32_t hold_logged;

    // counters
    uint32_t episodes;
    uint32_t desyncs;
    uint64_t replayed;
    uint32_t opened_initiator, opened_follower;
    uint32_t follows_deferred, follows_at_tip;
    uint32_t begin_resends, post_resends;
    uint32_t drain_not_opened;
    uint32_t observer_begins;
    uint32_t late_unapplied[5];
    uint32_t force_fork_count;
    uint32_t force_mis_count;
    uint32_t force_mis_last_sim;
    uint32_t force_mis_seen_mask;
    int32_t inject_seat;

    // fork record
    int32_t fork_valid;
    // Tick 0 and digest 0 are ordinary values, so only fork_valid can tell whether this record
    // holds a fork.
    uint32_t fork_tick;
    const char *fork_part;
    uint32_t fork_local, fork_peer;

    uint32_t rtt_ms;

    // episode
    uint32_t stage;
    uint32_t stage_since;
    const char *tiphold_reason;
    uint32_t tiphold_start;
    qnet_rb_episode ep;
    uint32_t ep_counter;
    int32_t initiator;
    uint32_t tip_extends;
    // The last tip-extend (its late tick and seat) and the last time the
    // seal rows (and that extend) went out again, for peers yet to post.
    uint32_t extend_tick;
    int32_t extend_seat;
    uint32_t last_rows_ms;
    uint32_t answered;
    uint32_t post_mask;
    uint32_t post_target[8];
    // A digest may itself be 0, so a zero entry does not show that a seat has yet to post; that is
    // what a mask beside the array is for.
    uint32_t post_digest[8];
    uint32_t commit_mask;
    uint32_t base_local[4];
    int32_t base_taken;
    uint32_t base_peer[8][4];
    uint32_t base_mask;
    int32_t prefix_wait_logged;
    uint32_t post_local;
    uint32_t last_post_ms;
    uint32_t last_begin_ms;
    uint32_t rtt_start;
    int32_t rtt_start_set;
    int32_t loaded;
    uint32_t tip_tick;
    // Has as many entries as QNET_RB_SEAL_MAX, the longest span the core seals, and replay_mask
    // has one bit for each. Raising that maximum means growing this array and replacing the 64-bit
    // mask too.
    uint32_t replay_digest[64];
    uint64_t replay_mask;
    int32_t fail_seat;
    uint32_t fail_tick;

    uint32_t pend_tick[RB_WINDOW];
    int8_t pend_seat[RB_WINDOW];
    int32_t realign_set;
    uint32_t realign_tick;
    uint32_t cooldown_tick;
    uint32_t retry_tick;
    uint32_t fork_cap;

    rb_nack_record nacks[16];
    uint32_t nack_count;
    uint32_t seen_begin[32];
    uint32_t seen_count;
    uint32_t seen_high[8];
    int32_t seen_high_valid[8];

    // There is room for one deferred record only; pending says whether it is filled, since zero is
    // a legal value for the rest.
    struct {
        int32_t pending;
        uint32_t epoch, mismatch, load, target;
        int32_t seat;
        uint8_t flags;
        uint32_t since;
    } deferred;

    uint32_t early_post_mask;
    uint32_t early_post[8][3];
    uint32_t early_base_mask;
    uint32_t early_base[8][6];
    // A fixed array inside the record, so holding early rows needs no allocation, but a caller
    // must check early_rows_count against RB_EARLY_ROWS before adding.
    rb_early_rows early_rows[RB_EARLY_ROWS];
    int32_t early_rows_count;

    // gates
    uint32_t id_build, id_content;
    uint32_t peer_build[8], peer_content[8];
    uint32_t id_mask;
    int32_t id_sent, id_peer_lacks;
    uint32_t id_last_send;
    int32_t id_wait_started;
    uint32_t id_wait_since;

    int32_t boot_done;
    int32_t boot_taken;
    uint32_t boot_local;
    uint32_t boot_peer[8];
    uint32_t boot_mask;
    int32_t boot_wait_logged;
    uint32_t boot_wait_since;

    char modset_text[QNET_MODSET_MAX + 1];
    int32_t modset_installed;
    qnet_rb_modset_fn modset_check, modset_adopt;
    int32_t modset_decided, modset_accepted, modset_published;
    int32_t modset_started;
    uint32_t modset_since;
    uint32_t modset_confirmed;

    uint32_t chain_tick[8];
    int32_t chain_tracking[8];
    uint32_t chain_since[8];
    uint32_t chain_reported[8];
    int32_t chain_reported_valid[8];
    uint32_t last_rerequest;
    int32_t rerequest_done;

    int32_t quiesce;
    uint32_t quiesce_since;
    uint32_t quiesce_sim;
    const char *quiesce_reason;
    uint32_t quiesce_markers;
    uint32_t quiesce_acks;
    uint32_t quiesce_last_send;
    uint32_t quiesce_all_since;
    // Set with the first marker sent: from then on this peer opens nothing.
    int32_t quiesce_promised;
};

// --- driver (qnet_rb_driver.cpp) ---
void rb_log(qnet_rb_driver *d, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The attribute lets GCC and Clang check the arguments against fmt. Its numbers are positions
// counted from 1, fmt being 2 and the first variadic argument 3, so they must change if the
// parameters do.
void rb_log_raw(qnet_rb_driver *d, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
qnet_session *rb_session(const qnet_rb_driver *d);
// With unsigned 32-bit times, take elapsed time as now - since, which stays right across a wrap: 5
// - 0xFFFFFFFB is 10.
uint32_t rb_now(const qnet_rb_driver *d);
int rb_slots(const qnet_rb_driver *d);
int rb_local(const qnet_rb_driver *d);
uint32_t rb_all_mask(const qnet_rb_driver *d);
uint32_t rb_remote_mask(const qnet_rb_driver *d);
bool rb_is_observer(const qnet_rb_driver *d);
bool rb_local_plays(const qnet_rb_driver *d);
bool rb_seat_absent(const qnet_rb_driver *d, int seat);
int rb_lowest_remote(const qnet_rb_driver *d);
void rb_sanitize(qnet_rb_driver *d, int seat, qnet_input_row *row);
// The local row of a tick: history, else the session's published frame.
bool rb_local_row(qnet_rb_driver *d, uint32_t tick, qnet_input_row *out);
bool rb_snap(qnet_rb_driver *d, uint32_t tick);
bool rb_lockstep_now(const qnet_rb_driver *d);
bool rb_pending(const qnet_rb_driver *d, uint32_t tick);
bool rb_first_pending(const qnet_rb_driver *d, uint32_t *tick, int *seat);
void rb_set_pending(qnet_rb_driver *d, uint32_t tick, int seat);
const char *rb_stage_name(uint32_t stage);

// --- episodes (qnet_rb_driver_episodes.cpp) ---
void rb_set_stage(qnet_rb_driver *d, uint32_t stage, const char *leave_reason);
void rb_drain_wire(qnet_rb_driver *d);
void rb_deferred_check(qnet_rb_driver *d);
bool rb_pending_corrections(qnet_rb_driver *d);
void rb_late_inputs(qnet_rb_driver *d);
void rb_run_stage(qnet_rb_driver *d);
int rb_begin_episode(qnet_rb_driver *d, uint32_t mismatch, int seat);
int rb_replay_step(qnet_rb_driver *d);
void rb_replay_finished_tick(qnet_rb_driver *d);
// Has the signature of the advance_sim entry in qnet_rb_ops, hence the untyped user pointer.
// qnet_rb_create returns null when that entry is missing.
bool rb_advance_sim(void *user, uint32_t tick);
void rb_episode_clear(qnet_rb_driver *d, const char *reason);
void rb_episode_abort(qnet_rb_driver *d, uint32_t cls, const char *reason);
void rb_peer_reconnected(qnet_rb_driver *d);

// --- gates (qnet_rb_driver_gates.cpp) ---
bool rb_gate_pre_admit_hold(void *user, uint32_t sim, uint32_t wire, const char **text_out);
void rb_refuse(qnet_rb_driver *d, const char *code);
void rb_send_identity(qnet_rb_driver *d);
void rb_on_identity(qnet_rb_driver *d, int from, uint32_t build, uint32_t content, uint32_t holders);
void rb_modset_step(qnet_rb_driver *d);
void rb_digest_rerequest(qnet_rb_driver *d);
void rb_on_digest_request(qnet_rb_driver *d, int from, uint32_t tick, int asked);
void rb_check_chain_fork(qnet_rb_driver *d);
void rb_quiesce_start(qnet_rb_driver *d, const char *reason);
void rb_on_quiesce(qnet_rb_driver *d, int from, uint32_t all_held, uint32_t their_sim);
void rb_quiesce_pump(qnet_rb_driver *d, bool peers_alive);
// True once this peer may open no episode or tip-extend of its own: it has
// sent its quiesce marker, or the quiesce ended.
bool rb_quiesce_closed(const qnet_rb_driver *d);
// The sender's seat bit in the remote mask (0 none).
uint32_t rb_from_bit(const qnet_rb_driver *d, int from);
