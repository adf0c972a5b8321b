// The launcher entry under a private X server with the scripted frame loop
// (backend_double): the result table, the caller's record and the settings
// file per result, launcher-window.ini, and the outside netplay launch path.
// Every case runs in a child process, as one launcher phase of a program.
#include "launcher/core/launcher_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/launcher/core/backend_double.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// What a child reports about its call.
struct EntryReport {
    unsigned result;
    // Fixed arrays and not strings, because the report crosses the process boundary as raw bytes.
    // A string object would carry a pointer that means nothing in the parent.
    char out[512];
    QarnLauncherCSettings after;
    int relaunch_ok;
    char relaunch[512];
    // Number of times the scripted frame loop ran in the child; 0 means that no window phase was
    // reached.
    int calls;
    int super_nintendo;
    int assets_seen;     // the loop saw the assets folder
    int assets_cleared;  // and it was cleared afterwards
};

// Runs the call of the entry in a child working in dir; the report and exit.
struct EntryRun {
    // Stays all zero when the child delivers no report. That would read as result 0, so the exit
    // code is what tells a lost report from a successful play.
    EntryReport report{};
    ChildExit exit;
};

// The child works on its own copy of memory and environment. What the call changes in settings, in
// the scripted globals or through setenv never reaches the parent, so a test sees only the report,
// the captured output and files written to dir. The call argument runs inside the child for that
// reason, and its return value becomes the reported result.
EntryRun run_in_child(const ScratchDir &dir, const QarnLauncherCSettings *settings,
                      const std::function<unsigned(char *out, size_t size)> &call) {
    // The child opens this path after its chdir and the parent opens it from its own folder, so it
    // must not depend on the working folder.
    const std::string blob = dir / "report.bin";
    EntryRun r;
    r.exit = run_timed(
        [&]() {
            // Files a session leaves in the working folder stay in the scratch folder.
            if (chdir(dir.path.c_str()) != 0) return 4;
            EntryReport rep{};
            rep.result = call(rep.out, sizeof rep.out);
            // Taken after the call, so it shows the caller's record as the launcher left it. With
            // a null settings pointer the field stays zero.
            if (settings) rep.after = *settings;
            // Asked in the same process right after the call, since the relaunch path is state
            // that the launcher run leaves behind.
            rep.relaunch_ok = qarn_launcher_relaunch_exe(rep.relaunch, sizeof rep.relaunch);
            rep.calls = g_backend_script.calls;
            rep.super_nintendo = g_backend_script.super_nintendo;
            rep.assets_seen = !g_backend_script.assets_during.empty();
            rep.assets_cleared = g_backend_script.assets_after.empty();
            std::FILE *f = std::fopen(blob.c_str(), "wb");
            // Exit codes 3 and 4 separate a report that could not be opened from a failed chdir;
            // both show up in exit.code.
            if (!f) return 3;
            std::fwrite(&rep, sizeof rep, 1, f);
            std::fclose(f);
            return 0;
        },
        dir / "out.txt", dir / "err.txt", 60);
    r.exit.out = slurp(dir / "out.txt");
    r.exit.err = slurp(dir / "err.txt");
    const std::string bytes = slurp(blob);
    // Only a report of the full size is copied. A child that ended early leaves a shorter file or
    // none, and then the zeroed report stays.
    if (bytes.size() == sizeof r.report) std::memcpy(&r.report, bytes.data(), sizeof r.report);
    return r;
}

// The launch area starts with session 5 so that three outcomes can be told apart later: untouched
// keeps 5, cleared is all zero, and replaced carries another session number. The scale of 2
// likewise differs from the scales the scripts set.
QarnLauncherCSettings filled_settings() {
    QarnLauncherCSettings s{};
    s.window_scale = 2;
    s.Volume = 40;
    s.launch.valid = 1;
    s.launch.session_id = 5;
    return s;
}

class LauncherEntry : public XvfbSuite {
 protected:
    void SetUp() override {
        XvfbSuite::SetUp();
        // A skip raised in the base SetUp returns only from that function, so it has to be checked
        // here before going on.
        if (IsSkipped()) return;
        // Either variable, if inherited from the shell that runs the tests, would send the call
        // down another path than the window.
        unsetenv("QARN_NETPLAY_LAUNCH");
        unsetenv("QARN_UI_PICKER_SELFTEST");
        // The script is a global shared by the tests of one process, so leftovers of an earlier
        // test must not steer this one.
        g_backend_script = BackendScript{};
    }
};

// ACTION and quit request against the result, the output path and the
// caller's record.
TEST_F(LauncherEntry, ResultsFollowTheActionAndTheQuitRequest) {
    struct Case {
        const char *name;
        // In the rows below 1 plays, 2 closes, 3 restarts and 0 leaves without a choice, which
        // counts as a close.
        int action;
        bool quit;
        bool clear_rom;
        // The path handed back is picked in order: the patched copy if there is one, then the
        // chosen path, then the input path, then an empty string. The rows with clear_rom drop the
        // chosen path to reach the last two.
        const char *patch;
        const char *input;
        unsigned result;
        // Compared only for results 0 and 3; the other rows leave the output path unchecked.
        const char *out;
        bool committed;
    } cases[] = {
        {"play, patched copy", 1, false, false, "/cache/patched.nes", "/roms/in.nes", 0, "/cache/patched.nes", true},
        {"play, chosen path", 1, false, false, "", "/roms/in.nes", 0, "/roms/in.nes", true},
        {"play, input path", 1, false, true, "", "/roms/in.nes", 0, "/roms/in.nes", true},
        {"play, nothing", 1, false, true, "", nullptr, 0, "", true},
        {"restart", 3, false, false, "", "/roms/in.nes", 3, "/roms/in.nes", true},
        {"close", 2, false, false, "", "/roms/in.nes", 1, "", true},
        {"no action", 0, false, false, "", "/roms/in.nes", 1, "", true},
        {"quit request", 1, true, false, "", "/roms/in.nes", 4, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("entry");
        g_backend_script = BackendScript{};
        g_backend_script.action = c.action;
        g_backend_script.quit = c.quit;
        g_backend_script.clear_rom = c.clear_rom;
        g_backend_script.patch_cache = c.patch;
        // A relaunch path is scripted for the restart row alone, and the check at the end expects
        // it to be reported there and nowhere else.
        g_backend_script.restart_exe = c.action == 3 ? "/opt/game/vorlen2-new" : "";
        g_backend_script.window_scale = 5;
        g_backend_script.fill_launch = true;
        // Kept as a second copy because settings itself is handed to the launcher.
        const QarnLauncherCSettings before = filled_settings();
        QarnLauncherCSettings settings = before;
        const std::string config = dir / "config.ini";
        QarnLauncherCGameConfig game{};
        game.console_name = "NES";
        game.platform_id = "nes";
        game.config_path = config.c_str();
        game.game_holds_bindings = 1;
        const EntryRun r = run_in_child(dir, &settings, [&](char *out, size_t size) {
            // The buffer starts full of x with its last byte left at zero. An expected empty path
            // can then come only from the launcher writing a terminator, and reading the buffer
            // still ends inside it.
            std::memset(out, 'x', size - 1);
            return qarn_launcher_run_window("Entry test", &settings, &game, nullptr, c.input, out, size);
        });
        ASSERT_EQ(r.exit.code, 0) << r.exit.err;
        EXPECT_EQ(r.report.result, c.result);
        EXPECT_EQ(r.report.calls, 1);
        if (c.result == 0 || c.result == 3) {
            EXPECT_STREQ(r.report.out, c.out);
        }
        if (!c.committed) {
            EXPECT_EQ(std::memcmp(&r.report.after, &before, sizeof before), 0) << "record changed on quit";
            continue;
        }
        // The record started with scale 2, so 5 shows that the session's copy was written back.
        EXPECT_EQ(r.report.after.window_scale, 5);
        // On a close neither the old session 5 nor the one filled in during the loop may survive,
        // or the caller could start a match that nobody asked for.
        if (c.result == 1) {
            const QarnLauncherCNetplayLaunch zero{};
            EXPECT_EQ(std::memcmp(&r.report.after.launch, &zero, sizeof zero), 0) << "launch area not zeroed";
        } else {
            // 77 differs from the 5 in filled_settings, so it must come from this session and not
            // from the old record.
            EXPECT_EQ(r.report.after.launch.session_id, 77u);
        }
        EXPECT_EQ(r.report.relaunch_ok, c.result == 3 ? 1 : 0);
        if (c.result == 3) {
            EXPECT_STREQ(r.report.relaunch, "/opt/game/vorlen2-new");
        }
    }
}

// A disc check that asks to quit: the launcher ends with result 4 after the
// frame loop, and the caller's record stays byte-identical.
int quitting_disc_check(const char *, QarnLauncherCDiscCheck *r) {
    r->verdict = 1;
    r->quit_request = 1;
    return 1;
}

TEST_F(LauncherEntry, DiscCheckAskingToQuitEndsWithResultFour) {
    ScratchDir dir("entry-disc");
    const std::string disc = dir / "game.cue";
    spit(disc, "FILE \"game.bin\" BINARY\n");
    g_backend_script = BackendScript{};
    // Action 1 alone would end in result 0, so the expected 4 shows that the quit request of the
    // disc check wins over play.
    g_backend_script.action = 1;
    // A scale unlike the 2 in the record, so a commit by mistake would show in the byte
    // comparison.
    g_backend_script.window_scale = 6;
    QarnLauncherCGameConfig game{};
    game.console_name = "PLAYSTATION";
    game.platform_id = "psx";
    game.disc_check = quitting_disc_check;
    const QarnLauncherCSettings before = filled_settings();
    QarnLauncherCSettings settings = before;
    const EntryRun r = run_in_child(dir, &settings, [&](char *out, size_t size) {
        std::strcpy(out, "keep");
        return qarn_launcher_run_window("Disc test", &settings, &game, nullptr, disc.c_str(), out, size);
    });
    ASSERT_EQ(r.exit.code, 0) << r.exit.err;
    EXPECT_EQ(r.report.result, 4u);
    EXPECT_EQ(r.report.calls, 1);
    EXPECT_EQ(std::memcmp(&r.report.after, &before, sizeof before), 0) << "record changed on quit";
}

// A Super Nintendo description with a settings file: the file is read into
// the session's copy, never into the caller's record, and written back only
// on play, closed and restart.
TEST_F(LauncherEntry, SettingsFileIsReadIntoACopyAndSavedOnlyOnCommittingResults) {
    struct Case {
        int action;
        bool quit;
        unsigned result;
        bool saved;
    } cases[] = {{1, false, 0, true}, {2, false, 1, true}, {3, false, 3, true}, {1, true, 4, false}};
    // The last row plays and asks to quit at once; the quit wins, and the file must not be saved.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        ScratchDir dir("entry-snes");
        const std::string config = dir / "config.ini";
        {
            std::FILE *f = std::fopen(config.c_str(), "wb");
            ASSERT_TRUE(f);
            // Three different scales keep the sources apart: 2 in the caller's record, 3 in the
            // file and 6 from the session.
            std::fputs("[Graphics]\nWindowScale=3\n", f);
            std::fclose(f);
        }
        g_backend_script = BackendScript{};
        g_backend_script.action = c.action;
        g_backend_script.quit = c.quit;
        g_backend_script.window_scale = 6;
        QarnLauncherCGameConfig game{};
        game.console_name = "Super Nintendo";
        game.platform_id = "snes";
        game.config_path = config.c_str();
        const QarnLauncherCSettings before = filled_settings();
        QarnLauncherCSettings settings = before;
        const EntryRun r = run_in_child(dir, &settings, [&](char *out, size_t size) {
            return qarn_launcher_run_window(nullptr, &settings, &game, nullptr, "/roms/game.sfc", out, size);
        });
        ASSERT_EQ(r.exit.code, 0) << r.exit.err;
        EXPECT_EQ(r.report.result, c.result);
        EXPECT_EQ(r.report.super_nintendo, 1);
        const std::string text = slurp(config);
        // One comparison covers both directions: the new scale must be found after a commit and
        // must be absent after a quit. The seeded line has no spaces around its equals sign and
        // another number, so it can't match.
        EXPECT_EQ(text.find("WindowScale = 6") != std::string::npos, c.saved) << text;
        if (!c.saved) {
            EXPECT_EQ(std::memcmp(&r.report.after, &before, sizeof before), 0);
        }
    }
}

// Without a display the window cannot open: result 2, SDL's failure line,
// the record and the output untouched, the frame loop never run.
TEST_F(LauncherEntry, NoDisplayFailsWithTheRecordUntouched) {
    ScratchDir dir("entry-nodisplay");
    const QarnLauncherCSettings before = filled_settings();
    QarnLauncherCSettings settings = before;
    const EntryRun r = run_in_child(dir, &settings, [&](char *out, size_t size) {
        // The driver is pinned to x11 and the Wayland variable removed, so SDL can't open a window
        // by another route once the X display fails. All this happens in the child, so later tests
        // keep the private server's display.
        setenv("DISPLAY", ":59999", 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // A marker in the output buffer: finding it again proves that a failed start writes
        // nothing there.
        std::strcpy(out, "keep");
        return qarn_launcher_run_window("x", &settings, nullptr, nullptr, "/roms/in.nes", out, size);
    });
    ASSERT_EQ(r.exit.code, 0) << r.exit.err;
    EXPECT_EQ(r.report.result, 2u);
    EXPECT_STREQ(r.report.out, "keep");
    EXPECT_EQ(r.report.calls, 0);
    EXPECT_NE(r.exit.err.find("[launcher] SDL_Init failed: "), std::string::npos) << r.exit.err;
    EXPECT_EQ(std::memcmp(&r.report.after, &before, sizeof before), 0);
}

// launcher-window.ini: read at the start, rewritten as three lines at the
// end unless the final size is below 200 units; no file without a
// configuration path. The assets folder is set for the loop and cleared.
TEST_F(LauncherEntry, WindowSizeFileIsReadAndRewritten) {
    struct Case {
        const char *name;
        int final_w, final_h;
        const char *expect;  // nullptr: the file keeps its earlier content
    } cases[] = {
        {"rewritten", 640, 480, "# Launcher dimensions in logical UI units.\nlogical_width=640\nlogical_height=480\n"},
        {"too narrow", 150, 480, nullptr},
        {"too low", 640, 150, nullptr},
    };
    // These sizes differ from all the scripted final sizes, so a rewritten file can't be mistaken
    // for the old one.
    const std::string earlier = "logical_width=900\nlogical_height=700\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("entry-ini");
        const std::string ini = dir / "launcher-window.ini";
        {
            std::FILE *f = std::fopen(ini.c_str(), "wb");
            ASSERT_TRUE(f);
            std::fputs(earlier.c_str(), f);
            std::fclose(f);
        }
        g_backend_script = BackendScript{};
        // The run ends by closing, which shows that the window size is saved even when no game is
        // started.
        g_backend_script.action = 2;
        g_backend_script.logical_w = c.final_w;
        g_backend_script.logical_h = c.final_h;
        // The path is passed on without creating the file. Having the path is what brings
        // launcher-window.ini into use, as the last case shows by leaving it out.
        const std::string config = dir / "config.ini";
        QarnLauncherCGameConfig game{};
        game.console_name = "NES";
        game.config_path = config.c_str();
        game.game_holds_bindings = 1;
        const std::string assets = dir.path;
        const EntryRun r = run_in_child(dir, nullptr, [&](char *out, size_t size) {
            return qarn_launcher_run_window("x", nullptr, &game, assets.c_str(), nullptr, out, size);
        });
        ASSERT_EQ(r.exit.code, 0) << r.exit.err;
        EXPECT_EQ(r.report.result, 1u);
        EXPECT_EQ(r.report.assets_seen, 1);
        EXPECT_EQ(r.report.assets_cleared, 1);
        EXPECT_EQ(slurp(ini), c.expect ? c.expect : earlier);
    }
    // No configuration path: nothing read or written in the working folder.
    ScratchDir dir("entry-noini");
    g_backend_script = BackendScript{};
    g_backend_script.action = 2;
    // A size that would be saved if there were a configuration path, so the missing file is due to
    // the missing path alone. The child works in dir, so a file written by relative name would
    // turn up there.
    g_backend_script.logical_w = 640;
    g_backend_script.logical_h = 480;
    const EntryRun r = run_in_child(dir, nullptr, [&](char *out, size_t size) {
        return qarn_launcher_run_window("x", nullptr, nullptr, nullptr, nullptr, out, size);
    });
    EXPECT_EQ(r.report.result, 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "launcher-window.ini"));
}

// A recording netplay table and mod provider for the outside-launch path.
struct OutsideTable {
    int refuse = 0;               // slot 118's answer
    std::string refuse_text;      // what slot 118 writes into the error buffer
    int fill_result = 1;          // slot 27's answer: 1 filled, 0 not
    int fill_valid = 1;
    std::string last_error;       // slot 30
    int commit_netplay = 1;       // provider slot 24's answer
    // Seen.
    size_t record_size = 0;
    int clear_calls = 0;
    std::string commit_path;
};
// The slots are plain functions that ignore their context pointer, so they take their answers from
// this global. The parent sets it before the child starts; what the slots record exists only in
// the child and has to be written to a file there.
OutsideTable g_outside;

// An answer of 0 accepts the record and any other value refuses it; the cases use both -3 and 1.
// The error buffer is written only when there is a text, so a silent refusal shows the launcher's
// own wording.
int32_t outside_slot(void *, const char *record, char *error, int32_t size) {
    g_outside.record_size = std::strlen(record);
    if (!g_outside.refuse_text.empty()) std::snprintf(error, static_cast<size_t>(size), "%s", g_outside.refuse_text.c_str());
    return g_outside.refuse;
}
// The launch area is filled in even when the answer is 0. The failing cases can then check that a
// match which was not settled does not reach the caller's record as valid.
int32_t fill_slot(void *, QarnLauncherCNetplayLaunch *launch) {
    launch->valid = g_outside.fill_valid;
    launch->session_id = 4242;
    launch->local_slot = 1;
    return g_outside.fill_result;
}
int32_t clear_slot(void *) {
    ++g_outside.clear_calls;
    return 0;
}
// The pointer leads into g_outside, so it holds only while that string is left unchanged.
const char *last_error_slot(void *) { return g_outside.last_error.c_str(); }
int commit_netplay_slot(void *, const char *path) {
    g_outside.commit_path = path;
    return g_outside.commit_netplay;
}

// A table set up by fn from the defaults.
template <typename F>
OutsideTable with(F fn) {
    // The defaults describe an accepted launch, so fn has to name only what goes wrong in its
    // case.
    OutsideTable t;
    fn(t);
    return t;
}

// A size of 0 creates an empty file. The filler holds no zero byte, so the length measured in
// outside_slot equals the file size. A failed assertion here returns from this helper only, not
// from the calling test.
void write_file(const std::string &path, size_t size, char fill = 'r') {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    const std::string chunk(size, fill);
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
}

// Every refusal of the outside-launch path: the stderr line, the status
// answer and result 1, no window; and the acceptance.
TEST_F(LauncherEntry, OutsideLaunchAnswersWithoutAWindow) {
    const char *kNotNegotiated =
        "this build of the game cannot start a match it did not negotiate itself; update the game";
    // Names what is left out of the description: the whole description, the netplay table, or one
    // of the two slots that an outside launch needs.
    enum Table { kNone, kNoTable, kNo118, kNo27, kFull };
    struct Case {
        const char *name;
        Table table;
        long record_size;  // -1: no file, -2: a folder in its place
        OutsideTable setup;
        // An @ stands for the record's path, which is known only once the case has its scratch
        // folder.
        const char *why;   // nullptr: accepted
    } cases[] = {
        {"no description", kNone, 10, {}, kNotNegotiated},
        {"no table", kNoTable, 10, {}, kNotNegotiated},
        {"no slot 118", kNo118, 10, {}, kNotNegotiated},
        {"no slot 27", kNo27, 10, {}, kNotNegotiated},
        {"missing record", kFull, -1, {}, "cannot read the launch record @"},
        {"folder in the record's place", kFull, -2, {}, "cannot read the launch record @"},
        {"empty record", kFull, 0, {}, "the launch record @ is empty or too large"},
        {"one byte too large", kFull, 4194305, {}, "the launch record @ is empty or too large"},
        {"refused with text", kFull, 10, with([](OutsideTable &t) {
             // The text holds quotes, a backslash and a tab. In the status file the first two get
             // a backslash in front and the tab becomes a space, so the answer stays on one line
             // of valid JSON.
             t.refuse = -3;
             t.refuse_text = "bad \"seat\" \\ here\tnow";
         }),
         "bad \\\"seat\\\" \\\\ here now"},
        {"refused without text", kFull, 10, with([](OutsideTable &t) { t.refuse = 1; }), "the game refused the launch record"},
        {"fill fails with error", kFull, 10, with([](OutsideTable &t) {
             // The last error is added after a colon when there is one; the next case leaves it
             // empty and expects the sentence without the colon.
             t.fill_result = 0;
             t.last_error = "peer_gone";
         }),
         "the game could not settle the match: peer_gone"},
        {"fill fails without error", kFull, 10, with([](OutsideTable &t) { t.fill_result = 0; }), "the game could not settle the match"},
        {"fill leaves no match", kFull, 10, with([](OutsideTable &t) { t.fill_valid = 0; }), "the game could not settle the match"},
        {"mods refuse", kFull, 10, with([](OutsideTable &t) { t.commit_netplay = 0; }), "the game's mods could not be cleared for the match"},
        {"accepted", kFull, 10, {}, nullptr},
        {"accepted at the size limit", kFull, 4194304, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("outside");
        const std::string record = dir / "match.launch";
        // The sizes test the limit from both sides: 4194304 bytes, which is 4 * 1024 * 1024, are
        // still accepted, and one more byte is refused, as is an empty file.
        if (c.record_size >= 0) write_file(record, static_cast<size_t>(c.record_size));
        if (c.record_size == -2) {
            // A folder exists under the name but can't be read as a file, so it must give the same
            // answer as a missing record.
            ASSERT_EQ(mkdir(record.c_str(), 0700), 0);
        }
        g_outside = c.setup;
        g_backend_script = BackendScript{};
        QarnLauncherCNetplayCallbacks table{};
        // A slot left out stays null in the zeroed table, which is how a game without that
        // function looks to the launcher.
        if (c.table != kNo118) table.outside_launch = outside_slot;
        if (c.table != kNo27) table.fill_launch = fill_slot;
        table.clear_launch_pending = clear_slot;
        table.last_error = last_error_slot;
        QarnLauncherCModProvider mods{};
        mods.commit_netplay = commit_netplay_slot;
        QarnLauncherCGameConfig game{};
        game.console_name = "NES";
        game.netplay = c.table == kNoTable ? nullptr : &table;
        game.mod_provider = &mods;
        QarnLauncherCSettings settings{};
        std::string seen_variable;
        const std::string blob = dir / "seen.txt";
        const EntryRun r = run_in_child(dir, &settings, [&](char *out, size_t size) {
            setenv("QARN_NETPLAY_LAUNCH", record.c_str(), 1);
            const unsigned res = qarn_launcher_run_window("x", &settings, c.table == kNone ? nullptr : &game, nullptr,
                                                          "/roms/in.nes", out, size);
            // Read after the call to see what the launcher did to the variable: emptied is
            // expected, which differs from removed.
            const char *v = std::getenv("QARN_NETPLAY_LAUNCH");
            std::FILE *f = std::fopen(blob.c_str(), "wb");
            // The fields are the variable's state, the calls to clear, the record length, the path
            // given to the mods and the runs of the frame loop. They exist only in the child, so
            // they leave it through this file.
            std::fprintf(f, "%s|%d|%zu|%s|%d", v ? (*v ? "set" : "empty") : "unset", g_outside.clear_calls,
                         g_outside.record_size, g_outside.commit_path.c_str(), g_backend_script.calls);
            std::fclose(f);
            return res;
        });
        ASSERT_EQ(r.exit.code, 0) << r.exit.err;
        const std::string seen = slurp(blob);
        // Checked before the cases part, so a refusal has to use up the variable just as an
        // acceptance does.
        EXPECT_EQ(seen.substr(0, 6), "empty|") << seen;
        EXPECT_EQ(r.report.calls, 0) << "a window was opened";
        const std::string status = slurp(record + ".status");
        if (!c.why) {
            EXPECT_EQ(r.report.result, 0u);
            EXPECT_EQ(status, "{\"ok\":true}\n");
            // Eleven characters of JSON and the line feed; the exact size rules out a trailing
            // zero byte.
            EXPECT_EQ(status.size(), 12u);
            EXPECT_NE(r.exit.err.find("netplay handoff: " + record + " -> session 4242, slot 1\n"), std::string::npos)
                << r.exit.err;
            EXPECT_EQ(r.report.after.launch.session_id, 4242u);
            EXPECT_EQ(r.report.after.launch.valid, 1);
            EXPECT_STREQ(r.report.out, "/roms/in.nes");
            // An accepted launch clears the pending state once, passes on the whole record, gives
            // the mods the game's path and runs no frame loop.
            EXPECT_EQ(seen, "empty|1|" + std::to_string(c.record_size) + "|/roms/in.nes|0");
            continue;
        }
        std::string why = c.why;
        const size_t at = why.find('@');
        if (at != std::string::npos) why.replace(at, 1, record);
        EXPECT_EQ(r.report.result, 1u);
        EXPECT_EQ(r.report.after.launch.valid, 0);
        // The stderr line carries the raw text, the status its escaped form.
        std::string raw = c.setup.refuse_text.empty() ? why : c.setup.refuse_text;
        EXPECT_NE(r.exit.err.find("netplay handoff: " + raw + "\n"), std::string::npos) << r.exit.err;
        EXPECT_EQ(status, "{\"ok\":false,\"why\":\"" + why + "\"}\n");
    }
}

// An empty variable opens the window; after an outside launch the variable
// is empty, so the next call in the process opens the window too.
TEST_F(LauncherEntry, OutsideLaunchVariableIsSpentAfterOneCall) {
    ScratchDir dir("outside-twice");
    const std::string record = dir / "match.launch";
    // The record is readable, but the calls below pass no game description, so the outside launch
    // is refused with result 1.
    write_file(record, 5);
    g_backend_script = BackendScript{};
    g_backend_script.action = 2;
    const std::string blob = dir / "calls.txt";
    // All three calls share one child because the point is what the first ones leave in the
    // environment of the process.
    const EntryRun r = run_in_child(dir, nullptr, [&](char *out, size_t size) {
        setenv("QARN_NETPLAY_LAUNCH", "", 1);
        const unsigned empty_var = qarn_launcher_run_window("x", nullptr, nullptr, nullptr, nullptr, out, size);
        const int after_empty = g_backend_script.calls;
        setenv("QARN_NETPLAY_LAUNCH", record.c_str(), 1);
        const unsigned outside = qarn_launcher_run_window("x", nullptr, nullptr, nullptr, nullptr, out, size);
        const int after_outside = g_backend_script.calls;
        const unsigned second = qarn_launcher_run_window("x", nullptr, nullptr, nullptr, nullptr, out, size);
        std::FILE *f = std::fopen(blob.c_str(), "wb");
        std::fprintf(f, "%u %d %u %d %u %d", empty_var, after_empty, outside, after_outside, second,
                     g_backend_script.calls);
        std::fclose(f);
        return second;
    });
    ASSERT_EQ(r.exit.code, 0) << r.exit.err;
    // The results are 1 throughout, for the two closed windows and for the refusal, so the
    // counters carry the proof: 1 after the empty variable, still 1 after the outside launch, 2
    // after the last call.
    EXPECT_EQ(slurp(blob), "1 1 1 1 1 2");
}

// The picker self-test: one checked pick through the dialog tool, three
// lines on stdout, result 2, no window.
TEST_F(LauncherEntry, PickerSelfTestRunsInsteadOfTheWindow) {
    ScratchDir dir("selftest");
    ASSERT_EQ(mkdir((dir / "bin").c_str(), 0700), 0);
    ASSERT_EQ(symlink(DIALOG_TOOLS "/fake_dialog", (dir / "bin/zenity").c_str()), 0);
    const EntryRun r = run_in_child(dir, nullptr, [&](char *out, size_t size) {
        // The search path holds this folder alone, so a dialog tool installed on the machine can't
        // be picked up instead.
        setenv("PATH", (dir / "bin").c_str(), 1);
        setenv("FAKE_DIALOG_LOG", (dir / "argv.bin").c_str(), 1);
        setenv("FAKE_DIALOG_MODE", "path", 1);
        setenv("FAKE_DIALOG_ANSWER", "/roms/any.bin", 1);
        setenv("QARN_UI_PICKER_SELFTEST", "1", 1);
        return qarn_launcher_run_window("x", nullptr, nullptr, nullptr, nullptr, out, size);
    });
    ASSERT_EQ(r.exit.code, 0) << r.exit.err;
    EXPECT_EQ(r.report.result, 2u);
    EXPECT_EQ(r.report.calls, 0);
    EXPECT_EQ(r.exit.out,
              "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/roms/any.bin]\n"
              "[picker-selftest] builtin_fallback=no\n");
    // Switched off by "0", "false" or an empty value.
    for (const char *off : {"0", "false", ""}) {
        g_backend_script = BackendScript{};
        // A scripted close gives result 1 and one run of the frame loop. The self-test would give
        // 2 and none, so the two paths can't be confused.
        g_backend_script.action = 2;
        const EntryRun o = run_in_child(dir, nullptr, [&](char *out, size_t size) {
            setenv("QARN_UI_PICKER_SELFTEST", off, 1);
            return qarn_launcher_run_window("x", nullptr, nullptr, nullptr, nullptr, out, size);
        });
        EXPECT_EQ(o.report.result, 1u) << off;
        EXPECT_EQ(o.report.calls, 1) << off;
    }
}

}  // namespace
