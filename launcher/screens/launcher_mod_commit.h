// The PLAY-time mod commit: one background commit job on a worker thread
// (progress, cancellation, an error text) and the preparation record that
// adds the provider's optional "is the selection ready for this image?"
// protocol, plus the foreground commit and the shared error note.
//
// Threads: the main thread alone queues, starts, cancels and joins. The
// worker writes the progress fields under `mutex`, sets `succeeded` and
// `error_text`, and sets `done` last (release); the main thread reads those
// only after seeing `done` (acquire) and joining. `cancel` is written only by
// the main thread and read by the progress callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/launcher_model.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"

namespace qui {

using ModCommitFn = int (*)(void *user, const char *image_path);
using ModCommitProgressFn = int (*)(void *user, const char *image_path, QarnLauncherCModProgressFn progress,
                                    void *context);
using ModErrorFn = const char *(*)(void *user);

constexpr const char *kModOperationFailed = "The mod operation failed.";

struct LauncherModCommitJob {
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    float progress_fraction = -1;  // guarded by mutex
    char progress_text[1024] = {};  // guarded by mutex
    bool running = false;
    bool start_pending = false;
    bool succeeded = false;
    ModCommitFn commit_fn = nullptr;
    ModCommitProgressFn commit_progress_fn = nullptr;
    ModErrorFn error_fn = nullptr;
    void *user = nullptr;
    std::string rom_path;
    char error_text[1024] = {};

    // Queues a commit of rom_path (null: empty) without starting it. False,
    // nothing changed, while running or without commit; false with
    // error_text when the path cannot be copied.
    bool queue(ModCommitFn commit, ModErrorFn error, void *user_value, const char *rom,
               ModCommitProgressFn commit_progress);
    // Starts the worker (start_pending cleared). False when the thread could
    // not be started: error_text then holds why, done is set and no thread
    // is left behind.
    bool start();
    // The progress callback given to commit_progress_fn: 1 go on, 0 stop.
    static int report(void *context, float fraction, const char *text);
    // Joins the worker when there is one.
    void join();
    // Ends a running job for good: asks a cancellable one to stop, joins.
    ~LauncherModCommitJob();
};

// How the worker thread is started; tests install a starter that throws.
extern void (*g_commit_thread_starter)(LauncherModCommitJob &job);

struct LauncherModPreparation {
    LauncherModCommitJob job;
    const QarnLauncherCModProvider *provider = nullptr;
    std::string rom_path;
    uint64_t revision = 0;
    bool observed = false;
    bool launch_after = false;
    bool callback_failed = false;
    char error_text[1024] = {};
    bool close_requested = false;

    // out = the provider's revision; true. False with error_text and
    // callback_failed set when the call throws.
    bool read_revision(void *user, uint64_t (*revision_fn)(void *), uint64_t *out);
    // Records what was observed; false with error_text when the path cannot
    // be copied.
    bool observe(const QarnLauncherCModProvider *observed_provider, const char *rom, uint64_t observed_revision);
    // Asks prepare: 1 ready, 2 a commit job was queued, 3 refused (the
    // reason in error_text, or in the job's error_text, or none when a job
    // already runs or the provider has no commit).
    int request(const QarnLauncherCModProvider *p, const char *rom, bool launch_after_value);
};

// The launcher phase's preparation record; null outside a phase.
extern LauncherModPreparation *s_launch_commit;

// The provider's error text, else "The mod operation failed.", into the
// model's mod status line (255 characters at most).
void mod_note_error(LauncherModel *model);

// Copies text (null: empty) into a 1024-byte error field.
void mod_error_set(char (&field)[1024], const char *text);

}  // namespace qui
