// launcher_backend_run: one launcher phase on the interface side. Sets up
// ImGui with its SDL2 and OpenGL3 backends and the shared textures, runs
// frames in a fixed order until an action or a close ends the phase (a
// running setup job holds every ending back), tears down in the reverse
// order and returns the model's action code. Each phase starts fresh: new
// context, textures reloaded, captures and navigation arming reset. No
// ImGui settings file is ever written.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_backend.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/pad_maps.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_game_panel.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_preparation.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

const LauncherTheme *g_th = nullptr;
LauncherTexture g_boxart, g_fixed_controller, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5],
    g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

namespace {

const char *const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};

LauncherTexture load(const char *name) { return launcher_texture_load(asset(name).c_str()); }
LauncherTexture load_img(const char *file) { return load(("assets/img/" + std::string(file)).c_str()); }

// A PNG or a 32-bit TGA keeps its pixels; anything else (a 24-bit TGA, a
// short or unopenable file) is keyed on its top-left colour.
LauncherTexture load_pad(const std::string &path) {
    unsigned char head[18] = {};
    size_t got = 0;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    static const unsigned char kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    const bool plain = got == sizeof head && (std::memcmp(head, kPng, 8) == 0 || head[16] == 32);
    return plain ? launcher_texture_load(path.c_str()) : launcher_texture_load_colorkey(path.c_str(), 24);
}

void load_textures(LauncherModel *m) {
    const LauncherSystemProfile *prof = m->system_profile;
    g_boxart = load(boxart_image(m->boxart_path));
    const QarnLauncherCFixedController *fc = m->fixed_controller;
    if (fc && fc->art && *fc->art) g_fixed_controller = load(fc->art);
    if (prof && prof->profile_id && std::strcmp(prof->profile_id, "zad") == 0) cover_show(m);
    const char *pad = prof && prof->pad_image && *prof->pad_image ? prof->pad_image : "pad.tga";
    g_pad = load_pad(asset(("assets/img/" + std::string(pad)).c_str()));
    if (prof && prof->pad_art_analog && *prof->pad_art_analog)
        g_pad_analog = load_pad(asset(("assets/img/" + std::string(prof->pad_art_analog)).c_str()));
    if (prof && prof->pad_art_digital && *prof->pad_art_digital)
        g_pad_digital = load_pad(asset(("assets/img/" + std::string(prof->pad_art_digital)).c_str()));
    g_brand = load_img("brand_game.tga");
    const char *brand = brand_image_name(prof);
    if (!g_brand.id && brand) g_brand = load_img(brand);
    if (prof && prof->word_mark && *prof->word_mark) g_wordmark = load_img(prof->word_mark);
    if (launcher_model_pak_ports(m) > 0)
        for (int i = 0; i < 5; ++i) g_cart[i] = load_img(kCartFiles[i]);
    g_verdict_ok = load_img("verdict_ok.tga");
    g_verdict_warn = load_img("verdict_warn.tga");
    g_verdict_bad = load_img("verdict_bad.tga");
    g_verdict_none = load_img("verdict_none.tga");
    g_memcard = load_img("memcard.tga");
    if (qarn_emoji_flags_load(asset("assets/img/flags.png").c_str()) != 1)
        std::fputs("[qui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n", stderr);
    launcher_boot_timing_mark("qui:textures_loaded");
}

void free_textures() {
    for (LauncherTexture *t : {&g_boxart, &g_fixed_controller, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand,
                               &g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard,
                               &g_wordmark})
        launcher_texture_free(t);
    for (LauncherTexture &t : g_cart) launcher_texture_free(&t);
    artwork_release();
}

// A running commit job holds every ending back like a setup job: the loop
// waits for its worker (cancelling it when it can).
bool ending_wanted(const LauncherModel *m, const LauncherPlatform *p, const LauncherModPreparation &prep) {
    return (m->action != LAUNCHER_ACTION_NONE || p->quit_requested) && !m->setup_job_running && !prep.job.running;
}

void pump_events(LauncherRouter &router) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 16)) return;
    do {
        route_event(router, e);
    } while (SDL_PollEvent(&e));
}

void host_frame(LauncherModel *m, LauncherPlatform *p, int phase) {
    if (s_host_frame) s_host_frame(s_host_frame_context, m, p, phase);
}

// A fixed controller's test (a microphone check) runs only while its card
// is on screen: the dashboard with the selected tab on the controller's
// port. Everywhere else it is told to stop, every frame.
void stop_fixed_controller_test(LauncherModel *m) {
    const QarnLauncherCFixedController *fc = m->fixed_controller;
    if (!fc || !fc->test) return;
    if (m->view == LAUNCHER_VIEW_DASHBOARD &&
        launcher_model_controller_port(m, launcher_model_player_tab(m)) == fc->port)
        return;
    unsigned char status[256] = {};
    fc->test(fc->user_data, 2, fc->selected ? *fc->selected : 0, status);
}

// One pass of the loop after the exit and smoke checks.
void frame(LauncherRouter &router, LauncherModel *m, LauncherPlatform *p, const LauncherTheme &theme,
           const LauncherFontPaths &fonts, float &font_scale, bool nav_always, LauncherModPreparation &prep) {
    router.commit_job_running = prep.job.running;
    router.close_pending = false;
    pump_events(router);
    if (router.close_pending) prep.close_requested = true;
    const bool committing = prep.job.running;
    launcher_platform_refresh_metrics(p);
    if (p->ui_scale != font_scale || g_emoji_atlas_dirty) {
        const bool first = font_scale == 0;
        apply_scale(theme, p->ui_scale, fonts.text.c_str(), fonts.cjk.c_str(), fonts.symbol.c_str(),
                    fonts.emoji.c_str(), fonts.extra_symbol.c_str());
        font_scale = p->ui_scale;
        if (first) launcher_boot_timing_mark("qui:fonts_built");
    }
    // The before-frame hook runs only while neither the commit job nor a
    // setup job runs.
    if (!committing) {
        frame_input(m);
        if (!m->setup_job_running) host_frame(m, p, 0);
    }
    qarn_imgui_gl_renderer_new_frame();
    qarn_imgui_set_gamepad_nav(gamepad_nav_wanted(m, committing));
    if (launcher_model_launch_due(m)) launcher_model_launch_finish(m, launch_play_now(m));
    qarn_imgui_gl_platform_new_frame();
    if (p->window) apply_logical_display(*p, router);
    qarn_imgui_enter_activates();
    ImGui::NewFrame();
    if (nav_always) qarn_imgui_nav_cursor_keep_visible();
    stop_fixed_controller_test(m);
    preparation_request_cancel(p, prep);
    if (prep.job.running)
        draw_preparation(m);
    else if (m->setup_job_running)
        draw_setup_wizard_modal(m, theme);
    else
        draw_ui(m, theme, static_cast<float>(p->logical_w));
    if (!prep.job.running) {
        card_manager_draw(m);
        settings_items_out();  // VIZ_ITEMS_OUT again: the manager draws after the frame
    }
    ImGui::Render();
    route_frame_drawn(router);
    preparation_after_render(m, p, prep);
    glViewport(0, 0, p->drawable_w, p->drawable_h);
    glClearColor(theme.background.r, theme.background.g, theme.background.b, theme.background.a);
    glClear(GL_COLOR_BUFFER_BIT);
    qarn_imgui_gl_render(ImGui::GetDrawData());
    host_frame(m, p, 1);
    if (prep.job.running) {
        if (launcher_debug_step_pending(p)) prep.close_requested = true;
    } else if (m->setup_job_running) {
        if (launcher_debug_step_pending(p)) p->quit_requested = 1;
    } else {
        launcher_debug_step(p, m);
    }
    launcher_model_start_pending_mod_import(m);
    launcher_platform_present(p);
    if (!prep.job.running) card_manager_after_present(m);
    if (card_manager_exit_ready()) p->quit_requested = 1;
}

int finish(LauncherModel *m, LauncherPlatform *p) {
    launcher_boot_timing_mark("qui:action_requested");
    card_manager_shutdown();
    launcher_input_shutdown();
    launcher_boot_timing_mark("qui:input_closed");
    free_textures();
    qarn_imgui_gl_backends_shutdown();
    ImGui::DestroyContext();
    launcher_boot_timing_mark("qui:backend_closed");
    if (p->quit_requested && m->action == LAUNCHER_ACTION_NONE) {
        if (m->host_managed) {
            mod_commit_launch(m);
            m->action = LAUNCHER_ACTION_PLAY;
        } else {
            m->action = LAUNCHER_ACTION_CLOSE;
        }
    }
    if (m->setup_job_running) m->action = LAUNCHER_ACTION_NONE;
    if (m->action == LAUNCHER_ACTION_PLAY || m->action == LAUNCHER_ACTION_RESTART)
        launcher_binds_prepare_zad_launch(m, g_pads, g_pad_count);
    g_th = nullptr;
    return m->action;
}

}  // namespace

const char *brand_image_name(const LauncherSystemProfile *profile) {
    if (!profile || !profile->brand_image) return "brand_mark.tga";
    return *profile->brand_image ? profile->brand_image : nullptr;
}

int smoke_frame_limit(const char *text) {
    if (!text) return 0;
    const int n = SDL_atoi(text);
    return n > 0 ? n : 0;
}

}  // namespace qui

int launcher_backend_run(LauncherPlatform *p, LauncherModel *m, const LauncherTheme *theme) {
    using namespace qui;
    if (!p || !p->window || !m || !theme) return LAUNCHER_ACTION_CLOSE;
    launcher_boot_timing_mark("qui:backend_run:begin");
    if (!qarn_imgui_check_version()) return LAUNCHER_ACTION_CLOSE;
    ImGui::CreateContext();
    s_mod_binding_capture = ModBindingCapture{};
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    s_pad_nav_armed = false;
    s_pad_pressed = 0;
    const char *nav = std::getenv("VIZ_NAV_ALWAYS");
    const bool nav_always = nav && nav[0] == '1';
    g_th = theme;
    if (!qarn_imgui_gl_backends_init(p->window, p->gl_context)) {
        ImGui::DestroyContext();
        g_th = nullptr;
        return LAUNCHER_ACTION_CLOSE;
    }
    launcher_boot_timing_mark("qui:imgui_gl_ready");
    load_textures(m);
    const LauncherFontPaths fonts = launcher_font_paths();
    launcher_debug_init();
    launcher_debug_set_netplay_handler(np_debug_lan_command);
    g_room.public_ip_fetched = false;  // the room asks for the public address once per launcher phase
    qarn_moderation_load(asset("").c_str());
    const int smoke_limit = smoke_frame_limit(std::getenv("VIZ_SMOKE_FRAMES"));

    LauncherModPreparation prep;
    s_launch_commit = &prep;
    LauncherRouter router{};
    router.platform = p;
    router.model = m;
    float font_scale = 0;
    int frames = 0;
    bool presented = false;
    for (;;) {
        if (prep.job.running) preparation_poll(m, p, prep);
        if (ending_wanted(m, p, prep)) break;
        if (smoke_limit > 0 && ++frames > smoke_limit) {
            p->quit_requested = 1;
            if (!m->setup_job_running && !prep.job.running) break;
        }
        frame(router, m, p, *theme, fonts, font_scale, nav_always, prep);
        if (!presented) launcher_boot_timing_mark("qui:first_swap");
        presented = true;
    }
    if (prep.job.commit_progress_fn) prep.job.cancel.store(true);
    prep.job.join();
    s_launch_commit = nullptr;
    return finish(m, p);
}
