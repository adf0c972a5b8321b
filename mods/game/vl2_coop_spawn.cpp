// Co-op spawning (see vl2_coop_spawn.h). The rectangles are inclusive world
// x spans; a pass stores them (rects_valid) and the queries use the stored
// ones for the rest of the stage. Marks go 0 -> 1 when an entry's object is
// spawned or seen held inside a rectangle, back to 0 only outside every
// rectangle, so a destroyed enemy waits until its entry left every view.
#include "mods/game/vl2_coop_spawn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_ws_world.h"

namespace {

vl2_coop_spawn_state S{};

u8 ram(u16 a) { return cyc_cpu_ram()[a & 0x7FF]; }
void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
u16 at(int base, int k) { return static_cast<u16>(base + k); }
int camera() { return ram(0x1F) | ram(0x20) << 8; }
int slot_x(int s) { return ram(at(0x440, s)) << 8 | ram(at(0x460, s)); }

int list_byte(int stage, int address) { return vl2_world_bank_byte(stage, address) & 0xFF; }
// The stage lists are parallel arrays: entry i has its high x byte, low x byte and type at the
// same offset i of separate tables. A high byte of 0xFF ends the list.
int enemy_x(int stage, int i) { return list_byte(stage, 0xB600 + i) << 8 | list_byte(stage, 0xB700 + i); }
int item_x(int stage, int i) { return list_byte(stage, 0xBA00 + i) << 8 | list_byte(stage, 0xBA40 + i); }

// The clamped left of seat's independent window.
int window_left(int seat) {
    // 0x14 and 0x15 are the first and last screen of 256 pixels. With 2 and 5 the left edge stays
    // within 512 to 1280, and a window at 1280 ends at 1535, the last pixel of screen 5.
    const int lo = ram(0x14) * 256, hi = ram(0x15) * 256;
    int left = vl2_coop_render_x(seat, camera(), ram(0x37)) - 128;
    if (left < lo) left = lo;
    if (left > hi) left = hi;
    return left;
}

int compute_rects(int out[2][2]) {
    if (!vl2_coop_enabled()) return 0;
    // With no view there is no rectangle, so a pass then treats everything as outside.
    if (!vl2_coop_view_present(0) && !vl2_coop_view_present(1)) return 0;
    if (ram(0x14) > ram(0x15)) return 0;
    const int lo = ram(0x14) * 256, hi = ram(0x15) * 256;
    if (vl2_coop_independent()) {
        int n = 0;
        // Rectangles are packed from index 0, so an index is not a seat number: with only seat two
        // present, out[0] is its window.
        for (int s = 0; s < 2; ++s) {
            if (!vl2_coop_view_present(s)) continue;
            const int left = window_left(s);
            out[n][0] = left;
            out[n][1] = left + 255;
            ++n;
        }
        return n;
    }
    const int width = vl2_coop_simulation_width();
    // The right bound passed here is exclusive, hence hi + 256.
    const int left = vl2_coop_shared_left(camera(), width, lo, hi + 256);
    out[0][0] = left > lo ? left : lo;
    // Clips the right edge to the section. With hi = 1280, left = 1200 and width 426, the end
    // would pass 1536, so the inclusive edge becomes 1535.
    out[0][1] = left + width > hi + 256 ? hi + 255 : left + width - 1;
    return out[0][0] <= out[0][1] ? 1 : 0;
}

bool in_rects(const int r[2][2], int n, int x) {
    for (int j = 0; j < n; ++j)
        if (r[j][0] <= x && x <= r[j][1]) return true;
    return false;
}

// Returns seat bits. A type without a marker serves both seats (3). For the others, the nearest
// marker entries before and after the index enclose a zone, and a seat counts when its whole
// window lies inside it.
int generator_targets(int type, int index) {
    int marker;
    if (type == 0x37) marker = 0x39;
    else if (type == 0x47) marker = 0x4A;
    else if (type == 0x1E) marker = 0x20;
    else return 3;
    const int stage = vl2_coop_world_stage();
    // Without a marker on one side the zone is open there; these values lie beyond any 16-bit x.
    int left_end = -1, right_end = 0x10000;
    for (int i = index - 1; i >= 0; --i)
        if (list_byte(stage, 0xB900 + i) == marker) {
            left_end = list_byte(stage, 0xB600 + i) == 0xFF ? -1 : enemy_x(stage, i);
            break;
        }
    if (index < 255)
        for (int i = index + 1; i < 256 && list_byte(stage, 0xB600 + i) != 0xFF; ++i)
            if (list_byte(stage, 0xB900 + i) == marker) {
                right_end = enemy_x(stage, i);
                break;
            }
    int bits = 0;
    for (int s = 0; s < 2; ++s) {
        if (!vl2_coop_view_present(s)) continue;
        const int wl = window_left(s);
        // Both comparisons are strict. Between markers at 1000 and 2000 the window's left edge may
        // be 1001 to 1744.
        if (wl > left_end && wl + 255 < right_end) bits |= 1 << s;
    }
    return bits;
}

// Marks both list indices as none and clears two more fields. The flags byte is left alone, so the
// alive bit must already be clear.
void free_slot(int k) {
    poke(at(0x100, k), 0xFF);
    poke(at(0x130, k), 0xFF);
    poke(at(0x160, k), 0);
    poke(at(0x170, k), 0);
}

// Spawns entry i of the enemy (item false) or item list; true when an
// object holding it appeared.
bool spawn(int i, bool item) {
    if (!cyc_mod_isolate_begin()) return false;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // The call to 0xC000 goes first; the routine that takes the list index in Y runs only if it
    // succeeded.
    r.a = static_cast<u8>(ram(0x2A) % 8);
    bool ok = cyc_mod_call(0xC000, &r);
    if (ok) {
        r.y = static_cast<u8>(i);
        ok = cyc_mod_call(item ? 0xD7CC : 0xD753, &r);
    }
    u8 copy[2048];
    // The result has to be copied before the scope ends. From then on ram() reads the real memory
    // again and the copy is what the game's routine left.
    std::memcpy(copy, cyc_cpu_ram(), sizeof copy);
    cyc_mod_isolate_end();
    if (!ok) return false;
    bool held = false;
    for (int k = 0; k < 16; ++k) {
        const int s = 16 + k;
        // The slot was dead and is alive in the copy, so whatever was remembered for its previous
        // occupant is dropped.
        if (!(ram(at(0x420, s)) & 0x80) && (copy[0x420 + s] & 0x80)) vl2_brask_forget_drop(s);
        auto put = [&](u16 a) {
            if (ram(a) != copy[a]) poke(a, copy[a]);
        };
        // Only the per-slot fields are carried over; other bytes the routines changed stay behind.
        // Rows 0x10 apart are indexed by k, rows 0x20 apart by the full slot number.
        for (int c = 0x100; c <= 0x130; c += 0x10) put(at(c, k));
        for (int c = 0x400; c <= 0x4E0; c += 0x20) put(at(c, s));
        for (int c = 0x600; c <= 0x6E0; c += 0x20) put(at(c, s));
        // Success is judged by the outcome: a live slot must carry index i. A routine that ran
        // through without placing the object makes spawn return false.
        if ((copy[0x420 + s] & 0x80) && copy[(item ? 0x130 : 0x100) + k] == i) held = true;
    }
    return held;
}

}  // namespace

vl2_coop_spawn_state &vl2_coop_spawn_record() { return S; }

int vl2_coop_sim_rects(int out[2][2]) {
    if (!vl2_coop_enabled()) return 0;
    // Once a pass has stored its rectangles, later queries see the same spans even if the camera
    // has moved since. Before the first pass they are computed on the spot.
    if (S.rects_valid) {
        std::memcpy(out, S.rects, sizeof S.rects);
        return S.count;
    }
    return compute_rects(out);
}

int vl2_coop_sim_contains(int x) {
    int r[2][2];
    const int n = vl2_coop_sim_rects(r);
    return in_rects(r, n, x) ? 1 : 0;
}

int vl2_coop_sim_camera(int x, int fallback) {
    if (!vl2_coop_enabled()) return fallback;
    int r[2][2];
    const int n = vl2_coop_sim_rects(r);
    const int c = vl2_coop_render_x(vl2_coop_seat(), camera(), ram(0x37));
    int best = -1, best_d = 0;
    for (int j = 0; j < n; ++j) {
        if (x < r[j][0] || x > r[j][1]) continue;
        // Where rectangles overlap, the centre nearest the seat's view decides. For 0-255 and
        // 200-455, x = 220 and a view centre of 300, the distances are 173 and 27, so 200 is
        // returned. A tie keeps the first.
        const int d = std::abs((r[j][0] + r[j][1]) / 2 - c);
        if (best < 0 || d < best_d) best = j, best_d = d;
    }
    return best < 0 ? fallback : r[best][0];
}

int vl2_coop_spawn_targets(int slot) {
    if (slot < 16 || slot > 31) return 3;
    const int index = ram(at(0xF0, slot));
    // An object without an enemy list entry belongs to no zone and serves both seats.
    if (index == 0xFF) return 3;
    return generator_targets(ram(at(0x400, slot)), index);
}

void vl2_coop_spawn_full(int caller, int type) {
    S.full_caller = static_cast<u16>(caller);
    S.full_type = static_cast<u8>(type);
}

void vl2_coop_spawn_reset() {
    S = vl2_coop_spawn_state{};
    vl2_coop_overflow_reset();
}

int vl2_coop_spawn_find() {
    if (!vl2_coop_enabled() || cyc_mod_isolated()) return 0;
    // The game's routine is skipped here as well, but nothing is removed or spawned, and the marks
    // and stored rectangles stay as they were.
    if (ram(0x37) != 0 || vl2_coop_scene_active()) return 1;
    if (!vl2_world_ready() && !vl2_world_init()) {
        ++S.failed;
        return 1;
    }
    const int stage = vl2_coop_world_stage();
    // The first pass of a stage drops the old marks and the overflow table. The reset zeroes the
    // whole record, so the two fields are set after it.
    if (!S.rects_valid || S.stage != static_cast<u8>(stage)) {
        vl2_coop_spawn_reset();
        S.rects_valid = 1;
        S.stage = static_cast<u8>(stage);
    }
    int r[2][2] = {{0, 0}, {0, 0}};
    const int n = compute_rects(r);
    std::memcpy(S.rects, r, sizeof r);
    S.count = static_cast<u8>(n);
    // Must follow the store above, because it asks vl2_coop_sim_contains, which reads the stored
    // rectangles.
    vl2_coop_overflow_sync();

    bool held_enemy[256] = {}, held_item[256] = {};
    int free = 0;
    for (int k = 0; k < 16; ++k) {
        const int s = 16 + k;
        const u8 flags = ram(at(0x420, s));
        if (flags & 0x80) {
            const int e = ram(at(0x100, k)), it = ram(at(0x130, k));
            // A live object stays if it is inside a rectangle and, when it holds an enemy entry,
            // its zone still serves a seat. What it holds is noted so the list walk does not spawn
            // it again.
            if (in_rects(r, n, slot_x(s)) && (e == 0xFF || generator_targets(ram(at(0x400, s)), e) != 0)) {
                if (e != 0xFF) held_enemy[e] = true;
                if (it != 0xFF) held_item[it] = true;
                continue;
            }
            // The shift moves the alive bit from bit 7 to bit 6: 0x83 becomes 0x41, and the slot
            // reads as dead.
            poke(at(0x420, s), static_cast<u8>(flags >> 1));
            poke(at(0x160, k), 0);
            poke(at(0x170, k), 0);
            if (e != 0xFF) {
                poke(at(0x100, k), 0xFF);
            } else if (it != 0xFF) {
                poke(at(0x130, k), 0xFF);
                // Writes a byte of the removed object back to the 0x140 row, which the item walk
                // below reads to decide whether an entry may spawn. Values above 63 lie outside
                // that row and are ignored.
                const int state = ram(at(0x120, k));
                if (state <= 63) poke(at(0x140, state), ram(at(0x5C0, s)));
            }
            ++S.retired;
        }
        // Counts slots that were dead already as well as those just emptied.
        ++free;
        free_slot(k);
    }

    // The order of the tests matters. Leaving every rectangle clears the mark, a held entry sets
    // it, and a set mark on an entry nobody holds blocks a respawn while the entry stays in view.
    auto consider = [&](int i, bool item, int x, bool held, u8 &mark, bool eligible) {
        if (!in_rects(r, n, x)) {
            mark = 0;
            return;
        }
        if (held) {
            mark = 1;
            return;
        }
        if (mark == 1 || !eligible) return;
        // The mark stays 0, so the entry is tried again on the next pass; a failed spawn below is
        // retried in the same way.
        if (free <= 0) {
            ++S.deferred;
            return;
        }
        if (spawn(i, item)) {
            mark = 1;
            --free;
            ++S.created;
        } else {
            ++S.failed;
        }
    };
    for (int i = 0; i < 256 && list_byte(stage, 0xB600 + i) != 0xFF; ++i) {
        // These two entries are passed over entirely: this walk neither spawns them nor touches
        // their marks.
        if (stage == 6 && (i == 20 || i == 21)) continue;
        // A type 0x1E entry spawns only while its zone serves at least one seat.
        const bool eligible = list_byte(stage, 0xB900 + i) != 0x1E || generator_targets(0x1E, i) != 0;
        consider(i, false, enemy_x(stage, i), held_enemy[i], S.enemy_marks[i], eligible);
    }
    for (int i = 0; i < 64 && list_byte(stage, 0xBA00 + i) != 0xFF; ++i)
        consider(i, true, item_x(stage, i), held_item[i], S.item_marks[i], ram(at(0x140, i)) != 0);
    return 1;
}

// ---- Block and JSON ---------------------------------------------------------------------------

int vl2_coop_spawn_save(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_COOP_SPAWN_BLOCK) return -1;
    std::memcpy(buffer, &S, VL2_COOP_SPAWN_BLOCK);
    return VL2_COOP_SPAWN_BLOCK;
}

int vl2_coop_spawn_valid(const void *data, unsigned length) {
    if (!data || length != VL2_COOP_SPAWN_BLOCK) return 0;
    vl2_coop_spawn_state b;
    std::memcpy(&b, data, sizeof b);
    // The count is checked first because it bounds the loop over the two stored rectangles.
    if (b.rects_valid > 1 || b.count > 2) return 0;
    for (int j = 0; j < b.count; ++j)
        if (b.rects[j][0] < 0 || b.rects[j][0] > b.rects[j][1] || b.rects[j][1] > 0xFFFF) return 0;
    return 1;
}

int vl2_coop_spawn_load(const void *data, unsigned length) {
    // An empty block also empties the overflow table, through the reset.
    if (length == 0) {
        vl2_coop_spawn_reset();
        return 1;
    }
    if (!vl2_coop_spawn_valid(data, length)) return 0;
    std::memcpy(&S, data, sizeof S);
    return 1;
}

bool vl2_coop_spawn_register() {
    // Kept in its own variable so that the spawn block is registered even when the overflow table
    // was refused.
    const bool overflow = vl2_coop_overflow_register();
    const bool block = nes_mod_register_savestate_hook("vl2.coop.spawn", vl2_coop_spawn_save, vl2_coop_spawn_load) &&
                       nes_mod_register_savestate_validator("vl2.coop.spawn", vl2_coop_spawn_valid);
    return overflow && block;
}

size_t vl2_coop_spawn_json(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    // Zeroed because fewer than two rectangles may be filled in, while all four numbers are
    // printed.
    int r[2][2] = {{0, 0}, {0, 0}};
    const int n = vl2_coop_sim_rects(r);
    const int w = std::snprintf(buffer, size,
                                "\"coop_spawn\":{\"rects\":[[%d,%d],[%d,%d]],\"count\":%d,\"created\":%llu,"
                                "\"retired\":%llu,\"deferred\":%llu,\"failed\":%llu,\"full_caller\":%u,"
                                "\"full_type\":%u}",
                                r[0][0], r[0][1], r[1][0], r[1][1], n, static_cast<unsigned long long>(S.created),
                                static_cast<unsigned long long>(S.retired),
                                static_cast<unsigned long long>(S.deferred), static_cast<unsigned long long>(S.failed),
                                static_cast<unsigned>(S.full_caller), static_cast<unsigned>(S.full_type));
    if (w < 0) return 0;
    return static_cast<size_t>(w) < size ? static_cast<size_t>(w) : size - 1;
}
