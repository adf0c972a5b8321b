// The stage world model against hand-made program ROM: the payload bound,
// the decoder's cells, the shadow through the nametable reader, section
// runs and vertical links, the view placement, the bank reads and the
// "vl2.world" block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_ws_world.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/scene.h"

namespace {

// A 256 KiB program ROM with bytes written into bank b.
struct Rom {
    std::vector<u8> p = std::vector<u8>(scene::PRG_SIZE, 0);
    void put(int bank, int address, std::vector<u8> bytes) {
        std::memcpy(p.data() + bank * 0x4000 + (address - 0x8000), bytes.data(), bytes.size());
    }
    void load() {
        scene::set_payload(p);
        ASSERT_TRUE(vl2_world_init());
    }
};

class Vl2World : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        vl2_world_release();
        vl2_world_reset();
    }
};

TEST_F(Vl2World, InitNeedsAtLeast128KiB) {
    // The payload is the program ROM followed by the 8 KiB CHR.
    constexpr size_t chr = sizeof harness::machine().chr_ram;
    scene::set_payload({});
    EXPECT_FALSE(vl2_world_init());
    scene::set_payload(std::vector<u8>(0x20000 - chr - 1, 1));
    EXPECT_FALSE(vl2_world_init());
    EXPECT_FALSE(vl2_world_ready());
    scene::set_payload(std::vector<u8>(0x20000 - chr, 1));
    EXPECT_TRUE(vl2_world_init());
    EXPECT_TRUE(vl2_world_ready());
    EXPECT_EQ(vl2_world_prg_byte(7, 0x8000), 1);
    EXPECT_EQ(vl2_world_prg_byte(7, 0xBFFF), 0);   // the CHR's last byte
    EXPECT_EQ(vl2_world_prg_byte(8, 0x8000), -1);  // past the image
    u8 t, p;
    vl2_world_release();
    EXPECT_FALSE(vl2_world_tile(0, 0, 0, &t, &p));
    EXPECT_EQ(vl2_world_prg_byte(0, 0x8000), -1);
    EXPECT_EQ(vl2_world_bank_byte(0, 0x8000), -1);
}

TEST_F(Vl2World, DecoderCellsByHand) {
    Rom rom;
    // Bank 2: screen 3, metatile column 5, rows 2 and 3 hold metatiles 7 and 8.
    rom.put(2, 0x8500 + 64 * 3 + 8 * 5 + 2, {7, 8});
    rom.put(2, 0x8000 + 4 * 7, {0x10, 0x11, 0x12, 0x13});  // tl, bl, tr, br
    rom.put(2, 0x8000 + 4 * 8, {0x41, 0, 0, 0});
    rom.put(2, 0x8400 + 7, {0xE4});  // tl 0, tr 1, bl 2, br 3
    rom.put(2, 0x8400 + 8, {0x03});
    rom.load();
    const int x = 3 * 256 + 5 * 32, y = 64;
    struct Case {
        int stage, x, y;
        bool ok;
        u8 tile, palette;
    } cases[] = {
        {10, x, y, true, 0x40, 0},           // top-left block, first tile
        {10, x + 8, y, true, 0x42, 0},       // right column of the block
        {10, x, y + 8, true, 0x41, 0},       // lower row of the block
        {10, x + 16, y, true, 0x48, 1},      // top-right quarter: palette bits 3-2
        {10, x, y + 16, true, 0x44, 2},      // bottom-left quarter: bits 5-4
        {10, x + 24, y + 24, true, 0x4F, 3}, // bottom-right quarter, last tile
        {10, x + 7, y + 31, true, 0x45, 2},  // within the cell's pixels
        {2, x, y, true, 0x40, 0},            // bank = stage & 7
        {18, x, y, true, 0x40, 0},
        {3, x, y, true, 0x00, 0},            // another bank: metatile 0, block 0
        {10, x, y + 32, true, 0x04, 3},      // block 0x41: 4 × 0x41 kept to 8 bits
        {10, x, 256, false, 0, 0},
        {10, x, -1, false, 0, 0},
        {10, -1, y, false, 0, 0},
        {-1, x, y, false, 0, 0},
        {10, 0x4000, y, false, 0, 0},
        {10, 0x3FFF, 255, true, 0x03, 0},
    };
    for (const Case &c : cases) {
        u8 t = 0xEE, p = 0xEE;
        SCOPED_TRACE(testing::Message() << c.stage << " " << c.x << "," << c.y);
        ASSERT_EQ(vl2_world_tile(c.stage, c.x, c.y, &t, &p), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(t, c.tile);
        EXPECT_EQ(p, c.palette);
        u8 t2, p2;
        ASSERT_TRUE(vl2_world_tile_screen(c.stage, c.x >> 8, c.x & 255, c.y, &t2, &p2));
        EXPECT_EQ(t2, t);
        EXPECT_EQ(p2, p);
    }
    u8 t, p;
    EXPECT_TRUE(vl2_world_tile_screen(10, 3, 0x100 + 160, y, &t, &p));  // x taken & 255
    EXPECT_EQ(t, 0x40);
}

TEST_F(Vl2World, ShadowCopiesTheLiveNametables) {
    scene::install(2);
    ASSERT_TRUE(vl2_world_init());
    scene::place_camera(300);
    // The live picture differs from the ROM in one cell: the shadow must
    // hold the nametable's byte and attribute, not the decoder's.
    harness::Machine &m = harness::machine();
    const int col = 40, row = 5;  // world x 320: screen 1, nametable $2400
    m.ciram[0x400 + 32 * row + (col & 31)] = 0xEE;
    m.ciram[0x400 + 0x3C0 + (col & 31) / 4 + 8 * (row / 4)] = 0xFF;
    const u64 gen = vl2_world_generation();
    vl2_world_sync(2, 300);
    EXPECT_EQ(vl2_world_generation(), gen);
    EXPECT_EQ(vl2_world_shadow_stage(), 2);
    for (int c = 30; c < 80; ++c) EXPECT_EQ(vl2_world_shadow_seen(c), c >= 37 && c <= 68) << c;
    u8 t, p;
    ASSERT_TRUE(vl2_world_shadow_tile(2, col * 8 + 3, row * 8 + 7, &t, &p));
    EXPECT_EQ(t, 0xEE);
    EXPECT_EQ(p, 3);
    // Every other shadowed cell is the builder's own placement.
    for (int c = 37; c <= 68; ++c)
        for (int r = 0; r < 30; ++r) {
            if (c == col && r == row) continue;
            u8 et, ep;
            scene::cell_at(c * 8, r * 8, &et, &ep);
            ASSERT_TRUE(vl2_world_shadow_tile(2, c * 8, r * 8, &t, &p));
            ASSERT_EQ(t, et) << c << "," << r;
            if (!(c >= 40 && c <= 43 && r >= 4 && r <= 7)) {
                ASSERT_EQ(p, ep) << c << "," << r;
            }
        }
    // Rows past 29 and other stages decode.
    u8 dt, dp;
    ASSERT_TRUE(vl2_world_tile(2, col * 8, 240, &dt, &dp));
    ASSERT_TRUE(vl2_world_shadow_tile(2, col * 8, 240, &t, &p));
    EXPECT_EQ(t, dt);
    ASSERT_TRUE(vl2_world_tile(10, col * 8, row * 8, &dt, &dp));
    ASSERT_TRUE(vl2_world_shadow_tile(10, col * 8, row * 8, &t, &p));
    EXPECT_EQ(t, dt);
    EXPECT_NE(t, 0xEE);
    // Another stage clears the seen flags.
    vl2_world_sync(3, 2000);
    EXPECT_EQ(vl2_world_shadow_stage(), 3);
    EXPECT_FALSE(vl2_world_shadow_seen(col));
    ASSERT_TRUE(vl2_world_shadow_tile(2, col * 8, row * 8, &t, &p));
    EXPECT_NE(t, 0xEE);
    // Reset: stage -1, generation advanced.
    vl2_world_reset();
    EXPECT_EQ(vl2_world_shadow_stage(), -1);
    EXPECT_EQ(vl2_world_generation(), gen + 1);
    vl2_world_invalidate_presentation();
    EXPECT_EQ(vl2_world_generation(), gen + 2);
}

TEST_F(Vl2World, ColumnsFrom10240AreNeverShadowed) {
    scene::install(2);
    ASSERT_TRUE(vl2_world_init());
    std::memset(harness::machine().ciram, 0xEE, sizeof harness::machine().ciram);
    vl2_world_sync(2, 10240 - 128);
    EXPECT_TRUE(vl2_world_shadow_seen(1279));
    u8 t, p, dt, dp;
    ASSERT_TRUE(vl2_world_shadow_tile(2, 10239, 0, &t, &p));
    EXPECT_EQ(t, 0xEE);
    ASSERT_TRUE(vl2_world_shadow_tile(2, 10240, 0, &t, &p));
    ASSERT_TRUE(vl2_world_tile(2, 10240, 0, &dt, &dp));
    EXPECT_EQ(t, dt);
    EXPECT_NE(t, 0xEE);
    vl2_world_sync(2, -200);  // negative columns are skipped
    EXPECT_TRUE(vl2_world_shadow_seen(0));
    EXPECT_TRUE(vl2_world_shadow_seen(6));
    EXPECT_FALSE(vl2_world_shadow_seen(7));
}

TEST_F(Vl2World, SectionRuns) {
    struct Case {
        std::vector<u8> table;
        int section, first, last, first_out, last_out;
    } cases[] = {
        {{0x21, 0x22, 0x03, 0xFF}, 1, 2, 4, 0, 8},   // both ways
        {{0x21, 0x22, 0x03, 0xFF}, 0, 0, 1, 0, 8},   // forwards across two joins
        {{0x21, 0x22, 0x03, 0xFF}, 2, 5, 8, 0, 8},   // backwards only
        {{0x21, 0x22, 0xFF}, 1, 2, 4, 0, 4},         // $FF ends the forward walk
        {{0xE5, 0x02, 0xFF}, 1, 6, 8, 6, 8},         // $E5 does not join
        {{0xE5, 0x02, 0xFF}, 0, 0, 5, 0, 5},
        {{0x45, 0x01, 0xFF}, 1, 6, 7, 6, 7},         // vertical bits do not join
        {{0x25, 0x01, 0xFF}, 1, 3, 4, 3, 4},         // first would be -3: kept
        {{0x3F, 0x3F, 0x01, 0xFF}, 0, 0, 31, 0, 31}, // last would be 65: kept
        {{0x3F, 0x1E, 0xFF}, 0, 0, 31, 0, 62},
    };
    for (const Case &c : cases) {
        Rom rom;
        std::vector<u8> t = c.table;
        t.resize(0x100, 0xFF);
        rom.put(5, 0xB400, t);
        rom.load();
        int f = -9, l = -9;
        vl2_world_component(13, c.section, c.first, c.last, &f, &l);
        EXPECT_EQ(f, c.first_out) << testing::PrintToString(c.table) << " " << c.section;
        EXPECT_EQ(l, c.last_out) << testing::PrintToString(c.table) << " " << c.section;
    }
    int f, l;
    vl2_world_component(13, 1009, 3, 4, &f, &l);  // beyond the table
    EXPECT_EQ(f, 3);
    EXPECT_EQ(l, 4);
    vl2_world_release();
    vl2_world_component(13, 1, 2, 4, &f, &l);
    EXPECT_EQ(f, 2);
    EXPECT_EQ(l, 4);
}

TEST_F(Vl2World, VerticalTargetsAndArrivals) {
    Rom rom;
    std::vector<u8> t(0x100, 0xFF);
    const u8 lead[] = {0x02, 0x43, 0x81, 0x05, 0xC5, 0x3C, 0x05, 0xFF};
    std::copy(std::begin(lead), std::end(lead), t.begin());
    t[0x3E] = t[0x40] = 0x00;  // a zero next byte never leads on
    rom.put(1, 0xB400, t);
    rom.load();
    struct Target {
        int section, direction, screen, first, last;
        bool ok;
        int f, l, s;  // -9: the output is not written
    } targets[] = {
        {2, 1, 4, 4, 5, true, 0, 3, 3},      // up through T[1] bit 6
        {2, 3, 4, 4, 5, false, -9, -9, -9},  // T[1] has no bit 7; not at the last screen
        {2, 3, 5, 4, 5, true, 6, 11, 6},     // onwards through T[3]
        {3, 2, 6, 6, 11, true, 4, 5, 5},     // T[2] bit 7, any direction but 1
        {5, 2, 12, 12, 40, true, 6, 11, 11}, // T[4] $C5
        {5, 1, 50, 12, 50, true, 51, 56, 51},
        {6, 1, 60, 51, 60, false, -9, -9, -9},  // T[7] = $FF
        {6, 1, 60, 60, 60, false, -9, -9, -9},  // T[5] $3C: no vertical bit; T[7] $FF
        {3, 1, 60, 56, 60, false, 61, 66, 61},  // last' 66 is not a screen
        {0x3F, 1, 9, 9, 9, false, -9, -9, -9},  // T[0x40] = 0
        {1023, 1, 0, 0, 0, false, -9, -9, -9},
    };
    for (const Target &c : targets) {
        int f = -9, l = -9, s = -9;
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.direction << "/" << c.screen);
        EXPECT_EQ(vl2_world_vertical_target(1, c.section, c.direction, c.screen, c.first, c.last, &f, &l, &s), c.ok);
        EXPECT_EQ(f, c.f);
        EXPECT_EQ(l, c.l);
        EXPECT_EQ(s, c.s);
    }
    struct Arrival {
        int section, direction, screen, first, last;
        bool ok;
        int f, l;
    } arrivals[] = {
        {2, 3, 6, 4, 5, true, 6, 11},
        {2, 3, 5, 4, 5, false, -9, -9},  // not one past the last screen
        {5, 3, 41, 12, 40, true, 41, 46},
        {2, 1, 3, 4, 5, true, 0, 3},
        {2, 0, 3, 4, 5, true, 0, 3},
        {2, 1, 4, 4, 5, false, -9, -9},
        {0, 1, 3, 4, 5, false, -9, -9},  // no section before 0
        {5, 1, 1, 2, 9, false, -4, 1},   // first' -4: false, outputs written
        {1023, 3, 6, 4, 5, false, -9, -9},
    };
    for (const Arrival &c : arrivals) {
        int f = -9, l = -9;
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.direction << "/" << c.screen);
        EXPECT_EQ(vl2_world_vertical_arrived(1, c.section, c.direction, c.screen, c.first, c.last, &f, &l), c.ok);
        EXPECT_EQ(f, c.f);
        EXPECT_EQ(l, c.l);
    }
}

TEST_F(Vl2World, ViewLeft) {
    struct Case {
        int cam, w, left, right, l, x0;
    } cases[] = {
        {1000, 256, 0, 3072, 1000, 0},   // width 256: the camera, x0 0
        {5, 256, 0, 256, 5, 0},
        {3000, 256, 2048, 2304, 3000, 0},
        {1000, 426, 0, 3072, 915, 85},   // centred on the camera
        {20, 426, 0, 3072, 0, 20},       // held at the extent's left
        {2816, 426, 0, 3072, 2646, 170}, // held at its right
        {1100, 854, 1024, 1536, 853, 247},  // the extent centred in a wider view
        {1024, 854, 1024, 1280, 725, 299},
        {700, 854, 1024, 1280, 700, 0},     // x0 would be negative
        {1400, 854, 1024, 1280, 802, 598},  // x0 would pass w - 256
        {-40, 426, -512, 3072, -125, 85},   // negative world positions
    };
    for (const Case &c : cases) {
        int x0 = -1;
        EXPECT_EQ(vl2_view_left(c.cam, c.w, c.left, c.right, &x0), c.l) << c.cam << " " << c.w;
        EXPECT_EQ(x0, c.x0) << c.cam << " " << c.w;
        EXPECT_EQ(vl2_view_left(c.cam, c.w, c.left, c.right, nullptr), c.l);
    }
}

TEST_F(Vl2World, BankAndProgramBytes) {
    Rom rom;
    rom.put(2, 0x8000, {0x11});
    rom.put(2, 0xBFFF, {0x22});
    rom.put(15, 0xBFFF, {0x33});
    rom.load();
    EXPECT_EQ(vl2_world_bank_byte(10, 0x8000), 0x11);
    EXPECT_EQ(vl2_world_bank_byte(2, 0xBFFF), 0x22);
    EXPECT_EQ(vl2_world_bank_byte(2, 0x7FFF), -1);
    EXPECT_EQ(vl2_world_bank_byte(2, 0xC000), -1);
    EXPECT_EQ(vl2_world_bank_byte(-1, 0x8000), -1);
    EXPECT_EQ(vl2_world_prg_byte(2, 0x8000), 0x11);
    EXPECT_EQ(vl2_world_prg_byte(15, 0xBFFF), 0x33);
    EXPECT_EQ(vl2_world_prg_byte(16, 0x8000), -1);
    EXPECT_EQ(vl2_world_prg_byte(-1, 0x8000), -1);
    EXPECT_EQ(vl2_world_prg_byte(0, 0x7FFF), -1);
    EXPECT_EQ(vl2_world_prg_byte(0, 0xC000), -1);
}

std::vector<u8> block() {
    std::vector<u8> b(VL2_WORLD_BLOCK_SIZE + 16, 0xAB);
    EXPECT_EQ(vl2_world_block_get(b.data(), static_cast<int>(b.size())), VL2_WORLD_BLOCK_SIZE);
    b.resize(VL2_WORLD_BLOCK_SIZE);
    return b;
}

TEST_F(Vl2World, BlockWithCoopOffIsEmptyAndEmptiesTheShadow) {
    scene::install(2);
    ASSERT_TRUE(vl2_world_init());
    scene::place_camera(0);
    vl2_world_sync(2, 0);
    ASSERT_FALSE(vl2_coop_enabled());
    u8 small[16];
    EXPECT_EQ(vl2_world_block_get(small, VL2_WORLD_BLOCK_SIZE - 1), -1);
    std::vector<u8> b = block();
    EXPECT_EQ(std::memcmp(b.data(), "WT01", 4), 0);
    i32 stage;
    std::memcpy(&stage, b.data() + 4, 4);
    EXPECT_EQ(stage, -1);
    for (size_t i = 8; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
    ASSERT_TRUE(vl2_world_block_valid(b.data(), static_cast<unsigned>(b.size())));
    // Through the engine's save-block registry.
    ASSERT_TRUE(vl2_world_register_state());
    harness::SaveResult saved = harness::save_blocks();
    ASSERT_TRUE(saved.ok) << saved.message;
    ASSERT_EQ(saved.blocks.count("vl2.world"), 1u);
    EXPECT_EQ(saved.blocks["vl2.world"], b);
    EXPECT_TRUE(vl2_world_shadow_seen(0));
    harness::SaveResult loaded = harness::load_blocks(saved.blocks);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(vl2_world_shadow_stage(), -1);
    EXPECT_FALSE(vl2_world_shadow_seen(0));
}

TEST_F(Vl2World, BlockValidator) {
    std::vector<u8> good = block();
    const int seen = VL2_WORLD_BLOCK_SIZE - 1280, pal = 8 + 38400;
    auto stage = [](std::vector<u8> &b, i32 s) { std::memcpy(b.data() + 4, &s, 4); };
    std::vector<std::pair<std::string, std::pair<std::vector<u8>, bool>>> cases;
    auto add = [&](const char *what, std::vector<u8> b, bool ok) { cases.push_back({what, {std::move(b), ok}}); };
    add("as saved", good, true);
    std::vector<u8> b = good;
    b.pop_back();
    add("one byte short", b, false);
    b = good;
    b.push_back(0);
    add("one byte long", b, false);
    b = good;
    b[3] = '2';
    add("magic", b, false);
    b = good;
    stage(b, -2);
    add("stage -2", b, false);
    b = good;
    stage(b, 16);
    add("stage 16", b, false);
    b = good;
    stage(b, 15);
    b[seen + 1279] = 1;
    add("stage 15 with a column", b, true);
    b[seen + 3] = 2;
    add("seen flag 2", b, false);
    b = good;
    b[seen] = 1;
    add("a column without a stage", b, false);
    b = good;
    stage(b, 0);
    b[pal + 38399] = 4;
    add("palette 4", b, false);
    b[pal + 38399] = 3;
    b[8 + 38399] = 0xFF;
    add("any tile", b, true);
    for (auto &c : cases) {
        EXPECT_EQ(vl2_world_block_valid(c.second.first.data(), static_cast<unsigned>(c.second.first.size())) != 0,
                  c.second.second)
            << c.first;
        EXPECT_EQ(vl2_world_block_set(c.second.first.data(), static_cast<unsigned>(c.second.first.size())) != 0,
                  c.second.second)
            << c.first;
    }
    EXPECT_FALSE(vl2_world_block_valid(nullptr, VL2_WORLD_BLOCK_SIZE));
}

TEST_F(Vl2World, RoundTripWithCoopOn) {
    ASSERT_TRUE(harness::start_session());
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    ASSERT_TRUE(vl2_coop_enabled());
    scene::install(2);
    ASSERT_TRUE(vl2_world_init());
    scene::place_camera(700);
    harness::machine().ciram[0x400 + 5] = 0xEE;  // world x 808 (column 101), row 0
    vl2_world_sync(2, 700);
    std::vector<u8> b = block();
    i32 stage;
    std::memcpy(&stage, b.data() + 4, 4);
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(b[8 + 101 * 30], 0xEE);
    vl2_world_reset();
    u8 t, p;
    ASSERT_TRUE(vl2_world_shadow_tile(2, 808, 0, &t, &p));
    EXPECT_NE(t, 0xEE);
    ASSERT_TRUE(vl2_world_block_set(b.data(), static_cast<unsigned>(b.size())));
    EXPECT_EQ(vl2_world_shadow_stage(), 2);
    ASSERT_TRUE(vl2_world_shadow_tile(2, 808, 0, &t, &p));
    EXPECT_EQ(t, 0xEE);
    for (int c = 0; c < VL2_WORLD_COLUMNS; ++c) ASSERT_EQ(vl2_world_shadow_seen(c), c >= 87 && c <= 118) << c;
    EXPECT_EQ(block(), b);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
}

}  // namespace
