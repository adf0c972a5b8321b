// Signals between members of a lobby (relayed by the server): routing of
// the received ones (round trips toward the host, package requests and
// refusals, the mod-transfer link's and the host ICE hub's negotiation,
// everything else into the inbox for the game), the send and poll
// operations, and the server's answer to a ping.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_ice.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"

namespace {

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    if (lobby_quiet()) return;
    va_list ap;
    va_start(ap, fmt);
    std::fputs("qnet_lobby: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    va_end(ap);
}

// A decimal number of up to 19 digits filling the whole text; -1 otherwise.
int64_t parse_decimal(const char* text) {
    if (!text || !*text) return -1;
    int64_t v = 0;
    int digits = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || ++digits > 18) return -1;
        v = v * 10 + (*p - '0');
    }
    return v;
}

// seat_rtt entry of a seat: 0..7 themselves, spectator seats 8..11, else -1.
int rtt_entry(int seat) { return seat >= 0 && seat <= 7 ? seat : lobby_rtt_index_for_slot(seat); }

void on_host_ping(const char* text) {
    if (!qnet_lobby_is_host()) return;
    qnet_lobby_send_signal_to("", 101, 0, text);
}

void on_host_answer(const char* text) {
    int64_t sent = parse_decimal(text);
    uint64_t now = qnet_os_monotonic_ms();
    if (sent < 0 || (uint64_t)sent > now) return;  // unreadable, or from the future
    uint64_t d = now - (uint64_t)sent;
    int rtt = d > 60000 ? 60000 : (int)d;
    const char* me = qnet_lobby_player_id();
    if (me && *me) {
        int entry = rtt_entry(member_slot_for_player(me));
        if (entry >= 0) lobby_seat_rtt()[entry] = rtt;
    }
    char t[16];
    std::snprintf(t, sizeof t, "%d", rtt);
    qnet_lobby_send_signal_to("", 102, 0, t);
}

void on_member_report(const char* from, const char* text) {
    int entry = rtt_entry(member_slot_for_player(from));
    if (entry < 0) return;
    int64_t v = parse_decimal(text);
    if (v >= 0 && v <= 60000) lobby_seat_rtt()[entry] = (int32_t)v;
}

void on_hub_signal(const char* from, int type, int flag, const char* text) {
    int seat = member_slot_for_player(from);
    qnet_host_ice* hub = lobby_host_ice();
    if (!from[0] || seat < 0 || member_is_spectator(from) || !hub) {
        say("host-ice signal from \"%s\" refused (not a seated player)", from);
        return;
    }
    qnet_host_ice_push_signal(hub, from, seat, type, flag, text);
}

}  // namespace

void lobby_on_signal(const char* msg) {
    int type = json_get_int(msg, "type", 0);
    int flag = json_get_int(msg, "flag", 0);
    static char text[2048];
    char from[40];
    json_get_str(msg, "text", text, sizeof text);
    json_get_str(msg, "from_player_id", from, sizeof from);
    if (!json_find_value(msg, "text")) text[0] = 0;
    switch (type) {
        case 100: on_host_ping(text); return;
        case 101: on_host_answer(text); return;
        case 102: on_member_report(from, text); return;
        case 110: lobby_xfer_on_request(from, text); return;
        case 111: mod_xfer_fail(text[0] ? text : "the host refused"); return;
        default: break;
    }
    if (qnet_host_ice_sig_is_ours(type)) {
        on_hub_signal(from, type, flag, text);
        return;
    }
    if (type >= 121 && type <= 126) {
        lobby_xfer_on_link_signal(from, type, flag, text);
        return;
    }
    if (type >= 1 && type <= 6) {
        const char* me = qnet_lobby_player_id();
        if (me && *me && member_is_spectator(me)) {
            say("dropping ICE signal type=%d \xE2\x80\x94 this build is spectating and negotiates with nobody", type);
            return;
        }
        if (from[0] && member_is_spectator(from)) {
            say("dropping ICE signal type=%d from a spectator \xE2\x80\x94 the gallery does not negotiate with a "
                "player's agent",
                type);
            return;
        }
    }
    lobby_inbox_push(type, flag, text);
}

void lobby_on_pong(const char*) {
    lobby_srv_rtt_ref r = lobby_srv_rtt();
    uint64_t now = qnet_os_monotonic_ms();
    if (!*r.ping_sent_ms || *r.ping_sent_ms > now) return;
    uint64_t d = now - *r.ping_sent_ms;
    int rtt = d > 2000 ? 2000 : (int)d;
    *r.rtt_ms = *r.rtt_ms >= 0 ? (rtt + 3 * *r.rtt_ms + 2) / 4 : rtt;
    *r.ping_sent_ms = 0;
    if (*r.rtt_reported < 0 || std::abs(*r.rtt_ms - *r.rtt_reported) > 5) {
        char m[64];
        std::snprintf(m, sizeof m, "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", *r.rtt_ms);
        lobby_send(m);
        *r.rtt_reported = *r.rtt_ms;
    }
}

int qnet_lobby_send_signal(int type, int flag, const char* text) {
    return qnet_lobby_send_signal_to("", type, flag, text);
}

int qnet_lobby_poll_signal(int* type, int* flag, char* text, size_t size) {
    return lobby_inbox_pop(type, flag, text, size);
}
