// Shared helpers of the diagnostics tests: a scratch folder per test, file
// reading and polling.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/slurp.h"

namespace diagtest {

namespace fs = std::filesystem;

// Scratch folders are removed when the test program ends.
struct ScratchCleanup {
    std::vector<fs::path> paths;
    ~ScratchCleanup() {
        for (const fs::path &p : paths) {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    }
};

inline fs::path scratch(const std::string &tag) {
    static ScratchCleanup cleanup;
    fs::path p = fs::temp_directory_path() / ("vorlen-diag-" + tag + "-" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    cleanup.paths.push_back(p);
    return p;
}

using ::slurp;
using ::spit;

// Polls until the condition holds or about five seconds have passed.
inline bool eventually(const std::function<bool()> &cond) {
    for (int i = 0; i < 5000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

inline std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace diagtest
