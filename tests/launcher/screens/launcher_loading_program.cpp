// The loading screen's test program: runs qarn_launcher_run_loading with a
// callback chosen by the first argument and reports on stdout (flushed):
// "frame N width W shows TEXT" every 10th frame from the host frame hook
// (the card's width and the glyphs it drew), "cancel at call N" when the
// callback first sees cancel, and "result R calls N frames F" at the end.
//   first5   the callback answers 5 at once
//   null     no callback
//   status   a status line; after cancel, 30 more calls, then 9
//   plain    no status line; as status otherwise
//   notitle  as plain with a null title
//   narrow   as status; the hook makes the window 400 x 300 at frame 25
//   boxart   as status, with a description whose game panel names the box
//            art LOADING_BOXART (unset: none); the frame lines end with
//            "image 1" when the card drew a picture, else "image 0"; the
//            callback answers 7 after frame 10
#include <SDL.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/launcher_platform.h"
#include "launcher/screens/launcher_imgui.h"
#include "launcher/screens/launcher_loading.h"
#include "tests/launcher/screens/dialog_probe.h"

namespace {

struct Run {
    std::string mode;
    int calls = 0, frames = 0, cancel_at = -1, after_cancel = 0;
};

int callback(void *user, int cancel, char *status, int size) {
    Run *r = static_cast<Run *>(user);
    ++r->calls;
    if (r->mode == "first5") return 5;
    if (r->mode == "status" || r->mode == "narrow" || r->mode == "boxart") std::snprintf(status, size, "Loading stage 3 of 7");
    if (cancel && r->cancel_at < 0) {
        r->cancel_at = r->calls;
        std::printf("cancel at call %d\n", r->calls);
        std::fflush(stdout);
    }
    if (cancel && ++r->after_cancel > 30) return 9;
    if (r->mode == "boxart" && r->frames > 10) return 7;
    return 0;
}

void hook(void *context, LauncherModel *, LauncherPlatform *platform, int phase) {
    Run *r = static_cast<Run *>(context);
    if (phase != 1) return;
    ++r->frames;
    if (r->mode == "narrow" && r->frames == 25) SDL_SetWindowSize(platform->window, 400, 300);
    if (r->frames % 10) return;
    ImGuiWindow *w = ImGui::FindWindowByName("##game_startup");
    int images = 0;
    if (w)
        for (const ImDrawCmd &cmd : w->DrawList->CmdBuffer)
            images += cmd.ElemCount > 0 && cmd.TextureId != ImGui::GetIO().Fonts->TexID;
    std::printf("frame %d width %.0f shows %s%s\n", r->frames, w ? w->Size.x : -1.0f,
                w ? drawn_glyphs(w->DrawList).c_str() : "",
                r->mode == "boxart" ? (images ? " image 1" : " image 0") : "");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    Run run;
    run.mode = argc > 1 ? argv[1] : "status";
    qarn_launcher_set_host_frame_hook(hook, &run);
    const char *title = run.mode == "notitle" ? nullptr : "Vorlen 2 starting";
    QarnLauncherCGamePanel panel{};
    panel.boxart_path = std::getenv("LOADING_BOXART");
    QarnLauncherCGameConfig game{};
    game.platform_id = "nes";
    game.game_panel = &panel;
    const int result = qarn_launcher_run_loading(title, run.mode == "boxart" ? &game : nullptr, SDL_GetBasePath(),
                                                 run.mode == "null" ? nullptr : callback, &run);
    std::printf("result %d calls %d frames %d\n", result, run.calls, run.frames);
    return 0;
}
