// Co-op drops: items dropped by defeated enemies (object types $78, $79,
// $7B in slots 16-31) remember the seat that made them and whether it
// played Brask, for the pickup colours and Brask's head drawn in place of a
// $7B. Records belong to object slots and live within one stage (stages 14
// and above keep the table's stage); saved whole as "vl2.brask.drops".
#include <cstdio>
#include <cstring>

#include "cyc/cyc_mod.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_ws_sprites.h"

namespace {

// Keeps sixteen records, one for each object slot 16 to 31, which the creation hooks fill, the end
// of each frame prunes and the colour and head queries read. The hooks find the slot in the CPU
// registers and write neither registers nor game memory. The queries compare a record's kind with
// the live object type again, so a record whose slot now holds another type yields no marks even
// before the frame end removes it.
vl2_brask_drops s_drops = {{'P', 'D', '0', '1'}, 255, {}};

u8 ram(u16 a) { return cyc_mod_peek(a); }
bool active(int slot) { return (ram(static_cast<u16>(0x420 + slot)) & 0x80) != 0; }
u8 type_of(int slot) { return ram(static_cast<u16>(0x400 + slot)); }
bool drop_kind(u8 k) { return k == 0x78 || k == 0x79 || k == 0x7B; }
bool both_on() { return vl2_brask_available() && vl2_coop_enabled(); }

// The caller must have checked the length, as the last record starts at byte 50 and is read
// through byte 52. The stage byte is accepted whatever its value.
bool table_ok(const u8 *d) {
    if (std::memcmp(d, "PD01", 4) != 0) return false;
    for (int i = 0; i < 16; ++i) {
        const u8 *r = d + 5 + 3 * i;
        if ((r[0] && !drop_kind(r[0])) || r[1] > 1 || r[2] > 1) return false;
    }
    return true;
}

}  // namespace

vl2_brask_drops &vl2_brask_drop_table() { return s_drops; }

void vl2_brask_drops_clear() {
    std::memset(s_drops.rec, 0, sizeof s_drops.rec);
    s_drops.stage = 255;
}

int vl2_brask_drop_created(u16) {
    if (!both_on() || cyc_mod_isolated()) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // Y counts from slot 16, so Y = 3 reads the type at $0413 and fills record 3; the type must be
    // in place before this hook runs.
    if ((r.p & 1) || r.y > 15) return 0;
    const u8 type = type_of(16 + r.y);
    if (!drop_kind(type)) return 0;
    const int seat = vl2_coop_seat() & 1;
    u8 *rec = s_drops.rec[r.y];
    rec[0] = type;
    rec[1] = static_cast<u8>(seat);
    rec[2] = vl2_coop_character(seat) ? 1 : 0;
    return 0;
}

// Wipes what the slot's former object left. For one new object this must run before
// vl2_brask_drop_created, or the fresh record is lost.
int vl2_brask_object_created(u16) {
    if (!vl2_brask_available() || cyc_mod_isolated()) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    if (r.x <= 15) std::memset(s_drops.rec[r.x], 0, 3);
    return 0;
}

void vl2_brask_drops_frame_end() {
    if (!vl2_brask_available()) return;
    const int stage = vl2_coop_enabled() ? vl2_coop_world_stage() : ram(0x2A);
    // After a clear the stored stage is 255, so the next frame end in a stage below 14 empties the
    // table again and adopts that stage.
    if (stage < 14 && stage != s_drops.stage) {
        s_drops.stage = static_cast<u8>(stage);
        std::memset(s_drops.rec, 0, sizeof s_drops.rec);
    }
    for (int i = 0; i < 16; ++i) {
        u8 *rec = s_drops.rec[i];
        if (rec[0] && (!vl2_coop_enabled() || !active(16 + i) || type_of(16 + i) != rec[0])) std::memset(rec, 0, 3);
    }
}

int vl2_brask_pickup_flags(int slot) {
    if (slot < 16 || slot > 31 || vl2_scene_get() != 1 || !both_on() || !active(slot)) return 0;
    const u8 *rec = s_drops.rec[slot - 16];
    if (type_of(slot) != rec[0] || (rec[0] != 0x78 && rec[0] != 0x79)) return 0;
    // Seat two's drop made by Brask gives 32 + 192 = 224; the least value is 128, so 0 can mean no
    // mark.
    return (rec[1] == 1 ? 32 : 0) + (rec[2] ? 192 : 128);
}

void vl2_brask_forget_drop(int slot) {
    if (slot >= 16 && slot <= 31) std::memset(s_drops.rec[slot - 16], 0, 3);
}

int vl2_brask_head_marks(int slot) {
    if (slot < 16 || slot > 31 || !vl2_brask_loaded() || vl2_scene_get() != 1 || !both_on() || !active(slot))
        return 0;
    const u8 *rec = s_drops.rec[slot - 16];
    if (type_of(slot) != 0x7B || rec[0] != 0x7B || !rec[2]) return 0;
    return rec[1] == 1 ? 96 : 64;
}

bool vl2_brask_item_draw() {
    const int slot = ram(0x2B);
    const int marks = vl2_brask_head_marks(slot);
    if (!marks) return false;
    vl2_brask_draw_pose(-1, slot, false, marks);
    return true;
}

u32 vl2_brask_pickup_color(int index, int own, int brask, const u32 defaults[3]) {
    if (index < 1 || index > 3) return 0;
    if (!brask || own || index == 1) return brask && !own ? 0xFF000000u : defaults[index - 1];
    u32 found = 0;
    for (int i = 0; i < vl2_brask_color_count(); ++i) {
        const u32 c = vl2_brask_sheet_color(i);
        // The loop runs on after a match, so the last fitting sheet colour wins. Sheet colours
        // carry alpha $FF, which leaves 0 free to mean none found.
        if (index == 2 ? vl2_brask_is_grey(c) : vl2_brask_is_red(c)) found = c;
    }
    return found ? found : defaults[index - 1];
}

size_t vl2_brask_drops_json(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    size_t used = 0;
    const char *sep = "";
    for (int i = 0; i < 16 && used + 1 < size; ++i) {
        const u8 *rec = s_drops.rec[i];
        if (!rec[0]) continue;
        const int n = std::snprintf(buffer + used, size - used, "%s[%d,%u,%u,%u]", sep, 16 + i, rec[0], rec[1], rec[2]);
        if (n < 0) break;
        // A cut-off write counts as size - used - 1: with size 10 the 12 characters of
        // [16,120,0,1] give used = 9, which also ends the loop.
        used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
        sep = ",";
    }
    return used;
}

int vl2_brask_drops_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_BRASK_DROPS_SIZE) return -1;
    std::memcpy(s_drops.magic, "PD01", 4);
    std::memcpy(buffer, &s_drops, VL2_BRASK_DROPS_SIZE);
    return VL2_BRASK_DROPS_SIZE;
}

int vl2_brask_drops_valid(const void *data, unsigned size) {
    if (!data || size == 0) return 1;
    return size == VL2_BRASK_DROPS_SIZE && table_ok(static_cast<const u8 *>(data));
}

int vl2_brask_drops_set(const void *data, unsigned size) {
    if (!data || size == 0) {
        vl2_brask_drops_clear();
        return 1;
    }
    // A refused block leaves the current table as it was.
    if (!vl2_brask_drops_valid(data, size)) return 0;
    std::memcpy(&s_drops, data, VL2_BRASK_DROPS_SIZE);
    return 1;
}
