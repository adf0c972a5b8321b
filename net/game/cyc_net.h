// The netplay integration as the window calls it: the boot barrier, the
// per-frame admission of inputs and the match state.
#pragma once
#include <cstddef>
#include <cstdint>

// 0 offline; online the boot barrier, non-zero on failure.
int cyc_net_boot();
// Non-zero when a tick was admitted for these inputs.
int cyc_net_admit_players(const uint8_t pads[2], const uint32_t game_buttons[2], bool held_back);
// The admitted tick's inputs (four pad bytes).
void cyc_net_input(uint8_t out[4]);
void cyc_net_finish();
// Non-zero while the admitted tick is a rollback replay.
int cyc_net_replaying();
// The match's simulation tick (0 offline).
uint32_t nes_netplay_sim_tick();
// True when the match is over.
bool cyc_net_leaving();
// True while a netplay session is enabled and exists.
bool nes_netplay_active();

// What the game mods ask of the netplay integration.
// The local seat of a running session, or -1 offline.
int nes_netplay_local_slot();
// True when the seat requirements of a feature's match were set; false, with
// "[netplay] turn on PACKAGE / FEATURE in Mods before opening or joining a
// room" on stderr, when that feature is not selected.
bool nes_netplay_seat_point_enter(const char *package_id, const char *feature_id, int players);
// Drops the requirements set by the last enter.
void nes_netplay_seat_point_leave();
// Registers the runner's own session keys (offline: none).
void nes_runner_register_session_keys();
// The SRAM blob of the cartridge's battery memories (two u32 sizes, then
// each image); null when an allocation or export fails. The buffer is the
// hooks' and valid until the next call.
const uint8_t *cyc_net_sram(size_t *size_out);
// True when the blob's sizes match this cartridge, its total is exact and
// every import succeeded.
bool cyc_net_sram_load(const uint8_t *blob, size_t size);

// Offline seam only: the player count the last successful enter set (0
// after leave).
int nes_netplay_seat_point_players();
