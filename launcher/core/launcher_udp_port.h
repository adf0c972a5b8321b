// The netplay screens' UDP port probe and endpoint port texts: thin entry
// points over the netplay OS layer (net/core/qnet_platform), so the launcher
// and the lobby client share one probe and one endpoint rewrite. A probe binds
// a fresh IPv4 UDP socket to 0.0.0.0 at the port and closes it at once:
// nothing stays open, so another program may take the port before its use.
// The default netplay port is 7777; a guest's own bind port is looked for
// just above it.
#pragma once

#include <cstddef>

// Socket start-up hook of the probes. POSIX needs none: returns 0 on the
// first call in the process and 1 on every later one; never fails.
int viz_net_startup(void);

// 1 when a UDP socket can be bound to 0.0.0.0 at port, else 0; a port outside
// 1..65535 answers 0.
int launcher_udp_port_available(int port);

// The first bindable port of start, start + 1, ... over count ports (32 when
// count is 0 or less), never past 65535; a start outside 1..65535 means
// 7777. -1 when none can be bound.
int launcher_udp_find_free_port(int start, int count);

// Writes "0.0.0.0:%d" with the first bindable port of 7778..7809 into out.
// 0, or -1 for a null buffer, a size below 16, or no bindable port.
int launcher_udp_prepare_guest_bind(char *out, std::size_t size);

// The port after the last ':' when it is a decimal number in 1..65535; 7777
// otherwise (null, empty, no ':', empty or out-of-range port part).
int launcher_endpoint_port(const char *endpoint);

// Rewrites buf as "host:port": the host is the text before the last ':' (the
// whole text without one), at most 63 characters, "0.0.0.0" when empty.
// 0, or -1 for a null buffer, a size below 4, a port outside 1..65535 or a
// result that does not fit.
int launcher_endpoint_set_port(char *buf, std::size_t size, int port);
