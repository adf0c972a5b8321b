// The "input" settings panel (multitap, the multitap analog hack, the
// virtual stylus) and the "solar" panel (live sunlight for a postal code
// and country, or a fixed level, and the full-sun calibration). Both only
// read the model and call its operations, which validate and clamp; the
// two text edits keep their mode and buffer for the whole launcher run.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_peripherals.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

// Draws its boxes in immediate mode: on each frame the controls are built from the model's current
// state, and a click or drag goes straight to a launcher_model_ operation. avail_input and
// avail_solar tell whether a box has something to offer, and the panel_ functions wrap the
// contents in a child region. The solar box shows either the fixed level or the live source's
// rows. The text rows go through edit_row, whose editing flag and buffer are statics of
// draw_solar_controls, so a half-typed entry lasts until Save or Cancel.
ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Has to follow the item it explains directly, because the hover test asks about the item drawn
// last. The text is not a format string, so a percent sign in it is drawn as it stands.
void wrapped_tip(const char *text, bool delayed) {
    const bool show = delayed ? qarn_imgui_item_hovered_for_tooltip() : ImGui::IsItemHovered();
    if (!show) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(320);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A switch bound to a model state: the toggle runs only when the clicked
// state differs from the model's.
void bound_checkbox(LauncherModel *m, const char *label, bool (*state)(const LauncherModel *),
                    void (*toggle)(LauncherModel *)) {
    // The checkbox flips this local copy, not the model. The operation is a toggle and not a set,
    // so running it while the copy equals the model would switch the setting the wrong way.
    bool on = state(m);
    if (ImGui::Checkbox(label, &on) && on != state(m)) toggle(m);
    settings_item_mark(label);
}

// Puts the next item at the right end of the current line: with the cursor at 120, 400 left and w
// at 78 it starts at 442 and ends at 520. SameLine comes first, or the width would be measured on
// the following line.
void right_align(float w) { ImGui::SameLine(); ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - w); }

// One text row of the live source: the value or a field with Save and Cancel.
struct EditRow {
    const char *label, *field, *save, *cancel, *edit, *placeholder;
    float min_w;
    bool *editing;
    char *buf;
    size_t size;
    const char *stored;
    void (*commit)(LauncherModel *, const char *);
};

void edit_row(LauncherModel *m, const LauncherTheme &th, const EditRow &r) {
    const float gap = th.space_sm;
    row_label(r.label, th);
    if (*r.editing) {
        // Leaves room for two 78-wide buttons and two gaps: with 400 available and a gap of 8 the
        // field gets 400 - 156 - 16 = 228, but not less than min_w.
        ImGui::SetNextItemWidth(std::max(r.min_w, ImGui::GetContentRegionAvail().x - 156 - 2 * gap));
        const bool enter = ImGui::InputText(r.field, r.buf, r.size, ImGuiInputTextFlags_EnterReturnsTrue);
        settings_item_mark(r.field, r.buf);
        bool save = enter;
        if (!enter) {
            ImGui::SameLine(0, gap);
            save = ImGui::Button(settings_tr(r.save), ImVec2(78, 28));
            settings_item_mark(r.save);
        }
        if (save) {
            // The typed text is handed over as it is. The row closes whatever the operation makes
            // of it, and then shows the stored value again.
            r.commit(m, r.buf);
            *r.editing = false;
        }
        ImGui::SameLine(0, gap);
        if (ImGui::Button(settings_tr(r.cancel), ImVec2(78, 28))) *r.editing = false;
        settings_item_mark(r.cancel);
        return;
    }
    ImGui::AlignTextToFramePadding();
    const char *shown = r.stored[0] ? r.stored : r.placeholder;
    ImGui::TextColored(v4(r.stored[0] ? th.text : th.text_muted), "%s", shown);
    settings_item_mark(r.field, shown);
    right_align(78);
    if (ImGui::Button(settings_tr(r.edit), ImVec2(78, 28))) {
        // Editing starts from the stored value, so Cancel only has to drop the flag. strncpy adds
        // no terminator when the text fills the count, hence the explicit one: the 8-byte country
        // buffer takes 7 characters at most.
        std::strncpy(r.buf, r.stored, r.size - 1);
        r.buf[r.size - 1] = '\0';
        *r.editing = true;
    }
    settings_item_mark(r.edit);
}

void draw_solar_controls(LauncherModel *m, const LauncherTheme &th) {
    static bool s_zip_editing = false;
    static char s_zip_buf[16];
    static bool s_cc_editing = false;
    static char s_cc_buf[8];
    const QarnLauncherCSettings &s = m->settings;
    const float gap = th.space_sm;
    row_label("Light source", th);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 192 - gap);
    // ImGui takes the id from the part after ###, so the button stays the same widget when the
    // check mark in its label comes or goes.
    if (ImGui::Button(s.solar_source == 0 ? "Live \xE2\x9C\x93###live" : "Live###live", ImVec2(96, 28)))
        launcher_model_set_solar_source(m, 0);
    settings_item_mark("Live");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0, gap);
    if (ImGui::Button(s.solar_source != 0 ? "Fixed \xE2\x9C\x93###fixed" : "Fixed###fixed", ImVec2(96, 28)))
        launcher_model_set_solar_source(m, 1);
    settings_item_mark("Fixed");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Hold a chosen level. Makes no network request.");
    ImGui::Dummy(ImVec2(0, 4));
    if (s.solar_source != 0) {
        row_label("Level", th);
        right_align(200);
        ImGui::SetNextItemWidth(200);
        int level = s.solar_manual_step;
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
        settings_item_mark("##solarlevel");
        return;
    }
    edit_row(m, th, {"Postal code", "##solarzip", "Save", "Cancel", "Edit",
                     "(not set \xE2\x80\x94 sensor stays dark)", 80, &s_zip_editing, s_zip_buf, sizeof s_zip_buf,
                     s.solar_zip, launcher_model_set_solar_zip});
    ImGui::Dummy(ImVec2(0, 4));
    edit_row(m, th, {"Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", "us", 60, &s_cc_editing, s_cc_buf,
                     sizeof s_cc_buf, s.solar_country, launcher_model_set_solar_country});
    ImGui::Dummy(ImVec2(0, 4));
    row_label("Full sun", th);
    right_align(200);
    ImGui::SetNextItemWidth(200);
    // Zero or less means that no calibration is stored; the slider then starts at 900, and nothing
    // is written until it is moved.
    int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
    char shown[16];
    // Formatted before the slider runs, so the marked value is the one this frame began with, not
    // one that a drag is just setting.
    std::snprintf(shown, sizeof shown, "%d", full);
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, full);
    settings_item_mark("##solarfullsun", shown);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

}  // namespace

int avail_input(const LauncherModel *m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
                   launcher_model_virtual_stylus_available(m)
               ? 1
               : 0;
}

void draw_input_controls(LauncherModel *m, const LauncherTheme &th) {
    eyebrow_tracked(settings_tr("INPUT"));
    const float gap = th.space_sm;
    // Turns true once a row has been drawn, so the gap goes only between rows: without the
    // multitap rows the stylus switch sits right under the heading.
    bool above = false;
    if (launcher_model_multitap_available(m)) {
        bound_checkbox(m, "Multitap", launcher_model_multitap_enabled, launcher_model_toggle_multitap);
        wrapped_tip("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                    "ports. Netplay lobbies with 3 or more players always use multitap.",
                    true);
        above = true;
    }
    if (launcher_model_multitap_analog_available(m)) {
        if (above) ImGui::Dummy(ImVec2(0, gap));
        bound_checkbox(m, "Multitap analog (hack)", launcher_model_multitap_analog_enabled,
                       launcher_model_toggle_multitap_analog);
        wrapped_tip("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect "
                    "digital taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.",
                    true);
        above = true;
    }
    if (launcher_model_virtual_stylus_available(m)) {
        if (above) ImGui::Dummy(ImVec2(0, gap));
        bound_checkbox(m, "Virtual Stylus", launcher_model_virtual_stylus_enabled, launcher_model_toggle_virtual_stylus);
    }
}

void panel_input_draw(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    qarn_imgui_begin_child_auto_y("input", 0, true);
    draw_input_controls(m, th);
    qarn_imgui_end_child_auto_y();
}

int avail_solar(const LauncherModel *m) { return m && m->solar_offered ? 1 : 0; }

void panel_solar_draw(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    qarn_imgui_begin_child_auto_y("solar", 0, true);
    eyebrow_tracked(settings_tr("SOLAR SENSOR"));
    draw_solar_controls(m, th);
    qarn_imgui_end_child_auto_y();
}

}  // namespace qui
