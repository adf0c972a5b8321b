// A loopback TCP port kept for a child process that is to listen on it. The
// port stays bound here (SO_REUSEADDR, never listening) while the hold lives,
// so the kernel gives it to no other socket on the machine (port 0 binds and
// outgoing connections skip bound ports), yet the child, binding it with
// SO_REUSEADDR as the control port does, can listen on it. Probing a free
// port and closing the probe before the child binds leaves a gap in which a
// test running beside this one can take the port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class PortHold {
  public:
    PortHold() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        const int one = 1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~PortHold() {
        if (fd_ >= 0) close(fd_);
    }
    PortHold(const PortHold &) = delete;
    PortHold &operator=(const PortHold &) = delete;
    // The held port; 0 when no port could be bound.
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};
