// The game's own shortcut actions: the section at the bottom of the
// controller view (fast-forward speed and mode, then a key and a controller
// binding per action) and the editor table the Assist Tools page and the
// controller-only variant use. Bindings live in the model's settings copy;
// captured keys also reach the game's configuration through try_capture,
// and the editor's reset writes every restored key back the same way.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_keymap.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_controller_config.h"
#include "launcher/screens/launcher_settings_rows.h"

namespace qui {

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// One capture is shared by the whole launcher, so assist_capture must be set too, or an ordinary
// binding with the same index would light up this row. capture_pad is reduced to a bool so that
// the row's key and pad buttons are told apart.
bool shortcut_capture_of(const LauncherModel *m, int i, bool pad) {
    return m->capture_active && m->assist_capture && m->capture_index == i && (m->capture_pad != 0) == pad;
}

// On PS1 profiles codes 1..999 are single buttons that fire with Select held, so a button labelled
// "Start" reads "select + Start"; other codes show their plain label. The prefix adds 9 characters
// to at most 95, which fits the callers' 128-byte buffers.
void controller_text(const LauncherModel *m, int code, char *out, size_t size) {
    char label[96];
    settings_pad_label(code, label, sizeof label);
    if (launcher_profile_is_ps1(m->system_profile) && code >= 1 && code <= 999)
        std::snprintf(out, size, "select + %s", label);
    else
        std::snprintf(out, size, "%s", label);
}

// A null name array or a null entry gives an empty string, so the row is still drawn and its
// bindings stay reachable.
const char *action_name(const LauncherModel *m, int i) {
    const char *n = m->assist_names ? m->assist_names[i] : nullptr;
    return n ? n : "";
}

// Reached on PS1 profiles alone, because assist_pad_column_available answers true for the others.
// With a gamepad as source the column can only be missing because no polled pad matched.
void hidden_note(const LauncherModel *m, const LauncherTheme &th) {
    text_in(th.text_muted, m->settings.source[0] == LAUNCHER_SRC_GAMEPAD
                               ? tr("Controller shortcuts hidden: Player 1's gamepad is not connected.")
                               : tr("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
}

// Takes the pad_column value the table was built with, so the note below cannot contradict the
// columns above it.
void below_table(const LauncherModel *m, const LauncherTheme &th, bool pad_column) {
    if (pad_column)
        draw_assist_pad_chord_hint(m, th);
    else
        hidden_note(m, th);
}

void listening(const LauncherModel *m, const LauncherTheme &th) {
    if (m->capture_active && m->assist_capture) text_in(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
}

// Refers to the item submitted last, so the call has to follow its widget before another one is
// drawn. The text is translated here; callers pass the plain English string.
void tooltip(const char *text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(text));
}

// ff_speed is an integer in steps of 1/ff_scale: with a scale of 10, 2.5x is stored as 25. The
// caller draws this only for a scale above 1, so the divisions here cannot hit zero.
void draw_fast_forward(LauncherModel *m) {
    qarn_imgui_separator_text(tr("FAST FORWARD"));
    const float scale = float(m->ff_scale);
    float value = float(m->settings.ff_speed) / scale;
    ImGui::SetNextItemWidth(220);
    if (ImGui::SliderFloat("##ff_slider", &value, float(m->ff_min) / scale, float(m->ff_max) / scale, "%.1fx"))
        ff_store_value(m, value);
    tooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the original "
            "speed.");
    ImGui::SameLine();
    // Read again after the slider, so a drag shows in the number field within the same frame.
    float typed = float(m->settings.ff_speed) / scale;
    ImGui::SetNextItemWidth(120);
    const bool typed_in = ImGui::InputFloat(tr("Speed"), &typed, 0.1f, 1.0f, "%.1f");
    settings_item_mark("ff_speed");
    if (typed_in) ff_store_value(m, typed);
    tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    for (int n = 2; n <= 5; ++n) {
        if (n > 2) ImGui::SameLine();
        char label[8];
        std::snprintf(label, sizeof label, "%dx", n);
        const bool hit = ImGui::Button(label);
        settings_item_mark(label);
        // A whole multiple needs no rounding: with a scale of 10 the "3x" button stores 30.
        if (hit) m->settings.ff_speed = n * m->ff_scale;
        tooltip("Select this fast-forward speed preset.");
    }
    // Any non-zero setting counts as Toggle. The combo's index is also the stored value, so the
    // order of the two mode names must stay.
    int mode = m->settings.shortcut_toggle != 0 ? 1 : 0;
    const char *modes[2] = {tr("Hold"), tr("Toggle")};
    if (ImGui::Combo(tr("Shortcut mode"), &mode, modes, 2)) m->settings.shortcut_toggle = mode;
    tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
    ImGui::TextWrapped("%s", tr("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. "
                                "Fast-forward Toggle always switches on/off independently."));
}

}  // namespace

// Returns false and leaves the setting alone for NaN, infinity or a scale below 1, which would
// break the division. Otherwise the multiplier is clamped first and then scaled: with scale 10 and
// limits 10..50, 2.34 stores 23 and 7.0 stores 50.
bool ff_store_value(LauncherModel *m, float value) {
    if (!std::isfinite(value) || m->ff_scale < 1) return false;
    const double scale = m->ff_scale;
    const double v = std::clamp(double(value), m->ff_min / scale, m->ff_max / scale);
    // Rounds instead of truncating, since a float 2.3 lies slightly below 2.3 and would otherwise
    // become 22 at a scale of 10.
    m->settings.ff_speed = int32_t(std::lround(v * scale));
    return true;
}

// Looks at player 1 alone (index 0). Profiles other than PS1 keep the column with no pad attached;
// PS1 needs a gamepad source and a match in the last poll.
bool assist_pad_column_available(const LauncherModel *m) {
    if (!launcher_profile_is_ps1(m->system_profile)) return true;
    if (m->settings.source[0] != LAUNCHER_SRC_GAMEPAD) return false;
    const char *guid = m->settings.pad_guid[0];
    for (int i = 0; i < g_pad_count; ++i) {
        // Instance 0 counts as unset, and the next test skips an empty GUID; without these checks
        // a player with no pad recorded could match a pad that lacks the same data. The GUID still
        // matches when the pad has come back under another instance id.
        if (g_pads[i].instance_id != 0 && g_pads[i].instance_id == m->pad_instance[0]) return true;
        if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return true;
    }
    return false;
}

// Uses the same 1..999 range as controller_text, so the hint appears when some row carries the
// "select + " prefix. It returns at the first such action to show the text once.
void draw_assist_pad_chord_hint(const LauncherModel *m, const LauncherTheme &th) {
    if (!launcher_profile_is_ps1(m->system_profile)) return;
    for (int i = 0; i < m->assist_count; ++i) {
        const int code = m->settings.assist_pads[i];
        if (code >= 1 && code <= 999) {
            text_in(th.text_muted, tr("Single-button shortcuts fire with Select held; capture two buttons together "
                                      "for a chord without Select."));
            return;
        }
    }
}

// Draws nothing without a model, actions or names. Pressing a cell only starts a capture; the new
// binding shows up in a later frame, when the settings copy has changed. table_id is the ImGui
// table's identity.
void draw_assist_binding_editor(LauncherModel *m, const LauncherTheme &th, const char *table_id) {
    if (!m || m->assist_count < 1 || !m->assist_names) return;
    text_in(th.accent2, tr(m->assist_tools ? "ASSIST CONTROLS" : m->assist_pad_only ? "CONTROLLER SHORTCUTS"
                                                                                    : "HOST SHORTCUTS"));
    // Assist Tools' fixed text comes first, then the model's own hint, which is shown as it stands
    // without translation, then the general one.
    const char *hint = m->assist_tools ? tr("Global controls; they only operate while Assist Tools is enabled.")
                       : m->assist_hint ? m->assist_hint
                                        : tr("Press a controller button or chord.");
    text_in(th.text_muted, hint);
    const bool pad_column = assist_pad_column_available(m);
    const bool keys = !m->assist_pad_only;
    // Must equal the number of columns set up below and of cells filled per row. A controller-only
    // PS1 variant without a matching pad is left with 1, the action names.
    const int columns = 1 + (keys ? 1 : 0) + (pad_column ? 1 : 0);
    if (ImGui::BeginTable(table_id, columns, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        if (keys) ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        for (int i = 0; i < m->assist_count; ++i) {
            // Button labels repeat across rows, for instance two unbound actions, and ImGui
            // derives ids from labels. The row index plus the inner "key" or "pad" scope keeps
            // them apart.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(action_name(m, i));
            if (keys) {
                ImGui::TableNextColumn();
                // Bit i stands for action i: a mask of 5 covers actions 0 and 2. Their key cell
                // has no button, so no key capture can start here, while the controller cell stays
                // editable.
                if (m->assist_hotkey_mask & (1u << i)) {
                    ImGui::TextUnformatted(tr("See Hotkeys"));
                } else {
                    const bool hot = shortcut_capture_of(m, i, false);
                    ImGui::PushID("key");
                    const char *t = hot ? tr("[ press a key... ]") : settings_key_label(m->settings.assist_keys[i]);
                    const bool hit = accent_button(t, ImVec2(170, 0), hot, th);
                    // By printf rules "%.0d" prints nothing for the value 0, so row 3 is marked
                    // "sc_key/3".
                    item_markf("sc_key/%d%.0d", i, 0, t);
                    // The last argument picks the device, 0 for a key and 1 for a controller,
                    // which shortcut_capture_of later reads back as capture_pad.
                    if (hit) launcher_model_begin_assist_capture(m, i, 0);
                    ImGui::PopID();
                }
            }
            if (pad_column) {
                ImGui::TableNextColumn();
                const bool hot = shortcut_capture_of(m, i, true);
                char text[128];
                controller_text(m, m->settings.assist_pads[i], text, sizeof text);
                ImGui::PushID("pad");
                const char *t = hot ? tr("[ press a button... ]") : text;
                const bool hit = accent_button(t, ImVec2(170, 0), hot, th);
                item_markf("sc_pad/%d%.0d", i, 0, t);
                if (hit) launcher_model_begin_assist_capture(m, i, 1);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    below_table(m, th, pad_column);
    const bool reset = ImGui::Button(tr(m->assist_tools ? "Reset Assist Controls" : "Reset Host Shortcuts"));
    settings_item_mark("shortcuts_reset");
    if (reset) {
        // The model is reset first because the loop below reads the restored keys from its
        // settings. The controller-only variant offers no keys, so none are written for it.
        launcher_model_reset_assist_bindings(m);
        if (!m->assist_pad_only)
            for (int i = 0; i < m->assist_count; ++i) launcher_binds_set_assist_key(m, i, m->settings.assist_keys[i]);
    }
    listening(m, th);
}

// Hands over to the fixed-width editor when keys are absent or some are managed under Hotkeys;
// that path has no fast-forward controls. The table below therefore needs neither check. The model
// must not be null, as it is read at once.
void draw_shortcut_section(LauncherModel *m, const LauncherTheme &th) {
    if (m->assist_pad_only || m->assist_hotkey_mask != 0) {
        draw_assist_binding_editor(m, th, "controller_shortcuts");
        return;
    }
    text_in(th.accent2, tr(m->assist_tools ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    text_in(th.text_muted, tr(m->assist_tools ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
    // A scale of 1 leaves no room for tenths and 0 none for a speed at all, so the controls are
    // left out for both.
    if (m->ff_scale > 1) draw_fast_forward(m);
    const bool pad_column = assist_pad_column_available(m);
    // The keyboard column is certain here, hence 2 or 3 columns. They share the width by weight:
    // with three, the action column gets 1.1 of 3.1, about 35 percent.
    if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2,
                          ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < m->assist_count; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(action_name(m, i));
            ImGui::TableNextColumn();
            const bool key_hot = shortcut_capture_of(m, i, false);
            ImGui::PushID("key");
            const char *kt = key_hot ? tr("[ key... ]") : settings_key_label(m->settings.assist_keys[i]);
            // A width of -FLT_MIN is ImGui's way to stretch an item to the right edge of its cell.
            const bool key_hit = accent_button(kt, ImVec2(-FLT_MIN, 0), key_hot, th);
            item_markf("sc_key/%d%.0d", i, 0, kt);
            if (key_hit) launcher_model_begin_assist_capture(m, i, 0);
            ImGui::PopID();
            if (pad_column) {
                ImGui::TableNextColumn();
                const bool hot = shortcut_capture_of(m, i, true);
                char text[128];
                controller_text(m, m->settings.assist_pads[i], text, sizeof text);
                ImGui::PushID("pad");
                const char *t = hot ? tr("[ button... ]") : text;
                const bool hit = accent_button(t, ImVec2(-FLT_MIN, 0), hot, th);
                item_markf("sc_pad/%d%.0d", i, 0, t);
                if (hit) launcher_model_begin_assist_capture(m, i, 1);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    below_table(m, th, pad_column);
    listening(m, th);
}

}  // namespace qui
