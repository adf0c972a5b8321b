// The option controls of a mod feature: boolean, choice, integer (field or
// slider, committed only when the player finishes), text or path, and key
// binding with its capture. Every value is re-read from the provider each
// frame; a change goes to the provider at once as text of at most 127
// characters. File-scope state: the integer edits (one entry per widget id
// ever drawn), the one text buffer with its owner, and the shell's capture
// record s_mod_binding_capture (active = listening widget id, owner_a = slot,
// owner_b = frame the widget was last drawn, result = captured token).
#include <SDL.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

namespace {

// Draws mod options as ImGui controls and sends changed values back to the provider as text.
// draw_mod_feature_options walks a feature's options through draw_mod_feature_option, while
// draw_mod_package_option handles a package's option through a different set of provider calls.
// Both pick a control by kind; the control fills a string and reports a change, and the caller
// cuts the string to length and sends it. A file picked with Browse goes to the provider directly
// instead. Edits that last several frames are kept in file-scope state keyed by widget id, so the
// ID stack around a control must stay the same from frame to frame.
const char *tr(const char *text) { return launcher_i18n_text(text); }

constexpr size_t kValueMax = 127;

// An integer being edited, kept apart from the provider's value. synced is the provider text that
// value was last taken from or sent as; synced_once tells a new entry from one synced to an empty
// text, and active is the widget's state at its last draw.
struct IntegerEdit {
    int64_t value = 0;
    std::string synced;
    bool synced_once = false;
    bool active = false;
};
std::unordered_map<ImGuiID, IntegerEdit> s_integer_edits;

// Shared by the text options: an option that is not the owner reloads the buffer from its own
// value before drawing, while the owner skips the reload so that typing is not replaced by the
// provider's older text.
char s_text_buffer[128];
ImGuiID s_text_owner = 0;

bool default_window_focused() {
    // Without SDL video there is no focus to ask about, and answering false would cancel each
    // capture.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_GetKeyboardFocus() != nullptr;
}

void capture_cancel() {
    ModBindingCapture &c = s_mod_binding_capture;
    c.active = c.owner_a = c.owner_b = 0;
    c.wheel_allowed = 0;
    // A token left here would be taken by the next slot that starts listening.
    c.result.clear();
}

void description_tooltip(const char *description) {
    if (!description || !*description || !qarn_imgui_item_hovered_for_tooltip()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(description);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Draws the label of a choice, integer or text option and sets the width of
// the control that follows.
void mod_option_control(const char *label) {
    if (g_zad_compact_settings && g_th) {
        const float w = settings_fit_w(label, *g_th, 230.0f, false);
        row_label_right(label, *g_th, w);
        ImGui::SetNextItemWidth(w);
        return;
    }
    const float row_x = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    // The 490 is the control column at 260 plus a control 230 wide. A narrower row, or a label
    // wider than 240, puts the label on a line of its own with the control below.
    if (avail >= 490.0f && ImGui::CalcTextSize(label).x <= 240.0f) {
        ImGui::PushTextWrapPos(row_x + 250.0f);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        ImGui::PopTextWrapPos();
        ImGui::SameLine(row_x + 260.0f);
    } else {
        ImGui::TextWrapped("%s", label);
    }
    const float w = ImMin(230.0f, ImGui::GetContentRegionAvail().x);
    // ImGui reads a width of 0 as the default and a negative one as a distance from the right
    // edge, hence the floor of 1.
    ImGui::SetNextItemWidth(w < 1.0f ? 1.0f : w);
}

bool draw_mod_integer_option(const QarnLauncherCModOption &o, std::string *out, bool audio_buffer) {
    mod_option_control(o.label);
    // A reversed range shrinks to its minimum: min 10 with max 3 gives 10 to 10.
    const int64_t min = o.min, max = o.max < o.min ? o.min : o.max;
    const int64_t current = mod_integer_parse(o.value, min, max);
    // The audio slider is used for exactly 20 to 180 in steps of 5; with other limits the option
    // falls through to the general controls.
    if (audio_buffer && max == 180 && min == 20 && o.step == 5) {
        int32_t ms = static_cast<int32_t>(current);
        if (!draw_audio_buffer_slider("##audio_buffer", &ms)) return false;
        *out = std::to_string(ms);
        return true;
    }
    const ImGuiID id = qarn_imgui_peek_id("##integer");
    IntegerEdit &e = s_integer_edits[id];
    // Takes the provider's text on the first draw and whenever it differs from the last synced
    // text, but not during an edit, which would throw away the player's input.
    if (!e.active && (!e.synced_once || e.synced != o.value)) {
        e.value = current;
        e.synced = o.value;
        e.synced_once = true;
    }
    const int64_t step = o.step < 1 ? 1 : o.step;
    // ImGui's 64-bit slider accepts limits within half the type's range, -2^62 to 2^62 - 1. Wider
    // options get the input field even when slider is set.
    constexpr int64_t kSliderLimit = int64_t(1) << 62;
    // Up to 2^53 - 1 a double holds each integer exactly, so scaling starts from the true value.
    constexpr int64_t kDoubleLimit = (int64_t(1) << 53) - 1;
    bool changed = false;
    if (o.slider && o.display_scale > 1 && max <= kDoubleLimit && min >= -kDoubleLimit) {
        const double scale = static_cast<double>(o.display_scale);
        double shown = static_cast<double>(e.value) / scale;
        const double lo = static_cast<double>(min) / scale, hi = static_cast<double>(max) / scale;
        char format[16];
        // Builds a printf format for the slider: 2 decimals give "%.2f".
        std::snprintf(format, sizeof format, "%%.%df", mod_slider_decimals(o.display_scale));
        if (ImGui::SliderScalar("##integer", ImGuiDataType_Double, &shown, &lo, &hi, format,
                                ImGuiSliderFlags_AlwaysClamp)) {
            // Rounding matters: 0.29 at scale 100 multiplies to just under 29, and a plain cast
            // would store 28.
            e.value = static_cast<int64_t>(std::llround(shown * scale));
            changed = true;
        }
    } else if (o.slider && o.display_scale <= 1 && min >= -kSliderLimit && max <= kSliderLimit - 1) {
        changed = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &e.value, &min, &max, "%lld");
    } else {
        changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, &step, "%lld");
    }
    const bool active = ImGui::IsItemActive();
    e.active = active;
    // A drag or typed entry is held back until the widget is released. The second test lets
    // through a change made while the widget is not active, which would otherwise stay unsent.
    if (!ImGui::IsItemDeactivatedAfterEdit() && !(changed && !active)) return false;
    // InputScalar does not limit what is typed, so range and step are applied here, once the edit
    // is over.
    e.value = mod_integer_snap(e.value, min, max, step);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, e.value);
    *out = text;
    // Records what is being sent. If the provider keeps something else, say "40" after "42" was
    // sent, the texts differ at the next draw and the field goes back to 40.
    e.synced = text;
    return true;
}

void qui_mod_text_browse(const QarnLauncherCModProvider *p, const char *package_id, const char *feature_id,
                         const char *option_id, const char *title, LauncherModel *model, const std::string *pending) {
    QarnLauncherCModTextPath desc{};
    if (!qarn_launcher_get_mod_text_path_v1(p, package_id, feature_id, option_id, &desc)) return;
    // The caller is told nothing changed when Browse is pressed, so a text edit or Clear from the
    // same frame has to be sent here, before the dialog opens.
    if (pending) {
        if (!launcher_mod_text_path_set(p, package_id, feature_id, option_id, pending->c_str()))
            mod_note_error(model);
        else
            mod_refresh_bios(model);
    }
    std::vector<std::string> patterns;
    for (int i = 0; i < desc.pattern_count && i < 8; ++i) patterns.emplace_back(desc.patterns[i]);
    // The callback owns copies of the ids because it may run after the option record they came
    // from is gone. A null feature id becomes an empty string, since std::string cannot be built
    // from null. The model and provider are held as plain pointers and must outlive the dialog.
    std::string pkg = package_id, feat = feature_id ? feature_id : "", opt = option_id;
    g_mod_pick_file(model, title, std::move(patterns), desc.label, [model, p, pkg, feat, opt](const char *path) {
        // A null or empty path leaves the option as it was.
        if (!path || !*path) return;
        if (!launcher_mod_text_path_set(p, pkg.c_str(), feat.c_str(), opt.c_str(), path))
            mod_note_error(model);
        else
            mod_refresh_bios(model);
    });
}

bool draw_mod_text_option(LauncherModel *model, const char *package_id, const char *feature_id,
                          const QarnLauncherCModOption &o, std::string *out) {
    mod_option_control(o.label);
    const QarnLauncherCModProvider *p = model->mod_provider;
    QarnLauncherCModTextPath desc{};
    const bool path_option = qarn_launcher_get_mod_text_path_v1(p, package_id, feature_id, o.id, &desc) != 0;
    const ImGuiID id = qarn_imgui_peek_id("##text");
    if (s_text_owner != id) safe_copy(s_text_buffer, o.value);
    const ImGuiStyle &style = ImGui::GetStyle();
    // Room for both buttons: two labels, padding on both sides of each, and one gap between them.
    const float buttons = ImGui::CalcTextSize("Browse").x + ImGui::CalcTextSize("Clear").x +
                          4 * style.FramePadding.x + style.ItemSpacing.x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Keeps at least 96 for the field: with buttons of 120 and spacing 8, the row needs 224.
    const bool same_row = path_option && avail >= 96.0f + buttons + style.ItemSpacing.x;
    float width = ImGui::CalcItemWidth();
    if (same_row) width = ImMin(width, avail - buttons - style.ItemSpacing.x);
    ImGui::SetNextItemWidth(width < 1.0f ? 1.0f : width);
    ImGui::InputText("##text", s_text_buffer, sizeof s_text_buffer);
    bool changed = false;
    // Taken in the frame the field gains focus, so the next draw already skips the reload.
    if (ImGui::IsItemActivated()) s_text_owner = id;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        *out = s_text_buffer;
        changed = true;
    }
    // Another field may have taken the buffer earlier in the same frame, so ownership is given up
    // only if it is still this field's.
    if (ImGui::IsItemDeactivated() && s_text_owner == id) s_text_owner = 0;
    if (!path_option) return changed;
    if (same_row) ImGui::SameLine();
    const bool browse = ImGui::Button("Browse");
    // After a button the cursor is at the start of the next line, so this measures a whole line
    // against the width of both buttons.
    if (ImGui::GetContentRegionAvail().x >= buttons) ImGui::SameLine();
    if (ImGui::Button("Clear")) {
        out->clear();
        changed = true;
    }
    if (!browse) return changed;
    qui_mod_text_browse(p, package_id, feature_id, o.id, o.label, model, changed ? out : nullptr);
    return false;
}

bool draw_mod_binding_option(const QarnLauncherCModOption &o, std::string *out) {
    // Runs before the id test, so a capture that has expired cannot deliver its token to this
    // option.
    mod_binding_capture_expire();
    std::string slots[3];
    mod_binding_split(o.value, slots);
    ModBindingCapture &c = s_mod_binding_capture;
    const ImGuiID id = qarn_imgui_peek_id("##binding");
    bool changed = false;
    if (c.active && static_cast<ImGuiID>(c.active) == id) {
        // Renews the capture for this frame; without the stamp mod_binding_capture_expire would
        // end it two frames later.
        c.owner_b = ImGui::GetFrameCount();
        if (!c.result.empty()) {
            if (c.owner_a >= 0 && c.owner_a < 3) slots[c.owner_a] = c.result;
            capture_cancel();
            changed = true;
        }
    }
    // Worked out again because accepting a token above ends the capture.
    const bool mine = c.active && static_cast<ImGuiID>(c.active) == id;
    const float row_x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(row_x + 260.0f);
    for (int i = 0; i < 3; ++i) {
        ImGui::PushID(i);
        const bool listening = mine && c.owner_a == i;
        const std::string shown = listening ? std::string("Press...") : mod_binding_label(slots[i]);
        // ImGui takes the id from "###" onward, so the button keeps its identity when its text
        // turns into "Press...". The pushed index keeps the three slots apart.
        if (ImGui::Button((shown + "###slot").c_str(), ImVec2(120.0f, 0.0f))) {
            // There is one capture record for all binding options, so a click here also takes
            // listening away from whichever slot had it.
            c.result.clear();
            c.active = static_cast<int32_t>(id);
            c.owner_a = i;
            c.owner_b = ImGui::GetFrameCount();
            c.wheel_allowed = o.allow_wheel ? 1 : 0;
        }
        qarn_imgui_set_item_tooltip("%s\nClick to rebind; right-click to clear. Escape cancels.%s", shown.c_str(),
                                    o.allow_wheel ? " Wheel input is allowed." : "");
        if (!listening && ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
            slots[i] = "none";
            changed = true;
        }
        ImGui::PopID();
        ImGui::SameLine();
    }
    if (ImGui::SmallButton("Reset")) {
        // Returns the default text as a whole, dropping slot changes made in this frame and ending
        // a capture in progress.
        capture_cancel();
        *out = o.default_value;
        return true;
    }
    if (changed) *out = mod_binding_join(slots);
    return changed;
}

}  // namespace

bool (*g_mod_window_focused)() = default_window_focused;

void mod_refresh_bios(LauncherModel *model) {
    if (model && model->bios_required && model->game && model->game->bios_verify)
        launcher_model_refresh_bios_status(model);
}

void mod_binding_capture_expire() {
    const ModBindingCapture &c = s_mod_binding_capture;
    if (!c.active) return;
    // A difference of 1 is normal, since another option may ask before the owner is redrawn: drawn
    // in frame 100, a capture survives in 101 and ends in 102. With no ImGui context the
    // difference is 0 and focus alone decides.
    const int now = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : c.owner_b;
    if (now - c.owner_b > 1 || !g_mod_window_focused()) capture_cancel();
}

void draw_mod_feature_option(LauncherModel *model, const QarnLauncherCModFeature &feature,
                             const QarnLauncherCModOption &option) {
    if (!model || !model->mod_provider) return;
    const QarnLauncherCModProvider *p = model->mod_provider;
    ImGui::PushID(option.id);
    std::string value = option.value;
    bool changed = false;
    if (option.disabled) ImGui::BeginDisabled();
    switch (option.kind) {
    case QARN_MOD_OPTION_BOOLEAN: {
        bool on = std::strcmp(option.value, "true") == 0;
        bool clicked;
        if (g_zad_compact_settings && g_th) {
            row_label_right(option.label, *g_th, ImGui::GetFrameHeight());
            clicked = ImGui::Checkbox("##boolean", &on);
        } else {
            clicked = ImGui::Checkbox(option.label, &on);
        }
        if (clicked) {
            value = on ? "true" : "false";
            changed = true;
        }
        break;
    }
    case QARN_MOD_OPTION_CHOICE: {
        mod_option_control(option.label);
        std::string preview = option.value;
        QarnLauncherCModChoice choice{};
        if (p->feature_choice_get) {
            // Searches until the provider reports no further entry, then falls back to the raw
            // value as preview; the open list below is bounded by choice_count instead.
            for (int i = 0; p->feature_choice_get(p->user, feature.package_id, feature.id, option.id, i, &choice);
                 ++i) {
                if (std::strcmp(choice.value, option.value) == 0) {
                    preview = choice.label[0] ? choice.label : choice.value;
                    break;
                }
                // Cleared so that an entry the provider fills only in part shows nothing of the
                // one before.
                choice = QarnLauncherCModChoice{};
            }
        }
        if (ImGui::BeginCombo("##choice", preview.c_str())) {
            for (int i = 0; i < static_cast<int>(option.choice_count) && p->feature_choice_get; ++i) {
                choice = QarnLauncherCModChoice{};
                if (!p->feature_choice_get(p->user, feature.package_id, feature.id, option.id, i, &choice))
                    continue;
                const bool selected = std::strcmp(choice.value, option.value) == 0;
                ImGui::PushID(i);
                if (ImGui::Selectable(choice.label[0] ? choice.label : choice.value, selected)) {
                    value = choice.value;
                    changed = true;
                }
                if (selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case QARN_MOD_OPTION_BINDING: changed = draw_mod_binding_option(option, &value); break;
    case QARN_MOD_OPTION_TEXT:
        changed = draw_mod_text_option(model, feature.package_id, feature.id, option, &value);
        break;
    // Kinds not named above are drawn as integers.
    default: {
        const bool audio = std::strcmp(option.id, "target_ms") == 0 &&
                           std::strcmp(feature.id, "low-latency-audio") == 0 &&
                           std::strcmp(feature.package_id, "zad.audio.low-latency") == 0;
        changed = draw_mod_integer_option(option, &value, audio);
        break;
    }
    }
    description_tooltip(option.description);
    if (option.disabled) ImGui::EndDisabled();
    ImGui::PopID();
    // Needed besides BeginDisabled: a captured token can still arrive for an option disabled in
    // the meantime, and it is dropped here.
    if (option.disabled || !changed) return;
    if (value.size() > kValueMax) value.resize(kValueMax);
    if (p->feature_set_option &&
        !p->feature_set_option(p->user, feature.package_id, feature.id, option.id, value.c_str()))
        mod_note_error(model);
    mod_refresh_bios(model);
}

void draw_mod_package_option(LauncherModel *model, const QarnLauncherCModPackage &package,
                             const QarnLauncherCModOption &option) {
    if (!model || !model->mod_provider) return;
    const QarnLauncherCModProvider *p = model->mod_provider;
    ImGui::PushID(option.id);
    std::string value = option.value;
    bool changed = false;
    switch (option.kind) {
    case QARN_MOD_OPTION_BOOLEAN: {
        bool on = std::strcmp(option.value, "true") == 0;
        if (ImGui::Checkbox(option.label, &on)) {
            value = on ? "true" : "false";
            changed = true;
        }
        break;
    }
    case QARN_MOD_OPTION_CHOICE: {
        mod_option_control(option.label);
        std::string preview = option.value;
        // Unlike the feature version, an index the provider refuses is skipped and the search goes
        // on to choice_count.
        for (int i = 0; p->choice_get && i < static_cast<int>(option.choice_count); ++i) {
            QarnLauncherCModChoice choice{};
            if (p->choice_get(p->user, package.id, option.id, i, &choice) &&
                std::strcmp(choice.value, option.value) == 0) {
                preview = choice.label[0] ? choice.label : choice.value;
                break;
            }
        }
        if (ImGui::BeginCombo("##choice", preview.c_str())) {
            for (int i = 0; p->choice_get && i < static_cast<int>(option.choice_count); ++i) {
                QarnLauncherCModChoice choice{};
                if (!p->choice_get(p->user, package.id, option.id, i, &choice)) continue;
                const bool selected = std::strcmp(choice.value, option.value) == 0;
                ImGui::PushID(i);
                if (ImGui::Selectable(choice.label[0] ? choice.label : choice.value, selected)) {
                    value = choice.value;
                    changed = true;
                }
                if (selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case QARN_MOD_OPTION_BINDING: changed = draw_mod_binding_option(option, &value); break;
    // A null feature id marks the option as belonging to the package itself.
    case QARN_MOD_OPTION_TEXT: changed = draw_mod_text_option(model, package.id, nullptr, option, &value); break;
    default: changed = draw_mod_integer_option(option, &value, false); break;
    }
    description_tooltip(option.description);
    ImGui::PopID();
    if (!changed) return;
    if (value.size() > kValueMax) value.resize(kValueMax);
    // A provider without set_option is treated like a refused change, and the error note is set.
    if (!p->set_option || !p->set_option(p->user, package.id, option.id, value.c_str())) mod_note_error(model);
    mod_refresh_bios(model);
}

void draw_mod_feature_options(LauncherModel *model, const QarnLauncherCModFeature &feature) {
    const QarnLauncherCModProvider *p = model ? model->mod_provider : nullptr;
    if (!p || !p->feature_option_get) return;
    const LauncherTheme *th = g_th;
    ImGui::Spacing();
    ImGui::Separator();
    std::string group;
    for (int i = 0; i < feature.option_count; ++i) {
        QarnLauncherCModOption o{};
        if (!p->feature_option_get(p->user, feature.package_id, feature.id, i, &o)) continue;
        // A heading is drawn when the group differs from the previous option's, so options of a
        // group must be adjacent: A, B, A gives three headings. Leading options without a group
        // get none, because group starts empty; after a named group they fall under
        // "Configuration".
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            const char *heading = o.group[0] ? o.group : tr("Configuration");
            if (th)
                ImGui::TextColored(ImVec4(th->accent.r, th->accent.g, th->accent.b, th->accent.a), "%s", heading);
            else
                ImGui::TextUnformatted(heading);
            ImGui::Separator();
        }
        draw_mod_feature_option(model, feature, o);
    }
}

}  // namespace qui
