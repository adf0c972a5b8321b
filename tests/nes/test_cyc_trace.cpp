// The cycle trace lines and hash, and the memory hash and dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nes/cyc_trace.h"

namespace {

std::string capture(void (*fn)()) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    cyc_trace_file = f;
    fn();
    cyc_trace_file = nullptr;
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

TEST(CycTrace, MixIsTheGoldenRatioStep) {
    EXPECT_EQ(cyc_trace_mix(0, 0), 0x9E3779B97F4A7C15ull);
    u64 h = 0x0123456789ABCDEFull, v = 42;
    EXPECT_EQ(cyc_trace_mix(h, v), h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)));
}

TEST(CycTrace, LinesPerCase) {
    cyc_trace_cycle = 7;
    cyc_trace_hash = 0;
    std::string out = capture([] {
        cyc_trace_instruction(0x8000, 1, 2, 3, 0xFD, 0x24);
        cyc_trace_access(0x8000, 0xA9, 0);
        cyc_trace_access(0x1234, 0x55, 1);  // only the first access of a cycle counts
        cyc_trace_cycle_end(0, 0xA9);
        cyc_trace_cycle_end(1, 0x33);  // no access
        cyc_trace_dma(1);
        cyc_trace_access(0x4014, 0, 0);
        cyc_trace_cycle_end(0, 0x00);
        cyc_trace_dma(0);
        cyc_trace_access(0x0200, 0x7F, 0);
        cyc_trace_cycle_end(0, 0x7F);
        cyc_trace_dma(0);
        cyc_trace_cycle_end(0, 0x10);
        cyc_trace_access(0x0010, 0x99, 1);
        cyc_trace_cycle_end(1, 0x99);
    });
    EXPECT_EQ(out,
              "7 INSN PC=8000 A=01 X=02 Y=03 S=FD P=24\n"
              "7 R 8000 A9 db=A9\n"
              "8 - 0000 00 db=33 done\n"
              "9 H (4014)\n"
              "10 r 0200 7F db=7F\n"
              "11 M 0000 00 db=10\n"
              "12 W 0010 99 db=99 done\n");
    EXPECT_EQ(cyc_trace_cycle, 13u);
}

TEST(CycTrace, HashFoldsEveryCycleWithoutAFile) {
    auto run = [](u8 value) {
        cyc_trace_hash = 0;
        cyc_trace_cycle = 0;
        cyc_trace_instruction(0x8000, 0, 0, 0, 0xFD, 0x04);
        cyc_trace_access(0x8000, value, 0);
        cyc_trace_cycle_end(1, value);
        return cyc_trace_hash;
    };
    u64 a = run(0xA9), b = run(0xAA);
    EXPECT_NE(a, b);
    u64 h = cyc_trace_mix(0, (1ull << 48) + (0x8000ull << 32) + 0xFD);
    h = cyc_trace_mix(h, 0x04);
    h = cyc_trace_mix(h, (1ull << 48) + (static_cast<u64>('R') << 40) + (0x8000ull << 16) + (0xA9ull << 8) + 0xA9);
    EXPECT_EQ(a, h);
}

TEST(CycTrace, HookSeesLatchBeforeHash) {
    static cyc_trace_cycle_info seen;
    cyc_trace_cycle = 3;
    cyc_trace_cycle_hook = [](const cyc_trace_cycle_info *i) { seen = *i; };
    cyc_trace_dma(0);
    cyc_trace_access(0x2004, 0x12, 1);
    cyc_trace_cycle_end(0, 0x12);
    cyc_trace_cycle_hook = nullptr;
    EXPECT_EQ(seen.cycle, 3u);
    EXPECT_EQ(seen.address, 0x2004);
    EXPECT_EQ(seen.kind, 'W');
    EXPECT_EQ(seen.dma, 1);
    EXPECT_EQ(seen.halt, 0);
}

struct Mem {
    std::vector<u8> ram = std::vector<u8>(2048, 0);
    std::vector<u8> ciram = std::vector<u8>(2048, 0);
    std::vector<u8> oam = std::vector<u8>(256, 0);
    std::vector<u8> pal = std::vector<u8>(32, 0);
    std::vector<u16> frame = std::vector<u16>(61440, 0);
    u64 hash(const u8 *chr = nullptr, size_t chr_n = 0) const {
        return cyc_mem_hash(99, ram.data(), ciram.data(), ciram.size(), oam.data(), pal.data(), chr, chr_n, nullptr,
                            0, frame.data());
    }
};

TEST(CycMemHash, PictureAndPaletteRules) {
    Mem m;
    u64 base = m.hash();
    m.frame[61439] = 1;
    EXPECT_NE(m.hash(), base);
    m.frame[61439] = 0;
    m.pal[5] = 0xC0;  // the two high bits never count
    EXPECT_EQ(m.hash(), base);
    m.pal[5] = 0x01;
    EXPECT_NE(m.hash(), base);
    m.pal[5] = 0;
    u8 chr[4] = {0, 0, 0, 0};
    EXPECT_NE(m.hash(chr, 4), base);  // present memories are folded in
}

TEST(CycMemHash, DumpLayout) {
    Mem m;
    m.ram[33] = 0xAB;
    m.pal[0] = 0xFF;
    m.frame[256] = 0x1FF;
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    cyc_mem_dump(f, 1234, m.ram.data(), m.ciram.data(), 2048, m.oam.data(), m.pal.data(), nullptr, 0, nullptr, 0,
                 m.frame.data());
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    EXPECT_EQ(s.rfind("cycles 1234\nram 0000:", 0), 0u);
    EXPECT_NE(s.find("\nram 0020: 00 AB 00"), std::string::npos);
    EXPECT_NE(s.find("\npalette 0000: 3F 00"), std::string::npos);
    EXPECT_EQ(s.find("palette 0020"), std::string::npos);
    EXPECT_EQ(s.find("chr_ram"), std::string::npos);
    EXPECT_NE(s.find("\nframe   1: 1FF 000"), std::string::npos);
    EXPECT_NE(s.find("\nframe 239:"), std::string::npos);
}

}  // namespace
