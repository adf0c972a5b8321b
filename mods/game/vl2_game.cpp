// Wide game logic (see vl2_game.h). Enemy slots are 16-31, weapons 2-9,
// the player 0. Dormancy per slot: 0 none, 1 dormant (kept still off the
// native screen), 2 running, 3 removed (the dispatch skips it once); the
// tag names the list entry the state belongs to, so a new object in the
// slot starts over.
#include "mods/game/vl2_game.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_enemies.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_coop_spawn.h"
#include "mods/game/vl2_preview.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"

// Width in pixels of the view the game logic uses. Above 256 it turns on the wide rules, provided
// s_enabled is set; frame begin and loading a block change it.
int g_vl2_view_width = 256;

namespace {

// What enemy_begin and mover replaced in the game's RAM, kept until it is put back. Two cameras
// can be nested: coop_saved_camera is the outer one, saved_camera the one mover replaced inside
// it.
struct Enemy {
    i32 active;
    u16 saved_camera;
    u8 saved_player_x;
    u8 mover_on;
    i32 mover_camera;
    u8 saved_screen_x[16];
    u8 coop_on;
    u16 coop_saved_camera;
};
struct Saved {
    u8 on;
    u16 saved_camera;
};

bool s_enabled = false;
// The last state applied by sync_sites; -1 matches neither 0 nor 1 and so forces the next call to
// apply it.
int s_sites_on = -1;
// Lets the next frame begin take a narrower width, which it otherwise holds back.
u8 s_sim_reset = 0;
u8 s_dstate[32];
u16 s_dtag[32];
u8 s_cache[256];
Enemy s_e{};
Saved s_s{}, s_w{};
u8 s_zr_n = 0;
// Holds type + 1 for a slot disguised by zone_remove, so type 0 can be told from no entry.
u8 s_zr_type[32];
u64 s_stat[18];
i32 s_slots_hist[17];
u8 s_prev_hp[32], s_was_killed[32];
u8 s_prev_vl_hp = 0;
i32 s_dbg[7];

u8 ram(u16 a) { return cyc_cpu_ram()[a & 0x7FF]; }
void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
u16 at(int base, int s) { return static_cast<u16>(base + s); }
int camera() { return ram(0x1F) | ram(0x20) << 8; }
void set_camera(int x) {
    poke(0x1F, static_cast<u8>(x & 255));
    poke(0x20, static_cast<u8>((x >> 8) & 255));
}
// The page is at $440 and the low byte at $460: 2 and $10 give 528.
int x_of(int s) { return ram(at(0x440, s)) << 8 | ram(at(0x460, s)); }
bool active_slot(int s) { return ram(at(0x420, s)) & 0x80; }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
bool coop() { return vl2_coop_enabled() != 0; }
bool wide() { return s_enabled && g_vl2_view_width > 256; }
bool on_native(int x, int cam) { return x - cam >= 0 && x - cam <= 255; }
bool in_view(int x) {
    int l, r;
    vl2_game_view(&l, &r);
    return l <= x && x <= r;
}
int reg_x() {
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    return r.x;
}

void clear_flags() {
    s_e = Enemy{};
    s_s = Saved{};
    s_w = Saved{};
}
void clear_zone() {
    s_zr_n = 0;
    std::memset(s_zr_type, 0, sizeof s_zr_type);
}

// ---- Sites ------------------------------------------------------------------------------------

int enemy_spawn(u16) {
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // limit_window leaves the same two entries of stage 6 out of its counts, so the two tests must
    // agree.
    return ram(0x2A) == 6 && (r.y == 20 || r.y == 21) ? 1 : 0;
}

int coop_find(u16) { return vl2_coop_spawn_find(); }

int list_byte(int stage, int address) { return vl2_world_bank_byte(stage, address) & 0xFF; }

// Narrows the scan window so that at least four slots stay free.
void limit_window(int *L, int *R, int cam, int stage, bool right) {
    // Counts free slots, then the objects due on the native screen (n), then those due only in the
    // wide margin (cands). Native ones are never held back; the margin gets what remains after a
    // reserve of four.
    int free = 0;
    for (int s = 16; s < 32; ++s)
        if (!active_slot(s)) ++free;
    int n = 0;
    // The two lists can hold 320 entries together, so the loops below need their c < 300 test.
    static int cands[300];
    int c = 0;
    auto skip = [&](int i) { return stage == 6 && (i == 20 || i == 21); };
    auto enemy_x = [&](int i) { return list_byte(stage, 0xB600 + i) << 8 | list_byte(stage, 0xB700 + i); };
    auto item_x = [&](int i) { return list_byte(stage, 0xBA00 + i) << 8 | list_byte(stage, 0xBA40 + i); };
    if (right) {
        int i = ram(0x49);
        for (; i < 256 && list_byte(stage, 0xB600 + i) != 0xFF && enemy_x(i) <= cam + 255; ++i)
            if (!skip(i)) ++n;
        // Goes on with the index where the native loop stopped, so no entry is counted twice.
        for (; i < 256 && c < 300 && list_byte(stage, 0xB600 + i) != 0xFF && enemy_x(i) <= *R; ++i)
            if (!skip(i)) cands[c++] = enemy_x(i);
        int j = ram(0x4D);
        for (; j < 64 && list_byte(stage, 0xBA00 + j) != 0xFF && item_x(j) <= cam + 255; ++j) ++n;
        for (; j < 64 && c < 300 && list_byte(stage, 0xBA00 + j) != 0xFF && item_x(j) <= *R; ++j)
            cands[c++] = item_x(j);
    } else {
        int i = ram(0x48) - 1;
        for (; i >= 0 && enemy_x(i) >= cam; --i)
            if (!skip(i)) ++n;
        // Positions are negated on the left, so that one ascending sort puts the entry nearest the
        // screen first in both directions.
        for (; i >= 0 && c < 300 && enemy_x(i) >= *L; --i)
            if (!skip(i)) cands[c++] = -enemy_x(i);
        int j = ram(0x4C) - 1;
        for (; j >= 0 && item_x(j) >= cam; --j) ++n;
        for (; j >= 0 && c < 300 && item_x(j) >= *L; --j) cands[c++] = -item_x(j);
    }
    // With 10 free slots and 2 native objects, k is 4. Given six candidates, the window ends one
    // pixel before the fifth, cands[4]. On the left a fifth entry at 700 is stored as -700 and
    // gives L = 701.
    const int k = std::max(0, free - n - 4);
    if (c >= k + 1) {
        std::sort(cands, cands + c);
        if (right) *R = cands[k] - 1;
        else *L = -cands[k] + 1;
        ++s_stat[VL2_GS_RESERVE_FRAMES];
    }
    const int dbg[7] = {free, n, c, k, right ? 1 : 0, ram(0x49), ram(0x48)};
    std::memcpy(s_dbg, dbg, sizeof dbg);
}

int find_objects(u16) {
    // At native width $08-$0B are left as they are.
    if (g_vl2_view_width <= 256) {
        ++s_stat[VL2_GS_SPAWN_CLASSIC];
        return 0;
    }
    int L, R;
    vl2_game_view(&L, &R);
    const int cam = camera();
    limit_window(&L, &R, cam, ram(0x2A), (ram(0x42) >> 6) & 1);
    // The reserve can shrink the margin but never cuts into the native screen, since the bounds
    // always cover the camera to camera + 255.
    const int right = std::max(R, cam + 255), left = std::min(L, cam);
    poke(0x08, static_cast<u8>(right & 255));
    poke(0x09, static_cast<u8>((right >> 8) & 255));
    poke(0x0A, static_cast<u8>(left & 255));
    poke(0x0B, static_cast<u8>((left >> 8) & 255));
    ++s_stat[VL2_GS_SPAWN_WIDE];
    return 0;
}

int init_checkpoint(u16) {
    vl2_world_reset();
    vl2_coop_spawn_reset();
    // Lets the view width shrink at the next frame begin, since the checkpoint starts the scene
    // over.
    s_sim_reset = 1;
    return 0;
}

int dispatch(u16) {
    const int x = reg_x(), s = x & 31;
    // Puts $CC76, low byte first, into $08/$09, which is how this hook makes the dispatch pass
    // over the slot.
    auto skip = [] {
        poke(0x08, 0x76);
        poke(0x09, 0xCC);
        return 0;
    };
    // Tested before the mode and slot checks, so a waiting slot is skipped whatever the view
    // width.
    if (vl2_coop_overflow_wait(s)) return skip();
    if (coop()) {
        if (!(x & 0x10)) return 0;
        // With all 16 enemy slots live and at most one of type 1 among them, a type 2 object whose
        // $4E0 byte is 0 is held back.
        if (ram(at(0x400, s)) == 2 && ram(at(0x4E0, s)) == 0) {
            int live = 0, ones = 0;
            for (int t = 16; t < 32; ++t)
                if (active_slot(t)) {
                    ++live;
                    if (ram(at(0x400, t)) == 1) ++ones;
                }
            if (live == 16 && ones <= 1) return skip();
        }
        if (!wide()) return 0;
    } else if (!wide() || !(x & 0x10)) {
        return 0;
    }
    if (s_dstate[s] == 1) return skip();
    // Removed lasts for one skipped dispatch; clearing it here lets the slot be used again.
    if (s_dstate[s] == 3) {
        s_dstate[s] = 0;
        return skip();
    }
    return 0;
}

// Classifies an object type once: dormant kinds load a constant into $00
// and jump to the zone-removal routine.
bool dormant_kind(int type) {
    // 0 means not looked at yet, so a negative result is stored as 255 and the ROM is read once
    // per type.
    if (!s_cache[type]) {
        const int lo = vl2_world_prg_byte(14, 0x92F0 + type), hi = vl2_world_prg_byte(14, 0x9370 + type);
        bool dormant = false;
        if (lo >= 0 && hi >= 0) {
            const int p = hi << 8 | lo;
            if (p >= 0x8000 && p <= 0xBFEF) {
                // The -1 accepts any constant; the jump target $9652 is the address where
                // zone_remove is hooked.
                const int code[7] = {0xA9, -1, 0x85, 0x00, 0x4C, 0x52, 0x96};
                dormant = true;
                for (int i = 0; i < 7 && dormant; ++i)
                    if (code[i] >= 0 && vl2_world_prg_byte(14, p + i) != code[i]) dormant = false;
            }
        }
        s_cache[type] = dormant ? 1 : 255;
    }
    return s_cache[type] == 1;
}

// The removal test of a dormant (or newly dormant) enemy.
void removal_test(int s, int e) {
    if (in_view(e)) return;
    // Shifting moves the active bit 7 down to bit 6 ($80 becomes $40), which frees the slot. The
    // link to the enemy or item list entry is then cut, and for an item the slot's $6C0 value is
    // first kept in $140 under its $110 index.
    poke(at(0x420, s), static_cast<u8>(ram(at(0x420, s)) >> 1));
    if (ram(at(0xF0, s)) != 0xFF) {
        poke(at(0xF0, s), 0xFF);
    } else if (ram(at(0x120, s)) != 0xFF) {
        poke(at(0x120, s), 0xFF);
        poke(at(0x140, ram(at(0x110, s))), ram(at(0x6C0, s)));
    }
    s_dstate[s] = 3;
}

// Dormancy step; false when the update stops here.
bool dormancy(int s, int e, int cam) {
    // The two lists are kept apart by the high byte: entry 5 gives $105 from $F0 but $205 from
    // $120. Objects without an entry share $300 and rely on frame end clearing the state of an
    // empty slot.
    int tag = 0x300;
    if (ram(at(0xF0, s)) != 0xFF) tag = 0x100 + ram(at(0xF0, s));
    else if (ram(at(0x120, s)) != 0xFF) tag = 0x200 + ram(at(0x120, s));
    // The same dormant object either wakes on reaching the native screen or is tested for removal.
    // Both outcomes return true, so enemy_begin carries on.
    if (s_dtag[s] == tag && s_dstate[s] == 1) {
        if (on_native(e, cam)) {
            ++s_stat[VL2_GS_ACTIVATED];
            s_dstate[s] = 2;
        } else {
            removal_test(s, e);
        }
        return true;
    }
    if (s_dtag[s] == tag && s_dstate[s] == 2) return true;
    if (s_dtag[s] == tag && s_dstate[s] != 0) return false;
    s_dtag[s] = static_cast<u16>(tag);
    // Co-op objects never go dormant. In the wide view, a dormant kind first seen off the native
    // screen may be removed in the same step.
    if (!coop() && dormant_kind(ram(at(0x400, s))) && !on_native(e, cam)) {
        ++s_stat[VL2_GS_DORMANT_TOTAL];
        s_dstate[s] = 1;
        removal_test(s, e);
    } else {
        s_dstate[s] = 2;
    }
    return true;
}

// Prepares a local frame for one enemy: its surroundings are rewritten as if it stood on a
// 256-pixel screen, because the game keeps screen positions in single bytes. vl2_game_actor_abort
// undoes it all before the next slot.
int enemy_begin(u16) {
    const int s = reg_x() & 31;
    s_e.active = 0;
    s_e.mover_on = 0;
    s_e.coop_on = 0;
    vl2_coop_overflow_actor(s);
    vl2_coop_enemy_begin(s);
    if (s < 16 || !(coop() || wide())) return 0;
    const int e = x_of(s), cam = camera();
    if (coop() && vl2_coop_sim_contains(e)) {
        s_e.coop_on = 1;
        // Kept before the camera is replaced; it must be put back even if the update stops before
        // active is set.
        s_e.coop_saved_camera = static_cast<u16>(cam);
        const int c = vl2_coop_sim_camera(e, cam);
        set_camera(c);
        // The enemy's screen offset must follow the new camera, as the old value belongs to the
        // one just replaced.
        poke(0x2E, static_cast<u8>((e - c) & 255));
        poke(0x2F, static_cast<u8>(((e - c) >> 8) & 255));
    }
    if (!dormancy(s, e, cam)) return 0;
    const int now = camera();
    if (coop()) {
        // Outside co-op, an enemy 48 to 207 pixels into the native screen, or outside the wide
        // view, needs no local frame.
        if (!vl2_coop_sim_contains(e)) return 0;
    } else if ((e - now - 48 >= 0 && e - now - 48 <= 159) || !in_view(e)) {
        return 0;
    }
    // Saved before the co-op line below can overwrite $2D.
    s_e.saved_player_x = ram(0x2D);
    const int px = x_of(0);
    if (s_e.coop_on) poke(0x2D, static_cast<u8>((px - now) & 255));
    for (int k = 0; k < 16; ++k) s_e.saved_screen_x[k] = ram(at(0x6E0, k));
    if (!on_native(e, now)) {
        // The enemy counts as standing at 128 and the others are placed around it: a weapon 50
        // pixels to its left gets 78, one 300 to the left is clamped to 1.
        for (int k = 2; k <= 9; ++k) poke(at(0x6E0, k), static_cast<u8>(clamp(x_of(k) - e, -127, 127) + 128));
        poke(0x2D, static_cast<u8>(clamp(px - e, -127, 127) + 128));
        poke(0x2E, 128);
        poke(0x2F, 0);
    } else {
        const int d = (e - now) & 255;
        for (int k = 2; k <= 9; ++k) {
            const int rel = x_of(k) - e, sum = rel + d;
            // A weapon within 63 pixels keeps its real screen position. Any other is put 128 away
            // from the enemy, the farthest a byte allows: at d = 40 it gets 168, at d = 200 it
            // gets 72.
            const int v = std::abs(rel) <= 63 && sum >= 0 && sum <= 255 ? sum : d < 128 ? d + 128 : d - 128;
            poke(at(0x6E0, k), static_cast<u8>(v));
        }
    }
    s_e.mover_on = 0;
    s_e.mover_camera = e - 128;
    ++s_stat[VL2_GS_ENEMY_FRAMES];
    s_e.active = 1;
    return 0;
}

int enemy_next(u16 pc) {
    // The cameras go back first, so that neither the co-op end step nor the next slot sees this
    // enemy's local one.
    vl2_game_actor_abort();
    vl2_coop_enemy_end();
    return vl2_coop_overflow_next(pc);
}

int mover(u16) {
    // The mover_on test keeps a nested call from saving the local camera over the real one.
    if (!s_e.active || s_e.mover_on) return 0;
    const int x = reg_x();
    s_e.saved_camera = static_cast<u16>(camera());
    // X may name another enemy slot than the one being updated; the camera then centres on that
    // one.
    if (x >= 16 && x <= 31) s_e.mover_camera = x_of(x) - 128;
    set_camera(s_e.mover_camera);
    s_e.mover_on = 1;
    return 0;
}

int mover_end(u16) {
    if (!s_e.active || !s_e.mover_on) return 0;
    set_camera(s_e.saved_camera);
    s_e.mover_on = 0;
    return 0;
}

int weapon(u16) {
    const int s = reg_x() & 15, wx = x_of(s), cam = camera();
    if (coop()) {
        if (!vl2_coop_sim_contains(wx)) return 0;
    } else if (!wide() || (wx - cam - 48 >= 0 && wx - cam - 48 <= 159) || !in_view(wx)) {
        return 0;
    }
    s_w.saved_camera = static_cast<u16>(cam);
    // Puts the weapon at screen X 128, away from both edges; weapon_next takes the camera back.
    set_camera(wx - 128);
    ++s_stat[VL2_GS_WEAPON_FRAMES];
    s_w.on = 1;
    return 0;
}

int weapon_next(u16) {
    if (!s_w.on) return 0;
    set_camera(s_w.saved_camera);
    const int k = ram(0x2B) & 15;
    // The screen position is worked out again for the restored camera and held within a byte: a
    // weapon 300 pixels in is stored as 255.
    poke(at(0x6E0, k), static_cast<u8>(clamp(x_of(k) - s_w.saved_camera, 0, 255)));
    s_w.on = 0;
    return 0;
}

void stand(int s) {
    if (!(coop() || wide())) return;
    const int x = x_of(s), cam = camera();
    if (!coop() && on_native(x, cam)) return;
    s_s.saved_camera = static_cast<u16>(cam);
    // The player is taken to be at screen X 128, so the camera is chosen to match. With the player
    // at 1000 and an object at 1050 it becomes 872, which puts the object at 178. An object
    // farther than 127 pixels goes to 255 instead, out of reach but still within a byte.
    poke(0x08, 128);
    const int px = x_of(0);
    set_camera(std::abs(x - px) <= 127 ? px - 128 : x - 255);
    ++s_stat[VL2_GS_STAND_FRAMES];
    s_s.on = 1;
}
int stand_a(u16) {
    stand(16 + (reg_x() & 15));
    return 0;
}
int stand_c(u16) {
    stand(2 + (reg_x() & 3));
    return 0;
}
int stand_end(u16) {
    if (s_s.on) set_camera(s_s.saved_camera);
    s_s.on = 0;
    return 0;
}

int slot_full(u16) {
    ++s_stat[VL2_GS_SLOT_FULL_EVENTS];
    if (coop()) {
        cyc_mod_cpu_regs r;
        cyc_mod_regs(&r);
        // The 6502 pushes the return address minus one, low byte nearest the stack pointer, hence
        // the + 1 below. The masks keep the reads inside the stack page when the pointer wraps.
        const int lo = ram(static_cast<u16>(0x100 + ((r.s + 1) & 255)));
        const int hi = ram(static_cast<u16>(0x100 + ((r.s + 2) & 255)));
        vl2_coop_spawn_full(((hi << 8 | lo) + 1) & 0xFFFF, ram(at(0x400, ram(0x2B) & 31)));
    }
    return 0;
}

// Hides objects of the same type from the game's removal routine by giving them type $FF until
// zone_remove_end. In co-op those in a simulated range that does not also hold the remover are
// kept; otherwise those whose list entry lies ahead in the scroll direction.
int zone_remove(u16) {
    s_zr_n = 0;
    const int s = reg_x() & 31;
    if (!(coop() || wide()) || s < 16 || ram(at(0xF0, s)) == 0xFF) return 0;
    int r[2][2];
    const int n = coop() ? vl2_coop_sim_rects(r) : 0;
    const int sx = x_of(s), type = ram(0x00);
    for (int t = 16; t < 32; ++t) {
        if (t == s || !active_slot(t) || ram(at(0x400, t)) != type) continue;
        bool protect = false;
        if (coop()) {
            const int tx = x_of(t);
            for (int j = 0; j < n && !protect; ++j)
                protect = r[j][0] <= tx && tx <= r[j][1] && !(r[j][0] <= sx && sx <= r[j][1]);
        } else if (ram(at(0xF0, t)) != 0xFF) {
            protect = (ram(0x42) & 0x40) ? ram(at(0xF0, t)) > ram(at(0xF0, s)) : ram(at(0xF0, t)) < ram(at(0xF0, s));
        }
        if (!protect) continue;
        s_zr_type[t] = static_cast<u8>(type + 1);
        poke(at(0x400, t), 0xFF);
        s_zr_n = 1;
        ++s_stat[VL2_GS_ZONE_PROTECT];
    }
    return 0;
}

int zone_remove_end(u16) {
    if (!s_zr_n) return 0;
    // A slot gets its type back only if it is still active and still $FF, so an object that
    // changed meanwhile is not overwritten.
    for (int t = 16; t < 32; ++t)
        if (ram(at(0x400, t)) == 0xFF && active_slot(t) && s_zr_type[t]) {
            poke(at(0x400, t), static_cast<u8>(s_zr_type[t] - 1));
            s_zr_type[t] = 0;
        }
    s_zr_n = 0;
    return 0;
}

struct Site {
    const char *name;
    u16 address;
    nes_mod_function_hook_fn callback;
};
// The names are also the keys for switching the hooks. Begin and end hooks work as pairs, so they
// have to be on or off together, or a replaced camera would stay in RAM.
const Site SITES[] = {
    {"vl2.game.enemy-spawn", 0xD753, enemy_spawn},
    {"vl2.coop.find-objects", 0xD658, coop_find},
    {"vl2.widescreen.find-objects", 0xD670, find_objects},
    {"vl2.widescreen.init-checkpoint", 0xC4CD, init_checkpoint},
    {"vl2.widescreen.enemy-dispatch-a", 0x9296, dispatch},
    {"vl2.widescreen.enemy-dispatch-b", 0x92D5, dispatch},
    {"vl2.widescreen.enemy-dispatch-c", 0x92E4, dispatch},
    {"vl2.widescreen.zone-remove", 0x9652, zone_remove},
    {"vl2.widescreen.zone-remove-end", 0x9666, zone_remove_end},
    {"vl2.widescreen.stand-a", 0x8D23, stand_a},
    {"vl2.widescreen.stand-b", 0x8D2B, stand_end},
    {"vl2.widescreen.stand-c", 0x8D8A, stand_c},
    {"vl2.widescreen.stand-d", 0x8D92, stand_end},
    {"vl2.widescreen.slot-full", 0xDA4D, slot_full},
    {"vl2.widescreen.mover-l", 0xEF43, mover},
    {"vl2.widescreen.mover-l-end", 0xEF52, mover_end},
    {"vl2.widescreen.mover-r", 0xEF75, mover},
    {"vl2.widescreen.mover-r-end", 0xEF84, mover_end},
    {"vl2.widescreen.enemy-a", 0x9283, enemy_begin},
    {"vl2.widescreen.enemy-b", 0x92BA, enemy_begin},
    {"vl2.widescreen.enemy-next-a", 0x9299, enemy_next},
    {"vl2.widescreen.enemy-next-b", 0x92E7, enemy_next},
    {"vl2.widescreen.weapon-a", 0xDCDD, weapon},
    {"vl2.widescreen.weapon-b", 0xDCF7, weapon},
    {"vl2.widescreen.weapon-next", 0xDCE9, weapon_next},
};
const char *const OVERFLOW_SITES[] = {"vl2.coop.enemies-loop", "vl2.coop.world-allocate", "vl2.coop.world-count",
                                      "vl2.coop.world-clean"};

void switch_sites(bool on) {
    for (const char *n : OVERFLOW_SITES) nes_mod_set_function_hook_enabled(n, on);
    // Two hooks are left out: enemy-spawn is turned on at registration, and init-checkpoint
    // follows s_enabled or co-op even when the other sites are off.
    for (const Site &s : SITES)
        if (std::strcmp(s.name, "vl2.game.enemy-spawn") != 0 && std::strcmp(s.name, "vl2.widescreen.init-checkpoint") != 0)
            nes_mod_set_function_hook_enabled(s.name, on);
}

void sync_sites() {
    const int want = (s_enabled && g_vl2_spawns == 0) || coop() ? 1 : 0;
    if (want == s_sites_on) return;
    s_sites_on = want;
    // Half-finished state is dropped at a switch, because the end hooks that would consume it may
    // no longer run.
    clear_flags();
    clear_zone();
    std::memset(s_dstate, 0, sizeof s_dstate);
    nes_mod_set_function_hook_enabled("vl2.widescreen.init-checkpoint", s_enabled || coop());
    switch_sites(want != 0);
}

// ---- Block ------------------------------------------------------------------------------------

#pragma pack(push, 1)
struct Block {
    // The layout is packed, which places coop_saved_camera at the odd offset 137 and makes the
    // block 180 bytes. Moving or resizing a field changes the saved format.
    i32 version, width;
    u8 sim_reset, scene, zero0[2];
    u8 dstate[32];
    u16 dtag[32];
    u8 active, weapon_on, stand_on, zero1;
    u16 saved_camera;
    u8 saved_player_x, mover_on;
    i32 mover_camera;
    u8 saved_screen_x[16];
    u8 coop_on;
    u16 coop_saved_camera;
    u8 zero2;
    u16 weapon_camera, stand_camera;
    u8 zr_type[32];
    u8 zr_n, zero3[3];
};
#pragma pack(pop)
static_assert(sizeof(Block) == VL2_GAME_BLOCK);

}  // namespace

void vl2_game_configure(bool on) {
    clear_flags();
    std::memset(s_dstate, 0, sizeof s_dstate);
    s_enabled = on;
    switch_sites(false);
    // Forces sync_sites to apply the state even if it matches the last one.
    s_sites_on = -1;
    sync_sites();
    nes_mod_set_function_hook_enabled("vl2.widescreen.init-checkpoint", on || coop());
    if (!on) vl2_preview_clear();
}

void vl2_game_reset() {
    std::memset(s_stat, 0, sizeof s_stat);
    std::memset(s_slots_hist, 0, sizeof s_slots_hist);
    std::memset(s_dstate, 0, sizeof s_dstate);
    std::memset(s_cache, 0, sizeof s_cache);  // a new cartridge image may classify otherwise
    vl2_coop_spawn_reset();
}

void vl2_game_frame_begin(int width) {
    sync_sites();
    if (!s_enabled) {
        g_vl2_view_width = 256;
        s_sim_reset = 0;
        vl2_preview_clear();
        return;
    }
    // A sealed net session takes the simulation width. Otherwise a wider view applies at once,
    // while a narrower one waits for a reset unless g_vl2_spawns is 1: going from 400 to 320 stays
    // at 400 until then.
    if (vl2_net_sealed()) g_vl2_view_width = vl2_coop_simulation_width();
    else if (g_vl2_spawns == 1 || s_sim_reset || width > g_vl2_view_width) g_vl2_view_width = width;
    s_sim_reset = 0;
    vl2_preview_update();
}

void vl2_game_view(int *left, int *right) {
    // Uses the native camera, as a hook may have a local one in RAM at this moment.
    const int W = g_vl2_view_width, cam = vl2_coop_native_camera();
    // $14 and $15 are the first and last page of the area: 2 and 4 give 512 up to, but not
    // including, 1280.
    const int lo = ram(0x14) * 256, hi = (ram(0x15) + 1) * 256;
    if (coop() && !vl2_coop_independent()) {
        const int l = vl2_coop_shared_left(cam, W, lo, hi);
        *left = std::max(l, lo);
        *right = std::min(W + l - 1, hi - 1);
    } else if (W > 256 && lo <= cam && cam + 255 < hi) {
        // After clamping to the area, the bounds are widened again where needed so that the native
        // screen is always inside.
        const int l = vl2_view_left(cam, W, lo, hi, nullptr);
        *left = std::min(cam, std::max(l, lo));
        *right = std::max(std::min(W + l - 1, hi - 1), cam + 255);
    } else {
        *left = cam;
        *right = cam + 255;
    }
}

int vl2_coop_native_camera() {
    // The co-op camera was saved before mover saved its own, so it is tested first; the mover's
    // copy may already be a local one.
    if (s_e.active && s_e.coop_on) return s_e.coop_saved_camera;
    if (s_e.active && s_e.mover_on) return s_e.saved_camera;
    if (s_w.on) return s_w.saved_camera;
    if (s_s.on) return s_s.saved_camera;
    return camera();
}

void vl2_game_actor_abort() {
    if (s_e.active) {
        // Undone in reverse order, mover's camera before the co-op one, so that the camera from
        // before enemy_begin is what remains. A second call finds the flags cleared and writes
        // nothing.
        if (s_e.mover_on) set_camera(s_e.saved_camera);
        if (s_e.coop_on) set_camera(s_e.coop_saved_camera);
        poke(0x2D, s_e.saved_player_x);
        for (int k = 2; k <= 9; ++k) poke(at(0x6E0, k), s_e.saved_screen_x[k]);
        s_e.active = 0;
    } else if (s_e.coop_on) {
        // An update that stopped before its local frame still had the
        // co-op camera put in.
        set_camera(s_e.coop_saved_camera);
    }
    s_e.mover_on = 0;
    s_e.coop_on = 0;
}

void vl2_game_frame_end() {
    const int cam = camera();
    const int px = x_of(0);
    int live = 0;
    bool near = false;
    for (int s = 16; s < 32; ++s) {
        // Clearing an empty slot's state makes its next object start over even if it carries the
        // same tag.
        if (!active_slot(s)) {
            s_dstate[s] = 0;
            s_was_killed[s] = 0;
            s_prev_hp[s] = 0;
            continue;
        }
        ++live;
        const int x = x_of(s);
        const bool margin = !on_native(x, cam);
        if (std::abs(x - px) <= 80) near = true;
        // Type 6 counts as a kill once, until the slot empties.
        if (ram(at(0x400, s)) == 6 && !s_was_killed[s]) {
            s_was_killed[s] = 1;
            ++s_stat[margin ? VL2_GS_KILLS_MARGIN : VL2_GS_KILLS_NATIVE];
        }
        const u8 hp = ram(at(0x6C0, s));
        // A new object has a previous value of 0, so its first frame cannot count as a hit. A drop
        // to exactly 20 is ignored.
        if (hp < s_prev_hp[s] && hp != 20) ++s_stat[margin ? VL2_GS_HITS_MARGIN : VL2_GS_HITS_NATIVE];
        s_prev_hp[s] = hp;
    }
    for (int k = 2; k <= 9; ++k)
        if (active_slot(k) && !on_native(x_of(k), cam)) ++s_stat[VL2_GS_WEAPON_MARGIN_FRAMES];
    // Up to 16 enemies can be live, which is why the histogram has 17 entries.
    ++s_slots_hist[live];
    const u8 hp = ram(0x6C0);
    // Damage is counted only between two nonzero values, so neither the blow that empties the bar
    // nor a refill adds to it.
    if (s_prev_vl_hp != 0 && hp != 0 && hp < s_prev_vl_hp) ++s_stat[near ? VL2_GS_DAMAGE_NEAR : VL2_GS_DAMAGE_FAR];
    s_prev_vl_hp = hp;
}

u64 vl2_game_stat(int i) { return i >= 0 && i < 18 ? s_stat[i] : 0; }
int vl2_game_slots_hist(int n) { return n >= 0 && n <= 16 ? s_slots_hist[n] : 0; }
int vl2_game_dormancy(int slot, int *tag) {
    if (slot < 0 || slot > 31) return 0;
    if (tag) *tag = s_dtag[slot];
    return s_dstate[slot];
}
void vl2_game_spawn_window(int out[7]) { std::memcpy(out, s_dbg, sizeof s_dbg); }

int vl2_game_save(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_GAME_BLOCK) return -1;
    // Zeroed first, so the filler bytes are the same in every save.
    Block b{};
    b.version = VL2_GAME_VERSION;
    b.width = g_vl2_view_width;
    b.sim_reset = s_sim_reset;
    b.scene = static_cast<u8>(vl2_scene_get());
    std::memcpy(b.dstate, s_dstate, 32);
    std::memcpy(b.dtag, s_dtag, 64);
    b.active = static_cast<u8>(s_e.active);
    b.weapon_on = s_w.on;
    b.stand_on = s_s.on;
    b.saved_camera = s_e.saved_camera;
    b.saved_player_x = s_e.saved_player_x;
    b.mover_on = s_e.mover_on;
    b.mover_camera = s_e.mover_camera;
    std::memcpy(b.saved_screen_x, s_e.saved_screen_x, 16);
    b.coop_on = s_e.coop_on;
    b.coop_saved_camera = s_e.coop_saved_camera;
    b.weapon_camera = s_w.saved_camera;
    b.stand_camera = s_s.saved_camera;
    std::memcpy(b.zr_type, s_zr_type, 32);
    b.zr_n = s_zr_n;
    std::memcpy(buffer, &b, sizeof b);
    return VL2_GAME_BLOCK;
}

// Accepts anything, because vl2_game_load falls back to a cleared state for a block it cannot use.
int vl2_game_accept(const void *, unsigned) { return 1; }

int vl2_game_load(const void *data, unsigned length) {
    // Everything is cleared before the checks, so a missing, wrongly sized or differently
    // versioned block still leaves a defined state and lets the next frame take any width.
    clear_flags();
    clear_zone();
    std::memset(s_dstate, 0, sizeof s_dstate);
    std::memset(s_dtag, 0, sizeof s_dtag);
    vl2_scene_set(0);
    s_sim_reset = 1;
    if (!data || length != VL2_GAME_BLOCK) return 1;
    Block b;
    std::memcpy(&b, data, sizeof b);
    if (b.version != VL2_GAME_VERSION) return 1;
    // Saved widths are 256-864; a crafted one is kept in that range.
    g_vl2_view_width = clamp(b.width, 256, 864);
    s_sim_reset = b.sim_reset;
    vl2_scene_set(b.scene);
    std::memcpy(s_dstate, b.dstate, 32);
    std::memcpy(s_dtag, b.dtag, 64);
    // Each flag must come with its saved camera: once set, it makes the matching end hook write
    // that camera into RAM.
    s_e.active = b.active;
    s_w.on = b.weapon_on;
    s_s.on = b.stand_on;
    s_e.saved_camera = b.saved_camera;
    s_e.saved_player_x = b.saved_player_x;
    s_e.mover_on = b.mover_on;
    s_e.mover_camera = b.mover_camera;
    std::memcpy(s_e.saved_screen_x, b.saved_screen_x, 16);
    s_e.coop_on = b.coop_on;
    s_e.coop_saved_camera = b.coop_saved_camera;
    s_w.saved_camera = b.weapon_camera;
    s_s.saved_camera = b.stand_camera;
    std::memcpy(s_zr_type, b.zr_type, 32);
    s_zr_n = b.zr_n;
    return 1;
}

bool vl2_game_register() {
    bool ok = vl2_coop_spawn_register();
    // Stops at the first refusal; hooks registered before it stay registered, and the caller
    // learns of it from the result.
    for (const Site &s : SITES) {
        if (!ok) break;
        ok = nes_mod_register_function_entry_plugin(s.name, s.address, s.callback) != 0;
    }
    if (ok)
        ok = nes_mod_register_savestate_hook("vl2.widescreen.game", vl2_game_save, vl2_game_load) &&
             nes_mod_register_savestate_validator("vl2.widescreen.game", vl2_game_accept);
    if (!ok) std::fputs("[Widescreen] Failed to register the game hooks\n", stderr);
    nes_mod_set_function_hook_enabled("vl2.game.enemy-spawn", 1);
    return ok;
}
