// The PLAY-time mod commit job, the preparation record, the foreground
// commit and the mods screens' error note. Provider callbacks may throw:
// every call here catches and turns the throw into an error text.
#include "launcher/screens/launcher_mod_commit.h"

#include <cmath>
#include <exception>
#include <system_error>

#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

// Carries a mod provider's commit from request to result. LauncherModPreparation::request asks the
// provider's prepare; answer 0 fills the embedded job through queue, and a separate start call
// hands it to worker_body on its own thread. The outcome lands in succeeded and error_text before
// done is set. A finished job still has running set, and queue refuses a new one until the owner
// clears it. mod_commit_launch does without the job: it commits on the calling thread, then tests
// the BIOS state.
LauncherModPreparation *s_launch_commit = nullptr;

namespace {

void worker_body(LauncherModCommitJob *job) {
    bool ok = false;
    try {
        // The progress form wins when both are given, with the job itself as report's context.
        // Nonzero means success.
        ok = job->commit_progress_fn
                 ? job->commit_progress_fn(job->user, job->rom_path.c_str(), &LauncherModCommitJob::report, job) != 0
                 : job->commit_fn(job->user, job->rom_path.c_str()) != 0;
        job->succeeded = ok;
        if (!ok) {
            const char *why = job->error_fn ? job->error_fn(job->user) : nullptr;
            mod_error_set(job->error_text, why && *why ? why : kModOperationFailed);
        }
    } catch (const std::exception &e) {
        job->succeeded = false;
        mod_error_set(job->error_text, *e.what() ? e.what() : kModOperationFailed);
    } catch (...) {
        job->succeeded = false;
        mod_error_set(job->error_text, "The mod operation raised an exception.");
    }
    // The release store publishes succeeded and error_text, so it has to come after both, on the
    // throwing paths too.
    job->done.store(true, std::memory_order_release);
}

// Assigning to a std::thread that is still joinable ends the process, so the previous worker has
// to be joined before this runs.
void start_thread(LauncherModCommitJob &job) { job.thread = std::thread(worker_body, &job); }

// A thrown object's text for the preparation callbacks.
void note_callback_throw(char (&field)[1024]) {
    // Rethrows the exception being handled to learn its type; outside a catch block the bare throw
    // would terminate.
    try {
        throw;
    } catch (const std::exception &e) {
        mod_error_set(field, *e.what() ? e.what() : kModOperationFailed);
    } catch (...) {
        mod_error_set(field, "The mod preparation callback raised an exception.");
    }
}

}  // namespace

void (*g_commit_thread_starter)(LauncherModCommitJob &job) = start_thread;

void mod_error_set(char (&field)[1024], const char *text) { safe_copy(field, text, 1023); }

bool LauncherModCommitJob::queue(ModCommitFn commit, ModErrorFn error, void *user_value, const char *rom,
                                 ModCommitProgressFn commit_progress) {
    if (running || !commit) return false;
    try {
        // The path copy comes first because it can throw; a failure here leaves the callbacks,
        // flags and progress as they were.
        rom_path = rom ? rom : "";
    } catch (const std::exception &e) {
        mod_error_set(error_text, *e.what() ? e.what() : kModOperationFailed);
        return false;
    }
    commit_fn = commit;
    error_fn = error;
    user = user_value;
    commit_progress_fn = commit_progress;
    // A stop request left from the previous job would otherwise make report answer 0 at its first
    // call.
    cancel.store(false);
    {
        std::lock_guard<std::mutex> lock(mutex);
        progress_fraction = -1;
        progress_text[0] = '\0';
    }
    error_text[0] = '\0';
    succeeded = false;
    done.store(false);
    running = true;
    start_pending = true;
    return true;
}

bool LauncherModCommitJob::start() {
    start_pending = false;
    try {
        g_commit_thread_starter(*this);
        return true;
    } catch (const std::exception &e) {
        mod_error_set(error_text, *e.what() ? e.what() : kModOperationFailed);
    } catch (...) {
        mod_error_set(error_text, kModOperationFailed);
    }
    // A failed start ends like a finished, failed job, so code waiting on done still sees an end.
    succeeded = false;
    done.store(true, std::memory_order_release);
    return false;
}

// Tests cancel before taking the lock and again after the copy, so a stop asked for in between is
// answered at once. A fraction of 0.5 is kept; 1.5 is stored as -1.
int LauncherModCommitJob::report(void *context, float fraction, const char *text) {
    auto *job = static_cast<LauncherModCommitJob *>(context);
    if (job->cancel.load()) return 0;
    std::lock_guard<std::mutex> lock(job->mutex);
    job->progress_fraction = fraction >= 0 && fraction <= 1 ? fraction : -1;  // NaN fails both tests
    safe_copy(job->progress_text, text, 1023);
    return job->cancel.load() ? 0 : 1;
}

void LauncherModCommitJob::join() {
    if (thread.joinable()) thread.join();
}

LauncherModCommitJob::~LauncherModCommitJob() {
    // A commit without progress cannot see cancel, so the join below waits for its full run.
    if (commit_progress_fn) cancel.store(true);
    join();
}

bool LauncherModPreparation::read_revision(void *user, uint64_t (*revision_fn)(void *), uint64_t *out) {
    try {
        *out = revision_fn(user);
        return true;
    } catch (...) {
        // On a throw *out keeps its old value, and callback_failed stays set until observe
        // succeeds.
        note_callback_throw(error_text);
        callback_failed = true;
        return false;
    }
}

bool LauncherModPreparation::observe(const QarnLauncherCModProvider *observed_provider, const char *rom,
                                     uint64_t observed_revision) {
    try {
        rom_path = rom ? rom : "";
    } catch (const std::exception &e) {
        mod_error_set(error_text, *e.what() ? e.what() : kModOperationFailed);
        return false;
    }
    provider = observed_provider;
    revision = observed_revision;
    observed = true;
    callback_failed = false;
    return true;
}

int LauncherModPreparation::request(const QarnLauncherCModProvider *p, const char *rom, bool launch_after_value) {
    error_text[0] = '\0';
    int answer = 0;
    try {
        answer = p->prepare(p->user, rom ? rom : "");
    } catch (...) {
        note_callback_throw(error_text);
        callback_failed = true;
        return 3;
    }
    // Zero means a commit is needed; an answer other than 0 and 1 is a refusal.
    if (answer == 1) return 1;
    if (answer != 0) {
        const char *why = nullptr;
        if (p->error) {
            try {
                why = p->error(p->user);
            } catch (...) {
                // A throw here costs only the text: the general message is used and
                // callback_failed is not touched.
                why = nullptr;
            }
        }
        mod_error_set(error_text, why && *why ? why : kModOperationFailed);
        return 3;
    }
    // Stored before the running test, so a request made during a job still changes launch_after
    // although it answers 3.
    launch_after = launch_after_value;
    if (job.running || !p->commit) return 3;
    return job.queue(p->commit, p->error, p->user, rom, p->commit_with_progress) ? 2 : 3;
}

void mod_note_error(LauncherModel *model) {
    if (!model) return;
    const QarnLauncherCModProvider *p = model->mod_provider;
    const char *why = p && p->error ? p->error(p->user) : nullptr;
    safe_copy(model->mods_error, why && *why ? why : kModOperationFailed, 255);
}

bool mod_commit_launch(LauncherModel *model) {
    if (!model) return true;
    const QarnLauncherCModProvider *p = model->mod_provider;
    // A provider without commit does not hold up the launch; a result of 0 does.
    if (p && p->commit && p->commit(p->user, launcher_model_effective_rom_path(model)) == 0) {
        mod_note_error(model);
        return false;
    }
    if (model->bios_required && model->game && model->game->bios_verify) {
        launcher_model_refresh_bios_status(model);
        if (!model->bios_ready) {
            safe_copy(model->mods_error, model->bios_status_text, 255);
            return false;
        }
    }
    return true;
}

}  // namespace qui
