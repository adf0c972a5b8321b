// Hook sites over the translated coverage cartridge: validation messages,
// the plugin limit, the handled return, content mismatches, sites in a
// switched bank, the frame loop with translated chunks stopping at armed
// sites against the interpreter, and sites inside an idle loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_native_tables.h"
#include "nes/cpu6502.h"
#include "nes/hw_profiler.h"
#include "tests/stream_text.h"
#include "tests/xlate/xlate_machine.h"

using namespace xlate_test;

namespace {

int g_calls = 0;
int g_result = 0;
int count_call(u16) {
    ++g_calls;
    return g_result;
}

class Hooks : public ::testing::Test {
protected:
    std::vector<u8> image = slurp_bytes(COVERAGE_ROM);
    void SetUp() override {
        cyc_hooks_reset_for_test();
        g_calls = 0;
        g_result = 0;
        ASSERT_TRUE(boot(image));
        frames(3);
    }
    cyc_hook_stats totals() {
        cyc_hook_stats s;
        cyc_hooks_stats(-1, &s);
        return s;
    }
};

struct BadRegistration {
    const char *name;
    u16 pc;
    std::vector<std::string> lines;
};

TEST_F(Hooks, ValidationMessages) {
    const BadRegistration cases[] = {
        {"test.twoslot", 0xC003,
         {"[cyc hooks] plugin test.twoslot registered at $C003, but game.toml declares that site at $C002\n",
          "[cyc hooks] plugin test.twoslot registered at $C003: this program declares no such [[mod_function_hook]] "
          "site (game.toml)\n"}},
        {"test.nothing", 0xC002,
         {"[cyc hooks] plugin test.nothing registered at $C002: this program declares no such [[mod_function_hook]] "
          "site (game.toml)\n"}},
    };
    for (const BadRegistration &c : cases) {
        cyc_hooks_reset_for_test();
        ASSERT_EQ(nes_mod_register_function_entry_plugin(c.name, c.pc, count_call), 1);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(cyc_hooks_validate());
        const std::string err = ::testing::internal::GetCapturedStderr();
        std::string want;
        for (const auto &l : c.lines) want += l;
        EXPECT_EQ(err, want);
        nes_mod_set_function_hook_enabled(c.name, 1);
        EXPECT_EQ(cyc_hooks_armed, 0);  // a failed validation keeps hooks off
    }
}

TEST_F(Hooks, EightPluginsAtASiteButNotNine) {
    static const char *const names[9] = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"};
    for (int i = 0; i < 8; ++i) ASSERT_EQ(nes_mod_register_function_entry_plugin(names[i], 0xCFF0, count_call), 1);
    EXPECT_TRUE(cyc_hooks_validate());
    ASSERT_EQ(nes_mod_register_function_entry_plugin(names[8], 0xCFF0, count_call), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_hooks_validate());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[cyc hooks] more than 8 plugins at site  $CFF0\n"), std::string::npos) << err;
}

TEST_F(Hooks, HandledCallbackReturnsFromTheRoutine) {
    ASSERT_EQ(nes_mod_register_function_entry_plugin("test.twoslot", 0xC002, count_call), 1);
    ASSERT_TRUE(cyc_hooks_validate());
    nes_mod_set_function_hook_enabled("test.twoslot", 1);
    EXPECT_EQ(cyc_hooks_armed, 1);
    g_result = 1;
    cpu.nmi_pending = cpu.irq_pending = cpu.reset_pending = 0;
    cyc_hook_passed = -1;
    cpu.s = 0xFD;
    hw.ram[0x1FE] = 0x34;
    hw.ram[0x1FF] = 0x12;
    cpu.pc = 0xC002;
    ASSERT_TRUE(cyc_hooks_due(0xC002));
    cyc_hooks_fire(0xC002);
    EXPECT_EQ(cpu.pc, 0x1235);
    EXPECT_EQ(cpu.s, 0xFF);
    EXPECT_EQ(totals().handled, 1u);
    EXPECT_EQ(g_calls, 1);
}

TEST_F(Hooks, PatchedSiteCountsAMismatchAndRunsUnhooked) {
    ASSERT_EQ(nes_mod_register_function_entry_plugin("test.twoslot", 0xC002, count_call), 1);
    ASSERT_TRUE(cyc_hooks_validate());
    nes_mod_set_function_hook_enabled("test.twoslot", 1);
    patch_code(15u * 16384u + 3, 0x09);  // LDX #$09 at $C002
    cyc_hooks_fire(0xC002);
    EXPECT_EQ(totals().mismatches, 1u);
    EXPECT_EQ(g_calls, 0);
}

TEST_F(Hooks, SiteInASwitchedBankFiresOnlyWhileItsBankIsMapped) {
    ASSERT_EQ(nes_mod_register_function_entry_plugin("test.bank14", 0x8000, count_call), 1);
    ASSERT_TRUE(cyc_hooks_validate());
    nes_mod_set_function_hook_enabled("test.bank14", 1);
    cyc_hooks_fire(0x8000);  // bank 14 mapped
    EXPECT_EQ(g_calls, 1);
    for (int s = 0; s < 4; ++s) hw_cart.prg_off[s] = (60u + s) * 4096u;
    cyc_hooks_fire(0x8000);  // bank 15 mapped there
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(totals().mismatches, 1u);
}

TEST_F(Hooks, NoPluginEnabledNothingFires) {
    ASSERT_EQ(nes_mod_register_function_entry_plugin("test.twoslot", 0xC002, count_call), 1);
    ASSERT_TRUE(cyc_hooks_validate());
    EXPECT_EQ(cyc_hooks_armed, 0);
    frames(5);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(cyc_hook_hit, 0);
}

// The frame loop, translated and interpreted, with a plugin that runs and
// either lets the routine run (0) or returns from it (1).
class HookedRun : public ::testing::TestWithParam<int> {};

TEST_P(HookedRun, MatchesTheInterpreter) {
    const std::vector<u8> image = slurp_bytes(COVERAGE_ROM);
    u64 hashes[2];
    int calls[2];
    for (int native = 1; native >= 0; --native) {
        cyc_hooks_reset_for_test();
        g_calls = 0;
        g_result = GetParam();
        ASSERT_TRUE(boot(image, native != 0));
        ASSERT_EQ(nes_mod_register_function_entry_plugin("test.twoslot", 0xC002, count_call), 1);
        ASSERT_EQ(nes_mod_register_function_entry_plugin("test.bank14", 0x8000, count_call), 1);
        ASSERT_TRUE(cyc_hooks_validate());
        nes_mod_set_function_hook_enabled("test.twoslot", 1);
        nes_mod_set_function_hook_enabled("test.bank14", 1);
        const u64 nat0 = cyc_run_native_cycles;
        frames(20);
        hashes[native] = state_hash();
        calls[native] = g_calls;
        if (native) {
            EXPECT_GT(cyc_run_native_cycles, nat0);
        }
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_GT(calls[1], 20);
}

INSTANTIATE_TEST_SUITE_P(Plugin, HookedRun, ::testing::Values(0, 1));

// The idle loop wait_loop (LDA frame_flag / BEQ back) with a site at each of
// its instructions. Each plugin counts its runs in RAM ($07F0 and $07F2,
// 16 bits, untouched by the cartridge). While hooks are armed the translated
// code must not wait through the loop: the sites then fire on every pass, as
// on the interpreter.
constexpr u16 kLoadCount = 0x07F0, kBranchCount = 0x07F2;

void count_in_ram(u16 at) {
    const unsigned n = (hw.ram[at] | hw.ram[at + 1] << 8) + 1;
    hw.ram[at] = static_cast<u8>(n);
    hw.ram[at + 1] = static_cast<u8>(n >> 8);
}
int count_load(u16) {
    count_in_ram(kLoadCount);
    return 0;
}
int count_branch(u16) {
    count_in_ram(kBranchCount);
    return 0;
}

unsigned ram_count(u16 at) { return hw.ram[at] | hw.ram[at + 1] << 8; }


// A field of the profile's HR_wait_poll line (0 when absent).
unsigned long long wait_poll_field(const char *name) {
    static char report[1 << 16];
    const size_t n = hr_report(report, sizeof report);
    const std::string text(report, n < sizeof report ? n : sizeof report - 1);
    const size_t line = text.find("HR_wait_poll ");
    if (line == std::string::npos) return 0;
    const std::string row = text.substr(line, text.find('\n', line) - line);
    const size_t at = row.find(std::string(" ") + name + "=");
    return at == std::string::npos ? 0 : std::stoull(row.substr(at + std::strlen(name) + 2));
}

struct LoopRun {
    unsigned load = 0, branch = 0;
    std::string dump;
    unsigned long long attempts = 0, entries = 0, hook_declines = 0;
};

LoopRun run_hooked_loop(const std::vector<u8> &image, bool native, bool enable) {
    cyc_hooks_reset_for_test();
    EXPECT_TRUE(boot(image, native));
    EXPECT_EQ(nes_mod_register_function_entry_plugin("test.wait-load", 0xC09B, count_load), 1);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("test.wait-branch", 0xC09D, count_branch), 1);
    EXPECT_TRUE(cyc_hooks_validate());
    nes_mod_set_function_hook_enabled("test.wait-load", enable ? 1 : 0);
    nes_mod_set_function_hook_enabled("test.wait-branch", enable ? 1 : 0);
    const unsigned long long attempts = wait_poll_field("attempts"), entries = wait_poll_field("entries"),
                             declines = wait_poll_field("decline_hook_site");
    frames(12);
    LoopRun r;
    r.load = ram_count(kLoadCount);
    r.branch = ram_count(kBranchCount);
    r.dump = stream_text(cyc_mem_state_dump);
    r.attempts = wait_poll_field("attempts") - attempts;
    r.entries = wait_poll_field("entries") - entries;
    r.hook_declines = wait_poll_field("decline_hook_site") - declines;
    return r;
}

TEST(HookedIdleLoop, SitesInTheLoopFireOnEveryPassAsOnTheInterpreter) {
    const std::vector<u8> image = slurp_bytes(COVERAGE_ROM);
    ASSERT_EQ(read_labels(COVERAGE_LABELS).at("wait_loop"), 0xC09B);  // the sites of coverage.toml
    const LoopRun itp = run_hooked_loop(image, false, true);
    const LoopRun nat = run_hooked_loop(image, true, true);
    EXPECT_GT(itp.load, 100u);  // many passes a frame
    EXPECT_EQ(nat.load, itp.load);
    EXPECT_EQ(nat.branch, itp.branch);
    EXPECT_TRUE(nat.dump == itp.dump) << "the memory dumps differ";
    EXPECT_EQ(itp.attempts, 0u);
    EXPECT_GT(nat.attempts, 0u);
    EXPECT_EQ(nat.entries, 0u);
    // Every pass but those another reason declines first (the byte already
    // set, an interrupt pending) counts a hook_site decline.
    EXPECT_GT(nat.hook_declines, nat.attempts * 9 / 10);
    // With the plugins off, hooks are not armed and the same loop is waited
    // through.
    const LoopRun off = run_hooked_loop(image, true, false);
    EXPECT_EQ(off.load, 0u);
    EXPECT_GT(off.entries, 0u);
    EXPECT_EQ(off.hook_declines, 0u);
}

}  // namespace
