// Holds a range of UDP ports on 0.0.0.0 for as long as it lives, so code
// that looks for a free port finds them taken. A port another process
// already holds is just as taken; it is counted in `missed`.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

struct HeldUdpPorts {
    std::vector<int> fds;
    int missed = 0;  // ports of the range this object could not bind
    // Ports first..last; an empty range (last < first) holds nothing.
    HeldUdpPorts(int first, int last) {
        for (int p = first; p <= last; ++p) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(p));
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                if (fd >= 0) ::close(fd);
                ++missed;
                continue;
            }
            fds.push_back(fd);
        }
    }
    HeldUdpPorts(const HeldUdpPorts &) = delete;
    HeldUdpPorts &operator=(const HeldUdpPorts &) = delete;
    ~HeldUdpPorts() {
        for (int fd : fds) ::close(fd);
    }
};
