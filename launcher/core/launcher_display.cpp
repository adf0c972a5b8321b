// Display and window rows of the settings. Every value read is clamped here
// before use, so a settings record from an older or edited file never
// indexes outside a list.
#include "launcher/core/launcher_display.h"

#include <algorithm>
#include <cstdio>

namespace {

// The position in this array is the DisplayAspect value it names. Readers clamp to 0..2 before
// indexing, so a longer list also needs those clamps and the cycles' end tests changed.
const char *const kAspectNames[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char *const kFullscreenNames[3] = {"Off", "Borderless", "Exclusive"};

// The value comes in as 64 bits so that a sum made by the caller is clamped before it is narrowed.
// std::clamp needs lo <= hi, so callers that pass a count minus one first check that the count is
// above 0.
int32_t clampi(int64_t v, int32_t lo, int32_t hi) { return (int32_t)std::clamp<int64_t>(v, lo, hi); }
// Any non-zero value counts as on, so a stored 7 or -1 turns to 0.
int32_t flip(int32_t v) { return v ? 0 : 1; }
bool has_view_list(const LauncherModel *m) { return m->view_modes && m->view_mode_count > 0; }
const char *text_or_empty(const char *s) { return s ? s : ""; }

// No list, no aspect bits: Native, 16:9 fixed, Adaptive, Native.
void cycle_fixed_widescreen(LauncherModel *m) {
    QarnLauncherCSettings &s = m->settings;
    const bool W = m->widescreen_offered, A = m->adaptive_view_offered;
    // With both offers the states run (widescreen, adaptive) = (0,0), (1,0), (0,1), (0,0). An
    // adaptive flag stored without the offer is left as it is, and the presses then just switch
    // widescreen on and off.
    if (s.adaptive_view) {
        if (A) {
            // There is no return here: control falls to the last line, which clears widescreen
            // too, so leaving adaptive view ends at Native.
            s.adaptive_view = 0;
        } else if (W && !s.widescreen) {
            s.widescreen = 1;
            return;
        }
    } else {
        if (W && !s.widescreen) {
            s.widescreen = 1;
            return;
        }
        if (A) {
            s.adaptive_view = 1;
            s.widescreen = 0;
            return;
        }
    }
    s.widescreen = 0;
}

// No list, aspect bits: the offered aspects in order, then adaptive.
void cycle_builtin_aspects(LauncherModel *m) {
    QarnLauncherCSettings &s = m->settings;
    const bool A = m->adaptive_view_offered;
    // Leaving adaptive resets the aspect, because DisplayAspect kept its last value while adaptive
    // was on and the cycle has to restart at the first entry.
    if (s.adaptive_view && A) {
        s.adaptive_view = 0;
        s.DisplayAspect = 0;
        return;
    }
    // 3 stands for past the last aspect. A negative value gives 0, so a bad record lands on 4:3
    // first.
    const int32_t next = s.DisplayAspect < 0 ? 0 : (s.DisplayAspect >= 2 ? 3 : s.DisplayAspect + 1);
    if (next == 0) {
        s.DisplayAspect = 0;
    } else if (next == 1 && launcher_model_aspect_offered(m, 1)) {
        // The next test takes next <= 2, not next == 2, so that an aspect 1 without an offer is
        // skipped. With only the 21:9 bit set, 0 gives next = 1, fails here and moves to 2; from
        // 2, next = 3 goes on to adaptive or back to 0.
        s.DisplayAspect = 1;
    } else if (next <= 2 && launcher_model_aspect_offered(m, 2)) {
        s.DisplayAspect = 2;
    } else if (A) {
        s.adaptive_view = 1;
    } else {
        s.DisplayAspect = 0;
    }
}

// The game's list of n modes, then adaptive.
void cycle_listed_modes(LauncherModel *m) {
    QarnLauncherCSettings &s = m->settings;
    const bool A = m->adaptive_view_offered;
    if (s.adaptive_view && A) {
        s.adaptive_view = 0;
        s.DisplayAspect = 0;
        return;
    }
    // Negative values count as -1 and so step to entry 0. With 3 modes, 2 gives next = 3, which is
    // past the list and leads to adaptive when offered, else to entry 0.
    const int32_t next = std::max(s.DisplayAspect, -1) + 1;
    if (next < m->view_mode_count)
        s.DisplayAspect = next;
    else if (A && !s.adaptive_view)
        s.adaptive_view = 1;
    else
        s.DisplayAspect = 0;
}

}  // namespace

void launcher_model_cycle_scale(LauncherModel *m) {
    if (!m || m->settings.Fullscreen) return;
    const int32_t v = m->settings.window_scale;
    // 6 wraps to 1, and a value outside 0..6 also restarts at 1.
    m->settings.window_scale = (v >= 0 && v <= 5) ? v + 1 : 1;
}

void launcher_model_set_scale(LauncherModel *m, int32_t scale) {
    if (!m || m->settings.Fullscreen) return;
    m->settings.window_scale = clampi(scale, 1, 6);
}

int32_t launcher_model_cycle_fullscreen(LauncherModel *m) {
    if (!m) return 0;
    const int32_t v = m->settings.Fullscreen;
    // Out-of-range values step from what the label shows: -4 reads "Off" and goes to 1, 9 reads
    // "Exclusive" and goes to 0.
    m->settings.Fullscreen = v < 0 ? 1 : (v >= 2 ? 0 : v + 1);
    return m->settings.Fullscreen;
}

void launcher_model_set_fullscreen(LauncherModel *m, int32_t mode) {
    if (m) m->settings.Fullscreen = clampi(mode, 0, 2);
}

int32_t launcher_model_toggle_fullscreen(LauncherModel *m) {
    if (!m) return 0;
    // Exclusive (2) goes to 0 and the next toggle gives 1, so toggling twice from Exclusive ends
    // in Borderless.
    m->settings.Fullscreen = flip(m->settings.Fullscreen);
    return m->settings.Fullscreen;
}

const char *launcher_model_fullscreen_label(const LauncherModel *m) {
    return kFullscreenNames[m ? clampi(m->settings.Fullscreen, 0, 2) : 0];
}

void launcher_model_toggle_filter(LauncherModel *m) {
    if (!m) return;
    QarnLauncherCSettings &s = m->settings;
    s.LinearFiltering = flip(s.LinearFiltering);
    // The label tests the sharp filter first, so leaving it set would keep showing "Sharp
    // fractional" after Linear was switched on.
    if (s.LinearFiltering && m->sharp_fractional_offered) s.sharp_fractional = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel *m) {
    if (!m || !m->sharp_fractional_offered) return;
    QarnLauncherCSettings &s = m->settings;
    // Sharp is tested first to match the label. If a record has both flags set, it counts as sharp
    // and moves on to Nearest with both cleared; after each step at most one flag is set.
    if (s.sharp_fractional) {
        s.sharp_fractional = 0;
        s.LinearFiltering = 0;
    } else if (s.LinearFiltering) {
        s.sharp_fractional = 1;
        s.LinearFiltering = 0;
    } else {
        s.LinearFiltering = 1;
    }
}

const char *launcher_model_scaling_filter_label(const LauncherModel *m) {
    if (m && m->settings.sharp_fractional) return "Sharp fractional";
    if (m && m->settings.LinearFiltering) return "Linear";
    return "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *m) {
    if (m && m->affine_filter_offered) m->settings.affine_filter = flip(m->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel *m) {
    if (m && m->frame_blend_offered) m->settings.FrameBlend = flip(m->settings.FrameBlend);
}

void launcher_model_toggle_widescreen(LauncherModel *m) {
    // Unlike the view-mode cycle, this toggle and the adaptive one below change their own flag and
    // leave the other alone.
    if (m && m->widescreen_offered) m->settings.widescreen = flip(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel *m) {
    if (m && m->adaptive_view_offered) m->settings.adaptive_view = flip(m->settings.adaptive_view);
}

void launcher_model_cycle_view_mode(LauncherModel *m) {
    if (!m) return;
    // The game's list wins over the aspect bits, and the bits over fixed widescreen. The label
    // function uses the same order after its adaptive test, so both must change together.
    if (has_view_list(m))
        cycle_listed_modes(m);
    else if (m->aspect_choices)
        cycle_builtin_aspects(m);
    else
        cycle_fixed_widescreen(m);
}

const char *launcher_model_view_mode_label(const LauncherModel *m) {
    if (!m) return "Native";
    const QarnLauncherCSettings &s = m->settings;
    if (m->adaptive_view_offered && s.adaptive_view) return "Adaptive";
    // has_view_list guarantees a count of at least 1, so the upper bound is not negative. A null
    // name in the list reads as an empty text.
    if (has_view_list(m)) return text_or_empty(m->view_modes[clampi(s.DisplayAspect, 0, m->view_mode_count - 1)]);
    if (!m->aspect_choices) return s.widescreen ? "16:9 fixed" : "Native";
    return kAspectNames[clampi(s.DisplayAspect, 0, 2)];
}

bool launcher_model_aspect_offered(const LauncherModel *m, int32_t kind) {
    if (!m) return false;
    if (kind == 0) return true;
    // The mask is 1 << kind: a value of 6 offers both 16:9 and 21:9, a value of 4 just 21:9. Kind
    // 0 needs no bit.
    if (kind == 1) return (m->aspect_choices & 2) != 0;
    if (kind == 2) return (m->aspect_choices & 4) != 0;
    return false;
}

void launcher_model_cycle_aspect(LauncherModel *m) {
    if (!m) return;
    QarnLauncherCSettings &s = m->settings;
    // While adaptive view is active in fullscreen, the aspect stays as it is; in a window it can
    // still be changed.
    if (m->adaptive_view_offered && s.adaptive_view && s.Fullscreen) return;
    if (has_view_list(m)) {
        const int32_t n = m->view_mode_count;
        // A negative value counts as entry 0 and moves to entry 1, or to 0 when the list has one
        // entry. Clamping before the step makes a too large value wrap: with n = 3, 7 becomes 2
        // and then 0.
        s.DisplayAspect = s.DisplayAspect < 0 ? 1 % n : (std::min(s.DisplayAspect, n - 1) + 1) % n;
        return;
    }
    if (!m->aspect_choices) return;
    int32_t next = s.DisplayAspect < 0 ? 1 : (s.DisplayAspect >= 2 ? 0 : s.DisplayAspect + 1);
    // An aspect 1 without an offer is replaced by 2 if that is offered, else by 0. An aspect 2
    // without an offer gives 0, so with just the 16:9 bit the cycle is 0, 1, 0.
    if (!launcher_model_aspect_offered(m, next)) next = launcher_model_aspect_offered(m, 2) ? 2 : 0;
    s.DisplayAspect = next;
}

const char *launcher_model_aspect_label(const LauncherModel *m) {
    if (!m) return kAspectNames[0];
    if (has_view_list(m))
        return text_or_empty(m->view_modes[clampi(m->settings.DisplayAspect, 0, m->view_mode_count - 1)]);
    return kAspectNames[clampi(m->settings.DisplayAspect, 0, 2)];
}

int32_t launcher_model_cycle_window_size(LauncherModel *m) {
    if (!m) return 0;
    // A reference, so the assignments in the switch write straight into the settings.
    int32_t &w = m->settings.window_width;
    switch (w) {
    case 960: w = 1280; break;
    case 1280: w = 1600; break;
    case 1600: w = 1920; break;
    case 1920: w = 960; break;
    default: w = 1280; break;
    }
    return w;
}

const char *launcher_model_window_size_label(const LauncherModel *m) {
    static char text[48];
    const int32_t width = (m && m->settings.window_width > 0) ? m->settings.window_width : 960;
    const int32_t mode = m ? m->settings.DisplayAspect : 0;
    // The product is taken in 64 bits so that a large stored width cannot overflow, and the
    // division rounds down. A width of 1280 gives 960 here, 720 for aspect 1 and 548 for aspect 2
    // (11520 / 21 = 548.57).
    int64_t height = (int64_t)width * 3 / 4;
    if (mode == 1) height = (int64_t)width * 9 / 16;
    if (mode == 2) height = (int64_t)width * 9 / 21;
    // The two escaped bytes are the multiplication sign in UTF-8. The space after them also ends
    // the second hex escape.
    std::snprintf(text, sizeof text, "%d \xC3\x97 %lld", width, (long long)height);
    return text;
}

void launcher_model_cycle_display_layout(LauncherModel *m) {
    if (!m || !m->display_layouts || m->display_layout_count <= 0) return;
    const int32_t n = m->display_layout_count;
    int32_t &v = m->settings.display_layout;
    // Same wrap as the aspect list: a negative value counts as entry 0 and a too large one as the
    // last entry, so with 2 layouts 5 becomes 1 and then 0.
    v = v < 0 ? 1 % n : (std::min(v, n - 1) + 1) % n;
}

const char *launcher_model_display_layout_label(const LauncherModel *m) {
    if (!m || !m->display_layouts || m->display_layout_count <= 0) return "Default";
    return text_or_empty(m->display_layouts[clampi(m->settings.display_layout, 0, m->display_layout_count - 1)]);
}

int32_t launcher_model_ws_cells_delta(LauncherModel *m, int32_t delta) {
    if (!m || !m->system_profile || !m->system_profile->widescreen_cells) return 0;
    const int32_t cells = m->settings.widescreen_cells == 0 ? 8 : m->settings.widescreen_cells;
    // The sum is made in 64 bits before the clamp, so an extreme delta cannot overflow. A stored 0
    // with delta 1 gives 9, 16 with delta 1 stays 16, and a delta of 0 replaces a stored 0 with 8.
    m->settings.widescreen_cells = clampi((int64_t)cells + delta, 1, 16);
    return m->settings.widescreen_cells;
}

const char *launcher_model_ws_cells_label(const LauncherModel *m) {
    static char text[24];
    const int32_t cells = (!m || m->settings.widescreen_cells == 0) ? 8 : clampi(m->settings.widescreen_cells, 1, 16);
    std::snprintf(text, sizeof text, "%d cells", cells);
    return text;
}

void launcher_model_cycle_language(LauncherModel *m) {
    if (!m || m->language_count <= 0) return;
    // Negative values step to language 0. The remainder also brings in values past the list: with
    // 3 languages, 2 gives 0 and 6 gives 7 % 3 = 1.
    m->settings.language = (std::max(m->settings.language, -1) + 1) % m->language_count;
}

const char *launcher_model_language_label(const LauncherModel *m) {
    if (!m || !m->languages || m->language_count <= 0) return "";
    return text_or_empty(m->languages[clampi(m->settings.language, 0, m->language_count - 1)]);
}

int32_t launcher_model_cycle_deadzone_pct(LauncherModel *m) {
    if (!m) return 0;
    int32_t dz = clampi(m->settings.deadzone[0], 0, 50);
    // Rounds down to a multiple of 5, then adds one step: 12 gives 10 + 5 = 15, and 50 gives 55,
    // which wraps to 0 below.
    dz = dz - dz % 5 + 5;
    if (dz > 50) dz = 0;
    // Player 1's value decides the step and overwrites player 2's, so a difference between the two
    // is lost on the first press.
    m->settings.deadzone[0] = m->settings.deadzone[1] = dz;
    return dz;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m) {
    static char text[16];
    std::snprintf(text, sizeof text, "%d%%", m ? clampi(m->settings.deadzone[0], 0, 50) : 0);
    return text;
}
