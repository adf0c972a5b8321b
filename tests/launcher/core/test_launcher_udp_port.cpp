// The launcher's UDP port probe and endpoint texts, run side by side with the
// netplay OS layer they forward to (one table, both implementations), so the
// two stay one rule. Probes run in a network namespace of their own, where
// every port is free until the test holds it (root; skipped otherwise).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/core/launcher_udp_port.h"
#include "net/core/qnet_platform.h"
#include "tests/net/services/netns_util.h"

namespace {

struct ProbeImpl {
    const char *name;
    int (*available)(int);
    int (*find_free)(int, int);
    int (*set_port)(char *, std::size_t, int);
};

const ProbeImpl kImpls[] = {
    {"launcher", launcher_udp_port_available, launcher_udp_find_free_port, launcher_endpoint_set_port},
    {"qnet", qnet_udp_port_available, qnet_udp_find_free_port, qnet_endpoint_set_port},
};

// Holds UDP ports on 0.0.0.0 until destroyed.
struct HeldPorts {
    std::vector<qnet_socket> sockets;
    bool hold(int port) {
        qnet_socket s = qnet_os_socket_create_dgram();
        qnet_sockaddr a;
        if (qnet_os_resolve_sockaddr(nullptr, uint16_t(port), &a) != 0 || qnet_os_bind(s, &a) != 0) {
            qnet_os_socket_destroy(&s);
            return false;
        }
        sockets.push_back(s);
        return true;
    }
    bool hold_range(int first, int last) {
        for (int p = first; p <= last; ++p)
            if (!hold(p)) return false;
        return true;
    }
    ~HeldPorts() {
        for (qnet_socket &s : sockets) qnet_os_socket_destroy(&s);
    }
};

TEST(LauncherUdpPort, StartupAnswersZeroThenOne) {
    // The probes call it first in other tests of this process, so only the
    // "later" answer is certain here; the first-call answer is seen in a
    // child of its own.
    pid_t pid = fork();
    if (pid == 0) _exit(viz_net_startup() == 0 && viz_net_startup() == 1 && viz_net_startup() == 1 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    viz_net_startup();
    EXPECT_EQ(viz_net_startup(), 1);
}

TEST(LauncherUdpPort, ProbeCasesInOwnNamespace) {
    QNET_TEST_NETNS_OR_SKIP();
    struct Case {
        const char *what;
        int hold_first, hold_last;  // 0, 0: nothing held
        int start, count;
        int want;
    } cases[] = {
        {"nothing held: the default port", 0, 0, 0, 0, 7777},
        {"7777 held: the next one", 7777, 7777, 0, 0, 7778},
        {"count 0 tries 32 ports", 7777, 7808, 0, 0, -1},
        {"count 33 reaches the 33rd", 7777, 7808, 7777, 33, 7809},
        {"negative start and count: 7777 over 32", 7777, 7807, -3, -1, 7808},
        {"start above 65535 means 7777", 7777, 7777, 70000, 1, -1},
        {"(65530, 32) stops after 65535", 65530, 65535, 65530, 32, -1},
        {"(65530, 32) finds 65535", 65530, 65534, 65530, 32, 65535},
        {"a free start is answered", 0, 0, 65534, 32, 65534},
    };
    for (const ProbeImpl &impl : kImpls) {
        for (const Case &c : cases) {
            HeldPorts held;
            if (c.hold_first) {
                ASSERT_TRUE(held.hold_range(c.hold_first, c.hold_last)) << c.what;
            }
            EXPECT_EQ(impl.find_free(c.start, c.count), c.want) << impl.name << ": " << c.what;
        }
        HeldPorts held;
        ASSERT_TRUE(held.hold(7777));
        EXPECT_EQ(impl.available(7777), 0) << impl.name;
        EXPECT_EQ(impl.available(7778), 1) << impl.name;
        EXPECT_EQ(impl.available(65535), 1) << impl.name;
        for (int bad : {0, -1, 65536}) EXPECT_EQ(impl.available(bad), 0) << impl.name << " port " << bad;
    }
}

TEST(LauncherUdpPort, GuestBindInOwnNamespace) {
    QNET_TEST_NETNS_OR_SKIP();
    char buf[16];
    ASSERT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "0.0.0.0:7778");
    {
        HeldPorts held;
        ASSERT_TRUE(held.hold(7777) && held.hold(7778));
        ASSERT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "0.0.0.0:7779") << "7777 is not a guest port";
    }
    {
        HeldPorts held;
        ASSERT_TRUE(held.hold_range(7778, 7808));
        ASSERT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "0.0.0.0:7809") << "the 32nd guest port";
        ASSERT_TRUE(held.hold(7809));
        std::snprintf(buf, sizeof buf, "untouched");
        EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), -1) << "7810 is past the range";
    }
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 15), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 16), -1);
}

TEST(LauncherUdpPort, EndpointPort) {
    struct Case {
        const char *endpoint;
        int want;
    } cases[] = {
        {"1.2.3.4:9000", 9000}, {"host:1", 1},          {"[::1]:65535", 65535}, {"a:b:7000", 7000},
        {"1.2.3.4:", 7777},     {"1.2.3.4:70000", 7777}, {"1.2.3.4:0", 7777},   {"1.2.3.4", 7777},
        {"", 7777},             {"1.2.3.4:12x", 7777},   {":8000", 8000},
    };
    for (const Case &c : cases) EXPECT_EQ(launcher_endpoint_port(c.endpoint), c.want) << c.endpoint;
    EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);
}

TEST(LauncherUdpPort, EndpointSetPortCases) {
    struct Case {
        const char *before;
        std::size_t size;
        int port;
        int rc;
        const char *after;  // null: not compared
    } cases[] = {
        {"1.2.3.4:7777", 64, 9000, 0, "1.2.3.4:9000"},
        {":7777", 64, 9000, 0, "0.0.0.0:9000"},
        {"", 64, 9000, 0, "0.0.0.0:9000"},
        {"hostname", 64, 9000, 0, "hostname:9000"},
        {"host:junk", 64, 9000, 0, "host:9000"},
        {"a:b:1", 64, 2, 0, "a:b:2"},
        {"1.2.3.4:7777", 13, 9000, 0, "1.2.3.4:9000"},
        {"1.2.3.4:7777", 12, 9000, -1, nullptr},
        {"1.2.3.4:7777", 3, 9000, -1, "1.2.3.4:7777"},
        {"1.2.3.4:7777", 64, 0, -1, "1.2.3.4:7777"},
        {"1.2.3.4:7777", 64, 65536, -1, "1.2.3.4:7777"},
    };
    for (const ProbeImpl &impl : kImpls) {
        for (const Case &c : cases) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "%s", c.before);
            EXPECT_EQ(impl.set_port(buf, c.size, c.port), c.rc) << impl.name << ": " << c.before;
            if (c.after) {
                EXPECT_STREQ(buf, c.after) << impl.name << ": " << c.before;
            }
        }
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s:1", std::string(100, 'h').c_str());
        ASSERT_EQ(impl.set_port(buf, sizeof buf, 2), 0) << impl.name;
        EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":2") << impl.name << ": host cut to 63";
        std::snprintf(buf, sizeof buf, "%s", std::string(100, 'h').c_str());
        ASSERT_EQ(impl.set_port(buf, sizeof buf, 2), 0) << impl.name;
        EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":2") << impl.name << ": no ':', cut to 63";
        EXPECT_EQ(impl.set_port(nullptr, 64, 2), -1) << impl.name;
    }
}

}  // namespace
