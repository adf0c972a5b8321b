// Brask against the harness: the sheet (identity, generator, loader
// errors, a picture of every pose), the pose choice, drawing into the
// sprite buffer and the wide view, colours, the full-ability hooks, the
// solo switch, options, the two save blocks and the co-op drops.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cyc/cyc_hooks.h"
#include "platform/qp_png.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_ws_sprites.h"
#include "net/services/qhash_crc32.h"
#include "net/services/qnet_sha256.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_netplay.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// Objects are addressed as a base plus the slot number: type at $0400, flags at $0420, x high at
// $0440, x low at $0460 and y at $04A0. The player is slot 0, so $04A0 is the player's y, while
// $04A3 is the y of slot 3.
u8 *ram() { return harness::machine().ram; }
cyc_mod_cpu_regs &regs() { return harness::machine().regs; }

// Copies the bytes into a vector, so a test can append to them or flip a bit without touching the
// sheet built into the program.
std::vector<u8> builtin_sheet() {
    size_t n = 0;
    const u8 *p = vl2_brask_builtin_sheet(&n);
    return {p, p + n};
}
std::vector<u8> builtin_jump() {
    size_t n = 0;
    const u8 *p = vl2_brask_builtin_jump(&n);
    return {p, p + n};
}

class Brask : public testing::Test {
protected:
    // The profile is unsealed before anything is configured, because a sealed one ignores
    // vl2_brask_set (see Options). The start character is picked while Brask is off and he is
    // switched on afterwards, the order in which Options expects the selected character to follow
    // the start option.
    void SetUp() override {
        harness::reset_machine();
        ASSERT_TRUE(harness::start_session());
        g_coop.on = 0;
        g_coop.roster = 0;
        vl2_coop_record().current = 0;
        harness::unseal_profile();
        g_bp.charge_flash = false;
        vl2_scene_set(1);
        vl2_sprites_configure(true);
        char error[160] = "";
        ASSERT_TRUE(vl2_brask_load(nullptr, error, sizeof error)) << error;
        vl2_brask_set(false, false);
        vl2_brask_start_as(1);
        vl2_brask_set(true, false);
        vl2_brask_extras()->power_on(nullptr);
        // A standing player in state 4 with health 28, x low and y at $80. Tests that need another
        // state, position or health overwrite these bytes.
        ram()[0x2C] = 4;
        ram()[0x6C0] = 28;
        ram()[0x4A0] = 0x80;
        ram()[0x460] = 0x80;
        reach(0xCC6C);  // sprites init: an empty collection
    }
    // Unsealing comes before switching off: a test that stopped early with the profile sealed
    // would otherwise keep Brask on, as vl2_brask_set does nothing while sealed.
    void TearDown() override {
        g_coop.on = 0;
        harness::unseal_profile();
        vl2_brask_set(false, false);
        vl2_sprites_configure(false);
    }
    static void reach(u16 address) { harness::reach(address); }
};

// ---- Sheet ------------------------------------------------------------------------

TEST_F(Brask, BuiltInSheetIsTheSupportedRevisionWithSixColours) {
    const std::vector<u8> sheet = builtin_sheet(), jump = builtin_jump();
    ASSERT_EQ(sheet.size(), VL2_BRASK_SHEET_SIZE);
    ASSERT_EQ(jump.size(), VL2_BRASK_JUMP_SIZE);
    EXPECT_EQ(qhash_crc32(sheet.data(), sheet.size()), VL2_BRASK_IDENTITY);
    ASSERT_EQ(vl2_brask_color_count(), 6);
    // Sub-palette 0 is black, grey and red (the weapon colours replace them).
    int black = 0, grey = 0, red = 0;
    // Each colour may add to three counters. The sum of 3 and the product of 1 asserted below hold
    // together just when each kind was met once: two blacks and a grey would give the sum 3 but
    // the product 0.
    for (int i = 0; i < 3; ++i) {
        const u32 c = vl2_brask_sheet_color(i);
        black += (c & 0xFFFFFF) == 0;
        grey += vl2_brask_is_grey(c);
        red += vl2_brask_is_red(c);
    }
    EXPECT_EQ(black + grey + red, 3);
    EXPECT_EQ(black * grey * red, 1);
    // Fewer than 984 tiles: ids 40 + k stay below seat one's copies at 1024.
    EXPECT_GT(vl2_brask_tile_count(), 100);
    // With the largest count allowed here, 983, the last id is 40 + 982 = 1022.
    EXPECT_LT(vl2_brask_tile_count(), 984);
    // Pose -1 is the head, which is stored like the body poses but lies outside their range 0 to
    // VL2_BRASK_POSES - 1.
    for (int p = -1; p < VL2_BRASK_POSES; ++p) {
        const vl2_brask_pose_info pose = vl2_brask_pose_at(p);
        EXPECT_GT(pose.count, 3) << p;
        EXPECT_LE(pose.count, 40) << p;
    }
    // Poses 0-3 share pose 0's legs (rows 20 and below).
    const vl2_brask_pose_info p0 = vl2_brask_pose_at(0), p3 = vl2_brask_pose_at(3);
    for (int k = 0; k < p0.count; ++k) {
        const vl2_brask_entry &a = p0.entries[k];
        // A tile covers eight rows. One on rows 16-23 also takes in rows above 20, where the poses
        // may differ, while one on rows 24-31 lies wholly inside the shared legs and must be the
        // same in both poses.
        if (a.dy != 4) continue;  // cell rows 24-31 only
        bool found = false;
        // The partner is searched for rather than taken at the same index, since the two upper
        // bodies may use different numbers of tiles and shift the later entries. Comparing tile
        // ids also checks that equal cells share one stored tile.
        for (int j = 0; j < p3.count; ++j) {
            const vl2_brask_entry &b = p3.entries[j];
            found |= a.dx == b.dx && a.dy == b.dy && a.tile == b.tile && a.sub == b.sub;
        }
        EXPECT_TRUE(found) << k;
    }
    // The source hash: SHA-256(SHA-256(sheet) || SHA-256(jump)).
    u8 both[64], want[32], got[32];
    // The two 32-byte digests lie side by side in one 64-byte buffer, which is hashed again. Their
    // order counts: with the jump first the result would be another hash.
    qnet_sha256_compute(sheet.data(), sheet.size(), both);
    qnet_sha256_compute(jump.data(), jump.size(), both + 32);
    qnet_sha256_compute(both, 64, want);
    ASSERT_TRUE(vl2_brask_source_hash(got));
    EXPECT_EQ(std::memcmp(got, want, 32), 0);
    // Tile pixels: ids outside 40 .. 40 + count - 1, rows or bits above 7.
    EXPECT_EQ(vl2_brask_tile_pixel(39, 0, 0), 0);
    EXPECT_EQ(vl2_brask_tile_pixel(40 + vl2_brask_tile_count(), 0, 0), 0);
    // Value 0 is the transparent one (the picture test skips it), so this loop looks for at least
    // one drawn pixel in the first tile. Without it, a lookup that returned 0 for everything would
    // pass the range checks around it.
    int lit = 0;
    for (int row = 0; row < 8; ++row)
        for (int bit = 0; bit < 8; ++bit) lit += vl2_brask_tile_pixel(40, row, bit) != 0;
    EXPECT_GT(lit, 0);
    EXPECT_EQ(vl2_brask_tile_pixel(40, 8, 0), 0);
    EXPECT_EQ(vl2_brask_tile_pixel(40, 0, 8), 0);
}

// Three copies of each picture must agree byte for byte: the generator's fresh output, the bytes
// built into the program and the files in the source tree. Changing one alone fails here, and a
// new sheet also needs a new VL2_BRASK_IDENTITY.
TEST(BraskGenerator, ReproducesTheCommittedFiles) {
    ScratchDir dir("brask-gen");
    ASSERT_FALSE(dir.path.empty());
    // The macro is a string literal joined to its neighbours by the compiler, and the scratch
    // folder is the generator's output argument. That is why the folder is asserted to exist
    // first. An exit status other than 0 ends the test before the files are read.
    const std::string cmd = "python3 " VL2_SOURCE_DIR "/tools/gen/gen_brask_sheet.py " + dir.path + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<u8> sheet = slurp_bytes(dir / "brask_sheet.png"), jump = slurp_bytes(dir / "brask_jump.png");
    EXPECT_EQ(sheet, builtin_sheet());
    EXPECT_EQ(jump, builtin_jump());
    EXPECT_EQ(sheet, slurp_bytes(VL2_SOURCE_DIR "/mods/game/data/brask_sheet.png"));
    EXPECT_EQ(jump, slurp_bytes(VL2_SOURCE_DIR "/mods/game/data/brask_jump.png"));
    EXPECT_EQ(qhash_crc32(sheet.data(), sheet.size()), VL2_BRASK_IDENTITY);
}

TEST_F(Brask, LoaderErrors) {
    ScratchDir dir("brask-load");
    const std::vector<u8> sheet = builtin_sheet(), jump = builtin_jump();
    // One extra byte changes the CRC-32 as well as the size, yet the expected message is the one
    // about the size, so this copy also fixes the order of the two checks.
    std::vector<u8> longer = sheet;
    longer.push_back(0);
    std::vector<u8> changed = sheet;
    changed[300] ^= 1;  // inside the padding chunk: still a PNG, another revision
    spit_bytes(dir / "long.png", longer);
    spit_bytes(dir / "changed.png", changed);
    spit_bytes(dir / "same.png", sheet);
    char error[160];
    struct Row {
        std::string path, message;
    };
    const Row files[] = {
        {dir / "missing.png", "Cannot open the character PNG"},
        {dir.path, "Cannot open the character PNG"},  // a folder
        {dir / "long.png", "Unsupported character sheet size"},
        {dir / "changed.png", "Unsupported character PNG revision"},
    };
    for (const Row &r : files) {
        // Cleared before each attempt, so that a message left by the row before cannot satisfy the
        // comparison.
        std::strcpy(error, "");
        EXPECT_FALSE(vl2_brask_load(r.path.c_str(), error, sizeof error)) << r.path;
        EXPECT_STREQ(error, r.message.c_str()) << r.path;
        EXPECT_TRUE(vl2_brask_loaded());  // the old sheet stays
    }
    EXPECT_TRUE(vl2_brask_load((dir / "same.png").c_str(), error, sizeof error)) << error;

    // Behind the identity: broken copies from the generator, each under its
    // own CRC-32 as the identity.
    const std::string cmd =
        "python3 " VL2_SOURCE_DIR "/tools/gen/gen_brask_sheet.py --variants " + dir.path + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // A null name stands for the built-in picture, so each case spoils just one of the two inputs.
    struct Case {
        const char *sheet, *jump, *message;
    };
    const Case cases[] = {
        {"short_sheet.png", nullptr, "Unsupported or invalid character PNG"},
        {nullptr, "narrow_jump.png", "Invalid bundled jumping pose"},
        {nullptr, "far_jump.png", "Unsupported character sheet palette or layout"},
        {"seventh_colour.png", nullptr, "Unsupported character sheet palette or layout"},
        {"five_colours.png", nullptr, "Unsupported character sheet palette or layout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet ? c.sheet : c.jump);
        const std::vector<u8> s = c.sheet ? slurp_bytes(dir / c.sheet) : sheet;
        const std::vector<u8> j = c.jump ? slurp_bytes(dir / c.jump) : jump;
        // The broken sheets keep the exact size of the real one. With another size they would be
        // turned away by the size check and never reach the check the case is about.
        ASSERT_EQ(s.size(), VL2_BRASK_SHEET_SIZE);
        std::strcpy(error, "");
        EXPECT_FALSE(vl2_brask_load_images(s.data(), s.size(), j.data(), j.size(), qhash_crc32(s.data(), s.size()),
                                           error, sizeof error));
        EXPECT_STREQ(error, c.message);
    }
    // A failure after the sheet was cleared leaves the character off.
    EXPECT_FALSE(vl2_brask_loaded());
    EXPECT_FALSE(vl2_brask_available());
    // The error buffer merely serves as the output here: a hash needs 32 bytes and the buffer has
    // 160. With no sheet loaded the call must report failure.
    EXPECT_FALSE(vl2_brask_source_hash(reinterpret_cast<u8 *>(error)));
    ASSERT_TRUE(vl2_brask_load(nullptr, error, sizeof error));
}

// Every pose cut from the sheet, drawn from its tiles and colours: plain,
// mirrored, and at the two phases of the full-charge flash. Written into
// the build tree for a person to look at.
TEST_F(Brask, PicturesOfEveryPose) {
    // Poses 0-16 and 17-32 + the head in two lines per variant.
    constexpr int CELL_W = 44, CELL_H = 52, SCALE = 3, COLS = VL2_BRASK_POSES + 1, ROWS = 4, PER_LINE = 17;
    // 17 cells of 44 pixels at scale 3 make the picture 2244 wide. Four variants of two lines
    // each, 52 pixels a cell, make it 1248 high.
    const int W = PER_LINE * CELL_W * SCALE, H = 2 * ROWS * CELL_H * SCALE;
    std::vector<u32> picture(static_cast<size_t>(W) * H, 0xFF486080);
    harness::colours[0x04] = 0xFF8000A0;
    harness::colours[0x18] = 0xFF806000;
    harness::colours[0x28] = 0xFFF0C040;
    harness::colours[0x39] = 0xFFF0F0B0;
    const u32 weapon[3] = {0, 0, 0};
    // Without this switch the charge values below would have no effect, and the last two variants
    // would look like the first (see the row "charge 92, flash off" in the colour test).
    g_bp.charge_flash = true;
    const int charge[ROWS] = {0, 0, 94, 92};  // phases 1 and 2 of a full charge
    for (int r = 0; r < ROWS; ++r)
        for (int p = 0; p < COLS; ++p) {
            const int pose = p < VL2_BRASK_POSES ? p : -1;
            const vl2_brask_pose_info info = vl2_brask_pose_at(pose);
            const bool mirrored = r == 1;
            // The anchor is the middle of the cell. Pose 20 in the mirrored variant falls in
            // column 3 of the second line: bx = 3 × 44 + 22 = 154 and by = (2 + 1) × 52 + 32 =
            // 188. The head is anchored at 24 instead of 32.
            const int bx = (p % PER_LINE) * CELL_W + CELL_W / 2;
            const int by = (2 * r + p / PER_LINE) * CELL_H + (pose == -1 ? 24 : 32);
            for (int i = 0; i < info.count; ++i) {
                const vl2_brask_entry &e = info.entries[i];
                // A tile covering dx to dx + 7 covers -dx - 8 to -dx - 1 after the flip, hence the
                // extra 8. With dx = 4, columns 4 to 11 become -12 to -5.
                const int x0 = mirrored ? bx - e.dx - 8 : bx + e.dx;
                for (int row = 0; row < 8; ++row)
                    for (int k = 0; k < 8; ++k) {
                        // Bit 7 is the leftmost pixel of a tile. The plain picture therefore
                        // counts down from 7, and the mirrored one reads the same bits from the
                        // other end.
                        const int bit = mirrored ? k : 7 - k;
                        const int v = vl2_brask_tile_pixel(e.tile, row, bit);
                        if (!v) continue;
                        // The head has a colour function of its own, called with the same
                        // arguments as the body's.
                        const u32 c = pose == -1 ? vl2_brask_head_color(e.sub, v, 0, charge[r], weapon)
                                                 : vl2_brask_color_values(e.sub, v, 0, charge[r], weapon);
                        for (int sy = 0; sy < SCALE; ++sy)
                            for (int sx = 0; sx < SCALE; ++sx) {
                                const int px = (x0 + k) * SCALE + sx, py = (by + e.dy + row) * SCALE + sy;
                                // Pixels outside the picture are dropped; without the test, a tile
                                // reaching over the edge would write outside the vector or wrap
                                // onto the neighbouring line.
                                if (px >= 0 && px < W && py >= 0 && py < H) picture[static_cast<size_t>(py) * W + px] = c;
                            }
                    }
            }
        }
    // The mirrored row is the plain row flipped about each pose's anchor:
    // plain pixel x shows at 2 * anchor - 1 - x.
    const auto at = [&](int x, int y) { return picture[static_cast<size_t>(y * SCALE) * W + x * SCALE]; };
    int differences = 0;
    for (int p = 0; p < COLS; ++p) {
        // For each pose, x runs from bx - 21 to bx + 21 and its partner from bx + 20 down to bx -
        // 22, so both stay inside the 44-pixel cell. The mirrored variant lies two lines lower,
        // which is the 2 × CELL_H added to y.
        const int bx = (p % PER_LINE) * CELL_W + CELL_W / 2, top = (p / PER_LINE) * CELL_H;
        for (int y = top; y < top + CELL_H; ++y)
            for (int x = bx - CELL_W / 2 + 1; x < bx + CELL_W / 2; ++x)
                differences += at(x, y) != at(2 * bx - 1 - x, y + 2 * CELL_H);
    }
    EXPECT_EQ(differences, 0);
    // Phase 2 turns the grey armour into colour $39 and the red into $28.
    int phase2 = 0, phase1 = 0;
    for (int y = 6 * CELL_H * SCALE; y < H; ++y)
        for (int x = 0; x < W; ++x) phase2 += picture[static_cast<size_t>(y) * W + x] == 0xFFF0F0B0;
    for (int y = 4 * CELL_H * SCALE; y < 6 * CELL_H * SCALE; ++y)
        for (int x = 0; x < W; ++x) phase1 += picture[static_cast<size_t>(y) * W + x] == 0xFF8000A0;
    EXPECT_GT(phase2, 1000);
    EXPECT_GT(phase1, 1000);
    g_bp.charge_flash = false;
    EXPECT_TRUE(qp_png_write_file(VL2_PICTURES "/brask_poses.png", picture.data(), W, H, W));
}

// ---- Pose choice --------------------------------------------------------------------

TEST_F(Brask, PoseChoice) {
    struct Row {
        const char *name;
        u8 type, state, shoot, weapon, frame, timer, counter;
        bool shield_mode;
        // Here -1 means that no body pose applies and the game draws the player itself. It is not
        // the head, although vl2_brask_pose_at(-1) returns that.
        int pose;
    };
    // In the names, d is the animation step worked out from frame and timer: for type $1A, frame 1
    // with the timer running and frame 2 with the timer at 0 both count as d 1 and give pose 23.
    // The type $18 rows pair up too: frame 4 with the timer running and frame 3 with the timer at
    // 0 both give pose 5.
    const Row rows[] = {
        {"type $1A frame 0", 0x1A, 4, 0, 0, 0, 0, 0, false, 21},
        {"type $1A d 1", 0x1A, 4, 0, 0, 1, 5, 0, false, 23},
        {"type $1A d 1 (timer 0, frame 2)", 0x1A, 4, 0, 0, 2, 0, 0, false, 23},
        {"type $1A d 2", 0x1A, 4, 0, 0, 2, 5, 0, false, 22},
        {"type $26 d 1", 0x26, 4, 0, 0, 1, 5, 0, false, 22},
        {"type $26 d 2", 0x26, 4, 0, 0, 2, 5, 0, false, 23},
        {"type $26 d 3", 0x26, 4, 0, 0, 3, 5, 0, false, 21},
        {"state 0", 0, 0, 0, 0, 0, 0, 0, false, 21},
        {"state 1", 0, 1, 0, 0, 0, 0, 0, false, 21},
        {"state 2, type not $18", 0, 2, 0, 0, 0, 0, 0, false, 5},
        {"state 2 $18, timer, frame 3", 0x18, 2, 0, 0, 3, 1, 0, false, -1},
        {"state 2 $18, timer, frame 4", 0x18, 2, 0, 0, 4, 1, 0, false, 5},
        {"state 2 $18, timer 0, frame 0", 0x18, 2, 0, 0, 0, 0, 0, false, -1},
        {"state 2 $18, timer 0, frame 4", 0x18, 2, 0, 0, 4, 0, 0, false, -1},
        {"state 2 $18, timer 0, frame 3", 0x18, 2, 0, 0, 3, 0, 0, false, 5},
        {"climb, shooting 3", 0, 9, 3, 0, 0, 0, 0, false, 19},
        {"climb, shooting 1", 0, 10, 1, 0, 0, 0, 0, false, 18},
        {"state 9", 0, 9, 0, 0, 0, 0, 0, false, 16},
        {"state 10", 0, 10, 0, 0, 0, 0, 0, false, 24},
        {"jump shooting a weapon", 0, 6, 3, 2, 0, 0, 0, false, 27},
        {"jump shooting", 0, 6, 1, 0, 0, 0, 0, false, 9},
        {"jump", 0, 6, 0, 0, 0, 0, 0, false, 15},
        {"jump, shield up", 0, 6, 0, 0, 0, 0, 0, true, 4},
        {"state 4 weapon", 0, 4, 3, 2, 0, 0, 0, false, 26},
        {"state 5 weapon 7", 0, 5, 3, 7, 0, 0, 0, false, 26},
        {"state 5 weapon, step 1", 0, 5, 3, 2, 1, 0, 0, false, 29},
        {"state 5 weapon, step 2", 0, 5, 3, 2, 2, 0, 0, false, 30},
        {"state 4 shooting", 0, 4, 1, 0, 0, 0, 0, false, 13},
        {"state 4 blink", 0, 4, 0, 0, 0, 0, 8, false, 32},
        {"state 4", 0, 4, 0, 0, 0, 0, 0, false, 31},
        {"state 5 shooting step 1", 0, 5, 1, 0, 3, 0, 0, false, 11},
        {"state 5 step 2", 0, 5, 0, 0, 2, 0, 0, false, 8},
        {"state 3 weapon", 0, 3, 3, 1, 0, 0, 0, false, 26},
        {"state 3 shooting blink", 0, 3, 1, 0, 0, 0, 8, false, 14},
        {"state 3 idle", 0, 3, 0, 0, 0, 0, 24, false, 3},
    };
    // Each row writes all seven bytes the choice is tested on, as well as the mode, so nothing
    // carries over from the row before and rows can be added or moved freely.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        vl2_brask_set(true, r.shield_mode);
        ram()[0x400] = r.type;
        ram()[0x2C] = r.state;
        ram()[0x3D] = r.shoot;
        ram()[0xA9] = r.weapon;
        ram()[0x6A0] = r.frame;
        ram()[0x680] = r.timer;
        ram()[0x1C] = r.counter;
        EXPECT_EQ(vl2_brask_body_pose(), r.pose);
    }
    // Teleporting comes first.
    vl2_brask_state().teleport = 5;
    // The memory still holds the last row, which gave pose 3. Only the teleport counter changed,
    // so 21 shows that teleporting outranks the state, the weapon and the counter.
    EXPECT_EQ(vl2_brask_body_pose(), 21);
}

// ---- Drawing ------------------------------------------------------------------------

struct Drawn {
    // One entry per sprite, in the order of the buffer's four bytes: y, tile, attributes, x.
    std::vector<std::array<u8, 4>> oam;
    // Counts over the wide view's collection. A hidden part was collected but did not get into the
    // sprite buffer, for instance because it lies left of the screen.
    int parts = 0, hidden_parts = 0;
    bool carry = false;
};

// Draws once and reads back both results, the sprites added to the page at $0200 and the parts in
// the collection. The collection keeps growing until sprites init is reached again, so tests that
// draw repeatedly and count the parts reach $CC6C first.
Drawn draw_now() {
    Drawn d;
    const u8 start = ram()[0x06];
    regs().p = 0x24;
    EXPECT_TRUE(vl2_brask_draw());
    // $06 is one byte. If a drawing that started above 0 fills the page, the index ends at 0, a
    // value i never meets on its way up, and the bound of 256 ends the loop instead.
    for (int i = start; i != ram()[0x06] && i < 256; i += 4)
        d.oam.push_back({ram()[0x200 + i], ram()[0x201 + i], ram()[0x202 + i], ram()[0x203 + i]});
    int count = 0;
    const vl2_ws_part *parts = vl2_sprites_collected(&count);
    for (int i = 0; i < count; ++i) {
        ++d.parts;
        d.hidden_parts += !(parts[i].flags & VL2_PART_EMITTED);
    }
    d.carry = regs().p & 1;
    return d;
}

TEST_F(Brask, DrawsThePoseIntoTheSpriteBufferAndTheCollection) {
    ram()[0x2C] = 4;  // standing: pose 31
    ram()[0x06] = 16;
    ram()[0x4A0] = 100;
    ram()[0x440] = 1;
    ram()[0x460] = 0x40;  // x 320, camera 200: base x 120
    ram()[0x1F] = 200;
    const vl2_brask_pose_info pose = vl2_brask_pose_at(31);
    Drawn d = draw_now();
    ASSERT_EQ(static_cast<int>(d.oam.size()), pose.count);
    for (int i = 0; i < pose.count; ++i) {
        EXPECT_EQ(d.oam[i][0], 100 + pose.entries[i].dy);
        EXPECT_EQ(d.oam[i][2], pose.entries[i].sub);
        EXPECT_EQ(d.oam[i][3], 120 + pose.entries[i].dx);
        // The buffer gets the id that vl2_tp_id makes of the tile, while the collected part keeps
        // the tile's own id, as the check of its character field below shows.
        EXPECT_EQ(d.oam[i][1], vl2_tp_id(pose.entries[i].tile));
    }
    EXPECT_FALSE(d.carry);
    EXPECT_EQ(d.parts, pose.count);
    int count = 0;
    const vl2_ws_part *parts = vl2_sprites_collected(&count);
    EXPECT_EQ(parts[0].character, pose.entries[0].tile);
    EXPECT_TRUE(parts[0].flags & VL2_PART_CHARACTER);

    // Mirrored (facing bit): x = base - dx - 8 and attribute bit 6.
    reach(0xCC6C);
    ram()[0x06] = 0;
    ram()[0x420] = 0x40;
    d = draw_now();
    for (int i = 0; i < pose.count; ++i) {
        // The 8 is the width of a tile: flipping about the base moves the tile's right edge to
        // where its left edge has to be.
        EXPECT_EQ(d.oam[i][3], 120 - pose.entries[i].dx - 8);
        EXPECT_EQ(d.oam[i][2], pose.entries[i].sub | 0x40);
    }
    // On a ladder (not shooting) $06A0 bit 0 decides instead.
    reach(0xCC6C);
    ram()[0x06] = 0;
    ram()[0x2C] = 9;
    ram()[0x6A0] = 1;
    ram()[0x420] = 0;
    d = draw_now();
    EXPECT_EQ(d.oam[0][2] & 0x40, 0x40);

    // Entries whose y falls on 239 or more are not drawn; nor above 0.
    reach(0xCC6C);
    ram()[0x06] = 0;
    ram()[0x2C] = 4;
    ram()[0x6A0] = 0;
    int below = 0;
    // Works out the expected number from the pose itself. With y at 235, an entry with dy 3 lands
    // on 238 and is kept, while one with dy 4 lands on 239 and is dropped.
    for (int i = 0; i < pose.count; ++i) below += 235 + pose.entries[i].dy <= 238;
    ram()[0x4A0] = 235;  // the lowest cells land on 239
    d = draw_now();
    EXPECT_EQ(static_cast<int>(d.oam.size()), below);
    EXPECT_LT(below, pose.count);
    for (const auto &s : d.oam) EXPECT_LE(s[0], 238);

    // Left of the screen: sprite collection only.
    reach(0xCC6C);
    ram()[0x06] = 0;
    ram()[0x4A0] = 100;
    ram()[0x1F] = 0x40 + 2;  // base x -2
    // $20 is the high byte of the camera: 256 + $42 = 322, and the player's x of 320 minus 322
    // gives the base of -2.
    ram()[0x20] = 1;
    int left = 0;
    // Entries with dx up to 1 start left of column 0. The buffer's x is a single byte and cannot
    // hold a negative position, so these go to the collection alone, even where part of the tile
    // would still show.
    for (int i = 0; i < pose.count; ++i) left += -2 + pose.entries[i].dx < 0;
    ASSERT_GT(left, 0);
    d = draw_now();
    EXPECT_EQ(static_cast<int>(d.oam.size()), pose.count - left);
    EXPECT_EQ(d.hidden_parts, left);
    EXPECT_EQ(d.parts, pose.count);
}

TEST_F(Brask, FullBufferTakesTheLastSlotThenSetsCarryAndReportsTheOverflow) {
    ram()[0x2C] = 4;
    ram()[0x1F] = 0;
    ram()[0x440] = 0;
    ram()[0x460] = 100;
    ram()[0x4A0] = 100;
    ram()[0x06] = 252;  // 63 sprites already
    // The counter is compared with its own earlier value, so the test does not depend on what was
    // counted before it.
    const u64 before = vl2_sprites_stat(6);
    const vl2_brask_pose_info pose = vl2_brask_pose_at(31);
    regs().p = 0x24;
    EXPECT_TRUE(vl2_brask_draw());
    EXPECT_EQ(ram()[0x06], 0);  // the index reached 256
    // Slot 63 takes the first entry of the pose: y at $02FC and x at $02FF. The next entry finds
    // no room, which is what sets the carry checked below.
    EXPECT_EQ(ram()[0x2FC], 100 + pose.entries[0].dy);
    EXPECT_EQ(ram()[0x2FF], 100 + pose.entries[0].dx);
    EXPECT_EQ(regs().p & 1, 1);
    reach(0xCCE5);  // sprites done counts a frame with an overflow
    EXPECT_EQ(vl2_sprites_stat(6), before + 1);
    // One on-screen sprite short of full: no carry.
    reach(0xCC6C);
    ram()[0x06] = 0;
    // Carry goes in set and must come out clear, so the drawing has to write the flag in both
    // cases and not only when the buffer overflows.
    regs().p = 0x25;
    EXPECT_TRUE(vl2_brask_draw());
    EXPECT_EQ(regs().p & 1, 0);
}

TEST_F(Brask, TeleportOffsetsAndWhenTheGameDrawsThePlayer) {
    ram()[0x2C] = 4;
    ram()[0x4A0] = 200;
    ram()[0x460] = 100;
    const vl2_brask_pose_info beam = vl2_brask_pose_at(21);
    struct Row {
        u8 counter;
        int shift;
    };
    // The beam moves 16 pixels a frame. Up to 16 the shift is -16 × (counter - 1), which gives
    // -240 at 16; from 17 on it is -16 × (32 - counter), again -240 at 17 and back to 0 at 32. The
    // picture therefore does not jump at the halfway point.
    for (const Row r : {Row{1, 0}, Row{2, -16}, Row{16, -240}, Row{17, -240}, Row{31, -16}, Row{32, 0}}) {
        reach(0xCC6C);
        ram()[0x06] = 0;
        vl2_brask_state().teleport = r.counter;
        const Drawn d = draw_now();
        int want = 0;
        for (int i = 0; i < beam.count; ++i) {
            const int y = 200 + r.shift + beam.entries[i].dy;
            want += y >= 0 && y <= 238;
        }
        EXPECT_EQ(static_cast<int>(d.oam.size()), want) << int(r.counter);
        if (!d.oam.empty()) { EXPECT_EQ(d.oam[0][0], 200 + r.shift + beam.entries[0].dy) << int(r.counter); }
    }
    vl2_brask_state().teleport = 0;
    // Each condition under which the game draws the player itself.
    struct Off {
        const char *name;
        std::function<void()> make, undo;
    };
    const Off offs[] = {
        {"character off", [] { vl2_brask_set(false, false); }, [] { vl2_brask_set(true, false); }},
        {"normal character selected", [] { vl2_brask_state().selected = 0; }, [] { vl2_brask_state().selected = 1; }},
        {"not stage play", [] { vl2_scene_set(2); }, [] { vl2_scene_set(1); }},
        {"another object", [] { ram()[0x2B] = 3; }, [] { ram()[0x2B] = 0; }},
        {"no pose", [] { ram()[0x2C] = 2, ram()[0x400] = 0x18, ram()[0x6A0] = 0; },
         [] { ram()[0x2C] = 4, ram()[0x400] = 0; }},
        {"co-op seat plays the normal character", [] { g_coop.on = 1; }, [] { g_coop.on = 0; }},
    };
    // Each condition is undone and the drawing tried again. Success then shows that this condition
    // alone had stopped it, and that the next row starts from a state that draws.
    for (const Off &o : offs) {
        o.make();
        EXPECT_FALSE(vl2_brask_draw()) << o.name;
        o.undo();
        EXPECT_TRUE(vl2_brask_draw()) << o.name;
    }
    // A load that failed after clearing the sheet.
    char error[160];
    const std::vector<u8> s = builtin_sheet(), j = {1, 2, 3};
    // The sheet and its identity are right and only the jump is broken. This fails while decoding,
    // before the loaded sheet is touched, unlike the palette and layout failures in LoaderErrors,
    // which leave no character loaded.
    EXPECT_FALSE(vl2_brask_load_images(s.data(), s.size(), j.data(), j.size(), VL2_BRASK_IDENTITY, error, 160));
    EXPECT_TRUE(vl2_brask_loaded());  // the jump did not decode: nothing cleared
}

TEST_F(Brask, WideViewExtraSpritesAtTheCallersX) {
    ram()[0x2C] = 4;
    ram()[0x4A0] = 100;
    const vl2_brask_pose_info pose = vl2_brask_pose_at(31);
    // Slot 0 is the player. The result 1 says that the parts were supplied, and x is the caller's
    // value, not the one in memory: at a base of -40 the parts lie mostly outside the screen,
    // where the buffer's x byte could not place them.
    EXPECT_EQ(vl2_brask_extra(0, -40), 1);
    int count = 0;
    const vl2_ws_part *parts = vl2_sprites_collected(&count);
    ASSERT_EQ(count, pose.count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(parts[i].x, -40 + pose.entries[i].dx);
        EXPECT_EQ(parts[i].character, pose.entries[i].tile);
    }
    EXPECT_EQ(ram()[0x06], 0);  // nothing in the sprite buffer
    vl2_brask_state().selected = 0;
    EXPECT_EQ(vl2_brask_extra(0, 0), 0);
    EXPECT_EQ(vl2_brask_extra(5, 0), 0);  // no charged shot there
}

// ---- Colours ---------------------------------------------------------------------------

int index_of(bool (*kind)(u32)) {
    // The index runs over both sub-palettes: index k is colour k % 3 + 1 of sub-palette k / 3. The
    // first match wins, and -1 means that no colour is of this kind.
    for (int i = 0; i < 6; ++i)
        if (kind(vl2_brask_sheet_color(i))) return i;
    return -1;
}
// Ignores the top byte, so black matches whatever its alpha is.
bool black(u32 c) { return (c & 0xFFFFFF) == 0; }

TEST_F(Brask, ColoursFollowWeaponTeleportAndCharge) {
    // Gives every one of the 64 console colours a different value, so a wrong index in the code
    // under test cannot pass by chance. Colour $04, for example, becomes FF040404.
    for (int i = 0; i < 64; ++i) harness::colours[i] = 0xFF000000u | static_cast<u32>(i * 0x010101);
    const u32 W[3] = {0xFF0000AA, 0xFF0000BB, 0xFF0000CC};
    const int kb = index_of(black), kg = index_of(vl2_brask_is_grey), kr = index_of(vl2_brask_is_red);
    ASSERT_GE(kb, 0);
    ASSERT_GE(kg, 0);
    ASSERT_GE(kr, 0);
    // Looks for a sheet colour that is neither black, grey nor red. Three of the six indices are
    // taken, so the search ends at index 3 at the latest; this colour has to stay the same in each
    // row below.
    int other = 0;
    while (other == kb || other == kg || other == kr) ++other;
    const u32 B = vl2_brask_sheet_color(kb), G = vl2_brask_sheet_color(kg), R = vl2_brask_sheet_color(kr),
              O = vl2_brask_sheet_color(other);
    // Turns an index back into sub-palette and colour: index 4 is sub-palette 1, colour 2.
    const auto col = [](int k, int weapon, int charge, const u32 *w) {
        return vl2_brask_color_values(k / 3, k % 3 + 1, weapon, charge, w);
    };
    const u32 c04 = harness::colours[0x04], c18 = harness::colours[0x18], c28 = harness::colours[0x28],
              c39 = harness::colours[0x39];
    struct Row {
        const char *name;
        int weapon, charge;
        bool flash, teleport_normal;
        u32 black, grey, red, other;
    };
    // A weapon other than 0 wins over the charge. For weapon 0, charge 31 (binary 11111) has bit 1
    // set and still shows the sheet's colours, so the flash starts later; at 34 bit 1 is set and
    // black changes, at 36 it is clear and black returns. The rows from 92 to 96 step through the
    // three phases of a full charge.
    const Row rows[] = {
        {"weapon 0, no charge", 0, 0, true, false, B, G, R, O},
        {"weapon 2", 2, 0, true, false, W[0], W[1], W[2], O},
        {"weapon 2 with a full charge", 2, 100, true, false, W[0], W[1], W[2], O},
        {"teleporting to the normal one", 0, 0, true, true, W[0], W[1], W[2], O},
        {"charge 31", 0, 31, true, false, B, G, R, O},
        {"charge 34 (bit 1)", 0, 34, true, false, c04, G, R, O},
        {"charge 36", 0, 36, true, false, B, G, R, O},
        {"charge 92: phase 2", 0, 92, true, false, c18, c39, c28, O},
        {"charge 94: phase 1", 0, 94, true, false, c04, G, R, O},
        {"charge 96: phase 0", 0, 96, true, false, B, G, R, O},
        {"charge 92, flash off", 0, 92, false, false, B, G, R, O},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        g_bp.charge_flash = r.flash;
        // Selected 0 with the counter running is a teleport seen while the normal character is the
        // chosen one; this must use the weapon colours even for weapon 0.
        vl2_brask_state().teleport = r.teleport_normal ? 5 : 0;
        vl2_brask_state().selected = r.teleport_normal ? 0 : 1;
        EXPECT_EQ(col(kb, r.weapon, r.charge, W), r.black);
        EXPECT_EQ(col(kg, r.weapon, r.charge, W), r.grey);
        EXPECT_EQ(col(kr, r.weapon, r.charge, W), r.red);
        EXPECT_EQ(col(other, r.weapon, r.charge, W), r.other);
    }
    vl2_brask_state().teleport = 0;
    // Outside sub-palettes 0-1 and colours 1-3: 0.
    EXPECT_EQ(vl2_brask_color_values(2, 1, 0, 0, W), 0u);
    EXPECT_EQ(vl2_brask_color_values(0, 0, 0, 0, W), 0u);
    EXPECT_EQ(vl2_brask_color_values(0, 4, 0, 0, W), 0u);
    // The live palette's sprite entries 17-19 are the weapon colours.
    harness::machine().palette[17] = 0x11;
    harness::machine().palette[18] = 0x12;
    harness::machine().palette[19] = 0x13;
    // Any weapon but 0 selects the weapon colours, which here come from the live palette: entry 17
    // replaces black and entry 19 replaces red. Since the entries hold $11 to $13, the results are
    // the console colours with those numbers.
    ram()[0xA9] = 3;
    EXPECT_EQ(vl2_brask_color(kb / 3, kb % 3 + 1), harness::colours[0x11]);
    EXPECT_EQ(vl2_brask_color(kr / 3, kr % 3 + 1), harness::colours[0x13]);
    // Effect colours: entry 3 the red, entry 2 the red lightened.
    const u32 light = 0xFF000000u | ((R >> 16 & 255) / 2 + 127) << 16 | ((R >> 8 & 255) / 2 + 127) << 8 |
                      ((R & 255) / 2 + 127);
    // The lightened red halves each channel and adds 127, so 0 becomes 127 and 255 becomes 254. No
    // channel can spill over into the next.
    EXPECT_EQ(vl2_brask_effect_color(0, 3), R);
    EXPECT_EQ(vl2_brask_effect_color(1, 2), light);
    // Colour 1 of an effect is read from the live sprite palette: 16 is the first sprite entry, 4
    // the step to sub-palette 1 and 1 the colour.
    harness::machine().palette[16 + 4 + 1] = 0x21;
    EXPECT_EQ(vl2_brask_effect_color(1, 1), harness::colours[0x21]);
    g_bp.charge_flash = false;
}

TEST_F(Brask, LifeIconIsClippedWithItsBackground) {
    // The picture is filled with 7, a value that is neither the background nor taken for the head,
    // so each pixel shows whether it was written. Placed at x 10 and y -2 in a 20 × 10 picture,
    // the icon must cover the right half and leave the left half alone.
    std::vector<u32> pic(20 * 10, 7);
    vl2_brask_life_icon(pic.data(), 20, 10, 10, -2, 0xFF123456);
    int head = 0, bg = 0, untouched = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const u32 v = pic[y * 20 + x];
            untouched += v == 7;
            bg += v == 0xFF123456;
            head += v != 7 && v != 0xFF123456;
            if (x < 10) { EXPECT_EQ(v, 7u); }
        }
    // All 100 pixels of the right half are written although the icon starts two lines above the
    // picture, so it is cut at the top, right and bottom without moving.
    EXPECT_EQ(head + bg, 10 * 10);
    EXPECT_GT(head, 20);
    EXPECT_EQ(untouched, 100);
}

// ---- Abilities -----------------------------------------------------------------------

TEST_F(Brask, FullAbilityDamageAndReskin) {
    vl2_brask_set(true, true);
    struct Row {
        const char *name;
        u8 health, a_after_game;
        u8 a, p_flags;  // expected A and N, V, Z, C
        u32 after;
    };
    // The hook gets A after the game's own subtraction and takes the hit from health minus A. Row
    // 1: 28 - 25 = 3, doubled 6, leaves 22. Row 2: the hit of 200 doubles to 400, is held at 255,
    // and 28 - 255 wraps to 29 with carry clear. Row 4: 100 - 200 wraps to $9C, with N and V set
    // as the 6502 would for this subtraction.
    const Row rows[] = {
        {"3 from 28", 28, 25, 22, 0x01, 22},
        {"200 from 28: a borrow", 28, static_cast<u8>(28 - 200), 29, 0x00, 0},
        {"14 from 28 leaves 0", 28, 14, 0, 0x03, 0},
        {"a hit of 100 from 100: overflow", 100, 0, 0x9C, 0x80 | 0x40, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ram()[0x6C0] = r.health;
        regs() = {};
        regs().a = r.a_after_game;
        regs().y = 7;
        // Sets the interrupt and decimal bits on the way in. The hook may replace only N, V, Z and
        // C (mask $C3), so both bits must still be there afterwards.
        regs().p = 0x24 | 0x08;
        EXPECT_EQ(vl2_brask_damage_hook(0xA571), 0);
        EXPECT_EQ(regs().a, r.a);
        EXPECT_EQ(regs().p & 0xC3, r.p_flags);
        EXPECT_EQ(regs().p & 0x0C, 0x0C & (0x24 | 0x08));  // other bits kept
        // The record keeps the caller's Y in entry 1, the health before the hit in entry 4 and the
        // health left in entry 5. The last is held at 0 where A itself wraps: in row 2, A is 29
        // but the health left is 0.
        const u32 *hit = vl2_brask_last_hit();
        EXPECT_EQ(hit[0], 1u);
        EXPECT_EQ(hit[1], 7u);
        EXPECT_EQ(hit[4], r.health);
        EXPECT_EQ(hit[5], r.after);
    }
    EXPECT_EQ(vl2_brask_state().hits, 4u);
    // Knock-back: factor 1 in both modes, recorded.
    ram()[0x600] = 1;
    ram()[0x620] = 0x80;
    vl2_brask_recoil_hook(0xD361);
    EXPECT_EQ(ram()[0x600], 1);
    EXPECT_EQ(ram()[0x620], 0x80);
    // The speed is recorded as one number, whole pixels in the high byte and the fraction in the
    // low one: $01 and $80 give $180, or 1.5. Before and after are equal, as the factor is 1.
    EXPECT_EQ(vl2_brask_last_recoil()[0], 0x180u);
    EXPECT_EQ(vl2_brask_last_recoil()[1], 0x180u);
    // Reskin: damage unchanged.
    vl2_brask_set(true, false);
    ram()[0x6C0] = 28;
    regs().a = 25;
    vl2_brask_damage_hook(0xE5A1);
    EXPECT_EQ(regs().a, 25);
    // The normal character selected: nothing at all.
    vl2_brask_set(true, true);
    vl2_brask_state().selected = 0;
    regs().a = 25;
    vl2_brask_damage_hook(0xE5A1);
    EXPECT_EQ(regs().a, 25);
}

TEST_F(Brask, ShotLimitAndMuzzle) {
    // Puts n shots into slots 2 to 4 and frees the rest: shots(2) occupies slots 2 and 3 and
    // leaves 4 empty.
    const auto shots = [](int n) {
        for (int s = 2; s <= 4; ++s) ram()[0x420 + s] = s - 2 < n ? 0x80 : 0;
    };
    vl2_brask_set(true, true);
    shots(1);
    regs().p = 0x24;
    EXPECT_EQ(vl2_brask_shot_hook(0xDA72), 0);
    EXPECT_TRUE(vl2_brask_shot_available());
    shots(2);
    // The result 1 with carry set refuses the shot, and 0 lets the game go on. In the full mode
    // two shots are the limit, so a third is refused even with slot 4 free.
    EXPECT_EQ(vl2_brask_shot_hook(0xDA72), 1);
    EXPECT_EQ(regs().p & 1, 1);
    EXPECT_EQ(vl2_brask_state().shot_limit, 1u);
    EXPECT_FALSE(vl2_brask_shot_available());
    vl2_brask_set(true, false);  // reskin: three shots
    EXPECT_EQ(vl2_brask_shot_hook(0xDA72), 0);
    shots(3);
    EXPECT_EQ(vl2_brask_shot_hook(0xDA72), 1);
    // This counts refusals and not the limit itself: one in each mode so far.
    EXPECT_EQ(vl2_brask_state().shot_limit, 2u);

    // Muzzle y per state, for the arm weapon and a shot in slots 2-4.
    struct Row {
        u8 state, frame;
        int offset;
    };
    // The rows give the height relative to the player's y: 4 lines up on a ladder, 2 lines down on
    // steps 1 and 3 of state 5, and 3 lines down otherwise.
    for (const Row r : {Row{9, 0, -4}, Row{10, 0, -4}, Row{5, 1, 2}, Row{5, 3, 2}, Row{5, 2, 3}, Row{5, 0, 3},
                        Row{4, 0, 3}, Row{6, 0, 3}}) {
        ram()[0x2C] = r.state;
        ram()[0x6A0] = r.frame;
        ram()[0x4A0] = 100;
        ram()[0x423] = 0x80;
        regs().x = 3;
        vl2_brask_muzzle_hook(0xDA8A);
        EXPECT_EQ(ram()[0x4A3], 100 + r.offset) << int(r.state) << "/" << int(r.frame);
        // The argument is the offset the caller would use. With the arm weapon it is ignored and
        // the height follows the pose; after the switch to weapon 2 below it counts again, giving
        // 238 - 1 = 237.
        EXPECT_EQ(vl2_brask_muzzle_y(-1), 100 + r.offset);
    }
    ram()[0x4A0] = 238;  // 241: the shot is removed
    ram()[0x2C] = 4;
    // The loop left X at 3 and slot 3 in use. State 4 adds 3 lines to 238, and at 241 the shot is
    // freed instead of placed.
    vl2_brask_muzzle_hook(0xDA8A);
    EXPECT_EQ(ram()[0x423], 0);
    ram()[0xA9] = 2;  // another weapon: the caller's offset
    EXPECT_EQ(vl2_brask_muzzle_y(-1), 237);
}

// Sets up an enemy shot with x split over two bytes: 266 is stored as 1 and 10. The speed bytes 3
// and 9 differ from the 4 and 0 that a reflection writes, so the change can be seen.
void projectile(int slot, u8 type, int x, int y) {
    ram()[0x400 + slot] = type;
    ram()[0x420 + slot] = 0x80;
    ram()[0x440 + slot] = static_cast<u8>(x >> 8);
    ram()[0x460 + slot] = static_cast<u8>(x);
    ram()[0x4A0 + slot] = static_cast<u8>(y);
    ram()[0x600 + slot] = 3;
    ram()[0x620 + slot] = 9;
}

TEST_F(Brask, ShieldBlocksAndReflects) {
    vl2_brask_set(true, true);
    ram()[0x2C] = 6;
    ram()[0x420] = 0x40;  // facing right
    ram()[0x440] = 1;
    ram()[0x460] = 0x00;  // x 256
    ram()[0x4A0] = 100;
    ASSERT_TRUE(vl2_brask_shield_up());
    // The shot is 10 pixels in front of the player and 4 lines above his y, inside the area the
    // shield covers. The rows further down go just past its limits one at a time.
    projectile(20, 0x35, 266, 96);
    regs().x = 20;
    ram()[0x01] = 1;
    EXPECT_EQ(vl2_brask_shield_hook(0xE55A), 1);
    EXPECT_EQ(ram()[0x01], 0);
    EXPECT_EQ(ram()[0x420 + 20], 0);  // removed
    // The reflected shot is moved to the first free player slot, 8, with a type of its own. Its
    // position is kept: x 266 reads as $0448 = 1 and $0468 = 10.
    EXPECT_EQ(ram()[0x408], 0x23);
    EXPECT_EQ(ram()[0x428], 0xC1);
    EXPECT_EQ(ram()[0x468], 10);
    EXPECT_EQ(ram()[0x448], 1);
    EXPECT_EQ(ram()[0x4A8], 96);
    EXPECT_EQ(ram()[0x608], 4);
    EXPECT_EQ(vl2_brask_state().reflected, 1u);
    EXPECT_EQ(vl2_brask_state().blocks, 1u);
    // The reflect flags start at slot 8, so index 0 is slot 8. They tell a reflected shot from an
    // ordinary one in the same slot, which the damage hook below relies on.
    EXPECT_EQ(vl2_brask_state().reflect[0], 1);
    // The reflected shot hits for 0 (Y = 0) at both reflect sites.
    regs().x = 8;
    regs().y = 9;
    EXPECT_EQ(vl2_brask_reflected_damage(0xE645), 0);
    EXPECT_EQ(regs().y, 0);
    regs().x = 9;
    regs().y = 9;
    vl2_brask_reflected_damage(0xA5F4);
    EXPECT_EQ(regs().y, 9);  // slot 9 holds no reflected shot

    // Slots 8 and 9 busy: only turned around and stopped.
    ram()[0x429] = 0x80;
    // Slot 8 still holds the first reflected shot, so with slot 9 marked busy there is nowhere to
    // move this one.
    projectile(21, 0x35, 266, 96);
    ram()[0x420 + 21] = 0x81;
    regs().x = 21;
    EXPECT_EQ(vl2_brask_shield_hook(0xE55A), 1);
    // Bit 6, the facing, is turned over and the other bits stay: $81 becomes $C1. The shot remains
    // in slot 21, so it counts as a block but not as a reflection.
    EXPECT_EQ(ram()[0x420 + 21], 0xC1);
    EXPECT_EQ(ram()[0x600 + 21], 4);
    EXPECT_EQ(ram()[0x620 + 21], 0);
    EXPECT_EQ(vl2_brask_state().reflected, 1u);
    EXPECT_EQ(vl2_brask_state().blocks, 2u);

    // Not reflectable: behind, too near, too high, another type, $BD, reskin.
    struct Row {
        const char *name;
        u8 type;
        int x, y;
        std::function<void()> make, undo;
    };
    const auto none = [] {};
    // Only one thing is wrong in each row. The player is at x 256, y 100, so 261 is 5 pixels
    // ahead, 279 is 23 ahead, 79 is 21 lines above and 105 is 5 below.
    const Row rows[] = {
        {"behind", 0x35, 246, 96, none, none},
        {"5 px ahead", 0x35, 261, 96, none, none},
        {"23 px ahead", 0x35, 279, 96, none, none},
        {"21 above", 0x35, 266, 79, none, none},
        {"5 below", 0x35, 266, 105, none, none},
        {"type $36", 0x36, 266, 96, none, none},
        {"$BD set", 0x35, 266, 96, [] { ram()[0xBD] = 1; }, [] { ram()[0xBD] = 0; }},
        {"shooting", 0x35, 266, 96, [] { ram()[0x3D] = 1; }, [] { ram()[0x3D] = 0; }},
        {"reskin", 0x35, 266, 96, [] { vl2_brask_set(true, false); }, [] { vl2_brask_set(true, true); }},
    };
    for (const Row &r : rows) {
        // The shot is rebuilt for each row, so the unchanged flags $80 afterwards show that this
        // row's call neither removed nor turned it.
        projectile(22, r.type, r.x, r.y);
        regs().x = 22;
        r.make();
        EXPECT_EQ(vl2_brask_shield_hook(0xE55A), 0) << r.name;
        EXPECT_EQ(ram()[0x420 + 22], 0x80) << r.name;
        r.undo();
    }
    // The reflect flag goes at frame end once the slot no longer holds it.
    ram()[0x428] = 0;
    vl2_brask_extras()->frame_end(nullptr);
    EXPECT_EQ(vl2_brask_state().reflect[0], 0);
}

TEST_F(Brask, SoloSwitchByTeleport) {
    ram()[0x2C] = 4;
    ram()[0x4B] = 0x55;
    ram()[0x66] = 0;
    ram()[0x3D] = 1;
    EXPECT_EQ(vl2_brask_dispatch(), 0);  // no Select
    ram()[0x27] = 4;
    // The result 1 means that the switch has taken over the player for this frame. It saves $4B
    // before writing 2 there, stops the shot in $3D and appends sound $3A to the queue, whose
    // length is in $66.
    EXPECT_EQ(vl2_brask_dispatch(), 1);
    EXPECT_EQ(vl2_brask_state().teleport, 1);
    EXPECT_EQ(vl2_brask_state().saved_4b, 0x55);
    EXPECT_EQ(ram()[0x4B], 2);
    EXPECT_EQ(ram()[0x3D], 0);
    EXPECT_EQ(ram()[0x66], 1);
    EXPECT_EQ(ram()[0x580], 0x3A);
    EXPECT_TRUE(vl2_brask_teleporting());
    ram()[0x27] = 0;
    // The counter moves at frame end and not in the dispatch, so one frame makes one step however
    // the dispatch is called. The counter starts at 1, and these fifteen frames bring it to 16
    // with Brask still selected.
    for (int frame = 1; frame < 16; ++frame) {
        EXPECT_EQ(vl2_brask_dispatch(), 1);
        vl2_brask_extras()->frame_end(nullptr);
    }
    EXPECT_EQ(vl2_brask_state().teleport, 16);
    EXPECT_EQ(vl2_brask_state().selected, 1);
    vl2_brask_extras()->frame_end(nullptr);  // 16: the swap
    EXPECT_EQ(vl2_brask_state().selected, 0);
    EXPECT_EQ(vl2_brask_state().teleport, 17);
    // The second sound goes into the next place of the queue, behind the one from the start of the
    // switch, since nothing has emptied the queue in between.
    EXPECT_EQ(ram()[0x581], 0x30);
    EXPECT_TRUE(vl2_brask_composing());  // still drawn while teleporting
    while (vl2_brask_state().teleport != 32) vl2_brask_extras()->frame_end(nullptr);
    vl2_brask_extras()->frame_end(nullptr);  // 32: back
    EXPECT_EQ(vl2_brask_state().teleport, 0);
    EXPECT_EQ(ram()[0x4B], 0x55);
    EXPECT_FALSE(vl2_brask_composing());
    EXPECT_EQ(vl2_brask_dispatch(), 0);

    // Refusals: each leaves the switch idle.
    struct Row {
        const char *name;
        std::function<void()> make, undo;
    };
    const Row rows[] = {
        {"state 2", [] { ram()[0x2C] = 2; }, [] { ram()[0x2C] = 4; }},
        {"state 11", [] { ram()[0x2C] = 11; }, [] { ram()[0x2C] = 4; }},
        {"$37", [] { ram()[0x37] = 1; }, [] { ram()[0x37] = 0; }},
        {"$AA", [] { ram()[0xAA] = 1; }, [] { ram()[0xAA] = 0; }},
        {"$F9", [] { ram()[0xF9] = 1; }, [] { ram()[0xF9] = 0; }},
        {"health 0", [] { ram()[0x6C0] = 0; }, [] { ram()[0x6C0] = 28; }},
        {"menu scene", [] { vl2_scene_set(2); }, [] { vl2_scene_set(1); }},
        {"co-op", [] { g_coop.on = 1; }, [] { g_coop.on = 0; }},
    };
    ram()[0x27] = 4;
    // Select stays pressed throughout, so without the row's condition the call would start a
    // switch. Each undo has to restore the value, or the following rows would be refused for the
    // wrong reason.
    for (const Row &r : rows) {
        r.make();
        EXPECT_EQ(vl2_brask_dispatch(), 0) << r.name;
        EXPECT_EQ(vl2_brask_state().teleport, 0) << r.name;
        r.undo();
    }
    ram()[0x66] = 16;  // a full sound queue: switches, queues nothing
    EXPECT_EQ(vl2_brask_dispatch(), 1);
    EXPECT_EQ(ram()[0x66], 16);
    // Switching the character off cancels the switch and restores $4B.
    vl2_brask_set(false, false);
    EXPECT_EQ(ram()[0x4B], 0x55);
    EXPECT_EQ(vl2_brask_state().teleport, 0);
}

// ---- Options and blocks ----------------------------------------------------------------

TEST_F(Brask, Options) {
    const cyc_host_extras_table *x = vl2_brask_extras();
    ScratchDir dir("brask-opt");
    spit_bytes(dir / "sheet.png", builtin_sheet());
    spit_bytes(dir / "other.png", std::vector<u8>(10, 1));
    u8 s[5];
    struct Row {
        const char *name, *value;
        bool valid;
        int on, mode, start;
    };
    vl2_brask_set(false, false);
    // The rows build on one another: each expects the state left by all the rows before it. The
    // mode set by "--brask-mode brask", for example, is still 1 after Brask is switched off, and a
    // refused value changes nothing.
    const Row rows[] = {
        {"--brask-start", "vorlen", true, 0, 0, 0},
        {"--brask-start", "Brask", false, 0, 0, 0},
        {"--brask", "on", true, 1, 0, 0},
        {"--brask-mode", "brask", true, 1, 1, 0},
        {"--brask-mode", "full", false, 1, 1, 0},
        {"--brask", "off", true, 0, 1, 0},
        {"--brask", "yes", true, 1, 1, 0},
        {"--brask", "0", true, 0, 1, 0},
        {"--brask-mode", "vorlen", true, 0, 0, 0},
        {"--brask-start", "brask", true, 0, 0, 1},
        {"--brask", "1", true, 1, 0, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + r.value);
        EXPECT_EQ(x->option(nullptr, r.name, r.value), r.valid);
        vl2_brask_settings(s);
        EXPECT_EQ(s[0], r.on);
        EXPECT_EQ(s[1], r.mode);
        // The selected character is compared only while Brask is on, because the start option
        // takes effect when he is switched on: "--brask-start brask" comes while he is off and
        // shows in the last row.
        if (r.on) { EXPECT_EQ(vl2_brask_state().selected, r.start); }
    }
    vl2_brask_settings(s);
    // After on, mode and the damage factor come the knock-back factor and the shot limit: 1, 1 and
    // 3 for the reskin, 2, 1 and 2 for the full mode. They are the same rules that the damage,
    // recoil and shot tests measure.
    EXPECT_EQ(std::vector<u8>(s, s + 5), (std::vector<u8>{1, 0, 1, 1, 3}));
    EXPECT_TRUE(x->option(nullptr, "--brask-mode", "brask"));
    vl2_brask_settings(s);
    EXPECT_EQ(std::vector<u8>(s, s + 5), (std::vector<u8>{1, 1, 2, 1, 2}));
    // A named sheet: the committed copy loads; another file refuses.
    EXPECT_TRUE(x->option(nullptr, "--brask-sheet", (dir / "sheet.png").c_str()));
    EXPECT_TRUE(x->option(nullptr, "--brask", "on"));
    EXPECT_TRUE(x->option(nullptr, "--brask-sheet", (dir / "other.png").c_str()));
    // Naming the file was accepted although it is no sheet; it is read only when Brask is switched
    // on, so the refusal and its message belong to this later option.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(x->option(nullptr, "--brask", "on"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Mods] Brask: Unsupported character sheet size\n");
    EXPECT_TRUE(x->option(nullptr, "--brask-sheet", ""));
    // Sealed: nothing changes, valid values still pass.
    ASSERT_TRUE(harness::seal_profile());
    EXPECT_TRUE(x->option(nullptr, "--brask", "off"));
    EXPECT_TRUE(x->option(nullptr, "--brask-mode", "vorlen"));
    vl2_brask_set(false, false);
    vl2_brask_settings(s);
    EXPECT_EQ(std::vector<u8>(s, s + 5), (std::vector<u8>{1, 1, 2, 1, 2}));
    harness::unseal_profile();
    EXPECT_EQ(x->option(nullptr, "--brask-other", "on"), false);
}

TEST_F(Brask, CharacterBlock) {
    vl2_brask_set(true, true);
    vl2_brask_state().teleport = 9;
    vl2_brask_state().saved_4b = 0x44;
    vl2_brask_state().hits = 5;
    // The checks below give the layout: the tag in bytes 0-3, then on, mode and damage factor from
    // byte 4, the shot limit at 8, the selected character at 10, the teleport counter at 11, the
    // reflect flags from 15 and the hit counter at 32.
    u8 saved[VL2_BRASK_BLOCK_SIZE];
    EXPECT_EQ(vl2_brask_record_get(saved, 55), -1);
    ASSERT_EQ(vl2_brask_record_get(saved, sizeof saved), VL2_BRASK_BLOCK_SIZE);
    EXPECT_EQ(std::memcmp(saved, "PM07", 4), 0);
    EXPECT_EQ(saved[4], 1);
    EXPECT_EQ(saved[5], 1);
    EXPECT_EQ(saved[8], 2);
    EXPECT_EQ(saved[11], 9);
    EXPECT_EQ(saved[32], 5);
    struct Row {
        const char *name;
        int offset;
        u8 value;
        unsigned size;
        bool valid;
    };
    // Bytes 4 to 8 must equal the settings now in force, so a block saved as a reskin is refused
    // in the full mode. The play state after them is only checked for range: the teleport counter
    // may be 32 but not 33.
    const Row rows[] = {
        {"as saved", 0, saved[0], 56, true},  {"55 bytes", 0, saved[0], 55, false},
        {"57 bytes", 0, saved[0], 57, false}, {"magic", 3, '8', 56, false},
        {"on 0", 4, 0, 56, false},            {"reskin mode", 5, 0, 56, false},
        {"damage factor", 6, 1, 56, false},   {"shot limit", 8, 3, 56, false},
        {"selected 2", 10, 2, 56, false},     {"teleport 33", 11, 33, 56, false},
        {"teleport 32", 11, 32, 56, true},    {"reflect flag 2", 15, 2, 56, false},
        {"reflect flag 1", 17, 1, 56, true},  {"counters are free", 40, 0xFF, 56, true},
    };
    for (const Row &r : rows) {
        std::vector<u8> b(saved, saved + 56);
        // The buffer has at least 56 bytes even when a shorter size is passed, so r.offset always
        // lies inside it, and it grows to 57 for the row that claims so many.
        b.resize(r.size > 56 ? r.size : 56);
        b[r.offset] = r.value;
        EXPECT_EQ(vl2_brask_record_valid(b.data(), r.size), r.valid) << r.name;
        EXPECT_EQ(vl2_brask_record_set(b.data(), r.size), r.valid) << r.name;
    }
    // Missing: valid and clearing only while off.
    EXPECT_FALSE(vl2_brask_record_valid(nullptr, 0));
    // With Brask on, a save without his block cannot be loaded; setting fails just as the check
    // does.
    EXPECT_FALSE(vl2_brask_record_set(nullptr, 0));
    // A state saved mid-switch loads with its counter.
    vl2_brask_state() = vl2_brask_record{};
    ASSERT_TRUE(vl2_brask_record_set(saved, 56));
    EXPECT_EQ(vl2_brask_state().teleport, 9);
    EXPECT_EQ(vl2_brask_state().saved_4b, 0x44);
    EXPECT_TRUE(vl2_brask_teleporting());
    // Saved with the character on, loaded with it off: refused.
    vl2_brask_set(false, true);
    EXPECT_FALSE(vl2_brask_record_valid(saved, 56));
    // With Brask off the rule turns round: the missing block is the valid one, and setting it
    // clears the counters.
    EXPECT_TRUE(vl2_brask_record_valid(nullptr, 0));
    EXPECT_TRUE(vl2_brask_record_set(nullptr, 0));
    EXPECT_EQ(vl2_brask_state().hits, 0u);
    // Through the engine's save and load.
    vl2_brask_set(true, false);
    vl2_brask_state().teleport = 3;
    const harness::SaveResult s = harness::save_blocks();
    ASSERT_TRUE(s.ok) << s.message;
    ASSERT_EQ(s.blocks.at("vl2.brask").size(), 56u);
    ASSERT_EQ(s.blocks.at("vl2.brask.drops").size(), 53u);
    // Changed between save and load, so the 3 read back can only have come from the saved block.
    vl2_brask_state().teleport = 0;
    EXPECT_TRUE(harness::load_blocks(s.blocks).ok);
    EXPECT_EQ(vl2_brask_state().teleport, 3);
}

// ---- Co-op drops ------------------------------------------------------------------------

class BraskDrops : public Brask {
protected:
    void SetUp() override {
        Brask::SetUp();
        g_coop.on = 1;
        g_coop.roster = 0;  // seat 0 plays the normal character, seat 1 Brask
        vl2_coop_record().current = 1;
        ram()[0x2A] = 3;
        // Lets the table take stage 3 from $2A before any item is made. Otherwise the first frame
        // end in a test would see a new stage and clear the records just written.
        vl2_brask_extras()->frame_end(nullptr);
    }
    static void item(int slot, u8 type) {
        ram()[0x400 + slot] = type;
        ram()[0x420 + slot] = 0x80;
    }
    // Plays the game's return from making an object: Y is the slot counted from 16, so slot 20 is
    // passed as 4 and recorded in rec[4]. Carry set marks a call that must not be recorded.
    static void made(int slot, u8 carry = 0) {
        regs().p = static_cast<u8>(0x24 | carry);
        regs().y = static_cast<u8>(slot - 16);
        vl2_brask_drop_created(0xF2B5);
    }
};

TEST_F(BraskDrops, RecordedWithCoopOnOutsideIsolatedCalls) {
    item(20, 0x78);
    made(20);
    EXPECT_EQ(vl2_brask_drop_table().rec[4][0], 0x78);
    EXPECT_EQ(vl2_brask_drop_table().rec[4][1], 1);
    EXPECT_EQ(vl2_brask_drop_table().rec[4][2], 1);
    // The record holds the item type, the seat and whether that seat plays Brask. In the flags,
    // 128 stands for seat 0 and 192 for seat 1, and 32 is added for Brask, giving 224 here.
    EXPECT_EQ(vl2_brask_pickup_flags(20), 32 + 192);
    // Seat one (normal character).
    vl2_coop_record().current = 0;
    item(21, 0x79);
    made(21);
    EXPECT_EQ(vl2_brask_pickup_flags(21), 128);
    // Not recorded: carry set, another type, co-op off, inside an isolated call.
    item(22, 0x78);
    made(22, 1);
    item(23, 0x50);
    made(23);
    g_coop.on = 0;
    item(24, 0x78);
    made(24);
    g_coop.on = 1;
    ASSERT_TRUE(cyc_mod_isolate_begin());
    item(25, 0x78);
    made(25);
    cyc_mod_isolate_end();
    for (int slot : {22, 23, 24, 25}) EXPECT_EQ(vl2_brask_drop_table().rec[slot - 16][0], 0) << slot;
    // A reused slot is cleared; so is one the co-op core forgets.
    regs().x = 4;
    vl2_brask_object_created(0xD77C);
    EXPECT_EQ(vl2_brask_drop_table().rec[4][0], 0);
    // This call takes the slot number itself, 21, where the hook above takes X counted from 16.
    // Both end at the same table: slot 21 is rec[5].
    vl2_brask_forget_drop(21);
    EXPECT_EQ(vl2_brask_drop_table().rec[5][0], 0);
    // Frame end: gone objects and changed types lose their records.
    item(26, 0x78);
    made(26);
    item(27, 0x79);
    made(27);
    // One object disappears and the other changes from $79 to $78. The second is still a type
    // worth recording, but it no longer matches its record, so that goes too.
    ram()[0x420 + 26] = 0;
    ram()[0x400 + 27] = 0x78;
    vl2_brask_extras()->frame_end(nullptr);
    EXPECT_EQ(vl2_brask_drop_table().rec[10][0], 0);
    EXPECT_EQ(vl2_brask_drop_table().rec[11][0], 0);
    // Marks only in stage play.
    item(28, 0x78);
    made(28);
    vl2_scene_set(2);
    EXPECT_EQ(vl2_brask_pickup_flags(28), 0);
    vl2_scene_set(1);
    EXPECT_EQ(vl2_brask_pickup_flags(28), 128);
}

TEST_F(BraskDrops, StagesFrom14KeepTheTable) {
    item(20, 0x78);
    made(20);
    EXPECT_EQ(vl2_brask_drop_table().stage, 3);
    ram()[0x2A] = 14;
    vl2_brask_extras()->frame_end(nullptr);
    EXPECT_EQ(vl2_brask_drop_table().stage, 3);
    EXPECT_EQ(vl2_brask_drop_table().rec[4][0], 0x78);
    ram()[0x2A] = 4;
    // The table still says 3 after the visit to stage 14. The step to 4 is therefore seen as a
    // change of stage and clears it, although the stage just left was 14.
    vl2_brask_extras()->frame_end(nullptr);
    EXPECT_EQ(vl2_brask_drop_table().stage, 4);
    EXPECT_EQ(vl2_brask_drop_table().rec[4][0], 0);
}

TEST_F(BraskDrops, HeadDrawnForBrasksSeatOnlyAndPickupColours) {
    item(20, 0x7B);
    ram()[0x440 + 20] = 0;
    ram()[0x460 + 20] = 120;
    ram()[0x4A0 + 20] = 100;
    made(20);
    // $2B is the slot of the object being drawn. The item draw looks it up in the drop table and
    // takes over only if the record belongs to a seat that plays Brask.
    ram()[0x2B] = 20;
    ram()[0x06] = 0;
    EXPECT_TRUE(vl2_brask_item_draw());
    const vl2_brask_pose_info head = vl2_brask_pose_at(-1);
    EXPECT_EQ(ram()[0x06], 4 * head.count);
    EXPECT_EQ(ram()[0x203], 120 + head.entries[0].dx);
    EXPECT_EQ(ram()[0x202] & 0x40, 0);  // never mirrored
    int count = 0;
    const vl2_ws_part *parts = vl2_sprites_collected(&count);
    ASSERT_EQ(count, head.count);
    // The head carries both bits, 64 and 32, in its part flags, so the wide view can tell it from
    // the plain character parts.
    EXPECT_EQ(parts[0].flags & (64 | 32), 96);
    EXPECT_EQ(vl2_brask_extra(20, 50), 1);
    // A $7B made by the normal character's seat is the game's to draw.
    vl2_coop_record().current = 0;
    item(21, 0x7B);
    made(21);
    ram()[0x2B] = 21;
    EXPECT_FALSE(vl2_brask_item_draw());
    EXPECT_EQ(vl2_brask_extra(21, 50), 0);
    EXPECT_EQ(vl2_brask_pickup_flags(21), 0);  // heads have no pickup marks

    const u32 defaults[3] = {1, 2, 3};
    const u32 grey = vl2_brask_sheet_color(index_of(vl2_brask_is_grey));
    const u32 red = vl2_brask_sheet_color(index_of(vl2_brask_is_red));
    // Brask's black, grey and red replace colours 1 to 3 only when the second argument is 0 and
    // the third is 1. In the other cases the caller's default is returned, and a colour number of
    // 0 or 4 gives 0.
    EXPECT_EQ(vl2_brask_pickup_color(1, 0, 1, defaults), 0xFF000000u);
    EXPECT_EQ(vl2_brask_pickup_color(2, 0, 1, defaults), grey);
    EXPECT_EQ(vl2_brask_pickup_color(3, 0, 1, defaults), red);
    EXPECT_EQ(vl2_brask_pickup_color(2, 1, 1, defaults), 2u);
    EXPECT_EQ(vl2_brask_pickup_color(3, 0, 0, defaults), 3u);
    EXPECT_EQ(vl2_brask_pickup_color(0, 0, 1, defaults), 0u);
    EXPECT_EQ(vl2_brask_pickup_color(4, 0, 1, defaults), 0u);
}

TEST_F(BraskDrops, DropsBlock) {
    item(20, 0x78);
    made(20);
    u8 saved[VL2_BRASK_DROPS_SIZE];
    EXPECT_EQ(vl2_brask_drops_get(saved, 52), -1);
    // The size is the tag of 4 bytes, the stage and 16 records of 3 bytes: 4 + 1 + 48 = 53. Record
    // 4, for slot 20, starts at 5 + 4 × 3 = 17.
    ASSERT_EQ(vl2_brask_drops_get(saved, sizeof saved), 53);
    EXPECT_EQ(std::memcmp(saved, "PD01", 4), 0);
    EXPECT_EQ(saved[4], 3);
    EXPECT_EQ(saved[5 + 12], 0x78);
    struct Row {
        const char *name;
        int offset;
        u8 value;
        unsigned size;
        bool valid;
    };
    // Offsets 5 to 7 are the kind, seat and Brask flag of the first record. $7B is an accepted
    // kind and $7A is not, so the check goes by a list of kinds and not by a range. The stage byte
    // may have any value.
    const Row rows[] = {
        {"as saved", 0, 'P', 53, true},     {"52 bytes", 0, 'P', 52, false},   {"magic", 0, 'Q', 53, false},
        {"kind $7A", 5, 0x7A, 53, false},  {"kind $7B", 5, 0x7B, 53, true},   {"seat 2", 6, 2, 53, false},
        {"Brask 2", 7, 2, 53, false},      {"any stage", 4, 200, 53, true},
    };
    for (const Row &r : rows) {
        std::vector<u8> b(saved, saved + 53);
        b[r.offset] = r.value;
        EXPECT_EQ(vl2_brask_drops_valid(b.data(), r.size), r.valid) << r.name;
    }
    // Missing is always valid (unlike "vl2.brask") and clears the table.
    EXPECT_TRUE(vl2_brask_drops_valid(nullptr, 0));
    EXPECT_TRUE(vl2_brask_drops_set(nullptr, 0));
    // 255 marks a table that belongs to no stage, so the next frame end in a stage below 14 adopts
    // that stage.
    EXPECT_EQ(vl2_brask_drop_table().stage, 255);
    EXPECT_EQ(vl2_brask_drop_table().rec[4][0], 0);
    ASSERT_TRUE(vl2_brask_drops_set(saved, 53));
    EXPECT_EQ(vl2_brask_drop_table().rec[4][0], 0x78);
    char json[1024];
    const size_t n = vl2_brask_json(json, sizeof json);
    // Only used records are listed, each as slot, type, seat and Brask flag; the type is written
    // in decimal, so $78 reads 120.
    EXPECT_EQ(std::string(json, n).substr(std::string(json, n).find("\"drops\":")), "\"drops\":[[20,120,1,1]]}");
}

TEST_F(Brask, JsonState) {
    vl2_brask_set(true, true);
    ram()[0xA9] = 2;
    ram()[0x9D] = 17;
    ram()[0xA8] = 3;
    ram()[0xA7] = 1;
    ram()[0x2C] = 4;
    ram()[0x3D] = 1;
    char json[1024];
    const size_t n = vl2_brask_json(json, sizeof json);
    // Pose 13 is the one for standing and shooting: the weapon pose needs 3 in $3D, and here it is
    // 1, so weapon 2 makes no difference. The shield is down because the player is shooting, even
    // in the full mode.
    EXPECT_EQ(std::string(json, n),
              "\"brask\":{\"on\":1,\"pose\":13,\"shield\":0,\"blocks\":0,\"hits\":0,\"shot_limit\":0,"
              "\"last_hit\":[0,0,0,0,0,0],\"recoil\":[0,0],\"weapon\":2,\"energy\":17,\"lives\":3,\"flasks\":1,"
              "\"selected\":1,\"teleport\":0,\"mode\":1,\"reflected\":0,\"drops\":[]}");
    char small[20];
    // The returned length stays below the size of the buffer even when the text does not fit, so a
    // caller can use it as the number of characters written.
    EXPECT_LT(vl2_brask_json(small, sizeof small), sizeof small);
}

}  // namespace
