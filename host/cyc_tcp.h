// The control port: one loopback line server in raw-line mode with one
// served client, the program's one table of JSON commands (at most 128), and
// the start-up decision of whether and where to open it. Everything runs on
// the main thread; handlers run inside the server's client turn and answer
// with cyc_tcp_ok / cyc_tcp_err, once, now or later from the frame loop.
// A connection whose first line looks like an HTTP request (a web page
// making the browser talk to the port) is closed before anything of it runs.
// The served client is closed, with a line on stderr, when its replies have
// not moved for 10 s or when it has sent nothing for 30 s while another
// connection waits, so that no client holds the port for good.
#pragma once
#include <cstdint>

#include "host/json_command.h"

constexpr int CYC_TCP_MAX_COMMANDS = 128;
constexpr long CYC_TCP_DEBUG_PORT = 4370;

// Appends a command (name and summary must outlive the process); a full
// table or a null name or handler prints "[cyc tcp] command table full: %s
// is not served" on stderr.
void cyc_tcp_register(const char *name, const char *summary, qarn_json_handler handler);
// Opens the port on 127.0.0.1:port (0: the system chooses) and adds "help"
// unless the table has it. False when the server cannot be created (or the
// port is already open); nothing stays open then.
bool cyc_tcp_start(uint16_t port);
// One service step while the port is open.
void cyc_tcp_poll();
// Delivers pending replies for at most 2 s, then closes the port.
void cyc_tcp_stop();
// Queue a success reply (fields: members without braces, may be null) or an
// error reply; nothing when the port is closed or memory is short.
void cyc_tcp_ok(int32_t id, const char *fields);
void cyc_tcp_err(int32_t id, const char *message);
// Formats a whole reply object and sends it as a success reply when it
// begins with {"id":N; anything else sends nothing.
void cyc_tcp_reply_fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The bound port, 0 while closed.
int cyc_tcp_port();

// The start-up port decision: the --tcp text (null when not given) read as a
// decimal integer when not 0, else the environment value read the same way
// (empty or non-numeric counts as 0); when that is 0, 4370 when debug.ini
// exists beside the executable. Returns the port to open, or 0 for none
// (a negative number leaves the port closed). Values above 65535 are
// returned as they are: cyc_tcp_open refuses them.
long cyc_tcp_choose_port(const char *tcp_option, const char *env_value, bool debug_ini);
// The same with RADORID_ORE_VAV and debug.ini beside the running executable.
long cyc_tcp_startup_port(const char *tcp_option);
// Opens the chosen port after the commands are registered: prints
// "[cyc tcp] listening on 127.0.0.1:%d" on stdout or "[cyc tcp] cannot
// listen on port %d" on stderr (also for a port above 65535) and flushes
// stdout. True when open.
bool cyc_tcp_open(long port);
