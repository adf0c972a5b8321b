// The lobby list (view 3): online lobbies or LAN / Direct IP rooms with
// their Join buttons, in online mode the players online and the server
// chat; and what every netplay screen shares: connecting and listing, the
// host address list, the block list pushed once per connection, the table's
// last error as a sentence, the player menu, the report modal and the
// country flag. File state: the network settings are read once per process;
// the block list last sent and whether it was sent on this connection.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_runtime_options.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/launcher_udp_port.h"
#include "launcher/core/qarn_emoji.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/netplay_screens.h"

namespace qui {

// The modal keeps only an index into this table in report_reason: the label is shown through tr,
// and the code goes to chat_report untranslated. The modal also uses the length as plain numbers,
// 6 in its range check and 7 in its loop, so a new reason must change those too.
const NpReportReason kReasons[7] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"},     {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

namespace {

// Gates first_frame_settings. np_lobby_list_reset clears it, so the setup can run again in the
// same process.
bool network_settings_loaded = false;
// Separate from network_settings_loaded because np_apply_saved_lobby_url can also be called from
// outside this file, before the lobby list has drawn its first frame.
bool saved_url_applied = false;
// Whether the block list has gone out on the current connection. It falls back to false as soon as
// np_push_blocks sees the connection down, which forces a new send after a reconnect even if the
// list is unchanged.
bool s_was_connected = false;
// Text of the last block list sent. Its size also sets the work buffer in np_push_blocks, so both
// hold the same maximum.
char s_last[10496];

const char *tr(const char *text) { return launcher_i18n_text(text); }

void set_status(LauncherModel *m, const char *text) { safe_copy(m->netplay_status, text); }

// A table without the connected callback counts as not connected.
bool is_connected(const QarnLauncherCNetplayCallbacks *np) {
    return np->connected && np->connected(np->user_data) != 0;
}

bool starts_with(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Tags whose effect is one fixed sentence in the status line.
struct TagSentence {
    const char *tag, *text;
};
// Tags are compared whole, not by prefix. The sentences stay in English here and go through tr
// only when shown, so each must match its translation key exactly.
constexpr TagSentence kTagSentences[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy qarn-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"peer_other_build", "The other player runs another build of the game. Both players need the same version."},
    {"peer_other_game_file",
     "The other player's game file is another dump of the game. Both players need the same ROM file."},
    {"peer_capability_mismatch", "The other player's game differs from yours: another build or another game file."},
    {"peer_refused", "The other player's game refused the match. Check its log, then rejoin."},
    {"peer_left", "The other player left before the match started. Rejoin to retry."},
    {"match_over", "The match you reached is already over. Rejoin to play again."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
    {"lobby_unreachable", "Could not reach lobby server."},
    {"lobby_lost", "Lost the connection to the lobby server. Press Refresh to connect again."},
    {"lobby_message_too_large",
     "The lobby server sent a message too large to read, so the connection was closed. Press Refresh to try again."},
    {"lobby_no_answer", "The lobby server did not answer. Try again, or press Refresh to reconnect."},
};

// A sentence for the status line, or for the Host Lobby modal's own line
// while its create waits for the server's answer.
void error_line(LauncherModel *m, const char *text) {
    // A nonzero answer means the waiting create took the text, and the status line is then left as
    // it was.
    if (!np_host_create_take_answer(text)) set_status(m, text);
}

// Every tag ends a create's wait, the two name refusals with their own
// error lines (the Player Name modal, the Host Lobby modal's name error).
void translate_error(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np, const char *tag) {
    void *u = np->user_data;
    if (std::strcmp(tag, "name_rejected") == 0) {
        // A null text ends the create's wait without giving it a sentence, since the refusal is
        // shown in player_modal_error instead.
        np_host_create_take_answer(nullptr);
        safe_copy(m->player_modal_error, tr("That name can't be used. Please pick another one."));
        m->settings.player_name[0] = '\0';
        // Both flags are set so that the empty-name check in draw_netplay does not fire on the
        // next frame. That check would clear player_modal_error before the player could read it.
        m->player_modal_open = m->player_modal_auto = 1;
        return;
    }
    if (std::strcmp(tag, "lobby_name_rejected") == 0) {
        np_host_create_take_answer(nullptr);
        safe_copy(m->host_modal_error, tr("That lobby name can't be used. Please rename the lobby."));
        m->host_modal_open = 1;
        return;
    }
    for (const TagSentence &t : kTagSentences)
        if (std::strcmp(tag, t.tag) == 0) {
            error_line(m, tr(t.text));
            return;
        }
    // Read only once the fixed table has failed, because the relay sentence depends on the route
    // as well as the tag. Without the callback the route counts as not ICE.
    const int via_ice = np->relay_via_ice_get ? np->relay_via_ice_get(u) : 0;
    if (const char *relay = launcher_model_relay_error_text(tag, via_ice)) {
        error_line(m, tr(relay));
        return;
    }
    char text[160];
    if (std::strcmp(tag, "cooldown") == 0) {
        const char *why = np->automatch_error ? np->automatch_error(u) : nullptr;
        // The translated text is itself the format string, so every translation must keep exactly
        // one %s. An absent or empty reason falls back to the cooldown wording.
        std::snprintf(text, sizeof text, tr("Matchmaking: %s"), why && *why ? why : tr("Cooldown For Declining"));
    } else {
        std::snprintf(text, sizeof text, tr("Lobby error: %s"), tag);
    }
    error_line(m, text);
}

// Moves the cursor down by half the spare height: a 16 pixel line in a 32 pixel row starts 8
// pixels lower. Text taller than the row is not moved. A null color means the current ImGui text
// color.
void text_centered_in_row(const char *text, const VizColor *color, float row_h) {
    const float pad = (row_h - ImGui::GetTextLineHeight()) / 2;
    if (pad > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
    if (color)
        np_text(*color, text);
    else
        ImGui::TextUnformatted(text);
}

// name_w: the Lobby column's inner width.
void lobby_row(LauncherModel *m, const LauncherTheme &th, int i, const QarnLauncherCNetplayLobby &row, float name_w) {
    constexpr float kRowH = 32;
    ImGui::TableNextRow(0, kRowH);
    ImGui::TableSetColumnIndex(0);
    const float cell_x = ImGui::GetCursorPosX();
    // Every row uses the same widget labels, so the row index keeps the ImGui ids of the
    // selectables, Join buttons and popups apart. The matching PopID is at the end of the row.
    ImGui::PushID(i);
    const float row_top = ImGui::GetCursorPosY();
    // The selectable covers the whole row, Join button included. AllowItemOverlap lets the button
    // drawn later on top of it still receive its own clicks.
    if (ImGui::Selectable("##lobby_row", i == m->lobby_selected,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                              ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0, kRowH))) {
        m->lobby_selected = i;
        // Cleared before the join, not after, so that a message np_join_selected writes stays
        // visible.
        m->netplay_status[0] = '\0';
        if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
    }
    // The selectable has moved the cursor to the next line. This goes back to its line, and the
    // next statement centers flag and name within the row height.
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosY(row_top + (kRowH - ImGui::GetTextLineHeight()) / 2);
    np_draw_country_flag(th, row.country);
    const char *suffix = row.reserved == 1 ? (row.password ? "  [RAV-Arod] [locked]" : "  [RAV-Arod]")
                                           : (row.password ? "  [locked]" : "");
    // A name too long for the column is cut with "…" so that the marks
    // after it always show.
    char shown[96], fitted[96], name[128];
    emoji_display(row.display_name[0] ? row.display_name : tr("Unnamed lobby"), shown, sizeof shown);
    // Room left for the name after the flag and the marks. With a 200 pixel column, 26 used by the
    // flag and 60 needed by the suffix, 114 remain. The cursor is read after the flag is drawn, so
    // a row without a flag gets more. The name is measured after emoji_display, in the form that
    // is drawn.
    const float room = name_w - (ImGui::GetCursorPosX() - cell_x) - ImGui::CalcTextSize(suffix).x;
    elide_right(shown, std::max(room, 1.0f), fitted, sizeof fitted);
    // Cannot cut the marks: fitted holds at most 95 bytes and the longest suffix is 21, which fits
    // in 128 with the terminator.
    std::snprintf(name, sizeof name, "%s%s", fitted, suffix);
    ImGui::TextUnformatted(name);
    settings_item_mark("lobby_row/name", name);
    char cell[32];
    ImGui::TableSetColumnIndex(1);
    std::snprintf(cell, sizeof cell, "%d/%d", row.players, row.max_players);
    text_centered_in_row(cell, nullptr, kRowH);
    settings_item_mark("lobby_row/players", cell);
    ImGui::TableSetColumnIndex(2);
    // Both the permission and a positive limit are needed; a lobby that allows spectators but has
    // a limit of 0 shows "No".
    if (row.allow_spectators && row.max_spectators > 0) {
        std::snprintf(cell, sizeof cell, "%d/%d", row.spectator_count, row.max_spectators);
        text_centered_in_row(cell, nullptr, kRowH);
    } else {
        text_centered_in_row(tr("No"), &th.text_muted, kRowH);
    }
    ImGui::TableSetColumnIndex(3);
    // A negative latency means no figure yet and shows a dash. A figure that is not final is muted
    // and marked with a tilde, for example "~45 ms" and later "45 ms".
    if (row.latency_ms < 0) {
        text_centered_in_row("\xE2\x80\x94", &th.text_muted, kRowH);
    } else {
        std::snprintf(cell, sizeof cell, row.latency_final ? "%d ms" : "~%d ms", row.latency_ms);
        text_centered_in_row(cell, row.latency_final ? nullptr : &th.text_muted, kRowH);
    }
    ImGui::TableSetColumnIndex(4);
    const float cell_w = ImGui::GetContentRegionAvail().x;
    // Centers the 64 by 24 button: 4 pixels above and below in the 32 pixel row, and (80 - 64) / 2
    // = 8 pixels at each side of the fixed column.
    ImGui::SetCursorPosY(row_top + 4);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (cell_w - 64) / 2));
    const bool media_ok = launcher_model_netplay_disc_ok(m) != 0;
    // Vertical padding is derived from the line height so the label sits centered in a button 24
    // pixels high; a 16 pixel line gets 4.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, (24 - ImGui::GetTextLineHeight()) / 2));
    ImGui::BeginDisabled(!media_ok);
    const bool join = ImGui::Button(tr("Join"), ImVec2(64, 24));
    char mark[32];
    std::snprintf(mark, sizeof mark, "lobby_list/join/%d", i);
    settings_item_mark(mark, row.display_name);
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    // np_join_selected works from lobby_selected, so this row must be selected first. The button
    // may have been pressed while another row was selected.
    if (join) {
        m->lobby_selected = i;
        m->netplay_status[0] = '\0';
        np_join_selected(m);
    }
    ImGui::PopID();
}

void lobby_table(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, int count) {
    // Fixed widths plus padding on both sides of five columns: 290 + 140 = 430. These numbers must
    // match the TableSetupColumn calls below, or name_w and the name cut in lobby_row will be off.
    constexpr float kPadX = 14, kFixed = 64 + 82 + 64 + 80 + 5 * 2 * kPadX;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kPadX, 3));
    ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    // Too narrow for a readable Lobby column beside the fixed ones: the
    // table keeps its least width and scrolls sideways.
    constexpr float kLeastWidth = 120 + kFixed;
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool scroll = avail < kLeastWidth;
    // With 700 pixels available the Lobby column gets 270. With 500 the table is laid out at its
    // least width of 550, the column gets 120 and the rest is reached by scrolling.
    const float name_w = (scroll ? kLeastWidth : avail) - kFixed;
    if (scroll) flags |= ImGuiTableFlags_ScrollX;
    if (ImGui::BeginTable("netplay_lobby_table", 5, flags, ImVec2(0, 0), scroll ? kLeastWidth : 0.0f)) {
        ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        if (count <= 0) {
            ImGui::TableNextRow(0, 32);
            ImGui::TableSetColumnIndex(0);
            text_centered_in_row(tr("No lobbies yet - host one."), nullptr, 32);
        }
        // The loop index is passed on as the row's identity: it ends up in lobby_selected and is
        // given back to list_get when joining. A row that list_get refuses is skipped without
        // shifting the others.
        for (int i = 0; i < count; ++i) {
            QarnLauncherCNetplayLobby row{};
            if (np->list_get && np->list_get(np->user_data, i, &row)) lobby_row(m, th, i, row, name_w);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Expects online_count and online_get to be present; draw_netplay checks both before calling. The
// 300 pixel width and the 20 pixel gap beside it are the 320 that draw_netplay takes off the lobby
// list.
void online_panel(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, float height) {
    begin_container("netplay_online", ImVec2(300, height), 0, 0);
    void *u = np->user_data;
    const int count = np->online_count(u);
    np_text(th.accent2, tr("PLAYERS ONLINE"));
    ImGui::SameLine();
    char figure[16];
    std::snprintf(figure, sizeof figure, "%d", count);
    np_text(th.text_muted, figure);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Players on the lobby server for this game."));
    if (count <= 0) {
        np_text(th.text_muted, tr("Nobody else is online for this game."));
    } else {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
        if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
            for (int i = 0; i < count; ++i) {
                QarnLauncherCNetplayOnline user{};
                if (!np->online_get(u, i, &user)) continue;
                // The player's own row is exempt from the block filter. Blocked players lose their
                // row here, while the figure in the heading is the unfiltered count.
                if (!user.self && qarn_moderation_is_blocked(user.account)) continue;
                ImGui::TableNextRow(0, 26);
                ImGui::TableSetColumnIndex(0);
                ImGui::PushID(i);
                np_draw_country_flag(th, user.country);
                char shown[96];
                emoji_display(user.name[0] ? user.name : tr("Player"), shown, sizeof shown);
                if (user.self) {
                    np_text(th.accent2, shown);
                    ImGui::SameLine();
                    np_text(th.text_muted, tr("(you)"));
                } else {
                    ImGui::TextUnformatted(shown);
                    // Must directly follow the name, because the popup attaches to the last item
                    // drawn. The null message id leaves out the report entry, as no chat line is
                    // involved here.
                    np_player_menu(m, th, user.account, user.name, nullptr);
                    if (qarn_moderation_is_ignored(user.account)) {
                        ImGui::SameLine();
                        np_text(th.text_muted, tr("(ignored)"));
                    }
                }
                ImGui::TableSetColumnIndex(1);
                if (user.in_room) {
                    if (user.hosting)
                        np_text(th.good, tr("Hosting"));
                    else
                        np_text(th.text, tr("In lobby"));
                    if (ImGui::IsItemHovered()) {
                        // Reuses the name buffer, which is possible because the name has already
                        // been drawn.
                        emoji_display(user.lobby_name, shown, sizeof shown);
                        ImGui::SetTooltip("%s", shown);
                    }
                } else {
                    np_text(th.text_muted, tr("Browsing"));
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }
    end_container(0);
}

// The chat panel hands back one opaque pointer. For these three adapters it is the callback table
// itself, not its user_data, which they take from the table. They call without null tests, relying
// on draw_netplay to open the panel only when all three callbacks exist.
int32_t server_send(void *u, const char *text) {
    auto *np = static_cast<const QarnLauncherCNetplayCallbacks *>(u);
    return np->server_chat_send(np->user_data, text);
}
int32_t server_count(void *u) {
    auto *np = static_cast<const QarnLauncherCNetplayCallbacks *>(u);
    return np->server_chat_count(np->user_data);
}
int32_t server_get(void *u, int32_t i, QarnLauncherCNetplayChat *line) {
    auto *np = static_cast<const QarnLauncherCNetplayCallbacks *>(u);
    return np->server_chat_get(np->user_data, i, line);
}

// Runs on the first lobby list frame and again after np_lobby_list_reset. The flag is raised
// before the work, so nothing here is repeated on later frames, even if a step had no effect.
void first_frame_settings(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    if (network_settings_loaded) return;
    network_settings_loaded = true;
    void *u = np->user_data;
    np_apply_saved_lobby_url(m);
    if (np->relay_via_ice_set) np->relay_via_ice_set(u, 1);
    if (np->relay_host_set) np->relay_host_set(u, 1);
    np_refresh_host_ip(m);
}

// Called every frame, but acts only while lobby_list_requested is 0. Clearing that field asks for
// a fresh list. LAN needs no server connection, so it sets its scope and requests directly; online
// goes through np_connect_and_list.
void request_rooms(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np, bool lan) {
    if (m->lobby_list_requested) return;
    if (lan) {
        if (np->list_scope_set) np->list_scope_set(np->user_data, 1);
        if (np->request_list) np->request_list(np->user_data);
        m->lobby_list_requested = 1;
        m->netplay_status[0] = '\0';
    } else {
        np_connect_and_list(m);
    }
    // The selection is an index into the old list and could point at a different lobby in the new
    // one.
    m->lobby_selected = -1;
}

void connection_status(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    if (!starts_with(m->netplay_status, "Connecting")) return;
    if (is_connected(np)) {
        m->netplay_status[0] = '\0';
        return;
    }
    // A missing connecting callback counts as no attempt in progress. The failure is reported only
    // after a list request, so a screen that has asked for nothing yet shows no error.
    const bool trying = np->connecting && np->connecting(np->user_data) != 0;
    if (!trying && m->lobby_list_requested) set_status(m, tr("Could not reach lobby server."));
}

}  // namespace

// The flag is raised before loading, so a failed load is not tried again until
// np_lobby_list_reset. The URL is handed to the table only when loading succeeded and the saved
// address is not empty.
void np_apply_saved_lobby_url(LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    if (!np || saved_url_applied) return;
    saved_url_applied = true;
    if (np_load_network_settings(m) && m->lobby_url[0] && np->set_url) np->set_url(np->user_data, m->lobby_url);
}

// Drops the once-only state, so the next lobby frame reads the settings again and the next
// np_push_blocks on a live connection sends the list. It does not touch the model, whose
// lobby_list_requested must be cleared separately for a new list.
void np_lobby_list_reset() {
    network_settings_loaded = false;
    saved_url_applied = false;
    s_was_connected = false;
    s_last[0] = '\0';
}

void np_connect_and_list(LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    void *u = np->user_data;
    // Given before connect, so the table knows the name when the connection starts. An empty name
    // is not sent.
    if (m->settings.player_name[0] && np->set_player_name) np->set_player_name(u, m->settings.player_name);
    if (is_connected(np)) {
        if (np->request_list) np->request_list(u);
        m->lobby_list_requested = 1;
        return;
    }
    // Skips connect while an attempt is running, so repeated calls do not start a second one.
    if (np->connect && !(np->connecting && np->connecting(u))) np->connect(u);
    if (np->request_list) np->request_list(u);
    // Set even though the connection may still be pending; otherwise request_rooms would come back
    // here on every frame.
    m->lobby_list_requested = 1;
    set_status(m, tr("Connecting to lobby server\xE2\x80\xA6"));
}

// Rebuilds the host address list and chooses which entry is shown. It takes up to 8 addresses from
// local_address_get, without empty or repeated ones, falls back to the single local_ip when that
// yields none, and then tries to keep the earlier choice.
void np_refresh_host_ip(LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    void *u = np->user_data;
    m->host_address_count = 0;
    for (int i = 0; i < 8 && np->local_address_get; ++i) {
        QarnLauncherCNetplayAddress row{};
        if (!np->local_address_get(u, i, &row)) break;
        // Terminates both fields at their last byte before they are used as strings, so the
        // comparison below cannot run past them.
        row.address[63] = row.adapter[63] = '\0';
        if (!row.address[0]) continue;
        bool known = false;
        for (int k = 0; k < m->host_address_count; ++k)
            known = known || std::strcmp(m->host_addresses[k].address, row.address) == 0;
        if (!known) m->host_addresses[m->host_address_count++] = row;
    }
    if (m->host_address_count == 0) {
        if (!np->local_ip) {
            // Only host_ip is overwritten here; preferred_ip stays, so the player's choice can be
            // found again by a later refresh once the network is back.
            safe_copy(m->host_ip, "Unavailable");
            return;
        }
        QarnLauncherCNetplayAddress row{};
        if (np->local_ip(u, row.address, sizeof row.address) && row.address[0]) {
            row.address[63] = '\0';
            safe_copy(row.adapter, tr("Local network"));
            m->host_addresses[m->host_address_count++] = row;
        }
    }
    if (m->host_address_count == 0) {
        safe_copy(m->host_ip, "Unavailable");
        return;
    }
    const char *want = m->preferred_ip[0] ? m->preferred_ip : m->host_ip;
    int pick = 0;
    for (int k = 0; k < m->host_address_count; ++k)
        if (std::strcmp(m->host_addresses[k].address, want) == 0) {
            pick = k;
            break;
        }
    char chosen[64];
    safe_copy(chosen, m->host_addresses[pick].address);
    safe_copy(m->host_ip, chosen);
    safe_copy(m->preferred_ip, chosen);
}

// Called every frame, but sends only on a new connection or when the list text has changed.
// Connecting with list A sends A, later frames send nothing, a change to B sends B, and a
// reconnect sends B once more.
void np_push_blocks(LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    if (!np || !np->set_blocks) return;
    if (!is_connected(np)) {
        s_was_connected = false;
        return;
    }
    // Static to keep more than 10 KB off the stack of a per-frame function. Having the size of
    // s_last, it can be copied there whole; a shorter s_last would make the comparison differ each
    // frame and send each time.
    static char text[sizeof s_last];
    qarn_moderation_blocked_list(text, sizeof text);
    if (s_was_connected && std::strcmp(text, s_last) == 0) return;
    np->set_blocks(np->user_data, text);
    safe_copy(s_last, text);
    s_was_connected = true;
}

// Joins the lobby at lobby_selected, or explains in the status line why it can't. The room fields
// of the model are written only after the join call has succeeded, so a failure leaves them
// unchanged.
void np_join_selected(LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    void *u = np->user_data;
    if (m->lobby_selected < 0) {
        set_status(m, tr("Select a lobby from the server list."));
        return;
    }
    QarnLauncherCNetplayLobby row{};
    // The row is read again at this moment, because the list may have shrunk since the selection
    // was made.
    if (!np->list_get || !np->list_get(u, m->lobby_selected, &row)) {
        set_status(m, tr("Selected lobby is no longer available."));
        return;
    }
    // No join happens on this path. It empties any earlier password, opens the prompt and leaves
    // the rest to that.
    if (row.password) {
        m->join_password[0] = '\0';
        m->password_prompt_open = 1;
        return;
    }
    if (!np->join) return;
    char bind[64];
    // Picks the local UDP address for the guest, so it must succeed before join, which receives
    // it. Nonzero means no port was found.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_status(m, tr("No free UDP port near 7778. Try again."));
        return;
    }
    const int result = np->join(u, row.id, "", bind);
    if (result == -3) {
        set_status(m, tr("No LAN/Direct IP lobby at that address. If the host is online, join from the server list."));
        return;
    }
    if (result != 0) {
        set_status(m, tr("Could not join lobby."));
        return;
    }
    // The id's prefix tells the kind of room. For "lan:" the remaining text is the endpoint, so
    // "lan:abc" stores "abc"; an online room stores an empty endpoint, which also clears one left
    // from an earlier LAN room.
    const bool lan = starts_with(row.id, "lan:");
    m->lan_room = lan ? 1 : 0;
    safe_copy(m->direct_endpoint, lan ? row.id + 4 : "");
    // A limit of 0 or 1 can't describe a match between two players, so the launcher's own limit
    // for this kind of room is used instead.
    m->room_max_players = row.max_players > 1 ? row.max_players : launcher_model_netplay_room_max_players(m, lan);
}

// Takes the table's last error, turns it into a sentence or a modal, then clears it so it is
// handled once. Without the clear, the same error would overwrite the status line or reopen a
// modal on every frame.
void np_ingest_last_error(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    if (!m || !np || !np->last_error) return;
    const char *error = np->last_error(np->user_data);
    if (!error || !*error) return;
    char tag[128];
    // Copied first because translate_error calls back into the table, and the error text belongs
    // to the table.
    safe_copy(tag, error);
    translate_error(m, np, tag);
    if (np->clear_last_error) np->clear_last_error(np->user_data);
}

// Decides how a country code is drawn: 0 nothing, 1 as an emoji, 2 as bracketed letters. "us" and
// "US" are equal; "U1", "USA" and null give 0. A working backend settles it as 1; otherwise the
// flag sheet is asked, and a null sheet_has counts as having no flag.
int np_flag_kind(const char *code, bool backend_ok, int (*sheet_has)(char, char)) {
    if (!code || std::strlen(code) != 2) return 0;
    // The cast to unsigned char is required, since toupper is undefined for negative values and
    // char may be signed.
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])));
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return 0;
    if (backend_ok) return 1;
    return sheet_has && sheet_has(a, b) ? 1 : 2;
}

void np_draw_country_flag(const LauncherTheme &th, const char *code) {
    // The directwrite backend does not count as able to draw flags, so there the flag sheet
    // decides, and codes it lacks appear as letters.
    const bool backend_ok =
        qarn_emoji_backend_available() && std::strcmp(qarn_emoji_backend_name(), "directwrite") != 0;
    const int kind = np_flag_kind(code, backend_ok, qarn_emoji_flags_has);
    if (kind == 0) return;
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])));
    if (kind == 1) {
        // Regional indicators U+1F1E6 + letter offset: F0 9F 87 (A6 + n).
        const unsigned char flag[9] = {0xF0, 0x9F, 0x87, static_cast<unsigned char>(0xA6 + (a - 'A')),
                                       0xF0, 0x9F, 0x87, static_cast<unsigned char>(0xA6 + (b - 'A')), 0};
        // For "US" the offsets are 20 and 18, giving last bytes BA and B8. The letter Z gives BF,
        // the highest UTF-8 continuation byte, so the third byte is 87 for the whole alphabet.
        char shown[32];
        emoji_display(reinterpret_cast<const char *>(flag), shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    } else {
        char text[8];
        std::snprintf(text, sizeof text, "[%c%c]", a, b);
        np_text(th.text_muted, text);
    }
    // Leaves the cursor on the same line for the name that callers draw next. A code of kind 0
    // returns earlier and adds no gap.
    ImGui::SameLine(0, 6);
}

// Only fills the model; draw_netplay_report_modal opens the popup when it sees report_open. It is
// called from inside the player menu, where OpenPopup would use that menu's id scope. Note, error
// and reason are reset so nothing carries over from an earlier report.
void np_report_open(LauncherModel *m, const char *message_id, const char *name) {
    safe_copy(m->report_message_id, message_id);
    safe_copy(m->report_player_name, name && *name ? name : tr("Player"));
    m->report_note[0] = m->report_error[0] = '\0';
    m->report_reason = 0;
    m->report_open = 1;
}

// Right-click menu for the item drawn just before the call, so nothing may be drawn in between.
// Callers repeating it in a list need their own PushID, as the popup id is fixed. An empty player
// id gives only an explanation, an empty message id no report entry.
void np_player_menu(LauncherModel *m, const LauncherTheme &th, const char *player_id, const char *name,
                    const char *message_id) {
    if (np_mode(m) != 2) return;
    if (!ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight)) return;
    char shown[96];
    emoji_display(name && *name ? name : tr("Player"), shown, sizeof shown);
    np_text(th.text_muted, shown);
    ImGui::Separator();
    if (player_id && *player_id) {
        // Level 0 is neither, 1 ignored, 2 blocked. Blocking includes ignoring, so a blocked
        // player shows the Ignore entry ticked but disabled. Ignore switches between 0 and 1;
        // Block switches to 2, and unblocking goes to 0, not back to an earlier ignore.
        const int level = qarn_moderation_level(player_id);
        const bool blocked = level == 2;
        const char *label = name && *name ? name : "";
        ImGui::BeginDisabled(blocked);
        if (ImGui::MenuItem(tr("Ignore Player"), nullptr, level != 0)) qarn_moderation_set(player_id, label, level ? 0 : 1);
        ImGui::EndDisabled();
        // Without AllowWhenDisabled the tooltip would not appear on the disabled entry, which is
        // where the explanation is needed.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", blocked ? tr("Already blocked, which includes this")
                                            : tr("Hide their chat. They can still be in your lobby."));
        if (ImGui::MenuItem(tr("Block Player"), nullptr, blocked)) qarn_moderation_set(player_id, label, blocked ? 0 : 2);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair "
                                       "you."));
        const QarnLauncherCNetplayCallbacks *np = np_table(m);
        if (message_id && *message_id && np && np->chat_report) {
            ImGui::Separator();
            if (ImGui::MenuItem(tr("Report Message..."))) np_report_open(m, message_id, name);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", tr("Send this line to the server's moderation queue. The server records what "
                                           "IT relayed, not text from here."));
        }
        ImGui::Separator();
        if (ImGui::MenuItem(tr("Moderation list..."))) m->moderation_list_open = 1;
    } else {
        np_text(th.text_muted, tr("Signed-out players cannot be ignored:"));
        np_text(th.text_muted, tr("there is no account to remember."));
    }
    ImGui::EndPopup();
}

// Meant to be called every frame: report_open in the model drives the popup, and nothing is drawn
// while it is closed. Sending needs the chat_report callback and a message id.
void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme &th) {
    const char *popup = "Report Message";
    // Opened only if not already open, as opening again each frame would restart the popup.
    if (m->report_open && !ImGui::IsPopupOpen(popup)) ImGui::OpenPopup(popup);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // Centered by its middle point, and only when it appears, so the player can drag it
    // afterwards.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    np_text(th.text_muted, tr("Reporting a message from"));
    ImGui::SameLine(0, 5);
    char shown[96];
    emoji_display(m->report_player_name, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    // Brings the index back into range before it is used on kReasons, both for the combo preview
    // and for sending.
    if (m->report_reason < 0 || m->report_reason > 6) m->report_reason = 0;
    ImGui::TextUnformatted(tr("Reason"));
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", tr(kReasons[m->report_reason].label))) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(tr(kReasons[i].label), i == m->report_reason)) m->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::TextUnformatted(tr("Anything to add (optional)"));
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), m->report_note,
                             sizeof m->report_note);
    np_text(th.text_muted,
            tr("The server already has the message and records its own copy, along with a little of the "
               "conversation around it. Nothing is sent from here except the reason and your note."),
            460);
    if (m->report_error[0]) np_text(th.warn, m->report_error);
    bool close = false;
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        // report_open must be cleared along with closing the popup, or the check at the top would
        // open it again on the next frame.
        m->report_open = 0;
        close = true;
    }
    ImGui::SameLine();
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    const bool can_send = np && np->chat_report && m->report_message_id[0];
    ImGui::BeginDisabled(!can_send);
    const bool send = ImGui::Button(tr("Send Report"), ImVec2(150, 0));
    ImGui::EndDisabled();
    if (send && can_send && !close) {
        const char *lines[1] = {m->report_message_id};
        // Takes a list of message ids, here a single one. Nonzero means failure: the modal stays
        // open with the error shown, and reason and note are kept for another try.
        if (np->chat_report(np->user_data, lines, 1, kReasons[m->report_reason].code, m->report_note) != 0) {
            safe_copy(m->report_error, tr("Could not send the report. Are you still connected?"));
        } else {
            m->report_open = 0;
            set_status(m, tr("Report sent to the moderation queue."));
            close = true;
        }
    }
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Draws one frame of the lobby list, and drives the network work behind it. The order matters:
// settings, list request, pump, errors, launch, then drawing, so the panels show what this frame's
// pump brought in.
void draw_netplay(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    void *u = np->user_data;
    const bool lan = np_mode(m) == 1;
    // Online needs account state 2; anything else, a missing callback included, goes to the
    // sign-in view before any connection is attempted. LAN skips this check.
    if (!lan && (!np->account_state || np->account_state(u) != 2)) {
        launcher_model_set_view(m, LAUNCHER_VIEW_SIGN_IN);
        return;
    }
    np_display_combo(m);
    first_frame_settings(m, np);
    // The two flags keep this from firing again while the modal is open or after it was opened
    // automatically, which would wipe the name being typed.
    if (!np_effective_name(m)[0] && !m->player_modal_open && !m->player_modal_auto) {
        m->player_modal_auto = 1;
        safe_copy(m->player_name_edit, np_effective_name(m));
        m->player_modal_error[0] = '\0';
        m->player_modal_open = 1;
    }
    request_rooms(m, np, lan);
    if (np->pump) np->pump(u);
    np_ingest_last_error(m, np);
    if (np->launch_pending && np->launch_pending(u)) np_try_launch(m);
    // Comes after the error handling, so a sentence that has replaced the "Connecting" text is not
    // overwritten by the general one.
    connection_status(m, np);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool side = !lan && np->online_count && np->online_get && avail.x >= 880;
    const bool chat = !lan && np->server_chat_send && np->server_chat_count && np->server_chat_get && is_connected(np);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float list_w = side ? avail.x - 320 : avail.x;
    // Leaves room for the 230 pixel chat, the gap above it and 2 pixels to spare: 700 high with a
    // spacing of 4 gives 700 - 230 - 10 - 2 = 458. At 430 or less the list keeps the full height
    // and the chat follows below it.
    const float list_h = chat && avail.y > 430 ? avail.y - 230 - std::max(10.0f, 2 * spacing) - 2 : avail.y;
    begin_container("netplay_lobbies", ImVec2(list_w, list_h), 0, 0);
    np_text(th.accent2, tr("LOBBIES"));
    if (m->netplay_status[0]) np_text(th.warn, m->netplay_status);
    // Placed after the pump, so a connection that came up in this frame gets the block list at
    // once.
    np_push_blocks(m);
    // Set every frame before the list is counted, so that the row indices, and the selection made
    // from them, refer to the scope being shown.
    if (np->list_scope_set) np->list_scope_set(u, lan ? 1 : 2);
    const int count = np->list_count ? np->list_count(u) : 0;
    lobby_table(m, th, np, count);
    end_container(0);
    if (side) {
        ImGui::SameLine(0, 20);
        online_panel(m, th, np, list_h);
    }
    if (chat) {
        // ImGui adds its item spacing before and after the dummy, so the dummy supplies only what
        // is missing from 10 pixels: 2 when the spacing is 4, nothing from 5 up. This is the same
        // gap that list_h reserved.
        ImGui::Dummy(ImVec2(0, std::max(0.0f, 10 - 2 * spacing)));
        begin_container("netplay_server_chat", ImVec2(0, 230), 0, 0);
        // The const_cast only fits the table into the panel's plain pointer; the adapters cast it
        // back to const and do not write through it.
        const ChatPanelIo io{const_cast<QarnLauncherCNetplayCallbacks *>(np), server_send, server_count, server_get};
        draw_chat_panel(m, th, io, "server_chat", tr("SERVER CHAT"),
                        tr("Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while "
                           "you are here."),
                        tr("Message everyone playing this game\xE2\x80\xA6"),
                        tr("Server chat is not available right now."), m->server_chat_input, &m->server_chat_seen,
                        &m->server_chat_focus);
        end_container(0);
    }
}

}  // namespace qui
