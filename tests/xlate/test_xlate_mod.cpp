// The mod engine interface over translated code (the coverage cartridge):
// payload patches that keep translated code running or are refused, and
// isolated calls whose budget stops a loop inside a translated chunk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_mod.h"
#include "nes/cpu6502.h"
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
    const u16 loop = at("@wait");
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

}  // namespace
