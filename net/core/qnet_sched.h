// Rollback scheduler: before the driver admits a tick it asks whether the
// tick may run now (pre-admit) and, per remote seat whose input is missing,
// whether to wait or invent the row (remote miss). It paces the local side
// when it runs ahead (timesync debt), bounds prediction (the cap P beyond
// the remote tip), rebuilds the remote cushion after rollback episodes and
// provisions the input delay D (session delay, adaptive bump, automatic
// delay), writing "rbe: " lines on stderr.
//
// One process-wide instance bound to one driver at a time; main thread
// only; reads time only through the binding's now_ms gate (32-bit ms,
// compared by signed difference). The session is reached only through the
// table installed by qnet_sched_set_session_ops; an empty entry answers as
// "no session". Knobs (RBE_RB_*, then ZAD_RB_* when unset or empty) are
// read once per process on first use.
#pragma once
#include <cstdint>

#include "net/core/qnet_proto.h"
#include "net/core/qnet_session.h"

struct qnet_sched_binding {
    qnet_session **session;
    int32_t *delay;
    int32_t *prediction;
    int32_t *local_slot;
    int32_t delay_floor_high;
    int32_t *bound_flag;
    void *user;
    uint32_t (*now_ms)(void *user);
    uint32_t (*rtt_ms)(void *user);
    bool (*episode_active)(void *user);
    bool (*tip_holding)(void *user);
    bool (*lockstep_no_invent)(void *user);
    const char *(*lockstep_tag)(void *user);
    bool (*suppress)(void *user);
    bool (*no_invent)(void *user);
    bool (*pre_admit_hold)(void *user, uint32_t sim, uint32_t wire, const char **text_out);
    uint32_t (*episode_count)(void *user);
    uint64_t (*replay_ticks)(void *user);
};

// The five session calls the scheduler makes. The peer-session module
// points them at its functions; tests install a scripted double.
struct qnet_sched_session_ops {
    int (*committed_delay)(qnet_session *session);
    int (*request_delay_change)(qnet_session *session, int new_delay);  // 1 sent / 0
    void (*get_stats)(qnet_session *session, qnet_session_stats *out);
    int (*peek_remote_input)(qnet_session *session, int seat, uint32_t tick, qnet_input_frame *out);
    int32_t (*remote_arrival_age_ms)(qnet_session *session, int seat, uint32_t tick);
};

// Installs the session table (copied); null empties every entry.
void qnet_sched_set_session_ops(const qnet_sched_session_ops *ops);

// Resets the session state, then copies the binding (null unbinds);
// returns the argument.
const qnet_sched_binding *qnet_sched_bind(const qnet_sched_binding *binding);
void qnet_sched_reset_session(void);
// 1 real-delay consumption (default), 0 zero-delay; logs the mode once.
int qnet_sched_real_delay_enabled(void);
uint32_t qnet_sched_wire_for_sim(uint32_t sim);
void qnet_sched_sync_delay_from_session(void);
// 1 when the tick must not run now (the reason is the stall tag).
int qnet_sched_pre_admit(uint32_t sim, uint32_t wire, const qnet_session_stats *view);
// What the last decision held its tick for (reset by each qnet_sched_pre_admit
// and qnet_sched_on_remote_miss): QNET_SCHED_HOLD_PACING for the timesync
// pacing stall, QNET_SCHED_HOLD_GAP1 for the gap-1 grace (the input due now
// is about to arrive), QNET_SCHED_HOLD_OTHER for every other wait or none.
// In both named cases this side runs ahead of the remote one.
enum { QNET_SCHED_HOLD_OTHER = 0, QNET_SCHED_HOLD_PACING = 1, QNET_SCHED_HOLD_GAP1 = 2 };
int qnet_sched_last_hold(void);
// 1 wait (reason in reason_out and, but for wire holes, the stall tag);
// 0 invent now (reason_out names the invent reason). Null view gives 1.
int qnet_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const qnet_session_stats *view,
                              int32_t prediction, const char **reason_out);
void qnet_sched_note_remote_hit(void);
void qnet_sched_post_admit(int invented);
void qnet_sched_note_mispredict(uint32_t age_ticks);
void qnet_sched_note_episode_boundary(void);
void qnet_sched_timesync_on_episode_boundary(void);
void qnet_sched_arm_absurd_invent_catchup(void);
void qnet_sched_set_admit_stall(const char *text);
void qnet_sched_clear_admit_stall(void);
const char *qnet_sched_admit_stall_tag(void);

// Test seam: every "rbe: " line also goes to the sink (null removes it).
void qnet_sched_set_log_sink(void (*sink)(void *user, const char *line), void *user);
