// The runtime rows of the launcher's settings: audio rate and volume, the
// high-quality sound processor, rewind, run-ahead, record replay, skip FMV
// and turbo loads; the start-from list a game may offer (save slots or
// files to start from); and the texts shown when the netplay library
// refuses to start a match. While the start-from offer is off every query
// answers as for an empty list. Writers do nothing without a model; labels
// live in static storage overwritten by the next call. Main thread only.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_model.h"

// Rewind presets; initialisation keeps the settings among them.
extern const int32_t kRewindDepths[4];
extern const int32_t kRewindIntervals[6];

// 32000 -> 44100 -> 48000 -> 32040 -> 32000 (others give 32000); the new
// rate, 0 without a model.
int32_t launcher_model_cycle_freq(LauncherModel *m);
// Volume plus delta, clamped to 0..100.
void launcher_model_volume_delta(LauncherModel *m, int32_t delta);
void launcher_model_toggle_spu_hq(LauncherModel *m);

void launcher_model_toggle_rewind_enabled(LauncherModel *m);
void launcher_model_cycle_rewind_depth(LauncherModel *m);
const char *launcher_model_rewind_depth_label(const LauncherModel *m);
void launcher_model_cycle_rewind_interval(LauncherModel *m);
const char *launcher_model_rewind_interval_label(const LauncherModel *m);
void launcher_model_set_run_ahead(LauncherModel *m, int32_t frames);

// Record replay is offered and the game does not own the settings.
bool launcher_model_record_replay_available(const LauncherModel *m);
// The description's tooltip, or null when empty.
const char *launcher_model_record_replay_tooltip(const LauncherModel *m);
void launcher_model_toggle_record_replay(LauncherModel *m);
void launcher_model_toggle_skip_fmv(LauncherModel *m);
// The new value, 0 without a model.
int32_t launcher_model_toggle_turbo_loads(LauncherModel *m);

// The start-from list.
bool launcher_model_start_from_available(const LauncherModel *m);
// Copies up to 48 entries (null or a negative count gives 0), clears the
// selection and stores the game's two-word context (zero without one).
void launcher_model_set_start_entries(LauncherModel *m, const LauncherStartEntry *entries, int32_t count,
                                      const uint64_t *context);
int32_t launcher_model_start_count(const LauncherModel *m);
// The entry, or null for an invalid index or with the offer off.
const LauncherStartEntry *launcher_model_start_entry(const LauncherModel *m, int32_t index);
// The selected index, -1 when none, invalid or the offer is off.
int32_t launcher_model_start_selected(const LauncherModel *m);
// Clears the selection while record replay is on.
void launcher_model_start_sync(LauncherModel *m);
// What the game starts from: 1 with the slot in *slot, 2 with the file in
// *path (pointing into the model), 0 for nothing. Outputs may be null;
// *slot is -1 and *path null unless they are set.
int32_t launcher_model_start_handover(const LauncherModel *m, int32_t *slot, const char **path);

// The text shown under the lobby for a start-failure code of the netplay
// library; relay_via_ice picks between the two "relay_unavailable" texts.
// Null for other, empty or null codes.
const char *launcher_model_relay_error_text(const char *code, int relay_via_ice);
