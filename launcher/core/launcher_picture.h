// The renderer and picture rows of the launcher's settings: renderer choice
// (a game list with ids, a list of labels only, or the profile's two
// labels), VSync, supersampling, anti-aliasing, internal resolution, texture
// and FMV filters, shader preset, screen kind, scanlines, frame
// interpolation, automatic quality and the render pipeline, plus the lister
// of a cycling setting's labels. Operations tolerate a missing model (they
// answer as for nothing offered); labels are texts of the game's lists or
// static storage overwritten by the next call. Main thread only.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_model.h"

// Renderer.
bool launcher_model_renderer_offered(const LauncherModel *m);
int32_t launcher_model_renderer_count(const LauncherModel *m);
const char *launcher_model_renderer_label_at(const LauncherModel *m, int32_t index);
const char *launcher_model_renderer_label(const LauncherModel *m);
const char *launcher_model_renderer_id(const LauncherModel *m);
// The description's note, or null.
const char *launcher_model_renderer_note(const LauncherModel *m);
void launcher_model_set_renderer(LauncherModel *m, int32_t index);
// Selects the entry with this id; an unknown id changes nothing.
void launcher_model_set_renderer_id(LauncherModel *m, const char *id);
void launcher_model_toggle_renderer(LauncherModel *m);
// Initialisation: the stored id (or index) brought in line with the list.
void launcher_model_apply_renderer_settings(LauncherModel *m);

// VSync: 1 on, 2 off, 3 adaptive, 4 VRR.
void launcher_model_set_vsync(LauncherModel *m, int32_t mode);
void launcher_model_cycle_vsync(LauncherModel *m);
void launcher_model_toggle_vsync(LauncherModel *m);
const char *launcher_model_vsync_label(const LauncherModel *m);
// The name (or id) of the first enabled mod feature that needs VSync off,
// in static storage of 128 bytes; null when none or without a provider.
const char *launcher_model_vsync_forced_off_by(const LauncherModel *m);

void launcher_model_cycle_supersampling(LauncherModel *m);
const char *launcher_model_supersampling_label(const LauncherModel *m);
// 0 -> 2 -> 4 -> 8 -> 0; the new value, 0 without a model.
int32_t launcher_model_cycle_aa(LauncherModel *m);
const char *launcher_model_aa_label(const LauncherModel *m);

// Internal resolution: the game's labels and values.
bool launcher_model_internal_resolution_offered(const LauncherModel *m);
int32_t launcher_model_internal_resolution_count(const LauncherModel *m);
const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int32_t index);
// The position of the current value, -1 when absent or not offered.
int32_t launcher_model_internal_resolution_index(const LauncherModel *m);
const char *launcher_model_internal_resolution_label(const LauncherModel *m);
void launcher_model_set_internal_resolution(LauncherModel *m, int32_t index);
const char *launcher_model_internal_resolution_note(const LauncherModel *m);
// Initialisation: a value not in the list becomes the first value.
void launcher_model_apply_internal_resolution_settings(LauncherModel *m);

// The texture filter value a model accepts: listed values pass, others give
// the list's first; without a list (or model) 0/1 of the value.
int32_t launcher_model_normalize_texture_filter(const LauncherModel *m, int32_t value);
// The next listed value (or 0/1 swap); the new value, 0 without a model.
int32_t launcher_model_toggle_texture_filter(LauncherModel *m);
const char *launcher_model_texture_filter_label(const LauncherModel *m);

void launcher_model_cycle_fmv_filter(LauncherModel *m);
const char *launcher_model_fmv_filter_label(const LauncherModel *m);

void launcher_model_set_shader_path(LauncherModel *m, const char *path);
void launcher_model_clear_shader_path(LauncherModel *m);

int32_t launcher_model_screen_kind_count(const LauncherModel *m);
const char *launcher_model_screen_kind_name(const LauncherModel *m, int32_t index);
// The next kind; 1 when the cycle wrapped to the first, else 0.
int32_t launcher_model_cycle_screen_kind(LauncherModel *m);
void launcher_model_set_screen_kind(LauncherModel *m, int32_t kind);
const char *launcher_model_screen_kind_label(const LauncherModel *m);

void launcher_model_toggle_scanlines(LauncherModel *m);
void launcher_model_set_scanline_strength_pct(LauncherModel *m, int32_t percent);
// The strength within 1..100, else 50.
int32_t launcher_model_scanline_strength_pct(const LauncherModel *m);

void launcher_model_toggle_frame_interp(LauncherModel *m);
void launcher_model_cycle_interp_fps(LauncherModel *m);
const char *launcher_model_interp_fps_label(const LauncherModel *m);

void launcher_model_toggle_automatic_quality(LauncherModel *m);
bool launcher_model_render_pipeline_offered(const LauncherModel *m);
bool launcher_model_render_pipeline_children_enabled(const LauncherModel *m);

// Lists every label of a cycling setting on a static copy of the model (the
// live model is never touched): the current label, then one per cycle step,
// until a label repeats or 64 were visited. The number visited; 0 without a
// model or any of the operations. Not re-entrant.
using LauncherCycleOp = void (*)(LauncherModel *);
using LauncherLabelOp = const char *(*)(const LauncherModel *);
using LauncherLabelVisitor = void (*)(const char *label, void *user);
int launcher_model_each_cycle_label(const LauncherModel *m, LauncherCycleOp cycle, LauncherLabelOp label,
                                    LauncherLabelVisitor visit, void *user);

// Interpolation targets in frames per second (0 the display's refresh); a
// game offers the first N.
extern const int32_t kInterpFpsTable[7];
