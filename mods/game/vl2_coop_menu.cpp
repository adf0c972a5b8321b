// Co-op pause and weapon menu: request (input slot), open, navigation,
// activation, capture of each seat's picture of the game's menu, and the
// loop step that keeps the game paused inside its pause routine.
// Invariants: the record is a byte copy of the save block; the picture
// bytes stay 0-32 and the palette bytes NES colours (255 allowed in the
// background half), so a block read out always passes the validator.
#include "mods/game/vl2_coop_menu.h"

#include <cstdio>
#include <cstring>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"

namespace {

// Zeroed, this means no open menu, no request and no captured picture. It holds the input and
// repeat state too, so a loaded block resumes navigation where it stood.
vl2_coop_menu_state M{};

constexpr u16 kPauseRoutine = 0xC573, kLoopReturn = 0xC07E;
constexpr u8 kSoundOpen = 0x32, kSoundStep = 0x2F, kSoundFlask = 0x28;
// Masks for the order reverse_bits produces. The pads array in the input slot keeps the opposite
// order, so Start is 0x08 here and 0x10 there.
constexpr u8 BTN_A = 0x01, BTN_START = 0x08, BTN_UP = 0x10, BTN_DOWN = 0x20;
constexpr int PAGE_SWITCH = 13, FLASK = 12;

u8 ram(u16 a) { return cyc_cpu_ram()[a & 0x7FF]; }
void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
bool on() { return vl2_coop_enabled() != 0; }
u8 prg(int bank, int address) {
    const int v = vl2_world_prg_byte(bank, address);
    return v < 0 ? 0 : static_cast<u8>(v);
}

// The count at $66 indexes the queue at $580: with 3 waiting, the number goes to $583 and the
// count becomes 4. At 16 the sound is dropped, so nothing is written past $58F.
void queue_sound(u8 n) {
    const u8 count = ram(0x66);
    if (count >= 16) return;
    poke(static_cast<u16>(0x580 + count), n);
    poke(0x66, static_cast<u8>(count + 1));
}

// Bit i moves to bit 7 - i, so 0x10 (i = 4) becomes 0x80 >> 4 = 0x08.
u8 reverse_bits(u8 v) {
    u8 r = 0;
    for (int i = 0; i < 8; ++i)
        if (v >> i & 1) r |= static_cast<u8>(0x80 >> i);
    return r;
}

// Weapons 1-8 are bits 0-7 of $9A and 9-11 are bits 0-2 of $9B; weapon 10 tests bit 1 of $9B.
// Other numbers count as owned.
bool owned(int weapon) {
    if (weapon >= 1 && weapon <= 8) return ram(0x9A) >> (weapon - 1) & 1;
    if (weapon >= 9 && weapon <= 11) return ram(0x9B) >> (weapon - 9) & 1;
    return true;
}

// The position lists: first page page switch, blaster, weapons 1-5, flask;
// second page page switch, weapons 6-11.
constexpr int kFirst[] = {PAGE_SWITCH, 0, 1, 2, 3, 4, 5, FLASK};
constexpr int kSecond[] = {PAGE_SWITCH, 6, 7, 8, 9, 10, 11};

// The game's cursor number (also the position in the list).
int position(int cursor, int page) {
    // On the second page weapon 6 is position 1 and weapon 11 position 6. A cursor that belongs to
    // the other page can fall outside the list, which step() catches.
    if (cursor == PAGE_SWITCH) return 0;
    if (page == 0) return cursor == FLASK ? 7 : cursor + 1;
    return cursor - 5;
}

int step(int cursor, int page, int direction) {
    const int *list = page ? kSecond : kFirst;
    const int n = page ? 7 : 8;
    int p = position(cursor, page);
    if (p < 0 || p >= n) p = 0;
    for (int i = 0; i < n; ++i) {
        // Adding n keeps the remainder non-negative when moving up: from the page switch on the
        // first page, (0 - 1 + 8) % 8 = 7, the flask. Unowned weapons are passed over, and the
        // page switch in both lists guarantees a stop.
        p = (p + direction + n) % n;
        const int item = list[p];
        if (item == PAGE_SWITCH || item == 0 || item == FLASK || owned(item)) return item;
    }
    return cursor;
}

void close_menu() {
    M.active = 0;
    vl2_coop_menu_resume();
}

// ---- Capture -------------------------------------------------------------------------

u8 pattern_byte(u32 address) {
    if (address < 0x1000) return vl2_tp_native_byte(static_cast<int>(address));
    const i32 v = cyc_render_chr(address);
    return v < 0 ? 0 : static_cast<u8>(v);
}

// Builds the picture from 15 blocks of 32x32 pixels, three across and five down; block 7 lands at
// x 32, y 64. It writes every pixel, so it has to run before capture_sprites, which paints on top.
void capture_background(u8 *pic, int stage, u32 bgtable) {
    const int p = prg(13, 0x961E + stage) % 4;
    for (int j = 0; j < 15; ++j) {
        const int k = prg(13, 0x9570 + j);
        const int bx = 32 * (j % 3), by = 32 * (j / 3);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Each block is 16 tile numbers in four rows of four. For k = 2, y = 9, x = 17 the
                // offset is 4 * (8 + 1) + 2 = 38.
                const u8 tile = prg(13, 0x958E + 4 * (4 * k + y / 8) + x / 8);
                const u32 a = bgtable + 16u * tile + static_cast<u32>(y % 8);
                const int bit = 7 - x % 8;
                const int c = (pattern_byte(a) >> bit & 1) | (pattern_byte(a + 8) >> bit & 1) << 1;
                // Stored as palette index + 1, since 0 means clear. Colour 0 of every palette
                // shares the backdrop, index 0; colour 3 of palette 2 gives 3 + 8 + 1 = 12.
                pic[(by + y) * VL2_MENU_W + bx + x] = static_cast<u8>(c ? c + 4 * p + 1 : 1);
            }
    }
}

// Fetches one row of an 8x8 tile, its second plane 8 bytes after the first. Two tile ranges come
// from program bank 0 instead of the pattern data: tile $12, row 3 reads $9A23 and $9A2B.
void sprite_planes(u8 tile, int fy, u8 *lo, u8 *hi) {
    if (tile >= 0x10 && tile <= 0x1F) {
        const int a = 0x9A00 + 16 * (tile - 0x10) + fy;
        *lo = prg(0, a);
        *hi = prg(0, a + 8);
    } else if (tile >= 0x90 && tile <= 0x9F) {
        const int a = 0x9900 + 16 * (tile - 0x90) + fy;
        *lo = prg(0, a);
        *hi = prg(0, a + 8);
    } else {
        *lo = vl2_tp_native_byte(16 * tile + fy);
        *hi = vl2_tp_native_byte(16 * tile + fy + 8);
    }
}

void capture_sprites(u8 *pic) {
    // Goes from the last entry to the first so that lower-numbered sprites overwrite higher ones,
    // the NES priority order.
    for (int e = 63; e >= 0; --e) {
        const u16 b = static_cast<u16>(0x200 + 4 * e);
        const int y = ram(b), x = ram(static_cast<u16>(b + 3));
        const u8 tile = ram(static_cast<u16>(b + 1)), attr = ram(static_cast<u16>(b + 2));
        for (int r = 0; r < 8; ++r) {
            const int row = y + r - 31;
            if (row < 0 || row >= VL2_MENU_H) continue;
            u8 lo, hi;
            sprite_planes(tile, (attr & 0x80) ? 7 - r : r, &lo, &hi);
            for (int k = 0; k < 8; ++k) {
                const int col = x + k - 128;
                if (col < 0 || col >= VL2_MENU_W) continue;
                const int bit = (attr & 0x40) ? k : 7 - k;
                const int c = (lo >> bit & 1) | (hi >> bit & 1) << 1;
                // Colour 0 is transparent and leaves the background. The others map to 18-32: the
                // sprite half starts at palette index 16, plus 1 for the clear value.
                if (c) pic[row * VL2_MENU_W + col] = static_cast<u8>(c + 4 * (attr % 4) + 17);
            }
        }
    }
}

void capture_palette(u8 *pal, int stage) {
    // 255 defers the background entry to the live colour at draw time; the special cases below
    // replace it with black ($0F). The sprite half is masked to 6 bits so that it stays within
    // what block_ok accepts.
    for (int i = 0; i < 16; ++i) pal[i] = 255;
    for (int i = 0; i < 16; ++i) pal[16 + i] = ram(static_cast<u16>(0x366 + i)) & 0x3F;
    const u8 r38 = ram(0x38);
    if (stage == 4 && r38 >= 3 && r38 <= 14 && r38 != 7)
        for (int i = 0; i < 16; ++i) pal[i] = 0x0F;
    if (stage == 10 && ram(0xB1) != 0) pal[5] = pal[6] = pal[7] = 0x0F;
}

// Runs the game's own menu code once per seat, with that seat's life, energies, flasks and cursor
// poked in, then converts the result. The registers are saved first and put back after the loop,
// also when it breaks off early.
void capture() {
    if (!vl2_world_ready() && !vl2_world_init()) {
        ++M.capture_failures;
        return;
    }
    int stage = vl2_coop_world_stage();
    if (stage >= 14) stage = 0;
    const u32 bgtable = cyc_render_line_bg_table(80);
    cyc_mod_cpu_regs saved;
    cyc_mod_regs(&saved);
    for (int s = 0; s < 2; ++s) {
        u8 energies[11];
        const u8 life = vl2_coop_read(s, 0x6C0), flasks = vl2_coop_read(s, 0xA7);
        for (int i = 0; i < 11; ++i) energies[i] = vl2_coop_read(s, static_cast<u32>(0x9C + i));
        if (!cyc_mod_isolate_begin()) {
            ++M.capture_failures;
            // The seat's captured flag is untouched here, so an earlier picture stays in use. A
            // failed call below clears the flag instead, and the draw then skips that seat.
            break;
        }
        poke(0x6C0, life);
        for (int i = 0; i < 11; ++i) poke(static_cast<u16>(0x9C + i), energies[i]);
        poke(0xA7, flasks);
        poke(0x52, 0x80);
        poke(0x1F, 0);
        // The game gets the list position, not the cursor number: weapon 8 on the second page
        // becomes 3.
        poke(0xFD, static_cast<u8>(position(M.cursor[s], M.page[s])));
        poke(0xFE, M.page[s]);
        cyc_mod_cpu_regs regs = saved;
        regs.a = 13;
        // The calls run in this order on one register set, and a failure stops the rest.
        const bool ok = cyc_mod_call(0xC000, &regs) && cyc_mod_call(0xD2EF, &regs) && cyc_mod_call(0x9396, &regs);
        if (!ok) {
            cyc_mod_isolate_end();
            M.captured[s] = 0;
            ++M.capture_failures;
            continue;
        }
        // Palette, tiles and sprites have to be read before the isolated scope ends, while RAM
        // still holds what the calls built for this seat.
        capture_palette(M.palette[s], stage);
        capture_background(M.picture[s], stage, bgtable);
        capture_sprites(M.picture[s]);
        M.captured[s] = 1;
        cyc_mod_isolate_end();
    }
    cyc_mod_set_regs(&saved);
}

// Pushes $C07E and hook - 1 so the game runs $C07F and comes back here.
int loop_step(u16 hook) {
    cyc_mod_cpu_regs regs;
    cyc_mod_regs(&regs);
    // Four bytes are pushed, so with S at 3 or less the pointer would wrap. The menu closes
    // instead and the stack is left as it was.
    if (regs.s <= 3) {
        close_menu();
        return 1;
    }
    const u16 back = static_cast<u16>(hook - 1);
    // A 6502 return pops the low byte first and adds 1, so addresses are stored one lower and the
    // pair at the lowest address is used first. With S = $F0 and hook $C573, $1ED-$1F0 receive 7E
    // C0 72 C5 and S becomes $EC. Both returns are consumed in each pass, so the stack does not
    // grow.
    poke(static_cast<u16>(0x100 + regs.s - 3), kLoopReturn & 0xFF);
    poke(static_cast<u16>(0x100 + regs.s - 2), kLoopReturn >> 8);
    poke(static_cast<u16>(0x100 + regs.s - 1), back & 0xFF);
    poke(static_cast<u16>(0x100 + regs.s), back >> 8);
    regs.s = static_cast<u8>(regs.s - 4);
    cyc_mod_set_regs(&regs);
    return 1;
}

// ---- Navigation ------------------------------------------------------------------------

struct Requests {
    // Gathered over both seats, so the hook refreshes the HUD or closes the menu once, after both
    // have been handled.
    bool hud = false, close = false;
};

void activate(int s, bool from_start, Requests *req) {
    const int cursor = M.cursor[s];
    if (cursor == PAGE_SWITCH) {
        // The cursor stays on the page switch, which is valid on both pages.
        M.page[s] ^= 1;
        queue_sound(kSoundStep);
    } else if (cursor == FLASK) {
        if (vl2_coop_menu_flask(s)) {
            ++M.uses[s];
            queue_sound(kSoundFlask);
            req->hud = true;
        }
    } else if (vl2_coop_menu_select(s, cursor)) {
        ++M.selections[s];
        queue_sound(kSoundStep);
        req->hud = true;
        // Closing takes a successful selection by the owner's Start. A does not close the menu,
        // nor does the other seat's Start.
        if (from_start && s == M.owner) req->close = true;
    }
}

void navigate_seat(int s, Requests *req) {
    // Fresh means held now but not on the previous pass, so a held button acts once.
    const u8 held = M.buttons[s], fresh = static_cast<u8>(held & ~M.previous[s]);
    const bool takes_part = (vl2_coop_independent() || s == M.owner) && vl2_coop_menu_ready(s);
    if (takes_part) {
        const bool up = held & BTN_UP, down = held & BTN_DOWN;
        if (fresh & BTN_START) {
            M.repeat[s] = 0;
            activate(s, true, req);
        } else if (up == down) {
            M.repeat[s] = 0;
            if (fresh & BTN_A) activate(s, false, req);
        } else {
            const u8 dir = up ? BTN_UP : BTN_DOWN;
            const bool is_new = fresh & dir;
            // A new direction moves at once and sets 24: the next 24 passes count down and the
            // 25th moves again. After that the counter is 8, so a held direction moves every 9th
            // pass.
            if (!is_new && M.repeat[s] > 0) {
                --M.repeat[s];
            } else {
                M.cursor[s] = static_cast<u8>(step(M.cursor[s], M.page[s], up ? -1 : 1));
                M.repeat[s] = is_new ? 24 : 8;
                queue_sound(kSoundStep);
            }
            // Runs after the move, so A pressed together with a direction acts on the entry just
            // reached.
            if (fresh & (BTN_A | BTN_START)) activate(s, false, req);
        }
    }
    // Updated even for a seat that takes no part, so a button it already holds is not fresh when
    // it becomes eligible.
    M.previous[s] = held;
}

int open_menu(u16 hook) {
    // Without a recorded request the current seat becomes the owner.
    const int seat = M.pending ? M.pending - 1 : vl2_coop_seat();
    M.pending = 0;
    if (!vl2_coop_menu_ready(seat)) return 1;
    M.active = 1;
    M.owner = static_cast<u8>(seat);
    ++M.opens[seat];
    for (int s = 0; s < 2; ++s) {
        const u8 w = vl2_coop_read(s, 0xA9);
        // Starts on the seat's equipped weapon, and the page follows from it: weapon 7 opens the
        // second page. A value above 11 falls back to the blaster.
        M.cursor[s] = w <= 11 ? w : 0;
        M.repeat[s] = 0;
        M.page[s] = M.cursor[s] >= 6 && M.cursor[s] <= 11;
        // Makes the Start press that opened the menu count as held already; otherwise the first
        // pass would activate the cursor's entry.
        M.previous[s] = M.buttons[s];
        vl2_weapons_clear_pending(s);
    }
    queue_sound(kSoundOpen);
    capture();
    return loop_step(hook);
}

// ---- Save block ------------------------------------------------------------------------

bool block_ok(const vl2_coop_menu_state &s) {
    if (std::memcmp(s.magic, "CM03", 4) != 0) return false;
    // A block saved with co-op on is refused while it is off, and the reverse.
    if (s.enabled != (on() ? 1 : 0)) return false;
    if (s.active > 1 || s.owner > 1 || s.pending > 2 || (s.active && s.pending)) return false;
    for (int k = 0; k < 2; ++k) {
        if (s.page[k] > 1 || s.captured[k] > 1 || s.cursor[k] > 13 || s.repeat[k] > 24) return false;
        const int c = s.cursor[k];
        // Cursor and page must agree, because the position lists differ per page; the page switch
        // fits both.
        if (c != PAGE_SWITCH) {
            if (s.page[k] == 1 && (c < 6 || c > 11)) return false;
            if (s.page[k] == 0 && !(c <= 5 || c == FLASK)) return false;
        }
        // The draw uses v - 1 as an index into 32 palette entries, so 32 is the highest usable
        // value.
        for (u8 v : s.picture[k])
            if (v > 32) return false;
        for (int i = 0; i < 32; ++i)
            if (s.palette[k][i] > 63 && !(i < 16 && s.palette[k][i] == 255)) return false;
    }
    return true;
}

void power(void *) { std::memset(&M, 0, sizeof M); }

const cyc_host_extras_table s_extras = [] {
    cyc_host_extras_table e{};
    e.power_on = power;
    e.input = vl2_coop_menu_input;
    return e;
}();

unsigned long long ull(u64 v) { return static_cast<unsigned long long>(v); }

}  // namespace

vl2_coop_menu_state &vl2_coop_menu_record() { return M; }
const cyc_host_extras_table *vl2_coop_menu_extras() { return &s_extras; }
int vl2_coop_menu_active() { return on() && M.active; }

void vl2_coop_menu_input(void *, u8 *pads) {
    if (!on() || !pads) return;
    for (int s = 0; s < 2; ++s) {
        const u8 b = reverse_bits(nes_input_seat(s + 1));
        // Seat one is checked first and its request blocks a second one, so it wins when both
        // press Start in the same frame.
        if (!M.active && !M.pending && (b & BTN_START) && !(M.buttons[s] & BTN_START) && vl2_coop_menu_ready(s))
            M.pending = static_cast<u8>(s + 1);
        M.buttons[s] = b;
    }
    if (M.active) {
        // While the menu is open the game sees no buttons; the seats are read from M.buttons
        // instead.
        pads[0] = pads[1] = 0;
    } else if (vl2_scene_get() != 1) {
        M.pending = 0;
    } else if (M.pending) {
        // Start alone is sent on the first pad, whichever seat asked, to bring the game to its
        // pause routine. It repeats until open_menu clears the request. Without a request Start is
        // masked out, so a press that raised none does not reach the game.
        pads[0] = 0x10;
    } else {
        pads[0] = static_cast<u8>(pads[0] & ~0x10);
    }
}

int vl2_coop_menu_hook(u16 address) {
    // capture() runs game code in isolation; returning 0 there keeps the hook from opening or
    // stepping the menu from within its own capture.
    if (!on() || cyc_mod_isolated()) return 0;
    if (!M.active) return open_menu(address);
    Requests req;
    for (int s = 0; s < 2; ++s) navigate_seat(s, &req);
    if (req.hud) vl2_coop_hud_capture();
    if (req.close) {
        close_menu();
        queue_sound(kSoundOpen);
        // Nothing is pushed on this path, so the loop through $C07F ends.
        return 1;
    }
    capture();
    return loop_step(address);
}

u32 vl2_coop_menu_bg_color(int index) {
    const int i = index < 0 ? 0 : index;
    // The owner's palette decides for both seats' pictures, since vl2_coop_menu_draw takes its
    // background colours from here.
    if (on() && M.active && M.captured[M.owner & 1]) {
        const u8 v = M.palette[M.owner & 1][i % 16];
        if (v != 255) return cyc_render_color_value(v);
    }
    return cyc_render_color(static_cast<u32>(i));
}

void vl2_coop_menu_draw(u32 *pixels, int width, int height, int seat) {
    if (!pixels || !on() || !M.active) return;
    if (seat == -1) seat = M.owner;
    if (seat < 0 || seat > 1 || !M.captured[seat]) return;
    // Centres the 256-pixel game screen: at width 400 left is 72 and the picture covers x 200-295.
    // A narrower target makes left negative, and the x test clips.
    const int left = (width - 256) / 2;
    for (int r = 0; r < VL2_MENU_H && r + 32 < height; ++r)
        for (int c = 0; c < VL2_MENU_W; ++c) {
            const int x = left + 128 + c;
            if (x < 0 || x >= width) continue;
            const u8 v = M.picture[seat][r * VL2_MENU_W + c];
            if (v == 0) continue;
            u32 &out = pixels[static_cast<size_t>(r + 32) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            out = v <= 16 ? vl2_coop_menu_bg_color(v - 1) : cyc_render_color_value(M.palette[seat][v - 1]);
        }
    // The second page gets a life icon when the seat's character value is non-zero. Its last
    // argument is the pixel just left of the icon, read after the picture has been painted. The
    // size tests keep that read inside the buffer.
    if (M.page[seat] == 1 && vl2_coop_character(seat) && left + 152 > 0 && left + 167 < width && height > 176)
        vl2_brask_life_icon(pixels, width, height, left + 152, 161,
                            pixels[static_cast<size_t>(161) * static_cast<size_t>(width) + left + 151]);
}

size_t vl2_coop_menu_json(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const int owner = M.owner & 1;
    const int n = std::snprintf(
        buffer, size,
        "\"coop_menu\":{\"active\":%d,\"owner\":%d,\"pending\":%d,\"cursor\":[%d,%d],\"page\":[%d,%d],"
        "\"flasks\":%d,\"capture_failures\":%llu,\"opens\":[%llu,%llu],\"uses\":[%llu,%llu],"
        "\"selections\":[%llu,%llu]}",
        vl2_coop_menu_active(), M.owner, M.pending, M.cursor[0], M.cursor[1], M.page[0], M.page[1],
        vl2_coop_read(owner, 0xA7), ull(M.capture_failures), ull(M.opens[0]), ull(M.opens[1]), ull(M.uses[0]),
        ull(M.uses[1]), ull(M.selections[0]), ull(M.selections[1]));
    if (n < 0) return 0;
    // snprintf reports the full length even when it cuts the text: 250 characters into a buffer of
    // 100 return 99.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int vl2_coop_menu_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_COOP_MENU_BLOCK) return -1;
    // The tag and the co-op flag are stamped just before the copy, because block_ok checks both
    // and a cleared record has no tag.
    std::memcpy(M.magic, "CM03", 4);
    M.enabled = on() ? 1 : 0;
    std::memcpy(buffer, &M, sizeof M);
    return VL2_COOP_MENU_BLOCK;
}

int vl2_coop_menu_valid(const void *data, unsigned length) {
    // An empty block stands for a state without co-op, so it is accepted while co-op is off; the
    // setter then clears the record.
    if (length == 0) return !on();
    if (!data || length != VL2_COOP_MENU_BLOCK) return 0;
    static vl2_coop_menu_state s;  // 30 KB: kept off the stack
    std::memcpy(&s, data, sizeof s);
    return block_ok(s);
}

int vl2_coop_menu_set(const void *data, unsigned length) {
    // Checked before anything is copied, so a refused block leaves the current record unchanged.
    if (!vl2_coop_menu_valid(data, length)) return 0;
    if (length == 0)
        std::memset(&M, 0, sizeof M);
    else
        std::memcpy(&M, data, sizeof M);
    return 1;
}

bool vl2_coop_menu_register() {
    bool ok = true;
    if (!nes_mod_register_function_entry_plugin("vl2.coop.menu", kPauseRoutine, vl2_coop_menu_hook)) {
        std::fputs("Co-op menu registration failed\n", stderr);
        ok = false;
    } else {
        // The entry plugin starts in the state co-op has at registration.
        nes_mod_set_function_hook_enabled("vl2.coop.menu", on());
    }
    if (!nes_mod_register_savestate_hook("vl2.coop.menu", vl2_coop_menu_get, vl2_coop_menu_set) ||
        !nes_mod_register_savestate_validator("vl2.coop.menu", vl2_coop_menu_valid))
        ok = false;
    return ok;
}
