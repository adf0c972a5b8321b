// The receive-side link simulator: environment, hold slots, delivery in due
// order, heartbeat and release lines. The hold and delivery scans are linear
// over the 8514 slots; the simulator exists only for testing.
#include "net/core/qnet_netsim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// An unsigned decimal variable; set only when non-empty and starting with a
// digit. Saturates instead of wrapping.
bool env_u32(const char* name, uint32_t* out) {
    // Parsing stops at the first non-digit, so "120ms" reads as 120. On false the output is left
    // untouched, which lets callers preset a default.
    const char* v = std::getenv(name);
    if (!v || *v < '0' || *v > '9') return false;
    uint64_t n = 0;
    for (; *v >= '0' && *v <= '9'; ++v) {
        n = n * 10 + uint64_t(*v - '0');
        // Capping after each digit keeps the next multiplication by ten well within 64 bits,
        // however long the text is.
        if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
    }
    *out = uint32_t(n);
    return true;
}

// A zero state would yield zero forever, which is why create replaces a seed of 0 with the
// default.
uint32_t xorshift(uint32_t* s) {
    uint32_t x = *s;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *s = x;
    return x;
}

// Shared by create and the heartbeat. The queue figure is the peak number of slots in use so far,
// not the current one, and held is a running total.
void print_engaged(const qnet_netsim* s) {
    std::fprintf(stderr,
                 "qnet: *** LINK SIMULATOR ENGAGED *** +%ums recv delay, +/-%ums jitter, %u%% loss (this side only; "
                 "peer adds its own). held=%llu dropped=%llu overflow=%llu queue=%u/%u\n",
                 s->latency_ms, s->jitter_ms, s->loss_pct, (unsigned long long)s->held_count,
                 (unsigned long long)s->dropped_count, (unsigned long long)s->overflow_count, unsigned(s->peak_held),
                 unsigned(QNET_NETSIM_SLOTS));
    std::fflush(stderr);
}

}  // namespace

qnet_netsim* qnet_netsim_create(void) {
    uint32_t latency = 0, loss = 0, jitter = 0, seed = 0;
    bool has_latency = env_u32("QNET_SIM_LATENCY_MS", &latency);
    bool has_loss = env_u32("QNET_SIM_LOSS_PCT", &loss);
    // Jitter or a seed alone does not engage the simulator; a nonzero latency or loss is needed.
    if (!has_latency && !has_loss) return nullptr;
    if (latency == 0 && loss == 0) return nullptr;
    if (loss > QNET_NETSIM_MAX_LOSS_PCT) {
        std::fprintf(stderr,
                     "qnet: QNET_SIM_LOSS_PCT=%u clamped to 90 — above that the handshakes never complete and the run "
                     "measures nothing\n",
                     loss);
        std::fflush(stderr);
        loss = QNET_NETSIM_MAX_LOSS_PCT;
    }
    if (latency > QNET_NETSIM_MAX_LATENCY_MS) {
        std::fprintf(stderr,
                     "qnet: QNET_SIM_LATENCY_MS=%u exceeds the %u ms ceiling — refusing to engage (a hold that long is "
                     "indistinguishable from a hung link)\n",
                     latency, unsigned(QNET_NETSIM_MAX_LATENCY_MS));
        std::fflush(stderr);
        return nullptr;
    }
    env_u32("QNET_SIM_JITTER_MS", &jitter);
    // Jitter may not exceed latency, because hold subtracts up to that much from the delay. With
    // latency 50 and jitter 80, jitter becomes 50 and delays span 0 to 100 ms.
    if (jitter > latency) {
        std::fprintf(stderr,
                     "qnet: QNET_SIM_JITTER_MS=%u clamped to the %u ms latency (a wider spread would need negative "
                     "delay)\n",
                     jitter, latency);
        std::fflush(stderr);
        jitter = latency;
    }
    // Zeroed memory makes all slots free and all counters zero, so only the settings, generator
    // state and heartbeat time need filling in.
    qnet_netsim* s = static_cast<qnet_netsim*>(std::calloc(1, sizeof(qnet_netsim)));
    if (!s) return nullptr;
    s->latency_ms = latency;
    s->jitter_ms = jitter;
    s->loss_pct = loss;
    s->rng = env_u32("QNET_SIM_SEED", &seed) && seed != 0 ? seed : QNET_NETSIM_DEFAULT_SEED;
    print_engaged(s);
    s->next_heartbeat_ms = qnet_os_monotonic_ms() + QNET_NETSIM_HEARTBEAT_MS;
    return s;
}

// Datagrams still held are discarded with the simulator, not delivered.
void qnet_netsim_destroy(qnet_netsim* sim) {
    if (!sim) return;
    std::fprintf(stderr, "qnet: link simulator released — held=%llu dropped=%llu overflow=%llu peak queue=%u\n",
                 (unsigned long long)sim->held_count, (unsigned long long)sim->dropped_count,
                 (unsigned long long)sim->overflow_count, unsigned(sim->peak_held));
    std::fflush(stderr);
    std::free(sim);
}

int qnet_netsim_hold(qnet_netsim* sim, const void* data, size_t len, const qnet_sockaddr* sender) {
    if (!sim || !data || len == 0 || len > QNET_NETSIM_MAX_DATAGRAM) return 0;
    // A loss of 10 drops the draws whose remainder is 0 to 9. With loss 0 no number is drawn, so
    // the same seed gives a different jitter sequence once loss is switched on.
    if (sim->loss_pct && xorshift(&sim->rng) % 100 < sim->loss_pct) {
        ++sim->dropped_count;
        // Reporting a lost datagram as taken is what keeps the caller from delivering it.
        return 1;
    }
    qnet_netsim_slot* slot = nullptr;
    for (qnet_netsim_slot& s : sim->slots)
        if (!s.used) {
            slot = &s;
            break;
        }
    if (!slot) {
        ++sim->overflow_count;
        std::fprintf(stderr,
                     "qnet: LINK SIMULATOR OVERFLOW — hold queue full at %u, delivering undelayed (total %llu). "
                     "Timings in this run are NOT the configured ones.\n",
                     unsigned(QNET_NETSIM_SLOTS), (unsigned long long)sim->overflow_count);
        std::fflush(stderr);
        return 0;
    }
    int64_t delay = sim->latency_ms;
    if (sim->jitter_ms) {
        uint32_t j = sim->jitter_ms;
        // With jitter 10 the remainder runs 0 to 20 and the offset -10 to +10, so a latency of 50
        // gives 40 to 60 ms.
        delay += int64_t(xorshift(&sim->rng) % (2 * j + 1)) - int64_t(j);
    }
    std::memcpy(slot->data, data, len);
    slot->length = len;
    slot->due_ms = qnet_os_monotonic_ms() + uint64_t(delay);
    if (sender)
        slot->sender = *sender;
    else
        std::memset(&slot->sender, 0, sizeof slot->sender);
    slot->used = 1;
    ++sim->held_count;
    if (++sim->held_now > sim->peak_held) sim->peak_held = sim->held_now;
    return 1;
}

int qnet_netsim_due(qnet_netsim* sim, void* buf, int size, qnet_sockaddr* sender) {
    if (!sim || sim->held_now == 0) return 0;
    uint64_t now = qnet_os_monotonic_ms();
    qnet_netsim_slot* best = nullptr;
    // Jitter can let a later arrival overtake an earlier one. On equal due times the lower slot
    // index wins, which need not be arrival order.
    for (qnet_netsim_slot& s : sim->slots)
        if (s.used && s.due_ms <= now && (!best || s.due_ms < best->due_ms)) best = &s;
    if (!best) return 0;
    // The slot is freed before the size check, so a datagram that does not fit is gone instead of
    // blocking the queue. Its bytes stay intact for the copy below, as only a later hold
    // overwrites them.
    best->used = 0;
    --sim->held_now;
    if (!buf || size < 0 || best->length > uint64_t(size)) {
        std::fprintf(stderr,
                     "qnet: link simulator dropping a %u-byte datagram into a %u-byte buffer — this is a caller bug, "
                     "not simulated loss\n",
                     unsigned(best->length), unsigned(size < 0 ? 0 : size));
        std::fflush(stderr);
        return 0;
    }
    std::memcpy(buf, best->data, best->length);
    if (sender) *sender = best->sender;
    return int(best->length);
}

void qnet_netsim_heartbeat(qnet_netsim* sim) {
    if (!sim) return;
    uint64_t now = qnet_os_monotonic_ms();
    if (now < sim->next_heartbeat_ms) return;
    print_engaged(sim);
    // Counting from now rather than from the missed deadline avoids a burst after a pause: due at
    // 10000 but called at 35000, it prints once and next at 45000.
    sim->next_heartbeat_ms = now + QNET_NETSIM_HEARTBEAT_MS;
}
