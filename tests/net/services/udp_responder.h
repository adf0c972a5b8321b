// A UDP responder on 127.0.0.1 running in its own thread, for tests: each
// datagram goes to a handler that may answer from the main socket or from a
// second one (another port). Counts what it received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The constructor opens both sockets and starts the thread; the destructor stops it. The thread
// holds a pointer to the object, so the object must stay where it was built.
struct UdpResponder {
    struct Reply {
        std::string bytes;
        bool from_other_port = false;
    };
    using Handler = std::function<std::vector<Reply>(const std::string& datagram, const sockaddr_in& from)>;

    int fd = -1;
    int other = -1;
    uint16_t port = 0;
    // Written by the worker and read by the test thread, hence atomic, as is `stop` in the other
    // direction.
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    // Runs on the worker thread, so whatever it shares with the test needs its own
    // synchronisation. An empty list leaves the datagram unanswered.
    Handler handler;
    std::thread worker;

    explicit UdpResponder(Handler h, const char* address = "127.0.0.1") : handler(std::move(h)) {
        fd = open_socket(address);
        other = open_socket(address);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        // The sockets bind to port 0, so the port the kernel chose has to be read back.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // Started last, because run() uses the sockets and the handler at once.
        worker = std::thread([this] { run(); });
    }
    ~UdpResponder() {
        stop = true;
        // The join comes before the closes, so the worker never polls or sends on a closed
        // descriptor.
        worker.join();
        close(fd);
        close(other);
    }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port); }

private:
    static int open_socket(const char* address) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return s;
    }
    void run() {
        while (!stop) {
            // The 20 ms timeout bounds how long an idle worker takes to notice `stop`.
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) continue;
            // Counted before the handler runs, so a test that has seen an answer also finds its
            // datagram counted.
            received++;
            for (const Reply& r : handler(std::string(buf, (size_t)n), from))
                sendto(r.from_other_port ? other : fd, r.bytes.data(), r.bytes.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
    }
};

// A STUN binding success answer to `request` mapping to ip:port (XOR form).
inline std::string stun_answer(const std::string& request, uint32_t ip, uint16_t port) {
    std::string m = {'\x01', '\x01', '\x00', '\x0c', '\x21', '\x12', '\xa4', '\x42'};
    // Bytes 8 to 19 of the request are its transaction ID, which the client matches. A request
    // shorter than 8 bytes makes substr throw.
    m += request.substr(8, 12);
    // The port is XORed with the top half of the magic cookie and the address with all of it, both
    // taken in host order: port 1234 (0x04D2) becomes 0x25C0.
    const uint16_t xp = port ^ 0x2112;
    const uint32_t xa = ip ^ 0x2112A442u;
    const char attr[12] = {0, 0x20, 0, 8, 0, 1, char(xp >> 8), char(xp), char(xa >> 24), char(xa >> 16),
                           char(xa >> 8), char(xa)};
    m.append(attr, 12);
    return m;
}
