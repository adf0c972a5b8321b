// The charged shot. Per seat: idle -> charging (press) -> released (fire,
// or pending while the seat slides) -> idle. Shots are game objects 2-4;
// the game's object code moves them from the spawned values, this module
// steers them (once per seat and frame), animates and draws them, and
// adjusts the hit results at the hub's hit sites. RAM is read directly and
// written through the mod API. The image data is read once per configure.
#include "mods/game/vl2_bp_charge.h"

#include <cstdio>
#include <cstring>

#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_bp_audio.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_ws_sprites.h"

namespace {

// Image offsets of the charge's data.
constexpr u32 kColours[3] = {0x7926D, 0x7927D, 0x7928D};
// The expected first byte of each colour table; read_data rejects the image when one differs. The
// same byte in a table means "the game's normal colour" to flash.
constexpr u8 kFirst[3] = {0x0F, 0x2C, 0x11};
constexpr u32 kSpeeds = 0x748C3;
constexpr u32 kScriptLo = 0x1BE00, kScriptHi = 0x1BF00;
constexpr u32 kFrameLo = 0x1B800, kFrameHi = 0x1BA00;
constexpr u32 kLayoutLo = 0x1BC00, kLayoutHi = 0x1BD00;
// Tile numbers in the image, 16 bytes each. The position in this array is the pool id used with
// the vl2_tp_ calls, so the order must match s_data.tiles.
constexpr u8 kTiles[6] = {0x65, 0x64, 0x63, 0x66, 0x39, 0x49};
// Frame ids run from 0x31 to 0x37; s_data.frames is indexed by id - kFirstFrame.
constexpr int kFirstFrame = 0x31, kFrames = 7;
// Script ids. A full shot starts on kLaunch and changes to kFlight in steer; a half shot stays on
// kHalf.
constexpr int kLaunch = 0x20, kFlight = 0x23, kHalf = 0x21;

// Sounds of the sister game's driver.
constexpr int kSoundFifty = 0x22, kSoundWrap = 0x27, kSoundHalf = 0x21, kSoundFull = 0x3D;

struct Frame {
    int count;
    i8 dy[2][8], dx[2][8];  // [0] facing right, [1] facing left
    u8 tile[8];             // pool id of each sprite's tile
    u8 attr[8];
};

// last is the index of the final frame, not a count, and each frame stays for ticks + 1 calls of
// advance.
struct Script {
    u8 last, ticks;
    u8 frames[8];
};

struct Data {
    u8 colours[3][16];
    Frame frames[kFrames];
    Script launch, flight, half;
    u8 speeds[6];
    u8 tiles[6][16];
};

Data s_data;
vl2_charge_seat s_seat[2];
int s_on = 0;
// Each seat's counter at its previous charge step. It tells the wrap from 99 to 92 apart from the
// first arrival at 92, which comes from 91.
int s_last[2] = {0, 0};
// The frame number at which each seat was last steered, or -1 to force steering at the next
// chance.
i64 s_steered[2] = {-1, -1};
u64 s_count[8];
int s_last_hp = 0, s_last_damage = 0;

const u8 *ram() { return vl2_bp_ram ? vl2_bp_ram : cyc_cpu_ram(); }
u8 rb(u16 a) { return ram()[a & 0x7FF]; }
void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }

int seat_index() { return vl2_coop_seat() & 1; }
vl2_charge_seat &cur() { return s_seat[seat_index()]; }
int &last_counter() { return s_last[seat_index()]; }

void play(int effect) {
    if (g_bp.charge_sounds) vl2_audio_play(effect);
}

// ---- Reading the image ----

u32 animation_offset(u16 cpu) { return (cpu < 0xA000 ? 0x18000u : 0x1A000u) + (cpu & 0x1FFFu); }
u8 at_cpu(u16 cpu) { return g_vl4[animation_offset(cpu)]; }
u16 pointer(u32 lo, u32 hi, int index) { return static_cast<u16>(g_vl4[lo + index] | g_vl4[hi + index] << 8); }

// A tile outside kTiles falls back to id 0 and is not reported.
int pool_id(u8 tile) {
    for (int i = 0; i < 6; ++i)
        if (kTiles[i] == tile) return i;
    return 0;
}

// A record holds the sprite count minus one, a layout number, then a tile and attribute pair per
// sprite. The layout holds dy and dx pairs in the same order. More than 8 sprites is refused
// before the fixed arrays are written.
bool read_frame(int id, Frame &f) {
    const u16 rec = pointer(kFrameLo, kFrameHi, id);
    f.count = at_cpu(rec) + 1;
    if (f.count > 8) return false;
    const int layout = at_cpu(static_cast<u16>(rec + 1));
    // The left-facing layout is the table entry after the right-facing one; the mask wraps 255 to
    // 0.
    const u16 lay[2] = {pointer(kLayoutLo, kLayoutHi, layout), pointer(kLayoutLo, kLayoutHi, (layout + 1) & 0xFF)};
    for (int k = 0; k < f.count; ++k) {
        f.tile[k] = static_cast<u8>(pool_id(at_cpu(static_cast<u16>(rec + 2 + 2 * k))));
        f.attr[k] = at_cpu(static_cast<u16>(rec + 3 + 2 * k));
        for (int s = 0; s < 2; ++s) {
            f.dy[s][k] = static_cast<i8>(at_cpu(static_cast<u16>(lay[s] + 2 * k)));
            f.dx[s][k] = static_cast<i8>(at_cpu(static_cast<u16>(lay[s] + 2 * k + 1)));
        }
    }
    return true;
}

void read_script(int id, Script &s) {
    const u16 at = pointer(kScriptLo, kScriptHi, id);
    s.last = at_cpu(at) & 0x7F;
    s.ticks = at_cpu(static_cast<u16>(at + 1));
    // Stops the copy at the array's 8 entries. last itself is not cut down, so frame_of has to
    // clamp its index as well.
    const int n = s.last + 1 < 8 ? s.last + 1 : 8;
    for (int i = 0; i < n; ++i) s.frames[i] = at_cpu(static_cast<u16>(at + 2 + i));
}

// Clears the old data first, so a failed read leaves none of the previous set usable. The caller
// must not use s_data after false.
bool read_data() {
    s_data = Data{};
    if (!g_vl4) return false;
    for (int t = 0; t < 3; ++t) {
        std::memcpy(s_data.colours[t], g_vl4 + kColours[t], 16);
        if (s_data.colours[t][0] != kFirst[t]) return false;
    }
    for (int i = 0; i < kFrames; ++i)
        if (!read_frame(kFirstFrame + i, s_data.frames[i])) return false;
    read_script(kLaunch, s_data.launch);
    read_script(kFlight, s_data.flight);
    read_script(kHalf, s_data.half);
    std::memcpy(s_data.speeds, g_vl4 + kSpeeds, 6);
    for (int i = 0; i < 6; ++i) std::memcpy(s_data.tiles[i], g_vl4 + kTiles[i] * 16, 16);
    const Data &d = s_data;
    // Spot checks that the tables are the expected ones. Other code leans on some of them: steer
    // leaves the launch at frame 5, which works because launch.last is 5; with a smaller value
    // advance would loop back to 0 before getting there.
    return d.launch.last == 5 && d.launch.ticks == 1 && d.launch.frames[0] == 0x31 && d.flight.last == 2 &&
           d.half.frames[0] == 0x32 && d.speeds[3] == 0x0C && d.speeds[5] == 0x05 && d.frames[1].count == 4 &&
           d.frames[4].count == 6 && d.frames[5].count == 7 && d.frames[6].count == 7;
}

// Other ids, including the 0 of a cleared record, give null, and callers have to cope with that.
const Script *script_of(int anim) {
    return anim == kLaunch ? &s_data.launch : anim == kFlight ? &s_data.flight : anim == kHalf ? &s_data.half : nullptr;
}

// The frame a shot record shows now; null for an id outside 0x31-0x37.
const Frame *frame_of(const vl2_charge_shot &shot) {
    const Script *s = script_of(shot.anim);
    if (!s) return nullptr;
    const int id = s->frames[shot.frame < 8 ? shot.frame : 7];
    return id >= kFirstFrame && id < kFirstFrame + kFrames ? &s_data.frames[id - kFirstFrame] : nullptr;
}

// ---- Colours ----

void restore_colours() {
    for (int k = 0; k < 3; ++k) poke(static_cast<u16>(0x367 + k), cyc_mod_peek(static_cast<u16>(0xD303 + k)));
}

void restore_if_flashing(vl2_charge_seat &s) {
    if (s.flash) restore_colours();
    s.flash = 0;
}

// The index picks a group of four entries by charge level and steps through it every two counts.
// Counter 50 gives 4 | 1 = 5 and counter 92 gives 8 | 2 = 10; from 32 to 99 the index runs from 4
// to 13.
void flash(vl2_charge_seat &s) {
    const int c = s.counter;
    const int i = ((c >> 3) & 0xFC) | ((c >> 1) & 3);
    for (int k = 0; k < 3; ++k) {
        const u8 entry = s_data.colours[k][i & 15];
        const u8 normal = cyc_mod_peek(static_cast<u16>(0xD303 + k));
        // An entry equal to the table's first stands for the normal colour, so the game's own
        // value is written in its place.
        poke(static_cast<u16>(0x367 + k), entry == s_data.colours[k][0] ? normal : entry);
    }
    s.flash = 1;
}

// ---- Shots ----

bool active(int k) { return (rb(static_cast<u16>(0x0420 + k)) & 0x80) != 0; }

// A kind 2 record alone is not enough: the game may have freed the object since the last steer, so
// its active bit is tested too.
bool full_shot_flying(const vl2_charge_seat &s) {
    for (int k = 2; k <= 4; ++k)
        if (s.shots[k].kind == 2 && active(k)) return true;
    return false;
}

int muzzle_y() { return vl2_brask_enabled() ? vl2_brask_muzzle_y(-1) : rb(0x04A0) - 1; }

// Takes the highest free slot of 4, 3 and 2. A refused shot is counted and lost, since the charge
// behind it has already been cleared. One full shot in flight blocks new shots of either kind.
void spawn(int kind) {
    vl2_charge_seat &s = cur();
    const int k = !active(4) ? 4 : !active(3) ? 3 : !active(2) ? 2 : -1;
    const int y = muzzle_y();
    if (k < 0 || rb(0xF9) != 0 || full_shot_flying(s) || (vl2_brask_enabled() && y >= 240)) {
        ++s_count[VL2_CHARGE_BLOCKED];
        return;
    }
    const u8 f = rb(0x0420) & 0x40;
    // The position is 16 bits, split over $0440 (high) and $0460 (low). From $01F8 facing right, x
    // is $0208, stored as $02 and $08, so the carry between the bytes must not be lost.
    const int x = (rb(0x0440) << 8 | rb(0x0460)) + (f ? 16 : -15);
    auto at = [k](u16 base) { return static_cast<u16>(base + k); };
    poke(at(0x0400), 0x23);
    // Bit 7 marks the object active, which steer and full_shot_flying test; bit 6 carries the
    // facing over from the player.
    poke(at(0x0420), static_cast<u8>(f | 0x81));
    poke(at(0x0460), static_cast<u8>(x));
    poke(at(0x0440), static_cast<u8>(x >> 8));
    poke(at(0x0480), 0);
    poke(at(0x04A0), static_cast<u8>(y));
    poke(at(0x0640), 0);
    poke(at(0x0660), 0);
    poke(at(0x0600), 4);
    poke(at(0x0620), 0x33);
    poke(at(0x0590), kind == 2 ? 3 : 1);
    poke(at(0x06A0), 0);
    poke(at(0x0680), 0);
    poke(at(0x04E0), 0);
    poke(at(0x06C0), 0);
    vl2_charge_shot &shot = s.shots[k];
    // Clears frame, tick and age left by the slot's previous shot, so the new one starts at the
    // beginning of its script.
    shot = vl2_charge_shot{};
    shot.kind = static_cast<u8>(kind);
    shot.facing = static_cast<u8>(f >> 6);
    shot.anim = kind == 2 ? kLaunch : kHalf;
    poke(0x36, 15);
    poke(0x3D, 1);
    ++s_count[kind == 2 ? VL2_CHARGE_FULL : VL2_CHARGE_HALF];
    play(kind == 2 ? kSoundFull : kSoundHalf);
}

// Below 32 the release does nothing, 32-91 gives a half shot and 92 or more a full one. Holding on
// cannot lose the full shot, because the counter cycles within 92-99.
void fire(int counter) {
    if (counter < 32) return;
    if (!vl2_brask_shot_available()) {
        ++s_count[VL2_CHARGE_BLOCKED];
        return;
    }
    spawn(counter >= 92 ? 2 : 1);
}

void fire_pending() {
    vl2_charge_seat &s = cur();
    if (!s.pending) return;
    const int c = s.pending;
    // Cleared before firing, so a stored shot gets one attempt: if fire or spawn refuses it, it is
    // not retried.
    s.pending = 0;
    fire(c);
}

// The low 7 bits of tick count calls and bit 7 is preserved. With ticks = 1 the first call moves
// tick from 0 to 1, the second resets it and steps the frame, so a frame lasts two calls. After
// the last frame the script starts over at 0.
void advance(vl2_charge_shot &shot) {
    const Script *s = script_of(shot.anim);
    const u8 old = shot.tick;
    shot.tick = static_cast<u8>(old + 1);
    if (!s || (old & 0x7F) != s->ticks) return;
    shot.tick = old & 0x80;
    shot.frame = shot.frame >= s->last ? 0 : static_cast<u8>(shot.frame + 1);
}

// Follows the game's objects: a record whose object is no longer active is dropped, so a reused
// slot is not taken for a charged shot. It must run once per seat and frame, because each call
// moves the animation and the launch speed on; steered_this_frame guards that.
void steer() {
    const int seat = seat_index();
    vl2_charge_seat &s = s_seat[seat];
    s_steered[seat] = static_cast<i64>(vl2_bp_frame());
    for (int k = 2; k <= 4; ++k) {
        vl2_charge_shot &shot = s.shots[k];
        if (!shot.kind) continue;
        if (!active(k)) {
            shot = vl2_charge_shot{};
            continue;
        }
        // During the launch the speed is rewritten from the table on each call, one entry per
        // frame. When frame 5 is reached, speeds[5] is written and the flight script takes over;
        // from then on the game moves the shot at that speed.
        if (shot.kind == 2 && shot.anim == kLaunch) {
            poke(static_cast<u16>(0x0600 + k), s_data.speeds[shot.frame < 5 ? shot.frame : 5]);
            poke(static_cast<u16>(0x0620 + k), 0);
            if (shot.frame >= 5) {
                shot.anim = kFlight;
                shot.frame = 0;
                shot.tick = 0;
            }
        }
        advance(shot);
        if (shot.age < 255) ++shot.age;
    }
    // This drops just the records; the objects themselves are not touched.
    if (rb(0x2C) == 0)
        for (int k = 2; k <= 4; ++k) s.shots[k] = vl2_charge_shot{};
}

bool steered_this_frame() { return s_steered[seat_index()] == static_cast<i64>(vl2_bp_frame()); }

// The first step sets the counter to 1 on a press, later steps raise it while the button is held,
// and letting go fires or stores the charge. Bit 1 of $23 is the held state and bit 1 of $27 the
// new press.
void charge_step(bool sliding) {
    vl2_charge_seat &s = cur();
    const bool held = rb(0x23) & 0x02, pressed = rb(0x27) & 0x02;
    if (s.counter && held) {
        // After 99 the counter returns to 92, so a held full charge repeats an 8-step cycle.
        s.counter = static_cast<u8>(s.counter + 1 > 99 ? 92 : s.counter + 1);
        if (s.counter < 32) restore_if_flashing(s);
        else if (g_bp.charge_flash) flash(s);
        if (s.counter == 50 && last_counter() != 50) play(kSoundFifty);
        // Plays on each return from 99. The first arrival at 92 comes from 91 and is silent.
        if (s.counter == 92 && last_counter() == 99) play(kSoundWrap);
        last_counter() = s.counter;
        if (s.pending && !sliding) fire_pending();
    } else if (s.counter) {
        const int c = s.counter;
        s.counter = 0;
        restore_if_flashing(s);
        last_counter() = 0;
        if (sliding) {
            // fire is put off until the slide ends. A later release during a slide replaces the
            // stored value.
            s.pending = static_cast<u8>(c);
        } else {
            fire(c);
            // An older stored shot goes after the fresh one; if the fresh one was full, spawn
            // refuses it.
            fire_pending();
        }
    } else if (pressed) {
        // A press during a slide starts no charge. Otherwise a stored shot is fired while the new
        // charge begins.
        if (!sliding) {
            s.counter = 1;
            fire_pending();
        }
    } else if (s.pending && !sliding) {
        fire_pending();
    }
}

// ---- Drawing ----

void set_carry(bool on) {
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    r.p = static_cast<u8>(on ? (r.p | 1) : (r.p & ~1));
    cyc_mod_set_regs(&r);
}

// Writes the shot's sprites to the sprite buffer at $0200, starting at the index in $06, and to
// the native sprite list. Carry in the emulated CPU reports the result: set when the buffer ran
// out, clear when all sprites were handled.
int draw(int k, const vl2_charge_shot &shot) {
    const Frame *f = frame_of(shot);
    const int y0 = rb(static_cast<u16>(0x04A0 + k));
    // World position minus the 16-bit scroll in $20:$1F; for example $0120 - $00F0 = $30. The
    // result may be negative or above 255.
    const int x0 = (rb(static_cast<u16>(0x0440 + k)) << 8 | rb(static_cast<u16>(0x0460 + k))) -
                   (rb(0x1F) | rb(0x20) << 8);
    const int facing = shot.facing ? 0 : 1;
    const u8 flip = shot.facing ? 0x40 : 0;
    int index = rb(0x06);
    for (int i = 0; f && i < f->count; ++i) {
        const int x = x0 + f->dx[facing][i], y = y0 + f->dy[facing][i];
        const int id = f->tile[i];
        const int tile = vl2_tp_id(id);
        const int attr = f->attr[i] ^ flip;
        // The x byte of the sprite buffer cannot hold such a position, so the sprite goes just to
        // the native list and uses up no buffer slot.
        if (x < 0 || x > 255) {
            if (y < 239) {
                const int w = vl2_sprites_add_native(x, y, tile, attr, -1, index / 4);
                if (w >= 0) vl2_tp_note(id, -1, w);
            }
            continue;
        }
        // 252 is the last index with room for four bytes. This exit leaves $06 at its old value.
        if (index > 252) {
            set_carry(true);
            return 1;
        }
        int w = -1;
        if (y < 239) w = vl2_sprites_add_native(x, y, tile, attr, index / 4, index / 4);
        vl2_tp_note(id, index / 4, w);
        // A sprite too low to show keeps its slot but is parked at y = $F8 and gets no native
        // sprite.
        poke(static_cast<u16>(0x0200 + index), static_cast<u8>(y < 239 ? y : 0xF8));
        poke(static_cast<u16>(0x0201 + index), static_cast<u8>(tile));
        poke(static_cast<u16>(0x0202 + index), static_cast<u8>(attr));
        poke(static_cast<u16>(0x0203 + index), static_cast<u8>(x));
        index += 4;
    }
    poke(0x06, static_cast<u8>(index));
    set_carry(false);
    return 1;
}

// ---- Hits ----

int hit_object() {
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    return r.x;
}

// The shot object of this hit when it is a full shot of this seat fired
// from the arm weapon, else -1.
int full_hit() {
    const int k = hit_object();
    if (k < 2 || k > 4 || cur().shots[k].kind != 2 || rb(0xA9) != 0) return -1;
    return k;
}

// Keeps the shot's flags from before the game handles the hit, so that vl2_charge_hit_restore can
// put them back. hp is the address of the target's hit points, not their value. The mark is
// cleared first, or an older hit could be restored by one that is not a full shot.
int record_hit(u16 hp) {
    vl2_charge_seat &s = cur();
    s.hit_recorded = 0;
    const int k = full_hit();
    if (k < 0) return 0;
    s.hit_object = static_cast<u8>(k);
    s.hit_flags = rb(static_cast<u16>(0x0420 + k));
    s.hit_hp = hp;
    s.hit_recorded = 1;
    return 0;
}

}  // namespace

// Turns the charge on just when the image data passes its checks. A failed attempt ends in the off
// state even if the charge was on before, which fits, since read_data has by then cleared the old
// data.
void vl2_charge_configure(int on) {
    if (on && g_vl4 && read_data()) {
        for (int i = 0; i < 6; ++i) vl2_tp_define(i, s_data.tiles[i]);
        g_bp.charge_sounds = 1;
        g_bp.charge_flash = 1;
        vl2_audio_reset();
        s_on = on;
        g_bp.charge = on;
        return;
    }
    if (on) std::fputs("[Mods] charge: the Vorlen 4 image does not hold the expected charge data\n", stderr);
    if (s_on) {
        vl2_tp_release_range(0, 6);
        restore_if_flashing(cur());
    }
    s_on = 0;
    g_bp.charge = 0;
}

// Runs the current seat's charge, then steers its shots. When $A9 is not 0 or $2C is 0, both the
// running charge and a stored shot are dropped.
int vl2_charge_dispatch() {
    vl2_charge_seat &s = cur();
    const bool sliding = g_bp.slide && vl2_slide_active();
    if (rb(0xA9) != 0 || rb(0x2C) == 0) {
        if (s.counter) ++s_count[VL2_CHARGE_CANCELLED];
        s.counter = 0;
        s.pending = 0;
        // With $A9 at 0 the normal colours are written back. Otherwise just the mark is cleared
        // and the colours in RAM are left as they are.
        if (rb(0xA9) == 0) {
            if (s.flash) restore_colours();
        } else {
            s.flash = 0;
        }
        last_counter() = 0;
    } else {
        const u8 state = rb(0x2C);
        // In other states the counter is neither raised nor cleared, so a charge of 40 is still 40
        // when the state returns to 3-10.
        if (state >= 3 && state <= 10) charge_step(sliding);
        // Hides new presses while a full shot flies. It comes after charge_step, which has to see
        // the press to start the next charge.
        if (full_shot_flying(s)) poke(0x27, static_cast<u8>(rb(0x27) & ~0x02));
    }
    if (!steered_this_frame()) steer();
    return 0;
}

// Catches frames in which vl2_charge_dispatch did not run for this seat, so its shots are still
// steered.
int vl2_charge_after_run() {
    if (!steered_this_frame()) steer();
    return 0;
}

// Returns 0 for an object that is not a charged shot and 1 after drawing one.
int vl2_charge_object_begin() {
    const int k = rb(0x2B);
    if (k < 2 || k > 4 || !cur().shots[k].kind) return 0;
    return draw(k, cur().shots[k]);
}

// Adds the shot at a screen position chosen by the caller, to the native sprites alone: the sprite
// buffer, $06 and the carry stay untouched. Returns 1 for a charged shot even if no sprite was
// visible.
int vl2_charge_extra(int object, int screen_x) {
    if (!s_on || object < 2 || object > 4 || !cur().shots[object].kind) return 0;
    const vl2_charge_shot &shot = cur().shots[object];
    const Frame *f = frame_of(shot);
    const int y0 = rb(static_cast<u16>(0x04A0 + object));
    const int facing = shot.facing ? 0 : 1;
    const u8 flip = shot.facing ? 0x40 : 0;
    for (int i = 0; f && i < f->count; ++i) {
        const int y = y0 + f->dy[facing][i];
        if (y >= 239) continue;
        const int w = vl2_sprites_character_extra(screen_x + f->dx[facing][i], y, vl2_tp_id(f->tile[i]),
                                                  f->attr[i] ^ flip, object);
        vl2_tp_note(f->tile[i], -1, w);
    }
    return 1;
}

// A full shot does triple damage, limited to what the byte at $00 can hold: 85 gives 255, while 86
// would give 258 and wrap to 2.
int vl2_charge_hit_scale() {
    if (full_hit() < 0) return 0;
    const int d = rb(0x00);
    poke(0x00, static_cast<u8>(d >= 86 ? 255 : 3 * d));
    return 0;
}

int vl2_charge_hit_record_enemy() { return record_hit(static_cast<u16>(0x06C0 + rb(0x2B))); }
int vl2_charge_hit_record_boss() { return record_hit(0x06C1); }

// When the damage exceeds the hit points, the saved flags are written back so the shot flies on: 2
// against 3 passes, 3 against 3 does not. Clearing the mark lets each recorded hit be handled
// once.
int vl2_charge_hit_restore() {
    vl2_charge_seat &s = cur();
    if (!s.hit_recorded) return 0;
    s_last_hp = rb(s.hit_hp);
    s_last_damage = rb(0x00);
    if (s_last_hp < s_last_damage) {
        poke(static_cast<u16>(0x0420 + s.hit_object), s.hit_flags);
        ++s_count[VL2_CHARGE_PASS];
    } else {
        ++s_count[VL2_CHARGE_DESTROYED];
    }
    s.hit_recorded = 0;
    return 0;
}

int vl2_charge_kind(int object) { return object >= 2 && object <= 4 ? cur().shots[object].kind : 0; }
int vl2_charge_counter() { return cur().counter; }
int vl2_charge_counter_for(int seat) { return seat == 0 || seat == 1 ? s_seat[seat].counter : 0; }

// The objects and colours must be dealt with before the seat is cleared, because the records say
// which ones to undo. The sound reset affects the whole overlay, not just this seat.
void vl2_charge_cancel() {
    vl2_charge_seat &s = cur();
    for (int k = 2; k <= 4; ++k)
        if (s.shots[k].kind) poke(static_cast<u16>(0x0420 + k), 0);
    if (s.flash) restore_colours();
    s = vl2_charge_seat{};
    last_counter() = 0;
    vl2_audio_reset();
}

// Clears the module's own records for both seats and writes nothing to the game's RAM, so objects
// and flashing colours stay as they are; vl2_charge_cancel undoes those.
void vl2_charge_reset() {
    std::memset(s_seat, 0, sizeof s_seat);
    s_last[0] = s_last[1] = 0;
    std::memset(s_count, 0, sizeof s_count);
    s_steered[0] = s_steered[1] = -1;
}

void vl2_charge_reset_seat(int seat) {
    if (seat != 0 && seat != 1) return;
    s_seat[seat] = vl2_charge_seat{};
    s_last[seat] = 0;
    s_steered[seat] = -1;
}

// Copies the records of both seats. VL2_BP_CHARGE_STATE must be at least sizeof s_seat, as that is
// what gets written. s_last and the counts are not part of the state.
int vl2_charge_state_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_BP_CHARGE_STATE) return -1;
    std::memcpy(buffer, s_seat, sizeof s_seat);
    return VL2_BP_CHARGE_STATE;
}

int vl2_charge_state_set(const void *data, size_t length) {
    if (!data || length != VL2_BP_CHARGE_STATE) return 0;
    std::memcpy(s_seat, data, sizeof s_seat);
    // The frame number may match that of an earlier steer after a load, which would skip the first
    // steering; -1 prevents it.
    s_steered[0] = s_steered[1] = -1;
    return 1;
}

void vl2_charge_register() {}
void vl2_charge_sprites_done() {}
void vl2_charge_frame_end() {}

// Writes one member of a larger JSON object, without outer braces. Returns the characters really
// stored: if 300 are needed and size is 64, the text is cut and the result is 63.
size_t vl2_charge_json(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    const vl2_charge_seat &s = cur();
    const vl2_charge_shot &o4 = s.shots[4];
    auto ull = [](u64 v) { return static_cast<unsigned long long>(v); };
    const int n = std::snprintf(
        buffer, size,
        "\"charge\":{\"on\":%d,\"counter\":%d,\"flash\":%d,\"half\":%llu,\"full\":%llu,\"pass\":%llu,"
        "\"destroyed\":%llu,\"rec\":[%d,%d],\"shots\":[%d,%d,%d],\"s4\":[%d,%d,%d,%d],\"clash\":%llu,\"tin\":%d,"
        "\"pool\":\"%02X%02X%02X%02X%02X%02X\",\"lastneed\":%d}",
        s_on, s.counter, s.flash, ull(s_count[VL2_CHARGE_HALF]), ull(s_count[VL2_CHARGE_FULL]),
        ull(s_count[VL2_CHARGE_PASS]), ull(s_count[VL2_CHARGE_DESTROYED]), s_last_hp, s_last_damage,
        s.shots[2].kind, s.shots[3].kind, s.shots[4].kind, o4.anim, o4.frame, o4.tick, o4.age,
        ull(vl2_tp_clashes()), 0, vl2_tp_id(0), vl2_tp_id(1), vl2_tp_id(2), vl2_tp_id(3), vl2_tp_id(4),
        vl2_tp_id(5), 0);
    if (n < 0) return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int vl2_charge_on() { return s_on; }
// Hands out the live record, so a change by the caller takes effect at once.
vl2_charge_seat &vl2_charge_record(int seat) { return s_seat[seat & 1]; }
u64 vl2_charge_count(int index) { return index >= 0 && index < 8 ? s_count[index] : 0; }
int vl2_charge_last_hp() { return s_last_hp; }
int vl2_charge_last_damage() { return s_last_damage; }
