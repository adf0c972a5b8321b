/*
 * Checks the SHA-1 and SHA-256 code in two ways: one-shot digests against published values, and
 * incremental digests against the one-shot result. The first test ties the one-shot calls to known
 * answers, which is what lets the second use them as its reference. Incremental use follows init,
 * any number of updates, then final.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/services/qnet_sha1.h"
#include "net/services/qnet_sha256.h"

namespace {

// Writes the high half of each byte first and in lower case, so 0xA9 gives "a9" and the text
// compares directly with the expected strings.
std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// One message with its expected digests as lower-case hex, 40 digits for SHA-1 and 64 for SHA-256.
struct Vector {
    std::string message;
    const char* sha1;
    const char* sha256;
};

// FIPS 180-4 examples, including the 56-byte message (a second padding block)
// and a million "a".
const std::vector<Vector>& vectors() {
    // Built once on first use, so the million-byte message is not made again on later calls and
    // the returned reference stays valid.
    static const std::vector<Vector> v = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return v;
}

TEST(QnetHashes, Fips180Vectors) {
    for (const Vector& v : vectors()) {
        uint8_t d1[20], d2[32];
        qnet_sha1(v.message.data(), v.message.size(), d1);
        qnet_sha256_compute(v.message.data(), v.message.size(), d2);
        EXPECT_EQ(hex(d1, 20), v.sha1) << v.message.size() << " bytes";
        EXPECT_EQ(hex(d2, 32), v.sha256) << v.message.size() << " bytes";
    }
    // Init and final alone give the empty digest.
    qnet_sha256_ctx ctx;
    qnet_sha256_init(&ctx);
    uint8_t d[32];
    qnet_sha256_final(&ctx, d);
    EXPECT_EQ(hex(d, 32), vectors()[0].sha256);
}

// Odd-sized pieces cross the block buffer in every way and equal one shot.
TEST(QnetHashes, PiecesEqualOneShot) {
    std::string m(3001, '\0');
    // 131 is odd, so the pattern runs through all 256 byte values before it repeats (7, 138, 13,
    // ...), and misplaced bytes are likely to change the digest.
    for (size_t i = 0; i < m.size(); ++i) m[i] = char((i * 131 + 7) & 255);
    uint8_t one1[20], one256[32];
    qnet_sha1(m.data(), m.size(), one1);
    qnet_sha256_compute(m.data(), m.size(), one256);
    // The sizes lie below, at and above the 64-byte block. The 3001 bytes leave a tail of 57, too
    // long for the padding byte and the eight-byte length to fit in the same block, so final has
    // to add another.
    for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 1000u}) {
        qnet_sha1_ctx c1;
        qnet_sha256_ctx c2;
        qnet_sha1_init(&c1);
        qnet_sha256_init(&c2);
        for (size_t at = 0; at < m.size(); at += piece) {
            // The last piece is usually shorter: pieces of 1000 end with a single byte.
            size_t n = std::min(piece, m.size() - at);
            qnet_sha1_update(&c1, m.data() + at, n);
            qnet_sha256_update(&c2, m.data() + at, n);
        }
        uint8_t d1[20], d2[32];
        qnet_sha1_final(&c1, d1);
        qnet_sha256_final(&c2, d2);
        EXPECT_EQ(hex(d1, 20), hex(one1, 20)) << "pieces of " << piece;
        EXPECT_EQ(hex(d2, 32), hex(one256, 32)) << "pieces of " << piece;
    }
}

}  // namespace
