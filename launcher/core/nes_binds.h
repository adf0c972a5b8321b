// The NES keyboard bindings of the launcher in keybinds.ini: players 1-4
// (eight buttons each: up, down, left, right, a, b, start, select), the
// Zapper options (mouse aiming, crosshair) and twelve camera keys. One
// process-wide copy, filled from the file on first use; each change rewrites
// its one key in place through the INI key writer, so hand edits elsewhere
// in the file survive. Keys are SDL scancodes (0 unbound), names in the file.
//
// The default file is written only when no file exists (created beside it and
// linked into place, never over a file); a file that exists but cannot be
// read is left alone and the defaults stay in memory. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The bindings one read fills.
struct QuiNesBinds {
    int32_t keys[4][8];
    int32_t zapper_mouse, zapper_crosshair;
    int32_t camera[12];
    uint8_t camera_seen[12];
};

// Defaults: players 1-2 their keys, 3-4 unbound, Zapper on, camera defaults,
// nothing seen.
void qui_nes_binds_defaults(QuiNesBinds *b);
// Reads a file's text over b: lines cut at 255 characters (the rest of a
// longer line is not read), "#"/";" comments, case-sensitive sections
// "player1".."player4", "zapper", "camera"; lower-cased keys.
void qui_nes_binds_read_text(QuiNesBinds *b, std::string_view text);
// The whole default file's text.
std::string qui_nes_binds_default_text();

// Loads the defaults, then the file (adding the camera keys it lacks), or
// creates the default file when none exists; marks the store initialised.
void qui_nes_binds_init(const char *path);
// Player 0..3, button 0..7; 0 outside.
int32_t qui_nes_binds_get(const char *path, int player, int button);
// Stores and rewrites "[player<n>]" key; nothing outside the ranges.
void qui_nes_binds_set(const char *path, int player, int button, int32_t scancode);
// The default of players 0-1; 0 for others and buttons above 7.
int32_t qui_nes_binds_default(int player, int button);
// Players 0-1 back to the defaults, 2-3 unbound; all eight keys rewritten.
void qui_nes_binds_reset(const char *path, int player);
// The Zapper flags (either out may be null).
void qui_nes_zapper_get(const char *path, int32_t *mouse, int32_t *crosshair);
// Stores both as 0/1 and rewrites "mouse" and "crosshair" ("true"/"false")
// in [zapper]; loads nothing first.
void qui_nes_zapper_set(const char *path, int32_t mouse, int32_t crosshair);
// Camera key 0..11; 0 outside.
int32_t qui_nes_camera_bind_get(const char *path, int index);
void qui_nes_camera_bind_set(const char *path, int index, int32_t scancode);
// All twelve camera keys back to their defaults, each rewritten.
void qui_nes_camera_bind_reset(const char *path);
