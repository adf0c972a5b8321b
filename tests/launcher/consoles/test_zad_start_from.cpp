// The ZAD start-from list over saves folders the tests generate: state and
// replay names, replay validity, thumbnails, the code-hash header, the
// scan's choice and order, and the environment hand-over.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/consoles/zad_start_from.h"
#include "launcher/core/launcher_runtime_options.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Shifts out the low byte first, so the generated files are the same on a host of either byte
// order: 0x1234 becomes 34 12 00 00.
void put32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(Bytes &b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Creates missing parent folders and truncates an existing file; an empty vector leaves a
// zero-byte file. The stream is a temporary, so the file is closed before a following touch() sets
// its time.
void write(const fs::path &p, const Bytes &b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}
// Call it after write(), which would move the time again. Whole seconds with zero nanoseconds make
// two files with the same t compare exactly equal, which the order-by-path checks need. A failed
// ASSERT leaves only this helper; the calling test goes on.
void touch(const fs::path &p, time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Layout: one fixed word, 12 zero bytes, the code hash at offset 16, then zeros up to 64 bytes.
Bytes state_bytes(uint32_t hash) {
    Bytes b;
    put32(b, 0x50535842);
    for (int i = 4; i < 16; ++i) b.push_back(0);
    put32(b, hash);
    b.resize(64, 0);
    return b;
}

struct Chunk {
    uint32_t type;
    Bytes data;
};
// Both types count as a start record, and a valid replay holds exactly one of them. The type alone
// decides from_power_on.
Chunk start(bool power_on = false) { return {power_on ? 0x306u : 0x301u, {1, 2, 3, 4}}; }
Chunk title(const std::string &t) { return {0x80000305u, Bytes(t.begin(), t.end())}; }
// Width and height take 4 bytes, then 4 bytes per pixel. A non-zero extra makes the length
// disagree with the size: thumb(2, 2, 4) holds 24 bytes where 2 x 2 needs 20.
Chunk thumb(uint16_t w, uint16_t h, int extra = 0) {
    Bytes d;
    put16(d, w);
    put16(d, h);
    d.resize(4 + 4u * w * h + size_t(extra), 0x7F);
    return {0x80000304u, d};
}
Chunk text(const std::string &t) { return {0x80000308u, Bytes(t.begin(), t.end())}; }

// A replay: header, chunk area, frame records; `size_delta` bytes more or
// less at the end.
Bytes replay_bytes(const std::vector<Chunk> &chunks, uint32_t frames = 10, int size_delta = 0) {
    Bytes area;
    for (const Chunk &c : chunks) {
        put32(area, c.type);
        // The stored length leaves out the padding added below, so a reader must round up to reach
        // the next chunk: a 9-byte title stores 9 but takes 12 bytes after its 8-byte head.
        put32(area, uint32_t(c.data.size()));
        area.insert(area.end(), c.data.begin(), c.data.end());
        while (area.size() % 4) area.push_back(0);
    }
    Bytes b = {'P', 'S', 'X', 'R', 'T', 'I', '3', 0};
    put32(b, 3);
    put32(b, 12);
    put32(b, frames);
    put32(b, 0);
    // The last header field, at offset 24. The header is thus 28 bytes, and chunk offsets in the
    // tests count from there.
    put32(b, uint32_t(area.size()));
    b.insert(b.end(), area.begin(), area.end());
    // Each frame record takes 12 bytes. One start chunk and 10 frames give 28 + 12 + 120 = 160
    // bytes, and a delta of 1 or -1 makes 161 or 159. The sum is signed so that a negative delta
    // subtracts.
    b.resize(size_t(long(b.size()) + 12L * frames + size_delta), 0);
    return b;
}

int check(const Bytes &b, ZadReplayInfo *info) {
    return zad_start_read_replay(b.data(), b.size(), b.size(), info);
}

TEST(ZadStartNames, StateAndReplayNames) {
    // The key, disc and slot are compared only for accepted names. The rows fix the limits: slots
    // run up to 11, a name without a disc part reports disc 0 while a written disc0 is refused,
    // the key may be short or lower case but not empty, and nothing may follow the extension.
    struct S {
        const char *name;
        int ok;
        uint32_t key;
        int disc, slot;
    } states[] = {
        {"state_1A2B3C4D_slot 3.pst", 1, 0x1A2B3C4D, 0, 3},
        {"state_00ff_slot11.pst", 1, 0xFF, 0, 11},
        {"state_DEADBEEF_disc2_slot11.pst", 1, 0xDEADBEEF, 2, 11},
        {"state_DEADBEEF_slot12.pst", 0, 0, 0, 0},
        {"state_DEADBEEF_disc0_slot 1.pst", 0, 0, 0, 0},
        {"state_DEADBEEF_slot 1.pst.bak", 0, 0, 0, 0},
        {"state__slot 1.pst", 0, 0, 0, 0},
        {"state_DEADBEEF_slot-1.pst", 0, 0, 0, 0},
        {"stat_DEADBEEF_slot 1.pst", 0, 0, 0, 0},
    };
    for (const S &s : states) {
        SCOPED_TRACE(s.name);
        uint32_t key = 0;
        // Starting at -1 shows that a disc of 0 was really written by the parser and not left
        // over.
        int32_t disc = -1, slot = -1;
        EXPECT_EQ(zad_start_parse_state_name(s.name, &key, &disc, &slot), s.ok);
        if (s.ok) {
            EXPECT_EQ(key, s.key);
            EXPECT_EQ(disc, s.disc);
            EXPECT_EQ(slot, s.slot);
        }
    }
    // Stems come without their extension. The game part may not be empty or hold a space, and the
    // optional last number has one or two digits and is not 0.
    struct R {
        const char *stem;
        int ok;
    } replays[] = {
        {"Game_1-boot-20260101-120000Z", 1},
        {"Game_1-boot-20260101-120000Z-12", 1},
        {"Game_1-boot-20260101-120000Z-9", 1},
        {"-boot-20260101-120000Z", 0},
        {"My Game-boot-20260101-120000Z", 0},
        {"Game-boot-20260101-120000Z-0", 0},
        {"Game-boot-20260101-120000Z-123", 0},
        {"Game-boot-2026010-120000Z", 0},
        {"Game-boot-20260101-120000", 0},
        {"Game-boot-20260101-120000Zx", 0},
    };
    for (const R &r : replays) EXPECT_EQ(zad_start_parse_replay_name(r.stem), r.ok) << r.stem;
}

TEST(ZadStartReplay, ValidityTable) {
    struct Row {
        const char *what;
        Bytes bytes;
        int ok;
    } rows[] = {
        {"one start", replay_bytes({start()}), 1},
        {"size one byte more", replay_bytes({start()}, 10, 1), 0},
        {"size one byte less", replay_bytes({start()}, 10, -1), 0},
        {"no start record", replay_bytes({title("x")}), 0},
        {"two start records", replay_bytes({start(), start(true)}), 0},
        {"known skipped types", replay_bytes({start(), {0x302, {}}, {0x303, {9}}, {0x307, {}}}), 1},
        {"unknown low type", replay_bytes({start(), {0x304, {}}}), 0},
        {"skipped high range", replay_bytes({start(), {0x80000101u, {}}, {0x80000111u, {}}}), 1},
        {"refused high range", replay_bytes({start(), {0x80000106u, {}}}), 0},
        {"any other high type", replay_bytes({start(), {0x80000400u, {1, 2}}}), 1},
        {"zero frames", replay_bytes({start()}, 0), 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ZadReplayInfo info{};
        EXPECT_EQ(check(r.bytes, &info), r.ok);
    }
    // A chunk whose length runs past the area.
    Bytes b = replay_bytes({start()});
    // Offset 28 is the first chunk and 4 more bytes reach its length. The area holds 12 bytes, so
    // a length of 40 overruns it while the file's total size stays right.
    b[28 + 4] = 40;
    ZadReplayInfo info{};
    EXPECT_EQ(check(b, &info), 0);
    // A header field that must be zero.
    b = replay_bytes({start()});
    // Offset 20 follows the 8-byte tag and three words. Only this byte changes, so the refusal can
    // come from nothing else.
    b[20] = 1;
    EXPECT_EQ(check(b, &info), 0);
}

TEST(ZadStartReplay, TitleHashAndThumbnail) {
    ZadReplayInfo info{};
    // A title of 96 bytes is the longest kept. The codegen= entry sits on the second text line,
    // which shows that each line start counts, not just the start of the chunk.
    ASSERT_EQ(check(replay_bytes({start(true), title(std::string(96, 'T')), text("x=1\ncodegen=1f2e3d4c\n"), thumb(2, 3)}),
                    &info),
              1);
    EXPECT_EQ(info.from_power_on, 1);
    EXPECT_EQ(std::string(info.title), std::string(96, 'T'));
    EXPECT_EQ(info.has_hash, 1);
    EXPECT_EQ(info.hash, 0x1f2e3d4cu);
    EXPECT_EQ(info.thumb_width, 2);
    EXPECT_EQ(info.thumb_height, 3);
    EXPECT_EQ(info.frames, 10);
    // 97 bytes, a control character, a wrong-length thumbnail, a "codegen="
    // not at a line start: all ignored.
    info = ZadReplayInfo{};
    // The result is still 1: a bad optional chunk loses its own field, not the whole replay.
    // Resetting info first keeps the values of the earlier parse from hiding a mistake.
    ASSERT_EQ(check(replay_bytes({start(), title(std::string(97, 'T')), text("xcodegen=12"), thumb(2, 2, 4)}), &info), 1);
    EXPECT_STREQ(info.title, "");
    EXPECT_EQ(info.has_hash, 0);
    EXPECT_EQ(info.thumb_offset, 0);
    ASSERT_EQ(check(replay_bytes({start(), title("bad\x01title")}), &info), 1);
    EXPECT_STREQ(info.title, "");
    // C3 A9 is one UTF-8 letter, so bytes above 0x7F must pass the control character test.
    ASSERT_EQ(check(replay_bytes({start(), title("Caf\xC3\xA9 run")}), &info), 1);
    EXPECT_STREQ(info.title, "Caf\xC3\xA9 run");
}

TEST(ZadStartHash, HeaderText) {
    // The value is read as hexadecimal with or without 0x, after spaces or tabs. A longer name
    // that merely begins the same is passed over and the search goes on, so the third row yields
    // 0x777.
    struct Row {
        const char *text;
        int ok;
        uint32_t hash;
    } rows[] = {
        {"#define ZAD_OVERLAY_CODEGEN_HASH 0x1234abcd\n", 1, 0x1234abcd},
        {"#define ZAD_OVERLAY_CODEGEN_HASH\t  beef01\n", 1, 0xbeef01},
        {"#define ZAD_OVERLAY_CODEGEN_HASH_X 12345\n#define ZAD_OVERLAY_CODEGEN_HASH 777\n", 1, 0x777},
        {"#define ZAD_OVERLAY_CODEGEN_HASH 7\n", 0, 0},  // two characters: not enough
        {"#define ZAD_OVERLAY_CODEGEN_HASHX 0x1234\n", 0, 0},
        {"nothing here", 0, 0},
    };
    for (const Row &r : rows) {
        uint32_t hash = 0;
        EXPECT_EQ(zad_start_codegen_hash_text(r.text, std::strlen(r.text), &hash), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(hash, r.hash) << r.text;
        }
    }
    const std::string late = std::string(2050, ' ') + "ZAD_OVERLAY_CODEGEN_HASH 0x1234";
    uint32_t hash = 0;
    EXPECT_EQ(zad_start_codegen_hash_text(late.c_str(), late.size(), &hash), 0) << "past the first 2047 bytes";
}

// GoogleTest builds a new fixture for each test, so the folder, entries and summary start fresh.
// dir must stay the first member, because saves and base are initialised from its path. The
// summary starts at -1 to tell a written 0 from an untouched one.
struct ZadScan : ::testing::Test {
    ScratchDir dir{"zadstart"};
    fs::path saves = fs::path(dir.path) / "saves";
    fs::path base = dir.path;
    LauncherStartEntry entries[64]{};
    int32_t summary[4] = {-1, -1, -1, -1};

    fs::path state(const char *bios, const std::string &name, time_t t, uint32_t hash = 0x1234) {
        const fs::path p = saves / bios / name;
        write(p, state_bytes(hash));
        touch(p, t);
        return p;
    }
    fs::path replay(const std::string &name, const Bytes &b, time_t t) {
        const fs::path p = saves / "replays" / name;
        write(p, b);
        touch(p, t);
        return p;
    }
    // Room for 64 entries is more than any of these tests can list, so a result of 24 comes from
    // the scan's own limit and not from the array.
    int scan() { return zad_start_scan(saves.c_str(), base.c_str(), entries, 64, summary); }
};

// The newest usable state, slot 1 at time 300, picks both the BIOS folder and the game key. Only
// slot 0 shares both, so the other key at 200 and the other folder at 250 drop out although they
// are newer than slot 0.
TEST_F(ZadScan, NewestFolderAndGameKeyOnly) {
    state("scph1001", "state_0000AAAA_slot 0.pst", 100);
    state("scph1001", "state_0000AAAA_slot 1.pst", 300);
    state("scph1001", "state_0000BBBB_slot 2.pst", 200);  // another game key
    state("openbios", "state_0000AAAA_slot 3.pst", 250);  // another BIOS folder
    // This file and the next keep their time of writing, which makes them the newest of all, yet
    // they must neither be listed nor decide the folder and key.
    write(saves / "scph1001" / "state_0000AAAA_slot 4.pst", {});  // empty: left out
    write(saves / "scph1001" / "state_0000AAAA_slot 5.pst", Bytes(36, 0));  // no magic
    ASSERT_EQ(scan(), 2);
    EXPECT_EQ(entries[0].slot, 1);
    // Labels count from 1 while the slot field counts from 0.
    EXPECT_STREQ(entries[0].label, "Slot 2");
    EXPECT_EQ(entries[1].slot, 0);
    EXPECT_EQ(entries[0].kind, 1);
    EXPECT_EQ(entries[0].codegen_match, 0) << "no header file: unknown";
    EXPECT_EQ(summary[0], 0);
    EXPECT_EQ(summary[1], 2);
    // Counts only states cut by the limit of 24; the four files left out for other reasons do not
    // show here.
    EXPECT_EQ(summary[2], 0);
}

TEST_F(ZadScan, TwentyFourNewestStatesAndCodeHashes) {
    write(base / "overlay_toolchain" / "include" / "overlay_codegen_hash.h",
          [] {
              const std::string t = "#define ZAD_OVERLAY_CODEGEN_HASH 0x00001234\n";
              return Bytes(t.begin(), t.end());
          }());
    // Slots end at 11, so 30 distinct names need three discs: i = 29 gives disc 3, slot 5, time
    // 1029. Odd i carry the build's hash, even i another one.
    for (int i = 0; i < 30; ++i)
        state("openbios", "state_00C0FFEE_disc" + std::to_string(1 + i / 12) + "_slot" + std::to_string(i % 12) + ".pst",
              1000 + i, i % 2 ? 0x1234 : 0x9999);
    ASSERT_EQ(scan(), 24);
    EXPECT_EQ(summary[0], 1);
    EXPECT_EQ(summary[2], 6);
    EXPECT_EQ(entries[0].mtime, 1029);
    // With times 1000 to 1029, the 24 newest end at 1006 and the six oldest are counted in
    // summary[2].
    EXPECT_EQ(entries[23].mtime, 1006);
    EXPECT_EQ(entries[0].codegen_match, 1);
    // codegen_match is 1 for an equal hash, 2 for a different one and 0 when the comparison cannot
    // be made.
    EXPECT_EQ(entries[1].codegen_match, 2);
    EXPECT_EQ(entries[0].disc, 3);
}

// The build's code hash is read from overlay_toolchain/include first, else
// from the base folder itself.
TEST_F(ZadScan, CodeHashHeaderInEitherPlace) {
    state("scph1001", "state_00000001_slot 0.pst", 100, 0xABCDEF);
    const std::string text = "#define ZAD_OVERLAY_CODEGEN_HASH 0xABCDEF\n";
    write(base / "overlay_codegen_hash.h", Bytes(text.begin(), text.end()));
    ASSERT_EQ(scan(), 1);
    EXPECT_EQ(summary[0], 1);
    EXPECT_EQ(entries[0].codegen_match, 1);
    const std::string other = "#define ZAD_OVERLAY_CODEGEN_HASH 0x123456\n";
    // The first header stays in place and the two disagree, so the change from 1 to 2 shows which
    // one was read.
    write(base / "overlay_toolchain" / "include" / "overlay_codegen_hash.h", Bytes(other.begin(), other.end()));
    ASSERT_EQ(scan(), 1);
    EXPECT_EQ(entries[0].codegen_match, 2) << "the toolchain's header wins";
}

TEST_F(ZadScan, ThumbnailsReplaysAndOrder) {
    const fs::path s = state("scph1001", "state_00000001_slot 0.pst", 500);
    Bytes th;
    put32(th, 0x48545350);
    put32(th, 4);
    put32(th, 2);
    // A 12-byte head and 4 x 2 pixels of 4 bytes make 44 bytes; the pixels therefore start at
    // offset 12.
    th.resize(12 + 4 * 4 * 2, 0);
    write(fs::path(s).replace_extension(".thumb"), th);
    const fs::path t2 = state("scph1001", "state_00000001_slot 1.pst", 500);  // equal time: by path
    th.pop_back();                                                           // one byte short
    write(fs::path(t2).replace_extension(".thumb"), th);

    replay("Game-boot-20260101-120000Z.psxrpl", replay_bytes({start(true)}), 700);
    replay("Game-boot-20260101-120001Z.psxrpl", replay_bytes({start(), title("Boss rush"), thumb(2, 2)}), 700);
    replay("Game-boot-20260101-120002Z.psxrpl", replay_bytes({start()}, 10, 1), 900);  // bad size
    replay("notareplay.psxrpl", replay_bytes({start()}), 900);
    replay("Game-boot-20260101-120003Z.psxrpl", replay_bytes({start(), text("codegen=55\n")}), 600);

    // Two states and three replays. The two replays at time 900 would come first among the replays
    // if their size or name were accepted.
    ASSERT_EQ(scan(), 5);
    EXPECT_STREQ(entries[0].label, "Slot 1");
    EXPECT_EQ(entries[0].thumb_offset, 12);
    EXPECT_EQ(entries[0].thumb_width, 4);
    EXPECT_EQ(entries[0].thumb_height, 2);
    EXPECT_STREQ(entries[1].label, "Slot 2");
    EXPECT_STREQ(entries[1].thumb_path, "") << "a short thumbnail is ignored";
    // Replays after the states, newest first, equal times by path.
    EXPECT_EQ(entries[2].kind, 2);
    EXPECT_EQ(entries[2].slot, -1);
    EXPECT_STREQ(entries[2].label, "Replay from power-on");
    EXPECT_EQ(entries[2].from_power_on, 1);
    EXPECT_STREQ(entries[3].label, "Boss rush");
    // A replay carries its thumbnail inside, so the path is the replay's own and the offset points
    // into that file.
    EXPECT_STREQ(entries[3].thumb_path, entries[3].path);
    // The 9-byte title takes 12 padded bytes, and the last 12 are the thumbnail's chunk head of 8
    // plus 4 for width and height: 72 in all.
    EXPECT_EQ(entries[3].thumb_offset, 28 + 8 + 4 + 8 + 12 + 12);  // start, title chunk, then the pixels
    EXPECT_STREQ(entries[4].label, "Replay");
    EXPECT_EQ(entries[4].codegen_match, 0) << "this build's hash unknown";
    EXPECT_EQ(entries[4].frames, 10);
    EXPECT_TRUE(fs::path(entries[4].path).is_absolute());

    // Capacity and null arguments.
    EXPECT_EQ(zad_start_scan(saves.c_str(), base.c_str(), entries, 3, summary), 3);
    // Put back to -1 to show that the summary is cleared even when a null folder ends the scan
    // with 0.
    summary[0] = -1;
    EXPECT_EQ(zad_start_scan(nullptr, base.c_str(), entries, 64, summary), 0);
    EXPECT_EQ(summary[0], 0);
    EXPECT_EQ(zad_start_scan("", base.c_str(), entries, 64, nullptr), 0);
    EXPECT_EQ(zad_start_scan(saves.c_str(), base.c_str(), entries, 0, nullptr), 0);
}

TEST_F(ZadScan, ThirtyReplaysKeepTwentyFour) {
    for (int i = 0; i < 30; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "G-boot-20260101-1200%02dZ.psxrpl", i);
        replay(name, replay_bytes({start()}), 100 + i);
    }
    ASSERT_EQ(scan(), 24);
    EXPECT_EQ(summary[3], 6);
    EXPECT_EQ(entries[0].mtime, 129);
}

// The hand-over: a state slot or a replay file into the two variables; an
// apply removes only what an earlier apply set.
TEST_F(ZadScan, VariablesAndTheirRemoval) {
    const fs::path rp = replay("Game-boot-20260101-120000Z.psxrpl", replay_bytes({start()}), 700);
    state("scph1001", "state_00000001_slot 4.pst", 500);
    QarnLauncherCGameConfig game{};
    game.title = "Zad";
    game.console_name = "PLAYSTATION";
    // Static storage starts the model zeroed and keeps it off the stack.
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &game, nullptr);
    zad_start_from_load(&m, base.c_str(), saves.c_str());
    EXPECT_EQ(launcher_model_start_count(&m), 0) << "no list without the offer";
    m.start_from_offered = 1;  // the description has no field for the offer: a ZAD host sets it
    zad_start_from_load(&m, base.c_str(), saves.c_str());
    ASSERT_EQ(launcher_model_start_count(&m), 2);
    ZadStartVars vars;
    // Nothing is selected yet, so the value is empty although the list has two entries. This call
    // only fills vars; zad_start_from_apply is what changes the environment.
    zad_start_from_vars(&m, 0, &vars);
    EXPECT_STREQ(vars.vars[0].name, "ZAD_LOAD_SLOT");
    EXPECT_STREQ(vars.vars[1].name, "ZAD_REPLAY_FILE");
    EXPECT_STREQ(vars.vars[0].value, "");
    // States come before replays, so index 0 is the state and 1 the replay. The variable takes the
    // slot counted from 0, not the number in the label.
    m.start_selected = 0;
    zad_start_from_vars(&m, 0, &vars);
    EXPECT_STREQ(vars.vars[0].value, "4");
    setenv("ZAD_REPLAY_FILE", "someone else's", 1);
    zad_start_from_apply(&m, 0);
    EXPECT_STREQ(std::getenv("ZAD_LOAD_SLOT"), "4");
    EXPECT_STREQ(std::getenv("ZAD_REPLAY_FILE"), "someone else's") << "not ours: kept";
    // Choosing the replay overwrites the foreign value, and from then on the variable counts as
    // set by an apply.
    m.start_selected = 1;
    zad_start_from_apply(&m, 0);
    EXPECT_EQ(std::getenv("ZAD_LOAD_SLOT"), nullptr) << "ours: removed";
    EXPECT_EQ(std::string(std::getenv("ZAD_REPLAY_FILE")), rp.string());
    // A non-zero second argument hands over nothing even with an entry selected. The variable is
    // removed; the foreign value it replaced does not come back.
    zad_start_from_apply(&m, 1);
    EXPECT_EQ(std::getenv("ZAD_REPLAY_FILE"), nullptr);
    zad_start_from_vars(&m, 1, &vars);
    EXPECT_STREQ(vars.vars[1].value, "");
}

}  // namespace
