// Folder listing over opendir/readdir and tree removal over nftw (which
// has no user argument: the first error goes through a thread-local); see
// plat_dir.h.
#include "platform/plat_dir.h"

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct DirCloser {
    DIR *dir;
    ~DirCloser() { closedir(dir); }
};

bool dot_entry(const char *name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

thread_local int remove_error = 0;

int remove_entry(const char *path, const struct stat *, int kind, struct FTW *) {
    const int rc = kind == FTW_DP || kind == FTW_DNR ? rmdir(path) : unlink(path);
    if (rc != 0 && remove_error == 0)
        remove_error = errno;
    return 0; // go on: remove as much as possible
}

} // namespace

bool plat_dir_names(const char *dir, std::vector<std::string> &names, std::error_code &ec) {
    names.clear();
    DIR *d = opendir(dir);
    if (!d) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    const DirCloser closer{d};
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(d);
        if (!entry)
            break;
        if (!dot_entry(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    if (errno != 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    ec.clear();
    return true;
}

bool plat_remove_tree(const char *path, std::error_code &ec) {
    remove_error = 0;
    if (nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0 && remove_error == 0)
        remove_error = errno;
    if (remove_error != 0) {
        ec.assign(remove_error, std::generic_category());
        return false;
    }
    ec.clear();
    return true;
}
