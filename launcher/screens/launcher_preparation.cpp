// The frame loop's side of the PLAY-time mod commit job: the "Preparing
// game" window while the job runs, the thread start after each render, the
// job's end turned into a launch, an error in the Mods view or a close, and
// the idle background check that asks the provider whether the selection
// for the chosen image needs preparing (once per provider, image and
// revision; a throwing provider once per provider and image).
#include <cstring>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_preparation.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Text set on the preparation itself wins; the job's own text is the fallback when that is empty.
// Each call also moves the user to the Mods view, so preparation_observe must not reach it again
// for a failure it has already reported.
void show_error(LauncherModel *m, const LauncherModPreparation &prep) {
    safe_copy(m->mods_error, prep.error_text[0] ? prep.error_text : prep.job.error_text, 255);
    launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
}

bool observation_allowed(const LauncherModel *m, const LauncherPlatform *p, const LauncherModPreparation &prep) {
    if (prep.job.running || m->action != LAUNCHER_ACTION_NONE || p->quit_requested) return false;
    if (!m->media_chosen || m->setup_job_running || m->host_managed) return false;
    switch (m->view) {
    case LAUNCHER_VIEW_NETPLAY:
    case LAUNCHER_VIEW_LOBBY:
    case LAUNCHER_VIEW_NETPLAY_MODE:
    case LAUNCHER_VIEW_SIGN_IN: return false;
    default: break;
    }
    // The ImGui queries read the current context, so they are skipped when there is none. An
    // active widget or an open popup at any level postpones the check, since an error would switch
    // the view in the middle of that interaction.
    if (ImGui::GetCurrentContext()) {
        if (ImGui::IsAnyItemActive()) return false;
        if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
    }
    return true;
}

}  // namespace

void preparation_observe(LauncherModel *m, const LauncherPlatform *p, LauncherModPreparation &prep) {
    if (!observation_allowed(m, p, prep)) return;
    const QarnLauncherCModProvider *pr = m->mod_provider;
    const char *rom = launcher_model_effective_rom_path(m);
    if (!pr || !pr->async_commit || !pr->commit || !pr->prepare || !pr->revision || !rom || !*rom) return;
    // After a failed revision read the same provider and path are not asked again; otherwise the
    // failing call would repeat after each render and keep pulling the user back to the Mods view.
    if (prep.callback_failed && prep.provider == pr && prep.rom_path == rom) return;
    uint64_t revision = 0;
    if (!prep.read_revision(pr->user, pr->revision, &revision)) {
        prep.observe(pr, rom, 0);
        prep.callback_failed = true;
        show_error(m, prep);
        return;
    }
    // The revision is read on each pass that gets this far, but a request follows only when it,
    // the provider or the path has changed: going from revision 4 to 5 with the same image passes
    // on.
    if (prep.observed && prep.provider == pr && prep.rom_path == rom && prep.revision == revision) return;
    if (!prep.observe(pr, rom, revision)) {
        show_error(m, prep);
        return;
    }
    // Result 1 clears an old error, 2 leaves the text as it stands, and any other value is shown
    // as a failure.
    switch (prep.request(pr, rom, false)) {
    case 1: m->mods_error[0] = '\0'; break;
    case 2: break;
    default: show_error(m, prep); break;
    }
}

void preparation_after_render(LauncherModel *m, LauncherPlatform *p, LauncherModPreparation &prep) {
    if (prep.job.start_pending) {
        if (p->quit_requested) prep.close_requested = true;
        prep.job.start();
    }
    preparation_observe(m, p, prep);
}

void preparation_request_cancel(const LauncherPlatform *p, LauncherModPreparation &prep) {
    if (!prep.job.running) return;
    // Without commit_progress_fn the cancel flag is not raised here: the job runs to its end and
    // preparation_poll then closes.
    if ((prep.close_requested || p->quit_requested) && prep.job.commit_progress_fn) prep.job.cancel.store(true);
}

bool preparation_poll(LauncherModel *m, LauncherPlatform *p, LauncherModPreparation &prep) {
    LauncherModCommitJob &job = prep.job;
    if (!job.running || job.start_pending || !job.done.load(std::memory_order_acquire)) return false;
    // done is already set, so the join waits only for the thread to wind down, and running is
    // cleared once the thread is gone.
    job.join();
    job.running = false;
    // A close outranks the job's result: even a failed or canceled job ends the loop here without
    // showing an error.
    if (prep.close_requested || p->quit_requested) {
        p->quit_requested = 1;
        return true;
    }
    // A cancel turns even a successful commit into a failure, so pressing Cancel just as the job
    // ends does not still launch the game.
    if (job.cancel.load()) {
        mod_error_set(prep.error_text, "Preparation canceled.");
        job.succeeded = false;
    }
    if (!job.succeeded) {
        show_error(m, prep);
        launcher_model_launch_finish(m, 0);
        return false;
    }
    m->mods_error[0] = '\0';
    if (prep.launch_after) {
        m->action = LAUNCHER_ACTION_PLAY;
        return true;
    }
    return m->action != LAUNCHER_ACTION_NONE || p->quit_requested;
}

void draw_preparation(LauncherModel *m) {
    (void)m;
    LauncherModPreparation *prep = s_launch_commit;
    if (!prep) return;
    LauncherModCommitJob &job = prep->job;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    if (g_th) {
        const VizColor &bg = g_th->background;
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(bg.r, bg.g, bg.b, bg.a));
    }
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    const bool open = ImGui::Begin(tr("Preparing game##launch_commit"), nullptr, flags);
    // The colour is needed only while Begin draws the window background. This test must match the
    // one around the push, or the style stack becomes unbalanced.
    if (g_th) ImGui::PopStyleColor();
    if (open) {
        ImGui::TextUnformatted(tr("Preparing your game..."));
        float fraction;
        char text[1024];
        {
            // The progress is copied under the lock and drawn after it is released, so drawing
            // does not hold up a thread waiting for the mutex. progress_text must be at least as
            // large as the local buffer.
            std::lock_guard<std::mutex> lock(job.mutex);
            fraction = job.progress_fraction;
            std::memcpy(text, job.progress_text, sizeof text);
        }
        qarn_imgui_progress_bar(fraction >= 0 ? fraction : -static_cast<float>(ImGui::GetTime()), ImVec2(-1, 12), "");
        if (text[0]) ImGui::TextWrapped("%s", text);
        ImGui::TextWrapped("%s", prep->close_requested
                                     ? tr("Closing when preparation finishes.")
                                     : tr("Checking and preparing your selected content. Please wait."));
        // The flag is read again after the button, so the canceling message appears in the same
        // frame as the click, while the button goes from the next frame on.
        const bool canceled = job.cancel.load();
        if (job.commit_progress_fn && !canceled && ImGui::Button(tr("Cancel"))) job.cancel.store(true);
        if (job.cancel.load()) ImGui::TextUnformatted(tr("Canceling preparation..."));
    }
    ImGui::End();
}

}  // namespace qui
