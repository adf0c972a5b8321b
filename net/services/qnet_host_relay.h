// Host reachability: the port mapping of a host's game UDP port (UPnP IGD,
// else NAT-PMP, else the port's public address by STUN), the guest's probe
// of the host's endpoint, the relay object the lobby client drives once per
// pump, and the small UPnP/NAT-PMP/HTTP routines under them.
//
// Invariants: everything runs on the caller's thread without blocking,
// except qnet_host_port_unmap_release (up to 600 ms). Only answers from the
// device that was asked count: an SSDP reply whose LOCATION names its own
// source address, a control URL on that same host, NAT-PMP answers from the
// default gateway's port 5351, STUN answers from the STUN server.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/core/qnet_platform.h"

struct qnet_host_relay_input {
    int32_t active;            // 0 tears the work down
    int32_t host;              // nonzero on the host, 0 on a guest
    uint16_t port;             // the host's game port; 0 = first free of 7777..7808
    const char* probe_target;  // guest: the host's "ip:port"; null or "" = none
    const char* stun_server;   // "host:port"; null or "" = the default STUN server
    int (*send)(const char* json, void* user);  // one text message to the lobby; 0 = sent
    void* user;
};

struct qnet_host_port_status_info {
    int32_t done;
    char endpoint[64];
    char method[12];  // "upnp", "nat-pmp", "stun", "env" or ""
    char step[32];    // "upnp", "nat-pmp", "stun", "done"
    char message[200];
    uint16_t port;
};

// One HTTP/1.1 exchange at a time (plain http only).
struct qnet_http_request {
    int32_t state;  // 0 idle, 1 connecting, 2 sending, 3 receiving, 4 complete, 5 failed
    int fd;
    char* request;
    size_t request_len;
    size_t sent;
    char* response;  // 64 KiB, kept for the next request
    size_t response_len;
    size_t content_length;
    size_t body_offset;
    uint64_t deadline_ms;
    int32_t status_code;
};

struct qnet_host_port {
    qnet_socket game_socket;
    qnet_socket ssdp_socket;
    qnet_socket natpmp_socket;
    qnet_http_request http;
    int32_t state;  // 0 SSDP, 1 description, 2 AddPortMapping, 3 GetExternalIPAddress,
                    // 4 NAT-PMP address, 5 NAT-PMP mapping, 6 STUN, 7 done
    int32_t router_allowed;
    uint64_t deadline_ms;
    uint64_t stun_next_ms;
    int32_t stun_sends;
    uint8_t stun_txid[12];
    qnet_sockaddr stun_addr;
    char stun_server[128];
    char location[512];
    char control_url[512];
    char service_type[96];
    char local_address[48];
    char gateway[48];
    char natpmp_public[48];
    qnet_sockaddr gateway_addr;
    uint16_t mapped_port;
    int32_t natpmp_mapped;
    qnet_host_port_status_info status;
    uint32_t probe_acks;
};

struct qnet_host_probe {
    qnet_socket socket;
    qnet_sockaddr target;
    char request[96];
    size_t request_len;
    char ack[112];
    size_t ack_len;
    int32_t tries;
    int32_t sent;
    uint64_t next_send_ms;
};

struct qnet_host_relay_status_info {
    int32_t mode;  // 0 idle, 1 host, 2 guest
    qnet_host_port_status_info status;
    char advertised_endpoint[64];
    int32_t probing;
    char probe_target[64];
    char last_path[8];  // "direct", "fail" or ""
    uint32_t path_reports;
};

struct qnet_host_relay {
    qnet_host_port* port;
    qnet_host_probe* probe;
    uint64_t port_retry_ms;
    uint64_t probe_retry_ms;
    int32_t mode;
    qnet_host_port_status_info status;
    char advertised_endpoint[64];
    int32_t probing;
    char probe_target[64];
    char last_path[8];
    uint32_t path_reports;
};

struct qnet_hr_pair {
    const char* name;
    const char* value;
};

// ---- relay ----
// A zeroed relay, or null without memory.
qnet_host_relay* qnet_host_relay_create(void);
// Unmaps and frees the port mapping, closes the probe, frees, nulls *relay.
void qnet_host_relay_destroy(qnet_host_relay** relay);
// One step of the host or guest work; nothing when either is null.
void qnet_host_relay_update(qnet_host_relay* relay, const qnet_host_relay_input* in);
// Guest with no probe running and a reported path: probe again at once.
void qnet_host_relay_path_cleared(qnet_host_relay* relay);
// Frees the mapping without unmapping (the game session binds the port next).
void qnet_host_relay_release_port(qnet_host_relay* relay);
// Unmaps, closes the probe and returns to idle.
void qnet_host_relay_leave(qnet_host_relay* relay);
// Copies mode..path_reports; a null relay gives zeroes.
void qnet_host_relay_status(qnet_host_relay* relay, qnet_host_relay_status_info* out);

// ---- port mapping ----
// 0 and a running mapping; -1 without out or memory; -2 no port could be bound.
int qnet_host_port_open(qnet_host_port** out, uint16_t port, const char* stun_server, int allow_router);
// Drains the game socket (answers probes) and runs the current step.
void qnet_host_port_pump(qnet_host_port* port);
void qnet_host_port_status(qnet_host_port* port, qnet_host_port_status_info* out);
// Closes the sockets and frees; no unmapping.
void qnet_host_port_release(qnet_host_port** port);
// Removes the router mapping (UPnP: waits up to 600 ms), then releases.
void qnet_host_port_unmap_release(qnet_host_port** port);

// ---- host probe ----
// 0 and a probe ready to send; -1 for a bad endpoint, no socket or memory.
int qnet_host_probe_open(qnet_host_probe** out, const char* endpoint, int tries);
// 1 answered, 0 still waiting, -1 gave up or null.
int qnet_host_probe_pump(qnet_host_probe* probe);
void qnet_host_probe_close(qnet_host_probe** probe);

// ---- UPnP, NAT-PMP and HTTP routines: 1 success, 0 failure or null ----
int qnet_hr_ssdp_location(const char* response, char* out, size_t size);
int qnet_hr_xml_text(const char* xml, const char* name, char* out, size_t size);
int qnet_hr_absolute_url(const char* url, const char* base, char* out, size_t size);
int qnet_hr_igd_control_url(const char* description, const char* location, char* url_out, size_t url_size,
                            char* type_out, size_t type_size);
int qnet_hr_soap_body(const char* service_type, const char* action, const qnet_hr_pair* args, int count, char* out,
                      size_t size);
int qnet_hr_natpmp_mapping_request(uint8_t out[12], uint16_t internal_port, uint16_t external_port,
                                   uint32_t lifetime);
int qnet_hr_natpmp_parse_mapping(const uint8_t* msg, size_t len, uint16_t* mapped_port, uint16_t* result_code);
int qnet_hr_natpmp_parse_address(const uint8_t* msg, size_t len, char* out, size_t size);
int qnet_hr_gateway_from_route(const char* route_table_text, char* out, size_t size);
int qnet_hr_http_split(const char* response, size_t len, int* status, const char** body, size_t* body_len);
int qnet_hr_default_gateway(char* out, size_t size);
// Splits "http://host[:port][/path]": host (1..127 characters), port (80 when
// absent, never 0), path ("/" when absent, up to 511 characters). 1 or 0.
int qnet_hr_parse_http_url(const char* url, char* host, size_t host_size, uint16_t* port, char* path,
                           size_t path_size);
