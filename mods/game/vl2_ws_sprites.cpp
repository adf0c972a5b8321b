// The sprite collection. Tables are counted, never overrun: 256 collected
// parts, 256 latched parts, 4 health bars a frame, 64 OAM entries. Every
// site callback returns 0, so the game's routine always runs. The overflow
// recovery's isolated scope restores the machine; only the collected parts
// and the animation shadows survive it.
#include "mods/game/vl2_ws_sprites.h"

#include <cstdio>
#include <cstring>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_diag.h"
#include "mods/game/vl2_ws_world.h"

vl2_ws_frame g_vl2_frame{VL2_WS_FRAME_VERSION, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, {}, 0, 0, {}};

namespace {

// One pass of collected parts, emptied by on_sprites_init. part_object runs parallel to parts and
// holds the object slot that drew each one. slot_part maps an OAM entry to its part index, with -1
// for an entry no collected part claimed. emit_index is the part now between on_part and
// on_part_emit, or -1. join_byte keeps the game's $00 while on_part has it overwritten.
struct Collection {
    vl2_ws_part parts[VL2_WS_MAX_PARTS];
    i32 count;
    i32 slot_part[64];
    u8 part_object[VL2_WS_MAX_PARTS];
    i32 hud_bar[4];
    i32 hud_bars;
    i32 object_camera, object_dx, emit_index;
    u8 join_byte;
    i32 join_pending;
};

// The two animation bytes ($680 and $6A0) a slot had after its last recovery redraw, with the type
// they belong to. Another type in the same slot makes them unusable.
struct Shadow {
    u8 valid, type, anim_a, anim_b;
};

Collection s_b;
// Running counters by index: 0 collected, 1 phantoms dropped, 2 table full, 3 frames latched, 4
// bar entries and 5 other entries taken from OAM, 6 passes with overflow, 7 slots redrawn, 8 extra
// parts, 9 HUD redraws, 10 failed scopes or calls.
u64 s_stat[16];
// 0 is no scene, 1 a running scene, 2 a menu opened from a scene. The overflow recovery needs 1;
// at 2 the latch keeps the earlier camera.
int s_scene_stage = 0;
i32 s_sprites_calls = 0;
// s_ov and s_ov_slot belong to the current pass. s_latched_cut is the copy taken at the latch, so
// it outlives the clearing in on_sprites_init.
u8 s_ov = 0, s_ov_slot = 0, s_latched_cut = 0;
// Slots whose object-begin site ran in this pass; an active slot left at 0 was not reached before
// the overflow.
u8 s_drawn[32];
// Collected parts replaced by a recovery redraw, by collection index. The latch moves them off
// screen instead of removing them, which keeps the other indices valid.
u8 s_dead[VL2_WS_MAX_PARTS];
Shadow s_shadow[32];
// Set once the recovery has redrawn the HUD, so that the latch doesn't add the bar entries from
// OAM a second time.
u8 s_hud_extra = 0;
i32 s_bp_hidden = 0, s_bp_emit = 0;
i32 s_vl_emit = 0, s_vl_total = 0, s_mism = 0;
bool s_enabled = false;
// Slot that vl2_sprites_add_native files its parts under; when negative, the game's current slot
// in $2B is used.
i32 s_add_obj = -1;

// The mask folds the address into the console's 2 KB of work RAM, so no address can read past it.
u8 ram(u16 a) { return cyc_cpu_ram()[a & 0x7FF]; }
int camera() { return ram(0x1F) | ram(0x20) << 8; }
bool final_arena() { return ram(0x2A) == 13 && ram(0xB3) == 13 && ram(0xB1) != 0; }
bool stage_one() { return ram(0x2A) == 1; }
u8 seat_bit() { return vl2_coop_seat() == 1 ? VL2_PART_SEAT2 : 0; }

// The co-op rule for enemy type $30: y outside 0-239 around the object's y.
bool coop_hidden_y(int p, int y) {
    // The offset from the object's y is taken as a signed byte, which tells a part that wrapped
    // round the screen from one that is really there. With the object at 230 and a part at y 10,
    // the offset is 36 and the true y is 266, so the part is hidden.
    if (!vl2_coop_enabled() || p < 16 || ram(static_cast<u16>(0x400 + p)) != 0x30) return false;
    const int o = ram(static_cast<u16>(0x4A0 + p));
    const int v = o + static_cast<i8>(static_cast<u8>(y - o));
    return v < 0 || v > 239;
}

// When the slot has pickup flags they take the place of the seat bit and the other flags stay;
// with none, the flags pass through unchanged.
u8 pickup(int slot, u8 flags) {
    const int bits = vl2_brask_pickup_flags(slot);
    return bits ? static_cast<u8>(bits | (flags & ~VL2_PART_SEAT2)) : flags;
}

// World x of object p as the object-begin rule places it for camera cam.
int object_world_x(int p, int cam) {
    // High byte times 256 plus low byte. In the final arena just the distance modulo 256 counts,
    // so the result lands in cam to cam + 255.
    int ox = ram(static_cast<u16>(0x440 + p)) * 256 + ram(static_cast<u16>(0x460 + p));
    if (final_arena()) return cam + ((ox - cam) & 255);
    if (p > 0) return ox;
    const u8 t = ram(0x37);
    // During an odd transition, slot 0 one screen away from the camera's is put on the camera's
    // screen with its low byte kept: camera $0310 and object $0420 give $0320.
    if ((t & 1) && ((ox >> 8) == (cam >> 8) + 1 || (ox >> 8) == (cam >> 8) - 1)) ox = (cam & 0xFF00) | (ox & 255);
    if (vl2_coop_enabled() && t != 0 && !(t & 1)) ox = cam + ((ox - cam) & 255);
    return ox;
}

// Stores a part without a bounds check, so each caller tests the count first. The 255 stands for
// no OAM entry; the latch fills in the real one for parts that own an entry.
int append(int x, int y, int tile, int attr, int order, u8 flags, u8 object) {
    vl2_ws_part &q = s_b.parts[s_b.count];
    q = vl2_ws_part{static_cast<i16>(x), static_cast<u8>(y), static_cast<u8>(tile), static_cast<u8>(attr),
                    static_cast<u8>(order), flags, 255, 0};
    s_b.part_object[s_b.count] = object;
    return s_b.count++;
}

// Adds a part found by a recovery redraw; it owns no OAM entry. In stage one the attribute's
// priority bit is set, which puts sprites behind the background, but HUD parts are spared. Returns
// the index, or -1 when the table is full.
int add_extra_part(int x, int y, int tile, int attr, int slot, u8 flags) {
    if (s_b.count >= VL2_WS_MAX_PARTS) {
        ++s_stat[2];
        return -1;
    }
    if (stage_one() && !(flags & VL2_PART_HUD)) attr |= 0x20;
    flags |= seat_bit();
    if (vl2_brask_death_particle(slot) || (vl2_brask_enabled() && vl2_charge_kind(slot))) flags |= VL2_PART_EFFECT;
    flags = pickup(slot, flags);
    ++s_stat[8];
    return append(x, y, tile, attr, 0, flags, static_cast<u8>(slot));
}

// --- Sites -------------------------------------------------------------

int on_sprites_init(u16) {
    // Empties what belongs to one pass. s_sprites_calls, the scene stage and the shadows stay,
    // because they span passes.
    std::memset(s_dead, 0, sizeof s_dead);
    s_b.count = 0;
    for (i32 &v : s_b.slot_part) v = -1;
    s_b.hud_bars = 0;
    s_b.emit_index = -1;
    s_b.join_pending = 0;
    s_ov = 0;
    s_hud_extra = 0;
    s_bp_hidden = s_bp_emit = 0;
    std::memset(s_drawn, 0, sizeof s_drawn);
    return 0;
}

// Records that the pass overflowed and which slot was being drawn, whose parts may therefore be
// incomplete. on_sprites_done acts on it later in the same pass.
int on_draw_max(u16) {
    s_ov = 1;
    s_ov_slot = ram(0x2B) & 31;
    return 0;
}

// The call count tells the next latch whether a sprite pass ran since the last one. A running pass
// also ends the menu state.
int on_sprites(u16) {
    ++s_sprites_calls;
    s_scene_stage = 1;
    return 0;
}

int on_object_begin(u16) {
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    const int p = r.x & 31;
    const int cam = camera();
    s_b.object_camera = cam;
    const int ox = object_world_x(p, cam);
    // Distance from the camera to the object, kept wider than the game's single byte. With the
    // camera at $0200 and the object at $0320 it is 288, so a part at offset -8 is collected at x
    // 280, right of the native screen.
    s_b.object_dx = final_arena() ? ((ox - cam) & 255) : ox - cam;
    s_b.emit_index = -1;
    s_drawn[p] = 1;
    return 0;
}

int on_part(u16) {
    if (s_b.count >= VL2_WS_MAX_PARTS) {
        ++s_stat[2];
        // Without this, on_part_emit would mark the part collected before this one.
        s_b.emit_index = -1;
        return 0;
    }
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // A holds the part's signed x offset and X the byte offset of the OAM entry being filled. The
    // y, tile and attribute are read back from that entry.
    const int a = static_cast<i8>(r.a);
    const u16 e = static_cast<u16>(0x200 + r.x);
    const int p = ram(0x2B) & 31;
    int y = ram(e);
    // 248 is below the 240 lines of the picture, so the part keeps its index without being
    // visible.
    if (coop_hidden_y(p, y)) y = 248;
    u8 flags = seat_bit();
    if (vl2_brask_death_particle(p)) flags |= VL2_PART_EFFECT;
    flags = pickup(ram(0x2B), flags);
    const int attr = ram(static_cast<u16>(e + 2)) | (stage_one() ? 0x20 : 0);
    ++s_stat[0];
    s_b.emit_index = append(a + s_b.object_dx, y, ram(static_cast<u16>(e + 1)), attr, r.x / 4, flags, static_cast<u8>(p));
    // Phantom: the game would draw the part on the native screen although
    // the object is not there; make its range test drop it from OAM.
    if (g_vl2_spawns == 0 && (g_vl2_view_width > 256 || vl2_coop_enabled())) {
        const u8 b = ram(0x00);
        // $00 is the object's x cut to a byte. If object_dx is 288, $00 is 32 and a part at offset
        // -8 would show at 24 although it belongs at 280. An object whose distance equals $00 is
        // truly on the native screen and is left alone.
        if (a + b >= 0 && a + b <= 255 && s_b.object_dx != b) {
            s_b.join_byte = b;
            s_b.join_pending = 1;
            // 255 + 127 is beyond a byte, so the part falls outside the range. The negative flag
            // is cleared to agree with the new A. on_part_join must put $00 back before the
            // object's next part uses it.
            cyc_mod_poke(0x00, 255);
            r.a = 127;
            r.p = static_cast<u8>(r.p & ~0x80);
            cyc_mod_set_regs(&r);
            ++s_stat[1];
        }
    }
    return 0;
}

// Runs after on_part for the same part, while X still holds the entry offset. Claiming the entry
// keeps the latch from adding it again as an uncollected one.
int on_part_emit(u16) {
    if (s_b.emit_index < 0) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    s_b.parts[s_b.emit_index].flags |= VL2_PART_EMITTED;
    s_b.slot_part[r.x / 4] = s_b.emit_index;
    return 0;
}

int on_part_join(u16) {
    if (s_b.join_pending) {
        cyc_mod_poke(0x00, s_b.join_byte);
        s_b.join_pending = 0;
    }
    return 0;
}

// Notes the first OAM entry of a health bar; the latch counts seven entries from there as HUD.
int on_hud_bar(u16) {
    if (s_b.hud_bars < 4) {
        cyc_mod_cpu_regs r;
        cyc_mod_regs(&r);
        s_b.hud_bar[s_b.hud_bars++] = r.x / 4;
    }
    return 0;
}

// Works out the screen ranges to show. The section and target ranges start as the game's own, and
// the run is widened to the connected component if the camera's screen lies inside it. An odd
// transition then switches to the neighbouring section: on arrival all ranges move to it, before
// that just the target ranges and camera_screen do.
void latch_sections(vl2_ws_frame &f) {
    f.target_first = f.section_first;
    f.target_last = f.section_last;
    f.run_first = f.target_run_first = f.section_first;
    f.run_last = f.target_run_last = f.section_last;
    f.camera_screen = static_cast<u8>(f.camera_x >> 8);
    if (!g_vl2_enabled) return;
    const int stage = f.stage, si = f.section_index, screen = f.camera_x >> 8;
    int a, b;
    vl2_world_component(stage, si, f.section_first, f.section_last, &a, &b);
    if (screen >= a && screen <= b) {
        f.run_first = f.target_run_first = static_cast<u8>(a);
        f.run_last = f.target_run_last = static_cast<u8>(b);
    }
    if (!(f.transition & 1)) return;
    const int dir = f.transition == 3 ? 3 : 1;
    int s;
    // The section fields still hold the old range for both queries; they are overwritten only
    // after the arrival test has answered.
    if (vl2_world_vertical_arrived(stage, si, dir, screen, f.section_first, f.section_last, &a, &b)) {
        f.section_first = f.target_first = static_cast<u8>(a);
        f.section_last = f.target_last = static_cast<u8>(b);
        int c, d;
        vl2_world_component(stage, si + (dir == 3 ? 1 : -1), a, b, &c, &d);
        f.run_first = f.target_run_first = static_cast<u8>(c);
        f.run_last = f.target_run_last = static_cast<u8>(d);
    } else if (vl2_world_vertical_target(stage, si, dir, screen, f.section_first, f.section_last, &a, &b, &s)) {
        f.camera_screen = static_cast<u8>(s);
        f.target_first = static_cast<u8>(a);
        f.target_last = static_cast<u8>(b);
        int c, d;
        vl2_world_component(stage, si + (s >= f.section_first ? 1 : -1), a, b, &c, &d);
        f.target_run_first = static_cast<u8>(c);
        f.target_run_last = static_cast<u8>(d);
    }
}

// Latches the finished pass into g_vl2_frame as the game sends its OAM page. Collected parts come
// first at their own indices, then visible OAM entries no part claimed; corrections that rely on
// those indices follow, and the sort comes last.
int on_oam_dma(u16) {
    vl2_ws_frame &f = g_vl2_frame;
    const u8 *r = cyc_cpu_ram();
    f.stage = static_cast<u8>(vl2_coop_world_stage());
    f.final_arena = final_arena();
    f.boss_arena = s_scene_stage == 1 && !vl2_coop_scene_active() && (f.stage == 8 || f.stage == 10 || f.stage == 12) &&
                   f.stage == ram(0xB3) && ram(0xB1) != 0;
    f.transition = ram(0x37);
    // A menu over a scene keeps the camera latched before it, provided a valid frame exists.
    if (!(s_scene_stage == 2 && f.valid)) f.camera_x = camera();
    f.section_first = ram(0x14);
    f.section_last = ram(0x15);
    f.section_index = ram(0x38);
    f.scene = static_cast<u8>(s_scene_stage);
    f.valid = 1;
    f.sprites_ran = s_sprites_calls > 0;
    s_latched_cut = s_ov;
    s_sprites_calls = 0;
    latch_sections(f);
    std::memcpy(f.oam, r + 0x200, 256);
    vl2_ws_probe_dma(f.oam, s_b.parts, s_b.count, s_bp_emit, s_bp_hidden);
    // Collected parts, then OAM entries nobody wrote.
    const int copied = s_b.count < VL2_WS_MAX_PARTS ? s_b.count : VL2_WS_MAX_PARTS;
    std::memcpy(f.parts, s_b.parts, sizeof(vl2_ws_part) * static_cast<size_t>(copied));
    // Marks the seven entries of each bar. The lower bound matters because bar positions loaded
    // from a savestate aren't range checked.
    bool bar[64] = {};
    for (int k = 0; k < s_b.hud_bars; ++k)
        for (int i = s_b.hud_bar[k]; i < s_b.hud_bar[k] + 7 && i < 64; ++i)
            if (i >= 0) bar[i] = true;
    int n = copied;
    // Entries with y above 238 are off the picture, since a sprite's first line is its y plus one.
    // Unclaimed bar entries become HUD parts and the rest are flagged as known from OAM alone.
    for (int i = 0; i < 64 && n < VL2_WS_MAX_PARTS && copied < VL2_WS_MAX_PARTS; ++i) {
        const u8 *e = f.oam + 4 * i;
        if (s_b.slot_part[i] >= 0 || e[0] > 238) continue;
        if (bar[i] && s_hud_extra) continue;
        f.parts[n++] = vl2_ws_part{e[3], e[0], e[1], e[2], static_cast<u8>(i), bar[i] ? VL2_PART_HUD : VL2_PART_OAM_ONLY,
                                   static_cast<u8>(i), 0};
        ++s_stat[bar[i] ? 4 : 5];
    }
    f.count = static_cast<u16>(n);
    s_vl_total = s_vl_emit = 0;
    for (int j = 0; j < s_b.count; ++j)
        if (s_b.part_object[j] == 0) {
            ++s_vl_total;
            if (s_b.parts[j].flags & VL2_PART_EMITTED) ++s_vl_emit;
        }
    // Cross-check against the OAM the game wrote.
    s_mism = 0;
    // The attribute in OAM is the final one, so it replaces the collected value. Parts outside x 0
    // to 255 are left out of the mismatch count, because a byte of OAM can't hold their position.
    for (int i = 0; i < 64; ++i) {
        const int p = s_b.slot_part[i];
        if (p < 0 || p >= s_b.count) continue;
        const u8 *e = f.oam + 4 * i;
        vl2_ws_part &c = s_b.parts[p];
        c.attr = e[2];
        if (p < n) {
            f.parts[p].attr = e[2];
            f.parts[p].oam_slot = static_cast<u8>(i);
            if (!g_vl2_enabled) f.parts[p].x = e[3];
        }
        if (c.x >= 0 && c.x <= 255 && (c.y != e[0] || c.tile != e[1] || c.x != e[3])) ++s_mism;
    }
    // Has to precede the sort: s_dead and part_object go by collection index, which sorting
    // breaks.
    for (int j = 0; j < copied; ++j)
        if (s_dead[j]) f.parts[j].y = 255;
    // Order follows the object slot instead of the OAM entry, so it holds still when the game
    // shuffles its entries. Slot 5 gets 6, while HUD parts, redrawn HUD (object 255) and
    // uncollected entries get 0 and sort first.
    if (g_vl2_flicker_free) {
        for (int j = 0; j < copied; ++j)
            f.parts[j].order = s_b.part_object[j] < 32 && !(f.parts[j].flags & VL2_PART_HUD)
                                   ? static_cast<u8>(s_b.part_object[j] + 1)
                                   : 0;
        for (int j = copied; j < n; ++j) f.parts[j].order = 0;
    }
    // Stable insertion sort by order.
    for (int j = 1; j < n; ++j) {
        const vl2_ws_part v = f.parts[j];
        int k = j - 1;
        while (k >= 0 && f.parts[k].order > v.order) {
            f.parts[k + 1] = f.parts[k];
            --k;
        }
        f.parts[k + 1] = v;
    }
    ++s_stat[3];
    return 0;
}

// Runs routine for slot p inside the open scope; false when it failed.
bool draw_again(u16 routine, int p, const cyc_mod_cpu_regs &base) {
    // Resets the OAM write offset in $06 so the slot writes from entry 0, and sets the camera's
    // low byte 128 away from the object. The object then lands at screen x 128 with room on both
    // sides: low byte $40 gives camera $C0, and $40 - $C0 is $80. The caller takes the 128 off
    // again.
    cyc_mod_poke(0x2B, static_cast<u8>(p));
    cyc_mod_poke(0x06, 0);
    cyc_mod_poke(0x1F, static_cast<u8>((ram(static_cast<u16>(0x460 + p)) + 128) & 255));
    cyc_mod_cpu_regs r = base;
    r.x = static_cast<u8>(p);
    return cyc_mod_call(routine, &r);
}

// After a pass that overflowed, redraws in an isolated scope the slots that were cut off, and
// turns the resulting OAM entries into extra parts. It runs before the latch, which hides the
// native parts replaced here.
int on_sprites_done(u16) {
    vl2_ws_probe_sprites_done(s_ov, s_ov ? s_ov_slot : -1, s_b.count);
    if (s_ov) ++s_stat[6];
    if (s_ov && g_vl2_flicker_free && s_enabled && !cyc_mod_isolated() && ram(0xAA) == 0 && s_b.count < 240 &&
        s_scene_stage == 1) {
        bool cand[32];
        int candidates = 0;
        for (int s = 0; s < 32; ++s) {
            const bool active = ram(static_cast<u16>(0x420 + s)) & 0x80;
            // Active slots that were never begun, plus the overflowing one, which may have stopped
            // partway.
            cand[s] = active && (!s_drawn[s] || s == s_ov_slot);
            // A slot that isn't redrawn now runs on the game's own animation, so its shadow would
            // be stale at the next overflow.
            if (!cand[s]) s_shadow[s].valid = 0;
            candidates += cand[s];
        }
        // Skips the scope when there is neither a slot to redraw nor, with $1C odd, a HUD.
        if (!((ram(0x1C) & 1) && candidates == 0)) {
            if (!cyc_mod_isolate_begin()) {
                ++s_stat[10];
            } else {
                cyc_mod_cpu_regs base;
                cyc_mod_regs(&base);
                const int cam = camera();
                const int c0 = s_b.count;
                for (int p = 0; p < 32; ++p) {
                    if (!cand[p]) continue;
                    const bool over = p == s_ov_slot;
                    const u16 routine = over ? (p < 16 ? 0xCD97 : 0xCDBF) : (p < 16 ? 0xCDE7 : 0xCEF9);
                    const u8 type = ram(static_cast<u16>(0x400 + p));
                    // The end of the scope undoes the animation steps a redraw makes, so they are
                    // carried over from the last redraw. Otherwise a slot left out frame after
                    // frame would repeat the same step.
                    if (!over && s_shadow[p].valid && s_shadow[p].type == type) {
                        cyc_mod_poke(static_cast<u16>(0x680 + p), s_shadow[p].anim_a);
                        cyc_mod_poke(static_cast<u16>(0x6A0 + p), s_shadow[p].anim_b);
                    }
                    if (!draw_again(routine, p, base)) {
                        ++s_stat[10];
                        // A failed call ends the slot loop, but the HUD redraw and the end of the
                        // scope still follow.
                        break;
                    }
                    if (!over)
                        s_shadow[p] = Shadow{1, ram(static_cast<u16>(0x400 + p)), ram(static_cast<u16>(0x680 + p)),
                                             ram(static_cast<u16>(0x6A0 + p))};
                    // The camera as it was at hook entry.
                    const int l = final_arena() ? cam + ((ram(static_cast<u16>(0x460 + p)) - cam) & 255)
                                                : object_world_x(p, cam);
                    // Uses the camera read before draw_again changed $1F. This is the object's
                    // real distance from the native screen's left edge.
                    const int d = static_cast<i16>(static_cast<u16>(l - cam));
                    const int written = ram(0x06) / 4;
                    bool produced = false;
                    if (ram(0x06) & 0xFC) {
                        // When this returns true the entries just written are not converted here,
                        // and the slot counts as produced.
                        if (vl2_brask_extra(p, d)) {
                            if (!over || c0 == 0) {
                                ++s_stat[7];
                                continue;
                            }
                            produced = true;
                        } else {
                            for (int k = 0; k < written && k < 64; ++k) {
                                const u16 e = static_cast<u16>(0x200 + 4 * k);
                                const u8 y = ram(e);
                                if (y > 238 || coop_hidden_y(p, y)) continue;
                                // Replaces the artificial centre 128 by the real distance: an
                                // entry at x 120 for an object 300 from the camera becomes 120 +
                                // 300 - 128 = 292.
                                if (add_extra_part(ram(static_cast<u16>(e + 3)) + d - 128, y, ram(static_cast<u16>(e + 1)),
                                                   ram(static_cast<u16>(e + 2)), p, 0) >= 0)
                                    produced = true;
                            }
                            if (!over) {
                                ++s_stat[7];
                                continue;
                            }
                            if (c0 == 0) {
                                if (produced) ++s_stat[7];
                                continue;
                            }
                        }
                    } else {
                        if (!over) {
                            ++s_stat[7];
                            continue;
                        }
                        if (c0 == 0) continue;
                    }
                    // The overflowing slot's native parts give way to its redraw.
                    for (int j = 0; j < c0; ++j)
                        if (s_b.part_object[j] == p && !(s_b.parts[j].flags & VL2_PART_HUD)) s_dead[j] = 1;
                    if (produced) ++s_stat[7];
                }
                // HUD parts are in screen coordinates and take no camera shift. Object 255 is
                // outside the 32 slots, so no slot rule applies to their order.
                if (!(ram(0x1C) & 1)) {
                    cyc_mod_poke(0x06, 0);
                    cyc_mod_cpu_regs r = base;
                    r.x = 0;
                    if (cyc_mod_call(0xCF5D, &r)) {
                        for (int k = 0; k < ram(0x06) / 4 && k < 64; ++k) {
                            const u16 e = static_cast<u16>(0x200 + 4 * k);
                            if (ram(e) > 238) continue;
                            add_extra_part(ram(static_cast<u16>(e + 3)), ram(e), ram(static_cast<u16>(e + 1)),
                                           ram(static_cast<u16>(e + 2)), 255, VL2_PART_HUD);
                        }
                        ++s_stat[9];
                        s_hud_extra = 1;
                    } else {
                        ++s_stat[10];
                    }
                }
                cyc_mod_isolate_end();
            }
        }
    }
    // Called on each pass, overflow or not, once the isolated scope is closed.
    vl2_coop_overflow_draw();
    return 0;
}

int scene_on(u16) {
    s_scene_stage = 1;
    return 0;
}
int scene_off(u16) {
    s_scene_stage = 0;
    return 0;
}
// A menu counts only when a scene was active; from 0 the stage stays 0.
int scene_menu(u16) {
    if (s_scene_stage) s_scene_stage = 2;
    return 0;
}

struct Site {
    const char *name;
    u16 address;
    nes_mod_function_hook_fn callback;
};
// One table drives both registration and switching, with the name as the key for enabling a hook,
// so names must be unique.
const Site SITES[] = {
    {"vl2.widescreen.sprites-init", 0xCC6C, on_sprites_init},
    {"vl2.widescreen.draw-max", 0xCEF7, on_draw_max},
    {"vl2.widescreen.sprites-done", 0xCCE5, on_sprites_done},
    {"vl2.widescreen.sprites", 0xCC77, on_sprites},
    {"vl2.widescreen.object-begin", 0xCE69, on_object_begin},
    {"vl2.widescreen.part", 0xCECE, on_part},
    {"vl2.widescreen.part-emit", 0xCEE2, on_part_emit},
    {"vl2.widescreen.part-join", 0xCEED, on_part_join},
    {"vl2.widescreen.hud-bar", 0xCFA8, on_hud_bar},
    {"vl2.widescreen.oam-dma", 0xD019, on_oam_dma},
    {"vl2.widescreen.scene-on", 0x80AB, scene_on},
    {"vl2.widescreen.scene-stage-select", 0x8000, scene_off},
    {"vl2.widescreen.scene-menu", 0x8003, scene_menu},
    {"vl2.widescreen.scene-castle", 0x8006, scene_off},
    {"vl2.widescreen.scene-intro", 0x8009, scene_off},
    {"vl2.widescreen.scene-game-over", 0x800C, scene_off},
    {"vl2.widescreen.scene-ending", 0x800F, scene_off},
    {"vl2.widescreen.scene-get-weapon", 0x8012, scene_off},
    {"vl2.widescreen.scene-staff-roll", 0x8603, scene_off},
    {"vl2.widescreen.scene-credit-init", 0x8606, scene_off},
    {"vl2.widescreen.scene-credit", 0x8609, scene_off},
};

void put32(u8 *b, i32 v) { std::memcpy(b, &v, 4); }
i32 get32(const u8 *b) {
    i32 v;
    std::memcpy(&v, b, 4);
    return v;
}

}  // namespace

bool vl2_sprites_register() {
    for (const Site &s : SITES)
        if (!nes_mod_register_function_entry_plugin(s.name, s.address, s.callback)) {
            std::fputs("[Widescreen] Failed to register the sprite hooks\n", stderr);
            return false;
        }
    if (!nes_mod_register_savestate_hook("vl2.widescreen.frame", vl2_sprites_block_get, vl2_sprites_block_set) ||
        !nes_mod_register_savestate_validator("vl2.widescreen.frame", vl2_sprites_block_valid)) {
        std::fputs("[Widescreen] Failed to register the sprite hooks\n", stderr);
        return false;
    }
    return true;
}

// s_enabled also gates several of the accessors below, which report no parts while it is off.
void vl2_sprites_configure(bool on) {
    s_enabled = on;
    // The OAM probe keeps the four sites it reads on, mods on or off.
    const bool probe = vl2_ws_probe_open();
    for (const Site &s : SITES) {
        const bool kept = probe && (s.callback == on_draw_max || s.callback == on_sprites_done ||
                                    s.callback == on_sprites_init || s.callback == on_oam_dma);
        nes_mod_set_function_hook_enabled(s.name, on || kept);
    }
}

void vl2_sprites_reset() {
    std::memset(&s_b, 0, sizeof s_b);
    // Zero is a valid part index, so the cleared table must be set to -1 or every OAM entry would
    // appear claimed by part 0.
    for (i32 &v : s_b.slot_part) v = -1;
    s_b.emit_index = -1;
    std::memset(&g_vl2_frame, 0, sizeof g_vl2_frame);
    g_vl2_frame.version = VL2_WS_FRAME_VERSION;
    std::memset(s_stat, 0, sizeof s_stat);
    s_scene_stage = 0;
}

int vl2_scene_get() { return s_scene_stage; }
void vl2_scene_set(int v) { s_scene_stage = v == 2 ? 2 : v ? 1 : 0; }

u64 vl2_sprites_stat(int i) { return i >= 0 && i < 16 ? s_stat[i] : 0; }
// Figures of the last latch: how many parts of object 0 were collected, how many of them reached
// OAM, and the mismatches. Null pointers are skipped.
int vl2_sprites_pose(int *emit, int *total, int *mismatches) {
    if (emit) *emit = s_vl_emit;
    if (total) *total = s_vl_total;
    if (mismatches) *mismatches = s_mism;
    return s_mism;
}
int vl2_sprites_page_cut() { return s_latched_cut; }
int vl2_sprites_part_count() { return s_enabled ? s_b.count : 0; }
int vl2_sprites_part_tile(int i) { return s_enabled && i >= 0 && i < s_b.count ? s_b.parts[i].tile : -1; }
void vl2_sprites_set_part_tile(int i, int tile) {
    if (s_enabled && i >= 0 && i < s_b.count) s_b.parts[i].tile = static_cast<u8>(tile);
}
void vl2_sprites_mark_character(int i, int value) {
    if (!s_enabled || i < 0 || i >= s_b.count) return;
    s_b.parts[i].flags |= VL2_PART_CHARACTER;
    s_b.parts[i].character = static_cast<i16>(value);
}
void vl2_sprites_mark_pickup(int i, int bits) {
    if (s_enabled && i >= 0 && i < s_b.count)
        s_b.parts[i].flags = static_cast<u8>((s_b.parts[i].flags & ~VL2_PART_SEAT2) | bits);
}
void vl2_sprites_set_object(int slot) { s_add_obj = slot; }

// Adds a part drawn by code other than the game's part loop. A negative oam_entry means it got no
// entry and counts as hidden; 0 to 63 claims that entry so the latch doesn't duplicate it. Returns
// the index, or -1 when disabled, inside an isolated scope or full.
int vl2_sprites_add_native(int x, int y, int tile, int attr, int oam_entry, int order) {
    if (!s_enabled || cyc_mod_isolated()) return -1;
    if (s_b.count >= VL2_WS_MAX_PARTS) {
        ++s_stat[2];
        return -1;
    }
    const int p = s_add_obj >= 0 ? s_add_obj : ram(0x2B) & 31;
    if (coop_hidden_y(p, y)) y = 248;
    if (stage_one()) attr |= 0x20;
    u8 flags = static_cast<u8>(seat_bit() | (oam_entry >= 0 ? VL2_PART_EMITTED : 0));
    if (vl2_brask_death_particle(p) || (vl2_brask_enabled() && vl2_charge_kind(p))) flags |= VL2_PART_EFFECT;
    flags = pickup(s_add_obj >= 0 ? s_add_obj : ram(0x2B), flags);
    const int index = append(x, y, tile, attr, order, flags, static_cast<u8>(p));
    if (oam_entry < 0) {
        ++s_bp_hidden;
    } else {
        ++s_bp_emit;
        if (oam_entry < 64) s_b.slot_part[oam_entry] = index;
    }
    ++s_stat[0];
    return index;
}

// Reports an overflow as on_draw_max does. It has to come after on_sprites_init, which clears the
// flag, and before on_sprites_done, which reads it.
void vl2_sprites_character_overflow(int slot) {
    s_ov = 1;
    s_ov_slot = static_cast<u8>(slot);
}

// Adds a part that has no OAM entry, under the given slot; slot 0 is also flagged as the
// character. Returns the index, or -1 when the table is full.
int vl2_sprites_character_extra(int x, int y, int tile, int attr, int slot) {
    if (s_b.count >= VL2_WS_MAX_PARTS) {
        ++s_stat[2];
        return -1;
    }
    if (stage_one()) attr |= 0x20;
    u8 flags = static_cast<u8>(seat_bit() | (slot == 0 ? VL2_PART_CHARACTER : 0));
    if (vl2_brask_death_particle(slot) || (vl2_brask_enabled() && vl2_charge_kind(slot))) flags |= VL2_PART_EFFECT;
    flags = pickup(slot, flags);
    ++s_stat[8];
    return append(x, y, tile, attr, 0, flags, static_cast<u8>(slot));
}

// Filed under object 31, which gets order 32 in flicker-free mode and so sorts after the parts of
// the lower slots. Returns 1 when stored and 0 when the table is full.
int vl2_sprites_world_extra(int x, int y, int tile, int attr) {
    if (s_b.count >= VL2_WS_MAX_PARTS) {
        ++s_stat[2];
        return 0;
    }
    if (stage_one()) attr |= 0x20;
    ++s_stat[8];
    append(x, y, tile, attr, 0, VL2_PART_EMITTED, 31);
    return 1;
}

// Hands out the live table, not a copy; the next on_sprites_init restarts it.
const vl2_ws_part *vl2_sprites_collected(int *count) {
    if (count) *count = s_b.count;
    return s_b.parts;
}
int vl2_sprites_slot_part(int e) { return e >= 0 && e < 64 ? s_b.slot_part[e] : -1; }
bool vl2_sprites_dead(int i) { return i >= 0 && i < VL2_WS_MAX_PARTS && s_dead[i]; }

// Writes the frame at 0 and the collection behind it at fixed offsets: 256 parts of 10 bytes from
// 2848 end at 5408, where the count follows. The block is cleared first so that gaps such as 5957
// to 5959 are zero. Returns -1 for a missing or too small buffer.
int vl2_sprites_block_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_WS_FRAME_BLOCK) return -1;
    u8 *b = static_cast<u8 *>(buffer);
    std::memset(b, 0, VL2_WS_FRAME_BLOCK);
    g_vl2_frame.join_pending = static_cast<u8>(s_b.join_pending);
    g_vl2_frame.join_byte = s_b.join_byte;
    g_vl2_frame.version = VL2_WS_FRAME_VERSION;
    g_vl2_frame.reserved0 = 0;
    g_vl2_frame.reserved = 0;
    std::memcpy(b, &g_vl2_frame, sizeof g_vl2_frame);
    std::memcpy(b + 2848, s_b.parts, sizeof s_b.parts);
    put32(b + 5408, s_b.count);
    for (int i = 0; i < 64; ++i) put32(b + 5412 + 4 * i, s_b.slot_part[i]);
    std::memcpy(b + 5668, s_b.part_object, 256);
    for (int i = 0; i < 4; ++i) put32(b + 5924 + 4 * i, s_b.hud_bar[i]);
    put32(b + 5940, s_b.hud_bars);
    put32(b + 5944, s_b.object_camera);
    put32(b + 5948, s_b.object_dx);
    put32(b + 5952, s_b.emit_index);
    b[5956] = s_b.join_byte;
    put32(b + 5960, s_b.join_pending);
    put32(b + 5964, s_sprites_calls);
    std::memcpy(b + 5968, "40GP", 4);
    return VL2_WS_FRAME_BLOCK;
}

// Checks size, tag, version and both part counts without touching any state, so a block can be
// refused before it is loaded.
int vl2_sprites_block_valid(const void *data, unsigned size) {
    const u8 *b = static_cast<const u8 *>(data);
    if (!b || size != VL2_WS_FRAME_BLOCK || std::memcmp(b + 5968, "40GP", 4) != 0) return 0;
    if (get32(b) != VL2_WS_FRAME_VERSION || b[25] > 1 || b[26] > 1) return 0;
    u16 count;
    std::memcpy(&count, b + 284, 2);
    const i32 collected = get32(b + 5408);
    return count <= 256 && collected >= 0 && collected <= 256;
}

// Empties the pass state first, so data that matches neither layout leaves an empty frame and
// collection. Returns 1 in every case.
int vl2_sprites_block_set(const void *data, unsigned size) {
    const u8 *b = static_cast<const u8 *>(data);
    for (i32 &v : s_b.slot_part) v = -1;
    std::memset(&g_vl2_frame, 0, sizeof g_vl2_frame);
    g_vl2_frame.version = VL2_WS_FRAME_VERSION;
    std::memset(s_dead, 0, sizeof s_dead);
    s_b.count = 0;
    s_b.hud_bars = 0;
    s_b.emit_index = -1;
    s_b.join_pending = 0;
    s_ov = 0;
    s_hud_extra = 0;
    s_bp_hidden = s_bp_emit = 0;
    s_sprites_calls = 0;
    std::memset(s_drawn, 0, sizeof s_drawn);
    if (b && size == VL2_WS_FRAME_BLOCK && get32(b) == VL2_WS_FRAME_VERSION && std::memcmp(b + 5968, "40GP", 4) == 0) {
        std::memcpy(&g_vl2_frame, b, sizeof g_vl2_frame);
        if (g_vl2_frame.count > 256) g_vl2_frame.count = 256;
        std::memcpy(s_b.parts, b + 2848, sizeof s_b.parts);
        const i32 n = get32(b + 5408);
        s_b.count = n < 0 ? 0 : n > 256 ? 256 : n;
        for (int i = 0; i < 64; ++i) {
            const i32 v = get32(b + 5412 + 4 * i);
            // The latch uses these as indices into the parts, so whatever falls outside the
            // restored count becomes unclaimed.
            s_b.slot_part[i] = v >= 0 && v < s_b.count ? v : -1;
        }
        std::memcpy(s_b.part_object, b + 5668, 256);
        for (int i = 0; i < 4; ++i) s_b.hud_bar[i] = get32(b + 5924 + 4 * i);
        const i32 bars = get32(b + 5940);
        s_b.hud_bars = bars < 0 ? 0 : bars > 4 ? 4 : bars;
        s_b.object_camera = get32(b + 5944);
        s_b.object_dx = get32(b + 5948);
        const i32 emit = get32(b + 5952);
        s_b.emit_index = emit >= 0 && emit < s_b.count ? emit : -1;
        s_b.join_byte = b[5956];
        // A state saved between on_part and on_part_join has 255 in $00; keeping the pending flag
        // lets the next join restore the game's value.
        s_b.join_pending = get32(b + 5960) != 0;
        s_sprites_calls = get32(b + 5964);
    } else if (b && size == 2848 && get32(b) == VL2_WS_FRAME_VERSION) {
        std::memcpy(&g_vl2_frame, b, sizeof g_vl2_frame);
        if (g_vl2_frame.count > 256) g_vl2_frame.count = 256;
        s_b.join_byte = b[24];
        s_b.join_pending = b[23] != 0;
    } else {
        s_b.join_pending = 0;
    }
    return 1;
}
