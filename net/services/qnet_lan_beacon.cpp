// The LAN room beacon: announce text, publisher and listener table.
#include "net/services/qnet_lan_beacon.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Copies at most size - 1 bytes and terminates; a null src counts as empty. For a 40-byte field, a
// 45-character id keeps its first 39. strnlen also bounds the read of an unterminated src.
void copy_cut(char* dst, size_t size, const char* src) {
    if (!size) return;
    if (!src) src = "";
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Appends at most limit bytes of text (CR/LF as spaces) and LF.
bool put_line(char* buf, size_t size, size_t* len, const char* text, size_t limit) {
    // Stops at limit or the NUL, whichever comes first. On false, buf may hold a partial line
    // without a terminator, so its content counts only after true.
    for (size_t i = 0; i < limit && text[i]; ++i) {
        // Keeps one byte back for the NUL: with size 32, a byte is stored only while *len is 30 or
        // less.
        if (*len + 1 >= size) return false;
        char c = text[i];
        // A line break inside a room name would otherwise start a new line and shift the fields,
        // which the listener reads by position.
        buf[(*len)++] = (c == '\r' || c == '\n') ? ' ' : c;
    }
    if (*len + 1 >= size) return false;
    buf[(*len)++] = '\n';
    buf[*len] = 0;
    return true;
}

int open_beacon(qnet_lan_beacon** out, uint16_t port, bool publisher) {
    if (!out) return -1;
    *out = nullptr;
    qnet_os_startup();
    auto* b = new (std::nothrow) qnet_lan_beacon;
    if (!b) return -1;
    // The zeroes matter: an empty room_id marks a table row as free and keeps a publisher silent
    // until a room is set.
    memset(b, 0, sizeof *b);
    b->port = port ? port : QNET_LAN_BEACON_PORT;
    b->publisher = publisher ? 1 : 0;
    b->socket = qnet_os_socket_create_dgram();
    qnet_sockaddr any;
    bool ok = qnet_os_socket_valid(b->socket);
    // Address reuse must be set before the bind to affect it. A publisher needs none, as it binds
    // port 0 and gets a free port.
    if (ok && !publisher) ok = qnet_os_setsockopt_reuseaddr(b->socket, 1) == 0;
    // The chain stops at the first failure, so bind runs only on a fully set up socket. A
    // publisher's b->port is the destination, not its own port.
    ok = ok && qnet_os_setsockopt_broadcast(b->socket, 1) == 0 && qnet_os_set_nonblocking(b->socket) == 0 &&
         qnet_os_resolve_sockaddr("0.0.0.0", publisher ? 0 : b->port, &any) == 0 &&
         qnet_os_bind(b->socket, &any) == 0;
    if (!ok) {
        qnet_os_socket_destroy(&b->socket);
        delete b;
        return -1;
    }
    *out = b;
    return 0;
}

// The now >= last_seen_ms test keeps the unsigned subtraction from wrapping. A row last seen at
// 1000 is fresh up to and including 6000.
bool fresh(const qnet_lan_beacon_row& r, uint64_t now) {
    return r.row.room_id[0] && now >= r.last_seen_ms && now - r.last_seen_ms <= QNET_LAN_BEACON_FRESH_MS;
}

}  // namespace

int endpoint_looks_ok(const char* ep) {
    if (!ep || !*ep) return 0;
    const char* colon = strrchr(ep, ':');
    size_t len = strlen(ep);
    if (!colon || colon == ep || size_t(colon - ep) == len - 1) return 0;
    // Only the dotted form that fits the 64-byte endpoint field: the scan
    // alone would also take blanks, signs and long runs of leading zeros
    // ("192.168.\v1.5:7777", "10.-0.0.1:7777"), which a row could only
    // hold cut.
    if (len >= sizeof(qnet_lan_beacon_room::endpoint) || strspn(ep, "0123456789.:") != len) return 0;
    unsigned a, b, c, d;
    int port;
    char extra;
    if (sscanf(ep, "%u.%u.%u.%u:%d%c", &a, &b, &c, &d, &port, &extra) != 5) return 0;
    if (a > 255 || b > 255 || c > 255 || d > 255) return 0;
    if (port < 1 || port > 65535) return 0;
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

int qnet_lan_beacon_format_announce(const qnet_lan_beacon_room* r, char* buf, size_t size) {
    if (!r || !buf || size < 32 || !r->room_id[0] || !endpoint_looks_ok(r->endpoint)) return -1;
    size_t len = 0;
    char counters[96];
    snprintf(counters, sizeof counters, "pw=%d players=%d max=%d started=%d", r->has_password ? 1 : 0,
             int(r->players), int(r->max_players), r->started ? 1 : 0);
    // This is the wire order that listen_inject reads by index, from 0 for the tag to 7 for the
    // counters. Limits 39, 63 and 31 are one less than the field sizes, so the listener's copies
    // hold those fields whole.
    bool ok = put_line(buf, size, &len, "QNETBC1", 7) && put_line(buf, size, &len, "ANNOUNCE", 8) &&
              put_line(buf, size, &len, r->room_id, 39) &&
              put_line(buf, size, &len, r->endpoint, sizeof r->endpoint) &&
              put_line(buf, size, &len, r->game, 63) && put_line(buf, size, &len, r->version, 31) &&
              put_line(buf, size, &len, r->name, 63) && put_line(buf, size, &len, counters, sizeof counters);
    if (!ok) return -1;
    return int(len);
}

int qnet_lan_beacon_publish_open(qnet_lan_beacon** out, uint16_t port) { return open_beacon(out, port, true); }

int qnet_lan_beacon_listen_open(qnet_lan_beacon** out, uint16_t port) { return open_beacon(out, port, false); }

int qnet_lan_beacon_publish_set_room(qnet_lan_beacon* b, const qnet_lan_beacon_room* room) {
    if (!b || !b->publisher) return -1;
    if (room && room->room_id[0] && endpoint_looks_ok(room->endpoint)) {
        b->room = *room;
        b->room.room_id[sizeof b->room.room_id - 1] = 0;
        // Zero makes the next tick send at once instead of waiting out the previous room's second.
        b->next_announce_ms = 0;
        return 0;
    }
    // An empty room_id makes publish_tick return 0 without sending, so passing a null room stops
    // the announces even though the result is -1.
    memset(&b->room, 0, sizeof b->room);
    return -1;
}

int qnet_lan_beacon_publish_set(qnet_lan_beacon* b, const char* room_id, const char* endpoint, const char* game) {
    qnet_lan_beacon_room r;
    // Fields not given here must be zero, since the whole struct is copied and announced.
    memset(&r, 0, sizeof r);
    copy_cut(r.room_id, sizeof r.room_id, room_id);
    copy_cut(r.endpoint, sizeof r.endpoint, endpoint);
    copy_cut(r.game, sizeof r.game, game);
    return qnet_lan_beacon_publish_set_room(b, &r);
}

int qnet_lan_beacon_publish_tick(qnet_lan_beacon* b) {
    if (!b || !b->publisher || !qnet_os_socket_valid(b->socket)) return -1;
    if (!b->room.room_id[0] || !b->room.endpoint[0]) return 0;
    const uint64_t now = qnet_os_monotonic_ms();
    if (now < b->next_announce_ms) return 0;
    // Enough for the longest announce: eight lines at their limits, each with its LF, come to at
    // most 379 bytes.
    char text[512];
    int n = qnet_lan_beacon_format_announce(&b->room, text, sizeof text);
    if (n < 0) return -1;
    qnet_sockaddr to;
    if (qnet_os_resolve_sockaddr("255.255.255.255", b->port, &to) != 0) return -1;
    if (qnet_os_sendto(b->socket, text, n, &to) != n) return -1;
    // Set only after a full send, so a failed one is retried at the next tick. Counting from now
    // avoids a burst after a late tick: one sent at 7500 makes the next due at 8500.
    b->next_announce_ms = now + 1000;
    return 0;
}

int qnet_lan_beacon_listen_inject(qnet_lan_beacon* b, const char* text, size_t len) {
    if (!b || b->publisher || !text) return 0;
    // The split below writes NULs into the text, so it works on a copy and leaves the caller's
    // buffer alone.
    char copy[512];
    if (len > 511) len = 511;
    memcpy(copy, text, len);
    copy[len] = 0;
    // Split at LF; a line loses its trailing CR.
    const char* lines[8] = {};
    int count = 0;
    char* p = copy;
    // Takes at most eight lines and ignores the rest. Empty lines in the middle still count, which
    // keeps later fields at their index.
    while (count < 8 && p) {
        char* lf = strchr(p, '\n');
        if (lf) *lf = 0;
        size_t n = strlen(p);
        while (n && p[n - 1] == '\r') p[--n] = 0;
        if (!lf && !*p) break;  // nothing after the last LF
        lines[count++] = p;
        p = lf ? lf + 1 : nullptr;
    }
    // Tag, kind, room id and endpoint are required; the later lines may be absent and then read as
    // empty.
    if (count < 4 || strcmp(lines[0], "QNETBC1") != 0 || strcmp(lines[1], "ANNOUNCE") != 0 || !lines[2][0] ||
        !endpoint_looks_ok(lines[3]))
        return 0;
    qnet_lan_beacon_room r;
    memset(&r, 0, sizeof r);
    copy_cut(r.room_id, sizeof r.room_id, lines[2]);
    copy_cut(r.endpoint, sizeof r.endpoint, lines[3]);
    copy_cut(r.game, sizeof r.game, count > 4 ? lines[4] : "");
    copy_cut(r.version, sizeof r.version, count > 5 ? lines[5] : "");
    copy_cut(r.name, sizeof r.name, count > 6 ? lines[6] : "");
    int pw, players, max, started;
    // All four numbers must parse, or all four fields stay 0 from the memset.
    if (count > 7 && sscanf(lines[7], "pw=%d players=%d max=%d started=%d", &pw, &players, &max, &started) == 4) {
        r.has_password = pw ? 1 : 0;
        r.players = players;
        r.max_players = max;
        r.started = started ? 1 : 0;
    }
    // A known id reuses its row, stale or not, so repeated announces refresh one entry and ids
    // stay unique in the table.
    int slot = -1;
    for (int i = 0; i < QNET_LAN_BEACON_ROWS && slot < 0; ++i)
        if (b->table[i].row.room_id[0] && strcmp(b->table[i].row.room_id, r.room_id) == 0) slot = i;
    if (slot < 0) {
        for (int i = 0; i < QNET_LAN_BEACON_ROWS && slot < 0; ++i)
            if (!b->table[i].row.room_id[0]) slot = i;
        if (slot < 0) {
            // With no free row, the one heard from longest ago is replaced. The strict comparison
            // keeps the lowest index on a tie: times 900, 400, 400 choose slot 1.
            slot = 0;
            for (int i = 1; i < QNET_LAN_BEACON_ROWS; ++i)
                if (b->table[i].last_seen_ms < b->table[slot].last_seen_ms) slot = i;
        }
        // Rows are never emptied again, so this rises to 32 and stays there when rows are
        // replaced.
        if (b->filled < QNET_LAN_BEACON_ROWS) ++b->filled;
    }
    b->table[slot].row = r;
    b->table[slot].last_seen_ms = qnet_os_monotonic_ms();
    return 1;
}

int qnet_lan_beacon_listen_pump(qnet_lan_beacon* b) {
    if (!b || b->publisher || !qnet_os_socket_valid(b->socket)) return 0;
    int taken = 0;
    char buf[512];
    for (int i = 0; i < QNET_LAN_BEACON_PUMP_MAX; ++i) {
        int n = qnet_os_recvfrom(b->socket, buf, 511, nullptr, nullptr);
        // A negative result ends the pump, whether nothing is waiting or the receive failed. An
        // empty datagram gives 0, uses up one of the 64 turns and is not counted.
        if (n < 0) break;
        taken += qnet_lan_beacon_listen_inject(b, buf, size_t(n));
    }
    return taken;
}

int qnet_lan_beacon_count(const qnet_lan_beacon* b) {
    if (!b) return 0;
    const uint64_t now = qnet_os_monotonic_ms();
    int n = 0;
    // Stale rows stay in the table and are only skipped, so this can be lower than filled.
    for (const auto& r : b->table) n += fresh(r, now) ? 1 : 0;
    return n;
}

int qnet_lan_beacon_get(const qnet_lan_beacon* b, int index, qnet_lan_beacon_room* out) {
    if (!b || !out || index < 0) return 0;
    const uint64_t now = qnet_os_monotonic_ms();
    for (const auto& r : b->table) {
        if (!fresh(r, now)) continue;
        // index counts fresh rows only: with rows 0 and 2 fresh, index 1 gives row 2. The time is
        // read anew each call, so a row can expire after qnet_lan_beacon_count; check the result.
        if (index-- == 0) {
            *out = r.row;
            return 1;
        }
    }
    return 0;
}

int qnet_lan_beacon_lookup(const qnet_lan_beacon* b, const char* room_id, char* endpoint, size_t size) {
    if (!b || !room_id || !*room_id || !endpoint || !size) return 0;
    endpoint[0] = 0;
    for (const auto& r : b->table) {
        if (!r.row.room_id[0] || strcmp(r.row.room_id, room_id) != 0) continue;
        // Stopping at the first match is enough because listen_inject keeps one row per id;
        // endpoint was already emptied above.
        if (!fresh(r, qnet_os_monotonic_ms())) return 0;
        copy_cut(endpoint, size, r.row.endpoint);
        return endpoint[0] ? 1 : 0;
    }
    return 0;
}

void qnet_lan_beacon_close(qnet_lan_beacon** b) {
    if (!b || !*b) return;
    qnet_os_socket_destroy(&(*b)->socket);
    delete *b;
    *b = nullptr;
}
