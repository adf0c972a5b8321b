// The lobby room, launcher view 7: the seat and spectator tables with the
// room notes, the side column with the room chat, and the room's popups
// ("Lobby Settings" with the room address and match settings, the
// seat-swap request, "Game ROM needed", and the mods popups). Every frame
// it pumps the netplay table, takes an announced launch and rebuilds the
// room's snapshot; nothing of the room is kept here beyond g_lobby and
// g_room.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_media.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_game_panel.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

LobbyRoomView g_room{};

namespace {

constexpr float kWideFrom = 920;

ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char *tr(const char *text) { return launcher_i18n_text(text); }

void colored(const VizColor &c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void wrapped(const VizColor &c, const char *text, float wrap_x = 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::PushTextWrapPos(wrap_x);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

const char *media_noun(const LauncherModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// A read-only field whose text can be selected and copied.
void copyable_readonly(const LauncherTheme &th, const char *id, const char *text, float width) {
    const ImVec4 bg(th.control.r * 0.65f, th.control.g * 0.65f, th.control.b * 0.65f, th.control.a);
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, bg);
    char buf[256];
    safe_copy(buf, text ? text : "");
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

void seat_table(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, const char *id,
                const char *player_title, const LobbySeatView &view, int first_row, int end_row,
                const LobbySeatView *views, int view_count, bool host) {
    const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_BordersInnerH;
    if (!ImGui::BeginTable(id, 6, flags)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(player_title, ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    const float line_h = ImGui::GetTextLineHeight();
    for (int row = first_row; row < end_row; ++row)
        draw_lobby_seat_row(m, th, np, view, row, views, view_count, host, line_h);
    ImGui::EndTable();
}

void swap_notes(const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np) {
    void *u = np->user_data;
    const int outgoing = np->seat_swap_outgoing ? np->seat_swap_outgoing(u) : 0;
    if (outgoing == 1) {
        colored(th.text_muted, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (outgoing == -1) {
        colored(th.warn, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && np->seat_swap_clear) np->seat_swap_clear(u);
    } else if (outgoing == 2 && np->seat_swap_clear) {
        np->seat_swap_clear(u);
    }
    const double now = ImGui::GetTime();
    if (g_room.swap_decline_until > now) {
        char line[96];
        std::snprintf(line, sizeof line, "Declining seat requests for another %d s.",
                      static_cast<int>(g_room.swap_decline_until - now) + 1);
        colored(th.text_muted, line);
    }
}

void seats_column(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                  const LobbySnapshot &s) {
    colored(th.accent2, "PLAYERS");
    ImGui::SameLine(0, 0);
    char count[48];
    std::snprintf(count, sizeof count, "  %d / %d seated", s.seated, s.seat_count);
    colored(th.text_muted, count);
    if (g_np.status[0]) wrapped(th.warn, g_np.status);
    ImGui::Spacing();
    const LobbySeatView views[2] = {
        {s.seats, s.seat_taken, s.seat_count, 0, 0, "P"},
        {s.spectators, s.spectator_taken, s.spectator_capacity, s.spectator_base, 1, "S"},
    };
    const int view_count = s.spectator_capacity > 0 ? 2 : 1;
    colored(th.text_muted, "Players");
    seat_table(m, th, np, "lobby_players", "Player", views[0], 0, s.seat_count, views, view_count, s.is_host);
    if (s.spectator_capacity > 0) {
        ImGui::TextUnformatted("Spectators");
        seat_table(m, th, np, "lobby_spectators", "Spectator", views[1], 0, s.spectator_capacity, views, view_count,
                   s.is_host);
        for (int i = 0; i < s.spectator_capacity; ++i) {
            if (!s.spectator_taken[i] || !s.spectators[i].host) continue;
            wrapped(th.text_muted, s.is_host ? "You are hosting from the spectator table: you keep save states and "
                                               "the host controls; your controller is not in the game."
                                             : "The host is spectating and still runs the match.");
            break;
        }
    }
    swap_notes(th, np);
    if (s.is_host && (np->move_member || np->kick_member))
        colored(th.text_muted, s.spectator_capacity > 0 ? "Drag a row to move a player; drag between the tables to "
                                                          "move somebody in or out of play."
                                                        : "Drag a row to move a player to another seat.");
}

void settings_popup(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, bool host) {
    if (!g_lobby.settings_open) return;
    if (!ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (!ImGui::BeginPopupModal("Lobby Settings", &g_lobby.settings_open)) return;
    draw_lobby_room_panel(m, th, np);
    ImGui::Dummy(ImVec2(0, 14));
    draw_lobby_match_settings(m, th, np, host);
    if (ImGui::Button(tr("Close"), ImVec2(120, 0))) g_lobby.settings_open = false;
    if (!g_lobby.settings_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void swap_popup(const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, const LobbySnapshot &s) {
    void *u = np->user_data;
    static char name[64];
    static int32_t seat = -1;
    char got_name[64] = {};
    int32_t got_seat = -1;
    if (np->seat_swap_incoming && np->seat_swap_incoming(u, got_name, sizeof got_name, &got_seat)) {
        if (g_room.swap_decline_until > ImGui::GetTime()) {
            if (np->seat_swap_respond) np->seat_swap_respond(u, 0);
        } else {
            safe_copy(name, got_name);
            seat = got_seat;
            if (!ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
        }
    }
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char shown[128], line[256];
    emoji_display(name[0] ? name : "Another player", shown, sizeof shown);
    std::snprintf(line, sizeof line, "%s wants to swap seats with you.", shown);
    ImGui::TextUnformatted(line);
    if (seat >= 0) {
        if (s.spectator_base <= 0 || seat < s.spectator_base)
            std::snprintf(line, sizeof line, "They are in P%d; you would move there.", seat + 1);
        else
            std::snprintf(line, sizeof line,
                          "They are watching from S%d; you would move there and they would take your seat.",
                          seat - s.spectator_base + 1);
        colored(th.text_muted, line);
    }
    if (ImGui::Button("Swap", ImVec2(120, 0))) {
        if (np->seat_swap_respond) np->seat_swap_respond(u, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
        if (np->seat_swap_respond) np->seat_swap_respond(u, 0);
        g_room.swap_decline_until = ImGui::GetTime() + 30;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void rom_needed_popup(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s) {
    const char *id = "Game ROM needed";
    if (!s.local_not_ready) {
        g_lobby.rom_dismissed = false;
        if (ImGui::IsPopupOpen(id) && ImGui::BeginPopupModal(id)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    if (!g_lobby.rom_dismissed && !g_picker.open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const char *title = m->game_title && *m->game_title ? m->game_title : "this game";
    char line[512];
    std::snprintf(line, sizeof line,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                  title, media_noun(m));
    const float wrap = ImGui::GetCursorPosX() + 520;
    wrapped(th.text, line, wrap);
    if (m->media_chosen && m->rom_identity[0]) {
        std::snprintf(line, sizeof line, "%s is not a recognized copy of %s.", m->rom_identity, title);
        wrapped(th.warn, line, wrap);
    }
    char label[64];
    std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", media_noun(m));
    if (ImGui::Button(label, ImVec2(180, 0))) {
        ImGui::CloseCurrentPopup();
        lobby_pick_game_rom(m);
    }
    ImGui::SameLine();
    if (ImGui::Button("Later", ImVec2(120, 0))) {
        g_lobby.rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

void lobby_room_reset() {
    g_lobby = LobbyRoomState{};
    g_room = LobbyRoomView{};
    g_lobby_settings_synced = false;
    lobby_mod_files_reset();
}

bool lobby_in_room(const QarnLauncherCNetplayCallbacks *np) {
    return np->in_lobby ? np->in_lobby(np->user_data) != 0 : g_lobby.in_lan_room;
}

void lobby_split_endpoint(const char *endpoint, std::string *address, std::string *port) {
    const std::string e = endpoint ? endpoint : "";
    const size_t colon = e.rfind(':');
    *address = colon == std::string::npos ? e : e.substr(0, colon);
    *port = colon == std::string::npos ? "7777" : e.substr(colon + 1);
}

void draw_lobby_room_panel(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np) {
    colored(th.accent2, "ROOM");
    const float w = ImGui::GetContentRegionAvail().x;
    void *u = np->user_data;
    if (g_lobby.in_lan_room) {
        std::string address, port;
        lobby_split_endpoint(g_room.direct_endpoint, &address, &port);
        if (!g_room.public_ip_fetched) {
            g_room.public_ip_fetched = true;
            if (!np->external_ip || !np->external_ip(u, m->public_ip, sizeof m->public_ip) || !m->public_ip[0])
                safe_copy(m->public_ip, "Unavailable");
        }
        const float x0 = ImGui::GetCursorPosX();
        colored(th.text_muted, "LAN IP Address");
        ImGui::SameLine(x0 + w - 96);
        colored(th.text_muted, "Port");
        copyable_readonly(th, "##lobby_ip", address.c_str(), w - 104);
        ImGui::SameLine(0, 8);
        copyable_readonly(th, "##lobby_port", port.c_str(), 96);
        colored(th.text_muted, "Public IP Address");
        const float fh = ImGui::GetFrameHeight();
        copyable_readonly(th, "##lobby_public_ip", m->public_ip, w - fh - 8);
        ImGui::SameLine(0, 8);
        ImGui::Button("?##public_ip_help", ImVec2(fh, fh));
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360);
            ImGui::TextUnformatted(
                "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward "
                "the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote "
                "friends Join Direct with your Public IP and that Port.\n3. Players on your local network can keep "
                "using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave "
                "the lobby open while they connect.");
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        return;
    }
    colored(th.text_muted, "Lobby Server");
    const char *url = np->default_url ? np->default_url(u) : nullptr;
    if (!url || !*url) url = m->lobby_url[0] ? m->lobby_url : "lobby server";
    copyable_readonly(th, "##lobby_server", url, w);
    g_room.relay_text[0] = 0;
    if (np->relay_status) np->relay_status(u, g_room.relay_text, sizeof g_room.relay_text);
    if (g_room.relay_text[0]) {
        colored(th.text_muted, "Match Relay");
        wrapped(th.text, g_room.relay_text);
    }
}

void draw_lobby_chat(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, bool in_tab) {
    if (np->chat_send && np->chat_count && np->chat_get) {
        const ChatPanelIo io{np->user_data, np->chat_send, np->chat_count, np->chat_get};
        draw_chat_panel(m, th, io, "lobby_chat", in_tab ? "" : "CHAT",
                        "Say hello \xE2\x80\x94 everyone in the room sees this.", "Message the lobby\xE2\x80\xA6",
                        "Chat is not available in this room.", g_room.chat_input, &g_room.chat_seen,
                        &g_room.chat_focus);
        return;
    }
    colored(th.accent2, "CHAT");
    colored(th.text_muted, "This build does not have lobby chat.");
}

// Whether chat lines wait unread (the side tab's marker); resets the seen
// sequence for a new room and records the newest sequence.
bool lobby_chat_unread(const QarnLauncherCNetplayCallbacks *np) {
    if (!np->chat_count || !np->chat_get) return false;
    const int n = np->chat_count(np->user_data);
    int newest = 0, newest_other = 0;
    for (int i = 0; i < n; ++i) {
        QarnLauncherCNetplayChat row;
        std::memset(&row, 0, sizeof row);
        if (!np->chat_get(np->user_data, i, &row)) continue;
        newest = std::max(newest, static_cast<int>(row.sequence));
        if (!row.own && !row.system && !qarn_moderation_is_ignored(row.account))
            newest_other = std::max(newest_other, static_cast<int>(row.sequence));
    }
    if (n <= 0) {
        g_room.chat_seen = g_room.chat_last = 0;
        return false;
    }
    if (newest < g_room.chat_last) g_room.chat_seen = 0;
    g_room.chat_last = newest;
    return newest_other > g_room.chat_seen;
}

void lobby_pick_game_rom(LauncherModel *m) {
    char title[64];
    std::snprintf(title, sizeof title, "Select %s", media_noun(m));
    const GamePickPatterns pp = game_pick_patterns(m);
    request_rom_picker(m, title, pp.count > 0 ? pp.list : nullptr, pp.count > 0 ? pp.count : 0,
                       pp.count > 0 ? pp.label : nullptr, false);
}

void draw_lobby(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np) return;
    void *u = np->user_data;
    np_display_combo(m);
    if (np->pump) np->pump(u);
    np_ingest_last_error(m, np);
    if (np->local_launch_gate_set) np->local_launch_gate_set(u, launcher_model_can_launch(m) ? 1 : 0);
    if (np->launch_pending && np->launch_pending(u)) np_try_launch(m);
    if (!lobby_in_room(np)) {
        colored(th.text_muted, "Leaving lobby\xE2\x80\xA6");
        return;
    }
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (avail.x >= kWideFrom) {
        qarn_imgui_begin_child("lobby_seats", ImVec2(avail.x - 400, avail.y), false);
        seats_column(m, th, np, s);
        ImGui::EndChild();
        ImGui::SameLine(0, 20);
        qarn_imgui_begin_child("lobby_side", ImVec2(380, avail.y), false);
        draw_lobby_chat(m, th, np, false);
        ImGui::EndChild();
    } else {
        qarn_imgui_begin_child_auto_y("lobby_seats", avail.x, false);
        seats_column(m, th, np, s);
        qarn_imgui_end_child_auto_y();
        ImGui::Dummy(ImVec2(0, 12));
        qarn_imgui_begin_child("lobby_side", ImVec2(avail.x, 320), false);
        draw_lobby_chat(m, th, np, false);
        ImGui::EndChild();
    }
    settings_popup(m, th, np, s.is_host);
    swap_popup(th, np, s);
    rom_needed_popup(m, th, s);
    if (g_lobby.mods_open && m->mod_provider) draw_lobby_mods_popup(m, th, np, s.is_host);
    if (!s.local_not_ready && !(g_lobby.mods_open && m->mod_provider)) draw_lobby_mod_files_popup(m, th, np, s.is_host);
}

}  // namespace qui
