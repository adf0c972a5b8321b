// State-digest confirmation window: local and peer digests of the last 128
// ticks (tick t at index t mod 128) and the tick through which they agree.
// Confirmation advances only over an unbroken run of agreeing ticks; with a
// peer mask the peers' digests of a tick are gathered and combined first.
#pragma once
#include <cstdint>

constexpr uint32_t QNET_HC_DEPTH = 128;

struct qnet_hc {
    uint32_t local_tick[QNET_HC_DEPTH];
    uint32_t local_digest[QNET_HC_DEPTH];
    uint8_t local_present[QNET_HC_DEPTH];
    uint32_t peer_tick[QNET_HC_DEPTH];
    uint32_t peer_digest[QNET_HC_DEPTH];
    uint8_t peer_present[QNET_HC_DEPTH];
    uint32_t resolved_through;
    uint8_t resolved_valid;
    uint32_t peer_mask;
    uint32_t collecting_tick[QNET_HC_DEPTH];
    uint8_t received_mask[QNET_HC_DEPTH];
    uint8_t peers_disagree[QNET_HC_DEPTH];
    uint32_t per_peer_digest[QNET_HC_DEPTH][8];
};

// Each returns 0 / false for a null window.
int qnet_hc_reset(qnet_hc *hc);
int qnet_hc_prime_after(qnet_hc *hc, uint32_t tick);
int qnet_hc_note_local(qnet_hc *hc, uint32_t tick, uint32_t digest);
int qnet_hc_note_peer(qnet_hc *hc, uint32_t tick, uint32_t digest);
int qnet_hc_set_peer_mask(qnet_hc *hc, uint32_t mask);
uint32_t qnet_hc_peer_mask(const qnet_hc *hc);
// Gathers one peer's digest (mask 0: qnet_hc_note_peer); returns the window.
qnet_hc *qnet_hc_note_peer_from(qnet_hc *hc, int peer, uint32_t tick, uint32_t digest);
uint32_t qnet_hc_resolved_through(const qnet_hc *hc);
bool qnet_hc_confirm_through(const qnet_hc *hc, uint32_t tick);
int qnet_hc_local_digest(const qnet_hc *hc, uint32_t tick, uint32_t *digest_out);
int qnet_hc_peer_digest(const qnet_hc *hc, uint32_t tick, uint32_t *digest_out);
// 1 when the next tick to confirm is held by both sides and disagrees.
int qnet_hc_peek_mismatch(const qnet_hc *hc, uint32_t *tick_out, uint32_t *local_out, uint32_t *peer_out);
// Skips a tick neither side holds when every later complete tick agrees.
int qnet_hc_heal_stale_gap(qnet_hc *hc);
