// Whole scenes run by a 6502 program: the fast dot kinds and the CPU-cycle
// tail against the general path, the PPU's side of native intervals against
// per-cycle stepping, and a picture written to PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "nes/cyc_background.h"
#include "tests/nes/ppu_rig.h"
#include "tests/slurp.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Runs a 6502 scene program on the emulated machine and checks that quicker ways of advancing the
// PPU leave the same results as the slow ones. Booting loads the program, fills CHR RAM and stores
// the scene number in RAM; the frame loop then steps the interpreter until the global
// hw_frame_done is set. One test records whole runs with the fast paths off and on and compares
// them frame by frame. Another pauses at many points inside a scene, rewinds the global state, and
// compares stepped cycles with one interval run. The last writes a picture for a person to judge.
std::vector<u8> scene_program() { return slurp_bytes(PPU_SCENE_BIN); }

// CHR RAM contents: every tile a different mix of the four pixel values.
void fill_chr() {
    dbl.chr.assign(8192, 0);
    // 512 tiles of 16 bytes fill the 8192 bytes: bytes 0-7 are the low bit plane, 8-15 the high
    // one. Tile 1, row 0 gets 0x25 ^ 0x5A = 0x7F and 0x0B ^ 0x0F = 0x04, so bit 2 is pixel value 3
    // and bit 0 is value 1. The cast keeps 8 bits, so tile t + 256 repeats tile t and both pattern
    // tables look alike.
    for (unsigned t = 0; t < 512; ++t)
        for (unsigned r = 0; r < 8; ++r) {
            dbl.chr[t * 16 + r] = static_cast<u8>((t * 37 + r * 71) ^ 0x5A);
            dbl.chr[t * 16 + 8 + r] = static_cast<u8>((t * 11 + r * 29) ^ (r & 1 ? 0xF0 : 0x0F));
        }
    dbl.chr_ram = true;
}

struct FrameRecord {
    std::vector<u16> picture;
    u64 hash;
    std::vector<u64> nmi_cycles;
};

u16 nmi_address;

// Returns void because gtest's ASSERT macros need it.
void boot(unsigned scene, unsigned align) {
    dbl_reset();
    std::vector<u8> prg = scene_program();
    ASSERT_EQ(prg.size(), 32768u) << PPU_SCENE_BIN;
    dbl_prg = prg;
    // The NMI vector at $FFFA, low byte first, is offset 0x7FFA of a 32 KB image. run_frame
    // recognises NMI entries by this address.
    nmi_address = static_cast<u16>(prg[0x7FFA] | prg[0x7FFB] << 8);
    fill_chr();
    ASSERT_TRUE(cyc_set_region(0));
    cyc_power_on(align);
    cpu_power_on();
    hw.ram[0] = static_cast<u8>(scene);
    cpu_power_on_sequence();
}

// Runs one frame on the interpreter; NMI entries are noted by cycle.
template <typename F>
void run_frame(std::vector<u64> *nmis, F each_instruction) {
    // The flag is tested only between interpreter steps, so a frame ends on a step boundary and
    // the next one starts from there. The callback also runs after the step that finishes the
    // frame.
    hw_frame_done = 0;
    while (!hw_frame_done) {
        cpu_interp_step();
        if (cpu.pc == nmi_address && nmis) nmis->push_back(hw.cycles);
        each_instruction();
    }
}

std::vector<FrameRecord> run_scene(unsigned scene, unsigned align, bool fast_off, int frames) {
    ppu_fast_paths_off = fast_off ? 1 : 0;
    boot(scene, align);
    std::vector<FrameRecord> out;
    for (int f = 0; f < frames; ++f) {
        FrameRecord r;
        run_frame(&r.nmi_cycles, [] {});
        // Copied out because the next frame draws into the same buffer.
        r.picture.assign(hw_frame_index, hw_frame_index + 256 * 240);
        r.hash = ppu_state_hash(0);
        out.push_back(std::move(r));
    }
    // The switch is global; left set, it would carry over into later tests.
    ppu_fast_paths_off = 0;
    return out;
}

class PpuScene : public testing::TestWithParam<unsigned> {};

TEST_P(PpuScene, FastPathsMatchGeneralPath) {
    const unsigned scene = GetParam();
    for (unsigned align = 0; align < 4; ++align) {
        SCOPED_TRACE(align);
        std::vector<FrameRecord> slow = run_scene(scene, align, true, 9);
        // Cleared after the slow run, so the counts checked below come from the fast run alone.
        std::fill(std::begin(hr_dot_kind), std::end(hr_dot_kind), 0);
        hr_tail_calls = 0;
        std::vector<FrameRecord> fast = run_scene(scene, align, false, 9);
        ASSERT_EQ(slow.size(), fast.size());
        for (size_t f = 0; f < slow.size(); ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(slow[f].picture, fast[f].picture);
            // The hash leaves out arrays such as OAM, so a difference there shows only through the
            // picture or the NMI times.
            EXPECT_EQ(slow[f].hash, fast[f].hash);
            EXPECT_EQ(slow[f].nmi_cycles, fast[f].nmi_cycles);
        }
        EXPECT_EQ(slow.back().nmi_cycles.size(), 1u);
        // The fast paths were taken.
        EXPECT_GT(hr_dot_kind[1] + hr_dot_kind[4], 0u);
        EXPECT_GT(hr_dot_kind[3], 0u);
        EXPECT_GT(hr_tail_calls, 0u);
        // The picture is not blank: the scene drew something.
        std::set<u16> colours(fast.back().picture.begin(), fast.back().picture.end());
        EXPECT_GT(colours.size(), 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, PpuScene, testing::Values(0u, 1u, 2u, 3u, 4u));

// Everything the PPU leaves behind.
struct PpuImage {
    ppu_state p;
    std::vector<u16> index;
    std::vector<u8> lines, bg;
    u8 kind;
    u64 zapper_dots, zapper_light;
    std::vector<u16> background;
    std::vector<u8> background_pipe;
    bool operator==(const PpuImage &o) const {
        // Compares the whole struct byte by byte, including arrays such as OAM that the state hash
        // skips.
        return std::memcmp(&p, &o.p, sizeof p) == 0 && index == o.index && lines == o.lines && bg == o.bg &&
               kind == o.kind && zapper_dots == o.zapper_dots && zapper_light == o.zapper_light &&
               background == o.background && background_pipe == o.background_pipe;
    }
};
PpuImage image() {
    // Aggregate initialisation: the values must stay in the order of PpuImage's members.
    return {ppu,
            std::vector<u16>(hw_frame_index, hw_frame_index + 256 * 240),
            std::vector<u8>(hw_frame_lines, hw_frame_lines + sizeof hw_frame_lines),
            std::vector<u8>(hw_frame_bg, hw_frame_bg + sizeof hw_frame_bg),
            ppu_dot_kind,
            hw_zapper.dots,
            hw_zapper.light_until,
            std::vector<u16>(cyc_background_frame, cyc_background_frame + 256 * 240),
            std::vector<u8>(cyc_background_pipe, cyc_background_pipe + 4)};
}
// Writes back only the frame and capture buffers. The caller brings back the rest with
// prig::restore and by assigning hw_zapper and hw_cart.a12.
void put_back(const PpuImage &im) {
    std::memcpy(hw_frame_index, im.index.data(), sizeof hw_frame_index);
    std::memcpy(hw_frame_lines, im.lines.data(), sizeof hw_frame_lines);
    std::memcpy(hw_frame_bg, im.bg.data(), sizeof hw_frame_bg);
    std::memcpy(cyc_background_frame, im.background.data(), sizeof cyc_background_frame);
    std::memcpy(cyc_background_pipe, im.background_pipe.data(), sizeof cyc_background_pipe);
}

// The A12 edges a watching board saw, with the CPU cycle of each.
std::vector<std::pair<u8, u64>> a12_edges;
void watch_a12(u16 address, u64 cycle) {
    // $1FF0 gives level 1, $0FF0 and $2000 give 0. Repeated addresses at one level are dropped, so
    // only changes are listed.
    const u8 level = (address >> 12) & 1;
    if (level == hw_cart.a12) return;
    hw_cart.a12 = level;
    a12_edges.emplace_back(level, cycle);
}

// ppu_native_interval_run(c) leaves the state of c cycles of ticks, at points
// of real scenes where the reference allows an interval. Boards 0 and 4 take
// the render spans in whole tiles, board 2 dot by dot with the sprite pixels
// prepared; on board 4 (background from pattern table 1) the board sees the
// same A12 edges at the same CPU cycles.
TEST(PpuNativeInterval, MatchesCyclesOfTicks) {
    struct Case {
        unsigned mapper;
        std::vector<unsigned> scenes;
        bool tiles;
    };
    const Case cases[] = {{0, {1, 2, 3}, true}, {2, {1, 2}, false}, {4, {4}, true}};
    hw_palette_init();  // the Zapper's light depends on the colours
    for (const Case &cs : cases)
        for (unsigned scene : cs.scenes)
            for (unsigned align = 0; align < 4; ++align) {
                SCOPED_TRACE(testing::Message() << "board " << cs.mapper << " scene " << scene << " align " << align);
                boot(scene, align);
                hw_cart.mapper = static_cast<u16>(cs.mapper);
                hw_cart.watches_ppu = cs.mapper == 4;
                hw_cart.a12 = 0;
                dbl.on_ppu_addr = cs.mapper == 4 ? watch_a12 : nullptr;
                cyc_background_enabled = cs.mapper == 0;
                ASSERT_TRUE(cyc_zapper_attach(1));
                cyc_set_zapper(100, 100, 0);
                for (int f = 0; f < 5; ++f) run_frame(nullptr, [] {});  // set-up done, rendering on
                ASSERT_TRUE(ppu.show_bg);
                ASSERT_EQ(ppu.bg_table, scene == 4 ? 1 : 0);
                // Zeroed after the set-up frames, so the checks at the end prove that the compared
                // frames used these paths.
                ppu_native_sprite_spans = ppu_native_raster_tiles = hr_idle_bulk_dots = hr_short_iv_dots = 0;
                unsigned compared[2] = {0, 0}, eligible = 0, edges = 0;
                auto check = [&] {
                    if (hw.tick != 1) return;
                    u32 limit = ppu_native_interval_limit();
                    // A limit of 0 means no interval may start here. The short circuit counts only
                    // usable points, and each seventh of them is compared.
                    if (limit == 0 || ++eligible % 7) return;
                    u8 kind = ppu_dot_kind;
                    prig::Snapshot snap;
                    prig::save(&snap);
                    PpuImage before = image();
                    hw_zapper_state z = hw_zapper;
                    const u8 a12 = hw_cart.a12;
                    // Lengths stay within 1 to limit: 20 gives 11, 5 and 20, while 1 gives 1 three
                    // times. Nothing is rewound after the last length, so the scene goes on from
                    // the end of the full interval run.
                    for (u32 c : {1u + limit / 2, std::min<u32>(limit, 5), limit}) {
                        prig::restore(snap);
                        put_back(before);
                        hw_zapper = z;
                        hw_cart.a12 = a12;
                        a12_edges.clear();
                        for (u32 i = 0; i < c; ++i) prig::idle();
                        PpuImage stepped = image();
                        bool nmi_stepped = cpu.nmi_line;
                        auto stepped_edges = a12_edges;
                        prig::restore(snap);
                        put_back(before);
                        hw_zapper = z;
                        // The level lives outside the PPU image; without this reset the second run
                        // could miss or add a first edge.
                        hw_cart.a12 = a12;
                        a12_edges.clear();
                        ppu_native_interval_run(c, hw.align);
                        // Time is moved on by hand to match the c cycles the PPU has just covered.
                        hw.cycles += c;
                        PpuImage now = image();
                        std::string diff;
                        // Names the differing table fields for the message. An empty list on a
                        // failure points to the buffers, the dot kind, the Zapper or an array
                        // outside the table.
                        for (const ppu_field &fd : ppu_fields)
                            if (std::memcmp(reinterpret_cast<const u8 *>(&now.p) + fd.offset,
                                            reinterpret_cast<const u8 *>(&stepped.p) + fd.offset, fd.size))
                                diff += std::string(fd.name) + " ";
                        EXPECT_TRUE(now == stepped) << "kind " << int(kind) << " line " << before.p.scanline
                                                    << " dot " << before.p.dot << " c " << c << " differ: " << diff;
                        // The interval run is judged by the PPU's NMI output, the stepped run by
                        // the line the CPU saw.
                        EXPECT_EQ(ppu_nmi_output(), nmi_stepped);
                        EXPECT_EQ(a12_edges, stepped_edges) << "line " << before.p.scanline << " dot "
                                                            << before.p.dot << " c " << c;
                        // Counted so that board 4 cannot pass by comparing empty edge lists only.
                        edges += static_cast<unsigned>(a12_edges.size());
                        // Sorted by the dot kind at the starting point, read before any stepping;
                        // both groups must occur.
                        ++compared[kind == 4 ? 0 : 1];
                    }
                };
                for (int f = 0; f < 2; ++f) run_frame(nullptr, check);
                EXPECT_GT(compared[0], 0u);
                EXPECT_GT(compared[1], 0u);
                EXPECT_GT(ppu_native_sprite_spans, 0u);
                EXPECT_GT(hr_idle_bulk_dots, 0u);
                EXPECT_GT(hr_short_iv_dots, 0u);
                if (cs.tiles) {
                    EXPECT_GT(ppu_native_raster_tiles, 0u);
                } else {
                    EXPECT_EQ(ppu_native_raster_tiles, 0u);
                }
                if (cs.mapper == 4) {
                    EXPECT_GT(edges, 0u);
                }
                // The hook and the capture switch are global, so they are turned off before the
                // next case.
                dbl.on_ppu_addr = nullptr;
                cyc_background_enabled = 0;
            }
}

// A person looks at this one: scene 2's picture as a PNG next to the test.
TEST(PpuPicture, WritesSceneToPng) {
    hw_palette_init();
    boot(2, 0);
    for (int f = 0; f < 8; ++f) run_frame(nullptr, [] {});
    ASSERT_TRUE(ppu.show_bg && ppu.show_spr);
    std::vector<u8> rgb(256 * 240 * 3);
    for (unsigned i = 0; i < 256 * 240; ++i) {
        // Nine bits: the colour in bits 0-5, emphasis in bits 6-8. 0x53 is colour 0x13 with red
        // emphasis.
        u32 c = hw_palette_argb[hw_frame_index[i] & 0x1FF];
        // Unpacks ARGB into the byte order R, G, B: 0xFF102030 becomes 0x10, 0x20, 0x30.
        rgb[i * 3] = static_cast<u8>(c >> 16);
        rgb[i * 3 + 1] = static_cast<u8>(c >> 8);
        rgb[i * 3 + 2] = static_cast<u8>(c);
    }
    // A relative path, so the file lands in the working directory of the test run.
    const char *path = "ppu_scene2.png";
    ASSERT_NE(stbi_write_png(path, 256, 240, 3, rgb.data(), 256 * 3), 0);
    std::FILE *f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    u8 sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    // A PNG starts with 0x89 and then 'P', 'N', 'G'.
    EXPECT_EQ(sig[1], 'P');
}

}  // namespace
