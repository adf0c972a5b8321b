// SHA-1 compression and entry points (FIPS 180-4 section 6.1).
#include "net/services/qnet_sha1.h"

#include "net/services/qnet_sha_pad.h"

namespace {

// n has to stay within 1..31, since shifting a 32-bit value by 32 is undefined; the calls here use
// 1, 5 and 30.
constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Folds one 64-byte block into h. p may have any alignment because the words are loaded byte by
// byte.
void sha1_block(uint32_t h[5], const uint8_t* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = qnet_sha_load_be(p + 4 * i);
    // Each new word needs four earlier ones, so the schedule fills in rising order: w[16] comes
    // from w[13], w[8], w[2] and w[0].
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // t takes the old values of all five variables, so it is computed before they shift down;
        // the shift runs from e to a so that none is overwritten before it is copied.
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

void qnet_sha1_init(qnet_sha1_ctx* ctx) {
    if (!ctx) return;
    ctx->h[0] = 0x67452301;
    ctx->h[1] = 0xEFCDAB89;
    ctx->h[2] = 0x98BADCFE;
    ctx->h[3] = 0x10325476;
    ctx->h[4] = 0xC3D2E1F0;
    ctx->total = 0;
    ctx->fill = 0;
}

// Null data is accepted only with len 0; otherwise the context stays unchanged.
void qnet_sha1_update(qnet_sha1_ctx* ctx, const void* data, size_t len) {
    if (!ctx || (!data && len)) return;
    qnet_sha_absorb(ctx, data, len, sha1_block);
}

void qnet_sha1_final(qnet_sha1_ctx* ctx, uint8_t out[20]) {
    if (!ctx || !out) return;
    qnet_sha_pad(ctx, sha1_block);
    qnet_sha_store_be(ctx->h, 5, out);
}

void qnet_sha1(const void* data, size_t len, uint8_t out[20]) {
    if (!out) return;
    qnet_sha1_ctx ctx;
    qnet_sha1_init(&ctx);
    qnet_sha1_update(&ctx, data, len);
    qnet_sha1_final(&ctx, out);
}
