// The in-game overlay: a private ImGui context on the window's SDL renderer
// with the SDL2 platform backend, drawing the pause menu, its toast, the
// save-state browser and the game's own menu. The context is made current at
// every entry point, so it never mixes with another. A failed start leaves
// the menu built (it still answers open/toggle/nav) and draws nothing.
// ImGui 1.86 reads keys as a state per frame: a key released in the frame it
// went down in would never be seen, so such a release is held back
// (qarn_key_defer) and handed over after this frame's drawing.
#include <cstdio>
#include <cstring>

#include "ui/cyc_ui.h"
#include "ui/qarn_imgui_compat.h"
#include "ui/qarn_key_defer.h"
#include "ui/runtime_ui_imgui.h"
#include "cyc/cyc_session.h"

namespace {
const cyc_host_extras_table *s_game_extras;
bool s_ready;
SDL_Renderer *s_ren;
ImGuiContext *s_ctx;
int s_force_failure;

// Keys that went down since the last NewFrame, and the releases held back.
QarnKeyDefer s_keys;

void make_current() {
    if (s_ctx) ImGui::SetCurrentContext(s_ctx);
}
}  // namespace

void cyc_ui_force_start_failure(int which) { s_force_failure = which; }

bool cyc_ui_init(SDL_Window *window, SDL_Renderer *renderer, const cyc_ui_host *host) {
    s_game_extras = host ? host->extras : nullptr;
    if (!cyc_ui_menu_create(host)) {
        std::fprintf(stderr, "cyc ui: the runtime menu could not be created\n");
        return false;
    }
    if (!qarn_imgui_check_version()) return false;
    ImGuiContext *previous = ImGui::GetCurrentContext();
    s_ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(s_ctx);
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    auto fail = [&]() {
        ImGui::DestroyContext(s_ctx);
        s_ctx = nullptr;
        ImGui::SetCurrentContext(previous);
        return false;
    };
    if (s_force_failure == 1 || !ImGui_ImplSDL2_InitForSDLRenderer(window)) {
        std::fprintf(stderr, "cyc ui: ImGui SDL2 platform initialization failed\n");
        return fail();
    }
    if (s_force_failure == 2 || !qarn_imgui_renderer_init(renderer)) {
        std::fprintf(stderr, "cyc ui: ImGui SDL_Renderer2 initialization failed\n");
        ImGui_ImplSDL2_Shutdown();
        return fail();
    }
    s_ren = renderer;
    cyc_state_ui_init(renderer, host);
    s_ready = true;
    return true;
}

void cyc_ui_shutdown() {
    if (s_ready) {
        cyc_state_ui_shutdown();
        make_current();
        qarn_imgui_backends_shutdown();
        ImGui::DestroyContext(s_ctx);
        s_ctx = nullptr;
        s_ren = nullptr;
        s_ready = false;
    }
    qarn_key_defer_reset(&s_keys);
    cyc_ui_menu_destroy();
}

// Hands the held-back releases to ImGui; the next frame starts clean.
void flush_deferred() {
    qarn_key_defer_flush(&s_keys, [](const SDL_Event &e, void *) { ImGui_ImplSDL2_ProcessEvent(&e); }, nullptr);
}

void cyc_ui_process_event(const SDL_Event *event) {
    if (!s_ready || !event) return;
    make_current();
    if (!qarn_key_defer_hold(&s_keys, *event)) ImGui_ImplSDL2_ProcessEvent(event);
    cyc_state_ui_event(event);
}

bool cyc_ui_menu_open() {
    QarnRuntimeUi *ui = cyc_ui_runtime();
    if (qarn_runtime_ui_is_open(ui) || cyc_state_ui_is_open()) return true;
    return cyc_ui_game_menu_open();
}

void cyc_ui_toggle_menu() {
    QarnRuntimeUi *ui = cyc_ui_runtime();
    if (!ui) return;
    if (cyc_state_ui_is_open()) cyc_state_ui_close();
    else if (qarn_runtime_ui_is_open(ui)) qarn_runtime_ui_close(ui);
    else qarn_runtime_ui_open(ui);
}

bool cyc_ui_open_states(int rewind) {
    QarnRuntimeUi *ui = cyc_ui_runtime();
    if (!ui) return false;
    const bool ok = cyc_state_ui_open(rewind != 0);
    if (ok) qarn_runtime_ui_close(ui);
    return ok;
}

void cyc_ui_nav(int code, bool repeat) {
    if (cyc_ui_game_menu_open() || cyc_state_ui_is_open()) return;
    qarn_runtime_ui_handle_input(cyc_ui_runtime(), static_cast<uint32_t>(code), 1, repeat ? 1 : 0);
}

void cyc_ui_set_toast(const char *title, const char *body) {
    if (QarnRuntimeUi *ui = cyc_ui_runtime()) qarn_runtime_ui_set_toast(ui, title, body);
}

void cyc_ui_render() {
    QarnRuntimeUi *ui = cyc_ui_runtime();
    if (!s_ready || !ui) return;
    const bool game = cyc_ui_game_menu_open();
    if (!qarn_runtime_ui_is_open(ui) && !qarn_runtime_ui_toast_visible(ui) && !game && !cyc_state_ui_is_open()) {
        make_current();
        flush_deferred();
        return;
    }
    cyc_ui_menu_refresh();
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(s_ren, &lw, &lh);
    SDL_Rect viewport;
    SDL_RenderGetViewport(s_ren, &viewport);
    SDL_RenderSetLogicalSize(s_ren, 0, 0);
    SDL_RenderSetViewport(s_ren, nullptr);
    make_current();
    ImGuiIO &io = ImGui::GetIO();
    const ImGuiConfigFlags nav = ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    if (game) io.ConfigFlags |= nav;
    else io.ConfigFlags &= ~nav;
    qarn_imgui_backends_new_frame();
    ImGui::NewFrame();
    qarn_runtime_ui_render_imgui(ui);
    cyc_state_ui_render();
    if (s_game_extras && s_game_extras->window_hook) s_game_extras->window_hook(s_game_extras->user);
    ImGui::Render();
    flush_deferred();
    qarn_imgui_backends_render(ImGui::GetDrawData());
    if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(s_ren, lw, lh);
    SDL_RenderSetViewport(s_ren, &viewport);
    SDL_SetRenderDrawBlendMode(s_ren, SDL_BLENDMODE_NONE);
}
