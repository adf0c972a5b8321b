// The deferred mode and the constant-output spans against single cycles:
// identical APU record, "AOUT" payload and samples.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nes/cpu6502.h"
#include "tests/nes/apu_test_util.h"

namespace {

struct Snapshot {
    u64 cycles;
    u16 pc;
    std::vector<u8> record;
    std::vector<u8> aout;
    std::vector<i16> samples;
    bool operator==(const Snapshot &o) const {
        return cycles == o.cycles && pc == o.pc && record == o.record && aout == o.aout && samples == o.samples;
    }
};

constexpr u64 FRAME = 29781;

// Runs the mixed-channel program for `frames` frames and snapshots the APU
// at the first instruction boundary of every frame.
std::vector<Snapshot> run_program(bool fast, int mode, int frames) {
    rig::reset_all();
    std::ifstream f(APU_MIX_BIN, std::ios::binary);
    std::vector<u8> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(image.size(), 32768u);
    dbl_prg = image;
    cyc_set_region(0);
    cyc_power_on(0);
    EXPECT_EQ(cyc_apu_operation_select(fast), 1);
    apu_spans_allowed = fast ? 1 : 0;
    apu_set_audio_synthesis(mode);
    apu_audio_enable(true, 44100);
    hw_set_controller(0, 0x5A);
    cpu_power_on();
    cpu_power_on_sequence();
    std::vector<Snapshot> out;
    for (int k = 1; k <= frames; ++k) {
        while (hw.cycles < k * FRAME) cpu_interp_step();
        Snapshot s;
        s.cycles = hw.cycles;
        s.pc = cpu.pc;
        s.record = apt::record_bytes();
        s.aout = apt::aout_bytes();
        s.samples.resize(4096);
        s.samples.resize(apu_audio_read(s.samples.data(), s.samples.size()));
        out.push_back(std::move(s));
    }
    return out;
}

class DeferredVersusSingle : public ::testing::TestWithParam<int> {};

TEST_P(DeferredVersusSingle, IdenticalAtEveryFrameEnd) {
    const int frames = 40;
    std::vector<Snapshot> slow = run_program(false, GetParam(), frames);
    EXPECT_EQ(apu_native_event_spans, 0u);
    std::vector<Snapshot> fast = run_program(true, GetParam(), frames);
    EXPECT_GT(apu_native_event_spans, 100u);
    EXPECT_GT(apu_native_event_cycles, 100000u);
    ASSERT_EQ(slow.size(), fast.size());
    size_t sounding = 0;
    for (size_t i = 0; i < slow.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slow[i].cycles, fast[i].cycles);
        EXPECT_EQ(slow[i].pc, fast[i].pc);
        EXPECT_EQ(slow[i].record, fast[i].record);
        EXPECT_EQ(slow[i].aout, fast[i].aout);
        EXPECT_EQ(slow[i].samples, fast[i].samples);
        for (i16 v : slow[i].samples) sounding += v != 0;
    }
    EXPECT_GT(sounding, 10000u);  // the comparison is over real sound
    // The program reached its frame IRQ handler and DMC fetches.
    EXPECT_GT(hw.ram[2], 10);
}

INSTANTIATE_TEST_SUITE_P(Modes, DeferredVersusSingle, ::testing::Values(0, 1));

// Native-interval batches (deferred mode off, and on) against single
// cycles, driven by a scripted series of register writes.
struct ScriptWrite {
    u32 gap;
    u16 address;
    u8 value;
};

std::vector<ScriptWrite> script() {
    std::vector<ScriptWrite> s;
    u32 x = 12345;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return (x >> 16) & 0x7FFF;
    };
    const u16 regs[] = {0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x4008,
                        0x400A, 0x400B, 0x400C, 0x400E, 0x400F, 0x4011, 0x4015, 0x4017};
    for (int i = 0; i < 600; ++i) {
        u16 a = regs[next() % (sizeof regs / sizeof regs[0])];
        u8 v = static_cast<u8>(next());
        if (a == 0x4015) v &= 0x0F;  // no DMC: nothing serves its DMA here
        if (a == 0x4017) v &= 0xC0;
        if (a == 0x400E) v |= 0x04;  // audible noise periods
        if (a == 0x4001 || a == 0x4005) v &= 0x7F;
        u32 gap = (next() % 8 == 0) ? next() % 8 : 200 + next() % 4000;
        s.push_back({gap, a, v});
    }
    return s;
}

enum class Drive { single, batch, deferred };

std::vector<Snapshot> run_script(Drive drive, int mode) {
    apt::fresh(0, drive == Drive::deferred);
    apu_set_audio_synthesis(mode);
    apu_audio_enable(true, 48000);
    apu_set_audio_synthesis(0);
    std::vector<Snapshot> out;
    int i = 0;
    for (const ScriptWrite &w : script()) {
        if (drive == Drive::single) {
            for (u32 c = 0; c < w.gap; ++c) apu_cycle();
        } else {
            apu_native_interval_run(w.gap);
        }
        apu_write(w.address, w.value);
        if (++i % 50 == 0) {
            Snapshot s;
            s.cycles = 0;
            s.pc = 0;
            s.record = apt::record_bytes();
            s.aout = apt::aout_bytes();
            s.samples.resize(40000);
            s.samples.resize(apu_audio_read(s.samples.data(), s.samples.size()));
            out.push_back(std::move(s));
        }
    }
    return out;
}

class BatchVersusSingle : public ::testing::TestWithParam<int> {};

TEST_P(BatchVersusSingle, IdenticalAtEveryCheckpoint) {
    std::vector<Snapshot> single = run_script(Drive::single, GetParam());
    for (Drive d : {Drive::batch, Drive::deferred}) {
        SCOPED_TRACE(d == Drive::batch ? "batch" : "deferred");
        std::vector<Snapshot> fast = run_script(d, GetParam());
        EXPECT_GT(apu_native_event_spans, 50u);
        ASSERT_EQ(single.size(), fast.size());
        for (size_t i = 0; i < single.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(single[i].record, fast[i].record);
            EXPECT_EQ(single[i].aout, fast[i].aout);
            EXPECT_EQ(single[i].samples, fast[i].samples);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BatchVersusSingle, ::testing::Values(0, 1));

// Spans against single cycles on the bus, with the output stage off (the
// channels stand still) and on: register-write sequences whose every
// observable result (the cycles at which the IRQ line changes, each $4015
// read and the whole record at the end) must match.
struct BusOp {
    char kind;  // 'w' write, 'i' idle cycles, 'r' read $4015
    u16 address;
    u32 value;  // the byte written, or the idle cycles
};

struct BusCase {
    const char *name;
    std::vector<BusOp> ops;
};

struct BusResult {
    std::vector<u64> irq_edges;
    std::vector<u8> status_reads;
    std::vector<u8> record;
    u64 end_cycle = 0;  // sprite DMA stalls of the wrong length move it
};

std::vector<BusCase> bus_cases() {
    auto reads = [](u32 gap, int count) {
        std::vector<BusOp> v;
        for (int i = 0; i < count; ++i) {
            v.push_back({'i', 0, gap});
            v.push_back({'r', 0x4015, 0});
        }
        return v;
    };
    auto join = [](std::vector<BusOp> a, const std::vector<BusOp> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<BusOp> lengths = {{'w', 0x4015, 0x0F}, {'w', 0x4000, 0x10}, {'w', 0x4003, 0x18},
                                        {'w', 0x4004, 0x30}, {'w', 0x4007, 0x08}, {'w', 0x4008, 0x01},
                                        {'w', 0x400B, 0x28}, {'w', 0x400C, 0x10}, {'w', 0x400F, 0x10}};
    return {
        {"four_step_irq_acknowledged", join(join({{'w', 0x4017, 0x00}}, lengths), reads(9001, 14))},
        {"four_step_irq_never_read", join({{'w', 0x4017, 0x00}, {'i', 0, 100000}}, reads(1, 1))},
        {"four_step_inhibited_lengths_run_out", join(join({{'w', 0x4017, 0x40}}, lengths), reads(3001, 120))},
        {"five_step_immediate_clock_and_halts",
         join(join(join({{'w', 0x4017, 0xC0}}, lengths), reads(7001, 6)),
              join({{'w', 0x4000, 0x30}, {'w', 0x4008, 0x80}, {'w', 0x4017, 0x80}}, reads(5003, 10)))},
        {"halt_released_mid_frame",
         join(join(join({{'w', 0x4017, 0x40}, {'w', 0x4000, 0x20}, {'w', 0x4015, 0x01}, {'w', 0x4003, 0x00}},
                        reads(20000, 3)),
                   {{'w', 0x4000, 0x00}}),
              reads(4001, 50))},
        {"length_reload_at_the_half_clock",
         join({{'w', 0x4017, 0x40}, {'w', 0x4015, 0x0F}, {'i', 0, 14905}, {'w', 0x4003, 0x08}, {'i', 0, 3},
               {'w', 0x4007, 0x08}, {'i', 0, 3}, {'w', 0x400F, 0x08}},
              reads(2999, 30))},
        {"dmc_one_shot_irq",
         join({{'w', 0x4017, 0x40}, {'w', 0x4010, 0x8F}, {'w', 0x4012, 0x00}, {'w', 0x4013, 0x01},
               {'w', 0x4015, 0x10}},
              reads(1777, 20))},
        {"dmc_loop_then_stopped",
         join(join({{'w', 0x4017, 0x40}, {'w', 0x4010, 0x4C}, {'w', 0x4011, 0x40}, {'w', 0x4012, 0x10},
                    {'w', 0x4013, 0x02}, {'w', 0x4015, 0x1F}},
                   reads(6007, 12)),
              join({{'w', 0x4015, 0x00}, {'w', 0x4010, 0x80}}, reads(5001, 6)))},
        {"dmc_slow_loop_with_frame_irq",
         join({{'w', 0x4017, 0x00}, {'w', 0x4010, 0x40}, {'w', 0x4013, 0x00}, {'w', 0x4015, 0x10}},
              reads(12345, 10))},
        {"sequencer_restarted_mid_frame",
         join({{'w', 0x4017, 0x00}, {'i', 0, 12345}, {'w', 0x4017, 0x80}, {'i', 0, 999}, {'w', 0x4017, 0x00},
               {'i', 0, 29827}, {'w', 0x4017, 0x00}, {'i', 0, 30000}},
              reads(2000, 10))},
        // Sprite DMAs started on both halves of a cycle, with the frame IRQ
        // running and then with a looping sample whose fetches fall inside them.
        {"sprite_dma_with_frame_irq",
         join(join({{'w', 0x4017, 0x00}, {'w', 0x4014, 0x02}}, reads(700, 3)),
              join({{'i', 0, 1}, {'w', 0x4014, 0x03}}, reads(9001, 5)))},
        {"sprite_dma_with_a_looping_sample",
         join(join({{'w', 0x4017, 0x00}, {'w', 0x4010, 0x4F}, {'w', 0x4012, 0x00}, {'w', 0x4013, 0x01},
                    {'w', 0x4015, 0x1F}, {'w', 0x4014, 0x02}},
                   reads(601, 4)),
              join({{'i', 0, 1}, {'w', 0x4014, 0x03}, {'i', 0, 300}, {'w', 0x4014, 0x04}}, reads(3001, 12)))},
        // A one-byte sample at the fastest rate, then a long silence of
        // output clocks; restarted, its IRQ time depends on the bit count
        // those clocks left.
        {"dmc_silent_clocks_then_restart",
         join(join({{'w', 0x4017, 0x40}, {'w', 0x4010, 0x8F}, {'w', 0x4012, 0x00}, {'w', 0x4013, 0x00},
                    {'w', 0x4015, 0x10}},
                   reads(20011, 6)),
              join({{'w', 0x4015, 0x10}, {'i', 0, 3}, {'w', 0x4010, 0x8E}}, reads(4999, 8)))},
    };
}

BusResult run_bus_case(const BusCase &c, bool fast, bool output) {
    apt::fresh(0, fast);
    apu_spans_allowed = fast ? 1 : 0;
    apu_audio_enable(output, 48000);
    BusResult r;
    u8 line = hw.irq_line;
    auto sample = [&] {
        if (hw.irq_line != line) {
            line = hw.irq_line;
            r.irq_edges.push_back(hw.cycles);
        }
    };
    for (const BusOp &op : c.ops) {
        if (op.kind == 'w') apt::bus_write(op.address, static_cast<u8>(op.value));
        if (op.kind == 'r') r.status_reads.push_back(apt::bus_read(0x4015));
        for (u32 i = 0; op.kind == 'i' && i < op.value; ++i) {
            apt::idle(1);
            sample();
        }
        sample();
    }
    r.record = apt::record_bytes();
    r.end_cycle = hw.cycles;
    apu_audio_enable(false, 48000);
    return r;
}

TEST(ApuBusSpans, SameIrqsReadsAndRecordAsSingleCycles) {
    for (bool output : {false, true}) {
        for (const BusCase &c : bus_cases()) {
            SCOPED_TRACE(std::string(c.name) + (output ? " with output" : " without output"));
            const BusResult single = run_bus_case(c, false, output);
            EXPECT_EQ(apu_native_event_spans, 0u);
            const BusResult spans = run_bus_case(c, true, output);
            EXPECT_GT(apu_native_event_spans, 0u);
            EXPECT_EQ(single.irq_edges, spans.irq_edges);
            EXPECT_EQ(single.status_reads, spans.status_reads);
            EXPECT_EQ(single.record, spans.record);
            EXPECT_EQ(single.end_cycle, spans.end_cycle);
        }
    }
}

// The sequences reach what they are named for: a frame IRQ, a DMC IRQ, a
// looping sample still playing, lengths that ran out and ones a halt kept.
TEST(ApuBusSpans, SequencesReachTheirCases) {
    auto find = [](const char *name) {
        for (const BusCase &c : bus_cases())
            if (std::string(c.name) == name) return run_bus_case(c, true, false);
        ADD_FAILURE() << name;
        return BusResult{};
    };
    EXPECT_FALSE(find("four_step_irq_acknowledged").irq_edges.empty());
    EXPECT_FALSE(find("dmc_one_shot_irq").irq_edges.empty());
    // Raised, cleared by the restart, raised again by the second byte.
    EXPECT_EQ(find("dmc_silent_clocks_then_restart").irq_edges.size(), 3u);
    EXPECT_FALSE(find("sprite_dma_with_a_looping_sample").irq_edges.empty());
    EXPECT_TRUE(find("four_step_inhibited_lengths_run_out").irq_edges.empty());
    const BusResult loop = find("dmc_loop_then_stopped");
    ASSERT_EQ(loop.status_reads.size(), 18u);
    EXPECT_EQ(loop.status_reads[11] & 0x10, 0x10);  // still playing before the stop
    EXPECT_EQ(loop.status_reads[17] & 0x10, 0x00);
    const BusResult run_out = find("four_step_inhibited_lengths_run_out");
    EXPECT_EQ(run_out.status_reads.front() & 0x0F, 0x0F);
    EXPECT_EQ(run_out.status_reads.back() & 0x0F, 0x02);  // pulse 2 held by its halt
    const BusResult halted = find("halt_released_mid_frame");
    EXPECT_EQ(halted.status_reads[2] & 0x01, 0x01);  // held by the halt
    EXPECT_EQ(halted.status_reads.back() & 0x01, 0x00);
}

TEST(ApuIntervals, LimitEndsBeforeTheDmcRequest) {
    apt::fresh();
    apt::bus_write(0x4017, 0x40);
    apt::bus_write(0x4010, 0x0F);
    apt::bus_write(0x4013, 0x10);
    apt::bus_write(0x4015, 0x10);
    apt::idle(40);  // first byte fetched
    ASSERT_TRUE(apt::state().dmc_have_buffer);
    ASSERT_TRUE(apu_native_interval_ready());
    u32 n = apu_native_interval_limit(100000);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, 100000u);
    apu_native_interval_run(n);
    EXPECT_EQ(apt::state().dmc_dma, 0);
    apu_cycle();
    EXPECT_EQ(apt::state().dmc_dma, 1);
    EXPECT_EQ(hr_apu_block_reason(), 2);
    EXPECT_FALSE(apu_native_interval_ready());
}

TEST(ApuIntervals, ReadinessAndBlockReasons) {
    apt::fresh();
    EXPECT_FALSE(apu_native_interval_ready());  // 4-step with interrupts allowed
    EXPECT_EQ(hr_apu_block_reason(), 3);
    apt::bus_write(0x4017, 0x40);
    EXPECT_TRUE(apu_native_interval_ready());
    EXPECT_EQ(hr_apu_block_reason(), 4);
    apt::bus_write(0x4014, 0x02);
    EXPECT_FALSE(apu_native_interval_ready());
    EXPECT_EQ(hr_apu_block_reason(), 1);
    // Frame IRQ already asserted, nothing else pending: masked intervals.
    apt::fresh();
    apt::bus_write(0x4017, 0x00);
    while (!hw.irq_line) apt::idle(1);
    apt::idle(5);
    EXPECT_TRUE(apu_native_masked_irq_ready());
    apt::bus_read(0x4015);
    EXPECT_FALSE(apu_native_masked_irq_ready());
}

}  // namespace
