// Automatch: the rulesets the server offers, queueing with the content
// fingerprint and declared mod exemptions, the found match and its
// acceptance, and the server's automatch messages. The record lives beside
// the client state and survives a disconnect; the state word, ticket and
// error text are the client's own (lobby_am), shared with its error and
// room handlers.
//
// States: 0 idle, 1 queued, 2 found, 3 accepted, 4 failed.
#include <cstdio>
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_ice.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"

namespace {

// Static storage starts this zeroed: no list arrived, none asked for, no offer. Only the first
// ruleset_count entries of rulesets are valid; older data may remain behind them.
struct automatch_extra {
    int rulesets_arrived;
    int rulesets_outstanding;
    qnet_automatch_ruleset rulesets[8];
    int ruleset_count;
    // The server's count from its status messages, not a local clock, so it moves only when one
    // arrives.
    int queued_secs;
    int queued_mark;
    qnet_automatch_found found;
    // Monotonic milliseconds at which the offer in found lapses; 0 while there is none.
    uint64_t deadline_ms;
};

automatch_extra g_ax;

void found_clear() {
    std::memset(&g_ax.found, 0, sizeof g_ax.found);
    g_ax.deadline_ms = 0;
}

// Negative until a probe has measured a time; 0 ms is a valid measurement.
int probe_rtt() { return *lobby_am().probe_rtt; }

// A "probe" object (at most 255 characters) names the automatch probe's endpoint.
void take_probe(const char* msg) {
    char obj[256];
    if (lobby_json_object(msg, "probe", obj, sizeof obj)) automatch_ingest_probe(obj);
}

// Sends the measured time at most once per ticket. The queue call sets the flag itself when the
// time already travelled with the ticket, which keeps the queued handler from repeating it.
void report_rtt_if_due() {
    lobby_am_ref am = lobby_am();
    if (*am.probe_rtt < 0 || *am.rtt_reported) return;
    char msg[64];
    std::snprintf(msg, sizeof msg, "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", *am.probe_rtt);
    lobby_send(msg);
    *am.rtt_reported = 1;
}

}  // namespace

// ---------------------------------------------------------------- interface

int qnet_lobby_automatch_request_rulesets(void) {
    const char* game = lobby_game_name();
    if (!game || !*game) return -1;
    // Without a connection the request would be lost while it stayed marked
    // outstanding, and no later request would go out.
    if (!qnet_lobby_connected()) {
        g_ax.rulesets_outstanding = 0;
        return -1;
    }
    // Counts as success, since the answer to the earlier request will fill the same list.
    if (g_ax.rulesets_outstanding) return 0;
    char esc[132], msg[200];
    json_escape(game, esc, sizeof esc);
    std::snprintf(msg, sizeof msg, "{\"op\":\"automatch_rulesets\",\"game_name\":\"%s\"}", esc);
    lobby_send(msg);
    g_ax.rulesets_outstanding = 1;
    return 0;
}

int qnet_lobby_automatch_available(void) { return g_ax.rulesets_arrived && g_ax.ruleset_count > 0 ? 1 : 0; }
int qnet_lobby_automatch_ruleset_count(void) { return g_ax.ruleset_count; }

// Copies the entry out, because the next rulesets answer overwrites the array. On 0, out is left
// untouched.
int qnet_lobby_automatch_ruleset_get(int index, qnet_automatch_ruleset* out) {
    if (!out || index < 0 || index >= g_ax.ruleset_count) return 0;
    *out = g_ax.rulesets[index];
    return 1;
}

// Returning 0 means the request was sent, not that the player is queued: the state becomes 1 only
// when the server's queued message arrives. A null or empty ruleset_id picks the first ruleset on
// offer.
int qnet_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* exemptions) {
    if (!qnet_lobby_connected()) return -1;
    if (!ruleset_id || !*ruleset_id) {
        if (g_ax.ruleset_count < 1 || !g_ax.rulesets[0].id[0]) return -1;
        ruleset_id = g_ax.rulesets[0].id;
    }
    lobby_am_ref am = lobby_am();
    // A queued ticket or an open offer must end first; idle, accepted and failed may queue anew.
    if (*am.state == 1 || *am.state == 2) return -1;
    const char* fp = qnet_lobby_disc_fp();
    if (std::strlen(fp) != 64) {
        lobby_automatch_fail("this build cannot fingerprint its ROM, so it cannot queue");
        return -1;
    }
    char game[132], ver[68], rid[100];
    json_escape(lobby_game_name(), game, sizeof game);
    json_escape(qnet_lobby_game_version(), ver, sizeof ver);
    json_escape(ruleset_id, rid, sizeof rid);

    // Builds the exemptions as a JSON array from entries split at semicolons or newlines. "a;b"
    // grows from length 1 to 4 with "a" and to 8 with the comma and "b", then the bracket makes 9.
    // A length above 1 therefore means an entry precedes and a comma is needed.
    char arr[768] = "[";
    size_t len = 1;
    const char* p = exemptions ? exemptions : "";
    while (*p) {
        size_t n = std::strcspn(p, ";\n");
        // Empty entries and those of 160 characters or more are left out without an error; 159 is
        // the longest that fits item with its terminator.
        if (n >= 1 && n < 160) {
            char item[160], esc[324];
            std::memcpy(item, p, n);
            item[n] = 0;
            size_t e = json_escape(item, esc, sizeof esc);
            // The 4 covers two quotes, a comma and the closing bracket. At the limit the entry
            // ends at length 766, so the bracket lands on index 766 and the terminator on 767, the
            // last byte. A list that does not fit fails the whole attempt, so no shortened
            // declaration is sent.
            if (len + e + 4 > 767) {
                lobby_automatch_fail("too many mod exemptions to declare");
                return -1;
            }
            len += (size_t)std::snprintf(arr + len, sizeof arr - len, "%s\"%s\"", len > 1 ? "," : "", esc);
        }
        p += n;
        // Steps over a separator only; moving past the terminator would read beyond the text.
        if (*p) ++p;
    }
    arr[len++] = ']';
    arr[len] = 0;

    // The probe's answer arrives through the pump, so a time goes with the
    // ticket only when an earlier probe measured one.
    if (probe_rtt() < 0) automatch_probe_send();
    // This piece and the ice one carry their own leading comma, so either can be empty and the
    // message stays valid JSON.
    char rtt[32] = "";
    if (probe_rtt() >= 0) std::snprintf(rtt, sizeof rtt, ",\"rtt_ms\":%d", probe_rtt());
    const char* ice = *lobby_relay_via_ice_pref_ref() && qnet_host_ice_available() ? ",\"ice_relay\":true" : "";
    char msg[2048];
    int n = std::snprintf(msg, sizeof msg,
                          "{\"op\":\"automatch_queue\",\"titles\":[{\"game_name\":\"%s\",\"game_version\":\"%s\","
                          "\"disc_fp\":\"%s\",\"ruleset_id\":\"%s\",\"max_slots\":%d}],\"mods_enabled\":%s,"
                          "\"mod_exempt\":%s%s%s}",
                          game, ver, fp, rid, lobby_automatch_slots(), mods_enabled ? "true" : "false", arr, ice, rtt);
    // A cut message would be broken JSON, so it is not sent, and the ticket's flags below stay as
    // they were.
    if (n < 0 || (size_t)n >= sizeof msg) return -1;
    lobby_send(msg);
    am.error[0] = 0;
    *am.queue_request = 1;
    g_ax.queued_mark = 1;
    *am.rtt_reported = rtt[0] ? 1 : 0;
    return 0;
}

// Only asks: the queue state is reset when the server's cancelled message arrives.
int qnet_lobby_automatch_cancel(void) {
    if (!qnet_lobby_connected()) return -1;
    lobby_send("{\"op\":\"automatch_cancel\"}");
    return 0;
}

int qnet_lobby_automatch_state(void) { return *lobby_am().state; }
int qnet_lobby_automatch_queued_secs(void) { return g_ax.queued_secs; }
int qnet_lobby_automatch_pool(void) { return *lobby_am().pool; }
const char* qnet_lobby_automatch_error(void) { return lobby_am().error; }

// Answers only while the offer is open; once accepted (state 3) it returns 0.
int qnet_lobby_automatch_found_get(qnet_automatch_found* out) {
    if (!out || *lobby_am().state != 2) return 0;
    *out = g_ax.found;
    if (g_ax.deadline_ms) {
        uint64_t now = qnet_os_monotonic_ms();
        // Rounds up, so 14001 ms left shows 15 and 1 ms shows 1; 0 appears only at the deadline.
        // Testing for the passed deadline first keeps the unsigned subtraction from wrapping.
        out->accept_secs = now >= g_ax.deadline_ms ? 0 : (int32_t)((g_ax.deadline_ms - now + 999) / 1000);
    }
    return 1;
}

// Accepting moves to state 3 at once, before the server confirms. Declining clears the ticket,
// counters and offer here and returns to idle.
int qnet_lobby_automatch_accept(int accept) {
    lobby_am_ref am = lobby_am();
    if (!qnet_lobby_connected() || *am.state != 2) return -1;
    char tid[84], msg[160];
    json_escape(am.ticket, tid, sizeof tid);
    std::snprintf(msg, sizeof msg, "{\"op\":\"automatch_accept\",\"ticket_id\":\"%s\",\"accept\":%s}", tid,
                  accept ? "true" : "false");
    lobby_send(msg);
    if (accept) {
        *am.state = 3;
        return 0;
    }
    am.ticket[0] = 0;
    g_ax.queued_secs = 0;
    *am.pool = 0;
    g_ax.queued_mark = 0;
    *am.queue_request = 0;
    *am.rtt_reported = 0;
    found_clear();
    *am.state = 0;
    return 0;
}

void qnet_lobby_automatch_refuse_local(const char* reason) {
    lobby_automatch_fail(reason && *reason ? reason : "automatch failed");
}

int qnet_lobby_automatch_room(void) { return *lobby_am().room_flag; }

// ---------------------------------------------------------------- server messages

void lobby_on_automatch_rulesets_ok(const char* msg) {
    // Set before parsing, so an empty or missing list still counts as an answer; availability also
    // needs a count above 0.
    g_ax.rulesets_arrived = 1;
    g_ax.rulesets_outstanding = 0;
    g_ax.ruleset_count = 0;
    take_probe(msg);
    const char* v = lobby_json_value(msg, "rulesets");
    const char* p = v && *v == '[' ? v + 1 : nullptr;
    while (p && *p && g_ax.ruleset_count < 8) {
        while (*p && *p != '{' && *p != ']') ++p;
        if (*p != '{') break;
        // One element object, cut at 1023 characters; the rest of an
        // overlong one is skipped by the balance count.
        char obj[1024];
        size_t n = 0;
        int depth = 0;
        // Braces inside strings must not count: in {"label":"a}b"} the depth stays 1 until the
        // last brace.
        bool in_str = false;
        for (; *p; ++p) {
            if (n + 1 < sizeof obj) obj[n++] = *p;
            if (in_str) {
                // Takes the escaped character along with its backslash, so an escaped quote does
                // not end the string.
                if (*p == '\\' && p[1]) {
                    ++p;
                    if (n + 1 < sizeof obj) obj[n++] = *p;
                } else if (*p == '"') {
                    in_str = false;
                }
                continue;
            }
            if (*p == '"') in_str = true;
            if (*p == '{') ++depth;
            if (*p == '}' && --depth == 0) {
                ++p;
                break;
            }
        }
        obj[n] = 0;
        qnet_automatch_ruleset& r = g_ax.rulesets[g_ax.ruleset_count];
        // The slot may hold an earlier answer's ruleset or a rejected element.
        std::memset(&r, 0, sizeof r);
        match_caps_clear(&r.match_caps);
        lobby_json_str(obj, "id", r.id, sizeof r.id);
        lobby_json_str(obj, "label", r.label, sizeof r.label);
        lobby_json_str(obj, "caps_summary", r.caps_summary, sizeof r.caps_summary);
        lobby_json_str(obj, "game_version", r.game_version, sizeof r.game_version);
        char caps[512];
        // A text of 511 characters fills the buffer and may be cut, so it is not parsed and the
        // cleared caps stand.
        if (lobby_json_object(obj, "match_caps", caps, sizeof caps) && std::strlen(caps) < 511)
            parse_match_caps_object(caps, &r.match_caps);
        // An element without an id is not counted, and the next one reuses its slot.
        if (r.id[0]) ++g_ax.ruleset_count;
    }
    lobby_say("automatch %d ruleset(s) for \"%s\"", g_ax.ruleset_count, lobby_game_name());
    if (g_ax.ruleset_count > 0 && probe_rtt() < 0) automatch_probe_send();
}

void lobby_on_automatch_queued(const char* msg) {
    lobby_am_ref am = lobby_am();
    *am.state = 1;
    am.error[0] = 0;
    *am.queue_request = 0;
    lobby_json_str(msg, "ticket_id", am.ticket, am.ticket_size);
    g_ax.queued_secs = 0;
    *lobby_am().pool = automatch_first_pool(msg);
    take_probe(msg);
    // Must follow take_probe, which may have just supplied the endpoint to probe.
    if (probe_rtt() < 0) automatch_probe_send();
    else report_rtt_if_due();
    lobby_say("automatch queued (pool=%d)", *am.pool);
}

void lobby_on_automatch_status(const char* msg) {
    // A late status must not alter the count or pool once the ticket has left the queue.
    if (*lobby_am().state != 1) return;
    g_ax.queued_secs = lobby_json_int(msg, "queued_secs", g_ax.queued_secs);
    *lobby_am().pool = automatch_first_pool(msg);
}

void lobby_on_automatch_found(const char* msg) {
    lobby_am_ref am = lobby_am();
    found_clear();
    lobby_json_str(msg, "ticket_id", am.ticket, am.ticket_size);
    qnet_automatch_found& f = g_ax.found;
    lobby_json_str(msg, "opponent", f.opponent, sizeof f.opponent);
    lobby_json_str(msg, "opponent_country", f.opponent_country, sizeof f.opponent_country);
    lobby_json_str(msg, "ruleset_id", f.ruleset_id, sizeof f.ruleset_id);
    lobby_json_str(msg, "label", f.label, sizeof f.label);
    f.est_rtt_ms = lobby_json_int(msg, "est_rtt_ms", 0);
    f.accept_secs = lobby_json_int(msg, "accept_secs", 15);
    *am.state = 2;
    int secs = f.accept_secs < 0 ? 0 : f.accept_secs;
    // Widened before multiplying, since a large number of seconds times 1000 would overflow an
    // int.
    g_ax.deadline_ms = qnet_os_monotonic_ms() + (uint64_t)secs * 1000;
    lobby_say("automatch found opponent=\"%s\" est_rtt=%d ms, %d s to answer", f.opponent, f.est_rtt_ms, f.accept_secs);
}

void lobby_on_automatch_accept_ok(const char* msg) {
    // A reply without the accept field counts as an acceptance.
    if (lobby_json_bool(msg, "accept", 1)) *lobby_am().state = 3;
    else lobby_automatch_reset_queue_state();
}

void lobby_on_automatch_requeue(const char* msg) {
    *lobby_am().state = 1;
    // Drops the lapsed offer and its deadline; the ticket and the waiting time carry on.
    found_clear();
    *lobby_am().pool = automatch_first_pool(msg);
    lobby_say("automatch re-queued (the offer lapsed)");
}

void lobby_on_automatch_cancelled(const char*) { lobby_automatch_reset_queue_state(); }
