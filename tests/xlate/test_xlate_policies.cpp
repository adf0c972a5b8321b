// Translated coverage cartridge against the interpreter with the machine's
// hooks installed through its globals: the PC-histogram profiler (profile
// variants of the chunks), ROM read overrides of data bytes, RAM read and
// write policies, the RTS observer and watched RAM bytes. Same machine state,
// same hook calls.
#include <gtest/gtest.h>

#include "nes/hw_wait.h"

#include <cstdlib>
#include <cstring>

#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/cyc_mod_hooks.h"
#include "nes/hw_profiler.h"
#include "tests/xlate/xlate_machine.h"

using namespace xlate_test;

namespace {

// Runs the same cartridge twice per case, translated and then interpreted, with a chosen set of
// hooks active, and requires both runs to agree. The bit mask picks the hooks that install() puts
// in place after a hookless warm-up, and the callbacks fold their arguments into a shared call
// count and running mix. The test compares those two with the final state hash, then uninstall()
// takes hooks out before the next boot.
enum Hook : unsigned { PROFILE = 1, OVERRIDES = 2, READ_POLICY = 4, WRITE_POLICY = 8, RTS = 16, WATCH = 32 };

u64 g_calls = 0;
u64 g_mix = 0;
void note(u64 v) {
    ++g_calls;
    // Multiplying before adding makes the mix depend on order: 1 then 2 gives P+2, while 2 then 1
    // gives 2P+1. Overflow wraps, as the type is unsigned.
    g_mix = g_mix * 1099511628211ull + v;
}

u8 read_policy(u16 pc, u16 off, u8 v) {
    note(static_cast<u64>(pc) << 16 | off);
    // Changing one offset's value lets the policy's result reach the machine state, not just the
    // call log: a stored 0x10 reads as 0x11.
    return off == 0x44 ? static_cast<u8>(v ^ 1) : v;
}
bool write_policy(u16 pc, u16 off, u8 v) {
    // The fields don't overlap: pc 0xC000, off 0x0445 and v 0x12 give 0xC000044512.
    note(static_cast<u64>(pc) << 24 | static_cast<u64>(off) << 8 | v);
    return off == 0x0445;  // taken: RAM keeps its byte
}
void rts_seen() { note(cpu.pc); }
void watched(u16 off, u8 v) { note(static_cast<u64>(off) << 8 | v); }

// Static storage, because the machine keeps a pointer to this array after install() returns.
cyc_mod_rom_read_override g_overrides[2];

void install(unsigned hooks, const std::map<std::string, u16> &labels) {
    if (hooks & OVERRIDES) {
        const u16 table = labels.at("table");
        g_overrides[0] = {static_cast<u16>(table + 1), 0x99, 0, 0, 0};
        // This entry goes by CPU address, the next by PRG offset: with table at $C100 its offset
        // would be 245760 + 0x112 = 246034.
        g_overrides[1] = {0, 0x42, 0x13, 1, 15u * 16384u + (table + 0x12u - 0xC000u)};  // by offset, expects $13
        cyc_mod_rom_read_overrides = g_overrides;
        cyc_mod_rom_read_overrides_used = 2;
        hw_rom_reads_refresh();
    }
    if (hooks & (READ_POLICY | WRITE_POLICY)) {
        if ((hooks & READ_POLICY) && (hooks & WRITE_POLICY))
            cyc_mod_set_ram_view(read_policy, write_policy);
        else if (hooks & READ_POLICY)
            cyc_mod_set_ram_read_hook(read_policy);
        else
            cyc_cpu_ram_write_policy = write_policy;
    }
    if (hooks & RTS) cyc_mod_set_return_hook(rts_seen);
    if (hooks & WATCH) {
        hw_code_watch[0x0444] = hw_code_watch[0x0020] = 1;
        hw_code_write = watched;
    }
}

void uninstall() {
    cyc_mod_rom_read_overrides = nullptr;
    cyc_mod_rom_read_overrides_used = 0;
    hw_rom_reads_refresh();
    cyc_mod_set_ram_view(nullptr, nullptr);
    cyc_mod_set_return_hook(nullptr);
}

struct HookCase {
    const char *name;
    unsigned hooks;
};
void PrintTo(const HookCase &c, std::ostream *os) { *os << c.name; }

class WithHooks : public ::testing::TestWithParam<HookCase> {};

TEST_P(WithHooks, TranslatedMatchesTheInterpreter) {
    const unsigned hooks = GetParam().hooks;
    if (hooks & PROFILE) {
        setenv("HR_PCHIST", "1", 1);
        // Idle-loop waits run whole loop iterations without instruction
        // fetches, so the per-PC counts only compare with waits off.
        cyc_native_wait_select(false);
    }
    const std::vector<u8> image = slurp_bytes(COVERAGE_ROM);
    const auto labels = read_labels(COVERAGE_LABELS);
    u64 hash[2], calls[2], mix[2];
    std::vector<u32> hist[2];
    // The loop value is also the array index: 1 holds the translated results, 0 the interpreter's.
    for (int native = 1; native >= 0; --native) {
        ASSERT_TRUE(boot(image, native != 0));
        frames(3);
        g_calls = g_mix = 0;
        if (hooks & PROFILE) {
            ASSERT_EQ(hr_pc_active, 1);
            // Drops the counts of the three warm-up frames, so the histogram covers just the 12
            // compared ones.
            std::memset(hr_pc_ins, 0, HR_PC_KEYS * sizeof(u32));
        }
        install(hooks, labels);
        const u64 nat0 = cyc_run_native_cycles;
        frames(12);
        hash[native] = state_hash();
        calls[native] = g_calls;
        mix[native] = g_mix;
        if (hooks & PROFILE) hist[native].assign(hr_pc_ins, hr_pc_ins + HR_PC_KEYS);
        uninstall();
        if (native) {
            EXPECT_GT(cyc_run_native_cycles, nat0);
        }
    }
    EXPECT_EQ(hash[0], hash[1]);
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_EQ(mix[0], mix[1]);
    // Profiling and ROM overrides never reach note(), so those cases alone leave the count at
    // zero.
    if (hooks & (READ_POLICY | WRITE_POLICY | RTS | WATCH)) {
        EXPECT_GT(calls[1], 0u);
    }
    if (hooks & PROFILE) {
        EXPECT_TRUE(hist[0] == hist[1]);
    }
}

const HookCase kHooks[] = {
    {"profiler", PROFILE},
    {"rom_overrides", OVERRIDES},
    {"read_policy", READ_POLICY},
    {"write_policy", WRITE_POLICY},
    {"read_and_write_policies", READ_POLICY | WRITE_POLICY},
    {"rts_observer", RTS},
    {"watched_ram", WATCH},
    {"everything", PROFILE | OVERRIDES | READ_POLICY | WRITE_POLICY | RTS | WATCH},
};

// The case name becomes the test name suffix, so names must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Machine, WithHooks, ::testing::ValuesIn(kHooks),
                         [](const ::testing::TestParamInfo<HookCase> &i) { return std::string(i.param.name); });

}  // namespace
