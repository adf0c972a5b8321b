// Stand-ins for the game mods not built yet. Each answers as its mod does
// while off: the host-contract records carry their option rows and
// refuse every option ("[Mods] %s is not built yet"), site callbacks let the
// routine run (0), features report off and loads fail. The backports hub's
// registration registers co-op's sites and blocks, and its frame end runs
// co-op's tick, as the hub will. Each later mod removes its part.
#include "mods/game/vl2_standins.h"

#include <cstdio>
#include <string_view>

#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "host/cyc_input.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"

namespace {

bool not_built(void *, const char *name, const char *) {
    std::fprintf(stderr, "[Mods] %s is not built yet\n", name ? name : "?");
    return false;
}
void nothing(void *) {}
void no_audio(void *, i16 *, size_t) {}
void no_input(void *, u8 *) {}
// The hub's frame end in its order: count the frame, co-op's tick, the
// tile pool, then the sprite pass is over.
void hub_frame_end(void *) {
    vl2_bp_count_frame();
    vl2_coop_tick();
    vl2_tp_frame_end();
    vl2_bp_set_pass_done(0);
}
void hub_power_on(void *) {
    vl2_bp_core_reset();
    vl2_tp_reset();
}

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

template <size_t N>
cyc_host_extras_table record(const cyc_host_option (&rows)[N]) {
    cyc_host_extras_table e{};
    e.options = rows;
    e.option_count = N;
    e.option = not_built;
    e.power_on = nothing;
    return e;
}

const cyc_host_extras_table s_bp = [] {
    cyc_host_extras_table e = record(s_bp_opts);
    e.frame_end = hub_frame_end;
    e.power_on = hub_power_on;
    e.tcp_setup = e.state_loaded = nothing;
    e.audio_mix = no_audio;
    return e;
}();
const cyc_host_extras_table s_brask = [] {
    cyc_host_extras_table e = record(s_brask_opts);
    e.frame_end = e.state_loaded = nothing;
    return e;
}();
const cyc_host_extras_table s_coop_menu = [] {
    cyc_host_extras_table e{};
    e.power_on = nothing;
    e.input = no_input;
    return e;
}();

u32 s_cli = 0;
int s_net_locked = 0;
int s_teleporting = 0;

}  // namespace

const cyc_host_extras_table *vl2_bp_extras() { return &s_bp; }
const cyc_host_extras_table *vl2_brask_extras() { return &s_brask; }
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


bool vl2_bp_register() { return vl2_coop_register(); }
bool vl2_bp_tiles_pending() { return false; }
void vl2_bp_refresh_hooks() {}
void vl2_bp_reset_features() {}
void vl2_bp_set_feature(int, bool) {}
int vl2_bp_player_feature(int) { return 0; }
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
void vl2_charge_cancel() {}

bool vl2_brask_register() { return true; }
bool vl2_brask_load(const char *, char *error, size_t size) {
    if (error && size) std::snprintf(error, size, "the Brask sheet is not built yet");
    return false;
}
void vl2_brask_start_as(int) {}
void vl2_brask_set(bool, bool) {}
int vl2_brask_on() { return 0; }
int vl2_brask_teleporting() { return s_teleporting; }
void vl2_brask_standin_teleporting(bool on) { s_teleporting = on; }
int vl2_brask_alt_shot_available() { return 0; }
void vl2_brask_forget_drop(int) {}
u32 vl2_brask_color(u32, int, const u32 *, int) { return 0; }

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




int vl2_brask_death_particle(int) { return 0; }
int vl2_brask_pickup_flags(int) { return 0; }
int vl2_brask_extra(int, int) { return 0; }
int vl2_brask_enabled() { return 0; }
int vl2_brask_composing() { return 0; }
int vl2_charge_kind(int) { return 0; }
int vl2_net_sealed() { return 0; }
void vl2_ws_diag_tcp_setup() {}
void vl2_ws_diag_audit(bool) {}
void vl2_ws_diag_frame_end() {}
int vl2_coop_view_compose(u32 *, int, int, const u32 *) { return 0; }
int vl2_coop_shared_fallback(u32 *, int, int) { return 0; }
void vl2_coop_hud(u32 *, int, int, int) {}
int vl2_coop_stop_owner() { return -1; }
void vl2_audio_reset() {}
void vl2_coop_item_stood(int, int) {}
int vl2_charge_extra(int, int) { return 0; }
int vl2_slide_extra(int) { return 0; }
void vl2_slide_dust_extra() {}
void vl2_coop_hud_capture() {}
