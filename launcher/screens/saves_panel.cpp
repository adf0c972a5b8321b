// The dashboard's saves panel: what the player keeps between sessions, by
// how the console keeps saves — the battery-save row (this game) with its
// password row, memory-card slots with the quick mods, or the game's host
// cards. The save row is also drawn by the game panel. Path, size and name
// are read anew every frame, so an import or a clear shows at once; the
// password editor's state is file-scope and survives view changes.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_game_options.h"
#include "launcher/core/launcher_password.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_saves.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {
namespace {

// One editor state serves every place that draws the save row, so opening the editor in the
// dashboard also opens it in the game panel.
bool s_pw_editing = false;
// Holds the draft while editing. It is filled from the model when Edit is pressed and reaches the
// model only through Save.
char s_pw_buf[128] = "";

const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

void muted(const LauncherTheme &th, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// The profile's card kind steers the whole panel: 1 is a battery save, 2 memory cards, 3 host
// cards. No profile gives 0, which avail_save treats as nothing to offer.
int save_kind(const LauncherModel *m) { return m->system_profile ? m->system_profile->card_kind : 0; }

// A fixed path or a path callback is enough; whether the file exists yet is left to battery_row.
bool has_battery_save(const LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m->game;
    return g && (g->native_save_path || g->native_save_path_fn);
}

bool has_password(const LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m->game;
    return g && (g->password_file || g->password_save_file);
}

// Takes the first non-empty text of the game's label, its alternative, and the translated default.
// The game's own texts are returned as they are, without translation.
const char *password_label(const LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m->game;
    if (g && g->password_label && *g->password_label) return g->password_label;
    if (g && g->password_label_alt && *g->password_label_alt) return g->password_label_alt;
    return tr("Password");
}

// Shows either the stored password with an Edit button or the draft with Save and Cancel. The
// button results are kept in locals and acted on after both buttons are drawn, so the row stays
// complete in the frame of the click.
void password_row(LauncherModel *m, const LauncherTheme &th) {
    ImGui::AlignTextToFramePadding();
    muted(th, password_label(m));
    ImGui::SameLine(0, th.space_lg);
    if (s_pw_editing) {
        // Leaves room for two buttons of 84 and the two gaps: with 500 available and a gap of 8,
        // the field gets 500 - 168 - 16 = 316. It never goes below 80, so a narrow panel overflows
        // rather than losing the field.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2 * th.space_sm));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
        ImGui::SameLine(0, th.space_sm);
        const bool save = ImGui::Button(tr("Save"), ImVec2(84, 30));
        ImGui::SameLine(0, th.space_sm);
        const bool cancel = ImGui::Button(tr("Cancel"), ImVec2(84, 30));
        // Only Save touches the model. Cancel just closes the editor, and the old draft is
        // overwritten the next time Edit is pressed.
        if (save) launcher_model_password_commit(m, s_pw_buf);
        if (save || cancel) s_pw_editing = false;
    } else {
        if (m->password_text[0])
            ImGui::TextUnformatted(m->password_text);
        else
            muted(th, tr("(Not set)"));
        ImGui::SameLine();
        // Moves the cursor so the 84 wide button ends at the right edge, whatever the length of
        // the password text before it.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 84.0f);
        if (ImGui::Button(tr("Edit"), ImVec2(84, 30))) {
            // Starts from the current password; snprintf cuts it to 127 characters plus the
            // terminator if it is longer.
            std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
            s_pw_editing = true;
        }
    }
}

// Draws name, Import and Clear for the native save. The path is copied into a string first, so the
// name pointer and the size lookup rest on storage this function owns for the whole row.
void battery_row(LauncherModel *m, const LauncherTheme &th) {
    const char *p = launcher_model_native_save_path(m);
    const std::string path = p ? p : "";
    const char *name = path.c_str();
    for (const char *c = path.c_str(); *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    // A size of -1 stands for no save, whether the path is missing or the file could not be sized.
    // It selects the "no save yet" text and disables Clear.
    const int64_t size = path.empty() ? -1 : launcher_native_save_size(path.c_str());
    const float row_x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    muted(th, tr("Save"));
    ImGui::SameLine(row_x + 76.0f);
    if (size < 0) {
        muted(th, tr("no save yet"));
    } else {
        char cut[128];
        std::snprintf(cut, sizeof cut, "%s", name);
        size_t n = std::strlen(cut);
        while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) cut[--n] = '\0';
        // The room for the name is what remains after the two 84 wide buttons, the gap between
        // them and a wider gap before them, so the elided name cannot run under Import.
        const float room = ImGui::GetContentRegionAvail().x - (th.space_sm + 168.0f) - th.space_md;
        char shown[160];
        elide_right(cut, room, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 168.0f - th.space_sm);
    // Import needs only a destination path, since it may create the first save. Clear further down
    // also needs an existing file.
    ImGui::BeginDisabled(path.empty());
    if (ImGui::Button(tr("Import"), ImVec2(84, 30)))
        ui_pick_file(m, tr("Import SRAM save"), {"*.srm", "*.sav"}, tr("Battery save (.srm .sav)"),
                     [m](const char *picked) {
                         if (picked) launcher_model_import_sram(m, picked);
                     });
    ImGui::EndDisabled();
    ImGui::SameLine(0, th.space_sm);
    ImGui::BeginDisabled(path.empty() || size < 0);
    if (ImGui::Button(tr("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
    ImGui::EndDisabled();
    // Shown below the buttons and wrapped at the window edge, because the outcome text can be
    // longer than the row.
    if (m->save_status[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(m->save_status);
        ImGui::PopTextWrapPos();
    }
}

// Draws the host cards in one of two forms. With no tabs reported by the model the slots are
// stacked, each in its own container; otherwise a tab row picks the one slot shown.
void host_region(LauncherModel *m, const LauncherTheme &th) {
    const int n = launcher_model_host_card_slot_count(m);
    const float w = ImGui::GetContentRegionAvail().x;
    if (launcher_model_card_tabs(m) == 0) {
        for (int i = 0; i < n; ++i) {
            // The containers use the same names for each slot, so the slot number on the id stack
            // is what tells them apart.
            ImGui::PushID(i);
            if (i > 0) ImGui::Dummy(ImVec2(0, th.space_sm));
            begin_container("host_mc_slot", ImVec2(w, 0), kQarnChildAutoResizeY, 0);
            qarn_imgui_begin_child_auto_y("host_mc", 0, true, 0);
            draw_host_card_slot(m, th, i);
            qarn_imgui_end_child_auto_y();
            end_container(kQarnChildAutoResizeY);
            ImGui::PopID();
        }
        return;
    }
    char labels[2][160];
    const char *label_ptrs[2] = {labels[0], labels[1]};
    bool marks[2] = {false, false};
    const bool switches = launcher_model_host_card_has_switch(m);
    for (int i = 0; i < n && i < 2; ++i) {
        host_card_tab_label(m, i, labels[i], sizeof labels[i]);
        // A tab is marked only if the game has card switches at all and this card is on.
        marks[i] = switches && launcher_model_host_card_enabled(m, i);
    }
    const QuiTabIcon icons[2] = {1u, 1u};
    // The tab row gets either marks or icons: when cards can be switched the marks show their
    // state, otherwise each tab carries the icon.
    const int tab = qui_tab_rows("host_card_tabs", n, launcher_model_card_tab(m), label_ptrs, switches ? marks : nullptr,
                                 w, dash_tabs_look(th), n, 0, switches ? nullptr : icons);
    launcher_model_set_card_tab(m, tab);
    begin_container("host_mc_tab", ImVec2(w, 0), kQarnChildAutoResizeY, 0);
    qarn_imgui_begin_child_auto_y("host_mc", 0, true, 0);
    // Reads the tab back from the model rather than using the click result, so the slot drawn is
    // the one the model actually holds.
    draw_host_card_slot(m, th, launcher_model_card_tab(m));
    qarn_imgui_end_child_auto_y();
    end_container(kQarnChildAutoResizeY);
}

// Draws cell k of the grid. Cells below cards are memory-card slots; the one after them holds the
// quick mods. Its size follows one of three rules: fixed height for quick mods, the given height h
// when filling, otherwise as tall as the content.
void memcard_cell(LauncherModel *m, const LauncherTheme &th, int k, int cards, float u, bool fill, float h) {
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", k);
    std::snprintf(inner, sizeof inner, "mcp%d", k);
    const bool quick = k >= cards;
    if (quick) {
        // The quick mods list fills whatever height it is given, so it needs a fixed 250; an
        // auto-sized container would have no content height to settle on.
        begin_container(outer, ImVec2(u, 250), 0, 0);
        ImGui::BeginChild(inner, ImVec2(0, 0), true, 0);
        draw_quick_mods(m, th);
        ImGui::EndChild();
        end_container(0);
        return;
    }
    if (fill) {
        begin_container(outer, ImVec2(u, h), 0, 0);
        // A filled cell is sized from outside, so scrollbar and mouse wheel are switched off and
        // the wheel does not move the card's content within it.
        ImGui::BeginChild(inner, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        draw_memcard_slot(m, th, k);
        ImGui::EndChild();
        end_container(0);
        return;
    }
    begin_container(outer, ImVec2(u, 0), kQarnChildAutoResizeY, 0);
    qarn_imgui_begin_child_auto_y(inner, 0, true, 0);
    draw_memcard_slot(m, th, k);
    qarn_imgui_end_child_auto_y();
    end_container(kQarnChildAutoResizeY);
}

void memcard_region(LauncherModel *m, const LauncherTheme &th) {
    const float w = ImGui::GetContentRegionAvail().x;
    const int tabs = launcher_model_card_tabs(m);
    const bool quick = m->quick_mods_offered != 0;
    if (tabs == 0) {
        // The quick mods count as one extra cell after the cards, so with two cards they become
        // cell 2 of three.
        const int c = launcher_model_memcard_slot_count(m, 2);
        const int n = c + (quick ? 1 : 0);
        if (n < 1) {
            g_save_fill_h = false;
            return;
        }
        const float h = ImGui::GetContentRegionAvail().y;
        // Filling is dropped when 180 or less remains, and the cells go back to their content
        // height.
        if (g_save_fill_h && h <= 180.0f) g_save_fill_h = false;
        const bool fill = g_save_fill_h;
        const MemcardCells cells = memcard_cells(w, th.space_sm, n);
        for (int k = 0; k < n; ++k) {
            if (k > 0) {
                if (k % cells.columns != 0)
                    ImGui::SameLine(0, th.space_sm);
                else
                    ImGui::Dummy(ImVec2(0, th.space_sm));
            }
            memcard_cell(m, th, k, c, cells.width, fill, h);
        }
        // The fill request is good for one draw. It is cleared here and on the empty path above,
        // so a caller wanting it must set it again before the next one.
        g_save_fill_h = false;
        return;
    }
    char labels[2][64];
    const char *label_ptrs[2] = {labels[0], labels[1]};
    bool marks[2];
    for (int i = 0; i < tabs && i < 2; ++i) {
        // Tab text for slot 0 with three blocks in use is "Card 1 · 3/15"; slots are numbered from
        // 1 for the player.
        std::snprintf(labels[i], sizeof labels[i], "%s %d \xC2\xB7 %d/15", tr("Card"), i + 1,
                      memcard_used_count(launcher_model_memcard_blocks_used(m, i)));
        marks[i] = m->settings.card_enabled[i] != 0;
    }
    const int current = launcher_model_card_tab(m);
    const int tab = qui_tab_rows("card_tabs", tabs, current, label_ptrs, marks, w, dash_tabs_look(th), tabs, 0, nullptr);
    // The model is told only of an actual change; the slot is then read back from it below.
    if (tab != current) launcher_model_set_card_tab(m, tab);
    begin_container("mc_tab", ImVec2(w, 0), kQarnChildAutoResizeY, 0);
    qarn_imgui_begin_child_auto_y("mcp", w, true, 0);
    // From 480 inside the container the wide layout is used. The check comes after the child is
    // opened, so its padding is already taken off.
    if (ImGui::GetContentRegionAvail().x >= 480.0f)
        draw_memcard_wide(m, th, launcher_model_card_tab(m));
    else
        draw_memcard_slot(m, th, launcher_model_card_tab(m));
    qarn_imgui_end_child_auto_y();
    end_container(kQarnChildAutoResizeY);
    if (quick) {
        ImGui::Dummy(ImVec2(0, th.space_sm));
        begin_container("mc_quick", ImVec2(w, 250), 0, 0);
        ImGui::BeginChild("mcq", ImVec2(0, 0), true, 0);
        draw_quick_mods(m, th);
        ImGui::EndChild();
        end_container(0);
    }
}

}  // namespace

// Sizes cells at 300 and shrinks them only when a single column does not fit. With 640 available
// and a gap of 10, 650 / 310 gives two columns of 300, and the leftover is not shared out. With
// 200 available the cell becomes 200 wide in one column.
MemcardCells memcard_cells(float avail_w, float g, int n) {
    // Keeps the upper bound at 1 or more, since std::clamp is undefined when the upper bound is
    // below the lower.
    const int limit = std::max(1, n);
    const int one = std::clamp(int(std::floor((g + avail_w) / (g + 300.0f))), 1, limit);
    const float u = one == 1 ? std::min(avail_w, 300.0f) : 300.0f;
    const int columns = std::clamp(int(std::floor((g + avail_w) / (g + u))), 1, limit);
    return {u, columns};
}

// Adds "used/total" only for an inspected card with a known total. An unread card shows its plain
// label rather than a misleading "0/0".
void host_card_tab_label(const LauncherModel *m, int slot, char *out, size_t size) {
    char label[128];
    host_card_label(m, slot, label, sizeof label);
    const QarnLauncherCHostCardInfo &info = m->host_card_info[slot];
    if (m->host_card_inspected[slot] && info.total > 0)
        std::snprintf(out, size, "%s \xC2\xB7 %d/%d", label, info.used, info.total);
    else
        std::snprintf(out, size, "%s", label);
}

int avail_save(const LauncherModel *m) {
    if (!m || !m->system_profile) return 0;
    switch (save_kind(m)) {
    // A password alone does not make the panel available; only a battery save path does.
    case 1: return has_battery_save(m) ? 1 : 0;
    case 2: return 1;
    case 3: return launcher_model_host_card_slot_count(m) > 0 ? 1 : 0;
    default: return 0;
    }
}

// Draws the password row, the battery row or both with a small gap. A game with a password but no
// battery save stops after the first; without a password the battery row is drawn in any case.
void draw_save_row(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    if (has_password(m)) {
        password_row(m, th);
        if (!has_battery_save(m)) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    battery_row(m, th);
}

void panel_save_draw(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    const int kind = save_kind(m);
    // Host cards return before the card manager button, which the other kinds have above their
    // content.
    if (kind == 3) return host_region(m, th);
    card_manager_button(m, th);
    if (kind == 2) return memcard_region(m, th);
    qarn_imgui_begin_child_auto_y("save", 0, true, 0);
    eyebrow_tracked(tr("SAVES"));
    draw_save_row(m, th);
    qarn_imgui_end_child_auto_y();
}

}  // namespace qui
