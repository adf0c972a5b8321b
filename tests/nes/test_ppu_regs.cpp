// PPU registers: side effects, the $2007 pipeline, palette, OAM, open bus
// and the alignment-dependent delays.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/nes/ppu_rig.h"

namespace {

u16 g_seen_t;
void note_t() { g_seen_t = ppu.t; }

TEST(PpuRegs, CtrlWriteSetsNametableBitsFromOldBusThenValue) {
    prig::power();
    hw.data_bus = 0x01;  // previous bus value
    dbl.on_cart_clock = note_t;
    hw_cycle_start(0x2000, HW_ACCESS_WRITE);
    hw_write(0x2000, 0x82);  // the write's 2 ticks run the board clock of tick 0
    dbl.on_cart_clock = nullptr;
    EXPECT_EQ(g_seen_t & 0x0C00, 0x0400);
    EXPECT_EQ(ppu.t & 0x0C00, 0x0800);
    EXPECT_EQ(ppu.nmi_enable, 1);
    hw_cycle_finish(0);
}

TEST(PpuRegs, ControlAndMaskBits) {
    prig::power();
    prig::write(0x2000, 0x3C);
    EXPECT_EQ(ppu.inc32, 1);
    EXPECT_EQ(ppu.sprite_table, 1);
    EXPECT_EQ(ppu.bg_table, 1);
    EXPECT_EQ(ppu.sprite16, 1);
    EXPECT_EQ(ppu.nmi_enable, 0);
    prig::write(0x2001, 0x1E);
    prig::idle(3);
    EXPECT_EQ(ppu.show_bg8, 1);
    EXPECT_EQ(ppu.show_spr8, 1);
    EXPECT_EQ(ppu.show_bg, 1);
    EXPECT_EQ(ppu.show_spr, 1);
}

// Reads of $2002 in consecutive cycles around the vblank dot of several
// frames (rendering off, so the dot drifts against the CPU cycle from frame
// to frame): earlier reads see 0 and the flag still rises; a read whose ticks
// reach the setting dot as their first dot sees 0 and cancels the flag and
// the NMI for the frame ('X'); later reads see the flag ('S'). Patterns
// over five cycles: 0...0 [X] S...S.
TEST(PpuRegs, StatusReadAtVblankEdge) {
    for (unsigned region = 0; region < 2; ++region)
        for (unsigned align = 0; align < 4; ++align) {
            SCOPED_TRACE(testing::Message() << "align " << align << " region " << region);
            prig::power(align, region);
            prig::write(0x2000, 0x80);
            std::vector<u64> set_at;  // cycle in which the flag rose, per frame
            while (set_at.size() < 6) {
                bool was = ppu.vblank;
                prig::idle();
                if (!was && ppu.vblank) set_at.push_back(hw.cycles);
            }
            prig::power(align, region);
            prig::write(0x2000, 0x80);
            std::string all;
            bool any_x = false;
            for (u64 c : set_at) {
                std::string pattern;
                while (hw.cycles + 4 < c) prig::idle();
                for (int k = 0; k < 5; ++k) {
                    prig::Snapshot snap;
                    prig::save(&snap);
                    u8 r = prig::read(0x2002);
                    bool flag_later = false, nmi = false;
                    for (int i = 0; i < 30; ++i) {
                        nmi |= cpu.nmi_line != 0;
                        flag_later |= ppu.vblank != 0;
                        prig::idle();
                    }
                    if (r & 0x80) {
                        pattern += 'S';
                    } else {
                        pattern += flag_later ? '0' : 'X';
                        any_x |= !flag_later;
                        EXPECT_EQ(nmi, flag_later);
                    }
                    prig::restore(snap);
                    prig::idle();
                }
                size_t x = pattern.find_first_not_of('0');
                size_t s_at = pattern.find('S');
                EXPECT_TRUE(x != std::string::npos && s_at != std::string::npos && s_at >= x && s_at - x <= 1 &&
                            pattern.find_first_not_of('S', s_at) == std::string::npos)
                    << pattern;
                all += pattern + " ";
                while (ppu.scanline != 0) prig::idle();
            }
            // NTSC drifts through every tick offset within three frames; PAL
            // alternates between two, which need not include the setting dot.
            if (region == 0) {
                EXPECT_TRUE(any_x) << all;
            }
        }
}

TEST(PpuRegs, StatusReadClearsLatchAndKeepsOpenBusLowBits) {
    prig::power();
    prig::write(0x2006, 0x21);  // first write: latch = 1
    EXPECT_EQ(ppu.addr_latch, 1);
    ppu.io_bus = 0x1F;
    u8 r = prig::read(0x2002);
    EXPECT_EQ(r & 0x1F, 0x1F);
    EXPECT_EQ(ppu.addr_latch, 0);
}

TEST(PpuRegs, DataReadBufferAndPipeline) {
    prig::power();
    ppu.ciram[0x005] = 0xAB;
    ppu.ciram[0x006] = 0xCD;
    prig::set_addr(0x2005);
    prig::idle(4);
    ppu.read_buffer = 0x11;
    // The read returns the old buffer; the new byte arrives at the fourth
    // dot step after the request and v steps at the half-dot that follows.
    hw_cycle_start(0x2007, HW_ACCESS_READ);
    EXPECT_EQ(hw_read(0x2007), 0x11);
    EXPECT_EQ(ppu.rd_sr, 1);
    // Step the PPU tick by tick (ticks past 11 keep the PPU's 4-tick rhythm).
    unsigned dots = 0;
    u16 dot0 = ppu.dot;
    int dots_at_fill = -1, dots_at_step = -1;
    while (dots < 6) {
        hw_clock_run_ticks(1);
        if (ppu.dot != dot0) {
            dot0 = ppu.dot;
            ++dots;
        }
        if (dots_at_fill < 0 && ppu.read_buffer == 0xAB) dots_at_fill = static_cast<int>(dots);
        if (dots_at_step < 0 && ppu.v == 0x2006) dots_at_step = static_cast<int>(dots);
    }
    EXPECT_EQ(dots_at_fill, 4);
    EXPECT_EQ(dots_at_step, 4);  // at the half-dot after the fourth dot step
    EXPECT_EQ(ppu_sm_rest, 1);
    hw_cycle_finish(0);
    EXPECT_EQ(prig::read(0x2007), 0xAB);
    prig::idle(2);
    EXPECT_EQ(prig::read(0x2007), 0xCD);
}

TEST(PpuRegs, DataWriteLandsAndStepsByOneOr32) {
    prig::power();
    prig::set_addr(0x2400);
    prig::write(0x2007, 0x5A);
    prig::idle(2);
    EXPECT_EQ(ppu.ciram[0x400], 0x5A);  // vertical mirroring on the double
    EXPECT_EQ(ppu.v, 0x2401);
    prig::write(0x2000, 0x04);
    prig::write(0x2007, 0x5B);
    prig::idle(2);
    EXPECT_EQ(ppu.ciram[0x401], 0x5B);
    EXPECT_EQ(ppu.v, 0x2421);
    // Pattern writes reach CHR RAM.
    prig::write(0x2000, 0x00);
    prig::set_addr(0x0123);
    prig::write(0x2007, 0x77);
    prig::idle(2);
    EXPECT_EQ(dbl.chr[0x123], 0x77);
}

TEST(PpuRegs, PaletteMirrorsReadsAndBufferBeneath) {
    prig::power();
    struct Case {
        u16 write_at, read_at;
    } cases[] = {{0x3F10, 0x3F00}, {0x3F14, 0x3F04}, {0x3F18, 0x3F08}, {0x3F1C, 0x3F0C},
                 {0x3F00, 0x3F10}, {0x3F05, 0x3F25}};
    u8 value = 0x21;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.write_at);
        prig::set_addr(c.write_at);
        prig::write(0x2007, static_cast<u8>(value | 0xC0));
        prig::idle(2);
        EXPECT_EQ(ppu.palette[c.read_at & 0x1F & ((c.read_at & 3) ? 0x1F : 0x0F)], value);
        prig::set_addr(c.read_at);
        prig::idle(2);
        ppu.io_bus = 0xC0;
        u8 r = prig::read(0x2007);
        EXPECT_EQ(r & 0x3F, value);
        EXPECT_EQ(r & 0xC0, 0xC0);  // open-bus bits 6-7 kept
        ++value;
    }
    // Greyscale masks palette reads; the buffer is refilled from $2Fxx.
    ppu.ciram[0x700 | 0x05] = 0x99;  // $2F05 with vertical mirroring
    ppu.palette[5] = 0x2A;
    prig::write(0x2001, 0x01);
    prig::idle(3);
    prig::set_addr(0x3F05);
    prig::idle(2);
    EXPECT_EQ(prig::read(0x2007) & 0x3F, 0x20);
    prig::idle(3);
    EXPECT_EQ(ppu.read_buffer, 0x99);
}

TEST(PpuRegs, OamWritesMaskByteTwoAndReadBack) {
    prig::power();
    prig::write(0x2003, 0x00);
    for (u8 v : {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) prig::write(0x2004, v);
    EXPECT_EQ(ppu.oam[0], 0xFF);
    EXPECT_EQ(ppu.oam[2], 0xE3);
    EXPECT_EQ(ppu.oam[6], 0xE3);
    EXPECT_EQ(ppu.oam_addr, 7);
    prig::write(0x2003, 0x02);
    EXPECT_EQ(prig::read(0x2004), 0xE3);
}

TEST(PpuRegs, OamWriteDuringRenderingOnlyBumpsAddress) {
    struct Case {
        unsigned region, line;
        bool rendering, stored;
    } cases[] = {
        {0, 10, true, false},  {0, 261, true, false}, {0, 10, false, true}, {0, 245, true, true},
        {1, 270, false, false}, {1, 264, false, true}, {1, 311, true, false}, {1, 311, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.region << " " << c.line << " " << c.rendering);
        prig::power(0, c.region);
        if (c.rendering) {
            prig::write(0x2001, 0x18);
            prig::idle(2);
        }
        prig::run_to(c.line, 10);
        ppu.oam_addr = 0x05;
        std::memset(ppu.oam, 0, sizeof ppu.oam);
        prig::write(0x2004, 0x42);
        if (c.stored) {
            EXPECT_EQ(ppu.oam[5], 0x42);
            EXPECT_EQ(ppu.oam_addr, 6);
        } else {
            EXPECT_EQ(ppu.oam[5], 0x00);
            EXPECT_EQ(ppu.oam_addr & 3, 0);  // moved to the next multiple of 4
        }
    }
}

TEST(PpuRegs, OpenBusDecaysAfterItsDeadlineAndStatusRefreshesHighBits) {
    prig::power();
    prig::write(0x2003, 0xFF);  // open bus: all bits set
    EXPECT_EQ(prig::read(0x2005), 0xFF);
    u64 deadline = ppu.io_decay_deadline[0];
    EXPECT_EQ(deadline, ppu.io_decay_deadline[7]);
    // Just before the deadline the bits are still there.
    while (ppu.io_decay_clock + 8 < deadline) prig::idle(1);
    EXPECT_EQ(prig::read(0x2003), 0xFF);
    // A $2002 read refreshes bits 5-7 only (sprite-0 and overflow flags set
    // here, no vblank).
    ppu.s0hit = ppu.overflow = 1;
    EXPECT_EQ(prig::read(0x2002) & 0xE0, 0x60);
    u64 refreshed = ppu.io_decay_deadline[5];
    EXPECT_GT(refreshed, deadline);
    EXPECT_EQ(ppu.io_decay_deadline[0], deadline);
    prig::idle(4);
    EXPECT_EQ(prig::read(0x2000), 0x60);  // bits 0-4 decayed at the old deadline
    while (ppu.io_bus && ppu.io_decay_clock < refreshed + 3) prig::idle(1);
    EXPECT_EQ(ppu.io_bus, 0);
    EXPECT_EQ(ppu.io_decay_clock, refreshed);  // the clock stops with the bus at 0
}

TEST(PpuRegs, DecaySpanMatchesDotByDot) {
    prig::power();
    ppu.io_bus = 0xA5;
    for (unsigned i = 0; i < 8; ++i) ppu.io_decay_deadline[i] = 100 + i * 7;
    ppu.next_decay = 100;
    ppu_state a = ppu;
    io_bus_decay_span(200);
    ppu_state b = ppu;
    ppu = a;
    for (int i = 0; i < 200; ++i)
        if (ppu.io_bus && ++ppu.io_decay_clock >= ppu.next_decay) {
            for (unsigned k = 0; k < 8; ++k)
                if (ppu.io_decay_deadline[k] == ppu.io_decay_clock) ppu.io_bus &= ~(1u << k);
            u64 next = ~0ull;
            for (u64 d : ppu.io_decay_deadline)
                if (d > ppu.io_decay_clock && d < next) next = d;
            ppu.next_decay = next;
        }
    EXPECT_EQ(0, std::memcmp(&b, &ppu, sizeof ppu));
    EXPECT_EQ(b.io_bus, 0);
    EXPECT_EQ(b.io_decay_clock, 100u + 7 * 7);
}

TEST(PpuRegs, PowerOnState) {
    prig::power();
    const u8 expected[32] = {0x00, 0x00, 0x28, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x01,
                             0x20, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                             0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(ppu.palette, expected, 32));
    EXPECT_EQ(ppu.ciram[0], 0xF0);
    EXPECT_EQ(ppu.ciram[2], 0x0F);
    EXPECT_EQ(ppu.ciram[16], 0x0F);
    EXPECT_EQ(ppu.ciram[18], 0xF0);
    EXPECT_EQ(ppu.ciram[2048], 0x00);
    EXPECT_EQ(ppu.oam2[31], 0xFF);
    EXPECT_EQ(ppu.odd_frame, 1);
    EXPECT_EQ(ppu.nat[191], 0);  // span renderer not requested
    EXPECT_EQ(ppu_native_on, 0);
    EXPECT_EQ(ppu_native_deadline, ~0ull);
    u64 land;
    std::memcpy(&land, ppu.nat + 32, 8);
    EXPECT_EQ(land, ~0ull);
}

// ---------------------------------------------------------------- alignment delays

TEST(PpuRegs, MaskDelaysByAlignmentAndRegion) {
    struct Case {
        unsigned align, region;
        u8 mask, oam;
    } cases[] = {{0, 0, 2, 2}, {1, 0, 2, 3}, {2, 0, 3, 3}, {3, 0, 2, 2}, {0, 1, 2, 2}, {2, 1, 2, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.align << " " << c.region);
        prig::power(c.align, c.region);
        hw_cycle_start(0x2001, HW_ACCESS_WRITE);
        hw_write(0x2001, 0x18);
        EXPECT_EQ(ppu.w2001_delay, c.mask);
        EXPECT_EQ(ppu.w2001_oam_delay, c.oam);
        EXPECT_EQ(ppu.w2001_emph_delay, 2);
        hw_cycle_finish(0);
    }
}

TEST(PpuRegs, GreyscaleAndBlueFromOldBusOnAlignmentsZeroAndThree) {
    for (unsigned region = 0; region < 2; ++region)
        for (unsigned align = 0; align < 4; ++align) {
            SCOPED_TRACE(testing::Message() << align << " " << region);
            prig::power(align, region);
            hw.data_bus = 0x81;  // greyscale and blue on the old bus
            hw_cycle_start(0x2001, HW_ACCESS_WRITE);
            hw_write(0x2001, 0x60);  // red and green, no greyscale
            bool from_old = align == 0 || align == 3;
            EXPECT_EQ(ppu.greyscale, from_old ? 1 : 0);
            EXPECT_EQ(ppu.emphasis, from_old ? 7 : 3);
            hw_cycle_finish(0);
            prig::idle(2);
            EXPECT_EQ(ppu.greyscale, 0);
            EXPECT_EQ(ppu.emphasis, 3);
        }
}

TEST(PpuRegs, ScrollAndAddressDelays) {
    struct Case {
        unsigned align, region;
        u8 d2005, d2006;
    } cases[] = {{0, 0, 1, 4}, {1, 0, 1, 4}, {2, 0, 2, 5}, {3, 0, 1, 4}, {2, 1, 1, 4}, {0, 1, 1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.align << " " << c.region);
        prig::power(c.align, c.region);
        hw.data_bus = 0x00;
        hw_cycle_start(0x2005, HW_ACCESS_WRITE);
        hw_write(0x2005, 0x7D);
        EXPECT_EQ(ppu.w2005_delay, c.d2005);
        EXPECT_EQ(ppu.addr_latch, 0);  // toggles when the delay lands
        EXPECT_EQ(ppu.fine_x, 0);      // the old bus value went in first
        hw_cycle_finish(0);
        prig::idle(1);
        EXPECT_EQ(ppu.fine_x, 5);
        EXPECT_EQ(ppu.t & 0x1F, 0x0F);
        EXPECT_EQ(ppu.addr_latch, 1);
        prig::read(0x2002);
        prig::write(0x2006, 0x23);
        hw_cycle_start(0x2006, HW_ACCESS_WRITE);
        hw_write(0x2006, 0x45);
        EXPECT_EQ(ppu.w2006_delay, c.d2006);
        EXPECT_EQ(ppu.t, 0x2345);
        hw_cycle_finish(0);
        prig::idle(2);
        EXPECT_EQ(ppu.v, 0x2345);
    }
}

// A second $2006 write whose copy lands in the step before the Y increment
// leaves v = old v AND new t.
TEST(PpuRegs, AddressCopyMeetingYIncrement) {
    prig::power();
    prig::write(0x2001, 0x08);
    prig::run_frame();
    prig::run_to(20, 200);
    while (ppu.dot != 255) {
        ppu_half_dot();
        ppu_dot();
    }
    u16 old_v = ppu.v;
    ppu.t = 0x2A55;
    ppu.w2006_value = ppu.t;
    ppu.w2006_old_v = old_v;
    ppu.w2006_delay = 1;
    ppu_half_dot();
    ppu_dot();  // copy lands entering dot 256
    EXPECT_EQ(ppu.v, 0x2A55);
    EXPECT_EQ(ppu.copy_v, 1);
    ppu_half_dot();
    ppu_dot();  // leaving dot 256: the Y increment meets the copy
    EXPECT_EQ(ppu.v, old_v & 0x2A55);
}

// The same conflict from timed CPU writes on a rendered line: the second
// $2006 write is placed so that its copy lands entering dot 255, 256 or 257
// (successive lines give the phases of the CPU cycle against the dots).
// Only the copy entering dot 256 meets the Y increment (v = old v AND new t);
// a dot earlier the increment steps the new v, a dot later the copy replaces
// the incremented v. v is read after the horizontal copy at dot 257.
TEST(PpuRegs, TimedAddressWriteMeetingYIncrement) {
    const u16 t = 0x2A55;
    auto increment_y = [](u16 v) {
        if ((v & 0x7000) != 0x7000) return static_cast<u16>(v + 0x1000);
        unsigned y = (v >> 5) & 31;
        v &= 0x0FFF;
        if (y == 29) {
            y = 0;
            v ^= 0x0800;
        } else {
            y = y == 31 ? 0 : y + 1;
        }
        return static_cast<u16>((v & ~0x03E0u) | (y << 5));
    };
    struct Run {
        unsigned align, region;
    } runs[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {2, 1}};
    for (const Run &r : runs) {
        std::set<unsigned> landings;
        for (unsigned line = 20; line < (r.region ? 30u : 23u); ++line) {
            SCOPED_TRACE(testing::Message() << "align " << r.align << " region " << r.region << " line " << line);
            prig::power(r.align, r.region);
            prig::write(0x2001, 0x08);
            prig::run_frame();
            prig::run_to(line, 200);
            prig::read(0x2002);
            prig::write(0x2006, static_cast<u8>(t >> 8));
            prig::Snapshot snap;
            prig::save(&snap);
            bool found = false;
            for (unsigned i = 0; i < 30 && !found; ++i) {
                prig::restore(snap);
                prig::idle(i);
                hw_cycle_start(0x2006, HW_ACCESS_WRITE);
                hw_write(0x2006, static_cast<u8>(t));
                const unsigned write_line = ppu.scanline, landing = ppu.dot + ppu.w2006_delay;
                const u16 old_v = ppu.v;
                hw_cycle_finish(0);
                if (write_line != line || landing < 255 || landing > 257) continue;
                found = true;
                landings.insert(landing);
                while (ppu.scanline == line && ppu.dot < 258) prig::idle();
                ASSERT_EQ(ppu.scanline, line);
                ASSERT_LT(ppu.dot, 320);  // before the next line's fetches step coarse X
                const u16 earlier = increment_y(t), met = old_v & t & 0x7FFF, later = t;
                ASSERT_NE(met, earlier);
                ASSERT_NE(met, later);
                u16 expected = landing == 255 ? earlier : landing == 256 ? met : later;
                expected = static_cast<u16>((expected & 0x7BE0) | (t & 0x041F));
                EXPECT_EQ(ppu.v, expected) << "copy landing entering dot " << landing << ", old v " << std::hex
                                           << old_v;
            }
            // A PAL cycle is 3.2 dots: some lines step over all three.
            if (!r.region) {
                EXPECT_TRUE(found);
            }
        }
        // The lines reach all three landing dots.
        EXPECT_EQ(landings.size(), 3u) << "align " << r.align << " region " << r.region;
    }
}

}  // namespace
