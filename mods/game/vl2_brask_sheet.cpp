// Brask's sheet and drawing. The sheet (one supported revision: its size
// and CRC-32) and the jump picture decode to RGBA; two key colours are
// transparent, at most six sprite colours are numbered in order of
// discovery (0-2 sub-palette 0, 3-5 sub-palette 1). The 33 pose cells are
// cut into distinct 2-bit tiles (pool ids 40 + k) and entries {dx, dy, id,
// sub-palette}; the 16x16 head is one more pose. Drawing writes a pose into
// the game's sprite buffer ($0200, index $06) and the sprite collection;
// the colours follow the weapon and the charged-shot flash.
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>

#include "cyc/cyc_mod.h"
#include "cyc/cyc_video.h"
#include "platform/qarn_file_open.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_ws_sprites.h"
#include "net/services/qnet_sha256.h"
#include "net/services/qhash_crc32.h"

// Decodes the two pictures, cuts them into shared 8x8 tiles and lists of placed entries, and
// answers drawing and colour requests from those tables. Loading fills the static arrays in a
// fixed order: the poses, which number the sheet colours, then the head, then the tile pool. Each
// draw picks a pose from the game's memory, places it against the camera and emits its entries,
// either into the sprite buffer or only into the wide view. Tiles hold colour numbers, not
// colours, so the weapon and flash rules apply when a colour is asked for and need no recutting.
extern const char vl2_brask_sheet_png[];
extern const char vl2_brask_jump_png[];

namespace {

// anchor is the column that lands on the object's x, 0 meaning half the width. yoff lowers the
// picture, whose bottom row ends up at the object's y + yoff + 10 whatever its height.
struct Rect {
    int x, y, w, h, anchor, yoff;
};
// Pose cells; pose 15 is cut from the jump picture.
constexpr Rect RECTS[VL2_BRASK_POSES] = {
    {60, 270, 24, 32, 0, 1},   {85, 270, 24, 32, 0, 1},   {110, 270, 24, 32, 0, 1}, {135, 270, 24, 32, 0, 1},
    {160, 270, 32, 32, 0, 0},  {51, 336, 32, 32, 0, 6},   {193, 270, 32, 32, 0, 1}, {226, 270, 24, 32, 0, 1},
    {251, 278, 32, 24, 0, 1},  {317, 270, 32, 32, 20, 8}, {350, 270, 32, 32, 0, 1}, {383, 278, 32, 24, 0, 1},
    {416, 270, 32, 32, 0, 1},  {284, 270, 32, 32, 21, 1}, {284, 270, 32, 32, 21, 1}, {0, 0, 26, 29, 13, 6},
    {67, 303, 24, 32, 0, 0},   {67, 303, 24, 32, 0, 0},   {99, 303, 26, 32, 19, 0}, {132, 303, 26, 32, 19, 0},
    {1, 311, 32, 24, 0, 3},    {2, 270, 6, 32, 0, 0},     {35, 270, 24, 32, 0, 0},  {9, 270, 25, 32, 0, 0},
    {165, 303, 24, 32, 0, 0},  {165, 303, 24, 32, 0, 0},  {193, 303, 30, 32, 15, 1}, {223, 303, 32, 29, 17, 0},
    {256, 303, 32, 32, 15, 0}, {289, 303, 32, 32, 15, 0}, {322, 303, 32, 32, 15, 0}, {110, 270, 24, 32, 0, 1},
    {135, 270, 24, 32, 0, 1}};
constexpr int SHEET_W = 466, SHEET_H = 602, JUMP_W = 26, JUMP_H = 29, MAX_ENTRIES = 40;

struct Pose {
    int count, width, height;
    vl2_brask_entry e[MAX_ENTRIES];
};

// The place in this list is what the tiles store: index 4 is sub-palette 4 / 3 = 1, pixel value 4
// % 3 + 1 = 2. Reordering the list after the cut would recolour the tiles.
u32 s_colors[6];
int s_ncolors = 0;
// Bytes 0-7 hold the low bit of each row's pixels and bytes 8-15 the high bit, with bit 7
// leftmost.
u8 s_tiles[VL2_BRASK_MAX_TILES][16];
int s_ntiles = 0;
Pose s_poses[VL2_BRASK_POSES];
u32 s_life_head[256];
u32 s_head_colors[6];
int s_nhead = 0;
Pose s_head_pose;
u8 s_source_hash[32];
bool s_loaded = false;

u8 ram(u16 a) { return cyc_mod_peek(a); }

void fail(char *error, size_t size, const char *text) {
    if (error && size) std::snprintf(error, size, "%s", text);
}

// Ignores the picture's own alpha and forces $FF, so transparency in the sheet comes from the key
// colours alone.
u32 rgb_at(const u8 *rgba, int w, int x, int y) {
    const u8 *p = rgba + 4 * (static_cast<size_t>(y) * w + x);
    return 0xFF000000u | static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2];
}

// The tile's index among s_tiles (appended when new), -1 when full.
int tile_index(const u8 tile[16]) {
    for (int k = 0; k < s_ntiles; ++k)
        if (std::memcmp(s_tiles[k], tile, 16) == 0) return k;
    if (s_ntiles >= VL2_BRASK_MAX_TILES) return -1;
    std::memcpy(s_tiles[s_ntiles], tile, 16);
    return s_ntiles++;
}

// A colour's index in the list (appended when new), -1 past six.
int colour_index(u32 *list, int *count, u32 c) {
    for (int i = 0; i < *count; ++i)
        if (list[i] == c) return i;
    if (*count >= 6) return -1;
    list[*count] = c;
    return (*count)++;
}

int dist2(u32 a, u32 b) {
    const int dr = static_cast<int>(a >> 16 & 255) - static_cast<int>(b >> 16 & 255);
    const int dg = static_cast<int>(a >> 8 & 255) - static_cast<int>(b >> 8 & 255);
    const int db = static_cast<int>(a & 255) - static_cast<int>(b & 255);
    return dr * dr + dg * dg + db * db;
}

// A pixel source for cutting: the colour index at (column, row) of a pose
// rectangle, -2 transparent, -1 failure.
struct Cut {
    const u8 *sheet;
    const u8 *jump;
    u32 key1, key2;
    int colour(int pose, int col, int row) const {
        if (pose == 15) {
            const u8 *p = jump + 4 * (row * JUMP_W + col);
            if (p[3] == 0) return -2;
            const u32 c = 0xFF000000u | static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2];
            // The jump picture adds no colours; each pixel takes the nearest one already numbered,
            // so poses 0-14 must be cut first. The squared distance must be 12 or less: off by 2
            // in all three channels passes (4 + 4 + 4), off by 3 and 2 in two channels does not (9
            // + 4 = 13).
            int best = -1, best_d = 13;
            for (int i = 0; i < s_ncolors; ++i) {
                const int d = dist2(c, s_colors[i]);
                if (d < best_d) best = i, best_d = d;
            }
            return best;
        }
        const Rect &r = RECTS[pose];
        // Rows 20 and down of poses 0-3 come from the cell of pose 0, so the legs hold still while
        // these poses alternate. Poses 31 and 32 use the cells of 2 and 3 but keep those cells'
        // own legs.
        const bool legs = pose <= 3 && row >= 20;
        const u32 c = rgb_at(sheet, SHEET_W, (legs ? 60 : r.x) + col, (legs ? 270 : r.y) + row);
        if (c == key1 || c == key2) return -2;
        return colour_index(s_colors, &s_ncolors, c);
    }
};

// Cuts pose p into s_poses[p]; false on any layout failure.
bool cut_pose(const Cut &cut, int p) {
    const Rect &r = RECTS[p];
    Pose &pose = s_poses[p];
    pose = Pose{0, r.w, r.h, {}};
    const int anchor = r.anchor ? r.anchor : r.w / 2;
    // A tile can carry the three colours of one sub-palette, so an 8x8 square with colours of both
    // is cut twice and gives two entries at the same place.
    for (int sub = 0; sub < 2; ++sub)
        for (int top = 0; top < r.h; top += 8)
            for (int left = 0; left < r.w; left += 8) {
                u8 tile[16] = {};
                bool used = false;
                for (int row = 0; row < 8 && top + row < r.h; ++row)
                    for (int col = 0; col < 8 && left + col < r.w; ++col) {
                        const int u = cut.colour(p, left + col, top + row);
                        if (u == -2) continue;
                        if (u < 0) return false;
                        // Tested after the lookup, so colours of the other sub-palette still get
                        // their number on the first pass.
                        if (u / 3 != sub) continue;
                        // Value 0 stays free for transparent, hence 1 to 3; v = 2 in column 2 sets
                        // only bit 5 of the high-bit byte, tile[8 + row].
                        const int v = u % 3 + 1;
                        tile[row] |= static_cast<u8>((v & 1) << (7 - col));
                        tile[8 + row] |= static_cast<u8>((v >> 1) << (7 - col));
                        used = true;
                    }
                if (!used) continue;
                const int k = tile_index(tile);
                if (k < 0 || pose.count >= MAX_ENTRIES) return false;
                // Pose 0 (24x32, anchor 12, yoff 1) puts its top left tile at dx = 0 - 12 = -12
                // and dy = 1 + 0 + 11 - 32 = -20.
                pose.e[pose.count++] = {static_cast<i16>(left - anchor), static_cast<i16>(r.yoff + top + 11 - r.h),
                                        static_cast<u16>(VL2_BRASK_TILE_BASE + k), static_cast<u8>(sub)};
            }
    return true;
}

bool cut_head(const u8 *sheet, u32 key1, u32 key2) {
    s_nhead = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const u32 c = rgb_at(sheet, SHEET_W, 274 + x, 197 + y);
            s_life_head[y * 16 + x] = (c == key1 || c == key2) ? 0 : c;
        }
    // Numbers all head colours in a list of their own and refuses a seventh; the lookups in the
    // second loop therefore find their colour every time and need no check.
    for (u32 c : s_life_head)
        if (c && colour_index(s_head_colors, &s_nhead, c) < 0) return false;
    s_head_pose = Pose{0, 16, 16, {}};
    for (int sub = 0; sub < 2; ++sub)
        for (int top = 0; top < 16; top += 8)
            for (int left = 0; left < 16; left += 8) {
                u8 tile[16] = {};
                bool used = false;
                for (int row = 0; row < 8; ++row)
                    for (int col = 0; col < 8; ++col) {
                        const u32 c = s_life_head[(top + row) * 16 + left + col];
                        if (!c) continue;
                        const int u = colour_index(s_head_colors, &s_nhead, c);
                        if (u / 3 != sub) continue;
                        const int v = u % 3 + 1;
                        tile[row] |= static_cast<u8>((v & 1) << (7 - col));
                        tile[8 + row] |= static_cast<u8>((v >> 1) << (7 - col));
                        used = true;
                    }
                if (!used) continue;
                const int k = tile_index(tile);
                if (k < 0) return false;
                s_head_pose.e[s_head_pose.count++] = {static_cast<i16>(left - 8), static_cast<i16>(top - 8),
                                                      static_cast<u16>(VL2_BRASK_TILE_BASE + k),
                                                      static_cast<u8>(sub)};
            }
    return true;
}

void source_hash(const u8 *sheet, size_t sheet_size, const u8 *jump, size_t jump_size) {
    u8 both[64];
    qnet_sha256_compute(sheet, sheet_size, both);
    qnet_sha256_compute(jump, jump_size, both + 32);
    qnet_sha256_compute(both, sizeof both, s_source_hash);
}

struct Pixels {
    u8 *p = nullptr;
    ~Pixels() { stbi_image_free(p); }
};

bool is_black(u32 c) { return (c & 0xFFFFFF) == 0; }
bool is_grey(u32 c) { return vl2_brask_is_grey(c); }
bool is_red(u32 c) { return vl2_brask_is_red(c); }

// The charged-shot and weapon rule for one sheet colour c.
u32 weapon_color(u32 c, int weapon, int charge, const u32 w[3]) {
    const bool teleport_normal = vl2_brask_teleporting() && !vl2_brask_state().selected;
    const bool on = vl2_brask_available();
    if (weapon != 0 || teleport_normal) {
        if (is_black(c)) return w[0];
        if (is_grey(c)) return w[1];
        if (is_red(c)) return w[2];
        if (!on || weapon != 0) return c;
    }
    if (!on || !vl2_bp_charge_flash() || charge <= 31) return c;
    // For charge 32-91 black alternates with bit 1 of the counter: 34 and 35 flash, 36 and 37 do
    // not.
    if (charge <= 91) return is_black(c) && (charge & 2) ? cyc_render_color_value(0x04) : c;
    static constexpr int PHASE[4] = {0, 1, 2, 1};
    // From 92 on the phase changes every two counts: 92 gives 46 & 3 = 2 and phase 2, 94 gives
    // phase 1, and 96 gives phase 0, where every colour stays plain.
    const int phase = PHASE[(charge >> 1) & 3];
    if (is_black(c)) return phase == 1 ? cyc_render_color_value(0x04) : phase == 2 ? cyc_render_color_value(0x18) : c;
    if (phase == 2 && is_red(c)) return cyc_render_color_value(0x28);
    if (phase == 2 && is_grey(c)) return cyc_render_color_value(0x39);
    return c;
}

void live_weapon_colors(u32 w[3]) {
    for (int i = 0; i < 3; ++i) w[i] = cyc_render_color(static_cast<u32>(17 + i));
}

}  // namespace

bool vl2_brask_is_grey(u32 c) {
    const u32 r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
    return r == g && g == b && r >= 33 && r <= 239;
}
bool vl2_brask_is_red(u32 c) {
    const u32 r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
    return r > 64 && g + b < r;
}

const u8 *vl2_brask_builtin_sheet(size_t *size) {
    if (size) *size = VL2_BRASK_SHEET_SIZE;
    return reinterpret_cast<const u8 *>(vl2_brask_sheet_png);
}
const u8 *vl2_brask_builtin_jump(size_t *size) {
    if (size) *size = VL2_BRASK_JUMP_SIZE;
    return reinterpret_cast<const u8 *>(vl2_brask_jump_png);
}

// Checks run from cheap to costly, and no table changes until both pictures are decoded and
// measured, so a file refused up to there leaves the earlier sheet in use. After that the old
// tables are overwritten in place and a failure cannot bring them back.
bool vl2_brask_load_images(const u8 *sheet, size_t sheet_size, const u8 *jump, size_t jump_size, u32 identity,
                           char *error, size_t size) {
    if (sheet_size != VL2_BRASK_SHEET_SIZE) return fail(error, size, "Unsupported character sheet size"), false;
    if (qhash_crc32(sheet, sheet_size) != identity)
        return fail(error, size, "Unsupported character PNG revision"), false;
    int w = 0, h = 0, n = 0;
    Pixels img, jmp;
    img.p = stbi_load_from_memory(sheet, static_cast<int>(sheet_size), &w, &h, &n, 4);
    if (!img.p || w != SHEET_W || h != SHEET_H)
        return fail(error, size, "Unsupported or invalid character PNG"), false;
    jmp.p = stbi_load_from_memory(jump, static_cast<int>(jump_size), &w, &h, &n, 4);
    if (!jmp.p || w != JUMP_W || h != JUMP_H) return fail(error, size, "Invalid bundled jumping pose"), false;

    s_loaded = false;
    s_ntiles = s_ncolors = s_nhead = 0;
    std::memset(s_poses, 0, sizeof s_poses);
    // Two pixels of the sheet itself supply the transparent colours: the one at (465, 269) and the
    // top left corner of pose 0's cell.
    const Cut cut{img.p, jmp.p, rgb_at(img.p, SHEET_W, 465, 269), rgb_at(img.p, SHEET_W, 60, 270)};
    bool ok = true;
    for (int p = 0; ok && p < VL2_BRASK_POSES; ++p) ok = cut_pose(cut, p);
    ok = ok && s_ncolors == 6 && cut_head(img.p, cut.key1, cut.key2);
    if (!ok) {
        s_ntiles = 0;
        std::memset(s_poses, 0, sizeof s_poses);
        vl2_brask_sheet_lost();
        return fail(error, size, "Unsupported character sheet palette or layout"), false;
    }
    // Reached only after every cut succeeded, so a failed layout leaves the pool's tiles as they
    // were.
    for (int k = 0; k < s_ntiles; ++k) vl2_tp_define(VL2_BRASK_TILE_BASE + k, s_tiles[k]);
    source_hash(sheet, sheet_size, jump, jump_size);
    s_loaded = true;
    return true;
}

bool vl2_brask_load(const char *path, char *error, size_t size) {
    size_t jump_size = 0, sheet_size = 0;
    const u8 *jump = vl2_brask_builtin_jump(&jump_size);
    if (!path || !*path) {
        const u8 *sheet = vl2_brask_builtin_sheet(&sheet_size);
        return vl2_brask_load_images(sheet, sheet_size, jump, jump_size, VL2_BRASK_IDENTITY, error, size);
    }
    std::FILE *f = qarn_file_open_read(path, "rb");
    if (!f) return fail(error, size, "Cannot open the character PNG"), false;
    // One byte more than the supported size tells a larger file apart.
    static u8 buffer[VL2_BRASK_SHEET_SIZE + 1];
    const size_t got = std::fread(buffer, 1, sizeof buffer, f);
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error) return fail(error, size, "Cannot open the character PNG"), false;
    return vl2_brask_load_images(buffer, got, jump, jump_size, VL2_BRASK_IDENTITY, error, size);
}

bool vl2_brask_loaded() { return s_loaded; }

bool vl2_brask_source_hash(u8 out[32]) {
    if (!s_loaded) return false;
    std::memcpy(out, s_source_hash, 32);
    return true;
}

// entries points into the static pose, so the next load changes what it shows; do not keep it
// across loads. With no sheet loaded the count is 0 and entries is null.
vl2_brask_pose_info vl2_brask_pose_at(int pose) {
    const Pose *p = pose == -1 ? &s_head_pose : (pose >= 0 && pose < VL2_BRASK_POSES) ? &s_poses[pose] : nullptr;
    if (!p || !s_loaded) return {0, 0, 0, nullptr};
    return {p->count, p->width, p->height, p->e};
}
int vl2_brask_color_count() { return s_ncolors; }
u32 vl2_brask_sheet_color(int index) { return index >= 0 && index < s_ncolors ? s_colors[index] : 0; }
int vl2_brask_tile_count() { return s_ntiles; }

// ---- Pose choice and drawing ---------------------------------------------------

int vl2_brask_body_pose() {
    static constexpr int STEP[4] = {0, 1, 2, 1};
    if (vl2_brask_teleporting()) return 21;
    const u8 type = ram(0x400), state = ram(0x2C), frame = ram(0x6A0), timer = ram(0x680);
    const u8 shooting_state = ram(0x3D), weapon = ram(0xA9);
    const bool shooting = shooting_state != 0, shooting_weapon = shooting_state == 3 && weapon != 0;
    const int blink = (ram(0x1C) >> 3) & 1, step = STEP[frame & 3];
    if (type == 0x1A || type == 0x26) {
        if (frame == 0) return 21;
        // At timer 0 the frame counts as the one before: type $1A at frame 2 gives d = 1 and pose
        // 23, while with the timer running d = 2 and pose 22. The two types show this pair in
        // opposite order.
        const int d = timer == 0 ? frame - 1 : frame;
        if (d == 1) return type == 0x1A ? 23 : 22;
        if (d == 2) return type == 0x1A ? 22 : 23;
        return 21;
    }
    if (state == 0 || state == 1) return 21;
    if (state == 2) {
        if (type != 0x18) return 5;
        // Hidden at frames 0, 3 and 6 while the timer runs; at timer 0 the pattern lags by one,
        // hidden at 0, 1, 4 and 7.
        if (timer != 0) return frame % 3 == 0 ? -1 : 5;
        return (frame == 0 || (frame - 1) % 3 == 0) ? -1 : 5;
    }
    if (vl2_bp_slide_on() && vl2_slide_active()) return 20;
    if (state == 9 || state == 10) {
        if (shooting) return shooting_state == 3 ? 19 : 18;
        return state == 10 ? 24 : 16;
    }
    if (state == 6) {
        if (shooting) return shooting_weapon ? 27 : 9;
        return vl2_brask_shield_up() ? 4 : 15;
    }
    if ((state == 4 || state == 5) && shooting_weapon) return (weapon == 7 || state == 4) ? 26 : 28 + step;
    if (state == 4) return shooting ? 13 : 31 + blink;
    if (state == 5) return shooting ? 10 + step : 6 + step;
    if (shooting_weapon) return 26;
    if (shooting) return 13 + blink;
    return (ram(0x1C) >> 3) & 3;
}

namespace {

struct Placement {
    int base_x, base_y;
    bool mirrored;
};

Placement place(int slot, bool player) {
    const int obj_x = ram(static_cast<u16>(0x440 + slot)) << 8 | ram(static_cast<u16>(0x460 + slot));
    const int cam = ram(0x20) << 8 | ram(0x1F);
    int x = obj_x - cam;
    // Both positions are 16-bit, so x $0210 against camera $01F0 gives 32. While $37 is non-zero
    // the player's result wraps into 0-255, and -8 becomes 248.
    if (player && ram(0x37) != 0) x &= 0xFF;
    int y = ram(static_cast<u16>(0x4A0 + slot));
    bool mirrored = false;
    if (player) {
        const int t = vl2_brask_state().teleport;
        // Steps 1-16 lift the player 16 pixels at a time from 0 to -240, and steps 17-32 bring him
        // back from -240 to 0.
        if (t) y += t <= 16 ? (1 - t) * 16 : (t - 32) * 16;
        const u8 state = ram(0x2C);
        // States 9 and 10 take the side from the frame's low bit unless he is shooting; otherwise
        // bit 6 of $0420 decides.
        mirrored = ((state == 9 || state == 10) && ram(0x3D) == 0) ? (ram(0x6A0) & 1) : (ram(0x420) & 0x40);
    }
    return {x, y, mirrored};
}

const Pose *pose_ptr(int pose) {
    if (pose == -1) return &s_head_pose;
    return pose >= 0 && pose < VL2_BRASK_POSES ? &s_poses[pose] : nullptr;
}

}  // namespace

// Reads the registers first and writes them back with only the carry changed, which is how the
// result reaches the game's code. The buffer position in $06 carries on from sprites already
// written and is stored again at the end. An unknown pose returns true and leaves both alone.
bool vl2_brask_draw_pose(int pose, int slot, bool player, int pickup_bits) {
    const Pose *p = pose_ptr(pose);
    if (!p) return true;
    const Placement at = place(slot, player);
    cyc_mod_cpu_regs regs;
    cyc_mod_regs(&regs);
    int index = ram(0x06);
    bool full = false;
    for (int i = 0; i < p->count; ++i) {
        const vl2_brask_entry &e = p->e[i];
        const int y = at.base_y + e.dy;
        if (y < 0 || y > 238) continue;
        // Mirrors about the object's x, less the tile's 8 pixels: at base 100 and dx -12 the tile
        // moves from 88 to 104.
        const int x = at.mirrored ? at.base_x - e.dx - 8 : at.base_x + e.dx;
        const int attr = e.sub | (at.mirrored ? 0x40 : 0);
        const int tile = vl2_tp_id(e.tile);
        int part;
        if (x >= 0 && x <= 255) {
            // A sprite takes four bytes, so 252 is the last start that fits in $0200-$02FF.
            if (index > 252) {
                full = true;
                break;
            }
            const u16 a = static_cast<u16>(0x200 + index);
            cyc_mod_poke(a, static_cast<u8>(y));
            cyc_mod_poke(static_cast<u16>(a + 1), static_cast<u8>(tile));
            cyc_mod_poke(static_cast<u16>(a + 2), static_cast<u8>(attr));
            cyc_mod_poke(static_cast<u16>(a + 3), static_cast<u8>(x));
            part = vl2_sprites_add_native(x, y, tile, attr, index / 4, i);
            vl2_tp_note(e.tile, index / 4, part);
            index += 4;
        } else {
            // Beyond the 256-pixel picture the part goes to the sprite collection alone and uses
            // no buffer space.
            part = vl2_sprites_add_native(x, y, tile, attr, -1, i);
            if (part >= 0) vl2_tp_note(e.tile, -1, part);
        }
        vl2_sprites_mark_character(part, e.tile);
        if (pickup_bits) vl2_sprites_mark_pickup(part, pickup_bits);
    }
    cyc_mod_poke(0x06, static_cast<u8>(index));
    // An index of 256 counts as full although the last sprite was written, since $06 has just
    // wrapped to 0.
    if (full || index >= 256) {
        vl2_sprites_character_overflow(slot);
        regs.p |= 1;
    } else {
        regs.p &= static_cast<u8>(~1);
    }
    cyc_mod_set_regs(&regs);
    return !(full || index >= 256);
}

bool vl2_brask_draw() {
    if (!vl2_brask_available() || !vl2_brask_composing() || !s_loaded || vl2_scene_get() != 1 || ram(0x2B) != 0)
        return false;
    const int pose = vl2_brask_body_pose();
    // -1 means hidden here, but vl2_brask_draw_pose would take it for the head.
    if (pose < 0) return false;
    vl2_brask_draw_pose(pose, 0, true, 0);
    return true;
}

namespace {

int add_extra(int pose, int slot, int base_x, bool player, int pickup_bits) {
    const Pose *p = pose_ptr(pose);
    if (!p) return 0;
    // Only y and the mirroring are used from this; the caller's base_x replaces the x.
    Placement at = place(slot, player);
    for (int i = 0; i < p->count; ++i) {
        const vl2_brask_entry &e = p->e[i];
        const int y = at.base_y + e.dy;
        if (y < 0 || y > 238) continue;
        const int x = at.mirrored ? base_x - e.dx - 8 : base_x + e.dx;
        const int attr = e.sub | (at.mirrored ? 0x40 : 0);
        const int part = vl2_sprites_character_extra(x, y, vl2_tp_id(e.tile), attr, slot);
        if (part < 0) continue;
        vl2_tp_note(e.tile, -1, part);
        vl2_sprites_mark_character(part, e.tile);
        if (pickup_bits) vl2_sprites_mark_pickup(part, pickup_bits);
    }
    return 1;
}

}  // namespace

int vl2_brask_extra(int slot, int x) {
    if (!s_loaded) return 0;
    if (slot == 0) {
        if (!vl2_brask_available() || !vl2_brask_composing()) return 0;
        const int pose = vl2_brask_body_pose();
        if (pose < 0) return 0;
        return add_extra(pose, 0, x, true, 0);
    }
    if (slot >= 16 && slot <= 31) {
        if (const int marks = vl2_brask_head_marks(slot)) return add_extra(-1, slot, x, false, marks);
        return 0;
    }
    return vl2_charge_kind(slot) && vl2_charge_extra(slot, x) ? 1 : 0;
}

// ---- Colours -------------------------------------------------------------------

u32 vl2_brask_color_values(int sub, int colour, int weapon, int charge, const u32 weapon_colors[3]) {
    if (sub < 0 || sub > 1 || colour < 1 || colour > 3) return 0;
    const int u = sub * 3 + colour - 1;
    if (u >= s_ncolors) return 0;
    return weapon_color(s_colors[u], weapon, charge, weapon_colors);
}

u32 vl2_brask_color_for(int sub, int colour, int weapon, int charge) {
    u32 w[3];
    live_weapon_colors(w);
    return vl2_brask_color_values(sub, colour, weapon, charge, w);
}

u32 vl2_brask_color(int sub, int colour) { return vl2_brask_color_for(sub, colour, ram(0xA9), vl2_charge_counter()); }

u32 vl2_brask_head_color(int sub, int colour, int weapon, int charge, const u32 weapon_colors[3]) {
    if (sub < 0 || sub > 1 || colour < 1 || colour > 3) return 0;
    const int u = sub * 3 + colour - 1;
    if (u >= s_nhead) return 0;
    return weapon_color(s_head_colors[u], weapon, charge, weapon_colors);
}

// Entries 2 and 3 take the first red of the sheet, lightened for 2; other entries, or a sheet
// without red, use the game's live colour.
u32 vl2_brask_effect_color(int sub, int entry) {
    if (entry == 2 || entry == 3) {
        for (int i = 0; i < s_ncolors; ++i)
            if (is_red(s_colors[i])) {
                if (entry == 3) return s_colors[i];
                u32 out = 0xFF000000u;
                // Half plus 127 cannot exceed 254, so no channel spills into the next: 200 becomes
                // 227 and 0 becomes 127.
                for (int shift = 0; shift <= 16; shift += 8)
                    out |= ((s_colors[i] >> shift & 255) / 2 + 127) << shift;
                return out;
            }
    }
    return cyc_render_color(static_cast<u32>(16 + 4 * sub + entry));
}

// Clips pixel by pixel, so the icon may hang over any edge; width is also the row stride. It shows
// the head's sheet colours without the weapon rule.
void vl2_brask_life_icon(u32 *pixels, int width, int height, int x, int y, u32 background) {
    if (!s_loaded || !pixels) return;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            const int px = x + c, py = y + r;
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            const u32 v = s_life_head[r * 16 + c];
            pixels[static_cast<size_t>(py) * width + px] = v ? v : background;
        }
}

// bit counts from the right, so column 2 is bit 5; anything out of range reads as 0, the
// transparent value.
int vl2_brask_tile_pixel(int id, int row, int bit) {
    const int k = id - VL2_BRASK_TILE_BASE;
    if (k < 0 || k >= s_ntiles || row < 0 || row > 7 || bit < 0 || bit > 7) return 0;
    return ((s_tiles[k][8 + row] >> bit) & 1) << 1 | ((s_tiles[k][row] >> bit) & 1);
}

int vl2_brask_death_particle(int slot) {
    return vl2_brask_enabled() && ram(0x2C) == 0 && slot >= 2 && slot <= 15 && ram(static_cast<u16>(0x400 + slot)) == 0x25;
}
