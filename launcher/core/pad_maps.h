// The pad maps of the family's other consoles as the binding model calls
// them: the Super Nintendo member's per-player "GamepadMap" names and saved
// "Controller.<GUID>" mappings in the game's configuration file, and the
// ZAD (PS1, PS2) and N64 pad profiles kept per pad model in their pad stores.
// They tie the model's gamepad players to attached pads (LauncherPadInfo of
// the platform layer) and keep pad names, instances and deadzones in step.
//
// Every write to the configuration file goes through launcher_ini_kv_write;
// names from devices and users are written with control characters turned
// into spaces, and a GUID that is not printable or holds "]" names no
// section, so no value can become another line. The launcher_binds_
// operations do nothing for another console, an out-of-range player or a
// player without a GUID. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"

// Configuration index of each launcher button of the SNES (up, down, left,
// right, A, B, X, Y, L, R, start, select).
extern const int kSnesUiToGamepadConfig[12];
// The default pad name of each configuration index.
extern const char *const kSnesGamepadDefaultControls[12];

// A device's or user's pad name made safe for a line-based file: copied
// into dst (cut to size - 1) with every control character a space.
void launcher_pad_name_clean(char *dst, int size, const char *src);

// --- SNES "GamepadMap" and "Controller.<GUID>" ---
// Equality ignoring the case of ASCII letters.
bool snes_same_ci(std::string_view a, std::string_view b);
// Player 0..7's key in "GamepadMap": "Controls", then "ControlsP2".."ControlsP8".
std::string snes_gamepad_player_key(int player);
// Player 0..7's twelve pad names in configuration order, defaults where the
// file has none (cells of 48 bytes).
void snes_gamepad_read_config_order(int player, char names[12][48]);
// The reading half over a file's text.
void snes_gamepad_read_text(std::string_view text, int player, char names[12][48]);
// Writes player 0..7's names joined with ", " under its "GamepadMap" key.
void snes_gamepad_write_config_order(int player, char names[12][48]);
// Writes player 0..7's default names.
void snes_gamepad_reset_player(int player);
// Binds launcher button 0..11 of player 0..7 (kind 0 unbound, 1 SDL button
// 0..14, 2 trigger axis 4 or 5 with a direction >= 0) and renders its pad
// label; anything else changes nothing.
void snes_gamepad_set_button(LauncherModel *m, int player, int button, int kind, int index, int direction);
// The display label of a pad name, cut to 31 characters.
void snes_gamepad_label(const char *name, char out[kLauncherLabel]);
// The key's value in the "Controller.<GUID>" section (cut to size - 1);
// 1 when found and non-empty, else 0 with out emptied.
int snes_profile_get(const char *guid, const char *key, char *out, int size);
// The reading half over a file's text.
int snes_profile_get_text(std::string_view text, const char *guid, const char *key, char *out, int size);
// Players 1..8 below: 1 when the player's GUID has saved "Controls", else
// whether it has a saved "Name".
int launcher_binds_snes_profile_exists(const LauncherModel *m, int player);
// Saves the player's mapping, deadzone and name under its GUID.
void launcher_binds_save_snes_gamepad(LauncherModel *m, int player);
// Names the player's pad (saved as the user's name).
void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name);
// Empties the GUID's saved entry; the player's current mapping stays.
void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player);
// Copies the GUID's saved mapping to the player; deadzone (10 when none
// saved) and name; refreshes the player's labels.
void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player);
// Ties attached pads to gamepad players (a remembered instance first, then
// the first free pad of the player's GUID, or any pad for a player without
// one) and fills pad names.
void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherPadInfo *pads, int count);

// --- ZAD and N64 pad profiles ---
// zad/ps2: fills the missing pad names of gamepad players from the pad store.
void launcher_binds_hydrate_zad_pad_names(LauncherModel *m);
// PS1 only: gives pads to gamepad players (attached ones, else the store's
// known ones) and refreshes instances and names.
void launcher_binds_sync_zad_pad_sources(LauncherModel *m, const LauncherPadInfo *pads, int count);
// zad/ps2, player index 0..7 (clamped): stored name and deadzone, labels.
void launcher_binds_apply_zad_pad_profile(LauncherModel *m, int player_index);
void launcher_binds_save_zad_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_zad_gamepad(LauncherModel *m, int player, const char *name);
// Deletes the GUID's entry; every gamepad player on it goes to the keyboard.
void launcher_binds_delete_zad_gamepad(LauncherModel *m, int player);
// PS1 only, before PLAY: pads for gamepad players, then each one's entry saved.
void launcher_binds_prepare_zad_launch(LauncherModel *m, const LauncherPadInfo *pads, int count);
int launcher_binds_zad_known_count();
int launcher_binds_zad_known_at(int index, char *guid, int guid_size, char *name, int name_size);
// 0 for an empty GUID.
int launcher_binds_zad_name_is_custom(const char *guid);
void launcher_binds_save_n64_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player);
// "Controller" with the GUID's last 8 characters ("Controller …%s"), the whole
// GUID when shorter than 8, or alone without one.
void launcher_pad_generated_name(const char *guid, char *out, int size);
