// The scripted frame loop of the launcher entry's tests (backend_double.h).
#include "tests/launcher/core/backend_double.h"

#include <cstring>

#include "launcher/core/launcher_backend.h"
#include "launcher/core/launcher_text.h"

BackendScript g_backend_script;

namespace {
std::string g_assets;
}

void launcher_backend_set_assets_directory(const char *folder) {
    g_assets = folder ? folder : "";
    g_backend_script.assets_after = g_assets;
}

int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme) {
    BackendScript &s = g_backend_script;
    if (backend_script_prepare) backend_script_prepare(&s);
    ++s.calls;
    s.assets_during = g_assets;
    s.super_nintendo = model->super_nintendo;
    s.background_r = theme->background.r;
    if (s.observe) s.observe(model);
    if (s.clear_rom) model->rom_path[0] = '\0';
    if (!s.rom_path.empty()) safe_copy(model->rom_path, s.rom_path.c_str());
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
