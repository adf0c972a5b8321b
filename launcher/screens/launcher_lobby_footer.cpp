// The footer's row on the lobby room (view 7): Leave Lobby, the room's
// settings and mods popups, and at the PLAY column the host's PLAY (disabled
// with the first reason the match cannot start yet), a guest's "Select
// ROM…" while this machine has no game copy, or the guest's wait line. It
// reads the room through the lobby snapshot's figures; without netplay or a
// table it draws nothing. Its buttons are marked for the item log as
// "room/leave", "room/settings", "room/mods" (showing the role's label) and
// "room/play" (showing why it is disabled).
#include <cstdio>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

constexpr float kRowHeight = 46;
constexpr float kPlayWidth = 210;

const char *tr(const char *text) { return launcher_i18n_text(text); }

void tooltip_on_hover(const char *text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void leave_lobby(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    g_lobby.rom_dismissed = false;
    g_lobby.in_lan_room = false;
    g_lobby.settings_open = g_lobby.mods_open = false;
    m->room_max_players = 0;
    if (np->leave) np->leave(np->user_data);
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    g_np.refresh_pending = false;
}

void draw_leave_button(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool pressed = ImGui::Button(tr("Leave Lobby"), ImVec2(150, kRowHeight));
    settings_item_mark("room/leave");
    ImGui::PopStyleColor(4);
    if (pressed) leave_lobby(m, np);
}

// The PLAY column: the host's PLAY, a guest's game-file button or wait line.
void draw_start_column(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                       const LobbyFooterFacts &f, float xr, float yb) {
    ImGui::SetCursorScreenPos(ImVec2(xr, yb));
    if (f.is_host) {
        const char *why = lobby_play_block_reason(f);
        if (neon_cta("##lobby_play", tr("PLAY"), ImVec2(kPlayWidth, kRowHeight), why == nullptr, true))
            np_lobby_start(m, np);
        settings_item_mark("room/play", why ? why : "");
        if (why && qarn_imgui_item_hovered_for_tooltip()) ImGui::SetTooltip("%s", tr(why));
        return;
    }
    if (f.local_not_ready) {
        const char *noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
        char label[64];
        std::snprintf(label, sizeof label, tr("Select %s\xE2\x80\xA6"), noun);
        if (neon_cta("##lobby_select_rom", label, ImVec2(kPlayWidth, kRowHeight), true, true)) lobby_pick_game_rom(m);
        tooltip_on_hover(tr("The match cannot start until you select your copy of the game."));
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(xr, yb + (kRowHeight - ImGui::GetTextLineHeight()) / 2));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.text_muted.r, th.text_muted.g, th.text_muted.b, th.text_muted.a));
    ImGui::TextUnformatted(tr("Waiting for the host to start\xE2\x80\xA6"));
    ImGui::PopStyleColor();
}

}  // namespace

const char *lobby_play_block_reason(const LobbyFooterFacts &f) {
    if (f.seated < 2) return "Waiting for another player to join";
    if (f.local_not_ready) return "Select your copy of the game first";
    if (f.local_files_count > 0) return "Select the files this lobby's mods need first";
    if (f.waiting_count > 0) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (f.files_count > 0) return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

void draw_lobby_footer_row(LauncherModel *m, const LauncherTheme &th, float x0, float yb, float width) {
    const QarnLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np) return;
    LobbyFooterFacts f{};
    np_lobby_footer_facts(m, np, &f);
    ImGui::SetCursorScreenPos(ImVec2(x0, yb));
    draw_leave_button(m, np);
    ImGui::SetCursorScreenPos(ImVec2(x0 + 160, yb));
    const char *settings = f.is_host ? "Settings" : "Room Info";
    if (ImGui::Button(tr(settings), ImVec2(130, kRowHeight))) {
        g_lobby_settings_synced = false;
        g_lobby.settings_open = true;
    }
    settings_item_mark("room/settings", settings);
    tooltip_on_hover(f.is_host ? tr("Room address, match settings, and the mod plan")
                               : tr("Room address and the settings the host chose"));
    if (m->mod_provider) {
        ImGui::SetCursorScreenPos(ImVec2(x0 + 300, yb));
        const char *mods = f.is_host ? "Mods" : "View Mods";
        if (ImGui::Button(tr(mods), ImVec2(130, kRowHeight))) g_lobby.mods_open = true;
        settings_item_mark("room/mods", mods);
        tooltip_on_hover(f.is_host ? tr("Pick the mods everyone in this lobby will run")
                                   : tr("See the mods the host has enabled for this lobby"));
    }
    draw_start_column(m, th, np, f, x0 + width - kPlayWidth, yb);
}

}  // namespace qui
