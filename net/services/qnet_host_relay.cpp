// Host reachability. The port mapping is a state machine stepped once per
// update: SSDP search -> device description -> AddPortMapping ->
// GetExternalIPAddress (UPnP), else NAT-PMP address -> mapping, else STUN
// from the game socket, then done. The game socket keeps answering probes
// until the mapping is released. TCP for the UPnP HTTP client is plain POSIX
// (non-blocking connect, poll, SO_ERROR); UDP goes through the OS layer.
#include "net/services/qnet_host_relay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "net/services/qnet_stun.h"

namespace {

constexpr const char* kProbe = "PELTA_HOSTPROBE1 ";
constexpr size_t kProbeLen = 17;
constexpr const char* kIgdDevice = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
constexpr const char* kWanIp1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr const char* kWanIp2 = "urn:schemas-upnp-org:service:WANIPConnection:2";
constexpr const char* kWanPpp1 = "urn:schemas-upnp-org:service:WANPPPConnection:1";
constexpr size_t kResponseCap = 65536;
constexpr const char* kNoAddress =
    "Could not find a public address for this machine: the lobby server will relay the match.";

template <size_t N>
void set_text(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src ? src : "");
}

uint64_t now_ms() { return qnet_os_monotonic_ms(); }

void dotted(uint32_t host_order, char* out, size_t size) {
    std::snprintf(out, size, "%u.%u.%u.%u", host_order >> 24, (host_order >> 16) & 255, (host_order >> 8) & 255,
                  host_order & 255);
}

// ---- HTTP client ----------------------------------------------------------

void http_close(qnet_http_request* h) {
    if (h->fd >= 0) close(h->fd);
    h->fd = -1;
}

// Drops the exchange (keeps the response buffer for the next one).
void http_drop(qnet_http_request* h) {
    http_close(h);
    std::free(h->request);
    h->request = nullptr;
    h->request_len = h->sent = 0;
    h->state = 0;
}

void http_free(qnet_http_request* h) {
    http_drop(h);
    std::free(h->response);
    h->response = nullptr;
}

// Starts one request; 1 started, 0 failed (everything dropped).
int http_start(qnet_http_request* h, const char* url, const char* soap_action, const char* body, uint32_t timeout_ms) {
    http_drop(h);
    char host[128], path[512];
    uint16_t port = 0;
    qnet_sockaddr addr;
    if (!qnet_hr_parse_http_url(url, host, sizeof host, &port, path, sizeof path) ||
        qnet_os_resolve_sockaddr(host, port, &addr) != 0 || addr.addr_be == 0)
        return 0;
    if (!h->response) h->response = static_cast<char*>(std::malloc(kResponseCap));
    if (!h->response) return 0;
    const size_t body_len = body ? std::strlen(body) : 0;
    const size_t cap = 1024 + std::strlen(url) + std::strlen(host) + (soap_action ? std::strlen(soap_action) : 0) +
                       body_len;
    h->request = static_cast<char*>(std::malloc(cap));
    if (!h->request) return 0;
    int n;
    if (soap_action)
        n = std::snprintf(h->request, cap,
                          "POST %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: qarn-net\r\nContent-Type: text/xml; "
                          "charset=\"utf-8\"\r\nSOAPAction: \"%s\"\r\nContent-Length: %u\r\nConnection: close\r\n\r\n%s",
                          path, host, port, soap_action, (unsigned)body_len, body ? body : "");
    else
        n = std::snprintf(h->request, cap,
                          "GET %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: qarn-net\r\nAccept: text/xml\r\n"
                          "Connection: close\r\n\r\n",
                          path, host, port);
    if (n < 0 || (size_t)n >= cap) {
        http_drop(h);
        return 0;
    }
    h->request_len = (size_t)n;
    h->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (h->fd < 0) {
        http_drop(h);
        return 0;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = addr.port_be;
    sa.sin_addr.s_addr = addr.addr_be;
    if (connect(h->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        http_drop(h);
        return 0;
    }
    h->response_len = h->content_length = h->body_offset = 0;
    h->status_code = 0;
    h->deadline_ms = now_ms() + timeout_ms;
    h->state = 1;
    return 1;
}

// Finds the header end and a content-length inside the header block.
void http_scan_header(qnet_http_request* h) {
    if (h->body_offset) return;
    h->response[h->response_len] = '\0';
    const char* end = std::strstr(h->response, "\r\n\r\n");
    if (!end) return;
    h->body_offset = (size_t)(end - h->response) + 4;
    for (const char* p = h->response; p < end; ++p) {
        if ((p == h->response || p[-1] == '\n') && strncasecmp(p, "content-length:", 15) == 0) {
            h->content_length = (size_t)std::strtoul(p + 15, nullptr, 10);
            break;
        }
    }
}

void http_complete(qnet_http_request* h) {
    http_close(h);
    h->response[h->response_len] = '\0';
    int status = 0;
    const char* body = nullptr;
    size_t body_len = 0;
    if (qnet_hr_http_split(h->response, h->response_len, &status, &body, &body_len)) {
        h->status_code = status;
        h->state = 4;
    } else {
        h->state = 5;
    }
}

// Drives the exchange one step; returns its state.
int http_drive(qnet_http_request* h) {
    if (h->state == 0 || h->state >= 4) return h->state;
    if (now_ms() >= h->deadline_ms) {
        if (h->body_offset) http_complete(h);
        else {
            http_close(h);
            h->state = 5;
        }
        return h->state;
    }
    if (h->state == 1) {
        pollfd p{h->fd, POLLOUT, 0};
        if (poll(&p, 1, 0) < 0) {
            http_close(h);
            return h->state = 5;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if ((p.revents & (POLLERR | POLLHUP)) ||
            ((p.revents & POLLOUT) && (getsockopt(h->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0))) {
            http_close(h);
            return h->state = 5;
        }
        if (!(p.revents & POLLOUT)) return h->state;
        h->state = 2;
    }
    if (h->state == 2) {
        while (h->sent < h->request_len) {
            ssize_t r = send(h->fd, h->request + h->sent, h->request_len - h->sent, MSG_NOSIGNAL);
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return h->state;
            if (r <= 0) {
                http_close(h);
                return h->state = 5;
            }
            h->sent += (size_t)r;
        }
        h->state = 3;
    }
    while (h->response_len < kResponseCap - 1) {
        ssize_t r = recv(h->fd, h->response + h->response_len, kResponseCap - 1 - h->response_len, 0);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return h->state;
        if (r < 0 && !h->body_offset) {
            http_close(h);
            return h->state = 5;
        }
        if (r <= 0) break;  // closed, or an error after the header
        h->response_len += (size_t)r;
        http_scan_header(h);
        if (h->body_offset && h->content_length && h->response_len >= h->body_offset + h->content_length) break;
    }
    http_complete(h);
    return h->state;
}

const char* http_body(const qnet_http_request* h) { return h->response + (h->body_offset ? h->body_offset : h->response_len); }

// ---- port mapping steps ---------------------------------------------------

void start_natpmp(qnet_host_port* p);
void start_stun(qnet_host_port* p);

void close_router_sockets(qnet_host_port* p) {
    qnet_os_socket_destroy(&p->ssdp_socket);
    qnet_os_socket_destroy(&p->natpmp_socket);
    http_drop(&p->http);
}

void finish(qnet_host_port* p, const char* endpoint, const char* method, const char* message) {
    set_text(p->status.endpoint, endpoint);
    set_text(p->status.method, method);
    set_text(p->status.message, message);
    set_text(p->status.step, "done");
    p->status.done = 1;
    p->state = 7;
    close_router_sockets(p);
}

// The host part of an http URL ("" when it does not parse).
void url_host(const char* url, char* host, size_t size) {
    uint16_t port;
    char path[512];
    if (!qnet_hr_parse_http_url(url, host, size, &port, path, sizeof path)) host[0] = '\0';
}

void start_upnp(qnet_host_port* p) {
    if (!p->router_allowed) {
        start_stun(p);
        return;
    }
    qnet_sockaddr group;
    p->ssdp_socket = qnet_os_socket_create_dgram();
    if (!qnet_os_socket_valid(p->ssdp_socket) || qnet_os_set_nonblocking(p->ssdp_socket) != 0 ||
        qnet_os_resolve_sockaddr("239.255.255.250", 1900, &group) != 0) {
        qnet_os_socket_destroy(&p->ssdp_socket);
        start_natpmp(p);
        return;
    }
    for (const char* st : {kIgdDevice, kWanIp1}) {
        char msg[256];
        int n = std::snprintf(msg, sizeof msg,
                              "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: "
                              "2\r\nST: %s\r\n\r\n",
                              st);
        if (qnet_os_sendto(p->ssdp_socket, msg, n, &group) != n) {
            qnet_os_socket_destroy(&p->ssdp_socket);
            start_natpmp(p);
            return;
        }
    }
    p->state = 0;
    set_text(p->status.step, "upnp");
    p->deadline_ms = now_ms() + 2500;
}

void step_ssdp(qnet_host_port* p) {
    for (;;) {
        char buf[2048];
        qnet_sockaddr from;
        int32_t would_block = 0;
        int n = qnet_os_recvfrom(p->ssdp_socket, buf, sizeof buf - 1, &from, &would_block);
        if (n < 0) break;
        buf[n] = '\0';
        char location[512], host[128], source[16];
        if (!qnet_hr_ssdp_location(buf, location, sizeof location)) continue;
        // Only the device that answered may name itself: its LOCATION must be
        // on the reply's source address.
        url_host(location, host, sizeof host);
        dotted(ntohl(from.addr_be), source, sizeof source);
        if (std::strcmp(host, source) != 0) continue;
        set_text(p->location, location);
        qnet_os_socket_destroy(&p->ssdp_socket);
        if (!http_start(&p->http, p->location, nullptr, nullptr, 4000)) {
            start_natpmp(p);
            return;
        }
        p->state = 1;
        p->deadline_ms = now_ms() + 4500;
        return;
    }
    if (now_ms() >= p->deadline_ms) {
        qnet_os_socket_destroy(&p->ssdp_socket);
        start_natpmp(p);
    }
}

// This machine's address toward host: a UDP socket connected to host:9.
int local_address_toward(const char* host, char* out, size_t size) {
    qnet_sockaddr target;
    if (qnet_os_resolve_sockaddr(host, 9, &target) != 0 || target.addr_be == 0) return 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = target.port_be;
    sa.sin_addr.s_addr = target.addr_be;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    int ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
             getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0;
    close(fd);
    if (ok) dotted(ntohl(local.sin_addr.s_addr), out, size);
    return ok;
}

int soap_post(qnet_host_port* p, const char* action, const qnet_hr_pair* args, int count, size_t body_cap,
              uint32_t timeout_ms) {
    char body[2048];
    char soap_action[160];
    if (body_cap > sizeof body) body_cap = sizeof body;
    if (!qnet_hr_soap_body(p->service_type, action, args, count, body, body_cap)) return 0;
    std::snprintf(soap_action, sizeof soap_action, "%s#%s", p->service_type, action);
    return http_start(&p->http, p->control_url, soap_action, body, timeout_ms);
}

void on_description(qnet_host_port* p) {
    char loc_host[128], ctl_host[128];
    if (!qnet_hr_igd_control_url(http_body(&p->http), p->location, p->control_url, sizeof p->control_url,
                                 p->service_type, sizeof p->service_type)) {
        start_natpmp(p);
        return;
    }
    url_host(p->location, loc_host, sizeof loc_host);
    url_host(p->control_url, ctl_host, sizeof ctl_host);
    // The control URL must stay on the device that described itself.
    if (!ctl_host[0] || std::strcmp(loc_host, ctl_host) != 0 ||
        !local_address_toward(ctl_host, p->local_address, sizeof p->local_address)) {
        p->control_url[0] = '\0';
        start_natpmp(p);
        return;
    }
    char port[8];
    std::snprintf(port, sizeof port, "%u", p->status.port);
    const qnet_hr_pair args[] = {{"NewRemoteHost", ""},
                                 {"NewExternalPort", port},
                                 {"NewProtocol", "UDP"},
                                 {"NewInternalPort", port},
                                 {"NewInternalClient", p->local_address},
                                 {"NewEnabled", "1"},
                                 {"NewPortMappingDescription", "Pelta netplay host"},
                                 {"NewLeaseDuration", "7200"}};
    if (!soap_post(p, "AddPortMapping", args, 8, 2047, 4000)) {
        start_natpmp(p);
        return;
    }
    p->state = 2;
    p->deadline_ms = now_ms() + 4500;
}

void step_http(qnet_host_port* p) {
    int st = http_drive(&p->http);
    if (st == 5 || (st == 4 && p->http.status_code != 200) || (st < 4 && now_ms() >= p->deadline_ms)) {
        http_drop(&p->http);
        start_natpmp(p);
        return;
    }
    if (st != 4) return;
    if (p->state == 1) {
        on_description(p);
    } else if (p->state == 2) {
        p->mapped_port = p->status.port;
        if (!soap_post(p, "GetExternalIPAddress", nullptr, 0, 1023, 4000)) {
            start_natpmp(p);
            return;
        }
        p->state = 3;
        p->deadline_ms = now_ms() + 4500;
    } else if (p->state == 3) {
        char ip[64];
        qnet_hr_xml_text(http_body(&p->http), "NewExternalIPAddress", ip, sizeof ip);
        if (!ip[0] || std::strcmp(ip, "0.0.0.0") == 0) {
            http_drop(&p->http);
            start_natpmp(p);
            return;
        }
        char endpoint[80], message[200];
        std::snprintf(endpoint, sizeof endpoint, "%s:%u", ip, p->status.port);
        std::snprintf(message, sizeof message, "Your router forwards UDP port %u (UPnP).", p->status.port);
        finish(p, endpoint, "upnp", message);
    }
}

void start_natpmp(qnet_host_port* p) {
    http_drop(&p->http);
    if (!p->router_allowed || !qnet_hr_default_gateway(p->gateway, sizeof p->gateway) ||
        qnet_os_resolve_sockaddr(p->gateway, 5351, &p->gateway_addr) != 0) {
        start_stun(p);
        return;
    }
    p->natpmp_socket = qnet_os_socket_create_dgram();
    const uint8_t request[2] = {0, 0};
    if (!qnet_os_socket_valid(p->natpmp_socket) || qnet_os_set_nonblocking(p->natpmp_socket) != 0 ||
        qnet_os_sendto(p->natpmp_socket, request, 2, &p->gateway_addr) != 2) {
        qnet_os_socket_destroy(&p->natpmp_socket);
        start_stun(p);
        return;
    }
    p->state = 4;
    set_text(p->status.step, "nat-pmp");
    p->deadline_ms = now_ms() + 800;
}

void step_natpmp(qnet_host_port* p) {
    for (;;) {
        uint8_t buf[64];
        qnet_sockaddr from;
        int32_t would_block = 0;
        int n = qnet_os_recvfrom(p->natpmp_socket, buf, sizeof buf, &from, &would_block);
        if (n < 0) break;
        // Only the gateway's NAT-PMP port answers (RFC 6886).
        if (from.addr_be != p->gateway_addr.addr_be || from.port_be != p->gateway_addr.port_be) continue;
        if (p->state == 4) {
            if (!qnet_hr_natpmp_parse_address(buf, (size_t)n, p->natpmp_public, sizeof p->natpmp_public)) continue;
            uint8_t req[12];
            qnet_hr_natpmp_mapping_request(req, p->status.port, p->status.port, 7200);
            if (qnet_os_sendto(p->natpmp_socket, req, 12, &p->gateway_addr) != 12) break;
            p->state = 5;
            p->deadline_ms = now_ms() + 800;
            continue;
        }
        uint16_t mapped = 0, result = 0;
        if (qnet_hr_natpmp_parse_mapping(buf, (size_t)n, &mapped, &result) && mapped != 0) {
            p->natpmp_mapped = 1;
            p->mapped_port = mapped;
            char endpoint[80], message[200];
            std::snprintf(endpoint, sizeof endpoint, "%s:%u", p->natpmp_public, mapped);
            std::snprintf(message, sizeof message, "Your router forwards UDP port %u (NAT-PMP).", mapped);
            finish(p, endpoint, "nat-pmp", message);
            return;
        }
        qnet_os_socket_destroy(&p->natpmp_socket);
        start_stun(p);
        return;
    }
    if (now_ms() >= p->deadline_ms) {
        qnet_os_socket_destroy(&p->natpmp_socket);
        start_stun(p);
    }
}

void start_stun(qnet_host_port* p) {
    set_text(p->status.step, "stun");
    p->state = 6;
    p->stun_sends = 0;
    p->stun_next_ms = 0;
    char host[128];
    uint16_t port = 0;
    if (qnet_os_parse_hostport(p->stun_server, host, sizeof host, &port) != 0 || port == 0 ||
        qnet_os_resolve_sockaddr(host, port, &p->stun_addr) != 0 || p->stun_addr.addr_be == 0 ||
        qnet_os_random_bytes(p->stun_txid, sizeof p->stun_txid) != 0) {
        finish(p, "", "", kNoAddress);
    }
}

void step_stun(qnet_host_port* p) {
    if (now_ms() < p->stun_next_ms) return;
    if (p->stun_sends >= 3) {
        finish(p, "", "", kNoAddress);
        return;
    }
    uint8_t req[20];
    qnet_stun_binding_request(p->stun_txid, req);
    qnet_os_sendto(p->game_socket, req, 20, &p->stun_addr);
    p->stun_sends += 1;
    p->stun_next_ms = now_ms() + 500;
}

void drain_game_socket(qnet_host_port* p) {
    for (;;) {
        uint8_t buf[1500];
        qnet_sockaddr from;
        int32_t would_block = 0;
        int n = qnet_os_recvfrom(p->game_socket, buf, sizeof buf, &from, &would_block);
        if (n < 0) return;
        if ((size_t)n > kProbeLen && std::memcmp(buf, kProbe, kProbeLen) == 0) {
            if (n + 4 < 256) {
                char ack[256];
                std::memcpy(ack, "PELTA_HOSTPROBE1_ACK ", 21);
                std::memcpy(ack + 21, buf + kProbeLen, (size_t)n - kProbeLen);
                qnet_os_sendto(p->game_socket, ack, n + 4, &from);
                p->probe_acks += 1;
            }
            continue;
        }
        if (p->state != 6) continue;
        // Only the STUN server we asked answers for our transaction.
        if (from.addr_be != p->stun_addr.addr_be || from.port_be != p->stun_addr.port_be) continue;
        uint32_t addr = 0;
        uint16_t port = 0;
        if (qnet_stun_parse_binding_response_ex(buf, (size_t)n, p->stun_txid, &addr, &port) == 0 && port != 0) {
            char endpoint[64], message[200];
            std::snprintf(endpoint, sizeof endpoint, "%u.%u.%u.%u:%u", addr >> 24, (addr >> 16) & 255,
                          (addr >> 8) & 255, addr & 255, port);
            std::snprintf(message, sizeof message,
                          "No UPnP or NAT-PMP router answered. Players reach you only if UDP port %u is forwarded to "
                          "this machine; otherwise the lobby server relays the match.",
                          p->status.port);
            finish(p, endpoint, "stun", message);
        }
    }
}

void run_step(qnet_host_port* p) {
    switch (p->state) {
        case 0: step_ssdp(p); break;
        case 1: case 2: case 3: step_http(p); break;
        case 4: case 5: step_natpmp(p); break;
        case 6: step_stun(p); break;
        default: break;
    }
}

// Binds a non-blocking UDP socket on 0.0.0.0:port; invalid when taken.
qnet_socket bind_game_port(uint16_t port) {
    qnet_sockaddr any;
    qnet_os_resolve_sockaddr(nullptr, port, &any);
    qnet_socket s = qnet_os_socket_create_dgram();
    if (!qnet_os_socket_valid(s)) return s;
    if (qnet_os_set_nonblocking(s) != 0 || qnet_os_bind(s, &any) != 0) qnet_os_socket_destroy(&s);
    return s;
}

}  // namespace

// ---- port mapping ---------------------------------------------------------

int qnet_host_port_open(qnet_host_port** out, uint16_t port, const char* stun_server, int allow_router) {
    if (!out) return -1;
    *out = nullptr;
    qnet_os_startup();
    auto* p = static_cast<qnet_host_port*>(std::calloc(1, sizeof(qnet_host_port)));
    if (!p) return -1;
    p->game_socket = p->ssdp_socket = p->natpmp_socket = QNET_INVALID_SOCKET;
    p->http.fd = -1;
    uint16_t bound = 0;
    if (port != 0) {
        p->game_socket = bind_game_port(port);
        bound = port;
    } else {
        for (uint16_t c = 7777; c <= 7808 && !qnet_os_socket_valid(p->game_socket); ++c) {
            p->game_socket = bind_game_port(c);
            bound = c;
        }
    }
    if (!qnet_os_socket_valid(p->game_socket)) {
        std::free(p);
        return -2;
    }
    const char* no_router = std::getenv("QNET_HOST_RELAY_NO_ROUTER");
    p->router_allowed = allow_router && !(no_router && no_router[0] == '1');
    if (stun_server && stun_server[0]) set_text(p->stun_server, stun_server);
    else std::snprintf(p->stun_server, sizeof p->stun_server, "%s:19302", qnet_stun_default_host());
    p->status.port = bound;
    std::snprintf(p->status.message, sizeof p->status.message, "Opening UDP port %u...", bound);
    const char* env = std::getenv("QNET_HOST_RELAY_ENDPOINT");
    if (env && env[0]) finish(p, env, "env", "Advertising QNET_HOST_RELAY_ENDPOINT (test override).");
    else start_upnp(p);
    *out = p;
    return 0;
}

void qnet_host_port_pump(qnet_host_port* port) {
    if (!port) return;
    drain_game_socket(port);
    run_step(port);
}

void qnet_host_port_status(qnet_host_port* port, qnet_host_port_status_info* out) {
    if (!out) return;
    if (!port) {
        std::memset(out, 0, sizeof *out);
        return;
    }
    *out = port->status;
}

void qnet_host_port_release(qnet_host_port** port) {
    if (!port || !*port) return;
    qnet_host_port* p = *port;
    qnet_os_socket_destroy(&p->game_socket);
    close_router_sockets(p);
    http_free(&p->http);
    std::free(p);
    *port = nullptr;
}

void qnet_host_port_unmap_release(qnet_host_port** port) {
    if (!port || !*port) return;
    qnet_host_port* p = *port;
    if (p->mapped_port && p->control_url[0] && !p->natpmp_mapped) {
        char ext[8];
        std::snprintf(ext, sizeof ext, "%u", p->mapped_port);
        const qnet_hr_pair args[] = {{"NewRemoteHost", ""}, {"NewExternalPort", ext}, {"NewProtocol", "UDP"}};
        if (soap_post(p, "DeletePortMapping", args, 3, 1023, 600)) {
            const uint64_t end = now_ms() + 600;
            while (http_drive(&p->http) < 4 && now_ms() < end) qnet_os_sleep_micros(10000);
        }
    }
    if (p->natpmp_mapped && p->gateway[0] && p->mapped_port) {
        qnet_socket s = qnet_os_socket_create_dgram();
        if (qnet_os_socket_valid(s)) {
            uint8_t req[12];
            qnet_hr_natpmp_mapping_request(req, p->status.port, 0, 0);
            qnet_os_sendto(s, req, 12, &p->gateway_addr);
            qnet_os_socket_destroy(&s);
        }
    }
    qnet_host_port_release(port);
}

// ---- host probe -----------------------------------------------------------

int qnet_host_probe_open(qnet_host_probe** out, const char* endpoint, int tries) {
    if (!out) return -1;
    *out = nullptr;
    char host[128];
    uint16_t port = 0;
    qnet_sockaddr target;
    if (!endpoint || qnet_os_parse_hostport(endpoint, host, sizeof host, &port) != 0 || port == 0 ||
        qnet_os_resolve_sockaddr(host, port, &target) != 0)
        return -1;
    uint32_t nonce = 0;
    if (qnet_os_random_bytes(&nonce, sizeof nonce) != 0) return -1;
    auto* p = static_cast<qnet_host_probe*>(std::calloc(1, sizeof(qnet_host_probe)));
    if (!p) return -1;
    p->socket = qnet_os_socket_create_dgram();
    qnet_sockaddr any;
    qnet_os_resolve_sockaddr(nullptr, 0, &any);
    if (!qnet_os_socket_valid(p->socket) || qnet_os_set_nonblocking(p->socket) != 0 ||
        qnet_os_bind(p->socket, &any) != 0) {
        qnet_os_socket_destroy(&p->socket);
        std::free(p);
        return -1;
    }
    p->target = target;
    p->request_len = (size_t)std::snprintf(p->request, sizeof p->request, "PELTA_HOSTPROBE1 %u", nonce);
    p->ack_len = (size_t)std::snprintf(p->ack, sizeof p->ack, "PELTA_HOSTPROBE1_ACK %u", nonce);
    p->tries = tries <= 0 ? 6 : tries;
    *out = p;
    return 0;
}

int qnet_host_probe_pump(qnet_host_probe* probe) {
    if (!probe) return -1;
    for (;;) {
        char buf[256];
        int32_t would_block = 0;
        int n = qnet_os_recvfrom(probe->socket, buf, sizeof buf, nullptr, &would_block);
        if (n < 0) break;
        if ((size_t)n == probe->ack_len && std::memcmp(buf, probe->ack, probe->ack_len) == 0) return 1;
    }
    const uint64_t now = now_ms();
    if (now < probe->next_send_ms) return 0;
    if (probe->sent >= probe->tries) return -1;
    qnet_os_sendto(probe->socket, probe->request, (int32_t)probe->request_len, &probe->target);
    probe->sent += 1;
    probe->next_send_ms = now + 400;
    return 0;
}

void qnet_host_probe_close(qnet_host_probe** probe) {
    if (!probe || !*probe) return;
    qnet_os_socket_destroy(&(*probe)->socket);
    std::free(*probe);
    *probe = nullptr;
}

// ---- relay ----------------------------------------------------------------

namespace {

void clear_guest(qnet_host_relay* r) {
    qnet_host_probe_close(&r->probe);
    r->probing = 0;
    r->probe_target[0] = '\0';
    r->last_path[0] = '\0';
    r->probe_retry_ms = 0;
}

void open_probe(qnet_host_relay* r, uint64_t now) {
    if (qnet_host_probe_open(&r->probe, r->probe_target, 6) != 0) r->probe_retry_ms = now + 20000;
    else r->probing = 1;
}

void update_host(qnet_host_relay* r, const qnet_host_relay_input* in, uint64_t now) {
    r->mode = 1;
    clear_guest(r);
    if (!r->port) {
        if (now < r->port_retry_ms) return;
        if (qnet_host_port_open(&r->port, in->port, in->stun_server, 1) != 0) {
            std::memset(&r->status, 0, sizeof r->status);
            r->port_retry_ms = now + 5000;
            std::snprintf(r->status.message, sizeof r->status.message, "UDP port %u is in use; retrying.", in->port);
            return;
        }
    }
    qnet_host_port_pump(r->port);
    r->status = r->port->status;
    if (r->status.done && r->status.endpoint[0] && std::strcmp(r->status.endpoint, r->advertised_endpoint) != 0 &&
        in->send) {
        char json[160];
        std::snprintf(json, sizeof json, "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"%s\"}",
                      r->status.endpoint);
        if (in->send(json, in->user) == 0) set_text(r->advertised_endpoint, r->status.endpoint);
    }
}

void update_guest(qnet_host_relay* r, const qnet_host_relay_input* in, uint64_t now) {
    r->mode = 2;
    const char* target = in->probe_target ? in->probe_target : "";
    qnet_host_port_release(&r->port);
    r->advertised_endpoint[0] = '\0';
    if (!target[0]) {
        clear_guest(r);
        return;
    }
    if (std::strncmp(target, r->probe_target, sizeof r->probe_target - 1) != 0) {
        qnet_host_probe_close(&r->probe);
        r->probing = 0;
        r->last_path[0] = '\0';
        set_text(r->probe_target, target);
        r->probe_retry_ms = 0;
        open_probe(r, now);
        return;
    }
    if (!r->probe) {
        if (now < r->probe_retry_ms) return;
        open_probe(r, now);
        return;
    }
    int result = qnet_host_probe_pump(r->probe);
    if (result == 0) return;
    qnet_host_probe_close(&r->probe);
    r->probing = 0;
    const char* path = result == 1 ? "direct" : "fail";
    const uint64_t retry = now + (result == 1 ? 45000 : 20000);
    char json[64];
    std::snprintf(json, sizeof json, "{\"op\":\"path_report\",\"path\":\"%s\"}", path);
    r->probe_retry_ms = retry;
    if (in->send && in->send(json, in->user) == 0) {
        set_text(r->last_path, path);
        r->path_reports += 1;
    }
}

}  // namespace

qnet_host_relay* qnet_host_relay_create(void) {
    return static_cast<qnet_host_relay*>(std::calloc(1, sizeof(qnet_host_relay)));
}

void qnet_host_relay_destroy(qnet_host_relay** relay) {
    if (!relay || !*relay) return;
    qnet_host_port_unmap_release(&(*relay)->port);
    qnet_host_probe_close(&(*relay)->probe);
    std::memset(*relay, 0, sizeof **relay);
    std::free(*relay);
    *relay = nullptr;
}

void qnet_host_relay_update(qnet_host_relay* relay, const qnet_host_relay_input* in) {
    if (!relay || !in) return;
    const uint64_t now = now_ms();
    if (!in->active) {
        qnet_host_port_release(&relay->port);
        clear_guest(relay);
        relay->mode = 0;
        return;
    }
    if (in->host) update_host(relay, in, now);
    else update_guest(relay, in, now);
}

void qnet_host_relay_path_cleared(qnet_host_relay* relay) {
    if (!relay || relay->mode != 2 || relay->probe || !relay->last_path[0]) return;
    relay->last_path[0] = '\0';
    relay->probe_retry_ms = 0;
}

void qnet_host_relay_release_port(qnet_host_relay* relay) {
    if (!relay) return;
    qnet_host_port_release(&relay->port);
    qnet_host_probe_close(&relay->probe);
    relay->probing = 0;
}

void qnet_host_relay_leave(qnet_host_relay* relay) {
    if (!relay) return;
    qnet_host_port_unmap_release(&relay->port);
    qnet_host_probe_close(&relay->probe);
    relay->probe_retry_ms = 0;
    relay->mode = 0;
    std::memset(&relay->status, 0, sizeof relay->status);
    relay->advertised_endpoint[0] = '\0';
    relay->probing = 0;
    relay->probe_target[0] = '\0';
    relay->last_path[0] = '\0';
    relay->path_reports = 0;
    relay->port_retry_ms = 0;
}

void qnet_host_relay_status(qnet_host_relay* relay, qnet_host_relay_status_info* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!relay) return;
    out->mode = relay->mode;
    out->status = relay->status;
    set_text(out->advertised_endpoint, relay->advertised_endpoint);
    out->probing = relay->probing;
    set_text(out->probe_target, relay->probe_target);
    set_text(out->last_path, relay->last_path);
    out->path_reports = relay->path_reports;
}

// ---- UPnP, NAT-PMP and HTTP routines --------------------------------------

namespace {

// Copies n bytes of s into out, cut to size and terminated.
void copy_n(char* out, size_t size, const char* s, size_t n) {
    if (n > size - 1) n = size - 1;
    std::memcpy(out, s, n);
    out[n] = '\0';
}

}  // namespace

int qnet_hr_ssdp_location(const char* response, char* out, size_t size) {
    if (!response || !out || size == 0) return 0;
    out[0] = '\0';
    for (const char* line = response; *line;) {
        const char* eol = std::strchr(line, '\n');
        const char* end = eol ? eol : line + std::strlen(line);
        if (end - line >= 9 && strncasecmp(line, "location", 8) == 0 && line[8] == ':') {
            const char* v = line + 9;
            while (v < end && (*v == ' ' || *v == '\t')) ++v;
            const char* e = end;
            while (e > v && (e[-1] == '\t' || e[-1] == '\r' || e[-1] == ' ')) --e;
            copy_n(out, size, v, (size_t)(e - v));
            return out[0] ? 1 : 0;
        }
        if (!eol) break;
        line = eol + 1;
    }
    return 0;
}

int qnet_hr_xml_text(const char* xml, const char* name, char* out, size_t size) {
    if (!xml || !name || !name[0] || !out || size == 0) return 0;
    out[0] = '\0';
    const size_t nlen = std::strlen(name);
    for (const char* lt = std::strchr(xml, '<'); lt; lt = std::strchr(lt + 1, '<')) {
        const char* tag = lt + 1;
        if (*tag == '/') continue;
        const char* at = nullptr;
        if (std::strncmp(tag, name, nlen) == 0) {
            at = tag + nlen;
        } else {
            // A prefix without spaces, then ':' and the name.
            const char* q = tag;
            while (*q && *q != ':' && *q != '>' && *q != ' ' && *q != '\t' && *q != '\r' && *q != '\n' && *q != '<')
                ++q;
            if (*q == ':' && q > tag && std::strncmp(q + 1, name, nlen) == 0) at = q + 1 + nlen;
        }
        if (!at || !(*at == '>' || *at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')) continue;
        const char* gt = std::strchr(at, '>');
        if (!gt) return 0;
        const char* text = gt + 1;
        const char* close = std::strstr(text, "</");
        if (!close) return 0;
        copy_n(out, size, text, (size_t)(close - text));
        return 1;
    }
    return 0;
}

int qnet_hr_absolute_url(const char* url, const char* base, char* out, size_t size) {
    if (!url || !base || !out || size == 0) return 0;
    const char* scheme = std::strstr(base, "://");
    if (std::strstr(url, "://") || !scheme) {
        copy_n(out, size, url, std::strlen(url));
        return 1;
    }
    const char* path = std::strchr(scheme + 3, '/');
    const size_t origin_len = path ? (size_t)(path - base) : std::strlen(base);
    char buf[2048];
    int n;
    if (url[0] == '/') {
        n = std::snprintf(buf, sizeof buf, "%.*s%s", (int)origin_len, base, url);
    } else if (path) {
        const char* last = std::strrchr(path, '/');
        n = std::snprintf(buf, sizeof buf, "%.*s%s", (int)(last + 1 - base), base, url);
    } else {
        n = std::snprintf(buf, sizeof buf, "%s/%s", base, url);
    }
    if (n < 0) return 0;
    copy_n(out, size, buf, std::strlen(buf));
    return 1;
}

int qnet_hr_igd_control_url(const char* description, const char* location, char* url_out, size_t url_size,
                            char* type_out, size_t type_size) {
    if (!description || !location || !url_out || url_size == 0 || !type_out || type_size == 0) return 0;
    char base[512];
    if (!qnet_hr_xml_text(description, "URLBase", base, sizeof base) || !base[0])
        copy_n(base, sizeof base, location, std::strlen(location));
    for (const char* wanted : {kWanIp2, kWanIp1, kWanPpp1}) {
        for (const char* s = std::strstr(description, "<service>"); s; s = std::strstr(s + 9, "<service>")) {
            const char* e = std::strstr(s, "</service>");
            if (!e) break;
            char block[2048];
            copy_n(block, sizeof block, s, (size_t)(e - s));
            char type[128], control[512];
            if (!qnet_hr_xml_text(block, "serviceType", type, sizeof type) || std::strcmp(type, wanted) != 0)
                continue;
            if (!qnet_hr_xml_text(block, "controlURL", control, sizeof control) || !control[0]) continue;
            if (!qnet_hr_absolute_url(control, base, url_out, url_size)) continue;
            copy_n(type_out, type_size, wanted, std::strlen(wanted));
            return 1;
        }
    }
    return 0;
}

int qnet_hr_soap_body(const char* service_type, const char* action, const qnet_hr_pair* args, int count, char* out,
                      size_t size) {
    if (!service_type || !action || !out || size == 0 || (count > 0 && !args)) return 0;
    size_t len = 0;
    auto put = [&](const char* fmt, const char* a, const char* b, const char* c) {
        if (len >= size) return;
        int n = std::snprintf(out + len, size - len, fmt, a, b, c);
        len = n < 0 ? size : len + (size_t)n;
    };
    put("<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:%s xmlns:u=\"%s\">%s",
        action, service_type, "");
    for (int i = 0; i < count; ++i) {
        const char* name = args[i].name ? args[i].name : "";
        put("<%s>%s</%s>", name, args[i].value ? args[i].value : "", name);
    }
    put("</u:%s></s:Body></s:Envelope>\r\n%s%s", action, "", "");
    if (len >= size) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int qnet_hr_natpmp_mapping_request(uint8_t out[12], uint16_t internal_port, uint16_t external_port,
                                   uint32_t lifetime) {
    if (!out) return 0;
    const uint8_t bytes[12] = {0, 1, 0, 0, (uint8_t)(internal_port >> 8), (uint8_t)internal_port,
                               (uint8_t)(external_port >> 8), (uint8_t)external_port, (uint8_t)(lifetime >> 24),
                               (uint8_t)(lifetime >> 16), (uint8_t)(lifetime >> 8), (uint8_t)lifetime};
    std::memcpy(out, bytes, 12);
    return 1;
}

int qnet_hr_natpmp_parse_mapping(const uint8_t* msg, size_t len, uint16_t* mapped_port, uint16_t* result_code) {
    if (!msg || len < 16 || msg[0] != 0 || msg[1] != 129) return 0;
    const uint16_t result = (uint16_t)((msg[2] << 8) | msg[3]);
    if (result_code) *result_code = result;
    if (result != 0) return 0;
    if (mapped_port) *mapped_port = (uint16_t)((msg[10] << 8) | msg[11]);
    return 1;
}

int qnet_hr_natpmp_parse_address(const uint8_t* msg, size_t len, char* out, size_t size) {
    if (!msg || !out || size == 0 || len < 12 || msg[0] != 0 || msg[1] != 128 || msg[2] != 0 || msg[3] != 0)
        return 0;
    std::snprintf(out, size, "%u.%u.%u.%u", msg[8], msg[9], msg[10], msg[11]);
    return 1;
}

int qnet_hr_gateway_from_route(const char* route_table_text, char* out, size_t size) {
    if (!route_table_text || !out || size == 0) return 0;
    const char* line = std::strchr(route_table_text, '\n');  // skip the header
    while (line) {
        ++line;
        char iface[32], dest[32], gw[32];
        if (std::sscanf(line, "%31s %31s %31s", iface, dest, gw) == 3 && std::strcmp(dest, "00000000") == 0 &&
            std::strcmp(gw, "00000000") != 0) {
            char* end = nullptr;
            unsigned long g = std::strtoul(gw, &end, 16);
            if (end && *end == '\0' && g != 0) {
                std::snprintf(out, size, "%lu.%lu.%lu.%lu", g & 255, (g >> 8) & 255, (g >> 16) & 255,
                              (g >> 24) & 255);
                return 1;
            }
        }
        line = std::strchr(line, '\n');
    }
    return 0;
}

int qnet_hr_http_split(const char* response, size_t len, int* status, const char** body, size_t* body_len) {
    if (!response || !status || !body || !body_len || len < 12 || std::strncmp(response, "HTTP/", 5) != 0) return 0;
    const char* sp = static_cast<const char*>(std::memchr(response, ' ', len));
    if (!sp) return 0;
    *status = std::atoi(sp + 1);
    const char* end = response + len;
    const char* b = nullptr;
    for (const char* p = response; p + 4 <= end && !b; ++p)
        if (std::memcmp(p, "\r\n\r\n", 4) == 0) b = p + 4;
    for (const char* p = response; p + 2 <= end && !b; ++p)
        if (std::memcmp(p, "\n\n", 2) == 0) b = p + 2;
    if (!b) b = end;
    *body = b;
    *body_len = (size_t)(end - b);
    return 1;
}

int qnet_hr_default_gateway(char* out, size_t size) {
    if (!out || size == 0) return 0;
    FILE* f = std::fopen("/proc/net/route", "r");
    if (!f) return 0;
    char text[8192];
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    return qnet_hr_gateway_from_route(text, out, size);
}

int qnet_hr_parse_http_url(const char* url, char* host, size_t host_size, uint16_t* port, char* path,
                           size_t path_size) {
    if (!url || !host || host_size == 0 || !port || !path || path_size == 0) return 0;
    if (std::strncmp(url, "http://", 7) != 0) return 0;
    const char* h = url + 7;
    const size_t hlen = std::strcspn(h, ":/");
    if (hlen == 0 || hlen > 127 || hlen > host_size - 1) return 0;
    const char* rest = h + hlen;
    uint16_t p = 80;
    if (*rest == ':') {
        char* end = nullptr;
        unsigned long v = std::strtoul(rest + 1, &end, 10);
        if (end == rest + 1 || v == 0 || v > 65535 || (*end && *end != '/')) return 0;
        p = (uint16_t)v;
        rest = end;
    }
    const char* pth = *rest ? rest : "/";
    if (std::strlen(pth) > 511 || std::strlen(pth) > path_size - 1) return 0;
    copy_n(host, host_size, h, hlen);
    *port = p;
    copy_n(path, path_size, pth, std::strlen(pth));
    return 1;
}
