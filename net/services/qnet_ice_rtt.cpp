// The ICE round-trip probe, reached through one operation table whose
// production entries are inert (no ICE agent): opening always fails, so
// lobby rows keep the server's latency estimate.
#include <cstdio>

#include "net/services/qnet_ice.h"
#include "net/services/qnet_ice_ops.h"

namespace {

// Clearing *out before the -1 leaves a failed open with a null handle rather than whatever the
// caller's variable held.
int inert_open(qnet_ice_rtt** out, const qnet_ice_servers*, qnet_ice_emit_fn, void*) {
    if (out) *out = nullptr;
    return -1;
}
void inert_close(qnet_ice_rtt** probe) {
    if (probe) *probe = nullptr;
}
void inert_push(qnet_ice_rtt*, int, int, const char*) {}
void inert_pump(qnet_ice_rtt*) {}
int inert_state(const qnet_ice_rtt*) { return 0; }
// Answers -1, not 0, because 0 would read as a measured round trip of no time.
int inert_ms(const qnet_ice_rtt*) { return -1; }
int inert_samples(const qnet_ice_rtt*) { return 0; }
// A null buffer or size 0 is left alone; otherwise snprintf cuts and terminates, so size 3 gives
// "no".
void inert_path(const qnet_ice_rtt*, char* out, size_t size) {
    if (out && size) std::snprintf(out, size, "%s", "none");
}

// Entries are matched by position. state, ms and samples share one signature, so swapping them
// would still compile.
const qnet_ice_rtt_ops k_production = {inert_open,  inert_close, inert_push,    inert_pump,
                                       inert_state, inert_ms,    inert_samples, inert_path};
// Never null: it starts at the production table and a null argument restores that, so the
// forwarders below call through it unchecked.
const qnet_ice_rtt_ops* g_ops = &k_production;

}  // namespace

// Keeps only the pointer, so the table must outlive its use. Handles go to the table current at
// each call, so close them before switching.
void qnet_ice_rtt_test_use(const qnet_ice_rtt_ops* ops) { g_ops = ops ? ops : &k_production; }

int qnet_ice_rtt_open(qnet_ice_rtt** out, const qnet_ice_servers* servers, qnet_ice_emit_fn emit, void* user) {
    return g_ops->open(out, servers, emit, user);
}
void qnet_ice_rtt_close(qnet_ice_rtt** probe) { g_ops->close(probe); }
void qnet_ice_rtt_push_signal(qnet_ice_rtt* probe, int kind, int flag, const char* text) {
    g_ops->push_signal(probe, kind, flag, text);
}
void qnet_ice_rtt_pump(qnet_ice_rtt* probe) { g_ops->pump(probe); }
int qnet_ice_rtt_state(const qnet_ice_rtt* probe) { return g_ops->state(probe); }
int qnet_ice_rtt_ms(const qnet_ice_rtt* probe) { return g_ops->ms(probe); }
int qnet_ice_rtt_samples(const qnet_ice_rtt* probe) { return g_ops->samples(probe); }
void qnet_ice_rtt_selected_path(const qnet_ice_rtt* probe, char* out, size_t size) {
    g_ops->selected_path(probe, out, size);
}
