// Stand-in for the launcher screens' frame loop until the screens are built:
// each frame pumps SDL's events, refreshes the metrics, clears the window to
// the theme's background, steps the script driver (VIZ_SCRIPT) between
// drawing and presenting, and presents. It ends with the model's ACTION code
// once that is non-zero, or 2 when the window is asked to close.
#include <SDL.h>
#include <SDL_opengl.h>

#include <string>

#include "launcher/core/launcher_backend.h"
#include "launcher/core/launcher_debug.h"

namespace {
std::string g_assets_dir;
}

void launcher_backend_set_assets_directory(const char *folder) { g_assets_dir = folder ? folder : ""; }

int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme) {
    if (!platform || !platform->window || !model) return LAUNCHER_ACTION_CLOSE;
    launcher_debug_init();
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                platform->quit_requested = 1;
        }
        if (model->action != LAUNCHER_ACTION_NONE) return model->action;
        if (platform->quit_requested) return LAUNCHER_ACTION_CLOSE;
        launcher_platform_refresh_metrics(platform);
        const VizColor c = theme ? theme->background : VizColor{0, 0, 0, 1};
        glViewport(0, 0, platform->drawable_w, platform->drawable_h);
        glClearColor(c.r, c.g, c.b, c.a);
        glClear(GL_COLOR_BUFFER_BIT);
        if (model->setup_job_running) {
            if (launcher_debug_step_pending(platform)) platform->quit_requested = 1;
        } else {
            launcher_debug_step(platform, model);
        }
        launcher_platform_present(platform);
        SDL_Delay(10);  // a display without refresh pacing must not spin the CPU
    }
}
