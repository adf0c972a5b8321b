// The unattended lobby self-test of the game: one host and one guest
// process each drive the glue's callback table through a whole lobby round
// (sign-in, connect, room, ready, start, launch record) and turn the launch
// record into the start record of the match the runner then plays.
//
// Invariants: the round blocks the main thread and pumps the table itself
// every 10 ms; the round's first failure returns its negative code at once
// with one line on stderr saying where it stopped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/game/nes_host_lobby.h"
#include "net/game/nes_host_lobby_internal.h"
#include "net/game/nes_netplay.h"
#include "net/game/qarn_netplay_host.h"
#include "net/services/qnet_auth.h"
#include "net/services/qnet_ice.h"
#include "net/services/qnet_lobby_client.h"
#include "net/services/qnet_lobby_ops.h"

namespace {

const char* env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && v[0] ? v : fallback;
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && v[0] ? std::atoi(v) : fallback;
}

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && std::strcmp(v, "0") != 0;
}

void sleep_ms(int ms) { qnet_os_sleep_micros(uint32_t(ms) * 1000u); }

struct Round {
    const QarnLauncherCNetplayCallbacks* t;
    int round;
    bool host;
    bool lan;
    const char* role;
    const char* room;
    const char* password;
    const char* bind;
    int seats;
    int expect_spectators;
    bool spectate;
};

// Members that are not spectators (in LAN rounds the member count).
int players_now(const Round& r) {
    const QarnLauncherCNetplayCallbacks* t = r.t;
    const int members = t->member_count(nullptr);
    if (r.lan) return members;
    return members - t->lobby_spectator_count(nullptr);
}

int lan_start(const Round& r) {
    const QarnLauncherCNetplayCallbacks* t = r.t;
    const int port = env_int("NES_LOBBY_SELFTEST_LAN_PORT", 17790);
    char endpoint[64];
    if (r.host) {
        std::snprintf(endpoint, sizeof endpoint, "127.0.0.1:%d", port);
        QarnLauncherCSettings ctx;
        std::memset(&ctx, 0, sizeof ctx);
        const int rc = t->create(nullptr, r.room, endpoint, r.password, &ctx, 1, 2);
        std::fprintf(stderr, "[lobby-selftest] %s round=1 lan %s rc=%d\n", "host", "create", rc);
        return rc == 0 ? 0 : -5;
    }
    char bind[64];
    std::snprintf(bind, sizeof bind, "0.0.0.0:%d", port + 1);
    if (env_on("NES_LOBBY_SELFTEST_BAD_JOIN")) {
        const int rc = t->join(nullptr, "lan:", "", bind);
        const int in = t->in_lobby(nullptr);
        std::fprintf(stderr, "[lobby-selftest] malformed direct join rc=%d in_lobby=%d\n", rc, in);
        if (rc == 0 || in) return -13;
        t->clear_last_error(nullptr);
    }
    char room_id[64];
    std::snprintf(room_id, sizeof room_id, "lan:127.0.0.1:%d", port);
    while (t->join(nullptr, room_id, r.password, bind) != 0) sleep_ms(250);
    std::fprintf(stderr, "[lobby-selftest] %s round=1 lan %s rc=%d\n", "guest", "join", 0);
    return 0;
}

// Pumps once, then every 10 ms while the account service resumes a
// sign-in, so the connect below sees the settled account state.
void settle_account(const Round& r) {
    r.t->pump(nullptr);
    while (qnet_account_state() == 1) {
        sleep_ms(10);
        r.t->pump(nullptr);
    }
}

// The server answers a create with the room, or refuses it with an error
// frame or by closing the connection. Pumps every 10 ms until one of them
// arrives; true when the host is in its room.
bool await_created(const Round& r) {
    const QarnLauncherCNetplayCallbacks* t = r.t;
    for (;;) {
        t->pump(nullptr);
        if (t->in_lobby(nullptr)) return true;
        if (qnet_lobby_join_info()->error[0]) return false;
        if (!t->connected(nullptr) && !t->connecting(nullptr)) return false;
        sleep_ms(10);
    }
}

int online_start(const Round& r) {
    const QarnLauncherCNetplayCallbacks* t = r.t;
    const char* url = std::getenv("QNET_LOBBY_URL");
    if (url && url[0]) t->set_url(nullptr, url);
    settle_account(r);
    if (t->connect(nullptr) != 0) {
        std::fprintf(stderr, "[lobby-selftest] connect failed\n");
        return -2;
    }
    while (!qnet_lobby_player_id()[0]) {
        t->pump(nullptr);
        if (!t->connected(nullptr) && !t->connecting(nullptr)) {
            std::fprintf(stderr, "[lobby-selftest] disconnected before identity: %s\n", t->last_error(nullptr));
            return -3;
        }
        if (qnet_lobby_player_id()[0]) break;
        sleep_ms(10);
    }
    if (!r.host) return 0;
    if (env_on("NES_LOBBY_SELFTEST_ALLOW_SPECTATORS")) t->allow_spectators_set(nullptr, 1);
    char endpoint[64] = "0.0.0.0:7777";
    QarnLauncherCSettings ctx;
    std::memset(&ctx, 0, sizeof ctx);
    if (t->create(nullptr, r.room, endpoint, r.password, &ctx, 0, r.seats) != 0 || !await_created(r)) {
        std::fprintf(stderr, "[lobby-selftest] create failed\n");
        return -5;
    }
    return 0;
}

// The first spectator slot no member holds, or -1.
int free_spectator_slot() {
    qnet_lobby_member m;
    for (int n = 0; n < 4; ++n) {
        const int slot = qnet_lobby_spectator_slot(n);
        bool taken = false;
        for (int i = 0, count = qnet_lobby_member_count(); i < count && !taken; ++i)
            taken = qnet_lobby_member_get(i, &m) && m.slot == slot;
        if (slot >= 0 && !taken) return slot;
    }
    return -1;
}

// The guest looks for the room by name and joins it.
void guest_find_and_join(const Round& r, uint64_t now, uint64_t* last_list) {
    const QarnLauncherCNetplayCallbacks* t = r.t;
    if (now - *last_list < 400 && *last_list) return;
    *last_list = now;
    t->request_list(nullptr);
    QarnLauncherCNetplayLobby row;
    for (int i = 0, n = t->list_count(nullptr); i < n; ++i) {
        std::memset(&row, 0, sizeof row);
        if (!t->list_get(nullptr, i, &row) || std::strcmp(row.display_name, r.room) != 0) continue;
        if (t->join(nullptr, row.id, r.password, r.bind) == 0)
            std::fprintf(stderr, "[lobby-selftest] guest joined %s\n", row.id);
        return;
    }
}

// Host ICE gate: open in LAN rounds and when the lobby client does not
// relay through ICE (slot 123's answer); else every other seat must have
// reached the host over ICE. -14 when the host has no ICE at all.
int ice_gate(const Round& r, bool* open) {
    *open = true;
    if (r.lan || !r.host || !r.t->relay_via_ice_get(nullptr)) return 0;
    if (!qnet_host_ice_available()) return -14;
    qnet_host_ice_status_info info;
    std::memset(&info, 0, sizeof info);
    *open = qnet_lobby_host_ice_status(&info) && info.role == 1 && info.peer_count >= r.seats - 1;
    return 0;
}

int lobby_loop(Round& r) {
    const QarnLauncherCNetplayCallbacks* t = r.t;
    uint64_t last_list = 0, last_spectate = 0, last_status = qnet_os_monotonic_ms();
    bool ready_sent = false, started = false, settled = false;
    const int settle = nes_host_lobby_selftest_settle_ms();
    while (!t->launch_pending(nullptr)) {
        t->pump(nullptr);
        const uint64_t now = qnet_os_monotonic_ms();
        const char* err = t->last_error(nullptr);
        if (std::strcmp(err, "ice_not_connected") == 0) return -15;
        const bool in = t->in_lobby(nullptr) != 0;
        if (!r.host && !in && !r.lan) {
            guest_find_and_join(r, now, &last_list);
        } else if (r.spectate && in && !t->local_is_spectator(nullptr)) {
            if (now - last_spectate >= 500 || !last_spectate) {
                last_spectate = now;
                const int slot = free_spectator_slot();
                if (slot >= 0) t->seat_move_self(nullptr, slot);
            }
        } else if (in && !ready_sent && (!r.host || players_now(r) >= r.seats)) {
            ready_sent = t->set_ready(nullptr, 1) == 0;
        }
        bool gate = true;
        if (int rc = ice_gate(r, &gate)) return rc;
        if (r.host && ready_sent && gate && players_now(r) >= r.seats &&
            t->lobby_spectator_count(nullptr) >= r.expect_spectators && t->all_ready(nullptr)) {
            if (started && std::strcmp(t->last_error(nullptr), "relay_unavailable") == 0) {
                t->clear_last_error(nullptr);
                started = false;
            }
            if (!started) {
                if (!settled && settle > 0) sleep_ms(settle);
                settled = true;
                QarnLauncherCSettings ctx;
                std::memset(&ctx, 0, sizeof ctx);
                const int rc = t->request_start(nullptr, &ctx);
                std::fprintf(stderr, "[lobby-selftest] host round=%d start=%d members=%d\n", r.round, rc,
                             t->member_count(nullptr));
                started = rc == 0;
            }
        }
        if (now - last_status >= 2000) {
            last_status = now;
            std::fprintf(stderr,
                         "[lobby-selftest] %s round=%d in_lobby=%d members=%d players=%d spectators=%d "
                         "local_ready=%d all_ready=%d ready_sent=%d last_error=%s\n",
                         r.role, r.round, in ? 1 : 0, t->member_count(nullptr), players_now(r),
                         t->lobby_spectator_count(nullptr), t->local_ready(nullptr), t->all_ready(nullptr),
                         ready_sent ? 1 : 0, t->last_error(nullptr));
        }
        sleep_ms(10);
    }
    return 0;
}

}  // namespace

int nes_host_lobby_selftest_role(void) {
    const char* v = std::getenv("NES_LOBBY_SELFTEST");
    if (!v) return 0;
    if (std::strcmp(v, "host") == 0) return 1;
    if (std::strcmp(v, "guest") == 0) return 2;
    return 0;
}

int nes_host_lobby_selftest_settle_ms(void) {
    const int ms = env_int("NES_LOBBY_SELFTEST_SETTLE_MS", 0);
    return ms < 0 ? 0 : ms > 10000 ? 10000 : ms;
}

int nes_host_lobby_selftest_room(int round, nes_netplay_config* config) {
    const int role = nes_host_lobby_selftest_role();
    const QarnLauncherCNetplayCallbacks* t = g_nhl.inited ? qarn_netplay_host_callbacks() : nullptr;
    if (!role || !t) return -1;
    Round r;
    r.t = t;
    r.round = round;
    r.host = role == 1;
    r.role = r.host ? "host" : "guest";
    r.lan = env_on("NES_LOBBY_SELFTEST_LAN");
    r.room = env_or("NES_LOBBY_SELFTEST_LOBBY", "nes-selftest");
    r.password = env_or("NES_LOBBY_SELFTEST_PASSWORD", "");
    r.bind = env_or("NES_LOBBY_SELFTEST_GUEST_BIND", "");
    r.seats = env_int("NES_LOBBY_SELFTEST_SEATS", 2);
    r.expect_spectators = env_int("NES_LOBBY_SELFTEST_EXPECT_SPECTATORS", 0);
    r.spectate = env_on("NES_LOBBY_SELFTEST_SPECTATE");
    if (round <= 1) {
        t->set_player_name(nullptr, env_or("NES_LOBBY_SELFTEST_NAME", r.host ? "HostTest" : "GuestTest"));
        if (int rc = r.lan ? lan_start(r) : online_start(r)) return rc;
    }
    if (int rc = lobby_loop(r)) return rc;
    QarnLauncherCNetplayLaunch launch;
    std::memset(&launch, 0, sizeof launch);
    const int filled = t->fill_launch(nullptr, &launch);
    std::fprintf(stderr, "[lobby-selftest] %s round=%d fill_launch=%d slot=%d players=%d session=%u relay=%d "
                         "bind=%s peer=%s\n",
                 r.role, round, filled, launch.local_slot, launch.slots, launch.session_id, launch.relay, launch.bind,
                 launch.peer);
    if (filled != 1) return -11;
    t->clear_launch_pending(nullptr);
    if (!launch.valid || !config) return -12;
    return nes_host_lobby_config_from_launch(&launch, config) ? 0 : -12;
}

void nes_host_lobby_selftest_report(int round, bool last_round) {
    const QarnLauncherCNetplayCallbacks* t = g_nhl.inited ? qarn_netplay_host_callbacks() : nullptr;
    if (!t) return;
    // Back in the room with every seat's player there: the other copy may
    // still be finishing its match on a loaded machine.
    const int seats = env_int("NES_LOBBY_SELFTEST_SEATS", 2);
    const uint64_t end = qnet_os_monotonic_ms() + 10000;
    for (int i = 0; i < 20 || (!(t->in_lobby(nullptr) && t->member_count(nullptr) >= seats) &&
                               qnet_os_monotonic_ms() < end);
         ++i) {
        t->pump(nullptr);
        sleep_ms(10);
    }
    std::fprintf(stderr,
                 "[lobby-selftest] %s after match %d back in the room: in_lobby=%d is_host=%d members=%d "
                 "last_error=\"%s\"\n",
                 nes_host_lobby_selftest_role() == 1 ? "host" : "guest", round, t->in_lobby(nullptr),
                 t->is_host(nullptr), t->member_count(nullptr), t->last_error(nullptr));
    // The host keeps the room a while after the last round, so the guest
    // sees it too before the host leaves.
    if (last_round && nes_host_lobby_selftest_role() == 1) nes_host_lobby_selftest_linger(1000);
}

void nes_host_lobby_selftest_linger(int ms) {
    const QarnLauncherCNetplayCallbacks* t = g_nhl.inited ? qarn_netplay_host_callbacks() : nullptr;
    if (!t) return;
    const uint64_t end = qnet_os_monotonic_ms() + uint64_t(ms < 0 ? 0 : ms);
    while (qnet_os_monotonic_ms() < end) {
        t->pump(nullptr);
        sleep_ms(10);
    }
}
