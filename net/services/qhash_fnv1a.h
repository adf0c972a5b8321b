// FNV-1a, 32- and 64-bit: the project's one implementation. Header-inline
// because the translated-code dispatcher and the RAM views hash on hot paths.
// The translator and the runtime both include this file, so generated-code
// identity words and runtime checks come from the same code.
// Invariant: qhash_fnv1a32(a+b) == qhash_fnv1a32(b, |b|, qhash_fnv1a32(a, |a|)),
// the same for 64-bit; an empty input returns the seed unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t QHASH_FNV32_BASIS = 0x811C9DC5u, QHASH_FNV32_PRIME = 0x01000193u;
inline constexpr uint64_t QHASH_FNV64_BASIS = 0xCBF29CE484222325ull, QHASH_FNV64_PRIME = 0x100000001B3ull;

// One byte folded into a running 32-bit hash; returns the new hash.
inline constexpr uint32_t qhash_fnv1a32_step(uint32_t h, uint8_t byte) {
    return (h ^ byte) * QHASH_FNV32_PRIME;
}

// One byte folded into a running 64-bit hash; returns the new hash.
inline constexpr uint64_t qhash_fnv1a64_step(uint64_t h, uint8_t byte) {
    return (h ^ byte) * QHASH_FNV64_PRIME;
}

// 32-bit FNV-1a of n bytes at data, continuing from h (the offset basis by
// default). Returns the hash; cannot fail (data may be null when n is 0).
inline uint32_t qhash_fnv1a32(const void* data, size_t n, uint32_t h = QHASH_FNV32_BASIS) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = qhash_fnv1a32_step(h, p[i]);
    return h;
}

// 64-bit FNV-1a of n bytes at data, continuing from h (the offset basis by
// default). Returns the hash; cannot fail (data may be null when n is 0).
inline uint64_t qhash_fnv1a64(const void* data, size_t n, uint64_t h = QHASH_FNV64_BASIS) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = qhash_fnv1a64_step(h, p[i]);
    return h;
}
