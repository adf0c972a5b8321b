// Reachability on loopback, each test in its own network namespace with only
// loopback up: STUN discovery, the port mapping's binding, environment
// switches and STUN step, the host probe and the relay's host and guest work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_host_relay.h"
#include "net/services/qnet_stun.h"
#include "tests/net/services/netns_util.h"
#include "tests/net/services/udp_responder.h"

namespace {

// Held in host byte order with the first octet in the top byte.
constexpr uint32_t kPublic = (198u << 24) | (51u << 16) | (100u << 8) | 7u;  // 198.51.100.7

// Matches a bare 20-byte STUN header of type 0x0001. A request that carried attributes would be
// longer, and the server below would leave it unanswered.
bool is_stun_request(const std::string& d) { return d.size() == 20 && d[0] == 0 && d[1] == 1; }

// A STUN server reporting 198.51.100.7 and the sender's own port.
UdpResponder::Handler stun_server(bool other_port = false) {
    // The flag is captured by value because the handler outlives this function. An empty reply
    // list means silence, and the source port is turned to host order before it is reported back.
    return [other_port](const std::string& d, const sockaddr_in& from) -> std::vector<UdpResponder::Reply> {
        if (!is_stun_request(d)) return {};
        return {{stun_answer(d, kPublic, ntohs(from.sin_port)), other_port}};
    };
}

// Init runs first so that the fields not set here hold their defaults. The host is a string
// literal, so the returned copy stays valid.
qnet_external_ipv4_config config(const UdpResponder& r, int32_t timeout_ms = 750) {
    qnet_external_ipv4_config c;
    qnet_external_ipv4_config_init(&c);
    c.host = "127.0.0.1";
    c.port = r.port;
    c.timeout_ms = timeout_ms;
    return c;
}

class Reach : public testing::Test {
protected:
    void SetUp() override {
        QNET_TEST_NETNS_OR_SKIP();
        // Tests set these variables and do not restore them, so each test starts by clearing what
        // an earlier one or the shell left behind.
        unsetenv("QNET_HOST_RELAY_ENDPOINT");
        unsetenv("QNET_HOST_RELAY_NO_ROUTER");
    }
    // Runs after a failed assertion too, so a test that stops early cannot leave its fake clock on
    // for the next one.
    void TearDown() override { qnet_os_test_clock_disable(); }
};

TEST_F(Reach, DiscoverGetsTheAddress) {
    UdpResponder server(stun_server());
    const qnet_external_ipv4_config c = config(server);
    // Sixteen bytes hold the longest dotted address, 15 characters, and its terminator.
    char out[16];
    EXPECT_EQ(qnet_external_ipv4_discover(&c, out, sizeof out), 0);
    EXPECT_STREQ(out, "198.51.100.7");
    // The address needs 13 bytes with its terminator. Too small a buffer is an argument error, -1,
    // like a null or zero-sized one, and not a cut-off address.
    char tiny[7];
    EXPECT_EQ(qnet_external_ipv4_discover(&c, tiny, sizeof tiny), -1);
    EXPECT_EQ(qnet_external_ipv4_discover(&c, nullptr, 16), -1);
    EXPECT_EQ(qnet_external_ipv4_discover(&c, out, 0), -1);

    // The mapping of one bound port.
    const int port = qnet_udp_find_free_port(20000, 100);
    ASSERT_GT(port, 0);
    const std::string bind = "127.0.0.1:" + std::to_string(port);
    char ep[32];
    EXPECT_EQ(qnet_external_udp_endpoint_discover(&c, bind.c_str(), ep, sizeof ep), 0);
    // The server echoes the sender's port, so this equality shows that the request left from the
    // requested bind port and not from an ephemeral one.
    EXPECT_EQ(std::string(ep), "198.51.100.7:" + std::to_string(port));
    // The bind text must name a concrete port: port 0, empty text and text without an address all
    // give -1.
    EXPECT_EQ(qnet_external_udp_endpoint_discover(&c, "127.0.0.1:0", ep, sizeof ep), -1);
    EXPECT_EQ(qnet_external_udp_endpoint_discover(&c, "", ep, sizeof ep), -1);
    EXPECT_EQ(qnet_external_udp_endpoint_discover(&c, "nonsense", ep, sizeof ep), -1);
}

TEST_F(Reach, DiscoverIgnoresOtherSendersAndReportsSilenceOrGarbage) {
    // The codes tell two failures apart: -4 when no acceptable answer came before the timeout, -5
    // when an answer to this very request was unusable.
    const struct {
        const char* name;
        UdpResponder::Handler handler;
        int result;
    } rows[] = {
        {"reply from another port", stun_server(true), -4},
        {"silent", [](const std::string&, const sockaddr_in&) { return std::vector<UdpResponder::Reply>{}; }, -4},
        {"malformed", [](const std::string& d, const sockaddr_in&) -> std::vector<UdpResponder::Reply> {
             return {{stun_answer(d, (224u << 24) | 1u, 5000)}};
         },
         -5},
        {"foreign transaction", [](const std::string& d, const sockaddr_in&) -> std::vector<UdpResponder::Reply> {
             std::string other = d;
             // Byte 10 lies in the transaction id, bytes 8 to 19 of the header. With one byte
             // changed the answer belongs to somebody else's request, so it counts as silence and
             // not as malformed.
             other[10] ^= 0x55;
             return {{stun_answer(other, kPublic, 5000)}};
         },
         -4},
    };
    for (const auto& r : rows) {
        UdpResponder server(r.handler);
        // No fake clock runs here, so the silent rows wait out the timeout in real time; 300 ms
        // keeps them short.
        const qnet_external_ipv4_config c = config(server, 300);
        char out[16];
        EXPECT_EQ(qnet_external_ipv4_discover(&c, out, sizeof out), r.result) << r.name;
    }
    // The unconfigured default names a reserved host and contacts nobody.
    qnet_external_ipv4_config c;
    qnet_external_ipv4_config_init(&c);
    EXPECT_STREQ(c.host, "stun.vorlen.invalid");
    EXPECT_EQ(c.port, 19302);
    EXPECT_EQ(c.timeout_ms, 750);
    char out[16];
    EXPECT_EQ(qnet_external_ipv4_discover(&c, out, sizeof out), -2);
    // A null config ends with the same -2 as the untouched defaults.
    EXPECT_EQ(qnet_external_ipv4_discover(nullptr, out, sizeof out), -2);
}

TEST_F(Reach, DiscoverSpacesItsRequestsOnTheClock) {
    UdpResponder silent([](const std::string&, const sockaddr_in&) { return std::vector<UdpResponder::Reply>{}; });
    // Nothing in this test advances the clock, so the 1000 ms measured below come from the waiting
    // inside the discovery call itself.
    qnet_os_test_clock_enable(0);
    const qnet_external_ipv4_config c = config(silent, 5000);  // capped at 1000
    char out[16];
    const uint64_t t0 = qnet_os_monotonic_ms();
    EXPECT_EQ(qnet_external_ipv4_discover(&c, out, sizeof out), -4);
    EXPECT_EQ(qnet_os_monotonic_ms() - t0, 1000u);
    // The fake clock does not hurry the responder, which gets up to 500 ms of real time to count
    // the datagrams.
    for (int i = 0; i < 100 && silent.received < 3; ++i) usleep(5000);
    // A little longer, so that an unwanted fourth request would also be counted before the check.
    usleep(20000);
    EXPECT_EQ(silent.received, 3) << "requests at 0, 250 and 750 ms";
}

TEST_F(Reach, PortBindingFirstFreeAndTaken) {
    std::vector<qnet_socket> taken;
    // Occupies 7777 to 7780, which makes 7781 the first free port of the automatic search.
    for (uint16_t p = 7777; p <= 7780; ++p) {
        qnet_socket s = qnet_os_socket_create_dgram();
        qnet_sockaddr a;
        qnet_os_resolve_sockaddr(nullptr, p, &a);
        ASSERT_EQ(qnet_os_bind(s, &a), 0);
        taken.push_back(s);
    }
    setenv("QNET_HOST_RELAY_ENDPOINT", "203.0.113.1:7781", 1);
    qnet_host_port* port = nullptr;
    // Port 0 asks for the first free port from 7777 upward.
    ASSERT_EQ(qnet_host_port_open(&port, 0, nullptr, 1), 0);
    qnet_host_port_status_info st;
    qnet_host_port_status(port, &st);
    EXPECT_EQ(st.port, 7781);
    qnet_host_port* second = nullptr;
    // An explicitly requested port gets no such search: if it is taken, the call fails with -2 and
    // leaves the output pointer null.
    EXPECT_EQ(qnet_host_port_open(&second, 7777, nullptr, 1), -2);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(qnet_host_port_open(nullptr, 0, nullptr, 1), -1);
    char gateway[32];
    EXPECT_EQ(qnet_hr_default_gateway(gateway, sizeof gateway), 0) << "only loopback: no default route";
    qnet_host_port_release(&port);
    EXPECT_EQ(port, nullptr);
    // Iterates by reference because destroy takes the address of the socket.
    for (qnet_socket& s : taken) qnet_os_socket_destroy(&s);
}

// Stands in for the lobby connection: it keeps each message and can refuse the next few sends.
struct SendLog {
    std::vector<std::string> sent;
    int fail_next = 0;
    // Static, so that it fits the plain function pointer in the relay input; the object itself
    // arrives through the user pointer.
    static int send(const char* json, void* user) {
        auto* self = static_cast<SendLog*>(user);
        // Recorded before the outcome is decided, so refused sends count in the log as well. The
        // tests below rely on this to see retries.
        self->sent.push_back(json);
        if (self->fail_next > 0) {
            --self->fail_next;
            return -1;
        }
        return 0;
    }
};

TEST_F(Reach, RelayRetriesATakenPortEveryFiveSeconds) {
    // A start value other than zero, so that an absolute retry time can be told from a plain
    // interval.
    qnet_os_test_clock_enable(100000);
    qnet_socket blocker = qnet_os_socket_create_dgram();
    qnet_sockaddr a;
    qnet_os_resolve_sockaddr(nullptr, 7790, &a);
    ASSERT_EQ(qnet_os_bind(blocker, &a), 0);
    setenv("QNET_HOST_RELAY_ENDPOINT", "203.0.113.1:7790", 1);
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    // The second field selects the work: 1 makes the relay a host (mode 1), 0 together with a
    // probe target makes it a guest (mode 2).
    qnet_host_relay_input in{1, 1, 7790, nullptr, nullptr, SendLog::send, &log};
    qnet_host_relay_update(relay, &in);
    qnet_host_relay_status_info st;
    qnet_host_relay_status(relay, &st);
    EXPECT_EQ(st.mode, 1);
    EXPECT_STREQ(st.status.message, "UDP port 7790 is in use; retrying.");
    // The retry time is absolute: 100000 plus 5000 ms.
    EXPECT_EQ(relay->port_retry_ms, 105000u);
    // The port is freed before the retry time, so only the timer can keep the next update from
    // binding it.
    qnet_os_socket_destroy(&blocker);
    // Brings the clock to 104999, one millisecond early. The next step reaches 105000 exactly, and
    // at equality the attempt is made.
    qnet_os_test_clock_advance_micros(4999 * 1000);
    qnet_host_relay_update(relay, &in);
    EXPECT_EQ(relay->port, nullptr) << "no attempt before the retry time";
    qnet_os_test_clock_advance_micros(1000);
    qnet_host_relay_update(relay, &in);
    ASSERT_NE(relay->port, nullptr);
    qnet_host_relay_status(relay, &st);
    EXPECT_STREQ(st.status.method, "env");
    EXPECT_STREQ(st.status.message, "Advertising QNET_HOST_RELAY_ENDPOINT (test override).");
    qnet_host_relay_destroy(&relay);
    EXPECT_EQ(relay, nullptr);
}

TEST_F(Reach, EndpointIsAdvertisedOnceAndResentAfterAFailedSend) {
    setenv("QNET_HOST_RELAY_ENDPOINT", "203.0.113.5:7777", 1);
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    log.fail_next = 1;
    qnet_host_relay_input in{1, 1, 0, nullptr, nullptr, SendLog::send, &log};
    // More updates than needed: one for the refused send, one for the repeat, and the rest to show
    // that a delivered endpoint is not sent again.
    for (int i = 0; i < 4; ++i) qnet_host_relay_update(relay, &in);
    const std::string msg = R"({"op":"set_host_endpoint","host_endpoint":"203.0.113.5:7777"})";
    ASSERT_EQ(log.sent.size(), 2u) << "failed once, sent again, then never";
    EXPECT_EQ(log.sent[0], msg);
    EXPECT_EQ(log.sent[1], msg);
    qnet_host_relay_status_info st;
    qnet_host_relay_status(relay, &st);
    EXPECT_STREQ(st.advertised_endpoint, "203.0.113.5:7777");
    // Done describes the search for an endpoint, which the override completes without a router or
    // STUN.
    EXPECT_EQ(st.status.done, 1);
    EXPECT_STREQ(st.status.step, "done");
    // After leave and a new mapping with a new endpoint it is advertised again.
    qnet_host_relay_leave(relay);
    qnet_host_relay_status(relay, &st);
    // Leaving forgets the advertised endpoint as well as the mode; going inactive, further down,
    // keeps it.
    EXPECT_EQ(st.mode, 0);
    EXPECT_STREQ(st.advertised_endpoint, "");
    setenv("QNET_HOST_RELAY_ENDPOINT", "203.0.113.6:7777", 1);
    // Two updates but only one new message, because the second finds the endpoint already
    // advertised.
    qnet_host_relay_update(relay, &in);
    qnet_host_relay_update(relay, &in);
    ASSERT_EQ(log.sent.size(), 3u);
    EXPECT_EQ(log.sent[2], R"({"op":"set_host_endpoint","host_endpoint":"203.0.113.6:7777"})");
    // Inactive: the mapping goes, status and advertised endpoint stay.
    in.active = 0;
    qnet_host_relay_update(relay, &in);
    qnet_host_relay_status(relay, &st);
    // Going inactive gives the port back while the relay object lives on and can be updated again.
    EXPECT_EQ(relay->port, nullptr);
    EXPECT_EQ(st.mode, 0);
    EXPECT_STREQ(st.advertised_endpoint, "203.0.113.6:7777");
    qnet_host_relay_destroy(&relay);
}

TEST_F(Reach, StunFromTheGameSocketAndNoRouterSwitch) {
    // Only "1" turns the router steps off; "0" counts as not set.
    for (const char* no_router : std::initializer_list<const char*>{"1", "0", nullptr}) {
        SCOPED_TRACE(no_router ? no_router : "(unset)");
        // The variable must be set or removed in each round, since the value of the round before
        // is still in the environment.
        if (no_router) setenv("QNET_HOST_RELAY_NO_ROUTER", no_router, 1);
        else unsetenv("QNET_HOST_RELAY_NO_ROUTER");
        UdpResponder server(stun_server());
        qnet_host_port* port = nullptr;
        ASSERT_EQ(qnet_host_port_open(&port, 0, server.endpoint().c_str(), 1), 0);
        EXPECT_EQ(port->router_allowed, no_router && no_router[0] == '1' ? 0 : 1);
        qnet_host_port_status_info st{};
        // Only loopback here: the router steps fail at once and STUN follows.
        for (int i = 0; i < 300 && !st.done; ++i) {
            qnet_host_port_pump(port);
            qnet_host_port_status(port, &st);
            usleep(2000);
        }
        EXPECT_STREQ(st.method, "stun");
        // The server reports the port it saw, so equality with the bound port proves that STUN
        // used the game socket. A query from another socket would learn a mapping that players
        // cannot use.
        EXPECT_EQ(std::string(st.endpoint), "198.51.100.7:" + std::to_string(st.port));
        EXPECT_EQ(std::string(st.message),
                  "No UPnP or NAT-PMP router answered. Players reach you only if UDP port " + std::to_string(st.port) +
                      " is forwarded to this machine; otherwise the lobby server relays the match.");
        qnet_host_port_release(&port);
    }
}

TEST_F(Reach, StunSilenceGivesNoAddressAfterThreeRequests) {
    // Without router steps STUN begins at once, which the timing checks below depend on.
    setenv("QNET_HOST_RELAY_NO_ROUTER", "1", 1);
    qnet_os_test_clock_enable(0);
    // Answers only from another port: ignored like silence.
    UdpResponder server(stun_server(true));
    qnet_host_port* port = nullptr;
    ASSERT_EQ(qnet_host_port_open(&port, 0, server.endpoint().c_str(), 1), 0);
    qnet_host_port_status_info st{};
    int updates = 0;
    for (; updates < 200 && !st.done; ++updates) {
        qnet_host_port_pump(port);
        qnet_host_port_status(port, &st);
        // Real time for the stray answers to arrive, so that they are truly seen and ignored
        // before the fake clock moves on.
        usleep(1000);
        qnet_os_test_clock_advance_micros(50 * 1000);
    }
    EXPECT_EQ(port->stun_sends, 3);
    EXPECT_STREQ(st.method, "");
    EXPECT_STREQ(st.endpoint, "");
    EXPECT_STREQ(st.message, "Could not find a public address for this machine: the lobby server will relay the match.");
    // Each round advances the clock by 50 ms, including the round that finishes. A finish seen at
    // 1500 is the 31st pump, and the clock then reads 1550.
    EXPECT_EQ(qnet_os_monotonic_ms(), (uint64_t)updates * 50) << "done 1.5 s after the first request";
    EXPECT_GE(qnet_os_monotonic_ms(), 1500u);
    EXPECT_LE(qnet_os_monotonic_ms(), 1550u);
    qnet_host_port_release(&port);
}

// Sends raw datagrams to the host port and collects what comes back: until
// `expected` answers came (5 s at most), then 50 ms more for any extra one.
std::vector<std::string> exchange(qnet_host_port* port, const std::vector<std::string>& datagrams, size_t expected) {
    qnet_socket s = qnet_os_socket_create_dgram();
    qnet_sockaddr any, to;
    // Port 0 lets the system choose the sender's port.
    qnet_os_resolve_sockaddr("127.0.0.1", 0, &any);
    qnet_os_bind(s, &any);
    // The receive loop below ends on the first negative result, so the socket must not block.
    qnet_os_set_nonblocking(s);
    qnet_os_resolve_sockaddr("127.0.0.1", port->status.port, &to);
    // All datagrams go out before the first pump and wait in the host socket's queue, so one pump
    // may find several.
    for (const std::string& d : datagrams) qnet_os_sendto(s, d.data(), (int32_t)d.size(), &to);
    std::vector<std::string> got;
    int extra = 25;
    for (int i = 0; i < 2500 && extra > 0; ++i) {
        // The countdown of 25 rounds of 2 ms starts only when enough answers are in; until then
        // the 2500 rounds give the 5 s limit.
        if (got.size() >= expected) --extra;
        // The host has no thread of its own here: without this call it would never read a probe.
        qnet_host_port_pump(port);
        // Larger than the 256-byte answer limit, so that an answer that broke it would arrive
        // uncut.
        char buf[512];
        int n;
        while ((n = qnet_os_recvfrom(s, buf, sizeof buf, nullptr, nullptr)) >= 0) got.emplace_back(buf, (size_t)n);
        usleep(2000);
    }
    qnet_os_socket_destroy(&s);
    return got;
}

TEST_F(Reach, HostAnswersProbes) {
    setenv("QNET_HOST_RELAY_ENDPOINT", "203.0.113.1:7777", 1);
    qnet_host_port* port = nullptr;
    ASSERT_EQ(qnet_host_port_open(&port, 0, nullptr, 1), 0);
    // The acknowledgement prefix is 21 characters: a nonce of 234 gives 255 bytes, while this one
    // would give 261. The host drops such a probe and does not shorten the nonce.
    const std::string long_nonce(240, '7');
    const std::vector<std::string> got =
        exchange(port, {"PELTA_HOSTPROBE1 42", "PELTA_HOSTPROBE1 ", "PELTA_HOSTPROBE2 43", "PELTA_HOSTPROBE1 " + long_nonce,
                        "PELTA_HOSTPROBE1 " + long_nonce.substr(0, 234)},
                 2);
    // Stops here on a wrong count, because the next lines index both answers.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "PELTA_HOSTPROBE1_ACK 42");
    EXPECT_EQ(got[1], "PELTA_HOSTPROBE1_ACK " + long_nonce.substr(0, 234)) << "answers stay under 256 bytes";
    // Counts answers, not datagrams: the empty nonce, the other prefix and the overlong nonce add
    // nothing.
    EXPECT_EQ(port->probe_acks, 2u);
    qnet_host_port_release(&port);
}

TEST_F(Reach, ProbeCountsOnlyItsOwnAck) {
    // A host that acknowledges every probe with a wrong nonce.
    UdpResponder liar([](const std::string& d, const sockaddr_in&) -> std::vector<UdpResponder::Reply> {
        // The probe prefix is 17 characters, so the rest is the nonce. For nonce 42 the answers
        // are 142 and 420, which catch a comparison that looks only at the end or only at the
        // beginning.
        return {{"PELTA_HOSTPROBE1_ACK 1" + d.substr(17)}, {"PELTA_HOSTPROBE1_ACK " + d.substr(17) + "0"}};
    });
    UdpResponder honest([](const std::string& d, const sockaddr_in&) -> std::vector<UdpResponder::Reply> {
        return {{"PELTA_HOSTPROBE1_ACK " + d.substr(17)}};
    });
    qnet_os_test_clock_enable(0);
    qnet_host_probe* probe = nullptr;
    // A try count of 0 selects the default of 6.
    ASSERT_EQ(qnet_host_probe_open(&probe, liar.endpoint().c_str(), 0), 0);
    EXPECT_EQ(probe->tries, 6);
    int r = 0;
    uint64_t gave_up_at = 0;
    // Pump returns 0 while waiting, 1 once acknowledged and -1 after giving up.
    for (int i = 0; i < 200 && r == 0; ++i) {
        r = qnet_host_probe_pump(probe);
        usleep(1000);
        // Advanced only while the probe is pending, so the clock still shows the moment it gave
        // up.
        if (r == 0) qnet_os_test_clock_advance_micros(100 * 1000);
        gave_up_at = qnet_os_monotonic_ms();
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(probe->sent, 6);
    // Sends fall at 0, 400 and so on to 2000; the last one also gets its 400 ms before the probe
    // fails at 2400.
    EXPECT_EQ(gave_up_at, 2400u) << "six sends 400 ms apart";
    qnet_host_probe_close(&probe);
    EXPECT_EQ(probe, nullptr);

    ASSERT_EQ(qnet_host_probe_open(&probe, honest.endpoint().c_str(), 6), 0);
    r = 0;
    // The fake clock stands still here, so the first send must be enough and no timeout can
    // interfere.
    for (int i = 0; i < 200 && r == 0; ++i) {
        r = qnet_host_probe_pump(probe);
        usleep(2000);
    }
    EXPECT_EQ(r, 1);
    qnet_host_probe_close(&probe);
    // A missing port, port 0, empty text and a name that does not resolve all fail at opening,
    // before any probe is sent.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:0", "", "no-such-host.invalid:5"})
        EXPECT_EQ(qnet_host_probe_open(&probe, bad, 6), -1) << bad;
    EXPECT_EQ(qnet_host_probe_pump(nullptr), -1);
}

TEST_F(Reach, GuestReportsPathsWithTheirRetryTimes) {
    setenv("QNET_HOST_RELAY_ENDPOINT", "203.0.113.1:7777", 1);
    qnet_os_test_clock_enable(1000000);
    qnet_host_port* host = nullptr;
    ASSERT_EQ(qnet_host_port_open(&host, 0, nullptr, 1), 0);
    const std::string target = "127.0.0.1:" + std::to_string(host->status.port);
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    qnet_host_relay_input in{1, 0, 0, target.c_str(), nullptr, SendLog::send, &log};
    qnet_host_relay_status_info st{};
    // One thread plays both sides: the relay update sends the probe, the host pump acknowledges
    // it, and a later update reads the answer and reports.
    for (int i = 0; i < 200 && st.path_reports == 0; ++i) {
        qnet_host_relay_update(relay, &in);
        qnet_host_port_pump(host);
        qnet_host_relay_status(relay, &st);
        usleep(1000);
    }
    EXPECT_EQ(st.mode, 2);
    EXPECT_STREQ(st.last_path, "direct");
    EXPECT_STREQ(st.probe_target, target.c_str());
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0], R"({"op":"path_report","path":"direct"})");
    // The clock did not move during the loop, so the 45 s can be checked exactly.
    EXPECT_EQ(relay->probe_retry_ms, qnet_os_monotonic_ms() + 45000);
    // Nothing more until the server clears the path.
    qnet_host_relay_update(relay, &in);
    // A recorded path blocks new probing, so the relay opens nothing here.
    EXPECT_EQ(relay->probe, nullptr);
    qnet_host_relay_path_cleared(relay);
    qnet_host_relay_status(relay, &st);
    EXPECT_STREQ(st.last_path, "");
    // Clearing also drops the 45 s wait; otherwise this update would have to leave the probe
    // closed.
    qnet_host_relay_update(relay, &in);
    EXPECT_NE(relay->probe, nullptr) << "probes again at once";

    // The host goes away: six unanswered probes report "fail", retried in 20 s.
    qnet_host_port_release(&host);
    // The relay resets its probe pointer when the attempt ends, which ends this loop after the
    // last unanswered send has timed out.
    while (relay->probe) {
        qnet_host_relay_update(relay, &in);
        qnet_os_test_clock_advance_micros(100 * 1000);
    }
    ASSERT_EQ(log.sent.size(), 2u);
    EXPECT_EQ(log.sent[1], R"({"op":"path_report","path":"fail"})");
    qnet_host_relay_status(relay, &st);
    EXPECT_STREQ(st.last_path, "fail");
    EXPECT_EQ(st.path_reports, 2u);
    // The loop advanced the clock once more after the report, so those 100 ms are taken off.
    EXPECT_EQ(relay->probe_retry_ms, qnet_os_monotonic_ms() - 100 + 20000);

    // A failed send records no path, only the retry time.
    log.fail_next = 1;
    // From 100 ms past the report this goes to 20100 ms past it, beyond the retry time, so the
    // next update opens a probe.
    qnet_os_test_clock_advance_micros(20000 * 1000);
    // The log also records the refused send, so its third entry marks the moment the report was
    // attempted.
    while (log.sent.size() < 3) {
        qnet_host_relay_update(relay, &in);
        qnet_os_test_clock_advance_micros(100 * 1000);
    }
    qnet_host_relay_status(relay, &st);
    EXPECT_EQ(st.path_reports, 2u);
    // An empty target ends the guest work.
    in.probe_target = nullptr;
    qnet_host_relay_update(relay, &in);
    qnet_host_relay_status(relay, &st);
    EXPECT_EQ(st.probing, 0);
    EXPECT_STREQ(st.probe_target, "");
    qnet_host_relay_destroy(&relay);
}

TEST_F(Reach, GuestRetriesAProbeThatCannotOpenAfterTwentySeconds) {
    qnet_os_test_clock_enable(50000);
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    qnet_host_relay_input in{1, 0, 0, "no-such-host.invalid:7777", nullptr, SendLog::send, &log};
    qnet_host_relay_update(relay, &in);
    EXPECT_EQ(relay->probe, nullptr);
    // 50000 plus the same 20 s as after a failed probe.
    EXPECT_EQ(relay->probe_retry_ms, 70000u);
    qnet_host_relay_status_info st;
    qnet_host_relay_status(relay, &st);
    EXPECT_EQ(st.mode, 2);
    EXPECT_EQ(st.probing, 0);
    // The target is remembered although the probe could not open.
    EXPECT_STREQ(st.probe_target, "no-such-host.invalid:7777");
    // A probe that never opened says nothing about the path, so no "fail" report goes to the
    // server.
    EXPECT_TRUE(log.sent.empty());
    qnet_host_relay_destroy(&relay);
    // A null relay reads as all zero; null arguments do nothing.
    std::memset(&st, 0x55, sizeof st);
    qnet_host_relay_status(nullptr, &st);
    EXPECT_EQ(st.mode, 0);
    EXPECT_STREQ(st.probe_target, "");
    qnet_host_relay_update(nullptr, &in);
    qnet_host_relay_path_cleared(nullptr);
    qnet_host_relay_release_port(nullptr);
    qnet_host_relay_leave(nullptr);
    qnet_host_relay_destroy(nullptr);
}

}  // namespace
