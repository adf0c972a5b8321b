// Registrations of the game mods, in their run order: slowdown, backports
// (with co-op's sites and blocks), co-op, alternate character, weapon
// cycling, no-flicker, widescreen hook, netplay profile. Everything they
// touch is constant-initialised, so they may run before any other static
// constructor. Activations and resets are repeatable: they run at every
// commit of the mod selection.
#include "mods/game/vl2_register.h"

#include <cstdio>
#include <cstring>

#include "cyc/cyc_video.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_slowdown.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws.h"
#include "mods/runtime/nes_mod.h"

namespace {

// The option's value, or the default when the package does not supply it.
void option_or(const char *package, const char *feature, const char *option, char *buffer, unsigned size,
               const char *fallback) {
    // snprintf always ends the text with a zero and cuts a fallback that is too long for the
    // buffer.
    if (!nes_mod_option_value(package, feature, option, buffer, size)) std::snprintf(buffer, size, "%s", fallback);
}

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// Loads the donor before switching feature number which on. If the load fails the feature is not
// enabled, and the reason goes to stderr.
void activate_backport(const char *feature, int which) {
    char error[160] = "";
    const char *path = nes_mod_external_rom_path("vorlen-2-usa.backport.vl4", feature, "vl4-usa");
    if (vl4_donor_load(path, error, sizeof error))
        vl2_bp_set_feature(which, true);
    else
        std::fprintf(stderr, "[Mods] Vorlen 4 backport (%s): %s\n", feature, error);
}

// The calls are chained with ||, so a refused reset callback means the activation is not tried
// either; one message covers both.
void register_vl2_slowdown_plugin() {
    if (!nes_mod_register_reset_callback(vl2_reset_slowdown) ||
        !nes_mod_register_activation_plugin("vorlen-2-usa.slowdown", vl2_activate_slowdown))
        std::fputs("[Mods] Failed to register the Vorlen 2 slowdown plugin\n", stderr);
}

// One reset callback serves slide and charge together. The first refusal skips the rest of the
// chain, so charge is not registered when slide was refused.
void register_vl2_backport_plugins() {
    if (!vl2_bp_register() || !nes_mod_register_reset_callback(vl2_reset_backports) ||
        !nes_mod_register_activation_plugin("vorlen-2-usa.backport.slide", vl2_activate_slide) ||
        !nes_mod_register_activation_plugin("vorlen-2-usa.backport.charge", vl2_activate_charge))
        std::fputs("[Mods] Failed to register the Vorlen 2 backport plugins\n", stderr);
}

// Registers no reset of its own: vl2_reset_brask, registered next, also switches co-op off.
void register_vl2_coop_mod() {
    if (!nes_mod_register_activation_plugin("vorlen-2-usa.coop", vl2_activate_coop))
        std::fputs("[Mods] Failed to register Co-op\n", stderr);
}

void register_vl2_brask() {
    if (!vl2_brask_register() || !nes_mod_register_reset_callback(vl2_reset_brask) ||
        !nes_mod_register_activation_plugin("vorlen-2-usa.character.brask", vl2_activate_brask))
        std::fputs("[Mods] Failed to register Brask\n", stderr);
}

// Results ignored: each call is made whatever the one before it returned.
void register_vl2_weapons() {
    vl2_weapons_register();
    nes_mod_register_reset_callback(vl2_reset_weapons);
    nes_mod_register_activation_plugin("vorlen-2-usa.weapons", vl2_activate_weapons);
}

void register_vl2_noflicker_plugin() {
    if (!nes_mod_register_reset_callback(vl2_reset_noflicker) ||
        !nes_mod_register_activation_plugin("vorlen-2-usa.noflicker", vl2_activate_noflicker))
        std::fputs("[Mods] Failed to register the Vorlen 2 no-flicker plugin\n", stderr);
}

void register_vl2_widescreen_plugin() {
    vl2_ws_register();
    // Static because the engine is given its address, which must stay valid after this function
    // returns.
    static const cyc_widescreen_desc hook{vl2_widescreen_apply, nullptr};
    cyc_widescreen_register(&hook);
}

// The result is dropped, so a refused session key prints nothing here.
void register_vl2_net_profile() { vl2_net_register(); }

// Priority 101: the first one free for programs; ordinary constructors run
// later.
__attribute__((constructor(101))) void vl2_register_before_main() { vl2_register_all(); }

}  // namespace

void vl2_register_all() {
    register_vl2_slowdown_plugin();
    register_vl2_backport_plugins();
    register_vl2_coop_mod();
    register_vl2_brask();
    register_vl2_weapons();
    register_vl2_noflicker_plugin();
    register_vl2_widescreen_plugin();
    register_vl2_net_profile();
}

// 0 lines is stock timing and 262 is the most vl2_slowdown_set accepts. Both calls do nothing
// while a netplay profile is sealed.
void vl2_reset_slowdown() { vl2_slowdown_set(0); }
void vl2_activate_slowdown() { vl2_slowdown_set(262); }
void vl2_reset_backports() { vl2_bp_reset_features(); }
// Feature number 0 is slide and 1 is charge; the name picks the package's ROM path, the number the
// switch in the backport core.
void vl2_activate_slide() { activate_backport("slide", 0); }
void vl2_activate_charge() { activate_backport("charge", 1); }
void vl2_reset_weapons() { vl2_weapons_set(false); }
void vl2_activate_weapons() { vl2_weapons_set(true); }
void vl2_reset_noflicker() { vl2_noflicker_set(false); }
void vl2_activate_noflicker() { vl2_noflicker_set(true); }

void vl2_activate_coop() {
    const char *package = "vorlen-2-usa.coop";
    char view[16], player_one[16], wait_both[16], flasks[16];
    option_or(package, "coop", "coop-view", view, sizeof view, "shared");
    option_or(package, "coop", "player-one", player_one, sizeof player_one, "vorlen");
    option_or(package, "coop", "wait-both", wait_both, sizeof wait_both, "false");
    option_or(package, "coop", "separate-flasks", flasks, sizeof flasks, "true");
    // "shared" and any unknown text leave mode at 0. The second argument below follows from it:
    // "split" passes true and mode 1, "shared" passes false and mode 0.
    int mode = 0;
    if (same(view, "split")) mode = 1;
    else if (same(view, "p1")) mode = 2;
    else if (same(view, "p2")) mode = 3;
    // The texts must match exactly. A flasks value other than "true" therefore means off, although
    // the option's default is on.
    vl2_coop_configure(true, mode != 0, same(player_one, "brask"), mode, same(wait_both, "true"),
                       same(flasks, "true"));
}

// Returns both co-op and the character to their off state. It must run before the activations of a
// commit: run after vl2_activate_coop it would switch co-op off again.
void vl2_reset_brask() {
    vl2_coop_configure(false, false, false, 0, false, true);
    vl2_brask_set(false, false);
    // 1 is also what vl2_activate_brask passes for its default start, "brask".
    vl2_brask_start_as(1);
}

void vl2_activate_brask() {
    char error[160] = "";
    // On failure it returns before any option is read, so the character stays as the reset left
    // it.
    if (!vl2_brask_load(nullptr, error, sizeof error)) {
        std::fprintf(stderr, "[Mods] Brask: %s\n", error);
        return;
    }
    const char *package = "vorlen-2-usa.character.brask";
    char start[16], mode[16];
    // The two options have different defaults: without package values the start is "brask" (1) but
    // the mode is "vorlen", which passes false to vl2_brask_set. Any other start text gives 0.
    option_or(package, "brask", "start", start, sizeof start, "brask");
    vl2_brask_start_as(same(start, "brask") ? 1 : 0);
    option_or(package, "brask", "mode", mode, sizeof mode, "vorlen");
    vl2_brask_set(true, same(mode, "brask"));
}

// Switching off leaves the configuration alone and only disables the mod. Switching on reads the
// options afresh, and both ways return 1.
i32 vl2_widescreen_apply(void *, i32 on, const char *aspect) {
    if (!on) {
        vl2_ws_set_mod_enabled(false);
        return 1;
    }
    char spawns[32], hud[32];
    option_or("zuvudoz.widescreen", "widescreen", "spawns", spawns, sizeof spawns, "widened");
    option_or("zuvudoz.widescreen", "widescreen", "hud", hud, sizeof hud, "edges");
    // Configured before it is enabled, so the mod is never switched on with the previous options.
    // A null aspect is passed as empty text.
    vl2_ws_configure(aspect ? aspect : "", spawns, hud);
    vl2_ws_set_mod_enabled(true);
    return 1;
}
