// Stand-ins for the game mods not built yet. Each answers as its mod does
// while off: the five host-contract records carry their option rows and
// refuse every option ("[Mods] %s is not built yet"), site callbacks let the
// routine run (0), features report off and loads fail. The backports hub's
// registration registers co-op's sites and blocks, and its frame end runs
// co-op's tick, as the hub will. Each later mod removes its part.
#include "mods/game/vl2_standins.h"

#include <cstdio>
#include <string_view>

#include "cyc/cyc_mod.h"
#include "host/cyc_input.h"
#include "mods/game/vl2_coop.h"

namespace {

bool not_built(void *, const char *name, const char *) {
    std::fprintf(stderr, "[Mods] %s is not built yet\n", name ? name : "?");
    return false;
}
void nothing(void *) {}
void no_audio(void *, i16 *, size_t) {}
void no_input(void *, u8 *) {}
void hub_frame_end(void *) { vl2_coop_tick(); }

const cyc_host_option s_ws_opts[] = {
    {"--widescreen", 1, "fit | 16:9 | 21:9 | 32:9 | off: enable the widescreen mod at that aspect (overrides Mods)"},
    {"--widescreen-spawns", 1, "widened | classic: spawn across the wide view, or at the original 4:3 timing"},
    {"--widescreen-hud", 1, "edges | center: health bars at the screen edge or beside the playfield"},
    {"--no-flicker", 1,
     "on | off: No sprite flicker, every sprite part of a stage frame in a fixed priority at any width (overrides "
     "Mods; --widescreen implies on unless given)"},
    {"--widescreen-flicker", 1, "free | original: the same as --no-flicker on | off"},
    {"--noflicker-audit", 0,
     "compare each stock-width composed picture with the native one (the log's noflicker counters; probes)"},
    {"--widescreen-log", 1, "FILE: one JSON line per frame (the mod's state; probes)"},
    {"--widescreen-census", 1,
     "FILE: alive/spawned frames per enemy type at exit (works with the mod off: the stock baseline)"},
};

const cyc_host_option s_bp_opts[] = {
    {"--vl2bp-log", 1, "FILE: one JSON line per frame (the backports' state; probes)"},
    {"--vl2bp-chr-dump", 1, "FRAME:FILE: write CHR RAM after that frame (probes)"},
    {"--slide", 1, "on | off: the VL4 slide backport (overrides Mods; needs --vl4-rom)"},
    {"--charge", 1, "on | off: the VL4 charged blaster backport (overrides Mods; needs --vl4-rom)"},
    {"--vl2bp-scan", 1, "FRAME:FILE: write the stage's terrain classes after that frame (probes)"},
    {"--vl2bp-audio", 1,
     "on | off | nomute: VL4's sound effects overlay (default on; off, or on without taking the channel, for A/B "
     "probes)"},
    {"--vl4-rom", 1, "FILE: the Vorlen 4 (USA) image the backports read"},
    {"--vl2bp-toggle", 1,
     "FRAME:slide|charge|widescreen|noflicker:on|off: switch a mod at that frame's end (repeatable; mid-session "
     "probes)"},
};

const cyc_host_option s_brask_opts[] = {
    {"--brask-sheet", 1, "FILE: optional supported Brask PNG override (bundled by default)"},
    {"--brask-start", 1, "vorlen|brask: solo starting character; Select still swaps"},
    {"--brask", 1, "on|off: Brask with bundled graphics"},
    {"--brask-mode", 1, "vorlen|brask: normal reskin (default), or combined Brask abilities/drawbacks"},
};

const cyc_host_option s_weapons_opts[] = {
    {"--weapon-cycle", 1, "on|off: L/R cycles acquired weapons"},
};

const cyc_input_profile s_weapons_profile = {
    "vorlen-weapons-1", "Previous weapon (L)", "Next weapon (R)", "none", "none", "leftshoulder", "rightshoulder",
    {"none", "leftstick+rightstick", "none", "none", "none", "none", "none"}};

template <size_t N>
cyc_host_extras_table record(const cyc_host_option (&rows)[N]) {
    cyc_host_extras_table e{};
    e.options = rows;
    e.option_count = N;
    e.option = not_built;
    e.power_on = nothing;
    return e;
}

const cyc_host_extras_table s_ws = [] {
    cyc_host_extras_table e = record(s_ws_opts);
    e.frame_begin = e.frame_end = e.tcp_setup = e.state_loaded = nothing;
    return e;
}();
const cyc_host_extras_table s_bp = [] {
    cyc_host_extras_table e = record(s_bp_opts);
    e.frame_end = hub_frame_end;
    e.tcp_setup = e.state_loaded = nothing;
    e.audio_mix = no_audio;
    return e;
}();
const cyc_host_extras_table s_brask = [] {
    cyc_host_extras_table e = record(s_brask_opts);
    e.frame_end = e.state_loaded = nothing;
    return e;
}();
const cyc_host_extras_table s_weapons = [] {
    cyc_host_extras_table e = record(s_weapons_opts);
    e.frame_end = nothing;
    e.input = no_input;
    e.input_profile = &s_weapons_profile;
    return e;
}();
const cyc_host_extras_table s_coop_menu = [] {
    cyc_host_extras_table e{};
    e.power_on = nothing;
    e.input = no_input;
    return e;
}();

int s_scene = 0;
u32 s_cli = 0;
int s_world_ready = 0;
int s_net_locked = 0;

}  // namespace

const cyc_host_extras_table *vl2_ws_extras() { return &s_ws; }
const cyc_host_extras_table *vl2_bp_extras() { return &s_bp; }
const cyc_host_extras_table *vl2_brask_extras() { return &s_brask; }
const cyc_host_extras_table *vl2_weapons_extras() { return &s_weapons; }
const cyc_host_extras_table *vl2_coop_menu_extras() { return &s_coop_menu; }

void vl2_net_note_option(const char *name) {
    if (!name) return;
    const std::string_view n(name);
    if (n == "--coop" || n == "--coop-view" || n == "--coop-p1" || n == "--coop-wait-both" ||
        n == "--coop-separate-flasks")
        s_cli |= 1;
    else if (n == "--brask" || n == "--brask-mode")
        s_cli |= 2;
    else if (n == "--slide" || n == "--charge")
        s_cli |= 4;
    else if (n == "--weapon-cycle")
        s_cli |= 8;
    else if (n.rfind("--widescreen", 0) == 0 || n == "--no-flicker")
        s_cli |= 16;
    else if (n == "--vl2-slowdown")
        s_cli |= 32;
    else if (n == "--coop-test-poke" || n == "--vl2bp-toggle")
        s_cli |= 64;
}
u32 vl2_net_cli() { return s_cli; }
int vl2_net_locked() { return s_net_locked; }
void vl2_net_standin_locked(bool locked) { s_net_locked = locked; }
int vl2_net_simulation_width(int width) { return width; }
bool vl2_net_register() { return true; }

bool vl2_ws_register() { return true; }
void vl2_ws_precompose() {}
void vl2_ws_configure(const char *, const char *, const char *) {}
void vl2_ws_set_mod_enabled(bool) {}
void vl2_ws_refresh() {}
void vl2_noflicker_set(bool) {}

bool vl2_bp_register() { return vl2_coop_register(); }
bool vl2_bp_tiles_pending() { return false; }
void vl2_bp_refresh_hooks() {}
void vl2_bp_reset_features() {}
void vl2_bp_set_feature(int, bool) {}
int vl2_bp_player_feature(int) { return 0; }
int vl2_bp_pass_done() { return 0; }
bool vl4_donor_load(const char *, char *error, size_t size) {
    if (error && size) std::snprintf(error, size, "the Vorlen 4 image reader is not built yet");
    return false;
}
void vl2_slide_select_context() {}
int vl2_slide_dispatch() { return 0; }
void vl2_slide_after_run() {}
void vl2_slide_frame_end() {}
void vl2_slide_reset_seat(int) {}
void vl2_charge_dispatch() {}
void vl2_charge_after_run() {}
void vl2_charge_frame_end() {}
void vl2_charge_reset_seat(int) {}
int vl2_charge_counter_for(int) { return 0; }

bool vl2_brask_register() { return true; }
bool vl2_brask_load(const char *, char *error, size_t size) {
    if (error && size) std::snprintf(error, size, "the Brask sheet is not built yet");
    return false;
}
void vl2_brask_start_as(int) {}
void vl2_brask_set(bool, bool) {}
int vl2_brask_on() { return 0; }
int vl2_brask_alt_shot_available() { return 0; }
void vl2_brask_forget_drop(int) {}
u32 vl2_brask_color(u32, int, const u32 *, int) { return 0; }

bool vl2_weapons_register() { return true; }
void vl2_weapons_set(bool) {}
int vl2_weapons_refresh_graphics() { return 1; }
void vl2_weapons_read_input(int, bool) {}
void vl2_weapons_clear_pending(int) {}
void vl2_weapons_dispatch() {}
void vl2_weapons_reset_seat(int) {}

bool vl2_coop_menu_register() { return true; }
int vl2_coop_menu_is_open() { return 0; }
bool vl2_coop_weapons_register() { return true; }
void vl2_coop_weapons_reset() {}
void vl2_coop_stop_request(int) {}
void vl2_coop_stop_controller() {}
void vl2_coop_stop_restore() {}
void vl2_coop_stop_observe(int) {}
void vl2_coop_stop_tick() {}
void vl2_coop_stop_cancel(int) {}
int vl2_coop_stop_blocks() { return 0; }
bool vl2_coop_view_register() { return true; }
void vl2_coop_view_reset() {}
u8 vl2_tp_native_byte(int) { return 0; }
int vl2_world_ready() { return s_world_ready; }
int vl2_world_init() { return s_world_ready; }
u8 vl2_world_prg_byte(int, u16 address) { return cyc_mod_peek(address); }
void vl2_world_standin_ready(bool ready) { s_world_ready = ready; }

int vl2_scene_get() { return s_scene; }
void vl2_scene_set(int scene) { s_scene = scene; }

bool vl2_coop_safe_position(u8 *, u8 *, u8 *) { return false; }
void vl2_coop_carry_followers() {}
int vl2_coop_update_waiting() { return 0; }
void vl2_coop_change_anchor(int seat) {
    vl2_coop_state &c = vl2_coop_record();
    if (c.anchor != (seat & 1)) ++c.handoffs;
    c.anchor = static_cast<u8>(seat & 1);
    c.current = c.anchor;
}
int vl2_coop_section_exit(int, int) { return 0; }
int vl2_coop_wait_for_partner(int, int, int *out) {
    if (out) *out = -1;
    return 0;
}
void vl2_coop_tether(int) {}
void vl2_coop_start_wipe() {}
void vl2_coop_scene_camera(int) {}
void vl2_coop_fall_test() {}
void vl2_coop_tick_seats() {}
void vl2_coop_draw() {}

int vl2_coop_item_ride(u16) { return 0; }
int vl2_coop_block_screen(u16) { return 0; }
int vl2_coop_death_hook(u16) { return 0; }
int vl2_coop_restart_hook(u16) { return 0; }
int vl2_coop_boss_contact(u16) { return 0; }
int vl2_coop_weapon_collision(u16) { return 0; }
int vl2_coop_pickup_hook(u16) { return 0; }
int vl2_coop_flask_reset(u16) { return 0; }
int vl2_coop_scene_frame(u16) { return 0; }
int vl2_coop_stage_clear(u16) { return 0; }
int vl2_coop_transition_begin(u16) { return 0; }
int vl2_coop_boss_ai_begin(u16) { return 0; }
int vl2_coop_boss_ai_end(u16) { return 0; }
int vl2_coop_saw_shot_input(u16) { return 0; }
