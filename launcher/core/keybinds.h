// The generic keybinds.ini of the family's consoles without a binding file of
// their own: eight players x sixteen buttons (a, b, x, y, l, r, start, select,
// up, down, left, right, l2, r2, l3, r3), read over memory once per launcher
// phase, changed in memory and written whole on save. Codes are SDL
// scancodes, 513..517 mouse buttons 1..5, 0 unbound.
//
// Writes replace the file atomically (a crash leaves the old file or the new
// one); the default file is created only when none exists, and a file that
// exists but cannot be read is never replaced at init. Process-wide state,
// main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One table as a file holds it: the codes and the players 3-8 whose section
// was present (bit p - 1 for player p).
struct QarnuiKeybinds {
    int32_t binds[8][16];
    uint32_t extra_players;
};

// The defaults: players 1 and 2 the same keys, 3-8 unbound, no marks.
void qarnui_keybinds_defaults(QarnuiKeybinds *k);
// Reads a file's text over k (values not in the text keep what k held).
void qarnui_keybinds_read_text(QarnuiKeybinds *k, std::string_view text);
// The file's text for k: header, players 1 and 2, then each of players 3-8
// that is marked or has a bound key.
std::string qarnui_keybinds_text(const QarnuiKeybinds *k);
// "keybinds.ini" in the folder of path (a path with "/" or "\"), else in the
// working folder; also when the folder and name would pass 511 characters.
std::string qarnui_keybinds_path_for(const char *path);

// Sets the file's path, clears the marks and reads the file over memory
// ("[Keybinds] Loaded %s" on stdout); creates it from memory when none exists.
void qarnui_keybinds_init(const char *path);
// Writes the file from memory; "[Keybinds] Wrote %s" after success. 1 on
// success, 0 when the file could not be replaced (the old one stays).
int qarnui_keybinds_save();
// The table (8 rows of 16 codes).
const int32_t (*qarnui_keybinds_get())[16];
int qarnui_keybinds_button_count();
// The file key of button 0..15, "?" outside.
const char *qarnui_keybinds_button_name(int button);
// Players 1..8 (any other number means player 1); buttons 0..15 (0 or
// nothing outside).
int32_t qarnui_keybinds_get_button(int player, int button);
void qarnui_keybinds_set_button(int player, int button, int32_t code);
int32_t qarnui_keybinds_default_button(int player, int button);
void qarnui_keybinds_reset_player(int player);
// The player's button mask over a keyboard state of 512 bytes (one a
// scancode, non-zero down): bit 0 r, 1 l, 2 x, 3 a, 4 right, 5 left, 6 down,
// 7 up, 8 start, 9 select, 10 y, 11 b. Only codes 1..511 index the state
// (mouse codes set no bit); 0 for a null state.
uint32_t qarnui_keybinds_read_player(const uint8_t *state, int player);
