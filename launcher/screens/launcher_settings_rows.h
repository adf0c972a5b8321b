// The settings row kit (a muted label on the left, a control on the right,
// the control's width) shared by every settings panel, the mod option rows
// and other screens, and the audio buffer slider the mods screens share.
// The arithmetic lives in pure functions of numbers beside the drawing
// ones, so that it is the same everywhere. Main thread only; the drawing
// functions need an ImGui frame.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_picture.h"

struct LauncherModel;
struct LauncherTheme;

namespace qui {

// Compact row layout, set by the ZAD settings page while it draws its cards.
extern bool g_zad_compact_settings;
// Whether the settings view chose two columns on its last drawing.
extern bool g_settings_two_col;
// The translation every text of the settings screens passes through
// (launcher_i18n_text unless a test installs an observer).
extern const char *(*g_settings_translate)(const char *text);
// The translated text; "" for null.
const char *settings_tr(const char *text);

// A plain row label; the control follows on the same line.
void row_label(const char *label, const LauncherTheme &theme);
// A row label with a right-aligned control slot of `control_width`.
void row_label_right(const char *label, const LauncherTheme &theme, float control_width);
// The width for a control whose longest content is `content_width` wide;
// `arrow` adds room for a combo arrow.
float settings_fit_w(const char *label, const LauncherTheme &theme, float content_width, bool arrow);
// The width for a button cycling a setting, from its widest value label.
float settings_cycle_w(const LauncherModel *model, const char *label, const LauncherTheme &theme,
                       LauncherCycleOp cycle, LauncherLabelOp label_op);
// Visitor for launcher_model_each_cycle_label: raises the float behind
// `user` to the translated label's width at the current font.
void settings_measure_label(const char *label, void *user);
// The audio buffer slider in milliseconds (20..180 in steps of 5) with its
// reset button; true when the value changed this frame.
bool draw_audio_buffer_slider(const char *id, int32_t *milliseconds);

// --- The arithmetic, as functions of numbers ---
// Two columns when half of (avail - gap) holds the widest row: the measured
// text plus 150 plus three gaps.
bool settings_two_columns(float avail, float gap, float measured_text_w);
// The compact control width for a row `avail` wide: min(a - min(0.48 a, 190), 230).
float settings_compact_w(float avail);
// The compact label column: min(0.48 a, 190).
float settings_compact_col(float avail);
// Normal mode: `wanted` raised to 150, then clamped to the room beside the
// label (avail - label - space_md), never below 150.
float settings_room_clamp(float wanted, float avail, float label_w, float space_md);
// The label tooltip of a row key ("Volume", "VSync", ...), or null.
const char *settings_label_tooltip(const char *key);
// Audio buffer: the slider position 0..32 of a target in ms, its tag
// ("Experimental", "Experimental / Unstable", "Recommended", "More
// reserve") and the target of a position (position x 5 + 20).
int audio_buffer_position(int milliseconds);
const char *audio_buffer_tag(int milliseconds);
int audio_buffer_value(int position);

// --- Where controls were drawn (for tests and scripted clicks) ---
// While g_settings_item_log is set, every control the settings screens mark
// is recorded with its name (its ImGui label, a hidden id) and its screen
// rectangle; the log keeps the latest frame's marks, at most 256.
struct SettingsItem {
    char name[64];
    float x0, y0, x1, y1;
    int frame;
    bool disabled;  // drawn disabled
    char shown[96];  // the value it showed, when the mark gave one
};
struct SettingsItemLog {
    SettingsItem items[256];
    int count;
    int frame;
};
extern SettingsItemLog *g_settings_item_log;
// Records the last submitted item under `name` with the value it shows
// (may be null); nothing when no log is set.
void settings_item_mark(const char *name, const char *shown = nullptr);
// The VIZ_ITEMS_OUT file: installs the item log on the first call when the
// variable is set (and no log is installed), then writes the marks now and
// then, one "name x0 y0 x1 y1 disabled shown" line each.
void settings_items_out();
// The latest record of `name`, or null.
const SettingsItem *settings_item_find(const SettingsItemLog *log, const char *name);

}  // namespace qui
