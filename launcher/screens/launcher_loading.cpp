// qarn_launcher_run_loading: a 760 x 540 window with the CRT backdrop and a
// centred card (box art, name, the callback's status line, an endless bar,
// Cancel) while the embedding program starts up elsewhere. The cancel flag
// only goes from 0 to 1; the screen keeps asking the callback until it
// answers non-zero, so the program decides when a cancelled start has
// stopped. Each frame lasts at least 16 ms.
#include "launcher/screens/launcher_loading.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/core/qarn_launcher_c.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {
namespace {

// Polls the embedding program's progress callback once per frame and shows its status text until
// it gives a final answer. qarn_launcher_run_loading opens the window, sets up ImGui and loops
// through events, callback and drawing; draw_card only reports a press of its button. Cancel
// requests from the window, the card, the platform or a debug script merge into one flag, which
// the next callback call receives. Without a window or a renderer, drain_cancelled takes the
// loop's place, so the callback is still run to its end.
constexpr int kStatusSize = 256;
// An event type that the loop below treats exactly like SDL_QUIT.
constexpr uint32_t kCloseEvent = 0x7FFFFFF0;

const char *tr(const char *text) { return launcher_i18n_text(text); }

// The card's contents, top to bottom.
void draw_card(const LauncherTexture &boxart, const char *name, const char *status, bool cancelled,
               bool *cancel_pressed) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Height 0 lets the card fit its contents. The width is 560 at most; a viewport 500 wide gives
    // 468.
    ImGui::SetNextWindowSize(ImVec2(std::min(vp->Size.x - 32.0f, 560.0f), 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##game_startup", nullptr, flags)) {
        if (boxart.id && boxart.width > 0 && boxart.height > 0) {
            // Fits the art into 220 x 240 with its proportions kept: 440 x 240 gives min(0.5, 1)
            // and is drawn 220 x 120. Smaller art is enlarged in the same way. The size test above
            // also keeps the divisors from being zero.
            const float scale = std::min(220.0f / boxart.width, 240.0f / boxart.height);
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(boxart.id)),
                         ImVec2(boxart.width * scale, boxart.height * scale));
        }
        ImGui::TextUnformatted(name);
        ImGui::Spacing();
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(status[0] ? status : tr("Starting game…"));
        ImGui::PopTextWrapPos();
        qarn_imgui_progress_bar(-static_cast<float>(ImGui::GetTime()), ImVec2(-1, 12), "");
        if (!cancelled) {
            if (ImGui::Button(tr("Cancel"))) *cancel_pressed = true;
        } else {
            ImGui::TextUnformatted(tr("Canceling startup…"));
        }
    }
    // ImGui requires End even when Begin returned false.
    ImGui::End();
}

// Without a window: asks the callback with cancel set every 16 ms until it
// ends; the start-up has no screen, so the result is -1.
int drain_cancelled(QarnLauncherLoadingFn progress, void *user) {
    char status[kStatusSize];
    for (;;) {
        // Cleared before each call, so a callback that writes nothing leaves an empty string and
        // not the previous text.
        std::memset(status, 0, sizeof status);
        if (progress(user, 1, status, kStatusSize)) return -1;
        SDL_Delay(16);
    }
}

}  // namespace
}  // namespace qui

int qarn_launcher_run_loading(const char *title, const QarnLauncherCGameConfig *game, const char *assets_dir,
                              QarnLauncherLoadingFn progress, void *user) {
    using namespace qui;
    if (!progress) return -1;
    char status[kStatusSize];
    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, title ? title : "", 760, 540)) return drain_cancelled(progress, user);
    if (game && game->icon_path) launcher_platform_set_icon(&platform, game->icon_path);
    s_assets_directory = assets_dir ? assets_dir : "";
    LauncherTheme theme{};
    launcher_theme_for_game(&theme, game ? game->platform_id : nullptr);
    // Points at a local, so it has to be cleared before this function returns.
    g_th = &theme;

    int answer = -1;
    bool backends = false;
    if (qarn_imgui_check_version()) {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        backends = qarn_imgui_gl_backends_init(platform.window, platform.gl_context);
        LauncherTexture boxart = launcher_texture_load(
            asset(boxart_image(game && game->game_panel ? game->game_panel->boxart_path : nullptr)).c_str());
        const LauncherFontPaths fonts = launcher_font_paths();
        const char *script = std::getenv("VIZ_LOADING_SCRIPT");
        const bool scripted = script && script[0];
        if (scripted) launcher_debug_init_script(script);
        const char *name = title ? title : "Nintendo 64";
        LauncherRouter router{};
        router.platform = &platform;
        bool cancel = false;
        float font_scale = 0;
        while (backends) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                // An event held back from ImGui is still tested for closing below.
                if (!qarn_key_defer_hold(&router.keys, e)) ImGui_ImplSDL2_ProcessEvent(&e);
                if (e.type == SDL_QUIT || e.type == kCloseEvent ||
                    (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                    cancel = true;
            }
            std::memset(status, 0, sizeof status);
            if (platform.quit_requested) cancel = true;
            // Asked before drawing, so the card shows this frame's status and a final answer ends
            // the loop without another frame. A press of Cancel further down therefore reaches the
            // callback in the next round.
            answer = progress(user, cancel ? 1 : 0, status, kStatusSize);
            if (answer) break;
            launcher_platform_refresh_metrics(&platform);
            // font_scale starts at 0, so the first frame sets up the fonts and later ones only do
            // so when the scale changes. This has to happen before NewFrame, as the font atlas
            // must not change during a frame.
            if (platform.ui_scale != font_scale) {
                apply_scale(theme, platform.ui_scale, fonts.text.c_str(), fonts.cjk.c_str(), fonts.symbol.c_str(),
                            fonts.emoji.c_str(), fonts.extra_symbol.c_str());
                font_scale = platform.ui_scale;
            }
            qarn_imgui_gl_renderer_new_frame();
            qarn_imgui_gl_platform_new_frame();
            // Sits between the platform's new frame, which sets the display size, and
            // ImGui::NewFrame, which reads it; earlier it would be overwritten, later it would
            // miss this frame.
            if (platform.window && platform.ui_scale != 1.0f && platform.logical_w > 0 && platform.logical_h > 0)
                apply_logical_display(platform, router);
            ImGui::NewFrame();
            const ImGuiViewport *vp = ImGui::GetMainViewport();
            draw_crt_background(vp->Pos, vp->Size);
            bool pressed = false;
            draw_card(boxart, name, status, cancel, &pressed);
            if (pressed) cancel = true;
            ImGui::Render();
            route_frame_drawn(router);  // a quick tap's release
            glViewport(0, 0, platform.drawable_w, platform.drawable_h);
            glClearColor(theme.background.r, theme.background.g, theme.background.b, theme.background.a);
            glClear(GL_COLOR_BUFFER_BIT);
            qarn_imgui_gl_render(ImGui::GetDrawData());
            // The hook gets a null model here and is called for phase 1 only, after the card is
            // drawn and before the picture is presented.
            if (s_host_frame) s_host_frame(s_host_frame_context, nullptr, &platform, 1);
            if (scripted && launcher_debug_step_pending(&platform)) cancel = true;
            launcher_platform_present(&platform);
            SDL_Delay(16);
        }
        // Freeing the texture and shutting down the renderer need the GL context, and the backends
        // need the ImGui context, so DestroyContext comes after both and the platform closes last.
        launcher_texture_free(&boxart);
        if (backends) qarn_imgui_gl_backends_shutdown();
        ImGui::DestroyContext();
    }
    g_th = nullptr;
    s_assets_directory.clear();
    launcher_platform_close(&platform);
    // A context that could not be set up shows nothing; the start-up still ends.
    return backends ? answer : drain_cancelled(progress, user);
}
