// Netplay OS layer: every netplay module reaches the operating system only
// through these functions (IPv4 UDP sockets, clocks, sleep, random bytes,
// endpoint texts and their resolution), plus the library's address helpers
// (ranked local IPv4 list, free-port probe, endpoint port rewrite) and the
// rollback host's clock `rbe_mono_ms`.
//
// Invariants: sockets are plain handles owned by their callers (a u64 slot,
// all bits set = none); addresses are the 16-byte IPv4 form below; results
// are 0 for success and -1 for failure unless a declaration says otherwise.
// The layer logs nothing.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint64_t qnet_socket;
#define QNET_INVALID_SOCKET (~(uint64_t)0)

// The 16-byte IPv4 socket address: family 2 (AF_INET), port and address in
// network byte order, 8 zero bytes. Layout-compatible with sockaddr_in.
struct qnet_sockaddr {
    uint16_t family;
    uint16_t port_be;
    uint32_t addr_be;
    uint8_t zero[8];
};
static_assert(sizeof(qnet_sockaddr) == 16, "16-byte IPv4 socket address");

// One row of the local address listing: dotted text and interface name.
struct qnet_ipv4_row {
    char address[16];
    char name[128];
};
static_assert(sizeof(qnet_ipv4_row) == 144, "144-byte row");

// One raw candidate before ranking: address in host byte order and its name.
struct qnet_ipv4_candidate {
    uint32_t address;
    char name[128];
};
static_assert(sizeof(qnet_ipv4_candidate) == 132, "132-byte candidate");

// Internal sort record of the candidate ranking (exposed for its comparator).
struct ranked_candidate {
    uint32_t address;
    char name[128];
    int32_t is_primary;
    int32_t cls;  // 0 private, 1 shared 100.64/10, 2 public, 3 link-local, 4 loopback
};

// Nothing to start on POSIX; returns 0 on the first call, 1 afterwards.
int qnet_os_startup(void);
// 1 unless the handle is the invalid one.
int qnet_os_socket_valid(qnet_socket s);
// A fresh IPv4 UDP socket, or QNET_INVALID_SOCKET.
qnet_socket qnet_os_socket_create_dgram(void);
// Closes the socket in *slot and stores the invalid handle; null or an
// invalid slot does nothing.
void qnet_os_socket_destroy(qnet_socket* slot);
// setsockopt results (0 or -1).
int qnet_os_setsockopt_reuseaddr(qnet_socket s, int flag);
int qnet_os_setsockopt_broadcast(qnet_socket s, int flag);
int qnet_os_setsockopt_recvbuf(qnet_socket s, int32_t bytes);
int qnet_os_bind(qnet_socket s, const qnet_sockaddr* addr);
// Switches the socket to non-blocking mode; 0 or -1.
int qnet_os_set_nonblocking(qnet_socket s);
// One datagram: its length, or -1. *would_block (may be null) is cleared and
// set to 1 when the queue was merely empty. from may be null.
int qnet_os_recvfrom(qnet_socket s, void* buf, int32_t size, qnet_sockaddr* from, int32_t* would_block);
// One datagram; bytes sent or -1.
int qnet_os_sendto(qnet_socket s, const void* data, int32_t len, const qnet_sockaddr* to);
// Milliseconds since 1970-01-01 00:00 UTC.
uint64_t qnet_os_wall_ms(void);
// Monotonic milliseconds from an arbitrary origin: the netplay time base.
uint64_t qnet_os_monotonic_ms(void);
// Sleeps at least `micros` microseconds; 0 returns at once.
void qnet_os_sleep_micros(uint32_t micros);
// 1 readable (or error / hang-up), 0 timed out, -1 invalid handle or failed
// wait. A negative timeout is a non-waiting check.
int qnet_os_poll_recv(qnet_socket s, int32_t timeout_ms);
// The calling thread's last socket error code (errno).
int qnet_os_last_error(void);
// Fills buf with system random bytes. Size 0 returns 0 without looking at
// buf; a null buf or a failing read returns -1.
int qnet_os_random_bytes(void* buf, uint64_t size);
// Splits "host:port" at the last colon. host (may be null with size 0)
// receives the host ("0.0.0.0" for an empty host part); the port must be a
// whole decimal number 0..65535. 0, or -1 with *port untouched.
int qnet_os_parse_hostport(const char* text, char* host, size_t host_size, uint16_t* port);
// Fills *out for host (dotted IPv4 or a name; null, "" or "0.0.0.0" give the
// any-address) and port in host byte order. 0, or -1 (out then holds family,
// port and address 0).
int qnet_os_resolve_sockaddr(const char* host, uint16_t port, qnet_sockaddr* out);

// The machine's IPv4 addresses, best first. Returns the number of distinct
// addresses (rows past `capacity` are not written), or -1.
int qnet_ipv4_enumerate(qnet_ipv4_row* rows, int capacity);
// Filters, ranks and de-duplicates candidates into rows; primary is in host
// byte order, 0 for none. Same result as qnet_ipv4_enumerate.
int qnet_ipv4_normalize_candidates(const qnet_ipv4_candidate* cands, size_t count, uint32_t primary,
                                   qnet_ipv4_row* rows, int capacity);
// Ranking order: primary first, class ascending, address ascending, name.
int ranked_candidate_compare(const ranked_candidate* a, const ranked_candidate* b);
// 1 when a fresh UDP socket can bind 0.0.0.0:port, else 0.
int qnet_udp_port_available(int port);
// First bindable UDP port from start (7777 outside 1..65535) within span
// (32 when not positive); -1 when none.
int qnet_udp_find_free_port(int start, int span);
// Rewrites the buffer as "host:port"; 0 or -1.
int qnet_endpoint_set_port(char* buf, size_t size, int port);

// The rollback host's clock: signed monotonic milliseconds, same origin as
// qnet_os_monotonic_ms.
int64_t rbe_mono_ms(void);

// Test seam, never set by the program: while enabled, both monotonic clocks
// read the test clock, the wall clock moves with it from its reading at
// enabling, and qnet_os_sleep_micros advances it instead of sleeping.
// Thread-safe.
void qnet_os_test_clock_enable(uint64_t start_ms);
void qnet_os_test_clock_advance_micros(uint64_t micros);
void qnet_os_test_clock_disable(void);
