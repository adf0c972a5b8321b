// The boot barrier: before the first frame every peer of a match agrees on
// its start-up. Guests send their capabilities blob ("NESCAP3", 96 bytes),
// the host settles the seats, seals the emulation profile every seat
// qualifies for and sends one bootstrap blob ("NESBOOT2": session settings
// text, seat table, battery memory) that every peer applies before the
// rollback driver starts. Also the session keys "input", "seats" and
// "mods", and the mod-set hooks the rollback driver compares texts with.
//
// The host is authoritative: a guest never applies settings of its own, and
// a bootstrap blob is taken only from slot 0. Every check of a bootstrap
// blob that precedes the settings apply leaves the settings untouched.
// State lives in g_np (nes_netplay_state.h). Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t NES_CAPS_SIZE = 96;
constexpr size_t NES_BOOT_HEADER_SIZE = 448;
constexpr size_t NES_BOOT_TEXT_MAX = 512;

// This peer's cycle profile (from its PPU implementation) and qualified
// profiles: the cycle profile, its APU variant when the APU operation
// provider is available, and 128 when native waits are available.
uint32_t nes_netplay_own_cycle_profile();
uint32_t nes_netplay_own_qualified();
// Writes this peer's capabilities blob (local players from the session, or
// the runner's count without one).
void nes_netplay_caps_build(uint8_t out[NES_CAPS_SIZE]);

// Whether a capabilities blob is acceptable here: size, magic, caps version
// 1, local players 1..3, the own cycle profile compatible with both sides'
// qualified profiles, the same (non-zero) build digest and the same ROM
// digest.
bool accept_caps(const uint8_t *blob, size_t size);
// Settles the seats of the mask over a table of four capabilities blobs:
// slots 2..4, each seat 1..3 players and at most 2 in all; fills
// g_np.seat_players. True when this peer (a spectator, or a player whose
// seat holds its local player count) is settled.
bool settle_seats(const uint8_t *table, uint32_t seat_mask);

// Builds a bootstrap blob into out; false when the text is not 1..511
// characters.
bool nes_netplay_bootstrap_build(const char *text, uint32_t sealed_profile, const uint8_t *sram, size_t sram_size,
                                 std::vector<uint8_t> *out);
// Checks and applies a bootstrap blob: session settings, seats, battery
// memory and the sealed profile's providers. Non-zero when applied; 0 with
// nothing changed when a check before the settings apply fails, else with
// the settings applied and possibly an error tag set.
int bootstrap_apply(const uint8_t *blob, size_t size);

// 0 passed (or no session), -1 failed with its tag in the last error. A
// peer's BYE ends the barrier at once with the reason that BYE gave
// ("peer_other_build", "peer_other_game_file", "peer_refused", "match_over",
// else "peer_left"); a peer replaced by a new process ends it as
// "peer_disconnected". A refusal here sets the reason this peer's BYE gives.
int nes_netplay_boot_barrier();

// Registers "input", "seats" and "mods" (replacing earlier callbacks) and
// the "mods" offer.
void nes_netplay_register_input_contract();
// The rollback driver's mod-set hooks over the session text: check answers
// 0 when the peer's text equals this peer's description; adopt always
// refuses. Both write their reason.
int np_modset_check(const char *peer_text, char *message, size_t size);
int np_modset_adopt(const char *text, char *message, size_t size);
