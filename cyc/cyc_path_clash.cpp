// Two spellings name one file when the file exists under both (same device
// and inode: hard and symbolic links included), or, while it does not exist
// yet, when both resolve to the same place: the longest existing part of the
// path through realpath, links at the end followed by hand (a dangling link
// names the file it would create), and the missing rest joined lexically.
#include "cyc/cyc_path_clash.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

struct run_file {
    cyc_run_file_owner owner;
    std::string role, path;
};

std::vector<run_file> s_files;

// path made absolute against the working folder, without asking about the
// file itself.
bool absolute(const char *path, std::string *out) {
    if (path[0] == '/') {
        *out = path;
        return true;
    }
    std::vector<char> cwd(4096);
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE || cwd.size() > (1u << 20)) return false;
        cwd.resize(cwd.size() * 2);
    }
    *out = std::string(cwd.data()) + "/" + path;
    return true;
}

// The folder part and the last component of an absolute path (trailing
// slashes dropped); the folder of "/x" is "/".
void split(std::string abs, std::string *folder, std::string *name) {
    while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
    const size_t slash = abs.find_last_of('/');
    *folder = slash == 0 ? std::string("/") : abs.substr(0, slash);
    *name = abs.substr(slash + 1);
}

// Where an absolute path leads once every existing folder and link on the
// way is resolved. False after too many links or levels.
bool resolve(const std::string &abs, std::string *out, int depth = 0) {
    if (depth > 64) return false;
    char real[PATH_MAX];
    if (realpath(abs.c_str(), real)) {
        *out = real;
        return true;
    }
    std::string folder, name;
    split(abs, &folder, &name);
    struct stat st;
    if (!name.empty() && lstat(abs.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link to something missing: the file it names.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(abs.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
        const std::string to(target.data(), static_cast<size_t>(n));
        return resolve(to[0] == '/' ? to : folder + "/" + to, out, depth + 1);
    }
    if (name.empty() || abs == "/") {
        *out = "/";
        return true;
    }
    std::string base;
    if (!resolve(folder, &base, depth + 1)) return false;
    if (name == ".") {
        *out = base;
    } else if (name == "..") {
        std::string up, ignored;
        split(base, &up, &ignored);
        *out = up;
    } else {
        *out = base == "/" ? "/" + name : base + "/" + name;
    }
    return true;
}

}  // namespace

bool cyc_path_same_file(const char *a, const char *b) {
    if (!a || !*a || !b || !*b) return false;
    struct stat sa, sb;
    const bool a_there = stat(a, &sa) == 0, b_there = stat(b, &sb) == 0;
    if (a_there && b_there) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::string abs_a, abs_b, ra, rb;
    if (!absolute(a, &abs_a) || !absolute(b, &abs_b) || !resolve(abs_a, &ra) || !resolve(abs_b, &rb)) return true;
    return ra == rb;
}

bool cyc_output_folder_exists(const char *path, std::string *reason) {
    std::string abs, at, folder, name;
    if (!absolute(path, &abs)) {
        *reason = "the working folder cannot be found";
        return false;
    }
    // Through a dangling link the file is made where the link points.
    struct stat st;
    if (lstat(abs.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !resolve(abs, &at)) at = abs;
    split(at, &folder, &name);
    if (stat(folder.c_str(), &st) != 0) {
        *reason = "the folder " + folder + " does not exist";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *reason = folder + " is not a folder";
        return false;
    }
    return true;
}

void cyc_run_file_add(cyc_run_file_owner owner, const char *role, const char *path) {
    if (!path || !*path) return;
    s_files.push_back({owner, role ? role : "", path});
}

void cyc_run_files_forget(cyc_run_file_owner owner) {
    std::erase_if(s_files, [owner](const run_file &f) { return f.owner == owner; });
}

cyc_output_check cyc_output_path_check(const char *path, cyc_output_kind kind) {
    cyc_output_check c;
    for (const run_file &f : s_files) {
        if (cyc_path_same_file(path, f.path.c_str())) {
            c.verdict = CYC_OUTPUT_RUN_FILE;
            c.role = f.role;
            return c;
        }
    }
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISREG(st.st_mode)) return c;
        // A stream opens what is there and writes into it; nothing is renamed
        // over a device or a FIFO.
        if (kind == CYC_OUTPUT_STREAM && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
            c.device = S_ISCHR(st.st_mode);
            return c;
        }
        c.verdict = CYC_OUTPUT_NOT_A_FILE;
        c.reason = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        return c;
    }
    if (!cyc_output_folder_exists(path, &c.reason)) c.verdict = CYC_OUTPUT_NO_FOLDER;
    return c;
}
