// The co-op overflow actor table (see vl2_coop_overflow.h). An entry is live
// while used and its actor's alive bit is set. While a table actor runs in
// slot 31 (running), slot 31's own actor waits in the stash; the next
// next-enemy step, or an abort, puts both back.
#include "mods/game/vl2_coop_overflow.h"

#include <cstdio>
#include <cstring>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_spawn.h"
#include "mods/game/vl2_ws_sprites.h"

namespace {

// Each address is the field's byte for slot 16, so field f of slot s lies at FIELDS[f] + s - 16:
// field 6 of slot 31 is 0x410 + 15 = 0x41F. Entries store their bytes by position in this list,
// and they go into the save block that way, so reordering it changes what saved entries mean.
constexpr u16 FIELDS[VL2_OV_FIELDS] = {0x100, 0x110, 0x120, 0x130, 0x160, 0x170, 0x410, 0x430,
                                       0x450, 0x470, 0x490, 0x4B0, 0x4D0, 0x4F0, 0x610, 0x630,
                                       0x650, 0x670, 0x690, 0x6B0, 0x6D0, 0x6F0};
// Positions in FIELDS of 0x410, 0x430, 0x450 and 0x470; they must move with that list.
constexpr int F_TYPE = 6, F_FLAGS = 7, F_XHI = 8, F_XLO = 9;

vl2_coop_overflow_state O{};

u8 ram(u16 a) { return cyc_cpu_ram()[a & 0x7FF]; }
void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
// The 0x400 and 0x600 rows are indexed with the full slot number, the 0x100 rows with slot - 16.
// That is why other checks write 0xF0 + s: for slot 16 it gives 0x100.
bool alive(int s) { return ram(static_cast<u16>(0x420 + s)) & 0x80; }
int type_of(int s) { return ram(static_cast<u16>(0x400 + s)); }
// Drawing calls game routines in isolation, and those may reach the hooked addresses too; refusing
// there keeps such a call from changing the table.
bool active() { return vl2_coop_enabled() && !cyc_mod_isolated(); }

// An entry that is used but lost its alive bit counts as empty here, and allocate may overwrite
// it.
bool live(const vl2_coop_overflow_entry &e) { return e.used == 1 && (e.actor[F_FLAGS] & 0x80); }
int actor_x(const u8 *a) { return a[F_XHI] << 8 | a[F_XLO]; }

void read_slot(int s, u8 out[VL2_OV_FIELDS]) {
    for (int f = 0; f < VL2_OV_FIELDS; ++f) out[f] = ram(vl2_coop_overflow_field(f, s));
}
void write_slot(int s, const u8 in[VL2_OV_FIELDS]) {
    for (int f = 0; f < VL2_OV_FIELDS; ++f) poke(vl2_coop_overflow_field(f, s), in[f]);
}

// A negative type counts live entries of every type.
int live_entries(int type = -1) {
    int n = 0;
    for (const vl2_coop_overflow_entry &e : O.entries)
        if (live(e) && (type < 0 || e.actor[F_TYPE] == type)) ++n;
    return n;
}

// Type 0x3C qualifies by itself, type 6 only through the flag kept by vl2_coop_overflow_actor.
// Both index bytes must be 0xFF: the spawn pass learns which list entries are held from the slots
// alone, so an actor holding one must stay in its slot.
bool spillable_actor(int s) {
    const int t = type_of(s);
    return alive(s) && (t == 0x3C || (t == 6 && O.spillable[s - 16])) && ram(static_cast<u16>(0xF0 + s)) == 0xFF &&
           ram(static_cast<u16>(0x120 + s)) == 0xFF;
}

// Looks at the sixteen slots only, so the result depends on which actor sits in slot 31 at the
// time of the call.
int drop_objects() {
    int n = 0;
    for (int s = 16; s < 32; ++s)
        if (alive(s) && type_of(s) >= 0x76 && type_of(s) <= 0x7B) ++n;
    return n;
}

// The running actor back into its entry (a dead one frees it).
void take_back() {
    vl2_coop_overflow_entry &e = O.entries[O.running_entry & 7];
    read_slot(31, e.actor);
    // The stamp keeps vl2_coop_overflow_next from choosing this entry again in the same loop.
    e.updated_loop = O.loop_counter;
    if (!(e.actor[F_FLAGS] & 0x80)) e.used = 0;
}
// Slot 31's own actor back in place.
void restore_slot() {
    // Overwrites slot 31, so take_back has to read the table actor out first.
    write_slot(31, O.stash);
    O.running = 0;
    // The flag of slot 31 was forced to 1 for the table actor and now describes the slot's own
    // actor again.
    O.spillable[15] = O.saved_spillable;
}

int clean(u16) {
    if (!active()) return 0;
    vl2_coop_overflow_reset();
    return 0;
}

int loop_begin(u16) {
    if (!active()) return 0;
    // Slot 31 is still lent out. The counter and the processed marks stay as they are, so the loop
    // in progress keeps its stamps.
    if (O.running) {
        ++O.failures;
        return 0;
    }
    // After this step the counter is never 0, so an entry with a cleared updated_loop reads as not
    // yet run in the current loop.
    if (++O.loop_counter == 0) {
        O.loop_counter = 1;
        for (vl2_coop_overflow_entry &e : O.entries) e.updated_loop = 0;
    }
    // These marks cover one loop: vl2_coop_overflow_next sets them as slots finish, allocate reads
    // them when it spills.
    std::memset(O.processed, 0, sizeof O.processed);
    return 0;
}

int allocate(u16) {
    if (!active()) return 0;
    bool any_free = false;
    // One dead slot is enough to make a spill needless. The walk still visits all sixteen, because
    // it also clears the flags of dead slots so that the next occupant does not inherit them.
    for (int s = 16; s < 32; ++s)
        if (!alive(s)) {
            O.spillable[s - 16] = 0;
            any_free = true;
        }
    if (any_free) return 0;
    int entry = -1;
    // Takes the first unused or dead entry. The entry of a running actor still holds its live
    // copy, so it is not picked.
    for (int j = 0; j < VL2_OV_ENTRIES && entry < 0; ++j)
        if (!O.entries[j].used || !(O.entries[j].actor[F_FLAGS] & 0x80)) entry = j;
    // The low five bits of 0x2B name the slot the enemy loop is working on. Its code is still
    // executing, so it must not be moved away.
    const int busy = ram(0x2B) & 31;
    int victim = -1;
    // Searches from slot 31 down, and not at all when the table has no room.
    for (int s = 31; s >= 16 && victim < 0 && entry >= 0; --s)
        if (s != busy && spillable_actor(s)) victim = s;
    if (entry < 0 || victim < 0) {
        ++O.unsupported;
        return 0;
    }
    vl2_coop_overflow_entry &e = O.entries[entry];
    read_slot(victim, e.actor);
    e.used = 1;
    // Rising numbers record the spill order; the lowest one runs first.
    e.seq = ++O.sequence;
    e.spill_loop = O.loop_counter;
    // An actor whose slot already had its turn counts as run in this loop, otherwise it is still
    // due. In loop 40 a processed victim gets 40 and waits for loop 41, while an unprocessed one
    // gets 39 and runs after slot 31 in loop 40.
    e.updated_loop = O.processed[victim - 16] ? O.loop_counter : O.loop_counter - 1;
    // Clearing the flags byte drops the alive bit, which makes the slot free for the search that
    // follows.
    poke(static_cast<u16>(0x420 + victim), 0);
    poke(static_cast<u16>(0xF0 + victim), 0xFF);
    poke(static_cast<u16>(0x120 + victim), 0xFF);
    ++O.spills;
    O.spillable[victim - 16] = 0;
    return 0;
}

int counted(u16) {
    if (!active()) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // The game counts slots only, so the table's share is taken off its limit. With a limit of 5
    // and 2 actors in the table, the slots are measured against 3.
    const int n = live_entries(0x3C);
    if (r.a != 0x3C || n <= 0) return 0;
    poke(0x00, 0x3C);
    const int limit = ram(0x01);
    if (limit > n) {
        poke(0x01, static_cast<u8>(limit - n));
        return 0;
    }
    // The table alone reaches the limit: with a limit of 2 and 2 table actors, the carry (bit 0 of
    // the status) is set here and the return value is 1.
    poke(0x01, 0);
    r.p |= 1;
    cyc_mod_set_regs(&r);
    return 1;
}

struct Site {
    const char *name;
    u16 address;
    nes_mod_function_hook_fn callback;
};
const Site SITES[] = {{"vl2.coop.world-clean", 0x9220, clean},
                      {"vl2.coop.enemies-loop", 0x925B, loop_begin},
                      {"vl2.coop.world-allocate", 0xDA43, allocate},
                      {"vl2.coop.world-count", 0x96CF, counted}};

}  // namespace

// Nothing is range-checked: f must be 0 to 21 and slot 16 to 31.
u16 vl2_coop_overflow_field(int f, int slot) { return static_cast<u16>(FIELDS[f] + slot - 16); }
vl2_coop_overflow_state &vl2_coop_overflow_record() { return O; }

void vl2_coop_overflow_actor(int slot) {
    if (!active() || slot < 16 || slot > 31) return;
    u8 &flag = O.spillable[slot - 16];
    // Type 6 matches none of the branches and keeps the flag it had. An actor that turns from 0x3C
    // into 6 thus stays spillable, while a type 6 that never was 0x3C in this slot does not become
    // so.
    if (ram(static_cast<u16>(0xF0 + slot)) != 0xFF || ram(static_cast<u16>(0x120 + slot)) != 0xFF || !alive(slot))
        flag = 0;
    else if (type_of(slot) == 0x3C)
        flag = 1;
    else if (type_of(slot) != 6)
        flag = 0;
}

int vl2_coop_overflow_wait(int slot) {
    if (!vl2_coop_enabled() || slot < 16 || slot > 31 || type_of(slot) != 0x3A) return 0;
    int free = 0, spare = 0;
    for (int s = 16; s < 32; ++s) {
        if (!alive(s)) ++free;
        else if (s != slot && spillable_actor(s)) ++spare;
    }
    // Free slots plus unused entries. With 3 free slots and 2 live entries that is 3 + 8 - 2 = 9,
    // which still means waiting.
    const int room = free + VL2_OV_ENTRIES - live_entries();
    // The second test asks how many slots are free or could be freed by a spill; a roomy table
    // does not help when the slots hold actors that cannot move.
    if (room <= 9 || free + spare <= 2) {
        ++O.waits;
        return 1;
    }
    return 0;
}

int vl2_coop_overflow_next(u16 address) {
    if (!active()) return 0;
    if (O.running) {
        vl2_coop_overflow_entry &e = O.entries[O.running_entry & 7];
        // Read before take_back overwrites the entry with the state after the run; a change from
        // 0x3C to 6 is counted as a death.
        const int before = e.actor[F_TYPE];
        take_back();
        // Drops are counted with the dead actor still in slot 31, as at
        // the baseline.
        if (before == 0x3C && e.actor[F_TYPE] == 6) {
            ++O.deaths;
            const int drops = drop_objects();
            if (drops > O.drop_baseline) O.drops += static_cast<u64>(drops - O.drop_baseline);
        }
        restore_slot();
        ++O.updates;
    } else {
        // The slot that just finished. It is marked, and table actors get their turn only after
        // slot 31, the last one.
        const int slot = ram(0x2B);
        if (!(slot & 0x10)) return 0;
        O.processed[(slot & 31) - 16] = 1;
        if ((slot & 31) != 31) return 0;
    }
    // Slot 31 holds its own actor again and the table actor is back in its entry, so nobody is
    // counted twice.
    int actors = 0, chicks = 0;
    for (int s = 16; s < 32; ++s)
        if (alive(s)) {
            ++actors;
            if (type_of(s) == 0x3C) ++chicks;
        }
    actors += live_entries();
    chicks += live_entries(0x3C);
    if (static_cast<u32>(actors) > O.peak_actors) O.peak_actors = static_cast<u32>(actors);
    if (static_cast<u32>(chicks) > O.peak_chicks) O.peak_chicks = static_cast<u32>(chicks);

    int f = -1;
    // Among the live entries not yet run in this loop, the one spilled earliest wins.
    for (int j = 0; j < VL2_OV_ENTRIES; ++j) {
        const vl2_coop_overflow_entry &e = O.entries[j];
        if (live(e) && e.updated_loop != O.loop_counter && (f < 0 || e.seq < O.entries[f].seq)) f = j;
    }
    // Nothing is due any more, so actors may return to free slots. The slots have had their turn
    // by now, so a promoted actor does not run twice. One spilled during this very loop is left in
    // the table, or it would take back the room just made.
    if (f < 0) {
        for (vl2_coop_overflow_entry &e : O.entries) {
            if (!live(e) || e.updated_loop != O.loop_counter || e.spill_loop == O.loop_counter) continue;
            int slot = -1;
            for (int s = 16; s < 32 && slot < 0; ++s)
                if (!alive(s)) slot = s;
            if (slot < 0) continue;
            write_slot(slot, e.actor);
            // Keeps a promoted type 6 spillable, since its type alone would not qualify it.
            O.spillable[slot - 16] = 1;
            e.used = 0;
            ++O.promoted;
        }
        return 0;
    }
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // The two pushes below need two bytes of stack; with less left the stack pointer would wrap.
    if (r.s <= 1) {
        ++O.failures;
        return 0;
    }
    // The slot's own actor and flag must be stored before the table actor overwrites them.
    read_slot(31, O.stash);
    O.saved_spillable = O.spillable[15];
    write_slot(31, O.entries[f].actor);
    O.spillable[15] = 1;
    O.drop_baseline = static_cast<u8>(drop_objects());
    O.running_entry = static_cast<u8>(f);
    O.running = 1;
    // Pushes a return address, high byte first. With S = 0xFB, 0x92 goes to 0x1FB, the low byte to
    // 0x1FA, and S becomes 0xF9. RTS adds one to what it pulls, so 0x926C leads to 0x926D and
    // 0x92A3 to 0x92A4.
    poke(static_cast<u16>(0x100 + r.s), 0x92);
    poke(static_cast<u16>(0x100 + r.s - 1), address == 0x9299 ? 0x6C : 0xA3);
    r.s = static_cast<u8>(r.s - 2);
    r.x = 31;
    cyc_mod_set_regs(&r);
    return 1;
}

void vl2_coop_overflow_draw() {
    // While an actor is running, slot 31 is lent and its entry is out of date, so nothing is drawn
    // from the table.
    if (!active() || O.running || vl2_scene_get() != 1) return;
    // Taken before the loop replaces the camera bytes with its own.
    const int cam = ram(0x1F) | ram(0x20) << 8;
    for (vl2_coop_overflow_entry &e : O.entries) {
        if (!live(e)) continue;
        if (!cyc_mod_isolate_begin()) {
            ++O.failures;
            return;
        }
        write_slot(31, e.actor);
        const int x = actor_x(e.actor);
        // The camera is placed 128 pixels left of the actor, so the routine sees it in mid-screen
        // wherever the real view is. The shift is undone below: for an actor at 1000 and a camera
        // at 700, a sprite at 128 comes out at 128 + 300 - 128 = 300.
        poke(0x1F, static_cast<u8>((x - 128) & 255));
        poke(0x20, static_cast<u8>(((x - 128) >> 8) & 255));
        poke(0x2B, 0x1F);
        poke(0x06, 0);
        cyc_mod_cpu_regs r;
        cyc_mod_regs(&r);
        r.x = 31;
        if (cyc_mod_call(ram(0xAA) != 0 ? 0xCDBF : 0xCEF9, &r)) {
            // The draw routine may change the actor's fields, so they are read back while the
            // isolated RAM is still in place.
            read_slot(31, e.actor);
            // 0x06 started at 0 and moves on by four bytes per sprite.
            for (int m = 0; m < ram(0x06) / 4; ++m) {
                const u16 o = static_cast<u16>(0x200 + 4 * m);
                if (ram(o) <= 0xEE)
                    vl2_sprites_world_extra(ram(static_cast<u16>(o + 3)) + (x - cam) - 128, ram(o),
                                            ram(static_cast<u16>(o + 1)), ram(static_cast<u16>(o + 2)));
            }
        } else {
            ++O.failures;
        }
        cyc_mod_isolate_end();
        if (!(e.actor[F_FLAGS] & 0x80)) e.used = 0;
    }
}

// The spawn pass calls this right after storing its rectangles, so table actors are judged by the
// same spans as the slots.
void vl2_coop_overflow_sync() {
    if (!vl2_coop_enabled() || O.running) return;
    for (vl2_coop_overflow_entry &e : O.entries) {
        if (!e.used) continue;
        if (!(e.actor[F_FLAGS] & 0x80)) {
            e.used = 0;
        } else if (!vl2_coop_sim_contains(actor_x(e.actor))) {
            e.used = 0;
            ++O.retired;
        }
    }
}

void vl2_coop_overflow_abort() {
    if (cyc_mod_isolated() || !O.running) return;
    take_back();
    restore_slot();
}

void vl2_coop_overflow_reset() { O = vl2_coop_overflow_state{}; }

bool vl2_coop_overflow_register() {
    bool ok = true;
    // The call stands before ok, so later sites are still registered after one was refused.
    for (const Site &s : SITES) ok = nes_mod_register_function_entry_plugin(s.name, s.address, s.callback) && ok;
    ok = nes_mod_register_savestate_hook("vl2.coop.overflow", vl2_coop_overflow_save, vl2_coop_overflow_load) && ok;
    ok = nes_mod_register_savestate_validator("vl2.coop.overflow", vl2_coop_overflow_valid) && ok;
    return ok;
}

int vl2_coop_overflow_save(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_OV_BLOCK) return -1;
    // The magic is written into the record at save time, since a reset leaves it zeroed.
    std::memcpy(O.magic, "OV03", 4);
    std::memcpy(buffer, &O, VL2_OV_BLOCK);
    return VL2_OV_BLOCK;
}

int vl2_coop_overflow_valid(const void *data, unsigned length) {
    if (!data || length != VL2_OV_BLOCK) return 0;
    vl2_coop_overflow_state b;
    std::memcpy(&b, data, sizeof b);
    // running_entry is bounded because it is used as an index into the eight entries.
    if (std::memcmp(b.magic, "OV03", 4) != 0 || b.running > 1 || b.running_entry > 7) return 0;
    for (const vl2_coop_overflow_entry &e : b.entries)
        if (e.used > 1) return 0;
    for (u8 v : b.spillable)
        if (v > 1) return 0;
    return 1;
}

int vl2_coop_overflow_load(const void *data, unsigned length) {
    // An empty block means a fresh table; a refused one leaves the current table untouched.
    if (length == 0) {
        vl2_coop_overflow_reset();
        return 1;
    }
    if (!vl2_coop_overflow_valid(data, length)) return 0;
    std::memcpy(&O, data, sizeof O);
    return 1;
}

size_t vl2_coop_overflow_json(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    int first = -1;
    // Reports the live entry spilled earliest; without one the four values stay 0.
    for (int j = 0; j < VL2_OV_ENTRIES; ++j)
        if (live(O.entries[j]) && (first < 0 || O.entries[j].seq < O.entries[first].seq)) first = j;
    int fv[4] = {0, 0, 0, 0};
    if (first >= 0) {
        const u8 *a = O.entries[first].actor;
        fv[0] = a[F_TYPE];
        fv[1] = actor_x(a);
        // Fields 11 and 20 are the bytes at 0x4A0 + slot and 0x6C0 + slot.
        fv[2] = a[11];
        fv[3] = a[20];
    }
    using ull = unsigned long long;
    const int w = std::snprintf(
        buffer, size,
        "\"overflow\":{\"actors\":%d,\"capacity\":%d,\"spills\":%llu,\"updates\":%llu,\"promoted\":%llu,"
        "\"retired\":%llu,\"waits\":%llu,\"unsupported\":%llu,\"failures\":%llu,\"peak_actors\":%u,"
        "\"peak_chicks\":%u,\"deaths\":%llu,\"drops\":%llu,\"first\":[%d,%d,%d,%d]}",
        live_entries(), VL2_OV_ENTRIES, ull(O.spills), ull(O.updates), ull(O.promoted), ull(O.retired), ull(O.waits),
        ull(O.unsupported), ull(O.failures), static_cast<unsigned>(O.peak_actors),
        static_cast<unsigned>(O.peak_chicks), ull(O.deaths), ull(O.drops), fv[0], fv[1], fv[2], fv[3]);
    if (w < 0) return 0;
    // snprintf returns the length it wanted to write, so a cut text is reported as size - 1.
    return static_cast<size_t>(w) < size ? static_cast<size_t>(w) : size - 1;
}
