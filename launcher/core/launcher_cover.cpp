// Cover art of disc games (see launcher_cover.h): lookup rules, picture
// check, the curl fetcher over the platform's spawn helper, and the one
// background job of the process.
//
// The job record and its lock are plain static data without destructors:
// the thread may still run when the process exits, and nothing frees them
// under it. The thread reads the record's inputs without the lock; a start
// is refused while a job runs, so nothing changes them meanwhile.
#include "launcher/core/launcher_cover.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/core/launcher_cover_internal.h"
#include "platform/plat_spawn.h"
#include "platform/qarn_file_open.h"

#ifndef LAUNCHER_COVER_CURL_PATH
// Turns disc serials into URLs, downloads each beside the destination and moves the first one that
// passes the picture check into place. launcher_cover_fetch_sync does this on the caller's thread
// and returns a state number. The job functions copy the inputs into one static record and run the
// same lookup on a detached thread. The record's phase controls them: a start is refused while it
// is 1, the thread sets 2, and a poll reads the result only then. The curl path has a mutex of its
// own.
#define LAUNCHER_COVER_CURL_PATH "/usr/bin/curl"
#endif

namespace {

constexpr std::size_t kTemplateMax = 400;  // a template is shorter than this
constexpr std::size_t kDestMax = 1024;     // longest destination of a lookup
// Scheme (8), longest tail (439) and terminator fill this exactly, so a URL that fits also meets
// the length rule of launcher_cover_url_safe.
constexpr std::size_t kUrlBuf = 448;       // a lookup's URL buffer
constexpr std::size_t kUrlTailMax = 439;   // characters after "https://"
// Leaves room for ".part": a 1024-character destination gives a 1029-character download path.
constexpr std::size_t kFetchDestMax = 1040;  // a fetcher's destination is shorter
constexpr int kMaxSerials = 4;
constexpr std::size_t kPictureMin = 1024;
constexpr std::size_t kPictureMax = 8388608;
constexpr int kSideMin = 64;
constexpr int kSideMax = 4096;
constexpr int kJpegMaxSteps = 4096;
constexpr int kToolTimeoutMs = 30000;
constexpr char kHttps[] = "https://";
constexpr std::size_t kHttpsLen = sizeof kHttps - 1;
constexpr char kPlaceholder[] = "{serial}";
constexpr std::size_t kPlaceholderLen = sizeof kPlaceholder - 1;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_url_char(char c) { return is_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_'; }

void set_text(char *out, std::size_t size, const char *text) {
    if (out && size) std::snprintf(out, size, "%s", text ? text : "");
}

// ---- curl path -------------------------------------------------------------

std::mutex g_tool_mutex;  // trivially destructible in libstdc++
char g_tool_path[1024] = LAUNCHER_COVER_CURL_PATH;

// Returns a copy, so the caller checks and runs the same path even if the setter changes it
// meanwhile.
std::string tool_path() {
    std::lock_guard<std::mutex> hold(g_tool_mutex);
    return g_tool_path;
}

bool tool_usable(const std::string &path) {
    struct stat st{};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// ---- picture check ---------------------------------------------------------

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
unsigned be16(const uint8_t *p) { return unsigned(p[0]) << 8 | p[1]; }

// Needs 24 bytes: 8 of signature, 4 of chunk length, 4 of chunk type, then 4 each for width and
// height. The caller applies the size limits.
bool png_size(const uint8_t *d, std::size_t n, long *w, long *h) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n < 24 || std::memcmp(d, sig, 8) != 0) return false;
    if (be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0) return false;
    *w = long(be32(d + 16));
    *h = long(be32(d + 20));
    return true;
}

// Frame codes for lossless, differential and arithmetic-coded pictures. C4, C8 and CC are left out
// because they are not frame headers; the walk skips them like other segments.
bool jpeg_refused_frame(uint8_t code) {
    return code == 0xC3 || (code >= 0xC5 && code <= 0xC7) || (code >= 0xC9 && code <= 0xCB) ||
           (code >= 0xCD && code <= 0xCF);
}

// The marker walk up to the first baseline, extended or progressive frame.
bool jpeg_size(const uint8_t *d, std::size_t n, long *w, long *h) {
    if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return false;
    std::size_t pos = 2;
    for (int step = 0; step < kJpegMaxSteps; ++step) {
        if (pos + 2 > n || d[pos] != 0xFF) return false;
        const uint8_t code = d[pos + 1];
        // Extra FF fill bytes may precede a marker; stepping by one lets the second FF serve as
        // the next prefix.
        if (code == 0xFF) {
            pos += 1;
            continue;
        }
        // TEM and the restart markers stand alone, with no length field to skip by.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (code == 0x00 || code == 0xD8 || code == 0xD9 || code == 0xDA) return false;
        if (pos + 4 > n) return false;
        const std::size_t len = be16(d + pos + 2);
        // The length counts its own two bytes, so less than 2 is invalid. Requiring the whole
        // segment inside the buffer keeps the later jump within n.
        if (len < 2 || pos + 2 + len > n) return false;
        if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
            if (pos + 4 + 6 > n) return false;
            const uint8_t *f = d + pos + 4;
            const unsigned comps = f[5];
            // Two length bytes, six fixed bytes and three per component: a three-component frame
            // must be 17 long.
            if (comps < 1 || comps > 4 || len != 8 + 3 * comps) return false;
            *h = long(be16(f + 1));
            *w = long(be16(f + 3));
            return true;
        }
        if (jpeg_refused_frame(code)) return false;
        // Skips the two marker bytes plus the segment: from position 2, a length of 16 leads to
        // position 20.
        pos += 2 + len;
    }
    return false;
}

// ---- file helpers ----------------------------------------------------------

void remove_file(const std::string &path) { std::remove(path.c_str()); }

// Moves the accepted download into place; false when it cannot be.
bool put_in_place(const std::string &download, const char *dest) {
    // On POSIX this replaces an existing file in one step. Only if it fails is the destination
    // removed and the move retried.
    if (std::rename(download.c_str(), dest) == 0) return true;
    std::remove(dest);
    return std::rename(download.c_str(), dest) == 0;
}

// Runs curl with argv (no shell, no PATH search), stdout into code_path,
// bounded by the kill time. True when it ended on its own with status 0.
bool cover_run_tool(const std::string &tool, const char *url, const char *dest, const std::string &code_path) {
    // Both protocol options hold curl to https, for the first request and for the redirects that
    // -L follows. Without -f an HTTP error still exits 0, so the caller can tell a 404 from a
    // broken transfer by the code -w prints. The 20-second limit normally ends curl before the
    // 30-second kill.
    const char *argv[] = {tool.c_str(), "-s", "-S", "-L", "--max-time", "20", "--proto", "=https", "--proto-redir",
                          "=https", "-o", dest, "-w", "%{http_code}", url, nullptr};
    plat_spawn_options options;
    options.timeout_ms = kToolTimeoutMs;
    options.stdout_path = code_path.c_str();
    plat_spawn_result result;
    if (!plat_spawn_run(argv, options, &result)) return false;
    return !result.timed_out && result.exit_code == 0;
}

// ---- job -------------------------------------------------------------------

struct CoverJob {
    char tmpl[kTemplateMax];
    char serials[kMaxSerials][16];
    int serial_count;
    char dest[kDestMax + 4];
    launcher_cover_fetcher fetcher;
    void *fetcher_data;
    char found[16];
    int result;
    int phase;  // 0 idle, 1 running, 2 finished
    int finished_mark;
};

pthread_mutex_t g_cover_lock = PTHREAD_MUTEX_INITIALIZER;  // static, never destroyed
CoverJob g_cover_job;                                      // guarded by g_cover_lock (see above)

struct CoverLockHold {
    CoverLockHold() { pthread_mutex_lock(&g_cover_lock); }
    ~CoverLockHold() { pthread_mutex_unlock(&g_cover_lock); }
};

// Runs the lookup without the lock, so a poll need not wait for the download. Result, phase, mark
// and serial are then published under one hold, so a poll that sees phase 2 also gets the matching
// result.
void *cover_thread_main(void *arg) {
    CoverJob *job = static_cast<CoverJob *>(arg);
    const char *serials[kMaxSerials];
    for (int i = 0; i < job->serial_count; ++i) serials[i] = job->serials[i];
    char found[16];
    const int result = launcher_cover_fetch_sync(job->tmpl, serials, job->serial_count, job->dest, job->fetcher,
                                                 job->fetcher_data, found);
    CoverLockHold hold;
    job->result = result;
    job->phase = 2;
    job->finished_mark = 1;
    std::memcpy(job->found, found, sizeof found);
    return nullptr;
}

}  // namespace

int launcher_cover_template_ok(const char *tmpl) {
    if (!tmpl || std::strncmp(tmpl, kHttps, kHttpsLen) != 0) return 0;
    const std::size_t len = std::strlen(tmpl);
    if (len >= kTemplateMax || !is_alnum(tmpl[kHttpsLen])) return 0;
    int placeholders = 0;
    for (std::size_t i = kHttpsLen; i < len;) {
        if (std::strncmp(tmpl + i, kPlaceholder, kPlaceholderLen) == 0) {
            ++placeholders;
            i += kPlaceholderLen;
        } else if (is_url_char(tmpl[i])) {
            ++i;
        } else {
            return 0;
        }
    }
    return placeholders > 0;
}

int launcher_cover_fetch_offered(const char *tmpl, int suppress) {
    return suppress ? 0 : launcher_cover_template_ok(tmpl);
}

int launcher_cover_tool_available(void) { return tool_usable(tool_path()) ? 1 : 0; }

void launcher_cover_set_tool_path(const char *path) {
    std::lock_guard<std::mutex> hold(g_tool_mutex);
    set_text(g_tool_path, sizeof g_tool_path, path ? path : LAUNCHER_COVER_CURL_PATH);
}

// The terminator fails the letter, digit and dot tests, and each check stops at its first
// mismatch, so a short string is not read past its end. For "slus_012.34" the underscore is
// skipped, "012" and "34" join to "01234", and out becomes "SLUS-01234".
int launcher_cover_serial(const char *text, char out[16]) {
    if (out) out[0] = 0;
    if (!text || !out) return 0;
    const char *p = text;
    for (int i = 0; i < 4; ++i)
        if (!is_alpha(p[i])) return 0;
    p += 4;
    if (*p == '-' || *p == '_') ++p;
    char digits[6];
    if (is_digit(p[0]) && is_digit(p[1]) && is_digit(p[2]) && p[3] == '.' && is_digit(p[4]) && is_digit(p[5]) &&
        p[6] == 0) {
        std::snprintf(digits, sizeof digits, "%.3s%.2s", p, p + 4);
    } else {
        for (int i = 0; i < 5; ++i)
            if (!is_digit(p[i])) return 0;
        if (p[5] != 0) return 0;
        std::snprintf(digits, sizeof digits, "%.5s", p);
    }
    for (int i = 0; i < 4; ++i) out[i] = char(text[i] >= 'a' && text[i] <= 'z' ? text[i] - 'a' + 'A' : text[i]);
    out[4] = '-';
    std::memcpy(out + 5, digits, 6);
    return 1;
}

// Each placeholder grows the text by two, from 8 characters to the serial's 10. A valid template
// can therefore still overflow: 399 characters with 25 placeholders give 449, too long for the
// lookup's 448-byte buffer.
int launcher_cover_url(const char *tmpl, const char *serial, char *buf, std::size_t size) {
    if (buf && size) buf[0] = 0;
    char norm[16];
    if (!buf || !size || !launcher_cover_template_ok(tmpl) || !launcher_cover_serial(serial, norm)) return 0;
    std::size_t at = 0;
    for (const char *p = tmpl; *p;) {
        const bool hole = std::strncmp(p, kPlaceholder, kPlaceholderLen) == 0;
        const char *piece = hole ? norm : p;
        const std::size_t n = hole ? std::strlen(norm) : 1;
        if (at + n >= size) {
            buf[0] = 0;
            return 0;
        }
        std::memcpy(buf + at, piece, n);
        at += n;
        p += hole ? kPlaceholderLen : 1;
    }
    buf[at] = 0;
    return 1;
}

// Applied again in the fetcher, which can be called with a URL not built from a template. The
// fixed beginning also keeps curl from reading it as an option.
int launcher_cover_url_safe(const char *url) {
    if (!url || std::strncmp(url, kHttps, kHttpsLen) != 0) return 0;
    const char *tail = url + kHttpsLen;
    const std::size_t n = std::strlen(tail);
    if (n < 1 || n > kUrlTailMax) return 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!is_url_char(tail[i])) return 0;
    return 1;
}

int launcher_cover_check_bytes(const uint8_t *data, std::size_t size, int *width, int *height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!data || size < kPictureMin || size > kPictureMax) return 0;
    long w = 0, h = 0;
    if (!png_size(data, size, &w, &h) && !jpeg_size(data, size, &w, &h)) return 0;
    if (w < kSideMin || w > kSideMax || h < kSideMin || h > kSideMax) return 0;
    if (width) *width = int(w);
    if (height) *height = int(h);
    return 1;
}

int launcher_cover_check_file(const char *path, int *width, int *height) {
    if (width) *width = 0;
    if (height) *height = 0;
    std::vector<uint8_t> bytes;
    if (!path || !qarn_file_read_all(path, kPictureMax, &bytes)) return 0;
    return launcher_cover_check_bytes(bytes.data(), bytes.size(), width, height);
}

int launcher_cover_fetch_curl(void *, const char *url, const char *dest) {
    const std::string tool = tool_path();
    if (!tool_usable(tool)) return LAUNCHER_COVER_FETCH_NO_TOOL;
    if (!launcher_cover_url_safe(url) || !dest || !*dest || std::strlen(dest) >= kFetchDestMax)
        return LAUNCHER_COVER_FETCH_FAILED;
    const std::string code_path = std::string(dest) + ".code";
    // A file left by an earlier run must not pass for this download if curl writes nothing.
    std::remove(dest);
    const bool ran = cover_run_tool(tool, url, dest, code_path);
    char code[9] = {0};
    std::size_t got = 0;
    if (std::FILE *f = qarn_file_open_read(code_path.c_str(), "rb")) {
        got = std::fread(code, 1, 8, f);
        std::fclose(f);
    }
    remove_file(code_path);
    // Wants exactly three digits: "200" passes, "2000" does not. A code file that cannot be opened
    // leaves got at 0 and fails here.
    if (got < 3 || (got > 3 && is_digit(code[3]))) {
        std::remove(dest);
        return LAUNCHER_COVER_FETCH_FAILED;
    }
    if (!is_digit(code[0]) || !is_digit(code[1]) || !is_digit(code[2])) {
        std::remove(dest);
        return LAUNCHER_COVER_FETCH_FAILED;
    }
    const int status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    // The status alone is not enough: curl can receive 200 and then time out halfway, leaving a
    // partial file.
    if (status == 200 && ran) return LAUNCHER_COVER_FETCH_OK;
    std::remove(dest);
    return status == 404 && ran ? LAUNCHER_COVER_FETCH_NOT_FOUND : LAUNCHER_COVER_FETCH_FAILED;
}

// Argument errors return before any request. After that, a serial that fails only sets a flag and
// the loop goes on; an accepted picture, a failed move or a missing tool ends it. The returned
// numbers index the table in launcher_cover_state_text.
int launcher_cover_fetch_sync(const char *tmpl, const char *const *serials, int count, const char *dest,
                              launcher_cover_fetcher fetcher, void *fetcher_data, char found[16]) {
    if (found) found[0] = 0;
    if (!dest || !*dest || std::strlen(dest) > kDestMax) return 8;
    if (!launcher_cover_template_ok(tmpl)) return 9;
    if (!serials || count < 1) return 6;
    if (!fetcher) fetcher = launcher_cover_fetch_curl;
    const std::string download = std::string(dest) + ".part";
    bool fetched = false, not_picture = false, net_failed = false;
    for (int i = 0; i < count; ++i) {
        char norm[16];
        if (!serials[i] || !launcher_cover_serial(serials[i], norm)) continue;
        bool repeat = false;
        // Compares normalised forms, so "SLUS_012.34" and "slus-01234" cost one request.
        for (int j = 0; j < i && !repeat; ++j) {
            char earlier[16];
            repeat = serials[j] && launcher_cover_serial(serials[j], earlier) && std::strcmp(earlier, norm) == 0;
        }
        char url[kUrlBuf];
        if (repeat || !launcher_cover_url(tmpl, norm, url, sizeof url)) continue;
        fetched = true;
        remove_file(download);
        const int r = fetcher(fetcher_data, url, download.c_str());
        if (r == LAUNCHER_COVER_FETCH_OK) {
            if (launcher_cover_check_file(download.c_str(), nullptr, nullptr)) {
                // Another serial would meet the same destination, so a failed move ends the
                // lookup.
                if (!put_in_place(download, dest)) {
                    remove_file(download);
                    return 8;
                }
                set_text(found, 16, norm);
                return 2;
            }
            remove_file(download);
            not_picture = true;
            continue;
        }
        remove_file(download);
        // Stops because further serials need the same tool; an earlier, more telling failure still
        // wins over 7.
        if (r == LAUNCHER_COVER_FETCH_NO_TOOL) return not_picture ? 5 : net_failed ? 4 : 7;
        if (r != LAUNCHER_COVER_FETCH_NOT_FOUND) net_failed = true;
    }
    if (!fetched) return 6;
    // The most telling failure wins: a 404 followed by a failed transfer gives 4, and one
    // non-picture among them gives 5.
    return not_picture ? 5 : net_failed ? 4 : 3;
}

// Copies the inputs and sets phase 1 under the lock before the thread exists, which is why the
// thread may read them without it. A bad template or a list without valid serials still starts a
// job, which then ends in state 9 or 6.
int launcher_cover_job_start(const char *tmpl, const char *const *serials, int count, const char *dest,
                             launcher_cover_fetcher fetcher, void *fetcher_data) {
    if (!dest || !*dest || std::strlen(dest) > kDestMax) return 0;
    {
        CoverLockHold hold;
        CoverJob &job = g_cover_job;
        if (job.phase == 1) return 0;
        job.serial_count = 0;
        for (int i = 0; serials && i < count && job.serial_count < kMaxSerials; ++i) {
            char norm[16];
            if (!serials[i] || !launcher_cover_serial(serials[i], norm)) continue;
            bool repeat = false;
            for (int j = 0; j < job.serial_count && !repeat; ++j) repeat = std::strcmp(job.serials[j], norm) == 0;
            if (!repeat) std::memcpy(job.serials[job.serial_count++], norm, sizeof norm);
        }
        // A template too long for the field is stored as empty, so the job reports 9 instead of
        // using a cut one.
        const bool template_fits = tmpl && std::strlen(tmpl) < kTemplateMax;
        set_text(job.tmpl, sizeof job.tmpl, template_fits ? tmpl : "");
        set_text(job.dest, sizeof job.dest, dest);
        job.fetcher = fetcher ? fetcher : launcher_cover_fetch_curl;
        job.fetcher_data = fetcher_data;
        job.found[0] = 0;
        job.finished_mark = 0;
        job.result = 4;
        job.phase = 1;
    }
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(&thread, &attr, cover_thread_main, &g_cover_job) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        CoverLockHold hold;
        // Without this the record would count as running for good and refuse later starts.
        g_cover_job.phase = 0;
        return 0;
    }
    return 1;
}

int launcher_cover_job_poll(char found[16]) {
    if (found) found[0] = 0;
    CoverLockHold hold;
    if (g_cover_job.phase == 1) return 1;
    if (g_cover_job.phase != 2) return 0;
    set_text(found, 16, g_cover_job.found);
    return g_cover_job.result;
}

// The mark is separate from the phase, so taking it leaves the state that polls return in place
// until the next start.
int launcher_cover_job_take_finished(void) {
    CoverLockHold hold;
    const int mark = g_cover_job.finished_mark;
    g_cover_job.finished_mark = 0;
    return mark;
}

// A text's position is its state number, so the order must match what the lookup and the poll
// return.
const char *launcher_cover_state_text(int state) {
    static const char *const kTexts[] = {
        "",
        "Fetching the cover...",
        "Cover saved.",
        "No cover for this disc at the source.",
        "The cover could not be fetched (no network?).",
        "The file that came back is not a picture.",
        "This disc has no serial to look up.",
        "This system has no curl to fetch the cover with.",
        "The cover could not be saved in the game folder.",
        "This game does not name a place to fetch covers from.",
    };
    return state >= 1 && state <= 9 ? kTexts[state] : "";
}
