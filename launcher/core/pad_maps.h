// The pad maps of the Super Nintendo member (its "GamepadMap" names in the
// configuration file) and of the ZAD family (pad names of its pad store), as
// the binding model calls them.
#pragma once

#include "launcher/core/launcher_model.h"

// Configuration index of each launcher button of the SNES (up, down, left,
// right, A, B, X, Y, L, R, start, select).
extern const int kSnesUiToGamepadConfig[12];

// Player 0..7's twelve pad names in configuration order, defaults where the
// file has none (cells of 48 bytes).
void snes_gamepad_read_config_order(int player, char names[12][48]);
// Writes player 0..7's default names.
void snes_gamepad_reset_player(int player);
// Binds launcher button 0..11 of player 0..7 and renders its pad label.
void snes_gamepad_set_button(LauncherModel *m, int player, int button, int kind, int index, int direction);
// The display label of a pad name, cut to 31 characters.
void snes_gamepad_label(const char *name, char out[kLauncherLabel]);
// zad/ps2: fills the missing pad names of gamepad players from the pad store.
void launcher_binds_hydrate_zad_pad_names(LauncherModel *m);
