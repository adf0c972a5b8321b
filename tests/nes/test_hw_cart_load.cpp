// Cartridge image loader: header decoding, RAM defaults, board checks,
// buffers, known-dump corrections, refusals, battery images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cyc/cyc_cart_image.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_known_dumps.h"
#include "nes/hw_machine.h"
#include "nes/hw_prg_guard.h"
#include "tests/nes/ines_builder.h"
#include "tests/nes/machine_rig.h"

namespace {

constexpr u32 K = 1024;

struct Expect {
    u16 mapper;
    u8 submapper;
    u32 prg_rom, chr_rom, prg_ram, prg_nvram, chr_ram, chr_nvram;
    u8 vertical, four_screen, battery, timing;
    u32 prg_pages, chr_pages;
    u32 chr_ram_offset, chr_ram_size;
    u64 data_offset = 16;
};

struct Case {
    const char *name;
    std::function<std::vector<u8>()> image;
    Expect e;
};

using B = ines::Builder;

// Accepted images: one row per header case.
std::vector<Case> accepted_cases() {
    return {
        {"nrom_32k_horizontal", [] { return B::ines(0, 2, 1).bytes(); },
         {0, 0, 32 * K, 8 * K, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 0, 0}},
        {"nrom_16k_vertical", [] { return B::ines(0, 1, 1).vertical().bytes(); },
         {0, 0, 16 * K, 8 * K, 0, 0, 0, 0, 1, 0, 0, 0, 4, 8, 0, 0}},
        {"trainer_moves_prg_to_528", [] { return B::ines(0, 2, 1).trainer().bytes(); },
         {0, 0, 32 * K, 8 * K, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 0, 0, 528}},
        {"trailing_bytes_ignored", [] { return B::ines(3, 2, 4).extra(300).bytes(); },
         {3, 0, 32 * K, 32 * K, 0, 0, 0, 0, 0, 0, 0, 0, 8, 32, 0, 0}},
        {"mmc1_ines_defaults_32k_ram_8k_chr_ram", [] { return B::ines(1, 16, 0).bytes(); },
         {1, 0, 256 * K, 0, 32 * K, 0, 8 * K, 0, 0, 0, 0, 0, 64, 8, 0, 8 * K}},
        {"mmc1_ines_byte8_1_battery", [] { return B::ines(1, 16, 0).prg_ram_units(1).battery().bytes(); },
         {1, 0, 256 * K, 0, 0, 8 * K, 8 * K, 0, 0, 0, 1, 0, 64, 8, 0, 8 * K}},
        {"mmc3_ines_default_8k", [] { return B::ines(4, 8, 16).bytes(); },
         {4, 0, 128 * K, 128 * K, 8 * K, 0, 0, 0, 0, 0, 0, 0, 32, 128, 0, 0}},
        {"mmc5_ines_default_64k", [] { return B::ines(5, 8, 8).bytes(); },
         {5, 0, 128 * K, 64 * K, 64 * K, 0, 0, 0, 0, 0, 0, 0, 32, 64, 0, 0}},
        {"nina001_ines_8k_with_large_chr", [] { return B::ines(34, 2, 2).bytes(); },
         {34, 0, 32 * K, 16 * K, 8 * K, 0, 0, 0, 0, 0, 0, 0, 8, 16, 0, 0}},
        {"bnrom_ines_no_ram", [] { return B::ines(34, 8, 0).bytes(); },
         {34, 0, 128 * K, 0, 0, 0, 8 * K, 0, 0, 0, 0, 0, 32, 8, 0, 8 * K}},
        {"ss88006_no_battery_no_ram", [] { return B::ines(18, 8, 16).bytes(); },
         {18, 0, 128 * K, 128 * K, 0, 0, 0, 0, 0, 0, 0, 0, 32, 128, 0, 0}},
        {"ss88006_battery_8k", [] { return B::ines(18, 8, 16).battery().bytes(); },
         {18, 0, 128 * K, 128 * K, 0, 8 * K, 0, 0, 0, 0, 1, 0, 32, 128, 0, 0}},
        {"namco175_no_battery_sub2_byte8_ignored", [] { return B::ines(210, 8, 16).prg_ram_units(1).bytes(); },
         {210, 2, 128 * K, 128 * K, 0, 0, 0, 0, 0, 0, 0, 0, 32, 128, 0, 0}},
        {"namco340_battery_sub1", [] { return B::ines(210, 8, 16).battery().bytes(); },
         {210, 1, 128 * K, 128 * K, 0, 8 * K, 0, 0, 0, 0, 1, 0, 32, 128, 0, 0}},
        {"bandai_fcg_eeprom_256", [] { return B::ines(16, 8, 16).battery().prg_ram_units(3).bytes(); },
         {16, 0, 128 * K, 128 * K, 0, 256, 0, 0, 0, 0, 1, 0, 32, 128, 0, 0}},
        {"bandai_jump2", [] { return B::ines(153, 32, 0).bytes(); },
         {153, 0, 512 * K, 0, 0, 8 * K, 8 * K, 0, 0, 0, 0, 0, 128, 8, 0, 8 * K}},
        {"datach_battery_128", [] { return B::ines(157, 16, 0).battery().bytes(); },
         {157, 0, 256 * K, 0, 0, 128, 8 * K, 0, 0, 0, 1, 0, 64, 8, 0, 8 * K}},
        {"x24c01_128", [] { return B::ines(159, 8, 16).bytes(); },
         {159, 0, 128 * K, 128 * K, 0, 128, 0, 0, 0, 0, 0, 0, 32, 128, 0, 0}},
        {"x1005_128_volatile", [] { return B::ines(80, 8, 16).prg_ram_units(4).bytes(); },
         {80, 0, 128 * K, 128 * K, 128, 0, 0, 0, 0, 0, 0, 0, 32, 128, 0, 0}},
        {"x1017_battery_5k", [] { return B::ines(82, 8, 16).battery().bytes(); },
         {82, 0, 128 * K, 128 * K, 0, 0x1400, 0, 0, 0, 0, 1, 0, 32, 128, 0, 0}},
        {"cprom_16k_chr_ram", [] { return B::ines(13, 2, 0).bytes(); },
         {13, 0, 32 * K, 0, 0, 0, 16 * K, 0, 0, 0, 0, 0, 8, 16, 0, 16 * K}},
        {"oeka_kids_32k_chr_ram", [] { return B::ines(96, 8, 0).bytes(); },
         {96, 0, 128 * K, 0, 0, 0, 32 * K, 0, 0, 0, 0, 0, 32, 32, 0, 32 * K}},
        {"lrog017_four_screen_and_chr_ram", [] { return B::ines(77, 8, 1).bytes(); },
         {77, 0, 128 * K, 8 * K, 0, 0, 8 * K, 0, 0, 1, 0, 0, 32, 8, 8 * K, 8 * K}},
        {"tqrom_chr_ram_after_rom", [] { return B::ines(119, 8, 2).bytes(); },
         {119, 0, 128 * K, 16 * K, 0, 0, 8 * K, 0, 0, 0, 0, 0, 32, 16, 16 * K, 8 * K}},
        {"irem_78_four_screen_becomes_sub3", [] { return B::ines(78, 8, 8).four_screen().bytes(); },
         {78, 3, 128 * K, 64 * K, 0, 0, 0, 0, 0, 0, 0, 0, 32, 64, 0, 0}},
        {"ntdec_64k", [] { return B::ines(40, 4, 1).bytes(); },
         {40, 0, 64 * K, 8 * K, 0, 0, 0, 0, 0, 0, 0, 0, 16, 8, 0, 0}},
        {"nes2_mmc1_8k_ram_chr_ram", [] { return B::nes2(1, 0, 16, 0).ram(7, 0, 7, 0).bytes(); },
         {1, 0, 256 * K, 0, 8 * K, 0, 8 * K, 0, 0, 0, 0, 0, 64, 8, 0, 8 * K}},
        {"nes2_mmc1_sub5_pal", [] { return B::nes2(1, 5, 2, 1).timing(1).vertical().bytes(); },
         {1, 5, 32 * K, 8 * K, 0, 0, 0, 0, 1, 0, 0, 1, 8, 8, 0, 0}},
        {"nes2_mmc1a_16k_ram_32k_chr", [] { return B::nes2(155, 0, 8, 4).ram(8, 0, 0, 0).bytes(); },
         {155, 0, 128 * K, 32 * K, 16 * K, 0, 0, 0, 0, 0, 0, 0, 32, 32, 0, 0}},
        {"nes2_chr_nvram_and_multi_region", [] { return B::nes2(0, 0, 2, 0).ram(0, 0, 6, 6).timing(2).bytes(); },
         {0, 0, 32 * K, 0, 0, 0, 4 * K, 4 * K, 0, 0, 0, 2, 8, 8, 0, 8 * K}},
        {"nes2_exponent_prg_48k", [] {
             B b = B::nes2(0, 0, 0, 1);
             b.header(4, (14 << 2) | 1).header(9, 0x0F);
             b.prg.assign(48 * K, 0);
             b.mark();
             return b.bytes();
         },
         {0, 0, 48 * K, 8 * K, 0, 0, 0, 0, 0, 0, 0, 0, 16, 8, 0, 0}},
        {"nes2_exponent_chr_4k_buffer_min", [] {
             B b = B::nes2(0, 0, 2, 0);
             b.header(5, 12 << 2).header(9, 0xF0);  // 1 << 12 = 4 KiB of CHR
             b.chr.assign(4 * K, 0x11);
             return b.bytes();
         },
         {0, 0, 32 * K, 4 * K, 0, 0, 0, 0, 0, 0, 0, 0, 8, 4, 0, 0}},
        {"nes2_x1005_no_ram_gets_128", [] { return B::nes2(207, 0, 8, 16).bytes(); },
         {207, 0, 128 * K, 128 * K, 128, 0, 0, 0, 0, 0, 0, 0, 32, 128, 0, 0}},
        {"nes2_x1017_no_ram_gets_5k", [] { return B::nes2(552, 0, 8, 16).bytes(); },
         {552, 0, 128 * K, 128 * K, 0x1400, 0, 0, 0, 0, 0, 0, 0, 32, 128, 0, 0}},
        {"nes2_namco_sub0_takes_sub2", [] { return B::nes2(210, 0, 8, 16).bytes(); },
         {210, 2, 128 * K, 128 * K, 0, 0, 0, 0, 0, 0, 0, 0, 32, 128, 0, 0}},
        {"nes2_board_552_high_nibble", [] { return B::nes2(552, 0, 8, 16).ram(0, 7, 0, 0).bytes(); },
         {552, 0, 128 * K, 128 * K, 0, 8 * K, 0, 0, 0, 0, 0, 0, 32, 128, 0, 0}},
    };
}

void expect_info(const Expect &e, const hw_cart_info &i) {
    EXPECT_EQ(i.mapper, e.mapper);
    EXPECT_EQ(i.submapper, e.submapper);
    EXPECT_EQ(i.prg_rom_size, e.prg_rom);
    EXPECT_EQ(i.chr_rom_size, e.chr_rom);
    EXPECT_EQ(i.prg_ram_size, e.prg_ram);
    EXPECT_EQ(i.prg_nvram_size, e.prg_nvram);
    EXPECT_EQ(i.chr_ram_size_hdr, e.chr_ram);
    EXPECT_EQ(i.chr_nvram_size, e.chr_nvram);
    EXPECT_EQ(i.vertical, e.vertical);
    EXPECT_EQ(i.four_screen, e.four_screen);
    EXPECT_EQ(i.battery, e.battery);
    EXPECT_EQ(i.timing, e.timing);
    EXPECT_EQ(i.data_offset, e.data_offset);
}

bool all_zero(const u8 *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

TEST(CartLoad, DecodesEveryHeaderCase) {
    for (const Case &c : accepted_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<u8> img = c.image();
        hw_cart_image im;
        ASSERT_TRUE(hw_cart_decode(img.data(), img.size(), &im));
        expect_info(c.e, im.info);
        EXPECT_EQ(im.prg_buffer / 4096, c.e.prg_pages);
        EXPECT_EQ(im.chr_pages, c.e.chr_pages);
        EXPECT_EQ(im.chr_ram_offset, c.e.chr_ram_offset);
        EXPECT_EQ(im.chr_ram_size, c.e.chr_ram_size);
        EXPECT_EQ(im.chr_is_ram, c.e.chr_rom == 0);
        EXPECT_EQ(im.wram_size, c.e.prg_ram + c.e.prg_nvram);
        // PRG copied from the data offset. Only the 48 KiB row leaves a tail
        // (16 KiB): it repeats the last 16 KiB, where the board's fixed
        // last bank finds it.
        ASSERT_EQ(std::memcmp(im.prg, img.data() + c.e.data_offset, c.e.prg_rom), 0);
        const u32 tail = im.prg_buffer - c.e.prg_rom;
        EXPECT_EQ(std::memcmp(im.prg + c.e.prg_rom, im.prg + c.e.prg_rom - tail, tail), 0);
        EXPECT_EQ(im.prg_buffer & (im.prg_buffer - 1), 0u);
        if (c.e.chr_rom) {
            ASSERT_EQ(std::memcmp(im.chr, img.data() + c.e.data_offset + c.e.prg_rom, c.e.chr_rom), 0);
            EXPECT_TRUE(all_zero(im.chr + c.e.chr_rom, im.chr_buffer - c.e.chr_rom));
        } else {
            EXPECT_TRUE(all_zero(im.chr, im.chr_buffer));
        }
        EXPECT_EQ(im.chr_buffer, c.e.chr_pages * 1024 + (c.e.chr_ram_offset ? c.e.chr_ram_size : 0));
        hw_cart_image_free(&im);
    }
}

TEST(CartLoad, InstallsBoardsWithLogic) {
    for (const Case &c : accepted_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<u8> img = c.image();
        const bool built = hw_cart_supports(c.e.mapper);
        ASSERT_EQ(cyc_load_ines(img.data(), img.size()), built);
        if (!built) continue;
        expect_info(c.e, hw_cart.info);
        EXPECT_EQ(hw_cart.mapper, c.e.mapper);
        EXPECT_EQ(hw_cart.prg_size, c.e.prg_rom);
        EXPECT_EQ(hw_cart.prg_pages, c.e.prg_pages);
        EXPECT_EQ(hw_cart.chr_pages, c.e.chr_pages);
        EXPECT_EQ(hw_cart.chr_size, c.e.chr_rom ? c.e.chr_rom : c.e.chr_ram + c.e.chr_nvram);
        EXPECT_EQ(hw_cart.chr_ram_offset, c.e.chr_ram_offset);
        EXPECT_EQ(hw_cart.chr_ram_size, c.e.chr_ram_size);
        EXPECT_EQ(hw_cart.wram_size, c.e.prg_ram + c.e.prg_nvram);
        // The Bandai EEPROM boards' "PRG NVRAM" is the EEPROM: no $6000 RAM.
        const bool eeprom_board = c.e.mapper == 16 || c.e.mapper == 157 || c.e.mapper == 159;
        EXPECT_EQ(hw_cart.wram_present, (c.e.prg_ram + c.e.prg_nvram) != 0 && !eeprom_board);
    }
}

TEST(CartLoad, EveryBoardOfTheTableIsSupported) {
    // Every board's logic is built: the loader accepts exactly the table.
    for (unsigned m = 0; m < 4096; ++m) EXPECT_EQ(hw_cart_supports(m), hw_cart_in_table(m)) << m;
}

struct Refusal {
    const char *name;
    std::function<std::vector<u8>()> image;
};

std::vector<Refusal> refusals() {
    return {
        {"fewer_than_16_bytes", [] { auto v = B::ines(0, 2, 1).bytes(); v.resize(15); return v; }},
        {"wrong_magic", [] { auto v = B::ines(0, 2, 1).bytes(); v[3] = 0x1B; return v; }},
        {"header_only", [] { auto v = B::ines(0, 1, 0).bytes(); v.resize(16); return v; }},
        {"no_prg", [] { return B::ines(0, 0, 1).bytes(); }},
        {"prg_below_4k_exponent", [] {
             B b = B::nes2(0, 0, 0, 1);
             b.header(4, 0x20).header(9, 0x0F);  // 1 << 8 = 256 bytes
             b.prg.assign(256, 0);
             return b.bytes();
         }},
        {"exponent_byte_108", [] { return B::nes2(0, 0, 0, 1).header(4, 108).header(9, 0x0F).extra(65536).bytes(); }},
        {"size_above_64mib", [] { return B::nes2(0, 0, 0, 1).header(4, (26 << 2) | 1).header(9, 0x0F).bytes(); }},
        {"short_of_prg", [] { auto v = B::ines(0, 2, 1).bytes(); v.resize(16 + 20000); return v; }},
        {"short_of_chr", [] { auto v = B::ines(0, 2, 1).bytes(); v.pop_back(); return v; }},
        {"trainer_short_of_chr", [] { auto v = B::ines(0, 2, 1).trainer().bytes(); v.pop_back(); return v; }},
        {"nes2_short_of_chr", [] { auto v = B::nes2(0, 0, 2, 1).bytes(); v.pop_back(); return v; }},
        {"console_vs_system", [] { return B::ines(0, 2, 1).console(1).bytes(); }},
        {"console_playchoice", [] { return B::ines(0, 2, 1).console(2).bytes(); }},
        {"console_extended", [] { return B::nes2(0, 0, 2, 1).console(3).bytes(); }},
        {"nes2_timing_dendy", [] { return B::nes2(0, 0, 2, 1).timing(3).bytes(); }},
        {"disk_board_20", [] { return B::ines(20, 2, 1).bytes(); }},
        {"board_255_not_in_table", [] { return B::ines(255, 2, 1).bytes(); }},
        {"board_nes2_4095", [] { return B::nes2(4095, 0, 2, 1).bytes(); }},
        {"prg_ram_total_above_128k", [] { return B::nes2(5, 0, 8, 8).ram(11, 7, 0, 0).bytes(); }},
        {"chr_ram_total_above_1mib", [] { return B::nes2(0, 0, 2, 0).ram(0, 0, 14, 7).bytes(); }},
        {"nrom_submapper_1", [] { return B::nes2(0, 1, 2, 1).bytes(); }},
        {"nrom_chr_rom_and_ram", [] { return B::nes2(0, 0, 2, 1).ram(0, 0, 7, 0).bytes(); }},
        {"nrom_no_chr_at_all", [] { return B::nes2(0, 0, 2, 0).bytes(); }},
        {"mmc1_four_screen", [] { return B::ines(1, 16, 0).four_screen().bytes(); }},
        {"mmc1_prg_above_512k", [] { return B::nes2(1, 0, 64, 0).ram(7, 0, 7, 0).bytes(); }},
        {"mmc1_512k_with_chr_rom", [] { return B::nes2(1, 0, 32, 2).ram(7, 0, 0, 0).bytes(); }},
        {"mmc1_sub1_wrong_shape", [] { return B::nes2(1, 1, 16, 0).ram(7, 0, 7, 0).bytes(); }},
        {"mmc1_sub6", [] { return B::nes2(1, 6, 16, 0).ram(7, 0, 7, 0).bytes(); }},
        {"mmc1_large_both_ram_not_16k", [] { return B::nes2(1, 0, 8, 4).ram(9, 0, 0, 0).bytes(); }},
        {"uxrom_submapper_3", [] { return B::nes2(2, 3, 8, 0).ram(0, 0, 7, 0).bytes(); }},
        {"lrog017_without_chr_ram", [] { return B::nes2(77, 0, 8, 1).four_screen().bytes(); }},
        {"ntdec_wrong_prg", [] { return B::ines(40, 8, 1).bytes(); }},
        {"cnrom_protect_with_ram", [] { return B::nes2(185, 4, 2, 1).ram(7, 0, 0, 0).bytes(); }},
        {"namco_sub2_with_ram", [] { return B::nes2(210, 2, 8, 16).ram(7, 0, 0, 0).bytes(); }},
        {"fcg_sub4_with_eeprom", [] { return B::nes2(16, 4, 8, 16).ram(0, 2, 0, 0).bytes(); }},
    };
}

TEST(CartLoad, RefusalsLeaveThePreviousCartridgeUntouched) {
    std::vector<u8> good = B::ines(1, 16, 0).battery().prg_ram_units(1).bytes();
    ASSERT_TRUE(cyc_load_ines(good.data(), good.size()));
    hw_cart.ram[0x10] = 0x42;  // some board state to keep
    const u64 epoch = hw_prg_guard_epoch;
    std::vector<u8> before(sizeof hw_cart);
    std::memcpy(before.data(), &hw_cart, sizeof hw_cart);
    for (const Refusal &r : refusals()) {
        SCOPED_TRACE(r.name);
        std::vector<u8> img = r.image();
        hw_cart_image im;
        EXPECT_FALSE(hw_cart_decode(img.data(), img.size(), &im));
        EXPECT_FALSE(cyc_load_ines(img.data(), img.size()));
        EXPECT_EQ(std::memcmp(before.data(), &hw_cart, sizeof hw_cart), 0);
        EXPECT_EQ(hw_prg_guard_epoch, epoch);
    }
    EXPECT_FALSE(cyc_load_ines(nullptr, 0));
    EXPECT_EQ(cyc_load_fds(), 0);
}

TEST(CartLoad, ResetsTheProgramRomGuard) {
    std::vector<u8> img = B::ines(0, 2, 1).bytes();
    hw_prg_modified = 1;
    hw_prg_data_modified = 1;
    const u64 epoch = hw_prg_guard_epoch;
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    EXPECT_EQ(hw_prg_modified, 0);
    EXPECT_EQ(hw_prg_data_modified, 0);
    EXPECT_EQ(hw_rom_reads_live, 0);
    EXPECT_EQ(hw_prg_guard_epoch, epoch + 1);
    u64 len = 0;
    const u8 *ref = hw_prg_guard_reference(&len);
    ASSERT_EQ(len, 32u * K);
    EXPECT_EQ(std::memcmp(ref, img.data() + 16, len), 0);
    EXPECT_NE(ref, hw_cart.prg_data);
}

TEST(CartLoad, EepromRecordsOfBandaiBoards) {
    struct Row {
        unsigned mapper;
        std::vector<u8> image;
        u16 size0, size1;
    };
    const Row rows[] = {
        {16, B::ines(16, 8, 16).battery().bytes(), 256, 0},
        {159, B::ines(159, 8, 16).bytes(), 128, 0},
        {157, B::ines(157, 16, 0).battery().bytes(), 256, 128},
        {0, B::ines(0, 2, 1).bytes(), 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mapper);
        hw_cart_image im;
        ASSERT_TRUE(hw_cart_decode(r.image.data(), r.image.size(), &im));
        hw_cart_image_free(&im);
        if (!hw_cart_supports(r.mapper)) continue;  // installed with their boards
        ASSERT_TRUE(cyc_load_ines(r.image.data(), r.image.size()));
        u16 s0, s1;
        std::memcpy(&s0, &hw_cart.eeprom[0][256], 2);
        std::memcpy(&s1, &hw_cart.eeprom[1][256], 2);
        EXPECT_EQ(s0, r.size0);
        EXPECT_EQ(s1, r.size1);
        EXPECT_EQ(hw_cart.eeprom[0][0], 0xFF);
        EXPECT_EQ(hw_cart.eeprom[1][255], 0xFF);
        EXPECT_EQ(hw_cart.eeprom[0][258], 1);
        EXPECT_EQ(hw_cart.eeprom[1][259], 1);
    }
}

// --- Known dumps ------------------------------------------------------------

std::vector<nes_known_dump> g_rows;

void use_rows(std::vector<nes_known_dump> rows) {
    g_rows = std::move(rows);
    nes_known_dumps = g_rows.data();
    nes_known_dump_count = static_cast<u32>(g_rows.size());
}

nes_known_dump row(u32 crc, u16 mapper, u16 header_mapper, u8 sub, u8 mirroring, u32 prg, u32 chr) {
    nes_known_dump r{};
    r.crc = crc;
    r.mapper = mapper;
    r.header_mapper = header_mapper;
    r.submapper = sub;
    r.mirroring = mirroring;
    r.prg_bytes = prg;
    r.chr_bytes = chr;
    return r;
}

u32 data_crc(const std::vector<u8> &img, size_t prg, size_t chr) { return nes_crc32(img.data() + 16, prg + chr); }

TEST(KnownDumps, Crc32IsTheStandardOne) {
    const u8 text[] = "123456789";
    EXPECT_EQ(nes_crc32(text, 9), 0xCBF43926u);
    EXPECT_EQ(nes_crc32(text, 0), 0u);
}

struct DumpCase {
    const char *name;
    std::vector<u8> image;
    std::vector<nes_known_dump> rows;
    Expect e;
    bool ok = true;
};

std::vector<DumpCase> dump_cases() {
    std::vector<DumpCase> out;
    {
        // Header says board 19; the dump is board 210 submapper 1, vertical.
        std::vector<u8> img = B::ines(19, 8, 16).bytes();
        nes_known_dump r = row(data_crc(img, 128 * K, 128 * K), 210, 19, 1, 2, 128 * K, 128 * K);
        out.push_back({"board_19_is_210", img, {r},
                       {210, 1, 128 * K, 128 * K, 0, 0, 0, 0, 1, 0, 0, 0, 32, 128, 0, 0}});
    }
    {
        // The first matching row wins; a row of another board is skipped.
        std::vector<u8> img = B::ines(3, 2, 2).vertical().bytes();
        u32 crc = data_crc(img, 32 * K, 16 * K);
        out.push_back({"first_matching_row_horizontal", img,
                       {row(crc, 66, 66, 0, 2, 0, 0), row(crc, 3, 3, 2, 1, 0, 0), row(crc, 3, 3, 0, 2, 0, 0)},
                       {3, 2, 32 * K, 16 * K, 0, 0, 0, 0, 0, 0, 0, 0, 8, 16, 0, 0}});
    }
    {
        // RAM sizes from the row replace the header's and set the battery flag.
        std::vector<u8> img = B::ines(0, 2, 1).bytes();
        nes_known_dump m = row(data_crc(img, 32 * K, 8 * K), 4, 0, 0, 0, 0, 0);
        m.has_ram = 1;
        m.prg_nvram = 8192;
        out.push_back({"ram_sizes_and_battery_from_row", img, {m},
                       {4, 0, 32 * K, 8 * K, 0, 8 * K, 0, 0, 0, 0, 1, 0, 8, 8, 0, 0}});
    }
    {
        // MMC1 with byte 8 = 1 keeps the header's RAM against the row.
        std::vector<u8> img = B::ines(1, 16, 0).prg_ram_units(1).bytes();
        nes_known_dump r = row(data_crc(img, 256 * K, 0), 1, 1, 0, 0, 0, 0);
        r.has_ram = 1;
        r.prg_ram = 0;
        r.prg_nvram = 32768;
        out.push_back({"mmc1_byte8_keeps_header_ram", img, {r},
                       {1, 0, 256 * K, 0, 8 * K, 0, 8 * K, 0, 0, 0, 0, 0, 64, 8, 0, 8 * K}});
    }
    {
        // Trailing data: a row with the same PRG size and CRC of the whole
        // payload corrects the CHR size.
        B b = B::ines(3, 2, 1);
        b.chr.assign(16 * K, 0x33);
        std::vector<u8> img = b.bytes();  // header says 8 KiB CHR, 16 KiB follow
        u32 whole = nes_crc32(img.data() + 16, img.size() - 16);
        out.push_back({"chr_size_from_whole_payload", img, {row(whole, 3, 3, 0, 0, 32 * K, 16 * K)},
                       {3, 0, 32 * K, 16 * K, 0, 0, 0, 0, 0, 0, 0, 0, 8, 16, 0, 0}});
    }
    {
        // The same trailing data without a matching payload size is ignored.
        B b = B::ines(3, 2, 1).extra(1);
        std::vector<u8> img = b.bytes();
        u32 whole = nes_crc32(img.data() + 16, img.size() - 16);
        out.push_back({"chr_size_needs_exact_payload", img, {row(whole, 3, 3, 0, 0, 32 * K, 16 * K)},
                       {3, 0, 32 * K, 8 * K, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 0, 0}});
    }
    {
        // NES 2.0 board 185 submapper 0 is corrected; other NES 2.0 images are not.
        std::vector<u8> img = B::nes2(185, 0, 2, 1).bytes();
        out.push_back({"nes2_185_sub0_corrected", img, {row(data_crc(img, 32 * K, 8 * K), 185, 185, 5, 0, 0, 0)},
                       {185, 5, 32 * K, 8 * K, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 0, 0}});
        std::vector<u8> img2 = B::nes2(3, 0, 2, 1).bytes();
        out.push_back({"nes2_cnrom_not_corrected", img2, {row(data_crc(img2, 32 * K, 8 * K), 3, 3, 2, 0, 0, 0)},
                       {3, 0, 32 * K, 8 * K, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 0, 0}});
    }
    {
        // A row may move an image to a board that refuses its shape.
        std::vector<u8> img = B::ines(0, 2, 1).bytes();
        DumpCase c{"row_to_refused_shape", img, {row(data_crc(img, 32 * K, 8 * K), 40, 0, 0, 0, 0, 0)}, {}};
        c.ok = false;
        out.push_back(c);
    }
    return out;
}

TEST(KnownDumps, CorrectionsFromInjectedRows) {
    for (DumpCase &c : dump_cases()) {
        SCOPED_TRACE(c.name);
        use_rows(c.rows);
        hw_cart_image im;
        bool ok = hw_cart_decode(c.image.data(), c.image.size(), &im);
        ASSERT_EQ(ok, c.ok);
        if (!ok) continue;
        expect_info(c.e, im.info);
        EXPECT_EQ(im.chr_pages, c.e.chr_pages);
        hw_cart_image_free(&im);
    }
    use_rows({});
}

TEST(KnownDumps, Board257SpecialCase) {
    B b = B::nes2(257, 0, 8, 0).battery().ram(0, 7, 9, 0);
    std::vector<u8> img = b.bytes();
    hw_cart_image im;
    EXPECT_FALSE(hw_cart_decode(img.data(), img.size(), &im));  // no identity known
    nes_known_dump_special_crc = nes_crc32(img.data() + 16, 128 * K);
    nes_known_dump_special_crc_set = 1;
    ASSERT_TRUE(hw_cart_decode(img.data(), img.size(), &im));
    EXPECT_EQ(im.info.mapper, 1);
    EXPECT_EQ(im.info.prg_nvram_size, 8 * K);
    EXPECT_EQ(im.info.chr_ram_size_hdr, 32 * K);
    hw_cart_image_free(&im);
    img.push_back(0);  // data beyond the PRG: not that dump
    EXPECT_FALSE(hw_cart_decode(img.data(), img.size(), &im));
    nes_known_dump_special_crc_set = 0;
}

// --- The cycle runtime's description agrees with the loader -------------------

void expect_same(const hw_cart_info &a, const nes_cart_info &b) {
    EXPECT_EQ(a.prg_rom_size, b.prg_rom);
    EXPECT_EQ(a.chr_rom_size, b.chr_rom);
    EXPECT_EQ(a.prg_ram_size, b.prg_ram);
    EXPECT_EQ(a.prg_nvram_size, b.prg_nvram);
    EXPECT_EQ(a.chr_ram_size_hdr, b.chr_ram);
    EXPECT_EQ(a.chr_nvram_size, b.chr_nvram);
    EXPECT_EQ(a.mapper, b.mapper);
    EXPECT_EQ(a.submapper, b.submapper);
    EXPECT_EQ(a.nes2, b.nes2);
    EXPECT_EQ(a.four_screen, b.four_screen);
    EXPECT_EQ(a.vertical, b.vertical);
    EXPECT_EQ(a.battery, b.battery);
    EXPECT_EQ(a.trainer, b.trainer);
    EXPECT_EQ(a.timing, b.timing);
    EXPECT_EQ(a.console_type, b.console);
    EXPECT_EQ(a.data_offset, b.data_offset);
}

TEST(CartImageAgreement, EveryAcceptedFixtureDescribesTheSame) {
    auto check = [](const char *name, const std::vector<u8> &img) {
        SCOPED_TRACE(name);
        hw_cart_image im;
        if (!hw_cart_decode(img.data(), img.size(), &im)) return;
        nes_cart_info ci;
        ASSERT_EQ(nes_cart_image(img.data(), img.size(), &ci), 1);
        expect_same(im.info, ci);
        hw_cart_image_free(&im);
    };
    for (const Case &c : accepted_cases()) check(c.name, c.image());
    for (DumpCase &c : dump_cases()) {
        use_rows(c.rows);
        check(c.name, c.image);
    }
    use_rows({});
    // Every refusal of the loader that is about the header's shape is a
    // refusal here too.
    for (const char *n : {"fewer_than_16_bytes", "wrong_magic", "header_only", "prg_below_4k_exponent",
                          "exponent_byte_108", "size_above_64mib", "short_of_chr", "nes2_short_of_chr"}) {
        for (const Refusal &r : refusals()) {
            if (std::string(r.name) != n) continue;
            SCOPED_TRACE(n);
            std::vector<u8> img = r.image();
            nes_cart_info ci;
            EXPECT_EQ(nes_cart_image(img.data(), img.size(), &ci), 0);
        }
    }
}

// --- Battery images ------------------------------------------------------------

TEST(Battery, ImageRoundTripAndSizeChecks) {
    rig::reset_all();
    std::vector<u8> img = B::ines(1, 16, 0).battery().prg_ram_units(1).bytes();
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    ASSERT_EQ(cyc_nvram_size(0), 8192u);
    EXPECT_EQ(cyc_nvram_size(1), 0u);
    EXPECT_EQ(cyc_nvram_size(7), 0u);
    std::vector<u8> save(8192);
    for (size_t i = 0; i < save.size(); ++i) save[i] = static_cast<u8>(i * 7 + 3);
    EXPECT_EQ(cyc_nvram_import(0, save.data(), save.size() - 1), 0);
    EXPECT_EQ(cyc_nvram_import(0, save.data(), save.size() + 1), 0);
    EXPECT_EQ(cyc_nvram_import(0, nullptr, save.size()), 0);
    EXPECT_EQ(cyc_nvram_import(1, save.data(), save.size()), 0);
    EXPECT_EQ(cyc_nvram_import(1, nullptr, 0), 1);
    ASSERT_EQ(cyc_nvram_import(0, save.data(), save.size()), 1);
    // The battery RAM is what the CPU sees at $6000 and survives power-on.
    rig::power();
    u8 v = 0;
    ASSERT_TRUE(hw_cart_cpu_read(0x6005, &v));
    EXPECT_EQ(v, save[5]);
    hw_cart_cpu_write(0x7FFF, 0xA5);
    std::vector<u8> out(8192);
    EXPECT_EQ(cyc_nvram_export(0, out.data(), out.size() - 1), 0);
    EXPECT_EQ(cyc_nvram_export(0, nullptr, out.size()), 0);
    ASSERT_EQ(cyc_nvram_export(0, out.data(), out.size()), 1);
    save[8191] = 0xA5;
    EXPECT_EQ(out, save);
}

TEST(Battery, ImageZeroIsNvramThenChrNvramAfterTheVolatileParts) {
    // NES 2.0: 2 KiB volatile + 8 KiB battery PRG RAM, 4 KiB volatile + 4 KiB
    // battery CHR RAM.
    std::vector<u8> img = B::nes2(0, 0, 2, 0).ram(5, 7, 6, 6).battery().bytes();
    hw_cart_image im;
    ASSERT_TRUE(hw_cart_decode(img.data(), img.size(), &im));  // NROM: RAM is allowed in NES 2.0
    hw_cart_image_free(&im);
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    ASSERT_EQ(cyc_nvram_size(0), 8192u + 4096u);
    std::vector<u8> in(12288);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<u8>(i ^ (i >> 8));
    ASSERT_EQ(cyc_nvram_import(0, in.data(), in.size()), 1);
    EXPECT_EQ(std::memcmp(hw_cart.ram + 2048, in.data(), 8192), 0);
    EXPECT_EQ(std::memcmp(hw_cart.chr_data + 4096, in.data() + 8192, 4096), 0);
    // Power-on clears the volatile 2 KiB only.
    hw_cart.ram[0] = 0x77;
    hw_cart_power_on();
    EXPECT_EQ(hw_cart.ram[0], 0);
    EXPECT_EQ(std::memcmp(hw_cart.ram + 2048, in.data(), 8192), 0);
}

// The size a decoded image names before it is installed (what the launcher
// checks an imported save against) is the size the installed cartridge then
// asks for, on every kind of battery image.
TEST(Battery, DecodedImageNamesTheInstalledSize) {
    struct Row {
        const char *what;
        std::vector<u8> image;
        size_t size0, size1;
    };
    const Row rows[] = {
        {"MMC1 with a battery", B::ines(1, 16, 0).battery().prg_ram_units(1).bytes(), 8192, 0},
        {"MMC1 without one", B::ines(1, 16, 0).prg_ram_units(1).bytes(), 0, 0},
        {"NROM", B::ines(0, 2, 1).bytes(), 0, 0},
        {"battery PRG and CHR RAM", B::nes2(0, 0, 2, 0).ram(5, 7, 6, 6).battery().bytes(), 8192 + 4096, 0},
        {"Namco 163 internal RAM", B::ines(19, 2, 1).battery().bytes(), 8192 + 128, 0},
        {"Bandai EEPROM", B::ines(16, 8, 16).battery().bytes(), 256, 0},
        {"Bandai 24C01", B::ines(159, 8, 16).bytes(), 128, 0},
        {"Datach, two EEPROMs", B::ines(157, 16, 0).battery().bytes(), 128, 256},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        hw_cart_image im;
        ASSERT_TRUE(hw_cart_decode(r.image.data(), r.image.size(), &im));
        const size_t decoded0 = hw_cart_image_nvram_size(&im, 0), decoded1 = hw_cart_image_nvram_size(&im, 1);
        hw_cart_image_free(&im);
        EXPECT_EQ(decoded0, r.size0);
        EXPECT_EQ(decoded1, r.size1);
        EXPECT_EQ(hw_cart_image_nvram_size(&im, 0), 0u) << "a freed image names none";
        if (!hw_cart_supports(r.image[6] >> 4 | (r.image[7] & 0xF0))) continue;
        ASSERT_TRUE(cyc_load_ines(r.image.data(), r.image.size()));
        EXPECT_EQ(cyc_nvram_size(0), decoded0);
        EXPECT_EQ(cyc_nvram_size(1), decoded1);
    }
    EXPECT_EQ(hw_cart_image_nvram_size(nullptr, 0), 0u);
}

TEST(Battery, BoardInternalRamImages) {
    // The record is set directly: boards 5 and 19 have no logic here yet, and
    // the image rules only read the record.
    std::vector<u8> img = B::ines(0, 2, 1).bytes();
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    hw_cart.mapper = 5;
    hw_cart.info.nes2 = 1;
    hw_cart.info.battery = 1;
    EXPECT_EQ(cyc_nvram_size(0), 1024u);
    hw_cart.mapper = 19;
    hw_cart.info.battery = 0;
    hw_cart.info.submapper = 1;
    hw_cart.info.prg_nvram_size = 0;
    EXPECT_EQ(cyc_nvram_size(0), 128u);
    hw_cart.mapper = 157;
    std::memset(&hw_cart.eeprom[0][256], 0, 2);
    hw_cart.eeprom[0][256] = 0;
    hw_cart.eeprom[0][257] = 1;  // 256
    hw_cart.eeprom[1][256] = 128;
    EXPECT_EQ(cyc_nvram_size(0), 128u);
    EXPECT_EQ(cyc_nvram_size(1), 256u);
    std::vector<u8> e(128, 0x3C);
    ASSERT_EQ(cyc_nvram_import(0, e.data(), e.size()), 1);
    EXPECT_EQ(hw_cart.eeprom[1][127], 0x3C);
    EXPECT_EQ(hw_cart.eeprom[0][0], 0xFF);
}

}  // namespace
