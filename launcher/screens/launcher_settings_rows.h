// The settings row kit (a muted label on the left, a control on the right,
// the control's width) shared by every settings panel, the mod option rows
// and other screens, and the audio buffer slider the mods screens share.
// Main thread only.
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
// The audio buffer slider in milliseconds (20..180 in steps of 5) with its
// reset button; true when the value changed this frame.
bool draw_audio_buffer_slider(const char *id, int32_t *milliseconds);

}  // namespace qui
