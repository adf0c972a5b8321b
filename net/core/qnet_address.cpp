// The library's address helpers: the ranked list of local IPv4 addresses
// (primary first, then private, shared, public, link-local, loopback), the
// free UDP port probe and the rewrite of an endpoint's port.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/core/qnet_platform.h"

namespace {

const char kUnnamed[] = "Unnamed interface";

int address_class(uint32_t a) {
    uint32_t o1 = a >> 24, o2 = (a >> 16) & 0xFF;
    if (o1 == 10 || (o1 == 172 && (o2 & 0xF0) == 16) || (o1 == 192 && o2 == 168)) return 0;
    if (o1 == 100 && (o2 & 0xC0) == 64) return 1;
    if (o1 == 169 && o2 == 254) return 3;
    if (o1 == 127) return 4;
    return 2;
}

int compare_cb(const void* a, const void* b) {
    return ranked_candidate_compare(static_cast<const ranked_candidate*>(a), static_cast<const ranked_candidate*>(b));
}

// The local address the system would use towards the public internet; 0 when
// there is no route. Connecting a UDP socket sends nothing.
uint32_t primary_address() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return 0;
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(53);
    inet_pton(AF_INET, "8.8.8.8", &dst.sin_addr);
    uint32_t primary = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET)
            primary = ntohl(local.sin_addr.s_addr);
    }
    close(fd);
    return primary;
}

}  // namespace

int ranked_candidate_compare(const ranked_candidate* a, const ranked_candidate* b) {
    if (a->is_primary != b->is_primary) return a->is_primary ? -1 : 1;
    if (a->cls != b->cls) return a->cls < b->cls ? -1 : 1;
    if (a->address != b->address) return a->address < b->address ? -1 : 1;
    return std::strcmp(a->name, b->name);
}

int qnet_ipv4_normalize_candidates(const qnet_ipv4_candidate* cands, size_t count, uint32_t primary,
                                   qnet_ipv4_row* rows, int capacity) {
    if ((!cands && count) || (!rows && capacity > 0) || count > 2147483647u) return -1;
    if (count == 0) return 0;
    ranked_candidate* r = static_cast<ranked_candidate*>(std::malloc(count * sizeof *r));
    if (!r) return -1;
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t a = cands[i].address;
        uint32_t o1 = a >> 24;
        if (o1 == 0 || o1 >= 224) continue;
        ranked_candidate& c = r[n++];
        c.address = a;
        std::memcpy(c.name, cands[i].name, sizeof c.name);
        c.name[sizeof c.name - 1] = 0;
        c.is_primary = primary != 0 && a == primary;
        c.cls = address_class(a);
    }
    std::qsort(r, n, sizeof *r, compare_cb);
    long long distinct = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && r[i].address == r[i - 1].address) continue;
        if (distinct < capacity) {
            qnet_ipv4_row& row = rows[distinct];
            uint32_t a = r[i].address;
            std::snprintf(row.address, sizeof row.address, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                          a & 0xFF);
            std::snprintf(row.name, sizeof row.name, "%s", r[i].name[0] ? r[i].name : kUnnamed);
        }
        ++distinct;
    }
    std::free(r);
    return distinct > 2147483647 ? -1 : int(distinct);
}

int qnet_ipv4_enumerate(qnet_ipv4_row* rows, int capacity) {
    if (capacity > 0 && !rows) return -1;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    size_t cap = 16, count = 0;
    qnet_ipv4_candidate* cands = static_cast<qnet_ipv4_candidate*>(std::malloc(cap * sizeof *cands));
    if (!cands) {
        freeifaddrs(list);
        return -1;
    }
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING)) continue;
        if (count == cap) {
            void* grown = cap > (SIZE_MAX / 2) / sizeof *cands ? nullptr : std::realloc(cands, 2 * cap * sizeof *cands);
            if (!grown) {
                std::free(cands);
                freeifaddrs(list);
                return -1;
            }
            cands = static_cast<qnet_ipv4_candidate*>(grown);
            cap *= 2;
        }
        qnet_ipv4_candidate& c = cands[count++];
        c.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        std::snprintf(c.name, sizeof c.name, "%s", i->ifa_name && *i->ifa_name ? i->ifa_name : kUnnamed);
    }
    freeifaddrs(list);
    int result = qnet_ipv4_normalize_candidates(cands, count, primary_address(), rows, capacity);
    std::free(cands);
    return result;
}

int qnet_udp_port_available(int port) {
    if (port < 1 || port > 65535) return 0;
    qnet_socket s = qnet_os_socket_create_dgram();
    if (!qnet_os_socket_valid(s)) return 0;
    qnet_sockaddr a;
    qnet_os_resolve_sockaddr(nullptr, uint16_t(port), &a);
    int ok = qnet_os_bind(s, &a) == 0;
    qnet_os_socket_destroy(&s);
    return ok;
}

int qnet_udp_find_free_port(int start, int span) {
    if (start < 1 || start > 65535) start = 7777;
    if (span <= 0) span = 32;
    for (int port = start, tried = 0; port < 65536 && tried < span; ++port, ++tried)
        if (qnet_udp_port_available(port)) return port;
    return -1;
}

int qnet_endpoint_set_port(char* buf, size_t size, int port) {
    if (!buf || size < 4 || port < 1 || port > 65535) return -1;
    char host[64];
    uint16_t old_port;
    if (qnet_os_parse_hostport(buf, host, sizeof host, &old_port) == 0 && host[0]) {
        // host already holds the parsed host
    } else if (buf[0] == 0 || buf[0] == ':') {
        std::snprintf(host, sizeof host, "0.0.0.0");
    } else {
        const char* colon = std::strrchr(buf, ':');
        size_t n = colon ? size_t(colon - buf) : std::strlen(buf);
        if (n > sizeof host - 1) n = sizeof host - 1;
        std::memcpy(host, buf, n);
        host[n] = 0;
    }
    if (!host[0]) std::snprintf(host, sizeof host, "0.0.0.0");
    int written = std::snprintf(buf, size, "%s:%d", host, port);
    return written > 0 && size_t(written) < size ? 0 : -1;
}
