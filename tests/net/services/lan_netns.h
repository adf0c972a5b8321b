// Puts a LAN test program into a fresh network namespace with only loopback
// up, so fixed ports (7777, 48777) are free and no datagram, broadcast
// included, can reach the machine's own network. A test that cannot get its
// namespace skips; it never runs on the machine's network.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// Brings the namespace's interface `name` up; true on success.
inline bool lan_netns_link_up(const char* name) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq req;
    memset(&req, 0, sizeof req);
    strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    req.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    close(fd);
    return ok;
}

// Once per process: enters a new network namespace with loopback up. Empty
// string on success, else why it failed.
inline const std::string& lan_netns_enter() {
    static const std::string why = [] {
        if (unshare(CLONE_NEWNET) != 0)
            return std::string("cannot create a network namespace (needs root): ") + strerror(errno);
        if (!lan_netns_link_up("lo")) return std::string("cannot bring loopback up in the namespace");
        return std::string();
    }();
    return why;
}

#define LAN_REQUIRE_NETNS()                                                                          \
    do {                                                                                             \
        const std::string& lan_why_ = lan_netns_enter();                                             \
        if (!lan_why_.empty()) GTEST_SKIP() << lan_why_ << "; not run on the machine's own network"; \
    } while (0)
