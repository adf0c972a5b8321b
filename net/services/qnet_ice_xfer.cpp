// The mod-transfer data link and the round-trip probes without an ICE
// agent: opening always fails, so a mod request ends in its failure line
// and lobby rows keep the server's latency estimate.
#include <cstdio>
#include <cstdlib>

#include "net/services/qnet_ice.h"

static void write_none(char* out, size_t size) {
    if (out && size) std::snprintf(out, size, "%s", "none");
}

int qnet_ice_xfer_open(qnet_ice_xfer** out, const qnet_ice_servers*, qnet_ice_emit_fn, void*) {
    if (out) *out = nullptr;
    return -1;
}
void qnet_ice_xfer_close(qnet_ice_xfer** link) {
    if (link) *link = nullptr;
}
void qnet_ice_xfer_push_signal(qnet_ice_xfer*, int, int, const char*) {}
void qnet_ice_xfer_pump(qnet_ice_xfer*) {}
void qnet_ice_xfer_fail(qnet_ice_xfer*, const char*) {}
int qnet_ice_xfer_state(const qnet_ice_xfer*) { return 0; }
void qnet_ice_xfer_path(const qnet_ice_xfer*, char* out, size_t size) { write_none(out, size); }
int qnet_ice_xfer_queue_blob(qnet_ice_xfer*, void* block, uint32_t) {
    std::free(block);
    return -1;
}
int qnet_ice_xfer_send_idle(const qnet_ice_xfer*) { return 1; }
int qnet_ice_xfer_take_blob(qnet_ice_xfer*, void** block, uint32_t* length) {
    if (block) *block = nullptr;
    if (length) *length = 0;
    return 0;
}
int qnet_ice_xfer_progress(const qnet_ice_xfer*) { return -1; }
int qnet_ice_xfer_failed(const qnet_ice_xfer*) { return 0; }

int qnet_ice_rtt_open(qnet_ice_rtt** out, const qnet_ice_servers*, qnet_ice_emit_fn, void*) {
    if (out) *out = nullptr;
    return -1;
}
void qnet_ice_rtt_close(qnet_ice_rtt** probe) {
    if (probe) *probe = nullptr;
}
void qnet_ice_rtt_push_signal(qnet_ice_rtt*, int, int, const char*) {}
void qnet_ice_rtt_pump(qnet_ice_rtt*) {}
int qnet_ice_rtt_state(const qnet_ice_rtt*) { return 0; }
int qnet_ice_rtt_ms(const qnet_ice_rtt*) { return -1; }
int qnet_ice_rtt_samples(const qnet_ice_rtt*) { return 0; }
void qnet_ice_rtt_selected_path(const qnet_ice_rtt*, char* out, size_t size) { write_none(out, size); }
