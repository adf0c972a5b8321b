// The settings view: the profile's settings panels in one or two columns
// (display left, audio right, further column-1 panels under audio, hotkeys
// last), or on the ZAD profile a tab bar that opens on "General" whenever
// the view was not drawn on the frame before. VIZ_ITEMS_OUT names a file
// that receives, every tenth drawn frame, where the view's controls are
// ("name x0 y0 x1 y1" lines in logical pixels), for scripts that click them.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <cstring>

#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings.h"
#include "platform/qarn_atomic_file.h"

namespace qui {

namespace {

constexpr int kAutoY = kQarnChildAutoResizeY;

bool profile_is(const LauncherModel *m, const char *id) {
    return m && m->system_profile && m->system_profile->profile_id && std::strcmp(m->system_profile->profile_id, id) == 0;
}

// A tab of the bar; its tab is marked for the item log as "tab_<label>"
// (the untranslated label). True when its page is to be drawn.
bool zad_tab(const char *label, ImGuiTabItemFlags flags = 0) {
    const bool open = ImGui::BeginTabItem(settings_tr(label), nullptr, flags);
    if (g_settings_item_log) {
        char name[64];
        std::snprintf(name, sizeof name, "tab_%s", label);
        settings_item_mark(name);
    }
    return open;
}

void draw_zad_tabs(LauncherModel *m, const LauncherTheme &theme) {
    static int last_settings_frame = -2;
    const int frame = ImGui::GetFrameCount();
    const bool reopened = frame != last_settings_frame + 1;
    last_settings_frame = frame;
    if (!ImGui::BeginTabBar("Settings tabs")) return;
    if (zad_tab("General", reopened ? ImGuiTabItemFlags_SetSelected : 0)) {
        draw_zad_settings_page(m, theme, 0);
        ImGui::EndTabItem();
    }
    if (zad_tab("Display")) {
        draw_zad_settings_page(m, theme, 1);
        ImGui::EndTabItem();
    }
    if (zad_has_pgxp_page(m) && zad_tab("PGXP")) {
        draw_zad_settings_page(m, theme, 2);
        ImGui::EndTabItem();
    }
    if (zad_tab("Hotkeys")) {
        panel_hotkeys_draw(m, theme);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

// A fixed 240-high container or a region that grows to its content.
void begin_column(const char *id, float width, bool fixed) {
    if (fixed)
        begin_container(id, ImVec2(width, 240), 0, 0);
    else
        begin_container(id, ImVec2(width, 0), kAutoY, 0);
}
void end_column(bool fixed) { end_container(fixed ? 0 : kAutoY); }

}  // namespace

// The VIZ_ITEMS_OUT file: installs the item log on the first call when the
// variable is set (and no log is installed), then writes it now and then.
void settings_items_out() {
    static const char *path = std::getenv("VIZ_ITEMS_OUT");
    static SettingsItemLog log{};
    if (!path || !*path) return;
    if (!g_settings_item_log) g_settings_item_log = &log;
    if (g_settings_item_log != &log || ImGui::GetFrameCount() % 10 != 0) return;
    std::string text;
    char line[256];
    for (int i = 0; i < log.count; ++i) {
        const SettingsItem &it = log.items[i];
        std::snprintf(line, sizeof line, "%s %.0f %.0f %.0f %.0f %d %s\n", it.name, it.x0, it.y0, it.x1, it.y1,
                      it.disabled ? 1 : 0, it.shown);
        text += line;
    }
    if (!qarn_atomic_file_store(path, text.data(), text.size()))
        std::fprintf(stderr, "[qui] cannot write %s\n", path);
}

void draw_settings(LauncherModel *m, const LauncherTheme &theme) {
    if (profile_is(m, "zad")) {
        draw_zad_tabs(m, theme);
        return settings_items_out();
    }
    const char *const *page = m && m->system_profile ? m->system_profile->settings_panels : nullptr;
    const float gap = theme.space_md;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float half = (avail - gap) * 0.5f;
    const bool two = settings_two_columns(avail, gap, ImGui::CalcTextSize("Affine background smoothing").x);
    g_settings_two_col = two;
    const float col_w = two ? half : avail;
    const bool video_tall = display_tall(display_offers(m));
    const bool sound_tall = audio_tall(m);

    const LauncherPanel *video = find_composed(page, "video", m);
    const LauncherPanel *audio = find_composed(page, "audio", m);
    const LauncherPanel *hotkeys = find_composed(page, "hotkeys", m);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float left_bottom = start.y, right_bottom = start.y, right_x = start.x;

    if (video) {
        const bool fixed = two && !video_tall;
        begin_column("set_l", col_w, fixed);
        video->draw(m, theme);
        end_column(fixed);
        left_bottom = ImGui::GetItemRectMax().y;
    }
    if (audio) {
        if (video) {
            if (two)
                ImGui::SameLine(0, gap);
            else
                ImGui::SetCursorScreenPos(ImVec2(start.x, left_bottom + gap));
        } else {
            ImGui::SetCursorScreenPos(start);
        }
        const bool fixed = two && !sound_tall;
        right_x = ImGui::GetCursorScreenPos().x;
        begin_column("set_r", col_w, fixed);
        audio->draw(m, theme);
        end_column(fixed);
        right_bottom = ImGui::GetItemRectMax().y;
    }
    bool further = false;
    for (const char *const *n = page; n && *n; ++n) {
        const char *name = *n;
        if (!*name || !std::strcmp(name, "video") || !std::strcmp(name, "audio") || !std::strcmp(name, "hotkeys"))
            continue;
        const LauncherPanel *row = find_composed(page, name, m);
        if (!row || row->column != 1) continue;
        if (audio) {
            ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
            char id[48];
            std::snprintf(id, sizeof id, "set_r_%s", name);
            begin_container(id, ImVec2(col_w, 0), kAutoY, 0);
            row->draw(m, theme);
            end_container(kAutoY);
            right_bottom = ImGui::GetItemRectMax().y;
            further = true;
        } else {
            row->draw(m, theme);
        }
    }
    if (audio && further) ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(left_bottom, right_bottom) + gap));
    if (hotkeys) hotkeys->draw(m, theme);
    settings_items_out();
}

}  // namespace qui
