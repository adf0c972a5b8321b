// The setup wizard's state on a PS1 description of the tests' own: BIOS
// picks with their confirmation, the generate step's paths, the regeneration
// blockers, the toolchain step, finishing; then the job starters without
// media, the error reveal, the mods and netplay gates and the start-from
// choice. Jobs started here run their body synchronously in a recording
// starter; the real thread is the job tests' subject.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setup.h"
#include "tests/launcher/core/launcher_disc_fixture.h"

namespace {

// The BIOS check double: the probe ("") is always usable; a path answers
// with g_bios (ran = 0: the check did not run).
struct BiosDouble {
    // Becomes the return value of bios_check, apart from the verdict in r, so a case can pair ran
    // = 0 with a good verdict and show that the verdict then counts for nothing.
    int ran = 1;
    QarnLauncherCBiosResult r{};
};
BiosDouble g_bios;
// Holds the real paths asked about, in call order. The probe returns before the push, so an empty
// list means that no file was checked.
std::vector<std::string> g_bios_checks;
int bios_check(const char *path, QarnLauncherCBiosResult *out) {
    if (!path[0]) {
        out->verdict = 1;
        return 1;
    }
    g_bios_checks.push_back(path);
    *out = g_bios.r;
    return g_bios.ran;
}
// Builds a complete answer from a fresh double, so fields not named here stay zero and nothing
// leaks over from the previous case.
BiosDouble answer(int ran, int verdict, int needs_prepare, const char *text = "") {
    BiosDouble b;
    b.ran = ran;
    b.r.verdict = verdict;
    b.r.needs_prepare = needs_prepare;
    safe_copy(b.r.text, sizeof b.r.text, text);
    return b;
}

// Jobs started by these tests: what started, run at once on this thread.
struct Started {
    int kind;
    std::string source, zip;
    int argument;
};
// Filled by recording_start. Tests clear it just before the step they look at, so its size is the
// number of jobs that step started.
std::vector<Started> g_started;
// The job's fields are copied before its body runs, so the record shows what the starter was
// given. Because the body is finished when this returns, a test can call
// launcher_model_poll_prepare_disc straight away without waiting; the model shows the outcome
// after that poll.
bool recording_start(LauncherPrepJob *job) {
    g_started.push_back({job->kind, job->source, job->toolchain_zip, job->argument});
    prep_thread_main(job);
    return true;
}

// One success step that fits the disc prepare, rebuild and both FMV callbacks. It writes a fixed
// result within the given size and leaves the error buffer and progress function alone.
int ok_step(const char *, char *out, int size, char *, int, QarnLauncherCProgressFn, void *) {
    std::snprintf(out, size_t(size), "/out");
    return 1;
}
int bios_prepare(const char *, char *, int, QarnLauncherCProgressFn, void *) { return 1; }
// A global because the toolchain_ready callback takes no arguments. Tests change it between init
// and a later call to give the two moments different answers.
int g_toolchain_ready = 0;
int toolchain_ready() { return g_toolchain_ready; }
int toolchain_ensure(int, const char *, char *, int, QarnLauncherCProgressFn, void *) { return 1; }

struct SetupFixture : DiscFixture {
    std::string image, old_bios, new_bios;
    void SetUp() override {
        // The base is set up first because the lines below already use its game description and
        // touch; TearDown undoes things in the reverse order.
        DiscFixture::SetUp();
        image = touch("game.cue");
        old_bios = touch("old.bin");
        new_bios = touch("new.bin");
        game.bios_used = 1;
        game.bios_check = bios_check;
        game.setup_wizard_offered = 1;
        // A usable answer by default, so a test that sets none of its own begins with an accepted
        // BIOS.
        g_bios = answer(1, 1, 0);
        g_bios_checks.clear();
        g_started.clear();
        g_toolchain_ready = 0;
        // The starter is set outside the fixture object, so it outlives a test unless TearDown
        // takes it back.
        lm_prep_set_thread_start(recording_start);
    }
    void TearDown() override {
        lm_prep_set_thread_start(nullptr);
        DiscFixture::TearDown();
    }
    // A model with the chosen image and a usable old BIOS.
    LauncherModel &with_bios(const char *media) {
        // launcher_model_set_bios_path asks bios_check with whatever g_bios holds at that moment;
        // inside a loop that is the answer of the previous case. Tests therefore set their own
        // answer after this call and have the model ask again.
        LauncherModel &m = init(media);
        launcher_model_set_bios_path(&m, old_bios.c_str());
        // Setting the old BIOS leaves traces of its own. Both records are emptied so that they
        // show just what the test does next.
        g_bios_checks.clear();
        g_sidecars.clear();
        return m;
    }
};

TEST_F(SetupFixture, BiosPicks) {
    std::string upper = old_bios;
    // The name ends in "old.bin", seven characters, so replacing three characters at size - 7
    // turns "old" into "OLD" and leaves the directory and ".bin" as they were.
    upper.replace(upper.size() - 7, 3, "OLD");
    struct Case {
        const char *what;
        std::string pick;
        bool wizard;
        BiosDouble bios;
        std::string path;       // the BIOS path afterwards
        std::string staged;     // the staged path
        int prompt, rejected, staged_in_setup;
        const char *status;
        // Whether a real file was put to bios_check. It is false for the same file in other case
        // and for OpenBIOS, which are settled without a check.
        bool checked;
    };
    // The wizard flag decides what a BIOS that needs preparing does: outside it a prompt opens and
    // the old path stays, inside it the new path is taken at once and the old one kept as backup.
    // Needing preparation outranks a usable verdict, as the row with answer(1, 1, 1) shows. A
    // check that did not run also leads to the prompt, while an unusable file is refused with
    // nothing staged.
    const Case cases[] = {
        {"same file in other case", upper, false, answer(1, 0, 0), old_bios, "", 0, 0, 0, "", false},
        {"usable", new_bios, false, answer(1, 1, 0, "Good."), new_bios, "", 0, 0, 0, "Good.", true},
        {"unusable, game text", new_bios, false, answer(1, 0, 0, "Wrong region."), old_bios, "", 0, 1, 0,
         "Wrong region.", true},
        {"unusable", new_bios, true, answer(1, 0, 0), old_bios, "", 0, 1, 0, "That file is not a usable BIOS.", true},
        {"needs prepare outside the wizard", new_bios, false, answer(1, 0, 1), old_bios, new_bios, 1, 0, 0,
         "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).",
         true},
        {"needs prepare inside the wizard", new_bios, true, answer(1, 1, 1, "Retail BIOS."), new_bios, new_bios, 0, 0,
         1, "Retail BIOS.", true},
        {"check did not run", new_bios, false, answer(0, 1, 0), old_bios, new_bios, 1, 0, 0,
         "BIOS verification failed.", true},
        {"OpenBIOS", "", false, answer(1, 0, 0), "", "", 0, 0, 0, "Using OpenBIOS.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherModel &m = with_bios(image.c_str());
        m.setup_wizard_open = c.wizard;
        // Set after with_bios, so this answer meets the picked file and not the old BIOS.
        g_bios = c.bios;
        launcher_model_request_bios_path(&m, c.pick.c_str());
        EXPECT_EQ(std::string(m.settings.bios_path), c.path);
        EXPECT_EQ(std::string(m.bios_switch_choice), c.staged);
        EXPECT_EQ(m.bios_switch_confirm, c.prompt);
        EXPECT_EQ(m.bios_rejected, c.rejected);
        EXPECT_EQ(m.bios_staged_in_setup, c.staged_in_setup);
        if (c.staged_in_setup) {
            EXPECT_EQ(std::string(m.bios_backup_path), old_bios);
        }
        EXPECT_STREQ(m.bios_status_text, c.status);
        EXPECT_EQ(!g_bios_checks.empty(), c.checked);
        // Only a settled choice reaches the sidecars.
        const bool settled = c.path != old_bios && !c.staged_in_setup;
        EXPECT_EQ(!g_sidecars.empty(), settled);
    }
    // Without a verify callback or a check function the file is taken.
    game.bios_check = nullptr;
    LauncherModel &m = with_bios(image.c_str());
    launcher_model_request_bios_path(&m, new_bios.c_str());
    EXPECT_EQ(std::string(m.settings.bios_path), new_bios);
    EXPECT_EQ(m.bios_ready, 1);
}

TEST_F(SetupFixture, SwitchPromptAcceptAndCancel) {
    // Cancel: the prompt closes, the path stays, the wizard reopens.
    LauncherModel &m = with_bios(image.c_str());
    g_bios = answer(1, 0, 1);
    launcher_model_request_bios_path(&m, new_bios.c_str());
    ASSERT_EQ(m.bios_switch_confirm, 1);
    // Set by hand to stand for a prompt that was reached from the wizard. Cancelling uses the flag
    // up: the wizard reopens and the flag drops to 0, so a later cancel does not reopen it by
    // mistake.
    m.return_to_setup = 1;
    launcher_model_bios_confirm_cancel(&m);
    EXPECT_EQ(m.bios_switch_confirm, 0);
    EXPECT_STREQ(m.bios_switch_choice, "");
    EXPECT_EQ(std::string(m.settings.bios_path), old_bios);
    EXPECT_EQ(m.setup_wizard_open, 1);
    EXPECT_EQ(m.return_to_setup, 0);

    // Accept without the wizard offered: nothing can generate, the staged
    // BIOS is restored.
    game.setup_wizard_offered = 0;
    LauncherModel &n = with_bios(image.c_str());
    launcher_model_request_bios_path(&n, new_bios.c_str());
    launcher_model_bios_confirm_accept(&n);
    EXPECT_EQ(std::string(n.settings.bios_path), old_bios);
    EXPECT_EQ(n.bios_staged_in_setup, 0);
    EXPECT_TRUE(g_started.empty());

    // Accept with a BIOS prepare callback: a BIOS job on the new path.
    game.setup_wizard_offered = 1;
    game.bios_prepare = bios_prepare;
    LauncherModel &p = with_bios(image.c_str());
    launcher_model_request_bios_path(&p, new_bios.c_str());
    launcher_model_bios_confirm_accept(&p);
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_EQ(g_started[0].kind, LAUNCHER_JOB_BIOS);
    EXPECT_EQ(g_started[0].source, new_bios);
    // The answer changes between the job and the poll, as a finished prepare would leave it. With
    // the BIOS now usable, the poll keeps the new path and reports it ready.
    g_bios = answer(1, 1, 0);
    launcher_model_poll_prepare_disc(&p);
    EXPECT_EQ(std::string(p.settings.bios_path), new_bios);
    EXPECT_STREQ(p.setup_status, "BIOS ready.");
}

// Each case stages a new BIOS inside the wizard and then asks to generate. A BIOS prepare callback
// is preferred to the disc job when both exist. Without one, an offered toolchain has to be ready
// before the disc job may start. When no job starts, the old BIOS comes back unless the player is
// sent back to the toolchain page.
TEST_F(SetupFixture, GenerateStepPaths) {
    struct Case {
        const char *what;
        bool bios_prepare, toolchain, toolchain_ready, return_to_setup, disc_prepare, media;
        int job;          // kind started, -1 none
        int wizard, page; // wizard open afterwards and its page
        bool restored;
    } cases[] = {
        {"BIOS prepare", true, false, false, false, true, true, LAUNCHER_JOB_BIOS, 0, 0, false},
        {"toolchain missing, back to its page", false, true, false, true, true, true, -1, 1, 0, false},
        {"toolchain missing, restored", false, true, false, false, true, true, -1, 0, 0, true},
        {"toolchain ready, disc job", false, true, true, false, true, true, LAUNCHER_JOB_DISC, 0, 0, false},
        {"disc job", false, false, false, false, true, true, LAUNCHER_JOB_DISC, 0, 0, false},
        {"nothing to run", false, false, false, false, false, true, -1, 1, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.bios_prepare = c.bios_prepare ? bios_prepare : nullptr;
        game.toolchain_offered = c.toolchain;
        game.toolchain_ready = toolchain_ready;
        game.disc_prepare_progress = c.disc_prepare ? ok_step : nullptr;
        // The model is built while the toolchain is missing, and the case's own answer is set only
        // after staging. In "toolchain ready, disc job" the step must therefore ask again instead
        // of trusting what init saw.
        g_toolchain_ready = 0;
        LauncherModel &m = with_bios(c.media ? image.c_str() : nullptr);
        m.setup_wizard_open = 1;
        g_bios = answer(1, 0, 1);
        launcher_model_request_bios_path(&m, new_bios.c_str());
        // Restoring the old path makes sense only for a staged BIOS, so the case stops here if
        // staging did not happen.
        ASSERT_EQ(m.bios_staged_in_setup, 1);
        g_toolchain_ready = c.toolchain_ready;
        g_started.clear();
        m.return_to_setup = c.return_to_setup;
        // Raised by hand so that the check after the call shows the block being lifted on every
        // path, whether or not a job starts.
        m.bios_play_blocked = 1;
        launcher_model_bios_play_generate(&m);
        EXPECT_EQ(m.bios_play_blocked, 0);
        if (c.job < 0) {
            EXPECT_TRUE(g_started.empty());
        } else {
            ASSERT_EQ(g_started.size(), 1u);
            EXPECT_EQ(g_started[0].kind, c.job);
            // The two jobs work on different inputs: a BIOS job gets the staged BIOS file, a disc
            // job gets the disc image.
            EXPECT_EQ(g_started[0].source, c.job == LAUNCHER_JOB_BIOS ? new_bios : image);
        }
        EXPECT_EQ(m.setup_wizard_open, c.wizard);
        if (c.wizard) {
            EXPECT_EQ(m.toolchain_step_done, c.page);
        }
        EXPECT_EQ(std::string(m.settings.bios_path), c.restored ? old_bios : new_bios);
        // Checked just for the paths without a job, where the request has ended and must not leave
        // the flag behind.
        if (c.job < 0) {
            EXPECT_EQ(m.return_to_setup, 0);
        }
        // Takes in the result of a job that already ran inside its starter, so that it is not
        // still waiting when the next case begins.
        launcher_model_poll_prepare_disc(&m);
    }
}

// Each case breaks one condition and keeps the others good, so the text it expects belongs to that
// condition alone.
TEST_F(SetupFixture, RegenerationBlockersInOrder) {
    game.disc_prepare_progress = ok_step;
    discs({"Game (Disc 1).cue", "Game (Disc 2).cue"});
    game.disc_check = disc_check_double;
    g_disc_check.record.verdict = 1;
    struct Case {
        const char *what;
        const char *blocker;
    } cases[] = {
        {"job running", "Wait for the current job to finish"},
        {"no disc-prepare callback", "Generate is unavailable (project/SDK not found)"},
        {"no media", "Select a disc image first"},
        {"a disc missing", "Locate every disc of the set first"},
        {"disc refused", "Disc image not accepted"},
        {"nothing blocks", nullptr},
        {"a BIOS prepare callback", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A std::string makes the comparisons below compare text; two const char pointers would
        // compare addresses.
        const std::string what = c.what;
        game.disc_prepare_progress = what == "no disc-prepare callback" ? nullptr : ok_step;
        game.bios_prepare = what == "a BIOS prepare callback" ? bios_prepare : nullptr;
        g_disc_check.record.verdict = what == "disc refused" ? 3 : 1;
        if (what == "a disc missing") {
            // The second path does not exist, which leaves the set incomplete. The other branch
            // builds the full set again, so later cases do not inherit the gap.
            discs({"Game (Disc 1).cue", "/nowhere/Game (Disc 2).cue"}, true);
        } else {
            discs({"Game (Disc 1).cue", "Game (Disc 2).cue"});
        }
        LauncherModel &m = with_bios(what == "no media" ? nullptr : disc_paths[0].c_str());
        g_bios = answer(1, 0, 1);
        // Setting the path directly takes the BIOS without a prompt or staging. The model then
        // holds a BIOS that needs preparing, without which there would be nothing to block.
        launcher_model_set_bios_path(&m, new_bios.c_str());
        ASSERT_EQ(m.bios_needs_prepare, 1);
        m.setup_job_running = what == "job running";
        const char *b = launcher_model_setup_bios_regen_blocker(&m);
        // Null means no blocker. Both sides turn it into the same word, so a mismatch prints as
        // two readable texts.
        EXPECT_STREQ(b ? b : "(none)", c.blocker ? c.blocker : "(none)");
        EXPECT_EQ(launcher_model_can_start_bios_regen(&m), c.blocker == nullptr);
        m.setup_job_running = 0;
    }
    // Nothing to regenerate: no blocker either.
    g_bios = answer(1, 1, 0);
    LauncherModel &m = with_bios(image.c_str());
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(&m), nullptr);
    // A null blocker alone does not allow a start: with a usable BIOS there is no blocker and
    // still nothing to regenerate. Callers need both answers.
    EXPECT_FALSE(launcher_model_can_start_bios_regen(&m));
}

// With a bios_name set, play is blocked only when the BIOS needs preparing; without a name, a BIOS
// that is merely not ready blocks it as well. So answer(1, 0, 0) gives 0 for the named case and 1
// for the unnamed one. Missing media or a running job lifts the block even when preparation is
// needed.
TEST_F(SetupFixture, BiosBlocksPlay) {
    struct Case {
        const char *what;
        const char *bios_name;
        BiosDouble bios;
        bool media, job;
        int blocks;
    } cases[] = {
        {"needs prepare, named BIOS", "SCPH BIOS", answer(1, 1, 1), true, false, 1},
        {"not ready, named BIOS", "SCPH BIOS", answer(1, 0, 0), true, false, 0},
        {"not ready, unnamed", nullptr, answer(1, 0, 0), true, false, 1},
        {"ready", nullptr, answer(1, 1, 0), true, false, 0},
        {"no media", nullptr, answer(1, 0, 1), false, false, 0},
        {"job runs", nullptr, answer(1, 0, 1), true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.bios_name = c.bios_name;
        LauncherModel &m = with_bios(c.media ? image.c_str() : nullptr);
        g_bios = c.bios;
        // Asks the check again about the path already set, so the case's answer reaches the model
        // without a new pick.
        launcher_model_refresh_bios_status(&m);
        m.setup_job_running = c.job;
        EXPECT_EQ(launcher_model_bios_blocks_play(&m), c.blocks);
        // The flag was raised by hand with no job behind it, so it is lowered by hand before the
        // next case.
        m.setup_job_running = 0;
    }
}

TEST_F(SetupFixture, ToolchainStep) {
    game.toolchain_offered = 1;
    game.toolchain_ready = toolchain_ready;
    game.toolchain_ensure = toolchain_ensure;
    struct Case {
        const char *what;
        // installed is the readiness answer while the model is built, ready_answer the one given
        // when the step starts. The other three say whether an update is known, whether
        // downloading is allowed and whether an ensure callback exists.
        bool installed, update, auto_download, ready_answer, ensure;
        const char *zip;
        // The job's argument tells its source: 0 installs from the chosen zip, 1 downloads a first
        // install, 2 downloads an update.
        int job_argument;  // -1 no job
        const char *title, *status, *error;
        int page;
    } cases[] = {
        {"installed, no update", true, false, false, false, true, "", -1, "", "Using existing portable toolchain.", "",
         1},
        {"ready when asked", false, false, false, true, true, "", -1, "", "Using existing portable toolchain.", "", 1},
        {"no zip, no download", false, false, false, false, true, "", -1, "", "",
         "Select a cmake-clang-v1 toolchain zip, or enable automatic download.", 0},
        {"no ensure callback", false, false, true, false, false, "", -1, "", "",
         "Toolchain install is not available in this build.", 0},
        {"install by download", false, false, true, false, true, "", 1, "Installing build tools…",
         "Downloading portable cmake/clang…", "", 1},
        {"update by download", true, true, true, false, true, "", 2, "Updating build tools…",
         "Downloading toolchain update…", "", 1},
        {"install from zip", false, false, false, false, true, "/dl/tools.zip", 0, "Installing build tools…",
         "Installing toolchain from zip…", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.toolchain_ensure = c.ensure ? toolchain_ensure : nullptr;
        g_toolchain_ready = c.installed;
        LauncherModel &m = init();
        ASSERT_EQ(m.toolchain_installed, c.installed);
        m.toolchain_update_available = c.update;
        m.toolchain_auto_download = c.auto_download;
        safe_copy(m.toolchain_zip, c.zip);
        // Changing the answer after init separates the two questions. "installed, no update"
        // passes on what init found although the answer is now 0, and "ready when asked" passes on
        // the new answer although init found nothing.
        g_toolchain_ready = c.ready_answer;
        g_started.clear();
        // The expected value leaves ready_answer out. For "ready when asked" it is 0, because
        // nothing is installed, downloading is off and the zip is empty, yet starting the step
        // still succeeds.
        EXPECT_EQ(launcher_model_can_advance_toolchain(&m),
                  (c.installed && !c.update) || c.auto_download || c.zip[0] ? 1 : 0);
        launcher_model_start_ensure_toolchain(&m);
        if (c.job_argument < 0) {
            EXPECT_TRUE(g_started.empty());
            EXPECT_STREQ(m.setup_status, c.status);
        } else {
            ASSERT_EQ(g_started.size(), 1u);
            EXPECT_EQ(g_started[0].kind, LAUNCHER_JOB_TOOLCHAIN);
            EXPECT_EQ(g_started[0].argument, c.job_argument);
            EXPECT_EQ(g_started[0].zip, c.zip);
            EXPECT_STREQ(m.job_title, c.title);
            // The job body has already run, but the status still names the work in progress; the
            // ready text appears with the poll below.
            EXPECT_STREQ(m.setup_status, c.status);
            launcher_model_poll_prepare_disc(&m);
            EXPECT_STREQ(m.setup_status, "Build tools ready — continue with BIOS and disc.");
        }
        EXPECT_STREQ(m.error_text, c.error);
        EXPECT_EQ(m.toolchain_step_done, c.page);
    }
    // Skipping an offered update.
    g_toolchain_ready = 1;
    LauncherModel &m = init();
    launcher_model_skip_toolchain_update(&m);
    // Without a known update there is nothing to skip, so the first call leaves the step open. The
    // second call differs only in the update flag.
    EXPECT_EQ(m.toolchain_step_done, 0);
    m.toolchain_update_available = 1;
    launcher_model_skip_toolchain_update(&m);
    EXPECT_EQ(m.toolchain_step_done, 1);
    EXPECT_EQ(m.toolchain_update_skipped, 1);
    EXPECT_STREQ(m.setup_status, "Keeping current toolchain — continue with BIOS and disc.");
    EXPECT_EQ(launcher_model_can_advance_toolchain(&m), 1);
    // Without a toolchain offered the step is passed.
    game.toolchain_offered = 0;
    LauncherModel &n = init();
    EXPECT_EQ(launcher_model_can_advance_toolchain(&n), 1);
    launcher_model_start_ensure_toolchain(&n);
    EXPECT_EQ(n.toolchain_step_done, 1);
    EXPECT_EQ(n.toolchain_installed, 1);
}

TEST_F(SetupFixture, FinishingWritesTheSetupSidecars) {
    game.setup_needs_prepared_media = 1;
    game.disc_check = disc_check_double;
    // An empty table is enough, since the cases here depend on its being there and not on its
    // callbacks. It is a local, so the pointer in game is good only within this test.
    QarnLauncherCNetplayCallbacks table{};
    struct Case {
        const char *what;
        bool media, prepared, netplay, tracks_ok, bios_ready;
        // In these cases 1 is accepted and 3 refused; 2 also lets set-up finish, shown here with
        // netplay on and the tracks in order.
        int verdict;
        int can;
    } cases[] = {
        {"all set", true, true, false, false, true, 1, 1},
        {"no media", false, true, false, false, true, 1, 0},
        {"not prepared", true, false, false, false, true, 1, 0},
        {"BIOS not ready", true, true, false, false, false, 1, 0},
        {"disc refused", true, true, false, false, true, 3, 0},
        {"netplay without the tracks", true, true, true, false, true, 1, 0},
        {"netplay with the tracks", true, true, true, true, true, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.netplay_enabled = c.netplay;
        game.netplay = c.netplay ? &table : nullptr;
        g_disc_check.record.verdict = c.verdict;
        g_disc_check.record.tracks_ok = c.tracks_ok;
        g_bios = answer(1, 1, 0);
        LauncherModel &m = with_bios(c.media ? image.c_str() : nullptr);
        if (!c.bios_ready) {
            // The old BIOS is set first and then declared unusable, so the path remains while
            // readiness falls away. That separates a BIOS that is not ready from one that was
            // never chosen.
            g_bios = answer(1, 0, 0);
            launcher_model_refresh_bios_status(&m);
        }
        m.disc_prepared = c.prepared;
        m.setup_wizard_open = 1;
        // Marker texts for both outcomes: a successful finish clears them, a refused one must
        // leave them exactly as they are.
        safe_copy(m.setup_status, "status");
        safe_copy(m.error_text, "error");
        g_sidecars.clear();
        EXPECT_EQ(launcher_model_can_finish_setup(&m), c.can);
        // Called even when the check above says no, because finishing has to refuse by itself and
        // must not rely on the caller having asked first.
        launcher_model_finish_setup(&m);
        EXPECT_EQ(m.setup_wizard_open, c.can ? 0 : 1);
        EXPECT_STREQ(m.setup_status, c.can ? "" : "status");
        EXPECT_STREQ(m.error_text, c.can ? "" : "error");
        if (c.can) {
            // Exactly one entry is expected, holding the disc image and the BIOS path joined by a
            // bar.
            EXPECT_EQ(g_sidecars, std::vector<std::string>{image + "|" + old_bios});
        } else {
            EXPECT_TRUE(g_sidecars.empty());
        }
    }
}

TEST_F(SetupFixture, StartersWithoutMedia) {
    // All three callbacks are present, so the missing media is the one reason left for each
    // refusal.
    game.rebuild = ok_step;
    game.fmv_optimize = ok_step;
    game.fmv_timing = ok_step;
    LauncherModel &m = init();
    launcher_model_start_rebuild(&m);
    EXPECT_STREQ(m.error_text, "Select a ROM before rebuilding.");
    launcher_model_request_pgo_optimize(&m);
    launcher_model_pgo_confirm_accept(&m);
    // Accepting closes the prompt even though the job is then refused; the reason is left in
    // error_text.
    EXPECT_EQ(m.pgo_confirm_open, 0);
    EXPECT_STREQ(m.error_text, "Select a disc image before optimizing FMV.");
    launcher_model_request_fmv_timing_optimize(&m);
    launcher_model_fmv_timing_confirm_accept(&m);
    EXPECT_EQ(m.fmv_timing_confirm_open, 0);
    EXPECT_STREQ(m.error_text, "Select a disc image before applying FMV timing.");
    EXPECT_TRUE(g_started.empty());
    // A refused start must not leave the running flag up, since the prompts stay shut while it is
    // set.
    EXPECT_FALSE(m.setup_job_running);
    // Prompts open only when offered and no job runs.
    game.fmv_optimize = nullptr;
    LauncherModel &n = init();
    launcher_model_request_pgo_optimize(&n);
    EXPECT_EQ(n.pgo_confirm_open, 0);
    // The timing callback is still set, so the running flag alone keeps this prompt shut; the same
    // request opens it once the flag is down.
    n.setup_job_running = 1;
    launcher_model_request_fmv_timing_optimize(&n);
    EXPECT_EQ(n.fmv_timing_confirm_open, 0);
    n.setup_job_running = 0;
    launcher_model_request_fmv_timing_optimize(&n);
    EXPECT_EQ(n.fmv_timing_confirm_open, 1);
    launcher_model_fmv_timing_confirm_cancel(&n);
    EXPECT_EQ(n.fmv_timing_confirm_open, 0);
}

// A new error text answers 1 on two calls in a row and 0 after that, so the view is moved to the
// error briefly and then left alone. A different text starts again at 1, an empty one gives 0, and
// so does a null model.
TEST_F(SetupFixture, ErrorReveal) {
    LauncherModel &m = init();
    EXPECT_EQ(launcher_model_setup_error_reveal(&m), 0);
    safe_copy(m.error_text, "Rebuild failed.");
    EXPECT_EQ(launcher_model_setup_error_reveal(&m), 1);
    EXPECT_EQ(launcher_model_setup_error_reveal(&m), 1);
    EXPECT_EQ(launcher_model_setup_error_reveal(&m), 0);
    EXPECT_EQ(launcher_model_setup_error_reveal(&m), 0);
    safe_copy(m.error_text, "Disc prepare failed.");
    EXPECT_EQ(launcher_model_setup_error_reveal(&m), 1);
    m.error_text[0] = '\0';
    EXPECT_EQ(launcher_model_setup_error_reveal(&m), 0);
    safe_copy(m.error_text, "Disc prepare failed.");
    EXPECT_EQ(launcher_model_setup_error_reveal(&m), 1);
    EXPECT_EQ(launcher_model_setup_error_reveal(nullptr), 0);
}

// Mods need verdict 1 exactly, while netplay also needs good tracks and a detail text. Verdict 2
// therefore opens neither, although set-up can finish with it. A quit request or a running job
// closes mods but leaves the netplay answer alone, and the cartridge console passes both with no
// media and no verdict.
TEST_F(SetupFixture, ModsAndNetplayGates) {
    game.disc_check = disc_check_double;
    QarnLauncherCNetplayCallbacks table{};
    struct Case {
        const char *what;
        bool disc, media, netplay, quit, job;
        int verdict, tracks_ok;
        const char *detail;
        int mods, netplay_ok;
    } cases[] = {
        {"verified disc", true, true, true, false, false, 1, 1, "ok", 1, 1},
        {"verified with warnings", true, true, true, false, false, 2, 1, "ok", 0, 0},
        {"no tracks", true, true, true, false, false, 1, 0, "ok", 1, 0},
        {"no detail", true, true, true, false, false, 1, 1, "", 1, 0},
        {"no media", true, false, true, false, false, 1, 1, "ok", 0, 0},
        {"netplay off", true, true, false, false, false, 1, 1, "ok", 1, 0},
        {"quit requested", true, true, true, true, false, 1, 1, "ok", 0, 1},
        {"job running", true, true, true, false, true, 1, 1, "ok", 0, 1},
        {"cartridge console", false, false, true, false, false, 0, 0, "", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.console_name = c.disc ? "PLAYSTATION" : "SUPER NINTENDO";
        game.netplay_enabled = c.netplay;
        // Set in every case, so "netplay off" is decided by the enabled flag and not by a missing
        // table.
        game.netplay = &table;
        g_disc_check.record.verdict = c.verdict;
        g_disc_check.record.tracks_ok = c.tracks_ok;
        safe_copy(g_disc_check.record.detail, sizeof g_disc_check.record.detail, c.detail);
        LauncherModel &m = init(c.media ? image.c_str() : nullptr);
        m.quit_requested = c.quit;
        m.setup_job_running = c.job;
        EXPECT_EQ(launcher_model_can_open_mods(&m), c.mods);
        EXPECT_EQ(launcher_model_netplay_disc_ok(&m), c.netplay_ok);
        m.setup_job_running = 0;
    }
}

TEST_F(SetupFixture, StartFromChoice) {
    discs({"Game (Disc 1).cue", "Game (Disc 2).cue"});
    struct Case {
        // disc counts from 1, with 0 for none, while the model's selected disc counts from 0: an
        // entry for disc 2 ends with disc_after 1.
        int kind, disc;
        int index;
        int selected, disc_after, record_replay;
    } cases[] = {
        {1, 2, 0, 0, 1, 0},   // save slot of disc 2: that disc
        {1, 0, 0, 0, 0, 0},   // save slot without a disc
        {2, 0, 0, 0, 0, 0},   // file to replay
        {3, 0, 0, -1, 0, 1},  // kind 3: none, record replay as it was
        {1, 1, 4, -1, 0, 1},  // beyond the list
        {1, 1, -2, -1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " disc " << c.disc << " index " << c.index);
        LauncherModel &m = init(disc_paths[0].c_str());
        // Starts switched on, so the cases show that taking a start entry turns recording off and
        // ending with no entry leaves it on.
        m.settings.record_replay = 1;
        m.start_from_offered = 1;
        m.start_entries[0] = LauncherStartEntry{};
        m.start_entries[0].kind = c.kind;
        m.start_entries[0].disc = c.disc;
        // With a single entry, 0 is the one index in range; 4 and -2 miss the list on either side.
        m.start_count = 1;
        // An entry is selected beforehand, so the -1 expected by the refused choices is a real
        // change and not the starting value.
        m.start_selected = 0;
        // The index comes back unchanged even when it is refused, so the return value does not
        // tell whether the choice was taken; start_selected does.
        EXPECT_EQ(launcher_model_select_start(&m, c.index), c.index);
        EXPECT_EQ(m.start_selected, c.selected);
        EXPECT_EQ(launcher_model_disc_selected(&m), c.disc_after);
        EXPECT_EQ(m.settings.record_replay, c.record_replay);
    }
    EXPECT_EQ(launcher_model_select_start(nullptr, 3), 3);
}

}  // namespace
