// The game panel's parts in a headless ImGui context: the cover height
// against the rows below it, labels and titles, the picker note, the
// preselected-disc note, the MSU-1 buttons; the artwork scan over temporary
// folders (links, a GIF, sparse files at the 32 MiB limit), the gallery's
// pixel budget, arrows and serial changes through a texture double; the
// cover download's offer and toast; the verdict headline and checklist and
// where the disc combo sits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "imgui_headless.h"
#include "launcher/core/identification.h"
#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_game_panel.h"
#include "launcher/core/launcher_cover.h"
#include "launcher/screens/launcher_pick.h"
#include "platform/qp_png.h"
#include "tests/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Opening the stream truncates an existing file. The default single byte is no valid picture, so
// tests that use it exercise rules about names, types and sizes and not decoding.
void touch(const std::string &path, const std::string &text = "x") { std::ofstream(path) << text; }
// truncate() extends the empty file to the given size without writing data, so a 32 MiB file takes
// next to no disk space or time. The ASSERT ends this helper alone; the calling test runs on after
// a failure.
void sparse(const std::string &path, off_t size) {
    touch(path, "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

QarnLauncherCGameConfig nes_game() {
    QarnLauncherCGameConfig g{};
    g.title = "Vorlen 2";
    g.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    g.platform_id = "nes";
    g.players = 2;
    return g;
}
QarnLauncherCGameConfig disc_game() {
    QarnLauncherCGameConfig g{};
    g.title = "Disc Test";
    g.console_name = "PLAYSTATION";
    g.platform_id = "psx";
    g.players = 2;
    return g;
}

// The window of the panel's child region "game" in the test's sheet window.
ImGuiWindow *panel_window(ImGuiID id) {
    // ImGui names a child window after its parent, its own label and its ID as eight hex digits.
    // The ID therefore has to be the one computed inside the parent window. The lookup gives null
    // until a frame has submitted the child.
    char name[64];
    std::snprintf(name, sizeof name, "sheet/game_%08X", id);
    return ImGui::FindWindowByName(name);
}

// Fixture around one game configuration and one model. PATH points at the empty directory `bin`
// during a test, so no desktop picker is found unless the test puts one there. PATH and the qui::
// globals belong to the whole process, so SetUp and TearDown both reset the picker state.
struct Panel : HeadlessImGui {
    ScratchDir bin{"panel-bin"};
    std::string old_path;
    QarnLauncherCGameConfig game = nes_game();
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    void SetUp() override {
        HeadlessImGui::SetUp();
        // PATH has to be saved before it is replaced. The null check is needed because building a
        // std::string from a null pointer is undefined; an unset PATH comes back as an empty one.
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", bin.path.c_str(), 1);  // no desktop picker
        qui::g_native_picker_failed = false;
        qui::g_picker = qui::BuiltinPickerState{};
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        qui::g_picker = qui::BuiltinPickerState{};
        qui::g_game_visible_h = 0;
        HeadlessImGui::TearDown();
    }
    // Tests call this again after changing `game` when the model must be set up from the new
    // configuration. It reuses the same object, so references from earlier calls stay valid but
    // show the new state.
    LauncherModel &init() {
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        return *model;
    }
    // One frame of the panel; the panel window's draw list.
    ImDrawList *draw(float visible_h, bool fill = true) {
        // The visible height reaches the panel through this global and not as an argument, so it
        // must be set before the frame runs. The returned draw list belongs to ImGui and is
        // rebuilt by the next frame: read its vertices before drawing again.
        qui::g_game_visible_h = visible_h;
        ImGuiID id = 0;
        frame([&] {
            // GetID hashes with the ID stack of the current window, so it gives the child's ID
            // only here, inside the frame and next to the panel call.
            id = ImGui::GetID("game");
            qui::draw_game_panel(model.get(), theme, fill);
        });
        ImGuiWindow *w = panel_window(id);
        return w ? w->DrawList : nullptr;
    }
};

TEST_F(Panel, CoverHeightIsWhatTheRowsLeave) {
    struct Row {
        const char *name;
        void (*apply)(QarnLauncherCGameConfig &, LauncherModel &);
        float extra;
    } rows[] = {
        {"plain", [](QarnLauncherCGameConfig &, LauncherModel &) {}, 0},
        {"battery", [](QarnLauncherCGameConfig &g, LauncherModel &) { g.native_save_path = "game.sav"; }, 96},
        {"password", [](QarnLauncherCGameConfig &g, LauncherModel &) { g.password_file = "pw.txt"; }, 96},
        {"missing BIOS",
         [](QarnLauncherCGameConfig &, LauncherModel &m) {
             m.bios_name = "SCPH1001";
             m.bios_required = 1;
             m.bios_ready = 0;
         },
         110},
        {"MSU-1", [](QarnLauncherCGameConfig &, LauncherModel &m) { m.msu1_offered = 1; }, 198},
    };
    // The cover gets what is left of the visible height after the reserved rows and the window
    // padding at top and bottom, hence the 2 * pad in the sums below.
    const float pad = ImGui::GetStyle().WindowPadding.y;
    for (const Row &r : rows) {
        // Both the configuration and the model start afresh, so that one row's save file or BIOS
        // state does not add to the next row's height.
        game = nes_game();
        LauncherModel &m = init();
        // Applied after init() and still expected to count: the model reads the configuration
        // through the pointer it was given, so later edits to `game` show.
        r.apply(game, m);
        // For the battery row this is 198 + 84 + 96 = 378 px.
        const float R = 198 + 84 + r.extra;  // the base and the picker note (no picker on PATH)
        float got = 0;
        frame([&] { got = qui::game_panel_reserved_height(&m, 400); });
        EXPECT_EQ(got, R) << r.name;
        // 2000 px leave far more than a cover needs, so the result stops at the cap of 368. The
        // next line leaves exactly 150 px, which is under the cap and comes back unchanged.
        EXPECT_EQ(qui::game_panel_cover_height(2000, R), 368) << r.name;
        EXPECT_EQ(qui::game_panel_cover_height(R + 2 * pad + 150, R), 150) << r.name;
        // Drawn: the placeholder card (panel_hovered) is H high, or absent
        // (the MSU-1 box is filled in the same colour).
        if (r.extra == 198) continue;
        // One height between the limits, one just under the minimum of 96, and the cap. For the
        // cap the window is simply tall, 1500 px, so the height must come from the limit and not
        // from the space left.
        for (float H : {150.0f, 95.0f, 368.0f}) {
            const float visible = H == 368 ? 1500 : R + 2 * pad + H;
            ImDrawList *list = draw(visible);
            ASSERT_NE(list, nullptr);
            // The box spans all vertices of this colour, so its height is the card's height only
            // while nothing else in the panel is filled with it.
            const Box card = box_of(vertices_of(list, packed(theme.panel_hovered)));
            if (H < 96)
                EXPECT_TRUE(card.empty()) << r.name << ": no cover below 96";
            else
                EXPECT_EQ(card.height(), H) << r.name;
        }
    }
    // Without a ROM the card with a short window: the headline still shows.
    game = nes_game();
    init();
    // Now both reasons for a note hold: no picker on PATH and a failed one. The height must still
    // count a single note, 198 + 84 = 282.
    qui::g_native_picker_failed = true;
    float with_failure = 0;
    frame([&] { with_failure = qui::game_panel_reserved_height(model.get(), 400); });
    EXPECT_EQ(with_failure, 198 + 84);
    qui::g_native_picker_failed = false;
}

// The headline's mark and text: a cross and amber text without a ROM, a
// tick and green text once the game's expected CRC matches.
TEST_F(Panel, HeadlineMarkAndColourFollowTheVerdict) {
    ScratchDir dir("panel-rom");
    const std::string rom = dir / "game.nes";
    // An iNES image: a 16-byte header, then one 16 KiB program bank and one 8 KiB character bank,
    // matching the two counts of 1 after the signature. The fill loop starts at 16 to keep the
    // header intact.
    std::vector<char> bytes(16 + 16384 + 8192);
    std::memcpy(bytes.data(), "NES\x1a\x01\x01", 6);
    for (size_t i = 16; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream(rom, std::ios::binary).write(bytes.data(), bytes.size());
    LauncherModel &m = init();
    char head[64];
    ImDrawList *list = draw(1500);
    launcher_model_rom_headline(&m, head, sizeof head);
    EXPECT_STREQ(head, "No ROM loaded");
    EXPECT_FALSE(vertices_of(list, packed(theme.warn)).empty());
    EXPECT_TRUE(vertices_of(list, packed(theme.good)).empty());
    // The first load is there to obtain the checksum. Its hex text is parsed into the expected
    // value, and then the model is set up and loaded again so that the verdict is formed with that
    // value present. `v` and `m` are the same object, so the text must be read before the second
    // init().
    launcher_model_set_rom(&m, rom.c_str());
    game.crc32_given = 1;
    game.expected_crc32 = static_cast<uint32_t>(std::strtoul(m.rom_crc32, nullptr, 16));
    LauncherModel &v = init();
    launcher_model_set_rom(&v, rom.c_str());
    ASSERT_TRUE(launcher_model_rom_verified(&v));
    list = draw(1500);
    EXPECT_FALSE(vertices_of(list, packed(theme.good)).empty());
}

TEST_F(Panel, LabelsTitlesAndNotes) {
    LauncherModel &m = init();
    char label[48], title[64];
    qui::game_browse_label(&m, label, sizeof label);
    qui::game_browse_title(&m, title, sizeof title);
    EXPECT_STREQ(label, "Browse For ROM");
    EXPECT_STREQ(title, "Select ROM");
    EXPECT_STREQ(qui::game_picker_note(), "No desktop file picker (zenity/kdialog) found.");
    qui::g_native_picker_failed = true;
    EXPECT_STREQ(qui::game_picker_note(), "The desktop file picker could not run.");
    qui::g_native_picker_failed = false;
    {
        // An executable file called zenity in the only PATH directory is enough to make the note
        // go away. The failure flag must be false at this point, since it brings up a note of its
        // own. Removing the file restores the state without a picker.
        const std::string z = bin / "zenity";
        touch(z, "#!/bin/sh\n");
        chmod(z.c_str(), 0755);
        EXPECT_EQ(qui::game_picker_note(), nullptr);
        unlink(z.c_str());
    }
    // Two discs, the second selected: its number; " / SBI" with the SBI hook.
    game = disc_game();
    game.media_noun = "Disc";
    game.sbi_pair = [](const char *, const char *, char *, int, char *, int) { return 0; };
    QarnLauncherCDisc discs[2] = {};
    discs[0] = {1, nullptr, "disc1.cue"};
    discs[1] = {2, nullptr, "disc2.cue"};
    // The configuration points at the local array, so the array must outlive the model's use of
    // it, and a change to an entry needs no new assignment here.
    game.discs = discs;
    game.disc_count = 2;
    LauncherModel &d = init();
    // The index counts from zero, so 1 selects the second entry, whose number 2 appears in the
    // label. With several discs the title leaves out the SBI part that the label carries.
    launcher_model_select_disc(&d, 1);
    qui::game_browse_label(&d, label, sizeof label);
    qui::game_browse_title(&d, title, sizeof title);
    EXPECT_STREQ(label, "Browse For Disc 2 / SBI");
    EXPECT_STREQ(title, "Select Disc 2");
    discs[1].number = 0;  // the set's number 0 counts as index + 1 in the model
    qui::game_browse_label(&d, label, sizeof label);
    EXPECT_STREQ(label, "Browse For Disc 2 / SBI");
    // With a single disc the number disappears from both texts, and the title now names the SBI
    // file as well.
    game.disc_count = 1;
    LauncherModel &one = init();
    qui::game_browse_label(&one, label, sizeof label);
    qui::game_browse_title(&one, title, sizeof title);
    EXPECT_STREQ(label, "Browse For Disc / SBI");
    EXPECT_STREQ(title, "Select Disc / SBI");
}

TEST_F(Panel, PatternsComeFromTheGameThenTheProfile) {
    LauncherModel &m = init();
    qui::GamePickPatterns p = qui::game_pick_patterns(&m);
    ASSERT_GT(p.count, 0) << "the NES profile's defaults";
    // Compares pointers: the result refers to the profile's own array and not to a copy, so it is
    // valid as long as that profile is.
    EXPECT_EQ(p.list, m.system_profile->default_patterns);
    static const char *const kOwn[] = {"*.nes"};
    m.pick_patterns = kOwn;
    m.pick_pattern_count = 1;
    m.pick_label = "Game";
    p = qui::game_pick_patterns(&m);
    EXPECT_EQ(p.list, kOwn);
    EXPECT_STREQ(p.label, "Game");
    LauncherSystemProfile bare{};
    // The model's pattern count is still 1 here. The expected count of 0 shows that a null list
    // makes the leftover count irrelevant and that the empty profile decides.
    m.pick_patterns = nullptr;
    m.system_profile = &bare;
    p = qui::game_pick_patterns(&m);
    EXPECT_EQ(p.list, nullptr);
    EXPECT_EQ(p.count, 0);
}

// Clicks the button whose label is drawn in `text` colour at the given
// label; returns whether a click was delivered (found the label).
bool click_label(Panel &t, float visible, const char *label, float x = 200) {
    // Locate the label's glyphs: draw once and find the text's vertices.
    if (!t.draw(visible)) return false;
    // Search the panel window for the button's rectangle through ImGui's
    // hovered-id machinery: walk down the window until the label is hovered.
    for (float y = 0; y < 600; y += 4) {
        // Moves down in 4 px steps at a fixed x and draws a frame at each, because ImGui works out
        // hovering while the widgets are submitted. A button thinner than 4 px, or one that does
        // not cross this x, could be missed.
        HeadlessImGui::mouse(x, y);
        t.draw(visible);
        const ImGuiContext &g = *GImGui;
        // A button's ID is its label hashed with the ID of the window it sits in. The whole label
        // counts, so "Browse For ROM" does not match the button that adds "(built-in)".
        if (g.HoveredId && g.HoveredId == ImGui::GetIDWithSeed(label, nullptr, g.HoveredWindow->IDStack.back())) {
            // Press and release need a frame each, since an ImGui button reports its click on
            // release. The pointer then goes to -FLT_MAX, ImGui's value for no mouse, so that
            // later frames hover nothing.
            HeadlessImGui::mouse(x, y, true);
            t.draw(visible);
            HeadlessImGui::mouse(x, y, false);
            t.draw(visible);
            HeadlessImGui::mouse(-FLT_MAX, -FLT_MAX);
            return true;
        }
    }
    HeadlessImGui::mouse(-FLT_MAX, -FLT_MAX);
    return false;
}

TEST_F(Panel, PreselectedDiscShowsItsNoteAndNoButtons) {
    LauncherModel &m = init();
    ASSERT_TRUE(click_label(*this, 800, "Browse For ROM (built-in)"));
    EXPECT_TRUE(qui::g_picker.open) << "the built-in browse button opens the browser";
    // Closes the browser opened by the first click, so that the next check of `open` can be
    // satisfied by the second click alone.
    qui::g_picker = qui::BuiltinPickerState{};
    ASSERT_TRUE(click_label(*this, 800, "Browse For ROM"));
    EXPECT_TRUE(qui::g_picker.open) << "without a desktop picker the browser serves Browse too";
    EXPECT_STREQ(qui::g_picker.title, "Select ROM");
    qui::g_picker = qui::BuiltinPickerState{};
    // Takes effect without another init(), because the panel reads the flag while drawing. Both
    // browse buttons must go, the desktop one and the built-in one.
    m.media_preselected = 1;
    EXPECT_FALSE(click_label(*this, 800, "Browse For ROM"));
    EXPECT_FALSE(click_label(*this, 800, "Browse For ROM (built-in)"));
    EXPECT_FALSE(qui::g_picker.open);
}

TEST_F(Panel, MsuButtonsApplyAndSkip) {
    ScratchDir dir("panel-msu");
    const std::string rom = dir / "game.nes", patch = dir / "game.ips";
    std::vector<char> bytes(16 + 16384, 0);
    std::memcpy(bytes.data(), "NES\x1a\x01\x00", 6);
    std::ofstream(rom, std::ios::binary).write(bytes.data(), bytes.size());
    // An IPS patch that writes one byte at offset 20.
    const char ips[] = "PATCH\x00\x00\x14\x00\x01\x42" "EOF";
    // The length comes from sizeof, less the terminating zero, because the patch contains zero
    // bytes where strlen would stop. Its record reads offset 00 00 14 = 20, length 00 01 = 1, data
    // 42. The literal is split before EOF because the E would otherwise be read as another hex
    // digit of \x42.
    std::ofstream(patch, std::ios::binary).write(ips, sizeof ips - 1);
    LauncherModel &m = init();
    m.msu1_patch_offered = 1;
    m.msu1_patch_path = nullptr;
    launcher_model_set_rom(&m, rom.c_str());
    // The path is null while the ROM loads and is filled in afterwards, and the two flags are then
    // set by hand. The offer on screen thus does not depend on what loading decided about it.
    m.msu1_patch_path = patch.c_str();
    m.msu1_offered = 1;
    m.msu1_done = 0;
    // 300 px leave no room for a cover next to the reserved rows, which keeps the buttons high up,
    // within the 600 px that click_label searches.
    ASSERT_TRUE(click_label(*this, 300, "Skip (Play Unpatched)"));
    EXPECT_FALSE(m.msu1_offered) << "skip clears the offer";
    m.msu1_offered = 1;
    m.msu1_done = 0;
    ASSERT_TRUE(click_label(*this, 300, "Patch ROM"));
    EXPECT_TRUE(fs::exists(dir / "game.msu1.nes")) << "apply wrote the patched copy";
    // Applying does more than write a file: the model moves on to the patched copy, named by
    // putting .msu1 before the extension, so game.nes becomes game.msu1.nes.
    EXPECT_EQ(std::string(m.rom_path), dir / "game.msu1.nes");
}

// PS2 mode: the facts table and "Change Game..." only with the game's own
// patterns and when not host-managed; no Browse button.
TEST_F(Panel, Ps2ModeOffersChangeGameOnlyWithItsOwnPatterns) {
    game.console_name = "PLAYSTATION 2";
    game.platform_id = "ps2";
    LauncherModel &m = init();
    ASSERT_EQ(qui::game_panel_mode(&m), qui::GamePanelMode::Ps2);
    EXPECT_FALSE(click_label(*this, 300, "Change Game..."));
    EXPECT_FALSE(click_label(*this, 300, "Browse For ROM"));
    // The game's own patterns bring the button back without a new init(). They also become the
    // browser's filter, with "*.iso" turned into ".iso".
    static const char *const kIso[] = {"*.iso"};
    m.pick_patterns = kIso;
    m.pick_pattern_count = 1;
    ASSERT_TRUE(click_label(*this, 300, "Change Game..."));
    EXPECT_TRUE(qui::g_picker.open);
    EXPECT_STREQ(qui::g_picker.title, "Select game image");
    EXPECT_EQ(qui::g_picker.filter_text, ".iso");
    qui::g_picker = qui::BuiltinPickerState{};
    m.host_managed = 1;
    EXPECT_FALSE(click_label(*this, 300, "Change Game..."));
}

// --- Artwork ---

TEST(Artwork, ScanOrderFiltersAndLimits) {
    ScratchDir root("artwork");
    const std::string f = root / "SLUS-01234";
    fs::create_directory(f);
    for (const char *n : {"Back.PNG", "front_cover.jpg", "disc.tga", "zz.jpeg", "a.png", "B.png", "anim.gif", "n.txt"})
        touch(f + "/" + n);
    // The link points at a file that is accepted under its own name, and the directory below has
    // an accepted extension. Both must be dropped for their type alone.
    fs::create_symlink(f + "/zz.jpeg", f + "/link.png");
    fs::create_directory(f + "/dir.png");
    // 32 MiB is 33,554,432 bytes. One byte more is refused and exactly that size is accepted, so
    // the limit is inclusive.
    sparse(f + "/big.png", 33554433);
    sparse(f + "/limit.png", 33554432);
    std::vector<std::string> got;
    for (const fs::path &p : qui::launcher_artwork::scan(root.path, "SLUS-01234")) got.push_back(p.filename());
    // Front pictures come first, then back, disc and the rest. Within a group plain byte order
    // applies, so "B.png" (0x42) precedes "a.png" (0x61). Group words and extensions ignore case,
    // as "Back.PNG" shows.
    EXPECT_EQ(got, (std::vector<std::string>{"front_cover.jpg", "Back.PNG", "disc.tga", "B.png", "a.png", "limit.png",
                                             "zz.jpeg"}));
    for (const std::string &key : std::vector<std::string>{"", ".x", "a/b", std::string(65, 'k'), ".."})
        EXPECT_TRUE(qui::launcher_artwork::scan(root.path, key).empty()) << key;
    // 64 characters is the longest key accepted; the list above holds one of 65.
    fs::create_directory(root / std::string(64, 'k'));
    touch(root / std::string(64, 'k') + "/front.png");
    EXPECT_EQ(qui::launcher_artwork::scan(root.path, std::string(64, 'k')).size(), 1u);
    EXPECT_TRUE(qui::launcher_artwork::scan(root / "missing", "SLUS-01234").empty());
    // When a name contains several group words the lowest rank wins: front before back, back
    // before disc.
    EXPECT_EQ(qui::launcher_artwork::rank("x/FrontBack.png"), 0);
    EXPECT_EQ(qui::launcher_artwork::rank("x/BACKDISC.png"), 1);
    EXPECT_EQ(qui::launcher_artwork::rank("x/disc2.png"), 2);
    EXPECT_EQ(qui::launcher_artwork::rank("front/x.png"), 3) << "the file name only";
}

// A texture double: sizes by file name ("WxH" before the extension).
std::map<std::string, int> g_loaded;
int g_freed = 0;
// Starts at 1 because an id of 0 stands for no texture, which is how fake_free tells the two
// apart.
uint32_t g_next_id = 1;
// Takes the size from the text after the first underscore: "a_4096x4000" gives 4096 by 4000.
// Without an underscore find() returns npos, and adding 1 wraps to 0, so the whole name is parsed.
// A name with no size yields an empty texture and is not counted as loaded.
LauncherTexture fake_load(const char *path) {
    const std::string name = fs::path(path).stem();
    int w = 0, h = 0;
    if (std::sscanf(name.c_str() + name.find('_') + 1, "%dx%d", &w, &h) != 2) return {};
    ++g_loaded[name];
    return {g_next_id++, w, h};
}
// Clearing the texture makes a second call on it count nothing, so g_freed is the number of
// textures really given back.
void fake_free(LauncherTexture *t) {
    if (t->id) ++g_freed;
    *t = {};
}

// Replaces the texture functions by the doubles above, so pictures need neither real image data
// nor a graphics device. Tests choose a picture's size through its file name.
struct Gallery : Panel {
    ScratchDir art{"gallery"};
    void SetUp() override {
        Panel::SetUp();
        game = disc_game();
        qui::g_artwork_load = fake_load;
        qui::g_artwork_free = fake_free;
        // Drops pictures left in the global gallery by earlier tests. The counters are cleared
        // afterwards, so this release does not show up in a test's numbers.
        qui::artwork_release();
        qui::g_cover_path.clear();
        qui::g_cover_line[0] = '\0';
        g_loaded.clear();
        g_freed = 0;
    }
    void TearDown() override {
        // The release must come before the real functions are put back; otherwise made-up ids
        // would be handed to launcher_texture_free.
        qui::artwork_release();
        qui::g_artwork_load = launcher_texture_load;
        qui::g_artwork_free = launcher_texture_free;
        Panel::TearDown();
    }
    void folder(const char *serial, std::vector<std::string> files) {
        fs::create_directories(art / serial);
        for (const std::string &f : files) touch(art / serial + "/" + f);
    }
};

TEST_F(Gallery, PixelBudgetArrowsAndSerialChanges) {
    // 4096 x 4000 twice nearly fills the 33,554,432-pixel budget; a third is skipped, a
    // smaller later one still fits.
    folder("SLUS-00001", {"a_4096x4000.png", "b_4096x4000.png", "c_4096x4000.png", "d_64x64.png"});
    folder("SLUS-00002", {"front_100x100.png"});
    LauncherModel &m = init();
    m.artwork_dir = art.path.c_str();
    std::strcpy(m.disc_serial, "SLUS-00001");
    qui::artwork_refresh(&m);
    // One large picture is 4096 * 4000 = 16,384,000 pixels, so two take 32,768,000 and leave
    // 786,432. The third does not fit, but the 64 x 64 one needs just 4,096 and becomes entry 2.
    ASSERT_EQ(qui::g_artwork.pictures.size(), 3u);
    EXPECT_EQ(qui::g_artwork.pictures[2].width, 64);
    EXPECT_EQ(g_freed, 1) << "the picture beyond the budget is freed at once";
    qui::artwork_refresh(&m);
    EXPECT_EQ(g_loaded["a_4096x4000"], 1) << "the same serial scans nothing";
    // Stepping wraps at both ends: from the last of three forwards to 0, from the first backwards
    // to 2.
    EXPECT_EQ(qui::artwork_step(2, 3, +1), 0u);
    EXPECT_EQ(qui::artwork_step(0, 3, -1), 2u);
    // Index 2 would lie beyond the single picture of the next serial, so a change of serial has to
    // reset the index and close the enlarged view.
    qui::g_artwork.shown_index = 2;
    qui::g_artwork.gallery_open = true;
    std::strcpy(m.disc_serial, "SLUS-00002");
    qui::artwork_refresh(&m);
    EXPECT_EQ(qui::g_artwork.shown_index, 0u);
    EXPECT_FALSE(qui::g_artwork.gallery_open);
    // One picture over the budget plus the three of the first serial.
    EXPECT_EQ(g_freed, 4);
    ASSERT_EQ(qui::g_artwork.pictures.size(), 1u);
    // Drawn: three pictures give arrows and a counter, one gives neither.
    std::strcpy(m.disc_serial, "SLUS-00001");
    m.media_chosen = 1;
    // The arrow buttons hovered anywhere over the cover's middle band.
    auto arrows = [&] {
        // Counts pointer positions and not buttons, since one arrow covers many points of the 6 by
        // 4 px grid. Only zero or more than zero is meaningful.
        int found = 0;
        for (float y = 150; y < 260; y += 4)
            for (float x = 0; x < 800; x += 6) {
                mouse(x, y);
                draw(1500);
                const ImGuiContext &g = *GImGui;
                const ImGuiWindow *w = g.HoveredWindow;
                if (g.HoveredId && w &&
                    (g.HoveredId == ImHashStr("##cover_previous", 0, w->ID) ||
                     g.HoveredId == ImHashStr("##cover_next", 0, w->ID)))
                    ++found;
            }
        mouse(-FLT_MAX, -FLT_MAX);
        return found;
    };
    EXPECT_GT(arrows(), 0);
    // No refresh is called after this change or the one before it: drawing the panel must notice
    // the new serial by itself.
    std::strcpy(m.disc_serial, "SLUS-00002");
    EXPECT_EQ(arrows(), 0);
    // A click on the picture opens the enlarged view; Close closes it.
    ASSERT_TRUE(click_label(*this, 1500, "##enlarge_cover", 400));
    EXPECT_TRUE(qui::g_artwork.gallery_open);
    // One more frame with the view open, so that its window has been submitted and can be found by
    // name.
    draw(1500);
    const ImGuiWindow *popup = ImGui::FindWindowByName("Cover gallery");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->Active);
    EXPECT_EQ(popup->Size.x, 0.8f * 800);
    // Close is the last item: at the content's left, ending at its bottom.
    const ImVec2 close_at(popup->DC.CursorStartPos.x + 10, popup->DC.CursorMaxPos.y - 8);
    // The pointer rests on the button for a frame before the press, and the release gets its own
    // frame, as in click_label.
    mouse(close_at.x, close_at.y);
    draw(1500);
    mouse(close_at.x, close_at.y, true);
    draw(1500);
    mouse(close_at.x, close_at.y, false);
    draw(1500);
    mouse(-FLT_MAX, -FLT_MAX);
    EXPECT_FALSE(qui::g_artwork.gallery_open);
}

TEST_F(Gallery, CoverDownloadOfferAndToast) {
    game = disc_game();
    LauncherModel &m = init();
    m.artwork_dir = art.path.c_str();
    std::strcpy(m.disc_serial, "SLUS-00009");
    char serials[2][16];
    EXPECT_EQ(qui::cover_candidates(&m, serials), 1);
    EXPECT_STREQ(serials[0], "SLUS-00009");
    m.disc_serial[0] = '\0';
    EXPECT_EQ(qui::cover_candidates(&m, serials), 0) << "no candidate: state 6";
    // The toast: set, shown, gone after 8 s of ImGui time.
    frame([] {
        // The end time is taken inside a frame, at ImGui time T, as T + 8. ImGui advances its
        // clock by DeltaTime as a frame starts, so the next frame is at T + 7.9 and shows the
        // line, and the one after is at T + 8.1 and does not.
        std::strcpy(qui::g_cover_line, "This disc has no serial to look up.");
        qui::g_cover_line_until = ImGui::GetTime() + 8.0;
    });
    ImGui::GetIO().DeltaTime = 7.9f;
    ImDrawList *shown = draw(1500);
    ImGui::GetIO().DeltaTime = 0.2f;
    // The toast is filled with the panel colour at 92 % of its alpha. That distinct value is what
    // separates its vertices from the ordinary panel background.
    const ImU32 toast_fill = packed_alpha(theme.panel, theme.panel.a * 0.92f);
    // `shown` has to be examined before the next draw() call, which rebuilds the same draw list.
    EXPECT_FALSE(vertices_of(shown, toast_fill).empty()) << "shown before 8 s";
    EXPECT_TRUE(vertices_of(draw(1500), toast_fill).empty()) << "gone after 8 s";
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
}

// --- Verdict ---

TEST(Verdict, HeadlineTextIconAndColour) {
    LauncherTheme th{};
    launcher_theme_for_game(&th, "nes");
    LauncherModel m{};
    // The first row combines a good state with nothing chosen: the missing choice wins. States 0
    // and 7 stand for values outside 1 to 3, which share one text.
    struct Row {
        uint8_t chosen;
        int state;
        const char *text;
        const LauncherTexture *icon;
        VizColor color;
    } rows[] = {
        {0, 1, "No disc selected", &qui::g_verdict_none, th.text_muted},
        {1, 1, "Disc verified", &qui::g_verdict_ok, th.good},
        {1, 2, "Disc verified (warnings)", &qui::g_verdict_warn, th.warn},
        {1, 3, "Disc verification failed", &qui::g_verdict_bad, {0.945f, 0.322f, 0.322f, 1}},
        {1, 0, "Disc not recognized", &qui::g_verdict_none, th.warn},
        {1, 7, "Disc not recognized", &qui::g_verdict_none, th.warn},
    };
    for (const Row &r : rows) {
        m.media_chosen = r.chosen;
        m.verify_state = r.state;
        const qui::VerdictLook v = qui::verdict_look(&m, th);
        EXPECT_STREQ(v.text, r.text);
        // Icons are compared by address, so the textures behind them need not be loaded.
        EXPECT_EQ(v.icon, r.icon) << r.text;
        EXPECT_EQ(std::memcmp(&v.color, &r.color, sizeof v.color), 0) << r.text;
    }
}

TEST(Verdict, ChecklistRows) {
    auto model = std::make_unique<LauncherModel>();
    QarnLauncherCGameConfig g = disc_game();
    launcher_model_init(model.get(), nullptr, &g, nullptr);
    LauncherModel &m = *model;
    ASSERT_EQ(m.system_profile->image_checklist, 0);
    const std::string dash = "\xE2\x80\x94";
    auto text = [&] {
        // Writes the rows as one string so that order, values and marks are checked together. A
        // mark is + for passed, ! for a refusal and x for another failure; a row without a mark
        // has nothing after its value. A passed region "U" becomes "Region=U+;".
        std::string out;
        for (const qui::VerdictRow &r : qui::verdict_rows(&m))
            out += std::string(r.label) + "=" + r.value + (r.mark ? (r.ok ? "+" : r.refusal ? "!" : "x") : "") + ";";
        return out;
    };
    // These values are set although no disc is chosen, to show that they stay hidden until
    // media_chosen is set.
    m.sbi_state = 2;
    m.netplay_available = 1;
    m.disc_track_count = 3;
    EXPECT_EQ(text(), "Serial=" + dash + ";Region=" + dash + ";ISO header=" + dash + ";SBI File=" + dash + ";")
        << "nothing chosen: dashes, no marks, no tracks";
    m.media_chosen = 1;
    std::strcpy(m.disc_serial, "SLUS-00001");
    std::strcpy(m.disc_region, "U");
    m.disc_header_ok = 1;
    m.disc_tracks_ok = 1;
    EXPECT_EQ(text(), "Serial=SLUS-00001+;Region=U+;ISO header=OK+;SBI File=OK+;Tracks=3+;");
    m.verify_state = 3;
    // With this kind of match the serial is what the disc is refused for, so its mark is ! while
    // the other failed rows get x.
    m.disc_match_kind = 2;  // another build's disc
    m.disc_region[0] = '\0';
    m.disc_header_ok = 0;
    m.sbi_state = 1;
    m.disc_track_count = 0;
    // With a track count of 0 this note alone keeps the Tracks row, which then shows a dash. Once
    // the note is cleared below, the row disappears even though netplay is still on.
    std::strcpy(m.disc_track_note, "tracks differ");
    m.disc_tracks_ok = 0;
    EXPECT_EQ(text(), "Serial=SLUS-00001!;Region=" + dash + "x;ISO header=Mismatchx;SBI File=Missingx;Tracks=" + dash + "x;");
    // Adds a Disc image row marked as a refusal. An SBI state of 0 means the file does not apply,
    // so that row gets no mark.
    m.disc_refused_after_prepare = 1;
    m.sbi_state = 0;
    m.disc_track_note[0] = '\0';
    EXPECT_EQ(text(), "Serial=SLUS-00001!;Region=" + dash + "x;ISO header=Mismatchx;"
                      "Disc image=Not the image this build was made from!;SBI File=N/A;");
    m.netplay_available = 0;
    m.disc_track_count = 5;
    EXPECT_EQ(text().find("Tracks"), std::string::npos) << "tracks only with netplay";
    // Swaps the model's pointer and leaves the profile itself untouched. This layout has no
    // Serial, ISO header, SBI or Tracks rows, and the refusal flag still set from above does not
    // alter its Disc image row.
    m.system_profile = &kSystemProfileSaturn;
    ASSERT_EQ(m.system_profile->image_checklist, 1);
    std::strcpy(m.disc_region, "J");
    m.disc_header_ok = 1;
    EXPECT_EQ(text(), "Region=J+;Disc image=Matches+;");
    m.media_chosen = 0;
    EXPECT_EQ(text(), "Region=" + dash + ";Disc image=" + dash + ";");
}

struct DiscPanel : Panel {
    QarnLauncherCDisc discs[2] = {{1, nullptr, "disc1.cue"}, {2, nullptr, "disc2.cue"}};
    LauncherSystemProfile profile{};
    void SetUp() override {
        Panel::SetUp();
        game = disc_game();
        game.discs = discs;
        game.disc_count = 2;
    }
    LauncherModel &init_disc(bool tabbed) {
        LauncherModel &m = init();
        // Edits a copy held by the fixture, so other tests keep the profile's original flags. This
        // must follow init(), which sets the model's profile pointer. The flag is set or cleared
        // explicitly, so neither case depends on the profile's default.
        profile = *m.system_profile;
        if (tabbed)
            profile.flags |= LAUNCHER_PROFILE_CARDS_AS_TABS;
        else
            profile.flags &= ~LAUNCHER_PROFILE_CARDS_AS_TABS;
        m.system_profile = &profile;
        return m;
    }
    // The distinct rows (4 px bands) at which the disc combo is hovered.
    int combo_places(float visible) {
        int places = 0;
        bool was = false;
        // Counts changes from not hovered to hovered on the way down. A combo 20 px high is hit at
        // about ten steps of 2 px but counts as one place; a second one further down, after a gap,
        // would make it two.
        for (float y = 0; y < 600; y += 2) {
            mouse(200, y);
            draw(visible);
            const ImGuiContext &g = *GImGui;
            const bool on = g.HoveredId && g.HoveredWindow &&
                            g.HoveredId == ImHashStr("##disc_selection", 0, g.HoveredWindow->ID);
            if (on && !was) ++places;
            was = on;
        }
        mouse(-FLT_MAX, -FLT_MAX);
        return places;
    }
};

TEST_F(DiscPanel, ComboInTheBlockOrTheFramedBoxNeverBoth) {
    for (bool tabbed : {false, true}) {
        LauncherModel &m = init_disc(tabbed);
        ASSERT_EQ(launcher_model_disc_count(&m), 2);
        ASSERT_EQ(launcher_model_dashboard_tabbed(&m), tabbed ? 1 : 0);
        EXPECT_EQ(combo_places(300), 1) << (tabbed ? "tabbed" : "not tabbed");
        // The framed "Disc to boot" box (panel_hovered; no cover at this height).
        const Box framed = box_of(vertices_of(draw(300), packed(theme.panel_hovered)));
        // In the tabbed layout the box is the combo's own frame height plus 16 px. At 300 px no
        // cover placeholder is drawn, so nothing but the box can supply this colour.
        if (tabbed)
            EXPECT_EQ(framed.height(), ImGui::GetFrameHeight() + 16);
        else
            EXPECT_TRUE(framed.empty());
        // Set after the combo was counted; the next round's init_disc() sets the model up again.
        m.media_preselected = 1;
        EXPECT_EQ(combo_places(300), 0) << "a preselected disc has no combo";
    }
}

TEST_F(DiscPanel, SerialNoteIsRedAndRevealedOnTwoFrames) {
    LauncherModel &m = init_disc(false);
    m.media_chosen = 1;
    m.verify_state = 3;
    m.disc_match_kind = 2;
    std::strcpy(m.disc_serial, "SLES-00001");
    std::strcpy(m.disc_expected_serial, "SLUS-00001");
    char note[256];
    bool about_serial = false;
    launcher_model_disc_note(&m, note, sizeof note, &about_serial);
    ASSERT_TRUE(about_serial) << note;
    const ImU32 red = packed(qui::kRefusalColor);
    std::vector<bool> revealed;
    for (int i = 0; i < 4; ++i) {
        // Cleared before each frame, so a true value afterwards means that this very frame asked
        // for the note to be scrolled into view.
        qui::g_disc_note_reveal = false;
        ImDrawList *list = draw(300);
        revealed.push_back(qui::g_disc_note_reveal);
        if (i == 0) {
            ASSERT_TRUE(qui::g_disc_note_reveal);
            int in_note = 0;
            // Other parts may use the same red, so only vertices between the note's recorded top
            // and bottom count.
            for (const ImVec2 &v : vertices_of(list, red))
                if (v.y >= qui::g_disc_note_top && v.y <= qui::g_disc_note_bottom) ++in_note;
            EXPECT_GT(in_note, 0) << "the note is drawn in the refusal colour";
        }
    }
    // Two frames ask for the scroll and then it stops, which leaves the user free to scroll away
    // from the note.
    EXPECT_EQ(revealed, (std::vector<bool>{true, true, false, false}));
    qui::g_disc_note_reveal = false;
}

// Recognises the downloaded cover by its path alone and returns the id 77, which the test later
// looks for. Other paths give an empty texture.
LauncherTexture cover_load(const char *path) {
    if (std::string(path).find("launcher-cover.jpg") == std::string::npos) return {};
    return {77, 64, 64};
}

TEST_F(Gallery, DownloadButtonOnlyWithATemplateAndNoCover) {
    ScratchDir user("cover-user");
    LauncherModel &m = init();
    ASSERT_STREQ(m.system_profile->profile_id, "zad");
    // The slash at the end matters: the cover's path is formed by appending the file name directly
    // to this directory.
    const std::string user_dir = user.path + "/";
    std::strcpy(m.user_dir, user_dir.c_str());
    m.artwork_dir = art.path.c_str();
    std::strcpy(m.disc_serial, "SLUS-00007");
    auto button_shown = [&] {
        bool found = false;
        // Searches the top right corner, 100 by 60 px, in 3 px steps. Both loops test `found`, so
        // the search ends at the first hit.
        for (float y = 0; y < 60 && !found; y += 3)
            for (float x = 700; x < 800 && !found; x += 3) {
                mouse(x, y);
                draw(1500);
                const ImGuiContext &g = *GImGui;
                found = g.HoveredWindow && g.HoveredId == ImHashStr("##cover_fetch", 0, g.HoveredWindow->ID);
            }
        mouse(-FLT_MAX, -FLT_MAX);
        return found;
    };
    m.cover_url_template = "https://covers.example/{serial}.jpg";
    EXPECT_TRUE(button_shown());
    // Differs from the accepted template in the scheme alone, so the missing button can be put
    // down to that.
    m.cover_url_template = "http://covers.example/{serial}.jpg";
    EXPECT_FALSE(button_shown()) << "not https";
    m.cover_url_template = "https://covers.example/{serial}.jpg";
    // The box art is a global shared with other tests, so it is put back after this check and
    // again at the end.
    const LauncherTexture saved = qui::g_boxart;
    qui::g_boxart = {5, 100, 140};
    EXPECT_FALSE(button_shown()) << "a cover is there";
    qui::g_boxart = saved;

    // A click without a serial to look up: state 6's text.
    if (launcher_cover_tool_available()) {
        // With no serial there is no candidate, so the click sets the message at once and starts
        // no download. The serial is restored afterwards for the job below.
        m.disc_serial[0] = '\0';
        bool clicked = false;
        for (float y = 0; y < 60 && !clicked; y += 3)
            for (float x = 700; x < 800 && !clicked; x += 3) {
                mouse(x, y);
                draw(1500);
                const ImGuiContext &g = *GImGui;
                if (g.HoveredWindow && g.HoveredId == ImHashStr("##cover_fetch", 0, g.HoveredWindow->ID)) {
                    mouse(x, y, true);
                    draw(1500);
                    mouse(x, y, false);
                    draw(1500);
                    clicked = true;
                }
            }
        mouse(-FLT_MAX, -FLT_MAX);
        ASSERT_TRUE(clicked);
        EXPECT_STREQ(qui::g_cover_line, "This disc has no serial to look up.");
        std::strcpy(m.disc_serial, "SLUS-00007");
    }
    // A finished download with result 2 shows the new cover.
    qui::g_artwork_load = cover_load;
    // SetUp emptied this path and the test does not set it: the frames drawn above have filled it
    // in.
    ASSERT_EQ(qui::g_cover_path, user_dir + "launcher-cover.jpg");
    const char *serials[] = {"SLUS-00007"};
    auto fetcher = [](void *, const char *, const char *dest) {
        std::vector<uint32_t> px(96 * 96);
        uint32_t x = 1;
        // A simple generator gives noise, which compresses badly and keeps the PNG large. The
        // shift binds tighter than the |, so 24 bits of x remain below a fixed opaque alpha: the
        // first x is 0x41C67EA6 and the pixel 0xFF41C67E.
        for (uint32_t &p : px) p = 0xFF000000u | (x = x * 1103515245u + 12345u) >> 8;
        return qp_png_write_file(dest, px.data(), 96, 96, 96) ? int(LAUNCHER_COVER_FETCH_OK)
                                                               : int(LAUNCHER_COVER_FETCH_FAILED);
    };
    // The unary plus turns the captureless lambda into the plain function pointer the job takes.
    // It replaces the network: it writes a picture to the destination and reports success.
    ASSERT_EQ(launcher_cover_job_start(m.cover_url_template, serials, 1, qui::g_cover_path.c_str(), +fetcher, nullptr), 1);
    // A poll result of 1 means the job is still running. The wait is bounded at 500 * 10 ms = 5 s,
    // so a stuck job fails the test and does not hang it.
    for (int i = 0; i < 500 && launcher_cover_job_poll(nullptr) == 1; ++i) usleep(10000);
    ASSERT_EQ(launcher_cover_job_poll(nullptr), 2);
    // Polling has not used up the result of 2, so this one frame still sees the finished job,
    // loads the file through cover_load and sets the message.
    draw(1500);
    EXPECT_EQ(qui::g_boxart.id, 77u);
    EXPECT_STREQ(qui::g_cover_line, "Cover saved.");
    qui::g_boxart = saved;
}

}  // namespace
