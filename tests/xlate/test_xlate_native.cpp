// The dispatcher and the program-ROM guard over the translated coverage
// cartridge: view lookup by mapped page, the window-straddling rows, the
// guard's verdicts after code and data patches, and patched runs against the
// interpreter.
#include <gtest/gtest.h>

#include <cstring>

#include "cyc/cyc_native_tables.h"
#include "nes/cpu6502.h"
#include "tests/xlate/xlate_machine.h"

using namespace xlate_test;

namespace {

constexpr u32 kPage60 = 60 * 4096;  // the fixed bank's first page ($C000)

// PRG offset of a fixed-bank address.
u32 fixed(u16 a) { return (15u * 16384u) + (a - 0xC000u); }

class Coverage : public ::testing::Test {
protected:
    std::vector<u8> image = slurp_bytes(COVERAGE_ROM);
    std::map<std::string, u16> labels = read_labels(COVERAGE_LABELS);
    void SetUp() override {
        ASSERT_TRUE(boot(image));
        frames(3);  // past the start-up, bank 14 at $8000
    }
    u16 at(const char *name) { return labels.at(name); }
};

TEST(NativeGuardAvailability, OnlyForTheProgramRomSizeTranslatedFor) {
    std::vector<u8> image = slurp_bytes(COVERAGE_ROM);
    ASSERT_TRUE(boot(image));
    EXPECT_TRUE(cyc_native_prg_guard_available());
    // A 32 KiB NROM image: the guard has nothing to compare with.
    std::vector<u8> nrom(16 + 32768, 0xEA);
    const u8 header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(header, header + 16, nrom.begin());
    nrom.resize(16 + 32768 + 8192, 0);
    ASSERT_TRUE(boot(nrom));
    EXPECT_FALSE(cyc_native_prg_guard_available());
    // Once a mod patched it, no translated code runs there.
    patch_code(0, 0x00);
    EXPECT_FALSE(cyc_native_prg_guard_available());
}

TEST_F(Coverage, CodeBytesOfTheTranslation) {
    EXPECT_EQ(cyc_native_prg_code_byte(fixed(at("reset"))), 1);
    EXPECT_EQ(cyc_native_prg_code_byte(fixed(at("table"))), 0);
    EXPECT_EQ(cyc_native_prg_code_byte(262144), 0);
    EXPECT_EQ(cyc_native_prg_code_byte(0xFFFFFFFFu), 0);
}

TEST_F(Coverage, PatchedCodeByteSendsOnlyItsBlockToTheInterpreter) {
    EXPECT_TRUE(cyc_native_has(at("reset")));
    EXPECT_TRUE(cyc_native_has(at("straddle")));
    const u32 operand = fixed(static_cast<u16>(at("twoslot") + 7));  // ADC #3
    ASSERT_EQ(image[16 + operand], 3);
    patch_code(operand, 5);
    EXPECT_FALSE(cyc_native_has(at("reset")));      // block $C000
    EXPECT_FALSE(cyc_native_has(at("wait_nmi")));   // block $C000
    EXPECT_TRUE(cyc_native_has(at("straddle")));    // block $CC00
}

TEST_F(Coverage, CodeByteAtTheStartOfTheNextBlockCountsForTheBlockBefore) {
    const u32 next = kPage60 + 0x400;
    ASSERT_EQ(cyc_native_prg_code_byte(next), 1);
    patch_code(next, static_cast<u8>(image[16 + next] ^ 0xFF));
    EXPECT_FALSE(cyc_native_has(at("reset")));
    EXPECT_TRUE(cyc_native_has(at("straddle")));
}

TEST_F(Coverage, SecondPatchMakesTheGuardLookAgain) {
    const u32 operand = fixed(static_cast<u16>(at("straddle") + 1));  // LDX #3
    const u8 old = image[16 + operand];
    patch_code(operand, static_cast<u8>(old + 1));
    EXPECT_FALSE(cyc_native_has(at("straddle")));
    const u64 epoch = hw_prg_guard_epoch;
    patch_code(operand, old);  // the mod puts the byte back
    EXPECT_GT(hw_prg_guard_epoch, epoch);
    EXPECT_TRUE(cyc_native_has(at("straddle")));
    EXPECT_EQ(prg_guard_epoch[(kPage60 + 0xC00) / 1024], hw_prg_guard_epoch);
}

TEST_F(Coverage, StraddlingEntryOnlyWhileTheNextWindowMapsTheNextPage) {
    const u16 cffe = 0xCFFE, bffe = 0xBFFE;
    EXPECT_TRUE(cyc_native_has(cffe));
    EXPECT_TRUE(cyc_native_has(bffe));  // bank 14's last page, then the fixed bank
    const u32 saved5 = hw_cart.prg_off[5], saved4 = hw_cart.prg_off[4];
    hw_cart.prg_off[5] = 2 * 4096;
    EXPECT_FALSE(cyc_native_has(cffe));
    hw_cart.prg_off[5] = saved5;
    hw_cart.prg_off[4] = 7 * 4096;
    EXPECT_FALSE(cyc_native_has(bffe));
    hw_cart.prg_off[4] = saved4;
    EXPECT_TRUE(cyc_native_has(cffe));
    // A patched byte beyond the window is checked through the row too.
    patch_code(61 * 4096, 0x05);
    EXPECT_FALSE(cyc_native_has(cffe));
}

TEST_F(Coverage, SamePageThroughTwoSlotsHasTwoViews) {
    const cyc_native_view &low = VIEWS[60 * 8 + 0], &high = VIEWS[60 * 8 + 4];
    ASSERT_NE(low.bits, nullptr);
    ASSERT_NE(high.bits, nullptr);
    EXPECT_NE(low.chunks[0], high.chunks[0]);
    for (int s = 0; s < 4; ++s) hw_cart.prg_off[s] = (60u + s) * 4096u;
    EXPECT_TRUE(cyc_native_has(0x8002));
    EXPECT_TRUE(cyc_native_has(0xC002));
}

TEST_F(Coverage, NoViewForOpenBusOrRamWindows) {
    hw_cart.prg_off[4] |= HW_PRG_OPEN;
    EXPECT_FALSE(cyc_native_has(at("reset")));
}

TEST_F(Coverage, ChunkEnteredAtNoEntryChangesNothing) {
    const cyc_native_chunk c = VIEWS[60 * 8 + 4].chunks[0];
    ASSERT_NE(c, nullptr);
    cpu.pc = static_cast<u16>(at("reset") + 1);  // inside SEI's successor, not a start
    const u64 cycles = cyc_cycle_count();
    const cpu6502_state before = cpu;
    c();
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
    EXPECT_EQ(cyc_cycle_count(), cycles);
}

// A run with a patch, translated, against the interpreter with the same
// patch: the same machine state, and the translated run ran both.
struct PatchCase {
    const char *name;
    bool code;
    const char *label;
    int delta;
    u8 value;
};

void PrintTo(const PatchCase &c, std::ostream *os) { *os << c.name; }

class PatchedRun : public ::testing::TestWithParam<PatchCase> {};

TEST_P(PatchedRun, MatchesTheInterpreter) {
    const PatchCase &p = GetParam();
    const std::vector<u8> image = slurp_bytes(COVERAGE_ROM);
    const auto labels = read_labels(COVERAGE_LABELS);
    const u32 off = fixed(static_cast<u16>(labels.at(p.label) + p.delta));
    u64 hashes[2];
    for (int native = 1; native >= 0; --native) {
        ASSERT_TRUE(boot(image, native != 0));
        frames(2);
        if (p.code)
            patch_code(off, p.value);
        else
            patch_data(off, p.value);
        const u64 nat0 = cyc_run_native_cycles, rom0 = cyc_run_interp_rom_cycles;
        frames(20);
        hashes[native] = state_hash();
        if (native) {
            EXPECT_GT(cyc_run_native_cycles, nat0);
            if (p.code) {
                EXPECT_GT(cyc_run_interp_rom_cycles, rom0);
            }
        }
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

const PatchCase kPatches[] = {
    {"code_adc_operand", true, "twoslot", 7, 5},
    {"data_table", false, "table", 3, 0x77},
};

INSTANTIATE_TEST_SUITE_P(Guard, PatchedRun, ::testing::ValuesIn(kPatches),
                         [](const ::testing::TestParamInfo<PatchCase> &i) { return std::string(i.param.name); });

}  // namespace
