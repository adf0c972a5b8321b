// The LAN-room variant of the netplay callback table: for a game that asks
// for binary LAN rooms of two to four seats (lan_room_seats 2..4), forty
// slots of a copy of the table run a room of the LAN room protocol while one
// is active and behave as the slots they replaced otherwise. The host lists
// its room in a small registry file (the LAN lobby file's path) and through
// the discovery beacon; after a match both sides reopen the room in the
// same role every 250 ms for up to 30000 ms.
//
// Invariants: the base slots are kept from the copied table and called when
// no room is active; the registry file is written whole with mode 0600 and
// removed only when it shows this host's room; an armed launch record closes
// the session, the registry entry and the beacon. Main thread only.
#include <cstdio>
#include <cstring>

#include "platform/qarn_atomic_file.h"
#include "net/core/qnet_platform.h"
#include "net/game/qarn_netplay_host_lan_internal.h"
#include "net/game/qarn_netplay_host_room4.h"
#include "net/services/qnet_chat_filter.h"
#include "net/services/qnet_lan_room.h"

namespace {

constexpr uint64_t kReopenRetryMs = 250;
constexpr uint64_t kReopenMs = 30000;
constexpr uint64_t kDeferredStartMs = 10000;

struct r4_state {
    int32_t active, host;
    qnet_lan_room* peer;
    qnet_lan_room_info last;
    char endpoint[64], bind[64], password[64];
    QarnLauncherCNetplayLaunch launch;
    int32_t reopen;
    uint64_t reopen_next, reopen_deadline;
    uint32_t published;
    qnet_lan_beacon* beacon;
    int32_t gate_ready = -1;
    uint32_t gate_configuration;
    uint32_t start_configuration;
    uint64_t start_deadline;
    char host_set[512], adopted_set[512];
    int32_t adopt_failed;
    QarnLauncherCNetplayChat chat[64];
    int32_t chat_head, chat_count, chat_sequence;
    char persisted_name[64];
};
r4_state g_r4;
QarnLauncherCNetplayCallbacks g_base;  // the slots the fillers replace

void set_error(const char* code) { qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, code); }

const char* error_word(int rc) {
    switch (rc) {
    case -2: return "lobby_full";
    case -3: return "bad_password";
    case -4: return "version_mismatch";
    case -6: return "lan_room_timeout";
    case -10: return "kicked";
    case -11: return "host_left";
    default: return "lan_room_failed";
    }
}

// The lobby display name, else the persisted one, else `fallback`.
const char* player_name(const char* fallback) {
    const char* me = qnet_lobby_display_name();
    if (me[0]) return me;
    if (g_qnh.h.name_load) {
        std::memset(g_r4.persisted_name, 0, sizeof g_r4.persisted_name);
        if (g_qnh.h.name_load(g_qnh.h.user_data, g_r4.persisted_name, sizeof g_r4.persisted_name) &&
            g_r4.persisted_name[0]) {
            g_r4.persisted_name[sizeof g_r4.persisted_name - 1] = 0;
            return g_r4.persisted_name;
        }
    }
    return fallback;
}

// The room's public state: live while a session is open, else the last seen.
const qnet_lan_room_info& info() { return g_r4.peer ? *qnet_lan_room_state(g_r4.peer) : g_r4.last; }

int occupied(const qnet_lan_room_info& i) {
    int n = 0;
    for (int s = 0; s < 4 && s < i.seats; ++s) n += i.members[s].id != 0;
    return n;
}

int local_seat() { return g_r4.peer ? qnet_lan_room_local_slot(g_r4.peer) : -1; }

bool own_row(const char* id) {
    char want[80];
    std::snprintf(want, sizeof want, "lr4:%s", g_r4.endpoint);
    return std::strcmp(id, want) == 0;
}

void unpublish() {
    QarnLauncherCNetplayLobby row;
    if (g_r4.host && qarn_netplay_room4_index(qnh_lan_path(), qnh_game_name(), qnh_game_version(), &row) &&
        own_row(row.id))
        std::remove(qnh_lan_path());
    qnet_lan_beacon_close(&g_r4.beacon);
    g_r4.published = 0;
}

void publish() {
    const qnet_lan_room_info& i = info();
    if (!g_r4.host || i.started) return;
    if (i.revision != g_r4.published) {
        char text[1024];
        const int n = std::snprintf(text, sizeof text, "QNET_LAN_ROOM_4\n%s\n%s\n%s\n%s\n%d %d %d\n",
                                    i.host_endpoint, i.game, i.version, i.name, occupied(i), i.seats,
                                    g_r4.password[0] ? 1 : 0);
        if (n > 0 && size_t(n) < sizeof text &&
            qarn_atomic_file_store_mode(qnh_lan_path(), text, size_t(n), 0600))
            g_r4.published = i.revision;
    }
    if (!g_r4.beacon && qnet_lan_beacon_publish_open(&g_r4.beacon, QNET_LAN_BEACON_PORT) != 0) return;
    qnet_lan_beacon_room b;
    std::memset(&b, 0, sizeof b);
    char id[80], name[80];
    std::snprintf(id, sizeof id, "lr4:%s", i.host_endpoint);
    std::snprintf(name, sizeof name, "%.63s", i.name);
    qnh_copy(b.room_id, sizeof b.room_id, id);
    qnh_copy(b.endpoint, sizeof b.endpoint, i.host_endpoint);
    qnh_copy(b.game, sizeof b.game, i.game);
    qnh_copy(b.version, sizeof b.version, i.version);
    qnh_copy(b.name, sizeof b.name, name);
    b.has_password = g_r4.password[0] != 0;
    b.players = occupied(i);
    b.max_players = i.seats;
    if (qnet_lan_beacon_publish_set_room(g_r4.beacon, &b) == 0) qnet_lan_beacon_publish_tick(g_r4.beacon);
}

void clear_chat() {
    std::memset(g_r4.chat, 0, sizeof g_r4.chat);
    g_r4.chat_head = g_r4.chat_count = 0;
}

void clear_all() {
    qnet_lan_room_close(&g_r4.peer);
    qnet_lan_beacon_close(&g_r4.beacon);
    const int32_t sequence = g_r4.chat_sequence;
    g_r4 = r4_state();
    g_r4.chat_sequence = sequence;
}

// Opens the session in this launcher's role: 0 or the negative result.
int room4_open(bool report) {
    int rc;
    if (g_r4.host) {
        rc = qnet_lan_room_host_open(&g_r4.peer, g_r4.bind, &g_r4.last, g_r4.password);
    } else {
        rc = qnet_lan_room_guest_open(&g_r4.peer, g_r4.bind, g_r4.endpoint, qnh_game_name(), qnh_game_version(),
                                      g_r4.password, player_name("Player"), g_qnh.h.lan_room_seats);
    }
    if (rc < 0 && report) set_error(error_word(rc));
    return rc < 0 ? rc : 0;
}

// The host's mod set as one line: 1 with `out` filled, 0 to skip this step.
int host_mod_line(char* out, size_t size) {
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    char set[1024] = {0};
    const int len = m->effective_set(m->user_data, set, sizeof set);
    if (len < 1 || len > 1023) return 0;
    set[sizeof set - 1] = 0;
    size_t n = 0;
    for (const char* p = set; *p; ++p) {
        if (*p == '\n' || *p == '\r') {
            if (n > 0 && out[n - 1] != ';') {
                if (n + 1 >= size) return 0;
                out[n++] = ';';
            }
            continue;
        }
        if (n + 1 >= size) return 0;
        out[n++] = *p;
    }
    if (n > 0 && out[n - 1] == ';') --n;
    out[n] = 0;
    return 1;
}

void mod_agreement() {
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    const qnet_lan_room_info& i = info();
    if (!m || i.started) return;
    if (g_r4.host) {
        char line[512];
        if (!m->effective_set || !host_mod_line(line, sizeof line)) return;
        if (std::strcmp(line, i.caps_text) == 0 || std::strcmp(line, g_r4.host_set) == 0) return;
        qnh_copy(g_r4.host_set, sizeof g_r4.host_set, line);
        if (qnet_lan_room_set_caps(g_r4.peer, i.input_delay, i.rollback, i.input_prediction, i.session_variant,
                                   line) != 0) {
            g_r4.host_set[0] = 0;
            return;
        }
        qnh_log("netplay: mod configuration changed - republishing to the LAN room");
        return;
    }
    if (!i.caps_text[0] || std::strcmp(i.caps_text, g_r4.adopted_set) == 0) return;
    qnh_copy(g_r4.adopted_set, sizeof g_r4.adopted_set, i.caps_text);
    g_r4.adopt_failed = 0;
    char plan[1024];
    if (qarn_netplay_mod_set_from_wire(i.caps_text, plan, sizeof plan) != 0) {
        g_r4.adopt_failed = 1;
        return;
    }
    char reason[160] = {0};
    if (m->check_set && m->check_set(m->user_data, plan, reason, sizeof reason) == 0) return;
    std::memset(reason, 0, sizeof reason);
    if (m->adopt_set && m->adopt_set(m->user_data, plan, reason, sizeof reason) == 0) {
        qnh_log("netplay: matched the host's mod configuration:\n%s", plan);
        return;
    }
    g_r4.adopt_failed = 1;
    reason[sizeof reason - 1] = 0;
    qnh_log("netplay: cannot match the host's mod set: %s", reason[0] ? reason : "(no reason given)");
}

void deferred_start() {
    if (!g_r4.start_configuration) return;
    const qnet_lan_room_info& i = info();
    if (i.configuration != g_r4.start_configuration || qnet_os_monotonic_ms() >= g_r4.start_deadline) {
        g_r4.start_configuration = 0;
        set_error("peer_not_ready");
        return;
    }
    if (!qnet_lan_room_all_ready(g_r4.peer)) return;
    g_r4.start_configuration = 0;
    const int rc = qnet_lan_room_start(g_r4.peer);
    if (rc < 0) set_error(error_word(rc));
}

void take_chat() {
    const qnet_lan_room_info& i = info();
    const int seat = local_seat();
    char self[16];
    std::snprintf(self, sizeof self, "lan:%08x", seat >= 0 && seat < 4 ? i.members[seat].id : 0u);
    qnet_lan_chat_line line;
    while (qnet_lan_room_take_chat(g_r4.peer, &line)) {
        int at;
        if (g_r4.chat_count == 64) {
            at = g_r4.chat_head;
            g_r4.chat_head = (g_r4.chat_head + 1) % 64;
        } else {
            at = (g_r4.chat_head + g_r4.chat_count++) % 64;
        }
        QarnLauncherCNetplayChat& row = g_r4.chat[at];
        std::memset(&row, 0, sizeof row);
        qnh_copy(row.name, sizeof row.name, line.name);
        qnet_chat_filter_copy(line.text, row.text, sizeof row.text);
        row.own = std::strcmp(line.from, self) == 0;
        row.sequence = ++g_r4.chat_sequence;
    }
}

// One reopen attempt when due: true when a session is open afterwards.
bool reopen_step() {
    if (g_r4.peer) return true;
    if (!g_r4.reopen) return false;
    const uint64_t now = qnet_os_monotonic_ms();
    if (now >= g_r4.reopen_deadline) {
        g_r4.reopen = 0;
        set_error("lan_room_timeout");
        return false;
    }
    if (now < g_r4.reopen_next) return false;
    if (room4_open(false) != 0) {
        g_r4.reopen_next = now + kReopenRetryMs;
        return false;
    }
    g_r4.reopen = 0;
    return true;
}

void room_step() {
    if (!g_r4.active || !reopen_step()) return;
    const int rc = qnet_lan_room_pump(g_r4.peer);
    if (rc < 0) {
        set_error(error_word(rc));
        return;
    }
    g_r4.last = *qnet_lan_room_state(g_r4.peer);
    publish();
    mod_agreement();
    deferred_start();
    take_chat();
}

// Slot fillers.

int32_t room4_pump(void* u) {
    g_base.pump(u);
    room_step();
    return 0;
}

int32_t room4_list_count(void* u) {
    const int base = g_base.list_count(u);
    QarnLauncherCNetplayLobby row, other;
    if (!qarn_netplay_room4_index(qnh_lan_path(), qnh_game_name(), qnh_game_version(), &row)) return base;
    for (int i = 0; i < base; ++i)
        if (g_base.list_get(u, i, &other) && std::strcmp(other.id, row.id) == 0) return base;
    return base + 1;
}

int32_t room4_list_get(void* u, int32_t index, QarnLauncherCNetplayLobby* row) {
    const int base = g_base.list_count(u);
    if (index < base) return g_base.list_get(u, index, row);
    if (!row || index != base || room4_list_count(u) == base) return 0;
    std::memset(row, 0, sizeof *row);
    return qarn_netplay_room4_index(qnh_lan_path(), qnh_game_name(), qnh_game_version(), row);
}

int32_t room4_create(void* u, const char* room_name, char* endpoint, const char* password, const void* ctx,
                     int32_t lan, int32_t seats) {
    if (!lan) return g_base.create(u, room_name, endpoint, password, ctx, lan, seats);
    qarn_netplay_host_leave();
    clear_all();
    qnet_lobby_match_caps caps;
    qarn_netplay_default_caps(ctx, &caps);
    qnet_lan_room_info& L = g_r4.last;
    const char* host_name = player_name("Host");
    qnh_copy(L.members[0].name, sizeof L.members[0].name, host_name);
    qnh_copy(L.name, sizeof L.name, room_name && room_name[0] ? room_name : "Lobby");
    qnh_copy(L.game, sizeof L.game, qnh_game_name());
    qnh_copy(L.version, sizeof L.version, qnh_game_version());
    const char* ep = endpoint ? endpoint : "";
    qnh_copy(L.host_endpoint, sizeof L.host_endpoint, ep);
    qnh_copy(g_r4.endpoint, sizeof g_r4.endpoint, ep);
    qnh_copy(L.caps_text, sizeof L.caps_text, caps.mod_set);
    int n = seats < g_qnh.h.lan_room_seats ? seats : g_qnh.h.lan_room_seats;
    L.seats = n < 2 ? 2 : n;
    L.input_delay = uint32_t(qnh_clamp_delay(caps.input_delay));
    L.rollback = caps.rollback != 0;
    const int p = caps.input_prediction < 2 ? int(L.input_delay) + 4 : caps.input_prediction;
    L.input_prediction = uint32_t(p > 16 ? 16 : p);
    L.session_variant = uint32_t(caps.session_variant);
    qnh_copy(g_r4.password, sizeof g_r4.password, password);
    const char* colon = std::strrchr(ep, ':');
    if (!colon) {
        clear_all();
        return -1;
    }
    std::snprintf(g_r4.bind, sizeof g_r4.bind, "0.0.0.0:%s", colon + 1);
    g_r4.active = g_r4.host = 1;
    if (room4_open(true) != 0) {
        unpublish();
        clear_all();
        return -4;
    }
    qnh_copy(g_qnh.resume_endpoint, sizeof g_qnh.resume_endpoint, g_r4.endpoint);
    g_r4.last = *qnet_lan_room_state(g_r4.peer);
    publish();
    return 0;
}

int32_t room4_join(void* u, const char* room_id, const char* password, const char* bind) {
    if (!room_id || (std::strncmp(room_id, "lr4:", 4) != 0 && std::strncmp(room_id, "lan:", 4) != 0))
        return g_base.join(u, room_id, password, bind);
    qarn_netplay_host_leave();
    clear_all();
    qnh_copy(g_r4.endpoint, sizeof g_r4.endpoint, room_id + 4);
    qnh_copy(g_r4.bind, sizeof g_r4.bind, bind && bind[0] ? bind : "0.0.0.0:0");
    qnh_copy(g_r4.password, sizeof g_r4.password, password);
    g_r4.active = 1;
    if (room4_open(true) != 0) {
        unpublish();
        clear_all();
        return -1;
    }
    qnh_copy(g_qnh.resume_endpoint, sizeof g_qnh.resume_endpoint, g_r4.endpoint);
    return 0;
}

int32_t room4_in_lobby(void* u) { return g_r4.active ? 1 : g_base.in_lobby(u); }
int32_t room4_is_host(void* u) { return g_r4.active ? g_r4.host : g_base.is_host(u); }
int32_t room4_member_count(void* u) { return g_r4.active ? occupied(info()) : g_base.member_count(u); }

int32_t room4_member_get(void* u, int32_t index, QarnLauncherCNetplayMember* row) {
    if (!g_r4.active) return g_base.member_get(u, index, row);
    if (!row) return 0;
    std::memset(row, 0, sizeof *row);
    row->latency_ms = -1;
    const qnet_lan_room_info& i = info();
    for (int s = 0, n = 0; s < i.seats && s < 4; ++s) {
        if (!i.members[s].id || n++ != index) continue;
        row->slot = s;
        qnh_copy(row->name, sizeof row->name, i.members[s].name);
        row->ready = (i.ready_mask >> s) & 1;
        row->host = s == i.host_seat;
        row->local = s == local_seat();
        row->latency_ms = g_r4.peer ? qnet_lan_room_member_rtt(g_r4.peer, s) : -1;
        return 1;
    }
    return 0;
}

int32_t room4_move(void* u, int32_t from, int32_t to) {
    if (!g_r4.active) return g_base.move_member(u, from, to);
    return g_r4.peer ? qnet_lan_room_move(g_r4.peer, from, to) : -1;
}

int32_t room4_local_ready(void* u) {
    if (!g_r4.active) return g_base.local_ready(u);
    const int s = local_seat();
    return s >= 0 ? int((info().ready_mask >> s) & 1) : 0;
}

int32_t room4_all_ready(void* u) {
    if (!g_r4.active) return g_base.all_ready(u);
    return g_r4.peer ? qnet_lan_room_all_ready(g_r4.peer) : 0;
}

int32_t room4_ready(void* u, int32_t ready) {
    if (!g_r4.active) return g_base.set_ready(u, ready);
    return g_r4.peer ? qnet_lan_room_set_ready(g_r4.peer, ready) : -1;
}

int32_t room4_start(void* u, const void* ctx) {
    if (!g_r4.active) return g_base.request_start(u, ctx);
    if (!g_r4.peer) return -1;
    const int rc = qnet_lan_room_start(g_r4.peer);
    const qnet_lan_room_info& i = info();
    if (rc == -9 && g_r4.host && g_r4.gate_ready == 1 && i.configuration != g_r4.gate_configuration &&
        occupied(i) >= 2) {
        g_r4.start_configuration = i.configuration;
        g_r4.start_deadline = qnet_os_monotonic_ms() + kDeferredStartMs;
        return 0;
    }
    if (rc < 0) set_error(error_word(rc));
    return rc;
}

int32_t room4_launch_pending(void* u) {
    if (!g_r4.active) return g_base.launch_pending(u);
    g_base.pump(u);
    room_step();
    return g_r4.launch.valid || (g_r4.peer && qnet_lan_room_launch_ready(g_r4.peer));
}

int32_t room4_clear_launch(void* u) { return g_r4.active ? 1 : g_base.clear_launch_pending(u); }

int with_on_launch(QarnLauncherCNetplayLaunch* rec) {
    if (!g_qnh.h.on_launch) return 1;
    return g_qnh.h.on_launch(g_qnh.h.user_data, rec) != 0;
}

int32_t room4_fill_launch(void* u, QarnLauncherCNetplayLaunch* rec) {
    if (!g_r4.active) return g_base.fill_launch(u, rec);
    if (!rec) return 0;
    if (g_r4.launch.valid) {
        *rec = g_r4.launch;
        return with_on_launch(rec);
    }
    if (!g_r4.peer || !qnet_lan_room_launch_ready(g_r4.peer)) return 0;
    const qnet_lan_room_info i = *qnet_lan_room_state(g_r4.peer);
    const int local = local_seat();
    if (!qnh_variant_listed(int(i.session_variant)) || local < 0) return 0;
    int32_t seats[4];
    int n = 0;
    for (int s = 0; s < i.seats && s < 4; ++s)
        if (i.members[s].id) seats[n++] = s;
    qarn_netplay_seat_plan plan;
    qarn_netplay_plan_session_slots(seats, n, i.host_seat, local, g_r4.host, g_qnh.h.maps_slots_to_seats, &plan);
    QarnLauncherCNetplayLaunch& L = g_r4.launch;
    std::memset(&L, 0, sizeof L);
    L.valid = 1;
    L.local_slot = plan.local_seat;
    qarn_netplay_plan_to_launch(plan, &L);
    L.input_player = g_qnh.h.input_player;
    L.session_id = i.start_id;
    L.input_delay = int32_t(i.input_delay);
    L.input_prediction = int32_t(i.input_prediction);
    L.rollback = int32_t(i.rollback);
    L.session_variant = int32_t(i.session_variant);
    L.seats = i.seats;
    L.slots = n;
    qnh_copy(L.bind, sizeof L.bind, g_r4.bind);
    if (!g_r4.host) qnh_copy(L.peer, sizeof L.peer, g_r4.endpoint);
    L.host_carries = 1;
    g_r4.last = i;
    unpublish();
    qnet_lan_room_close(&g_r4.peer);
    *rec = L;
    return with_on_launch(rec);
}

int32_t room4_kick(void* u, int32_t seat) {
    if (!g_r4.active) return g_base.kick_member(u, seat);
    return g_r4.peer ? qnet_lan_room_kick(g_r4.peer, seat) : -1;
}

// Sends the five room settings with one replaced: the room's answer, or -1
// without a session.
enum Setting { DELAY, ROLLBACK, PREDICTION, VARIANT };
int set_caps(Setting which, uint32_t value) {
    if (!g_r4.peer) return -1;
    const qnet_lan_room_info& i = info();
    uint32_t v[4] = {i.input_delay, i.rollback, i.input_prediction, i.session_variant};
    v[which] = value;
    return qnet_lan_room_set_caps(g_r4.peer, v[0], v[1], v[2], v[3], i.caps_text);
}

int32_t room4_delay_get(void* u) { return g_r4.active ? int32_t(info().input_delay) : g_base.input_delay_get(u); }
int32_t room4_delay_set(void* u, int32_t frames) {
    if (!g_r4.active) return g_base.input_delay_set(u, frames);
    return set_caps(DELAY, uint32_t(qnh_clamp_delay(frames)));
}
int32_t room4_max_slots(void* u) { return g_r4.active ? info().seats : g_base.lobby_max_slots(u); }
int32_t room4_rollback_get(void* u) { return g_r4.active ? int32_t(info().rollback) : g_base.rollback_get(u); }
int32_t room4_rollback_set(void* u, int32_t flag) {
    return g_r4.active ? set_caps(ROLLBACK, flag != 0) : g_base.rollback_set(u, flag);
}
int32_t room4_prediction_get(void* u) {
    return g_r4.active ? int32_t(info().input_prediction) : g_base.input_prediction_get(u);
}
int32_t room4_prediction_set(void* u, int32_t frames) {
    if (!g_r4.active) return g_base.input_prediction_set(u, frames);
    return set_caps(PREDICTION, uint32_t(qnh_map_prediction(frames)));
}
int32_t room4_variant_get(void* u) {
    return g_r4.active ? int32_t(info().session_variant) : g_base.session_variant_get(u);
}
int32_t room4_variant_set(void* u, int32_t id) {
    if (!g_r4.active || !qnh_variant_listed(id)) return g_base.session_variant_set(u, id);
    return set_caps(VARIANT, uint32_t(id));
}

int32_t room4_move_self(void* u, int32_t to) {
    if (!g_r4.active) return g_base.seat_move_self(u, to);
    return g_r4.peer ? qnet_lan_room_move(g_r4.peer, local_seat(), to) : -1;
}
int32_t room4_swap_request(void* u, int32_t to) { return g_r4.active ? -1 : g_base.seat_swap_request(u, to); }
int32_t room4_swap_incoming(void* u, char* name, int32_t size, int32_t* seat) {
    return g_r4.active ? 0 : g_base.seat_swap_incoming(u, name, size, seat);
}
int32_t room4_swap_respond(void* u, int32_t accept) { return g_r4.active ? -1 : g_base.seat_swap_respond(u, accept); }
int32_t room4_swap_outgoing(void* u) { return g_r4.active ? 0 : g_base.seat_swap_outgoing(u); }
int32_t room4_swap_clear(void* u) { return g_r4.active ? 1 : g_base.seat_swap_clear(u); }
int32_t room4_no_gallery(void* u) { return g_r4.active ? 0 : g_base.lobby_allow_spectators(u); }

int32_t room4_chat_send(void* u, const char* text) {
    if (!g_r4.active) return g_base.chat_send(u, text);
    return g_r4.peer ? qnet_lan_room_send_chat(g_r4.peer, text) : -1;
}
int32_t room4_chat_count(void* u) { return g_r4.active ? g_r4.chat_count : g_base.chat_count(u); }
int32_t room4_chat_get(void* u, int32_t index, QarnLauncherCNetplayChat* row) {
    if (!g_r4.active) return g_base.chat_get(u, index, row);
    if (!row || index < 0 || index >= g_r4.chat_count) return 0;
    *row = g_r4.chat[(g_r4.chat_head + index) % 64];
    return 1;
}

int32_t room4_create_max(void*, int32_t lan) {
    if (lan) return g_qnh.h.lan_room_seats;
    const int n = g_qnh.h.online_max_players;
    return n <= 0 ? 0 : n == 1 ? 2 : n > 8 ? 8 : n;
}

void room4_launch_gate(void* u, int32_t image_ready) {
    if (!g_r4.active) {
        g_base.local_launch_gate_set(u, image_ready);
        return;
    }
    const int seat = local_seat();
    if (!g_r4.peer || seat < 0 || info().started) return;
    const qnet_lan_room_info& i = info();
    char plan[1024];
    int ready = 0;
    const bool parsed = !i.caps_text[0] ? (qnh_copy(plan, sizeof plan, "(none)\n"), true)
                                        : qarn_netplay_mod_set_from_wire(i.caps_text, plan, sizeof plan) == 0;
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    if (parsed) {
        char reason[160] = {0};
        if (m && m->check_set) ready = image_ready && m->check_set(m->user_data, plan, reason, sizeof reason) == 0;
        else ready = image_ready && !i.caps_text[0];
    }
    if (!ready && !g_r4.host && g_r4.adopt_failed) set_error("mod_set_mismatch");
    if (ready == g_r4.gate_ready && i.configuration == g_r4.gate_configuration) return;
    if (qnet_lan_room_set_ready(g_r4.peer, ready) != 0) return;
    g_r4.gate_ready = ready;
    g_r4.gate_configuration = i.configuration;
}

}  // namespace

int qarn_netplay_room4_index(const char* path, const char* game, const char* version, QarnLauncherCNetplayLobby* row) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return 0;
    static const int limits[5] = {31, 65, 65, 33, 97};
    char lines[5][128];
    bool ok = true;
    for (int k = 0; k < 5 && ok; ++k) {
        ok = std::fgets(lines[k], limits[k] + 1, f) != nullptr;
        if (!ok) break;
        const size_t len = std::strlen(lines[k]);
        if (len > 0 && lines[k][len - 1] == '\n') {
            lines[k][len - 1] = 0;
        } else {
            int c;  // a longer line: the rest of it is dropped
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        const size_t l2 = std::strlen(lines[k]);
        if (l2 > 0 && lines[k][l2 - 1] == '\r') lines[k][l2 - 1] = 0;
    }
    int used = 0, seats = 0, password = 0;
    ok = ok && std::fscanf(f, "%d %d %d", &used, &seats, &password) == 3;
    std::fclose(f);
    if (!ok || std::strcmp(lines[0], "QNET_LAN_ROOM_4") != 0) return 0;
    if (std::strcmp(lines[2], game ? game : "Game") != 0 || std::strcmp(lines[3], version ? version : "0.0.0") != 0)
        return 0;
    if (seats < 2 || seats > 4 || used < 1 || used > seats) return 0;
    if (!row) return 1;
    std::memset(row, 0, sizeof *row);
    char text[160];
    std::snprintf(text, sizeof text, "lr4:%s", lines[1]);
    qnh_copy(row->id, sizeof row->id, text);
    std::snprintf(text, sizeof text, "LAN - %.57s", lines[4]);
    qnh_copy(row->display_name, sizeof row->display_name, text);
    qnh_copy(row->game, sizeof row->game, lines[2]);
    qnh_copy(row->version, sizeof row->version, lines[3]);
    row->players = used;
    row->max_players = seats;
    row->password = password != 0;
    row->latency_ms = -1;
    return 1;
}

void qnh_room4_patch(QarnLauncherCNetplayCallbacks* t) {
    g_base = *t;
    t->pump = room4_pump;
    t->list_count = room4_list_count;
    t->list_get = room4_list_get;
    t->create = room4_create;
    t->join = room4_join;
    t->in_lobby = room4_in_lobby;
    t->is_host = room4_is_host;
    t->member_count = room4_member_count;
    t->member_get = room4_member_get;
    t->move_member = room4_move;
    t->local_ready = room4_local_ready;
    t->all_ready = room4_all_ready;
    t->set_ready = room4_ready;
    t->request_start = room4_start;
    t->launch_pending = room4_launch_pending;
    t->clear_launch_pending = room4_clear_launch;
    t->fill_launch = room4_fill_launch;
    t->kick_member = room4_kick;
    t->input_delay_get = room4_delay_get;
    t->input_delay_set = room4_delay_set;
    t->lobby_max_slots = room4_max_slots;
    t->rollback_get = room4_rollback_get;
    t->rollback_set = room4_rollback_set;
    t->input_prediction_get = room4_prediction_get;
    t->input_prediction_set = room4_prediction_set;
    t->seat_move_self = room4_move_self;
    t->seat_swap_request = g_r4.active ? nullptr : room4_swap_request;
    t->seat_swap_incoming = room4_swap_incoming;
    t->seat_swap_respond = room4_swap_respond;
    t->seat_swap_outgoing = room4_swap_outgoing;
    t->seat_swap_clear = room4_swap_clear;
    t->lobby_allow_spectators = room4_no_gallery;
    t->chat_send = room4_chat_send;
    t->chat_count = room4_chat_count;
    t->chat_get = room4_chat_get;
    t->session_variant_get = room4_variant_get;
    t->session_variant_set = room4_variant_set;
    t->create_max_slots = room4_create_max;
    t->local_launch_gate_set = room4_launch_gate;
}

int qnh_room4_active(void) { return g_r4.active; }
int qnh_room4_is_host(void) { return g_r4.host; }

void qnh_room4_close(void) {
    if (!g_r4.active) return;
    unpublish();
    clear_all();
}

void qnh_room4_rematch(void) {
    qnet_lan_room_close(&g_r4.peer);
    g_r4.reopen = 1;
    g_r4.reopen_deadline = qnet_os_monotonic_ms() + kReopenMs;
    g_r4.reopen_next = 0;
    std::memset(&g_r4.launch, 0, sizeof g_r4.launch);
    g_qnh.runtime_error[0] = 0;
    g_r4.last.started = 0;
    g_r4.last.start_id = 0;
    g_r4.last.ready_mask = 0;
    g_r4.published = 0;
    g_r4.gate_ready = -1;
    g_r4.gate_configuration = 0;
    g_r4.start_configuration = 0;
    g_r4.start_deadline = 0;
    clear_chat();
}
