// The span renderer against the reference dot pipeline on real boards:
// a program (asm/board_scene.s) sets a board up, fills pattern memory,
// nametables, palette and sprites, switches rendering on and changes banks
// from its IRQ and NMI handlers. Both implementations must give the same
// pictures, the same NMI and IRQ entry cycles and the same board state
// (whose IRQ counters are driven by the A12 reports) at every frame end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_ppu.h"
#include "nes/hw_ppu_native.h"
#include "tests/nes/ines_builder.h"

namespace {

using Writes = std::vector<std::pair<u16, u8>>;

struct SceneCase {
    const char *name;
    unsigned mapper;
    unsigned prg16k, chr8k;
    Writes setup, irq, nmi;
    u16 poke = 0;     // the IRQ handler also writes its count & 7 here
    u8 ctrl = 0x08;   // $2000 without the NMI bit
};

std::vector<SceneCase> scene_cases() {
    const Writes mmc3_banks = {{0x8000, 0}, {0x8001, 0}, {0x8000, 1}, {0x8001, 2}, {0x8000, 2}, {0x8001, 4},
                               {0x8000, 3}, {0x8001, 5}, {0x8000, 4}, {0x8001, 6}, {0x8000, 5}, {0x8001, 7}};
    auto with = [](Writes a, const Writes &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Writes mmc3_irq = {{0xC000, 40}, {0xC001, 0}, {0xE001, 0}};
    const Writes mmc3_ack = {{0xE000, 0}, {0xE001, 0}, {0x8000, 2}, {0x8001, 9}, {0x8000, 0}, {0x8001, 6}};
    const Writes mmc3_nmi = {{0x8000, 2}, {0x8001, 4}, {0x8000, 0}, {0x8001, 0}};
    const Writes mmc2 = {{0xB000, 1}, {0xC000, 2}, {0xD000, 3}, {0xE000, 4}, {0xF000, 0}};
    return {
        // Pattern latches: tiles $FD/$FE of the nametables and sprites switch
        // the 4 KiB windows during the fetches.
        {"Mmc2Latches", 9, 8, 4, mmc2, {}, {}, 0, 0x08},
        {"Mmc4Latches", 10, 8, 4, mmc2, {}, {}, 0, 0x10},
        // CHR-ROM nametables and a scanline IRQ that switches a CHR page.
        {"Vrc6RomNametables", 24, 2, 4,
         {{0xB003, 0x10}, {0xD000, 0}, {0xD001, 1}, {0xD002, 2}, {0xD003, 3}, {0xE000, 4}, {0xE001, 5},
          {0xE002, 0x0A}, {0xE003, 0x0B}, {0xF000, 0xF0}, {0xF001, 0x03}},
         {{0xF002, 0}}, {{0xD000, 0}}, 0xD000},
        {"Vrc6bRomNametables", 26, 2, 4,
         {{0xB003, 0x11}, {0xD000, 0}, {0xD001, 1}, {0xD002, 2}, {0xD003, 3}, {0xE000, 4}, {0xE001, 5},
          {0xE002, 0x0C}, {0xE003, 0x0D}, {0xF000, 0x00}, {0xF002, 0x07}},
         {{0xF001, 0}}, {{0xD000, 0}}, 0xD000},
        {"Sunsoft4RomNametables", 68, 2, 16,
         {{0x8000, 0}, {0x9000, 1}, {0xA000, 2}, {0xB000, 3}, {0xC000, 0x05}, {0xD000, 0x06}, {0xE000, 0x10}}, {},
         {}, 0},
        // N163: CHR windows 0, 1 and 6 show nametable RAM, two nametables
        // come from CHR ROM; the cycle IRQ switches window 2.
        {"Namco163Windows", 19, 2, 4,
         {{0xE800, 0x00}, {0x8000, 0xE0}, {0x8800, 0xE1}, {0x9000, 4}, {0x9800, 5}, {0xA000, 6}, {0xA800, 7},
          {0xB000, 0xE0}, {0xB800, 9}, {0xC000, 0xE0}, {0xC800, 0xE1}, {0xD000, 0x10}, {0xD800, 0x11},
          {0x5000, 0x00}, {0x5800, 0xF8}},
         {{0x5000, 0x00}, {0x5800, 0xF8}}, {{0x9000, 4}}, 0x9000},
        // RAMBO-1 counting A12 rises and counting CPU cycles.
        {"Rambo1A12", 64, 2, 4, with(mmc3_banks, {{0xC000, 20}, {0xC001, 0}, {0xE001, 0}}),
         {{0xE000, 0}, {0xE001, 0}, {0x8000, 2}, {0x8001, 9}}, {{0x8000, 2}, {0x8001, 4}}, 0},
        {"Rambo1Cpu", 64, 2, 4, with(mmc3_banks, {{0xC000, 200}, {0xC001, 1}, {0xE001, 0}}),
         {{0xE000, 0}, {0xE001, 0}, {0x8000, 2}, {0x8001, 9}}, {{0x8000, 2}, {0x8001, 4}}, 0},
        // TC0690: the IRQ 22 CPU cycles after the counter event.
        {"Tc0690", 48, 2, 8,
         {{0x8002, 0}, {0x8003, 1}, {0xA000, 4}, {0xA001, 5}, {0xA002, 6}, {0xA003, 7}, {0xC000, 0xFF ^ 20},
          {0xC001, 0}, {0xC002, 0}},
         {{0xC003, 0}, {0xC002, 0}}, {{0x8002, 0}}, 0x8002},
        // TxSROM: CHR bank bit 7 picks the nametable page, in both CHR modes.
        {"TxsromMode0", 118, 2, 4,
         with({{0x8000, 0}, {0x8001, 0x80}, {0x8000, 1}, {0x8001, 0x02}, {0x8000, 2}, {0x8001, 0x84},
               {0x8000, 3}, {0x8001, 5}, {0x8000, 4}, {0x8001, 0x86}, {0x8000, 5}, {0x8001, 7}},
              mmc3_irq),
         {{0xE000, 0}, {0xE001, 0}, {0x8000, 0}, {0x8001, 0x00}}, {{0x8000, 0}, {0x8001, 0x80}}, 0},
        {"TxsromMode1", 118, 2, 4,
         with({{0x8000, 0x80}, {0x8001, 0x00}, {0x8000, 0x81}, {0x8001, 0x02}, {0x8000, 0x82}, {0x8001, 0x84},
               {0x8000, 0x83}, {0x8001, 0x05}, {0x8000, 0x84}, {0x8001, 0x86}, {0x8000, 0x85}, {0x8001, 0x87}},
              mmc3_irq),
         {{0xE000, 0}, {0xE001, 0}, {0x8000, 0x82}, {0x8001, 0x04}}, {{0x8000, 0x82}, {0x8001, 0x84}}, 0},
        // TQROM: bank bit 6 selects the 8 KiB CHR RAM beside the ROM.
        {"Tqrom", 119, 2, 4,
         with({{0x8000, 0}, {0x8001, 0x40}, {0x8000, 1}, {0x8001, 0x42}, {0x8000, 2}, {0x8001, 4}, {0x8000, 3},
               {0x8001, 0x45}, {0x8000, 4}, {0x8001, 0x46}, {0x8000, 5}, {0x8001, 7}},
              mmc3_irq),
         {{0xE000, 0}, {0xE001, 0}, {0x8000, 0}, {0x8001, 0x00}}, {{0x8000, 0}, {0x8001, 0x40}}, 0},
        // MMC3 with sprites or background on the upper pattern table.
        {"Mmc3SpritesHigh", 4, 2, 4, with(mmc3_banks, mmc3_irq), mmc3_ack, mmc3_nmi, 0, 0x08},
        {"Mmc3BackgroundHigh", 4, 2, 4, with(mmc3_banks, mmc3_irq), mmc3_ack, mmc3_nmi, 0, 0x10},
    };
}

std::vector<u8> scene_image(const SceneCase &c) {
    std::ifstream in(BOARD_SCENE_BIN, std::ios::binary);
    const std::vector<u8> code(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(code.size(), 8192u);
    ines::Builder b = ines::Builder::ines(c.mapper, c.prg16k, c.chr8k);
    if (c.mapper == 9 || c.mapper == 10) b.vertical();
    for (size_t at = 0; at + code.size() <= b.prg.size(); at += code.size())
        std::copy(code.begin(), code.end(), b.prg.begin() + static_cast<long>(at));
    // Tiles that differ from page to page and row to row.
    for (size_t i = 0; i < b.chr.size(); ++i)
        b.chr[i] = static_cast<u8>((i * 0x9E37u >> 7) ^ (i >> 10) * 0x35u ^ (i & 0x0F) * 0x11u);
    return b.bytes();
}

std::vector<u8> scene_lists(const SceneCase &c) {
    std::vector<u8> l(0x100, 0);
    auto put = [&l](size_t at, const Writes &w) {
        for (auto [a, v] : w) {
            l[at++] = static_cast<u8>(a);
            l[at++] = static_cast<u8>(a >> 8);
            l[at++] = v;
        }
    };
    put(0x00, c.setup);
    put(0x80, c.irq);
    put(0xC0, c.nmi);
    l[0xF0] = static_cast<u8>(c.poke);
    l[0xF1] = static_cast<u8>(c.poke >> 8);
    l[0xFE] = c.ctrl;
    return l;
}

struct SceneRun {
    std::vector<std::vector<u16>> pictures;
    std::vector<u64> nmis, irqs, hashes;
    std::vector<u8> ram;
};

SceneRun run_scene(const SceneCase &c, bool reference, int frames) {
    ppu_reference_only = reference ? 1 : 0;
    const std::vector<u8> img = scene_image(c);
    const std::vector<u8> lists = scene_lists(c);
    EXPECT_TRUE(cyc_load_ines(img.data(), img.size()));
    EXPECT_TRUE(cyc_set_region(0));
    cyc_power_on(1);
    EXPECT_EQ(ppu_native_on, reference ? 0 : 1);
    cpu_power_on();
    std::memcpy(hw.ram + 0x400, lists.data(), lists.size());
    cpu_power_on_sequence();
    const size_t vectors = 16 + size_t{c.prg16k} * 16384 - 6;
    const u16 nmi = static_cast<u16>(img[vectors] | img[vectors + 1] << 8);
    const u16 irq = static_cast<u16>(img[vectors + 4] | img[vectors + 5] << 8);
    SceneRun out;
    for (int f = 0; f < frames; ++f) {
        hw_frame_done = 0;
        while (!hw_frame_done) {
            cpu_interp_step();
            if (cpu.pc == nmi) out.nmis.push_back(hw.cycles);
            if (cpu.pc == irq) out.irqs.push_back(hw.cycles);
        }
        out.pictures.emplace_back(hw_frame_index, hw_frame_index + 256 * 240);
        out.hashes.push_back(hw_cart_state_hash(0));
    }
    out.ram.assign(hw.ram, hw.ram + 2048);
    ppu_reference_only = 1;
    return out;
}

std::string first_diff(const std::vector<u16> &a, const std::vector<u16> &b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) {
            size_t n = 0;
            for (size_t j = i; j < a.size(); ++j) n += a[j] != b[j];
            return "line " + std::to_string(i / 256) + " x " + std::to_string(i % 256) + " (" + std::to_string(n) +
                   " differ)";
        }
    return "";
}

class SpanVsReferenceBoards : public testing::TestWithParam<SceneCase> {};

TEST_P(SpanVsReferenceBoards, SameResults) {
    const SceneCase &c = GetParam();
    const int frames = 24;
    const SceneRun ref = run_scene(c, true, frames);
    const SceneRun span = run_scene(c, false, frames);
    EXPECT_EQ(ref.nmis, span.nmis);
    EXPECT_EQ(ref.irqs, span.irqs);
    if (!c.irq.empty()) {
        EXPECT_GT(ref.irqs.size(), 20u) << "the board's IRQ never fired";
    }
    EXPECT_EQ(ref.ram, span.ram);
    ASSERT_EQ(ref.pictures.size(), span.pictures.size());
    for (size_t f = 0; f < ref.pictures.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(ref.hashes[f], span.hashes[f]) << "board state";
        EXPECT_EQ(first_diff(ref.pictures[f], span.pictures[f]), "");
    }
    // The program got as far as rendering, and the picture is not one colour.
    const std::vector<u16> &last = ref.pictures.back();
    size_t changes = 0;
    for (size_t i = 1; i < last.size(); ++i) changes += last[i] != last[i - 1];
    EXPECT_GT(changes, 5000u);
}

INSTANTIATE_TEST_SUITE_P(Boards, SpanVsReferenceBoards, testing::ValuesIn(scene_cases()),
                         [](const testing::TestParamInfo<SceneCase> &i) { return std::string(i.param.name); });

// Boards whose logic needs every PPU read run the reference, with one line
// on stderr, when loaded from an image.
TEST(SpanVsReferenceBoards, FallbackBoardsFromImages) {
    for (unsigned board : {5u, 96u, 153u, 157u}) {
        const ines::Builder b = ines::Builder::ines(board, 2, board == 5 ? 1 : 0);
        const std::vector<u8> img = b.bytes();
        ppu_reference_only = 0;
        ASSERT_TRUE(cyc_load_ines(img.data(), img.size())) << board;
        testing::internal::CaptureStderr();
        cyc_power_on(0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ppu_native_on, 0) << board;
        EXPECT_NE(err.find("[ppu native] mapper " + std::to_string(board) + ": reference picture for this cartridge ("),
                  std::string::npos)
            << err;
    }
    ppu_reference_only = 1;
}

}  // namespace
