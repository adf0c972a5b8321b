// The dashboard's controller panel: a strip of player tabs, then for the
// shown port either the game's fixed-controller card or the player's card
// (tabbed dashboards: pad art beside the pad type, source and Configure) or
// panel (untabbed: one column, with a Transfer Pak card beside it). Every
// choice goes to the model; the panel keeps no state between frames. Main
// thread, inside an ImGui frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

namespace {

constexpr float kWideCard = 480;  // inner width of the two-column card
// Numbers compared with settings.pad_mode and PadModeOpt::mode, for a profile's own list as well
// as for the default one.
constexpr int kDigital = 2, kAnalog = 1, kNegcon = 3;

ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char *tr(const char *text) { return launcher_i18n_text(text); }

// Pointer and count are both checked, so pad_mode_options may read the list once this holds. A
// profile with its own list also frees keyboard players from the Analog restriction.
bool own_pad_list(const LauncherModel *m) {
    const LauncherSystemProfile *p = m->system_profile;
    return p && p->pad_modes && p->pad_mode_count >= 1;
}

// A keyboard player on the default list cannot pick Analog.
bool analog_restricted(const LauncherModel *m, int port) {
    // The port indexes the settings arrays unchecked here and in the helpers below; the card and
    // the panel turn away ports outside 0..7 before they call them.
    return m->settings.source[port] == LAUNCHER_SRC_KEYBOARD && !own_pad_list(m);
}

// The pad picture; the default one when the chosen picture did not load.
const LauncherTexture &pad_art(const LauncherModel *m, int port) {
    // The keyboard test comes first: on the default list such a player gets the digital picture
    // even while the stored mode is still Analog. The stored mode picks the picture only for
    // profiles that set pad_art_analog.
    const LauncherSystemProfile *p = m->system_profile;
    const LauncherTexture *t = &g_pad;
    if (m->settings.source[port] == LAUNCHER_SRC_KEYBOARD && !own_pad_list(m))
        t = &g_pad_digital;
    else if (p && p->pad_art_analog)
        t = m->settings.pad_mode[port] == kDigital ? &g_pad_digital : &g_pad_analog;
    return t->id ? *t : g_pad;
}

// Only port 0 can be under the host's input controls; its source label and live state then come
// from the host functions instead of settings.source.
bool host_port(int port) { return port == 0 && host_input_controls(); }

// Opens the card's or panel's bordered child with its title; false when it
// is not visible (the child is closed then).
bool begin_player_child(LauncherModel *m, int port, float width) {
    char id[24];
    std::snprintf(id, sizeof id, "player%d", port);
    // The child has to be ended even when its begin returns false. No ID has been pushed at this
    // point, so callers must not run end_player_child after a false result.
    if (!qarn_imgui_begin_child_auto_y(id, width, true)) {
        qarn_imgui_end_child_auto_y();
        return false;
    }
    // Stays pushed until end_player_child pops it, so each true result needs exactly one call of
    // that function.
    ImGui::PushID(port);
    char title[40];
    // The netplay title shows the guessed seat, counted from 0, in place of the port number: seat
    // 1 reads as player 2 although the card belongs to port 0.
    if (port == 0 && m->netplay_available)
        std::snprintf(title, sizeof title, "%s %d / %s", tr("PLAYER"), np_guess_local_seat(m) + 1, tr("NETPLAY"));
    else
        std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), port + 1);
    eyebrow_tracked(tr(title));
    return true;
}

void end_player_child() {
    ImGui::PopID();
    qarn_imgui_end_child_auto_y();
}

void source_combo(LauncherModel *m, int port, float width) {
    ImGui::SetNextItemWidth(width);
    const char *preview = host_port(port) ? host_source_label() : tr(launcher_model_player_src_label(m, port));
    if (ImGui::BeginCombo("##src", preview)) {
        draw_source_selectables(m, port);
        ImGui::EndCombo();
    }
}

void pad_type_combo(LauncherModel *m, int port, float width) {
    PadModeOpt opts[8];
    const int n = pad_mode_options(m, opts);
    const bool restricted = analog_restricted(m, port);
    int current = m->settings.pad_mode[port];
    // Changes only what is shown. A keyboard player with Analog (1) stored sees D-Pad (2) as the
    // choice, while the model keeps 1 and Analog comes back once the source is no longer the
    // keyboard.
    if (restricted && current == kAnalog) current = kDigital;
    // A dash, kept as the preview when no offered mode equals the current one.
    const char *preview = "\xE2\x80\x94";
    for (int k = 0; k < n; ++k)
        if (opts[k].mode == current) preview = opts[k].label;
    ImGui::SetNextItemWidth(width);
    // Without per-player modes the card still shows the type but locks it; draw_player_panel
    // leaves its type buttons out in that case.
    ImGui::BeginDisabled(!m->per_player_pad_modes);
    if (ImGui::BeginCombo("##padtype", preview)) {
        for (int k = 0; k < n; ++k) {
            const bool off = restricted && opts[k].mode == kAnalog;
            const bool selected = !off && opts[k].mode == current;
            // The index keeps entries with equal labels apart, since ImGui derives an item's
            // identity from its label.
            ImGui::PushID(k);
            if (ImGui::Selectable(opts[k].label, selected, off ? ImGuiSelectableFlags_Disabled : 0))
                launcher_model_set_pad_mode(m, port, opts[k].mode);
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

bool connected(const LauncherModel *m, int port) {
    if (host_port(port)) return host_selected_pad_live();
    return m->settings.source[port] != LAUNCHER_SRC_NONE;
}

// The dot and status text; `centre` centres it in a button of that width
// (0: no centring); the line sits in the 32-high button row.
void status(const LauncherTheme &th, bool on, const char *text, float centre) {
    const char *shown = tr(text);
    if (centre > 0) {
        // The 18 leaves room for the dot ahead of the text. With a button width of 200 and text 62
        // wide, the line measures 80 and starts 60 further right.
        const float w = ImGui::CalcTextSize(shown).x + 18;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (centre - w) * 0.5f);
    }
    // Half of the spare height goes above the text: a 16-high line moves down by 8.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32 - ImGui::GetTextLineHeight()) * 0.5f);
    // The text sits on the dot's line, not on the button's text baseline.
    ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0;
    draw_dot(on, th.good, th.text_muted);
    ImGui::TextColored(v4(on ? th.good : th.text_muted), "%s", shown);
}

bool is_saturn(const LauncherModel *m) {
    // A profile may be absent or have no id; both count as not matching, and strcasecmp is not
    // reached with null.
    const char *id = m->system_profile ? m->system_profile->profile_id : nullptr;
    return id && (strcasecmp(id, "saturn") == 0 || strcasecmp(id, "sega saturn") == 0);
}

void configure_button(LauncherModel *m, int port, ImVec2 size) {
    if (ImGui::Button(tr("Configure"), size)) launcher_model_open_config(m, port);
}

void pad_type_buttons(LauncherModel *m, const LauncherTheme &th, int port, float avail) {
    PadModeOpt opts[8];
    const int n = pad_mode_options(m, opts);
    // Leaves before the width below would be divided by zero.
    if (n < 1) return;
    // The buttons share what the n - 1 gaps of 4 leave over: 308 wide with three modes gives (308
    // - 8) / 3 = 100 each.
    const float w = (avail - float(n - 1) * 4) / float(n);
    const bool restricted = analog_restricted(m, port);
    for (int k = 0; k < n; ++k) {
        if (k) ImGui::SameLine(0, 4);
        const bool current = m->settings.pad_mode[port] == opts[k].mode;
        const bool off = restricted && opts[k].mode == kAnalog;
        VizColor fill = th.control, hover = th.control_hovered, active = th.accent, text = th.text;
        // The restriction wins over the current mode. A keyboard player with Analog stored
        // therefore sees it muted and no button highlighted, unlike pad_type_combo, which shows
        // D-Pad then.
        if (off)
            hover = active = th.control, text = th.text_muted;
        else if (current)
            fill = hover = active = th.accent, text = th.accent_text;
        ImGui::PushID(k);
        ImGui::PushStyleColor(ImGuiCol_Button, v4(fill));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(hover));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(active));
        ImGui::PushStyleColor(ImGuiCol_Text, v4(text));
        ImGui::BeginDisabled(off);
        if (ImGui::Button(opts[k].label, ImVec2(w, 28))) launcher_model_set_pad_mode(m, port, opts[k].mode);
        ImGui::EndDisabled();
        // Must equal the number of colours pushed above, or the style stack leaks into later
        // widgets.
        ImGui::PopStyleColor(4);
        // IsItemHovered refers to the last item, so this has to follow the button before anything
        // else is drawn.
        if (opts[k].mode == kNegcon && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", tr("Namco neGcon for racing games. Twist: left stick. I / II: right / left trigger "
                                       "(or Cross / Square). A: Circle. B: Triangle. R: R1. L: L1."));
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
}

void mouse_port_combo(LauncherModel *m, float width) {
    // 0 means there is no mouse pair to place and nothing is drawn; otherwise the value is the
    // port counted from 1, hence k + 1 in the loop.
    const int pair = launcher_model_mouse_pair_port(m);
    if (pair == 0) return;
    static const char *const kPorts[2] = {"Mouse in port 1", "Mouse in port 2"};
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##mouse_port", kPorts[pair == 1 ? 0 : 1])) {
        for (int k = 0; k < 2; ++k)
            if (ImGui::Selectable(kPorts[k], pair == k + 1)) launcher_model_set_mouse_pair_port(m, k + 1);
        ImGui::EndCombo();
    }
}

}  // namespace

// Fills out from the front and returns how many entries are valid, never more than 8. The combo
// and the buttons both build on it, so they offer the same modes in the same order.
int pad_mode_options(const LauncherModel *m, PadModeOpt out[8]) {
    int n = 0;
    if (m && own_pad_list(m)) {
        const LauncherSystemProfile *p = m->system_profile;
        // Entries past the eighth are dropped, because out has room for no more.
        for (; n < std::min<int>(p->pad_mode_count, 8); ++n) out[n] = {p->pad_modes[n].mode, p->pad_modes[n].label};
    } else {
        out[n++] = {kAnalog, "Analog"};
        out[n++] = {kDigital, "D-Pad"};
    }
    // Added after either list when there is still room: the default list then returns 3, while a
    // profile list of eight stays at 8 without it.
    if (n < 8 && launcher_model_negcon_mode_available(m)) out[n++] = {kNegcon, "NeGcon"};
    return n;
}

// Returns the port behind the shown tab, not the tab index; the two may differ because the model
// maps one to the other.
int draw_player_strip(LauncherModel *m, const LauncherTheme &th) {
    const int n = std::min(launcher_model_player_tabs(m), 8);
    // With no tabs nothing is drawn, and the port of tab 0 is shown.
    if (n <= 0) return launcher_model_controller_port(m, 0);
    int port[8];
    bool mark[8];
    char label_text[8][48];
    const char *labels[8];
    for (int t = 0; t < n; ++t) {
        port[t] = launcher_model_controller_port(m, t);
        // The clamp only protects the lookup in settings.source. The unclamped port is what gets
        // returned, and panel_controller_draw rejects it if it is out of range.
        const int p = std::clamp(port[t], 0, 7);
        // A port with a fixed controller is marked whatever its source setting says.
        mark[t] = launcher_model_fixed_controller(m, port[t]) ? true : m->settings.source[p] != LAUNCHER_SRC_NONE;
        std::snprintf(label_text[t], sizeof label_text[t], "%s %d", tr("Player"), port[t] + 1);
        // The labels point into label_text, which must stay alive until qui_tab_rows has returned.
        labels[t] = label_text[t];
    }
    int step = 0;
    const ImGuiIO &io = ImGui::GetIO();
    const bool popup = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // Pad tab switching pauses while text is typed, an item is active, a popup is open or the menu
    // button is held, so those uses of the pad do not change the player. Pressing next and
    // previous together gives 1 - 1 = 0, no step.
    if (!io.WantTextInput && !ImGui::IsAnyItemActive() && !popup && !qarn_imgui_pad_held(ImGuiNavInput_Menu))
        step = int(qarn_imgui_pad_pressed(ImGuiNavInput_FocusNext)) - int(qarn_imgui_pad_pressed(ImGuiNavInput_FocusPrev));
    const int current = launcher_model_player_tab(m);
    const int t = qui_tab_rows("player_tabs", n, current, labels, mark, ImGui::GetContentRegionAvail().x,
                               dash_tabs_look(th), 4, step, nullptr);
    if (t != current) launcher_model_set_player_tab(m, t);
    // Uses the tab chosen in this frame, so the card below follows a switch without a frame's
    // delay.
    return port[std::clamp(t, 0, n - 1)];
}

void draw_player_card(LauncherModel *m, const LauncherTheme &th, int port, float width) {
    // begin_player_child has to stay last in this condition: the earlier tests must return with no
    // child opened, and a false result from it has already closed its own.
    if (!m || port < 0 || port > 7 || !begin_player_child(m, port, width)) return;
    const float avail = ImGui::GetContentRegionAvail().x, gap = th.space_sm;
    const bool wide = avail >= kWideCard, types = m->pad_modes_offered;
    float type_w = 0, src_w = 0, rest = avail, bottom = 0;
    if (wide) {
        const ImVec2 origin = ImGui::GetCursorPos();
        image_fit_centered(pad_art(m, port), 132, 86, 132);
        // Puts the controls beside the picture. The group begun below makes each new line return
        // to this x instead of the card's left edge.
        ImGui::SetCursorPos(ImVec2(origin.x + 150, origin.y));
        bottom = origin.y + 86;
        rest = avail - 150;
        ImGui::BeginGroup();
        type_w = 150;
        // The source combo takes what the type combo and the gap leave, up to 300. At 480 wide
        // with a gap of 8, rest is 330 and the combo gets 172.
        src_w = types ? std::min(rest - gap - 150, 300.0f) : 300;
    } else {
        image_fit_centered(pad_art(m, port), 120, 78, avail);
        ImGui::Dummy(ImVec2(0, 6));
        // Narrow cards split the row 40 to 60: 308 wide with a gap of 8 gives 120 for the type and
        // 180 for the source.
        type_w = (avail - gap) * 0.4f;
        src_w = types ? (avail - gap) - type_w : avail;
    }
    // Read before any heading is drawn, so that the Input heading can be placed exactly above the
    // source combo at type_w + gap.
    const float header_x = ImGui::GetCursorPosX();
    if (types) {
        ImGui::TextColored(v4(th.text_muted), "%s", tr("Type"));
        ImGui::SameLine();
        ImGui::SetCursorPosX(header_x + type_w + gap);
    }
    ImGui::TextColored(v4(th.text_muted), "%s", tr("Input"));
    if (types) {
        pad_type_combo(m, port, type_w);
        ImGui::SameLine(0, gap);
    }
    source_combo(m, port, src_w);
    ImGui::Dummy(ImVec2(0, 6));
    const ImVec2 button = wide ? ImVec2(150, 32) : ImVec2((rest - gap) * 0.5f, 32);
    configure_button(m, port, button);
    ImGui::SameLine(0, wide ? 16 : gap);
    const bool on = connected(m, port);
    status(th, on, on ? "connected" : "not assigned", wide ? 0 : button.x);
    if (port < launcher_model_pak_ports(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        pak_kind_picker(m, port, rest);
    }
    if (wide) {
        ImGui::EndGroup();
        // When the controls end above the picture's lower edge, the cursor moves down to it so the
        // card encloses the picture. The empty item is needed because ImGui does not grow the
        // content area from a cursor move alone.
        if (ImGui::GetCursorPosY() < bottom) {
            ImGui::SetCursorPosY(bottom);
            ImGui::Dummy(ImVec2(0, 0));
        }
    }
    end_player_child();
}

void draw_player_panel(LauncherModel *m, const LauncherTheme &th, int port, float width) {
    if (!m || port < 0 || port > 7 || !begin_player_child(m, port, width)) return;
    const float avail = ImGui::GetContentRegionAvail().x, gap = th.space_sm;
    image_fit_centered(pad_art(m, port), 120, 78, avail);
    ImGui::Dummy(ImVec2(0, 6));
    // Pointer sources get no type buttons here, whereas the card's type combo does not look at the
    // source.
    if (m->pad_modes_offered && m->per_player_pad_modes && !launcher_model_source_is_pointer(m->settings.source[port]))
        pad_type_buttons(m, th, port, avail);
    source_combo(m, port, avail);
    if (port == 0) mouse_port_combo(m, avail);
    ImGui::Dummy(ImVec2(0, 4));
    const ImVec2 button((avail - gap) * 0.5f, 32);
    configure_button(m, port, button);
    ImGui::SameLine(0, gap);
    bool on = connected(m, port);
    const char *text = on ? "connected" : "not assigned";
    // For this console a gamepad source is not enough to count as connected: a pad_instance of 0
    // reads as disconnected. With an instance, ports above 0 read as connected, while port 0 keeps
    // the answer of connected(), which may be the host's.
    if (is_saturn(m) && m->settings.source[port] == LAUNCHER_SRC_GAMEPAD) {
        if (m->pad_instance[port] == 0)
            on = false, text = "disconnected";
        else if (port != 0)
            on = true, text = "connected";
    }
    status(th, on, text, button.x);
    if (port < launcher_model_pak_ports(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        pak_kind_picker(m, port, avail);
    }
    end_player_child();
}

// Although fc is const, the choice and the gain are written straight through its pointers into the
// owner's variables. Each part is left out when its pointer is null.
void draw_fixed_controller(const QarnLauncherCFixedController &fc, const LauncherTheme &th, float width) {
    if (!qarn_imgui_begin_child_auto_y("fixed_controller", width, true)) {
        qarn_imgui_end_child_auto_y();
        return;
    }
    eyebrow_tracked(tr(tr(fc.title)));
    const float avail = ImGui::GetContentRegionAvail().x;
    if (g_fixed_controller.id) {
        image_fit_centered(g_fixed_controller, 120, 78, avail);
        ImGui::Dummy(ImVec2(0, 6));
    }
    // The count must be positive for the clamp to have a valid range. An out-of-range selection is
    // written back even without a click: 5 with three choices becomes 2.
    if (fc.choices && fc.choice_count > 0 && fc.selected) {
        if (fc.choice_label && *fc.choice_label) ImGui::TextColored(v4(th.text_muted), "%s", tr(fc.choice_label));
        *fc.selected = std::clamp(*fc.selected, 0, fc.choice_count - 1);
        ImGui::SetNextItemWidth(-FLT_MIN);
        // The index is in range after the clamp, but single entries may be null and then show as
        // empty text.
        const char *preview = fc.choices[*fc.selected] ? fc.choices[*fc.selected] : "";
        if (ImGui::BeginCombo("##fixed_device_choice", preview)) {
            for (int k = 0; k < fc.choice_count; ++k) {
                ImGui::PushID(k);
                if (ImGui::Selectable(fc.choices[k] ? fc.choices[k] : "", k == *fc.selected)) *fc.selected = k;
                if (k == *fc.selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (fc.caption && *fc.caption) ImGui::TextColored(v4(th.text_muted), "%s", tr(fc.caption));
    if (fc.description && *fc.description) ImGui::TextWrapped("%s", tr(fc.description));
    if (fc.gain) {
        ImGui::Spacing();
        ImGui::TextColored(v4(th.text_muted), "%s", tr("Microphone boost"));
        ImGui::SetNextItemWidth(-FLT_MIN);
        // The slider's limits do not bind a value typed with Ctrl+click, nor one already out of
        // range, so the result is clamped again afterwards.
        ImGui::SliderInt("##fixed_input_gain", fc.gain, 0, 30, "+%d dB");
        *fc.gain = std::clamp(*fc.gain, 0, 30);
    }
    if (fc.test) {
        // The callback fills this block through a plain pointer, so the order, types and sizes of
        // the fields are a contract with it and must not change on this side alone.
        struct {
            int32_t active;
            float level;
            char message[512];
            char note[128];
        } st{};
        const int choice = fc.selected ? *fc.selected : 0;
        // Command 0 is sent every frame to fetch the state before the button is drawn; the button
        // then sends 1 to start or 2 to stop.
        fc.test(fc.user_data, 0, choice, &st);
        ImGui::Spacing();
        // The label uses the state just fetched. A click refills st, so the level bar and texts
        // below already show the result in the same frame.
        if (ImGui::Button(st.active ? "Stop microphone test" : "Test microphone"))
            fc.test(fc.user_data, st.active ? 2 : 1, choice, &st);
        if (st.active) ImGui::ProgressBar(std::clamp(st.level, 0.0f, 1.0f), ImVec2(-FLT_MIN, 10), "");
        // Ends both texts by force, so printing stays inside the buffers even if the callback
        // filled them completely.
        st.note[sizeof st.note - 1] = st.message[sizeof st.message - 1] = '\0';
        if (st.note[0]) ImGui::TextColored(v4(th.text_muted), "%s", st.note);
        if (st.message[0]) ImGui::TextWrapped("%s", st.message);
    }
    qarn_imgui_end_child_auto_y();
}

void panel_controller_draw(LauncherModel *m, const LauncherTheme &th) {
    if (!m || m->controllers_hidden) return;
    // The strip runs first because it may switch the player; everything below uses the port it
    // returns.
    const int p = draw_player_strip(m, th);
    const int paks = launcher_model_pak_ports(m);
    const bool tabbed = launcher_model_dashboard_tabbed(m);
    // Checked before the range test, so a fixed controller is drawn even for a port outside 0..7.
    if (const QarnLauncherCFixedController *fc = launcher_model_fixed_controller(m, p)) {
        ImGui::Dummy(ImVec2(0, th.space_sm));
        float w = ImGui::GetContentRegionAvail().x;
        // Takes the same half width as a player panel on a pak port, though no pak card is drawn
        // beside it. With space_md at 16, a width of 616 gives 300.
        if (!tabbed && p < paks && w >= 600 + th.space_md) w = (w - th.space_md) * 0.5f;
        draw_fixed_controller(*fc, th, w);
        return;
    }
    if (p < 0 || p > 7) return;
    if (tabbed) {
        begin_container("pc_tab", ImGui::GetContentRegionAvail(), 0, 0);
        draw_player_card(m, th, p, ImGui::GetContentRegionAvail().x);
        end_container(0);
        return;
    }
    if (launcher_model_player_tabs(m)) ImGui::Dummy(ImVec2(0, th.space_sm));
    const float w = ImGui::GetContentRegionAvail().x;
    // The width is halved for any port that can hold a pak, whether or not its card is shown, so
    // the panel keeps its size when the pak kind changes.
    const bool pak = p < paks, wide = pak && w >= 600 + th.space_md;
    const float pw = wide ? (w - th.space_md) * 0.5f : w;
    begin_container("pc", ImVec2(pw, 0), kQarnChildAutoResizeY, 0);
    draw_player_panel(m, th, p, pw);
    end_container(kQarnChildAutoResizeY);
    // Only pak kind 1 has a card. It goes beside the panel when wide, otherwise below it, with the
    // panel's width in both cases.
    if (pak && launcher_model_n64_pak_kind(m, p) == 1) {
        if (wide)
            ImGui::SameLine(0, th.space_md);
        else
            ImGui::Dummy(ImVec2(0, th.space_md));
        draw_pak_card(m, th, p, pw);
    }
}

}  // namespace qui
