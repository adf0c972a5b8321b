// The ZAD keyboard table in keybinds.ini: the default file against a
// hand-written fixture, the reader's names, aliases and sections, the
// replacement of files without a layout, the slot rules, profile files, the
// key-by-key writes of host defaults, the two adapters, and files it must
// not write over.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/consoles/zad_binds.h"
#include "launcher/consoles/zad_kb_profile.h"
#include "tests/launcher/consoles/console_test_util.h"

namespace {

// Checks the keyboard table kept in keybinds.ini through its C functions, comparing key codes in
// memory with the text on disk. Players count from 0 in calls and from 1 in section names, and
// slot 0 is the primary key, slot 1 the alternate. Codes are SDL scancodes, with 0 for no key and
// numbers such as 514 for mouse buttons. A change is written out at once. Host defaults carry no
// path and stay in force for later loads, so tests that set them in this process drop them again.
int32_t key(const std::string &path, int player, int input, int slot = 0) {
    return qui_zad_binds_get_slot(path.c_str(), player, input, slot);
}

TEST(ZadBindsGolden, MissingFileIsWrittenAtDefaults) {
    ScratchDir dir("zadbinds");
    const std::string path = dir / "keybinds.ini";
    qui_zad_binds_init(path.c_str());
    EXPECT_EQ(slurp(path), fixture("zad_keybinds_default.ini"));
    // Player index 4 is [player5], whose select is the right Shift key, 229. The first player's
    // rs_up has no default key and reads 0.
    EXPECT_EQ(key(path, 4, 15), 229);
    EXPECT_EQ(key(path, 0, 20), 0);
    EXPECT_EQ(qui_zad_binds_is_default(path.c_str(), 3), 1);
}

TEST(ZadBindsRead, FilesWithoutALayoutAreReplaced) {
    // These ten inputs alone do not make a layout, however many of them are bound. A bound cross
    // does, as the tests below show by keeping files that have one.
    const std::string uncounted =
        "[player1]\nup = W\ndown = S\nleft = A\nright = D\nl2 = 1\nr2 = 2\nl3 = 3\nr3 = 4\nstart = 5\nselect = 6\n";
    // The other texts fail for different reasons: no content, a section number past the five
    // players, and a key outside any section.
    for (const std::string &text : {std::string(), uncounted, std::string("[player9]\ncross = Q\n"),
                                    std::string("cross = Q\n")}) {
        ScratchDir dir("zadbinds");
        const std::string path = dir / "keybinds.ini";
        spit(path, text);
        qui_zad_binds_init(path.c_str());
        EXPECT_EQ(slurp(path), fixture("zad_keybinds_default.ini")) << text;
        // 82 is the default Up key; the W in the second text would have given 26.
        EXPECT_EQ(key(path, 0, 0), 82) << text;
    }
}

TEST(ZadBindsRead, NamesAliasesAndSections) {
    ScratchDir dir("zadbinds");
    const std::string path = dir / "keybinds.ini";
    // Mixes what the reader accepts with what it skips. Input and key names ignore case and outer
    // blanks, and aliases such as enter, esc, lalt and rmb are known. Section names are
    // case-sensitive, unlike those of the pad store.
    const std::string text =
        "; mine\n[player1]\n  CROSS = Return, Space  \nstart = enter\nsquare = mouse2\ncircle = lalt, rmb\n"
        "triangle = nonsense\nl1 = None, Q\nfoo = W\nr1\n[player6]\ncross = Q\n[Player1]\nup = Q\n"
        "[player2]\nup = escape\nup = esc , tab\n";
    spit(path, text);
    qui_zad_binds_init(path.c_str());
    EXPECT_EQ(slurp(path), text);  // counted lines: not rewritten
    // An unknown key name leaves no key (triangle 0), whereas a line without "=" leaves the
    // default (r1 26). Of player 2's two up lines the last wins, giving 41 and 43. Return sits on
    // both cross and start, since one key may serve two inputs. Players and inputs out of range
    // read as 0.
    struct Case {
        int player, input, slot;
        int32_t code;
    } cases[] = {
        {0, 6, 0, 40},  {0, 6, 1, 44},  {0, 14, 0, 40}, {0, 7, 0, 514}, {0, 5, 0, 226},
        {0, 5, 1, 515}, {0, 4, 0, 0},   {0, 8, 0, 0},   {0, 8, 1, 20},  {0, 0, 0, 82},  // [Player1] ignored
        {0, 10, 0, 26}, {1, 0, 0, 41},  {1, 0, 1, 43},  {1, 6, 0, 27},  {5, 0, 0, 0},   {0, 24, 0, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(key(path, c.player, c.input, c.slot), c.code) << c.player << " " << c.input;
    // Written back by name.
    qui_zad_binds_save(path.c_str());
    const std::string out = slurp(path);
    EXPECT_NE(out.find("[player1]\nup        = Up\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cross     = Return, Space\n"), std::string::npos);
    EXPECT_NE(out.find("square    = Mouse2\n"), std::string::npos);
    EXPECT_NE(out.find("circle    = Left Alt, Mouse3\n"), std::string::npos);
    EXPECT_NE(out.find("l1        = None, Q\n"), std::string::npos);
    EXPECT_EQ(out.find("; mine"), std::string::npos);  // a whole-file format
}

// Player 2 has lines for all 24 inputs but no primary key in them, which would leave the pad
// unusable without alternates. The reader fills in the default primaries in memory only, and
// player 1's Q is not affected.
TEST(ZadBindsRead, APlayerWithoutPrimariesGetsTheDefaultsWithoutAWrite) {
    ScratchDir dir("zadbinds");
    const std::string path = dir / "keybinds.ini";
    std::string text = "[player1]\ncross = Q\n[player2]\n";
    for (const char *input : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2",
                              "r1", "r2", "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right",
                              "rs_up", "rs_down", "rs_left", "rs_right"})
        text += std::string(input) + " = None, F1\n";
    spit(path, text);
    qui_zad_binds_init(path.c_str());
    EXPECT_EQ(slurp(path), text);
    EXPECT_EQ(key(path, 1, 6), 27);
    EXPECT_EQ(key(path, 1, 6, 1), 58);  // alternates untouched
    EXPECT_EQ(key(path, 0, 6), 20);
}

TEST(ZadBindsSet, SlotRules) {
    ScratchDir dir("zadbinds");
    const std::string path = dir / "keybinds.ini";
    const char *p = path.c_str();
    // A key cannot sit in both slots of one input: putting S in the alternate takes it out of the
    // primary. The plain set further down writes the primary and does the same the other way
    // round.
    qui_zad_binds_set_slot(p, 0, 5, 1, 22);  // circle's primary is S (22)
    EXPECT_EQ(key(path, 0, 5, 0), 0);
    EXPECT_EQ(key(path, 0, 5, 1), 22);
    qui_zad_binds_set(p, 0, 5, 22);  // back to the primary clears the alternate
    EXPECT_EQ(key(path, 0, 5, 0), 22);
    EXPECT_EQ(key(path, 0, 5, 1), 0);
    qui_zad_binds_set_slot(p, 0, 5, 1, 4);  // triangle's key may sit on circle too
    EXPECT_EQ(key(path, 0, 4, 0), 4);
    EXPECT_EQ(key(path, 0, 5, 1), 4);
    qui_zad_binds_set_slot(p, 0, 5, 7, 0);  // any other slot is the primary; 0 clears nothing else
    EXPECT_EQ(key(path, 0, 5, 0), 0);
    EXPECT_EQ(key(path, 0, 5, 1), 4);
    EXPECT_NE(slurp(path).find("circle    = None, A\n"), std::string::npos);
    EXPECT_EQ(qui_zad_binds_is_default(p, 0), 0);
    // Player 5 and input -1 are out of range and must change nothing. The fixture comparison after
    // the reset of player 0 would show a stray change to another player.
    qui_zad_binds_set(p, 5, 0, 1);
    qui_zad_binds_set(p, 0, -1, 1);
    qui_zad_binds_reset(p, 0);
    EXPECT_EQ(qui_zad_binds_is_default(p, 0), 1);
    EXPECT_EQ(slurp(path), fixture("zad_keybinds_default.ini"));
    // The built-in layout has no alternates, so slot 1 is 0 for each input.
    for (int input = 0; input < 24; ++input) EXPECT_EQ(qui_zad_binds_default_key(2, input, 1), 0);
    EXPECT_EQ(qui_zad_binds_default_key(2, 6, 0), 27);
    EXPECT_EQ(qui_zad_binds_default_key(5, 6, 0), 0);
}

// A profile holds one player's keys under [player1], whoever saved it. Loading looks for the
// target player's own section first and then for [player1], so one player's profile can be given
// to another.
TEST(ZadBindsProfiles, SaveLoadAndMatch) {
    ScratchDir dir("zadbinds");
    const std::string path = dir / "keybinds.ini";
    const char *p = path.c_str();
    qui_zad_binds_set_slot(p, 1, 6, 1, 44);
    const std::string profile = dir / "Mine.ini";
    ASSERT_EQ(qui_zad_binds_save_profile(p, 1, profile.c_str()), 1);
    const std::string saved = slurp(profile);
    EXPECT_EQ(saved.rfind("# psxqarn keyboard profile: one player's keys (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(saved.find("\n\n[player1]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(saved.find("cross     = X, Space\n"), std::string::npos);
    // An empty path and a folder that does not exist both make the save report 0.
    EXPECT_EQ(qui_zad_binds_save_profile(p, 1, ""), 0);
    EXPECT_EQ(qui_zad_binds_save_profile(p, 1, (dir / "no/such/folder.ini").c_str()), 0);
    EXPECT_EQ(qui_zad_binds_matches_profile(p, 1, profile.c_str()), 1);
    EXPECT_EQ(qui_zad_binds_matches_profile(p, 0, profile.c_str()), 0);  // [player1] serves player 1 too
    ASSERT_EQ(qui_zad_binds_load_profile(p, 3, profile.c_str()), 1);
    EXPECT_EQ(key(path, 3, 6, 1), 44);
    EXPECT_EQ(qui_zad_binds_matches_profile(p, 3, profile.c_str()), 1);
    // The profile's [player1] keys must land in the section of the player they were loaded for,
    // here index 3.
    EXPECT_NE(slurp(path).find("[player4]\nup        = Up\ndown      = Down\nleft      = Left\nright     = Right\n"
                               "triangle  = A\ncircle    = S\ncross     = X, Space\n"),
              std::string::npos);
    // Missing inputs take the player's defaults; a section of the player
    // wins over [player1]; a profile without counted lines is not loaded.
    const std::string partial = dir / "Partial.ini";
    // For index 2 the [player3] section is used alone: square becomes K (14), and cross falls back
    // to the default X (27) without taking Q from [player1].
    spit(partial, "[player1]\ncross = Q\n[player3]\nsquare = K\n");
    ASSERT_EQ(qui_zad_binds_load_profile(p, 2, partial.c_str()), 1);
    EXPECT_EQ(key(path, 2, 7), 14);
    EXPECT_EQ(key(path, 2, 6), 27);
    EXPECT_EQ(key(path, 3, 6, 1), 44);
    const std::string dpad = dir / "Dpad.ini";
    // Up is not a counted line, so this profile is refused and the table keeps 82 for up.
    spit(dpad, "[player1]\nup = K\n");
    EXPECT_EQ(qui_zad_binds_load_profile(p, 0, dpad.c_str()), 0);
    EXPECT_EQ(key(path, 0, 0), 82);
    EXPECT_EQ(qui_zad_binds_load_profile(p, 0, (dir / "absent.ini").c_str()), 0);
    const std::string other = dir / "Other.ini";
    // Neither the player's own section nor [player1] is present, so there is nothing to load or to
    // match against for index 0.
    spit(other, "[player2]\ncross = Q\n");
    EXPECT_EQ(qui_zad_binds_load_profile(p, 0, other.c_str()), 0);
    EXPECT_EQ(qui_zad_binds_matches_profile(p, 0, other.c_str()), 0);
}

// With host defaults the file belongs to the runtime as well, so a write goes key by key and
// leaves foreign lines, the header and other players' sections where they are.
TEST(ZadBindsHostDefaults, OnlyTheHostPlayersKeysAreWritten) {
    ScratchDir dir("zadbinds");
    const std::string path = dir / "keybinds.ini";
    int32_t rows[2][24] = {};
    // Input i gets code 30 + i, so a value read later shows its origin: 31 for down can only be
    // the host's, while 81 is the ZAD default.
    for (int i = 0; i < 24; ++i) rows[0][i] = rows[1][i] = 30 + i;
    rows[1][0] = 600;  // out of range: none
    const std::string text = "# the runtime's own header\n[player1]\nup = Q\n[player3]\nup = Z\n[other]\nx = 1\n";
    spit(path, text);
    // The defaults must be in place before the first read of the path, because they fill the
    // inputs the file does not name.
    qui_zad_binds_host_defaults(&rows[0][0], 2);
    const char *p = path.c_str();
    EXPECT_EQ(key(path, 0, 0), 20);  // read from the file
    EXPECT_EQ(key(path, 0, 1), 31);  // the host default
    EXPECT_EQ(key(path, 1, 0), 0);
    EXPECT_EQ(key(path, 2, 0), 29);  // players past the host's: the file, else the ZAD defaults
    EXPECT_EQ(key(path, 2, 1), 81);
    EXPECT_EQ(slurp(path), text);  // nothing written at load
    EXPECT_EQ(qui_zad_binds_default_key(1, 3, 0), 33);
    EXPECT_EQ(qui_zad_binds_default_key(2, 3, 0), 79);
    // Changing one key writes the missing keys of both host players too. Down of player 1 appears
    // as 2, the name of code 31, and the out-of-range code of player 2's up appears as None.
    qui_zad_binds_set(p, 0, 6, 44);
    const std::string out = slurp(path);
    EXPECT_EQ(out.rfind("# the runtime's own header\n[player1]\nup = Q\ndown = 2\n", 0), 0u) << out;
    EXPECT_NE(out.find("cross = Space\n"), std::string::npos);
    EXPECT_NE(out.find("[player2]\nup = None\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[player3]\nup = Z\n[other]\nx = 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[player4]"), std::string::npos);
    EXPECT_EQ(out.find("RODArir"), std::string::npos);
    EXPECT_EQ(qui_zad_binds_check_saved(p), 1);
    // Dropping the host defaults reads the file again, as the ZAD's own.
    qui_zad_binds_host_defaults(nullptr, 2);
    // 31 now comes from the "down = 2" line the set wrote for player 2, no longer from the host
    // rows; the default reported below is 81 again.
    EXPECT_EQ(key(path, 1, 1), 31);
    EXPECT_EQ(qui_zad_binds_default_key(1, 1, 0), 81);
}

// With host defaults, a key set reads back at the next start (in a child
// process) from a file that names it twice, holds its section twice, or a
// [Player1] (no section to the reader) before [player1].
TEST(ZadBindsHostDefaults, AKeySetReadsBackWhateverTheFileHeld) {
    const struct {
        // The kept text must still be in the file after the set. An empty one is found in any
        // text, so the first two rows only check the key read back.
        const char *name, *text, *kept;
    } cases[] = {
        {"key twice", "[player1]\nup = Up\nup = Up\n", ""},
        {"section twice", "[player1]\nup = Up\n[player1]\nup = Up\n", ""},
        {"[Player1] before [player1]", "[Player1]\nup = Up\n[player1]\nup = Up\n", "[Player1]\nup = Up\n"},
    };
    int32_t rows[24] = {};
    for (int i = 0; i < 24; ++i) rows[i] = 30 + i;
    for (const auto &c : cases) {
        ScratchDir dir("zadbinds");
        const std::string path = dir / "keybinds.ini";
        spit(path, c.text);
        qui_zad_binds_host_defaults(rows, 1);
        // Code 20 is neither the file's Up (82) nor a host default (30 to 53), so reading it back
        // proves the set reached the line that counts.
        qui_zad_binds_set(path.c_str(), 0, 0, 20);  // Q
        const std::string got = child_stream(1, [&] {
            // Sets the defaults again as a new start would, before the first question, so that the
            // answer depends on the file.
            qui_zad_binds_host_defaults(rows, 1);
            std::printf("%d", key(path, 0, 0));
            // Output to a pipe is buffered, and would be lost if the child ended without running
            // the usual exit steps.
            std::fflush(stdout);
        });
        EXPECT_EQ(got, "20") << c.name << "\n" << slurp(path);
        EXPECT_NE(slurp(path).find(c.kept), std::string::npos) << c.name << "\n" << slurp(path);
    }
    // Without this, later tests in the same process would load their files with these host rows.
    qui_zad_binds_host_defaults(nullptr, 0);
}

TEST(ZadBindsCheckSaved, ComparesTheFileWithTheTable) {
    ScratchDir dir("zadbinds");
    const std::string path = dir / "keybinds.ini";
    const char *p = path.c_str();
    qui_zad_binds_init(p);
    EXPECT_EQ(qui_zad_binds_check_saved(p), 1);
    std::string text = slurp(path);
    // Cutting at the last rs_right removes the final input of the last player. One missing line is
    // enough for the check to answer 0.
    spit(path, text.substr(0, text.rfind("rs_right")));  // player 5 misses an input
    EXPECT_EQ(qui_zad_binds_check_saved(p), 0);
    spit(path, text);
    // The set also writes the file, so the old text is put back afterwards. Table and file then
    // differ only in an alternate, and the check still answers 1.
    qui_zad_binds_set_slot(p, 0, 0, 1, 26);  // alternates do not count
    spit(path, text);
    EXPECT_EQ(qui_zad_binds_check_saved(p), 1);
}

// Names are matched without regard to case, and "psx" gives the very same record as "zad". The ps2
// record shares the table's shape and functions but has no profile folder of its own, so its
// folder fields are null and callers must allow for that.
TEST(ZadKbAdapter, TheTwoRecords) {
    const KbProfileAdapter *zad = qui_zad_kb_adapter("zad");
    const KbProfileAdapter *ps2 = qui_zad_kb_adapter("ps2");
    ASSERT_NE(zad, nullptr);
    ASSERT_NE(ps2, nullptr);
    EXPECT_EQ(qui_zad_kb_adapter("psx"), zad);
    EXPECT_EQ(qui_zad_kb_adapter("ZAD"), zad);
    EXPECT_EQ(qui_zad_kb_adapter("nes"), nullptr);
    EXPECT_EQ(qui_zad_kb_adapter(nullptr), nullptr);
    EXPECT_STREQ(zad->id, "zad");
    EXPECT_STREQ(zad->folder_env, "RODARIR_KEYBOARD_PROFILES_DIR");
    EXPECT_STREQ(zad->folder, "rodarir/keyboard-profiles");
    EXPECT_STREQ(ps2->id, "ps2");
    EXPECT_EQ(ps2->folder_env, nullptr);
    EXPECT_EQ(ps2->folder, nullptr);
    for (const KbProfileAdapter *a : {zad, ps2}) {
        EXPECT_EQ(a->own, nullptr);
        EXPECT_EQ(a->players, 5);
        EXPECT_EQ(a->buttons, 24);
        EXPECT_EQ(a->slots, 2);
        // Names stand at their input numbers, so the order has to agree with the table's.
        EXPECT_STREQ(a->key_names[4], "triangle");
        EXPECT_STREQ(a->key_names[23], "rs_right");
        EXPECT_TRUE(a->get && a->default_key && a->apply && a->reset && a->save_file && a->load_file &&
                    a->matches_file && a->is_default);
    }
}

TEST(ZadKbAdapter, CallbacksReachTheTable) {
    ScratchDir dir("zadbinds");
    const std::string path = dir / "keybinds.ini";
    const char *p = path.c_str();
    const KbProfileAdapter *a = qui_zad_kb_adapter("ps2");
    // Two entries for each input: the primary at 2 * i and the alternate at 2 * i + 1. Circle is
    // input 5 and so uses 10 and 11, and cross uses 12 and 13.
    int32_t keys[48];
    for (int i = 0; i < 24; ++i) {
        keys[2 * i] = a->default_key(a, 1, i, 0);
        keys[2 * i + 1] = 0;
    }
    // Circle's keys swap places (S primary -> alternate, D alternate -> primary).
    qui_zad_binds_set_slot(p, 1, 5, 1, 7);
    keys[10] = 7;
    keys[11] = 22;
    a->apply(a, p, 1, keys);
    EXPECT_EQ(a->get(a, p, 1, 5, 0), 7);
    EXPECT_EQ(a->get(a, p, 1, 5, 1), 22);
    EXPECT_NE(slurp(path).find("[player2]\nup        = Up\ndown      = Down\nleft      = Left\nright     = Right\n"
                               "triangle  = A\ncircle    = D, S\n"),
              std::string::npos);
    EXPECT_EQ(a->is_default(a, p, 1), 0);
    // The same key in both slots: the alternate is set last and takes it
    // from the primary, as the call order (alternate none, primary,
    // alternate) has it.
    keys[12] = keys[13] = 9;
    a->apply(a, p, 1, keys);
    EXPECT_EQ(a->get(a, p, 1, 6, 0), 0);
    EXPECT_EQ(a->get(a, p, 1, 6, 1), 9);
    // Puts cross back to X without an alternate, so only circle differs from the defaults in the
    // saved profile.
    keys[12] = 27;
    keys[13] = 0;
    a->apply(a, p, 1, keys);
    const std::string profile = dir / "P.ini";
    EXPECT_EQ(a->save_file(a, p, 1, profile.c_str()), 1);
    EXPECT_EQ(a->matches_file(a, p, 1, profile.c_str()), 1);
    // The reset comes between save and load, so the 22 found at the end must have come from the
    // profile.
    a->reset(a, p, 1);
    EXPECT_EQ(a->is_default(a, p, 1), 1);
    EXPECT_EQ(a->load_file(a, p, 1, profile.c_str()), 1);
    EXPECT_EQ(a->get(a, p, 1, 5, 1), 22);
}

// Cross must answer 27, the default, because the Q in the file could not be read. Both a set and a
// reset are tried, as each would normally write; 2 is returned if the set key did not stay in
// memory.
TEST(ZadBindsMends, UnreadableFileIsNeverWritten) {
    expect_unreadable_file_kept("keybinds.ini", "[player1]\ncross = Q\n", [](const std::string &path) {
        const char *p = path.c_str();
        if (qui_zad_binds_get(p, 0, 6) != 27) return 1;  // defaults in memory
        qui_zad_binds_set(p, 0, 6, 44);
        qui_zad_binds_reset(p, 1);
        return qui_zad_binds_get(p, 0, 6) == 44 ? 0 : 2;
    });
}

TEST(ZadBindsMends, UnreadableFileWithHostDefaults) {
    expect_unreadable_file_kept("keybinds.ini", "[player1]\ncross = Q\n", [](const std::string &path) {
        // Only the first entry is given, so the other 23 are 0 and mean no key. Up must then
        // answer 4 from the host row.
        const int32_t rows[24] = {4};
        qui_zad_binds_host_defaults(rows, 1);
        qui_zad_binds_set(path.c_str(), 0, 6, 44);
        return qui_zad_binds_get(path.c_str(), 0, 0) == 4 ? 0 : 1;
    });
}

// The set key and the untouched default of circle (22) both have to be answered from memory when a
// folder has the file's name.
TEST(ZadBindsMends, AFolderInTheFilesPlace) {
    expect_folder_left_alone("keybinds.ini", [](const std::string &path) {
        qui_zad_binds_set(path.c_str(), 0, 6, 44);
        EXPECT_EQ(qui_zad_binds_get(path.c_str(), 0, 6), 44);
        EXPECT_EQ(qui_zad_binds_get(path.c_str(), 0, 5), 22);
    });
}

}  // namespace
