// The NES and the generic keybinds.ini: fresh files against fixtures written
// out by hand, reader tables, key-by-key and whole-file writes, the runtime's
// reading of the Zapper section, and the files that exist but cannot be read
// (met by a child without root rights) or written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "host/cyc_settings.h"
#include "launcher/core/keybinds.h"
#include "launcher/core/nes_binds.h"
#include "tests/child_process.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// Folder of the expected files, passed in by the build as a macro.
const std::string kFixtures = LAUNCHER_FIXTURES;

// Defaults go in first and the text is read over them. A button the text does not mention, or
// whose line is ignored, therefore shows its default afterwards, while a line that was read but
// names no key leaves 0.
QuiNesBinds nes_read(const std::string &text) {
    QuiNesBinds b;
    qui_nes_binds_defaults(&b);
    qui_nes_binds_read_text(&b, text);
    return b;
}

TEST(NesBindsFile, FreshFileMatchesTheFixture) {
    ScratchDir dir("nesbinds");
    const std::string path = dir / "keybinds.ini";
    qui_nes_binds_init(path.c_str());
    EXPECT_EQ(slurp(path), slurp(kFixtures + "/nes_keybinds_default.ini"));
    // Scancodes in button order: up, down, left, right, a, b, start, select. Players are 0-based
    // in the NES calls, and the third one has no default keys.
    const int32_t p1[8] = {82, 81, 80, 79, 29, 27, 40, 49};
    for (int b = 0; b < 8; ++b) {
        EXPECT_EQ(qui_nes_binds_get(path.c_str(), 0, b), p1[b]);
        EXPECT_EQ(qui_nes_binds_get(path.c_str(), 2, b), 0);
    }
    // The file read back gives the defaults again (the backslash is 49).
    const QuiNesBinds back = nes_read(slurp(path));
    QuiNesBinds want;
    qui_nes_binds_defaults(&want);
    EXPECT_EQ(std::memcmp(back.keys, want.keys, sizeof want.keys), 0);
    EXPECT_EQ(std::memcmp(back.camera, want.camera, sizeof want.camera), 0);
    EXPECT_EQ(back.keys[0][7], 49);
    EXPECT_EQ(back.keys[1][6], 49);
    EXPECT_EQ(qui_nes_binds_default(1, 7), 229);
    EXPECT_EQ(qui_nes_binds_default(2, 0), 0);
    // Button 8 is one past the end and gives 0, the same answer as an unbound button.
    EXPECT_EQ(qui_nes_binds_default(0, 8), 0);
}

TEST(NesBindsFile, ReaderTable) {
    // "a = " and 251 spaces fill exactly 255 characters, so the name starts just behind the part
    // that is read. The value is then blank and unbinds the button: the result is 0, not the
    // default 29.
    const std::string long_line = "a = " + std::string(251, ' ') + "Space";  // the value lies past 255
    // The remainder of an overlong line has to be skipped up to its line break; the next line must
    // still be read as a line of its own.
    const std::string long_tail = "# " + std::string(260, 'x') + "\nb = Tab";
    struct Case {
        std::string text;
        // For player 1's a, 29 means the line was ignored and the default stayed, and 0 means it
        // was read but bound nothing. The camera_seen marks tell a camera key found in the text
        // from one that merely has its default.
        std::function<bool(const QuiNesBinds &)> check;
        const char *what;
    } cases[] = {
        {"[player1]\na = space\n", [](auto &b) { return b.keys[0][4] == 44; }, "name, any case"},
        {"[player1]\na = None\n", [](auto &b) { return b.keys[0][4] == 0; }, "None unbinds"},
        {"[player1]\nA = Z\n", [](auto &b) { return b.keys[0][4] == 29; }, "key lower-cased"},
        {"[player1]\n  Start\t=   keypad enter  \r\n", [](auto &b) { return b.keys[0][6] == 88; }, "trimmed, CRLF"},
        {"[Player1]\na = Space\n", [](auto &b) { return b.keys[0][4] == 29; }, "section names keep case"},
        {"[player1]\n; a = Space\n# a = Tab\n", [](auto &b) { return b.keys[0][4] == 29; }, "comments"},
        {"a = Space\n[player1]\n", [](auto &b) { return b.keys[0][4] == 29; }, "before any section"},
        {"[player1]\na = Space\n[gamepad1]\na = Tab\n", [](auto &b) { return b.keys[0][4] == 44; },
         "gamepad skipped"},
        {"[player1]\na = Nonsense\n", [](auto &b) { return b.keys[0][4] == 0; }, "unknown name binds nothing"},
        {"[player1]\nturbo = Space\na Space\n", [](auto &b) { return b.keys[0][4] == 29; }, "unknown key, no ="},
        {"[player2]\nselect = ESC\nstart = rshift\n", [](auto &b) { return b.keys[1][7] == 41 && b.keys[1][6] == 229; },
         "aliases"},
        {"[player4]\ndown = Backslash\n", [](auto &b) { return b.keys[3][1] == 49; }, "player 4 read"},
        {"[player5]\ndown = Tab\n", [](auto &b) { return b.keys[3][1] == 0; }, "no player 5"},
        {"[player1]\n" + long_line + "\n", [](auto &b) { return b.keys[0][4] == 0; }, "300-character line cut"},
        {"[player1]\n" + long_tail + "\n", [](auto &b) { return b.keys[0][5] == 43; }, "line after a long one"},
        {"[zapper]\nmouse = YES\ncrosshair = on\n",
         [](auto &b) { return b.zapper_mouse == 1 && b.zapper_crosshair == 0; }, "zapper truths"},
        {"[zapper]\nMouse = 0\ncrosshair = 1\n", [](auto &b) { return b.zapper_mouse == 0 && b.zapper_crosshair == 1; },
         "zapper digits"},
        {"[camera]\nzoom_in = F1\n",
         [](auto &b) { return b.camera[6] == 58 && b.camera_seen[6] && !b.camera_seen[0]; }, "camera marks"},
        {"[camera\nreset = F2\n", [](auto &b) { return b.camera[10] == 59; }, "header without ]"},
    };
    for (const Case &c : cases) EXPECT_TRUE(c.check(nes_read(c.text))) << c.what;
}

TEST(NesBindsFile, OldFileGainsTheCameraKeys) {
    ScratchDir dir("nesbinds");
    const std::string path = dir / "keybinds.ini";
    // Has no camera section at all. The comment and the single player key are there to show that
    // init adds to a file and does not rewrite it.
    const std::string old = "# mine\n[player1]\na = Space\n\n[zapper]\nmouse = false\n";
    spit(path, old);
    qui_nes_binds_init(path.c_str());
    const std::string now = slurp(path);
    // The old text must survive byte for byte at the start; what init adds comes after it.
    EXPECT_EQ(now.substr(0, old.size()), old);
    const QuiNesBinds back = nes_read(now);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(back.camera_seen[i]) << i;
    EXPECT_NE(now.find("look_up = Keypad 8\n"), std::string::npos);
    EXPECT_NE(now.find("zoom_out = Keypad -\n"), std::string::npos);
    EXPECT_EQ(qui_nes_binds_get(path.c_str(), 0, 4), 44);
    // Starting at 5 proves that both values are written. The mouse comes from the file, the
    // crosshair is missing there and gets its default 1.
    int32_t mouse = 5, cross = 5;
    qui_nes_zapper_get(path.c_str(), &mouse, &cross);
    EXPECT_EQ(mouse, 0);
    EXPECT_EQ(cross, 1);
    // Either output may be null when the caller does not want it.
    qui_nes_zapper_get(path.c_str(), nullptr, nullptr);

    // A file with every camera key is left as it was.
    const std::string full = slurp(kFixtures + "/nes_keybinds_default.ini");
    spit(path, full);
    qui_nes_binds_init(path.c_str());
    // Init adds only what is missing, so running it on a complete file, as each start does, must
    // not change a byte.
    EXPECT_EQ(slurp(path), full);
}

TEST(NesBindsFile, KeyByKeyWritesAndResets) {
    ScratchDir dir("nesbinds");
    const std::string path = dir / "keybinds.ini";
    qui_nes_binds_init(path.c_str());
    qui_nes_binds_set(path.c_str(), 0, 4, 44);
    // The line is replaced where it stands, directly under its header, and not added at the end of
    // the section. The reset further down finds it in the same place.
    EXPECT_NE(slurp(path).find("[player1]\na = Space\n"), std::string::npos);
    EXPECT_EQ(qui_nes_binds_get(path.c_str(), 0, 4), 44);

    qui_nes_binds_reset(path.c_str(), 2);
    const std::string after = slurp(path);
    // Player 3 has no default keys, so a reset writes None for all eight buttons, in button order.
    EXPECT_NE(after.find("[player3]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\n"
                         "start = None\nselect = None\n"),
              std::string::npos);
    qui_nes_binds_reset(path.c_str(), 0);
    EXPECT_EQ(qui_nes_binds_get(path.c_str(), 0, 4), 29);
    EXPECT_NE(slurp(path).find("[player1]\na = Z\n"), std::string::npos);

    qui_nes_camera_bind_set(path.c_str(), 3, 58);
    EXPECT_EQ(qui_nes_camera_bind_get(path.c_str(), 3), 58);
    EXPECT_NE(slurp(path).find("look_right = F1\n"), std::string::npos);
    qui_nes_camera_bind_reset(path.c_str());
    EXPECT_EQ(qui_nes_camera_bind_get(path.c_str(), 3), 94);
    EXPECT_NE(slurp(path).find("look_right = Keypad 6\n"), std::string::npos);

    // Players and buttons outside 0-3 and 0-7, and camera keys outside 0-11, must leave the file
    // untouched. Comparing the whole text also catches a stray section or line that the getters
    // would not show.
    const std::string before = slurp(path);
    qui_nes_binds_set(path.c_str(), 4, 0, 44);
    qui_nes_binds_set(path.c_str(), 0, 8, 44);
    qui_nes_binds_set(path.c_str(), -1, 0, 44);
    qui_nes_binds_reset(path.c_str(), 4);
    qui_nes_camera_bind_set(path.c_str(), 12, 44);
    qui_nes_camera_bind_set(path.c_str(), -1, 44);
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(qui_nes_binds_get(path.c_str(), 4, 0), 0);
    EXPECT_EQ(qui_nes_binds_get(path.c_str(), 0, 8), 0);
    EXPECT_EQ(qui_nes_camera_bind_get(path.c_str(), 12), 0);
    EXPECT_EQ(qui_nes_binds_get(path.c_str(), 0, 0), 82);
}

TEST(NesBindsFile, ZapperSectionReadsBackThroughTheRuntime) {
    ScratchDir dir("nesbinds");
    const std::string path = dir / "keybinds.ini";
    // The file does not exist in the first round, so the setter has to create it; the later rounds
    // replace its values. Any mouse value but 0 is stored as 1, so 7 reads back as 1.
    struct Case {
        int32_t mouse, crosshair;
    } cases[] = {{0, 1}, {7, 0}, {1, 1}};
    for (const Case &c : cases) {
        qui_nes_zapper_set(path.c_str(), c.mouse, c.crosshair);
        cyc_settings s;
        // The settings start from their defaults and the file is loaded over them, so each case
        // differs from another in at least one value that must come from the file.
        cyc_settings_default(&s);
        ASSERT_EQ(cyc_settings_load(&s, path.c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(s.zapper_mouse, c.mouse ? 1 : 0);
        EXPECT_EQ(s.zapper_crosshair, c.crosshair);
        EXPECT_EQ(s.zapper_keys, 3u);
        int32_t mouse = -1, cross = -1;
        qui_nes_zapper_get(path.c_str(), &mouse, &cross);
        EXPECT_EQ(mouse, c.mouse ? 1 : 0);
        EXPECT_EQ(cross, c.crosshair);
    }
}

// The generic table lives in memory for the whole process, so tests call this first to be
// independent of their order. Its players are 1-based, unlike those of the NES calls.
void reset_generic() {
    for (int p = 1; p <= 8; ++p) qarnui_keybinds_reset_player(p);
}

// Returns what init printed, which is how the tests tell a file that was loaded from one that was
// written and from a silent refusal. The flush moves text still held by stdio into the capture
// before it ends.
std::string generic_init(const std::string &path) {
    testing::internal::CaptureStdout();
    qarnui_keybinds_init(path.c_str());
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Hands back the printed text and puts the save's own result in ok, where 1 means written.
std::string generic_save(int *ok) {
    testing::internal::CaptureStdout();
    *ok = qarnui_keybinds_save();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(GenericKeybindsFile, DefaultsSavedLikeTheFixture) {
    ScratchDir dir("keybinds");
    reset_generic();
    const std::string path = dir / "keybinds.ini";
    // The argument is a path beside which keybinds.ini is placed, not the file to write. The first
    // init finds no file and writes one, the second finds it and loads it.
    EXPECT_EQ(generic_init(dir / "game.cfg"), "[Keybinds] Wrote " + path + "\n");
    EXPECT_EQ(slurp(path), slurp(kFixtures + "/generic_keybinds_default.ini"));
    EXPECT_EQ(generic_init(dir / "game.cfg"), "[Keybinds] Loaded " + path + "\n");
    int ok = 0;
    EXPECT_EQ(generic_save(&ok), "[Keybinds] Wrote " + path + "\n");
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(slurp(path), slurp(kFixtures + "/generic_keybinds_default.ini"));
}

TEST(GenericKeybindsFile, ReadAndWriteCases) {
    ScratchDir dir("keybinds");
    const std::string path = dir / "keybinds.ini";
    reset_generic();
    // The empty [player5] binds nothing, but the section is remembered and decides what the save
    // writes later.
    spit(path,
         "[player1]\n a = MOUSE3 \nb = mouse6\nl3 = enter\n[player9]\nx = Tab\n[player5]\n[Player2]\ny = Tab\n"
         "[player2]\nselect=\n");
    generic_init(path);
    EXPECT_EQ(qarnui_keybinds_get_button(1, 0), 515);
    // "mouse6" is no known name, so b is unbound rather than left at its default; the save then
    // writes None for it.
    EXPECT_EQ(qarnui_keybinds_get_button(1, 1), 0);
    EXPECT_EQ(qarnui_keybinds_get_button(1, 14), 40);
    EXPECT_EQ(qarnui_keybinds_get_button(1, 2), 22);  // not in the file: memory kept
    EXPECT_EQ(qarnui_keybinds_get_button(2, 3), 4);   // [Player2] is not a player section
    EXPECT_EQ(qarnui_keybinds_get_button(2, 7), 0);
    // 43 is Tab, the key under [player9]. The setter takes player 9 as player 1, so this makes
    // sure the reader does not do the same.
    for (int p = 1; p <= 8; ++p) EXPECT_NE(qarnui_keybinds_get_button(p, 2), 43) << p;  // [player9] ignored
    qarnui_keybinds_set_button(3, 8, 82);
    int ok = 0;
    generic_save(&ok);
    const std::string text = slurp(path);
    EXPECT_NE(text.find("[player1]\na       = Mouse3\nb       = None\n"), std::string::npos);
    EXPECT_NE(text.find("select  = Right Shift\n"), std::string::npos);
    EXPECT_NE(text.find("[player3]\na       = None\n"), std::string::npos);
    EXPECT_NE(text.find("up      = Up\n"), std::string::npos);
    // All 16 buttons of player 5 are unbound, and the section is saved only because the file had
    // one. Player 4 is just as empty but was never in the file, so it gets no section.
    std::string five = "[player5]\n";
    for (int b = 0; b < 16; ++b) {
        char line[32];
        std::snprintf(line, sizeof line, "%-7s = None\n", qarnui_keybinds_button_name(b));
        five += line;
    }
    EXPECT_NE(text.find(five + "\n"), std::string::npos);
    EXPECT_EQ(text.find("[player4]"), std::string::npos);
    EXPECT_EQ(text.find("[player9]"), std::string::npos);
    EXPECT_LT(text.find("[player3]"), text.find("[player5]"));

    // Init reads over memory: a key missing from the file keeps what memory held.
    qarnui_keybinds_set_button(1, 4, 58);
    spit(path, "[player1]\na = X\n");
    generic_init(path);
    EXPECT_EQ(qarnui_keybinds_get_button(1, 4), 58);
    EXPECT_EQ(qarnui_keybinds_get_button(1, 0), 27);
    generic_save(&ok);
    EXPECT_EQ(slurp(path).find("[player5]"), std::string::npos);  // the marks went with the init
}

TEST(GenericKeybindsFile, TableOperations) {
    reset_generic();
    EXPECT_EQ(qarnui_keybinds_button_count(), 16);
    EXPECT_STREQ(qarnui_keybinds_button_name(7), "select");
    EXPECT_STREQ(qarnui_keybinds_button_name(16), "?");
    EXPECT_STREQ(qarnui_keybinds_button_name(-1), "?");
    // An out-of-range player falls back to player 1, whereas an out-of-range button is ignored.
    // The table from qarnui_keybinds_get is 0-based, so player 1 is row 0.
    qarnui_keybinds_set_button(9, 3, 60);  // player 9 means player 1
    EXPECT_EQ(qarnui_keybinds_get()[0][3], 60);
    qarnui_keybinds_set_button(2, 16, 60);
    EXPECT_EQ(qarnui_keybinds_get_button(2, 16), 0);
    EXPECT_EQ(qarnui_keybinds_default_button(2, 13), 8);
    EXPECT_EQ(qarnui_keybinds_default_button(3, 0), 0);
    EXPECT_EQ(qarnui_keybinds_default_button(1, -1), 0);
    // Player 0 falls back to player 1 as well, which undoes the 60 set above and brings back the
    // default 4.
    qarnui_keybinds_reset_player(0);
    EXPECT_EQ(qarnui_keybinds_get_button(1, 3), 4);
}

TEST(GenericKeybindsFile, PathRule) {
    const std::string long_dir(600, 'd');
    struct Case {
        // Everything up to the last separator is kept, be it a slash or a backslash, and
        // keybinds.ini is put behind it. Without a separator, or without a path, the name stands
        // alone in the working folder.
        const char *in;
        std::string out;
    } cases[] = {
        {nullptr, "keybinds.ini"},       {"game.cfg", "keybinds.ini"},
        {"/a/b/c.cfg", "/a/b/keybinds.ini"}, {"C:\\g\\c.cfg", "C:\\g\\keybinds.ini"},
        {"a\\b/c.cfg", "a\\b/keybinds.ini"}, {"a/b\\c.cfg", "a/b\\keybinds.ini"},
        {"/", "/keybinds.ini"},
    };
    for (const Case &c : cases) EXPECT_EQ(qarnui_keybinds_path_for(c.in), c.out) << (c.in ? c.in : "null");
    // The limit is 511 characters. One "d" less, as below, gives 499 + 12 = 511 and is accepted; a
    // longer result falls back to the plain name instead of being cut.
    const std::string fits = std::string(499, 'd') + "/x";  // 500 + 12 = 512 characters: too long
    EXPECT_EQ(qarnui_keybinds_path_for(fits.c_str()), "keybinds.ini");
    const std::string just = std::string(498, 'd') + "/x";
    EXPECT_EQ(qarnui_keybinds_path_for(just.c_str()), std::string(498, 'd') + "/keybinds.ini");
    EXPECT_EQ(qarnui_keybinds_path_for((long_dir + "/").c_str()), "keybinds.ini");
}

TEST(GenericKeybindsFile, ReadPlayerOverAKeyboardState) {
    reset_generic();
    uint8_t state[512] = {};
    // Four keys are down but only three bits come back, as l2 has no bit in the result.
    for (int sc : {27, 82, 229, 20}) state[sc] = 1;  // X (a), Up, Right Shift (select), Q (l2)
    EXPECT_EQ(qarnui_keybinds_read_player(state, 1), (1u << 3) | (1u << 7) | (1u << 9));
    EXPECT_EQ(qarnui_keybinds_read_player(state, 3), 0u);
    EXPECT_EQ(qarnui_keybinds_read_player(nullptr, 1), 0u);
    // 511 is the last index of the state array and must still be read. 515 and -5 lie outside it
    // and must be skipped before the array is touched.
    qarnui_keybinds_set_button(3, 11, 511);
    qarnui_keybinds_set_button(3, 5, 515);  // a mouse button sets no bit
    qarnui_keybinds_set_button(3, 1, -5);
    // Unbound buttons hold 0, so state[0] is set to show that they do not count as pressed. Button
    // 11 gives bit 4: the bit order is not that of the button table.
    state[511] = state[0] = 1;
    EXPECT_EQ(qarnui_keybinds_read_player(state, 3), 1u << 4);
    std::memset(state, 1, sizeof state);
    // With every key down, the 12 lowest bits are set and nothing above them; the last four
    // buttons never show.
    EXPECT_EQ(qarnui_keybinds_read_player(state, 2), 0xFFFu);
}

TEST(GenericKeybindsFile, SaveOverAFolderFailsCleanly) {
    ScratchDir dir("keybinds");
    reset_generic();
    const std::string target = dir / "keybinds.ini";
    // A folder under the file's name can be neither read as a file nor replaced by one.
    std::filesystem::create_directory(target);
    const std::string out = generic_init(dir / "x.cfg");
    EXPECT_EQ(out, "");
    // Starts at 1 so that the 0 checked below has to come from the save.
    int ok = 1;
    EXPECT_EQ(generic_save(&ok), "");
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    int entries = 0;
    // Counts whatever lies next to the folder: a failed save may not leave a partly written file
    // behind.
    for (const auto &e : std::filesystem::directory_iterator(dir.path)) entries += e.path() != target;
    EXPECT_EQ(entries, 0);
}

// Runs fn as an unprivileged user when the suite runs as root, so that a
// file of mode 0200 cannot be read.
int as_unprivileged(const std::function<int()> &fn) {
    // The group has to change first, because after setuid the process no longer has the right to
    // change it. The switch cannot be undone, so this may only run in a child process. Exit code
    // 90 stands for a failed switch.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
    return fn();
}

TEST(BindsFilesUnreadable, BothInitsKeepAFileTheyCannotRead) {
    ScratchDir dir("binds-unread");
    // Open to everyone, so the unprivileged child could create or replace files here. If the file
    // survives, it is because the inits left it alone and not because the folder stopped them.
    chmod(dir.path.c_str(), 0777);
    const std::string path = dir / "keybinds.ini";
    const std::string mine = "[player1]\na = Space\n";
    spit(path, mine);
    chmod(path.c_str(), 0200);
    // The child reports through its exit code: 90 and 91 mean the conditions for the test were not
    // met, 1 a wrong NES value, 2 a wrong generic one.
    const ChildExit r = run_timed(
        [&] {
            return as_unprivileged([&] {
                if (std::FILE *f = std::fopen(path.c_str(), "rb")) {  // the test needs an unreadable file
                    std::fclose(f);
                    return 91;
                }
                qui_nes_binds_init(path.c_str());
                // The file says Space, 44. Getting the defaults 29 and 96 shows that it was not
                // read and that the getters still answer.
                if (qui_nes_binds_get(path.c_str(), 0, 4) != 29 || qui_nes_camera_bind_get(path.c_str(), 0) != 96)
                    return 1;
                reset_generic();
                // 58 differs from both the default and the file's key, so finding it afterwards
                // shows that the failed init changed nothing in memory.
                qarnui_keybinds_set_button(1, 0, 58);
                qarnui_keybinds_init(path.c_str());
                if (qarnui_keybinds_get_button(1, 0) != 58) return 2;
                return 0;
            });
        },
        dir / "out.txt", dir / "out.txt", 20);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "");  // neither "Loaded" nor "Wrote"
    EXPECT_EQ(slurp(path), mine);
    int entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path)) entries += e.path().filename() != "out.txt";
    // Only keybinds.ini may remain beside the child's output; a second entry would be a leftover
    // from a write.
    EXPECT_EQ(entries, 1);
}

}  // namespace
