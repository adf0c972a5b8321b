// draw_ui: one whole launcher frame — the backdrop and the "##launcher"
// window, the header (mark, title block, the view's buttons), the accent
// divider, the scrolling body with the current view, the footer and the
// shell's dialogs. Views change only through launcher_model_set_view; "< Back"
// leads one step toward the dashboard.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/netplay_screens.h"
#include "launcher/screens/launcher_controller_config.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"

namespace qui {

// Both edges clear this flag: lobby_follow_up resets it when the view enters the lobby and again
// when it leaves, so one room's sync never counts for the next.
bool g_lobby_settings_synced = false;
// A one-shot request: reveal_disc_note clears it the first time it sees it set, whether or not any
// scrolling was needed.
bool g_disc_note_reveal = false;
// Screen-space y values, not offsets inside the body, because reveal_disc_note compares them with
// the body window's screen position.
float g_disc_note_top = 0, g_disc_note_bottom = 0;

namespace {

constexpr float kButtonW = 110, kButtonH = 34, kButtonGap = 6;

// Several results are used as printf formats ("Version %s", "Mods: %s +%d more"), so a translation
// must keep the same conversions in the same order.
const char *tr(const char *text) { return launcher_i18n_text(text); }

// alpha_scale multiplies the theme colour's own alpha, and GetColorU32 then applies the current
// ImGui style alpha on top.
ImU32 color(VizColor c, float alpha_scale = 1) {
    return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

// In a room: the table's in-lobby answer, or without that query the
// joined-room flag of a LAN / Direct IP room; never without a table.
bool in_lobby(const LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = m->netplay;
    if (!np) return false;
    return np->in_lobby ? np->in_lobby(np->user_data) != 0 : g_lobby.in_lan_room;
}

// The view the lobby state asks for; leaving the room forgets its flags.
void lobby_follow_up(LauncherModel *m) {
    // Without netplay the view is left alone, whatever the room flags say.
    if (!m->netplay_available) return;
    const bool lobby = in_lobby(m);
    // This runs every frame before anything is drawn, so while the room lasts any other view is
    // replaced by the lobby. The test on the view keeps the sync flag from being cleared again on
    // each frame spent there.
    if (lobby && m->view != LAUNCHER_VIEW_LOBBY) {
        launcher_model_set_view(m, LAUNCHER_VIEW_LOBBY);
        g_lobby_settings_synced = false;
    } else if (!lobby && m->view == LAUNCHER_VIEW_LOBBY) {
        // When the table has its own in_lobby query, in_lobby never reads this flag, so it may
        // still be set here. Without the query it is already false.
        g_lobby.in_lan_room = false;
        g_lobby.settings_open = g_lobby.mods_open = false;
        g_lobby_settings_synced = false;
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    }
}

// Three isometric bars in a 44 x 34 box.
void draw_ps2_mark(ImVec2 top_left) {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float heights[3] = {20, 30, 24};
    // The tallest bar is 30 high and its slanted top adds 4, which fills the 34 of the box
    // exactly. Shorter bars share the same base line.
    const float base = top_left.y + 34;
    for (int i = 0; i < 3; ++i) {
        // The step of 12 is the 8 wide front plus the 4 deep side, so neighbouring bars touch. The
        // bars start at 2, 14 and 26, and the last one ends at 38, inside the 44 width.
        const float x = top_left.x + 2 + 12.0f * static_cast<float>(i);
        const float top = base - heights[i];
        // With ImGui's default packing the bytes run alpha, blue, green, red, so this front face
        // is a mid blue. The top quad uses a lighter shade and the side quad a darker one to give
        // the depth.
        dl->AddRectFilled(ImVec2(x, top), ImVec2(x + 8, base), 0xFFE66F2A);
        dl->AddQuadFilled(ImVec2(x, top), ImVec2(x + 4, top - 4), ImVec2(x + 12, top - 4), ImVec2(x + 8, top),
                          0xFFFFB166);
        dl->AddQuadFilled(ImVec2(x + 8, top), ImVec2(x + 12, top - 4), ImVec2(x + 12, base - 4), ImVec2(x + 8, base),
                          0xFF8B3C14);
    }
}

void draw_mark(const LauncherModel *m, float block_h) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (is_ps2_host(m)) {
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (block_h - 34) / 2));
        draw_ps2_mark(ImGui::GetCursorScreenPos());
        // Draw-list calls do not move the layout cursor. This item reserves the mark's box, and
        // the SameLine below places the title relative to it.
        ImGui::Dummy(ImVec2(44, 34));
    } else if (g_brand.id && g_brand.width > 0) {
        const LauncherSystemProfile *prof = m->system_profile;
        float w = 44, h = 33;
        if (prof && prof->brand_image && *prof->brand_image) {
            h = 32;
            // The width follows the texture's aspect at height 32, capped at 130: a 200 x 50 image
            // gives 128, a 400 x 50 one would give 256 and is cut to 130. A zero height skips the
            // division and takes the cap.
            w = g_brand.height > 0 ? std::fmin(130.0f, 32.0f * static_cast<float>(g_brand.width) /
                                                            static_cast<float>(g_brand.height))
                                   : 130.0f;
        }
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (block_h - h) / 2));
        image_fit(g_brand, w, h);
    } else {
        // With no mark the cursor has not moved, so the title starts at the left edge without the
        // 12 pixel gap.
        return;
    }
    ImGui::SameLine(0, 12);
    // SameLine returns to the mark's line, which was shifted down to centre it. Only x is kept,
    // and y goes back to the header's top so the title is not shifted too.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
}

// version must not be null, since its first character is read directly; draw_ui turns a null into
// an empty string first. Everything sits in one group because draw_ui reads GetItemRectMax
// afterwards to find the right edge of the whole block, not of its last line.
void draw_title_block(const LauncherModel *m, const LauncherTheme &th, const char *version) {
    ImGui::BeginGroup();
    // The same 1.55 appears in draw_ui's block_h, which centres the mark before this text exists.
    // Change both together.
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->game_title ? m->game_title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    // A loaded wordmark image replaces the console name; the two are never shown together.
    if (g_wordmark.id && g_wordmark.width > 0) {
        ImGui::Dummy(ImVec2(0, 2));
        image_fit(g_wordmark, 240, 20);
    } else if (m->console_name && *m->console_name) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.text_muted.r, th.text_muted.g, th.text_muted.b, th.text_muted.a));
        ImGui::TextUnformatted(m->console_name);
        ImGui::PopStyleColor();
    }
    if (*version) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.text_muted.r, th.text_muted.g, th.text_muted.b, th.text_muted.a));
        ImGui::TextWrapped(tr("Version %s"), version);
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    settings_item_mark("header/title");
}

// The name button: the modal opens on the account's display name when one
// is signed in and named, else on the settings' player name, with no error.
void open_player_name_dialog(LauncherModel *m) {
    safe_copy(m->player_name_edit, np_effective_name(m));
    m->player_modal_error[0] = '\0';
    m->player_modal_open = 1;
}

// The width the view's header controls take from the right edge.
float header_controls_width(const LauncherModel *m) {
    if (m->view == LAUNCHER_VIEW_DASHBOARD) {
        const char *labels[4];
        int views[4];
        bool enabled[4];
        const float n = static_cast<float>(dashboard_header_buttons(m, labels, views, enabled));
        return n > 0 ? n * kButtonW + (n - 1) * kButtonGap : 0;
    }
    if (m->view == LAUNCHER_VIEW_LOBBY) {
        char status[192];
        lobby_mods_status(m, status, sizeof status);
        return ImGui::CalcTextSize(status).x;
    }
    // 286 is the 170 wide name button, the 6 gap and the 110 wide "< Back" button.
    if ((m->view == LAUNCHER_VIEW_NETPLAY || m->view == LAUNCHER_VIEW_NETPLAY_MODE) && m->netplay_available) return 286;
    return kButtonW;
}

// draw_view reads m->view only after the header is done, so a view change made by a press here can
// already decide the body of the same frame.
void draw_header_controls(LauncherModel *m, const LauncherTheme &th, float top, float right) {
    const int view = m->view;
    if (view == LAUNCHER_VIEW_DASHBOARD) {
        const char *labels[4];
        int views[4];
        bool enabled[4];
        const int n = dashboard_header_buttons(m, labels, views, enabled);
        // The row is laid out left to right but ends at the right edge. With right = 1000 and
        // three buttons, x starts at 658, then 774 and 890, and the last button ends at 1000.
        float x = right - (static_cast<float>(n - 1) * kButtonGap + static_cast<float>(n) * kButtonW);
        for (int i = 0; i < n; ++i) {
            ImGui::SetCursorScreenPos(ImVec2(x, top));
            if (!enabled[i]) ImGui::BeginDisabled();
            const bool pressed = ImGui::Button(tr(labels[i]), ImVec2(kButtonW, kButtonH));
            if (!enabled[i]) ImGui::EndDisabled();
            char mark[48];
            // The mark uses the untranslated label, so it stays the same in every language.
            std::snprintf(mark, sizeof mark, "header/%s", labels[i]);
            settings_item_mark(mark);
            // ImGui reports a disabled item as not hovered unless this flag is given, and the hint
            // is needed exactly then. Only "Mods" can be disabled by dashboard_header_buttons.
            if (!enabled[i] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", tr("Please select a valid game disc first."));
            if (pressed) launcher_model_set_view(m, views[i]);
            x += kButtonW + kButtonGap;
        }
        return;
    }
    if (view == LAUNCHER_VIEW_LOBBY) {
        char status[192];
        lobby_mods_status(m, status, sizeof status);
        const ImVec2 size = ImGui::CalcTextSize(status);
        // Right-aligned by its measured width and centred in the height of a button: a text 16
        // high starts (34 - 16) / 2 = 9 below top. The lobby gets no "< Back"; lobby_follow_up
        // changes the view once the room is gone.
        ImGui::SetCursorScreenPos(ImVec2(right - size.x, top + (kButtonH - size.y) / 2));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.accent2.r, th.accent2.g, th.accent2.b, th.accent2.a));
        ImGui::TextUnformatted(status);
        settings_item_mark("header/status");
        ImGui::PopStyleColor();
        return;
    }
    if ((view == LAUNCHER_VIEW_NETPLAY || view == LAUNCHER_VIEW_NETPLAY_MODE) && m->netplay_available) {
        const char *name = np_effective_name(m);
        char label[96];
        emoji_display(name && *name ? name : tr("Set player name"), label, sizeof label);
        // The name button spans right - 286 to right - 116, which leaves the 6 gap before "< Back"
        // at right - 110.
        ImGui::SetCursorScreenPos(ImVec2(right - 286, top));
        if (ImGui::Button(label, ImVec2(170, kButtonH))) open_player_name_dialog(m);
        settings_item_mark("header/player name");
    }
    ImGui::SetCursorScreenPos(ImVec2(right - kButtonW, top));
    if (ImGui::Button(tr("< Back"), ImVec2(kButtonW, kButtonH))) launcher_model_set_view(m, back_target(view));
    settings_item_mark("header/< Back");
}

void draw_divider(const LauncherTheme &th) {
    ImGui::Dummy(ImVec2(0, 8));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 left = color(th.accent2, 0.9f), right = color(th.accent2, 0.15f);
    // The corner colours go clockwise from the upper left, so left, right, right, left gives a
    // purely horizontal fade.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), left, right, right, left);
    // Three growing, fainter rectangles over the left half stack into a soft glow: all three
    // overlap near the line, only the widest reaches 6 pixels out.
    const float grow[3] = {2, 4, 6}, alpha[3] = {0.05f, 0.0333f, 0.0167f};
    for (int i = 0; i < 3; ++i)
        dl->AddRectFilled(ImVec2(p.x - grow[i], p.y - grow[i]), ImVec2(p.x + w / 2 + grow[i], p.y + 2 + grow[i]),
                          color(th.accent2, alpha[i]), grow[i]);
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(0, 12));
}

void muted_wrapped(const LauncherTheme &th, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.text_muted.r, th.text_muted.g, th.text_muted.b, th.text_muted.a));
    // The text goes through "%s" so that a percent sign in it is printed rather than read as a
    // format.
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// The packages the provider could not load, under one header open at
// first (its id stays while the count changes). Provider texts are data.
void draw_load_failures(const QarnLauncherCModProvider *p, const LauncherTheme &th) {
    // Both callbacks are optional. Without them, or with a count of zero or less, nothing is
    // drawn, not even the separator.
    if (!p->load_failure_count || !p->load_failure_get) return;
    const int n = p->load_failure_count(p->user);
    if (n <= 0) return;
    char title[128], label[160];
    std::snprintf(title, sizeof title,
                  tr(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
    std::snprintf(label, sizeof label, "%s###mod_load_failures", title);
    if (ImGui::CollapsingHeader(label, ImGuiTreeNodeFlags_DefaultOpen)) {
        muted_wrapped(th, tr("These are not installed. Fix the manifest and restart, or run: gantry validate <path>"));
        for (int i = 0; i < n; ++i) {
            QarnLauncherCModLoadFailure f;
            // Zeroing first and then forcing the last byte of both texts to zero keeps them
            // terminated even if the provider fills a whole array.
            std::memset(&f, 0, sizeof f);
            // An entry the provider cannot return is skipped, but the number in the header still
            // includes it.
            if (!p->load_failure_get(p->user, i, &f)) continue;
            f.title[sizeof f.title - 1] = f.detail[sizeof f.detail - 1] = '\0';
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.warn.r, th.warn.g, th.warn.b, th.warn.a));
            ImGui::TextUnformatted(f.title);
            ImGui::PopStyleColor();
            if (f.detail[0]) ImGui::TextWrapped("%s", f.detail);
        }
        ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
}

void draw_mods_view(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    // The ROM patch section does not depend on a mod provider; with no provider it is the whole
    // page.
    if (m->rom_patch_supported) {
        draw_rom_patch(m, th);
        if (p) ImGui::Dummy(ImVec2(0, 8));
    }
    if (!p) return;
    draw_load_failures(p, th);
    // The feature list needs all three callbacks. If one is missing, the page falls through to the
    // package list alone.
    if (p->feature_count && p->feature_get && p->feature_enable) {
        if (is_ps2_host(m)) {
            // A PS2 host shows no tab choice, so the tab is forced back to features on each frame
            // in case it held another value.
            m->mods_tab = 0;
            draw_mod_features(m, th);
            return;
        }
        if (ImGui::RadioButton(tr("Features"), m->mods_tab == 0)) m->mods_tab = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(tr("Installed packages"), m->mods_tab == 1)) m->mods_tab = 1;
        ImGui::Spacing();
        if (m->mods_tab == 1)
            draw_mod_packages(m, th);
        else
            draw_mod_features(m, th);
        return;
    }
    m->mods_tab = 1;
    draw_mod_packages(m, th);
}

void draw_assist_view(LauncherModel *m, const LauncherTheme &th) {
    // The end call is made on both paths, also when begin returns false; the credits page follows
    // the same pairing.
    if (!qarn_imgui_begin_child_auto_y("assist_tools_page", 0, true)) {
        qarn_imgui_end_child_auto_y();
        return;
    }
    eyebrow_tracked(tr("ASSIST TOOLS / CHEATS"));
    // The checkbox works on a bool while the setting is an int. Any nonzero value shows as on, and
    // the setting is rewritten as 0 or 1 only when the user toggles it.
    bool enabled = m->settings.assist_enabled != 0;
    if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &enabled)) m->settings.assist_enabled = enabled ? 1 : 0;
    settings_item_mark("Enable Assist Tools / Cheats");
    ImGui::Dummy(ImVec2(0, 6));
    muted_wrapped(th, m->assist_hint && *m->assist_hint
                          ? tr(m->assist_hint)
                          : tr("This optional host mode enables game-specific convenience features. The game "
                               "window should disclose when it is active."));
    // The slider needs a real range: with ff_min equal to ff_max there is nothing to choose and
    // the section is left out, as it is when ff_scale is above 1.
    if (m->ff_scale <= 1 && m->ff_min < m->ff_max) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.accent2.r, th.accent2.g, th.accent2.b, th.accent2.a));
        ImGui::TextUnformatted(tr("FAST-FORWARD SPEED"));
        ImGui::PopStyleColor();
        muted_wrapped(th, tr("Target emulation speed while Fast-forward is held or latched."));
        ImGui::SetNextItemWidth(360);
        int speed = m->settings.ff_speed;
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->ff_min, m->ff_max, "%dx"))
            m->settings.ff_speed = speed;
    }
    if (m->keybinds_backed) {
        ImGui::Dummy(ImVec2(0, 8));
        if (m->assist_count > 0 && m->assist_names) draw_assist_binding_editor(m, th, "assist_binds");
    }
    qarn_imgui_end_child_auto_y();
}

void draw_credits_view(const LauncherModel *m, const LauncherTheme &th) {
    if (qarn_imgui_begin_child_auto_y("credits_page", 0, true)) {
        eyebrow_tracked(tr("CREDITS"));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.text.r, th.text.g, th.text.b, th.text.a));
        const char *text = m->credits_text && *m->credits_text ? m->credits_text
                                                                : "Credits have not been supplied for this title.";
        ImGui::TextWrapped("%s", tr(text));
        settings_item_mark("credits_text", tr(text));
        ImGui::PopStyleColor();
    }
    qarn_imgui_end_child_auto_y();
}

// width matters only to the dashboard. An unknown view draws an empty body, with the header and
// footer still around it.
void draw_view(LauncherModel *m, const LauncherTheme &th, float width) {
    switch (m->view) {
    case LAUNCHER_VIEW_DASHBOARD: draw_dashboard(m, th, width); break;
    case LAUNCHER_VIEW_SETTINGS: draw_settings(m, th); break;
    case LAUNCHER_VIEW_CONTROLLER: {
        const LauncherSystemProfile *prof = m->system_profile;
        // The controller page comes from the system profile's panel list. When no matching panel
        // is found, the body stays empty.
        if (const LauncherPanel *row =
                find_composed(prof ? prof->controller_panels : nullptr, "controller_config", m))
            row->draw(m, th);
        break;
    }
    case LAUNCHER_VIEW_NETPLAY: draw_netplay(m, th); break;
    case LAUNCHER_VIEW_MODS: draw_mods_view(m, th); break;
    case LAUNCHER_VIEW_ASSIST: draw_assist_view(m, th); break;
    case LAUNCHER_VIEW_CREDITS: draw_credits_view(m, th); break;
    case LAUNCHER_VIEW_LOBBY: draw_lobby(m, th); break;
    case LAUNCHER_VIEW_NETPLAY_MODE: draw_netplay_mode_page(m, th); break;
    case LAUNCHER_VIEW_SIGN_IN: draw_netplay_signin_page(m, th); break;
    default: break;
    }
}

// Call this while the body container is still open, because the scroll calls act on the current
// window. The result is a relative change, and zero leaves the scroll position alone.
void reveal_disc_note(float body_top, float body_h) {
    if (!g_disc_note_reveal) return;
    g_disc_note_reveal = false;
    const float change =
        launcher_model_scroll_into_view(g_disc_note_top, g_disc_note_bottom, body_top, body_top + body_h, 10);
    if (change != 0) ImGui::SetScrollY(ImGui::GetScrollY() + change);
}

}  // namespace

// The footer's height is taken off first, but the body never goes below 80. In a very short window
// the footer is therefore pushed down instead of the body vanishing.
float body_height(float avail) { return std::fmax(80.0f, avail - kFooterHeight); }

// The netplay list and the sign-in page go back to the mode page, and the mode page goes to the
// dashboard, so leaving the netplay list takes two presses.
int back_target(int view) {
    return view == LAUNCHER_VIEW_NETPLAY || view == LAUNCHER_VIEW_SIGN_IN ? LAUNCHER_VIEW_NETPLAY_MODE
                                                                          : LAUNCHER_VIEW_DASHBOARD;
}

// Fills the three arrays in parallel and returns how many entries are valid, at most four. A fifth
// button needs larger arrays here and in both header functions. Labels are left untranslated for
// the caller, which translates them and also builds its marks from them.
int dashboard_header_buttons(const LauncherModel *m, const char *labels[4], int views[4], bool enabled[4]) {
    int n = 0;
    auto add = [&](const char *label, int view, bool on) {
        labels[n] = label;
        views[n] = view;
        enabled[n] = on;
        ++n;
    };
    add("Settings", LAUNCHER_VIEW_SETTINGS, true);
    if (m->mod_provider) add("Mods", LAUNCHER_VIEW_MODS, launcher_model_can_open_mods(m) != 0);
    if (m->assist_tools) add("Assist Tools", LAUNCHER_VIEW_ASSIST, true);
    if (m->credits_text && *m->credits_text) add("Credits", LAUNCHER_VIEW_CREDITS, true);
    return n;
}

void lobby_mods_status(const LauncherModel *m, char *out, size_t size) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    if (!p) {
        safe_copy(out, size, tr("LOBBY"));
        return;
    }
    int listed = 0;
    char first[128] = {};
    // If either callback is missing the count is zero, which reads as a vanilla match. "LOBBY" is
    // used only when there is no provider at all.
    const int count = p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
    for (int i = 0; i < count; ++i) {
        static QarnLauncherCModFeature feature;  // 4 KiB: kept off the stack, main thread only
        // The static object keeps its contents between passes, so it is cleared to stop one
        // feature's fields from carrying over into the next.
        std::memset(&feature, 0, sizeof feature);
        if (!p->feature_get(p->user, i, &feature) || !feature.enabled || !launcher_mod_feature_listed(p, &feature))
            continue;
        // Only the first name is kept, while the rest are just counted: three listed features with
        // A first give "Mods: A +2 more".
        if (listed++ == 0) safe_copy(first, feature.name, 127);
    }
    char text[192];
    if (listed == 0)
        safe_copy(text, tr("Mods: vanilla match"));
    else if (listed == 1)
        std::snprintf(text, sizeof text, tr("Mods: %s"), first);
    else
        std::snprintf(text, sizeof text, tr("Mods: %s +%d more"), first, listed - 1);
    safe_copy(out, size, text);
}

void draw_ui(LauncherModel *m, const LauncherTheme &th, float width) {
    mod_binding_capture_expire();
    // This must come before anything reads m->view, so that the header, its measured width and the
    // body all agree on one view.
    lobby_follow_up(m);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_crt_background(vp->Pos, vp->Size);
    // The window's own background is made fully transparent so the backdrop drawn above stays
    // visible behind the controls.
    ImGui::SetNextWindowBgAlpha(0);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##launcher", nullptr, flags);

    const char *version = qarn_launcher_get_game_version();
    if (!version) version = "";
    const float line = ImGui::GetTextLineHeight(), spacing = ImGui::GetStyle().ItemSpacing.y;
    float block_h = line * 1.55f + spacing + line;
    if (*version) block_h += line + spacing;
    const ImVec2 header_top = ImGui::GetCursorScreenPos();
    const float right = header_top.x + ImGui::GetContentRegionAvail().x;
    draw_mark(m, block_h);
    draw_title_block(m, th, version);
    const float title_right = ImGui::GetItemRectMax().x;
    const ImVec2 after_title = ImGui::GetCursorScreenPos();
    // Controls that would reach over the title block take a row of their
    // own below it (a narrow window).
    float controls_top = header_top.y + 6;
    // For example, with right = 800 and four dashboard buttons (458 wide) the controls would start
    // at 342. A title ending at 340 needs 346 with the gap, so they move to the row below.
    if (right - header_controls_width(m) < title_right + kButtonGap) controls_top = after_title.y;
    draw_header_controls(m, th, controls_top, right);
    // The divider starts below whichever reaches lower, the title block or the controls, and x
    // returns to the left edge because the controls left the cursor elsewhere.
    ImGui::SetCursorScreenPos(ImVec2(header_top.x, std::fmax(after_title.y, controls_top + kButtonH + spacing)));
    draw_divider(th);

    const float body_h = body_height(ImGui::GetContentRegionAvail().y);
    begin_container("body", ImVec2(0, body_h), 0, 0);
    // Read inside the container, so this is the body's own top on screen, which does not move as
    // its content scrolls.
    const float body_top = ImGui::GetWindowPos().y;
    draw_view(m, th, width);
    reveal_disc_note(body_top, body_h);
    end_container(0);
    draw_footer(m, th, kFooterHeight);
    // No dialogs are drawn while a launch commit's job is running. The pointer may be null, which
    // counts as no job.
    if (!s_launch_commit || !s_launch_commit->job.running) {
        draw_shell_dialogs(m, th);  // the netplay modals among them, in their order
    }
    ImGui::End();
    settings_items_out();  // VIZ_ITEMS_OUT: every control marked this frame
}

}  // namespace qui
