// View 2, the controller configuration of the player in config_player: the
// host's controller chooser when the host installed input controls, else
// the player's sections top to bottom (source and pad profile buttons with
// the rename modals and the deadzone, the controller pak, the mouse, the
// motion meter, the 3D camera keys, the binding tables, the Zapper and the
// shortcuts). Each section is a bordered child that grows with its content,
// so a section left out leaves no gap. Changes go through the model's and
// the binding layer's operations; the view keeps only the rename buffers
// and the two "saved" timers.
#include "launcher/screens/launcher_controller_config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_profiles.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_zapper.h"
#include "launcher/core/pad_maps.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_widgets.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"

namespace qui {

RenameModal s_snes_rename{}, s_n64_rename{}, s_zad_rename{};
double s_n64_saved_until = 0, s_profile_saved_until = 0;

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

const char *const kMouseClickNames[3] = {"Left click", "Right click", "Middle click"};
const char *const kCameraActions[12] = {"Look up",   "Look down", "Look left",       "Look right",
                                        "Roll left", "Roll right", "Zoom in",        "Zoom out",
                                        "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
const char *const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};

// Names of the consoles whose profile rows carry no button names.
const char *const kZadNames[24] = {"Up",          "Down",          "Left",         "Right",        "Triangle",
                                   "Circle",      "Cross",         "Square",       "L1",           "L2",
                                   "R1",          "R2",            "L3",           "R3",           "Start",
                                   "Select",      "L-Stick Up",    "L-Stick Down", "L-Stick Left", "L-Stick Right",
                                   "R-Stick Up",  "R-Stick Down",  "R-Stick Left", "R-Stick Right"};
const char *const kN64Names[18] = {"A",       "B",      "Z",       "Start",      "D-Up",       "D-Down",
                                   "D-Left",  "D-Right", "L",      "R",          "C-Up",       "C-Down",
                                   "C-Left",  "C-Right", "Stick Up", "Stick Down", "Stick Left", "Stick Right"};

// Child region of full width that follows its content; false when skipped
// (the child is still ended by end_section).
bool begin_section(const char *id) { return qarn_imgui_begin_child_auto_y(id, 0, true); }
void end_section() { qarn_imgui_end_child_auto_y(); }

bool hovered_enabled() { return ImGui::IsItemHovered(); }

void open_rename(RenameModal &r, const LauncherModel *m, int p) {
    std::snprintf(r.buf, sizeof r.buf, "%s", m->pad_name[p]);
    r.open = true;
}

struct RenameSpec {
    RenameModal *modal;
    const char *title, *prompt, *field;
    void (*rename)(LauncherModel *, int, const char *);
};

void draw_rename_modal(LauncherModel *m, int p, const RenameSpec &s) {
    RenameModal &r = *s.modal;
    if (!r.open) return;
    if (!ImGui::IsPopupOpen(s.title)) ImGui::OpenPopup(s.title);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(s.title, &r.open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(tr(s.prompt));
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText(s.field, r.buf, sizeof r.buf, ImGuiInputTextFlags_EnterReturnsTrue);
    settings_item_mark(s.field, r.buf);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        r.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(r.buf[0] == '\0');
    const bool ok = ImGui::Button(tr("OK"), ImVec2(120, 0));
    settings_item_mark("rename_ok");
    ImGui::EndDisabled();
    if ((ok || enter) && r.buf[0]) {
        s.rename(m, p + 1, r.buf);
        r.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The profile buttons' common width: 130, or the widest label's when that
// needs more (wider than 130 on purpose, so no label is cut).
float profile_button_width(std::initializer_list<const char *> labels) {
    float w = 130;
    for (const char *label : labels)
        w = std::max(w, ImGui::CalcTextSize(tr(label)).x + 2 * ImGui::GetStyle().FramePadding.x);
    return w;
}

// Ends the line's items so that `count` buttons of width w end at the right
// edge, or, when they would reach back over what the line holds, puts them
// on a row of their own.
void profile_buttons_place(float w, int count) {
    const float total = static_cast<float>(count) * w + static_cast<float>(count - 1) * ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x - total;
    if (ImGui::GetCursorPosX() > right)
        ImGui::NewLine();
    else
        ImGui::SetCursorPosX(right);
}

void draw_profile_buttons(LauncherModel *m, const LauncherTheme &th, int p) {
    const bool enabled = m->settings.source[p] == LAUNCHER_SRC_GAMEPAD && m->settings.pad_guid[p][0];
    float w = 130;
    auto button = [&](const char *label, const char *tip) {
        ImGui::BeginDisabled(!enabled);
        const bool hit = ImGui::Button(tr(label), ImVec2(w, 0));
        settings_item_mark(label);
        ImGui::EndDisabled();
        if (enabled && tip && hovered_enabled()) ImGui::SetTooltip("%s", tr(tip));
        return hit;
    };
    // The buttons end at the right edge.
    if (profile_is(m, "snes")) {
        w = profile_button_width({"Save Profile", "Rename", "Delete Profile"});
        profile_buttons_place(w, 3);
        if (button("Save Profile", "Store this controller's mapping, name and deadzone so it comes back next time "
                                   "it is selected"))
            launcher_binds_save_snes_gamepad(m, p + 1);
        same_line_or_wrap(w);
        if (button("Rename", nullptr)) open_rename(s_snes_rename, m, p);
        same_line_or_wrap(w);
        if (button("Delete Profile", "Forget this controller's saved profile. The mapping in use is not changed."))
            launcher_binds_delete_snes_gamepad(m, p + 1);
    } else if (profile_is(m, "n64")) {
        w = profile_button_width({"Save Profile", "Rename Gamepad", "Delete Gamepad"});
        profile_buttons_place(w, 3);
        if (button("Save Profile", "Store this controller's mapping, name and deadzone so it comes back next time "
                                   "it is selected")) {
            launcher_binds_save_n64_gamepad(m, p + 1);
            s_n64_saved_until = ImGui::GetTime() + 2.5;
        }
        same_line_or_wrap(w);
        if (button("Rename Gamepad", nullptr)) open_rename(s_n64_rename, m, p);
        same_line_or_wrap(w);
        if (button("Delete Gamepad", "Forget this controller's saved mapping, name and deadzone."))
            launcher_binds_delete_n64_gamepad(m, p + 1);
        if (ImGui::GetTime() < s_n64_saved_until) {
            ImGui::SameLine();
            text_in(th.accent2, tr("Input Profile Saved!"));
        }
    } else if (launcher_profile_is_ps1(m->system_profile)) {
        w = profile_button_width({"Rename Gamepad", "Delete Gamepad"});
        profile_buttons_place(w, 2);
        if (button("Rename Gamepad", nullptr)) open_rename(s_zad_rename, m, p);
        same_line_or_wrap(w);
        if (button("Delete Gamepad", nullptr)) launcher_binds_delete_zad_gamepad(m, p + 1);
    }
    draw_rename_modal(m, p, {&s_snes_rename, "Rename Controller", "Display name for this controller:",
                             "##snes_rename_pad", launcher_binds_rename_snes_gamepad});
    draw_rename_modal(m, p, {&s_n64_rename, "Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad",
                             launcher_binds_rename_n64_gamepad});
    draw_rename_modal(m, p, {&s_zad_rename, "Rename Gamepad", "Display name for this gamepad:", "##rename_pad",
                             launcher_binds_rename_zad_gamepad});
}

void draw_source_section(LauncherModel *m, const LauncherTheme &th, int p) {
    if (begin_section("cfg_src")) {
        ImGui::TextColored(v4(th.accent2), "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
        ImGui::Spacing();
        row_label("Input source", th);
        ImGui::SetNextItemWidth(200);
        if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, p)))) {
            draw_source_selectables(m, p);
            ImGui::EndCombo();
        } else {
            settings_item_mark("##csrc");
        }
        draw_profile_buttons(m, th, p);
        row_label("Deadzone", th);
        int dz = m->settings.deadzone[p];
        const int top = dz >= 51 ? 100 : 50;
        ImGui::SetNextItemWidth(240);
        const bool moved = ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp);
        char shown[16];
        std::snprintf(shown, sizeof shown, "%d/%d", std::clamp(dz, 0, top), top);
        settings_item_mark("##dz", shown);
        if (moved) launcher_model_set_deadzone(m, p, std::clamp(dz, 0, top));
    }
    end_section();
}

void draw_pak_section(LauncherModel *m, const LauncherTheme &th, int p) {
    if (p >= launcher_model_pak_ports(m)) return;
    if (begin_section("cfg_pak")) {
        eyebrow_tracked(tr("CONTROLLER PAK"));
        ImGui::PushID(p);
        pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
        ImGui::PopID();
        if (launcher_model_n64_pak_kind(m, p) == 1) {
            ImGui::Dummy(ImVec2(0, 8));
            pak_body_transfer(m, th, p);
        }
    }
    end_section();
}

void draw_mouse_section(LauncherModel *m, const LauncherTheme &th, int p) {
    if (!m->kb_mouse_offered || m->settings.source[p] != LAUNCHER_SRC_KEYBOARD) return;
    if (begin_section("cfg_mouse")) {
        eyebrow_tracked(tr("MOUSE"));
        row_label("Sensitivity", th);
        float sens = m->settings.mouse_sensitivity;
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
        bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
        if (ImGui::Checkbox(tr("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
        ImGui::SameLine();
        if (ImGui::Checkbox(tr("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
        const LauncherSystemProfile *prof = m->system_profile;
        const int count = prof ? prof->button_count : 0;
        for (int row = 0; row < 3; ++row) {
            ImGui::PushID(row);
            row_label(kMouseClickNames[row], th);
            const int bound = m->settings.mouse_buttons[row];
            const char *preview = (bound >= 0 && bound < count) ? bind_button_name(prof, bound) : "None";
            ImGui::SetNextItemWidth(200);
            const bool open = ImGui::BeginCombo("##mbtn", tr(preview));
            item_markf("mbtn/%d", row, 0, preview);
            if (open) {
                if (ImGui::Selectable(tr("None"), bound < 0)) launcher_model_set_mouse_bind(m, row, -1);
                for (int b = 0; b < count; ++b) {
                    ImGui::PushID(b);
                    if (ImGui::Selectable(bind_button_name(prof, b), bound == b)) launcher_model_set_mouse_bind(m, row, b);
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            ImGui::PopID();
        }
    }
    end_section();
}

void draw_gyro_meter(const LauncherTheme &th, const GyroReading &g) {
    const float width = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(width, 1.0f), 26));
    const ImVec2 b(a.x + width, a.y + 26);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, u32c(th.control), th.radius);
    dl->AddRect(a, b, u32c(th.border), th.radius, 0, 1);
    const float cx = (a.x + b.x) * 0.5f;
    for (int i = -2; i <= 2; ++i) {
        const float x = cx + i * 0.2f * width;
        dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, b.y - 7), u32c(i == 0 ? th.text_muted : th.border), i == 0 ? 2 : 1);
    }
    const float fraction = g.output / 1536.0f;
    const float needle = cx + width * fraction * 0.5f;
    if (fraction != 0)
        dl->AddRectFilled(ImVec2(std::min(cx, needle), a.y + 9), ImVec2(std::max(cx, needle), b.y - 9), u32c(th.accent),
                          3);
    dl->AddLine(ImVec2(needle, a.y + 3), ImVec2(needle, b.y - 3), u32c(g.has_gyro ? th.good : th.warn), 3);
}

void draw_motion_section(LauncherModel *m, const LauncherTheme &th, int p) {
    if (!m->gyro_offered || p != 0) return;
    if (begin_section("cfg_motion")) {
        eyebrow_tracked(tr("MOTION"));
        row_label("Gyro sensitivity", th);
        float sens = m->settings.gyro_sensitivity;
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
        const GyroReading g = gyro_reading(m, g_pads, g_pad_count);
        ImGui::TextUnformatted(g.caption);
        draw_gyro_meter(th, g);
        ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", g.output, g.sensor);
        ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
        ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag remains "
                                    "available as a fallback."));
        ImGui::PopStyleColor();
    }
    end_section();
}

void draw_camera_section(LauncherModel *m, const LauncherTheme &th, int p) {
    if (p != 0 || camera_feature_index(m) < 0) return;
    launcher_binds_refresh_camera(m);
    if (begin_section("cfg_camera")) {
        eyebrow_tracked(tr("3D CAMERA"));
        text_in(th.text_muted, tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                                  "default; keyboard actions use the numpad."));
        ImGui::Spacing();
        if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
            ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableHeadersRow();
            for (int row = 0; row < 12; ++row) {
                ImGui::PushID(row);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(tr(kCameraActions[row]));
                ImGui::TableNextColumn();
                const bool hot = m->camera_capture && m->camera_index == row;
                const char *text = hot ? tr("[ press a key... ]") : m->camera_key_labels[row];
                const bool hit = accent_button(text, ImVec2(-FLT_MIN, 0), hot, th);
                item_markf("cam/%d", row, 0, text);
                if (hit) launcher_model_begin_camera_capture(m, row);
                ImGui::TableNextColumn();
                text_in(th.text_muted, tr(kPadDefaults[row]));
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::Spacing();
        if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
        if (m->camera_capture) text_in(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
    }
    end_section();
}

void draw_zapper_section(LauncherModel *m, const LauncherTheme &th) {
    if (!m->zapper_offered) return;
    if (begin_section("cfg_zapper")) {
        text_in(th.accent, tr("ZAPPER (LIGHT GUN)"));
        ImGui::Spacing();
        text_in(th.text_muted, tr("The mouse is the Zapper: move to aim, left-click to fire."));
        ImGui::Dummy(ImVec2(0, 4));
        bool mouse = m->zapper_mouse != 0, cross = m->zapper_crosshair != 0;
        if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
        if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &cross))
            launcher_model_toggle_zapper_crosshair(m);
    }
    end_section();
}

void draw_psp_symbols() {
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float x = o.x, y = o.y;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddTriangle(ImVec2(x + 10, y + 3), ImVec2(x + 1, y + 20), ImVec2(x + 19, y + 20), 0xffd2e66e, 2);
    dl->AddCircle(ImVec2(x + 48, y + 12), 9, 0xffaa96ff, 20, 2);
    dl->AddLine(ImVec2(x + 77, y + 4), ImVec2(x + 93, y + 20), 0xffffbe8c, 2);
    dl->AddLine(ImVec2(x + 93, y + 4), ImVec2(x + 77, y + 20), 0xffffbe8c, 2);
    dl->AddRect(ImVec2(x + 113, y + 4), ImVec2(x + 129, y + 20), 0xffeba0dc, 0, 0, 2);
    ImGui::Dummy(ImVec2(140, 28));
}

void draw_host_controls(LauncherModel *m, const LauncherTheme &th) {
    if (begin_section("host_controller")) {
        ImGui::TextUnformatted(tr("Gameplay controller"));
        ImGui::SetNextItemWidth(320);
        if (ImGui::BeginCombo("##host_controller_source", host_source_label())) {
            draw_host_sources(m);
            ImGui::EndCombo();
        }
        if (host_input().kind == 4 && !host_selected_pad_live())
            ImGui::TextWrapped("%s", tr("Selected controller is disconnected. Another controller will not replace it."));
        ImGui::TextWrapped("%s", tr("Choose None, Keyboard, or a connected controller by name. Only the selected "
                                    "device controls gameplay."));
        if (s_host_controls->input_note) ImGui::TextWrapped("%s", s_host_controls->input_note);
        if (profile_is(m, "psp")) draw_psp_symbols();
        (void)th;
    }
    end_section();
}

}  // namespace

void item_markf(const char *fmt, int a, int b, const char *shown) {
    if (!g_settings_item_log) return;
    char name[64];
    std::snprintf(name, sizeof name, fmt, a, b);
    settings_item_mark(name, shown);
}

void same_line_or_wrap(float w) {
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() + w > ImGui::GetWindowContentRegionMax().x) ImGui::NewLine();
}

void text_in(const VizColor &c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

bool accent_button(const char *label, ImVec2 size, bool hot, const LauncherTheme &theme) {
    if (hot) ImGui::PushStyleColor(ImGuiCol_Button, v4(theme.accent));
    const bool hit = ImGui::Button(label, size);
    if (hot) ImGui::PopStyleColor();
    return hit;
}

bool profile_is(const LauncherModel *m, const char *id) {
    const LauncherSystemProfile *p = m ? m->system_profile : nullptr;
    return p && p->profile_id && lps_streq_ci(p->profile_id, id);
}

const char *bind_button_name(const LauncherSystemProfile *p, int button) {
    if (!p || button < 0) return "?";
    if (p->buttons && button < p->button_count && p->buttons[button].label) return p->buttons[button].label;
    if (p->profile_id && (launcher_profile_is_ps1(p) || lps_streq_ci(p->profile_id, "ps2")))
        return button < 24 ? kZadNames[button] : "?";
    if (p->profile_id && lps_streq_ci(p->profile_id, "n64")) return button < 18 ? kN64Names[button] : "?";
    return launcher_button_name(button);
}

GyroReading gyro_reading(const LauncherModel *m, const LauncherPadInfo *pads, int count) {
    GyroReading g{0, 0, false, false, "No gyro controller detected"};
    if (m->settings.source[0] == LAUNCHER_SRC_GAMEPAD) {
        const int32_t inst = m->pad_instance[0];
        const char *guid = m->settings.pad_guid[0];
        for (int i = 0; i < count; ++i) {
            const bool by_inst = inst != 0 && pads[i].instance_id == inst;
            const bool by_guid = guid[0] && std::strcmp(pads[i].guid, guid) == 0;
            if (!by_inst && !by_guid) continue;
            g.found = true;
            g.has_gyro = pads[i].gyro_valid != 0;
            g.sensor = g.has_gyro ? pads[i].gyro_rate : 0;
            g.caption = g.has_gyro ? pads[i].name : "Selected controller has no gyro sensor";
            break;
        }
    }
    // + 0 turns a negative zero (a still sensor) into 0 for the "%+.0f" line.
    g.output = std::clamp(g.sensor * -128.0f * m->settings.gyro_sensitivity, -1536.0f, 1536.0f) + 0.0f;
    return g;
}

int camera_feature_index(const LauncherModel *m) {
    const QarnLauncherCModProvider *mp = m ? m->mod_provider : nullptr;
    if (!mp || !mp->feature_count || !mp->feature_get) return -1;
    const int n = mp->feature_count(mp->user);
    for (int i = 0; i < n; ++i) {
        QarnLauncherCModFeature f{};
        if (!mp->feature_get(mp->user, i, &f)) continue;
        if (f.enabled && !f.needs_attention && f.camera_controls) return i;
    }
    return -1;
}

void draw_controller_config_view(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    draw_view_sections(m, th);
    settings_items_out();
}

void draw_view_sections(LauncherModel *m, const LauncherTheme &th) {
    if (host_input_controls()) {
        draw_host_controls(m, th);
        return;
    }
    const int p = std::clamp(m->config_player, 0, 7);
    if (launcher_profile_is_ps1(m->system_profile) && m->settings.source[p] == LAUNCHER_SRC_GAMEPAD &&
        m->settings.pad_guid[p][0] && !m->pad_name[p][0])
        launcher_binds_hydrate_zad_pad_names(m);
    draw_source_section(m, th, p);
    draw_pak_section(m, th, p);
    draw_mouse_section(m, th, p);
    draw_motion_section(m, th, p);
    draw_camera_section(m, th, p);
    if (m->bindings_hidden) return;
    const LauncherSystemProfile *prof = m->system_profile;
    const bool ps2 = profile_is(m, "ps2");
    if (ps2 && prof && !prof->pad_bindings && m->settings.source[p] == LAUNCHER_SRC_GAMEPAD) return;
    if (begin_section("cfg_binds")) {
        if (ps2)
            ImGui::TextWrapped("%s",
                               tr("Escape opens settings. While rebinding, Escape cancels and Backspace clears the "
                                  "binding."));
        draw_binding_tables(m, th);
    }
    end_section();
    draw_zapper_section(m, th);
    if (m->assist_count >= 1 && m->assist_names) {
        if (begin_section("cfg_assist_binds")) draw_shortcut_section(m, th);
        end_section();
    }
}

void panel_controller_config_draw(LauncherModel *m, const LauncherTheme &th) { draw_controller_config_view(m, th); }

}  // namespace qui
