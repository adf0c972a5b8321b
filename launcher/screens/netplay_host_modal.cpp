// The Host Lobby modal (names and configures a room, creates it online or
// on the LAN), the Automatch modal with the "Match found" offer, the
// automatch queue call, and the network settings file that keeps the lobby
// server address and the hosting address and port between runs. The file is
// "saves/netplay/network settings" under the working directory, three
// key=value lines, replaced whole; a file that cannot be written is not
// reported (netplay_settings_file). The modal's error line lives only while
// the modal is open.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/launcher_udp_port.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/netplay_screens.h"

namespace qui {

namespace {

// Line at the bottom of the modal for ports, disc, connection and waiting. A refused lobby name
// goes to host_modal_error instead, which is drawn beside the name field.
char host_create_status[160];
// An online create was sent and the server has not answered: the modal stays
// open with its line until the room is entered or an error comes back.
bool create_waiting = false;
// This modal sent an online create that has not yet put the player in a room.
// It outlives the wait: a room the server grants after the wait ended (its
// bound, or an error line) still closes the modal.
bool create_pending = false;

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Applies to the next window begun, so call it right before BeginPopupModal. The Appearing
// condition centres the popup when it shows up and leaves it where the player drags it afterwards.
void centre_next_window() {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
}

// ImGui character filter: 0 keeps the typed character and 1 drops it. It looks at single
// characters; the range of the whole number is checked in np_host_inputs_ok.
int digits_only(ImGuiInputTextCallbackData *data) {
    return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

// The model gives the limit for LAN or online rooms, and this screen allows no more than 8 in
// either case.
int room_limit(const LauncherModel *m, bool lan) {
    return std::min(launcher_model_netplay_room_max_players(m, lan ? 1 : 0), 8);
}

int clamp_seats(const LauncherModel *m, int seats) {
    // The upper bound is raised to at least 2 because std::clamp is undefined when low exceeds
    // high. Six seats under a limit of 4 become 4; under a limit of 1 they become 2.
    return std::clamp(std::clamp(seats, 2, 8), 2, std::max(2, room_limit(m, m->host_on_lan)));
}

// LAN names the exact port that is taken, since a LAN room does not move to another one. Online
// the message speaks of a range, because np_host_create has already searched upward from the
// wanted port or near it.
void port_message(char *out, size_t size, bool lan, const char *port) {
    std::snprintf(out, size,
                  lan ? tr("Port %s is already in use. Choose a different port for this LAN lobby.")
                      : tr("No free UDP port near %s. Try again."),
                  port);
}

// The lobby type, only when the table offers two-console rooms: the kind
// combo (the table's current kind; a choice goes to lobby_kind_set), the
// two-console note, and the seats the kind fixes (4 or 2). Returns the kind
// shown, -1 when the section is not shown.
int lobby_kind_row(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np) {
    if (!np || !np->lobby_kind_available || !np->lobby_kind_available(np->user_data)) return -1;
    void *u = np->user_data;
    // Any answer other than 1, or a missing getter, counts as kind 0, so the index into the two
    // labels stays in range.
    int kind = np->lobby_kind_get && np->lobby_kind_get(u) == 1 ? 1 : 0;
    const char *kinds[2] = {tr("Standard \xE2\x80\x94 1 console, 2 players"),
                            tr("RAV-Arod \xE2\x80\x94 2 consoles, 4 players")};
    np_text(th.text_muted, tr("Lobby Type"));
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", kinds[kind])) {
        for (int k = 0; k < 2; ++k) {
            if (!ImGui::Selectable(kinds[k], k == kind)) continue;
            if (np->lobby_kind_set) np->lobby_kind_set(u, k);
            // Updates the local value too, so the note and the seat count below match the choice
            // in this same frame.
            kind = k;
        }
        ImGui::EndCombo();
    }
    if (kind == 1) np_text(th.text_muted, tr("P1/P2 on console A, P3/P4 on console B"));
    // Written on every frame the row is shown, so the lobby type overrules an earlier seat choice.
    // seats_row clamps the value afterwards.
    m->room_seats = kind == 1 ? 4 : 2;
    return kind;
}

// kind: the lobby type shown (-1 none), which then decides the seats.
void seats_row(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, int kind) {
    const int limit = room_limit(m, m->host_on_lan), online = room_limit(m, false);
    m->room_seats = clamp_seats(m, m->room_seats);
    np_text(th.text_muted, tr("Max Players"));
    ImGui::SetNextItemWidth(140);
    // With a limit of 2 there is nothing to choose, and with a lobby type shown the seats follow
    // from it. Either way the combo is drawn but disabled.
    const bool fixed = limit <= 2 || kind >= 0;
    ImGui::BeginDisabled(fixed);
    char current[16];
    std::snprintf(current, sizeof current, "%d", m->room_seats);
    if (ImGui::BeginCombo("##host_max_players", current)) {
        for (int n = 2; n <= limit; ++n) {
            char item[16];
            std::snprintf(item, sizeof item, "%d", n);
            if (!ImGui::Selectable(item, n == m->room_seats)) continue;
            m->room_seats = n;
            // A new seat count can bring its own rollback default: negative leaves the player's
            // setting alone, 0 turns it off, any other value turns it on. This happens on a pick,
            // not on every frame.
            if (np && np->create_default_rollback) {
                const int rollback = np->create_default_rollback(np->user_data, n);
                if (rollback >= 0) m->room_rollback = rollback != 0;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    char note[96];
    // Comes before the fixed notes because it tells the player where more seats are. With a LAN
    // limit of 2 and an online limit of 4 it names both numbers instead of calling the game
    // 2-player.
    if (m->host_on_lan && limit < online && kind < 0) {
        std::snprintf(note, sizeof note, tr("(LAN / Direct IP rooms are %d-player)"), limit);
        np_text(th.text_muted, note);
        std::snprintf(note, sizeof note, tr("Host online for up to %d players."), online);
        np_text(th.text_muted, note);
    } else if (fixed) {
        np_text(th.text_muted, kind == 1   ? tr("(set by lobby type)")
                               : kind == 0 ? tr("(one console seats 2)")
                                           : tr("(this game is 2-player)"));
    } else {
        // Ends the line that SameLine kept open; otherwise the next widget would land beside the
        // combo.
        ImGui::NewLine();
    }
}

// With fewer than two known addresses there is nothing to pick, so host_ip is shown in a read-only
// field. Otherwise a combo lists them by adapter.
void address_cell(LauncherModel *m) {
    ImGui::SetNextItemWidth(-1);
    if (m->host_address_count < 2) {
        ImGui::InputText("##host_ip", m->host_ip, sizeof m->host_ip, ImGuiInputTextFlags_ReadOnly);
        return;
    }
    int current = 0;
    for (int k = 0; k < m->host_address_count; ++k)
        if (std::strcmp(m->host_addresses[k].address, m->host_ip) == 0) {
            current = k;
            break;
        }
    // Gives the adapter name with the address in brackets, or the address alone when the adapter
    // has no name.
    auto label = [&](int k, char *out, size_t size) {
        const QarnLauncherCNetplayAddress &a = m->host_addresses[k];
        if (a.adapter[0])
            std::snprintf(out, size, "%s (%s)", a.adapter, a.address);
        else
            std::snprintf(out, size, "%s", a.address);
    };
    char shown[160];
    label(current, shown, sizeof shown);
    if (!ImGui::BeginCombo("##host_ip", shown)) return;
    for (int k = 0; k < m->host_address_count; ++k) {
        label(k, shown, sizeof shown);
        // The row number serves as id, so two rows with the same text remain separate items.
        ImGui::PushID(k);
        if (ImGui::Selectable(shown, k == current)) {
            safe_copy(m->host_ip, m->host_addresses[k].address);
            // host_ip is the address in use now and preferred_ip the remembered choice. Both are
            // set before the save, so the pick is kept even if no lobby is created.
            safe_copy(m->preferred_ip, m->host_addresses[k].address);
            np_save_network_settings(m);
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void connection_table(LauncherModel *m, const LauncherTheme &th) {
    if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    np_text(th.text_muted, tr("Advertised IP Address"));
    ImGui::TableSetColumnIndex(1);
    np_text(th.text_muted, tr("Port"));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    address_cell(m);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", m->host_port, sizeof m->host_port, ImGuiInputTextFlags_CallbackCharFilter,
                     digits_only);
    // Saves once the field is left after an edit. Saving on each keystroke would rewrite the file
    // for every half-typed port.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
}

// disc_reveal_text is passed on as it stands, while the fallback is translated here, so callers
// hand over the source sentence.
const char *disc_note(const LauncherModel *m, const char *fallback) {
    return m->disc_reveal_text[0] ? m->disc_reveal_text : tr(fallback);
}

}  // namespace

// Returns the modal's own buffer, empty when there is nothing to report. The text changes with
// later steps, so copy it to keep it.
const char *np_host_create_status() { return host_create_status; }

// Returns true when a waiting create consumed the sentence, and false, with nothing stored, when
// none was waiting. It ends the wait but leaves create_pending set, so a room granted later can
// still close the modal.
bool np_host_create_take_answer(const char *sentence) {
    if (!create_waiting) return false;
    create_waiting = false;
    safe_copy(host_create_status, sentence ? sentence : "");
    return true;
}

// Decides whether Create Lobby is enabled. "7777" passes; "0", "70000" and an empty port do not.
// The two words at the end are texts the address field can hold in place of an address.
bool np_host_inputs_ok(const char *port, const char *address) {
    if (!port || !*port || !address || !*address) return false;
    long value = 0;
    for (const char *p = port; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Testing after each digit keeps the number small: it is at most 655359 before the loop
        // stops, so a long run of digits cannot overflow it.
        if (value > 65535) return false;
    }
    return value != 0 && std::strcmp(address, "Unavailable") != 0 && std::strcmp(address, "Detecting...") != 0;
}

// True means the modal may close. False covers failures and also an online create that was sent
// and waits for its answer; the status line tells these apart for the player.
bool np_host_create(LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    // An empty name skips the filter, because a default name is put in its place further down.
    if (np && np->name_rejected && m->room_name[0] && np->name_rejected(np->user_data, m->room_name) != 0) {
        safe_copy(m->host_modal_error, tr("That lobby name can't be used. Please rename the lobby."));
        return false;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        safe_copy(host_create_status, disc_note(m, "Disc TOC not valid for netplay."));
        return false;
    }
    if (!np || !np->create) return false;
    void *u = np->user_data;
    const bool lan = m->host_on_lan != 0;
    if (!lan) np_connect_and_list(m);
    char endpoint[96];
    // Empty fields get default values here, so everything after this works on one complete address
    // and port text.
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->host_ip[0] ? m->host_ip : "127.0.0.1",
                  m->host_port[0] ? m->host_port : "7777");
    // The port is read back from the endpoint, which covers the default as well. port_text keeps
    // the wanted number for messages, even if the endpoint later moves to another port.
    const int port = launcher_endpoint_port(endpoint);
    const std::string port_text = std::to_string(port);
    if (lan) {
        // On the LAN a busy port is refused and not replaced, so the player picks the new number
        // and knows which one to pass on.
        if (!launcher_udp_port_available(port)) {
            port_message(host_create_status, sizeof host_create_status, true, port_text.c_str());
            return false;
        }
    } else {
        // Online the port may move. If 7777 is taken and 7779 comes back, the endpoint is
        // rewritten to 7779; if 7777 comes back, it stays as it is. A negative result or a failed
        // rewrite ends the attempt.
        const int free_port = launcher_udp_find_free_port(port, 32);
        if (free_port < 0 ||
            (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            port_message(host_create_status, sizeof host_create_status, false, port_text.c_str());
            return false;
        }
    }
    const char *name = m->room_name[0] ? m->room_name : "Netplay Lobby";
    // Clamped again because this function can be called without the seats row having run for the
    // current LAN or online choice.
    m->room_seats = clamp_seats(m, m->room_seats);
    // The match options go to the service before create, so they are in place when the room is
    // made. Each slot is optional.
    if (np->rollback_set) np->rollback_set(u, m->room_rollback);
    if (np->input_prediction_set) np->input_prediction_set(u, m->match_prediction);
    if (np->input_delay_set) np->input_delay_set(u, m->match_delay);
    const int result = np->create(u, name, endpoint, m->room_password, &m->settings, lan ? 1 : 0, m->room_seats);
    // Gets the same port line as the checks above: a port that was free when tested can be taken
    // by another program before the create.
    if (result == -4) {
        port_message(host_create_status, sizeof host_create_status, lan, port_text.c_str());
        return false;
    }
    if (result != 0) {
        safe_copy(host_create_status, tr("Could not create lobby."));
        return false;
    }
    // The endpoint was handed to create as a plain buffer. Ending it by force keeps the search for
    // the colon inside the array whatever the call left there.
    endpoint[sizeof endpoint - 1] = '\0';
    const char *colon = std::strrchr(endpoint, ':');
    // Stores the port really used, which after an online search can differ from the typed one, so
    // the field, the saved file and direct_endpoint agree.
    safe_copy(m->host_port, colon ? colon + 1 : endpoint);
    safe_copy(m->direct_endpoint, endpoint);
    safe_copy(m->preferred_ip, m->host_ip);
    np_save_network_settings(m);
    m->room_max_players = m->room_seats;
    host_create_status[0] = '\0';
    // An online create made without an open connection is marked as a LAN room for now;
    // create_wait_step sets this back to 0 once the room is entered.
    m->lan_room = lan || !np->connected || !np->connected(u) ? 1 : 0;
    // Without an in_lobby slot there is nothing to wait on, and the create counts as finished.
    if (!lan && np->in_lobby && !np->in_lobby(u)) {
        // Sent: the server's answer closes the modal (create_wait_step).
        create_waiting = create_pending = true;
        safe_copy(host_create_status, tr("Creating the lobby\xE2\x80\xA6"));
        return false;
    }
    m->host_modal_open = 0;
    return true;
}

namespace {

// One frame of a create sent from the modal: the room entered, during the
// wait or after it ended, closes the modal (true) as a timely success does
// (the settings were saved when the create was sent, with the values it sent);
// a connection that ended during the wait says so on the modal's line. The
// server's refusals reach the line through np_host_create_take_answer.
bool create_wait_step(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    if (!create_pending || !np) return false;
    void *u = np->user_data;
    // Tested before create_waiting, so a room that arrives after the wait has ended still closes
    // the modal.
    if (np->in_lobby && np->in_lobby(u)) {
        create_waiting = create_pending = false;
        host_create_status[0] = '\0';
        m->lan_room = 0;
        m->host_modal_open = 0;
        return true;
    }
    if (!create_waiting) return false;
    const bool open = np->connected && np->connected(u);
    const bool trying = np->connecting && np->connecting(u);
    // A connection still being set up counts as alive. Only when it is neither open nor being
    // tried does the wait end; a missing slot counts as no.
    if (!open && !trying) np_host_create_take_answer(tr("Could not reach lobby server."));
    return false;
}

}  // namespace

void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme &th) {
    const char *popup = "Host Lobby";
    // Runs on frames where the modal is neither wanted nor open, and wipes the leftover line and
    // flags so the next opening starts fresh.
    if (!m->host_modal_open && !ImGui::IsPopupOpen(popup)) {
        host_create_status[0] = '\0';
        create_waiting = create_pending = false;
        return;
    }
    // The Player Name modal (the server refused the name during a create)
    // takes this one's place until it closes: two modals opened on one level
    // would replace each other every frame.
    if (m->host_modal_open && !m->player_modal_open && !ImGui::IsPopupOpen(popup)) ImGui::OpenPopup(popup);
    centre_next_window();
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    np_text(th.text_muted, tr("Lobby name"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_lobby_name", m->room_name, sizeof m->room_name);
    if (ImGui::IsItemEdited())
        m->host_modal_error[0] = '\0';
    else if (m->host_modal_error[0])
        np_text(th.warn, m->host_modal_error, 430);
    // The lobby type is an argument here, so its row is drawn and room_seats set before seats_row
    // clamps and shows the number.
    seats_row(m, th, np, lobby_kind_row(m, th, np));
    // Offered for online rooms, and only when the service can both read and set the choice. The
    // service holds the value; the model keeps no copy.
    if (!m->host_on_lan && np && np->allow_spectators_get && np->allow_spectators_set) {
        bool allow = np->allow_spectators_get(np->user_data) != 0;
        if (ImGui::Checkbox(tr("Allow Spectators"), &allow)) np->allow_spectators_set(np->user_data, allow ? 1 : 0);
        ImGui::SameLine();
        char note[64];
        std::snprintf(note, sizeof note, tr("up to %d, on top of the players"), 4);
        np_text(th.text_muted, note);
    }
    connection_table(m, th);
    np_text(th.text_muted, tr("Password (optional)"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->room_password, sizeof m->room_password, ImGuiInputTextFlags_Password);
    bool close = false;
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        m->host_modal_open = 0;
        host_create_status[0] = '\0';
        // Dropping both flags means a later answer is no longer taken as belonging to this modal.
        create_waiting = create_pending = false;
        close = true;
    }
    ImGui::SameLine();
    const bool media_ok = launcher_model_netplay_disc_ok(m) != 0;
    const bool ready = np_host_inputs_ok(m->host_port, m->host_ip) && media_ok;
    // Also disabled during the wait, so a second create cannot be sent before the first is
    // answered.
    ImGui::BeginDisabled(!ready || create_waiting);
    const bool create = ImGui::Button(tr("Create Lobby"), ImVec2(150, 0));
    settings_item_mark("host/create");
    ImGui::EndDisabled();
    // ImGui reports no hover for a disabled item unless asked to, and the tooltip is needed
    // exactly then, to say why the button is off.
    if (!media_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", disc_note(m, "Mount the supported .cue dump for netplay."));
    // Cancel in the same frame wins. When np_host_create returns false the popup stays, and the
    // line it set is drawn below in this very frame.
    if (create && ready && !close && !create_waiting && np_host_create(m)) close = true;
    if (!close && create_wait_step(m, np)) close = true;
    if (host_create_status[0]) np_text(th.warn, host_create_status);
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// 0 from the service means queued and clears the status line. Any other result puts the service's
// reason there, or a general sentence if it has none. A null id is passed on as an empty string.
void np_automatch_queue(LauncherModel *m, const char *ruleset_id) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    if (!np || !np->automatch_queue) return;
    if (np->automatch_queue(np->user_data, ruleset_id ? ruleset_id : "") == 0) {
        m->netplay_status[0] = '\0';
        return;
    }
    const char *why = np->automatch_error ? np->automatch_error(np->user_data) : nullptr;
    safe_copy(m->netplay_status, why && *why ? why : tr("Could not join the automatch queue."));
}

namespace {

// Expects a non-null table, which draw_netplay_automatch_modal checks. automatch_open asks for the
// popup; picking a queue or Cancel clears it.
void queue_chooser(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np) {
    const char *popup = "Automatch";
    if (m->automatch_open && !ImGui::IsPopupOpen(popup)) ImGui::OpenPopup(popup);
    centre_next_window();
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    void *u = np->user_data;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextUnformatted(tr("Pick a queue. The server owns these settings for the whole match -- both players "
                              "agreed to them by queueing here, so neither side can change them once a pair is "
                              "found."));
    ImGui::PopTextWrapPos();
    bool close = false;
    const int count = np->automatch_ruleset_count ? np->automatch_ruleset_count(u) : 0;
    for (int i = 0; i < count && !close; ++i) {
        QarnLauncherCNetplayRuleset rule{};
        // rule is zeroed on each pass, so no text from the previous queue remains. Entries that
        // cannot be read are skipped before PushID, which keeps the id stack balanced.
        if (!np->automatch_ruleset_get || !np->automatch_ruleset_get(u, i, &rule)) continue;
        ImGui::PushID(i);
        char label[80];
        // An unnamed queue shows its id. The row number pushed above keeps two queues with the
        // same label apart.
        std::snprintf(label, sizeof label, "%s", rule.label[0] ? rule.label : rule.id);
        if (ImGui::Button(label, ImVec2(280, 34))) {
            // The modal closes whether or not queueing worked; a refusal is shown through
            // netplay_status on the screen behind it.
            np_automatch_queue(m, rule.id);
            m->automatch_open = 0;
            close = true;
        }
        if (rule.caps_summary[0]) np_text(th.text_muted, rule.caps_summary);
        if (rule.game_version[0]) {
            char release[80];
            std::snprintf(release, sizeof release, tr("Release %s"), rule.game_version);
            np_text(th.text_muted, release);
        }
        ImGui::PopID();
    }
    if (count <= 0) np_text(th.warn, tr("This server has no automatch queues."));
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        m->automatch_open = 0;
        close = true;
    }
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Follows the service's state: 2 asks the player to accept or decline, 3 waits for the opponent,
// and anything else takes the popup down.
void match_found(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np) {
    const char *popup = "Match found";
    void *u = np->user_data;
    const int state = np->automatch_state ? np->automatch_state(u) : 0;
    if (state != 2 && state != 3) {
        m->automatch_found_shown = 0;
        // CloseCurrentPopup acts on the popup being drawn, so the popup has to be begun once more
        // just to close it.
        if (ImGui::IsPopupOpen(popup) && ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // Opens the popup once per offer. The flag is cleared when the state leaves 2 and 3, so the
    // next match opens it again.
    if (!m->automatch_found_shown) {
        m->automatch_found_shown = 1;
        ImGui::OpenPopup(popup);
    }
    centre_next_window();
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    QarnLauncherCNetplayFound found{};
    const bool have = np->automatch_found_get && np->automatch_found_get(u, &found);
    char shown[128], line[160];
    emoji_display(found.opponent[0] ? found.opponent : tr("Opponent"), shown, sizeof shown);
    if (have) {
        np_draw_country_flag(th, found.opponent_country);
        ImGui::TextUnformatted(shown);
        if (found.reserved[0]) {
            char at[80];
            // Takes at most 64 bytes of the name, which with the @ and the terminator needs 66 of
            // the 80.
            std::snprintf(at, sizeof at, "@%.64s", found.reserved);
            emoji_display(at, line, sizeof line);
            ImGui::SameLine();
            np_text(th.text_muted, line);
        }
        if (found.ruleset_id[0]) {
            std::snprintf(line, sizeof line, tr("Queue: %s"), found.ruleset_id);
            ImGui::TextUnformatted(line);
        }
        // A negative value stands for no estimate; 0 is a real value and shows as ~0 ms.
        if (found.est_rtt_ms < 0)
            safe_copy(line, tr("Estimated latency: unknown"));
        else
            std::snprintf(line, sizeof line, tr("Estimated latency: ~%d ms"), found.est_rtt_ms);
        np_text(th.text_muted, line);
        if (state == 2) {
            std::snprintf(line, sizeof line, tr("Auto-declines in %ds"), found.accept_secs);
            // At 6 seconds the countdown still has the normal colour; from 5 down it turns to the
            // warning colour.
            np_text(found.accept_secs > 5 ? th.text : th.warn, line);
        }
    } else {
        ImGui::TextUnformatted(tr("An opponent is ready."));
    }
    if (state == 2) {
        // The answer goes to the service and the popup is not closed here. It changes or goes away
        // when a later frame reads the new state.
        if (ImGui::Button(tr("Accept"), ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(u, 1);
        ImGui::SameLine();
        if (ImGui::Button(tr("Decline"), ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(u, 0);
        np_text(th.text_muted, tr("Declining or letting this lapse puts you on a short queue cooldown."));
    } else {
        char other[128];
        emoji_display(have && found.opponent[0] ? found.opponent : tr("the other player"), other, sizeof other);
        std::snprintf(line, sizeof line, tr("Waiting for %s to accept..."), other);
        np_text(th.accent2, line);
        np_text(th.text_muted, tr("If they decline you go back to the front of the queue, not the back."));
    }
    ImGui::EndPopup();
}

}  // namespace

void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    // The one null check for both helpers, which read the table without testing it again.
    if (!np) return;
    queue_chooser(m, th, np);
    match_found(m, th, np);
}

}  // namespace qui
