// Pick requests and the built-in file browser over temporary trees: the
// listing's order and filters, the start chain, the buttons' effects and
// messages, both hosts' Cancel through a real click in a headless ImGui
// context, a mode-000 folder read by an unprivileged child (setpriv), and
// ui_pick against a fake zenity alone on PATH.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imgui_headless.h"
#include "launcher/core/launcher_model.h"
#include "launcher/screens/launcher_pick.h"
#include "tests/scratch_dir.h"

namespace fs = std::filesystem;
using qui::g_picker;

namespace {

// The temporary stream closes at the end of the statement, so the file is on disk when the call
// returns. The parent folder must already exist: a failed open is silent and would show up later
// as a missing row. The default text makes the file non-empty.
void touch(const std::string &path, const std::string &text = "x") { std::ofstream(path) << text; }

// Sets (or with null unsets) an environment variable for one scope.
struct EnvVar {
    std::string name;
    // Keeps a variable that was unset apart from one that was set to an empty string; the
    // destructor restores the two differently.
    bool had;
    std::string old;
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may stop being valid once the environment changes.
    EnvVar(const char *n, const char *value) : name(n) {
        const char *o = std::getenv(n);
        had = o != nullptr;
        if (o) old = o;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    // Scopes for the same name may nest: C++ destroys locals in reverse order, so the innermost
    // restores the value of the one around it and the outermost restores the original.
    ~EnvVar() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Records what a pick delivered, in order, so a test can check both the value and how often the
// callback ran.
struct Answers {
    std::vector<std::string> got;  // "(null)" for a cancel
    // The lambda holds a pointer to this object, so the Answers must outlive the request it is
    // given to and must not be moved meanwhile.
    qui::PickCallback callback() {
        return [this](const char *p) { got.push_back(p ? p : "(null)"); };
    }
};

// Kind 0 opens a file, 1 saves one and 2 picks a folder. Title, embedded flag and callback keep
// their defaults; tests that need them set them on the result before opening.
qui::PickRequest request(int kind, std::vector<std::string> patterns = {}, std::string label = "",
                         std::string start = "") {
    qui::PickRequest r;
    r.kind = kind;
    r.patterns = std::move(patterns);
    r.filter_label = std::move(label);
    r.start_path = std::move(start);
    return r;
}

// Reduces a listing to file names, with folders marked "[D]". The patterns are not a parameter:
// the listing filters by those of the last opened request in g_picker, so open a request before
// calling this.
std::vector<std::string> names(const char *dir, int kind) {
    // Starts true so that the check below proves the listing wrote false, not merely that it left
    // the flag alone.
    bool unreadable = true;
    std::vector<std::string> out;
    for (const qui::PickerEntry &e : qui::builtin_picker_list(dir, kind, &unreadable))
        out.push_back((e.is_folder ? "[D]" : "") + e.path.filename().string());
    EXPECT_FALSE(unreadable);
    return out;
}

// The browser's state is the global g_picker, so it is replaced before and after a test; otherwise
// an open browser, or a callback pointing at a dead local Answers, would reach the next test.
// TearDown does this while the ImGui context still exists.
struct Browser : HeadlessImGui {
    ScratchDir dir{"picker"};
    void SetUp() override {
        HeadlessImGui::SetUp();
        g_picker = qui::BuiltinPickerState{};
    }
    void TearDown() override {
        g_picker = qui::BuiltinPickerState{};
        HeadlessImGui::TearDown();
    }
    void draw_embedded() {
        frame([&] { qui::draw_builtin_rom_picker_contents(nullptr, theme, false); });
    }
};

TEST_F(Browser, FoldersFirstThenFilesByLowerCasedName) {
    fs::create_directory(dir / "a");
    for (const char *f : {"b.nes", "A.nes", "ab.nes", "notes.txt"}) touch(dir / f);
    // A link to a folder is listed as a folder and a link to a file as a file, both under the
    // link's own name. The link whose target does not exist appears in no listing.
    fs::create_directory_symlink(dir / "a", dir / "link_to_a");
    fs::create_symlink(dir / "A.nes", dir / "z.nes");
    fs::create_symlink(dir / "gone", dir / "dangling.nes");
    qui::open_builtin_picker(nullptr, request(0, {"*.nes"}));
    EXPECT_EQ(names(dir.path.c_str(), 0),
              (std::vector<std::string>{"[D]a", "[D]link_to_a", "A.nes", "ab.nes", "b.nes", "z.nes"}));
    // A folder pick leaves out the files although the "*.nes" patterns are still in force.
    EXPECT_EQ(names(dir.path.c_str(), 2), (std::vector<std::string>{"[D]a", "[D]link_to_a"}));
    // Seven rows: the two folders, A.nes, ab.nes, b.nes, notes.txt and z.nes. The dangling link
    // stays out even without a filter.
    qui::open_builtin_picker(nullptr, request(0));
    EXPECT_EQ(names(dir.path.c_str(), 0).size(), 7u) << "no patterns lists every file";
}

TEST_F(Browser, FilterTextsAndMatching) {
    // A row gives the patterns, the caller's label, the text expected and whether notes.txt
    // passes. Row two shows that "*.NES" and "*.nes" merge under the first spelling and that "*"
    // adds the remark about other names. Row four shows that an empty pattern is dropped, so a
    // lone "*" reads like no filter.
    struct Row {
        std::vector<std::string> patterns;
        std::string label, text;
        bool txt_listed;
    } rows[] = {
        {{}, "", "Any file", true},
        {{"*.NES", "*.nes", "*"}, "", ".NES (other filenames also shown)", true},
        {{"*.nes"}, "NES ROM", "NES ROM (.nes)", false},
        {{"", "*"}, "", "Any file", true},
        {{"*.nes", "*.fds", "game.bin"}, "", ".nes, .fds, game.bin", false},
    };
    touch(dir / "Game.NES");
    touch(dir / "notes.txt");
    for (const Row &r : rows) {
        qui::open_builtin_picker(nullptr, request(0, r.patterns, r.label));
        EXPECT_EQ(g_picker.filter_text, r.text);
        // Matching ignores case: "*.nes" accepts Game.NES in the third and fifth rows.
        EXPECT_TRUE(qui::builtin_picker_matches(dir / "Game.NES"));
        EXPECT_EQ(qui::builtin_picker_matches(dir / "notes.txt"), r.txt_listed) << r.text;
    }
    // A star without a dot is a plain suffix test, so "xnes" passes and "nes.txt" does not. These
    // two paths do not exist; matching works on the name alone.
    qui::open_builtin_picker(nullptr, request(0, {"*nes"}));
    EXPECT_TRUE(qui::builtin_picker_matches("/x/xnes"));
    EXPECT_FALSE(qui::builtin_picker_matches("/x/nes.txt"));
}

TEST_F(Browser, DefaultTitles) {
    // Indexed by the request's kind, so the order here must follow the kind numbers.
    const char *expect[] = {"Select file", "Save file", "Select folder"};
    for (int kind = 0; kind < 3; ++kind) {
        qui::open_builtin_picker(nullptr, request(kind));
        EXPECT_STREQ(g_picker.title, expect[kind]);
    }
    // A title in the request takes the place of the default for its kind.
    qui::PickRequest r = request(1);
    r.title = "Export";
    qui::open_builtin_picker(nullptr, std::move(r));
    EXPECT_STREQ(g_picker.title, "Export");
}

// Walks down the fallbacks for the first folder by making one candidate after another unusable, so
// the order of the steps matters.
TEST_F(Browser, StartChain) {
    const std::string rom = dir / "game.nes", other = dir / "other.nes";
    fs::create_directories(dir / "app/bin");
    fs::create_directory(dir / "home");
    touch(rom);
    touch(other);
    LauncherModel model{};
    std::strcpy(model.rom_path, other.c_str());
    // A start file: its folder, its row selected; a folder pick keeps the box empty.
    qui::open_builtin_picker(&model, request(0, {}, "", rom));
    EXPECT_EQ(std::string(g_picker.directory), dir.path);
    EXPECT_EQ(std::string(g_picker.file_text), rom);
    EXPECT_TRUE(g_picker.focus_file_box);
    qui::open_builtin_picker(&model, request(2, {}, "", rom));
    EXPECT_EQ(std::string(g_picker.directory), dir.path);
    EXPECT_STREQ(g_picker.file_text, "");
    // Then the model's ROM, the AppImage folder, HOME, the working folder.
    qui::open_builtin_picker(&model, request(0, {}, "", dir / "missing.nes"));
    EXPECT_EQ(std::string(g_picker.file_text), other);
    // Game.AppImage is never created; what counts is that the folder holding it exists. The calls
    // from here on pass a null model, which skips the ROM step.
    EnvVar app("QARN_APPIMAGE_PATH", (dir / "app/bin/Game.AppImage").c_str());
    // HOME is already valid while the AppImage folder is tested, so the next check also proves
    // that the AppImage folder comes first.
    EnvVar home("HOME", (dir / "home").c_str());
    qui::open_builtin_picker(nullptr, request(0));
    EXPECT_EQ(std::string(g_picker.directory), dir / "app/bin");
    // A second scope for the same variable rather than a change of the first; both unwind in
    // reverse order when the test ends.
    EnvVar app_gone("QARN_APPIMAGE_PATH", (dir / "nowhere/Game.AppImage").c_str());
    qui::open_builtin_picker(nullptr, request(0));
    EXPECT_EQ(std::string(g_picker.directory), dir / "home");
    // With HOME unset the chain has only the working folder left.
    EnvVar home_gone("HOME", nullptr);
    qui::open_builtin_picker(nullptr, request(0));
    EXPECT_EQ(fs::path(g_picker.directory), fs::current_path());
    EnvVar home_missing("HOME", (dir / "nohome").c_str());
    qui::open_builtin_picker(nullptr, request(0));
    EXPECT_EQ(fs::path(g_picker.directory), fs::current_path()) << "a HOME that is no folder falls to the working folder";
}

TEST_F(Browser, FolderPickListsNoFilesAndReturnsTheFolderBox) {
    fs::create_directory(dir / "sub");
    touch(dir / "a.nes");
    Answers a;
    qui::PickRequest r = request(2, {}, "", dir.path);
    r.callback = a.callback();
    qui::open_builtin_picker(nullptr, std::move(r));
    // Lists with the state's own folder and kind, which is what the open request stored, so a.nes
    // must be missing here.
    EXPECT_EQ(names(g_picker.directory, g_picker.kind), (std::vector<std::string>{"[D]sub"}));
    draw_embedded();
    // The File box was never filled; the answer is the folder being shown, and a true result means
    // the pick was delivered and the browser closed.
    ASSERT_TRUE(qui::builtin_picker_act(false));
    EXPECT_EQ(a.got, (std::vector<std::string>{dir.path}));
    EXPECT_FALSE(g_picker.open);
}

TEST_F(Browser, SavingOverAFileTakesTwoPressesAndAnEditDisarms) {
    touch(dir / "slot.sav");
    Answers a;
    qui::PickRequest r = request(1, {}, "", dir.path);
    r.callback = a.callback();
    qui::open_builtin_picker(nullptr, std::move(r));
    // A bare name. Saving joins it to the shown folder, which is why the final answer is the full
    // path inside the scratch folder.
    std::strcpy(g_picker.file_text, "slot.sav");
    draw_embedded();
    draw_embedded();  // the File box has the focus now
    EXPECT_FALSE(qui::builtin_picker_act(false));
    EXPECT_TRUE(g_picker.overwrite_armed);
    EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");
    // The character waits in ImGui's input queue until the next frame, where the focused File box
    // takes it and reports an edit.
    ImGui::GetIO().AddInputCharacter('2');
    draw_embedded();
    EXPECT_FALSE(g_picker.overwrite_armed) << "an edit disarms";
    // No frame is drawn between this and the presses below: an active ImGui text box works on its
    // own copy of the text, which takes priority over a change made to the buffer from outside.
    std::strcpy(g_picker.file_text, "slot.sav");
    // The edit cost the earlier confirmation, so the same name needs two presses again: the first
    // arms, the second delivers.
    EXPECT_FALSE(qui::builtin_picker_act(false));
    EXPECT_TRUE(qui::builtin_picker_act(false));
    EXPECT_EQ(a.got, (std::vector<std::string>{dir / "slot.sav"}));
}

// Each opening starts with the start file's path in the File box, wholly
// selected, so a typed name replaces it; the box's text state of an earlier
// opening must not carry over (its cursor would put the name mid-path).
TEST_F(Browser, EveryOpeningSelectsTheStartFileSoATypedNameReplacesIt) {
    touch(dir / "start.nes");
    // Names of 9, 5 and 14 characters, so a cursor or selection left from one opening would fall
    // at a different place in the next.
    for (const std::string typed : {"first.nes", "b.nes", "third-name.nes"}) {
        qui::open_builtin_picker(nullptr, request(0, {"*.nes"}, "", dir / "start.nes"));
        EXPECT_EQ(g_picker.file_text, dir / "start.nes");
        draw_embedded();
        draw_embedded();  // the File box has the focus now
        for (char c : typed) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
        draw_embedded();
        EXPECT_EQ(g_picker.file_text, typed);
        // Ends the pick as a cancel; the request has no callback, so nothing is recorded.
        qui::builtin_picker_finish(nullptr);
        frame([] {});  // the browser closed: nothing drawn
    }
}

TEST_F(Browser, RelativeNamesSaveIntoTheShownFolderAndOpenFromTheWorkingFolder) {
    ScratchDir cwd("picker-cwd");
    touch(cwd / "here.nes");
    touch(dir / "there.nes");
    // The working folder belongs to the whole process, so it is saved here and put back below. The
    // checks in between are EXPECTs because a failing ASSERT would return early and leave later
    // tests in a folder that is about to be deleted.
    const fs::path back = fs::current_path();
    fs::current_path(cwd.path);
    Answers a;
    qui::PickRequest save = request(1, {}, "", dir.path);
    save.callback = a.callback();
    qui::open_builtin_picker(nullptr, std::move(save));
    // new.sav does not exist, so one press is enough and no overwrite question comes up.
    std::strcpy(g_picker.file_text, "new.sav");
    EXPECT_TRUE(qui::builtin_picker_act(false));
    qui::PickRequest open = request(0, {"*.nes"}, "", dir.path);
    open.callback = a.callback();
    qui::open_builtin_picker(nullptr, std::move(open));
    std::strcpy(g_picker.file_text, "there.nes");
    EXPECT_FALSE(qui::builtin_picker_act(false)) << "not joined to the shown folder";
    std::strcpy(g_picker.file_text, "here.nes");
    EXPECT_TRUE(qui::builtin_picker_act(false));
    // Put back before the scratch folder cwd goes out of scope and is removed.
    fs::current_path(back);
    // The save answer was joined to the shown folder, while the open answer is delivered just as
    // typed, still relative.
    EXPECT_EQ(a.got, (std::vector<std::string>{dir / "new.sav", "here.nes"}));
}

TEST_F(Browser, EachFailureShowsItsMessageAndKeepsTheBrowserOpen) {
    touch(dir / "notes.txt");
    // Needed by the overwrite row, which must name a file that exists.
    touch(dir / "a.nes");
    // An empty directory field keeps the scratch folder the request opened in. The press is a
    // plain function pointer, so the lambdas in the table must not capture anything.
    struct Row {
        int kind;
        const char *directory, *file_text;
        void (*press)();
        const char *message;
    } rows[] = {
        {0, "/no/such/folder", "", qui::builtin_picker_folder_entered, "That folder does not exist or cannot be opened."},
        {2, "/no/such/folder", "", [] { qui::builtin_picker_act(false); }, "Open an existing folder first."},
        {1, "", "", [] { qui::builtin_picker_act(false); }, "Type a file name to save as."},
        {1, "", "sub/", [] { qui::builtin_picker_act(false); }, "Type a file name to save as."},
        {1, "", "nosuch/x.sav", [] { qui::builtin_picker_act(false); }, "That folder does not exist."},
        {1, "", "a.nes", [] { qui::builtin_picker_act(false); }, "That file already exists. Press Overwrite to replace it."},
        {0, "", "notes.txt", [] { qui::builtin_picker_act(false); }, "Select an existing file matching: NES ROM (.nes)"},
        {0, "", "/no/file.nes", [] { qui::builtin_picker_act(false); }, "Select an existing file matching: NES ROM (.nes)"},
    };
    for (const Row &r : rows) {
        Answers a;
        qui::PickRequest q = request(r.kind, {"*.nes"}, "NES ROM", dir.path);
        q.callback = a.callback();
        qui::open_builtin_picker(nullptr, std::move(q));
        // Written after opening, because the start chain would have replaced a folder that does
        // not exist with a fallback.
        if (r.directory[0]) std::strcpy(g_picker.directory, r.directory);
        // Open requests resolve relative names against the working folder, so those names are made
        // absolute here: "notes.txt" then names a real file and fails on the "*.nes" filter alone.
        // Save names stay relative, since the browser joins them itself.
        std::strcpy(g_picker.file_text, r.file_text[0] && r.file_text[0] != '/' && r.kind == 0
                                            ? (dir / r.file_text).c_str()
                                            : r.file_text);
        r.press();
        EXPECT_STREQ(g_picker.message, r.message);
        // A refused press must neither close the browser nor call back, so the user can correct
        // the entry and press again.
        EXPECT_TRUE(g_picker.open);
        EXPECT_TRUE(a.got.empty());
    }
    // A folder that cannot be opened: an empty listing and the message, unless
    // another message already shows.
    qui::open_builtin_picker(nullptr, request(0, {}, "", dir.path));
    // A regular file in the folder box gives a path that exists but cannot be listed as a folder.
    std::strcpy(g_picker.directory, (dir / "a.nes").c_str());
    bool unreadable = false;
    EXPECT_TRUE(qui::builtin_picker_list(g_picker.directory, 0, &unreadable).empty());
    EXPECT_TRUE(unreadable);
    draw_embedded();
    EXPECT_STREQ(g_picker.message, "Unable to open this folder.");
    std::strcpy(g_picker.message, "Type a file name to save as.");
    draw_embedded();
    EXPECT_STREQ(g_picker.message, "Type a file name to save as.");
    // Enter on a real folder clears the message.
    std::strcpy(g_picker.directory, dir.path.c_str());
    qui::builtin_picker_folder_entered();
    EXPECT_STREQ(g_picker.message, "");
}

TEST_F(Browser, RowsAndUpThatDoNotFitAreRefused) {
    std::string deep = dir.path;
    // Four levels of 231 characters add 924 to the scratch path. A row below adds at least 121
    // more, which no longer fits although the folder itself does. No single name passes the usual
    // limit of 255 bytes.
    for (int i = 0; i < 4; ++i) deep += "/" + std::string(230, 'd');
    fs::create_directories(deep);
    const std::string long_name(120, 'f');
    touch(deep + "/" + long_name + ".nes");
    fs::create_directory(deep + "/" + long_name);
    qui::open_builtin_picker(nullptr, request(0, {}, "", deep));
    // Guards the setup: if the deep folder itself had not fitted, the start chain would have gone
    // elsewhere and the rows below would prove nothing.
    ASSERT_EQ(std::string(g_picker.directory), deep);
    std::strcpy(g_picker.file_text, "kept");
    bool unreadable = false;
    const auto rows = qui::builtin_picker_list(g_picker.directory, 0, &unreadable);
    ASSERT_EQ(rows.size(), 2u);
    // One row is a folder, which would change the folder box, and one a file, which would change
    // the File box. A refusal must leave both boxes untouched, not cut a path short.
    for (const qui::PickerEntry &e : rows) {
        // Cleared so that the second row has to set the message itself.
        g_picker.message[0] = '\0';
        qui::builtin_picker_row_clicked(e);
        EXPECT_STREQ(g_picker.message, "That path is too long.");
        EXPECT_EQ(std::string(g_picker.directory), deep);
        EXPECT_STREQ(g_picker.file_text, "kept");
    }
    // Rows and Up that fit.
    qui::builtin_picker_up();
    EXPECT_EQ(fs::path(g_picker.directory), fs::path(deep).parent_path());
    // The refusal from the last row was still showing; a move that fits removes it.
    EXPECT_STREQ(g_picker.message, "");
    std::strcpy(g_picker.directory, "/");
    qui::builtin_picker_up();
    EXPECT_STREQ(g_picker.directory, "/") << "Up at the root stays there";
    // The parent_path of "/a/b/" is "/a/b", the same folder, so Up has to look past the trailing
    // separator to really go one level higher.
    std::strcpy(g_picker.directory, (dir.path + "/").c_str());
    qui::builtin_picker_up();
    EXPECT_EQ(fs::path(g_picker.directory), fs::path(dir.path).parent_path()) << "a trailing separator";
}

TEST_F(Browser, HomeWithoutHomeDoesNothing) {
    qui::open_builtin_picker(nullptr, request(0, {}, "", dir.path));
    std::strcpy(g_picker.file_text, "kept");
    std::strcpy(g_picker.message, "still here");
    {
        // The inner block restores HOME before the second half sets it again.
        EnvVar home("HOME", nullptr);
        qui::builtin_picker_home();
        EXPECT_EQ(std::string(g_picker.directory), dir.path);
        EXPECT_STREQ(g_picker.file_text, "kept");
        EXPECT_STREQ(g_picker.message, "still here");
    }
    EnvVar home("HOME", "/tmp");
    // A successful jump also empties the File box and clears the message, since both belonged to
    // the folder just left.
    qui::builtin_picker_home();
    EXPECT_STREQ(g_picker.directory, "/tmp");
    EXPECT_STREQ(g_picker.file_text, "");
    EXPECT_STREQ(g_picker.message, "");
}

// Clicks the last item drawn in the frame before (the Cancel button) in
// both hosts; the callback gets null once.
TEST_F(Browser, CancelDeliversNullOnceInEitherHost) {
    for (bool embedded : {false, true}) {
        Answers a;
        qui::PickRequest r = request(0, {}, "", dir.path);
        r.embedded = embedded;
        r.callback = a.callback();
        qui::open_builtin_picker(nullptr, std::move(r));
        ImVec2 lo, hi;
        auto draw = [&] {
            frame([&] {
                if (embedded)
                    qui::draw_builtin_rom_picker_contents(nullptr, theme, false);
                else
                    qui::draw_builtin_picker_modal(nullptr, theme);
                // Right for the embedded host, where Cancel is the last item submitted. For the
                // modal the last item after the call is not the button, so its rectangle is worked
                // out below instead.
                lo = ImGui::GetItemRectMin();
                hi = ImGui::GetItemRectMax();
            });
        };
        for (int i = 0; i < 3; ++i) draw();  // placed and sized
        if (!embedded) {
            // The modal fits its height to the contents, which end with the
            // action button and Cancel beside it.
            const ImGuiWindow *w = ImGui::FindWindowByName("##builtin_picker_modal");
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->Size.x, 720);
            const ImGuiStyle &st = ImGui::GetStyle();
            // From the bottom left corner inward: the action button is 180 wide and both buttons
            // are 34 high, so Cancel begins one item spacing to the right of it and is 110 wide.
            lo = ImVec2(w->Pos.x + st.WindowPadding.x + 180 + st.ItemSpacing.x,
                        w->Pos.y + w->Size.y - st.WindowPadding.y - 34);
            hi = ImVec2(lo.x + 110, lo.y + 34);
        }
        EXPECT_EQ(hi.x - lo.x, 110) << "the Cancel button";
        // Fixed before the click, because the frames that follow overwrite lo and hi.
        const ImVec2 c((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
        // Hover, press and release take a frame apiece, as an ImGui button fires on release over
        // the item that was pressed. The extra frame at the end would reveal a second delivery.
        mouse(c.x, c.y);
        draw();
        mouse(c.x, c.y, true);
        draw();
        mouse(c.x, c.y, false);
        draw();
        draw();
        EXPECT_EQ(a.got, (std::vector<std::string>{"(null)"})) << (embedded ? "embedded" : "modal");
        EXPECT_FALSE(g_picker.open);
        // Moves the pointer away so the other host does not start out hovered.
        mouse(-FLT_MAX, -FLT_MAX);
        draw();
    }
}

// The child of DeniedFolderListsAsEmpty, run by it as an unprivileged user
// (disabled, so that only that test runs it).
TEST_F(Browser, DISABLED_DeniedFolderChild) {
    const char *denied = std::getenv("PICKER_DENIED_DIR");
    ASSERT_NE(denied, nullptr) << "run by DeniedFolderListsAsEmpty";
    // Root ignores permission bits, so under root the folder would be readable and the test would
    // prove nothing.
    ASSERT_NE(geteuid(), 0u);
    // Starts true: denied access must be reported as false, unlike a path that cannot be opened as
    // a folder, which sets it.
    bool unreadable = true;
    EXPECT_TRUE(qui::builtin_picker_list(denied, 0, &unreadable).empty());
    EXPECT_FALSE(unreadable);
    qui::open_builtin_picker(nullptr, request(0));
    // Set after opening, so the start chain has no say in which folder is shown.
    std::strcpy(g_picker.directory, denied);
    draw_embedded();
    EXPECT_STREQ(g_picker.message, "") << "denied lists as empty without a message";
}

// Permission checks need a process without root rights, so the test binary starts itself again
// with a filter for the single child test and judges it by its exit status.
TEST(BrowserDenied, DeniedFolderListsAsEmpty) {
    ScratchDir dir("picker-denied");
    // The child may run as another user and needs search permission on the scratch folder to reach
    // "locked" at all.
    chmod(dir.path.c_str(), 0755);
    const std::string denied = dir / "locked";
    fs::create_directory(denied);
    touch(denied + "/a.nes");
    chmod(denied.c_str(), 0);
    std::vector<std::string> args;
    // Only root has to change user. Anyone else is already stopped by mode 000, even as the
    // folder's owner.
    if (geteuid() == 0) args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    args.push_back(fs::read_symlink("/proc/self/exe").string());
    args.push_back("--gtest_filter=Browser.DISABLED_DeniedFolderChild");
    args.push_back("--gtest_also_run_disabled_tests");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Runs after the fork, so the variable exists in the child only and the parent's
        // environment needs no restoring.
        setenv("PICKER_DENIED_DIR", denied.c_str(), 1);
        std::vector<char *> argv;
        // These pointers refer to the strings in args, which stay unchanged until exec replaces
        // the process; execvp also needs the null at the end.
        for (std::string &s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or print twice.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Given back before the checks, since a failing ASSERT returns at once and a locked folder
    // could not be emptied by a plain user.
    chmod(denied.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged child failed (127: setpriv missing)";
}

// --- ui_pick, with the desktop picker layer over a fake zenity ---

struct UiPick : ::testing::Test {
    ScratchDir bin{"picker-bin"};
    // Built with null just to remember the real PATH; SetUp then sets the value the tests use, and
    // this member's destructor restores the original.
    EnvVar path{"PATH", nullptr};
    void SetUp() override {
        setenv("PATH", bin.path.c_str(), 1);
        g_picker = qui::BuiltinPickerState{};
        // The flag stays set once a desktop picker has failed, so it is reset here to keep the
        // tests independent of their order.
        qui::g_native_picker_failed = false;
    }
    void TearDown() override { g_picker = qui::BuiltinPickerState{}; }
    // Writes or replaces the script, so one test can change the answer between picks. It works
    // with nothing else on PATH because the interpreter is named by its full path and the bodies
    // use only echo and exit, which the shell has built in.
    void zenity(const std::string &body) {
        const std::string p = bin / "zenity";
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        chmod(p.c_str(), 0755);
    }
};

TEST_F(UiPick, WithoutADesktopPickerTheBrowserServes) {
    Answers a;
    qui::ui_pick_file(nullptr, "Pick", {"*.nes"}, "NES ROM", a.callback());
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Pick");
    EXPECT_EQ(g_picker.filter_text, "NES ROM (.nes)");
    EXPECT_TRUE(a.got.empty()) << "answered on a later frame";
    // Stands in for the user's choice: finishing closes the browser and hands the path to the
    // callback.
    qui::builtin_picker_finish("/x/y.nes");
    EXPECT_EQ(a.got, (std::vector<std::string>{"/x/y.nes"}));
    // A missing desktop picker is no failure; the flag is for one that ran and went wrong.
    EXPECT_FALSE(qui::g_native_picker_failed);
}

TEST_F(UiPick, FakeZenityAnswers) {
    Answers a;
    zenity("echo /games/vorlen.nes");
    qui::ui_pick_file(nullptr, "Pick", {"*.nes"}, nullptr, a.callback());
    EXPECT_EQ(a.got, (std::vector<std::string>{"/games/vorlen.nes"})) << "before ui_pick returns";
    // Exit status 1 is zenity's cancel: the callback gets null and no browser opens.
    zenity("exit 1");
    qui::ui_pick_save_file(nullptr, "Save", {}, nullptr, a.callback());
    EXPECT_EQ(a.got.back(), "(null)");
    EXPECT_FALSE(g_picker.open);
    EXPECT_FALSE(qui::g_native_picker_failed);
    // Another status counts as a failure, so the same request moves on to the browser. The answer
    // count stays at 2 because that browser has not been answered yet.
    zenity("exit 5");
    qui::ui_pick_folder(nullptr, "Folder", a.callback());
    EXPECT_TRUE(qui::g_native_picker_failed);
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.kind, 2);
    EXPECT_EQ(a.got.size(), 2u);
    zenity("echo /games/again.nes");
    qui::ui_pick_file(nullptr, "Pick", {}, nullptr, a.callback());
    EXPECT_EQ(a.got.back(), "/games/again.nes") << "the desktop picker is tried again";
    EXPECT_TRUE(qui::g_native_picker_failed) << "never cleared";
}

TEST_F(UiPick, AnAnswerThatFillsTheBufferIsNeverDelivered) {
    // 4205 characters against 4091 in the next string: the first is too long for the answer
    // buffer, the second still fits and must arrive uncut.
    const std::string long_path = "/" + std::string(4200, 'p') + ".nes";
    const std::string fits = "/" + std::string(4090, 'p');
    for (const std::string &answer : {long_path, fits}) {
        Answers a;
        zenity("echo " + answer);
        testing::internal::CaptureStderr();
        qui::ui_pick_file(nullptr, "Pick", {}, nullptr, a.callback());
        // Ends the capture before the ASSERT below, which could otherwise return with stderr still
        // redirected.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(a.got.size(), 1u);
        if (answer == long_path) {
            EXPECT_EQ(a.got[0], "(null)");
            // rfind from position 0 yields 0 only when the text begins with the prefix. Together
            // with the newline count this means exactly one tagged line.
            EXPECT_EQ(err.rfind("[qui] ", 0), 0u) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        } else {
            EXPECT_EQ(a.got[0], fits);
            EXPECT_EQ(err, "");
        }
        EXPECT_FALSE(g_picker.open);
    }
}

TEST_F(UiPick, BuiltInPicksReplaceAndRestart) {
    Answers first, second, inner;
    qui::ui_pick_file(nullptr, "one", {}, nullptr, first.callback());
    // A second request replaces the first without answering it: the first callback never runs, not
    // even with null.
    qui::ui_pick_file(nullptr, "two", {}, nullptr, second.callback());
    qui::builtin_picker_finish("/b");
    EXPECT_TRUE(first.got.empty());
    EXPECT_EQ(second.got, (std::vector<std::string>{"/b"}));
    // A callback that opens a pick gets a fresh browser.
    bool fresh = false;
    // By the time the callback runs the state has been reset, so the pick it opens is not wiped
    // when finish returns. The flag records what the callback saw on entry.
    qui::ui_pick_file(nullptr, "outer", {"*.nes"}, "NES", [&](const char *) {
        fresh = !g_picker.open && g_picker.patterns.empty() && g_picker.filter_text.empty() &&
                std::string(g_picker.title) == "Select file" && !g_picker.callback;
        qui::ui_pick_folder(nullptr, "inner", inner.callback());
    });
    // Would show up in the inner browser if the message outlived the pick it belonged to.
    std::strcpy(g_picker.message, "old message");
    qui::builtin_picker_finish(nullptr);
    EXPECT_TRUE(fresh);
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "inner");
    EXPECT_STREQ(g_picker.message, "");
    qui::builtin_picker_finish(nullptr);
    EXPECT_EQ(inner.got, (std::vector<std::string>{"(null)"}));
    // Without a callback the request is served and its answer dropped.
    qui::ui_pick(nullptr, qui::PickRequest{});
    EXPECT_TRUE(g_picker.open);
    // Calling an empty std::function throws, so finishing has to check for a callback first.
    qui::builtin_picker_finish("/dropped");
    EXPECT_FALSE(g_picker.open);
    zenity("echo /x.nes");
    qui::ui_pick(nullptr, qui::PickRequest{});
    EXPECT_FALSE(g_picker.open);
}

TEST(RomPickRequest, TitlePatternsAndStart) {
    ScratchDir dir("rom-request");
    const std::string rom = dir / "game.nes", hint = dir / "hint.cue";
    touch(rom);
    touch(hint);
    // The null in the middle is skipped and does not end the list: a count of 3 yields two
    // patterns.
    const char *patterns[] = {"*.nes", nullptr, "*.fds"};
    LauncherModel model{};
    std::strcpy(model.rom_path, rom.c_str());
    {
        EnvVar h("QARN_DISC_HINT", hint.c_str());
        // An empty title is replaced by the default one. Both the ROM and the hint exist here, so
        // the start path shows that the ROM wins.
        qui::PickRequest r = qui::rom_pick_request(&model, "", patterns, 3, "NES ROM", true);
        EXPECT_EQ(r.kind, 0);
        EXPECT_EQ(r.title, "Select game file");
        EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.nes", "*.fds"}));
        EXPECT_EQ(r.filter_label, "NES ROM");
        EXPECT_EQ(r.start_path, rom);
        EXPECT_TRUE(r.embedded);
        // Left empty for the caller to fill in before the request is used.
        EXPECT_FALSE(r.callback);
        std::strcpy(model.rom_path, dir.path.c_str());  // a folder does not count
        EXPECT_EQ(qui::rom_pick_request(&model, "T", patterns, 0, nullptr, false).start_path, hint);
        // A count of 2 with a null array must give no patterns rather than read through the
        // pointer.
        EXPECT_EQ(qui::rom_pick_request(nullptr, "T", nullptr, 2, nullptr, false).start_path, hint);
        std::strcpy(model.rom_path, rom.c_str());
        EXPECT_EQ(qui::rom_pick_request(nullptr, "T", patterns, 1, nullptr, false).start_path, hint)
            << "a null model uses only the hint";
    }
    // Now both candidates are folders, so neither counts and the start path stays empty. The
    // negative count is treated as no patterns.
    EnvVar h("QARN_DISC_HINT", dir.path.c_str());
    std::strcpy(model.rom_path, dir.path.c_str());
    const qui::PickRequest r = qui::rom_pick_request(&model, "T", patterns, -1, nullptr, false);
    EXPECT_EQ(r.start_path, "");
    EXPECT_TRUE(r.patterns.empty());
    EXPECT_EQ(r.title, "T");
}

}  // namespace
