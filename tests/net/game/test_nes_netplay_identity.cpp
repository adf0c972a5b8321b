// Netplay identity: SHA-256 through nes_sha256, fingerprints, references and
// profile identities against Python's hashlib and base64, the profile rules,
// the build identity of this test program and the ROM identity's refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/game/nes_netplay_identity.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

std::string hex(const uint8_t *bytes, size_t n) {
    std::string out;
    // Two digits and the terminating zero that snprintf writes.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string sha_hex(const std::string &text) {
    uint8_t d[32];
    // The length is passed explicitly, so the terminating zero is not hashed.
    nes_sha256(text.data(), text.size(), d);
    return hex(d, 32);
}

// Runs a Python program and returns its stdout without the final newline.
std::string python(const std::string &program) {
    ScratchDir dir("identity");
    spit(dir / "p.py", program);
    // The / binds tighter than the +, so the path is joined before it is appended to the command.
    const std::string command = "python3 " + dir / "p.py";
    std::FILE *p = popen(command.c_str(), "r");
    // A failed start gives an empty string, as does a program that prints nothing, so callers see
    // a mismatch and not a crash.
    if (!p) return "";
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

TEST(NetplayIdentity, Sha256Vectors) {
    struct Row {
        std::string text;
        const char *digest;
    } rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Prints the length and not the text, which may be a million characters long.
    for (const Row &r : rows) EXPECT_EQ(sha_hex(r.text), r.digest) << r.text.size() << " bytes";
}

TEST(NetplayIdentity, ReferenceOfTheEmptyText) {
    // "sha256:" is 7 characters, 32 bytes make 43 base64 characters without padding, and the
    // terminator makes 51. The returned 50 leaves the terminator out.
    char out[51];
    EXPECT_EQ(nes_netplay_session_reference("", out), 50);
    EXPECT_STREQ(out, "sha256:47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
    // A null text counts as the empty text and is not an error.
    EXPECT_EQ(nes_netplay_session_reference(nullptr, out), 50);
    EXPECT_STREQ(out, "sha256:47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
}

// References and profile identities of a few texts, each also computed by
// Python from the same bytes (given in hex so no quoting can differ).
TEST(NetplayIdentity, ReferencesAndProfileIdentitiesMatchPython) {
    // None of the texts contains a zero byte, because the functions under test take C strings and
    // would stop there while Python hashed the rest. The last one has bytes above 0x7F and the
    // characters used as separators.
    const std::vector<std::string> texts = {"nes-session/1\n", "nes-session/1\ntiming=ntsc\ninput=pad\n",
                                            "a", std::string(200, 'x'), "caf\xc3\xa9;=\n\t"};
    const uint32_t profiles[] = {1, 640, 0xFFFFFFFFu};
    // One Python run serves all texts. It prints a reference and then three identities for each,
    // 20 lines in all, and the loop that fills mine must keep the same order.
    std::string program = "import hashlib, base64, struct\n";
    for (const std::string &t : texts) {
        program += "t = bytes.fromhex('" + hex(reinterpret_cast<const uint8_t *>(t.data()), t.size()) + "')\n";
        program += "print('sha256:' + base64.urlsafe_b64encode(hashlib.sha256(t).digest()).decode().rstrip('='))\n";
        // The identity is the SHA-256 of 44 bytes: the 8-byte tag, the profile as four
        // little-endian bytes, and the raw 32-byte digest of the text, not its hex form.
        for (uint32_t p : profiles)
            program += "print(hashlib.sha256(b'NESPROF1' + struct.pack('<I', " + std::to_string(p) +
                       ") + hashlib.sha256(t).digest()).hexdigest())\n";
    }
    std::string mine;
    for (const std::string &t : texts) {
        char ref[51];
        EXPECT_EQ(nes_netplay_session_reference(t.c_str(), ref), 50);
        mine += std::string(ref) + "\n";
        for (uint32_t p : profiles) {
            uint8_t id[32];
            nes_netplay_profile_identity(t.c_str(), p, id);
            mine += hex(id, 32) + "\n";
        }
    }
    // python() strips the final newline, so it is dropped here as well.
    mine.pop_back();
    EXPECT_EQ(mine, python(program));
}

TEST(NetplayIdentity, Fingerprints) {
    struct Row {
        uint32_t words[8];
        uint32_t fingerprint;
    } rows[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {{0x12345678, 0x12345678, 0, 0, 0, 0, 0, 0}, 1},  // XOR to zero
        {{0x01020304, 0, 0, 0, 0, 0, 0, 0}, 0x01020304},  // big-endian words
        {{1, 2, 4, 8, 16, 32, 64, 128}, 255},
    };
    for (const Row &r : rows) {
        uint8_t digest[32];
        // Writes the high byte of each word first, as SHA-256 digests do.
        for (int k = 0; k < 8; ++k)
            for (int b = 0; b < 4; ++b) digest[4 * k + b] = uint8_t(r.words[k] >> (24 - 8 * b));
        EXPECT_EQ(nes_netplay_fingerprint(digest), r.fingerprint);
    }
}

TEST(NetplayIdentity, ProfileRules) {
    // A profile passes only if it is a known combination and both masks contain all its bits. 3
    // and 130 (128 + 2) fail even with every bit offered. 129 needs both 128 and 1 on each side,
    // while extra bits do no harm: 896 covers 640.
    struct Compat {
        uint32_t profile, local, remote;
        bool ok;
    } compat[] = {
        {0, 0xFFFFFFFF, 0xFFFFFFFF, false},    {3, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {130, 0xFFFFFFFF, 0xFFFFFFFF, false},  {1024, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {1152, 0xFFFFFFFF, 0xFFFFFFFF, false}, {129, 129, 129, true},
        {129, 1, 129, false},                  {129, 129, 128, false},
        {1, 1, 1, true},                       {2, 2, 3, true},
        {640, 640, 896, true},                 {512, 256, 512, false},
    };
    for (const Compat &c : compat)
        EXPECT_EQ(nes_netplay_profile_compatible(c.profile, c.local, c.remote), c.ok)
            << c.profile << " " << c.local << " " << c.remote;

    // own must be a base profile that is also in common. It is then swapped for its APU profile if
    // common has that, and 128 is added if common has it: 256 becomes 512, then 640. Profile 2
    // gains nothing from 128, and 16 is not accepted as a starting point.
    struct Choose {
        uint32_t own, common, result;
    } choose[] = {
        {256, 256 | 512 | 128, 640}, {256, 256, 256}, {256, 512, 0},   {1, 1 | 16, 16},
        {4, 4 | 128, 132},           {8, 8, 8},       {2, 2, 2},       {2, 1, 0},
        {16, 0xFFFF, 0},             {0, 0xFFFF, 0},  {2, 2 | 128, 2},
    };
    for (const Choose &c : choose)
        EXPECT_EQ(nes_netplay_profile_choose(c.own, c.common), c.result) << c.own << " " << c.common;

    // 0 means there is no APU counterpart; 16 is itself one, and 3 is no single profile.
    for (uint32_t p : {2u, 16u, 3u, 0u, 128u}) EXPECT_EQ(nes_netplay_apu_profile(p), 0u) << p;
    EXPECT_EQ(nes_netplay_apu_profile(1), 16u);
    EXPECT_EQ(nes_netplay_apu_profile(256), 512u);

    // Names are matched with regard to case, so "lle" is as unknown as a null name.
    struct Name {
        const char *name;
        uint32_t profile;
        const char *contract;
    } names[] = {{"LLE", 1, "cycle-lle-c2"},        {"HLE", 4, "cycle-hle-c2"},
                 {"FRAME", 8, "cycle-frame-c1"},    {"NATIVE", 256, "cycle-native-c1"},
                 {"lle", 0, "cycle-unsupported"},   {nullptr, 0, "cycle-unsupported"}};
    for (const Name &n : names) {
        EXPECT_EQ(nes_netplay_cycle_profile(n.name), n.profile);
        EXPECT_STREQ(nes_netplay_cycle_contract(n.name), n.contract);
    }
    EXPECT_STREQ(nes_netplay_profile_contract(2), "legacy-c1");
    // 192 is 64 + 128 and 640 is 512 + 128; 130 again is no valid combination.
    EXPECT_STREQ(nes_netplay_profile_contract(192), "cycle-frame-apu1-wait1-c1");
    EXPECT_STREQ(nes_netplay_profile_contract(640), "cycle-native-apu1-wait1-c1");
    EXPECT_STREQ(nes_netplay_profile_contract(130), "cycle-unsupported");
}

// The build identity is this test program's own file.
TEST(NetplayIdentity, GameVersionFromOwnBytes) {
    // The process number is spelled out because Python opens the path: /proc/self would lead to
    // the interpreter, not to this program.
    const std::string exe = "/proc/" + std::to_string(getpid()) + "/exe";
    const std::string digest =
        python("import hashlib\nprint(hashlib.sha256(open('" + exe + "', 'rb').read()).hexdigest())\n");
    // Stops the test here if Python failed; the substr and stoul calls below would throw on a
    // short string.
    ASSERT_EQ(digest.size(), 64u);
    EXPECT_EQ(std::string(nes_netplay_identity_game_version()), "1.0.0+" + digest.substr(0, 12));
    EXPECT_EQ(hex(nes_netplay_identity_build_sha256(), 32), digest);
    uint32_t fp = 0;
    // Eight hex digits are one big-endian word, so this works out the fingerprint without calling
    // nes_netplay_fingerprint.
    for (int k = 0; k < 8; ++k) fp ^= uint32_t(std::stoul(digest.substr(8 * k, 8), nullptr, 16));
    EXPECT_EQ(nes_netplay_identity_build_fp(), fp ? fp : 1u);
}

TEST(NetplayIdentity, RomFileRefusalsKeepThePreviousIdentity) {
    ScratchDir dir("identity-rom");
    spit(dir / "rom.nes", "NES\x1a rom bytes");
    spit(dir / "empty.nes", "");
    // A good identity has to be in place first, or there would be nothing for the refused calls to
    // keep.
    ASSERT_EQ(nes_netplay_identity_set_rom_file((dir / "rom.nes").c_str()), 1);
    const std::string digest = sha_hex("NES\x1a rom bytes");
    EXPECT_EQ(std::string(nes_netplay_identity_rom_sha256()), digest);
    const uint32_t fp = nes_netplay_identity_content_fp();
    EXPECT_NE(fp, 0u);
    // An empty path, a missing file, a file with no bytes, and a directory. Each must return 0 and
    // leave both digest and fingerprint as they were.
    for (const std::string &path : {std::string(), dir / "missing.nes", dir / "empty.nes", dir.path}) {
        EXPECT_EQ(nes_netplay_identity_set_rom_file(path.c_str()), 0) << path;
        EXPECT_EQ(std::string(nes_netplay_identity_rom_sha256()), digest);
        EXPECT_EQ(nes_netplay_identity_content_fp(), fp);
    }
    // Kept out of the loop, as a std::string cannot be made from a null pointer.
    EXPECT_EQ(nes_netplay_identity_set_rom_file(nullptr), 0);
    // Neither call's result is looked at, so only the unchanged digest shows that a null pointer
    // or a zero length is ignored.
    nes_netplay_identity_set_rom(nullptr, 5);
    nes_netplay_identity_set_rom("x", 0);
    EXPECT_EQ(std::string(nes_netplay_identity_rom_sha256()), digest);
    // A valid ROM still replaces the identity after all the refusals.
    nes_netplay_identity_set_rom("abc", 3);
    EXPECT_EQ(std::string(nes_netplay_identity_rom_sha256()), sha_hex("abc"));
}
