// Discrete-logic boards: register writes against the resulting PRG and CHR
// windows and mirroring, bus conflicts, and the boards' special cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_native.h"
#include "tests/nes/ines_builder.h"
#include "tests/nes/machine_rig.h"

namespace {

using B = ines::Builder;
using Pages = std::array<int, 8>;  // -1: not checked; -2: open bus

constexpr int OPEN = -2;

// Every 4 KiB page holds its number at offset 0, $FF at $F00 (a write there
// passes a bus conflict unchanged) and $03 at $F01 (a write there is ANDed
// with 3).
std::vector<u8> image(B b) {
    for (size_t p = 0; p < b.prg.size() / 4096; ++p) {
        b.prg[p * 4096 + 0xF00] = 0xFF;
        b.prg[p * 4096 + 0xF01] = 0x03;
    }
    return b.bytes();
}

bool load(const B &b) {
    rig::reset_all();
    std::vector<u8> img = image(b);
    if (!cyc_load_ines(img.data(), img.size())) return false;
    cyc_power_on(0);
    return true;
}

Pages p32(int n) { return {8 * n, 8 * n + 1, 8 * n + 2, 8 * n + 3, 8 * n + 4, 8 * n + 5, 8 * n + 6, 8 * n + 7}; }
Pages p16(int a, int b) { return {4 * a, 4 * a + 1, 4 * a + 2, 4 * a + 3, 4 * b, 4 * b + 1, 4 * b + 2, 4 * b + 3}; }
Pages c8(int n) { return p32(n); }
Pages c4(int a, int b) { return p16(a, b); }
constexpr Pages ANY = {-1, -1, -1, -1, -1, -1, -1, -1};

struct Step {
    u16 address;  // 0: no write, check the power-on state
    u8 value;
    Pages prg;
    Pages chr;
    int mirroring;  // -1 not checked
};

struct BoardCase {
    const char *name;
    B cart;
    std::vector<Step> steps;
};

void check_windows(const Step &s) {
    for (unsigned w = 0; w < 8; ++w) {
        SCOPED_TRACE(w);
        const u32 off = hw_cart.prg_off[w];
        if (s.prg[w] == OPEN) {
            EXPECT_TRUE(off & HW_PRG_OPEN);
        } else if (s.prg[w] >= 0) {
            ASSERT_FALSE(off & (HW_PRG_OPEN | HW_PRG_RAM));
            EXPECT_EQ(off >> 12, static_cast<u32>(s.prg[w]));
            // The bus sees the page, and the native window pointer follows.
            EXPECT_EQ(hw_bus_read(static_cast<u16>(0x8000 + w * 0x1000)), static_cast<u8>(s.prg[w]));
            EXPECT_EQ(hw_native_interval.prg[w], hw_cart.prg_data + off);
        }
        if (s.chr[w] >= 0) {
            EXPECT_EQ(hw_cart.chr_off[w] >> 10, static_cast<u32>(s.chr[w]));
        }
    }
    if (s.mirroring >= 0) {
        EXPECT_EQ(hw_cart.mirroring, s.mirroring);
    }
}

std::vector<BoardCase> board_cases() {
    return {
        {"0_nrom_16k_mirrored", B::ines(0, 1, 1),
         {{0, 0, {0, 1, 2, 3, 0, 1, 2, 3}, c8(0), 0}, {0x8F00, 0xFF, {0, 1, 2, 3, 0, 1, 2, 3}, c8(0), 0}}},
        {"2_uxrom", B::ines(2, 8, 0),
         {{0, 0, p16(0, 7), c8(0), -1}, {0x8F00, 5, p16(5, 7), c8(0), -1}, {0xCF01, 0xFF, p16(7, 7), ANY, -1}}},
        {"2_uxrom_sub2_bus_conflict", B::nes2(2, 2, 8, 0).ram(0, 0, 7, 0),
         {{0xCF01, 0xFF, p16(3, 7), ANY, -1}, {0x8F00, 6, p16(6, 7), ANY, -1}}},
        {"3_cnrom", B::ines(3, 2, 16), {{0x8F00, 2, p32(0), c8(2), -1}, {0x8F01, 0xFF, p32(0), c8(15), -1}}},
        {"3_cnrom_sub2_bus_conflict", B::nes2(3, 2, 2, 16), {{0x8F01, 0xFF, p32(0), c8(3), -1}}},
        {"7_axrom", B::ines(7, 8, 0),
         {{0, 0, p32(0), c8(0), 2}, {0x8F00, 0x13, p32(3), ANY, 3}, {0x8F00, 0x02, p32(2), ANY, 2}}},
        {"7_axrom_sub2_bus_conflict", B::nes2(7, 2, 8, 0).ram(0, 0, 7, 0), {{0x8F01, 0x12, p32(2), ANY, 2}}},
        {"66_gxrom", B::ines(66, 8, 4), {{0x8F01, 0x21, p32(2), c8(1), -1}}},
        {"11_color_dreams_bus_conflict", B::ines(11, 8, 16),
         {{0x8F01, 0xFF, p32(3), c8(0), -1}, {0x8F00, 0x52, p32(2), c8(5), -1}}},
        {"144_death_race_forces_bit0", B::ines(144, 8, 16),
         {{0x8F01, 0x02, p32(3), c8(0), -1}, {0x8F00, 0x52, p32(3), c8(5), -1}}},
        {"13_cprom", B::ines(13, 2, 0),
         {{0, 0, p32(0), c4(0, 0), 1}, {0x8F00, 2, p32(0), c4(0, 2), 1}, {0x8F01, 0xFE, p32(0), c4(0, 2), 1}}},
        {"34_bnrom", B::ines(34, 8, 0), {{0x8F00, 3, p32(3), c8(0), -1}, {0x8F01, 0xFE, p32(2), c8(0), -1}}},
        {"34_nina001", B::ines(34, 4, 2),
         {{0x7FFD, 1, p32(1), c4(0, 1), -1},
          {0x7FFE, 3, p32(1), c4(3, 1), -1},
          {0x7FFF, 2, p32(1), c4(3, 2), -1},
          {0x8F00, 0, p32(1), c4(3, 2), -1}}},
        {"70_bandai", B::ines(70, 8, 16),
         {{0, 0, p16(0, 7), c8(0), 0}, {0x8F00, 0x35, p16(3, 7), c8(5), 0}, {0x8F01, 0xFF, p16(0, 7), c8(3), 0}}},
        {"152_bandai_one_screen", B::ines(152, 8, 16),
         {{0, 0, p16(0, 7), c8(0), 2}, {0x8F00, 0xB5, p16(3, 7), c8(5), 3}, {0x8F00, 0x72, p16(7, 7), c8(2), 2}}},
        {"71_camerica_ines", B::ines(71, 8, 0),
         {{0xCF00, 5, p16(5, 7), ANY, 0}, {0x8F00, 0x10, p16(5, 7), ANY, 0}, {0x9F00, 0x10, p16(5, 7), ANY, 3}}},
        {"71_camerica_nes2_sub1", B::nes2(71, 1, 8, 0).ram(0, 0, 7, 0),
         {{0x8F00, 0x10, p16(0, 7), ANY, 3}, {0x9F00, 0x00, p16(0, 7), ANY, 2}, {0xDF00, 6, p16(6, 7), ANY, 2}}},
        {"72_jf17_rising_bits", B::ines(72, 8, 16),
         {{0x8F00, 0x83, p16(3, 7), c8(0), -1},
          {0x8F00, 0x85, p16(3, 7), c8(0), -1},
          {0x8F00, 0x00, p16(3, 7), c8(0), -1},
          {0x8F00, 0x85, p16(5, 7), c8(0), -1},
          {0x8F00, 0x42, p16(5, 7), c8(2), -1},
          {0x8F00, 0x43, p16(5, 7), c8(2), -1}}},
        {"92_jf19_at_c000", B::ines(92, 8, 16), {{0x8F00, 0x83, p16(0, 3), c8(0), -1}}},
        {"78_irem_one_screen", B::ines(78, 8, 8),
         {{0x8F00, 0x2D, p16(5, 7), c8(2), 3}, {0x8F00, 0x20, p16(0, 7), c8(2), 2}}},
        {"78_jf16_sub3", B::ines(78, 8, 8).four_screen(),
         {{0x8F00, 0x08, p16(0, 7), c8(0), 1}, {0x8F00, 0x00, p16(0, 7), c8(0), 0}}},
        {"89_sunsoft2", B::ines(89, 8, 16), {{0x8F00, 0xBA, p16(3, 7), c8(10), 3}}},
        {"93_sunsoft2_3r", B::ines(93, 8, 0), {{0x8F00, 0x31, p16(3, 7), c8(0), -1}}},
        {"94_un1rom", B::ines(94, 8, 0), {{0x8F00, 0x14, p16(5, 7), c8(0), -1}}},
        {"180_crazy_climber", B::ines(180, 8, 0), {{0, 0, p16(0, 0), c8(0), -1}, {0x8F00, 6, p16(0, 6), c8(0), -1}}},
        {"97_tam_s1", B::ines(97, 8, 0),
         {{0, 0, p16(7, 0), c8(0), -1}, {0x8F00, 0x85, p16(7, 5), c8(0), 1}, {0xCF00, 0x03, p16(7, 5), c8(0), 1}}},
        {"148_sachen", B::ines(148, 4, 8), {{0x8F00, 0x0B, p32(1), c8(3), -1}}},
        {"185_cnrom_protect_keeps_chr", B::ines(185, 2, 1), {{0x8F00, 0x03, p32(0), c8(0), -1}}},
        {"77_lrog017", B::ines(77, 8, 1), {{0x8F00, 0x32, p32(2), {6, 7, 8, 9, 10, 11, 12, 13}, -1}}},
        {"96_oeka_kids", B::ines(96, 8, 0),
         {{0, 0, p32(0), c4(0, 3), -1}, {0x8F00, 0x05, p32(1), c4(4, 7), -1}}},
        {"79_nina003", B::ines(79, 4, 8),
         {{0x4100, 0x0A, p32(1), c8(2), -1}, {0x4200, 0x00, p32(1), c8(2), -1}, {0x5F00, 0x03, p32(0), c8(3), -1}}},
        {"146_sachen_3015", B::ines(146, 4, 8), {{0x4100, 0x0A, p32(1), c8(2), -1}}},
        {"113_hes", B::ines(113, 16, 16), {{0x4100, 0xAB, p32(5), c8(3), 1}, {0x4100, 0x4F, p32(1), c8(15), 0}}},
        {"86_jf13", B::ines(86, 8, 8), {{0x6000, 0x26, p32(2), c8(2), -1}, {0x7000, 0x00, p32(2), c8(2), -1}}},
        {"87_j87_swaps_bits", B::ines(87, 2, 4), {{0x6000, 1, p32(0), c8(2), -1}, {0x7FFF, 2, p32(0), c8(1), -1}}},
        {"101_jf10", B::ines(101, 2, 4), {{0x7000, 3, p32(0), c8(3), -1}}},
        {"140_jf11", B::ines(140, 8, 16), {{0x6000, 0x25, p32(2), c8(5), -1}}},
        {"184_sunsoft1", B::ines(184, 2, 4), {{0, 0, p32(0), c4(0, 4), -1}, {0x6000, 0x23, p32(0), c4(3, 6), -1}}},
        {"31_nsf", B::ines(31, 8, 1),
         {{0, 0, {0, 0, 0, 0, 0, 0, 0, 31}, c8(0), -1}, {0x5003, 9, {0, 0, 0, 9, 0, 0, 0, 31}, c8(0), -1}}},
        {"41_caltron", B::ines(41, 16, 16),
         {{0, 0, p32(0), c8(0), 1},
          {0x6025, 0x00, p32(5), c8(0), 0},
          {0x8F00, 0x03, p32(5), c8(3), 0},
          {0x6002, 0x00, p32(2), c8(3), 1},
          {0x8F00, 0x01, p32(2), c8(3), 1},
          {0x6014, 0x00, p32(4), c8(11), 1},
          {0x8F01, 0x02, p32(4), c8(10), 1}}},
        {"232_quattro", B::ines(232, 16, 1),
         {{0, 0, p16(0, 3), c8(0), -1}, {0x8F00, 0x10, p16(8, 11), c8(0), -1}, {0xCF00, 2, p16(10, 11), c8(0), -1}}},
        {"232_quattro_sub1", B::nes2(232, 1, 16, 1),
         {{0x8F00, 0x10, p16(4, 7), c8(0), -1}, {0x8F00, 0x18, p16(12, 15), c8(0), -1}}},
        {"75_vrc1", B::ines(75, 8, 16),
         {{0, 0, {0, 1, 2, 3, 4, 5, 30, 31}, c4(0, 0), 1},
          {0x8000, 3, {6, 7, 2, 3, 4, 5, 30, 31}, ANY, 1},
          {0xA000, 4, {6, 7, 8, 9, 4, 5, 30, 31}, ANY, 1},
          {0xC000, 5, {6, 7, 8, 9, 10, 11, 30, 31}, ANY, 1},
          {0x9000, 0x07, ANY, c4(16, 16), 0},
          {0xE000, 2, ANY, c4(18, 16), 0},
          {0xF000, 1, ANY, c4(18, 17), 0}}},
        {"76_namco109", B::ines(76, 8, 16),
         {{0, 0, p16(0, 7), {0, 1, 0, 1, 0, 1, 0, 1}, -1},
          {0x8000, 6, ANY, ANY, -1},
          {0x8001, 5, {10, 11, 2, 3, 28, 29, 30, 31}, ANY, -1},
          {0x8000, 2, ANY, ANY, -1},
          {0x8001, 7, ANY, {14, 15, 0, 1, 0, 1, 0, 1}, -1},
          {0xA001, 9, {10, 11, 2, 3, 28, 29, 30, 31}, {14, 15, 0, 1, 0, 1, 0, 1}, -1}}},
        {"40_ntdec", B::ines(40, 4, 1),
         {{0, 0, {8, 9, 10, 11, 0, 1, 14, 15}, c8(0), -1}, {0xE000, 3, {8, 9, 10, 11, 6, 7, 14, 15}, c8(0), -1}}},
        {"228_action52", B::ines(228, 32, 16),
         {{0, 0, {0, 1, 2, 3, 4, 5, 6, 7}, c8(0), 1},
          {0x8000 | 0x2000 | 0x60, 0x01, p16(1, 1), c8(1), 0},
          {0x8000 | 0x0100 | 0x83, 0x02, p16(6, 7), c8(14), 1}}},
    };
}

TEST(DiscreteBoards, WritesGiveWindowsAndMirroring) {
    for (const BoardCase &c : board_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.cart));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step &s = c.steps[i];
            if (s.address) {
                hw.data_bus = 0x55;
                hw_cart_cpu_write(s.address, s.value);
            }
            check_windows(s);
        }
    }
}

TEST(DiscreteBoards, EveryBuiltDiscreteBoardHasACase) {
    std::vector<unsigned> covered;
    for (const BoardCase &c : board_cases()) covered.push_back(static_cast<unsigned>(std::stoul(c.name)));
    for (unsigned m = 0; m < 1024; ++m) {
        // Boards of their own families are tested with them.
        static const unsigned families[] = {1,   155, 4,  118, 119, 88, 95, 154, 206, 64, 158, 33, 48, 9,
                                            10,  5,   21, 22,  23,  24, 25, 26,  73,  85, 69,  67, 68, 32,
                                            65,  80,  207, 82, 552, 18, 19, 210, 16,  159, 153, 157};
        if (!hw_cart_supports(m) || std::find(std::begin(families), std::end(families), m) != std::end(families))
            continue;
        EXPECT_NE(std::find(covered.begin(), covered.end(), m), covered.end()) << "board " << m;
    }
}

TEST(DiscreteBoards, UxromRunsFromResetVectorAndSwitchesBanks) {
    // The program in the fixed bank selects banks 4 and 6 and copies what
    // $8000 and $B000 show into zero page.
    B b = B::ines(2, 8, 0);
    b.code(7, 0xC000,
           {0xA9, 0x04,        // LDA #4
            0x8D, 0x00, 0xFF,  // STA $FF00 (ROM byte $FF there)
            0xAD, 0x00, 0x80,  // LDA $8000
            0x85, 0x20,        // STA $20
            0xA9, 0x06,        // LDA #6
            0x8D, 0x01, 0xFF,  // STA $FF01 (ROM byte $03 there: no conflict without submapper 2)
            0xAD, 0x00, 0xB0,  // LDA $B000
            0x85, 0x21,        // STA $21
            0x4C, 0x14, 0xC0});
    b.code(7, 0xFF00, {0xFF, 0x03});
    b.vectors(7, 0xC000, 0xC000, 0xC000);
    rig::reset_all();
    std::vector<u8> img = b.bytes();
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    rig::power();
    for (int i = 0; i < 12; ++i) cpu_interp_step();
    EXPECT_EQ(hw.ram[0x20], 16);  // bank 4: pages 16-19
    EXPECT_EQ(hw.ram[0x21], 27);  // bank 6: page 27 at $B000
    EXPECT_EQ(cpu.pc, 0xC014);
}

TEST(DiscreteBoards, UxromSub2ConflictWithRomByteThree) {
    B b = B::nes2(2, 2, 8, 0).ram(0, 0, 7, 0);
    b.code(7, 0xC000, {0xA9, 0xFF, 0x8D, 0x01, 0xFF, 0xAD, 0x00, 0x80, 0x85, 0x20, 0x4C, 0x0A, 0xC0});
    b.code(7, 0xFF00, {0xFF, 0x03});
    b.vectors(7, 0xC000, 0xC000, 0xC000);
    rig::reset_all();
    std::vector<u8> img = b.bytes();
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    rig::power();
    for (int i = 0; i < 5; ++i) cpu_interp_step();
    EXPECT_EQ(hw_cart.latch, 3);
    EXPECT_EQ(hw.ram[0x20], 12);
}

TEST(DiscreteBoards, Action52MissingChipIsOpenBus) {
    // Action 52 on a 1.5 MB image with chip 2 selected: all windows open.
    B b = B::ines(228, 96, 8);
    ASSERT_TRUE(load(b));
    hw_cart_cpu_write(0x8000 | 0x1000, 0x00);  // chr1 = $10: chip 2
    for (unsigned w = 0; w < 8; ++w) EXPECT_TRUE(hw_cart.prg_off[w] & HW_PRG_OPEN);
    hw.data_bus = 0x3C;
    hw.data_driven = 1;
    EXPECT_EQ(hw_bus_read(0x9234), 0x3C);
    EXPECT_EQ(hw.data_driven, 0);
    EXPECT_FALSE(hw_prg_is_rom(0x9234));
    // Chip 3 reads as chip 2's neighbour: base 64 (16 KiB pages).
    hw_cart_cpu_write(0x8000 | 0x1800, 0x00);
    EXPECT_EQ(hw_cart.prg_off[0] >> 12, 64u * 4);
    EXPECT_TRUE(hw_prg_is_rom(0x9234));
}

TEST(DiscreteBoards, Mapper185CopyProtection) {
    struct Row {
        unsigned submapper;
        u8 latch;
        unsigned data_reads;
        bool enabled;
    };
    const Row rows[] = {
        {0, 0, 0, false}, {0, 0, 2, false}, {0, 0, 3, true}, {0, 0, 300, true},
        {4, 0, 0, true},  {4, 1, 0, false}, {5, 1, 0, true}, {6, 2, 5, true},
        {7, 2, 0, false}, {7, 3, 0, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "sub " << r.submapper << " latch " << int(r.latch) << " reads "
                                        << r.data_reads);
        B b = r.submapper ? B::nes2(185, r.submapper, 2, 1) : B::ines(185, 2, 1);
        ASSERT_TRUE(load(b));
        hw_cart_cpu_write(0x8F00, r.latch);
        for (unsigned i = 0; i < r.data_reads; ++i) hw_cart_ppu_data_read();
        EXPECT_EQ(hw_cart.chr_read_count, r.data_reads > 255 ? 255 : r.data_reads);
        if (r.enabled) {
            EXPECT_EQ(hw_cart_chr_read(0x1234), 0x84);  // CHR page 4 marker
        } else {
            EXPECT_EQ(hw_cart_chr_read(0x1234), 0x35);
            EXPECT_EQ(hw_cart_chr_read(0x0FF0), 0xF1);
        }
    }
}

TEST(DiscreteBoards, Mapper93ChrEnable) {
    ASSERT_TRUE(load(B::ines(93, 8, 0)));
    hw_cart.chr_data[0x0456] = 0x99;
    EXPECT_EQ(hw_cart_chr_read(0x0456), 0x99);
    for (u8 w : hw_cart.chr_writable) EXPECT_EQ(w, 1);
    hw_cart_cpu_write(0x8F00, 0x30);
    EXPECT_EQ(hw_cart_chr_read(0x0456), 0x56);
    for (u8 w : hw_cart.chr_writable) EXPECT_EQ(w, 0);
    hw_cart_cpu_write(0x8F00, 0x31);
    EXPECT_EQ(hw_cart_chr_read(0x0456), 0x99);
}

TEST(DiscreteBoards, Nina001WriteAlsoStoresIntoWorkRam) {
    ASSERT_TRUE(load(B::ines(34, 4, 2)));
    hw_cart_cpu_write(0x7FFD, 0x01);
    u8 v = 0;
    ASSERT_TRUE(hw_cart_cpu_read(0x7FFD, &v));
    EXPECT_EQ(v, 0x01);
    EXPECT_EQ(hw_cart.prg_off[0] >> 12, 8u);
}

TEST(DiscreteBoards, Lrog017ChrRamWindowsWritable) {
    ASSERT_TRUE(load(B::ines(77, 8, 1)));
    const u8 expect_writable[8] = {0, 0, 1, 1, 1, 1, 1, 1};
    for (unsigned w = 0; w < 8; ++w) EXPECT_EQ(hw_cart.chr_writable[w], expect_writable[w]);
    EXPECT_EQ(hw_cart.chr_off[2], hw_cart.chr_ram_offset);
    EXPECT_EQ(hw_cart.chr_off[7], hw_cart.chr_ram_offset + 0x1400);
    hw_cart.chr_data[hw_cart.chr_ram_offset + 0x10] = 0x42;
    EXPECT_EQ(hw_cart_chr_read(0x0810), 0x42);
    EXPECT_EQ(hw_cart_chr_read(0x0410), 0x81);
}

TEST(DiscreteBoards, OekaKidsLatchesNametableQuadrant) {
    ASSERT_TRUE(load(B::ines(96, 8, 0)));
    hw_cart_cpu_write(0x8F00, 0x04);
    hw_cart_ppu_addr_watched(0x0123);
    hw_cart_ppu_addr_watched(0x2345);  // quadrant 3 after a pattern address
    EXPECT_EQ(hw_cart.chr0, 3);
    EXPECT_EQ(hw_cart.chr_off[0] >> 10, 28u);
    hw_cart_ppu_addr_watched(0x2100);  // still nametable: no new latch
    EXPECT_EQ(hw_cart.chr0, 3);
    hw_cart_ppu_addr_watched(0x1000);
    hw_cart_ppu_addr_watched(0x2100);
    EXPECT_EQ(hw_cart.chr0, 1);
    EXPECT_EQ(hw_cart.chr_off[0] >> 10, 20u);
    EXPECT_EQ(hw_cart.pattern_addr, 0x2100);
    // The span renderer's form reaches the same watch.
    hw_cart_picture_addr(0x0000, 5);
    hw_cart_picture_addr(0x2200, 6);
    EXPECT_EQ(hw_cart.chr0, 2);
}

TEST(DiscreteBoards, NtdecIrqAfter4096Counts) {
    ASSERT_TRUE(load(B::ines(40, 4, 1)));
    u8 v = 0;
    ASSERT_TRUE(hw_cart_cpu_read(0x6000, &v));
    EXPECT_EQ(v, 12);
    ASSERT_TRUE(hw_cart_cpu_read(0x7000, &v));
    EXPECT_EQ(v, 13);
    EXPECT_EQ(hw_cart_native_deadline(), 0xFFFFu);
    // The $A000 write lands in cycle 100; the board clock of cycle 101 is
    // skipped, then it counts.
    hw.cycles = 100;
    hw_cart_cpu_write(0xA000, 0);
    EXPECT_EQ(hw_cart_native_deadline(), 4095u);
    auto clock = [] {
        ++hw.cycles;
        hw_cart_cpu_clock();
    };
    clock();
    EXPECT_EQ(hw_cart.irq_counter16, 0);
    for (int i = 0; i < 4095; ++i) clock();
    EXPECT_EQ(hw_cart.irq_counter16, 4095);
    EXPECT_FALSE(hw_cart_irq());
    EXPECT_EQ(hw_cart_native_deadline(), 0u);
    clock();
    EXPECT_TRUE(hw_cart_irq());
    EXPECT_EQ(hw_cart_native_deadline(), 0u);
    clock();
    EXPECT_EQ(hw_cart.irq_counter16, 4096);
    hw_cart_cpu_write(0xA000, 0);  // already enabled: no new skip
    EXPECT_TRUE(hw_cart_irq());
    hw_cart_cpu_write(0x8000, 0);
    EXPECT_FALSE(hw_cart_irq());
    EXPECT_EQ(hw_cart.irq_counter16, 0);
    clock();
    EXPECT_EQ(hw_cart.irq_counter16, 0);  // disabled
}

// Runs the NTDEC board's IRQ program on the machine: cycles from its $A000
// write until the board's IRQ output rises (5000 when it never does).
u64 ntdec_cycles_to_irq_on_the_machine() {
    B b = B::ines(40, 4, 1);
    b.code(3, 0xE000, {0x8D, 0x00, 0xA0, 0x4C, 0x03, 0xE0});  // STA $A000; JMP $E003
    b.vectors(3, 0xE000, 0xE000, 0xE000);
    rig::reset_all();
    std::vector<u8> img = b.bytes();
    if (!cyc_load_ines(img.data(), img.size())) return 0;
    rig::power();
    cpu_interp_step();
    const u64 start = hw.cycles;
    while (!hw_cart_irq() && hw.cycles < start + 5000) cpu_interp_step();
    return hw.cycles - start;
}

TEST(DiscreteBoards, NtdecIrqReachesTheCpuThroughTheMachine) {
    // Counting runs on the machine's per-cycle board clock.
    const u64 n = ntdec_cycles_to_irq_on_the_machine();
    EXPECT_TRUE(hw_cart_irq());
    EXPECT_GE(n, 4096u);
    EXPECT_LE(n, 4096u + 3);
}

TEST(DiscreteBoards, NtdecCountsOnTheMachineAfterABoardWithoutAClock) {
    // The bus skips the clock of a board that has none (MMC3, run first on
    // the machine); the board loaded next must be clocked again.
    B mmc3 = B::ines(4, 4, 1);
    mmc3.code(3, 0xE000, {0x4C, 0x00, 0xE0});  // JMP $E000
    mmc3.vectors(3, 0xE000, 0xE000, 0xE000);
    rig::reset_all();
    std::vector<u8> img = mmc3.bytes();
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    rig::power();
    for (int i = 0; i < 100; ++i) cpu_interp_step();
    ASSERT_TRUE(hw_cart_quiet_valid() && hw_cart_quiet.clock);
    const u64 n = ntdec_cycles_to_irq_on_the_machine();
    EXPECT_TRUE(hw_cart_irq());
    EXPECT_GE(n, 4096u);
    EXPECT_LE(n, 4096u + 3);
}

}  // namespace
