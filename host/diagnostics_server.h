// A small TCP line server on 127.0.0.1 that lives in its caller's thread: it
// owns no thread, never blocks, and does all of its work in diag_server_poll.
// It cuts each client's bytes into newline-terminated lines, hands complete
// lines to a raw handler or to its plain-text command mode (a built-in
// "capabilities" and a registry of named commands), and queues reply lines
// under a per-client output cap. At most 8 client slots; only the first
// "served" slots (1 by default) are accepted into and read. Optional hold
// limits keep one client from holding a slot for good: one whose output has
// not moved for a while, or one that has sent nothing for a while when
// another connection waits to be accepted, is closed.
#pragma once
#include <cstddef>
#include <cstdint>

struct diag_server;

// A raw line (whole line) or registered command (argument text) handler.
using diag_server_handler = void (*)(void *user, diag_server *server, const char *text);
using diag_server_framing_callback = void (*)(void *user, diag_server *server, const char *message);
using diag_server_after_reply_callback = void (*)(void *user);
// Why a hold limit closed a client: its queued output did not move, or it
// sent nothing while another connection waited.
enum { DIAG_HOLD_STALLED = 1, DIAG_HOLD_IDLE = 2 };
using diag_server_hold_callback = void (*)(void *user, int reason);

// Verdicts of a first-line guard.
enum { DIAG_FIRST_LINE_PENDING = 0, DIAG_FIRST_LINE_ACCEPT = 1, DIAG_FIRST_LINE_REFUSE = 2 };
// Sees each byte of a connection's first line as it arrives, before framing
// (state starts at 0 per connection), until it accepts or refuses; a refused
// connection is closed at once and nothing of it is dispatched or answered.
// A first line that ends (newline) or breaks the framing while the guard is
// still pending counts as accepted.
using diag_server_first_line_guard = int (*)(void *user, uint32_t *state, unsigned char byte);

constexpr uint64_t DIAG_SERVER_DEFAULT_MAX_LINE = 8191;
constexpr uint64_t DIAG_SERVER_DEFAULT_OUTPUT_CAP = 67108864;

// A server listening on 127.0.0.1:port (0: the system chooses), or null when
// the socket cannot be opened, bound or listened on.
diag_server *diag_server_create(uint16_t port);
// Closes the listener and every client and frees everything; null is allowed.
void diag_server_destroy(diag_server *server);
// The bound port; 0 for null.
uint16_t diag_server_port(const diag_server *server);
// Line limit (1..16777216), output cap (1..67108864) and framing-error
// callback for connections accepted afterwards; false for a null server, a
// value out of range, or while a served client is connected.
bool diag_server_protocol(diag_server *server, uint64_t max_line, uint64_t output_cap,
                          diag_server_framing_callback on_framing_error, void *user);
// Every complete line goes to this handler from now on; false for null.
bool diag_server_raw_handler(diag_server *server, diag_server_handler handler, void *user);
// Adds a plain-text command; false for null arguments, an empty name,
// "capabilities", a character other than letters, digits, "-" and "_", a
// name already registered, or no memory.
bool diag_server_register(diag_server *server, const char *name, diag_server_handler handler, void *user);
// Installs a guard for connections accepted afterwards (null removes it);
// false for a null server.
bool diag_server_first_line_guard_set(diag_server *server, diag_server_first_line_guard guard, void *user);
// Hold limits in milliseconds (0 turns one off; both are off after create):
// a client whose unsent output has not moved for stall_ms, or that has sent
// nothing for idle_ms while a connection waits to be accepted, is closed at
// the end of its turn and the callback (may be null) hears the reason once.
// False for a null server.
bool diag_server_hold_limits(diag_server *server, uint32_t stall_ms, uint32_t idle_ms,
                             diag_server_hold_callback callback, void *user);
// Served slots, 1..8; false out of range or while a client is connected.
bool diag_server_client_limit(diag_server *server, uint32_t count);
// One service step: accept, then one turn per served client. False for null,
// when called from inside a turn, or when accepting failed.
bool diag_server_poll(diag_server *server);
// Queues text and a newline to the target client (the current one inside a
// turn, else the first connected served slot); true when both were queued.
// A reply that would pass the output cap marks the client for closing.
bool diag_server_reply(diag_server *server, const char *text);
// Queues raw bytes without a newline; false when there is no target, it is
// marked closed, bytes are null with a length, or queuing failed.
bool diag_server_write(diag_server *server, const void *bytes, size_t length);
// Bytes queued and not yet sent over the served slots; 0 for null.
uint64_t diag_server_pending_output(const diag_server *server);
// Inside a turn: whether the current client is connected and not marked
// closed; outside: whether any served slot is.
bool diag_server_connected(const diag_server *server);
// Marks the target client closed (closed at the end of its turn or the next poll).
void diag_server_disconnect(diag_server *server);
// Marks the target client to be closed once its output is completely sent.
void diag_server_close_after_reply(diag_server *server);
// Inside a turn, when none is armed: calls back once after everything queued
// so far to this client has been sent. False otherwise.
bool diag_server_after_reply(diag_server *server, diag_server_after_reply_callback callback, void *user);
