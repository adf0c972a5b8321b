// STUN (RFC 5389) binding requests: the response parser and the blocking
// discovery of this machine's public IPv4 address or of one UDP port's
// public mapping. Sockets, clock, sleep and random bytes come from the OS
// layer; a wait never exceeds the configured time-out (at most 1000 ms).
#pragma once

#include <cstddef>
#include <cstdint>

// The default public STUN host, a build setting (VORLEN_STUN_HOST); an
// unconfigured build names a reserved ".invalid" host and contacts nobody.
const char* qnet_stun_default_host(void);
// Replaces the default server of this process (null or "" host: the build
// setting; port 0: 19302). Main thread, before any discovery.
void qnet_stun_set_default_server(const char* host, uint16_t port);

struct qnet_external_ipv4_config {
    const char* host;    // null or "" = the default host
    uint16_t port;       // 0 = 19302
    int32_t timeout_ms;  // <= 0 = 750, above 1000 = 1000
};

// Default host and port (19302 unless replaced), 750 ms.
void qnet_external_ipv4_config_init(qnet_external_ipv4_config* cfg);
// 0 and "a.b.c.d" in out; -1 null/short out; -2 no address for the server;
// -3 socket or send failure; -4 no answer; -5 only malformed answers; -6 no
// random bytes; -7 bind failed.
int qnet_external_ipv4_discover(const qnet_external_ipv4_config* cfg, char* out, size_t size);
// As above, from a socket bound to bind_endpoint ("ip:port", nonzero port;
// empty ip = any): "a.b.c.d:port" in out. -1 also for a missing, unparsable
// or port-0 bind text; -2 when it does not resolve.
int qnet_external_udp_endpoint_discover(const qnet_external_ipv4_config* cfg, const char* bind_endpoint, char* out,
                                        size_t size);

// Fills the 20-byte binding request for txid.
void qnet_stun_binding_request(const uint8_t txid[12], uint8_t out[20]);
// 0 parsed (address in host byte order, port), 1 another transaction, -1
// malformed (see the source for the rules). port may be null.
int qnet_stun_parse_binding_response_ex(const uint8_t* msg, size_t len, const uint8_t txid[12], uint32_t* address,
                                        uint16_t* port);
int qnet_stun_parse_binding_response(const uint8_t* msg, size_t len, const uint8_t txid[12], uint32_t* address);
