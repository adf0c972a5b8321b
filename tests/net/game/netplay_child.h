// Netplay start cases as child processes: the session state is process-wide,
// so every case runs in a fresh child inside a fresh loopback-only network
// namespace, with its environment set there, and reports on stdout as
// "key=value" lines that the test reads back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/child_process.h"
#include "tests/net/services/netns_util.h"
#include "tests/scratch_dir.h"

// A child that could not get its namespace exits with this code.
constexpr int NETPLAY_CHILD_NO_NETNS = 77;

struct NetplayChild {
    int code = -1;
    std::map<std::string, std::string> values;  // its "key=value" lines
    std::string out, err;
    std::string operator[](const std::string &key) const {
        auto it = values.find(key);
        return it == values.end() ? "<missing>" : it->second;
    }
};

using NetplayEnv = std::vector<std::pair<std::string, std::string>>;

inline std::map<std::string, std::string> netplay_child_values(const std::string &out) {
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Runs body in a child inside a fresh namespace with env set; body prints
// its "key=value" lines and returns the exit code.
inline NetplayChild netplay_in_child(const NetplayEnv &env, const std::function<int()> &body, int seconds = 20) {
    ScratchDir dir("netplay-child");
    const ChildExit e = run_timed(
        [&] {
            if (!qnet_test_enter_netns().empty()) return NETPLAY_CHILD_NO_NETNS;
            for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            return body();
        },
        dir / "out", dir / "err", seconds);
    NetplayChild r;
    r.code = e.timed_out ? -2 : e.signal ? -100 - e.signal : e.code;
    r.out = e.out;
    r.err = e.err;
    r.values = netplay_child_values(e.out);
    return r;
}

#define NETPLAY_CHILD_OR_SKIP(child)                                                              \
    do {                                                                                          \
        if ((child).code == NETPLAY_CHILD_NO_NETNS) GTEST_SKIP() << "needs a network namespace"; \
    } while (0)
