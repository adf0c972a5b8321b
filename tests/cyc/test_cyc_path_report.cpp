// The "[path]" report text, fallbacks and registered lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cyc/cyc_path_report.h"
#include "cyc/cyc_run.h"
#include "nes/cpu6502_interp.h"
#include "nes/cyc_mod_hooks.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_prg_guard.h"
#include "nes/hw_wait.h"

namespace {

// Each call overwrites the one static buffer, but returning std::string copies it, so a report
// taken earlier stays valid after a later call. A test can therefore compare reports from before
// and after a state change.
std::string text(bool at_exit) {
    static char buf[16384];
    cyc_path_report_text(buf, sizeof buf, at_exit);
    return buf;
}

// Returns the first match of head up to and including its newline, which is why the expected
// strings end in "\n". With a match at 10 and the newline at 14, the length is 14 - 10 + 1 = 5. A
// missing head gives "", so a comparison fails instead of substr throwing.
std::string line_of(const std::string &all, const std::string &head) {
    size_t at = all.find(head);
    if (at == std::string::npos) return "";
    return all.substr(at, all.find('\n', at) - at + 1);
}

// Works by changing globals that the report reads, so the overlay, scanline, override and cpu
// settings are put back at the end for the tests that follow in the same process.
TEST(PathReport, ImageLineVariants) {
    hw_cart.mapper = 1;
    cyc_run_native = 1;
    EXPECT_EQ(line_of(text(false), "[path] image"),
              "[path] image mapper=1 region=ntsc cpu=recompiled+interpreter cartridge=stock cheats=0\n");
    hw_prg_modified = 1;
    hw_prg_data_modified = 1;
    hw_extra_timing.scanlines = 20;
    cyc_run_native = 0;
    // The rows stay zeroed: cheats=3 follows from the used count set below. The array lives on the
    // stack, so the global pointer to it must be cleared before this test returns.
    cyc_mod_rom_read_override rows[3] = {};
    cyc_mod_rom_read_overrides = rows;
    cyc_mod_rom_read_overrides_used = 3;
    EXPECT_EQ(line_of(text(false), "[path] image"),
              "[path] image mapper=1 region=ntsc cpu=interpreter-only cartridge=code-overlay+data-overlay "
              "extra-scanlines cheats=3\n");
    // With only the data flag left, the value must start directly with data-overlay, with no "+"
    // or code part before it.
    hw_prg_modified = 0;
    EXPECT_NE(text(false).find("cartridge=data-overlay extra-scanlines"), std::string::npos);
    cyc_mod_rom_read_overrides = nullptr;
    hw_prg_data_modified = 0;
    hw_extra_timing.scanlines = 0;
    cyc_run_native = 1;
}

// With a cycle total of 0, every share must print as zero instead of the result of a division by
// zero.
TEST(PathReport, ExitLinesWithNoCyclesShowZeroShares) {
    std::string t = text(true);
    EXPECT_EQ(line_of(t, "[path] cpu"),
              "[path] cpu cycles=0 recompiled=0.0% interpreted=0.0% (rom 0.00% in 0 dispatch misses, ram 0.00% in 0 "
              "instructions, $6000+ 0.00%, $2000-$5FFF 0.00%)\n");
    EXPECT_EQ(line_of(t, "[path] clock"),
              "[path] clock frames=0 native_interval=0.0% full_clock=0.0% dma=0.0% full-clock reasons: none\n");
    EXPECT_EQ(line_of(t, "[path] wait"),
              "[path] wait native=0.0% of cycles, 0 loop entries of 0 candidates (0 declined)\n");
    // The cpu totals belong to the exit form only.
    EXPECT_EQ(text(false).find("[path] cpu"), std::string::npos);
}

TEST(PathReport, ProvidersLine) {
    std::string t = line_of(text(false), "[path] providers");
    EXPECT_EQ(t.rfind("[path] providers picture=", 0), 0u);
    EXPECT_NE(t.find("clock=native-intervals (engine default)"), std::string::npos) << t;
    // A non-null observer is enough to move the clock provider to full-clock; the lambda captures
    // nothing, so it converts to a plain function pointer.
    cyc_cpu_rts_observer = [] {};
    EXPECT_NE(line_of(text(false), "[path] providers").find("clock=full-clock (unwrapped RTS observer)"),
              std::string::npos);
    cyc_cpu_rts_observer = nullptr;
    // t was taken before the observer was set, so this still checks the default state.
    EXPECT_NE(t.find(" wait=native-wait (engine default)\n"), std::string::npos);
    cyc_native_wait_select(false);
    EXPECT_NE(line_of(text(false), "[path] providers").find(" wait=cpu-loop (built, deselected by the session profile)"),
              std::string::npos);
    EXPECT_NE(line_of(text(true), "[path] wait").find(", deselected\n"), std::string::npos);
    cyc_native_wait_select(true);
}

TEST(PathReport, ExitOnlyAfterAnEarlierReport) {
    testing::internal::CaptureStdout();
    // An exit report with no earlier report prints nothing and returns 0; the same call further
    // down prints in full because a report came in between.
    EXPECT_EQ(cyc_path_report_print(stdout, "exit"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    cyc_path_report_print(stdout, nullptr);
    std::string first = testing::internal::GetCapturedStdout();
    // A null label leaves the space after "report" in place. Comparing rfind at position 0 with 0
    // tests for a prefix.
    EXPECT_EQ(first.rfind("[path] report \n[path] providers", 0), 0u);
    testing::internal::CaptureStdout();
    cyc_path_report_print(stdout, "exit");
    std::string exit_report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(exit_report.rfind("[path] report exit\n", 0), 0u);
    EXPECT_NE(exit_report.find("[path] cpu cycles="), std::string::npos);
}

TEST(PathReport, FallbacksKeepSixteenAndCountAll) {
    EXPECT_NE(text(false).find("[path] fallbacks none\n"), std::string::npos);
    testing::internal::CaptureStdout();
    // Every fallback is printed at once, but the report keeps only the first 16 texts: numbers 0
    // to 15 are listed, 16 to 19 only raise the count to 20.
    for (int i = 0; i < 20; ++i) cyc_path_report_fallback("fallback number %d", i);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[path] fallback fallback number 19\n"), std::string::npos);
    std::string t = text(false);
    EXPECT_NE(t.find("[path] fallbacks 20\n"), std::string::npos);
    EXPECT_NE(t.find("[path] fallback fallback number 15\n"), std::string::npos);
    EXPECT_EQ(t.find("fallback number 16"), std::string::npos);
    // A formatted text of 300 characters is cut to 159, and the newline still follows.
    std::string longtext(300, 'x');
    testing::internal::CaptureStdout();
    cyc_path_report_fallback("%s", longtext.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[path] fallback " + std::string(159, 'x') + "\n");
}

TEST(PathReport, RegisteredLines) {
    auto a = [](void *, bool, char *out, size_t size) { return std::snprintf(out, size, "first") > 0; };
    auto b = [](void *user, bool at_exit, char *out, size_t size) {
        std::snprintf(out, size, "%s exit=%d", static_cast<const char *>(user), at_exit);
        return true;
    };
    // Returns true without writing any text; the report must then leave out the whole line, not
    // print a bare name.
    auto empty = [](void *, bool, char *, size_t) { return true; };
    EXPECT_FALSE(cyc_path_report_register(nullptr, a, nullptr));
    EXPECT_FALSE(cyc_path_report_register("x", nullptr, nullptr));
    EXPECT_TRUE(cyc_path_report_register("alpha", a, nullptr));
    // Registering a name again replaces its callback and user pointer, so "first" must no longer
    // appear.
    EXPECT_TRUE(cyc_path_report_register("alpha", b, const_cast<char *>("second")));
    EXPECT_TRUE(cyc_path_report_register("quiet", empty, nullptr));
    std::string t = text(true);
    EXPECT_NE(t.find("[path] alpha second exit=1\n"), std::string::npos);
    EXPECT_EQ(t.find("first"), std::string::npos);
    EXPECT_EQ(t.find("[path] quiet"), std::string::npos);
    // Static storage keeps the name pointers valid after the test ends, should the registry hold
    // on to them.
    static std::string names[40];
    // Starts at 2 for alpha and quiet, as the second alpha took no new slot. Of the 40 names, 30
    // fit before the limit of 32 and the rest are refused.
    int accepted = 2;
    for (int i = 0; i < 40; ++i) {
        names[i] = "line" + std::to_string(i);
        if (cyc_path_report_register(names[i].c_str(), empty, nullptr)) ++accepted;
    }
    EXPECT_EQ(accepted, 32);
}

TEST(PathReport, LongReportIsCutAndTerminated) {
    char small[64];
    cyc_path_report_text(small, sizeof small, true);
    // 64 bytes hold 63 characters and the terminator.
    EXPECT_EQ(std::string(small).size(), 63u);
    char two[2] = {'a', 'b'};
    cyc_path_report_text(two, 2, true);  // two bytes free: one character fits
    EXPECT_EQ(two[0], '[');
    EXPECT_EQ(two[1], '\0');
    // A single byte has room for the terminator alone.
    char one[1] = {'a'};
    cyc_path_report_text(one, 1, true);
    EXPECT_EQ(one[0], '\0');
}

}  // namespace
