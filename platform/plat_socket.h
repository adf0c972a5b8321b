// Loopback TCP sockets for the control port: IPv4 stream sockets bound to
// 127.0.0.1 only, non-blocking and close-on-exec from the start. Sends never
// raise SIGPIPE (a peer that leaves mid-reply is an error result), EINTR is
// retried, and "would block" is a result of its own. Start-up and release
// are counted so that several users can coexist.
#pragma once
#include <cstddef>
#include <cstdint>

using plat_socket = int;
constexpr plat_socket PLAT_SOCKET_INVALID = -1;

// Results of accept, send and receive besides a byte count.
constexpr long PLAT_SOCKET_WOULD_BLOCK = -1;
constexpr long PLAT_SOCKET_ERROR = -2;

// Counts a user of the socket layer; true (nothing to start on this system).
bool plat_socket_startup();
// Releases one user counted by plat_socket_startup.
void plat_socket_cleanup();
// Users currently counted.
int plat_socket_users();

// A non-blocking listener on 127.0.0.1:port (0 lets the system choose) with
// address reuse for TIME_WAIT (never port sharing: a second listener on the
// same port fails); PLAT_SOCKET_INVALID on failure.
plat_socket plat_socket_listen_loopback(uint16_t port, int backlog);
// The socket's bound port, 0 when it cannot be read.
uint16_t plat_socket_local_port(plat_socket s);
// 1 and a new non-blocking socket in *out; 0 when nothing is pending;
// PLAT_SOCKET_ERROR on failure.
long plat_socket_accept(plat_socket listener, plat_socket *out);
// Bytes sent (> 0), 0 when the system sent nothing, PLAT_SOCKET_WOULD_BLOCK
// or PLAT_SOCKET_ERROR (a reset or closed peer included).
long plat_socket_send(plat_socket s, const void *data, std::size_t length);
// Bytes received, 0 when the peer closed, PLAT_SOCKET_WOULD_BLOCK or
// PLAT_SOCKET_ERROR.
long plat_socket_recv(plat_socket s, void *data, std::size_t length);
// True when a receive (or, on a listener, an accept) would not block at
// this moment; false otherwise, also for an invalid socket or an error.
bool plat_socket_readable(plat_socket s);
// Closes a valid socket; an invalid one is ignored.
void plat_socket_close(plat_socket s);
