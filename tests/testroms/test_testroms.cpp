// Public test cartridges run headless on the interpreter, each judged the way
// it reports: the $6000 status protocol, text on screen, or zero page $F8.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cyc/cyc_run.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"

#ifndef VORLEN_TESTROMS
#define VORLEN_TESTROMS "../shared/testroms"
#endif

namespace {

enum class Verdict { wram, screen, zp_f8, result_code };

struct Rom {
    const char *path;
    Verdict verdict;
    int max_frames;
    unsigned align = 0;  // CPU/PPU alignment at power-on
    i32 ram_init = 0;    // power-on RAM fill: 0 pattern, 1 zeros
    const char *code = "$01";  // on-screen result code that counts as the expected outcome
};

// Short parameter text in test listings.
void PrintTo(const Rom &rom, std::ostream *os) { *os << rom.path; }

std::string rom_path(const char *rel) { return std::string(VORLEN_TESTROMS) + "/" + rel; }

// Nametable text: the font of these cartridges is ASCII-ordered.
std::string screen_text() {
    std::string out;
    for (int row = 0; row < 30; ++row) {
        std::string line;
        for (int col = 0; col < 32; ++col) {
            u8 c = ppu.ciram[row * 32 + col];
            line += (c >= 32 && c < 127) ? static_cast<char>(c) : ' ';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out += line + "\n";
    }
    return out;
}

std::string wram_text() {
    std::string s;
    for (u32 i = 4; i < hw_cart.wram_size && hw_cart.ram[i]; ++i) s += static_cast<char>(hw_cart.ram[i]);
    return s;
}

// 1 passed, 0 still running, -1 failed.
int judge(const Rom &rom) {
    switch (rom.verdict) {
    case Verdict::wram: {
        const u8 *r = hw_cart.ram;
        if (!(r[1] == 0xDE && r[2] == 0xB0 && r[3] == 0x61) || r[0] == 0x80 || r[0] == 0x81) return 0;
        return r[0] == 0 ? 1 : -1;
    }
    case Verdict::screen: {
        std::string t = screen_text();
        if (t.find("Passed") != std::string::npos || t.find("PASSED") != std::string::npos) return 1;
        if (t.find("Failed") != std::string::npos || t.find("FAILED") != std::string::npos) return -1;
        return 0;
    }
    case Verdict::zp_f8: {
        // $F8 is scratch while the tests run; the result is final once the
        // verdict is on screen.
        Rom as_screen = rom;
        as_screen.verdict = Verdict::screen;
        int screen = judge(as_screen);
        if (screen == 0) return 0;
        return hw.ram[0xF8] == 1 && screen == 1 ? 1 : -1;
    }
    case Verdict::result_code: {
        std::string t = screen_text();
        size_t at = t.find('$');
        if (at == std::string::npos || at + 3 > t.size()) return 0;
        return t.compare(at, 3, rom.code) == 0 ? 1 : -1;
    }
    }
    return 0;
}

class TestRom : public testing::TestWithParam<Rom> {};

TEST_P(TestRom, Passes) {
    const Rom &rom = GetParam();
    std::ifstream in(rom_path(rom.path), std::ios::binary);
    if (!in) GTEST_SKIP() << "test cartridges not found at " << rom_path(rom.path) << " (../shared absent)";
    std::vector<u8> image{std::istreambuf_iterator<char>(in), {}};
    ASSERT_TRUE(cyc_load_ines(image.data(), image.size())) << rom.path;
    ASSERT_TRUE(cyc_set_region(0));
    const i32 saved_ram_init = cyc_ram_init;
    cyc_ram_init = rom.ram_init;
    cyc_power_on(rom.align);
    cyc_ram_init = saved_ram_init;
    cyc_run_power_on();
    int verdict = 0, frame = 0;
    for (; frame < rom.max_frames && verdict == 0; ++frame) {
        cyc_run_frame();
        if (frame % 30 == 29) verdict = judge(rom);
    }
    EXPECT_EQ(verdict, 1) << rom.path << " after " << frame << " frames\nscreen:\n"
                          << screen_text() << "\n$6000 text: " << wram_text();
}

// The same cartridge on the span renderer and on the reference dot pipeline:
// the same verdict after the same number of frames, with the same text.
struct Outcome {
    int verdict = 0, frames = 0;
    std::string screen, wram;
};

Outcome run_rom(const Rom &rom, const std::vector<u8> &image, bool reference) {
    ppu_reference_only = reference ? 1 : 0;
    Outcome o;
    EXPECT_TRUE(cyc_load_ines(image.data(), image.size()));
    EXPECT_TRUE(cyc_set_region(0));
    const i32 saved_ram_init = cyc_ram_init;
    cyc_ram_init = rom.ram_init;
    cyc_power_on(rom.align);
    cyc_ram_init = saved_ram_init;
    cyc_run_power_on();
    EXPECT_EQ(ppu_native_on, reference ? 0 : 1);
    for (; o.frames < rom.max_frames && o.verdict == 0; ++o.frames) {
        cyc_run_frame();
        if (o.frames % 30 == 29) o.verdict = judge(rom);
    }
    o.screen = screen_text();
    o.wram = wram_text();
    ppu_reference_only = 0;
    return o;
}

TEST_P(TestRom, SameOutcomeOnBothPpus) {
    const Rom &rom = GetParam();
    std::ifstream in(rom_path(rom.path), std::ios::binary);
    if (!in) GTEST_SKIP() << "test cartridges not found at " << rom_path(rom.path) << " (../shared absent)";
    std::vector<u8> image{std::istreambuf_iterator<char>(in), {}};
    const Outcome span = run_rom(rom, image, false);
    const Outcome ref = run_rom(rom, image, true);
    EXPECT_EQ(span.verdict, ref.verdict) << rom.path;
    EXPECT_EQ(span.frames, ref.frames) << rom.path;
    EXPECT_EQ(span.screen, ref.screen) << rom.path;
    EXPECT_EQ(span.wram, ref.wram) << rom.path;
}

const Rom kRoms[] = {
    {"instr_test-v5/all_instrs.nes", Verdict::wram, 3000},
    {"instr_test-v5/official_only.nes", Verdict::wram, 3000},
    // The multi-test shell of this image counts its tests in a RAM byte
    // ($0224) that only the first bank's reset code clears; power-on starts
    // in the last bank, whose stub clears its own counter ($022C) instead,
    // so the image needs zeroed RAM to go on to its second test.
    {"instr_timing/instr_timing.nes", Verdict::wram, 4000, 0, 1},
    {"instr_timing/rom_singles/1-instr_timing.nes", Verdict::screen, 2400},
    {"instr_timing/rom_singles/2-branch_timing.nes", Verdict::screen, 600},
    // Test 10 (even/odd timing) places its $2001 writes on the last dots of
    // the pre-render line; with the $2001 delays of each alignment only
    // alignment 2 lets the odd-frame skip see them as the author's console did.
    {"ppu_vbl_nmi/ppu_vbl_nmi.nes", Verdict::wram, 3000, 2},
    {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", Verdict::screen, 900, 2},
    {"apu_test/apu_test.nes", Verdict::wram, 3000},
    {"mmc3_test_2/rom_singles/1-clocking.nes", Verdict::wram, 900},
    {"mmc3_test_2/rom_singles/2-details.nes", Verdict::wram, 900},
    {"mmc3_test_2/rom_singles/3-A12_clocking.nes", Verdict::wram, 900},
    // Test 2 places the CPU's IRQ poll on the cycle of the pre-render line's
    // first sprite pattern fetch (dot 261, A12 rising with sprites at
    // $1000); the IRQ must be seen one instruction later, which needs the
    // dot to fall after the cycle's IRQ sample: alignment 1 here.
    {"mmc3_test_2/rom_singles/4-scanline_timing.nes", Verdict::wram, 900, 1},
    {"mmc3_test_2/rom_singles/5-MMC3.nes", Verdict::wram, 900},
    // 6-MMC3_alt checks the other MMC3 revision (no IRQ when reloading to 0
    // after the counter reached 0 by itself); the board models this one.
    {"cpu_dummy_reads/cpu_dummy_reads.nes", Verdict::screen, 1200},
    {"oam_read/oam_read.nes", Verdict::screen, 1200},
    {"cpu_timing_test6/cpu_timing_test.nes", Verdict::screen, 1800},
    {"sprite_hit_tests_2005.10.05/01.basics.nes", Verdict::zp_f8, 600},
    {"sprite_hit_tests_2005.10.05/02.alignment.nes", Verdict::zp_f8, 600},
    {"sprite_hit_tests_2005.10.05/03.corners.nes", Verdict::zp_f8, 600},
    {"sprite_hit_tests_2005.10.05/04.flip.nes", Verdict::zp_f8, 600},
    {"sprite_hit_tests_2005.10.05/05.left_clip.nes", Verdict::zp_f8, 600},
    {"sprite_hit_tests_2005.10.05/06.right_edge.nes", Verdict::zp_f8, 600},
    {"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", Verdict::zp_f8, 600},
    {"sprite_hit_tests_2005.10.05/08.double_height.nes", Verdict::zp_f8, 600},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", Verdict::zp_f8, 600},
    {"sprite_hit_tests_2005.10.05/10.timing_order.nes", Verdict::zp_f8, 600},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", Verdict::zp_f8, 600},
    {"branch_timing_tests/1.Branch_Basics.nes", Verdict::zp_f8, 600},
    {"branch_timing_tests/2.Backward_Branch.nes", Verdict::zp_f8, 600},
    {"branch_timing_tests/3.Forward_Branch.nes", Verdict::zp_f8, 600},
    {"blargg_ppu_tests_2005.09.15b/palette_ram.nes", Verdict::result_code, 600},
    // The cartridge compares the power-on palette with the one its author's
    // console had ("probably unique to my NES"); ours is a different, fixed
    // table, so the expected outcome is code 2, "palette differs".
    {"blargg_ppu_tests_2005.09.15b/power_up_palette.nes", Verdict::result_code, 600, 0, 0, "$02"},
    {"blargg_ppu_tests_2005.09.15b/sprite_ram.nes", Verdict::result_code, 600},
    {"blargg_ppu_tests_2005.09.15b/vbl_clear_time.nes", Verdict::result_code, 600},
    {"blargg_ppu_tests_2005.09.15b/vram_access.nes", Verdict::result_code, 600},
};

std::string rom_name(const testing::TestParamInfo<Rom> &info) {
    std::string n = info.param.path;
    for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cartridges, TestRom, testing::ValuesIn(kRoms), rom_name);

}  // namespace
