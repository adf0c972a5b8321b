// The DISPLAY panel: the rows a game's offers call for, as a basic list
// (scale, fullscreen, aspect, filters, VSync checkbox, shader, HD pack with
// Browse) or, once any extended row is offered, the full list (window size,
// renderer and resolution, antialiasing and FMV filter, CRT rows, frame
// interpolation, VSync modes, rewind, run-ahead, HD textures). The render
// thread's children (present thread, smooth motion) and the three thread
// switches write their fields directly. Rows read the
// model's settings every frame and change them only through the model's
// operations; the window scale and run-ahead rows hand their value to the
// model every frame so its clamps apply continuously.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_display.h"
#include "launcher/core/launcher_game_options.h"
#include "launcher/core/launcher_picture.h"
#include "launcher/core/launcher_runtime_options.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

// value is what the model stores; label is the untranslated text, passed through settings_tr when
// drawn or measured.
struct Choice {
    int32_t value;
    const char *label;
};
// A stored scale above 6 matches no entry, so the closed combo would show an empty text for it.
constexpr Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Choice kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Listed in display order, not by value. Off is 2, and VRR, value 4, is left out of the list when
// the game does not offer it.
constexpr Choice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};

constexpr float kButtonH = 30;

ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Tolerates a null model, profile or id and reports no match.
bool profile_is(const LauncherModel *m, const char *id) {
    return m && m->system_profile && m->system_profile->profile_id && std::strcmp(m->system_profile->profile_id, id) == 0;
}

// An unknown value gives an empty string rather than null, so the result can go straight to the
// combo preview.
const char *choice_label(const Choice *choices, size_t n, int32_t value) {
    for (size_t i = 0; i < n; ++i)
        if (choices[i].value == value) return choices[i].label;
    return "";
}

// Measures the translated labels, so the width follows the chosen language. VRR is skipped when it
// is not offered, which keeps a hidden entry from widening the row.
float widest_translated(const Choice *choices, size_t n, bool with_vrr = true) {
    float w = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!with_vrr && choices[i].value == 4) continue;
        w = std::max(w, ImGui::CalcTextSize(settings_tr(choices[i].label)).x);
    }
    return w;
}

// Translates the text and attaches it to the item drawn last, so it has to follow its widget
// directly.
void tip_delayed(const char *text) { qarn_imgui_set_item_tooltip("%s", settings_tr(text)); }

bool checkbox_row(LauncherModel *m, const LauncherTheme &th, const char *label, const char *id, int32_t field,
                  LauncherCycleOp toggle) {
    row_label_right(label, th, ImGui::GetFrameHeight());
    // ImGui flips this local copy. The setting itself changes only through toggle, and the box
    // shows the model's value again on the next frame.
    bool on = field != 0;
    const bool clicked = ImGui::Checkbox(id, &on);
    settings_item_mark(id);
    // A null toggle is allowed; the caller can then act on the returned click.
    if (clicked && toggle) toggle(m);
    return clicked;
}

// A cycle row; `id` (may be null) scopes the button.
void cycle_row(LauncherModel *m, const LauncherTheme &th, const char *label, const char *id, LauncherCycleOp cycle,
               LauncherLabelOp label_op, const char *button_tip = nullptr) {
    const float w = settings_cycle_w(m, label, th, cycle, label_op);
    row_label_right(label, th, w);
    // All cycle buttons share the id part "###cycle", so this scope is what tells the rows apart.
    // Without an id the label serves, and two rows in one scope then need different labels.
    ImGui::PushID(id ? id : label);
    char text[160];
    // ImGui takes the identity from the part starting at ###, so the button stays the same item
    // while its visible label changes with each click.
    std::snprintf(text, sizeof text, "%s###cycle", settings_tr(label_op(m)));
    if (ImGui::Button(text, ImVec2(w, kButtonH))) cycle(m);
    // The label is asked for again after a possible click, so the mark carries the new value while
    // the button still shows the old one for this frame.
    settings_item_mark(id ? id : label, settings_tr(label_op(m)));
    if (button_tip) tip_delayed(button_tip);
    ImGui::PopID();
}

// A combo row over a choice table; the value chosen this frame, or `current`.
int32_t combo_row(const LauncherTheme &th, const char *label, const char *id, const Choice *choices, size_t n,
                  int32_t current, const char *preview, bool with_vrr = true) {
    const float w = settings_fit_w(label, th, widest_translated(choices, n, with_vrr), true);
    row_label_right(label, th, w);
    ImGui::SetNextItemWidth(w);
    // Starts as the current value, so a closed list or a frame without a click returns it
    // unchanged and the caller can compare the two.
    int32_t chosen = current;
    if (ImGui::BeginCombo(id, settings_tr(preview))) {
        for (size_t i = 0; i < n; ++i) {
            // The same test as in widest_translated, so the list and the measured width agree on
            // the entries.
            if (!with_vrr && choices[i].value == 4) continue;
            if (ImGui::Selectable(settings_tr(choices[i].label), choices[i].value == current)) chosen = choices[i].value;
            char name[64];
            // Entries are marked by combo id and untranslated label, such as ##fullscreen/Off, so
            // the names do not change with the language. Names beyond 63 characters are cut.
            std::snprintf(name, sizeof name, "%s/%s", id, choices[i].label);
            settings_item_mark(name);
        }
        ImGui::EndCombo();
    }
    settings_item_mark(id, settings_tr(preview));
    return chosen;
}

// Greyed out in fullscreen, where no entry can be chosen, yet the scale still goes to the model at
// the end as on any other frame.
void row_window_scale(LauncherModel *m, const LauncherTheme &th) {
    const bool fullscreen = m->settings.Fullscreen != 0;
    // Zero or a negative scale is shown as 1, and since the result is handed back below, the model
    // is given 1 as well.
    const int32_t scale = m->settings.window_scale > 0 ? m->settings.window_scale : 1;
    ImGui::BeginDisabled(fullscreen);
    const int32_t chosen = combo_row(th, "Window scale", "##window_scale", kScaleChoices, 6, scale,
                                     choice_label(kScaleChoices, 6, scale));
    tip_delayed("Window scale applies to windowed mode only.");
    ImGui::EndDisabled();
    launcher_model_set_scale(m, chosen);
}

// Unlike the scale row, this calls the setter only when the choice differs, so merely drawing the
// row does not set the mode.
void row_fullscreen(LauncherModel *m, const LauncherTheme &th) {
    const int32_t cur = m->settings.Fullscreen;
    const int32_t chosen = combo_row(th, "Fullscreen", "##fullscreen", kFullscreenChoices, 3, cur,
                                     launcher_model_fullscreen_label(m));
    if (chosen != cur) launcher_model_set_fullscreen(m, chosen);
}

// The table covers 0 to 4. Another stored value shows an empty preview and is passed on as it is,
// which leaves the limiting to the model.
void row_run_ahead(LauncherModel *m, const LauncherTheme &th) {
    const int32_t cur = m->settings.RunAhead;
    const int32_t chosen =
        combo_row(th, "Run-ahead", "##run_ahead", kRunAheadChoices, 5, cur, choice_label(kRunAheadChoices, 5, cur));
    tip_delayed("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame "
                "of depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off "
                "during netplay,\nwhere a peer's input cannot be predicted.");
    launcher_model_set_run_ahead(m, chosen);
}

// A checkbox under "Render thread" that writes its field directly; its
// tooltip shows also while the row is disabled.
void child_thread_row(const LauncherTheme &th, const char *label, const char *id, int32_t *field, const char *tip) {
    row_label_right(label, th, ImGui::GetFrameHeight());
    bool on = *field != 0;
    // Written only on a click and always as 0 or 1, so another nonzero value in the setting
    // survives until the user touches the box.
    if (ImGui::Checkbox(id, &on)) *field = on ? 1 : 0;
    settings_item_mark(id);
    tip_delayed(tip);
}

// Nothing is drawn unless the model offers these controls. The two child rows stay visible but
// greyed when the model says they have no effect, and their stored values are kept for when they
// are enabled again.
void draw_render_pipeline_controls(LauncherModel *m, const LauncherTheme &th) {
    if (!launcher_model_render_pipeline_offered(m)) return;
    row_label_right("Render thread", th, ImGui::GetFrameHeight());
    bool on = m->settings.render_pipeline_children != 0;
    if (ImGui::Checkbox("##render_thread", &on)) m->settings.render_pipeline_children = on ? 1 : 0;
    settings_item_mark("##render_thread");
    tip_delayed("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see "
                "stutter or glitches. Applies at next launch.");
    // Asked after the checkbox above has written its field, so a click can change the child rows
    // within the same frame.
    ImGui::BeginDisabled(!launcher_model_render_pipeline_children_enabled(m));
    child_thread_row(th, "Present thread", "##present_thread", &m->settings.present_thread,
                     "Shows finished frames from another thread so waiting for the display never stalls drawing.\n"
                     "Needs Render thread. Applies at next launch.");
    if (!m->hide_smooth_motion)
        child_thread_row(th, "Smooth motion", "##frame_generation", &m->settings.frame_generation,
                         "Adds extra in-between frames up to your display's refresh rate, made from the camera.\n"
                         "Adds up to one frame of delay. Needs Render thread. Applies at next launch.");
    ImGui::EndDisabled();
}

// Drawn when the game lists its own aspects or has built-in ones. The game may replace the row's
// label and add a tooltip; a null or empty label falls back to "Aspect ratio".
void draw_aspect_row(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    if (!o.aspect_list && !o.builtin_aspects) return;
    const char *label = o.aspect_row_label && *o.aspect_row_label ? o.aspect_row_label : "Aspect ratio";
    const float w = settings_cycle_w(m, label, th, launcher_model_cycle_aspect, launcher_model_aspect_label);
    // The badge shares the row's right-hand slot: a button of 120 and a badge text of 90 need 120
    // + 8 + 90, or 218. Without the badge the slot is the button alone.
    const float slot = o.aspect_experimental ? w + 8 + ImGui::CalcTextSize("EXPERIMENTAL").x : w;
    row_label_right(label, th, slot);
    ImGui::PushID("aspect_ratio");
    char text[160];
    std::snprintf(text, sizeof text, "%s###cycle", launcher_model_aspect_label(m));
    if (ImGui::Button(text, ImVec2(w, kButtonH))) launcher_model_cycle_aspect(m);
    settings_item_mark("aspect_ratio", launcher_model_aspect_label(m));
    ImGui::PopID();
    if (o.aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(v4(th.warn), "%s", settings_tr("EXPERIMENTAL"));
    }
    if (o.aspect_row_tooltip && *o.aspect_row_tooltip) qarn_imgui_set_item_tooltip("%s", o.aspect_row_tooltip);
}

// Returns true when it has drawn the replacement row, which tells the caller to leave its own out.
// The stored VSync choice is not touched, so it is back once the mod named here no longer forces
// it off.
bool draw_vsync_overridden_row(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    const char *by = launcher_model_vsync_forced_off_by(m);
    if (!by) return false;
    // Measured the same way as in vsync_combo, so the box there keeps its width when an override
    // starts or ends.
    const float w = settings_fit_w("VSync", th, widest_translated(kVsyncChoices, 4, o.vrr), true);
    row_label_right("VSync", th, w);
    ImGui::SetNextItemWidth(w);
    ImGui::BeginDisabled();
    // Inside a disabled block the list does not open; EndCombo is still paired with a true result,
    // as ImGui requires.
    if (ImGui::BeginCombo("##vsync_overridden", settings_tr("Off"))) ImGui::EndCombo();
    settings_item_mark("##vsync_overridden");
    ImGui::EndDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
    ImGui::TextWrapped("%s %s", settings_tr("Off while this mod is on:"), by);
    ImGui::PopStyleColor();
    return true;
}

// Draws at most one filter row: the scaling filter wins, then texture filtering if the caller
// allows it, then the linear checkbox unless the game hides it. A game offering both of the first
// two shows only the scaling filter.
void scaling_or_linear(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o, bool texture_row) {
    if (o.scaling_filter) {
        cycle_row(m, th, "Scaling filter", nullptr, launcher_model_cycle_scaling_filter,
                  launcher_model_scaling_filter_label);
    } else if (texture_row && o.texture_filter) {
        cycle_row(m, th, "Texture filtering", nullptr, [](LauncherModel *x) { launcher_model_toggle_texture_filter(x); },
                  launcher_model_texture_filter_label);
    } else if (!o.hide_linear_filter) {
        checkbox_row(m, th, "Linear filtering", "##filter", m->settings.LinearFiltering, launcher_model_toggle_filter);
    }
}

// The tooltip belongs to the checkbox, so the early return has to skip both; otherwise the text
// would land on the row above.
void frame_blend_row(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    if (!o.frame_blend) return;
    checkbox_row(m, th, "Frame blending", "##frame_blend", m->settings.FrameBlend, launcher_model_toggle_frame_blend);
    tip_delayed("Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
                "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.");
}

void affine_row(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    if (o.affine_filter)
        checkbox_row(m, th, "Affine background smoothing", "##affine_filter", m->settings.affine_filter,
                     launcher_model_toggle_affine_filter);
}

// Both lists call this, each at its own place in the order, and the offer is tested here so that
// neither has to.
void integer_row(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    if (o.integer_scale)
        checkbox_row(m, th, "Integer scaling", "##intscale", m->settings.integer_scale,
                     launcher_model_toggle_integer_scale);
}

// Passes an id of its own, so the row's scope and mark do not depend on the visible label.
void layout_row(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    if (o.display_layouts)
        cycle_row(m, th, "Screen layout", "screen_layout", launcher_model_cycle_display_layout,
                  launcher_model_display_layout_label);
}

// The row is laid out from both ends: checkbox and folder from the left, Browse against the right
// edge, with the folder text shortened to what remains between them.
void hd_pack_basic(LauncherModel *m, const LauncherTheme &th) {
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(settings_tr("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
    settings_item_mark("HD texture pack");
    ImGui::SameLine(0, 14);
    const char *dir = m->settings.hdpack_dir[0] ? m->settings.hdpack_dir : "(not set)";
    char shown[192];
    // Cuts from the left because the end of a path tells folders apart. With 400 available and a
    // small space of 8, the text gets 400 - 78 - 8, or 314; it never gets less than 50.
    elide_left(settings_tr(dir), std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - th.space_sm), shown,
               sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th.text_muted), "%s", shown);
    settings_item_mark("hd_folder", shown);
    ImGui::SameLine();
    // Aligns the button to the right edge, but not further left than the cursor, so it cannot
    // cover the folder text in a narrow panel.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 78));
    if (ImGui::Button(settings_tr("Browse"), ImVec2(78, kButtonH))) {
        PickRequest r = hd_pack_pick_request();
        // The callback keeps the model pointer, so the model must still exist when the pick
        // completes. A null path leaves the folder as it was.
        r.callback = [m](const char *path) {
            if (path) launcher_model_set_hdpack_dir(m, path);
        };
        ui_pick(m, std::move(r));
    }
    settings_item_mark("Browse##hd");
}

// The full list's version shows only the folder's own name and has no Browse button; the complete
// path appears on hovering the name.
void hd_pack_full(LauncherModel *m, const LauncherTheme &th) {
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(settings_tr("HD textures"), &on)) launcher_model_toggle_hdpack(m);
    settings_item_mark("HD textures");
    ImGui::SameLine(0, 14);
    const bool set = m->settings.hdpack_dir[0] != 0;
    const std::string name = set ? hd_pack_shown_name(m->settings.hdpack_dir) : settings_tr("(none selected)");
    char shown[192];
    elide_left(name.c_str(), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th.text_muted), "%s", shown);
    settings_item_mark("hd_folder", shown);
    // Tests the item drawn last, the folder name, so nothing may be drawn between the two. Without
    // a folder there is no tooltip.
    if (set && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.hdpack_dir);
}

void vsync_checkbox(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    // The order matters: the override row is drawn by the call itself, so the offer is tested
    // first to keep it away from games without VSync.
    if (!o.vsync || draw_vsync_overridden_row(m, th, o)) return;
    // Anything other than 2 counts as on, so a stored Adaptive or VRR shows as ticked here.
    checkbox_row(m, th, "VSync", "##vsync", m->settings.VSync != 2 ? 1 : 0, launcher_model_toggle_vsync);
    tip_delayed("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
                "display latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, "
                "so Off does not run the game fast.");
}

// Has the same guards as the checkbox version but offers the separate modes.
void vsync_combo(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    if (!o.vsync || draw_vsync_overridden_row(m, th, o)) return;
    const int32_t cur = m->settings.VSync;
    const int32_t chosen =
        combo_row(th, "VSync", "##vsync_mode", kVsyncChoices, 4, cur, launcher_model_vsync_label(m), o.vrr);
    tip_delayed("VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the panel "
                "\xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may tear.\n"
                "Adaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\nThe "
                "runtime still paces frames to the console's own rate either way, so Off does not run the game fast.");
    // Comparing first keeps a value that is not in the list from being set again on each frame.
    if (chosen != cur) launcher_model_set_vsync(m, chosen);
}

// The calls are in screen order. Window scale and fullscreen always appear; the other rows depend
// on an offer, tested here or in the row's own function.
void basic_list(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    row_window_scale(m, th);
    draw_render_pipeline_controls(m, th);
    row_fullscreen(m, th);
    layout_row(m, th, o);
    draw_aspect_row(m, th, o);
    integer_row(m, th, o);
    scaling_or_linear(m, th, o, false);
    affine_row(m, th, o);
    frame_blend_row(m, th, o);
    if (o.run_ahead) row_run_ahead(m, th);
    vsync_checkbox(m, th, o);
    draw_shader_row(m, th);
    if (o.hd_pack) hd_pack_basic(m, th);
}

// Goes through the renderers twice, first to find the widest label and then to fill the list.
// Entries with a null or empty label are skipped both times, but i remains the model's own index,
// so the number passed to the setter is right even after a gap.
void renderer_row(LauncherModel *m, const LauncherTheme &th) {
    const int32_t n = launcher_model_renderer_count(m);
    float widest = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char *l = launcher_model_renderer_label_at(m, i);
        if (l && *l) widest = std::max(widest, ImGui::CalcTextSize(settings_tr(l)).x);
    }
    const float w = settings_fit_w("Renderer", th, widest, true);
    row_label_right("Renderer", th, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##renderer", settings_tr(launcher_model_renderer_label(m)))) {
        for (int32_t i = 0; i < n; ++i) {
            const char *l = launcher_model_renderer_label_at(m, i);
            if (!l || !*l) continue;
            // The index as id keeps two renderers with the same label apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(settings_tr(l), i == m->settings.renderer_index)) launcher_model_set_renderer(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    settings_item_mark("##renderer");
    qarn_imgui_set_item_tooltip("%s", settings_tr(launcher_model_renderer_label(m)));
    const char *note = launcher_model_renderer_note(m);
    if (note && *note) ImGui::TextColored(v4(th.text_muted), "%s", settings_tr(note));
}

// One setting or the other: when the model offers internal resolution, the supersampling row is
// not shown even if render_scale is set.
void resolution_rows(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    if (launcher_model_internal_resolution_offered(m)) {
        const int32_t n = launcher_model_internal_resolution_count(m);
        float widest = 0;
        for (int32_t i = 0; i < n; ++i) {
            const char *l = launcher_model_internal_resolution_label_at(m, i);
            if (l && *l) widest = std::max(widest, ImGui::CalcTextSize(settings_tr(l)).x);
        }
        const float w = settings_fit_w("Internal resolution", th, widest, true);
        row_label_right("Internal resolution", th, w);
        ImGui::SetNextItemWidth(w);
        if (ImGui::BeginCombo("##internal_resolution", settings_tr(launcher_model_internal_resolution_label(m)))) {
            // The entries are compared with this index, read once on opening, while the closed box
            // shows a label the model supplies.
            const int32_t current = launcher_model_internal_resolution_index(m);
            for (int32_t i = 0; i < n; ++i) {
                const char *l = launcher_model_internal_resolution_label_at(m, i);
                // Skips an unlabelled entry just as the measuring loop does, without renumbering
                // those after it.
                if (!l || !*l) continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(settings_tr(l), i == current)) launcher_model_set_internal_resolution(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        settings_item_mark("##internal_resolution");
        tip_delayed("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\n"
                    "Match display uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders "
                    "at your monitor's resolution and steps down\nwhen the game would miss frames, then back up.\n"
                    "Netplay: your view only; other players are unaffected.");
        const char *note = launcher_model_internal_resolution_note(m);
        if (note && *note) {
            ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
            ImGui::TextWrapped("%s", settings_tr(note));
            ImGui::PopStyleColor();
        }
    } else if (o.render_scale) {
        cycle_row(m, th, "Supersampling", "supersampling", launcher_model_cycle_supersampling,
                  launcher_model_supersampling_label,
                  "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
                  "quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    }
}

// Has a live and a greyed form of equal width, since w is worked out before the choice between
// them.
void fmv_filter_row(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    if (!o.fmv_filter) return;
    const float w = settings_cycle_w(m, "FMV filtering", th, launcher_model_cycle_fmv_filter,
                                     launcher_model_fmv_filter_label);
    row_label_right("FMV filtering", th, w);
    ImGui::PushID("fmv_filter");
    // The row is live when antialiasing is not offered at all, or is offered and not 0. Otherwise
    // "Nearest" is shown in its place, while the stored filter is left alone and returns with
    // antialiasing.
    if (!o.antialiasing || m->settings.antialiasing != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "%s###cycle", settings_tr(launcher_model_fmv_filter_label(m)));
        if (ImGui::Button(text, ImVec2(w, kButtonH))) launcher_model_cycle_fmv_filter(m);
        settings_item_mark("fmv_filter", settings_tr(launcher_model_fmv_filter_label(m)));
    } else {
        ImGui::BeginDisabled();
        char text[160];
        std::snprintf(text, sizeof text, "%s###cycle", settings_tr("Nearest"));
        ImGui::Button(text, ImVec2(w, kButtonH));
        settings_item_mark("fmv_filter", settings_tr("Nearest"));
        ImGui::EndDisabled();
        // ImGui does not report hovering on disabled items by default; without this flag the
        // explanation could not appear.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", settings_tr("Antialiasing is off, so video is presented with hard pixels."));
    }
    ImGui::PopID();
}

void scanline_rows(LauncherModel *m, const LauncherTheme &th) {
    row_label("Scanlines", th);
    bool on = m->settings.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
    settings_item_mark("##scanlines");
    tip_delayed("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
                "cleanest when the\nwindow is at least twice the console's line count tall.");
    // Reads the setting again after the checkbox, so the strength row can appear or vanish in the
    // frame of the click.
    if (!m->settings.scanlines) return;
    row_label("Scanline strength", th);
    ImGui::PushID("scanline_strength");
    // The slider works on a copy in percent, from 1 to 100; the model is told only when the user
    // moves it, so drawing the row does not alter the stored strength.
    int v = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150);
    if (ImGui::SliderInt("##scanline_strength", &v, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, v);
    settings_item_mark("##scanline_strength");
    ImGui::PopID();
}

void rewind_rows(LauncherModel *m, const LauncherTheme &th) {
    checkbox_row(m, th, "Rewind", "##rewind_enabled", m->settings.rewind_enabled, launcher_model_toggle_rewind_enabled);
    tip_delayed("Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the "
                "stored history.");
    // Buffer and interval are greyed, not hidden, while rewind is off, so the panel keeps its
    // height. The test follows the checkbox, so a click takes effect at once.
    ImGui::BeginDisabled(!m->settings.rewind_enabled);
    cycle_row(m, th, "Rewind buffer", nullptr, launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label,
              "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
              "memory.\nTakes effect on the next launch.");
    cycle_row(m, th, "Rewind interval", nullptr, launcher_model_cycle_rewind_interval,
              launcher_model_rewind_interval_label,
              "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control "
              "when choosing a moment.\nTakes effect on the next launch.");
    ImGui::EndDisabled();
}

// Shares many rows with basic_list but differs in details: window size can replace window scale,
// texture filtering may stand in for the linear filter, and VSync is a list of modes. The calls
// are again in screen order.
void full_list(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    if (o.window_size)
        cycle_row(m, th, "Window size", nullptr, [](LauncherModel *x) { launcher_model_cycle_window_size(x); },
                  launcher_model_window_size_label);
    else
        row_window_scale(m, th);
    integer_row(m, th, o);
    if (o.renderer_choice) renderer_row(m, th);
    draw_render_pipeline_controls(m, th);
    if (o.automatic_quality) {
        checkbox_row(m, th, "Automatic quality", "##automatic_quality", m->settings.automatic_quality,
                     launcher_model_toggle_automatic_quality);
        ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
        ImGui::TextWrapped("%s", settings_tr("When enabled, resolution and SSAA are targets. The game may lower them "
                                             "to keep up. Gameplay Graphics settings show the current quality."));
        ImGui::PopStyleColor();
    }
    resolution_rows(m, th, o);
    row_fullscreen(m, th);
    layout_row(m, th, o);
    draw_aspect_row(m, th, o);
    // True allows the texture filtering row, which basic_list leaves out.
    scaling_or_linear(m, th, o, true);
    frame_blend_row(m, th, o);
    if (o.antialiasing)
        cycle_row(m, th, "Antialiasing", "antialiasing", [](LauncherModel *x) { launcher_model_cycle_aa(x); },
                  launcher_model_aa_label);
    fmv_filter_row(m, th, o);
    affine_row(m, th, o);
    draw_shader_row(m, th);
    if (o.screen_kind)
        cycle_row(m, th, "Screen model", nullptr, [](LauncherModel *x) { launcher_model_cycle_screen_kind(x); },
                  launcher_model_screen_kind_label);
    if (o.scanlines) scanline_rows(m, th);
    // If renderer_flag is set, renderer index 0 hides interpolation together with its target;
    // without the flag the rows appear whatever the index is.
    if (o.frame_interp && (!o.renderer_flag || m->settings.renderer_index != 0)) {
        checkbox_row(m, th, "Frame interpolation", "##fi", m->settings.frame_interp, launcher_model_toggle_frame_interp);
        // Checked after the toggle above, so the target row follows the checkbox without a frame's
        // delay.
        if (m->settings.frame_interp)
            cycle_row(m, th, "Presentation target", nullptr, launcher_model_cycle_interp_fps,
                      launcher_model_interp_fps_label);
    }
    vsync_combo(m, th, o);
    if (o.skip_fmv)
        checkbox_row(m, th, "Skip FMVs", "##skipfmv", m->settings.skip_fmv, launcher_model_toggle_skip_fmv);
    if (o.rewind) rewind_rows(m, th);
    if (o.run_ahead) row_run_ahead(m, th);
    if (o.hd_pack) hd_pack_full(m, th);
}

}  // namespace

// Gathers what the game offers into one value, so the row functions and the two layout tests below
// decide from the same answers. A null model offers nothing.
DisplayOffers display_offers(const LauncherModel *m) {
    DisplayOffers o{};
    if (!m) return o;
    o.window_size = m->window_size_offered;
    // This one is the model's own answer, while renderer_flag below is the raw field. The first
    // decides whether the renderer row is drawn, the second whether index 0 hides frame
    // interpolation.
    o.renderer_choice = launcher_model_renderer_offered(m);
    o.renderer_flag = m->renderer_offered;
    o.render_scale = m->internal_res_offered;
    o.automatic_quality = m->automatic_quality_offered;
    o.texture_filter = m->texture_filter_offered;
    o.screen_kind = m->screen_kind_offered;
    o.scanlines = m->scanlines_offered;
    o.fmv_filter = m->fmv_filter_offered;
    o.frame_interp = m->frame_interp_offered;
    o.rewind = m->rewind_offered;
    // Counts and choices become yes or no here: an empty list of view modes means no aspect list.
    o.aspect_list = m->view_mode_count > 0;
    o.builtin_aspects = m->aspect_choices != 0;
    o.shader = m->shader_offered;
    o.scaling_filter = m->sharp_fractional_offered;
    o.affine_filter = m->affine_filter_offered;
    o.frame_blend = m->frame_blend_offered;
    o.vsync = m->vsync_offered;
    o.vrr = m->vrr_offered;
    o.run_ahead = m->run_ahead_offered;
    o.display_layouts = m->display_layout_count > 0;
    o.integer_scale = m->integer_scale_offered;
    o.hd_pack = m->hdpack_offered;
    o.antialiasing = m->offers_antialiasing;
    o.skip_fmv = m->offers_skip_fmv;
    o.hide_linear_filter = m->hide_linear_filter;
    o.hide_smooth_motion = m->hide_smooth_motion;
    o.aspect_experimental = m->aspect_experimental;
    // The label and tooltip stay the model's strings, so the offers must not outlive it.
    o.aspect_row_label = m->aspect_row_label;
    o.aspect_row_tooltip = m->aspect_row_tooltip;
    return o;
}

// A single one of these switches the whole panel to the full list. A new row drawn only by
// full_list needs its offer added here, or a game offering nothing else extended would never show
// it.
bool display_full_list(const DisplayOffers &o) {
    return o.window_size || o.renderer_choice || o.render_scale || o.automatic_quality || o.antialiasing ||
           o.texture_filter || o.screen_kind || o.scanlines || o.fmv_filter || o.frame_interp || o.skip_fmv ||
           o.rewind;
}

// Asks whether the panel needs more than the short fixed set of rows, and panel_video_draw uses
// the answer to choose its height. Offers that merely alter a row, such as vrr or the hide flags,
// are not counted.
bool display_tall(const DisplayOffers &o) {
    return display_full_list(o) || o.aspect_list || o.builtin_aspects || o.shader || o.scaling_filter ||
           o.affine_filter || o.frame_blend || o.vsync || o.run_ahead || o.display_layouts || o.integer_scale ||
           o.hd_pack;
}

// Returns the last part of the path, accepting both kinds of slash. A null or empty folder gives
// an empty name.
std::string hd_pack_shown_name(const char *folder) {
    const std::string s = folder ? folder : "";
    size_t start = 0;
    // Stops before the last character, so a trailing separator does not start a new, empty part:
    // packs/hd/ gives hd/ and packs/hd gives hd. Writing i + 1 on the left also avoids wrapping
    // below zero for an empty string.
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '/' || s[i] == '\\') start = i + 1;
    return s.substr(start);
}

// The callback is left for the caller to set, as hd_pack_basic does before handing the request to
// ui_pick.
PickRequest hd_pack_pick_request() {
    PickRequest r;
    r.kind = 2;
    r.title = "Select HD pack folder (contains hires.txt)";
    return r;
}

void panel_video_draw(LauncherModel *m, const LauncherTheme &th) {
    // In the two-column settings a short panel takes the rest of its column and does not scroll.
    // Otherwise its height follows its content, so no row is cut off. The same value must choose
    // both the begin and the end call, so it is worked out once.
    const bool fill = g_settings_two_col && !display_tall(display_offers(m));
    if (fill)
        ImGui::BeginChild("disp", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    else
        qarn_imgui_begin_child_auto_y("disp", 0, true);
    draw_display_controls(m, th);
    if (fill)
        ImGui::EndChild();
    else
        qarn_imgui_end_child_auto_y();
}

// Takes fresh offers on each call, so a change in the model shows on the next frame.
void draw_display_controls(LauncherModel *m, const LauncherTheme &th) {
    draw_display_controls_offered(m, th, display_offers(m));
}

// Takes the offers as an argument, so a caller can draw the rows for a set that does not come from
// display_offers.
void draw_display_controls_offered(LauncherModel *m, const LauncherTheme &th, const DisplayOffers &o) {
    if (!m) return;
    eyebrow_tracked(settings_tr("DISPLAY"));
    // This profile gets the heading and the fullscreen row alone, whatever its offers say.
    if (profile_is(m, "ps2")) return row_fullscreen(m, th);
    if (display_full_list(o))
        full_list(m, th, o);
    else
        basic_list(m, th, o);
}

}  // namespace qui
