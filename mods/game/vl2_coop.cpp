// Co-op core: the record `C` (its bytes are the save block "vl2.coop"), the
// personal address list with its index, the seat-context primitives, the
// options, the save block and the host-contract record. Game RAM is read
// through the CPU RAM view and written only through cyc_mod_poke.
// Invariant: while co-op is started, the values of seat `current` are in RAM
// and the other seat's live in its record.
#include "mods/game/vl2_coop.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "nes/cyc_trace.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws.h"

// Keeps two players' game values apart by copying a fixed list of addresses between RAM and each
// seat's record. The list must exist before a load or store, which otherwise copies nothing;
// power() and block_ok build it. Work on a seat that is not in RAM is bracketed by snapshot, load,
// store and restore, and the restore leaves `current` for the caller to put back. Options change
// g_coop, and frame_begin ends a co-op run when the stage changes. The save block carries copies
// of the settings, and loading refuses a block whose settings differ from g_coop.
vl2_coop_statics g_coop{};

namespace {

vl2_coop_state C{};
// Filled once with 307 entries, fewer than the 768 value slots; load and store leave the slots
// past s_count alone.
u16 s_addr[VL2_COOP_VALUES];
int s_count = 0;
// Holds 1-based positions so that 0 can mean shared; u16 is needed because positions run past 255.
u16 s_index[2048];

constexpr u16 FLASKS = 0xA7;

// With shared flasks both directions of the seat copy pass over this address, so one count stays
// in RAM for both players.
bool skipped(u16 address) { return address == FLASKS && !g_coop.separate_flasks; }

void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }

}  // namespace

// The mask folds mirrored addresses onto the 2 KB of RAM: 0x0801 reads the same byte as 0x0001.
u8 vl2_coop_ram(u16 address) { return cyc_cpu_ram()[address & 0x7FF]; }

vl2_coop_state &vl2_coop_record() { return C; }

// The order of the entries decides which value slot an address uses in a saved block, so inserting
// or reordering them changes the meaning of blocks already saved.
void vl2_coop_build_addresses() {
    if (s_count) return;
    static const u8 zp[] = {0x23, 0x25, 0x27, 0x2C, 0x30, 0x31, 0x35, 0x36, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                            0x42, 0x43, 0x44, 0x45, 0x46, 0x4B, 0x4F, 0x50};
    for (u8 a : zp) s_addr[s_count++] = a;
    for (u16 a = 0x9C; a <= 0xA7; ++a) s_addr[s_count++] = a;
    for (u8 a : {0xA9, 0xAB, 0xAC, 0xAD, 0xAF, 0xF9, 0xFB}) s_addr[s_count++] = a;
    for (int half = 0; half < 2; ++half)
        for (int col = 0; col < 8; ++col) {
            const u16 column = static_cast<u16>((half ? 0x600 : 0x400) + col * 0x20);
            s_addr[s_count++] = column;
            // Offset 1 of a column is left out and stays shared, as do offsets 16 to 31. That
            // gives 15 addresses for each of 16 columns, 240 in all.
            for (int slot = 2; slot <= 15; ++slot) s_addr[s_count++] = static_cast<u16>(column + slot);
        }
    for (u16 a = 0x590; a <= 0x5A5; ++a) s_addr[s_count++] = a;
    for (u16 a : {0x367, 0x368, 0x369, 0x39}) s_addr[s_count++] = a;
    std::memset(s_index, 0, sizeof s_index);
    // 0x23 gets position 1, and 0x39, added last, gets 307.
    for (int k = 0; k < s_count; ++k) s_index[s_addr[k]] = static_cast<u16>(k + 1);
}

int vl2_coop_address_count() { return s_count; }
u16 vl2_coop_address_at(int k) { return k >= 0 && k < s_count ? s_addr[k] : 0; }
int vl2_coop_index(u16 address) { return address < 2048 ? s_index[address] : 0; }

// Reads the record even for the seat whose values are in RAM, so a poke shows up here only after
// vl2_coop_store_seat.
u8 vl2_coop_value(int seat, u16 address) {
    const int k = vl2_coop_index(address);
    return k ? C.seat[seat & 1].values[k - 1] : vl2_coop_ram(address);
}

// Writes the record alone. For the seat in RAM the caller must poke the value too, or the next
// store overwrites it. A shared address is ignored.
void vl2_coop_set_value(int seat, u16 address, u8 value) {
    const int k = vl2_coop_index(address);
    if (k) C.seat[seat & 1].values[k - 1] = value;
}

// Overwrites the personal bytes in RAM without saving them, so the seat that was there must be
// stored first or covered by a snapshot.
void vl2_coop_load_seat(int seat) {
    const vl2_coop_player &p = C.seat[seat & 1];
    for (int k = 0; k < s_count; ++k)
        if (!skipped(s_addr[k])) poke(s_addr[k], p.values[k]);
    C.current = static_cast<u8>(seat & 1);
    vl2_slide_select_context();
}

void vl2_coop_store_seat(int seat) {
    vl2_coop_player &p = C.seat[seat & 1];
    for (int k = 0; k < s_count; ++k)
        if (!skipped(s_addr[k])) p.values[k] = vl2_coop_ram(s_addr[k]);
}

void vl2_coop_snapshot(u8 out[2048]) { std::memcpy(out, cyc_cpu_ram(), 2048); }

// With keep_sounds, sounds queued since the snapshot survive. If the snapshot's count is 2 and the
// count is now 4, entries 2 and 3 are saved before the rollback and written again after it, and
// 0x66 ends at 4. A count above 16 or below the old one gives a plain restore.
void vl2_coop_restore_ram(const u8 snapshot[2048], bool keep_sounds) {
    const u8 old = snapshot[0x66];
    u8 now = vl2_coop_ram(0x66);
    u8 queue[16];
    if (keep_sounds && now <= 16 && old <= now)
        std::memcpy(queue, cyc_cpu_ram() + 0x580, 16);
    else
        now = old;
    const u8 *ram = cyc_cpu_ram();
    for (u16 a = 0; a < 2048; ++a)
        if (ram[a] != snapshot[a]) poke(a, snapshot[a]);
    if (old < now) {
        for (u8 i = old; i < now; ++i) poke(static_cast<u16>(0x580 + i), queue[i]);
        poke(0x66, now);
    }
    vl2_coop_stop_restore();
}

// Takes one object slot out of the image: entry j of six tables in page 1 and offset 16 + j of the
// 16 columns. j must stay within 0 to 15, or the writes reach the neighbouring table or column.
void vl2_coop_commit_bubble(int j, const u8 image[2048]) {
    for (u16 base : {0x100, 0x110, 0x120, 0x130, 0x160, 0x170}) poke(static_cast<u16>(base + j), image[base + j]);
    for (int half = 0; half < 2; ++half)
        for (int col = 0; col < 8; ++col) {
            const u16 a = static_cast<u16>((half ? 0x600 : 0x400) + col * 0x20 + 16 + j);
            poke(a, image[a]);
        }
}

// The pokes reach whichever seat's values are in RAM, not the record of `seat`, so they last for
// that seat only if the caller stores RAM afterwards.
void vl2_coop_clear_combat(int seat) {
    vl2_coop_stop_cancel(seat);
    vl2_slide_reset_seat(seat);
    vl2_charge_reset_seat(seat);
    vl2_weapons_reset_seat(seat);
    for (u16 a = 0x422; a <= 0x42F; ++a) poke(a, 0);
    for (u16 a = 0x5A0; a <= 0x5A5; ++a) poke(a, 0);
    for (u16 a : {0x3D, 0x36, 0xAB, 0xAC}) poke(a, 0);
}

// ---- Options -----------------------------------------------------------------

namespace {

const cyc_host_option s_opts[] = {
    {"--coop", 1, "on|off: simultaneous two-player development"},
    {"--coop-view", 1, "shared|split|p1|p2: co-op display"},
    {"--coop-p1", 1, "vorlen|brask: player one's character"},
    {"--coop-wait-both", 1, "on|off: wait for both players at room transitions (default off)"},
    {"--coop-separate-flasks", 1, "on|off: per-player flasks (default on)"},
    {"--coop-test-poke", 1, "QA FRAME:PLAYER:ADDR_HEX:BYTE_HEX: set one personal RAM field"},
};

struct TestPoke {
    u32 frame;
    u16 address;
    u8 seat;
    u8 value;
};
TestPoke s_test_pokes[32];
int s_test_poke_count = 0;

const char *const s_sites_of_other_parts[] = {"vl2.coop.fish-palette", "vl2.coop.menu"};

void set_sites(bool on) {
    for (int i = 0; i < VL2_COOP_SITE_COUNT; ++i) nes_mod_set_function_hook_enabled(vl2_coop_sites[i].name, on);
    for (const char *name : s_sites_of_other_parts) nes_mod_set_function_hook_enabled(name, on);
}

int view_width(int view) { return view == 1 ? 512 : 256; }

bool on_off(const char *value, u8 *out) {
    if (std::strcmp(value, "on") == 0) {
        *out = 1;
        return true;
    }
    if (std::strcmp(value, "off") == 0) {
        *out = 0;
        return true;
    }
    return false;
}

// 120:1:6C0:5 writes 5 to 0x6C0 for seat 0 at frame 120. A shared address or a 33rd entry is
// refused.
bool take_test_poke(const char *value) {
    unsigned frame = 0;
    int player = 0;
    unsigned address = 0, byte = 0;
    int used = -1;
    if (std::sscanf(value, "%u:%d:%x:%x%n", &frame, &player, &address, &byte, &used) != 4) return false;
    // %n stores how many characters were read, so any byte other than the terminator there is
    // trailing text.
    if (used < 0 || value[used] != '\0') return false;
    if (player < 1 || player > 2 || address > 2047 || byte > 255 || s_test_poke_count >= 32) return false;
    vl2_coop_build_addresses();
    if (!vl2_coop_index(static_cast<u16>(address))) return false;
    s_test_pokes[s_test_poke_count++] = {frame, static_cast<u16>(address), static_cast<u8>(player - 1),
                                        static_cast<u8>(byte)};
    return true;
}

}  // namespace

int vl2_coop_test_poke_count() { return s_test_poke_count; }

bool vl2_coop_option(void *, const char *name, const char *value) {
    if (!name || !value) return false;
    const bool test_poke = std::strcmp(name, "--coop-test-poke") == 0;
    // Handled before the lock check, so test pokes are accepted even while the netplay settings
    // are locked.
    if (test_poke) return take_test_poke(value);
    if (vl2_net_locked()) return false;
    if (std::strcmp(name, "--coop") == 0) {
        // Any value other than off or 0 turns co-op on.
        const bool off = std::strcmp(value, "off") == 0 || std::strcmp(value, "0") == 0;
        g_coop.on = !off;
        set_sites(g_coop.on);
        vl2_bp_refresh_hooks();
        vl2_ws_refresh();
        return true;
    }
    if (std::strcmp(name, "--coop-view") == 0) {
        // An unknown value falls back to the shared view. Choosing one of the other views also
        // makes the seats independent.
        int view = 0;
        if (std::strcmp(value, "split") == 0) view = 1;
        else if (std::strcmp(value, "p1") == 0) view = 2;
        else if (std::strcmp(value, "p2") == 0) view = 3;
        g_coop.view = static_cast<u8>(view);
        g_coop.independent = view != 0;
        if (view) cyc_video_request_width(view_width(view));
        return true;
    }
    if (std::strcmp(name, "--coop-p1") == 0) {
        g_coop.roster = std::strcmp(value, "brask") == 0;
        return true;
    }
    if (std::strcmp(name, "--coop-wait-both") == 0) return on_off(value, &g_coop.wait_both);
    if (std::strcmp(name, "--coop-separate-flasks") == 0) return on_off(value, &g_coop.separate_flasks);
    return false;
}

int vl2_coop_configure(bool on, bool independent, bool roster, int view, bool wait_both, bool separate_flasks) {
    if (const int locked = vl2_net_locked()) return locked;
    g_coop.independent = independent;
    g_coop.roster = roster;
    g_coop.view = static_cast<u8>(view >= 0 && view <= 3 ? view : 0);
    // Independent seats cannot use the shared view, so they get the split one.
    if (g_coop.view == 0 && g_coop.independent) g_coop.view = 1;
    g_coop.wait_both = wait_both;
    g_coop.separate_flasks = separate_flasks;
    // Comes last so that the refreshes it triggers find the other settings already in place.
    vl2_coop_option(nullptr, "--coop", on ? "on" : "off");
    if (g_coop.on && g_coop.view) {
        const int previous = cyc_video_width();
        cyc_video_request_width(view_width(g_coop.view));
        return previous;
    }
    return 0;
}

// ---- Host contract -----------------------------------------------------------

namespace {

void power(void *) {
    std::memset(&C, 0, sizeof C);
    g_coop.item_contacts = 0;
    vl2_coop_weapons_reset();
    vl2_coop_build_addresses();
    vl2_coop_view_reset();
    if (g_coop.on && g_coop.view) cyc_video_request_width(view_width(g_coop.view));
}

void frame_begin(void *) {
    if (!g_coop.on) return;
    // A stage number other than start_stage ends the co-op run, unless a scene such as the one
    // vl2_coop_stage_clear marks is active.
    if (C.started && !C.scene_active && vl2_coop_ram(0x2A) != C.start_stage) {
        C.ai_depth = 0;
        C.ai_active = 0;
        C.started = 0;
        C.current = C.anchor;
        vl2_coop_view_reset();
    }
    if (g_coop.view) cyc_video_request_width(view_width(g_coop.view));
    if (!C.started) return;
    for (int i = 0; i < s_test_poke_count; ++i) {
        const TestPoke &t = s_test_pokes[i];
        if (t.frame != cyc_ring_frame) continue;
        vl2_coop_set_value(t.seat, t.address, t.value);
        // For the seat in RAM the record write alone would be lost at its next store.
        if (t.seat == C.current) poke(t.address, t.value);
    }
}

void state_loaded(void *) {
    // The record holds neither view nor width, so the width is requested again after a load.
    if (g_coop.on && g_coop.view) cyc_video_request_width(view_width(g_coop.view));
}

const cyc_host_extras_table s_extras = [] {
    cyc_host_extras_table e{};
    e.power_on = power;
    e.frame_begin = frame_begin;
    e.options = s_opts;
    e.option_count = sizeof s_opts / sizeof s_opts[0];
    e.option = vl2_coop_option;
    e.input = vl2_coop_input;
    e.state_loaded = state_loaded;
    return e;
}();

}  // namespace

const cyc_host_extras_table *vl2_coop_extras() { return &s_extras; }

// ---- Save block "vl2.coop" -----------------------------------------------------

int vl2_coop_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_COOP_BLOCK_SIZE) return -1;
    // The settings are copied in at save time so that block_ok can compare them with those in
    // force at load time.
    std::memcpy(C.magic, "CO20", 4);
    C.on = g_coop.on;
    C.independent = g_coop.independent;
    C.roster = g_coop.roster;
    C.wait_both = g_coop.wait_both;
    C.separate_flasks = g_coop.separate_flasks;
    std::memcpy(buffer, &C, sizeof C);
    return VL2_COOP_BLOCK_SIZE;
}

namespace {

bool bit01(u8 v) { return v <= 1; }

u8 record_value(const vl2_coop_state &s, int seat, u16 address) {
    const int k = vl2_coop_index(address);
    return k ? s.seat[seat].values[k - 1] : 0;
}

bool block_ok(const vl2_coop_state &s) {
    if (std::memcmp(s.magic, "CO20", 4) != 0) return false;
    for (u8 v : {s.started, s.anchor, s.ai_active, s.ai_seat, s.wiping, s.restarting, s.scene_active, s.flasks_valid,
                 s.handed_off, s.select_armed[0], s.select_armed[1], s.select_previous[0], s.select_previous[1]})
        if (!bit01(v)) return false;
    // withdrawn and waiting are seat bit masks that may not have both bits set, hence the limit of
    // 2; follow may reach 3.
    if (s.ai_depth > 32 || s.withdrawn > 2 || s.waiting > 2 || s.follow > 3) return false;
    if (s.transport > 3 || s.revive_pending > 3 || s.arrival_pending > 3 || s.checkpoint > 5) return false;
    // While ai_active is set, ai_seat must be the seat in RAM; otherwise the anchor must be, with
    // the depth at 0.
    if (s.ai_active ? s.current != s.ai_seat : (s.ai_depth != 0 || s.current != s.anchor)) return false;
    if (s.on != g_coop.on || s.independent != g_coop.independent || s.roster != g_coop.roster ||
        s.wait_both != g_coop.wait_both || s.separate_flasks != g_coop.separate_flasks)
        return false;
    vl2_coop_build_addresses();
    for (int seat = 0; seat < 2; ++seat) {
        const vl2_coop_player &p = s.seat[seat];
        const bool in_transport = s.transport >> seat & 1;
        // A waiting seat has one of the two shapes vl2_coop_wait_for_partner leaves: away with
        // teleport 2 after a kind 3 exit outside states 9 and 10, or standing with no transport.
        if (s.waiting >> seat & 1) {
            if (s.wait_kind[seat] != 1 && s.wait_kind[seat] != 3) return false;
            const u8 state = record_value(s, seat, 0x2C);
            const bool away = p.teleport == 2 && s.wait_kind[seat] == 3 && in_transport && state != 9 && state != 10;
            const bool standing = p.teleport == 0 && !in_transport;
            if (!away && !standing) return false;
        }
        if (s.select_hold[seat] > 90) return false;
        if (s.flasks_valid && g_coop.separate_flasks && record_value(s, seat, FLASKS) > 4) return false;
        if (p.dead > 1 || p.explode > 1 || p.explode_timer > 160 || p.teleport > 4 || p.revived > 1) return false;
        // These are the values arrivals() can write, plus the 0 that vl2_coop_revive_player sets.
        if (p.land_state != 0 && p.land_state != 3 && p.land_state != 6 && p.land_state != 9 && p.land_state != 10)
            return false;
        if (p.teleport_y < -8 || p.teleport_y > 239 || p.teleport_target < 0 || p.teleport_target > 239)
            return false;
    }
    return true;
}

}  // namespace

int vl2_coop_valid(const void *data, unsigned length) {
    if (length == 0) return !g_coop.on;
    if (!data || length != VL2_COOP_BLOCK_SIZE) return 0;
    // The record has u64 fields and `data` may have any alignment, so the checks run on an aligned
    // copy.
    vl2_coop_state s;
    std::memcpy(&s, data, sizeof s);
    return block_ok(s);
}

// The block is checked before the record is touched, so a refused load changes nothing. With co-op
// off, an empty block clears the record.
int vl2_coop_set(const void *data, unsigned length) {
    if (length == 0) {
        if (g_coop.on) return 0;
        std::memset(&C, 0, sizeof C);
    } else {
        if (!vl2_coop_valid(data, length)) return 0;
        std::memcpy(&C, data, sizeof C);
    }
    vl2_slide_select_context();
    return 1;
}
