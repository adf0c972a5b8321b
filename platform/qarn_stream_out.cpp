// Writes into anything but a regular file go through a stdio cookie whose
// write polls for room in slices of 50 ms and writes at most what the poll
// promised room for (PIPE_BUF into a pipe, a little into a terminal), so a
// write never blocks past a slice and the stop flag is seen between slices.
// A FIFO is opened without blocking and retried while it has no reader.
#include "platform/qarn_stream_out.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

const volatile std::sig_atomic_t *g_stop = nullptr;
double g_stop_seen = -1;  // when a wait first saw the flag set (monotonic seconds)
int g_stdout_fd = -1;     // the original stdout while diverted
std::vector<std::string> g_stdout_paths;

constexpr int SLICE_MS = 50;
constexpr double GRACE_SECONDS = 0.5;
// What a terminal takes without blocking once poll says it has room.
constexpr size_t TERMINAL_CHUNK = 256;

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// True when a wait must end: the stop flag has been set for the grace.
bool stop_due() {
    if (!g_stop || !*g_stop) return false;
    const double t = now_seconds();
    if (g_stop_seen < 0) g_stop_seen = t;
    return t - g_stop_seen >= GRACE_SECONDS;
}

struct Sink {
    int fd;
    size_t chunk;  // the most one write() is given
};

// The cookie's write: all of size, or less with errno set (stdio then marks
// the stream's error). Never negative: stdio reads the count as unsigned.
ssize_t sink_write(void *cookie, const char *buf, size_t size) {
    const Sink *s = static_cast<const Sink *>(cookie);
    size_t done = 0;
    while (done < size) {
        pollfd p{s->fd, POLLOUT, 0};
        const int ready = poll(&p, 1, SLICE_MS);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            if (stop_due()) {
                errno = EINTR;
                break;
            }
            continue;
        }
        const ssize_t n = write(s->fd, buf + done, std::min(size - done, s->chunk));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int sink_close(void *cookie) {
    Sink *s = static_cast<Sink *>(cookie);
    const int rc = close(s->fd);
    delete s;
    return rc;
}

// A stream over fd, which it then owns: stdio's own over a regular file
// (it can seek), the waiting cookie over anything else. Null with errno set
// (fd closed) when it cannot be made.
std::FILE *stream_of(int fd, const char *mode) {
    struct stat st;
    std::FILE *f = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        f = fdopen(fd, mode);
    } else {
        const size_t chunk = S_ISFIFO(st.st_mode) ? PIPE_BUF : isatty(fd) ? TERMINAL_CHUNK : SIZE_MAX;
        Sink *s = new Sink{fd, chunk};
        f = fopencookie(s, mode, cookie_io_functions_t{nullptr, sink_write, nullptr, sink_close});
        if (!f) delete s;
    }
    if (!f) {
        const int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

// One try at opening path without blocking, as fopen's "w" would open what
// the path names now: a regular file (one that took a FIFO's place while the
// open waited) is truncated, a path left empty is created. A FIFO or a
// device is opened as it is (never with O_CREAT, which the kernel may refuse
// for another user's FIFO in a sticky folder). -1 with errno set.
int open_once(const char *path) {
    constexpr int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(path, flags);
    if (fd < 0) return errno == ENOENT ? open(path, flags | O_CREAT | O_TRUNC, 0666) : -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Opens what is not a regular file without blocking; a FIFO without a
// reader (ENXIO) is tried again each slice until one comes or the stop is
// due (EINTR).
int open_waiting(const char *path, bool fifo) {
    for (;;) {
        const int fd = open_once(path);
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        if (errno != ENXIO || !fifo) return -1;
        if (stop_due()) {
            errno = EINTR;
            return -1;
        }
        const timespec slice{0, SLICE_MS * 1000000L};
        nanosleep(&slice, nullptr);
    }
}

// Whether path names what fd 1 is now: the same regular file or pipe, or
// the same terminal.
bool names_stdout(const char *path) {
    struct stat named, out;
    if (!path || !*path || stat(path, &named) != 0 || fstat(1, &out) != 0) return false;
    if (S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode))
        return named.st_dev == out.st_dev && named.st_ino == out.st_ino;
    return S_ISCHR(out.st_mode) && isatty(1) && S_ISCHR(named.st_mode) && named.st_rdev == out.st_rdev;
}

bool diverted_path(const char *path) {
    return g_stdout_fd >= 0 && std::find(g_stdout_paths.begin(), g_stdout_paths.end(), path) != g_stdout_paths.end();
}

}  // namespace

void qarn_stream_watch(const volatile std::sig_atomic_t *stop) {
    g_stop = stop;
    g_stop_seen = -1;
}

std::FILE *qarn_stream_open(const char *path, const char *mode) {
    if (!path || !*path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = -1;
    if (diverted_path(path)) {
        fd = fcntl(g_stdout_fd, F_DUPFD_CLOEXEC, 0);
    } else {
        struct stat st;
        if (stat(path, &st) != 0 || S_ISREG(st.st_mode)) return std::fopen(path, mode);
        fd = open_waiting(path, S_ISFIFO(st.st_mode));
    }
    return fd < 0 ? nullptr : stream_of(fd, mode);
}

bool qarn_stream_divert_stdout(const std::vector<std::string> &paths) {
    if (g_stdout_fd >= 0) return true;
    std::vector<std::string> named;
    for (const std::string &p : paths)
        if (names_stdout(p.c_str())) named.push_back(p);
    if (named.empty()) return false;
    std::fflush(stdout);
    const int kept = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) return false;
    // Without a usable stderr the text goes nowhere rather than into the stream.
    if (dup2(2, 1) < 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const bool moved = null >= 0 && dup2(null, 1) >= 0;
        if (null >= 0) close(null);
        if (!moved) {
            close(kept);
            return false;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    g_stdout_fd = kept;
    g_stdout_paths = std::move(named);
    return true;
}
