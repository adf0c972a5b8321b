// The order of places for diagnostics files, as the session log and replay
// capture both take it: the variable (when set and not empty), beside the
// program, then the per-user data folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "cyc/cyc_diagnostics.h"

namespace {

std::string program_folder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    const std::string exe(buf, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace

TEST(DiagnosticsFolders, Order) {
    const std::string program = program_folder() + "/diagnostics";
    const struct {
        const char *variable;  // null: unset
        const char *data_home;
        std::vector<std::string> want;
    } cases[] = {
        {"/srv/diag", "/data", {"/srv/diag", program, "/data/ZUVUdoz/diagnostics"}},
        {nullptr, "/data", {program, "/data/ZUVUdoz/diagnostics"}},
        {"", "/data", {program, "/data/ZUVUdoz/diagnostics"}},
        {"relative/diag", "/x/y", {"relative/diag", program, "/x/y/ZUVUdoz/diagnostics"}},
    };
    for (const auto &c : cases) {
        if (c.variable)
            setenv("ZUVUDOZ_DIAGNOSTICS_DIR", c.variable, 1);
        else
            unsetenv("ZUVUDOZ_DIAGNOSTICS_DIR");
        setenv("XDG_DATA_HOME", c.data_home, 1);
        const std::vector<cyc_diagnostics_folder> got = cyc_diagnostics_folders();
        std::vector<std::string> paths;
        for (const cyc_diagnostics_folder &f : got) paths.push_back(f.path);
        EXPECT_EQ(paths, c.want) << (c.variable ? c.variable : "(unset)");
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().place, c.variable && *c.variable ? cyc_diagnostics_place::variable
                                                               : cyc_diagnostics_place::program);
        EXPECT_EQ(got.back().place, cyc_diagnostics_place::user);
    }
}

// Without a per-user data folder that place is left out.
TEST(DiagnosticsFolders, NoDataHome) {
    unsetenv("ZUVUDOZ_DIAGNOSTICS_DIR");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    const std::vector<cyc_diagnostics_folder> got = cyc_diagnostics_folders();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].place, cyc_diagnostics_place::program);
}
