// Loopback TCP sockets over the POSIX socket calls.
#include "platform/plat_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {
// A bare count: no system resource hangs on it.
std::atomic<int> g_users{0};

bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK; }
}  // namespace

bool plat_socket_startup() {
    g_users.fetch_add(1);
    return true;
}

void plat_socket_cleanup() {
    int n = g_users.load();
    // A failed exchange reloads n, so the loop retries with the current count and stops at zero. A
    // surplus cleanup therefore changes nothing.
    while (n > 0 && !g_users.compare_exchange_weak(n, n - 1)) {
    }
}

int plat_socket_users() { return g_users.load(); }

plat_socket plat_socket_listen_loopback(uint16_t port, int backlog) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return PLAT_SOCKET_INVALID;
    const int one = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Address reuse must be set before bind, which is the call that consults it.
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 || listen(s, backlog) != 0) {
        close(s);
        return PLAT_SOCKET_INVALID;
    }
    return s;
}

uint16_t plat_socket_local_port(plat_socket s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0 || a.sin_family != AF_INET) return 0;
    // The port is stored in network byte order; after listening on port 0 this is how the chosen
    // port is learned.
    return ntohs(a.sin_port);
}

long plat_socket_accept(plat_socket listener, plat_socket *out) {
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both
        // flags are requested again here, in one step with the accept.
        const int c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c >= 0) {
            *out = c;
            return 1;
        }
        if (errno == EINTR) continue;
        // A connection that was reset while queued is simply gone.
        if (would_block(errno) || errno == ECONNABORTED) return 0;
        return PLAT_SOCKET_ERROR;
    }
}

long plat_socket_send(plat_socket s, const void *data, std::size_t length) {
    for (;;) {
        const ssize_t n = send(s, data, length, MSG_NOSIGNAL);
        // The count may be smaller than length; the caller has to send the remainder itself.
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return would_block(errno) ? PLAT_SOCKET_WOULD_BLOCK : PLAT_SOCKET_ERROR;
    }
}

long plat_socket_recv(plat_socket s, void *data, std::size_t length) {
    for (;;) {
        const ssize_t n = recv(s, data, length, 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return would_block(errno) ? PLAT_SOCKET_WOULD_BLOCK : PLAT_SOCKET_ERROR;
    }
}

bool plat_socket_readable(plat_socket s) {
    if (s < 0) return false;
    pollfd p{s, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, 0);
        // The zero timeout makes poll return at once. End of stream also raises POLLIN, so a peer
        // that closed counts as readable and the next receive returns 0.
        if (n >= 0) return n == 1 && (p.revents & POLLIN) != 0;
        if (errno != EINTR) return false;
    }
}

void plat_socket_close(plat_socket s) {
    if (s >= 0) close(s);
}
