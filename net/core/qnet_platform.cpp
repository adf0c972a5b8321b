// The netplay OS layer on POSIX: UDP sockets (the fd kept in the u64 slot),
// clocks, sleep, random bytes, endpoint parsing and resolution. Interrupted
// calls are retried; an empty non-blocking queue is reported apart from real
// errors. The only process-wide state is the start flag and the test clock.
#include "net/core/qnet_platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "net/core/qnet_test_clock.h"

namespace {

std::atomic<int> s_started{0};

// Narrows the 64-bit handle to an int, so callers run valid_fd first.
int fd_of(qnet_socket s) { return int(s); }

// The upper limit is the largest int; a bigger handle would be cut down to some unrelated
// descriptor.
bool valid_fd(qnet_socket s) { return s != QNET_INVALID_SOCKET && s <= uint64_t(0x7fffffff); }

int set_flag(qnet_socket s, int opt, int flag) {
    if (!valid_fd(s)) return -1;
    int v = flag ? 1 : 0;
    return setsockopt(fd_of(s), SOL_SOCKET, opt, &v, sizeof v) == 0 ? 0 : -1;
}

}  // namespace

// Returns the previous state: 0 for the first call in the process, 1 for later ones. The atomic
// exchange lets just one of several racing threads see 0.
int qnet_os_startup(void) { return s_started.exchange(1) ? 1 : 0; }

// Compares with the invalid marker alone, a looser test than valid_fd, which also applies the int
// range.
int qnet_os_socket_valid(qnet_socket s) { return s != QNET_INVALID_SOCKET ? 1 : 0; }

qnet_socket qnet_os_socket_create_dgram(void) {
    qnet_os_startup();
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd < 0 ? QNET_INVALID_SOCKET : qnet_socket(fd);
}

// Takes the handle by address so that it can be reset, which turns a second destroy of the same
// slot into a no-op rather than a close of a reused descriptor.
void qnet_os_socket_destroy(qnet_socket* slot) {
    if (!slot || *slot == QNET_INVALID_SOCKET) return;
    if (valid_fd(*slot)) close(fd_of(*slot));
    *slot = QNET_INVALID_SOCKET;
}

int qnet_os_setsockopt_reuseaddr(qnet_socket s, int flag) { return set_flag(s, SO_REUSEADDR, flag); }

int qnet_os_setsockopt_broadcast(qnet_socket s, int flag) { return set_flag(s, SO_BROADCAST, flag); }

int qnet_os_setsockopt_recvbuf(qnet_socket s, int32_t bytes) {
    if (!valid_fd(s)) return -1;
    int v = bytes;
    return setsockopt(fd_of(s), SOL_SOCKET, SO_RCVBUF, &v, sizeof v) == 0 ? 0 : -1;
}

int qnet_os_bind(qnet_socket s, const qnet_sockaddr* addr) {
    if (!valid_fd(s) || !addr) return -1;
    sockaddr_in sa;
    // Copies the bytes as they are, so qnet_sockaddr must keep the layout of sockaddr_in, with
    // port and address in network byte order. The send path relies on the same match.
    std::memcpy(&sa, addr, sizeof sa);
    return bind(fd_of(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : -1;
}

int qnet_os_set_nonblocking(qnet_socket s) {
    if (!valid_fd(s)) return -1;
    // Reads the current flags first, so that adding O_NONBLOCK keeps the others.
    int flags = fcntl(fd_of(s), F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(fd_of(s), F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

int qnet_os_recvfrom(qnet_socket s, void* buf, int32_t size, qnet_sockaddr* from, int32_t* would_block) {
    if (would_block) *would_block = 0;
    if (!valid_fd(s) || !buf || size < 0) return -1;
    sockaddr_in sa;
    socklen_t sl = sizeof sa;
    ssize_t n;
    do {
        // The call overwrites sl with the actual address length, so it is set again before each
        // retry.
        sl = sizeof sa;
        n = recvfrom(fd_of(s), buf, size_t(size), 0, reinterpret_cast<sockaddr*>(&sa), &sl);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // An empty queue still returns -1; would_block is what tells it from a real failure.
        if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
        return -1;
    }
    if (from) {
        std::memset(from, 0, sizeof *from);
        // A sender that is not a full IPv4 address leaves the result all zeros.
        if (sl >= sizeof sa && sa.sin_family == AF_INET) std::memcpy(from, &sa, sizeof *from);
        std::memset(from->zero, 0, sizeof from->zero);
    }
    // A result of 0 is an empty datagram, which UDP allows, not a closed connection.
    return int(n);
}

int qnet_os_sendto(qnet_socket s, const void* data, int32_t len, const qnet_sockaddr* to) {
    if (!valid_fd(s) || !data || len < 0 || !to) return -1;
    sockaddr_in sa;
    std::memcpy(&sa, to, sizeof sa);
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a broken connection show up as an error instead of a SIGPIPE that
        // could end the process.
        n = sendto(fd_of(s), data, size_t(len), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : int(n);
}

uint64_t qnet_os_wall_ms(void) {
    uint64_t test_ms;
    if (qnet_test_clock_read_wall_ms(&test_ms)) return test_ms;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint64_t qnet_os_monotonic_ms(void) {
    uint64_t test_ms;
    // The test clock takes precedence when it supplies a time, so code timed through here, such as
    // the link simulator, follows it as well.
    if (qnet_test_clock_read_ms(&test_ms)) return test_ms;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void qnet_os_sleep_micros(uint32_t micros) {
    if (micros == 0) return;
    if (qnet_test_clock_sleep(micros)) return;
    // Splits the time into seconds and nanoseconds: 2500000 becomes 2 s and 500000000 ns, keeping
    // the nanosecond part below one second as the call requires.
    timespec req{time_t(micros / 1000000u), long(micros % 1000000u) * 1000L};
    timespec rem{};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &rem) == EINTR) req = rem;
}

int qnet_os_poll_recv(qnet_socket s, int32_t timeout_ms) {
    if (!valid_fd(s)) return -1;
    // A negative timeout would make poll wait without limit, so it becomes an immediate check.
    if (timeout_ms < 0) timeout_ms = 0;
    pollfd p{fd_of(s), POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) return 0;
    // Error and hang-up count as readable, so that the caller's next receive picks up the error.
    // An invalid descriptor gives -1.
    return (p.revents & (POLLIN | POLLERR | POLLHUP)) ? 1 : (p.revents & POLLNVAL ? -1 : 0);
}

// Meaningful only straight after a failed call, since later library calls may overwrite errno.
int qnet_os_last_error(void) { return errno; }

int qnet_os_random_bytes(void* buf, uint64_t size) {
    if (size == 0) return 0;
    if (!buf) return -1;
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (size > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop advances by what arrived until
        // the buffer is full.
        size_t piece = size > 0xFFFFFFFFull ? size_t(0xFFFFFFFFull) : size_t(size);
        ssize_t n = getrandom(p, piece, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return -1;
        p += n;
        size -= uint64_t(n);
    }
    return 0;
}

// Checks come before the writes, so a failure leaves both host and port untouched. A null host or
// zero host_size asks for the port alone.
int qnet_os_parse_hostport(const char* text, char* host, size_t host_size, uint16_t* port) {
    if (!text || !port) return -1;
    const char* colon = std::strrchr(text, ':');
    if (!colon) return -1;
    const char* digits = colon + 1;
    if (!*digits) return -1;
    unsigned long value = 0;
    for (const char* c = digits; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        value = value * 10 + unsigned(*c - '0');
        // Testing inside the loop rejects a long digit string before the value can overflow.
        if (value > 65535) return -1;
    }
    if (host && host_size) {
        size_t hlen = size_t(colon - text);
        // An equal length is refused too, because the terminating zero needs a byte of its own.
        if (hlen >= host_size) return -1;
        if (hlen == 0) {
            if (host_size < sizeof "0.0.0.0") return -1;
            std::memcpy(host, "0.0.0.0", sizeof "0.0.0.0");
        } else {
            std::memcpy(host, text, hlen);
            host[hlen] = 0;
        }
    }
    *port = uint16_t(value);
    return 0;
}

int qnet_os_resolve_sockaddr(const char* host, uint16_t port, qnet_sockaddr* out) {
    if (!out) return -1;
    // Family and port are filled in before the lookup, so after a failure the output still holds
    // them with a zero address; callers must go by the return value.
    std::memset(out, 0, sizeof *out);
    out->family = AF_INET;
    out->port_be = htons(port);
    if (!host || !*host || std::strcmp(host, "0.0.0.0") == 0) return 0;
    in_addr a;
    // A numeric address is settled here without a resolver call, which could block.
    if (inet_pton(AF_INET, host, &a) == 1) {
        out->addr_be = a.s_addr;
        return 0;
    }
    qnet_os_startup();
    char service[8];
    std::snprintf(service, sizeof service, "%u", unsigned(port));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, service, &hints, &res) != 0 || !res) return -1;
    int rc = -1;
    for (addrinfo* r = res; r; r = r->ai_next) {
        if (r->ai_family == AF_INET && r->ai_addr && r->ai_addrlen >= sizeof(qnet_sockaddr)) {
            // Copies the first IPv4 result whole. Its port is right because the port was passed to
            // getaddrinfo as the service.
            std::memcpy(out, r->ai_addr, sizeof *out);
            rc = 0;
            break;
        }
    }
    freeaddrinfo(res);
    return rc;
}
