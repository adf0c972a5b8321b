// Decides and opens the control port as the window does at start-up, then
// closes it: "port N" on stdout, then the port's own message. Exit 0 unless
// a chosen port could not be opened (3).
#include <cstdio>

#include "host/cyc_tcp.h"

int main(int argc, char **argv) {
    const long port = cyc_tcp_startup_port(argc > 1 ? argv[1] : nullptr);
    std::printf("port %ld\n", port);
    std::fflush(stdout);
    if (port == 0) return 0;
    const bool open = cyc_tcp_open(port);
    cyc_tcp_stop();
    return open ? 0 : 3;
}
