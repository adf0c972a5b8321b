// Widescreen and no-flicker settings, entry points, options and frame
// callbacks. A sealed netplay profile (vl2_net_locked) freezes the package
// and switch entry points and the "off" and no-flicker options; an aspect
// given with --widescreen still applies.
#include "mods/game/vl2_ws.h"

#include <cstring>

#include "cyc/cyc_mod.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_ws_diag.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"

int g_vl2_enabled = 0;
int g_vl2_flicker_free = 0;
int g_vl2_spawns = 0;
int g_vl2_hud_edges = 1;

namespace {

// Starts at 4 (fit), and turning the mod off returns it there, so enabling without an aspect uses
// fit.
int s_aspect = 4;
// Set once a no-flicker option has been accepted, so that a later --widescreen does not overrule
// that choice.
bool s_noflicker_explicit = false;
// Settings made before power-on are only stored; the power-on callback sets this and applies them
// together.
bool s_ready = false;
char s_census[512] = "";
std::FILE *s_log = nullptr;

// A null first text matches nothing, so callers can pass an absent value directly.
bool same(const char *a, const char *b) { return a && std::strcmp(a, b) == 0; }

// 1-4 for the accepted aspects, 0 for stock/4:3/off/0, -1 otherwise.
int aspect_mode(const char *text) {
    char n[16];
    vl2_ws_normalise_aspect(text, n);
    if (same(n, "16:9")) return 1;
    if (same(n, "21:9")) return 2;
    if (same(n, "32:9")) return 3;
    if (same(n, "fit") || same(n, "adaptive") || same(n, "auto")) return 4;
    if (same(n, "stock") || same(n, "4:3") || same(n, "off") || same(n, "0")) return 0;
    return -1;
}

// Brings the renderer, video mode, sprites and game hooks in line with the current settings. The
// compositor can be needed while widescreen is off, for instance with no-flicker alone; the video
// mode is then 0 and the game part is configured as off.
void apply() {
    const bool needed = vl2_ws_needed();
    if (needed) {
        cyc_render_capture_background(true);
        cyc_render_set_compositor(vl2_ws_render, nullptr);
        cyc_render_set_stock_compositing(true);
    } else {
        // Undone in the opposite order: the compositor is removed before the background capture is
        // stopped.
        cyc_render_set_compositor(nullptr, nullptr);
        cyc_render_set_stock_compositing(false);
        cyc_render_capture_background(false);
    }
    cyc_video_set_mode(g_vl2_enabled ? s_aspect : 0);
    vl2_sprites_configure(needed);
    vl2_game_configure(g_vl2_enabled != 0);
}

void apply_when_ready() {
    if (s_ready) apply();
}

// Restores the widescreen defaults but leaves no-flicker alone, because that is a separate setting
// and can keep the compositor installed.
void mod_off() {
    g_vl2_enabled = 0;
    s_aspect = 4;
    g_vl2_hud_edges = 1;
    g_vl2_spawns = 0;
}

void x_power_on(void *) {
    vl2_world_init();
    vl2_world_reset();
    vl2_sprites_reset();
    vl2_game_reset();
    vl2_ws_render_reset();
    // Set only after the world, sprite, game and compositor state has been reset, so the apply
    // that follows works on fresh state.
    s_ready = true;
    apply();
}

// A sealed session takes its width from co-op instead of from this host's picture. Otherwise the
// game uses the picture's width, or 256 while widescreen is off.
void x_frame_begin(void *) {
    if (vl2_net_sealed()) vl2_game_frame_begin(vl2_coop_simulation_width());
    else vl2_game_frame_begin(g_vl2_enabled ? cyc_video_width() : 256);
}

void x_frame_end(void *) {
    // The world follows the co-op stage and camera only for a valid frame in scene 1, with the
    // co-op menu closed and bit 0 of the transition value clear.
    const vl2_ws_frame &f = g_vl2_frame;
    if (vl2_coop_enabled() && f.valid && vl2_scene_get() == 1 && !vl2_coop_menu_active() && !(f.transition & 1))
        vl2_world_sync(vl2_coop_world_stage(), vl2_coop_native_camera());
    vl2_ws_diag_parts_dump();
    if (g_vl2_enabled) vl2_game_frame_end();
    vl2_ws_diag_frame_end();
}

// In co-op only the presentation is invalidated after a load; in solo play the world model is
// fully reset.
void x_state_loaded(void *) {
    if (vl2_coop_enabled()) vl2_world_invalidate_presentation();
    else vl2_world_reset();
}

void x_tcp_setup(void *) { vl2_ws_diag_tcp_setup(); }

const cyc_host_option OPTIONS[] = {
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

const cyc_host_extras_table EXTRAS = [] {
    cyc_host_extras_table e{};
    e.power_on = x_power_on;
    e.frame_begin = x_frame_begin;
    e.frame_end = x_frame_end;
    e.options = OPTIONS;
    e.option_count = sizeof OPTIONS / sizeof OPTIONS[0];
    e.option = vl2_ws_option;
    e.tcp_setup = x_tcp_setup;
    e.state_loaded = x_state_loaded;
    return e;
}();

}  // namespace

int vl2_ws_aspect() { return s_aspect; }

// Writes at most 15 characters and a terminator, so "16x9" and "16-9" both become "16:9". A null
// text gives an empty one, which matches no aspect.
void vl2_ws_normalise_aspect(const char *text, char out[16]) {
    size_t n = 0;
    for (; text && text[n] && n < 15; ++n) {
        char c = text[n];
        if (c == 'X' || c == 'x' || c == '-' || c == '_') c = ':';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out[n] = c;
    }
    out[n] = 0;
}

bool vl2_ws_needed() {
    return g_vl2_enabled || g_vl2_flicker_free || vl2_brask_composing() || vl2_coop_enabled();
}

void vl2_ws_configure(const char *aspect, const char *spawns, const char *hud) {
    if (vl2_net_locked()) return;
    if (aspect) {
        const int mode = aspect_mode(aspect);
        // An unknown aspect and the stock ones (0) leave the stored aspect unchanged; this entry
        // point does not switch the mod on or off.
        if (mode > 0) s_aspect = mode;
    }
    // A null or unknown text falls back to the default: widened spawns here, and edge health bars
    // on the next line.
    g_vl2_spawns = same(spawns, "classic");
    g_vl2_hud_edges = !same(hud, "center");
    apply_when_ready();
}

void vl2_ws_set_mod_enabled(bool on) {
    if (vl2_net_locked()) return;
    if (on) g_vl2_enabled = 1;
    else mod_off();
    apply_when_ready();
}

void vl2_noflicker_set(bool on) {
    if (vl2_net_locked()) return;
    g_vl2_flicker_free = on;
    apply_when_ready();
}

void vl2_ws_refresh() { apply_when_ready(); }

bool vl2_ws_composing() { return vl2_ws_needed(); }

// Presents the picture now so that the compositor runs at this point; the returned size is not
// used.
void vl2_ws_precompose() {
    if (!vl2_ws_needed()) return;
    i32 w, h;
    cyc_render_present(&w, &h);
}

const cyc_host_extras_table *vl2_ws_extras() { return &EXTRAS; }

// Each result is stored first so that all three registrations run even if one fails; joining the
// calls with && would stop at the first failure.
bool vl2_ws_register() {
    const bool world = vl2_world_register_state();
    const bool sprites = vl2_sprites_register();
    const bool game = vl2_game_register();
    return world && sprites && game;
}

// Returns true when the option was handled, and false for an unknown name or a value that is not
// accepted. The spawn and health bar options only store their setting and do not call apply.
bool vl2_ws_option(void *, const char *name, const char *value) {
    if (!name) return false;
    if (same(name, "--widescreen-spawns")) {
        if (same(value, "widened")) g_vl2_spawns = 0;
        else if (same(value, "classic")) g_vl2_spawns = 1;
        else return false;
        return true;
    }
    if (same(name, "--widescreen-hud")) {
        if (same(value, "edges")) g_vl2_hud_edges = 1;
        else if (same(value, "center")) g_vl2_hud_edges = 0;
        else return false;
        return true;
    }
    if (same(name, "--no-flicker") || same(name, "--widescreen-flicker")) {
        int on;
        if (same(value, "on") || same(value, "free")) on = 1;
        else if (same(value, "off") || same(value, "original")) on = 0;
        else return false;
        // Recorded before the lock test, so even a value that the lock drops keeps --widescreen
        // from turning no-flicker on.
        s_noflicker_explicit = true;
        if (vl2_net_locked()) return true;
        g_vl2_flicker_free = on;
        apply_when_ready();
        return true;
    }
    if (same(name, "--noflicker-audit")) {
        vl2_ws_diag_audit(true);
        return true;
    }
    if (same(name, "--widescreen-log")) {
        if (!value || !*value) return false;
        // A repeated option replaces the log. The audit follows the result: on with an open file,
        // off if the file could not be opened.
        if (s_log) std::fclose(s_log);
        s_log = std::fopen(value, "w");
        vl2_ws_diag_audit(s_log != nullptr);
        return s_log != nullptr;
    }
    if (same(name, "--widescreen-census")) {
        // A cut path would name another file: refused instead.
        if (!value || !*value || std::strlen(value) > 511) return false;
        // The limit of 511 leaves room for the terminator, which the + 1 copies too, in the
        // 512-byte buffer.
        std::memcpy(s_census, value, std::strlen(value) + 1);
        vl2_ws_diag_census_arm();
        return true;
    }
    if (same(name, "--widescreen")) {
        // Only this exact text turns the mod off. Other names for the stock picture, such as "4:3"
        // or "OFF", give mode 0 in aspect_mode and are refused below.
        if (same(value, "off")) {
            if (vl2_net_locked()) return true;
            mod_off();
            apply_when_ready();
            return true;
        }
        const int mode = value ? aspect_mode(value) : -1;
        if (mode <= 0) return false;
        s_aspect = mode;
        g_vl2_enabled = 1;
        // Widescreen brings no-flicker with it unless a no-flicker option was given earlier; one
        // given later simply overwrites this value.
        if (!s_noflicker_explicit) g_vl2_flicker_free = 1;
        apply_when_ready();
        return true;
    }
    return false;
}

const char *vl2_ws_census_path() { return s_census; }
std::FILE *vl2_ws_log_file() { return s_log; }
