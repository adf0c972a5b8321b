// The PLAY-time mod commit job and preparation record with a real worker
// thread and a fake provider (also run under ThreadSanitizer): progress
// clamping and cutting, queue refusals, the worker's results and throws, a
// progress commit that blocks until cancelled, a failed thread start, the
// teardown's cancel-and-join, the preparation's request answers and throwing
// callbacks, the error note and the foreground commit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/core/launcher_model.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_screens.h"

namespace {

using namespace qui;

// What a fake provider answers; `user` of the table points here.
struct Fake {
    // The tests treat 1 as a commit that worked and 0 as one that failed. The value only matters
    // when throw_kind is 0, because a throw leaves fake_commit before its return.
    int commit_answer = 1;
    const char *error = nullptr;
    bool error_slot = true;
    int throw_kind = 0;  // 1 std::runtime_error(message), 2 an int
    std::string message;
    // Goes back unchanged from fake_prepare. The request test maps 1 to "ready", 0 to "a commit
    // must be queued" and another value such as 5 to an error.
    int prepare_answer = 1;
    int prepare_calls = 0, commit_calls = 0;
    uint64_t revision = 1;
    bool revision_throws = false;
    // Set on the worker thread and read by the test's own thread, hence atomic. The plain counters
    // above are read only once the worker has been joined or when no worker ran.
    std::atomic<bool> saw_cancel{false};
};

// Returns normally for kind 0, so callers fall through to their configured answer. The int in kind
// 2 does not derive from std::exception, so it can only be caught by a handler that does not rely
// on what().
void throw_as(const Fake &f) {
    if (f.throw_kind == 1) throw std::runtime_error(f.message);
    if (f.throw_kind == 2) throw 7;
}
int fake_commit(void *user, const char *) {
    Fake &f = *static_cast<Fake *>(user);
    // Counted before the possible throw, so a commit that throws still counts as a call.
    ++f.commit_calls;
    throw_as(f);
    return f.commit_answer;
}
const char *fake_error(void *user) { return static_cast<Fake *>(user)->error; }
// Reports half way, then keeps reporting until told to stop.
int fake_blocking_commit(void *user, const char *, QarnLauncherCModProgressFn report, void *context) {
    Fake &f = *static_cast<Fake *>(user);
    // The answer to this first report is ignored; only the loop reacts to it. If the job was
    // cancelled before the worker got here, the loop's first report returns 0 and the function
    // ends at once.
    report(context, 0.5f, "Halfway");
    while (report(context, 0.5f, "Halfway") != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Reached only after a report answered 0, so a true value proves that the cancel travelled to
    // the provider through the report's return value.
    f.saw_cancel = true;
    return 1;
}
int fake_prepare(void *user, const char *, ...) {
    Fake &f = *static_cast<Fake *>(user);
    ++f.prepare_calls;
    throw_as(f);
    return f.prepare_answer;
}
uint64_t fake_revision(void *user) {
    Fake &f = *static_cast<Fake *>(user);
    // Has its own switch so that throw_kind can make prepare throw while the revision still
    // answers normally.
    if (f.revision_throws) throw_as(f);
    return f.revision;
}

// The table keeps a pointer to f, so f must outlive it. The error slot is chosen here once;
// changing f.error_slot afterwards does not alter a table already built. Slots not assigned below
// stay zero.
QarnLauncherCModProvider table_for(Fake &f) {
    QarnLauncherCModProvider p{};
    p.user = &f;
    p.commit = fake_commit;
    p.error = f.error_slot ? fake_error : nullptr;
    p.prepare = fake_prepare;
    p.revision = fake_revision;
    p.async_commit = 1;
    return p;
}

void wait_done(LauncherModCommitJob &job) {
    // Gives the worker at least five seconds (5000 sleeps of 1 ms) before the assertion fails, so
    // a stuck worker shows up as a test failure here.
    for (int i = 0; i < 5000 && !job.done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(job.done.load());
    // Joining makes the worker's plain writes, such as succeeded and error_text, visible to the
    // caller, which reads them without a lock.
    job.join();
}

TEST(ModCommitJob, ReportKeepsFractionsInRangeAndCutsText) {
    LauncherModCommitJob job;
    // Out-of-range values and NAN become -1, the "no known fraction" value, instead of being
    // pulled to the nearest end: 1.5 gives -1, not 1. Both ends, 0 and 1, are valid.
    const struct {
        float in, want;
    } rows[] = {{1.5f, -1}, {-0.2f, -1}, {NAN, -1}, {0, 0}, {1, 1}, {0.25f, 0.25f}};
    for (const auto &r : rows) {
        EXPECT_EQ(LauncherModCommitJob::report(&job, r.in, "x"), 1);
        EXPECT_EQ(job.progress_fraction, r.want) << r.in;
    }
    const std::string long_text(2000, 'a');
    LauncherModCommitJob::report(&job, 0.5f, long_text.c_str());
    // Of 2000 characters the first 1023 remain, followed by the terminator.
    EXPECT_EQ(std::string(job.progress_text), long_text.substr(0, 1023));
    LauncherModCommitJob::report(&job, 0.5f, nullptr);
    EXPECT_STREQ(job.progress_text, "");
    job.cancel = true;
    // A return of 0 tells the provider to stop. The 0.75 is dropped, so the fraction stays at the
    // 0.5 stored by the report before the cancel.
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.75f, "late"), 0);
    EXPECT_EQ(job.progress_fraction, 0.5f) << "a cancelled job's report changes nothing";
}

TEST(ModCommitJob, QueueRefusesWithoutCommitAndWhileRunning) {
    Fake f;
    LauncherModCommitJob job;
    EXPECT_FALSE(job.queue(nullptr, fake_error, &f, "a.nes", nullptr));
    EXPECT_FALSE(job.running);
    ASSERT_TRUE(job.queue(fake_commit, fake_error, &f, "a.nes", nullptr));
    EXPECT_TRUE(job.running);
    EXPECT_TRUE(job.start_pending);
    EXPECT_EQ(job.progress_fraction, -1);
    // Every argument that can differ does, so the checks below would notice if a refused call had
    // overwritten any part of the job already queued.
    EXPECT_FALSE(job.queue(fake_commit, nullptr, &f, "b.nes", fake_blocking_commit));
    EXPECT_EQ(job.rom_path, "a.nes");
    EXPECT_EQ(job.error_fn, &fake_error);
    EXPECT_EQ(job.commit_progress_fn, nullptr);
    ASSERT_TRUE(job.start());
    wait_done(job);
    EXPECT_TRUE(job.succeeded);
    EXPECT_EQ(f.commit_calls, 1);
}

TEST(ModCommitJob, WorkerTurnsAnswersAndThrowsIntoItsResult) {
    const struct {
        int answer;
        const char *error;
        bool error_slot;
        int throw_kind;
        const char *message;
        bool ok;
        const char *want;
    } rows[] = {
        {1, nullptr, true, 0, "", true, ""},
        {0, "Disk full", true, 0, "", false, "Disk full"},
        {0, "", true, 0, "", false, "The mod operation failed."},
        {0, nullptr, true, 0, "", false, "The mod operation failed."},
        {0, "ignored", false, 0, "", false, "The mod operation failed."},
        {1, nullptr, true, 1, "boom", false, "boom"},
        {1, nullptr, true, 1, "", false, "The mod operation failed."},
        {1, nullptr, true, 2, "", false, "The mod operation raised an exception."},
    };
    // A throw outranks the answer: the "boom" row is set to answer 1 and still fails. The generic
    // text stands in whenever the provider offers none, be it an empty string, a null pointer or a
    // missing error slot.
    for (const auto &r : rows) {
        Fake f;
        f.commit_answer = r.answer;
        f.error = r.error;
        f.throw_kind = r.throw_kind;
        f.message = r.message;
        LauncherModCommitJob job;
        ASSERT_TRUE(job.queue(fake_commit, r.error_slot ? fake_error : nullptr, &f, "x.nes", nullptr));
        ASSERT_TRUE(job.start());
        wait_done(job);
        EXPECT_EQ(job.succeeded, r.ok) << r.want;
        EXPECT_STREQ(job.error_text, r.want);
    }
}

TEST(ModCommitJob, ProgressCommitRunsUntilCancelled) {
    Fake f;
    LauncherModCommitJob job;
    ASSERT_TRUE(job.queue(fake_commit, fake_error, &f, "x.nes", fake_blocking_commit));
    ASSERT_TRUE(job.start());
    float seen = -1;
    for (int i = 0; i < 5000 && seen != 0.5f; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The worker writes the fraction while this loop reads it, so the read takes the job's
        // mutex. The lock ends with each pass, which lets the next report through.
        std::lock_guard<std::mutex> lock(job.mutex);
        seen = job.progress_fraction;
    }
    EXPECT_EQ(seen, 0.5f);
    EXPECT_FALSE(job.done.load());
    // The fake never returns by itself; without this, wait_done would run into its time limit.
    job.cancel = true;
    wait_done(job);
    EXPECT_TRUE(f.saw_cancel);
    EXPECT_EQ(f.commit_calls, 0) << "the progress commit replaces the plain one";
}

TEST(ModCommitJob, AFailedThreadStartLeavesNoThread) {
    Fake f;
    auto *saved = g_commit_thread_starter;
    // Replaces the global starter with one that always throws, imitating a system that has run out
    // of threads. The old starter is put back after the block.
    g_commit_thread_starter = [](LauncherModCommitJob &) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no threads");
    };
    {
        LauncherModCommitJob job;
        ASSERT_TRUE(job.queue(fake_commit, fake_error, &f, "x.nes", nullptr));
        EXPECT_FALSE(job.start());
        EXPECT_FALSE(job.start_pending);
        // A failed start also counts as done, so code polling that flag does not wait for a worker
        // that never existed.
        EXPECT_TRUE(job.done.load());
        EXPECT_FALSE(job.succeeded);
        EXPECT_FALSE(job.thread.joinable());
        // The text of a std::system_error also carries a platform-dependent description of the
        // code, so only the part given above is searched for.
        EXPECT_NE(std::string(job.error_text).find("no threads"), std::string::npos) << job.error_text;
        job.join();  // nothing to join: must not throw
    }
    g_commit_thread_starter = saved;
    EXPECT_EQ(f.commit_calls, 0);
}

TEST(ModCommitJob, TeardownCancelsARunningJobAndJoinsIt) {
    Fake f;
    auto job = std::make_unique<LauncherModCommitJob>();
    ASSERT_TRUE(job->queue(fake_commit, fake_error, &f, "x.nes", fake_blocking_commit));
    ASSERT_TRUE(job->start());
    // Destroying the job must cancel before it joins, since a join alone would wait forever on the
    // blocking fake. The fake lives outside the job and can still be inspected afterwards.
    job.reset();
    EXPECT_TRUE(f.saw_cancel) << "the worker ended before the record went";
}

TEST(ModPreparation, RequestAnswers) {
    const struct {
        int prepare;
        int throw_kind;
        const char *message;
        bool busy;
        int want;
        bool queued;
        const char *want_error;
        bool callback_failed;
    } rows[] = {
        {1, 0, "", false, 1, false, "", false},
        {0, 0, "", false, 2, true, "", false},
        {5, 0, "", false, 3, false, "Nope", false},
        {0, 0, "", true, 3, false, "", false},
        {1, 1, "bad revision data", false, 3, false, "bad revision data", true},
        {1, 2, "", false, 3, false, "The mod preparation callback raised an exception.", true},
    };
    for (const auto &r : rows) {
        Fake f;
        f.prepare_answer = r.prepare;
        f.throw_kind = r.throw_kind;
        f.message = r.message;
        f.error = "Nope";
        const QarnLauncherCModProvider p = table_for(f);
        LauncherModPreparation prep;
        // Raising the flag by hand imitates a commit in progress without starting a thread. The
        // request then answers 3 with no error text and queues nothing.
        if (r.busy) prep.job.running = true;
        EXPECT_EQ(prep.request(&p, "x.nes", true), r.want) << r.prepare << " " << r.throw_kind;
        EXPECT_EQ(prep.job.start_pending, r.queued);
        EXPECT_STREQ(prep.error_text, r.want_error);
        EXPECT_EQ(prep.callback_failed, r.callback_failed);
        // The busy row passes this condition too, so launch_after is expected to be set even when
        // the request is refused with 3.
        if (r.prepare == 0 && r.throw_kind == 0) {
            EXPECT_TRUE(prep.launch_after);
        }
        prep.job.running = false;  // a queued job is never started here
    }
}

TEST(ModPreparation, AThrowingRevisionIsReported) {
    Fake f;
    f.revision_throws = true;
    f.throw_kind = 2;
    LauncherModPreparation prep;
    uint64_t out = 9;
    EXPECT_FALSE(prep.read_revision(&f, fake_revision, &out));
    EXPECT_TRUE(prep.callback_failed);
    EXPECT_STREQ(prep.error_text, "The mod preparation callback raised an exception.");
    f.revision_throws = false;
    f.revision = 42;
    EXPECT_TRUE(prep.read_revision(&f, fake_revision, &out));
    EXPECT_EQ(out, 42u);
    QarnLauncherCModProvider p = table_for(f);
    // A null path is stored as an empty string. The failure flag raised by the throwing read must
    // be down again by the time this returns.
    EXPECT_TRUE(prep.observe(&p, nullptr, 42));
    EXPECT_EQ(prep.rom_path, "");
    EXPECT_TRUE(prep.observed);
    EXPECT_FALSE(prep.callback_failed);
}

TEST(ModCommitLaunch, ForegroundCommitAndTheErrorNote) {
    EXPECT_TRUE(mod_commit_launch(nullptr));
    static LauncherModel m;
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    EXPECT_TRUE(mod_commit_launch(&m)) << "no provider";
    Fake f;
    QarnLauncherCModProvider p = table_for(f);
    m.mod_provider = &p;
    // The commit runs inside the call, so the count can be checked straight away with no join.
    EXPECT_TRUE(mod_commit_launch(&m));
    EXPECT_EQ(f.commit_calls, 1);
    f.commit_answer = 0;
    const std::string long_error(300, 'e');
    const struct {
        const char *error;
        bool slot;
        std::string want;
    } rows[] = {{"Locked", true, "Locked"},
                {"", true, "The mod operation failed."},
                {nullptr, true, "The mod operation failed."},
                {"x", false, "The mod operation failed."},
                {long_error.c_str(), true, long_error.substr(0, 255)}};
    for (const auto &r : rows) {
        f.error = r.error;
        // The model holds a pointer to p, so changing the slot here takes effect on the next
        // commit without assigning the provider again.
        p.error = r.slot ? fake_error : nullptr;
        // Several rows expect the same generic text; clearing it first ensures a row cannot pass
        // on what the previous one left behind.
        m.mods_error[0] = '\0';
        EXPECT_FALSE(mod_commit_launch(&m));
        EXPECT_EQ(std::string(m.mods_error), r.want);
    }
}

}  // namespace
