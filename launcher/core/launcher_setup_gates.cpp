// The rebuild and FMV job starters with their prompts, the mod content
// import (prepared first, its thread started once the screens showed the
// modal), the setup error reveal, the mods-view and netplay-media gates and
// the start-from choice (launcher_setup.h).
#include <cstring>

#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"

namespace {

const char *text_or(const char *text, const char *fallback) { return text && text[0] ? text : fallback; }

bool disc_console(const LauncherModel *m) { return m->system_profile && m->system_profile->media_kind == 1; }

// The common start of the rebuild and FMV jobs, with the media path.
void start_build_job(LauncherModel *m, int32_t kind, const char *title, const char *status, const char *no_media) {
    // Without media the job isn't prepared at all; the caller's text tells the user what to
    // select.
    if (!m->rom_path[0]) {
        safe_copy(m->error_text, no_media);
        return;
    }
    lm_prep_prepare(m, kind, m->rom_path);
    lm_prep_launch(m, title, status);
}

// The limit counts the terminator, so 96 admits at most 95 characters. Null never fits.
bool fits(const char *text, size_t limit) { return text && std::strlen(text) < limit; }

}  // namespace

// Does nothing when the description has no rebuild callback. The title is left empty and only the
// status text is given.
void launcher_model_start_rebuild(LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (!m || m->setup_job_running || !s || !s->rebuild) return;
    start_build_job(m, LAUNCHER_JOB_REBUILD, "", text_or(s->rebuild_text, "Building game…"),
                    "Select a ROM before rebuilding.");
}

// Opens the prompt only. The same conditions are tested again on accept, since a job may have
// started while the prompt was open.
void launcher_model_request_pgo_optimize(LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (m && !m->setup_job_running && s && s->fmv_optimize) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel *m) {
    if (m) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (!m || m->setup_job_running || !s || !s->fmv_optimize) return;
    // The prompt closes before the media check, so a missing disc leaves the error text and no
    // open prompt.
    m->pgo_confirm_open = 0;
    start_build_job(m, LAUNCHER_JOB_FMV_OPTIMIZE, "Optimize FMV Playback",
                    text_or(s->fmv_optimize_text, "Optimizing FMV (instrument → train → rebuild)…"),
                    "Select a disc image before optimizing FMV.");
}

// Works like the FMV optimize request, but depends on the fmv_timing callback, so a game can offer
// one without the other.
void launcher_model_request_fmv_timing_optimize(LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (m && !m->setup_job_running && s && s->fmv_timing) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m) {
    if (m) m->fmv_timing_confirm_open = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (!m || m->setup_job_running || !s || !s->fmv_timing) return;
    m->fmv_timing_confirm_open = 0;
    start_build_job(m, LAUNCHER_JOB_FMV_TIMING, "Apply FMV Timing Opt",
                    text_or(s->fmv_timing_text, "Regenerating sources and rebuilding…"),
                    "Select a disc image before applying FMV timing.");
}

// Checks the request and fills the job, then marks it running without starting a thread.
// launcher_model_start_pending_mod_import must follow, or the model stays busy.
void launcher_model_import_mod_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                                        const char *resource_id, const char *file) {
    if (!m || m->setup_job_running || !m->mod_provider || !m->mod_provider->feature_resource_import) return;
    // A patched ROM in the cache is preferred to the picked file.
    const char *source = m->rom_patch_cache[0] ? m->rom_patch_cache : m->rom_path;
    if (!source[0]) {
        safe_copy(m->mods_error, "Select your game image before importing content.");
        return;
    }
    // Overlong texts are refused rather than cut, because a shortened id or path would name
    // something else. The file is tested by fits first, which makes reading file[0] valid.
    if (!fits(package_id, 96) || !fits(feature_id, 96) || !fits(resource_id, 96) || !fits(file, 1024) || !file[0] ||
        !fits(source, 512)) {
        safe_copy(m->mods_error, "The selected resource path is too long or invalid.");
        return;
    }
    lm_prep_prepare(m, LAUNCHER_JOB_MOD_IMPORT, source);
    LauncherPrepJob *job = lm_prep_job();
    safe_copy(job->package_id, package_id);
    safe_copy(job->feature_id, feature_id);
    safe_copy(job->resource_id, resource_id);
    safe_copy(job->resource_file, file);
    job->pending_start = 1;
    m->job_fraction = -1.0f;
    m->job_pulse = 0.0f;
    // Set before any thread exists, so the other job starters already refuse while the import
    // waits.
    m->setup_job_running = 1;
    m->error_text[0] = '\0';
    safe_copy(m->job_title, "Importing game content");
    safe_copy(m->setup_status, "Checking your files and preparing content...");
}

void launcher_model_start_pending_mod_import(LauncherModel *m) {
    LauncherPrepJob *job = lm_prep_job();
    // The job is shared, so it must belong to this model and still be waiting.
    if (!m || !m->setup_job_running || job->model != m || !job->pending_start) return;
    // Cleared before the start attempt, so calling this every frame can't start the import twice.
    job->pending_start = 0;
    // Forgetting the last revealed error lets the same text count as new if this import fails with
    // it again.
    m->error_revealed[0] = '\0';
    m->error_reveal_count = 0;
    if (lm_prep_start_thread()) return;
    // No thread will end this job, so the running mark is taken back here. The error goes to both
    // texts so that the mods view shows it too.
    m->setup_job_running = 0;
    safe_copy(m->error_text, "Failed to start prepare thread.");
    m->setup_status[0] = '\0';
    safe_copy(m->mods_error, m->error_text);
}

// Changes its own counter, so it should be called once per frame. For a new text the first call
// sets the count to 1 and returns 1, the second lowers it to 0 and returns 1, and the third
// returns 0.
int launcher_model_setup_error_reveal(LauncherModel *m) {
    if (!m) return 0;
    if (!m->error_text[0]) {
        m->error_revealed[0] = '\0';
        m->error_reveal_count = 0;
        return 0;
    }
    if (std::strcmp(m->error_text, m->error_revealed) != 0) {
        safe_copy(m->error_revealed, m->error_text);
        m->error_reveal_count = 1;
        return 1;
    }
    if (m->error_reveal_count > 0) {
        --m->error_reveal_count;
        return 1;
    }
    return 0;
}

int launcher_model_can_open_mods(const LauncherModel *m) {
    if (!m || m->quit_requested || m->setup_job_running) return 0;
    if (!disc_console(m)) return 1;
    // Stricter than finishing the setup, which turns away only states 0 and 3: here verify_state
    // must be exactly 1.
    return m->media_chosen && m->rom_path[0] && m->verify_state == 1;
}

// Cartridge consoles pass as soon as netplay is available; the disc checks don't concern them.
int launcher_model_netplay_disc_ok(const LauncherModel *m) {
    if (!m || !m->netplay_available) return 0;
    if (!disc_console(m)) return 1;
    return m->media_chosen && m->verify_state == 1 && m->disc_tracks_ok && m->disc_detail[0];
}

// The index comes back even when it was refused, so callers must read start_selected to learn the
// outcome.
int launcher_model_select_start(LauncherModel *m, int index) {
    if (!m) return index;
    const bool valid = index >= 0 && m->start_from_offered && index < m->start_count &&
                       (m->start_entries[index].kind == 1 || m->start_entries[index].kind == 2);
    if (!valid) {
        m->start_selected = -1;
        return index;
    }
    const LauncherStartEntry &e = m->start_entries[index];
    // A kind 1 entry can name its disc by number, which may differ from its position, so the list
    // is searched. With entry disc 2, the position whose disc number is 2 gets selected.
    if (e.kind == 1 && e.disc > 0 && m->disc_count > 0)
        for (int i = 0; i < m->disc_count; ++i)
            if (launcher_model_disc_number(m, i) == e.disc) launcher_model_select_disc(m, i);
    // Choosing a start entry turns replay recording off; a refused index leaves that setting
    // alone.
    m->settings.record_replay = 0;
    m->start_selected = index;
    return index;
}
