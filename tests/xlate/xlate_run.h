// Runs a translated program headless and reads back what it wrote.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace xlate_test {

struct Result {
    int code = -1;
    std::string out;  // stdout and stderr
};

inline Result run(const std::string &program, const std::string &args, const std::string &log) {
    Result r;
    const std::string cmd = "'" + program + "' " + args + " > '" + log + "' 2>&1";
    const int st = std::system(cmd.c_str());
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(log);
    return r;
}

// The first unsigned number after `key` in text (e.g. "cycles="), or -1.
inline long long field(const std::string &text, const std::string &key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::atoll(text.c_str() + at + key.size());
}

}  // namespace xlate_test
