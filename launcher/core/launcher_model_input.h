// The model's input operations behind the controller screens: each player's
// source (none, keyboard, gamepad, PS1 mouse, GunCon) and pad mode with the
// resets they imply, deadzone, mouse and gyro settings, the player tabs and
// their controller ports, and the capture state through which a screen waits
// for the next key, pad input, hotkey or camera key.
//
// Invariants: player indexes are clamped into 0..7 before use; at most one of
// the button, hotkey and camera captures is active at a time (an assist
// capture may run beside a camera capture); captured codes are stored only in
// the model's settings copy (pad codes in the host vocabulary's encoding:
// button + 1, 100 + 2 x axis + direction, 1000 + button mask). Every
// operation does nothing (or answers 0, -1, null or "None") without a model.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_model.h"

// Sources: 0 none, 1 keyboard, 2 gamepad, 3 PS1 mouse, 4 GunCon.
enum : int32_t { LAUNCHER_SRC_NONE, LAUNCHER_SRC_KEYBOARD, LAUNCHER_SRC_GAMEPAD, LAUNCHER_SRC_MOUSE, LAUNCHER_SRC_GUNCON };

// Sets a player's source. A pointer source not offered becomes none; a
// gamepad records pad_index, name ("Gamepad" when null, 63 characters) and
// guid (39 characters); on "snes" it takes the pad from every other seat.
void launcher_model_set_source(LauncherModel *m, int player, int type, int pad_index, const char *name,
                               const char *guid);
// Player 1's source on the dashboard, pairing the PS1 mouse with the second
// port for one-player PS1 games.
void launcher_model_set_primary_source(LauncherModel *m, int type, int pad_index, const char *name, const char *guid);
// Steps the source to the next offered one (pad identity kept).
void launcher_model_cycle_player_src(LauncherModel *m, int player);
// The source's display text (model storage or static); "None" without a model.
const char *launcher_model_player_src_label(const LauncherModel *m, int player);
int launcher_model_source_is_pointer(int type);
int launcher_model_mouse_source_available(const LauncherModel *m);
int launcher_model_guncon_source_available(const LauncherModel *m);
int launcher_model_negcon_mode_available(const LauncherModel *m);

void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode);
// The buttons a player binds under its pad mode (0..24; 12 without profile).
int launcher_model_active_button_count(const LauncherModel *m, int player);
void launcher_model_set_deadzone(LauncherModel *m, int player, int value);
void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta);

void launcher_model_set_mouse_source(LauncherModel *m, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel *m);
void launcher_model_toggle_mouse_invert_y(LauncherModel *m);
void launcher_model_set_mouse_bind(LauncherModel *m, int button, int pad_button);
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value);

// PS1 mouse pairing of one-player games: the port holding the mouse (1, 2 or
// 0), the other seat's player (0, 1 or -1), and moving the mouse to a port.
int launcher_model_mouse_pair_available(const LauncherModel *m);
int launcher_model_mouse_pair_port(const LauncherModel *m);
int launcher_model_mouse_pair_pad_seat(const LauncherModel *m);
void launcher_model_set_mouse_pair_port(LauncherModel *m, int port);

int launcher_model_visible_player_count(const LauncherModel *m);
// Tab count (0 when hidden or single), the current tab, its setter (0..7).
int launcher_model_player_tabs(const LauncherModel *m);
int launcher_model_player_tab(const LauncherModel *m);
void launcher_model_set_player_tab(LauncherModel *m, int tab);
// The controller port a tab shows; -1 when there is none.
int launcher_model_controller_port(const LauncherModel *m, int tab);
// The game's fixed controller on that port, or null.
const QarnLauncherCFixedController *launcher_model_fixed_controller(const LauncherModel *m, int port);
int launcher_model_dashboard_tabbed(const LauncherModel *m);
// The largest room this game hosts (2..8); asks the netplay table when it can.
int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag);

// Capture begins (see the source for which capture ends which).
void launcher_model_begin_capture(LauncherModel *m, int button);
void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel *m, int button);
void launcher_model_begin_map_all(LauncherModel *m);
void launcher_model_map_all_advance(LauncherModel *m);
void launcher_model_begin_assist_capture(LauncherModel *m, int index, int pad);
void launcher_model_begin_hk_capture(LauncherModel *m, int hotkey);
void launcher_model_begin_camera_capture(LauncherModel *m, int key);
// Stores a captured key or pad code; the capture stays active.
void launcher_model_set_captured_key(LauncherModel *m, int32_t code);
void launcher_model_set_captured_pad(LauncherModel *m, int32_t code);
// The pad code of an assist binding captured from a pad button: button + 1,
// or 1000 + (1 << button) for the mask binding; 0 for a button outside 0..31
// (and for the mask binding's button 31, whose code would not fit).
int32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int index, int button);
void launcher_model_cancel_capture(LauncherModel *m);
void launcher_model_cancel_hk_capture(LauncherModel *m);
void launcher_model_cancel_camera_capture(LauncherModel *m);

// The player's 24 key and pad codes from the defaults (games that keep their
// bindings in the settings record); the unlocked assist keys and every assist
// pad code from the game's defaults.
void launcher_model_reset_player_bindings(LauncherModel *m, int player);
void launcher_model_reset_assist_bindings(LauncherModel *m);
