// Co-op partner drawing: at the end of the game's sprite pass the other
// seat (a dead seat's explosion, teleport beams) is drawn by the game's own
// object-drawing routine, one isolated call per object with the seat's
// values swapped in; the sprites go to the sprite collection at the real
// camera. Each seat's weapon tiles $90-$9F come from its private copy
// through the tile pool, so both seats show their own weapon graphics.
#include <cstring>
#include <initializer_list>

#include "cyc/cyc_mod.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_deaths.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_ws_sprites.h"

namespace {

// Every helper in this namespace works on this one shared record. C.current names the seat whose
// values are loaded, so the drawing code moves it around and must put it back before returning.
vl2_coop_state &C = vl2_coop_record();

constexpr u16 kDrawPlay = 0xCDE7, kDrawPreview = 0xCD97, kExplosion = 0xC393;

void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
u8 ram(u16 a) { return vl2_coop_ram(a); }
// The mask has one bit per seat, and the shift binds before the AND: with transport 2, seat 0
// gives 0 and seat 1 gives 1.
bool in_transport(int s) { return C.transport >> s & 1; }

// The seat's personal values between RAM and a values array (skip $A7).
void values_from_ram(u8 *values) {
    const int n = vl2_coop_address_count();
    for (int k = 0; k < n; ++k) {
        const u16 a = vl2_coop_address_at(k);
        // $A7 is passed over in both directions, so its array entry keeps what it had, even if
        // that was never filled in, and drawing cannot change the count in RAM.
        if (a != 0xA7) values[k] = ram(a);
    }
}
void values_to_ram(const u8 *values) {
    const int n = vl2_coop_address_count();
    for (int k = 0; k < n; ++k) {
        const u16 a = vl2_coop_address_at(k);
        if (a != 0xA7) poke(a, values[k]);
    }
}

// values: a seat's values array followed (as in the seat record) by its
// held/previous bytes and its 256 private tile bytes.
void draw_person(u8 *values, const u8 *tiles, int seat, const cyc_mod_cpu_regs &regs, int mode) {
    for (int slot = 0; slot <= 15; ++slot) {
        // Bit 7 of $420 + slot marks a slot in use; slot 1 is passed over whatever its flag says.
        if (slot == 1 || !(ram(static_cast<u16>(0x420 + slot)) & 0x80)) continue;
        if (slot == 0 && ram(0xF9)) continue;
        if (!cyc_mod_isolate_begin()) {
            ++C.failures;
            break;
        }
        const int ox = ram(static_cast<u16>(0x440 + slot)) * 256 + ram(static_cast<u16>(0x460 + slot));
        // The object is drawn as if the camera had it at column 128, so it fits the routine's
        // 8-bit sprite x however far it is from the real camera. For an object at $0310 (784), c
        // is 656, giving $20 = 2 and $1F = $90.
        const int c = ox - 128;
        // $06 is the byte offset into the sprite page at $200. Starting it at 0 puts this object's
        // sprites first and lets $06 / 4 give their number afterwards.
        poke(0x06, 0);
        poke(0x2B, static_cast<u8>(slot));
        poke(0x20, static_cast<u8>(c >> 8));
        poke(0x1F, static_cast<u8>(c));
        cyc_mod_cpu_regs r = regs;
        if (!cyc_mod_call(mode ? kDrawPlay : kDrawPreview, &r)) {
            cyc_mod_isolate_end();
            ++C.failures;
            continue;
        }
        u8 list[256];
        for (int i = 0; i < 256; ++i) list[i] = ram(static_cast<u16>(0x200 + i));
        const int n = ram(0x06) / 4;
        // Ending the scope drops what the routine wrote, so the seat's own values are lifted out
        // first and written back afterwards. The sprite list above is copied out for the same
        // reason.
        values_from_ram(values);
        cyc_mod_isolate_end();
        values_to_ram(values);
        // Read after the scope has ended, so this is the real camera and not the centred one set
        // for the call.
        const int scroll = ram(0x1F) | ram(0x20) << 8;
        int x;
        if (slot == 0) {
            x = vl2_coop_render_x(seat, scroll, ram(0x37));
            // A nonzero answer means the replacement has dealt with this object and the native
            // sprites are left out. The slide is asked only when the first call declines. Both
            // continues come before the object tag is set, so no tag is left behind.
            if (vl2_brask_extra(0, x - scroll) || vl2_slide_extra(x - scroll)) continue;
        } else {
            x = ox;
            if (vl2_charge_kind(slot) && vl2_charge_extra(slot, x - scroll)) continue;
        }
        vl2_sprites_set_object(slot);
        for (int j = 0; j < n; ++j) {
            const u8 y = list[4 * j], tile = list[4 * j + 1], attr = list[4 * j + 2], sx = list[4 * j + 3];
            const int screen_x = x + sx - scroll - 128;
            if (tile >= 0x90 && tile <= 0x9F) {
                // Each seat gets its own block of 16 pool ids: seat 0 uses 1088 to 1103 and seat 1
                // uses 1104 to 1119, so tile $93 of seat 1 is 1107. The tile is defined from the
                // seat's 16 bytes before its id is used.
                const int id = (seat + 68) * 16 + (tile - 0x90);
                vl2_tp_define(id, tiles + 16 * (tile - 0x90));
                const int number = vl2_sprites_add_native(screen_x, y, vl2_tp_id(id), attr, -1, j);
                if (number >= 0) vl2_tp_note(id, -1, number);
            } else {
                vl2_sprites_add_native(screen_x, y, tile, attr, -1, j);
            }
        }
        vl2_sprites_set_object(-1);
    }
    vl2_slide_dust_extra();
    values_from_ram(values);
}

// Runs the game's explosion start for seat b (loaded) in isolation.
void start_explosion(int b) {
    vl2_coop_player &p = C.seat[b];
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    bool ok = cyc_mod_isolate_begin();
    if (ok) {
        ok = cyc_mod_call(kExplosion, &r);
        u8 values[VL2_COOP_VALUES];
        if (ok) values_from_ram(values);
        cyc_mod_isolate_end();
        if (ok) values_to_ram(values);
    }
    // Cleared on failure too, so a failed start is counted once and not tried again each frame.
    p.explode = 0;
    if (!ok) {
        ++C.failures;
        return;
    }
    // vl2_coop_tick counts this down; the dead seat is drawn only while it is above zero.
    p.explode_timer = 160;
    vl2_coop_store_seat(b);
}

// The teleport step of a seat in transport (loaded): false when it is not
// drawn this frame.
bool teleport_step(int b, const cyc_mod_cpu_regs &regs) {
    vl2_coop_player &p = C.seat[b];
    switch (p.teleport) {
    case 1:
        // The beam stays in place until $6A0 passes 2, then rises 8 pixels a step. From y 100 the
        // twelfth step reaches 4 and the thirteenth -4, which moves the seat to state 2: gone,
        // stored and no longer drawn.
        if (ram(0x6A0) > 2) {
            poke(0x680, 0);
            p.teleport_y = static_cast<i16>(p.teleport_y - 8);
            if (p.teleport_y < 0) {
                p.teleport = 2;
                poke(0x420, 0);
                vl2_coop_store_seat(b);
                return false;
            }
        }
        poke(0x4A0, static_cast<u8>(p.teleport_y));
        return true;
    case 3:
        // Falls 16 pixels a step and is clamped to the target, so 90 with target 100 stops at 100
        // and not at 106.
        p.teleport_y = static_cast<i16>(p.teleport_y + 16);
        if (p.teleport_y >= p.teleport_target) {
            p.teleport_y = p.teleport_target;
            p.teleport = 4;
            vl2_coop_queue_sound(0x30);
        }
        poke(0x4A0, static_cast<u8>(p.teleport_y));
        poke(0x680, 0);
        poke(0x6A0, 0);
        return true;
    case 4: {
        // Landing runs the real player routine with no buttons until $2C reaches 3. A failed run
        // leaves the state at 4, so the next drawing pass tries again.
        poke(0x23, 0);
        poke(0x27, 0);
        u8 exit = 0;
        if (!vl2_coop_player_call(VL2_COOP_PLAYER_ROUTINE, &regs, false, &exit)) {
            ++C.failures;
            return false;
        }
        if (ram(0x2C) == 3) {
            // A recorded landing state replaces the normal one once, with its animation values
            // restarted from 0.
            if (p.land_state) {
                poke(0x2C, p.land_state);
                poke(0x35, p.land_35);
                poke(0x400, p.land_type);
                for (u16 a : {u16{0x680}, u16{0x6A0}, u16{0x640}, u16{0x660}}) poke(a, 0);
                p.land_state = 0;
            }
            p.teleport = 0;
            poke(0x4B, 60);
            // A button held through the landing must not count as a new press on the first
            // controlled frame.
            p.previous = p.held;
            C.transport &= static_cast<u8>(~(1 << b));
            C.arrival_pending &= static_cast<u8>(~(1 << b));
            // A return from withdrawal counts as a rejoin and clears the bit; otherwise it is an
            // arrival, unless the seat was revived.
            if (C.withdrawn >> b & 1) {
                C.withdrawn &= static_cast<u8>(~(1 << b));
                ++C.rejoins[b];
            } else if (!p.revived) {
                ++C.arrivals[b];
            }
            C.select_hold[0] = C.select_hold[1] = C.select_armed[0] = C.select_armed[1] = 0;
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

void vl2_coop_draw() {
    if (!g_coop.on || g_coop.inside || cyc_mod_isolated() || vl2_coop_menu_active()) return;
    if (!C.started && !(ram(0x400) == 26 && (ram(0x420) & 0x80))) return;
    const u8 s = C.current;
    static u8 snapshot[2048];
    vl2_coop_snapshot(snapshot);
    g_coop.inside = 1;
    cyc_mod_cpu_regs regs;
    cyc_mod_regs(&regs);
    vl2_coop_carry_followers();
    if (C.started) {
        // A dead seat's record holds its explosion, so it must not be overwritten with the values
        // now in RAM, except during a wipe.
        const bool keep_s = !C.seat[s].dead || C.wiping;
        if (keep_s) vl2_coop_store_seat(s);
        if (s == C.anchor)
            for (int i = 0; i < 256; ++i) C.seat[s].tiles[i] = vl2_tp_native_byte(0x900 + i);
        for (int b = 0; b < 2; ++b) {
            C.current = static_cast<u8>(b);
            vl2_coop_player &p = C.seat[b];
            if (p.explode && !C.wiping) {
                vl2_coop_load_seat(b);
                start_explosion(b);
            }
            bool drawn;
            // The game draws the living current seat itself, so only the other seat, or a current
            // seat that is still exploding, is drawn here.
            if (b != s) drawn = !p.dead || p.explode_timer;
            else drawn = p.dead && p.explode_timer && !C.wiping;
            if (!drawn) continue;
            vl2_coop_load_seat(b);
            if (in_transport(b) && !teleport_step(b, regs)) continue;
            draw_person(p.values, p.tiles, b, regs, 1);
        }
        vl2_coop_restore_ram(snapshot, true);
        C.current = s;
        if (keep_s) vl2_coop_store_seat(s);
    } else {
        static vl2_coop_player preview;
        values_from_ram(preview.values);
        for (int i = 0; i < 256; ++i) preview.tiles[i] = vl2_tp_native_byte(0x900 + i);
        // The title-side preview shows the second figure 24 pixels to the right. The sum is made
        // on the full position so that it carries: $F0 + 24 gives $08 on the next screen.
        const int x = ram(0x440) * 256 + ram(0x460) + 24;
        poke(0x440, static_cast<u8>(x >> 8));
        poke(0x460, static_cast<u8>(x));
        if (ram(0x6A0) && ram(0x680) == 0) poke(0x6A0, static_cast<u8>(ram(0x6A0) - 1));
        poke(0x680, 1);
        C.current = 1;
        values_from_ram(preview.values);
        draw_person(preview.values, preview.tiles, 1, regs, 0);
        vl2_coop_restore_ram(snapshot, true);
        C.current = s;
    }
    // Runs after RAM is back but with inside still set, so the driver's entries stay shut until
    // the capture is done.
    vl2_coop_hud_capture();
    g_coop.inside = 0;
    vl2_slide_select_context();
    cyc_mod_set_regs(&regs);
}
