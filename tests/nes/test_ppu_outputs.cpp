// What later subsystems read of the PPU: the content write hook, the
// background capture, the state hash and dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nes/cyc_background.h"
#include "tests/nes/ppu_rig.h"

namespace {

struct HookCall {
    u64 reg, address, value, step;
};
std::vector<HookCall> g_calls;
void hook(u64 reg, u64 address, u64 value, u64 step) { g_calls.push_back({reg, address, value, step}); }

TEST(PpuOutputs, ContentWriteHookSeesAddressWritesAndDataWrites) {
    prig::power();
    g_calls.clear();
    cyc_mod_set_ppu_write_hook(hook);
    prig::write(0x2006, 0x3F);  // first write: no call
    prig::write(0x2006, 0x05);
    prig::idle(2);
    prig::write(0x2000, 0x04);
    prig::write(0x2007, 0x2A);
    hw_isolated.active = 1;  // isolated runs do not report
    prig::write(0x2007, 0x11);
    hw_isolated.active = 0;
    cyc_mod_set_ppu_write_hook(nullptr);
    prig::write(0x2007, 0x12);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].reg, 6u);
    EXPECT_EQ(g_calls[0].address, 0x3F05u);
    EXPECT_EQ(g_calls[0].value, 0x05u);
    EXPECT_EQ(g_calls[0].step, 1u);
    EXPECT_EQ(g_calls[1].reg, 7u);
    EXPECT_EQ(g_calls[1].address, 0x3F05u);
    EXPECT_EQ(g_calls[1].value, 0x2Au);
    EXPECT_EQ(g_calls[1].step, 32u);
}

// The capture holds each pixel's background colour without the sprites in
// front of it, with emphasis, and marks the frame complete at its last pixel.
TEST(PpuOutputs, BackgroundCaptureLeavesSpritesOut) {
    prig::power();
    for (unsigned row = 0; row < 8; ++row) {
        dbl.chr[0x10 + row] = 0xFF;             // tile 1: pixel 1
        dbl.chr[0x20 + row] = dbl.chr[0x28 + row] = 0xFF;  // tile 2: pixel 3
    }
    std::memset(ppu.ciram, 1, 0x3C0);
    std::memset(ppu.ciram + 0x3C0, 0, 0x40);
    for (unsigned i = 0; i < 32; ++i) ppu.palette[i] = static_cast<u8>(0x10 + i);
    std::memset(ppu.oam, 0xF0, 256);
    ppu.oam[0] = 50;
    ppu.oam[1] = 2;
    ppu.oam[2] = 0;
    ppu.oam[3] = 60;
    cyc_background_enabled = 1;
    prig::write(0x2001, 0x3E);  // both layers, red emphasis
    prig::run_frame();
    cyc_background_complete = 0;
    prig::run_frame();
    EXPECT_EQ(cyc_background_complete, 1);
    const unsigned i = 55 * 256 + 62;
    EXPECT_EQ(hw_frame_index[i], (ppu.palette[0x13] | 1 << 6));  // sprite in the picture
    EXPECT_EQ(cyc_background_frame[i], (ppu.palette[1] | 1 << 6));
    EXPECT_EQ(cyc_background_frame[20 * 256 + 20], hw_frame_index[20 * 256 + 20]);
    cyc_background_enabled = 0;
}

TEST(PpuOutputs, StateHashAndDump) {
    prig::power();
    EXPECT_EQ(PPU_FIELD_COUNT, 110u);
    EXPECT_STREQ(ppu_fields[109].name, "nat");
    EXPECT_EQ(ppu_fields[109].offset, 4656u);
    u64 h0 = ppu_state_hash(0);
    EXPECT_EQ(h0, ppu_state_hash(0));
    // Arrays outside the field table do not count; fields do.
    ppu.oam[5] ^= 1;
    EXPECT_EQ(h0, ppu_state_hash(0));
    ppu.dot ^= 1;
    EXPECT_NE(h0, ppu_state_hash(0));
    ppu.dot ^= 1;
    // The shifter words hash in plain form: the same pixels, the same hash.
    ppu.bg_shift = 0x00000003;  // pixel 15: both planes
    u64 h1 = ppu_state_hash(7);
    EXPECT_NE(h1, ppu_state_hash(0));
    char *buf = nullptr;
    size_t len = 0;
    std::FILE *f = open_memstream(&buf, &len);
    ppu_state_dump(f);
    std::fclose(f);
    std::string dump(buf, len);
    std::free(buf);
    EXPECT_NE(dump.find("ppu.scanline 0000\n"), std::string::npos);
    EXPECT_NE(dump.find("ppu.bg_lo 0100\nppu.bg_hi 0100\n"), std::string::npos);
    EXPECT_NE(dump.find("ppu.odd_frame 01\n"), std::string::npos);
    // 32 bytes per group: the 200-byte nat line has spaces before bytes 0,
    // 32, 64, ... 192.
    size_t at = dump.find("ppu.nat ");
    ASSERT_NE(at, std::string::npos);
    std::string line = dump.substr(at, dump.find('\n', at) - at);
    EXPECT_EQ(line.size(), 7u + 7 + 400);
    size_t lines = 0;
    for (char c : dump) lines += c == '\n';
    EXPECT_EQ(lines, 110u);
}

TEST(PpuOutputs, BulkOamStoreWindowAndCommit) {
    prig::power();
    prig::run_to(250, 10);
    u32 window = ppu_oam_store_window();
    u32 c = (261 - 250) * 341 - ppu.dot;
    EXPECT_EQ(window, c / 3 - 1);
    prig::write(0x2002, 0xFF);  // a live open bus, so its clock runs
    ppu_oam_store_begin();
    ppu.io_bus = 0;  // whatever happens between begin and commit is undone
    const u8 data[3] = {0x11, 0x22, 0x33};
    ppu.oam_addr = 0;
    u64 clock = ppu.io_decay_clock;
    ppu_oam_store_commit(data, 3, 4, 20);
    EXPECT_EQ(ppu.oam[0], 0x11);
    EXPECT_EQ(ppu.oam[2], 0x33 & 0xE3);
    EXPECT_EQ(ppu.oam_addr, 3);
    EXPECT_EQ(ppu.io_bus, 0x33);
    // The decay advanced 4 dots before the first byte and 6 between bytes.
    EXPECT_EQ(ppu.io_decay_deadline[0], clock + 4 + 12 + 1786830);
    EXPECT_EQ(ppu.io_decay_clock, clock + 20);
    prig::run_to(100, 0);
    EXPECT_EQ(ppu_oam_store_window(), 0u);
}

}  // namespace
