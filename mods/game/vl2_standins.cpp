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

int s_teleporting = 0;
bool s_brask_loaded = false;
u8 s_brask_settings[5] = {0, 0, 1, 1, 3};

}  // namespace

const cyc_host_extras_table *vl2_bp_extras() { return &s_bp; }
const cyc_host_extras_table *vl2_brask_extras() { return &s_brask; }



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
void vl2_brask_set(bool on, bool full) {
    if (vl2_net_locked()) return;
    s_brask_settings[0] = on;
    s_brask_settings[1] = full;
    s_brask_settings[2] = full ? 2 : 1;
    s_brask_settings[3] = 1;
    s_brask_settings[4] = full ? 2 : 3;
}
int vl2_brask_on() { return 0; }
int vl2_brask_teleporting() { return s_teleporting; }
void vl2_brask_standin_teleporting(bool on) { s_teleporting = on; }
int vl2_brask_alt_shot_available() { return 0; }
void vl2_brask_forget_drop(int) {}
u32 vl2_brask_color(u32, int, const u32 *, int) { return 0; }
bool vl2_brask_source_hash(u8 out[32]) {
    if (!s_brask_loaded) return false;
    for (int i = 0; i < 32; ++i) out[i] = 0;
    return true;
}
void vl2_brask_standin_loaded(bool loaded) { s_brask_loaded = loaded; }
void vl2_brask_settings(u8 out[5]) {
    for (int i = 0; i < 5; ++i) out[i] = s_brask_settings[i];
}





int g_vl2_view_width = 256;
bool vl2_game_register() { return true; }
void vl2_game_configure(bool) {}
void vl2_game_reset() {}
void vl2_game_frame_begin(int width) { g_vl2_view_width = width; }
void vl2_game_frame_end() {}
int vl2_brask_death_particle(int) { return 0; }
int vl2_brask_pickup_flags(int) { return 0; }
int vl2_brask_extra(int, int) { return 0; }
int vl2_brask_enabled() { return 0; }
int vl2_brask_composing() { return 0; }
int vl2_charge_kind(int) { return 0; }
void vl2_coop_overflow_draw() {}
int vl2_coop_native_camera() { return cyc_cpu_ram()[0x1F] | cyc_cpu_ram()[0x20] << 8; }
void vl2_game_view(int *left, int *right) {
    const int cam = vl2_coop_native_camera();
    *left = cam;
    *right = cam + 255;
}
void vl2_coop_overflow_abort() {}
void vl2_game_actor_abort() {}
int vl2_coop_spawn_targets(int) { return 3; }
int vl2_charge_extra(int, int) { return 0; }
int vl2_slide_extra(int) { return 0; }
void vl2_slide_dust_extra() {}

// The sister-game image and the hub's two switches of the sound overlay.
const u8 *g_vl4 = nullptr;
int g_bp_audio_enabled = 1;
int g_bp_audio_mute = 1;
void vl2_brask_life_icon(u32 *, int, int, int, int, u32) {}
int vl2_brask_tile_pixel(int, int, int) { return 0; }

u64 vl2_game_stat(int) { return 0; }
int vl2_game_slots_hist(int) { return 0; }
int vl2_game_dormancy(int, int *tag) {
    if (tag) *tag = 0;
    return 0;
}
void vl2_game_spawn_window(int out[7]) {
    for (int i = 0; i < 7; ++i) out[i] = 0;
}
static size_t empty_member(const char *name, char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    const int w = std::snprintf(buffer, size, "\"%s\":{}", name);
    return w < 0 ? 0 : static_cast<size_t>(w) < size ? static_cast<size_t>(w) : size - 1;
}
size_t vl2_coop_spawn_json(char *buffer, size_t size) { return empty_member("coop_spawn", buffer, size); }
size_t vl2_coop_overflow_json(char *buffer, size_t size) { return empty_member("overflow", buffer, size); }
u64 vl2_preview_stat(int) { return 0; }
vl2_ws_previews g_vl2_previews{};
