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
// "watch": prints ImGui's mouse position whenever it changes, "key=a" when
//   A goes down, "clickN=x,y" with ImGui's position of each click of its
//   mouse button N, and once "hidden=0|1" (the window's hidden flag); runs
//   until the window is closed (or a VIZ_SCRIPT ends).
// "play", "bios", "resume": the ROM named by SHELL_ROM is chosen; prints the
//   launch state, action, view and BIOS prompt whenever they change ("bios"
//   makes the BIOS need preparing, "resume" the launcher host-managed); the
//   test presses PLAY.
// "prep": a provider with PLAY-time preparation whose progress commit
//   reports 0.5 and runs until cancelled; the idle check queues it. Prints
//   where the "Preparing game" window and its Cancel button are, then the
//   states as above and the mods status line.
// "prep-close": the same with a commit without progress that finishes 10
//   frames after a close request; "prep-held" also holds a setup job from
//   then until 8 frames after the job ended, printing "held_end=N" and the
//   frames seen.
// "view": shows the view numbered by SHELL_VIEW (the game offers assist
//   tools with a fast-forward range) and prints "shown" after 5 frames; runs
//   until the window is closed.
// "panel": the game expects the program-ROM CRC-32 in SHELL_CRC (hex);
//   prints the game panel's headline, verified flag and file, the picker
//   note, the built-in browser's state and title, which of the panel's and
//   browser's controls the pointer hovers ("hover=browse|builtin|copy|use|
//   file") or the keyboard focuses ("nav=...", "active=..."), and whether the clipboard
//   holds the model's ROM report, whenever one changes; runs until closed.
// "disc": a two-disc PLAYSTATION game whose check refuses the disc by its
//   serial, an artwork folder under SHELL_ART, a tabbed dashboard with
//   SHELL_TABBED; prints "shown" after 10
//   frames; runs until closed.
// Each phase prints "result=%u".
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/identification.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/screens/launcher_game_panel.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_mod_commit.h"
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

void hook(void *, LauncherModel *m, LauncherPlatform *p, int phase) {
    Run &r = g_run;
    if (phase == 0) {
        ++r.phase0;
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
        if (r.mode == "view" && r.phase0 == 1) m->view = std::atoi(std::getenv("SHELL_VIEW"));
        if (m->setup_job_running) ++r.held_phase0;
        if (r.phase1 == 0 && r.mode == "twice") {
            std::printf("context=%s capture=%d nav=%d\n", ImGui::GetIO().UserData ? "old" : "fresh",
                        qui::s_mod_binding_capture.active, qui::s_pad_nav_armed ? 1 : 0);
            ImGui::GetIO().UserData = &r;
        }
        return;
    }
    const int frame = ++r.phase1;
    if (r.mode == "play" || r.mode == "bios" || r.mode == "resume" || r.mode.rfind("prep", 0) == 0) {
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
    if (r.mode == "panel") panel_report(m);
    if (r.mode == "disc" && frame == 10) {
        std::printf("shown\n");
        std::fflush(stdout);
    }
    if (r.mode == "view" && frame == 5) {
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
    if (g_run.mode == "prep-close" || g_run.mode == "prep-held") provider.commit = blocking_commit;
    QarnLauncherCGameConfig game{};
    game.title = "Vorlen 2";
    game.console_name = std::getenv("SHELL_CONSOLE") ? std::getenv("SHELL_CONSOLE") : "NINTENDO ENTERTAINMENT SYSTEM";
    game.platform_id = "nes";
    game.config_path = argv[1];
    game.game_holds_bindings = 1;
    game.mod_provider = &provider;
    if (g_run.mode == "view") {
        game.assist_tools_offered = 1;
        game.ff_min = 1;
        game.ff_max = 8;
    }
    if (g_run.mode == "panel") {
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
    QarnLauncherCSettings settings{};
    qarn_launcher_set_host_frame_hook(hook, nullptr);
    const int phases = g_run.mode == "twice" ? 2 : 1;
    for (int i = 0; i < phases; ++i) {
        g_run.phase0 = g_run.phase1 = 0;
        char rom[512];
        const unsigned r = qarn_launcher_run_window("Vorlen 2 Launcher", &settings, &game, nullptr,
                                                    std::getenv("SHELL_ROM"), rom, sizeof rom);
        std::printf("phase0=%d phase1=%d held_phase0=%d commits=%d stops=%d\nprepares=%d\nresult=%u\n",
                    g_run.phase0, g_run.phase1, g_run.held_phase0, g_run.commits, g_run.stops, g_run.prepares, r);
        std::fflush(stdout);
    }
    return 0;
}
