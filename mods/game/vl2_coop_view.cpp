// Co-op view: per-seat scenes (world background or the PPU's own, sprites,
// HUD or menu), the split / single-seat / shared compositions, the view
// palettes of stages 3 and 4, the HUD bars captured from the game's HUD
// routine in isolation, the capsule labels, and the two save blocks.
// Invariants: every picture is a preallocated static; s_palette is the
// "vl2.coop.palette" block byte for byte; bar indices stay 0-15.
#include "mods/game/vl2_coop_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"

// One word per letter from A to W. Bit 5 * r + c is column c of row r, so 35 bits hold a glyph
// five pixels wide and seven high.
const u64 vl2_label_font[23] = {
#include "mods/game/vl2_label_font.inc"
};

namespace {

// MAX_W sizes the opacity mask, so callers refuse wider pictures. A bar is 8 pixels wide and 56
// high, one byte per pixel, 448 bytes.
constexpr int SCENE = 256 * 240, MAX_W = 864, H = 240, BAR = 56 * 8;
constexpr u32 BLACK = 0xFF000000u, WHITE = 0xFFFFFFFFu;

// Two pictures of 256 x 240, seat s starting at s * SCENE.
u32 s_panel[2 * SCENE];
// Set by the background pass where a pixel is not colour 0 and read by the sprite pass, so the
// background must be rendered first and with the same width.
u8 s_opaque[MAX_W * H];
u32 s_transition_bg[SCENE];
bool s_have_transition_bg;
// Each byte is 4 * palette + colour, 1 to 15; 0 means nothing is drawn there.
u8 s_meters[2][2][BAR];  // [seat][life, weapon]
u8 s_boss[BAR];
u8 s_hud_valid, s_boss_on;
// Indexed by entry of stage 3's item list. zone_set tells whether the three colours of that entry
// have been recorded. The struct is packed by its byte members alone and is saved as it stands.
struct Palette {
    char magic[4];
    u8 zone_set[64];
    u8 zone_colors[64][3];
};
static_assert(sizeof(Palette) == VL2_COOP_PALETTE_BLOCK);
Palette s_palette{};

u8 ram(u16 a) { return cyc_cpu_ram()[a & 0x7FF]; }
void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
bool on() { return vl2_coop_enabled() != 0; }
// A failed read becomes 0, which does not end a list; the loops that use it therefore carry their
// own upper bound.
u8 prg(int bank, int address) {
    const int v = vl2_world_prg_byte(bank, address);
    return v < 0 ? 0 : static_cast<u8>(v);
}
// The lower 4 KB come from the native tile source, the rest from the CHR the renderer sees.
u8 pattern_byte(u32 address) {
    if (address < 0x1000) return vl2_tp_native_byte(static_cast<int>(address));
    const i32 v = cyc_render_chr(address);
    return v < 0 ? 0 : static_cast<u8>(v);
}
// Joins one bit of each plane: with bit 7 set in both bytes the pixel is 3, in the high byte alone
// it is 2.
int pixel_of(u8 lo, u8 hi, int bit) { return (lo >> bit & 1) | (hi >> bit & 1) << 1; }
int slot_x(int slot) { return ram(static_cast<u16>(0x440 + slot)) * 256 + ram(static_cast<u16>(0x460 + slot)); }
bool slot_alive(int slot) { return ram(static_cast<u16>(0x420 + slot)) & 0x80; }
u8 slot_type(int slot) { return ram(static_cast<u16>(0x400 + slot)); }

// ---- View palette ------------------------------------------------------------------------

// Stage 3's item list (bank 3): entry count up to the 0xFF end (at most 64).
int item_x(int i) { return prg(3, 0xBA00 + i) * 256 + prg(3, 0xBA40 + i); }
// Looks only at entries of type 0x0F and returns the index of the one nearest to x, or -1. A tie
// keeps the earlier entry.
int nearest_zone_item(int x) {
    int best = -1, best_d = 0;
    for (int i = 0; i < 64 && prg(3, 0xBA00 + i) != 0xFF; ++i) {
        if (prg(3, 0xBAC0 + i) != 0x0F) continue;
        const int d = std::abs(item_x(i) - x);
        if (best < 0 || d < best_d) best = i, best_d = d;
    }
    return best;
}

void stage3_effects(int left, u32 pal[16]) {
    // The zone is chosen from the middle of the view, so each seat gets its own colours.
    const int e = nearest_zone_item(left + 128);
    if (e < 0) return;
    const int screen = prg(3, 0xBA00 + e) * 256;
    // The entry's 256-pixel screen must touch the view, otherwise the live colours stay.
    if (screen + 255 < left || screen > left + 255) return;
    for (int k = 0; k < 3; ++k) {
        u8 colour;
        if (s_palette.zone_set[e]) {
            colour = s_palette.zone_colors[e][k];
        } else {
            // Without recorded colours, the entry's byte in the 0x140 row picks the offset into
            // the colour table: 2 when it is nonzero, else the offset stored at 0x9A01.
            const int d = ram(static_cast<u16>(0x140 + e)) ? 2 : prg(14, 0x9A01);
            colour = prg(14, 0x99F7 + d + k);
        }
        // Entries 9 to 11 are colours 1 to 3 of background palette 2.
        pal[9 + k] = cyc_render_color_value(colour & 0x3F);
    }
}

void stage4_effects(int left, u32 pal[16]) {
    int i = 0;
    // Replays the enemy list up to the view's right edge: the last 0x25 or 0x27 passed decides the
    // state. Stopping at the first entry beyond the edge relies on the list being in order of x.
    for (int n = 0; n < 256; ++n) {
        const u8 screen = prg(4, 0xB600 + n);
        if (screen == 0xFF || screen * 256 + prg(4, 0xB700 + n) > left + 255) break;
        const u8 type = prg(4, 0xB900 + n);
        if (type == 0x25) i = 1;
        if (type == 0x27) i = 0;
    }
    // f is the plain level, full (3) or none (0) by the state above. g overrides it once it is 0
    // or more. e stays 1 only while no slot holds a live 0x23, 0x26 or 0x28.
    int f = i ? 3 : 0, g = -1, e = 1;
    for (int slot = 16; slot <= 31; ++slot) {
        const u8 t = slot_type(slot);
        if (slot_alive(slot) && (t == 0x23 || t == 0x26 || t == 0x28)) e = 0;
    }
    // Counts slots from 15 pixels left of the view to 16 pixels beyond its last column.
    auto near = [&](int slot) { return slot_x(slot) >= left - 15 && slot_x(slot) <= left + 271; };
    for (int slot = 16; slot <= 31; ++slot) {
        if (!slot_alive(slot) || !near(slot)) continue;
        const int a = std::min<int>(ram(static_cast<u16>(0x620 + slot)), 3);
        const u8 t = slot_type(slot);
        if (t == 0x23 && i == 1) {
            // A 0x23 takes its step from a 0x26 at the same x, or 3 when there is none.
            int l = 3;
            for (int o = 16; o <= 31; ++o)
                if (slot_alive(o) && near(o) && slot_type(o) == 0x26 && slot_x(o) == slot_x(slot))
                    l = std::min<int>(ram(static_cast<u16>(0x620 + o)), 3);
            // With several such objects near the view the highest step wins, whatever their slot
            // order.
            g = std::max(g, l);
        } else if (t == 0x28 && i == 1) {
            g = std::max(g, 3 - a);
        } else if (t == 0x25 && i == 1) {
            if (g == -1 && e == 1) f = a;
        } else if (t == 0x27 && i == 0) {
            f = 3 - a;
        }
    }
    // Levels 0 to 3 come from f, 3 to 6 from g. With g = 2 the level is 5 and the row starts 60
    // bytes into the table. The twelve colours fill palettes 0 to 2; palette 3 keeps its live
    // colours.
    const int level = g >= 0 ? g + 3 : f;
    for (int j = 0; j < 12; ++j) pal[j] = cyc_render_color_value(prg(14, 0xA5D6 + 12 * level + j) & 0x3F);
}

// ---- Scenes -----------------------------------------------------------------------------

bool world_background() {
    const vl2_ws_frame &F = g_vl2_frame;
    return (!F.transition && !F.final_arena && !F.boss_arena) || vl2_coop_menu_active();
}

// Background from the world model for world x start .. start + width - 1.
void render_world(u32 *out, int width, int start, const u32 pal[16]) {
    const vl2_ws_frame &F = g_vl2_frame;
    const bool menu = vl2_coop_menu_active();
    for (int y = 0; y < H; ++y) {
        // Looked up per line, since the pattern table can change partway down the picture.
        const u32 table = cyc_render_line_bg_table(y);
        // The cell's tile and pattern bytes, fetched once per 8 pixels.
        bool has = false;
        u8 tile = 0, row = 0, lo = 0, hi = 0;
        for (int x = 0; x < width; ++x) {
            const int wx = start + x;
            // Fetches at each tile border and also at x = 0, because a view may begin inside a
            // tile: from 1003 the first fetch is at 1003, the next at 1008.
            if (x == 0 || (wx & 7) == 0) {
                has = vl2_world_shadow_tile(F.stage, wx, y, &tile, &row);
                if (has) {
                    const u32 a = table + 16u * tile + static_cast<u32>(y % 8);
                    lo = pattern_byte(a);
                    hi = pattern_byte(a + 8);
                }
            }
            const int c = has ? pixel_of(lo, hi, 7 - (wx & 7)) : 0;
            // Colour 0 of every palette shows the shared backdrop, entry 0. Palette 2 with colour
            // 3 gives entry 11.
            const int index = c ? 4 * (row & 3) + c : 0;
            out[y * width + x] = menu ? vl2_coop_menu_bg_color(index) : pal[index];
            // Backdrop pixels, and cells without a tile, stay open for sprites that lie behind the
            // background.
            s_opaque[y * width + x] = c != 0;
        }
    }
}

// Background as the PPU shows it this frame (256 wide).
void render_ppu(u32 *out, const u32 pal[16]) {
    const bool menu = vl2_coop_menu_active();
    for (int y = 0; y < H; ++y) {
        // Scroll, table and mask are taken per line, so a split set up in mid-frame is reproduced.
        const u32 sx = cyc_render_line_scroll_x(y), table = cyc_render_line_bg_table(y);
        const int py = cyc_render_line_scroll_y(y), mask = cyc_render_line_mask(y);
        for (int x = 0; x < 256; ++x) {
            // Two nametables side by side make 512 pixels, then the picture wraps.
            const int px = static_cast<int>((sx + static_cast<u32>(x)) % 512);
            // Mask bit 0x08 shows the background; the leftmost eight columns also need bit 0x02.
            const bool shown = x < 8 ? (mask & 0x0A) == 0x0A : (mask & 0x08) != 0;
            int c = 0, row = 0;
            if (shown && py >= 0) {
                // Picks one of four nametables. For px = 300 and py = 250 both halves are the
                // second ones, so the base is 0x2C00, with row (250 % 240) / 8 = 1 and column 37 %
                // 32 = 5.
                const u32 base = 0x2000u + 0x400u * static_cast<u32>(2 * ((py / 240) & 1) + px / 256);
                const int r = (py % 240) / 8, k = (px / 8) % 32;
                const i32 tile = cyc_render_nametable(base + static_cast<u32>(32 * r + k));
                // One attribute byte covers 4 x 4 tiles, two bits for each 2 x 2 group; bit 1 of
                // the tile row and column selects the pair.
                const i32 attr = cyc_render_nametable(base + 0x3C0u + static_cast<u32>(8 * (r / 4) + k / 4));
                row = ((attr < 0 ? 0 : attr) >> (((r & 2) ? 4 : 0) + ((k & 2) ? 2 : 0))) & 3;
                const u32 a = table + 16u * static_cast<u32>(tile < 0 ? 0 : tile) + static_cast<u32>(py % 8);
                c = pixel_of(pattern_byte(a), pattern_byte(a + 8), 7 - (px % 8));
            }
            const int index = c ? 4 * row + c : 0;
            u32 colour = menu ? vl2_coop_menu_bg_color(index) : pal[index];
            // A captured background replaces the colours, but the opacity below still comes from
            // the tiles, so sprites behind the background remain hidden correctly.
            if (s_have_transition_bg) colour = s_transition_bg[y * 256 + x];
            out[y * 256 + x] = colour;
            s_opaque[y * 256 + x] = c != 0;
        }
    }
}

// The frame's parts; a part lands at its x + offset.
void render_sprites(u32 *out, int width, int offset) {
    const vl2_ws_frame &F = g_vl2_frame;
    // Drawn from last to first, so that a lower-numbered part ends up on top, as on the PPU.
    for (int j = F.count - 1; j >= 0; --j) {
        const vl2_ws_part &p = F.parts[j];
        // HUD parts belong to the game's own single view; each seat's bars are drawn separately by
        // draw_bars.
        if (p.flags & VL2_PART_HUD) continue;
        const int sx = p.x + offset;
        if (sx + 8 <= 0 || sx >= width) continue;
        const int seat = (p.flags & VL2_PART_SEAT2) ? 1 : 0;
        for (int i = 0; i < 8; ++i) {
            // The PPU shows a sprite one line below its stored y.
            const int y = p.y + i + 1;
            if (y >= H) break;
            const int fy = (p.attr & 0x80) ? 7 - i : i;
            u8 lo = 0, hi = 0;
            if (!(p.flags & VL2_PART_CHARACTER)) {
                // Character parts take their pixels from vl2_brask_tile_pixel further down, so
                // only the others read pattern bytes.
                const u32 a = cyc_render_line_sprite_table(y) + 16u * p.tile + static_cast<u32>(fy);
                lo = pattern_byte(a);
                hi = pattern_byte(a + 8);
            }
            for (int k = 0; k < 8; ++k) {
                const int x = sx + k;
                if (x < 0 || x >= width) continue;
                // A part with the behind-background bit shows only through backdrop pixels.
                if ((p.attr & 0x20) && s_opaque[y * width + x]) continue;
                const int b = (p.attr & 0x40) ? k : 7 - k;
                const int c = (p.flags & VL2_PART_CHARACTER) ? vl2_brask_tile_pixel(p.character, fy, b) : pixel_of(lo, hi, b);
                if (c) out[y * width + x] = vl2_coop_color(seat, p.attr & 3, c, p.flags);
            }
        }
    }
}

void live_palette(u32 pal[16]) {
    for (u32 i = 0; i < 16; ++i) pal[i] = cyc_render_color(i);
}

void render_scene(int s) {
    const vl2_ws_frame &F = g_vl2_frame;
    u32 *out = s_panel + s * SCENE;
    // The result is a centre, so 128 is taken off for the left edge, which is then held between
    // the first and last screen of the section.
    int left = vl2_coop_render_x(vl2_coop_camera_seat(s), F.camera_x, F.transition) - 128;
    left = std::max(left, F.section_first * 256);
    left = std::min(left, F.section_last * 256);
    u32 pal[16];
    if (world_background()) {
        vl2_coop_view_palette(left, true, pal);
        render_world(out, 256, left, pal);
    } else {
        live_palette(pal);
        render_ppu(out, pal);
    }
    // Parts are placed relative to the game's camera. With the camera at 700 and this view at 600,
    // a part at 50 lands at 150.
    if (!vl2_coop_menu_active()) render_sprites(out, 256, F.camera_x - left);
    vl2_coop_hud(out, 256, H, s);
}

bool frame_applies() { return g_vl2_frame.valid && g_vl2_frame.scene == 1; }

// ---- HUD --------------------------------------------------------------------------------

void decode_bar(const u8 *oam, int k, u8 *bar) {
    // Clears the old bar first, because transparent pixels are not written below.
    std::memset(bar, 0, BAR);
    int top = 255;
    // A bar is seven sprites of eight lines. The smallest y becomes row 0, so the order of the
    // sprites does not matter.
    for (int n = 0; n < 7; ++n) top = std::min<int>(top, oam[4 * (k + n)]);
    for (int n = 0; n < 7; ++n) {
        const u8 *e = oam + 4 * (k + n);
        const u8 tile = e[1], attr = e[2];
        for (int j = 0; j < 8; ++j) {
            const int row = e[0] - top + j;
            // Keeps a sprite that sits too far below the top one from writing past the 56 rows.
            if (row > 55) continue;
            const int fy = (attr & 0x80) ? 7 - j : j;
            const u8 lo = vl2_tp_native_byte(16 * tile + fy), hi = vl2_tp_native_byte(16 * tile + fy + 8);
            for (int c = 0; c < 8; ++c) {
                const int v = pixel_of(lo, hi, (attr & 0x40) ? c : 7 - c);
                if (v) bar[row * 8 + c] = static_cast<u8>(4 * (attr & 3) + v);
            }
        }
    }
}

// Pulls red a quarter of the way to 255 and cuts green and blue to three quarters plus 16: (128,
// 192, 64) becomes (159, 160, 64). Black stays black so outlines survive. No channel can exceed
// 255.
u32 tint(u32 c) {
    const u32 r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
    if (!r && !g && !b) return c;
    return 0xFF000000u | ((3 * r + 255) / 4) << 16 | (3 * g / 4 + 16) << 8 | (3 * b / 4 + 16);
}

// Clips to the picture, so the HUD code may place boxes and text partly outside a narrow one.
void put(u32 *pixels, int width, int height, int x, int y, u32 colour) {
    if (x >= 0 && x < width && y >= 0 && y < height) pixels[y * width + x] = colour;
}

void draw_bars(u32 *pixels, int width, int height, int seat, int top) {
    for (int b = 0; b < 2; ++b) {
        const u8 *bar = s_meters[seat][b];
        // Only the life bar changes colour, and only for a seat whose character is nonzero.
        const bool tinted = b == 0 && vl2_coop_character(seat);
        for (int r = 0; r < 56; ++r)
            for (int c = 0; c < 8; ++c) {
                const u8 v = bar[r * 8 + c];
                if (!v) continue;
                // Splits the stored index again: 11 is palette 2, colour 3.
                u32 colour = vl2_coop_color(seat, v / 4, v % 4, 0);
                if (tinted) colour = tint(colour);
                put(pixels, width, height, (b ? 24 : 8) + c, top + r, colour);
            }
    }
}

const char *name_of(int seat) { return vl2_coop_character(seat) ? "BRASK" : "VORLEN"; }

void draw_label(u32 *pixels, int width, int height, int seat) {
    const int w = vl2_coop_capsule_waiter();
    if (w < 0) return;
    char text[32];
    // The waiting seat reads whom it waits for. Any other caller, including the shared picture
    // with seat -1, reads whom to join.
    if (seat == w)
        std::snprintf(text, sizeof text, "%s%s", "WAIT FOR ", name_of(w ^ 1));
    else
        std::snprintf(text, sizeof text, "%s%s", "JOIN ", name_of(w));
    const int len = static_cast<int>(std::strlen(text));
    // A letter takes six columns and the last one's gap is left out. Ten letters are 59 wide, so
    // in 256 columns the text starts at 98.
    const int x0 = (width - 6 * len + 1) / 2;
    for (int y = std::max(0, height - 13); y <= height - 3; ++y)
        for (int x = x0 - 3; x <= x0 + 6 * len; ++x) put(pixels, width, height, x, y, BLACK);
    for (int i = 0; i < len; ++i) {
        const char ch = text[i];
        // The font ends at W; a space or any other character only leaves its gap.
        if (ch < 'A' || ch > 'W') continue;
        const u64 glyph = vl2_label_font[ch - 'A'];
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                if (glyph >> (5 * r + c) & 1) put(pixels, width, height, x0 + 6 * i + c, height - 11 + r, WHITE);
    }
}

void draw_hud(u32 *pixels, int width, int height, int seat) {
    if (seat == 0 || seat == 1) {
        draw_bars(pixels, width, height, seat, 20);
    } else if (seat == -1) {
        draw_bars(pixels, width, height, 0, 20);
        draw_bars(pixels, width, height, 1, 96);
    }
    if (s_boss_on)
        for (int r = 0; r < 56; ++r)
            for (int c = 0; c < 8; ++c)
                if (const u8 v = s_boss[r * 8 + c])
                    put(pixels, width, height, width - 16 + c, 20 + r, cyc_render_color(16u + v));
    draw_label(pixels, width, height, seat);
    vl2_coop_menu_draw(pixels, width, height, seat);
}

// ---- Save blocks --------------------------------------------------------------------------

int view_get(void *buffer, int capacity) { return vl2_coop_view_get(buffer, capacity); }

}  // namespace

void vl2_coop_view_palette(int left, bool effects, u32 out[16]) {
    live_palette(out);
    // Only independent views can stand in different places of the stage; otherwise, and under the
    // menu, the live palette is used unchanged.
    if (!effects || vl2_coop_menu_active() || !vl2_coop_independent()) return;
    if (g_vl2_frame.stage == 3) stage3_effects(left, out);
    if (g_vl2_frame.stage == 4) stage4_effects(left, out);
}

int vl2_coop_view(u32 *out, int width, int height) {
    if (!out || !on() || vl2_coop_view_mode() == 0 || height != H || width < 1 || width > MAX_W || !frame_applies())
        return 0;
    // Captured once before the scenes are rendered, since render_ppu reads it for both.
    s_have_transition_bg = cyc_render_background(s_transition_bg);
    const int mode = vl2_coop_view_mode();
    if (mode == 2 || mode == 3) {
        // Modes 2 and 3 show seat one or two alone.
        const int s = mode - 2;
        render_scene(s);
        const u32 *panel = s_panel + s * SCENE;
        // Stretches 256 columns to the full width by taking the nearest one to the left: at width
        // 426, column 213 shows column 128.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < width; ++x) out[y * width + x] = panel[y * 256 + x * 256 / width];
        return 1;
    }
    render_scene(0);
    render_scene(1);
    const int half = width / 2;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < half; ++x) out[y * width + x] = s_panel[y * 256 + x * 256 / half];
        // The right part takes what is left of the width, so an odd width still fills completely.
        for (int x = half; x < width; ++x)
            out[y * width + x] = s_panel[SCENE + y * 256 + (x - half) * 256 / (width - half)];
        // The dividing line covers the first column of the right part.
        out[y * width + std::min(half, width - 1)] = BLACK;
    }
    return 1;
}

int vl2_coop_shared_fallback(u32 *out, int width, int height) {
    const vl2_ws_frame &F = g_vl2_frame;
    if (!out || !on() || vl2_coop_view_mode() != 0 || width < 256 || width > MAX_W || height != H ||
        !frame_applies() || !vl2_world_ready())
        return 0;
    // The bounds are widened to include the camera's own screen in case it lies outside the run.
    const int lo = std::min(F.camera_x, F.run_first * 256), hi = std::max((F.run_last + 1) * 256, F.camera_x + 256);
    int native_x0 = 0;
    const int left = vl2_coop_shared_left(vl2_view_left(F.camera_x, width, lo, hi, &native_x0), width, lo, hi);
    u32 pal[16];
    int start = left;
    if (world_background()) {
        vl2_coop_view_palette(left, true, pal);
        // With the world model the view may be moved away from the camera, and start remembers
        // where it begins.
        render_world(out, width, left, pal);
    } else if (width == 256) {
        // render_ppu writes rows of exactly 256 pixels, so it serves this width alone; wider
        // pictures fall through to the world model placed at the camera.
        s_have_transition_bg = cyc_render_background(s_transition_bg);
        live_palette(pal);
        render_ppu(out, pal);
        start = F.camera_x;
    } else {
        live_palette(pal);
        render_world(out, width, F.camera_x, pal);
        start = F.camera_x;
    }
    // In the two branches without a moved view start equals the camera, which makes the offset 0.
    if (!vl2_coop_menu_active()) render_sprites(out, width, F.camera_x - start);
    vl2_coop_hud(out, width, height, -1);
    return 1;
}

void vl2_coop_hud(u32 *pixels, int width, int height, int seat) {
    if (!pixels || !on()) return;
    // The menu takes the place of the whole HUD. Bars wait until one capture has been made or
    // loaded.
    if (vl2_coop_menu_active())
        vl2_coop_menu_draw(pixels, width, height, seat);
    else if (s_hud_valid)
        draw_hud(pixels, width, height, seat);
}

// Runs the game's HUD routine once per seat in isolation, with that seat's values put in, and
// turns the sprites it leaves into bar pictures. The real RAM keeps its values, and the registers
// are put back at the end.
void vl2_coop_hud_capture() {
    if (!on() || cyc_mod_isolated()) return;
    cyc_mod_cpu_regs saved;
    cyc_mod_regs(&saved);
    s_boss_on = ram(0xB1) && ram(0x6C1);
    for (int s = 0; s < 2; ++s) {
        // The seat's values are gathered before isolation starts and then poked to the addresses
        // the game's routine reads.
        const u8 life = vl2_coop_read(s, 0x6C0), weapon = vl2_coop_read(s, 0xA9);
        u8 energies[11];
        for (int i = 0; i < 11; ++i) energies[i] = vl2_coop_read(s, static_cast<u32>(0x9C + i));
        // Gives up on the capture; earlier bars and the valid flag stay as they were.
        if (!cyc_mod_isolate_begin()) {
            cyc_mod_set_regs(&saved);
            return;
        }
        poke(0x6C0, life);
        poke(0xA9, weapon);
        for (int i = 0; i < 11; ++i) poke(static_cast<u16>(0x9C + i), energies[i]);
        // Starting the sprite offset at 0 makes the first bar begin at sprite 0, as decode_bar
        // expects below.
        poke(0x06, 0);
        cyc_mod_cpu_regs regs = saved;
        // After a failed call this seat keeps its previous bars and the next seat is still tried.
        if (!cyc_mod_call(0xCF5D, &regs)) {
            cyc_mod_isolate_end();
            continue;
        }
        u8 oam[256];
        for (int i = 0; i < 256; ++i) oam[i] = ram(static_cast<u16>(0x200 + i));
        const int n = ram(0x06), sprites = n / 4;
        // Seven sprites take 28 bytes, so with 27 or fewer there is no whole bar. The life bar
        // then keeps its last picture and the weapon bar is emptied.
        if (n <= 27) {
            std::memset(s_meters[s][1], 0, BAR);
        } else {
            decode_bar(oam, 0, s_meters[s][0]);
            // The weapon bar is sprites 7 to 13, which needs at least 14 of them.
            if (weapon != 0 && sprites > 13)
                decode_bar(oam, 7, s_meters[s][1]);
            else
                std::memset(s_meters[s][1], 0, BAR);
            // The boss bar is the last seven sprites: of 21, numbers 14 to 20. There is one for
            // both seats, so the first seat's run supplies it.
            if (s == 0 && s_boss_on && sprites > 13) decode_bar(oam, sprites - 7, s_boss);
        }
        cyc_mod_isolate_end();
    }
    s_hud_valid = 1;
    cyc_mod_set_regs(&saved);
}

// The bar pictures themselves are not cleared; with the flags at 0 they are not drawn.
void vl2_coop_view_reset() {
    std::memset(&s_palette, 0, sizeof s_palette);
    s_hud_valid = s_boss_on = 0;
}

// Only records colours and returns 0 on every path. X holds the slot and Y the offset into the
// colour table; the colours are filed under the zone item nearest the fish's own list entry, where
// stage3_effects finds them.
int vl2_coop_fish_palette_hook(u16) {
    if (!on() || vl2_coop_world_stage() != 3 || cyc_mod_isolated()) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    if (r.x < 16 || r.x > 31 || r.y <= 1) return 0;
    const u8 t = slot_type(r.x);
    if (t != 0x0F && t != 0x11) return 0;
    const int n = ram(static_cast<u16>(0x120 + r.x - 16));
    // The item list has 64 entries, so a larger index, such as 0xFF, points at none.
    if (n > 63) return 0;
    const int e = nearest_zone_item(item_x(n));
    if (e < 0) return 0;
    // The mask keeps each value within 0 to 63, the range vl2_coop_palette_valid accepts.
    for (int k = 0; k < 3; ++k) s_palette.zone_colors[e][k] = prg(14, 0x99F7 + r.y + k) & 0x3F;
    s_palette.zone_set[e] = 1;
    return 0;
}

const u8 *vl2_coop_view_bar(int seat, int bar) {
    if (seat == -1) return s_boss;
    // Both indices are masked to 0 or 1, so other values wrap instead of reading outside the
    // array.
    return s_meters[seat & 1][bar & 1];
}
int vl2_coop_view_hud_valid() { return s_hud_valid; }
int vl2_coop_view_boss_on() { return s_boss_on; }
// Hands out the live table, so writing through the pointer changes the colours used for drawing.
u8 *vl2_coop_view_palette_bytes() { return reinterpret_cast<u8 *>(&s_palette); }

int vl2_coop_view_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_COOP_VIEW_BLOCK) return -1;
    u8 *b = static_cast<u8 *>(buffer);
    std::memcpy(b, "CV02", 4);
    std::memcpy(b + 4, s_meters, sizeof s_meters);
    // Four bytes of magic and four bars of 448 bytes put the boss bar at 1796; the two flags
    // follow at 2244 and 2245. vl2_coop_view_valid and vl2_coop_view_set use the same offsets.
    std::memcpy(b + 1796, s_boss, BAR);
    b[2244] = s_hud_valid;
    b[2245] = s_boss_on;
    return VL2_COOP_VIEW_BLOCK;
}

int vl2_coop_view_valid(const void *data, unsigned length) {
    // A missing block is accepted only while co-op is off.
    if (length == 0) return !on();
    if (!data || length != VL2_COOP_VIEW_BLOCK) return 0;
    const u8 *b = static_cast<const u8 *>(data);
    return std::memcmp(b, "CV02", 4) == 0 && b[2244] <= 1 && b[2245] <= 1;
}

int vl2_coop_view_set(const void *data, unsigned length) {
    if (!vl2_coop_view_valid(data, length)) return 0;
    // Clearing the flags is enough to hide the old bars until the next capture.
    if (length == 0) {
        s_hud_valid = s_boss_on = 0;
        return 1;
    }
    const u8 *b = static_cast<const u8 *>(data);
    std::memcpy(s_meters, b + 4, sizeof s_meters);
    std::memcpy(s_boss, b + 1796, BAR);
    s_hud_valid = b[2244];
    s_boss_on = b[2245];
    return 1;
}

int vl2_coop_palette_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_COOP_PALETTE_BLOCK) return -1;
    std::memcpy(s_palette.magic, "CP01", 4);
    std::memcpy(buffer, &s_palette, sizeof s_palette);
    return VL2_COOP_PALETTE_BLOCK;
}

int vl2_coop_palette_valid(const void *data, unsigned length) {
    // Unlike the view block, this one may be missing with co-op on; setting it then clears the
    // recorded colours.
    if (length == 0) return 1;
    if (!data || length != VL2_COOP_PALETTE_BLOCK) return 0;
    Palette p;
    std::memcpy(&p, data, sizeof p);
    if (std::memcmp(p.magic, "CP01", 4) != 0) return 0;
    // Flags and colour numbers are both bounded, so a loaded block matches what the hook could
    // have recorded.
    for (u8 v : p.zone_set)
        if (v > 1) return 0;
    for (const auto &c : p.zone_colors)
        for (u8 v : c)
            if (v > 63) return 0;
    return 1;
}

int vl2_coop_palette_set(const void *data, unsigned length) {
    if (!vl2_coop_palette_valid(data, length)) return 0;
    if (length == 0)
        std::memset(&s_palette, 0, sizeof s_palette);
    else
        std::memcpy(&s_palette, data, sizeof s_palette);
    return 1;
}

bool vl2_coop_view_register() {
    bool ok = nes_mod_register_savestate_hook("vl2.coop.view", view_get, vl2_coop_view_set) &&
              nes_mod_register_savestate_validator("vl2.coop.view", vl2_coop_view_valid);
    // The hook starts out enabled only if co-op is on at the time of registration.
    if (nes_mod_register_function_entry_plugin("vl2.coop.fish-palette", 0x998D, vl2_coop_fish_palette_hook))
        nes_mod_set_function_hook_enabled("vl2.coop.fish-palette", on());
    else
        ok = false;
    // The palette block is attempted only when everything before it was accepted.
    return ok && nes_mod_register_savestate_hook("vl2.coop.palette", vl2_coop_palette_get, vl2_coop_palette_set) &&
           nes_mod_register_savestate_validator("vl2.coop.palette", vl2_coop_palette_valid);
}

size_t vl2_coop_view_json(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const int n = std::snprintf(buffer, size, "\"coop_view\":{\"hud_valid\":%d}", s_hud_valid);
    if (n < 0) return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}
