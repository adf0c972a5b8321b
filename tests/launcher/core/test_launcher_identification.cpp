// ROM identification and media selection: the demo cartridge against a
// description holding its payload's SHA-256 (digests checked against
// sha256sum, sha1sum and zlib), payload rules, known-dump rows, the identify
// callback, the texts' limits, and launcher_model_set_rom's cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/identification.h"
#include "launcher/core/launcher_media.h"
#include "net/services/qnet_sha1.h"
#include "tests/launcher/core/launcher_media_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes demo_rom() { return slurp_bytes(VORLEN_DEMO_ROM); }

// Each step writes two digits and a terminator that the next step overwrites. The last one starts
// at 38 and ends at out[40], which is why the buffer holds 41.
std::string sha1_hex_of(const uint8_t *p, size_t n) {
    uint8_t d[20];
    qnet_sha1(p, n, d);
    char out[41];
    for (int i = 0; i < 20; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

std::string headline(const LauncherModel &m) {
    char buf[64];
    launcher_model_rom_headline(&m, buf, sizeof buf);
    return buf;
}

std::string report(const LauncherModel &m) {
    char buf[4096];
    launcher_model_rom_report(&m, buf, sizeof buf);
    return buf;
}

// Takes the expected digests from outside tools, so an error in the launcher's own hashing cannot
// confirm itself. The description points at the expected array, which therefore has to be a member
// that lasts for the whole test.
struct DemoFixture : MediaFixture {
    Bytes rom = demo_rom();
    std::string payload_path;
    uint8_t expected[1][32] = {};
    std::string sha256, sha1, crc;

    void SetUp() override {
        MediaFixture::SetUp();
        // Guards the iterator arithmetic below: the payload starts at byte 16 and must not be
        // empty. A fatal failure in SetUp also keeps the test body from running.
        ASSERT_GT(rom.size(), 16u);
        ASSERT_EQ(std::memcmp(rom.data(), "NES\x1a", 4), 0);
        payload_path = file("payload.bin", Bytes(rom.begin() + 16, rom.end()));
        sha256 = sum_of(dir, "sha256sum", payload_path);
        sha1 = sum_of(dir, "sha1sum", payload_path);
        // Eight upper-case digits with leading zeros, because the result is compared as text with
        // the model's CRC32. The two SHA digests are compared in the tools' own spelling.
        crc = tool_output(dir, {"python3", "-c",
                                "import sys,zlib;print('%08X'%zlib.crc32(open(sys.argv[1],'rb').read()))",
                                payload_path});
        const Bytes digest = hex_bytes(sha256);
        // A failed tool run gives the wrong length and stops here, before 32 bytes are copied.
        ASSERT_EQ(digest.size(), 32u);
        std::memcpy(expected[0], digest.data(), 32);
        game.sha256_list = expected;
        game.sha256_count = 1;
    }
};

TEST_F(DemoFixture, TheDemoVerifiesWithTheOutsideToolsDigests) {
    // The whole file is written, header included, while the digests are those of the payload file.
    // They agree only if the launcher leaves out the 16 header bytes.
    const std::string path = file("demo.nes", rom);
    LauncherModel &m = init(path.c_str());
    EXPECT_EQ(m.rom_state, 1);
    EXPECT_EQ(std::string(m.rom_sha256), sha256);
    EXPECT_EQ(std::string(m.rom_sha1), sha1);
    EXPECT_EQ(std::string(m.rom_crc32), crc);
    EXPECT_TRUE(m.rom_sha256_matched);
    EXPECT_EQ(headline(m), "ROM verified");
    EXPECT_EQ(report(m), "Vorlen 2: ROM verified\nFile: " + path + "\nSHA-256: " + sha256 + "\nSHA-1: " + sha1 +
                             "\nCRC32: " + crc + "\nRequired: the ROM it was built from (SHA-256 " + sha256 + ")\n");
    EXPECT_TRUE(launcher_model_can_launch(&m));
}

TEST_F(DemoFixture, OneChangedByteIsNotRecognized) {
    Bytes changed = rom;
    // Byte 100 lies behind the 16-byte header, so it is payload byte 84 and changes the digest. A
    // change within the header would not be hashed.
    changed[100] ^= 0x55;
    LauncherModel &m = init(file("changed.nes", changed).c_str());
    // State 4 needs something to compare against. Without an expected digest or known dumps the
    // same file would get state 2, as in PayloadRules.
    EXPECT_EQ(m.rom_state, 4);
    EXPECT_EQ(headline(m), "ROM not recognized");
    EXPECT_EQ(std::string(m.rom_details),
              "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
              "dump. Vorlen 2 needs the ROM it was built from (SHA-256 " +
                  sha256 + ").");
    EXPECT_FALSE(launcher_model_can_launch(&m));
}

TEST_F(DemoFixture, AZipOfTheDemoIsAnArchive) {
    // Has to exist before the script below packs it.
    file("demo.nes", rom);
    tool_output(dir, {"python3", "-c",
                      "import sys,zipfile;zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED).write(sys.argv[2],"
                      "'demo.nes')",
                      dir / "demo.zip", dir / "demo.nes"});
    LauncherModel &m = init((dir / "demo.zip").c_str());
    // The ROM inside would verify, but an archive is reported as such and its contents are not
    // considered.
    EXPECT_EQ(m.rom_state, 5);
    EXPECT_EQ(headline(m), "Archive, not a ROM");
    EXPECT_EQ(std::string(m.rom_details),
              "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.");
}

// Which bytes are hashed: iNES header, copier header, the 3ds profile.
TEST_F(MediaFixture, PayloadRules) {
    struct Case {
        const char *what;
        Bytes bytes;
        // Number of leading bytes that must be left out of the hash.
        size_t skip;
        const char *console;
    };
    // Exactly a header and nothing more: dropping it would leave no payload, so it is hashed
    // whole. One more byte, the 9 added below, is enough for the header to be skipped, and that
    // byte is then the whole payload.
    Bytes nes16 = {'N', 'E', 'S', 0x1a};
    nes16.resize(16, 7);
    Bytes nes17 = nes16;
    nes17.push_back(9);
    // 1536 is 1024 + 512, so the remainder of 512 marks a copier header. The plain image of 2048
    // bytes has no remainder and loses nothing.
    Bytes copier(1536);
    for (size_t i = 0; i < copier.size(); ++i) copier[i] = uint8_t(i * 13);
    Bytes plain(2048, 3);
    const Case cases[] = {
        {"16-byte iNES file hashed whole", nes16, 0, "NINTENDO ENTERTAINMENT SYSTEM"},
        {"17-byte iNES file hashed from 16", nes17, 16, "NINTENDO ENTERTAINMENT SYSTEM"},
        {"1024k+512 loses a copier header", copier, 512, "NINTENDO ENTERTAINMENT SYSTEM"},
        {"1024k is hashed whole", plain, 0, "NINTENDO ENTERTAINMENT SYSTEM"},
        {"3ds never skips an iNES header", nes17, 0, "NINTENDO 3DS"},
        {"3ds never skips a copier header", copier, 0, "NINTENDO 3DS"},
    };
    for (const Case &c : cases) {
        // The console name selects the rules: the same 17-byte and 1536-byte images that lose a
        // header in earlier rows are hashed whole under the 3DS name.
        game.console_name = c.console;
        LauncherModel &m = init(file("image.bin", c.bytes).c_str());
        EXPECT_EQ(std::string(m.rom_sha1), sha1_hex_of(c.bytes.data() + c.skip, c.bytes.size() - c.skip)) << c.what;
        // Neither digests nor known dumps are described here, so a readable image is hashed but
        // cannot be verified.
        EXPECT_EQ(m.rom_state, 2) << c.what;
    }
}

// Known-dump rows against one image, with and without an expected digest.
TEST_F(MediaFixture, KnownDumpRows) {
    const Bytes image(4096, 0x42);
    const std::string path = file("image.nes", image);
    // A first run, only to learn the image's digests. They are copied into strings because the
    // later runs reuse the model.
    init(path.c_str());
    const std::string sha1 = model->rom_sha1, sha256 = model->rom_sha256, crc = model->rom_crc32;
    auto upper = [](std::string s) {
        // The cast to an unsigned type keeps toupper within the values it accepts, even for a
        // negative char.
        for (char &ch : s) ch = char(std::toupper(uint8_t(ch)));
        return s;
    };
    // As long as a SHA-1 but not this image's, so it serves as the digest that disagrees.
    const std::string other(40, '0'), sha1_upper = upper(sha1);
    struct Case {
        const char *what;
        std::vector<QarnLauncherCKnownDump> rows;
        bool expected_digest;  // the description lists a (different) SHA-1
        int state;
        const char *identified;
        // Null leaves the details text unchecked.
        const char *message;
    };
    // A row matches when it gives at least one digest and none of those given disagrees. "Mixed"
    // has the right SHA-256 but another SHA-1, so it fails. A matching supported row verifies
    // wherever it stands in the list. A matching unsupported row gives state 3 if the description
    // says what is needed, through a supported row or an expected digest, and otherwise state 2.
    const Case cases[] = {
        {"supported row matches in upper case",
         {{"Europe", nullptr, sha1_upper.c_str(), nullptr, 1, nullptr}}, false, 1, "Europe", ""},
        {"empty row never matches, no supported row elsewhere: not verified",
         {{"Blank", "", "", "", 0, nullptr}}, false, 2, "", ""},
        {"a mismatching digest ends the row",
         {{"Mixed", sha256.c_str(), other.c_str(), nullptr, 1, nullptr}}, false, 4, "", nullptr},
        {"later supported row wins over an earlier unsupported one",
         {{"Beta", nullptr, nullptr, crc.c_str(), 0, nullptr}, {"Final", sha256.c_str(), nullptr, nullptr, 1, nullptr}},
         false, 1, "Final", ""},
        {"first matching row stays when both are unsupported",
         {{"Beta", nullptr, nullptr, crc.c_str(), 0, nullptr}, {"Alpha", sha256.c_str(), nullptr, nullptr, 0, nullptr},
          {"Final", nullptr, other.c_str(), nullptr, 1, nullptr}},
         false, 3, "Beta", "This is Beta. Vorlen 2 needs Final (SHA-1 " "0000000000000000000000000000000000000000" ")."
         " Row note. Game note."},
        {"matching supported row verifies against a disagreeing expected digest",
         {{"Europe", sha256.c_str(), nullptr, nullptr, 1, nullptr}}, true, 1, "Europe", ""},
        {"matching unsupported row with an expected digest is wrong",
         {{"Prototype", nullptr, sha1.c_str(), nullptr, 0, nullptr}}, true, 3, "Prototype",
         "This is Prototype. Vorlen 2 needs the ROM it was built from (SHA-1 " "0000000000000000000000000000000000000000"
         "). Row note. Game note."},
        {"unsupported rows only: not verified", {{"Beta", nullptr, nullptr, crc.c_str(), 0, nullptr}}, false, 2,
         "Beta", ""},
    };
    for (const Case &c : cases) {
        // A copy, since the case is const and the notes are filled in below. It must outlive
        // init(), as the description points into it.
        std::vector<QarnLauncherCKnownDump> rows = c.rows;
        // Only unsupported rows get a note, so the message shows its order: what the file is, what
        // is needed, the row's note, then the game's note.
        for (QarnLauncherCKnownDump &r : rows)
            if (!r.supported) r.note = "Row note.";
        const char *sha1_list[1] = {other.c_str()};
        game.known_dumps = rows.data();
        game.known_dump_count = int32_t(rows.size());
        game.identify_note = "Game note.";
        game.sha1_list = c.expected_digest ? sha1_list : nullptr;
        game.sha1_count = c.expected_digest ? 1 : 0;
        LauncherModel &m = init(path.c_str());
        EXPECT_EQ(m.rom_state, c.state) << c.what;
        EXPECT_EQ(std::string(m.rom_identified_as), c.identified) << c.what;
        if (c.message) {
            EXPECT_EQ(std::string(m.rom_details), c.message) << c.what;
        }
    }
}

int g_identify_calls;
uint64_t g_identify_size;
// The checks fix what the launcher hands over: a cleared buffer of 256 bytes and a payload that
// starts after the iNES header. The user pointer carries the text to return.
int describe(void *user, const uint8_t *payload, uint64_t size, char *text, int text_size) {
    ++g_identify_calls;
    g_identify_size = size;
    EXPECT_EQ(text_size, 256);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(payload[0], 0x11);
    std::snprintf(text, size_t(text_size), "%s", static_cast<const char *>(user));
    return 1;
}

TEST_F(MediaFixture, TheIdentifyCallbackDescribesAnUnknownPayload) {
    // Supported but not matching, which makes the result "not recognized" and supplies the name
    // for the "needs" sentence.
    static const QarnLauncherCKnownDump row = {"Good", nullptr, nullptr, "00000000", 1, nullptr};
    game.known_dumps = &row;
    game.known_dump_count = 1;
    game.identify = describe;
    game.identify_user = const_cast<char *>("Looks like the Japanese release.");
    // Each resize fills only the bytes it adds: zeros up to 16, then 8192 bytes of 0x11. A first
    // payload byte of 0x11 and a size of 8192 thus show that the header was removed before the
    // callback ran.
    Bytes image = {'N', 'E', 'S', 0x1a};
    image.resize(16, 0);
    image.resize(16 + 8192, 0x11);
    LauncherModel &m = init(file("jp.nes", image).c_str());
    EXPECT_EQ(g_identify_calls, 1);
    EXPECT_EQ(g_identify_size, 8192u);
    // The callback's text goes into the details but does not change the state.
    EXPECT_EQ(m.rom_state, 4);
    EXPECT_EQ(std::string(m.rom_details),
              "This file matches no known dump. Looks like the Japanese release. Vorlen 2 needs Good (CRC32 "
              "00000000).");
}

// Texts are cut to their buffers: message 1023, requirement 639, name 127.
TEST_F(MediaFixture, TextsAreCutToTheirBuffers) {
    // Both exceed their limits alone: the title is longer than the 1023 characters of the message,
    // the name longer than 127.
    const std::string long_title(2000, 't'), long_name(300, 'n');
    // Name and digest take 17 + 40 characters a row, so 40 rows come to 2280, well over the
    // requirement's 639.
    std::vector<QarnLauncherCKnownDump> rows(40, QarnLauncherCKnownDump{"Supported release", nullptr,
                                                                         "ffffffffffffffffffffffffffffffffffffffff",
                                                                         nullptr, 1, nullptr});
    const Bytes image(4096, 1);
    const std::string path = file("image.nes", image);
    init(path.c_str());
    const std::string crc = model->rom_crc32;
    QarnLauncherCKnownDump named = {long_name.c_str(), nullptr, nullptr, crc.c_str(), 0, nullptr};
    // Added before rows.data() is taken below, because push_back may move the elements. As the
    // only matching row, and unsupported, it gives state 3 from the end of the list.
    rows.push_back(named);
    game.title = long_title.c_str();
    game.known_dumps = rows.data();
    game.known_dump_count = int32_t(rows.size());
    LauncherModel &m = init(path.c_str());
    EXPECT_EQ(m.rom_state, 3);
    EXPECT_EQ(std::strlen(m.rom_identified_as), 127u);
    EXPECT_EQ(std::strlen(m.rom_details), 1023u);
    char req[640];
    lm_rom_requirement(&m, req);
    EXPECT_EQ(std::strlen(req), 639u);
    char small[10];
    // The report returns the number of characters stored, not the number wanted as snprintf does:
    // 0 for no room, 9 for a buffer of 10 with its terminator.
    EXPECT_EQ(launcher_model_rom_report(&m, small, 0), 0);
    EXPECT_EQ(launcher_model_rom_report(&m, small, sizeof small), 9);
}

TEST(LmAppendf, AppendsOnlyWithTwoFreeBytes) {
    // Six characters and the terminator leave two usable bytes, counting the terminator's own. The
    // first call returns 2, the length of "XY", though only X fits. Then one byte is left, just
    // enough for the terminator, so the second call adds nothing and returns 7, the length already
    // there.
    char buf[8] = "abcdef";
    EXPECT_EQ(lm_appendf(buf, sizeof buf, "%s", "XY"), 2);
    EXPECT_STREQ(buf, "abcdefX");
    EXPECT_EQ(lm_appendf(buf, sizeof buf, "%s", "Z"), 7);
    EXPECT_STREQ(buf, "abcdefX");
}

// launcher_model_set_rom's cases.
std::vector<std::string> g_accept_args;
// Null is logged as text because a std::string cannot be built from a null pointer.
int refuse_all(const char *path) {
    g_accept_args.push_back(path ? path : "(null)");
    return 0;
}

struct LoaderLog {
    int releases = 0;
    std::string path;
} g_loader;
// Static, as 3 MiB is too much for the stack, and its fixed address lets release_cart check that
// it gets back the very pointer that was handed out.
uint8_t g_loader_bytes[3 * 1024 * 1024];
// The path picks the outcome: one containing "bad" fails with a message and leaves the size unset,
// any other succeeds.
int load_cart(void *, const char *path, uint8_t **data, uint64_t *size, char *error, int error_size) {
    g_loader.path = path;
    if (std::strstr(path, "bad")) {
        std::snprintf(error, size_t(error_size), "Loader says no.");
        *data = g_loader_bytes;  // a pointer came back: it is released
        return 0;
    }
    *data = g_loader_bytes;
    *size = sizeof g_loader_bytes;
    return 1;
}
// Frees nothing, since the buffer is static; it only counts the releases.
void release_cart(void *, uint8_t *data) {
    EXPECT_EQ(data, g_loader_bytes);
    ++g_loader.releases;
}

TEST_F(MediaFixture, SetRomCases) {
    // One model goes through all the steps below, so their order matters: each starts from what
    // the previous one left.
    LauncherModel &m = init();
    EXPECT_FALSE(m.media_chosen);
    EXPECT_STREQ(m.rom_identity, "--");
    EXPECT_STREQ(m.media_label, "(none)");

    launcher_model_set_rom(&m, file("empty.nes", {}).c_str());
    EXPECT_EQ(m.rom_state, 6);
    EXPECT_STREQ(m.rom_details, "This file is empty.");
    EXPECT_STREQ(m.rom_identity, "--");
    EXPECT_FALSE(launcher_model_can_launch(&m));

    const std::string big = file("big.nes", Bytes(3 * 1024 * 1024, 0));
    launcher_model_set_rom(&m, big.c_str());
    // 3 * 1024 * 1024 bytes are 3.00 MB, and times 8 bits that makes 24 Mbit.
    EXPECT_STREQ(m.rom_identity, "3.00 MB (24 Mbit)");
    EXPECT_STREQ(m.media_label, "big.nes");

    // Deleting the file makes the next choice fail to open. The path stays chosen all the same, so
    // the model still names the file that the error is about.
    std::remove(big.c_str());
    launcher_model_set_rom(&m, big.c_str());
    EXPECT_EQ(m.rom_state, 6);
    EXPECT_STREQ(m.rom_details, "This file could not be opened. It may have been moved or deleted.");
    EXPECT_TRUE(m.media_chosen);
    EXPECT_EQ(std::string(m.rom_path), big);

    launcher_model_set_rom(&m, dir.path.c_str());  // a folder is not read
    EXPECT_EQ(m.rom_state, 6);

    // An SBI file is recognized by its extension, in upper case too, before anything is opened:
    // this path does not exist, yet the error is about the missing disc. The earlier choice, here
    // the folder, stays in place.
    const std::string chosen = m.rom_path;
    launcher_model_set_rom(&m, "/somewhere/track.SBI");
    EXPECT_STREQ(m.error_text, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_EQ(std::string(m.rom_path), chosen);

    // 600 characters in all, of which the first 511 are kept.
    const std::string long_path = "/" + std::string(599, 'p');
    launcher_model_set_rom(&m, long_path.c_str());
    EXPECT_EQ(std::strlen(m.rom_path), 511u);
    EXPECT_EQ(std::string(m.rom_path), long_path.substr(0, 511));

    launcher_model_set_rom(&m, nullptr);
    EXPECT_FALSE(m.media_chosen);
    EXPECT_STREQ(m.rom_identity, "--");
    EXPECT_STREQ(m.media_label, "(none)");
}

TEST_F(MediaFixture, SbiWithoutADiscChangesOnlyTheErrorText) {
    LauncherModel &m = init();
    // Here nothing was chosen before, so the path must stay empty, whereas SetRomCases checks that
    // an existing one survives.
    launcher_model_set_rom(&m, "/x/disc.SBI");
    EXPECT_FALSE(m.media_chosen);
    EXPECT_STREQ(m.rom_path, "");
    EXPECT_STREQ(m.error_text, "Select a supported disc first, then select its matching SBI file.");
}

TEST_F(MediaFixture, ALockedRomIsOnlyReidentified) {
    game.rom_locked = 1;
    const std::string a = file("a.nes", Bytes(1024, 1)), b = file("b.nes", Bytes(1024, 2));
    LauncherModel &m = init(a.c_str());
    ASSERT_EQ(std::string(m.rom_path), a);
    const std::string sha1 = m.rom_sha1;
    // Neither another file nor null replaces a locked ROM.
    launcher_model_set_rom(&m, b.c_str());
    EXPECT_EQ(std::string(m.rom_path), a);
    launcher_model_set_rom(&m, nullptr);
    EXPECT_EQ(std::string(m.rom_path), a);
    // New content under the same path: a changed SHA-1 then proves that choosing the locked file
    // reads and hashes it again.
    spit_bytes(a, Bytes(1024, 3));
    launcher_model_set_rom(&m, a.c_str());
    EXPECT_NE(std::string(m.rom_sha1), sha1);
}

TEST_F(MediaFixture, TheLoaderReadsAndIsReleased) {
    game.cart_load = load_cart;
    game.cart_release = release_cart;
    // Clears the counter and path before init(), which already calls the loader.
    g_loader = {};
    // No such file is created, so the size can only come from the loader's buffer.
    LauncherModel &m = init("/loader/good.rom");
    EXPECT_EQ(g_loader.path, "/loader/good.rom");
    EXPECT_STREQ(m.rom_identity, "3.00 MB (24 Mbit)");
    EXPECT_EQ(m.rom_state, 2);
    launcher_model_set_rom(&m, "/loader/bad.rom");
    EXPECT_EQ(m.rom_state, 6);
    EXPECT_STREQ(m.rom_details, "Loader says no.");
    // One release for the good load and one for the failed load, which had also returned a
    // pointer.
    EXPECT_EQ(g_loader.releases, 2);
}

TEST_F(DemoFixture, AnAcceptHookRefusingAllGivesUnreadable) {
    game.rom_accept = refuse_all;
    g_accept_args.clear();
    const std::string path = file("demo.nes", rom);
    LauncherModel &m = init(path.c_str());
    // The file itself would verify, so the unreadable state comes from the hook's refusal alone.
    EXPECT_EQ(m.rom_state, 6);
    EXPECT_STREQ(m.rom_details, "The selected file could not be read again.");
    // The hook is asked about the chosen path first and then once more with null, and the exact
    // list rules out further calls.
    EXPECT_EQ(g_accept_args, (std::vector<std::string>{path, "(null)"}));
}

}  // namespace
