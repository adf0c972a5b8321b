// The launcher's event router and per-frame input. Every SDL event of a
// frame passes here before the interface sees it: mouse coordinates become
// logical, a close request sets the platform's quit request, the mods
// screens' binding capture takes keys, buttons and the wheel, a save file
// dropped in a lobby goes to the game's save service, the controller
// screens' capture gets its chance, and pad buttons arm gamepad navigation.
// The release of a key pressed in the same frame reaches the interface only
// after that frame is drawn, so a quick tap is never lost.
// Once a frame the pads are polled, a pad capture waiting for release is
// freed when its pad rests, and ZAD pads bind their D-pad steps.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/pad_maps.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

bool s_pad_nav_armed = false;
uint32_t s_pad_pressed = 0;
LauncherPadInfo g_pads[8];
int g_pad_count = 0;

namespace {

constexpr uint32_t kCloseEvent = 0x7FFFFFF0;
constexpr int kExpect[4] = {11, 12, 13, 14};  // D-pad up, down, left, right

void to_imgui(LauncherRouter &r, const SDL_Event &e) {
    if (r.to_imgui)
        r.to_imgui(e, r.to_imgui_context);
    else
        ImGui_ImplSDL2_ProcessEvent(&e);
}

// To the interface, unless it is the release of a key pressed this frame
// (held back until the frame is drawn).
void pass_on(LauncherRouter &r, const SDL_Event &e) {
    if (!qarn_key_defer_hold(&r.keys, e)) to_imgui(r, e);
}

int logical(int v, float scale) { return static_cast<int>(static_cast<float>(v) / scale); }

void make_logical(LauncherRouter &r, SDL_Event &e) {
    const float scale = r.platform ? r.platform->pointer_factor : 1.0f;
    if (e.type == SDL_MOUSEMOTION) {
        if (scale != 1.0f && scale > 0) {
            e.motion.x = logical(e.motion.x, scale);
            e.motion.y = logical(e.motion.y, scale);
            e.motion.xrel = logical(e.motion.xrel, scale);
            e.motion.yrel = logical(e.motion.yrel, scale);
        }
        r.have_mouse = true;
        r.mouse_x = static_cast<float>(e.motion.x);
        r.mouse_y = static_cast<float>(e.motion.y);
    } else if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && scale != 1.0f && scale > 0) {
        e.button.x = logical(e.button.x, scale);
        e.button.y = logical(e.button.y, scale);
    }
}

// The mods screens' capture; true when it consumed the event.
bool mod_capture(const SDL_Event &e) {
    ModBindingCapture &c = s_mod_binding_capture;
    if (!c.active) return false;
    switch (e.type) {
    case SDL_KEYDOWN:
        if (e.key.repeat) return false;
        if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
            c.active = c.owner_a = c.owner_b = 0;
            c.wheel_allowed = 0;
            c.result.clear();
        } else if (e.key.keysym.scancode >= 1 && e.key.keysym.scancode <= 511) {
            c.result = "key:" + std::to_string(static_cast<int>(e.key.keysym.scancode));
        }
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button >= 1 && e.button.button <= 5) c.result = "mouse:" + std::to_string(e.button.button);
        return true;
    case SDL_MOUSEWHEEL:
        if (c.wheel_allowed && e.wheel.y != 0) {
            const int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            c.result = y > 0 ? "wheel:up" : "wheel:down";
        }
        return true;
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP:
        return true;
    default:
        return false;
    }
}

bool save_file_name(const char *name) {
    const size_t n = name ? std::strlen(name) : 0;
    return n >= 4 && (strcasecmp(name + n - 4, ".sav") == 0 || strcasecmp(name + n - 4, ".srm") == 0);
}

// A save file dropped in a lobby; true when the save service took it.
bool dropped_save(const LauncherRouter &r, const char *name) {
    const LauncherModel *m = r.model;
    const LauncherSaveService *s = m ? m->save_service : nullptr;
    if (!m || m->view != LAUNCHER_VIEW_LOBBY || !s || s->blocked || !s->import_file) return false;
    if (!m->netplay || !m->netplay->in_lobby || !m->netplay->in_lobby(m->netplay->user_data)) return false;
    if (s->busy && s->busy(s->user)) return false;
    if (!save_file_name(name)) return false;
    s->import_file(s->user, name);
    return true;
}

bool is_saturn(const LauncherModel *m) {
    const char *id = m && m->system_profile ? m->system_profile->profile_id : nullptr;
    return id && (strcasecmp(id, "saturn") == 0 || strcasecmp(id, "sega saturn") == 0);
}

// The capture's pad rests; with no pad named every attached pad must rest,
// as any of them may bind.
bool capture_pads_at_rest(const LauncherModel *m) {
    const int pad = selected_capture_pad_instance(m);
    if (pad) return launcher_input_gamepad_at_rest(pad - 1);
    for (int i = 0; i < g_pad_count && i < 8; ++i)
        if (!launcher_input_gamepad_at_rest(g_pads[i].instance_id)) return false;
    return true;
}

}  // namespace

bool route_event(LauncherRouter &r, SDL_Event &e) {
    make_logical(r, e);
    std::string dropped;
    if (e.type == SDL_DROPFILE && e.drop.file) {
        dropped = e.drop.file;
        SDL_free(e.drop.file);
        e.drop.file = nullptr;
    }
    const bool close = e.type == SDL_QUIT || e.type == kCloseEvent;
    if (close && r.commit_job_running) r.close_pending = true;
    if (r.commit_job_running) {
        pass_on(r, e);
        return false;
    }
    if (close) {
        // Unsaved card drafts hold the close back: the card manager asks first.
        if (r.platform && !card_manager_hold_close()) r.platform->quit_requested = 1;
    } else {
        if (mod_capture(e)) return true;
        if (!dropped.empty() && dropped_save(r, dropped.c_str())) return true;
    }
    if (r.model && try_capture(r.model, e)) return true;
    if (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN) s_pad_nav_armed = true;
    if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button < 32) s_pad_pressed |= 1u << e.cbutton.button;
    pass_on(r, e);
    return false;
}

void route_frame_drawn(LauncherRouter &r) {
    qarn_key_defer_flush(&r.keys, [](const SDL_Event &e, void *c) { to_imgui(*static_cast<LauncherRouter *>(c), e); },
                         &r);
    s_pad_pressed = 0;
}

bool pad_pressed_this_frame(int button) { return button >= 0 && button < 32 && (s_pad_pressed >> button) & 1u; }

void saturn_pad_labels(LauncherModel *m, const LauncherPadInfo *pads, int count) {
    if (!is_saturn(m)) return;
    for (int p = 0; p < m->player_count && p < 8; ++p) {
        if (m->settings.source[p] != 2) continue;
        const LauncherPadInfo *pad = nullptr;
        for (int i = 0; i < count && !pad; ++i)
            if (pads[i].instance_id + 1 == m->settings.pad_slot[p]) pad = &pads[i];
        m->pad_instance[p] = pad ? pad->instance_id : 0;
        std::snprintf(m->pad_name[p], sizeof m->pad_name[p], "%.63s",
                      pad ? pad->name : launcher_i18n_text("Gamepad disconnected"));
    }
}

void frame_input(LauncherModel *m) {
    if (!m) return;
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
    if (g_pad_count < 0) g_pad_count = 0;
    launcher_binds_sync_zad_pad_sources(m, g_pads, g_pad_count);
    launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
    saturn_pad_labels(m, g_pads, g_pad_count);
    if (!m->capture_active || !m->capture_pad) return;
    // A capture waiting for release takes nothing until its pad rests.
    if (m->capture_wait_release) {
        if (capture_pads_at_rest(m)) m->capture_wait_release = 0;
        return;
    }
    // ZAD pads bind their own D-pad buttons to the four D-pad steps as soon
    // as they are held, before the generic capture sees them.
    const int step = m->map_all_active ? m->map_all_step : m->capture_index;
    const char *id = m->system_profile ? m->system_profile->profile_id : nullptr;
    const int player = m->config_player;
    if (step < 0 || step > 3 || !id || std::strcmp(id, "zad") != 0 || player < 0 || player > 7) return;
    const int32_t instance = m->pad_instance[player];
    if (instance == 0) return;
    if (!(launcher_input_gamepad_button_mask(instance) & (1u << kExpect[step]))) return;
    launcher_binds_set_pad_button(m, player + 1, step, 1, kExpect[step], 0);
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

bool gamepad_nav_wanted(const LauncherModel *m, bool commit_job_running) {
    if (commit_job_running || s_automap_i >= 0) return false;
    if (m && (m->capture_active || m->hotkey_capture || m->camera_capture)) return false;
    return s_pad_nav_armed;
}

}  // namespace qui
