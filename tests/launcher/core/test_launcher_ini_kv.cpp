// The in-place INI key writer: each reading rule as a row of the rewrite
// table, then the file side (missing, unreadable, failed move, permissions).
#include "launcher/core/launcher_ini_kv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/qarn_atomic_file.h"
#include "tests/child_process.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// Sets single INI keys and checks that the rest of the text survives, first on strings and then on
// real files. The table tests pass each Row through launcher_ini_kv_apply, which returns the new
// text or an empty optional, then feed that result back in to show that a repeated write is
// stable. The file tests call launcher_ini_kv_write on a path in a scratch folder and compare what
// slurp reads afterwards. The one process-wide piece of state they touch is qarn_file_rename_step,
// which has to be put back after use.
struct Row {
    const char *name;
    const char *text;
    const char *section;
    const char *key;
    // May be null, which gives the same line as an empty value: "k = " with nothing after the
    // blank.
    const char *value;
    const char *expected;
};

// Together the rows fix an order of choice. Live lines of the key are rewritten in each copy of
// the section; without one, the first commented line is turned live; without that, a new line goes
// into the first copy, after its last line with content. So for "[S]\na = 1\n\n  \n[T]\n" the line
// "b = 2" lands directly below "a = 1" and the blank lines stay in front of [T]. Rewritten lines
// lose their old spacing, and lines that ended in CR LF come back with a plain line feed.
const Row kRows[] = {
    {"empty file gets header and line", "", "KeyMap", "Reset", "Ctrl+R", "[KeyMap]\nReset = Ctrl+R\n"},
    {"missing section appended after a blank line", "[A]\nx = 1\n", "zapper", "Mouse", "1",
     "[A]\nx = 1\n\n[zapper]\nMouse = 1\n"},
    {"no extra blank line when the last line is empty", "[A]\nx = 1\n\n", "B", "k", "v", "[A]\nx = 1\n\n[B]\nk = v\n"},
    {"key replaced in place, case ignored", "[keymap]\nRESET=Old\nPause = P\n", "KeyMap", "Reset", "R",
     "[keymap]\nReset = R\nPause = P\n"},
    {"blanks around the equals sign", "[S]\n \tName \t= x\n", "S", "Name", "y", "[S]\nName = y\n"},
    {"a longer key is another key", "[S]\nNameCustom = 1\n", "S", "Name", "2", "[S]\nNameCustom = 1\nName = 2\n"},
    {"commented key comes back uncommented", "[S]\n# Name = 1\nOther = 3\n", "S", "Name", "2",
     "[S]\nName = 2\nOther = 3\n"},
    {"a live key wins over an earlier comment", "[S]\n#Name = 1\nName = 3\n", "S", "Name", "2",
     "[S]\n#Name = 1\nName = 2\n"},
    {"insert after the last line with content", "[S]\na = 1\n\n  \n[T]\n", "S", "b", "2", "[S]\na = 1\nb = 2\n\n  \n[T]\n"},
    {"insert right after a header with nothing below", "[S]\n\n[T]\nx = 1\n", "S", "b", "2", "[S]\nb = 2\n\n[T]\nx = 1\n"},
    {"every copy of a repeated section", "[S]\nb = 1\n[T]\nb = 1\n[s]\nb = 1\n", "S", "b", "2",
     "[S]\nb = 2\n[T]\nb = 1\n[s]\nb = 2\n"},
    {"a key named twice", "[S]\nb = 1\nc = 3\n B=1\n", "S", "b", "2", "[S]\nb = 2\nc = 3\nb = 2\n"},
    {"a later section's key, no copy added", "[S]\na = 1\n[T]\n[S]\nb = 1\n", "S", "b", "2",
     "[S]\na = 1\n[T]\n[S]\nb = 2\n"},
    {"a live line in a later copy keeps the comment", "[S]\n# b = 1\n[S]\nb = 1\n", "S", "b", "2",
     "[S]\n# b = 1\n[S]\nb = 2\n"},
    {"only the first comment comes back", "[S]\na = 1\n[S]\n#b = 1\n#b = 3\n", "S", "b", "2",
     "[S]\na = 1\n[S]\nb = 2\n#b = 3\n"},
    {"a new key goes into the first copy", "[S]\na = 1\n\n[S]\nc = 1\n", "S", "b", "2",
     "[S]\na = 1\nb = 2\n\n[S]\nc = 1\n"},
    {"trailing blanks of a header without a bracket", "[S \t\nk = 1\n", "S", "k", "2", "[S \t\nk = 2\n"},
    {"a key in another section is not touched", "[A]\nk = 1\n[B]\nj = 1\n", "B", "k", "2", "[A]\nk = 1\n[B]\nj = 1\nk = 2\n"},
    {"CR LF and a missing last line feed", "[S]\r\na = 1\r\nb = 2", "S", "a", "9", "[S]\na = 9\nb = 2\n"},
    {"doubled carriage returns end a line too", "[S]\r\r\nb = 2\r", "S", "a", "9", "[S]\nb = 2\na = 9\n"},
    {"a lone carriage return inside a line stays", "[S]\nx\ry = 1\n", "S", "k", "v", "[S]\nx\ry = 1\nk = v\n"},
    {"header without a closing bracket", "[S\nk = 1\n", "S", "k", "2", "[S\nk = 2\n"},
    {"indented header", "  [S] ; note\nk = 1\n", "S", "k", "2", "  [S] ; note\nk = 2\n"},
    {"section names of another length differ", "[Sec]\nk = 1\n", "Se", "k", "2", "[Sec]\nk = 1\n\n[Se]\nk = 2\n"},
    {"absent value writes an empty value", "[S]\nk = 1\n", "S", "k", nullptr, "[S]\nk = \n"},
    {"lines before any section are kept", "top = 1\n[S]\n", "S", "k", "v", "top = 1\n[S]\nk = v\n"},
    {"a key with leading blanks matches its line", "[S]\nk = 1\n", "S", " k", "2", "[S]\n k = 2\n"},
    {"a semicolon line is not a comment", "[S]\n;k = 1\n", "S", "k", "2", "[S]\n;k = 1\nk = 2\n"},
};

TEST(LauncherIniKv, RewriteTable) {
    for (const Row &r : kRows) {
        // A refused write gives an empty optional; the placeholder text turns that into a readable
        // mismatch under the row's name instead of an access to a missing value.
        std::string once = launcher_ini_kv_apply(r.text, r.section, r.key, r.value).value_or("(refused)");
        EXPECT_EQ(once, r.expected) << r.name;
        // The same write again changes nothing.
        EXPECT_EQ(launcher_ini_kv_apply(once, r.section, r.key, r.value), once) << r.name;
    }
}

// The exact rule (keybinds.ini): a section of another case is left as it is.
TEST(LauncherIniKv, ExactSectionNames) {
    // With the default rule [S] and [s] are copies of one section, so the first row would have
    // both lines rewritten. Passing launcher_ini_section_exact leaves [S] alone, and a live or
    // commented key under it no longer counts as a match for s.
    const Row rows[] = {
        {"other case first", "[S]\nk = 1\n[s]\nk = 1\n", "s", "k", "2", "[S]\nk = 1\n[s]\nk = 2\n"},
        {"only another case: a section of the name is added", "[S]\nk = 1\n", "s", "k", "2",
         "[S]\nk = 1\n\n[s]\nk = 2\n"},
        {"a comment of the other case stays a comment", "[S]\n#k = 1\n[s]\n", "s", "k", "2",
         "[S]\n#k = 1\n[s]\nk = 2\n"},
    };
    for (const Row &r : rows) {
        std::string once =
            launcher_ini_kv_apply(r.text, r.section, r.key, r.value, launcher_ini_section_exact).value_or("(refused)");
        EXPECT_EQ(once, r.expected) << r.name;
        EXPECT_EQ(launcher_ini_kv_apply(once, r.section, r.key, r.value, launcher_ini_section_exact), once) << r.name;
    }
}

// A key line holds at most 767 characters before its line feed. For key "k" the part "k = " takes
// 4, so 763 of the 900 value characters remain. An overlong value is cut, while an overlong
// section or key is refused, since a shortened name would be a different name.
TEST(LauncherIniKv, LineLimits) {
    std::string value(900, 'v');
    std::string out = launcher_ini_kv_apply("", "S", "k", value.c_str()).value_or("");
    EXPECT_EQ(out.substr(out.find('\n') + 1).size(), 767u + 1u);  // cut value and the line feed
    // The brackets count as well: 93 characters make a 95 character header, the longest accepted,
    // and 94 are refused.
    EXPECT_TRUE(launcher_ini_kv_apply("", std::string(93, 's').c_str(), "k", "v"));
    EXPECT_FALSE(launcher_ini_kv_apply("", std::string(94, 's').c_str(), "k", "v"));
    // 764 key characters plus " = " fill the 767 exactly, leaving no room for the value, and the
    // write is still accepted; one more key character is refused.
    EXPECT_TRUE(launcher_ini_kv_apply("", "S", std::string(764, 'k').c_str(), "v"));
    EXPECT_FALSE(launcher_ini_kv_apply("", "S", std::string(765, 'k').c_str(), "v"));
}

TEST(LauncherIniKv, MissingFileIsCreatedAndTheRestKeptByteForByte) {
    ScratchDir dir("ini-kv");
    std::string path = dir / "config.ini";
    ASSERT_TRUE(launcher_ini_kv_write(path.c_str(), "KeyMap", "Reset", "Ctrl+Shift+R"));
    EXPECT_EQ(slurp(path), "[KeyMap]\nReset = Ctrl+Shift+R\n");
    spit(path, "; header\n[Video]\nScale = 3\n\n[KeyMap]\nReset = X\n# Pause = P\n");
    // The name differs in case from the header in the file. The existing [KeyMap] is used and
    // keeps its spelling, and the commented Pause line becomes the live one instead of a second
    // line being added.
    ASSERT_TRUE(launcher_ini_kv_write(path.c_str(), "keymap", "Pause", "F1"));
    EXPECT_EQ(slurp(path), "; header\n[Video]\nScale = 3\n\n[KeyMap]\nReset = X\nPause = F1\n");
}

TEST(LauncherIniKv, PermissionBitsAreKept) {
    ScratchDir dir("ini-kv");
    std::string path = dir / "keybinds.ini";
    spit(path, "[S]\n");
    // The write ends by moving a temporary file over the target, so the old mode survives only if
    // it is carried over to the new file.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(launcher_ini_kv_write(path.c_str(), "S", "k", "v"));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A linked config.ini (kept in a synced folder) stays a link: the key goes
// into the file it points at, which keeps its mode.
TEST(LauncherIniKv, ALinkedFileIsWrittenWhereItPoints) {
    ScratchDir dir("ini-kv");
    ASSERT_TRUE(std::filesystem::create_directory(dir / "synced"));
    const std::string real = dir / "synced/config.ini", path = dir / "config.ini";
    spit(real, "[KeyMap]\nReset = X\n");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    // The link text is relative and resolves from the link's own folder, so it leads to the file
    // in synced.
    std::filesystem::create_symlink("synced/config.ini", path);
    ASSERT_TRUE(launcher_ini_kv_write(path.c_str(), "KeyMap", "Reset", "Y"));
    // is_symlink looks at the path itself without following it. A move onto the link, rather than
    // onto its target, would have left a regular file here.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(slurp(real), "[KeyMap]\nReset = Y\n");
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LauncherIniKv, AFolderInTheFilesPlaceIsLeftAlone) {
    ScratchDir dir("ini-kv");
    std::string path = dir / "config.ini";
    ASSERT_TRUE(std::filesystem::create_directory(path));
    EXPECT_FALSE(launcher_ini_kv_write(path.c_str(), "S", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// A file this process may not read stays byte-identical (not replaced by the
// one new line). Tests run as root, who reads everything, so the write runs
// in a child that has dropped to an unprivileged user.
TEST(LauncherIniKv, AFileThatCannotBeReadStaysAsItWas) {
    ScratchDir dir("ini-kv");
    // The unprivileged child must be able to create files in this folder. Otherwise the write
    // could fail on the folder's permissions and the test would pass without reaching the
    // unreadable file.
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    std::string path = dir / "config.ini";
    const std::string before = "[KeyMap]\nReset = X\n[Video]\nScale = 4\n";
    spit(path, before);
    // Owned by the child's user, writable but not readable by it: a writer
    // that started from an empty list would replace it.
    if (getuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    ChildExit r = run_timed(
        [&] {
            // The group has to go first, because after setuid the process no longer has the right
            // to change it. Code 3 keeps a failed drop apart from the two outcomes of the write.
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
            // The result is turned round for the exit code: a refused write is the wanted outcome
            // and exits with 0, a write that reports success exits with 1.
            return launcher_ini_kv_write(path.c_str(), "KeyMap", "Reset", "Y") ? 1 : 0;
        },
        dir / "out", dir / "err", 20);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(path), before);
}

TEST(LauncherIniKv, AFailedMoveLeavesTheTargetAndNoTemporaryFile) {
    ScratchDir dir("ini-kv");
    std::string path = dir / "config.ini";
    const std::string before = "[KeyMap]\nReset = X\n";
    spit(path, before);
    // The step is shared by the whole process, so it is restored right after the call and before
    // the checks; left in place, it would make later writes fail too.
    auto saved = qarn_file_rename_step;
    qarn_file_rename_step = [](const char *, const char *) {
        errno = EIO;
        return -1;
    };
    bool ok = launcher_ini_kv_write(path.c_str(), "KeyMap", "Reset", "Y");
    qarn_file_rename_step = saved;
    EXPECT_FALSE(ok);
    EXPECT_EQ(slurp(path), before);
    int entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path)) ++entries;
    // Only config.ini may remain; a temporary file left beside it would make the count 2.
    EXPECT_EQ(entries, 1);
}

}  // namespace
