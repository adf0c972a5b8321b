// Test helpers for socket tests: a fresh network namespace with only
// loopback up (so nothing can reach the machine's real network), and the
// project's test lobby server started as a child process inside it.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// Moves this process into a new network namespace and brings loopback up.
// Returns "" on success, else why it could not (the test then skips).
inline std::string qnet_test_enter_netns() {
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return "no socket in the new namespace";
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    int ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok ? "" : "could not bring loopback up";
}

#define QNET_TEST_NETNS_OR_SKIP()                                                         \
    do {                                                                                  \
        const std::string why_ = qnet_test_enter_netns();                                 \
        if (!why_.empty()) {                                                              \
            GTEST_SKIP() << "needs a private network namespace: " << why_;                \
        }                                                                                 \
    } while (0)

// One plain HTTP exchange on 127.0.0.1 (test control only): the body.
inline std::string qnet_test_http(uint16_t port, const std::string& method, const std::string& path,
                                  const std::string& body = "") {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return "";
    }
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    send(s, req.data(), req.size(), MSG_NOSIGNAL);
    std::string resp;
    char buf[4096];
    ssize_t n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) resp.append(buf, (size_t)n);
    close(s);
    size_t sep = resp.find("\r\n\r\n");
    return sep == std::string::npos ? "" : resp.substr(sep + 4);
}

// The test lobby server (tests/lobby/lobby_test_server.py) as a child.
struct LobbyServer {
    pid_t pid = -1;
    uint16_t port = 0;
    explicit LobbyServer(const std::string& script_json = "{}") {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::string script = QNET_LOBBY_TEST_SERVER;
        std::vector<char*> argv = {const_cast<char*>("python3"), script.data(),
                                   const_cast<char*>(script_json.c_str()), nullptr};
        if (posix_spawnp(&pid, "python3", &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        FILE* f = fdopen(fds[0], "r");
        unsigned p = 0;
        if (f && std::fscanf(f, "PORT %u", &p) == 1) port = (uint16_t)p;
        if (f) std::fclose(f);
    }
    ~LobbyServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    void script(const std::string& json) const { qnet_test_http(port, "POST", "/test/script", json); }
    void release() const { qnet_test_http(port, "POST", "/test/release", "{}"); }
    // Lines "<t_ms> <path> <body>" of the /auth requests so far.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::string all = qnet_test_http(port, "GET", "/test/log");
        size_t at = 0, nl;
        while ((nl = all.find('\n', at)) != std::string::npos) {
            lines.push_back(all.substr(at, nl - at));
            at = nl + 1;
        }
        return lines;
    }
    int count(const std::string& path) const {
        int n = 0;
        for (const std::string& l : log()) n += l.find(" " + path + " ") != std::string::npos;
        return n;
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }
};
