// The ZAD and PS2 keyboard layout of keybinds.ini: five players, 24 inputs,
// a primary and an alternate key each, one process-wide table loaded on first
// use and written on every change; single-player keyboard profile files.
// Codes: 0 none, 1..511 SDL scancodes, 513..517 mouse buttons 1..5. Players
// are 0..4, inputs 0..23; out-of-range arguments change nothing and read 0.
// A file that exists but cannot be read is never written over.
#pragma once

#include <cstdint>

extern "C" {

// Keeps count (1..5) rows of 24 codes as the first players' defaults (codes
// outside 1..511 become none); any other count or null rows drops them.
// Either way the next operation reads the file again. With host defaults only
// those players' keys are written, key by key, into the existing file.
void qui_zad_binds_host_defaults(const int32_t *rows, int count);
// Loads the layout: defaults first, a missing file written, an existing one
// read (a file without counted lines replaced by the defaults).
void qui_zad_binds_init(const char *path);
int32_t qui_zad_binds_get(const char *path, int player, int input);
int32_t qui_zad_binds_get_slot(const char *path, int player, int input, int slot);
// Sets the primary key (slot 0) or the alternate (slot 1); a non-zero code
// equal to the input's other key clears that one. Writes the file.
void qui_zad_binds_set(const char *path, int player, int input, int32_t code);
void qui_zad_binds_set_slot(const char *path, int player, int input, int slot, int32_t code);
void qui_zad_binds_save(const char *path);
// The player's primaries back to the defaults, alternates none; writes.
void qui_zad_binds_reset(const char *path, int player);
// The player's default key (the host's when given); slot 1 gives 0.
int32_t qui_zad_binds_default_key(int player, int input, int slot);
// 1 when the player's keys are the defaults and no alternate is set.
int qui_zad_binds_is_default(const char *path, int player);
// Profile files (one player). save: 1 when written; 0 for an empty name or a
// failed write. load: 1 when the file had the player's (or player 1's) row
// and a counted line, the row then replacing the player's keys (file
// written); else 0. matches: 1 when that row equals the player's keys.
int qui_zad_binds_save_profile(const char *path, int player, const char *file);
int qui_zad_binds_load_profile(const char *path, int player, const char *file);
int qui_zad_binds_matches_profile(const char *path, int player, const char *file);
// 1 when the file has a counted line and holds the current primaries of
// every (host) player; an input missing from it counts as different.
int qui_zad_binds_check_saved(const char *path);

}  // extern "C"
