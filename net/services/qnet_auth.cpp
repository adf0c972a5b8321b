// Account sign-in. The main thread starts jobs and reads results; the worker
// writes the record's texts while the busy word is set and publishes them by
// clearing it (release). The main thread copies the texts into its own cache
// only after seeing busy clear (acquire), so no text is read while written.
// Waits go through the OS layer's sleep and clock (the test clock in tests).
//
// The credential's server: the record keeps in memory the server that issued
// or last accepted the held credential (the server named at the first init is
// presumed to be it, since the stored files record no server). Only that
// server's rejection deletes the credential; another server's rejection (the
// player named another lobby server) keeps it for when the URL names its
// server again.
#include "net/services/qnet_auth.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_cred_store.h"
#include "net/services/qnet_hmac.h"
#include "net/services/qnet_json.h"
#include "net/services/qnet_open_url.h"
#include "net/services/qnet_sha256.h"
#include "net/services/qnet_url.h"

namespace {

constexpr const char* kDefaultPath = "netplay_secret";

struct Account {
    std::atomic<int> state{0};
    std::atomic<int> busy{0};
    std::atomic<int> cancel{0};
    std::atomic<int> not_offered{0};
    int job = 0;
    int resume_tried = 0;
    int initialised = 0;
    // Main thread: server and path as configured.
    char host[192] = "";
    uint16_t port = 8765;
    char next_host[192] = "";  // a server named by a later init, taken over by the pump
    uint16_t next_port = 8765;
    int switch_pending = 0;
    char path[512] = "";
    // Job inputs, copied by the main thread before a job starts.
    char job_host[192] = "";
    uint16_t job_port = 8765;
    char job_path[512] = "";
    char requested_handle[64] = "";
    // Worker-owned while busy: the server the held credential belongs to.
    char cred_host[192] = "";
    uint16_t cred_port = 8765;
    // Worker-owned while busy.
    char player_id[64] = "";
    char secret[96] = "";
    char session[1024] = "";
    char handle[64] = "";
    char username[64] = "";
    char error[192] = "";
    char code[128] = "";
    // Main thread's published copies.
    char pub_session[1024] = "";
    char pub_handle[64] = "";
    char pub_username[64] = "";
    char pub_error[192] = "";
};

Account g;
const qnet_cred_store* g_store = nullptr;
bool g_store_chosen = false;

template <size_t N>
void set_text(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src ? src : "");
}

// The name of the credential in storage and of its plain file.
const char* credential_name(const char* path) { return path[0] ? path : kDefaultPath; }

void log_line(const char* text) {
    std::fprintf(stderr, "qnet_account: %s\n", text);
    std::fflush(stderr);
}

// Copies src into out, cut to size - 1 bytes and terminated.
void copy_cut(char* out, size_t size, const char* src) {
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memcpy(out, src, n);
    out[n] = '\0';
}

void sleep_ms(uint32_t ms) { qnet_os_sleep_micros(ms * 1000u); }

// ---- credential -----------------------------------------------------------

// Reads a plain credential file: at most 167 bytes, the line up to the first
// CR or LF, the id before the first space and the secret after it. 1 read.
int read_plain_file(const char* file, char* id, size_t id_size, char* secret, size_t secret_size) {
    FILE* f = std::fopen(file, "rb");
    if (!f) return 0;
    char line[168];
    size_t n = std::fread(line, 1, 167, f);
    std::fclose(f);
    line[n] = '\0';
    line[std::strcspn(line, "\r\n")] = '\0';
    char* space = std::strchr(line, ' ');
    int ok = 0;
    if (space && space != line && space[1]) {
        *space = '\0';
        copy_cut(id, id_size, line);
        copy_cut(secret, secret_size, space + 1);
        ok = 1;
    }
    std::memset(line, 0, sizeof line);
    return ok;
}

// Loads the credential on the first init (main thread, no job running).
void load_credential() {
    g.player_id[0] = g.secret[0] = '\0';
    const char* name = credential_name(g.path);
    if (g_store && g_store->load(g_store->self, name, g.player_id, sizeof g.player_id, g.secret, sizeof g.secret) == 1)
        return;
    g.player_id[0] = g.secret[0] = '\0';
    const char* source = name;
    if (!read_plain_file(source, g.player_id, sizeof g.player_id, g.secret, sizeof g.secret)) {
        if (std::strcmp(name, kDefaultPath) == 0) return;
        source = kDefaultPath;
        if (!read_plain_file(source, g.player_id, sizeof g.player_id, g.secret, sizeof g.secret)) return;
    }
    // Move the plain credential into protected storage; the file goes only
    // once the store confirmed the write (else the sign-in would be lost).
    if (g_store && g_store->store(g_store->self, name, g.player_id, g.secret) == 0) {
        if (unlink(source) != 0) log_line("could not delete the old plain credential file");
    }
}

// Worker: keeps a fresh credential in memory and in storage.
void save_credential(const char* id, const char* secret) {
    set_text(g.player_id, id);
    set_text(g.secret, secret);
    const char* name = credential_name(g.job_path);
    if (!g_store || g_store->store(g_store->self, name, g.player_id, g.secret) != 0)
        log_line("no desktop keyring is available; this sign-in will not be remembered after the game closes");
}

// Worker: removes the credential from storage, any plain file at the path,
// and memory.
void delete_credential() {
    const char* name = credential_name(g.job_path);
    if (g_store) g_store->remove(g_store->self, name);
    unlink(name);  // a file only, never a folder of that name
    std::memset(g.player_id, 0, sizeof g.player_id);
    std::memset(g.secret, 0, sizeof g.secret);
}

// ---- HTTP -----------------------------------------------------------------

int connect_any(const char* host, uint16_t port) {
    char name[192];
    std::snprintf(name, sizeof name, "%s", host);
    size_t len = std::strlen(name);
    if (len >= 2 && name[0] == '[' && name[len - 1] == ']') {  // bracketed IPv6
        std::memmove(name, name + 1, len - 2);
        name[len - 2] = '\0';
    }
    char service[8];
    std::snprintf(service, sizeof service, "%u", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (!name[0] || getaddrinfo(name, service, &hints, &list) != 0 || !list) return -1;
    int fd = -2;
    for (addrinfo* a = list; a; a = a->ai_next) {
        int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) continue;
        if (connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            fd = s;
            break;
        }
        close(s);
    }
    freeaddrinfo(list);
    return fd;
}

}  // namespace

int qnet_account_http_post(const char* host, uint16_t port, const char* path, const char* body, char* out,
                           size_t out_size) {
    if (out && out_size) out[0] = '\0';
    int fd = connect_any(host ? host : "", port);
    if (fd < 0) return fd;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char req[2048];
    int n = std::snprintf(req, sizeof req,
                          "POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/json\r\n"
                          "Content-Length: %d\r\nConnection: close\r\n\r\n%s",
                          path, host, port, (int)std::strlen(body), body);
    if (n < 0 || n >= (int)sizeof req) {
        close(fd);
        return -3;
    }
    for (int sent = 0; sent < n;) {
        ssize_t r = send(fd, req + sent, (size_t)(n - sent), MSG_NOSIGNAL);
        if (r <= 0) {
            close(fd);
            return -3;
        }
        sent += (int)r;
    }
    char resp[4096];
    size_t got = 0;
    while (got < sizeof resp - 1) {
        ssize_t r = recv(fd, resp + got, sizeof resp - 1 - got, 0);
        if (r <= 0) break;
        got += (size_t)r;
    }
    close(fd);
    resp[got] = '\0';
    if (got < 12) return -4;
    int status = std::atoi(resp + 9);
    const char* sep = std::strstr(resp, "\r\n\r\n");
    if (out && out_size) std::snprintf(out, out_size, "%s", sep ? sep + 4 : "");
    return status;
}

int qnet_account_json_string(const char* json, const char* key, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    return qnet_json_get_str(json, key, out, size) ? 1 : 0;
}

void qnet_account_json_escape(const char* text, size_t max_chars, char* out, size_t size) {
    if (!out || size == 0) return;
    qnet_json_escape(text, (size_t)-1, out, max_chars < size - 1 ? max_chars : size - 1);
}

void qnet_account_proof(const char* secret, const char* nonce, char out[65]) {
    static const char* digits = "0123456789abcdef";
    uint8_t digest[32];
    qnet_sha256_compute(secret, std::strlen(secret), digest);
    char key[65];
    for (int i = 0; i < 32; ++i) {
        key[2 * i] = digits[digest[i] >> 4];
        key[2 * i + 1] = digits[digest[i] & 15];
    }
    key[64] = '\0';
    qnet_hmac_sha256(key, 64, nonce, std::strlen(nonce), digest);
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    out[64] = '\0';
    std::memset(key, 0, sizeof key);
}

int qnet_account_parse_url(const char* url, char* host, size_t host_size, uint16_t* port) {
    qnet_url u;
    int rc = qnet_url_parse(url, &u);
    *port = u.port;
    if (host_size) std::snprintf(host, host_size, "%s", u.host);
    return rc;
}

namespace {

int post(const char* path, const char* body, char* out, size_t size) {
    return qnet_account_http_post(g.job_host, g.job_port, path, body, out, size);
}

// Challenge and proof: 1 with nonce and proof filled; 0 the server rejected
// the player (401, 403, 404); -1 any other failure.
int prove(char* nonce, size_t nonce_size, char proof[65]) {
    char id[160], body[256], answer[4096];
    qnet_account_json_escape(g.player_id, 126, id, sizeof id);
    std::snprintf(body, sizeof body, "{\"player_id\":\"%s\"}", id);
    int status = post("/auth/challenge", body, answer, sizeof answer);
    if (status == 401 || status == 403 || status == 404) return 0;
    if (status != 200 || !qnet_account_json_string(answer, "nonce", nonce, nonce_size) || !nonce[0]) return -1;
    qnet_account_proof(g.secret, nonce, proof);
    return 1;
}

// Writes the proved request body with an optional extra member.
void proved_body(char* out, size_t size, const char* nonce, const char* proof, const char* extra) {
    char id[160], esc_nonce[260];
    qnet_account_json_escape(g.player_id, 126, id, sizeof id);
    qnet_account_json_escape(nonce, 254, esc_nonce, sizeof esc_nonce);
    std::snprintf(out, size, "{\"player_id\":\"%s\",\"nonce\":\"%s\",\"proof\":\"%s\"%s}", id, esc_nonce, proof,
                  extra ? extra : "");
}

// 0 signed in, 1 credential no longer valid, 2 any other failure.
int resume_once() {
    if (!g.player_id[0] || !g.secret[0]) return 1;
    char nonce[128], proof[65], body[768], answer[4096];
    int r = prove(nonce, sizeof nonce, proof);
    if (r == 0) return 1;
    if (r < 0) return 2;
    proved_body(body, sizeof body, nonce, proof, nullptr);
    int status = post("/auth/session", body, answer, sizeof answer);
    std::memset(proof, 0, sizeof proof);
    if (status == 401 || status == 403 || status == 404) return 1;
    if (status != 200) return 2;
    qnet_account_json_string(answer, "session", g.session, sizeof g.session);
    if (!g.session[0]) return 2;
    qnet_account_json_string(answer, "handle", g.handle, sizeof g.handle);
    qnet_account_json_string(answer, "discord_username", g.username, sizeof g.username);
    return 0;
}

// Worker: whether the job's server is the one the credential belongs to.
bool job_at_credential_server() { return g.job_port == g.cred_port && std::strcmp(g.job_host, g.cred_host) == 0; }

// Worker: the job's server accepted or issued the held credential.
void claim_credential_server() {
    set_text(g.cred_host, g.job_host);
    g.cred_port = g.job_port;
}

// Worker: the job's server refused the credential. Its own server's refusal
// deletes it; another server's keeps it (signed out here, with a line).
void credential_refused() {
    g.session[0] = g.handle[0] = g.username[0] = '\0';
    if (job_at_credential_server())
        delete_credential();
    else
        set_text(g.error,
                 "This lobby server does not know your account. Your sign-in is kept for the server you signed "
                 "in at.");
    g.state.store(0);
}

void job_resume() {
    static const uint32_t backoff_ms[2] = {250, 750};
    g.error[0] = '\0';
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (g.cancel.load()) return;
        int r = resume_once();
        if (r == 0) {
            claim_credential_server();
            g.state.store(2);
            return;
        }
        if (r == 1) {
            credential_refused();
            return;
        }
        if (attempt == 2) break;
        if (g.cancel.load()) return;
        sleep_ms(backoff_ms[attempt]);
        if (g.cancel.load()) return;
    }
    g.session[0] = '\0';
    set_text(g.error, "Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
    g.state.store(3);
}

void fail(const char* error) {
    set_text(g.error, error);
    g.state.store(3);
}

void job_login() {
    char answer[4096], url[1024];
    int status = post("/auth/discord/start", "{}", answer, sizeof answer);
    if (status == 503) {
        g.not_offered.store(1);
        fail("This lobby server does not offer Discord sign-in.");
        return;
    }
    qnet_account_json_string(answer, "url", url, sizeof url);
    qnet_account_json_string(answer, "code", g.code, sizeof g.code);
    if (status != 200 || !url[0] || !g.code[0]) {
        fail("Could not reach the lobby server to start the sign-in.");
        return;
    }
    g.not_offered.store(0);
    if (!qnet_open_url(url)) {
        fail("Could not launch a browser. Check your default browser setup, then press Retry.");
        return;
    }
    char code[320], body[400];
    qnet_account_json_escape(g.code, 158, code, sizeof code);
    std::snprintf(body, sizeof body, "{\"code\":\"%s\"}", code);
    for (int polls = 0; polls < 150 && !g.cancel.load(); ++polls) {
        status = post("/auth/discord/poll", body, answer, sizeof answer);
        if (status == 200) {
            qnet_account_json_string(answer, "session", g.session, sizeof g.session);
            qnet_account_json_string(answer, "handle", g.handle, sizeof g.handle);
            qnet_account_json_string(answer, "discord_username", g.username, sizeof g.username);
            char id[64], secret[96];
            int has_secret = qnet_account_json_string(answer, "netplay_secret", secret, sizeof secret);
            int has_id = qnet_account_json_string(answer, "player_id", id, sizeof id);
            if (has_secret && has_id) {
                save_credential(id, secret);
                claim_credential_server();
            }
            std::memset(secret, 0, sizeof secret);
            g.state.store(2);
            return;
        }
        if (status == 202) {
            for (int step = 0; step < 8 && !g.cancel.load(); ++step) sleep_ms(250);
            continue;
        }
        // The body is the server's reason; it never holds a credential here.
        std::fprintf(stderr, "qnet_account: poll ended with HTTP %d %s\n", status, answer);
        std::fflush(stderr);
        if (status == 403 && std::strstr(answer, "expired"))
            fail("That sign-in expired before it finished. Press Retry to start a new one.");
        else if (status < 0)
            fail("Lost contact with the lobby server during sign-in. Press Retry.");
        else
            fail("Discord sign-in did not complete. Press Retry.");
        return;
    }
    if (g.cancel.load()) return;
    fail("Discord did not answer in time. Press Retry.");
}

void job_set_handle() {
    if (!g.player_id[0] || !g.secret[0]) {
        set_text(g.error, "Sign in before changing your name.");
        return;
    }
    char nonce[128], proof[65], handle[320], extra[340], body[1100], answer[4096];
    if (prove(nonce, sizeof nonce, proof) != 1) {
        set_text(g.error, "Could not reach the lobby server.");
        return;
    }
    qnet_account_json_escape(g.requested_handle, 158, handle, sizeof handle);
    std::snprintf(extra, sizeof extra, ",\"handle\":\"%s\"", handle);
    proved_body(body, sizeof body, nonce, proof, extra);
    int status = post("/auth/handle", body, answer, sizeof answer);
    if (status != 200) {
        set_text(g.error, "That name can't be used. Please pick another one.");
        return;
    }
    g.handle[0] = '\0';
    qnet_account_json_string(answer, "handle", g.handle, sizeof g.handle);
}

void job_sign_out() {
    if (g.player_id[0] && g.secret[0]) {
        char nonce[128], proof[65], body[768], answer[512];
        if (prove(nonce, sizeof nonce, proof) == 1) {
            proved_body(body, sizeof body, nonce, proof, nullptr);
            post("/auth/secret/revoke", body, answer, sizeof answer);
        }
    }
    delete_credential();
    g.session[0] = g.handle[0] = g.username[0] = g.error[0] = '\0';
    g.state.store(0);
}

void run_job(int job) {
    switch (job) {
        case 1: job_login(); break;
        case 2: job_resume(); break;
        case 3: job_set_handle(); break;
        case 4: job_sign_out(); break;
        default: break;
    }
    g.busy.store(0, std::memory_order_release);
}

// Main thread, no job running: copies the inputs and starts the worker.
int start_job(int job) {
    g.job = job;
    set_text(g.job_host, g.host);
    g.job_port = g.port;
    set_text(g.job_path, g.path);
    g.busy.store(1, std::memory_order_release);
    try {
        std::thread(run_job, job).detach();
    } catch (...) {
        g.busy.store(0, std::memory_order_release);
        return -1;
    }
    return 0;
}

// Main thread: publishes the worker's texts once no job runs.
void refresh_published() {
    if (g.busy.load(std::memory_order_acquire)) return;
    set_text(g.pub_session, g.session);
    set_text(g.pub_handle, g.handle);
    set_text(g.pub_username, g.username);
    set_text(g.pub_error, g.error);
}

}  // namespace

void qnet_account_set_secret_path(const char* path) { set_text(g.path, path); }

void qnet_account_init(const char* lobby_url) {
    if (g.initialised) {
        // Another server: taken over by the pump once no job runs, which then
        // proves the stored credential to it once more.
        qnet_account_parse_url(lobby_url, g.next_host, sizeof g.next_host, &g.next_port);
        g.switch_pending = 1;
        return;
    }
    qnet_account_parse_url(lobby_url, g.host, sizeof g.host, &g.port);
    set_text(g.cred_host, g.host);
    g.cred_port = g.port;
    g.initialised = 1;
    if (!g_store_chosen) {
        g_store = qnet_cred_store_keyring();
        g_store_chosen = true;
    }
    g.state.store(0);
    load_credential();
}

void qnet_account_pump(void) {
    if (!g.initialised || g.busy.load(std::memory_order_acquire)) return;
    if (g.switch_pending) {
        g.switch_pending = 0;
        if (std::strcmp(g.next_host, g.host) != 0 || g.next_port != g.port) {
            std::memcpy(g.host, g.next_host, sizeof g.host);
            g.port = g.next_port;
            g.resume_tried = 0;
        }
    }
    if (g.resume_tried) return;
    if (!g.player_id[0] || !g.secret[0]) return;
    g.state.store(1);
    g.resume_tried = 1;
    g.cancel.store(0);
    start_job(2);
}

int qnet_account_available(void) { return g.not_offered.load() ? 0 : 1; }

int qnet_account_login_begin(void) {
    if (g.busy.load(std::memory_order_acquire)) {
        g.cancel.store(1);
        for (int i = 0; i < 40 && g.busy.load(std::memory_order_acquire); ++i) sleep_ms(50);
        if (g.busy.load(std::memory_order_acquire)) {
            // The old job still owns the error text: publish this one directly.
            set_text(g.pub_error, "Still finishing the last sign-in attempt. Try again in a moment.");
            return -1;
        }
    }
    g.cancel.store(0);
    g.state.store(1);
    g.error[0] = '\0';
    g.pub_error[0] = '\0';
    return start_job(1);
}

int qnet_account_set_handle(const char* handle) {
    if (g.busy.load(std::memory_order_acquire) || !handle || !handle[0]) return -1;
    // A handle is a display name: control bytes never belong in it, so they
    // are left out here rather than sent (escaped) to the server.
    size_t n = 0;
    for (const char* p = handle; *p && n + 1 < sizeof g.requested_handle; ++p)
        if ((unsigned char)*p >= 0x20 && *p != 0x7f) g.requested_handle[n++] = *p;
    g.requested_handle[n] = '\0';
    g.error[0] = '\0';
    if (start_job(3) != 0) return -1;
    for (int i = 0; i < 400 && g.busy.load(std::memory_order_acquire); ++i) sleep_ms(10);
    if (g.busy.load(std::memory_order_acquire)) return 0;
    refresh_published();
    return g.error[0] ? -1 : 0;
}

int qnet_account_sign_out(void) {
    if (g.busy.load(std::memory_order_acquire)) return -1;
    g.cancel.store(0);
    return start_job(4);
}

int qnet_account_state(void) { return g.state.load(); }

const char* qnet_account_handle(void) {
    refresh_published();
    return g.pub_handle;
}
const char* qnet_account_username(void) {
    refresh_published();
    return g.pub_username;
}
const char* qnet_account_error(void) {
    refresh_published();
    return g.pub_error;
}
const char* qnet_account_session(void) {
    refresh_published();
    return g.pub_session;
}

void qnet_account_test_use_store(const qnet_cred_store* store) {
    g_store = store;
    g_store_chosen = true;
}

int qnet_account_test_busy(void) { return g.busy.load(std::memory_order_acquire); }
