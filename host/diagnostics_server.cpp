// The loopback line server. Invariants: a slot is free exactly when its
// socket is invalid; a client's output buffer holds everything queued since
// it was last completely sent (sent offset <= length <= output cap); the
// current client is set only inside diag_server_poll's turns, which is what
// keeps handlers from polling again. A client's heard time is that of the
// last poll that received from it or found its output pending (it is not
// read then); its moved time that of the last poll that found its output
// sent or sending.
#include "host/diagnostics_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_socket.h"

namespace {

// Serves newline-terminated text commands to a fixed set of loopback clients from one polling
// call. diag_server_poll fills free slots from the listener, then gives each connected client a
// turn: flush queued output, receive one chunk, cut it into lines and dispatch each line to the
// raw handler or the command table. Replies are only appended to the client's output buffer, and
// later flushes send them. Disconnect requests likewise only set flags, which the poll acts on
// once the turn has ended, so a client stays valid while its own handler runs.
constexpr int kSlots = 8;
constexpr size_t kRecvChunk = 4096;
constexpr size_t kSendChunk = 65536;
constexpr size_t kFirstLineCapacity = 8192;

// Node of a singly linked list, newest first. It owns its copy of the name; the user pointer stays
// the caller's.
struct Command {
    Command *next;
    char *name;
    diag_server_handler handler;
    void *user;
};

}  // namespace

// One connection slot. All fields zero except the socket is its free state, so slot_clear can
// reset it with a memset.
struct diag_server_client {
    plat_socket socket;
    char *line;
    size_t line_len, line_cap;
    char *out;
    size_t out_len, out_sent, out_cap;
    // Running totals for the whole connection. Unlike out_len and out_sent they survive the
    // release of the buffer, so progress can still be measured after a complete flush.
    uint64_t queued_total, sent_total;
    // Set when a reply could not be queued whole; further replies are refused and the turn closes
    // the connection.
    uint32_t error;
    // Non-zero after a framing error: bytes are dropped up to and including the next newline.
    uint32_t discard;
    // Copied from the server at accept, so a client keeps its limits for as long as it is
    // connected.
    uint64_t max_line, output_cap;
    diag_server_framing_callback framing_hook;
    void *framing_user;
    // closed drops whatever output is pending; close_after_reply first waits until the buffer has
    // been sent. Both stop further lines from being dispatched.
    uint32_t closed, close_after_reply;
    diag_server_after_reply_callback after_reply;
    void *after_reply_user;
    uint64_t after_reply_threshold;
    diag_server_first_line_guard guard;
    void *guard_user;
    // Scratch value the guard keeps between bytes; 0 at the connection's first byte.
    uint32_t guard_state;
    bool first_line_decided;
    uint64_t heard_ms, moved_ms;  // the hold limits' clock readings
};

struct diag_server {
    plat_socket listener;
    uint16_t port;
    diag_server_client clients[kSlots];
    // Only the first `served` slots accept connections and get turns.
    uint32_t served;
    diag_server_client *current;
    Command *commands;
    diag_server_handler raw;
    void *raw_user;
    uint64_t max_line, output_cap;
    diag_server_framing_callback on_framing;
    void *framing_user;
    diag_server_first_line_guard guard;
    void *guard_user;
    uint32_t stall_ms, idle_ms;
    diag_server_hold_callback on_hold_close;
    void *hold_user;
};

namespace {

// The steady clock keeps changes of the system time from tripping the hold limits.
uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Does not close the socket: the caller must have closed it, or the slot must be free already.
void slot_clear(diag_server_client *c) {
    std::free(c->line);
    std::free(c->out);
    std::memset(c, 0, sizeof *c);
    c->socket = PLAT_SOCKET_INVALID;
}

void slot_close(diag_server_client *c) {
    plat_socket_close(c->socket);
    slot_clear(c);
}

bool open_and_live(const diag_server_client *c) { return c->socket != PLAT_SOCKET_INVALID && !c->closed; }

bool any_served_connected(const diag_server *s) {
    for (uint32_t i = 0; i < s->served; i++)
        if (open_and_live(&s->clients[i])) return true;
    return false;
}

// During a turn, output goes to the client being served. Outside one, as for a reply sent later
// from the frame loop, it goes to the first occupied slot.
diag_server_client *target(diag_server *s) {
    if (s->current) return s->current;
    for (uint32_t i = 0; i < s->served; i++)
        if (s->clients[i].socket != PLAT_SOCKET_INVALID) return &s->clients[i];
    return nullptr;
}

// Appends under the output cap; false on the cap or no memory.
bool out_append(diag_server_client *c, const char *bytes, size_t n) {
    // Subtracting from the cap avoids an overflowing sum: with a cap of 100 and 95 bytes held, n =
    // 10 fails because 95 > 90.
    if (n > c->output_cap || c->out_len > c->output_cap - n) return false;
    if (c->out_len + n > c->out_cap) {
        // Doubles until the data fits: 10,000 bytes in an empty buffer try 4096, 8192, then take
        // 16384.
        size_t cap = c->out_cap ? c->out_cap : 4096;
        while (cap < c->out_len + n) cap *= 2;
        char *grown = static_cast<char *>(std::realloc(c->out, cap));
        if (!grown) return false;
        c->out = grown;
        c->out_cap = cap;
    }
    if (n) std::memcpy(c->out + c->out_len, bytes, n);
    c->out_len += n;
    c->queued_total += n;
    return true;
}

enum class Flush { done, blocked, failed };

Flush flush(diag_server_client *c) {
    while (c->out_sent < c->out_len) {
        size_t n = c->out_len - c->out_sent;
        if (n > kSendChunk) n = kSendChunk;
        const long r = plat_socket_send(c->socket, c->out + c->out_sent, n);
        // The sent offset is kept, so the next turn resumes at the first unsent byte.
        if (r == PLAT_SOCKET_WOULD_BLOCK) return Flush::blocked;
        if (r <= 0) return Flush::failed;
        c->out_sent += static_cast<size_t>(r);
        c->sent_total += static_cast<uint64_t>(r);
    }
    std::free(c->out);
    c->out = nullptr;
    c->out_len = c->out_sent = c->out_cap = 0;
    return Flush::done;
}

void answer_capabilities(diag_server *s, diag_server_client *c) {
    // sizeof counts the terminator, and each name needs two quotes and a comma. Names "a" and "bc"
    // give 16 + 4 + 5 = 25 bytes; the text uses 24, since the first name has no comma.
    size_t len = sizeof "{\"commands\":[]}";
    for (Command *e = s->commands; e; e = e->next) len += std::strlen(e->name) + 3;
    char *text = static_cast<char *>(std::malloc(len));
    if (!text) {
        c->error = 1;
        return;
    }
    char *p = text;
    p += std::sprintf(p, "{\"commands\":[");
    for (Command *e = s->commands; e; e = e->next)
        p += std::sprintf(p, "%s\"%s\"", e == s->commands ? "" : ",", e->name);
    std::sprintf(p, "]}");
    diag_server_reply(s, text);
    std::free(text);
}

// Splits the line in place: "set  x 1" becomes the name "set" and the arguments "x 1". With a raw
// handler the line is passed on unsplit and the command table is not consulted.
void dispatch(diag_server *s, diag_server_client *c, char *line) {
    // One received chunk can hold several lines; those after a disconnect request are ignored.
    if (c->closed || c->close_after_reply) return;
    if (s->raw) {
        s->raw(s->raw_user, s, line);
        return;
    }
    char *args = std::strchr(line, ' ');
    if (args) {
        *args++ = '\0';
        while (*args == ' ') args++;
    } else {
        // Points at the terminator, so a handler without arguments gets an empty string and not
        // null.
        args = line + std::strlen(line);
    }
    if (std::strcmp(line, "capabilities") == 0) {
        answer_capabilities(s, c);
        return;
    }
    for (Command *e = s->commands; e; e = e->next) {
        if (std::strcmp(e->name, line) == 0) {
            e->handler(e->user, s, args);
            return;
        }
    }
    diag_server_reply(s, "{\"error\":\"unsupported command\"}");
}

// False when the connection must close now.
bool framing_error(diag_server *s, diag_server_client *c, const char *message) {
    if (!c->framing_hook) return false;
    // The client is still the current one here, so a reply from the hook reaches the sender of the
    // bad line.
    c->framing_hook(c->framing_user, s, message);
    c->line_len = 0;
    c->discard = 1;
    return true;
}

bool line_push(diag_server_client *c, char byte) {
    // Needs room for this byte and the terminator that frame writes at the newline.
    if (c->line_len + 2 > c->line_cap) {
        size_t cap = c->line_cap ? c->line_cap * 2 : kFirstLineCapacity;
        // A line limit of 100 cuts the first allocation from 8192 to 101 bytes.
        if (cap > c->max_line + 1) cap = c->max_line + 1;
        if (cap < c->line_len + 2) cap = c->line_len + 2;  // room for the terminator
        char *grown = static_cast<char *>(std::realloc(c->line, cap));
        if (!grown) return false;
        c->line = grown;
        c->line_cap = cap;
    }
    c->line[c->line_len++] = byte;
    return true;
}

// Frames received bytes; false when the connection must close.
bool frame(diag_server *s, diag_server_client *c, const unsigned char *bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const unsigned char b = bytes[i];
        // The guard sees each byte before it is stored, so a refusal closes the connection before
        // its first line can be dispatched. A newline ends the question even if the guard is still
        // undecided.
        if (!c->first_line_decided) {
            if (c->guard) {
                const int verdict = c->guard(c->guard_user, &c->guard_state, b);
                if (verdict == DIAG_FIRST_LINE_REFUSE) return false;
                if (verdict == DIAG_FIRST_LINE_ACCEPT) c->first_line_decided = true;
            }
            if (b == '\n') c->first_line_decided = true;
        }
        if (b == '\n') {
            if (c->discard) {
                c->discard = 0;
            } else {
                // One trailing carriage return is removed, so "help\r\n" and "help\n" are the same
                // line; a line left empty is skipped without a reply.
                if (c->line_len > 0 && c->line[c->line_len - 1] == '\r') c->line_len--;
                if (c->line_len > 0) {
                    c->line[c->line_len] = '\0';
                    dispatch(s, c, c->line);
                }
            }
            c->line_len = 0;
            continue;
        }
        if (c->discard) continue;
        const char *error = nullptr;
        // Handlers receive a C string, which an embedded NUL would cut short.
        if (b == 0)
            error = "NUL byte in command line";
        else if (c->line_len >= c->max_line)
            error = "command line too long";
        if (error) {
            // Without this the guard would go on judging the bytes that are being discarded.
            c->first_line_decided = true;
            if (!framing_error(s, c, error)) return false;
            continue;
        }
        if (!line_push(c, static_cast<char>(b))) return false;
    }
    return true;
}

// One client turn at clock reading now; false when the connection must close.
bool turn(diag_server *s, diag_server_client *c, uint64_t now) {
    if (c->error) return false;
    Flush f = flush(c);
    if (f == Flush::failed) return false;
    // A client that does not take its replies is not read either, which keeps it from queuing more
    // work.
    if (f == Flush::blocked) return true;
    unsigned char buf[kRecvChunk];
    const long got = plat_socket_recv(c->socket, buf, sizeof buf);
    if (got == PLAT_SOCKET_WOULD_BLOCK) return true;
    if (got <= 0) return false;
    c->heard_ms = now;
    if (!frame(s, c, buf, static_cast<size_t>(got))) return false;
    // Tested before the flush so that a reply cut off by the output cap is not sent.
    if (c->error) return false;
    // Sends fresh replies within the same poll; a blocked flush keeps the client for the next one.
    return flush(c) != Flush::failed;
}

// After a turn that kept the client: which hold limit, if any, it has
// passed (DIAG_HOLD_STALLED, DIAG_HOLD_IDLE), else 0. Updates the moved time.
// While output is pending the client is not read, so it counts as heard.
int hold_limit(diag_server *s, diag_server_client *c, uint64_t sent_before, uint64_t now) {
    const bool pending = c->out_sent != c->out_len;
    if (pending) c->heard_ms = now;
    // With a stall limit of 10,000 ms, output last seen moving at 5,000 passes the limit at
    // 15,000. A limit of 0 turns its check off.
    if (!pending || c->sent_total != sent_before) c->moved_ms = now;
    else if (s->stall_ms && now - c->moved_ms >= s->stall_ms) return DIAG_HOLD_STALLED;
    // Idleness counts only while another connection waits at the listener; otherwise a silent
    // client may stay.
    if (s->idle_ms && now - c->heard_ms >= s->idle_ms && plat_socket_readable(s->listener)) return DIAG_HOLD_IDLE;
    return 0;
}

// The permitted characters keep names free of blanks, which dispatch splits at, and of quotes,
// which the capabilities reply would have to escape.
bool valid_name(const char *name) {
    if (!*name) return false;
    for (const char *p = name; *p; p++) {
        const char ch = *p;
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '-' || ch == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

diag_server *diag_server_create(uint16_t port) {
    plat_socket_startup();
    auto *s = static_cast<diag_server *>(std::calloc(1, sizeof(diag_server)));
    if (!s) {
        plat_socket_cleanup();
        return nullptr;
    }
    // Must come before any call to diag_server_destroy, which closes every slot whose socket is
    // not marked invalid.
    for (auto &c : s->clients) c.socket = PLAT_SOCKET_INVALID;
    s->served = 1;
    s->max_line = DIAG_SERVER_DEFAULT_MAX_LINE;
    s->output_cap = DIAG_SERVER_DEFAULT_OUTPUT_CAP;
    s->listener = plat_socket_listen_loopback(port, 8);
    // The port is read back from the socket because a request for port 0 lets the system choose; a
    // result of 0 counts as failure.
    if (s->listener == PLAT_SOCKET_INVALID || (s->port = plat_socket_local_port(s->listener)) == 0) {
        diag_server_destroy(s);
        return nullptr;
    }
    return s;
}

// Output still pending is dropped; a caller that wants it delivered polls until
// diag_server_pending_output is 0 first.
void diag_server_destroy(diag_server *s) {
    if (!s) return;
    plat_socket_close(s->listener);
    for (auto &c : s->clients)
        if (c.socket != PLAT_SOCKET_INVALID) slot_close(&c);
    for (Command *e = s->commands; e;) {
        Command *next = e->next;
        std::free(e->name);
        std::free(e);
        e = next;
    }
    std::free(s);
    plat_socket_cleanup();
}

uint16_t diag_server_port(const diag_server *s) { return s ? s->port : 0; }

bool diag_server_protocol(diag_server *s, uint64_t max_line, uint64_t output_cap,
                          diag_server_framing_callback on_framing_error, void *user) {
    if (!s || max_line < 1 || max_line > 16777216 || output_cap < 1 || output_cap > 67108864) return false;
    // Refused while a served client is live, so such clients do not run under differing limits.
    if (any_served_connected(s)) return false;
    s->max_line = max_line;
    s->output_cap = output_cap;
    s->on_framing = on_framing_error;
    s->framing_user = user;
    return true;
}

bool diag_server_raw_handler(diag_server *s, diag_server_handler handler, void *user) {
    if (!s || !handler) return false;
    s->raw = handler;
    s->raw_user = user;
    return true;
}

bool diag_server_register(diag_server *s, const char *name, diag_server_handler handler, void *user) {
    if (!s || !name || !handler || !valid_name(name) || std::strcmp(name, "capabilities") == 0) return false;
    for (Command *e = s->commands; e; e = e->next)
        if (std::strcmp(e->name, name) == 0) return false;
    auto *e = static_cast<Command *>(std::malloc(sizeof(Command)));
    char *copy = static_cast<char *>(std::malloc(std::strlen(name) + 1));
    if (!e || !copy) {
        // Either allocation may have failed; free accepts null.
        std::free(e);
        std::free(copy);
        return false;
    }
    std::strcpy(copy, name);
    *e = Command{s->commands, copy, handler, user};
    s->commands = e;
    return true;
}

// Affects connections accepted from now on; a null guard lets every first line through.
bool diag_server_first_line_guard_set(diag_server *s, diag_server_first_line_guard guard, void *user) {
    if (!s) return false;
    s->guard = guard;
    s->guard_user = user;
    return true;
}

// Takes effect at once, also for connected clients, because hold_limit reads these values from the
// server.
bool diag_server_hold_limits(diag_server *s, uint32_t stall_ms, uint32_t idle_ms, diag_server_hold_callback callback,
                             void *user) {
    if (!s) return false;
    s->stall_ms = stall_ms;
    s->idle_ms = idle_ms;
    s->on_hold_close = callback;
    s->hold_user = user;
    return true;
}

bool diag_server_client_limit(diag_server *s, uint32_t count) {
    if (!s || count < 1 || count > kSlots) return false;
    // Checks every slot, so lowering the count cannot leave a live client without turns.
    for (const auto &c : s->clients)
        if (open_and_live(&c)) return false;
    s->served = count;
    return true;
}

bool diag_server_poll(diag_server *s) {
    if (!s || s->current) return false;
    // One reading serves the whole poll, so the unsigned differences in hold_limit start from
    // times no later than now.
    const uint64_t now = now_ms();
    for (uint32_t i = 0; i < s->served; i++) {
        diag_server_client *c = &s->clients[i];
        if (c->socket != PLAT_SOCKET_INVALID) continue;
        plat_socket fresh;
        const long r = plat_socket_accept(s->listener, &fresh);
        if (r == 0) break;
        if (r < 0) return false;
        slot_clear(c);
        c->socket = fresh;
        c->max_line = s->max_line;
        c->output_cap = s->output_cap;
        if (s->on_framing) {
            c->framing_hook = s->on_framing;
            c->framing_user = s->framing_user;
        }
        c->guard = s->guard;
        c->guard_user = s->guard_user;
        c->heard_ms = c->moved_ms = now;
    }
    for (uint32_t i = 0; i < s->served; i++) {
        diag_server_client *c = &s->clients[i];
        if (c->socket == PLAT_SOCKET_INVALID) continue;
        s->current = c;
        const uint64_t sent_before = c->sent_total;
        // The flag is tested before the turn for a disconnect requested between polls, and after
        // it for one requested by a handler.
        bool close_now = c->closed || !turn(s, c, now) || c->closed;
        // If 100 bytes were queued in total when the callback was registered, it runs once
        // sent_total reaches 100, even if later replies are still pending.
        if (!close_now && c->after_reply && c->sent_total >= c->after_reply_threshold) {
            diag_server_after_reply_callback cb = c->after_reply;
            // Cleared before the call so that the callback can register a successor.
            c->after_reply = nullptr;
            cb(c->after_reply_user);
            close_now = c->closed;
        }
        if (!close_now && c->close_after_reply && c->out_sent == c->out_len) close_now = true;
        const int held = close_now ? 0 : hold_limit(s, c, sent_before, now);
        if (close_now || held) slot_close(c);
        s->current = nullptr;
        // Runs after the slot is closed and current is reset, so the callback cannot address the
        // client that was dropped.
        if (held && s->on_hold_close) s->on_hold_close(s->hold_user, held);
    }
    return true;
}

bool diag_server_reply(diag_server *s, const char *text) {
    if (!s) return false;
    diag_server_client *c = target(s);
    if (!c || !text || c->closed || c->error) return false;
    if (!out_append(c, text, std::strlen(text)) || !out_append(c, "\n", 1)) {
        // The text may already be queued without its newline; the error flag ends the connection
        // before that fragment could run into another reply.
        c->error = 1;
        return false;
    }
    return true;
}

// Queues the bytes as they are, without the newline that diag_server_reply adds.
bool diag_server_write(diag_server *s, const void *bytes, size_t length) {
    if (!s) return false;
    diag_server_client *c = target(s);
    if (!c || c->closed || c->error || (!bytes && length)) return false;
    if (!out_append(c, static_cast<const char *>(bytes), length)) {
        c->error = 1;
        return false;
    }
    return true;
}

uint64_t diag_server_pending_output(const diag_server *s) {
    if (!s) return 0;
    uint64_t n = 0;
    for (uint32_t i = 0; i < s->served; i++) n += s->clients[i].out_len - s->clients[i].out_sent;
    return n;
}

// Inside a turn this answers for the client being served, not for the others.
bool diag_server_connected(const diag_server *s) {
    if (!s) return false;
    if (s->current) return open_and_live(s->current);
    return any_served_connected(s);
}

void diag_server_disconnect(diag_server *s) {
    diag_server_client *c = s ? target(s) : nullptr;
    if (c) c->closed = 1;
}

void diag_server_close_after_reply(diag_server *s) {
    diag_server_client *c = s ? target(s) : nullptr;
    if (c) c->close_after_reply = 1;
}

// Works only inside a turn and holds one callback per client. The threshold is the total queued so
// far, so the reply to wait for must be queued before this call.
bool diag_server_after_reply(diag_server *s, diag_server_after_reply_callback callback, void *user) {
    if (!s || !s->current || !callback || s->current->after_reply) return false;
    s->current->after_reply = callback;
    s->current->after_reply_user = user;
    s->current->after_reply_threshold = s->current->queued_total;
    return true;
}
