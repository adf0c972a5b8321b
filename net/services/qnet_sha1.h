// SHA-1 (FIPS 180-4): the project's one implementation, one-shot and
// incremental. Digests are the standard big-endian 20-byte strings.
// Pure functions over caller memory; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

struct qnet_sha1_ctx {
    uint32_t h[5];       // chaining state
    uint64_t total;      // bytes absorbed so far
    uint8_t block[64];   // the block under way
    uint64_t fill;       // bytes of block used, 0..63 between calls
};

// Sets the initial state.
void qnet_sha1_init(qnet_sha1_ctx* ctx);
// Absorbs len bytes; full blocks are compressed straight from the caller's bytes.
void qnet_sha1_update(qnet_sha1_ctx* ctx, const void* data, size_t len);
// Pads, writes the 20-byte digest; the context must be re-initialised after.
void qnet_sha1_final(qnet_sha1_ctx* ctx, uint8_t out[20]);
// One shot: init, update, final.
void qnet_sha1(const void* data, size_t len, uint8_t out[20]);
