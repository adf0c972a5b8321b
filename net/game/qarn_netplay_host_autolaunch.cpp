// The glue's unattended lobby test: one copy of a game as host, another as
// guest, each drives the launcher's netplay table exactly as the netplay
// screens would, from connecting to a filled launch record.
//
// Invariants: blocks the main thread, pumping slot 5 every 10 ms on the
// netplay clock; every stage and every failure writes one line on stderr
// with the lobby's member count, ready and in-room flags and slot 30's text.
#include <cstdio>
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/game/qarn_netplay_host_internal.h"
#include "net/services/qnet_auth.h"

namespace {

// The entry point checks its arguments, then runs connecting, room creation (host only), waiting
// and filling the record in that order. A Run carries the table, the role and one absolute
// deadline through these steps, so time spent connecting is taken from the wait for the launch.
// The steps return 0 to go on or a negative stage code, which the entry point hands back
// unchanged. The guest has no creation step: it finds the room inside the waiting loop.
struct Run {
    const QarnLauncherCNetplayCallbacks* t;
    const char* role;
    uint64_t deadline;
};

void sleep_10ms() { qnet_os_sleep_micros(10000); }

void stage(const Run& r, const char* name) {
    std::fprintf(stderr, "[netplay selftest] role=%s stage=%s members=%d ready=%d in_lobby=%d error=%s\n", r.role, name,
                 qnet_lobby_member_count(), qnet_lobby_all_ready(), qnet_lobby_in_lobby(), r.t->last_error(nullptr));
}

int fail(const Run& r, const char* name, int code) {
    stage(r, name);
    return code;
}

bool past(const Run& r) { return qnet_os_monotonic_ms() >= r.deadline; }

int connect_and_greet(const Run& r) {
    const QarnLauncherCNetplayCallbacks* t = r.t;
    t->pump(nullptr);
    // Account state 1 is waited out before connecting. Reaching the deadline here is no failure by
    // itself: connect is still tried, and the greeting loop reports the time-out as -4.
    while (qnet_account_state() == 1 && !past(r)) {
        sleep_10ms();
        t->pump(nullptr);
    }
    if (t->connect(nullptr) != 0) return fail(r, "connect_failed", -2);
    // A non-empty player id ends the greeting; being connected is not enough. It is read again
    // after the pump, so an id that arrives just then wins over a lost connection or the deadline.
    while (!qnet_lobby_player_id()[0]) {
        t->pump(nullptr);
        if (qnet_lobby_player_id()[0]) break;
        if (!t->connected(nullptr) && !t->connecting(nullptr)) return fail(r, "handshake_disconnected", -3);
        if (past(r)) return fail(r, "welcome_timeout", -4);
        sleep_10ms();
    }
    stage(r, "connected");
    return 0;
}

// The guest's look for the room by name and game; 1 joined, 0 not found,
// -7 when the join was refused.
int guest_join(const Run& r, const char* room) {
    const QarnLauncherCNetplayCallbacks* t = r.t;
    // A null or empty game name is matched as "Game".
    const char* game = g_qnh.h.game_name && g_qnh.h.game_name[0] ? g_qnh.h.game_name : "Game";
    QarnLauncherCNetplayLobby row;
    for (int i = 0, n = t->list_count(nullptr); i < n; ++i) {
        std::memset(&row, 0, sizeof row);
        if (!t->list_get(nullptr, i, &row)) continue;
        // Both texts must match exactly, including case; the first such row in list order is
        // taken.
        if (std::strcmp(row.display_name, room) != 0 || std::strcmp(row.game, game) != 0) continue;
        if (t->join(nullptr, row.id, "", "") != 0) return fail(r, "join_failed", -7);
        stage(r, "join_sent");
        return 1;
    }
    return 0;
}

int wait_for_launch(const Run& r, bool host, const char* room, const void* ctx) {
    const QarnLauncherCNetplayCallbacks* t = r.t;
    // The host counts as joined from the start, so it never lists or joins rooms. The two sent
    // flags keep ready and start to one request each.
    bool joined = host, ready_sent = false, start_sent = false;
    uint64_t last_list = 0;
    bool listed = false;
    while (!t->launch_pending(nullptr)) {
        t->pump(nullptr);
        // Checked again after the pump, so a launch that arrived in it is not reported as a
        // disconnect.
        if (t->launch_pending(nullptr)) break;
        if (!t->connected(nullptr)) return fail(r, "lobby_disconnected", -6);
        const uint64_t now = qnet_os_monotonic_ms();
        if (!joined) {
            // The first request goes out at once, later ones at least 500 ms apart: after one at
            // 1000, the next is at 1500 or later. The rows are still searched on every pass.
            if (!listed || now - last_list >= 500) {
                listed = true;
                last_list = now;
                t->request_list(nullptr);
            }
            const int j = guest_join(r, room);
            if (j < 0) return j;
            joined = j == 1;
        } else if (host && t->in_lobby(nullptr) && t->member_count(nullptr) > 1) {
            if (!ready_sent) {
                if (t->set_ready(nullptr, 1) != 0) return fail(r, "ready_failed", -8);
                ready_sent = true;
                stage(r, "ready_sent");
            }
            if (!start_sent && t->all_ready(nullptr)) {
                if (t->request_start(nullptr, ctx) != 0) return fail(r, "start_failed", -9);
                start_sent = true;
                stage(r, "start_sent");
            }
        }
        if (past(r)) return fail(r, "launch_timeout", -10);
        sleep_10ms();
    }
    return 0;
}

}  // namespace

int qarn_netplay_host_auto_launch(const char* role, const char* player_name, const char* room_name, int timeout_ms,
                                  QarnLauncherCNetplayLaunch* launch) {
    const QarnLauncherCNetplayCallbacks* t = qarn_netplay_host_callbacks();
    const bool host = role && std::strcmp(role, "host") == 0;
    if (!t || !role || (!host && std::strcmp(role, "guest") != 0) || !room_name || !room_name[0] || !launch)
        return -1;
    // 999 and negative values become 60000, while 1000 stays; this also keeps a negative value
    // from turning into a huge unsigned deadline.
    Run r{t, host ? "host" : "guest", qnet_os_monotonic_ms() + uint64_t(timeout_ms < 1000 ? 60000 : timeout_ms)};
    // From here on a failed run leaves the record cleared, whereas the -1 return above does not
    // touch it.
    std::memset(launch, 0, sizeof *launch);
    t->set_player_name(nullptr, player_name && player_name[0] ? player_name : host ? "HostTest" : "GuestTest");
    if (int rc = connect_and_greet(r)) return rc;
    QarnLauncherCSettings ctx;
    std::memset(&ctx, 0, sizeof ctx);
    if (host) {
        char endpoint[64] = "0.0.0.0:7777";
        if (t->create(nullptr, room_name, endpoint, "", &ctx, 0, 2) != 0) return fail(r, "create_failed", -5);
    }
    if (int rc = wait_for_launch(r, host, room_name, &ctx)) return rc;
    if (t->fill_launch(nullptr, launch) != 1) return fail(r, "invalid_launch", -11);
    std::fprintf(stderr, "[netplay selftest] role=%s stage=launch slot=%d session=%u bind=%s peer=%s\n", r.role,
                 launch->local_slot, launch->session_id, launch->bind, launch->peer);
    return 0;
}
