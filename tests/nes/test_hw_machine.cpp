// Bus decoder and master clock over device doubles.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "nes/cyc_mod_hooks.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_ppu.h"
#include "tests/nes/machine_rig.h"

namespace {

// Sets the region before power-on, as the tests expect the clock to start with it. A failed ASSERT
// here returns from this helper only, and the calling test goes on.
void fresh(unsigned align = 0, unsigned region = 0) {
    rig::reset_all();
    ASSERT_TRUE(cyc_set_region(region));
    cyc_power_on(align);
}

// One CPU read cycle of RAM with the events logged.
std::string logged_cycle() {
    // Clearing the log first drops the events of power-on, so the string holds exactly one cycle.
    dbl.log.clear();
    dbl.log_on = true;
    hw_cycle_start(0x0000, HW_ACCESS_RAM_READ);
    hw_read(0x0000);
    hw_cycle_finish(0);
    dbl.log_on = false;
    return dbl.log;
}

TEST(HwClock, TickOrderPerAlignment) {
    // Events: C board clock, D dot, h half dot, A APU, N NMI sample,
    // I IRQ sample, L late board clock.
    const char *expected[4] = {"hNDhIDhLCDA", "hDNhIDhDLCA", "DNhDIhDLChA", "DhNDIhDhLCA"};
    for (unsigned align = 0; align < 4; ++align) {
        SCOPED_TRACE(align);
        fresh(align);
        // All four alignments run three dots and three half dots. The order N, I, L, C, A is also
        // the same in each; alignment only moves the dots around those points.
        EXPECT_EQ(logged_cycle(), expected[align]);
        // A cycle ends one tick into the next one, so the tick rests at 1 between plain accesses,
        // just as it does after power-on.
        EXPECT_EQ(hw.tick, 1);
        EXPECT_EQ(hw.cycles, 1u);
    }
}

TEST(HwClock, PowerOnRunsHalfDotOnlyForAlignmentTwo) {
    for (unsigned align = 0; align < 4; ++align) {
        SCOPED_TRACE(align);
        rig::reset_all();
        dbl.log_on = true;
        cyc_power_on(align);
        // Power-on runs the opening tick with its APU step. For alignment 2 the events "hA" are
        // those that end its normal cycle; for alignment 0 the dot that comes before A in a normal
        // cycle is not run.
        EXPECT_EQ(dbl.log, align == 2 ? "hA" : "A");
        EXPECT_EQ(hw.tick, 1);
    }
}

TEST(HwClock, FastTailStandsInForTicksOneToEleven) {
    fresh(0);
    dbl.tail_available = true;
    // The closing events LCDA are the same as in the ordinary alignment 0 cycle, so the tail must
    // not run them a second time.
    EXPECT_EQ(logged_cycle(), "TILCDA");  // the tail samples NMI and IRQ itself
}

TEST(HwClock, PalCycleIsSixteenTicksWithPhase) {
    fresh(0, 1);
    EXPECT_EQ(hw_region.region, 1);
    // Over five cycles the PPU gets 16 dots (3.2 per cycle).
    u64 d0 = dbl.dots;
    for (int i = 0; i < 5; ++i) logged_cycle();
    // Five cycles of 16 ticks are 80 ticks, and a PAL dot takes 5, which gives 16 dots. This is
    // also the shortest span after which the phase is back where it began.
    EXPECT_EQ(dbl.dots - d0, 16u);
    EXPECT_EQ(hw_region.phase, 0);
    fresh(3, 1);
    // Under PAL the alignment passed at power-on becomes the starting phase.
    EXPECT_EQ(hw_region.phase, 3);
}

TEST(HwClock, RunTicksUnderPalStretchesSevenToNine) {
    for (unsigned region = 0; region < 2; ++region) {
        SCOPED_TRACE(region);
        fresh(0, region);
        hw_cycle_start(0x2002, HW_ACCESS_READ);
        EXPECT_EQ(hw.tick, 0);
        hw_clock_run_ticks(7);
        // Seven of 12 ticks scale to 7 * 16 / 12 = 9.33 of 16, rounded down to 9.
        EXPECT_EQ(hw.tick, region ? 9 : 7);
        hw_cycle_finish(0);
        hw_cycle_start(0x0000, HW_ACCESS_RAM_READ);
        hw_cycle_finish(0);
        // Running part of a cycle early must not count it twice: two started cycles stay two.
        EXPECT_EQ(hw.cycles, 2u);
    }
}

TEST(HwClock, DmaTakesReadCyclesFirst) {
    fresh(0);
    dbl.dma_cycles = 3;
    dbl.dma_addr = 0x0300;
    hw.ram[0x300] = 0x11;
    hw.ram[0x301] = 0x22;
    std::string t = rig::traced([] {
        EXPECT_EQ(cpu_read(0x0010, 0), hw.ram[0x10]);
        EXPECT_EQ(hw_dma_stalls, 3u);
    });
    // H is the halt cycle, a small r a DMA read and a capital R the CPU's own read. The halt
    // counts as a stall, so three DMA cycles give two fetched bytes, and the CPU read makes four
    // cycles in all.
    EXPECT_EQ(t, "H r0300 r0301 R0010");
    EXPECT_EQ(dbl.dma_values, (std::vector<u8>{0x11, 0x22}));
    EXPECT_EQ(hw.cycles, 4u);
    // Writes are never taken.
    dbl.dma_cycles = 2;
    dbl.dma_halt_first = true;
    // The 6502 cannot be halted in a write cycle, so the pending DMA stays waiting and the stall
    // count for this access is 0.
    EXPECT_EQ(rig::traced([] { cpu_ram_write(0, 0x0010, 5, 0); }), "W0010:05");
    EXPECT_EQ(hw_dma_stalls, 0u);
}

TEST(HwClock, RegisterReadsInsideDmaKeepTwelveTicksPerCycle) {
    // The halted CPU holds $2007; the DMA reads $2007 and $2008 (PPU
    // registers whose reads run 7 ticks of the cycle). Every cycle, DMA or
    // not, must still be 12 ticks: 3 dots and one APU step.
    for (unsigned align = 0; align < 4; ++align) {
        SCOPED_TRACE(align);
        fresh(align);
        dbl.ppu_read_ticks = 7;
        dbl.dma_cycles = 3;
        dbl.dma_addr = 0x2007;
        const u64 d0 = dbl.dots, a0 = dbl.apu_cycles, c0 = hw.cycles;
        // This access takes four cycles: the halt, two DMA reads and the CPU read. If the 7 ticks
        // already run by a register read were not taken off the rest of its cycle, the dot count
        // below would exceed 15.
        cpu_read(0x2007, 0);
        EXPECT_EQ(hw_dma_stalls, 3u);
        cpu_read(0x0000, 0);  // back to the tick after a plain access
        EXPECT_EQ(hw.tick, 1);
        EXPECT_EQ(hw.cycles - c0, 5u);
        EXPECT_EQ(dbl.dots - d0, 15u);
        EXPECT_EQ(dbl.apu_cycles - a0, 5u);
    }
}

TEST(HwClock, PalDmaWaitsForOpcodeFetch) {
    fresh(0, 1);
    dbl.dma_cycles = 2;
    dbl.dma_addr = 0x0300;
    // A data read goes through with the DMA still pending; the stall comes with the opcode fetch
    // in the next step.
    EXPECT_EQ(rig::traced([] { cpu_read(0x0010, 0); }), "R0010");
    cpu.pc = 0x8000;
    // Twelve characters reach just into the opcode fetch address, so the later cycles of the
    // instruction do not matter.
    EXPECT_EQ(rig::traced([] { cpu_interp_step(); }).substr(0, 12), "H r0300 R800");
}

TEST(HwBus, ReadDecoding) {
    fresh(0);
    struct Case {
        const char *name;
        u16 address;
        std::function<void()> setup;
        u8 value;
        u8 driven;
        u8 data_bus;
    };
    // Each row gives the value read, whether the data bus was driven, and the bus afterwards. RAM
    // repeats every 2 KiB, so $1803 is offset 3. A ROM window is 4 KiB, so $A010 uses entry 2 and
    // reads cartridge RAM at 0x1000 + 0x010. The controller row keeps 0xE0 of 0xFF and adds one
    // shifted bit, giving 0xE1.
    const Case cases[] = {
        {"RAM mirror", 0x1803, [] { hw.ram[3] = 0x42; }, 0x42, 1, 0x42},
        {"ROM", 0x8004, [] { dbl_prg[4] = 0x99; }, 0x99, 1, 0x99},
        {"PPU register", 0x2002, [] { dbl.ppu_read_value = 0x80; }, 0x80, 1, 0x80},
        {"unanswered $5000 is open bus", 0x5000, [] { hw.data_bus = 0x5A; }, 0x5A, 0, 0x5A},
        {"unanswered $4018 is open bus", 0x4018, [] { hw.data_bus = 0x3C; }, 0x3C, 0, 0x3C},
        {"board answers $6000", 0x6000, [] { dbl.cart_answers = true; dbl.cart_value = 0x77; }, 0x77, 1, 0x77},
        {"ROM window open bus", 0x9000, [] { hw_cart.prg_off[1] = HW_PRG_OPEN; hw.data_bus = 0x12; }, 0x12, 0, 0x12},
        {"ROM window shows cartridge RAM", 0xA010,
         [] { hw_cart.prg_off[2] = HW_PRG_RAM | 0x1000; hw_cart.ram[0x1010] = 0xAB; }, 0xAB, 1, 0xAB},
        {"controller keeps bus bits 5-7", 0x4016, [] { hw.data_bus = 0xFF; dbl.controller_bits[0] = 0x80; }, 0xE1, 0, 0xE1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before the row's setup, since it would wipe the values that the setup
        // plants.
        fresh(0);
        c.setup();
        hw_cycle_start(c.address, HW_ACCESS_READ);
        u8 v = hw_read(c.address);
        hw_cycle_finish(0);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(hw.data_driven, c.driven);
        EXPECT_EQ(hw.data_bus, c.data_bus);
        // The internal bus takes the value in every row, including those where nothing drives the
        // data bus.
        EXPECT_EQ(hw.internal_bus, c.value);
    }
}

TEST(HwBus, StatusReadLeavesDataBus) {
    fresh(0);
    dbl.status = 0x40;
    hw.data_bus = 0x5A;
    // The status value reaches the CPU over the internal bus only, so a read of $4015 must not be
    // treated like other reads that refresh the data bus.
    EXPECT_EQ(cpu_read(0x4015, 0), 0x40);
    EXPECT_EQ(hw.data_bus, 0x5A);
    EXPECT_EQ(cpu_read(0x5000, 0), 0x5A);  // the next open-bus read sees the old bus
}

TEST(HwBus, DmaReadWhileCpuHoldsControllerPort) {
    // DMC-style fetch of an address ending in $16 while the CPU reads $4016.
    fresh(0);
    dbl.dma_cycles = 2;
    dbl.dma_addr = 0xC016;
    dbl_prg[0x4016] = 0xFF;
    dbl.controller_bits[0] = 0x80;
    cpu_read(0x4016, 0);
    ASSERT_EQ(dbl.dma_values.size(), 1u);
    // The low address bits of the fetch select the port while the CPU still holds $4016. The
    // result keeps bits 5-7 of the ROM byte and takes the rest from the controller: 0xE0 | 0x01.
    EXPECT_EQ(dbl.dma_values[0], 0xE1);
    // The program reads the port once but it is clocked twice, so the DMA costs the controller a
    // bit.
    EXPECT_EQ(dbl.controller_reads[0], 2u);

    // Sprite DMA from RAM: the port shifts but the RAM byte is returned.
    fresh(0);
    dbl.dma_cycles = 2;
    dbl.dma_oam = true;
    dbl.dma_addr = 0x0216;
    hw.ram[0x216] = 0x33;
    cpu_read(0x4016, 0);
    ASSERT_EQ(dbl.dma_values.size(), 1u);
    EXPECT_EQ(dbl.dma_values[0], 0x33);
    EXPECT_EQ(dbl.controller_reads[0], 2u);
}

TEST(HwBus, RomReadOverrides) {
    fresh(0);
    dbl_prg[0x0123] = 0x10;
    cyc_mod_rom_read_override rows[2] = {
        {0x0000, 0xAA, 0x55, 1, 0x0123},  // by offset, expects $55: no match
        {0x8123, 0xBB, 0x00, 0, 0},       // by address
    };
    cyc_mod_rom_read_overrides = rows;
    cyc_mod_rom_read_overrides_used = 2;
    // The first row wants 0x55 and the ROM holds 0x10, so it is passed over and the address row
    // supplies 0xBB.
    EXPECT_EQ(cpu_read(0x8123, 0), 0xBB);
    rows[0].expected = 0x10;  // now the byte read matches: offset row wins
    EXPECT_EQ(cpu_read(0x8123, 0), 0xAA);
    EXPECT_EQ(hw.data_bus, 0xAA);
    hw_cart.prg_off[1] = 0x0000;  // $9123 shows offset $0123 too
    // Clearing the address of the second row leaves the offset as the only way to match, which
    // shows that an offset row follows its byte to any window.
    rows[1].address = 0x0000;
    EXPECT_EQ(cpu_read(0x9123, 0), 0xAA);
    EXPECT_EQ(dbl.snoops.back().second, 0x10);  // the board saw the ROM byte
    hw_rom_reads_refresh();
    EXPECT_EQ(hw_rom_reads_live, 1);
    // The count is still 2 here, so a null table alone must turn the flag off at the next refresh.
    cyc_mod_rom_read_overrides = nullptr;
    hw_rom_reads_refresh();
    EXPECT_EQ(hw_rom_reads_live, 0);
}

// The hook is a plain function pointer and its lambda cannot capture, so the results are kept in
// globals.
u16 g_watch_off;
u8 g_watch_val, g_watch_old;
int g_watch_calls;

TEST(HwBus, CodeWatchCallsOnlyOnChange) {
    fresh(0);
    g_watch_calls = 0;
    hw_code_write = [](u16 off, u8 v) {
        ++g_watch_calls;
        g_watch_off = off;
        g_watch_val = v;
        // Reading RAM inside the hook is what proves the order: it must still hold the old byte.
        g_watch_old = hw.ram[off];
    };
    hw_code_watch[0x10] = 1;
    hw.ram[0x10] = 0x20;
    // $0810 is offset 0x10 after mirroring. The byte is unchanged, so the watch stays quiet.
    cpu_ram_write(0, 0x0810, 0x20, 0);  // mirror, same value
    EXPECT_EQ(g_watch_calls, 0);
    EXPECT_EQ(rig::traced([] { cpu_ram_write(0, 0x0010, 0x21, 0); }), "W0010:21");
    EXPECT_EQ(g_watch_calls, 1);
    EXPECT_EQ(g_watch_off, 0x10);
    EXPECT_EQ(g_watch_val, 0x21);
    EXPECT_EQ(g_watch_old, 0x20);  // called before the byte changes
    EXPECT_EQ(hw.ram[0x10], 0x21);
    hw_code_watch[0x10] = 0;
    // Puts the empty handler back, so later writes no longer reach the lambda above.
    hw_code_write = no_code_write;
}

TEST(HwBus, IsolatedRunCountsWithoutDevices) {
    fresh(0);
    u64 dots = dbl.dots, cycles = hw.cycles;
    hw_isolated.active = 1;
    hw_isolated_cycles = 0;
    // The frame ends when the budget is exceeded, not when it is reached: three writes leave the
    // flag at 0 and the fourth sets it.
    hw_isolated_budget = 3;
    hw_isolated_io_writes = 0;
    cpu_ram_write(0, 0x0000, 1, 0);
    cpu_ram_write(0, 0x6000, 1, 0);
    cpu_ram_write(0, 0x2000, 1, 0);
    EXPECT_EQ(hw_frame_done, 0);
    cpu_ram_write(0, 0x4000, 1, 0);
    EXPECT_EQ(hw_frame_done, 1);
    EXPECT_EQ(hw_isolated_cycles, 4u);
    // The writes to $2000 and $4000 count as I/O; those to RAM and $6000 do not.
    EXPECT_EQ(hw_isolated_io_writes, 2u);
    EXPECT_EQ(dbl.dots, dots);
    // The isolated run keeps its own cycle count, and the master clock and the PPU stand still.
    EXPECT_EQ(hw.cycles, cycles);
    hw_isolated.active = 0;
}

u64 g_hook_cycles;
TEST(HwBus, ApuWriteHookOnlyInIsolatedRun) {
    fresh(0);
    int calls = 0;
    static int *pc = &calls;
    cyc_mod_apu_write_hook = [](u16 a, u8, u64 c) {
        if (a != 0x4014 && a != 0x4016) ++*pc;
        g_hook_cycles = c;
    };
    cpu_ram_write(0, 0x4000, 1, 0);
    EXPECT_EQ(calls, 0);
    hw_isolated.active = 1;
    // The budget is well above the three writes that follow, so the run does not end in between.
    hw_isolated_budget = 100;
    cpu_ram_write(0, 0x4000, 1, 0);
    cpu_ram_write(0, 0x4014, 1, 0);
    cpu_ram_write(0, 0x4016, 1, 0);
    // The lambda leaves out $4014 and $4016, so the single call is the $4000 write made after the
    // isolated run began.
    EXPECT_EQ(calls, 1);
    hw_isolated.active = 0;
    cyc_mod_apu_write_hook = nullptr;
    // All four writes reach the APU double, the three isolated ones included, so the hook is
    // called in addition to the device.
    EXPECT_EQ(dbl.apu_writes.size(), 4u);
}

TEST(HwMachine, ExtraScanlinesAndRegion) {
    fresh(0);
    hw_cart.mapper = 0;
    EXPECT_FALSE(cyc_set_extra_scanlines(263));
    EXPECT_FALSE(cyc_set_extra_scanlines(10));
    EXPECT_TRUE(cyc_set_extra_scanlines(0));
    for (u16 m : {1, 2, 4}) {
        hw_cart.mapper = m;
        EXPECT_TRUE(cyc_set_extra_scanlines(262));
        EXPECT_EQ(cyc_extra_scanlines(), 262u);
        EXPECT_FALSE(cyc_set_extra_scanlines(263));
        // A refused count leaves the earlier setting in place.
        EXPECT_EQ(cyc_extra_scanlines(), 262u);
    }
    EXPECT_FALSE(cyc_set_region(2));
    EXPECT_TRUE(cyc_set_region(1));
    cyc_power_on(0);
    EXPECT_EQ(cyc_region(), 1u);
    // This is the PAL master clock of 26601712.5 Hz divided by 16. The NTSC value below is
    // 21477272 Hz divided by 12.
    EXPECT_DOUBLE_EQ(cyc_cpu_hz(), 1662607.03125);
    EXPECT_DOUBLE_EQ(cyc_frame_seconds(), 0.019997208826311463);
    EXPECT_TRUE(cyc_set_region(0));
    cyc_power_on(0);
    EXPECT_DOUBLE_EQ(cyc_cpu_hz(), 1789772.6666666667);
    // The NTSC frame time is 1 / 60.0988 of a second.
    EXPECT_DOUBLE_EQ(cyc_frame_seconds(), 0.016639267339780495);
}

TEST(HwMachine, PrgBankHelpers) {
    fresh(0);
    hw_cart.prg_off[3] = 0x3C000;
    // $B123 lies in 4 KiB window 3. Its offset 0x3C000 is bank 30 in 8 KiB units and bank 60
    // (0x3C) in 4 KiB units.
    EXPECT_EQ(hw_prg_bank(0xB123), 0x3C000 >> 13);
    EXPECT_EQ(hw_prg_bank4(0xB123), 0x3C);
}

TEST(HwMachine, WriteDecodingReachesDevices) {
    fresh(0);
    cpu_ram_write(0, 0x2001, 0x1E, 0);
    cpu_ram_write(0, 0x4017, 0x40, 0);
    cpu_ram_write(0, 0x4019, 0x01, 0);  // nothing there
    cpu_ram_write(0, 0x8000, 0x05, 0);
    ASSERT_EQ(dbl.ppu_writes.size(), 1u);
    EXPECT_EQ(dbl.ppu_writes[0].first, 0x2001);
    // A single entry means that $4017 arrived and $4019 did not.
    ASSERT_EQ(dbl.apu_writes.size(), 1u);
    ASSERT_EQ(dbl.cart_writes.size(), 1u);
    EXPECT_EQ(dbl.cart_writes[0], (std::pair<u16, u8>{0x8000, 0x05}));
    // Both buses hold the byte of the last write, whichever device took it.
    EXPECT_EQ(hw.data_bus, 0x05);
    EXPECT_EQ(hw.internal_bus, 0x05);
}

}  // namespace
