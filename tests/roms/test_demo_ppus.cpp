// The demo cartridge on the span renderer and on the reference dot pipeline,
// with the pad walking the player both ways (flipped and moving sprites,
// scrolling): the same picture, background mask, memories, CPU registers and
// cycle count at every frame end. (The whole-machine hash is not compared:
// it covers each renderer's own bookkeeping in the PPU record.) The start-up
// frames check the timing of $2007 writes: frame 2 ends between a write and
// its store, and frame 4 shows the palette upload (rendering off, v in the
// palette).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cyc/cyc_run.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/cpu6502.h"
#include "nes/hw_ppu.h"

namespace {

struct Frame {
    std::vector<u16> picture;
    std::vector<u8> bg;
    u64 cycles = 0, mem_hash = 0;
    cpu6502_state cpu{};
};

u8 pad_at(int frame) {
    if (frame < 40) return 0x01;          // right
    if (frame < 90) return 0x02 | 0x80;   // left (sprites flip) with A
    if (frame < 130) return 0x08 | 0x01;  // up and right
    if (frame < 170) return 0x04 | 0x40;  // down with B
    return 0;
}

std::vector<Frame> run(const std::vector<u8> &image, bool reference, int frames) {
    ppu_reference_only = reference ? 1 : 0;
    EXPECT_TRUE(cyc_load_ines(image.data(), image.size()));
    EXPECT_TRUE(cyc_set_region(0));
    cyc_power_on(0);
    cyc_run_power_on();
    EXPECT_EQ(ppu_native_on, reference ? 0 : 1);
    std::vector<Frame> out;
    for (int f = 0; f < frames; ++f) {
        cyc_set_controller(0, pad_at(f));
        cyc_run_frame();
        Frame fr;
        fr.picture.assign(hw_frame_index, hw_frame_index + 256 * 240);
        fr.bg.assign(hw_frame_bg, hw_frame_bg + 256 * 240);
        fr.cycles = cyc_cycle_count();
        fr.cpu = cpu;
        fr.mem_hash = cyc_mem_state_hash();
        out.push_back(std::move(fr));
    }
    ppu_reference_only = 0;
    return out;
}

TEST(DemoOnBothPpus, SamePicturesAndStateEveryFrame) {
    std::ifstream in(VORLEN_DEMO_ROM, std::ios::binary);
    const std::vector<u8> image{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(image.empty());
    const int frames = 200;
    const std::vector<Frame> span = run(image, false, frames);
    const std::vector<Frame> ref = run(image, true, frames);
    ASSERT_EQ(span.size(), ref.size());
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(span[f].cycles, ref[f].cycles);
        ASSERT_EQ(std::memcmp(&span[f].cpu, &ref[f].cpu, sizeof(cpu6502_state)), 0);
        ASSERT_TRUE(span[f].picture == ref[f].picture);
        ASSERT_TRUE(span[f].bg == ref[f].bg);
        ASSERT_EQ(span[f].mem_hash, ref[f].mem_hash);
    }
}

}  // namespace
