// Translated builds of fixture cartridges against the same program's
// --interp-only run: traced hash lines byte for byte, and untraced (where
// native intervals and idle waits run) the frame log, audio, memory and
// machine state dumps and the cycle count.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/xlate/xlate_run.h"

using namespace xlate_test;

namespace {

struct Case {
    const char *name;
    const char *program;
    const char *rom;
    int frames;
    const char *extra;  // further options of both runs
    bool waits;         // the cartridge has an idle loop that waits run
};

const Case kCases[] = {
    {"demo", VORLEN2_DEMO, DEMO_ROM, 240, "", true},
    {"demo_pad", VORLEN2_DEMO, DEMO_ROM, 240, "--input " XLATE_DIR "/demo_pad.txt", true},
#ifdef VORLEN2_COVERAGE
    {"coverage", VORLEN2_COVERAGE, COVERAGE_ROM, 120, "", true},
#endif
#ifdef VORLEN2_RAMCOPY
    {"ramcopy", VORLEN2_RAMCOPY, RAMCOPY_ROM, 120, "", false},
#endif
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::string mode_line(const std::string &out) {
    const size_t at = out.find("mode=");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// The exit report's wait figures: "[path] wait native=X% of cycles, N loop
// entries of M candidates (D declined)".
struct WaitLine {
    bool found = false;
    double share = 0;
    unsigned long long entries = 0, candidates = 0, declined = 0;
};

WaitLine wait_line(const std::string &out) {
    WaitLine w;
    const size_t at = out.find("[path] wait native=");
    if (at == std::string::npos) return w;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    w.found = std::sscanf(line.c_str(), "[path] wait native=%lf%% of cycles, %llu loop entries of %llu candidates (%llu declined)",
                          &w.share, &w.entries, &w.candidates, &w.declined) == 4 &&
              w.candidates - w.entries == w.declined;
    return w;
}

class Translated : public ::testing::TestWithParam<Case> {};

TEST_P(Translated, TracedHashLinesEqualTheInterpreter) {
    const Case &c = GetParam();
    ScratchDir tmp("xlate");
    const std::string base = std::string(c.rom) + " --headless --frames " + std::to_string(c.frames) + " " + c.extra;
    Result nat = run(c.program, base + " --hash-out " + tmp / "nat.hash", tmp / "nat.log");
    Result itp = run(c.program, base + " --interp-only --hash-out " + tmp / "int.hash", tmp / "int.log");
    ASSERT_EQ(nat.code, 0) << nat.out;
    ASSERT_EQ(itp.code, 0) << itp.out;
    const std::string a = slurp(tmp / "nat.hash"), b = slurp(tmp / "int.hash");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // The translated run really ran translated code.
    EXPECT_GT(field(mode_line(nat.out), "native_cycles="), 0) << nat.out;
}

TEST_P(Translated, UntracedOutputsEqualTheInterpreter) {
    const Case &c = GetParam();
    ScratchDir tmp("xlate");
    const std::string last = std::to_string(c.frames - 1);
    auto args = [&](const std::string &tag) {
        return std::string(c.rom) + " --headless --frames " + std::to_string(c.frames) + " " + c.extra +
               " --frame-log " + tmp / (tag + ".frames") + " --wav-out " + tmp / (tag + ".wav") + " --mem-out " +
               tmp / (tag + ".mem") + " --mem-frame " + last + " --state-out " + tmp / (tag + ".state") +
               " --state-frame " + last;
    };
    Result nat = run(c.program, args("nat"), tmp / "nat.log");
    Result itp = run(c.program, args("int") + " --interp-only", tmp / "int.log");
    ASSERT_EQ(nat.code, 0) << nat.out;
    ASSERT_EQ(itp.code, 0) << itp.out;
    for (const char *ext : {".frames", ".wav", ".mem", ".state"}) {
        const std::string a = slurp(tmp / (std::string("nat") + ext)), b = slurp(tmp / (std::string("int") + ext));
        EXPECT_FALSE(a.empty()) << ext;
        EXPECT_TRUE(a == b) << ext << " differs";
    }
    EXPECT_EQ(field(mode_line(nat.out), " cycles="), field(mode_line(itp.out), " cycles="));
    EXPECT_GT(field(nat.out, "native_intervals: cycles="), 0) << nat.out;
    EXPECT_GT(field(nat.out.substr(nat.out.find("native_intervals:")), "spans="), 0);
    if (c.waits) {
        // The idle loop ran as native waits in the translated run, and the
        // outputs above still equal the interpreter's.
        const WaitLine w = wait_line(nat.out);
        ASSERT_TRUE(w.found) << nat.out;
        EXPECT_GT(w.share, 0.0) << nat.out;
        EXPECT_GT(w.entries, 0u) << nat.out;
        EXPECT_GE(w.candidates, w.entries);
        EXPECT_NE(nat.out.find("wait=native-wait (engine default)"), std::string::npos) << nat.out;
        const WaitLine i = wait_line(itp.out);
        ASSERT_TRUE(i.found) << itp.out;
        EXPECT_EQ(i.entries, 0u);
    }
}

// Whether the run drew with the span renderer (the profiler's PPU line).
bool span_renderer_ran(const std::string &out) {
    const size_t at = out.find("HR_ppu_native on=1 ");
    return at != std::string::npos && field(out.substr(at), " spans=") > 0;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Run A saves a state after frame 60; run B loads it and goes on to frame
// 179: B's hash lines equal A's from frame 61 on (frame numbers aside).
TEST_P(Translated, TracedResumeFromASavedStateEqualsTheStraightRun) {
    const Case &c = GetParam();
    ScratchDir tmp("xlate");
    const std::string st = tmp / "s.st";
    const std::string base = std::string(c.rom) + " --headless --frames 180 " + c.extra;
    Result a = run(c.program, base + " --hash-out " + tmp / "a" + " --save-state 60:" + st, tmp / "a.log");
    ASSERT_EQ(a.code, 0) << a.out;
    EXPECT_NE(a.out.find("state: saved " + st + " after frame 60\n"), std::string::npos) << a.out;
    Result b = run(c.program, base + " --load-state " + st + " --hash-out " + tmp / "b", tmp / "b.log");
    ASSERT_EQ(b.code, 0) << b.out;
    EXPECT_NE(b.out.find("state: loaded " + st + ", continuing at frame 61\n"), std::string::npos) << b.out;
    const std::vector<std::string> la = lines_of(slurp(tmp / "a")), lb = lines_of(slurp(tmp / "b"));
    ASSERT_EQ(la.size(), 180u);
    ASSERT_EQ(lb.size(), 119u);
    auto after_frame = [](const std::string &line) { return line.substr(line.find(' ')); };
    for (size_t i = 0; i < lb.size(); ++i) {
        ASSERT_EQ(lb[i].substr(0, lb[i].find(' ')), std::to_string(61 + i));
        ASSERT_EQ(after_frame(lb[i]), after_frame(la[61 + i])) << "frame " << 61 + i;
    }
    EXPECT_GT(field(mode_line(b.out), "native_cycles="), 0) << b.out;
    EXPECT_TRUE(span_renderer_ran(b.out)) << b.out;
}

// Untraced, where native intervals and idle waits run: a run split by a
// save and a load ends with the memory and machine state of a straight run.
TEST_P(Translated, UntracedResumeFromASavedStateEqualsTheStraightRun) {
    const Case &c = GetParam();
    ScratchDir tmp("xlate");
    const std::string st = tmp / "s.st";
    auto outputs = [&](const std::string &tag) {
        return " --mem-out " + tmp / (tag + ".mem") + " --mem-frame 179 --state-out " + tmp / (tag + ".state") +
               " --state-frame 179";
    };
    const std::string rom = std::string(c.rom) + " --headless " + c.extra;
    Result straight = run(c.program, rom + " --frames 180" + outputs("a"), tmp / "a.log");
    ASSERT_EQ(straight.code, 0) << straight.out;
    Result first = run(c.program, rom + " --frames 61 --save-state 60:" + st, tmp / "s.log");
    ASSERT_EQ(first.code, 0) << first.out;
    EXPECT_NE(first.out.find("state: saved " + st + " after frame 60\n"), std::string::npos) << first.out;
    Result second = run(c.program, rom + " --frames 180 --load-state " + st + outputs("b"), tmp / "b.log");
    ASSERT_EQ(second.code, 0) << second.out;
    EXPECT_NE(second.out.find("state: loaded " + st + ", continuing at frame 61\n"), std::string::npos)
        << second.out;
    for (const char *ext : {".mem", ".state"}) {
        const std::string a = slurp(tmp / (std::string("a") + ext)), b = slurp(tmp / (std::string("b") + ext));
        EXPECT_FALSE(a.empty()) << ext;
        EXPECT_TRUE(a == b) << ext << " differs";
    }
    EXPECT_EQ(field(mode_line(second.out), " cycles="), field(mode_line(straight.out), " cycles="));
    // The resumed run went through translated code in native intervals.
    EXPECT_GT(field(mode_line(second.out), "native_cycles="), 0) << second.out;
    EXPECT_GT(field(second.out, "native_intervals: cycles="), 0) << second.out;
    EXPECT_TRUE(span_renderer_ran(second.out)) << second.out;
}

#ifdef VORLEN2_ALL_INSTRS
const Case kSlowCases[] = {
    {"all_instrs", VORLEN2_ALL_INSTRS, ALL_INSTRS_ROM, 2400, "", false},
};
INSTANTIATE_TEST_SUITE_P(SlowCartridges, Translated, ::testing::ValuesIn(kSlowCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });
#endif

INSTANTIATE_TEST_SUITE_P(Fixtures, Translated, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The end of the run's report: the native split when the build has RAM
// views, the RAM-view line, then the hook sites' line (every build declares
// the game's 92 sites, fixtures add their own), and the presentation line
// last.
struct ReportCase {
    const char *name;
    const char *program;
    const char *rom;
    bool views;
    unsigned sites;
};

TEST(Report, EndOfRunLinesInTheirOrder) {
    const ReportCase cases[] = {
        {"coverage", VORLEN2_COVERAGE, COVERAGE_ROM, false, 98},
        {"ramcopy", VORLEN2_RAMCOPY, RAMCOPY_ROM, true, 92},
    };
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir tmp("xlate");
        Result r = run(c.program, std::string(c.rom) + " --headless --frames 30 --present-out " + tmp / "p.png",
                       tmp / "log");
        ASSERT_EQ(r.code, 0) << r.out;
        const size_t counters = r.out.find("apu_event_spans: "), native = r.out.find("  native: ROM "),
                     views = r.out.find("  ram views: "),
                     hooks = r.out.find("mod hooks: " + std::to_string(c.sites) + " sites, "),
                     present = r.out.find("present: width ");
        ASSERT_NE(counters, std::string::npos) << r.out;
        ASSERT_NE(hooks, std::string::npos) << r.out;
        ASSERT_NE(present, std::string::npos) << r.out;
        EXPECT_LT(counters, hooks);
        EXPECT_LT(hooks, present);
        EXPECT_NE(r.out.find(" content mismatches; isolated calls: ", hooks), std::string::npos) << r.out;
        if (!c.views) {
            EXPECT_EQ(native, std::string::npos) << r.out;
            EXPECT_EQ(views, std::string::npos) << r.out;
            continue;
        }
        ASSERT_NE(native, std::string::npos) << r.out;
        ASSERT_NE(views, std::string::npos) << r.out;
        EXPECT_LT(counters, native);
        EXPECT_LT(native, views);
        EXPECT_LT(views, hooks);
        // ROM and RAM-view cycles make up the native cycles.
        const long long rom = field(r.out.substr(native), "  native: ROM "),
                        ram = field(r.out.substr(native), "RAM views ");
        EXPECT_GT(ram, 0) << r.out;
        EXPECT_EQ(rom + ram, field(mode_line(r.out), "native_cycles=")) << r.out;
    }
}

// The start-up identity check of a translated build.
TEST(Identity, AnotherImageIsRefused) {
    ScratchDir tmp("xlate");
    Result r = run(VORLEN2_DEMO, std::string(COVERAGE_ROM) + " --headless --frames 1", tmp / "log");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("PRG ROM does not match the ROM 'demo' was recompiled from (hash "), std::string::npos)
        << r.out;
}

TEST(Identity, ChangedHeaderIsRefused) {
    ScratchDir tmp("xlate");
    std::string image = slurp(DEMO_ROM);
    image[10] = 0x08;  // 16 KiB of PRG RAM instead of 8
    {
        std::ofstream out(tmp / "demo.nes", std::ios::binary);
        out << image;
    }
    Result r = run(VORLEN2_DEMO, tmp / "demo.nes" + " --headless --frames 1", tmp / "log");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("Cartridge metadata differs from the compiled program; regenerate native code\n"),
              std::string::npos)
        << r.out;
}

TEST(Identity, TheImageTranslatedFromRuns) {
    ScratchDir tmp("xlate");
    Result r = run(VORLEN2_DEMO, std::string(DEMO_ROM) + " --headless --frames 1", tmp / "log");
    EXPECT_EQ(r.code, 0) << r.out;
}

}  // namespace
