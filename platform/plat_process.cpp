/*
 * Reads facts about the running process and its machine from system calls, /proc, the environment
 * and the dynamic loader, creates folder chains and sets the SIGPIPE handling. The functions share
 * no data and need no order among themselves. A fact that cannot be read comes back as false, an
 * empty string, null or a usable fallback. The signal function differs in that its effect covers
 * the whole process.
 */
#include "platform/plat_process.h"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

unsigned long plat_process_id() { return static_cast<unsigned long>(getpid()); }

unsigned long plat_thread_id() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

unsigned long plat_processor_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; the fallback of 1 keeps the result usable as a divisor or
    // thread count.
    return n > 0 ? static_cast<unsigned long>(n) : 1;
}

bool plat_kernel_release(char *out, std::size_t size) {
    utsname u;
    if (uname(&u) != 0 || size == 0) return false;
    std::snprintf(out, size, "%s", u.release);
    return true;
}

bool plat_cpu_model(char *out, std::size_t size) {
    if (!out || size == 0) return false;
    FILE *f = std::fopen("/proc/cpuinfo", "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        // Only the first matching line with a colon is used; "model name\t: Foo 1 \n" yields "Foo
        // 1".
        if (std::strncmp(line, "model name", 10) != 0) continue;
        const char *colon = std::strchr(line, ':');
        if (!colon) continue;
        ++colon;
        while (*colon == ' ' || *colon == '\t') ++colon;
        std::snprintf(out, size, "%s", colon);
        size_t n = std::strlen(out);
        while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == ' ')) out[--n] = 0;
        found = n > 0;
        break;
    }
    std::fclose(f);
    return found;
}

bool plat_cpu_has_sse2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

std::string plat_executable_path() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    // readlink adds no terminating zero, so the length has to come from its result.
    return std::string(buffer, static_cast<size_t>(n));
}

const void *plat_module_base() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&plat_module_base), &info) && info.dli_fbase) return info.dli_fbase;
    return nullptr;
}

std::string plat_data_home() {
    const char *xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored and HOME is tried instead.
    if (xdg && *xdg == '/') return xdg;
    const char *home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share";
    return std::string();
}

bool plat_make_folders(const std::string &path) {
    if (path.empty()) return false;
    std::string part;
    size_t pos = 0;
    // Makes each prefix in turn: "/a/b" gives "", "/a", "/a/b", and the empty one is skipped.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        pos = slash + 1;
    }
    struct stat st;
    // EEXIST is also what mkdir reports for a plain file, so only this check proves that a folder
    // is there.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

plat_fd_kind plat_fd_type(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return plat_fd_kind::closed;
    if (S_ISREG(st.st_mode)) return plat_fd_kind::file;
    if (S_ISFIFO(st.st_mode)) return plat_fd_kind::pipe;
    return plat_fd_kind::other;
}

namespace {
void on_pipe_signal(int) {}
}  // namespace

bool plat_pipe_signal_as_error() {
    struct sigaction sa {};
    sa.sa_handler = on_pipe_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGPIPE, &sa, nullptr) == 0;
}
