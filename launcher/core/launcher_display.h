// The display and window rows of the launcher's settings: window scale and
// size, fullscreen mode, scaling filters, fixed widescreen, adaptive view,
// view mode and aspect, display layout, widescreen cells, language and stick
// deadzone. Each operation edits the model's settings record; those the game
// must offer do nothing without the offer. Writers do nothing without a
// model. Labels return texts owned by the game's lists or by static storage
// of the operation (a later call may overwrite them); main thread only.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_model.h"

// Window scale 1..6 (0..5 step up, anything else gives 1); not in fullscreen.
void launcher_model_cycle_scale(LauncherModel *m);
// Window scale clamped to 1..6; not in fullscreen.
void launcher_model_set_scale(LauncherModel *m, int32_t scale);
// Fullscreen 0 -> 1 -> 2 -> 0 (below 0 gives 1, above 2 gives 0); the new
// value, 0 without a model.
int32_t launcher_model_cycle_fullscreen(LauncherModel *m);
void launcher_model_set_fullscreen(LauncherModel *m, int32_t mode);
// 0 becomes 1, anything else 0; the new value, 0 without a model.
int32_t launcher_model_toggle_fullscreen(LauncherModel *m);
// "Off", "Borderless" or "Exclusive".
const char *launcher_model_fullscreen_label(const LauncherModel *m);

// Linear filter on/off; switching it on clears the offered sharp filter.
void launcher_model_toggle_filter(LauncherModel *m);
// Nearest -> Linear -> Sharp fractional -> Nearest, with the sharp offer.
void launcher_model_cycle_scaling_filter(LauncherModel *m);
const char *launcher_model_scaling_filter_label(const LauncherModel *m);
void launcher_model_toggle_affine_filter(LauncherModel *m);
void launcher_model_toggle_frame_blend(LauncherModel *m);
void launcher_model_toggle_widescreen(LauncherModel *m);
void launcher_model_toggle_adaptive_view(LauncherModel *m);

// The view-mode cycle over the game's list, the offered aspects or the
// fixed widescreen, with adaptive view last when offered.
void launcher_model_cycle_view_mode(LauncherModel *m);
const char *launcher_model_view_mode_label(const LauncherModel *m);
// Aspect kind 0 (4:3, always), 1 (16:9) or 2 (21:9) is offered; false for
// other kinds or without a model.
bool launcher_model_aspect_offered(const LauncherModel *m, int32_t kind);
void launcher_model_cycle_aspect(LauncherModel *m);
const char *launcher_model_aspect_label(const LauncherModel *m);

// Window width 960 -> 1280 -> 1600 -> 1920 -> 960 (others give 1280); the
// new width, 0 without a model.
int32_t launcher_model_cycle_window_size(LauncherModel *m);
// "W × H" from the width and the view mode's aspect.
const char *launcher_model_window_size_label(const LauncherModel *m);

void launcher_model_cycle_display_layout(LauncherModel *m);
// The layout's name; "Default" without a model or list.
const char *launcher_model_display_layout_label(const LauncherModel *m);

// Cells (0 counting as 8) plus delta clamped to 1..16, stored and returned
// when the console supports widescreen cells; else 0 and nothing changes.
int32_t launcher_model_ws_cells_delta(LauncherModel *m, int32_t delta);
const char *launcher_model_ws_cells_label(const LauncherModel *m);

void launcher_model_cycle_language(LauncherModel *m);
// The language's name; "" without a list.
const char *launcher_model_language_label(const LauncherModel *m);

// Deadzone 0, 5, ... 50, 0 for players 1 and 2; the new percent, 0
// without a model.
int32_t launcher_model_cycle_deadzone_pct(LauncherModel *m);
const char *launcher_model_deadzone_pct_label(const LauncherModel *m);
