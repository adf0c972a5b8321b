/*
 * Checks the platform layer against the real system: address parsing and resolving, port probing,
 * random bytes, clocks, UDP sockets and the listing of local IPv4 addresses. Pure functions are
 * driven by tables, while sockets and clocks are compared with direct system calls. Tests that
 * depend on which ports or interfaces exist move into a network namespace of their own and are
 * skipped without root. The startup test has to run first, because it checks state that lasts for
 * the whole process.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "net/core/qnet_platform.h"

// POSIX leaves it to the program to declare this variable. Passing it on gives the spawned
// commands the same environment as the test.
extern char** environ;

namespace {

// Reads the system clock directly instead of through the layer under test, so it keeps showing
// real time while the test clock is enabled. The seconds are widened to 64 bits before the
// multiplication, which would overflow 32 bits after a few seconds.
uint64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Runs a command without a shell; true when it exited 0.
bool run(std::vector<std::string> argv) {
    // The pointers refer to the strings in argv, which was taken by value and lives until the
    // function returns. The list has to end with a null pointer.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid;
    // posix_spawnp returns an error number and does not report through errno. A command that is
    // missing gives false either here or through the child's exit status.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Moves this thread into a fresh network namespace and back out when it goes
// out of scope, so the rest of a test binary run whole is unaffected.
struct OwnNetNamespace {
    int home = -1;
    bool entered = false;
    std::string why;
    OwnNetNamespace() {
        // This descriptor is the only way back to the original namespace, so it is opened before
        // leaving. O_CLOEXEC keeps it out of the commands that run() starts; those inherit the new
        // namespace from this thread.
        home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home >= 0 && unshare(CLONE_NEWNET) == 0)
            entered = true;
        else
            why = std::string("cannot create a network namespace (needs root): ") + strerror(errno);
    }
    ~OwnNetNamespace() {
        // The return has to come before the close, as setns needs the open descriptor.
        if (entered) setns(home, CLONE_NEWNET);
        if (home >= 0) close(home);
    }
};

// Port 0 asks the kernel for a free port, which is then reported in host byte order through
// bound_port. On failure the destroyed and thus invalid socket is returned and bound_port is left
// alone, so callers that need the socket check it first.
qnet_socket bound_udp(const char* host, uint16_t port, uint16_t* bound_port = nullptr) {
    qnet_socket s = qnet_os_socket_create_dgram();
    qnet_sockaddr a;
    if (qnet_os_resolve_sockaddr(host, port, &a) != 0 || qnet_os_bind(s, &a) != 0) {
        qnet_os_socket_destroy(&s);
        return s;
    }
    if (bound_port) {
        sockaddr_in sa;
        socklen_t len = sizeof sa;
        getsockname(int(s), reinterpret_cast<sockaddr*>(&sa), &len);
        *bound_port = ntohs(sa.sin_port);
    }
    return s;
}

// Nothing in this process has started the layer yet (the first test here).
TEST(QnetPlatform, StartupReportsItsFirstCall) {
    // Only the first call in the process returns 0. A test placed above this one that starts the
    // layer would turn it into 1.
    EXPECT_EQ(qnet_os_startup(), 0);
    EXPECT_EQ(qnet_os_startup(), 1);
    EXPECT_EQ(qnet_os_startup(), 1);
}

// The split is at the last colon, so "::1:80" gives the host "::1". The port must consist of
// digits alone: a sign, a space or a trailing letter is refused, as is anything above 65535,
// including numbers too long for an integer type. An empty host becomes 0.0.0.0. A host buffer of
// 4 holds "abc" and its terminator but not "abcd".
TEST(QnetPlatform, ParseHostport) {
    struct Case {
        const char* text;
        size_t host_size;
        int rc;
        const char* host;
        uint16_t port;
    } cases[] = {
        {":7777", 64, 0, "0.0.0.0", 7777},
        {"1.2.3.4:80", 64, 0, "1.2.3.4", 80},
        {"::1:80", 64, 0, "::1", 80},
        {"example.org:0", 64, 0, "example.org", 0},
        {"h:65535", 64, 0, "h", 65535},
        {"noport", 64, -1, nullptr, 0},
        {"host:", 64, -1, nullptr, 0},
        {"host:65536", 64, -1, nullptr, 0},
        {"host:80a", 64, -1, nullptr, 0},
        {"host:+80", 64, -1, nullptr, 0},
        {"host: 80", 64, -1, nullptr, 0},
        {"host:99999999999999999999", 64, -1, nullptr, 0},
        {"abcd:80", 4, -1, nullptr, 0},  // host as long as the buffer
        {"abc:80", 4, 0, "abc", 80},
    };
    for (const Case& c : cases) {
        char host[64] = "untouched";
        // 4242 occurs in none of the inputs, so finding it afterwards proves that a failed parse
        // wrote no port.
        uint16_t port = 4242;
        EXPECT_EQ(qnet_os_parse_hostport(c.text, host, c.host_size, &port), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_STREQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_EQ(port, 4242) << c.text << ": port untouched on failure";
        }
    }
    uint16_t port = 0;
    // A null host buffer asks for the port alone. A null text or a null port pointer is an error.
    EXPECT_EQ(qnet_os_parse_hostport("anything:12", nullptr, 0, &port), 0);
    EXPECT_EQ(port, 12);
    EXPECT_EQ(qnet_os_parse_hostport(nullptr, nullptr, 0, &port), -1);
    EXPECT_EQ(qnet_os_parse_hostport("a:1", nullptr, 0, nullptr), -1);
}

TEST(QnetPlatform, ResolveAddresses) {
    qnet_sockaddr a;
    for (const char* any : {"", "0.0.0.0"}) {
        // Filling the struct with 0xEE first means that a zero found later was written by the call
        // and was not there by chance.
        std::memset(&a, 0xEE, sizeof a);
        ASSERT_EQ(qnet_os_resolve_sockaddr(any, 7777, &a), 0) << any;
        EXPECT_EQ(a.family, AF_INET);
        EXPECT_EQ(a.port_be, htons(7777));
        EXPECT_EQ(a.addr_be, 0u);
        for (uint8_t z : a.zero) EXPECT_EQ(z, 0);
    }
    ASSERT_EQ(qnet_os_resolve_sockaddr(nullptr, 1, &a), 0);
    EXPECT_EQ(a.addr_be, 0u);
    ASSERT_EQ(qnet_os_resolve_sockaddr("10.1.2.3", 9000, &a), 0);
    // The address is stored in network byte order; converted, its bytes read 0A 01 02 03, which is
    // 10.1.2.3.
    EXPECT_EQ(ntohl(a.addr_be), 0x0A010203u);
    ASSERT_EQ(qnet_os_resolve_sockaddr("localhost", 53, &a), 0);
    // Only the first byte is checked, since the whole 127 block is loopback and a system may map
    // localhost to another address in it.
    EXPECT_EQ(ntohl(a.addr_be) >> 24, 127u);
    EXPECT_EQ(a.port_be, htons(53));
    // The .invalid domain is reserved and never resolves. A failed lookup still fills in the
    // family and the port and sets the address to zero, so nothing is left over from the previous
    // call.
    EXPECT_EQ(qnet_os_resolve_sockaddr("no-such-host.invalid", 5, &a), -1);
    EXPECT_EQ(a.family, AF_INET);
    EXPECT_EQ(a.port_be, htons(5));
    EXPECT_EQ(a.addr_be, 0u);
    EXPECT_EQ(qnet_os_resolve_sockaddr("x", 1, nullptr), -1);
}

// Whatever follows the colon is replaced without being parsed, so "host:junk" is accepted here
// although the parser above would refuse such a port. An out-of-range port leaves the text as it
// was. For the buffer that is too small, a null after means that its contents are not checked.
TEST(QnetPlatform, EndpointSetPort) {
    struct Case {
        const char* before;
        size_t size;
        int port;
        int rc;
        const char* after;
    } cases[] = {
        {"1.2.3.4:7777", 64, 9000, 0, "1.2.3.4:9000"},
        {"", 64, 9000, 0, "0.0.0.0:9000"},
        {":7777", 64, 9000, 0, "0.0.0.0:9000"},
        {"hostname", 64, 9000, 0, "hostname:9000"},
        {"host:junk", 64, 9000, 0, "host:9000"},
        {"1.2.3.4:7777", 4, 9000, -1, nullptr},
        {"1.2.3.4:7777", 64, 0, -1, "1.2.3.4:7777"},
        {"1.2.3.4:7777", 64, 65536, -1, "1.2.3.4:7777"},
    };
    for (const Case& c : cases) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%s", c.before);
        // The function is told c.size and not the real 128 bytes, so the size of 4 tests its own
        // limit without risking an overrun.
        EXPECT_EQ(qnet_endpoint_set_port(buf, c.size, c.port), c.rc) << c.before;
        if (c.after) {
            EXPECT_STREQ(buf, c.after) << c.before;
        }
    }
    // A host longer than 63 characters is cut to 63.
    char buf[256];
    std::string longhost(100, 'h');
    std::snprintf(buf, sizeof buf, "%s:1", longhost.c_str());
    ASSERT_EQ(qnet_endpoint_set_port(buf, sizeof buf, 2), 0);
    EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":2");
    EXPECT_EQ(qnet_endpoint_set_port(nullptr, 64, 2), -1);
}

// Candidates hold their address in host byte order, hence the ntohl. This lets them be compared as
// plain numbers.
qnet_ipv4_candidate cand(const char* dotted, const char* name) {
    qnet_ipv4_candidate c{};
    in_addr a;
    inet_pton(AF_INET, dotted, &a);
    c.address = ntohl(a.s_addr);
    std::snprintf(c.name, sizeof c.name, "%s", name);
    return c;
}

// count receives the total found, which can exceed the 16 rows available, so the loop stops at
// whichever is smaller. The names, if asked for, line up with the returned addresses.
std::vector<std::string> listed(const std::vector<qnet_ipv4_candidate>& cands, uint32_t primary, int* count,
                                std::vector<std::string>* names = nullptr) {
    qnet_ipv4_row rows[16];
    *count = qnet_ipv4_normalize_candidates(cands.data(), cands.size(), primary, rows, 16);
    std::vector<std::string> out;
    for (int i = 0; i < *count && i < 16; ++i) {
        out.push_back(rows[i].address);
        if (names) names->push_back(rows[i].name);
    }
    return out;
}

TEST(QnetPlatform, CandidateRanking) {
    using V = std::vector<std::string>;
    int n;
    const std::vector<qnet_ipv4_candidate> three = {cand("10.0.0.5", "a"), cand("203.0.113.7", "b"),
                                                    cand("192.168.1.2", "c")};
    // Both private addresses come before the public one, and within a class the lower number comes
    // first.
    EXPECT_EQ(listed(three, 0, &n), (V{"10.0.0.5", "192.168.1.2", "203.0.113.7"}));
    EXPECT_EQ(listed(three, 0xCB007107u, &n), (V{"203.0.113.7", "10.0.0.5", "192.168.1.2"}));
    // Classes: private, shared, public, link-local, loopback; reserved dropped.
    const std::vector<qnet_ipv4_candidate> all = {
        cand("127.0.0.1", "lo"),   cand("169.254.3.4", "ll"), cand("8.8.4.4", "pub"),  cand("100.64.0.1", "cgn"),
        cand("172.31.0.1", "p2"),  cand("172.32.0.1", "pub2"), cand("0.1.2.3", "zero"), cand("224.0.0.1", "mc"),
        cand("255.255.255.255", "bc"), cand("100.128.0.1", "pub3")};
    EXPECT_EQ(listed(all, 0, &n), (V{"172.31.0.1", "100.64.0.1", "8.8.4.4", "100.128.0.1", "172.32.0.1",
                                     "169.254.3.4", "127.0.0.1"}));
    EXPECT_EQ(n, 7);
    // An address held by two interfaces is listed once, under the first name.
    std::vector<std::string> names;
    EXPECT_EQ(listed({cand("10.0.0.5", "wlan0"), cand("10.0.0.5", "eth0"), cand("10.0.0.6", "")}, 0, &n, &names),
              (V{"10.0.0.5", "10.0.0.6"}));
    // The first name is the first in alphabetical order, eth0 before wlan0, although wlan0 was
    // passed first. An empty name is replaced by a fixed text.
    EXPECT_EQ(names, (V{"eth0", "Unnamed interface"}));
    // Capacity 1 writes one row and counts them all.
    qnet_ipv4_row rows[2];
    // The pattern makes a write past the capacity visible in the second row.
    std::memset(rows, 0x5A, sizeof rows);
    EXPECT_EQ(qnet_ipv4_normalize_candidates(three.data(), 3, 0, rows, 1), 3);
    EXPECT_STREQ(rows[0].address, "10.0.0.5");
    EXPECT_EQ(uint8_t(rows[1].address[0]), 0x5A);
    // Null rows are allowed with a capacity of 0, which turns the call into a pure count. A null
    // pointer combined with a count or capacity of 1 is an error.
    EXPECT_EQ(qnet_ipv4_normalize_candidates(three.data(), 3, 0, nullptr, 0), 3);
    EXPECT_EQ(qnet_ipv4_normalize_candidates(nullptr, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(qnet_ipv4_normalize_candidates(nullptr, 1, 0, rows, 1), -1);
    EXPECT_EQ(qnet_ipv4_normalize_candidates(three.data(), 3, 0, nullptr, 1), -1);
}

TEST(QnetPlatform, FreePortProbe) {
    // A held port is skipped.
    uint16_t held_port = 0;
    qnet_socket held = bound_udp("0.0.0.0", 0, &held_port);
    ASSERT_TRUE(qnet_os_socket_valid(held));
    EXPECT_EQ(qnet_udp_port_available(held_port), 0);
    // The span counts the start port itself, so 32 ports end at held_port + 31. Other programs may
    // hold ports on this machine, so -1 is accepted as well and only the bounds are checked.
    int found = qnet_udp_find_free_port(held_port, 32);
    EXPECT_NE(found, int(held_port));
    if (found != -1) {
        EXPECT_GT(found, int(held_port));
        EXPECT_LT(found, int(held_port) + 32);
    }
    // A span of 1 tries the held port and nothing else.
    EXPECT_EQ(qnet_udp_find_free_port(held_port, 1), -1);
    qnet_os_socket_destroy(&held);
    EXPECT_EQ(held, QNET_INVALID_SOCKET);
    qnet_os_socket_destroy(&held);  // a second destroy does nothing
    // Start 65535 tries only 65535: held (by us or anyone), nothing is found.
    qnet_socket top = bound_udp("0.0.0.0", 65535);
    EXPECT_EQ(qnet_udp_find_free_port(65535, 32), -1);
    qnet_os_socket_destroy(&top);
    EXPECT_EQ(qnet_udp_port_available(0), 0);
    EXPECT_EQ(qnet_udp_port_available(65536), 0);
}

// In a network namespace of our own every port is free: the probe's exact
// start and span can be seen without touching the ports of other programs
// (7777 is the netplay default).
TEST(QnetPlatform, FreePortProbeInOwnNamespace) {
    OwnNetNamespace ns;
    // Without root the test is skipped, but as root a failure to create the namespace is an error
    // and cannot pass unnoticed as a skip.
    if (!ns.entered && geteuid() != 0) GTEST_SKIP() << ns.why;
    ASSERT_TRUE(ns.entered) << ns.why;
    // A start of 0 falls back to 7777, which is free here because the namespace is new.
    EXPECT_EQ(qnet_udp_find_free_port(0, 0), 7777);
    std::vector<qnet_socket> held;
    for (int p = 7777; p < 7777 + 32; ++p) held.push_back(bound_udp("0.0.0.0", uint16_t(p)));
    EXPECT_EQ(qnet_udp_find_free_port(0, 0), -1) << "span 0 tries 32 ports";
    // Ports 7777 to 7808 are held, so a span of 32 finds nothing and the 33rd port, 7809, is the
    // first free one.
    EXPECT_EQ(qnet_udp_find_free_port(7777, 33), 7777 + 32);
    qnet_os_socket_destroy(&held.back());
    // Negative values fall back to the same defaults as 0. The only port free within them is 7808,
    // released on the line above.
    EXPECT_EQ(qnet_udp_find_free_port(-3, -1), 7777 + 31);
    EXPECT_EQ(qnet_udp_find_free_port(70000, 1), -1) << "a start outside 1..65535 is 7777";
    // The search ends at 65535 and does not wrap round; a free start port is returned at once.
    EXPECT_EQ(qnet_udp_find_free_port(65535, 32), 65535);
    EXPECT_EQ(qnet_udp_find_free_port(65534, 32), 65534);
    // The last entry was destroyed earlier and is already invalid, so destroying it again has no
    // effect.
    for (auto& s : held) qnet_os_socket_destroy(&s);
}

TEST(QnetPlatform, RandomBytes) {
    EXPECT_EQ(qnet_os_random_bytes(nullptr, 0), 0);
    EXPECT_EQ(qnet_os_random_bytes(nullptr, 1), -1);
    std::vector<uint8_t> a(4096), b(4096);
    ASSERT_EQ(qnet_os_random_bytes(a.data(), a.size()), 0);
    ASSERT_EQ(qnet_os_random_bytes(b.data(), b.size()), 0);
    // Two independent draws of 4096 bytes practically never match, so equal buffers would mean a
    // broken source.
    EXPECT_NE(a, b);
    EXPECT_NE(a, std::vector<uint8_t>(4096, 0));
}

TEST(QnetPlatform, SleepAndClocks) {
    uint64_t t0 = now_ns();
    qnet_os_sleep_micros(1);
    // Only the lower bound is checked, because the scheduler may wake the thread much later than
    // asked.
    EXPECT_GE(now_ns() - t0, 1000u);
    t0 = now_ns();
    qnet_os_sleep_micros(0);
    qnet_os_sleep_micros(2000);
    EXPECT_GE(now_ns() - t0, 2000000u);
    uint64_t m = qnet_os_monotonic_ms();
    int64_t r = rbe_mono_ms();
    // The two clocks are read one after the other, so a difference of up to 2 ms is allowed.
    EXPECT_LE(std::llabs(int64_t(m) - r), 2);
    int64_t wall_s = int64_t(qnet_os_wall_ms() / 1000);
    EXPECT_LE(std::llabs(wall_s - int64_t(time(nullptr))), 2);

}

TEST(QnetPlatform, TestClockSeam) {
    uint64_t real_wall = qnet_os_wall_ms();
    qnet_os_test_clock_enable(5000);
    uint64_t wall0 = qnet_os_wall_ms();  // the wall clock as it stood, then moved by the test clock
    // The subtraction is unsigned: a wall clock that went backwards would wrap to a huge value and
    // fail.
    EXPECT_LE(wall0 - real_wall, 2000u);
    EXPECT_EQ(qnet_os_monotonic_ms(), 5000u);
    EXPECT_EQ(rbe_mono_ms(), 5000);
    uint64_t t0 = now_ns();
    // 90 seconds are 90,000,000 microseconds, which still fits in 32 bits. The real elapsed time
    // checked below must stay under one second.
    qnet_os_sleep_micros(90u * 1000u * 1000u);  // advances instead of sleeping
    EXPECT_LT(now_ns() - t0, 1000000000u);
    EXPECT_EQ(qnet_os_monotonic_ms(), 95000u);
    // Half a millisecond twice has to add up to one, so the test clock must keep the fraction
    // between calls.
    qnet_os_sleep_micros(500);
    qnet_os_sleep_micros(500);
    EXPECT_EQ(rbe_mono_ms(), 95001);
    // The clock now stands at 95001.999 ms and is rounded down. Since the start it has moved by
    // 90001 whole milliseconds, and the wall clock has to follow by the same amount.
    qnet_os_test_clock_advance_micros(999);
    EXPECT_EQ(qnet_os_monotonic_ms(), 95001u);
    EXPECT_EQ(qnet_os_wall_ms(), wall0 + 90001u);
    qnet_os_test_clock_disable();
    // The wall clock is back at real time, without the 90 seconds that were only simulated.
    EXPECT_LE(qnet_os_wall_ms() - real_wall, 2000u);
    EXPECT_NE(qnet_os_monotonic_ms(), 95001u);
}

TEST(QnetPlatform, DatagramSockets) {
    uint16_t port = 0;
    qnet_socket rx = bound_udp("127.0.0.1", 0, &port);
    qnet_socket tx = bound_udp("127.0.0.1", 0);
    ASSERT_TRUE(qnet_os_socket_valid(rx) && qnet_os_socket_valid(tx));
    // Without this the receive on the empty queue below would block for ever.
    ASSERT_EQ(qnet_os_set_nonblocking(rx), 0);
    EXPECT_EQ(qnet_os_setsockopt_reuseaddr(rx, 1), 0);
    EXPECT_EQ(qnet_os_setsockopt_broadcast(rx, 0), 0);
    EXPECT_EQ(qnet_os_setsockopt_recvbuf(rx, 262144), 0);
    char buf[64];
    // 7 is neither of the two valid answers, so both the 1 and the later 0 are known to have been
    // written by the call.
    int32_t wb = 7;
    EXPECT_EQ(qnet_os_recvfrom(rx, buf, sizeof buf, nullptr, &wb), -1);
    EXPECT_EQ(wb, 1) << "an empty queue is a would-block";
    // A negative timeout returns at once here, whereas the system's own poll would wait without
    // limit.
    EXPECT_EQ(qnet_os_poll_recv(rx, -5), 0);
    qnet_sockaddr to;
    ASSERT_EQ(qnet_os_resolve_sockaddr("127.0.0.1", port, &to), 0);
    ASSERT_EQ(qnet_os_sendto(tx, "hello", 5, &to), 5);
    // Waits up to a second for the datagram, so the nonblocking receive that follows does not
    // depend on timing.
    EXPECT_EQ(qnet_os_poll_recv(rx, 1000), 1);
    qnet_sockaddr from;
    ASSERT_EQ(qnet_os_recvfrom(rx, buf, sizeof buf, &from, &wb), 5);
    EXPECT_EQ(wb, 0);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(from.family, AF_INET);
    EXPECT_EQ(ntohl(from.addr_be), 0x7F000001u);
    EXPECT_EQ(qnet_os_poll_recv(QNET_INVALID_SOCKET, 0), -1);
    EXPECT_EQ(qnet_os_socket_valid(QNET_INVALID_SOCKET), 0);
    qnet_os_socket_destroy(&rx);
    qnet_os_socket_destroy(&tx);
    qnet_os_socket_destroy(nullptr);
}

// The machine's listing in a namespace this test builds: a veth pair up with
// private, public and shared addresses and a default route, a pair left down.
TEST(QnetPlatform, EnumerateInNamespace) {
    OwnNetNamespace ns;
    if (!ns.entered && geteuid() != 0) GTEST_SKIP() << ns.why;
    ASSERT_TRUE(ns.entered) << "as root the listing must run: " << ns.why;
    qnet_ipv4_row rows[8];
    EXPECT_EQ(qnet_ipv4_enumerate(rows, 8), 0) << "no adapter up: loopback is down in a new namespace";
    const std::vector<std::vector<std::string>> setup = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "link", "add", "qa", "type", "veth", "peer", "name", "qb"},
        {"ip", "link", "add", "qc", "type", "veth", "peer", "name", "qd"},
        {"ip", "addr", "add", "10.0.0.5/24", "dev", "qa"},
        {"ip", "addr", "add", "203.0.113.7/24", "dev", "qa"},
        {"ip", "addr", "add", "192.168.1.2/24", "dev", "qb"},
        {"ip", "addr", "add", "10.0.0.5/32", "dev", "qb"},
        {"ip", "addr", "add", "172.16.0.1/24", "dev", "qc"},
        {"ip", "link", "set", "qa", "up"},
        {"ip", "link", "set", "qb", "up"},
        {"ip", "route", "add", "default", "via", "203.0.113.1", "dev", "qa"},
    };
    for (const auto& cmd : setup)
        ASSERT_TRUE(run(cmd)) << "cannot configure the test namespace with ip(8) (iproute2): " << cmd[1] << " "
                              << cmd[2] << " " << cmd[3];
    // Wait for the pair's carrier (RUNNING) to come up.
    int count = 0;
    // Tries up to 200 times with 10 ms between, about two seconds in all, and stops as soon as
    // four addresses are seen.
    for (int i = 0; i < 200 && (count = qnet_ipv4_enumerate(rows, 8)) < 4; ++i) qnet_os_sleep_micros(10000);
    ASSERT_EQ(count, 4);
    const char* want[4][2] = {
        {"203.0.113.7", "qa"}, {"10.0.0.5", "qa"}, {"192.168.1.2", "qb"}, {"127.0.0.1", "lo"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(rows[i].address, want[i][0]) << i;
        EXPECT_STREQ(rows[i].name, want[i][1]) << i;
    }
    // The second row lies beyond the capacity of 1 and serves only as a guard.
    qnet_ipv4_row one[2];
    std::memset(one, 0x5A, sizeof one);
    EXPECT_EQ(qnet_ipv4_enumerate(one, 1), 4);
    EXPECT_STREQ(one[0].address, "203.0.113.7");
    EXPECT_EQ(uint8_t(one[1].address[0]), 0x5A) << "rows past the capacity are not written";
    EXPECT_EQ(qnet_ipv4_enumerate(nullptr, 0), 4);
    EXPECT_EQ(qnet_ipv4_enumerate(nullptr, 1), -1);
    // Without the default route there is no primary address: plain class order.
    ASSERT_TRUE(run({"ip", "route", "del", "default"}));
    ASSERT_EQ(qnet_ipv4_enumerate(rows, 8), 4);
    EXPECT_STREQ(rows[0].address, "10.0.0.5");
    EXPECT_STREQ(rows[2].address, "203.0.113.7");
}

}  // namespace
