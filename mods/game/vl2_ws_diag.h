// Widescreen diagnostics: the control commands "vl2_ws_state" and
// "vl2_ws_poke", the state fragment (the compositor's, the sprite
// collection's and the wide game logic's counters as JSON members), the
// per-frame log, the stock audit, the enemy census, the parts dump of
// VL2_WS_PARTS and the OAM probe of VL2_OAM_PROBE. Every fragment writer
// returns the characters it wrote and never writes past its buffer; the
// reply and log buffers hold every member at its widest. Files that do not
// open disable their output silently. Main thread only.
#pragma once
#include <cstddef>

#include "mods/game/vl2_ws_sprites.h"
#include "nes/nes_types.h"

// Buffers of the control reply and of one log line (prefix and braces
// included); both hold the state fragment with every member at its widest.
constexpr size_t VL2_WS_STATE_BUFFER = 4096;
constexpr size_t VL2_WS_LOG_BUFFER = 4096;

// Registers the two control commands (the record's tcp_setup); nothing
// without a control table (cyc/cyc_control.h).
void vl2_ws_diag_tcp_setup();
// The command handlers (tests call them directly too); they answer through
// the registered control table.
void vl2_ws_state_command(int32_t id, const char *line);
void vl2_ws_poke_command(int32_t id, const char *line);

// Every value the state fragment shows, taken at one moment: the header
// (enabled, compositor, render and simulation width, camera, run, stage),
// the reason's name, matched, compared, view_left, native_x0, the six frame
// counters (wide, the four pillar kinds, vertical), the latch (scene, run
// first and last, parts, drawn), phantoms, latches, the tail (spawns, HUD
// at the edges, frame valid, scroll direction), the player's parts, the
// no-flicker and stock audit counters, the flicker counters and the game's
// part. The two JSON texts are the co-op spawn and overflow fragments.
struct vl2_game_json_values {
    char dstate[17], dflag[17];
    i32 enemy_slots, enemy_margin, slots_max, frames_16_of_16;
    u64 counters[7];  // dormant_total .. damage_far
    i32 fo[7];
    char coop_spawn[512];
    char overflow[768];
    u64 totals[13];  // hits_native .. zone_protect, then the three preview counters
    i32 pv_parts;
};
struct vl2_ws_state_json_values {
    i32 head[8];
    const char *reason;
    i32 compare[4];
    u64 frames[6];
    i32 latch[5];
    u64 phantoms, latches;
    i32 tail[4];
    i32 vl[4];  // emit, total, mismatches, status
    i32 noflicker, composing;
    u64 stock[6];
    i32 stock_last[3];
    u64 flicker[5];
    vl2_game_json_values game;
};
// Takes the live values.
void vl2_ws_state_values(vl2_ws_state_json_values &values);
void vl2_game_values(vl2_game_json_values &values);
// Writes the fragments from given values, the same way as the two below.
size_t vl2_ws_state_format(const vl2_ws_state_json_values &values, char *buffer, size_t size);
size_t vl2_game_format(const vl2_game_json_values &values, char *buffer, size_t size);

// The state fragment: JSON members without the enclosing braces. Returns
// the characters written (at most size - 1, a terminator always written
// when size > 0); a cut fragment is not JSON.
size_t vl2_ws_state_json(char *buffer, size_t size);
// The wide game logic's part of it, the same way.
size_t vl2_game_json(char *buffer, size_t size);

// The stock audit's switch (--noflicker-audit, --widescreen-log).
void vl2_ws_diag_audit(bool on);
bool vl2_ws_diag_audit_on();
// The audit of one stock composition (composed over native, 256 × 240);
// nothing without a native picture or a background.
void vl2_ws_diag_stock_audit(const u32 *composed, const u32 *native);

// Widescreen frame end, step 2: one parts-dump line while VL2_WS_PARTS is
// open (read and opened at the first call).
void vl2_ws_diag_parts_dump();
// Widescreen frame end, steps 4-5: the census frame (when a census path is
// set) and the log line (when the log is open).
void vl2_ws_diag_frame_end();
// Registers the census writer to run at exit (once).
void vl2_ws_diag_census_arm();
// Writes the census file now (the exit handler); false when it did not open.
bool vl2_ws_diag_census_write();

// The OAM probe: reads VL2_OAM_PROBE once and opens its two files; true
// while the first is open.
bool vl2_ws_probe_open();
// Probe lines: at sprites-done (the OAM-full flag, the overflowing slot or
// -1, the collected part count) and at the sprite DMA (the latched OAM copy
// and the collection with the counts of native parts other mods added with
// and without an OAM entry). Nothing while the probe's file is closed.
void vl2_ws_probe_sprites_done(int full, int full_slot, int parts);
void vl2_ws_probe_dma(const u8 *oam, const vl2_ws_part *parts, int count, int bp_emitted, int bp_listed);

// Tests: closes every output and forgets the census, the dump, the probe
// and the environment reads, so the next call reads them again.
void vl2_ws_diag_restart();
