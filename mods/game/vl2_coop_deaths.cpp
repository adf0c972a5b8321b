// Co-op deaths, exits and room changes. One seat's death is not the game's:
// the seat is out until the other passes a checkpoint; only both out runs
// the game's death sequence (the wipe). Seats withdraw and rejoin with
// Select, wait for each other at exits with wait-both, beam out at stage
// ends; the anchor (camera owner) moves between seats and the camera is
// rebuilt from the world model. Game code for a seat runs in the seat's
// context (load, run, store) or in isolated scopes that undo the rest.
#include "mods/game/vl2_coop_deaths.h"

#include <cstring>
#include <initializer_list>

#include "cyc/cyc_mod.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_bp_audio.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"

namespace {

// Turns one seat's death, exit or absence into record changes, and hands the anchor over when its
// owner drops out. Hooks such as vl2_coop_death_hook act while game code runs; vl2_coop_tick_seats
// does its work once per call. They share the record's seat bit masks and each seat's teleport
// value, where 0 means present, 1 and 2 leaving or away, and 3 coming in. Editing a seat out of
// turn follows a fixed order: snapshot RAM, bring in the seat, poke, store, restore RAM, then set
// `current` again.
vl2_coop_state &C = vl2_coop_record();

constexpr u16 kDeathRoutine = 0xC10B;
constexpr u16 kSpriteRoutine = 0xCC77, kHoldRoutine = 0xC07F;
// Both tables are indexed by exit kind 1 to 4. The zero entries rule out kind 2 at a section's
// start and kind 4 at its end.
constexpr u8 kStartFlags[5] = {0, 0x40, 0x00, 0x80, 0x20};
constexpr u8 kEndFlags[5] = {0, 0x80, 0x20, 0x40, 0x00};

void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
u8 ram(u16 a) { return vl2_coop_ram(a); }
bool in_transport(int s) { return C.transport >> s & 1; }
bool alive(int s) { return !C.seat[s].dead; }
bool withdrawn(int s) { return C.withdrawn >> s & 1; }
// A withdrawn seat stops counting as out at teleport 3 or 4, because vl2_coop_revive_player sets 3
// without clearing the withdrawn bit.
bool seat_out(int s) {
    return C.seat[s].dead || (withdrawn(s) && C.seat[s].teleport != 3 && C.seat[s].teleport != 4);
}
// Screen times 256 plus pixel: 3 and 0x20 give 800. For the seat in RAM the result is as old as
// its last store.
int seat_x(int s) { return vl2_coop_value(s, 0x440) * 256 + vl2_coop_value(s, 0x460); }
// The high byte is signed, so 0xFF with 0xF8 gives -8, just above the screen.
int seat_y(int s) { return static_cast<i8>(vl2_coop_value(s, 0xF9)) * 256 + vl2_coop_value(s, 0x4A0); }
int bank() { return ram(0x2A) & 7; }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Return addresses are written as address - 1, high byte above low, in page
// 1 with wrap-around.
bool vl2_coop_push_returns(const u16 *addresses, int count) {
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // Two addresses need four bytes of stack, so they are refused when S is below 4.
    if (r.s <= 2 * count - 1) {
        ++C.failures;
        return false;
    }
    // The first address is returned to first: it sits lowest.
    int k = 1 - 2 * count;
    // With S = 0xF0 and two addresses, the first goes to 0x1ED and 0x1EE, the second to 0x1EF and
    // 0x1F0, and S becomes 0xEC; the next RTS then pulls the first.
    for (int i = 0; i < count; ++i, k += 2) {
        const u16 v = static_cast<u16>(addresses[i] - 1);
        poke(static_cast<u16>(0x100 + ((r.s + k) & 0xFF)), static_cast<u8>(v));
        poke(static_cast<u16>(0x100 + ((r.s + k + 1) & 0xFF)), static_cast<u8>(v >> 8));
    }
    r.s = static_cast<u8>(r.s - 2 * count);
    cyc_mod_set_regs(&r);
    return true;
}

namespace {

int exit_flags(int screen) {
    const int v = vl2_world_prg_byte(bank(), 0xB400 + (screen & 0xFF));
    return v < 0 ? 0 : v;
}

// Copies from RAM into the records of living followers, so the seat being followed must be loaded.
// 0x6C0, which revival sets to 28 and death to 0, is not in the lists, so a follower keeps its
// own.
void follow_partner() {
    static constexpr u16 zero[] = {0x2C, 0x35, 0xF9, 0x42};
    static constexpr u16 columns[] = {0x400, 0x420, 0x440, 0x460, 0x480, 0x4A0, 0x4C0,
                                      0x600, 0x620, 0x640, 0x660, 0x680, 0x6A0};
    for (int s = 0; s < 2; ++s) {
        if (!(C.follow >> s & 1) || !alive(s)) continue;
        for (u16 a : zero) vl2_coop_set_value(s, a, ram(a));
        for (u16 a : columns) vl2_coop_set_value(s, a, ram(a));
        vl2_coop_set_value(s, 0x3D, ram(0x3D));
        vl2_coop_set_value(s, 0x36, ram(0x36));
    }
}

}  // namespace

void vl2_coop_queue_sound(u8 sound) {
    const u8 n = ram(0x66);
    // A full queue drops the sound without telling the caller.
    if (n >= 16) return;
    poke(static_cast<u16>(0x580 + n), sound);
    poke(0x66, static_cast<u8>(n + 1));
}

// ---- Exits and places -------------------------------------------------------------------

int vl2_coop_section_exit(int kind, int screen) {
    if (kind < 1 || kind > 4) return 0;
    const int b = ram(0x38);
    // On the section's first screen the flags come from the entry before it, b - 1; screen 0 and
    // entry 0 have nothing before them.
    if (screen != 0 && screen == ram(0x14) && b != 0 && (exit_flags(b - 1) & kStartFlags[kind])) return 1;
    return screen == ram(0x15) && (exit_flags(b) & kEndFlags[kind]) ? 1 : 0;
}

// Looks for standing room near the seat whose values are in RAM. The outputs are written only on
// success.
bool vl2_coop_safe_place(int *out_x, int *out_y) {
    const u8 state = ram(0x2C);
    const int y = ram(0x4A0);
    if (state < 3 || state > 8 || state == 6 || y < 16 || y > 222 || ram(0x37) || ram(0xF9)) return false;
    if (!cyc_mod_isolate_begin()) return false;
    const int x = ram(0x440) * 256 + ram(0x460);
    const int lo = ram(0x14) * 256 + 7, hi = ram(0x15) * 256 + 248;
    auto open = [](int c) { return c == 0 || c == 2 || c == 4; };
    auto floor = [](int c) { return c == 1 || c >= 5; };
    bool found = false;
    // The order is a preference: 24 pixels right, then left, then the seat's own spot, and the
    // first fit wins.
    for (int offset : {24, -24, 0, 8, -8, 16, -16, 32, -32}) {
        const int e = x + offset;
        if (e <= lo || e >= hi) continue;
        // The head corners and the centre must be open, and both feet need floor below, so a spot
        // with one foot over a ledge fails. Class 3 counts as neither open nor floor.
        if (open(vl2_bp_probe_class(e - 8, y - 12)) && open(vl2_bp_probe_class(e + 8, y - 12)) &&
            open(vl2_bp_probe_class(e, y)) && floor(vl2_bp_probe_class(e - 6, y + 12)) &&
            floor(vl2_bp_probe_class(e + 6, y + 12))) {
            *out_x = e;
            *out_y = y;
            found = true;
            break;
        }
    }
    cyc_mod_isolate_end();
    return found;
}

// Splits the world x into screen and pixel: 0x0320 gives screen 3 and x 0x20.
bool vl2_coop_safe_position(u8 *screen, u8 *x, u8 *y) {
    int wx = 0, wy = 0;
    if (!vl2_coop_safe_place(&wx, &wy)) return false;
    *screen = static_cast<u8>(wx >> 8);
    *x = static_cast<u8>(wx);
    *y = static_cast<u8>(wy);
    return true;
}

// ---- Camera and anchor ------------------------------------------------------------------

void vl2_coop_scene_camera(int x) {
    const int present = vl2_coop_native_camera();
    if (present == x) return;
    vl2_ws_precompose();
    const int stage = vl2_coop_world_stage();
    vl2_world_sync(stage, present);
    static u8 image[2048];
    std::memset(image, 0, sizeof image);
    // The two tables cover 512 pixels from a 32-pixel boundary left of the view, so each attribute
    // byte is filled whole. For x = 1000 that is 896 to 1407, around a view ending at 1255.
    const int first = (x - 97) & ~31;
    for (int c = 0; c < 64; ++c) {
        const int cx = first + 8 * c;
        u8 *table = image + ((cx >> 8) & 1) * 1024;
        for (int row = 0; row < 30; ++row) {
            u8 tile = 0, palette = 0;
            if (!vl2_world_shadow_tile(stage, cx, row * 8, &tile, &palette)) continue;
            table[((cx / 8) & 31) + 32 * row] = tile;
            // An attribute byte packs four 2-bit palettes, one per 16-pixel square: row 2 at cx 16
            // gives shift 6.
            const int shift = 2 * ((row & 2) | ((cx / 16) & 1));
            u8 &attr = table[0x3C0 + (row / 4) * 8 + ((cx / 32) & 7)];
            attr = static_cast<u8>((attr & ~(3 << shift)) | (palette & 3) << shift);
        }
    }
    // A refused upload is counted and returns before the scroll variables change.
    if (!cyc_mod_ciram_upload(0, image, 1024) || !cyc_mod_ciram_upload(1024, image + 1024, 1024)) {
        ++C.failures;
        return;
    }
    // The scroll counters move in steps of 4 pixels. 64 steps make one screen, so going from 0 to
    // 256 gives d = 64 and leaves 0x1A as it was.
    const int d = x / 4 - present / 4;
    for (u16 a : {u16{0x16}, u16{0x18}}) {
        const int v = (ram(a) | ram(static_cast<u16>(a + 1)) << 8) + d;
        poke(a, static_cast<u8>(v));
        poke(static_cast<u16>(a + 1), static_cast<u8>(v >> 8));
    }
    poke(0x1A, static_cast<u8>((ram(0x1A) + d) & 63));
    poke(0x1E, 0);
    poke(0x1F, static_cast<u8>(x));
    poke(0x20, static_cast<u8>(x >> 8));
    poke(0x1B, 0);
}

// Does not store the outgoing seat: its values must already be in its record, because the load
// overwrites them in RAM.
void vl2_coop_change_anchor(int seat) {
    const int a = seat & 1;
    vl2_ws_precompose();
    C.current = C.anchor = static_cast<u8>(a);
    vl2_coop_load_seat(a);
    // Centres the seat in a 256-pixel view, held within the section's first and last screens.
    const int x = clamp(seat_x(a) - 127, ram(0x14) * 256, ram(0x15) * 256);
    vl2_coop_scene_camera(x);
    for (int i = 0x900; i <= 0x9FF; ++i) vl2_tp_native_poke(i, C.seat[a].tiles[i - 0x900]);
    vl2_slide_select_context();
    ++C.handoffs;
}

// ---- Deaths and the wipe ----------------------------------------------------------------

void vl2_coop_start_wipe() {
    // Repeated calls do nothing, so vl2_coop_enter_wipe may call it whether or not the wipe has
    // already begun.
    if (C.wiping) return;
    vl2_coop_overflow_abort();
    vl2_game_actor_abort();
    ++C.wipes;
    C.ai_depth = 0;
    // The seat whose values are in RAM becomes the anchor, as those are the values the death
    // sequence works on.
    C.anchor = C.current;
    C.wiping = 1;
    C.handed_off = 0;
    C.follow = C.waiting = 0;
    C.revive_pending = C.transport = C.arrival_pending = C.ai_active = 0;
    C.seat[0].explode = C.seat[1].explode = 0;
}

void vl2_coop_enter_wipe() {
    vl2_coop_start_wipe();
    poke(0x6C0, 0);
    // Read after vl2_coop_start_wipe, which may have moved the anchor.
    poke(0x2C, C.seat[C.anchor].death_state);
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // The routine's own return address becomes $C10A: its RTS enters $C10B.
    poke(static_cast<u16>(0x100 + ((r.s + 1) & 0xFF)), static_cast<u8>(kDeathRoutine - 1));
    poke(static_cast<u16>(0x100 + ((r.s + 2) & 0xFF)), static_cast<u8>((kDeathRoutine - 1) >> 8));
}

// Returns 1 when the death has been handled as one seat's, and 0 where the game's own sequence is
// left to run. It works on `current`, whose values must be in RAM. Isolated runs are taken only
// when they come from a player call.
int vl2_coop_death_hook(u16) {
    if (!g_coop.on || !C.started || C.restarting) return 0;
    const bool isolated = cyc_mod_isolated();
    if (isolated && !g_coop.player_call) return 0;
    if (C.wiping && !isolated) return 0;
    const int s = C.current & 1;
    vl2_coop_player &p = C.seat[s];
    // A seat that is already dead can arrive here again; its counters, sound and saved death state
    // must not be set twice.
    const bool fresh = !p.dead;
    if (fresh) {
        p.teleport = 0;
        C.transport &= static_cast<u8>(~(1 << s));
        p.dead = 1;
        p.explode_timer = 0;
        p.death_state = ram(0x2C);
        p.explode = p.death_state == 0;
        ++C.deaths[s];
        vl2_coop_clear_combat(s);
        vl2_audio_reset();
    }
    poke(0x6C0, 0);
    // `dead` is already set, so the seat that just died counts as out. No wipe starts inside an
    // isolated run; there the seat is only marked.
    if (seat_out(0) && seat_out(1) && !isolated) {
        vl2_coop_start_wipe();
        vl2_coop_store_seat(s);
        return 0;
    }
    if (fresh && !(seat_out(0) && seat_out(1))) {
        u8 sound = 0;
        // The sound number is read from the game's code, one byte past the start of its death
        // routine.
        if (cyc_mod_peek_ok(kDeathRoutine + 1, &sound)) vl2_coop_queue_sound(sound);
    }
    poke(0x2C, 0);
    poke(0x420, 0);
    poke(0x4B, 255);
    poke(0x37, 0);
    // Stored after the pokes, so that RAM and the record agree that the seat is out.
    vl2_coop_store_seat(s);
    return 1;
}

void vl2_coop_fall_test() {
    if (ram(0x37) != 3 || vl2_coop_section_exit(3, ram(0x440))) return;
    // Falling with no exit below is a death. State 1 is set first so that the hook saves it as
    // death_state and leaves `explode` at 0.
    poke(0x2C, 1);
    vl2_coop_death_hook(kDeathRoutine);
}

int vl2_coop_restart_hook(u16) {
    if (!g_coop.on || cyc_mod_isolated()) return 0;
    // Has to be computed before `started` is cleared below. While it is set, the death hook stands
    // aside.
    C.restarting = C.started && C.wiping;
    C.ai_depth = 0;
    C.scene_active = 0;
    C.started = 0;
    C.current = C.anchor = 0;
    C.ai_active = 0;
    vl2_slide_select_context();
    vl2_coop_view_reset();
    return 0;
}

int vl2_coop_flask_reset(u16) {
    if (!g_coop.on || cyc_mod_isolated()) return 0;
    C.flasks_valid = 0;
    vl2_coop_set_value(0, 0xA7, 0);
    vl2_coop_set_value(1, 0xA7, 0);
    return 0;
}

int vl2_coop_scene_frame(u16) {
    if (!g_coop.on || !C.started || C.wiping || C.ai_active || cyc_mod_isolated()) return 0;
    C.scene_active = 0;
    // Must precede the possible anchor change, which loads the partner over these values.
    vl2_coop_store_seat(C.anchor);
    const int p = C.anchor ^ 1;
    if (alive(p) && C.seat[p].teleport == 0 && vl2_coop_value(p, 0xAD) > 123 && ram(0xAD) <= 123)
        vl2_coop_change_anchor(p);
    return 0;
}

void vl2_coop_carry_followers() { follow_partner(); }

// Keeps seat s, whose values are in RAM, within reach of its partner's recorded place. With a
// width of 256 the reach is 208, so a partner at 1000 allows 792 to 1208. Independent seats are
// not tethered.
void vl2_coop_tether(int s) {
    if (!g_coop.on || g_coop.independent || !C.started || C.wiping || C.transport || !alive(0) || !alive(1) ||
        ram(0x37))
        return;
    int w = vl2_net_simulation_width(cyc_video_width()) - 48;
    if (w < 96) w = 96;
    const int o = seat_x(s ^ 1);
    const int x = ram(0x440) * 256 + ram(0x460);
    const int cx = clamp(x, o - w, o + w);
    if (cx != x) {
        poke(0x440, static_cast<u8>(cx >> 8));
        poke(0x460, static_cast<u8>(cx));
        poke(0x480, 0);
    }
    const int y = static_cast<i8>(ram(0xF9)) * 256 + ram(0x4A0);
    const int cy = clamp(y, 16, 224);
    if (cy != y) {
        // A seat above or below the limits is put back on screen with its high byte and vertical
        // motion cleared; y = -8 becomes 16.
        poke(0x4A0, static_cast<u8>(cy));
        poke(0x4C0, 0);
        poke(0xF9, 0);
        poke(0x640, 0);
        poke(0x660, 0);
    }
}

// ---- Departures, revivals, waiting ------------------------------------------------------

void vl2_coop_start_departure(int s) {
    u8 snapshot[2048];
    vl2_coop_snapshot(snapshot);
    const u8 back = C.current;
    C.current = static_cast<u8>(s);
    vl2_coop_load_seat(s);
    vl2_coop_clear_combat(s);
    vl2_coop_player &p = C.seat[s];
    const int y = static_cast<i8>(ram(0xF9)) * 256 + ram(0x4A0);
    // A seat outside the screen has no departure to show, so it goes straight to teleport 2.
    if (y > 239 || y < 0) {
        p.teleport = 2;
        p.teleport_y = -8;
        p.teleport_target = 0;
        poke(0x420, 0);
    } else {
        p.teleport = 1;
        p.teleport_y = p.teleport_target = static_cast<i16>(y);
        poke(0x400, 38);
        poke(0x680, 0);
        poke(0x6A0, 0);
    }
    // State 11 lies outside the 2 to 10 that withdraw_and_rejoin accepts, so a leaving seat cannot
    // start a withdrawal.
    poke(0x2C, 11);
    poke(0x4B, 0);
    vl2_coop_store_seat(s);
    // RAM returns to its old contents even when s was the seat in it; withdraw_and_rejoin then
    // changes the anchor so that RAM is loaded afresh.
    vl2_coop_restore_ram(snapshot, false);
    C.current = back;
    vl2_slide_select_context();
    C.transport |= static_cast<u8>(1 << s);
    C.select_hold[0] = C.select_hold[1] = C.select_armed[0] = C.select_armed[1] = 0;
    // Queued after the restore, which would otherwise drop it along with the rest.
    vl2_coop_queue_sound(0x3A);
}

// Builds the returning seat on top of whatever is in RAM, without loading it, so fields not set
// here come from the seat now in RAM. `full` marks a revival after death; a rejoin or an arrival
// keeps 0x6C0 and 0xA9.
void vl2_coop_revive_player(int s, int x, int y, bool full) {
    u8 snapshot[2048];
    vl2_coop_snapshot(snapshot);
    static vl2_coop_player copy;
    // The store below overwrites the record, so the old values are read from this copy.
    copy = C.seat[s];
    C.current = static_cast<u8>(s);
    vl2_coop_clear_combat(s);
    auto copied = [&](u16 a) {
        const int k = vl2_coop_index(a);
        return k ? copy.values[k - 1] : ram(a);
    };
    // The entry height is 20, or 16 above a target higher than 37, but not under -8: targets 100,
    // 30 and 5 give 20, 14 and -8.
    int y0 = y < 37 ? y - 16 : 20;
    if (y0 < -8) y0 = -8;
    poke(0x400, 26);
    poke(0x420, static_cast<u8>((ram(0x420) & 0x40) | 0x80));
    poke(0x440, static_cast<u8>(x >> 8));
    poke(0x460, static_cast<u8>(x));
    poke(0x4A0, static_cast<u8>(y0));
    for (u16 a : {0x480, 0x4C0, 0x680, 0x6A0, 0x600, 0x620, 0x640, 0x660, 0x2C, 0x35, 0xF9, 0x4B})
        poke(a, 0);
    if (full) {
        poke(0x6C0, 28);
        poke(0xA9, 0);
    } else {
        poke(0x6C0, copied(0x6C0));
        poke(0xA9, copied(0xA9));
    }
    for (u16 a = 0x9C; a <= 0xA6; ++a) poke(a, copied(a));
    vl2_weapons_refresh_graphics();
    vl2_coop_player &p = C.seat[s];
    p.land_state = 0;
    p.dead = p.explode = p.explode_timer = p.death_state = 0;
    p.teleport_y = static_cast<i16>(y0);
    // A button already held down does not count as a new press on return.
    p.previous = p.held;
    p.teleport = 3;
    p.revived = full;
    p.teleport_target = static_cast<i16>(y);
    C.transport |= static_cast<u8>(1 << s);
    vl2_coop_store_seat(s);
    vl2_coop_restore_ram(snapshot, false);
    // Ends on the anchor, not on the previous seat, so RAM should hold the anchor's values at the
    // call.
    C.current = C.anchor;
    vl2_slide_select_context();
    if (full) {
        ++C.revivals[s];
        C.revive_pending &= static_cast<u8>(~(1 << s));
    }
    C.arrival_pending &= static_cast<u8>(~(1 << s));
    C.select_hold[0] = C.select_hold[1] = C.select_armed[0] = C.select_armed[1] = 0;
}

// Returns 1 while the seat must hold at the exit and 0 when the exit may go ahead. `out` names the
// seat whose exit counts.
int vl2_coop_wait_for_partner(int s, int kind, int *out) {
    if (out) *out = s;
    const int o = s ^ 1;
    if (!alive(o) || withdrawn(o)) return 0;
    if (kind == 2 || kind == 4) {
        const int edge = kind == 2 ? 232 : 24;
        const int ox = vl2_coop_value(o, 0x460);
        // Sideways exits need no waiting bit: the partner must stand at the same edge of the same
        // screen, otherwise this seat is pinned there.
        if (!in_transport(o) && vl2_coop_value(o, 0xF9) == 0 && (vl2_coop_value(o, 0x420) & 0x80) &&
            vl2_coop_value(o, 0x440) == ram(0x440) && (kind == 2 ? ox >= edge : ox <= edge))
            return 0;
        poke(0x460, static_cast<u8>(edge));
        poke(0x480, 0);
        return 1;
    }
    vl2_coop_store_seat(s);
    C.wait_kind[s] = ram(0x37);
    C.wait_y_high[s] = ram(0xF9);
    C.wait_screen[s] = ram(0x440);
    C.wait_y[s] = ram(0x4A0);
    if (C.waiting >> o & 1) {
        // Both seats at the same exit leave together. At different exits seat 0 has priority, and
        // its saved place replaces the hold position in its record.
        if (C.wait_kind[o] == C.wait_kind[s] && C.wait_screen[o] == C.wait_screen[s]) return 0;
        if (out) *out = 0;
        if (s == 1) {
            vl2_coop_set_value(0, 0x440, C.wait_screen[0]);
            vl2_coop_set_value(0, 0x4A0, C.wait_y[0]);
            vl2_coop_set_value(0, 0xF9, C.wait_y_high[0]);
        }
        return 0;
    }
    u8 hold_y = 16, hold_high = 0;
    if (kind == 3) {
        hold_y = 224;
        const u8 state = ram(0x2C);
        // Outside states 9 and 10 a seat leaving downwards cannot stand at the edge, so it is
        // parked out of view as away, at 256 + 248.
        if (state != 9 && state != 10) {
            C.transport |= static_cast<u8>(1 << s);
            C.seat[s].teleport = 2;
            hold_y = 248;
            hold_high = 1;
        }
    }
    poke(0x4A0, hold_y);
    poke(0xF9, hold_high);
    poke(0x4C0, 0);
    poke(0x640, 0);
    poke(0x660, 0);
    C.waiting |= static_cast<u8>(1 << s);
    vl2_coop_store_seat(s);
    return 1;
}

// Seats parked as away get back the place where they reached the exit; standing ones stay where
// they are.
void vl2_coop_finish_wait() {
    for (int s = 0; s < 2; ++s) {
        if (!(C.waiting >> s & 1) || C.seat[s].teleport != 2) continue;
        C.seat[s].teleport = 0;
        C.transport &= static_cast<u8>(~(1 << s));
        vl2_coop_set_value(s, 0x4A0, C.wait_y[s]);
        vl2_coop_set_value(s, 0xF9, C.wait_y_high[s]);
        if (s == C.current) vl2_coop_load_seat(s);
    }
    C.waiting = 0;
}

int vl2_coop_update_waiting() {
    for (int s = 0; s < 2; ++s) {
        if (!(C.waiting >> s & 1)) continue;
        const int k = C.wait_kind[s];
        if (!alive(s) || withdrawn(s)) {
            vl2_coop_finish_wait();
            return 0;
        }
        // Only a standing seat can give up waiting, by A, left, right, or moving back from the
        // edge. For kind 1, held at 16, that means Down or y above 20.
        if (C.seat[s].teleport != 2) {
            const u8 held = C.seat[s].held;
            const int y = vl2_coop_value(s, 0x4A0);
            // held: bit 0 A, 4 Up, 5 Down, 6 Left, 7 Right.
            const bool leave = (held & (0x01 | 0x40 | 0x80)) || (k == 1 && (held & 0x20)) ||
                               (k == 3 && (held & 0x10)) || (k == 1 && y > 20) || (k == 3 && y < 220);
            if (leave) {
                C.waiting &= static_cast<u8>(~(1 << s));
                continue;
            }
        }
        const int o = s ^ 1;
        if (!alive(o) || withdrawn(o)) {
            // With the partner gone the waiting seat takes the exit alone. Its place goes into the
            // record first, because vl2_coop_change_anchor loads RAM from there.
            vl2_coop_set_value(s, 0x440, C.wait_screen[s]);
            vl2_coop_set_value(s, 0x4A0, C.wait_y[s]);
            vl2_coop_set_value(s, 0xF9, C.wait_y_high[s]);
            vl2_coop_finish_wait();
            vl2_coop_change_anchor(s);
            vl2_coop_scene_camera(ram(0x440) * 256);
            poke(0x37, static_cast<u8>(k));
            C.handed_off = 1;
            return 1;
        }
    }
    return 0;
}

// ---- Transitions ------------------------------------------------------------------------

namespace {

// Holds a game transition until the partner is ready. Returning 1 means return addresses were
// pushed that lead back to `hook`, so this runs again; 0 lets the transition proceed.
int transition(u16 hook, bool scroll) {
    if (!g_coop.on || !C.started || C.wiping || cyc_mod_isolated()) return 0;
    const int owner = vl2_coop_stop_owner();
    if (owner >= 0) {
        // A stop still running is ended in the record, and in RAM too when its owner is loaded.
        vl2_coop_set_value(owner, 0x422, 0);
        if (owner == C.current) poke(0x422, 0);
        vl2_coop_stop_cancel(owner);
    }
    const int p = C.anchor ^ 1;
    if (!alive(p)) return 0;
    if (scroll) {
        if (withdrawn(p)) return 0;
        if (!in_transport(p)) {
            // The second time through, the partner already follows and the scroll may start.
            if (C.follow >> p & 1) return 0;
            u8 snapshot[2048];
            vl2_coop_snapshot(snapshot);
            const u8 back = C.current;
            C.current = static_cast<u8>(p);
            vl2_coop_load_seat(p);
            vl2_coop_clear_combat(p);
            vl2_coop_store_seat(p);
            vl2_coop_restore_ram(snapshot, false);
            C.current = back;
            vl2_slide_select_context();
            C.follow |= static_cast<u8>(1 << p);
            // Comes after the restore, since it copies the position of the seat then in RAM.
            follow_partner();
            const u16 returns[] = {kSpriteRoutine, hook};
            return vl2_coop_push_returns(returns, 2) ? 1 : 0;
        }
    } else if (!in_transport(p)) {
        vl2_coop_start_departure(p);
    }
    // The departure takes several passes; until teleport reaches 2, each one pushes the same three
    // addresses again.
    if (C.seat[p].teleport == 2) return 0;
    const u16 returns[] = {kSpriteRoutine, kHoldRoutine, hook};
    return vl2_coop_push_returns(returns, 3) ? 1 : 0;
}

}  // namespace

int vl2_coop_stage_end_transition(u16 hook) { return transition(hook, false); }

int vl2_coop_transition_begin(u16 pc) { return transition(pc, pc == 0x8EDD || pc == 0x8F39); }

int vl2_coop_stage_clear(u16 pc) {
    if (!g_coop.on || !C.started || cyc_mod_isolated()) return 0;
    if (ram(0xB3) == 1)
        for (int slot = 16; slot <= 31; ++slot)
            if (ram(static_cast<u16>(0x400 + slot)) == 93) poke(static_cast<u16>(0x420 + slot), 0);
    // Set before the transition so that frame_begin does not end the co-op run if the stage number
    // changes.
    C.scene_active = 1;
    return transition(pc, false);
}

// ---- Frame-end steps --------------------------------------------------------------------

namespace {

bool play_open() {
    if (vl2_coop_menu_active() || C.scene_active || vl2_scene_get() != 1 || C.wiping) return false;
    const u8 state = vl2_coop_value(C.anchor, 0x2C);
    if (state < 2 || state > 10) return false;
    // A withdrawn seat's transport bit does not block play, but a bit for a seat still taking part
    // does.
    if (C.transport & ~C.withdrawn) return false;
    return ram(0x37) == 0 && !(ram(0xAA) & 4) && ram(0xBD) == 0 && !vl2_coop_freeze() && ram(0xB1) < 128;
}

// Independent seats are judged by the partner's own 256-pixel view, others by the shared one, with
// a small margin on each side.
bool partner_visible(int o) {
    if (!alive(o) || in_transport(o) || !(vl2_coop_value(o, 0x420) & 0x80) || vl2_coop_value(o, 0x6C0) == 0)
        return false;
    const int y = seat_y(o);
    if (y < -11 || y > 259) return false;
    int left, right;
    if (g_coop.independent) {
        left = clamp(seat_x(o) - 128, ram(0x14) * 256, ram(0x15) * 256);
        right = left + 255;
    } else {
        vl2_game_view(&left, &right);
    }
    const int x = seat_x(o);
    return x >= left - 11 && x <= right + 12;
}

// A safe place next to seat s: run in s's context (the probe reads RAM).
bool safe_next_to(int s, int *x, int *y) {
    u8 snapshot[2048];
    vl2_coop_snapshot(snapshot);
    vl2_coop_load_seat(s);
    const bool ok = vl2_coop_safe_place(x, y);
    // Only RAM is put back: `current` stays at s, which is the anchor when revivals() calls.
    vl2_coop_restore_ram(snapshot, true);
    return ok;
}

void withdraw_and_rejoin() {
    const bool open = play_open();
    for (int s = 0; s < 2; ++s) {
        vl2_coop_player &p = C.seat[s];
        const bool select = p.held & 0x04;
        const bool pressed = select && !C.select_previous[s];
        // Updated even while play is closed, so a press begun then is not taken as new later.
        C.select_previous[s] = select;
        if (!open || p.dead || (p.teleport != 0 && p.teleport != 2)) {
            C.select_hold[s] = 0;
            continue;
        }
        // Select must be seen released before it counts; departures and returns disarm it for both
        // seats.
        if (!select) {
            C.select_armed[s] = 1;
            C.select_hold[s] = 0;
            continue;
        }
        const int o = s ^ 1;
        if (!partner_visible(o)) {
            C.select_hold[s] = 0;
            continue;
        }
        if (withdrawn(s)) {
            int x = 0, y = 0;
            // A rejoin needs a fresh press and standing room beside the partner; without room the
            // player has to press again.
            if (pressed && C.select_armed[s] && safe_next_to(o, &x, &y)) vl2_coop_revive_player(s, x, y, false);
            continue;
        }
        const u8 state = vl2_coop_value(s, 0x2C);
        if (state < 2 || state > 10 || vl2_coop_value(s, 0x6C0) == 0 || !C.select_armed[s]) continue;
        // The 90th counted call withdraws the seat.
        if (++C.select_hold[s] > 89) {
            C.select_hold[s] = 0;
            C.withdrawn |= static_cast<u8>(1 << s);
            ++C.withdrawals[s];
            vl2_coop_start_departure(s);
            // The departure has to be recorded first, because this loads the partner over RAM.
            if (s == C.anchor) vl2_coop_change_anchor(o);
        }
    }
}

void checkpoints() {
    int reached = 0;
    for (int s = 0; s < 2; ++s) {
        if (!alive(s) || in_transport(s)) continue;
        const int screen = vl2_coop_value(s, 0x440);
        int j = 0;
        // Counts the thresholds the seat has reached: with 4, 9 and 14, screen 10 gives 2. An
        // unavailable byte ends the list.
        while (j < 5) {
            const int t = vl2_world_prg_byte(bank(), 0xBB07 + j);
            if (t < 0 || screen < t) break;
            ++j;
        }
        if (j > reached) reached = j;
    }
    // Only progress past the best checkpoint so far marks dead seats for revival; going back to an
    // old one does nothing.
    if (reached > C.checkpoint) {
        C.checkpoint = static_cast<u8>(reached);
        for (int s = 0; s < 2; ++s)
            if (C.seat[s].dead) C.revive_pending |= static_cast<u8>(1 << s);
    }
}

void arrivals() {
    const int a = C.anchor;
    if (!C.arrival_pending || !alive(a)) return;
    for (int s = 0; s < 2; ++s) {
        if (!(C.arrival_pending >> s & 1) || !alive(s) || withdrawn(s) || C.seat[s].teleport != 2) continue;
        vl2_coop_revive_player(s, seat_x(a), seat_y(a), false);
        const u8 state = vl2_coop_value(a, 0x2C);
        // Set after the revive call, which clears land_state. Anchor states other than 6, 9 and 10
        // are recorded as 3.
        C.seat[s].land_state = state == 6 || state == 9 || state == 10 ? state : 3;
        C.seat[s].land_35 = vl2_coop_value(a, 0x35);
        C.seat[s].land_type = vl2_coop_value(a, 0x400);
    }
}

void revivals() {
    if (!C.revive_pending) return;
    int x = 0, y = 0;
    // Without standing room the pending bits stay set, and the next tick tries again.
    if (!safe_next_to(C.anchor, &x, &y)) return;
    for (int s = 0; s < 2; ++s)
        if ((C.revive_pending >> s & 1) && C.seat[s].dead) vl2_coop_revive_player(s, x, y, true);
}

}  // namespace

// Select handling runs before the gate so that its press tracking stays current. Checkpoints come
// before revivals, so a seat marked now can return in the same tick.
void vl2_coop_tick_seats() {
    withdraw_and_rejoin();
    if (!vl2_bp_pass_done() || vl2_scene_get() != 1 || ram(0x37) || ram(0xAA)) return;
    checkpoints();
    arrivals();
    revivals();
}
