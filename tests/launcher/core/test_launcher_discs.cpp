// Disc sets and disc verification on a PS1 description of the tests' own:
// the set following the chosen file, sibling autofill, disc selection with
// the start-from list, SBI pairing, the default and the game's verdicts, the
// serial warning with its reveal, and the path key and stem.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/launcher/core/launcher_disc_fixture.h"

namespace {

// Each case starts from a fresh model with the first disc selected and feeds it one path. Either
// the path is recognised as one of the set's discs and the selection moves with no override
// stored, or it is not recognised and becomes the override of the selected disc.
TEST_F(DiscFixture, ChosenFileSelectsItsDiscOrReplacesTheSelectedOne) {
    struct Case {
        const char *what;
        std::vector<std::string> discs;
        std::string chosen;
        int selected;        // disc index afterwards
        int override_of;     // the disc whose override holds the chosen path, -1 none
    };
    const std::string base = dir.path;
    // "/GAME (disc 2).BIN" and "Game (Disc 2).cue" reduce to the same key once case and extension
    // are dropped, so index 1 is selected. "/elsewhere/game (disc 2).iso" differs in folder, but
    // its stem belongs to one disc only, which is enough. With a/game.cue and b/game.cue the stem
    // "game" fits both discs, so neither is picked and the path replaces disc 0.
    const Case cases[] = {
        {"second disc by key: other extension and case", {"Game (Disc 1).cue", "Game (Disc 2).cue"},
         base + "/GAME (disc 2).BIN", 1, -1},
        {"second disc by its own path", {"Game (Disc 1).cue", "Game (Disc 2).cue"}, base + "/Game (Disc 2).cue", 1,
         -1},
        {"by the one disc with that stem", {"Game (Disc 1).cue", "Game (Disc 2).cue"}, "/elsewhere/game (disc 2).iso",
         1, -1},
        {"unrelated file replaces the selected disc", {"Game (Disc 1).cue", "Game (Disc 2).cue"},
         base + "/Other.iso", 0, 0},
        {"discs sharing a stem capture nothing", {"a/game.cue", "b/game.cue"}, "/c/GAME.bin", 0, 0},
    };
    // The last case names its discs in a/ and b/, so both folders are made before the loop.
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        discs(c.discs);
        LauncherModel &m = init();
        ASSERT_EQ(launcher_model_disc_count(&m), 2);
        EXPECT_EQ(launcher_model_disc_selected(&m), 0);
        launcher_model_set_rom(&m, c.chosen.c_str());
        EXPECT_EQ(launcher_model_disc_selected(&m), c.selected);
        // The model's selection counts from 0, the saved setting from 1: index 1 is stored as 2.
        EXPECT_EQ(m.settings.selected_disc, c.selected + 1);
        // An override holds the chosen path exactly as given, not its lowercased key, and the
        // other disc's override must stay empty.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(std::string(m.disc_paths[i]), i == c.override_of ? c.chosen : "") << "disc " << i;
    }
}

TEST_F(DiscFixture, AccessorsAndSavedSelection) {
    discs({"One.cue", "Two.cue", "Three.cue"});
    rows[1].label = "Second disc";
    // A row with number 0 takes its number from its position, so index 2 reports disc 3 below.
    rows[2].number = 0;
    QarnLauncherCSettings s{};
    s.selected_disc = 9;  // out of range: the last disc
    // The model is initialised directly here because the test has to pass in saved settings.
    launcher_model_init(model.get(), &s, &game, nullptr);
    LauncherModel &m = *model;
    EXPECT_EQ(launcher_model_disc_selected(&m), 2);
    EXPECT_STREQ(launcher_model_disc_label(&m, 0), "Disc 1");
    EXPECT_STREQ(launcher_model_disc_label(&m, 1), "Second disc");
    EXPECT_EQ(launcher_model_disc_number(&m, 2), 3);
    EXPECT_STREQ(launcher_model_disc_suggested_name(&m, 1), "Two.cue");
    // Index 3 is one past the last disc and gives an empty string, not null.
    EXPECT_STREQ(launcher_model_disc_path(&m, 3), "");
    EXPECT_TRUE(launcher_model_disc_ready(&m, 0));
    // The override points to a file that does not exist, so disc 0 stops being ready and the ready
    // count drops from three to two.
    launcher_model_set_disc_path(&m, 0, "/nowhere/one.cue");
    EXPECT_FALSE(launcher_model_disc_ready(&m, 0));
    EXPECT_EQ(launcher_model_discs_ready_count(&m), 2);
    EXPECT_EQ(launcher_model_disc_selected(nullptr), -1);
    EXPECT_STREQ(launcher_model_disc_label(nullptr, 0), "");

    // A description without rows has no set.
    game.discs = nullptr;
    game.disc_count = 0;
    LauncherModel &none = init();
    EXPECT_EQ(launcher_model_disc_selected(&none), -1);
    EXPECT_EQ(launcher_model_disc_number(&none, 0), 0);
}

// Autofill builds the second disc's file name from the first one's by changing the disc number,
// and takes it only if that file exists. The rest of the name, with its case and spacing, is kept.
TEST_F(DiscFixture, AutofillFollowsTheSourceNumber) {
    struct Case {
        const char *what;
        std::vector<std::string> rows;     // disc 1 exists, disc 2 does not
        std::vector<std::string> present;  // other files in the folder
        int filled;
        std::string disc2;                 // expected override of disc 2
    };
    // "saga cd1.cue" leads to "saga cd2.cue". In "saga disc 10.cue" the 1 is part of a longer
    // number; "saga disc 20.cue" is present so that blindly swapping the digit would find a file
    // and fail the case.
    const Case cases[] = {
        {"capitals and a space kept", {"Saga DISC 1.cue", "saga-missing.cue"}, {"Saga DISC 2.cue"}, 1,
         "Saga DISC 2.cue"},
        {"no separator", {"saga cd1.cue", "saga-missing.cue"}, {"saga cd2.cue"}, 1, "saga cd2.cue"},
        {"disc 10 is not disc 1", {"saga disc 10.cue", "saga-missing.cue"}, {"saga disc 20.cue"}, 0, ""},
        {"sibling file absent", {"saga disc 1.cue", "saga-missing.cue"}, {}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder. In a shared one, a file system that ignores case would
        // find the first case's "Saga DISC 2.cue" when the last case expects no sibling.
        ScratchDir sub("autofill");
        discs({sub / c.rows[0], sub / c.rows[1]}, false);
        // Only the first row's file is written, which leaves the second row pointing at nothing
        // and open to being filled.
        spit(sub / c.rows[0], "disc 1");
        for (const std::string &p : c.present) spit(sub / p, "sibling");
        LauncherModel &m = init();
        EXPECT_EQ(launcher_model_autofill_sibling_discs(&m), c.filled);
        EXPECT_EQ(std::string(m.disc_paths[1]), c.disc2.empty() ? "" : sub / c.disc2);
    }
    // A set of one disc has no sibling to fill.
    discs({"only.cue"});
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&init()), 0);
}

TEST_F(DiscFixture, SelectingDiscsAndTheStartEntry) {
    game.disc_check = disc_check_double;
    discs({"Game (Disc 1).cue", "Game (Disc 2).cue"});
    LauncherModel &m = init(disc_paths[0].c_str());
    // The count is taken after init, so checks run while the model was set up do not matter. An
    // unchanged count then shows that a call did no work.
    const size_t checks = g_disc_check.paths.size();
    launcher_model_select_disc(&m, 0);  // already selected: nothing
    EXPECT_EQ(g_disc_check.paths.size(), checks);
    // Index 5 is outside the set of two and is ignored without a check.
    launcher_model_select_disc(&m, 5);
    EXPECT_EQ(g_disc_check.paths.size(), checks);

    // Moving to the second disc drops the start entry only when it is of kind 1 and names another
    // disc. An entry for disc 2, one with disc 0 and one of kind 2 all stay selected; -1 means no
    // entry is selected.
    struct Case {
        int entry_disc;
        int kind;
        int selected_after;
    } cases[] = {{1, 1, -1}, {2, 1, 0}, {0, 1, 0}, {1, 2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "entry disc " << c.entry_disc << " kind " << c.kind);
        LauncherModel &mm = init(disc_paths[0].c_str());
        // The start list is filled by hand after init, with its single entry selected, so the
        // selection below has something to keep or drop.
        mm.start_from_offered = 1;
        mm.start_entries[0] = LauncherStartEntry{};
        mm.start_entries[0].kind = c.kind;
        mm.start_entries[0].disc = c.entry_disc;
        mm.start_count = 1;
        mm.start_selected = 0;
        // The argument is an index, while entry discs and the saved setting count from 1, so this
        // selects disc 2.
        launcher_model_select_disc(&mm, 1);
        EXPECT_EQ(mm.start_selected, c.selected_after);
        EXPECT_EQ(std::string(mm.rom_path), disc_paths[1]);
        EXPECT_EQ(mm.settings.selected_disc, 2);
    }
}

// Holds the last pair handed to the function below as "disc|sbi", so a test can see which disc
// path was used.
std::string g_sbi_seen;
// Stands in for the game's SBI pairing. An SBI path containing "bad" returns 0 with an error text
// and leaves the output alone; any other returns 1 and writes the disc path with ".paired" added.
int sbi_pair(const char *disc, const char *sbi, char *out, int size, char *error, int error_size) {
    g_sbi_seen = std::string(disc) + "|" + sbi;
    if (std::strstr(sbi, "bad")) {
        std::snprintf(error, size_t(error_size), "SBI does not match.");
        return 0;
    }
    std::snprintf(out, size_t(size), "%s.paired", disc);
    return 1;
}

TEST_F(DiscFixture, SbiPathsPairWithTheDisc) {
    discs({"Game (Disc 1).cue", "Game (Disc 2).cue"});
    LauncherModel &m = init();
    // The extension is recognised in capitals too. With no pairing function set, the SBI is
    // refused with this text and is not stored as if it were a disc image.
    launcher_model_set_disc_path(&m, 1, "/x/disc2.SBI");
    EXPECT_STREQ(m.error_text, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_STREQ(m.disc_paths[1], "");

    game.sbi_pair = sbi_pair;
    LauncherModel &p = init();
    launcher_model_set_disc_path(&p, 1, "/x/bad.sbi");
    EXPECT_STREQ(p.error_text, "SBI does not match.");
    EXPECT_STREQ(p.disc_paths[1], "");
    // Disc 2 has no override after the refused attempt, so its row's own path goes to the pairing.
    // The returned path becomes the override, and success clears the earlier error.
    launcher_model_set_disc_path(&p, 1, "/x/disc2.sbi");
    EXPECT_EQ(g_sbi_seen, disc_paths[1] + "|/x/disc2.sbi");
    EXPECT_EQ(std::string(p.disc_paths[1]), disc_paths[1] + ".paired");
    EXPECT_STREQ(p.error_text, "");
    // Not the selected disc: the chosen medium stays.
    EXPECT_STREQ(p.rom_path, "");
    // Disc 0 is the selected one, so its new path becomes the chosen medium as well.
    launcher_model_set_disc_path(&p, 0, "/x/mine.cue");
    EXPECT_STREQ(p.rom_path, "/x/mine.cue");
}

TEST_F(DiscFixture, DefaultVerdictWithoutADiscCheck) {
    const std::string image = touch("game.cue");
    struct Case {
        const char *region;
        const char *chosen;
        int verdict;
        const char *expected_region;
    } cases[] = {{nullptr, image.c_str(), 1, "NTSC-U"},
                 {"PAL-Europe", image.c_str(), 1, "PAL-Eur"},
                 {"", image.c_str(), 1, "NTSC-U"},
                 {"PAL", nullptr, 0, ""}};
    for (const Case &c : cases) {
        game.game_text1 = c.region;
        LauncherModel &m = init(c.chosen);
        EXPECT_EQ(m.verify_state, c.verdict);
        EXPECT_STREQ(m.disc_region, c.expected_region);
        EXPECT_EQ(m.disc_header_ok, c.verdict);
        EXPECT_EQ(std::strlen(m.disc_serial), c.verdict ? 10u : 0u);
        EXPECT_EQ(launcher_model_can_launch(&m), c.verdict == 1);
    }
}

TEST_F(DiscFixture, TheGamesCheckIsKeptWithItsWidths) {
    const std::string image = touch("game.cue");
    game.disc_check = disc_check_double;
    // This is a reference to the shared record, so later changes to r are what the next check
    // reports.
    QarnLauncherCDiscCheck &r = g_disc_check.record;
    std::memset(r.serial, 'S', sizeof r.serial);  // unterminated: cut to 15
    // These two are filled without a terminator as well, and are cut to 64 and 95 characters in
    // the model.
    std::memset(r.detail, 'D', sizeof r.detail);
    std::memset(r.expected_serial, 'E', sizeof r.expected_serial);
    safe_copy(r.region, sizeof r.region, "JP");
    // Any non-zero ok is stored as 1, so 7 becomes 1, while the verdict 2 is kept as it is.
    r.ok = 7;
    r.verdict = 2;
    r.tracks = 3;
    r.tracks_ok = 1;
    r.sbi_status = 2;
    LauncherModel &m = init(image.c_str());
    EXPECT_EQ(std::string(m.disc_serial), std::string(15, 'S'));
    EXPECT_EQ(std::string(m.disc_detail), std::string(64, 'D'));
    EXPECT_EQ(std::string(m.disc_expected_serial), std::string(95, 'E'));
    EXPECT_STREQ(m.disc_region, "JP");
    EXPECT_EQ(m.disc_header_ok, 1);
    EXPECT_EQ(m.verify_state, 2);
    EXPECT_EQ(m.disc_track_count, 3);
    EXPECT_EQ(m.sbi_state, 2);
    EXPECT_EQ(m.quit_requested, 0);

    // A check that does not judge gives the default verdict; one asking to
    // quit closes the launcher.
    g_disc_check.answer = 0;
    // The record still holds verdict 2, so getting 1 shows that an unanswered check's record is
    // not used.
    EXPECT_EQ(init(image.c_str()).verify_state, 1);
    g_disc_check.answer = 1;
    r.quit_request = 1;
    LauncherModel &q = init(image.c_str());
    EXPECT_EQ(q.quit_requested, 1);
    // Cleared by hand so that the next expectation proves that choosing a file raises the request
    // again by itself.
    q.quit_requested = 0;
    launcher_model_set_rom(&q, image.c_str());
    EXPECT_EQ(q.quit_requested, 1);
    EXPECT_EQ(q.action, LAUNCHER_ACTION_CLOSE);
}

TEST_F(DiscFixture, DiscNoteAndItsReveal) {
    const std::string image = touch("game.cue");
    game.disc_check = disc_check_double;
    // The game description keeps a pointer to this table, so it has to outlive the models made in
    // this test.
    QarnLauncherCNetplayCallbacks table{};
    game.netplay_enabled = 1;
    game.netplay = &table;
    // With match_kind 2 the warning is built from whichever serials are known and comes before any
    // note. If both are empty there is nothing to say about serials, and the note is shown as
    // plain text. With match_kind 1 the note appears only while tracks_ok is 0.
    struct Case {
        const char *serial, *expected;
        int match_kind, tracks_ok;
        const char *note;
        const char *text;
        bool warning;
    } cases[] = {
        {"SLUS-1", "SLUS-2", 2, 0, "", "This disc is SLUS-1. This build needs SLUS-2.", true},
        {"SLUS-1", "", 2, 0, "", "This disc is SLUS-1. This build is made for another disc.", true},
        {"", "SLUS-2", 2, 0, "", "No serial was found on this disc. This build needs SLUS-2.", true},
        {"", "", 2, 0, "Track 2 missing", "Track 2 missing", false},
        {"SLUS-1", "SLUS-1", 1, 0, "Track 2 missing", "Track 2 missing", false},
        {"SLUS-1", "SLUS-1", 1, 1, "Track 2 missing", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QarnLauncherCDiscCheck &r = g_disc_check.record;
        // The whole record is reset so no serial or note from the previous case carries over.
        r = QarnLauncherCDiscCheck{};
        safe_copy(r.serial, sizeof r.serial, c.serial);
        safe_copy(r.expected_serial, sizeof r.expected_serial, c.expected);
        safe_copy(r.note, sizeof r.note, c.note);
        r.match_kind = c.match_kind;
        r.tracks_ok = c.tracks_ok;
        r.verdict = 3;
        LauncherModel &m = init(image.c_str());
        char buf[256];
        // Starts as the opposite of the expected value, so the test passes only if the call really
        // writes the flag.
        bool warning = !c.warning;
        EXPECT_STREQ(launcher_model_disc_note(&m, buf, sizeof buf, &warning), c.text);
        EXPECT_EQ(warning, c.warning);
        // Refusal follows match_kind alone, even when both serials are empty. A serial counts as
        // ok only if one was found and it was not refused.
        EXPECT_EQ(launcher_model_disc_serial_refused(&m), c.match_kind == 2);
        EXPECT_EQ(launcher_model_disc_serial_ok(&m), c.serial[0] && c.match_kind != 2);
    }
    // A null buffer of size 0 gives an empty string, and the warning pointer may be null.
    EXPECT_STREQ(launcher_model_disc_note(model.get(), nullptr, 0, nullptr), "");

    // Reveal: a new warning twice, then not until it changes.
    QarnLauncherCDiscCheck &r = g_disc_check.record;
    r = QarnLauncherCDiscCheck{};
    safe_copy(r.serial, sizeof r.serial, "SLUS-1");
    r.match_kind = 2;
    r.verdict = 3;
    LauncherModel &m = init(image.c_str());
    EXPECT_TRUE(launcher_model_disc_note_reveal(&m));
    EXPECT_TRUE(launcher_model_disc_note_reveal(&m));
    EXPECT_FALSE(launcher_model_disc_note_reveal(&m));
    EXPECT_FALSE(launcher_model_disc_note_reveal(&m));
    // Changing the serial changes the warning, so it counts as new and is revealed again.
    safe_copy(m.disc_serial, "SLUS-9");
    EXPECT_TRUE(launcher_model_disc_note_reveal(&m));
    // A new choice forgets the remembered warning.
    launcher_model_set_rom(&m, image.c_str());
    // The same file with the same serial was chosen again, so only the forgotten state can make
    // this true.
    EXPECT_TRUE(launcher_model_disc_note_reveal(&m));
    // Without a serial mismatch there is no warning, so even a fresh choice has nothing to reveal.
    r.match_kind = 0;
    launcher_model_set_rom(&m, image.c_str());
    EXPECT_FALSE(launcher_model_disc_note_reveal(&m));
}

// The key is the whole path in lower case with forward slashes and without its last extension; the
// stem is the part of it after the last slash. A dot that opens the file name or sits in a folder
// name does not start an extension, and "a.b.c" loses only ".c".
TEST(LauncherDiscPaths, KeyStemAndScroll) {
    struct Case {
        const char *path;
        const char *key;
        const char *stem;
    } cases[] = {
        {"C:\\Games\\Saga (Disc 1).CUE", "c:/games/saga (disc 1)", "saga (disc 1)"},
        {"/g/.hidden", "/g/.hidden", ".hidden"},
        {"/g.d/name", "/g.d/name", "name"},
        {"/g/a.b.c", "/g/a.b", "a.b"},
        {"", "", ""},
        {"/g/", "/g/", ""},
    };
    for (const Case &c : cases) {
        char key[512], stem[128];
        EXPECT_EQ(lm_path_key(c.path, key), int(std::strlen(c.key))) << c.path;
        EXPECT_STREQ(key, c.key);
        EXPECT_EQ(lm_path_stem(c.path, stem), int(std::strlen(c.stem))) << c.path;
        EXPECT_STREQ(stem, c.stem);
    }
    char key[512], stem[128];
    // 512 characters plus the terminator do not fit the key buffer, so the result is 0 and not a
    // shortened key. The stem is cut instead, to the 127 characters its buffer can hold.
    const std::string long_path(512, 'a');
    EXPECT_EQ(lm_path_key(long_path.c_str(), key), 0);
    EXPECT_EQ(lm_path_stem(long_path.c_str(), stem), 127);

    struct Scroll {
        float top, bottom, view_top, view_bottom, change;
    } scrolls[] = {
        {100, 120, 0, 300, 0},     // inside
        {290, 320, 0, 300, 30},    // below: its widened bottom 330
        {290, 700, 0, 300, 280},   // taller than the view: up to its widened top
        {5, 20, 10, 300, -15},     // above: widened top -5
        {-50, 400, 0, 300, 0},     // covers the view
    };
    // The last argument, 10, widens the item at both ends. For 290..700 that gives 280..710:
    // showing the bottom would take a change of 410 and push the top out of view, so the change
    // stops at 280.
    for (const Scroll &s : scrolls)
        EXPECT_FLOAT_EQ(launcher_model_scroll_into_view(s.top, s.bottom, s.view_top, s.view_bottom, 10), s.change)
            << s.top << ".." << s.bottom;
}

}  // namespace
