// Direct IP: the "QNETDJ1" text messages, the host's admission and pump,
// the guest's join (non-blocking and blocking) and pump, and the chat rings
// shared with the LAN room protocol.
#include "net/services/qnet_lan_direct.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/plat_utf8.h"

namespace {

// Outgoing messages are lines put together by Builder and sent as one datagram; incoming ones are
// split by parse_message and acted on by the take functions, which the pumps and the join poll
// feed from the socket. The caller owns the room record: the host reads it to decide on a join and
// to fill messages, and the guest rewrites its own copy from what arrives. A guest handle has to
// finish its join before its pump, ping, chat or swap calls do anything. Chat lines and swap
// requests or answers wait in the handle until a take call collects them.
constexpr int kMaxMessage = 2047;
// A lost JOIN_REQ or JOIN_OK is made good by sending the request again at this interval, since
// datagrams carry no delivery guarantee.
constexpr uint64_t kJoinResendMs = 400;
constexpr int32_t kDefaultJoinTimeoutMs = 2000;
// JOIN_OK is the longest message built here, with 14 lines: the tag, the type and 12 fields. A
// message given more than 14 fields needs a higher limit, because parse_message drops the lines
// beyond it.
constexpr int kMaxLines = 16;

// Null is copied as an empty string and longer text is cut to size - 1 bytes. The size must be at
// least 1, since size - 1 would wrap at 0.
void copy_cut(char* dst, size_t size, const char* src) {
    if (!src) src = "";
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

bool same_addr(const qnet_sockaddr& a, const qnet_sockaddr& b) { return a.addr_be == b.addr_be && a.port_be == b.port_be; }

// A message under construction in a 2048-byte buffer.
struct Builder {
    char* buf;
    size_t len = 0;
    bool ok = true;
    // The buffer must hold 2048 bytes and outlive the builder, which keeps just the pointer. The
    // tag and type go in first, so the first line a caller adds is field 1 for the reader.
    Builder(char* b, const char* type) : buf(b) {
        line("QNETDJ1");
        line(type);
    }
    void line(const char* text) {
        if (!text) text = "";
        size_t n = strlen(text);
        // The extra 1 is the LF. Text can thus fill 2047 bytes and the terminating zero still
        // lands on byte 2047, the last of the buffer. Once a line does not fit, ok stays false and
        // later lines are ignored, so a message is refused as a whole and not sent with a gap in
        // its fields.
        if (!ok || len + n + 1 > size_t(kMaxMessage)) {
            ok = false;
            return;
        }
        memcpy(buf + len, text, n);
        len += n;
        buf[len++] = '\n';
        buf[len] = 0;
    }
    void number(long long v) {
        char t[32];
        snprintf(t, sizeof t, "%lld", v);
        line(t);
    }
};

// A received message split into lines (CR and LF removed from each end).
struct Message {
    char text[2049];
    // These point into text of the same object, so a copied Message would still refer to the
    // original's buffer.
    const char* lines[kMaxLines];
    int count = 0;
    // Field k (1-based, after the type) or null when missing.
    const char* field(int k) const { return k + 1 < count ? lines[k + 1] : nullptr; }
    // Valid only after parse_message returned 1, which guarantees the second line.
    const char* type() const { return lines[1]; }
};

// Splits the datagram: 1 when it is a Direct IP text (first line exactly
// "QNETDJ1" and a second line), else 0.
int parse_message(const char* data, int n, Message* m) {
    if (n <= 0) return 0;
    // A cut at 2048 bytes leaves the last byte of text for the terminator.
    if (n > 2048) n = 2048;
    memcpy(m->text, data, size_t(n));
    m->text[n] = 0;
    m->count = 0;
    char* p = m->text;
    char* end = m->text + n;
    // A trailing LF adds no empty line, because p then equals end and the loop stops. An empty
    // line in the middle is kept, so empty fields hold their place and the later field numbers
    // stay right.
    while (p < end && m->count < kMaxLines) {
        char* lf = static_cast<char*>(memchr(p, '\n', size_t(end - p)));
        char* stop = lf ? lf : end;
        *stop = 0;
        // The length is taken up to the first zero byte, so a line with a zero inside ends there,
        // while p still moves on to the byte after the real LF.
        size_t len = strlen(p);
        while (len && (p[len - 1] == '\r' || p[len - 1] == '\n')) p[--len] = 0;
        m->lines[m->count++] = p;
        if (!lf) break;
        p = lf + 1;
    }
    return m->count >= 2 && strcmp(m->lines[0], "QNETDJ1") == 0 ? 1 : 0;
}

// Succeeds only when the number runs to the end of the string: "12" passes, "12x" and an empty
// line fail. On failure *v is left untouched, so callers must test the result before they read it.
bool whole_number(const char* s, long long* v) {
    if (!s) return false;
    char* end = nullptr;
    long long x = strtoll(s, &end, 10);
    if (end == s || *end) return false;
    *v = x;
    return true;
}

// Compares in long long before narrowing, so a huge number from the wire ends at the limit and
// does not wrap: 9999999999 with limits 2 and 20 gives 20.
int clamp_ll(long long v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : int(v)); }

// Values of 1 or less are sent as 4, 2 to 16 go as they are and 20 becomes 16. The mapping is done
// by the sender because readers clamp to 2..16 and would turn a bare 0 into 2.
int wire_prediction(int v) { return v <= 1 ? 4 : (v > 16 ? 16 : v); }

// Gives -7 for a message that did not fit, before anything is sent, and -1 when the socket did not
// take the full length.
int send_text(qnet_socket s, const Builder& b, const qnet_sockaddr& to) {
    if (!b.ok) return -7;
    return qnet_os_sendto(s, b.buf, int32_t(b.len), &to) == int(b.len) ? 0 : -1;
}

// Returns the sender's stamp as it came, so the round trip is measured on the pinging side's clock
// alone and the two machines need no common time.
int send_pong(qnet_socket s, const Message& m, const qnet_sockaddr& to) {
    char buf[2048];
    Builder b(buf, "PONG");
    b.line(m.field(1) ? m.field(1) : "0");
    return send_text(s, b, to);
}

// The RTT of a PONG: 1 with *rtt set, 0 for a stamp in the future or none.
int pong_rtt(const Message& m, int32_t* rtt) {
    const char* stamp = m.field(1);
    unsigned long long sent;
    if (!stamp || sscanf(stamp, "%llu", &sent) != 1) return 0;
    const uint64_t now = qnet_os_monotonic_ms();
    // With the clock at 5042, a stamp of 5000 gives 42 ms. A stamp ahead of the clock cannot come
    // from an earlier ping and would wrap the unsigned subtraction below.
    if (sent > now) return 0;
    int32_t d = int32_t(now - sent);
    if (d < 0) d = 0;
    if (d > 60000) d = 60000;
    if (rtt) *rtt = d;
    return 1;
}

int send_ping(qnet_socket s, const qnet_sockaddr& to) {
    char buf[2048];
    Builder b(buf, "PING");
    b.number((long long)qnet_os_monotonic_ms());
    return send_text(s, b, to);
}

// The settings lines of CAPS (with_session = START adds the session id).
void settings_lines(Builder& b, const qnet_lan_room_desc* room, bool with_session) {
    b.number(room ? clamp_ll(room->input_delay, 2, 20) : 2);
    b.number(room ? (room->rollback ? 1 : 0) : 0);
    b.number(room ? wire_prediction(room->input_prediction) : 4);
    if (with_session) b.number(room ? (long long)room->session_id : 0);
    b.number(room ? (long long)room->session_variant : 0);
    b.line(room ? room->mod_plan : "");
}

// The guest's update of the settings from START (with_session) or CAPS.
void apply_settings(qnet_lan_room_desc* room, const Message& m, bool with_session) {
    int k = 1;
    long long v;
    // A missing or malformed delay falls back to 2, whereas rollback and prediction below keep the
    // record's current value, because their parsers are given it as the default.
    room->input_delay = whole_number(m.field(k), &v) ? clamp_ll(v, 2, 20) : 2;
    ++k;
    room->rollback = parse_direct_bool_line(m.field(k) ? m.field(k) : "", room->rollback);
    ++k;
    room->input_prediction = parse_direct_prediction_line(m.field(k) ? m.field(k) : "", room->input_prediction);
    ++k;
    if (with_session) {
        room->session_id = m.field(k) ? uint32_t(strtoul(m.field(k), nullptr, 10)) : 0;
        ++k;
    }
    room->session_variant = m.field(k) ? int32_t(strtol(m.field(k), nullptr, 10)) : 0;
    ++k;
    copy_cut(room->mod_plan, sizeof room->mod_plan, m.field(k));
}

// Answers a JOIN_REQ with JOIN_OK or JOIN_NAK and sets *result only when a new guest takes the
// seat. A repeated request or a refusal leaves it alone, so the caller sees no room change.
void host_admission(qnet_lan_direct_host* h, qnet_lan_room_desc* room, const Message& m, const qnet_sockaddr& from,
                    int* result) {
    const char* game = m.field(1) ? m.field(1) : "";
    const char* version = m.field(2) ? m.field(2) : "";
    const char* password = m.field(3) ? m.field(3) : "";
    const char* name = m.field(4) && m.field(4)[0] ? m.field(4) : "Player";
    char buf[2048];
    // The guest resends its request until an answer arrives, so a request from the seated guest
    // means its JOIN_OK may have been lost. It gets the answer again; without this step, ahead of
    // the refusals, it would be told "full" about its own seat.
    if (h->guest_joined && room->guest_name[0] && same_addr(from, h->guest_addr) &&
        strcmp(password, room->password) == 0 && !room->started) {
        if (build_join_ok(buf, room) == 0) qnet_os_sendto(h->socket, buf, int32_t(strlen(buf)), &from);
        return;
    }
    const char* reason = nullptr;
    // The first failing test names the reason, so a wrong password for a full room is reported as
    // "password". These words are what join_code turns into codes on the guest's side.
    if (strcmp(game, room->game) != 0 || strcmp(version, room->version) != 0)
        reason = "identity";
    else if (strcmp(password, room->password) != 0)
        reason = "password";
    else if (room->started)
        reason = "started";
    else if (room->guest_name[0])
        reason = "full";
    if (reason) {
        Builder b(buf, "JOIN_NAK");
        b.line(reason);
        send_text(h->socket, b, from);
        return;
    }
    // The seat is filled before the answer is built, because JOIN_OK carries the guest name back.
    copy_cut(room->guest_name, sizeof room->guest_name, name);
    room->started = 0;
    h->guest_joined = 1;
    h->guest_addr = from;
    if (build_join_ok(buf, room) == 0) qnet_os_sendto(h->socket, buf, int32_t(strlen(buf)), &from);
    *result = 1;
}

// Rebuilds the whole record from JOIN_OK, with field numbers matching the line order in
// build_join_ok. Missing or empty texts fall back to what the guest joined with or to a fixed
// word. The session id and the started flag are not in the message and stay 0 until START.
void guest_fill_join_ok(const qnet_lan_direct_guest* g, const Message& m, qnet_lan_room_desc* room) {
    memset(room, 0, sizeof *room);
    long long v;
    copy_cut(room->mod_plan, sizeof room->mod_plan, m.field(12));
    copy_cut(room->host_endpoint, sizeof room->host_endpoint,
             m.field(1) && m.field(1)[0] ? m.field(1) : g->host_text);
    copy_cut(room->host_name, sizeof room->host_name, m.field(2) ? m.field(2) : "Host");
    // An empty name would read as a free seat on the guest's own record.
    const char* guest = m.field(3) && m.field(3)[0] ? m.field(3) : (g->player_name[0] ? g->player_name : "Player");
    copy_cut(room->guest_name, sizeof room->guest_name, guest);
    room->host_slot = m.field(4) && strcmp(m.field(4), "1") == 0 ? 1 : 0;
    copy_cut(room->name, sizeof room->name, m.field(5) && m.field(5)[0] ? m.field(5) : "LAN Lobby");
    copy_cut(room->game, sizeof room->game, m.field(6) && m.field(6)[0] ? m.field(6) : g->game);
    copy_cut(room->version, sizeof room->version, m.field(7) && m.field(7)[0] ? m.field(7) : g->version);
    room->input_delay = whole_number(m.field(8), &v) ? clamp_ll(v, 2, 20) : 2;
    room->rollback = whole_number(m.field(9), &v) && v != 0 ? 1 : 0;
    room->input_prediction = whole_number(m.field(10), &v) ? clamp_ll(v, 2, 16) : 4;
    room->session_variant = m.field(11) ? int32_t(strtol(m.field(11), nullptr, 10)) : 0;
}

// Every result is negative, so a stored join_error is nonzero for an unknown or missing reason
// too, and cannot be mistaken for 0 (joined) or 1 (waiting).
int join_code(const char* reason) {
    if (!reason) return -1;
    if (!strcmp(reason, "password")) return -3;
    if (!strcmp(reason, "full")) return -2;
    if (!strcmp(reason, "identity")) return -4;
    if (!strcmp(reason, "started")) return -5;
    return -1;
}

}  // namespace

// The result can be 0, for example for text made only of control bytes; callers take that as
// nothing to send or queue.
int qnet_lan_chat_clean(const char* in, char* out) {
    int n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in ? in : "");
    for (; *p && n < 255; ++p) {
        unsigned char c = *p;
        if (c == '\n' || c == '\r')
            out[n++] = ' ';
        else if (c >= 0x20)
            out[n++] = char(c);
    }
    // A cut inside a letter backs off to its first byte: a split letter would
    // make the whole line malformed, and the chat filter leaves such a line
    // unmasked. The first byte left out goes where the cut looks for it.
    out[n] = char(*p);
    // With 254 ASCII bytes followed by a two-byte letter, the loop stops at 255 with the letter's
    // first byte kept and its second at out[255]. The cut then gives 254 and the letter is dropped
    // whole.
    n = int(plat_utf8_cut(out, size_t(n)));
    out[n] = 0;
    return n;
}

// The slot to write is found before the indices are used again. With head 14 and count 3 the line
// goes to slot 17 % 16 = 1; with head 5 and a full ring it replaces slot 5 and head becomes 6, now
// the oldest.
void qnet_lan_chat_ring_push(qnet_lan_chat_ring* ring, const char* from, const char* name, const char* text) {
    int slot;
    if (ring->chat_count == QNET_LAN_CHAT_RING) {
        slot = ring->chat_head;
        ring->chat_head = (ring->chat_head + 1) % QNET_LAN_CHAT_RING;
    } else {
        slot = (ring->chat_head + ring->chat_count) % QNET_LAN_CHAT_RING;
        ++ring->chat_count;
    }
    qnet_lan_chat_line& l = ring->lines[slot];
    copy_cut(l.from, sizeof l.from, from);
    copy_cut(l.name, sizeof l.name, name);
    copy_cut(l.text, sizeof l.text, text);
}

// Returns 0 and leaves *out untouched when the ring is empty. Lines come out oldest first.
int qnet_lan_chat_ring_take(qnet_lan_chat_ring* ring, qnet_lan_chat_line* out) {
    if (!ring || !out || ring->chat_count <= 0) return 0;
    *out = ring->lines[ring->chat_head];
    ring->chat_head = (ring->chat_head + 1) % QNET_LAN_CHAT_RING;
    --ring->chat_count;
    return 1;
}

// Any whole number other than 0 counts as true, so "2" gives 1. Text that is not a whole number
// keeps current, reduced to 0 or 1.
int parse_direct_bool_line(const char* line, int current) {
    long long v;
    if (whole_number(line, &v)) return v != 0 ? 1 : 0;
    return current ? 1 : 0;
}

int parse_direct_prediction_line(const char* line, int current) {
    long long v;
    if (whole_number(line, &v)) return clamp_ll(v, 2, 16);
    return clamp_ll(current, 2, 16);
}

// The line order is the field numbering of guest_fill_join_ok: endpoint is 1, the settings are 8
// to 10, the variant 11 and the plan 12. On -7 the buffer holds an incomplete message that must
// not be sent.
int build_join_ok(char* buf, const qnet_lan_room_desc* room) {
    if (!buf || !room) return -7;
    Builder b(buf, "JOIN_OK");
    b.line(room->host_endpoint);
    b.line(room->host_name);
    b.line(room->guest_name);
    b.line(room->host_slot == 1 ? "1" : "0");
    b.line(room->name);
    b.line(room->game);
    b.line(room->version);
    b.number(clamp_ll(room->input_delay, 2, 20));
    b.number(room->rollback ? 1 : 0);
    b.number(wire_prediction(room->input_prediction));
    b.number(room->session_variant);
    b.line(room->mod_plan);
    return b.ok ? 0 : -7;
}

int build_chat(char* buf, const char* from, const char* name, const char* message) {
    if (!buf) return -7;
    Builder b(buf, "CHAT");
    b.line(from);
    b.line(name);
    b.line(message);
    return b.ok ? 0 : -7;
}

// ---- host ----

int qnet_lan_direct_host_open(qnet_lan_direct_host** out, const char* bind_endpoint, const qnet_lan_room_desc*) {
    if (!out) return -7;
    *out = nullptr;
    char host[64];
    uint16_t port = 0;
    if (!bind_endpoint || !*bind_endpoint || qnet_os_parse_hostport(bind_endpoint, host, sizeof host, &port) != 0 ||
        port == 0)
        return -7;
    qnet_os_startup();
    qnet_sockaddr addr;
    if (qnet_os_resolve_sockaddr(host, port, &addr) != 0) return -1;
    auto* h = new (std::nothrow) qnet_lan_direct_host;
    if (!h) return -1;
    memset(h, 0, sizeof *h);
    h->socket = qnet_os_socket_create_dgram();
    // Address reuse has to be set before bind to take effect. Non-blocking mode is essential,
    // since the pump reads until a receive fails and would hang on a blocking socket.
    if (!qnet_os_socket_valid(h->socket) || qnet_os_setsockopt_reuseaddr(h->socket, 1) != 0 ||
        qnet_os_bind(h->socket, &addr) != 0 || qnet_os_set_nonblocking(h->socket) != 0) {
        qnet_os_socket_destroy(&h->socket);
        delete h;
        return -1;
    }
    copy_cut(h->bind_text, sizeof h->bind_text, bind_endpoint);
    *out = h;
    return 0;
}

// Sends nothing to the guest, so call qnet_lan_direct_host_notify_close first if it should be
// told. The caller's pointer is nulled, which makes a second close harmless.
void qnet_lan_direct_host_close(qnet_lan_direct_host** h) {
    if (!h || !*h) return;
    qnet_os_socket_destroy(&(*h)->socket);
    delete *h;
    *h = nullptr;
}

// PING, PONG and JOIN_REQ are handled before the sender check, because a joining machine is not
// yet the known guest. The types below it count only from the admitted address and port.
int qnet_lan_direct_host_take(qnet_lan_direct_host* h, qnet_lan_room_desc* room, const char* data, int n,
                               const qnet_sockaddr* from_addr, int32_t* rtt_ms) {
    if (!h || !room || !data || !from_addr) return 0;
    Message m;
    if (!parse_message(data, n, &m)) return 0;
    const qnet_sockaddr& from = *from_addr;
    const bool from_guest = h->guest_joined && same_addr(from, h->guest_addr);
    const char* type = m.type();
    int result = 0;
    if (!strcmp(type, "PING")) {
        send_pong(h->socket, m, from);
    } else if (!strcmp(type, "PONG")) {
        pong_rtt(m, rtt_ms);
    } else if (!strcmp(type, "JOIN_REQ")) {
        host_admission(h, room, m, from, &result);
    } else if (!from_guest) {
        return 0;
    } else if (!strcmp(type, "SWAPREQ")) {
        h->swap_requested = 1;
    } else if (!strcmp(type, "CHATREQ")) {
        char text[256], from_text[64], buf[2048];
        // Text that is empty after cleaning is dropped here, which keeps empty lines out of the
        // ring and off the wire.
        if (!qnet_lan_chat_clean(m.field(2), text)) return 0;
        copy_cut(from_text, sizeof from_text, m.field(1));
        // The name shown comes from the room record, not from the datagram; field 1 supplies just
        // the from text.
        const char* name = room->guest_name[0] ? room->guest_name : "Player";
        qnet_lan_chat_ring_push(&h->chat, from_text, name, text);
        // The line goes back to the guest as CHAT. The guest does not queue its own text when
        // sending, so this echo is how it gets to see it.
        if (build_chat(buf, m.field(1), name, text) == 0)
            qnet_os_sendto(h->socket, buf, int32_t(strlen(buf)), &h->guest_addr);
    } else if (!strcmp(type, "LEAVE") && room->guest_name[0]) {
        room->guest_name[0] = 0;
        room->started = 0;
        h->guest_joined = 0;
        result = 1;
    }
    return result;
}

int qnet_lan_direct_host_pump(qnet_lan_direct_host* h, qnet_lan_room_desc* room, int32_t* rtt_ms) {
    if (!h || !room || !qnet_os_socket_valid(h->socket)) return 0;
    int result = 0;
    char data[2048];
    for (;;) {
        qnet_sockaddr from;
        int n = qnet_os_recvfrom(h->socket, data, sizeof data, &from, nullptr);
        // An empty datagram gives 0, which parse_message rejects, and the drain goes on. Any
        // receive error ends the drain in the same way as an empty queue and is not reported.
        if (n < 0) break;
        if (qnet_lan_direct_host_take(h, room, data, n, &from, rtt_ms)) result = 1;
    }
    return result;
}

// The answer arrives later as a PONG, and the pump writes its round trip to rtt_ms.
int qnet_lan_direct_host_ping(qnet_lan_direct_host* h) {
    if (!h || !h->guest_joined) return -1;
    return send_ping(h->socket, h->guest_addr);
}

// Sends seat, names and started flag in the order guest_take reads them. Having no guest is a
// success here, so a caller can report each room change without checking; caps and start return -1
// in that case.
int qnet_lan_direct_host_notify_room(qnet_lan_direct_host* h, const qnet_lan_room_desc* room) {
    if (!h || !room) return -7;
    if (!h->guest_joined) return 0;
    char buf[2048];
    Builder b(buf, "ROOM");
    b.line(room->host_slot == 1 ? "1" : "0");
    b.line(room->host_name);
    b.line(room->guest_name);
    b.line(room->started ? "1" : "0");
    return send_text(h->socket, b, h->guest_addr);
}

int qnet_lan_direct_host_notify_caps(qnet_lan_direct_host* h, const qnet_lan_room_desc* room) {
    if (!h || !h->guest_joined) return -1;
    char buf[2048];
    Builder b(buf, "CAPS");
    settings_lines(b, room, false);
    return send_text(h->socket, b, h->guest_addr);
}

// Changes only the guest's side: the started flag of the host's own record is not set here, and
// the caller must keep it, since admission reads it.
int qnet_lan_direct_host_notify_start(qnet_lan_direct_host* h, const qnet_lan_room_desc* room) {
    if (!h || !h->guest_joined) return -1;
    char buf[2048];
    Builder b(buf, "START");
    settings_lines(b, room, true);
    return send_text(h->socket, b, h->guest_addr);
}

// The guest is dropped even if the datagram does not get out. The room record is not touched, so
// until the caller empties guest_name, new requests are refused as "full".
int qnet_lan_direct_host_notify_kick(qnet_lan_direct_host* h) {
    if (!h || !h->guest_joined) return -1;
    char buf[2048];
    Builder b(buf, "KICK");
    send_text(h->socket, b, h->guest_addr);
    h->guest_joined = 0;
    return 0;
}

// Ends the link to the guest but leaves the socket open; qnet_lan_direct_host_close releases it.
int qnet_lan_direct_host_notify_close(qnet_lan_direct_host* h) {
    if (!h) return -7;
    if (!h->guest_joined) return 0;
    char buf[2048];
    Builder b(buf, "CLOSE");
    send_text(h->socket, b, h->guest_addr);
    h->guest_joined = 0;
    return 0;
}

int qnet_lan_direct_host_send_chat(qnet_lan_direct_host* h, const char* from, const char* name, const char* message) {
    if (!h) return -7;
    char text[256];
    if (!qnet_lan_chat_clean(message, text)) return -7;
    // Queued before the guest check, so the host sees its own lines in an empty room too, and a
    // line stays queued when the send below fails.
    qnet_lan_chat_ring_push(&h->chat, from, name, text);
    if (!h->guest_joined) return 0;
    char buf[2048];
    if (build_chat(buf, from ? from : "", name ? name : "", text) != 0) return -7;
    return qnet_os_sendto(h->socket, buf, int32_t(strlen(buf)), &h->guest_addr) == int(strlen(buf)) ? 0 : -1;
}

int qnet_lan_direct_host_take_chat(qnet_lan_direct_host* h, qnet_lan_chat_line* out) {
    return h ? qnet_lan_chat_ring_take(&h->chat, out) : 0;
}

// Reading clears the flag, so several SWAPREQ messages between two calls count as one request.
int qnet_lan_direct_host_take_swap_request(qnet_lan_direct_host* h) {
    if (!h || !h->swap_requested) return 0;
    h->swap_requested = 0;
    return 1;
}

// Carries only the answer. The guest's host_slot changes when a ROOM message arrives, so an
// accepted swap needs qnet_lan_direct_host_notify_room as well.
int qnet_lan_direct_host_send_swap_result(qnet_lan_direct_host* h, int accepted) {
    if (!h) return -7;
    if (!h->guest_joined) return 0;
    char buf[2048];
    Builder b(buf, "SWAPRES");
    b.line(accepted ? "1" : "0");
    return send_text(h->socket, b, h->guest_addr);
}

// ---- guest ----

int qnet_lan_direct_guest_join_begin(const char* host_endpoint, const char* game, const char* version,
                                     const char* password, const char* player_name, const char* local_bind,
                                     qnet_lan_direct_guest** out) {
    if (!out) return -7;
    *out = nullptr;
    char host[64];
    uint16_t port = 0;
    if (!host_endpoint || !*host_endpoint || !game || !*game ||
        qnet_os_parse_hostport(host_endpoint, host, sizeof host, &port) != 0 || port == 0)
        return -7;
    // An empty host part is refused here (the parser reports it as 0.0.0.0).
    const char* colon = strrchr(host_endpoint, ':');
    if (colon == host_endpoint) return -7;
    qnet_os_startup();
    auto* g = new (std::nothrow) qnet_lan_direct_guest;
    if (!g) return -1;
    memset(g, 0, sizeof *g);
    // Zero can be a real socket descriptor, so the zeroed field must be marked invalid before fail
    // can run; otherwise an early failure could close a socket that belongs to something else.
    g->socket = QNET_INVALID_SOCKET;
    auto fail = [&](int code) {
        qnet_os_socket_destroy(&g->socket);
        delete g;
        return code;
    };
    if (qnet_os_resolve_sockaddr(host, port, &g->host_addr) != 0) return fail(-1);
    copy_cut(g->host_text, sizeof g->host_text, host_endpoint);
    copy_cut(g->game, sizeof g->game, game);
    copy_cut(g->version, sizeof g->version, version);
    copy_cut(g->player_name, sizeof g->player_name, player_name);
    qnet_sockaddr local;
    char lhost[64];
    uint16_t lport = 0;
    // A local endpoint that is missing, unparsable or has port 0 falls back to any address with a
    // port picked by the system. One that parses but does not resolve fails the join.
    if (local_bind && *local_bind && qnet_os_parse_hostport(local_bind, lhost, sizeof lhost, &lport) == 0 &&
        lport != 0) {
        if (qnet_os_resolve_sockaddr(lhost, lport, &local) != 0) return fail(-1);
    } else {
        qnet_os_resolve_sockaddr("0.0.0.0", 0, &local);
    }
    g->socket = qnet_os_socket_create_dgram();
    if (!qnet_os_socket_valid(g->socket) || qnet_os_setsockopt_reuseaddr(g->socket, 1) != 0 ||
        qnet_os_bind(g->socket, &local) != 0 || qnet_os_set_nonblocking(g->socket) != 0)
        return fail(-1);
    // Built once and kept in the handle, so each resend carries the same bytes and the password
    // need not be stored separately.
    Builder b(g->request, "JOIN_REQ");
    b.line(game);
    b.line(version ? version : "");
    b.line(password ? password : "");
    b.line(player_name && *player_name ? player_name : "Player");
    if (!b.ok) return fail(-7);
    g->request_len = int32_t(b.len);
    g->join_pending = 1;
    g->last_request_ms = qnet_os_monotonic_ms();
    // The result is not checked: a failed first send is covered by the resend in the poll.
    qnet_os_sendto(g->socket, g->request, g->request_len, &g->host_addr);
    *out = g;
    return 0;
}

// Returns 1 for whatever does not settle the join, bad arguments included, so a polling caller
// just goes on waiting.
int qnet_lan_direct_guest_join_take(qnet_lan_direct_guest* g, qnet_lan_room_desc* room, const char* data, int n,
                                     const qnet_sockaddr* from) {
    if (!g || !room || !data || !from || !g->join_pending || g->join_error) return 1;
    Message m;
    // Only the join target may answer the join.
    if (!same_addr(*from, g->host_addr) || !parse_message(data, n, &m)) return 1;
    if (!strcmp(m.type(), "JOIN_NAK")) {
        // join_pending stays set after a refusal. The handle then keeps reporting this error from
        // the poll and cannot be used to play; close it and begin a new join.
        g->join_error = join_code(m.field(1));
        return g->join_error;
    }
    if (!strcmp(m.type(), "JOIN_OK")) {
        guest_fill_join_ok(g, m, room);
        g->join_pending = 0;
        return 0;
    }
    return 1;
}

// Can be called again after the outcome: a refusal repeats its code and a finished join repeats 0,
// without reading the socket.
int qnet_lan_direct_guest_join_poll(qnet_lan_direct_guest* g, qnet_lan_room_desc* room) {
    if (!g || !room) return -7;
    if (g->join_error) return g->join_error;
    if (!g->join_pending) return 0;
    if (!qnet_os_socket_valid(g->socket)) return -1;
    char data[2048];
    for (;;) {
        qnet_sockaddr from;
        int n = qnet_os_recvfrom(g->socket, data, sizeof data, &from, nullptr);
        if (n < 0) break;
        const int rc = qnet_lan_direct_guest_join_take(g, room, data, n, &from);
        // Stops at the deciding datagram and leaves those behind it in the socket, so a ROOM or
        // START that follows JOIN_OK closely is left for the pump.
        if (rc != 1) return rc;
    }
    const uint64_t now = qnet_os_monotonic_ms();
    // Counted from the last send, so polling faster does not send more: requests go out at about
    // 0, 400 and 800 ms.
    if (now - g->last_request_ms >= kJoinResendMs) {
        g->last_request_ms = now;
        qnet_os_sendto(g->socket, g->request, g->request_len, &g->host_addr);
    }
    return 1;
}

int qnet_lan_direct_guest_join(const char* host_endpoint, const char* game, const char* version, const char* password,
                               const char* player_name, const char* local_bind, int32_t timeout_ms,
                               qnet_lan_room_desc* room, qnet_lan_direct_guest** out) {
    if (!room || !out) return -7;
    memset(room, 0, sizeof *room);
    *out = nullptr;
    qnet_lan_direct_guest* g = nullptr;
    int rc = qnet_lan_direct_guest_join_begin(host_endpoint, game, version, password, player_name, local_bind, &g);
    if (rc != 0) return rc;
    const int32_t limit = timeout_ms > 0 ? timeout_ms : kDefaultJoinTimeoutMs;
    const uint64_t start = qnet_os_monotonic_ms();
    for (;;) {
        rc = qnet_lan_direct_guest_join_poll(g, room);
        if (rc == 0) {
            *out = g;
            return 0;
        }
        if (rc != 1) break;
        const uint64_t elapsed = qnet_os_monotonic_ms() - start;
        // Checked after a poll, so even a very short timeout gets one look at the socket.
        if (elapsed >= uint64_t(limit)) {
            rc = -6;
            break;
        }
        uint64_t wait = uint64_t(limit) - elapsed;
        // Sleeps no longer than the resend interval, so the next poll can repeat the request. With
        // a limit of 1000 ms, 100 ms elapsed waits 400 and 700 ms elapsed waits the remaining 300.
        if (wait > kJoinResendMs) wait = kJoinResendMs;
        qnet_os_poll_recv(g->socket, int32_t(wait));
    }
    qnet_lan_direct_guest_close(&g);
    memset(room, 0, sizeof *room);
    return rc;
}

// Sends no LEAVE; a joined guest should call qnet_lan_direct_guest_leave first, while the socket
// still exists.
void qnet_lan_direct_guest_close(qnet_lan_direct_guest** g) {
    if (!g || !*g) return;
    qnet_os_socket_destroy(&(*g)->socket);
    delete *g;
    *g = nullptr;
}

int qnet_lan_direct_guest_pump(qnet_lan_direct_guest* g, qnet_lan_room_desc* room, int32_t* rtt_ms) {
    if (!g || !qnet_os_socket_valid(g->socket)) return -1;
    // Returns before reading, so the pump cannot swallow the JOIN_OK that the join poll is waiting
    // for.
    if (g->join_pending) return 0;
    char data[2048];
    qnet_sockaddr from;
    int32_t would_block = 0;
    // One datagram per call lets each START, KICK or measured ping have its own return code. A
    // result of 0 does not prove that the queue is empty.
    int n = qnet_os_recvfrom(g->socket, data, sizeof data, &from, &would_block);
    if (n < 0) return would_block ? 0 : -1;
    return qnet_lan_direct_guest_take(g, room, data, n, &from, rtt_ms);
}

// A second JOIN_OK, as a resent request can cause, matches no type here and ends as 0, so it does
// not reset the record.
int qnet_lan_direct_guest_take(qnet_lan_direct_guest* g, qnet_lan_room_desc* room, const char* data, int n,
                               const qnet_sockaddr* from_addr, int32_t* rtt_ms) {
    if (!g || !data || !from_addr || g->join_pending) return 0;
    const qnet_sockaddr& from = *from_addr;
    Message m;
    if (!parse_message(data, n, &m)) return 0;
    const char* type = m.type();
    if (!strcmp(type, "PING")) {
        send_pong(g->socket, m, from);
        return 0;
    }
    if (!strcmp(type, "PONG")) return rtt_ms && pong_rtt(m, rtt_ms) ? 3 : 0;
    if (!same_addr(from, g->host_addr)) return 0;
    if (!strcmp(type, "ROOM")) {
        if (room) {
            // Missing names keep their old values, but a missing seat or started field reads as 0.
            room->host_slot = m.field(1) && m.field(1)[0] == '1' ? 1 : 0;
            if (m.field(2)) copy_cut(room->host_name, sizeof room->host_name, m.field(2));
            if (m.field(3)) copy_cut(room->guest_name, sizeof room->guest_name, m.field(3));
            room->started = m.field(4) && m.field(4)[0] == '1' ? 1 : 0;
        }
        return 0;
    }
    if (!strcmp(type, "SWAPRES")) {
        // Held until qnet_lan_direct_guest_take_swap_result collects it; a newer answer replaces
        // an unread one.
        g->swap_result_ready = 1;
        g->swap_accepted = m.field(1) && m.field(1)[0] == '1' ? 1 : 0;
        return 0;
    }
    if (!strcmp(type, "CHAT")) {
        char text[256];
        if (qnet_lan_chat_clean(m.field(3), text)) qnet_lan_chat_ring_push(&g->chat, m.field(1), m.field(2), text);
        return 0;
    }
    if (!strcmp(type, "START")) {
        // The start is still reported without a record, but its settings and session id are then
        // lost to the caller.
        if (!room) return 1;
        apply_settings(room, m, true);
        room->started = 1;
        return 1;
    }
    if (!strcmp(type, "CAPS")) {
        if (room) apply_settings(room, m, false);
        return 0;
    }
    // Neither the record nor the handle is changed; the caller has to act on 2 and close the
    // guest.
    if (!strcmp(type, "KICK") || !strcmp(type, "CLOSE")) return 2;
    return 0;
}

int qnet_lan_direct_guest_ping(qnet_lan_direct_guest* g) {
    if (!g || !qnet_os_socket_valid(g->socket) || g->join_pending) return -1;
    return send_ping(g->socket, g->host_addr);
}

// The text is not put in the guest's own ring; it shows up when the host's CHAT comes back. Text
// empty after cleaning gives -7, even while the join is pending.
int qnet_lan_direct_guest_send_chat(qnet_lan_direct_guest* g, const char* from, const char* message) {
    if (!g) return -7;
    char text[256];
    if (!qnet_lan_chat_clean(message, text)) return -7;
    if (g->join_pending) return -1;
    char buf[2048];
    Builder b(buf, "CHATREQ");
    b.line(from);
    b.line(text);
    return send_text(g->socket, b, g->host_addr);
}

int qnet_lan_direct_guest_take_chat(qnet_lan_direct_guest* g, qnet_lan_chat_line* out) {
    return g ? qnet_lan_chat_ring_take(&g->chat, out) : 0;
}

int qnet_lan_direct_guest_send_swap_request(qnet_lan_direct_guest* g) {
    if (!g) return -7;
    if (g->join_pending) return -1;
    char buf[2048];
    Builder b(buf, "SWAPREQ");
    return send_text(g->socket, b, g->host_addr);
}

// A null accepted is allowed, but the answer is still used up.
int qnet_lan_direct_guest_take_swap_result(qnet_lan_direct_guest* g, int* accepted) {
    if (!g || !g->swap_result_ready) return 0;
    if (accepted) *accepted = g->swap_accepted;
    g->swap_result_ready = 0;
    return 1;
}

// Only sends the notice and keeps the handle open, so the close must follow. During a pending join
// it sends nothing and returns 0.
int qnet_lan_direct_guest_leave(qnet_lan_direct_guest* g) {
    if (!g || !qnet_os_socket_valid(g->socket)) return -1;
    if (g->join_pending) return 0;
    char buf[2048];
    Builder b(buf, "LEAVE");
    return send_text(g->socket, b, g->host_addr);
}
