// The scripted frame loop of the launcher entry's tests (backend_double.h).
#include "tests/launcher/core/backend_double.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_backend.h"
#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"

// One global script steers a run and records what it saw. launcher_backend_run lets an optional
// hook fill the script, notes the assets folder, model and theme it was given, then either runs
// frame_loop or writes the scripted values once and returns the action. Nothing here resets the
// script, so calls and the recorded fields carry over from run to run.
BackendScript g_backend_script;

namespace {
std::string g_assets;

void draw_pattern(const LauncherPlatform *p, int frame, int view) {
    // glClear obeys the scissor box, so a box left enabled would keep the first clear from
    // covering the whole drawable.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, p->drawable_w, p->drawable_h);
    glClearColor(static_cast<float>(frame % 256) / 255.0f, static_cast<float>(16 * view) / 255.0f, 0x5A / 255.0f,
                 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts rows from the bottom, so the top band of a 600-row drawable starts at 592.
    glScissor(0, p->drawable_h - kFramePatternBand, p->drawable_w, kFramePatternBand);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

int frame_loop(const BackendScript &s, LauncherPlatform *p, LauncherModel *m) {
    launcher_debug_init();
    launcher_debug_set_netplay_handler(s.netplay_handler);
    for (int frame = 0; frame < s.max_frames; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                p->quit_requested = 1;
        // Exits are tested before the frame's work: an action set during a frame is still printed
        // and presented, then returned at the next one. On the last allowed frame it is lost and
        // the loop returns close. An action wins over a quit.
        if (m->action != LAUNCHER_ACTION_NONE) return m->action;
        if (p->quit_requested) return LAUNCHER_ACTION_CLOSE;
        if (s.on_frame) s.on_frame(m, frame);
        launcher_model_poll_prepare_disc(m);
        launcher_platform_refresh_metrics(p);
        // Drawn before the step, so the back buffer holds this frame's pattern until present.
        draw_pattern(p, frame, m->view);
        if (m->setup_job_running) {
            if (launcher_debug_step_pending(p)) p->quit_requested = 1;
        } else {
            launcher_debug_step(p, m);
        }
        std::printf("frame=%d view=%d job=%d action=%d size=%dx%d\n", frame, m->view, m->setup_job_running, m->action,
                    p->drawable_w, p->drawable_h);
        // Flushed per frame so that a reader on a pipe gets each line at once.
        std::fflush(stdout);
        launcher_model_start_pending_mod_import(m);
        launcher_platform_present(p);
    }
    return LAUNCHER_ACTION_CLOSE;
}
}  // namespace

void launcher_backend_set_assets_directory(const char *folder) {
    g_assets = folder ? folder : "";
    g_backend_script.assets_after = g_assets;
}

int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme) {
    BackendScript &s = g_backend_script;
    // The hook is a weak symbol whose address is null when no program defines it.
    if (backend_script_prepare) backend_script_prepare(&s);
    ++s.calls;
    s.assets_during = g_assets;
    s.super_nintendo = model->super_nintendo;
    s.background_r = theme->background.r;
    if (s.observe) s.observe(model);
    // The frame loop ignores the one-shot fields below, including the scripted action.
    if (s.frames) return frame_loop(s, platform, model);
    if (s.clear_rom) model->rom_path[0] = '\0';
    if (!s.rom_path.empty()) safe_copy(model->rom_path, s.rom_path.c_str());
    // Copied even when empty, unlike the chosen path above.
    safe_copy(model->rom_patch_cache, s.patch_cache.c_str());
    safe_copy(model->restart_exe, s.restart_exe.c_str());
    if (s.quit) model->quit_requested = 1;  // a quit asked during initialisation stays
    if (s.window_scale) model->settings.window_scale = s.window_scale;
    if (s.fill_launch) {
        model->settings.launch.valid = 1;
        model->settings.launch.session_id = 77;
        safe_copy(model->settings.launch.peer, "127.0.0.1:7000");
    }
    if (s.logical_w) platform->logical_w = s.logical_w;
    if (s.logical_h) platform->logical_h = s.logical_h;
    model->action = s.action;
    return s.action;
}
