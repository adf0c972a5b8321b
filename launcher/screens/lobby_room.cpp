// The lobby room, launcher view 7: the seat and spectator tables with the
// room notes (two consoles, PS1 memory cards and BIOS), the side column with
// the room chat, or with the Cartridges / Chat tabs when the game's cartridge
// catalog asks for them, the cartridge library, and the room's popups
// ("Lobby Settings" with the room address and match settings, the
// seat-swap request, "Game ROM needed", and the mods popups). Every frame
// it pumps the netplay table, takes an announced launch and rebuilds the
// room's snapshot; nothing of the room is kept here beyond g_lobby and
// g_room.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_profiles.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_game_panel.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

// Widget state that has to outlast a frame: the open side tab, the chat draft and sequence marks,
// the end of the swap-decline window, the relay text and whether the public IP was already asked
// for. lobby_room_reset puts it back to defaults.
LobbyRoomView g_room{};

namespace {

// Content width from which draw_lobby sets the seats and the side column next to each other. At
// exactly 920 the seats get 520, the gap 20 and the side column 380.
constexpr float kWideFrom = 920;

ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char *tr(const char *text) { return launcher_i18n_text(text); }

// Goes through TextUnformatted rather than ImGui::Text, so a percent sign in a status line is
// printed as it is and not read as a format.
void colored(const VizColor &c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// With wrap_x at 0 ImGui wraps at the window's right edge; a positive value is an x position
// inside the window, which auto-sized popups need because they have no width of their own to wrap
// against.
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
    // One darker shade serves the normal, hovered and active states, so the field does not light
    // up like an editable one.
    const ImVec4 bg(th.control.r * 0.65f, th.control.g * 0.65f, th.control.b * 0.65f, th.control.a);
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, bg);
    // InputText wants a writable char buffer even with the ReadOnly flag, hence the local copy. It
    // is refilled each frame, and a null text becomes an empty field.
    char buf[256];
    safe_copy(buf, text ? text : "");
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

// Draws rows first_row up to, but not including, end_row of one view. Rows are indices into the
// view and not into the table, so console B passes 2 to 4 and its rows stay P3 and P4. The full
// list of views goes along to every row, because a drag may end in the other table.
void seat_table(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, const char *id,
                const char *player_title, const LobbySeatView &view, int first_row, int end_row,
                const LobbySeatView *views, int view_count, bool host) {
    const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_BordersInnerH;
    // ImGui wants EndTable only after a BeginTable that returned true, so a table that is not
    // visible leaves here.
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

// Shows how the local player's own swap request stands: 1 is waiting, -1 was refused and stays on
// screen until OK clears it, and 2 is cleared at once without a message.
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
    // Runs while the window opened by "Keep my seat" in swap_popup lasts. The cast drops the
    // fraction and the 1 is added back, so 29.4 seconds left reads 30 and 0.2 reads 1, never 0.
    if (g_room.swap_decline_until > now) {
        char line[96];
        std::snprintf(line, sizeof line, "Declining seat requests for another %d s.",
                      static_cast<int>(g_room.swap_decline_until - now) + 1);
        colored(th.text_muted, line);
    }
}

// The game's cartridge catalog (other consoles' games; none for this one).
const QarnLauncherCPakCatalog *room_catalog(const LauncherModel *m) {
    // A null result means no cartridge features at all; the callers test for it before touching a
    // callback.
    return m->game ? m->game->tpak_catalog : nullptr;
}

// The player tables: console A and B of a two-console room, else one.
void player_tables(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                   const LobbySnapshot &s, const LobbySeatView *views, int view_count) {
    // A single-console room gets one table with every seat. The two-console branch below splits
    // the same view at seat 2, so both tables share one numbering.
    if (!s.two_consoles) {
        colored(th.text_muted, "Players");
        seat_table(m, th, np, "lobby_players", "Player", views[0], 0, s.seat_count, views, view_count, s.is_host);
        return;
    }
    colored(th.accent, "RAV-Arod lobby");
    ImGui::SameLine(0, 0);
    colored(th.text_muted, " \xE2\x80\x94 two linked consoles, 2 players each");
    colored(th.text_muted, "Console A \xE2\x80\x94 Players 1 & 2");
    // The min calls keep both ranges inside the seats that exist. With 3 seats console A draws
    // rows 0 and 1 and console B row 2 alone; with 2 seats console B's range is empty and just its
    // header shows.
    seat_table(m, th, np, "lobby_players_a", "Player", views[0], 0, std::min(2, s.seat_count), views, view_count,
               s.is_host);
    colored(th.text_muted, "Console B \xE2\x80\x94 Players 3 & 4");
    seat_table(m, th, np, "lobby_players_b", "Player", views[0], 2, std::min(s.seat_count, 4), views, view_count,
               s.is_host);
    // The order of the tests guards the indexes: fewer than 3 seats settles it before seat 2 is
    // read, and exactly 3 seats settles it before seat 3 is read. With 4 seats, a player in either
    // seat 2 or seat 3 is enough to hide the note.
    if (s.seat_count < 3 || (!s.seat_taken[2] && (s.seat_count == 3 || !s.seat_taken[3])))
        wrapped(th.text_muted, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
}

// PS1 rooms: P2's memory card as everyone's slot 2.
void memcard_note(const LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                  const LobbySnapshot &s) {
    // Index 1 is P2. The note needs a PS1 profile, a netplay table that supports the card policy
    // and somebody in that seat; the next test then drops it when that player's card is not in.
    if (!launcher_profile_is_ps1(m->system_profile) || !np->memcard_policy_set || !s.seat_taken[1]) return;
    if (!lobby_seat_memcard(np, s.seats[1], s.is_host).in) return;
    char name[128], line[256];
    emoji_display(s.seats[1].name, name, sizeof name);
    std::snprintf(line, sizeof line,
                  "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.", name);
    wrapped(th.text_muted, line);
}

// PS1 rooms with the host seated: which BIOS the session runs.
void bios_note(const LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s) {
    // Looks through the occupied player seats for the host and for anyone without a BIOS dump.
    // Empty seats are skipped, so they cannot turn all_dumps false. Spectators are not searched,
    // so a host who is watching leaves host null and no note is drawn.
    if (!launcher_profile_is_ps1(m->system_profile)) return;
    const QarnLauncherCNetplayMember *host = nullptr;
    bool all_dumps = true;
    for (int i = 0; i < s.seat_count; ++i) {
        if (!s.seat_taken[i]) continue;
        if (s.seats[i].host) host = &s.seats[i];
        all_dumps = all_dumps && s.seats[i].has_bios_dump;
    }
    if (!host) return;
    const std::string note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    // The order matters: a host who uses the free BIOS, or whose BIOS details are not known,
    // decides the text whatever the others have. After that the dumps are compared, so a host with
    // a dump and a P2 without one gives the warning.
    if (host->uses_free_bios || !host->has_bios_info)
        wrapped(th.good, ("Host has selected OpenBIOS for this session." + note).c_str());
    else if (all_dumps)
        wrapped(th.good, ("All users agree on proprietary BIOS SCPH1001.bin for this session." + note).c_str());
    else
        wrapped(th.warn,
                ("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead." + note).c_str());
}

// The Chat tab's speech bubble centred on the tab's empty icon room.
void chat_bubble(const char *label, ImU32 col) {
    // Reads the rectangle of the item submitted last, so this has to be called straight after the
    // tab row, before another widget takes that place.
    const ImVec2 p0 = ImGui::GetItemRectMin(), p1 = ImGui::GetItemRectMax();
    // Centres the bubble and the label as one block; the 16 is the 12 wide bubble plus a gap of 4.
    // For a tab from x 100 to 290 and a label 34 wide, the block is 50 wide and the bubble starts
    // at 100 + (190 - 50) / 2 = 170.
    const float left = p0.x + ((p1.x - p0.x) - (ImGui::CalcTextSize(label).x + 16)) / 2;
    const float cy = (p0.y + p1.y) / 2;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(left, cy - 5), ImVec2(left + 12, cy + 3), col, 2.5f);
    // The tail starts at cy + 2, one unit inside the bubble's lower edge at cy + 3, so no seam
    // shows between the two shapes.
    dl->AddTriangleFilled(ImVec2(left + 2.5f, cy + 2), ImVec2(left + 7, cy + 2), ImVec2(left + 2.5f, cy + 6), col);
}

// The side column's two tabs over the library and the chat.
void side_tabs(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np) {
    // Asked before the tabs are drawn and whichever tab is open, because the call also resets the
    // seen mark for a new room, and draw_lobby_chat works with that mark further down. What the
    // chat panel changes in it reaches the bubble on the next frame.
    const bool unread = lobby_chat_unread(np);
    const char *labels[2] = {tr("Cartridges"), tr("Chat")};
    const QuiTabIcon icons[2] = {1, 3};  // no icon; an empty room for the bubble
    const QuiPlayerTabsLook look = dash_tabs_look(th);
    // The returned index is kept as the open tab: 0 is the cartridge library, 1 the chat.
    g_room.side_tab = qui_tab_rows("lobby_side_tabs", 2, g_room.side_tab, labels, nullptr,
                                   ImGui::GetContentRegionAvail().x, look, 2, 0, icons);
    chat_bubble(labels[1], unread ? IM_COL32(64, 144, 255, 255) : look.dot_hollow);
    settings_item_mark("lobby/chat_tab", unread ? "unread" : "read");
    if (g_room.side_tab == 1)
        draw_lobby_chat(m, th, np, true);
    else
        draw_cartridge_library(m, true);
}

void side_column(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np) {
    // A tabbed catalog puts the library here next to the chat. Otherwise this column is chat
    // alone, and seats_column draws the library above the players.
    if (lobby_catalog_tabbed(m))
        side_tabs(m, th, np);
    else
        draw_lobby_chat(m, th, np, false);
}

void seats_column(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                  const LobbySnapshot &s) {
    // The exact opposite of the test in side_column, so the library is drawn once per frame and
    // not in both columns.
    if (room_catalog(m) && !lobby_catalog_tabbed(m)) draw_cartridge_library(m, false);
    colored(th.accent2, "PLAYERS");
    ImGui::SameLine(0, 0);
    char count[48];
    std::snprintf(count, sizeof count, "  %d / %d seated", s.seated, s.seat_count);
    colored(th.text_muted, count);
    // Two status lines: the model's, where the netplay table's errors land
    // (a match that ended with the other player gone, a failed chat send),
    // and the room's own (starting the match, seat moves).
    for (const char *line : {static_cast<const char *>(m->netplay_status), static_cast<const char *>(g_np.status)}) {
        if (!line[0]) continue;
        wrapped(th.warn, line);
        settings_item_mark("room/status", line);
    }
    ImGui::Spacing();
    // Both tables are described in the same form so the row code can treat them alike. Spectator
    // slots are numbered on from spectator_base, the numbering swap_popup also uses when it turns
    // a seat into a P or S label.
    const LobbySeatView views[2] = {
        {s.seats, s.seat_taken, s.seat_count, 0, 0, "P"},
        {s.spectators, s.spectator_taken, s.spectator_capacity, s.spectator_base, 1, "S"},
    };
    // A room without spectator places offers the player view alone, so rows are not told of a
    // table that is not drawn.
    const int view_count = s.spectator_capacity > 0 ? 2 : 1;
    player_tables(m, th, np, s, views, view_count);
    memcard_note(m, th, np, s);
    if (s.spectator_capacity > 0) {
        ImGui::TextUnformatted("Spectators");
        seat_table(m, th, np, "lobby_spectators", "Spectator", views[1], 0, s.spectator_capacity, views, view_count,
                   s.is_host);
        // Looks for a host among the spectators and words the note for whoever is reading it. The
        // loop stops at the first match, as one note is enough.
        for (int i = 0; i < s.spectator_capacity; ++i) {
            if (!s.spectator_taken[i] || !s.spectators[i].host) continue;
            wrapped(th.text_muted, s.is_host ? "You are hosting from the spectator table: you keep save states and "
                                               "the host controls; your controller is not in the game."
                                             : "The host is spectating and still runs the match.");
            break;
        }
    }
    bios_note(m, th, s);
    swap_notes(th, np);
    // The hint is kept for a host whose netplay table can move or kick members; for others
    // dragging has nothing to call.
    if (s.is_host && (np->move_member || np->kick_member))
        colored(th.text_muted, s.spectator_capacity > 0 ? "Drag a row to move a player; drag between the tables to "
                                                          "move somebody in or out of play."
                                                        : "Drag a row to move a player to another seat.");
}

void settings_popup(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, bool host) {
    // settings_open is the state that counts and ImGui's popup follows it: setting the flag
    // elsewhere opens the popup here on the next draw, and clearing it ends it.
    if (!g_lobby.settings_open) return;
    if (!ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    // The flag's address gives the window its title bar cross, which clears settings_open by
    // itself. The height of 0 set above lets the popup fit its content.
    if (!ImGui::BeginPopupModal("Lobby Settings", &g_lobby.settings_open)) return;
    draw_lobby_room_panel(m, th, np);
    ImGui::Dummy(ImVec2(0, 14));
    draw_lobby_match_settings(m, th, np, host);
    if (ImGui::Button(tr("Close"), ImVec2(120, 0))) g_lobby.settings_open = false;
    // The Close button merely clears the flag, so ImGui's popup is closed here in the same frame.
    // The test also covers a panel above that cleared it.
    if (!g_lobby.settings_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void swap_popup(const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, const LobbySnapshot &s) {
    void *u = np->user_data;
    // Kept between frames so the question stays complete on frames where seat_swap_incoming
    // reports nothing. A seat of -1 means no seat was given, and the line about where the player
    // would move is left out.
    static char name[64];
    static int32_t seat = -1;
    char got_name[64] = {};
    int32_t got_seat = -1;
    if (np->seat_swap_incoming && np->seat_swap_incoming(u, got_name, sizeof got_name, &got_seat)) {
        // Inside the decline window a request is answered with 0 straight away and the popup is
        // not opened, so repeated requests cannot keep interrupting the player.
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
        // Seats are counted from 0 and spectators follow the players. With a spectator_base of 4,
        // seat 2 reads P3 and seat 5 reads S2. A base of 0 or less means there are no spectator
        // numbers, so every seat is a P.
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
        // Refusing by hand also refuses what arrives in the next 30 seconds; swap_notes shows the
        // countdown.
        g_room.swap_decline_until = ImGui::GetTime() + 30;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void rom_needed_popup(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s) {
    const char *id = "Game ROM needed";
    // Once the local player is ready, an earlier "Later" is forgotten, so the popup can return if
    // the game copy stops being usable while still in the room.
    if (!s.local_not_ready) {
        g_lobby.rom_dismissed = false;
        // CloseCurrentPopup acts on the popup being drawn, so an open one has to be begun once
        // more just to close it.
        if (ImGui::IsPopupOpen(id) && ImGui::BeginPopupModal(id)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // Stays away while the file picker is up. If the picker ends without a usable copy,
    // rom_dismissed is still false and the question comes back.
    if (!g_lobby.rom_dismissed && !g_picker.open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const char *title = m->game_title && *m->game_title ? m->game_title : "this game";
    char line[512];
    std::snprintf(line, sizeof line,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                  title, media_noun(m));
    // The popup sizes itself to its content, so the text gets a fixed wrap point 520 from the
    // cursor instead of the window edge.
    const float wrap = ImGui::GetCursorPosX() + 520;
    wrapped(th.text, line, wrap);
    // Tells a wrong file from no file: the extra line needs a chosen file and an identity to name.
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

// Drops what belonged to one room, so the next starts without a dismissed ROM popup, a running
// decline window, old chat marks or the earlier public IP result.
void lobby_room_reset() {
    g_lobby = LobbyRoomState{};
    g_room = LobbyRoomView{};
    g_lobby_settings_synced = false;
    lobby_mod_files_reset();
}

// The netplay table's answer wins when it has one; without that callback the launcher's own LAN
// flag decides.
bool lobby_in_room(const QarnLauncherCNetplayCallbacks *np) {
    return np->in_lobby ? np->in_lobby(np->user_data) != 0 : g_lobby.in_lan_room;
}

// Splits at the last colon, so earlier colons stay in the address: "a:b:9000" gives "a:b" and
// "9000". Without a colon the port is 7777, and a null endpoint gives an empty address with that
// port. A trailing colon gives an empty port. Both output pointers must be valid.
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
    // A LAN room shows the address, port and public IP that friends need to join directly; a room
    // on a lobby server shows the server and the relay instead.
    if (g_lobby.in_lan_room) {
        std::string address, port;
        lobby_split_endpoint(g_room.direct_endpoint, &address, &port);
        if (!g_room.public_ip_fetched) {
            // Set before the call, so a failed lookup is not repeated every frame. No callback, a
            // failure and an empty answer all end as "Unavailable".
            g_room.public_ip_fetched = true;
            if (!np->external_ip || !np->external_ip(u, m->public_ip, sizeof m->public_ip) || !m->public_ip[0])
                safe_copy(m->public_ip, "Unavailable");
        }
        const float x0 = ImGui::GetCursorPosX();
        colored(th.text_muted, "LAN IP Address");
        // Puts the label over its field: the address box is w - 104 wide and followed by a gap of
        // 8, so the port box starts at w - 96. With w at 504 that is 400, then 8, then the port
        // from 408 to 504.
        ImGui::SameLine(x0 + w - 96);
        colored(th.text_muted, "Port");
        copyable_readonly(th, "##lobby_ip", address.c_str(), w - 104);
        ImGui::SameLine(0, 8);
        copyable_readonly(th, "##lobby_port", port.c_str(), 96);
        colored(th.text_muted, "Public IP Address");
        const float fh = ImGui::GetFrameHeight();
        copyable_readonly(th, "##lobby_public_ip", m->public_ip, w - fh - 8);
        ImGui::SameLine(0, 8);
        // The click result is ignored on purpose; the button is there to be hovered for the
        // tooltip.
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
    // Falls back from the netplay table's address to the model's, then to a plain placeholder, so
    // the field is not left blank.
    if (!url || !*url) url = m->lobby_url[0] ? m->lobby_url : "lobby server";
    copyable_readonly(th, "##lobby_server", url, w);
    // Emptied before the callback, so a relay that writes nothing hides the section instead of
    // leaving the last frame's text.
    g_room.relay_text[0] = 0;
    if (np->relay_status) np->relay_status(u, g_room.relay_text, sizeof g_room.relay_text);
    if (g_room.relay_text[0]) {
        colored(th.text_muted, "Match Relay");
        wrapped(th.text, g_room.relay_text);
    }
}

void draw_lobby_chat(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, bool in_tab) {
    // Needs all three chat callbacks; with one missing the plain notice is shown. Inside the tab
    // the title is empty because the tab already says Chat. The draft and marks live in g_room, so
    // typed text survives a switch to the library.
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
    // Two maxima are taken: newest over every readable row, to notice a new room, and newest_other
    // over lines from other people who are not ignored, to decide the marker. The player's own
    // lines and system lines therefore do not light it.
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
    // Sequences rise within a room, so a lower newest means another chat has begun. If the last
    // was 40 and now it is 3, the old seen mark would hide every new line until it was passed, so
    // it goes back to 0.
    if (newest < g_room.chat_last) g_room.chat_seen = 0;
    g_room.chat_last = newest;
    return newest_other > g_room.chat_seen;
}

bool lobby_catalog_tabbed(const LauncherModel *m) {
    const QarnLauncherCPakCatalog *cat = room_catalog(m);
    return cat && cat->tabbed && cat->tabbed(cat->user) != 0;
}

// The model must be able to launch first, then the catalog may object. No catalog, or one without
// a ready callback, counts as ready. draw_lobby passes the result on as the local launch gate.
bool lobby_local_launch_ready(const LauncherModel *m) {
    if (!launcher_model_can_launch(m)) return false;
    const QarnLauncherCPakCatalog *cat = room_catalog(m);
    return !cat || !cat->ready || cat->ready(cat->user, 1) != 0;
}

// Opens the same seats column to other screens, since seats_column itself is private to this file.
void draw_lobby_seats(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                      const LobbySnapshot &s) {
    seats_column(m, th, np, s);
}

namespace {

// Turns a missing callback or a null answer into an empty string, so callers can test the first
// character without a null check.
const char *cat_text(const char *(*slot)(void *), void *user) {
    const char *t = slot ? slot(user) : nullptr;
    return t ? t : "";
}

// "My game" (with its save) when the catalog has no summary of its own.
void library_choice(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCPakCatalog *cat,
                    const std::vector<std::string> &names) {
    // 0 stands for no cartridge and k for names[k - 1], so 2 shows the second name. A choice
    // beyond the list shows "No cartridge" instead of reading past the end.
    const int chosen = cat->selected ? cat->selected(cat->user) : 0;
    const char *preview = chosen > 0 && chosen <= static_cast<int>(names.size()) ? names[chosen - 1].c_str()
                                                                                : "No cartridge";
    ImGui::TextUnformatted("My game");
    if (ImGui::BeginCombo("##my_game", preview)) {
        for (int k = 0; k <= static_cast<int>(names.size()); ++k) {
            // The ID comes from the index, so two cartridges with the same name stay separate
            // entries.
            ImGui::PushID(k);
            if (ImGui::Selectable(k == 0 ? "No cartridge" : names[k - 1].c_str(), k == chosen) && cat->select)
                cat->select(cat->user, k);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (chosen <= 0) return;
    const bool tpak = launcher_model_pak_ports(m) > 0;
    const char *save = cat_text(cat->save_path, cat->user);
    char line[600];
    if (tpak) {
        ImGui::TextUnformatted("My Transfer Pak cartridge save");
        wrapped(th.text_muted, *save ? save : "Select your Game Boy cartridge's battery save");
    } else {
        std::snprintf(line, sizeof line, "My save: %s", *save ? save : "Select a battery save");
        wrapped(th.text_muted, line);
    }
    // The callback holds the catalog pointer and none of this frame's locals, so the catalog has
    // to outlive the picker. A null path changes nothing.
    if (ImGui::Button(tpak ? "Select Transfer Pak save" : "Select my save"))
        ui_pick_file(m, tpak ? "Select your Transfer Pak cartridge save" : "Select your battery save", {"*.gb"},
                     "Game Boy battery save", [cat](const char *path) {
                         if (path && cat->save) cat->save(cat->user, path);
                     });
}

}  // namespace

void draw_cartridge_library(LauncherModel *m, bool in_tab) {
    const QarnLauncherCPakCatalog *cat = room_catalog(m);
    // Takes the theme from g_th because its callers pass none; without a theme or a catalog
    // nothing is drawn.
    if (!cat || !g_th) return;
    const LauncherTheme &th = *g_th;
    ImGui::PushID("room_cartridges");
    if (!in_tab && !ImGui::CollapsingHeader("Cartridges", ImGuiTreeNodeFlags_DefaultOpen)) {
        // The ID pushed above has to be popped on this way out too, or ImGui's ID stack ends the
        // frame unbalanced.
        ImGui::PopID();
        return;
    }
    // While the catalog is locked everything stays readable but greyed out, including the browse
    // and save buttons.
    ImGui::BeginDisabled(cat->locked && cat->locked(cat->user) != 0);
    std::vector<std::string> names;
    for (int i = 0; cat->list && i < cat->count; ++i) {
        char name[96] = {}, path[4096] = {};
        int32_t located = 0;
        if (!cat->list(cat->user, i, name, sizeof name, path, sizeof path, &located)) continue;
        names.emplace_back(name);
        ImGui::PushID(i);
        char line[160];
        std::snprintf(line, sizeof line, "%s: %s", name, located ? "Verified" : "Select cartridge");
        ImGui::TextUnformatted(line);
        ImGui::SameLine();
        // The click is kept and handled after the mark, so the mark directly follows its button
        // whether or not it was pressed.
        const bool browse = ImGui::SmallButton("Browse");
        char mark[48];
        std::snprintf(mark, sizeof mark, "lobby/cartridge/%d", i);
        settings_item_mark(mark, located ? "verified" : "select");
        if (browse)
            ui_pick_file(m, name, {"*.gb", "*.gbc"}, "Game Boy cartridge", [cat, i](const char *picked) {
                if (picked && cat->verify) cat->verify(cat->user, i, picked);
            });
        ImGui::PopID();
    }
    char summary[256] = {};
    // A catalog with its own summary replaces the game and save selection; an empty summary counts
    // as none.
    if (cat->summary && cat->summary(cat->user, summary, sizeof summary) && summary[0]) {
        ImGui::TextUnformatted("My game and save");
        wrapped(th.text_muted, summary);
    } else {
        library_choice(m, th, cat, names);
    }
    wrapped(th.text_muted, "Cartridge saves are updated only when you disconnect.");
    if (*cat_text(cat->note_text, cat->user)) wrapped(th.text_muted, cat_text(cat->note_text, cat->user));
    if (*cat_text(cat->status_text, cat->user)) wrapped(th.warn, cat_text(cat->status_text, cat->user));
    ImGui::EndDisabled();
    ImGui::PopID();
}

void lobby_pick_game_rom(LauncherModel *m) {
    char title[64];
    std::snprintf(title, sizeof title, "Select %s", media_noun(m));
    // Without patterns for this game, the picker gets nulls and a count of 0 rather than an empty
    // list with a label.
    const GamePickPatterns pp = game_pick_patterns(m);
    request_rom_picker(m, title, pp.count > 0 ? pp.list : nullptr, pp.count > 0 ? pp.count : 0,
                       pp.count > 0 ? pp.label : nullptr, false);
}

void draw_lobby(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np) return;
    void *u = np->user_data;
    np_display_combo(m);
    // Pumped before anything is read, so the error, the launch, the room test and the snapshot
    // below all see this frame's state.
    if (np->pump) np->pump(u);
    np_ingest_last_error(m, np);
    if (launcher_profile_is_ps1(m->system_profile) && np->memcard_policy_set)
        np->memcard_policy_set(u, lobby_local_memcard(m) ? 1 : 0, -1);
    // The memory card policy and the launch gate go out before launch_pending is asked, so an
    // announced launch is taken with current values.
    if (np->local_launch_gate_set) np->local_launch_gate_set(u, lobby_local_launch_ready(m) ? 1 : 0);
    if (np->launch_pending && np->launch_pending(u)) np_try_launch(m);
    // Tested after the pump, which may have ended the room. The snapshot, columns and popups below
    // all need a room, so just a line of text is drawn.
    if (!lobby_in_room(np)) {
        colored(th.text_muted, "Leaving lobby\xE2\x80\xA6");
        return;
    }
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (avail.x >= kWideFrom) {
        // The 400 taken off is the 380 side column plus the gap of 20; a width of 1000 leaves 600
        // for the seats.
        qarn_imgui_begin_child("lobby_seats", ImVec2(avail.x - 400, avail.y), false);
        seats_column(m, th, np, s);
        ImGui::EndChild();
        ImGui::SameLine(0, 20);
        qarn_imgui_begin_child("lobby_side", ImVec2(380, avail.y), false);
        side_column(m, th, np);
        ImGui::EndChild();
    } else {
        qarn_imgui_begin_child_auto_y("lobby_seats", avail.x, false);
        seats_column(m, th, np, s);
        qarn_imgui_end_child_auto_y();
        ImGui::Dummy(ImVec2(0, 12));
        // Stacked below the seats, which grow to their content, the side column needs a fixed
        // height: 520 when it carries the tabs and the library, 320 for chat alone.
        qarn_imgui_begin_child("lobby_side", ImVec2(avail.x, lobby_catalog_tabbed(m) ? 520 : 320), false);
        side_column(m, th, np);
        ImGui::EndChild();
    }
    // The popups come after both children have ended, so they belong to the lobby's own window and
    // not to a scrolling column.
    settings_popup(m, th, np, s.is_host);
    swap_popup(th, np, s);
    rom_needed_popup(m, th, s);
    if (g_lobby.mods_open && m->mod_provider) draw_lobby_mods_popup(m, th, np, s.is_host);
    // Waits until the local copy is ready and the mods popup is shut, so it does not compete with
    // either of them.
    if (!s.local_not_ready && !(g_lobby.mods_open && m->mod_provider)) draw_lobby_mod_files_popup(m, th, np, s.is_host);
}

}  // namespace qui
