// The Genesis runtime's players in settings.ini: sections [input.p1] to
// [input.p6], each with a keyboard key ("key.<Button> = <scancode>") and a
// pad source ("pad.<Button> = button:<n> | axis:<n>:<+|-> | none") per
// button. One process-wide table loaded on first use; a change rewrites only
// that player's lines and keeps every other line of the file whole. A file
// that exists but cannot be read is never written over. Players 0..5,
// buttons 0..11 (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode);
// others change nothing and read 0. Pad kinds: 0 none, 1 button, 2 axis.
#pragma once

#include <cstdint>

extern "C" {

// Defaults, then the file's sections; sets the loaded flag.
void qui_genesis_binds_init(const char *path);
// The key, 0 for invalid arguments.
int32_t qui_genesis_binds_get_key(const char *path, int player, int button);
// The pad source (zeros for invalid arguments; outputs may be null); returns
// the direction (-1 or +1 for an axis, else 0).
int qui_genesis_binds_get_pad(const char *path, int player, int button, int *kind_out, int *code_out,
                              int *direction_out);
// Store and rewrite the player's section. set_pad keeps a direction (the
// sign of direction, +1 for 0) for kind 2 only.
void qui_genesis_binds_set_key(const char *path, int player, int button, int32_t scancode);
void qui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int code, int direction);
// Player 0 and 1's default keys; 0 for other players.
int32_t qui_genesis_binds_default_key(int player, int button);
// The player's keys and pad sources back to the defaults; rewrites.
void qui_genesis_binds_reset(const char *path, int player);

}  // extern "C"
