// LAN modes of the netplay host glue, match side: the host's start and the
// session id, the armed LAN launch record of both players, seat moves,
// swaps and kicks, the room's session settings, and the way back into the
// same room after a match (the host listens again, the guest re-joins).
//
// Invariants: only the host changes the room; every change goes to the
// Direct IP guest (while its host socket is open) and to the lobby file.
// The re-listen retries every 500 ms without a limit and reports its first
// failure only; the re-join gives up 30000 ms after it started.
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/game/qarn_netplay_host_lan_internal.h"

namespace {

// Drives a LAN match from start to rematch over the shared g_lan state. A start, made by the host
// or seen by the guest, ends in qnh_lan_arm_launch, which builds the launch record once and closes
// the sockets. qnh_lan_launch_steps is the polled entry: it advances a pending re-listen or
// re-join, then looks for a start. After the match qnh_lan_rematch clears the started mark and
// sets the reopen or rejoin flag that those steps work off. Seat and settings calls edit
// g_lan.room on the host and then publish it.
constexpr uint64_t kRelistenRetryMs = 500;
constexpr uint64_t kRejoinMs = 30000;

// Counts up from the last id, and 0xFFFFFFFF is followed by 1 because 0 stands for no session.
// Without a last id it mixes wall clock and uptime, keeps 30 bits and adds 1, which gives 1 to
// 0x40000000.
uint32_t next_session_id() {
    if (g_lan.session_last != 0) return g_lan.session_last + 1 == 0 ? 1 : g_lan.session_last + 1;
    uint32_t x = uint32_t(qnet_os_wall_ms() / 1000) ^ (uint32_t(qnet_os_monotonic_ms()) * 0x9E3779B1u);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    return (x & 0x3FFFFFFFu) + 1;
}

int write_file() { return qnet_lan_lobby_publish(qnh_lan_path(), &g_lan.room) == 0 ? 0 : -1; }

// Exchanges the host's and the guest's seats: 0, or -1 when not hosting or
// the lobby file could not be written.
int lan_swap_seats(const char* reason) {
    if (!g_lan.hosting) return -1;
    const int old = g_lan.room.host_slot;
    qnh_log("netplay: LAN seat swap (%s): host_slot %d -> %d", reason, old, 1 - old);
    // With two seats numbered 0 and 1, storing the host's seat is enough: the guest sits in 1 -
    // host_slot. Host seat 0 becomes 1, and the guest moves from 1 to 0 without a write of its
    // own.
    g_lan.room.host_slot = 1 - old;
    g_lan.room.started = 0;
    qnh_lan_notify_room_caps();
    return write_file();
}

// An empty guest name is the mark of a free seat, so clearing its first byte unseats the guest.
bool guest_seated() { return g_lan.room.guest_name[0] != 0; }

// Starts the guest's join back toward the host after a match.
void begin_rejoin() {
    const char* who = qnh_lan_display_name("Player");
    qnet_lan_direct_guest* g = nullptr;
    // The first try binds the local address used for the earlier join; an empty bind is passed as
    // null.
    int rc = qnet_lan_direct_guest_join_begin(g_lan.peer_endpoint, qnh_game_name(), qnh_game_version(), g_lan.password,
                                              who, g_lan.bind[0] ? g_lan.bind : nullptr, &g);
    if (rc != 0 && g_lan.bind[0]) {
        qnh_log("qarn_netplay: LAN rematch: bind %s unavailable (%d); re-joining from an ephemeral port", g_lan.bind,
                rc);
        rc = qnet_lan_direct_guest_join_begin(g_lan.peer_endpoint, qnh_game_name(), qnh_game_version(),
                                              g_lan.password, who, nullptr, &g);
    }
    if (rc != 0) {
        qnh_log("qarn_netplay: LAN rematch: cannot open a socket to re-join %s (%d) -- leaving the room",
                g_lan.peer_endpoint, rc);
        // The error code is set before the room is left, so the launcher can tell why the guest is
        // out.
        qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, "lan_rejoin_failed");
        qnh_lan_clear_joiner();
        return;
    }
    g_lan.dguest = g;
    g_lan.rejoin = 1;
    // The join is only begun here. qnh_lan_rejoin_step polls it until an answer or this deadline.
    g_lan.rejoin_deadline_ms = qnet_os_monotonic_ms() + kRejoinMs;
    qnh_log("qarn_netplay: LAN rematch: re-joining the host at %s", g_lan.peer_endpoint);
}

// A Direct IP guest's one pump step of slot 25.
void guest_launch_step() {
    // While a re-join runs, the socket belongs to qnh_lan_rejoin_step, so it must not be pumped
    // here as well.
    if (!g_lan.dguest || g_lan.rejoin) return;
    int32_t rtt = -1;
    int r = qnet_lan_direct_guest_pump(g_lan.dguest, &g_lan.room, &rtt);
    if (r == 1) {
        g_lan.start_seen = 1;
        qnh_lan_arm_launch();
        return;
    }
    if (r == 2) {
        qnh_lan_clear_joiner();
        return;
    }
    // A round-trip time of -1 means that the pump delivered none, and the last known value stays.
    if (r == 3 && rtt >= 0) g_lan.rtt_ms = rtt;
    // This catches a start noted outside this step; the branch for result 1 arms at once, and
    // arming clears start_seen.
    if (g_lan.start_seen) qnh_lan_arm_launch();
}

}  // namespace

void qnh_lan_arm_launch(void) {
    qnet_lan_room_desc& r = g_lan.room;
    if (g_lan.hosting && g_lan.dhost) {
        // The guest must hear of the start before qnh_lan_close_sockets takes the connection away.
        // The flag set next tells qnh_lan_rematch that this host was open and has to be opened
        // again.
        qnet_lan_direct_host_notify_start(g_lan.dhost, &r);
        g_lan.launch_closed_dhost = 1;
    }
    qnh_lan_close_sockets();
    std::memset(&g_lan.beacon_last, 0, sizeof g_lan.beacon_last);
    QarnLauncherCNetplayLaunch& L = g_lan.launch;
    std::memset(&L, 0, sizeof L);
    g_lan.swap_outgoing = g_lan.swap_incoming = 0;
    qnh_lan_chat_clear();
    g_lan.start_seen = 0;
    L.valid = 1;
    // Any value other than 1 counts as seat 0, so the two seats below are always 0 and 1 in some
    // order. With host_slot 1 the table is {1, 0}: the host first, then the guest.
    const int host_slot = r.host_slot == 1 ? 1 : 0;
    const int32_t seats[2] = {host_slot, 1 - host_slot};
    qarn_netplay_seat_plan plan;
    qarn_netplay_plan_session_slots(seats, 2, host_slot, g_lan.hosting ? host_slot : 1 - host_slot, g_lan.hosting,
                                    g_qnh.h.maps_slots_to_seats, &plan);
    L.local_slot = plan.local_seat;
    qarn_netplay_plan_to_launch(plan, &L);
    L.input_player = g_qnh.h.input_player;
    // The record does not carry session id 0; a room without an id launches as session 1.
    L.session_id = r.session_id ? r.session_id : 1;
    L.rollback = r.rollback;
    L.session_variant = r.session_variant;
    // A room delay below 2 counts as not given and falls back to the local setting. Room delay 1
    // with local delay 4 passes 4 to the clamp, while room delay 3 passes 3.
    L.input_delay = qnh_clamp_delay(r.input_delay >= 2 ? r.input_delay : g_qnh.input_delay);
    L.input_prediction = r.input_prediction;
    if (g_lan.hosting) {
        qnh_lan_listen_text(L.bind, sizeof L.bind);
    } else {
        // The guest takes a free port and needs only the host's address. The address it joined by
        // wins over the published endpoint, which serves a guest who came through the lobby file.
        qnh_copy(L.bind, sizeof L.bind, "0.0.0.0:0");
        qnh_copy(L.peer, sizeof L.peer, g_lan.peer_endpoint[0] ? g_lan.peer_endpoint : r.host_endpoint);
    }
}

void qnh_lan_reopen_step(void) {
    if (!g_lan.reopen) return;
    // The wish to listen again lapses when the player no longer hosts, when a Direct IP host is
    // already open, or when the room has no endpoint to listen on.
    if (!g_lan.hosting || g_lan.dhost || !g_lan.room.host_endpoint[0]) {
        g_lan.reopen = 0;
        return;
    }
    const uint64_t now = qnet_os_monotonic_ms();
    if (now < g_lan.reopen_next_ms) return;
    char listen[80];
    qnh_lan_listen_text(listen, sizeof listen);
    if (qnet_lan_direct_host_open(&g_lan.dhost, listen, &g_lan.room) == 0) {
        g_lan.reopen = 0;
        g_lan.reopen_next_ms = 0;
        // Publishing waits until the socket is open, so the room goes out through the new host as
        // well as to the lobby file.
        qnh_lan_publish();
        qnh_log("qarn_netplay: LAN rematch: listening on %s again; the guest's seat is open for it to re-join",
                listen);
        return;
    }
    // A next-try time of 0 marks the first attempt, so only that failure is logged; the line below
    // makes it nonzero for the later ones.
    if (g_lan.reopen_next_ms == 0)
        qnh_log("qarn_netplay: LAN rematch: Direct IP re-listen on %s failed (port still held?) -- retrying", listen);
    g_lan.reopen_next_ms = now + kRelistenRetryMs;
}

void qnh_lan_rejoin_step(void) {
    if (!g_lan.rejoin) return;
    if (!g_lan.dguest) {
        g_lan.rejoin = 0;
        return;
    }
    // The poll fills a local copy, and g_lan.room is replaced only once the host has accepted, so
    // a pending or refused join leaves the known room intact.
    qnet_lan_room_desc r;
    std::memset(&r, 0, sizeof r);
    const int rc = qnet_lan_direct_guest_join_poll(g_lan.dguest, &r);
    if (rc == 1) {
        // The deadline counts only while the join is still pending. An acceptance that arrives in
        // a late poll is still taken.
        if (qnet_os_monotonic_ms() < g_lan.rejoin_deadline_ms) return;
        qnh_log("qarn_netplay: LAN rematch: the host at %s did not take the guest back within %u ms -- leaving the "
                "room",
                g_lan.peer_endpoint, unsigned(kRejoinMs));
        qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, "lan_rejoin_timeout");
        qnh_lan_clear_joiner();
        return;
    }
    g_lan.rejoin = 0;
    if (rc == 0) {
        g_lan.room = r;
        qnh_log("qarn_netplay: LAN rematch: re-seated with the host at %s", g_lan.peer_endpoint);
        return;
    }
    qnh_log("qarn_netplay: LAN rematch: the host at %s refused the guest back (rc=%d%s) -- leaving the room",
            g_lan.peer_endpoint, rc, rc == -2 ? ": its seat is taken" : "");
    qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, "lan_rejoin_refused");
    qnh_lan_clear_joiner();
}

int qnh_lan_request_start(const void* ctx) {
    // A start needs a guest in the other seat; otherwise -1 and the room is unchanged.
    if (!g_lan.hosting || !guest_seated()) return -1;
    qnet_lan_room_desc& r = g_lan.room;
    r.started = 1;
    r.session_id = next_session_id();
    // The id is remembered so that the next start from this state uses the one after it.
    g_lan.session_last = r.session_id;
    qnet_lobby_match_caps caps;
    qarn_netplay_default_caps(ctx, &caps);
    r.session_variant = caps.session_variant;
    r.input_delay = qnh_clamp_delay(g_qnh.input_delay);
    // Publish first, then arm: arming closes the sockets, and both the lobby file and the guest
    // need the started room with its session id and settings.
    qnh_lan_publish();
    qnh_lan_arm_launch();
    return 0;
}

void qnh_lan_launch_steps(void) {
    qnh_lan_reopen_step();
    qnh_lan_rejoin_step();
    // An armed record stays as it is until it is cleared, so repeated polls do not build it again.
    if (g_lan.launch.valid) return;
    if (g_lan.hosting) {
        if (g_lan.room.started) qnh_lan_arm_launch();
        return;
    }
    if (!g_lan.joined) return;
    if (g_lan.joined_direct) {
        guest_launch_step();
        return;
    }
    // A guest without a Direct IP connection learns of the start by reading the lobby file. The
    // room is adopted only when the file reads well and is marked started.
    qnet_lan_room_desc r;
    std::memset(&r, 0, sizeof r);
    if (qnet_lan_lobby_read(qnh_lan_path(), qnh_game_name(), qnh_game_version(), &r) == 0 && r.started) {
        g_lan.room = r;
        qnh_lan_arm_launch();
    }
}

void qnh_lan_rematch(void) {
    g_lan.start_seen = 0;
    if (g_lan.hosting || g_lan.joined) {
        g_lan.room.started = 0;
        // The mark is cleared in the file too, because a guest that polls it would otherwise take
        // the old start for a new one.
        qnet_lan_lobby_set_started(qnh_lan_path(), 0);
    }
    // Only a host whose Direct IP host the launch closed frees the guest seat
    // and listens again; one whose listen failed at creation keeps its
    // same-folder guest.
    const bool relisten = g_lan.hosting && g_lan.launch_closed_dhost && !g_lan.dhost && g_lan.room.host_endpoint[0];
    g_lan.launch_closed_dhost = 0;
    if (relisten) {
        g_lan.room.guest_name[0] = 0;
        g_lan.file_guest = 0;
        g_lan.rtt_ms = -1;
        g_lan.reopen = 1;
        g_lan.reopen_next_ms = 0;
        qnh_lan_reopen_step();
        // A successful reopen step has already published. If it failed, the freed seat still has
        // to reach the lobby file.
        if (!g_lan.dhost) qnh_lan_publish();
    } else if (g_lan.joined_direct && !g_lan.dguest && g_lan.peer_endpoint[0]) {
        begin_rejoin();
    }
    std::memset(&g_lan.launch, 0, sizeof g_lan.launch);
}

int qnh_lan_room_started(void) { return g_lan.hosting && g_lan.room.started; }

int qnh_lan_move_member(int from, int to) {
    // Both allowed moves are the same exchange, since there are only two seats.
    if (!g_lan.hosting || !((from == 0 && to == 1) || (from == 1 && to == 0))) return -1;
    return lan_swap_seats("host move_member");
}

int qnh_lan_kick(int slot) {
    if (!g_lan.hosting || slot != 1 - g_lan.room.host_slot || !guest_seated()) return -1;
    // The kick is sent before the seat is cleared and the room announced, so the guest gets its
    // notice ahead of the room without it.
    if (g_lan.dhost) qnet_lan_direct_host_notify_kick(g_lan.dhost);
    g_lan.room.guest_name[0] = 0;
    g_lan.file_guest = 0;
    g_lan.room.started = 0;
    qnh_lan_notify_room_caps();
    return write_file();
}

int qnh_lan_seat_move_self(int to) {
    // The host moves alone only into an empty seat; with a guest seated, qnh_lan_seat_swap_request
    // is the way.
    if (!g_lan.hosting || guest_seated() || to != 1 - g_lan.room.host_slot) return -1;
    return lan_swap_seats("host move_self");
}

int qnh_lan_seat_swap_request(int to) {
    if (g_lan.hosting) {
        if (!guest_seated() || to != 1 - g_lan.room.host_slot) return -1;
        const int r = lan_swap_seats("host swap_request");
        // The host needs no consent, so its request counts as accepted at once.
        if (r == 0) g_lan.swap_outgoing = 2;
        return r;
    }
    // A guest may ask only for the host's seat, over an open Direct IP connection, and with one
    // request waiting at a time.
    if (!g_lan.joined_direct || !g_lan.dguest || to != g_lan.room.host_slot || g_lan.swap_outgoing == 1) return -1;
    if (qnet_lan_direct_guest_send_swap_request(g_lan.dguest) != 0) return -1;
    g_lan.swap_outgoing = 1;
    return 0;
}

int qnh_lan_seat_swap_incoming(char* name, int size, int32_t* seat) {
    if (!g_lan.hosting || !g_lan.swap_incoming) return 0;
    if (name && size > 0) qnh_copy(name, size_t(size), guest_seated() ? g_lan.room.guest_name : "Player");
    if (seat) *seat = 1 - g_lan.room.host_slot;
    return 1;
}

int qnh_lan_seat_swap_respond(int accept) {
    if (!g_lan.hosting || !g_lan.swap_incoming) return -1;
    // Taking the request down first lets it be answered once. A yes turns into a refusal if the
    // guest has left its seat meanwhile.
    g_lan.swap_incoming = 0;
    int accepted = accept && guest_seated() && lan_swap_seats("host accepted") == 0;
    if (g_lan.dhost) qnet_lan_direct_host_send_swap_result(g_lan.dhost, accepted);
    return 0;
}

int qnh_lan_seat_swap_outgoing(void) { return g_lan.swap_outgoing; }

int qnh_lan_seat_swap_clear(void) {
    // A waiting request (1) is kept, since it blocks a second one; answers (2 or -1) are cleared.
    if (g_lan.swap_outgoing != 1) g_lan.swap_outgoing = 0;
    return 0;
}

int qnh_lan_input_delay_set(void) {
    if (!g_lan.hosting) return 0;
    g_lan.room.input_delay = qnh_clamp_delay(g_qnh.input_delay);
    qnh_lan_publish();
    if (g_lan.dhost && guest_seated()) qnet_lan_direct_host_notify_caps(g_lan.dhost, &g_lan.room);
    return 0;
}

int qnh_lan_rollback_prediction_set(void) {
    if (!g_lan.hosting) return 0;
    g_lan.room.rollback = g_qnh.rollback != 0;
    g_lan.room.input_prediction = qnh_map_prediction(g_qnh.input_prediction);
    // The mod set is refreshed before publishing, because qnh_lan_push_caps sends mod changes
    // through this same path.
    qnh_lan_fill_mod_set();
    const int written = qnh_lan_publish();
    if (g_lan.dhost) qnet_lan_direct_host_notify_caps(g_lan.dhost, &g_lan.room);
    return written ? 0 : -1;
}

int qnh_lan_push_caps(void) { return qnh_lan_rollback_prediction_set(); }

int qnh_lan_session_variant_set(void) {
    if (!g_lan.hosting) return 0;
    g_lan.room.session_variant = g_qnh.session_variant;
    return qnh_lan_publish() ? 0 : -1;
}
