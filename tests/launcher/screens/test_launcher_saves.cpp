// The saves panel and card widgets in a headless ImGui context: which
// consoles get the panel, the memory-card cell arithmetic, the block strip,
// card and tab names, the shortened save name, and the battery row's
// buttons clicked over real save files through the model's operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_password.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_saves.h"
#include "launcher/screens/launcher_widgets.h"
#include "platform/plat_utf8.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

using qui::avail_save;

// Holds the game config, system profile and model together because the model refers to the other
// two by pointer. A test fills in the config, calls init, then draws with the returned model and
// checks its fields or the files on disk. The profile is a private copy, so changing its card kind
// leaves the shared one alone.
struct SavesPanel : HeadlessImGui {
    ScratchDir dir{"saves"};
    QarnLauncherCGameConfig game{};
    LauncherSystemProfile profile = kSystemProfileNes;
    LauncherModel model{};
    std::string save_path;

    // Config fields that decide what the model offers, such as host_cards or rom_patch_offered,
    // must be set before this call. A null save means a game without a save path.
    LauncherModel &init(int card_kind, const char *save) {
        if (save) save_path = save;
        game.title = "Saves";
        game.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        // Points into the member string, which therefore must not change while the model is in
        // use.
        game.native_save_path = save ? save_path.c_str() : nullptr;
        launcher_model_init(&model, nullptr, &game, nullptr);
        profile.card_kind = card_kind;
        // Set after launcher_model_init, so this profile is the one that stands.
        model.system_profile = &profile;
        return model;
    }
    // Hover, press and release at a point: a click on the widget there.
    void click(float x, float y, const std::function<void()> &body) {
        // The three mouse states need a frame apiece, since a button fires on release only if it
        // was hovered and pressed before. The pointer then leaves, so later frames draw without
        // hover colours.
        mouse(x, y);
        frame(body);
        mouse(x, y, true);
        frame(body);
        mouse(x, y, false);
        frame(body);
        mouse(-FLT_MAX, -FLT_MAX);
    }
    // Presses the widget with this label in the sheet (as keyboard
    // navigation does) and draws the frame that acts on it.
    void press(const char *label, const std::function<void()> &body) {
        ImGuiWindow *sheet = ImGui::FindWindowByName("sheet");
        // An ASSERT in a helper returns from the helper alone; the test itself carries on.
        ASSERT_NE(sheet, nullptr);
        // An ImGui ID is the label's hash seeded with the window's ID, so this reaches widgets
        // placed directly in the sheet, not those inside a child window or a pushed ID.
        ImGui::ActivateItem(ImHashStr(label, 0, sheet->ID));
        frame(body);
        frame(body);
    }
    // One frame's text as ImGui logs it.
    std::string logged(const std::function<void()> &body) {
        std::string out;
        frame([&] {
            ImGui::LogToBuffer(0);
            body();
            // Copied before LogFinish, which empties the log buffer.
            out = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return out;
    }
};

// Requests go to the built-in browser: no desktop picker on an empty PATH.
struct BuiltinPicks {
    // Stays empty, so a search for a desktop picker finds nothing. It is declared first and
    // therefore outlives the destructor that puts the old PATH back.
    ScratchDir bin{"nopicker"};
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    BuiltinPicks() { setenv("PATH", bin.path.c_str(), 1); }
    // Also cancels a browser the test left open, because its callback may refer to the fixture's
    // model, which is about to go.
    ~BuiltinPicks() {
        setenv("PATH", old_path.c_str(), 1);
        if (qui::g_picker.open) qui::builtin_picker_finish(nullptr);
    }
};

TEST_F(SavesPanel, WhichConsolesGetThePanel) {
    QarnLauncherCHostCardSlot slots[2]{};
    QarnLauncherCHostCards host{};
    host.slots = slots;
    host.slot_count = 2;
    host.select = [](void *, int32_t, const char *, char *, int32_t) { return 0; };
    // Kind 1 needs a save path, kind 2 is offered regardless, kind 3 needs host cards, and kind 0
    // gets nothing even with a save path.
    struct Row {
        int kind;
        bool battery, host_cards;
        int offered;
    } rows[] = {
        {1, true, false, 1}, {1, false, false, 0}, {2, false, false, 1},
        {3, false, true, 1}, {3, false, false, 0}, {0, true, false, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.kind);
        // Starts from an empty config, so the host cards or save path of the row before cannot
        // decide this one.
        game = QarnLauncherCGameConfig{};
        game.host_cards = r.host_cards ? &host : nullptr;
        LauncherModel &m = init(r.kind, r.battery ? "/saves/game.sav" : nullptr);
        EXPECT_EQ(avail_save(&m), r.offered);
    }
    init(1, "/saves/game.sav");
    // A model without a profile, and no model at all, both count as not offered.
    model.system_profile = nullptr;
    EXPECT_EQ(avail_save(&model), 0);
    EXPECT_EQ(avail_save(nullptr), 0);
}

TEST_F(SavesPanel, MemoryCardCells) {
    // Cells are 300 wide with gaps of 8. At 620 two of them take 608 and a third would need 916,
    // which fits at 1000. A single cell is not stretched, and 250 narrows the cell to the space
    // there is.
    struct Row {
        float w;
        int n;
        float width;
        int columns;
    } rows[] = {
        {620, 3, 300, 2},  // two cards and quick mods: the quick cell on the second row
        {620, 1, 300, 1},
        {250, 2, 250, 1},
        {1000, 3, 300, 3},
        {0, 2, 0, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.w);
        const qui::MemcardCells c = qui::memcard_cells(r.w, 8, r.n);
        EXPECT_FLOAT_EQ(c.width, r.width);
        // Even zero width gives one column; the layout takes a cell's index modulo this count, so
        // it must not be 0.
        EXPECT_EQ(c.columns, r.columns);
    }
    EXPECT_EQ(2 % qui::memcard_cells(620, 8, 3).columns, 0) << "cell 2 starts a new row";

    // The narrow card's art: 108 high unless the column is filled to the
    // bottom; then from the width, at least 92 and at most 200.
    EXPECT_FLOAT_EQ(qui::memcard_art_height(150, 1000), 108);
    // A global switch, so it is turned off again at the end for the tests that follow.
    qui::g_save_fill_h = true;
    EXPECT_FLOAT_EQ(qui::memcard_art_height(150, 1000), 92);  // 83.1 is below 92
    // Between the limits the height follows the width: 300 / 2 * 41 / 37 is about 166.2. At width
    // 600 the same sum gives 332 and is held at 200.
    EXPECT_FLOAT_EQ(qui::memcard_art_height(300, 1000), 300 / 2.0f * 41 / 37);
    EXPECT_FLOAT_EQ(qui::memcard_art_height(600, 1000), 200);
    // The height available limits it too: of 250, 110 are kept for the rest of the card and 140
    // remain.
    EXPECT_FLOAT_EQ(qui::memcard_art_height(600, 250), 140);
    qui::g_save_fill_h = false;
}

TEST_F(SavesPanel, BlockStripFillsTheUsedBlocksOnly) {
    // A card has 15 blocks, bits 0 to 14. Bit 15 is ignored, so 0x8001 counts as one block.
    EXPECT_EQ(qui::memcard_used_count(0x7FFF), 15);
    EXPECT_EQ(qui::memcard_used_count(0xFFFF), 15);
    EXPECT_EQ(qui::memcard_used_count(0x8001), 1);
    auto filled = [&](uint16_t mask) {
        const ImDrawList *list = frame([&] { qui::memcard_block_strip(theme, mask); });
        // Used blocks are drawn in the accent colour, so the number of vertices in that colour
        // measures how many are filled.
        return vertices_of(list, packed(theme.accent)).size();
    };
    // One block serves as the unit, which keeps the test independent of how many vertices ImGui
    // spends on a square.
    const size_t one = filled(0x0001);
    ASSERT_GT(one, 0u);
    EXPECT_EQ(filled(0x7FFF), 15 * one);
    EXPECT_EQ(filled(0xFFFF), 15 * one);
    EXPECT_EQ(filled(0), 0u);
    // Square side min(18, (800 - 56) / 15) = 18, 4 apart.
    const Box b = box_of(vertices_of(frame([&] { qui::memcard_block_strip(theme, 0x4000); }), packed(theme.accent)));
    // Mask 0x4000 is block 14, the last one. With a side of 18 and a gap of 4 it starts at 14 * 22
    // = 308.
    EXPECT_NEAR(b.min.x, 14 * 22, 0.5);
    EXPECT_NEAR(b.width(), 18, 0.5);
}

TEST_F(SavesPanel, CardAndTabNames) {
    char out[512];
    // Both slash styles separate folders whatever the platform. A path that is empty or ends in a
    // separator has no name, so the slot number plus one is shown instead.
    struct Row {
        const char *path;
        int slot;
        const char *name;
    } rows[] = {
        {"", 0, "Memory Card 1"},
        {"C:\\cards\\", 0, "Memory Card 1"},
        {"/cards/", 1, "Memory Card 2"},
        {"/cards/slot.mcd", 0, "slot.mcd"},
        {"D:\\x\\y.mcr", 1, "y.mcr"},
        {"/c/0123456789012345678901234567890123456789.mcd", 0, "012345678901234567890123456789012345678"},
        // 38 ASCII bytes then a 3-byte character across byte 39: cut before it.
        {"/c/01234567890123456789012345678901234567\xE6\x97\xA5.mcd", 0, "01234567890123456789012345678901234567"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        // The last argument limits the name to 39 bytes, well below the buffer's size. The 40
        // digits of the sixth row lose their final digit and the extension.
        qui::card_display_name(r.path, r.slot, out, sizeof out, 39);
        EXPECT_STREQ(out, r.name);
    }

    // Slot 0 keeps a null label, so its tab falls back to "Card 1".
    QarnLauncherCHostCardSlot slots[2]{};
    slots[1].label = "Slot B";
    QarnLauncherCHostCards host{};
    host.slots = slots;
    host.slot_count = 2;
    game.host_cards = &host;
    LauncherModel &m = init(3, nullptr);
    qui::host_card_tab_label(&m, 0, out, sizeof out);
    EXPECT_STREQ(out, "Card 1");
    // The used and total counts join the label only after the slot has been inspected.
    m.host_card_inspected[0] = 1;
    m.host_card_info[0].total = 15;
    m.host_card_info[0].used = 15;
    qui::host_card_tab_label(&m, 0, out, sizeof out);
    EXPECT_STREQ(out, "Card 1 \xC2\xB7 15/15");
    m.host_card_inspected[1] = 1;  // inspected with no total: the plain label
    qui::host_card_tab_label(&m, 1, out, sizeof out);
    EXPECT_STREQ(out, "Slot B");
}

TEST_F(SavesPanel, ElideRightKeepsWholeCharacters) {
    char out[160];
    const char *name = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E save file name.sav";
    // Measuring text needs a current font, which ImGui has only inside a frame.
    frame([&] {
        const float full = ImGui::CalcTextSize(name).x;
        qui::elide_right(name, full, out, sizeof out);
        EXPECT_STREQ(out, name);
        qui::elide_right(name, 0, out, sizeof out);
        EXPECT_STREQ(out, name) << "no room: shown uncut";
        // Steps through many widths so that the cut falls at different places, including inside
        // the three-byte characters at the start.
        for (float w = 5; w < full; w += 3) {
            qui::elide_right(name, w, out, sizeof out);
            const std::string s = out;
            // Without this check, size minus 3 could wrap around and substr would throw.
            ASSERT_GE(s.size(), 3u);
            EXPECT_EQ(s.substr(s.size() - 3), "\xE2\x80\xA6");
            // When not even one character fits, the result is the ellipsis alone, and that may be
            // wider than the space given.
            if (s.size() > 3) {
                EXPECT_LE(ImGui::CalcTextSize(out).x, w);
            }
            EXPECT_TRUE(plat_utf8_valid(out, s.size())) << w;
        }
    });
}

// Buttons of the battery row (no password row): Import at 624, Clear at 716
// in the 800-wide sheet, 30 high on the first line.
TEST_F(SavesPanel, BatteryRowButtonsFollowTheSaveFile) {
    const std::string save = dir / "game.sav";
    { std::ofstream(save, std::ios::binary); }  // 0 bytes: present
    LauncherModel &m = init(1, save.c_str());
    auto body = [&] { qui::draw_save_row(&m, theme); };
    // Clear spans 716 to 800, so 40 in and 15 down lands near its middle. The file's presence
    // decides whether it works, not its size.
    click(716 + 40, 15, body);
    EXPECT_FALSE(std::ifstream(save).good()) << "Clear removed the empty save";
    // Clearing renames rather than deletes: the save lives on as the .bak file.
    EXPECT_TRUE(std::ifstream(save + ".bak").good());

    // Missing file: Clear is disabled.
    { std::ofstream(save + ".bak", std::ios::binary) << "old"; }
    click(716 + 40, 15, body);
    std::ifstream bak(save + ".bak");
    std::string kept((std::istreambuf_iterator<char>(bak)), std::istreambuf_iterator<char>());
    // A Clear that ran without a save would have replaced or lost the older backup; its untouched
    // text proves that the click did nothing.
    EXPECT_EQ(kept, "old");

    // With a save: Clear works again.
    { std::ofstream(save, std::ios::binary) << "SRAM"; }
    click(716 + 40, 15, body);
    EXPECT_FALSE(std::ifstream(save).good());
}

// The ROM PATCH box: Clear takes part only once a patch is set (a disabled
// button is drawn in the faded colour, so the plain button colour covers
// Browse alone), and a click on it clears the patch.
TEST_F(SavesPanel, RomPatchClearOnlyWithAPatch) {
    // Must precede init, which turns it into the model's rom_patch_supported.
    game.rom_patch_offered = 1;
    LauncherModel &m = init(1, nullptr);
    ASSERT_TRUE(m.rom_patch_supported);
    auto body = [&] { qui::draw_rom_patch(&m, theme); };
    const ImU32 button = ImGui::GetColorU32(ImGuiCol_Button);
    // Draws one frame and returns the box around everything in the plain button colour. The
    // pointer must be elsewhere, because a hovered button has another colour and would be missed.
    auto buttons = [&] {
        frame(body);
        std::vector<ImVec2> all;  // the box is a child window: every list of the frame
        const ImDrawData *d = ImGui::GetDrawData();
        for (int i = 0; i < d->CmdListsCount; ++i)
            for (const ImVec2 &p : vertices_of(d->CmdLists[i], button)) all.push_back(p);
        return box_of(all);
    };
    frame(body);
    const Box browse_only = buttons();
    ASSERT_FALSE(browse_only.empty());
    EXPECT_NEAR(browse_only.width(), 95, 1);
    snprintf(m.settings.rom_patch_path, sizeof m.settings.rom_patch_path, "%s", "/patches/fix.ips");
    // Switched on as well, so the end of the test can show that Clear also turns the patch off.
    m.settings.rom_patch_enabled = 1;
    const Box both = buttons();
    // Browse is 95 wide, then a gap of 8 and Clear with 70: together 173.
    EXPECT_NEAR(both.width(), 95 + 8 + 70, 1);
    // Half of Clear's 70 back from the right edge is its centre.
    click(both.max.x - 35, (both.min.y + both.max.y) / 2, body);
    EXPECT_STREQ(m.settings.rom_patch_path, "");
    EXPECT_EQ(m.settings.rom_patch_enabled, 0);
}

TEST_F(SavesPanel, AnImportThroughTheBrowserKeepsTheOldSaveAsBak) {
    BuiltinPicks picks;
    const std::string save = dir / "game.sav", picked = dir / "other.srm";
    { std::ofstream(save, std::ios::binary) << "OLD!"; }
    { std::ofstream(picked, std::ios::binary) << "NEWSRAM1"; }
    LauncherModel &m = init(1, save.c_str());
    auto body = [&] { qui::draw_save_row(&m, theme); };
    frame(body);
    // The request goes to the built-in browser and is still open after this; the import itself
    // happens in the callback when the browser finishes.
    press("Import", body);
    ASSERT_TRUE(qui::g_picker.open);
    EXPECT_STREQ(qui::g_picker.title, "Import SRAM save");
    EXPECT_EQ(qui::g_picker.patterns, (std::vector<std::string>{"*.srm", "*.sav"}));
    // Checks the beginning only: label, then the two patterns, then an opening bracket.
    EXPECT_EQ(qui::g_picker.filter_text.rfind("Battery save (.srm .sav) (", 0), 0u) << qui::g_picker.filter_text;
    // Runs the import: the old save is kept as .bak before the picked bytes take its place.
    // "NEWSRAM1" has 8 bytes, hence the 8 in the status.
    qui::builtin_picker_finish(picked.c_str());
    EXPECT_EQ(slurp(save), "NEWSRAM1");
    EXPECT_EQ(slurp(save + ".bak"), "OLD!");
    EXPECT_STREQ(m.save_status, "Imported 8 native save bytes.");
    EXPECT_NE(logged(body).find("Imported 8 native save bytes."), std::string::npos) << "shown under the row";

    press("Import", body);
    // A null answer reaches the same callback, which must leave the save as the first import wrote
    // it.
    qui::builtin_picker_finish(nullptr);
    EXPECT_EQ(slurp(save), "NEWSRAM1") << "a cancel changes nothing";
}

TEST_F(SavesPanel, WithoutASavePathBothButtonsAreDisabled) {
    // Makes a click that did get through visible: it would open the built-in browser, which is
    // checked below.
    BuiltinPicks picks;
    LauncherModel &m = init(1, nullptr);
    auto body = [&] { qui::draw_save_row(&m, theme); };
    const std::string text = logged(body);
    EXPECT_NE(text.find("no save yet"), std::string::npos) << text;
    click(624 + 40, 15, body);
    EXPECT_FALSE(qui::g_picker.open) << "Import is disabled";
    click(716 + 40, 15, body);
    // Clear reports through save_status, so an empty status shows that it did not run.
    EXPECT_EQ(m.save_status[0], '\0');
}

TEST_F(SavesPanel, AWideMultiByteNameIsShortenedOnACharacterBoundary) {
    std::string name;
    // With the extension the name has 94 bytes, short enough for a file name but far too wide for
    // the row drawn below.
    for (int i = 0; i < 30; ++i) name += "\xE6\x97\xA5";  // 90 bytes of one three-byte character
    name += ".sav";
    const std::string save = dir / name;
    { std::ofstream(save, std::ios::binary) << "SRAM"; }
    LauncherModel &m = init(1, save.c_str());
    const std::string text = logged([&] {
        // A 420 wide child leaves little room beside the two buttons, which forces the name to be
        // shortened.
        ImGui::BeginChild("narrow", ImVec2(420, 60));
        qui::draw_save_row(&m, theme);
        ImGui::EndChild();
    });
    const size_t at = text.find("\xE6\x97\xA5");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = text.find("\xE2\x80\xA6", at);
    ASSERT_NE(end, std::string::npos) << "shortened: " << text;
    // The text between the first character and the ellipsis, which is the part of the name that
    // survived.
    const std::string kept = text.substr(at, end - at);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_EQ(kept.size() % 3, 0u) << "whole characters only";
    // The kept part is the start of the name, so the cut was made on the right.
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
    EXPECT_TRUE(plat_utf8_valid(kept.c_str(), kept.size()));
}

TEST_F(SavesPanel, PasswordEditCancelAndSave) {
    const std::string pw = dir / "password.txt";
    { std::ofstream(pw, std::ios::binary) << "123456789012\n"; }
    game.password_file = pw.c_str();
    LauncherModel &m = init(1, nullptr);
    launcher_model_password_reload(&m);
    ASSERT_STREQ(m.password_text, "123456789012");
    ImGuiIO &io = ImGui::GetIO();
    // Tells ImGui which KeysDown index means Backspace; without the mapping the key presses in
    // retype would be ignored.
    io.KeyMap[ImGuiKey_Backspace] = 8;
    auto body = [&] { qui::draw_save_row(&m, theme); };
    frame(body);
    press("Edit", body);
    // Saving straight after Edit, with nothing typed, must write back the same password. An edit
    // field that started empty would lose it.
    press("Save", body);
    EXPECT_EQ(slurp(pw), "123456789012\n") << "Edit put the password into the field";
    EXPECT_STREQ(m.password_text, "123456789012");

    // Replaces the field's text as a user would: open the editor, click into the field, delete
    // what is there and type. It stops before Save or Cancel so the caller can choose.
    auto retype = [&](const char *digits) {
        press("Edit", body);
        // The field starts after the label and spans most of the row.
        mouse(300, 15);
        frame(body);
        mouse(300, 15, true);
        frame(body);
        mouse(300, 15, false);
        frame(body);
        // Sixteen presses for a password of 12 digits; the spare ones do nothing in an empty
        // field. The key goes down and up in separate frames so that it counts as a new press, not
        // as one held down.
        for (int i = 0; i < 16; ++i) {
            io.KeysDown[8] = true;
            frame(body);
            io.KeysDown[8] = false;
            frame(body);
        }
        for (const char *c = digits; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
        frame(body);
    };
    retype("555555555555");
    press("Cancel", body);
    // Both the model and the file are checked, since either could have taken the abandoned digits.
    EXPECT_STREQ(m.password_text, "123456789012") << "Cancel keeps the old one";
    EXPECT_EQ(slurp(pw), "123456789012\n");
    retype("987654321098");
    press("Save", body);
    EXPECT_STREQ(m.password_text, "987654321098") << "Save commits it";
    EXPECT_EQ(slurp(pw), "987654321098\n");
}

// A host card while the game runs: the sentence, and Eject refused; once it
// stops, Browse asks with the slot's label and Eject ejects.
TEST_F(SavesPanel, HostCardWhileTheGameRunsSaysSoAndTakesNoClicks) {
    BuiltinPicks picks;
    // The null entry is within the count of 2 and must be skipped; the browser below gets one
    // pattern.
    const char *patterns[] = {"*.mcd", nullptr};
    QarnLauncherCHostCardSlot slots[1]{};
    slots[0].label = "Left card";
    slots[0].patterns = patterns;
    slots[0].pattern_count = 2;
    slots[0].filter_label = "Card file";
    QarnLauncherCHostCards host{};
    host.slots = slots;
    host.slot_count = 1;
    host.select = [](void *, int32_t, const char *, char *, int32_t) { return 0; };
    game.host_cards = &host;
    LauncherModel &m = init(3, nullptr);
    snprintf(m.settings.memcard_path[0], sizeof m.settings.memcard_path[0], "%s", "/cards/left.mcd");
    // Stands for the running game: while it is set, the card row shows the sentence and the model
    // refuses changes.
    m.cards_locked = 1;
    auto body = [&] { qui::draw_host_card_slot(&m, theme, 0); };
    const std::string text = logged(body);
    EXPECT_NE(text.find("Close the game before changing memory cards."), std::string::npos) << text;
    EXPECT_NE(text.find("left.mcd"), std::string::npos) << text;
    ImGuiWindow *sheet = ImGui::FindWindowByName("sheet");
    // The slot's widgets sit under a pushed integer ID. ImGui hashes the bytes of the number, here
    // 0, with the window's ID as seed, and this repeats that sum so the buttons can be addressed.
    const ImGuiID slot = ImHashData(&(const int &)0, sizeof(int), sheet->ID);
    auto click_button = [&](const char *label) {
        ImGui::ActivateItem(ImHashStr(label, 0, slot));
        frame(body);
        frame(body);
    };
    click_button("Eject");  // a press that reaches past the disabled button
    EXPECT_STREQ(m.settings.memcard_path[0], "/cards/left.mcd");
    EXPECT_STREQ(m.card_message[0], "Close the game before changing memory cards.") << "the model refuses too";
    m.cards_locked = 0;
    // Cleared by hand so that the next check sees only what the unlocked row itself draws.
    m.card_message[0][0] = '\0';
    EXPECT_EQ(logged(body).find("Close the game"), std::string::npos);
    click_button("Browse");
    ASSERT_TRUE(qui::g_picker.open);
    EXPECT_STREQ(qui::g_picker.title, "Left card");
    EXPECT_EQ(qui::g_picker.patterns, std::vector<std::string>{"*.mcd"});
    // The cancel leaves the card path in place, so the Eject that follows has something to remove.
    qui::builtin_picker_finish(nullptr);
    click_button("Eject");
    EXPECT_STREQ(m.settings.memcard_path[0], "") << "Eject works once the game is closed";
}

// A patch path wider than the box: its right end after "…", and the whole
// path as the tooltip of the shortened line; the game's hint and the
// model's note below it.
TEST_F(SavesPanel, ALongPatchPathShowsItsRightEndAndTheWholePathOnHover) {
    game.rom_patch_offered = 1;
    LauncherModel &m = init(1, nullptr);
    // Grows from 12 characters in steps of 8 to 300 and ends at 321 with the file name, much wider
    // than the box.
    std::string path = "/home/player";
    while (path.size() < 300) path += "/patches";
    path += "/translation-v1.3.ips";
    snprintf(m.settings.rom_patch_path, sizeof m.settings.rom_patch_path, "%s", path.c_str());
    auto body = [&] { qui::draw_rom_patch(&m, theme); };
    const std::string text = logged(body);
    const size_t at = text.find("\xE2\x80\xA6");
    ASSERT_NE(at, std::string::npos) << text;
    // Skips the ellipsis, three bytes in UTF-8, and takes the rest of that log line.
    const std::string shown = text.substr(at + 3, text.find('\n', at) - at - 3);
    ASSERT_GT(shown.size(), 20u) << text;
    EXPECT_EQ(path.compare(path.size() - shown.size(), shown.size(), shown), 0) << "the right end: " << shown;
    // The line sits under the checkbox row; hover it until the tooltip opens.
    const float y = ImGui::GetFrameHeightWithSpacing() * 2 + ImGui::GetTextLineHeight() + 8;
    ImGuiWindow *tip = nullptr;
    for (float dy = 0; dy < 40 && !tip; dy += 4) {
        mouse(100, y + dy);
        // The tooltip needs more than one frame to appear after the pointer moves.
        for (int i = 0; i < 3; ++i) frame(body);
        tip = ImGui::FindWindowByName("##Tooltip_00");
        // ImGui keeps windows from earlier frames, so finding one by name is not enough; it must
        // also be drawn in this frame.
        if (tip && !tip->Active) tip = nullptr;
    }
    ASSERT_NE(tip, nullptr) << "no tooltip over the path";
    // The tooltip's text cannot be read from the log, so its width is compared with that of the
    // full path.
    EXPECT_FLOAT_EQ(tip->ContentSize.x, ImGui::CalcTextSize(path.c_str()).x);

    mouse(-FLT_MAX, -FLT_MAX);
    frame(body);  // the tooltip closed (ImGui's log stops at a tooltip)
    // Set after init and still drawn, because the row reads the description through the model's
    // pointer to the config.
    game.rom_patch_description = "Patches apply to a copy of the ROM.";
    snprintf(m.rom_patch_status, sizeof m.rom_patch_status, "%s", "Select a patch file first.");
    const std::string notes = logged(body);
    EXPECT_NE(notes.find("Patches apply to a copy of the ROM."), std::string::npos) << notes;
    EXPECT_NE(notes.find("Select a patch file first."), std::string::npos) << "the model's note: " << notes;
}

TEST_F(SavesPanel, RomPatchBrowseAsksForPatchesAndSetsThePick) {
    BuiltinPicks picks;
    game.rom_patch_offered = 1;
    LauncherModel &m = init(1, nullptr);
    const std::string patch = dir / "fix.ips";
    { std::ofstream(patch, std::ios::binary) << "PATCH" << std::string(3, '\0') << "EOF"; }
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        qui::draw_rom_patch(&m, theme);
    };
    frame(body);
    ImGuiWindow *box = nullptr;
    // A child window's full name is built from its parent's name, its own and an ID, so it is
    // searched for by the part that is known.
    for (ImGuiWindow *w : GImGui->Windows)
        if (std::string(w->Name).find("##rom_patch") != std::string::npos) box = w;
    ASSERT_NE(box, nullptr);
    // The button's ID is seeded with the box's ID, not the sheet's, so the press helper could not
    // reach it.
    ImGui::ActivateItem(ImHashStr("Browse...", 0, box->ID));
    frame(body);
    ASSERT_TRUE(qui::g_picker.open);
    EXPECT_STREQ(qui::g_picker.title, "Select ROM patch");
    EXPECT_EQ(qui::g_picker.patterns, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
    EXPECT_EQ(qui::g_picker.filter_text.rfind("ROM patches (", 0), 0u) << qui::g_picker.filter_text;
    // The callback stores the picked path in the settings, which is what the row shows and the
    // model uses from then on.
    qui::builtin_picker_finish(patch.c_str());
    EXPECT_EQ(std::string(m.settings.rom_patch_path), patch);
}

}  // namespace
