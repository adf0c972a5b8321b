// The Game Boy keys in runtime_prefs.ini: one change against a hand-written
// fixture, the duplicate-key resolution, moves between bindings, the
// line-by-line rewrite that keeps every other line, and files it must not
// write over.
#include <gtest/gtest.h>

#include <string>

#include "launcher/consoles/gb_binds.h"
#include "tests/launcher/consoles/console_test_util.h"

namespace {

TEST(GbBindsGolden, OneSetCreatesTheSixteenLines) {
    ScratchDir dir("gbbinds");
    const std::string path = dir / "runtime_prefs.ini";
    EXPECT_EQ(qui_gb_binds_get_slot(path.c_str(), 2, 1), 4);
    EXPECT_FALSE(std::filesystem::exists(path));  // reading writes nothing
    qui_gb_binds_set(path.c_str(), 4, 4);          // A moves from left's alternate to a
    EXPECT_EQ(slurp(path), fixture("gb_runtime_prefs_one_set.ini"));
}

TEST(GbBindsRead, DuplicateKeysKeepOneBinding) {
    struct Case {
        const char *text;
        int action, slot;
        int32_t kept;
        int cleared_action, cleared_slot;
    } cases[] = {
        {"keyboard.a.0=key:82\n", 4, 0, 82, 0, 0},  // up holds its default, a does not
        {"keyboard.b.1=key:30\nkeyboard.right.1=key:30\n", 3, 1, 30, 5, 1},  // earlier action
        {"keyboard.select.0=key:30\nkeyboard.up.1=key:30\n", 7, 0, 30, 0, 1},  // slot 0 first
        {"keyboard.down.1=key:81\n", 1, 1, 81, 1, 0},  // not its default: wins over slot 0
    };
    for (const Case &c : cases) {
        ScratchDir dir("gbbinds");
        const std::string path = dir / "runtime_prefs.ini";
        spit(path, c.text);
        qui_gb_binds_init(path.c_str());
        EXPECT_EQ(qui_gb_binds_get_slot(path.c_str(), c.action, c.slot), c.kept) << c.text;
        EXPECT_EQ(qui_gb_binds_get_slot(path.c_str(), c.cleared_action, c.cleared_slot), 0) << c.text;
        EXPECT_EQ(slurp(path), c.text);
    }
}

TEST(GbBindsRead, LineRules) {
    ScratchDir dir("gbbinds");
    const std::string path = dir / "runtime_prefs.ini";
    spit(path,
         "[keys]\n  keyboard.up.0 \t= key:5\nkeyboard.up.0=key:6\n#keyboard.down.0=key:7\n;keyboard.left.0=key:8\n"
         "keyboard.right.0 = bogus\nkeyboard.a.0= none \nKeyboard.b.0=key:9\nkeyboard.b.2=key:9\nkeyboard.start.1=key:10");
    qui_gb_binds_init(path.c_str());
    const char *p = path.c_str();
    EXPECT_EQ(qui_gb_binds_get(p, 0), 6);  // the last line wins
    EXPECT_EQ(qui_gb_binds_get(p, 1), 81);
    EXPECT_EQ(qui_gb_binds_get(p, 2), 80);
    EXPECT_EQ(qui_gb_binds_get(p, 3), 79);
    EXPECT_EQ(qui_gb_binds_get(p, 4), 0);
    EXPECT_EQ(qui_gb_binds_get(p, 5), 27);
    EXPECT_EQ(qui_gb_binds_get_slot(p, 6, 1), 10);
    EXPECT_EQ(qui_gb_binds_get_slot(p, 8, 0), 0);
    EXPECT_EQ(qui_gb_binds_get_slot(p, 0, 2), 0);
}

TEST(GbBindsWrite, RewritesOnlyItsOwnLines) {
    ScratchDir dir("gbbinds");
    const std::string path = dir / "runtime_prefs.ini";
    const std::string foreign(600, 'y');
    const std::string text = "[video]\r\nscale=2\r\n  keyboard.up.0 = key:5\nkeyboard.up.0=key:6\n" + foreign +
                             "\n\n[audio]\nkeyboard.start.1=none\nvolume=3";
    spit(path, text);
    const char *p = path.c_str();
    EXPECT_EQ(qui_gb_binds_get(p, 0), 6);
    qui_gb_binds_set_slot(p, 6, 1, 42);  // start's alternate takes select's Backspace
    EXPECT_EQ(qui_gb_binds_get(p, 7), 0);
    const std::string expected =
        "[video]\nscale=2\nkeyboard.up.0=key:6\nkeyboard.up.0=key:6\n" + foreign +
        "\n\n[audio]\nkeyboard.start.1=key:42\nvolume=3\n"
        "keyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\nkeyboard.left.0=key:80\n"
        "keyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\nkeyboard.a.0=key:29\n"
        "keyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\nkeyboard.start.0=key:40\n"
        "keyboard.select.0=none\nkeyboard.select.1=key:229\n";
    EXPECT_EQ(slurp(path), expected);
    qui_gb_binds_set_slot(p, 6, 1, 42);
    EXPECT_EQ(slurp(path), expected);  // the same change, the same bytes
    // Refused codes change nothing.
    qui_gb_binds_set_slot(p, 0, 0, 512);
    qui_gb_binds_set_slot(p, 0, 0, -1);
    qui_gb_binds_set_slot(p, 0, 2, 7);
    qui_gb_binds_set_slot(p, 8, 0, 7);
    EXPECT_EQ(qui_gb_binds_get(p, 0), 6);
    EXPECT_EQ(qui_gb_binds_get_slot(p, 3, 1), 7);
    EXPECT_EQ(slurp(path), expected);
    qui_gb_binds_set_slot(p, 0, 0, 511);
    EXPECT_EQ(qui_gb_binds_get(p, 0), 511);
    qui_gb_binds_set_slot(p, 3, 0, 0);  // none takes nothing from others
    EXPECT_EQ(qui_gb_binds_get(p, 3), 0);
    EXPECT_EQ(qui_gb_binds_get_slot(p, 6, 0), 40);
    qui_gb_binds_reset(p);
    EXPECT_EQ(qui_gb_binds_get(p, 7), 42);
    // Both lines of the key take the default, so the next load reads it too.
    EXPECT_NE(slurp(path).find("keyboard.up.0=key:82\nkeyboard.up.0=key:82\n"), std::string::npos);
    qui_gb_binds_init(p);
    EXPECT_EQ(qui_gb_binds_get(p, 0), 82);
    EXPECT_EQ(qui_gb_binds_default(7, 1), 229);
    EXPECT_EQ(qui_gb_binds_default(6, 1), 0);
    EXPECT_EQ(qui_gb_binds_default(8, 0), 0);
}

// A file naming down's alternate twice (S, then key 44):
// giving key 44 to right's alternate takes it from down, and after a reload
// right still has it; rewriting only the first down line left the second to
// hand 44 back to down, which then kept it over right.
TEST(GbBindsMends, AKeyNamedTwiceReadsBackAsWritten) {
    ScratchDir dir("gbbinds");
    const std::string path = dir / "runtime_prefs.ini";
    spit(path, "keyboard.down.1=key:22\nkeyboard.right.0=key:79\nkeyboard.down.1=key:44\n");
    const char *p = path.c_str();
    qui_gb_binds_init(p);
    EXPECT_EQ(qui_gb_binds_get_slot(p, 1, 1), 44);
    qui_gb_binds_set_slot(p, 3, 1, 44);
    EXPECT_EQ(slurp(path), "keyboard.down.1=none\nkeyboard.right.0=key:79\nkeyboard.down.1=none\n"
                           "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\n"
                           "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.1=key:44\n"
                           "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
                           "keyboard.start.0=key:40\nkeyboard.start.1=none\nkeyboard.select.0=key:42\n"
                           "keyboard.select.1=key:229\n");
    qui_gb_binds_init(p);
    EXPECT_EQ(qui_gb_binds_get_slot(p, 3, 1), 44);
    EXPECT_EQ(qui_gb_binds_get_slot(p, 1, 1), 0);
}

TEST(GbBindsMends, UnreadableFileIsNeverWritten) {
    expect_unreadable_file_kept("runtime_prefs.ini", "keyboard.up.0=key:5\n", [](const std::string &path) {
        if (qui_gb_binds_get(path.c_str(), 0) != 82) return 1;
        qui_gb_binds_set(path.c_str(), 0, 6);
        qui_gb_binds_reset(path.c_str());
        qui_gb_binds_set(path.c_str(), 1, 9);
        return qui_gb_binds_get(path.c_str(), 1) == 9 ? 0 : 2;
    });
}

TEST(GbBindsMends, AFolderInTheFilesPlace) {
    expect_folder_left_alone("runtime_prefs.ini", [](const std::string &path) {
        qui_gb_binds_set(path.c_str(), 0, 6);
        EXPECT_EQ(qui_gb_binds_get(path.c_str(), 0), 6);
    });
}

}  // namespace
