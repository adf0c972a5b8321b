// The tile pool on the harness: CHR RAM, the OAM buffer at $0200 and the
// wide list of the sprite collection. Each test starts from a clear pool
// with every OAM entry hidden (Y 248) and known game bytes in CHR RAM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_ws_sprites.h"
#include "tests/mods/game/harness.h"

namespace {

u8 *ram() { return harness::machine().ram; }
u8 *chr() { return harness::machine().chr_ram; }

// Pixels of an id: 16 bytes derived from a seed (never the game's bytes).
std::vector<u8> pixels(int seed) {
    std::vector<u8> p(16);
    for (int i = 0; i < 16; ++i) p[i] = static_cast<u8>(0x80 | (seed * 7 + i));
    return p;
}
// The game's bytes of a tile before the pool touches it.
u8 game_byte(int tile, int i) { return static_cast<u8>(tile ^ (i * 3)); }

bool tile_is(int tile, const std::vector<u8> &bytes) { return std::memcmp(chr() + tile * 16, bytes.data(), 16) == 0; }
bool tile_is_game(int tile) {
    for (int i = 0; i < 16; ++i)
        if (chr()[tile * 16 + i] != game_byte(tile, i)) return false;
    return true;
}

void oam(int slot, u8 y, u8 tile) {
    ram()[0x200 + 4 * slot] = y;
    ram()[0x201 + 4 * slot] = tile;
}

// The hub's order: the sprite pass ends, then the frame end.
void frame_end() {
    vl2_bp_set_pass_done(1);
    vl2_tp_frame_end();
    vl2_bp_set_pass_done(0);
}

std::string json() {
    char b[256];
    vl2_tp_json(b, sizeof b);
    return b;
}

class Vl2Tiles : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        harness::machine().chr_page_is_ram = 0xFF;
        for (int t = 0; t < 256; ++t)
            for (int i = 0; i < 16; ++i) chr()[t * 16 + i] = game_byte(t, i);
        for (int s = 0; s < 64; ++s) oam(s, 248, 0);
        vl2_bp_core_reset();
        vl2_tp_reset();
        vl2_sprites_configure(false);
        for (int id = 0; id < VL2_TP_IDS; ++id) vl2_tp_define(id, pixels(id).data());
    }
    void TearDown() override { unsetenv("VL2BP_CLASH_LOG"); }
};

struct Game {
    int slot;
    u8 y, tile;
};
struct Note {
    int id, slot, wide;
};
struct FrameRow {
    const char *name;
    std::vector<Game> game;        // OAM entries the game shows
    std::vector<int> wide_tiles;   // wide-list sprites (tiles) collected this frame
    std::vector<Note> notes;
    std::vector<std::pair<int, int>> expect;  // id, tile
};

TEST_F(Vl2Tiles, PlanTable) {
    const std::vector<std::vector<FrameRow>> runs = {
        {{"one id, nothing shown", {}, {}, {{40, 0, -1}}, {{40, 255}}}},
        {{"a shown tile is skipped", {{3, 100, 255}}, {}, {{40, 0, -1}}, {{40, 254}}}},
        {{"Y 238 still blocks", {{3, 238, 255}}, {}, {{40, 0, -1}}, {{40, 254}}}},
        {{"Y 239 blocks nothing", {{3, 239, 255}}, {}, {{40, 0, -1}}, {{40, 255}}}},
        {{"a masked entry blocks nothing", {{3, 100, 255}}, {}, {{40, 3, -1}}, {{40, 255}}}},
        {{"ids ascending take tiles downward", {}, {}, {{41, 1, -1}, {40, 2, -1}}, {{40, 255}, {41, 254}}}},
        {{"the search goes on where it stopped",
          {{3, 10, 255}, {4, 10, 253}},
          {},
          {{40, 0, -1}, {41, 1, -1}},
          {{40, 254}, {41, 252}}}},
        {{"an unowned wide sprite blocks", {}, {255}, {{40, -1, -1}}, {{40, 254}}}},
        {{"an owned wide sprite does not", {}, {255}, {{40, -1, 0}}, {{40, 255}}}},
        {{"placed", {}, {}, {{50, 0, -1}}, {{50, 255}}},
         {"a placed id keeps its tile", {}, {}, {{40, 0, -1}, {50, 1, -1}}, {{50, 255}, {40, 254}}},
         {"until the game shows it", {{9, 20, 255}}, {}, {{40, 0, -1}, {50, 1, -1}}, {{40, 254}, {50, 253}}}},
    };
    for (const auto &run : runs) {
        SetUp();
        for (const FrameRow &f : run) {
            SCOPED_TRACE(f.name);
            for (int s = 0; s < 64; ++s) oam(s, 248, 0);
            vl2_sprites_configure(!f.wide_tiles.empty());
            vl2_sprites_reset();
            for (int t : f.wide_tiles) ASSERT_GE(vl2_sprites_add_native(10, 50, t, 0, -1, 0), 0);
            for (const Game &g : f.game) oam(g.slot, g.y, g.tile);
            for (const Note &n : f.notes) vl2_tp_note(n.id, n.slot, n.wide);
            frame_end();
            for (auto [id, tile] : f.expect) {
                EXPECT_EQ(vl2_tp_id(id), tile) << "id " << id;
                EXPECT_TRUE(tile_is(tile, pixels(id))) << "id " << id;
            }
            // The final tile lands in every OAM entry and wide sprite that used the id.
            for (const Note &n : f.notes) {
                if (n.slot >= 0) {
                    EXPECT_EQ(ram()[0x201 + 4 * n.slot], vl2_tp_id(n.id)) << f.name;
                }
                if (n.wide >= 0) {
                    EXPECT_EQ(vl2_sprites_part_tile(n.wide), vl2_tp_id(n.id)) << f.name;
                }
            }
        }
    }
    vl2_sprites_configure(false);
}

TEST_F(Vl2Tiles, HandedTileGetsTheFirstSavedBytesBack) {
    vl2_tp_note(40, 0, -1);
    frame_end();
    ASSERT_EQ(vl2_tp_id(40), 255);
    // Id 41 is wanted instead: it takes 255 from 40 without saving 40's pixels.
    vl2_tp_note(41, 0, -1);
    frame_end();
    EXPECT_EQ(vl2_tp_id(41), 255);
    EXPECT_EQ(vl2_tp_held_count(), 1);
    EXPECT_TRUE(tile_is(255, pixels(41)));
    frame_end();  // nothing wanted: the tile goes back
    EXPECT_EQ(vl2_tp_held_count(), 0);
    EXPECT_TRUE(tile_is_game(255));
    EXPECT_NE(json().find("\"take\":2,\"give\":1"), std::string::npos) << json();
}

TEST_F(Vl2Tiles, GiveBackRestoresOnlyWhileTheTileShowsThePixels) {
    vl2_tp_note(40, 0, -1);
    frame_end();
    chr()[255 * 16 + 2] = 0x11;  // the game wrote over the lent tile
    frame_end();
    EXPECT_EQ(chr()[255 * 16 + 2], 0x11);
    EXPECT_EQ(chr()[255 * 16 + 3], pixels(40)[3]);  // not restored
    EXPECT_EQ(vl2_tp_held_count(), 0);
}

TEST_F(Vl2Tiles, GameOverwriteBecomesTheSavedCopy) {
    vl2_tp_note(40, 0, -1);
    frame_end();
    std::vector<u8> over(16, 0x5A);
    std::memcpy(chr() + 255 * 16, over.data(), 16);
    vl2_tp_note(40, 0, -1);
    frame_end();
    EXPECT_TRUE(tile_is(255, pixels(40)));
    EXPECT_NE(json().find("\"replaced\":1"), std::string::npos) << json();
    EXPECT_NE(json().find("\"take\":1"), std::string::npos) << json();
    frame_end();
    EXPECT_TRUE(tile_is(255, over));
}

TEST_F(Vl2Tiles, NativePokeGoesToTheSavedCopyOfAHeldTile) {
    vl2_tp_note(40, 0, -1);
    frame_end();
    vl2_tp_native_poke(255 * 16 + 3, 0xAB);
    EXPECT_TRUE(tile_is(255, pixels(40)));
    EXPECT_EQ(vl2_tp_native_byte(255 * 16 + 3), 0xAB);
    vl2_tp_native_poke(0x10 * 16 + 1, 0xCD);  // a tile nobody holds: CHR RAM
    EXPECT_EQ(chr()[0x101], 0xCD);
    EXPECT_EQ(vl2_tp_native_byte(0x101), 0xCD);
    const u8 high = chr()[0x1000];
    vl2_tp_native_poke(0x1000, static_cast<u8>(high + 1));
    EXPECT_EQ(chr()[0x1000], high);
    EXPECT_EQ(vl2_tp_native_byte(0x1000), 0);
    frame_end();
    EXPECT_EQ(chr()[255 * 16 + 3], 0xAB);
    EXPECT_EQ(chr()[255 * 16 + 4], game_byte(255, 4));
}

TEST_F(Vl2Tiles, CoopHandlerTakesThePartnersWeaponBytesFirst) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    vl2_coop_state &c = vl2_coop_record();
    c.anchor = 0;
    c.current = 1;  // the partner's code wrote them
    const u8 before = chr()[0x905];
    vl2_tp_native_poke(0x905, 0x77);
    EXPECT_EQ(chr()[0x905], before);
    EXPECT_EQ(c.seat[1].tiles[5], 0x77);
    c.current = 0;  // the anchor's write reaches CHR RAM as well
    vl2_tp_native_poke(0x906, 0x66);
    EXPECT_EQ(chr()[0x906], 0x66);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
}

TEST_F(Vl2Tiles, SeatMappingAndUnheldIds) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    vl2_coop_state &c = vl2_coop_record();
    oam(10, 50, 255);
    c.current = 1;
    vl2_tp_define(5, pixels(900).data());  // seat 1's copy only
    vl2_tp_note(5, 0, -1);
    c.current = 0;
    vl2_tp_note(5, 1, -1);
    frame_end();
    EXPECT_EQ(vl2_tp_id(5), 254);  // id 5 comes before 1029
    EXPECT_TRUE(tile_is(254, pixels(5)));
    c.current = 1;
    EXPECT_EQ(vl2_tp_id(5), 253);
    EXPECT_TRUE(tile_is(253, pixels(900)));
    EXPECT_EQ(ram()[0x201], 253);
    EXPECT_EQ(ram()[0x205], 254);
    c.current = 0;
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    EXPECT_EQ(vl2_tp_id(6), 255);     // never placed
    EXPECT_EQ(vl2_tp_id(2048), 255);  // no such id
    vl2_tp_define(7, pixels(901).data());  // co-op off: both copies
    vl2_tp_note(1031, 0, -1);
    frame_end();
    EXPECT_TRUE(tile_is(vl2_tp_id(1031), pixels(901)));
}

TEST_F(Vl2Tiles, OverflowsAndDroppedIdsKeepTheirLastTile) {
    for (int i = 0; i < 192; ++i) vl2_tp_note(40 + i, -1, -1);
    vl2_tp_note(300, 5, -1);  // the 193rd use
    EXPECT_NE(json().find("\"overflow\":1"), std::string::npos) << json();
    frame_end();
    EXPECT_EQ(vl2_tp_held_count(), 192);
    vl2_tp_reset();
    for (int s = 0; s < 64; ++s) oam(s, 10, static_cast<u8>(s));
    for (int i = 0; i < 192; ++i) vl2_tp_note(40 + i, -1, -1);
    frame_end();
    EXPECT_NE(json().find("\"overflow\":0"), std::string::npos);  // 192 tiles fit above 63
    EXPECT_EQ(vl2_tp_id(231), 64);
    // Now the game shows 64..127 in the OAM and 0..99 in the wide list:
    // 128 tiles are left, ids from 40 + 128 on are dropped.
    for (int s = 0; s < 64; ++s) oam(s, 10, static_cast<u8>(64 + s));
    vl2_sprites_configure(true);
    vl2_sprites_reset();
    for (int t = 0; t < 100; ++t) ASSERT_GE(vl2_sprites_add_native(0, 40, t, 0, -1, 0), 0);
    const int last = vl2_tp_id(231);
    for (int i = 0; i < 192; ++i) vl2_tp_note(40 + i, i == 191 ? 7 : -1, -1);
    frame_end();
    EXPECT_NE(json().find("\"overflow\":64"), std::string::npos) << json();
    EXPECT_EQ(vl2_tp_id(167), 128);
    EXPECT_EQ(vl2_tp_id(231), 255);        // unplaced
    EXPECT_EQ(ram()[0x201 + 4 * 7], last);  // but its last tile written
    EXPECT_EQ(vl2_tp_held_count(), 128);
    vl2_sprites_configure(false);
}

TEST_F(Vl2Tiles, PendingPerReason) {
    vl2_tp_note(40, 0, -1);
    EXPECT_EQ(vl2_tp_pending(), 0);  // the sprite pass is not done
    vl2_tp_frame_end();              // nor does the frame end do anything
    EXPECT_EQ(vl2_tp_id(40), 255);
    EXPECT_EQ(vl2_tp_held_count(), 0);
    vl2_bp_set_pass_done(1);
    EXPECT_EQ(vl2_tp_pending(), 1);  // wanted, not placed
    vl2_tp_frame_end();
    EXPECT_EQ(vl2_tp_pending(), 1);  // placed, no longer wanted
    vl2_tp_note(40, 0, -1);
    EXPECT_EQ(vl2_tp_pending(), 0);  // placed where planned, showing its pixels
    chr()[255 * 16] ^= 1;
    EXPECT_EQ(vl2_tp_pending(), 1);  // the planned tile's bytes differ
    chr()[255 * 16] ^= 1;
    oam(9, 50, 255);
    EXPECT_EQ(vl2_tp_pending(), 1);  // planned elsewhere
    oam(9, 248, 255);
    vl2_tp_frame_end();
    EXPECT_EQ(vl2_tp_pending(), 1);  // placed, no longer wanted
    vl2_bp_set_pass_done(0);
}

TEST_F(Vl2Tiles, ReleaseRangeKeepsTheOtherUsesInOrder) {
    vl2_tp_note(40, 0, -1);
    vl2_tp_note(41, 1, -1);
    frame_end();
    vl2_tp_note(42, 2, -1);
    vl2_tp_note(40, 3, -1);
    vl2_tp_note(43, 4, -1);
    vl2_tp_note(41, 5, -1);
    vl2_tp_release_range(40, 2);
    EXPECT_TRUE(tile_is_game(255));
    EXPECT_TRUE(tile_is_game(254));
    EXPECT_EQ(vl2_tp_id(40), 255);
    std::vector<u8> st(VL2_TP_STATE_SIZE);
    ASSERT_EQ(vl2_tp_state_get(st.data(), static_cast<int>(st.size())), VL2_TP_STATE_SIZE);
    u16 count;
    std::memcpy(&count, &st[8704], 2);
    ASSERT_EQ(count, 2);
    u16 id0, id1;
    std::memcpy(&id0, &st[8706 + 4], 2);
    std::memcpy(&id1, &st[8706 + 6 + 4], 2);
    EXPECT_EQ(id0, 42);
    EXPECT_EQ(id1, 43);
    EXPECT_NE(json().find("\"give\":2"), std::string::npos) << json();
}

TEST_F(Vl2Tiles, NoChrRamNothingSavedOrCompared) {
    harness::machine().chr_page_is_ram = 0;
    oam(10, 50, 255);
    vl2_tp_note(40, 0, -1);
    frame_end();
    EXPECT_EQ(vl2_tp_id(40), 254);  // placed; the upload was refused
    EXPECT_TRUE(tile_is_game(254));
    EXPECT_EQ(vl2_tp_native_byte(254 * 16 + 1), 0);  // the saved copy holds nothing
    vl2_bp_set_pass_done(1);
    vl2_tp_note(40, 0, -1);
    EXPECT_EQ(vl2_tp_pending(), 0);  // no bytes compared
    vl2_bp_set_pass_done(0);
    EXPECT_NE(json().find("\"replaced\":0"), std::string::npos);
}

TEST_F(Vl2Tiles, StateRoundTripsAndEachLoadRuleRefuses) {
    vl2_tp_note(40, 3, -1);
    frame_end();
    vl2_tp_note(41, 4, 7);
    std::vector<u8> st(VL2_TP_STATE_SIZE);
    EXPECT_EQ(vl2_tp_state_get(st.data(), VL2_TP_STATE_SIZE - 1), -1);
    ASSERT_EQ(vl2_tp_state_get(st.data(), static_cast<int>(st.size())), VL2_TP_STATE_SIZE);
    // The sections in place: owner of 255, pixels of 40, defined of 40.
    EXPECT_EQ(st[255 * 2] | st[255 * 2 + 1] << 8, 41);
    EXPECT_EQ(st[4608 + 40], 255);
    EXPECT_EQ(st[6656 + 40], 1);
    EXPECT_EQ(st[9872 + 40 * 16 + 2], pixels(40)[2]);
    EXPECT_EQ(st[42640 + 40], 1);
    vl2_tp_reset();
    ASSERT_EQ(vl2_tp_state_set(st.data(), st.size()), 1);
    std::vector<u8> again(VL2_TP_STATE_SIZE);
    vl2_tp_state_get(again.data(), static_cast<int>(again.size()));
    EXPECT_EQ(again, st);
    EXPECT_EQ(vl2_tp_id(40), 255);

    auto put16 = [](std::vector<u8> &b, size_t at, int v) {
        b[at] = static_cast<u8>(v);
        b[at + 1] = static_cast<u8>(v >> 8);
    };
    struct Bad {
        const char *rule;
        std::function<void(std::vector<u8> &)> edit;
    };
    const std::vector<Bad> bad = {
        {"use count above 192", [&](auto &b) { put16(b, 8704, 193); }},
        {"use id 2048", [&](auto &b) { put16(b, 8706 + 4, 2048); }},
        {"use slot 64", [&](auto &b) { put16(b, 8706 + 2, 64); }},
        {"use wide index -2", [&](auto &b) { put16(b, 8706, -2); }},
        {"use wide index 256", [&](auto &b) { put16(b, 8706, 256); }},
        {"owner above 2048", [&](auto &b) { put16(b, 0, 2049); }},
        {"placed byte 2", [&](auto &b) { b[6656 + 41] = 2; }},
        {"placed id not the owner of its tile", [&](auto &b) { b[4608 + 40] = 254; }},
        {"defined byte 2", [&](auto &b) { b[42640 + 5] = 2; }},
    };
    for (const Bad &r : bad) {
        std::vector<u8> b = st;
        r.edit(b);
        EXPECT_EQ(vl2_tp_state_set(b.data(), b.size()), 0) << r.rule;
    }
    EXPECT_EQ(vl2_tp_state_set(st.data(), st.size() - 1), 0) << "short";
    std::vector<u8> longer = st;
    longer.push_back(0);
    EXPECT_EQ(vl2_tp_state_set(longer.data(), longer.size()), 0) << "long";
    // A refused load changed nothing.
    std::vector<u8> after(VL2_TP_STATE_SIZE);
    vl2_tp_state_get(after.data(), static_cast<int>(after.size()));
    EXPECT_EQ(after, st);
}

// A frame end cannot make a clash by itself: the plan and the check read
// the same OAM. A loaded state whose mask disagrees with its uses can: the
// use's slot is then an unmasked entry that the frame end writes a held
// tile into. Only the first such entry counts.
TEST_F(Vl2Tiles, ClashCountsTheFirstUnmaskedEntryAndLogsIt) {
    vl2_tp_note(40, 5, -1);
    vl2_tp_note(41, 6, -1);
    frame_end();  // 40 on 255, 41 on 254; the OAM entries show them
    oam(5, 100, 255);
    oam(6, 100, 254);
    vl2_tp_note(40, 5, -1);
    vl2_tp_note(41, 6, -1);
    std::vector<u8> st(VL2_TP_STATE_SIZE);
    ASSERT_EQ(vl2_tp_state_get(st.data(), static_cast<int>(st.size())), VL2_TP_STATE_SIZE);
    std::memset(&st[9864], 0, 8);  // the mask no longer names slots 5 and 6
    ASSERT_EQ(vl2_tp_state_set(st.data(), st.size()), 1);
    vl2_bp_count_frame();
    vl2_bp_count_frame();
    setenv("VL2BP_CLASH_LOG", "1", 1);
    testing::internal::CaptureStderr();
    frame_end();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(vl2_tp_clashes(), 1u);
    EXPECT_EQ(log, "[clash] frame 2 slot 5 tile FD\n");
    EXPECT_EQ(ram()[0x201 + 4 * 5], 0xFD);
    // Without the variable: counted, not printed.
    unsetenv("VL2BP_CLASH_LOG");
    vl2_tp_note(40, 5, -1);
    ASSERT_EQ(vl2_tp_state_get(st.data(), static_cast<int>(st.size())), VL2_TP_STATE_SIZE);
    std::memset(&st[9864], 0, 8);
    ASSERT_EQ(vl2_tp_state_set(st.data(), st.size()), 1);
    testing::internal::CaptureStderr();
    frame_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(vl2_tp_clashes(), 2u);
}

// The wide list has no mask of its own: the own sprites are the ones the
// uses name, the plan avoids the tile of every other one and the frame end
// writes only the own ones. So a game wide sprite that starts showing a held
// tile gets it back at the next frame end instead of clashing, and the own
// sprites, which always show held tiles, are never counted.
TEST_F(Vl2Tiles, AGameWideSpriteOnAHeldTileGetsItBackWithoutAClash) {
    vl2_sprites_configure(true);
    vl2_sprites_reset();
    ASSERT_EQ(vl2_sprites_add_native(10, 50, 0x10, 0, -1, 0), 0);
    vl2_tp_note(40, -1, 0);
    frame_end();
    ASSERT_EQ(vl2_tp_id(40), 255);
    ASSERT_EQ(vl2_sprites_part_tile(0), 255);
    // Next frame a game sprite in the wide list shows tile 255; the id is drawn
    // by a new part.
    vl2_sprites_reset();
    ASSERT_EQ(vl2_sprites_add_native(10, 50, 255, 0, -1, 0), 0);
    ASSERT_EQ(vl2_sprites_add_native(20, 50, 0x10, 0, -1, 0), 1);
    vl2_tp_note(40, -1, 1);
    setenv("VL2BP_CLASH_LOG", "1", 1);
    testing::internal::CaptureStderr();
    frame_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(vl2_tp_clashes(), 0u);
    EXPECT_EQ(vl2_tp_id(40), 254);
    EXPECT_EQ(vl2_sprites_part_tile(0), 255);
    EXPECT_EQ(vl2_sprites_part_tile(1), 254);
    EXPECT_TRUE(tile_is_game(255));
    EXPECT_TRUE(tile_is(254, pixels(40)));
    EXPECT_NE(json().find("\"clash\":0,\"take\":2,\"give\":1"), std::string::npos) << json();
    vl2_sprites_configure(false);
}

TEST_F(Vl2Tiles, JsonIsCutAtTheBufferEnd) {
    vl2_tp_note(40, 0, -1);
    frame_end();
    EXPECT_EQ(json(), "\"tiles\":{\"held\":1,\"clash\":0,\"take\":1,\"give\":0,\"overflow\":0,\"replaced\":0}");
    char small[10];
    EXPECT_EQ(vl2_tp_json(small, sizeof small), 9u);
    EXPECT_STREQ(small, "\"tiles\":{");
    EXPECT_EQ(vl2_tp_json(small, 0), 0u);
}

TEST_F(Vl2Tiles, AdoptOlderLayoutOnlyWhenTheTileShowsTheId) {
    std::vector<u8> saved(16, 0x3C);
    vl2_tp_adopt_v1(40, 200, saved.data());  // tile 200 shows the game's bytes
    EXPECT_EQ(vl2_tp_held_count(), 0);
    std::memcpy(chr() + 200 * 16, pixels(40).data(), 16);
    vl2_tp_adopt_v1(40, 200, saved.data());
    EXPECT_EQ(vl2_tp_held_count(), 1);
    EXPECT_EQ(vl2_tp_native_byte(200 * 16), 0x3C);
    std::memcpy(chr() + 201 * 16, pixels(40).data(), 16);
    vl2_tp_adopt_v1(40, 201, saved.data());  // the id is taken
    EXPECT_EQ(vl2_tp_held_count(), 1);
    vl2_tp_release_range(40, 1);
    EXPECT_TRUE(tile_is(200, saved));
}

}  // namespace
