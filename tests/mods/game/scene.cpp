// The harness scene builder and the payload slot (see scene.h).
#include "tests/mods/game/scene.h"

#include <cstring>

#include "cyc/cyc_mod.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_present.h"

namespace scene {

namespace {

// 3×5 digit glyphs, one row of 3 bits per entry.
const u8 GLYPH[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
                         {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// Two-plane 8×8 pattern from a per-row (low, high) plane pair.
void put_tile(u8 *chr, int tile, const u8 low[8], const u8 high[8]) {
    // A tile takes 16 bytes, the eight rows of the low plane and then the eight of the high plane.
    std::memcpy(chr + tile * 16, low, 8);
    std::memcpy(chr + tile * 16 + 8, high, 8);
}

// The background pattern table: block k's tiles are 4k..4k+3 (tl, bl, tr, br).
void background_patterns(u8 *chr) {
    const u8 zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const u8 full[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Sky: colour 0 (transparent) with a sparse dot in colour 1.
    const u8 dot[8] = {0, 0, 0, 0x10, 0, 0, 0, 0};
    // Only the top-left tile has the dot, so it repeats every 16 pixels.
    for (int q = 0; q < 4; ++q) put_tile(chr, SKY * 4 + q, q == 0 ? dot : zero, zero);
    // Ground: colour 3 with a colour-1 top line and grain.
    const u8 glow[8] = {0xFF, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00};
    // The high plane is full in all four tiles, so a pixel is colour 3 where the low plane is set
    // and colour 2 where it is clear. Odd q are the bottom tiles, which are solid.
    for (int q = 0; q < 4; ++q) put_tile(chr, GROUND * 4 + q, q & 1 ? full : glow, full);
    // Bricks: colour 2 bricks with colour-0 mortar lines.
    const u8 blow[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const u8 bhigh[8] = {0x00, 0xEF, 0xEF, 0xEF, 0x00, 0xFE, 0xFE, 0xFE};
    // An empty low plane leaves just colours 0 and 2.
    for (int q = 0; q < 4; ++q) put_tile(chr, BRICK * 4 + q, blow, bhigh);
    // Digits: the glyph doubled to 6×10 in colour 3 on the top-left and
    // bottom-left tiles of the block; the right tiles are sky.
    for (int d = 0; d < 10; ++d) {
        u8 rows[16] = {};
        for (int r = 0; r < 5; ++r) {
            u8 wide = 0;
            // Each glyph bit becomes two pixels. Row 5 (101) gives 0xCC, and the shift below
            // centres it as 0x66.
            for (int b = 0; b < 3; ++b)
                if (GLYPH[d][r] >> (2 - b) & 1) wide |= static_cast<u8>(0xC0 >> (2 * b));
            // Five glyph rows fill rows 3 to 12 of the 16, leaving three blank rows above and
            // below.
            rows[3 + 2 * r] = rows[4 + 2 * r] = static_cast<u8>(wide >> 1);
        }
        // The same bytes in both planes give colour 3. Rows 0 to 7 go to the upper tile and 8 to
        // 15 to the lower.
        put_tile(chr, (DIGIT0 + d) * 4 + 0, rows, rows);
        put_tile(chr, (DIGIT0 + d) * 4 + 1, rows + 8, rows + 8);
        put_tile(chr, (DIGIT0 + d) * 4 + 2, zero, zero);
        put_tile(chr, (DIGIT0 + d) * 4 + 3, zero, zero);
    }
}

}  // namespace

void set_payload(std::vector<u8> p) { harness::set_prg(std::move(p)); }

// The layout is a pure function of its arguments, so the payload, the nametables and the expected
// pixels all agree. The order of the tests matters where shapes could meet: ground wins over the
// rest. On screen 3 the platform takes columns 1 and 2 of row 4, and the half block column 1 of
// row 5.
int metatile_at(int screen, int mx, int my) {
    if (my >= 6) return MT_GROUND;
    if (my == 1 && mx == 1) return MT_NUMBER + screen;
    // A brick platform whose column moves with the screen number.
    if (my == 4 && (mx == (screen * 3) % 8 || mx == (screen * 3 + 1) % 8)) return MT_BRICK;
    if (my == 5 && mx == (screen * 5 + 2) % 8) return MT_HALF;
    return MT_SKY;
}

// Blocks of metatile m in quarter order (tl, bl, tr, br).
static void blocks_of(int m, u8 out[4]) {
    switch (m) {
        case MT_SKY: out[0] = out[1] = out[2] = out[3] = SKY; return;
        case MT_GROUND: out[0] = out[1] = out[2] = out[3] = GROUND; return;
        case MT_BRICK: out[0] = out[1] = out[2] = out[3] = BRICK; return;
        case MT_HALF: out[0] = out[2] = BRICK, out[1] = out[3] = SKY; return;
        default: {
            // Screen 12 puts digit 1 in the top-left block and digit 2 in the top-right; two
            // digits are all that fit.
            const int s = m - MT_NUMBER;
            out[0] = static_cast<u8>(DIGIT0 + s / 10);
            out[2] = static_cast<u8>(DIGIT0 + s % 10);
            out[1] = out[3] = SKY;
        }
    }
}

u8 attribute_of(int m) {
    switch (m) {
        case MT_SKY: return 0x00;
        case MT_GROUND: return 0x55;  // palette 1 in every quarter
        case MT_BRICK: return 0xAA;   // palette 2
        case MT_HALF: return 0x0A;    // bricks (top quarters) 2, sky 0
        default: return 0xFF;         // the numbers in palette 3
    }
}

// Takes world pixels, with x counted across screens of 256. For x = 300, y = 40 the screen is 1
// and the metatile (1, 1), its number; the quarter is the top left, the tile is number 3 of the
// block for digit 0, and the palette is 3.
void cell_at(int x, int y, u8 *tile, u8 *palette) {
    const int m = metatile_at(x >> 8, (x >> 5) & 7, y >> 5);
    u8 b[4];
    blocks_of(m, b);
    // Blocks and tiles are numbered down each column first, attribute quarters along each row
    // first, hence qx * 2 + qy for one and qx + 2 * qy for the other.
    const int qx = (x >> 4) & 1, qy = (y >> 4) & 1;
    *tile = static_cast<u8>(b[qx * 2 + qy] * 4 + ((x >> 3) & 1) * 2 + ((y >> 3) & 1));
    // Attribute quarters in NES order: tl 1-0, tr 3-2, bl 5-4, br 7-6.
    *palette = static_cast<u8>(attribute_of(m) >> (2 * (qx + 2 * qy)) & 3);
}

std::vector<u8> build_payload(int stage) {
    // The extra 8 KB behind the program banks carries the pattern data, which install() takes off
    // again.
    std::vector<u8> p(PRG_SIZE + 8192, 0);
    // Banks are 16 KB, and the stage number wraps at eight, so stage 8 uses the bank of stage 0.
    // The other banks stay zero.
    u8 *bank = p.data() + (stage & 7) * 0x4000;
    // Every screen has a number metatile of its own, on top of the fixed ones.
    const int metatiles = MT_NUMBER + STAGE_SCREENS;
    for (int m = 0; m < metatiles; ++m) {
        blocks_of(m, bank + m * 4);
        bank[0x400 + m] = attribute_of(m);
    }
    // A screen takes 64 bytes, column by column: screen 2, column 1, row 4 is at 0x500 + 128 + 8 +
    // 4 = 0x58C.
    for (int s = 0; s < STAGE_SCREENS; ++s)
        for (int mx = 0; mx < 8; ++mx)
            for (int my = 0; my < 8; ++my) bank[0x500 + 64 * s + 8 * mx + my] = static_cast<u8>(metatile_at(s, mx, my));
    // The fill comes first, so that entries without a section read 0xFF.
    std::memset(bank + 0x3400, 0xFF, 0x100);
    bank[0x3400] = 0x20 | 3;  // section 0: screens 0-3, continues into section 1
    bank[0x3401] = 0x80 | 3;  // section 1: screens 4-7; vertical link onwards
    bank[0x3402] = 0x00 | 3;  // section 2: screens 8-11
    background_patterns(p.data() + PRG_SIZE);
    return p;
}

static void sprite_patterns(u8 *chr) {
    const u8 body_lo[8] = {0xFF, 0xFF, 0xC3, 0xC3, 0xC3, 0xC3, 0xFF, 0xFF};
    const u8 body_hi[8] = {0xFF, 0xFF, 0xC3, 0xC3, 0xC3, 0xC3, 0xFF, 0xFF};
    const u8 fill[8] = {0x00, 0x00, 0x3C, 0x3C, 0x3C, 0x3C, 0x00, 0x00};
    u8 lo[8];
    // The fill closes the hole in the low plane only, so the body has a colour 3 border around a
    // colour 1 centre.
    for (int i = 0; i < 8; ++i) lo[i] = static_cast<u8>(body_lo[i] | fill[i]);
    put_tile(chr, SPR_BODY, lo, body_hi);
    const u8 ball[8] = {0x3C, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x3C};
    const u8 zero[8] = {};
    // With an empty low plane the ball is colour 2.
    put_tile(chr, SPR_BALL, zero, ball);
    const u8 bar[8] = {0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x00};
    put_tile(chr, SPR_BAR, bar, bar);
}

void install(int stage) {
    std::vector<u8> p = build_payload(stage);
    harness::Machine &m = harness::machine();
    // The patterns must be copied out before the resize below cuts them off the payload.
    std::memcpy(m.chr_ram, p.data() + PRG_SIZE, 4096);
    sprite_patterns(m.chr_ram + 0x1000);
    p.resize(PRG_SIZE);
    set_payload(std::move(p));
    // Palette RAM: universal sky blue; ground browns, bricks reds, numbers
    // white; sprite palettes from $10.
    const u8 pal[32] = {0x21, 0x0F, 0x17, 0x07, 0x21, 0x27, 0x17, 0x07, 0x21, 0x26, 0x16, 0x06, 0x21, 0x0F, 0x00, 0x30,
                        0x21, 0x0F, 0x2A, 0x30, 0x21, 0x0F, 0x11, 0x30, 0x21, 0x0F, 0x28, 0x16, 0x21, 0x0F, 0x24, 0x30};
    std::memcpy(m.palette, pal, 32);
    // Gives all 64 entries a colour by formula before the scene's own are set by hand. Entry 1
    // becomes 0xFF04255B, and the red byte c * 4 alone keeps the generated colours apart.
    for (int c = 0; c < 64; ++c)
        harness::colours[c] = 0xFF000000u | static_cast<u32>(c * 4) << 16 | static_cast<u32>((c * 37) & 255) << 8 |
                              static_cast<u32>((c * 91) & 255);
    harness::colours[0x21] = 0xFF64B0FF;  // sky
    harness::colours[0x0F] = 0xFF000000;
    harness::colours[0x30] = 0xFFFFFFFF;
    harness::colours[0x17] = 0xFF8C4A00;
    harness::colours[0x07] = 0xFF503000;
    harness::colours[0x27] = 0xFFE0A040;
    harness::colours[0x16] = 0xFFB02010;
    harness::colours[0x06] = 0xFF601008;
    harness::colours[0x26] = 0xFFF08070;
}

// Fills the nametables as a game that scrolled here would have left them, then sets the line state
// to match. Cells outside the 33 columns keep what earlier calls wrote.
void place_camera(int cam) {
    harness::Machine &m = harness::machine();
    harness::Picture &pic = harness::picture();
    pic.vertical_mirroring = true;
    // One column more than the screen is wide, because a camera inside a tile shows part of a
    // 33rd. Camera 13 starts at pixel 8 and covers up to 271, while the view ends at 268.
    for (int c = 0; c < 33; ++c) {
        const int wx = (cam & ~7) + 8 * c;
        // Nothing lies left of the world, so those columns are left alone.
        if (wx < 0) continue;
        // The pages alternate every 256 pixels, so world pixel 512 lands on page 0 again.
        const int page = (wx >> 8) & 1;
        const int col = (wx >> 3) & 31;
        for (int r = 0; r < 30; ++r) {
            u8 tile, palette;
            cell_at(wx, r * 8, &tile, &palette);
            m.ciram[page * 0x400 + 32 * r + col] = tile;
            // One attribute byte serves 4×4 tiles, two bits for each 2×2 group, so only those bits
            // are replaced and the neighbours' survive. Row 2, column 5 changes bits 4 and 5 of
            // byte 0x3C1.
            u8 &attr = m.ciram[page * 0x400 + 0x3C0 + col / 4 + 8 * (r / 4)];
            const int shift = 4 * ((r >> 1) & 1) + 2 * ((col >> 1) & 1);
            attr = static_cast<u8>((attr & ~(3 << shift)) | palette << shift);
        }
    }
    for (int l = 0; l < 240; ++l) {
        // Nine bits are kept, the offset within the two pages together: camera 700 scrolls to 188.
        pic.scroll_x[l] = static_cast<u32>(cam & 0x1FF);
        pic.scroll_y[l] = l;
        pic.bg_table[l] = 0;
        pic.sprite_table[l] = 0x1000;
        pic.mask[l] = 0x1E;
    }
}

// Computes the expected pixel from the layout and pattern memory without reading the nametables.
// The result tells whether the pixel is opaque, which draw_pictures needs for sprites behind the
// background.
bool background_pixel(int wx, int y, u32 *colour) {
    u8 tile, pal;
    cell_at(wx, y, &tile, &pal);
    const u8 *chr = harness::machine().chr_ram;
    // Bit 7 is the leftmost pixel of a row.
    const int bit = 7 - (wx & 7);
    const int v = ((chr[tile * 16 + 8 + (y & 7)] >> bit) & 1) * 2 + ((chr[tile * 16 + (y & 7)] >> bit) & 1);
    const u8 *palette = harness::machine().palette;
    *colour = harness::colours[(v ? palette[pal * 4 + v] : palette[0]) & 63];
    return v != 0;
}

void draw_pictures(int cam) {
    harness::Present &p = harness::present();
    // Opacity is kept apart from colour, because two palette entries may hold the same colour.
    bool opaque[256 * 240];
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) opaque[y * 256 + x] = background_pixel(cam + x, y, &p.background[y * 256 + x]);
    // The native picture starts as the background, and sprites are then drawn into it alone.
    std::memcpy(p.native, p.background, sizeof p.native);
    p.background_complete = true;
    const harness::Machine &m = harness::machine();
    const u8 *oam = m.ram + 0x200;
    // A pixel belongs to the first sprite in table order that has a visible pixel there.
    bool claimed[256 * 240] = {};
    for (int line = 0; line < 240; ++line) {
        int on_line = 0;
        // At most eight sprites are drawn on a line; later entries are dropped. Transparent or
        // hidden ones use up a place as well.
        for (int e = 0; e < 64 && on_line < 8; ++e) {
            const int sy = oam[4 * e];
            if (!(sy < line && line <= sy + 8) || sy > 238) continue;
            ++on_line;
            const int i = line - sy - 1, attr = oam[4 * e + 2];
            const int row = attr & 0x80 ? 7 - i : i;
            const u8 *t = m.chr_ram + 0x1000 + oam[4 * e + 1] * 16;
            for (int k = 0; k < 8; ++k) {
                const int x = oam[4 * e + 3] + k;
                // Sprites are cut at the right edge and do not wrap to the left.
                if (x > 255) break;
                const int bit = attr & 0x40 ? k : 7 - k;
                const int v = ((t[8 + row] >> bit) & 1) * 2 + ((t[row] >> bit) & 1);
                if (!v || claimed[line * 256 + x]) continue;
                // Claimed before the priority test, so a sprite behind the background still keeps
                // later sprites off this pixel.
                claimed[line * 256 + x] = true;
                if ((attr & 0x20) && opaque[line * 256 + x]) continue;
                p.native[line * 256 + x] = harness::colours[m.palette[16 + (attr & 3) * 4 + v] & 63];
            }
        }
    }
    // The pictures have changed, so a canvas composed from the old ones must not be returned
    // again.
    harness::new_frame();
}

// Plays one frame as a fixed sequence of memory writes and reach() calls at the game's addresses.
// Values that a hook may read are written before the matching call, and values it may change are
// read back after it, so moving a line across a reach() changes what the hooks see.
void game_frame(int cam, const std::vector<Sprite> &objects, bool bars, const std::function<void()> &after_sprites) {
    u8 *ram = harness::machine().ram;
    harness::Machine &m = harness::machine();
    ram[0x1F] = cam & 255;
    ram[0x20] = static_cast<u8>(cam >> 8);
    ram[0x14] = 0;
    ram[0x15] = 3;
    ram[0x38] = 0;
    // Only the y bytes are reset, which is enough to hide all 64 entries.
    for (int e = 0; e < 64; ++e) ram[0x200 + 4 * e] = 0xF8;
    // Byte 0x06 is the offset of the next free sprite entry and rises by 4 for each one used.
    ram[0x06] = 0;
    harness::reach(0xCC6C);
    harness::reach(0xCC77);
    for (const Sprite &o : objects) {
        // Slot and world position are in place before reach(0xCE69), so code run there can tell
        // which object is being drawn.
        ram[0x2B] = static_cast<u8>(o.slot);
        ram[0x440 + o.slot] = static_cast<u8>(o.world_x >> 8);
        ram[0x460 + o.slot] = o.world_x & 255;
        m.regs.x = static_cast<u8>(o.slot);
        harness::reach(0xCE69);
        // Just the low byte of the distance is kept: an object 300 pixels right of the camera
        // gives 44.
        ram[0x00] = (o.world_x - cam) & 255;
        const u8 x = ram[0x06];
        ram[0x200 + x] = static_cast<u8>(o.y);
        ram[0x201 + x] = o.tile;
        ram[0x202 + x] = o.attr;
        m.regs.x = x;
        // Starts at zero and is read back after the call as a signed offset, so a value of 0xF0
        // left there moves the sprite 16 pixels left.
        m.regs.a = 0;
        harness::reach(0xCECE);
        const int sx = ram[0x00] + static_cast<i8>(m.regs.a);
        // An x off the screen does not advance the offset, so the next object takes the same
        // entry.
        if (sx >= 0 && sx <= 255) {
            ram[0x203 + x] = static_cast<u8>(sx);
            harness::reach(0xCEE2);
            ram[0x06] = static_cast<u8>(x + 4);
        }
        harness::reach(0xCEED);
    }
    if (bars) {
        // Seven entries need 28 bytes, so the offset must be at most 228 here to stay within the
        // sprite page.
        const u8 x = ram[0x06];
        m.regs.x = x;
        harness::reach(0xCFA8);
        for (int k = 0; k < 7; ++k) {
            ram[0x200 + x + 4 * k] = static_cast<u8>(24 + 8 * k);
            ram[0x201 + x + 4 * k] = SPR_BAR;
            ram[0x202 + x + 4 * k] = 0;
            ram[0x203 + x + 4 * k] = 16;
        }
        ram[0x06] = static_cast<u8>(x + 28);
    }
    harness::reach(0xCCE5);
    // Runs after the sprite entries are written and before the pictures are drawn, so its changes
    // to them show. An empty function is skipped.
    if (after_sprites) after_sprites();
    harness::reach(0xD019);
    place_camera(cam);
    draw_pictures(cam);
}

}  // namespace scene

// Stage lists, bank-14 routines and the scripted spawn and draw routines.
namespace scene {

namespace {

std::vector<u8> s_lists_payload;  // the payload install_stage installed
// Set by the scripted routine at 0xC000 and kept until its next call; list_byte reads from this
// bank.
int s_bank = 0;
int s_spawns = 0;

// Maps an address in the 0x8000 to 0xBFFF window to its place in the payload: bank 14, 0x92F0 is
// offset 0x392F0. Nothing is checked, so the payload must hold the bank.
u8 *bank_at(std::vector<u8> &p, int bank, u16 address) {
    return p.data() + bank * 0x4000 + (address - 0x8000);
}

u8 list_byte(u16 address) {
    const size_t at = static_cast<size_t>(s_bank) * 0x4000 + (address - 0x8000);
    // Outside the payload, or before install_stage has run, a read gives 0xFF, the same byte that
    // fills unused list entries.
    return at < s_lists_payload.size() ? s_lists_payload[at] : 0xFF;
}

// The highest free enemy slot, -1 none.
int free_slot(harness::Game &g) {
    // Bit 7 of 0x420 + slot marks a slot as taken; the search goes from 31 down to 16.
    for (int s = 31; s >= 16; --s)
        if (!(g.read(static_cast<u16>(0x420 + s)) & 0x80)) return s;
    return -1;
}

// Stands in for both spawn routines. Register Y is the list index, and the lists are read from the
// bank selected last, so a caller must switch banks first.
harness::End spawn(harness::Game &g, bool item) {
    // Counted before the slot search, so a call that finds every slot taken still counts.
    ++s_spawns;
    const u8 y = g.regs().y;
    const int s = free_slot(g);
    if (s < 0) return harness::End::returned;
    const u16 screen = item ? static_cast<u16>(0xBA00 + y) : static_cast<u16>(0xB600 + y);
    const u16 low = item ? static_cast<u16>(0xBA40 + y) : static_cast<u16>(0xB700 + y);
    // Enemies take their type from the list; items get one made from the index, so item 3 has type
    // 0x73.
    g.write(static_cast<u16>(0x400 + s), item ? static_cast<u8>(0x70 + (y & 7)) : list_byte(static_cast<u16>(0xB900 + y)));
    g.write(static_cast<u16>(0x420 + s), 0x80);
    g.write(static_cast<u16>(0x440 + s), list_byte(screen));
    g.write(static_cast<u16>(0x460 + s), list_byte(low));
    // The index goes into the field of its own kind and 0xFF into the other, so enemies and items
    // can be told apart later.
    g.write(static_cast<u16>(0xF0 + s), item ? 0xFF : y);
    g.write(static_cast<u16>(0x110 + s), item ? y : 0xFF);
    g.write(static_cast<u16>(0x120 + s), item ? y : 0xFF);
    g.write(static_cast<u16>(0x6C0 + s), 3);
    // Marks eight per-slot fields with a recognisable byte, showing which of them the caller sets
    // afterwards.
    for (int c = 0x500; c <= 0x5E0; c += 0x20) g.write(static_cast<u16>(c + s), 0xA5);
    // Overwrites the first sixteen bytes of memory, the sprite offset at 0x06 included; a caller
    // that needs them must save them around a spawn.
    for (u16 z = 0; z < 16; ++z) g.write(z, 0xEE);
    return harness::End::returned;
}

harness::End draw(harness::Game &g, u8 attr) {
    const int s = g.read(0x2B) & 31;
    const int x = g.read(static_cast<u16>(0x440 + s)) << 8 | g.read(static_cast<u16>(0x460 + s));
    const int cam = g.read(0x1F) | g.read(0x20) << 8;
    const int sx = x - cam;
    const u8 type = g.read(static_cast<u16>(0x400 + s));
    // Two sprites side by side, centred on the object. At screen x 4 the left half would start at
    // -4 and is skipped without using an entry, while the right half is drawn at 4.
    for (int k = 0; k < 2; ++k) {
        const u8 o = g.read(0x06);
        const int px = sx - 8 + 8 * k;
        if (px < 0 || px > 255) continue;
        g.write(static_cast<u16>(0x200 + o), 100);
        g.write(static_cast<u16>(0x201 + o), static_cast<u8>(type + k));
        g.write(static_cast<u16>(0x202 + o), attr);
        g.write(static_cast<u16>(0x203 + o), static_cast<u8>(px));
        g.write(0x06, static_cast<u8>(o + 4));
    }
    // These advance even when nothing was visible, by different steps, so a test can see how often
    // a slot was drawn.
    g.write(static_cast<u16>(0x680 + s), static_cast<u8>(g.read(static_cast<u16>(0x680 + s)) + 1));
    g.write(static_cast<u16>(0x6A0 + s), static_cast<u8>(g.read(static_cast<u16>(0x6A0 + s)) + 2));
    return harness::End::returned;
}

}  // namespace

void put_lists(std::vector<u8> &p, int stage, const StageLists &lists) {
    const int bank = stage & 7;
    // Clearing the screen bytes is enough to end a list; the position and type bytes past the end
    // keep their old values.
    std::memset(bank_at(p, bank, 0xB600), 0xFF, 0x100);
    std::memset(bank_at(p, bank, 0xBA00), 0xFF, 0x40);
    // The limits are the table sizes, 256 enemies and 64 items. Entries beyond them are dropped,
    // as they would run into the next table.
    for (size_t i = 0; i < lists.enemies.size() && i < 256; ++i) {
        *bank_at(p, bank, static_cast<u16>(0xB600 + i)) = static_cast<u8>(lists.enemies[i].x >> 8);
        *bank_at(p, bank, static_cast<u16>(0xB700 + i)) = static_cast<u8>(lists.enemies[i].x & 255);
        *bank_at(p, bank, static_cast<u16>(0xB900 + i)) = lists.enemies[i].type;
    }
    for (size_t i = 0; i < lists.items.size() && i < 64; ++i) {
        *bank_at(p, bank, static_cast<u16>(0xBA00 + i)) = static_cast<u8>(lists.items[i].x >> 8);
        *bank_at(p, bank, static_cast<u16>(0xBA40 + i)) = static_cast<u8>(lists.items[i].x & 255);
    }
}

// The low and high address tables are 0x80 bytes apart, so type must stay below 128.
void put_routine(std::vector<u8> &p, int type, u16 address, const std::vector<u8> &code) {
    *bank_at(p, 14, static_cast<u16>(0x92F0 + type)) = static_cast<u8>(address & 255);
    *bank_at(p, 14, static_cast<u16>(0x9370 + type)) = static_cast<u8>(address >> 8);
    // The pointer is written in either case; code that does not fit the bank window is left out,
    // which allows a pointer to elsewhere.
    if (address >= 0x8000 && address + code.size() <= 0xC000)
        std::memcpy(bank_at(p, 14, address), code.data(), code.size());
}

// The constant makes each type's code differ, so routines can be told apart by their bytes.
std::vector<u8> dormant_code(u8 constant) { return {0xA9, constant, 0x85, 0x00, 0x4C, 0x52, 0x96}; }

void install_stage(int stage, const StageLists &lists, const std::vector<u8> &dormant_types,
                   const std::vector<u8> &other_types, const std::function<void(std::vector<u8> &)> &edit) {
    // Sets up patterns, palettes and colours. The payload it installs is replaced below by one
    // with lists and routines.
    install(stage);
    std::vector<u8> p = build_payload(stage);
    p.resize(PRG_SIZE);
    put_lists(p, stage, lists);
    // Routines sit 16 bytes apart and take seven, so they do not overlap: type 0x20 is at 0xA200.
    for (u8 t : dormant_types) put_routine(p, t, static_cast<u16>(0xA000 + 16 * t), dormant_code(t));
    for (u8 t : other_types) {
        std::vector<u8> code = dormant_code(t);
        code.back() = 0x97;  // jumps elsewhere
        put_routine(p, t, static_cast<u16>(0xA000 + 16 * t), code);
    }
    // Runs last, so the edit can override the lists and the routines.
    if (edit) edit(p);
    // Copied before the move empties p. The scripted spawns read this copy, so it must match the
    // installed payload.
    s_lists_payload = p;
    set_payload(std::move(p));
}

void script_spawns() {
    s_spawns = 0;
    harness::set_routine(0xC000, [](harness::Game &g) {
        // The low four bits of A choose the bank, as the routine would be asked to switch it.
        s_bank = g.regs().a & 15;
        return harness::End::returned;
    });
    harness::set_routine(0xD753, [](harness::Game &g) { return spawn(g, false); });
    harness::set_routine(0xD7CC, [](harness::Game &g) { return spawn(g, true); });
}

void script_draws() {
    // The two routines draw alike except for the attribute, 0 here and 1 below, which shows which
    // one ran.
    harness::set_routine(0xCDBF, [](harness::Game &g) { return draw(g, 0); });
    harness::set_routine(0xCEF9, [](harness::Game &g) { return draw(g, 1); });
}

int spawn_calls() { return s_spawns; }

}  // namespace scene
