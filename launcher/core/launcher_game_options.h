// Per-game options of the launcher's settings, game and saves panels:
// integer scaling, HD pack, MSU-1 music, the audio device, the window scale
// and audio rate labels, the skip-launcher setting with its confirmation,
// and the game's native battery save (import from a file, clear with a
// backup). Capability-guarded toggles change nothing without the
// capability; setters and labels always act. Writers do nothing without a
// model. Main thread only.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_model.h"

void launcher_model_toggle_integer_scale(LauncherModel *m);
void launcher_model_toggle_hdpack(LauncherModel *m);
void launcher_model_toggle_msu1(LauncherModel *m);
// Store the folder cut to 511 characters (null stores "").
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path);
void launcher_model_set_msu1_dir(LauncherModel *m, const char *path);
// Stores the device name cut to 127 characters (null: the system default).
void launcher_model_set_audio_device(LauncherModel *m, const char *name);
// The device name, or "(system default)".
const char *launcher_model_audio_device_label(const LauncherModel *m);
// "%dx" of the window scale (0 or less shows 1) and "%d Hz" of the rate, in
// 16-byte buffers of the operation valid until its next call.
const char *launcher_model_scale_label(const LauncherModel *m);
const char *launcher_model_freq_label(const LauncherModel *m);

// Skip launcher: on turns off at once; off raises the confirmation.
void launcher_model_request_skip_toggle(LauncherModel *m);
void launcher_model_skip_confirm(LauncherModel *m);
void launcher_model_skip_cancel(LauncherModel *m);

// The battery-save path for the chosen ROM (the game's callback, else its
// fixed path); null without a model or when the game names none.
const char *launcher_model_native_save_path(const LauncherModel *m);
// Follows the chosen ROM with the game's exact battery-save size
// (native_save_size) when the game gives one; otherwise leaves it as it is.
// launcher_model_set_rom calls it after every choice.
void launcher_model_refresh_native_save_size(LauncherModel *m);
// Size in bytes of the file at a UTF-8 path; -1 when the path is empty or
// the file cannot be opened or sized.
int64_t launcher_native_save_size(const char *path);
// Replaces the battery save by source (the old one kept as "<save>.bak");
// every outcome sets save_status and writes one line to stderr.
void launcher_model_import_sram(LauncherModel *m, const char *source);
// Copies the save to "<save>.bak" and removes it only when the copy
// succeeded; a missing save or an unopenable backup changes nothing.
void launcher_model_clear_sram(LauncherModel *m);
