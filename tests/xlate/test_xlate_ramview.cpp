// RAM views of the translated copy-to-RAM cartridge (views at $0300 and
// $6100 from its capture log, and one in the stack page that can never run),
// and the feedback files: capture log, miss log, RAM-view list.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "cyc/cyc_feedback.h"
#include "cyc/cyc_native_tables.h"
#include "cyc/cyc_ramview.h"
#include "tests/xlate/xlate_machine.h"
#include "tests/xlate/xlate_run.h"

using namespace xlate_test;

namespace {

class RamViews : public ::testing::Test {
protected:
    std::vector<u8> image = slurp_bytes(RAMCOPY_ROM);
    int view_at(u16 entry) {
        for (u32 v = 0; v < cyc_native_ram_view_count; ++v)
            if (cyc_native_ram_views[v]->entries[0] == entry) return static_cast<int>(v);
        return -1;
    }
    std::vector<u8> states() {
        std::vector<u8> s(cyc_ramview_validity_size());
        cyc_ramview_validity_get(s.data());
        return s;
    }
    void SetUp() override { ASSERT_TRUE(boot(image)); }
};

TEST_F(RamViews, UsableViewsAndTheStackPage) {
    ASSERT_EQ(cyc_native_ram_view_count, 3u);
    EXPECT_EQ(cyc_ramview_count(), 2u);
    EXPECT_EQ(cyc_ramview_validity_size(), 3u);
    const int stack = view_at(0x0180);
    ASSERT_GE(stack, 0);
    EXPECT_EQ(states()[stack], CYC_RAMVIEW_UNUSABLE);
    // Before the copy, RAM differs: the lookup rejects the view.
    EXPECT_EQ(cyc_ramview_find(0x0300), -1);
    EXPECT_EQ(states()[view_at(0x0300)], CYC_RAMVIEW_INVALID);
    frames(6);
    EXPECT_EQ(cyc_ramview_find(0x0180), -1);
    EXPECT_EQ(cyc_ramview_find(0x0300), view_at(0x0300));
    EXPECT_EQ(cyc_ramview_find(0x6100), view_at(0x6100));
    EXPECT_GT(cyc_ramview_stats[1], 0u);  // views ran
    EXPECT_GT(cyc_ramview_stats[0], 0u);
}

TEST_F(RamViews, CodeStoreInvalidatesAndUndoingItRevalidates) {
    frames(6);
    const int v = view_at(0x0300);
    ASSERT_EQ(cyc_ramview_find(0x0300), v);
    const u64 invalidated = cyc_ramview_stats[4];
    hw_write(0x0301, 8);  // the same value: no change
    EXPECT_EQ(states()[v], CYC_RAMVIEW_VALID);
    hw_write(0x0301, 5);
    EXPECT_EQ(states()[v], CYC_RAMVIEW_UNKNOWN);
    EXPECT_EQ(cyc_ramview_stats[4], invalidated + 1);
    EXPECT_EQ(cyc_ram_code_dirty, 1);
    EXPECT_EQ(cyc_ramview_find(0x0300), -1);
    EXPECT_EQ(states()[v], CYC_RAMVIEW_INVALID);
    hw_write(0x0301, 8);
    EXPECT_EQ(states()[v], CYC_RAMVIEW_UNKNOWN);
    EXPECT_EQ(cyc_ramview_find(0x0300), v);
}

TEST_F(RamViews, ValidityBlockRoundTripAndRevalidation) {
    frames(6);
    const int v = view_at(0x0300);
    ASSERT_EQ(cyc_ramview_find(0x0300), v);
    std::vector<u8> saved = states();
    std::vector<u8> bad = saved;
    bad[v] = CYC_RAMVIEW_INVALID;
    cyc_ramview_validity_set(bad.data());
    EXPECT_EQ(cyc_ramview_find(0x0300), -1);
    cyc_ramview_validity_set(saved.data());
    EXPECT_EQ(states(), saved);
    cyc_ramview_revalidate();
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(states()[i], saved[i] == CYC_RAMVIEW_UNUSABLE ? CYC_RAMVIEW_UNUSABLE : CYC_RAMVIEW_UNKNOWN);
    EXPECT_EQ(cyc_ramview_find(0x0300), v);
}

TEST_F(RamViews, ListShowsEveryView) {
    frames(6);
    (void)cyc_ramview_find(0x0300);
    ScratchDir tmp("xlate");
    FILE *f = std::fopen((tmp / "list").c_str(), "w");
    cyc_ramview_list(f);
    std::fclose(f);
    const std::string text = slurp(tmp / "list");
    EXPECT_EQ(text.rfind("# RAM views: index hash first-last entries folded-bytes runs state\n", 0), 0u);
    EXPECT_NE(text.find(" 0180-0182 2 3 1 unusable\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0300-030E 8 15 1 valid\n"), std::string::npos) << text;
}

// Count of an "insn ADDR BYTES" line of a capture log.
long insn_count(const std::string &text, const std::string &head) {
    const size_t at = text.find("insn " + head + " ");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 6 + head.size());
}

TEST_F(RamViews, CaptureLogMergesAcrossRuns) {
    cyc_run_native = 0;  // RAM code on the interpreter, captured
    cyc_ramview_capture_start();
    frames(6);
    cyc_ramview_interp(0x0180);  // the stack page is never captured
    ScratchDir tmp("xlate");
    const std::string path = tmp / "capture";
    ASSERT_GT(cyc_ramview_capture_write(path.c_str(), "ramcopy"), 0);
    const std::string first = slurp(path);
    EXPECT_EQ(first.rfind("# RAM code that ran on the interpreter with no compiled view (cycle backend).\n"
                          "# Written by ramcopy --capture-log (merged across runs); game.toml [game] "
                          "cycle_capture_file.\n",
                          0),
              0u);
    EXPECT_EQ(first.find("insn 0180"), std::string::npos);
    const long n = insn_count(first, "0300 A208");
    ASSERT_GT(n, 0);
    // Writing again merges the file into this run's tables: as two runs.
    ASSERT_GT(cyc_ramview_capture_write(path.c_str(), "ramcopy"), 0);
    const std::string second = slurp(path);
    EXPECT_EQ(insn_count(second, "0300 A208"), 2 * n);
    auto codes = [](const std::string &t) {
        size_t c = 0;
        for (size_t at = 0; (at = t.find("\ncode ", at)) != std::string::npos; ++at) ++c;
        return c;
    };
    EXPECT_EQ(codes(second), codes(first));  // identical snapshots join
    // A merged line at $01xx is accepted.
    {
        std::ofstream out(path, std::ios::app);
        out << "insn 0180 E612 3\n";
    }
    ASSERT_GT(cyc_ramview_capture_write(path.c_str(), "ramcopy"), 0);
    EXPECT_EQ(insn_count(slurp(path), "0180 E612"), 3);
}

TEST_F(RamViews, CaptureLogWithoutCaptureIsRefused) {
    EXPECT_EQ(cyc_ramview_capture_write("/tmp/never-written", nullptr), -1);
}

TEST_F(RamViews, MissLogFormsAndMerging) {
    ASSERT_TRUE(cyc_feedback_start(false, true));
    frames(2);
    // This run: one slot of page $3C.
    for (u64 s = 0; s < cyc_run_miss_slots(); ++s) cyc_run_miss[s] = 0;
    cyc_run_miss[60 * 32768 + 0x4011] = 2;  // $C011
    ScratchDir tmp("xlate");
    const std::string path = tmp / "miss";
    {
        std::ofstream out(path);
        out << "# comment\n"
               "4k:3C:C011\n"            // no count: adds 1
               "C020 5\n"                // address form: the page mapped now ($3C)
               "1E:C030 2\n"             // 8 KB bank $1E, bit 12 of $C030 clear: page $3C
               "4k:3C:C040 4294967295\n"
               "4k:3C:C040 7\n"          // saturates
               "4k:40:C050 1\n"          // no page $40 in this image
               "4k:3C:1234 1\n";         // not a ROM address
    }
    ::testing::internal::CaptureStdout();
    cyc_miss_log_write(path.c_str());
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "miss-log: 1 ROM addresses started an instruction on the interpreter this run -> " + path + "\n");
    const std::string text = slurp(path);
    EXPECT_EQ(text.rfind("# ROM instruction starts executed by the interpreter: PRG bank, address, count.\n"
                         "# Written by ramcopy --miss-log (merged across runs).\n",
                         0),
              0u);
    EXPECT_NE(text.find("\n4k:3C:C011 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n4k:3C:C020 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n4k:3C:C030 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n4k:3C:C040 4294967295\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("C050"), std::string::npos);
    EXPECT_EQ(text.find("1234"), std::string::npos);
}

}  // namespace
