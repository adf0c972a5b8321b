// LAN modes of the netplay host glue, room side: the lobby file beside the
// game, Direct IP rooms, the discovery beacon, the list rows they give, the
// LAN chat ring, the one-line mod-set text, create, join, members, leave.
//
// Invariants: a LAN room has two seats; the mode flags decide which branch a
// slot takes; every socket is non-blocking and pumped from slot 5 (and the
// slots that sync the joiner); lines that report a broken discovery socket
// are written once per process. Deadlines read the OS layer's clocks.
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/game/qarn_netplay_host_lan_internal.h"
#include "net/services/qnet_chat_filter.h"

// Runs a LAN room out of one shared record, g_lan: create or join fills its room, a repeated pump
// keeps that room in step with the other side, and the row, member and caps getters read from it.
// A guest can arrive by two routes, a direct socket or the lobby file on disk, and a non-empty
// guest name in the room marks the second seat as taken on both. Teardown has a fixed order:
// notify the peer while the socket is open, then close the sockets, then wipe the room and the
// flags. The discovery listener stands apart, because rooms of other machines are listed outside a
// room too.
qnh_lan_state g_lan;

namespace {

// Kept outside g_lan so that the memset in qnh_lan_reset cannot lose the handle.
qnet_lan_beacon* g_listen;  // lives across rooms; closed at shutdown
int g_listen_tried;
// Post-increment tests let the first failure log and silence later ones; a reset of g_lan does not
// rearm them.
int g_said_pub_fail, g_said_not_private;

const char* default_lobby_file() {
    return g_qnh.h.lan_lobby_file && g_qnh.h.lan_lobby_file[0] ? g_qnh.h.lan_lobby_file : "netplay_lan_lobby.txt";
}

// Accepts a leading slash or backslash, or a drive form such as "C:x". The n[0] test keeps an
// empty string from being read past its terminator.
bool absolute_name(const char* n) { return n[0] == '/' || n[0] == '\\' || (n[0] && n[1] == ':'); }

// The port text after the last ':' of an endpoint ("7777" when none).
const char* port_text(const char* ep) {
    const char* c = std::strrchr(ep, ':');
    return c && c[1] ? c + 1 : "7777";
}

// The room of the lobby file for this game: 1 when there is one.
int read_file_room(qnet_lan_room_desc* r) {
    std::memset(r, 0, sizeof *r);
    return qnet_lan_lobby_read(qnh_lan_path(), qnh_game_name(), qnh_game_version(), r) == 0;
}

// The id is "lan:" plus the endpoint, and qnh_lan_join cuts those four characters off again, so
// the prefix length must stay the same in both places.
void fill_room_row(const qnet_lan_room_desc& r, QarnLauncherCNetplayLobby* row) {
    char text[128];
    std::snprintf(text, sizeof text, "lan:%s", r.host_endpoint);
    qnh_copy(row->id, sizeof row->id, text);
    std::snprintf(text, sizeof text, "LAN - %s", r.name[0] ? r.name : "Lobby");
    qnh_copy(row->display_name, sizeof row->display_name, text);
    qnh_copy(row->game, sizeof row->game, r.game);
    qnh_copy(row->version, sizeof row->version, r.version);
    row->players = r.guest_name[0] ? 2 : 1;
    row->max_players = 2;
    row->password = r.password[0] != 0;
    row->latency_ms = 0;
}

// Whether an announced room may be listed here (skip: the lobby file's endpoint).
bool beacon_listable(const qnet_lan_beacon_room& b, const char* skip) {
    if (std::strcmp(b.game, qnh_game_name()) != 0) return false;
    // A room that announces no version passes even under the strict filter; fill_beacon_row then
    // shows the local version for it.
    if (qnet_lobby_version_filter_strict() && b.version[0] && std::strcmp(b.version, qnh_game_version()) != 0)
        return false;
    if (b.started) return false;
    if (g_lan.hosting && std::strcmp(b.endpoint, g_lan.room.host_endpoint) == 0) return false;
    return !(skip && skip[0] && std::strcmp(skip, b.endpoint) == 0);
}

// The n-th listable announced room: 1 (row filled when given) or 0.
int fill_beacon_row(int n, const char* skip, QarnLauncherCNetplayLobby* row) {
    if (!g_listen || n < 0) return 0;
    qnet_lan_beacon_room b;
    // The index n counts listable rooms, not raw entries. With A listable, B started and C
    // listable, n = 1 passes over A (seen becomes 1), skips B without counting it, and fills the
    // row from C.
    for (int i = 0, seen = 0; qnet_lan_beacon_get(g_listen, i, &b); ++i) {
        if (!beacon_listable(b, skip)) continue;
        if (seen++ < n) continue;
        // A null row only asks whether the n-th room exists, which is how qnh_lan_beacon_count
        // counts.
        if (!row) return 1;
        qnh_copy(row->id, sizeof row->id, b.room_id);
        char text[96];
        std::snprintf(text, sizeof text, "LAN - %s", b.name[0] ? b.name : b.endpoint);
        qnh_copy(row->display_name, sizeof row->display_name, text);
        qnh_copy(row->game, sizeof row->game, b.game);
        qnh_copy(row->version, sizeof row->version, b.version[0] ? b.version : qnh_game_version());
        // The counts come from another machine, so they get lower bounds: an announced 0 of 0
        // players is listed as 1 of 2.
        row->players = b.players < 1 ? 1 : b.players;
        row->max_players = b.max_players < 2 ? 2 : b.max_players;
        row->password = b.has_password;
        row->latency_ms = -1;
        return 1;
    }
    return 0;
}

// The endpoint of the lobby-file row (empty when there is none).
void file_row_endpoint(char* out, size_t size) {
    out[0] = 0;
    qnet_lan_room_desc r;
    if (g_lan.hosting) qnh_copy(out, size, g_lan.room.host_endpoint);
    else if (read_file_room(&r)) qnh_copy(out, size, r.host_endpoint);
}

// Runs on every pump. It waits for the direct host socket, because an announced room has to be
// joinable from another machine, which the lobby file alone does not offer.
void beacon_publish_step() {
    if (!g_lan.hosting || !g_lan.dhost || !g_lan.room.host_endpoint[0]) return;
    // Opened on first need. While g_lan.pub stays null the open is tried again on each pump, but
    // the failure is logged once.
    if (!g_lan.pub && qnet_lan_beacon_publish_open(&g_lan.pub, QNET_LAN_BEACON_PORT) != 0) {
        if (!g_said_pub_fail++)
            qnh_log("qarn_netplay: LAN discovery beacon could not open a UDP socket; other machines will not list "
                    "this room (Join Direct still works)");
        return;
    }
    const qnet_lan_room_desc& r = g_lan.room;
    qnet_lan_beacon_room b;
    // The whole struct is zeroed because the memcmp below also compares padding and the bytes
    // behind each string; leftovers there would make an unchanged room look changed.
    std::memset(&b, 0, sizeof b);
    char id[80];
    std::snprintf(id, sizeof id, "lan:%s", r.host_endpoint);
    qnh_copy(b.room_id, sizeof b.room_id, id);
    qnh_copy(b.endpoint, sizeof b.endpoint, r.host_endpoint);
    qnh_copy(b.game, sizeof b.game, r.game);
    qnh_copy(b.version, sizeof b.version, r.version);
    qnh_copy(b.name, sizeof b.name, r.name);
    b.has_password = r.password[0] != 0;
    b.players = r.guest_name[0] ? 2 : 1;
    b.max_players = 2;
    b.started = r.started;
    if (std::memcmp(&b, &g_lan.beacon_last, sizeof b) != 0) {
        // Stored before the room is handed over, so a refused endpoint is not offered again on
        // every pump, only once some announced field changes.
        g_lan.beacon_last = b;
        if (qnet_lan_beacon_publish_set_room(g_lan.pub, &b) != 0) {
            if (!g_said_not_private++)
                qnh_log("qarn_netplay: LAN room endpoint %s is not a private IPv4 address; not announcing it to the "
                        "LAN",
                        r.host_endpoint);
            return;
        }
        qnh_log("qarn_netplay: announcing LAN room %s on UDP %d", r.host_endpoint, QNET_LAN_BEACON_PORT);
    }
    qnet_lan_beacon_publish_tick(g_lan.pub);
}

// Adds a line to the ring. While there is room it goes behind the newest line; when full it
// replaces the oldest and the head moves on. With a capacity of 4, head 0 and count 4, the new
// line lands in slot 0 and head becomes 1, so index 0 now reads slot 1.
void lan_chat_push(const char* sender, const char* name, const char* text) {
    int at;
    if (g_lan.chat_count == QNH_LAN_CHAT_LINES) {
        at = g_lan.chat_head;
        g_lan.chat_head = (g_lan.chat_head + 1) % QNH_LAN_CHAT_LINES;
    } else {
        at = (g_lan.chat_head + g_lan.chat_count++) % QNH_LAN_CHAT_LINES;
    }
    qnet_lobby_chat_line& l = g_lan.chat[at];
    std::memset(&l, 0, sizeof l);
    qnh_copy(l.from_player_id, sizeof l.from_player_id, sender);
    qnh_copy(l.from, sizeof l.from, name);
    qnh_copy(l.text, sizeof l.text, text);
    // Filtered after the copy, so the ring holds the filtered text and every later read returns
    // that.
    qnet_chat_filter_apply(l.text, sizeof l.text);
    const char* me = qnet_lobby_display_name();
    // Ownership goes by display name; with an empty local name no line is marked as own.
    l.mine = me[0] && name && std::strcmp(me, name) == 0;
    // The counter keeps rising when qnh_lan_chat_clear empties the ring, so numbers do not repeat
    // from one room to the next; only qnh_lan_reset takes it back to 0.
    l.seq = ++g_lan.chat_seq;
}

void lan_chat_drain() {
    qnet_lan_chat_line line;
    if (g_lan.hosting && g_lan.dhost) {
        while (qnet_lan_direct_host_take_chat(g_lan.dhost, &line))
            if (line.text[0]) lan_chat_push(line.from, line.name, line.text);
        if (qnet_lan_direct_host_take_swap_request(g_lan.dhost)) g_lan.swap_incoming = 1;
    } else if (g_lan.joined_direct && g_lan.dguest) {
        while (qnet_lan_direct_guest_take_chat(g_lan.dguest, &line))
            if (line.text[0]) lan_chat_push(line.from, line.name, line.text);
        int accepted = 0;
        // The outgoing swap ends as 2 when accepted and -1 when refused; 0 means there is none.
        if (qnet_lan_direct_guest_take_swap_result(g_lan.dguest, &accepted)) g_lan.swap_outgoing = accepted ? 2 : -1;
    }
}

void pump_listener() {
    if (g_listen) {
        qnet_lan_beacon_listen_pump(g_listen);
        return;
    }
    if (g_listen_tried) return;
    // Set before the open, so a failed bind is not retried on each pump. qnh_lan_close_listener
    // clears it and so allows another attempt.
    g_listen_tried = 1;
    if (qnet_lan_beacon_listen_open(&g_listen, QNET_LAN_BEACON_PORT) != 0) {
        qnh_log("qarn_netplay: LAN discovery listener could not bind UDP %d; rooms hosted on other machines will not "
                "be listed (Join Direct still works)",
                QNET_LAN_BEACON_PORT);
        return;
    }
    qnet_lan_beacon_listen_pump(g_listen);
}

// The Direct IP guest's socket into the room: START, KICK or CLOSE, RTT.
void pump_direct_guest() {
    // The cap of 64 bounds the work of one call, however much the host sends. The handle is tested
    // on each round, and a result of 0 or less ends the loop early.
    for (int i = 0; i < 64 && g_lan.dguest; ++i) {
        int32_t rtt = -1;
        int r = qnet_lan_direct_guest_pump(g_lan.dguest, &g_lan.room, &rtt);
        if (r == 1) g_lan.start_seen = 1;
        if (r == 2) {
            // This closes the guest socket and wipes the room, so the loop must not go on.
            qnh_lan_clear_joiner();
            return;
        }
        if (r == 3 && rtt >= 0) g_lan.rtt_ms = rtt;
        if (r <= 0) return;
    }
}

// A guest that took the hosted room's seat through the lobby file (same
// folder) is seated here too, and leaves when the file no longer shows it.
void sync_file_guest() {
    // A guest seated over the direct socket takes precedence; the file must not overwrite or
    // remove it.
    if (!g_lan.hosting || (g_lan.dhost && g_lan.dhost->guest_joined)) return;
    qnet_lan_room_desc r;
    // The lobby file may meanwhile describe another room, so its guest counts only when the
    // endpoint matches the hosted one.
    if (!read_file_room(&r) || std::strcmp(r.host_endpoint, g_lan.room.host_endpoint) != 0) return;
    if (!g_lan.room.guest_name[0] && r.guest_name[0]) {
        qnh_copy(g_lan.room.guest_name, sizeof g_lan.room.guest_name, r.guest_name);
        // Remembers that the name came from the file. Only such a guest is removed when the file
        // shows an empty seat.
        g_lan.file_guest = 1;
    } else if (g_lan.file_guest && !r.guest_name[0]) {
        g_lan.room.guest_name[0] = 0;
        g_lan.file_guest = 0;
    }
}

// Reopen and rejoin steps come first, so the guest handling below sees their result. A direct
// guest is then pumped, while a file guest rereads the lobby file.
void sync_lan_joiner() {
    qnh_lan_reopen_step();
    qnh_lan_rejoin_step();
    sync_file_guest();
    if (!g_lan.joined) return;
    if (g_lan.joined_direct) {
        if (g_lan.dguest && !g_lan.rejoin) pump_direct_guest();
        return;
    }
    qnet_lan_room_desc r;
    const char* me = qnet_lobby_display_name();
    // The file guest stays in the room as long as the file names it. An empty local name accepts
    // any guest name, because qnh_lan_join then wrote the fallback "Player", which would not
    // match.
    if (read_file_room(&r) && r.guest_name[0] && (!me[0] || std::strcmp(me, r.guest_name) == 0)) {
        g_lan.room = r;
        return;
    }
    qnh_lan_clear_joiner();
}

// Clears flags, chat and the launch record but leaves the sockets, the room and rtt_ms alone.
// qnh_lan_create relies on this, since it calls here after it has filled the room and opened the
// host socket.
void reset_room_state() {
    qnh_lan_chat_clear();
    g_lan.swap_outgoing = g_lan.swap_incoming = g_lan.start_seen = 0;
    g_lan.hosting = g_lan.joined = g_lan.joined_direct = g_lan.file_guest = 0;
    g_lan.peer_endpoint[0] = 0;
    g_lan.rejoin = g_lan.reopen = g_lan.launch_closed_dhost = 0;
    g_lan.rejoin_deadline_ms = g_lan.reopen_next_ms = 0;
    std::memset(&g_lan.launch, 0, sizeof g_lan.launch);
}

// The first local IPv4 address for a "0.0.0.0:" endpoint: 1 when found.
int first_local_address(char* out, size_t size) {
    qnet_ipv4_row rows[4];
    if (qnet_ipv4_enumerate(rows, 4) <= 0 || !rows[0].address[0]) return 0;
    qnh_copy(out, size, rows[0].address);
    return 1;
}

void fill_created_room(const char* room_name, const char* endpoint, const char* password) {
    qnet_lan_room_desc& r = g_lan.room;
    std::memset(&r, 0, sizeof r);
    // The name is the one given, else the configured title, else "LAN Lobby".
    const char* name = room_name && room_name[0] ? room_name : g_qnh.h.title && g_qnh.h.title[0] ? g_qnh.h.title
                                                                                                : "LAN Lobby";
    qnh_copy(r.name, sizeof r.name, name);
    qnh_copy(r.game, sizeof r.game, qnh_game_name());
    qnh_copy(r.version, sizeof r.version, qnh_game_version());
    char ep[96], addr[16];
    qnh_copy(ep, sizeof ep, endpoint);
    if (std::strncmp(endpoint, "0.0.0.0:", 8) == 0 && first_local_address(addr, sizeof addr))
        std::snprintf(ep, sizeof ep, "%s:%s", addr, endpoint + 8);
    qnh_copy(r.host_endpoint, sizeof r.host_endpoint, ep[0] ? ep : "127.0.0.1:7777");
    qnh_copy(r.host_name, sizeof r.host_name, qnh_lan_display_name("Host"));
    qnh_copy(r.password, sizeof r.password, password);
    r.session_variant = g_qnh.session_variant;
    r.input_delay = qnh_clamp_delay(g_qnh.input_delay);
    r.rollback = g_qnh.rollback != 0;
    r.input_prediction = qnh_map_prediction(g_qnh.input_prediction);
    // Must follow the memset above, because it writes mod_plan straight into the same g_lan.room.
    qnh_lan_fill_mod_set();
}

}  // namespace

const char* qnh_lan_display_name(const char* fallback) {
    const char* me = qnet_lobby_display_name();
    return me[0] ? me : fallback;
}

// A relative name is resolved once through the host's callback and cached in g_lan.path until
// qnh_lan_reset. If resolving fails the plain name is returned and the next call tries again.
const char* qnh_lan_path(void) {
    const char* name = default_lobby_file();
    if (absolute_name(name)) return name;
    if (!g_lan.path[0] && g_qnh.h.path_resolve) {
        char buf[sizeof g_lan.path] = {0};
        if (g_qnh.h.path_resolve(g_qnh.h.user_data, name, buf, sizeof buf) && buf[0]) {
            // Terminates the buffer even if the callback filled it to the last byte, since the
            // whole array is copied into the cache.
            buf[sizeof buf - 1] = 0;
            std::memcpy(g_lan.path, buf, sizeof buf);
        }
    }
    return g_lan.path[0] ? g_lan.path : name;
}

void qnh_lan_notify_room_caps(void) {
    if (!g_lan.dhost) return;
    qnet_lan_direct_host_notify_room(g_lan.dhost, &g_lan.room);
    qnet_lan_direct_host_notify_caps(g_lan.dhost, &g_lan.room);
}

// Sends the room to a direct guest first, then writes the lobby file. The result reports the file
// write alone, so 1 does not mean that a guest received anything.
int qnh_lan_publish(void) {
    qnh_lan_notify_room_caps();
    return qnet_lan_lobby_publish(qnh_lan_path(), &g_lan.room) == 0;
}

// Flattens the active mod set to one line: runs of line breaks become a single ';', with none at
// the start or end. "a\r\n\nb\n" becomes "a;b". With no mod operations or an empty set the field
// stays empty.
void qnh_lan_fill_mod_set(void) {
    char* field = g_lan.room.mod_plan;
    field[0] = 0;
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    if (!m) return;
    if (m->set_cosmetic_allow) m->set_cosmetic_allow(m->user_data, nullptr);
    if (!m->effective_set) return;
    char set[1024] = {0};
    int len = m->effective_set(m->user_data, set, sizeof set);
    // 1023 characters are the most that fit the buffer with a terminator. A longer set is replaced
    // by a marker instead of being cut, since a cut set would pass for a different, shorter one.
    if (len > 1023) {
        qnh_copy(field, sizeof g_lan.room.mod_plan, "(plan-too-large)");
        return;
    }
    if (len <= 0) return;
    set[sizeof set - 1] = 0;
    size_t n = 0;
    const size_t cap = sizeof g_lan.room.mod_plan - 1;  // 511
    for (const char* p = set; *p; ++p) {
        if (*p == '\n' || *p == '\r') {
            if (n > 0 && field[n - 1] != ';') {
                // Checked before each write so that one byte is left for the terminator; running
                // over discards the partial text for the marker.
                if (n == cap) goto too_large;
                field[n++] = ';';
            }
            continue;
        }
        if (n == cap) goto too_large;
        field[n++] = *p;
    }
    if (n > 0 && field[n - 1] == ';') --n;
    field[n] = 0;
    return;
too_large:
    qnh_copy(field, sizeof g_lan.room.mod_plan, "(plan-too-large)");
}

void qnh_lan_chat_clear(void) {
    std::memset(g_lan.chat, 0, sizeof g_lan.chat);
    g_lan.chat_head = g_lan.chat_count = 0;
}

// Closes the room's own sockets only. The discovery listener is left open so that other rooms can
// still be listed.
void qnh_lan_close_sockets(void) {
    qnet_lan_direct_host_close(&g_lan.dhost);
    qnet_lan_direct_guest_close(&g_lan.dguest);
    qnet_lan_beacon_close(&g_lan.pub);
}

void qnh_lan_listen_text(char* out, size_t size) {
    std::snprintf(out, size, "0.0.0.0:%s", port_text(g_lan.room.host_endpoint));
}

// Takes a guest out of its room, whether it was kicked, the room closed or the file dropped its
// name. The leave notice has to go out before the sockets close. The result is always 0.
int qnh_lan_clear_joiner(void) {
    if (g_lan.joined_direct && g_lan.dguest) qnet_lan_direct_guest_leave(g_lan.dguest);
    qnh_lan_close_sockets();
    g_lan.swap_outgoing = g_lan.swap_incoming = 0;
    std::memset(&g_lan.beacon_last, 0, sizeof g_lan.beacon_last);
    std::memset(&g_lan.room, 0, sizeof g_lan.room);
    qnh_lan_chat_clear();
    g_lan.joined = g_lan.joined_direct = 0;
    g_lan.rejoin = 0;
    g_lan.rejoin_deadline_ms = 0;
    g_lan.peer_endpoint[0] = 0;
    std::memset(&g_lan.launch, 0, sizeof g_lan.launch);
    g_lan.rtt_ms = -1;
    return 0;
}

void qnh_lan_sync(void) { sync_lan_joiner(); }

// Seam of the table.

void qnh_lan_reset(void) {
    // The sockets must be closed before the memset, which would otherwise drop their handles.
    qnh_lan_close_sockets();
    std::memset(&g_lan, 0, sizeof g_lan);
    // -1 means no round trip has been measured; the 0 left by the memset would be shown as a real
    // latency.
    g_lan.rtt_ms = -1;
}

int qnh_lan_active(void) { return g_lan.hosting || g_lan.joined; }
int qnh_lan_is_host(void) { return g_lan.hosting; }
int qnh_lan_is_guest(void) { return !g_lan.hosting && g_lan.joined; }

int qnh_lan_file_row(QarnLauncherCNetplayLobby* row) {
    qnet_lan_room_desc r;
    // The host answers from memory, so its row does not depend on the lobby file being readable. A
    // null row just asks whether there is a room.
    if (g_lan.hosting) r = g_lan.room;
    else if (!read_file_room(&r)) return 0;
    if (row) fill_room_row(r, row);
    return 1;
}

int qnh_lan_beacon_count(void) {
    char skip[64];
    // Count and get must leave out the same endpoint, or the indices of one would not fit the rows
    // of the other.
    file_row_endpoint(skip, sizeof skip);
    int n = 0;
    while (fill_beacon_row(n, skip, nullptr)) ++n;
    return n;
}

int qnh_lan_beacon_get(int n, QarnLauncherCNetplayLobby* row) {
    char skip[64];
    file_row_endpoint(skip, sizeof skip);
    return fill_beacon_row(n, skip, row);
}

void qnh_lan_pump(void) {
    lan_chat_drain();
    pump_listener();
    beacon_publish_step();
    ++g_lan.pump_calls;
    // Pings go out on every 60th pump (calls 60, 120 and so on), so their rate follows how often
    // the launcher pumps.
    const bool ping = g_lan.pump_calls % 60 == 0;
    if (g_lan.hosting && g_lan.dhost) {
        int32_t rtt = -1;
        // A nonzero result has the room published again. Clearing file_guest hands the seat to the
        // direct socket, so sync_file_guest will not empty it later.
        if (qnet_lan_direct_host_pump(g_lan.dhost, &g_lan.room, &rtt)) {
            g_lan.file_guest = 0;
            qnh_lan_publish();
        }
        if (rtt >= 0) g_lan.rtt_ms = rtt;
        if (ping) qnet_lan_direct_host_ping(g_lan.dhost);
    } else if (g_lan.joined_direct && g_lan.dguest && !g_lan.rejoin && ping) {
        qnet_lan_direct_guest_ping(g_lan.dguest);
    }
    sync_lan_joiner();
}

// The mode flags choose who is told: a host notifies its guest and gives up the file, a direct
// guest notifies the host, a file guest gives up its seat in the file. They are therefore reset
// last.
void qnh_lan_leave(void) {
    if (g_lan.hosting) {
        if (g_lan.dhost) qnet_lan_direct_host_notify_close(g_lan.dhost);
        qnet_lan_lobby_leave(qnh_lan_path(), 1);
    } else if (g_lan.joined_direct) {
        if (g_lan.dguest) qnet_lan_direct_guest_leave(g_lan.dguest);
    } else if (g_lan.joined) {
        qnet_lan_lobby_leave(qnh_lan_path(), 0);
    }
    qnh_lan_close_sockets();
    std::memset(&g_lan.room, 0, sizeof g_lan.room);
    std::memset(&g_lan.beacon_last, 0, sizeof g_lan.beacon_last);
    reset_room_state();
}

int qnh_lan_create(const char* name, char* endpoint, const char* password, const void*, int seats) {
    // Asking for more seats is not an error: the room is still created with two, and runtime_error
    // carries the reason to the launcher.
    if (seats > 2) {
        qnh_log("netplay: LAN / Direct IP rooms are TWO seats in this build (qarn-net lan_lobby / lan_direct carry "
                "one joiner); asked for %d, creating a two-seat room. Host online for more players.",
                seats);
        qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, "lan_two_seats_only");
    }
    g_qnh.max_slots = 2;
    // The endpoint is also an output: an empty buffer receives the default, so it must hold at
    // least 64 bytes.
    if (endpoint && !endpoint[0]) qnh_copy(endpoint, 64, "127.0.0.1:7777");
    qnh_lan_close_sockets();
    // Forgetting the last announcement makes the next beacon step hand the room to the newly
    // opened publisher, even if nothing in it changed.
    std::memset(&g_lan.beacon_last, 0, sizeof g_lan.beacon_last);
    fill_created_room(name, endpoint ? endpoint : "", password ? password : "");
    // The lobby file is the one thing creation cannot do without; if it fails, hosting is not set
    // and no listen socket is opened.
    if (!qnh_lan_publish()) return -1;
    char listen[80];
    qnh_lan_listen_text(listen, sizeof listen);
    // A failed listen is not fatal. The room is hosted without a direct socket, which means no LAN
    // announcement and no chat, and guests can come only through the file.
    if (qnet_lan_direct_host_open(&g_lan.dhost, listen, &g_lan.room) != 0)
        qnh_log("qarn_netplay: Direct IP listen failed on %s — same-machine file join still works; remote Join Direct "
                "will time out",
                listen);
    reset_room_state();
    g_lan.hosting = 1;
    g_lan.rtt_ms = -1;
    g_lan.session_last = 0;
    qnh_copy(g_qnh.resume_endpoint, sizeof g_qnh.resume_endpoint, g_lan.room.host_endpoint);
    return 0;
}

// Tries the direct socket first and falls back to the lobby file. Any earlier room state is
// dropped beforehand, so after a failed join the player is in no room.
int qnh_lan_join(const char* room_id, const char* password, const char* bind) {
    std::memset(&g_lan.launch, 0, sizeof g_lan.launch);
    qnh_lan_close_sockets();
    std::memset(&g_lan.beacon_last, 0, sizeof g_lan.beacon_last);
    reset_room_state();
    qnh_copy(g_lan.password, sizeof g_lan.password, password);
    qnh_copy(g_lan.bind, sizeof g_lan.bind, bind);
    const char* ep = room_id + 4;
    const char* who = qnh_lan_display_name("Player");
    qnet_lan_room_desc r;
    qnet_lan_direct_guest* g = nullptr;
    int rc = qnet_lan_direct_guest_join(ep, qnh_game_name(), qnh_game_version(), g_lan.password, who,
                                        g_lan.bind[0] ? g_lan.bind : nullptr, 2500, &r, &g);
    if (rc == 0) {
        g_lan.room = r;
        // g_lan takes over the handle here; qnh_lan_close_sockets releases it.
        g_lan.dguest = g;
        g_lan.joined = g_lan.joined_direct = 1;
        qnh_copy(g_lan.peer_endpoint, sizeof g_lan.peer_endpoint, ep);
        qnh_copy(g_qnh.resume_endpoint, sizeof g_qnh.resume_endpoint, ep);
        return 0;
    }
    // This refusal is final and is returned as -2 without trying the file; any other direct
    // failure goes on to the lobby file.
    if (rc == -3) return -2;
    rc = qnet_lan_lobby_join(qnh_lan_path(), qnh_game_name(), qnh_game_version(), g_lan.password, who, &r);
    // Maps the file's codes to the launcher's: -3 becomes -2, as on the direct route, -1 becomes
    // -3, and the rest become -1.
    if (rc != 0) return rc == -3 ? -2 : rc == -1 ? -3 : -1;
    g_lan.room = r;
    g_lan.joined = 1;
    qnh_copy(g_qnh.resume_endpoint, sizeof g_qnh.resume_endpoint, r.host_endpoint);
    qnh_copy(g_lan.peer_endpoint, sizeof g_lan.peer_endpoint, ep[0] ? ep : r.host_endpoint);
    return 0;
}

// A full leave, so the peer is told and the lobby file is updated as well.
void qnh_lan_clear_modes(void) { qnh_lan_leave(); }

QarnLauncherCNetplayLaunch* qnh_lan_launch(void) { return &g_lan.launch; }

int qnh_lan_room_caps(qnet_lobby_match_caps* out) {
    if (!qnh_lan_active()) return 0;
    const qnet_lan_room_desc& r = g_lan.room;
    out->valid = 1;
    // A room delay of 1 or less counts as unset and gives the local setting, clamped; 5 stays 5
    // and 25 becomes 20.
    out->input_delay = r.input_delay > 1 ? (r.input_delay > 20 ? 20 : r.input_delay) : qnh_clamp_delay(g_qnh.input_delay);
    out->input_prediction = r.input_prediction;
    out->rollback = r.rollback != 0;
    out->session_variant = r.session_variant;
    qnh_copy(out->mod_set, sizeof out->mod_set, r.mod_plan);
    return 1;
}

void qnh_lan_close_listener(void) {
    qnet_lan_beacon_close(&g_listen);
    g_listen_tried = 0;
}

// Index 0 is the host and index 1 the guest seat, which is reported even when empty, with no name
// and ready 0. The host field is not written for index 1, so the row should arrive zeroed.
int qnh_lan_member_get(int index, QarnLauncherCNetplayMember* row) {
    const qnet_lan_room_desc& r = g_lan.room;
    if (index == 0) {
        row->slot = r.host_slot;
        row->ready = 1;
        row->host = 1;
        row->local = g_lan.hosting;
        qnh_copy(row->name, sizeof row->name, r.host_name);
        return 1;
    }
    if (index != 1) return 0;
    // The guest has the seat the host does not: host slot 0 gives 1, host slot 1 gives 0.
    row->slot = 1 - r.host_slot;
    row->ready = r.guest_name[0] != 0;
    row->local = !g_lan.hosting && g_lan.joined;
    qnh_copy(row->name, sizeof row->name, r.guest_name);
    if (r.guest_name[0] && g_lan.rtt_ms >= 0) row->latency_ms = g_lan.rtt_ms;
    return 1;
}

// The host counts as ready at all times, so an occupied guest seat is enough.
int qnh_lan_all_ready(void) { return g_lan.room.guest_name[0] != 0; }

int qnh_lan_chat_send(const char* text) {
    // Chat travels only over the direct socket. A guest that joined through the file has none and
    // gets -1, as does a guest whose rejoin is still pending.
    if ((g_lan.hosting && !g_lan.dhost) || (!g_lan.hosting && (!g_lan.dguest || g_lan.rejoin))) return -1;
    if (!text) return -1;
    const char* me = qnet_lobby_display_name();
    if (g_lan.hosting) return qnet_lan_direct_host_send_chat(g_lan.dhost, me, me[0] ? me : "Host", text);
    return qnet_lan_direct_guest_send_chat(g_lan.dguest, me, text);
}

int qnh_lan_chat_count(void) {
    // During a rejoin the count reads 0 while the lines stay in the ring, so they show again
    // afterwards. qnh_lan_chat_get takes its bound from here and follows suit.
    if ((g_lan.hosting && !g_lan.dhost) || (!g_lan.hosting && (!g_lan.dguest || g_lan.rejoin))) return 0;
    return g_lan.chat_count;
}

int qnh_lan_chat_get(int index, QarnLauncherCNetplayChat* row) {
    if (index < 0 || index >= qnh_lan_chat_count()) return 0;
    // Index 0 is the oldest line; adding the head and wrapping turns the index into a slot.
    const qnet_lobby_chat_line& l = g_lan.chat[(g_lan.chat_head + index) % QNH_LAN_CHAT_LINES];
    qnh_copy(row->name, sizeof row->name, l.from);
    qnh_copy(row->account, sizeof row->account, l.from_player_id);
    qnh_copy(row->text, sizeof row->text, l.text);
    row->own = l.mine;
    row->sequence = l.seq;
    return 1;
}
