// Co-op weapon sharing. The game keeps one time-stop flags byte ($AA, bit 0
// the time stop's freeze) for the whole stage; the driver swaps the seats'
// personal RAM in and out around it. This file decides which seat owns the
// running stop (the reserving seat, once its time-stop object is seen alive
// after its run), writes the owner's freeze bit back after every swap, and
// counts stops and item-platform rides per seat. Nothing is written inside
// an isolated scope, so captures and re-runs never change the stop.
#include "mods/game/vl2_coop_weapons.h"

#include <cstdio>
#include <cstring>

#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "mods/game/vl2_coop.h"

namespace {

// The owner and reservation hold seat + 1, so 0 means nobody. A request reserves, observe turns
// the reservation into ownership once the object is alive, and release ends it. While nobody owns
// a stop, freeze and timer_pending stay 0.
vl2_coop_weapons_state T{};

constexpr u8 kTimeFreeze = 6, kStopObject = 0x37;

u8 ram(u16 a) { return cyc_cpu_ram()[a & 0x7FF]; }
void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
bool on() { return vl2_coop_enabled() != 0; }

// This tests weapon slot 2 in whichever seat's RAM is swapped in now; object_alive_of asks for a
// given seat, so it works regardless of the swap.
bool object_alive_live() { return ram(0x402) == kStopObject && (ram(0x422) & 0x80); }
bool object_alive_of(int seat) {
    return vl2_coop_read(seat, 0x402) == kStopObject && (vl2_coop_read(seat, 0x422) & 0x80);
}

// The fields change before the restore call, so that it takes the no-owner branch and clears bit 0
// of $AA. In an isolated scope that call does nothing, but released stays set and a later tick
// clears the bit.
void release() {
    T.stop_owner = T.reserved = T.freeze = T.timer_pending = 0;
    T.released = 1;
    vl2_coop_stop_restore();
}

bool rules_ok(const vl2_coop_weapons_state &s) {
    if (std::memcmp(s.magic, "CW01", 4) != 0) return false;
    // A block saved with co-op on is refused while co-op is off, and the reverse.
    if (s.enabled != (on() ? 1 : 0)) return false;
    if (s.stop_owner > 2 || s.reserved > 2 || s.freeze > 1 || s.timer_pending > 1 || s.released > 1) return false;
    if (s.stop_owner == 0 && (s.freeze || s.timer_pending)) return false;
    return true;
}

unsigned long long ull(u64 v) { return static_cast<unsigned long long>(v); }

// Appends to buffer at *at; false once the buffer is full (then cut there).
bool put(size_t size, size_t *at, int n) {
    if (n < 0) return false;
    // snprintf returns the length it wanted, not what fitted. With size 100, 90 already used and n
    // = 10, only 9 characters fit before the terminator, so the count becomes 99.
    if (*at + static_cast<size_t>(n) >= size) {
        *at = size - 1;
        return false;
    }
    *at += static_cast<size_t>(n);
    return true;
}

}  // namespace

vl2_coop_weapons_state &vl2_coop_weapons_record() { return T; }

int vl2_coop_stop_owner() { return T.stop_owner - 1; }

// In co-op, bits 1 and 2 of $AA block both seats, while the freeze bit alone blocks just its
// owner, or both when nobody owns it.
int vl2_coop_stop_blocks() {
    const u8 f = ram(0xAA);
    if (!on()) return f != 0;
    if (f & 6) return 1;
    if (f == 0) return 0;
    return T.stop_owner == 0 || vl2_coop_seat() + 1 == T.stop_owner;
}

void vl2_coop_stop_request(int starts) {
    if (!on()) return;
    // A running stop keeps the reservation with its owner. When both seats start in one frame
    // (starts = 3), seat one wins; with starts = 0 the reservation lapses.
    if (T.stop_owner)
        T.reserved = T.stop_owner;
    else
        T.reserved = (starts & 1) ? 1 : (starts & 2) ? 2 : 0;
}

void vl2_coop_stop_controller() {
    if (!on() || ram(0xA9) != kTimeFreeze) return;
    // With neither an owner nor a reservation this is 0, which matches no seat, so both lose the
    // press.
    const u8 allowed = T.stop_owner ? T.stop_owner : T.reserved;
    if (vl2_coop_seat() + 1 != allowed) poke(0x27, static_cast<u8>(ram(0x27) & ~2));
}

void vl2_coop_stop_restore() {
    if (!on() || cyc_mod_isolated()) return;
    const u8 f = ram(0xAA);
    if (T.stop_owner) {
        // Flags of exactly 1 are taken over as the owner's freeze. Otherwise, while bits 1 and 2
        // are clear, bit 0 is rewritten from the record: $00 with freeze 1 becomes $01.
        if (f == 1) {
            T.freeze = 1;
            poke(0xAA, 1);
        } else if (!(f & 6)) {
            poke(0xAA, static_cast<u8>((f & ~1) | T.freeze));
        }
    } else if (!(f & 6) && T.released) {
        // Needs an earlier release: after a reset, released is 0 and a freeze bit without an owner
        // is left alone.
        poke(0xAA, static_cast<u8>(f & ~1));
    }
    // One write per stop taken over; an isolated call returned above, so the write stays pending
    // for the next real restore.
    if (T.timer_pending) {
        poke(0x5A6, 1);
        T.timer_pending = 0;
    }
}

// Only a call with centre set may refresh the owner's freeze bit or end the stop; a start is
// recognised on any call.
void vl2_coop_stop_observe(int centre) {
    if (!on()) return;
    const int s = vl2_coop_seat();
    if (s < 0 || s > 1) return;
    if (T.stop_owner == s + 1) {
        if (!centre) return;
        if (object_alive_live()) {
            T.freeze = ram(0xAA) & 1;
        } else {
            ++T.depletions[s];
            release();
        }
        return;
    }
    // An object without this seat's reservation does not make the seat an owner.
    if (T.stop_owner == 0 && object_alive_live() && T.reserved == s + 1) {
        ++T.activations[s];
        T.stop_owner = static_cast<u8>(s + 1);
        T.timer_pending = 1;
        T.released = 0;
        if (centre) T.freeze = ram(0xAA) & 1;
    }
}

// Unlike a stop that runs out, a cancelled one is not counted as a depletion.
void vl2_coop_stop_cancel(int seat) {
    if (seat < 0 || seat > 1 || T.stop_owner != seat + 1) return;
    release();
}

void vl2_coop_stop_tick() {
    if (!on()) return;
    // Repeating the restore without an owner keeps the freeze bit cleared after a release.
    if (!T.stop_owner) {
        vl2_coop_stop_restore();
        return;
    }
    const int o = T.stop_owner - 1;
    if (object_alive_of(o)) {
        if (ram(0xAA) == 1) T.freeze = 1;
        return;
    }
    ++T.depletions[o];
    release();
}

void vl2_coop_weapons_reset() { std::memset(&T, 0, sizeof T); }

void vl2_coop_item_stood(int rider, int owner) {
    if (rider < 0 || rider > 1 || owner < 0 || owner > 1) return;
    ++T.rides[rider][owner];
}

int vl2_coop_weapons_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_COOP_WEAPONS_BLOCK) return -1;
    // The stamp goes into the live record first, so the saved copy passes rules_ok under the same
    // co-op setting.
    std::memcpy(T.magic, "CW01", 4);
    T.enabled = on() ? 1 : 0;
    std::memcpy(buffer, &T, sizeof T);
    return VL2_COOP_WEAPONS_BLOCK;
}

int vl2_coop_weapons_valid(const void *data, unsigned length) {
    // An empty block is accepted only with co-op off; setting it clears the record.
    if (length == 0) return !on();
    if (!data || length != VL2_COOP_WEAPONS_BLOCK) return 0;
    vl2_coop_weapons_state s;
    std::memcpy(&s, data, sizeof s);
    return rules_ok(s);
}

int vl2_coop_weapons_set(const void *data, unsigned length) {
    if (!vl2_coop_weapons_valid(data, length)) return 0;
    if (length == 0)
        std::memset(&T, 0, sizeof T);
    else
        std::memcpy(&T, data, sizeof T);
    return 1;
}

bool vl2_coop_weapons_register() {
    return nes_mod_register_savestate_hook("vl2.coop.weapons", vl2_coop_weapons_get, vl2_coop_weapons_set) &&
           nes_mod_register_savestate_validator("vl2.coop.weapons", vl2_coop_weapons_valid);
}

size_t vl2_coop_weapons_json(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    size_t at = 0;
    auto rd = [](int seat, u32 a) { return static_cast<int>(vl2_coop_read(seat, a)); };
    if (!put(size, &at,
             std::snprintf(buffer, size,
                           "\"coop_weapons\":{\"stop_owner\":%d,\"reserved\":%d,\"freeze\":%d,\"native_flags\":%d,"
                           "\"boss_timer\":%d,\"activations\":[%llu,%llu],\"depletions\":[%llu,%llu],"
                           "\"energy\":[%d,%d],\"rides\":[[%llu,%llu],[%llu,%llu]],\"platforms\":[",
                           T.stop_owner - 1, T.reserved, T.freeze, ram(0xAA), ram(0x5A6), ull(T.activations[0]),
                           ull(T.activations[1]), ull(T.depletions[0]), ull(T.depletions[1]), rd(0, 0xA1),
                           rd(1, 0xA1), ull(T.rides[0][0]), ull(T.rides[0][1]), ull(T.rides[1][0]),
                           ull(T.rides[1][1]))))
        return at;
    for (int seat = 0; seat < 2; ++seat) {
        if (!put(size, &at, std::snprintf(buffer + at, size - at, seat ? ",[" : "["))) return at;
        // Slots 2-4 are listed per seat, with X joined from its page and low byte: page 1 and low
        // byte 32 give 288.
        for (int slot = 2; slot <= 4; ++slot) {
            const int k = slot - 2;
            const u32 s = static_cast<u32>(slot);
            if (!put(size, &at,
                     std::snprintf(buffer + at, size - at, "%s[%d,%d,%d,%d,%d,%d,%d]", slot == 2 ? "" : ",",
                                   rd(seat, 0x400 + s), rd(seat, 0x420 + s),
                                   rd(seat, 0x440 + s) * 256 + rd(seat, 0x460 + s), rd(seat, 0x4A0 + s),
                                   rd(seat, 0x4E0 + s), rd(seat, 0x5A0 + static_cast<u32>(k)),
                                   rd(seat, 0x5A3 + static_cast<u32>(k)))))
                return at;
        }
        if (!put(size, &at, std::snprintf(buffer + at, size - at, "]"))) return at;
    }
    put(size, &at, std::snprintf(buffer + at, size - at, "]}"));
    return at;
}
