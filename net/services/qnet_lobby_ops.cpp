// Lobby chat, chat reports, blocked accounts, desync reports, the content
// fingerprint, the relay preferences, the reachability status readers, the
// public JSON readers and the relay size check. Each sending operation
// builds one compact JSON object into a fixed buffer, escapes every text
// it writes, and hands the message to the client's send path; a message
// that does not fit its buffer is not sent.
#include "net/services/qnet_lobby_ops.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "net/services/qnet_chat_report.h"
#include "net/services/qnet_host_relay.h"
#include "net/services/qnet_ice.h"
#include "net/services/qnet_lobby_internal.h"

namespace {

// Either empty or exactly 64 lower-case hex digits; the desync report relies on this and writes it
// into its JSON unescaped.
char g_disc_fp[65];
int g_relay_host_pref = 1;

// Formats into buf; true when the whole text fit.
template <typename... A>
bool fits(char* buf, size_t size, const char* fmt, A... a) {
    // snprintf returns the length the whole text needs, without the terminator, so a result equal
    // to size already means the last character was cut.
    int n = std::snprintf(buf, size, fmt, a...);
    return n >= 0 && (size_t)n < size;
}

}  // namespace

// ---------------------------------------------------------------- chat

int qnet_lobby_send_chat(const char* text) {
    if (!lobby_room_ok() || !text || !*text) return -1;
    // An over-long text is cut by the escaper, not refused: esc holds at most 519 characters and
    // the JSON around it adds 23, which msg has room for.
    char esc[520], msg[600];
    json_escape(text, esc, sizeof esc);
    if (!fits(msg, sizeof msg, "{\"op\":\"chat\",\"text\":\"%s\"}", esc)) return -1;
    lobby_send(msg);
    return 0;
}

int qnet_lobby_send_server_chat(const char* text) {
    // Needs a connection but no room, and the connection counts from the started connect, so a
    // line may be handed on while the upgrade is still pending.
    if (!qnet_lobby_connected() || !text || !*text) return -1;
    char game[136], esc[520], msg[720];
    json_escape(lobby_game_name(), game, sizeof game);
    json_escape(text, esc, sizeof esc);
    if (!fits(msg, sizeof msg, "{\"op\":\"server_chat\",\"game_name\":\"%s\",\"text\":\"%s\"}", game, esc)) return -1;
    lobby_send(msg);
    return 0;
}

// Ring 1 holds the server-wide chat and ring 0 the room's.
int qnet_lobby_server_chat_count(void) { return qnet_lobby_chat_count(1); }

int qnet_lobby_server_chat_get(int index, qnet_lobby_chat_line* out) { return qnet_lobby_chat_get(1, index, out); }

void qnet_lobby_chat_clear(void) { lobby_chat_clear(0); }

int qnet_lobby_report_chat(const char* const* message_ids, int count, const char* reason, const char* note) {
    if (!qnet_lobby_connected()) return -1;
    const qnet_lobby_launch* launch = qnet_lobby_join_info();
    qnet_chat_report_context ctx;
    ctx.game = lobby_game_name();
    ctx.game_version = qnet_lobby_game_version();
    ctx.platform = lobby_platform();
    ctx.server = qnet_lobby_url();
    ctx.lobby = launch ? launch->lobby_id : "";
    ctx.scope = qnet_lobby_in_lobby() ? "lobby" : "server";
    char msg[2048];
    // The context only borrows its pointers, which is enough because the report is built before
    // this call returns. A result of zero or less means no report, and nothing is sent.
    if (qnet_chat_report_build(msg, sizeof msg, message_ids, count, reason, note, &ctx) <= 0) return -1;
    lobby_send(msg);
    return 0;
}

// ---------------------------------------------------------------- blocks

int qnet_lobby_set_blocks(const char* list) {
    if (!qnet_lobby_connected()) return -1;
    // Static to keep some 21 KB off the stack, so calls must not overlap; the text of the previous
    // call is still there until arr and len are reset below.
    static char arr[10496];
    static char msg[10560];
    size_t len = 0;
    arr[0] = 0;
    // A null or empty list still sends a message, with an empty accounts array.
    const char* p = list ? list : "";
    while (*p) {
        const char* end = std::strchr(p, ';');
        size_t n = end ? (size_t)(end - p) : std::strlen(p);
        // Empty entries and ids over 39 characters are skipped without failing the call, so "a;;b"
        // sends "a","b". The upper bound also keeps id and its terminator within 40 bytes.
        if (n >= 1 && n <= 39) {
            char id[40], esc[84];
            std::memcpy(id, p, n);
            id[n] = 0;
            // Ids are escaped like every other text, so a quote cannot end
            // the string early; the length rule counts the escaped form.
            size_t e = json_escape(id, esc, sizeof esc);
            // The 8 spare bytes cover the comma, the two quotes and the terminator, so snprintf
            // never cuts and len stays the true length. An id that does not fit is left out, but
            // the loop goes on and a shorter one may still fit.
            if (len + e + 8 <= 10495) {
                len += (size_t)std::snprintf(arr + len, sizeof arr - len, "%s\"%s\"", len ? "," : "", esc);
            }
        }
        if (!end) break;
        p = end + 1;
    }
    if (!fits(msg, sizeof msg, "{\"op\":\"set_blocks\",\"accounts\":[%s]}", arr)) return -1;
    lobby_send(msg);
    return 0;
}

// ---------------------------------------------------------------- desync report

int qnet_lobby_report_desync(const qnet_lobby_desync_report* r) {
    if (!qnet_lobby_connected() || !r) return -1;
    const qnet_lobby_launch* launch = qnet_lobby_join_info();
    char lobby[84], ver[68], part[96], exempt[512], msg[1024];
    json_escape(launch ? launch->lobby_id : "", lobby, sizeof lobby);
    json_escape(qnet_lobby_game_version(), ver, sizeof ver);
    json_escape(r->partition ? r->partition : "?", part, sizeof part);
    json_escape(r->mod_exempt ? r->mod_exempt : "", exempt, sizeof exempt);
    // Digests are padded to eight hex digits, so 0x1f is sent as "0000001f". An unset fingerprint
    // goes out as an empty string.
    if (!fits(msg, sizeof msg,
              "{\"op\":\"desync_report\",\"v\":1,\"lobby_id\":\"%s\",\"game_version\":\"%s\",\"tick\":%u,"
              "\"partition\":\"%s\",\"mine\":\"%08x\",\"theirs\":\"%08x\",\"role\":\"%s\",\"disc_fp\":\"%s\","
              "\"mod_exempt\":\"%s\"}",
              lobby, ver, (unsigned)r->tick, part, (unsigned)r->local_digest, (unsigned)r->remote_digest,
              r->role ? "host" : "guest", g_disc_fp, exempt))
        return -1;
    lobby_send(msg);
    return 0;
}

// ---------------------------------------------------------------- fingerprint and preferences

void qnet_lobby_set_disc_fp(const char* text) {
    // Cleared before the checks, so a null, wrongly sized or non-hex text leaves no fingerprint
    // instead of the previous one.
    g_disc_fp[0] = 0;
    if (!text || std::strlen(text) != 64) return;
    char fp[65];
    // Built in a local copy, so a bad character late in the text cannot leave a half-written
    // fingerprint. The unsigned char casts matter because isxdigit and tolower are undefined for
    // negative values other than EOF.
    for (int i = 0; i < 64; ++i) {
        if (!std::isxdigit((unsigned char)text[i])) return;
        fp[i] = (char)std::tolower((unsigned char)text[i]);
    }
    fp[64] = 0;
    std::memcpy(g_disc_fp, fp, sizeof fp);
    lobby_say("rom fingerprint %.16s... (disc_fp)", g_disc_fp);
}

const char* qnet_lobby_disc_fp(void) { return g_disc_fp; }

void qnet_lobby_set_relay_host_pref(int on) { g_relay_host_pref = on ? 1 : 0; }
int qnet_lobby_relay_host_pref(void) { return g_relay_host_pref; }
// This preference is stored in the client record and reached by pointer, unlike the relay host
// preference kept here; both store any non-zero value as 1.
void qnet_lobby_set_relay_via_ice(int on) { *lobby_relay_via_ice_pref_ref() = on ? 1 : 0; }
int qnet_lobby_relay_via_ice(void) { return *lobby_relay_via_ice_pref_ref(); }

int qnet_lobby_host_relay_status(qnet_host_relay_status_info* out) {
    if (!out) return 0;
    // The status is requested even when the result is 0, which means mode 0 or a null out.
    qnet_host_relay_status(lobby_host_relay(), out);
    return out->mode != 0 ? 1 : 0;
}

void qnet_lobby_host_relay_release_port(void) { qnet_host_relay_release_port(lobby_host_relay()); }

int qnet_lobby_host_ice_status(qnet_host_ice_status_info* out) {
    if (!out) return 0;
    qnet_host_ice_status(lobby_host_ice(), out);
    return out->role != 0 ? 1 : 0;
}

int qnet_lobby_mod_relay_size_allows(const char* transport, uint64_t size, const char* mod_name, char* msg,
                                     size_t msg_size) {
    // 5 * 1048576 bytes, and exactly that size still passes. The message below states the 5
    // separately, so both must change together.
    const uint64_t cap = 5242880;
    // Emptied first, so a caller's buffer holds no stale refusal when the transfer is allowed.
    if (msg && msg_size) msg[0] = 0;
    // Only the exact transport "relay" is capped; a null or different transport passes at any
    // size.
    if (!transport || std::strcmp(transport, "relay") != 0 || size <= cap) return 1;
    if (msg && msg_size)
        std::snprintf(msg, msg_size,
                      "%s is %.1f MB. This connection could not find a direct route between the two of you, so "
                      "the file would have to go through the relay server, which is capped at %u MB. Download "
                      "the mod from its original source instead.",
                      mod_name && *mod_name ? mod_name : "that mod", (double)size / 1048576.0, 5u);
    return 0;
}

// ---------------------------------------------------------------- JSON readers

int qnet_lobby_json_get_int(const char* json, const char* key, int def) {
    if (!json || !key) return def;
    return lobby_json_int(json, key, def);
}

int qnet_lobby_json_get_bool(const char* json, const char* key, int def) {
    if (!json || !key) return def;
    return lobby_json_bool(json, key, def);
}

const char* qnet_lobby_json_get_str(const char* json, const char* key, char* out, size_t size) {
    if (!out || !size) return nullptr;
    // Emptied before the other arguments are checked, so a null json or key still leaves a
    // terminated string behind the null result.
    out[0] = 0;
    if (!json || !key) return nullptr;
    return lobby_json_str(json, key, out, size);
}

size_t qnet_lobby_json_escape(const char* text, char* out, size_t size) {
    // Unlike the string reader above, a null text returns 0 and leaves out untouched.
    if (!text || !out || !size) return 0;
    return json_escape(text, out, size);
}
