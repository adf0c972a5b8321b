// MMC1 (mappers 1 and 155) on test cartridges whose PRG pages and CHR pages
// carry their own numbers.
#include <gtest/gtest.h>

#include <functional>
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

// This game's cartridge: 256 KiB PRG, CHR RAM, 8 KiB work RAM.
B game_shape() { return B::ines(1, 16, 0).prg_ram_units(1).battery(); }

void load(const B &b) {
    rig::reset_all();
    std::vector<u8> img = b.bytes();
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    cyc_power_on(0);
}

// The 4 KiB PRG page at a CPU address, read through the bus (pages are
// marked with their number).
unsigned page(u16 address) { return hw_bus_read(address); }
unsigned chr_page(unsigned window) { return hw_cart_chr_read(static_cast<u16>(window * 0x400)) & 0x7F; }

// One register commit: five serial writes on separate cycles.
void serial(u16 address, u8 value) {
    for (int i = 0; i < 5; ++i) {
        hw.cycles += 3;
        hw_cart_cpu_write(address, static_cast<u8>((value >> i) & 1));
    }
}

bool ram_read(u16 address, u8 *v) { return hw_cart_cpu_read(address, v); }

struct Mmc1Case {
    const char *name;
    std::function<B()> cart;
    std::function<void()> run;
};

std::vector<Mmc1Case> cases() {
    return {
        {"power_on_ctrl_0C_last_bank_fixed", game_shape, [] {
             EXPECT_EQ(hw_cart.ctrl, 0x0C);
             EXPECT_EQ(page(0x8000), 0u);
             EXPECT_EQ(page(0xB000), 3u);
             EXPECT_EQ(page(0xC000), 60u);
             EXPECT_EQ(page(0xF000), 63u);
             EXPECT_EQ(hw_cart.mirroring, 2);
             EXPECT_TRUE(hw_cart.wram_readable);
             EXPECT_EQ(hw_native_interval.prg[4], hw_cart.prg_data + 60 * 4096);
         }},
        {"prg_mode3_switches_8000", game_shape, [] {
             serial(0xE000, 5);
             EXPECT_EQ(hw_cart.prg, 5);
             EXPECT_EQ(page(0x8000), 20u);
             EXPECT_EQ(page(0xC000), 60u);
             EXPECT_EQ(hw_native_interval.prg[0], hw_cart.prg_data + 20 * 4096);
         }},
        {"prg_mode2_fixes_first_bank", game_shape, [] {
             serial(0x8000, 0x08);
             serial(0xE000, 7);
             EXPECT_EQ(page(0x8000), 0u);
             EXPECT_EQ(page(0xC000), 28u);
             EXPECT_EQ(hw_cart.mirroring, 2);
         }},
        {"prg_32k_mode_ignores_bit0", game_shape, [] {
             serial(0x8000, 0x03);
             serial(0xE000, 5);
             EXPECT_EQ(page(0x8000), 16u);
             EXPECT_EQ(page(0xF000), 23u);
             EXPECT_EQ(hw_cart.mirroring, 0);  // horizontal from ctrl = 3
         }},
        {"chr_4k_and_8k_modes", [] { return B::ines(1, 8, 16).prg_ram_units(1); }, [] {
             serial(0x8000, 0x1E);
             serial(0xA000, 3);
             serial(0xC000, 5);
             EXPECT_EQ(chr_page(0), 12u);
             EXPECT_EQ(chr_page(3), 15u);
             EXPECT_EQ(chr_page(4), 20u);
             EXPECT_EQ(hw_cart.mirroring, 1);
             serial(0x8000, 0x0F);
             EXPECT_EQ(chr_page(0), 8u);  // 8 KiB bank 3 >> 1
             EXPECT_EQ(chr_page(7), 15u);
         }},
        {"four_writes_then_reset_write", game_shape, [] {
             serial(0x8000, 0x00);
             for (int i = 0; i < 4; ++i) {
                 hw.cycles += 3;
                 hw_cart_cpu_write(0xE000, 1);
             }
             EXPECT_EQ(hw_cart.shift_count, 4);
             hw.cycles += 3;
             hw_cart_cpu_write(0x8000, 0x80);
             EXPECT_EQ(hw_cart.ctrl, 0x0C);
             EXPECT_EQ(hw_cart.shift_count, 0);
             EXPECT_EQ(hw_cart.shift, 0);
             EXPECT_EQ(hw_cart.prg, 0);
             EXPECT_EQ(page(0xC000), 60u);
         }},
        {"write_on_next_cycle_ignored", game_shape, [] {
             hw.cycles = 100;
             hw_cart_cpu_write(0x8000, 1);
             hw.cycles = 101;
             hw_cart_cpu_write(0x8000, 1);
             EXPECT_EQ(hw_cart.shift_count, 1);
             EXPECT_EQ(hw_cart.write_cycle, 100u);
             hw.cycles = 102;
             hw_cart_cpu_write(0x8000, 1);
             EXPECT_EQ(hw_cart.shift_count, 2);
         }},
        {"outer_512k_bank_follows_a12", [] { return B::ines(1, 32, 0).prg_ram_units(1); }, [] {
             serial(0x8000, 0x1C);
             serial(0xA000, 0x00);
             serial(0xC000, 0x10);
             serial(0xE000, 0x02);
             EXPECT_FALSE(hw_prg_is_stable());
             hw_cart_ppu_addr_watched(0x0000);
             EXPECT_EQ(page(0x8000), 8u);
             EXPECT_EQ(page(0xC000), 60u);
             hw_cart_ppu_addr_watched(0x1FF0);
             EXPECT_EQ(hw_cart.a12, 1);
             EXPECT_EQ(page(0x8000), 72u);
             EXPECT_EQ(page(0xC000), 124u);
             hw_cart_ppu_addr_watched(0x0FF0);
             EXPECT_EQ(page(0xC000), 60u);
             serial(0xC000, 0x00);
             EXPECT_TRUE(hw_prg_is_stable());
         }},
        {"a12_latched_only_while_prg_ignores_a12", [] { return B::ines(1, 32, 0).prg_ram_units(1); }, [] {
             EXPECT_TRUE(hw_cart_a12_latched(1));
             EXPECT_EQ(hw_cart.a12, 1);
             EXPECT_TRUE(hw_cart_a12_latched(0));
             EXPECT_EQ(hw_cart.a12, 0);
             serial(0x8000, 0x1C);
             serial(0xA000, 0x00);
             serial(0xC000, 0x10);
             const unsigned low = page(0x8000);
             EXPECT_FALSE(hw_cart_a12_latched(1));  // the outer 256 KiB bank now follows A12
             EXPECT_EQ(hw_cart.a12, 0);
             hw_cart_picture_addr(0x1000, hw.cycles);
             EXPECT_EQ(hw_cart.a12, 1);
             EXPECT_EQ(page(0x8000), low + 64u);
         }},
        {"wram_32k_banks_by_chr_bits_2_3", [] { return B::nes2(1, 0, 16, 0).ram(9, 0, 7, 0); }, [] {
             serial(0xA000, 0x0C);
             EXPECT_EQ(hw_cart.wram_bank, 0x6000u);
             hw_cart_cpu_write(0x6001, 0x5A);
             EXPECT_EQ(hw_cart.ram[0x6001], 0x5A);
             serial(0xA000, 0x04);
             u8 v = 0;
             ASSERT_TRUE(ram_read(0x6001, &v));
             EXPECT_EQ(v, 0);
             EXPECT_EQ(hw_cart.wram_bank, 0x2000u);
         }},
        {"wram_16k_banks_by_chr_bit_3", [] { return B::nes2(1, 0, 16, 0).ram(8, 0, 7, 0); }, [] {
             serial(0xA000, 0x08);
             EXPECT_EQ(hw_cart.wram_bank, 0x2000u);
             serial(0xA000, 0x04);
             EXPECT_EQ(hw_cart.wram_bank, 0u);
         }},
        {"wram_16k_with_large_chr_by_bit_4", [] { return B::nes2(1, 0, 8, 4).ram(8, 0, 0, 0); }, [] {
             serial(0xA000, 0x10);
             EXPECT_EQ(hw_cart.wram_bank, 0x2000u);
             EXPECT_TRUE(hw_cart.wram_readable);  // the bit-4 disable is for 8 KiB boards only
         }},
        {"ram_disabled_while_prg_bit4_set", game_shape, [] {
             hw_cart_cpu_write(0x6000, 0x11);
             serial(0xE000, 0x10);
             u8 v = 0xEE;
             EXPECT_FALSE(ram_read(0x6000, &v));
             hw_cart_cpu_write(0x6000, 0x22);
             serial(0xE000, 0x00);
             ASSERT_TRUE(ram_read(0x6000, &v));
             EXPECT_EQ(v, 0x11);
         }},
        {"ram_disabled_while_chr_bit4_set_on_small_board", game_shape, [] {
             serial(0xA000, 0x10);
             u8 v;
             EXPECT_FALSE(ram_read(0x6000, &v));
             EXPECT_FALSE(hw_cart_code_ram_ready());
         }},
        {"mmc1a_prg_bit4_keeps_ram_and_fixes_inside_half", [] { return B::nes2(155, 0, 16, 0).ram(7, 0, 7, 0); },
         [] {
             serial(0xE000, 0x12);
             u8 v;
             EXPECT_TRUE(ram_read(0x6000, &v));
             EXPECT_EQ(page(0x8000), 8u);
             EXPECT_EQ(page(0xC000), 28u);  // bank 7: fixed within the lower 128 KiB
             serial(0xE000, 0x1A);
             EXPECT_EQ(page(0x8000), 40u);
             EXPECT_EQ(page(0xC000), 60u);
             serial(0x8000, 0x08);  // mode 2: first bank of the half
             EXPECT_EQ(page(0x8000), 32u);
         }},
        {"submapper3_is_mmc1a", [] { return B::nes2(1, 3, 16, 0).ram(7, 0, 7, 0); }, [] {
             serial(0xE000, 0x10);
             u8 v;
             EXPECT_TRUE(ram_read(0x6000, &v));
             EXPECT_EQ(page(0xC000), 28u);
         }},
        {"submapper5_fixed_32k", [] { return B::nes2(1, 5, 2, 4).ram(7, 0, 0, 0); }, [] {
             serial(0x8000, 0x13);
             serial(0xE000, 1);
             serial(0xA000, 2);
             EXPECT_EQ(page(0x8000), 0u);
             EXPECT_EQ(page(0xF000), 7u);
             EXPECT_EQ(hw_cart.mirroring, 0);
             EXPECT_EQ(chr_page(0), 8u);
         }},
        {"submapper7_keeps_header_mirroring", [] { return B::nes2(1, 7, 16, 0).ram(7, 0, 7, 0).vertical(); }, [] {
             EXPECT_EQ(hw_cart.mirroring, 1);
             serial(0x8000, 0x0F);
             EXPECT_EQ(hw_cart.mirroring, 1);
         }},
    };
}

TEST(Mmc1, Cases) {
    for (const Mmc1Case &c : cases()) {
        SCOPED_TRACE(c.name);
        load(c.cart());
        c.run();
    }
}

// The game's shape runs from its reset vector: SEI, set the stack, select
// PRG bank 5 through five serial writes, read $8000 and store it to zero page
// and to work RAM.
TEST(Mmc1, GameShapeRunsFromResetVector) {
    B b = game_shape();
    const unsigned last = b.last_bank16();
    b.code(last, 0xC000,
           {0x78, 0xA2, 0xFF, 0x9A,              // SEI; LDX #$FF; TXS
            0xA9, 0x05, 0x8D, 0x00, 0xE0,        // LDA #5; STA $E000
            0x4A, 0x8D, 0x00, 0xE0,              // LSR; STA $E000
            0x4A, 0x8D, 0x00, 0xE0,              // LSR; STA $E000
            0x4A, 0x8D, 0x00, 0xE0,              // LSR; STA $E000
            0x4A, 0x8D, 0x00, 0xE0,              // LSR; STA $E000
            0xAD, 0x00, 0x80,                    // LDA $8000
            0x85, 0x10,                          // STA $10
            0x8D, 0x34, 0x62,                    // STA $6234
            0x4C, 0x21, 0xC0});                  // JMP $C021
    b.vectors(last, 0xC000, 0xC000, 0xC000);
    load(b);
    rig::power();
    EXPECT_EQ(cpu.pc, 0xC000);
    for (int i = 0; i < 20; ++i) cpu_interp_step();
    EXPECT_EQ(hw.ram[0x10], 20);
    EXPECT_EQ(hw_cart.ram[0x234], 20);
    EXPECT_EQ(hw_cart.prg, 5);
    EXPECT_EQ(cpu.pc, 0xC021);
}

// INC $8000 writes the old value and then the new one on consecutive
// cycles; only the first write reaches the serial port.
TEST(Mmc1, ReadModifyWriteCountsFirstWriteOnly) {
    B b = game_shape();
    const unsigned last = b.last_bank16();
    b.code(last, 0xC000, {0xEE, 0x00, 0x80, 0x4C, 0x03, 0xC0});  // INC $8000; JMP $C003
    b.vectors(last, 0xC000, 0xC000, 0xC000);
    load(b);
    rig::power();
    std::string t = rig::step_trace();
    EXPECT_EQ(t, "RC000 RC001 RC002 R8000 W8000:00 W8000:01");
    EXPECT_EQ(hw_cart.shift_count, 1);
    EXPECT_EQ(hw_cart.shift, 0x00);  // the 1 of the second write did not enter
}

TEST(Mmc1, CodeRamSupportedAndReady) {
    struct Row {
        const char *name;
        B cart;
        bool supported;
    };
    const Row rows[] = {
        {"game_shape", game_shape(), true},
        {"ram_32k", B::ines(1, 16, 0), false},
        {"chr_rom", B::ines(1, 16, 1).prg_ram_units(1), false},
        {"prg_512k", B::ines(1, 32, 0).prg_ram_units(1), false},
        {"mmc1a", B::ines(155, 16, 0).prg_ram_units(1), false},
        {"submapper_5", B::nes2(1, 5, 2, 0).ram(7, 0, 7, 0), false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        load(r.cart);
        EXPECT_EQ(hw_cart_code_ram_supported(), r.supported);
        EXPECT_EQ(hw_cart_code_ram_ready(), r.supported);
    }
    load(game_shape());
    serial(0xE000, 0x10);
    EXPECT_TRUE(hw_cart_code_ram_supported());
    EXPECT_FALSE(hw_cart_code_ram_ready());
    serial(0xE000, 0x00);
    serial(0x8000, 0x1C);  // 4 KiB CHR: chr1 bit 4 can switch the RAM off
    serial(0xC000, 0x10);
    EXPECT_FALSE(hw_cart_code_ram_ready());
    serial(0xC000, 0x00);
    EXPECT_TRUE(hw_cart_code_ram_ready());
    serial(0x8000, 0x0C);  // 8 KiB CHR: chr1 is not used
    serial(0xC000, 0x10);
    EXPECT_TRUE(hw_cart_code_ram_ready());
}

}  // namespace
