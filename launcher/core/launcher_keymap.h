// The family runtimes' 21 hotkeys as the launcher shows and rebinds them: key
// texts in the "KeyMap" section of the game's configuration file (config.ini),
// display texts in the model's hotkey_labels, and for the PS1 and PS2 members
// the scancodes of the four assist hotkeys tied to KeyMap keys. Every write
// goes through the one INI key writer (launcher_ini_kv_write), which keeps
// every other line of the file; the runtime's own settings writer carries the
// section over verbatim.
//
// Module state: the configuration path of the last launcher_keymap_set_path,
// borrowed (it points into the game description); null or empty means
// "config.ini" in the working folder. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "launcher/core/launcher_model.h"

// Records the configuration path (borrowed, may be null).
void launcher_keymap_set_path(const char *config_path);
// The path writes and loads use ("config.ini" when none was recorded).
const char *launcher_keymap_path();

// The load step of the binding model: default labels, the PS1/PS2 assist
// defaults, then the KeyMap section of the recorded file. A missing or
// unreadable file leaves the defaults.
void launcher_keymap_load(LauncherModel *m);
// Applies the KeyMap section of a configuration text over the labels and
// assist keys (the reading half of the load).
void launcher_keymap_apply(LauncherModel *m, std::string_view text);

// Writes hotkey 0..20's key text ("Ctrl+", "Alt+", "Shift+" for the
// modifier state, then SDL's key name; "None" for keycode 0 or a nameless
// key) into KeyMap and updates its label ("(unbound)" for "None"). A failed
// write is silent; the label changes anyway. Other indexes do nothing.
void launcher_binds_set_hotkey(LauncherModel *m, int index, int32_t keycode, uint16_t modifiers);
// PS1/PS2 only, slot 0..3 below assist_count: writes the scancode's name
// ("None" for 0 or a nameless code) into KeyMap and stores the scancode.
void launcher_binds_set_assist_key(LauncherModel *m, int slot, int32_t scancode);

// The KeyMap key of hotkey 0..20 and its default text; "" beyond.
const char *launcher_hotkey_key(int index);
const char *launcher_hotkey_default(int index);
