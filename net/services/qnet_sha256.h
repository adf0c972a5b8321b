// SHA-256 (FIPS 180-4): the project's one implementation, incremental and
// one-shot. Digests are the standard big-endian 32-byte strings.
// Pure functions over caller memory; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

struct qnet_sha256_ctx {
    uint32_t h[8];       // chaining state
    uint64_t total;      // bytes absorbed so far
    uint8_t block[64];   // the block under way
    uint64_t fill;       // bytes of block used, 0..63 between calls
};

// Sets the initial state, total and fill to 0.
void qnet_sha256_init(qnet_sha256_ctx* ctx);
// Absorbs len bytes; full blocks are compressed straight from the caller's bytes.
void qnet_sha256_update(qnet_sha256_ctx* ctx, const void* data, size_t len);
// Pads (two blocks when more than 55 bytes are pending) and writes the digest.
void qnet_sha256_final(qnet_sha256_ctx* ctx, uint8_t out[32]);
// One shot: init, update, final.
void qnet_sha256_compute(const void* data, size_t len, uint8_t out[32]);
