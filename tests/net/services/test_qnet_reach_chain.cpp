// The full reachability chain against a fake router: this process moves into
// a fresh network namespace (the "host"), starts the fake gateway in another
// one and joins them with a veth pair on private addresses (host 10.77.0.2,
// gateway 10.77.0.1, rogue device 10.77.0.3). Nothing reaches the machine's
// own network. Each test runs in its own process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/services/qnet_host_relay.h"
#include "tests/net/services/netns_util.h"

namespace {

// Runs a program to completion; its exit status, or -1.
int run(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which outlive the spawn; posix_spawnp wants a
    // null-terminated array of non-const char pointers.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal has no exit status and gives -1, like one that could not be
    // started. Callers treat anything but 0 as failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the link text that identifies a process's network namespace; two processes share a
// namespace when the texts are equal. The pid may also be "self". readlink adds no terminator, so
// the length it returns is used. Empty if the link cannot be read.
std::string netns_of(const std::string& pid) {
    char buf[64] = "";
    ssize_t n = readlink(("/proc/" + pid + "/ns/net").c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, (size_t)n) : "";
}

// GET of a text page on host:port (the gateway's event log).
std::string http_get(const char* host, uint16_t port, const char* path) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host, &a.sin_addr);
    std::string resp;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // Connection: close makes the server end the connection after the page, which is what ends
        // the recv loop below.
        std::string req = std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        send(s, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[4096];
        ssize_t n;
        while ((n = recv(s, buf, sizeof buf, 0)) > 0) resp.append(buf, (size_t)n);
    }
    close(s);
    // The body starts after the blank line that closes the headers, 4 bytes past the match. A
    // failed connect leaves resp empty and gives an empty string.
    size_t sep = resp.find("\r\n\r\n");
    return sep == std::string::npos ? "" : resp.substr(sep + 4);
}

// Records what the relay sends to the lobby. The callback is a plain function pointer, so send is
// static and finds its log through the user pointer that host_until_done passes along.
struct SendLog {
    std::vector<std::string> sent;
    static int send(const char* json, void* user) {
        static_cast<SendLog*>(user)->sent.push_back(json);
        return 0;
    }
};

// start puts the test in its own namespace, spawns the gateway, wires the two together and waits
// for its "ready". host_until_done then drives the relay, and events and count read back what the
// gateway saw. A test has to go through START_OR_SKIP first, because the addresses exist only
// after the wiring.
class Chain : public testing::Test {
protected:
    pid_t gateway = -1;
    // Write end of the gateway's standard input. TearDown closes it before waiting for the process
    // to exit.
    int to_gateway = -1;
    // Set when the machine cannot provide the setup; the test is then skipped instead of failed.
    std::string why_not;

    // Starts the fake gateway with the given modes and wires the namespaces.
    void start(const std::string& modes) {
        // Has to happen before the spawn and the wiring: the ip commands below change whichever
        // namespace this process is in.
        const std::string why = qnet_test_enter_netns();
        if (!why.empty()) {
            why_not = why;
            return;
        }
        // Values inherited from the environment could change how the relay behaves, so they are
        // cleared before one is created.
        unsetenv("QNET_HOST_RELAY_ENDPOINT");
        unsetenv("QNET_HOST_RELAY_NO_ROUTER");
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        // The child must not keep the parent's ends. With its own copy of in[1] open it would
        // never see end of file on its input after TearDown closes to_gateway.
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string script = QNET_FAKE_GATEWAY;
        // unshare without a fork option replaces itself with python3, so the spawned pid is the
        // gateway's own and can be used for /proc, nsenter and kill.
        std::vector<char*> argv = {const_cast<char*>("unshare"), const_cast<char*>("-n"), const_cast<char*>("python3"),
                                   script.data(), const_cast<char*>(modes.c_str()), nullptr};
        const int spawned = posix_spawnp(&gateway, "unshare", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // With the parent's copy of out[1] closed, a gateway that dies early gives end of file to
        // the fgets below instead of blocking it forever.
        close(in[0]);
        close(out[1]);
        if (spawned != 0) {
            gateway = -1;
            why_not = "could not run unshare";
            return;
        }
        to_gateway = in[1];
        const std::string pid = std::to_string(gateway);
        const std::string mine = netns_of("self");
        // Right after the spawn the child is still in this namespace. Wiring too early would put
        // vr0 on the wrong side, so this polls until the namespaces differ, for about 1 s (500
        // times 2 ms).
        for (int i = 0; i < 500 && (netns_of(pid).empty() || netns_of(pid) == mine); ++i) usleep(2000);
        ASSERT_NE(netns_of(pid), mine) << "the gateway never entered its namespace";
        const std::vector<std::vector<std::string>> wiring = {
            {"ip", "link", "add", "vh0", "type", "veth", "peer", "name", "vr0", "netns", pid},
            {"ip", "addr", "add", "10.77.0.2/24", "dev", "vh0"},
            {"ip", "link", "set", "vh0", "up"},
            {"ip", "route", "add", "default", "via", "10.77.0.1"},
            {"nsenter", "-t", pid, "-n", "ip", "link", "set", "lo", "up"},
            {"nsenter", "-t", pid, "-n", "ip", "addr", "add", "10.77.0.1/24", "dev", "vr0"},
            {"nsenter", "-t", pid, "-n", "ip", "addr", "add", "10.77.0.3/24", "dev", "vr0"},
            {"nsenter", "-t", pid, "-n", "ip", "link", "set", "vr0", "up"},
        };
        for (const auto& cmd : wiring) {
            if (run(cmd) != 0) {
                why_not = "could not wire the namespaces (" + cmd[0] + " " + cmd[1] + " " + cmd[2] + ")";
                return;
            }
        }
        // Sent once the wiring is complete, so the gateway's addresses exist by the time it is
        // told to go on.
        ASSERT_EQ(write(to_gateway, "go\n", 3), 3);
        FILE* f = fdopen(out[0], "r");
        char line[32] = "";
        ASSERT_TRUE(f && std::fgets(line, sizeof line, f)) << "the gateway did not start";
        std::fclose(f);
        ASSERT_STREQ(line, "ready\n");
    }
    void TearDown() override {
        // Closing the pipe gives the gateway end of file; it then has about 2 s (200 times 10 ms)
        // to exit before it is killed.
        if (to_gateway >= 0) close(to_gateway);
        if (gateway > 0) {
            int status = 0;
            for (int i = 0; i < 200 && waitpid(gateway, &status, WNOHANG) == 0; ++i) usleep(10000);
            // 0 means it is still running. If the loop above already collected it, waitpid returns
            // -1 here and no signal goes to a pid that may have been reused.
            if (waitpid(gateway, &status, WNOHANG) == 0) {
                kill(gateway, SIGKILL);
                waitpid(gateway, &status, 0);
            }
        }
    }
    // Fetches the whole log again on each call, so the result reflects the moment of the call.
    // Text after the last newline is not returned.
    std::vector<std::string> events() {
        std::vector<std::string> lines;
        std::string all = http_get("10.77.0.1", 5000, "/log");
        size_t at = 0, nl;
        while ((nl = all.find('\n', at)) != std::string::npos) {
            lines.push_back(all.substr(at, nl - at));
            at = nl + 1;
        }
        return lines;
    }
    // Counts the log lines that contain the text, so a line holding it twice still counts once.
    int count(const std::string& needle) {
        int n = 0;
        for (const std::string& e : events()) n += e.find(needle) != std::string::npos;
        return n;
    }
    // Drives the relay as host until the mapping is done (15 s at most).
    qnet_host_relay_status_info host_until_done(qnet_host_relay* relay, SendLog* log) {
        qnet_host_relay_input in{1, 1, 0, nullptr, "10.77.0.1:3478", SendLog::send, log};
        qnet_host_relay_status_info st{};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // The relay makes progress through repeated update calls, so this polls every 2 ms. On a
        // timeout the last status is returned with done still 0, and the caller's checks decide.
        while (!st.status.done && std::chrono::steady_clock::now() < end) {
            qnet_host_relay_update(relay, &in);
            qnet_host_relay_status(relay, &st);
            usleep(2000);
        }
        return st;
    }
};

// A macro because both returns must leave the test body: a failed ASSERT inside start returns only
// from start, and GTEST_SKIP returns from where it stands.
#define START_OR_SKIP(modes)                                                       \
    do {                                                                           \
        start(modes);                                                              \
        if (HasFatalFailure()) return;                                             \
        if (!why_not.empty()) {                                                    \
            GTEST_SKIP() << "needs private network namespaces: " << why_not;       \
        }                                                                          \
    } while (0)

TEST_F(Chain, UpnpMapsThePortAndLeaveDeletesIt) {
    START_OR_SKIP(R"({"upnp":"ok","natpmp":"ok","rogue":true})");
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    const qnet_host_relay_status_info st = host_until_done(relay, &log);
    const std::string port = std::to_string(st.status.port);
    EXPECT_STREQ(st.status.method, "upnp");
    EXPECT_EQ(std::string(st.status.endpoint), "203.0.113.50:" + port);
    EXPECT_EQ(std::string(st.status.message), "Your router forwards UDP port " + port + " (UPnP).");
    // The endpoint is advertised once, although update ran many times.
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0], R"({"op":"set_host_endpoint","host_endpoint":"203.0.113.50:)" + port + "\"}");
    EXPECT_EQ(count("GET 10.77.0.1 /rogue.xml"), 0) << "the rogue SSDP reply was ignored";
    // External and internal port are the same number and the client is this host, so a match
    // proves the mapping leads to the game port.
    EXPECT_EQ(count("<NewExternalPort>" + port + "</NewExternalPort><NewProtocol>UDP</NewProtocol><NewInternalPort>" +
                    port + "</NewInternalPort><NewInternalClient>10.77.0.2</NewInternalClient>"),
              1);
    EXPECT_EQ(count("AddPortMapping"), 1);
    EXPECT_EQ(count("NATPMP"), 0);
    qnet_host_relay_leave(relay);
    // Counted with no sleep in between: leave returns after the router has handled the deletion.
    EXPECT_EQ(count("DeletePortMapping"), 1) << "leave waits for the unmapping";
    // One match from the add and one from the delete, so both named the same port.
    EXPECT_EQ(count("<NewExternalPort>" + port + "</NewExternalPort>"), 2);
    qnet_host_relay_destroy(&relay);
}

TEST_F(Chain, ReleasePortKeepsTheMapping) {
    START_OR_SKIP(R"({"upnp":"ok","rogue":false})");
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    ASSERT_STREQ(host_until_done(relay, &log).status.method, "upnp");
    qnet_host_relay_release_port(relay);
    // After the release the relay no longer holds the port, so destroying it must leave the
    // router's mapping in place.
    EXPECT_EQ(relay->port, nullptr);
    qnet_host_relay_destroy(&relay);
    // Gives a stray deletion time to reach the log before its absence is checked.
    usleep(300000);
    EXPECT_EQ(count("DeletePortMapping"), 0);
}

TEST_F(Chain, ZeroExternalAddressFallsToNatPmp) {
    START_OR_SKIP(R"({"upnp":"zero_ip","natpmp":"ok","rogue":true})");
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    const qnet_host_relay_status_info st = host_until_done(relay, &log);
    EXPECT_STREQ(st.status.method, "nat-pmp");
    EXPECT_STREQ(st.status.endpoint, "203.0.113.60:40000") << "the rogue NAT-PMP answers were ignored";
    EXPECT_STREQ(st.status.message, "Your router forwards UDP port 40000 (NAT-PMP).");
    // status.port is the local port and differs from the 40000 in the endpoint, which the router
    // granted. The request names the local port twice and asks for 7200 seconds.
    EXPECT_EQ(count("NATPMP map " + std::to_string(st.status.port) + " " + std::to_string(st.status.port) + " 7200"),
              1);
    qnet_host_relay_leave(relay);
    usleep(200000);
    // In NAT-PMP a request with external port 0 and lifetime 0 deletes the mapping. The sleep
    // above lets it reach the log.
    EXPECT_EQ(count("NATPMP map " + std::to_string(st.status.port) + " 0 0"), 1) << "the NAT-PMP mapping is deleted";
    EXPECT_EQ(count("DeletePortMapping"), 0) << "only the NAT-PMP mapping";
    qnet_host_relay_destroy(&relay);
}

TEST_F(Chain, ZeroExternalAddressAndNoNatPmpFallsToStunAndStillDeletesTheUpnpMapping) {
    START_OR_SKIP(R"({"upnp":"zero_ip","natpmp":"none","rogue":false})");
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    const qnet_host_relay_status_info st = host_until_done(relay, &log);
    EXPECT_STREQ(st.status.method, "stun");
    EXPECT_EQ(std::string(st.status.endpoint), "203.0.113.70:" + std::to_string(st.status.port));
    qnet_host_relay_destroy(&relay);
    // Here the UPnP mapping gave no usable address and STUN won, yet destroy alone, without leave,
    // still removes the mapping from the router.
    EXPECT_EQ(count("DeletePortMapping"), 1);
}

TEST_F(Chain, ForeignControlUrlAndRogueNatPmpAreIgnored) {
    START_OR_SKIP(R"({"upnp":"foreign_control","natpmp":"rogue_only","rogue":true})");
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    const qnet_host_relay_status_info st = host_until_done(relay, &log);
    EXPECT_STREQ(st.status.method, "stun");
    EXPECT_EQ(count("POST 10.77.0.3"), 0) << "no SOAP to a control URL on another host";
    // The address was asked for once, and the rogue's answer led to no map request after it.
    EXPECT_EQ(count("NATPMP address"), 1);
    EXPECT_EQ(count("NATPMP map"), 0) << "the rogue address answer did not start a mapping";
    qnet_host_relay_destroy(&relay);
}

TEST_F(Chain, NoRouterUsesStunOnTheGameSocket) {
    START_OR_SKIP(R"({"upnp":"none","natpmp":"none","rogue":false})");
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    const qnet_host_relay_status_info st = host_until_done(relay, &log);
    EXPECT_STREQ(st.status.method, "stun");
    // The gateway reports the port the query came from, so this equality holds only if STUN ran on
    // the game socket.
    EXPECT_EQ(std::string(st.status.endpoint), "203.0.113.70:" + std::to_string(st.status.port))
        << "the mapping of the game port itself";
    EXPECT_EQ(count("SSDP 10.77.0.2"), 2) << "two searches";
    qnet_host_relay_destroy(&relay);
}

TEST_F(Chain, SilenceEverywhereGivesNoAddress) {
    START_OR_SKIP(R"({"upnp":"none","natpmp":"none","stun":"silent","rogue":false})");
    qnet_host_relay* relay = qnet_host_relay_create();
    SendLog log;
    const qnet_host_relay_status_info st = host_until_done(relay, &log);
    // Finding nothing is still a finished result: done is 1 while endpoint and method are empty.
    // Without done the loop would run to its 15 s limit.
    EXPECT_EQ(st.status.done, 1);
    EXPECT_STREQ(st.status.endpoint, "");
    EXPECT_STREQ(st.status.method, "");
    EXPECT_STREQ(st.status.message,
                 "Could not find a public address for this machine: the lobby server will relay the match.");
    // Three unanswered STUN queries are sent before the relay gives up.
    EXPECT_EQ(count("STUN 10.77.0.2"), 3);
    EXPECT_TRUE(log.sent.empty()) << "no endpoint, nothing advertised";
    qnet_host_relay_destroy(&relay);
}

}  // namespace
