// Cheats: the line grammar with every message, holds and their splitting,
// scheduling and seeking, the change hook, the description, and cheat lines
// of input scripts; memory goes through the mod interface of a real machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cyc/cyc_cheat.h"
#include "cyc/cyc_input_script.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_run.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"

namespace {

std::vector<u8> g_image;

// MMC1 (work RAM at $6000) whose program only loops.
void boot() {
    ines::Builder b = ines::Builder::ines(1, 2, 0);
    b.code(0, 0x8000, {0x78, 0x4C, 0x01, 0x80});
    b.code(1, 0xC000, {0x78, 0x4C, 0x01, 0xC0});
    b.vectors(1, 0xC000, 0xC000, 0xC000);
    g_image = b.bytes();
    ASSERT_TRUE(cyc_load_ines(g_image.data(), g_image.size()));
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_run_frame();
}

cyc_cheat parse(const char *line) {
    cyc_cheat c;
    char error[96];
    EXPECT_TRUE(cyc_cheat_parse(line, &c, error, sizeof error)) << line << ": " << error;
    return c;
}

std::string parse_error(const char *line) {
    cyc_cheat c;
    char error[96] = "";
    if (cyc_cheat_parse(line, &c, error, sizeof error)) return "accepted";
    return error;
}

std::string describe(size_t size = 512) {
    std::string out(size, 'x');
    cyc_cheat_describe(out.data(), size);
    return out.c_str();
}

TEST(CheatParse, Lines) {
    cyc_cheat c = parse("poke 10 5");
    EXPECT_EQ(c.kind, CYC_CHEAT_POKE);
    EXPECT_EQ(c.first, 0x10);
    EXPECT_EQ(c.last, 0x10);
    EXPECT_EQ(c.value, 5);
    EXPECT_EQ(c.has_condition, 0);

    c = parse("HOLD $6000-$6003 FF IF 0x300 & 80");
    EXPECT_EQ(c.kind, CYC_CHEAT_HOLD);
    EXPECT_EQ(c.first, 0x6000);
    EXPECT_EQ(c.last, 0x6003);
    EXPECT_EQ(c.value, 0xFF);
    EXPECT_EQ(c.has_condition, 1);
    EXPECT_EQ(c.op, CYC_CHEAT_ANY);
    EXPECT_EQ(c.cond_address, 0x300);
    EXPECT_EQ(c.cond_value, 0x80);

    EXPECT_EQ(parse("POKE 10 5 # note").value, 5);
    EXPECT_EQ(parse("  \tHold_Max 1f 3\r\n").kind, CYC_CHEAT_HOLD_MAX);
    EXPECT_EQ(parse("hold_min DFFF 3").first, 0xDFFF);
    c = parse("UNHOLD all");
    EXPECT_EQ(c.kind, CYC_CHEAT_UNHOLD_ALL);
    EXPECT_EQ(c.first, 0);
    EXPECT_EQ(c.last, 0xFFFF);
    c = parse("UNHOLD AB");
    EXPECT_EQ(c.kind, CYC_CHEAT_UNHOLD);
    EXPECT_EQ(c.first, 0xAB);
    EXPECT_EQ(parse("POKE 10 5 IF 2002 == 1").cond_address, 0x2002);  // any IF address

    const std::pair<const char *, u32> ops[] = {{"==", CYC_CHEAT_EQ}, {"!=", CYC_CHEAT_NE}, {"<", CYC_CHEAT_LT},
                                                {"<=", CYC_CHEAT_LE}, {">", CYC_CHEAT_GT},  {">=", CYC_CHEAT_GE},
                                                {"&", CYC_CHEAT_ANY}, {"!&", CYC_CHEAT_NONE}};
    for (const auto &o : ops) EXPECT_EQ(parse(("POKE 1 2 IF 3 " + std::string(o.first) + " 4").c_str()).op, o.second);

    const std::pair<const char *, const char *> errors[] = {
        {"POKE 2000 1", "cheat: $2000-$2000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"HOLD 1F00-6000 1", "cheat: $1F00-$6000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"POKE E000 1", "cheat: $E000-$E000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"POKE 10 100", "cheat: bad byte value"},
        {"POKE 10", "cheat: bad byte value"},
        {"POKE 10-5 1", "cheat: bad address range"},
        {"POKE 10-10000 1", "cheat: bad address range"},
        {"POKE 10000 1", "cheat: bad address"},
        {"UNHOLD", "cheat: bad address"},
        {"PEEK 10", "unknown cheat command"},
        {"POKE1 10 5", "unknown cheat command"},
        {"", "unknown cheat command"},
        {"POKE 10 5 X", "cheat: trailing text"},
        {"UNHOLD ALL 5", "cheat: trailing text"},
        {"UNHOLD 10 5", "cheat: trailing text"},
        {"POKE 10 5 IF 20 => 1", "cheat: IF needs == != < <= > >= & !&"},
        {"POKE 10 5 IF 20 == 100", "cheat: bad IF byte"},
        {"POKE 10 5 IF x == 1", "cheat: bad IF address"},
        {"POKE 0x 5", "cheat: bad address"},
    };
    for (const auto &e : errors) EXPECT_EQ(parse_error(e.first), e.second) << e.first;

    // A small buffer still gets a terminated message.
    cyc_cheat x;
    char small[8];
    EXPECT_FALSE(cyc_cheat_parse("PEEK", &x, small, sizeof small));
    EXPECT_STREQ(small, "unknown");
}

std::vector<std::pair<u16, u8>> g_changes;
void on_change(u16 address, u8 value) { g_changes.emplace_back(address, value); }

TEST(CheatRun, PokesHoldsAndTheChangeHook) {
    boot();
    cyc_cheat_change_hook = on_change;
    hw.ram[0x10] = 5;
    cyc_cheat c = parse("POKE 10-11 5");
    cyc_cheat_apply_now(&c);
    EXPECT_EQ(hw.ram[0x11], 5);
    EXPECT_EQ(g_changes, (std::vector<std::pair<u16, u8>>{{0x11, 5}}));  // $10 already held 5

    // HOLD_MAX caps, HOLD_MIN floors, both only when needed.
    cyc_cheat max = parse("HOLD_MAX 20 5"), min = parse("HOLD_MIN 21 5");
    cyc_cheat_apply_now(&max);
    cyc_cheat_apply_now(&min);
    EXPECT_EQ(cyc_cheat_hold_count(), 2u);
    hw.ram[0x20] = 9;
    hw.ram[0x21] = 9;
    g_changes.clear();
    cyc_cheat_frame(0);
    EXPECT_EQ(hw.ram[0x20], 5);
    EXPECT_EQ(hw.ram[0x21], 9);
    hw.ram[0x20] = 3;
    hw.ram[0x21] = 3;
    cyc_cheat_frame(1);
    EXPECT_EQ(hw.ram[0x20], 3);
    EXPECT_EQ(hw.ram[0x21], 5);
    EXPECT_EQ(g_changes, (std::vector<std::pair<u16, u8>>{{0x20, 5}, {0x21, 5}}));

    // Conditions, including an unreadable address, and work RAM.
    cyc_cheat cond = parse("HOLD 6000-6001 63 IF 300 == 1"), io = parse("HOLD 30 1 IF 2002 != 0");
    cyc_cheat_apply_now(&cond);
    cyc_cheat_apply_now(&io);
    hw.ram[0x300] = 0;
    hw.ram[0x30] = 0;
    cyc_cheat_frame(2);
    EXPECT_NE(cyc_mod_peek(0x6000), 0x63);
    EXPECT_EQ(hw.ram[0x30], 0);
    hw.ram[0x300] = 1;
    cyc_cheat_frame(3);
    EXPECT_EQ(cyc_mod_peek(0x6000), 0x63);
    EXPECT_EQ(cyc_mod_peek(0x6001), 0x63);
    EXPECT_EQ(hw.ram[0x30], 0);
    cyc_cheat_change_hook = nullptr;
}

TEST(CheatRun, HoldSplitting) {
    boot();
    cyc_cheat a = parse("HOLD 10-20 1 IF 300 != 7"), b = parse("HOLD 15 2");
    cyc_cheat_apply_now(&a);
    cyc_cheat_apply_now(&b);
    EXPECT_EQ(describe(),
              "hold 0010-0014 01 if 0300 != 07, hold 0016-0020 01 if 0300 != 07, hold 0015-0015 02");
    cyc_cheat u = parse("UNHOLD 12-17");
    cyc_cheat_apply_now(&u);
    EXPECT_EQ(describe(), "hold 0010-0011 01 if 0300 != 07, hold 0018-0020 01 if 0300 != 07");
    cyc_cheat all = parse("UNHOLD ALL");
    cyc_cheat_apply_now(&all);
    EXPECT_EQ(cyc_cheat_hold_count(), 0u);
    EXPECT_EQ(describe(), "");

    // The 257th hold is refused; with the table full, a split keeps only the
    // lower piece.
    cyc_cheat big = parse("HOLD 1000-10FF 0");
    cyc_cheat_apply_now(&big);
    for (u16 i = 0; i < 255; ++i) {
        cyc_cheat h{CYC_CHEAT_HOLD, i, i, 1, 0, {}, 0, 0, 0, 0};
        cyc_cheat_apply_now(&h);
    }
    ASSERT_EQ(cyc_cheat_hold_count(), 256u);
    cyc_cheat extra = parse("HOLD 400 1");
    testing::internal::CaptureStderr();
    cyc_cheat_apply_now(&extra);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cheat: more than 256 holds; $0400 ignored\n");
    EXPECT_EQ(cyc_cheat_hold_count(), 256u);
    cyc_cheat hole = parse("UNHOLD 1080");
    cyc_cheat_apply_now(&hole);
    EXPECT_EQ(cyc_cheat_hold_count(), 256u);
    EXPECT_EQ(describe(64).rfind("hold 1000-107F 00", 0), 0u);
}

TEST(CheatRun, DescribeRoom) {
    boot();
    cyc_cheat a = parse("HOLD 75 9 IF 300 == 1"), b = parse("HOLD_MAX 6000-6001 63");
    cyc_cheat_apply_now(&a);
    cyc_cheat_apply_now(&b);
    EXPECT_EQ(describe(), "hold 0075-0075 09 if 0300 == 01, hold_max 6000-6001 63");
    EXPECT_EQ(describe(48), "");
    EXPECT_EQ(describe(49), "hold 0075-0075 09 if 0300 == 01");
    EXPECT_EQ(describe(30), "");
    std::string one(1, 'x');
    cyc_cheat_describe(one.data(), 1);
    EXPECT_EQ(one[0], '\0');
}

TEST(CheatSchedule, OrderSeekAndPastFrames) {
    boot();
    // Scheduled out of order; events of one frame keep their order.
    cyc_cheat p1 = parse("POKE 10 1"), h2 = parse("HOLD 10 2"), p450 = parse("POKE 11 45"),
              h400 = parse("HOLD 12 40"), p500 = parse("POKE 13 50");
    ASSERT_TRUE(cyc_cheat_schedule(500, &p500));
    ASSERT_TRUE(cyc_cheat_schedule(450, &p450));
    ASSERT_TRUE(cyc_cheat_schedule(400, &h400));
    ASSERT_TRUE(cyc_cheat_schedule(5, &p1));
    ASSERT_TRUE(cyc_cheat_schedule(5, &h2));
    hw.ram[0x10] = 0;
    cyc_cheat_frame(5);
    EXPECT_EQ(hw.ram[0x10], 2);  // POKE 1, then the hold writes 2 in the same frame
    hw.ram[0x11] = 0;
    cyc_cheat_seek(500);
    EXPECT_EQ(hw.ram[0x11], 0);  // the POKE at 450 was consumed without a write
    EXPECT_EQ(cyc_cheat_hold_count(), 2u);
    hw.ram[0x12] = 0;
    hw.ram[0x13] = 0;
    cyc_cheat_frame(500);
    EXPECT_EQ(hw.ram[0x12], 0x40);
    EXPECT_EQ(hw.ram[0x13], 0x50);
    // An event for a frame already passed runs at the next frame.
    cyc_cheat late = parse("POKE 14 7");
    ASSERT_TRUE(cyc_cheat_schedule(3, &late));
    cyc_cheat_frame(501);
    EXPECT_EQ(hw.ram[0x14], 7);
    cyc_cheat_reset();
    EXPECT_EQ(cyc_cheat_hold_count(), 0u);
}

TEST(CheatScript, LinesOfAnInputScriptAreScheduled) {
    boot();
    ScratchDir dir("cheat");
    ASSERT_FALSE(dir.path.empty());
    const std::string good = dir / "good.txt", bad = dir / "bad.txt";
    std::ofstream(good) << "0 poke 40 1\n2 HOLD 41 2\n3 pokes\n";
    std::ofstream(bad) << "0 poke 40 1\n1 POKE 2000 1\n";
    testing::internal::CaptureStdout();
    ASSERT_EQ(load_input(good.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "input: 1 steps, 0 disk events, 2 cheat commands from " + good + "\n");
    cyc_cheat_frame(0);
    EXPECT_EQ(hw.ram[0x40], 1);
    cyc_cheat_frame(2);
    EXPECT_EQ(hw.ram[0x41], 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_input(bad.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              bad + ": cheat: $2000-$2000 is not RAM ($0000-$1FFF, $6000-$DFFF): POKE 2000 1\n");
}

}  // namespace
