// The disc verdict block of consoles whose disc is identified by its serial
// (headline with its icon, the checklist of what was checked, the model's
// note) and the combo that chooses the disc to boot of a multi-disc game.
// Every verdict comes from the model; nothing is computed here.
//
// Invariants: the refusal colour is the one fixed colour; a new serial note
// asks the frame to scroll it into view only while the model reports it as
// new (g_disc_note_reveal, consumed by the frame).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_game_panel.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

const VizColor kRefusalColor = {0.945f, 0.322f, 0.322f, 1.0f};

namespace {

// Stands in for a value that is not known.
const char *const kDash = "\xE2\x80\x94";  // the em dash

const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 col(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImU32 u32(const VizColor &c) { return ImGui::ColorConvertFloat4ToU32(col(c)); }

// Centres icon, a gap of 6 and text within x: for x 300, an icon 20 wide and text of 120, the line
// is indented by 77.
void headline(LauncherModel *m, const LauncherTheme &th, float x) {
    const VerdictLook look = verdict_look(m, th);
    const char *text = tr(look.text);
    const float h = ImGui::GetTextLineHeight() * 1.35f;
    const LauncherTexture &icon = *look.icon;
    // Testing the height here also keeps the aspect ratio below from dividing by zero. Without a
    // picture the icon counts as a square; a chosen disc then gets a state mark, good only for
    // verify_state 1, and no disc gets an empty space.
    const bool picture = icon.id != 0 && icon.height > 0;
    const float w = picture ? h * static_cast<float>(icon.width) / static_cast<float>(icon.height) : h;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (x - (w + 6 + ImGui::CalcTextSize(text).x)) * 0.5f);
    if (picture)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(icon.id)), ImVec2(w, h));
    else if (m->media_chosen)
        state_mark(m->verify_state == 1, th, nullptr);
    else
        ImGui::Dummy(ImVec2(w, h));
    ImGui::SameLine(0, 6);
    ImGui::TextColored(col(look.color), "%s", text);
    ImGui::Dummy(ImVec2(0, 8));
}

void checklist(LauncherModel *m, const LauncherTheme &th) {
    // The label column is measured on the translated "ISO header" and never drops below 96.
    const float k = std::max(96.0f, ImGui::CalcTextSize(tr("ISO header")).x + 18);
    // ImGui wants EndTable only after a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(0, 0))) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, k);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    for (const VerdictRow &r : verdict_rows(m)) {
        // Plain rows go through kv_row. A wrapping row is laid out by hand so that its long value
        // can break inside the stretch column, with the mark in the third.
        if (!r.wrap) {
            kv_row(r.label, r.value.c_str(), th, r.mark, r.ok, r.refusal ? &kRefusalColor : nullptr);
            continue;
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(col(th.text_muted), "%s", tr(r.label));
        ImGui::TableSetColumnIndex(1);
        ImGui::TextWrapped("%s", r.value.c_str());
        ImGui::TableSetColumnIndex(2);
        if (r.mark) state_mark(r.ok, th, r.refusal ? &kRefusalColor : nullptr);
    }
    ImGui::EndTable();
}

// Draws the model's note, if it has one, and hands its vertical extent to the frame when it should
// be scrolled into view.
void note(LauncherModel *m, float x, bool reveal) {
    char text[256];
    bool about_serial = false;
    launcher_model_disc_note(m, text, sizeof text, &about_serial);
    // With reveal false the model is not asked at all, so a caller that cannot scroll leaves that
    // question to one that can.
    const bool revealed = reveal && launcher_model_disc_note_reveal(m);
    if (!text[0]) return;
    ImGui::Dummy(ImVec2(0, 4));
    // Taken before the text is drawn; the bottom comes from the text item afterwards. Both are
    // screen coordinates, so the frame can compare them directly.
    const float top = ImGui::GetCursorScreenPos().y;
    // The wrap position is local to the window, so the cursor's own x has to be added to the
    // width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + x);
    ImGui::PushStyleColor(ImGuiCol_Text, col(about_serial ? kRefusalColor : g_th->warn));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    if (!revealed) return;
    g_disc_note_reveal = true;
    g_disc_note_top = top;
    g_disc_note_bottom = ImGui::GetItemRectMax().y;
}

// A negative n means no disc is selected and gives an empty preview. A pick goes to the model at
// once, but the preview keeps the old label until the caller passes a new n.
void disc_combo(LauncherModel *m, int n, float width) {
    const int count = launcher_model_disc_count(m);
    ImGui::SetNextItemWidth(width);
    if (!ImGui::BeginCombo("##disc_selection", n >= 0 ? launcher_model_disc_label(m, n) : "")) return;
    for (int i = 0; i < count; ++i) {
        const bool selected = i == n;
        // The index keeps the entries apart for ImGui even when two discs have the same label.
        ImGui::PushID(i);
        if (ImGui::Selectable(launcher_model_disc_label(m, i), selected)) launcher_model_select_disc(m, i);
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

}  // namespace

// The flags after each value are mark, ok, refusal and wrap. Without a chosen disc the standard
// rows remain, with a dash and no mark, so the block keeps its shape before and after a pick.
std::vector<VerdictRow> verdict_rows(const LauncherModel *m) {
    std::vector<VerdictRow> rows;
    const bool c = m->media_chosen != 0;
    const bool region = m->disc_region[0] != 0;
    const LauncherSystemProfile *p = m->system_profile;
    // This setting gives a short list with no serial or SBI rows; a missing profile gets the long
    // one.
    if (p && p->image_checklist == 1) {
        rows.push_back({"Region", c && region ? m->disc_region : kDash, c, region, false, false});
        rows.push_back({"Disc image", c ? tr(m->disc_header_ok ? "Matches" : "Mismatch") : kDash, c,
                        m->disc_header_ok != 0, false, false});
    } else {
        // An empty serial on a chosen disc shows the dash but still gets its mark.
        rows.push_back({"Serial", c && m->disc_serial[0] ? m->disc_serial : kDash, c, launcher_model_disc_serial_ok(m),
                        launcher_model_disc_serial_refused(m), false});
        rows.push_back({"Region", c && region ? m->disc_region : kDash, c, region, false, false});
        rows.push_back({"ISO header", c ? (m->disc_header_ok ? "OK" : "Mismatch") : kDash, c, m->disc_header_ok != 0,
                        false, false});
        // The one row that wraps, and it is marked as a refusal whatever the other rows say.
        if (launcher_model_disc_refused_by_setup(m))
            rows.push_back({"Disc image", tr("Not the image this build was made from"), true, false, true, true});
        // State 2 is good and 1 is missing; for a chosen disc with state 0 the row reads "N/A" and
        // has no mark.
        const char *sbi = m->sbi_state == 2 ? "OK" : m->sbi_state == 1 ? "Missing" : "N/A";
        rows.push_back({"SBI File", c ? sbi : kDash, c && m->sbi_state != 0, m->sbi_state == 2, false, false});
    }
    // Shown only where netplay is available. A track note without a count is enough to bring up
    // the row, which then shows a dash.
    if (m->netplay_available && c && (m->disc_track_count > 0 || m->disc_track_note[0]))
        rows.push_back({"Tracks", m->disc_track_count > 0 ? std::to_string(m->disc_track_count) : kDash, true,
                        m->disc_tracks_ok != 0, false, false});
    return rows;
}

// The missing disc is tested first, so a leftover verify_state cannot show a verdict without
// media. Every result points to a global texture, which headline dereferences without a check.
VerdictLook verdict_look(const LauncherModel *m, const LauncherTheme &th) {
    if (!m->media_chosen) return {"No disc selected", &g_verdict_none, th.text_muted};
    switch (m->verify_state) {
    case 1: return {"Disc verified", &g_verdict_ok, th.good};
    case 2: return {"Disc verified (warnings)", &g_verdict_warn, th.warn};
    case 3: return {"Disc verification failed", &g_verdict_bad, kRefusalColor};
    default: return {"Disc not recognized", &g_verdict_none, th.warn};
    }
}

// The selector sits between headline and checklist, unframed. The note comes last because its
// reveal extent is measured where it is drawn.
void draw_verdict_block(LauncherModel *m, const LauncherTheme &th, float x, bool with_selector, bool reveal) {
    headline(m, th, x);
    if (with_selector) draw_disc_selector(m, th, x, false);
    checklist(m, th);
    note(m, x, reveal);
}

// Draws nothing when the media was preselected or there are fewer than two discs, so callers need
// not test for that.
void draw_disc_selector(LauncherModel *m, const LauncherTheme &th, float x, bool framed) {
    if (m->media_preselected || launcher_model_disc_count(m) < 2) return;
    const int n = launcher_model_disc_selected(m);
    if (!framed) {
        ImGui::TextColored(col(th.text_muted), "%s", tr("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        disc_combo(m, n, x);
        ImGui::Dummy(ImVec2(0, 10));
        return;
    }
    ImGui::Dummy(ImVec2(0, 10));
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // One frame height plus 8 above and 8 below, matching the offset at which the content starts.
    // The box is drawn first so that the label and combo land on top of it.
    const ImVec2 p1(p0.x + x, p0.y + ImGui::GetFrameHeight() + 16);
    const float rounding = ImGui::GetStyle().ChildRounding;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, u32(th.panel_hovered), rounding);
    dl->AddRect(p0, p1, u32(th.border), rounding, 0, 1);
    ImGui::SetCursorScreenPos(ImVec2(p0.x + 12, p0.y + 8));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(th.text_muted), "%s", tr("Disc to boot"));
    ImGui::SameLine(0, 12);
    // Fills what the label leaves, up to 12 before the right edge: with the edge at 500 and the
    // cursor at 220 the combo is 268 wide.
    disc_combo(m, n, p1.x - 12 - ImGui::GetCursorScreenPos().x);
    // Moves below the box whatever height the combo took; the empty item then registers the full
    // width and the new position with ImGui's layout.
    ImGui::SetCursorScreenPos(ImVec2(p0.x, p1.y));
    ImGui::Dummy(ImVec2(x, 0));
}

void request_disc_slot_picker(LauncherModel *m, int slot, const char *title, const char *const *patterns, int count,
                              const char *filter_label, bool embedded) {
    // Reuses the ROM request for title, patterns and filter, then replaces its callback so that
    // the path goes to this slot. A null path leaves the slot unchanged.
    PickRequest r = rom_pick_request(m, title ? title : "", patterns, count, filter_label, embedded);
    r.callback = [m, slot](const char *path) {
        if (path) launcher_model_set_disc_path(m, slot, path);
    };
    ui_pick(m, std::move(r));
}

}  // namespace qui
