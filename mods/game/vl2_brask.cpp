// Brask's switch, abilities and hooks. On only with a loaded sheet; the
// mode record {mode, damage factor, knock-back factor, shot limit} is
// reskin {0,1,1,3} or full abilities {1,2,1,2} and changes only through
// vl2_brask_set. "Active" means on and the current seat plays Brask (co-op:
// the seat's character; solo: selected). The solo switch is a 32-frame
// teleport: Select starts it, frame 16 swaps the character, frame 32 ends
// it. Every setter the netplay profile carries does nothing while sealed.
#include <cstdio>
#include <cstring>
#include <string>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_enemies.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"

namespace {

int s_on = 0;
u8 s_config[4] = {1, 2, 1, 2};
int s_start = 1;
std::string s_sheet;
vl2_brask_record s_rec{};
// The last scaled hit: 1 for the $A571 site, the Y register, damage before scaling, damage after,
// health before, and health after with a floor of 0.
u32 s_last_hit[6];
// The 16-bit value before and after the factor.
u32 s_last_recoil[2];

u8 ram(u16 a) { return cyc_mod_peek(a); }
void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
u16 at(int base, int slot) { return static_cast<u16>(base + slot); }

int seat() { return vl2_coop_seat() & 1; }

struct Site {
    const char *name;
    u16 pc;
    nes_mod_function_hook_fn callback;
};
// Names are the keys used to switch hooks on and off. The two damage sites share one callback,
// which tells them apart by the address it is passed.
const Site SITES[] = {
    {"vl2.brask.damage-enemy", 0xE5A1, vl2_brask_damage_hook},
    {"vl2.brask.damage-boss", 0xA571, vl2_brask_damage_hook},
    {"vl2.brask.recoil", 0xD361, vl2_brask_recoil_hook},
    {"vl2.brask.shot-limit", 0xDA72, vl2_brask_shot_hook},
    {"vl2.brask.muzzle", 0xDA8A, vl2_brask_muzzle_hook},
    {"vl2.brask.shield", 0xE55A, vl2_brask_shield_hook},
    {"vl2.brask.reflect-enemy", 0xE645, vl2_brask_reflected_damage},
    {"vl2.brask.reflect-boss", 0xA5F4, vl2_brask_reflected_damage},
    {"vl2.brask.drop-created", 0xF2B5, vl2_brask_drop_created},
    {"vl2.brask.object-created", 0xD77C, vl2_brask_object_created},
};

// The game's sound list has its count at $66 and its entries from $0580. With 16 entries waiting,
// the new sound is dropped rather than written past the list.
void queue_sound(u8 sound) {
    const u8 n = ram(0x66);
    if (n >= 16) return;
    poke(static_cast<u16>(0x580 + n), sound);
    poke(0x66, static_cast<u8>(n + 1));
}

// Shots live in object slots 2-4, and bit 7 of the flags at $0420 + slot marks a slot in use.
int live_shots() {
    int live = 0;
    for (int s = 2; s <= 4; ++s) live += (ram(at(0x420, s)) & 0x80) != 0;
    return live;
}

void set_sites() {
    for (const Site &s : SITES)
        if (std::strcmp(s.name, "vl2.brask.shield") != 0) nes_mod_set_function_hook_enabled(s.name, s_on);
    // The shield site is left out of the loop because co-op needs it even while Brask is off, so
    // it has a rule of its own.
    vl2_brask_refresh_shield();
}

// Turns the character on or off, whatever the seal (the profile's own
// apply and a failed load come here too).
void set_now(bool on, bool full) {
    // A request to turn on without a loaded sheet ends as off and runs the same cleanup.
    bool result = on && vl2_brask_loaded();
    // The starting character applies only when going from off to on; changing the mode while on
    // keeps whoever is selected.
    if (on && !s_on) s_rec.selected = static_cast<u8>(s_start);
    if (!result && s_on) {
        // A teleport cut short must put $4B back itself, because x_frame_end does nothing once
        // s_on is 0.
        if (s_rec.teleport) {
            s_rec.teleport = 0;
            poke(0x4B, s_rec.saved_4b);
        }
        // The second argument is a count, so the released ids run from VL2_BRASK_TILE_BASE to
        // VL2_BRASK_MAX_TILES - 1.
        vl2_tp_release_range(VL2_BRASK_TILE_BASE, VL2_BRASK_MAX_TILES - VL2_BRASK_TILE_BASE);
        vl2_brask_drops_clear();
    }
    s_on = result;
    // Both records follow from one bit: f = 1 gives {1, 2, 1, 2} and f = 0 gives {0, 1, 1, 3}.
    // record_ok compares these bytes with a saved block.
    const u8 f = full ? 1 : 0;
    s_config[0] = f;
    s_config[1] = static_cast<u8>(f + 1);
    s_config[2] = 1;
    s_config[3] = static_cast<u8>(3 - f);
    // Has to come after s_on is stored, since the hook switches are set from it.
    set_sites();
    vl2_bp_refresh_hooks();
    vl2_ws_refresh();
}

bool same(const char *a, const char *b) { return a && std::strcmp(a, b) == 0; }

// Returns true for an option it has dealt with and false for an unknown name or a bad value.
// --brask loads the path held at that moment, so a --brask-sheet given after it does not affect
// that load.
bool x_option(void *, const char *name, const char *value) {
    if (!name || !value) return false;
    if (same(name, "--brask-sheet")) {
        s_sheet = value;
        return true;
    }
    if (same(name, "--brask-start")) {
        if (!same(value, "vorlen") && !same(value, "brask")) return false;
        vl2_brask_start_as(same(value, "brask"));
        return true;
    }
    if (same(name, "--brask")) {
        // While sealed the option is accepted but ignored, and the sheet is not loaded either.
        if (vl2_net_locked()) return true;
        if (same(value, "off") || same(value, "0")) {
            vl2_brask_set(false, s_config[0]);
            return true;
        }
        char error[160] = "";
        if (!vl2_brask_load(s_sheet.c_str(), error, sizeof error)) {
            std::fprintf(stderr, "[Mods] Brask: %s\n", error);
            return false;
        }
        vl2_brask_set(true, s_config[0]);
        return true;
    }
    if (same(name, "--brask-mode")) {
        if (!same(value, "vorlen") && !same(value, "brask")) return false;
        // Passing s_on back changes the mode without turning Brask on or off.
        vl2_brask_set(s_on, same(value, "brask"));
        return true;
    }
    return false;
}

void x_power_on(void *) {
    vl2_brask_drops_clear();
    s_rec = vl2_brask_record{};
    // With Brask on, co-op sets selected to 1 whatever the starting character is; solo play
    // follows s_start.
    s_rec.selected = static_cast<u8>(s_on && (vl2_coop_enabled() || s_start));
    std::memset(s_last_hit, 0, sizeof s_last_hit);
    std::memset(s_last_recoil, 0, sizeof s_last_recoil);
}

// Tells whether the slot still holds a live object of type 0x23, the type the shield hook gives a
// reflected shot. Co-op reads the named seat's memory; solo reads the same RAM for both seats.
bool reflect_live(int seat_index, int slot) {
    const u8 flags = vl2_coop_enabled() ? vl2_coop_read(seat_index, at(0x420, slot)) : ram(at(0x420, slot));
    const u8 type = vl2_coop_enabled() ? vl2_coop_read(seat_index, at(0x400, slot)) : ram(at(0x400, slot));
    return (flags & 0x80) && type == 0x23;
}

// Clears the mark of each reflected shot that is gone, so a later object in the same slot does not
// inherit it. Index 2 * seat + slot - 8 gives 3 for seat 1 and slot 9.
void x_frame_end(void *) {
    vl2_brask_drops_frame_end();
    for (int s = 0; s < 2; ++s)
        for (int slot = 8; slot <= 9; ++slot)
            if (!reflect_live(s, slot)) s_rec.reflect[2 * s + slot - 8] = 0;
    if (!s_on || !s_rec.teleport) return;
    // The count starts at 1 in vl2_brask_dispatch and moves on once per frame end, so the 16th
    // frame end swaps the character and the 32nd finishes.
    const int c = s_rec.teleport;
    if (c == 16) {
        s_rec.selected ^= 1;
        queue_sound(0x30);
        s_rec.teleport = 17;
    } else if (c >= 32) {
        poke(0x4B, s_rec.saved_4b);
        s_rec.teleport = 0;
        // Brask's tiles are released only at the end, because vl2_brask_composing stays true
        // through the whole teleport, also after the swap away from him.
        if (!s_rec.selected) vl2_tp_release_range(VL2_BRASK_TILE_BASE, VL2_BRASK_MAX_TILES - VL2_BRASK_TILE_BASE);
        vl2_ws_refresh();
    } else {
        s_rec.teleport = static_cast<u8>(c + 1);
    }
}

void x_state_loaded(void *) { vl2_ws_refresh(); }

const cyc_host_option s_options[] = {
    {"--brask-sheet", 1, "FILE: optional supported Brask PNG override (bundled by default)"},
    {"--brask-start", 1, "vorlen|brask: solo starting character; Select still swaps"},
    {"--brask", 1, "on|off: Brask with bundled graphics"},
    {"--brask-mode", 1, "vorlen|brask: normal reskin (default), or combined Brask abilities/drawbacks"},
};

cyc_host_extras_table make_record() {
    cyc_host_extras_table e{};
    e.power_on = x_power_on;
    e.frame_end = x_frame_end;
    e.options = s_options;
    // Must match the number of entries in s_options.
    e.option_count = 4;
    e.option = x_option;
    e.state_loaded = x_state_loaded;
    return e;
}

// A block is accepted only when its on flag and mode equal the current settings, so a state saved
// under other settings is refused. The limits match what the code stores: selected flips between 0
// and 1, and teleport never passes 32.
bool record_ok(const u8 *d) {
    const vl2_brask_record &r = *reinterpret_cast<const vl2_brask_record *>(d);
    if (std::memcmp(r.magic, "PM07", 4) != 0 || r.on != s_on || std::memcmp(r.mode, s_config, 4) != 0) return false;
    for (u8 f : r.reflect)
        if (f > 1) return false;
    return r.selected <= 1 && r.teleport <= 32;
}

}  // namespace

const cyc_host_extras_table *vl2_brask_extras() {
    static const cyc_host_extras_table record = make_record();
    return &record;
}

void vl2_brask_set(bool on, bool full) {
    if (vl2_net_locked()) return;
    set_now(on, full);
}

void vl2_brask_sheet_lost() {
    // Goes straight to set_now, so it works while sealed too; the mode is kept.
    if (s_on) set_now(false, s_config[0]);
}

// Takes effect at the next switch from off to on, or at the next solo power-on; the character now
// playing stays.
void vl2_brask_start_as(int brask) { s_start = brask != 0; }

void vl2_brask_settings(u8 out[5]) {
    out[0] = static_cast<u8>(s_on);
    std::memcpy(out + 1, s_config, 4);
}

int vl2_brask_available() { return s_on; }
int vl2_brask_enabled() {
    if (!s_on) return 0;
    return vl2_coop_enabled() ? vl2_coop_character(vl2_coop_seat()) != 0 : s_rec.selected != 0;
}
int vl2_brask_composing() {
    if (!s_on) return 0;
    // In solo play this is also true during a teleport, whichever character is selected, unlike
    // vl2_brask_enabled.
    return vl2_coop_enabled() ? vl2_coop_character(vl2_coop_seat()) != 0 : (s_rec.selected || s_rec.teleport);
}
int vl2_brask_teleporting() { return s_on && s_rec.teleport != 0; }

int vl2_brask_shot_available() { return !(vl2_brask_enabled() && live_shots() >= s_config[3]); }

// With Brask active and $A9 at 0, the caller's offset is replaced by one that depends on the state
// at $2C. In state 5, frames 1 and 3 give 2 and frames 0 and 2 give 3. With the player at Y 100,
// state 9 gives 96.
int vl2_brask_muzzle_y(int offset) {
    if (vl2_brask_enabled() && ram(0xA9) == 0) {
        static constexpr int STEP[4] = {0, 1, 2, 1};
        const u8 state = ram(0x2C);
        if (state == 9 || state == 10) offset = -4;
        else if (state == 5) offset = STEP[ram(0x6A0) & 3] == 1 ? 2 : 3;
        else offset = 3;
    }
    return offset + ram(0x4A0);
}

void vl2_brask_refresh_shield() {
    // Co-op needs this hook as well, because the callback runs vl2_coop_contact before anything of
    // Brask's.
    nes_mod_set_function_hook_enabled("vl2.brask.shield", s_on || vl2_coop_enabled());
}

vl2_brask_record &vl2_brask_state() { return s_rec; }
const u32 *vl2_brask_last_hit() { return s_last_hit; }
const u32 *vl2_brask_last_recoil() { return s_last_recoil; }

// ---- Hooks -------------------------------------------------------------------

int vl2_brask_damage_hook(u16 pc) {
    if (!vl2_brask_enabled()) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    const int h = ram(0x6C0);
    // The game has already subtracted, so the damage is recovered from the old health and A. The
    // mask handles a borrow: health 2 with A at 0xFD gives 5.
    const int d = (h - r.a) & 0xFF;
    // Capped at 255 so the scaled damage still fits a byte.
    const int s = d * s_config[1] > 255 ? 255 : d * s_config[1];
    const int now = h - s;
    const u8 result = static_cast<u8>(now & 0xFF);
    // Rebuilds carry, zero, overflow and negative as a 6502 subtraction leaves them, so code that
    // tests them sees the scaled result. Health 20 with damage 3 doubled gives 14 with carry set;
    // health 4 gives 0xFE with carry clear, the sign of a borrow.
    u8 p = static_cast<u8>(r.p & ~(0x01 | 0x02 | 0x40 | 0x80));
    if (now >= 0) p |= 0x01;
    if (result == 0) p |= 0x02;
    if (result & 0x80) p |= 0x80;
    if ((h ^ s) & (h ^ result) & 0x80) p |= 0x40;
    r.a = result;
    r.p = p;
    cyc_mod_set_regs(&r);
    s_last_hit[0] = pc == 0xA571;
    s_last_hit[1] = r.y;
    s_last_hit[2] = static_cast<u32>(d);
    s_last_hit[3] = static_cast<u32>(s);
    s_last_hit[4] = static_cast<u32>(h);
    s_last_hit[5] = static_cast<u32>(now > 0 ? now : 0);
    ++s_rec.hits;
    return 0;
}

int vl2_brask_recoil_hook(u16) {
    if (!vl2_brask_enabled()) return 0;
    const u32 factor = s_config[2];
    // High byte at $0600, low byte at $0620. For a factor of 2, 0x0180 would become 0x0300. Both
    // modes set the factor to 1, which writes the same value back.
    const u32 v = static_cast<u32>(ram(0x600)) << 8 | ram(0x620);
    poke(0x600, static_cast<u8>((v * factor) >> 8));
    poke(0x620, static_cast<u8>(factor * ram(0x620)));
    s_last_recoil[0] = v;
    s_last_recoil[1] = v * factor;
    return 0;
}

int vl2_brask_shot_hook(u16) {
    // The same test as vl2_brask_shot_available; the two must agree on the limit.
    if (!vl2_brask_enabled() || live_shots() < s_config[3]) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    r.p |= 1;
    cyc_mod_set_regs(&r);
    ++s_rec.shot_limit;
    return 1;
}

int vl2_brask_muzzle_hook(u16) {
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    // X has to be one of the shot slots 2-4, since it indexes the object tables below.
    if (!vl2_brask_enabled() || ram(0xA9) != 0 || r.x < 2 || r.x > 4) return 0;
    const int y = vl2_brask_muzzle_y(0);
    // A start below the 240 visible lines clears the shot's live bit instead of storing a Y:
    // player Y 238 plus 3 is 241, so that shot is dropped.
    if (y > 239) poke(at(0x420, r.x), static_cast<u8>(ram(at(0x420, r.x)) & 0x7F));
    else poke(at(0x4A0, r.x), static_cast<u8>(y));
    return 0;
}

int vl2_brask_shield_up() {
    return vl2_brask_enabled() && !s_rec.teleport && s_config[0] == 1 && ram(0x2C) == 6 && ram(0x3D) == 0 &&
           ram(0x36) == 0 && !vl2_slide_active() && ram(0xF9) == 0;
}

int vl2_brask_shield_hook(u16 pc) {
    // Co-op gets the contact first, even while Brask is off, and a nonzero answer ends the hook.
    if (vl2_coop_contact(pc)) return 1;
    if (s_on && s_rec.teleport) {
        poke(0x01, 0);
        return 1;
    }
    if (!vl2_brask_shield_up()) return 0;
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    const int x = r.x;
    if (x < 16 || x > 31) return 0;
    const u8 type = ram(at(0x400, x));
    if (type != 0x35 && type != 0x5A && type != 0x6E && type != 0x6F) return 0;
    // Positions are 16 bits wide, high byte at $0440 and low byte at $0460, so the distance stays
    // right across a 256-pixel boundary.
    const int px = ram(0x440) << 8 | ram(0x460), ox = ram(at(0x440, x)) << 8 | ram(at(0x460, x));
    const u8 facing = ram(0x420) & 0x40;
    // Measured forward from the player, so an object behind gives a negative value and fails the
    // range test. Facing with bit 6 set, player at 0x0110 and object at 0x0120, gives 16, inside
    // 6-22.
    const int distance = facing ? ox - px : px - ox;
    // Adding 20 turns the 0-24 test into a window from 20 pixels above the player's Y to 4 below
    // it.
    const int dy = ram(at(0x4A0, x)) - ram(0x4A0) + 20;
    if (distance < 6 || distance > 22 || dy < 0 || dy > 24 || ram(0xBD) != 0) return 0;
    // Block: the projectile turns to the player's facing and stops.
    poke(0x01, 0);
    poke(at(0x420, x), static_cast<u8>(facing | (ram(at(0x420, x)) & 0xBF)));
    poke(at(0x600, x), 4);
    for (int base : {0x620, 0x640, 0x660}) poke(at(base, x), 0);
    // The reflected shot needs slot 8 or 9 free. With both in use the contact still counts as a
    // block, but no reflected shot is made.
    int slot = !(ram(0x428) & 0x80) ? 8 : !(ram(0x429) & 0x80) ? 9 : -1;
    if (slot < 0) {
        ++s_rec.blocks;
        return 1;
    }
    // Clears what an earlier object left in the slot before the new type, flags and position go
    // in.
    for (int base : {0x480, 0x4C0, 0x4E0, 0x640, 0x660, 0x620, 0x680, 0x6A0, 0x6C0}) poke(at(base, slot), 0);
    poke(at(0x400, slot), 0x23);
    poke(at(0x420, slot), facing ? 0xC1 : 0x81);
    for (int base : {0x440, 0x460, 0x4A0}) poke(at(base, slot), ram(at(base, x)));
    poke(at(0x590, slot), 0);
    poke(at(0x600, slot), 4);
    // Frees the projectile's slot only after its position has been copied to the reflected shot.
    poke(at(0x420, x), 0);
    ++s_rec.reflected;
    s_rec.reflect[2 * seat() + slot - 8] = 1;
    ++s_rec.blocks;
    return 1;
}

int vl2_brask_reflected_damage(u16) {
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    if (!s_on || (r.x != 8 && r.x != 9)) return 0;
    // The type is checked as well as the mark, because marks are cleared only at frame end and the
    // slot may have been reused since.
    if (s_rec.reflect[2 * seat() + r.x - 8] && ram(at(0x400, r.x)) == 0x23) {
        r.y = 0;
        cyc_mod_set_regs(&r);
    }
    return 0;
}

int vl2_brask_dispatch() {
    if (vl2_coop_enabled() || !s_on) return 0;
    if (!s_rec.teleport) {
        if (!(ram(0x27) & 4)) return 0;
        const u8 state = ram(0x2C);
        // The slide cancel stands last because it acts as well as answers: it is called only when
        // every other condition already allows the switch.
        if (vl2_scene_get() == 1 && state >= 3 && state <= 10 && ram(0x37) == 0 && ram(0xAA) == 0 &&
            ram(0xF9) == 0 && ram(0x6C0) != 0 && vl2_slide_cancel_for_switch()) {
            vl2_charge_cancel();
            s_rec.teleport = 1;
            // Has to be read before $4B is set to 2 below, since this is the value put back when
            // the teleport ends.
            s_rec.saved_4b = ram(0x4B);
            poke(0x3D, 0);
            poke(0x36, 0);
            queue_sound(0x3A);
            vl2_ws_refresh();
        }
        if (!s_rec.teleport) return 0;
    }
    // Written again on each call while the teleport runs, not just at its start.
    poke(0x4B, 2);
    return 1;
}

size_t vl2_brask_json(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    const u8 weapon = ram(0xA9);
    const int n = std::snprintf(
        buffer, size,
        "\"brask\":{\"on\":%d,\"pose\":%d,\"shield\":%d,\"blocks\":%llu,\"hits\":%llu,\"shot_limit\":%llu,"
        "\"last_hit\":[%u,%u,%u,%u,%u,%u],\"recoil\":[%u,%u],\"weapon\":%u,\"energy\":%u,\"lives\":%u,"
        "\"flasks\":%u,\"selected\":%u,\"teleport\":%u,\"mode\":%u,\"reflected\":%llu,\"drops\":[",
        s_on, s_on ? vl2_brask_body_pose() : -1, vl2_brask_shield_up(), static_cast<unsigned long long>(s_rec.blocks),
        static_cast<unsigned long long>(s_rec.hits), static_cast<unsigned long long>(s_rec.shot_limit),
        s_last_hit[0], s_last_hit[1], s_last_hit[2], s_last_hit[3], s_last_hit[4], s_last_hit[5], s_last_recoil[0],
        s_last_recoil[1], weapon, weapon ? ram(static_cast<u16>(0x9B + weapon)) : 0u, ram(0xA8), ram(0xA7),
        s_rec.selected, s_rec.teleport, s_config[0], static_cast<unsigned long long>(s_rec.reflected));
    if (n < 0) return 0;
    // Limits used to size - 1 after a cut, so the later writes always have at least one byte left
    // for the terminator.
    size_t used = static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
    used += vl2_brask_drops_json(buffer + used, size - used);
    const int m = std::snprintf(buffer + used, size - used, "]}");
    if (m > 0) used += static_cast<size_t>(m) < size - used ? static_cast<size_t>(m) : size - used - 1;
    return used;
}

// ---- Save block ----------------------------------------------------------------

int vl2_brask_record_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_BRASK_BLOCK_SIZE) return -1;
    // Tag, on flag and mode are stamped just before the copy, so the block carries the settings in
    // force at the save.
    std::memcpy(s_rec.magic, "PM07", 4);
    s_rec.on = static_cast<u8>(s_on);
    std::memcpy(s_rec.mode, s_config, 4);
    std::memcpy(buffer, &s_rec, VL2_BRASK_BLOCK_SIZE);
    return VL2_BRASK_BLOCK_SIZE;
}

int vl2_brask_record_valid(const void *data, unsigned size) {
    // A state without a Brask block is acceptable only while Brask is off.
    if (!data || size == 0) return !s_on;
    return size == VL2_BRASK_BLOCK_SIZE && record_ok(static_cast<const u8 *>(data));
}

int vl2_brask_record_set(const void *data, unsigned size) {
    if (!data || size == 0) {
        if (s_on) return 0;
        s_rec = vl2_brask_record{};
        return 1;
    }
    if (!vl2_brask_record_valid(data, size)) return 0;
    std::memcpy(&s_rec, data, VL2_BRASK_BLOCK_SIZE);
    return 1;
}

bool vl2_brask_register() {
    bool ok = true;
    // The call stands to the left of && ok, so every registration is tried even after one has
    // failed.
    for (const Site &s : SITES) ok = nes_mod_register_function_entry_plugin(s.name, s.pc, s.callback) && ok;
    ok = nes_mod_register_savestate_hook("vl2.brask", vl2_brask_record_get, vl2_brask_record_set) && ok;
    ok = nes_mod_register_savestate_validator("vl2.brask", vl2_brask_record_valid) && ok;
    ok = nes_mod_register_savestate_hook("vl2.brask.drops", vl2_brask_drops_get, vl2_brask_drops_set) && ok;
    ok = nes_mod_register_savestate_validator("vl2.brask.drops", vl2_brask_drops_valid) && ok;
    return ok;
}
