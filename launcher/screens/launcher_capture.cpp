// Binding capture: the filter the event router offers every SDL event while
// a binding, hotkey or camera capture listens, and the texts of binding
// codes. A listening capture consumes every event (so no widget reacts to
// the key or click that was bound); an acceptable input becomes a binding
// code that goes into the model (games that keep their bindings there, and
// every shortcut) or to the console's binding store, and the capture ends
// (or a map-all run advances). Escape cancels every capture, Backspace
// unbinds. Main thread only.
#include <SDL.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_key_names.h"
#include "launcher/core/launcher_keymap.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

CaptureBinds g_capture_binds = {launcher_binds_set_button,         launcher_binds_set_button_slot,
                                launcher_binds_set_field,          launcher_binds_set_pad_button_slot,
                                launcher_binds_set_camera,         launcher_binds_set_hotkey,
                                launcher_binds_set_assist_key};

namespace {

constexpr int kAxisThreshold = 20000;
constexpr int kDpad[4] = {11, 12, 13, 14};  // SDL's D-pad up, down, left, right

const char *profile_id(const LauncherModel *m) {
    return m->system_profile && m->system_profile->profile_id ? m->system_profile->profile_id : "";
}
bool is_profile(const LauncherModel *m, const char *id) { return std::strcmp(profile_id(m), id) == 0; }
bool two_key_slots(const LauncherModel *m) { return m->system_profile && m->system_profile->key_slots == 2; }

// Codes go into the model: the game keeps its bindings there (the PS1
// profile's own files excepted).
bool direct(const LauncherModel *m) { return m->keybinds_backed && !launcher_profile_is_ps1(m->system_profile); }

// A stored player binding ends the capture, or moves a map-all run on.
void end_binding(LauncherModel *m) {
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

// A key code (scancode or mouse code) for the listening key capture.
void store_key(LauncherModel *m, int32_t code, bool mouse) {
    const CaptureBinds &b = g_capture_binds;
    const int player = m->config_player + 1, step = m->capture_index, slot = m->capture_alt_slot;
    if (m->assist_capture) {
        launcher_model_set_captured_key(m, code);
        b.set_assist_key(m, step, code);
    } else if (direct(m)) {
        launcher_model_set_captured_key(m, code);
    } else if (!two_key_slots(m)) {
        b.set_button(m, player, step, code);
    } else if (is_profile(m, "n64") && !mouse) {
        b.set_field(m, player, step, slot, code ? 1 : 0, code ? code : -1);
    } else {
        b.set_button_slot(m, player, step, slot, code);
    }
    end_binding(m);
}

void unbind_pad(LauncherModel *m) {
    if (direct(m) || m->assist_capture)
        launcher_model_set_captured_pad(m, 0);
    else
        g_capture_binds.set_pad_button_slot(m, m->config_player + 1, m->capture_index, m->capture_alt_slot, 0, 0, 0);
    end_binding(m);
}

void key_down(LauncherModel *m, const SDL_KeyboardEvent &k) {
    const CaptureBinds &b = g_capture_binds;
    const SDL_Keycode key = k.keysym.sym;
    const int scancode = k.keysym.scancode;
    if (key == SDLK_ESCAPE) {
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (key == SDLK_BACKSPACE && !k.repeat) {
        if (m->camera_capture) {
            b.set_camera(m, m->camera_index, 0);
            launcher_model_cancel_camera_capture(m);
        } else if (m->hotkey_capture) {
            b.set_hotkey(m, m->hotkey_index, 0, 0);
            launcher_model_cancel_hk_capture(m);
        } else if (m->capture_active) {
            if (m->capture_pad)
                unbind_pad(m);
            else
                store_key(m, 0, false);
        }
        return;
    }
    if (m->camera_capture) {
        b.set_camera(m, m->camera_index, scancode);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (!m->capture_active) {
        // A hotkey: the modifier keys alone keep it listening.
        if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return;
        b.set_hotkey(m, m->hotkey_index, key, k.keysym.mod);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (m->capture_pad) return;
    if (m->map_all_active && k.repeat) return;
    store_key(m, scancode, false);
}

// A mouse press binds only where the game lets mouse buttons stand for keys
// or the profile has two key slots; elsewhere a stray click is swallowed
// and the capture keeps listening (every capture start sets capture_mouse,
// so it cannot decide this).
void mouse_down(LauncherModel *m, const SDL_MouseButtonEvent &e) {
    const bool mouse = m->mouse_bindable;
    if (!two_key_slots(m) && !mouse) return;
    if (mouse && e.which == SDL_TOUCH_MOUSEID) return;
    if (e.button < 1 || e.button > 5) return;
    store_key(m, 512 + e.button, true);
}

// The pad capture of a player binding.
struct PadRules {
    LauncherModel *m;
    int pad;  // instance + 1 of the pad listened to, 0 none
    bool strict, psx;
    bool right(int32_t instance) const { return pad ? pad == instance + 1 : !strict; }
    void release_check(int32_t instance) const {
        if (m->capture_wait_release && right(instance) && launcher_input_gamepad_at_rest(instance))
            m->capture_wait_release = 0;
    }
};

void store_pad(LauncherModel *m, int32_t code, int kind, int index, int direction) {
    if (direct(m))
        launcher_model_set_captured_pad(m, code);
    else
        g_capture_binds.set_pad_button_slot(m, m->config_player + 1, m->capture_index, m->capture_alt_slot, kind, index,
                                            direction);
    end_binding(m);
}

void player_pad(LauncherModel *m, const SDL_Event &e) {
    const LauncherSystemProfile *profile = m->system_profile;
    const bool psx = launcher_profile_is_ps1(profile);
    const PadRules r{m, selected_capture_pad_instance(m), psx || is_profile(m, "n64") || is_profile(m, "gba"), psx};
    const int step = m->capture_index;
    switch (e.type) {
    case SDL_CONTROLLERBUTTONDOWN: {
        if (m->capture_wait_release) {
            r.release_check(e.cbutton.which);
            return;
        }
        if (!r.right(e.cbutton.which)) return;
        const int button = e.cbutton.button;
        if (r.psx) {
            const bool dpad = button >= kDpad[0] && button <= kDpad[3];
            if (step >= 0 && step <= 3 ? button != kDpad[step] : dpad) return;
        }
        store_pad(m, button + 1, 1, button, 0);
        return;
    }
    case SDL_CONTROLLERBUTTONUP:
        r.release_check(e.cbutton.which);
        return;
    case SDL_CONTROLLERAXISMOTION: {
        if (!r.right(e.caxis.which)) return;
        if (m->capture_wait_release) {
            r.release_check(e.caxis.which);
            return;
        }
        const int axis = e.caxis.axis, value = e.caxis.value;
        if (value > -kAxisThreshold && value < kAxisThreshold) return;
        if (r.psx && axis <= 3 && !(step >= 16 && step <= 23)) return;
        store_pad(m, 100 + 2 * axis + (value > 0 ? 1 : 0), 2, axis, value < 0 ? -1 : 1);
        return;
    }
    default:
        return;
    }
}

// The pad capture of a shortcut: any pad; chords of held buttons.
void shortcut_pad(LauncherModel *m, const SDL_Event &e) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e.cbutton.button;
        uint32_t mask = launcher_input_gamepad_button_mask(e.cbutton.which);
        // Bit 31 would not fit a code (1000 + mask).
        if (button < 31) mask |= 1u << button;
        mask &= 0x7FFFFFFFu;
        if (std::popcount(mask) > 1) {
            launcher_model_set_captured_pad(m, 1000 + int32_t(mask));
            launcher_model_cancel_capture(m);
            return;
        }
        // Select alone is the modifier of single-button shortcuts.
        if (std::strcmp(settings_pad_button_label(button), "select") == 0 &&
            m->capture_index != m->assist_select_action)
            return;
        launcher_model_set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, m->capture_index, button));
        launcher_model_cancel_capture(m);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        const int value = e.caxis.value;
        if (value > -kAxisThreshold && value < kAxisThreshold) return;
        launcher_model_set_captured_pad(m, 100 + 2 * e.caxis.axis + (value > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
    }
}

}  // namespace

bool try_capture(LauncherModel *m, const SDL_Event &e) {
    if (!m || !(m->capture_active || m->hotkey_capture || m->camera_capture)) return false;
    if (e.type == SDL_KEYDOWN) {
        key_down(m, e.key);
        return true;
    }
    if (m->camera_capture || !m->capture_active) return true;
    if (m->capture_pad) {
        if (m->assist_capture)
            shortcut_pad(m, e);
        else
            player_pad(m, e);
        return true;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN) mouse_down(m, e.button);
    return true;
}

const char *settings_pad_button_label(int button) {
    const char *name = button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
                           ? SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button))
                           : nullptr;
    if (!name || !*name) return "button";
    static const struct {
        const char *sdl, *shown;
    } kRenames[] = {{"back", "select"},
                    {"leftstick", "l3"},
                    {"rightstick", "r3"},
                    {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    for (const auto &r : kRenames)
        if (std::strcmp(name, r.sdl) == 0) return r.shown;
    return name;
}

void settings_pad_label(int code, char *buf, size_t size) {
    if (!buf || size == 0) return;
    char work[96];
    if (code <= 0) {
        safe_copy(work, "(unbound)");
    } else if (code < 100) {
        safe_copy(work, settings_pad_button_label(code - 1));
    } else if (code < 1000) {
        const int axis = code / 2 - 50;
        const char *name = axis < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis))
                               : nullptr;
        std::snprintf(work, sizeof work, "%s%c", name && *name ? name : "axis", code % 2 ? '+' : '-');
    } else {
        const uint32_t mask = uint32_t(code - 1000);
        work[0] = '\0';
        size_t used = 0;
        for (int bit = 0; bit < 32 && used < sizeof work - 1; ++bit) {
            if (!(mask & (1u << bit))) continue;
            const int n = std::snprintf(work + used, sizeof work - used, "%s%s", used ? " + " : "",
                                        settings_pad_button_label(bit));
            used = n < 0 ? used : std::min(sizeof work - 1, used + size_t(n));
        }
        if (!mask) safe_copy(work, "(unbound)");
    }
    safe_copy(buf, size, work);
}

const char *settings_key_label(int code) { return launcher_key_label(code); }

}  // namespace qui
