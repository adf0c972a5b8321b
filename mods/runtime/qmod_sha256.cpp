// The mod runtime's SHA-256 names over the project's one implementation.
#include "mods/runtime/qmod_sha256.h"

extern "C" {

void qmod_sha256_init(qmod_sha256_ctx *ctx) { qnet_sha256_init(&ctx->impl); }

void qmod_sha256_update(qmod_sha256_ctx *ctx, const void *bytes, std::size_t count) {
  qnet_sha256_update(&ctx->impl, bytes, count);
}

void qmod_sha256_final(qmod_sha256_ctx *ctx, std::uint8_t out[32]) { qnet_sha256_final(&ctx->impl, out); }

void qmod_sha256_compute(const void *bytes, std::size_t count, std::uint8_t out[32]) {
  qnet_sha256_compute(bytes, count, out);
}

} // extern "C"
