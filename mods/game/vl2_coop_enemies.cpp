// Co-op enemies, collisions and pickups. An enemy routine runs with the
// seat it targets swapped in, from its begin hook to the end hook with the
// same stack pointer; weapon and contact tests run once per seat in
// isolated scopes, keeping only the enemies' and boss's fields, the stack
// page, sounds and shared counters; small pickups go to the seat that
// touched them; a seat stands on items either seat summoned.
#include "mods/game/vl2_coop_enemies.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cyc/cyc_mod.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_deaths.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_spawn.h"
#include "mods/game/vl2_coop_weapons.h"

namespace {

vl2_coop_state &C = vl2_coop_record();

// The boss addresses imply slot 1; the other two read the slot from X at the hook.
constexpr u16 kWeaponEnemy = 0xE5EC, kWeaponBoss = 0xA59D, kBossContact = 0xA52D, kContact = 0xE55A;

void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
u8 ram(u16 a) { return vl2_coop_ram(a); }
bool in_transport(int s) { return C.transport >> s & 1; }
bool alive(int s) { return !C.seat[s].dead; }
bool withdrawn(int s) { return C.withdrawn >> s & 1; }
// A withdrawn seat still counts as present while its teleport state is 3 or 4, which delays the
// wipe check in contact_pair.
bool seat_out(int s) {
    return C.seat[s].dead || (withdrawn(s) && C.seat[s].teleport != 3 && C.seat[s].teleport != 4);
}
// World X is a high byte at 0x440 and a low byte at 0x460, so 2 and 16 give 528. This reads the
// seat's record, so the live seat must have been stored first.
int seat_x(int s) { return vl2_coop_value(s, 0x440) * 256 + vl2_coop_value(s, 0x460); }
int object_x(int slot) { return ram(static_cast<u16>(0x440 + slot)) * 256 + ram(static_cast<u16>(0x460 + slot)); }
u16 col(u16 base, int slot) { return static_cast<u16>(base + slot); }

// Loads the new seat without storing the outgoing one. Callers store the live seat beforehand, or
// its latest changes would be lost.
void switch_context(int seat) {
    C.ai_seat = C.current = static_cast<u8>(seat);
    vl2_coop_load_seat(seat);
    vl2_slide_select_context();
}

void kill_pokes() {
    poke(0x2C, 0);
    poke(0x6C0, 0);
    poke(0x420, 0);
    poke(0x4B, 255);
}

// Whether a byte of the isolated call's image is kept: the stack page's
// low part, sounds, the shared counters and the enemies' and boss's fields.
bool kept(u16 a) {
    if (a >= 0x100 && a <= 0x15F) return true;
    if (a == 0x66 || (a >= 0x580 && a <= 0x58F) || a == 0xA8 || a == 0xB4) return true;
    // With separate flasks this counter belongs to each seat, so it travels in the seat's record
    // and not through the shared image.
    if (a == 0xA7) return !g_coop.separate_flasks;
    if ((a >= 0x400 && a <= 0x4FF) || (a >= 0x600 && a <= 0x6FF)) {
        // Each field is an array of 32 slots, so the low five bits give the slot: 0x6D0 is slot 16
        // and kept, 0x6C0 is slot 0, the player, and dropped.
        const int slot = a & 31;
        return slot == 1 || slot >= 16;
    }
    return false;
}

// One seat's run of a collision routine inside the caller's open scope,
// which it ends. False when the call failed (counted).
bool combat_call(int seat, int slot, u16 hook, cyc_mod_cpu_regs *regs, bool *changed, u8 scratch[16]) {
    const u8 back = C.current;
    const u8 enemy_hp = ram(col(0x6C0, slot));
    static u8 copy[VL2_COOP_VALUES];
    // The record before the run, compared after it to see whether a weapon test altered anything
    // of the seat's.
    std::memcpy(copy, C.seat[seat].values, sizeof copy);
    const u8 own_hp = vl2_coop_value(seat, 0x6C0);
    C.current = static_cast<u8>(seat);
    vl2_coop_load_seat(seat);
    vl2_slide_select_context();

    const bool weapon = hook == kWeaponEnemy || hook == kWeaponBoss;
    const int ex = object_x(slot);
    int dx = ram(0x440) * 256 + ram(0x460) - ex;
    u8 keep_rel[8], keep_flags[8];
    u8 cleared = 0;
    // Positions become single bytes relative to the target, with 128 meaning level with it: 16 to
    // the right gives 144. The old bytes are kept for restoring below.
    for (int i = 2; i <= 9; ++i) {
        keep_rel[i - 2] = ram(col(0x6E0, i));
        keep_flags[i - 2] = ram(col(0x420, i));
        const int sx = object_x(i) - ex;
        // Beyond 127 the byte would wrap: an item 200 to the right would give 72 and look 56 to
        // the left. Clearing bit 0 of its flags takes it out of this test.
        if (weapon && std::abs(sx) > 127) {
            poke(col(0x420, i), static_cast<u8>(keep_flags[i - 2] & ~1));
            cleared |= static_cast<u8>(1 << (i - 2));
        }
        u8 rel;
        // For the boss the target's low byte is added back, which leaves the item's own low X
        // byte: item 0x130 against boss 0x220 gives 0x30.
        if (slot == 1) rel = static_cast<u8>(sx + ram(0x461));
        else if (weapon) rel = static_cast<u8>(sx - 128);
        else rel = static_cast<u8>(ram(col(0x460, i)) - ram(col(0x460, slot)) - 128);
        poke(col(0x6E0, i), rel);
    }
    if (slot == 1) {
        poke(0x2B, 1);
        // Cleared so that a non-zero value after the call can only come from this run; it decides
        // the boss's changed result.
        if (weapon) poke(0x02, 0);
    } else {
        const u8 type = ram(col(0x400, slot));
        // A seat within 12 of a capsule is treated as exactly centred, matching the trial run in
        // contact_pair.
        if (!weapon && type >= 124 && type <= 126 && std::abs(dx) <= 12) dx = 0;
        poke(0x2D, static_cast<u8>(dx - 128));
        poke(0x2E, 128);
        poke(0x2F, 0);
        poke(0x2B, static_cast<u8>(slot));
    }
    bool call = true;
    if (!weapon) {
        poke(0x01, 0);
        // Too far for a one-byte distance, so the routine is skipped. The death state and a
        // pending pickup are still handled before the seat is stored.
        if (std::abs(dx) > 127) {
            call = false;
            if (!alive(seat)) kill_pokes();
            else vl2_coop_collect_pickup();
        }
    }
    if (call) {
        // Lets vl2_coop_item_ride work inside this isolated call, which it otherwise refuses. The
        // former value is put back so nested use stays correct.
        const u8 saved = g_coop.player_call;
        g_coop.player_call = 1;
        // The call works on a copy, so the caller's registers change only on success.
        cyc_mod_cpu_regs r = *regs;
        bool ok = vl2_coop_controller_hooks(2);
        if (ok) ok = cyc_mod_call(hook, &r);
        vl2_coop_controller_hooks(0);
        g_coop.player_call = saved;
        // Ending the isolation before any store drops the run's memory changes; the caller's seat
        // is then loaded again.
        if (!ok) {
            cyc_mod_isolate_end();
            ++C.failures;
            C.current = back;
            vl2_coop_load_seat(back);
            return false;
        }
        *regs = r;
        if (!alive(seat)) kill_pokes();
        if (!weapon) vl2_coop_collect_pickup();
    }
    // The relative bytes are put back before the seat is stored, or they would end up in its
    // record. Flags are restored only where they were cleared, so changes the routine made to
    // nearby items survive.
    for (int i = 2; i <= 9; ++i) {
        poke(col(0x6E0, i), keep_rel[i - 2]);
        if (cleared >> (i - 2) & 1) poke(col(0x420, i), keep_flags[i - 2]);
    }
    // Must come before the checks below, which read the seat's health and values from the record.
    vl2_coop_store_seat(seat);
    if (!weapon) *changed = ram(0x01) != 0 || vl2_coop_value(seat, 0x6C0) < own_hp;
    else if (slot == 1) *changed = ram(0x02) != 0;
    else
        *changed = ram(col(0x6C0, slot)) != enemy_hp || std::memcmp(copy, C.seat[seat].values, sizeof copy) != 0;
    // The first 16 bytes are not among the kept ones, so they are handed out separately for the
    // caller to apply if this run counts.
    for (int i = 0; i < 16; ++i) scratch[i] = ram(static_cast<u16>(i));
    static u8 image[2048];
    // The image has to be taken before the isolation ends, since the kept bytes are then copied
    // from it into the outer memory.
    vl2_coop_snapshot(image);
    cyc_mod_isolate_end();
    for (u16 a = 0; a < 0x800; ++a)
        if (kept(a) && image[a] != ram(a)) poke(a, image[a]);
    C.current = back;
    vl2_coop_load_seat(back);
    return true;
}

bool valid_slot(int slot) { return slot == 1 || (slot >= 16 && slot <= 31); }
// The inside flag makes a collision hook reached from within a seat's run decline instead of
// starting another pair of tests.
bool tests_off() { return !g_coop.on || !C.started || C.wiping || g_coop.inside || cyc_mod_isolated(); }

struct Outcome {
    bool ran = false, changed = false;
    cyc_mod_cpu_regs regs{};
    u8 scratch[16] = {};
};

// Opens the scope that combat_call closes on both its success and failure paths. A result with ran
// false carries no usable registers or scratch.
Outcome run_for(int seat, int slot, u16 hook, const cyc_mod_cpu_regs &start) {
    Outcome o;
    if (!cyc_mod_isolate_begin()) {
        ++C.failures;
        return o;
    }
    o.regs = start;
    o.ran = combat_call(seat, slot, hook, &o.regs, &o.changed, o.scratch);
    return o;
}

// The stack pointer must stay the hook's own, not the nested call's. For enemies X is set back to
// the slot it held on entry.
void finish_registers(cyc_mod_cpu_regs r, const cyc_mod_cpu_regs &hook, int slot) {
    r.s = hook.s;
    if (slot != 1) r.x = static_cast<u8>(slot);
    cyc_mod_set_regs(&r);
}

// Tests contact for both seats and returns 1 once it has dealt with it, leaving the result in
// 0x01. A return of 0 means it did not take the case.
int contact_pair(u16 hook) {
    if (tests_off()) return 0;
    cyc_mod_cpu_regs r0;
    cyc_mod_regs(&r0);
    const int slot = hook == kBossContact ? 1 : r0.x;
    if (!valid_slot(slot)) return 0;
    const u8 type = ram(col(0x400, slot));
    // While a scene runs or a seat already holds a code above 123, objects of those types report
    // no contact, so they cannot be taken twice.
    if (slot != 1 && type > 123 &&
        (C.scene_active || vl2_coop_value(0, 0xAD) > 123 || vl2_coop_value(1, 0xAD) > 123)) {
        poke(0x01, 0);
        return 1;
    }
    vl2_coop_store_seat(C.current);
    g_coop.inside = 1;
    const u8 was_current = C.current;
    int g = 0;
    bool final_first = false;
    // A capsule is taken only if each seat that is neither dead nor withdrawn is near it and would
    // take it. Each is tried in isolation and nothing is stored; one seat 20 away is enough to
    // report no contact.
    if (slot != 1 && type >= 124 && type <= 126) {
        bool all = true;
        for (int s = 0; s < 2 && all; ++s) {
            if (!alive(s) || withdrawn(s)) continue;
            if (!vl2_coop_capsule_near(s, slot) || !cyc_mod_isolate_begin()) {
                all = false;
                // Separates the two causes: only a seat that was near had its isolation fail, and
                // only that counts as a failure.
                if (vl2_coop_capsule_near(s, slot)) ++C.failures;
                break;
            }
            C.current = static_cast<u8>(s);
            vl2_coop_load_seat(s);
            poke(0x2D, 128);
            poke(0x2E, 128);
            poke(0x2F, 0);
            poke(0x2B, static_cast<u8>(slot));
            poke(0x01, 0);
            cyc_mod_cpu_regs r = r0;
            const bool ok = cyc_mod_call(kContact, &r);
            // The trial succeeds when the routine has put the object's type into 0xAD.
            const bool taken = ok && ram(col(0x400, slot)) == ram(0xAD);
            cyc_mod_isolate_end();
            C.current = was_current;
            if (!ok) ++C.failures;
            if (!taken) all = false;
        }
        if (!all) {
            g_coop.inside = 0;
            C.current = was_current;
            vl2_coop_load_seat(was_current);
            poke(0x01, 0);
            return 1;
        }
    } else if (slot != 1 && (type == 53 || type == 90 || type == 110 || type == 111)) {
        // For these types the live seat goes first, and a run that alters the enemy's own fields
        // ends the testing even without a hit.
        g = was_current;
        final_first = true;
    }
    int decided = -1;
    bool blocked = false;
    Outcome dec;
    auto test = [&](int s) {
        // The enemy's active bit is read anew for each seat, so one removed by the first run is
        // not tested against the second.
        if (!alive(s) || in_transport(s) || !(ram(col(0x420, slot)) & 0x80)) return;
        const u8 hp = vl2_coop_value(s, 0x6C0);
        const u8 e420 = ram(col(0x420, slot)), e600 = ram(col(0x600, slot)), e640 = ram(col(0x640, slot));
        const Outcome o = run_for(s, slot, hook, r0);
        if (!o.ran) return;
        ++C.contacts[s];
        if (vl2_coop_value(s, 0x6C0) < hp) ++C.hits[s];
        if (o.changed) {
            decided = s;
            dec = o;
        } else if (final_first && (ram(col(0x420, slot)) != e420 || ram(col(0x600, slot)) != e600 ||
                                   ram(col(0x640, slot)) != e640)) {
            blocked = true;
        }
    };
    test(g);
    if (decided < 0 && !blocked) test(g ^ 1);
    g_coop.inside = 0;
    // Checked after both tests, since either run may have put the last seat out.
    if (seat_out(0) && seat_out(1)) {
        vl2_coop_enter_wipe();
        return 1;
    }
    u8 one = 0;
    cyc_mod_cpu_regs out = r0;
    if (decided >= 0) {
        // The hit is reported only if the deciding seat is, or can become, the live one. Outside
        // an enemy routine with seat 0 live, a hit on seat 1 is already in its record and reports
        // 0.
        one = C.ai_active || decided == was_current ? 1 : 0;
        if (C.ai_active && decided != C.current) switch_context(decided);
        for (int i = 0; i < 16; ++i) poke(static_cast<u16>(i), dec.scratch[i]);
        out.a = dec.regs.a;
        out.y = dec.regs.y;
        out.p = dec.regs.p;
    }
    const int owner = vl2_coop_stop_owner();
    if (slot == 1 && C.ai_active && (ram(0xAA) & 1) && owner >= 0 && owner != C.current) switch_context(owner);
    finish_registers(out, r0, slot);
    // Written last because the scratch bytes copied above include 0x01.
    poke(0x01, one);
    return 1;
}

void end_routine() {
    if (!g_coop.on || !C.ai_active || cyc_mod_isolated()) return;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // Only an end hook with the stack pointer of the innermost begin closes it; other passes
    // through the same code are ignored.
    if (r.s != C.ai_stack[C.ai_depth]) return;
    if (C.ai_depth > 0) {
        --C.ai_depth;
        return;
    }
    // The targeted seat is stored before the anchor is loaded over it, which keeps what the enemy
    // did to it.
    vl2_coop_store_seat(C.current);
    poke(0x2D, C.ai_saved);
    C.ai_active = 0;
    C.current = C.anchor;
    vl2_coop_load_seat(C.anchor);
    vl2_slide_select_context();
}

}  // namespace

void vl2_coop_enemy_begin(int slot) {
    if (!g_coop.on || cyc_mod_isolated() || slot < 1 || slot > 31) return;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // A begin inside a running routine only records its stack pointer and keeps the chosen seat.
    if (C.ai_active) {
        if (C.ai_depth < 32) C.ai_stack[++C.ai_depth] = r.s;
        return;
    }
    if (!C.started || C.wiping) return;
    vl2_coop_store_seat(C.anchor);
    const int ox = object_x(slot), oy = ram(col(0x4A0, slot));
    const int t = vl2_coop_spawn_targets(slot);
    // Distance is the sum of the X and Y differences, with -1 for a seat that cannot be targeted.
    // 40 and 40 picks seat 0, -1 and 90 picks seat 1.
    int d[2];
    for (int s = 0; s < 2; ++s)
        d[s] = (t >> s & 1) && alive(s) && !in_transport(s)
                   ? std::abs(ox - seat_x(s)) + std::abs(oy - vl2_coop_value(s, 0x4A0))
                   : -1;
    const int owner = vl2_coop_stop_owner();
    // When set, this overrides the distances in each branch below, and the boss faces the stop's
    // owner.
    const bool boss_follows = slot == 1 && (ram(0xAA) & 1) && owner >= 0 && alive(owner);
    int seat;
    if (d[1] >= 0 && (d[0] < 0 || d[1] < d[0])) seat = boss_follows ? owner : 1;
    else if (boss_follows) seat = owner;
    else if (d[0] >= 0) seat = 0;
    else return;
    C.ai_active = 1;
    C.ai_saved = ram(0x2D);
    C.ai_stack[0] = r.s;
    C.ai_depth = 0;
    switch_context(seat);
    // Recomputed for the chosen seat; end_routine puts the saved byte back.
    poke(0x2D, static_cast<u8>(ram(0x460) - ram(0x1F)));
}

void vl2_coop_enemy_end() { end_routine(); }

int vl2_coop_boss_ai_begin(u16) {
    if (ram(0xB1)) vl2_coop_enemy_begin(1);
    return 0;
}

int vl2_coop_boss_ai_end(u16) {
    end_routine();
    return 0;
}

int vl2_coop_saw_shot_input(u16) {
    if (!g_coop.on || !C.ai_active || cyc_mod_isolated()) return 0;
    const int o = C.current ^ 1;
    if (!alive(o) || in_transport(o) || withdrawn(o) || !(vl2_coop_value(o, 0x27) & 2)) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // Adds the other seat's bit to the input in A, so either seat's press counts.
    r.a |= 2;
    cyc_mod_set_regs(&r);
    return 0;
}

int vl2_coop_weapon_collision(u16 pc) {
    if (tests_off()) return 0;
    cyc_mod_cpu_regs r0;
    cyc_mod_regs(&r0);
    const int slot = pc == kWeaponBoss ? 1 : r0.x;
    if (!valid_slot(slot)) return 0;
    vl2_coop_store_seat(C.current);
    g_coop.inside = 1;
    int decided = -1;
    Outcome last;
    // Seat 0 goes first, and seat 1 is tried only if that run neither set carry nor changed
    // anything, so one pass yields one deciding seat.
    for (int s = 0; s < 2 && decided < 0; ++s) {
        if (!alive(s) || in_transport(s)) continue;
        const u8 hp = ram(col(0x6C0, slot));
        const Outcome o = run_for(s, slot, pc, r0);
        if (!o.ran) continue;
        last = o;
        // Health is read again before each run, so the kill goes to the seat whose run brought it
        // from non-zero to 0.
        if (hp && ram(col(0x6C0, slot)) == 0) ++C.kills[s];
        if ((o.regs.p & 1) || o.changed) decided = s;
    }
    g_coop.inside = 0;
    if (!last.ran) {
        cyc_mod_set_regs(&r0);
        return 0;
    }
    if (decided >= 0 && C.ai_active && decided != C.current) switch_context(decided);
    for (int i = 0; i < 16; ++i) poke(static_cast<u16>(i), last.scratch[i]);
    finish_registers(last.regs, r0, slot);
    return 1;
}

int vl2_coop_boss_contact(u16 pc) { return contact_pair(pc); }
int vl2_coop_contact(u16) { return contact_pair(kContact); }

// Works on live memory, so the collecting seat must be loaded, and stored afterwards. Clearing the
// code first keeps one pickup from counting twice.
int vl2_coop_collect_pickup() {
    const u8 code = ram(0xAD);
    if (code < 118 || code > 123) return 0;
    poke(0xAD, 0);
    ++C.pickups[C.current & 1];
    // Tops up to 28: 25 plus 10 gives 28. At 28 there is no sound, yet the pickup is still used
    // up.
    auto fill = [](u16 a, int amount) {
        const u8 v = ram(a);
        if (v >= 28) return;
        poke(a, static_cast<u8>(v + amount > 28 ? 28 : v + amount));
        vl2_coop_queue_sound(0x28);
    };
    switch (code) {
    case 118: fill(0x6C0, 10); break;
    case 119: fill(0x6C0, 2); break;
    case 120:
    case 121: {
        const u8 w = ram(0xA9);
        // Values 1 to 11 select 0x9C to 0xA6; 12 would reach the counter at 0xA7.
        if (w != 0 && w <= 11) fill(static_cast<u16>(0x9B + w), code == 120 ? 10 : 2);
        break;
    }
    case 122:
        if (ram(0xA7) < 4) poke(0xA7, static_cast<u8>(ram(0xA7) + 1));
        vl2_coop_queue_sound(0x42);
        break;
    default:
        if (ram(0xA8) <= 98) {
            poke(0xA8, static_cast<u8>(ram(0xA8) + 1));
            vl2_coop_queue_sound(0x42);
        }
        break;
    }
    return 1;
}

int vl2_coop_pickup_hook(u16 pc) {
    if (!g_coop.on || !C.started || cyc_mod_isolated()) return 0;
    if (ram(0xAD) > 123) {
        C.scene_active = 1;
        return vl2_coop_stage_end_transition(pc);
    }
    if (!vl2_coop_collect_pickup()) return 0;
    vl2_coop_store_seat(C.anchor);
    return 1;
}

int vl2_coop_item_ride(u16) {
    if (!g_coop.on || !C.started || C.wiping || C.ai_active || vl2_coop_menu_active()) return 0;
    // Isolated runs are refused except for the calls combat_call makes for a seat.
    if (cyc_mod_isolated() && !g_coop.player_call) return 0;
    // 243 is the last value for which adding 12 still fits in a byte.
    if (ram(0xF9) || ram(0x2E) > 243) return 0;
    const int e = ram(0x2E) + 12;
    const int p = ram(0x440) * 256 + ram(0x460);
    const int s = C.current & 1;
    auto usable = [](int seat) { return alive(seat) && !in_transport(seat) && !withdrawn(seat); };
    // The seat's own items are tried before the other's; the first match wins.
    for (int owner : {s, s ^ 1}) {
        if (!usable(owner)) continue;
        const bool own = owner == s;
        auto rd = [&](int a) { return own ? ram(static_cast<u16>(a)) : vl2_coop_value(owner, static_cast<u16>(a)); };
        for (int r : {4, 3, 2}) {
            const int type = rd(0x400 + r);
            if (type < 56 || type > 58 || !(rd(0x420 + r) & 0x80)) continue;
            const int ix = rd(0x440 + r) * 256 + rd(0x460 + r);
            // The seat must be closer than the item's half width, the item's Y must not be less
            // than e, and 0x0A must have reached the item's top.
            if (std::abs(ix - p) >= rd(0x5A0 + r - 2) || rd(0x4A0 + r) < e || ram(0x0A) < rd(0x5A3 + r - 2)) continue;
            if (type == 58) {
                const u16 a = static_cast<u16>(0x4E0 + r);
                // The mark goes into the owner's record and also to where a later store would
                // overwrite it: live memory for an own item, a bit in item_contacts when the
                // anchor owns it.
                vl2_coop_set_value(owner, a, static_cast<u8>(vl2_coop_value(owner, a) | 0x80));
                if (own) poke(a, static_cast<u8>(ram(a) | 0x80));
                else if (owner == C.anchor) g_coop.item_contacts |= 1u << r;
            }
            // Places the seat 12 above the item's top: a top of 100 gives 88.
            poke(0x4A0, static_cast<u8>(rd(0x5A3 + r - 2) - 12));
            poke(0x4C0, 0);
            poke(0xF9, 0);
            poke(0x660, 0);
            poke(0x640, 255);
            poke(0x40, 1);
            poke(0xAF, static_cast<u8>(rd(0x420 + r) & 0x40));
            poke(0x4F, static_cast<u8>(rd(0x620 + r)));
            poke(0x50, static_cast<u8>(rd(0x600 + r)));
            vl2_coop_item_stood(s, owner);
            cyc_mod_cpu_regs regs;
            cyc_mod_regs(&regs);
            // Carry set tells the interrupted routine that the seat is standing on something.
            regs.p |= 1;
            cyc_mod_set_regs(&regs);
            return 1;
        }
    }
    return 0;
}

int vl2_coop_block_screen(u16) {
    if (!g_coop.on || !C.started) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // X counts from slot 16, so 3 reads slot 19's high X byte. Objects on the screen held in 0x09
    // are left alone.
    if (r.x > 15 || ram(static_cast<u16>(0x450 + r.x)) == ram(0x09)) return 0;
    const u16 ret[] = {0xCBA4};
    return vl2_coop_push_returns(ret, 1) ? 1 : 0;
}

// Reads the seat from its record, so a live seat must be stored first. Both limits are inclusive:
// 12 across, 23 in height.
bool vl2_coop_capsule_near(int seat, int slot) {
    if (!alive(seat) || withdrawn(seat) || in_transport(seat)) return false;
    if (std::abs(seat_x(seat) - object_x(slot)) > 12) return false;
    if (std::abs(vl2_coop_value(seat, 0x4A0) - ram(col(0x4A0, slot))) > 23) return false;
    return vl2_coop_value(seat, 0x2C) != 0 && vl2_coop_value(seat, 0xF9) == 0 && vl2_coop_value(seat, 0x6C0) != 0;
}

// Returns the seat at an active capsule while the other is not near it, or -1. With both seats
// near, nobody is waiting.
int vl2_coop_capsule_waiter() {
    if (!g_coop.on || !C.started || C.wiping || C.transport || C.start_stage != 12 || C.scene_active ||
        !alive(0) || !alive(1) || C.withdrawn)
        return -1;
    for (int s = 0; s < 2; ++s)
        for (int slot = 16; slot <= 31; ++slot) {
            const u8 type = ram(col(0x400, slot));
            if ((ram(col(0x420, slot)) & 0x80) && type >= 124 && type <= 126 && vl2_coop_capsule_near(s, slot) &&
                !vl2_coop_capsule_near(s ^ 1, slot))
                return s;
        }
    return -1;
}
