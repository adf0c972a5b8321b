// The mod-transfer data link, reached through one operation table. The
// production entries are inert (no ICE agent): opening always fails, so a
// mod request ends in its failure line. Blocks handed to queue_blob belong
// to the link from then on; a refused one is freed by the call.
#include <cstdio>
#include <cstdlib>

#include "net/services/qnet_ice.h"
#include "net/services/qnet_ice_ops.h"

namespace {

// Writes nothing for a null buffer or size 0; a short buffer gets a cut, terminated text.
void write_none(char* out, size_t size) {
    if (out && size) std::snprintf(out, size, "%s", "none");
}

// A failed open nulls the caller's handle, and the other inert entries never look inside a handle,
// so calling them with null does no harm.
int inert_open(qnet_ice_xfer** out, const qnet_ice_servers*, qnet_ice_emit_fn, void*) {
    if (out) *out = nullptr;
    return -1;
}
void inert_close(qnet_ice_xfer** link) {
    if (link) *link = nullptr;
}
void inert_push(qnet_ice_xfer*, int, int, const char*) {}
void inert_pump(qnet_ice_xfer*) {}
void inert_fail(qnet_ice_xfer*, const char*) {}
int inert_state(const qnet_ice_xfer*) { return 0; }
void inert_path(const qnet_ice_xfer*, char* out, size_t size) { write_none(out, size); }
// The block is freed even though the result is -1, so the caller must not free or read it
// afterwards. It has to come from malloc or its family; null is fine, as free ignores it.
int inert_queue(qnet_ice_xfer*, void* block, uint32_t) {
    std::free(block);
    return -1;
}
// Nothing is ever queued here, so 1 keeps a caller that waits for sending to finish from waiting
// forever.
int inert_idle(const qnet_ice_xfer*) { return 1; }
// Clears both results before answering 0, so a caller that skips the return value sees a null
// block of length 0. Each pointer may be null on its own.
int inert_take(qnet_ice_xfer*, void** block, uint32_t* length) {
    if (block) *block = nullptr;
    if (length) *length = 0;
    return 0;
}
int inert_progress(const qnet_ice_xfer*) { return -1; }
// Stays 0 even after inert_fail, which records nothing; in this table the failure shows in the -1
// from open.
int inert_failed(const qnet_ice_xfer*) { return 0; }

// Matched by position: state, send_idle, progress and failed share a signature, so the compiler
// would not notice them swapped.
const qnet_ice_xfer_ops k_production = {inert_open,  inert_close, inert_push,  inert_pump,
                                        inert_fail,  inert_state, inert_path,  inert_queue,
                                        inert_idle,  inert_take,  inert_progress, inert_failed};
// Never null, which the unchecked calls below rely on.
const qnet_ice_xfer_ops* g_ops = &k_production;

}  // namespace

// The table is not copied and must stay alive while in use. Links opened through one table should
// be closed before another is set, since close goes to the current one.
void qnet_ice_xfer_test_use(const qnet_ice_xfer_ops* ops) { g_ops = ops ? ops : &k_production; }

int qnet_ice_xfer_open(qnet_ice_xfer** out, const qnet_ice_servers* servers, qnet_ice_emit_fn emit, void* user) {
    return g_ops->open(out, servers, emit, user);
}
void qnet_ice_xfer_close(qnet_ice_xfer** link) { g_ops->close(link); }
void qnet_ice_xfer_push_signal(qnet_ice_xfer* link, int kind, int flag, const char* text) {
    g_ops->push_signal(link, kind, flag, text);
}
void qnet_ice_xfer_pump(qnet_ice_xfer* link) { g_ops->pump(link); }
void qnet_ice_xfer_fail(qnet_ice_xfer* link, const char* reason) { g_ops->fail(link, reason); }
int qnet_ice_xfer_state(const qnet_ice_xfer* link) { return g_ops->state(link); }
void qnet_ice_xfer_path(const qnet_ice_xfer* link, char* out, size_t size) { g_ops->path(link, out, size); }
int qnet_ice_xfer_queue_blob(qnet_ice_xfer* link, void* block, uint32_t length) {
    return g_ops->queue_blob(link, block, length);
}
int qnet_ice_xfer_send_idle(const qnet_ice_xfer* link) { return g_ops->send_idle(link); }
int qnet_ice_xfer_take_blob(qnet_ice_xfer* link, void** block, uint32_t* length) {
    return g_ops->take_blob(link, block, length);
}
int qnet_ice_xfer_progress(const qnet_ice_xfer* link) { return g_ops->progress(link); }
int qnet_ice_xfer_failed(const qnet_ice_xfer* link) { return g_ops->failed(link); }
