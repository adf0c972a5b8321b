// Datagram transports: UDP point to point and LAN hub (mode 1), owner
// callbacks (mode 2), ICE hub (mode 3), with the link simulator on the
// receive side of every mode but 3. Each receive hands at most one datagram
// to the caller.
#include "net/core/qnet_transport.h"

#include <cstring>

#include "net/core/qnet_proto.h"

namespace {

constexpr int kMinRelayed = 14;  // a datagram must be longer than 13 bytes to be learned or relayed

bool same_sender(const qnet_sockaddr& a, const qnet_sockaddr& b) {
    return a.family == b.family && a.port_be == b.port_be && a.addr_be == b.addr_be;
}

// Closes the socket, destroys the simulator and clears every field.
void reset(qnet_transport* t) {
    // Both handles are used before the clear, so the struct must have been through
    // qnet_transport_init before its first start or shutdown.
    qnet_os_socket_destroy(&t->sock);
    qnet_netsim_destroy(t->netsim);
    std::memset(t, 0, sizeof *t);
    // Clearing leaves 0 here, which is not the invalid mark, so it is set explicitly.
    t->sock = QNET_INVALID_SOCKET;
}

int lan_bind_socket(qnet_transport* t, const char* bind_text) {
    reset(t);
    qnet_os_startup();
    char host[128];
    uint16_t port = 0;
    qnet_sockaddr addr;
    if (qnet_os_parse_hostport(bind_text, host, sizeof host, &port) != 0) return -1;
    if (qnet_os_resolve_sockaddr(host, port, &addr) != 0) return -1;
    // Kept in a local until bind and non-blocking mode succeed, so t does not hold a half-prepared
    // socket; the failure path closes it here.
    qnet_socket s = qnet_os_socket_create_dgram();
    if (!qnet_os_socket_valid(s)) return -1;
    qnet_os_setsockopt_reuseaddr(s, 1);
    qnet_os_setsockopt_recvbuf(s, 0x40000);
    if (qnet_os_bind(s, &addr) != 0 || qnet_os_set_nonblocking(s) != 0) {
        qnet_os_socket_destroy(&s);
        return -1;
    }
    t->sock = s;
    t->mode = QNET_TRANSPORT_UDP;
    return 0;
}

// The LAN hub's check of one received datagram (see the header): true when
// it may be returned and relayed; learns a new seat on the way.
bool hub_accept(qnet_transport* t, const uint8_t* d, int n, const qnet_sockaddr& from) {
    if (n < kMinRelayed) return false;
    qnet_wire_msg m;
    // The tag and session id must match before an address can be learned, so stray traffic does
    // not take a seat.
    if (qnet_proto_decode(d, n, t->hub_tag, &m) != 0 || m.session_id != t->hub_session_id) return false;
    int holder = -1;
    for (int s = 0; s < QNET_TRANSPORT_SEATS; ++s)
        if (t->seat_known[s] && same_sender(t->seat_addr[s], from)) holder = s;
    // These two types are accepted only from an address already learned and do not teach a seat
    // themselves.
    if (m.type == QNET_MSG_START || m.type == QNET_MSG_DELAY_SYNC) return holder >= 0;
    // Byte 10 names the sender's seat; the length check above makes it readable.
    int seat = d[10];
    if (seat >= QNET_TRANSPORT_SEATS || seat == t->hub_own_slot) return false;
    // A seat stays bound to the address that first claimed it until the transport is reset.
    if (t->seat_known[seat]) return same_sender(t->seat_addr[seat], from);
    if (holder >= 0) return false;  // one address speaks for one seat
    t->seat_addr[seat] = from;
    t->seat_known[seat] = 1;
    t->has_peer = 1;
    return true;
}

// A learned seat that has not said goodbye.
bool hub_reaches(const qnet_transport* t, int seat) { return t->seat_known[seat] && !(t->gone_mask >> seat & 1); }

void hub_forward(qnet_transport* t, const uint8_t* d, int n, const qnet_sockaddr& from) {
    // The sender is left out so it does not get its own datagram back; the bytes go on unchanged
    // and send failures are ignored.
    for (int s = 0; s < QNET_TRANSPORT_SEATS; ++s)
        if (hub_reaches(t, s) && !same_sender(t->seat_addr[s], from)) qnet_os_sendto(t->sock, d, n, &t->seat_addr[s]);
}

int recv_ice_hub(qnet_transport* t, uint8_t* buf, int size) {
    if (!t->recv_cb) return -1;
    int first = t->next_agent >= 1 && t->next_agent < QNET_TRANSPORT_SEATS ? t->next_agent : 1;
    for (int k = 0; k < QNET_TRANSPORT_SEATS - 1; ++k) {
        // Visits each seat from 1 up once, starting at first and wrapping past the end. With 8
        // seats and first = 5 the order is 5, 6, 7, 1, 2, 3, 4.
        int seat = 1 + (first - 1 + k) % (QNET_TRANSPORT_SEATS - 1);
        if (!t->agent[seat]) continue;
        for (;;) {
            int len = 0;
            if (t->recv_cb(t->agent[seat], buf, size, &len) != 0) break;
            if (len < kMinRelayed || len > size) continue;  // discarded; ask the same agent again
            t->seat_known[seat] = 1;
            t->has_peer = 1;
            // Relayed before it is returned, while buf still holds exactly what arrived.
            if (t->send_cb)
                for (int o = 1; o < QNET_TRANSPORT_SEATS; ++o)
                    if (o != seat && t->agent[o] && !(t->gone_mask >> o & 1)) t->send_cb(t->agent[o], buf, len);
            // The next call starts at the seat after this one, so a busy agent cannot starve the
            // others. With 8 seats, seat 3 gives 4 and seat 7 wraps to 1.
            t->next_agent = seat % (QNET_TRANSPORT_SEATS - 1) + 1;
            return len;
        }
    }
    return 0;
}

// One receive without the simulator: length, 0 when none, -1 on error.
// *known is set when *from holds the sender.
int transport_recv_raw(qnet_transport* t, uint8_t* buf, int size, qnet_sockaddr* from, int* known) {
    *known = 0;
    switch (t->mode) {
    case QNET_TRANSPORT_UDP:
        if (!qnet_os_socket_valid(t->sock)) return -1;
        // Loops over unwanted datagrams, because returning 0 for one would tell the caller that
        // the socket is empty.
        for (;;) {
            int32_t wb = 0;
            int n = qnet_os_recvfrom(t->sock, buf, size, from, &wb);
            // wb marks a socket with nothing waiting, which is not an error.
            if (n < 0) return wb ? 0 : -1;
            // An empty datagram is skipped, as its length 0 would read as nothing received.
            if (n == 0) continue;
            if (t->hub) {
                if (!hub_accept(t, buf, n, *from)) continue;
                hub_forward(t, buf, n, *from);
            } else if (t->has_peer && !same_sender(*from, t->peer)) {
                // Once the peer is fixed, datagrams from other addresses are dropped.
                continue;
            }
            *known = 1;
            return n;
        }
    case QNET_TRANSPORT_CALLBACKS: {
        if (!t->recv_cb) return -1;
        int len = 0;
        // This mode has no sender address, so *known stays 0 and no pending peer is noted.
        if (t->recv_cb(t->user, buf, size, &len) != 0) return 0;
        // A length above the buffer size is reported as nothing received, so the caller is not
        // told to read past buf.
        return len > size ? 0 : len;
    }
    case QNET_TRANSPORT_ICE_HUB: return recv_ice_hub(t, buf, size);
    default: return 0;
    }
}

// Remembers a possible peer without adopting it; until one is accepted, each new sender replaces
// the last. Only a point-to-point start without a peer address sets learn_peer.
void note_pending(qnet_transport* t, const qnet_sockaddr& from) {
    if (!t->learn_peer || t->hub || t->has_peer) return;
    t->pending_peer = from;
    t->pending_valid = 1;
}

}  // namespace

// Closes nothing, so a started transport must go through qnet_transport_shutdown instead, or its
// socket is lost.
void qnet_transport_init(qnet_transport* t) {
    if (!t) return;
    std::memset(t, 0, sizeof *t);
    t->sock = QNET_INVALID_SOCKET;
}

void qnet_transport_shutdown(qnet_transport* t) {
    if (t) reset(t);
}

int qnet_transport_start_lan(qnet_transport* t, const char* bind_text, const char* peer_text) {
    if (!t) return -1;
    if (lan_bind_socket(t, bind_text) != 0) {
        reset(t);
        return -1;
    }
    // Without a peer address the transport can receive but not send until
    // qnet_transport_accept_pending_peer is called.
    if (!peer_text || !*peer_text) {
        t->learn_peer = 1;
        return 0;
    }
    char host[128];
    uint16_t port = 0;
    // Port 0 cannot be sent to, so it is refused for the peer, though lan_bind_socket does not
    // refuse it for the local address.
    if (qnet_os_parse_hostport(peer_text, host, sizeof host, &port) != 0 || port == 0 ||
        qnet_os_resolve_sockaddr(host, port, &t->peer) != 0) {
        reset(t);
        return -1;
    }
    t->has_peer = 1;
    return 0;
}

// Starts with no known seats: hub_accept learns them from incoming datagrams, so a send before
// that reaches nobody and returns 0.
int qnet_transport_start_lan_hub(qnet_transport* t, const char* bind_text, uint32_t tag, uint32_t session_id,
                                 int own_slot) {
    if (!t) return -1;
    if (lan_bind_socket(t, bind_text) != 0) {
        reset(t);
        return -1;
    }
    t->hub = 1;
    t->hub_tag = tag;
    t->hub_session_id = session_id;
    t->hub_own_slot = own_slot;
    return 0;
}

int qnet_transport_start_callbacks(qnet_transport* t, qnet_transport_send_fn send_cb, qnet_transport_recv_fn recv_cb,
                                   void* user) {
    // Checked before the reset, so a call with bad arguments leaves a running transport untouched.
    if (!t || !send_cb || !recv_cb) return -1;
    reset(t);
    t->mode = QNET_TRANSPORT_CALLBACKS;
    t->send_cb = send_cb;
    t->recv_cb = recv_cb;
    t->user = user;
    return 0;
}

int qnet_transport_start_ice_hub(qnet_transport* t, qnet_transport_send_fn send_cb, qnet_transport_recv_fn recv_cb,
                                 void* const agents[QNET_TRANSPORT_SEATS]) {
    if (!t || !send_cb || !recv_cb || !agents) return -1;
    bool any = false;
    // Seat 0 is skipped here and in the loops over agents, so agents[0] is ignored; at least one
    // other agent is required.
    for (int s = 1; s < QNET_TRANSPORT_SEATS; ++s) any = any || agents[s];
    if (!any) return -1;
    reset(t);
    t->mode = QNET_TRANSPORT_ICE_HUB;
    t->hub = 1;
    t->send_cb = send_cb;
    t->recv_cb = recv_cb;
    // Only the pointers are kept, and reset clears them without freeing, so the agents must
    // outlive their use here.
    for (int s = 1; s < QNET_TRANSPORT_SEATS; ++s) t->agent[s] = agents[s];
    t->next_agent = 1;
    return 0;
}

int qnet_transport_send(qnet_transport* t, const void* data, int len) {
    if (!t || !data || len <= 0) return -1;
    const uint8_t* d = static_cast<const uint8_t*>(data);
    switch (t->mode) {
    case QNET_TRANSPORT_UDP: {
        // Point to point, sending without a known peer is an error.
        if (!t->hub) return t->has_peer ? qnet_os_sendto(t->sock, d, len, &t->peer) : -1;
        int result = 0;
        for (int s = 0; s < QNET_TRANSPORT_SEATS; ++s) {
            if (!hub_reaches(t, s)) continue;
            int n = qnet_os_sendto(t->sock, d, len, &t->seat_addr[s]);
            // One failed seat does not fail the call: results of 40 and -1 return 40. With no seat
            // reachable, or only failures, the result is 0.
            if (n >= 0) result = n;
        }
        return result;
    }
    case QNET_TRANSPORT_CALLBACKS: return t->send_cb ? t->send_cb(t->user, d, len) : -1;
    case QNET_TRANSPORT_ICE_HUB: {
        if (!t->send_cb) return -1;
        int result = 0;
        for (int s = 1; s < QNET_TRANSPORT_SEATS; ++s) {
            if (!t->agent[s] || (t->gone_mask >> s & 1)) continue;
            int n = t->send_cb(t->agent[s], d, len);
            if (n >= 0) result = n;
        }
        return result;
    }
    default: return -1;
    }
}

int qnet_transport_recv(qnet_transport* t, void* buf, int size) {
    if (!t || !buf || size <= 0) return -1;
    uint8_t* out = static_cast<uint8_t*>(buf);
    if (t->mode == QNET_TRANSPORT_ICE_HUB) return recv_ice_hub(t, out, size);
    // Creation is tried once per start, since reset clears the flag; a null result means receiving
    // without the simulator from then on.
    if (!t->netsim_checked) {
        t->netsim = qnet_netsim_create();
        t->netsim_checked = 1;
    }
    qnet_sockaddr from;
    int known = 0;
    if (!t->netsim) {
        int n = transport_recv_raw(t, out, size, &from, &known);
        if (n > 0 && known) note_pending(t, from);
        return n;
    }
    qnet_netsim_heartbeat(t->netsim);
    uint8_t held[QNET_NETSIM_MAX_DATAGRAM];
    bool failed = false;
    // Drains the socket so that waiting datagrams reach the simulator now and their delays count
    // from this call. The first one it does not hold is returned at once, ahead of those already
    // due.
    for (;;) {
        int n = transport_recv_raw(t, held, sizeof held, &from, &known);
        if (n < 0) {
            // Remembered rather than returned, so datagrams held earlier can still be delivered
            // after a socket error.
            failed = true;
            break;
        }
        if (n == 0) break;
        if (qnet_netsim_hold(t->netsim, held, size_t(n), known ? &from : nullptr)) continue;
        if (n > size) break;  // does not fit: discarded, deliver what is due instead
        std::memcpy(out, held, size_t(n));
        if (known) note_pending(t, from);
        return n;
    }
    qnet_sockaddr due_from;
    int n = qnet_netsim_due(t->netsim, out, size, &due_from);
    if (n > 0) {
        // A delayed datagram offers its sender as pending peer on delivery, not on arrival.
        if (due_from.family == 2) note_pending(t, due_from);
        return n;
    }
    // The error surfaces only when nothing was due.
    return failed ? -1 : 0;
}

void qnet_transport_seat_gone(qnet_transport* t, int seat) {
    // Stops sends and relays to the seat, but its datagrams are still received. The bit stays set
    // until the transport is reset.
    if (t && seat >= 0 && seat < QNET_TRANSPORT_SEATS) t->gone_mask |= 1u << seat;
}

void qnet_transport_accept_pending_peer(qnet_transport* t) {
    // Does nothing unless a sender is waiting, so it can be called repeatedly; an accepted peer is
    // not replaced by a later sender.
    if (!t || t->hub || !t->learn_peer || t->has_peer || !t->pending_valid) return;
    t->peer = t->pending_peer;
    t->has_peer = 1;
    t->pending_valid = 0;
}
