// The backports hub: the hook sites on the game's main loop that the slide,
// the charged shot, co-op, the alternate character and weapon cycling
// share, which of them are enabled (feature masks), the two feature
// switches, the options, the control command "vl2_bp_state", the per-frame
// JSON log, the terrain scan, the CHR dump, scheduled mid-run switches and
// the save block "vl2.backports". Also its frame counter, sprite-pass flag,
// CHR upload and terrain probe. Everything runs on the main thread.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "nes/nes_types.h"

// The feature record: slide on, charge on, charge sounds on, charge flash
// on (each 0 or 1; set by the features' configure steps).
struct vl2_bp_features {
    i32 slide, charge, charge_sounds, charge_flash;
};
extern vl2_bp_features g_bp;
// CPU RAM for direct reads (set at power-on); writes go through the mod API.
extern const u8 *vl2_bp_ram;

constexpr int VL2_BP_SITES = 13;
constexpr int VL2_BP_SLIDE_STATE = 28;
constexpr int VL2_BP_CHARGE_STATE = 76;

// Frames ended since power-on.
u64 vl2_bp_frame();
// 1 once this frame's sprite pass is done, until the frame end clears it.
int vl2_bp_pass_done();
// The two moves the hub's sites make: the flag (1 at sprites-done, 0 at
// frame end) and the counter (first thing at frame end).
void vl2_bp_set_pass_done(int on);
void vl2_bp_count_frame();
// Power-on: counter and flag back to 0.
void vl2_bp_core_reset();
// Writes the 16 bytes of `tile` at the CHR address, stopping at the first
// refused byte; returns whether the last write was taken.
bool vl2_bp_chr_upload(u16 address, const u8 *tile);
// The game's terrain class at a 16-bit pixel position (its routine at
// $CBA2), or -1 when the call failed. The caller holds an isolated scope.
int vl2_bp_probe_class(int x, int y);

// Registration before main: co-op's first, then the 13 sites (disabled),
// then the save block and its validator. False when any was refused.
bool vl2_bp_register();
// Feature 0 slide, 1 charge: sets the request and reconfigures both
// features, then the hooks. Nothing while the profile is sealed or index > 1.
void vl2_bp_set_feature(int feature, bool on);
// Enables exactly the sites whose mask meets the current feature mask.
void vl2_bp_refresh_hooks();
// The feature mask: 1 slide, 2 charge, 4 alternate character or co-op,
// 8 weapon cycling.
int vl2_bp_feature_mask();
// The reset callback: both features off (nothing while sealed).
void vl2_bp_reset_features();
// The request of feature 0 or 1, else 0.
int vl2_bp_player_feature(int feature);
// Whether the tile pool's frame end would change placements while a
// feature that draws through it is on.
bool vl2_bp_tiles_pending();
// Prints into the log file when one is open.
void vl2_bp_logf(const char *format, ...);
// Writes "stage N" and one line of 30 classes per 8 pixels of X; 0 when the
// file or the isolated scope cannot be opened.
int vl2_bp_scan_stage(const char *path);
// The host-contract record.
const cyc_host_extras_table *vl2_bp_extras();

// The site callbacks (the engine calls them through the table; the test
// stepper calls them as the engine would).
int vl2_bp_site_dispatch(u16 pc);
int vl2_bp_site_after_run(u16 pc);
int vl2_bp_site_object_begin(u16 pc);
int vl2_bp_site_sprites_done(u16 pc);
int vl2_bp_site_contact(u16 pc);

// Counters: hooks (0 dispatch, 1 after-run, 2 object-begin, 3 sprites-done,
// 4 contact) and hit sites ($E666, $E669, $E66C, $A611, $A612, $A61E).
u64 vl2_bp_hits(int index);
u64 vl2_bp_hit_sites(int index);
// The player-sprite probe: the last finished count (-1 none).
int vl2_bp_probe_native();
int vl2_bp_probe_last();

// The log line and the control reply's body into a buffer (cut at its end,
// never past it); the characters written.
size_t vl2_bp_log_line(char *buffer, size_t size);
size_t vl2_bp_state_body(char *buffer, size_t size);

// Save block "vl2.backports".
int vl2_bp_block_get(void *buffer, int capacity);
int vl2_bp_block_valid(const void *data, unsigned length);
int vl2_bp_block_set(const void *data, unsigned length);

// Overlay switches the option --vl2bp-audio sets (enabled, take the channel).
extern int g_bp_audio_enabled;
extern int g_bp_audio_mute;

// The slide's switch and the charge's colour flash, as the alternate
// character reads them.
int vl2_bp_slide_on();
int vl2_bp_charge_flash();
