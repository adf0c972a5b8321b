// The binding tables of the controller view: the generic table (every
// console but the ZAD family), laid out by the profile's cell layout when
// its size matches the buttons in use, else by width, with its own Auto Map
// run; and the ZAD gamepad and keyboard tables, which use the model's map-all
// run and mark keys bound more than once. Clicks arm captures through the
// model; try_capture stores what is captured.
//
// Auto Map: s_automap_i is the next cell to arm and s_automap_player the
// player it runs for (both -1 when idle); one capture at a time, advancing
// in a later frame once the capture has ended.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_binds_kb.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/pad_maps.h"
#include "launcher/screens/launcher_controller_config.h"
#include "launcher/screens/launcher_settings_rows.h"

namespace qui {

int s_automap_i = -1;
int s_automap_player = -1;
// Read in three runs of eight, one for each table column from top to bottom. Each button from 0 to
// 23 must appear exactly once, or a button would have no cell and another would have two with the
// same id.
const int kZadGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// True while this very cell waits for a key. Captures for a gamepad and assist captures use the
// same model fields, so they are ruled out here to keep a wrong cell from lighting up.
bool key_capture_of(const LauncherModel *m, int button, int slot) {
    return m->capture_active && !m->capture_pad && !m->assist_capture && m->capture_index == button &&
           m->capture_alt_slot == slot;
}
bool pad_capture_of(const LauncherModel *m, int button, int slot) {
    return m->capture_active && m->capture_pad && !m->assist_capture && m->capture_index == button &&
           m->capture_alt_slot == slot;
}
// The comparison is with the plain English text, so labels must be passed in before any
// translation.
bool unbound(const char *label) { return !label[0] || std::strcmp(label, "(unbound)") == 0; }

float label_width(const LauncherSystemProfile *prof, int n, float floor) {
    float w = floor;
    for (int b = 0; b < n; ++b) w = std::max(w, ImGui::CalcTextSize(bind_button_name(prof, b)).x + 20);
    return w;
}

// Pads the gap after the name so that the buttons of all cells line up: with a label width of 90,
// a name 50 wide is followed by 40 pixels. The gap never falls below 6.
void cell_name(const LauncherTheme &th, const char *name, float label_w) {
    ImGui::AlignTextToFramePadding();
    text_in(th.text_muted, name);
    ImGui::SameLine(0, std::max(6.0f, label_w - ImGui::CalcTextSize(name).x));
}

void automap_stop() { s_automap_i = s_automap_player = -1; }

// --- Generic table ---

struct Generic {
    // Choices made once per frame by draw_generic_table and shared by the cell, Auto Map and
    // status helpers. in_model says whether bindings sit in the settings' own arrays or come as
    // the model's label texts; pad says whether the table binds gamepad inputs or keys.
    bool in_model, pad;
    // slots is the number of key buttons in a cell, pad_buttons the number of gamepad buttons in a
    // cell, and cells the number of console buttons in use.
    int slots, pad_buttons, cells;
    float label_w, column_w;
    BindGrid grid;
};

void generic_key_cell(LauncherModel *m, const LauncherTheme &th, const Generic &g, int p, int b) {
    // With one slot the button is wider and goes through the plain capture call; the prompt
    // mentions a click only where mouse buttons can be bound.
    if (g.slots == 1) {
        const bool hot = key_capture_of(m, b, 0);
        const char *text = hot ? (m->mouse_bindable ? tr("Press key or click") : tr("[ press a key... ]"))
                               : (g.in_model ? settings_key_label(m->settings.key_binds[p][b]) : m->key_labels[p][b]);
        ImGui::PushID(0);
        const bool hit = accent_button(text, ImVec2(160, 0), hot, th);
        item_markf("bind/%d/%d", b, 0, text);
        if (hit) launcher_model_begin_capture(m, b);
        ImGui::PopID();
        return;
    }
    for (int k = 0; k < g.slots; ++k) {
        if (k) ImGui::SameLine(0, 6);
        const bool hot = key_capture_of(m, b, k);
        const char *text = hot ? tr("[ press a key... ]") : (k == 0 ? m->key_labels[p][b] : m->key_labels_alt[p][b]);
        // Several cells can show the same text, such as an unbound label, so the slot number
        // inside the button's id scope has to tell them apart.
        ImGui::PushID(k);
        const bool hit = accent_button(text, ImVec2(118, 0), hot, th);
        item_markf("bind/%d/%d", b, k, text);
        if (hit) launcher_model_begin_capture_slot(m, b, k);
        ImGui::PopID();
    }
}

void generic_pad_cell(LauncherModel *m, const LauncherTheme &th, const Generic &g, int p, int b) {
    for (int k = 0; k < g.pad_buttons; ++k) {
        if (k) ImGui::SameLine(0, 6);
        char text[96];
        if (g.in_model)
            settings_pad_label(m->settings.pad_binds[p][b], text, sizeof text);
        else
            std::snprintf(text, sizeof text, "%s", k == 0 ? m->pad_labels[p][b] : m->pad_labels_alt[p][b]);
        if (!text[0]) std::snprintf(text, sizeof text, "(unbound)");
        const bool hot = pad_capture_of(m, b, k);
        ImGui::PushID(k);
        const char *shown = hot ? tr("[ press a button... ]") : text;
        const bool hit = accent_button(shown, ImVec2(g.pad_buttons == 1 ? 160 : 118, 0), hot, th);
        item_markf("bind/%d/%d", b, k, shown);
        if (hit) {
            // The capture call takes no slot, so the slot is stored after it. Without this, a
            // click on the alternate input would be treated as one on the primary, and
            // pad_capture_of would light the wrong button.
            launcher_model_begin_pad_capture(m, b);
            m->capture_alt_slot = k;
        }
        if (g.pad_buttons == 2 && ImGui::IsItemHovered())
            ImGui::SetTooltip(tr("%s binding. Both inputs can be used independently."),
                              tr(k == 0 ? "Primary" : "Alternate"));
        ImGui::PopID();
    }
}

// Only a gamepad table with an attached pad can be busy; a keyboard run never waits for a release.
bool pad_attached_busy(const LauncherModel *m, const Generic &g, int p) {
    return g.pad && m->pad_instance[p] != 0 && !launcher_input_gamepad_at_rest(m->pad_instance[p]);
}

// Called once per frame after the table, and arms at most one capture per call. It does nothing
// unless the run belongs to the player being shown, so a run pauses while another player's table
// is open.
void automap_step(LauncherModel *m, const LauncherSystemProfile *prof, const Generic &g, int p) {
    if (s_automap_i < 0 || s_automap_player != p) return;
    // Escape stops the run only between captures. During a capture the key belongs to that
    // capture, and the run goes on with the next cell afterwards.
    if (qarn_imgui_escape_pressed() && !m->capture_active) {
        automap_stop();
        return;
    }
    if (m->capture_active) return;
    // Without this wait, a button still held from the last cell could be taken at once for the
    // next one.
    if (pad_attached_busy(m, g, p)) return;
    // The end is tested after both waits, so the run counts as finished only when the last cell's
    // capture is over and the pad is released. With no cells it stops at the first step.
    if (s_automap_i >= g.cells) {
        automap_stop();
        return;
    }
    const int b = bind_grid_button(prof, g.grid, g.cells, s_automap_i);
    if (g.pad)
        launcher_model_begin_pad_capture(m, b);
    else
        launcher_model_begin_capture(m, b);
    // From here on the index names the cell after the armed one, which is why generic_status
    // subtracts 1.
    ++s_automap_i;
}

// Shows one line at most, and an Auto Map run for this player takes precedence over the general
// listening hint.
void generic_status(LauncherModel *m, const LauncherTheme &th, const LauncherSystemProfile *prof, const Generic &g,
                    int p) {
    if (s_automap_i >= 0 && s_automap_player == p) {
        if (!m->capture_active && pad_attached_busy(m, g, p)) {
            text_in(th.warn, tr("Auto Map - release the controller to continue"));
            return;
        }
        // With an index of 3 the text reads 3 of the total and names cell 2, the third one. In the
        // frame of the starting click the index is still 0, and the clamp keeps the cell from
        // becoming -1.
        const int cell = std::clamp(s_automap_i - 1, 0, std::max(g.cells - 1, 0));
        char line[160];
        std::snprintf(line, sizeof line, tr("Auto Map %d/%d - press %s%s"), s_automap_i, g.cells,
                      bind_button_name(prof, bind_grid_button(prof, g.grid, g.cells, cell)),
                      g.pad ? tr(" on the controller") : "");
        text_in(th.accent, line);
    } else if (m->capture_active && !m->assist_capture) {
        text_in(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
    }
}
// Begins a binding table of `columns` fixed columns of `column_w`. When they
// are wider than the space, the table sits in a region of the space's width
// that scrolls sideways (its height holds all `rows`), so no column is cut
// off; *scrolled says so. Where that region would be out of sight (the
// first frame of a section that sizes itself to its content), the table is
// drawn plainly, since ImGui would skip a hidden region's items. True when
// the table began: end it with end_bind_table(*scrolled).
bool begin_bind_table(const char *id, int columns, float column_w, int rows, bool *scrolled) {
    const ImGuiStyle &st = ImGui::GetStyle();
    const float avail = ImGui::GetContentRegionAvail().x;
    // Cell padding counts on both sides of each column; leaving it out would make a table that is
    // slightly too wide look as if it fits.
    const float width = static_cast<float>(columns) * (column_w + 2 * st.CellPadding.x);
    const ImVec2 region(avail, static_cast<float>(rows) * (ImGui::GetFrameHeight() + 2 * st.CellPadding.y) +
                                   st.ScrollbarSize);
    *scrolled = width > avail && ImGui::IsRectVisible(region);
    if (*scrolled) ImGui::BeginChild(id, region, false, ImGuiWindowFlags_HorizontalScrollbar);
    const bool open = ImGui::BeginTable(id, columns, ImGuiTableFlags_SizingFixedFit, ImVec2(*scrolled ? width : 0, 0));
    // The caller skips end_bind_table when this returns false, so the child opened above has to be
    // closed here.
    if (!open && *scrolled) ImGui::EndChild();
    return open;
}
void end_bind_table(bool scrolled) {
    ImGui::EndTable();
    if (scrolled) ImGui::EndChild();
}


void draw_generic_table(LauncherModel *m, const LauncherTheme &th, int p) {
    const LauncherSystemProfile *prof = m->system_profile;
    launcher_binds_refresh(m);
    Generic g{};
    g.in_model = m->keybinds_backed != 0;
    const bool pad_source = m->settings.source[p] == LAUNCHER_SRC_GAMEPAD;
    // Gamepad cells need both a gamepad as the player's source and a place to keep the bindings.
    // If either is missing, the table offers keys.
    g.pad = (g.in_model || prof->pad_bindings) && pad_source;
    // A profile that gives no slot count still gets one key per button.
    g.slots = g.in_model ? 1 : std::max(1, int(prof->key_slots));
    const bool gba_pair = !g.in_model && g.pad && profile_is(m, "gba");
    g.pad_buttons = gba_pair ? 2 : 1;
    const char *title = (g.in_model || prof->pad_bindings) ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d";
    ImGui::TextColored(v4(th.accent2), tr(title), p + 1);
    ImGui::Spacing();
    g.cells = launcher_model_active_button_count(m, p);
    g.label_w = label_width(prof, g.cells, 70);
    const bool two = g.pad ? gba_pair : g.slots >= 2;
    // These widths repeat the button sizes of the two cell functions and must change with them.
    // Two buttons take 118 + 6 + 118 = 242, so a label width of 70 gives a column of 70 + 242 + 16
    // = 328.
    const float buttons = two ? 118 * 2 + 6 : 160;
    g.column_w = g.label_w + buttons + 16;
    g.grid = bind_grid(prof, g.cells, ImGui::GetContentRegionAvail().x, g.column_w);
    bool scrolled = false;
    // The row count is rounded up: 10 cells in 3 columns need 4 rows.
    if (g.cells > 0 && begin_bind_table("binds", g.grid.columns, g.column_w,
                                        (g.cells + g.grid.columns - 1) / g.grid.columns, &scrolled)) {
        for (int c = 0; c < g.grid.columns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, g.column_w);
        for (int j = 0; j < g.cells; ++j) {
            ImGui::TableNextColumn();
            const int b = bind_grid_button(prof, g.grid, g.cells, j);
            // The id follows the button and not the cell position, so it stays the same when a
            // different width changes the column count.
            ImGui::PushID(b);
            cell_name(th, bind_button_name(prof, b), g.label_w);
            if (g.pad)
                generic_pad_cell(m, th, g, p, b);
            else
                generic_key_cell(m, th, g, p, b);
            ImGui::PopID();
        }
        end_bind_table(scrolled);
    }
    // Runs before the buttons below, so a run started by a click arms its first cell in the next
    // frame.
    automap_step(m, prof, g, p);
    if (s_automap_i >= 0 && s_automap_player == p) {
        const bool hit = ImGui::Button(tr("Cancel Auto Map"));
        settings_item_mark("Cancel Auto Map");
        if (hit) automap_stop();
    } else {
        const bool hit = ImGui::Button(tr("Auto Map All"));
        settings_item_mark("Auto Map All");
        if (hit) {
            s_automap_i = 0;
            s_automap_player = p;
        }
    }
    ImGui::SameLine();
    const bool reset = ImGui::Button(tr("Reset to Defaults"));
    settings_item_mark("Reset to Defaults");
    // Player numbers differ between the two calls: the model's own reset counts from 0, while the
    // launcher_binds functions count from 1.
    if (reset) {
        if (g.in_model)
            launcher_model_reset_player_bindings(m, p);
        else
            launcher_binds_reset_player(m, p + 1);
    }
    const bool profiles = !g.pad && launcher_binds_kb_profiles_supported(m, p + 1);
    if (profiles) {
        draw_kb_profile_row(m, th, p);
        draw_kb_load_file_button(m, p);
    }
    generic_status(m, th, prof, g, p);
    if (profiles) draw_kb_profile_notes(th);
}

// --- ZAD tables ---

float zad_label_width(const LauncherSystemProfile *prof) { return label_width(prof, 24, 90); }

// The capture must already be active when this is called. If the pad is not at rest, the capture
// first waits for a release, so an input held at the moment of the click is not taken as the new
// binding.
void zad_wait_release_if_held(LauncherModel *m, int p) {
    if (m->capture_active && (m->pad_instance[p] || m->settings.pad_slot[p]) &&
        !launcher_input_gamepad_at_rest(m->pad_instance[p]))
        m->capture_wait_release = 1;
}

void draw_zad_pad_table(LauncherModel *m, const LauncherTheme &th, int p) {
    const LauncherSystemProfile *prof = m->system_profile;
    ImGui::TextColored(v4(th.accent2), tr("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
    const float L = zad_label_width(prof);
    bool scrolled = false;
    if (begin_bind_table("zad_pad_binds", 3, 140 + L + 16, 8, &scrolled)) {
        for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 140 + L + 16);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                // Column 1, row 2 reads entry 10, which is button 7. The table is filled row by
                // row while the order list runs down the columns, hence the multiplication by 8.
                const int b = kZadGamepadBindOrder[c * 8 + r];
                ImGui::PushID(b);
                cell_name(th, bind_button_name(prof, b), L);
                // The alternate slot is not compared, since each button has a single gamepad input
                // in this table.
                const bool hot = m->capture_active && m->capture_pad && !m->assist_capture && m->capture_index == b;
                const char *label = m->pad_labels[p][b][0] ? m->pad_labels[p][b] : "(unbound)";
                const char *text =
                    hot ? (m->capture_wait_release ? tr("[ release button... ]") : tr("[ press a button... ]")) : label;
                const bool hit = accent_button(text, ImVec2(140, 0), hot, th);
                // A precision of 0 prints nothing for the value 0, so the mark for button 7 is
                // "zpad/7", without a slot part.
                item_markf("zpad/%d%.0d", b, 0, text);
                if (hit) {
                    // A click on one cell ends a running map-all and drops an old wait flag. Only
                    // then does the new capture start, and the held check comes last because it
                    // may set the flag again.
                    m->map_all_active = 0;
                    m->capture_wait_release = 0;
                    launcher_model_begin_pad_capture(m, b);
                    zad_wait_release_if_held(m, p);
                }
                ImGui::PopID();
            }
        }
        end_bind_table(scrolled);
    }
    ImGui::Spacing();
    const bool map_all = ImGui::Button(tr("Map All Bindings"));
    settings_item_mark("Map All Bindings");
    if (map_all) {
        launcher_model_begin_map_all(m);
        zad_wait_release_if_held(m, p);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x - 120;
    // Pushes the save button to the right edge, but leaves it in the normal flow when the other
    // buttons already reach that far.
    if (ImGui::GetCursorPosX() < right) ImGui::SetCursorPosX(right);
    const bool save = ImGui::Button(tr("Save Profile"), ImVec2(120, 0));
    settings_item_mark("Save Profile");
    if (save) {
        launcher_binds_save_zad_gamepad(m, p + 1);
        // The notice stays for 2.5 seconds: saved at 10.0, it is drawn until 12.5 on ImGui's
        // clock.
        s_profile_saved_until = ImGui::GetTime() + 2.5;
    }
    if (m->capture_active && m->capture_pad && !m->assist_capture) {
        const char *tail = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
        char line[200];
        // The text follows the capture's two phases, first asking for a release and then for the
        // input. An index outside 0 to 23 shows "?" instead of asking for a button name.
        if (m->capture_wait_release)
            std::snprintf(line, sizeof line, tr("Release Button (Esc cancels, Backspace unbinds)%s"), tail);
        else
            std::snprintf(line, sizeof line, tr("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                          m->capture_index >= 0 && m->capture_index <= 23 ? bind_button_name(prof, m->capture_index)
                                                                           : "?",
                          tail);
        text_in(th.warn, line);
    }
    if (ImGui::GetTime() < s_profile_saved_until) text_in(th.accent2, tr("Input Profile Saved!"));
}

const char *zad_key_text(const LauncherModel *m, int p, int b, int slot) {
    return slot == 0 ? m->key_labels[p][b] : m->key_labels_alt[p][b];
}

void draw_zad_key_table(LauncherModel *m, const LauncherTheme &th, int p) {
    const LauncherSystemProfile *prof = m->system_profile;
    ImGui::TextColored(v4(th.accent2), tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    ImGui::SameLine();
    text_in(th.text_muted, tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    ImGui::Spacing();
    const float L = zad_label_width(prof);
    bool scrolled = false;
    // The 224 and 6 are two key buttons of 112 with the gap between them, followed by the label
    // width and 16 of spacing. Eight rows of three columns hold the 24 buttons.
    if (begin_bind_table("zad_key_binds", 3, 224 + L + 6 + 16, 8, &scrolled)) {
        for (int c = 0; c < 3; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 224 + L + 6 + 16);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                const int b = kZadGamepadBindOrder[c * 8 + r];
                ImGui::PushID(b);
                cell_name(th, bind_button_name(prof, b), L);
                for (int slot = 0; slot < 2; ++slot) {
                    if (slot) ImGui::SameLine(0, 6);
                    const char *label = zad_key_text(m, p, b, slot);
                    const bool hot = key_capture_of(m, b, slot);
                    const bool bound = !unbound(label);
                    // The search runs only for a cell that has a binding and is not being
                    // captured; an empty result means that there is no duplicate.
                    const std::string also = (hot || !bound) ? std::string() : zad_also_bound(m, p, b, slot);
                    // An empty primary slot says so in words, while an empty alternate shows only
                    // a dash, so that unused alternates do not fill the table with text.
                    const char *text = hot ? tr("[ press... ]") : bound ? label : slot == 0 ? "(unbound)" : "-";
                    // Counts the pushed colours so that the pop below matches in each case,
                    // including none.
                    int colours = 0;
                    if (!hot && !also.empty()) {
                        ImGui::PushStyleColor(ImGuiCol_Text, v4(th.warn));
                        ++colours;
                    } else if (!hot && !bound && slot == 1) {
                        ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
                        ++colours;
                    }
                    ImGui::PushID(slot);
                    const bool hit = accent_button(text, ImVec2(112, 0), hot, th);
                    item_markf("zkey/%d/%d", b, slot, text);
                    if (hit) {
                        m->map_all_active = 0;
                        launcher_model_begin_capture_slot(m, b, slot);
                    }
                    // The colour is removed before the tooltips are drawn, or their text would
                    // take on the warning colour.
                    ImGui::PopStyleColor(colours);
                    // Ignored while a capture is active, because mouse buttons can themselves be
                    // bound and a right-click may be the input being captured. The value 0 clears
                    // the slot.
                    if (!m->capture_active && bound && ImGui::IsItemHovered() &&
                        ImGui::IsMouseReleased(ImGuiMouseButton_Right))
                        launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
                    if (!hot && ImGui::IsItemHovered()) {
                        const char *which = tr(slot == 0 ? "Primary" : "Alternate");
                        if (also.empty())
                            ImGui::SetTooltip(tr("%s bind: %s\nClick to rebind (key or mouse button), right-click to "
                                                 "clear"),
                                              which, text);
                        else
                            ImGui::SetTooltip(tr("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse "
                                                 "button), right-click to clear"),
                                              which, text, also.c_str());
                    }
                    ImGui::PopID();
                }
                ImGui::PopID();
            }
        }
        end_bind_table(scrolled);
    }
    ImGui::Spacing();
    const bool map_all = ImGui::Button(tr("Map All Bindings"));
    settings_item_mark("Map All Bindings");
    if (map_all) launcher_model_begin_map_all(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    if (launcher_binds_kb_profiles_supported(m, p + 1)) {
        draw_kb_profile_row(m, th, p);
        draw_kb_load_file_button(m, p);
    }
    if (m->capture_active && !m->capture_pad && !m->assist_capture) {
        char line[200];
        std::snprintf(line, sizeof line, tr("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                      m->capture_alt_slot == 1 ? tr("an alternate key / mouse button") : tr("a key"),
                      m->capture_index >= 0 && m->capture_index <= 23 ? bind_button_name(prof, m->capture_index) : "?",
                      m->map_all_active ? " \xE2\x80\x94 Map All" : "");
        text_in(th.warn, line);
    }
    draw_kb_profile_notes(th);
}

}  // namespace

// Without a matching layout the width decides, within 1 to 4 columns: 1000 pixels with columns of
// 328 give 3, and 200 pixels still give 1. A column width of 0 or less also gives 1.
BindGrid bind_grid(const LauncherSystemProfile *prof, int cells, float avail, float column_w) {
    if (prof && prof->bind_layout && prof->bind_layout_columns > 0 && prof->bind_layout_rows > 0 &&
        prof->bind_layout_columns * prof->bind_layout_rows == cells)
        return {prof->bind_layout_columns, true};
    const int by_width = column_w > 0 ? int(std::floor(avail / column_w)) : 1;
    return {std::clamp(by_width, 1, 4), false};
}

// The layout is stored column by column while the table is filled row by row, so the position is
// converted. With 3 columns of 4 rows, cell 4 is column 1, row 1, and reads entry 1 * 4 + 1 = 5.
// Without a layout, cell and button number are the same.
int bind_grid_button(const LauncherSystemProfile *prof, const BindGrid &g, int cells, int j) {
    if (!g.layout) return j;
    const int rows = prof->bind_layout_rows, columns = prof->bind_layout_columns;
    const int at = (j % columns) * rows + j / columns;
    return at < cells ? prof->bind_layout[at] : j;
}

// Names the player's buttons that share this slot's key, separated by commas, or returns an empty
// string. Keys are compared by label text, and other players' bindings are not looked at.
std::string zad_also_bound(const LauncherModel *m, int p, int button, int slot) {
    const char *mine = zad_key_text(m, p, button, slot);
    if (unbound(mine)) return {};
    std::string out;
    bool any = false;
    for (int b = 0; b < 24; ++b) {
        bool hit = false;
        // Stops at the first match, so a button with the key in both slots is listed once.
        for (int s = 0; s < 2 && !hit; ++s) {
            // Skips only the slot itself: the same key in the button's other slot does count, and
            // the button then lists its own name.
            if (b == button && s == slot) continue;
            hit = std::strcmp(zad_key_text(m, p, b, s), mine) == 0;
        }
        if (!hit) continue;
        any = true;
        const std::string name = bind_button_name(m->system_profile, b);
        const std::string next = out.empty() ? name : out + ", " + name;
        // The list ends before it would reach 160 characters, always after a whole name.
        if (next.size() < 160) out = next;
        else break;
    }
    // If even the first name was too long, the button's own name stands in, so that callers who
    // test for an empty string still see the duplicate.
    return any ? (out.empty() ? std::string(bind_button_name(m->system_profile, button)) : out) : std::string();
}

void draw_binding_tables(LauncherModel *m, const LauncherTheme &th) {
    const LauncherSystemProfile *prof = m->system_profile;
    if (!prof) return;
    // The player number indexes the per-player arrays in all the tables, so it is forced into 0 to
    // 7 before any use.
    const int p = std::clamp(m->config_player, 0, 7);
    const bool zad = launcher_profile_is_ps1(prof) || (profile_is(m, "ps2") && prof->pad_bindings);
    if (!zad) {
        draw_generic_table(m, th, p);
        return;
    }
    // A gamepad source alone is not enough. Without a stored pad id for the player, the keyboard
    // table is shown.
    if (m->settings.source[p] == LAUNCHER_SRC_GAMEPAD && m->settings.pad_guid[p][0])
        draw_zad_pad_table(m, th, p);
    else
        draw_zad_key_table(m, th, p);
}

}  // namespace qui
