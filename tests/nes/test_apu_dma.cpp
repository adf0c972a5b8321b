// Sprite and DMC DMA through the real trace: cycle stealing, parity, the
// DMC delays and aborts, register re-reads by the halted CPU, PAL and SHX.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nes/cpu6502.h"
#include "tests/nes/apu_test_util.h"

namespace {

std::vector<std::string> tokens(const std::string &trace) {
    std::vector<std::string> out;
    std::istringstream in(trace);
    std::string t;
    while (in >> t) out.push_back(t);
    return out;
}

bool is_dma(const std::string &t) { return t == "H" || t[0] == 'r' || t[0] == 'w'; }

unsigned dma_count(const std::vector<std::string> &t) {
    unsigned n = 0;
    for (const auto &s : t) n += is_dma(s);
    return n;
}

void fill_page(u16 page) {
    for (unsigned i = 0; i < 256; ++i) hw.ram[(page * 256 + i) & 0x7FF] = static_cast<u8>(i ^ 0x3C);
}

std::vector<u8> sprite_writes() {
    std::vector<u8> v;
    for (auto &w : dbl.ppu_writes)
        if (w.first == 0x2004) v.push_back(w.second);
    return v;
}

std::vector<u8> page_bytes(u16 page) {
    std::vector<u8> v;
    for (unsigned i = 0; i < 256; ++i) v.push_back(hw.ram[(page * 256 + i) & 0x7FF]);
    return v;
}

apu_state &live() {
    size_t size;
    return *apu_state_ptr(&size);
}

TEST(ApuDma, SpriteDmaLengthByWriteParity) {
    struct Case {
        const char *name;
        bool extra;  // extra-scanline phase: parity from the cycle count
        u8 parity;   // put at the write (normal) / cycle-count bit of the first DMA cycle (extra)
        unsigned cycles;
        const char *start;
    };
    const Case cases[] = {
        {"put write", false, 1, 514, "W4014:02 H H r0200 w2004:3C r0201"},
        {"get write", false, 0, 513, "W4014:02 H r0200 w2004:3C r0201"},
        {"extra, even first cycle", true, 0, 514, "W4014:02 H H r0200 w2004:3C r0201"},
        {"extra, odd first cycle", true, 1, 513, "W4014:02 H r0200 w2004:3C r0201"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        apt::fresh();
        fill_page(2);
        if (c.extra) {
            hw_extra_timing.active = 1;
            // The first DMA cycle is the one after the write.
            if (((hw.cycles + 1) & 1) != c.parity) apt::idle(1);
        } else {
            apt::align_put(c.parity);
        }
        std::string trace = rig::traced([] {
            apt::bus_write(0x4014, 0x02);
            apt::bus_read(0x8000, HW_ACCESS_FETCH_INTERP);
        });
        auto t = tokens(trace);
        EXPECT_EQ(dma_count(t), c.cycles);
        EXPECT_EQ(hw_dma_stalls, c.cycles);
        EXPECT_EQ(trace.substr(0, std::string(c.start).size()), c.start);
        EXPECT_EQ(t.back(), "R8000");
        EXPECT_EQ(sprite_writes(), page_bytes(2));
        EXPECT_FALSE(hw_oam_dma_active());
    }
}

TEST(ApuDma, EnableDelays) {
    struct Case {
        bool enable;
        u8 put;
        u16 timer;  // DMC timer at the write (0: leave as is)
        unsigned delay;
    };
    const Case cases[] = {
        {true, 1, 0, 3},  {true, 0, 0, 4},
        {false, 1, 428, 5},  // put, timer = rate
        {false, 1, 100, 3}, {false, 0, 2, 6}, {false, 0, 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.enable << " put " << int(c.put) << " t " << c.timer);
        apt::fresh();
        apt::bus_write(0x4013, 0xFF);  // long sample, stays playing
        if (!c.enable) {
            apt::bus_write(0x4015, 0x10);
            apt::idle(20);
            ASSERT_EQ(live().dmc_playing, 1);
        }
        apt::align_put(c.put);
        if (c.timer) apu_debug_set_dmc_timer(c.timer);
        apt::bus_write(0x4015, c.enable ? 0x10 : 0x00);
        unsigned n = 1;
        while (live().dmc_playing != (c.enable ? 1 : 0) && n < 20) {
            apt::idle(1);
            ++n;
        }
        EXPECT_EQ(n, c.delay);
        if (!c.enable) {
            EXPECT_EQ(live().dmc_bytes, 0);
        }
    }
}

TEST(ApuDma, ImplicitAbortArming) {
    struct Case {
        u8 put;
        u16 timer;
        u8 armed;
    };
    const Case cases[] = {{0, 10, 1}, {0, 8, 0}, {1, 8, 1}, {1, 10, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "put " << int(c.put) << " t " << c.timer);
        apt::fresh();
        apt::align_put(c.put);
        apu_debug_set_dmc_timer(c.timer);
        apt::bus_write(0x4015, 0x10);
        EXPECT_EQ(live().implicit_abort_armed, c.armed);
        if (!c.armed) continue;
        // At the next byte boundary the request becomes an aborting one.
        live().dmc_bits = 1;
        for (int i = 0; i < 20 && live().implicit_abort_armed; ++i) apt::idle(1);
        EXPECT_EQ(live().implicit_abort_armed, 0);
        EXPECT_EQ(live().implicit_abort, 1);
        EXPECT_EQ(live().dmc_dma, 1);
    }
}

TEST(ApuDma, AbortingDmaLastsOneCycleUnlessPlaying) {
    for (u8 playing : {0, 1}) {
        SCOPED_TRACE(int(playing));
        apt::fresh();
        apt::align_put(0);
        apu_state &a = live();
        a.dmc_dma = a.dmc_dma_halt = a.implicit_abort = 1;
        a.dmc_playing = playing;
        a.dmc_bytes = 4;
        std::string trace = rig::traced([] {
            apt::bus_read(0x8000);
            apt::bus_read(0x8001);
        });
        if (playing)
            EXPECT_EQ(trace, "H H rC000 R8000 R8001");
        else
            EXPECT_EQ(trace, "H R8000 R8001");
        EXPECT_EQ(live().implicit_abort, 0);
    }
}

TEST(ApuDma, StartDelayCountsPutCycles) {
    struct Case {
        u8 put;
        u8 silent;
        unsigned cycles;  // until the fetch is requested; 0: no start delay
    };
    const Case cases[] = {{1, 1, 3}, {0, 1, 4}, {1, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "put " << int(c.put) << " silent " << int(c.silent));
        apt::fresh();
        live().dmc_silent = c.silent;
        apt::align_put(c.put);
        apt::bus_write(0x4015, 0x10);
        if (!c.cycles) {
            EXPECT_EQ(live().dmc_start_delay, 0);
            EXPECT_EQ(live().dmc_dma, 0);
            continue;
        }
        unsigned n = 1;
        while (!live().dmc_dma && n < 10) {
            // Writes keep the DMA from taking the cycle.
            apt::bus_write(0x0000, 0);
            ++n;
        }
        EXPECT_EQ(n, c.cycles);
    }
}

TEST(ApuDma, CooldownBlocksTheRequestRightAfterAFetch) {
    for (u8 cooldown : {0, 2}) {
        apt::fresh();
        apu_state &a = live();
        a.put = 0;
        a.dmc_timer = 2;
        a.dmc_bits = 1;
        a.dmc_bytes = 5;
        a.dmc_dma = 0;
        a.dmc_dma_cooldown = cooldown;
        apu_cycle();
        EXPECT_EQ(a.dmc_dma, cooldown ? 0 : 1);
        EXPECT_EQ(a.dmc_dma_cooldown, 0);
    }
}

TEST(ApuDma, DmcFetchTakesThreeOrFourCycles) {
    for (u8 put : {0, 1}) {
        SCOPED_TRACE(int(put));
        apt::fresh();
        apt::align_put(put);
        apu_state &a = live();
        a.dmc_dma = a.dmc_dma_halt = a.dmc_playing = 1;
        a.dmc_bytes = 3;
        dbl_prg[0x4000] = 0x99;
        std::string trace = rig::traced([] { apt::bus_read(0x8000); });
        EXPECT_EQ(trace, put ? "H H H rC000 R8000" : "H H rC000 R8000");
        EXPECT_EQ(live().dmc_buffer, 0x99);
        EXPECT_EQ(live().dmc_addr, 0xC001);
        EXPECT_EQ(live().dmc_bytes, 2);
    }
}

TEST(ApuDma, DmcFetchDuringSpriteDmaLosesAlignment) {
    apt::fresh();
    fill_page(3);
    apt::bus_write(0x4010, 0x0F);
    apt::bus_write(0x4013, 0x10);
    apt::bus_write(0x4015, 0x10);
    // Start the sprite DMA two DMC bits before the shifter empties.
    while (!(live().dmc_have_buffer && live().dmc_bits == 2)) apt::idle(1);
    std::string trace = rig::traced([] {
        apt::bus_write(0x4014, 0x03);
        apt::bus_read(0x8000, HW_ACCESS_FETCH_INTERP);
    });
    auto t = tokens(trace);
    size_t fetch = 0;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].rfind("rC0", 0) == 0) fetch = i;
    ASSERT_GT(fetch, 10u) << trace;
    // The fetch takes a get of the sprite DMA, which spends the next put
    // realigning before it reads and writes its next byte.
    EXPECT_EQ(t[fetch + 1], "H");
    EXPECT_EQ(t[fetch + 2].substr(0, 3), "r03");
    EXPECT_EQ(t[fetch + 3].substr(0, 5), "w2004");
    EXPECT_EQ(sprite_writes(), page_bytes(3));
    EXPECT_GT(dma_count(t), 514u);
}

// How a DMC request that the DMA unit sees on cycle `h` of a sprite DMA (cycle
// 0: the sprite DMA's halt; `n` cycles in all) lengthens it on the console.
// The CPU is already halted, so the DMC's halt, dummy and alignment cycles
// ride on sprite DMA cycles and only its get takes one away: the get, plus a
// put the sprite DMA spends realigning. Near the end there is less to
// overlap with: a halt on the last get or the second-to-last put has its get
// after the sprite DMA and costs 1; a halt on the last put leaves the dummy,
// alignment and get after the sprite DMA, 3. A request from cycle n on is a
// DMC DMA of its own (3 cycles from a get, 4 from a put).
unsigned overlap_cost(unsigned h, unsigned n) {
    if (h + 3 < n) return 2;
    if (h + 1 < n) return 1;
    if (h + 1 == n) return 3;
    return ((h - (n - 1)) & 1) ? 3 : 4;
}

// The DMC is playing, its buffer empty; the request is raised at the end of
// the traced cycle `arm_after` (0: the $4014 write), so the DMA unit first
// sees it on sprite DMA cycle `arm_after`, whichever half that is. (The
// timer raises reloads for put cycles and the start delay loads for get
// cycles; setting the request directly reaches every cycle of both.)
size_t arm_after = 0;

void arm_hook(const cyc_trace_cycle_info *info) {
    rig::collect(info);
    if (rig::g_cycles.size() == arm_after + 1) {
        apu_state &a = live();
        a.dmc_dma = a.dmc_dma_halt = 1;
    }
}

// A DMC request at every cycle of the sprite DMA, for both lengths of sprite
// DMA, NTSC and PAL: the total stall is the sprite DMA's own length plus the
// console's overlap cost, every sprite byte still reaches OAM and the DMC
// gets its byte.
TEST(ApuDma, DmcRequestAtEveryCycleOfASpriteDma) {
    for (unsigned region : {0u, 1u}) {
        for (u8 put : {0, 1}) {
            const unsigned n = put ? 514 : 513;
            for (unsigned h = 0; h <= n; ++h) {
                SCOPED_TRACE(testing::Message() << "region " << region << " put write " << int(put) << " h " << h);
                apt::fresh(region);
                fill_page(3);
                dbl_prg[0x4123] = 0x5A;
                apt::align_put(put);
                apu_state &a = live();
                a.dmc_playing = a.dmc_enable = 1;
                a.dmc_bytes = 5;
                a.dmc_addr = 0xC123;
                a.dmc_have_buffer = 0;
                arm_after = h;
                rig::g_cycles.clear();
                cyc_trace_enabled = 1;
                cyc_trace_cycle_hook = arm_hook;
                apt::bus_write(0x4014, 0x03);
                apt::bus_read(0x8000, HW_ACCESS_FETCH_INTERP);
                cyc_trace_enabled = 0;
                cyc_trace_cycle_hook = nullptr;
                std::vector<std::string> t;
                for (const auto &c : rig::g_cycles) t.push_back(rig::fmt(c));
                EXPECT_EQ(dma_count(t), n + overlap_cost(h, n));
                EXPECT_EQ(t.back(), "R8000");
                EXPECT_EQ(sprite_writes(), page_bytes(3));
                EXPECT_EQ(live().dmc_buffer, 0x5A);
                EXPECT_EQ(live().dmc_addr, 0xC124);
            }
        }
    }
}

TEST(ApuDma, DmcLoopRestartsWithoutIrq) {
    for (bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        apt::fresh();
        apt::bus_write(0x4010, loop ? 0xCF : 0x8F);
        apt::bus_write(0x4013, 0x00);  // one byte
        apt::bus_write(0x4015, 0x10);
        for (int i = 0; i < 3000; ++i) apt::idle(1);
        apt::idle(1);
        const apu_state &a = live();
        if (loop) {
            EXPECT_EQ(a.dmc_irq, 0);
            EXPECT_EQ(a.dmc_bytes, 1);
            EXPECT_EQ(a.dmc_addr, 0xC000);
            EXPECT_EQ(a.dmc_playing, 1);
            EXPECT_EQ(hw.irq_line, 0);
        } else {
            EXPECT_EQ(a.dmc_irq, 1);
            EXPECT_EQ(a.dmc_playing, 0);
            EXPECT_EQ(hw.irq_line, 1);
            EXPECT_EQ(apt::bus_read(0x4015) & 0x80, 0x80);
        }
    }
}

// The halted CPU holds a register address while DMA reads.
TEST(ApuDma, HaltedRegisterReadIsRepeatedByDma) {
    // DMC fetch from $C016 while the CPU reads $4016: the port answers.
    {
        apt::fresh();
        hw_set_controller(0, 0x80);
        apt::bus_write(0x4016, 1);
        apt::idle(2);
        apt::bus_write(0x4016, 0);
        apu_state &a = live();
        a.dmc_dma = a.dmc_dma_halt = a.dmc_playing = 1;
        a.dmc_bytes = 3;
        a.dmc_addr = 0xC016;
        u8 v = apt::bus_read(0x4016);
        EXPECT_EQ(live().dmc_buffer, 0xE1);  // ROM $EA's top bits and button A
        EXPECT_EQ(v & 1, 1);
        apt::idle(3);
        EXPECT_EQ(apt::bus_read(0x4016) & 1, 0);  // B: the register moved once
    }
    // Sprite DMA from RAM page 0 while the CPU reads $4016: RAM bytes go to
    // OAM, and each $xx16 read clocks the port.
    {
        apt::fresh();
        fill_page(0);
        hw_set_controller(0, 0x00);
        apt::bus_write(0x4016, 1);
        apt::idle(2);
        apt::bus_write(0x4016, 0);
        apt::bus_write(0x4014, 0x00);
        std::vector<u8> ram = page_bytes(0);
        u8 v = apt::bus_read(0x4016);
        std::vector<u8> oam = sprite_writes();
        ASSERT_EQ(oam.size(), 256u);
        for (unsigned i = 0; i < 256; ++i) {
            // $xx15 reads answer with the APU status instead.
            if ((i & 0x1F) != 0x15) {
                EXPECT_EQ(oam[i], ram[i]) << i;
            }
        }
        EXPECT_EQ(v & 1, 1);  // eight or more shifts already
    }
    // $2007 held: every dummy cycle reads the PPU register again.
    for (u8 put : {0, 1}) {
        apt::fresh();
        apt::align_put(put);
        apt::bus_write(0x4014, 0x02);
        dbl.ppu_reads.clear();
        apt::bus_read(0x2007);
        unsigned reads = 0;
        for (u16 r : dbl.ppu_reads) reads += r == 0x2007;
        EXPECT_EQ(reads, put ? 3u : 2u);  // dummies plus the CPU's own read
    }
}

TEST(ApuDma, PalDmaWaitsForAnOpcodeFetch) {
    for (unsigned region : {0u, 1u}) {
        SCOPED_TRACE(region);
        apt::fresh(region);
        apt::bus_write(0x4014, 0x02);
        apt::bus_read(0x0000, HW_ACCESS_RAM_READ);
        if (region == 0) {
            EXPECT_GE(hw_dma_stalls, 513u);
            continue;
        }
        EXPECT_EQ(hw_dma_stalls, 0u);
        apt::bus_read(0x8000, HW_ACCESS_READ);
        EXPECT_EQ(hw_dma_stalls, 0u);
        EXPECT_TRUE(hw_oam_dma_active());
        apt::bus_read(0x8000, HW_ACCESS_FETCH_INTERP);
        EXPECT_GE(hw_dma_stalls, 513u);
        EXPECT_FALSE(hw_oam_dma_active());
    }
}

// SHX $12F0,Y with X = $05, Y = $20: the write goes to $0110; its value is
// X AND $13 = $01, or X itself when DMA took cycles just before the dummy
// read at $1210.
TEST(ApuDma, ShxWithoutHighByteAndAfterDma) {
    bool with_dma = false, without_dma = false;
    for (u16 timer = 2; timer <= 16; timer = static_cast<u16>(timer + 2)) {
        for (int pad = 0; pad < 2; ++pad) {
            rig::reset_all();
            rig::load(0x8000, {0xA2, 0x05, 0xA0, 0x20, 0xEA, 0x9E, 0xF0, 0x12});  // LDX LDY NOP SHX
            cyc_set_region(0);
            cyc_power_on(0);
            cyc_apu_operation_select(false);
            cpu_power_on();
            cpu_power_on_sequence();
            cpu_interp_step();
            cpu_interp_step();
            if (pad) apt::idle(1);
            cpu_interp_step();  // NOP
            apu_state &a = live();
            a.dmc_playing = 1;
            a.dmc_bytes = 2;
            a.dmc_bits = 1;
            a.dmc_timer = timer;
            std::string trace = rig::step_trace();
            auto t = tokens(trace);
            size_t dummy = 0;
            for (size_t i = 0; i < t.size(); ++i)
                if (t[i] == "R1210") dummy = i;
            ASSERT_GT(dummy, 0u) << trace;
            bool dma_before = is_dma(t[dummy - 1]);
            EXPECT_EQ(t.back(), dma_before ? "W0110:05" : "W0110:01") << trace;
            (dma_before ? with_dma : without_dma) = true;
        }
    }
    EXPECT_TRUE(with_dma);
    EXPECT_TRUE(without_dma);
}

}  // namespace
