// The settings view (launcher view 1) and its panels: the layout in one or
// two columns (a tab bar on the ZAD profile), the display panel with its
// shader presets, the audio panel with the mod's audio buffer row, the
// system panel (BIOS or the host's system files), the input switches and
// the solar sensor. Every change goes through a launcher_model_ operation
// except the few settings fields the rows own (sound on, render thread).
// Main thread only, inside an ImGui frame unless said otherwise.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/screens/launcher_imgui.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_settings_rows.h"

namespace qui {

// --- Settings view (launcher_settings_view) ---
void draw_settings(LauncherModel *model, const LauncherTheme &theme);
// The ZAD pages (General 0, Display 1, PGXP 2) and whether PGXP is offered.
void draw_zad_settings_page(LauncherModel *model, const LauncherTheme &theme, int page);
bool zad_has_pgxp_page(const LauncherModel *model);

// --- Display panel (launcher_display_panel) ---
// What the display panel may show, from the model's offers; rows the game
// description cannot offer (antialiasing, skip FMV, the aspect tag and
// texts, hidden rows) stay false or empty.
struct DisplayOffers {
    bool window_size, renderer_choice, renderer_flag, render_scale, automatic_quality, antialiasing, texture_filter,
        screen_kind, scanlines, fmv_filter, frame_interp, skip_fmv, rewind, aspect_list, builtin_aspects, shader,
        scaling_filter, affine_filter, frame_blend, vsync, vrr, run_ahead, display_layouts, integer_scale, hd_pack,
        hide_linear_filter, hide_smooth_motion, aspect_experimental;
    const char *aspect_row_label, *aspect_row_tooltip;
};
DisplayOffers display_offers(const LauncherModel *model);
// Any row beyond the basic ones (the panel is "tall").
bool display_tall(const DisplayOffers &offers);
// The extended rows that switch to the full list.
bool display_full_list(const DisplayOffers &offers);
void panel_video_draw(LauncherModel *model, const LauncherTheme &theme);
void draw_display_controls(LauncherModel *model, const LauncherTheme &theme);
void draw_display_controls_offered(LauncherModel *model, const LauncherTheme &theme, const DisplayOffers &offers);
// The folder name the full list shows: the text after the last separator
// that is followed by more text ("packs/smb/" gives "smb/").
std::string hd_pack_shown_name(const char *folder);
// The HD pack folder pick of the basic list.
PickRequest hd_pack_pick_request();

// --- Shader presets (launcher_shader_presets) ---
struct ShaderPresetEntry {
    std::string label;
    std::string path;  // generic form
};
extern std::vector<ShaderPresetEntry> g_shader_presets;
// Rebuilds g_shader_presets from the shader assets folder (resolved once).
void refresh_shader_presets();
// The label of a path relative to the shader folder ("crt/crt-geom.glslp"
// gives "Crt Crt Geom").
std::string shader_preset_label(const std::string &relative_generic);
bool shader_path_matches(const std::string &preset_path, const char *stored);
// The text stored for a preset: "assets/shaders/<relative>" on the assets
// base, the path relative to the working folder otherwise, the full path
// when it cannot be made relative.
std::string shader_stored_path(const LauncherModel *model, const std::string &preset_path);
PickRequest shader_pick_request();
// Opens a folder in the desktop's file manager (SDL_OpenURL of its file
// URL unless a test installs its own); a failure is ignored.
extern void (*g_open_folder_url)(const char *url);
void draw_shader_row(LauncherModel *model, const LauncherTheme &theme);

// --- Audio panel (launcher_audio_panel) ---
bool audio_tall(const LauncherModel *model);
void panel_audio_draw(LauncherModel *model, const LauncherTheme &theme);
void draw_audio_controls(LauncherModel *model, const LauncherTheme &theme);
void draw_audio_buffer_setting(LauncherModel *model, const LauncherTheme &theme);
PickRequest msu1_pick_request();

// --- System panel (launcher_system_panel) ---
int avail_system(const LauncherModel *model);
void panel_system_draw(LauncherModel *model, const LauncherTheme &theme);
// The BIOS pick (title null or empty: "Select BIOS file"); its callback
// hands a chosen path to launcher_model_request_bios_path.
PickRequest bios_pick_request(LauncherModel *model, const char *title, bool embedded);
void request_bios_picker(LauncherModel *model, const char *title, bool embedded);
// Whether a host entry's capacity is drawn (2..65536) and whether a chosen
// folder fits it (shorter than the capacity).
bool host_entry_usable(const LauncherHostSystemEntry &entry);
bool host_folder_fits(const char *folder, uint64_t capacity);
// A folder picked for host entry `index`: written into its buffer when it
// fits, then the host is asked for the ROM to use; false when ignored.
bool host_folder_chosen(LauncherModel *model, const LauncherHostControls *controls, int index, const char *folder);

// --- Input and solar panels (launcher_input_panels) ---
int avail_input(const LauncherModel *model);
void panel_input_draw(LauncherModel *model, const LauncherTheme &theme);
void draw_input_controls(LauncherModel *model, const LauncherTheme &theme);
int avail_solar(const LauncherModel *model);
void panel_solar_draw(LauncherModel *model, const LauncherTheme &theme);

}  // namespace qui
