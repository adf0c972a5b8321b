// Fuzz target for the control port: the input goes over a real loopback
// connection in pieces (the first byte picks the piece sizes) through the
// line server's framing, the HTTP first-line check and the port's line
// handler with its JSON readers; then the input is also read directly as a
// request line. Every reply must be one complete line holding one JSON
// object (bytes of 128 and above pass through inside strings).
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/cyc_tcp.h"
#include "tests/host/json_shape.h"

namespace {

bool g_end_seen = false;

void cmd_ping(int32_t id, const char *) { cyc_tcp_ok(id, nullptr); }

void cmd_echo(int32_t id, const char *line) {
    char text[256];
    int32_t n = 0;
    int b = 0;
    if (!qarn_json_str(line, "text", text, sizeof text)) {
        cyc_tcp_err(id, line);  // the request itself, quoted, as the message
        return;
    }
    const bool has_n = qarn_json_long(line, "n", &n), has_b = qarn_json_bool(line, "b", &b);
    char quoted[512];
    qarn_json_quote(text, quoted, sizeof quoted);
    char fields[640];
    std::snprintf(fields, sizeof fields, "\"text\":%s,\"n\":%ld,\"b\":%d", quoted, has_n ? static_cast<long>(n) : -1L,
                  has_b ? b : -1);
    cyc_tcp_ok(id, fields);
}

void cmd_end(int32_t id, const char *) {
    g_end_seen = true;
    cyc_tcp_ok(id, nullptr);
}

bool setup() {
    cyc_tcp_register("ping", "answers", cmd_ping);
    cyc_tcp_register("echo", "repeats \"text\" with \"n\" and \"b\"", cmd_echo);
    cyc_tcp_register("fuzz_end", "marks the end of an input", cmd_end);
    if (!cyc_tcp_start(0)) {
        std::fprintf(stderr, "fuzz_control_port: cannot open the port\n");
        std::abort();
    }
    return true;
}

int connect_client() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    const int one = 1;  // small pieces must not wait for delayed ACKs
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(cyc_tcp_port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) std::abort();
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 2000) != 1) std::abort();
    return fd;
}

// Reads what has arrived; false once the server closed the connection.
bool drain(int fd, std::string &received) {
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            received.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

void check_replies(const std::string &received) {
    size_t at = 0;
    while (at < received.size()) {
        const size_t nl = received.find('\n', at);
        if (nl == std::string::npos) {
            std::fprintf(stderr, "reply without its newline: %s\n", received.substr(at).c_str());
            std::abort();
        }
        const std::string line = received.substr(at, nl - at);
        if (!json_shape::object(line)) {
            std::fprintf(stderr, "reply is not one JSON object: %s\n", line.c_str());
            std::abort();
        }
        at = nl + 1;
    }
}

void over_the_port(const uint8_t *data, size_t size) {
    const int fd = connect_client();
    std::string received;
    bool open = true;
    // Small pieces for small inputs; at most about 256 sends for large ones.
    const size_t step = std::max<size_t>(1 + (size ? data[0] : 0) % 97, size / 256);
    size_t at = size ? 1 : 0;
    std::string rest(reinterpret_cast<const char *>(data) + at, size - at);
    rest += "\n{\"cmd\":\"fuzz_end\"}\n";  // ends any partial or skipped line
    g_end_seen = false;
    for (size_t sent = 0; open && sent < rest.size();) {
        const size_t n = std::min(step, rest.size() - sent);
        const ssize_t r = send(fd, rest.data() + sent, n, MSG_NOSIGNAL);
        if (r > 0) sent += static_cast<size_t>(r);
        else if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        cyc_tcp_poll();
        open = drain(fd, received);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (open && !g_end_seen) {
        cyc_tcp_poll();
        open = drain(fd, received);
        if (std::chrono::steady_clock::now() > give_up) {
            std::fprintf(stderr, "the port stopped answering\n");
            std::abort();
        }
    }
    // The end marker's reply is the last line: wait for it to be complete.
    while (open && (received.empty() || received.back() != '\n')) {
        cyc_tcp_poll();
        open = drain(fd, received);
        if (std::chrono::steady_clock::now() > give_up) {
            std::fprintf(stderr, "a reply stayed incomplete\n");
            std::abort();
        }
    }
    // Reset instead of an orderly close: no TIME_WAIT per input.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
    cyc_tcp_poll();  // the server notices and frees the slot
    // A connection the server closed may end inside a reply it could not finish.
    if (!open && !received.empty() && received.back() != '\n') received.erase(received.rfind('\n') + 1);
    check_replies(received);
}

void as_request_line(const uint8_t *data, size_t size) {
    std::string line(reinterpret_cast<const char *>(data), std::min<size_t>(size, 8191));
    line = line.c_str();  // the server never hands a NUL inside a line
    char command[64];
    int32_t id = 0;
    if (!qarn_json_request(line.data(), command, sizeof command, &id)) return;
    char text[300], quoted[512];
    if (qarn_json_str(line.c_str(), "text", text, sizeof text)) {
        qarn_json_quote(text, quoted, sizeof quoted);
        if (!json_shape::object(std::string("{\"t\":") + quoted + "}")) std::abort();
    }
    qarn_json_quote(line.c_str(), quoted, sizeof quoted);
    if (!json_shape::object(std::string("{\"t\":") + quoted + "}")) std::abort();
    char *err = qarn_json_err(id, line.c_str());
    if (!err || !json_shape::object(err)) std::abort();
    std::free(err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = setup();
    (void)ready;
    over_the_port(data, size);
    as_request_line(data, size);
    return 0;
}
