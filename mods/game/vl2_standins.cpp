// Stand-ins for the game mods not built yet. Each answers as its mod does
// while off: the host-contract records carry their option rows and
// refuse every option ("[Mods] %s is not built yet"), site callbacks let the
// routine run (0), features report off and loads fail. The backports hub's
// registration registers co-op's sites and blocks, and its frame end runs
// co-op's tick, as the hub will. Each later mod removes its part.
#include "mods/game/vl2_standins.h"

#include <cstdio>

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
int s_slide_stuck = 0;
int s_charge_flash = 0;

}  // namespace

const cyc_host_extras_table *vl2_bp_extras() { return &s_bp; }

bool vl2_bp_register() { return vl2_coop_register(); }
bool vl2_bp_tiles_pending() { return false; }
// The hub's refresh as far as the built mods need it: the shield site
// follows the character or co-op.
void vl2_bp_refresh_hooks() { vl2_brask_refresh_shield(); }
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

int vl2_slide_active() { return 0; }
int vl2_slide_cancel_for_switch() { return !s_slide_stuck; }
int vl2_charge_counter() { return 0; }
int vl2_bp_slide_on() { return 0; }
int vl2_bp_charge_flash() { return s_charge_flash; }
void vl2_slide_standin_stuck(bool stuck) { s_slide_stuck = stuck; }
void vl2_bp_standin_charge_flash(bool on) { s_charge_flash = on; }

int vl2_charge_kind(int) { return 0; }
int vl2_charge_extra(int, int) { return 0; }
int vl2_slide_extra(int) { return 0; }
void vl2_slide_dust_extra() {}

// The sister-game image and the hub's two switches of the sound overlay.
const u8 *g_vl4 = nullptr;
int g_bp_audio_enabled = 1;
int g_bp_audio_mute = 1;
