// Renderer and picture rows of the settings. The renderer has three forms:
// with a game id list the id text is the truth and the index follows it;
// with labels only (or no list) the index alone is stored and the id stays
// empty. Values read from the settings are clamped before they index a list.
#include "launcher/core/launcher_picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text.h"

// The order is the cycling order, and a game's interp_target_count offers only the first entries.
// The leading 0 is shown as "Display refresh".
const int32_t kInterpFpsTable[7] = {0, 90, 120, 144, 165, 240, 360};

namespace {

const char *const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
// Stored modes start at 1, here and in kVsyncNames, so slot 0 is only a filler and readers check
// the range before indexing.
const char *const kFmvNames[5] = {"", "Nearest", "Bilinear", "Sharp", "Bicubic"};
const char *const kVsyncNames[5] = {"", "On", "Off", "Adaptive", "VRR"};

// Needs lo <= hi, so callers passing count - 1 must first know that the count is positive.
int32_t clampi(int64_t v, int32_t lo, int32_t hi) { return (int32_t)std::clamp<int64_t>(v, lo, hi); }
int32_t flip(int32_t v) { return v ? 0 : 1; }
const char *text_or_empty(const char *s) { return s ? s : ""; }

// The pointer alone decides: an id list with no entries still counts as the id form, which then
// offers nothing instead of falling back to labels.
bool has_ids(const LauncherModel *m) { return m->renderer_ids != nullptr; }
int32_t id_count(const LauncherModel *m) { return std::max(m->renderer_count, 0); }
bool has_labels(const LauncherModel *m) { return !has_ids(m) && m->renderer_labels && m->renderer_count > 0; }

// Without any list there are two renderers. Every index other than 0 reads as the second, so a
// stray stored value still gets a label.
const char *profile_renderer_label(const LauncherModel *m, int32_t index) {
    const char *label = m->system_profile ? m->system_profile->renderer_labels[index == 0 ? 0 : 1] : nullptr;
    if (label) return label;
    return index == 0 ? "Software" : "OpenGL";
}

// Keeps the id text in step with the index. The caller must have checked index against id_count.
void store_renderer_id(LauncherModel *m, int32_t index) {
    safe_copy(m->settings.renderer_id, sizeof m->settings.renderer_id, m->renderer_ids[index], 63);
}

bool texture_list(const LauncherModel *m) { return m && m->texture_filter_values && m->texture_filter_count > 0; }

// Requires texture_list to hold, since the values are read unchecked. With duplicate values the
// first position wins.
int32_t texture_position(const LauncherModel *m, int32_t value) {
    for (int32_t i = 0; i < m->texture_filter_count; ++i)
        if (m->texture_filter_values[i] == value) return i;
    return -1;
}

// Mode 4 is valid only while VRR is offered; otherwise the range is 1 to 3.
bool vsync_valid(const LauncherModel *m, int32_t mode) { return mode >= 1 && mode <= (m->vrr_offered ? 4 : 3); }

}  // namespace

bool launcher_model_renderer_offered(const LauncherModel *m) {
    if (!m || !m->renderer_offered) return false;
    return !has_ids(m) || m->renderer_count > 0;
}

int32_t launcher_model_renderer_count(const LauncherModel *m) {
    if (!m) return 0;
    if (has_ids(m)) return id_count(m);
    return has_labels(m) ? m->renderer_count : 2;
}

// In the id form a missing or empty label falls back to the id text, so an entry can still be
// named in the panel.
const char *launcher_model_renderer_label_at(const LauncherModel *m, int32_t index) {
    if (!m) return "";
    if (has_ids(m)) {
        if (index < 0 || index >= id_count(m)) return "";
        const char *label = m->renderer_labels ? m->renderer_labels[index] : nullptr;
        return (label && *label) ? label : text_or_empty(m->renderer_ids[index]);
    }
    if (has_labels(m)) return index < 0 || index >= m->renderer_count ? "" : text_or_empty(m->renderer_labels[index]);
    return profile_renderer_label(m, index);
}

// Only the label form is clamped: with three labels a stored 7 shows the last one. In the id form
// an index outside the list gives an empty text.
const char *launcher_model_renderer_label(const LauncherModel *m) {
    if (!m) return "";
    const int32_t index = m->settings.renderer_index;
    if (has_labels(m)) return launcher_model_renderer_label_at(m, clampi(index, 0, m->renderer_count - 1));
    return launcher_model_renderer_label_at(m, index);
}

const char *launcher_model_renderer_id(const LauncherModel *m) { return m ? m->settings.renderer_id : ""; }

const char *launcher_model_renderer_note(const LauncherModel *m) {
    return (m && m->game) ? m->game->renderer_note : nullptr;
}

// Out-of-range choices move to the nearest entry: 9 in a list of three selects index 2. Without
// ids the id text is emptied, so no id from another form lingers beside the new index.
void launcher_model_set_renderer(LauncherModel *m, int32_t index) {
    if (!m || !m->renderer_offered) return;
    QarnLauncherCSettings &s = m->settings;
    if (has_ids(m)) {
        if (id_count(m) <= 0) return;
        s.renderer_index = clampi(index, 0, id_count(m) - 1);
        store_renderer_id(m, s.renderer_index);
        return;
    }
    s.renderer_index = has_labels(m) ? clampi(index, 0, m->renderer_count - 1) : (index > 0 ? 1 : 0);
    s.renderer_id[0] = '\0';
}

// The match is exact, case included. An unknown id leaves both the index and the stored id as they
// were.
void launcher_model_set_renderer_id(LauncherModel *m, const char *id) {
    if (!m || !m->renderer_offered || !has_ids(m) || !id || !*id) return;
    for (int32_t i = 0; i < id_count(m); ++i) {
        if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], id) == 0) {
            m->settings.renderer_index = i;
            store_renderer_id(m, i);
            return;
        }
    }
}

void launcher_model_toggle_renderer(LauncherModel *m) {
    if (!m) return;
    int32_t &index = m->settings.renderer_index;
    if (has_ids(m)) {
        if (id_count(m) <= 0) return;
        // Raising negatives to -1 makes them restart at entry 0 instead of giving a negative
        // remainder: -5 becomes 0, and 2 of three wraps to 0.
        index = (std::max(index, -1) + 1) % id_count(m);
        store_renderer_id(m, index);
        return;
    }
    if (has_labels(m))
        index = (std::max(index, -1) + 1) % m->renderer_count;
    else
        index = index == 0 ? 1 : 0;
}

// Reconciles stored renderer values with the lists the game supplies. In the id form the text
// wins: with ids "a" and "b", a stored "b" beside index 0 ends as index 1. An empty or unknown id
// selects entry 0, and the id is rewritten to match.
void launcher_model_apply_renderer_settings(LauncherModel *m) {
    if (!m || !m->renderer_offered) return;
    QarnLauncherCSettings &s = m->settings;
    if (has_ids(m)) {
        if (id_count(m) <= 0) {
            s.renderer_id[0] = '\0';
            return;
        }
        int32_t found = 0;
        for (int32_t i = 0; s.renderer_id[0] && i < id_count(m); ++i) {
            if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.renderer_id) == 0) {
                found = i;
                break;
            }
        }
        s.renderer_index = found;
        store_renderer_id(m, found);
        return;
    }
    if (has_labels(m)) {
        // A valid index is kept. Otherwise the first label containing "OpenGL" is chosen, or entry
        // 0 when no label does.
        if (s.renderer_index >= 0 && s.renderer_index < m->renderer_count) return;
        s.renderer_index = 0;
        for (int32_t i = 0; i < m->renderer_count; ++i) {
            if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
                s.renderer_index = i;
                break;
            }
        }
        return;
    }
    s.renderer_index = s.renderer_index ? 1 : 0;
}

// An invalid mode is ignored, not clamped, so the setting keeps its earlier value.
void launcher_model_set_vsync(LauncherModel *m, int32_t mode) {
    if (m && m->vsync_offered && vsync_valid(m, mode)) m->settings.VSync = mode;
}

// Steps 1, 2, 3, then 4 if VRR is offered, and back to 1. An invalid value goes to 2, for instance
// a stored 4 once VRR is no longer offered.
void launcher_model_cycle_vsync(LauncherModel *m) {
    if (!m || !m->vsync_offered) return;
    int32_t &v = m->settings.VSync;
    if (!vsync_valid(m, v))
        v = 2;
    else
        v = vsync_valid(m, v + 1) ? v + 1 : 1;
}

// Two-state version: 2 becomes 1, and every other mode, Adaptive and VRR included, becomes 2.
void launcher_model_toggle_vsync(LauncherModel *m) {
    if (m && m->vsync_offered) m->settings.VSync = m->settings.VSync == 2 ? 1 : 2;
}

const char *launcher_model_vsync_label(const LauncherModel *m) {
    const int32_t v = m ? m->settings.VSync : 1;
    return (v >= 1 && v <= 4) ? kVsyncNames[v] : "On";
}

// Returns the first enabled mod feature that forces vsync off, by name or else by id, or null if
// there is none. The text sits in a static buffer that the next successful call overwrites.
const char *launcher_model_vsync_forced_off_by(const LauncherModel *m) {
    static char name[128];
    const QarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get) return nullptr;
    const int count = p->feature_count(p->user);
    for (int i = 0; i < count; ++i) {
        QarnLauncherCModFeature feature;
        // Cleared for each feature, so a field the provider does not fill reads as empty or off.
        std::memset(&feature, 0, sizeof feature);
        if (!p->feature_get(p->user, i, &feature)) continue;
        // The provider fills these arrays, so the last byte is forced to zero before they are read
        // as strings.
        feature.name[sizeof feature.name - 1] = '\0';
        feature.id[sizeof feature.id - 1] = '\0';
        if (!feature.enabled || !feature.forces_vsync_off) continue;
        safe_copy(name, feature.name[0] ? feature.name : feature.id);
        return name;
    }
    return nullptr;
}

// Steps 1, 2, 3, 4 and back to 1. Zero and negatives are displayed as "1x", so they advance to 2
// just as 1 does.
void launcher_model_cycle_supersampling(LauncherModel *m) {
    if (!m) return;
    int32_t &v = m->settings.supersampling;
    v = v <= 0 ? 2 : (v >= 4 ? 1 : v + 1);
}

// Shows values above 4 as "4x" without changing the setting. Multiples share one static buffer, so
// a caller keeping the text must copy it.
const char *launcher_model_supersampling_label(const LauncherModel *m) {
    static char text[16];
    const int32_t v = m ? m->settings.supersampling : 1;
    if (v < 2) return "1x";
    std::snprintf(text, sizeof text, "%dx", std::min(v, 4));
    return text;
}

// Steps 0, 2, 4, 8 and back to 0. Any other stored value, which the label shows as "On", also goes
// to 0.
int32_t launcher_model_cycle_aa(LauncherModel *m) {
    if (!m) return 0;
    int32_t &v = m->settings.antialiasing;
    v = v == 0 ? 2 : (v == 2 ? 4 : (v == 4 ? 8 : 0));
    return v;
}

const char *launcher_model_aa_label(const LauncherModel *m) {
    switch (m ? m->settings.antialiasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
    }
}

// The guard for the whole group: the count is 0 when this fails, so the index checks below also
// cover a null model and missing lists.
bool launcher_model_internal_resolution_offered(const LauncherModel *m) {
    return m && m->internal_res_offered && m->internal_resolution_labels && m->internal_resolutions &&
           m->internal_resolution_count > 0;
}

int32_t launcher_model_internal_resolution_count(const LauncherModel *m) {
    return launcher_model_internal_resolution_offered(m) ? m->internal_resolution_count : 0;
}

const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int32_t index) {
    if (index < 0 || index >= launcher_model_internal_resolution_count(m)) return "";
    return text_or_empty(m->internal_resolution_labels[index]);
}

// The setting holds a resolution value, not a position, so it is looked up each time. A value
// outside the list gives -1, which the label turns into an empty text.
int32_t launcher_model_internal_resolution_index(const LauncherModel *m) {
    for (int32_t i = 0; i < launcher_model_internal_resolution_count(m); ++i)
        if (m->internal_resolutions[i] == m->settings.internal_res) return i;
    return -1;
}

const char *launcher_model_internal_resolution_label(const LauncherModel *m) {
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel *m, int32_t index) {
    if (index < 0 || index >= launcher_model_internal_resolution_count(m)) return;
    m->settings.internal_res = m->internal_resolutions[index];
}

const char *launcher_model_internal_resolution_note(const LauncherModel *m) {
    if (!launcher_model_internal_resolution_offered(m) || !m->game) return nullptr;
    return m->game->internal_res_note;
}

// A stored value missing from the game's list is replaced by its first entry; a listed one is
// kept.
void launcher_model_apply_internal_resolution_settings(LauncherModel *m) {
    if (!launcher_model_internal_resolution_offered(m)) return;
    if (launcher_model_internal_resolution_index(m) < 0) m->settings.internal_res = m->internal_resolutions[0];
}

// Only returns the corrected value; storing it is up to the caller. Without a list any nonzero
// value becomes 1; with values 0, 2, 5 an unlisted 4 becomes 0.
int32_t launcher_model_normalize_texture_filter(const LauncherModel *m, int32_t value) {
    if (!texture_list(m)) return value ? 1 : 0;
    return texture_position(m, value) >= 0 ? value : m->texture_filter_values[0];
}

int32_t launcher_model_toggle_texture_filter(LauncherModel *m) {
    if (!m) return 0;
    int32_t &v = m->settings.texture_filter;
    if (!texture_list(m)) {
        v = flip(v);
        return v;
    }
    const int32_t at = texture_position(m, v);
    // With values 0, 2, 5 a stored 2 becomes 5 and 5 wraps to 0. An unlisted value starts at the
    // first entry without advancing.
    v = m->texture_filter_values[at < 0 ? 0 : (at + 1) % m->texture_filter_count];
    return v;
}

// Labels run parallel to the values. If there are no values, or the setting is not among them, the
// first label is shown.
const char *launcher_model_texture_filter_label(const LauncherModel *m) {
    if (!m || !m->texture_filter_labels || m->texture_filter_count <= 0)
        return (m && m->settings.texture_filter) ? "Bilinear" : "Nearest";
    const int32_t at = m->texture_filter_values ? texture_position(m, m->settings.texture_filter) : -1;
    return text_or_empty(m->texture_filter_labels[at < 0 ? 0 : at]);
}

void launcher_model_cycle_fmv_filter(LauncherModel *m) {
    if (!m || !m->fmv_filter_offered) return;
    int32_t &v = m->settings.fmv_filter;
    // Steps 1 to 4 and wraps. Values outside the range are labelled "Bicubic", the name of mode 4,
    // and likewise go on to 1.
    v = (v >= 1 && v <= 3) ? v + 1 : 1;
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m) {
    const int32_t v = m ? m->settings.fmv_filter : 4;
    return (v >= 1 && v <= 4) ? kFmvNames[v] : "Bicubic";
}

// Choosing a shader also changes the output method and the renderer, whereas an empty path only
// clears the shader and leaves both alone.
void launcher_model_set_shader_path(LauncherModel *m, const char *path) {
    if (!m || !m->shader_offered) return;
    QarnLauncherCSettings &s = m->settings;
    safe_copy(s.Shader, path, 511);
    if (!s.Shader[0]) return;
    s.OutputMethod = 2;
    s.renderer_index = 1;
    // The id has to follow the forced index 1. With no second entry in an id list it is emptied
    // instead of naming a different renderer.
    if (m->renderer_ids && m->renderer_count > 1)
        store_renderer_id(m, 1);
    else
        s.renderer_id[0] = '\0';
}

// The output method and renderer set when the shader was chosen stay as they are.
void launcher_model_clear_shader_path(LauncherModel *m) {
    if (m && m->shader_offered) m->settings.Shader[0] = '\0';
}

// Uses the same condition as launcher_model_screen_kind_name, so count and names come from the
// same list. Keep the two in step; the fallback 4 is the size of kScreenKindNames.
int32_t launcher_model_screen_kind_count(const LauncherModel *m) {
    const LauncherSystemProfile *p = m ? m->system_profile : nullptr;
    return (p && p->screen_kinds && p->screen_kind_count > 0) ? p->screen_kind_count : 4;
}

const char *launcher_model_screen_kind_name(const LauncherModel *m, int32_t index) {
    const LauncherSystemProfile *p = m ? m->system_profile : nullptr;
    if (p && p->screen_kinds && p->screen_kind_count > 0)
        return text_or_empty(p->screen_kinds[clampi(index, 0, p->screen_kind_count - 1)]);
    return kScreenKindNames[clampi(index, 0, 3)];
}

// Returns 1 when the step wrapped to the first kind, else 0. With four kinds, 1 becomes 2 and
// returns 0; 3 becomes 0 and returns 1. A stored 9 is first clamped to 3, so it wraps too.
int32_t launcher_model_cycle_screen_kind(LauncherModel *m) {
    if (!m) return 0;
    const int32_t n = launcher_model_screen_kind_count(m);
    const int32_t next = clampi(m->settings.screen_kind, 0, n - 1) + 1;
    m->settings.screen_kind = next % n;
    return next / n;
}

void launcher_model_set_screen_kind(LauncherModel *m, int32_t kind) {
    if (m && m->screen_kind_offered) m->settings.screen_kind = clampi(kind, 0, launcher_model_screen_kind_count(m) - 1);
}

const char *launcher_model_screen_kind_label(const LauncherModel *m) {
    return launcher_model_screen_kind_name(m, m ? m->settings.screen_kind : 0);
}

void launcher_model_toggle_scanlines(LauncherModel *m) {
    if (!m || !m->scanlines_offered) return;
    QarnLauncherCSettings &s = m->settings;
    s.scanlines = flip(s.scanlines);
    // Switching on with strength 0 would show nothing, so it starts at 50. A strength already set
    // survives switching off and on.
    if (s.scanlines && s.scanline_strength == 0) s.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel *m, int32_t percent) {
    // The lower bound is 1, so this setter never stores the 0 that stands for an unset strength.
    if (m && m->scanlines_offered) m->settings.scanline_strength = clampi(percent, 1, 100);
}

// A value outside 1 to 100 reads as 50, matching the default used when scanlines are switched on;
// the setting itself is not corrected.
int32_t launcher_model_scanline_strength_pct(const LauncherModel *m) {
    const int32_t v = m ? m->settings.scanline_strength : 0;
    return (v >= 1 && v <= 100) ? v : 50;
}

void launcher_model_toggle_frame_interp(LauncherModel *m) {
    if (m) m->settings.frame_interp = flip(m->settings.frame_interp);
}

// Only the first n table entries take part: with a count of 4 the cycle is 0, 90, 120, 144. Fewer
// than two leave nothing to step to. A stored 240 is then outside that part, counts as position 0
// and moves on to 90.
void launcher_model_cycle_interp_fps(LauncherModel *m) {
    if (!m) return;
    const int32_t n = clampi(m->interp_target_count, 0, 7);
    if (n < 2) return;
    const int32_t *end = kInterpFpsTable + n;
    const int32_t *at = std::find(kInterpFpsTable, end, m->settings.interp_target);
    const int32_t pos = at == end ? 0 : int32_t(at - kInterpFpsTable);
    m->settings.interp_target = kInterpFpsTable[(pos + 1) % n];
}

const char *launcher_model_interp_fps_label(const LauncherModel *m) {
    static char text[24];
    const int32_t fps = m ? m->settings.interp_target : 0;
    if (fps == 0) return "Display refresh";
    std::snprintf(text, sizeof text, "%d fps", fps);
    return text;
}

void launcher_model_toggle_automatic_quality(LauncherModel *m) {
    if (m && m->automatic_quality_offered) m->settings.automatic_quality = flip(m->settings.automatic_quality);
}

// Tied to renderer index 1. Selecting another renderer withdraws the option but leaves its stored
// settings alone.
bool launcher_model_render_pipeline_offered(const LauncherModel *m) {
    return m && m->render_pipeline_offered && m->settings.renderer_index == 1;
}

bool launcher_model_render_pipeline_children_enabled(const LauncherModel *m) {
    return launcher_model_render_pipeline_offered(m) && m->settings.render_pipeline_children;
}

// Lists the labels a setting can show by stepping a copy of the model until a label repeats, then
// returns how many were visited. Any repeat ends it, not just the first label: antialiasing stored
// as 3 gives "On", "Off", "2x", "4x", "8x", and the second "Off" stops it at 5.
int launcher_model_each_cycle_label(const LauncherModel *m, LauncherCycleOp cycle, LauncherLabelOp label,
                                    LauncherLabelVisitor visit, void *user) {
    // Static storage makes this non-reentrant: a visitor must not call it again, and the texts it
    // receives last only until the next call.
    static LauncherModel s_cycle_probe;
    static char s_labels[64][64];
    if (!m || !cycle || !label || !visit) return 0;
    // The copy is shallow. Changes to settings stay in the probe, but lists reached through
    // pointers are still the real model's, so a cycle operation must not write through them.
    std::memcpy(&s_cycle_probe, m, sizeof s_cycle_probe);
    int count = 0;
    const char *text = label(&s_cycle_probe);
    for (;;) {
        // Copied because a label function may reuse one static buffer, as the supersampling label
        // does, and the next call would overwrite the earlier text.
        safe_copy(s_labels[count], text ? text : "", 63);
        visit(s_labels[count], user);
        if (++count == 64) break;
        cycle(&s_cycle_probe);
        text = label(&s_cycle_probe);
        const char *next = text ? text : "";
        bool seen = false;
        // Compares no more than the 63 characters kept by the copy, so a longer label is still
        // recognised when it comes round again.
        for (int i = 0; i < count && !seen; ++i) seen = std::strncmp(s_labels[i], next, 63) == 0;
        if (seen) break;
    }
    return count;
}
