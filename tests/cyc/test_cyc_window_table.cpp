// The start-up's window table: a program linked without the window refuses a
// windowed run before anything starts, and a registered window receives the
// window options, the pre-launch step and the run, whose result is the
// program's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cyc/cyc_window.h"
#include "tests/cyc/host_run.h"

namespace {

struct Calls {
    std::vector<std::pair<std::string, std::string>> options;
    std::string image, title;
    int prelaunches = 0, runs = 0, scale = 0;
    int prelaunch_result = 0, run_result = 0;
    std::vector<std::string> fds_bios;  // per pre-launch: its BIOS path, "(null)" for none
};
Calls g;

void w_option(const char *name, const char *value) { g.options.emplace_back(name, value); }
void w_image_path(const char *path) { g.image = path; }
void w_present_out(const char *, long) {}
void w_set_scripted(bool) {}
int w_prelaunch(char *, size_t, const char *fds_bios, uint16_t *, const char **) {
    ++g.prelaunches;
    g.fds_bios.emplace_back(fds_bios ? fds_bios : "(null)");
    return g.prelaunch_result;
}
bool w_error_box(const char *, const char *) { return false; }
int w_main(const char *title, int scale) {
    ++g.runs;
    g.title = title;
    g.scale = scale;
    return g.run_result;
}
const cyc_window_ops k_double = {w_option,    w_image_path, w_present_out, w_set_scripted,
                                 w_prelaunch, w_error_box,  w_main,        nullptr};

struct WindowTable : testing::Test {
    void SetUp() override { g = Calls{}; }
    void TearDown() override { cyc_window_register(nullptr); }
};

TEST_F(WindowTable, WithoutTheWindowAWindowedRunIsRefused) {
    ASSERT_EQ(cyc_window(), nullptr);
    HostRun r = host_run({"--no-save", VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "this program has no game window: run it with --headless\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(WindowTable, TheRegisteredWindowGetsOptionsPrelaunchAndRun) {
    ASSERT_TRUE(cyc_window_register(&k_double));
    // A pre-launch refusal ends the start with 2, a launcher exit with 0,
    // before the image is read.
    for (const auto &[prelaunch, code] : std::vector<std::pair<int, int>>{{2, 2}, {1, 0}}) {
        g.prelaunch_result = prelaunch;
        HostRun r = host_run({"--no-save", "--hidden", VORLEN_DEMO_ROM});
        EXPECT_EQ(r.code, code) << r.err;
        EXPECT_EQ(g.runs, 0);
    }
    g = Calls{};
    // A loop that ended a match (3) configured by the environment, without a
    // netplay error, ends the run with 0.
    g.run_result = 3;
    HostRun r = host_run({"--no-save", "--hidden", "--exit-after", "5", "--scale", "2", VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::pair<std::string, std::string>> options{{"--hidden", ""}, {"--exit-after", "5"}};
    EXPECT_EQ(g.options, options);
    EXPECT_EQ(g.prelaunches, 1);
    EXPECT_EQ(g.runs, 1);
    EXPECT_EQ(g.scale, 2);
    EXPECT_EQ(g.image, VORLEN_DEMO_ROM);
}

// The disk-system BIOS of the command line reaches the launcher step as it
// was given; without the option (or with an empty one) the step gets none.
TEST_F(WindowTable, TheFdsBiosOptionReachesThePrelaunch) {
    ASSERT_TRUE(cyc_window_register(&k_double));
    const struct {
        std::vector<std::string> args;
        const char *expect;
    } cases[] = {
        {{"--fds-bios", "bios/disksys.rom"}, "bios/disksys.rom"},
        {{}, "(null)"},
        {{"--fds-bios", ""}, "(null)"},
    };
    for (const auto &c : cases) {
        g = Calls{};
        g.prelaunch_result = 1;  // the launcher was closed: the run ends there
        std::vector<std::string> args{"--no-save", "--hidden"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(VORLEN_DEMO_ROM);
        HostRun r = host_run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(g.fds_bios, std::vector<std::string>{c.expect}) << c.expect;
    }
}

}  // namespace
