// Runs the launcher entry with the real screens for the shell tests (one
// process per case), with a host frame hook that records and steers:
//   launcher_shell_program CONFIG_PATH MODE
// MODE "count": prints each phase's hook calls; the hook asks to close after
//   12 frames (a smoke limit ends the phase earlier).
// "setup": from frame 2 a setup job is held for 6 frames while the window is
//   asked to close; prints the phase-0 calls seen while held.
// "quit-event": frame 2 posts SDL_QUIT.
// "host": the launcher is host-managed; frame 2 posts SDL_QUIT; prints the
//   mod provider's commits.
// "twice": two phases; the first arms a mod capture and pad navigation
//   before closing; the second prints what it starts with.
// "fixed0"/"fixed1": the game fixes a controller with a test to port 0 or 1;
//   prints the test's stop calls after 5 frames.
// "textures": prints the pad picture's size and its count of transparent
//   pixels (read back from GL), the brand, box-art and word-mark pictures'
//   sizes, then closes.
// "watch": prints ImGui's mouse position whenever it changes, "key=a" when
//   A goes down, "clickN=x,y" with ImGui's position of each click of its
//   mouse button N, and once "hidden=0|1" (the window's hidden flag); runs
//   until the window is closed (or a VIZ_SCRIPT ends).
// "play", "bios", "resume", "real": the ROM named by SHELL_ROM is chosen;
//   prints the window's size and hidden flag once, then the
//   launch state, action, view and BIOS prompt whenever they change ("bios"
//   makes the BIOS need preparing, "resume" the launcher host-managed); the
//   test presses PLAY. "real" uses the game's own mod provider, started on
//   the mods folder SHELL_MODS for the image identity SHELL_MODS_ID, with the
//   features "package/feature" of SHELL_ENABLE (comma-separated) switched on
//   first; each commit prints "real_commit main=0|1 path=..." and every
//   frame that sees a commit worker prints "worker=1".
// "prep": a provider with PLAY-time preparation whose progress commit
//   reports 0.5 and runs until cancelled; the idle check queues it. Prints
//   where the "Preparing game" window and its Cancel button are, then the
//   states as above and the mods status line.
// "prep-close": the same with a commit without progress that finishes 10
//   frames after a close request; "prep-held" also holds a setup job from
//   then until 8 frames after the job ended, printing "held_end=N" and the
//   frames seen.
// "view": shows the view numbered by SHELL_VIEW (the game offers assist
//   tools with a fast-forward range, restorable defaults, netplay through a
//   table whose room holds only its host and whose automatch queue is
//   waiting with nobody else, the room entered on view 7, and a mod provider
//   with two packages it could not load) and prints the dashboard's columns
//   ("column dash_l=WxH") and "shown" after 5 frames; runs until the window
//   is closed. With SHELL_ROOM the room on view 7 also holds a guest and
//   shows one popup: "settings" (Lobby Settings of a LAN room), "mods" (the
//   guest's Lobby Mods with one mod missing), "swap" (a swap request),
//   "files" (Mod files needed, over the tests' fake provider).
// "mods": the mods view over the tests' fake provider (a feature with an
//   option of every kind, a path option among them, and a feature with files
//   of every kind and a finding); prints "listening=1" once a binding slot
//   listens and each call the provider logs ("provider: set_option ...");
//   runs until the window is closed (or a VIZ_SCRIPT ends).
// "pads": virtual game controllers attached and pressed from the hook, each
//   step a few frames after the last, printing "caseN ..." lines: a pad
//   capture that waits for release, a shortcut chord, a strict profile
//   with no pad resolved and "nes" taking any pad; then closes.
// "footer": a virtual game controller attached and pressed from the hook:
//   D-pad left moves the focus off PLAY, then the left face button, the
//   right face button and Start are pressed in turn, each after D-pad left;
//   before and after each press "NAME_before nav=X,Y" and "NAME nav=X,Y"
//   (x, b, start; the centre of ImGui's navigation focus in window points,
//   "none" without one); then D-pad left once more, "keys_before nav=X,Y",
//   and "nav=X,Y" whenever the focus moves; runs until the window is closed.
// "keys": arms a hotkey capture (hotkey 1) and prints "hk armed"; prints
//   "hk active=A label=L" whenever either changes; once it ended, arms the
//   key capture of button 4 ("key armed") and prints "key code=C active=A"
//   on changes; runs until the window is closed.
// "panel": SHELL_TAB picks the player tab, SHELL_PANEL=card|narrow the
//   test profile with pad types drawn as the tabbed card (wide, or 479
//   inner pixels), SHELL_PADS attaches two identical virtual pads and opens
//   player 1's source combo, SHELL_IDENTITY=1 the online-name card; prints
//   "shown" after 8 frames and "name=N" whenever the online name's length
//   changes; runs until the window is closed.
// "game-panel": the game expects the program-ROM CRC-32 in SHELL_CRC (hex);
//   prints the game panel's headline, verified flag and file, the picker
//   note, the built-in browser's state and title, which of the panel's and
//   browser's controls the pointer hovers ("hover=browse|builtin|copy|use|
//   file") or the keyboard focuses ("nav=...", "active=..."), and whether the clipboard
//   holds the model's ROM report, whenever one changes; runs until closed.
// "disc": a two-disc PLAYSTATION game whose check refuses the disc by its
//   serial, an artwork folder under SHELL_ART, a tabbed dashboard with
//   SHELL_TABBED; prints "shown" after 10
//   frames; runs until closed.
// "controller": view 2 of a console SHELL_CONTROLLER names (see below);
//   runs until the window is closed.
// "cards": a PS1 description with the test card service over the card files
//   SHELL_CARD1 and SHELL_CARD2; frame 3 opens the Memory Card Manager as its
//   button does. While it is open the hook prints, in window points,
//   "drag=X0,Y0 X1,Y1" (the first save of pane 1, the body of pane 2),
//   "open1=X,Y" (pane 1's Open Card),
//   "save=X,Y" (pane 2's Save Card), "close=X,Y" (the window's close
//   button), "confirm=X,Y", "keep=X,Y", "discard=X,Y" and "saveas=X,Y" (the
//   dialogs' Save, Keep Editing, Discard Changes and Save As and Continue)
//   and "browser_save=X,Y" (the built-in browser's Save here) as they appear, "saves1=N", "saves2=N", "dirty2=0|1", "guard=K" and
//   "notice=..." whenever they change; runs until the launcher closes.
//   SHELL_CARDS_SHOW=details|delete selects pane 1's first save and opens
//   that dialog at frame 8; "dialog shown" follows at frame 16.
// "tpak": an N64 description with Transfer Paks on ports 1 and 2 (a catalog
//   and a cartridge check; port 1 holds a matched cartridge), the
//   controllers hidden, the dashboard tabbed; prints the pak ports, the two
//   ports' kinds, the panel's availability and "shown" after 8 frames.
// Each phase prints "job_phase0=N": the before-frame hook calls made while
// the commit job ran (the loop makes none).
// Each phase prints "result=%u".
#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imgui_internal.h"
#include "launcher/core/identification.h"
#include "launcher/core/launcher_backend.h"
#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/card_manager.h"
#include "launcher/screens/launcher_controller_config.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_game_panel.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_paks.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "mods/runtime/nes_mod_runtime.h"
#include "tests/launcher/screens/card_service_double.h"
#include "tests/launcher/screens/fake_mod_provider.h"
#include "tests/launcher/screens/fake_netplay.h"
#include "ui/qarn_imgui_compat.h"

namespace {

struct Run {
    std::string mode;
    int phase0 = 0, phase1 = 0;
    int held_phase0 = 0;
    int job_phase0 = 0;  // before-frame calls made while the commit job ran
    int commits = 0;
    int stops = 0;
    float mx = -2, my = -2;
    bool key_down = false;
    int state = -1, action = -1, view = -1, bios = -1;
    std::string mods_error;
    std::string panel_seen;
    bool window_told = false;
    int window_frames = 0;
    int release_at = -1, job_end = -1, held_end = -1;
    int prepares = 0;
};
std::atomic<bool> g_release{false};
Run g_run;

void post(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}

// --- The "settings" mode ---
// MODE "settings": the settings view (view 1) for a description that
// SHELL_SETTINGS names with comma-separated words: "game" (this game's
// display rows), "full" (every display row the description can offer),
// "buffer" (a mod provider with the low-latency audio buffer), "devices",
// "gba", "zad", "ps2" (the console), "solar" (the solar panel on the page),
// "hotkeys" (the profile offers hotkeys 0 to 10 and Screenshot; prints
// "tip=NAME" whenever the hotkey a duplicate's tooltip names changes);
// the controls' places go to VIZ_ITEMS_OUT; prints "shader=", "zip=" and
// "cc=" whenever they change and "shown" after 8 frames; runs until the
// window is closed.
bool has_word(const char *word) {
    const char *list = std::getenv("SHELL_SETTINGS");
    const std::string all = std::string(",") + (list ? list : "") + ",";
    return all.find(std::string(",") + word + ",") != std::string::npos;
}
struct SettingsRun {
    std::string shader = "-", zip = "-", cc = "-";
    LauncherSystemProfile profile{};
    QarnLauncherCModProvider buffer{};
    QarnLauncherCModFeature feature{};
    QarnLauncherCModOption target{};
} g_settings;
const char *const kSolarPage[] = {"video", "audio", "system", "solar", nullptr};
const char *const kPage[] = {"video", "audio", "system", nullptr};
const char *const kDevices[] = {"Speakers", "Headphones"};

void describe_settings(QarnLauncherCGameConfig &g) {
    if (has_word("game") || has_word("full")) {
        g.sharp_fractional_offered = g.rewind_offered = g.vsync_offered = g.integer_scale_offered = 1;
        g.shader_presets_offered = 1;
    }
    if (has_word("full")) {
        g.window_size_offered = g.scanlines_offered = g.hdpack_offered = g.run_ahead_offered = 1;
        g.frame_blend_offered = g.affine_filter_offered = g.vrr_offered = g.aspect_choices = 6;
    }
    if (has_word("gba")) g.console_name = "GAME BOY ADVANCE", g.platform_id = "gba", g.bios_used = 1;
    if (has_word("zad")) g.console_name = "PLAYSTATION", g.platform_id = "zad", g.bios_used = 1;
    if (has_word("ps2")) g.console_name = "PLAYSTATION 2", g.platform_id = "ps2";
    if (has_word("solar")) g.solar_offered = 1;
    if (has_word("devices")) g.audio_devices = kDevices, g.audio_device_count = 2, g.audio_device_offered = 1;
    if (has_word("buffer")) {
        SettingsRun &s = g_settings;
        std::snprintf(s.feature.package_id, sizeof s.feature.package_id, "zad.audio.low-latency");
        std::snprintf(s.feature.id, sizeof s.feature.id, "low-latency-audio");
        std::snprintf(s.feature.name, sizeof s.feature.name, "Low-latency audio");
        s.feature.enabled = 1;
        s.feature.option_count = 1;
        std::snprintf(s.target.id, sizeof s.target.id, "target_ms");
        std::snprintf(s.target.value, sizeof s.target.value, "45");
        s.target.kind = QARN_MOD_OPTION_INTEGER;
        s.target.min = 20, s.target.max = 180, s.target.step = 5;
        s.buffer.feature_count = [](void *) { return 1; };
        s.buffer.feature_get = [](void *, int i, QarnLauncherCModFeature *f) { return i == 0 ? (*f = g_settings.feature, 1) : 0; };
        s.buffer.feature_option_get = [](void *, const char *, const char *, int i, QarnLauncherCModOption *o) {
            return i == 0 ? (*o = g_settings.target, 1) : 0;
        };
        s.buffer.feature_set_option = [](void *, const char *, const char *, const char *, const char *v) {
            std::snprintf(g_settings.target.value, sizeof g_settings.target.value, "%s", v);
            return 1;
        };
        s.buffer.commit = [](void *, const char *) { return 1; };
        g.mod_provider = &s.buffer;
    }
}

// The name asked for right after the duplicate tooltip's format.
void watch_tooltip(const char *text) {
    static bool after_format = false;
    static std::string last;
    if (after_format && last != text) {
        std::printf("tip=%s\n", (last = text).c_str());
        std::fflush(stdout);
    }
    after_format = std::strcmp(text, "Also assigned to %s") == 0;
}

void settings_frame(LauncherModel *m, int phase, int frame) {
    SettingsRun &s = g_settings;
    if (phase == 0 && frame == 1) {
        m->view = LAUNCHER_VIEW_SETTINGS;
        // Only the NES profile lists its settings page; the others get it here.
        s.profile = *m->system_profile;
        if (has_word("solar")) s.profile.settings_panels = kSolarPage;
        if (!s.profile.settings_panels) s.profile.settings_panels = kPage;
        m->system_profile = &s.profile;
        if (has_word("zad")) m->bios_builtin_offered = 1;
        if (has_word("hotkeys")) {
            s.profile.hotkey_mask = 0x7FF;
            m->hotkey_screenshot = 1;
            launcher_i18n_set_observer(watch_tooltip);
        }
    }
    if (phase != 1) return;
    if (s.shader != m->settings.Shader) std::printf("shader=%s\n", (s.shader = m->settings.Shader).c_str());
    if (s.zip != m->settings.solar_zip) std::printf("zip=%s\n", (s.zip = m->settings.solar_zip).c_str());
    if (s.cc != m->settings.solar_country) std::printf("cc=%s\n", (s.cc = m->settings.solar_country).c_str());
    if (frame == 8) std::printf("shown\n");
    std::fflush(stdout);
}
std::string g_room_case;  // the "view" mode's SHELL_ROOM
FakeModProvider g_fake;  // the "mods" mode's provider
QarnLauncherCModProvider g_fake_table{};
// --- "pads" ---
SDL_Joystick *g_pad_a = nullptr, *g_pad_b = nullptr;
int attach_pad(const char *name) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // SDL keeps one mapping (and name) per GUID: the vendor follows the name.
    uint16_t vendor = 0x4711;
    for (const char *c = name; *c; ++c) vendor = uint16_t(vendor * 31 + uint8_t(*c));
    d.vendor_id = vendor;
    d.product_id = 0x0001;
    d.name = name;
    return SDL_JoystickAttachVirtualEx(&d);
}
void set(SDL_Joystick *j, int button, bool down) { SDL_JoystickSetVirtualButton(j, button, down ? SDL_PRESSED : SDL_RELEASED); }
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
    va_list a;
    va_start(a, format);
    std::vprintf(format, a);
    va_end(a);
    std::printf("\n");
    std::fflush(stdout);
}

// --- "footer" ---
std::string nav_place() {
    ImGuiContext &g = *GImGui;
    if (!g.NavId || !g.NavWindow) return "none";
    const ImRect r = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
    char text[48];
    std::snprintf(text, sizeof text, "%.0f,%.0f", (r.Min.x + r.Max.x) / 2, (r.Min.y + r.Max.y) / 2);
    return text;
}
void footer_step(int frame) {
    static SDL_Joystick *pad = nullptr;
    static std::string seen;
    // Each step moves the focus off PLAY with the D-pad (the first press
    // only arms navigation), reports it, presses the step's button, reports.
    const struct {
        int at, button;
        const char *name;
    } steps[] = {{12, SDL_CONTROLLER_BUTTON_X, "x"}, {32, SDL_CONTROLLER_BUTTON_B, "b"},
                 {52, SDL_CONTROLLER_BUTTON_START, "start"}, {72, -1, "keys"}};
    const auto hold = [&](int at, int button) {
        if (button >= 0 && (frame == at || frame == at + 3)) set(pad, button, frame == at);
    };
    if (frame == 2) pad = SDL_JoystickOpen(attach_pad("Footer pad"));
    hold(4, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    for (const auto &step : steps) {
        hold(step.at, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        if (frame == step.at + 7) say("%s_before nav=%s", step.name, (seen = nav_place()).c_str());
        hold(step.at + 8, step.button);
        if (frame == step.at + 16 && step.button >= 0) say("%s nav=%s", step.name, nav_place().c_str());
    }
    if (frame > 79 && nav_place() != seen) say("nav=%s", (seen = nav_place()).c_str());
}

void pads_step(LauncherModel *m, LauncherPlatform *p, int frame) {
    const int32_t &code = m->settings.pad_binds[0][4];
    switch (frame) {
    case 2:
        attach_pad("spare");  // instance 0 reads as "no pad"
        g_pad_a = SDL_JoystickOpen(attach_pad("Virtual pad"));
        g_pad_b = SDL_JoystickOpen(attach_pad("Virtual pad"));
        SDL_JoystickDetachVirtual(0);
        say("attached %d", g_pad_a && g_pad_b ? 1 : 0);
        break;
    // Case 1: the button that was held when the capture began, and any
    // press while it stays held or a stick is off centre, bind nothing.
    case 8: set(g_pad_a, SDL_CONTROLLER_BUTTON_A, true); break;
    case 12:
        m->config_player = 0;
        launcher_model_begin_pad_capture(m, 4);
        m->capture_wait_release = 1;
        break;
    case 16: set(g_pad_a, SDL_CONTROLLER_BUTTON_B, true); break;
    case 20: say("case1 held active=%d code=%d wait=%d", m->capture_active, code, m->capture_wait_release); break;
    case 22:
        set(g_pad_a, SDL_CONTROLLER_BUTTON_A, false);
        set(g_pad_a, SDL_CONTROLLER_BUTTON_B, false);
        SDL_JoystickSetVirtualAxis(g_pad_a, SDL_CONTROLLER_AXIS_LEFTX, 8000);
        break;
    case 26: say("case1 stick active=%d code=%d wait=%d", m->capture_active, code, m->capture_wait_release); break;
    case 28: SDL_JoystickSetVirtualAxis(g_pad_a, SDL_CONTROLLER_AXIS_LEFTX, 7999); break;
    case 32: say("case1 rest active=%d wait=%d", m->capture_active, m->capture_wait_release); break;
    case 34: set(g_pad_a, SDL_CONTROLLER_BUTTON_X, true); break;
    case 38:
        say("case1 bound active=%d code=%d", m->capture_active, code);
        set(g_pad_a, SDL_CONTROLLER_BUTTON_X, false);
        break;
    // Case 2: a shortcut chord from the opened controller's held mask.
    case 42: set(g_pad_a, SDL_CONTROLLER_BUTTON_A, true); break;
    case 46: launcher_model_begin_assist_capture(m, 0, 1); break;
    case 50: set(g_pad_a, SDL_CONTROLLER_BUTTON_B, true); break;
    case 54:
        say("case2 active=%d code=%d", m->capture_active, m->settings.assist_pads[0]);
        set(g_pad_a, SDL_CONTROLLER_BUTTON_A, false);
        set(g_pad_a, SDL_CONTROLLER_BUTTON_B, false);
        break;
    // Case 3: a strict profile with no pad for the player hears no pad;
    // "nes" takes any.
    case 58:
        m->system_profile = &kSystemProfileN64;
        m->settings.pad_binds[0][4] = 0;
        m->settings.source[0] = 1;
        m->pad_instance[0] = 0;
        launcher_model_begin_pad_capture(m, 4);
        break;
    case 62:
        set(g_pad_a, SDL_CONTROLLER_BUTTON_Y, true);
        set(g_pad_b, SDL_CONTROLLER_BUTTON_Y, true);
        break;
    case 66:
        say("case3 strict active=%d code=%d", m->capture_active, code);
        set(g_pad_a, SDL_CONTROLLER_BUTTON_Y, false);
        set(g_pad_b, SDL_CONTROLLER_BUTTON_Y, false);
        break;
    case 70:
        m->system_profile = &kSystemProfileNes;
        launcher_model_cancel_capture(m);
        launcher_model_begin_pad_capture(m, 4);
        break;
    case 72: set(g_pad_b, SDL_CONTROLLER_BUTTON_Y, true); break;
    case 76: say("case3 nes active=%d code=%d", m->capture_active, code); break;
    case 78: p->quit_requested = 1; break;
    default: break;
    }
}

// --- "keys" ---
struct KeysSeen {
    int hk_active = -1, key_active = -1, key_code = -1;
    std::string label;
    bool key_armed = false;
};
KeysSeen g_keys;
void keys_step(LauncherModel *m, int frame) {
    KeysSeen &k = g_keys;
    if (frame == 3) {
        launcher_model_begin_hk_capture(m, 1);
        say("hk armed");
    }
    if (frame < 3) return;
    if (m->hotkey_capture != k.hk_active || k.label != m->hotkey_labels[1]) {
        k.hk_active = m->hotkey_capture;
        k.label = m->hotkey_labels[1];
        say("hk active=%d label=%s", k.hk_active, k.label.c_str());
    }
    if (!m->hotkey_capture && !k.key_armed) {
        k.key_armed = true;
        launcher_model_begin_capture(m, 4);
        say("key armed");
    }
    if (k.key_armed && (m->capture_active != k.key_active || m->settings.key_binds[0][4] != k.key_code)) {
        k.key_active = m->capture_active;
        k.key_code = m->settings.key_binds[0][4];
        say("key code=%d active=%d", k.key_code, k.key_active);
    }
}

// --- "panel" ---
const LauncherPadModeRow kTestPadModes[] = {{1, "Analog", 16}, {2, "Digital", 12}, {5, "Wheel", 10}};
const char *const kTestDashboard[] = {"game", "controller", "identity", nullptr};
LauncherSystemProfile g_test_profile = [] {
    LauncherSystemProfile t = kSystemProfileNes;
    t.profile_id = "testpad";
    t.display_name = "TEST CONSOLE";
    t.flags |= LAUNCHER_PROFILE_CARDS_AS_TABS;
    t.pad_modes = kTestPadModes;
    t.pad_mode_count = 3;
    t.pad_art_analog = "pad_analog.tga";
    t.pad_art_digital = "pad_digital.tga";
    t.dashboard_panels = kTestDashboard;
    return t;
}();
void panel_step(LauncherModel *m, int frame) {
    if (frame == 1) {
        if (const char *tab = std::getenv("SHELL_TAB")) launcher_model_set_player_tab(m, std::atoi(tab));
        if (std::getenv("SHELL_PANEL")) {
            m->system_profile = &g_test_profile;
            qui::g_pad_analog = launcher_texture_load_colorkey(qui::asset("assets/img/pad_analog.tga").c_str(), 24);
            qui::g_pad_digital = launcher_texture_load_colorkey(qui::asset("assets/img/pad_digital.tga").c_str(), 24);
            m->settings.source[0] = 2;
            std::snprintf(m->pad_name[0], sizeof m->pad_name[0], "Virtual pad");
            m->settings.pad_mode[0] = 1;
            m->settings.pad_mode[1] = 2;
        }
        if (std::getenv("SHELL_IDENTITY")) {
            static LauncherSystemProfile untabbed = g_test_profile;
            untabbed.flags &= ~LAUNCHER_PROFILE_CARDS_AS_TABS;
            m->system_profile = &untabbed;
            m->identity_offered = 1;
            m->identity_note = "Other players see this name in lobbies and in the chat.";
        }
        if (std::getenv("SHELL_PADS")) {
            attach_pad("spare");
            attach_pad("Virtual pad");
            attach_pad("Virtual pad");
            SDL_JoystickDetachVirtual(0);
        }
    }
    if (frame == 8) {
        // The online-name card's centre (its field) in window coordinates.
        for (ImGuiWindow *w : GImGui->Windows)
            if (std::strstr(w->Name, "/identity_"))
                say("identity_centre=%.0f,%.0f", w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2);
        say("shown");
    }
    static size_t name_length = 0;
    if (std::strlen(m->settings.player_name) != name_length) {
        name_length = std::strlen(m->settings.player_name);
        say("name=%zu", name_length);
    }
}

// The panel's and the browser's controls the pointer or the keyboard is on.
const char *control_name(ImGuiID id) {
    if (!id) return "";
    for (ImGuiWindow *w : GImGui->Windows) {
        const struct {
            const char *label, *name;
        } known[] = {{"Browse For ROM", "browse"},       {"Browse For ROM (built-in)", "builtin"},
                     {"Copy details", "copy"},           {"Use selected file", "use"},
                     {"##builtin_picker_selected", "file"}, {"Cancel", "cancel"}};
        for (const auto &k : known)
            if (ImHashStr(k.label, 0, w->ID) == id) return k.name;
    }
    return "";
}

void panel_report(LauncherModel *m) {
    char head[64];
    launcher_model_rom_headline(m, head, sizeof head);
    const char *note = qui::game_picker_note();
    char *clip = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr;
    char report[2048];
    launcher_model_rom_report(m, report, sizeof report);
    const ImGuiContext &g = *GImGui;
    char line[4096];
    std::snprintf(line, sizeof line,
                  "headline=%s verified=%d file=%s details=%d note=%s picker=%d title=%s hover=%s nav=%s "
                  "active=%s navraw=%08X clipboard=%s clip_len=%zu\n",
                  head, launcher_model_rom_verified(m), m->media_label, m->rom_details[0] ? 1 : 0, note ? note : "-",
                  qui::g_picker.open ? 1 : 0, qui::g_picker.open ? qui::g_picker.title : "-",
                  control_name(g.HoveredIdPreviousFrame), control_name(g.NavId), control_name(g.ActiveId), g.NavId,
                  !clip || !*clip ? "empty" : std::strcmp(clip, report) == 0 ? "report" : "other",
                  clip ? std::strlen(clip) : 0);
    SDL_free(clip);
    if (g_run.panel_seen != line) {
        g_run.panel_seen = line;
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
}

// --- "controller" ---
// MODE "controller": view 2 for player 1 of the console SHELL_CONTROLLER
// names with words: "kb" (this game's console with binding files and the
// keyboard profiles row), "zad" (a duplicate key: Cross and Circle on X),
// "n64", "snes", "pad" (player 1 on an attached virtual pad), "gyro" (the
// pad reports 0.5 rad/s), "motion" (the game uses motion sensors). Controls'
// places go to VIZ_ITEMS_OUT; prints "shown" after 8 frames and every new
// keyboard-profile note as "note=...".
bool controller_word(const char *word) {
    const char *list = std::getenv("SHELL_CONTROLLER");
    const std::string all = std::string(",") + (list ? list : "") + ",";
    return all.find(std::string(",") + word + ",") != std::string::npos;
}
void describe_controller(QarnLauncherCGameConfig &g) {
    g.players = 2;
    if (controller_word("kb") || controller_word("zad") || controller_word("n64") || controller_word("snes"))
        g.game_holds_bindings = 0;
    if (controller_word("zad")) g.console_name = "PLAYSTATION", g.platform_id = "zad";
    if (controller_word("n64")) g.console_name = "NINTENDO 64", g.platform_id = "n64";
    if (controller_word("snes")) g.console_name = "SUPER NINTENDO", g.platform_id = "snes";
    if (controller_word("motion")) g.gyro_offered = 1;
}
void controller_step(LauncherModel *m, int frame) {
    static LauncherSystemProfile profile{};
    static const char *const kPanels[] = {"controller_config", nullptr};
    if (frame == 1) {
        profile = *m->system_profile;
        profile.controller_panels = kPanels;  // the consoles whose screens come later list none yet
        m->system_profile = &profile;
        m->view = LAUNCHER_VIEW_CONTROLLER;
        m->config_player = 0;
        launcher_model_set_source(m, 0, LAUNCHER_SRC_KEYBOARD, -1, nullptr, nullptr);
        if (controller_word("zad")) {
            launcher_binds_set_button_slot(m, 1, 6, 0, SDL_SCANCODE_X);
            launcher_binds_set_button_slot(m, 1, 5, 0, SDL_SCANCODE_X);
        }
        if (controller_word("pad")) {
            attach_pad("spare");
            attach_pad("Virtual pad");
            SDL_JoystickDetachVirtual(0);
        }
    }
    if (controller_word("pad") && frame == 4 && qui::g_pad_count > 0) {
        const LauncherPadInfo &pad = qui::g_pads[0];
        launcher_model_set_source(m, 0, LAUNCHER_SRC_GAMEPAD, 0, pad.name, pad.guid);
        m->pad_instance[0] = pad.instance_id;
        m->settings.pad_slot[0] = pad.instance_id + 1;
    }
    if (controller_word("gyro"))
        for (int i = 0; i < qui::g_pad_count; ++i) qui::g_pads[i].gyro_valid = 1, qui::g_pads[i].gyro_rate = 0.5f;
    static std::string note;
    if (qui::g_kb_profiles.note != note) {
        note = qui::g_kb_profiles.note;
        say("note=%s", note.c_str());
    }
    if (frame == 8) say("shown");
}

// --- The "cards" and "tpak" modes ---
struct CardsRun {
    std::string drag, save, close, confirm, discard, keep, saveas, browser_save, open1, notice = "-";
    int saves1 = -1, saves2 = -1, dirty2 = -1, guard = -1;
} g_cards;

ImGuiWindow *manager_child(const char *part, int n) {
    std::vector<ImGuiWindow *> found;
    for (ImGuiWindow *w : GImGui->Windows) {
        const char *last = std::strrchr(w->Name, '/');
        if (w->Active && last && std::strncmp(last + 1, part, std::strlen(part)) == 0 &&
            std::strncmp(w->Name, "Memory Card Manager/", 20) == 0)
            found.push_back(w);
    }
    std::sort(found.begin(), found.end(), [](ImGuiWindow *a, ImGuiWindow *b) { return a->Pos.x < b->Pos.x; });
    return n < int(found.size()) ? found[n] : nullptr;
}

ImGuiWindow *active_window(const char *name) {
    ImGuiWindow *w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
}

void say_once(std::string &kept, const std::string &now, const char *key) {
    if (now.empty() || now == kept) return;
    kept = now;
    std::printf("%s=%s\n", key, now.c_str());
}

std::string at(float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); }

// The last line's button that follows `before` (the texts of the buttons
// in front of it) in a dialog.
std::string dialog_button(ImGuiWindow *w, const std::vector<const char *> &before) {
    const ImGuiStyle &st = ImGui::GetStyle();
    float x = w->Pos.x + w->WindowPadding.x;
    for (const char *b : before) x += ImGui::CalcTextSize(b).x + 2 * st.FramePadding.x + st.ItemSpacing.x;
    return at(x + 10, w->Pos.y + w->Size.y - w->WindowPadding.y - ImGui::GetFrameHeight() / 2);
}

void cards_frame(LauncherModel *m, int frame) {
    namespace ui = card_manager_ui;
    CardsRun &c = g_cards;
    if (frame == 3) ui::open_manager(m);
    // SHELL_CARDS_SHOW: a dialog to show at frame 8 over the first save of
    // pane 1, as its buttons open it ("details" or "delete").
    if (const char *show = std::getenv("SHELL_CARDS_SHOW"); show && frame == 8) {
        ui::cards[0].selected = 0;
        if (std::strcmp(show, "details") == 0) ui::details = true, ui::details_slot = 0;
        if (std::strcmp(show, "delete") == 0) ui::request_delete(0);
    }
    if (std::getenv("SHELL_CARDS_SHOW") && frame == 16) std::printf("dialog shown\n");
    if (ui::open) {
        ImGuiWindow *table = manager_child("saves_", 0), *body = manager_child("card_body_", 1);
        ImGuiWindow *win = active_window("Memory Card Manager");
        if (table && body && win) {
            say_once(c.drag, at(table->Pos.x + 80, table->Pos.y + ImGui::GetFrameHeight() + 10) + " " +
                            at(body->Pos.x + body->Size.x / 2, body->Pos.y + body->Size.y / 2), "drag");
            const ImGuiStyle &st = ImGui::GetStyle();
            const float x = body->Pos.x + ImGui::CalcTextSize("Open Card").x + ImGui::CalcTextSize("   Refresh").x +
                            4 * st.FramePadding.x + 2 * st.ItemSpacing.x + 10;
            const float row_y = 2 * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeight() / 2;
            say_once(c.save, at(x, body->Pos.y + row_y), "save");
            if (ImGuiWindow *body1 = manager_child("card_body_", 0))
                say_once(c.open1, at(body1->Pos.x + 20, body1->Pos.y + row_y), "open1");
            const ImRect bar = win->TitleBarRect();
            say_once(c.close, at(bar.Max.x - st.FramePadding.x - ImGui::GetFontSize() / 2, bar.GetCenter().y), "close");
        }
        if (ImGuiWindow *w = active_window("Save Card confirmation")) say_once(c.confirm, dialog_button(w, {"Cancel"}), "confirm");
        if (ImGuiWindow *w = active_window("Unsaved card changes")) {
            say_once(c.keep, dialog_button(w, {}), "keep");
            say_once(c.discard, dialog_button(w, {"Keep Editing"}), "discard");
            say_once(c.saveas, dialog_button(w, {"Keep Editing", "Discard Changes", "Save and Continue"}), "saveas");
        }
        if (ImGuiWindow *w = active_window("##card_embedded_pick"))
            say_once(c.browser_save, at(w->Pos.x + w->WindowPadding.x + 90, w->Pos.y + w->Size.y - w->WindowPadding.y - 17),
                "browser_save");
    }
    const int saves1 = int(ui::cards[0].card.saves.size());
    if (saves1 != c.saves1) std::printf("saves1=%d\n", c.saves1 = saves1);
    const int saves2 = int(ui::cards[1].card.saves.size()), dirty2 = ui::cards[1].dirty;
    if (saves2 != c.saves2) std::printf("saves2=%d\n", c.saves2 = saves2);
    if (dirty2 != c.dirty2) std::printf("dirty2=%d\n", c.dirty2 = dirty2);
    if (ui::guard.kind != c.guard) std::printf("guard=%d\n", c.guard = ui::guard.kind);
    if (ui::notice != c.notice) std::printf("notice=%s\n", (c.notice = ui::notice).c_str());
    std::fflush(stdout);
}

cardtest::CardService *g_card_service = nullptr;

uint32_t g_tpak_choices[4] = {1, 1, 0, 0};
QarnLauncherCPakCatalog g_tpak_catalog{};
const char *const kCatalog[] = {"Pocket Critters Red (USA)", "Pocket Critters Blue (USA)"};
int tpak_check(const char *rom, const char *, QarnLauncherCPakCartridgeInfo *out) {
    if (!std::strstr(rom, "red.gb")) return 0;
    std::snprintf(out->name, sizeof out->name, "Pocket Critters Red");
    std::snprintf(out->title, sizeof out->title, "CRITTERS RED");
    std::snprintf(out->cartridge_id, sizeof out->cartridge_id, "APAE");
    out->art = 1;
    return 1;
}
void describe_tpak(QarnLauncherCGameConfig &g) {
    g.console_name = "NINTENDO 64";
    g.platform_id = "n64";
    g.players = 2;
    g.pak_setting = 2;
    g.tpak_flag = 1;
    g.tpak_check = tpak_check;
    g_tpak_catalog.count = 2;
    g_tpak_catalog.list = [](void *, int32_t i, char *name, int32_t ns, char *path, int32_t ps, int32_t *located) {
        if (i < 0 || i > 1) return 0;
        std::snprintf(name, size_t(ns), "%s", kCatalog[i]);
        std::snprintf(path, size_t(ps), "%s", "");
        *located = 0;
        return 1;
    };
    g_tpak_catalog.verify = [](void *, int32_t, const char *) { return 0; };
    g.tpak_catalog = &g_tpak_catalog;
    g.native_save_path = "game.sav";
    qarn_launcher_set_n64_pak_options(3, g_tpak_choices);
}

LauncherSystemProfile g_tpak_profile{};
const char *const kTpakDashboard[] = {"game", "controller", "tpak", "save", nullptr};
void tpak_frame(LauncherModel *m, int frame) {
    if (frame == 1) {
        // The tabbed dashboard draws its right column without a controller
        // panel; the others leave the column out when the controllers are hidden.
        g_tpak_profile = *m->system_profile;
        g_tpak_profile.flags |= LAUNCHER_PROFILE_CARDS_AS_TABS;
        g_tpak_profile.dashboard_panels = kTpakDashboard;
        m->system_profile = &g_tpak_profile;
        m->controllers_hidden = 1;
        if (const char *rom = std::getenv("SHELL_TPAK_ROM")) launcher_model_set_tpak_rom(m, 0, rom);
    }
    if (frame == 8)
        std::printf("ports=%d kind0=%d kind1=%d avail=%d view=%d\nshown\n", launcher_model_pak_ports(m),
                    launcher_model_n64_pak_kind(m, 0), launcher_model_n64_pak_kind(m, 1), qui::avail_tpak(m), m->view);
    std::fflush(stdout);
}

void hook(void *, LauncherModel *m, LauncherPlatform *p, int phase) {
    Run &r = g_run;
    if (r.mode == "cards" && phase == 1) cards_frame(m, r.phase1 + 1);
    if (r.mode == "tpak" && phase == 1) tpak_frame(m, r.phase1 + 1);
    if (r.mode == "settings") settings_frame(m, phase, phase == 0 ? r.phase0 + 1 : r.phase1 + 1);
    if (phase == 0) {
        ++r.phase0;
        if (r.mode == "settings") return;
        if (r.mode == "resume") m->host_managed = 1;  // before the first idle check
        if (r.mode == "disc" && r.phase0 == 1) {
            // The console's own profile lists no dashboard panels: show the game panel.
            static const char *const kGameOnly[] = {"game", nullptr};
            static LauncherSystemProfile profile;
            profile = *m->system_profile;
            profile.dashboard_panels = kGameOnly;
            if (std::getenv("SHELL_TABBED")) profile.flags |= LAUNCHER_PROFILE_CARDS_AS_TABS;
            m->system_profile = &profile;
            m->artwork_dir = std::getenv("SHELL_ART");
        }
        if (r.mode == "controller") controller_step(m, r.phase0);
        if (r.mode == "view" && r.phase0 == 1) {
            m->view = std::atoi(std::getenv("SHELL_VIEW"));
            if (g_room_case == "settings") {
                qui::g_lobby.in_lan_room = true;
                qui::g_lobby.settings_open = true;
                std::snprintf(qui::g_room.direct_endpoint, sizeof qui::g_room.direct_endpoint, "192.168.1.20:7777");
            }
            if (g_room_case == "mods") qui::g_lobby.mods_open = true;
        }
        if (r.mode == "mods" && r.phase0 == 1) m->view = 4;
        if (r.mode == "mods" && qui::s_mod_binding_capture.active && !r.key_down) {
            r.key_down = true;
            std::printf("listening=1\n");
        }
        if (r.mode == "mods") {
            static size_t told = 0;
            for (; told < g_fake.log.size(); ++told) std::printf("provider: %s\n", g_fake.log[told].c_str());
            std::fflush(stdout);
        }
        if (m->setup_job_running) ++r.held_phase0;
        if (qui::s_launch_commit && qui::s_launch_commit->job.running) ++r.job_phase0;
        if (r.phase1 == 0 && r.mode == "twice") {
            std::printf("context=%s capture=%d nav=%d\n", ImGui::GetIO().UserData ? "old" : "fresh",
                        qui::s_mod_binding_capture.active, qui::s_pad_nav_armed ? 1 : 0);
            ImGui::GetIO().UserData = &r;
        }
        return;
    }
    const int frame = ++r.phase1;
    if (r.mode == "pads") pads_step(m, p, frame);
    if (r.mode == "footer") footer_step(frame);
    if (r.mode == "keys") keys_step(m, frame);
    if (r.mode == "panel") panel_step(m, frame);
    if (r.mode == "real" && qui::s_launch_commit && (qui::s_launch_commit->job.running ||
                                                     qui::s_launch_commit->job.thread.joinable()))
        std::printf("worker=1\n");
    if (r.mode == "play" || r.mode == "bios" || r.mode == "resume" || r.mode == "real" ||
        r.mode.rfind("prep", 0) == 0) {
        if (frame == 1) {
            int w = 0, h = 0;
            SDL_GetWindowSize(p->window, &w, &h);
            std::printf("window=%dx%d hidden=%d\n", w, h, (SDL_GetWindowFlags(p->window) & SDL_WINDOW_HIDDEN) ? 1 : 0);
        }
        if (frame == 1 && r.mode == "bios") {
            m->bios_required = 1;
            std::strcpy(m->settings.bios_path, "bios.bin");
            m->bios_needs_prepare = 1;
            m->bios_ready = 0;
        }
        if (m->launch_state != r.state || m->action != r.action || m->view != r.view ||
            m->bios_play_blocked != r.bios || r.mods_error != m->mods_error) {
            r.state = m->launch_state;
            r.action = m->action;
            r.view = m->view;
            r.bios = m->bios_play_blocked;
            r.mods_error = m->mods_error;
            std::printf("frame=%d state=%d action=%d view=%d bios_prompt=%d mods_error=%s\n", frame, r.state,
                        r.action, r.view, r.bios, m->mods_error);
        }
        const ImGuiWindow *w = ImGui::FindWindowByName("Preparing game##launch_commit");
        if (w && w->Active && !r.window_told && ++r.window_frames == 5) {  // placed and sized by then
            const ImGuiStyle &st = ImGui::GetStyle();
            std::printf("prep_window=%.0f %.0f %.0f %.0f cancel_at=%.0f %.0f\n", w->Pos.x, w->Pos.y, w->Size.x,
                        w->Size.y, w->Pos.x + st.WindowPadding.x + 20,
                        w->Pos.y + w->Size.y - st.WindowPadding.y - ImGui::GetFrameHeight() / 2);
            r.window_told = true;
        }
        qui::LauncherModPreparation *prep = qui::s_launch_commit;
        if (prep && prep->close_requested && r.release_at < 0) {
            r.release_at = frame + 10;
            std::printf("close_pending frame=%d\n", frame);
        }
        if (frame == r.release_at) {
            if (r.mode == "prep-held") m->setup_job_running = 1;
            g_release = true;
        }
        if (r.release_at >= 0 && prep && !prep->job.running && r.job_end < 0) {
            r.job_end = frame;
            if (r.mode == "prep-held") r.held_end = frame + 8;
        }
        if (frame == r.held_end) {
            m->setup_job_running = 0;
            std::printf("held_end=%d\n", frame);
        }
        std::fflush(stdout);
    }
    if (r.mode == "count" && frame == 12) p->quit_requested = 1;
    if (r.mode == "setup") {
        if (frame == 2) {
            m->setup_job_running = 1;
            post(SDL_QUIT);
        }
        if (frame == 8) m->setup_job_running = 0;
    }
    if (r.mode == "quit-event" && frame == 2) post(SDL_QUIT);
    if (r.mode == "game-panel") panel_report(m);
    if (r.mode == "disc" && frame == 10) {
        std::printf("shown\n");
        std::fflush(stdout);
    }
    if (r.mode == "view" && frame == 5) {
        // The dashboard's columns as drawn (children named "parent/id_hash").
        for (const ImGuiWindow *w : GImGui->Windows)
            for (const char *id : {"/dash_l_", "/dash_r_"})
                if (w->Active && std::strstr(w->Name, id))
                    std::printf("column %.6s=%.0fx%.0f\n", id + 1, w->Size.x, w->Size.y);
        std::printf("shown\n");
        std::fflush(stdout);
    }
    if (r.mode == "host" && frame == 2) {
        m->host_managed = 1;
        post(SDL_QUIT);
    }
    if (r.mode == "twice" && frame == 2) {
        qui::s_mod_binding_capture.active = 1;
        qui::s_pad_nav_armed = true;
        p->quit_requested = 1;
    }
    if ((r.mode == "fixed0" || r.mode == "fixed1") && frame == 5) p->quit_requested = 1;
    if (r.mode == "described" && frame == 1) {
        if (const char *view = std::getenv("SHELL_VIEW")) launcher_model_set_view(m, std::atoi(view));
        std::printf("boxart=%dx%d wordmark=%dx%d\n", qui::g_boxart.width, qui::g_boxart.height,
                    qui::g_wordmark.width, qui::g_wordmark.height);
    }
    if (r.mode == "described" && frame == 6) {
        const char *labels[4];
        int views[4];
        bool enabled[4];
        const int n = qui::dashboard_header_buttons(m, labels, views, enabled);
        for (int i = 0; i < n; ++i) std::printf("header %s\n", labels[i]);
        std::printf("shown\n");
        std::fflush(stdout);
    }
    if (r.mode == "textures" && frame == 1) {
        const LauncherTexture &t = qui::g_pad;
        int transparent = 0;
        if (t.id) {
            std::vector<unsigned char> px(static_cast<size_t>(t.width) * t.height * 4);
            glBindTexture(GL_TEXTURE_2D, t.id);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            for (size_t i = 3; i < px.size(); i += 4) transparent += px[i] == 0;
            std::printf("pad_top_left_alpha=%d\n", px[3]);
        }
        std::printf("pad=%dx%d transparent=%d brand=%dx%d boxart=%dx%d wordmark=%dx%d\n", t.width, t.height,
                    transparent, qui::g_brand.width, qui::g_brand.height, qui::g_boxart.width, qui::g_boxart.height,
                    qui::g_wordmark.width, qui::g_wordmark.height);
        p->quit_requested = 1;
    }
    if (r.mode == "watch") {
        const ImGuiIO &io = ImGui::GetIO();
        if (io.MousePos.x != r.mx || io.MousePos.y != r.my) {
            r.mx = io.MousePos.x;
            r.my = io.MousePos.y;
            if (r.mx > -1000) std::printf("mouse=%.1f,%.1f\n", r.mx, r.my);
        }
        for (int b = 0; b < 5; ++b)
            if (io.MouseClicked[b]) std::printf("click%d=%.1f,%.1f\n", b, io.MouseClickedPos[b].x, io.MouseClickedPos[b].y);
        if (frame == 1) std::printf("hidden=%d\n", (SDL_GetWindowFlags(p->window) & SDL_WINDOW_HIDDEN) ? 1 : 0);
        const bool down = io.KeysDown[SDL_SCANCODE_A];
        if (down && !r.key_down) std::printf("key=a\n");
        r.key_down = down;
        std::fflush(stdout);
    }
}

int commit(void *, const char *) { return ++g_run.commits, 1; }
// The game's own provider, its commit watched: on which thread and for what.
QarnLauncherCModProvider g_real{};
std::thread::id g_main_thread;
int real_commit(void *user, const char *path) {
    std::printf("real_commit main=%d path=%s\n", std::this_thread::get_id() == g_main_thread ? 1 : 0,
                path ? path : "(null)");
    std::fflush(stdout);
    ++g_run.commits;
    return nes_mod_runtime_launcher_provider_c()->commit(user, path);
}
// Starts the runtime and switches on SHELL_ENABLE's features; false (said)
// on a failure.
bool start_real_provider() {
    const char *root = std::getenv("SHELL_MODS"), *id = std::getenv("SHELL_MODS_ID");
    if (!root || !id || !nes_mod_runtime_initialize_c(root, "vorlen-2-usa", id)) {
        std::printf("real provider did not start\n");
        return false;
    }
    g_real = *nes_mod_runtime_launcher_provider_c();
    g_real.commit = real_commit;
    g_main_thread = std::this_thread::get_id();
    std::string list = std::getenv("SHELL_ENABLE") ? std::getenv("SHELL_ENABLE") : "";
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(at, end - at);
        const size_t slash = item.find('/');
        if (slash != std::string::npos &&
            !g_real.feature_enable(g_real.user, item.substr(0, slash).c_str(), item.substr(slash + 1).c_str(), 1))
            std::printf("enable %s refused: %s\n", item.c_str(), g_real.error ? g_real.error(g_real.user) : "");
        at = end + 1;
    }
    return true;
}
// Runs until released (a close request is told to the test first).
int blocking_commit(void *, const char *) {
    while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ++g_run.commits, 1;
}
int progress_commit(void *, const char *, QarnLauncherCModProgressFn report, void *context) {
    while (report(context, 0.5f, "Copying sprites") != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 1;
}
int prepare(void *, const char *, ...) { return ++g_run.prepares, 0; }
uint64_t revision(void *) { return 1; }

void fixed_test(void *, int32_t operation, int32_t, void *) { g_run.stops += operation == 2; }

// The "view" mode's netplay table (the tests' fake room, with a waiting
// automatch queue) and load failures.
bool g_in_room = false;
FakeNetplay g_view_room;
QarnLauncherCNetplayCallbacks view_netplay() {
    QarnLauncherCNetplayCallbacks np = g_view_room.room_table();
    np.automatch_available = [](void *) -> int32_t { return 1; };
    np.automatch_state = [](void *) -> int32_t { return 1; };
    np.automatch_queued_secs = [](void *) -> int32_t { return 65; };
    np.automatch_pool = [](void *) -> int32_t { return 0; };
    return np;
}
// The room of view 7: its host alone, or with a guest and SHELL_ROOM's case.
void fill_view_room() {
    FakeNetplay &t = g_view_room;
    t.in_lobby = g_in_room;
    t.room_slots = 0;
    t.spectator_base = 0;
    t.external_ip = "203.0.113.9";
    t.input_prediction = 8;
    const bool guest = g_room_case == "mods";
    t.is_host = !guest;
    t.member("Ana", true, true, !guest);
    if (g_room_case.empty()) return;
    t.member("Bo", false, true, guest).latency_ms = 42;
    t.input_delay = 5;
    t.input_prediction = 9;
    if (g_room_case == "swap") {
        t.swap_asker = "Bo";
        t.swap_asker_seat = 1;
    }
    if (g_room_case == "mods") {
        // Rows as the glue fills them: plan lines (with options) and feature ids.
        QarnLauncherCNetplayLobbyMod &coop = t.lobby_mod("vorlen.coop", "Co-op", true, "coop,brask");
        std::snprintf(coop.plan_lines, sizeof coop.plan_lines, "coop players=2\nbrask");
        coop.builtin = 1;
        QarnLauncherCNetplayLobbyMod &wide = t.lobby_mod("vorlen.wide", "Widescreen", false, "wide");
        std::snprintf(wide.version, sizeof wide.version, "0.9");
        std::snprintf(wide.plan_lines, sizeof wide.plan_lines, "wide ratio=16:9");
        t.mods_missing = 1;
    }
    if (g_room_case == "files") {
        t.lobby_mod("demo.hd", "HD textures", true, "hd");
        t.lobby_mod("demo.controls", "Control tweaks", true, "controls");
    }
}
int failure_count(void *) { return 2; }
int failure_get(void *, int index, QarnLauncherCModLoadFailure *f) {
    std::strcpy(f->title, index == 0 ? "retro-pack 1.2: manifest.toml" : "hud-plus 0.3: manifest.toml");
    std::strcpy(f->detail, index == 0 ? "line 4: expected '=' after the key \"name\"" : "");
    return 1;
}

// The fake provider's page: every option kind, every file kind.
void fill_fake_mods() {
    FakeModProvider::Feature &opts = g_fake.add("demo.controls", "controls", "Control tweaks", "Input");
    opts.record.enabled = 1;
    fake_put(opts.record.description, "Every kind of option this launcher draws.");
    fake_put(opts.record.author, "Ann and Bo");
    fake_put(opts.record.author_links[0].text, "Bo");
    fake_put(opts.record.author_links[0].url, "https://bo.example");
    opts.record.author_link_count = 1;
    fake_put(opts.record.source_url, "https://example.org/controls");
    g_fake.option(opts, "turbo", QARN_MOD_OPTION_BOOLEAN, "true", "Turbo buttons");
    FakeModProvider::Option &speed = g_fake.option(opts, "speed", QARN_MOD_OPTION_CHOICE, "fast", "Turbo speed");
    for (const char *v : {"slow", "fast"}) {
        QarnLauncherCModChoice c{};
        fake_put(c.value, v);
        fake_put(c.label, v[0] == 's' ? "Slow (15 Hz)" : "Fast (30 Hz)");
        speed.choices.push_back(c);
    }
    speed.record.choice_count = 2;
    FakeModProvider::Option &dead = g_fake.option(opts, "deadzone", QARN_MOD_OPTION_INTEGER, "125", "Dead zone");
    dead.record.min = 0;
    dead.record.max = 500;
    dead.record.slider = 1;
    dead.record.display_scale = 100;
    fake_put(dead.record.group, "Fine tuning");
    FakeModProvider::Option &steps = g_fake.option(opts, "repeat", QARN_MOD_OPTION_INTEGER, "6", "Repeat delay");
    steps.record.min = 0;
    steps.record.max = 10;
    steps.record.step = 3;
    fake_put(steps.record.group, "Fine tuning");
    FakeModProvider::Option &path = g_fake.option(opts, "macro", QARN_MOD_OPTION_TEXT, "/home/player/macros/run.txt",
                                                  "Macro file");
    fake_put(path.record.group, "Fine tuning");
    FakeModProvider::Option &bind = g_fake.option(opts, "jump", QARN_MOD_OPTION_BINDING, "key:44,mouse:1", "Jump");
    bind.record.allow_wheel = 1;
    fake_put(bind.record.default_value, "key:44");
    fake_put(bind.record.group, "Bindings");
    FakeModProvider::Option &locked = g_fake.option(opts, "fire", QARN_MOD_OPTION_BINDING, "key:27", "Fire (locked)");
    locked.record.disabled = 1;
    fake_put(locked.record.group, "Bindings");

    FakeModProvider::Feature &files = g_fake.add("demo.hd", "hd", "HD textures", "Video");
    g_fake.resource(files, "rom", "Original ROM", true);
    fake_put(files.resources[0].record.patterns, "*.NES,*.nes,*");
    fake_put(files.resources[0].record.status, "Not installed");
    g_fake.resource(files, "pack", "Texture folder", false, "directory");
    fake_put(files.resources[1].record.path, "/home/player/packs/hd");
    fake_put(files.resources[1].record.filter_label, "HD texture pack");
    fake_put(files.resources[1].record.status, "Pack found");
    files.resources[1].record.verified = 1;
    g_fake.resource(files, "extra", "Extra sounds", false, "file-or-directory");
    fake_put(files.resources[2].record.patterns, "*.zip,hires.txt");
    g_fake.resource(files, "cache", "Cache", true, "managed");
    QarnLauncherCModDiagnostic d{};
    d.severity = 2;
    fake_put(d.text, "The texture pack was made for another revision.");
    fake_put(d.scope, "pack");
    fake_put(d.related_package, "demo.controls");
    fake_put(d.related_feature, "controls");
    files.diagnostics.push_back(d);
    g_fake.add("demo.hd", "debug-server", "Debug server", "Advanced").record.maturity = 2;
    g_fake.add("demo.controls", "beta", "Beta input", "Input").record.maturity = 1;
    g_fake_table = g_fake.table();
    QarnLauncherCModTextPath desc{};
    fake_put(desc.label, "Macro files");
    desc.pattern_count = 1;
    fake_put(desc.patterns[0], "*.txt");
    qarn_launcher_register_mod_text_path_v1(&g_fake_table, "demo.controls", "controls", "macro", &desc);
}

// The disc game's check: another build's disc (refused by its serial).
int disc_check(const char *, QarnLauncherCDiscCheck *out) {
    std::strcpy(out->serial, "SLES-00001");
    std::strcpy(out->region, "E");
    out->ok = 1;
    out->verdict = 3;
    out->match_kind = 2;
    std::strcpy(out->expected_serial, "SLUS-00001");
    return 1;
}

}  // namespace

// "described": a description that fills the screens' records (credits, the
// assist tools and their hint, the game's box art) and a profile that names
// a word-mark, run straight through the screens as a host would (the entry
// picks the profile itself); SHELL_VIEW opens a view at frame 1, SHELL_SIZE
// ("WxH") sizes the window. Prints the two pictures' sizes and the header's
// dashboard buttons, then "shown"; runs until the window is closed.
int run_described(QarnLauncherCGameConfig &game, QarnLauncherCSettings &settings) {
    static const QarnLauncherCAssistTools assist = {
        "Infinite lives, a stage select and slow motion for practice. The game window shows \"ASSIST\" while any "
        "of them is on."};
    static const QarnLauncherCGamePanel panel = {"assets/img/boxart_game.tga", nullptr, nullptr, nullptr,
                                                 nullptr, 0, 0};
    game.credits_text =
        "Vorlen 2 native runtime.\n\nProgramming: the runtime team.\nTest pictures: drawn by the test suite.\n"
        "Thanks to everyone who reported a bug.";
    game.assist_tools_offered = 1;
    game.assist_tools = &assist;
    game.game_panel = &panel;
    game.ff_min = 1;
    game.ff_max = 8;
    int w = 1100, h = 880;
    if (const char *size = std::getenv("SHELL_SIZE")) std::sscanf(size, "%dx%d", &w, &h);
    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, "Vorlen 2 Launcher", w, h)) return 3;
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings, &game, std::getenv("SHELL_ROM"));
    static LauncherSystemProfile profile;
    profile = *model->system_profile;
    profile.word_mark = "wordmark_test.tga";
    model->system_profile = &profile;
    LauncherTheme theme{};
    launcher_theme_for_game(&theme, game.platform_id);
    const int action = launcher_backend_run(&platform, model.get(), &theme);
    launcher_platform_close(&platform);
    std::printf("action=%d\n", action);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    g_run.mode = argv[2];
    QarnLauncherCModProvider provider{};
    provider.commit = commit;
    if (g_run.mode.rfind("prep", 0) == 0 || g_run.mode == "resume") {
        provider.async_commit = 1;
        provider.prepare = prepare;
        provider.revision = revision;
    }
    if (g_run.mode == "prep") provider.commit_with_progress = progress_commit;
    if (g_run.mode == "mods") fill_fake_mods();
    if (g_run.mode == "prep-close" || g_run.mode == "prep-held") provider.commit = blocking_commit;
    QarnLauncherCGameConfig game{};
    game.title = "Vorlen 2";
    game.console_name = std::getenv("SHELL_CONSOLE") ? std::getenv("SHELL_CONSOLE") : "NINTENDO ENTERTAINMENT SYSTEM";
    game.platform_id = "nes";
    game.config_path = argv[1];
    game.game_holds_bindings = 1;
    game.mod_provider = g_run.mode == "mods" ? &g_fake_table : &provider;
    if (g_run.mode == "real") {
        if (!start_real_provider()) return 3;
        game.mod_provider = &g_real;
    }
    QarnLauncherCSettings defaults{};
    const QarnLauncherCNetplayCallbacks netplay = view_netplay();
    static const char *const kShortcuts[] = {"Rewind", "Quick save"};
    if (g_run.mode == "pads") {
        game.hotkey_labels = kShortcuts;
        game.hotkey_count = 2;
    }
    if (g_run.mode == "panel") {
        game.players = 2;
        if (std::getenv("SHELL_PANEL")) game.pad_modes_offered = game.per_player_pad_modes = 1;
    }
    if (g_run.mode == "view") {
        game.assist_tools_offered = 1;
        game.ff_min = 1;
        game.ff_max = 8;
        game.defaults = &defaults;
        game.netplay_enabled = 1;
        game.netplay = &netplay;
        g_in_room = std::atoi(std::getenv("SHELL_VIEW")) == 7;
        if (const char *room = std::getenv("SHELL_ROOM")) g_room_case = room;
        fill_view_room();
        if (g_room_case == "files") {
            fill_fake_mods();
            game.mod_provider = &g_fake_table;
        }
        provider.load_failure_count = failure_count;
        provider.load_failure_get = failure_get;
    }
    if (g_run.mode == "game-panel") {
        game.crc32_given = 1;
        game.expected_crc32 = static_cast<uint32_t>(std::strtoul(std::getenv("SHELL_CRC"), nullptr, 16));
    }
    static QarnLauncherCDisc discs[2];
    static std::string disc_paths[2];
    if (g_run.mode == "disc") {
        game.title = "Disc Test";
        game.console_name = "PLAYSTATION";
        game.platform_id = "psx";
        game.media_noun = "Disc";
        for (int i = 0; i < 2; ++i) {
            disc_paths[i] = std::string(std::getenv("SHELL_DISC_DIR")) + "/disc" + std::to_string(i + 1) + ".cue";
            discs[i] = {i + 1, nullptr, disc_paths[i].c_str()};
        }
        game.discs = discs;
        game.disc_count = 2;
        game.disc_check = disc_check;
    }
    QarnLauncherCFixedController fixed{};
    fixed.port = g_run.mode == "fixed1" ? 1 : 0;
    fixed.test = fixed_test;
    if (g_run.mode.rfind("fixed", 0) == 0) game.fixed_controller = &fixed;
    if (g_run.mode == "settings") describe_settings(game);
    if (g_run.mode == "controller") describe_controller(game);
    QarnLauncherCSettings settings{};
    cardtest::CardService cards;
    if (g_run.mode == "cards") {
        g_card_service = &cards;
        game.card_api = cards.table();
        game.native_save_path = "game.sav";
        for (int i = 0; i < 2; ++i) {
            const char *path = std::getenv(i == 0 ? "SHELL_CARD1" : "SHELL_CARD2");
            std::snprintf(settings.memcard_path[i], sizeof settings.memcard_path[i], "%s", path ? path : "");
        }
        // Backups go beside the cards, set as the backup section would.
        if (const char *b1 = std::getenv("SHELL_BACKUP1")) cards.set_backups(b1, std::getenv("SHELL_BACKUP2"));
    }
    if (g_run.mode == "tpak") describe_tpak(game);
    qarn_launcher_set_host_frame_hook(hook, nullptr);
    if (g_run.mode == "described") return run_described(game, settings);
    const int phases = g_run.mode == "twice" ? 2 : 1;
    for (int i = 0; i < phases; ++i) {
        g_run.phase0 = g_run.phase1 = 0;
        char rom[512];
        const unsigned r = qarn_launcher_run_window("Vorlen 2 Launcher", &settings, &game, nullptr,
                                                    std::getenv("SHELL_ROM"), rom, sizeof rom);
        std::printf("job_phase0=%d\n", g_run.job_phase0);
        std::printf("phase0=%d phase1=%d held_phase0=%d commits=%d stops=%d\nprepares=%d\nresult=%u\n",
                    g_run.phase0, g_run.phase1, g_run.held_phase0, g_run.commits, g_run.stops, g_run.prepares, r);
        std::fflush(stdout);
    }
    return 0;
}
