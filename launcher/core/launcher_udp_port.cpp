// UDP port probe and endpoint port texts of the netplay screens (see
// launcher_udp_port.h): the rules live in the netplay OS layer; this file
// adds the launcher's guest-bind text and the endpoint port reader.
#include "launcher/core/launcher_udp_port.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "net/core/qnet_platform.h"

namespace {
constexpr int kDefaultPort = 7777;
constexpr int kGuestFirstPort = 7778;
constexpr int kGuestPorts = 32;
std::atomic<bool> g_net_started{false};
}  // namespace

int viz_net_startup(void) { return g_net_started.exchange(true) ? 1 : 0; }

int launcher_udp_port_available(int port) {
    viz_net_startup();
    return qnet_udp_port_available(port);
}

int launcher_udp_find_free_port(int start, int count) {
    viz_net_startup();
    return qnet_udp_find_free_port(start, count);
}

int launcher_udp_prepare_guest_bind(char *out, std::size_t size) {
    if (!out || size < 16) return -1;
    const int port = launcher_udp_find_free_port(kGuestFirstPort, kGuestPorts);
    if (port < 0) return -1;
    const int n = std::snprintf(out, size, "0.0.0.0:%d", port);
    return n > 0 && std::size_t(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char *endpoint) {
    uint16_t port = 0;
    if (qnet_os_parse_hostport(endpoint, nullptr, 0, &port) != 0 || port == 0) return kDefaultPort;
    return port;
}

int launcher_endpoint_set_port(char *buf, std::size_t size, int port) { return qnet_endpoint_set_port(buf, size, port); }
