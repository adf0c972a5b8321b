// The LAN room protocol: datagram codec, host and guest state machines.
//
// Codes: -1 opening/start-id/send failure; -2 no free seat; -3 wrong
// password; -4 other game/version, room larger than max_seats, address
// already seated, bad repeated join, or conflicting rooms of one revision;
// -5 started; -6 silence / unconfirmed start; -7 bad arguments, wrong role,
// unacceptable text or room, exhausted sequence, invalid request; -8 removed
// member or stale configuration; -9 start refused; -10 kicked or no longer
// listed; -11 host closed / guest left / revision exhausted; -12 seat taken.
#include "net/services/qnet_lan_room.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "net/core/qnet_proto.h"

namespace {

// Leading bytes of each datagram: packet writes them and qnet_lan_room_check_datagram drops
// whatever begins differently.
constexpr uint8_t kMagic[8] = {'Q', 'N', 'E', 'T', 'L', 'R', '4', 0x01};
// Spacing of repeats. UDP may lose datagrams, so states, joins, requests and acknowledgements are
// sent again at this pace, and removal notices no faster than it.
constexpr uint64_t kResendMs = 200;
// Used three ways: a host drops a guest unheard for this long, a guest gives up without a valid
// state, and a started room fails if a guest has not confirmed.
constexpr uint64_t kSilenceMs = 10000;
// A guest cannot see whether the others confirmed the start, so it waits by the clock. 800 ms
// leaves time for four resends at 200 ms.
constexpr uint64_t kLaunchWaitMs = 800;
// Bounds the datagrams handled in one pump, so steady traffic cannot keep the timers in host_after
// and guest_after from running.
constexpr int kPumpMax = 256;

// Little-endian, byte by byte, so neither the machine's byte order nor the alignment of p matters.
uint32_t get_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// 1 when the text ends within `limit` bytes and holds no control byte.
bool acceptable(const char* s, size_t limit) {
    if (!s) return false;
    size_t n = strnlen(s, limit);
    // The terminator must lie within limit: with 64, a text of 63 bytes passes and one of 64
    // fails.
    if (n >= limit) return false;
    for (size_t i = 0; i < n; ++i) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and count as control
        // bytes; as it is, UTF-8 text passes.
        unsigned char c = (unsigned char)s[i];
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Needs a non-null src and a size of at least 1. The tail is zeroed because room records are
// compared with memcmp, where leftover bytes would make equal texts differ.
void copy_text(char* dst, size_t size, const char* src) {
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    memset(dst + n, 0, size - n);
}

bool same_addr(const qnet_sockaddr& a, const qnet_sockaddr& b) { return a.addr_be == b.addr_be && a.port_be == b.port_be; }

// Appends to a fixed buffer. Once ok is false nothing more is added, so callers write all fields
// and test ok once at the end. len stays at or below cap, so cap - len cannot wrap.
struct Writer {
    uint8_t* buf;
    size_t cap;
    size_t len = 0;
    bool ok = true;
    void u32(uint32_t v) {
        if (!ok || cap - len < 4) {
            ok = false;
            return;
        }
        put_u32(buf + len, v);
        len += 4;
    }
    // Refuses a text whose terminator is not within the limit.
    void string(const char* s, size_t limit) {
        // Written as a 32-bit count and then the bytes without terminator: "abc" takes 7 bytes, 3
        // 0 0 0 and the three letters.
        size_t n = strnlen(s, limit);
        if (n >= limit) ok = false;
        u32(uint32_t(n));
        if (!ok || cap - len < n) {
            ok = false;
            return;
        }
        memcpy(buf + len, s, n);
        len += n;
    }
};

// The counterpart of Writer, with the same lasting ok flag: after a failure u32 returns 0 and
// strings come out empty, so a decoder reads all fields and asks done once.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    uint32_t u32() {
        if (!ok || left < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = get_u32(p);
        p += 4;
        left -= 4;
        return v;
    }
    // Reads into out (zero-filled, of size limit): count below the limit,
    // within the datagram, no control byte.
    void read_string(char* out, size_t limit) {
        memset(out, 0, limit);
        uint32_t n = u32();
        // n equal to limit is refused because the terminator needs a byte: 63 fits an array of 64.
        // The check against left comes before a byte of the text is read.
        if (!ok || n >= limit || n > left) {
            ok = false;
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (p[i] < 0x20 || p[i] == 0x7F) {
                ok = false;
                return;
            }
        }
        memcpy(out, p, n);
        p += n;
        left -= n;
    }
    // Bytes left over count as an error, so a body must have exactly the expected length.
    bool done() const { return ok && left == 0; }
};

// Fills the header of a message into buf (checksum left zero).
void packet(uint8_t* buf, uint32_t type, uint32_t room_id, uint32_t member_id, uint32_t seq, uint32_t revision,
            int32_t code) {
    // Layout: magic at 0, type at 8, room id at 12, member id at 16, sequence at 20, revision at
    // 24, code at 28 and checksum at 32, which puts the body at 36.
    memcpy(buf, kMagic, 8);
    put_u32(buf + 8, type);
    put_u32(buf + 12, room_id);
    put_u32(buf + 16, member_id);
    put_u32(buf + 20, seq);
    put_u32(buf + 24, revision);
    put_u32(buf + 28, uint32_t(code));
    put_u32(buf + 32, 0);
}

// Seals the checksum and sends; 0 or -1.
int send_datagram(qnet_lan_room* r, uint8_t* buf, size_t len, const qnet_sockaddr& to) {
    // The checksum covers the whole datagram with its own field as zero; the receiver zeroes the
    // same four bytes before it compares. The body must be complete before this call.
    put_u32(buf + 32, 0);
    put_u32(buf + 32, qnet_proto_checksum(buf, len));
    return qnet_os_sendto(r->socket, buf, int32_t(len), &to) == int(len) ? 0 : -1;
}

int send_simple(qnet_lan_room* r, uint32_t type, uint32_t member_id, uint32_t seq, uint32_t revision, int32_t code,
                const qnet_sockaddr& to) {
    uint8_t buf[QNET_LAN_ROOM_HEADER];
    packet(buf, type, r->info.room_id, member_id, seq, revision, code);
    return send_datagram(r, buf, sizeof buf, to);
}

// The first failure stays. status is 1 while a guest waits for its first state, 0 inside the room
// and negative once the room has failed, after which the pump only returns that code.
void fail(qnet_lan_room* r, int code) {
    if (r->status >= 0) r->status = code;
}

int seated_count(const qnet_lan_room_info& i) {
    int n = 0;
    for (int s = 0; s < i.seats && s < 4; ++s) n += i.members[s].id != 0;
    return n;
}

// Raises the revision (a roster/settings change also moves configuration
// and clears every ready mark). 0, or -11 when the revision is exhausted.
int change(qnet_lan_room* r, bool roster) {
    // The revision must not wrap to 0: guests ignore states with a lower revision than their own,
    // so the room ends instead.
    if (r->info.revision == UINT32_MAX) {
        fail(r, -11);
        return -11;
    }
    ++r->info.revision;
    // A change made after the start request cancels that request, since the members had agreed to
    // another room. Zeroing last_send_ms makes host_after send the new state without waiting for
    // the 200 ms.
    r->start_requested = 0;
    r->last_send_ms = 0;
    if (roster) {
        // configuration follows only roster and settings changes. From revision 5 and
        // configuration 3, a ready mark gives 6 and 3; a move then gives 7 and 7 with no marks.
        r->info.configuration = r->info.revision;
        r->info.ready_mask = 0;
    }
    return 0;
}

void clear_peer(qnet_lan_room_peer* p) {
    memset(p, 0, sizeof *p);
    // -1 stands for not measured; a plain zero would read as a round trip of 0 ms.
    p->rtt_ms = -1;
}

// out must hold 64 bytes. The id is padded to eight hex digits: 0x1a2b gives "lan:00001a2b".
void chat_from(char* out, uint32_t id) { snprintf(out, 64, "lan:%08x", id); }

}  // namespace

// The rules a room must meet, used on the host's own settings and on states a guest decodes.
// Passing means that seats and host_seat can be used as indexes and that the texts are terminated.
int valid_room(const qnet_lan_room_info* i) {
    if (!i) return 0;
    if (i->seats < 2 || i->seats > 4) return 0;
    // The range of host_seat is tested before it indexes members; the host's seat must be
    // occupied.
    if (i->host_seat < 0 || i->host_seat >= i->seats || i->members[i->host_seat].id == 0) return 0;
    if (!i->room_id || !i->revision || i->configuration < 1 || i->configuration > i->revision) return 0;
    // These fields are unsigned, so a negative number from the wire shows up as a very large one
    // and fails the upper limit. session_variant has no upper limit of its own, hence the sign
    // test.
    if (i->input_delay < 2 || i->input_delay > 20 || i->rollback > 1 || i->input_prediction < 2 ||
        i->input_prediction > 16 || int32_t(i->session_variant) < 0 || i->started > 1)
        return 0;
    if (i->started && !i->start_id) return 0;
    if (!acceptable(i->name, sizeof i->name) || !acceptable(i->game, sizeof i->game) ||
        !acceptable(i->version, sizeof i->version) || !acceptable(i->host_endpoint, sizeof i->host_endpoint) ||
        !acceptable(i->caps_text, sizeof i->caps_text))
        return 0;
    if (!i->game[0] || !i->version[0] || !i->host_endpoint[0]) return 0;
    // Goes over all four seats, not just the used ones: a seat beyond the count must be empty, a
    // ready bit needs a member, and no two members may share an id.
    for (int s = 0; s < 4; ++s) {
        const bool inside = s < i->seats;
        if (i->ready_mask & (1u << s)) {
            if (!inside || !i->members[s].id) return 0;
        }
        if (!i->members[s].id) continue;
        if (!inside) return 0;
        if (!acceptable(i->members[s].name, sizeof i->members[s].name) || !i->members[s].name[0]) return 0;
        for (int t = s + 1; t < i->seats; ++t)
            if (i->members[t].id == i->members[s].id) return 0;
    }
    if (i->ready_mask >> 4) return 0;
    return 1;
}

// The field order here is the wire format, so a change must be made in qnet_lan_room_decode_room
// too. room_id and revision are left out because the header carries them. Returns the body length,
// or -1 if it does not fit.
int qnet_lan_room_encode_room(const qnet_lan_room_info* i, uint8_t* out, size_t cap) {
    Writer w{out, cap};
    w.string(i->name, sizeof i->name);
    w.string(i->game, sizeof i->game);
    w.string(i->version, sizeof i->version);
    w.string(i->host_endpoint, sizeof i->host_endpoint);
    w.string(i->caps_text, sizeof i->caps_text);
    w.u32(uint32_t(i->seats));
    w.u32(uint32_t(i->host_seat));
    w.u32(i->ready_mask);
    w.u32(i->configuration);
    w.u32(i->start_id);
    w.u32(i->input_delay);
    w.u32(i->rollback);
    w.u32(i->input_prediction);
    w.u32(i->session_variant);
    w.u32(i->started);
    for (const auto& m : i->members) {
        w.u32(m.id);
        w.string(m.name, sizeof m.name);
    }
    return w.ok ? int(w.len) : -1;
}

int qnet_lan_room_decode_room(const uint8_t* body, size_t len, uint32_t room_id, uint32_t revision,
                              qnet_lan_room_info* o) {
    // Clearing the whole record first lets guest_datagram compare two decoded rooms with memcmp.
    memset(o, 0, sizeof *o);
    Reader rd{body, len};
    rd.read_string(o->name, sizeof o->name);
    rd.read_string(o->game, sizeof o->game);
    rd.read_string(o->version, sizeof o->version);
    rd.read_string(o->host_endpoint, sizeof o->host_endpoint);
    rd.read_string(o->caps_text, sizeof o->caps_text);
    // A count above INT32_MAX turns negative here and is caught by valid_room. This function
    // checks only the form of the body, so callers run valid_room on the result.
    o->seats = int32_t(rd.u32());
    o->host_seat = int32_t(rd.u32());
    o->ready_mask = rd.u32();
    o->configuration = rd.u32();
    o->start_id = rd.u32();
    o->input_delay = rd.u32();
    o->rollback = rd.u32();
    o->input_prediction = rd.u32();
    o->session_variant = rd.u32();
    o->started = rd.u32();
    for (auto& m : o->members) {
        m.id = rd.u32();
        rd.read_string(m.name, sizeof m.name);
    }
    o->room_id = room_id;
    o->revision = revision;
    return rd.done() ? 1 : 0;
}

int qnet_lan_room_check_datagram(const uint8_t* d, size_t len, qnet_lan_room_header* h) {
    // The length is tested first: the lower bound makes the header reads below stay inside d, the
    // upper one makes the copy fit its array.
    if (!d || len < QNET_LAN_ROOM_HEADER || len > QNET_LAN_ROOM_MAX_DATAGRAM) return 0;
    if (memcmp(d, kMagic, 8) != 0) return 0;
    uint8_t copy[QNET_LAN_ROOM_MAX_DATAGRAM];
    // The sum was taken with its field at zero, and d is const, so the field is cleared in a copy.
    memcpy(copy, d, len);
    put_u32(copy + 32, 0);
    if (qnet_proto_checksum(copy, len) != get_u32(d + 32)) return 0;
    h->type = get_u32(d + 8);
    h->room_id = get_u32(d + 12);
    h->member_id = get_u32(d + 16);
    h->seq = get_u32(d + 20);
    h->revision = get_u32(d + 24);
    h->code = int32_t(get_u32(d + 28));
    return 1;
}

namespace {

// Sends the room to one seat's guest with its id, its last request seq and
// the code.
int send_state(qnet_lan_room* r, int seat, int32_t code) {
    const qnet_lan_room_peer& p = r->peers[seat];
    uint8_t buf[2048];
    // The sequence field returns the guest's last handled request number; the guest uses it to
    // stop repeating that request.
    packet(buf, r->info.started ? LR_STATE_STARTED : LR_STATE, r->info.room_id, p.id, p.last_request_seq,
           r->info.revision, code);
    int n = qnet_lan_room_encode_room(&r->info, buf + QNET_LAN_ROOM_HEADER, sizeof buf - QNET_LAN_ROOM_HEADER);
    if (n < 0) return -1;
    return send_datagram(r, buf, QNET_LAN_ROOM_HEADER + size_t(n), p.addr);
}

int find_member(const qnet_lan_room_info& i, uint32_t id) {
    // Id 0 marks an empty seat; without this test a datagram with id 0 would match the first empty
    // one.
    if (!id) return -1;
    for (int s = 0; s < i.seats && s < 4; ++s)
        if (i.members[s].id == id) return s;
    return -1;
}

bool is_guest_seat(const qnet_lan_room* r, int s) { return s != r->info.host_seat && r->info.members[s].id != 0; }

void remove_member(qnet_lan_room* r, int seat, int32_t reason) {
    // A ring of 16: the 17th removal overwrites the first entry. Entries serve to repeat a lost
    // notice and to refuse a new join under the same id.
    qnet_lan_room_removed& e = r->removed[r->removed_count % 16];
    e.id = r->info.members[seat].id;
    e.addr = r->peers[seat].addr;
    e.reason = reason;
    e.last_notice_ms = qnet_os_monotonic_ms();
    ++r->removed_count;
    // Must come before the seat is cleared; id and address were saved in the ring entry above.
    send_simple(r, LR_REMOVED, e.id, 0, r->info.revision, reason, e.addr);
    memset(&r->info.members[seat], 0, sizeof r->info.members[seat]);
    clear_peer(&r->peers[seat]);
    // Losing a member, even after the start, takes the room back to the unstarted state, and
    // change then clears the ready marks of those who stay.
    r->info.started = 0;
    r->info.start_id = 0;
    change(r, true);
}

int move_member(qnet_lan_room* r, int from, int to) {
    qnet_lan_room_info& i = r->info;
    if (i.started) return -5;
    if (from < 0 || to < 0 || from >= i.seats || to >= i.seats || !i.members[from].id) return -7;
    // Moving to the same seat succeeds without a new revision, so the ready marks stay.
    if (from == to) return 0;
    if (i.members[to].id) return -12;
    i.members[to] = i.members[from];
    // The peer record moves with the member: address, sequence numbers and acknowledgements belong
    // to the guest and not to the seat. If the host moves, host_seat follows.
    r->peers[to] = r->peers[from];
    memset(&i.members[from], 0, sizeof i.members[from]);
    clear_peer(&r->peers[from]);
    if (i.host_seat == from) i.host_seat = to;
    change(r, true);
    return 0;
}

int broadcast_chat(qnet_lan_room* r, int seat, const char* text) {
    if (r->chat_seq == UINT32_MAX) return -7;
    // One number for all recipients; guests drop lines that are not newer than the last they took.
    // Each line is sent once and not repeated if lost.
    ++r->chat_seq;
    const qnet_lan_room_member& m = r->info.members[seat];
    char from[64];
    chat_from(from, m.id);
    qnet_lan_chat_ring_push(&r->chat, from, m.name, text);
    for (int s = 0; s < r->info.seats; ++s) {
        if (!is_guest_seat(r, s)) continue;
        uint8_t buf[2048];
        // The header names the recipient, because guests drop datagrams not addressed to their own
        // id; the sender's id travels in the body. A guest who wrote the line gets it back this
        // way too.
        packet(buf, LR_CHAT, r->info.room_id, r->info.members[s].id, r->chat_seq, r->info.revision, 0);
        Writer w{buf + QNET_LAN_ROOM_HEADER, sizeof buf - QNET_LAN_ROOM_HEADER};
        w.u32(m.id);
        w.string(m.name, 64);
        w.string(text, 256);
        if (w.ok) send_datagram(r, buf, QNET_LAN_ROOM_HEADER + w.len, r->peers[s].addr);
    }
    return 0;
}

bool in_removed_ring(const qnet_lan_room* r, uint32_t id) {
    uint32_t n = r->removed_count < 16 ? r->removed_count : 16;
    for (uint32_t k = 0; k < n; ++k)
        if (r->removed[k].id == id) return true;
    return false;
}

// Decides a join. seat is where the id already sits, or -1. A malformed body gets no answer; other
// refusals are answered with LR_REFUSED and a code.
void host_admission(qnet_lan_room* r, const qnet_lan_room_header& h, const uint8_t* body, size_t len,
                    const qnet_sockaddr& from, int seat) {
    char game[64], version[32], password[64], name[64];
    Reader rd{body, len};
    rd.read_string(game, sizeof game);
    rd.read_string(version, sizeof version);
    rd.read_string(password, sizeof password);
    rd.read_string(name, sizeof name);
    const uint32_t max_seats = rd.u32();
    if (!rd.done() || !h.member_id || !name[0]) return;
    qnet_lan_room_info& i = r->info;
    int32_t code = 0;
    // The order decides which code a guest sees when several apply: game and version first, then
    // password, started and removed. A wrong password therefore hides whether the room is full or
    // has started.
    if (strcmp(game, i.game) != 0 || strcmp(version, i.version) != 0 || uint32_t(i.seats) > max_seats)
        code = -4;
    else if (strcmp(password, r->password) != 0)
        code = -3;
    else if (i.started)
        code = -5;
    else if (in_removed_ring(r, h.member_id))
        code = -8;
    else if (seat >= 0) {
        if (seat == i.host_seat || !same_addr(from, r->peers[seat].addr)) {
            code = -4;
        } else {
            // A guest repeats its join until a state arrives, so a second join from the same id
            // and address takes no new seat and simply gets the state again.
            r->peers[seat].last_heard_ms = qnet_os_monotonic_ms();
            send_state(r, seat, 0);
            return;
        }
    } else {
        int free_seat = -1;
        // Takes the lowest free seat, but looks at all seats, because one address may hold only
        // one. That -4 wins over -2 for a full room.
        for (int s = 0; s < i.seats; ++s) {
            if (is_guest_seat(r, s) && same_addr(r->peers[s].addr, from)) code = -4;
            if (!i.members[s].id && free_seat < 0) free_seat = s;
        }
        if (!code && free_seat < 0) code = -2;
        if (!code) {
            i.members[free_seat].id = h.member_id;
            copy_text(i.members[free_seat].name, sizeof i.members[free_seat].name, name);
            // Clears what the seat's last occupant left behind; with an old last_request_seq the
            // new guest's first request would look like a repeat.
            clear_peer(&r->peers[free_seat]);
            r->peers[free_seat].addr = from;
            r->peers[free_seat].id = h.member_id;
            r->peers[free_seat].last_heard_ms = qnet_os_monotonic_ms();
            if (change(r, true) == 0) send_state(r, free_seat, 0);
            return;
        }
    }
    send_simple(r, LR_REFUSED, h.member_id, 0, i.revision, code, from);
}

void host_request(qnet_lan_room* r, const qnet_lan_room_header& h, const uint8_t* body, size_t len, int seat) {
    Reader rd{body, len};
    const uint32_t op = rd.u32(), a = rd.u32(), b = rd.u32();
    if (!rd.done() || !h.seq) return;
    qnet_lan_room_peer& p = r->peers[seat];
    // A guest repeats a request until it is answered. With 3 already handled, another 3 is not
    // carried out again but gets the state, which ends the repeats.
    if (h.seq <= p.last_request_seq) {
        send_state(r, seat, 0);
        return;
    }
    // Stored before the request is judged, so a refused one is used up as well and needs a new
    // number.
    p.last_request_seq = h.seq;
    qnet_lan_room_info& i = r->info;
    // A move changes the seat, after which seat and p no longer describe this guest; the id finds
    // it again for the reply.
    const uint32_t id = i.members[seat].id;
    int result;
    if (i.started) {
        result = -5;
    } else if (op == LR_OP_READY && a <= 1) {
        // A ready mark is tied to the configuration, not the revision, so another member's mark
        // arriving in between does not void it.
        if (b == i.configuration) {
            // One bit per seat: for seat 2 the bit is 4, so mask 1 becomes 5, or goes back to 1
            // when the mark is withdrawn.
            const uint32_t bit = 1u << seat;
            const uint32_t mask = a ? (i.ready_mask | bit) : (i.ready_mask & ~bit);
            result = 0;
            if (mask != i.ready_mask) {
                i.ready_mask = mask;
                change(r, false);
            }
        } else {
            result = -8;
        }
    } else if (h.revision != i.revision) {
        // Other requests need the exact revision the guest saw; if the room has moved on, the
        // guest must ask again.
        result = -8;
    } else if (op == LR_OP_MOVE && a == uint32_t(seat) && b < 4) {
        // A guest may move only itself. b below 4 keeps the cast harmless; move_member checks the
        // real seat count and whether the target is free.
        result = move_member(r, seat, int(b));
    } else {
        result = -7;
    }
    if (r->status < 0) return;
    const int now_seat = find_member(i, id);
    if (now_seat >= 0) send_state(r, now_seat, result);
}

void host_datagram(qnet_lan_room* r, const qnet_lan_room_header& h, const uint8_t* body, size_t len,
                   const qnet_sockaddr& from) {
    qnet_lan_room_info& i = r->info;
    const int seat = find_member(i, h.member_id);
    if (seat >= 0) {
        if (h.type == LR_JOIN) {
            host_admission(r, h, body, len, from, seat);
            return;
        }
        // An id alone is not enough: the datagram must name this room and come from the member's
        // address, and the host's own id is not accepted from the network.
        if (h.room_id != i.room_id || seat == i.host_seat || !same_addr(from, r->peers[seat].addr)) return;
        qnet_lan_room_peer& p = r->peers[seat];
        const uint64_t now = qnet_os_monotonic_ms();
        // Whatever passed the checks above counts as a sign of life, so the guest's regular
        // acknowledgements keep its seat.
        p.last_heard_ms = now;
        switch (h.type) {
            case LR_ACK:
            case LR_START_ACK:
                if (len) return;
                // Only the current revision counts. An acknowledgement of an older state, arriving
                // late, must not let host_after start the game or confirm the launch.
                if (h.revision == i.revision) {
                    p.acked_revision = h.revision;
                    if (h.type == LR_START_ACK && i.started) p.acked_start = h.revision;
                }
                return;
            case LR_REQUEST:
                host_request(r, h, body, len, seat);
                return;
            case LR_LEAVE:
                if (!len) remove_member(r, seat, -11);
                return;
            case LR_PONG:
                // ping_sent_ms is 0 when no ping is open, so a pong that was not asked for, or a
                // second copy, is ignored.
                if (!len && p.ping_sent_ms) {
                    const uint64_t rtt = now >= p.ping_sent_ms ? now - p.ping_sent_ms : 0;
                    p.rtt_ms = int32_t(rtt > 60000 ? 60000 : rtt);
                    p.ping_sent_ms = 0;
                }
                return;
            case LR_CHAT_REQUEST: {
                char text[256];
                Reader rd{body, len};
                rd.read_string(text, sizeof text);
                if (!rd.done() || !text[0]) return;
                if (h.seq && h.seq > p.last_chat_seq) {
                    p.last_chat_seq = h.seq;
                    broadcast_chat(r, seat, text);
                }
                return;
            }
            default:
                return;
        }
    }
    if (h.type == LR_JOIN) {
        host_admission(r, h, body, len, from, -1);
        return;
    }
    if (h.room_id != i.room_id) return;
    const uint32_t n = r->removed_count < 16 ? r->removed_count : 16;
    // The first removal notice may have been lost, so an ex-member who still sends is told again,
    // at most once in 200 ms and only at the address it had.
    for (uint32_t k = 0; k < n; ++k) {
        qnet_lan_room_removed& e = r->removed[k];
        if (e.id != h.member_id || !same_addr(e.addr, from)) continue;
        const uint64_t now = qnet_os_monotonic_ms();
        if (now - e.last_notice_ms >= kResendMs) {
            e.last_notice_ms = now;
            send_simple(r, LR_REMOVED, e.id, 0, i.revision, e.reason, from);
        }
        return;
    }
}

void guest_send_ack(qnet_lan_room* r) {
    // Sent while no request is waiting; besides confirming the revision it keeps the host from
    // counting the guest as silent.
    send_simple(r, r->info.started ? LR_START_ACK : LR_ACK, r->own_id, r->request_seq, r->info.revision, 0,
                r->host_addr);
}

void guest_datagram(qnet_lan_room* r, const qnet_lan_room_header& h, const uint8_t* body, size_t len,
                    const qnet_sockaddr& from) {
    if (!same_addr(from, r->host_addr) || h.member_id != r->own_id) return;
    if (h.type == LR_REFUSED) {
        // Once in the room, a late refusal for a repeated join must not end the membership. A code
        // that is not negative becomes -4, since fail needs a negative status.
        if (!r->joined) fail(r, h.code < 0 ? h.code : -4);
        return;
    }
    if (h.type != LR_STATE && h.type != LR_STATE_STARTED) {
        if (!r->joined || h.room_id != r->info.room_id) return;
        if (h.type == LR_REMOVED) {
            fail(r, h.code < 0 ? h.code : -11);
        } else if (h.type == LR_PING) {
            send_simple(r, LR_PONG, r->own_id, 0, r->info.revision, 0, r->host_addr);
        } else if (h.type == LR_CHAT) {
            Reader rd{body, len};
            const uint32_t sender = rd.u32();
            char name[64], text[256];
            rd.read_string(name, sizeof name);
            rd.read_string(text, sizeof text);
            if (!rd.done() || !sender || !text[0]) return;
            if (h.seq > r->last_chat_seq) {
                r->last_chat_seq = h.seq;
                char from_text[64];
                chat_from(from_text, sender);
                qnet_lan_chat_ring_push(&r->chat, from_text, name, text);
            }
        }
        return;
    }
    // The first accepted state tells the guest the room id; from then on only states of that room
    // count.
    if (r->joined && h.room_id != r->info.room_id) return;
    qnet_lan_room_info room;
    if (!qnet_lan_room_decode_room(body, len, h.room_id, h.revision, &room) || !valid_room(&room)) return;
    if (room.seats > r->max_seats || strcmp(room.game, r->game) != 0 || strcmp(room.version, r->version) != 0) return;
    if (r->joined) {
        // Datagrams can arrive out of order, so an older state is dropped. The same revision with
        // other content means two different rooms, and the guest gives up.
        if (room.revision < r->info.revision) return;
        if (room.revision == r->info.revision && memcmp(&room, &r->info, sizeof room) != 0) {
            fail(r, -4);
            return;
        }
    }
    if (find_member(room, r->own_id) < 0) {
        fail(r, -10);
        return;
    }
    const uint64_t now = qnet_os_monotonic_ms();
    if (h.type == LR_STATE_STARTED && room.started == 1) {
        // The time is taken at the first sight of a start id. The state is repeated until the
        // launch, and taking the time again would keep pushing back the 800 ms. This must run
        // before r->info is replaced, as it compares with the old room.
        if (!r->info.started || r->info.start_id != room.start_id || !r->joined) r->start_seen_ms = now;
    } else {
        r->start_seen_ms = 0;
    }
    r->info = room;
    r->status = 0;
    r->joined = 1;
    r->last_state_ms = now;
    // The host has answered the request: with request 4 waiting, a state carrying 3 leaves it
    // waiting and one carrying 4 or more ends the repeats.
    if (h.seq >= r->request_seq) r->request_op = 0;
    if (h.type == LR_STATE_STARTED && room.started) {
        if (!r->start_seen_ms) r->start_seen_ms = now;
        send_simple(r, LR_START_ACK, r->own_id, r->request_seq, room.revision, 0, r->host_addr);
    } else {
        send_simple(r, LR_ACK, r->own_id, r->request_seq, room.revision, 0, r->host_addr);
    }
}

// The host's timed work, run after the datagrams of a pump: drop silent guests, start if requested
// and confirmed, then send the state.
void host_after(qnet_lan_room* r) {
    qnet_lan_room_info& i = r->info;
    uint64_t now = qnet_os_monotonic_ms();
    if (i.started) {
        // After the start no guest is dropped for silence; instead the whole room fails with -6
        // when one has not confirmed the start revision within 10 seconds.
        if (now - r->start_ms > kSilenceMs) {
            for (int s = 0; s < i.seats; ++s)
                if (is_guest_seat(r, s) && r->peers[s].acked_start != i.revision) {
                    fail(r, -6);
                    return;
                }
        }
    } else {
        // remove_member can end the room when the revision is exhausted, so status is tested on
        // each round.
        for (int s = 0; s < i.seats && r->status >= 0; ++s)
            if (is_guest_seat(r, s) && now - r->peers[s].last_heard_ms > kSilenceMs) remove_member(r, s, -6);
    }
    if (r->status < 0) return;
    if (r->start_requested && qnet_lan_room_all_ready(r)) {
        // Starting waits until each guest has acknowledged the current revision, so that all hold
        // the same roster, settings and marks. Until then the request stays set and is tried again
        // at the next pump.
        bool acked = true;
        for (int s = 0; s < i.seats; ++s)
            if (is_guest_seat(r, s) && r->peers[s].acked_revision != i.revision) acked = false;
        if (acked) {
            uint32_t id = 0;
            // The id must be non-zero, as valid_room demands for a started room, and unlike the
            // last one, since guests recognise a new start by its id.
            if (qnet_os_random_bytes(&id, sizeof id) != 0 || !id || id == r->last_start_id) {
                fail(r, -1);
                return;
            }
            // The new revision makes earlier acknowledgements worthless, so only a reply to the
            // started state counts. It also zeroes last_send_ms, so that state goes out below in
            // this same call.
            if (change(r, false) != 0) return;
            i.start_id = id;
            r->last_start_id = id;
            r->start_ms = now;
            i.started = 1;
        }
    }
    if (r->last_send_ms == 0 || now - r->last_send_ms >= kResendMs) {
        for (int s = 0; s < i.seats; ++s) {
            if (!is_guest_seat(r, s)) continue;
            send_state(r, s, 0);
            if (!r->peers[s].ping_sent_ms) {
                send_simple(r, LR_PING, i.members[s].id, 0, i.revision, 0, r->peers[s].addr);
                r->peers[s].ping_sent_ms = now;
            }
        }
        r->last_send_ms = now;
    }
}

void guest_after(qnet_lan_room* r) {
    const uint64_t now = qnet_os_monotonic_ms();
    // allocate sets last_state_ms, so a join that gets no answer also ends with -6 after 10
    // seconds. Only accepted states renew the time; pings and chat do not.
    if (now - r->last_state_ms > kSilenceMs) {
        fail(r, -6);
        return;
    }
    if (r->last_send_ms != 0 && now - r->last_send_ms < kResendMs) return;
    // One message per interval, by situation: the join until a state arrives, the open request if
    // there is one, otherwise an acknowledgement.
    if (!r->joined) {
        uint8_t buf[2048];
        packet(buf, LR_JOIN, 0, r->own_id, 0, 0, 0);
        Writer w{buf + QNET_LAN_ROOM_HEADER, sizeof buf - QNET_LAN_ROOM_HEADER};
        w.string(r->game, sizeof r->game);
        w.string(r->version, sizeof r->version);
        w.string(r->password, sizeof r->password);
        w.string(r->player_name, sizeof r->player_name);
        w.u32(uint32_t(r->max_seats));
        if (w.ok) send_datagram(r, buf, QNET_LAN_ROOM_HEADER + w.len, r->host_addr);
    } else if (!r->request_op) {
        guest_send_ack(r);
    } else {
        uint8_t buf[QNET_LAN_ROOM_HEADER + 12];
        // Carries the revision at which the request was made, not the current one, so the host can
        // refuse a move based on an outdated room.
        packet(buf, LR_REQUEST, r->info.room_id, r->own_id, r->request_seq, r->request_revision, 0);
        put_u32(buf + 36, r->request_op);
        put_u32(buf + 40, r->request_a);
        put_u32(buf + 44, r->request_b);
        send_datagram(r, buf, sizeof buf, r->host_addr);
    }
    r->last_send_ms = now;
}

// The common opening: socket bound to the endpoint, non-blocking, random id.
int allocate(qnet_lan_room** out, const char* bind_endpoint) {
    // *out must be null, which keeps a room that is still open from being overwritten and lost.
    if (!out || *out || !bind_endpoint) return -7;
    char host[64];
    uint16_t port = 0;
    qnet_sockaddr addr;
    if (qnet_os_parse_hostport(bind_endpoint, host, sizeof host, &port) != 0 ||
        qnet_os_resolve_sockaddr(host, port, &addr) != 0)
        return -7;
    qnet_os_startup();
    auto* r = new (std::nothrow) qnet_lan_room;
    if (!r) return -1;
    memset(r, 0, sizeof *r);
    for (auto& p : r->peers) p.rtt_ms = -1;
    r->socket = qnet_os_socket_create_dgram();
    if (!qnet_os_socket_valid(r->socket) || qnet_os_bind(r->socket, &addr) != 0 ||
        qnet_os_set_nonblocking(r->socket) != 0 || qnet_os_random_bytes(&r->own_id, sizeof r->own_id) != 0 ||
        !r->own_id) {
        qnet_os_socket_destroy(&r->socket);
        delete r;
        return -1;
    }
    r->last_state_ms = qnet_os_monotonic_ms();
    r->status = 1;
    *out = r;
    return 0;
}

void discard(qnet_lan_room** r) {
    qnet_os_socket_destroy(&(*r)->socket);
    delete *r;
    *r = nullptr;
}

}  // namespace

void qnet_lan_room_handle_datagram(qnet_lan_room* r, const uint8_t* data, size_t len, const qnet_sockaddr* from) {
    if (!r || !from || r->status < 0) return;
    qnet_lan_room_header h;
    if (!qnet_lan_room_check_datagram(data, len, &h)) return;
    // Subtracted only after the check, which guarantees at least a header; with a shorter len the
    // size would wrap.
    const uint8_t* body = data + QNET_LAN_ROOM_HEADER;
    const size_t body_len = len - QNET_LAN_ROOM_HEADER;
    if (r->is_host)
        host_datagram(r, h, body, body_len, *from);
    else
        guest_datagram(r, h, body, body_len, *from);
}

int qnet_lan_room_host_open(qnet_lan_room** out, const char* bind_endpoint, const qnet_lan_room_info* t,
                            const char* password) {
    // Checked before anything is opened, as host_seat indexes the members of t further down.
    if (!t || t->seats < 2 || t->seats > 4 || t->host_seat < 0 || t->host_seat >= t->seats) return -7;
    int rc = allocate(out, bind_endpoint);
    if (rc != 0) return rc;
    qnet_lan_room* r = *out;
    r->is_host = 1;
    r->info = *t;
    qnet_lan_room_info& i = r->info;
    // Members given in t are not taken over; only the name of the host's seat is. The host's id
    // doubles as the room id.
    memset(i.members, 0, sizeof i.members);
    i.members[i.host_seat].id = r->own_id;
    memcpy(i.members[i.host_seat].name, t->members[t->host_seat].name, sizeof i.members[0].name);
    i.room_id = r->own_id;
    i.revision = i.configuration = 1;
    i.start_id = i.ready_mask = i.started = 0;
    if (!password) password = "";
    if (!acceptable(password, sizeof r->password) || !acceptable(i.members[i.host_seat].name, 64) ||
        !valid_room(&i)) {
        discard(out);
        return -7;
    }
    copy_text(r->password, sizeof r->password, password);
    r->status = 0;
    r->joined = 1;
    return 0;
}

// Only prepares the guest. The join goes out with the first pump, so 0 here does not mean that the
// host has accepted.
int qnet_lan_room_guest_open(qnet_lan_room** out, const char* bind_endpoint, const char* host_endpoint,
                             const char* game, const char* version, const char* password, const char* player_name,
                             int max_seats) {
    if (max_seats < 2 || max_seats > 4) return -7;
    int rc = allocate(out, bind_endpoint);
    if (rc != 0) return rc;
    qnet_lan_room* r = *out;
    char host[64];
    uint16_t port = 0;
    if (!password) password = "";
    // acceptable refuses null, so it must stand before the tests of the first characters at the
    // end.
    if (!host_endpoint || qnet_os_parse_hostport(host_endpoint, host, sizeof host, &port) != 0 ||
        qnet_os_resolve_sockaddr(host, port, &r->host_addr) != 0 || !acceptable(game, sizeof r->game) ||
        !acceptable(version, sizeof r->version) || !acceptable(password, sizeof r->password) ||
        !acceptable(player_name, sizeof r->player_name) || !game[0] || !version[0] || !player_name[0]) {
        discard(out);
        return -7;
    }
    copy_text(r->game, sizeof r->game, game);
    copy_text(r->version, sizeof r->version, version);
    copy_text(r->password, sizeof r->password, password);
    copy_text(r->player_name, sizeof r->player_name, player_name);
    r->max_seats = max_seats;
    return 0;
}

// To be called again and again: both the reading of datagrams and the timers run only here.
// Returns 1 while a guest awaits its first state, 0 inside the room and the lasting negative code
// after a failure.
int qnet_lan_room_pump(qnet_lan_room* r) {
    if (!r) return -7;
    if (r->status < 0) return r->status;
    uint8_t buf[2048];
    for (int k = 0; k < kPumpMax && r->status >= 0; ++k) {
        qnet_sockaddr from;
        int32_t would_block = 0;
        int n = qnet_os_recvfrom(r->socket, buf, sizeof buf, &from, &would_block);
        // An empty socket and a receive error both just end the reading; a broken connection shows
        // through the silence limit.
        if (n < 0) break;
        qnet_lan_room_handle_datagram(r, buf, size_t(n), &from);
    }
    if (r->status >= 0) {
        if (r->is_host)
            host_after(r);
        else
            guest_after(r);
    }
    if (r->status < 0) return r->status;
    return r->status == 1 ? 1 : 0;
}

void qnet_lan_room_close(qnet_lan_room** pr) {
    if (!pr || !*pr) return;
    qnet_lan_room* r = *pr;
    const qnet_lan_room_info& i = r->info;
    if (r->is_host) {
        // When the launch is ready the members go on to the game, so closing is silent. Otherwise
        // the others are told once, before the socket is destroyed.
        if (!qnet_lan_room_launch_ready(r)) {
            for (int s = 0; s < i.seats; ++s)
                if (is_guest_seat(r, s)) send_simple(r, LR_REMOVED, i.members[s].id, 0, i.revision, -11, r->peers[s].addr);
        }
    } else if (r->joined && !qnet_lan_room_launch_ready(r)) {
        send_simple(r, LR_LEAVE, r->own_id, 0, i.revision, 0, r->host_addr);
    }
    discard(pr);
}

// Points into the room: the content changes with the pump and the pointer ends with the close. For
// a guest it is all zeros until the first state.
const qnet_lan_room_info* qnet_lan_room_state(const qnet_lan_room* r) { return r ? &r->info : nullptr; }

int qnet_lan_room_local_slot(const qnet_lan_room* r) {
    if (!r || !r->joined) return -1;
    return find_member(r->info, r->own_id);
}

int qnet_lan_room_is_host(const qnet_lan_room* r) { return r && r->is_host ? 1 : 0; }

int qnet_lan_room_all_ready(const qnet_lan_room* r) {
    // Needs at least two members, the host's own mark included; empty seats do not count. With
    // seats 0 and 2 taken the mask must hold 1 and 4.
    if (!r || !r->joined || r->info.seats < 2 || seated_count(r->info) < 2) return 0;
    for (int s = 0; s < r->info.seats && s < 4; ++s)
        if (r->info.members[s].id && !(r->info.ready_mask & (1u << s))) return 0;
    return 1;
}

int qnet_lan_room_set_ready(qnet_lan_room* r, int ready) {
    if (!r || !r->joined || r->info.started) return -7;
    if (r->is_host) {
        const uint32_t bit = 1u << r->info.host_seat;
        const uint32_t mask = ready ? (r->info.ready_mask | bit) : (r->info.ready_mask & ~bit);
        if (mask != r->info.ready_mask) {
            r->info.ready_mask = mask;
            change(r, false);
        }
        return 0;
    }
    if (r->status < 0 || r->request_seq == UINT32_MAX) return -7;
    // There is room for one waiting request: a new one replaces the old and takes the next number.
    // 0 means queued, and the outcome shows in a later state.
    r->request_op = LR_OP_READY;
    r->request_a = ready ? 1 : 0;
    r->request_b = r->info.configuration;
    ++r->request_seq;
    r->request_revision = r->info.revision;
    r->last_send_ms = 0;
    return 0;
}

int qnet_lan_room_move(qnet_lan_room* r, int from, int to) {
    if (!r || !r->joined) return -7;
    if (r->is_host) return move_member(r, from, to);
    // Tested against the last room seen, to refuse early; the host judges again with its own room
    // and may decide otherwise.
    if (to < 0 || to >= r->info.seats || from != qnet_lan_room_local_slot(r)) return -7;
    if (r->info.members[to].id) return -12;
    if (r->status < 0) return -7;
    if (r->info.started) return -5;
    if (r->request_seq == UINT32_MAX) return -7;
    r->request_op = LR_OP_MOVE;
    r->request_a = uint32_t(from);
    r->request_b = uint32_t(to);
    ++r->request_seq;
    r->request_revision = r->info.revision;
    r->last_send_ms = 0;
    return 0;
}

int qnet_lan_room_kick(qnet_lan_room* r, int seat) {
    if (!r || !r->is_host || seat < 0 || seat >= r->info.seats || seat == r->info.host_seat ||
        !r->info.members[seat].id || r->info.started)
        return -7;
    // The id enters the ring of removed members and a join under it is refused with -8;
    // qnet_lan_room_guest_open draws a new random id.
    remove_member(r, seat, -10);
    return 0;
}

int qnet_lan_room_set_caps(qnet_lan_room* r, uint32_t input_delay, uint32_t rollback, uint32_t input_prediction,
                           uint32_t session_variant, const char* caps_text) {
    if (!r || !r->is_host || r->info.started) return -7;
    if (!caps_text) caps_text = "";
    if (!acceptable(caps_text, sizeof r->info.caps_text)) return -7;
    // The new settings are tried on a copy, so a refused value leaves the room unchanged.
    qnet_lan_room_info next = r->info;
    next.input_delay = input_delay;
    next.rollback = rollback;
    next.input_prediction = input_prediction;
    next.session_variant = session_variant;
    copy_text(next.caps_text, sizeof next.caps_text, caps_text);
    if (!valid_room(&next)) return -7;
    // Setting the same values again must not cost the members their ready marks, which the roster
    // change below clears.
    if (memcmp(&next, &r->info, sizeof next) == 0) return 0;
    r->info = next;
    change(r, true);
    return 0;
}

int qnet_lan_room_start(qnet_lan_room* r) {
    if (!r || !r->is_host || !r->joined || r->info.started || r->info.seats < 2 || !qnet_lan_room_all_ready(r))
        return -9;
    // Only a request: host_after performs the start once the guests have acknowledged, and a
    // change before that cancels it.
    r->start_requested = 1;
    return 0;
}

int qnet_lan_room_launch_ready(const qnet_lan_room* r) {
    if (!r || !r->joined || r->status < 0 || !r->info.started) return 0;
    if (r->is_host) {
        for (int s = 0; s < r->info.seats; ++s)
            if (is_guest_seat(r, s) && r->peers[s].acked_start != r->info.revision) return 0;
        return 1;
    }
    // A start seen at 5000 ms is ready at 5800 ms. The guest must keep pumping meanwhile, because
    // its pump answers the repeated started states that the host needs confirmed.
    return qnet_os_monotonic_ms() - r->start_seen_ms >= kLaunchWaitMs ? 1 : 0;
}

int qnet_lan_room_member_rtt(const qnet_lan_room* r, int seat) {
    if (!r || !r->is_host || seat < 0 || seat >= r->info.seats || !is_guest_seat(r, seat)) return -1;
    return r->peers[seat].rtt_ms;
}

int qnet_lan_room_send_chat(qnet_lan_room* r, const char* text) {
    if (!r || !r->joined || r->status < 0 || !text || !text[0] || !acceptable(text, 256)) return -7;
    if (r->is_host) return broadcast_chat(r, r->info.host_seat, text);
    if (r->chat_seq == UINT32_MAX) return -7;
    // On a guest this counts lines sent, while last_chat_seq tracks lines received. The line is
    // not put into the own ring here; it shows up when the host sends it back.
    ++r->chat_seq;
    uint8_t buf[2048];
    packet(buf, LR_CHAT_REQUEST, r->info.room_id, r->own_id, r->chat_seq, r->info.revision, 0);
    Writer w{buf + QNET_LAN_ROOM_HEADER, sizeof buf - QNET_LAN_ROOM_HEADER};
    w.string(text, 256);
    if (!w.ok) return -7;
    return send_datagram(r, buf, QNET_LAN_ROOM_HEADER + w.len, r->host_addr);
}

int qnet_lan_room_take_chat(qnet_lan_room* r, qnet_lan_chat_line* out) {
    if (!r || !out) return 0;
    return qnet_lan_chat_ring_take(&r->chat, out);
}
