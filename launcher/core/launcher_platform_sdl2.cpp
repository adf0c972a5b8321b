// The launcher window over SDL2: opening with the two fits, the metrics,
// the icon, presenting and closing. The fits and the metrics are plain
// functions of their inputs (launcher_platform.h); open and refresh feed
// them from SDL and the VIZ_FORCE_* variables.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_services.h"

namespace {

bool g_hidden_window = false;
bool g_quit_sdl = true;

float env_force_scale() { return launcher_force_scale_parse(std::getenv("VIZ_FORCE_SCALE")); }

bool env_usable_bounds(int *w, int *h) { return launcher_force_usable_bounds_parse(std::getenv("VIZ_FORCE_USABLE_BOUNDS"), w, h); }

bool scripted_hidden() { return std::getenv("VIZ_SCRIPT") && std::getenv("VIZ_TEST_HIDDEN"); }

void quit_sdl_if_asked() {
    if (!g_quit_sdl) return;
    launcher_input_shutdown();
    SDL_Quit();
}

// The usable area of display 0 for the first fit; false when unknown.
bool display0_usable(int *w, int *h) {
    if (env_usable_bounds(w, h)) return true;
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return false;
    *w = r.w;
    *h = r.h;
    return true;
}

void second_fit(LauncherPlatform *p, int req_w, int req_h) {
    const float f = p->pointer_factor > 0 ? p->pointer_factor : 1.0f;
    SDL_Rect area{};
    bool known = env_usable_bounds(&area.w, &area.h);
    if (!known) {
        const int display = SDL_GetWindowDisplayIndex(p->window);
        known = display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0 && area.w > 0 && area.h > 0;
    }
    if (!known) {
        if (f != 1.0f) {
            SDL_SetWindowSize(p->window, static_cast<int>(req_w * f), static_cast<int>(req_h * f));
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            launcher_platform_refresh_metrics(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    const LauncherPlacement pl =
        launcher_second_fit(req_w, req_h, f, area.x, area.y, area.w, area.h, top, left, bottom, right);
    SDL_SetWindowSize(p->window, pl.w, pl.h);
    SDL_SetWindowPosition(p->window, pl.x, pl.y);
    if (pl.maximise) SDL_MaximizeWindow(p->window);
    launcher_platform_refresh_metrics(p);
}

}  // namespace

void launcher_platform_set_hidden_window(int hidden) { g_hidden_window = hidden != 0; }

void launcher_platform_set_quit_sdl(int quit) { g_quit_sdl = quit != 0; }

float launcher_force_scale_parse(const char *text) {
    if (!text || !*text) return 0;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !(v > 1.0 && v <= 4.0)) return 0;
    return static_cast<float>(v);
}

bool launcher_force_usable_bounds_parse(const char *text, int *w, int *h) {
    if (!text || !*text) return false;
    int a = 0, b = 0;
    if (std::sscanf(text, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
    *w = a;
    *h = b;
    return true;
}

void launcher_first_fit(int req_w, int req_h, int usable_w, int usable_h, int *out_w, int *out_h) {
    *out_w = req_w;
    *out_h = req_h;
    if (req_w <= 0 || req_h <= 0 || usable_w <= 0 || usable_h <= 0) return;
    const int aw = usable_w - 64, ah = usable_h - 64;
    if (aw <= 0 || ah <= 0 || (req_w <= aw && req_h <= ah)) return;
    const float s = std::min(static_cast<float>(aw) / static_cast<float>(req_w),
                             static_cast<float>(ah) / static_cast<float>(req_h));
    if (!(s > 0.0f && s < 1.0f)) return;
    const int sw = static_cast<int>(static_cast<float>(req_w) * s);
    const int sh = static_cast<int>(static_cast<float>(req_h) * s);
    if (sw <= 819 && aw > 819) {
        *out_w = 820;
    } else {
        const int w = std::min(sw, aw);
        *out_w = w > 0 ? w : req_w;
    }
    if (ah >= 600 && sh < 600) {
        *out_h = 600;
    } else {
        const int h = std::min(sh, ah);
        *out_h = h > 0 ? h : req_h;
    }
}

LauncherPlacement launcher_second_fit(int req_w, int req_h, float factor, int area_x, int area_y, int area_w,
                                      int area_h, int top, int left, int bottom, int right) {
    const float f = factor > 0 ? factor : 1.0f;
    const int tw = static_cast<int>(static_cast<float>(req_w) * f);
    const int th = static_cast<int>(static_cast<float>(req_h) * f);
    const int margin = static_cast<int>(16.0f * f) * 2;
    const int aw = area_w - left - right - margin;
    const int ah = area_h - top - bottom - margin;
    LauncherPlacement pl{tw, th, 0, 0, false};
    if (aw > 0 && ah > 0 && (tw > aw || th > ah)) {
        pl.w = std::min(tw, aw);
        pl.h = std::min(th, ah);
        pl.maximise = true;
    }
    pl.x = std::max(area_x + left + (area_w - (left + pl.w + right)) / 2, area_x + left);
    pl.y = std::max(area_y + top + (area_h - (top + pl.h + bottom)) / 2, area_y + top);
    return pl;
}

LauncherMetrics launcher_metrics_compute(int w, int h, int dw, int dh, float dpi, float forced_scale) {
    float s = 1.0f;
    if (w > 0 && dw > 0) {
        const float r = static_cast<float>(dw) / static_cast<float>(w);
        s = r > 1.001f ? r : (dpi > 0 ? std::max(r, dpi / 96.0f) : r);
    } else if (dpi > 0) {
        s = std::max(dpi / 96.0f, 1.0f);
    }
    const bool forced = forced_scale > 0;
    if (forced) s = forced_scale;
    LauncherMetrics m{w, h, s, 1.0f};
    if (s > 1.0f && w > 0 && (w == dw || forced)) {
        m.logical_w = static_cast<int>(static_cast<float>(dw) / s);
        m.logical_h = static_cast<int>(static_cast<float>(dh) / s);
        if (m.logical_w > 0) m.pointer_factor = static_cast<float>(w) / static_cast<float>(m.logical_w);
    }
    return m;
}

bool launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height) {
    if (!p) return false;
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("qui:platform_open:begin");
    SDL_SetMainReady();
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2", SDL_HINT_NORMAL);
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_SCALING", "0", SDL_HINT_NORMAL);
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_version v{};
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    int cw = width, ch = height;
    const bool fit = width > 0 && height > 0;
    if (fit) {
        int uw = 0, uh = 0;
        if (display0_usable(&uw, &uh)) launcher_first_fit(width, height, uw, uh, &cw, &ch);
        const float v_scale = env_force_scale();
        if (v_scale > 0) {
            cw = static_cast<int>(static_cast<float>(width) * v_scale);
            ch = static_cast<int>(static_cast<float>(height) * v_scale);
        }
    }
    const bool hidden_test = scripted_hidden();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (hidden_test || g_hidden_window) flags |= SDL_WINDOW_HIDDEN;
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cw, ch,
                                 flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_asked();
        return false;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_asked();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    if (!hidden_test) SDL_RaiseWindow(p->window);
    launcher_platform_refresh_metrics(p);
    if (fit) second_fit(p, width, height);
    launcher_files_set_parent(p->window);
    launcher_boot_timing_mark("qui:platform_open:window+gl_ready");
    return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform *p) {
    if (!p || !p->window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &p->drawable_w, &p->drawable_h);
    float dpi = 0;
    const int display = SDL_GetWindowDisplayIndex(p->window);
    if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) != 0) dpi = 0;
    const LauncherMetrics m = launcher_metrics_compute(w, h, p->drawable_w, p->drawable_h, dpi, env_force_scale());
    p->logical_w = m.logical_w;
    p->logical_h = m.logical_h;
    p->ui_scale = m.ui_scale;
    p->pointer_factor = m.pointer_factor;
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path) {
    if (!p || !p->window || !image_path || !*image_path) return;
    int w = 0, h = 0;
    unsigned char *px = launcher_image_load_rgba(image_path, &w, &h);
    if (!px) return;
    SDL_Surface *s = SDL_CreateRGBSurfaceFrom(px, w, h, 32, w * 4, 0x000000FFu, 0x0000FF00u, 0x00FF0000u,
                                              0xFF000000u);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(px);
}

void launcher_platform_present(LauncherPlatform *p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform *p) {
    if (!p) return;
    launcher_files_set_parent(nullptr);
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    p->gl_context = nullptr;
    if (p->window) SDL_DestroyWindow(p->window);
    p->window = nullptr;
    SDL_GL_ResetAttributes();
    quit_sdl_if_asked();
}
