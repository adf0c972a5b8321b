// The session log and crash handler, seen from outside: each case runs the
// small child program and reads the log it leaves.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tests/child_process.h"
#include "tests/diagnostics/diag_test_util.h"

namespace fs = std::filesystem;

namespace {

using diagtest::scratch;
using diagtest::slurp;

// Starts a child process with its diagnostics folder pointed at a scratch folder, waits for it to
// end, then checks the log, dump and redirected output it left. The wait comes before any reading,
// so files are complete when they are searched. Helpers hand back the raw wait status, and each
// test decides whether a normal exit or a death by signal is right. Files are found by extension
// in sorted order, and log text is split into lines so that both content and order can be
// compared. Values that vary between runs, such as addresses and process ids, are matched around,
// not compared.
std::vector<fs::path> files_with(const fs::path &dir, const std::string &ext) {
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs `program` with the diagnostics folder set; output to /dev/null.
int run_program(const std::vector<std::string> &args, const fs::path &dir) {
    const pid_t pid =
        start_program({.argv = args, .out_path = "/dev/null", .env = {"ZUVUDOZ_DIAGNOSTICS_DIR=" + dir.string()}});
    int status = 0;
    waitpid(pid, &status, 0);
    // This is the raw wait status, not an exit code: callers split it with WIFEXITED and
    // WEXITSTATUS.
    return status;
}

// Runs the child with the diagnostics folder set; stdout and stderr go to
// `out_path` ("" for /dev/null, a character device like a console).
int run_child(const std::string &mode, const fs::path &dir, const std::string &out_path = "") {
    const pid_t pid = start_program({.argv = {DIAG_CHILD, mode},
                                     .out_path = out_path.empty() ? "/dev/null" : out_path,
                                     .env = {"ZUVUDOZ_DIAGNOSTICS_DIR=" + dir.string()}});
    int status = 0;
    // Blocks until the child has ended, so the log and dump read next are no longer being written
    // by it.
    waitpid(pid, &status, 0);
    return status;
}

std::vector<std::string> lines(const std::string &text) { return diagtest::lines_of(text); }

bool has_line_starting(const std::vector<std::string> &ls, const std::string &prefix) {
    // rfind with position 0 can match at the start of the line and nowhere else, so this is a
    // starts-with test; a prefix found later in a line does not count.
    return std::any_of(ls.begin(), ls.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
}

}  // namespace

TEST(CycDiagnostics, CleanRunLogsStartupHeartbeatsAndExit) {
    fs::path dir = scratch("clean");
    // out.txt may share the folder with the log, since files_with picks by extension and the
    // searches ask for .log and .dmp.
    int status = run_child("run", dir, (dir / "out.txt").string());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto logs = files_with(dir, ".log");
    // An ASSERT, because logs[0] is read next and would be out of range on an empty list.
    ASSERT_EQ(logs.size(), 1u);
    // zuvudoz-YYYYmmdd-HHMMSS-mmm-<pid>-1.log, readable and writable by the user only
    const std::string name = logs[0].filename().string();
    EXPECT_EQ(name.rfind("zuvudoz-", 0), 0u);
    // The last six characters hold the counter and extension. The time and process id between the
    // two checked ends change from run to run.
    EXPECT_EQ(name.substr(name.size() - 6), "-1.log");
    // The mask drops bits outside the nine permission bits and the set-id and sticky bits;
    // equality then fails if group or others gain any access.
    EXPECT_EQ(fs::status(logs[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    auto ls = lines(slurp(logs[0]));
    // Guards the fixed indexes below: ls[0], ls[1] and ls.size() - 2 all need enough lines.
    ASSERT_GE(ls.size(), 8u);
    EXPECT_EQ(ls[0], "[diagnostics] session version=1.0.0 revision=unknown pointer_bits=64 time=UTC backend=cycle");
    EXPECT_EQ(ls[1].rfind("[diagnostics] Linux pid=", 0), 0u);
    // Checks the middle of the line because the process id before it and the processor count after
    // it depend on the machine.
    EXPECT_NE(ls[1].find(" minidump_handler=ready dbghelp=internal processors="), std::string::npos);
    EXPECT_TRUE(has_line_starting(ls, "[diagnostics] executable=diag_child module_base=0x"));
    EXPECT_TRUE(has_line_starting(ls, "[diagnostics] Linux version="));
    EXPECT_TRUE(has_line_starting(ls, "[diagnostics] startup: entered main; initializing host"));
    std::vector<std::string> beats;
    for (const auto &l : ls)
        if (l.rfind("[diagnostics] heartbeat", 0) == 0) beats.push_back(l);
    // Beats come at frames 1, 300 and 600. The cycles are the frame times 29781, so 300 gives
    // 8934300, and the pc values fit 8000 plus the frame modulo 16: 300 leaves 12, hence 800C.
    EXPECT_EQ(beats, (std::vector<std::string>{"[diagnostics] heartbeat frame=1 cycles=29781 pc=8001",
                                               "[diagnostics] heartbeat frame=300 cycles=8934300 pc=800C",
                                               "[diagnostics] heartbeat frame=600 cycles=17868600 pc=8008"}));
    // The closing order matters: the exit line is next to last and the stop line ends the log,
    // both with the state of the last heartbeat.
    EXPECT_EQ(ls[ls.size() - 2], "[diagnostics] exit code=0 frame=600 cycles=17868600 pc=8008");
    EXPECT_EQ(ls.back(), "[diagnostics] diagnostics stopped frame=600 cycles=17868600 pc=8008");
    EXPECT_TRUE(files_with(dir, ".dmp").empty());
    // Output sent to a file stays in that file.
    EXPECT_EQ(slurp(dir / "out.txt"), "");
}

TEST(CycDiagnostics, ExitWithoutRecordedCode) {
    fs::path dir = scratch("noexit");
    int status = run_child("noexit", dir);
    ASSERT_TRUE(WIFEXITED(status));
    // at(0) throws when no log exists, which fails the test instead of reading past an empty
    // vector.
    auto ls = lines(slurp(files_with(dir, ".log").at(0)));
    ASSERT_GE(ls.size(), 2u);
    // This line stands where the exit code line would be; the stop line must still follow it.
    EXPECT_EQ(ls[ls.size() - 2], "[diagnostics] process exit without recorded return code");
    EXPECT_EQ(ls.back().rfind("[diagnostics] diagnostics stopped frame=600", 0), 0u);
}

TEST(CycDiagnostics, ConsoleOutputGoesIntoTheLogFileOutputStays) {
    fs::path dir = scratch("console");
    ASSERT_TRUE(WIFEXITED(run_child("print", dir)));  // /dev/null: a console-like device
    std::string log = slurp(files_with(dir, ".log").at(0));
    // The newline on both sides demands a whole line, so the text with a tag in front of it would
    // not match.
    EXPECT_NE(log.find("\nto stdout\n"), std::string::npos);
    EXPECT_NE(log.find("\nto stderr\n"), std::string::npos);
    // stderr already goes into the log: the error line is written once.
    EXPECT_EQ(log.find("an error line\n"), log.rfind("an error line\n"));
    // Needed beside the comparison above: without the line both searches return npos and compare
    // equal, so this check proves it was written at all.
    EXPECT_NE(log.find("an error line\n"), std::string::npos);

    // A fresh folder keeps the first run's log out of the way, so at(0) below can be nothing but
    // the second run's log.
    fs::path dir2 = scratch("console-file");
    ASSERT_TRUE(WIFEXITED(run_child("print", dir2, (dir2 / "out.txt").string())));
    std::string out = slurp(dir2 / "out.txt");
    EXPECT_NE(out.find("to stdout\n"), std::string::npos);
    EXPECT_NE(out.find("to stderr\n"), std::string::npos);
    std::string log2 = slurp(files_with(dir2, ".log").at(0));
    EXPECT_EQ(log2.find("to stdout"), std::string::npos);
    EXPECT_NE(log2.find("an error line\n"), std::string::npos);  // errors reach the log too
}

TEST(CycDiagnostics, FatalSignalsLeaveCrashAndDumpLines) {
    struct Case {
        const char *mode;
        int signal;
        const char *exception;
    };
    // The three SIGSEGV modes share one exception code, while abort has its own. Each mode gets a
    // scratch folder named after it, so dumps are counted per case.
    const Case cases[] = {
        {"abort", SIGABRT, "0xE0000001"},
        {"segv", SIGSEGV, "0xC0000005"},
        {"thread-segv", SIGSEGV, "0xC0000005"},
        {"overflow", SIGSEGV, "0xC0000005"},
    };
    for (const Case &c : cases) {
        fs::path dir = scratch(std::string("crash-") + c.mode);
        int status = run_child(c.mode, dir);
        // The child must die by the signal itself: a handler that logged the crash and then called
        // exit would fail here, and a parent process would miss the crash.
        ASSERT_TRUE(WIFSIGNALED(status)) << c.mode << " status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.mode;
        auto ls = lines(slurp(files_with(dir, ".log").at(0)));
        auto crash = std::find_if(ls.begin(), ls.end(),
                                  [](const std::string &l) { return l.rfind("[diagnostics] CRASH ", 0) == 0; });
        ASSERT_NE(crash, ls.end()) << c.mode;
        // The match stops at 0x because the faulting address differs from run to run.
        EXPECT_EQ(crash->rfind(std::string("[diagnostics] CRASH exception=") + c.exception + " address=0x", 0), 0u)
            << *crash;
        // The frame, cycles and pc equal those of the heartbeat at frame 600, so the crash line
        // carries the last recorded state.
        EXPECT_NE(crash->find(" frame=600 cycles=17868600 pc=8008"), std::string::npos) << *crash;
        // Stops before the next check dereferences the end iterator when the crash line is the
        // last one.
        ASSERT_NE(crash + 1, ls.end()) << c.mode;
        EXPECT_EQ(*(crash + 1), "[diagnostics] minidump=written win32_error=0") << c.mode;
        auto dumps = files_with(dir, ".dmp");
        ASSERT_EQ(dumps.size(), 1u) << c.mode;
        // Log and dump share their name up to the extension, which lets a reader pair them in a
        // folder holding many sessions.
        EXPECT_EQ(dumps[0].stem(), files_with(dir, ".log").at(0).stem());
        const std::string dump = slurp(dumps[0]);
        EXPECT_EQ(dump.rfind("ZUVUDOZ CRASH DUMP 1\n", 0), 0u);
        EXPECT_NE(dump.find("signal=" + std::to_string(c.signal) + " "), std::string::npos);
        EXPECT_NE(dump.find("\nrip=0x"), std::string::npos);
        // Entry #0 must come directly after the heading, so an empty backtrace fails.
        EXPECT_NE(dump.find("\nbacktrace (stack scan)\n#0 0x"), std::string::npos);
        EXPECT_NE(dump.find("diag_child+0x"), std::string::npos);
        EXPECT_NE(dump.find("\nmaps\n"), std::string::npos);
        // The dump has to finish with its four-character end marker; one cut off partway through
        // writing would fail here.
        EXPECT_EQ(dump.substr(dump.size() - 4), "end\n");
    }
}

// The heartbeat is recorded before the game's and the mods' frame end, so
// a crash there names the frame it happened in.
TEST(CycDiagnostics, CrashInAFrameEndNamesThatFrame) {
    fs::path dir = scratch("crash-frame-end");
    const int status = run_child("frame-end-segv", dir);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    auto ls = lines(slurp(files_with(dir, ".log").at(0)));
    auto crash = std::find_if(ls.begin(), ls.end(),
                              [](const std::string &l) { return l.rfind("[diagnostics] CRASH ", 0) == 0; });
    ASSERT_NE(crash, ls.end());
    // The trailing " cycles=" pins the whole number, so frame 70 or 77 would not pass for frame 7.
    EXPECT_NE(crash->find(" frame=7 cycles="), std::string::npos) << *crash;
    // The last eight characters are compared, so pc must also be the final field of the line.
    EXPECT_EQ(crash->substr(crash->size() - 8), " pc=9007") << *crash;
}

TEST(CycDiagnostics, ProviderWrapperNotes) {
    fs::path dir = scratch("provider");
    ASSERT_TRUE(WIFEXITED(run_child("provider", dir, (dir / "out.txt").string())));
    auto ls = lines(slurp(files_with(dir, ".log").at(0)));
    std::vector<std::string> notes;
    // Filters by text found anywhere in the line but keeps the whole line, so the comparison below
    // also checks the tag, the order and the number of notes.
    for (const auto &l : ls)
        if (l.find("mod package=") != std::string::npos || l.find("launcher feature") != std::string::npos ||
            l.find("PLAY") != std::string::npos)
            notes.push_back(l);
    // Each PLAY block runs in the order announcement, enabled mods, result. The refused commit
    // lists its mods as well and adds the error text after result=0.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "[diagnostics] enabled mod package=pkg.1 version=1.1 feature=feature1",
                         "[diagnostics] launcher feature package=pkg.1 feature=feature1 enabled=1 result=1",
                         "[diagnostics] PLAY: committing selected mods and verifying ROM",
                         "[diagnostics] enabled mod package=pkg.1 version=1.1 feature=feature1",
                         "[diagnostics] PLAY commit result=1",
                         "[diagnostics] PLAY: committing selected mods and verifying ROM",
                         "[diagnostics] enabled mod package=pkg.1 version=1.1 feature=feature1",
                         "[diagnostics] PLAY commit result=0 error=the image was refused",
                     }));
    // Packages left out of the catalog, each once: at the start, then the one
    // the rescan of an install found.
    std::vector<std::string> left_out;
    for (const auto &l : ls)
        if (l.rfind("[Mods] ", 0) == 0) left_out.push_back(l);
    // Comparing the full list catches repeats: if the rescan reported broken0 again, a third entry
    // would make the lists differ.
    EXPECT_EQ(left_out, (std::vector<std::string>{
                            "[Mods] mod package left out: packages/broken0/1/manifest.toml: invalid manifest line 2",
                            "[Mods] mod package left out: packages/broken1/1/manifest.toml: invalid manifest line 3",
                        }));
    EXPECT_NE(slurp(dir / "out.txt").find("[Mods] mod package left out: packages/broken1/"), std::string::npos);
}

TEST(CycDiagnostics, SecondOpeningGetsTheNextCounter) {
    fs::path dir = scratch("twice");
    ASSERT_TRUE(WIFEXITED(run_child("twice", dir, (dir / "out.txt").string())));
    auto logs = files_with(dir, ".log");
    // One child run leaves both logs, so the counter in the name must tell them apart within a
    // single process id.
    ASSERT_EQ(logs.size(), 2u);
    const std::string second = slurp(dir / "out.txt");
    EXPECT_NE(second.find("-2.log\n"), std::string::npos);
}

TEST(CycDiagnostics, UnusableFolderFromTheVariableIsNotReplaced) {
    fs::path dir = scratch("unusable");
    std::ofstream(dir / "file") << "x";
    // A path below a regular file cannot be created, whatever the user's rights, so the failure
    // does not depend on who runs the test.
    const fs::path bad = dir / "file" / "sub";
    int status = run_child("run", bad, (dir / "out.txt").string());
    ASSERT_TRUE(WIFEXITED(status));
    // A log that cannot be opened does not stop the run: the exit code stays 0.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The whole output is compared, so no second message may follow. On Linux errno 20 is ENOTDIR,
    // the result of using a file as a folder.
    EXPECT_EQ(slurp(dir / "out.txt"), "[diagnostics] Cannot create a session log (errno=20)\n");
}

TEST(CycDiagnostics, LongRunProgramLogsHeartbeatsOfItsFrames) {
    fs::path dir = scratch("program");
    // 601 is one past the last heartbeat, so the exit line must show the true final frame and not
    // the frame of that heartbeat.
    int status = run_program({VORLEN2, "--headless", VORLEN_DEMO_ROM, "--frames", "601"}, dir);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto ls = lines(slurp(files_with(dir, ".log").at(0)));
    std::vector<std::string> beats;
    // Cuts each line before its cycle count, which depends on the ROM, and keeps the frame numbers
    // for comparison.
    for (const auto &l : ls)
        if (l.rfind("[diagnostics] heartbeat frame=", 0) == 0) beats.push_back(l.substr(0, l.find(" cycles=")));
    EXPECT_EQ(beats, (std::vector<std::string>{"[diagnostics] heartbeat frame=1", "[diagnostics] heartbeat frame=300",
                                               "[diagnostics] heartbeat frame=600"}));
    EXPECT_TRUE(has_line_starting(ls, "[diagnostics] startup: entered main; initializing host"));
    EXPECT_TRUE(has_line_starting(ls, "[diagnostics] exit code=0 frame=601 cycles="));
    EXPECT_TRUE(has_line_starting(ls, "[diagnostics] diagnostics stopped frame=601 "));
    // The console output went into the log.
    EXPECT_TRUE(has_line_starting(ls, "[path] report exit"));
}
