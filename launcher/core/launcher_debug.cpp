// The script driver's stepping and the effects of its commands: model
// operations, synthetic SDL events for the launcher window, window resizes
// and screenshots. Process-wide state (index, wait frames, active and resume
// flags, the netplay handler) lives here; the command list is
// launcher_script's. Invariant: 0 <= next index <= command count.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_game_options.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_setup.h"

namespace {

// The whole driver state in one aggregate, so a reset is a single assignment. next is the index of
// the due command, wait the frames still to skip before it is fetched, and resume tells the
// following launcher_debug_init to leave the rest untouched.
struct DebugState {
    int32_t next;
    int32_t wait;
    bool active;
    bool resume;
    LauncherDebugNetplayHandler handler;
};
DebugState g_state{};

constexpr int32_t kPadInstance = 42;

uint32_t window_id(const LauncherPlatform *p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

// SDL_PushEvent copies the event into its queue, so callers can pass a local that dies on return.
void push(SDL_Event &e) { SDL_PushEvent(&e); }

// The scancode is derived from the key code through SDL's current keyboard layout, so both fields
// of the event describe the same key.
void key_event(uint32_t type, uint8_t state, uint32_t window, SDL_Keycode key) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = window;
    e.key.state = state;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    push(e);
}

// Queues the press and the release in one call, so both wait in the event queue before the next
// script step. The press must come first.
void pad_button(int button) {
    for (uint32_t type : {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.cbutton.which = kPadInstance;
        e.cbutton.button = static_cast<uint8_t>(button);
        push(e);
    }
}

// Posts a single motion event and nothing that returns the axis to rest: a script that wants the
// stick released sends a second command with value 0.
void pad_axis(int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = kPadInstance;
    e.caxis.axis = static_cast<uint8_t>(axis);
    e.caxis.value = static_cast<int16_t>(value);
    push(e);
}

// Moves the real pointer as well as posting the events, so code that polls SDL's mouse position
// agrees with code that reads events. The motion goes in before the press, so a receiver that
// tracks hovering knows the position by then.
void click(LauncherPlatform *p, int x, int y, int button) {
    const uint32_t id = window_id(p);
    if (p && p->window) SDL_WarpMouseInWindow(p->window, x, y);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    push(e);
    for (uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event b{};
        b.type = type;
        b.button.windowID = id;
        b.button.button = static_cast<uint8_t>(button);
        // The release keeps the zeroed state, which equals SDL_RELEASED, and a click count of 0.
        if (type == SDL_MOUSEBUTTONDOWN) {
            b.button.state = SDL_PRESSED;
            b.button.clicks = 1;
        }
        b.button.x = x;
        b.button.y = y;
        push(b);
    }
}

void text_input(LauncherPlatform *p, const char *text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id(p);
    // The event was zero-initialised and the last byte is left alone, so text that is cut still
    // ends in a terminator.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);  // 31 bytes at most
    push(e);
}

void resize(LauncherPlatform *p, int w, int h) {
    if (!p || !p->window) return;
    SDL_SetWindowSize(p->window, w, h);
    launcher_platform_refresh_metrics(p);
}

void key_command(LauncherPlatform *p, const char *name) {
    // Names other than "escape" are looked up in SDL's key names, such as "Return" or "F1". An
    // unknown name is reported and posts nothing; the script goes on.
    const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    synth_key(p, key);
}

// The live drawable size replaces the cached one when a window exists. Without a platform both
// sizes stay 0 and launcher_capture_png writes nothing. The pixels come from the GL read buffer,
// so the step has to run after drawing and before presenting.
void shot(LauncherPlatform *p, const char *path) {
    int w = p ? p->drawable_w : 0, h = p ? p->drawable_h : 0;
    if (p && p->window) SDL_GL_GetDrawableSize(p->window, &w, &h);
    launcher_capture_png(path, w, h);
}

// Applies to the feature selected by an earlier mod select command. A missing callback or a failed
// feature_get ends it silently; a refused value is printed. Either way the script continues.
void mod_option(LauncherModel *m, const LauncherScriptCommand &c) {
    const QarnLauncherCModProvider *mp = m->mod_provider;
    if (!mp || !mp->feature_get || !mp->feature_set_option) return;
    QarnLauncherCModFeature f{};
    if (!mp->feature_get(mp->user, m->mod_feature_selected, &f)) return;
    if (!mp->feature_set_option(mp->user, f.package_id, f.id, c.name, c.text))
        std::fprintf(stderr, "Launcher script: mod option rejected: %s\n", c.name);
}

void resource_import(LauncherModel *m, const LauncherScriptCommand &c) {
    const QarnLauncherCModProvider *mp = m->mod_provider;
    if (!mp || !mp->feature_get) return;
    QarnLauncherCModFeature f{};
    if (!mp->feature_get(mp->user, m->mod_feature_selected, &f)) return;
    launcher_model_import_mod_resource(m, f.package_id, f.id, c.name, c.text);
}

void set_view(LauncherModel *m, int view) {
    // Cleared before the switch, so the flag already reads 0 when launcher_model_set_view runs.
    if (view == LAUNCHER_VIEW_NETPLAY) m->lobby_list_requested = 0;
    launcher_model_set_view(m, view);
}

// The commands that change the model (never run without one).
void model_command(LauncherModel *m, const LauncherScriptCommand &c) {
    // run_command sends every operation it does not handle here, so LSCRIPT_NOTHING lands in the
    // default case and has no effect.
    switch (c.op) {
    case LSCRIPT_VIEW: set_view(m, c.a); break;
    case LSCRIPT_MOD_SELECT: m->mod_feature_selected = c.a; break;
    case LSCRIPT_MOD_OPTION: mod_option(m, c); break;
    case LSCRIPT_RESOURCE_IMPORT: resource_import(m, c); break;
    case LSCRIPT_IMPORT_SAVE: launcher_model_import_sram(m, c.text); break;
    case LSCRIPT_PLAYER: m->config_player = c.a; break;
    case LSCRIPT_TAB: launcher_model_set_player_tab(m, c.a); break;
    case LSCRIPT_START: launcher_model_select_start(m, c.a); break;
    case LSCRIPT_DISC: launcher_model_select_disc(m, c.a); break;
    case LSCRIPT_CARDTAB: launcher_model_set_card_tab(m, c.a); break;
    case LSCRIPT_CAPBTN: launcher_model_begin_capture(m, c.a); break;
    case LSCRIPT_CAPPAD:
        launcher_model_begin_pad_capture(m, c.a);
        // The begin call may not have started this capture. The slot is set only if a pad capture
        // of the same button is now running, so another capture keeps its own slot.
        if (m->capture_active && m->capture_pad && m->capture_index == c.a) m->capture_alt_slot = c.b;
        break;
    case LSCRIPT_CAPHK: launcher_model_begin_hk_capture(m, c.a); break;
    case LSCRIPT_CAPASSIST: launcher_model_begin_assist_capture(m, c.a, c.b != 0); break;
    default: break;
    }
}

// The netplay command (its text after "netplay:"): true when it ends the
// launcher (refused or no handler); 0 from the handler leaves it due.
bool netplay_command(LauncherModel *m, const char *text) {
    // A missing handler counts as a refusal, so a netplay script ends the launcher instead of
    // waiting forever.
    const int r = g_state.handler ? g_state.handler(m, text) : -1;
    if (r > 0) return false;
    if (r == 0) {
        // step_core has already advanced the index; stepping back makes the same command due
        // again. At index 5, next went to 6 and returns to 5, so the handler is asked again on the
        // next frame.
        --g_state.next;
        return false;
    }
    std::fprintf(stderr, "[dbg] netplay command refused: %s\n", text);
    return true;
}

// Runs the command just taken; true when it ends the launcher.
bool run_command(LauncherPlatform *p, LauncherModel *m, const char *cmd) {
    // The decoded text points into cmd, which belongs to the loaded list, so it must be used
    // before another script is loaded. Cases that use m rely on step_core holding back commands
    // that need a model when there is none.
    const LauncherScriptCommand c = launcher_script_decode(cmd);
    switch (c.op) {
    case LSCRIPT_QUIT: return true;
    case LSCRIPT_UNKNOWN: std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd); return false;
    case LSCRIPT_NETPLAY: return netplay_command(m, c.text);
    case LSCRIPT_WAIT_READY:
        if (m->setup_job_running) --g_state.next;
        return false;
    case LSCRIPT_PADBUTTON: pad_button(c.a); return false;
    case LSCRIPT_PADAXIS: pad_axis(c.a, c.b); return false;
    case LSCRIPT_SIZE: resize(p, c.a, c.b); return false;
    case LSCRIPT_CLICK: click(p, c.a, c.b, c.c); return false;
    case LSCRIPT_KEY: key_command(p, c.text); return false;
    case LSCRIPT_TEXT: text_input(p, c.text); return false;
    // With a wait of 3 set on frame N, frames N+1 to N+3 count down and the following command runs
    // on frame N+4.
    case LSCRIPT_WAIT: g_state.wait = c.a; return false;
    case LSCRIPT_SHOT: shot(p, c.text); return false;
    default: model_command(m, c); return false;
    }
}

// The step common to both entry points; true when the launcher must end.
bool step_core(LauncherPlatform *p, LauncherModel *m) {
    // Once the model has an action, the script stands still, so no command runs between that
    // choice and the end of the loop.
    if (!g_state.active || (m && m->action != LAUNCHER_ACTION_NONE)) return false;
    if (g_state.wait > 0) {
        --g_state.wait;
        return false;
    }
    const char *cmd = launcher_script_command(g_state.next);
    if (!cmd) {
        g_state.active = false;  // the end closes the launcher once
        return true;
    }
    // Returning before the index moves keeps the command due until a step comes with a model.
    if (!m && !launcher_script_window_level(cmd)) return false;
    // Advanced before the command runs, because the commands that wait undo exactly this
    // increment.
    ++g_state.next;
    return run_command(p, m, cmd);
}

}  // namespace

void launcher_debug_init_script(const char *script) {
    // The handler is carried over the reset, so loading another script does not unregister it.
    const LauncherDebugNetplayHandler handler = g_state.handler;
    g_state = DebugState{};
    g_state.handler = handler;
    // Drops the previous commands even when the new script is empty and the function returns
    // early.
    launcher_script_load(nullptr);
    if (!script || !*script) return;
    const int n = launcher_script_load(script);
    std::fprintf(stderr, "[dbg] script: %d commands\n", n);
    // A text of nothing but separators keeps no command and stays inactive; otherwise its
    // immediate end would close the launcher.
    g_state.active = n > 0;
}

void launcher_debug_init() {
    // The flag is used up here, so one start of the game protects the script for one new phase;
    // the initialisation after that reads VIZ_SCRIPT again.
    if (g_state.resume) {
        g_state.resume = false;
        return;
    }
    launcher_debug_init_script(std::getenv("VIZ_SCRIPT"));
}

void launcher_debug_set_netplay_handler(LauncherDebugNetplayHandler handler) { g_state.handler = handler; }

bool launcher_debug_active() { return g_state.active; }

void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model) {
    if (!model) return;
    if (step_core(platform, model)) {
        model->action = LAUNCHER_ACTION_CLOSE;
        return;
    }
    // Reached both when this step's command chose play and when play was chosen elsewhere, since
    // step_core answers false in both cases. A due "netplay:wait-start" would otherwise be the
    // first command run in the next phase.
    if (g_state.active && model->action == LAUNCHER_ACTION_PLAY) {
        const char *due = launcher_script_command(g_state.next);
        if (due && std::strcmp(due, "netplay:wait-start") == 0) ++g_state.next;
        g_state.resume = true;
    }
}

bool launcher_debug_step_pending(LauncherPlatform *platform) { return step_core(platform, nullptr); }

void synth_key(LauncherPlatform *platform, int32_t key) {
    const uint32_t id = window_id(platform);
    key_event(SDL_KEYDOWN, SDL_PRESSED, id, key);
    key_event(SDL_KEYUP, SDL_RELEASED, id, key);
}
