// ROM patches: the appliers against our own encoder (tools/patch/
// make_patch.py) over a seeded table of pairs, the formats' edge cases as one
// table of hand-made patches, the size refusals, the preparation into the
// patched-ROM cache with each status text, and the MSU-1 copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "launcher/core/ips_patch.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_rom_patch.h"
#include "launcher/core/launcher_text.h"
#include "net/services/qhash_crc32.h"
#include "net/services/qnet_sha1.h"
#include "net/services/qnet_sha256.h"
#include "platform/qarn_atomic_file.h"
#include "tests/launcher/core/launcher_media_fixture.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Applies with rom_patch_apply; the image, or nothing with ok false.
struct Applied {
    bool ok = false;
    Bytes image;
};
// Runs the applier through its C interface and takes over its result. The image stays empty after
// a refusal, which is why the refused rows of the edge-case table can expect an empty image.
Applied apply_patch(const Bytes &source, const Bytes &patch) {
    uint8_t *out = nullptr;
    uint64_t size = 0;
    Applied a;
    a.ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size) == 1;
    if (a.ok) a.image.assign(out, out + size);
    // The buffer comes from the applier and is released here with free, after the bytes have been
    // copied into the vector. When no buffer was handed out, the pointer is still null and free
    // does nothing.
    std::free(out);
    return a;
}

// The generator is taken by reference, so a call goes on where the last one stopped. Adding or
// moving a call in the test below changes the data of the pairs built after it.
Bytes random_bytes(std::mt19937 &rng, size_t n) {
    Bytes b(n);
    for (uint8_t &x : b) x = uint8_t(rng());
    return b;
}

// --- Differential: make_patch.py against the appliers -------------------

TEST_F(MediaFixture, AppliersEqualTheIndependentEncoder) {
    // A fixed seed gives the same pairs at every run, so a failure can be repeated.
    std::mt19937 rng(20261218);
    struct Pair {
        const char *what;
        Bytes source, target;
        bool ips;  // IPS can only grow or overwrite
    };
    std::vector<Pair> pairs;
    {
        Bytes s = random_bytes(rng, 40000), t = s;
        // XOR with 0xFF changes the byte it hits, but a position drawn twice gets its old value
        // back. The target therefore differs in at most 30 places.
        for (int i = 0; i < 30; ++i) t[rng() % t.size()] ^= 0xFF;
        pairs.push_back({"sparse changes", s, t, true});
    }
    {
        Bytes s = random_bytes(rng, 20000), t = s;
        // Redraws one byte in three, which leaves gaps of two equal bytes between the changes. A
        // redrawn byte may by chance equal the old one.
        for (size_t i = 0; i < t.size(); i += 3) t[i] = uint8_t(rng());
        pairs.push_back({"dense changes", s, t, true});
    }
    {
        Bytes s = random_bytes(rng, 16384), t = s;
        // A stretch of 400 equal bytes inside the source range, which an encoder can write as a
        // run.
        std::fill(t.begin() + 1000, t.begin() + 1400, 0xEE);
        Bytes tail = random_bytes(rng, 66000);  // records above 64 KiB split
        t.insert(t.end(), tail.begin(), tail.end());
        // Zeros beyond the end of the source come out the same whether the patch writes them or
        // leaves a gap for the applier to fill. The single 0x42 after them fixes the length at
        // 16384 + 66000 + 5000 + 1 = 87385 bytes.
        t.insert(t.end(), 5000, 0);
        t.push_back(0x42);
        pairs.push_back({"growth with runs and a zero gap", s, t, true});
    }
    {
        Bytes s = random_bytes(rng, 30000);
        Bytes t(s.begin(), s.begin() + 2000);
        // These bytes stand at 5000 in the source but at 2000 in the target, so reading the source
        // at the output position cannot supply them; a copy with an offset can. The whole target
        // has 2000 + 7000 + 2900 + 600 = 12500 bytes against 30000 in the source.
        t.insert(t.end(), s.begin() + 5000, s.begin() + 12000);
        t.insert(t.end(), s.begin() + 100, s.begin() + 3000);
        // Once the first 0x11 is written, the other 599 can be copied from the byte just before
        // the output position. That is the overlapping copy meant by the pair's name.
        t.insert(t.end(), 600, 0x11);
        pairs.push_back({"BPS shrink with source copies and overlapping target copies", s, t, false});
    }
    {
        // With no source at all, the 3000 bytes must come from the patch alone.
        pairs.push_back({"empty source", {}, random_bytes(rng, 3000), true});
    }
    struct Flavour {
        const char *format;
        std::vector<std::string> flags;
    };
    // The flags change how a patch is written and not what it means: with any of these rows the
    // applier has to return the same target.
    const Flavour flavours[] = {
        {"ips", {}},
        {"ips", {"--force-runs", "--sparse-tail", "--no-eof"}},
        {"ips", {"--trailer", "00ffff"}},
        {"ips32", {}},
        {"ips32", {"--force-runs", "--sparse-tail", "--no-eof"}},
        {"bps", {"--stats"}},
        {"bps", {"--metadata", "<notes>made by the tests</notes>"}},
    };
    for (const Pair &p : pairs) {
        const std::string s = file("s.bin", p.source), t = file("t.bin", p.target);
        for (const Flavour &f : flavours) {
            // The shrinking pair runs with the two BPS rows alone. The four others take all seven
            // rows, so the loops make 4 * 7 + 2 = 30 patches.
            if (!p.ips && std::string(f.format) != "bps") continue;
            std::vector<std::string> argv = {"python3", VORLEN_MAKE_PATCH, f.format, s, t, dir / "p.bin"};
            argv.insert(argv.end(), f.flags.begin(), f.flags.end());
            const std::string out = tool_output(dir, argv);
            const Applied a = apply_patch(p.source, slurp_bytes(dir / "p.bin"));
            EXPECT_TRUE(a.ok) << p.what << " / " << f.format;
            EXPECT_TRUE(a.image == p.target) << p.what << " / " << f.format << " " << out;
            // rfind with position 0 looks at the start of the string alone, so this is a prefix
            // test. The statistics are checked for one flavour of one pair, the one built to need
            // the four kinds of action.
            if (std::string(p.what).rfind("BPS shrink", 0) == 0 && !f.flags.empty() && f.flags[0] == "--stats") {
                // every action kind took part
                int sr, tr, sc, tc;
                // The result of sscanf is the number of fields it filled. Anything but 4 must end
                // the test here, because the counters that were not filled have no value to
                // compare.
                ASSERT_EQ(std::sscanf(out.c_str(), "source-read %d target-read %d source-copy %d target-copy %d", &sr,
                                      &tr, &sc, &tc),
                          4);
                EXPECT_GT(sr, 0);
                EXPECT_GT(tr, 0);
                EXPECT_GT(sc, 0);
                EXPECT_GT(tc, 0);
            }
        }
    }
}

// --- Edge cases, hand-made ------------------------------------------------

void put_le32(Bytes &b, uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Writes the variable-length number of BPS: seven bits a byte, lowest group first, with the high
// bit marking the last byte. For 300 the first byte is 0x2C with 2 left over, which the decrement
// makes 1, and the second byte is 0x81.
void put_number(Bytes &b, uint64_t n) {
    for (;;) {
        const uint8_t x = n & 0x7F;
        n >>= 7;
        if (n == 0) {
            b.push_back(0x80 | x);
            return;
        }
        b.push_back(x);
        // One is taken off whenever another byte follows, so that no number has two spellings. 127
        // is the single byte 0xFF, and 128 becomes 0x00 0x80; without this step 128 would be
        // written 0x00 0x81 and be read back as 256.
        --n;
    }
}
// A BPS patch around a header and actions, with the three CRCs (the target
// CRC given, so a test can make it wrong).
Bytes bps(uint64_t source_size, uint64_t target_size, const Bytes &actions, const Bytes &source, uint32_t target_crc) {
    Bytes b = {'B', 'P', 'S', '1'};
    put_number(b, source_size);
    put_number(b, target_size);
    // The length of the metadata, here none.
    put_number(b, 0);
    b.insert(b.end(), actions.begin(), actions.end());
    // This CRC is taken over the bytes passed in and does not look at source_size. A test can thus
    // claim a wrong size while the CRC still fits.
    put_le32(b, qhash_crc32(source.data(), source.size()));
    put_le32(b, target_crc);
    // Covers everything written so far, the two other CRCs included, so it has to come last.
    // Changing a byte of the finished patch makes it wrong.
    put_le32(b, qhash_crc32(b.data(), b.size()));
    return b;
}
// Packs the kind into the two low bits and the length less one above them. Kind 0 reads from the
// source, 1 takes bytes from the patch, 2 copies from the source and 3 from the target. For
// action(3, 5) the number is 4 * 4 + 3 = 19, written as 0x93. The length must be at least 1, as 0
// would wrap around.
Bytes action(uint64_t kind, uint64_t length) {
    Bytes b;
    put_number(b, ((length - 1) << 2) | kind);
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The length comes from strlen, so a string with a zero byte inside would be cut there; raw is for
// those.
Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }
template <size_t N>
Bytes raw(const char (&s)[N]) {  // with embedded zero bytes, without the terminator
    // N counts the terminator that the compiler adds to a literal, hence the one less.
    return Bytes(s, s + N - 1);
}
uint32_t crc(const Bytes &b) { return qhash_crc32(b.data(), b.size()); }

TEST(RomPatchEdgeCases, Table) {
    const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes xyz = text("XYZ");
    Bytes repeated = {9, 9, 9, 9, 9, 9};
    // The first action takes the byte 9 from the patch. The second copies five bytes from the
    // target; 0x81 holds the number 1, whose low bit is the sign and whose upper bits give
    // distance 0, so reading starts at target offset 0 while writing starts at 1. Each byte read
    // is one just written, which gives six nines.
    Bytes bps_good = bps(8, 6, cat({action(1, 1), {9}, action(3, 5), {0x81}}), src, crc(repeated));
    Bytes bad_patch_crc = bps_good;
    // Byte 5 is the target size, 0x86 for 6. It becomes 0x87 while the footer keeps the CRC of the
    // unchanged patch.
    bad_patch_crc[5] ^= 1;
    // The same patch with the source CRC of a single zero byte. The patch CRC is computed
    // afterwards and fits, so the refusal must come from comparing the source.
    Bytes bad_source_crc = bps(8, 6, cat({action(1, 1), {9}, action(3, 5), {0x81}}), Bytes{0}, crc(repeated));
    // The header claims a source of 9 bytes; CRCs fit the 8-byte source.
    Bytes other_size = bps(9, 3, cat({action(0, 3)}), src, crc(Bytes{1, 2, 3}));
    // The first action already fills the three bytes of the target, and a second one still stands
    // before the footer.
    Bytes short_actions = bps(8, 3, cat({action(0, 3), action(0, 1)}), src, crc(Bytes{1, 2, 3}));
    // The actions yield 1, 2, 3 but the footer holds the CRC of 1, 2, 4. The other two CRCs fit.
    Bytes wrong_target_crc = bps(8, 3, action(0, 3), src, crc(Bytes{1, 2, 4}));
    Bytes copy_ahead = bps(8, 2, cat({action(1, 1), {7}, action(3, 1), {0x02}}), src, crc(Bytes{7, 7}));
    struct Case {
        const char *what;
        Bytes source, patch;
        bool ok;
        Bytes image;
    };
    // An IPS record is a three-byte offset and a two-byte size, highest byte first, then the data.
    // Size 0 marks a run, followed by a two-byte count and the value: 0 0 2, 0 0, 0 3, 0x77 writes
    // three 0x77 from offset 2. IPS32 differs in its four-byte offset. A run of count 0 at offset
    // 12 writes nothing, yet lengthens the eight-byte image to 12.
    const Case cases[] = {
        {"IPS without EOF", src, cat({text("PATCH"), {0, 0, 1, 0, 2, 0xAA, 0xBB}}), true, {1, 0xAA, 0xBB, 4, 5, 6, 7, 8}},
        {"IPS record past the end, zero-filled gap", src, cat({text("PATCH"), {0, 0, 10, 0, 1, 0xCC}, text("EOF")}),
         true, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0xCC}},
        {"IPS run of count 0 past the end", src, cat({text("PATCH"), {0, 0, 12, 0, 0, 0, 0, 0x55}, text("EOF")}), true,
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}},
        {"IPS run", src, cat({text("PATCH"), {0, 0, 2, 0, 0, 0, 3, 0x77}, text("EOF")}), true,
         {1, 2, 0x77, 0x77, 0x77, 6, 7, 8}},
        {"text after EOF never truncates", src, cat({text("PATCH"), {0, 0, 0, 0, 1, 0xEE}, text("EOF"), {0, 0, 2}}),
         true, {0xEE, 2, 3, 4, 5, 6, 7, 8}},
        {"IPS32 with EEOF", src, cat({text("IPS32"), {0, 0, 0, 9, 0, 1, 0xDD}, text("EEOF"), xyz}), true,
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 0xDD}},
        {"IPS data beyond the patch", src, cat({text("PATCH"), {0, 0, 0, 0, 4, 1}}), false, {}},
        {"IPS size field cut", src, cat({text("PATCH"), {0, 0, 0, 0}}), false, {}},
        {"IPS run cut", src, cat({text("PATCH"), {0, 0, 0, 0, 0, 0, 3}}), false, {}},
        {"IPS too short for a record", src, raw("PATCH\0\0"), false, {}},
        {"unknown magic", src, text("PATCX0000EOF"), false, {}},
        {"BPS target-copy one byte behind repeats it", src, bps_good, true, repeated},
        {"BPS wrong patch CRC", src, bad_patch_crc, false, {}},
        {"BPS wrong source CRC", src, bad_source_crc, false, {}},
        {"BPS source of another size", src, other_size, false, {}},
        {"BPS actions short of the footer", src, short_actions, false, {}},
        {"BPS wrong target CRC", src, wrong_target_crc, false, {}},
        {"BPS target-copy at the output position", src, copy_ahead, false, {}},
        {"exactly BPS1", src, text("BPS1"), false, {}},
    };
    for (const Case &c : cases) {
        const Applied a = apply_patch(c.source, c.patch);
        EXPECT_EQ(a.ok, c.ok) << c.what;
        EXPECT_EQ(a.image, c.image) << c.what;
    }
    // Detection looks at the magic alone. The four bytes BPS1 are recognised as format 3 here
    // although the table above has them refused as a patch, and a magic that is cut short gives 0.
    EXPECT_EQ(ips_detect_format(text("BPS1").data(), 4), 3);
    EXPECT_EQ(ips_detect_format(text("PATC").data(), 4), 0);
    EXPECT_EQ(ips_detect_format(text("PATCH").data(), 5), 1);
    EXPECT_EQ(ips_detect_format(text("IPS32").data(), 5), 2);
    EXPECT_EQ(ips_detect_format(text("BPS").data(), 3), 0);
}

// A few patch bytes asking for gigabytes are refused before allocating.
TEST(RomPatchEdgeCases, HugeOutputsAreRefused) {
    // Sixteen bytes of value 1; with braces it would be the two bytes 16 and 1.
    const Bytes src(16, 1);
    // Offset 0xFFFFFF00 plus 256 bytes of data ends at exactly 4 GiB. That sum does not fit 32
    // bits and would wrap to 0 there.
    const Bytes ips32 = cat({text("IPS32"), {0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00}, Bytes(256, 7), text("EEOF")});
    EXPECT_FALSE(apply_patch(src, ips32).ok);
    // The same question for a run: 0x7FFFFF00 plus a count of 0xFFFF ends at 0x8000FEFF, just
    // above 2 GiB, and asks for it with nine bytes of record.
    const Bytes ips32_run = cat({text("IPS32"), {0x7F, 0xFF, 0xFF, 0x00, 0, 0, 0xFF, 0xFF, 1}, text("EEOF")});
    EXPECT_FALSE(apply_patch(src, ips32_run).ok);
    // The header alone claims a target of 2 to the power of 40 bytes, which is 1 TiB.
    const Bytes huge = bps(16, uint64_t(1) << 40, action(1, 1), src, 0);
    EXPECT_FALSE(apply_patch(src, huge).ok);
    // Under a lowered limit a modest output is refused too.
    rom_patch_set_output_limit(64);
    // One byte at offset 64 makes an image of 65 bytes, one above the limit. At offset 63 the
    // image has exactly 64 and is accepted, so the limit itself is still allowed.
    EXPECT_FALSE(apply_patch(src, cat({text("PATCH"), {0, 0, 64, 0, 1, 1}})).ok);
    EXPECT_TRUE(apply_patch(src, cat({text("PATCH"), {0, 0, 63, 0, 1, 1}})).ok);
    // The limit holds for the whole process. Left at 64, it would make the fixtures below fail
    // with their ROM of 32768 bytes.
    rom_patch_set_output_limit(UINT64_MAX);
}

// --- Preparation into the cache ------------------------------------------

std::string sha1_hex(const Bytes &b) {
    // Twenty bytes become 40 digits and a terminator. Each snprintf writes two digits and a zero,
    // and the next one overwrites that zero.
    uint8_t d[20];
    qnet_sha1(b.data(), b.size(), d);
    char out[41];
    for (int i = 0; i < 20; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

// A ROM that verifies by its digest, a patch that fits it, and an empty cache folder. The game
// description keeps pointers to the digest and to the folder's name, so both are members and live
// as long as the test.
struct PatchFixture : MediaFixture {
    Bytes rom = Bytes(32768, 0x21);
    uint8_t digest[1][32] = {};
    // One record: three bytes, "abc", at offset 4.
    Bytes patch = cat({text("PATCH"), {0, 0, 4, 0, 3, 'a', 'b', 'c'}, text("EOF")});
    Bytes image;
    std::string rom_path, patch_path, cache_dir;
    void SetUp() override {
        // Must run first, since the lines below use the folder and the game description that come
        // from the base.
        MediaFixture::SetUp();
        qnet_sha256_compute(rom.data(), rom.size(), digest[0]);
        game.sha256_list = digest;
        game.sha256_count = 1;
        game.rom_patch_offered = 1;
        cache_dir = dir / "cache";
        fs::create_directories(cache_dir);
        game.rom_patch_cache_dir = cache_dir.c_str();
        rom_path = file("game.nes", rom);
        patch_path = file("fix.ips", patch);
        image = rom;
        // The expected image is made by hand and not with the applier, so that the two can be
        // compared.
        std::memcpy(image.data() + 4, "abc", 3);
    }
    // The name the launcher should choose: the SHA-1 of the source, a dash, the SHA-1 of the
    // patch, and the extension of the ROM file.
    std::string cache_name(const char *ext = ".nes") {
        return cache_dir + "/" + sha1_hex(rom) + "-" + sha1_hex(patch) + ext;
    }
};

// The rows follow the order of the checks. Each one passes what the rows above it test and fails
// at the next step, so a check moved to another place shows up as a different status text.
TEST_F(PatchFixture, PreparationStatusesInTheOrderOfTheirChecks) {
    const std::string wrong_sha1(40, 'a'), image_sha1 = sha1_hex(image);
    // The folder has 501 characters. The slash, two digests of 40, the dash and ".nes" add 86,
    // which makes 587.
    const std::string long_dir = "/" + std::string(500, 'd');
    struct Case {
        const char *what;
        const char *rom;
        const char *patch;
        const char *cache_dir;
        const char *expected_sha1;
        int result;
        const char *status;
    };
    // As long as the good ROM but filled with another value, so its digest does not match.
    const std::string unverified = file("other.nes", Bytes(32768, 0x22));
    // A record at offset 0 that announces nine bytes and has none.
    const std::string bad_patch = file("bad.ips", raw("PATCH\0\0\0\0\x09"));
    // The missing folder is several levels deep. Preparing does not create it and reports a failed
    // write.
    const std::string missing_dir = dir / "no/such/folder", gone = dir / "gone.ips";
    const Case cases[] = {
        {"unverified source", unverified.c_str(), patch_path.c_str(), cache_dir.c_str(), nullptr, 0,
         "The source ROM must verify before applying a patch."},
        {"no cache folder", rom_path.c_str(), patch_path.c_str(), "", nullptr, 0,
         "Patch file or cache directory is unavailable."},
        {"patch missing", rom_path.c_str(), gone.c_str(), cache_dir.c_str(), nullptr, 0,
         "Could not read the source ROM or patch file."},
        {"patch rejected", rom_path.c_str(), bad_patch.c_str(), cache_dir.c_str(), nullptr, 0,
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"other release", rom_path.c_str(), patch_path.c_str(), cache_dir.c_str(), wrong_sha1.c_str(), 0,
         "This executable was built for a different patch release."},
        {"cache path too long", rom_path.c_str(), patch_path.c_str(), long_dir.c_str(), nullptr, 0,
         "The patched-ROM cache path is too long."},
        {"cache folder missing", rom_path.c_str(), patch_path.c_str(), missing_dir.c_str(), nullptr, 0,
         "Could not write the patched-ROM cache."},
        {"prepared", rom_path.c_str(), patch_path.c_str(), cache_dir.c_str(), image_sha1.c_str(), 1,
         "Patch prepared and checksum-verified."},
    };
    for (const Case &c : cases) {
        // The game's fields are set before init, so the model starts out with the folder and the
        // digest of this row.
        game.rom_patch_cache_dir = c.cache_dir;
        game.rom_patch_sha1 = c.expected_sha1;
        LauncherModel &m = init(c.rom);
        launcher_model_set_rom_patch(&m, c.patch);
        EXPECT_EQ(launcher_model_prepare_rom_patch(&m), c.result) << c.what;
        EXPECT_STREQ(m.rom_patch_status, c.status) << c.what;
        // The cache path doubles as the sign of success: it must be empty after a refusal.
        EXPECT_EQ(m.rom_patch_cache[0] != 0, c.result == 1) << c.what;
    }
}

TEST_F(PatchFixture, TheCacheIsNamedByBothDigestsAndReplacedAtEachPlay) {
    LauncherModel &m = init(rom_path.c_str());
    launcher_model_set_rom_patch(&m, patch_path.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m), 1);
    EXPECT_EQ(std::string(m.rom_patch_cache), cache_name());
    // From now on the game would be started with the cached image and not with the chosen ROM.
    EXPECT_STREQ(launcher_model_effective_rom_path(&m), m.rom_patch_cache);
    EXPECT_EQ(slurp_bytes(cache_name()), image);
    EXPECT_EQ(std::string(m.settings.rom_patch_sha1), sha1_hex(image));
    char crc_text[9];
    // Eight digits with leading zeros, plus the terminator.
    std::snprintf(crc_text, sizeof crc_text, "%08x", crc(image));
    EXPECT_STREQ(m.settings.rom_patch_crc32, crc_text);
    EXPECT_EQ(std::string(m.settings.rom_patch_source), rom_path);
    // The name depends on the inputs alone, so a damaged image would still be found under it. The
    // second preparation has to write the file again and not take it as it is.
    spit(cache_name(), "stale");
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m), 1);
    EXPECT_EQ(slurp_bytes(cache_name()), image);
    EXPECT_EQ(fs::directory_iterator(cache_dir) == fs::directory_iterator(), false);
    size_t files = 0;
    // Adds one for each regular file. A single one means that neither preparation left a temporary
    // file behind.
    for (const auto &e : fs::directory_iterator(cache_dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    // Every change of the selection or of the ROM drops the prepared image.
    launcher_model_toggle_rom_patch(&m);
    EXPECT_STREQ(m.rom_patch_cache, "");
    EXPECT_EQ(m.settings.rom_patch_enabled, 0);
    // Switching the patch on again does not bring the image back; it has to be prepared anew.
    launcher_model_toggle_rom_patch(&m);
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m), 1);
    // Choosing the same patch file again also counts as a change, and so does choosing the same
    // ROM further down.
    launcher_model_set_rom_patch(&m, patch_path.c_str());
    EXPECT_STREQ(m.rom_patch_cache, "");
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m), 1);
    launcher_model_set_rom(&m, rom_path.c_str());
    EXPECT_STREQ(m.rom_patch_cache, "");
    EXPECT_STREQ(launcher_model_effective_rom_path(&m), m.rom_path);
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m), 1);
    launcher_model_clear_rom_patch(&m);
    EXPECT_STREQ(m.rom_patch_cache, "");
    EXPECT_STREQ(m.settings.rom_patch_path, "");
    EXPECT_STREQ(m.settings.rom_patch_sha1, "");
    EXPECT_EQ(m.settings.rom_patch_enabled, 0);
    // Without a patch switched on, PLAY goes on with the chosen ROM.
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m), 1);
    EXPECT_EQ(std::string(m.settings.rom_patch_source), rom_path);
    // After clearing there is no path, so the switch has nothing to turn on and says so.
    launcher_model_toggle_rom_patch(&m);
    EXPECT_STREQ(m.rom_patch_status, "Select a patch file first.");
}

TEST_F(PatchFixture, ADirectoryAtTheCacheNameCannotBePublished) {
    // A finished file cannot be renamed onto a directory. Writing works and the last step fails,
    // which has its own status text.
    fs::create_directories(cache_name());
    LauncherModel &m = init(rom_path.c_str());
    launcher_model_set_rom_patch(&m, patch_path.c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m), 0);
    EXPECT_STREQ(m.rom_patch_status, "Could not publish the patched-ROM cache.");
    EXPECT_STREQ(m.rom_patch_cache, "");
    size_t entries = 0;
    // Counts entries of any kind, as the product is 0 either way. The one entry expected is the
    // directory made above.
    for (const auto &e : fs::directory_iterator(cache_dir)) entries += 1 + 0 * e.is_regular_file();
    EXPECT_EQ(entries, 1u);  // no temporary file left
}

TEST(RomPatchNames, CacheAndMsu1Names) {
    char out[512];
    // The slash at the end of the folder is not doubled, and a ROM without an extension gets
    // ".rom".
    ASSERT_EQ(lm_patch_cache_name("/c/", "/r/game", "aa", "bb", out), 1);
    EXPECT_STREQ(out, "/c/aa-bb.rom");
    ASSERT_EQ(lm_patch_cache_name("/c", "/r.d/game.sfc", "aa", "bb", out), 1);
    EXPECT_STREQ(out, "/c/aa-bb.sfc");
    // An extension of 16 letters is not taken over; the name falls back to ".rom".
    ASSERT_EQ(lm_patch_cache_name("/c", "/r/game.averyverylongext", "aa", "bb", out), 1);
    EXPECT_STREQ(out, "/c/aa-bb.rom");
    char msu[600];
    ASSERT_EQ(lm_msu1_output_name("/roms/Game.sfc", msu), 1);
    EXPECT_STREQ(msu, "/roms/Game.msu1.sfc");
    ASSERT_EQ(lm_msu1_output_name("/roms/Game", msu), 1);
    EXPECT_STREQ(msu, "/roms/Game.msu1");
    // 701 characters do not fit the buffer of 600, which must be reported as 0.
    EXPECT_EQ(lm_msu1_output_name(("/" + std::string(700, 'x')).c_str(), msu), 0);
}

// --- MSU-1 -----------------------------------------------------------------

TEST_F(PatchFixture, Msu1PatchWritesACopyAndChoosesIt) {
    // Drops the digest list of the fixture, so that the ROM is verified by its CRC-32 here.
    game.sha256_list = nullptr;
    game.sha256_count = 0;
    game.expected_crc32 = crc(rom);
    game.crc32_given = 1;
    LauncherModel &m = init(rom_path.c_str());
    m.msu1_patch_offered = 1;
    m.msu1_patch_path = patch_path.c_str();
    // The ROM is set again because the two MSU-1 fields were filled in after init; the offer is
    // worked out when a ROM is chosen.
    launcher_model_set_rom(&m, rom_path.c_str());
    ASSERT_TRUE(m.msu1_offered);
    const std::string copy = dir / "game.msu1.nes";
    // Runs the call in a child process and returns what it wrote to stream 2, the error output.
    // The file it writes stays, but its changes to the model are lost with the child.
    const std::string err = child_stream(2, [&] {
        launcher_model_apply_msu1_patch(&m);
        std::printf("%s|%d|%d\n", m.rom_path, m.msu1_done, m.msu1_offered);
    });
    EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: " + copy + "\n");
    EXPECT_EQ(slurp_bytes(copy), image);
    launcher_model_apply_msu1_patch(&m);  // in this process, for the model's state
    EXPECT_EQ(std::string(m.rom_path), copy);
    EXPECT_TRUE(m.msu1_done);
    EXPECT_FALSE(m.msu1_offered);

    // A failed patch keeps the older copy and the choice.
    LauncherModel &again = init(rom_path.c_str());
    again.msu1_patch_offered = 1;
    // The record announces seven bytes and holds one.
    const std::string broken = file("broken.ips", raw("PATCH\0\0\0\0\x07x"));
    again.msu1_patch_path = broken.c_str();
    launcher_model_set_rom(&again, rom_path.c_str());
    const std::string line = child_stream(2, [&] { launcher_model_apply_msu1_patch(&again); });
    EXPECT_EQ(line, "launcher: IPS patch failed (" + dir / "broken.ips" + ")\n");
    EXPECT_EQ(slurp_bytes(copy), image);
    EXPECT_EQ(std::string(again.rom_path), rom_path);

    // A failed write keeps the older copy too and leaves no temporary file.
    again.msu1_patch_path = patch_path.c_str();
    fs::permissions(dir.path, fs::perms::owner_all);
    auto fail_rename = [](const char *, const char *) { return -1; };
    // Publishing goes through this replaceable step. The old one is put back right after the call,
    // since later writes in this process would fail too.
    int (*saved)(const char *, const char *) = qarn_file_rename_step;
    qarn_file_rename_step = fail_rename;
    // A content that differs from the image, so that an untouched copy can be told from one
    // written again with the same bytes.
    spit_bytes(copy, Bytes{1, 2, 3});
    const std::string short_line = child_stream(2, [&] { launcher_model_apply_msu1_patch(&again); });
    qarn_file_rename_step = saved;
    EXPECT_EQ(short_line, "launcher: short write to " + copy + "\n");
    EXPECT_EQ(slurp_bytes(copy), (Bytes{1, 2, 3}));
    for (const auto &e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // Declining closes the offer just as applying does.
    launcher_model_skip_msu1_patch(&again);
    EXPECT_TRUE(again.msu1_done);
    EXPECT_FALSE(again.msu1_offered);
}

}  // namespace
