// Every CRC-32 and FNV-1a entry point of the project over the same inputs,
// against published or independently computed values (Python's zlib.crc32
// and a plain FNV-1a), whole and fed in pieces, so no wrapper can drift from
// the hash leaf or the leaf from the algorithm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/replay_writer.h"
#include "launcher/core/crc32.h"
#include "launcher/core/sha1.h"
#include "launcher/core/sha256.h"
#include "mods/runtime/crc32.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_known_dumps.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_prg_guard.h"
#include "net/services/qhash_crc32.h"
#include "net/services/qhash_fnv1a.h"
#include "platform/qp_png.h"
#include "tests/nes/ines_builder.h"

namespace {

const char kText[] = "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.";

struct Case {
    std::string bytes;
    uint32_t crc;
    uint32_t fnv32;
    uint64_t fnv64;
};

std::string prefix(size_t n) { return std::string(kText, n); }

// 55/56 and 63/64/65 bytes straddle the block sizes that a blockwise
// implementation would use; "123456789" is the CRC's published check value.
const Case kCases[] = {
    {"", 0x00000000u, 0x811C9DC5u, 0xCBF29CE484222325ull},
    {"abc", 0x352441C2u, 0x1A47E90Bu, 0xE71FA2190541574Bull},
    {"123456789", 0xCBF43926u, 0xBB86B11Cu, 0x06D5573923C6CDFCull},
    {prefix(55), 0x778385EFu, 0x68AB65BFu, 0x076BC97539C4503Full},
    {prefix(56), 0xBC1E6AEFu, 0x8CD13845u, 0x60779931289468A5ull},
    {prefix(63), 0x97EBA138u, 0xE7BB0D19u, 0x2C8A364E797FC379ull},
    {prefix(64), 0xCEF9654Eu, 0x3B762750u, 0x2E9D575874187430ull},
    {prefix(65), 0xFACEAE76u, 0xC0FFA0D2u, 0x4DCFB14D458D92F2ull},
};

const uint8_t *u8p(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// The piece sizes used for chunked feeding: bytewise, odd sizes, one cut.
const size_t kPieces[] = {1, 3, 7, 32, 64};

template <typename Feed>
void feed_in_pieces(const std::string &s, size_t piece, Feed feed) {
    for (size_t at = 0; at < s.size(); at += piece) feed(u8p(s) + at, std::min(piece, s.size() - at));
}

}  // namespace

TEST(HashEntryPoints, Crc32Whole) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.bytes);
        const size_t n = c.bytes.size();
        EXPECT_EQ(qhash_crc32(c.bytes.data(), n), c.crc);
        EXPECT_EQ(qhash_crc32_update(0, c.bytes.data(), n), c.crc);
        EXPECT_EQ(nes_crc32(u8p(c.bytes), n), c.crc);
        EXPECT_EQ(crc32_compute(c.bytes.data(), n), c.crc);
        EXPECT_EQ(qmod_crc32_compute(c.bytes.data(), n), c.crc);
        EXPECT_EQ(qarnui_crc32_compute(c.bytes.data(), n), c.crc);
        EXPECT_EQ(qp_png_crc(0xFFFFFFFFu, u8p(c.bytes), n) ^ 0xFFFFFFFFu, c.crc);
    }
}

// The launcher's SHA entry points against the published "abc" and empty
// message vectors.
TEST(HashEntryPoints, LauncherSha) {
    struct Sha {
        const char *text, *sha1, *sha256;
    };
    const Sha cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Sha &c : cases) {
        uint8_t d1[20], d256[32];
        char hex1[41], hex256[65];
        qarnui_sha1_compute(c.text, std::strlen(c.text), d1);
        qarnui_sha1_hex(d1, hex1);
        qarnui_sha256_compute(c.text, std::strlen(c.text), d256);
        for (int i = 0; i < 32; ++i) std::snprintf(hex256 + 2 * i, 3, "%02x", d256[i]);
        EXPECT_STREQ(hex1, c.sha1);
        EXPECT_STREQ(hex256, c.sha256);
    }
}

TEST(HashEntryPoints, Crc32InPieces) {
    for (const Case &c : kCases) {
        for (size_t piece : kPieces) {
            SCOPED_TRACE(c.bytes + " / pieces of " + std::to_string(piece));
            uint32_t leaf = 0, png = 0xFFFFFFFFu, mods = 0;
            crc32_begin(&mods);
            feed_in_pieces(c.bytes, piece, [&](const uint8_t *p, size_t k) {
                leaf = qhash_crc32_update(leaf, p, k);
                png = qp_png_crc(png, p, k);
                crc32_update(&mods, p, k);
            });
            EXPECT_EQ(leaf, c.crc);
            EXPECT_EQ(png ^ 0xFFFFFFFFu, c.crc);
            EXPECT_EQ(crc32_end(&mods), c.crc);
        }
    }
}

// The PNG chunk's CRC covers the type and the data.
TEST(HashEntryPoints, Crc32OfPngChunk) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> out;
        auto sink = [](void *user, const uint8_t *b, size_t n) {
            auto *v = static_cast<std::vector<uint8_t> *>(user);
            v->insert(v->end(), b, b + n);
            return true;
        };
        ASSERT_TRUE(qp_png_chunk(sink, &out, "tEXt", u8p(c.bytes), static_cast<uint32_t>(c.bytes.size())));
        ASSERT_EQ(out.size(), c.bytes.size() + 12);
        const uint32_t tail = uint32_t{out[out.size() - 4]} << 24 | uint32_t{out[out.size() - 3]} << 16 |
                              uint32_t{out[out.size() - 2]} << 8 | out[out.size() - 1];
        EXPECT_EQ(tail, qhash_crc32((std::string("tEXt") + c.bytes).data(), c.bytes.size() + 4));
    }
}

TEST(HashEntryPoints, Fnv1aWhole) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.bytes);
        const size_t n = c.bytes.size();
        EXPECT_EQ(qhash_fnv1a32(c.bytes.data(), n), c.fnv32);
        EXPECT_EQ(qhash_fnv1a64(c.bytes.data(), n), c.fnv64);
        EXPECT_EQ(qarn::diagnostics::replay_fnv1a(c.bytes.data(), n), c.fnv32);
        uint32_t h32 = QHASH_FNV32_BASIS;
        uint64_t h64 = QHASH_FNV64_BASIS;
        for (unsigned char b : c.bytes) {
            h32 = qhash_fnv1a32_step(h32, b);
            h64 = qhash_fnv1a64_step(h64, b);
        }
        EXPECT_EQ(h32, c.fnv32);
        EXPECT_EQ(h64, c.fnv64);
    }
}

TEST(HashEntryPoints, Fnv1aInPieces) {
    for (const Case &c : kCases) {
        for (size_t piece : kPieces) {
            SCOPED_TRACE(c.bytes + " / pieces of " + std::to_string(piece));
            uint32_t h32 = QHASH_FNV32_BASIS;
            uint64_t h64 = QHASH_FNV64_BASIS;
            feed_in_pieces(c.bytes, piece, [&](const uint8_t *p, size_t k) {
                h32 = qhash_fnv1a32(p, k, h32);
                h64 = qhash_fnv1a64(p, k, h64);
            });
            EXPECT_EQ(h32, c.fnv32);
            EXPECT_EQ(h64, c.fnv64);
        }
    }
}

// The machine's program-ROM identities: FNV-1a of the live image (uncached
// while the image counts as patched) and its CRC-32.
TEST(HashEntryPoints, MachineProgramHashes) {
    u8 *const saved_data = hw_cart.prg_data;
    const u32 saved_size = hw_cart.prg_size;
    const u8 saved_modified = hw_prg_modified;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.bytes);
        std::vector<u8> image(c.bytes.begin(), c.bytes.end());
        image.push_back(0);  // never a null image, even for the empty case
        hw_cart.prg_data = image.data();
        hw_cart.prg_size = static_cast<u32>(c.bytes.size());
        hw_prg_modified = 1;
        EXPECT_EQ(cyc_prg_hash(), c.fnv32);
        EXPECT_EQ(cyc_prg_crc32(), c.crc);
    }
    hw_cart.prg_data = saved_data;
    hw_cart.prg_size = saved_size;
    hw_prg_modified = saved_modified;
}

// Each load answers its own image's hash: the cache of the first image must
// not outlive the next load in the same process.
TEST(HashEntryPoints, EachLoadedImageHasItsOwnProgramHash) {
    struct Image {
        unsigned mapper, prg16k;
        std::vector<u8> file;
    };
    Image images[] = {{0, 2, {}}, {2, 4, {}}, {0, 1, {}}};
    for (Image &im : images) {
        ines::Builder b = ines::Builder::ines(im.mapper, im.prg16k, 1);
        b.code(b.last_bank16(), 0xC000, {static_cast<u8>(im.prg16k), static_cast<u8>(im.mapper)});
        b.vectors(b.last_bank16(), 0xC000, 0xC000, 0xC000);
        im.file = b.bytes();
    }
    for (const Image &im : images) {
        SCOPED_TRACE("board " + std::to_string(im.mapper) + ", " + std::to_string(im.prg16k) + " x 16 KiB");
        ASSERT_TRUE(cyc_load_ines(im.file.data(), im.file.size()));
        const size_t prg = size_t{im.prg16k} * 16384;
        const u32 want = qhash_fnv1a32(im.file.data() + 16, prg);
        EXPECT_EQ(cyc_prg_hash(), want);
        EXPECT_EQ(cyc_prg_hash(), want);  // the cached answer
    }
}
