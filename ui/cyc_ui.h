// The in-game interface as the window calls it: the pause menu, the toast and
// the save-state browser with rewind, drawn over the picture on the main
// thread. The window creates it once after its renderer (cyc_ui_init) and
// ends it when the loop ends (cyc_ui_shutdown).
#pragma once
#include <SDL2/SDL.h>
#include <cstddef>
#include <cstdint>

#include "ui/cyc_ui_host.h"
#include "ui/cyc_ui_menu.h"

// True when the menu and the state browser were built over `host` and drawing
// started on `renderer`; false (with a message on stderr) leaves no menu.
bool cyc_ui_init(SDL_Window *window, SDL_Renderer *renderer, const cyc_ui_host *host);
void cyc_ui_shutdown();
// Draws the open menu, the toast or the state browser over the picture.
void cyc_ui_render();
void cyc_ui_process_event(const SDL_Event *event);
// Whether any interface view is open (menu, state browser, the game's menu).
bool cyc_ui_menu_open();
void cyc_ui_toggle_menu();
// Opens the save-state browser (0) or rewind (1) and closes the menu; false
// without a menu or when the view refused to open.
bool cyc_ui_open_states(int rewind);
// 0 toggle, 1 back, 2 up, 3 down, 4 left, 5 right, 6 accept.
void cyc_ui_nav(int code, bool repeat);
// Sets or clears (null) the toast.
void cyc_ui_set_toast(const char *title, const char *body);

// For tests: makes the next cyc_ui_init fail at the SDL2 platform backend
// (1) or the SDL_Renderer backend (2); 0 fails neither. The 1.86 backends
// never fail on their own.
void cyc_ui_force_start_failure(int which);

// Rewind and the state browser (cyc_state_ui_configure, _reset,
// _capture_due, _frame, _picture, _status, ...).
#include "ui/cyc_state_ui.h"
