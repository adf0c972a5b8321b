// Stand-in for the in-game interface until it is built: no menu starts, no
// view is ever open, no rewind snapshot is ever due; every other call does
// nothing. The window makes all its calls through this seam already.
#include <cstdio>

#include "ui/cyc_ui.h"

bool cyc_ui_init(SDL_Window *, SDL_Renderer *, const cyc_ui_host *) { return false; }
void cyc_ui_shutdown() {}
void cyc_ui_render() {}
void cyc_ui_process_event(const SDL_Event *) {}
bool cyc_ui_menu_open() { return false; }
void cyc_ui_toggle_menu() {}
void cyc_ui_open_states(int) {}
void cyc_ui_nav(int, bool) {}
void cyc_ui_set_toast(const char *, const char *) {}
void cyc_state_ui_configure(bool, int, int) {}
void cyc_state_ui_reset() {}
bool cyc_state_ui_capture_due(long) { return false; }
void cyc_state_ui_frame(long) {}
void cyc_state_ui_picture(const uint32_t *, int, int) {}
void cyc_state_ui_status(char *buffer, size_t size) {
    if (buffer && size) std::snprintf(buffer, size, "\"state_panel\":false,\"rewind_enabled\":false");
}
