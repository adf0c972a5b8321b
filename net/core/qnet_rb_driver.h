// Rollback driver: turns a running peer session into a rollback match. Each
// frame poll_admit decides whether the next tick may run and hands the game
// every seat's row for it (real where it arrived, a held prediction where it
// did not) after snapshotting the state; finish_frame digests the tick and
// commits it to the peers. Mispredictions are repaired by episodes (seal,
// baseline load, replay, POST verification); the start is gated on identity,
// boot digest and mod set; quiesce drains the match at the end.
//
// One opaque record; single-threaded; every entry accepts a null driver
// (does nothing, returns 0 / false / null; debug_state writes "no driver").
// The scheduler it binds is process-wide: one started driver per process.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/core/qnet_input_history.h"
#include "net/core/qnet_proto.h"
#include "net/core/qnet_session.h"

struct qnet_rb_driver_config {
    qnet_session **session;
    uint32_t *local_slot;
    int32_t *slots;
    int32_t *delay;
    int32_t *prediction;
    uint32_t delay_floor_high;
    uint32_t slot_mask;
    uint32_t replay_shape;  // 1 incremental, else inline through run_tick
    const char *part_names[3];
    uint32_t snap_depth;
    const char *log_label;
    const char *env_prefix;
    uint16_t inject_bits;
    uint8_t strict_rows;
};

// Twenty pointer-size slots; `user` is passed first to every callback.
struct qnet_rb_host {
    void *user;
    int (*snap_save)(void *user, uint32_t tick);
    int (*snap_load)(void *user, uint32_t tick);
    int (*snap_has)(void *user, uint32_t tick);
    int (*snap_oldest)(void *user, uint32_t *tick_out);
    void (*snap_drop_after)(void *user, uint32_t tick);
    void (*publish)(void *user, uint32_t tick, const qnet_input_row *rows, int count, int replay);
    int (*run_tick)(void *user, uint32_t tick);
    void (*resim_begin)(void *user);
    void (*resim_end)(void *user);
    uint32_t (*digest_master)(void *user);
    void (*digest_parts)(void *user, uint32_t out[4]);
    void (*decode_sample)(void *user, int seat, const qnet_input_frame *frame, qnet_input_row *row);
    void (*sanitize)(void *user, int seat, qnet_input_row *row);
    void (*neutral_row)(void *user, int seat, qnet_input_row *row);
    void (*note_input)(void *user, int seat, uint32_t tick, const qnet_input_frame *frame);
    void (*boot_digest_noted)(void *user);
    void (*request_return_to_lobby)(void *user);
    int (*log_line)(void *user, const char *text);
    uint32_t (*now_ms)(void *user);
};
static_assert(sizeof(qnet_rb_host) == 20 * sizeof(void *));

// Mod-set hooks: 0 when the host's text matches (check) or was adopted
// (adopt); non-zero with a reason written into `reason` otherwise.
typedef int (*qnet_rb_modset_fn)(const char *host_text, char *reason, size_t size);

struct qnet_rb_driver;

qnet_rb_driver *qnet_rb_driver_create(void);
void qnet_rb_driver_destroy(qnet_rb_driver *d);
void qnet_rb_driver_set_identity(qnet_rb_driver *d, uint32_t build, uint32_t content);
void qnet_rb_driver_set_modset(qnet_rb_driver *d, const char *text, qnet_rb_modset_fn check, qnet_rb_modset_fn adopt);
// 1 started; 0 refused (logged; the driver stays unstarted).
int qnet_rb_driver_start(qnet_rb_driver *d, const qnet_rb_driver_config *config, const qnet_rb_host *host);
void qnet_rb_driver_shutdown(qnet_rb_driver *d);
// 0 no tick now, 1 a live tick was published, 2 a replayed tick was published.
int qnet_rb_driver_poll_admit(qnet_rb_driver *d);
// After the caller ran the tick of a 1 or 2; ignored after a 0.
void qnet_rb_driver_finish_frame(qnet_rb_driver *d);
void qnet_rb_driver_request_quiesce(qnet_rb_driver *d);
// 0 none, 1 draining, 2 quiesced, 3 timed out.
int qnet_rb_driver_quiesce_state(const qnet_rb_driver *d);
void qnet_rb_driver_peer_reconnected(qnet_rb_driver *d);
void qnet_rb_driver_set_hold(qnet_rb_driver *d, uint32_t tick);
void qnet_rb_driver_clear_hold(qnet_rb_driver *d);
bool qnet_rb_driver_hold_settled(const qnet_rb_driver *d);

uint32_t qnet_rb_driver_sim_tick(const qnet_rb_driver *d);
uint32_t qnet_rb_driver_episode_count(const qnet_rb_driver *d);
uint32_t qnet_rb_driver_invent_count(const qnet_rb_driver *d);
uint32_t qnet_rb_driver_promote_count(const qnet_rb_driver *d);
uint64_t qnet_rb_driver_resim_ticks(const qnet_rb_driver *d);
uint32_t qnet_rb_driver_desync_count(const qnet_rb_driver *d);
uint32_t qnet_rb_driver_rtt_estimate_ms(const qnet_rb_driver *d);
uint32_t qnet_rb_driver_confirmed_through(const qnet_rb_driver *d);
uint32_t qnet_rb_driver_confirmed_remaining(const qnet_rb_driver *d);
// True with the digest when every peer confirmed the tick and nothing can still change it.
bool qnet_rb_driver_confirmed_digest(const qnet_rb_driver *d, uint32_t tick, uint32_t *digest_out);
bool qnet_rb_driver_episode_active(const qnet_rb_driver *d);
bool qnet_rb_driver_in_resim(const qnet_rb_driver *d);
const char *qnet_rb_driver_stall_tag(const qnet_rb_driver *d);
// Why the last qnet_rb_driver_poll_admit answered 0, for the frame loop's
// grid. QNET_RB_WAIT_PHASE: the scheduler's timesync pacing, or a start gate
// (identity, boot digest, mod set: the match's clock starts when they open);
// the loop moves its grid by the hold. QNET_RB_WAIT_ARRIVAL: the gap-1 grace
// for the input due now; the hold moves the grid when the tick it held is then
// admitted on the real input (this side ran ahead by that much), not when it
// is invented. The scheduler's two count only while this side's lead is below
// the peer's own (when the session knows it): with both sides short of input
// the link needs a larger delay, not a later grid. QNET_RB_WAIT_OTHER: any other hold (episodes, refusals, the
// session's hold, prediction cap, cushion rebuild, deeper gaps), or none; also
// without a driver.
enum { QNET_RB_WAIT_OTHER = 0, QNET_RB_WAIT_PHASE = 1, QNET_RB_WAIT_ARRIVAL = 2 };
int qnet_rb_driver_wait_kind(const qnet_rb_driver *d);
// 1 when the last live admission invented a remote row; 0 otherwise and
// without a driver.
int qnet_rb_driver_last_invented(const qnet_rb_driver *d);
const char *qnet_rb_driver_refusal(const qnet_rb_driver *d);
bool qnet_rb_driver_last_fork(const qnet_rb_driver *d, uint32_t *tick_out, const char **partition_out);
bool qnet_rb_driver_fork_digests(const qnet_rb_driver *d, uint32_t *local_out, uint32_t *peer_out);
void qnet_rb_driver_debug_state(const qnet_rb_driver *d, char *buf, size_t size);
