// The runner hooks: how the headless loop and the window play a netplay
// match. Prepare the start record, start the session, pass the boot barrier,
// then per frame admit the tick (0 hold: wait 1 ms and try again), publish
// its inputs, run it (a replayed tick draws and sounds nothing) and finish
// it; shut down with the summaries. Also the runner's session keys, the
// SRAM blob and the seat point the game mods claim a logical player with.
#pragma once
#include <cstddef>
#include <cstdint>

struct nes_netplay_config;

// Fills the record from the pending record (else the defaults) and the
// NES_NET_ variables; returns 1 for a guest or spectator, 0 for the host or
// netplay off.
int cyc_net_prepare(nes_netplay_config *config);
// 0 when netplay is off or the session started; -1 when the ROM file cannot
// be hashed ("rom_unreadable"); else nes_netplay_start's refusal.
int cyc_net_start(const nes_netplay_config *config, const char *rom_path);
// 0 offline; online the boot barrier: 0 passed, -1 failed (tag in
// nes_netplay_last_error, and "nes_netplay: match refused (TAG) — returning
// to the lobby" on stderr).
int cyc_net_boot();
// Stage the local input and admit: 0 hold, 1 live tick, 2 replayed tick.
int cyc_net_admit(uint8_t pad);
int cyc_net_admit_game(uint8_t pad, uint32_t extra);
// The window's two devices (pad bytes and game-button words); held_back
// stages nothing pressed.
int cyc_net_admit_players(const uint8_t pads[2], const uint32_t game_buttons[2], bool held_back);
// Stages the local players from `devices` devices: local player c reads
// device input player + c; 0 past the devices or device 3, or when the
// suppress flag's low byte is 1.
void cyc_net_stage_devices(const uint8_t *pads, const uint32_t *extras, int devices, uint32_t suppress);
// The admitted tick's four pad bytes into out; the game input words, the
// logical input, the session's input callback and both controller ports
// receive them.
void cyc_net_input(uint8_t out[4]);
// After the tick ran: its cost, then the rollback host's frame end.
void cyc_net_finish();
// Non-zero while the admitted tick is a rollback replay.
int cyc_net_replaying();
// The seconds the rollback scheduler held ticks back since the last call,
// for the frame loop to move its grid by; 0 when nothing held.
double cyc_net_take_held_seconds();
// True when the match drained or a return to the lobby was requested.
bool cyc_net_leaving();
// 1 when the prepared record made this peer a guest or spectator.
int cyc_net_guest();
// Writes NES_NET_FINAL_STATE and the summaries when a session is active,
// then shuts the session down and puts the providers and masks back.
void cyc_net_shutdown();
// The last published logical inputs (four).
const uint16_t *cyc_net_published();
// NES_NET_TEST_PAD's pad byte ("SEED[:START]", start 90) for a tick.
uint8_t cyc_net_test_pad(const char *spec, uint32_t tick, uint8_t pad);

// The match's simulation tick (0 offline).
uint32_t nes_netplay_sim_tick();
// True while a netplay session is enabled and exists.
bool nes_netplay_active();
// The local seat of a running session, or -1 offline.
int nes_netplay_local_slot();

// The runner's session keys: registers the input contract keys (replacing
// them) and "timing" and "vw" when missing.
void nes_runner_register_session_keys();
// The runner's appliers: "REGION:SCANLINES" (the region must be the
// machine's, at most 262 lines) and an even width 256..864 (the width and
// mode before the first apply are restored by cyc_net_vw_restore, once).
// 1 applied, 0 refused.
int cyc_net_timing_apply(const char *value);
int cyc_net_vw_apply(const char *value);
void cyc_net_vw_restore();

// The SRAM blob of the cartridge's battery memories (two u32 sizes, then
// each image); null when an allocation or export fails. The buffer is the
// hooks' and valid until the next call.
const uint8_t *cyc_net_sram(size_t *size_out);
// True when the blob's sizes match this cartridge, its total is exact and
// every import succeeded.
bool cyc_net_sram_load(const uint8_t *blob, size_t size);

// The seat point: true when the feature is selected (else false with
// "[netplay] turn on PACKAGE / FEATURE in Mods before opening or joining a
// room"); picks the input player (NES_NET_INPUT_PLAYER wins, else the
// feature's "online-input": "device1".."device4", anything else the local
// slot) and requires capabilities and the player count.
bool nes_netplay_seat_point_enter(const char *package_id, const char *feature_id, int players);
// Clears both requirements and the input player override.
void nes_netplay_seat_point_leave();
