// The window's input helpers that need no window: the virtual pad script
// reader, the mapping of a picture point to the NES picture for the Zapper,
// the quick save-state slot's path and the player-name services' copy rules.
// Everything here is plain data in, plain data out; the window owns the state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One virtual pad step: the whole pad from `frame` on. Bit b of `buttons` is
// SDL controller button b (0..20); axes are leftx, lefty, rightx, righty,
// lefttrigger, righttrigger.
struct cyc_vpad_step {
    int32_t frame;
    uint32_t buttons;
    int16_t axes[6];
};

// Reads a virtual pad script held in memory (lines read 255 characters at a
// time; blank lines, '#' comments and lines without a leading frame number
// skipped; "-" ends a line). Appends the steps in file order. Returns true;
// false at the first input the controller binding parser refuses, with that
// token copied into `bad` (steps read so far stay appended).
bool cyc_vpad_parse(const char *text, size_t size, std::vector<cyc_vpad_step> *steps, char *bad,
                    size_t bad_size);

// Maps a point in picture coordinates (px, py, fractional) of a picture of
// w × h to the NES picture. `origin` is the native picture's left edge inside
// a wider picture (used when w > 256). pic_x/pic_y (may be null) get the
// truncated point inside the picture or -1 each; nes_x/nes_y the NES point
// inside 256 × 240 or -1 each.
void cyc_zapper_map(float px, float py, int w, int h, int origin, int *nes_x, int *nes_y, int *pic_x, int *pic_y);

// The quick slot file: "<base>saves/<name>.<vovodaze|state>". `base` is the
// executable's folder ending in a separator, or null; then the folder of
// `settings_path` with "saves" in place of the file name ("saves" alone when
// it has no separator). The name is the image path's file name ("game" when
// empty, at most 511 characters) cut at its last '.' unless that is the first
// character. False when the path does not fit `size` (at most 1200).
bool cyc_slot_path(const char *base, const char *settings_path, const char *image, bool fds, char *out,
                   size_t size);
// The folder part of a slot path (everything before the last separator).
void cyc_slot_folder(const char *slot_path, char *out, size_t size);

// The file beside `settings_path` named `name` (replacing the text after the
// last '/' or '\\'); `name` alone when there is no separator. False when it
// does not fit.
bool cyc_sibling_path(const char *settings_path, const char *name, char *out, size_t size);

// The player-name services' rules on a PlayerName field: store copies the
// name (at most 63 characters), "Player" for null or ""; load copies the
// field into `buffer` and is true when it is not empty (false for a null
// buffer or size 0).
void cyc_player_name_store(char (&field)[64], const char *name);
bool cyc_player_name_load(const char (&field)[64], char *buffer, size_t size);
