// The control port's glue over the line server: the command table, the line
// handler, framing-error replies, the HTTP refusal and the start-up decision;
// registers the port in the game's control table before main.
#include "host/cyc_tcp.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cyc/cyc_control.h"
#include "host/diagnostics_server.h"
#include "platform/plat_process.h"

namespace {

constexpr size_t kLineBuffer = 8192;
constexpr size_t kCommandBuffer = 64;
constexpr auto kStopDrainLimit = std::chrono::seconds(2);
// The one served client loses its slot when its replies have not moved for
// 10 s, or when it has sent nothing for 30 s while another tool waits.
constexpr uint32_t kStalledMs = 10000;
constexpr uint32_t kIdleMs = 30000;

qarn_json_command s_items[CYC_TCP_MAX_COMMANDS];
qarn_json_table s_cmds = {s_items, 0, CYC_TCP_MAX_COMMANDS};
diag_server *s_server = nullptr;
bool s_stopping = false;
bool s_http_reported = false;

void send_reply(char *reply) {
    if (!reply) return;
    diag_server_reply(s_server, reply);
    std::free(reply);
}

// JSON syntax, for telling a request that is not valid JSON from an unknown
// command: a JSON text is read with a stack of the open containers (no
// recursion, so depth costs nothing but the stack's bytes). Bytes of 128 and
// above inside strings pass as they are.
const char *json_blanks(const char *p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return p;
}

bool json_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the string starting at p ('"'), or null.
const char *json_string(const char *p) {
    if (*p++ != '"') return nullptr;
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(*p++);
        if (c == '"') return p;
        if (c < 32) return nullptr;  // the terminator included
        if (c != '\\') continue;
        const char e = *p++;
        if (e == 'u') {
            for (int i = 0; i < 4; ++i, ++p)
                if (!std::isxdigit(static_cast<unsigned char>(*p))) return nullptr;
        } else if (!e || !std::strchr("\"\\/bfnrt", e)) {
            return nullptr;
        }
    }
}

// The end of the number, string or literal starting at p, or null.
const char *json_scalar(const char *p) {
    if (*p == '"') return json_string(p);
    for (const char *word : {"true", "false", "null"})
        if (std::strncmp(p, word, std::strlen(word)) == 0) return p + std::strlen(word);
    if (*p == '-') ++p;
    if (*p == '0') ++p;
    else if (json_digit(*p)) while (json_digit(*p)) ++p;
    else return nullptr;
    if (*p == '.') {
        if (!json_digit(*++p)) return nullptr;
        while (json_digit(*p)) ++p;
    }
    if (*p == 'e' || *p == 'E') {
        if (*++p == '+' || *p == '-') ++p;
        if (!json_digit(*p)) return nullptr;
        while (json_digit(*p)) ++p;
    }
    return p;
}

// Whether the whole text is one JSON value (white space around it allowed).
bool json_valid(const char *text) {
    char open[kLineBuffer];  // '{' or '[' per open container
    size_t depth = 0;
    const char *p = json_blanks(text);
    for (;;) {
        // A value is due at p (in an object: a member, key first).
        if (*p == '{' || *p == '[') {
            if (depth == sizeof open) return false;
            open[depth++] = *p;
            p = json_blanks(p + 1);
            if (*p == (open[depth - 1] == '{' ? '}' : ']')) {
                --depth;
                p = json_blanks(p + 1);
            } else {
                if (open[depth - 1] == '{') {
                    if (!(p = json_string(p))) return false;
                    p = json_blanks(p);
                    if (*p != ':') return false;
                    p = json_blanks(p + 1);
                }
                continue;
            }
        } else {
            if (!(p = json_scalar(p))) return false;
            p = json_blanks(p);
        }
        // After a value: close containers or go on to the next element.
        for (;;) {
            if (depth == 0) return *p == '\0';
            const char close = open[depth - 1] == '{' ? '}' : ']';
            if (*p == close) {
                --depth;
                p = json_blanks(p + 1);
                continue;
            }
            if (*p != ',') return false;
            p = json_blanks(p + 1);
            if (open[depth - 1] == '{') {
                if (!(p = json_string(p))) return false;
                p = json_blanks(p);
                if (*p != ':') return false;
                p = json_blanks(p + 1);
            }
            break;
        }
    }
}

void on_line(void *, diag_server *, const char *text) {
    if (s_stopping) return;
    const size_t n = std::strlen(text);
    if (n > kLineBuffer - 1) {
        cyc_tcp_err(0, "command line is too long");
        return;
    }
    char line[kLineBuffer];
    std::memcpy(line, text, n + 1);
    char command[kCommandBuffer];
    int32_t id = 0;
    if (!qarn_json_request(line, command, sizeof command, &id)) return;
    const qarn_json_command *c = qarn_json_find(&s_cmds, command);
    if (!c) {
        // A line written as an object but not valid JSON names no command.
        const bool broken_json = *json_blanks(text) == '{' && !json_valid(text);
        cyc_tcp_err(id, broken_json ? "line is not valid JSON (try help)" : "unknown command (try help)");
        return;
    }
    c->handler(id, line);
}

void on_hold_close(void *, int reason) {
    if (reason == DIAG_HOLD_STALLED)
        std::fprintf(stderr, "[cyc tcp] closed a client that has not taken its replies for %u s\n", kStalledMs / 1000);
    else
        std::fprintf(stderr, "[cyc tcp] closed a client that sent nothing for %u s while another connection waited\n",
                     kIdleMs / 1000);
}

void on_framing_error(void *, diag_server *, const char *message) {
    if (!s_stopping) cyc_tcp_err(0, message);
}

void help(int32_t id, const char *) {
    char *fields = qarn_json_help_fields(&s_cmds);
    if (!fields) return;
    cyc_tcp_ok(id, fields);
    std::free(fields);
}

char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); }

// Classifies a connection's first line byte by byte: a token without blanks,
// one space, then "/", "*" or "http" (any case) is an HTTP request line.
// States: 0 start, 1 in the token, 2 after the space, 3..5 "h", "ht", "htt".
int http_guard(void *, uint32_t *state, unsigned char b) {
    switch (*state) {
    case 0:
        if (b == '{' || b <= ' ' || b >= 127) return DIAG_FIRST_LINE_ACCEPT;
        *state = 1;
        return DIAG_FIRST_LINE_PENDING;
    case 1:
        if (b == ' ') *state = 2;
        else if (b < ' ' || b >= 127) return DIAG_FIRST_LINE_ACCEPT;
        return DIAG_FIRST_LINE_PENDING;
    case 2:
        if (b == '/' || b == '*') break;
        if (lower(b) != 'h') return DIAG_FIRST_LINE_ACCEPT;
        *state = 3;
        return DIAG_FIRST_LINE_PENDING;
    case 3:
    case 4:
        if (lower(b) != 't') return DIAG_FIRST_LINE_ACCEPT;
        ++*state;
        return DIAG_FIRST_LINE_PENDING;
    default:
        if (lower(b) != 'p') return DIAG_FIRST_LINE_ACCEPT;
        break;
    }
    if (!s_http_reported) {
        s_http_reported = true;
        std::fprintf(stderr, "[cyc tcp] closed a connection that spoke HTTP; the control port takes JSON lines\n");
    }
    return DIAG_FIRST_LINE_REFUSE;
}

// A decimal integer as atoi reads it, clamped to long; 0 for null, empty or
// non-numeric text.
long read_port_number(const char *text) {
    if (!text) return 0;
    return std::strtol(text, nullptr, 10);
}

bool debug_ini_beside_executable() {
    const std::string exe = plat_executable_path();
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return false;
    FILE *f = std::fopen((exe.substr(0, slash + 1) + "debug.ini").c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

void cyc_tcp_register(const char *name, const char *summary, qarn_json_handler handler) {
    if (!qarn_json_register(&s_cmds, name, summary, handler))
        std::fprintf(stderr, "[cyc tcp] command table full: %s is not served\n", name ? name : "(null)");
}

bool cyc_tcp_start(uint16_t port) {
    if (s_server) return false;
    s_stopping = false;
    s_server = diag_server_create(port);
    if (!s_server) return false;
    if (!diag_server_protocol(s_server, 8191, 67108864, on_framing_error, nullptr) ||
        !diag_server_raw_handler(s_server, on_line, nullptr) ||
        !diag_server_hold_limits(s_server, kStalledMs, kIdleMs, on_hold_close, nullptr) ||
        !diag_server_first_line_guard_set(s_server, http_guard, nullptr)) {
        diag_server_destroy(s_server);
        s_server = nullptr;
        return false;
    }
    if (!qarn_json_find(&s_cmds, "help")) cyc_tcp_register("help", "list the commands", help);
    return true;
}

void cyc_tcp_poll() {
    if (s_server) diag_server_poll(s_server);
}

void cyc_tcp_stop() {
    if (!s_server) return;
    s_stopping = true;
    // A client that stops reading must not hold up the rest of the shut-down.
    const auto give_up = std::chrono::steady_clock::now() + kStopDrainLimit;
    while (diag_server_pending_output(s_server) != 0 && std::chrono::steady_clock::now() < give_up) {
        diag_server_poll(s_server);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    diag_server_destroy(s_server);
    s_server = nullptr;
}

void cyc_tcp_ok(int32_t id, const char *fields) {
    if (s_server) send_reply(qarn_json_ok(id, fields));
}

void cyc_tcp_err(int32_t id, const char *message) {
    if (s_server) send_reply(qarn_json_err(id, message));
}

void cyc_tcp_reply_fmt(const char *format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    char *text = n >= 0 ? static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1)) : nullptr;
    if (text) std::vsnprintf(text, static_cast<size_t>(n) + 1, format, again);
    va_end(again);
    if (!text) return;
    int id = 0;
    if (std::sscanf(text, "{\"id\":%d", &id) == 1) {
        char *comma = std::strchr(text, ',');
        char *brace = std::strrchr(text, '}');
        if (comma && brace && brace > comma) {
            *brace = '\0';
            cyc_tcp_ok(id, comma + 1);
        } else {
            cyc_tcp_ok(id, nullptr);
        }
    }
    std::free(text);
}

int cyc_tcp_port() { return diag_server_port(s_server); }

long cyc_tcp_choose_port(const char *tcp_option, const char *env_value, bool debug_ini) {
    long port = read_port_number(tcp_option);
    if (port == 0) port = read_port_number(env_value);
    if (port == 0 && debug_ini) port = CYC_TCP_DEBUG_PORT;
    return port > 0 ? port : 0;
}

long cyc_tcp_startup_port(const char *tcp_option) {
    const char *env = std::getenv("RADORID_ORE_VAV");
    // debug.ini is looked for only when neither the option nor the variable decides.
    const bool ask_ini = read_port_number(tcp_option) == 0 && read_port_number(env) == 0;
    return cyc_tcp_choose_port(tcp_option, env, ask_ini && debug_ini_beside_executable());
}

bool cyc_tcp_open(long port) {
    const bool open = port > 0 && port <= 65535 && cyc_tcp_start(static_cast<uint16_t>(port));
    if (open)
        std::printf("[cyc tcp] listening on 127.0.0.1:%d\n", cyc_tcp_port());
    else
        std::fprintf(stderr, "[cyc tcp] cannot listen on port %ld\n", port);
    std::fflush(stdout);
    return open;
}

namespace {
// The game's mods reach the port through the control table
// (cyc/cyc_control.h); every program that links the port registers it.
const cyc_control_ops s_control_ops = {cyc_tcp_register, cyc_tcp_ok, cyc_tcp_err, qarn_json_bool, qarn_json_long};
const bool s_control_registered = cyc_control_register(&s_control_ops);
}  // namespace
