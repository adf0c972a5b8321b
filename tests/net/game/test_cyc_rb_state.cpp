// The rollback state image: digests, descriptions and first differences of
// hand-built images, the timing percentiles and log lines, and on the demo
// cartridge the trailer, the cache, the load, and equal digests of a straight
// run and a run resumed from a saved image in separate processes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "net/game/cyc_rb_state.h"
#include "tests/child_process.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first, whatever the machine's own order: 8 becomes 08 00 00 00.
void put32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A section is a 4-byte tag, a 4-byte length and the data. The length counts the data alone, so a
// section takes n + 8 bytes. The tag must have four characters, which is why short ones are padded
// with a space.
void section(Bytes &b, const char *tag, size_t n, uint8_t fill) {
    b.insert(b.end(), tag, tag + 4);
    put32(b, uint32_t(n));
    b.insert(b.end(), n, fill);
}

// Header, CPU/PPU/audio/picture/APU/END sections, 3 loose bytes, trailer.
// Offsets: CPU at 32 (head) and 40.., PPU at 48, AOUT at 64, PICI at 76,
// APU at 88, END at 100, loose bytes at 108, trailer at 111.
struct Hand {
    Bytes b;
    // These point at the data, 8 bytes after the tag. The CPU tag is at 32, so its data is at 40;
    // 8 data bytes and the next 8-byte head put the PPU data at 56. They are written by hand and
    // must change together with the sections built below.
    size_t cpu = 40, ppu = 56, aout = 72, pici = 84, apu = 96, loose = 108, trailer = 111;
    Hand() {
        for (int i = 0; i < 32; ++i) b.push_back(uint8_t(i));
        section(b, "CPU ", 8, 0x11);
        section(b, "PPU ", 8, 0x22);
        section(b, "AOUT", 4, 0x33);
        section(b, "PICI", 4, 0x44);
        section(b, "APU ", 4, 0x55);
        section(b, "END ", 0, 0);
        b.insert(b.end(), {0xA1, 0xA2, 0xA3});
        const char magic[] = "DODOZIR2";
        // Copies 8 of the array's 9 bytes, leaving out the terminator.
        b.insert(b.end(), magic, magic + 8);
        // Four pad bytes, then one byte for each of four game words. With the magic this makes a
        // 16-byte trailer and an image of 127 bytes.
        b.insert(b.end(), {1, 2, 3, 4, 0, 1, 2, 3});
    }
};

struct Digests {
    uint32_t d[4];
};
Digests digest(const Bytes &b) {
    Digests r;
    nes_rb_digest_image(b.data(), b.size(), r.d);
    return r;
}

std::string describe(const Bytes &b, size_t offset) {
    char text[64];
    nes_rb_state_describe(b.data(), b.size(), offset, text, sizeof text);
    return text;
}

}  // namespace

// Which digests a one-byte change moves: master, cpu_wram, ppu, apu_io_mods.
TEST(RbStateImage, ByteChangesMoveTheirDigests) {
    const Hand h;
    const Digests base = digest(h.b);
    // A zero digest is what a refused image gives, so the intact image must not produce one.
    for (uint32_t d : base.d) EXPECT_NE(d, 0u);
    // The renamed tag moves the section from the ppu digest to apu_io_mods, so both change along
    // with master. Sound and picture data move no digest at all, and the loose byte moves master
    // alone.
    struct Row {
        const char *what;
        size_t offset;
        bool moves[4];
    } rows[] = {
        {"header", 3, {true, true, false, false}},
        {"CPU data", h.cpu + 2, {true, true, false, false}},
        {"PPU data", h.ppu + 1, {true, false, true, false}},
        {"PPU tag renamed", h.ppu - 8, {true, false, true, true}},
        {"AOUT data", h.aout, {false, false, false, false}},
        {"PICI data", h.pici + 3, {false, false, false, false}},
        {"APU data", h.apu, {true, false, false, true}},
        {"loose byte", h.loose + 1, {true, false, false, false}},
        {"trailer", h.trailer + 9, {true, false, false, true}},
    };
    for (const Row &r : rows) {
        Bytes b = h.b;
        // Flipping one bit guarantees a different byte whatever was there, and the copy keeps the
        // rows independent.
        b[r.offset] ^= 0x80;
        const Digests changed = digest(b);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(changed.d[i] != base.d[i], r.moves[i]) << r.what << " digest " << i;
    }
}

TEST(RbStateImage, ShortAndForeignImages) {
    const Bytes short_image(47, 0x5A);
    // Starts at 1, so that the zeros below prove the function wrote them.
    uint32_t d[4] = {1, 1, 1, 1};
    nes_rb_digest_image(short_image.data(), short_image.size(), d);
    for (uint32_t v : d) EXPECT_EQ(v, 0u);
    nes_rb_digest_image(nullptr, 100, d);
    for (uint32_t v : d) EXPECT_EQ(v, 0u);
    EXPECT_EQ(nes_rb_state_load(short_image.data(), short_image.size()), 0);

    Hand h;
    // The last character of the magic; the rest of the image is intact, so the refusal comes from
    // the magic alone.
    h.b[h.trailer + 7] = '3';  // "DODOZIR3"
    EXPECT_EQ(nes_rb_state_load(h.b.data(), h.b.size()), 0);
    EXPECT_EQ(nes_rb_state_load(nullptr, 200), 0);

    // A section length that runs past the trailer ends the walk: the rest
    // is hashed into master only.
    Hand big;
    // The lowest length byte of the PPU section, 4 bytes before its data. The length goes from 8
    // to 255, and 56 + 255 lies far beyond the trailer at 111.
    big.b[big.ppu - 4] = 0xFF;
    const Digests a = digest(big.b);
    // The same byte moves apu_io_mods in an intact image; here the walk has stopped before
    // reaching the APU section.
    big.b[big.apu] ^= 1;
    const Digests b = digest(big.b);
    EXPECT_NE(a.d[0], b.d[0]);
    EXPECT_EQ(a.d[3], b.d[3]);
}

TEST(RbStateImage, DescribesOffsets) {
    const Hand h;
    struct Row {
        // Inside a section the number counts from its tag: offset 59 is 11 past the PPU tag at 48.
        // Loose bytes keep their offset in the whole image, as in "cycle+110", and the trailer
        // counts from its own start. Offsets at or past the end read "size".
        size_t offset;
        const char *text;
    } rows[] = {
        {0, "cycle.header+0"},     {5, "cycle.header+5"},   {32, "cycle.CPU +0"},
        {h.ppu + 3, "cycle.PPU +11"}, {h.aout, "cycle.AOUT+8"}, {100, "cycle.END +0"},
        {h.loose + 2, "cycle+110"}, {h.trailer, "logical-input+0"}, {h.trailer + 15, "logical-input+15"},
        {h.b.size(), "size"},      {h.b.size() + 100, "size"},
    };
    for (const Row &r : rows) EXPECT_EQ(describe(h.b, r.offset), r.text) << r.offset;
}

TEST(RbStateImage, FirstDifference) {
    const Hand h;
    // Filled beforehand, so the empty text below shows that equal images clear the buffer.
    char text[64] = "x";
    EXPECT_EQ(nes_rb_state_first_diff(h.b.data(), h.b.size(), h.b.data(), h.b.size(), text, sizeof text), 0xFFFFFFFFu);
    EXPECT_STREQ(text, "");
    Bytes b = h.b;
    b[5] ^= 1;
    // A second, later difference, so that the test notices if the last one is reported instead of
    // the first.
    b[60] ^= 1;
    EXPECT_EQ(nes_rb_state_first_diff(h.b.data(), h.b.size(), b.data(), b.size(), text, sizeof text), 5u);
    EXPECT_STREQ(text, "cycle.header+5");
    b = h.b;
    b[h.trailer + 12] ^= 1;
    EXPECT_EQ(nes_rb_state_first_diff(h.b.data(), h.b.size(), b.data(), b.size(), text, sizeof text),
              uint32_t(h.trailer + 12));
    EXPECT_STREQ(text, "logical-input+12");
    // Equal over the shared 127 bytes and one byte longer, so the difference is reported at 127,
    // the length of the shorter image.
    const Bytes longer = [&] {
        Bytes l = h.b;
        l.push_back(0);
        return l;
    }();
    EXPECT_EQ(nes_rb_state_first_diff(h.b.data(), h.b.size(), longer.data(), longer.size(), text, sizeof text),
              uint32_t(h.b.size()));
    EXPECT_STREQ(text, "size");
}

TEST(RbStateImage, Percentiles) {
    struct Row {
        std::vector<float> ring;
        uint64_t count;
        double p50, p99;
    } rows[] = {
        {{10, 20, 30}, 3, 20, 20},
        {{7}, 1, 7, 7},
        {{}, 0, 0, 0},
        {{30, 10, 20, 40}, 2, 10, 10},  // only the first min(count, size) samples
    };
    for (const Row &r : rows) {
        std::vector<float> ring = r.ring;
        // Pads the ring with 999, so a percentile that reads past the given samples stands out.
        ring.resize(4, 999);
        double p50 = -1, p99 = -1;
        // The expected values fit an index of (n - 1) times the fraction, rounded down. Three
        // samples give 1 for both, as 1.98 is cut, hence 20 twice; two samples give 0 for both.
        // The empty row passes a ring size of 4 with a count of 0.
        nes_rb_percentiles(ring.data(), r.ring.empty() ? 4 : r.ring.size(), r.count, &p50, &p99);
        EXPECT_EQ(p50, r.p50);
        EXPECT_EQ(p99, r.p99);
    }
    std::vector<float> hundred(100);
    // Stored from 100 down to 1, so the result is right just when the samples are sorted first.
    for (int i = 0; i < 100; ++i) hundred[size_t(i)] = float(100 - i);
    double p50, p99;
    // The count is far above the ring size, as after the ring has wrapped, and must be held to the
    // 100 samples present.
    nes_rb_percentiles(hundred.data(), 100, 5000, &p50, &p99);
    EXPECT_EQ(p50, 50);  // sorted 1..100: index 49
    EXPECT_EQ(p99, 99);  // index 98
}

TEST(RbStateImage, LogLines) {
    // Earlier tests in the same process may have saved and loaded; the zeros in the expected line
    // need cleared counters.
    nes_rb_state_reset();
    testing::internal::CaptureStdout();
    nes_rb_state_log_timing("netplay");
    nes_rb_log_bridge();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "RB_STATE_TIMING netplay bytes=0 saves=0 loads=0 save_us p50=0.0 p99=0.0 load_us p50=0.0 p99=0.0\n"
              "RB_BRIDGE cycle_frame_returns=1 native_stack_snapshot=0\n");
}

// --- on the demo cartridge ---------------------------------------------------

namespace {

// Powers the machine on afresh, so tests do not depend on the one before. It returns void because
// ASSERT_TRUE leaves with a plain return.
void boot(int frames) {
    static Bytes rom = slurp_bytes(VORLEN_DEMO_ROM);
    ASSERT_TRUE(cyc_load_ines(rom.data(), rom.size()));
    cyc_power_on(0);
    cyc_run_power_on();
    for (int i = 0; i < frames; ++i) cyc_run_frame();
}

// Copies the image, because the pointer leads into a cache that a later save may overwrite. An
// empty result means that no image could be made.
Bytes current_image() {
    size_t size = 0;
    const uint8_t *image = nes_rb_state_image(&size);
    return image ? Bytes(image, image + size) : Bytes();
}

}  // namespace

TEST(RbStateDemo, TrailerHoldsTheSessionInputs) {
    nes_rb_state_reset();
    boot(10);
    const u8 logical[4] = {0x81, 0x42, 0x23, 0x14};
    // The extra high bits are there to be dropped: the trailer keeps the low two bits of each
    // word, so 0x1FF becomes 3, 0x103 becomes 3 and 0x400 becomes 0.
    const u32 words[4] = {0x1FF, 2, 0x103, 0x400};
    cyc_session_logical_input(logical, 4);
    cyc_session_game_input(words, 4);
    // The image is cached, and changed inputs do not count as a new frame by themselves; this
    // makes the next request save again.
    nes_rb_state_invalidate();
    const Bytes image = current_image();
    ASSERT_GE(image.size(), NES_RB_IMAGE_MIN);
    const uint8_t *t = image.data() + image.size() - NES_RB_TRAILER_SIZE;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(t), 8), "DODOZIR2");
    EXPECT_EQ(Bytes(t + 8, t + 12), Bytes({0x81, 0x42, 0x23, 0x14}));
    EXPECT_EQ(Bytes(t + 12, t + 16), Bytes({3, 2, 3, 0}));
    // Everything before the trailer is the runtime's own save state.
    void *saved = nullptr;
    size_t length = 0;
    char error[256];
    ASSERT_TRUE(cyc_state_save(&saved, &length, error, sizeof error));
    EXPECT_EQ(length + NES_RB_TRAILER_SIZE, image.size());
    EXPECT_EQ(std::memcmp(saved, image.data(), length), 0);
    // The buffer from cyc_state_save belongs to the caller, unlike the cached image.
    std::free(saved);
}

TEST(RbStateDemo, RequestsInOneFrameShareOneSave) {
    nes_rb_state_reset();
    boot(5);
    nes_rb_state_invalidate();
    size_t size = 0;
    const uint8_t *first = nes_rb_state_image(&size);
    ASSERT_NE(first, nullptr);
    uint32_t d[4];
    // The digest call answers the image it hashed, and the same pointer as before means that it
    // used the cached one.
    EXPECT_EQ(nes_rb_state_digest(d), first);
    Bytes copy(size);
    size_t reported = 0;
    EXPECT_EQ(nes_rb_state_save(copy.data(), copy.size(), &reported), size);
    // One byte too small: nothing is reported as saved, but the needed size still comes back.
    EXPECT_EQ(nes_rb_state_save(copy.data(), copy.size() - 1, &reported), 0u);
    EXPECT_EQ(reported, size);
    EXPECT_EQ(nes_rb_state_digest_master(), d[0]);
    nes_rb_state_timing_record t;
    nes_rb_state_timing(&t);
    // One save for the image, digest, copy and master requests together. The single digest below
    // likewise shows that the master request reused the four values already computed.
    EXPECT_EQ(t.saves, 1u);
    EXPECT_EQ(t.digests, 1u);
    EXPECT_EQ(t.image_size, size);
    uint32_t again[4];
    // Hashing the copy from scratch must give the cached digests, so the copy and the cache hold
    // the same content.
    nes_rb_digest_image(copy.data(), copy.size(), again);
    EXPECT_EQ(std::memcmp(again, d, sizeof d), 0);

    cyc_run_frame();
    nes_rb_state_invalidate();
    // The size is optional here; the call is made for its save alone.
    nes_rb_state_image(nullptr);
    nes_rb_state_timing(&t);
    EXPECT_EQ(t.saves, 2u);
}

TEST(RbStateDemo, LoadPutsBackMachineAndInputs) {
    nes_rb_state_reset();
    boot(20);
    const u8 logical[4] = {0x0F, 0xF0, 0, 0};
    const u32 words[4] = {1, 2, 0, 0};
    cyc_session_logical_input(logical, 4);
    cyc_session_game_input(words, 4);
    nes_rb_state_invalidate();
    const Bytes saved = current_image();
    ASSERT_FALSE(saved.empty());

    for (int i = 0; i < 15; ++i) cyc_run_frame();
    const u8 other[4] = {1, 1, 1, 1};
    cyc_session_logical_input(other, 4);
    nes_rb_state_invalidate();
    // Makes sure that the machine and inputs really moved on, as the load below would otherwise
    // prove nothing.
    ASSERT_NE(current_image(), saved);

    ASSERT_EQ(nes_rb_state_load(saved.data(), saved.size()), 1);
    // Seats count from 1, so seat 1 reads the first array entry. These values come from the
    // image's trailer, since the inputs were overwritten above.
    EXPECT_EQ(nes_input_seat(1), 0x0F);
    EXPECT_EQ(nes_input_seat(2), 0xF0);
    EXPECT_EQ(nes_input_game_buttons(1), 1u);
    EXPECT_EQ(nes_input_game_buttons(2), 2u);
    // No invalidate before this: the load itself must replace the cached image of the later state.
    const Bytes reloaded = current_image();
    char text[64];
    EXPECT_EQ(nes_rb_state_first_diff(saved.data(), saved.size(), reloaded.data(), reloaded.size(), text, sizeof text),
              0xFFFFFFFFu)
        << text;
    nes_rb_state_timing_record t;
    nes_rb_state_timing(&t);
    EXPECT_EQ(t.loads, 1u);
}

// Rollback rests on this: a straight run and a run resumed from an image
// saved halfway, each in processes of their own, end in the same image.
TEST(RbStateDemo, ResumedRunMatchesStraightRunAcrossProcesses) {
    ScratchDir dir("rb-state");
    // Puts the ROM and a total of 300 frames in front of the given options, so the runs differ in
    // their options alone.
    auto run = [&](std::vector<std::string> args, const std::string &log) {
        ChildProgram p;
        p.argv = {RB_STATE_RUN, VORLEN_DEMO_ROM, "300"};
        p.argv.insert(p.argv.end(), args.begin(), args.end());
        p.out_path = dir / log;
        return run_program(p, 120);
    };
    const ChildExit a = run({"--out", dir / "a.img"}, "a.log");
    // The image is written after frame index 149, when 150 frames are done.
    const ChildExit b = run({"--save-at", "150", dir / "half.img", "--out", dir / "b.img"}, "b.log");
    // Both runs must have succeeded before the third, which reads the half.img written by the
    // second.
    ASSERT_EQ(a.code, 0) << a.out;
    ASSERT_EQ(b.code, 0) << b.out;
    // The 150 is needed because the scripted pads depend on the frame index: the resumed run feeds
    // indexes 150 to 299, just as the straight run did for its second half.
    const ChildExit c = run({"--load", dir / "half.img", "150", "--out", dir / "c.img"}, "c.log");
    ASSERT_EQ(c.code, 0) << c.out;
    // The first line; the machine's own report follows it.
    auto digests = [](const std::string &out) { return out.substr(0, out.find('\n')); };
    ASSERT_EQ(a.out.rfind("digests ", 0), 0u) << a.out;
    // Saving halfway must not disturb the run that is being saved.
    EXPECT_EQ(digests(a.out), digests(b.out));
    EXPECT_EQ(digests(a.out), digests(c.out));
    // The digests leave out the sound and picture sections, so the full images are compared as
    // well; on a mismatch the text names the section.
    const Bytes ia = slurp_bytes(dir / "a.img"), ic = slurp_bytes(dir / "c.img");
    char text[64];
    EXPECT_EQ(nes_rb_state_first_diff(ia.data(), ia.size(), ic.data(), ic.size(), text, sizeof text), 0xFFFFFFFFu)
        << text;
}
