// The open is non-blocking, so a FIFO without a writer answers at once; the
// type is taken from the opened descriptor, so nothing can be swapped in
// between the check and the read. Regular files then read blocking as usual.
#include "platform/qarn_file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::FILE *qarn_file_open_read(const char *path, const char *mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    int refusal = 0;
    if (fstat(fd, &st) != 0)
        refusal = errno;
    else if (S_ISDIR(st.st_mode))
        refusal = EISDIR;
    else if (!S_ISREG(st.st_mode))
        refusal = EINVAL;
    else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) refusal = errno;
    }
    if (refusal) {
        close(fd);
        errno = refusal;
        return nullptr;
    }
    std::FILE *f = fdopen(fd, mode);
    if (!f) {
        const int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

namespace {

template <typename Buffer>
bool read_all(const char *path, std::size_t max, Buffer *out) {
    std::FILE *f = qarn_file_open_read(path, "rb");
    if (!f) return false;
    out->clear();
    char chunk[65536];
    std::size_t n;
    bool ok = true;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (n > max - out->size()) {
            errno = EFBIG;
            ok = false;
            break;
        }
        out->insert(out->end(), chunk, chunk + n);
    }
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    return ok;
}

}  // namespace

bool qarn_file_read_all(const char *path, std::size_t max, std::vector<std::uint8_t> *out) {
    return read_all(path, max, out);
}

bool qarn_file_read_all(const char *path, std::size_t max, std::string *out) { return read_all(path, max, out); }
