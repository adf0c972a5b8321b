// The mods view's features page, option controls and feature files: the
// pure text routines as tables (list order, search text, binding tokens,
// file-type line, folder URLs, integer snapping), then the page in a
// headless ImGui context over the shared fake provider, with widgets found by
// their ImGui ids, the binding capture fed real SDL events through the
// shell's router, and a scripted picker answering the prompt chain across
// frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_screens.h"
#include "tests/launcher/screens/fake_mod_provider.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/mods/runtime/runtime_test_util.h"
#include "tests/mods/runtime/zip_test_util.h"

namespace {

using namespace qui;

// Builds a row with just the fields mod_feature_less is tested on. The index is the row's place in
// the provider's list, so a test can tell rows with equal texts apart after sorting.
ModFeatureListItem item(int index, const char *group, const char *name, const char *package_id, const char *id) {
    ModFeatureListItem r;
    // Zeroing comes first, so fields left out here, such as maturity or hidden, hold 0 and cannot
    // vary from one row to the next.
    std::memset(&r, 0, sizeof r);
    r.index = index;
    fake_put(r.feature.group, group);
    fake_put(r.feature.name, name);
    fake_put(r.feature.package_id, package_id);
    fake_put(r.feature.id, id);
    return r;
}

// The comparison runs through ranks: Advanced after other groups, then group text, then
// debug-server at the end of its group, then name, package id and id. Several rows appear in both
// directions, because a comparison that said true both ways would break the ordering
// std::stable_sort relies on.
TEST(ModFeatureLess, AdvancedLastDebugServerEndsItsGroupThenNamePackageId) {
    const struct {
        ModFeatureListItem a, b;
        bool less;
        const char *why;
    } rows[] = {
        {item(0, "Audio", "z", "p", "x"), item(1, "Advanced", "a", "p", "y"), true, "Advanced after a later name"},
        {item(0, "Advanced", "a", "p", "x"), item(1, "Zebra", "z", "p", "y"), false, "Advanced after Zebra"},
        {item(0, "", "z", "p", "x"), item(1, "Audio", "a", "p", "y"), true, "the empty group first"},
        {item(0, "Audio", "z", "p", "x"), item(1, "Video", "a", "p", "y"), true, "by group"},
        {item(0, "Video", "a", "p", "debug-server"), item(1, "Video", "z", "p", "y"), false, "debug-server last"},
        {item(0, "Video", "z", "p", "x"), item(1, "Video", "a", "p", "debug-server"), true, "debug-server last (b)"},
        {item(0, "Advanced", "a", "p", "debug-server"), item(1, "Advanced", "b", "p", "y"), false,
         "debug-server last among Advanced"},
        {item(0, "Video", "B", "p", "x"), item(1, "Video", "a", "p", "y"), true, "byte-wise: upper case first"},
        {item(0, "Video", "a", "p", "x"), item(1, "Video", "a", "q", "a"), true, "then package id"},
        {item(0, "Video", "a", "p", "b"), item(1, "Video", "a", "p", "c"), true, "then id"},
        {item(0, "Video", "a", "p", "b"), item(1, "Video", "a", "p", "b"), false, "equal rows are not less"},
        {item(0, "Advancedx", "a", "p", "b"), item(1, "Audio", "a", "p", "b"), true, "only exactly Advanced"},
    };
    // Each row is compared one way. The equal pair must give false, since a sort comparison has to
    // be strict.
    for (const auto &r : rows) EXPECT_EQ(mod_feature_less(r.a, r.b), r.less) << r.why;
}

// Indexes 1 and 4 tie on group, name, package and id, and so do 0 and 2. Expected is Video a (1,
// 4), Video b (0, 2), then Advanced (3), even though Advanced sorts before Video as plain text.
TEST(ModFeatureLess, EqualRowsKeepTheProviderOrderInTheStableSort) {
    std::vector<ModFeatureListItem> rows = {item(0, "Video", "b", "p", "x"), item(1, "Video", "a", "p", "x"),
                                            item(2, "Video", "b", "p", "x"), item(3, "Advanced", "a", "p", "x"),
                                            item(4, "Video", "a", "p", "x")};
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    // Reading back the indexes shows the order within ties, which the texts alone could not
    // reveal.
    std::vector<int> order;
    for (const auto &r : rows) order.push_back(r.index);
    EXPECT_EQ(order, (std::vector<int>{1, 4, 0, 2, 3}));
}

// The search is one lower-cased substring test over the fields joined by spaces, not a match of
// separate words. So "screen wide" hits across the end of the name and the start of the id, while
// "widevideo" misses for want of the space.
TEST(ModFeatureSearch, FoldsCaseAppendsTheMaturityWordAndMatchesOneSubstring) {
    QarnLauncherCModFeature f{};
    fake_put(f.name, "Wide Screen");
    fake_put(f.id, "wide");
    fake_put(f.group, "Video");
    fake_put(f.package_id, "vl2.view");
    fake_put(f.status, "Enabled");
    // Copies that differ in maturity alone: 0 adds no word, 1 adds "experimental", and 2 adds a
    // word containing "develop". That is why "exp" matches just the first copy.
    QarnLauncherCModFeature exp = f;
    exp.maturity = 1;
    QarnLauncherCModFeature dev = f;
    dev.maturity = 2;
    const struct {
        const QarnLauncherCModFeature *f;
        const char *search;
        bool match;
    } rows[] = {
        {&f, "", true},          {&f, "WIDE SCREEN", true}, {&f, "screen wide", true},  // name, space, id
        {&f, "wide video", true}, {&f, "widevideo", false},  {&f, "exp", false},
        {&exp, "exp", true},     {&exp, "EXPERIMENTAL", true}, {&dev, "exp", false},
        {&dev, "develop", true}, {&f, " wide", true},       {&f, "wide  screen", false},
        {&f, "enabled", true},   {&f, "enabled ", false},
    };
    // "enabled " with a trailing space fails for the plain feature, because nothing, not even a
    // separator, follows the status when maturity is 0.
    for (const auto &r : rows) EXPECT_EQ(mod_feature_matches(*r.f, r.search), r.match) << '"' << r.search << '"';
    // The four spaces between "video" and the package id come from three empty fields. Their
    // separators are kept, so a search with a single space between those two words would not
    // match.
    EXPECT_EQ(mod_feature_search_text(exp), "wide screen wide video    vl2.view enabled experimental");
}

// A binding value holds up to three slots separated by commas. Splitting fills missing slots with
// "none" and drops a fourth token. Joining cuts trailing "none" slots but keeps leading ones,
// because the position of a token is its slot: "none,key:5" must not turn into "key:5".
TEST(ModBinding, SplitJoinAndLabels) {
    const struct {
        const char *value;
        const char *slots[3];
        const char *joined;
    } rows[] = {
        {"key:4", {"key:4", "none", "none"}, "key:4"},
        {"key:4,none,none", {"key:4", "none", "none"}, "key:4"},
        {"key:4,mouse:1,none", {"key:4", "mouse:1", "none"}, "key:4,mouse:1"},
        {"none,key:5", {"none", "key:5", "none"}, "none,key:5"},
        {"none,none,none", {"none", "none", "none"}, "none"},
        {"", {"", "none", "none"}, "none"},
        {"a,b,c,d", {"a", "b", "c"}, "a,b,c"},
    };
    // Split and join are checked on the same array, so the joined text is the normalised form of
    // the input. "key:4,none,none" comes back as "key:4", and an empty value comes back as "none".
    for (const auto &r : rows) {
        std::string slots[3];
        mod_binding_split(r.value, slots);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(slots[i], r.slots[i]) << r.value << " slot " << i;
        EXPECT_EQ(mod_binding_join(slots), r.joined) << r.value;
    }
    // 100 + 1 + 100 characters make 201, and the joined text is cut to 127.
    std::string long_slots[3] = {std::string(100, 'a'), std::string(100, 'b'), "none"};
    EXPECT_EQ(mod_binding_join(long_slots).size(), 127u);
    // The number after "key:" is an SDL scancode: 4 is A, 41 is Escape. 0 and 512 lie outside the
    // usable scancodes, and "4x" is not a clean number, so those tokens are shown as they are. An
    // empty slot and "none" both read "Add...".
    const struct {
        const char *token, *label;
    } labels[] = {
        {"key:4", "A"},           {"key:41", "Escape"},       {"key:0", "key:0"},        {"key:512", "key:512"},
        {"key:4x", "key:4x"},     {"key:", "key:"},           {"mouse:1", "Left mouse"}, {"mouse:3", "Right mouse"},
        {"mouse:5", "Mouse X2"},  {"mouse:6", "mouse:6"},     {"wheel:up", "Wheel up"},  {"wheel:down", "Wheel down"},
        {"none", "Add..."},       {"", "Add..."},             {"pad:3", "pad:3"},
    };
    for (const auto &l : labels) EXPECT_EQ(mod_binding_label(l.token), l.label) << l.token;
}

// Patterns lose their leading star and repeats are dropped without regard to case. A bare "*" or
// "*.*" is not listed but turns into the note about other filenames, or into "Any file" when
// nothing else is left. Empty entries between commas are skipped.
TEST(ModFileTypes, PatternsBecomeTheLine) {
    const struct {
        const char *patterns, *line;
    } rows[] = {
        {"*.NES,*.nes,*", ".NES (other filenames also shown)"},
        {"*.zip,hires.txt", ".zip, hires.txt"},
        {"", "Any file"},
        {"*", "Any file"},
        {"*.*,,*", "Any file"},
        {",*.nes,,*.fds,", ".nes, .fds"},
        {"*.nes,.nes", ".nes, .nes"},
        {"HIRES.TXT,hires.txt,*.*", "HIRES.TXT (other filenames also shown)"},
    };
    // Repeats are judged on the pattern before the star is removed: "*.nes" and ".nes" differ
    // there, so both stay and the line reads ".nes, .nes".
    for (const auto &r : rows) EXPECT_EQ(mod_file_types_line(r.patterns), r.line) << r.patterns;
    // The hundred endings would make 588 characters: ten of 3, ninety of 4 and 99 separators of 2.
    // The line is cut to 511.
    std::string many;
    for (int i = 0; i < 100; ++i) many += "*.e" + std::to_string(i) + ",";
    EXPECT_EQ(mod_file_types_line(many.c_str()).size(), 511u);
}

// This is text work alone, so the paths need not exist. Backslashes count as separators, a double
// separator at the start makes the next part the host, and "." and ".." are resolved without
// climbing above the root. A colon stays literal in a drive followed by a separator; elsewhere it
// is escaped, as in "C:" and "x:y". Bytes outside ASCII are escaped one by one.
TEST(FolderUrl, PathTextOverBothSeparators) {
    const struct {
        const char *path, *url;
    } rows[] = {
        {"C:\\Games\\My Pack", "file:///C:/Games/My%20Pack"},
        {"\\\\server\\mods", "file://server/mods"},
        {"//server//mods/./x/..", "file://server/mods"},
        {"/home/a b/mods", "file:///home/a%20b/mods"},
        {"/srv/caf\xc3\xa9", "file:///srv/caf%C3%A9"},
        {"/a/../../b", "file:///b"},
        {"rel/x:y", "file:///rel/x%3Ay"},
        {"C:", "file:///C%3A"},
        {"/x#y?z", "file:///x%23y%3Fz"},
        {"", "file:///"},
    };
    for (const auto &r : rows) EXPECT_EQ(launcher_directory_path_url(r.path), r.url) << r.path;
}

// Unlike the table above, launcher_directory_url looks at the disk: the path must be valid UTF-8
// and name an existing directory. A real temporary folder with spaces in its name serves for the
// successful case, and a file inside it for the case that exists but is no folder.
TEST(FolderUrl, FolderSentences) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mods url test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "file.txt") << "x";
    // Both outputs start with old text to show that a call overwrites them: success empties the
    // error, and failure empties the URL.
    std::string url = "stale", error = "stale";
    EXPECT_TRUE(launcher_directory_url(dir.c_str(), &url, &error));
    EXPECT_EQ(url, launcher_directory_path_url(dir));
    EXPECT_NE(url.find("mods%20url%20test"), std::string::npos) << url;
    EXPECT_EQ(error, "");
    const struct {
        std::string folder;
        const char *error;
    } rows[] = {
        {"", "No folder selected."},
        {"/tmp/\xff\xfe", "Invalid folder path: the path is not valid UTF-8"},
        {(dir / "missing").string(), "The selected folder does not exist."},
        {(dir / "file.txt").string(), "The selected folder does not exist."},
    };
    // The URL still holds the successful result when the loop starts, so the first row shows that
    // a failure really clears it.
    for (const auto &r : rows) {
        EXPECT_FALSE(launcher_directory_url(r.folder.c_str(), &url, &error)) << r.folder;
        EXPECT_EQ(error, r.error) << r.folder;
        EXPECT_EQ(url, "");
    }
    // A null folder gives the same sentence as an empty one, and the caller may pass null for the
    // URL when it wants just the error.
    EXPECT_FALSE(launcher_directory_url(nullptr, nullptr, &error));
    EXPECT_EQ(error, "No folder selected.");
    std::filesystem::remove_all(dir);
}

// The three helpers an integer option goes through: reading the typed text, moving the value onto
// the step grid, and choosing the digits a scaled slider shows.
TEST(ModInteger, ParseSnapAndDecimals) {
    // A number outside the range is clamped, but text that is not wholly a number falls back to
    // min: "5x" in 2..10 gives 2, not 5. The twenty-digit number does not fit in int64 and gives
    // min as well, not max. A range with max below min gives min.
    const struct {
        const char *text;
        int64_t min, max, want;
    } parses[] = {
        {"5", 0, 10, 5},   {"11", 0, 10, 10}, {"-3", 0, 10, 0},  {"abc", 2, 10, 2}, {"5x", 2, 10, 2},
        {"", 2, 10, 2},    {"99999999999999999999", 0, 10, 0}, {"7", 5, 1, 5},
        {"-9223372036854775808", INT64_MIN, INT64_MAX, INT64_MIN},
    };
    for (const auto &p : parses) EXPECT_EQ(mod_integer_parse(p.text, p.min, p.max), p.want) << p.text;
    // The value is clamped first, then rounded down to min plus a whole number of steps. The grid
    // starts at min, not at zero: -2 in -7..7 with step 4 lies 5 above min, so it drops to -7 + 4
    // = -3. A clamped max need not be on the grid: 11 in 0..10 with step 3 becomes 10, then 9. A
    // step of zero or less leaves the clamped value unrounded.
    const struct {
        int64_t value, min, max, step, want;
    } snaps[] = {
        {8, 0, 10, 3, 6},
        {11, 0, 10, 3, 9},
        {10, 0, 10, 3, 9},
        {-5, -7, 7, 4, -7},
        {-2, -7, 7, 4, -3},
        {5, 0, 10, 0, 5},
        {5, 0, 10, -2, 5},
        {50, 10, 3, 1, 10},  // a max below min clamps to min
        {INT64_MAX, INT64_MIN, INT64_MAX, 3, INT64_MAX},
        {INT64_MAX - 1, INT64_MIN, INT64_MAX, 3, INT64_MAX - 3},
        {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MAX, INT64_MAX - 1},
        {0, INT64_MIN, INT64_MAX, INT64_MAX, -1},
        {INT64_MIN, INT64_MIN, INT64_MAX, 7, INT64_MIN},
        {-1, INT64_MIN, -1, 2, -2},
    };
    // The rows at the int64 limits need a distance from min that can reach 2^64 - 1, more than
    // int64 holds. With step 3, INT64_MAX stays because that distance divides by 3, while
    // INT64_MAX - 1 has remainder 2 and drops to INT64_MAX - 3.
    for (const auto &s : snaps)
        EXPECT_EQ(mod_integer_snap(s.value, s.min, s.max, s.step), s.want)
            << s.value << " in " << s.min << ".." << s.max << " step " << s.step;
    // The table fits counting divisions by ten until the quotient is 1 or 0: 19 becomes 1 after
    // one division, 20 becomes 2 and needs a second, and 100 goes to 10 and then 1.
    const struct {
        int64_t scale;
        int decimals;
    } decimals[] = {{2, 1}, {10, 1}, {19, 1}, {20, 2}, {100, 2}, {199, 2}, {1000, 3}, {INT64_MAX, 19}};
    for (const auto &d : decimals) EXPECT_EQ(mod_slider_decimals(d.scale), d.decimals) << d.scale;
}

// The author text is cut at the earliest link name found, then the search goes on behind it. What
// lies between names becomes plain pieces with a negative link index.
TEST(ModAuthor, LinkNamesCutTheText) {
    QarnLauncherCModAuthorLink links[4]{};
    fake_put(links[0].text, "Bo");
    fake_put(links[0].url, "https://bo.example");
    fake_put(links[1].text, "Ann");
    fake_put(links[1].url, "https://ann.example");
    fake_put(links[2].text, "Annie");  // same position as Ann: the earlier link wins
    fake_put(links[2].url, "https://annie.example");
    fake_put(links[3].text, "and");  // no url: never a link
    // Writes a cut as one string, with the link index after "@" and plain pieces without one, so
    // that borders and targets are compared together.
    auto pieces = [&](const char *author, int count) {
        std::string out;
        for (const ModAuthorPiece &p : mod_author_pieces(author, links, count))
            out += "[" + p.text + (p.link >= 0 ? "@" + std::to_string(p.link) : "") + "]";
        return out;
    };
    // Ann and Annie both start at position 0. Array order decides, not length, so the rest "ie and
    // " stays plain text. Bo comes first in the array but later in the text, so it is found last.
    // The "and" entry has no URL and cuts nothing.
    EXPECT_EQ(pieces("Annie and Bo", 4), "[Ann@1][ie and ][Bo@0]");
    EXPECT_EQ(pieces("Bo, Bo and Ann", 4), "[Bo@0][, ][Bo@0][ and ][Ann@1]");
    // With a count of 0 the array is not consulted and the text stays whole. An empty author gives
    // no piece at all, not one empty piece.
    EXPECT_EQ(pieces("Annie and Bo", 0), "[Annie and Bo]");
    EXPECT_EQ(pieces("", 4), "");
    EXPECT_EQ(pieces("Nobody", 4), "[Nobody]");
}

// --- The page over the fake provider ---

// The scripted picker: every request waits here until the test answers it.
struct Ask {
    // True for a folder request. Such a request carries neither patterns nor a filter label.
    bool folder;
    std::string title, filter;
    std::vector<std::string> patterns;
    // Held until answer() runs it, so frames can be drawn between question and reply, as with a
    // real dialog that stays open.
    PickCallback callback;
};
// Open requests, oldest first. The pickers are plain function pointers without room for the
// fixture, so the queue is a global that SetUp and TearDown empty.
std::vector<Ask> g_asks;
// Stands in for the file dialog and returns at once without calling back. Null texts are stored as
// "", since building a std::string from null is undefined.
void scripted_file(LauncherModel *, const char *title, std::vector<std::string> patterns, const char *filter,
                   PickCallback callback) {
    g_asks.push_back({false, title ? title : "", filter ? filter : "", std::move(patterns), std::move(callback)});
}
void scripted_folder(LauncherModel *, const char *title, PickCallback callback) {
    g_asks.push_back({true, title ? title : "", "", {}, std::move(callback)});
}
// Answers the oldest open request (null: cancel).
void answer(const char *path) {
    // A fatal assertion leaves just this helper, so the calling test goes on, but the empty queue
    // is not touched.
    ASSERT_FALSE(g_asks.empty());
    // The request is moved out and erased before its callback runs. The callback may ask for the
    // next file and push onto the same vector, which could move its elements, and the new request
    // must be the one left in the queue.
    Ask ask = std::move(g_asks.front());
    g_asks.erase(g_asks.begin());
    ask.callback(path);
}

// URLs handed to the opener, in call order. The opener is a plain function pointer as well, hence
// the global.
std::vector<std::string> g_opened;
// Returns 0, as SDL_OpenURL does on success, so the page reports the folder or link as opened.
int recording_opener(const char *url) {
    g_opened.push_back(url);
    return 0;
}
// Fails the way SDL does, with -1 and a text in SDL_GetError. The page is expected to put that
// text into its own sentence.
int failing_opener(const char *url) {
    g_opened.push_back(url);
    SDL_SetError("%s", "no desktop opener here");
    return -1;
}
// Clears the SDL error before failing, so a text left by an earlier failure cannot appear and the
// page has to use its fallback sentence.
int silent_failing_opener(const char *) {
    SDL_ClearError();
    return -1;
}

// What the page is told about window focus. A headless run has no window to ask, and a test can
// drop the focus by writing false.
bool g_focused = true;
bool test_focus() { return g_focused; }

// Base of the page tests. A test fills the fake, calls use(), draws a frame, then presses widgets
// by id and looks at three places: the fake's call log, mods_error, and the text of the last
// frame. A draw is needed before the first press, because ids are computed from windows that
// exist.
struct ModsPage : HeadlessImGui {
    LauncherModel m;
    FakeModProvider fake;
    // The fixture's own copy of the provider's function table. Tests set single slots to null in
    // it to act as a provider without that ability.
    QarnLauncherCModProvider table{};
    std::string text;  // what the last frame drew as text
    // The screen drawn by draw(). Derived fixtures point it at another page, and the helpers work
    // unchanged.
    void (*page)(LauncherModel *, const LauncherTheme &) = draw_mod_features;
    void SetUp() override {
        HeadlessImGui::SetUp();
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        // Tests start without a game chosen, whatever the model's setup filled in. The import test
        // sets its own path.
        m.rom_path[0] = '\0';
        m.media_chosen = 0;
        ImGuiIO &io = ImGui::GetIO();
        // This KeyMap holds indexes into KeysDown, and key() below writes KeysDown by SDL
        // scancode, so the map must hold scancodes. Enter ends an edit, and A with Ctrl selects
        // all of a field's text.
        io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
        io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
        g_asks.clear();
        g_opened.clear();
        // The pickers, the opener and the focus test are globals shared by the whole program.
        // TearDown puts them back, or a later test would call into this one's script.
        g_mod_pick_file = scripted_file;
        g_mod_pick_folder = scripted_folder;
        qarn_imgui_url_opener() = recording_opener;
        g_focused = true;
        g_mod_window_focused = test_focus;
        // The capture is global too. Without a reset, a slot left listening by one test would
        // swallow the keys of the next.
        s_mod_binding_capture = ModBindingCapture{};
    }
    void TearDown() override {
        // The real functions return before the context goes away. The focus test becomes one that
        // always says yes.
        g_mod_pick_file = ui_pick_file;
        g_mod_pick_folder = ui_pick_folder;
        qarn_imgui_url_opener() = SDL_OpenURL;
        g_mod_window_focused = [] { return true; };
        s_mod_binding_capture = ModBindingCapture{};
        g_asks.clear();
        HeadlessImGui::TearDown();
    }
    // Copies the fake's table and hands it to the model. Changes to table have to follow this
    // call, since it overwrites the whole struct. Features added to the fake later still show up
    // on the next draw.
    void use() {
        table = fake.table();
        m.mod_provider = &table;
    }
    // One frame of the page (or of body), its text kept.
    void draw(const std::function<void()> &body = {}) {
        frame([&] {
            // ImGui's log collects the text of drawn widgets. Depth 0 keeps logging from opening
            // tree nodes by itself; with the default depth a closed header would be drawn open,
            // and tests could not see it closed.
            ImGui::LogToBuffer(0);
            if (body)
                body();
            else
                page(&m, theme);
            // Copied before LogFinish, which empties the buffer.
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
    }
    // A plain, case-sensitive substring test over the whole frame. A short word can also be found
    // in another label or in the details pane, so tests look for distinctive text.
    bool shows(const std::string &part) const { return text.find(part) != std::string::npos; }
    // Finds a window among those drawn in the last frame. An exact name wins at once, otherwise
    // the last window whose name contains the part is taken, which is how child windows with
    // generated names are reached. Null when nothing matches.
    static ImGuiWindow *window(const char *name_part) {
        ImGuiWindow *found = nullptr;
        for (ImGuiWindow *w : GImGui->Windows) {
            // ImGui keeps windows that have closed. Skipping inactive ones is what lets a null
            // result mean that a popup or tooltip is gone.
            if (!w->Active) continue;
            if (std::string(w->Name) == name_part) return w;
            if (std::string(w->Name).find(name_part) != std::string::npos) found = w;
        }
        return found;
    }
    // The id of a widget under the window whose name holds name_part, along
    // the given id scopes (the last is the widget's own label).
    static ImGuiID id(const char *name_part, std::initializer_list<const char *> path) {
        ImGuiWindow *w = window(name_part);
        // A missing window is reported but does not stop the test. The seed is then 0, and the
        // resulting id is not expected to hit anything.
        EXPECT_NE(w, nullptr) << name_part;
        ImGuiID seed = w ? w->ID : 0;
        // Hashes the way nested PushID calls and a final GetID do, each result seeding the next. A
        // part with "###" depends on the scope and the text from there on, so the visible label in
        // front of it does not matter.
        for (const char *s : path) seed = ImHashStr(s, 0, seed);
        return seed;
    }
    // Matches PushID(int), which hashes the bytes of the number rather than its digits.
    static ImGuiID id_int(ImGuiID seed, int n) { return ImHashData(&n, sizeof n, seed); }
    // Presses a widget the way keyboard navigation does, in one frame.
    void press(ImGuiID widget) {
        // Queues the activation for the next frame, which draw() then runs. If no widget with this
        // id is drawn, nothing happens; several tests use that to show that a widget is absent.
        ImGui::ActivateItem(widget);
        draw();
    }
    // A row's id is built from group, package and feature, so equal feature ids in two packages
    // stay apart. Tests pass "##general" for features without a group.
    ImGuiID row_checkbox(const char *group, const char *package_id, const char *feature_id) {
        return id("##mod_feature_list", {group, package_id, feature_id, "##enabled"});
    }
    // The part of the row that selects it, next to the checkbox that switches it. The "###" id
    // does not depend on the label shown.
    ImGuiID row_select(const char *group, const char *package_id, const char *feature_id) {
        return id("##mod_feature_list", {group, package_id, feature_id, "###row"});
    }
    ImGuiID detail(std::initializer_list<const char *> path) { return id("##mod_feature_detail", path); }
    // The screen rectangle of a widget: focused, drawn once, read back from
    // the navigation record of its window.
    ImRect rect_of(const char *name_part, ImGuiID widget) {
        ImGuiWindow *w = window(name_part);
        // Focus is given by hand, because ImGui records the rectangle of the focused item while
        // drawing it.
        ImGui::FocusWindow(w);
        ImGui::SetFocusID(widget, w);
        // A pending request to pick a window's default item could move the focus elsewhere during
        // the draw, and the rectangle read back would then belong to another widget.
        GImGui->NavInitRequest = false;
        GImGui->NavInitResultId = 0;
        draw();
        w = window(name_part);
        const ImRect r = w->NavRectRel[0];
        // The recorded rectangle is relative to the window, while the mouse position is in screen
        // coordinates.
        return ImRect(ImVec2(r.Min.x + w->Pos.x, r.Min.y + w->Pos.y), ImVec2(r.Max.x + w->Pos.x, r.Max.y + w->Pos.y));
    }
    // Move, press and release take a frame each: the widget must be hovered before the press, and
    // an ordinary ImGui button acts on release. The pointer stays at the spot afterwards. In
    // ImGui, button 1 is the right one.
    void click_at(ImVec2 p, int button = 0) {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = p;
        draw();
        io.MouseDown[button] = true;
        draw();
        io.MouseDown[button] = false;
        draw();
    }
    // One frame with the key down and one with it up, so that the next call counts as a new press.
    // Ctrl is released together with the key.
    void key(int scancode, bool ctrl = false) {
        ImGuiIO &io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeysDown[scancode] = true;
        draw();
        io.KeysDown[scancode] = false;
        io.KeyCtrl = false;
        draw();
    }
    // Queues one input character per byte, so it is meant for ASCII. The whole text arrives in one
    // frame, and the field must already be active.
    void type(const char *chars) {
        for (const char *c = chars; *c; ++c) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(*c));
        draw();
    }
    // Adds a feature without a display name, switched on or off. Options, refusals and flags are
    // set by the test on the returned reference.
    FakeModProvider::Feature &feature(const char *pkg, const char *id, bool on = false, const char *group = "") {
        FakeModProvider::Feature &f = fake.add(pkg, id, nullptr, group);
        f.record.enabled = on ? 1 : 0;
        return f;
    }
};

// Disable all goes through the enabled features in order and stops at the first refusal. Those
// already switched off are switched on again, last one first, so the user is not left with half a
// change.
TEST_F(ModsPage, DisableAllRollsBackInReverseOrderWithTheProvidersText) {
    feature("p", "a", true);
    feature("p", "b", true);
    feature("p", "off");
    // A non-empty refusal makes the fake turn the change down. The attempt is still logged, so
    // "enable p/c 0" is expected in the list.
    feature("p", "c", true).refusal = "c is needed by d.";
    feature("p", "d", true);
    feature("p", "secret", true).record.hidden = 1;
    feature("zad.feature.rewind", "rewind", true);
    use();
    // Set after use(), which would have overwritten it. With this flag the hidden feature is not
    // listed, and so not switched.
    table.conceal_hidden = 1;
    draw();
    press(id("sheet", {"Disable all"}));
    // The feature that was already off gets no call, and d is never reached because c stops the
    // run. The undo then goes b, a.
    EXPECT_EQ(fake.calls("enable"), (std::vector<std::string>{"enable p/a 0", "enable p/b 0", "enable p/c 0",
                                                               "enable p/b 1", "enable p/a 1"}));
    // The refusal text has to survive the calls that undo the change, although those succeed after
    // it.
    EXPECT_STREQ(m.mods_error, "c is needed by d.");
    for (const char *id : {"a", "b", "c", "d", "secret"}) EXPECT_EQ(fake.find("p", id)->record.enabled, 1u) << id;

    // Without the refusal every listed feature goes off; the concealed and
    // settings-package ones are never touched.
    fake.find("p", "c")->refusal.clear();
    fake.log.clear();
    press(id("sheet", {"Disable all"}));
    EXPECT_EQ(fake.calls("enable"),
              (std::vector<std::string>{"enable p/a 0", "enable p/b 0", "enable p/c 0", "enable p/d 0"}));
    EXPECT_STREQ(m.mods_error, "All mod features disabled. Changes apply on PLAY.");
    EXPECT_EQ(fake.find("p", "secret")->record.enabled, 1u);
    EXPECT_EQ(fake.find("zad.feature.rewind", "rewind")->record.enabled, 1u);

    // A refusal without a text leaves the shared sentence.
    fake.find("p", "a")->record.enabled = 1;
    fake.find("p", "a")->refusal = " ";
    fake.error_text.clear();
    table.error = nullptr;
    press(id("sheet", {"Disable all"}));
    EXPECT_STREQ(m.mods_error, "The mod operation failed.");
}

// When a package has both "inputs" and "osd", the osd feature loses its row and is switched by a
// combo in the details of inputs. An osd in a package without inputs keeps its row.
TEST_F(ModsPage, OsdBesideInputsIsNoRowAndFollowsTheInputDisplayCombo) {
    feature("vl2", "inputs", true, "Overlay");
    feature("vl2", "osd", false, "Overlay").record.description[0] = 'D';
    feature("other", "osd", false, "Overlay");
    use();
    draw();
    // Pressing the id the row would have shows that it is absent: no widget answers, so no call is
    // logged.
    press(row_checkbox("Overlay", "vl2", "osd"));
    EXPECT_TRUE(fake.calls("enable").empty()) << "no row for vl2/osd";
    press(row_checkbox("Overlay", "other", "osd"));
    EXPECT_EQ(fake.calls("enable"), std::vector<std::string>{"enable other/osd 1"}) << "a lone osd is a row";
    press(row_select("Overlay", "vl2", "inputs"));
    EXPECT_EQ(m.mod_feature_selected, 0);
    draw();
    ASSERT_TRUE(shows("Input Display")) << text;
    fake.log.clear();
    // Opens the combo. Its list is a window of its own, so a further frame is drawn before an
    // entry in it is looked up.
    press(detail({"##input_display"}));
    draw();
    press(id("##Combo_00", {"On"}));
    EXPECT_EQ(fake.calls("enable"), std::vector<std::string>{"enable vl2/osd 1"});
    draw();
    EXPECT_TRUE(shows("On")) << text;
}

// Both rows sit in the same group and have the same feature id, so the package id alone keeps
// their widgets, and the calls made for them, apart.
TEST_F(ModsPage, EqualIdsInTwoPackagesToggleIndependently) {
    feature("a", "x");
    feature("b", "x");
    use();
    draw();
    press(row_checkbox("##general", "b", "x"));
    EXPECT_EQ(fake.calls("enable"), std::vector<std::string>{"enable b/x 1"});
    EXPECT_EQ(fake.find("a", "x")->record.enabled, 0u);
    EXPECT_EQ(fake.find("b", "x")->record.enabled, 1u);
    press(row_checkbox("##general", "a", "x"));
    EXPECT_EQ(fake.find("a", "x")->record.enabled, 1u);
}

// The selection is an index into the provider's list, not into the sorted rows. It is repaired on
// each draw: beyond the end it moves to the last index, and a feature that can no longer be read
// hands over to the first visible row.
TEST_F(ModsPage, SelectionMovesWhenItsFeatureVanishes) {
    fake.add("p", "z", "Zed");
    fake.add("p", "a", "Alpha");
    fake.add("p", "m", "Mid");
    use();
    m.mod_feature_selected = 7;
    draw();
    EXPECT_EQ(m.mod_feature_selected, 2) << "beyond the count: the last index, which is listed";
    fake.features[2].get_fails = true;  // the selected feature is gone
    draw();
    // Index 1 is the first row because Alpha sorts before Zed, although Zed has the lower index.
    EXPECT_EQ(m.mod_feature_selected, 1) << "the first row after sorting (Alpha)";
    // With Alpha gone too, and a search that matches nothing, there is no row to move to. The
    // selection falls back to index 0, which is readable but filtered out of the list.
    fake.features[1].get_fails = true;
    fake_put(m.mod_search, "nothing matches this");
    draw();
    EXPECT_EQ(m.mod_feature_selected, 0) << "no row: the first listed feature";
    EXPECT_TRUE(shows("No matching features.")) << text;
    EXPECT_TRUE(shows("Zed")) << "the details still show it";
    fake.features.clear();
    draw();
    EXPECT_EQ(m.mod_feature_selected, 0);
    EXPECT_TRUE(shows("No mod features installed."));
    EXPECT_TRUE(shows("Install or select a feature to configure it."));
}

// A search opens the groups it finds matches in, by writing the header's own open state. That is
// why the header is still open once the search is cleared, though the user had closed it.
TEST_F(ModsPage, ASearchOpensClosedHeadersForGood) {
    fake.add("p", "wide", "Wide screen", "Video");
    fake.add("p", "loud", "Loud", "Audio");
    fake.add("p", "third", "Third", "Other");
    use();
    // The third feature is selected so that the details pane cannot print "Wide screen" or "Loud"
    // and make a closed or filtered row look visible.
    m.mod_feature_selected = 2;  // the details show neither
    draw();
    ASSERT_TRUE(shows("Wide screen"));
    // The name appears twice: once as the id scope of the group, once as the label of the header
    // inside it.
    press(id("##mod_feature_list", {"Video", "Video"}));
    draw();
    EXPECT_FALSE(shows("Wide screen")) << "the header was closed";
    EXPECT_TRUE(shows("Loud"));
    fake_put(m.mod_search, "WIDE");
    draw();
    EXPECT_TRUE(shows("Wide screen"));
    EXPECT_FALSE(shows("Loud")) << "filtered out";
    m.mod_search[0] = '\0';
    draw();
    EXPECT_TRUE(shows("Wide screen")) << "the forced state stays";
    EXPECT_TRUE(shows("Loud"));
}

// The button opens the file picker, and the answer decides the message. Success has a fixed
// sentence, a failure shows the provider's text, and a cancel makes no call.
TEST_F(ModsPage, InstallButtonNeedsTheSlotAndStatesItsOutcome) {
    feature("p", "a");
    use();
    draw();
    ASSERT_TRUE(shows("Install .veviza"));
    press(id("sheet", {"Install .veviza"}));
    ASSERT_EQ(g_asks.size(), 1u);
    EXPECT_EQ(g_asks[0].title, "Install Mod Package");
    EXPECT_EQ(g_asks[0].patterns, std::vector<std::string>{"*.veviza"});
    EXPECT_EQ(g_asks[0].filter, "Test mod package (.veviza)");
    answer("/tmp/pack.veviza");
    EXPECT_STREQ(m.mods_error, "Package installed. Changes apply when you press PLAY.");
    fake.install_ok = false;
    press(id("sheet", {"Install .veviza"}));
    answer("/tmp/broken.veviza");
    EXPECT_STREQ(m.mods_error, "The archive is not a mod package.");
    press(id("sheet", {"Install .veviza"}));
    answer(nullptr);
    // The two calls are the good and the broken package. The third request was answered with null
    // and adds none.
    EXPECT_EQ(fake.calls("install").size(), 2u) << "a cancel installs nothing";
    // Without an install slot and an extension the button is not drawn. "Disable all" is still
    // looked for, which shows that the row of buttons itself was drawn.
    table.install = nullptr;
    table.package_extension = nullptr;
    draw();
    EXPECT_FALSE(shows("Install")) << text;
    EXPECT_TRUE(shows("Disable all"));
}

// A feature with one option of the kind, selected.
struct OptionPage : ModsPage {
    FakeModProvider::Feature *f = nullptr;
    // Adds an enabled feature with one option, "opt", labelled "Option". The tests set ranges,
    // choices or refusals on the result before the page is drawn.
    FakeModProvider::Option &with(uint32_t kind, const char *value) {
        f = &feature("p", "feat", true);
        FakeModProvider::Option &o = fake.option(*f, "opt", kind, value, "Option");
        return o;
    }
    // The option id is the scope and the argument is the widget inside it: a label for a checkbox
    // or button, or a hidden name such as "##integer".
    ImGuiID opt(const char *widget) { return detail({"opt", widget}); }
    // The values written to the provider, in order. An empty list shows that an edit has not been
    // committed yet.
    std::vector<std::string> sets() const { return fake.calls("set_option"); }
};

// Just the exact text "true" counts as ticked. "TRUE" and an empty value are drawn unticked, so a
// press writes "true" for them instead of switching off.
TEST_F(OptionPage, BooleanTicksOnlyForExactTrueAndDisabledNeverReachesTheProvider) {
    const struct {
        const char *value, *after;
    } rows[] = {{"true", "false"}, {"TRUE", "true"}, {"false", "true"}, {"", "true"}};
    for (const auto &r : rows) {
        // The rows reuse the same feature and option ids, so the previous row's feature and its
        // calls are removed first.
        fake.features.clear();
        fake.log.clear();
        with(QARN_MOD_OPTION_BOOLEAN, r.value);
        use();
        draw();
        press(opt("Option"));
        EXPECT_EQ(sets(), std::vector<std::string>{std::string("set_option p/feat/opt=") + r.after}) << r.value;
    }
    fake.log.clear();
    // Changed in the provider's record, as a provider would do it. The next frame reads the flag,
    // and a press then makes no call.
    fake.find("p", "feat")->options[0].record.disabled = 1;
    draw();
    press(opt("Option"));
    EXPECT_TRUE(sets().empty());
}

// The option keeps no message of its own. A refused write puts the provider's text into the shared
// mods line, the same place a refused switch uses.
TEST_F(OptionPage, ARefusedOptionNotesTheProvidersText) {
    with(QARN_MOD_OPTION_BOOLEAN, "false").refusal = "Not while the bonus stage is on.";
    use();
    draw();
    press(opt("Option"));
    EXPECT_STREQ(m.mods_error, "Not while the bonus stage is on.");
}

// The closed combo shows the label of the choice whose value is stored. Picking an entry writes
// its value, never its label.
TEST_F(OptionPage, ChoicePreviewAndPick) {
    FakeModProvider::Option &o = with(QARN_MOD_OPTION_CHOICE, "b");
    for (const char *v : {"a", "b", "c"}) {
        QarnLauncherCModChoice c{};
        fake_put(c.value, v);
        fake_put(c.label, std::string("Choice ").append(v).c_str());
        o.choices.push_back(c);
    }
    // The third choice loses its label, so its value "c" serves as the entry's text, and with that
    // as part of its id.
    o.choices[2].label[0] = '\0';
    o.record.choice_count = 3;
    use();
    draw();
    EXPECT_TRUE(shows("Choice b")) << text;
    press(opt("##choice"));
    draw();
    ImGuiWindow *popup = window("##Combo_00");
    ASSERT_NE(popup, nullptr);
    // Entries are scoped by their index, here 2, so two choices with the same label would still
    // have different ids.
    press(ImHashStr("c", 0, id_int(popup->ID, 2)));
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=c"});
    draw();
    EXPECT_TRUE(shows("c")) << "an empty label shows the value";
}

// The number is written once, when the edit ends, after clamping and snapping. With 0..10 and step
// 3 the grid is 0, 3, 6, 9: 8 goes down to 6, and 11 is clamped to 10 and then goes to 9.
TEST_F(OptionPage, IntegerCommitsSnappedWhenTypingEnds) {
    FakeModProvider::Option &o = with(QARN_MOD_OPTION_INTEGER, "3");
    o.record.min = 0;
    o.record.max = 10;
    o.record.step = 3;
    use();
    draw();
    const ImRect field = rect_of("##mod_feature_detail", opt("##integer"));
    // Clicks near the left edge to land in the text part, selects all so that the typed digits
    // replace the old ones, and ends with Enter. The log has to be empty on entry, since the check
    // in the middle expects no write so far.
    auto enter = [&](const char *typed) {
        click_at(ImVec2(field.Min.x + 20, field.GetCenter().y));
        key(SDL_SCANCODE_A, true);
        type(typed);
        EXPECT_TRUE(sets().empty()) << "nothing while typing";
        key(SDL_SCANCODE_RETURN);
    };
    enter("8");
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=6"});
    fake.log.clear();
    enter("11");
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=9"});
}

// The field keeps its own text while being edited and takes over the provider's value when idle.
// Without the first part, a value changed by the provider would wipe out what the user is typing.
TEST_F(OptionPage, ProviderChangedIntegerFollowsWhenIdleNotWhileTyping) {
    FakeModProvider::Option &o = with(QARN_MOD_OPTION_INTEGER, "5");
    o.record.min = 0;
    o.record.max = 100;
    use();
    draw();
    // ImGui's log puts the content of an input field between braces, which tells it apart from the
    // same digits elsewhere on the page.
    EXPECT_TRUE(shows("{ 5 }")) << text;
    fake_put(fake.find("p", "feat")->options[0].record.value, "7");
    draw();
    EXPECT_TRUE(shows("{ 7 }")) << "idle: follows the provider";
    const ImRect field = rect_of("##mod_feature_detail", opt("##integer"));
    click_at(ImVec2(field.Min.x + 20, field.GetCenter().y));
    key(SDL_SCANCODE_A, true);
    type("42");
    // The provider's value changes in the middle of the edit. The field must still show 42, and 42
    // is what Enter commits.
    fake_put(fake.find("p", "feat")->options[0].record.value, "9");
    draw();
    EXPECT_TRUE(shows("{ 42 }")) << text;
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=42"}) << "the typed value stays";
}

// The slider shows the stored integer divided by display_scale, and min and max are in stored
// units too. 100 / 100 is shown as 1.00, with two decimals for a scale of 100. Typing 1.24 stores
// 1.24 * 100 = 124, which lies inside 50..200.
TEST_F(OptionPage, ScaledSliderShowsTwoDecimalsAndStoresTheScaledValue) {
    FakeModProvider::Option &o = with(QARN_MOD_OPTION_INTEGER, "100");
    o.record.min = 50;
    o.record.max = 200;
    o.record.slider = 1;
    o.record.display_scale = 100;
    use();
    draw();
    EXPECT_TRUE(shows("1.00")) << text;
    // Ctrl+click types into the slider.
    const ImRect slider = rect_of("##mod_feature_detail", opt("##integer"));
    ImGui::GetIO().KeyCtrl = true;
    click_at(slider.GetCenter());
    ImGui::GetIO().KeyCtrl = false;
    key(SDL_SCANCODE_A, true);
    type("1.24");
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=124"});
}

// Text follows the same rule as the integer field: no write per letter, and a value changed by the
// provider meanwhile does not replace the typed text. Enter ends the edit and makes the single
// write.
TEST_F(OptionPage, TextOptionCommitsWhenTheFieldIsLeft) {
    with(QARN_MOD_OPTION_TEXT, "old");
    use();
    draw();
    EXPECT_TRUE(shows("{ old }")) << text;
    const ImRect field = rect_of("##mod_feature_detail", opt("##text"));
    click_at(ImVec2(field.Min.x + 20, field.GetCenter().y));
    key(SDL_SCANCODE_A, true);
    type("new name");
    fake_put(fake.find("p", "feat")->options[0].record.value, "elsewhere");
    draw();
    EXPECT_TRUE(shows("{ new name }")) << text;
    EXPECT_TRUE(sets().empty());
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=new name"});
}

// A text option becomes a path option when a description is registered for its provider, package,
// feature and option id. It then gets Browse and Clear, and the dialog uses the option's label as
// title and the registered label and patterns as filter.
TEST_F(OptionPage, PathOptionBrowsesWithItsRegisteredPatterns) {
    with(QARN_MOD_OPTION_TEXT, "");
    use();
    QarnLauncherCModTextPath desc{};
    fake_put(desc.label, "Palette files");
    desc.pattern_count = 2;
    fake_put(desc.patterns[0], "*.pal");
    fake_put(desc.patterns[1], "*.PAL");
    // The registration is tied to the address of the table, the same one use() gave to the model.
    ASSERT_EQ(qarn_launcher_register_mod_text_path_v1(&table, "p", "feat", "opt", &desc), 1);
    draw();
    press(opt("Browse"));
    ASSERT_EQ(g_asks.size(), 1u);
    EXPECT_EQ(g_asks[0].title, "Option");
    EXPECT_EQ(g_asks[0].filter, "Palette files");
    EXPECT_EQ(g_asks[0].patterns, (std::vector<std::string>{"*.pal", "*.PAL"}));
    answer("/pal/nes.pal");
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=/pal/nes.pal"});
    fake.log.clear();
    // Clear writes an empty value straight away and opens no dialog.
    press(opt("Clear"));
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt="});
    // The table ends with the fixture, so its registration is withdrawn before the address becomes
    // stale.
    qarn_launcher_unregister_mod_text_paths(&table);
}

// --- Binding capture through the shell's router ---

struct CapturePage : OptionPage {
    LauncherPlatform platform{};
    LauncherRouter router{};
    std::vector<SDL_Event> to_ui;
    // Connects a router to the same model and leaves out the platform's own event loop. Tests feed
    // events by hand and then draw, because a captured input reaches the provider during the next
    // frame.
    void SetUp() override {
        OptionPage::SetUp();
        platform.pointer_factor = 1.0f;
        router.platform = &platform;
        router.model = &m;
        // The callback is a plain function pointer, so the lambda captures nothing and gets the
        // fixture back through the context pointer.
        router.to_imgui = [](const SDL_Event &e, void *c) { static_cast<CapturePage *>(c)->to_ui.push_back(e); };
        router.to_imgui_context = this;
    }
    // True when the event was taken by the capture, false when it goes on to the interface.
    bool route(SDL_Event e) { return route_event(router, e); }
    // The event starts zeroed, so no modifier or repeat flag is set by chance.
    static SDL_Event key_down(SDL_Scancode sc) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        return e;
    }
    // In SDL a positive y scrolls up and a negative one down.
    static SDL_Event wheel(int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        return e;
    }
    // Scoped by option and then slot number. The "###" keeps the id the same while the visible
    // text goes from a key name to "Press..." and back.
    ImGuiID slot(int i) { return ImHashStr("###slot", 0, id_int(detail({"opt"}), i)); }
    void listen(int i) { press(slot(i)); }
};

// A captured key fills just the slot that was listening. B has scancode 5, so slot 1 of "key:4"
// gives "key:4,key:5". Escape is consumed as well, but ends the capture without a write.
TEST_F(CapturePage, AKeyStoresItsScancodeAndEscapeCancels) {
    with(QARN_MOD_OPTION_BINDING, "key:4");
    use();
    draw();
    EXPECT_TRUE(shows("A")) << text;
    listen(1);
    EXPECT_NE(s_mod_binding_capture.active, 0);
    draw();
    EXPECT_TRUE(shows("Press...")) << text;
    // The router only hands the key over. The write is seen after the draw that follows.
    EXPECT_TRUE(route(key_down(SDL_SCANCODE_B)));
    draw();
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=key:4,key:5"});
    EXPECT_EQ(s_mod_binding_capture.active, 0);
    fake.log.clear();
    listen(0);
    EXPECT_TRUE(route(key_down(SDL_SCANCODE_ESCAPE)));
    draw();
    EXPECT_EQ(s_mod_binding_capture.active, 0);
    EXPECT_TRUE(sets().empty()) << "Escape leaves the slot unchanged";
    EXPECT_FALSE(shows("Press..."));
}

// While a slot listens, a wheel event is taken either way, so the page does not scroll under the
// user. Without allow_wheel it stores nothing and the slot keeps waiting for another input.
TEST_F(CapturePage, AWheelIsDroppedWithoutAllowWheelAndTakenWithIt) {
    FakeModProvider::Option &o = with(QARN_MOD_OPTION_BINDING, "none");
    use();
    draw();
    listen(0);
    EXPECT_TRUE(route(wheel(1)));
    draw();
    EXPECT_TRUE(sets().empty());
    EXPECT_NE(s_mod_binding_capture.active, 0) << "still listening";
    // The first capture is still active, so it is ended by hand before the second half starts
    // listening again with the changed option.
    s_mod_binding_capture = ModBindingCapture{};
    fake.find("p", "feat")->options[0].record.allow_wheel = 1;
    (void)o;
    draw();
    listen(0);
    // The direction alone is stored: two notches down give one "wheel:down" token.
    EXPECT_TRUE(route(wheel(-2)));
    draw();
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=wheel:down"});
}

// A capture stays alive by being drawn. If its slot is not drawn, mod_binding_capture_expire()
// ends it a frame later; otherwise a slot on a page that was left would go on swallowing keys.
TEST_F(CapturePage, LeavingThePageOrLosingFocusCancelsAFrameLater) {
    with(QARN_MOD_OPTION_BINDING, "key:4");
    use();
    draw();
    listen(0);
    // Stands for any other page: it draws no slot and just runs the expiry check.
    const auto other_page = [] { mod_binding_capture_expire(); };
    draw(other_page);
    // The first foreign frame must not end it yet, since the slot was drawn in the frame just
    // before. The second one finds a whole frame without it.
    EXPECT_NE(s_mod_binding_capture.active, 0) << "drawn in the frame before";
    draw(other_page);
    EXPECT_EQ(s_mod_binding_capture.active, 0);
    EXPECT_FALSE(route(key_down(SDL_SCANCODE_B))) << "keys reach the interface again";
    draw();
    listen(0);
    // Losing the focus ends the capture in the next draw even though the slot itself is still
    // drawn, and the binding stays as it was.
    g_focused = false;
    draw();
    EXPECT_EQ(s_mod_binding_capture.active, 0);
    g_focused = true;
    EXPECT_TRUE(sets().empty());
}

// A right click empties one slot: clearing the second of "key:4,key:5" leaves "key,none", which is
// joined as "key:4". Reset replaces the whole value with the option's default, not just one slot.
TEST_F(CapturePage, RightClickClearsAndResetRestoresTheDefault) {
    FakeModProvider::Option &o = with(QARN_MOD_OPTION_BINDING, "key:4,key:5");
    fake_put(o.record.default_value, "key:6");
    use();
    draw();
    const ImRect second = rect_of("##mod_feature_detail", slot(1));
    click_at(second.GetCenter(), 1);
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=key:4"});
    fake.log.clear();
    press(detail({"opt", "Reset"}));
    EXPECT_EQ(sets(), std::vector<std::string>{"set_option p/feat/opt=key:6"});
}

// --- Feature files ---

struct FilesPage : ModsPage {
    FakeModProvider::Feature *f = nullptr;
    // One feature, switched off, to which the tests attach files. Switching it on is what starts
    // the questions.
    void SetUp() override {
        ModsPage::SetUp();
        f = &fake.add("p", "hd", "HD pack");
    }
    // The kind decides the dialog. An empty kind or "file" asks for a file, "directory" and
    // "folder" ask for a folder, "file-or-directory" offers both, and "managed" is neither asked
    // for nor shown.
    FakeModProvider::Resource &file(const char *id, const char *label, bool required, const char *kind = "") {
        return fake.resource(*f, id, label, required, kind);
    }
    void enable() { press(row_checkbox("##general", "p", "hd")); }
};

// Switching the feature on asks for the first required file without a path. Each accepted answer
// stores its path and asks for the next one, so at most one dialog is open at a time.
TEST_F(FilesPage, EnablingAsksForEachMissingFileInTurnAcrossFrames) {
    file("rom", "Original ROM", true).record.patterns[0] = '\0';
    fake_put(f->resources[0].record.patterns, "*.nes");
    fake_put(f->resources[0].record.filter_label, "NES ROM images");
    file("pack", "Texture folder", true, "directory");
    file("chosen", "Already chosen", true);
    fake_put(f->resources[2].record.path, "/had/it");
    file("managed", "Managed by the mod", true, "managed");
    file("extra", "Extra sounds", true, "file");
    use();
    draw();
    enable();
    ASSERT_EQ(g_asks.size(), 1u);
    EXPECT_FALSE(g_asks[0].folder);
    EXPECT_EQ(g_asks[0].title, "Original ROM");
    EXPECT_EQ(g_asks[0].patterns, std::vector<std::string>{"*.nes"});
    EXPECT_EQ(g_asks[0].filter, "NES ROM images");
    // Frames are drawn while the dialog is open to show that the chain lives in the callback and
    // does not depend on the frame that started it.
    draw();
    answer("/roms/game.nes");
    EXPECT_STREQ(m.mods_error, "Original ROM verified. Changes apply on PLAY.");
    ASSERT_EQ(g_asks.size(), 1u) << "the next file is asked for at once";
    EXPECT_TRUE(g_asks[0].folder);
    EXPECT_EQ(g_asks[0].title, "Texture folder");
    draw();
    draw();
    answer("/packs/hd");
    ASSERT_EQ(g_asks.size(), 1u);
    // Two entries lie between the folder and this one: one already has a path and one is managed.
    // Neither gets a question.
    EXPECT_EQ(g_asks[0].title, "Extra sounds") << "chosen and managed files are skipped";
    answer("/snd/extra.ogg");
    EXPECT_TRUE(g_asks.empty());
    // The calls follow the order of the resources, and the path that was already set is not
    // written again.
    EXPECT_EQ(fake.calls("set_path"), (std::vector<std::string>{"set_path p/hd/rom=/roms/game.nes",
                                                                 "set_path p/hd/pack=/packs/hd",
                                                                 "set_path p/hd/extra=/snd/extra.ogg"}));
    draw();
    EXPECT_FALSE(shows("Managed by the mod")) << "a managed file is never shown";
    EXPECT_TRUE(shows("Original ROM"));
    EXPECT_TRUE(shows("game.nes")) << text;
}

// A cancel ends the chain, so the user is not shown one dialog after another. The message names
// the file that is still needed and where to choose it later.
TEST_F(FilesPage, CancellingTheFirstOfTwoAsksNothingMore) {
    file("rom", "Original ROM", true);
    file("pack", "Texture folder", true, "folder");
    use();
    draw();
    enable();
    answer(nullptr);
    EXPECT_TRUE(g_asks.empty());
    EXPECT_STREQ(m.mods_error, "Original ROM not selected. Select it under Files before PLAY.");
    EXPECT_TRUE(fake.calls("set_path").empty());
}

// A refused path ends the chain as a cancel does, but the message is the provider's own, so the
// user learns why the file was not accepted.
TEST_F(FilesPage, ARefusedFileEndsTheChainWithTheProvidersText) {
    file("rom", "Original ROM", true).refusal = "That is not the original game.";
    file("pack", "Texture folder", true, "folder");
    use();
    draw();
    enable();
    answer("/roms/hack.nes");
    EXPECT_TRUE(g_asks.empty());
    EXPECT_STREQ(m.mods_error, "That is not the original game.");
}

// Two reasons not to ask: the required file already has a path, and the other one is optional. The
// switch itself still goes through.
TEST_F(FilesPage, NothingIsAskedWhenTheOnlyRequiredFileIsChosen) {
    file("rom", "Original ROM", true);
    fake_put(f->resources[0].record.path, "/roms/game.nes");
    file("opt", "Optional", false);
    use();
    draw();
    enable();
    EXPECT_TRUE(g_asks.empty());
    EXPECT_EQ(fake.find("p", "hd")->record.enabled, 1u);
}

// For a file marked for import the answer starts a background job and does not store the path
// directly. The mods line stays empty because the outcome is not known yet, and no further
// question follows.
TEST_F(FilesPage, TheImportRouteQueuesTheJobAndReportsNothing) {
    file("rom", "Original ROM", true).record.import = 1;
    use();
    std::strcpy(m.rom_path, "/roms/game.nes");
    draw();
    enable();
    answer("/roms/other.nes");
    EXPECT_STREQ(m.mods_error, "");
    EXPECT_TRUE(fake.calls("set_path").empty());
    EXPECT_STREQ(m.job_title, "Importing game content");
    EXPECT_TRUE(g_asks.empty()) << "a queued import ends the chain";
    // The flag is lowered by hand, so the fixture is not torn down with a job marked as running.
    m.setup_job_running = 0;
}

// The callback keeps the package, feature and resource it was opened for. Both features have a
// resource with the id "rom", so reading the current selection at answer time would store the path
// in the wrong one.
TEST_F(FilesPage, ACompletionAfterThePaneMovedOnStoresIntoItsOwnFeature) {
    file("rom", "Original ROM", true);
    FakeModProvider::Feature &other = fake.add("p", "other", "Other");
    fake.resource(other, "rom", "Other ROM", true);
    use();
    draw();
    enable();
    ASSERT_EQ(g_asks.size(), 1u);
    press(row_select("##general", "p", "other"));
    EXPECT_EQ(m.mod_feature_selected, 1);
    draw();
    answer("/roms/late.nes");
    EXPECT_EQ(fake.calls("set_path"), std::vector<std::string>{"set_path p/hd/rom=/roms/late.nes"});
    EXPECT_STREQ(fake.find("p", "other")->resources[0].record.path, "");
}

// The buttons depend on the state. A chosen folder offers Change, Open and Clear, an empty entry
// offers Select, and a file-or-directory entry has one button per kind. A real folder is needed,
// because opening checks the disk first.
TEST_F(FilesPage, FilesBlockButtonsAndOpenFolderSentences) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mods files test";
    std::filesystem::create_directories(dir);
    file("pack", "Texture folder", false, "directory");
    fake_put(f->resources[0].record.path, dir.c_str());
    file("any", "Anything", false, "file-or-directory");
    fake_put(f->resources[1].record.patterns, "*.NES,*.nes,*");
    use();
    draw();
    EXPECT_TRUE(shows("Texture folder (optional)")) << text;
    EXPECT_TRUE(shows("File types: .NES (other filenames also shown)"));
    EXPECT_TRUE(shows("Not selected"));
    EXPECT_TRUE(shows("Change folder"));
    EXPECT_TRUE(shows("Select file"));
    press(detail({"pack", "Open folder"}));
    EXPECT_EQ(g_opened, std::vector<std::string>{launcher_directory_path_url(dir)});
    EXPECT_STREQ(m.mods_error, "Texture folder opened.");
    // The three failures come from different places: SDL's text, the fallback when SDL gives none,
    // and the folder check. All share the same beginning.
    qarn_imgui_url_opener() = failing_opener;
    press(detail({"pack", "Open folder"}));
    EXPECT_STREQ(m.mods_error, "Could not open folder: no desktop opener here");
    qarn_imgui_url_opener() = silent_failing_opener;
    press(detail({"pack", "Open folder"}));
    EXPECT_STREQ(m.mods_error, "Could not open folder: The system folder opener failed.");
    // With the folder gone, the check fails before the opener is reached, so the sentence is about
    // the folder, though the failing opener is still installed.
    std::filesystem::remove_all(dir);
    press(detail({"pack", "Open folder"}));
    EXPECT_STREQ(m.mods_error, "Could not open folder: The selected folder does not exist.");

    press(detail({"any", "Select folder"}));
    ASSERT_EQ(g_asks.size(), 1u);
    EXPECT_TRUE(g_asks[0].folder) << "the second button picks a folder";
    answer(nullptr);
    // Clearing is a write of an empty path, so it needs no slot of its own in the provider.
    press(detail({"pack", "Clear selection"}));
    EXPECT_EQ(fake.calls("set_path"), std::vector<std::string>{"set_path p/hd/pack="});
    EXPECT_STREQ(m.mods_error, "Texture folder selection cleared. Changes apply on PLAY.");
}

// --- Links ---

TEST_F(ModsPage, OnlyWebLinksReachTheOpener) {
    // URLs come from package files, so the scheme is checked before they reach the system. http
    // and https pass in either case, but need something after the slashes. A leading space is not
    // trimmed and makes the link plain text.
    const struct {
        const char *url;
        bool opens;
    } rows[] = {
        {"https://example.org/mod", true}, {"HTTP://example.org", true}, {"http://", false},
        {"file:///etc/passwd", false},     {"javascript:alert(1)", false}, {"smb://host/share", false},
        {"", false},                       {" https://x", false},
    };
    for (const auto &r : rows) {
        g_opened.clear();
        // The link is drawn once so that its window exists for the id lookup. press() is not used,
        // because it would draw the page and not this single link.
        draw([&] { qarn_imgui_text_link_open_url("Project", r.url); });
        ImGui::ActivateItem(id("sheet", {"Project", "##link"}));
        draw([&] { qarn_imgui_text_link_open_url("Project", r.url); });
        EXPECT_EQ(!g_opened.empty(), r.opens) << r.url;
        if (r.opens) {
            EXPECT_EQ(g_opened[0], r.url);
        }
    }
}

// Walks through the optional parts of the details pane in one frame: badge, author with links,
// source, and a validation entry built from text, scope and the related package and feature.
TEST_F(ModsPage, DetailsShowAuthorSourceBadgesAndValidation) {
    FakeModProvider::Feature &f = fake.add("p", "x", "Bright colours", "Video");
    f.record.maturity = 1;
    fake_put(f.record.author, "Ann and Bo");
    fake_put(f.record.author_links[0].text, "Bo");
    fake_put(f.record.author_links[0].url, "https://bo.example");
    // The page has to come through a count beyond the array and still show the one filled link.
    f.record.author_link_count = 200;  // more than the array holds
    fake_put(f.record.source_url, "javascript:alert(1)");
    fake_put(f.record.package_version, "1.2");
    QarnLauncherCModDiagnostic d{};
    d.severity = 2;
    fake_put(d.text, "Needs the HD pack.");
    fake_put(d.scope, "pack");
    fake_put(d.related_package, "q");
    fake_put(d.related_feature, "y");
    f.diagnostics.push_back(d);
    use();
    draw();
    for (const char *part : {"EXP", "EXPERIMENTAL", "Video", "From p 1.2", "by: ", "Ann and ", "Bo", "Source: ",
                             "Project page", "Validation", "Needs the HD pack.", "Resource: pack",
                             "Also involved: q / y", "Works, but has not been validated"})
        EXPECT_TRUE(shows(part)) << part << "\n" << text;
    // The id is pressed as if the source were a link. Since its scheme is refused, no widget has
    // that id, and the author's link is the one URL opened.
    press(detail({"Project page", "##link"}));
    press(detail({"Bo", "##link"}));
    EXPECT_EQ(g_opened, std::vector<std::string>{"https://bo.example"}) << "the javascript source is plain text";
}


// --- Installed packages ---

TEST(ModPackageSearch, NameIdAuthorAndDescriptionJoinedBySpaces) {
    // Packages are searched by four fields, each followed by a space before the next. "view vl2"
    // therefore matches across name and id, and "screen " fails because no separator follows the
    // description. Status and license are filled in to show that they are not searched.
    QarnLauncherCModPackage pkg{};
    fake_put(pkg.name, "Wide View");
    fake_put(pkg.id, "vl2.wide");
    fake_put(pkg.author, "Mira K");
    fake_put(pkg.description, "More screen");
    fake_put(pkg.status, "Enabled");
    fake_put(pkg.license, "MIT");
    const struct {
        const char *search;
        bool match;
    } rows[] = {
        {"", true},           {"WIDE VIEW", true},     {"view vl2", true},   {"mira k more", true},
        {"vl2.wide mira", true}, {"viewvl2", false},   {"enabled", false},   {"mit", false},
        {"screen ", false},   {"k more screen", true},
    };
    for (const auto &r : rows) EXPECT_EQ(mod_text_matches(r.search, pkg), r.match) << '"' << r.search << '"';
    // Null acts like an empty search and matches.
    EXPECT_TRUE(mod_text_matches(nullptr, pkg));
}

struct PackagesPage : ModsPage {
    void SetUp() override {
        ModsPage::SetUp();
        // The page pointer is replaced after the base setup, so draw() and press() work on the
        // packages page.
        page = draw_mod_packages;
    }
    // The package layout: a provider without feature slots.
    void packages_only() {
        // The slots are emptied after use(), which copies a full table. Without them the page
        // treats the package as the thing to switch and configure; with them it leaves both to the
        // features.
        use();
        table.feature_count = nullptr;
        table.feature_get = nullptr;
        table.feature_enable = nullptr;
    }
    // List rows are scoped by the package's index in the provider's list, not by its name or id.
    ImGuiID row(int index) {
        return ImHashStr("###package", 0, id_int(id("##mod_list", {}), index));
    }
    ImGuiID detail_id(std::initializer_list<const char *> path) { return id("##mod_detail", path); }
    // Works for modals and combos alike, because window() skips those not drawn in the last frame.
    bool popup_open(const char *name) { return window(name) != nullptr; }
};

// The version combo exists just when there is a choice. Picking an entry tells the provider to
// select that version, and a refusal shows the provider's text.
TEST_F(PackagesPage, OneVersionHasNoComboTwoListInProviderOrderAndAPickSelects) {
    fake.package("solo", {"1.0"}, "Solo");
    fake.package("duo", {"2.0", "1.5"}, "Duo");
    use();
    draw();
    ASSERT_EQ(m.mod_package_selected, 0) << "the first listed package is selected";
    ASSERT_TRUE(shows("Solo")) << text;
    press(detail_id({"##mod_version"}));
    draw();
    EXPECT_FALSE(popup_open("##Combo_00")) << "one installed version: no combo";

    press(row(1));
    EXPECT_EQ(m.mod_package_selected, 1);
    press(detail_id({"##mod_version"}));
    draw();
    ASSERT_TRUE(popup_open("##Combo_00"));
    // The rows are found by their place in the provider's order.
    const ImGuiID pick = ImHashStr("1.5", 0, id_int(window("##Combo_00")->ID, 1));
    press(pick);
    EXPECT_EQ(fake.calls("select"), std::vector<std::string>{"select duo 1.5"});
    EXPECT_STREQ(fake.find_package("duo")->record.version, "1.5");
    fake.find_package("duo")->refusal = "That version is damaged.";
    press(detail_id({"##mod_version"}));
    draw();
    // "2.0" is still entry 0 although 1.5 is now the selected version: selecting does not reorder
    // the list.
    press(ImHashStr("2.0", 0, id_int(window("##Combo_00")->ID, 0)));
    EXPECT_STREQ(m.mods_error, "That version is damaged.");
}

// Removal happens in the modal, not on the first button. After the last of three is removed the
// index would point past the end, so it goes from 2 to 1. Removing index 0 leaves it at 0, which
// now means the package that moved up.
TEST_F(PackagesPage, RemoveAsksInTheModalThenLowersTheSelectionAndZeroStaysZero) {
    fake.package("a", {"1.0"}, "Alpha");
    fake.package("b", {"1.0"}, "Beta");
    fake.package("c", {"3.1"}, "Gamma");
    use();
    draw();
    press(row(2));
    press(detail_id({"Remove"}));
    draw();
    ASSERT_TRUE(popup_open("Remove mod package?"));
    // The modal fits its sentence (ImGui's log does not reach into popups).
    EXPECT_FLOAT_EQ(window("Remove mod package?")->ContentSize.x,
                    ImGui::CalcTextSize("Remove Gamma 3.1 from this installation?").x);
    press(id("Remove mod package?", {"Cancel"}));
    draw();
    EXPECT_FALSE(popup_open("Remove mod package?"));
    EXPECT_TRUE(fake.calls("remove").empty()) << "Cancel removes nothing";

    press(detail_id({"Remove"}));
    draw();
    press(id("Remove mod package?", {"Remove"}));
    draw();
    EXPECT_EQ(fake.calls("remove"), std::vector<std::string>{"remove c 3.1"});
    EXPECT_FALSE(popup_open("Remove mod package?"));
    EXPECT_EQ(m.mod_package_selected, 1) << "the one before it";
    EXPECT_TRUE(shows("Beta")) << text;

    press(row(0));
    press(detail_id({"Remove"}));
    draw();
    press(id("Remove mod package?", {"Remove"}));
    draw();
    EXPECT_EQ(m.mod_package_selected, 0) << "index 0 stays";
    EXPECT_EQ(fake.packages.size(), 1u);
    EXPECT_TRUE(shows("Remove")) << "now the package that followed: " << text;

    // A refused removal also closes the modal. The selection stays, since the package is still
    // there.
    fake.find_package("b")->refusal = "The package is in use.";
    press(detail_id({"Remove"}));
    draw();
    press(id("Remove mod package?", {"Remove"}));
    draw();
    EXPECT_STREQ(m.mods_error, "The package is in use.");
    EXPECT_FALSE(popup_open("Remove mod package?")) << "the modal closes either way";
    EXPECT_EQ(m.mod_package_selected, 0);

    // An entry that is not marked as listed keeps its details but cannot be removed.
    fake.find_package("b")->record.listed = 0;
    draw();
    EXPECT_FALSE(shows("Remove")) << "not removable: no button";
}

// With feature slots present, switching belongs to the features. The package's enabled state and
// its options are filled in here to show that the page leaves them out.
TEST_F(PackagesPage, FeatureLayoutHasNoEnabledMarkerOrSwitch) {
    FakeModProvider::Package &pkg = fake.package("p", {"1.0"}, "Pack");
    pkg.record.enabled = 1;
    fake.package_option(pkg, "opt", QARN_MOD_OPTION_BOOLEAN, "true", "Package option");
    feature("p", "a");
    use();
    draw();
    EXPECT_TRUE(shows("Pack\n1.0")) << text;
    EXPECT_FALSE(shows("[enabled]")) << text;
    EXPECT_FALSE(shows("Enabled")) << text;
    EXPECT_FALSE(shows("Package option")) << "options belong to the features";
    // No switch has this id in this layout, so pressing it leaves the call log empty.
    press(detail_id({"Enabled"}));
    EXPECT_TRUE(fake.calls("package_enable").empty());
}

// Without feature slots the package has its own switch and options, and its row shows the state in
// brackets. The same search text also filters the options, by label, description and group.
TEST_F(PackagesPage, PackageLayoutSwitchesThePackageAndFiltersItsOptions) {
    FakeModProvider::Package &pkg = fake.package("p", {"1.0"}, "Pack");
    fake.package_option(pkg, "speed", QARN_MOD_OPTION_BOOLEAN, "false", "Turbo");
    fake.package_option(pkg, "tint", QARN_MOD_OPTION_BOOLEAN, "false", "Tint", "Colours", "Warmer sky");
    fake.package_option(pkg, "hud", QARN_MOD_OPTION_BOOLEAN, "false", "Hud", "Screen", "");
    fake.package("q", {"1.0"}, "Other").record.enabled = 1;
    packages_only();
    draw();
    EXPECT_TRUE(shows("Pack\n1.0  [disabled]")) << text;
    EXPECT_TRUE(shows("Other\n1.0  [enabled]")) << text;
    press(detail_id({"Enabled"}));
    EXPECT_EQ(fake.calls("package_enable"), std::vector<std::string>{"package_enable p 1"});
    // The state in the row is read from the provider again, so it changes a frame after the press.
    draw();
    EXPECT_TRUE(shows("Pack\n1.0  [enabled]")) << text;
    EXPECT_TRUE(shows("Turbo") && shows("Colours") && shows("Screen")) << text;
    press(detail_id({"speed", "Turbo"}));
    EXPECT_EQ(fake.calls("package_option"), std::vector<std::string>{"package_option p/speed=true"});

    const struct {
        const char *search;
        bool turbo, tint, hud;
    } rows[] = {
        {"turbo", true, false, false},  // label
        {"warmer", false, true, false},  // description
        {"screen", false, false, true},  // group
        {"pack", false, false, false},   // an option's texts stand in for the package's name
    };
    for (const auto &r : rows) {
        safe_copy(m.mod_search, r.search);
        draw();
        EXPECT_EQ(shows("Turbo"), r.turbo) << r.search << ": " << text;
        EXPECT_EQ(shows("Tint"), r.tint) << r.search;
        EXPECT_EQ(shows("Hud"), r.hud) << r.search;
    }

    // The search is cleared first, so the last check runs on the unfiltered page.
    m.mod_search[0] = '\0';
    fake.find_package("p")->refusal = "Package-level options are not used; edit the feature.";
    press(detail_id({"Enabled"}));
    EXPECT_STREQ(m.mods_error, "Package-level options are not used; edit the feature.");
}

// Search covers the author, without regard to case and inside longer texts, so "MIRA" also finds
// the package credited to two people.
TEST_F(PackagesPage, AnAuthorsNameListsEveryPackageOfThatAuthor) {
    fake.package("a", {"1.0"}, "Alpha", "Mira");
    fake.package("b", {"1.0"}, "Beta", "Tobi");
    fake.package("c", {"1.0"}, "Gamma", "mira and Tobi");
    use();
    safe_copy(m.mod_search, "MIRA");
    draw();
    // Name and version on consecutive lines are the text of a list row. Looking for the name alone
    // could also hit the details pane.
    EXPECT_TRUE(shows("Alpha\n1.0")) << text;
    EXPECT_FALSE(shows("Beta\n1.0")) << text;
    EXPECT_TRUE(shows("Gamma\n1.0")) << text;
    safe_copy(m.mod_search, "nobody");
    draw();
    EXPECT_TRUE(shows("No matching packages.")) << text;
    fake.packages.clear();
    m.mod_search[0] = '\0';
    draw();
    // The same sentence serves an empty list and a search without matches.
    EXPECT_TRUE(shows("No matching packages."));
    EXPECT_TRUE(shows("Install or select a package to configure it."));
}

// A package from the settings pages is skipped here, so index 0 is not a valid selection although
// the provider has it. The second half takes away the slot that reads packages, which leaves the
// list empty.
TEST_F(PackagesPage, SettingsPackagesAndUnreadableOnesAreLeftOut) {
    fake.package("zad.feature.rewind", {"1.0"}, "Rewind");
    fake.package("p", {"1.0"}, "Pack");
    use();
    m.mod_package_selected = 0;
    draw();
    EXPECT_FALSE(shows("Rewind")) << text;
    EXPECT_EQ(m.mod_package_selected, 1) << "the selection moves to the first listed package";
    table.package_get = nullptr;
    draw();
    EXPECT_FALSE(shows("Pack")) << "nothing without package_get";
}

// --- Install through the game's own provider ---

TEST_F(ModsPage, InstallThroughTheGamesProviderAddsThePackageAndItsFolder) {
    // This test uses the game's own provider over a folder on disk in place of the fake, so it
    // covers the whole way from the dialog's answer to the unpacked package.
    rttest::OnDisk disk;
    disk.place(disk.manifest("base", "1.0", rttest::feature("a")));
    ASSERT_TRUE(disk.start());
    const QarnLauncherCModProvider *p = nes_mod_runtime_launcher_provider_c();
    ASSERT_NE(p, nullptr);
    const std::filesystem::path good = disk.tmp.path / "extra.veviza", broken = disk.tmp.path / "broken.veviza";
    // The archive needs no more than a manifest naming the package, its version and one feature.
    const ziptest::Bytes bytes =
        ziptest::zip({ziptest::file("manifest.toml", disk.manifest("extra", "2.0", rttest::feature("b")))});
    rttest::write_image(good, bytes);
    ziptest::write_file(broken, "not an archive at all");
    // The provider is set directly. use() would install the fake's table instead.
    m.mod_provider = p;
    draw();
    EXPECT_TRUE(shows("Feature a"));
    EXPECT_FALSE(shows("Feature b"));
    press(id("sheet", {"Install .veviza"}));
    ASSERT_EQ(g_asks.size(), 1u);
    EXPECT_EQ(g_asks[0].patterns, std::vector<std::string>{"*.veviza"});
    answer(good.c_str());
    EXPECT_STREQ(m.mods_error, "Package installed. Changes apply when you press PLAY.");
    // An installed package is unpacked into a folder by id and then version, which leaves room for
    // several versions of one package.
    EXPECT_TRUE(std::filesystem::is_directory(disk.root / "packages" / "extra" / "2.0"));
    draw();
    // The new feature is listed on the next frame, without restarting the runtime.
    EXPECT_TRUE(shows("Feature b")) << text;

    press(id("sheet", {"Install .veviza"}));
    answer(broken.c_str());
    // Read right after the failed install, to compare the page's message with the text the runtime
    // itself reports.
    const std::string why = p->error(p->user);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(m.mods_error, why) << "the runtime's own sentence";
    draw();
    EXPECT_TRUE(shows(why)) << text;
}

}  // namespace

namespace {

// --- Quick mods and settings-package groups ---

struct QuickMods : ModsPage {
    // The short list of quick features on the main screen, drawn by its own function but fed by
    // the same provider.
    void SetUp() override {
        ModsPage::SetUp();
        page = draw_quick_mods;
    }
    // The quick flag is what puts a feature on this list. A name is set as well, because feature()
    // gives none.
    FakeModProvider::Feature &quick(const char *pkg, const char *id, const char *name, bool on = false) {
        FakeModProvider::Feature &f = feature(pkg, id, on);
        fake_put(f.record.name, name);
        f.record.quick = 1;
        return f;
    }
    // The parameter hides the fixture's id() function, so the call needs this-> to reach it.
    ImGuiID box(const char *pkg, const char *id) { return this->id("##quick_mod_list", {pkg, id, "##enabled"}); }
    // Hovers the widget for a few frames; the open tooltip window, if any.
    ImGuiWindow *hover(ImGuiID widget) {
        // The pointer stays on the widget for a few frames, since a tooltip appears only once the
        // hover has been noticed. Returns null when none opened, which the tests use as a result
        // of its own.
        const ImRect r = rect_of("##quick_mod_list", widget);
        ImGui::GetIO().MousePos = r.GetCenter();
        for (int i = 0; i < 3; ++i) draw();
        return window("##Tooltip_00");
    }
    // Popup text does not reach the log, so tooltips are checked by the width their text would
    // take.
    static float width_of(const char *s) { return ImGui::CalcTextSize(s).x; }
    // The eyebrow heading's bar and letters (drawn glyph by glyph, so not
    // in ImGui's log) in accent2.
    bool heading() const {
        const VizColor &c = theme.accent2;
        return !vertices_of(window_list, ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a))).empty();
    }
};

// The heading is drawn with no rows, without the slot that switches features, and without any
// provider. It is not in the log, so an empty text means that nothing else was drawn.
TEST_F(QuickMods, TheHeadingAloneWithoutQuickFeaturesAndSettingsPackagesNeverListed) {
    feature("p", "plain");
    quick("zad.enhancement.pgxp", "pgxp", "Geometry fix");
    use();
    draw();
    EXPECT_TRUE(heading()) << "the eyebrow heading";
    EXPECT_EQ(text, "") << "nothing else";
    EXPECT_FALSE(shows("Geometry fix")) << "a settings package's feature: " << text;
    // Added after use(), in the opposite of the expected order, so the names must have been sorted
    // on the page.
    quick("p", "zeta", "Zeta");
    quick("p", "alpha", "Alpha", true);
    draw();
    EXPECT_TRUE(shows("Alpha")) << text;
    EXPECT_LT(text.find("Alpha"), text.find("Zeta")) << "sorted as the feature list";
    table.feature_enable = nullptr;
    draw();
    EXPECT_TRUE(heading());
    EXPECT_FALSE(shows("Alpha")) << "no rows without feature_enable";
    m.mod_provider = nullptr;
    draw();
    EXPECT_TRUE(heading());
}

// The name beside the box is part of the click area. While a setup job runs, neither reacts, since
// switching mods would change what the job works with.
TEST_F(QuickMods, TheBoxAndTheNameToggleAndARefusedChangeIsInertWhileLocked) {
    quick("p", "a", "Alpha");
    use();
    draw();
    press(box("p", "a"));
    EXPECT_EQ(fake.calls("enable"), std::vector<std::string>{"enable p/a 1"});
    const ImRect r = rect_of("##quick_mod_list", box("p", "a"));
    // 20 pixels to the right of the box lies on the name, so this click shows that the label
    // toggles too.
    click_at(ImVec2(r.Max.x + 20.0f, r.GetCenter().y));
    EXPECT_EQ(fake.calls("enable"), (std::vector<std::string>{"enable p/a 1", "enable p/a 0"})) << "the name";

    m.setup_job_running = 1;
    draw();
    press(box("p", "a"));
    click_at(ImVec2(r.Max.x + 20.0f, r.GetCenter().y));
    EXPECT_EQ(fake.calls("enable").size(), 2u) << "inert while changes are refused";
    // Greyed widgets are drawn with lower alpha, so the highest alpha among the list's vertices
    // drops while locked.
    const auto brightest = [&] {
        ImGuiWindow *list = window("##quick_mod_list");
        unsigned top = 0;
        for (const ImDrawVert &v : list->DrawList->VtxBuffer) top = std::max(top, (v.col >> IM_COL32_A_SHIFT) & 0xFFu);
        return top;
    };
    const unsigned locked = brightest();
    // Both measurements use the same list and content. The lock is the one thing that changes
    // between them.
    m.setup_job_running = 0;
    draw();
    EXPECT_LT(locked, brightest()) << "greyed out while locked";
}

// The tooltip takes the feature's own status when it needs attention, otherwise the shared mods
// line, and none opens if that line is empty.
TEST_F(QuickMods, TheTooltipIsTheStatusWhenAttentionIsNeededElseTheModsLine) {
    FakeModProvider::Feature &a = quick("p", "a", "Alpha");
    fake_put(a.record.status, "Needs the other game's image");
    a.record.needs_attention = 1;
    quick("p", "b", "Beta");
    use();
    draw();
    ImGuiWindow *tip = hover(box("p", "a"));
    ASSERT_NE(tip, nullptr);
    EXPECT_FLOAT_EQ(tip->ContentSize.x, width_of("Needs the other game's image"));
    // ImGui takes this position as no mouse at all. The frame drawn with it closes the first
    // tooltip, so a later window cannot be a leftover.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    draw();
    EXPECT_EQ(hover(box("p", "b")), nullptr) << "no attention and an empty mods line: no tooltip";
    safe_copy(m.mods_error, "Changes apply on PLAY.");
    tip = hover(box("p", "b"));
    ASSERT_NE(tip, nullptr);
    EXPECT_FLOAT_EQ(tip->ContentSize.x, width_of("Changes apply on PLAY."));
}

struct PackageGroup : ModsPage {
    void SetUp() override {
        ModsPage::SetUp();
        // The page is a plain function pointer, so the lambda cannot capture the package id and
        // reads it from a static member.
        page = [](LauncherModel *model, const LauncherTheme &) { zad_package_group(model, s_package); };
    }
    // Shared by all tests of this fixture, so a test that changes it has to restore it.
    static const char *s_package;
    ImGuiID in_group(const char *feature_id, std::initializer_list<const char *> rest) {
        // Starts at package and feature, then appends the widget's own scopes. id() takes a fixed
        // list that cannot be extended, so the hashing is repeated here over a vector.
        std::vector<const char *> path = {s_package, feature_id};
        path.insert(path.end(), rest);
        // The group is drawn straight into the sheet, so the sheet must have been drawn before
        // this is called.
        ImGuiWindow *w = window("sheet");
        ImGuiID seed = w->ID;
        for (const char *s : path) seed = ImHashStr(s, 0, seed);
        return seed;
    }
};
const char *PackageGroup::s_package = "zad.enhancement.pgxp";

// On a settings page, a feature that is off keeps its options visible but locked, so the user can
// see what it offers. The test also checks that another package's feature stays out and that the
// extra note belongs to the one package.
TEST_F(PackageGroup, AFeatureSwitchedOffGreysItsOptionsButKeepsThemShown) {
    FakeModProvider::Feature &f = feature("zad.enhancement.pgxp", "pgxp", true);
    fake_put(f.record.name, "Geometry correction");
    fake.option(f, "culling", QARN_MOD_OPTION_BOOLEAN, "false", "Precise culling");
    feature("zad.enhancement.crt-filter", "crt", true);
    use();
    draw();
    EXPECT_TRUE(shows("Geometry correction")) << text;
    EXPECT_TRUE(shows("CPU/culling add-on")) << text;
    EXPECT_FALSE(shows("crt")) << "only the given package";
    press(in_group("pgxp", {"culling", "Precise culling"}));
    EXPECT_EQ(fake.calls("set_option"), std::vector<std::string>{"set_option zad.enhancement.pgxp/pgxp/culling=true"});

    press(in_group("pgxp", {"##enabled"}));
    EXPECT_EQ(fake.calls("enable"), std::vector<std::string>{"enable zad.enhancement.pgxp/pgxp 0"});
    draw();
    EXPECT_TRUE(shows("Precise culling")) << "kept shown: " << text;
    // A mouse click is tried on the greyed option, and then the same click with the feature on.
    // The second shows that the first failed because of the lock and not because it missed.
    click_at(rect_of("sheet", in_group("pgxp", {"culling", "Precise culling"})).GetCenter());
    EXPECT_EQ(fake.calls("set_option").size(), 1u) << "greyed: a click does nothing";
    fake.find("zad.enhancement.pgxp", "pgxp")->record.enabled = 1;
    click_at(rect_of("sheet", in_group("pgxp", {"culling", "Precise culling"})).GetCenter());
    EXPECT_EQ(fake.calls("set_option").size(), 2u) << "the same click once the feature is on";

    // The page reads the static on each draw, so the next frame shows the other package.
    s_package = "zad.enhancement.crt-filter";
    draw();
    EXPECT_TRUE(shows("Enabled")) << text;
    EXPECT_FALSE(shows("CPU/culling add-on"));
    // A running setup job locks the switch itself, not just the options. The count stays at the
    // one call made earlier.
    m.setup_job_running = 1;
    press(in_group("crt", {"##enabled"}));
    EXPECT_EQ(fake.calls("enable").size(), 1u) << "inert while changes are refused";
    // Puts the static back for tests that run later in the same process.
    s_package = "zad.enhancement.pgxp";
}

}  // namespace
