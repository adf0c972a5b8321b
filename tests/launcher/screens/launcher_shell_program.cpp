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
//   pixels (read back from GL) and the brand picture's size, then closes.
// "watch": prints ImGui's mouse position whenever it changes and "key=a"
//   when A goes down; runs until the window is closed.
// Each phase prints "result=%u".
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_entry.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/qarn_imgui_compat.h"

namespace {

struct Run {
    std::string mode;
    int phase0 = 0, phase1 = 0;
    int held_phase0 = 0;
    int commits = 0;
    int stops = 0;
    float mx = -2, my = -2;
    bool key_down = false;
};
Run g_run;

void post(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}

void hook(void *, LauncherModel *m, LauncherPlatform *p, int phase) {
    Run &r = g_run;
    if (phase == 0) {
        ++r.phase0;
        if (m->setup_job_running) ++r.held_phase0;
        if (r.phase1 == 0 && r.mode == "twice") {
            std::printf("context=%s capture=%d nav=%d\n", ImGui::GetIO().UserData ? "old" : "fresh",
                        qui::s_mod_binding_capture.active, qui::s_pad_nav_armed ? 1 : 0);
            ImGui::GetIO().UserData = &r;
        }
        return;
    }
    const int frame = ++r.phase1;
    if (r.mode == "count" && frame == 12) p->quit_requested = 1;
    if (r.mode == "setup") {
        if (frame == 2) {
            m->setup_job_running = 1;
            post(SDL_QUIT);
        }
        if (frame == 8) m->setup_job_running = 0;
    }
    if (r.mode == "quit-event" && frame == 2) post(SDL_QUIT);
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
        std::printf("pad=%dx%d transparent=%d brand=%dx%d\n", t.width, t.height, transparent, qui::g_brand.width,
                    qui::g_brand.height);
        p->quit_requested = 1;
    }
    if (r.mode == "watch") {
        const ImGuiIO &io = ImGui::GetIO();
        if (io.MousePos.x != r.mx || io.MousePos.y != r.my) {
            r.mx = io.MousePos.x;
            r.my = io.MousePos.y;
            if (r.mx > -1000) std::printf("mouse=%.1f,%.1f\n", r.mx, r.my);
        }
        const bool down = io.KeysDown[SDL_SCANCODE_A];
        if (down && !r.key_down) std::printf("key=a\n");
        r.key_down = down;
        std::fflush(stdout);
    }
}

int commit(void *, const char *) { return ++g_run.commits, 1; }

void fixed_test(void *, int32_t operation, int32_t, void *) { g_run.stops += operation == 2; }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    g_run.mode = argv[2];
    QarnLauncherCModProvider provider{};
    provider.commit = commit;
    QarnLauncherCGameConfig game{};
    game.title = "Vorlen 2";
    game.console_name = std::getenv("SHELL_CONSOLE") ? std::getenv("SHELL_CONSOLE") : "NINTENDO ENTERTAINMENT SYSTEM";
    game.platform_id = "nes";
    game.config_path = argv[1];
    game.game_holds_bindings = 1;
    game.mod_provider = &provider;
    QarnLauncherCFixedController fixed{};
    fixed.port = g_run.mode == "fixed1" ? 1 : 0;
    fixed.test = fixed_test;
    if (g_run.mode.rfind("fixed", 0) == 0) game.fixed_controller = &fixed;
    QarnLauncherCSettings settings{};
    qarn_launcher_set_host_frame_hook(hook, nullptr);
    const int phases = g_run.mode == "twice" ? 2 : 1;
    for (int i = 0; i < phases; ++i) {
        g_run.phase0 = g_run.phase1 = 0;
        char rom[512];
        const unsigned r = qarn_launcher_run_window("Vorlen 2 Launcher", &settings, &game, nullptr, nullptr, rom,
                                                    sizeof rom);
        std::printf("phase0=%d phase1=%d held_phase0=%d commits=%d stops=%d\nresult=%u\n", g_run.phase0,
                    g_run.phase1, g_run.held_phase0, g_run.commits, g_run.stops, r);
        std::fflush(stdout);
    }
    return 0;
}
