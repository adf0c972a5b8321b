// The Genesis players' sections of settings.ini: a new section against a
// hand-written fixture, the pad value forms, the section names, the in-place
// rewrite that keeps every other line whole, and files it must not write
// over.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "launcher/consoles/genesis_binds.h"
#include "tests/launcher/consoles/console_test_util.h"

namespace {

std::tuple<int, int, int> pad(const std::string &path, int player, int button) {
    int kind = 9, code = 9, direction = 9;
    const int result = qui_genesis_binds_get_pad(path.c_str(), player, button, &kind, &code, &direction);
    EXPECT_EQ(result, direction);
    return {kind, code, direction};
}

TEST(GenesisBindsGolden, ThirdPlayerIntoAFileWithOnlyTheFirst) {
    ScratchDir dir("genbinds");
    const std::string path = dir / "settings.ini";
    spit(path, "[input.p1]\nkey.Up = 82\n");
    qui_genesis_binds_set_key(path.c_str(), 2, 0, 26);
    EXPECT_EQ(slurp(path), fixture("genesis_settings_p3.ini"));
}

TEST(GenesisBindsRead, PadValueFormsAndSections) {
    struct Case {
        const char *text;
        int player, button;
        std::tuple<int, int, int> expected;
    } cases[] = {
        {"[input.p1]\npad.Start = none\n", 0, 7, {0, 0, 0}},
        {"[input.p1]\npad.Start = axis\n", 0, 7, {0, 0, 0}},
        {"[input.p1]\npad.Start = bogus\n", 0, 7, {0, 0, 0}},
        {"[input.p1]\npad.Y = axis:4:+\n", 0, 9, {2, 4, 1}},
        {"[input.p1]\npad.Y = axis:4:-\n", 0, 9, {2, 4, -1}},
        {"[input.p1]\npad.Y = axis:4\n", 0, 9, {2, 4, 1}},
        {"[input.p1]\n\tpad.Y\t=  button:7 \r\n", 0, 9, {1, 7, 0}},
        {"[input.p1]\npad.y = button:7\n", 0, 9, {1, 9, 0}},  // names are case-sensitive
        {"[input.p7]\npad.Y = button:7\n", 0, 9, {1, 9, 0}},
        {"[Input.p1]\npad.Y = button:7\n", 0, 9, {1, 9, 0}},
        {"[input.p6]\npad.Mode = axis:2:-\n", 5, 11, {2, 2, -1}},
        {"[input.p2]\n[input.p1\npad.A = button:5\n", 1, 4, {1, 5, 0}},  // no "]": the section stays
        {"[input.p2]\n[other]\npad.A = button:5\n", 1, 4, {1, 1, 0}},
        {"pad.A = button:5\n", 0, 4, {1, 1, 0}},
    };
    for (const Case &c : cases) {
        ScratchDir dir("genbinds");
        const std::string path = dir / "settings.ini";
        spit(path, c.text);
        qui_genesis_binds_init(path.c_str());
        EXPECT_EQ(pad(path, c.player, c.button), c.expected) << c.text;
        EXPECT_EQ(slurp(path), c.text);  // reading writes nothing
    }
    ScratchDir dir("genbinds");
    const std::string path = dir / "settings.ini";
    spit(path, "[input.p2]\nkey.Up = 4\nkey.up = 5\n;key.Down = 6\n[Input.p1]\nkey.Up = 7\n[input.p7]\nkey.Up = 7\n");
    qui_genesis_binds_init(path.c_str());
    EXPECT_EQ(qui_genesis_binds_get_key(path.c_str(), 1, 0), 4);
    EXPECT_EQ(qui_genesis_binds_get_key(path.c_str(), 1, 1), 14);
    EXPECT_EQ(qui_genesis_binds_get_key(path.c_str(), 0, 0), 82);
    EXPECT_EQ(qui_genesis_binds_get_key(path.c_str(), 3, 0), 0);
    EXPECT_EQ(qui_genesis_binds_get_key(path.c_str(), 6, 0), 0);
    EXPECT_EQ(pad(path, 0, 12), (std::tuple<int, int, int>{0, 0, 0}));
}

TEST(GenesisBindsWrite, ReplacesInPlaceAndInsertsMissingKeys) {
    ScratchDir dir("genbinds");
    const std::string path = dir / "settings.ini";
    const std::string foreign(2000, 'x');
    std::string section = "[input.p1]\n";
    for (const char *b : {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"})
        section += std::string("key.") + b + " = 1\n";
    for (const char *b : {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z"})
        section += std::string("  pad.") + b + "\t= none\n";
    const std::string text = "# runtime settings\nscale = 3\n" + foreign + "\n" + section + "# mine\n\n[video]\nvsync = 1\r\n";
    spit(path, text);
    qui_genesis_binds_set_pad(path.c_str(), 0, 11, 2, 5, 0);
    std::string expected = text;
    expected.replace(expected.find("key.Up = 1"), 10, "key.Up = 1");
    expected.replace(expected.find("# mine\n"), 7, "# mine\npad.Mode = axis:5:+\n");
    for (const char *b : {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z"}) {
        const std::string old = std::string("  pad.") + b + "\t= none";
        expected.replace(expected.find(old), old.size(), std::string("pad.") + b + " = none");
    }
    expected.replace(expected.find("vsync = 1\r\n"), 11, "vsync = 1\n");
    EXPECT_EQ(slurp(path), expected);
    EXPECT_EQ(pad(path, 0, 11), (std::tuple<int, int, int>{2, 5, 1}));
    // Setting again writes the same bytes.
    qui_genesis_binds_set_pad(path.c_str(), 0, 11, 2, 5, 7);
    EXPECT_EQ(slurp(path), expected);
    qui_genesis_binds_set_pad(path.c_str(), 0, 3, 1, 8, -1);
    EXPECT_EQ(pad(path, 0, 3), (std::tuple<int, int, int>{1, 8, 0}));
    EXPECT_NE(slurp(path).find("pad.Right = button:8\n"), std::string::npos);
    EXPECT_NE(slurp(path).find(foreign + "\n"), std::string::npos);
}

TEST(GenesisBindsWrite, MissingFileDefaultsAndReset) {
    ScratchDir dir("genbinds");
    const std::string path = dir / "settings.ini";
    const char *p = path.c_str();
    EXPECT_EQ(qui_genesis_binds_get_key(p, 1, 7), 229);
    EXPECT_FALSE(std::filesystem::exists(path));
    qui_genesis_binds_set_key(p, 1, 7, 44);
    const std::string text = slurp(path);
    EXPECT_EQ(text.rfind("[input.p2]\nkey.Up = 12\n", 0), 0u) << text;
    EXPECT_NE(text.find("key.Start = 44\n"), std::string::npos);
    qui_genesis_binds_reset(p, 1);
    EXPECT_NE(slurp(path).find("key.Start = 229\n"), std::string::npos);
    EXPECT_EQ(qui_genesis_binds_default_key(0, 11), 42);
    EXPECT_EQ(qui_genesis_binds_default_key(1, 6), 54);
    EXPECT_EQ(qui_genesis_binds_default_key(2, 6), 0);
    EXPECT_EQ(qui_genesis_binds_default_key(0, 12), 0);
    // No key is taken from another button or player.
    qui_genesis_binds_set_key(p, 0, 0, 12);
    EXPECT_EQ(qui_genesis_binds_get_key(p, 1, 0), 12);
}

// A key set reads back at the next start (in a child process) from a file
// that names it twice, holds its section twice, or a "[" line without "]"
// inside the section (no header to the reader, so none to the writer).
TEST(GenesisBindsMends, AKeySetReadsBackWhateverTheFileHeld) {
    const struct {
        const char *name, *text, *kept;
    } cases[] = {
        {"key twice", "[input.p1]\nkey.Up = 82\nkey.Up = 82\n", ""},
        {"section twice", "[input.p1]\nkey.Up = 82\n[input.p2]\nkey.Up = 12\n[input.p1]\nkey.Up = 82\n",
         "[input.p2]\nkey.Up = 12\n"},
        {"a [ line without ]", "[input.p1]\n[note\nkey.Up = 82\n", "[input.p1]\n[note\n"},
    };
    for (const auto &c : cases) {
        ScratchDir dir("genbinds");
        const std::string path = dir / "settings.ini";
        spit(path, c.text);
        qui_genesis_binds_init(path.c_str());
        qui_genesis_binds_set_key(path.c_str(), 0, 0, 44);
        const std::string got = child_stream(1, [&] {
            qui_genesis_binds_init(path.c_str());
            std::printf("%d", qui_genesis_binds_get_key(path.c_str(), 0, 0));
            std::fflush(stdout);
        });
        EXPECT_EQ(got, "44") << c.name << "\n" << slurp(path);
        EXPECT_NE(slurp(path).find(c.kept), std::string::npos) << c.name << "\n" << slurp(path);
    }
}

TEST(GenesisBindsMends, UnreadableFileIsNeverWritten) {
    expect_unreadable_file_kept("settings.ini", "[input.p1]\nkey.Up = 4\n", [](const std::string &path) {
        if (qui_genesis_binds_get_key(path.c_str(), 0, 0) != 82) return 1;
        qui_genesis_binds_set_key(path.c_str(), 0, 0, 5);
        qui_genesis_binds_reset(path.c_str(), 3);
        return qui_genesis_binds_get_key(path.c_str(), 0, 0) == 5 ? 0 : 2;
    });
}

TEST(GenesisBindsMends, AFolderInTheFilesPlace) {
    expect_folder_left_alone("settings.ini", [](const std::string &path) {
        qui_genesis_binds_set_key(path.c_str(), 0, 0, 5);
        EXPECT_EQ(qui_genesis_binds_get_key(path.c_str(), 0, 0), 5);
    });
}

}  // namespace
