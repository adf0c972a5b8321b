// The background preparation job (launcher_prep_job.h): one static record
// shared with a detached thread, the common start, the thread body, the
// progress callback and the poll that applies each kind's completion.
#include "launcher/core/launcher_prep_job.h"

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"

namespace {

LauncherPrepJob g_prep_job;
std::mutex g_prep_lock;
LauncherPrepThreadStart g_thread_start = nullptr;

const char *text_or(const char *text, const char *fallback) { return text && text[0] ? text : fallback; }

// The mod provider's progress form answers "go on".
int prep_progress_mod_cb(void *job, float fraction, const char *text) {
    prep_progress_cb(job, fraction, text);
    return 1;
}

// The wizard reopens on its BIOS-and-disc page after a job started from it.
void reopen_wizard(LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (m->return_to_setup || (s && s->setup_needs_prepared_media)) {
        m->setup_wizard_open = 1;
        m->toolchain_step_done = 1;
    }
    m->return_to_setup = 0;
}

void fail(LauncherModel *m, const char *job_error, const char *fallback) {
    m->setup_status[0] = '\0';
    safe_copy(m->error_text, text_or(job_error, fallback));
}

void complete_disc(LauncherModel *m, int result, const char *output, const char *error) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (result && output[0]) {
        launcher_model_set_rom(m, output);
        m->error_text[0] = '\0';
        if (s && s->rebuild_after_prepare && s->rebuild) {
            lm_prep_prepare(m, LAUNCHER_JOB_REBUILD, m->rom_path);
            lm_prep_launch(m, "", text_or(s->rebuild_text, "Building game…"));
            return;
        }
        lm_drop_staged_bios(m);
        m->return_to_setup = 0;
        m->disc_prepared = 1;
        safe_copy(m->setup_status, text_or(s ? s->disc_ready_text : nullptr, "Disc ready."));
        return;
    }
    lm_restore_staged_bios(m);
    fail(m, error, "Disc prepare failed.");
    reopen_wizard(m);
    const int before = m->verify_state;
    if (m->system_profile && m->system_profile->media_kind == 1) lm_verify_disc(m);
    m->disc_refused_after_prepare = m->verify_state == 3 && (before != 3 || m->disc_refused_after_prepare);
}

void complete_build(LauncherModel *m, int kind, int result, const char *output, const char *error) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    const int i = kind == LAUNCHER_JOB_REBUILD ? 0 : kind == LAUNCHER_JOB_FMV_OPTIMIZE ? 1 : 2;
    static const char *const kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
    static const char *const kRestart[] = {"Build complete — restarting…", "FMV optimize complete — restarting…",
                                           "FMV timing applied — restarting…"};
    static const char *const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
    if (!(result && output[0])) {
        lm_restore_staged_bios(m);
        fail(m, error, kFailed[i]);
        reopen_wizard(m);
        return;
    }
    safe_copy(m->rebuilt_program, output);
    lm_drop_staged_bios(m);
    m->return_to_setup = 0;
    lm_persist_setup_sidecars(m);
    m->disc_prepared = 1;
    const char *done_text = !s ? nullptr
                            : i == 0 ? s->rebuild_done_text
                            : i == 1 ? s->fmv_optimize_done_text
                                     : s->fmv_timing_done_text;
    safe_copy(m->setup_status, text_or(done_text, kDone[i]));
    m->error_text[0] = '\0';
    if (s && s->restart_after_build) {
        safe_copy(m->setup_status, kRestart[i]);
        m->action = LAUNCHER_ACTION_RESTART;
    }
}

void complete_toolchain(LauncherModel *m, int result, const char *error) {
    m->job_title[0] = '\0';
    if (!result) {
        fail(m, error, "Toolchain install failed.");
        return;
    }
    m->toolchain_installed = 1;
    m->toolchain_update_available = m->toolchain_update_skipped = 0;
    m->toolchain_step_done = 1;
    m->error_text[0] = '\0';
    safe_copy(m->setup_status, "Build tools ready — continue with BIOS and disc.");
}

void complete_bios(LauncherModel *m, int result, const char *error) {
    m->job_title[0] = '\0';
    if (result) {
        lm_drop_staged_bios(m);
        launcher_model_refresh_bios_status(m);
        m->error_text[0] = '\0';
        const QarnLauncherCGameConfig *s = lm_setup_fields(m);
        safe_copy(m->setup_status, text_or(s ? s->bios_prepare_ready : nullptr, "BIOS ready."));
    } else {
        lm_restore_staged_bios(m);
        fail(m, error, "BIOS prepare failed.");
    }
    reopen_wizard(m);
}

void complete_import(LauncherModel *m, int result, const char *error) {
    m->job_title[0] = m->setup_status[0] = '\0';
    safe_copy(m->mods_error, result ? "Content imported. Changes apply on PLAY."
                                    : text_or(error, "Content import failed; previous selection retained."));
}

void complete(LauncherModel *m, int kind, int result, const char *output, const char *error) {
    switch (kind) {
    case LAUNCHER_JOB_REBUILD:
    case LAUNCHER_JOB_FMV_OPTIMIZE:
    case LAUNCHER_JOB_FMV_TIMING:
        complete_build(m, kind, result, output, error);
        break;
    case LAUNCHER_JOB_TOOLCHAIN:
        complete_toolchain(m, result, error);
        break;
    case LAUNCHER_JOB_BIOS:
        complete_bios(m, result, error);
        break;
    case LAUNCHER_JOB_MOD_IMPORT:
        complete_import(m, result, error);
        break;
    default:
        complete_disc(m, result, output, error);
        break;
    }
}

}  // namespace

const QarnLauncherCGameConfig *lm_setup_fields(const LauncherModel *m) {
    return (m && m->game && m->setup_wizard_enabled) ? m->game : nullptr;
}

LauncherPrepJob *lm_prep_job() { return &g_prep_job; }

void prep_progress_cb(void *context, float fraction, const char *text) {
    LauncherPrepJob *job = static_cast<LauncherPrepJob *>(context);
    if (!job) return;
    std::lock_guard<std::mutex> lock(g_prep_lock);
    job->fraction = fraction;
    if (text && text[0]) safe_copy(job->progress_text, text, 255);
    job->progress_changed = 1;
}

int prep_thread_main(LauncherPrepJob *job) {
    job->output[0] = job->error[0] = '\0';
    job->result = 0;
    const int out = int(sizeof job->output), err = int(sizeof job->error);
    int ok = 0;
    switch (job->kind) {
    case LAUNCHER_JOB_REBUILD:
    case LAUNCHER_JOB_FMV_OPTIMIZE:
    case LAUNCHER_JOB_FMV_TIMING:
        if (job->step)
            ok = job->step(job->source, job->output, out, job->error, err, prep_progress_cb, job);
        else
            safe_copy(job->error, job->kind == LAUNCHER_JOB_REBUILD        ? "No rebuild callback."
                                  : job->kind == LAUNCHER_JOB_FMV_OPTIMIZE ? "No PGO optimize callback."
                                                                           : "No FMV timing optimize callback.");
        break;
    case LAUNCHER_JOB_TOOLCHAIN:
        if (job->toolchain_ensure) {
            ok = job->toolchain_ensure(job->argument, job->toolchain_zip[0] ? job->toolchain_zip : nullptr,
                                       job->error, err, prep_progress_cb, job);
            if (ok) safe_copy(job->output, "ok");
        } else {
            safe_copy(job->error, "No toolchain ensure callback.");
        }
        break;
    case LAUNCHER_JOB_BIOS:
        if (job->bios_prepare) {
            ok = job->bios_prepare(job->source, job->error, err, prep_progress_cb, job);
            if (ok) safe_copy(job->output, "ok");
        } else {
            safe_copy(job->error, "No BIOS prepare callback.");
        }
        break;
    case LAUNCHER_JOB_MOD_IMPORT:
        if (job->resource_import)
            ok = job->resource_import(job->import_user, job->package_id, job->feature_id, job->resource_id,
                                      job->resource_file, job->source, prep_progress_mod_cb, job, job->error, err);
        break;
    default:
        if (job->step)
            ok = job->step(job->source, job->output, out, job->error, err, prep_progress_cb, job);
        else if (job->disc_prepare)
            ok = job->disc_prepare(job->source, job->output, out, job->error, err);
        else
            safe_copy(job->error, "No prepare callback.");
        break;
    }
    job->output[out - 1] = job->error[err - 1] = '\0';
    job->result = ok ? 1 : 0;
    std::lock_guard<std::mutex> lock(g_prep_lock);
    job->done = 1;
    return 0;
}

void lm_prep_prepare(LauncherModel *m, int32_t kind, const char *source) {
    LauncherPrepJob &j = g_prep_job;
    std::memset(&j, 0, sizeof j);
    j.model = m;
    j.kind = kind;
    j.fraction = -1.0f;
    safe_copy(j.source, source, 511);
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (s) {
        j.step = kind == LAUNCHER_JOB_REBUILD        ? s->rebuild
                 : kind == LAUNCHER_JOB_FMV_OPTIMIZE ? s->fmv_optimize
                 : kind == LAUNCHER_JOB_FMV_TIMING   ? s->fmv_timing
                 : kind == LAUNCHER_JOB_DISC || kind > LAUNCHER_JOB_MOD_IMPORT ? s->disc_prepare_progress
                                                                               : nullptr;
        j.disc_prepare = s->disc_prepare;
        j.toolchain_ensure = s->toolchain_ensure;
        j.bios_prepare = s->bios_prepare;
    }
    const QarnLauncherCModProvider *provider = m->mod_provider;
    if (provider) {
        j.resource_import = provider->feature_resource_import;
        j.import_user = provider->user;
    }
}

bool lm_prep_start_detached_thread(LauncherPrepJob *job) {
    try {
        std::thread(prep_thread_main, job).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

void lm_prep_set_thread_start(LauncherPrepThreadStart start) { g_thread_start = start; }

bool lm_prep_start_thread() {
    const LauncherPrepThreadStart start = g_thread_start ? g_thread_start : lm_prep_start_detached_thread;
    return start(&g_prep_job);
}

bool lm_prep_launch(LauncherModel *m, const char *title, const char *status) {
    m->setup_job_running = 1;
    m->job_pulse = 0.0f;
    m->job_fraction = -1.0f;
    m->error_text[0] = '\0';
    safe_copy(m->job_title, title, 127);
    safe_copy(m->setup_status, status, 255);
    m->error_revealed[0] = '\0';
    m->error_reveal_count = 0;
    if (lm_prep_start_thread()) return true;
    m->setup_job_running = 0;
    safe_copy(m->error_text, "Failed to start prepare thread.");
    m->setup_status[0] = '\0';
    return false;
}

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (!m || m->setup_job_running || !s || !(s->disc_prepare || s->disc_prepare_progress) || !path || !path[0])
        return;
    if (std::strcmp(path, m->rom_path) != 0) launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    lm_prep_prepare(m, LAUNCHER_JOB_DISC, path);
    lm_prep_launch(m, "", text_or(s->disc_prepare_text, "Preparing disc image…"));
}

void launcher_model_poll_prepare_disc(LauncherModel *m) {
    if (!m || !m->setup_job_running) return;
    m->job_pulse += 0.02f;
    if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
    int kind, result;
    char output[512], error[640];
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        LauncherPrepJob &j = g_prep_job;
        if (j.model != m) return;
        if (j.progress_changed) {
            if (j.fraction >= 0.0f) m->job_fraction = j.fraction;
            if (j.progress_text[0]) safe_copy(m->setup_status, j.progress_text);
            j.progress_changed = 0;
        }
        if (!j.done) return;
        kind = j.kind;
        result = j.result;
        safe_copy(output, j.output);
        safe_copy(error, j.error);
        j.model = nullptr;
    }
    m->setup_job_running = 0;
    m->job_fraction = -1.0f;
    complete(m, kind, result, output, error);
}
