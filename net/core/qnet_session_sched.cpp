// Points the rollback scheduler's session table at the real session.
#include "net/core/qnet_sched.h"
#include "net/core/qnet_session.h"

void qnet_session_install_sched_ops(void) {
    qnet_sched_session_ops ops{};
    ops.committed_delay = qnet_session_committed_delay;
    ops.request_delay_change = qnet_session_request_delay_change;
    ops.get_stats = qnet_session_get_stats;
    ops.peek_remote_input = qnet_session_peek_remote_input;
    ops.remote_arrival_age_ms = qnet_session_remote_arrival_age_ms;
    qnet_sched_set_session_ops(&ops);
}
