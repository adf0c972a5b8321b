// The window's control-port commands (ping, pause and steps, scripted input,
// memory, cheats, save states, screenshots, picture width, window size,
// quit) and the window services they act through. The handlers live in
// cyc_sdl_commands.cpp; the services are the window run's (cyc_sdl.cpp).
#pragma once
#include <SDL2/SDL.h>
#include <cstdint>

struct cyc_settings;

// Registers the host commands in their order (before the chat's).
void cyc_sdl_register_commands();
// The frames a key, pad or action hold of the control port lasts: at least
// 1, at most 36000 (ten minutes).
uint32_t cyc_sdl_hold_frames(int32_t frames);
// Whether the frame loop runs a frame while paused: a step is pending.
bool cyc_sdl_step_due();
// Called by the frame loop after each emulated frame: counts a pending step
// down and answers it when its frames have run.
void cyc_sdl_step_frame_done();
// Forgets a pending step without answering (the run ends).
void cyc_sdl_commands_reset();

// ---- Window services (cyc_sdl.cpp) ----
long cyc_sdl_frames_done();
void cyc_sdl_set_frames_done(long frames);
bool cyc_sdl_paused();
void cyc_sdl_set_paused(bool paused);
// Ends the frame loop after this iteration (the normal end of the run).
void cyc_sdl_stop();
SDL_Window *cyc_sdl_window();
SDL_Renderer *cyc_sdl_renderer();
// The current picture (the game's picture callback, else the runtime's).
const uint32_t *cyc_sdl_picture(int *w, int *h);
// The game image path.
const char *cyc_sdl_image();
// Whether the window has the in-game menu.
bool cyc_sdl_has_menu();
// Whether the last cyc_sdl_picture came from the runtime's renderer.
bool cyc_sdl_picture_rendered();
// What the state report shows of the window.
struct cyc_sdl_view {
    bool menu_open;
    bool toast_up;
    const char *toast_title, *toast_body;
    bool vsync_active;
    int pad_count;
    SDL_GameController *const *pads;
    const char (*pad_guid)[40];
    const cyc_settings *settings;
};
void cyc_sdl_view_get(cyc_sdl_view *out);
// The Zapper aimed by commands (true) or by the mouse (false).
void cyc_sdl_set_zapper_override(bool on);
bool cyc_sdl_zapper_override();
// A window point in NES picture coordinates (-1, -1 outside the picture).
void cyc_sdl_zapper_point(int wx, int wy, int *nes_x, int *nes_y);
// Attaches the virtual controller when it is not there yet and reopens the
// game controllers so that it is assigned like a real one; false when SDL
// cannot make it.
bool cyc_sdl_vpad_attach();
// Frames left of a key's hold (0 when none; 0 for scancodes out of range).
uint32_t cyc_sdl_key_hold_left(int scancode);
