// HMAC-SHA256: inner hash of (key ^ ipad) || msg, outer hash of (key ^ opad)
// || inner.
#include "net/services/qnet_hmac.h"

#include <cstring>

#include "net/services/qnet_sha256.h"

void qnet_hmac_sha256(const void* key, size_t key_len, const void* msg, size_t msg_len, uint8_t out[32]) {
    uint8_t k[64] = {};
    if (key_len > 64) qnet_sha256_compute(key, key_len, k);
    else if (key_len > 0) std::memcpy(k, key, key_len);
    uint8_t pad[64];
    uint8_t inner[32];
    qnet_sha256_ctx ctx;
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
    qnet_sha256_init(&ctx);
    qnet_sha256_update(&ctx, pad, 64);
    qnet_sha256_update(&ctx, msg, msg_len);
    qnet_sha256_final(&ctx, inner);
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5c;
    qnet_sha256_init(&ctx);
    qnet_sha256_update(&ctx, pad, 64);
    qnet_sha256_update(&ctx, inner, 32);
    qnet_sha256_final(&ctx, out);
}
