// STUN client. Parsing accepts only a success response of our transaction
// whose (XOR-)MAPPED-ADDRESS is a unicast IPv4 address (first octet 1..223)
// with a nonzero port; the XOR form wins over the plain one. Discovery waits
// in 10 ms sleeps of the OS layer, so the test clock drives it too.
#include "net/services/qnet_stun.h"

#include <cstdio>
#include <cstring>

#include "net/core/qnet_platform.h"

#ifndef VORLEN_STUN_HOST
#define VORLEN_STUN_HOST "stun.vorlen.invalid"
#endif

namespace {

// The fixed magic cookie of RFC 5389, in host order. It masks XOR-coded addresses, and its upper
// half, 0x2112, masks the ports.
constexpr uint32_t kCookie = 0x2112A442u;

uint16_t be16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]; }

// Checks one address attribute value; 0 with address and port, else -1.
int read_address(const uint8_t* v, uint16_t len, bool xored, uint32_t* address, uint16_t* port) {
    // Only the IPv4 layout passes: a zero byte, family 1, a 2-byte port and a 4-byte address.
    if (len != 8 || v[0] != 0 || v[1] != 1) return -1;
    uint16_t raw_port = be16(v + 2);
    uint32_t addr = be32(v + 4);
    if (xored) {
        // A masked port equal to the mask would decode to 0, so it is refused before unmasking. A
        // raw 0x3E82, for instance, becomes 0x1F90, port 8080.
        if (raw_port == 0x2112) return -1;
        raw_port ^= 0x2112;
        addr ^= kCookie;
    } else if (raw_port == 0) {
        return -1;
    }
    uint32_t first = addr >> 24;
    if (first < 1 || first > 223) return -1;
    *address = addr;
    *port = raw_port;
    return 0;
}

// Sends the request from one UDP socket and resends it until a valid answer or the deadline.
// Everything that can fail without a socket is done first, so those returns need no cleanup; each
// return after creation destroys it.
int discover(const qnet_external_ipv4_config* cfg, const char* bind_endpoint, uint32_t* address, uint16_t* port) {
    const char* host = (cfg && cfg->host && cfg->host[0]) ? cfg->host : qnet_stun_default_host();
    uint16_t server_port = (cfg && cfg->port) ? cfg->port : 19302;
    int32_t timeout = cfg ? cfg->timeout_ms : 0;
    if (timeout <= 0) timeout = 750;
    if (timeout > 1000) timeout = 1000;

    qnet_sockaddr server;
    if (qnet_os_resolve_sockaddr(host, server_port, &server) != 0 || server.addr_be == 0) return -2;
    uint8_t txid[12];
    if (qnet_os_random_bytes(txid, sizeof txid) != 0) return -6;

    qnet_sockaddr local;
    if (qnet_os_resolve_sockaddr(nullptr, 0, &local) != 0) return -3;
    // A given endpoint replaces the local address, because the mapping to learn belongs to that
    // very port; port 0 would leave the port open and is refused.
    if (bind_endpoint) {
        char ip[64];
        uint16_t p = 0;
        if (qnet_os_parse_hostport(bind_endpoint, ip, sizeof ip, &p) != 0 || p == 0) return -1;
        if (qnet_os_resolve_sockaddr(ip, p, &local) != 0) return -2;
    }
    qnet_socket s = qnet_os_socket_create_dgram();
    if (!qnet_os_socket_valid(s)) return -3;
    if (qnet_os_setsockopt_reuseaddr(s, 1) != 0 || qnet_os_set_nonblocking(s) != 0) {
        qnet_os_socket_destroy(&s);
        return -3;
    }
    if (qnet_os_bind(s, &local) != 0) {
        qnet_os_socket_destroy(&s);
        return -7;
    }

    uint8_t request[20];
    qnet_stun_binding_request(txid, request);
    // The deadline is fixed once, so resends share the time-out instead of extending it.
    const uint64_t deadline = qnet_os_monotonic_ms() + (uint64_t)timeout;
    int32_t w = 250;
    int malformed = 0;
    int rc = 1;  // still waiting
    // Each pass sends once and listens for a window of w ms, cut at the deadline. With a 750 ms
    // time-out the sends fall at about 0 and 250 ms; with 1000 ms, at about 0, 250 and 750.
    while (rc == 1 && qnet_os_monotonic_ms() < deadline) {
        if (qnet_os_sendto(s, request, sizeof request, &server) != (int)sizeof request) {
            rc = -3;
            break;
        }
        uint64_t now = qnet_os_monotonic_ms();
        const uint64_t window_end = now + (uint64_t)w < deadline ? now + (uint64_t)w : deadline;
        while (rc == 1 && qnet_os_monotonic_ms() < window_end) {
            uint8_t buf[1500];
            qnet_sockaddr from;
            int32_t would_block = 0;
            int n = qnet_os_recvfrom(s, buf, sizeof buf, &from, &would_block);
            if (n < 0) {
                // Only an empty socket is worth waiting for; any other receive error ends both
                // loops through rc.
                if (!would_block) rc = -3;
                else qnet_os_sleep_micros(10000);
                continue;
            }
            // Datagrams from any other address or port are dropped before parsing, so they cannot
            // count as malformed answers.
            if (from.addr_be != server.addr_be || from.port_be != server.port_be) continue;
            // Result 1, an answer to another transaction, is ignored. A malformed one is only
            // remembered, since a good answer may still arrive; it decides between -5 and -4 at
            // the end.
            int r = qnet_stun_parse_binding_response_ex(buf, (size_t)n, txid, address, port);
            if (r == 0) rc = 0;
            else if (r < 0) malformed = 1;
        }
        w = (w < timeout / 2) ? 2 * w : timeout;
    }
    qnet_os_socket_destroy(&s);
    if (rc == 1) return malformed ? -5 : -4;
    return rc;
}

}  // namespace

namespace {
// Process-wide and unlocked, hence the rule that it is set before any discovery starts.
char g_default_host[256];      // empty: the build setting
uint16_t g_default_port = 19302;
}  // namespace

const char* qnet_stun_default_host(void) { return g_default_host[0] ? g_default_host : VORLEN_STUN_HOST; }

void qnet_stun_set_default_server(const char* host, uint16_t port) {
    std::snprintf(g_default_host, sizeof g_default_host, "%s", host ? host : "");
    g_default_port = port ? port : 19302;
}

void qnet_external_ipv4_config_init(qnet_external_ipv4_config* cfg) {
    if (!cfg) return;
    // The pointer is borrowed, not copied: while a replaced default is in force it points into
    // g_default_host, so a later qnet_stun_set_default_server changes the text this config sees.
    cfg->host = qnet_stun_default_host();
    cfg->port = g_default_port;
    cfg->timeout_ms = 750;
}

int qnet_external_ipv4_discover(const qnet_external_ipv4_config* cfg, char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    uint32_t a = 0;
    uint16_t p = 0;
    int rc = discover(cfg, nullptr, &a, &p);
    if (rc != 0) return rc;
    // Fits the longest address, 15 characters and the terminator. Formatting here first lets a
    // short out stay an empty string instead of a cut address.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    if (std::strlen(text) + 1 > size) return -1;
    std::memcpy(out, text, std::strlen(text) + 1);
    return 0;
}

int qnet_external_udp_endpoint_discover(const qnet_external_ipv4_config* cfg, const char* bind_endpoint, char* out,
                                        size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    if (!bind_endpoint || !bind_endpoint[0]) return -1;
    uint32_t a = 0;
    uint16_t p = 0;
    int rc = discover(cfg, bind_endpoint, &a, &p);
    if (rc != 0) return rc;
    // At most 15 characters of address, a colon, 5 digits and the terminator: 22 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255, p);
    if (std::strlen(text) + 1 > size) return -1;
    std::memcpy(out, text, std::strlen(text) + 1);
    return 0;
}

// A bare header: type 0x0001, length 0 as there are no attributes, the cookie in big-endian order,
// then the transaction id that the parser compares.
void qnet_stun_binding_request(const uint8_t txid[12], uint8_t out[20]) {
    out[0] = 0x00;
    out[1] = 0x01;
    out[2] = out[3] = 0;
    out[4] = 0x21;
    out[5] = 0x12;
    out[6] = 0xA4;
    out[7] = 0x42;
    std::memcpy(out + 8, txid, 12);
}

// The outputs are written only on success, after the whole message has been checked.
int qnet_stun_parse_binding_response_ex(const uint8_t* msg, size_t len, const uint8_t txid[12], uint32_t* address,
                                        uint16_t* port) {
    if (!msg || !txid || !address || len < 20) return -1;
    if (be16(msg) != 0x0101 || be32(msg + 4) != kCookie) return -1;
    // Tested after type and cookie but before the body, so a late answer to an older request
    // yields 1 even if its attributes are bad.
    if (std::memcmp(msg + 8, txid, 12) != 0) return 1;
    size_t body = be16(msg + 2);
    // The length field excludes the 20-byte header and must match the datagram exactly. A reply
    // with one IPv4 address attribute is 32 bytes long with a body of 12.
    if (body % 4 != 0 || body != len - 20 || body == 0) return -1;
    bool have_xor = false, have_plain = false;
    uint32_t xor_addr = 0, plain_addr = 0;
    uint16_t xor_port = 0, plain_port = 0;
    for (size_t at = 20; at < len;) {
        if (len - at < 4) return -1;
        uint16_t type = be16(msg + at);
        uint16_t alen = be16(msg + at + 2);
        // Attribute values are padded to 4 bytes, so a length of 5 occupies 8. The check above
        // guarantees that len - at - 4 cannot wrap.
        size_t padded = ((size_t)alen + 3) & ~(size_t)3;
        if (padded > len - at - 4) return -1;
        const uint8_t* v = msg + at + 4;
        // One bad address attribute rejects the whole message, even beside a good one. Other types
        // are skipped, and a repeated attribute overwrites the earlier value.
        if (type == 0x0020) {
            if (read_address(v, alen, true, &xor_addr, &xor_port) != 0) return -1;
            have_xor = true;
        } else if (type == 0x0001) {
            if (read_address(v, alen, false, &plain_addr, &plain_port) != 0) return -1;
            have_plain = true;
        }
        at += 4 + padded;
    }
    if (!have_xor && !have_plain) return -1;
    *address = have_xor ? xor_addr : plain_addr;
    if (port) *port = have_xor ? xor_port : plain_port;
    return 0;
}

int qnet_stun_parse_binding_response(const uint8_t* msg, size_t len, const uint8_t txid[12], uint32_t* address) {
    return qnet_stun_parse_binding_response_ex(msg, len, txid, address, nullptr);
}
