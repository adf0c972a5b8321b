// The keyboard-profile store over scratch folders: the name and folder rules,
// the file it writes (byte for byte against hand-written fixtures), the files
// it reads (hand-written ones included), every result code, the
// case-insensitive store on a case-sensitive folder, the in-use cache and a
// save that cannot complete.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/kb_profiles.h"
#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_binds_kb.h"
#include "tests/child_process.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// Drives the profile store through a small made-up console whose keys live in g_twin, so a test
// can set keys, call the store and look at the result directly. Saving takes the keys through the
// adapter's get callback, and loading hands them back through apply. The KbStore fixture gives its
// tests a scratch folder, default keys and a cleared in-use cache, and its helpers pass the data
// text that the callbacks check. Files are compared with fixtures or written by hand, so reading
// and writing are tested apart from each other.
std::string fixture(const std::string &name) { return slurp(std::string(LAUNCHER_FIXTURES) + "/" + name); }

// A two-player, three-button test console with an alternate slot, its keys
// in memory. The data text must be "twin-data" (handed through unchanged).
const char *const kTwinKeys[3] = {"jump", "fire", "menu"};
// Indexed by player, button, slot. The values are SDL scancodes, with 0 for unbound. The table is
// shared by the tests in this file, so it has to be reset before use.
int32_t g_twin[2][3][2];
// Player 1 has A with B as alternate, Space, and nothing; player 2 has S, D and Return. The two
// rows differ in every button, so a mix-up of players shows.
const int32_t kTwinDefaults[2][3][2] = {{{4, 5}, {44, 0}, {0, 0}}, {{22, 0}, {7, 0}, {40, 0}}};
// Counts callbacks that got a wrong data text; the fixture's TearDown expects 0, so the callbacks
// need no assertions of their own.
int g_bad_data = 0;

int32_t twin_get(const KbProfileAdapter *, const char *data, int player, int button, int slot) {
    g_bad_data += std::strcmp(data, "twin-data") != 0;
    return g_twin[player][button][slot];
}
// Gets no data text, since defaults do not depend on what is stored.
int32_t twin_default(const KbProfileAdapter *, int player, int button, int slot) {
    return kTwinDefaults[player][button][slot];
}
// The codes arrive as one flat row, slots side by side: with two slots, button 1's alternate is
// codes[1 * 2 + 1], the fourth value. With one slot there are three values, and the second column
// of g_twin keeps its old contents.
void twin_apply(const KbProfileAdapter *a, const char *data, int player, const int32_t *codes) {
    g_bad_data += std::strcmp(data, "twin-data") != 0;
    for (int b = 0; b < 3; ++b)
        for (int s = 0; s < a->slots; ++s) g_twin[player][b][s] = codes[b * a->slots + s];
}

// The id matters beyond the folder name, as "snes" turns on mouse names. Fields not set here stay
// null, among them the console's own folder and its variable.
KbProfileAdapter twin(const char *id = "twin", int slots = 2) {
    KbProfileAdapter a{};
    a.id = id;
    a.players = 2;
    a.buttons = 3;
    a.slots = slots;
    a.key_names = kTwinKeys;
    a.get = twin_get;
    a.default_key = twin_default;
    a.apply = twin_apply;
    return a;
}

void twin_defaults() { std::memcpy(g_twin, kTwinDefaults, sizeof g_twin); }

// Sets the variable (null unsets) for the test's life.
class EnvVar {
  public:
    // The old value is copied into a string before the change, because setenv may invalidate the
    // pointer getenv returned.
    EnvVar(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // The optional keeps "was unset" apart from "was empty", so both are restored as they were.
    ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

  private:
    // Borrowed, not copied: the name must outlive the object, as a string literal does.
    const char *name_;
    std::optional<std::string> old_;
};

// Expected results are 0 for accepted, 1 for a bad name and 2 for the reserved one. The two
// alphabet names sit on the length limit: 32 characters pass and 33 fail. Windows device names are
// refused in any case and also before a dot ("nul.txt"), but "lpt10" and "console" are ordinary
// names. "Default.x" passes because the whole name has to match to be reserved.
TEST(KbProfileNames, Rules) {
    const struct {
        const char *name;
        int want;
    } cases[] = {{"My Keys (2)", 0}, {"p1_arcade-v1.0", 0}, {"abcdefghijklmnopqrstuvwxyz012345", 0},
                 {"CON", 1}, {"com1", 1}, {"Lpt9.old", 1}, {"nul.txt", 1}, {"com", 0}, {"lpt10", 0}, {"console", 0},
                 {".hidden", 1}, {"trailing.", 1}, {" leading", 1}, {"trailing ", 1},
                 {"abcdefghijklmnopqrstuvwxyz0123456", 1}, {"a/b", 1}, {"a:b", 1}, {"caf\xc3\xa9", 1}, {"", 1},
                 {"default", 2}, {"DEFAULT", 2}, {"Default.x", 0}};
    for (const auto &c : cases) EXPECT_EQ(qui_kbp_check_name(c.name), c.want) << c.name;
    EXPECT_EQ(qui_kbp_check_name(nullptr), 1);
}

// The rows go down the order of precedence: the console's own variable, the shared one with the id
// appended, XDG_CONFIG_HOME, then .config under HOME. An empty variable counts as unset. A console
// with its own folder gets no id appended to it below XDG_CONFIG_HOME.
TEST(KbProfileFolders, Variables) {
    KbProfileAdapter plain = twin();
    KbProfileAdapter own = twin();
    own.folder_env = "TWIN_PROFILES_DIR";
    own.folder = "rodarir/keyboard-profiles";
    const struct {
        const KbProfileAdapter *adapter;
        const char *own_var, *all_var, *xdg, *home;
        // The limit includes the closing null: "/all/twin" has 9 characters, so size 10 works and
        // size 9 gives 0 and an empty buffer rather than a cut path.
        int size;
        const char *want;  // null: 0 and an empty buffer
    } cases[] = {
        {&own, "/own/dir", "/all", "/xdg", "/home/u", 1024, "/own/dir"},
        {&own, "", "/all", "/xdg", "/home/u", 1024, "/all/twin"},
        {&own, nullptr, "", "/xdg", "/home/u", 1024, "/xdg/rodarir/keyboard-profiles"},
        {&plain, "/own/dir", "/all", "/xdg", "/home/u", 1024, "/all/twin"},
        {&plain, nullptr, nullptr, "/xdg", "/home/u", 1024, "/xdg/qarn-ui/keyboard-profiles/twin"},
        {&plain, nullptr, nullptr, "", "/home/u", 1024, "/home/u/.config/qarn-ui/keyboard-profiles/twin"},
        {&plain, nullptr, nullptr, nullptr, nullptr, 1024, nullptr},
        {&plain, nullptr, nullptr, "", "", 1024, nullptr},
        {&plain, nullptr, "/all", nullptr, nullptr, 10, "/all/twin"},
        {&plain, nullptr, "/all", nullptr, nullptr, 9, nullptr},
        {nullptr, nullptr, "/all", nullptr, nullptr, 1024, nullptr},
    };
    for (const auto &c : cases) {
        // Built inside the loop body, so the variables return to their old values before the next
        // row sets its own.
        EnvVar v1("TWIN_PROFILES_DIR", c.own_var), v2("QARN_UI_KEYBOARD_PROFILES_DIR", c.all_var),
            v3("XDG_CONFIG_HOME", c.xdg), v4("HOME", c.home);
        // Starts non-empty, so a failing call that leaves the buffer alone is caught by the
        // comparison with "".
        char buf[1024] = "junk";
        const int got = qui_kbp_dir(c.adapter, buf, c.size);
        SCOPED_TRACE(c.want ? c.want : "(none)");
        EXPECT_EQ(got, c.want ? 1 : 0);
        EXPECT_STREQ(buf, c.want ? c.want : "");
    }
    // Without an id there is no folder name to append, and the call fails whatever the environment
    // holds.
    KbProfileAdapter empty_id = twin("");
    char buf[64];
    EXPECT_EQ(qui_kbp_dir(&empty_id, buf, sizeof buf), 0);
    EXPECT_EQ(qui_kbp_dir(&plain, nullptr, 64), 0);
}

class KbStore : public testing::Test {
  protected:
    void SetUp() override {
        twin_defaults();
        g_bad_data = 0;
        // The store keeps its in-use answer between calls, so one left from an earlier test has to
        // be dropped here.
        qui_kbp_invalidate();
    }
    void TearDown() override { EXPECT_EQ(g_bad_data, 0); }

    // Players count from 0 here, while the sections in the files count from 1. A null adapter
    // means the fixture's own. The store's result code is returned, 0 for success.
    int save(const char *name, int player = 0, int overwrite = 0, const KbProfileAdapter *a = nullptr) {
        return qui_kbp_save_as(a ? a : &adapter, folder.c_str(), name, "twin-data", player, overwrite);
    }
    int load(const char *name, int player = 0, const KbProfileAdapter *a = nullptr) {
        return qui_kbp_load(a ? a : &adapter, folder.c_str(), name, "twin-data", player);
    }
    // Checks on each call that the result and the text agree: 1 with a name, 0 with an empty one.
    // The "junk" start shows whether the store clears the buffer.
    std::string in_use(int player = 0) {
        char name[QUI_KBP_NAME_SIZE] = "junk";
        const int got = qui_kbp_in_use(&adapter, folder.c_str(), "twin-data", player, name, sizeof name);
        EXPECT_EQ(got, name[0] != '\0');
        return name;
    }
    std::vector<std::string> list() {
        // 200 rows leave room for the longest list, "Default" and 128 files, so the store's own
        // limit is what shows.
        char entries[200][QUI_KBP_NAME_SIZE];
        const int n = qui_kbp_list(folder.c_str(), entries, 200);
        return std::vector<std::string>(entries, entries + n);
    }
    std::string file(const std::string &name) { return folder + "/" + name; }

    // Must stay above folder, whose initialiser uses it; members are initialised in the order they
    // are declared.
    ScratchDir dir{"kb-store"};
    // Neither level exists at the start. A test that writes files by hand creates them first, the
    // others leave that to the first save.
    std::string folder = dir / "profiles/twin";
    KbProfileAdapter adapter = twin();
};

TEST_F(KbStore, WritesTheProfileFormat) {
    ASSERT_EQ(save("Mine"), 0);  // creates the missing folders
    EXPECT_EQ(slurp(file("Mine.ini")), fixture("kbp_twin.ini"));
    // One slot: no alternate clause, no alternates; mouse names only for "snes".
    g_twin[0][2][0] = 513;
    // The menu key now holds 513, which the "snes" adapter writes as Mouse1 and the one-slot
    // "twin" adapter as None.
    KbProfileAdapter one = twin("twin", 1), snes = twin("snes");
    ASSERT_EQ(save("One", 0, 0, &one), 0);
    EXPECT_EQ(slurp(file("One.ini")),
              "# twin keyboard profile: one player's keys. The file name is the\n"
              "# profile's name. Values are SDL key names, which name a key by its\n"
              "# place on the keyboard; \"None\" leaves an input unbound.\n\n"
              "[player1]\njump      = A\nfire      = Space\nmenu      = None\n");
    ASSERT_EQ(save("Mouse", 0, 0, &snes), 0);
    EXPECT_NE(slurp(file("Mouse.ini")).find("\nmenu      = Mouse1\n"), std::string::npos);
    // A loaded mouse name reads back only on the "snes" adapter.
    g_twin[0][2][0] = 0;
    EXPECT_EQ(load("Mouse", 0, &snes), 0);
    EXPECT_EQ(g_twin[0][2][0], 513);
    // The key is still 513 from the load before, so the 0 expected next shows that the unknown
    // name cleared it, not that nothing happened.
    EXPECT_EQ(load("Mouse", 0), 0);
    EXPECT_EQ(g_twin[0][2][0], 0);
}

TEST_F(KbStore, NesAdapterWritesItsFixture) {
    const std::string binds = dir / "keybinds.ini";
    QarnLauncherCGameConfig g{};
    g.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    g.players = 2;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    launcher_binds_load(m.get(), (dir / "config.ini").c_str(), binds.c_str());
    const char *data = nullptr;
    // Comes after the binds are loaded. It also sets data to the text the adapter's callbacks
    // expect, for this console the path of the key file, which then has to be passed to the store
    // unchanged.
    const KbProfileAdapter *nes = kb_adapter(m.get(), &data);
    ASSERT_NE(nes, nullptr);
    EXPECT_STREQ(data, binds.c_str());
    ASSERT_EQ(qui_kbp_save_as(nes, folder.c_str(), "Pad", data, 0, 0), 0);
    EXPECT_EQ(slurp(file("Pad.ini")), fixture("kbp_nes.ini"));
}

TEST_F(KbStore, ClashesKeepTheExistingSpelling) {
    ASSERT_EQ(save("arcade"), 0);
    // Key "1" in place of A, so the file's contents show whether the overwrite below took place.
    g_twin[0][0][0] = 30;
    EXPECT_EQ(save("Arcade"), QUI_KBP_EXISTS);
    // The new keys go into arcade.ini; the requested capital changes neither the file name nor the
    // list.
    EXPECT_EQ(save("Arcade", 0, 1), 0);
    EXPECT_EQ(list(), (std::vector<std::string>{"Default", "arcade"}));
    EXPECT_NE(slurp(file("arcade.ini")).find("jump      = 1, B\n"), std::string::npos);
    EXPECT_EQ(save("Default"), QUI_KBP_RESERVED);
    EXPECT_EQ(save("a/b"), QUI_KBP_BAD_NAME);
    EXPECT_EQ(qui_kbp_save_as(&adapter, "", "x", "twin-data", 0, 0), QUI_KBP_FAILED);
    EXPECT_EQ(save("x", 2), QUI_KBP_FAILED);  // the adapter has two players
    KbProfileAdapter broken = twin();
    // An adapter without apply is refused even for a save, which reads keys and does not apply
    // them.
    broken.apply = nullptr;
    EXPECT_EQ(save("x", 0, 0, &broken), QUI_KBP_FAILED);
}

TEST_F(KbStore, ListsTheFirst128AcceptedSorted) {
    std::filesystem::create_directories(folder);
    // Makes 130 files, p1000 to p1129, two more than the limit, from the highest down so that
    // creation order is not sorted order. The capital extension has to be accepted too.
    for (int i = 129; i >= 0; --i) spit(file("p" + std::to_string(1000 + i) + ".INI"), "[player1]\njump = A\n");
    // One file for each reason to be skipped: a reserved name, a forbidden character, another
    // extension and a name of 33 characters.
    for (const char *skip : {"Default.ini", "bad:name.ini", "notes.txt", "abcdefghijklmnopqrstuvwxyz0123456.ini"})
        spit(file(skip), "[player1]\njump = A\n");
    std::filesystem::create_directory(file("folder.ini"));
    // The accepted files in directory order decide which 128 are listed.
    std::vector<std::string> accepted;
    // Relies on two scans of an unchanged folder giving the same order, so nothing may be created
    // or removed between this loop and the call to list.
    DIR *d = opendir(folder.c_str());
    while (const dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        // "p1000.INI" has 9 characters. "notes.txt" has 9 as well, which is why the first letter
        // is also tested.
        if (n.size() == 9 && n[0] == 'p' && accepted.size() < 128) accepted.push_back(n.substr(0, 5));
    }
    closedir(d);
    std::sort(accepted.begin(), accepted.end());
    // The built-in entry comes on top of the 128 files, making 129 in all.
    std::vector<std::string> want{"Default"};
    want.insert(want.end(), accepted.begin(), accepted.end());
    EXPECT_EQ(list(), want);
    char entries[3][QUI_KBP_NAME_SIZE];
    // A smaller array limits the list and the count returned. Below, a null array gives 0, and a
    // null folder still lists "Default".
    EXPECT_EQ(qui_kbp_list(folder.c_str(), entries, 3), 3);
    EXPECT_EQ(qui_kbp_list(folder.c_str(), nullptr, 3), 0);
    EXPECT_EQ(qui_kbp_list(nullptr, entries, 3), 1);
    EXPECT_STREQ(entries[0], "Default");
}

TEST_F(KbStore, ReadsHandWrittenFiles) {
    std::filesystem::create_directories(folder);
    const struct {
        const char *text;
        // The player counts from 0, so 1 goes with [player2].
        int player, want;
        // On a failed load these are the defaults set before it, which shows that no key was
        // touched. In the FIRE row, player 2 ends with A and B for jump, player 1's default, and
        // not with its own S. In the alias row, fire ends at 0: an unknown key name unbinds the
        // button and does not bring back its default.
        int32_t codes[3][2];  // the player's keys afterwards
    } cases[] = {
        // [player2] only: not for player 1 (5), loaded for player 2.
        {"[player2]\njump = Z\n", 0, QUI_KBP_UNREADABLE, {{4, 5}, {44, 0}, {0, 0}}},
        {"[player2]\njump = Z\n", 1, 0, {{29, 0}, {7, 0}, {40, 0}}},
        // [player1] serves any player, with player 1's defaults for other buttons.
        {"[player1]\nFIRE = X , Y\n", 1, 0, {{4, 5}, {27, 28}, {0, 0}}},
        // Aliases, unknown keys and names, keys before any section, comments.
        {"jump = Q\n; note\n# note\n[player1]\n  jump = lalt,esc  \nmenu = ralt\nkick = A\nfire = NoSuchKey\n", 0, 0,
         {{226, 41}, {0, 0}, {230, 0}}},
        // [player9] and a section without "]" are no sections.
        {"[player9]\njump = Q\n", 0, QUI_KBP_UNREADABLE, {{4, 5}, {44, 0}, {0, 0}}},
        {"[player1\njump = Q\n", 0, QUI_KBP_UNREADABLE, {{4, 5}, {44, 0}, {0, 0}}},
        // A present section without a matched key is unreadable.
        {"[player1]\nkick = A\n", 0, QUI_KBP_UNREADABLE, {{4, 5}, {44, 0}, {0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        twin_defaults();
        spit(file("Hand.ini"), c.text);
        // Asked for in lower case, though the file is Hand.ini.
        EXPECT_EQ(load("hand", c.player), c.want);
        for (int b = 0; b < 3; ++b)
            for (int s = 0; s < 2; ++s) EXPECT_EQ(g_twin[c.player][b][s], c.codes[b][s]) << b << " " << s;
    }
    // An alternate on a one-slot console loads the primary only.
    KbProfileAdapter one = twin("twin", 1);
    twin_defaults();
    spit(file("Hand.ini"), "[player1]\njump = Q, W\n");
    EXPECT_EQ(load("Hand", 0, &one), 0);
    EXPECT_EQ(g_twin[0][0][0], 20);
    // B is still there from the defaults: one-slot codes carry no alternate, so twin_apply leaves
    // that column alone.
    EXPECT_EQ(g_twin[0][0][1], 5);
    // A profile file chosen anywhere, without a name.
    twin_defaults();
    // Returns 1 for success and 0 for failure, the reverse of the loads by name. With the two-slot
    // adapter the same file now also sets W (26).
    EXPECT_EQ(qui_kbp_load_file(&adapter, "twin-data", 0, file("Hand.ini").c_str()), 1);
    EXPECT_EQ(g_twin[0][0][1], 26);
    EXPECT_EQ(qui_kbp_load_file(&adapter, "twin-data", 0, file("none.ini").c_str()), 0);
    EXPECT_EQ(qui_kbp_load_file(&adapter, "twin-data", 0, ""), 0);
}

TEST_F(KbStore, LoadRenameDeleteResults) {
    ASSERT_EQ(save("arcade"), 0);
    g_twin[0][0][0] = 30;
    // No file exists for this name; the defaults come from the adapter and put A (4) back in place
    // of the 30.
    EXPECT_EQ(load("DEFAULT"), 0);
    EXPECT_EQ(g_twin[0][0][0], 4);
    // The name is checked before the folder is searched, so this is a bad name and not a missing
    // profile.
    EXPECT_EQ(load("nul"), QUI_KBP_BAD_NAME);
    EXPECT_EQ(load("gone"), QUI_KBP_NOT_FOUND);
    // A case-only rename renames the file.
    EXPECT_EQ(qui_kbp_rename(folder.c_str(), "arcade", "ARCADE"), 0);
    EXPECT_FALSE(std::filesystem::exists(file("arcade.ini")));
    EXPECT_TRUE(std::filesystem::exists(file("ARCADE.ini")));
    EXPECT_EQ(qui_kbp_rename(folder.c_str(), "ARCADE", "ARCADE"), 0);
    ASSERT_EQ(save("Other"), 0);
    // The file is now ARCADE.ini, and the clash is found regardless of case.
    EXPECT_EQ(qui_kbp_rename(folder.c_str(), "Other", "arcade"), QUI_KBP_EXISTS);
    EXPECT_EQ(qui_kbp_rename(folder.c_str(), "default", "x"), QUI_KBP_RESERVED);
    EXPECT_EQ(qui_kbp_rename(folder.c_str(), "Other", "Default"), QUI_KBP_RESERVED);
    EXPECT_EQ(qui_kbp_rename(folder.c_str(), "Other", "com3"), QUI_KBP_BAD_NAME);
    EXPECT_EQ(qui_kbp_rename(folder.c_str(), "x:y", "z"), QUI_KBP_BAD_NAME);
    EXPECT_EQ(qui_kbp_rename(folder.c_str(), "gone", "z"), QUI_KBP_NOT_FOUND);
    // The source, too, is found regardless of case.
    EXPECT_EQ(qui_kbp_rename(folder.c_str(), "other", "Third"), 0);
    EXPECT_EQ(list(), (std::vector<std::string>{"Default", "ARCADE", "Third"}));
    EXPECT_EQ(load("third"), 0);
    EXPECT_EQ(qui_kbp_delete(folder.c_str(), "third"), 0);
    EXPECT_EQ(qui_kbp_delete(folder.c_str(), "third"), QUI_KBP_NOT_FOUND);
    EXPECT_EQ(qui_kbp_delete(folder.c_str(), "Default"), QUI_KBP_RESERVED);
    EXPECT_EQ(qui_kbp_delete(folder.c_str(), ".x"), QUI_KBP_BAD_NAME);
    EXPECT_EQ(list(), (std::vector<std::string>{"Default", "ARCADE"}));
    // A profile file that cannot be read any more: 5.
    spit(file("ARCADE.ini"), "no keys\n");
    EXPECT_EQ(load("arcade"), QUI_KBP_UNREADABLE);
}

TEST_F(KbStore, CaseDifferingFilesAnswerInListOrder) {
    std::filesystem::create_directories(folder);
    spit(file("pro.ini"), "[player1]\njump = Z\n");
    spit(file("Pro.ini"), "[player1]\njump = Q\n");
    // Capitals sort before small letters, so Pro comes first. That order decides which file a name
    // in another spelling means, for the load and the delete below.
    EXPECT_EQ(list(), (std::vector<std::string>{"Default", "Pro", "pro"}));
    EXPECT_EQ(load("PRO"), 0);
    EXPECT_EQ(g_twin[0][0][0], 20);  // Q, from Pro.ini
    EXPECT_EQ(qui_kbp_delete(folder.c_str(), "pRO"), 0);
    EXPECT_FALSE(std::filesystem::exists(file("Pro.ini")));
    EXPECT_TRUE(std::filesystem::exists(file("pro.ini")));
}

// A rename never replaces what holds the target name, listed or not: a
// case twin, a dangling link, a folder. The source stays where it was.
TEST_F(KbStore, RenameRefusesATargetTheListingDoesNotShow) {
    struct Case {
        // The names are profile names as a caller gives them; source and target are the files
        // expected to stay as they are.
        const char *what, *old_name, *new_name, *source, *target;
        int expected;
    };
    // In the first row "PRO" means Pro.ini, first in the list, and the new name belongs to a
    // second file. It looks like a case-only rename but would replace pro.ini.
    const Case cases[] = {
        {"case twin", "PRO", "pro", "Pro.ini", "pro.ini", QUI_KBP_EXISTS},
        {"dangling link", "Mine", "Link", "Mine.ini", "Link.ini", QUI_KBP_EXISTS},
        {"folder", "Mine", "Box", "Mine.ini", "Box.ini", QUI_KBP_EXISTS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly built folder, so a rename that wrongly went through
        // cannot affect the next one.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        spit(file("Pro.ini"), "[player1]\njump = Q\n");
        spit(file("pro.ini"), "[player1]\njump = Z\n");
        spit(file("Mine.ini"), "[player1]\njump = W\n");
        ASSERT_EQ(symlink("nowhere.ini", file("Link.ini").c_str()), 0);
        std::filesystem::create_directory(file("Box.ini"));
        const std::string source = slurp(file(c.source));
        // Asks about the link itself. A plain existence test follows it to the missing nowhere.ini
        // and would report nothing there.
        const bool was_link = std::filesystem::is_symlink(file(c.target));
        // Stays empty for the link and the folder, so the comparison of contents further down
        // applies to the case twin alone.
        const std::string target = std::filesystem::is_regular_file(file(c.target)) ? slurp(file(c.target)) : "";
        EXPECT_EQ(qui_kbp_rename(folder.c_str(), c.old_name, c.new_name), c.expected);
        EXPECT_EQ(slurp(file(c.source)), source);
        EXPECT_EQ(std::filesystem::is_symlink(file(c.target)), was_link);
        if (!target.empty()) {
            EXPECT_EQ(slurp(file(c.target)), target);
        }
    }
    // Into a free name the move still happens.
    EXPECT_EQ(qui_kbp_rename(folder.c_str(), "Mine", "Free"), 0);
    EXPECT_TRUE(std::filesystem::exists(file("Free.ini")));
    EXPECT_FALSE(std::filesystem::exists(file("Mine.ini")));
}

TEST_F(KbStore, InUseFollowsKeysAndTheGeneration) {
    EXPECT_EQ(in_use(), "Default");
    // F in place of Space matches neither the defaults nor a saved profile, so no name is in use.
    g_twin[0][1][0] = 9;
    EXPECT_EQ(in_use(), "");
    ASSERT_EQ(save("Mine"), 0);
    EXPECT_EQ(in_use(), "Mine");
    // Player 2 is compared with its own defaults, so player 1's changes do not matter.
    EXPECT_EQ(in_use(1), "Default");
    g_twin[0][1][0] = 10;  // a key changed elsewhere: the hash differs
    EXPECT_EQ(in_use(), "");
    g_twin[0][1][0] = 9;
    EXPECT_EQ(in_use(), "Mine");
    // A file deleted from outside is still named until the store is told.
    std::filesystem::remove(file("Mine.ini"));
    // The keys have not changed since the last answer, so the remembered name comes back without a
    // look at the folder.
    EXPECT_EQ(in_use(), "Mine");
    qui_kbp_invalidate();
    EXPECT_EQ(in_use(), "");
    EXPECT_EQ(load("Default"), 0);
    EXPECT_EQ(in_use(), "Default");
    char small[4] = "abc";
    // A short buffer cuts the name and still counts as found: 4 bytes hold "Def" and the null.
    EXPECT_EQ(qui_kbp_in_use(&adapter, folder.c_str(), "twin-data", 0, small, sizeof small), 1);
    EXPECT_STREQ(small, "Def");
    // The buffer still holds "Def" from the call before, so the empty text shows that a player out
    // of range clears it.
    EXPECT_EQ(qui_kbp_in_use(&adapter, folder.c_str(), "twin-data", 7, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

TEST_F(KbStore, FailedSaveKeepsThePreviousFile) {
    ASSERT_EQ(save("Kept"), 0);
    const std::string before = slurp(file("Kept.ini"));
    // The two folders above stay open for passing through, since the saves below may run as
    // another user; the profile folder itself loses its write permission.
    chmod(dir.path.c_str(), 0755);
    chmod((dir / "profiles").c_str(), 0755);
    chmod(folder.c_str(), 0555);
    // Makes the new contents differ from the old, so a file that was replaced after all would not
    // compare equal.
    g_twin[0][0][0] = 30;
    const ChildExit r = run_timed(
        [&] {
            // Root ignores the permission bits, so it first becomes the unprivileged id 65534. The
            // group has to change first, because after setuid the process may no longer change it.
            // Codes 90 and 91 mean the conditions could not be set up; 1 and 2 name the save that
            // gave the wrong result.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
            if (access(folder.c_str(), W_OK) == 0) return 91;  // the test needs a read-only folder
            if (save("Kept", 0, 1) != QUI_KBP_FAILED) return 1;
            if (save("New") != QUI_KBP_FAILED) return 2;
            return 0;
        },
        dir / "out.txt", dir / "out.txt", 20);
    // Write permission comes back before the checks, so the scratch folder can be emptied whatever
    // they find.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(slurp(file("Kept.ini")), before);
    // One entry means that neither New.ini nor a half-written temporary file was left beside
    // Kept.ini.
    const auto entries = std::distance(std::filesystem::directory_iterator(folder), {});
    EXPECT_EQ(entries, 1);
}

}  // namespace
