// Co-op frame driver: the sites, the per-frame partner run (the game's player
// routine re-run in an isolated scope with the partner's values swapped in,
// keeping only what belongs to the partner, a bubble and queued sounds), the
// after-run and frame-end steps, the input slot, the queries, the menu
// operations and the JSON members.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_deaths.h"
#include "mods/game/vl2_coop_enemies.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"

// Registration walks this table. The callbacks receive the address they were entered from, which
// lets one function serve several sites. Three names (death, item-ride and block-screen) are also
// compared as text in kept_in_mode, so a rename has to be made in both places.
const vl2_coop_site vl2_coop_sites[VL2_COOP_SITE_COUNT] = {
    {"vl2.coop.item-ride", 0x8CF4, vl2_coop_item_ride},
    {"vl2.coop.block-screen", 0xCBBD, vl2_coop_block_screen},
    {"vl2.coop.death", 0xC10B, vl2_coop_death_hook},
    {"vl2.coop.restart", 0x80AB, vl2_coop_restart_hook},
    {"vl2.coop.boss-contact", 0xA52D, vl2_coop_boss_contact},
    {"vl2.coop.weapon-enemy", 0xE5EC, vl2_coop_weapon_collision},
    {"vl2.coop.weapon-boss", 0xA59D, vl2_coop_weapon_collision},
    {"vl2.coop.pickup", 0x82D5, vl2_coop_pickup_hook},
    {"vl2.coop.flask-reset", 0xC1BC, vl2_coop_flask_reset},
    {"vl2.coop.scene-frame", 0x8171, vl2_coop_scene_frame},
    {"vl2.coop.scene-frame-gorvak", 0x8226, vl2_coop_scene_frame},
    {"vl2.coop.stage-clear", 0xC1F0, vl2_coop_stage_clear},
    {"vl2.coop.scroll-start", 0x8EDD, vl2_coop_transition_begin},
    {"vl2.coop.scroll-end", 0x8F39, vl2_coop_transition_begin},
    {"vl2.coop.boss-ai-begin", 0xC5A9, vl2_coop_boss_ai_begin},
    {"vl2.coop.boss-ai-end", 0xC5BA, vl2_coop_boss_ai_end},
    {"vl2.coop.saw-shot-input", 0x8B38, vl2_coop_saw_shot_input},
};

namespace {

vl2_coop_state &C = vl2_coop_record();

void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
u8 ram(u16 a) { return vl2_coop_ram(a); }
// $A7 is one shared count unless separate flasks are on. While it is shared it is left out of the
// swapping, since writing back a seat's copy would undo a change made through the other seat.
bool skipped(u16 a) { return a == 0xA7 && !g_coop.separate_flasks; }

bool in_transport(int seat) { return C.transport >> seat & 1; }
bool alive(int seat) { return !C.seat[seat].dead; }

// ---- Hook restriction during isolated runs --------------------------------------

struct HookSetting {
    const char *name;
    int enabled;
};
// One buffer serves all runs and only grows. It holds a single saved set, so a second restriction
// before the restore would record the already disabled hooks as their normal state.
HookSetting *s_hook_settings = nullptr;
int s_hook_capacity = 0;
int s_hook_saved = 0;

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Decides which enabled hooks may still fire inside an isolated call. The death hook stays in both
// modes; everything not named for the mode is switched off, so a newly added hook is silent in
// these runs until it is listed here.
bool kept_in_mode(const char *name, int mode) {
    if (std::strcmp(name, "vl2.coop.death") == 0) return true;
    if (mode == 1)
        return std::strcmp(name, "vl2.coop.item-ride") == 0 || std::strcmp(name, "vl2.brask.muzzle") == 0 ||
               std::strcmp(name, "vl2.coop.block-screen") == 0 || starts_with(name, "vl2.widescreen.stand-");
    return starts_with(name, "vl2.brask.damage-") || starts_with(name, "vl2.brask.reflect-") ||
           starts_with(name, "vl2.bp.hit-") || std::strcmp(name, "vl2.brask.recoil") == 0 ||
           std::strcmp(name, "vl2.brask.shield") == 0 || std::strcmp(name, "vl2.bp.contact") == 0;
}

void restore_hooks() {
    cyc_mod_allow_isolated_hooks(false);
    for (int i = 0; i < s_hook_saved; ++i)
        nes_mod_set_function_hook_enabled(s_hook_settings[i].name, s_hook_settings[i].enabled);
    // Emptying the list makes a repeated restore harmless, which matters because
    // vl2_coop_player_call also restores after calls that never restricted anything.
    s_hook_saved = 0;
}

}  // namespace

// Mode 1: the player routine's run; mode 2: a collision call; mode 0 puts
// every hook back. False when the settings could not be saved.
bool vl2_coop_controller_hooks(int mode) {
    if (mode == 0) {
        restore_hooks();
        return true;
    }
    const int count = nes_mod_function_hook_count();
    if (count > s_hook_capacity) {
        void *grown = std::realloc(s_hook_settings, sizeof(HookSetting) * static_cast<size_t>(count));
        // The old buffer and its capacity remain valid when growing fails, and no hook has been
        // touched yet.
        if (!grown) return false;
        s_hook_settings = static_cast<HookSetting *>(grown);
        s_hook_capacity = count;
    }
    s_hook_saved = 0;
    for (int i = 0; i < count; ++i) {
        const char *name = nullptr;
        int enabled = 0;
        if (!nes_mod_function_hook_at(i, &name, nullptr, &enabled, nullptr) || !name) continue;
        s_hook_settings[s_hook_saved++] = {name, enabled};
        // Hooks are only ever switched off here; one that was already disabled stays disabled even
        // if the mode would keep it.
        if (enabled && !kept_in_mode(name, mode)) nes_mod_set_function_hook_enabled(name, 0);
    }
    cyc_mod_allow_isolated_hooks(true);
    return true;
}

// Which $B1 value holds the players still depends on $B3: with $B3 = 8 only 4 does, with $B3 = 10
// both 1 and 2 do, and with other values only 1 does. The dispatcher and the input step both ask
// this.
bool vl2_coop_freeze() {
    const u8 b = ram(0xB1), t = ram(0xB3);
    return (b == 1 && t != 8) || (t == 8 && b == 4) || (t == 10 && b == 2);
}

bool vl2_coop_register() {
    vl2_coop_menu_register();
    vl2_coop_weapons_register();
    for (const vl2_coop_site &site : vl2_coop_sites)
        if (!nes_mod_register_function_entry_plugin(site.name, site.address, site.callback)) {
            std::fputs("Co-op hook registration failed\n", stderr);
            return false;
        }
    // The sites are registered even with co-op off and only enabled according to the setting, so
    // the set of hooks does not depend on it.
    for (const vl2_coop_site &site : vl2_coop_sites) nes_mod_set_function_hook_enabled(site.name, g_coop.on);
    if (!nes_mod_register_savestate_hook("vl2.coop", vl2_coop_get, vl2_coop_set) ||
        !nes_mod_register_savestate_validator("vl2.coop", vl2_coop_valid))
        return false;
    vl2_coop_view_register();
    return true;
}

// ---- Isolated run ------------------------------------------------------------------

bool vl2_coop_player_call(u16 address, const cyc_mod_cpu_regs *regs, bool centre, u8 *exit) {
    *exit = 0;
    // Flags and counters of the 16 objects from before the call. They are compared afterwards to
    // tell which objects the run created or stepped on.
    u8 flags_before[16], counters_before[16];
    for (int i = 0; i < 16; ++i) {
        flags_before[i] = ram(static_cast<u16>(0x430 + i));
        counters_before[i] = ram(static_cast<u16>(0x4F0 + i));
    }
    if (!cyc_mod_isolate_begin()) return false;
    if (centre) {
        // The camera is centred on the loaded seat but kept between screens $14 and $15. At x 592
        // the centre gives 464; with $14 = 2 the lower limit of 512 wins, so $20 = 2 and $1F = 0.
        int c = ram(0x440) * 256 + ram(0x460) - 128;
        const int lo = ram(0x14) * 256, hi = ram(0x15) * 256;
        c = c < lo ? lo : c > hi ? hi : c;
        poke(0x20, static_cast<u8>(c >> 8));
        poke(0x1F, static_cast<u8>(c & 255));
    }
    const bool player = address == VL2_COOP_PLAYER_ROUTINE;
    // Saved and put back, not simply cleared, so a call made inside another one leaves the outer
    // mark standing.
    const u8 saved_call = g_coop.player_call;
    bool ok = true;
    if (player && !vl2_coop_controller_hooks(1)) ok = false;
    if (ok) {
        g_coop.player_call = 1;
        cyc_mod_cpu_regs r = *regs;
        if (player) {
            // Bank 14 is selected first through the game's own routine, which takes the number in
            // A. The registers are then reset so that the player routine starts from the caller's
            // values.
            r.a = 14;
            ok = cyc_mod_call(VL2_COOP_BANK_SELECT, &r);
            r = *regs;
        }
        if (ok) ok = cyc_mod_call(address, &r);
    }
    if (!ok) {
        // On failure the hooks come back, the scope is dropped and nothing is copied out, so the
        // caller finds RAM as it was and exit 0.
        g_coop.player_call = saved_call;
        vl2_coop_controller_hooks(0);
        cyc_mod_isolate_end();
        return false;
    }
    vl2_coop_stop_observe(centre);
    if (player) {
        // The routine also runs for a dead seat, whose explosion objects still move. These values
        // keep it dead and hidden whatever the run wrote, and being set inside the scope they are
        // copied out with the rest.
        if (!alive(C.current)) {
            poke(0x2C, 0);
            poke(0x6C0, 0);
            poke(0x420, 0);
            poke(0x4B, 255);
        }
        // Done before $37 is read as the exit, so the caller sees whatever the test leaves there.
        if (ram(0x37) == 3) vl2_coop_fall_test();
    }
    *exit = ram(0x37);
    g_coop.player_call = saved_call;
    vl2_coop_controller_hooks(0);

    // Everything to be kept has to be read before the scope ends: the personal values, the sound
    // queue and the new bubbles.
    u8 personal[VL2_COOP_VALUES];
    const int count = vl2_coop_address_count();
    for (int k = 0; k < count; ++k) personal[k] = ram(vl2_coop_address_at(k));
    const u8 end = ram(0x66);
    u8 queue[16];
    std::memcpy(queue, cyc_cpu_ram() + 0x580, 16);

    u32 bubbles = 0;
    if (player)
        for (int i = 0; i < 16; ++i) {
            const u8 flags = ram(static_cast<u16>(0x430 + i));
            // A type 14 object whose bit 7 was clear before and is set now was created by this
            // run.
            if (!(flags_before[i] & 0x80) && (flags & 0x80) && ram(static_cast<u16>(0x410 + i)) == 14)
                bubbles |= 1u << i;
            // A type 19 object whose counter rose by exactly one, wrapping from 255 to 0, was
            // stepped on. Only a mark is kept here; finish() adds the step to the real object.
            if ((flags & 0x80) && ram(static_cast<u16>(0x410 + i)) == 19 &&
                ram(static_cast<u16>(0x4F0 + i)) == static_cast<u8>(counters_before[i] + 1))
                g_coop.stand_triggers |= 1u << i;
        }
    if (bubbles) {
        // The new objects exist only inside the scope, so a full image is taken first and the
        // bubbles are copied from it into real RAM afterwards.
        u8 image[2048];
        vl2_coop_snapshot(image);
        cyc_mod_isolate_end();
        for (int i = 0; i < 16; ++i)
            if (bubbles >> i & 1) {
                vl2_brask_forget_drop(16 + i);
                vl2_coop_commit_bubble(i, image);
            }
    } else {
        cyc_mod_isolate_end();
    }
    for (int k = 0; k < count; ++k) {
        const u16 a = vl2_coop_address_at(k);
        if (!skipped(a)) poke(a, personal[k]);
    }
    const u8 now = ram(0x66);
    // Only sounds added by the run are appended: with $66 at 2 before and 4 after, entries 2 and 3
    // are copied. If the run shortened the queue, or the count is above 16, the real queue is left
    // alone.
    if (end <= 16 && end >= now) {
        for (u8 i = now; i < end; ++i) poke(static_cast<u16>(0x580 + i), queue[i]);
        poke(0x66, end);
    }
    return true;
}

// ---- Dispatch ------------------------------------------------------------------------

namespace {

// Builds both seats from the values the game has just set up, then leaves seat 0 loaded as anchor.
// Recording the stage in start_stage is what stops the dispatcher from running this again on the
// next frame.
void setup_stage() {
    const u8 stage = ram(0x2A);
    const bool same_stage = stage == C.start_stage;
    // The values $9C to $A6 carry over when the same stage restarts, and between late stages: from
    // 8 to 9 they are kept, from 7 to 8 they are not.
    const bool keep = (same_stage && C.restarting) || (!same_stage && C.start_stage > 7 && stage > 8);
    const bool same = same_stage && C.restarting;
    // The old records are copied because the loop below overwrites them while still needing their
    // kept values and buttons.
    vl2_coop_player copied[2];
    std::memcpy(copied, C.seat, sizeof copied);
    const int count = vl2_coop_address_count();
    u8 templ[VL2_COOP_VALUES];
    for (int k = 0; k < count; ++k) templ[k] = ram(vl2_coop_address_at(k));
    C.current = 0;
    C.anchor = 0;
    u8 safe_screen = 0, safe_x = 0, safe_y = 0;
    // Asked while RAM still holds the game's own start position. Without a result, seat 1 starts
    // on the same spot as seat 0.
    const bool safe = vl2_coop_safe_position(&safe_screen, &safe_x, &safe_y);
    for (int seat = 0; seat < 2; ++seat) {
        C.current = static_cast<u8>(seat);
        // Each seat starts from the same template, so changes made while preparing seat 0 do not
        // leak into seat 1.
        for (int k = 0; k < count; ++k) {
            const u16 a = vl2_coop_address_at(k);
            if (!skipped(a)) poke(a, templ[k]);
        }
        vl2_coop_clear_combat(seat);
        if (seat == 1 && safe) {
            poke(0x440, safe_screen);
            poke(0x460, safe_x);
            poke(0x4A0, safe_y);
        }
        if (keep) {
            if (same) poke(0xA9, 0);
            // vl2_coop_index counts from 1 and keeps 0 for addresses that are not personal, hence
            // the - 1.
            for (u16 a = 0x9C; a <= 0xA6; ++a) poke(a, copied[seat].values[vl2_coop_index(a) - 1]);
        }
        // flasks_valid is still 0 before the first setup, when the old records hold no count; both
        // seats then take the one in RAM.
        if (g_coop.separate_flasks && C.flasks_valid) poke(0xA7, copied[seat].values[vl2_coop_index(0xA7) - 1]);
        poke(0x6C0, 28);
        poke(0x4B, 0);
        // C.current has to name the seat by now, because vl2_coop_native_chr files tile writes
        // under it.
        vl2_weapons_refresh_graphics();
        vl2_coop_player &p = C.seat[seat];
        p.dead = p.explode = p.explode_timer = p.death_state = p.teleport = p.revived = 0;
        p.land_state = p.land_35 = p.land_type = 0;
        p.teleport_y = p.teleport_target = 0;
        // Buttons held across the stage start are treated as already seen, so they do not fire at
        // once.
        p.held = p.previous = copied[seat].held;
        vl2_coop_store_seat(seat);
        if (seat == 0)
            for (int i = 0; i < 256; ++i) p.tiles[i] = vl2_tp_native_byte(0x900 + i);
    }
    C.current = 0;
    vl2_coop_load_seat(0);
    C.started = 1;
    C.flasks_valid = 1;
    C.scene_active = 0;
    C.start_stage = stage;
    C.checkpoint = ram(0xB0);
    C.transport = C.arrival_pending = C.revive_pending = C.wiping = C.restarting = 0;
    vl2_coop_view_reset();
    C.handed_off = 0;
    C.follow = C.waiting = 0;
    C.withdrawn = 0;
    std::memset(C.select_hold, 0, 2);
    std::memset(C.select_armed, 0, 2);
    std::memset(C.select_previous, 0, 2);
    C.ai_depth = C.ai_active = C.ai_seat = 0;
}

// Notes the seats that have beamed out completely (state 2) and are due back. Withdrawn seats and
// seats waiting at an exit stay away until something else brings them in.
void mark_arrivals() {
    for (int s = 0; s < 2; ++s)
        if (in_transport(s) && !(C.withdrawn >> s & 1) && !(C.waiting >> s & 1) && C.seat[s].teleport == 2)
            C.arrival_pending |= static_cast<u8>(1 << s);
}

// Step 14 of a frame with a partner run: stand counters, the anchor back,
// item contacts, the time stop and the slide context.
void finish() {
    for (int i = 0; i < 16; ++i) {
        const u16 flags = static_cast<u16>(0x430 + i), type = static_cast<u16>(0x410 + i);
        // Runs after RAM has been restored, since an earlier step would be wiped out. The object
        // is checked again because it may be gone, and the mask allows one added step per object
        // and frame.
        if ((g_coop.stand_triggers >> i & 1) && (ram(flags) & 0x80) && ram(type) == 19)
            poke(static_cast<u16>(0x4F0 + i), static_cast<u8>(ram(static_cast<u16>(0x4F0 + i)) + 1));
    }
    g_coop.inside = 0;
    g_coop.stand_triggers = 0;
    // The selections below depend on the current seat, so the anchor has to be back first.
    C.current = C.anchor;
    for (int b = 2; b <= 4; ++b)
        if (g_coop.item_contacts >> b & 1) {
            const u16 a = static_cast<u16>(0x4E0 + b);
            poke(a, static_cast<u8>(ram(a) | 0x80));
        }
    g_coop.item_contacts = 0;
    vl2_coop_stop_restore();
    vl2_coop_stop_controller();
    vl2_slide_select_context();
}

// Out means unable to play on: dead, or withdrawn and not already on the way back (states 3 and
// 4). When both seats are out the dispatcher starts the wipe.
bool seat_out(int s) {
    return C.seat[s].dead || ((C.withdrawn >> s & 1) && C.seat[s].teleport != 3 && C.seat[s].teleport != 4);
}

}  // namespace

// Runs the partner's frame around the anchor's. The result is 2 while the game holds the players
// still, 1 when a wait, a handoff, a wipe or a dead anchor takes the place of the normal course,
// and 0 otherwise.
int vl2_coop_dispatch() {
    if (!g_coop.on || C.ai_active || g_coop.inside || cyc_mod_isolated() || vl2_coop_menu_active()) return 0;
    vl2_coop_build_addresses();
    const bool anchor_dead = C.started && C.seat[C.anchor].dead;
    if (C.started && C.wiping && !C.restarting) return 0;
    // With a dead anchor these values say nothing about the partner, who must go on playing, so
    // the tests are passed over.
    if (!anchor_dead) {
        const u8 state = ram(0x2C);
        // Setting up needs state 3 or more; once started, state 2 is accepted as well.
        const u8 lower = C.started ? 2 : 3;
        if (state < lower || state > 10 || (ram(0xAA) & 4) || ram(0x37)) return 0;
    }
    if (!C.started || ram(0x2A) != C.start_stage) setup_stage();
    if (vl2_coop_freeze()) {
        C.scene_active = 0;
        mark_arrivals();
        for (int s = 0; s < 2; ++s) {
            // Presses made during the freeze are used up here, so none of them takes effect when
            // play resumes.
            C.seat[s].previous = C.seat[s].held;
            vl2_coop_set_value(s, 0x27, 0);
        }
        poke(0x23, 0);
        poke(0x27, 0);
        poke(0x25, 0);
        return 2;
    }
    vl2_coop_carry_followers();
    C.follow = 0;
    if (vl2_coop_update_waiting()) return 1;
    // An anchor that waits at an exit and has already vanished gives the camera to the seat still
    // playing.
    if ((C.waiting >> C.anchor & 1) && C.seat[C.anchor].teleport == 2) vl2_coop_change_anchor(C.anchor ^ 1);
    int stop = 0;
    for (int s = 0; s < 2; ++s) {
        const vl2_coop_player &p = C.seat[s];
        // A request needs weapon 6, something left in $A1, a fresh press of bit 1 and slot 2 free.
        // It has to be tested before the partner's previous buttons are updated further down, or
        // its press would no longer look fresh.
        if (!p.dead && !in_transport(s) && !(C.withdrawn >> s & 1) && vl2_coop_value(s, 0xA9) == 6 &&
            vl2_coop_value(s, 0xA1) != 0 && (p.held & 2) && !(p.previous & 2) && !(vl2_coop_value(s, 0x422) & 0x80))
            stop |= 1 << s;
    }
    vl2_coop_stop_request(stop);
    mark_arrivals();

    const int p = C.anchor ^ 1;
    u8 snapshot[2048];
    // The whole RAM with the anchor's values; everything the partner's run does is undone from
    // this copy.
    vl2_coop_snapshot(snapshot);
    cyc_mod_cpu_regs regs{};
    cyc_mod_regs(&regs);
    g_coop.stand_triggers = 0;
    // Keeps the other entries, which test this flag, from acting on the partner's temporarily
    // loaded values. finish() clears it on success and failure alike.
    g_coop.inside = 1;
    C.current = static_cast<u8>(p);
    vl2_coop_load_seat(p);
    vl2_coop_player &partner = C.seat[p];
    poke(0x23, partner.held);
    poke(0x25, partner.previous);
    // Only newly pressed buttons: held $03 with previous $01 gives $02.
    poke(0x27, static_cast<u8>(partner.held & ~partner.previous));
    partner.previous = partner.held;
    vl2_coop_stop_controller();
    vl2_slide_select_context();

    int handoff = 0, handoff_seat = -1;
    u8 exit = 0;
    bool failed = false;
    // A seat in transport gets no run here; its beam is moved by the drawing pass.
    if (!in_transport(p)) {
        int slide_took = 0;
        if (alive(p)) {
            vl2_weapons_dispatch();
            vl2_coop_stop_controller();
            if (vl2_bp_player_feature(1)) vl2_charge_dispatch();
            // When the slide has taken the frame, the player routine is not run as well, which
            // would move the seat twice.
            if (vl2_bp_player_feature(0)) slide_took = vl2_slide_dispatch();
        }
        if (vl2_brask_available() && ram(0xA9) == 0 && !vl2_brask_shot_available())
            poke(0x27, static_cast<u8>(ram(0x27) & ~2));
        if (!slide_took) failed = !vl2_coop_player_call(VL2_COOP_PLAYER_ROUTINE, &regs, false, &exit);
        if (!failed) {
            if (vl2_bp_player_feature(0)) vl2_slide_after_run();
            if (vl2_bp_player_feature(1)) vl2_charge_after_run();
            if (exit == 0) vl2_coop_tether(p);
        }
    }
    // Only a living seat under normal control may leave the section. Without wait_both it takes
    // the camera along at once; otherwise vl2_coop_wait_for_partner decides, and 0 from it means
    // go on now with the seat it names.
    if (!failed && alive(p) && !in_transport(p) && partner.teleport == 0 && vl2_coop_section_exit(exit, ram(0x440))) {
        if (!g_coop.wait_both) {
            handoff = 1;
            handoff_seat = p;
        } else {
            int out = -1;
            if (!vl2_coop_wait_for_partner(p, exit, &out)) {
                handoff = 1;
                handoff_seat = out;
            }
        }
    }
    if (!failed && !handoff && !in_transport(p) && !(partner.dead && partner.explode_timer == 0) &&
        (vl2_world_ready() || vl2_world_init())) {
        // The address is read from the game's own code, low byte first, so bytes $34 $12 would
        // mean $1234. The second isolated call then runs with the camera centred on the partner,
        // who may be far from the anchor's view.
        const u16 routine = static_cast<u16>(vl2_world_prg_byte(14, 0x8188) | vl2_world_prg_byte(14, 0x8189) << 8);
        u8 unused = 0;
        failed = !vl2_coop_player_call(routine, &regs, true, &unused);
    }
    if (failed) {
        ++C.failures;
        // The partner's record is stored only on success, so a failed run leaves it without
        // half-finished values.
        vl2_coop_restore_ram(snapshot, true);
    } else {
        u32 bubbles = 0;
        // Bubbles are looked for again, because the restore below also removes those that the
        // isolated call had already put into RAM.
        for (int i = 0; i < 16; ++i)
            if (!(snapshot[0x430 + i] & 0x80) && (ram(static_cast<u16>(0x430 + i)) & 0x80) &&
                ram(static_cast<u16>(0x410 + i)) == 14)
                bubbles |= 1u << i;
        u8 image[2048];
        vl2_coop_snapshot(image);
        // Stored before the restore, as the partner's new values exist only in RAM at this point.
        vl2_coop_store_seat(p);
        ++C.updates;
        vl2_coop_restore_ram(snapshot, true);
        for (int i = 0; i < 16; ++i)
            if (bubbles >> i & 1) vl2_coop_commit_bubble(i, image);
    }
    finish();
    cyc_mod_set_regs(&regs);
    if (seat_out(0) && seat_out(1)) {
        vl2_coop_enter_wipe();
        return 1;
    }
    if (!handoff) return C.seat[C.anchor].dead ? 1 : 0;
    // RAM holds the anchor again after the restore, so it is saved before another seat takes over.
    vl2_coop_store_seat(C.anchor);
    if (handoff_seat == p) {
        vl2_coop_change_anchor(p);
        vl2_coop_scene_camera(ram(0x440) * 256);
        poke(0x37, exit);
    } else if (handoff_seat == 0 || handoff_seat == 1) {
        // The named seat is not the one that ran, so its values are loaded first, and the exit
        // comes from the kind recorded when it began to wait.
        vl2_coop_load_seat(handoff_seat);
        vl2_coop_change_anchor(handoff_seat);
        vl2_coop_scene_camera(ram(0x440) * 256);
        poke(0x37, C.wait_kind[handoff_seat]);
    }
    // Tells vl2_coop_after_run that the exit in $37 is already settled, so it is not tested a
    // second time.
    C.handed_off = 1;
    return 1;
}

void vl2_coop_after_run() {
    if (!g_coop.on || !C.started || C.wiping || C.ai_active || g_coop.inside || cyc_mod_isolated() ||
        C.seat[C.anchor].dead)
        return;
    vl2_coop_stop_observe(0);
    vl2_coop_stop_restore();
    if (C.handed_off) {
        // The mark lasts for one after-run only.
        C.handed_off = 0;
    } else if (g_coop.wait_both && vl2_coop_section_exit(ram(0x37), ram(0x440))) {
        int out = -1;
        if (vl2_coop_wait_for_partner(C.anchor, ram(0x37), &out)) {
            // The anchor has reached an exit but must wait, so the exit is withdrawn and the game
            // stays in this section.
            poke(0x37, 0);
        } else if (out == (C.anchor ^ 1)) {
            // The partner is the one to lead on: the anchor is saved before the partner's values
            // replace it in RAM, and the camera is set from the new position.
            vl2_coop_store_seat(C.anchor);
            vl2_coop_load_seat(out);
            vl2_coop_change_anchor(out);
            vl2_coop_scene_camera(ram(0x440) * 256);
            poke(0x37, C.wait_kind[out]);
        }
    }
    if (!(C.waiting >> C.anchor & 1)) vl2_coop_tether(C.anchor);
    vl2_coop_store_seat(C.anchor);
}

void vl2_coop_tick() {
    if (!g_coop.on || !C.started || C.ai_active || vl2_coop_menu_active()) return;
    vl2_coop_stop_tick();
    for (int s = 0; s < 2; ++s) {
        vl2_coop_player &p = C.seat[s];
        // Counts in every state that gets here, wipes included, so an explosion always runs out.
        // At 0 the seat's slots 2 to 15 are cleared, which removes the remaining pieces.
        if (p.explode_timer && --p.explode_timer == 0)
            for (u16 a = 0x422; a <= 0x42F; ++a) vl2_coop_set_value(s, a, 0);
    }
    if (C.wiping || C.scene_active) return;
    const int p = C.anchor ^ 1;
    u8 snapshot[2048];
    // The partner's frame-end steps work on RAM, so its values are loaded, stored again and the
    // anchor's RAM put back, as in the dispatcher.
    vl2_coop_snapshot(snapshot);
    vl2_coop_load_seat(p);
    if (!in_transport(p)) {
        if (vl2_bp_player_feature(0)) vl2_slide_frame_end();
        if (vl2_bp_player_feature(1)) vl2_charge_frame_end();
    }
    vl2_coop_store_seat(p);
    vl2_coop_restore_ram(snapshot, true);
    C.current = C.anchor;
    vl2_slide_select_context();
    if (vl2_bp_pass_done() && vl2_scene_get() == 1) {
        // A dead anchor gives the camera to a living partner here, after the game's pass is done,
        // and not in the middle of it.
        if (C.seat[C.anchor].dead && alive(p) && !in_transport(p)) vl2_coop_change_anchor(p);
        if (alive(C.anchor)) vl2_coop_store_seat(C.anchor);
    }
    vl2_coop_tick_seats();
}

// ---- Input -----------------------------------------------------------------------------

namespace {

// Mirrors the byte so that bit 0 becomes bit 7: $03 turns into $C0. The seat input has the
// opposite bit order to the button bytes used here.
u8 reverse_bits(u8 v) {
    u8 r = 0;
    for (int i = 0; i < 8; ++i)
        if (v >> i & 1) r |= static_cast<u8>(0x80 >> i);
    return r;
}

}  // namespace

void vl2_coop_input(void *, u8 *pads) {
    // Done even with co-op off, so the held bytes are current when it is switched on. Input seats
    // count from 1.
    for (int s = 0; s < 2; ++s) C.seat[s].held = reverse_bits(nes_input_seat(s + 1));
    if (!g_coop.on) return;
    const bool menu = vl2_coop_menu_active();
    if (C.scene_active || menu)
        for (int s = 0; s < 2; ++s) {
            C.select_hold[s] = 0;
            C.select_armed[s] = 0;
            // Taking over the present state of bit 2 means that a button held through a scene or
            // menu is not seen as a new press afterwards.
            C.select_previous[s] = C.seat[s].held >> 2 & 1;
        }
    const u8 saved = C.current;
    for (int s = 0; s < 2; ++s) {
        C.current = static_cast<u8>(s);
        const u8 state = vl2_coop_read(s, 0x2C);
        // Weapon input is kept only while the seat can really act: in play, states 3 to 10, no
        // exit pending and nothing holding the players. Otherwise the read is told to discard it.
        const bool keep = C.started && !C.scene_active && !C.wiping && !menu && !in_transport(s) && alive(s) &&
                          state >= 3 && state <= 10 && ram(0x37) == 0 && !vl2_coop_stop_blocks() &&
                          !vl2_coop_freeze() && vl2_scene_get() == 1;
        vl2_weapons_read_input(s, !keep);
    }
    C.current = saved;
    if (!pads) return;
    if (vl2_scene_get() == 0) return;  // the game reads pad 1 as it is
    if (C.wiping)
        pads[0] = static_cast<u8>(pads[0] | pads[1]);
    else
        pads[0] = pads[C.anchor & 1];
}

// ---- Queries ----------------------------------------------------------------------------

int vl2_coop_enabled() { return g_coop.on; }
int vl2_coop_seat() { return g_coop.on ? C.current : 0; }
// While a scene runs, the stage recorded at setup is reported in place of $2A.
int vl2_coop_world_stage() { return g_coop.on && C.started && C.scene_active ? C.start_stage : ram(0x2A); }
int vl2_coop_scene_active() { return g_coop.on && C.scene_active; }
// The roster bit swaps the two: with roster 1, seat 0 gets character 1 and seat 1 gets 0.
int vl2_coop_character(int seat) { return (seat & 1) ^ g_coop.roster; }

int vl2_coop_view_present(int seat) {
    if (!g_coop.on || !C.started || seat < 0 || seat > 1) return 0;
    const vl2_coop_player &p = C.seat[seat];
    if (p.dead || p.teleport == 2) return 0;
    if (p.teleport == 1 || p.teleport == 3 || p.teleport == 4) return 1;
    // In transport with state 0 the seat has no beam on screen yet, so it counts as absent.
    if (in_transport(seat) || (C.withdrawn >> seat & 1)) return 0;
    return vl2_coop_value(seat, 0x420) >> 7;
}

int vl2_coop_camera_seat(int seat) {
    if (!C.started || seat < 0 || seat > 1) return seat;
    if (C.wiping) return C.anchor;
    const vl2_coop_player &p = C.seat[seat];
    // A dead or absent seat borrows the other seat's camera, unless that one is dead as well.
    if (p.dead || (in_transport(seat) && (p.teleport == 0 || p.teleport == 2)))
        return C.seat[seat ^ 1].dead ? seat : seat ^ 1;
    return seat;
}

int vl2_coop_render_x(int seat, int scroll, int mode) {
    if (seat < 0 || seat > 1) return 0;
    const int x = vl2_coop_read(seat, 0x440) * 256 + vl2_coop_read(seat, 0x460);
    const bool with_anchor = seat == C.anchor || (C.follow >> seat & 1);
    // In the even nonzero modes the anchor and a following seat are placed within 256 pixels right
    // of the scroll. With x 784 and scroll 896 the difference -112 wraps to 144, giving 1040.
    if (with_anchor && mode != 0 && mode % 2 == 0) return scroll + ((x - scroll) & 255);
    return x;
}

// Centres the shared view on the weighted mean of the seats and clamps it to the limits. A seat in
// its beam counts by its height, so the view glides instead of jumping. With x 1000 at weight 256
// and x 1300 at weight 128 the mean is 1100, and a width of 400 gives left 900.
int vl2_coop_shared_left(int fallback, int width, int min, int max) {
    if (!g_coop.on || g_coop.independent || !C.started) return fallback;
    long sum = 0, weights = 0;
    const int scroll = ram(0x1F) | ram(0x20) << 8;
    for (int s = 0; s < 2; ++s) {
        const vl2_coop_player &p = C.seat[s];
        int w = 256;
        if (p.dead || p.teleport == 2) w = 0;
        else if (p.teleport == 1 || p.teleport == 3) {
            const int y = p.teleport_y > 0 ? p.teleport_y : 0;
            // At y 80 with target 160 the weight is 128. It is capped at 256, and a target of 0
            // gives no weight, which also avoids the division.
            w = p.teleport_target > 0 ? (y * 256 / p.teleport_target < 256 ? y * 256 / p.teleport_target : 256) : 0;
        } else if (p.teleport == 0 && in_transport(s)) w = 0;
        sum += static_cast<long>(w) * vl2_coop_render_x(s, scroll, ram(0x37));
        weights += w;
    }
    if (!weights) return fallback;
    // The region is narrower than the view, so it is centred: limits 0 and 256 with width 400 give
    // -72.
    if (max - min < width) return min + (max - min - width) / 2;
    long left = sum / weights - width / 2;
    if (left < min) left = min;
    if (left > max - width) left = max - width;
    return static_cast<int>(left);
}

// Personal addresses come from the seat's record once a stage has started; all others, and a
// shared $A7, come from RAM. Bad seats and addresses past the 2 KB read as 0.
u8 vl2_coop_read(int seat, u32 address) {
    if (address >= 2048 || seat < 0 || seat > 1) return 0;
    const u16 a = static_cast<u16>(address);
    if (C.started && vl2_coop_index(a) && !skipped(a)) return vl2_coop_value(seat, a);
    return ram(a);
}

// Bytes $900 to $9FF are tiles $90 to $9F at 16 bytes each. They are kept per seat for the drawing
// code, and the result is 1 when the write belongs to the seat that is not the anchor.
int vl2_coop_native_chr(u32 index, u8 value) {
    if (!g_coop.on || index < 0x900 || index > 0x9FF) return 0;
    C.seat[C.current & 1].tiles[index - 0x900] = value;
    return C.current != C.anchor;
}

u32 vl2_coop_color(int seat, int row, int entry, u32 flags) {
    const bool valid = seat == 0 || seat == 1;
    // The flags are tried in a fixed order, $80, $40, $10 and then $08, so the first one set
    // decides.
    if (flags & (0x80 | 0x40 | 0x10 | 0x08)) {
        u32 colours[3] = {0, 0, 0};
        int weapon = 0, charge = 0;
        if (valid) {
            weapon = vl2_coop_read(seat, 0xA9);
            for (int i = 0; i < 3; ++i)
                colours[i] = cyc_render_color_value(vl2_coop_read(seat, static_cast<u32>(0x367 + i)));
            if (flags & (0x40 | 0x08)) charge = vl2_charge_counter_for(seat);
        }
        if (flags & 0x80) {
            u32 defaults[3];
            // Sprite colours start at entry 16 with four per row, so row 2 gives entries 25, 26
            // and 27.
            for (int i = 0; i < 3; ++i) defaults[i] = cyc_render_color(static_cast<u32>(16 + 4 * row + i + 1));
            return vl2_brask_pickup_color(entry, 0, (flags & 0x40) != 0, defaults);
        }
        if (flags & 0x40) return vl2_brask_head_color(row, entry, weapon != 0, charge, colours);
        if (flags & 0x10) return vl2_brask_effect_color(row, entry);
        return vl2_brask_color_values(row, entry, weapon != 0, charge, colours);
    }
    // Only colours 1 to 3 of row 0 differ between the seats, read from $367 to $369; the rest come
    // from the common palette.
    if (row != 0 || entry == 0 || !valid) return cyc_render_color(static_cast<u32>(16 + 4 * row + entry));
    return cyc_render_color_value(vl2_coop_read(seat, static_cast<u32>(0x366 + entry)));
}

int vl2_coop_view_mode() { return g_coop.view; }
int vl2_coop_independent() { return g_coop.independent; }
int vl2_coop_roster() { return g_coop.roster; }
int vl2_coop_wait_both() { return g_coop.wait_both; }
int vl2_coop_separate_flasks() { return g_coop.separate_flasks; }
int vl2_coop_simulation_width() { return g_coop.independent ? 256 : vl2_net_simulation_width(cyc_video_width()); }
int vl2_coop_busy() { return g_coop.on && C.ai_active; }

// ---- Menu operations -----------------------------------------------------------------------

int vl2_coop_menu_ready(int seat) {
    if (seat < 0 || seat > 1) return 0;
    if (!g_coop.on || !C.started || C.wiping || C.ai_active || C.scene_active || g_coop.inside) return 0;
    if (C.seat[seat].dead || in_transport(seat) || vl2_scene_get() != 1) return 0;
    if (ram(0x37) || (ram(0xAA) & 4) || vl2_coop_freeze() || ram(0xB1) == 255 || ram(0xBD)) return 0;
    const u8 state = vl2_coop_read(seat, 0x2C);
    return state >= 3 && state <= 10 && vl2_coop_read(seat, 0x6C0) != 0;
}

int vl2_coop_menu_select(int seat, int weapon) {
    if (weapon < 0 || weapon > 11 || !vl2_coop_menu_ready(seat)) return 0;
    // Ownership bits: weapons 1 to 8 are bits 0 to 7 of $9A and weapons 9 to 11 are bits 0 to 2 of
    // $9B, so weapon 10 is bit 1. Weapon 0 needs none.
    if (weapon >= 1 && weapon <= 8 && !(ram(0x9A) >> (weapon - 1) & 1)) return 0;
    if (weapon >= 9 && !(ram(0x9B) >> (weapon - 9) & 1)) return 0;
    if (vl2_coop_read(seat, 0xA9) == weapon) return 1;
    if (!vl2_world_ready() && !vl2_world_init()) return 0;
    u8 snapshot[2048];
    vl2_coop_snapshot(snapshot);
    vl2_ws_precompose();
    const u8 current = C.current;
    vl2_coop_load_seat(seat);
    vl2_coop_clear_combat(seat);
    poke(0xA9, static_cast<u8>(weapon));
    const int result = vl2_weapons_refresh_graphics();
    vl2_coop_store_seat(seat);
    vl2_coop_restore_ram(snapshot, false);
    C.current = current;
    // The restore has put the old weapon back into RAM, so the current seat is loaded again from
    // its changed record.
    if (seat == current) vl2_coop_load_seat(seat);
    return result;
}

int vl2_coop_menu_flask(int seat) {
    if (!vl2_coop_menu_ready(seat)) return 0;
    const u8 count = g_coop.separate_flasks ? vl2_coop_read(seat, 0xA7) : ram(0xA7);
    // 28 is full, so nothing is used up at full health.
    if (count == 0 || vl2_coop_read(seat, 0x6C0) > 27) return 0;
    if (g_coop.separate_flasks) {
        vl2_coop_set_value(seat, 0xA7, static_cast<u8>(count - 1));
        // The other seat's values are not in RAM, so changing its record is enough; writing RAM
        // here would alter the current seat.
        if (seat != C.current) {
            vl2_coop_set_value(seat, 0x6C0, 28);
            return 1;
        }
    }
    poke(0xA7, static_cast<u8>(count - 1));
    vl2_coop_set_value(seat, 0x6C0, 28);
    // The current seat lives in both places, and a record changed alone would be overwritten by
    // the next store.
    if (seat == C.current) poke(0x6C0, 28);
    return 1;
}

void vl2_coop_menu_resume() {
    for (int s = 0; s < 2; ++s) {
        vl2_coop_player &p = C.seat[s];
        // Buttons used to close the menu are marked as seen for both seats and in RAM, and pending
        // weapon input is dropped, so none of it reaches the game.
        p.previous = p.held;
        vl2_coop_set_value(s, 0x27, 0);
        vl2_coop_set_value(s, 0x25, p.held);
        vl2_weapons_clear_pending(s);
    }
    poke(0x23, 0);
    poke(0x25, 0);
    poke(0x27, 0);
}

// ---- JSON --------------------------------------------------------------------------------

namespace {

int x_of(int seat, int slot) {
    return vl2_coop_read(seat, static_cast<u32>(0x440 + slot)) * 256 + vl2_coop_read(seat, static_cast<u32>(0x460 + slot));
}
int rd(int seat, u32 address) { return vl2_coop_read(seat, address); }
unsigned long long ull(u64 v) { return static_cast<unsigned long long>(v); }

int ammo(int seat) {
    const int w = rd(seat, 0xA9);
    // Weapon 1 is at $9C and weapon 11 at $A6; weapon 0 has no count and reports 0.
    return w == 0 || w > 11 ? 0 : rd(seat, static_cast<u32>(0x9B + w));
}

}  // namespace

size_t vl2_coop_json(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const int started = C.started;
    int shots = 0;
    for (int s = 2; s <= 15; ++s)
        if (rd(1, static_cast<u32>(0x420 + s)) & 0x80) ++shots;
    int shot[4] = {0, 0, 0, 0};
    // Reports the highest active slot from 9 down to 2, or zeros when there is none.
    for (int s = 9; s >= 2; --s)
        if (rd(1, static_cast<u32>(0x420 + s)) & 0x80) {
            shot[0] = rd(1, static_cast<u32>(0x420 + s));
            shot[1] = x_of(1, s);
            shot[2] = rd(1, static_cast<u32>(0x4A0 + s));
            shot[3] = rd(1, static_cast<u32>(0x590 + s));
            break;
        }
    auto alive_json = [&](int s) { return started && !C.seat[s].dead ? 1 : 0; };
    const int n1 = std::snprintf(
        buffer, size,
        "\"coop\":{\"on\":%d,\"updates\":%llu,\"failures\":%llu,\"p2\":[%d,%d,%d,%d],\"charge\":%d,\"shots\":%d,"
        "\"weapon\":%d,\"palette\":[%d,%d,%d],\"anchor\":%d,\"alive\":[%d,%d],\"hp\":[%d,%d],\"weapons\":[%d,%d],"
        "\"ammo\":[%d,%d],\"held\":[%d,%d],\"charges\":[%d,%d],\"checkpoint\":%d,\"wiping\":%d,\"deaths\":[%llu,%llu],"
        "\"revivals\":[%llu,%llu],\"handoffs\":%llu,\"wipes\":%llu,\"contacts\":[%llu,%llu],\"hits\":[%llu,%llu],"
        "\"pickups\":[%llu,%llu],\"kills\":[%llu,%llu],\"p2_shot\":[%d,%d,%d,%d],\"transport\":%d,"
        "\"arrivals\":[%llu,%llu]}",
        g_coop.on, ull(C.updates), ull(C.failures), x_of(1, 0), rd(1, 0x4A0), rd(1, 0x6C0), rd(1, 0x2C),
        vl2_charge_counter_for(1), shots, rd(1, 0xA9), rd(1, 0x367), rd(1, 0x368), rd(1, 0x369), C.anchor,
        alive_json(0), alive_json(1), rd(0, 0x6C0), rd(1, 0x6C0), rd(0, 0xA9), rd(1, 0xA9), ammo(0), ammo(1),
        C.seat[0].held, C.seat[1].held, vl2_charge_counter_for(0), vl2_charge_counter_for(1), C.checkpoint, C.wiping,
        ull(C.deaths[0]), ull(C.deaths[1]), ull(C.revivals[0]), ull(C.revivals[1]), ull(C.handoffs), ull(C.wipes),
        ull(C.contacts[0]), ull(C.contacts[1]), ull(C.hits[0]), ull(C.hits[1]), ull(C.pickups[0]),
        ull(C.pickups[1]), ull(C.kills[0]), ull(C.kills[1]), shot[0], shot[1], shot[2], shot[3], C.transport,
        ull(C.arrivals[0]), ull(C.arrivals[1]));
    if (n1 < 1) return 0;
    // Cut short: the text that fits is size - 1 characters plus the terminator, and the second
    // part is not tried.
    if (static_cast<size_t>(n1) >= size) return size - 1;
    auto present = [&](int s) {
        return started && !C.seat[s].dead && !in_transport(s) && (rd(s, 0x420) & 0x80) ? 1 : 0;
    };
    const bool separate = started && g_coop.separate_flasks;
    // The second part starts on the first part's closing brace and overwrites it, so both form one
    // object.
    const size_t at = static_cast<size_t>(n1) - 1;
    const int n2 = std::snprintf(
        buffer + at, size - at,
        ",\"positions\":[[%d,%d],[%d,%d]],\"ai\":[%d,%d,%d],\"scene_active\":%d,\"teleport\":[[%d,%d,%d],[%d,%d,%d]],"
        "\"withdrawn\":%d,\"select_hold\":[%d,%d],\"select_armed\":[%d,%d],\"withdrawals\":[%llu,%llu],"
        "\"rejoins\":[%llu,%llu],\"present\":[%d,%d],\"wait_both\":%d,\"waiting\":%d,\"follow\":%d,"
        "\"separate_flasks\":%d,\"flasks\":[%d,%d]}",
        x_of(0, 0), rd(0, 0x4A0), x_of(1, 0), rd(1, 0x4A0), C.ai_active, C.ai_seat, C.ai_depth, C.scene_active,
        C.seat[0].teleport, C.seat[0].teleport_y, C.seat[0].teleport_target, C.seat[1].teleport,
        C.seat[1].teleport_y, C.seat[1].teleport_target, C.withdrawn, C.select_hold[0], C.select_hold[1],
        C.select_armed[0], C.select_armed[1], ull(C.withdrawals[0]), ull(C.withdrawals[1]), ull(C.rejoins[0]),
        ull(C.rejoins[1]), present(0), present(1), g_coop.wait_both, C.waiting, C.follow, g_coop.separate_flasks,
        separate ? rd(0, 0xA7) : ram(0xA7), separate ? rd(1, 0xA7) : ram(0xA7));
    if (n2 < 0) return at;
    const size_t total = at + static_cast<size_t>(n2);
    return total < size ? total : size - 1;
}
