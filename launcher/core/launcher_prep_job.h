// The launcher's background preparation job: at most one long game step at
// a time (prepare a disc, rebuild, install the toolchain, FMV jobs, prepare
// a BIOS, import mod content) on a detached thread, with its progress taken
// back into the model by a per-frame poll.
//
// Concurrency: the job thread touches only the job record g_prep_job. The
// start copies into the record everything the thread calls (the callback,
// its user data), so the thread never reads the model. fraction, progress
// text, progress changed and done are written under g_prep_lock; the poll
// takes them, and the result, under the same lock. The callback runs
// without the lock.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_model.h"

// Job kinds.
enum : int32_t {
    LAUNCHER_JOB_DISC = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_FMV_OPTIMIZE = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_BIOS = 5,
    LAUNCHER_JOB_MOD_IMPORT = 6,
};

struct LauncherPrepJob {
    LauncherModel *model;  // the model that started the job; null once its result is taken
    char source[512];
    char output[512];      // written by the callback; "ok" for kinds 2 and 5 on success
    char error[640];
    char progress_text[256];
    char toolchain_zip[512];
    char package_id[96], feature_id[96], resource_id[96];
    char resource_file[1024];
    float fraction;        // -1 unknown
    int32_t kind;
    int32_t argument;      // kind 2: 1 install, 2 update, 0 none
    int32_t result;        // 1 success
    int32_t pending_start; // kind 6: prepared, thread not started
    int32_t done;
    int32_t progress_changed;
    // What the thread calls, copied at the start.
    QarnLauncherCJobFn step;  // kinds 0 (progress form), 1, 3, 4
    int (*disc_prepare)(const char *source, char *output, int output_size, char *error, int error_size);
    int (*toolchain_ensure)(int argument, const char *zip_path, char *error, int error_size,
                            QarnLauncherCProgressFn progress, void *context);
    int (*bios_prepare)(const char *bios_path, char *error, int error_size, QarnLauncherCProgressFn progress,
                        void *context);
    int (*resource_import)(void *user, const char *package_id, const char *feature_id, const char *resource_id,
                           const char *resource_file, const char *source_image, QarnLauncherCModProgressFn progress,
                           void *context, char *error, int error_size);
    void *import_user;
};

// Progress callback handed to every game step with the job as its context;
// thread-safe. Without a job nothing happens; a negative fraction is kept as
// "unknown", an empty text keeps the previous one.
void prep_progress_cb(void *job, float fraction, const char *text);
// The thread body: runs the kind's callback and marks the job done. 0.
int prep_thread_main(LauncherPrepJob *job);

// Starts kind 0 for path (choosing it first when it differs from the chosen
// media, then writing the setup sidecars). Nothing while a job runs,
// without a disc-prepare callback or with an empty path.
void launcher_model_start_prepare_disc(LauncherModel *m, const char *path);
// Once per frame: advances the spinner, takes progress and, when done, the
// result of this model's job and applies its completion.
void launcher_model_poll_prepare_disc(LauncherModel *m);

// The description when it offers the setup wizard (whose fields the model
// uses only then), else null.
const QarnLauncherCGameConfig *lm_setup_fields(const LauncherModel *m);

// Zeroes the job record and fills the model, kind, fraction, source and the
// callback the kind calls.
void lm_prep_prepare(LauncherModel *m, int32_t kind, const char *source);
// The common start after lm_prep_prepare (and the kind's extra fields): the
// model's job state, title and status; then the thread. False (with "Failed
// to start prepare thread.") when the thread could not start.
bool lm_prep_launch(LauncherModel *m, const char *title, const char *status);
// The job record (tests and the pending import).
LauncherPrepJob *lm_prep_job();

// How the job thread is started: true when it runs. Tests replace it; null
// restores the real one (a detached std::thread).
using LauncherPrepThreadStart = bool (*)(LauncherPrepJob *job);
void lm_prep_set_thread_start(LauncherPrepThreadStart start);
bool lm_prep_start_detached_thread(LauncherPrepJob *job);
// Starts the thread on the job record as it is; false when it cannot start.
bool lm_prep_start_thread();
