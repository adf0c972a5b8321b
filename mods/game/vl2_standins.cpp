// Stand-ins for the game mods not built yet. Each answers as its mod does
// while off: the host-contract records carry their option rows and
// refuse every option ("[Mods] %s is not built yet"), site callbacks let the
// routine run (0), features report off and loads fail. Each later mod
// removes its part.
#include "mods/game/vl2_standins.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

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
void no_input(void *, u8 *) {}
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
int s_brask_enabled = 0;
int s_brask_dispatch = 0;
std::vector<int> s_audio_requests;
int s_brask_shot = 1;
int s_brask_muzzle = -1;

}  // namespace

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
int vl2_coop_stop_blocks() { return !vl2_coop_enabled() && cyc_mod_peek(0xAA) != 0; }
bool vl2_coop_view_register() { return true; }
void vl2_coop_view_reset() {}




int g_vl2_view_width = 256;
bool vl2_game_register() { return true; }
void vl2_game_configure(bool) {}
void vl2_game_reset() {}
void vl2_game_frame_begin(int width) { g_vl2_view_width = width; }
void vl2_game_frame_end() {}
int vl2_brask_death_particle(int) { return 0; }
int vl2_brask_pickup_flags(int) { return 0; }
int vl2_brask_extra(int, int) { return 0; }
int vl2_brask_enabled() { return s_brask_enabled; }
int vl2_brask_composing() { return 0; }
void vl2_coop_overflow_draw() {}
int vl2_net_sealed() { return 0; }
void vl2_ws_diag_tcp_setup() {}
void vl2_ws_diag_audit(bool) {}
void vl2_ws_diag_frame_end() {}
int vl2_coop_view_compose(u32 *, int, int, const u32 *) { return 0; }
int vl2_coop_shared_fallback(u32 *, int, int) { return 0; }
void vl2_coop_hud(u32 *, int, int, int) {}
int vl2_coop_native_camera() { return cyc_cpu_ram()[0x1F] | cyc_cpu_ram()[0x20] << 8; }
int vl2_coop_stop_owner() { return -1; }
void vl2_game_view(int *left, int *right) {
    const int cam = vl2_coop_native_camera();
    *left = cam;
    *right = cam + 255;
}
void vl2_audio_reset() { s_audio_requests.clear(); }
void vl2_coop_overflow_abort() {}
void vl2_game_actor_abort() {}
int vl2_coop_spawn_targets(int) { return 3; }
void vl2_coop_item_stood(int, int) {}
void vl2_coop_hud_capture() {}

int vl2_brask_dispatch() { return s_brask_dispatch; }
void vl2_brask_standin_dispatch(int answer) { s_brask_dispatch = answer; }
int vl2_brask_item_draw() { return 0; }
int vl2_brask_draw() { return 0; }
void vl2_brask_standin_enabled(bool on) { s_brask_enabled = on; }
size_t vl2_brask_json(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    const int n = std::snprintf(buffer, size, "\"brask\":{\"on\":0}");
    return n < 0 ? 0 : static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}
size_t vl2_coop_menu_json(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    const int n = std::snprintf(buffer, size, "\"menu\":{\"open\":0}");
    return n < 0 ? 0 : static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}
size_t vl2_coop_weapons_json(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    const int n = std::snprintf(buffer, size, "\"coop_weapons\":{}");
    return n < 0 ? 0 : static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}
size_t vl2_coop_view_json(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    const int n = std::snprintf(buffer, size, "\"view\":{}");
    return n < 0 ? 0 : static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}
int g_bp_audio_enabled = 1;
int g_bp_audio_mute = 1;
void vl2_audio_frame_end() {}
void vl2_audio_mix(i16 *, size_t) {}
u32 nes_netplay_sim_tick() { return 0; }
void vl2_audio_play(int effect) { s_audio_requests.push_back(effect); }
int vl2_audio_standin_count() { return static_cast<int>(s_audio_requests.size()); }
int vl2_audio_standin_effect(int index) {
    return index >= 0 && index < vl2_audio_standin_count() ? s_audio_requests[static_cast<size_t>(index)] : -1;
}
int vl2_brask_shot_available() { return s_brask_shot; }
int vl2_brask_muzzle_y(int) { return s_brask_muzzle >= 0 ? s_brask_muzzle : cyc_cpu_ram()[0x04A0] - 1; }
void vl2_brask_standin_shot(bool available, int muzzle_y) {
    s_brask_shot = available;
    s_brask_muzzle = muzzle_y;
}
