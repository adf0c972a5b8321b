// Runs the program's entry in this process with stdout and stderr captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cyc/cyc_host.h"
#include "cyc/cyc_session.h"

struct HostRun {
    int code;
    std::string out, err;
};

inline HostRun host_run(std::vector<std::string> args) {
    args.insert(args.begin(), "vorlen2");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    cyc_session_reset_for_test();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    HostRun r;
    r.code = host_main(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}
