// Replay capture: every windowed offline frame recorded into a rolling
// history of "CYCREPLAY 2" segments (header, one save-state checkpoint,
// per-frame input, event and hash lines) with the settings file and the mod
// selection beside each segment, written by the diagnostics library's
// background writer. The window loop drives it; headless runs do not record.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

// Re-reads whether the committed mod plan allows recording; the new value.
int cyc_replay_mods_applied();
// The settings file copied beside each segment (the window's config.ini;
// null or "" keeps no copy).
void cyc_replay_set_config_path(const char *path);
// 1 when recording started; reads the ZUVUDOZ_REPLAY_* knobs once.
int cyc_replay_init(const char *program_name);
void cyc_replay_set_policy(int policy);
void cyc_replay_frame_begin(const u8 pads_in[2], const u8 raw_input[4], const u8 pads_out[2]);
void cyc_replay_frame_end();
// Online frames: recording pauses and resumes with a new segment.
void cyc_replay_suspend(const char *reason);
int cyc_replay_report(const u32 *pixels, int width, int height, const char *text, char *path_out,
                      size_t path_size);
void cyc_replay_shutdown();
int cyc_replay_active();
const char *cyc_replay_path();
