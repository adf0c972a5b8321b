// The binding model: the one layer the controller screens talk to about
// player bindings. It picks the console's binding store from the system
// profile's id, routes every read, change and reset to it and keeps the
// labels the screens draw (key, alternate key, pad and alternate pad labels
// per player and button, the NES camera keys and the hotkeys) in the model.
// Labels are snapshots of the stores, each a terminated text of at most 31
// characters; the model keeps no binding codes of its own.
//
// A game that keeps its bindings in the settings record (keybinds_backed, as
// this game does) has no NES keybinds file: the load reads only the Zapper
// options from the record and neither reads nor creates keybinds.ini.
//
// Module state: the configuration and binding-file paths of the last load,
// borrowed from the game description. Players are 1..8 unless stated;
// out-of-range players, buttons, slots and indexes change nothing. Main
// thread only.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_keymap.h"
#include "launcher/core/launcher_model.h"

// The launcher's button order of the generic consoles (the SNES order, the
// 3DO's eleven and the GBA's ten buttons) mapped to the generic file's ids.
extern const int kKbIndexSnes[12];
extern const int k3doKbIndex[11];
extern const int kGbaKbIndex[10];

// Records both paths (null or empty: "config.ini" and the console's default
// binding file), loads the console's store, refreshes every label, the camera
// labels and the hotkeys. Called once per launcher phase after
// launcher_model_init.
void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path);
// The binding-file path of the last load as given (borrowed; may be null or
// empty, meaning the console's default name).
const char *launcher_binds_keybinds_path();
// Refreshes players 1..8's labels from the store.
void launcher_binds_refresh(LauncherModel *m);
void reload_player_display(LauncherModel *m, int player);

void launcher_binds_set_button(LauncherModel *m, int player, int button, int32_t code);
// zad/ps2 and gb/gbc: slot 0 primary, 1 alternate.
void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int32_t code);
// n64: one binding of the N64 store (kind 1 a key; others go to the pad
// device when the player is on a gamepad).
void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int32_t kind, int32_t code);
// A pad binding: kind 0 none, 1 button, 2 axis; index; direction (<0 negative).
void launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int kind, int index, int direction);
void launcher_binds_set_pad_button_slot(LauncherModel *m, int player, int button, int slot, int kind, int index,
                                        int direction);
void launcher_binds_reset_player(LauncherModel *m, int player);
// zad/ps2: writes the ZAD keyboard file whole, then the player's labels.
void launcher_binds_save_zad_keyboard(LauncherModel *m, int player);

// NES camera keys 0..11 (only with a keybinds file, keybinds_backed clear).
void launcher_binds_refresh_camera(LauncherModel *m);
void launcher_binds_set_camera(LauncherModel *m, int index, int32_t code);
void launcher_binds_reset_camera(LauncherModel *m);
// Writes both Zapper flags to the NES binding file of the last load.
void launcher_binds_set_zapper(int mouse, int crosshair);

// The label of a pad binding into a label cell.
void genesis_pad_label(int kind, int index, int direction, char out[kLauncherLabel]);
