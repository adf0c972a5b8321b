// Program ROMs whose size is not a power of two (24, 40, 48 and 80 KiB) on
// NROM, MMC1, UxROM and MMC3: the image boots from the reset vector at its
// end, and every bank number reads the image's bytes the way a board wires
// a smaller ROM (the largest power-of-two part first, the rest mirrored in
// the upper half), so a board's fixed last bank is the image's last bank.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "tests/nes/ines_builder.h"
#include "tests/nes/machine_rig.h"
#include "tests/slurp.h"

namespace {

using B = ines::Builder;
constexpr unsigned K = 1024;

std::vector<u8> boot_program() { return slurp_bytes(ODD_PRG_BOOT_BIN); }

struct Size {
    unsigned kib;
    // Image 4 KiB page shown by each 4 KiB page of the power-of-two window
    // the boards address.
    std::vector<unsigned> pages;
};

const Size sizes[] = {
    {24, {0, 1, 2, 3, 4, 5, 4, 5}},
    {40, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 9, 8, 9, 8, 9}},
    {48, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 8, 9, 10, 11}},
    {80, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
          16, 17, 18, 19, 16, 17, 18, 19, 16, 17, 18, 19, 16, 17, 18, 19}},
};

// NES 2.0 image of `kib` KiB of program ROM (exponent form where it is not
// a multiple of 16 KiB) with 8 KiB of CHR ROM. Each program byte tells its
// page and offset apart; the boot program fills the last 8 KiB.
B image(unsigned board, unsigned kib) {
    B b = B::nes2(board, 0, kib % 16 ? 0 : kib / 16, 1);
    if (kib % 16) {
        // kib x 1 KiB = 8 KiB x (2 x MM + 1)
        b.header(4, static_cast<u8>(13 << 2 | (kib / 8 - 1) / 2)).header(9, 0x0F);
    }
    b.prg.assign(size_t{kib} * K, 0);
    for (size_t i = 0; i < b.prg.size(); ++i) b.prg[i] = static_cast<u8>((i >> 12) * 7 + (i & 0xFF) + 1);
    std::vector<u8> boot = boot_program();
    EXPECT_EQ(boot.size(), 8 * K);
    std::copy(boot.begin(), boot.end(), b.prg.end() - static_cast<long>(boot.size()));
    return b;
}

// The CPU window $8000-$FFFF against the image: each 4 KiB page shows the
// image page `want[i]` (-1: not checked).
void expect_window(const B &b, const std::vector<int> &want, const std::string &what) {
    for (unsigned w = 0; w < 8; ++w) {
        if (want[w] < 0) continue;
        const size_t base = size_t(want[w]) * 4096;
        bool same = true;
        for (unsigned i = 0; i < 4096 && same; ++i)
            same = hw_bus_read(static_cast<u16>(0x8000 + w * 4096 + i)) == b.prg[base + i];
        EXPECT_TRUE(same) << what << ": $" << std::hex << 0x8000 + w * 4096 << " is not image page " << std::dec
                          << want[w];
    }
}

void mmc1_serial(u16 address, u8 value) {
    for (int i = 0; i < 5; ++i) {
        hw.cycles += 3;
        hw_cart_cpu_write(address, static_cast<u8>((value >> i) & 1));
    }
}

// Selects bank `v` of the board's switchable window at $8000; returns the
// bank size in 4 KiB pages.
unsigned select(unsigned board, unsigned v) {
    hw.cycles += 3;
    switch (board) {
    case 1: mmc1_serial(0xE000, static_cast<u8>(v)); return 4;
    case 2: hw_cart_cpu_write(0x8000, static_cast<u8>(v)); return 4;
    case 4:
        hw_cart_cpu_write(0x8000, 6);
        hw_cart_cpu_write(0x8001, static_cast<u8>(v));
        hw_cart_cpu_write(0x8000, 7);
        hw_cart_cpu_write(0x8001, static_cast<u8>(v ^ 1));
        return 2;
    }
    return 0;
}

TEST(OddPrgSize, BootsAndEveryBankReadsTheImage) {
    struct Case {
        unsigned board;
        std::vector<unsigned> kib;
    };
    // NROM addresses 32 KiB, so only the size below it applies to it.
    const Case cases[] = {{0, {24}}, {1, {24, 40, 48, 80}}, {2, {24, 40, 48, 80}}, {4, {24, 40, 48, 80}}};
    for (const Case &c : cases) {
        for (const Size &s : sizes) {
            bool listed = false;
            for (unsigned k : c.kib) listed |= k == s.kib;
            if (!listed) continue;
            SCOPED_TRACE(testing::Message() << "board " << c.board << ", " << s.kib << " KiB");
            B b = image(c.board, s.kib);
            rig::reset_all();
            std::vector<u8> img = b.bytes();
            ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
            EXPECT_EQ(hw_cart.prg_size, s.kib * K);
            ASSERT_EQ(hw_cart.prg_pages, s.pages.size());

            // Reset: the vector is the image's, and its code runs.
            rig::power();
            EXPECT_EQ(cpu.pc, 0xE000);
            for (int i = 0; i < 12; ++i) cpu_interp_step();
            EXPECT_EQ(hw.ram[0x11], 0xA5);
            EXPECT_EQ(hw.ram[0x10], 0xC3);

            const int n = static_cast<int>(s.pages.size());
            auto pg = [&](int window_page) { return static_cast<int>(s.pages[(window_page + n) % n]); };
            if (c.board == 0) {
                expect_window(b, {pg(0), pg(1), pg(2), pg(3), pg(4), pg(5), pg(6), pg(7)}, "NROM");
                continue;
            }
            // Every value of the bank register: the switchable window, and
            // the fixed banks at the top (the last 16 KiB, or MMC3's last
            // two 8 KiB banks) staying the image's last ones.
            const unsigned per = c.board == 4 ? 2 : 4;
            for (unsigned v = 0; v < s.pages.size() / per; ++v) {
                select(c.board, v);
                const int p = static_cast<int>(v * per);
                std::vector<int> want(8, -1);
                if (per == 4) {
                    want = {pg(p), pg(p + 1), pg(p + 2), pg(p + 3), pg(-4), pg(-3), pg(-2), pg(-1)};
                } else {
                    const int q = static_cast<int>((v ^ 1) * per);
                    want = {pg(p), pg(p + 1), pg(q), pg(q + 1), pg(-4), pg(-3), pg(-2), pg(-1)};
                }
                expect_window(b, want, "bank " + std::to_string(v));
            }
        }
    }
}

}  // namespace
