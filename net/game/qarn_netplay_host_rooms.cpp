// Rooms of the netplay host glue: the merged room list with its debug line,
// create and join, the create screen's limits, local and public addresses,
// matchmaking, members, seats, spectators, ready and start, and the seat
// plan that turns lobby slots into session seats.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/game/qarn_netplay_host_internal.h"
#include "net/services/qnet_stun.h"

namespace {

// State private to this file. The first addr_count rows of addrs are valid; they are the snapshot
// that cb_local_address_get reads from. list_debug is -1 until the environment has been read, then
// 0 or 1. The logged_* values start at -1, so the first real counts differ from them and get
// logged.
struct rooms_state {
    qnet_ipv4_row addrs[16];
    int addr_count;
    int list_debug = -1;
    int logged_scope = -1, logged_server = -1, logged_file = -1, logged_beacons = -1;
};
rooms_state g_rooms;

// The result is either a literal or buf itself, so buf must live as long as the name is used. A
// scope of 7 comes back as "7", which lets the log show the raw value where effective_scope would
// fold it into 0.
const char* scope_name(int scope, char* buf, size_t size) {
    if (scope == 0) return "ANY";
    if (scope == 1) return "LAN";
    if (scope == 2) return "ONLINE";
    std::snprintf(buf, size, "%d", scope);
    return buf;
}

// An unknown scope lists as "any".
int effective_scope() { return g_qnh.list_scope == 1 || g_qnh.list_scope == 2 ? g_qnh.list_scope : 0; }

// The environment is read on the first call and the answer kept, so a later change of the variable
// has no effect. An unset or empty value counts as off, and so does one that starts with '0'; "1"
// or "yes" turns the debug line on.
int list_debug_on() {
    if (g_rooms.list_debug < 0) {
        const char* v = std::getenv("QARN_NETPLAY_LIST_DEBUG");
        if (!v || !v[0]) v = std::getenv("DAREDUDO_ZIRAZ_UZER_AZUZE");
        g_rooms.list_debug = v && v[0] && v[0] != '0';
    }
    return g_rooms.list_debug;
}

// Rows per source. The field order is also the order in which cb_list_get lays the sources end to
// end.
struct list_counts {
    int server, file, beacons;
};

// Scope 1 leaves out the server rows and scope 2 leaves out both LAN sources. cb_list_count and
// cb_list_get both rely on this function, which keeps the total and the index ranges in step.
list_counts count_sources() {
    int scope = effective_scope();
    QarnLauncherCNetplayLobby probe;
    list_counts c = {scope == 1 ? 0 : qnet_lobby_list_count(), 0, 0};
    if (scope != 2) {
        c.file = qnh_lan_file_row(&probe);
        c.beacons = qnh_lan_beacon_count();
    }
    return c;
}

// Logs one line when the scope or a count has moved since the last line, so a list polled every
// frame does not flood the log. The counts here are taken from each source whatever the scope is,
// so their sum can exceed what cb_list_count returns.
void log_list_change() {
    int server = qnet_lobby_list_count(), file = qnh_lan_file_row(nullptr), beacons = qnh_lan_beacon_count();
    if (g_qnh.list_scope == g_rooms.logged_scope && server == g_rooms.logged_server &&
        file == g_rooms.logged_file && beacons == g_rooms.logged_beacons)
        return;
    char buf[16];
    qnh_log("[lobby-list] scope=%s server_rows=%d local_registry=%d lan_beacons=%d version=\"%s\" strict=%d",
            scope_name(g_qnh.list_scope, buf, sizeof buf), server, file, beacons,
            g_qnh.h.game_version && g_qnh.h.game_version[0] ? g_qnh.h.game_version : "0.0.0",
            qnet_lobby_version_filter_strict());
    // Remember the raw scope, not the effective one, because the comparison above uses the raw one
    // too.
    g_rooms.logged_scope = g_qnh.list_scope;
    g_rooms.logged_server = server;
    g_rooms.logged_file = file;
    g_rooms.logged_beacons = beacons;
}

int32_t cb_request_list(void*) { return qnet_lobby_request_list(); }

int32_t cb_list_count(void*) {
    list_counts c = count_sources();
    if (list_debug_on()) log_list_change();
    return c.server + c.file + c.beacons;
}

// Fills a row from the lobby client's list. The caller has zeroed the row and checked that index
// lies within the server rows.
void server_row(int index, QarnLauncherCNetplayLobby* row) {
    qnet_lobby_info info;
    std::memset(&info, 0, sizeof info);
    qnet_lobby_list_get(index, &info);
    qnh_copy(row->id, sizeof row->id, info.lobby_id);
    qnh_copy(row->display_name, sizeof row->display_name, info.name);
    qnh_copy(row->game, sizeof row->game, info.game_name);
    qnh_copy(row->version, sizeof row->version, info.game_version);
    row->players = info.player_count;
    row->max_players = info.max_slots;
    row->password = info.has_password;
    int probing = 0;
    row->latency_ms = qnet_lobby_list_latency_ms(index, &probing);
    qnh_copy(row->country, sizeof row->country, info.host_country);
    row->allow_spectators = info.allow_spectators;
    row->max_spectators = info.max_spectators;
    row->spectator_count = info.spectator_count;
    // The latency is final once there is a measured value and no probe is still running; a
    // negative value means none is known yet.
    row->latency_final = row->latency_ms >= 0 && !probing;
}

// Maps one flat index onto server rows, then the registry file row, then beacons. With 3 server
// rows, 1 file row and 2 beacons, index 4 becomes 1 after the server rows and 0 after the file
// row, so it reads beacon 0. The counts are taken afresh on each call, so an index may name
// another room once a source has changed. Past the end the row stays zeroed and the result is 0.
int32_t cb_list_get(void*, int32_t index, QarnLauncherCNetplayLobby* row) {
    if (!row || index < 0) return 0;
    std::memset(row, 0, sizeof *row);
    list_counts c = count_sources();
    if (index < c.server) {
        server_row(index, row);
        return 1;
    }
    index -= c.server;
    if (index < c.file) return qnh_lan_file_row(row);
    index -= c.file;
    if (index < c.beacons) return qnh_lan_beacon_get(index, row);
    return 0;
}

// Stores the value unchecked; effective_scope turns unknown values into "any" when the list is
// read.
int32_t cb_list_scope_set(void*, int32_t scope) {
    g_qnh.list_scope = scope;
    return 0;
}

// Refreshes the shared snapshot. A negative result counts as no addresses, and a result above 16
// is cut to the size of the array, so addr_count is a valid bound for addrs.
int enumerate_addresses() {
    int n = qnet_ipv4_enumerate(g_rooms.addrs, 16);
    g_rooms.addr_count = n < 0 ? 0 : std::min(n, 16);
    return g_rooms.addr_count;
}

// Gives the first enumerated address, and refreshes the snapshot behind cb_local_address_get as a
// side effect. Returns 1 when the copied text is not empty.
int32_t cb_local_ip(void*, char* out, int32_t size) {
    if (!out || size <= 0) return 0;
    if (enumerate_addresses() == 0) return 0;
    qnh_copy(out, (size_t)size, g_rooms.addrs[0].address);
    return out[0] != 0;
}

int32_t cb_local_address_get(void*, int32_t index, QarnLauncherCNetplayAddress* row) {
    // Index 0 takes a new snapshot and higher indexes read from it, so a caller has to walk the
    // rows from 0 upwards. That keeps one walk consistent even if an adapter comes or goes
    // meanwhile.
    if (index == 0) enumerate_addresses();
    if (!row || index < 0 || index >= g_rooms.addr_count) return 0;
    std::memset(row, 0, sizeof *row);
    qnh_copy(row->address, sizeof row->address, g_rooms.addrs[index].address);
    qnh_copy(row->adapter, sizeof row->adapter, g_rooms.addrs[index].name);
    return 1;
}

// The first success is kept in g_qnh.external_ip and answers later calls without network traffic.
// A failure is not kept, so the next call tries again and may wait for the timeout again. On
// failure the buffer gets a text to show while the result is still 0. A null buffer still fills
// the cache.
int32_t cb_external_ip(void*, char* out, int32_t size) {
    if (!g_qnh.external_ip[0]) {
        qnet_external_ipv4_config cfg;
        qnet_external_ipv4_config_init(&cfg);
        cfg.timeout_ms = 900;
        char found[64] = {0};
        if (qnet_external_ipv4_discover(&cfg, found, sizeof found) != 0) {
            if (out && size > 0) qnh_copy(out, (size_t)size, "Unavailable");
            return 0;
        }
        qnh_copy(g_qnh.external_ip, sizeof g_qnh.external_ip, found);
    }
    if (!out || size <= 0) return 0;
    qnh_copy(out, (size_t)size, g_qnh.external_ip);
    return out[0] != 0;
}

// Turns the requested room size into one the game supports: at least 2, at most the online limit,
// or the general player limit when no online one is set, or 2 when neither is. A request for 6
// with no online limit and a general limit of 4, which the clamp leaves as it is, gives 4.
int create_seats(int requested) {
    if (requested < 2) return 2;
    int limit = g_qnh.h.online_max_players > 0 ? g_qnh.h.online_max_players
                : g_qnh.h.max_players > 0     ? g_qnh.h.max_players
                                              : 2;
    return std::min(requested, qnh_clamp_players(limit));
}

// Opens a LAN or an online room. endpoint is both input and output: an empty one is filled with
// the default, so it must be writable and hold at least 64 bytes. A null endpoint fails with -1.
int32_t cb_create(void*, const char* room_name, char* endpoint, const char* password, const void* ctx, int32_t lan,
                  int32_t seats) {
    qnet_lobby_match_caps caps;
    qarn_netplay_default_caps(ctx, &caps);
    g_qnh.max_slots = create_seats(seats);
    if (!endpoint) return -1;
    // The LAN default is the loopback address, while the online default binds to all interfaces.
    if (!endpoint[0]) qnh_copy(endpoint, 64, lan ? "127.0.0.1:7777" : "0.0.0.0:7777");
    // Clear the launch data of an earlier LAN match, so that it cannot be taken for the start of
    // this room. cb_join does the same.
    std::memset(qnh_lan_launch(), 0, sizeof(QarnLauncherCNetplayLaunch));
    // The LAN side receives the seat count as requested, not the limited value stored in
    // max_slots.
    if (lan) return qnh_lan_create(room_name, endpoint, password, ctx, seats);
    // Any LAN room has to be left before going online, because the callbacks below send their
    // calls to the LAN side for as long as qnh_lan_active() holds.
    qnh_lan_leave();
    const char* name = room_name && room_name[0]   ? room_name
                       : g_qnh.h.title              ? g_qnh.h.title
                                                    : "Netplay Lobby";
    const char* game = g_qnh.h.game_name && g_qnh.h.game_name[0] ? g_qnh.h.game_name : "Game";
    const char* ver = g_qnh.h.game_version && g_qnh.h.game_version[0] ? g_qnh.h.game_version : "0.0.0";
    return qnet_lobby_create(name, game, ver, password ? password : "", endpoint, &caps, g_qnh.max_slots);
}

// The "lan:" prefix of a room id decides the route. Every other id, a null one included, goes to
// the lobby client after the LAN modes are cleared, so later calls are not answered by the LAN
// side.
int32_t cb_join(void*, const char* room_id, const char* password, const char* bind) {
    std::memset(qnh_lan_launch(), 0, sizeof(QarnLauncherCNetplayLaunch));
    if (room_id && std::strncmp(room_id, "lan:", 4) == 0) return qnh_lan_join(room_id, password, bind);
    qnh_lan_clear_modes();
    return qnet_lobby_join(room_id, password ? password : "", bind);
}

// Without an online limit this gives 0 instead of falling back to the general player limit, as
// create_seats does.
int32_t cb_create_max_slots(void*, int32_t lan) {
    if (lan) return 2;
    return g_qnh.h.online_max_players <= 0 ? 0 : qnh_clamp_players(g_qnh.h.online_max_players);
}

// -1 means that the game has no preference. With rollback_below_seats at 3, a room of 2 seats
// gives 1 and a room of 3 gives 0.
int32_t cb_create_default_rollback(void*, int32_t seats) {
    if (g_qnh.h.rollback_below_seats <= 0) return -1;
    return seats < g_qnh.h.rollback_below_seats ? 1 : 0;
}

// Matchmaking.
int32_t cb_automatch_available(void*) {
    // Asking for availability also fetches the rulesets: while connected with an empty list, each
    // call sends the request again until some have arrived.
    if (qnet_lobby_connected() && qnet_lobby_automatch_ruleset_count() == 0) qnet_lobby_automatch_request_rulesets();
    return qnet_lobby_automatch_available();
}

int32_t cb_automatch_ruleset_count(void*) { return qnet_lobby_automatch_ruleset_count(); }

// The row is zeroed before the read, so a failed read leaves an empty row, not old data. The
// player count is fixed at 2 for every ruleset.
int32_t cb_automatch_ruleset_get(void*, int32_t index, QarnLauncherCNetplayRuleset* row) {
    if (!row) return 0;
    std::memset(row, 0, sizeof *row);
    qnet_automatch_ruleset r;
    std::memset(&r, 0, sizeof r);
    if (!qnet_lobby_automatch_ruleset_get(index, &r)) return 0;
    qnh_copy(row->id, sizeof row->id, r.id);
    qnh_copy(row->label, sizeof row->label, r.label);
    qnh_copy(row->caps_summary, sizeof row->caps_summary, r.caps_summary);
    qnh_copy(row->game_version, sizeof row->game_version, r.game_version);
    row->players = 2;
    return 1;
}

// The ruleset the queue names: the first with that id; "" the first; null
// the first one that can be read. 1 when found.
int find_ruleset(const char* id, qnet_automatch_ruleset* out) {
    // After a result of 0, *out may still hold the last ruleset that was looked at, so callers
    // must go by the result and not by the contents.
    std::memset(out, 0, sizeof *out);
    // An empty id tries index 0 and nothing else; a null id goes through the loop and skips
    // rulesets that cannot be read.
    if (id && !id[0]) return qnet_lobby_automatch_ruleset_get(0, out);
    int n = qnet_lobby_automatch_ruleset_count();
    for (int i = 0; i < n; ++i) {
        std::memset(out, 0, sizeof *out);
        if (qnet_lobby_automatch_ruleset_get(i, out) && (!id || std::strcmp(out->id, id) == 0)) return 1;
    }
    return 0;
}

// Hands the reason to the lobby client and returns -1, so the queue callback can refuse with a
// text in a single return.
int refuse_locally(const char* text) {
    qnet_lobby_automatch_refuse_local(text);
    return -1;
}

// Queues for a match after the local checks, in this order: the mod list, the game's own gate, the
// length of the exemptions. The first one that refuses ends the call with -1, and nothing is sent
// to the server. Without mod operations both mod checks are skipped.
int32_t cb_automatch_queue(void*, const char* ruleset_id) {
    qnet_automatch_ruleset rs;
    int found = find_ruleset(ruleset_id, &rs);
    const char* allow = found ? rs.match_caps.mod_cosmetic_allow : "";
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    void* mu = m ? m->user_data : nullptr;
    // The ruleset's allow list is set before first_unapproved is asked, so the answer can take it
    // into account. When no ruleset was found the list is empty, which replaces one left from an
    // earlier queue.
    if (m && m->set_cosmetic_allow) m->set_cosmetic_allow(mu, allow);
    if (m && m->first_unapproved) {
        char name[512] = {0};
        if (m->first_unapproved(mu, name, sizeof name) > 0 && name[0]) {
            // The name comes from a callback, so it is terminated here in any case and cut at the
            // first line break: "A\nB" is reported as "A". With at most 511 characters it fits
            // into text together with the sentence.
            name[sizeof name - 1] = 0;
            if (char* nl = std::strchr(name, '\n')) *nl = 0;
            char text[600];
            std::snprintf(text, sizeof text, "%s is not on this queue's approved list", name);
            return refuse_locally(text);
        }
    }
    // An id given by the caller is passed on as it is, even an empty one; just a null id is
    // replaced by that of the ruleset found.
    const char* id = ruleset_id ? ruleset_id : found ? rs.id : "";
    if (g_qnh.h.automatch_gate) {
        char reason[160] = {0};
        // A nonzero result refuses the queue. The gate may leave reason empty, in which case the
        // standard sentence is used.
        if (g_qnh.h.automatch_gate(g_qnh.h.user_data, id, reason, sizeof reason)) {
            reason[sizeof reason - 1] = 0;
            return refuse_locally(reason[0] ? reason : "Turn off sim-affecting mods to queue");
        }
    }
    char exempt[768] = {0};
    if (m && m->exemptions) {
        int n = m->exemptions(mu, exempt, sizeof exempt);
        // The buffer holds 767 characters and the terminator. A longer list is refused, because a
        // shortened one would declare fewer exemptions than the player has.
        if (n > 767 || std::strlen(exempt) > 767) return refuse_locally("too many mod exemptions to declare to the server");
    }
    // The second argument tells the server side whether mod operations exist at all, which an
    // empty exemption list alone would not show. Any nonzero result becomes -1.
    return qnet_lobby_automatch_queue(id, m != nullptr, exempt) != 0 ? -1 : 0;
}

int32_t cb_automatch_cancel(void*) { return qnet_lobby_automatch_cancel(); }
int32_t cb_automatch_state(void*) { return qnet_lobby_automatch_state(); }
int32_t cb_automatch_queued_secs(void*) { return qnet_lobby_automatch_queued_secs(); }
int32_t cb_automatch_pool(void*) { return qnet_lobby_automatch_pool(); }
int32_t cb_automatch_accept(void*, int32_t accept) { return qnet_lobby_automatch_accept(accept); }
const char* cb_automatch_error(void*) { return qnet_lobby_automatch_error(); }

int32_t cb_automatch_found_get(void*, QarnLauncherCNetplayFound* row) {
    qnet_automatch_found f;
    std::memset(&f, 0, sizeof f);
    // With no match found the row is left untouched, so the caller must not read it after a 0.
    if (!row || !qnet_lobby_automatch_found_get(&f)) return 0;
    std::memset(row, 0, sizeof *row);
    qnh_copy(row->opponent, sizeof row->opponent, f.opponent);
    qnh_copy(row->opponent_country, sizeof row->opponent_country, f.opponent_country);
    qnh_copy(row->ruleset_id, sizeof row->ruleset_id, f.ruleset_id);
    // An estimate of 0 or less is passed on as -1, so it is not shown as a perfect connection.
    row->est_rtt_ms = f.est_rtt_ms > 0 ? f.est_rtt_ms : -1;
    row->accept_secs = f.accept_secs;
    return 1;
}

// Members, seats and spectators (LAN branches go through the seam).
// True in a LAN room, after the joiner's view of it was brought up to date.
bool lan_synced() {
    // The state is asked for again after the sync, because bringing the room up to date may also
    // end it.
    if (qnh_lan_active()) qnh_lan_sync();
    return qnh_lan_active();
}

int32_t cb_in_lobby(void*) { return lan_synced() ? 1 : qnet_lobby_in_lobby(); }
int32_t cb_is_host(void*) { return qnh_lan_active() ? qnh_lan_is_host() : qnet_lobby_is_host(); }
// A LAN room reports its two seats here, whether or not the second is taken.
int32_t cb_member_count(void*) { return lan_synced() ? 2 : qnet_lobby_member_count(); }

int32_t cb_member_get(void*, int32_t index, QarnLauncherCNetplayMember* row) {
    if (!row) return 0;
    std::memset(row, 0, sizeof *row);
    // The latency is set to unknown before the LAN branch, so a LAN row that leaves the field
    // alone does not read as 0 ms.
    row->latency_ms = -1;
    qnet_lobby_member m;
    std::memset(&m, 0, sizeof m);
    if (lan_synced()) return qnh_lan_member_get(index, row);
    if (!qnet_lobby_member_get(index, &m)) return 0;
    row->slot = m.slot;
    qnh_copy(row->name, sizeof row->name, m.display_name);
    row->ready = m.ready;
    row->host = qnet_lobby_member_is_host(&m);
    row->latency_ms = qnet_lobby_member_latency_ms(m.slot);
    const char* me = qnet_lobby_player_id();
    // Both ids must be non-empty; otherwise two members without an id would compare equal and a
    // stranger would be marked as the local player.
    row->local = me[0] && m.player_id[0] && std::strcmp(me, m.player_id) == 0;
    row->spectator = m.spectator;
    qnh_copy(row->country, sizeof row->country, m.country);
    // The call also fills the missing counts and the text; mods_known tells whether they mean
    // anything.
    row->mods_known = qnet_lobby_member_mod_readiness(index, &row->packages_missing, &row->files_missing,
                                                      row->missing_text, sizeof row->missing_text);
    return 1;
}

int32_t cb_move_member(void*, int32_t from, int32_t to) {
    return qnh_lan_active() ? qnh_lan_move_member(from, to) : qnet_lobby_move(from, to);
}
int32_t cb_kick_member(void*, int32_t slot) { return qnh_lan_active() ? qnh_lan_kick(slot) : qnet_lobby_kick(slot); }
int32_t cb_local_ready(void*) { return qnh_lan_active() ? 1 : qnet_lobby_local_ready(); }
int32_t cb_all_ready(void*) { return lan_synced() ? qnh_lan_all_ready() : qnet_lobby_all_ready(); }
// LAN rooms have no ready switch for the local player: cb_local_ready answers 1 there, and setting
// it is accepted without effect.
int32_t cb_set_ready(void*, int32_t ready) { return qnh_lan_active() ? 0 : qnet_lobby_set_ready(ready); }

// Online, the caps are built anew from ctx, so the match starts with the settings as they are now
// and not as they were when the room was created.
int32_t cb_request_start(void*, const void* ctx) {
    if (qnh_lan_active()) return qnh_lan_request_start(ctx);
    qnet_lobby_match_caps caps;
    qarn_netplay_default_caps(ctx, &caps);
    return qnet_lobby_request_start(&caps);
}

int32_t cb_seat_move_self(void*, int32_t to) {
    return qnh_lan_active() ? qnh_lan_seat_move_self(to) : qnet_lobby_seat_move_self(to);
}
int32_t cb_seat_swap_request(void*, int32_t to) {
    return qnh_lan_active() ? qnh_lan_seat_swap_request(to) : qnet_lobby_seat_swap_request(to);
}

int32_t cb_seat_swap_incoming(void*, char* name, int32_t size, int32_t* seat) {
    if (qnh_lan_active()) return qnh_lan_seat_swap_incoming(name, size, seat);
    int s = -1;
    // A negative size is turned into 0 before the cast, since it would otherwise become a huge
    // unsigned length. When the lobby client sets no seat, the caller receives -1.
    int r = qnet_lobby_seat_swap_incoming(name, size > 0 ? (size_t)size : 0, &s);
    if (seat) *seat = s;
    return r;
}

int32_t cb_seat_swap_respond(void*, int32_t accept) {
    return qnh_lan_active() ? qnh_lan_seat_swap_respond(accept) : qnet_lobby_seat_swap_respond(accept);
}
int32_t cb_seat_swap_outgoing(void*) { return qnh_lan_active() ? qnh_lan_seat_swap_outgoing() : qnet_lobby_seat_swap_outgoing(); }

int32_t cb_seat_swap_clear(void*) {
    if (qnh_lan_active()) return qnh_lan_seat_swap_clear();
    qnet_lobby_seat_swap_clear();
    return 0;
}

// This pair handles the player's own preference; cb_lobby_allow_spectators tells what the current
// room allows, which is 0 in a LAN room.
int32_t cb_allow_spectators_get(void*) { return qnet_lobby_allow_spectators_pref(); }

int32_t cb_allow_spectators_set(void*, int32_t allow) {
    if (qnh_lan_active()) return -1;
    qnet_lobby_set_allow_spectators(allow);
    return 0;
}

int32_t cb_lobby_allow_spectators(void*) { return qnh_lan_active() ? 0 : qnet_lobby_allow_spectators(); }
int32_t cb_lobby_max_spectators(void*) { return qnh_lan_active() ? 0 : qnet_lobby_max_spectators(); }
int32_t cb_lobby_spectator_count(void*) { return qnh_lan_active() ? 0 : qnet_lobby_spectator_count(); }
int32_t cb_local_is_spectator(void*) { return qnh_lan_active() ? 0 : qnet_lobby_local_is_spectator(); }
int32_t cb_spectator_slot(void*, int32_t index) { return qnh_lan_active() ? -1 : qnet_lobby_spectator_slot(index); }

}  // namespace

// Empties the address snapshot, so index 0 has to be asked for again before higher ones answer.
// The debug switch and the last logged counts are kept.
void qnh_rooms_reset(void) { g_rooms.addr_count = 0; }

// Sets the room entries of the table and leaves all others as they are, so it can be combined with
// the other fill functions. t must not be null.
void qnh_fill_rooms(QarnLauncherCNetplayCallbacks* t) {
    t->request_list = cb_request_list;
    t->list_count = cb_list_count;
    t->list_get = cb_list_get;
    t->list_scope_set = cb_list_scope_set;
    t->local_ip = cb_local_ip;
    t->external_ip = cb_external_ip;
    t->local_address_get = cb_local_address_get;
    t->create = cb_create;
    t->join = cb_join;
    t->create_max_slots = cb_create_max_slots;
    t->create_default_rollback = cb_create_default_rollback;
    t->automatch_available = cb_automatch_available;
    t->automatch_ruleset_count = cb_automatch_ruleset_count;
    t->automatch_ruleset_get = cb_automatch_ruleset_get;
    t->automatch_queue = cb_automatch_queue;
    t->automatch_cancel = cb_automatch_cancel;
    t->automatch_state = cb_automatch_state;
    t->automatch_queued_secs = cb_automatch_queued_secs;
    t->automatch_pool = cb_automatch_pool;
    t->automatch_found_get = cb_automatch_found_get;
    t->automatch_accept = cb_automatch_accept;
    t->automatch_error = cb_automatch_error;
    t->in_lobby = cb_in_lobby;
    t->is_host = cb_is_host;
    t->member_count = cb_member_count;
    t->member_get = cb_member_get;
    t->move_member = cb_move_member;
    t->kick_member = cb_kick_member;
    t->local_ready = cb_local_ready;
    t->all_ready = cb_all_ready;
    t->set_ready = cb_set_ready;
    t->request_start = cb_request_start;
    t->seat_move_self = cb_seat_move_self;
    t->seat_swap_request = cb_seat_swap_request;
    t->seat_swap_incoming = cb_seat_swap_incoming;
    t->seat_swap_respond = cb_seat_swap_respond;
    t->seat_swap_outgoing = cb_seat_swap_outgoing;
    t->seat_swap_clear = cb_seat_swap_clear;
    t->allow_spectators_get = cb_allow_spectators_get;
    t->allow_spectators_set = cb_allow_spectators_set;
    t->lobby_allow_spectators = cb_lobby_allow_spectators;
    t->lobby_max_spectators = cb_lobby_max_spectators;
    t->lobby_spectator_count = cb_lobby_spectator_count;
    t->local_is_spectator = cb_local_is_spectator;
    t->spectator_slot = cb_spectator_slot;
}

// Copies the seat layout into the launch data. The plan's local_seat and seat_count are not
// copied, so the caller has to carry them over itself if it needs them.
void qarn_netplay_plan_to_launch(const qarn_netplay_seat_plan& plan, QarnLauncherCNetplayLaunch* launch) {
    launch->seat_table_valid = 1;
    std::memcpy(launch->seat_table, plan.seat_table, sizeof launch->seat_table);
    launch->plan_tail = plan.tail;
    launch->occupied_mask = uint32_t(plan.occupied_mask);
}

// Turns occupied lobby slots into session seats, in one of two layouts. With maps_slots_to_seats
// equal to 1 each slot keeps its number: slots 0 and 2 give seat count 3 and mask 5, with seat 1
// empty. Otherwise the host takes seat 0 and the rest follow in slot order: slots 3, 1, 5 with
// host 3 and local 5 give the table 3, 1, 5, local seat 2 and mask 7.
void qarn_netplay_plan_session_slots(const int32_t* slots, int count, int host_slot, int local_slot,
                                     int local_is_playing_host, int maps_slots_to_seats,
                                     qarn_netplay_seat_plan* plan) {
    // Start from an empty plan: -1 marks a free seat, and a local_seat still at -1 at the end
    // means that the local player has no seat. tail stays -1 in both layouts.
    for (int i = 0; i < 8; ++i) plan->seat_table[i] = -1;
    plan->local_seat = -1;
    plan->seat_count = 0;
    plan->occupied_mask = 0;
    plan->tail = -1;
    int list[8], n = 0;
    // Collect distinct slots from 0 to 7. A null array gives an empty list; values out of range
    // and duplicates are dropped, so one slot cannot take two seats.
    for (int i = 0; slots && i < count && n < 8; ++i) {
        int s = slots[i];
        if (s < 0 || s > 7) continue;
        if (std::find(list, list + n, s) == list + n) list[n++] = s;
    }
    // Sorting makes the result independent of the order in which members were listed, so peers
    // that see the same slots reach the same seats.
    if (n >= 2) std::sort(list, list + n);
    if (maps_slots_to_seats == 1) {
        int top = -1;
        for (int i = 0; i < n; ++i) {
            plan->seat_table[list[i]] = list[i];
            plan->occupied_mask |= 1 << list[i];
            top = std::max(top, list[i]);
            if (list[i] == local_slot) plan->local_seat = local_slot;
        }
        // The count reaches up to the highest used slot, gaps included, and is at least 2 even for
        // a single player in slot 0.
        plan->seat_count = std::max(top + 1, 2);
        return;
    }
    // The host gets seat 0 even if its slot is not in the list, which is why the loop below skips
    // that slot.
    plan->seat_table[0] = host_slot;
    if (local_is_playing_host) plan->local_seat = 0;
    int seats = 1;
    for (int i = 0; i < n && seats < 8; ++i) {
        if (list[i] == host_slot) continue;
        // A playing host already has seat 0, so its slot must not move local_seat again.
        if (list[i] == local_slot && !local_is_playing_host) plan->local_seat = seats;
        plan->seat_table[seats++] = list[i];
    }
    // A host alone still gets a session of two seats; seat 1 stays at -1 and the mask marks just
    // seat 0.
    if (seats == 1) {
        plan->seat_count = 2;
        plan->occupied_mask = 1;
    } else {
        // The seats are filled without gaps here, so the mask is simply the low bits: 3 seats give
        // 7.
        plan->seat_count = seats;
        plan->occupied_mask = (1 << seats) - 1;
    }
}
