// The background preparation job on its real thread: game steps that block
// on a latch the test releases, so progress and completion are seen at known
// polls; every kind's completion; the failing thread start; the thread body's
// missing-callback texts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setup.h"
#include "tests/launcher/core/launcher_disc_fixture.h"

namespace {

// What the game's steps do: report progress at two checkpoints, each
// waiting until the test lets it pass, then answer.
struct StepScript {
    // The step on the job thread and the test share this lock. Answer, output and error are set
    // before a job starts; stage and allowed change while it runs.
    std::mutex mu;
    // One condition variable serves both directions: the test waits for stage to rise, the step
    // waits for allowed to rise. Each change therefore wakes all waiters and each waiter tests its
    // own condition.
    std::condition_variable cv;
    int stage = 0;    // the last checkpoint reached
    int allowed = 0;  // checkpoints the step may pass
    int answer = 1;
    std::string output = "/built/game";
    std::string error;
    std::string seen_source, seen_zip;
    // -1 marks that toolchain_ensure has not run, so a passed value of 0 would still be told
    // apart.
    int seen_argument = -1;
    int calls = 0;

    // Puts back the defaults field by field, because the mutex makes the struct unassignable. Call
    // it only with no step in progress: it also returns allowed to 0, so the next step blocks at
    // checkpoint 1 again.
    void reset() {
        std::lock_guard<std::mutex> l(mu);
        stage = allowed = 0;
        answer = 1;
        output = "/built/game";
        error.clear();
        seen_source.clear();
        seen_zip.clear();
        seen_argument = -1;
        calls = 0;
    }
    // Publishes stage before waiting, so the test learns that everything ahead of the checkpoint
    // has happened. The wait gives up the mutex, which lets allow() in, and tests its condition
    // first: if allowed is already 99, the step passes without blocking.
    void checkpoint(int k) {
        std::unique_lock<std::mutex> l(mu);
        stage = k;
        cv.notify_all();
        cv.wait(l, [&] { return allowed >= k; });
    }
    // The step's side, on the job thread.
    int run(QarnLauncherCProgressFn progress, void *ctx, char *out, int out_size, char *err, int err_size) {
        {
            // The lock has its own scope because checkpoint() takes the same non-recursive mutex;
            // holding it any longer would deadlock the step.
            std::lock_guard<std::mutex> l(mu);
            ++calls;
        }
        // Each report comes before its checkpoint. Once the test sees stage 1, the 0.25 report has
        // been made and no later one can follow until it allows it.
        progress(ctx, 0.25f, "Quarter");
        checkpoint(1);
        progress(ctx, -1.0f, "Still going");
        checkpoint(2);
        std::lock_guard<std::mutex> l(mu);
        // The toolchain, BIOS and import steps have no output path and pass null here. snprintf
        // cuts a long text to the buffer and still terminates it.
        if (out) std::snprintf(out, size_t(out_size), "%s", output.c_str());
        // Written even when empty, so the caller's buffer never keeps an old text. With an empty
        // error, a failed job shows the launcher's own wording, such as "Rebuild failed."
        std::snprintf(err, size_t(err_size), "%s", error.c_str());
        return answer;
    }
    // The test's side.
    bool wait_stage(int k) {
        std::unique_lock<std::mutex> l(mu);
        // The time limit turns a step that never arrives into a failed assertion instead of a hung
        // test. Comparing with >= also accepts a step that has already moved on to a later
        // checkpoint.
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return stage >= k; });
    }
    bool wait_reported() { return wait_stage(1); }
    // Sets an absolute limit, not an increment: allow(1) lets the step past checkpoint 1 and holds
    // it at 2.
    void allow(int k) {
        std::lock_guard<std::mutex> l(mu);
        allowed = k;
        cv.notify_all();
    }
    // 99 lies above both checkpoints and stays in force, so a step started later also runs
    // straight through until allowed is set back to 0.
    void release() { allow(99); }
    // A new step may follow: its checkpoints wait again.
    void rearm() {
        std::lock_guard<std::mutex> l(mu);
        stage = allowed = 0;
    }
};
// Global because job_step, toolchain_ensure and bios_prepare receive no user pointer through which
// a script could be handed in.
StepScript g_step;

// Stands in for the rebuild, FMV optimise, FMV timing and disc preparation callbacks alike. It
// records the source in a closed scope, since run() locks the same mutex.
int job_step(const char *source, char *out, int out_size, char *err, int err_size, QarnLauncherCProgressFn p,
             void *ctx) {
    {
        std::lock_guard<std::mutex> l(g_step.mu);
        g_step.seen_source = source;
    }
    return g_step.run(p, ctx, out, out_size, err, err_size);
}
int toolchain_ensure(int argument, const char *zip, char *err, int err_size, QarnLauncherCProgressFn p, void *ctx) {
    {
        std::lock_guard<std::mutex> l(g_step.mu);
        g_step.seen_argument = argument;
        // A null zip is recorded as a visible word, because building a std::string from a null
        // pointer is undefined.
        g_step.seen_zip = zip ? zip : "(none)";
    }
    return g_step.run(p, ctx, nullptr, 0, err, err_size);
}
int bios_prepare(const char *bios, char *err, int err_size, QarnLauncherCProgressFn p, void *ctx) {
    {
        std::lock_guard<std::mutex> l(g_step.mu);
        g_step.seen_source = bios;
    }
    return g_step.run(p, ctx, nullptr, 0, err, err_size);
}
// Joins the provider's user pointer and the five names into one string, so a single comparison
// checks every value and its position.
int resource_import(void *user, const char *package, const char *feature, const char *resource, const char *file,
                    const char *source, QarnLauncherCModProgressFn p, void *ctx, char *err, int err_size) {
    {
        std::lock_guard<std::mutex> l(g_step.mu);
        g_step.seen_source = std::string(static_cast<const char *>(user)) + "|" + package + "|" + feature + "|" +
                             resource + "|" + file + "|" + source;
    }
    // This extra report precedes those of run(), whose 0.25 replaces it; a poll at checkpoint 1
    // therefore shows 0.25, not 0.5.
    p(ctx, 0.5f, "Importing");
    // run() takes the plain progress type, while an import is given the mod progress type. A
    // lambda without captures converts to a function pointer and passes each report on to
    // prep_progress_cb with the same ctx.
    return g_step.run([](void *c, float f, const char *t) { prep_progress_cb(c, f, t); }, ctx, nullptr, 0, err,
                      err_size);
}

// Refuses without running the job, which drives the path for a thread that cannot be created.
bool failing_start(LauncherPrepJob *) { return false; }
int g_thread_starts = 0;
// Counts the start and then hands over to the real detached thread, so the job still runs to its
// end.
bool counting_start(LauncherPrepJob *job) {
    ++g_thread_starts;
    return lm_prep_start_detached_thread(job);
}

struct PrepJobFixture : DiscFixture {
    void SetUp() override {
        DiscFixture::SetUp();
        g_step.reset();
        // Null selects the default thread start, undoing whatever an earlier test installed.
        lm_prep_set_thread_start(nullptr);
        game.setup_wizard_offered = 1;
        game.rebuild = job_step;
    }
    void TearDown() override {
        // Comes first so that a step still held after a failed assertion can run out; otherwise
        // its thread would wait on the condition variable without end.
        g_step.release();
        lm_prep_set_thread_start(nullptr);
        DiscFixture::TearDown();
    }
    // Polls until the job's result is taken (the step already released).
    static void poll_until_done(LauncherModel &m) {
        // The model learns of completion by polling, so the loop polls on the test thread. 10000
        // rounds with a 1 ms sleep allow about ten seconds or more before giving up.
        for (int i = 0; i < 10000 && m.setup_job_running; ++i) {
            launcher_model_poll_prepare_disc(&m);
            if (m.setup_job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A fatal assertion needs a function returning void, and ends only this helper, not the
        // test that called it.
        ASSERT_FALSE(m.setup_job_running) << "the job did not finish";
    }
    // Releases the blocked step and takes its result.
    static void finish(LauncherModel &m) {
        // Waiting for the first report before releasing proves that the job really entered its
        // callback; a job that never calls it fails here after ten seconds.
        ASSERT_TRUE(g_step.wait_reported());
        g_step.release();
        poll_until_done(m);
    }
};

TEST_F(PrepJobFixture, ProgressThenCompletionOfARebuild) {
    const std::string image = touch("game.cue");
    LauncherModel &m = init(image.c_str());
    launcher_model_start_rebuild(&m);
    ASSERT_TRUE(m.setup_job_running);
    EXPECT_STREQ(m.setup_status, "Building game…");
    EXPECT_STREQ(m.job_title, "");
    // The step is now held at checkpoint 1, so the next poll can see neither the second report nor
    // completion.
    ASSERT_TRUE(g_step.wait_stage(1));
    launcher_model_poll_prepare_disc(&m);
    EXPECT_TRUE(m.setup_job_running);
    EXPECT_FLOAT_EQ(m.job_fraction, 0.25f);
    EXPECT_STREQ(m.setup_status, "Quarter");
    // Exactly one poll has been made since the start, which fixes the pulse at 0.02.
    EXPECT_FLOAT_EQ(m.job_pulse, 0.02f);
    // An unknown fraction with a text changes only the status.
    g_step.allow(1);
    ASSERT_TRUE(g_step.wait_stage(2));
    launcher_model_poll_prepare_disc(&m);
    EXPECT_TRUE(m.setup_job_running);
    EXPECT_FLOAT_EQ(m.job_fraction, 0.25f);
    EXPECT_STREQ(m.setup_status, "Still going");
    // A second start while it runs changes nothing.
    launcher_model_start_rebuild(&m);
    // The step is still held at checkpoint 2, so the job was certainly running when the second
    // start was asked for.
    EXPECT_EQ(g_step.calls, 1);
    g_step.release();
    poll_until_done(m);
    EXPECT_EQ(g_step.seen_source, image);
    EXPECT_STREQ(m.setup_status, "Build complete.");
    EXPECT_STREQ(m.rebuilt_program, "/built/game");
    EXPECT_EQ(m.disc_prepared, 1);
    EXPECT_EQ(m.action, LAUNCHER_ACTION_NONE);
    // With no job left the fraction goes back to -1, the value for unknown progress.
    EXPECT_FLOAT_EQ(m.job_fraction, -1.0f);
}

TEST_F(PrepJobFixture, BuildKindsCompleteAndFail) {
    const std::string image = touch("game.cue");
    game.fmv_optimize = job_step;
    game.fmv_timing = job_step;
    game.fmv_timing_done_text = "Timing done!";
    struct Case {
        const char *what;
        int kind;  // 1 rebuild, 3 FMV optimise, 4 FMV timing
        int answer;
        // Success needs both the answer and an output: answer 1 with an empty path ends in
        // "Rebuild failed.", and answer 0 fails even with "/built/a" filled in.
        const char *output, *error;
        int restart;
        const char *status, *error_text;
        int action;
    } cases[] = {
        {"rebuild", 1, 1, "/built/a", "", 0, "Build complete.", "", 0},
        {"rebuild with restart", 1, 1, "/built/a", "", 1, "Build complete — restarting…", "", 3},
        {"empty output", 1, 1, "", "", 0, "", "Rebuild failed.", 0},
        {"rebuild refused with a text", 1, 0, "/built/a", "Compiler missing.", 0, "", "Compiler missing.", 0},
        {"FMV optimise", 3, 1, "/built/b", "", 0, "FMV optimize complete.", "", 0},
        {"FMV optimise with restart", 3, 1, "/built/b", "", 1, "FMV optimize complete — restarting…", "", 3},
        {"FMV optimise failed", 3, 0, "", "", 0, "", "FMV optimize failed.", 0},
        {"FMV timing, game text", 4, 1, "/built/c", "", 0, "Timing done!", "", 0},
        {"FMV timing with restart", 4, 1, "/built/c", "", 1, "FMV timing applied — restarting…", "", 3},
        {"FMV timing failed", 4, 0, "", "", 0, "", "FMV timing apply failed.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.restart_after_build = c.restart;
        LauncherModel &m = init(image.c_str());
        // The previous row's finish() left allowed at 99. Without this reset the step would run
        // through both checkpoints unheld. It must come before the script values below, which it
        // would otherwise overwrite.
        g_step.reset();
        g_step.answer = c.answer;
        g_step.output = c.output;
        g_step.error = c.error;
        if (c.kind == 1) launcher_model_start_rebuild(&m);
        // Both FMV kinds ask first: the request only opens a confirmation, and accepting it starts
        // the job.
        if (c.kind == 3) {
            launcher_model_request_pgo_optimize(&m);
            EXPECT_EQ(m.pgo_confirm_open, 1);
            launcher_model_pgo_confirm_accept(&m);
            EXPECT_EQ(m.pgo_confirm_open, 0);
            EXPECT_STREQ(m.job_title, "Optimize FMV Playback");
        }
        if (c.kind == 4) {
            launcher_model_request_fmv_timing_optimize(&m);
            EXPECT_EQ(m.fmv_timing_confirm_open, 1);
            launcher_model_fmv_timing_confirm_accept(&m);
            EXPECT_STREQ(m.job_title, "Apply FMV Timing Opt");
        }
        ASSERT_TRUE(m.setup_job_running);
        finish(m);
        EXPECT_STREQ(m.setup_status, c.status);
        EXPECT_STREQ(m.error_text, c.error_text);
        EXPECT_EQ(m.action, c.action);
        // Only the successful rows have a status text, so it doubles as the expected flag: "Timing
        // done!" gives 1, an empty status gives 0.
        EXPECT_EQ(m.disc_prepared, c.status[0] ? 1 : 0);
    }
}

TEST_F(PrepJobFixture, PreparedDiscChainsIntoTheRebuildWithinOnePoll) {
    const std::string raw = touch("raw.bin");
    const std::string prepared = touch("prepared.cue");
    game.disc_prepare_progress = job_step;
    game.rebuild_after_prepare = 1;
    game.disc_prepare_text = "Extracting…";
    LauncherModel &m = init();
    // Both steps of the chain report this output. The first result becomes rom_path and then the
    // source handed to the rebuild.
    g_step.output = prepared;
    launcher_model_start_prepare_disc(&m, raw.c_str());
    EXPECT_STREQ(m.rom_path, raw.c_str());
    EXPECT_STREQ(m.setup_status, "Extracting…");
    ASSERT_TRUE(g_step.wait_reported());
    // The release stays in force for the rebuild as well, so its step passes both checkpoints
    // without being allowed again.
    g_step.release();
    // Poll until the disc result is taken: that same poll starts the rebuild.
    for (int i = 0; i < 10000 && lm_prep_job()->kind == LAUNCHER_JOB_DISC; ++i) {
        launcher_model_poll_prepare_disc(&m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(lm_prep_job()->kind, LAUNCHER_JOB_REBUILD);
    EXPECT_TRUE(m.setup_job_running);
    EXPECT_STREQ(m.rom_path, prepared.c_str());
    EXPECT_STREQ(m.setup_status, "Building game…");
    // stage still stands at 1 or more from the disc step, so the wait inside returns at once and
    // the polling does the work.
    finish(m);
    // The disc step recorded the raw path first; finding the prepared one shows that the rebuild's
    // call came after it.
    EXPECT_EQ(g_step.seen_source, prepared);
    EXPECT_STREQ(m.setup_status, "Build complete.");
}

TEST_F(PrepJobFixture, DiscPreparationCompletions) {
    const std::string raw = touch("raw.bin");
    game.disc_prepare_progress = job_step;
    game.disc_check = disc_check_double;
    struct Case {
        const char *what;
        int answer;
        const char *output;
        // When set, a failed preparation opens the setup wizard again.
        int needs_prepared_media;
        const char *status, *error;
        int wizard;
        // Follows the failure of the preparation, not the check's verdict alone: the check answers
        // 3 in the ready row too, yet the flag stays 0 there.
        int refused_after;
    } cases[] = {
        {"ready", 1, "/prepared/game.cue", 0, "Disc ready.", "", 0, 0},
        {"failed", 0, "", 0, "", "Disc prepare failed.", 0, 1},
        {"failed, wizard reopens", 0, "", 1, "", "Disc prepare failed.", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.setup_needs_prepared_media = c.needs_prepared_media;
        // The disc has to be accepted at init, giving verify_state 1, before the double is
        // switched to refusing it.
        g_disc_check.record.verdict = 1;
        LauncherModel &m = init(raw.c_str());
        ASSERT_EQ(m.verify_state, 1);
        g_disc_check.record.verdict = 3;  // refused once prepared (or re-verified)
        g_step.reset();
        g_step.answer = c.answer;
        g_step.output = c.output;
        launcher_model_start_prepare_disc(&m, raw.c_str());
        finish(m);
        EXPECT_STREQ(m.setup_status, c.status);
        EXPECT_STREQ(m.error_text, c.error);
        EXPECT_EQ(m.setup_wizard_open, c.wizard);
        EXPECT_EQ(m.disc_refused_after_prepare, c.refused_after);
        EXPECT_EQ(launcher_model_disc_refused_by_setup(&m), c.refused_after == 1);
        if (c.answer) {
            EXPECT_STREQ(m.rom_path, c.output);
            EXPECT_EQ(m.disc_prepared, 1);
        }
        if (c.refused_after) {
            // Chosen again, the refused disc stays refused; another file clears it.
            launcher_model_set_rom(&m, raw.c_str());
            EXPECT_EQ(m.disc_refused_after_prepare, 1);
            launcher_model_set_rom(&m, touch("other.cue").c_str());
            EXPECT_EQ(m.disc_refused_after_prepare, 0);
        }
    }
    // Without a disc-prepare callback nothing starts.
    game.disc_prepare_progress = nullptr;
    LauncherModel &m = init(raw.c_str());
    launcher_model_start_prepare_disc(&m, raw.c_str());
    EXPECT_FALSE(m.setup_job_running);
}

TEST_F(PrepJobFixture, ASecondModelLeavesTheJob) {
    const std::string image = touch("game.cue");
    LauncherModel &m = init(image.c_str());
    auto other = std::make_unique<LauncherModel>();
    // The second model shares the game description and the image with the first, so only the job's
    // model pointer tells them apart.
    launcher_model_init(other.get(), nullptr, &game, image.c_str());
    launcher_model_start_rebuild(&m);
    ASSERT_TRUE(g_step.wait_reported());
    g_step.release();
    other->setup_job_running = 1;  // as if it had a job of its own
    // 200 polls spaced by 1 ms give the released job time to finish, so that its result is there
    // to be taken while the wrong model polls.
    for (int i = 0; i < 200; ++i) {
        launcher_model_poll_prepare_disc(other.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(other->setup_job_running);
    EXPECT_STREQ(other->setup_status, "");
    EXPECT_EQ(lm_prep_job()->model, &m);
    // The owner can still collect the result, which shows that the other model's polls did not
    // consume it.
    poll_until_done(m);
    EXPECT_STREQ(m.setup_status, "Build complete.");
}

TEST_F(PrepJobFixture, ThreadThatCannotStart) {
    const std::string image = touch("game.cue");
    LauncherModel &m = init(image.c_str());
    lm_prep_set_thread_start(failing_start);
    launcher_model_start_rebuild(&m);
    // The running flag must drop again when the start fails; no thread exists that could ever
    // complete the job.
    EXPECT_FALSE(m.setup_job_running);
    EXPECT_STREQ(m.error_text, "Failed to start prepare thread.");
    EXPECT_STREQ(m.setup_status, "");
}

TEST(LauncherPrepThread, MissingCallbacksFailTheJob) {
    struct Case {
        int kind;
        const char *error;
    } cases[] = {{0, "No prepare callback."},          {7, "No prepare callback."},
                 {1, "No rebuild callback."},          {2, "No toolchain ensure callback."},
                 {3, "No PGO optimize callback."},     {4, "No FMV timing optimize callback."},
                 {5, "No BIOS prepare callback."}};
    for (const Case &c : cases) {
        auto job = std::make_unique<LauncherPrepJob>();
        // Zeroing leaves every callback null, so each kind runs into its own missing-callback
        // text. Kinds 0 and 7 end in the same one.
        std::memset(job.get(), 0, sizeof *job);
        job->kind = c.kind;
        // A leftover output shows that the thread body clears the field even when it has nothing
        // to call.
        std::strcpy(job->output, "stale");
        // Called directly on the test's thread, so the results can be read at once without
        // polling.
        EXPECT_EQ(prep_thread_main(job.get()), 0);
        EXPECT_STREQ(job->error, c.error) << c.kind;
        EXPECT_STREQ(job->output, "");
        EXPECT_EQ(job->result, 0);
        // done is set on failure too; a poll waiting for it would otherwise never end the job.
        EXPECT_EQ(job->done, 1);
    }
    // A null context must be tolerated; the check is simply that the call returns.
    prep_progress_cb(nullptr, 0.5f, "ignored");
}

// Kind 2: toolchain; kind 5: BIOS with the staged BIOS; kind 6: import.
TEST_F(PrepJobFixture, ToolchainJobCompletes) {
    game.toolchain_offered = 1;
    game.toolchain_ensure = toolchain_ensure;
    // The answer is also the expected toolchain_step_done. On failure the update stays marked as
    // available.
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        LauncherModel &m = init();
        // Installed tools with an update available select the "Updating" title and the argument 2
        // checked below.
        m.toolchain_update_available = 1;
        m.toolchain_installed = 1;
        m.toolchain_auto_download = 1;
        g_step.reset();
        g_step.answer = answer;
        launcher_model_start_ensure_toolchain(&m);
        ASSERT_TRUE(m.setup_job_running);
        EXPECT_STREQ(m.job_title, "Updating build tools…");
        EXPECT_STREQ(m.setup_status, "Downloading toolchain update…");
        finish(m);
        EXPECT_EQ(g_step.seen_argument, 2);
        EXPECT_EQ(g_step.seen_zip, "(none)");
        EXPECT_STREQ(m.job_title, "");
        EXPECT_EQ(m.toolchain_step_done, answer);
        EXPECT_EQ(m.toolchain_update_available, answer ? 0 : 1);
        EXPECT_STREQ(m.setup_status, answer ? "Build tools ready — continue with BIOS and disc." : "");
        EXPECT_STREQ(m.error_text, answer ? "" : "Toolchain install failed.");
    }
}

// What bios_check reports next. The test changes it between calls to move a BIOS from accepted to
// needing preparation and back.
QarnLauncherCBiosResult g_bios_answer;
int bios_check(const char *path, QarnLauncherCBiosResult *out) {
    *out = g_bios_answer;
    if (!path[0]) out->verdict = 1;  // the built-in BIOS
    // Returns 1 whatever the outcome; acceptance or refusal travels in the verdict.
    return 1;
}

TEST_F(PrepJobFixture, BiosJobDropsOrRestoresTheStagedBios) {
    game.bios_used = 1;
    game.bios_check = bios_check;
    game.bios_prepare = bios_prepare;
    game.bios_prepare_ready = "Your BIOS is ready.";
    const std::string old_bios = touch("old.bin");
    const std::string new_bios = touch("new.bin");
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        LauncherModel &m = init();
        g_bios_answer = QarnLauncherCBiosResult{};
        // The old BIOS must be accepted first, so that there is a valid path to keep as backup.
        g_bios_answer.verdict = 1;
        launcher_model_set_bios_path(&m, old_bios.c_str());
        ASSERT_STREQ(m.settings.bios_path, old_bios.c_str());
        // Picked inside the wizard, a BIOS needing preparation replaces the
        // path at once, the previous one kept as backup.
        m.setup_wizard_open = 1;
        g_bios_answer.verdict = 0;
        g_bios_answer.needs_prepare = 1;
        launcher_model_request_bios_path(&m, new_bios.c_str());
        EXPECT_STREQ(m.settings.bios_path, new_bios.c_str());
        EXPECT_STREQ(m.bios_backup_path, old_bios.c_str());
        EXPECT_EQ(m.bios_staged_in_setup, 1);
        g_step.reset();
        g_step.answer = answer;
        launcher_model_setup_start_bios_regen(&m);
        ASSERT_TRUE(m.setup_job_running);
        // The wizard closes while the job runs, and this flag remembers to open it again;
        // completion clears the flag in both rows.
        EXPECT_EQ(m.return_to_setup, 1);
        EXPECT_EQ(m.setup_wizard_open, 0);
        EXPECT_STREQ(m.job_title, "Prepare this BIOS");
        EXPECT_STREQ(m.setup_status, "Compiling your BIOS for this build…");
        // Changed while the step is still held, so any check made on completion finds the new BIOS
        // prepared. In the failing row it still needs preparation.
        if (answer) g_bios_answer.needs_prepare = 0, g_bios_answer.verdict = 1;
        finish(m);
        EXPECT_EQ(g_step.seen_source, new_bios);
        EXPECT_STREQ(m.job_title, "");
        // Success keeps the staged path and drops the backup; failure puts the old path back. Both
        // end with an empty backup and the staged flag cleared.
        EXPECT_STREQ(m.settings.bios_path, answer ? new_bios.c_str() : old_bios.c_str());
        EXPECT_EQ(m.bios_staged_in_setup, 0);
        EXPECT_STREQ(m.bios_backup_path, "");
        EXPECT_STREQ(m.setup_status, answer ? "Your BIOS is ready." : "");
        EXPECT_STREQ(m.error_text, answer ? "" : "BIOS prepare failed.");
        EXPECT_EQ(m.bios_ready, answer);
        EXPECT_EQ(m.setup_wizard_open, 1);
        EXPECT_EQ(m.toolchain_step_done, 1);
        EXPECT_EQ(m.return_to_setup, 0);
        // Guards the next line, because back() on an empty container is undefined.
        ASSERT_FALSE(g_sidecars.empty());
        EXPECT_EQ(g_sidecars.back(), "|" + (answer ? new_bios : old_bios));
    }
}

struct ImportFixture : PrepJobFixture {
    // The game holds a pointer to this member, so a test can change the slots here after set-up
    // and the launcher sees the change.
    QarnLauncherCModProvider provider{};
    void SetUp() override {
        PrepJobFixture::SetUp();
        // The user pointer is not const, but resource_import only reads the text, so casting the
        // literal is harmless.
        provider.user = const_cast<char *>("provider");
        provider.feature_resource_import = resource_import;
        game.mod_provider = &provider;
    }
};

TEST_F(ImportFixture, PendingImportStartsOneThreadAndCompletes) {
    const std::string image = touch("game.cue");
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        LauncherModel &m = init(image.c_str());
        g_step.reset();
        g_step.answer = answer;
        launcher_model_import_mod_resource(&m, "pkg", "feat", "res", "/picked/file.png");
        EXPECT_TRUE(m.setup_job_running);
        EXPECT_STREQ(m.job_title, "Importing game content");
        EXPECT_STREQ(m.setup_status, "Checking your files and preparing content...");
        // The import is only staged so far: the model already counts it as running, but no thread
        // exists until the pending start is asked for.
        EXPECT_EQ(lm_prep_job()->pending_start, 1);
        // Polls before the start take nothing.
        launcher_model_poll_prepare_disc(&m);
        EXPECT_TRUE(m.setup_job_running);
        // The counter is global and has to be cleared for each row.
        g_thread_starts = 0;
        lm_prep_set_thread_start(counting_start);
        launcher_model_start_pending_mod_import(&m);
        // The first call uses up the pending start, so the second finds nothing to do and the
        // count stays at 1.
        launcher_model_start_pending_mod_import(&m);
        EXPECT_EQ(g_thread_starts, 1);
        ASSERT_TRUE(g_step.wait_reported());
        launcher_model_poll_prepare_disc(&m);
        EXPECT_FLOAT_EQ(m.job_fraction, 0.25f);
        finish(m);
        EXPECT_EQ(g_step.seen_source, "provider|pkg|feat|res|/picked/file.png|" + image);
        EXPECT_STREQ(m.job_title, "");
        EXPECT_STREQ(m.setup_status, "");
        // An import reports its outcome in mods_error even on success, while setup_status is left
        // empty.
        EXPECT_STREQ(m.mods_error,
                     answer ? "Content imported. Changes apply on PLAY." : "Content import failed; previous selection retained.");
        lm_prep_set_thread_start(nullptr);
    }
}

TEST_F(ImportFixture, ImportRefusalsAndAFailedStart) {
    // Exactly 96 characters for an id and 1024 for a file path are already too long. Both strings
    // must outlive the table, which keeps only their c_str() pointers.
    const std::string long_id(96, 'f');
    const std::string long_file(1024, 'p');
    struct Case {
        const char *what;
        bool media;
        const char *package, *feature, *resource, *file;
        const char *status;
    } cases[] = {
        {"no image", false, "p", "f", "r", "/x", "Select your game image before importing content."},
        {"96-character feature id", true, "p", long_id.c_str(), "r", "/x",
         "The selected resource path is too long or invalid."},
        {"file of 1024", true, "p", "f", "r", long_file.c_str(), "The selected resource path is too long or invalid."},
        {"empty file", true, "p", "f", "r", "", "The selected resource path is too long or invalid."},
        {"missing id", true, nullptr, "f", "r", "/x", "The selected resource path is too long or invalid."},
    };
    const std::string image = touch("game.cue");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherModel &m = init(c.media ? image.c_str() : nullptr);
        launcher_model_import_mod_resource(&m, c.package, c.feature, c.resource, c.file);
        // A refusal comes before anything is staged, so the model never counts as running.
        EXPECT_FALSE(m.setup_job_running);
        EXPECT_STREQ(m.mods_error, c.status);
    }
    // Without the provider's import slot nothing happens.
    provider.feature_resource_import = nullptr;
    LauncherModel &none = init(image.c_str());
    launcher_model_import_mod_resource(&none, "p", "f", "r", "/x");
    EXPECT_FALSE(none.setup_job_running);
    EXPECT_STREQ(none.mods_error, "");

    // The slot goes back in so that the import can be staged and the failure comes from the thread
    // start alone.
    provider.feature_resource_import = resource_import;
    LauncherModel &m = init(image.c_str());
    launcher_model_import_mod_resource(&m, "p", "f", "r", "/x");
    lm_prep_set_thread_start(failing_start);
    launcher_model_start_pending_mod_import(&m);
    EXPECT_FALSE(m.setup_job_running);
    EXPECT_STREQ(m.error_text, "Failed to start prepare thread.");
    // A failed start is reported in both places, the general error text and the mods error.
    EXPECT_STREQ(m.mods_error, "Failed to start prepare thread.");
    EXPECT_STREQ(m.setup_status, "");
}

}  // namespace
