// Child programs started without a shell (see plat_spawn.h). The pipe's
// ends carry O_CLOEXEC so only the child's dup'ed stdout stays open in it;
// the parent reads until end of file or the deadline, then reaps.
#include "platform/plat_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace {

long now_ms() {
    timespec ts{};
    // The monotonic clock keeps deadlines unaffected when the wall clock is set.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Milliseconds left before the deadline; -1 without one.
int left_ms(long deadline) {
    // The result goes straight to poll as its timeout, where -1 means wait without limit.
    if (deadline < 0) return -1;
    const long left = deadline - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads the pipe into out until end of file or the deadline; false on timeout.
bool drain(int fd, long deadline, std::size_t max, std::string *out) {
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int wait = left_ms(deadline);
        // Tested before each poll, so a child that writes without pause cannot hold the loop
        // beyond its deadline.
        if (deadline >= 0 && wait == 0) return false;
        const int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) return false;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        // Output beyond max is still read, because a full pipe would block the child. With max
        // 5000 and two reads of 4096 bytes, the first is kept whole and the second adds 904.
        const std::size_t room = max > out->size() ? max - out->size() : 0;
        out->append(buf, static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
    }
}

// Waits for the child until the deadline; kills it after that. Always reaps.
void reap(pid_t pid, long deadline, plat_spawn_result *r) {
    int status = 0;
    for (;;) {
        // Without a deadline this blocks until the child ends; with one it only looks, and the
        // loop sleeps 5 ms between looks.
        const pid_t got = waitpid(pid, &status, deadline < 0 ? 0 : WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) return;
        if (deadline >= 0 && left_ms(deadline) == 0) {
            kill(pid, SIGKILL);
            // The killed child stays a zombie until it is collected, so this wait blocks, resuming
            // after interruptions.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            r->timed_out = true;
            break;
        }
        if (got == 0) {
            const timespec step{0, 5 * 1000 * 1000};
            nanosleep(&step, nullptr);
        }
    }
    // After a timeout exit_code stays -1, even if the child managed to exit just before the kill.
    if (WIFEXITED(status) && !r->timed_out) r->exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r->signal = WTERMSIG(status);
}

}  // namespace

bool plat_spawn_run(const char *const *argv, const plat_spawn_options &options, plat_spawn_result *result) {
    plat_spawn_result r;
    if (!argv || !argv[0]) {
        if (result) *result = r;
        return false;
    }
    // The -1 values also mark file mode: with fds[0] negative, the draining and closing below are
    // skipped.
    int fds[2] = {-1, -1};
    int out_fd = -1;
    if (options.stdout_path) {
        out_fd = open(options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else if (pipe2(fds, O_CLOEXEC) == 0) {
        out_fd = fds[1];
    }
    if (out_fd < 0) {
        if (result) *result = r;
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The duplicate on descriptor 1 does not carry close-on-exec, so it survives into the program
    // while out_fd itself is closed there.
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with SIGPIPE at its default even when this process
    // was itself started with it ignored.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipe_signal);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // posix_spawnp returns the error number directly, with 0 for success.
    const int err = posix_spawnp(&pid, argv[0], &fa, &attr, const_cast<char *const *>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copy of the write end must go before draining; while it stayed open, the pipe
    // would never reach end of file.
    close(out_fd);
    if (err != 0) {
        if (fds[0] >= 0) close(fds[0]);
        if (result) *result = r;
        return false;
    }
    r.started = true;
    // One deadline covers both draining and reaping, so the two together share timeout_ms.
    const long deadline = options.timeout_ms > 0 ? now_ms() + options.timeout_ms : -1;
    if (fds[0] >= 0) {
        if (!drain(fds[0], deadline, options.max_output, &r.out)) {
            // The child is not yet reaped, so its pid cannot have been reused. reap still runs
            // afterwards to collect it.
            kill(pid, SIGKILL);
            r.timed_out = true;
        }
        close(fds[0]);
    }
    reap(pid, deadline, &r);
    if (result) *result = r;
    return true;
}

bool plat_program_on_path(const char *name) {
    // A name with a slash would bypass the PATH search, so it is refused.
    if (!name || !*name || std::strchr(name, '/')) return false;
    const char *path = std::getenv("PATH");
    if (!path) return false;
    std::string all(path);
    std::size_t start = 0;
    // The <= lets a trailing colon count as an empty entry, which means the current folder:
    // "/bin:" tries "/bin/name", then "./name".
    while (start <= all.size()) {
        const std::size_t end = all.find(':', start);
        std::string file = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (file.empty()) file.push_back('.');
        file.push_back('/');
        file.append(name);
        struct stat st{};
        // Folders can pass the X_OK test too, hence the check for a regular file.
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}
