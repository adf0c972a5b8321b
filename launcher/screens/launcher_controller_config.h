// The controller configuration view (view 2) and its parts: the sections of
// one player (source and pad profile, deadzone, pak, mouse, motion, camera,
// Zapper), the binding tables with the generic Auto Map, the keyboard
// profiles row and the shortcut editor. Everything runs on the main thread;
// the statics named here last for the process and are exposed so tests can
// read and reset them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/core/kb_profiles.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

// --- The view (launcher_controller_config) ---
void draw_controller_config_view(LauncherModel *model, const LauncherTheme &theme);
void draw_view_sections(LauncherModel *model, const LauncherTheme &theme);
// The display name of a profile's button (its row, else the console's own
// names, else the generic names); never null.
const char *bind_button_name(const LauncherSystemProfile *profile, int button);
// The gyro meter's figures for player 1: sensor in rad/s, output clamped to
// -1536..1536, whether the found pad has a gyro and the caption.
struct GyroReading {
    float sensor, output;
    bool found, has_gyro;
    const char *caption;
};
GyroReading gyro_reading(const LauncherModel *model, const LauncherPadInfo *pads, int count);
// The first enabled, healthy feature that declares camera controls; -1 none.
int camera_feature_index(const LauncherModel *model);
// Rename modal state (process statics).
struct RenameModal {
    char buf[64];
    bool open;
};
extern RenameModal s_snes_rename, s_n64_rename, s_zad_rename;
extern double s_n64_saved_until, s_profile_saved_until;

// --- Binding tables (launcher_bind_tables) ---
extern int s_automap_player;
extern const int kZadGamepadBindOrder[24];
void draw_binding_tables(LauncherModel *model, const LauncherTheme &theme);
// The generic table's column count and the button of cell j.
struct BindGrid {
    int columns;
    bool layout;  // the profile's layout is used
};
BindGrid bind_grid(const LauncherSystemProfile *profile, int cells, float avail, float column_width);
int bind_grid_button(const LauncherSystemProfile *profile, const BindGrid &grid, int cells, int j);
// The ZAD keyboard table's "Also bound to" list for button b, slot s (names
// joined by ", ", cut at the last whole name within 160 bytes); empty when
// the key is unbound or bound once.
std::string zad_also_bound(const LauncherModel *model, int player, int button, int slot);

// --- Keyboard profiles (launcher_kb_profiles) ---
struct KbProfiles {
    int player;
    uint32_t keys_stamp;
    bool dirty;
    char names[64][33];
    int count;
    char selected[33];
    char in_use[33];
    char edit[33];
    bool save_open, rename_open, delete_open;
    char note[200];
    bool note_is_error;
    double note_until;
};
extern KbProfiles g_kb_profiles;
extern int s_kb_profile_load_ok;
extern double s_kb_profile_loaded_until;
// The file request of "Load from file" (ui_pick_file unless a test installs
// a recorder).
using KbPickFileFn = void (*)(LauncherModel *, const char *, std::vector<std::string>, const char *, PickCallback);
extern KbPickFileFn g_kb_pick_file;
// The profile operations the row calls (the launcher_binds_kb_ ones unless a
// test installs a recording double).
struct KbProfileOps {
    int (*save_as)(const LauncherModel *m, int player, const char *name, int overwrite);
    int (*load)(LauncherModel *m, int player, const char *name);
    int (*rename)(const LauncherModel *m, const char *old_name, const char *new_name);
    int (*remove)(const LauncherModel *m, const char *name);
};
extern KbProfileOps g_kb_profile_ops;
void kb_profile_reset_state();
void kb_profile_read(LauncherModel *model, int player);
void kb_profile_note(int code, const char *action, const char *name);
void draw_kb_profile_row(LauncherModel *model, const LauncherTheme &theme, int player);
void draw_kb_load_file_button(LauncherModel *model, int player);
void draw_kb_profile_notes(const LauncherTheme &theme);

// --- Shortcuts (launcher_shortcuts) ---
bool assist_pad_column_available(const LauncherModel *model);
void draw_assist_pad_chord_hint(const LauncherModel *model, const LauncherTheme &theme);
void draw_assist_binding_editor(LauncherModel *model, const LauncherTheme &theme, const char *table_id);
void draw_shortcut_section(LauncherModel *model, const LauncherTheme &theme);
// The fast-forward value typed or slid (in x): clamped to the range and
// rounded half away from zero in units of 1/scale; false for a non-finite
// value (dropped).
bool ff_store_value(LauncherModel *model, float value);

// --- Small shared drawing helpers ---
inline ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
inline ImU32 u32c(const VizColor &c) { return ImGui::ColorConvertFloat4ToU32(v4(c)); }
void text_in(const VizColor &c, const char *text);
// A button drawn with the accent button colour when `hot`.
bool accent_button(const char *label, ImVec2 size, bool hot, const LauncherTheme &theme);
// Marks the last item for tests and scripted clicks (settings_item_mark)
// under a name made from fmt and two integers.
void item_markf(const char *fmt, int a, int b, const char *shown);
// A profile of this id (ASCII case ignored).
bool profile_is(const LauncherModel *model, const char *id);
// Before a further item `w` wide: on the same line when it fits in the
// content region, else on the next line.
void same_line_or_wrap(float w);

}  // namespace qui
