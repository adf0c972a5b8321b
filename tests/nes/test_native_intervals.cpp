// Native intervals and idle-loop waits on the whole machine: a driver steps
// the CPU the way translated code is entered (each step wrapped in
// hw_native_begin_checked_rom / hw_native_end, ROM data reads and fetches of
// the loads it handles itself counted by the interval rules, idle loops
// handed to the wait entry points). Runs with intervals and waits must leave
// the same machine at every frame end as runs without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_native.h"
#include "nes/hw_ppu.h"
#include "nes/hw_profiler.h"
#include "nes/hw_wait.h"
#include "tests/child_process.h"
#include "tests/nes/ines_builder.h"
#include "tests/slurp.h"

namespace {

std::vector<u8> program() { return slurp_bytes(NATIVE_IV_BIN); }

struct Driver {
    bool intervals = false;
    bool waits = false;
};

u64 g_masked_steps = 0;

inline u8 rom(u16 a) { return hw_cart.prg_data[hw_cart.prg_off[(a >> 12) & 7] | (a & 0x0FFFu)]; }

inline bool pending() { return cpu.nmi_pending || cpu.irq_pending || cpu.reset_pending; }

// One access of translated code: counted in an interval when one can open,
// else an ordinary bus cycle (with the interpreter's poll on the last one).
u8 access_read(u16 a, u8 value, u8 kind, int poll) {
    if (hw_native_try()) {
        hw_native_count(a, value, kind);
        return value;
    }
    if (kind == 3) {
        if (hr_pc_active) hr_fetch_pc(a);
        hw_cycle_start(a, HW_ACCESS_FETCH_INTERP);
        const u8 v = hw_read(a);
        hw_cycle_finish(0);
        return v;
    }
    return cpu_read(a, poll);
}

// LDA abs of program ROM, handled as translated code does.
bool native_lda_abs() {
    const u16 pc = cpu.pc;
    if (pc < 0x8000 || rom(pc) != 0xAD || pending()) return false;
    const u16 a = static_cast<u16>(rom(static_cast<u16>(pc + 1)) | rom(static_cast<u16>(pc + 2)) << 8);
    if (a < 0x8000) return false;
    if (hr_pc_active && hw_native_interval.budget) hr_fetch_pc(pc);
    access_read(pc, 0xAD, 3, CPU_POLL_NONE);
    access_read(static_cast<u16>(pc + 1), static_cast<u8>(a), 1, CPU_POLL_NONE);
    access_read(static_cast<u16>(pc + 2), static_cast<u8>(a >> 8), 1, CPU_POLL_NONE);
    const u8 v = access_read(a, rom(a), 1, CPU_POLL_FULL | CPU_POLL_LAST);
    cpu.a = v;
    cpu.z = v == 0;
    cpu.n = v >> 7;
    cpu.pc = static_cast<u16>(pc + 3);
    return true;
}

// The poll loop shapes: LDA zp or CMP zp (opcode `op`) / BEQ back.
bool poll_at(u16 pc, u8 op, u8 *zp) {
    if (pc < 0x8000 || rom(pc) != op || rom(static_cast<u16>(pc + 2)) != 0xF0 ||
        rom(static_cast<u16>(pc + 3)) != 0xFC)
        return false;
    *zp = rom(static_cast<u16>(pc + 1));
    return true;
}

struct Trace {
    std::vector<u64> hw_hash, mem_hash, interrupts;
    std::vector<std::vector<i16>> samples;
};

void step(Driver &d, Trace &t) {
    if (d.intervals) hw_native_begin_checked_rom();
    const bool due = pending();
    u8 zp;
    if (d.waits && !due && poll_at(cpu.pc, 0xA5, &zp)) {
        if (!cpu_native_wait_zero_poll(cpu.pc, zp, rom(static_cast<u16>(cpu.pc + 4)))) cpu_interp_step();
    } else if (d.waits && !due && poll_at(cpu.pc, 0xC5, &zp)) {
        if (!cpu_native_wait_cmp_poll(cpu.pc, zp, rom(static_cast<u16>(cpu.pc + 4)))) cpu_interp_step();
    } else if (!(d.intervals && native_lda_abs())) {
        cpu_interp_step();
    }
    if (due) t.interrupts.push_back(cyc_cycle_count());
    if (hw_native_interval.irq_watch) ++g_masked_steps;
    if (d.intervals) hw_native_end();
}

// `lists`: the register lists of the board program, written at $0400.
Trace run(unsigned prog, Driver d, int frames, const std::vector<u8> &image, const std::vector<u8> *lists = nullptr) {
    ppu_reference_only = 0;
    EXPECT_TRUE(cyc_load_ines(image.data(), image.size()));
    EXPECT_TRUE(cyc_set_region(0));
    cyc_power_on(1);
    EXPECT_TRUE(cyc_audio_enable(44100));
    cpu_power_on();
    hw.ram[0] = static_cast<u8>(prog);
    if (lists) std::memcpy(hw.ram + 0x400, lists->data(), lists->size());
    cpu_power_on_sequence();
    Trace t;
    for (int f = 0; f < frames; ++f) {
        hw_frame_done = 0;
        while (!hw_frame_done) step(d, t);
        hw_native_flush();
        t.hw_hash.push_back(cyc_hw_state_hash());
        t.mem_hash.push_back(cyc_mem_state_hash());
        std::vector<i16> s(4096);
        s.resize(cyc_audio_read(s.data(), s.size()));
        t.samples.push_back(std::move(s));
    }
    return t;
}

std::vector<u8> image() {
    std::vector<u8> prg = program();
    EXPECT_EQ(prg.size(), 32768u) << NATIVE_IV_BIN;
    ines::Builder b = ines::Builder::ines(1, 2, 0);
    b.prg = prg;
    return b.bytes();
}

class IntervalDifferential : public testing::TestWithParam<unsigned> {};

TEST_P(IntervalDifferential, SameMachineWithAndWithoutIntervals) {
    const std::vector<u8> img = image();
    const unsigned prog = GetParam();
    const Trace slow = run(prog, Driver{false, false}, 8, img);
    const u64 spans0 = hw_native_interval_spans;
    g_masked_steps = 0;
    const u64 entries0 = wait_entries[1], wait_spans0 = wait_spans;
    const Trace fast = run(prog, Driver{true, prog >= 5}, 8, img);
    EXPECT_GT(hw_native_interval_spans, spans0) << "no interval was settled";
    ASSERT_EQ(slow.hw_hash.size(), fast.hw_hash.size());
    for (size_t f = 0; f < slow.hw_hash.size(); ++f) {
        EXPECT_EQ(slow.hw_hash[f], fast.hw_hash[f]) << "frame " << f;
        EXPECT_EQ(slow.mem_hash[f], fast.mem_hash[f]) << "frame " << f;
        EXPECT_EQ(slow.samples[f], fast.samples[f]) << "frame " << f;
    }
    EXPECT_EQ(slow.interrupts, fast.interrupts);
    EXPECT_FALSE(slow.interrupts.empty());
    if (prog == 2) {
        EXPECT_GT(hw.ram[4], 0) << "no IRQ was taken";
        EXPECT_GT(g_masked_steps, 0u) << "no interval ran with the IRQ line masked";
    }
    if (prog >= 5) {
        EXPECT_GT(wait_entries[1], entries0);
        EXPECT_GT(wait_spans, wait_spans0);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, IntervalDifferential, testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u));

void power(const std::vector<u8> &img, unsigned prog, unsigned region = 0) {
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    ASSERT_TRUE(cyc_set_region(region));
    cyc_power_on(0);
    cpu_power_on();
    hw.ram[0] = static_cast<u8>(prog);
    cpu_power_on_sequence();
}

void foreign_observer() {}

TEST(NativeInterval, BlockReasons) {
    const std::vector<u8> img = image();
    power(img, 0);
    EXPECT_EQ(hw_native_interval_block_reason(), nullptr);
    hw_native_begin();
    EXPECT_EQ(hw_native_interval.enabled, 1);
    hw_native_end();

    cyc_trace_enabled = 1;
    EXPECT_STREQ(hw_native_interval_block_reason(), "trace mode (a traced session or netplay trace)");
    hw_native_begin();
    EXPECT_EQ(hw_native_interval.enabled, 0);
    cyc_trace_enabled = 0;

    hw_cart.mapper = 118;
    EXPECT_STREQ(hw_native_interval_block_reason(), "mapper 118 declines: mmc3_variant_a12_deadline_board4_only");
    hw_native_begin();
    EXPECT_EQ(hw_native_interval.enabled, 0);
    EXPECT_EQ(hr_disabled, 4u);
    hw_cart.mapper = 1;

    cyc_cpu_rts_observer = foreign_observer;
    EXPECT_STREQ(hw_native_interval_block_reason(), "unwrapped RTS observer");
    hw_native_begin();
    EXPECT_EQ(hw_native_interval.enabled, 0);
    cyc_cpu_rts_observer = nullptr;

    power(img, 0, 1);
    EXPECT_STREQ(hw_native_interval_block_reason(), "PAL timing");
    hw_native_begin();
    EXPECT_EQ(hw_native_interval.enabled, 0);
    EXPECT_EQ(hr_disabled, 20u);
    // No interval ever opens under PAL.
    Driver d{true, false};
    Trace t;
    const u64 spans = hw_native_interval_spans;
    for (int i = 0; i < 20000; ++i) step(d, t);
    EXPECT_EQ(hw_native_interval_spans, spans);
}

// MMC1 in 4 KiB CHR mode with CHR registers that differ in bits 2-4: PPU
// fetches would switch PRG banks inside the interval, so none opens.
TEST(NativeInterval, Mmc1ChrSplitRefuses) {
    const std::vector<u8> img = image();
    power(img, 0);
    for (int i = 0; i < 3000; ++i) cpu_interp_step();  // past the set-up
    hw_native_begin();
    ASSERT_EQ(hw_native_interval.enabled, 1);
    hw_cart.ctrl |= 0x10;
    hw_cart.chr0 = 0x00;
    hw_cart.chr1 = 0x10;
    bool opened = false;
    for (int i = 0; i < 200 && !opened; ++i) {
        opened = hw_native_prepare();
        if (!opened && hr_refusal != 4) {
            hw_native_flush();
            hw_cycle_start(0, HW_ACCESS_RAM_READ);
            hw_read(0);
            hw_cycle_finish(0);
        }
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(hr_refusal, 4u);
    EXPECT_EQ(hw_native_interval_limit(), 0u);
    hw_cart.chr1 = 0x01;  // differ only in bit 0: no PRG lines switch
    for (int i = 0; i < 2000 && !opened; ++i) {
        opened = hw_native_prepare();
        if (!opened) {
            hw_cycle_start(0, HW_ACCESS_RAM_READ);
            hw_read(0);
            hw_cycle_finish(0);
        }
    }
    EXPECT_TRUE(opened);
    hw_native_end();
}

// The zero-poll wait: with the NMI about 100 cycles away the batch stops
// short of it and single iterations take the NMI on the cycle of the plain
// loop; the decline reasons.
TEST(IdleWait, DeclinesAndNmiTiming) {
    const std::vector<u8> img = image();
    // Find the poll loop of program 5.
    u16 p = 0;
    power(img, 5);
    for (u32 a = 0x8000; a < 0xFFF0 && !p; ++a) {
        u8 zp;
        if (poll_at(static_cast<u16>(a), 0xA5, &zp) && zp == 0x01) p = static_cast<u16>(a);
    }
    ASSERT_NE(p, 0);
    ASSERT_LE(p & 0xFF, 251) << "the loop must not cross a page";
    const u8 b = rom(static_cast<u16>(p + 4));

    auto attempts = [] { return wait_attempts[1]; };
    // Without intervals enabled: declined (intervals_disabled).
    power(img, 5);
    hw.ram[1] = 0;
    const u64 d0 = wait_declines[1][2];
    EXPECT_FALSE(cpu_native_wait_zero_poll(p, 0x01, b));
    EXPECT_EQ(wait_declines[1][2], d0 + 1);
    hw_native_begin();
    // A byte already set: exiting.
    hw.ram[1] = 5;
    const u64 e0 = wait_declines[1][8];
    EXPECT_FALSE(cpu_native_wait_zero_poll(p, 0x01, b));
    EXPECT_EQ(wait_declines[1][8], e0 + 1);
    hw.ram[1] = 0;
    // A loop whose branch would cross a page: pc_bounds.
    const u64 b0 = wait_declines[1][1];
    EXPECT_FALSE(cpu_native_wait_zero_poll(0x80FC, 0x01, b));
    EXPECT_EQ(wait_declines[1][1], b0 + 1);
    const u64 j0 = wait_declines[0][1];
    cpu_native_wait_jump(0x80FE, 0x80);
    EXPECT_EQ(wait_declines[0][1], j0 + 1);
    // Waits off by the session.
    cyc_native_wait_select(false);
    const u64 s0 = wait_declines[1][0];
    EXPECT_FALSE(cpu_native_wait_zero_poll(p, 0x01, b));
    EXPECT_EQ(wait_declines[1][0], s0 + 1);
    cyc_native_wait_select(true);
    hw_native_end();
    EXPECT_GT(attempts(), 0u);

    // NMI timing: run to the loop, then to 100 cycles before the NMI (found
    // by a plain run), and compare the NMI entry cycle with and without the
    // wait.
    u64 nmi_cycle[2] = {0, 0};
    for (int with_wait = 0; with_wait < 2; ++with_wait) {
        power(img, 5);
        hw_frame_done = 0;
        while (!hw_frame_done) cpu_interp_step();  // first frame: set-up
        hw_frame_done = 0;
        while (cpu.pc != p) cpu_interp_step();
        hw.ram[1] = 0;
        // Plain steps until about 100 cycles before the vertical blank.
        const u64 target = with_wait ? nmi_cycle[0] - 100 : 0;
        while (with_wait && cyc_cycle_count() + 8 < target) cpu_interp_step();
        while (cpu.pc != p) cpu_interp_step();
        const u64 spans = wait_spans;
        for (;;) {
            const bool due = pending();
            if (due) {
                cpu_interp_step();
                nmi_cycle[with_wait] = cyc_cycle_count();
                break;
            }
            if (with_wait && cpu.pc == p) {
                hw_native_begin_checked_rom();
                EXPECT_TRUE(cpu_native_wait_zero_poll(p, 0x01, b));
                hw_native_end();
                hw_frame_done = 0;  // the frame loop starts the next frame
            } else {
                cpu_interp_step();
            }
        }
        if (with_wait) {
            EXPECT_GT(wait_spans, spans);
        }
    }
    EXPECT_EQ(nmi_cycle[0], nmi_cycle[1]);
}

// ZUVUDOZ_WAIT_REPORT: one line on stderr at exit once a wait was attempted.
TEST(IdleWait, ReportLineAtExit) {
    const std::string out = child_stream(2, [] {
        setenv("ZUVUDOZ_WAIT_REPORT", "", 1);
        cpu_native_wait_jump(0x80FE, 0x80);  // declined, but attempted
    });
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "native_wait: cycles=%llu iterations=%llu spans=%llu jump_attempts=%llu poll_attempts=%llu "
                  "copy_attempts=%llu jump_entries=%llu poll_entries=%llu copy_entries=%llu\n",
                  static_cast<unsigned long long>(wait_cycles), static_cast<unsigned long long>(wait_iterations),
                  static_cast<unsigned long long>(wait_spans), static_cast<unsigned long long>(wait_attempts[0] + 1),
                  static_cast<unsigned long long>(wait_attempts[1]), static_cast<unsigned long long>(wait_attempts[2]),
                  static_cast<unsigned long long>(wait_entries[0]), static_cast<unsigned long long>(wait_entries[1]),
                  static_cast<unsigned long long>(wait_entries[2]));
    EXPECT_EQ(out, expected);
}

// --- Every board that counts CPU cycles -----------------------------------------------

struct BoardCase {
    const char *name;
    unsigned mapper, submapper;
    unsigned prg16k, chr8k;
    // Register writes: set-up, then the IRQ handler's acknowledge / re-arm.
    std::vector<std::pair<u16, u8>> setup, ack;
    const char *decline;  // the board's refusal text, or null
};

std::vector<BoardCase> board_cases() {
    const std::vector<std::pair<u16, u8>> bandai_setup = {{0x800B, 0x00}, {0x800C, 0x10}, {0x800A, 0x01}};
    const std::vector<std::pair<u16, u8>> bandai_ack = {{0x800A, 0x01}};
    return {
        {"Bandai16", 16, 0, 2, 1, bandai_setup, bandai_ack, nullptr},
        {"Bandai159", 159, 0, 2, 1, bandai_setup, bandai_ack, nullptr},
        // Jaleco SS88006: 16-bit and 8-bit counter widths.
        {"Jaleco16bit", 18, 0, 2, 1,
         {{0xE000, 0}, {0xE001, 0}, {0xE002, 0}, {0xE003, 1}, {0xF000, 0}, {0xF001, 0x01}}, {{0xF000, 0}}, nullptr},
        {"Jaleco8bit", 18, 0, 2, 1,
         {{0xE000, 0}, {0xE001, 0}, {0xE002, 0}, {0xE003, 1}, {0xF000, 0}, {0xF001, 0x05}}, {}, nullptr},
        // Namco 163: count $7000 up to $7FFF, with its sound running.
        {"Namco163", 19, 0, 2, 1, {{0x5000, 0x00}, {0x5800, 0xF0}, {0xF800, 0xFF}, {0x4800, 0x0F}},
         {{0x5000, 0x00}, {0x5800, 0xF0}}, nullptr},
        // VRC4 in cycle mode (21) and scanline mode (23, 25: other address lines).
        {"Vrc4Cycle", 21, 0, 2, 1, {{0xF000, 0x0}, {0xF002, 0x0}, {0xF004, 0x07}}, {{0xF006, 0}}, nullptr},
        {"Vrc4Scanline23", 23, 0, 2, 1, {{0xF000, 0x0}, {0xF001, 0xF}, {0xF002, 0x03}}, {{0xF003, 0}}, nullptr},
        {"Vrc4Scanline25", 25, 0, 2, 1, {{0xF000, 0x8}, {0xF002, 0xE}, {0xF001, 0x03}}, {{0xF003, 0}}, nullptr},
        // VRC6 with a pulse sounding; 26 swaps A0 and A1.
        {"Vrc6Cycle", 24, 0, 2, 1,
         {{0x9000, 0x3F}, {0x9001, 0x40}, {0x9002, 0x80}, {0xF000, 0x80}, {0xF001, 0x07}}, {{0xF002, 0}}, nullptr},
        {"Vrc6Scanline26", 26, 0, 2, 1, {{0xB000, 0x20}, {0xB002, 0x40}, {0xB001, 0x80}, {0xF000, 0xF8}, {0xF002, 0x03}},
         {{0xF001, 0}}, nullptr},
        // VRC7 with a channel keyed on.
        {"Vrc7", 85, 0, 2, 1,
         {{0x9010, 0x10}, {0x9030, 0x80}, {0x9010, 0x30}, {0x9030, 0x10}, {0x9010, 0x20}, {0x9030, 0x1C},
          {0xE010, 0x00}, {0xF000, 0x07}},
         {{0xF010, 0}}, nullptr},
        {"Ntdec2722", 40, 0, 4, 1, {{0xA000, 0}}, {{0x8000, 0}, {0xA000, 0}}, nullptr},
        {"IremH3001", 65, 0, 2, 1, {{0x9005, 0x10}, {0x9006, 0x00}, {0x9004, 0}, {0x9003, 0x80}}, {{0x9004, 0}},
         nullptr},
        {"Sunsoft3", 67, 0, 2, 1, {{0xC800, 0x10}, {0xC800, 0x00}, {0xD800, 0x10}},
         {{0x8000, 0}, {0xC800, 0x10}, {0xC800, 0x00}, {0xD800, 0x10}}, nullptr},
        // FME-7 with the 5B's channel A sounding.
        {"Fme7", 69, 0, 2, 1,
         {{0xC000, 0x08}, {0xE000, 0x0F}, {0xC000, 0x00}, {0xE000, 0x80}, {0xC000, 0x07}, {0xE000, 0x3E},
          {0x8000, 0x0E}, {0xA000, 0x00}, {0x8000, 0x0F}, {0xA000, 0x10}, {0x8000, 0x0D}, {0xA000, 0x81}},
         {{0x8000, 0x0D}, {0xA000, 0x81}}, nullptr},
        {"Vrc3Wide", 73, 0, 2, 0, {{0x8000, 0}, {0x9000, 0}, {0xA000, 0}, {0xB000, 0xF}, {0xC000, 0x03}},
         {{0xD000, 0}}, nullptr},
        {"Vrc3Narrow", 73, 0, 2, 0, {{0x8000, 0}, {0x9000, 0}, {0xA000, 0}, {0xB000, 0xF}, {0xC000, 0x07}},
         {{0xD000, 0}}, nullptr},
        // Boards that refuse intervals.
        {"Mmc5", 5, 0, 2, 1, {{0x5209, 0}}, {}, "mmc5_scanline_detector_samples_ppu_reads"},
        {"Tc0690", 48, 0, 2, 1, {}, {}, "tc0690_a12_counter_with_cpu_delay"},
        {"Rambo1Cpu", 64, 0, 2, 1, {{0xC000, 0x40}, {0xC001, 0x01}, {0xE001, 0}}, {{0xE000, 0}, {0xE001, 0}},
         "rambo1_a12_and_cpu_cycle_counter"},
        {"Rambo1_158", 158, 0, 2, 1, {}, {}, "rambo1_a12_and_cpu_cycle_counter"},
        {"BaJump2", 153, 0, 2, 0, {}, {}, "bandai_ppu_address_selects_prg"},
        {"Datach", 157, 0, 2, 0, {}, {}, "bandai_ppu_address_selects_prg"},
    };
}

std::vector<u8> board_image(const BoardCase &c) {
    std::ifstream in(NATIVE_BOARD_BIN, std::ios::binary);
    const std::vector<u8> code(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(code.size(), 8192u);
    ines::Builder b = c.submapper ? ines::Builder::nes2(c.mapper, c.submapper, c.prg16k, c.chr8k)
                                  : ines::Builder::ines(c.mapper, c.prg16k, c.chr8k);
    for (size_t at = 0; at + code.size() <= b.prg.size(); at += code.size())
        std::copy(code.begin(), code.end(), b.prg.begin() + static_cast<long>(at));
    return b.bytes();
}

std::vector<u8> board_lists(const BoardCase &c) {
    std::vector<u8> l(0x100, 0);
    size_t at = 0;
    for (auto [a, v] : c.setup) {
        l[at++] = static_cast<u8>(a);
        l[at++] = static_cast<u8>(a >> 8);
        l[at++] = v;
    }
    at = 0x80;
    for (auto [a, v] : c.ack) {
        l[at++] = static_cast<u8>(a);
        l[at++] = static_cast<u8>(a >> 8);
        l[at++] = v;
    }
    return l;
}

class BoardIntervals : public testing::TestWithParam<BoardCase> {};

// The board sees every counted cycle: the same IRQ entry cycles, machine
// hashes and samples with intervals as without; intervals open unless the
// board declines.
TEST_P(BoardIntervals, SameIrqsWithAndWithoutIntervals) {
    const BoardCase &c = GetParam();
    const std::vector<u8> img = board_image(c);
    const std::vector<u8> lists = board_lists(c);
    const Trace slow = run(0, Driver{false, false}, 6, img, &lists);
    const u8 slow_irqs = hw.ram[4];
    const u64 spans0 = hw_native_interval_spans;
    const Trace fast = run(0, Driver{true, false}, 6, img, &lists);
    if (c.decline) {
        EXPECT_EQ(hw_native_interval_spans, spans0);
        char reason[96];
        std::snprintf(reason, sizeof reason, "mapper %u declines: %s", c.mapper, c.decline);
        EXPECT_STREQ(hw_native_interval_block_reason(), reason);
    } else {
        EXPECT_GT(hw_native_interval_spans, spans0) << "no interval was settled";
        EXPECT_EQ(hw_native_interval_block_reason(), nullptr);
        EXPECT_GT(slow_irqs, 2) << "the board's IRQ never fired";
    }
    EXPECT_EQ(hw.ram[4], slow_irqs);
    EXPECT_EQ(slow.interrupts, fast.interrupts);
    ASSERT_EQ(slow.hw_hash.size(), fast.hw_hash.size());
    for (size_t f = 0; f < slow.hw_hash.size(); ++f) {
        EXPECT_EQ(slow.hw_hash[f], fast.hw_hash[f]) << "frame " << f;
        EXPECT_EQ(slow.mem_hash[f], fast.mem_hash[f]) << "frame " << f;
        EXPECT_EQ(slow.samples[f], fast.samples[f]) << "frame " << f;
    }
    // The deferred APU mode is off wherever the board adds sound.
    if (hw_cart_has_expansion_audio(c.mapper)) {
        EXPECT_EQ(operation_eligible, 0);
        EXPECT_STREQ(operation_decline, "board");
        testing::internal::CaptureStdout();
        hr_apu_print();
        const std::string out = testing::internal::GetCapturedStdout();
        char line[96];
        std::snprintf(line, sizeof line, "HR_apu_operation built=1 eligible=0 active=0 decline=board board=%u\n",
                      c.mapper);
        EXPECT_NE(out.find(line), std::string::npos) << out;
    } else {
        EXPECT_EQ(operation_eligible, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardIntervals, testing::ValuesIn(board_cases()),
                         [](const testing::TestParamInfo<BoardCase> &i) { return std::string(i.param.name); });

// VRC4 in scanline mode with the counter at 254 and a full prescaler: the
// board limits an interval opened now to 226 cycles, and running it leaves
// the IRQ still ahead.
TEST(BoardIntervals, Vrc4DeadlineEndToEnd) {
    BoardCase c{"Vrc4", 21, 0, 2, 1, {}, {}, nullptr};
    const std::vector<u8> img = board_image(c);
    const std::vector<u8> lists = board_lists(c);
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    ASSERT_TRUE(cyc_set_region(0));
    cyc_power_on(1);
    cpu_power_on();
    std::memcpy(hw.ram + 0x400, lists.data(), lists.size());
    cpu_power_on_sequence();
    // Past the set-up (rendering and NMI on, IRQs enabled), into vertical blank's end.
    hw_frame_done = 0;
    while (!hw_frame_done) cpu_interp_step();
    hw_frame_done = 0;
    while (!hw_frame_done) cpu_interp_step();
    for (int i = 0; i < 100; ++i) cpu_interp_step();  // the NMI handler has returned
    hw_cart.irq_enable = 1;
    hw_cart.irq_mode = 0;  // scanline mode
    hw_cart.irq_counter = 254;
    hw_cart.irq_prescaler = 341;
    hw_cart.irq_out = 0;
    cpu.i = 1;
    hw_native_begin();
    ASSERT_EQ(hw_native_interval.enabled, 1);
    EXPECT_EQ(hw_cart_native_deadline(), 226u);
    // In vertical blank nothing else limits the interval more.
    EXPECT_EQ(hw_native_interval_limit(), 226u);
    ASSERT_TRUE(hw_native_prepare());
    const i32 budget = hw_native_interval.budget;
    ASSERT_EQ(budget, 226);
    // Count the whole budget, settle, and the IRQ is still ahead.
    const u64 start = cyc_cycle_count();
    for (i32 i = 0; i < budget; ++i) hw_native_count(0x8000, 0, 1);
    hw_native_flush();
    EXPECT_EQ(cyc_cycle_count(), start + static_cast<u64>(budget));
    EXPECT_EQ(hw_cart.irq_out, 0);
    EXPECT_EQ(hw_cart.irq_counter, 255);
    // The prescaler runs out on cycles 114 and 228: the IRQ is two cycles on.
    int more = 0;
    while (!hw_cart.irq_out && more < 10) {
        hw_cycle_start(0, HW_ACCESS_RAM_READ);
        hw_read(0);
        hw_cycle_finish(0);
        ++more;
    }
    EXPECT_EQ(more, 2);
    hw_native_end();
}

}  // namespace
