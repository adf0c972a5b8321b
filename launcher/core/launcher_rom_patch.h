// The patch selection (kept in the settings record), its preparation at PLAY
// into a cache file named by both inputs' SHA-1 digests, and the MSU-1 patch
// that writes a patched copy beside the chosen ROM. The cache path is set
// only by a successful preparation and emptied by every new choice.
#pragma once

#include "launcher/core/launcher_model.h"

// With patch support: stores the path (null: empty), enables the patch
// exactly for a non-empty path, and empties the cache path, the patched
// SHA-1 and the status.
void launcher_model_set_rom_patch(LauncherModel *m, const char *path);
// Disables the patch and empties its path, source path, patched SHA-1 and
// CRC-32, the cache path, the model's patched SHA-1 and the status.
void launcher_model_clear_rom_patch(LauncherModel *m);
// With patch support: flips the enabled flag when a patch path is set
// (emptying the cache path); without one disables it with a status text.
void launcher_model_toggle_rom_patch(LauncherModel *m);
// Run by PLAY: 1 when play may go on (no patch applies, or the patched image
// is in the cache and its path set); 0 with the reason in rom_patch_status.
int launcher_model_prepare_rom_patch(LauncherModel *m);

// The answers to the MSU-1 offer: patch a copy beside the ROM and choose it
// (failures print one line on stderr and change nothing), or skip it.
void launcher_model_apply_msu1_patch(LauncherModel *m);
void launcher_model_skip_msu1_patch(LauncherModel *m);

// The cache file name into out (512 bytes); 0 when it exceeds 511 characters.
int lm_patch_cache_name(const char *folder, const char *rom_path, const char *rom_sha1, const char *patch_sha1,
                        char out[512]);
// The MSU-1 copy's name into out (600 bytes); 0 when it exceeds 599.
int lm_msu1_output_name(const char *rom_path, char out[600]);
