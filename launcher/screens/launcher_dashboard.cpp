// The dashboard (view 0): the profile's dashboard panels arranged in one
// column below 820 px, else a 400-wide left column ("dash_l") and a right
// one ("dash_r"), with the save panel's tabbed and many-player layouts; and
// the player tab strip's colours from the theme. Panels draw themselves.
#include <algorithm>

#include "launcher/core/launcher_model_input.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

// Refreshed from the window height at the start of each dashboard draw, before the panels run.
float g_game_visible_h = 0;
// Layout hints passed to the panels through globals: the layout code sets them just before a panel
// draws, so a new layout has to set g_game_fill_h too or it inherits the last value.
bool g_game_fill_h = false, g_save_fill_h = false;

namespace {

// A null entry means the panel is not part of this profile's dashboard, and the layouts test for
// it.
struct DashPanels {
    const LauncherPanel *game, *controller, *save, *tpak, *identity;
};

DashPanels find_panels(const LauncherModel *m) {
    const char *const *list = m->system_profile ? m->system_profile->dashboard_panels : nullptr;
    return {find_composed(list, "game", m), find_composed(list, "controller", m), find_composed(list, "save", m),
            find_composed(list, "tpak", m), find_composed(list, "identity", m)};
}

// Accepts null, so a layout can pass an absent panel; gaps around it are the caller's concern.
void draw(const LauncherPanel *row, LauncherModel *m, const LauncherTheme &th) {
    if (row) row->draw(m, th);
}

void gap(const LauncherTheme &th) { ImGui::Dummy(ImVec2(0, th.space_md)); }

// The game's height hint is switched off because the panels are stacked here. Order is game,
// controller, tpak, identity, save, with spacing before the controller only if a game panel stands
// above it.
void one_column(const DashPanels &d, LauncherModel *m, const LauncherTheme &th) {
    g_game_fill_h = false;
    draw(d.game, m, th);
    if (d.controller) {
        if (d.game) ImGui::Spacing();
        draw(d.controller, m, th);
    }
    for (const LauncherPanel *row : {d.tpak, d.identity, d.save})
        if (row) {
            ImGui::Spacing();
            draw(row, m, th);
        }
}

// The left column with a height growing with its content; true when drawn.
bool left_auto(const DashPanels &d, LauncherModel *m, const LauncherTheme &th) {
    if (!d.game) return false;
    g_game_fill_h = false;
    // The flags given to end_container must be the ones its begin_container received; the layouts
    // here keep them in pairs.
    begin_container("dash_l", ImVec2(400, 0), kQarnChildAutoResizeY, 0);
    draw(d.game, m, th);
    end_container(kQarnChildAutoResizeY);
    return true;
}

// Used when there is no save panel. The left column takes all the remaining height and tells the
// game panel to fill it; the right column is opened only with a controller panel and takes the
// remaining width.
void two_columns(const DashPanels &d, LauncherModel *m, const LauncherTheme &th) {
    if (d.game) {
        g_game_fill_h = true;
        begin_container("dash_l", ImVec2(400, ImGui::GetContentRegionAvail().y), 0, 0);
        draw(d.game, m, th);
        end_container(0);
        if (!d.controller) return;
        ImGui::SameLine(0, th.space_md);
    } else if (!d.controller) {
        return;
    }
    begin_container("dash_r", ImVec2(0, 0), 0, 0);
    draw(d.controller, m, th);
    for (const LauncherPanel *row : {d.tpak, d.identity})
        if (row) {
            gap(th);
            draw(row, m, th);
        }
    end_container(0);
}

void tabbed(const DashPanels &d, LauncherModel *m, const LauncherTheme &th) {
    if (left_auto(d, m, th)) ImGui::SameLine(0, th.space_md);
    // The right column stops growing at 608: with 900 available it is 608 wide, with 500 it is
    // 500.
    const float w = std::min(ImGui::GetContentRegionAvail().x, 608.0f);
    begin_container("dash_r", ImVec2(w, 0), kQarnChildAutoResizeY, 0);
    bool first = true;
    // Hidden controllers leave no gap either.
    const LauncherPanel *controller = m->controllers_hidden ? nullptr : d.controller;
    for (const LauncherPanel *row : {controller, d.tpak, d.identity, d.save}) {
        if (!row) continue;
        // A gap goes in front of each drawn row but the first, so absent panels leave no double
        // spacing.
        if (!first) gap(th);
        draw(row, m, th);
        first = false;
    }
    end_container(kQarnChildAutoResizeY);
}

// Up to two visible players, the right column grows with its content. Beyond that it gets a fixed
// height, the controller panel scrolls in a child of its own, and the save panel fills what is
// left.
void with_save(const DashPanels &d, LauncherModel *m, const LauncherTheme &th) {
    const int players = launcher_model_visible_player_count(m);
    // Measured before the left column is drawn, while the cursor is still at the top of the
    // dashboard.
    const float h = ImGui::GetContentRegionAvail().y;
    const bool left = left_auto(d, m, th);
    if (!d.controller) return;
    if (left) ImGui::SameLine(0, th.space_md);
    if (players <= 2) {
        begin_container("dash_r", ImVec2(0, 0), kQarnChildAutoResizeY, 0);
        draw(d.controller, m, th);
        for (const LauncherPanel *row : {d.tpak, d.identity})
            if (row) {
                gap(th);
                draw(row, m, th);
            }
        gap(th);
        draw(d.save, m, th);
        end_container(kQarnChildAutoResizeY);
        return;
    }
    begin_container("dash_r", ImVec2(0, std::max(h, 80.0f)), 0, ImGuiWindowFlags_NoScrollbar);
    // Holds back 300 and one gap for what follows, but never gives the controllers less than 100.
    // With 700 available and a gap of 12 the child is 388 high; with 350 it is 100.
    const float ctrl_h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - th.space_md);
    begin_container("dash_ctrl", ImVec2(0, ctrl_h), 0, 0);
    draw(d.controller, m, th);
    end_container(0);
    for (const LauncherPanel *row : {d.tpak, d.identity})
        if (row) {
            gap(th);
            draw(row, m, th);
        }
    gap(th);
    // Raised for this one call and lowered right after, so the save panel keeps its own height in
    // the other layouts.
    g_save_fill_h = true;
    draw(d.save, m, th);
    g_save_fill_h = false;
    end_container(0);
}

// GetColorU32 also multiplies in ImGui's current style alpha, so a dimmed style dims these
// colours.
ImU32 packed(VizColor c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }

}  // namespace

// Picks one layout from the width, the presence of a save panel and the model's tabbed setting, in
// that order. A width of exactly 820 already counts as wide.
void draw_dashboard(LauncherModel *m, const LauncherTheme &th, float width) {
    g_game_visible_h = ImGui::GetWindowHeight();
    const DashPanels d = find_panels(m);
    if (width < 820)
        one_column(d, m, th);
    else if (!d.save)
        two_columns(d, m, th);
    else if (launcher_model_dashboard_tabbed(m))
        tabbed(d, m, th);
    else
        with_save(d, m, th);
}

// The colours are packed copies, so the look has to be built again after the theme changes.
QuiPlayerTabsLook dash_tabs_look(const LauncherTheme &th) {
    QuiPlayerTabsLook look{};
    look.idle_fill = packed(th.control);
    look.hovered_fill = packed(th.control_hovered);
    look.selected_fill = packed(th.panel);
    look.selected_outline = packed(th.border);
    look.label = packed(th.text_muted);
    look.selected_label = packed(th.text);
    look.selection_mark = packed(th.accent);
    look.dot_filled = packed(th.good);
    look.dot_hollow = packed(th.text_muted);
    look.tab_height = 34;
    look.gap = 4;
    look.rounding = th.radius;
    return look;
}

}  // namespace qui
