// SHA-256 compression and entry points (FIPS 180-4 section 6.2).
#include "net/services/qnet_sha256.h"

#include "net/services/qnet_sha_pad.h"

namespace {

// One constant per round, read in step with w[i] in sha256_block, so order matters as much as
// value.
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Keep n within 1..31: n = 0 would shift left by 32, which is undefined for a 32-bit value.
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into the chaining state s. The compression callback that qnet_sha_absorb
// and qnet_sha_pad run for this hash.
void sha256_block(uint32_t s[8], const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = qnet_sha_load_be(p + 4 * i);
    // Expands 16 message words to 64. The last term of each shifts instead of rotating, so its low
    // bits drop out on purpose.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    // t1 and t2 are taken from the old variables before the shift. Only two of the eight get fresh
    // values: e becomes d + t1 and a becomes t1 + t2, while the others move along by one.
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the block's input state back in, modulo 2^32, is what makes the compression one-way;
    // s then feeds the next block.
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

}  // namespace

void qnet_sha256_init(qnet_sha256_ctx* ctx) {
    if (!ctx) return;
    for (int i = 0; i < 8; ++i) ctx->h[i] = H0[i];
    ctx->total = 0;
    ctx->fill = 0;
}

// Null data passes only with len 0, and a refused call leaves the context untouched.
void qnet_sha256_update(qnet_sha256_ctx* ctx, const void* data, size_t len) {
    if (!ctx || (!data && len)) return;
    qnet_sha_absorb(ctx, data, len, sha256_block);
}

// Padding must come first, as it compresses the pending bytes into h; all eight words are then
// stored, 32 bytes in total.
void qnet_sha256_final(qnet_sha256_ctx* ctx, uint8_t out[32]) {
    if (!ctx || !out) return;
    qnet_sha_pad(ctx, sha256_block);
    qnet_sha_store_be(ctx->h, 8, out);
}

void qnet_sha256_compute(const void* data, size_t len, uint8_t out[32]) {
    if (!out) return;
    qnet_sha256_ctx ctx;
    qnet_sha256_init(&ctx);
    qnet_sha256_update(&ctx, data, len);
    qnet_sha256_final(&ctx, out);
}
