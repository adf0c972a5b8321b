// The receive-side link simulator: when QNET_SIM_LATENCY_MS / QNET_SIM_LOSS_PCT
// (with QNET_SIM_JITTER_MS and QNET_SIM_SEED) are set, incoming datagrams are
// dropped or held and delivered late, to test the rollback machinery under a
// bad link. Deterministic for a seed (32-bit xorshift 13/17/5). It acts on
// this side only and exists for testing; it never fails a receive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/core/qnet_platform.h"

#define QNET_NETSIM_SLOTS 8514
#define QNET_NETSIM_MAX_DATAGRAM 1200
#define QNET_NETSIM_MAX_LATENCY_MS 2000
#define QNET_NETSIM_MAX_LOSS_PCT 90
#define QNET_NETSIM_DEFAULT_SEED 0x5eed1234u
#define QNET_NETSIM_HEARTBEAT_MS 10000

struct qnet_netsim_slot {
    uint8_t data[QNET_NETSIM_MAX_DATAGRAM];
    uint64_t length;
    uint64_t due_ms;
    qnet_sockaddr sender;
    int32_t used;
};

struct qnet_netsim {
    uint32_t latency_ms;
    uint32_t jitter_ms;
    uint32_t loss_pct;
    uint32_t rng;
    uint64_t next_heartbeat_ms;
    uint64_t held_count;
    uint64_t overflow_count;
    uint64_t dropped_count;
    int32_t held_now;
    int32_t peak_held;
    qnet_netsim_slot slots[QNET_NETSIM_SLOTS];
};

// Reads the environment: a simulator (with its engaged line) or null when
// the variables leave it off or the latency is above the ceiling.
qnet_netsim* qnet_netsim_create(void);
// Prints the release line and frees; null does nothing.
void qnet_netsim_destroy(qnet_netsim* sim);
// 1 when the datagram was taken (dropped as lost or held), 0 when the caller
// must deliver it now (empty, over 1200 bytes, or the hold queue is full).
int qnet_netsim_hold(qnet_netsim* sim, const void* data, size_t len, const qnet_sockaddr* sender);
// Copies out the earliest due held datagram: its length, or 0 when none is
// due (or it did not fit the buffer, which drops it with a line).
int qnet_netsim_due(qnet_netsim* sim, void* buf, int size, qnet_sockaddr* sender);
// Every 10 s prints the engaged line again with the current counters.
void qnet_netsim_heartbeat(qnet_netsim* sim);
