// Shared pieces of the consoles' store tests: the hand-written fixtures, and
// the two files a store must never write over: one of mode 0200 met by a
// child without root rights, and a folder in the file's place.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/child_process.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

inline std::string fixture(const std::string &name) { return slurp(std::string(CONSOLES_FIXTURES) + "/" + name); }

// Number of entries in the folder other than `except`.
inline int entries_besides(const std::string &folder, const std::string &except) {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(folder)) n += e.path().filename() != except;
    return n;
}

// Writes `text` as dir/name at mode 0200 and runs fn(path) in a child that
// drops root rights (so the file cannot be read); fn returns 0 when the
// store answered from its defaults. Expects that fn passed, the file kept its
// bytes and nothing was added beside it.
inline void expect_unreadable_file_kept(const std::string &name, const std::string &text,
                                        const std::function<int(const std::string &)> &fn) {
    ScratchDir dir("consoles-unread");
    chmod(dir.path.c_str(), 0777);
    const std::string path = dir / name;
    spit(path, text);
    chmod(path.c_str(), 0200);
    const ChildExit r = run_timed(
        [&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
            if (std::FILE *f = std::fopen(path.c_str(), "rb")) {  // the test needs an unreadable file
                std::fclose(f);
                return 91;
            }
            return fn(path);
        },
        dir / "out.txt", dir / "out.txt", 20);
    EXPECT_EQ(r.code, 0) << r.out;
    chmod(path.c_str(), 0600);
    EXPECT_EQ(slurp(path), text);
    EXPECT_EQ(entries_besides(dir.path, "out.txt"), 1);
}

// Makes dir/name a folder and runs fn(path); expects the folder to stay empty
// and nothing to be added beside it.
inline void expect_folder_left_alone(const std::string &name, const std::function<void(const std::string &)> &fn) {
    ScratchDir dir("consoles-folder");
    const std::string path = dir / name;
    std::filesystem::create_directory(path);
    fn(path);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::is_empty(path));
    EXPECT_EQ(entries_besides(dir.path, name), 0);
}
