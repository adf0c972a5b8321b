// Loopback helpers for the transport tests: ephemeral ports only, so tests
// running in parallel never collide.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/core/qnet_transport.h"

// The port a socket is bound to (host order), 0 on failure.
inline uint16_t qnet_test_port_of(qnet_socket s) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(int(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

inline std::string qnet_test_endpoint(qnet_socket s) { return "127.0.0.1:" + std::to_string(qnet_test_port_of(s)); }

// A plain non-blocking UDP socket on 127.0.0.1 at an ephemeral port.
struct TestSocket {
    qnet_socket s = QNET_INVALID_SOCKET;
    TestSocket() {
        s = qnet_os_socket_create_dgram();
        qnet_sockaddr a;
        qnet_os_resolve_sockaddr("127.0.0.1", 0, &a);
        qnet_os_bind(s, &a);
        qnet_os_set_nonblocking(s);
    }
    ~TestSocket() { qnet_os_socket_destroy(&s); }
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;
    uint16_t port() const { return qnet_test_port_of(s); }
    qnet_sockaddr addr() const {
        qnet_sockaddr a;
        qnet_os_resolve_sockaddr("127.0.0.1", port(), &a);
        return a;
    }
    int send_to(uint16_t port, const std::vector<uint8_t>& d) const {
        qnet_sockaddr a;
        qnet_os_resolve_sockaddr("127.0.0.1", port, &a);
        return qnet_os_sendto(s, d.data(), int(d.size()), &a);
    }
    // Everything waiting (loopback delivery is synchronous with the send).
    std::vector<std::vector<uint8_t>> drain() const {
        std::vector<std::vector<uint8_t>> got;
        uint8_t buf[2048];
        int n;
        while ((n = qnet_os_recvfrom(s, buf, sizeof buf, nullptr, nullptr)) >= 0) got.emplace_back(buf, buf + n);
        return got;
    }
};
