// The panel registry, the host's controls and frame hook, the backend's name
// and assets folder, and the launcher screens' file-scope objects that have
// constructors, defined here in their start-up order (so they are destroyed
// in the reverse order at exit). Later parts of the screens add theirs here,
// at their place in that order.
#include <cstring>

#include "launcher/core/launcher_backend.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings.h"

namespace qui {

// Start-up order: the shader presets, the assets folder, the emoji sprite
// store, the mod binding capture.
std::vector<ShaderPresetEntry> g_shader_presets;
std::string s_assets_directory;
std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup = [] {
    std::unordered_map<std::string, int> map(1);
    map.max_load_factor(1.0f);
    return map;
}();
ModBindingCapture s_mod_binding_capture{};

const LauncherHostControls *s_host_controls = nullptr;
LauncherHostFrameFn s_host_frame = nullptr;
void *s_host_frame_context = nullptr;

namespace {

const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

const LauncherPanel *find_composed(const char *const *list, const char *name, const LauncherModel *model) {
    if (!list || !name) return nullptr;
    for (const char *const *n = list; *n; ++n) {
        if (std::strcmp(*n, name) != 0) continue;
        const LauncherPanel *row = launcher_panel_find(name);
        return row && launcher_panel_available(row, model) ? row : nullptr;
    }
    return nullptr;
}

}  // namespace qui

const LauncherPanel *launcher_panels_all() { return qui::kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *name) {
    if (!name) return nullptr;
    for (const LauncherPanel *row = qui::kPanelRegistry; row->name; ++row)
        if (std::strcmp(row->name, name) == 0) return row;
    return nullptr;
}

int launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model) {
    if (!panel) return 0;
    if (!panel->available) return 1;
    return panel->available(model) ? 1 : 0;
}

void qarn_launcher_set_host_controls(const LauncherHostControls *controls) { qui::s_host_controls = controls; }

void qarn_launcher_set_host_frame_hook(LauncherHostFrameFn hook, void *context) {
    qui::s_host_frame = hook;
    qui::s_host_frame_context = context;
}

const char *launcher_backend_name() { return "Dear ImGui"; }

void launcher_backend_set_assets_directory(const char *folder) { qui::s_assets_directory = folder ? folder : ""; }
