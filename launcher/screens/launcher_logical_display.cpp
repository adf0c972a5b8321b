// The launcher window mapped onto the interface's logical display: display
// size and framebuffer scale every frame, and the mouse position. 1.86's
// SDL backend polls the pointer in its NewFrame (no position without
// keyboard focus or hover); this runs after it and sets the position in
// logical units: the global pointer when the window has keyboard focus and
// the driver can report it, else the router's last motion event, so clicks
// sent to a hidden window still land where they were aimed.
#include <cstring>

#include "launcher/screens/launcher_screens.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

bool sdl_has_global_mouse(const char *driver) {
    static const char *const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
    if (!driver) return false;
    for (const char *w : kWhitelist)
        if (std::strncmp(driver, w, std::strlen(w)) == 0) return true;
    return false;
}

void apply_logical_display(const LauncherPlatform &p, const LauncherRouter &router) {
    ImGuiIO &io = ImGui::GetIO();
    if (p.window && (SDL_GetWindowFlags(p.window) & SDL_WINDOW_MINIMIZED)) {
        io.DisplaySize = ImVec2(0, 0);
        return;
    }
    io.DisplaySize = ImVec2(static_cast<float>(p.logical_w), static_cast<float>(p.logical_h));
    io.DisplayFramebufferScale = ImVec2(p.ui_scale, p.ui_scale);
    const float r = p.pointer_factor > 0 ? p.pointer_factor : 1.0f;
    if (p.window && sdl_has_global_mouse(SDL_GetCurrentVideoDriver()) && SDL_GetKeyboardFocus() == p.window) {
        // SDL's x11 global position is refreshed only by raw input events,
        // which a server without them never sends: over the window the
        // window's own pointer position (kept by motion events) is used.
        int x = 0, y = 0, wx = 0, wy = 0;
        if (SDL_GetMouseFocus() == p.window) {
            SDL_GetMouseState(&x, &y);
        } else {
            SDL_GetGlobalMouseState(&x, &y);
            SDL_GetWindowPosition(p.window, &wx, &wy);
        }
        qarn_imgui_set_mouse_pos(static_cast<float>(x - wx) / r, static_cast<float>(y - wy) / r);
    } else if (router.have_mouse) {
        qarn_imgui_set_mouse_pos(router.mouse_x, router.mouse_y);
    }
}

}  // namespace qui
