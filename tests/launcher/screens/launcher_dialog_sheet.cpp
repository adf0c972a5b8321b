// The shell's dialogs, the setup wizard's pages, the progress modal and the
// ZAD Display page in the launcher window for a person to look at: opens the
// window as the entry does, sets ImGui up as the frame loop does (fonts
// through apply_scale), draws one scene over the backdrop and after 20
// frames writes the window as a PNG and ends.
//   launcher_dialog_sheet SCENE OUT.png
// Scenes: switch_bios bios_play pgo fmv_timing skip network join_lobby
// join_direct moderation restore wizard_toolchain wizard_browser (the
// built-in browser open inside the wizard, over a "downloads" folder made in
// the working folder) wizard_ps1 wizard_gba progress zad_display.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_shell_dialogs.h"
#include "tests/launcher/screens/zad_fake_provider.h"
#include "ui/qarn_imgui_compat.h"

namespace {

using namespace qui;

// Draws one named launcher scene in a real window and saves the last frame as a PNG. set_up turns
// the scene name into state, partly in the scene's own model and game config and partly in the
// shared g_np and g_join globals, and picks the draw function that shows it. main runs set_up
// before it opens the window, then calls that function once a frame inside a full-window ImGui
// window. The scene lives in main for the whole run, since the model can hold a pointer into it.
struct Scene {
    LauncherModel m{};
    QarnLauncherCGameConfig game{};
    FakeProvider zad;
    std::string name;
    void (*draw)(Scene &, const LauncherTheme &) = nullptr;
};

void dialogs(Scene &s, const LauncherTheme &th) { draw_shell_dialogs(&s.m, th); }
void wizard(Scene &s, const LauncherTheme &th) { draw_setup_wizard_modal(&s.m, th); }
void progress(Scene &s, const LauncherTheme &th) { draw_setup_progress_modal(&s.m, th); }
void zad_page(Scene &s, const LauncherTheme &th) { draw_zad_settings_page(&s.m, th, 1); }

// Does no work and reports 1; it only gives the wizard_ps1 scene a disc_prepare callback to
// install.
int prepare(const char *, char *, int, char *, int) { return 1; }

// Initialises the model first, then lays the scene's state over it, so the assignments below are
// not reset. Returns false for a name that matches no branch.
bool set_up(Scene &s) {
    s.game.title = "Vorlen 2";
    s.game.setup_wizard_offered = 1;
    launcher_model_init(&s.m, nullptr, &s.game, nullptr);
    LauncherModel &m = s.m;
    // Default for the scenes that only raise a dialog flag; the wizard, progress and zad_display
    // branches replace it. This keeps draw non-null for every scene that set_up accepts.
    s.draw = dialogs;
    const std::string &n = s.name;
    if (n == "switch_bios") {
        m.bios_switch_confirm = 1;
        std::strcpy(m.bios_switch_choice, "/home/player/bios/SCPH-1001.bin");
        std::strcpy(m.bios_status_text, "This BIOS needs a rebuild before it can be used.");
        m.bios_builtin_offered = 1;
    } else if (n == "bios_play") {
        m.bios_play_blocked = 1;
    } else if (n == "pgo") {
        m.pgo_confirm_open = 1;
    } else if (n == "fmv_timing") {
        m.fmv_timing_confirm_open = 1;
    } else if (n == "skip") {
        m.skip_prompt = 1;
    } else if (n == "network") {
        std::strcpy(g_np.network_url, "wss://lobby.example.net/v1");
        g_np.network_modal_open = true;
    } else if (n == "join_lobby") {
        std::strcpy(g_join.join_error, "Incorrect password.");
        std::strcpy(g_join.join_password, "secret");
        g_join.join_lobby_open = true;
    } else if (n == "join_direct") {
        std::strcpy(g_join.join_error,
                    "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                    "and the firewall allows the game port.");
        g_np.direct_modal_open = true;
    } else if (n == "moderation") {
        const char text[] = "[ignored]\nacct-1=Mira\nacct-2=\n[blocked]\nacct-3=Loud Player\n";
        // The length leaves out the array's closing NUL, so the parser is given only the text. The
        // sample covers an ignored account with a name, one with an empty name, and a blocked
        // account.
        qarn_moderation_parse(text, sizeof text - 1);
        g_join.moderation_open = true;
    } else if (n == "restore") {
        m.restore_defaults_confirm = 1;
    } else if (n.rfind("wizard_", 0) == 0) {
        // rfind with position 0 can match only at the start, so this is a prefix test. An unknown
        // name such as wizard_x also enters here and is refused by the inner else.
        s.draw = wizard;
        m.setup_wizard_enabled = m.setup_wizard_open = 1;
        // The wizard scenes start with no media chosen; wizard_ps1 overrides this below with a
        // path and an identity.
        m.media_chosen = 0;
        m.rom_path[0] = '\0';
        std::strcpy(m.rom_identity, "--");
        if (n == "wizard_toolchain") {
            m.toolchain_required = 1;
            m.toolchain_auto_download = 0;
            m.toolchain_installed = 1;
            m.toolchain_update_available = 1;
            std::strcpy(m.toolchain_installed_version, "cmake-clang-v1.4");
            std::strcpy(m.toolchain_latest_version, "cmake-clang-v1.6");
        } else if (n == "wizard_browser") {
            m.toolchain_required = 1;
            m.toolchain_auto_download = 0;
            // Succeeds when the folders already exist, so the scene can be run again in the same
            // working folder.
            std::filesystem::create_directories("downloads/older releases");
            // The files hold just the two letters PK, enough to be listed but not to be unpacked.
            // readme.txt does not match the *.zip pattern set below, while the two archives do.
            for (const char *f : {"downloads/cmake-clang-v1-linux-x64.zip", "downloads/cmake-clang-v1-linux-arm64.zip",
                                  "downloads/readme.txt"})
                std::ofstream(f) << "PK";
            PickRequest r;
            r.title = "Select cmake-clang-v1 toolchain zip";
            r.patterns = {"*.zip"};
            r.filter_label = "Toolchain zip archives";
            r.start_path = std::filesystem::absolute("downloads").string();
            r.embedded = true;
            open_builtin_picker(&m, std::move(r));
        } else if (n == "wizard_ps1") {
            m.console_name = "Sony PlayStation";
            m.media_noun = "disc";
            m.bios_required = 1;
            m.bios_builtin_offered = 1;
            m.media_chosen = 1;
            std::strcpy(m.rom_path, "/home/player/discs/Vorlen 2 (Track 1).bin");
            std::strcpy(m.rom_identity, "512 MB");
            s.game.disc_prepare = prepare;
            s.game.setup_needs_prepared_media = 1;
        } else if (n == "wizard_gba") {
            m.console_name = "Game Boy Advance";
            m.bios_required = 1;
            std::strcpy(m.error_text, "That file is not a usable BIOS.");
        } else {
            return false;
        }
    } else if (n == "progress") {
        s.draw = progress;
        m.setup_job_running = 1;
        m.job_fraction = 0.42f;
        std::strcpy(m.job_title, "Preparing disc");
        // Bounded by the size of setup_status, so this long multilingual line is cut if it does
        // not fit instead of overrunning the field.
        std::snprintf(m.setup_status, sizeof m.setup_status, "%s",
                      "Übertrage die Spuren — étape 3/7 : 日本語のトラック名を変換しています、しばらくお待ちください。"
                      " Prüfsummen für jede Spur werden überprüft");
    } else if (n == "zad_display") {
        s.draw = zad_page;
        FakeProvider &z = s.zad;
        z.features.push_back({"zad.enhancement.image-filtering", "image-filtering", "Image filtering", "", true,
                              {{"smoothing", "", "sharp", QARN_MOD_OPTION_CHOICE, {"sharp", "smooth"}}}});
        z.features.push_back({"zad.runtime.settings", "display", "Display", "", false,
                              {{"video.dithering", "", "on", QARN_MOD_OPTION_CHOICE, {"on", "fine"}},
                               {"video.texture_lod", "", "off", QARN_MOD_OPTION_CHOICE, {"off", "mipmap"}},
                               {"video.scanline_glow", "", "0", QARN_MOD_OPTION_INTEGER},
                               {"video.hud_scale", "HUD", "1", QARN_MOD_OPTION_INTEGER}}});
        // Points into the scene itself, so the scene must stay in place while the model is in use.
        m.mod_provider = &z.table;
        m.renderer_offered = m.frame_interp_offered = 1;
        m.settings.renderer_index = 1;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Exits with 2 for missing arguments or an unknown scene, 1 when the window, the backends or the
// capture fails, and 0 once the PNG is written.
int main(int argc, char **argv) {
    if (argc < 3) return 2;
    Scene scene;
    scene.name = argv[1];
    if (!set_up(scene)) {
        std::fprintf(stderr, "unknown scene %s\n", argv[1]);
        return 2;
    }
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, "Dialog sheet", 1000, 720)) return 1;
    LauncherTheme theme{};
    launcher_theme_for_game(&theme, "nes");
    // The qui drawing code reads the theme through this global, so it is set before the first
    // frame and theme must outlive the loop.
    g_th = &theme;
    ImGui::CreateContext();
    // Without an ini file ImGui neither loads nor saves window layout, so an earlier run cannot
    // alter the picture.
    ImGui::GetIO().IniFilename = nullptr;
    if (!qarn_imgui_gl_backends_init(p.window, p.gl_context)) return 1;
    const LauncherFontPaths fonts = launcher_font_paths();
    // Must come before apply_scale, which builds the fonts for the ui_scale held in p.
    launcher_platform_refresh_metrics(&p);
    apply_scale(theme, p.ui_scale, fonts.text.c_str(), fonts.cjk.c_str(), fonts.symbol.c_str(), "",
                fonts.extra_symbol.c_str());
    LauncherRouter router{};
    router.platform = &p;
    // Stays 1 unless the capture on the last pass succeeds.
    int rc = 1;
    // Runs 21 passes, 0 to 20, and captures on the last. The earlier ones give windows that size
    // themselves from their previous frame's contents time to settle.
    for (int frame = 0; frame <= 20; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) route_event(router, e);
        launcher_platform_refresh_metrics(&p);
        qarn_imgui_gl_renderer_new_frame();
        qarn_imgui_gl_platform_new_frame();
        // Belongs before ImGui::NewFrame, which takes the display size for the frame from the IO
        // state; the size read below is then the one the scene is laid out in.
        apply_logical_display(p, router);
        ImGui::NewFrame();
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        draw_crt_background(ImVec2(0, 0), size);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        // NoBackground keeps this full-size window from painting over the backdrop.
        ImGui::Begin("sheet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        scene.draw(scene, theme);
        ImGui::End();
        ImGui::Render();
        route_frame_drawn(router);
        // The viewport is in drawable pixels, the same size the capture reads, and not in the
        // display units used for layout.
        glViewport(0, 0, p.drawable_w, p.drawable_h);
        glClearColor(theme.background.r, theme.background.g, theme.background.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        qarn_imgui_gl_render(ImGui::GetDrawData());
        // Captured after rendering and before presenting, because the back buffer's contents are
        // undefined once the buffers are swapped.
        if (frame == 20) rc = launcher_capture_png(argv[2], p.drawable_w, p.drawable_h) ? 0 : 1;
        launcher_platform_present(&p);
        SDL_Delay(16);
    }
    // The backends are shut down while both the ImGui context and the window's GL context still
    // exist, as they release resources held in each.
    qarn_imgui_gl_backends_shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&p);
    return rc;
}
