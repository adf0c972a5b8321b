// A non-blocking loopback TCP client for tests of servers that the test loop
// polls itself: every wait pumps the given poll function and gives up after a
// time-out, so a broken server fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

struct LoopClient {
    int fd = -1;
    std::string received;
    bool peer_closed = false;

    LoopClient() = default;
    LoopClient(const LoopClient &) = delete;
    LoopClient &operator=(const LoopClient &) = delete;
    ~LoopClient() { close_now(); }

    // Connects to 127.0.0.1:port; the TCP handshake completes without the
    // server accepting.
    bool connect_to(uint16_t port) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const int one = 1;  // pieces sent one by one must not wait for delayed ACKs
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return true;
        if (errno != EINPROGRESS) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 2000) != 1) return false;
        int err = 0;
        socklen_t len = sizeof err;
        return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }

    bool send_bytes(const std::string &bytes) {
        size_t at = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
                at += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Reads what has arrived; notes an orderly close or a reset.
    void drain() {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                received.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) peer_closed = true;
            return;
        }
    }

    // Pumps and reads until done() holds or the time-out passes.
    bool pump_until(const std::function<void()> &pump, const std::function<bool()> &done, int ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (pump) pump();
            if (fd >= 0 && !peer_closed) drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    size_t lines() const {
        size_t n = 0;
        for (char c : received) n += c == '\n';
        return n;
    }

    bool wait_lines(const std::function<void()> &pump, size_t n, int ms = 3000) {
        return pump_until(pump, [&] { return lines() >= n; }, ms);
    }

    bool wait_closed(const std::function<void()> &pump, int ms = 3000) {
        return pump_until(pump, [&] { return peer_closed; }, ms);
    }

    // Pumps for a while, for checks that something does not happen.
    void pump_for(const std::function<void()> &pump, int ms) {
        pump_until(pump, [] { return false; }, ms);
    }

    void close_now() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};
