// Signals between members of a lobby (relayed by the server): routing of
// the received ones (round trips toward the host, package requests and
// refusals, the mod-transfer link's and the host ICE hub's negotiation,
// everything else into the inbox for the game), the send and poll
// operations, and the server's answer to a ping.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_ice.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"

namespace {

// A decimal number of up to 19 digits filling the whole text; -1 otherwise.
int64_t parse_decimal(const char* text) {
    if (!text || !*text) return -1;
    int64_t v = 0;
    int digits = 0;
    for (const char* p = text; *p; ++p) {
        // The nineteenth digit is refused before it is added, so v is at most 999999999999999999
        // and cannot overflow int64_t. Signs and spaces are refused too, which leaves -1 free to
        // mean failure.
        if (*p < '0' || *p > '9' || ++digits > 18) return -1;
        v = v * 10 + (*p - '0');
    }
    return v;
}

// seat_rtt entry of a seat: 0..7 themselves, spectator seats 8..11, else -1.
int rtt_entry(int seat) { return seat >= 0 && seat <= 7 ? seat : lobby_rtt_index_for_slot(seat); }

// Echoes the text untouched, so the pinger can subtract its own send time and the two machines'
// clocks need not agree.
void on_host_ping(const char* text) {
    if (!qnet_lobby_is_host()) return;
    qnet_lobby_send_signal_to("", 101, 0, text);
}

// Reads the echoed text as a send time on this machine's monotonic clock: with "5000" and a clock
// of 5042 the round trip is 42 ms. The figure goes into this player's own seat entry, if there is
// one, and out as signal 102, which on_member_report stores at the receiver.
void on_host_answer(const char* text) {
    int64_t sent = parse_decimal(text);
    uint64_t now = qnet_os_monotonic_ms();
    if (sent < 0 || (uint64_t)sent > now) return;  // unreadable, or from the future
    // The check above keeps this unsigned subtraction from wrapping. The 60000 cap equals the
    // highest value on_member_report takes, so a very late answer is still recorded there.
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

// A sender without a seat entry, unreadable text or a value above 60000 leaves the stored figures
// as they were.
void on_member_report(const char* from, const char* text) {
    int entry = rtt_entry(member_slot_for_player(from));
    if (entry < 0) return;
    int64_t v = parse_decimal(text);
    if (v >= 0 && v <= 60000) lobby_seat_rtt()[entry] = (int32_t)v;
}

// The seat passed to the hub is looked up from the sender's id, not read from the message text.
void on_hub_signal(const char* from, int type, int flag, const char* text) {
    int seat = member_slot_for_player(from);
    qnet_host_ice* hub = lobby_host_ice();
    if (!from[0] || seat < 0 || member_is_spectator(from) || !hub) {
        lobby_say("host-ice signal from \"%s\" refused (not a seated player)", from);
        return;
    }
    qnet_host_ice_push_signal(hub, from, seat, type, flag, text);
}

// Answers to the host probes of listing clients (this peer hosting): one
// entry per asker, each with the answering round-trip probe it opened.
struct probe_answer {
    int active;
    char asker[40];
    // The asker's flag, 1..255, sent back with the replies so that signals of different probe runs
    // can be told apart.
    int generation;
    uint64_t started_ms;
    qnet_ice_rtt* probe;
};
// The probe callback gets the address of an entry here as its user pointer, so entries must not
// move while a probe is open.
probe_answer g_la[8];

// The probe is closed before the memset, which would otherwise wipe the pointer needed to close
// it. This also runs on entries that hold no probe.
void answer_clear(probe_answer& e) {
    qnet_ice_rtt_close(&e.probe);
    std::memset(&e, 0, sizeof e);
}

// Sends a local signal of the answering probe to the asker of its entry, by way of the server. A
// cleared entry has active 0 and sends nothing.
void list_answer_emit(const qnet_ice_signal* sig, void* user) {
    probe_answer* e = static_cast<probe_answer*>(user);
    if (!sig || !e || !e->active || !qnet_lobby_connected()) return;
    if (sig->kind != 1 && sig->kind != 3 && sig->kind != 5) return;
    // Static buffers, so calls must not overlap. The escaped ids take at most 87 characters each
    // and the text 4095, which leaves 338 of the 4607 usable in m for the fixed JSON and the
    // numbers.
    static char text[4096];
    static char m[4608];
    char lobby[88], to[88];
    json_escape(qnet_lobby_join_info()->lobby_id, lobby, sizeof lobby);
    json_escape(e->asker, to, sizeof to);
    json_escape(sig->text ? sig->text : "", text, sizeof text);
    std::snprintf(m, sizeof m,
                  "{\"op\":\"probe_signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"%s\",\"type\":%d,\"flag\":%d,"
                  "\"text\":\"%s\"}",
                  lobby, to, sig->kind, e->generation, text);
    lobby_send(m);
}

probe_answer* answer_of(const char* asker) {
    for (probe_answer& e : g_la)
        if (e.active && std::strcmp(e.asker, asker) == 0) return &e;
    return nullptr;
}

// Type 1 from an asker: reuse its entry of this generation, else (re)open.
void answer_start(const char* from, int gen, int kind, const char* text) {
    // A repeated type 1 of the same generation feeds the running probe. A new generation clears
    // the asker's entry and opens a fresh probe in it, so an asker does not take up two entries.
    probe_answer* e = answer_of(from);
    if (e && e->generation == gen) {
        if (e->probe) qnet_ice_rtt_push_signal(e->probe, kind, gen, text);
        return;
    }
    if (!e) {
        for (probe_answer& f : g_la)
            if (!f.active) {
                e = &f;
                break;
            }
    }
    // With all eight entries in use, the one started earliest gives way, and answer_clear below
    // closes its probe.
    if (!e) {
        e = &g_la[0];
        for (probe_answer& f : g_la)
            if (f.started_ms < e->started_ms) e = &f;
    }
    answer_clear(*e);
    // The entry is filled in before the probe opens because list_answer_emit reads active, asker
    // and generation from it and drops signals while active is 0.
    e->active = 1;
    std::snprintf(e->asker, sizeof e->asker, "%s", from);
    e->generation = gen;
    e->started_ms = qnet_os_monotonic_ms();
    qnet_ice_servers sv;
    std::memset(&sv, 0, sizeof sv);
    const qnet_turn_credentials* t = qnet_lobby_turn_credentials();
    if (t->valid && t->stun_host[0]) {
        std::snprintf(sv.stun_host, sizeof sv.stun_host, "%s", t->stun_host);
        sv.stun_port = t->stun_port ? t->stun_port : 3478;
    } else {
        std::snprintf(sv.stun_host, sizeof sv.stun_host, "%s", lobby_public_stun_host());
        sv.stun_port = 19302;
    }
    if (qnet_ice_rtt_open(&e->probe, &sv, list_answer_emit, e) != 0) {
        // Freeing the entry lets the asker's next type 1 try again instead of finding an active
        // entry without a probe.
        answer_clear(*e);
        return;
    }
    qnet_ice_rtt_push_signal(e->probe, kind, gen, text);
}

}  // namespace

// Type 1 may create an entry; types 3 and 5 must match the asker and generation of an existing
// one. Late signals of an earlier run therefore do not reach a newer probe.
void lobby_on_probe_signal(const char* msg) {
    static char text[2048];
    char from[40], lobby[40];
    lobby_json_str(msg, "text", text, sizeof text);
    lobby_json_str(msg, "from_player_id", from, sizeof from);
    lobby_json_str(msg, "lobby_id", lobby, sizeof lobby);
    int gen = lobby_json_int(msg, "flag", 0);
    int type = lobby_json_int(msg, "type", 0);
    if (!lobby[0] || !from[0] || gen < 1 || gen > 255 || (type != 1 && type != 3 && type != 5)) return;
    // Turns the kind the asker sent into the kind the local probe receives: 1 becomes 2, 3 becomes
    // 4 and 5 stays 5.
    int kind = type == 1 ? 2 : type == 3 ? 4 : 5;
    const qnet_lobby_launch* L = qnet_lobby_join_info();
    if (qnet_lobby_in_lobby() && qnet_lobby_is_host() && std::strcmp(L->lobby_id, lobby) == 0) {
        if (qnet_lobby_launch_pending()) return;
        if (type == 1) {
            answer_start(from, gen, kind, text);
            return;
        }
        probe_answer* e = answer_of(from);
        if (e && e->probe && e->generation == gen) qnet_ice_rtt_push_signal(e->probe, kind, gen, text);
        return;
    }
    // A listing client's own host probes are not run by this build: dropped.
}

void lobby_probe_answers_clear(void) {
    for (probe_answer& e : g_la) answer_clear(e);
}

// The tests run from the most specific to the most general: single numbers, the hub's own types,
// the transfer link's range, then the spectator filter for 1..6. Whatever is left, unknown types
// included, goes to the inbox.
void lobby_on_signal(const char* msg) {
    int type = lobby_json_int(msg, "type", 0);
    int flag = lobby_json_int(msg, "flag", 0);
    static char text[2048];
    char from[40];
    lobby_json_str(msg, "text", text, sizeof text);
    lobby_json_str(msg, "from_player_id", from, sizeof from);
    // The buffer is static, so this makes sure a message without a text member is not handled with
    // the text of an earlier one.
    if (!lobby_json_value(msg, "text")) text[0] = 0;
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
    // This range must agree with the six-entry table that lobby_xfer_on_link_signal indexes with
    // type - 121.
    if (type >= 121 && type <= 126) {
        lobby_xfer_on_link_signal(from, type, flag, text);
        return;
    }
    if (type >= 1 && type <= 6) {
        const char* me = qnet_lobby_player_id();
        if (me && *me && member_is_spectator(me)) {
            lobby_say("dropping ICE signal type=%d \xE2\x80\x94 this build is spectating and negotiates with nobody",
                      type);
            return;
        }
        if (from[0] && member_is_spectator(from)) {
            lobby_say(
                "dropping ICE signal type=%d from a spectator \xE2\x80\x94 the gallery does not negotiate with a "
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
    // A send time of 0 means no ping is outstanding. It is reset below, so a second pong for the
    // same ping changes nothing.
    if (!*r.ping_sent_ms || *r.ping_sent_ms > now) return;
    uint64_t d = now - *r.ping_sent_ms;
    // The first sample is taken as it is; later ones count for a quarter, rounded. With 40 stored
    // and 60 measured the result is (60 + 120 + 2) / 4 = 45. The 2000 cap limits how far one slow
    // answer can pull the average.
    int rtt = d > 2000 ? 2000 : (int)d;
    *r.rtt_ms = *r.rtt_ms >= 0 ? (rtt + 3 * *r.rtt_ms + 2) / 4 : rtt;
    *r.ping_sent_ms = 0;
    // Small changes are kept from the server: after 40 was reported, 45 is not sent but 46 is. A
    // negative rtt_reported means nothing has been reported yet.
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
