// The game window: the window options handed over by the start-up, the
// pre-launch step (config.ini, the game's view mode), the start-failure
// message box and the windowed run itself (cyc_sdl_main): SDL window and
// renderer, the audio device, the control port, and one loop iteration per NES
// frame on the main thread, paced to the frame rate on the performance
// counter. One window per process; everything runs on the main thread except
// SDL's audio callback.
#pragma once
#include <cstddef>
#include <cstdint>

// Stores one window option ("--exit-after", "--config", "--tcp", "--hidden",
// "--uncapped", "--pause-unfocused", "--paused", "--virtual-pad",
// "--mods-root", and the launcher choice of the command line, "--launcher"
// or "--no-launcher"); the flags get an empty value; other names are ignored.
void cyc_sdl_option(const char *name, const char *value);
// The ROM image path (at most 1,023 characters; null gives "").
void cyc_sdl_image_path(const char *path);
// The present-out PNG sequence: file name pattern and interval in presents.
void cyc_sdl_present_out(const char *path, long every);
// Marks the run as driven by an input script (cyc_input_apply) instead of the
// keyboard.
void cyc_sdl_set_scripted(bool scripted);

// Asks for a PNG of the whole window at the next picture drawn; the control
// port's request `id` is answered with the path and size, or the error.
void cyc_sdl_request_screenshot(const char *path, int32_t id);

// Loads config.ini (created with the defaults when missing), logs the
// settings and hands the game its view mode. `rom_path` (in/out, `rom_size`
// bytes) and `fds_bios` (the command line's disk-system BIOS, null when none)
// are for the launcher; `fds_override` and `bios` (null when empty) are
// outputs. Returns 0 to go on, 2 on a refusal.
int cyc_sdl_prelaunch(char *rom_path, size_t rom_size, const char *fds_bios, uint16_t *fds_override,
                      const char **bios);

// The start-failure box: notes "error title=... text=..."; false (no box)
// with --hidden or SDL_VIDEODRIVER "dummy" or "offscreen", else whether SDL
// showed it.
bool cyc_sdl_error_box(const char *title, const char *text);

// The windowed run; `title_source` names the game, `scale` replaces
// WindowScale when positive. Returns 0 normal end, 1 SDL, window or renderer
// failure, 2 --uncapped without a positive --exit-after, 3 the loop ended
// while a netplay session was active.
int cyc_sdl_main(const char *title_source, int scale);

// The window's title for a title source: the text after the last '/' or
// '\\' (at most 255 characters), cut at its last '.' when the source had a
// separator and the dot is not the first character.
void cyc_sdl_title(const char *source, char *out, size_t size);

// The window size for a picture of tex_w × tex_h at `scale` on a display
// whose usable area is usable_w × usable_h (title bar already taken off);
// usable sizes of 0 or less mean no display information.
void cyc_sdl_fit_window(int scale, int tex_w, int tex_h, int usable_w, int usable_h, int *w, int *h);


// Hold counters of the control port, in frames left (0 ends a hold at once;
// indices out of range are ignored): a key by scancode 1..511 (reads as down,
// and a synthetic key-up is sent when the count runs out); a virtual-pad
// button 0..20 (pressed now, released when the count runs out); an NES button
// 0..15 (player 1 then player 2, each a, b, select, start, up, down, left,
// right); a game button 0..3 (player 1 L, R, player 2 L, R); a shortcut 0..6.
void cyc_sdl_hold_key(int scancode, uint32_t frames);
void cyc_sdl_hold_pad_button(int button, uint32_t frames);
void cyc_sdl_hold_action(int index, uint32_t frames);
void cyc_sdl_hold_game_button(int index, uint32_t frames);
void cyc_sdl_hold_shortcut(int index, uint32_t frames);
// Whether the --virtual-pad controller is attached.
bool cyc_sdl_virtual_pad_attached();
// The Zapper's crosshair point in picture coordinates, -1 each when none.
void cyc_sdl_zapper_aim(int *x, int *y);

// Set by the runtime after a lobby match: the next pre-launch runs the
// launcher whatever skips it; cleared when the launcher runs.
extern bool cyc_sdl_force_launcher;
// The netplay glue's player name: store sets PlayerName (null or "" gives
// "Player", at most 63 characters); load copies it and is true when it is
// not empty.
void cyc_sdl_net_name_store(const char *name);
bool cyc_sdl_net_name_load(char *buffer, size_t size);
