// The widescreen compositor: the native picture where the camera is, the
// stage's background from the world model beside it, every latched sprite
// part across the width; a named reason and a pillarboxed (or native)
// picture for every frame that is not a plain horizontally scrolling stage
// view. At width 256 it composes the no-flicker picture. Over the game's
// menu the alternate character's life icon replaces the game's own, on
// whatever picture the frame got. All buffers are static and sized for
// 864 × 240: composing allocates nothing.
#include "mods/game/vl2_ws_render.h"

#include <algorithm>
#include <cstring>

#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_preview.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_diag.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"

namespace {

// vl2_ws_render refuses frames above these limits, because s_opaque and s_claim are indexed as y *
// width + x with no further bounds check.
constexpr int MAX_W = 864, MAX_H = 240;
constexpr u32 BLACK = 0xFF000000u;

// Background-only picture filled by cyc_render_background; wide_background copies the native span
// from it.
u32 s_bg[256 * 240];
u32 s_stock[256 * 240];
// One byte per output pixel, 1 where the background has a nonzero pixel value; parts with the
// behind-background attribute are hidden there.
u8 s_opaque[MAX_W * MAX_H];
// One byte per output pixel, set by the first part with a nonzero pixel there. It must be cleared
// before each sprite pass, or the parts of the previous pass would block the new ones.
u8 s_claim[MAX_W * MAX_H];
// The world screen and the pixel row within it that an output line shows. During a vertical
// transition the lines of one frame can belong to two screens.
struct Line {
    u16 screen, row;
};
Line s_lines[240];

// World extents in pixels used by the last wide frame, right edge exclusive, with the world
// generation and clock they belong to. compose limits how far the next frame may widen them.
int s_ext_left = 0, s_ext_right = 0;
bool s_ext_valid = false;
u64 s_ext_gen = 0, s_ext_clock = 0;
// Last placement of the native picture and the output width it was computed for; a placement from
// another width is not used for smoothing.
int s_nx0 = 0, s_nx0_w = 0;
bool s_nx0_valid = false;
// Output column from which HUD parts are placed when the HUD sits at the edges.
int s_hud_left = 0;
// Set by the first wide frame of a transition, so that the following ones keep its placement until
// the transition bit clears.
bool s_vt_hold = false;

vl2_ws_render_stats s_c;
vl2_ws_stock_stats s_stock_c;

bool coop() { return vl2_coop_enabled() != 0; }

// Background opacity of the native picture's pixels, from the live
// nametables at each line's scroll, written at output columns origin..+255.
void native_opacity(u8 *opaque, int width, int height, int origin) {
    // Each line reads its own scroll, pattern table and mask, so changes between lines in
    // mid-frame are followed.
    for (int y = 0; y < height && y < 240; ++y) {
        const u32 sx = cyc_render_line_scroll_x(y);
        const i32 sy = cyc_render_line_scroll_y(y);
        const u32 table = cyc_render_line_bg_table(y);
        // Scroll y runs over two stacked nametables of 240 lines: 250 gives row 10 in the lower
        // one, at offset 0x800.
        const int row = sy % 240, nty = sy >= 240 ? 0x800 : 0;
        const bool bg = (cyc_render_line_mask(y) & 0x08) != 0;
        u8 *dst = opaque + y * width;
        // One tile at a time: its nametable byte and pattern row once.
        for (int c = 0; c < 256;) {
            // Two nametables side by side make 512 pixels, hence the wrap at 511. A run ends at
            // the tile boundary: with sx = 5 the first run is 3 pixels, the following ones 8, and
            // the last is cut at column 256.
            const u32 X = (sx + static_cast<u32>(c)) & 511;
            const int run = std::min(8 - static_cast<int>(X & 7), 256 - c);
            int bits = 0;
            // With the background switched off on this line the bits stay 0, so it hides no part.
            if (bg) {
                const u32 base = 0x2000 + ((X & 256) ? 0x400 : 0) + static_cast<u32>(nty);
                const u32 tile = static_cast<u32>(cyc_render_nametable(base + ((X & 255) >> 3) + 32 * (row >> 3)));
                const u32 at = table + tile * 16 + static_cast<u32>(row & 7);
                // A pixel is opaque when either bit plane is set, so the OR of both planes holds
                // all eight answers of the tile row.
                bits = cyc_render_chr(at) | cyc_render_chr(at + 8);
            }
            for (int i = 0; i < run; ++i) {
                // The native picture may lie partly outside the output; those columns are dropped
                // one by one.
                const int ox = origin + c + i;
                if (ox >= 0 && ox < width) dst[ox] = (bits >> (7 - static_cast<int>((X + i) & 7))) & 1;
            }
            c += run;
        }
    }
}

// The eight-sprite limit of the stock picture: for each line, the OAM slot
// of the ninth entry on it (64 while fewer than nine). A part at OAM slot s
// drops out of line c when s >= s_ninth[c]. An entry at y covers lines
// y + 1 .. y + 8.
u8 s_ninth[240];

// The limit table for this frame's OAM, or null where the composition at
// width W draws every part.
const u8 *line_limits(int W) {
    const vl2_ws_frame &F = g_vl2_frame;
    // The limit is kept only where a 256-wide picture is composed with flicker-free off. Callers
    // pass the null on to draw_part, which then drops nothing.
    if (W != 256 || !(vl2_brask_composing() || coop()) || g_vl2_flicker_free) return nullptr;
    u8 seen[240] = {};
    // 64 is above the highest slot, 63, so a line with at most eight entries drops no part.
    std::fill(s_ninth, s_ninth + 240, static_cast<u8>(64));
    for (int s = 0; s < 64; ++s) {
        // Entries are counted in slot order, whether or not their pixels are visible. An entry at
        // y = 239 or below the picture covers no line and is not counted.
        const int sy = F.oam[4 * s];
        for (int c = sy + 1; c <= sy + 8 && c < 240; ++c)
            if (++seen[c] == 9) s_ninth[c] = static_cast<u8>(s);
    }
    return s_ninth;
}

// The colours of a part's pixel values 1..3 (index 0 unused).
void part_colours(const vl2_ws_part &p, bool co, u32 colours[4]) {
    const int pal = p.attr & 3;
    const bool own = (p.flags & VL2_PART_CHARACTER) != 0;
    colours[0] = 0;
    for (int v = 1; v < 4; ++v) {
        // The order of the tests matters: co-op decides every colour first, then the effect flag
        // wins over the character flag. Other parts use the sprite palettes from entry 16 on, so
        // palette 2 with value 3 reads entry 16 + 8 + 3 = 27.
        if (co) colours[v] = vl2_coop_color((p.flags & VL2_PART_SEAT2) ? 1 : 0, pal, v, p.flags);
        else if (p.flags & VL2_PART_EFFECT) colours[v] = vl2_brask_effect_color(pal, v);
        else if (own) colours[v] = vl2_brask_color(pal, v);
        else colours[v] = cyc_render_color(static_cast<u32>(16 + pal * 4 + v));
    }
}

// Pixels of one sprite part written into out; limits from line_limits (null:
// no sprite limit).
int draw_part(u32 *out, int W, int H, int x, int origin, const vl2_ws_part &p, const u8 *limits) {
    // Parts with a slot number above 63 have no OAM entry and are exempt from the limit.
    const bool limit = limits && p.oam_slot <= 63;
    const bool own = (p.flags & VL2_PART_CHARACTER) != 0;  // Brask's tiles, read from his sheet
    const bool behind = (p.attr & 0x20) != 0, hflip = (p.attr & 0x40) != 0;
    u32 colours[4];
    part_colours(p, coop(), colours);
    // Columns of the part inside the output.
    const int k0 = std::max(0, -x), k1 = std::min(8, W - x);
    // Columns are cut before the loop: x = -3 draws part columns 3 to 7, and x = W - 2 draws
    // columns 0 and 1.
    int written = 0;
    for (int i = 0; i < 8; ++i) {
        const int c = p.y + 1 + i;
        if (c >= H || c > 239) break;
        if (limit && limits[c] <= p.oam_slot) continue;
        // The sprite enable, left clip and pattern table are taken per line, so a change in
        // mid-frame cuts a part at the right row.
        const i32 mask = cyc_render_line_mask(c);
        if (!(mask & 0x10)) continue;
        // The left clip hides sprites only in the first eight columns of the native picture. The
        // test below is relative to origin, so columns further left in a wide frame still show
        // them.
        const bool clip_left = !(mask & 0x04);
        const int row = (p.attr & 0x80) ? 7 - i : i;
        const u32 at = static_cast<u32>(p.tile) * 16 + cyc_render_line_sprite_table(c) + static_cast<u32>(row);
        // For the character's parts the pattern memory is not read; the pixel comes from
        // vl2_brask_tile_pixel, with the same row and bit after flipping.
        const int lo = own ? 0 : cyc_render_chr(at), hi = own ? 0 : cyc_render_chr(at + 8);
        const int line = c * W;
        for (int k = k0; k < k1; ++k) {
            const int ox = x + k;
            if (clip_left && ox - origin >= 0 && ox - origin <= 7) continue;
            const int bit = hflip ? k : 7 - k;
            const int v = own ? vl2_brask_tile_pixel(p.character, row, bit) : ((hi >> bit) & 1) * 2 + ((lo >> bit) & 1);
            if (!v) continue;
            const int at_px = line + ox;
            if (s_claim[at_px]) continue;
            // The pixel is claimed before the background test, as the NES does it: a part behind
            // the background still blocks later parts there, although it draws nothing itself.
            // Swapping the two steps would let those later parts show through.
            s_claim[at_px] = 1;
            if (behind && s_opaque[at_px]) continue;
            out[at_px] = colours[v];
            ++written;
        }
    }
    // The count is 0 for a part that is fully transparent, clipped, covered or hidden; compose
    // uses this to count only visible parts.
    return written;
}

// Without any of these three the native picture needs no replacement, and vl2_ws_render_stock
// declines.
bool stock_needed() { return g_vl2_flicker_free || vl2_brask_composing() || coop(); }

}  // namespace

// Returns 1 when out holds a composed picture and 0 when it declines, in which case the caller has
// to supply the native one. Every call adds to either composed or declined.
i32 vl2_ws_render_stock(u32 *out, i32 W, i32 H, const u32 *native) {
    const vl2_ws_frame &F = g_vl2_frame;
    if (!stock_needed() || !F.valid || F.scene != 1 || W != 256 || H != 240) {
        ++s_stock_c.declined;
        return 0;
    }
    // Without a background picture, the co-op fallback gets one chance to fill out before the call
    // declines.
    if (!cyc_render_background(s_bg)) {
        if (vl2_coop_shared_fallback(out, W, H)) {
            ++s_stock_c.composed;
            return 1;
        }
        ++s_stock_c.declined;
        return 0;
    }
    // out may be s_bg itself, and memcpy must not be given overlapping buffers.
    if (out != s_bg) std::memcpy(out, s_bg, sizeof s_bg);
    native_opacity(s_opaque, 256, 240, 0);
    std::memset(s_claim, 0, 256 * 240);
    const u8 *limits = line_limits(256);
    // Parts go in collection order and the first claim on a pixel wins, so earlier parts lie in
    // front.
    for (int j = 0; j < F.count; ++j) {
        const vl2_ws_part &p = F.parts[j];
        if (p.y > 238 || p.x < 0 || p.x > 255) continue;
        // In co-op the game's own HUD parts are left out; vl2_coop_hud is called once the sprites
        // are done.
        if (coop() && (p.flags & VL2_PART_HUD)) continue;
        draw_part(out, 256, 240, p.x, 0, p, limits);
    }
    ++s_stock_c.composed;
    vl2_coop_hud(out, W, H, -1);
    if (vl2_ws_diag_audit_on()) vl2_ws_diag_stock_audit(out, native);
    return 1;
}

namespace {

// A 256 × 240 picture into out at x0, cut at out's edges.
void place(u32 *out, int W, int x0, const u32 *picture) {
    // x0 may be negative or reach past the right edge. Only columns are checked, so out must have
    // 240 lines.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x)
            if (x0 + x >= 0 && x0 + x < W) out[y * W + x0 + x] = picture[y * 256 + x];
}

// The stock composition (or the native picture) centred in a black out.
void centred_stock(u32 *out, int W, const u32 *native) {
    // A declined stock composition falls back to the native picture, or to black when there is
    // none, so s_stock is filled in each case before it is placed.
    if (!vl2_ws_render_stock(s_stock, 256, 240, native)) {
        if (native) std::memcpy(s_stock, native, sizeof s_stock);
        else std::fill(s_stock, s_stock + 256 * 240, BLACK);
    }
    place(out, W, (W - 256) / 2, s_stock);
}

// Handles a frame that cannot be wide. A return of 0 leaves out untouched and tells the caller
// that nothing was composed; only the alternate character or co-op needs a picture built here.
i32 fallback(u32 *out, int W, int H, const u32 *native) {
    if (H == 240 && (vl2_brask_composing() || coop())) {
        std::fill(out, out + W * H, BLACK);
        centred_stock(out, W, native);
        return 1;
    }
    return 0;
}

// Squeezes or stretches the whole native picture into each half by picking the nearest lower
// source column. At W = 864 a half is 432 wide, so column 431 reads 431 * 256 / 432 = 255. For odd
// widths the right half is one column wider. The first column of the right half becomes a black
// divider.
void split_view(u32 *out, int W, const u32 *native) {
    const int half = W / 2, rest = W - half;
    for (int y = 0; y < 240; ++y) {
        u32 *row = out + y * W;
        const u32 *src = native + y * 256;
        for (int x = 0; x < half; ++x) row[x] = src[x * 256 / half];
        for (int x = half; x < W; ++x) row[x] = src[(x - half) * 256 / rest];
        row[half] = BLACK;
    }
    cyc_render_set_margins(-1, -1);
}

// Background of a wide frame outside the native span.
void wide_background(u32 *out, int W, int H, int view_left, int cam, bool vertical) {
    const vl2_ws_frame &F = g_vl2_frame;
    const int u = cam >> 8;
    u32 colours[16];
    // Entry 0 of each background palette is the shared backdrop colour, so all four palettes take
    // it from colour 0.
    for (int k = 0; k < 4; ++k) {
        colours[k * 4] = cyc_render_color(0);
        for (int j = 1; j < 4; ++j) colours[k * 4 + j] = cyc_render_color(static_cast<u32>(4 * k + j));
    }
    const u32 table = cyc_render_line_bg_table(100);
    for (int y = 0; y < H && y < 240; ++y) {
        const Line ln = s_lines[y];
        // In a transition a line belongs either to the camera's screen or to the target's, and
        // each has its own run of screens that bounds what may be shown beside it.
        const bool own = ln.screen == u;
        const int rf = own ? F.run_first : F.target_run_first, rl = own ? F.run_last : F.target_run_last;
        u32 *row = out + y * W;
        u8 *op = s_opaque + y * W;
        int x = 0;
        while (x < W) {
            const int wx = view_left + x;
            // Inside the camera's 256 columns the captured background is used, so that span does
            // not depend on the world decoder.
            if (wx >= cam && wx <= cam + 255) {
                row[x] = s_bg[y * 256 + (wx - cam)];
                ++x;  // opacity already in place
                continue;
            }
            // One 8-pixel tile run, stopping at the native picture's left edge.
            int end = x + (8 - (wx & 7));
            // A tile can straddle the camera's left edge. With cam = 100 the tile at 96 would run
            // to 104, but it is cut at 100, where the captured background takes over.
            if (wx < cam && view_left + end > cam) end = cam - view_left;
            if (end > W) end = W;
            u8 tile = 0, pal = 0;
            bool ok = false;
            // Left of world column 0 there is no tile to ask for.
            if (wx >= 0) {
                if (vertical) {
                    // Neighbouring screens are counted from the line's own screen, not the
                    // camera's: with u = 3, a column in world screen 2 reads the screen just
                    // before ln.screen.
                    const int screen = ln.screen + (wx >> 8) - u;
                    ok = screen >= rf && screen <= rl &&
                         vl2_world_tile_screen(F.stage, screen, wx & 255, ln.row, &tile, &pal);
                } else {
                    // The smoothed extents bound the lookup, so newly reachable world appears
                    // gradually instead of all at once.
                    ok = wx >= s_ext_left && wx < s_ext_right && vl2_world_shadow_tile(F.stage, wx, ln.row, &tile, &pal);
                }
            }
            if (ok) {
                const u32 at = table + static_cast<u32>(tile) * 16 + (ln.row & 7);
                const int lo = cyc_render_chr(at), hi = cyc_render_chr(at + 8);
                for (int i = x; i < end; ++i) {
                    const int bit = 7 - ((view_left + i) & 7);
                    const int v = ((hi >> bit) & 1) * 2 + ((lo >> bit) & 1);
                    row[i] = colours[pal * 4 + v];
                    op[i] = v != 0;
                }
            } else {
                for (int i = x; i < end; ++i) op[i] = 0;
            }
            x = end;
        }
    }
}

// Compares the decoder's tiles with the live nametables across the native span, one sample per
// tile, and leaves the result in s_c.matched and s_c.compared. It reads s_lines, so compose has to
// fill that first.
void measure(bool vertical, int cam) {
    const vl2_ws_frame &F = g_vl2_frame;
    const int u = cam >> 8;
    for (int l = 0; l < 240; l += 8) {
        int line = l;
        if (vertical) {
            while (line < 240 && cyc_render_line_scroll_y(line) % 8) ++line;
            // In a vertical transition sampling starts at the first line whose scroll is a
            // multiple of 8, the top of a tile row; running out of lines ends the measurement.
            if (line >= 240) break;
        }
        const i32 sy = cyc_render_line_scroll_y(line);
        const int row = (sy % 240) / 8;
        const u32 base = vertical ? 0x2000 + 0x800 * static_cast<u32>(sy / 240) : 0x2000;
        const int screen0 = vertical ? s_lines[line].screen : u;
        for (int x = cam; x <= cam + 248; x += 8) {
            u8 t, p;
            // Tiles the decoder cannot supply count neither as compared nor as mismatched.
            if (!vl2_world_tile_screen(F.stage, screen0 + (x >> 8) - u, x & 255, row * 8, &t, &p)) continue;
            ++s_c.compared;
            // Odd screens lie in the right nametable. World column 0x130 is tile column 6 of an
            // odd screen, so its offset is 0x400 + 6 plus 32 for each tile row.
            const u32 at = base + static_cast<u32>(((x >> 3) & 31) + ((x >> 8) & 1) * 0x400 + 32 * row);
            if (cyc_render_nametable(at) == t) ++s_c.matched;
        }
        // Continues eight lines after the line actually sampled, so the skipped lines do not shift
        // later samples off the tile rows.
        if (vertical) l = line;
    }
}

}  // namespace

namespace {

// Where this frame's composition placed the native picture (its x in out).
int s_placed = 0;

// The composition itself: every case but the life icon over the game's menu.
i32 compose(u32 *out, i32 W, i32 H, const u32 *native) {
    const vl2_ws_frame &F = g_vl2_frame;
    const int cam = F.camera_x, u = cam >> 8;
    // The centred position stands for every path that returns before the wide placement; life_icon
    // reads it afterwards.
    s_placed = (W - 256) / 2;
    // The co-op views come first and return on success, so they take precedence over the arena,
    // width and reason checks below.
    if (vl2_coop_view(out, W, H)) return 1;
    if (coop() && vl2_coop_view_mode() == 1 && native && W > 1 && H == 240) {
        split_view(out, W, native);
        return 1;
    }
    if (vl2_coop_menu_active() && vl2_coop_shared_fallback(out, W, H)) return 1;
    const bool shared = coop() && vl2_coop_view_mode() == 0;
    // The shared co-op view goes through the wide path even at 256 columns or fewer; other narrow
    // frames get the stock composition.
    if (!shared && W <= 256) return vl2_ws_render_stock(out, W, H, native);
    if ((F.final_arena || F.boss_arena) && H == 240 && native) {
        centred_stock(out, W, native);
        const int x = (W - 256) / 2;
        cyc_render_set_native_origin(x);
        ++s_c.pillar_scene;
        s_c.reason = VL2_WS_NATIVE_ARENA;
        s_c.native_x0 = x;
        return 1;
    }
    // The first failing check names the reason, since each later one runs only while the reason is
    // still wide.
    int reason = VL2_WS_WIDE;
    bool vertical = false;
    if (!g_vl2_enabled && !shared) reason = VL2_WS_DISABLED;
    else if (!vl2_world_ready()) reason = VL2_WS_DISABLED;
    else if (!F.valid) reason = VL2_WS_NO_FRAME;
    else if (!(cyc_render_line_mask(100) & 0x08)) reason = VL2_WS_BG_OFF;
    // A plain frame shows line i at scroll row i, judged by its first and last lines; scene 2 is
    // accepted without that test.
    const bool plain = F.scene == 2 || (cyc_render_line_scroll_y(0) == 0 && cyc_render_line_scroll_y(239) == 239);
    int ext_left = 0, ext_right = 0;
    if (reason == VL2_WS_WIDE && !plain) {
        // An unusual vertical scroll is accepted only in a transition with the camera exactly on a
        // screen boundary, because the lines then map to whole screens.
        if (!(F.transition & 1)) reason = VL2_WS_SCROLL_Y;
        else if (cam & 255) reason = VL2_WS_VERTICAL_TRANSITION;
        else vertical = true;
    }
    // The hardware scroll has nine bits, so only those of the camera are compared: camera 0x345
    // must show as 0x145.
    if (reason == VL2_WS_WIDE && F.scene != 2 && cyc_render_line_scroll_x(100) != static_cast<u32>(cam & 0x1FF))
        reason = VL2_WS_SCROLL_X;
    if (reason == VL2_WS_WIDE) {
        // The extents always include the camera's own 256 columns, even when the camera is partly
        // outside the run.
        ext_left = std::min(F.run_first * 256, cam);
        ext_right = std::max((F.run_last + 1) * 256, cam + 256);
        // The camera may be up to one full screen outside the run. For screens 3 to 5 the accepted
        // range is 512 to 1536.
        if (cam < F.run_first * 256 - 256 || cam > (F.run_last + 1) * 256) reason = VL2_WS_RUN;
    }
    // Fills s_bg, which wide_background reads later, so a failure here must end the wide path.
    if (reason == VL2_WS_WIDE && !cyc_render_background(s_bg)) {
        if (vl2_coop_shared_fallback(out, W, H)) return 1;
        reason = VL2_WS_NO_BG;
    }
    // Lines.
    const bool transition_lines = (F.transition & 1) && !plain;
    for (int i = 0; i < 240; ++i) {
        if (transition_lines) {
            const i32 sy = cyc_render_line_scroll_y(i);
            // sy / 240 tells which of the two stacked nametables the line shows, and the screen's
            // parity picks its owner. With u = 5, scroll 300 gives table 1 and so screen 5, row
            // 60; scroll 100 gives table 0 and so F.camera_screen, row 100.
            s_lines[i] = Line{static_cast<u16>(sy / 240 == (u & 1) ? u : F.camera_screen), static_cast<u16>(sy % 240)};
        } else {
            s_lines[i] = Line{static_cast<u16>(u), static_cast<u16>(i)};
        }
    }
    if (reason == VL2_WS_WIDE && F.scene == 0) {
        reason = VL2_WS_NOT_STAGE;
        ++s_c.pillar_decode;
    } else if (reason == VL2_WS_SCROLL_Y || reason == VL2_WS_SCROLL_X) {
        ++s_c.pillar_scroll;
    } else if (reason == VL2_WS_VERTICAL_TRANSITION) {
        ++s_c.pillar_vertical;
    } else if (reason != VL2_WS_WIDE) {
        ++s_c.pillar_scene;
    }
    if (reason != VL2_WS_WIDE) {
        // Cleared so that a pillarboxed frame does not report the match counts of an earlier wide
        // one.
        s_c.matched = s_c.compared = 0;
        s_c.reason = reason;
        return fallback(out, W, H, native);
    }
    // Wide frame: the decoder measured against the live nametables.
    s_c.matched = s_c.compared = 0;
    if (F.scene != 2) measure(vertical, cam);
    if (vertical) ++s_c.vertical_frames;
    s_c.reason = VL2_WS_WIDE;
    // Placement.
    int x0, view_left;
    // Holding x0 keeps the native picture from sliding sideways while the screen scrolls
    // vertically.
    if (s_vt_hold && (F.transition & 1)) {
        x0 = s_nx0;
        view_left = cam - x0;
    } else {
        s_vt_hold = (F.transition & 1) != 0;
        const u64 clock = vl2_sprites_stat(3);
        bool restart = true;
        // Smoothing starts afresh when the world changed, the clock went backwards or more than
        // 600 ticks passed; old extents then say nothing about this frame.
        if (s_ext_valid && s_ext_gen == vl2_world_generation() && clock >= s_ext_clock && clock - s_ext_clock <= 600) {
            // One tick allows 8 * 1 + 8 = 16 pixels of growth per side. A right edge at 1280 with
            // a new limit of 1536 moves to 1296 first, while a shrinking extent applies at once.
            const int step = static_cast<int>(8 * (clock - s_ext_clock) + 8);
            ext_left = std::max(ext_left, s_ext_left - step);
            ext_right = std::min(ext_right, s_ext_right + step);
            restart = false;
        }
        s_ext_left = ext_left;
        s_ext_right = ext_right;
        s_ext_valid = true;
        s_ext_gen = vl2_world_generation();
        s_ext_clock = clock;
        // The growth limit can leave the camera outside the extents, so they are widened again to
        // cover the native view.
        ext_left = std::min(ext_left, cam);
        ext_right = std::max(ext_right, cam + 256);
        s_ext_left = ext_left;
        s_ext_right = ext_right;
        vl2_view_left(cam, W, ext_left, ext_right, &x0);
        // The native picture slides at most 5 pixels per frame towards its new place, unless
        // smoothing restarted or the width changed.
        if (!restart && s_nx0_valid && s_nx0_w == W) x0 = std::clamp(x0, s_nx0 - 5, s_nx0 + 5);
        s_nx0 = x0;
        s_nx0_w = W;
        s_nx0_valid = true;
        view_left = cam - x0;
        // When the view reaches past the world's left edge, the HUD starts at that edge instead of
        // output column 0.
        s_hud_left = std::max(0, ext_left - view_left);
    }
    int origin = x0;
    if (F.scene != 2 && !vertical) {
        // The shared view replaces the placement for this frame only; s_nx0 keeps the unshared one
        // for smoothing.
        if (shared) {
            view_left = vl2_coop_shared_left(view_left, W, ext_left, ext_right);
            origin = cam - view_left;
        } else if (!coop()) {
            vl2_world_sync(F.stage, cam);
        }
    }
    s_c.camera = cam;
    s_c.view_left = view_left;
    s_c.native_x0 = origin;
    s_placed = origin;
    s_c.ext_left = s_ext_left;
    s_c.ext_right = s_ext_right;
    cyc_render_set_native_origin(origin);
    // Background: the native span's opacity first, then the world beside it.
    std::memset(s_opaque, 0, static_cast<size_t>(W) * static_cast<size_t>(H));
    // The opacity goes in first because wide_background skips the native span and writes only the
    // columns beside it.
    native_opacity(s_opaque, W, H, origin);
    wide_background(out, W, H, view_left, cam, vertical);
    // Sprites.
    std::memset(s_claim, 0, static_cast<size_t>(W) * static_cast<size_t>(H));
    const u8 *limits = line_limits(W);
    int drawn = 0;
    for (int j = 0; j < F.count; ++j) {
        const vl2_ws_part &p = F.parts[j];
        if (p.y > 238) continue;
        if (coop() && (p.flags & VL2_PART_HUD)) continue;
        const int x = (p.flags & VL2_PART_HUD) && g_vl2_hud_edges ? s_hud_left + p.x : origin + p.x;
        // A part is 8 pixels wide, so at x = -7 its last column is still visible.
        if (x < -7 || x > W - 1) continue;
        if (draw_part(out, W, H, x, origin, p, limits)) ++drawn;
    }
    // Previews only where they lie wholly beside the native picture.
    for (int j = 0; j < g_vl2_previews.count; ++j) {
        const vl2_ws_part &p = g_vl2_previews.parts[j];
        if (p.y > 238) continue;
        const int x = origin + g_vl2_previews.base_x + p.x - cam;
        // With origin 304 the native picture spans 304 to 559, and a preview is skipped from x =
        // 297 to 559, where it would touch it.
        if (x + 7 >= origin && x <= origin + 255) continue;
        if (x < -7 || x > W - 1) continue;
        if (draw_part(out, W, H, x, origin, p, limits)) ++drawn;
    }
    s_c.drawn = drawn;
    vl2_coop_hud(out, W, H, -1);
    ++s_c.wide_frames;
    return 1;
}

// With the alternate character on and co-op off, the game's own menu over a
// stage shows the character's life icon in place of the game's. A frame
// nothing composed gets the native picture at the default origin first.
// True when the icon's frame was drawn.
bool life_icon(u32 *out, int W, int H, int x0d, const u32 *native, bool composed) {
    const vl2_ws_frame &F = g_vl2_frame;
    // All of this must hold before out is touched, since the black fill below would otherwise
    // destroy a composed frame.
    if (coop() || !vl2_brask_enabled() || !F.valid || F.scene != 2 || vl2_scene_get() != 2) return false;
    if (cyc_cpu_ram()[0xFE] != 1 || !native || W < 256 || H != 240) return false;
    int x0 = s_placed;
    if (!composed) {
        std::fill(out, out + W * H, BLACK);
        place(out, W, x0d, native);
        cyc_render_set_native_origin(x0d);
        x0 = x0d;
    }
    // The margins on both sides are checked before the pixel just left of the icon is read from
    // out and passed along.
    if (x0 + 151 >= 0 && x0 + 167 < W)
        vl2_brask_life_icon(out, W, H, x0 + 152, 161, out[161 * W + x0 + 151]);
    return true;
}

}  // namespace

// Returns 1 when out holds the finished picture and 0 when nothing was composed. The size check
// comes first because compose clears and indexes the static masks by W and H.
i32 vl2_ws_render(u32 *out, i32 W, i32 H, i32 x0d, const u32 *native, void *) {
    if (W > MAX_W || H > MAX_H || W < 1 || H < 1) return 0;
    // The icon goes on last, since it needs the placement and the pixels compose left behind.
    const i32 composed = compose(out, W, H, native);
    return life_icon(out, W, H, x0d, native, composed != 0) ? 1 : composed;
}

void vl2_ws_render_reset() {
    s_c = vl2_ws_render_stats{};
    s_stock_c = vl2_ws_stock_stats{};
    // Dropping these flags lets the next wide frame take its extents and placement directly,
    // without easing from old ones.
    s_ext_valid = s_nx0_valid = s_vt_hold = false;
    s_hud_left = 0;
}

const vl2_ws_render_stats &vl2_ws_render_counters() { return s_c; }
const vl2_ws_stock_stats &vl2_ws_stock_counters() { return s_stock_c; }

const char *vl2_ws_reason_name(int reason) {
    // The order must follow the reason constants, and the bound below must grow with the table;
    // other values give "?".
    static const char *const NAMES[] = {"wide",     "disabled", "no-frame",  "vertical-transition", "bg-off", "scroll-y",
                                        "scroll-x", "run",      "not-stage", "no-bg",               "native-arena"};
    return reason >= 0 && reason <= 10 ? NAMES[reason] : "?";
}

bool vl2_ws_render_reference(u32 *out) {
    const vl2_ws_frame &F = g_vl2_frame;
    if (!cyc_render_background(out)) return false;
    // The last part of each OAM entry the game wrote, drawn in entry order.
    int taken[64];
    // -1 marks a slot without a part, since 0 is a valid index.
    for (int &t : taken) t = -1;
    for (int j = 0; j < F.count && j < VL2_WS_MAX_PARTS; ++j) {
        const vl2_ws_part &p = F.parts[j];
        // Later parts overwrite earlier ones in the same slot, so the last one counts.
        if (p.oam_slot < 64 && (p.flags & 7)) taken[p.oam_slot] = j;
    }
    std::memset(s_claim, 0, 256 * 240);
    // s_opaque is not rebuilt here: parts behind the background are tested against the opacity the
    // last composition left, so a 256-wide one has to come first.
    const u8 *limits = line_limits(256);
    for (int i = 0; i < 64; ++i) {
        if (taken[i] < 0) continue;
        const vl2_ws_part &p = F.parts[taken[i]];
        if (p.y > 238 || p.x < 0 || p.x > 255) continue;
        draw_part(out, 256, 240, p.x, 0, p, limits);
    }
    return true;
}

// Records one audit result. A difference counts as unexplained only when none of it was accounted
// for: diff 12 with explained 0 does, diff 12 with explained 5 does not. Reorders are counted on
// their own, even when diff is 0.
void vl2_ws_stock_audited(i32 diff, i32 explained, i32 reorder) {
    ++s_stock_c.audited;
    s_stock_c.last_diff = diff;
    s_stock_c.last_explained = explained;
    s_stock_c.last_reorder = reorder;
    if (diff) {
        ++s_stock_c.differ;
        if (!explained) ++s_stock_c.unexplained;
    }
    if (reorder) ++s_stock_c.reordered;
}
