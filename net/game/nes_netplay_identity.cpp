// Netplay identity: digests, fingerprints, the game version, session
// references and emulation profiles. The build digest is taken once from the
// executable file; the ROM identity is replaced only by a whole, non-empty
// read. The reference's base64url is the project's base64 with the URL
// alphabet's last two digits and without padding.
#include "net/game/nes_netplay_identity.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/qarn_file_open.h"
#include "net/services/qnet_sha256.h"
#include "net/services/qnet_ws.h"
#include "platform/plat_process.h"

namespace {

// Files hashed whole are read into memory; anything larger is refused.
constexpr size_t IDENTITY_FILE_MAX = size_t(1) << 30;
// A path longer than this is refused by hash_executable, which leaves the build unhashed.
constexpr size_t EXE_PATH_MAX = 4095;

// Filled once by build() and handed out by reference afterwards. A fingerprint of 0 with an
// all-zero digest means unhashed; a hashed build cannot have fingerprint 0, because
// nes_netplay_fingerprint turns 0 into 1.
struct BuildIdentity {
    bool computed = false;
    uint8_t digest[32] = {};
    uint32_t fingerprint = 0;
    char version[96] = "";
};

BuildIdentity s_build;
// 64 hex digits and the terminator. This text and s_content_fp come from the same digest and must
// change together, as nes_netplay_identity_set_rom does.
char s_rom_hex[65] = "";
uint32_t s_content_fp = 0;

// out needs 2 * n + 1 bytes. The high nibble goes first, so the byte 0xAF becomes "af".
void hex_of(const uint8_t *bytes, size_t n, char *out) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

// Reads the executable whole; false leaves the build unhashed.
bool hash_executable(uint8_t out[32]) {
    const std::string path = plat_executable_path();
    if (path.empty() || path.size() > EXE_PATH_MAX) return false;
    std::vector<uint8_t> bytes;
    if (!qarn_file_read_all(path.c_str(), IDENTITY_FILE_MAX, &bytes) || bytes.empty()) return false;
    nes_sha256(bytes.data(), bytes.size(), out);
    return true;
}

const BuildIdentity &build() {
    if (s_build.computed) return s_build;
    // Set before the attempt, so a failed read is remembered too. Without this a later call could
    // succeed and change the fingerprint and version after a peer had already been told the
    // unhashed ones.
    s_build.computed = true;
    if (hash_executable(s_build.digest)) {
        s_build.fingerprint = nes_netplay_fingerprint(s_build.digest);
        const uint8_t *d = s_build.digest;
        // At most 18 characters of version, a plus sign and 12 hex digits make 31 characters, well
        // inside the 96-byte buffer.
        std::snprintf(s_build.version, sizeof s_build.version, "%.18s+%02x%02x%02x%02x%02x%02x", "1.0.0", d[0], d[1],
                      d[2], d[3], d[4], d[5]);
    } else {
        std::memset(s_build.digest, 0, sizeof s_build.digest);
        s_build.fingerprint = 0;
        std::snprintf(s_build.version, sizeof s_build.version, "%s+unhashed", "1.0.0");
    }
    return s_build;
}

// v & (v - 1) clears the lowest set bit: 8 & 7 is 0, so 8 passes, while 12 & 11 leaves 8, so 12
// fails. Zero needs its own test because it would pass the second one.
bool single_bit(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

void nes_sha256(const void *data, size_t len, uint8_t out[32]) { qnet_sha256_compute(data, len, out); }

uint32_t nes_netplay_fingerprint(const uint8_t digest[32]) {
    uint32_t x = 0;
    for (int k = 0; k < 8; ++k) {
        const uint8_t *w = digest + 4 * k;
        // The words are assembled by shifts, so peers of either byte order get the same
        // fingerprint.
        x ^= uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3];
    }
    // 0 is kept free to mean "no identity", as in s_content_fp before a ROM is set.
    return x ? x : 1;
}

int nes_netplay_identity_set_rom_file(const char *path) {
    if (!path || !*path) return 0;
    std::vector<uint8_t> bytes;
    // Returns before any ROM state is touched, so a failed read keeps the identity of the ROM set
    // earlier.
    if (!qarn_file_read_all(path, IDENTITY_FILE_MAX, &bytes) || bytes.empty()) return 0;
    nes_netplay_identity_set_rom(bytes.data(), bytes.size());
    return 1;
}

void nes_netplay_identity_set_rom(const void *data, size_t size) {
    if (!data || size == 0) return;
    uint8_t digest[32];
    nes_sha256(data, size, digest);
    hex_of(digest, sizeof digest, s_rom_hex);
    s_content_fp = nes_netplay_fingerprint(digest);
}

const char *nes_netplay_identity_rom_sha256() { return s_rom_hex; }
uint32_t nes_netplay_identity_content_fp() { return s_content_fp; }
const char *nes_netplay_identity_game_version() { return build().version; }
uint32_t nes_netplay_identity_build_fp() { return build().fingerprint; }
const uint8_t *nes_netplay_identity_build_sha256() { return build().digest; }

int nes_netplay_session_reference(const char *text, char out[51]) {
    uint8_t digest[32];
    nes_sha256(text ? text : "", text ? std::strlen(text) : 0, digest);
    // 32 digest bytes encode to 44 characters, the last of them one '=', plus a terminator.
    // Dropping the '=' leaves 43, and with the 7 of "sha256:" the result is 50 characters.
    char b64[48];
    const int n = qnet_base64_encode(digest, sizeof digest, b64, sizeof b64);
    int len = 0;
    std::memcpy(out, "sha256:", 7);
    len = 7;
    for (int i = 0; i < n && b64[i] != '='; ++i) {
        char c = b64[i];
        if (c == '+') c = '-';
        if (c == '/') c = '_';
        out[len++] = c;
    }
    out[len] = '\0';
    return len;
}

// The match is exact and case-sensitive. No name leads to NES_PROFILE_LEGACY.
uint32_t nes_netplay_cycle_profile(const char *implementation) {
    if (!implementation) return 0;
    if (std::strcmp(implementation, "LLE") == 0) return NES_PROFILE_LLE;
    if (std::strcmp(implementation, "HLE") == 0) return NES_PROFILE_HLE;
    if (std::strcmp(implementation, "FRAME") == 0) return NES_PROFILE_FRAME;
    if (std::strcmp(implementation, "NATIVE") == 0) return NES_PROFILE_NATIVE;
    return 0;
}

const char *nes_netplay_cycle_contract(const char *implementation) {
    const uint32_t p = nes_netplay_cycle_profile(implementation);
    return p ? nes_netplay_profile_contract(p) : "cycle-unsupported";
}

// Takes a bare cycle profile only. NES_PROFILE_LEGACY has no variant, and a value that already
// carries the waits bit or is itself a variant gives 0.
uint32_t nes_netplay_apu_profile(uint32_t profile) {
    switch (profile) {
        case NES_PROFILE_LLE: return 16;
        case NES_PROFILE_HLE: return 32;
        case NES_PROFILE_FRAME: return 64;
        case NES_PROFILE_NATIVE: return 512;
        default: return 0;
    }
}

const char *nes_netplay_profile_contract(uint32_t profile) {
    struct Row {
        uint32_t value;
        const char *name;
    };
    // Looked up by the whole value, not bit by bit. Rows above 128 that include waits are the base
    // value plus 128, so 144 is 16 + 128. A mix such as 5 (1 + 4) has no row and is unsupported.
    static const Row rows[] = {
        {1, "cycle-lle-c2"},
        {2, "legacy-c1"},
        {4, "cycle-hle-c2"},
        {8, "cycle-frame-c1"},
        {16, "cycle-lle-apu1-c2"},
        {32, "cycle-hle-apu1-c2"},
        {64, "cycle-frame-apu1-c1"},
        {129, "cycle-lle-wait1-c2"},
        {132, "cycle-hle-wait1-c2"},
        {136, "cycle-frame-wait1-c1"},
        {144, "cycle-lle-apu1-wait1-c2"},
        {160, "cycle-hle-apu1-wait1-c2"},
        {192, "cycle-frame-apu1-wait1-c1"},
        {256, "cycle-native-c1"},
        {384, "cycle-native-wait1-c1"},
        {512, "cycle-native-apu1-c1"},
        {640, "cycle-native-apu1-wait1-c1"},
    };
    for (const Row &r : rows)
        if (r.value == profile) return r.name;
    return "cycle-unsupported";
}

bool nes_netplay_profile_compatible(uint32_t profile, uint32_t local_mask, uint32_t remote_mask) {
    // With the waits bit set aside exactly one bit must remain, so neither 0, nor waits alone, nor
    // two profiles together pass.
    if (!single_bit(profile & ~NES_PROFILE_WAITS)) return false;
    if (profile >= 1024 || profile == (NES_PROFILE_LEGACY | NES_PROFILE_WAITS)) return false;
    // Each side must hold every bit of the profile. Profile 144 against masks 145 and 17 fails,
    // because 144 & 17 is only 16: the second side lacks waits.
    return (profile & local_mask) == profile && (profile & remote_mask) == profile;
}

uint32_t nes_netplay_profile_choose(uint32_t own_cycle_profile, uint32_t common_mask) {
    switch (own_cycle_profile) {
        case NES_PROFILE_LLE:
        case NES_PROFILE_HLE:
        case NES_PROFILE_FRAME:
        case NES_PROFILE_NATIVE: {
            // The plain cycle bit must be common even when the APU variant is, since the variant
            // only refines it.
            if (!(common_mask & own_cycle_profile)) return 0;
            const uint32_t apu = nes_netplay_apu_profile(own_cycle_profile);
            // The variant replaces the cycle bit instead of joining it, which keeps the result a
            // single bit plus waits. Own profile 1 over mask 145 gives 16 | 128 = 144; over mask
            // 129 it gives 1 | 128 = 129.
            uint32_t p = (common_mask & apu) ? apu : own_cycle_profile;
            if (common_mask & NES_PROFILE_WAITS) p |= NES_PROFILE_WAITS;
            return p;
        }
        case NES_PROFILE_LEGACY:
            // Waits are never added here, because nes_netplay_profile_compatible rejects legacy
            // with waits.
            return (common_mask & NES_PROFILE_LEGACY) ? NES_PROFILE_LEGACY : 0;
        default:
            return 0;
    }
}

void nes_netplay_profile_identity(const char *session_text, uint32_t profile, uint8_t out[32]) {
    // 8 tag bytes without terminator, 4 profile bytes and 32 digest bytes. Hashing the text first
    // keeps each part at a fixed offset whatever the text's length.
    uint8_t message[44];
    std::memcpy(message, "NESPROF1", 8);
    for (int i = 0; i < 4; ++i) message[8 + i] = uint8_t(profile >> (8 * i));
    nes_sha256(session_text ? session_text : "", session_text ? std::strlen(session_text) : 0, message + 12);
    nes_sha256(message, sizeof message, out);
}
