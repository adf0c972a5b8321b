// The 128-entry input ring: the frame of tick t lives at entry t % 128, and
// a lookup succeeds only for a valid entry holding exactly that tick.
#include <cstring>

#include "net/core/qnet_proto.h"

void qnet_ring_clear(qnet_input_ring* ring) {
    if (ring) std::memset(ring, 0, sizeof *ring);
}

void qnet_ring_store(qnet_input_ring* ring, const qnet_input_frame* frame) {
    if (!ring || !frame || !frame->valid) return;
    ring->frames[frame->tick % QNET_RING_SIZE] = *frame;
}

int qnet_ring_get(const qnet_input_ring* ring, uint32_t tick, qnet_input_frame* out) {
    if (!ring || !out) return 0;
    const qnet_input_frame& f = ring->frames[tick % QNET_RING_SIZE];
    if (!f.valid || f.tick != tick) return 0;
    *out = f;
    return 1;
}

uint32_t qnet_ring_highest_valid(const qnet_input_ring* ring) {
    if (!ring) return 0;
    uint32_t best = 0;
    for (const qnet_input_frame& f : ring->frames)
        if (f.valid && f.tick > best) best = f.tick;
    return best;
}
