// Shared block buffering and Merkle-Damgard padding of SHA-1 and SHA-256
// (both use 64-byte blocks and a big-endian 64-bit bit length). Internal to
// the two hash files; Ctx needs fields total, block[64] and fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Works in three steps: top up a partly filled block, compress whole blocks in place, then keep
// the tail. With fill 60 and len 100, 4 bytes complete the block, 64 are compressed directly and
// 32 stay buffered.
template <class Ctx, class Compress>
inline void qnet_sha_absorb(Ctx* ctx, const void* data, size_t len, Compress compress) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->total += len;
    if (ctx->fill > 0) {
        size_t take = 64 - size_t(ctx->fill);
        if (take > len) take = len;
        std::memcpy(ctx->block + ctx->fill, p, take);
        ctx->fill += take;
        p += take;
        len -= take;
        // Still short of a block, so all input has been buffered and the state must not change
        // yet.
        if (ctx->fill < 64) return;
        compress(ctx->h, ctx->block);
        ctx->fill = 0;
    }
    while (len >= 64) {
        compress(ctx->h, p);
        p += 64;
        len -= 64;
    }
    if (len > 0) {
        std::memcpy(ctx->block, p, len);
        ctx->fill = len;
    }
}

template <class Ctx, class Compress>
inline void qnet_sha_pad(Ctx* ctx, Compress compress) {
    // Taken from total, which counts message bytes only, so the padding never enters the length.
    const uint64_t bits = ctx->total * 8;
    size_t n = size_t(ctx->fill);
    ctx->block[n++] = 0x80;
    // The length needs bytes 56 to 63. With 55 pending bytes n is 56 and one block suffices; with
    // 56 it is 57, so this block is zero-filled and the length goes into another.
    if (n > 56) {
        std::memset(ctx->block + n, 0, 64 - n);
        compress(ctx->h, ctx->block);
        n = 0;
    }
    std::memset(ctx->block + n, 0, 56 - n);
    for (int i = 0; i < 8; ++i) ctx->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    compress(ctx->h, ctx->block);
    ctx->fill = 0;
}

inline void qnet_sha_store_be(const uint32_t* h, int words, uint8_t* out) {
    for (int i = 0; i < words; ++i) {
        out[4 * i] = uint8_t(h[i] >> 24);
        out[4 * i + 1] = uint8_t(h[i] >> 16);
        out[4 * i + 2] = uint8_t(h[i] >> 8);
        out[4 * i + 3] = uint8_t(h[i]);
    }
}

inline uint32_t qnet_sha_load_be(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
