// Board framework: table queries, common power-on, work RAM, CHR index
// wrapping, save-state payloads, and the board state hash and dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nes/cyc_trace.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "tests/nes/ines_builder.h"
#include "tests/nes/machine_rig.h"
#include "tests/stream_text.h"

namespace {

using B = ines::Builder;

void load(const B &b) {
    rig::reset_all();
    std::vector<u8> img = b.bytes();
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    cyc_power_on(0);
}

TEST(CartFramework, TableAndNames) {
    unsigned in_table = 0, built = 0;
    for (unsigned m = 0; m < 4096; ++m) {
        if (hw_cart_in_table(m)) ++in_table;
        if (hw_cart_supports(m)) {
            ++built;
            EXPECT_TRUE(hw_cart_in_table(m)) << m;
        }
    }
    EXPECT_EQ(in_table, 79u);
    EXPECT_EQ(built, 79u);
    EXPECT_STREQ(hw_cart_mapper_name(255), "unsupported");
    EXPECT_STREQ(hw_cart_mapper_name(20), "unsupported");
    EXPECT_STREQ(hw_cart_mapper_name(1), "MMC1");
    EXPECT_STREQ(hw_cart_mapper_name(552), "Taito X1-017 (NES 2.0)");
    EXPECT_STREQ(hw_cart_mapper_name(228), "Active Enterprises");
    EXPECT_FALSE(hw_cart_supports(20));
}

TEST(CartFramework, PowerOnFlagsFromTheTable) {
    struct Row {
        B cart;
        u8 watches_ppu, cpu_clocked;
    };
    const Row rows[] = {
        {B::ines(0, 2, 1), 0, 0},
        {B::ines(1, 16, 0).prg_ram_units(1), 1, 0},
        {B::ines(96, 8, 0), 1, 0},
        {B::ines(40, 4, 1), 0, 1},
    };
    for (const Row &r : rows) {
        load(r.cart);
        SCOPED_TRACE(hw_cart.mapper);
        EXPECT_EQ(hw_cart.watches_ppu, r.watches_ppu);
        EXPECT_EQ(hw_cart.cpu_clocked, r.cpu_clocked);
        EXPECT_EQ(hw_cart.is_disk, 0);
    }
}

TEST(CartFramework, FamicomOnlyBoards) {
    load(B::ines(0, 2, 1));
    for (u16 m : {19, 20, 24, 26, 85}) {
        hw_cart.mapper = m;
        EXPECT_TRUE(hw_cart_famicom_only(0)) << m;
    }
    for (u16 m : {0, 1, 5, 69}) {
        hw_cart.mapper = m;
        EXPECT_FALSE(hw_cart_famicom_only(2)) << m;
    }
}

TEST(CartFramework, NoWorkRamMeansOpenBusAndIgnoredWrites) {
    load(B::ines(0, 2, 1));
    EXPECT_EQ(hw_cart.wram_size, 0u);
    EXPECT_FALSE(hw_cart.wram_present);
    u8 v = 0x77;
    EXPECT_FALSE(hw_cart_cpu_read(0x6000, &v));
    EXPECT_EQ(v, 0x77);
    hw.data_bus = 0x5A;
    EXPECT_EQ(hw_bus_read(0x7123), 0x5A);
    EXPECT_EQ(hw.data_driven, 0);
    hw_cart_cpu_write(0x6000, 0x12);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(hw_cart.ram[i], 0);
    EXPECT_FALSE(hw_cart_cpu_read(0x5000, &v));
}

TEST(CartFramework, WorkRamThroughTheBus) {
    load(B::ines(1, 16, 0).prg_ram_units(1));
    hw_bus_write(0x6ABC, 0x3C);
    EXPECT_EQ(hw_cart.ram[0xABC], 0x3C);
    EXPECT_EQ(hw_bus_read(0x6ABC), 0x3C);
    EXPECT_EQ(hw.data_driven, 1);
    EXPECT_FALSE(hw_prg_is_rom(0x6ABC));
    EXPECT_TRUE(hw_prg_is_rom(0x8000));
    EXPECT_TRUE(hw_prg_is_rom(0xFFFF));
}

namespace code_watch {
std::vector<std::pair<u16, u8>> calls;
void record(u16 offset, u8 value) { calls.emplace_back(offset, value); }
}  // namespace code_watch

TEST(CartFramework, WorkRamWritesConsultTheCodeWatch) {
    load(B::ines(1, 16, 0).prg_ram_units(1));
    hw_code_write = code_watch::record;
    hw_code_cart_watch = 1;
    hw_code_watch[2048 + 0x100] = 1;
    hw_cart.ram[0x100] = 0x20;
    hw_cart_cpu_write(0x6100, 0x20);  // same value: nothing to drop
    hw_cart_cpu_write(0x6101, 0x21);  // not watched
    hw_cart_cpu_write(0x6100, 0x4C);
    ASSERT_EQ(code_watch::calls.size(), 1u);
    EXPECT_EQ(code_watch::calls[0].first, 2048 + 0x100);
    EXPECT_EQ(code_watch::calls[0].second, 0x4C);
    EXPECT_EQ(hw_cart.ram[0x100], 0x4C);
    hw_code_cart_watch = 0;
    hw_cart_cpu_write(0x6100, 0x60);
    EXPECT_EQ(code_watch::calls.size(), 1u);
    hw_code_write = no_code_write;
}

TEST(CartFramework, ChrRamIndexWraps) {
    // NES 2.0 with 2 KiB of CHR RAM: the buffer is 4 KiB (4 pages) and
    // pattern reads wrap at 2 KiB.
    load(B::nes2(0, 0, 2, 0).ram(0, 0, 5, 0));
    ASSERT_EQ(hw_cart.chr_size, 2048u);
    ASSERT_EQ(hw_cart.chr_pages, 4u);
    hw_cart.chr_data[0x410] = 0x66;
    EXPECT_EQ(hw_cart_chr_read(0x0C10), 0x66);
    EXPECT_EQ(hw_cart_chr_read(0x1C10), 0x66);
    EXPECT_EQ(hw_cart_mmc5_chr_index(0x0C10), 0x410u);
    // 8 KiB of CHR RAM: an index of 8 KiB or more wraps.
    load(B::ines(0, 2, 0));
    hw_cart.chr_data[0x20] = 0x99;
    hw_cart.chr_off[3] = 0x2000;
    EXPECT_EQ(hw_cart_chr_read(0x0C20), 0x99);
    // CHR ROM never wraps by size.
    load(B::ines(0, 2, 1));
    EXPECT_EQ(hw_cart_chr_read(0x1FFF), 0x87);
}

TEST(CartFramework, PowerOnTwiceKeepsBatteryRamOnly) {
    struct Row {
        const char *name;
        B cart;
        u32 volatile_bytes;
        bool battery_part;
        bool exram_kept;
    };
    const Row rows[] = {
        {"battery_8k", B::ines(1, 16, 0).prg_ram_units(1).battery(), 0, true, true},
        {"volatile_8k", B::ines(1, 16, 0).prg_ram_units(1), 8192, false, false},
        {"nes2_2k_volatile_8k_nvram", B::nes2(1, 0, 16, 0).ram(5, 7, 7, 0), 2048, true, true},
        {"nes2_battery_bit_no_nvram", B::nes2(0, 0, 2, 1).battery(), 0, false, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        load(r.cart);
        std::memset(hw_cart.ram, 0xA5, sizeof hw_cart.ram);
        std::memset(hw_cart.exram, 0x5A, sizeof hw_cart.exram);
        hw_cart.prg = 0x1F;  // board state is always reset
        cyc_power_on(0);
        cyc_power_on(1);
        EXPECT_EQ(hw_cart.prg, 0);
        if (r.volatile_bytes) {
            EXPECT_EQ(hw_cart.ram[0], 0);
            EXPECT_EQ(hw_cart.ram[r.volatile_bytes - 1], 0);
        }
        EXPECT_EQ(hw_cart.ram[r.volatile_bytes], r.battery_part ? 0xA5 : 0);
        EXPECT_EQ(hw_cart.ram[r.volatile_bytes + 4095], r.battery_part ? 0xA5 : 0);
        EXPECT_EQ(hw_cart.exram[1023], r.exram_kept ? 0x5A : 0);
    }
}

TEST(CartFramework, PowerOnWithoutBoardLogicMapsAsNromAndWithoutImageOpensEveryWindow) {
    rig::reset_all();
    load(B::ines(0, 2, 1));
    u32 nrom_prg[8], nrom_chr[8];
    std::memcpy(nrom_prg, hw_cart.prg_off, sizeof nrom_prg);
    std::memcpy(nrom_chr, hw_cart.chr_off, sizeof nrom_chr);
    // A record whose board has no reset of its own (as a state from another
    // build could carry) powers on with NROM's windows, silently.
    std::memset(hw_cart.prg_off, 0xFF, sizeof hw_cart.prg_off);
    std::memset(hw_cart.chr_off, 0xFF, sizeof hw_cart.chr_off);
    hw_cart.mapper = 255;
    testing::internal::CaptureStderr();
    hw_cart_power_on();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::memcmp(hw_cart.prg_off, nrom_prg, sizeof nrom_prg), 0);
    EXPECT_EQ(std::memcmp(hw_cart.chr_off, nrom_chr, sizeof nrom_chr), 0);
    // Without an image every window is open.
    hw_cart.mapper = 0;
    hw_cart.prg_data = nullptr;
    hw_cart_power_on();
    for (u32 off : hw_cart.prg_off) EXPECT_TRUE(off & HW_PRG_OPEN);
}

TEST(CartFramework, PictureAddrRestoresTheCycleCount) {
    load(B::ines(1, 32, 0).prg_ram_units(1));
    hw.cycles = 1234;
    hw_cart_picture_addr(0x1000, 99);
    EXPECT_EQ(hw.cycles, 1234u);
    EXPECT_EQ(hw_cart.a12, 1);
}

// --- Save-state payloads ----------------------------------------------------------

TEST(CartPayload, CartAndChrrRoundTrip) {
    load(B::ines(1, 16, 0).prg_ram_units(1).battery());
    hw_cart_cpu_write(0x6010, 0x42);
    hw_cart.chr_data[0x1FFF] = 0x24;
    hw_cart.ctrl = 0x1F;
    std::vector<u8> cart(HW_CART_PAYLOAD_SIZE);
    ASSERT_EQ(cart.size(), 133720u);
    hw_cart_save_payload(cart.data());
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(cart[i], 0);
        EXPECT_EQ(cart[16 + i], 0);
    }
    ASSERT_EQ(hw_cart_chrr_size(), 8192u);
    std::vector<u8> chrr(hw_cart_chrr_size());
    hw_cart_save_chrr(chrr.data());
    EXPECT_EQ(chrr[0x1FFF], 0x24);

    u8 *prg = hw_cart.prg_data;
    u8 *chr = hw_cart.chr_data;
    std::vector<u8> saved(sizeof hw_cart);
    std::memcpy(saved.data(), &hw_cart, sizeof hw_cart);
    hw_cart.ctrl = 0;
    hw_cart.ram[0x10] = 0;
    hw_cart.chr_data[0x1FFF] = 0;

    EXPECT_FALSE(hw_cart_load_payload(cart.data(), cart.size() - 1));
    EXPECT_FALSE(hw_cart_load_payload(cart.data(), cart.size() + 1));
    EXPECT_EQ(hw_cart.ctrl, 0);
    ASSERT_TRUE(hw_cart_load_payload(cart.data(), cart.size()));
    EXPECT_EQ(hw_cart.prg_data, prg);
    EXPECT_EQ(hw_cart.chr_data, chr);
    EXPECT_FALSE(hw_cart_load_chrr(chrr.data(), chrr.size() - 1));
    ASSERT_TRUE(hw_cart_load_chrr(chrr.data(), chrr.size()));
    EXPECT_EQ(std::memcmp(saved.data(), &hw_cart, sizeof hw_cart), 0);
    EXPECT_EQ(hw_cart.chr_data[0x1FFF], 0x24);
}

TEST(CartPayload, ChrrOfExtraChrRamAndOfChrRom) {
    load(B::ines(77, 8, 1));
    ASSERT_EQ(hw_cart_chrr_size(), 8192u);
    hw_cart.chr_data[hw_cart.chr_ram_offset] = 0x7E;
    std::vector<u8> chrr(8192);
    hw_cart_save_chrr(chrr.data());
    EXPECT_EQ(chrr[0], 0x7E);
    load(B::ines(0, 2, 1));
    EXPECT_EQ(hw_cart_chrr_size(), 0u);
    EXPECT_FALSE(hw_cart_load_chrr(chrr.data(), 0));
}

// --- Board state hash and dump --------------------------------------------------

std::string dump() { return stream_text(hw_cart_state_dump); }

TEST(CartHash, NromDumpIsTheCommonLinesOnly) {
    load(B::ines(0, 1, 1).vertical());
    std::string expected;
    const char *prg[8] = {"000000", "001000", "002000", "003000", "000000", "001000", "002000", "003000"};
    for (int i = 0; i < 8; ++i) expected += "cart.prg_off[" + std::to_string(i) + "] " + prg[i] + "\n";
    const char *chr[8] = {"000000", "000400", "000800", "000C00", "001000", "001400", "001800", "001C00"};
    for (int i = 0; i < 8; ++i) expected += "cart.chr_off[" + std::to_string(i) + "] " + chr[i] + "\n";
    expected +=
        "cart.mirroring 01\ncart.wram_readable 00\ncart.wram_writable 00\n"
        "cart.shift 00\ncart.shift_count 00\ncart.ctrl 00\ncart.chr0 00\ncart.chr1 00\ncart.prg 00\n"
        "cart.bank_select 00\n";
    for (int i = 0; i < 8; ++i) expected += "cart.reg[" + std::to_string(i) + "] 00\n";
    expected +=
        "cart.mirror_reg 00\ncart.ram_protect 00\ncart.irq_latch 00\ncart.irq_counter 00\n"
        "cart.irq_reload 00\ncart.irq_enable 00\ncart.irq_out 00\ncart.a12 00\ncart.latch 00\n";
    EXPECT_EQ(dump(), expected);
}

TEST(CartHash, NtdecDumpAddsTheCounterLines) {
    load(B::ines(40, 4, 1));
    hw_cart.irq_counter16 = 0x123;
    std::string d = dump();
    EXPECT_EQ(d.rfind("cart.vrc_chr[0] 000\n", 0), 0u);
    EXPECT_NE(d.find("cart.irq_counter16 0123\ncart.irq_prescaler 0\ncart.irq_mode 0\ncart.prg_off[0] 008000\n"),
              std::string::npos);
}

TEST(CartHash, DigestFollowsTheHashedFieldsOnly) {
    load(B::ines(1, 16, 0).prg_ram_units(1));
    const u64 seed = 0x1234;
    const u64 h0 = hw_cart_state_hash(seed);
    EXPECT_EQ(hw_cart_state_hash(seed), h0);
    EXPECT_NE(hw_cart_state_hash(seed + 1), h0);

    // A second machine brought to the same state gives the same digest.
    std::vector<u8> a(HW_CART_PAYLOAD_SIZE);
    hw_cart_save_payload(a.data());
    load(B::ines(1, 16, 0).prg_ram_units(1));
    EXPECT_EQ(hw_cart_state_hash(seed), h0);

    hw_cart.a12_low_cycle = 99999;  // not hashed
    hw_cart.ram[5] = 1;             // memory, not board state
    EXPECT_EQ(hw_cart_state_hash(seed), h0);
    hw_cart.write_cycle = 77;  // hashed only for the boards with 16-bit counters
    EXPECT_EQ(hw_cart_state_hash(seed), h0);

    struct Field {
        const char *name;
        void (*poke)();
    };
    const Field fields[] = {
        {"prg_off", [] { hw_cart.prg_off[7] ^= 0x1000; }},
        {"chr_off", [] { hw_cart.chr_off[0] ^= 0x400; }},
        {"mirroring", [] { hw_cart.mirroring ^= 1; }},
        {"wram_readable", [] { hw_cart.wram_readable ^= 1; }},
        {"shift", [] { hw_cart.shift ^= 1; }},
        {"ctrl", [] { hw_cart.ctrl ^= 1; }},
        {"reg7", [] { hw_cart.reg[7] ^= 1; }},
        {"irq_out", [] { hw_cart.irq_out ^= 1; }},
        {"a12", [] { hw_cart.a12 ^= 1; }},
        {"latch", [] { hw_cart.latch ^= 1; }},
    };
    for (const Field &f : fields) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(hw_cart_load_payload(a.data(), a.size()));
        hw_cart.a12_low_cycle = 0;
        ASSERT_EQ(hw_cart_state_hash(seed), h0);
        f.poke();
        EXPECT_NE(hw_cart_state_hash(seed), h0);
    }

    // On the NTDEC board the counter fields and write_cycle are hashed.
    load(B::ines(40, 4, 1));
    const u64 n0 = hw_cart_state_hash(seed);
    hw_cart.write_cycle = 5;
    const u64 n1 = hw_cart_state_hash(seed);
    EXPECT_NE(n1, n0);
    hw_cart.irq_counter16 = 1;
    EXPECT_NE(hw_cart_state_hash(seed), n1);
    hw_cart.a12_low_cycle = 3;
    hw_cart.irq_counter16 = 0;
    EXPECT_EQ(hw_cart_state_hash(seed), n1);
}

TEST(CartHash, DigestIsTheFoldOfTheFieldsMixedIn) {
    // NROM at power-on: fold the listed values by d = d * 131 + x.
    load(B::ines(0, 2, 1));
    u64 d = 0;
    for (u32 v : hw_cart.prg_off) d = d * 131 + v;
    for (u32 v : hw_cart.chr_off) d = d * 131 + v;
    d = d * 131 + hw_cart.mirroring;
    for (int i = 0; i < 2 + 6 + 1 + 8 + 9; ++i) d = d * 131;  // the rest are zero
    EXPECT_EQ(hw_cart_state_hash(42), cyc_trace_mix(42, d));
}

}  // namespace
