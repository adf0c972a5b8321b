// The datagram transport embedded in every session: a UDP socket point to
// point (the first valid sender becomes the peer when none was given) or as a
// LAN hub (a star of up to 8 seats), owner-supplied callbacks, or a hub over
// ICE agents reached through callbacks. Every socket receive passes the
// optional link simulator.
//
// The LAN hub learns and relays only what it can check: a seat is learned
// from a datagram that decodes with the session's tag and carries its session
// id, names a seat other than the hub's own, comes from an address holding no
// other seat, and only once; afterwards only that address speaks for the
// seat. START and DELAY_SYNC (which name no seat) pass only from a learned
// seat's address. Everything else is discarded. The FNV trailer guards
// against accidents, not against forgery.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/core/qnet_netsim.h"
#include "net/core/qnet_platform.h"

#define QNET_TRANSPORT_SEATS 8

enum {
    QNET_TRANSPORT_NONE = 0,
    QNET_TRANSPORT_UDP = 1,
    QNET_TRANSPORT_CALLBACKS = 2,
    QNET_TRANSPORT_ICE_HUB = 3,
};

// Sends one datagram for `ctx` (the user pointer, or a seat's ICE agent);
// bytes sent or a negative value.
typedef int (*qnet_transport_send_fn)(void* ctx, const uint8_t* data, int len);
// Receives one datagram into buf: 0 with *out_len set when one was delivered,
// nonzero when none.
typedef int (*qnet_transport_recv_fn)(void* ctx, uint8_t* buf, int size, int* out_len);

struct qnet_transport {
    int32_t mode;
    qnet_socket sock;
    qnet_sockaddr peer;
    qnet_sockaddr pending_peer;
    int32_t has_peer;
    int32_t pending_valid;
    int32_t learn_peer;
    int32_t hub;
    int32_t seat_known[QNET_TRANSPORT_SEATS];
    qnet_sockaddr seat_addr[QNET_TRANSPORT_SEATS];
    qnet_transport_send_fn send_cb;
    qnet_transport_recv_fn recv_cb;
    void* user;
    void* agent[QNET_TRANSPORT_SEATS];
    int32_t next_agent;
    qnet_netsim* netsim;
    int32_t netsim_checked;
    // The LAN hub's session identity, used to check what it learns and relays.
    uint32_t hub_tag;
    uint32_t hub_session_id;
    int32_t hub_own_slot;
    // Hub seats that said goodbye: nothing is sent or relayed to them.
    uint32_t gone_mask;
};

// Mode 0, everything cleared, no socket, simulator not looked for yet.
void qnet_transport_init(qnet_transport* t);
// Closes the socket, destroys the simulator (release line), back to mode 0.
void qnet_transport_shutdown(qnet_transport* t);
// Binds "host:port". With a peer text ("host:port", names allowed, port not
// 0) the peer is fixed; without (null or "") the first sender the session
// accepts becomes the peer. 0, or -1 with no socket and mode 0.
int qnet_transport_start_lan(qnet_transport* t, const char* bind_text, const char* peer_text);
// Binds "host:port" as a LAN hub for the session (tag, session id) in which
// the hub itself has wire slot own_slot. 0, or -1 with no socket and mode 0.
int qnet_transport_start_lan_hub(qnet_transport* t, const char* bind_text, uint32_t tag, uint32_t session_id,
                                 int own_slot);
// Mode 2: datagrams travel through the owner's callbacks (user passed back).
// -1 when a callback is missing.
int qnet_transport_start_callbacks(qnet_transport* t, qnet_transport_send_fn send_cb,
                                   qnet_transport_recv_fn recv_cb, void* user);
// Mode 3: a hub over the ICE agents of seats 1..7 (agents[0] is ignored).
// -1 when an argument is null or no seat 1..7 has an agent.
int qnet_transport_start_ice_hub(qnet_transport* t, qnet_transport_send_fn send_cb, qnet_transport_recv_fn recv_cb,
                                 void* const agents[QNET_TRANSPORT_SEATS]);
// Sends one datagram: bytes sent, -1 on failure (point to point: while the
// peer is unknown), 0 from a hub that reached no seat.
int qnet_transport_send(qnet_transport* t, const void* data, int len);
// Receives one datagram: its length, 0 when none is waiting, -1 on error.
int qnet_transport_recv(qnet_transport* t, void* buf, int size);
// A hub (modes 1 and 3) sends and relays nothing more to the seat (0..7);
// other transports ignore it (their owner stops sending).
void qnet_transport_seat_gone(qnet_transport* t, int seat);
// Point to point without a peer: the last sender becomes the peer. The
// session calls it after a datagram decoded and carried its session id.
void qnet_transport_accept_pending_peer(qnet_transport* t);
