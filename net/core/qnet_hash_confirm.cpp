// Confirmation window: fixed arrays, no allocation.
#include "net/core/qnet_hash_confirm.h"

#include <cstring>

namespace {

// The next tick to confirm; false when resolved_through is the last tick.
bool next_tick(const qnet_hc *hc, uint32_t *next) {
    if (!hc->resolved_valid) {
        *next = 0;
        return true;
    }
    if (hc->resolved_through == UINT32_MAX) return false;
    *next = hc->resolved_through + 1;
    return true;
}

void advance(qnet_hc *hc) {
    uint32_t next = 0;
    if (!next_tick(hc, &next)) return;
    for (;;) {
        uint32_t i = next % QNET_HC_DEPTH;
        if (!(hc->local_present[i] && hc->local_tick[i] == next && hc->peer_present[i] && hc->peer_tick[i] == next &&
              hc->local_digest[i] == hc->peer_digest[i] && !hc->peers_disagree[i]))
            return;
        hc->resolved_through = next;
        hc->resolved_valid = 1;
        if (next == UINT32_MAX) return;
        ++next;
    }
}

bool both_hold(const qnet_hc *hc, uint32_t i, uint32_t tick) {
    return hc->local_present[i] && hc->local_tick[i] == tick && hc->peer_present[i] && hc->peer_tick[i] == tick;
}

} // namespace

int qnet_hc_reset(qnet_hc *hc) {
    if (!hc) return 0;
    uint32_t mask = hc->peer_mask;
    std::memset(hc, 0, sizeof *hc);
    hc->peer_mask = mask;
    return 1;
}

int qnet_hc_prime_after(qnet_hc *hc, uint32_t tick) {
    if (!qnet_hc_reset(hc)) return 0;
    hc->resolved_through = tick;
    hc->resolved_valid = 1;
    return 1;
}

int qnet_hc_note_local(qnet_hc *hc, uint32_t tick, uint32_t digest) {
    if (!hc) return 0;
    uint32_t i = tick % QNET_HC_DEPTH;
    hc->local_tick[i] = tick;
    hc->local_digest[i] = digest;
    hc->local_present[i] = 1;
    advance(hc);
    return 1;
}

int qnet_hc_note_peer(qnet_hc *hc, uint32_t tick, uint32_t digest) {
    if (!hc) return 0;
    uint32_t i = tick % QNET_HC_DEPTH;
    hc->peer_tick[i] = tick;
    hc->peer_digest[i] = digest;
    hc->peer_present[i] = 1;
    hc->peers_disagree[i] = 0;
    advance(hc);
    return 1;
}

int qnet_hc_set_peer_mask(qnet_hc *hc, uint32_t mask) {
    if (!hc) return 0;
    hc->peer_mask = mask & 0xFF;
    return 1;
}

uint32_t qnet_hc_peer_mask(const qnet_hc *hc) { return hc ? hc->peer_mask : 0; }

qnet_hc *qnet_hc_note_peer_from(qnet_hc *hc, int peer, uint32_t tick, uint32_t digest) {
    if (!hc) return nullptr;
    if (hc->peer_mask == 0) {
        qnet_hc_note_peer(hc, tick, digest);
        return hc;
    }
    if (peer < 0 || peer > 7 || !(hc->peer_mask & (1u << peer))) return hc;
    uint32_t i = tick % QNET_HC_DEPTH;
    if (hc->collecting_tick[i] != tick || hc->received_mask[i] == 0) {
        hc->collecting_tick[i] = tick;
        if (hc->peer_tick[i] != tick) hc->peer_present[i] = 0;
        hc->received_mask[i] = 0;
    }
    hc->per_peer_digest[i][peer] = digest;
    hc->received_mask[i] |= static_cast<uint8_t>(1u << peer);
    if ((hc->received_mask[i] & hc->peer_mask) != hc->peer_mask) return hc;
    int first = -1;
    bool disagree = false;
    for (int p = 0; p < 8; ++p) {
        if (!(hc->peer_mask & (1u << p))) continue;
        if (first < 0) first = p;
        else if (hc->per_peer_digest[i][p] != hc->per_peer_digest[i][first]) disagree = true;
    }
    hc->peers_disagree[i] = disagree ? 1 : 0;
    hc->peer_tick[i] = tick;
    hc->peer_digest[i] = hc->per_peer_digest[i][first];
    hc->peer_present[i] = 1;
    advance(hc);
    return hc;
}

uint32_t qnet_hc_resolved_through(const qnet_hc *hc) { return hc && hc->resolved_valid ? hc->resolved_through : 0; }

bool qnet_hc_confirm_through(const qnet_hc *hc, uint32_t tick) {
    return hc && hc->resolved_valid && hc->resolved_through >= tick;
}

int qnet_hc_local_digest(const qnet_hc *hc, uint32_t tick, uint32_t *digest_out) {
    uint32_t i = tick % QNET_HC_DEPTH;
    if (!hc || !hc->local_present[i] || hc->local_tick[i] != tick) return 0;
    if (digest_out) *digest_out = hc->local_digest[i];
    return 1;
}

int qnet_hc_peer_digest(const qnet_hc *hc, uint32_t tick, uint32_t *digest_out) {
    uint32_t i = tick % QNET_HC_DEPTH;
    if (!hc || !hc->peer_present[i] || hc->peer_tick[i] != tick) return 0;
    if (digest_out) *digest_out = hc->peer_digest[i];
    return 1;
}

int qnet_hc_peek_mismatch(const qnet_hc *hc, uint32_t *tick_out, uint32_t *local_out, uint32_t *peer_out) {
    uint32_t next = 0;
    if (!hc || !next_tick(hc, &next)) return 0;
    uint32_t i = next % QNET_HC_DEPTH;
    if (!both_hold(hc, i, next)) return 0;
    uint32_t local = hc->local_digest[i];
    if (local == hc->peer_digest[i] && !hc->peers_disagree[i]) return 0;
    uint32_t peer = hc->peer_digest[i];
    if (hc->peers_disagree[i]) {
        for (int p = 0; p < 8; ++p) {
            if ((hc->peer_mask & (1u << p)) && hc->per_peer_digest[i][p] != local) {
                peer = hc->per_peer_digest[i][p];
                break;
            }
        }
    }
    if (tick_out) *tick_out = next;
    if (local_out) *local_out = local;
    if (peer_out) *peer_out = peer;
    return 1;
}

int qnet_hc_heal_stale_gap(qnet_hc *hc) {
    if (!hc || !hc->resolved_valid || hc->resolved_through == UINT32_MAX) return 0;
    uint32_t gap = hc->resolved_through + 1;
    uint32_t g = gap % QNET_HC_DEPTH;
    if ((hc->local_present[g] && hc->local_tick[g] == gap) || (hc->peer_present[g] && hc->peer_tick[g] == gap))
        return 0;
    bool found = false;
    uint32_t best = 0;
    for (uint32_t i = 0; i < QNET_HC_DEPTH; ++i) {
        if (!hc->local_present[i] || !hc->peer_present[i] || hc->local_tick[i] != hc->peer_tick[i]) continue;
        uint32_t t = hc->local_tick[i];
        if (t <= hc->resolved_through) continue;
        if (hc->local_digest[i] != hc->peer_digest[i] || hc->peers_disagree[i]) return 0;
        if (!found || t > best) best = t;
        found = true;
    }
    if (!found) return 0;
    hc->resolved_through = best;
    return 1;
}
