// Child programs without a shell and the desktop dialogs over them: the
// spawn helper's capture, file output, exits, signals and bounded wait; the
// dialog layer with a fake zenity and kdialog on PATH that record their
// argument vectors (titles with shell syntax arrive verbatim, each pattern
// an argument of its own) and answer a path, a cancel, exit 5 or a signal.
#include "platform/plat_dialog.h"
#include "platform/plat_spawn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// One result object serves all the runs, so each run has to set afresh the fields checked after
// it.
TEST(PlatSpawn, CapturesExitsSignalsAndTimeouts) {
    plat_spawn_result r;
    const char *echo[] = {"sh", "-c", "printf 'a b'; printf err >&2; exit 3", nullptr};
    ASSERT_TRUE(plat_spawn_run(echo, plat_spawn_options{}, &r));
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.out, "a b");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.signal, 0);
    const char *sig[] = {"sh", "-c", "kill -TERM $$", nullptr};
    ASSERT_TRUE(plat_spawn_run(sig, plat_spawn_options{}, &r));
    // A child ended by a signal has no exit code, so -1 stands there and `signal` tells the
    // reason.
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_EQ(r.signal, SIGTERM);
    plat_spawn_options slow;
    slow.timeout_ms = 200;
    const char *sleeper[] = {"sleep", "30", nullptr};
    ASSERT_TRUE(plat_spawn_run(sleeper, slow, &r));
    EXPECT_TRUE(r.timed_out);
    // At the deadline the child is ended with SIGKILL, and `timed_out` tells this apart from a
    // kill that came from elsewhere.
    EXPECT_EQ(r.signal, SIGKILL);
    // A child that closes stdout early but keeps running still hits the deadline.
    const char *quiet[] = {"sh", "-c", "exec >&-; sleep 30", nullptr};
    ASSERT_TRUE(plat_spawn_run(quiet, slow, &r));
    EXPECT_TRUE(r.timed_out);
    const char *missing[] = {"vorlen-no-such-program", nullptr};
    // A program that cannot be found makes the call itself fail, unlike one that ran and returned
    // a nonzero code.
    EXPECT_FALSE(plat_spawn_run(missing, plat_spawn_options{}, &r));
    EXPECT_FALSE(r.started);
    ScratchDir dir("spawn");
    plat_spawn_options to_file;
    to_file.stdout_path = (dir / "out.txt").c_str();
    const std::string out_path = dir / "out.txt";
    to_file.stdout_path = out_path.c_str();
    // cat meets end of file at once, so only "done" reaches the file. With an inherited terminal
    // as stdin it would wait for input.
    const char *cat_stdin[] = {"sh", "-c", "cat; echo done", nullptr};
    ASSERT_TRUE(plat_spawn_run(cat_stdin, to_file, &r));
    EXPECT_EQ(slurp(out_path), "done\n") << "stdin is the null device";
    EXPECT_EQ(r.exit_code, 0);
}

// PATH pointed at a folder holding only the fake tool under the given name.
class PlatDialog : public testing::Test {
 protected:
    ScratchDir dir{"dialog"};
    // Copied when the fixture is built, before SetUp replaces PATH. An unset PATH is put back as
    // an empty one.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string log = dir / "argv.bin";

    void SetUp() override {
        setenv("FAKE_DIALOG_LOG", log.c_str(), 1);
        // The only folder on PATH, so a zenity or kdialog installed on the machine cannot be
        // picked up.
        setenv("PATH", (dir / "bin").c_str(), 1);
        ASSERT_EQ(mkdir((dir / "bin").c_str(), 0700), 0);
    }
    // Only PATH is restored. The FAKE_DIALOG_ variables keep their values, so a test that installs
    // a tool sets the mode itself before running it.
    void TearDown() override { setenv("PATH", old_path.c_str(), 1); }
    void install(const char *name) {
        // One fake serves both tools through the link's name. A failed assertion here returns from
        // install() only, and the test goes on.
        ASSERT_EQ(symlink(DIALOG_TOOLS "/fake_dialog", (dir / "bin/" + name).c_str()), 0);
    }
    // Splits the log at NUL bytes, the one byte an argument cannot contain; a newline would not
    // do, since kTitle has one. Tests compare the result with a single command after several runs,
    // so the log must hold the latest call alone.
    std::vector<std::string> argv() const {
        std::vector<std::string> out;
        const std::string bytes = slurp(log);
        // Each argument ends with its own NUL, so bytes after the last one are not returned.
        for (size_t at = 0, nul; (nul = bytes.find('\0', at)) != std::string::npos; at = nul + 1)
            out.push_back(bytes.substr(at, nul - at));
        return out;
    }
};

// Quotes, command substitution, a separator, a tilde and a newline: if a shell ever saw this
// title, it would arrive changed or run as commands.
const char *kTitle = "Pick \"it\" $(touch /tmp/x); rm -rf ~ `id`\nline two";

TEST_F(PlatDialog, NoToolIsNotAvailable) {
    EXPECT_EQ(plat_dialog_available(), 0);
    // Starts non-empty to show that a failed run clears the path instead of leaving the old value.
    std::string path = "x";
    EXPECT_EQ(plat_dialog_run(plat_dialog_request{}, &path), -1);
    EXPECT_EQ(path, "");
}

TEST_F(PlatDialog, ZenityArgumentsAndAnswers) {
    install("zenity");
    EXPECT_EQ(plat_dialog_available(), 1);
    const char *patterns[] = {"*.nes", "*.fds"};
    plat_dialog_request q;
    q.title = kTitle;
    q.patterns = patterns;
    q.pattern_count = 2;
    q.filter = "Game files (.nes, .fds)";
    // 1 is a chosen path, 0 a cancel and -1 a failure of the tool. An empty answer counts as a
    // cancel, while an exit code of 5 or death by a signal is a failure.
    struct Case {
        const char *mode;
        int result;
        const char *path;
    } cases[] = {{"path", 1, "/roms/my game.nes"}, {"cancel", 0, ""}, {"empty", 0, ""}, {"exit5", -1, ""},
                 {"signal", -1, ""}};
    for (const Case &c : cases) {
        setenv("FAKE_DIALOG_MODE", c.mode, 1);
        // Set for each mode, so the empty path expected after a cancel or failure shows that the
        // answer is delivered only with result 1.
        setenv("FAKE_DIALOG_ANSWER", "/roms/my game.nes", 1);
        std::string path;
        EXPECT_EQ(plat_dialog_run(q, &path), c.result) << c.mode;
        EXPECT_EQ(path, c.path) << c.mode;
    }
    // The named filter joins its patterns with spaces after the bar, then each pattern follows as
    // a filter of its own. The title stays one argument, newline included.
    const std::vector<std::string> expect = {"zenity", "--file-selection", std::string("--title=") + kTitle,
                                             "--file-filter=Game files (.nes, .fds) | *.nes *.fds",
                                             "--file-filter=*.nes", "--file-filter=*.fds"};
    EXPECT_EQ(argv(), expect);
    // The patterns are still set in the request, but a folder dialog must leave them out. The
    // start folder gains a trailing slash, so that zenity opens inside it instead of selecting it
    // in its parent.
    q.kind = PLAT_DIALOG_FOLDER;
    q.start = "/home/p/my roms";
    setenv("FAKE_DIALOG_MODE", "path", 1);
    std::string path;
    EXPECT_EQ(plat_dialog_run(q, &path), 1);
    const std::vector<std::string> folder = {"zenity", "--file-selection", std::string("--title=") + kTitle,
                                             "--directory", "--filename=/home/p/my roms/"};
    EXPECT_EQ(argv(), folder);
    // With no title, start or patterns their options are absent altogether, not passed empty. The
    // fake still answers a path from the mode set above.
    q.kind = PLAT_DIALOG_SAVE;
    q.start = nullptr;
    q.title = nullptr;
    q.pattern_count = 0;
    EXPECT_EQ(plat_dialog_run(q, &path), 1);
    const std::vector<std::string> save = {"zenity", "--file-selection", "--save", "--confirm-overwrite"};
    EXPECT_EQ(argv(), save);
}

TEST_F(PlatDialog, KdialogArgumentsAndAnswers) {
    install("kdialog");
    EXPECT_EQ(plat_dialog_available(), 1);
    const char *patterns[] = {"*.nes", "*.fds"};
    plat_dialog_request q;
    q.title = kTitle;
    q.patterns = patterns;
    q.pattern_count = 2;
    struct Case {
        const char *mode;
        int result;
    } cases[] = {{"path", 1}, {"cancel", 0}, {"exit5", -1}, {"signal", -1}};
    for (const Case &c : cases) {
        setenv("FAKE_DIALOG_MODE", c.mode, 1);
        setenv("FAKE_DIALOG_ANSWER", "/roms/a.fds", 1);
        std::string path;
        EXPECT_EQ(plat_dialog_run(q, &path), c.result) << c.mode;
        EXPECT_EQ(path, c.result == 1 ? "/roms/a.fds" : "") << c.mode;
    }
    // Without a start folder kdialog gets ".", as its filter is a positional argument that must
    // come after a start. The filter reads patterns, bar, label; with no label set, the patterns
    // serve as both.
    const std::vector<std::string> expect = {"kdialog", "--title", kTitle, "--getopenfilename", ".",
                                             "*.nes *.fds|*.nes *.fds"};
    EXPECT_EQ(argv(), expect);
    q.kind = PLAT_DIALOG_FOLDER;
    q.start = "/srv";
    setenv("FAKE_DIALOG_MODE", "path", 1);
    std::string path;
    EXPECT_EQ(plat_dialog_run(q, &path), 1);
    const std::vector<std::string> folder = {"kdialog", "--title", kTitle, "--getexistingdirectory", "/srv"};
    EXPECT_EQ(argv(), folder);
}

// kdialog is installed first, so the result cannot come from the order in which the tools
// appeared.
TEST_F(PlatDialog, ZenityIsPreferredOverKdialog) {
    install("kdialog");
    install("zenity");
    setenv("FAKE_DIALOG_MODE", "cancel", 1);
    std::string path;
    EXPECT_EQ(plat_dialog_run(plat_dialog_request{}, &path), 0);
    // Stops the test before argv()[0] would index an empty vector when no tool ran.
    ASSERT_FALSE(argv().empty());
    EXPECT_EQ(argv()[0], "zenity");
}

// Named filters, a start file and the default extension of a save, in
// both tools' argument forms.
TEST_F(PlatDialog, NamedFiltersStartFileAndDefaultExtension) {
    const char *cards[] = {"*.mcd", "*.mcr"};
    const char *all[] = {"*"};
    plat_dialog_filter filters[2];
    filters[0].label = "PS1 memory cards";
    filters[0].patterns = cards;
    filters[0].pattern_count = 2;
    filters[1].label = "All files";
    filters[1].patterns = all;
    filters[1].pattern_count = 1;
    plat_dialog_request q;
    q.kind = PLAT_DIALOG_SAVE;
    q.title = "Save Card As";
    q.filters = filters;
    q.filter_count = 2;
    q.start = "/cards";
    // Set together with `start`; the file wins, as the expected kdialog arguments show.
    q.start_file = "/cards/old.mcd";
    q.default_ext = "mcd";
    install("kdialog");
    setenv("FAKE_DIALOG_MODE", "path", 1);
    // The extension is added only when the last path component has no dot. "/cards/new.bin" keeps
    // the user's choice, and the dot in the folder name of "/my.cards/new" does not count.
    struct Answer {
        const char *given, *delivered;
    } answers[] = {{"/cards/new", "/cards/new.mcd"}, {"/cards/new.bin", "/cards/new.bin"},
                   {"/my.cards/new", "/my.cards/new.mcd"}};
    for (const Answer &a : answers) {
        setenv("FAKE_DIALOG_ANSWER", a.given, 1);
        std::string path;
        EXPECT_EQ(plat_dialog_run(q, &path), 1);
        EXPECT_EQ(path, a.delivered);
    }
    // kdialog takes all filters in one argument, separated by newlines, where zenity gets an
    // option for each.
    const std::vector<std::string> kd = {"kdialog", "--title", "Save Card As", "--getsavefilename", "/cards/old.mcd",
                                         "*.mcd *.mcr|PS1 memory cards\n*|All files"};
    EXPECT_EQ(argv(), kd);
    // kdialog stays installed; zenity is preferred, so the same request now goes through it.
    install("zenity");
    q.kind = PLAT_DIALOG_OPEN;
    // With no start file the folder in `start` is used again, with its trailing slash.
    q.start_file = nullptr;
    setenv("FAKE_DIALOG_ANSWER", "/cards/new", 1);
    std::string path;
    EXPECT_EQ(plat_dialog_run(q, &path), 1);
    EXPECT_EQ(path, "/cards/new") << "an open dialog adds no extension";
    const std::vector<std::string> zen = {"zenity", "--file-selection", "--title=Save Card As", "--filename=/cards/",
                                          "--file-filter=PS1 memory cards | *.mcd *.mcr", "--file-filter=All files | *"};
    EXPECT_EQ(argv(), zen);
}

}  // namespace
