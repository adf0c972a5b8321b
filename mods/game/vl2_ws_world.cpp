// The stage world model. The cartridge copy lives for the process once made;
// the shadow belongs to one stage and is emptied whenever another stage is
// synced, at reset and when a state is loaded with co-op off. Every query
// fails softly (false or -1) without a copy or outside its ranges.
#include "mods/game/vl2_ws_world.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_coop.h"

namespace {

// 128 KiB is eight 16 KiB banks, as many as stage & 7 can select, so stage lookups in an accepted
// copy stay inside it. Higher bank numbers depend on the size check in bank_read.
constexpr size_t MIN_PAYLOAD = 0x20000;
constexpr int CELLS = VL2_WORLD_COLUMNS * VL2_WORLD_ROWS;
constexpr int OFF_STAGE = 4, OFF_TILE = 8, OFF_PAL = OFF_TILE + CELLS, OFF_SEEN = OFF_PAL + CELLS;
static_assert(OFF_SEEN + VL2_WORLD_COLUMNS == VL2_WORLD_BLOCK_SIZE);

u8 *s_prg = nullptr;
size_t s_prg_size = 0;
// Advanced by reset and by vl2_world_invalidate_presentation; a sync or a restored block leaves it
// unchanged.
u64 s_gen = 0;
// Cells run column by column, at column * 30 + row. A tile or palette here counts only while its
// column's s_sh_seen flag is set.
u8 s_sh_tile[CELLS];
u8 s_sh_pal[CELLS];
u8 s_sh_seen[VL2_WORLD_COLUMNS];
i32 s_sh_stage = -1;

// Byte at CPU address $8000-$BFFF of program bank b; -1 outside.
int bank_read(int bank, int address) {
    if (!s_prg || bank < 0 || bank > 15 || address < 0x8000 || address > 0xBFFF) return -1;
    const size_t at = static_cast<size_t>(bank) * 0x4000 + static_cast<size_t>(address - 0x8000);
    return at < s_prg_size ? s_prg[at] : -1;
}

// Section table byte i of the stage's bank; $FF (end) where unreadable.
int section(int stage, int i) {
    const int v = bank_read(stage & 7, 0xB400 + i);
    return v < 0 ? 0xFF : v;
}

// True for 0x20-0x3F. The $FF that section() gives for unreadable bytes fails the test, so walks
// end there.
bool joins(int byte) { return (byte & 0xE0) == 0x20; }

bool decode(int stage, int x, int y, u8 *tile, u8 *palette) {
    if (!s_prg || y < 0 || y > 255 || stage < 0 || x < 0 || x > 0x3FFF) return false;
    const int bank = stage & 7;
    // Each screen takes 64 bytes, eight columns of eight 32-pixel blocks, stored column first. For
    // x = 0x1A8, y = 0x50 that is 64 + 5 * 8 + 2 = 106, address $856A.
    const int m = bank_read(bank, 0x8500 + (x >> 8) * 64 + ((x >> 5) & 7) * 8 + (y >> 5));
    if (m < 0) return false;
    const int qx = (x >> 4) & 1, qy = (y >> 4) & 1;
    const int k = bank_read(bank, 0x8000 + m * 4 + qx * 2 + qy);
    const int attr = bank_read(bank, 0x8400 + m);
    if (k < 0 || attr < 0) return false;
    // The four tiles of a 16-pixel quarter are numbered down, then across: x = 0x1A8, y = 0x50
    // gives 4 * k + 2. The cast keeps the low eight bits.
    if (tile) *tile = static_cast<u8>(4 * k + ((x >> 3) & 1) * 2 + ((y >> 3) & 1));
    if (palette) *palette = static_cast<u8>((attr >> (2 * (qx + 2 * qy))) & 3);
    return true;
}

// The block's checks; the stage through *stage_out.
bool block_ok(const u8 *b, unsigned size, i32 *stage_out) {
    if (!b || size != VL2_WORLD_BLOCK_SIZE || std::memcmp(b, "WT01", 4) != 0) return false;
    i32 stage;
    std::memcpy(&stage, b + OFF_STAGE, 4);
    if (stage < -1 || stage > 15) return false;
    for (int c = 0; c < VL2_WORLD_COLUMNS; ++c) {
        const u8 seen = b[OFF_SEEN + c];
        // A held column must belong to a stage, so stage -1 is accepted only with every flag
        // clear.
        if (seen > 1 || (seen && stage == -1)) return false;
    }
    for (int i = 0; i < CELLS; ++i)
        if (b[OFF_PAL + i] > 3) return false;
    *stage_out = stage;
    return true;
}

}  // namespace

int vl2_world_init() {
    const size_t size = cyc_mod_copy_cart_payload(nullptr, 0);
    if (size < MIN_PAYLOAD) return 0;
    // Released only after the size check: a payload that is too small keeps the earlier copy,
    // while a failed allocation or copy leaves the model not ready.
    vl2_world_release();
    u8 *copy = static_cast<u8 *>(std::malloc(size));
    if (!copy) return 0;
    if (cyc_mod_copy_cart_payload(copy, size) != size) {
        std::free(copy);
        return 0;
    }
    s_prg = copy;
    s_prg_size = size;
    return 1;
}

int vl2_world_ready() { return s_prg != nullptr; }

void vl2_world_release() {
    std::free(s_prg);
    s_prg = nullptr;
    s_prg_size = 0;
}
u64 vl2_world_generation() { return s_gen; }
void vl2_world_invalidate_presentation() { ++s_gen; }

void vl2_world_reset() {
    std::memset(s_sh_seen, 0, sizeof s_sh_seen);
    std::memset(s_sh_tile, 0, sizeof s_sh_tile);
    std::memset(s_sh_pal, 0, sizeof s_sh_pal);
    s_sh_stage = -1;
    ++s_gen;
}

void vl2_world_sync(int stage, int x) {
    if (stage != s_sh_stage) {
        s_sh_stage = stage;
        // Clearing the flags is enough, because the old stage's tiles and palettes cannot be
        // reached without them.
        std::memset(s_sh_seen, 0, sizeof s_sh_seen);
    }
    for (int i = 0; i < 32; ++i) {
        const int wx = x + 8 * i;
        if (wx < 0 || wx >= VL2_WORLD_COLUMNS * 8) continue;
        const int c = wx >> 3;
        // Bit 8 of world x picks the nametable, so even screens read $2000 and odd ones $2400.
        // World x 296 is column 37, read from column 5 of $2400.
        const u32 base = (wx & 0x100) ? 0x2400 : 0x2000;
        for (int r = 0; r < VL2_WORLD_ROWS; ++r) {
            s_sh_tile[c * 30 + r] = static_cast<u8>(cyc_render_nametable(base + (c & 31) + 32 * r));
            const int attr = cyc_render_nametable(base + 0x3C0 + (c & 31) / 4 + 8 * (r / 4));
            // An attribute byte covers 4×4 tiles with two bits per 2×2 group. Column 6, row 3
            // shifts by 4 + 2 = 6 and takes the top two bits.
            s_sh_pal[c * 30 + r] = static_cast<u8>((attr >> (4 * ((r >> 1) & 1) + 2 * ((c >> 1) & 1))) & 3);
        }
        s_sh_seen[c] = 1;
    }
}

bool vl2_world_tile(int stage, int x, int y, u8 *tile, u8 *palette) { return decode(stage, x, y, tile, palette); }

bool vl2_world_tile_screen(int stage, int screen, int x, int y, u8 *tile, u8 *palette) {
    return decode(stage, screen * 256 + (x & 255), y, tile, palette);
}

bool vl2_world_shadow_tile(int stage, int x, int y, u8 *tile, u8 *palette) {
    const int c = x >> 3, r = y >> 3;
    // The range tests must come before s_sh_seen[c], which they keep inside the array.
    if (stage == s_sh_stage && x >= 0 && c < VL2_WORLD_COLUMNS && y >= 0 && r < VL2_WORLD_ROWS && s_sh_seen[c]) {
        if (tile) *tile = s_sh_tile[c * 30 + r];
        if (palette) *palette = s_sh_pal[c * 30 + r];
        return true;
    }
    return decode(stage, x, y, tile, palette);
}

void vl2_world_component(int stage, int i, int first, int last, int *first_out, int *last_out) {
    int f = first, l = last;
    if (s_prg && i >= 0 && i <= 1008) {
        // An entry's join bits link it to the entry after it, and its low five bits hold its width
        // in screens less one. A previous entry of 0x22 moves first from 10 to 7.
        for (int j = i - 1; j >= 0 && joins(section(stage, j)); --j) f -= (section(stage, j) & 0x1F) + 1;
        if (joins(section(stage, i))) {
            int k = i;
            for (;;) {
                // The end marker must be caught before the addition, or $FF would count as 32 more
                // screens.
                if (k == 1008 || section(stage, k + 1) == 0xFF) break;
                l += (section(stage, k + 1) & 0x1F) + 1;
                ++k;
                // The section just added belongs to the run even if it does not join onward. From
                // 0x21 covering screens 0-1, following entries 0x20 and 0x03 extend last to 2,
                // then 6.
                if (!joins(section(stage, k))) break;
            }
        }
    }
    // Each end falls back on its own, so one may be widened while the other keeps its input value.
    if (first_out) *first_out = f >= 0 ? f : first;
    if (last_out) *last_out = l < 64 ? l : last;
}

bool vl2_world_vertical_target(int stage, int i, int direction, int screen, int first, int last, int *first_out,
                               int *last_out, int *screen_out) {
    // The limit keeps i + 1 within 1023, address $B7FF.
    if (!s_prg || i < 0 || i > 1022) return false;
    const int mark = direction == 1 ? 0x40 : 0x80;
    if (screen == first && i > 0 && (section(stage, i - 1) & mark)) {
        // With first 10 and a previous entry of 0x42, the target is screens 7-9, entered at 9. The
        // outputs are written even when the range is refused, so callers must check the result.
        const int f = first - 1 - (section(stage, i - 1) & 0x1F);
        if (first_out) *first_out = f;
        if (last_out) *last_out = first - 1;
        if (screen_out) *screen_out = screen - 1;
        return f >= 0;
    }
    const int next = section(stage, i + 1);
    // Going forward tests neither direction nor mark. In a one-screen section the backward case
    // above wins when its mark is set.
    if (next >= 1 && next <= 254 && screen == last) {
        const int l = last + 1 + (next & 0x1F);
        if (first_out) *first_out = last + 1;
        if (last_out) *last_out = l;
        if (screen_out) *screen_out = screen + 1;
        return l < 64;
    }
    return false;
}

bool vl2_world_vertical_arrived(int stage, int i, int direction, int screen, int first, int last, int *first_out,
                                int *last_out) {
    if (!s_prg || i < 0 || i > 1022) return false;
    if (direction == 3) {
        const int next = section(stage, i + 1);
        // Here screen has already moved past the old section, while i, first and last still
        // describe that section.
        if (screen != last + 1 || next < 1 || next > 254) return false;
        const int l = last + 1 + (next & 0x1F);
        if (first_out) *first_out = last + 1;
        if (last_out) *last_out = l;
        return l < 64;
    }
    if (screen != first - 1 || i <= 0) return false;
    const int f = screen - (section(stage, i - 1) & 0x1F);
    if (last_out) *last_out = screen;
    if (first_out) *first_out = f;
    return f >= 0;
}

// A negative stage is refused first, since -1 & 7 would select bank 7.
int vl2_world_bank_byte(int stage, int address) { return stage < 0 ? -1 : bank_read(stage & 7, address); }
int vl2_world_prg_byte(int bank, int address) { return bank_read(bank, address); }

int vl2_view_left(int cam, int w, int left, int right, int *native_x0) {
    const int span = right - left;
    int l;
    if (w < span) {
        // Centres the native picture, then clamps to the extent. With w = 400 and cam = 512 the
        // margin is 72 and the edge 440, if the extent allows it.
        l = cam - (w - 256) / 2;
        if (l < left) l = left;
        if (l > right - w) l = right - w;
    } else {
        l = left - (w - span) / 2;
    }
    int x0 = cam - l;
    // The whole native picture must fit, so the view moves with the camera when the extent would
    // cut it. This needs w of at least 256; at 400 the offset stays within 0-144.
    if (x0 < 0) {
        x0 = 0;
        l = cam;
    } else if (x0 >= w - 255) {
        x0 = w - 256;
        l = cam - x0;
    }
    if (native_x0) *native_x0 = x0;
    return l;
}

int vl2_world_block_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_WORLD_BLOCK_SIZE) return -1;
    u8 *b = static_cast<u8 *>(buffer);
    std::memset(b, 0, VL2_WORLD_BLOCK_SIZE);
    std::memcpy(b, "WT01", 4);
    i32 stage = -1;
    // With co-op off the block keeps its full size but holds stage -1 and no columns, which
    // block_ok accepts, so loading it empties the shadow.
    if (vl2_coop_enabled()) {
        stage = s_sh_stage;
        std::memcpy(b + OFF_TILE, s_sh_tile, CELLS);
        std::memcpy(b + OFF_PAL, s_sh_pal, CELLS);
        std::memcpy(b + OFF_SEEN, s_sh_seen, VL2_WORLD_COLUMNS);
    }
    std::memcpy(b + OFF_STAGE, &stage, 4);
    return VL2_WORLD_BLOCK_SIZE;
}

int vl2_world_block_valid(const void *buffer, unsigned size) {
    i32 stage;
    return block_ok(static_cast<const u8 *>(buffer), size, &stage);
}

int vl2_world_block_set(const void *buffer, unsigned size) {
    const u8 *b = static_cast<const u8 *>(buffer);
    i32 stage;
    // Everything is checked before the first copy, so a refused block leaves the shadow untouched.
    if (!block_ok(b, size, &stage)) return 0;
    s_sh_stage = stage;
    std::memcpy(s_sh_tile, b + OFF_TILE, CELLS);
    std::memcpy(s_sh_pal, b + OFF_PAL, CELLS);
    std::memcpy(s_sh_seen, b + OFF_SEEN, VL2_WORLD_COLUMNS);
    return 1;
}

bool vl2_world_register_state() {
    return nes_mod_register_savestate_hook("vl2.world", vl2_world_block_get, vl2_world_block_set) &&
           nes_mod_register_savestate_validator("vl2.world", vl2_world_block_valid);
}

int vl2_world_shadow_stage() { return s_sh_stage; }
bool vl2_world_shadow_seen(int column) {
    return column >= 0 && column < VL2_WORLD_COLUMNS && s_sh_seen[column] != 0;
}
