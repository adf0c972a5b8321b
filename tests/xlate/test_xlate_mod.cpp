// The mod engine interface over translated code (the coverage cartridge):
// payload patches that keep translated code running or are refused,
// isolated calls whose budget stops a loop inside a translated chunk, and
// the isolated jobs' ready check and resume.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_mod.h"
#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/cyc_trace.h"
#include "nes/hw_machine.h"
#include "tests/xlate/xlate_machine.h"

using namespace xlate_test;

namespace {

// PRG offset of a fixed-bank address.
u32 fixed(u16 a) { return (15u * 16384u) + (a - 0xC000u); }

struct Counters {
    u64 native = 0, interp_rom = 0;
};
Counters counters() { return {cyc_run_native_cycles, cyc_run_interp_rom_instructions}; }

class CoverageMod : public ::testing::Test {
protected:
    std::vector<u8> image = slurp_bytes(COVERAGE_ROM);
    std::map<std::string, u16> labels = read_labels(COVERAGE_LABELS);
    void boot_at_frame_3(bool native = true) {
        ASSERT_TRUE(boot(image, native));
        frames(3);  // past the start-up
    }
    u16 at(const char *name) { return labels.at(name); }
    std::vector<u8> payload() {
        std::vector<u8> p(cyc_mod_copy_cart_payload(nullptr, 0));
        EXPECT_EQ(cyc_mod_copy_cart_payload(p.data(), p.size()), p.size());
        return p;
    }
    // Data bytes the program reads through indexed loads: the register sets'
    // A values and first Y value, and the bytes of "table" it adds.
    std::vector<u32> data_offsets() {
        std::vector<u32> out;
        for (u16 i : {0, 1, 2, 3}) out.push_back(fixed(static_cast<u16>(at("set_a") + i)));
        out.push_back(fixed(at("set_y")));
        for (u16 i : {0, 1, 2, 3, 0x10}) out.push_back(fixed(static_cast<u16>(at("table") + i)));
        return out;
    }
};

// ---- Payload patches ------------------------------------------------------------

// A payload that changes only data bytes is taken; translated code keeps
// running (checked chunks read the live image) and no block goes to the
// interpreter. The run reads the new bytes (its state differs from a run
// without the payload) and equals the interpreter's over the same payload.
TEST_F(CoverageMod, DataOnlyPayloadKeepsTranslatedCodeRunning) {
    struct Case {
        bool native, patch;
    };
    u64 hashes[3] = {0, 0, 0};
    const Case cases[3] = {{true, true}, {false, true}, {false, false}};
    for (int k = 0; k < 3; ++k) {
        const Case &c = cases[k];
        boot_at_frame_3(c.native);
        if (c.patch) {
            std::vector<u8> p = payload();
            for (u32 off : data_offsets()) {
                ASSERT_EQ(cyc_native_prg_code_byte(off), 0) << off;
                p[off] ^= 0x01;
            }
            const u64 epoch = hw_prg_guard_epoch;
            ASSERT_TRUE(cyc_mod_apply_cart_data_payload(p.data(), p.size()));
            EXPECT_EQ(hw_prg_data_modified, 1);
            EXPECT_EQ(hw_prg_modified, 0);
            EXPECT_EQ(hw_prg_guard_epoch, epoch + 1);
            EXPECT_EQ(cyc_mod_peek(at("set_y")), 0x01);
        }
        const Counters before = counters();
        frames(20);
        const Counters after = counters();
        hashes[k] = state_hash();
        if (c.native) {
            EXPECT_TRUE(cyc_native_has(at("reset")));
            EXPECT_TRUE(cyc_native_has(at("branches")));
            EXPECT_GT(after.native, before.native);
            EXPECT_EQ(after.interp_rom, before.interp_rom) << "a block of program ROM ran on the interpreter";
        }
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_NE(hashes[1], hashes[2]) << "the patched bytes were never read";
}

// A data payload that touches a translated code byte is refused with nothing
// changed, however many data bytes it also changes; translated code runs on.
TEST_F(CoverageMod, DataPayloadChangingACodeByteIsRefused) {
    struct Case {
        const char *name;
        bool with_data;
    };
    for (const Case c : {Case{"code byte", false}, Case{"data bytes and a code byte", true}}) {
        SCOPED_TRACE(c.name);
        boot_at_frame_3();
        const std::vector<u8> live = payload();
        std::vector<u8> p = live;
        const u32 operand = fixed(static_cast<u16>(at("twoslot") + 7));  // ADC #3
        ASSERT_EQ(cyc_native_prg_code_byte(operand), 1);
        ASSERT_EQ(p[operand], 3);
        p[operand] = 5;
        if (c.with_data)
            for (u32 off : data_offsets()) p[off] ^= 0xFF;
        const u64 epoch = hw_prg_guard_epoch;
        EXPECT_FALSE(cyc_mod_apply_cart_data_payload(p.data(), p.size()));
        EXPECT_EQ(payload(), live);
        EXPECT_EQ(hw_prg_data_modified, 0);
        EXPECT_EQ(hw_prg_modified, 0);
        EXPECT_EQ(hw_prg_guard_epoch, epoch);
        const Counters before = counters();
        frames(5);
        EXPECT_GT(cyc_run_native_cycles, before.native);
        EXPECT_EQ(cyc_run_interp_rom_instructions, before.interp_rom);
    }
}

// The guarded apply falls back to the full apply for such a payload: the
// patched code byte's block runs on the interpreter, the rest stays
// translated, and the run equals the interpreter's over the same payload.
TEST_F(CoverageMod, GuardedPayloadWithACodeByteSendsOnlyItsBlockToTheInterpreter) {
    u64 hashes[2] = {0, 0};
    for (int native = 1; native >= 0; --native) {
        boot_at_frame_3(native != 0);
        const std::vector<u8> live = payload();
        std::vector<u8> p = live;
        p[fixed(static_cast<u16>(at("twoslot") + 7))] = 5;
        ASSERT_TRUE(cyc_mod_apply_cart_payload_guarded(live.data(), p.data(), p.size()));
        EXPECT_EQ(hw_prg_modified, 1);
        EXPECT_EQ(hw_prg_data_modified, 0);
        const Counters before = counters();
        frames(20);
        hashes[native] = state_hash();
        if (native) {
            // $C000-$C3FF holds the patched byte; $C400-$C7FF does not.
            EXPECT_FALSE(cyc_native_has(at("wait_nmi")));
            EXPECT_TRUE(cyc_native_has(at("branches")));
            EXPECT_GT(cyc_run_native_cycles, before.native);
            EXPECT_GT(cyc_run_interp_rom_instructions, before.interp_rom);
        }
    }
    EXPECT_EQ(hashes[1], hashes[0]);
}

// ---- Isolated calls ---------------------------------------------------------------

struct Path {
    const char *name;
    bool native;
};

void PrintTo(const Path &p, std::ostream *os) { *os << p.name; }

class IsolatedLoop : public CoverageMod, public ::testing::WithParamInterface<Path> {};

std::string call_quietly(u16 pc, cyc_mod_cpu_regs *regs, bool *result) {
    testing::internal::CaptureStderr();
    *result = cyc_mod_call(pc, regs);
    return testing::internal::GetCapturedStderr();
}

// wait_nmi clears the NMI flag and polls it: inside a scope no NMI comes,
// so it loops until the budget stops it, translated or interpreted alike.
// LDA # and STA zp take 5 cycles, each LDA zp / BEQ round 6; the cycle past
// 2,000,000 falls in a BEQ, which completes: 5 + 6 x 333,333 = 2,000,003.
TEST_P(IsolatedLoop, BudgetStopsTheLoopReportsOnceAndTheScopeRestoresTheMachine) {
    const bool native = GetParam().native;
    boot_at_frame_3(native);
    const u16 entry = at("wait_nmi");
    const u16 loop = at("wait_loop");
    if (native) {
        ASSERT_TRUE(cyc_native_has(entry));
    }
    const u64 hash = state_hash();
    const cpu6502_state cpu_before = cpu;
    const std::vector<u8> ram(hw.ram, hw.ram + 2048);
    const u64 cycles = cyc_cycle_count();
    cyc_mod_call_stats st0;
    cyc_mod_stats(&st0);

    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_cpu_regs r{0x11, 0x22, 0x33, 0xF0, 0x04, 0, 0};
    const Counters before = counters();
    bool ok = true;
    std::string err = call_quietly(entry, &r, &ok);
    EXPECT_FALSE(ok);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "[cyc mod] isolated call to $%04X did not return (budget after 2000003 cycles, pc $%04X)\n", entry,
                  loop);
    EXPECT_EQ(err, expected);
    if (native) {
        EXPECT_EQ(cyc_run_interp_rom_instructions, before.interp_rom) << "the loop left translated code";
    } else {
        EXPECT_GT(cyc_run_interp_rom_instructions, before.interp_rom + 600000);
    }
    // The machine stays as the call left it until the scope ends; the devices
    // did not move.
    EXPECT_EQ(r.pc, loop);
    EXPECT_EQ(cpu.pc, loop);
    EXPECT_EQ(r.a, 0);
    EXPECT_EQ(r.x, 0x22);
    EXPECT_EQ(r.s, 0xEE);
    EXPECT_EQ(r.p & 0x32, 0x22);  // Z set, bit 5 set, B clear
    EXPECT_EQ(cyc_mod_peek(0x01F0), 0x5F);
    EXPECT_EQ(cyc_mod_peek(0x01EF), 0xFE);
    EXPECT_EQ(cyc_mod_peek(at("frame_flag")), 0);
    EXPECT_EQ(cyc_cycle_count(), cycles);

    // The same address fails again silently; both failures count.
    r = {0x11, 0x22, 0x33, 0xF0, 0x04, 0, 0};
    err = call_quietly(entry, &r, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "");
    cyc_mod_call_stats st;
    cyc_mod_stats(&st);
    EXPECT_EQ(st.calls - st0.calls, 2u);
    EXPECT_EQ(st.failed - st0.failed, 2u);
    EXPECT_EQ(st.cycles - st0.cycles, 2u * 2000003u);

    cyc_mod_isolate_end();
    EXPECT_EQ(state_hash(), hash);
    EXPECT_EQ(std::memcmp(&cpu_before, &cpu, sizeof cpu), 0);
    EXPECT_EQ(std::vector<u8>(hw.ram, hw.ram + 2048), ram);
    EXPECT_EQ(cyc_cycle_count(), cycles);
    // The game goes on where it was.
    const Counters resumed = counters();
    frames(3);
    if (native) {
        EXPECT_GT(cyc_run_native_cycles, resumed.native);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, IsolatedLoop, ::testing::Values(Path{"translated", true}, Path{"interpreted", false}),
                         [](const ::testing::TestParamInfo<Path> &i) { return std::string(i.param.name); });

// ---- Isolated jobs ------------------------------------------------------------------

// Jobs stand in for known code in RAM inside a scope. The base case is
// ready: a scope with isolated hooks allowed, a CPU-RAM job and a work-RAM
// job whose bytes match, a budget with room. Each row breaks one condition
// and puts it back (outside a scope nothing is ready). coverage.toml
// declares a site in CPU RAM at $0310.
u8 keep_value(u16, u16, u8 value) { return value; }
void no_observer() {}

struct JobCase {
    const char *name;
    void (*set)();
    void (*unset)();
    bool ready;
};

// $0300-$0310: a job of 4 bytes, or of 17 reaching the site at $0310.
const u8 g_job_ram[0x11] = {0xA9, 0x01, 0x60, 0xEA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xEA};
const u8 g_job_wram[2] = {0x4C, 0x00};  // at $6010
cyc_mod_isolated_job g_jobs[2];
const cyc_mod_isolated_job *g_job_list = g_jobs;
size_t g_job_count = 2;
u64 g_job_cycles = 100;

void put_job_bytes() {
    std::memcpy(hw.ram + 0x300, g_job_ram, sizeof g_job_ram);
    std::memcpy(hw_cart.ram + 0x10, g_job_wram, sizeof g_job_wram);
    g_jobs[0] = {0x0300, g_job_ram, 4};
    g_jobs[1] = {0x6010, g_job_wram, sizeof g_job_wram};
    g_job_count = 2;
    g_job_cycles = 100;
}

const JobCase kJobCases[] = {
    {"ready", [] {}, [] {}, true},
    {"isolated hooks not allowed", [] { cyc_mod_allow_isolated_hooks(false); },
     [] { cyc_mod_allow_isolated_hooks(true); }, false},
    {"no job list", [] { g_job_list = nullptr; }, [] { g_job_list = g_jobs; }, false},
    {"no jobs", [] { g_job_count = 0; }, [] { g_job_count = 2; }, false},
    {"no cycles", [] { g_job_cycles = 0; }, [] { g_job_cycles = 100; }, false},
    {"job without bytes", [] { g_jobs[0].expected = nullptr; }, [] { g_jobs[0].expected = g_job_ram; }, false},
    {"tracing", [] { cyc_trace_enabled = 1; }, [] { cyc_trace_enabled = 0; }, false},
    {"RAM read policy", [] { cyc_cpu_ram_read_policy = keep_value; }, [] { cyc_cpu_ram_read_policy = nullptr; },
     false},
    {"RTS observer", [] { cyc_cpu_rts_observer = no_observer; }, [] { cyc_cpu_rts_observer = nullptr; }, false},
    {"ROM read override", [] { ASSERT_TRUE(cyc_mod_set_rom_read_override(0xC000, 1)); },
     [] { cyc_mod_clear_rom_read_overrides(); }, false},
    {"NMI pending", [] { cpu.nmi_pending = 1; }, [] { cpu.nmi_pending = 0; }, false},
    {"IRQ pending", [] { cpu.irq_pending = 1; }, [] { cpu.irq_pending = 0; }, false},
    {"reset pending", [] { cpu.reset_pending = 1; }, [] { cpu.reset_pending = 0; }, false},
    {"jammed", [] { cpu.jam = 1; }, [] { cpu.jam = 0; }, false},
    {"NMI edge latched", [] { cpu.nmi_edge = 1; }, [] { cpu.nmi_edge = 0; }, false},
    {"IRQ line high", [] { hw.irq_line = 1; }, [] { hw.irq_line = 0; }, false},
    {"budget exactly enough", [] { g_job_cycles = hw_isolated_budget - hw_isolated_cycles; },
     [] { g_job_cycles = 100; }, true},
    {"budget one short", [] { g_job_cycles = hw_isolated_budget - hw_isolated_cycles + 1; },
     [] { g_job_cycles = 100; }, false},
    {"budget already spent", [] { hw_isolated_cycles = hw_isolated_budget + 1; }, [] { hw_isolated_cycles = 0; },
     false},
    {"job of length 0", [] { g_jobs[1].length = 0; }, [] { g_jobs[1].length = 2; }, false},
    {"job past $FFFF", [] { g_jobs[1] = {0xFFFF, g_job_wram, 2}; }, [] { g_jobs[1] = {0x6010, g_job_wram, 2}; },
     false},
    {"job in a RAM mirror", [] { g_jobs[0].start = 0x0B00; }, [] { g_jobs[0].start = 0x0300; }, false},
    {"job over program ROM", [] { g_jobs[0].start = 0x8000; }, [] { g_jobs[0].start = 0x0300; }, false},
    {"CPU RAM differs", [] { hw.ram[0x302] = 0x40; }, [] { hw.ram[0x302] = 0x60; }, false},
    {"work RAM differs", [] { hw_cart.ram[0x11] = 0x01; }, [] { hw_cart.ram[0x11] = 0x00; }, false},
    {"work RAM not readable as code", [] { hw_cart.prg |= 0x10; }, [] { hw_cart.prg &= 0x0F; }, false},
    {"a due hook site in the job", [] { g_jobs[0].length = 0x11; }, [] { g_jobs[0].length = 4; }, false},
    {"the due site is the PC", [] { g_jobs[0].length = 0x11; cpu.pc = 0x0310; },
     [] { g_jobs[0].length = 4; }, true},
};

void PrintTo(const JobCase &c, std::ostream *os) { *os << c.name; }

class IsolatedJobReady : public CoverageMod, public ::testing::WithParamInterface<JobCase> {};

TEST_P(IsolatedJobReady, EachCondition) {
    const JobCase &c = GetParam();
    boot_at_frame_3();
    cyc_hooks_reset_for_test();
    ASSERT_TRUE(cyc_hooks_validate());
    put_job_bytes();
    EXPECT_FALSE(cyc_mod_isolated_job_ready(g_job_list, g_job_count, g_job_cycles));  // no scope
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_allow_isolated_hooks(true);
    put_job_bytes();
    hw_isolated_cycles = 0;
    hw_isolated_budget = CYC_MOD_DEFAULT_CALL_BUDGET;
    cpu.pc = 0x0300;
    c.set();
    EXPECT_EQ(cyc_mod_isolated_job_ready(g_job_list, g_job_count, g_job_cycles), c.ready);
    c.unset();
    EXPECT_TRUE(cyc_mod_isolated_job_ready(g_job_list, g_job_count, g_job_cycles));  // everything put back
    cyc_mod_isolate_end();
}

INSTANTIATE_TEST_SUITE_P(Conditions, IsolatedJobReady, ::testing::ValuesIn(kJobCases),
                         [](const ::testing::TestParamInfo<JobCase> &i) {
                             std::string n;
                             for (const char *p = i.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// The resume charges the job's cycles less one, performs its last cycle as
// a bus read of the address (polling interrupts on the way), counted
// against the budget, and continues at the resume address.
TEST_F(CoverageMod, IsolatedJobResumeInsideAScope) {
    struct Case {
        const char *name;
        u16 address;
        u8 value;
        bool nmi_edge;
    };
    const Case cases[] = {
        {"CPU RAM", 0x0305, 0x5A, false},
        {"CPU RAM mirror", 0x0B05, 0x5A, false},
        {"work RAM", 0x6020, 0xC3, false},
        {"with an NMI edge latched", 0x0305, 0x5A, true},
    };
    boot_at_frame_3();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cyc_mod_isolate_begin());
        cyc_mod_allow_isolated_hooks(true);
        hw.ram[0x305] = 0x5A;
        hw_cart.ram[0x20] = 0xC3;
        hw_isolated_cycles = 40;
        hw_isolated_budget = CYC_MOD_DEFAULT_CALL_BUDGET;
        hw.data_bus = 0;
        cpu.nmi_edge = c.nmi_edge ? 1 : 0;
        const u64 bus_cycles = cyc_cycle_count();
        cyc_mod_isolated_job_resume(12, c.address, 0x0302);
        EXPECT_EQ(hw_isolated_cycles, 40u + 12u);  // 11 charged, the read counted by the bus
        EXPECT_EQ(hw.data_bus, c.value);
        EXPECT_EQ(cpu.pc, 0x0302);
        EXPECT_EQ(cpu.nmi_pending, c.nmi_edge ? 1 : 0);
        EXPECT_EQ(cyc_cycle_count(), bus_cycles);  // the devices stay frozen
        cyc_mod_isolate_end();
    }
}

}  // namespace
