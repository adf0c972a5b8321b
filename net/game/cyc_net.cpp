// Runner hooks: how the headless loop and the window play online. Prepare
// the start record, start the session with the ROM's identity, pass the boot
// barrier, stage the frame's local input (or the NES_NET_TEST_PAD pattern)
// and admit the tick, hand the admitted inputs to the game and the pads,
// end the frame with its cost, and shut down with the summaries. Also the
// runner's session keys "timing" and "vw" and the seat point the game mods'
// netplay profile claims a logical player with.
//
// One process-wide runner state; the runners neither present nor play a
// replayed tick. Main thread only.
#include "net/game/cyc_net.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_session.h"
#include "cyc/cyc_video.h"
#include "cyc/nes_session_config.h"
#include "mods/runtime/nes_mod.h"
#include "net/game/cyc_rb_state.h"
#include "net/game/nes_netplay.h"
#include "net/game/nes_netplay_boot.h"
#include "net/game/nes_netplay_identity.h"
#include "net/game/nes_netplay_rb.h"
#include "net/game/nes_netplay_state.h"
#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_native.h"
#include "nes/hw_ppu.h"
#include "nes/hw_wait.h"

namespace {

constexpr uint32_t NETPLAY_BIT = 2;  // in the picture's and the audio's unobserved masks

struct RunnerNet {
    int replaying;
    uint16_t published[4];
    int guest;
    uint64_t tick_start;
    uint64_t held_since;   // counter at an admission held in phase (0: none)
    uint64_t held;         // counter ticks held so, not yet taken by the frame loop
    uint64_t grace_since;  // counter at an admission held for an input due now (0: none)
    uint64_t grace;        // counter ticks held so since the last admission
    bool vw_saved;
    int32_t vw_mode, vw_width;
};

RunnerNet s_net = {};

// --- publishing ------------------------------------------------------------------

void publish(uint32_t, const uint16_t *inputs, int count, int replay) {
    std::memset(s_net.published, 0, sizeof s_net.published);
    for (int i = 0; inputs && i < std::min(count, 4); ++i) s_net.published[i] = inputs[i];
    s_net.replaying = replay ? 1 : 0;
    // A replayed tick is neither drawn nor heard (unless a session audio
    // consumer listens); neither changes the state peers compare.
    cyc_audio_output_unobserved(NETPLAY_BIT, replay && !cyc_session_audio_consumers());
    cyc_picture_unobserved(NETPLAY_BIT, replay ? 1 : 0);
}

void resim(int) {}

// --- admission ---------------------------------------------------------------------

long match_ticks() {
    const char *v = std::getenv("NES_NET_MATCH_TICKS");
    return v && *v ? std::strtol(v, nullptr, 10) : 0;
}

// Adds the time since `*since` (when set) to `*total` and clears it.
void add_span(uint64_t now, uint64_t *since, uint64_t *total) {
    if (!*since) return;
    *total += now - *since;
    *since = 0;
}

// Admits the staged tick. The time from an admission the driver held in
// phase to the next admission call is added up for the frame loop, which
// moves its grid by it (cyc_net_take_held_seconds); time held for an input
// due now is added only when the tick is then admitted live on real inputs.
int admit_staged() {
    const long limit = match_ticks();
    if (limit > 0 && nes_netplay_sim_tick() >= uint32_t(limit)) nes_netplay_request_quiesce();
    const uint64_t now = SDL_GetPerformanceCounter();
    add_span(now, &s_net.held_since, &s_net.held);
    add_span(now, &s_net.grace_since, &s_net.grace);
    if (nes_netplay_quiesced() || nes_netplay_return_to_lobby_requested(nullptr)) return 0;
    const int admit = nes_netplay_poll_admit();
    if (admit == 0) {
        const int kind = nes_netplay_rb_wait_kind();
        if (kind == QNET_RB_WAIT_PHASE) s_net.held_since = now;
        if (kind == QNET_RB_WAIT_ARRIVAL) s_net.grace_since = now;
        return 0;
    }
    if (admit == 1 && !nes_netplay_rb_last_invented()) s_net.held += s_net.grace;
    s_net.grace = 0;
    nes_rb_state_invalidate();
    s_net.tick_start = SDL_GetPerformanceCounter();
    return admit;
}

// The pad byte of the first local player: the test pattern when
// NES_NET_TEST_PAD is set, else the given byte.
uint8_t first_pad(uint8_t pad) {
    const char *v = std::getenv("NES_NET_TEST_PAD");
    if (!v || !*v) return pad;
    return cyc_net_test_pad(v, nes_netplay_sim_tick(), pad);
}

// --- session keys ---------------------------------------------------------------------

void timing_get(char *buffer, size_t size) {
    std::snprintf(buffer, size, "%d:%u", int(cyc_region()), cyc_extra_scanlines());
}

void vw_get(char *buffer, size_t size) { std::snprintf(buffer, size, "%d", int(cyc_video_width())); }

void vw_restore() {
    if (!s_net.vw_saved) return;
    if (s_net.vw_mode != 0)
        cyc_video_set_mode(s_net.vw_mode);
    else
        cyc_video_request_width(s_net.vw_width);
    cyc_video_apply_pending();
    s_net.vw_saved = false;
}

// --- seat point -------------------------------------------------------------------------

// 0..3 for "device1".."device4", else -1.
int device_word(const char *value) {
    if (std::strncmp(value, "device", 6) != 0) return -1;
    const char d = value[6];
    return d >= '1' && d <= '4' && value[7] == 0 ? d - '1' : -1;
}

}  // namespace

uint8_t cyc_net_test_pad(const char *spec, uint32_t tick, uint8_t pad) {
    if (!spec || !*spec) return pad;
    char *end = nullptr;
    const long seed = std::strtol(spec, &end, 10);
    long start = 90;
    if (*end == ':') start = std::strtol(end + 1, nullptr, 10);
    if (long(tick) < start) return 0;
    const long u = long(tick) - start;
    if (seed == 0 && u <= 5) return 0x10;
    if (u < 60) return 0;
    long e = ((u + 17 * seed) % 180 > 150 ? 1 : 0) + ((u + 11 * seed) % 51 < 13 ? -127 : 1);
    if (!((u + 7 * seed) % 80 > 64)) e += 0x40;
    return uint8_t(((e % 256) + 256) % 256);
}

int cyc_net_prepare(nes_netplay_config *config) {
    if (!nes_netplay_take_pending_config(config)) nes_netplay_config_defaults(config);
    nes_netplay_config_apply_env(config);
    s_net.guest = !config->enabled ? 0 : config->spectator ? 1 : config->slot != 0 ? 1 : 0;
    return s_net.guest;
}

int cyc_net_start(const nes_netplay_config *config, const char *rom_path) {
    if (!config || !config->enabled) return 0;
    s_net.replaying = 0;
    std::memset(s_net.published, 0, sizeof s_net.published);
    nes_runner_register_session_keys();
    if (!nes_netplay_identity_set_rom_file(rom_path)) {
        nes_netplay_set_error("rom_unreadable");
        return -1;
    }
    nes_rb_state_invalidate();
    nes_netplay_set_publish_hook(publish);
    nes_netplay_set_resim_hook(resim);
    return nes_netplay_start(config);
}

void nes_runner_register_session_keys() {
    nes_netplay_register_input_contract();
    if (!nes_netplay_session_has("timing")) nes_netplay_session_register("timing", timing_get, cyc_net_timing_apply, nullptr);
    if (!nes_netplay_session_has("vw")) nes_netplay_session_register("vw", vw_get, cyc_net_vw_apply, vw_restore);
}

int cyc_net_timing_apply(const char *value) {
    int region = 0;
    unsigned lines = 0;
    char extra = 0;
    if (!value || std::sscanf(value, "%d:%u%c", &region, &lines, &extra) != 2) return 0;
    if (region != int(cyc_region()) || lines > 262) return 0;
    return cyc_set_extra_scanlines(lines) ? 1 : 0;
}

int cyc_net_vw_apply(const char *value) {
    if (!value || !*value) return 0;
    char *end = nullptr;
    const long width = std::strtol(value, &end, 10);
    if (*end || width % 2 || width < CYC_VIDEO_MIN_WIDTH || width > CYC_VIDEO_MAX_WIDTH) return 0;
    if (!s_net.vw_saved) {
        s_net.vw_saved = true;
        s_net.vw_mode = cyc_video_mode();
        s_net.vw_width = cyc_video_width();
    }
    cyc_video_request_width(int32_t(width));
    cyc_video_apply_pending();
    return 1;
}

void cyc_net_vw_restore() { vw_restore(); }

int cyc_net_boot() {
    if (!nes_netplay_active()) return 0;
    cyc_trace_enabled = 0;
    cyc_trace_hash = 0;
    cyc_trace_cycle = 0;
    cyc_audio_enable(int(cyc_session_audio_rate(48000)));
    cyc_video_apply_pending();
    const uint8_t bytes[4] = {0, 0, 0, 0};
    const uint32_t words[4] = {0, 0, 0, 0};
    cyc_session_logical_input(bytes, 4);
    cyc_session_game_input(words, 4);
    nes_rb_state_invalidate();
    if (nes_netplay_boot_barrier() == 0) return 0;
    std::fprintf(stderr, "nes_netplay: match refused (%s) — returning to the lobby\n", nes_netplay_last_error());
    return -1;
}

int cyc_net_admit(uint8_t pad) {
    nes_netplay_stage_local(first_pad(pad));
    return admit_staged();
}

int cyc_net_admit_game(uint8_t pad, uint32_t extra) {
    nes_netplay_stage_local(uint32_t(first_pad(pad)) | (extra & 3u) << 8);
    return admit_staged();
}

void cyc_net_stage_devices(const uint8_t *pads, const uint32_t *extras, int devices, uint32_t suppress) {
    const bool bundled = nes_netplay_bundled_inputs();
    const int count = bundled ? std::min(nes_netplay_local_player_count(), 3) : 1;
    const int first = nes_netplay_input_player();
    uint16_t rows[3] = {0, 0, 0};
    for (int c = 0; c < count; ++c) {
        const int device = first + c;
        if (device < 0 || device > 3 || device >= devices || (suppress & 0xFFu) == 1) continue;
        rows[c] = uint16_t(pads[device] | (extras[device] & 3u) << 8);
    }
    rows[0] = uint16_t((rows[0] & 0x300u) | first_pad(uint8_t(rows[0])));
    if (bundled)
        nes_netplay_stage_local_players(rows);
    else
        nes_netplay_stage_local(rows[0]);
}

int cyc_net_admit_players(const uint8_t pads[2], const uint32_t game_buttons[2], bool held_back) {
    cyc_net_stage_devices(pads, game_buttons, 2, held_back ? 1u : 0u);
    return admit_staged();
}

void cyc_net_input(uint8_t out[4]) {
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
        words[i] = (s_net.published[i] >> 8) & 3u;
        out[i] = uint8_t(s_net.published[i]);
    }
    cyc_session_game_input(words, 4);
    cyc_session_logical_input(out, 4);
    uint8_t pads[2] = {out[0], out[1]};
    cyc_session_input(pads);
    cyc_set_controller(0, pads[0]);
    cyc_set_controller(1, pads[1]);
}

void cyc_net_finish() {
    nes_rb_state_invalidate();
    const uint64_t now = SDL_GetPerformanceCounter();
    const double micros = double(now - s_net.tick_start) * 1e6 / double(SDL_GetPerformanceFrequency());
    nes_netplay_rb_note_tick_cost(s_net.replaying, float(micros));
    nes_netplay_frame_end();
}

int cyc_net_replaying() { return s_net.replaying; }

double cyc_net_take_held_seconds() {
    const uint64_t held = s_net.held;
    s_net.held = 0;
    return double(held) / double(SDL_GetPerformanceFrequency());
}

bool cyc_net_leaving() { return nes_netplay_quiesced() || nes_netplay_return_to_lobby_requested(nullptr); }

int cyc_net_guest() { return s_net.guest; }

void cyc_net_shutdown() {
    if (nes_netplay_active()) {
        if (const char *path = std::getenv("NES_NET_FINAL_STATE"); path && *path) {
            size_t size = 0;
            const uint8_t *image = nes_rb_state_image(&size);
            bool written = false;
            if (std::FILE *f = image ? std::fopen(path, "wb") : nullptr) {
                written = std::fwrite(image, 1, size, f) == size;
                written = std::fclose(f) == 0 && written;
            }
            if (!written) std::fprintf(stderr, "[cycle rollback] cannot write final state %s\n", path);
        }
        nes_netplay_rb_log_summary();
        std::printf("NET_NATIVE_INTERVALS cycles=%llu spans=%llu\n",
                    static_cast<unsigned long long>(hw_native_interval_cycles),
                    static_cast<unsigned long long>(hw_native_interval_spans));
    }
    nes_netplay_shutdown();
    s_net.replaying = 0;
    s_net.held_since = s_net.held = s_net.grace_since = s_net.grace = 0;
    cyc_audio_output_unobserved(NETPLAY_BIT, false);
    cyc_picture_unobserved(NETPLAY_BIT, 0);
    cyc_apu_operation_select(cyc_apu_operation_available());
    cyc_native_wait_select(cyc_native_wait_available() != 0);
}

const uint16_t *cyc_net_published() { return s_net.published; }

bool nes_netplay_seat_point_enter(const char *package_id, const char *feature_id, int players) {
    if (!package_id || !feature_id || !nes_mod_feature_selected(package_id, feature_id)) {
        std::fprintf(stderr, "[netplay] turn on %s / %s in Mods before opening or joining a room\n",
                     package_id ? package_id : "?", feature_id ? feature_id : "?");
        return false;
    }
    const char *env = std::getenv("NES_NET_INPUT_PLAYER");
    if (!env || !*env) {
        char value[16] = "seat";
        nes_mod_option_value(package_id, feature_id, "online-input", value, sizeof value);
        if (!value[0]) std::snprintf(value, sizeof value, "seat");
        const int device = device_word(value);
        nes_netplay_set_input_player(device >= 0 ? device : nes_netplay_local_slot());
    }
    nes_netplay_require_capabilities(1);
    nes_netplay_require_player_count(players);
    return true;
}

void nes_netplay_seat_point_leave() {
    nes_netplay_require_capabilities(0);
    nes_netplay_require_player_count(0);
    nes_netplay_set_input_player(-1);
}
