// The identities peers compare before they play together: SHA-256 digests
// and 32-bit fingerprints of the executable and of the ROM file, the game
// version text, the "sha256:" reference of a session settings text, and the
// emulation profiles with their contract names, compatibility test, choice
// and identity.
//
// The build identity is computed once per process on first request and
// kept; the ROM identity changes only through a successful set. Main thread
// only.
#pragma once
#include <cstddef>
#include <cstdint>

// SHA-256 of len bytes (data may be null when len is 0) into out.
void nes_sha256(const void *data, size_t len, uint8_t out[32]);

// XOR of the digest's eight big-endian words; 0 becomes 1.
uint32_t nes_netplay_fingerprint(const uint8_t digest[32]);

// 1 when the file was read whole (size above 0) and hashed, setting the ROM
// digest text and content fingerprint; 0 for an empty or null path, a file
// that cannot be opened or read whole, or an empty file (identity kept).
int nes_netplay_identity_set_rom_file(const char *path);
// The same from memory; a null buffer or size 0 is ignored.
void nes_netplay_identity_set_rom(const void *data, size_t size);
// 64 lowercase hex digits, or "" before a ROM was set.
const char *nes_netplay_identity_rom_sha256();
// Fingerprint of the ROM digest, or 0 before a ROM was set.
uint32_t nes_netplay_identity_content_fp();

// "1.0.0+" and the first six digest bytes in hex, or "1.0.0+unhashed" when
// the executable could not be read whole.
const char *nes_netplay_identity_game_version();
// The executable's fingerprint (0 when unhashed).
uint32_t nes_netplay_identity_build_fp();
// The executable's 32-byte digest (all zero when unhashed).
const uint8_t *nes_netplay_identity_build_sha256();

// Writes "sha256:" and the unpadded base64url of the text's SHA-256 into out
// (at least 51 bytes); returns 50. A null text counts as empty.
int nes_netplay_session_reference(const char *text, char out[51]);

// Profile bits.
constexpr uint32_t NES_PROFILE_LLE = 1, NES_PROFILE_LEGACY = 2, NES_PROFILE_HLE = 4, NES_PROFILE_FRAME = 8,
                   NES_PROFILE_WAITS = 128, NES_PROFILE_NATIVE = 256;

// Cycle profile of a PPU implementation name ("LLE", "HLE", "FRAME",
// "NATIVE"); 0 for any other name or null.
uint32_t nes_netplay_cycle_profile(const char *implementation);
// Its cycle contract name, "cycle-unsupported" for an unknown one.
const char *nes_netplay_cycle_contract(const char *implementation);
// The APU-operation variant of a single cycle profile, else 0.
uint32_t nes_netplay_apu_profile(uint32_t profile);
// The contract name of a profile value, "cycle-unsupported" when none.
const char *nes_netplay_profile_contract(uint32_t profile);
// Whether the profile is one valid profile (plus optional waits) that both
// qualified masks hold.
bool nes_netplay_profile_compatible(uint32_t profile, uint32_t local_mask, uint32_t remote_mask);
// The profile sealed for the own cycle profile over the common mask, or 0.
uint32_t nes_netplay_profile_choose(uint32_t own_cycle_profile, uint32_t common_mask);
// SHA-256 of "NESPROF1", the profile (little-endian) and the SHA-256 of the
// session text (null counts as empty).
void nes_netplay_profile_identity(const char *session_text, uint32_t profile, uint8_t out[32]);
