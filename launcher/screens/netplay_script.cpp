// The launcher script's "netplay:" steps: host or join a LAN / Direct IP
// room, chat, wait for players, chat lines or latency, start the match as
// host, leave. Each call runs one step and answers 1 (done), 0 (not yet,
// asked again next frame) or -1 (refused or unknown); every call pumps the
// netplay services once first. The "[dbg] netplay-" lines on stderr let a
// test follow a scripted run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/launcher_udp_port.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

namespace {

// A whole base-10 number in lo..hi: digits only, at least one.
bool whole_number(const char *text, long lo, long hi, long *out) {
    // The nine-digit limit keeps strtol within a 32-bit long, so overflow needs no check. Signs,
    // spaces and an empty text are refused; leading zeros pass, so "0080" gives 80. A number
    // outside lo..hi is still written to out, which therefore counts only when the result is true.
    if (!*text || std::strlen(text) > 9) return false;
    for (const char *c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    *out = std::strtol(text, nullptr, 10);
    return *out >= lo && *out <= hi;
}

// Gives the rest of cmd behind prefix, or null when cmd starts differently. "chat=" alone yields
// an empty string, not null, so each step decides for itself whether an empty value is acceptable.
const char *after(const char *cmd, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return std::strncmp(cmd, prefix, n) == 0 ? cmd + n : nullptr;
}

// Read only for the stderr lines; -1 there means the table has no input_delay_get slot.
int backend_delay(const QarnLauncherCNetplayCallbacks *np) {
    return np->input_delay_get ? np->input_delay_get(np->user_data) : -1;
}

int host_room(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np, const char *endpoint) {
    void *u = np->user_data;
    if (!np->create || !launcher_model_netplay_disc_ok(m) || std::strlen(endpoint) > 95) return -1;
    // The last colon splits off the port, so an address that itself contains colons stays whole.
    // The 95-character limit above matches buf, so the endpoint is never cut.
    const char *colon = std::strrchr(endpoint, ':');
    long port = 0;
    if (!colon || !whole_number(colon + 1, 1, 65535, &port) || !launcher_udp_port_available(static_cast<int>(port)))
        return -1;
    // These settings, host_on_lan and room_seats change before create is called and stay changed
    // if it refuses. The lobby flag, room_max_players and direct_endpoint follow only a successful
    // create.
    if (np->rollback_set) np->rollback_set(u, m->room_rollback);
    if (np->input_prediction_set) np->input_prediction_set(u, m->match_prediction);
    if (np->input_delay_set) np->input_delay_set(u, m->match_delay);
    m->host_on_lan = 1;
    const int cap = launcher_model_netplay_room_max_players(m, 1);
    // An unset seat count becomes 2, the range 2..8 is applied next and the room's cap last, so
    // the cap wins: 12 seats with a cap of 4 become 8, then 4.
    const int seats = std::min(std::clamp(g_room.room_seats > 0 ? g_room.room_seats : 2, 2, 8), cap);
    g_room.room_seats = seats;
    char buf[96];
    safe_copy(buf, endpoint);
    if (np->create(u, "Native LAN check", buf, "", &m->settings, 1, seats) != 0) return -1;
    m->room_max_players = seats;
    g_lobby.in_lan_room = true;
    safe_copy(g_room.direct_endpoint, buf);
    std::fprintf(stderr, "[dbg] netplay-host seated=%d auto=%d\n", np->in_lobby ? np->in_lobby(u) : 0,
                 g_room.delay_manual ? 0 : 1);
    return 1;
}

// Splits text at its first comma: the part before it is the address and must not be empty, the
// rest goes to join unchanged and may be empty or hold further commas.
int join_room(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np, const char *text) {
    const char *comma = std::strchr(text, ',');
    if (!np->join || !launcher_model_netplay_disc_ok(m) || !comma || comma == text) return -1;
    const size_t addr_len = static_cast<size_t>(comma - text);
    if (addr_len > 95 || std::strlen(comma + 1) > 63) return -1;
    char id[128];
    // The precision stops the copy at the comma, since text runs on past the address. "lan:" plus
    // at most 95 characters fits id with room to spare.
    std::snprintf(id, sizeof id, "lan:%.*s", static_cast<int>(addr_len), text);
    if (np->join(np->user_data, id, "", comma + 1) != 0) return -1;
    g_lobby.in_lan_room = true;
    m->room_max_players = launcher_model_netplay_room_max_players(m, 1);
    std::snprintf(g_room.direct_endpoint, sizeof g_room.direct_endpoint, "%.*s", static_cast<int>(addr_len), text);
    return 1;
}

// Done once the slowest peer's latency reaches the threshold: peers at 20 and 45 ms satisfy 40,
// but not 50.
int wait_rtt(const LauncherModel *m, const QarnLauncherCNetplayCallbacks *np, long threshold) {
    void *u = np->user_data;
    const int n = np->member_count && np->member_get ? np->member_count(u) : 0;
    if (n <= 0) return 0;
    int peers = 0, worst = -1;
    for (int i = 0; i < n; ++i) {
        QarnLauncherCNetplayMember row;
        std::memset(&row, 0, sizeof row);
        // The local row and rows that cannot be read are no peers; a room with only those keeps
        // waiting.
        if (!np->member_get(u, i, &row) || row.local) continue;
        ++peers;
        worst = std::max(worst, static_cast<int>(row.latency_ms));
    }
    if (peers == 0 || worst < threshold) return 0;
    std::fprintf(stderr, "[dbg] netplay-room peers=%d rtt_ms=%d auto=%d delay=%d backend_delay=%d\n", peers, worst,
                 g_room.delay_manual ? 0 : 1, m->match_delay, backend_delay(np));
    return 1;
}

int play(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    if (!s.is_host) return -1;
    // Not being ready is a 0, so the script asks again next frame, whereas not being host can't be
    // waited out and is refused above.
    if (s.seated < 2 || s.local_not_ready || s.waiting_count > 0 || s.files_count > 0 || s.local_files_count > 0)
        return 0;
    // Taken before the start call, so the log shows the latency the start began with; the delay
    // values in that line are read after it.
    const int rtt = np_lobby_max_peer_rtt_ms(np);
    const int accepted = np_lobby_start(m, np);
    std::fprintf(stderr, "[dbg] netplay-start rtt_ms=%d auto=%d delay=%d backend_delay=%d rollback=%d\n", rtt,
                 g_room.delay_manual ? 0 : 1, m->match_delay, backend_delay(np), m->room_rollback);
    return accepted ? 1 : -1;
}

}  // namespace

int np_debug_lan_command(LauncherModel *m, const char *cmd) {
    const QarnLauncherCNetplayCallbacks *np = m && m->netplay_available ? m->netplay : nullptr;
    if (!np || !cmd) return -1;
    void *u = np->user_data;
    // Pumping comes before the room test, so in_room and the counts below reflect what this pump
    // brought in.
    if (np->pump) np->pump(u);
    const bool in_room = lobby_in_room(np);
    long n = 0;
    if (const char *v = after(cmd, "panel=")) {
        if (!lobby_catalog_tabbed(m)) return -1;
        if (std::strcmp(v, "cartridges") == 0 || std::strcmp(v, "chat") == 0) {
            // Both names begin with 'c', so the second letter tells them apart: chat is tab 1,
            // cartridges tab 0.
            g_room.side_tab = v[0] == 'c' && v[1] == 'h' ? 1 : 0;
            return 1;
        }
        return -1;
    }
    if (const char *v = after(cmd, "chat=")) {
        // Tests the flag that host_room and join_room set, not in_room, so being in a room without
        // that flag is refused.
        if (!g_lobby.in_lan_room || !np->chat_send) return -1;
        return np->chat_send(u, v) == 0 ? 1 : -1;
    }
    if (const char *v = after(cmd, "wait-chat=")) {
        if (!whole_number(v, 1, 64, &n) || !np->chat_count) return -1;
        // At least n lines are enough, while wait-players below wants exactly n members and keeps
        // waiting when there are more.
        return np->chat_count(u) >= n ? 1 : 0;
    }
    if (std::strcmp(cmd, "leave") == 0) {
        if (!in_room) return -1;
        g_lobby.rom_dismissed = g_lobby.in_lan_room = false;
        g_lobby.settings_open = g_lobby.mods_open = false;
        m->room_max_players = 0;
        if (np->leave) np->leave(u);
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
        m->lobby_list_requested = 0;
        return 1;
    }
    if (const char *v = after(cmd, "host=")) return host_room(m, np, v);
    if (const char *v = after(cmd, "join=")) return join_room(m, np, v);
    if (const char *v = after(cmd, "wait-players=")) {
        // The number is checked before the room, so a malformed step fails at once instead of
        // waiting for a room.
        if (!whole_number(v, 2, 4, &n)) return -1;
        if (!in_room || !np->member_count) return 0;
        return np->member_count(u) == n ? 1 : 0;
    }
    if (const char *v = after(cmd, "wait-rtt=")) {
        if (!whole_number(v, 0, 60000, &n)) return -1;
        return in_room ? wait_rtt(m, np, n) : 0;
    }
    if (std::strcmp(cmd, "play") == 0) return in_room ? play(m, np) : 0;
    // Stays at 0 on every call, so nothing in this function ends the wait.
    if (std::strcmp(cmd, "wait-start") == 0) return 0;
    return -1;
}

}  // namespace qui
