// Slowdown reduction against the harness: the option table, applying the
// lines (once per change, refusal on boards without extra scanlines), the
// frame-end counters and log rows, the cost probe fed with cycle records, and
// the "vl2_slowdown" control command, sealed profile included, and the game's
// commands registered only through a control table.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cyc/cyc_control.h"
#include "nes/cyc_trace.h"
#include "mods/game/vl2_host.h"
#include "nes/hw_machine.h"
#include "mods/game/vl2_slowdown.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_netplay.h"
#include "tests/mods/game/harness_machine.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// These texts are compared whole, newline included, so joining them in an expectation fixes both
// how many messages are printed and their order.
const char kOnLine[] = "[Mods] slowdown reduction: 262 extra scanlines per frame\n";
const char kStockLine[] = "[Mods] slowdown reduction: 0 extra scanlines per frame (stock timing)\n";
const char kRefusal[] = "[Mods] slowdown reduction: the cartridge does not support extra CPU time\n";

// Tests drive the module as a host would, through the callbacks of its extras table, with the
// table's own user pointer passed back. Setting, counters and log outlive a test, so both ends of
// the fixture reset them.
class Slowdown : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        harness::set_extra_lines_board(true);
        harness::clear_tcp();
        harness::unseal_profile();
        vl2_slowdown_reset_for_test();
        // Cleared by hand so that the cost probe test sees a hook its own option installed, not
        // one left by an earlier test.
        cyc_trace_enabled = 0;
        cyc_trace_cycle_hook = nullptr;
    }
    // A seal left in place would make the next test's setter calls do nothing, and a test that
    // stopped early may still have its log open.
    void TearDown() override {
        harness::unseal_profile();
        vl2_slowdown_reset_for_test();
    }
    const cyc_host_extras_table &x() { return *vl2_slowdown_extras(); }
    bool option(const char *name, const char *value) { return x().option(x().user, name, value); }
    void frame_end() { x().frame_end(x().user); }
    u8 *ram() { return harness::machine().ram; }
    // The value fills two neighbouring fields of the record, and the last two stay at 0 and 1. The
    // initialiser is positional, so a change in the struct's field order must be followed here.
    static cyc_trace_cycle_info cycle(u32 at, u16 address, u8 value, char kind, bool dma = false) {
        return cyc_trace_cycle_info{at, address, value, value, static_cast<u8>(kind), static_cast<u8>(dma), 0, 1};
    }
    // Sends one command line as request 7 and folds the reply into "ok ..." or "err ...". gtest's
    // ASSERT macros need a void function, so the empty check guards the index instead.
    std::string command(const char *line) {
        harness::clear_tcp();
        vl2_slowdown_command(7, line);
        EXPECT_EQ(harness::tcp_replies().size(), 1u);
        if (harness::tcp_replies().empty()) return "";
        const harness::TcpReply &r = harness::tcp_replies()[0];
        EXPECT_EQ(r.id, 7);
        return (r.ok ? "ok " : "err ") + r.text;
    }
};

TEST_F(Slowdown, OptionTable) {
    struct Case {
        const char *value;
        bool valid;
        unsigned lines;
    };
    // The numbers sit on both sides of the range 0 to 262. The rest covers trailing characters,
    // signs, an empty or null value and a number too large for 32 bits.
    const Case cases[] = {{"on", true, 262},   {"off", true, 0},    {"0", true, 0},      {"262", true, 262},
                          {"17", true, 17},    {"300", false, 0},   {"263", false, 0},   {"-1", false, 0},
                          {"12x", false, 0},   {"on ", false, 0},   {"", false, 0},      {nullptr, false, 0},
                          {"+5", false, 0},    {"99999999999", false, 0}};
    for (const Case &c : cases) {
        vl2_slowdown_reset_for_test();
        harness::set_extra_lines_board(true);
        // Starting from 5 shows that a refused value leaves the earlier setting alone, both in the
        // module and in the machine, rather than falling back to 0.
        ASSERT_TRUE(option("--vl2-slowdown", "5"));
        testing::internal::CaptureStderr();
        EXPECT_EQ(option("--vl2-slowdown", c.value), c.valid) << (c.value ? c.value : "(null)");
        // The text is thrown away, but the call is needed: gtest allows one stderr capture at a
        // time, and the next pass starts another.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(vl2_slowdown_lines(), c.valid ? c.lines : 5u) << (c.value ? c.value : "(null)");
        EXPECT_EQ(harness::machine_extra_lines(), c.valid ? c.lines : 5u);
    }
    EXPECT_FALSE(option("--vl2-unknown", "on"));
}

TEST_F(Slowdown, SetClampsAndPrintsOncePerChange) {
    testing::internal::CaptureStderr();
    // 1000 is clamped to 262 and printed, so the 262 that follows is no change and stays silent.
    // The first 0 prints the stock line, the second nothing: two messages for four calls.
    vl2_slowdown_set(1000);
    vl2_slowdown_set(262);
    vl2_slowdown_set(0);
    vl2_slowdown_set(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kOnLine) + kStockLine);
    vl2_slowdown_set(1000);
    EXPECT_EQ(vl2_slowdown_lines(), 262u);
    EXPECT_EQ(harness::machine_extra_lines(), 262u);
}

TEST_F(Slowdown, SealedProfileIgnoresSetterAndAcceptsTheOption) {
    ASSERT_TRUE(harness::seal_profile());
    testing::internal::CaptureStderr();
    vl2_slowdown_set(262);
    // Under the seal the option still checks its value and reports a good one as accepted, but
    // applies nothing.
    EXPECT_TRUE(option("--vl2-slowdown", "on"));
    EXPECT_FALSE(option("--vl2-slowdown", "300"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(vl2_slowdown_lines(), 0u);
    // Counts requests, not the resulting value: a request for 0 lines would leave the machine
    // looking the same.
    EXPECT_EQ(harness::extra_line_requests(), 0);
}

TEST_F(Slowdown, BoardWithoutExtraLinesRefusesEachTimeAndKeepsCounting) {
    harness::set_extra_lines_board(false);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(option("--vl2-slowdown", "on"));
    x().power_on(x().user);
    x().state_loaded(x().user);
    // One refusal each from the option, power-on and state-loaded, as every one of them tries to
    // apply the lines again.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kRefusal) + kRefusal + kRefusal);
    EXPECT_EQ(harness::machine_extra_lines(), 0u);
    // The wanted setting survives the refusal, so it differs here from what the machine runs with.
    EXPECT_EQ(vl2_slowdown_lines(), 262u);
    ram()[0x1D] = 1;
    frame_end();
    u64 frames = 0, lag = 0;
    vl2_slowdown_stats(&frames, &lag, nullptr);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(lag, 1u);
}

TEST_F(Slowdown, PowerOnAndStateLoadedReapplyTheLines) {
    vl2_slowdown_set(40);
    // Puts a lag frame into the counters, so that the zeros after power-on show a real clearing.
    ram()[0x1D] = 1;
    frame_end();
    // A state carrying other timing: state-loaded brings back 40.
    cyc_set_extra_scanlines(0);
    testing::internal::CaptureStderr();
    x().state_loaded(x().user);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Mods] slowdown reduction: 40 extra scanlines per frame\n");
    EXPECT_EQ(harness::machine_extra_lines(), 40u);
    x().power_on(x().user);
    // The 9s make sure the zeros are written by the call and are not just the starting values.
    u64 frames = 9, lag = 9, rendering = 9;
    vl2_slowdown_stats(&frames, &lag, &rendering);
    EXPECT_EQ(frames + lag + rendering, 0u);
}

TEST_F(Slowdown, FrameEndCountersAndLogRows) {
    ScratchDir dir("vl2slow");
    const std::string path = dir / "lag.csv";
    ASSERT_TRUE(option("--vl2-lag-log", path.c_str()));
    // Neither refused path disturbs the log already open: the rows below still land in the first
    // file.
    EXPECT_FALSE(option("--vl2-lag-log", (dir / "missing/lag.csv").c_str()));
    EXPECT_FALSE(option("--vl2-lag-log", ""));
    struct Frame {
        u8 busy, render, stage, status;
    };
    // Lag while rendering, render without lag, lag with other $F8 bits only.
    const Frame frames[] = {{0, 0, 3, 4}, {1, 0x08, 3, 4}, {0, 0x10, 5, 6}, {2, 0xE7, 255, 128}, {0, 0, 0, 0}};
    for (const Frame &f : frames) {
        // A non-zero $1D at frame end marks lag, so 2 counts like 1. Render is set by $F8 bits $08
        // and $10; $E7 has both clear and gives 0.
        ram()[0x1D] = f.busy;
        ram()[0xF8] = f.render;
        ram()[0x2A] = f.stage;
        ram()[0x2C] = f.status;
        frame_end();
    }
    u64 n = 0, lag = 0, rendering = 0;
    vl2_slowdown_stats(&n, &lag, &rendering);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(lag, 2u);
    // Counts frames that both lag and render, which is row 2 alone; row 3 renders without lag.
    EXPECT_EQ(rendering, 1u);
    vl2_slowdown_reset_for_test();  // closes the log
    EXPECT_EQ(slurp(path),
              "frame,lag,render,stage,status,skipped_nmis,cost_max,cost_avg,games\n"
              "1,0,0,3,4,0,0,0,0\n"
              "2,1,1,3,4,0,0,0,0\n"
              "3,0,1,5,6,0,0,0,0\n"
              "4,1,0,255,128,0,0,0,0\n"
              "5,0,0,0,0,0,0,0,0\n");
}

TEST_F(Slowdown, CostProbe) {
    ScratchDir dir("vl2slow");
    const std::string path = dir / "cost.csv";
    ASSERT_TRUE(option("--vl2-lag-log", path.c_str()));
    ASSERT_TRUE(option("--vl2-lag-cost", nullptr));
    EXPECT_EQ(cyc_trace_enabled, 1);
    // Must hold before going on, since the feed below calls through this pointer.
    ASSERT_EQ(cyc_trace_cycle_hook, vl2_slowdown_observe);
    const auto feed = [](const cyc_trace_cycle_info &c) { cyc_trace_cycle_hook(&c); };

    // Frame 1: two games of 100 and 301 cycles; a DMA read of the vector, a
    // non-zero write and a write to a mirror of $1D change nothing.
    feed(cycle(1000, 0xFFFA, 0x00, 'R'));
    // Were this read taken as a start, the first game would cost 50 cycles instead of 1100 - 1000
    // = 100.
    feed(cycle(1050, 0xFFFA, 0x00, 'R', true));
    feed(cycle(1060, 0x001D, 0x01, 'W'));
    feed(cycle(1070, 0x081D, 0x00, 'W'));
    feed(cycle(1100, 0x001D, 0x00, 'W'));
    feed(cycle(1101, 0x001D, 0x00, 'W'));  // no measurement running
    feed(cycle(2000, 0xFFFA, 0x00, 'R'));
    // 2301 - 2000 = 301. The frame's average is (100 + 301) / 2, cut to 200 in whole numbers.
    feed(cycle(2301, 0x001D, 0x00, 'W'));
    frame_end();
    // Frames 2-3: a game starts, two NMIs arrive while $1D stays set (skipped,
    // no new measurement), the game ends in frame 3.
    feed(cycle(5000, 0xFFFA, 0x00, 'R'));
    // Set only after the read at 5000: the probe looks at $1D when the vector is read, and a
    // non-zero flag makes that NMI a skipped one.
    ram()[0x1D] = 1;
    feed(cycle(6000, 0xFFFA, 0x00, 'R'));
    feed(cycle(7000, 0xFFFA, 0x00, 'R'));
    frame_end();
    feed(cycle(8000, 0xFFFA, 0x00, 'R'));
    ram()[0x1D] = 0;
    // The cost, 9000 - 5000 = 4000, goes to the frame in which the game ends; frame 2 logs two
    // skipped NMIs and no game.
    feed(cycle(9000, 0x001D, 0x00, 'W'));
    frame_end();
    // Frame 4: a cycle index that wrapped around.
    feed(cycle(0xFFFFFFF0u, 0xFFFA, 0x00, 'R'));
    // Unsigned subtraction carries across the wrap: $10 - $FFFFFFF0 is $20, the 32 in the last
    // row.
    feed(cycle(0x10, 0x001D, 0x00, 'W'));
    frame_end();
    vl2_slowdown_reset_for_test();
    EXPECT_EQ(slurp(path),
              "frame,lag,render,stage,status,skipped_nmis,cost_max,cost_avg,games\n"
              "1,0,0,0,0,0,301,200,2\n"
              "2,1,0,0,0,2,0,0,0\n"
              "3,0,0,0,0,1,4000,4000,1\n"
              "4,0,0,0,0,0,32,32,1\n");
}

TEST_F(Slowdown, ControlCommand) {
    x().tcp_setup(x().user);
    ASSERT_EQ(harness::tcp_commands().size(), 1u);
    EXPECT_STREQ(harness::tcp_commands()[0].name, "vl2_slowdown");
    EXPECT_STREQ(harness::tcp_commands()[0].summary,
                 "query/set {enabled: bool} the slowdown reduction; lag frame counters");
    ram()[0x1D] = 1;
    ram()[0xF8] = 0x18;
    frame_end();
    frame_end();
    // $F8 keeps its render bits, yet this third frame adds to neither lag counter because $1D is
    // clear.
    ram()[0x1D] = 0;
    frame_end();

    testing::internal::CaptureStderr();
    EXPECT_EQ(command(R"({"cmd":"vl2_slowdown"})"),
              R"(ok "extra_scanlines":0,"frames":3,"lag":2,"lag_rendering":2)");
    EXPECT_EQ(command(R"({"cmd":"vl2_slowdown","enabled":true})"),
              R"(ok "extra_scanlines":262,"frames":3,"lag":2,"lag_rendering":2)");
    EXPECT_EQ(vl2_slowdown_lines(), 262u);
    // A value that is not a boolean is treated as a plain query: the reply is ok and the 262 lines
    // stay.
    EXPECT_EQ(command(R"({"cmd":"vl2_slowdown","enabled":"maybe"})"),
              R"(ok "extra_scanlines":262,"frames":3,"lag":2,"lag_rendering":2)");
    EXPECT_EQ(command(R"({"cmd":"vl2_slowdown","enabled":false})"),
              R"(ok "extra_scanlines":0,"frames":3,"lag":2,"lag_rendering":2)");
    EXPECT_EQ(vl2_slowdown_lines(), 0u);

    ASSERT_TRUE(harness::seal_profile());
    EXPECT_EQ(command(R"({"cmd":"vl2_slowdown","enabled":true})"), "err session profile is sealed");
    EXPECT_EQ(harness::machine_extra_lines(), 0u);
    EXPECT_EQ(vl2_slowdown_lines(), 0u);
    harness::unseal_profile();

    harness::set_extra_lines_board(false);
    EXPECT_EQ(command(R"({"cmd":"vl2_slowdown","enabled":true})"), "err CPU budget enhancement unavailable");
    // Unlike the option, a command the board refuses leaves the setting at 0 rather than
    // remembering the request.
    EXPECT_EQ(vl2_slowdown_lines(), 0u);
    // Changes made by command print nothing, even when refused; the reply alone carries the
    // outcome.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Slowdown, MergedContractCarriesTheRecord) {
    const cyc_host_extras_table *merged = cyc_host_extras();
    ASSERT_TRUE(merged);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(merged->option(merged->user, "--vl2-slowdown", "on"));
    EXPECT_FALSE(merged->option(merged->user, "--vl2-slowdown", "300"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kOnLine);
    merged->tcp_setup(merged->user);
    bool found = false;
    // Searched for by name, because the merged table registers other commands beside this one.
    for (const qarn_json_command &c : harness::tcp_commands()) found |= std::string(c.name) == "vl2_slowdown";
    EXPECT_TRUE(found);
}

// The game's commands reach the port only through the control table: a
// program without one gets none of them, and no call through a null table.
TEST_F(Slowdown, GameCommandsNeedTheControlTable) {
    const cyc_host_extras_table *merged = cyc_host_extras();
    ASSERT_TRUE(merged);
    // Kept so the table can be put back right after the null run; the registration is global and
    // later tests rely on it.
    const cyc_control_ops *port = cyc_control();
    ASSERT_TRUE(port);
    harness::clear_tcp();
    cyc_control_register(nullptr);
    merged->tcp_setup(merged->user);
    cyc_control_register(port);
    EXPECT_TRUE(harness::tcp_commands().empty());

    merged->tcp_setup(merged->user);
    std::vector<std::string> names;
    for (const qarn_json_command &c : harness::tcp_commands()) names.push_back(c.name);
    for (const char *name : {"vl2_bp_state", "vl2_slowdown", "vl2_ws_state", "vl2_ws_poke"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

}  // namespace
