// Weapon cycling. Game RAM: $00A9 the current weapon (0-11, 0 the arm weapon,
// always owned); $009A bits 0-7 own weapons 1-8, $009B bits 0-2 weapons
// 9-11; $002C the player's state (switching in 3-10 only); $0037 and $00F9
// must be 0, $00B1 not $FF, the health $06C0 not 0; $0066 counts the queued
// sound requests at $0580; $0367-$0369 the weapon's palette. Weapon tiles
// come from program ROM through the world model: the page from bank 13 at
// $9664 + w, the 256 bytes from bank 5 (weapons 0-8) or bank 0 (9-11).
#include "mods/game/vl2_weapons.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cyc/cyc_input_profile.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"

namespace {

// Kept as exactly 0 or 1 because each saved record carries a copy in its on byte, and a block
// whose copy differs from this value is refused on load.
int s_on = 0;
vl2_weapons_seat s_players[2];

u8 ram(u16 address) { return cyc_mod_peek(address); }
void poke(u16 address, u8 value) { cyc_mod_poke(address, value); }

vl2_weapons_seat &current() { return s_players[vl2_coop_seat() & 1]; }

// The weapon a step from e reaches (-1 or +1, over owned weapons), or e.
int step(int e, int direction) {
    // Bit w - 1 of owned stands for weapon w, so $9A fills bits 0-7 and the low three bits of $9B
    // fill bits 8-10. Weapon 0 has no bit and is accepted separately.
    const u16 owned = static_cast<u16>(ram(0x9A) | (ram(0x9B) & 7) << 8);
    // Adding 12 keeps the remainder from going negative: a step back from weapon 0 gives (0 - 1 +
    // 12) % 12 = 11. The walk ends when it comes round to e.
    for (int w = (e + direction + 12) % 12; w != e; w = (w + direction + 12) % 12)
        if (w == 0 || (owned >> (w - 1) & 1)) return w;
    return e;
}

// The world model is made ready here, before the dispatch changes any RAM, because the new
// weapon's tiles are read through it. Its initialisation is tried only once the preceding state
// tests have passed.
bool allowed() {
    const u8 state = ram(0x2C);
    return state >= 3 && state <= 10 && ram(0x37) == 0 && !vl2_coop_stop_blocks() && ram(0xF9) == 0 &&
           ram(0xB1) != 0xFF && !vl2_brask_teleporting() && ram(0x6C0) != 0 && (vl2_world_ready() || vl2_world_init()) && ram(0xA9) <= 11;
}

// The OR of held and pending is at most 3 exactly when both use only bits 0 and 1, so one
// comparison checks both bytes.
bool record_ok(const u8 *r) { return std::memcmp(r, "WC02", 4) == 0 && r[4] == s_on && (r[5] | r[6]) <= 3; }

// A missing value means on, as does any text but "off" and "0". While the netplay profile is
// locked the option is still reported as handled, but its value is dropped.
bool x_option(void *, const char *name, const char *value) {
    if (!name || std::strcmp(name, "--weapon-cycle") != 0) return false;
    const bool on = !value || (std::strcmp(value, "off") != 0 && std::strcmp(value, "0") != 0);
    if (!vl2_net_locked()) vl2_weapons_set(on);
    return true;
}

void x_power_on(void *) { std::memset(s_players, 0, sizeof s_players); }

// In co-op a press may wait over several frames and is dropped only when the scene is not 1. In
// solo play it is dropped at the end of every frame.
void x_frame_end(void *) {
    if (vl2_coop_enabled()) {
        if (vl2_scene_get() != 1) s_players[0].pending = s_players[1].pending = 0;
    } else {
        current().pending = 0;
    }
}

void x_input(void *, u8 *) {
    if (!vl2_coop_enabled()) vl2_weapons_read_input(vl2_coop_seat(), false);
}

const cyc_host_option s_options[] = {
    {"--weapon-cycle", 1, "on|off: L/R cycles acquired weapons"},
};

const cyc_input_profile s_profile = {
    "vorlen-weapons-1", "Previous weapon (L)", "Next weapon (R)", "none", "none", "leftshoulder", "rightshoulder",
    {"none", "leftstick+rightstick", "none", "none", "none", "none", "none"}};

cyc_host_extras_table make_record() {
    cyc_host_extras_table e{};
    e.power_on = x_power_on;
    e.frame_end = x_frame_end;
    e.options = s_options;
    e.option_count = 1;
    e.option = x_option;
    e.input = x_input;
    e.input_profile = &s_profile;
    return e;
}

}  // namespace

const cyc_host_extras_table *vl2_weapons_extras() {
    static const cyc_host_extras_table record = make_record();
    return &record;
}

void vl2_weapons_set(bool on) {
    if (vl2_net_locked()) return;
    s_on = on ? 1 : 0;
    current().held = current().pending = 0;
    vl2_bp_refresh_hooks();
}

int vl2_weapons_enabled() { return s_on; }

void vl2_weapons_read_input(int seat, bool drop) {
    vl2_weapons_seat &p = s_players[seat & 1];
    const u8 buttons = static_cast<u8>(nes_input_game_buttons((seat & 1) + 1) & 3);
    // Both buttons together ask for no direction, so they cancel the request instead of favouring
    // one side.
    if (!s_on || drop || buttons == 3) {
        p.pending = 0;
    } else {
        // Only a bit that was up at the last read counts, so holding a button switches once.
        const u8 fresh = static_cast<u8>(buttons & ~p.held);
        // Co-op gathers presses until the dispatch runs. L followed by R then gives 3, which the
        // dispatch discards as no direction.
        p.pending = vl2_coop_enabled() ? static_cast<u8>(p.pending | fresh) : fresh;
    }
    // Updated even when the press was dropped. After L and R together, releasing L leaves buttons
    // 2 against held 3, so R does not count as a fresh press.
    p.held = buttons;
}

void vl2_weapons_dispatch() {
    vl2_weapons_seat &p = current();
    const u8 pending = p.pending;
    // Consumed before the checks, so a press made while switching is not allowed is lost rather
    // than performed later.
    p.pending = 0;
    if (!s_on || (pending != 1 && pending != 2) || !allowed()) return;
    const int e = ram(0xA9);
    const int f = step(e, pending == 1 ? -1 : 1);
    if (f == e) return;
    vl2_charge_cancel();
    for (u16 a = 0x422; a <= 0x42F; ++a) poke(a, 0);
    for (u16 a = 0x5A0; a <= 0x5A5; ++a) poke(a, 0);
    // Must come before the graphics refresh, which takes the weapon number from $A9 again.
    poke(0xA9, static_cast<u8>(f));
    for (u16 a : {0xAB, 0xAC, 0x3D, 0x36}) poke(a, 0);
    vl2_weapons_refresh_graphics();
    const u8 queued = ram(0x66);
    // The request goes in the next free place, $0580-$058F. With 16 already queued the sound is
    // skipped, but the switch still stands and is counted.
    if (queued < 16) {
        poke(static_cast<u16>(0x580 + queued), 0x2F);
        poke(0x66, static_cast<u8>(queued + 1));
    }
    ++p.changes;
}

int vl2_weapons_refresh_graphics() {
    const int w = ram(0xA9);
    if (w > 11 || (!vl2_world_ready() && !vl2_world_init())) return 0;
    // The page is the high byte of the tiles' address in the bank's
    // $8000-$BFFF window (read within the window whatever its top bits).
    const int page = vl2_world_prg_byte(13, 0x9664 + w);
    if (page < 0) return 0;
    const int bank = w <= 8 ? 5 : 0;
    for (int i = 0; i < 256; ++i) {
        // With page $D2 and i = 5, $D205 & $3FFF is $1205, and setting $8000 gives $9205. A byte
        // that cannot be read is stored as 0.
        const int b = vl2_world_prg_byte(bank, 0x8000 | ((page * 256 + i) & 0x3FFF));
        vl2_tp_native_poke(0x900 + i, static_cast<u8>(b < 0 ? 0 : b));
    }
    // Palette entries are four bytes apart and the first three are copied: weapon 2 reads
    // $D30B-$D30D.
    for (int k = 0; k < 3; ++k) poke(static_cast<u16>(0x367 + k), ram(static_cast<u16>(0xD303 + 4 * w + k)));
    return 1;
}

void vl2_weapons_clear_pending(int seat) {
    if (seat == 0 || seat == 1) s_players[seat].pending = 0;
}

void vl2_weapons_reset_seat(int seat) { vl2_weapons_clear_pending(seat); }

size_t vl2_weapons_json(char *buffer, size_t size) {
    const vl2_weapons_seat &p = current();
    const int n = std::snprintf(buffer, size,
                                "\"weapons\":{\"on\":%d,\"id\":%u,\"held\":%u,\"changes\":%llu,\"palette\":[%u,%u,%u]}",
                                s_on, ram(0xA9), p.held, static_cast<unsigned long long>(p.changes), ram(0x367),
                                ram(0x368), ram(0x369));
    // snprintf returns the length the whole text would have had, so a cut text is reported as size
    // - 1, the characters really present.
    if (n < 0 || !size) return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

vl2_weapons_seat &vl2_weapons_record(int seat) { return s_players[seat & 1]; }

int vl2_weapons_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_WEAPONS_BLOCK_SIZE) return -1;
    // The magic and the switch copy are stamped into the live records just before the copy, since
    // nothing else here keeps them current.
    for (vl2_weapons_seat &p : s_players) {
        std::memcpy(p.magic, "WC02", 4);
        p.on = static_cast<u8>(s_on);
    }
    std::memcpy(buffer, s_players, VL2_WEAPONS_BLOCK_SIZE);
    return VL2_WEAPONS_BLOCK_SIZE;
}

int vl2_weapons_valid(const void *data, unsigned length) {
    // A state without this block is acceptable only while cycling is off; a block that is present
    // must match the switch in both records.
    if (length == 0) return !s_on;
    if (length != VL2_WEAPONS_BLOCK_SIZE || !data) return 0;
    const u8 *d = static_cast<const u8 *>(data);
    return record_ok(d) && record_ok(d + 16);
}

int vl2_weapons_set_block(const void *data, unsigned length) {
    if (length == 0) {
        if (s_on) return 0;
        std::memset(s_players, 0, sizeof s_players);
        return 1;
    }
    // Validated in full before the copy, so a refused block leaves both records as they were.
    if (!vl2_weapons_valid(data, length)) return 0;
    std::memcpy(s_players, data, VL2_WEAPONS_BLOCK_SIZE);
    return 1;
}

bool vl2_weapons_register() {
    return nes_mod_register_savestate_hook("vl2.weapons", vl2_weapons_get, vl2_weapons_set_block) &&
           nes_mod_register_savestate_validator("vl2.weapons", vl2_weapons_valid);
}
