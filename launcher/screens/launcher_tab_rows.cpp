// The wrapping tab strip (player tabs, memory-card tabs): up to eight equal
// tabs in rows exactly one gap apart, each with an optional status dot or
// gamepad glyph before its label. A tab picked this frame is returned; the
// caller passes it back as `selected`, so it is drawn selected from the
// next frame on.
#include <algorithm>

#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

// Tabs beyond the eighth are neither drawn nor selectable, since the count is cut to this before
// the selection is clamped.
constexpr int kMaxTabs = 8;

// Width reserved before the label: nothing for kind 1, 22 for the gamepad, 16 for the dot, which
// is also the default without an array. draw_tab offsets its text by the same amounts, so change
// both together.
float icon_room(const QuiTabIcon *icons, int i) {
    if (!icons) return 16.0f;
    return icons[i] == 1 ? 0.0f : icons[i] == 2 ? 22.0f : 16.0f;
}

// Drawn from fixed offsets around c, about 16 wide and 9 high, so it does not scale with the font.
void gamepad_glyph(ImDrawList *dl, ImVec2 c, ImU32 col) {
    static const float kOutline[8][2] = {{-5, -4}, {5, -4}, {8, 3}, {6, 5}, {2, 2}, {-2, 2}, {-6, 5}, {-8, 3}};
    ImVec2 pts[8];
    for (int i = 0; i < 8; ++i) pts[i] = ImVec2(c.x + kOutline[i][0], c.y + kOutline[i][1]);
    dl->AddPolyline(pts, 8, col, ImDrawFlags_Closed, 1.5f);
    dl->AddLine(ImVec2(c.x - 5.5f, c.y), ImVec2(c.x - 1.5f, c.y), col, 1.3f);
    dl->AddLine(ImVec2(c.x - 3.5f, c.y - 2), ImVec2(c.x - 3.5f, c.y + 2), col, 1.3f);
    dl->AddCircleFilled(ImVec2(c.x + 3, c.y - 1), 1.1f, col);
    dl->AddCircleFilled(ImVec2(c.x + 5, c.y + 1), 1.1f, col);
}

// Columns and tab width for the needed width (see qui_tab_rows).
int column_count(int n, int max_per_row, float width, float gap, float need, float *tab_w) {
    // At least one column, because the caller takes the tab index modulo this result.
    int k = std::max(1, std::min(max_per_row, n));
    if (k > 1) {
        *tab_w = (width - static_cast<float>(k - 1) * gap) / static_cast<float>(k);
        // Goes straight to two columns, then to one, without trying three. With 4 tabs, width 400
        // and gap 8 a tab gets 94; a need of 120 gives two columns of 196, and a need of 200 gives
        // one of 400.
        if (need > *tab_w && k != 2) {
            k = 2;
            *tab_w = (width - gap) / 2.0f;
        }
        if (need > *tab_w) k = 1;
    }
    if (k == 1) *tab_w = width;
    return k;
}

// Paints only; the caller's invisible button handles the input.
void draw_tab(ImDrawList *dl, ImVec2 p0, float tab_w, const QuiPlayerTabsLook &look, bool selected, bool hovered,
              const char *label, bool mark, const QuiTabIcon *icons, int i) {
    const ImVec2 p1(p0.x + tab_w, p0.y + look.tab_height);
    const float r = look.rounding;
    if (selected) {
        dl->AddRectFilled(p0, p1, look.selected_fill, r);
        dl->AddRect(p0, p1, look.selected_outline, r, 0, 1.0f);
        // Inset by the rounding at both ends so the bar stays clear of the rounded corners.
        dl->AddRectFilled(ImVec2(p0.x + r, p1.y - 3.0f), ImVec2(p1.x - r, p1.y), look.selection_mark, 1.5f);
    } else {
        dl->AddRectFilled(p0, p1, hovered ? look.hovered_fill : look.idle_fill, r);
    }
    const float label_w = ImGui::CalcTextSize(label).x;
    const float room = icon_room(icons, i);
    // Centres icon and label as one block. For a tab of 100, a label of 40 and a dot, the block
    // starts at 22 and the text at 38.
    const float left = p0.x + (tab_w - (label_w + room)) / 2.0f;
    const float cy = p0.y + look.tab_height / 2.0f;
    const ImU32 mark_col = mark ? look.dot_filled : look.dot_hollow;
    const QuiTabIcon kind = icons ? icons[i] : 0;
    float text_x = left + 16.0f;
    if (kind == 0) {
        if (mark)
            dl->AddCircleFilled(ImVec2(left + 5, cy), 5.0f, look.dot_filled);
        else
            dl->AddCircle(ImVec2(left + 5, cy), 5.0f, look.dot_hollow, 0, 1.5f);
    } else if (kind == 1) {
        text_x = left;
    } else if (kind == 2) {
        gamepad_glyph(dl, ImVec2(left + 8, cy), mark_col);
        text_x = left + 22.0f;
    }
    const float y = p0.y + (look.tab_height - ImGui::GetTextLineHeight()) / 2.0f;
    dl->AddText(ImVec2(text_x, y), selected ? look.selected_label : look.label, label);
}

}  // namespace

int qui_tab_rows(const char *id, int count, int selected, const char *const *labels, const bool *marks,
                 float width, const QuiPlayerTabsLook &look, int max_per_row, int step, const QuiTabIcon *icons) {
    if (count <= 0) return 0;
    const int n = std::min(count, kMaxTabs);
    int sel = std::clamp(selected, 0, n - 1);
    // Steps wrap around at both ends; the second addition covers steps larger than a full turn.
    // With 4 tabs at index 0, step -1 gives 3 and step -6 gives 2.
    if (step != 0) sel = ((n + sel + step) % n + n) % n;
    // The widest tab sets the need for all of them, as they share one width.
    float need = 0;
    for (int i = 0; i < n; ++i)
        need = std::max(need, ImGui::CalcTextSize(labels[i]).x + icon_room(icons, i) + 16.0f);
    float tab_w = width;
    const int k = column_count(n, max_per_row, width, look.gap, need, &tab_w);
    int result = sel;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImGui::PushID(id);
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i % k != 0) {
            ImGui::SameLine(0, look.gap);
        } else if (i > 0) {
            // ImGui has already advanced by its own item spacing, so that is swapped for the
            // strip's gap to make rows as far apart as columns.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + look.gap);
        }
        ImGui::PushID(i);
        const ImVec2 p0 = ImGui::GetCursorScreenPos();
        // A click overrides the stepped selection in the result.
        if (ImGui::InvisibleButton("##tab", ImVec2(tab_w, look.tab_height))) result = i;
        // Focus follows a stepped selection. It acts on the last item, so it must directly follow
        // the button.
        if (step != 0 && i == sel) qarn_imgui_focus_last_item();
        const bool hovered = ImGui::IsItemHovered();
        draw_tab(dl, p0, tab_w, look, i == sel, hovered, labels[i], marks && marks[i], icons, i);
        ImGui::PopID();
    }
    ImGui::PopID();
    return result;
}

}  // namespace qui
