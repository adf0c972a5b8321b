// The window's control-port commands (ping, pause and steps, scripted input,
// memory, cheats, save states, screenshots, picture width, window size,
// quit) and the window services they act through. The handlers live in
// cyc_sdl_commands.cpp; the services are the window run's (cyc_sdl.cpp).
#pragma once
#include <SDL2/SDL.h>
#include <cstdint>

// Registers the host commands in their order (before the chat's).
void cyc_sdl_register_commands();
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
// Frames left of a key's hold (0 when none; 0 for scancodes out of range).
uint32_t cyc_sdl_key_hold_left(int scancode);
