// The slide. Per seat: idle -> sliding (start) -> hurt hold <-> sliding ->
// idle (timer, wall, state 6, jump-out, turn, cancel). The overrides follow
// the current seat's active byte; co-op calls vl2_slide_select_context at
// every seat switch. RAM is read directly and written through the mod API.
// Terrain probes run inside isolated scopes, which undo what the game's
// routine touched.
#include "mods/game/vl2_bp_slide.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_ws_sprites.h"

// Turns Down + A into a slide by steering the game's own movement code and drawing the result. A
// start or steer step rewrites the state and joypad bytes before the game's player routine runs;
// the post step afterwards compares X with the position saved by the steer step and decides
// whether the slide goes on. The ran byte links the two, so each steered frame is judged once.
// Sprites come from data copied out of the sister image at configure time and go through shared
// tile-pool ids. Steps act on the current seat's record, while the overrides are one global set
// that must match that seat.
const vl2_slide_override VL2_SLIDE_OVERRIDES[11] = {
    {0x8911, 0x01, 0x02}, {0x891C, 0x60, 0x80}, {0x8A7E, 0xF4, 0x02}, {0x8A7F, 0xFC, 0x06},
    {0x8A80, 0x0B, 0x0B}, {0x8A81, 0xFF, 0x00}, {0x8A82, 0xFF, 0x00}, {0x896A, 0x08, 0x0F},
    {0x89D6, 0x08, 0x0F}, {0x8CED, 0x07, 0x0E}, {0x8CEE, 0xF9, 0xF2},
};

namespace {

enum Counter { kStarts, kTimer, kWall, kState6, kJumpOuts, kCancels, kBlocked, kTurns, kHurts };

// Offsets are signed pixels from the drawing origin, with one pair per facing because the left
// layout is stored separately and not derived by mirroring.
struct Sprite {
    u8 tile;  // pose: the sister tile; hurt: the slot in the hurt tiles
    u8 attr;
    i8 dy[2], dx[2];  // [0] facing right, [1] facing left
};

// Everything the slide needs from the image, copied by read_data, so that steps and drawing never
// read the image themselves. It is zeroed at the start of each read, which leaves unused hurt
// tiles blank.
struct Data {
    Sprite pose[11];
    u8 pose_tiles[11][16];
    u8 dust[3][16];
    u8 length;
    Sprite hurt[2][11];
    int hurt_count[2];
    u8 hurt_tiles[15][16];
    int hurt_distinct;
};

Data s_data;
vl2_slide_seat s_seat[2];
int s_on = 0;
int s_installed = 0;
u64 s_count[16];

// Image offsets of the slide's data.
constexpr u32 kPoseFrame = 0x181D8;
constexpr u32 kPoseRight = 0x198EE;
// Lies 22 bytes after the right-facing table: 11 sprites of two bytes (dy, dx) each.
constexpr u32 kPoseLeft = 0x19904;
constexpr u32 kDust[3] = {0x6C0, 0x780, 0x790};
constexpr u32 kLength = 0x78185;
constexpr int kHurtAnim = 0x11;
constexpr u32 kScriptLo = 0x1BE00, kScriptHi = 0x1BF00;
constexpr u32 kFrameLo = 0x1B800, kFrameHi = 0x1BA00;
constexpr u32 kLayoutLo = 0x1BC00, kLayoutHi = 0x1BD00;

// The pool ids are contiguous: 11 pose tiles at 6 to 16, 3 dust tiles at 17 to 19 and 15 hurt
// tiles at 20 to 34, 29 in all. Changing a count means moving the later bases and kIds, or the
// release will miss ids.
constexpr int kPoseId = 6, kDustId = 17, kHurtId = 20, kIds = 29;
constexpr int kHurtFrames = 27;

const u8 *ram() { return vl2_bp_ram ? vl2_bp_ram : cyc_cpu_ram(); }
// The mask folds an address into the 2 KiB of CPU RAM, so an index that runs too far wraps instead
// of reading past the array.
u8 rb(u16 a) { return ram()[a & 0x7FF]; }
void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }

vl2_slide_seat &cur() { return s_seat[vl2_coop_seat() & 1]; }
// World X is 16 bits, split over two bytes: high 0x02 and low 0x10 give 528. Subtract scroll() to
// get a screen position.
int player_x() { return rb(0x0440) << 8 | rb(0x0460); }
int player_y() { return rb(0x04A0); }
int facing_right() { return (rb(0x0420) >> 6) & 1; }

// ---- Reading the image ----

u32 animation_offset(u16 cpu) { return (cpu < 0xA000 ? 0x18000u : 0x1A000u) + (cpu & 0x1FFFu); }
// Animation pointers in the image are CPU addresses, with $8000-$9FFF at offset 0x18000 and $A000
// upwards at 0x1A000. For example, $98EE becomes 0x18000 + 0x18EE = 0x198EE. g_vl4 must be loaded.
u8 at_cpu(u16 cpu) { return g_vl4[animation_offset(cpu)]; }
u16 pointer(u32 lo, u32 hi, int index) { return static_cast<u16>(g_vl4[lo + index] | g_vl4[hi + index] << 8); }

void copy_tile(u8 out[16], int tile) { std::memcpy(out, g_vl4 + tile * 16, 16); }

// One hurt frame: its sprites, their tiles deduplicated into the shared list.
bool read_hurt_frame(int which, int frame_id, int tiles[15]) {
    const u16 rec = pointer(kFrameLo, kFrameHi, frame_id);
    // The record stores the sprite count minus one. The limit of 11 matches the hurt array's row
    // length, so it has to be checked before anything is stored.
    const int count = at_cpu(rec) + 1;
    if (count > 11) return false;
    const int layout = at_cpu(static_cast<u16>(rec + 1));
    // The right-facing layout is the one the record names and the left-facing one is the next
    // index, wrapped to a byte because the pointer tables hold 256 entries.
    const u16 lay[2] = {pointer(kLayoutLo, kLayoutHi, layout), pointer(kLayoutLo, kLayoutHi, (layout + 1) & 0xFF)};
    s_data.hurt_count[which] = count;
    for (int k = 0; k < count; ++k) {
        const int tile = at_cpu(static_cast<u16>(rec + 2 + 2 * k));
        int slot = -1;
        // Both hurt frames share the tile list, so a tile that frame 0 used keeps its slot in
        // frame 1. A sixteenth distinct tile would overrun the list and its pool ids, and refuses
        // the data.
        for (int j = 0; j < s_data.hurt_distinct; ++j)
            if (tiles[j] == tile) slot = j;
        if (slot < 0) {
            if (s_data.hurt_distinct >= 15) return false;
            slot = s_data.hurt_distinct++;
            tiles[slot] = tile;
        }
        Sprite &s = s_data.hurt[which][k];
        s.tile = static_cast<u8>(slot);
        s.attr = at_cpu(static_cast<u16>(rec + 3 + 2 * k));
        for (int f = 0; f < 2; ++f) {
            s.dy[f] = static_cast<i8>(at_cpu(static_cast<u16>(lay[f] + 2 * k)));
            s.dx[f] = static_cast<i8>(at_cpu(static_cast<u16>(lay[f] + 2 * k + 1)));
        }
    }
    return true;
}

// Checks known values along the way and returns false at the first mismatch, which may leave
// s_data partly filled. The caller must then leave the slide off.
bool read_data() {
    s_data = Data{};
    if (!g_vl4) return false;
    // Also a count minus one: 10 means the 11 sprites that the pose array and its ids are sized
    // for.
    if (g_vl4[kPoseFrame] != 10) return false;
    const u16 script = pointer(kScriptLo, kScriptHi, kHurtAnim);
    // The hurt animation must consist of exactly the two frames read below, since draw alternates
    // between these two only.
    if (at_cpu(static_cast<u16>(script + 1)) != 2 || at_cpu(static_cast<u16>(script + 2)) != 0x0D ||
        at_cpu(static_cast<u16>(script + 3)) != 0x0E)
        return false;
    int tiles[15] = {};
    if (!read_hurt_frame(0, 0x0D, tiles) || !read_hurt_frame(1, 0x0E, tiles)) return false;
    for (int i = 0; i < 11; ++i) {
        Sprite &s = s_data.pose[i];
        s.tile = g_vl4[kPoseFrame + 2 + 2 * i];
        s.attr = g_vl4[kPoseFrame + 3 + 2 * i];
        s.dy[0] = static_cast<i8>(g_vl4[kPoseRight + 2 * i]);
        s.dx[0] = static_cast<i8>(g_vl4[kPoseRight + 2 * i + 1]);
        s.dy[1] = static_cast<i8>(g_vl4[kPoseLeft + 2 * i]);
        s.dx[1] = static_cast<i8>(g_vl4[kPoseLeft + 2 * i + 1]);
        copy_tile(s_data.pose_tiles[i], s.tile);
    }
    if (s_data.pose[0].tile != 0x2F || s_data.pose[0].attr != 1) return false;
    s_data.length = g_vl4[kLength];
    if (s_data.length != 26) return false;
    for (int i = 0; i < 3; ++i) std::memcpy(s_data.dust[i], g_vl4 + kDust[i], 16);
    for (int j = 0; j < s_data.hurt_distinct; ++j) copy_tile(s_data.hurt_tiles[j], tiles[j]);
    return true;
}

// ---- Overrides ----

void install() {
    if (s_installed) return;
    for (const vl2_slide_override &o : VL2_SLIDE_OVERRIDES)
        cyc_mod_set_prg_read_override(0x30000u + o.address, o.expected, o.sliding);
    s_installed = 1;
}

void remove_overrides() {
    if (!s_installed) return;
    for (const vl2_slide_override &o : VL2_SLIDE_OVERRIDES) cyc_mod_remove_prg_read_override(0x30000u + o.address);
    s_installed = 0;
}

// ---- Terrain ----

bool solid_start(int c) { return c == 1 || c == 5 || c == 6 || c == 7; }
bool open_class(int c) { return c == 0 || c == 2 || c == 4; }

// 1 when every head point reads class 0 (no scope: 1 as well); stops at the
// first non-zero (a failed probe counts as non-zero).
bool head_clear_for_jump() {
    if (!cyc_mod_isolate_begin()) return true;
    const int x = player_x(), y = player_y() - 12;
    bool clear = true;
    for (int dx : {-14, 0, 14})
        if (vl2_bp_probe_class(x + dx, y) != 0) {
            clear = false;
            break;
        }
    cyc_mod_isolate_end();
    return clear;
}

// Tests an object's box against a standing player, who spans y - 12 to y + 1. b2 is twice the
// object's Y and a is one edge, so b2 - a mirrors that edge to the other side: a = 100 with Y 108
// gives 100 to 116. If the mirrored edge lands above a, a height of 8 is used. A width of 0 never
// overlaps.
bool object_overlaps(int w, int ox, int a, int b2, int x, int y) {
    if (!w || std::abs(ox - x) > w + 13) return false;
    int b = b2 - a;
    if (b < a) b = a + 8;
    return a <= y + 1 && y - 12 <= b;
}

// Looks for open terrain at three points 12 pixels above the player, then for live objects in the
// way. A failed probe (-1) is not an open class and counts as no room. If no isolated scope can be
// opened, it answers true without checking objects either.
bool room_to_stand() {
    if (!cyc_mod_isolate_begin()) return true;
    const int x = player_x(), y = player_y();
    bool room = true;
    for (int dx : {-14, 0, 14})
        if (!open_class(vl2_bp_probe_class(x + dx, y - 12))) {
            room = false;
            break;
        }
    cyc_mod_isolate_end();
    if (!room) return false;
    // Two groups of object slots follow, with their extents in separate tables. Bit 0x80 of the
    // first byte marks the slots to test; the others are skipped.
    for (int k = 0; k < 16; ++k) {
        if (!(rb(static_cast<u16>(0x0430 + k)) & 0x80)) continue;
        const int ox = rb(static_cast<u16>(0x0450 + k)) << 8 | rb(static_cast<u16>(0x0470 + k));
        if (object_overlaps(rb(static_cast<u16>(0x0160 + k)), ox, rb(static_cast<u16>(0x0170 + k)),
                            2 * rb(static_cast<u16>(0x04B0 + k)), x, y))
            return false;
    }
    for (int k = 0; k < 3; ++k) {
        if (!(rb(static_cast<u16>(0x0422 + k)) & 0x80)) continue;
        const int ox = rb(static_cast<u16>(0x0442 + k)) << 8 | rb(static_cast<u16>(0x0462 + k));
        if (object_overlaps(rb(static_cast<u16>(0x05A0 + k)), ox, rb(static_cast<u16>(0x05A3 + k)),
                            2 * rb(static_cast<u16>(0x04A2 + k)), x, y))
            return false;
    }
    return true;
}

// ---- Steps ----

void end_slide(int reason, bool standing) {
    vl2_slide_seat &s = cur();
    if (!s.active) return;
    s.active = 0;
    ++s_count[reason];
    remove_overrides();
    poke(0x3F, 0);
    poke(0x3E, 0);
    if (!standing) return;
    poke(0x2C, 3);
    poke(0x3D, 0);
    poke(0x0400, 0);
    poke(0x0680, 0);
    poke(0x06A0, 0);
    poke(0x0600, 0);
    poke(0x0620, 0);
}

// Judges the frame that steer prepared, after the game has moved the player. Clearing ran first
// keeps dispatch from judging the same frame again if after-run already did.
void post_step() {
    vl2_slide_seat &s = cur();
    s.ran = 0;
    const u8 state = rb(0x2C);
    if (state != 5) {
        end_slide(state == 6 ? kState6 : kCancels, false);
        return;
    }
    if (rb(0x37)) {
        end_slide(kCancels, true);
        return;
    }
    int reason = kWall;
    // An X equal to the one steer saved means the player did not move, which counts as a wall.
    // Otherwise the timer drops: from 26, the first 25 moving frames return here and the 26th
    // reaches 0 and ends the slide. A timer already at 0 is not decremented, so it cannot wrap.
    if (rb(0x0460) != s.last_x_low || rb(0x0440) != s.last_x_high) {
        if (s.timer && --s.timer) return;
        reason = kTimer;
    }
    // Without headroom the slide stays active and this check repeats after every steered frame, so
    // a player under a low ceiling keeps sliding until there is room.
    if (room_to_stand()) end_slide(reason, true);
    else ++s_count[kBlocked];
}

// Holds the player in state 5 for one frame of the hit and returns 1 to skip the game's routine.
// The last frame zeroes the timer, so the next steered frame ends the slide if there is room to
// stand.
int hurt_hold_step() {
    vl2_slide_seat &s = cur();
    poke(0x2C, 5);
    poke(0x3D, 0);
    poke(0x37, 0);
    poke(0x0600, 0);
    poke(0x0620, 0);
    poke(0x0640, 0xFF);
    poke(0x0660, 0xC0);
    ++s.hurt_frame;
    if (--s.hurt_hold == 0) s.timer = 0;
    s.ran = 0;
    return 1;
}

// Starts only from the listed states and only with Down held and A newly pressed. A held direction
// decides which way to go, with right winning over left; with neither held, the current facing
// does.
bool try_start() {
    const u8 state = rb(0x2C);
    if (!(state == 3 || state == 4 || state == 5 || state == 7 || state == 8)) return false;
    if (rb(0x35) >= 2 || rb(0xF9) != 0 || rb(0x37) != 0 || rb(0xB1) == 0xFF) return false;
    const u8 held = rb(0x23), pressed = rb(0x27);
    if (!(held & 0x20) || !(pressed & 0x01)) return false;
    const int right = (held & 0x80) ? 1 : (held & 0x40) ? 0 : facing_right();
    // Refuses a start against a wall, probing 15 pixels ahead and 4 below the player's Y. If the
    // scope is unavailable or the probe fails, the start is allowed.
    if (cyc_mod_isolate_begin()) {
        const int c = vl2_bp_probe_class(player_x() + (right ? 15 : -15), player_y() + 4);
        cyc_mod_isolate_end();
        if (solid_start(c)) {
            ++s_count[kBlocked];
            return false;
        }
    }
    vl2_slide_seat &s = cur();
    // Clearing the whole record also drops dust left from an earlier slide, so active, timer and
    // dust must be set after this line.
    s = vl2_slide_seat{};
    s.active = 1;
    s.timer = s_data.length;
    ++s_count[kStarts];
    s.direction = static_cast<u8>(right);
    install();
    poke(0x2C, 5);
    // Consumes the A press, because dispatch calls steer straight after this and steer reads a
    // fresh A as a wish to jump.
    poke(0x27, static_cast<u8>(rb(0x27) & ~0x01));
    s.dust_on = 1;
    s.dust_frame = 0;
    // The dust keeps the position and facing of the start while the player moves away, and it
    // plays on even if the slide ends early.
    s.dust_flip = static_cast<u8>(facing_right());
    s.dust_x_high = rb(0x0440);
    s.dust_x_low = rb(0x0460);
    s.dust_y = static_cast<u8>(rb(0x04A0) + 2);
    return true;
}

// Prepares the game's routine to run one sliding frame: forces the direction and state, then saves
// X for post_step. It returns 0 in every case so that the routine does run.
int steer() {
    vl2_slide_seat &s = cur();
    const u8 held = rb(0x23);
    u8 pressed = rb(0x27);
    if (pressed & 0x01) {
        // A press with Down still held, or with something overhead, is swallowed and the slide
        // continues.
        if ((held & 0x20) || !head_clear_for_jump()) {
            pressed = static_cast<u8>(pressed & ~0x01);
        } else {
            // On a jump-out the A press stays in $27 and the overrides are gone before the game's
            // routine runs, so it handles the press with its own code bytes.
            ++s_count[kJumpOuts];
            s.active = 0;
            remove_overrides();
            poke(0x3F, 0);
            poke(0x3E, 0);
            return 0;
        }
    }
    const u8 own = s.direction ? 0x80 : 0x40, other = s.direction ? 0x40 : 0x80;
    // Holding only the opposite direction turns the slide. The zero timer makes this the last
    // frame if there is room to stand; holding both directions changes nothing.
    if ((held & other) && !(held & own)) {
        s.direction ^= 1;
        ++s_count[kTurns];
        s.timer = 0;
    }
    const u8 d = s.direction ? 0x80 : 0x40;
    // Mask 0x0D drops Down and both directions, along with bits 0x10 and 0x02, then the slide's
    // own direction is put back. Sliding right with Down and A held (0x21) becomes 0x81.
    poke(0x23, static_cast<u8>((held & 0x0D) | d));
    poke(0x27, static_cast<u8>((pressed & 0x0D) | d));
    poke(0x2C, 5);
    poke(0x3D, 0);
    s.last_x_low = rb(0x0460);
    s.last_x_high = rb(0x0440);
    s.ran = 1;
    return 0;
}

// ---- Drawing ----

int scroll() { return rb(0x1F) | rb(0x20) << 8; }

// Bit 0 of the 6502's P register is carry. The other registers are read and written back
// unchanged.
void set_carry(bool on) {
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    r.p = static_cast<u8>(on ? (r.p | 1) : (r.p & ~1));
    cyc_mod_set_regs(&r);
}

// Draws the pose or a hurt frame. With extra set, sprites go to the wide list only, and OAM and
// $06 are not touched. Otherwise $06 is the byte offset of the next free OAM entry.
int draw(bool extra, int screen_x) {
    const vl2_slide_seat &s = cur();
    const int x = extra ? screen_x : player_x() - scroll();
    const int y = player_y() + 2;
    const u8 flip = (rb(0x0420) & 0x40) ? 0x40 : 0;
    const int facing = flip ? 0 : 1;
    const Sprite *sprites = s_data.pose;
    int count = 11, base = kPoseId;
    if (s.hurt_hold) {
        // Each hurt frame shows for three steps: hurt_frame 1 to 3 gives 0, 4 to 6 gives 1, 7 to 9
        // gives 0 again.
        const int frame = s.hurt_frame == 0 ? 0 : ((s.hurt_frame - 1) / 3) & 1;
        sprites = s_data.hurt[frame];
        count = s_data.hurt_count[frame];
        base = kHurtId;
    }
    int index = rb(0x06);
    const int order = index / 4;
    if (extra) vl2_sprites_set_object(0);
    for (int i = 0; i < count; ++i) {
        const Sprite &sp = sprites[i];
        const int id = base + (s.hurt_hold ? sp.tile : i);
        const int sx = x + sp.dx[facing], sy = y + sp.dy[facing];
        const int tile = vl2_tp_id(id);
        const int attr = sp.attr ^ flip;
        // OAM X is one byte, so a sprite outside 0 to 255 cannot be stored there and goes to the
        // wide list with no OAM slot (-1).
        if (sx < 0 || sx > 255 || extra) {
            const int w = vl2_sprites_add_native(sx, sy, tile, attr, -1, order);
            if (w >= 0) vl2_tp_note(id, -1, w);
            continue;
        }
        // The last entry starts at 252. When OAM is full, drawing stops with carry set and $06
        // keeps its old value.
        if (index > 252) {
            set_carry(true);
            return 1;
        }
        const int w = vl2_sprites_add_native(sx, sy, tile, attr, index / 4, index / 4);
        vl2_tp_note(id, index / 4, w);
        poke(static_cast<u16>(0x0200 + index), static_cast<u8>(sy));
        poke(static_cast<u16>(0x0201 + index), static_cast<u8>(tile));
        poke(static_cast<u16>(0x0202 + index), static_cast<u8>(attr));
        poke(static_cast<u16>(0x0203 + index), static_cast<u8>(sx));
        index += 4;
    }
    if (extra) {
        vl2_sprites_set_object(-1);
        return 1;
    }
    // Filling the last entry makes index 256, which is stored as 0. draw_dust relies on this and
    // treats 0 as no entry left.
    poke(0x06, static_cast<u8>(index));
    set_carry(false);
    return 1;
}

void draw_dust(bool extra) {
    const vl2_slide_seat &s = cur();
    if (!s.dust_on) return;
    // Three tiles of nine frames each: frames 0 to 8, 9 to 17 and 18 to 26. vl2_slide_frame_end
    // switches the dust off after frame 26.
    const int id = kDustId + (s.dust_frame <= 8 ? 0 : s.dust_frame <= 17 ? 1 : 2);
    const int x = (s.dust_x_high << 8 | s.dust_x_low) - scroll() + (s.dust_flip ? -12 : 4);
    const int y = s.dust_y + 4;
    const int attr = s.dust_flip ? 0x41 : 0x01;
    const int tile = vl2_tp_id(id);
    vl2_sprites_set_object(31);
    if (extra) {
        const int w = vl2_sprites_add_native(x, y, tile, attr, -1, 63);
        if (w >= 0) vl2_tp_note(id, -1, w);
    } else if (x < 0 || x > 255) {
        const int w = vl2_sprites_add_native(x, y, tile, attr, -1, rb(0x06) / 4);
        if (w >= 0) vl2_tp_note(id, -1, w);
    } else {
        const int index = rb(0x06);
        if (index >= 1 && index <= 252) {
            const int w = vl2_sprites_add_native(x, y, tile, attr, index / 4, index / 4);
            vl2_tp_note(id, index / 4, w);
            poke(static_cast<u16>(0x0200 + index), static_cast<u8>(y));
            poke(static_cast<u16>(0x0201 + index), static_cast<u8>(tile));
            poke(static_cast<u16>(0x0202 + index), static_cast<u8>(attr));
            poke(static_cast<u16>(0x0203 + index), static_cast<u8>(x));
            poke(0x06, static_cast<u8>(index + 4));
        }
    }
    vl2_sprites_set_object(-1);
}

void define_ids() {
    for (int i = 0; i < 11; ++i) vl2_tp_define_shared(kPoseId + i, s_data.pose_tiles[i]);
    for (int i = 0; i < 3; ++i) vl2_tp_define_shared(kDustId + i, s_data.dust[i]);
    for (int j = 0; j < 15; ++j) vl2_tp_define_shared(kHurtId + j, s_data.hurt_tiles[j]);
}

}  // namespace

// Any failure to switch on falls through to the off path, so a bad image also stops a slide that
// was already running. Tiles are defined before s_on is set, because drawing depends on their ids.
void vl2_slide_configure(int on) {
    if (on && g_vl4 && read_data()) {
        define_ids();
        s_on = on ? 1 : 0;
        g_bp.slide = s_on;
        return;
    }
    if (on) std::fputs("[Mods] slide: the Vorlen 4 image does not hold the expected slide data\n", stderr);
    if (s_on) {
        vl2_slide_seat &s = cur();
        if (s.active) {
            ++s_count[kCancels];
            s.active = 0;
            remove_overrides();
            poke(0x3F, 0);
            poke(0x3E, 0);
        }
        vl2_tp_release_range(kPoseId, kIds);
    }
    remove_overrides();
    s_on = 0;
    g_bp.slide = 0;
}

// The request alone (kept when the image lacks the data) does not slide:
// without data there is no length, pose or dust.
int vl2_slide_dispatch() {
    if (!s_on) return 0;
    vl2_slide_seat &s = cur();
    // Catches a steered frame that after-run has not judged yet. It must come before the start
    // test, since it may end the slide and free the seat for a new one.
    if (s.active && s.ran && !s.hurt_hold) post_step();
    if (!s.active) {
        if (!try_start()) return 0;
        return steer();
    }
    if (s.hurt_hold) return hurt_hold_step();
    const u8 state = rb(0x2C);
    // State 2 during a slide is the hit. It normally starts a 27-frame hold, whose first frame
    // runs at once; with vl2_brask_enabled() the slide is cancelled and the game keeps its own
    // state.
    if (state == 2) {
        if (vl2_brask_enabled()) {
            end_slide(kCancels, false);
            return 0;
        }
        s.hurt_hold = kHurtFrames;
        s.hurt_frame = 0;
        ++s_count[kHurts];
        return hurt_hold_step();
    }
    if (state != 5) {
        end_slide(kCancels, false);
        return 0;
    }
    return steer();
}

int vl2_slide_after_run() {
    if (!s_on) return 0;
    const vl2_slide_seat &s = cur();
    if (s.active && s.ran && !s.hurt_hold) post_step();
    return 0;
}

int vl2_slide_object_begin() {
    if (!cur().active || rb(0x2B) != 0) return 0;
    return draw(false, 0);
}

int vl2_slide_extra(int screen_x) {
    if (!s_on || !cur().active) return 0;
    return draw(true, screen_x);
}

void vl2_slide_sprites_done() { draw_dust(false); }
void vl2_slide_dust_extra() {
    if (s_on) draw_dust(true);
}

// Replaces A with the vertical distance between the slide's drawing origin and object X, plus 8,
// capped at 255 to fit the register. Player Y 180 and object Y 170 give 182 - 170 + 8 = 20.
int vl2_slide_contact() {
    if (!cur().active) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    const int d = std::abs(player_y() + 2 - rb(static_cast<u16>(0x04A0 + r.x))) + 8;
    r.a = static_cast<u8>(d > 255 ? 255 : d);
    cyc_mod_set_regs(&r);
    return 0;
}

int vl2_slide_active() { return cur().active; }

int vl2_slide_cancel_for_switch() {
    if (cur().active && !room_to_stand()) return 0;
    // Has no effect on an idle seat, so the caller gets 1 whenever the switch may go ahead.
    end_slide(kCancels, true);
    return 1;
}

// Must follow any change of the current seat or its active byte made outside the steps, or one
// seat would run with the other's code bytes.
void vl2_slide_select_context() {
    if (cur().active) install();
    else remove_overrides();
}

void vl2_slide_reset() {
    std::memset(s_count, 0, sizeof s_count);
    std::memset(s_seat, 0, sizeof s_seat);
    remove_overrides();
}

void vl2_slide_reset_seat(int seat) {
    if (seat == 0 || seat == 1) s_seat[seat] = vl2_slide_seat{};
    vl2_slide_select_context();
}

// Advances the current seat's dust only, whether or not that seat is still sliding.
void vl2_slide_frame_end() {
    vl2_slide_seat &s = cur();
    if (s.dust_on && ++s.dust_frame > 26) {
        s.dust_on = 0;
        s.dust_frame = 0;
    }
}

int vl2_slide_state_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_BP_SLIDE_STATE) return -1;
    std::memcpy(buffer, s_seat, sizeof s_seat);
    return VL2_BP_SLIDE_STATE;
}

// Replaces both records as raw bytes, then matches the overrides to the restored active byte.
// Counters and the on switch are not part of the state.
int vl2_slide_state_set(const void *data, size_t length) {
    if (!data || length != VL2_BP_SLIDE_STATE) return 0;
    std::memcpy(s_seat, data, sizeof s_seat);
    vl2_slide_select_context();
    return 1;
}

size_t vl2_slide_json(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    const vl2_slide_seat &s = cur();
    const int n = std::snprintf(
        buffer, size,
        "\"slide\":{\"on\":%d,\"active\":%d,\"timer\":%d,\"dir\":%d,\"tiles\":%d,\"dust\":%d,\"hurt\":%d,"
        "\"starts\":%llu,\"blocked\":%llu,\"hurts\":%llu}",
        s_on, s.active, s.timer, s.direction, 0, s.dust_on, s.hurt_hold,
        static_cast<unsigned long long>(s_count[kStarts]), static_cast<unsigned long long>(s_count[kBlocked]),
        static_cast<unsigned long long>(s_count[kHurts]));
    if (n < 0) return 0;
    // snprintf returns the full length even when it cuts the text, so a cut result is reported as
    // size - 1, the characters actually in the buffer.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

u64 vl2_slide_counter(int index) { return index >= 0 && index < 16 ? s_count[index] : 0; }
int vl2_slide_overrides_installed() { return s_installed; }
int vl2_slide_on() { return s_on; }
vl2_slide_seat &vl2_slide_record(int seat) { return s_seat[seat & 1]; }
