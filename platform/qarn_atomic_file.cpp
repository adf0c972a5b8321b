#include "platform/qarn_atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/plat_utf8.h"

namespace {
enum class Mode { replace, create, exclusive };
}

struct qarn_atomic_file {
    std::string target;     // absolute path
    std::string writing;    // temporary file, or the target in exclusive mode
    Mode mode = Mode::replace;
    uint64_t declared = 0;
    uint64_t written = 0;
    bool failed = false;
    bool owns_temporary = false;
    int fd = -1;
    int perm = -1;          // exact permission bits, or -1 for 0666 under the umask
};

bool qarn_utf8_valid(const char *text) { return plat_utf8_valid(text, std::strlen(text)); }

namespace {
// Absolute, lexically joined with the working folder (the file need not exist).
bool absolute_path(const char *path, std::string *out) {
    if (path[0] == '/') {
        *out = path;
        return true;
    }
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    *out = std::string(cwd) + "/" + path;
    return true;
}

// Flushes the folder entry of a rename to disk; best effort.
void sync_parent(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".")
                            : slash == 0                ? std::string("/")
                                                        : path.substr(0, slash);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

// The process id in a temporary file name of this module for the target
// named `base` ("<base>.tmp-<pid>-0x<hex>-<n>"), or 0 when `name` is not one.
pid_t temporary_owner(const char *name, const std::string &base) {
    if (std::strncmp(name, base.c_str(), base.size()) != 0) return 0;
    const char *p = name + base.size();
    if (std::strncmp(p, ".tmp-", 5) != 0) return 0;
    p += 5;
    auto digits = [&p](int (*is)(int)) {
        const char *start = p;
        while (*p && is(static_cast<unsigned char>(*p))) ++p;
        return p > start;
    };
    const char *pid_text = p;
    if (!digits(isdigit) || *p != '-' || p[1] != '0' || p[2] != 'x') return 0;
    p += 3;
    if (!digits(isxdigit) || *p++ != '-' || !digits(isdigit) || *p) return 0;
    const long pid = std::strtol(pid_text, nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Removes temporary files that a save of `target` left behind when its
// process died before the rename (their process is gone). Files of a living
// process, this one included, may still be in use and stay; best effort.
void remove_leftovers(const std::string &target) {
    const size_t slash = target.find_last_of('/');
    const std::string dir = target.substr(0, slash == 0 ? 1 : slash);
    const std::string base = target.substr(slash + 1);
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    const pid_t self = getpid();
    while (const dirent *e = readdir(d)) {
        const pid_t owner = temporary_owner(e->d_name, base);
        if (owner == 0 || owner == self) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// The file a chain of symbolic links starting at path ends at: path itself
// when it is no link or does not exist. A relative link is read from its own
// folder. False when a link cannot be read, a name on the way cannot be
// looked at, or the chain is longer than the system's own limit of 40.
bool follow_links(const char *path, std::string *out) {
    std::string at = path;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            *out = at;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            *out = at;
            return true;
        }
        char text[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), text, sizeof text);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return false;
        const std::string link(text, static_cast<size_t>(n));
        const size_t slash = at.find_last_of('/');
        if (link[0] == '/' || slash == std::string::npos) at = link;
        else at = at.substr(0, slash + 1) + link;
    }
    errno = ELOOP;
    return false;
}

void discard(qarn_atomic_file *f) {
    if (f->fd >= 0) close(f->fd);
    if (f->owns_temporary) unlink(f->writing.c_str());
    delete f;
}

qarn_atomic_file *begin(const char *path, uint64_t size, Mode mode, int perm = -1) {
    if (!path || !*path || !qarn_utf8_valid(path)) return nullptr;
    auto *f = new (std::nothrow) qarn_atomic_file;
    if (!f) return nullptr;
    f->mode = mode;
    f->perm = perm;
    f->declared = size;
    if (!absolute_path(path, &f->target)) {
        delete f;
        return nullptr;
    }
    if (mode == Mode::exclusive) {
        f->writing = f->target;
        f->fd = open(f->writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f->fd < 0) {
            delete f;
            return nullptr;
        }
        return f;
    }
    char name[PATH_MAX + 64];
    for (unsigned n = 0; n < 16; ++n) {
        std::snprintf(name, sizeof name, "%s.tmp-%lu-%p-%u", f->target.c_str(),
                      static_cast<unsigned long>(getpid()), static_cast<void *>(f), n);
        const mode_t initial = perm >= 0 ? static_cast<mode_t>(perm) & 0777 : 0666;
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, initial);
        if (fd >= 0 && perm >= 0 && fchmod(fd, initial) != 0) {
            // The file must never exist with wider bits than asked for.
            close(fd);
            unlink(name);
            break;
        }
        if (fd >= 0) {
            f->fd = fd;
            f->writing = name;
            f->owns_temporary = true;
            return f;
        }
        if (errno != EEXIST) break;
    }
    delete f;
    return nullptr;
}

int store(const char *path, const void *data, size_t size, Mode mode, int perm = -1) {
    if (!data && size) return 0;
    qarn_atomic_file *f = begin(path, size, mode, perm);
    if (!f) return 0;
    if (!qarn_atomic_file_write(f, data, size)) {
        qarn_atomic_file_abort(f);
        return 0;
    }
    return qarn_atomic_file_commit(f);
}
}  // namespace

int (*qarn_file_rename_step)(const char *from, const char *to) = ::rename;

int qarn_file_finish_replace(int fd, const char *temporary, const char *target) {
    if (fd < 0) return 0;
    const bool synced = fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!synced || !closed || !temporary || !target) return 0;
    if (qarn_file_rename_step(temporary, target) != 0) return 0;
    sync_parent(target);
    return 1;
}

qarn_atomic_file *qarn_atomic_file_begin(const char *path, uint64_t size) { return begin(path, size, Mode::replace); }

qarn_atomic_file *qarn_atomic_file_begin_create(const char *path, uint64_t size) {
    return begin(path, size, Mode::create);
}

int qarn_atomic_file_write(qarn_atomic_file *f, const void *data, size_t length) {
    if (!f || f->failed) return 0;
    if ((!data && length) || length > f->declared - f->written) {
        f->failed = true;
        return 0;
    }
    const char *p = static_cast<const char *>(data);
    size_t left = length;
    while (left) {
        ssize_t n = ::write(f->fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            f->failed = true;
            return 0;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    f->written += length;
    return 1;
}

int qarn_atomic_file_flush(qarn_atomic_file *f) {
    if (!f || f->failed) return 0;
    if (fsync(f->fd) != 0) {
        f->failed = true;
        return 0;
    }
    return 1;
}

int qarn_atomic_file_commit(qarn_atomic_file *f) {
    if (!f) return 0;
    if (f->failed) {
        discard(f);
        return 0;
    }
    if (f->mode == Mode::replace) {
        const int fd = f->fd;
        f->fd = -1;
        if (!qarn_file_finish_replace(fd, f->writing.c_str(), f->target.c_str())) {
            discard(f);
            return 0;
        }
        remove_leftovers(f->target);
        delete f;
        return 1;
    }
    if (fsync(f->fd) != 0) {
        discard(f);
        return 0;
    }
    int rc = close(f->fd);
    f->fd = -1;
    if (rc != 0) {
        discard(f);
        return 0;
    }
    if (f->mode == Mode::exclusive) {
        delete f;
        return 1;
    }
    // Create mode never replaces: link fails when the target exists.
    rc = link(f->writing.c_str(), f->target.c_str());
    if (rc == 0) unlink(f->writing.c_str());
    if (rc != 0) {
        discard(f);
        return 0;
    }
    sync_parent(f->target);
    remove_leftovers(f->target);
    delete f;
    return 1;
}

void qarn_atomic_file_abort(qarn_atomic_file *f) {
    if (f) discard(f);
}

int qarn_atomic_file_store(const char *path, const void *data, size_t size) {
    return store(path, data, size, Mode::replace);
}

int qarn_atomic_file_store_mode(const char *path, const void *data, size_t size, unsigned perm) {
    return store(path, data, size, Mode::replace, static_cast<int>(perm & 0777));
}

int qarn_atomic_file_store_keep(const char *path, const void *data, size_t size) {
    if (!path || !*path) return 0;
    std::string target;
    if (!follow_links(path, &target)) return 0;
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return 0;
        return store(target.c_str(), data, size, Mode::replace);
    }
    return store(target.c_str(), data, size, Mode::replace, static_cast<int>(st.st_mode & 0777));
}

int qarn_atomic_file_create(const char *path, const void *data, size_t size) {
    return store(path, data, size, Mode::create);
}

int qarn_file_create_exclusive(const char *path, const void *data, size_t size) {
    return store(path, data, size, Mode::exclusive);
}

int qarn_atomic_file_store_stream(const char *path, void (*fill)(std::FILE *out, void *user), void *user) {
    char *data = nullptr;
    size_t size = 0;
    std::FILE *out = open_memstream(&data, &size);
    if (!out) return 0;
    fill(out, user);
    const bool written = !std::ferror(out);
    if (std::fclose(out) != 0 || !written) {
        std::free(data);
        errno = ENOMEM;
        return 0;
    }
    // Through a link the file it names is rewritten and the link kept.
    errno = 0;
    const int ok = qarn_atomic_file_store_keep(path, data, size);
    const int e = errno ? errno : EIO;
    std::free(data);
    if (!ok) errno = e;
    return ok;
}
