// SHA-256 (FIPS 180-4), incremental and in one call. Shared with the
// family's generic mod runtime, hence the qmod_ prefix and C linkage; a thin
// entry point over the project's one SHA-256 (net/services/qnet_sha256).
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/services/qnet_sha256.h"

extern "C" {

struct qmod_sha256_ctx {
  qnet_sha256_ctx impl;
};

void qmod_sha256_init(qmod_sha256_ctx *ctx);
void qmod_sha256_update(qmod_sha256_ctx *ctx, const void *bytes, std::size_t count);
void qmod_sha256_final(qmod_sha256_ctx *ctx, std::uint8_t out[32]);
void qmod_sha256_compute(const void *bytes, std::size_t count, std::uint8_t out[32]);

} // extern "C"
