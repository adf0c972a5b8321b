// The demo cartridge: checks of the built image, and runs of the program on
// the console spine with the PPU, APU and disk doubles and an MMC1-style
// board double defined here (serial port, PRG modes, 8 KiB work RAM).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "tests/nes/device_doubles.h"
#include "tests/nes/machine_rig.h"
#include "tests/slurp.h"

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kBankSize = 16384;
constexpr unsigned kBanks = 16;

// Status block in work RAM (tests/roms/demo/README.md).
constexpr u16 kSignature = 0x6000, kNmiFrames = 0x6004, kMainFrames = 0x6006, kSum1 = 0x6008,
              kSum2 = 0x6009, kPad = 0x600A, kPlayerX = 0x600B, kPlayerY = 0x600C,
              kScroll = 0x600D, kMusicStep = 0x600F, kTranspose = 0x6010, kPrgBank = 0x6011,
              kChrSum = 0x6012, kAPresses = 0x6014, kBPresses = 0x6015, kBanksOk = 0x6016;

const std::vector<u8> &image() {
    static const std::vector<u8> bytes = slurp_bytes(VORLEN_DEMO_ROM);
    return bytes;
}

// ld65's label file: "al 00C18E .main_loop".
const std::map<std::string, u16> &labels() {
    static const std::map<std::string, u16> table = [] {
        std::map<std::string, u16> t;
        std::ifstream in(VORLEN_DEMO_LABELS);
        std::string al, addr, name;
        while (in >> al >> addr >> name) t[name.substr(1)] = static_cast<u16>(std::stoul(addr, nullptr, 16));
        return t;
    }();
    return table;
}

u16 label(const std::string &name) {
    auto it = labels().find(name);
    if (it == labels().end()) ADD_FAILURE() << "no label " << name;
    return it == labels().end() ? 0 : it->second;
}

// A byte of PRG bank `bank` as the CPU sees it at `address`.
u8 prg_byte(unsigned bank, u16 address) { return image()[kHeaderSize + bank * kBankSize + (address & 0x3FFF)]; }

// --- board double ---------------------------------------------------------

struct Mmc1Commit {
    unsigned reg;  // 0 control, 1 CHR 0, 2 CHR 1, 3 PRG
    u8 value;
};
std::vector<Mmc1Commit> g_commits;
unsigned g_resets = 0;           // writes with bit 7 set
unsigned g_dropped = 0;          // writes on the cycle after a serial write
u8 g_power_ctrl = 0x0C, g_power_prg = 0;

void board_apply() {
    unsigned bank = hw_cart.prg & 0x0F, low, high;
    switch ((hw_cart.ctrl >> 2) & 3) {
    case 2: low = 0, high = bank; break;
    case 3: low = bank, high = kBanks - 1; break;
    default: low = bank & ~1u, high = low | 1; break;
    }
    for (u32 i = 0; i < 8; ++i) hw_cart.prg_off[i] = static_cast<u32>((i < 4 ? low : high) * kBankSize + (i & 3) * 4096);
    static const u8 mirroring[4] = {2, 3, 1, 0};
    hw_cart.mirroring = mirroring[hw_cart.ctrl & 3];
    hw_cart.wram_readable = hw_cart.wram_writable = (hw_cart.prg & 0x10) ? 0 : 1;
}

u8 wram(u16 address) { return hw_cart.ram[address - 0x6000]; }
u16 wram16(u16 address) { return static_cast<u16>(wram(address) | wram(address + 1) << 8); }

}  // namespace

void hw_cart_power_on() {
    hw_cart.prg_data = const_cast<u8 *>(image().data()) + kHeaderSize;
    hw_cart.prg_size = static_cast<u32>(kBanks * kBankSize);
    hw_cart.prg_pages = hw_cart.prg_size / 4096;
    hw_cart.mapper = 1;
    hw_cart.wram_present = 1;
    hw_cart.wram_size = 8192;
    hw_cart.shift = hw_cart.shift_count = 0;
    hw_cart.ctrl = g_power_ctrl;
    hw_cart.prg = g_power_prg;
    hw_cart.chr0 = hw_cart.chr1 = 0;
    hw_cart.write_cycle = ~0ull - 1;
    // Work RAM without a battery comes up with junk.
    for (u32 i = 0; i < 8192; ++i) hw_cart.ram[i] = static_cast<u8>(i * 37 + 11);
    board_apply();
}
void hw_cart_cpu_clock() {}
void hw_cart_cpu_clock_late() {}
bool hw_cart_cpu_read(u16 address, u8 *value) {
    if (address < 0x6000 || !hw_cart.wram_readable) return false;
    *value = hw_cart.ram[address - 0x6000];
    return true;
}
void hw_cart_cpu_write(u16 address, u8 value) {
    dbl.cart_writes.emplace_back(address, value);
    if (address >= 0x6000 && address < 0x8000) {
        if (hw_cart.wram_writable) hw_cart.ram[address - 0x6000] = value;
        return;
    }
    if (address < 0x8000) return;
    if (hw.cycles == hw_cart.write_cycle + 1) {
        ++g_dropped;
        return;
    }
    hw_cart.write_cycle = hw.cycles;
    if (value & 0x80) {
        ++g_resets;
        hw_cart.ctrl |= 0x0C;
        hw_cart.shift = hw_cart.shift_count = 0;
        board_apply();
        return;
    }
    hw_cart.shift = static_cast<u8>(hw_cart.shift >> 1 | (value & 1) << 4);
    if (++hw_cart.shift_count < 5) return;
    unsigned reg = (address >> 13) & 3;
    u8 *regs[4] = {&hw_cart.ctrl, &hw_cart.chr0, &hw_cart.chr1, &hw_cart.prg};
    *regs[reg] = hw_cart.shift;
    g_commits.push_back({reg, hw_cart.shift});
    hw_cart.shift = hw_cart.shift_count = 0;
    board_apply();
}
void hw_cart_cpu_read_snoop(u16, u8) {}
u32 hw_cart_native_deadline() { return 0; }
const char *hw_cart_native_decline() { return nullptr; }
bool hw_cart_supports(unsigned mapper) { return mapper == 1; }
const char *hw_cart_mapper_name(unsigned) { return "MMC1 double"; }
bool hw_cart_irq() { return false; }
void hw_cart_ppu_addr_watched(u16) {}
void hw_cart_picture_addr(u16, u64) {}
u8 hw_cart_chr_read(u16) { return 0; }
void hw_cart_ppu_rd(int) {}
void hw_cart_ppu_data_read() {}
u32 hw_cart_mmc5_chr_index(u16 address) { return address; }
u16 hw_cart_nt_a10(u16 address) { return address & 0x400; }
bool hw_cart_nt_read(u16, int, u8 *) { return false; }
bool hw_cart_nt_write(u16, u8) { return false; }
double hw_cart_audio_level() { return 0.0; }
bool hw_cart_famicom_only(int) { return false; }
bool hw_prg_is_stable() { return true; }
bool hw_cart_code_ram_supported() { return true; }
bool hw_cart_code_ram_ready() { return hw_cart.wram_readable != 0; }

namespace {

// --- frame driver ---------------------------------------------------------

constexpr u64 kFrameCycles = 29781;  // NTSC frame, rounded up
constexpr u64 kVblankCycles = 2273;  // vblank flag set, before the pre-render line

// Drives the program frame by frame: the PPU double's NMI output is high
// during the first kVblankCycles of each frame while the last $2000 write
// enabled NMI; a $4016 write reloads the pad double's shift register.
struct Demo {
    u8 pad = 0;
    // When nonzero, the n-th strobe of every frame reads as if a DMC fetch
    // had clocked the pad once more (every button one bit early).
    unsigned glitch_strobe = 0;
    unsigned strobes = 0;
    u8 ppuctrl = 0;
    size_t ppu_seen = 0, apu_seen = 0;
    u64 frames = 0, nmis = 0;
    u64 main_loop_at = 0;    // cycle the main loop was first reached (0: never)
    u64 wram_code_steps = 0; // instructions run from $6000-$7FFF
    bool nmi_raised = false;
    u8 sum1 = 0, sum2 = 0;   // the status block's running sums, recomputed
    u16 main_frames = 0;
    std::vector<size_t> frame_apu_start;  // index into dbl.apu_writes per frame
    u16 main_loop = label("main_loop");

    Demo() {
        rig::reset_all();
        g_commits.clear();
        g_resets = g_dropped = 0;
        dbl.ppu_read_value = 0x80;  // $2002: vblank, so the start-up waits end
        rig::power();
    }

    void step(bool vblank) {
        dbl.nmi_output = vblank && (ppuctrl & 0x80);
        if (dbl.nmi_output && !nmi_raised) {
            nmi_raised = true;
            ++nmis;
        }
        cpu_interp_step();
        for (; ppu_seen < dbl.ppu_writes.size(); ++ppu_seen)
            if ((dbl.ppu_writes[ppu_seen].first & 0x2007) == 0x2000) ppuctrl = dbl.ppu_writes[ppu_seen].second;
        for (; apu_seen < dbl.apu_writes.size(); ++apu_seen) {
            auto [reg, value] = dbl.apu_writes[apu_seen];
            if (reg != 0x4016) continue;
            strobes += value & 1;
            bool glitch = glitch_strobe && strobes == glitch_strobe;
            dbl.controller_bits[0] = glitch ? static_cast<u8>(pad << 1 | 1) : pad;
        }
        if (cpu.pc == main_loop && !main_loop_at) main_loop_at = hw.cycles;
        if (cpu.pc >= 0x6000 && cpu.pc < 0x8000) ++wram_code_steps;
    }

    void frame() {
        frame_apu_start.push_back(dbl.apu_writes.size());
        nmi_raised = false;
        strobes = 0;
        u64 start = hw.cycles;
        while (hw.cycles - start < kFrameCycles) step(hw.cycles - start < kVblankCycles);
        ++frames;
        // Fold the bytes the main loop published this frame, as documented.
        if (wram16(kMainFrames) != main_frames) {
            main_frames = wram16(kMainFrames);
            for (u16 a = kPad; a <= kTranspose; ++a) {
                sum1 = static_cast<u8>(sum1 + wram(a));
                sum2 = static_cast<u8>(sum2 + sum1);
            }
        }
    }

    void run(unsigned n) {
        for (unsigned i = 0; i < n; ++i) frame();
    }

    // APU writes made during frame f.
    std::vector<std::pair<u16, u8>> apu_writes_in(size_t f) const {
        size_t end = f + 1 < frame_apu_start.size() ? frame_apu_start[f + 1] : dbl.apu_writes.size();
        return {dbl.apu_writes.begin() + static_cast<long>(frame_apu_start[f]),
                dbl.apu_writes.begin() + static_cast<long>(end)};
    }
};

// PPU memory rebuilt from the register writes: $2005/$2006 share the write
// toggle; $2007 stores and steps the address by 1 or 32 ($2000 bit 2). The
// program resets the toggle before every address pair and writes pairs
// only, so $2002 reads need no modelling here.
std::vector<u8> vram_from_writes() {
    std::vector<u8> vram(0x4000, 0);
    bool second = false;
    u16 addr = 0, high = 0, step = 1;
    for (auto [reg, value] : dbl.ppu_writes) {
        switch (reg & 7) {
        case 0: step = (value & 4) ? 32 : 1; break;
        case 5: second = !second; break;
        case 6:
            if (!second) {
                high = value & 0x3F;
            } else {
                addr = static_cast<u16>(high << 8 | value);
            }
            second = !second;
            break;
        case 7:
            vram[addr & 0x3FFF] = value;
            addr = static_cast<u16>(addr + step);
            break;
        default: break;
        }
    }
    return vram;
}

size_t count_writes(const std::vector<std::pair<u16, u8>> &writes, u16 reg) {
    size_t n = 0;
    for (auto &w : writes) n += w.first == reg;
    return n;
}

// --- image ----------------------------------------------------------------

TEST(DemoRomImage, HeaderDeclaresMmc1With256KPrg8KWorkRamAndChrRam) {
    const auto &rom = image();
    ASSERT_EQ(rom.size(), kHeaderSize + 262144u);
    const u8 expected[16] = {'N', 'E', 'S', 0x1A, 16, 0, 0x10, 0x08, 0, 0, 0x07, 0x07, 0, 0, 0, 0};
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(rom[i], expected[i]) << "header byte " << i;
    EXPECT_EQ((rom[6] >> 4) | (rom[7] & 0xF0), 1);  // board 1
    EXPECT_EQ(rom[7] & 0x0C, 0x08);                 // NES 2.0
    EXPECT_EQ(rom[6] & 0x02, 0);                    // no battery
    EXPECT_EQ(64u << (rom[10] & 0x0F), 8192u);      // volatile PRG RAM
    EXPECT_EQ(rom[10] >> 4, 0);                     // no PRG NVRAM
    EXPECT_EQ(64u << (rom[11] & 0x0F), 8192u);      // CHR RAM
}

TEST(DemoRomImage, VectorsPointIntoTheFixedBank) {
    unsigned fixed = kBanks - 1;
    u16 nmi = static_cast<u16>(prg_byte(fixed, 0xFFFA) | prg_byte(fixed, 0xFFFB) << 8);
    u16 reset = static_cast<u16>(prg_byte(fixed, 0xFFFC) | prg_byte(fixed, 0xFFFD) << 8);
    u16 irq = static_cast<u16>(prg_byte(fixed, 0xFFFE) | prg_byte(fixed, 0xFFFF) << 8);
    EXPECT_EQ(nmi, label("nmi"));
    EXPECT_EQ(irq, label("irq"));
    for (u16 v : {nmi, reset, irq}) EXPECT_GE(v, 0xC000) << std::hex << v;
    // The reset stub resets the MMC1 (bit 7 write to $8000-$FFFF) and jumps
    // to the start-up code in the fixed bank.
    const u8 stub[9] = {0x78, 0xA9, 0x80, 0x8D, 0x00, 0x80, 0x4C,
                        static_cast<u8>(label("reset")), static_cast<u8>(label("reset") >> 8)};
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(prg_byte(fixed, static_cast<u16>(reset + i)), stub[i]);
    EXPECT_GE(label("reset"), 0xC000);
}

TEST(DemoRomImage, EveryBankEndsWithItsTagTheResetStubAndVectorsToIt) {
    // Whichever bank the MMC1 shows at $C000 after power-on, the reset vector
    // leads to the same stub.
    u16 reset = static_cast<u16>(prg_byte(kBanks - 1, 0xFFFC) | prg_byte(kBanks - 1, 0xFFFD) << 8);
    for (unsigned bank = 0; bank < kBanks; ++bank) {
        SCOPED_TRACE(bank);
        EXPECT_EQ(prg_byte(bank, 0xFFF0), bank);  // tag
        for (u16 a = 0xFFF1; a < 0xFFFA; ++a) EXPECT_EQ(prg_byte(bank, a), prg_byte(kBanks - 1, a));
        EXPECT_EQ(prg_byte(bank, 0xFFFC) | prg_byte(bank, 0xFFFD) << 8, reset);
    }
}

TEST(DemoRomImage, DmcSampleIsAlignedInTheFixedBank) {
    u16 sample = label("kick_sample");
    EXPECT_GE(sample, 0xC000);
    EXPECT_EQ(sample % 64, 0);
    EXPECT_EQ((label("kick_end") - sample) % 16, 1);
}

// --- running on the console -----------------------------------------------

TEST(DemoRomRun, StartsUpSetsTheMmc1AndReachesItsMainLoop) {
    Demo demo;
    demo.run(6);
    EXPECT_NE(demo.main_loop_at, 0u);
    EXPECT_EQ(g_dropped, 0u);
    EXPECT_GE(g_resets, 1u);

    // The first mapper write resets the shift register; then control, the
    // two CHR banks and PRG bank 0, then the bank check maps 14 down to 0.
    ASSERT_FALSE(dbl.cart_writes.empty());
    auto first = std::find_if(dbl.cart_writes.begin(), dbl.cart_writes.end(),
                              [](auto &w) { return w.first >= 0x8000; });
    ASSERT_NE(first, dbl.cart_writes.end());
    EXPECT_TRUE(first->second & 0x80);
    ASSERT_GE(g_commits.size(), 4u + 15u);
    EXPECT_EQ(g_commits[0].reg, 0u);
    EXPECT_EQ(g_commits[0].value, 0x0E);  // 8 KiB CHR, fix last bank, vertical mirroring
    EXPECT_EQ(g_commits[1].reg, 1u);
    EXPECT_EQ(g_commits[1].value, 0);
    EXPECT_EQ(g_commits[2].reg, 2u);
    EXPECT_EQ(g_commits[3].reg, 3u);
    EXPECT_EQ(g_commits[3].value, 0);
    for (unsigned i = 0; i < 15; ++i) {
        EXPECT_EQ(g_commits[4 + i].reg, 3u);
        EXPECT_EQ(g_commits[4 + i].value, 14 - i);
    }
    EXPECT_EQ(wram(kBanksOk), 15);
    // Only PRG bank writes after start-up: tiles (0), scene (2), music (1).
    std::vector<u8> banks;
    for (size_t i = 19; i < g_commits.size(); ++i) {
        EXPECT_EQ(g_commits[i].reg, 3u);
        banks.push_back(g_commits[i].value);
    }
    ASSERT_GE(banks.size(), 3u);
    EXPECT_EQ(banks[0], 0);
    EXPECT_EQ(banks[1], 2);
    EXPECT_EQ(banks[2], 1);
    EXPECT_EQ(hw_cart.ctrl, 0x0E);
    EXPECT_EQ(hw_cart.mirroring, 1);  // vertical
    EXPECT_EQ(wram(kPrgBank), hw_cart.prg & 0x0F);

    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&hw_cart.ram[0]), 4), "DEMO");
    auto ctrl_on = std::find_if(dbl.ppu_writes.begin(), dbl.ppu_writes.end(),
                                [](auto &w) { return w.first == 0x2000 && (w.second & 0x80); });
    EXPECT_NE(ctrl_on, dbl.ppu_writes.end()) << "NMI never enabled";
    auto mask_on = std::find_if(dbl.ppu_writes.begin(), dbl.ppu_writes.end(),
                                [](auto &w) { return w.first == 0x2001 && (w.second & 0x18) == 0x18; });
    EXPECT_NE(mask_on, dbl.ppu_writes.end()) << "rendering never enabled";
    // Frame IRQ and DMC IRQ off, from the first instructions.
    EXPECT_EQ(count_writes(dbl.apu_writes, 0x4017), 1u);
}

TEST(DemoRomRun, UploadsTilesSceneAndPalettesFromItsBanks) {
    Demo demo;
    demo.run(4);
    std::vector<u8> vram = vram_from_writes();

    // CHR RAM holds bank 0's tiles: background at $0000, sprites at $1000.
    u16 bg = label("bg_tiles"), bg_end = label("bg_tiles_end");
    u16 spr = label("spr_tiles"), spr_end = label("spr_tiles_end");
    unsigned sum = 0;
    for (u16 a = bg; a < bg_end; ++a) {
        ASSERT_EQ(vram[a - bg], prg_byte(0, a)) << std::hex << a;
        sum += vram[a - bg];
    }
    for (u16 a = spr; a < spr_end; ++a) {
        ASSERT_EQ(vram[0x1000 + a - spr], prg_byte(0, a)) << std::hex << a;
        sum += vram[0x1000 + a - spr];
    }
    EXPECT_GT(bg_end - bg, 16 * 16);
    EXPECT_EQ(wram16(kChrSum), sum & 0xFFFF);

    // Both nametables: the same rows of bank 2's patterns, except the title.
    u16 patterns = label("row_patterns"), kinds = label("row_kinds");
    const std::string title = "VORLEN DEMO";
    for (unsigned nt = 0; nt < 2; ++nt) {
        for (unsigned row = 0; row < 30; ++row) {
            unsigned kind = prg_byte(2, static_cast<u16>(kinds + row));
            for (unsigned col = 0; col < 32; ++col) {
                u8 tile = vram[0x2000 + nt * 0x400 + row * 32 + col];
                if (nt == 0 && row == 7 && col >= 10 && col < 10 + title.size()) continue;
                ASSERT_EQ(tile, prg_byte(2, static_cast<u16>(patterns + kind * 16 + (col & 15))))
                    << "nametable " << nt << " row " << row << " col " << col;
            }
        }
        const u8 attr_rows[8] = {0x00, 0x00, 0x00, 0x00, 0x55, 0xA5, 0xAA, 0xAA};
        for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(vram[0x23C0 + nt * 0x400 + i], attr_rows[i / 8]);
    }
    // Title letters are tiles $0D-$14 (D E L M N O R V); the space is sky.
    const std::string letters = "DELMNORV";
    for (size_t i = 0; i < title.size(); ++i) {
        u8 want = title[i] == ' ' ? 0 : static_cast<u8>(0x0D + letters.find(title[i]));
        EXPECT_EQ(vram[0x2000 + 7 * 32 + 10 + i], want) << title[i];
    }
    // Every palette entry from the fixed bank's table.
    u16 palettes = label("palettes");
    for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(vram[0x3F00 + i], prg_byte(15, static_cast<u16>(palettes + i)));
}

TEST(DemoRomRun, NmiDrivesSpriteDmaScrollAndFrameCounters) {
    Demo demo;
    demo.run(40);
    ASSERT_GT(demo.nmis, 30u);
    // One sprite DMA from page 2 per NMI, and the counter in work RAM.
    EXPECT_EQ(count_writes(dbl.apu_writes, 0x4014), demo.nmis);
    for (auto &w : dbl.apu_writes)
        if (w.first == 0x4014) {
            EXPECT_EQ(w.second, 0x02);
        }
    EXPECT_EQ(wram16(kNmiFrames), demo.nmis);
    // The main loop runs once per NMI and scrolls one pixel per frame.
    u16 main_frames = wram16(kMainFrames);
    EXPECT_EQ(main_frames, demo.nmis);
    EXPECT_EQ(wram16(kScroll), main_frames);
    EXPECT_EQ(count_writes(dbl.ppu_writes, 0x2005), 2 * demo.nmis);
    // The last scroll written is the frame's scroll, before this frame's step.
    u8 last_scroll = 0;
    for (size_t i = 0; i + 1 < dbl.ppu_writes.size(); ++i)
        if (dbl.ppu_writes[i].first == 0x2005 && dbl.ppu_writes[i + 1].first == 0x2005)
            last_scroll = dbl.ppu_writes[i].second;
    EXPECT_EQ(last_scroll, static_cast<u8>(main_frames - 1));

    // The sprite page: the 16x16 player at its position, sparkles after it.
    u8 x = wram(kPlayerX), y = wram(kPlayerY);
    EXPECT_EQ(hw.ram[0x200 + 0], y);
    EXPECT_EQ(hw.ram[0x200 + 3], x);
    EXPECT_EQ(hw.ram[0x200 + 12], y + 8);
    EXPECT_EQ(hw.ram[0x200 + 15], x + 8);
    for (unsigned s = 4; s < 8; ++s) EXPECT_EQ(hw.ram[0x200 + s * 4 + 1], 0x06);
    for (unsigned s = 8; s < 64; ++s) EXPECT_EQ(hw.ram[0x200 + s * 4], 0xFF) << "sprite " << s;

    // The running sums over each frame's published bytes, computed by the
    // routine that runs from work RAM.
    EXPECT_GT(demo.wram_code_steps, 0u);
    EXPECT_EQ(wram(kSum1), demo.sum1);
    EXPECT_EQ(wram(kSum2), demo.sum2);
}

TEST(DemoRomRun, PlaysEveryApuChannelOnItsTimer) {
    Demo demo;
    demo.run(80);
    const auto &w = dbl.apu_writes;
    for (u16 reg : {0x4000, 0x4001, 0x4002, 0x4003,  // pulse 1
                    0x4004, 0x4005, 0x4006, 0x4007,  // pulse 2
                    0x4008, 0x400A, 0x400B,          // triangle
                    0x400C, 0x400E, 0x400F,          // noise
                    0x4010, 0x4011, 0x4012, 0x4013})  // DMC
        EXPECT_GT(count_writes(w, reg), 0u) << std::hex << reg;
    bool dmc_started = false;
    for (auto &x : w) dmc_started |= x.first == 0x4015 && (x.second & 0x1F) == 0x1F;
    EXPECT_TRUE(dmc_started);
    // The DMC plays the sample from the fixed bank.
    for (auto &x : w) {
        if (x.first == 0x4012) {
            EXPECT_EQ(0xC000 + x.second * 64, label("kick_sample"));
        } else if (x.first == 0x4013) {
            EXPECT_EQ(x.second * 16 + 1, label("kick_end") - label("kick_sample"));
        }
    }

    // Without input a song step plays every 8 frames: the frames with a new
    // tone are 8 apart, and every pulse 1 note is a period from bank 1's
    // table at a note of the song.
    std::vector<size_t> step_frames;
    for (size_t f = 0; f < demo.frames; ++f) {
        auto fw = demo.apu_writes_in(f);
        if (count_writes(fw, 0x4003) || count_writes(fw, 0x4007) || count_writes(fw, 0x400B))
            step_frames.push_back(f);
    }
    ASSERT_GE(step_frames.size(), 6u);
    for (size_t i = 1; i < step_frames.size(); ++i) EXPECT_EQ(step_frames[i] - step_frames[i - 1], 8u);

    u16 periods = label("note_periods"), song = label("song");
    std::vector<u16> song_periods;
    for (unsigned step = 0; step < 32; ++step) {
        u8 note = prg_byte(1, static_cast<u16>(song + step * 4));
        if (note) song_periods.push_back(static_cast<u16>(prg_byte(1, static_cast<u16>(periods + 2 * (note - 1))) |
                                                          prg_byte(1, static_cast<u16>(periods + 2 * (note - 1) + 1)) << 8));
    }
    unsigned checked = 0;
    for (size_t i = 0; i + 1 < w.size(); ++i) {
        if (w[i].first != 0x4002 || w[i + 1].first != 0x4003) continue;
        u16 period = static_cast<u16>(w[i].second | (w[i + 1].second & 7) << 8);
        EXPECT_NE(std::find(song_periods.begin(), song_periods.end(), period), song_periods.end()) << period;
        ++checked;
    }
    EXPECT_GE(checked, 3u);
}

TEST(DemoRomRun, PadMovesThePlayerAndButtonsChangeTheSound) {
    Demo demo;
    demo.run(5);
    ASSERT_NE(demo.main_loop_at, 0u);
    u8 x0 = wram(kPlayerX), y0 = wram(kPlayerY);

    struct Move {
        u8 buttons;
        int dx, dy;
        unsigned glitch_strobe;  // a corrupted read the program must retry
    };
    const Move moves[] = {{0x01, 1, 0, 0},  {0x02, -1, 0, 0}, {0x08, 0, -1, 0}, {0x04, 0, 1, 0},
                          {0x09, 1, -1, 0}, {0x01, 1, 0, 1},  {0x02, -1, 0, 2}};
    bool facing_left = false;
    for (const Move &m : moves) {
        SCOPED_TRACE(static_cast<int>(m.buttons) * 10 + static_cast<int>(m.glitch_strobe));
        u8 x = wram(kPlayerX), y = wram(kPlayerY);
        demo.pad = m.buttons;
        demo.glitch_strobe = m.glitch_strobe;
        demo.run(10);
        demo.glitch_strobe = 0;
        EXPECT_EQ(wram(kPad), m.buttons);
        EXPECT_EQ(wram(kPlayerX), static_cast<u8>(x + 10 * m.dx));
        EXPECT_EQ(wram(kPlayerY), static_cast<u8>(y + 10 * m.dy));
        // Facing left flips the metasprite; vertical moves keep the facing.
        if (m.dx) facing_left = m.dx < 0;
        EXPECT_EQ(hw.ram[0x200 + 2] & 0x40, facing_left ? 0x40 : 0);
        EXPECT_EQ(hw.ram[0x200 + 3], facing_left ? wram(kPlayerX) + 8 : wram(kPlayerX));
    }
    EXPECT_NE(wram(kPlayerX), x0);
    EXPECT_NE(wram(kPlayerY), y0);
    // Held against the edge, the player stops.
    demo.pad = 0x02;
    demo.run(250);
    EXPECT_EQ(wram(kPlayerX), 8);
    demo.pad = 0;
    demo.run(1);
    // Every frame reads the pad at least twice (16 bits) until two reads agree.
    EXPECT_GE(dbl.controller_reads[0], 16 * (demo.frames - 5));

    // A, pressed on a frame without a timed step and held for three frames:
    // the key rises two semitones once and the next step plays at once.
    u16 music_timer = label("music_timer"), music_step = label("music_step");
    while (hw.ram[music_timer] < 3) demo.run(1);
    u8 step = hw.ram[music_step];
    demo.pad = 0x80;
    demo.run(1);
    size_t press_frame = demo.frames - 1;
    demo.run(2);
    demo.pad = 0;
    demo.run(1);
    EXPECT_EQ(wram(kAPresses), 1);
    EXPECT_EQ(wram(kTranspose), 2);
    EXPECT_EQ(wram(kMusicStep), (step + 1) % 32);
    auto fw = demo.apu_writes_in(press_frame);
    u16 song = label("song"), periods = label("note_periods");
    for (unsigned ch = 0; ch < 3; ++ch) {
        u8 note = prg_byte(1, static_cast<u16>(song + step * 4 + ch));
        u16 lo_reg = static_cast<u16>(0x4002 + ch * 4), hi_reg = static_cast<u16>(0x4003 + ch * 4);
        if (!note) {
            EXPECT_EQ(count_writes(fw, hi_reg), 0u) << ch;
            continue;
        }
        unsigned index = note + 2 - 1;
        u8 lo = prg_byte(1, static_cast<u16>(periods + 2 * index));
        u8 hi = prg_byte(1, static_cast<u16>(periods + 2 * index + 1));
        EXPECT_NE(std::find(fw.begin(), fw.end(), std::pair<u16, u8>(lo_reg, lo)), fw.end()) << ch;
        EXPECT_NE(std::find(fw.begin(), fw.end(), std::pair<u16, u8>(hi_reg, static_cast<u8>(hi | 0x08))), fw.end())
            << ch;
    }

    // B restarts the kick sample (DMC off, then on) within its frame.
    while (hw.ram[music_timer] < 3) demo.run(1);
    demo.pad = 0x40;
    demo.run(1);
    fw = demo.apu_writes_in(demo.frames - 1);
    demo.pad = 0;
    demo.run(1);
    EXPECT_EQ(wram(kBPresses), 1);
    auto off = std::find(fw.begin(), fw.end(), std::pair<u16, u8>(0x4015, 0x0F));
    ASSERT_NE(off, fw.end());
    EXPECT_NE(std::find(off, fw.end(), std::pair<u16, u8>(0x4015, 0x1F)), fw.end());
    EXPECT_GT(count_writes(fw, 0x400F), 0u);
    EXPECT_EQ(wram(kAPresses), 1);
}

// At power-on an MMC1 may show any bank at $C000; each bank's reset stub
// brings the fixed bank in and the program starts normally.
TEST(DemoRomRun, StartsWhicheverBankIsAtC000AtPowerOn) {
    for (u8 bank : {0, 6, 14}) {
        SCOPED_TRACE(static_cast<int>(bank));
        g_power_ctrl = 0x08;  // PRG mode 2: the switchable bank at $C000
        g_power_prg = bank;
        Demo demo;
        EXPECT_EQ(hw_cart.prg_off[4], bank * kBankSize);
        demo.run(5);
        EXPECT_NE(demo.main_loop_at, 0u);
        EXPECT_EQ(wram(kBanksOk), 15);
        EXPECT_EQ(wram16(kMainFrames), demo.nmis);
    }
    g_power_ctrl = 0x0C;
    g_power_prg = 0;
}

}  // namespace
