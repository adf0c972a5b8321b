// Host file helpers over a fake machine: WAV header, battery saves, frame
// log, presentation screenshots and the disk-less disk accessors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "cyc/cyc_host_files.h"
#include "cyc/cyc_overlay.h"
#include "tests/cyc/fake_machine.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

u32 le32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
u64 le64(const u8 *p) { return le32(p) | static_cast<u64>(le32(p + 4)) << 32; }

// The header begun where the stream is, rewritten there with the count, the
// samples going on where they were: into a file of its own, after bytes
// already in the file, and onto a file opened for appending (whose earlier
// bytes stay, the header landing at the WAV's start, not at the end).
TEST(WavHeader, ProvisionalThenFinalHeaderAroundTheSamples) {
    const struct {
        const char *name;
        std::string before;  // the file's bytes before the WAV
        bool append;         // opened for appending
    } rows[] = {{"a file of its own", "", false},
                {"after other bytes", "x", false},
                {"appended to a new file", "", true},
                {"appended after earlier bytes", "earlier run\n", true}};
    const u8 expect[44] = {'R', 'I', 'F', 'F', 44, 0,   0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                           ' ', 16,  0,   0,   0,  1,   0,   1,   0,   0x80, 0xBB, 0,   0,   0,   0x77,
                           1,   0,   2,   0,   16, 0,   'd', 'a', 't', 'a', 8,    0,    0,   0};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir("cyc");
        const std::string path = dir / "a.wav";
        if (row.append && !row.before.empty()) std::ofstream(path, std::ios::binary) << row.before;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | (row.append ? O_APPEND : O_TRUNC), 0600);
        ASSERT_GE(fd, 0);
        if (!row.append) {
            ASSERT_EQ(write(fd, row.before.data(), row.before.size()), ssize_t(row.before.size()));
        }
        FILE *f = fdopen(fd, "wb");
        long start = -1;
        EXPECT_TRUE(wav_header_start(f, 48000, &start));
        EXPECT_EQ(start, static_cast<long>(row.before.size()));
        const i16 samples[3] = {1, -2, 0x1234};
        std::fwrite(samples, 2, 3, f);
        wav_header(f, 48000, 3, start);
        std::fwrite(samples, 2, 1, f);  // the stream goes on where it was
        wav_header(f, 48000, 4, start);
        std::fclose(f);
        const std::vector<u8> b = slurp_bytes(path);
        const size_t at = row.before.size();
        ASSERT_EQ(b.size(), at + 44u + 8u);
        EXPECT_TRUE(std::equal(row.before.begin(), row.before.end(), b.begin())) << "the earlier bytes stay";
        EXPECT_EQ(std::memcmp(b.data() + at, expect, 44), 0);
        EXPECT_EQ(b[at + 44], 1);
        EXPECT_EQ(b[at + 46], 0xFE);
        EXPECT_EQ(b[at + 50], 1);
    }
}

// Into a pipe the header cannot be rewritten at the end: it starts with the
// largest sizes, and the final rewrite adds nothing to the stream.
TEST(WavHeader, IntoAPipeCarriesTheLargestSizes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *f = fdopen(fds[1], "wb");
    ASSERT_NE(f, nullptr);
    long start = 0;
    EXPECT_FALSE(wav_header_start(f, 48000, &start));
    const i16 samples[2] = {1, -2};
    std::fwrite(samples, 2, 2, f);
    wav_header(f, 48000, 2, start);
    std::fclose(f);
    std::vector<u8> b(200);
    const ssize_t n = read(fds[0], b.data(), b.size());
    close(fds[0]);
    ASSERT_EQ(n, 44 + 4);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(&b[4]), 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(&b[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(&b[24]), 48000u);
    EXPECT_EQ(std::memcmp(&b[36], "data", 4), 0);
    EXPECT_EQ(le32(&b[40]), 0xFFFFFFFFu);
    EXPECT_EQ(b[44], 1);
    EXPECT_EQ(b[46], 0xFE);

    ScratchDir dir("cyc");
    FILE *file = std::fopen((dir / "a.wav").c_str(), "wb");
    EXPECT_TRUE(wav_header_start(file, 48000, &start));
    std::fclose(file);
    const std::vector<u8> sized = slurp_bytes(dir / "a.wav");
    ASSERT_EQ(sized.size(), 44u);
    EXPECT_EQ(le32(&sized[4]), 36u);
    EXPECT_EQ(le32(&sized[40]), 0u);
}

struct SaveFixture : testing::Test {
    ScratchDir dir{"cyc"};
    void SetUp() override {
        fake.nvram[0].assign(8192, 0);
        fake.nvram[1].clear();
    }
};

TEST_F(SaveFixture, LoadAcceptsExactSizeAndMissingFileOnly) {
    const std::string path = dir / "game.sav";
    struct {
        const char *name;
        int size;  // -1: no file
        int result;
        const char *message;
    } cases[] = {
        {"missing file is a new game", -1, 1, ""},
        {"exact size", 8192, 1, ""},
        {"one byte short", 8191, 0, "invalid save %s: expected exactly 8192 bytes\n"},
        {"one byte long", 8193, 0, "invalid save %s: expected exactly 8192 bytes\n"},
        {"empty", 0, 0, "invalid save %s: expected exactly 8192 bytes\n"},
    };
    for (const auto &c : cases) {
        std::remove(path.c_str());
        std::fill(fake.nvram[0].begin(), fake.nvram[0].end(), 0);
        if (c.size >= 0) spit_bytes(path, std::vector<u8>(static_cast<size_t>(c.size), 0x5A));
        CaptureStderr();
        EXPECT_EQ(save_load(path.c_str(), 0), c.result) << c.name;
        char message[512];
        std::snprintf(message, sizeof message, c.message, path.c_str());
        EXPECT_EQ(GetCapturedStderr(), message) << c.name;
        EXPECT_EQ(fake.nvram[0][100], c.size == 8192 ? 0x5A : 0) << c.name;
    }
}

TEST_F(SaveFixture, LoadRefusals) {
    CaptureStderr();
    EXPECT_EQ(save_load((dir / "x.sav").c_str(), 1), 0);
    EXPECT_EQ(GetCapturedStderr(), "save region 1 has no nonvolatile storage\n");
    EXPECT_EQ(save_load(nullptr, 1), 1);  // no path: nothing to load
    const std::string file = dir / "plain";
    spit_bytes(file, {1});
    const std::string inside = file + "/x.sav";
    CaptureStderr();
    EXPECT_EQ(save_load(inside.c_str(), 0), 0);
    EXPECT_EQ(GetCapturedStderr(), "cannot read save " + inside + ": Not a directory\n");
}

TEST_F(SaveFixture, WriteStoresTheSlotAndKeepsThePreviousFileOnFailure) {
    const std::string path = dir / "game.sav";
    for (size_t i = 0; i < 8192; ++i) fake.nvram[0][i] = static_cast<u8>(i * 7);
    EXPECT_EQ(save_write(path.c_str(), 0), 1);
    EXPECT_EQ(slurp_bytes(path), fake.nvram[0]);
    // A name the atomic writer refuses (not UTF-8) but that exists already:
    // the write fails and the old bytes stay.
    const std::string bad = dir / "bad\xff.sav";
    spit_bytes(bad, {9, 9, 9});
    CaptureStderr();
    EXPECT_EQ(save_write(bad.c_str(), 0), 0);
    EXPECT_EQ(GetCapturedStderr(), "cannot write save " + bad + "; previous file retained\n");
    EXPECT_EQ(slurp_bytes(bad), (std::vector<u8>{9, 9, 9}));
    // A folder that does not exist.
    const std::string nowhere = dir / "no/such/dir.sav";
    CaptureStderr();
    EXPECT_EQ(save_write(nowhere.c_str(), 0), 0);
    EXPECT_EQ(GetCapturedStderr(), "cannot write save " + nowhere + "; previous file retained\n");
    // A slot without storage fails silently.
    CaptureStderr();
    EXPECT_EQ(save_write(path.c_str(), 1), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(SavePaths, DistinctComparesNormalisedPathsAndFileIdentity) {
    ScratchDir dir("cyc");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    spit_bytes("rom.nes", {1});
    spit_bytes("other.nes", {1});
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(link("rom.nes", "hard.nes"), 0);
    ASSERT_EQ(symlink("rom.nes", "soft.nes"), 0);
    struct {
        const char *a, *b;
        int distinct;
    } cases[] = {
        {"rom.nes", "rom.nes", 0},
        {"./rom.nes", "rom.nes", 0},
        {"sub/../rom.nes", "rom.nes", 0},
        {"sub//..//./rom.nes", "rom.nes", 0},
        {"hard.nes", "rom.nes", 0},
        {"soft.nes", "rom.nes", 0},
        {"new.sav", "./sub/../new.sav", 0},  // neither exists yet
        {"ROM.nes", "rom.nes", 1},          // case matters on this system
        {"rom.sav", "rom.nes", 1},
        {"other.nes", "rom.nes", 1},
        {"new.sav", "new2.sav", 1},
        {nullptr, "rom.nes", 1},
        {"", "rom.nes", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(save_paths_distinct(c.a, c.b), c.distinct) << (c.a ? c.a : "null") << " " << c.b;
    const std::string abs = dir / "rom.nes";
    EXPECT_EQ(save_paths_distinct(abs.c_str(), "rom.nes"), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

struct FrameLogFixture : testing::Test {
    ScratchDir dir{"cyc"};
    void SetUp() override {
        for (int i = 0; i < 2048; ++i) fake.ram[i] = static_cast<u8>(i);
        for (int i = 0; i < 4096; ++i) fake.ciram[i] = static_cast<u8>(i * 3);
        for (int i = 0; i < 32; ++i) fake.palette[i] = static_cast<u8>(0x40 + i);
        for (int i = 0; i < 256; ++i) fake.oam[i] = static_cast<u8>(0xFF - i);
        for (int i = 0; i < 61440; ++i) fake.frame_index[i] = static_cast<u16>(i & 0x1FF);
        fake.cart_ram[0] = 0xC1;
        fake.chr_ram[0] = 0xD2;
        fake.cycles = 0x123456789ull;
    }
};

TEST_F(FrameLogFixture, HeaderAndRecordsOfExactSize) {
    struct {
        u64 ciram, cart, chr;
    } shapes[] = {{2048, 0, 0}, {2048, 8192, 8192}, {4096, 0, 8192}, {2048, 32768, 0}};
    for (const auto &s : shapes) {
        fake.ciram_size = s.ciram;
        fake.cart_ram_size = s.cart;
        fake.chr_ram_size = s.chr;
        const std::string path = dir / "f.log";
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(write_frame_log_header(f));
        write_frame_log(f, 7);
        write_frame_log(f, 8);
        std::fclose(f);
        const std::vector<u8> b = slurp_bytes(path);
        const size_t record = 2372 + s.ciram + s.cart + s.chr + 122880;
        EXPECT_EQ(frame_log_record_size(), record);
        ASSERT_EQ(b.size(), 12 + 2 * record);
        EXPECT_EQ(std::memcmp(b.data(), "CYCFRAME\x02\0\0\0", 12), 0);
        const u8 *r = b.data() + 12 + record;  // the second record
        EXPECT_EQ(le32(r), 8u);
        EXPECT_EQ(le64(r + 4), 0x123456789ull);
        EXPECT_EQ(le32(r + 12), 2048u);
        EXPECT_EQ(le32(r + 16), s.ciram);
        EXPECT_EQ(le32(r + 20), s.cart);
        EXPECT_EQ(le32(r + 24), s.chr);
        EXPECT_EQ(le32(r + 28), 122880u);
        EXPECT_EQ(le32(r + 32), 0u);
        EXPECT_EQ(r[36], 0x40);
        EXPECT_EQ(r[36 + 31], 0x5F);
        EXPECT_EQ(r[68], 0xFF);
        EXPECT_EQ(r[324 + 0x123], 0x23);
        EXPECT_EQ(r[2372 + s.ciram - 1], static_cast<u8>((s.ciram - 1) * 3));
        size_t at = 2372 + s.ciram;
        if (s.cart) {
            EXPECT_EQ(r[at], 0xC1);
        }
        at += s.cart;
        if (s.chr) {
            EXPECT_EQ(r[at], 0xD2);
        }
        at += s.chr;
        EXPECT_EQ(r[at + 2 * 300], 300 & 0xFF);
        EXPECT_EQ(r[at + 2 * 300 + 1], 300 >> 8);
    }
}

TEST_F(FrameLogFixture, DiskAudioStateOnlyForDiskImages) {
    fake.fds_audio_size = 5;
    std::memcpy(fake.fds_audio, "\1\2\3\4\5", 5);
    EXPECT_EQ(frame_log_record_size(), 2372 + 2048 + 122880u);
    fake.fds = true;
    EXPECT_EQ(frame_log_record_size(), 2372 + 2048 + 122880u + 5);
    const std::string path = dir / "f.log";
    FILE *f = std::fopen(path.c_str(), "wb");
    write_frame_log(f, 1);
    std::fclose(f);
    const std::vector<u8> b = slurp_bytes(path);
    ASSERT_EQ(b.size(), 2372 + 2048 + 122880u + 5);
    EXPECT_EQ(le32(b.data() + 32), 5u);
    EXPECT_EQ(b.back(), 5);
}

TEST_F(FrameLogFixture, ObserverWritesOnlyFramesInRange) {
    struct {
        int first, last;
        std::vector<u32> written;
    } cases[] = {{2, 3, {2, 3}}, {4, -1, {4, 5}}, {0, 0, {0}}};
    for (const auto &c : cases) {
        const std::string path = dir / "o.log";
        FILE *f = std::fopen(path.c_str(), "wb");
        observe_frame_log_setup(f, c.first, c.last);
        for (int frame = 0; frame <= 5; ++frame) {
            observe_frame_log_set_frame(frame);
            observe_frame_log();
        }
        std::fclose(f);
        observe_frame_log_setup(nullptr, 0, -1);
        const std::vector<u8> b = slurp_bytes(path);
        const size_t record = frame_log_record_size();
        ASSERT_EQ(b.size(), c.written.size() * record);
        for (size_t i = 0; i < c.written.size(); ++i) EXPECT_EQ(le32(b.data() + i * record), c.written[i]);
    }
}

TEST(NumberedName, InsertsTheFrameBeforeTheExtensionOfTheLastComponent) {
    struct {
        const char *path;
        long frame;
        const char *name;
    } cases[] = {
        {"shots/run.PNG", 42, "shots/run_00042.PNG"},
        {"out", 42, "out_00042.png"},
        {"dir.v2/shot", 42, "dir.v2/shot_00042.png"},
        {"dir.v2\\shot", 7, "dir.v2\\shot_00007.png"},
        {"a.b.png", 123456, "a.b_123456.png"},
    };
    for (const auto &c : cases) {
        char out[1024];
        ASSERT_TRUE(cyc_host_numbered_name(out, sizeof out, c.path, c.frame));
        EXPECT_STREQ(out, c.name);
    }
    char small[12];
    EXPECT_FALSE(cyc_host_numbered_name(small, sizeof small, "long/name.png", 1));
}

TEST(PngCallForm, ReturnsZeroOrMinusOne) {
    ScratchDir dir("cyc");
    std::vector<u32> px(300 * 2, 0xFF102030);
    EXPECT_EQ(qp_png_write_argb((dir / "a.png").c_str(), px.data(), 256, 2, 300), 0);
    EXPECT_EQ(qp_png_write_argb((dir / "b.png").c_str(), px.data(), 256, 2, 200), -1);
    EXPECT_EQ(qp_png_write_argb((dir / "no/dir.png").c_str(), px.data(), 256, 2, 256), -1);
    EXPECT_EQ(qp_png_write_argb(nullptr, px.data(), 256, 2, 256), -1);
    int w, h, n;
    unsigned char *d = stbi_load((dir / "a.png").c_str(), &w, &h, &n, 3);
    ASSERT_TRUE(d);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(d[0], 0x10);
    EXPECT_EQ(d[2], 0x30);
    stbi_image_free(d);
}

struct PresentFixture : testing::Test {
    ScratchDir dir{"cyc"};
    static inline std::vector<u32> game_pixels;
    static inline int game_w = 0, game_h = 0;
    static const u32 *game_present(void *, int *w, int *h) {
        *w = game_w;
        *h = game_h;
        return game_pixels.empty() ? nullptr : game_pixels.data();
    }
    void SetUp() override {
        for (int i = 0; i < 61440; ++i) fake.frame_argb[i] = 0xFF000000u | static_cast<u32>(i);
        fake.present_pixels = fake.frame_argb;
    }
    static void decode(const std::string &path, int *w, int *h, u32 *first) {
        int n;
        unsigned char *d = stbi_load(path.c_str(), w, h, &n, 3);
        ASSERT_TRUE(d) << path;
        *first = static_cast<u32>(d[3] << 16 | d[4] << 8 | d[5]);  // the second pixel
        stbi_image_free(d);
    }
};

TEST_F(PresentFixture, StockPictureNumberedAndFinal) {
    const std::string path = dir / "present.png";
    write_presentation(path.c_str(), 7, 133, true);
    write_presentation(path.c_str(), 9, 166, false);
    EXPECT_EQ(slurp_bytes(dir / "present_00007.png").size(), 184638u);
    int w, h;
    u32 second;
    decode(path, &w, &h, &second);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(second, 1u);
}

TEST_F(PresentFixture, GamePictureWinsWhenItsSizeIsSane) {
    cyc_host_set_present(game_present, nullptr);
    game_pixels.assign(320 * 240, 0xFFABCDEF);
    game_w = 320;
    game_h = 240;
    const std::string path = dir / "p.png";
    write_presentation(path.c_str(), 0, 0, false);
    int w, h;
    u32 second;
    decode(path, &w, &h, &second);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(second, 0xABCDEFu);
    game_w = 9000;  // not sane: the render service's picture is used
    write_presentation(path.c_str(), 0, 0, false);
    decode(path, &w, &h, &second);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(second, 1u);
    cyc_host_set_present(nullptr, nullptr);
}

TEST_F(PresentFixture, FailuresOnlyPrint) {
    const std::string path = dir / "no/dir/p.png";
    CaptureStderr();
    write_presentation(path.c_str(), 3, 0, true);
    EXPECT_EQ(GetCapturedStderr(), "cannot write " + (dir / "no/dir/p_00003.png") + "\n");
    fake.present_pixels = nullptr;
    CaptureStderr();
    write_presentation((dir / "q.png").c_str(), 3, 0, false);
    EXPECT_EQ(GetCapturedStderr(), "cannot write " + (dir / "q.png") + "\n");
}

// The disk-action toast goes into the saved picture of a disk image while it
// shows, and only into the saved copy.
TEST_F(PresentFixture, DiskToastWhileItShows) {
    const struct {
        const char *name;
        bool disk;
        u64 ms;
        bool drawn;
    } cases[] = {
        {"showing", true, 1500, true},
        {"from its first millisecond", true, 1000, true},
        {"gone", true, 3000, false},
        {"not yet", true, 999, false},
        {"not a disk", false, 1500, false},
    };
    for (int i = 0; i < 61440; ++i) fake.frame_argb[i] = 0xFF204060u;
    const std::vector<u32> source(fake.frame_argb, fake.frame_argb + 61440);
    std::vector<u32> toasted = source;
    cyc_overlay_toast(toasted.data(), 256, 240, "DISK", "SIDE B\nINSERTED");
    fake.sides = 2;
    fake.toast.side = 1;
    fake.toast_text = "SIDE B";
    fake.toast_detail = "INSERTED";
    fake.toast_from_ms = 1000;
    fake.toast_until_ms = 3000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.fds = c.disk;
        const std::string path = dir / "toast.png";
        write_presentation(path.c_str(), 0, c.ms, false);
        int w = 0, h = 0, n = 0;
        unsigned char *d = stbi_load(path.c_str(), &w, &h, &n, 3);
        ASSERT_TRUE(d);
        ASSERT_EQ(w * h, 61440);
        const std::vector<u32> &want = c.drawn ? toasted : source;
        int differ = 0;
        for (int p = 0; p < 61440; ++p)
            differ += (0xFF000000u | static_cast<u32>(d[3 * p] << 16 | d[3 * p + 1] << 8 | d[3 * p + 2])) != want[p];
        stbi_image_free(d);
        EXPECT_EQ(differ, 0);
        EXPECT_TRUE(std::equal(source.begin(), source.end(), fake.frame_argb));  // the picture itself is untouched
    }
    fake.fds = false;
    fake.sides = 0;
    fake.toast = {};
    fake.toast_until_ms = 0;
}

TEST(DiskAccessors, DiskLessAnswers) {
    CaptureStdout();
    EXPECT_EQ(cyc_host_disk_press(500, 12), 0);
    EXPECT_EQ(cyc_host_disk_eject(13), 0);
    EXPECT_EQ(cyc_host_disk_insert(14, 0), 0);
    EXPECT_EQ(cyc_host_disk_choose(0, 15, 1), 0);
    EXPECT_EQ(cyc_host_disk_frame(0, 16), 0);
    EXPECT_EQ(GetCapturedStdout(), "[cyc disk] f=12 disk action: none (side 0, target 0)\n");
    EXPECT_EQ(cyc_host_disk_select(1), 0);
    EXPECT_EQ(cyc_host_disk_selected(), 0);
    const cyc_disk_action *a = cyc_host_disk_action();
    EXPECT_EQ(a->side, -1);
    EXPECT_EQ(a->swapping, 0);
    EXPECT_EQ(a->since_ms, 0);
    EXPECT_EQ(a->target, -1);
    EXPECT_EQ(fake.action_inits, 1);  // initialised once, on first use
    EXPECT_STREQ(cyc_host_disk_save_status(), "");
    EXPECT_STREQ(cyc_host_hle_text(), "");
    EXPECT_STREQ(cyc_host_hle_toggle(), "");
    EXPECT_EQ(cyc_host_hle_plan()->fast_load, 0);
    EXPECT_EQ(cyc_host_frame_unpaced(), 0);
}

TEST(DiskAccessors, WithADriveTheyReportChanges) {
    fake.sides = 2;
    fake.press_result = 2;
    fake.toast.side = 1;
    fake.toast.pending_side = 0;
    CaptureStdout();
    EXPECT_EQ(cyc_host_disk_insert(3, 1), 1);
    EXPECT_EQ(cyc_host_disk_selected(), 1);
    EXPECT_EQ(cyc_host_disk_insert(4, 0), 0);  // drive not empty
    EXPECT_EQ(cyc_host_disk_eject(5), 1);
    EXPECT_EQ(cyc_host_disk_eject(6), 0);
    EXPECT_EQ(cyc_host_disk_press(100, 7), 2);
    EXPECT_EQ(GetCapturedStdout(),
              "[cyc disk] f=3 insert side 1\n"
              "[cyc disk] f=5 eject side 1\n"
              "[cyc disk] f=7 disk action: swap (side 1, target 0)\n");
    EXPECT_EQ(fake.action_cancels, 4);
    EXPECT_EQ(cyc_host_disk_select(0), 2);
    EXPECT_EQ(cyc_host_disk_selected(), 0);
    EXPECT_EQ(cyc_host_disk_select(2), 2);
    EXPECT_EQ(cyc_host_disk_selected(), 0);
}

TEST(HostFlags, SavesEnabledAndFrameSeconds) {
    EXPECT_TRUE(cyc_host_saves_enabled());
    cyc_host_set_saves_enabled(false);
    EXPECT_FALSE(cyc_host_saves_enabled());
    EXPECT_DOUBLE_EQ(cyc_host_frame_seconds(), 0.016639267339780495);
    const double a = wall_seconds();
    usleep(2000);
    const double b = wall_seconds();
    EXPECT_GT(b - a, 0.0015);
    EXPECT_LT(b - a, 1.0);
}

}  // namespace
