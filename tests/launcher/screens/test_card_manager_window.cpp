// The Memory Card Manager window in a headless ImGui context over the test
// card service: `fit` over ASCII and multi-byte texts, the icon frame
// timing, a save dragged from pane 1 to pane 2 with the mouse, the close
// button's unsaved-changes dialog across frames, the Save Card confirmation
// clicked through to the card file, the saves panel's button opening both
// cards and the card service failure under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "launcher/screens/card_manager.h"
#include "launcher/screens/launcher_saves.h"
#include "platform/plat_utf8.h"
#include "tests/launcher/screens/card_service_double.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/scratch_dir.h"

namespace {

namespace ui = card_manager_ui;

// Each row is checked against the rule fit has to keep: text that fits comes back untouched, and
// anything else is the longest whole-character prefix plus "...". Width 1 covers a space too
// narrow even for the dots, and the empty text at width 0 still counts as fitting.
TEST_F(HeadlessImGui, FitKeepsWholeCharacters) {
    struct Row {
        std::string text;
        float width;
    } rows[] = {
        {"Memory Card 1 saved. Backups verified.", 1000},
        {"Memory Card 1 saved. Backups verified.", 90},
        {"Memory Card 1 saved. Backups verified.", 1},
        {"\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89 save", 40},  // 3-byte
        {"caf\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 d\xC3\xA9j\xC3\xA0", 50},     // 2-byte
        {"\xF0\x9F\x8E\xAE\xF0\x9F\x8E\xAE\xF0\x9F\x8E\xAE\xF0\x9F\x8E\xAE\xF0\x9F\x8E\xAE", 30},  // 4-byte
        {"", 0},
    };
    // The measuring happens inside a frame because CalcTextSize uses the current font, which ImGui
    // selects in NewFrame.
    frame([&] {
        for (const Row &r : rows) {
            SCOPED_TRACE(r.text);
            const std::string out = ui::fit(r.text, r.width);
            ASSERT_TRUE(plat_utf8_valid(out.data(), out.size())) << "a lone lead byte was left";
            if (ImGui::CalcTextSize(r.text.c_str()).x <= r.width) {
                EXPECT_EQ(out, r.text);
                continue;
            }
            // Without this stop, a result shorter than three bytes would make out.size() - 3 wrap
            // around in the lines below.
            ASSERT_GE(out.size(), 3u);
            EXPECT_EQ(out.substr(out.size() - 3), "...");
            const std::string kept = out.substr(0, out.size() - 3);
            EXPECT_EQ(r.text.compare(0, kept.size(), kept), 0);
            // A bare "..." is the smallest cut result and may be wider than the limit, so only
            // longer results are held to the width.
            if (out != "...") { EXPECT_LE(ImGui::CalcTextSize(out.c_str()).x, r.width); }
            // One more character would not have fitted.
            size_t next = kept.size() + 1;
            while (next < r.text.size() && (static_cast<unsigned char>(r.text[next]) & 0xC0) == 0x80) ++next;
            // The step to next skips continuation bytes, so a whole character is added. With "caf"
            // kept, next starts at 4, finds the second byte of the two-byte letter there and moves
            // on to 5. This rejects a fit that cuts too early.
            EXPECT_GT(ImGui::CalcTextSize((r.text.substr(0, next) + "...").c_str()).x, r.width);
        }
    });
}

// No frames or a single frame give index 0 at any time tried. Two frames change between 0.31 and
// 0.33 seconds and are back at 0 by 0.65; three change between 0.21 and 0.23 and wrap by 0.67, so
// the step is shorter for three frames than for two.
TEST(CardManagerIcons, FrameTiming) {
    struct Row {
        size_t frames;
        double t;
        size_t shown;
    } rows[] = {{0, 5, 0}, {1, 0.9, 0}, {2, 0.31, 0}, {2, 0.33, 1}, {2, 0.65, 0},
                {3, 0.21, 0}, {3, 0.23, 1}, {3, 0.45, 2}, {3, 0.67, 0}};
    for (const Row &r : rows) EXPECT_EQ(ui::icon_frame(r.frames, r.t), r.shown) << r.frames << " " << r.t;
}

// The manager keeps its state in namespace variables of card_manager_ui, so it outlives a test;
// shutdown runs at both ends to keep one test's cards and prompts out of the next. Card 0 starts
// with two saves and card 1 with none.
struct ManagerWindow : HeadlessImGui {
    ScratchDir dir{"cardwin"};
    cardtest::CardService svc;
    // game and model are members, not locals of SetUp, so the addresses given to
    // launcher_model_init stay valid for the whole test.
    QarnLauncherCGameConfig game{};
    LauncherModel model{};
    void SetUp() override {
        HeadlessImGui::SetUp();
        // GetIO needs a current context, so this has to follow the base SetUp.
        ImGui::GetIO().DisplaySize = ImVec2(1100, 760);
        ui::shutdown();
        game.title = "Cards";
        game.card_api = svc.table();
        launcher_model_init(&model, nullptr, &game, nullptr);
        const std::string a = dir / "one.mcd", b = dir / "two.mcd";
        cardtest::write_file(a, cardtest::make_card({{"BASLUS-00001VORLEN", "VORLEN ONE", 2, 3, 0},
                                                      {"BASLUS-00002VORLEN", "VORLEN TWO", 1, 2, 5}}));
        // The second card is empty, so a save found on it later must have come from the test's own
        // copy.
        cardtest::write_file(b, cardtest::make_card({}));
        // The paths are set after launcher_model_init, so nothing it puts into the settings can
        // replace them.
        std::snprintf(model.settings.memcard_path[0], 512, "%s", a.c_str());
        std::snprintf(model.settings.memcard_path[1], 512, "%s", b.c_str());
    }
    void TearDown() override {
        // The manager is shut down while the ImGui context and the card service both still exist.
        ui::shutdown();
        HeadlessImGui::TearDown();
    }
    void draw() {
        ImGui::NewFrame();
        ui::draw(&model);
        ImGui::Render();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) draw();
    }
    // The child window of the manager whose last name part starts with
    // `part`, the n-th from the left.
    ImGuiWindow *child(const char *part, int n) {
        std::vector<ImGuiWindow *> found;
        for (ImGuiWindow *w : GImGui->Windows) {
            // ImGui names a child "parent/name_ID", so the text after the last slash is the
            // innermost name, and only its start can be compared because the ID follows.
            const char *last = std::strrchr(w->Name, '/');
            // Windows of earlier frames stay in ImGui's list; Active limits the search to those
            // drawn in the latest frame.
            if (w->Active && last && std::strncmp(last + 1, part, std::strlen(part)) == 0 &&
                std::strncmp(w->Name, "Memory Card Manager/", 20) == 0)
                found.push_back(w);
        }
        // ImGui's list follows display order, which changes with focus. Sorting by x makes index 0
        // the left pane regardless.
        std::sort(found.begin(), found.end(), [](ImGuiWindow *a, ImGuiWindow *b) { return a->Pos.x < b->Pos.x; });
        return n < static_cast<int>(found.size()) ? found[n] : nullptr;
    }
    ImGuiWindow *popup(const char *name) {
        ImGuiWindow *w = ImGui::FindWindowByName(name);
        // A closed popup can still be found by name, so inactive windows are reported as null. The
        // close test relies on this to see its dialog disappear.
        return w && w->Active ? w : nullptr;
    }
    // Hover, press and release each get a frame: ImGui works out the hovered window once per
    // frame, and its buttons by default fire on a release over the item that was pressed.
    void click_at(ImVec2 p) {
        mouse(p.x, p.y);
        draw();
        mouse(p.x, p.y, true);
        draw();
        mouse(p.x, p.y, false);
        draw();
    }
    size_t count(const std::string &prefix) const {
        size_t n = 0;
        // rfind with position 0 matches only at the start of the entry, so this counts log lines
        // beginning with the prefix.
        for (const std::string &l : svc.log) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(ManagerWindow, ButtonOpensBothCardsAndSaysWhenNoServiceOpens) {
    svc.fail_open = true;
    const auto panel = [&] { qui::card_manager_button(&model, theme); };
    // One frame has to be drawn before the sheet window exists and has a position to aim at.
    frame(panel);
    ImGuiWindow *sheet = ImGui::FindWindowByName("sheet");
    const ImVec2 at(sheet->Pos.x + 20, sheet->Pos.y + 8);
    mouse(at.x, at.y);
    frame(panel);
    mouse(at.x, at.y, true);
    frame(panel);
    mouse(at.x, at.y, false);
    frame(panel);
    EXPECT_FALSE(ui::open);
    // Exactly one entry also shows that the failed opening is not tried again on every following
    // frame.
    EXPECT_EQ(count("open_session"), 1u);
    EXPECT_TRUE(ui::session_failed);
    // "Cannot create card service" is said under the button in `warn`.
    const ImU32 warn = ImGui::ColorConvertFloat4ToU32(ImVec4(theme.warn.r, theme.warn.g, theme.warn.b, theme.warn.a));
    // A draw list holds glyph vertices and no text, so the message is recognised by its colour.
    EXPECT_FALSE(vertices_of(window_list, warn).empty());
    svc.fail_open = false;
    // The cursor already rests on the button from the first click, so no separate hover frame is
    // needed.
    mouse(at.x, at.y, true);
    frame(panel);
    mouse(at.x, at.y, false);
    frame(panel);
    ASSERT_TRUE(ui::open);
    EXPECT_TRUE(ui::cards[0].loaded && ui::cards[1].loaded);
    EXPECT_TRUE(vertices_of(window_list, warn).empty()) << "a session opened: nothing to say";
    // The game runs: disabled, a click does nothing.
    ui::shutdown();
    // The manager was just shut down, so only this click could set ui::open again.
    model.cards_locked = 1;
    mouse(at.x, at.y, true);
    frame(panel);
    mouse(at.x, at.y, false);
    frame(panel);
    EXPECT_FALSE(ui::open);
}

TEST_F(ManagerWindow, DragASaveFromPaneOneToPaneTwo) {
    ui::open_manager(&model);
    // The coordinates below are read from live windows, which can take more than one frame to
    // settle.
    frames(3);
    ImGuiWindow *table = child("saves_", 0);
    ImGuiWindow *target = child("card_body_", 1);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(target, nullptr);
    const float header = ImGui::GetFrameHeight();
    // The header's height is skipped and 10 pixels added to land in the first row, the save with
    // index 0.
    const ImVec2 row(table->Pos.x + 80, table->Pos.y + header + 10);
    svc.log.clear();
    mouse(row.x, row.y);
    draw();
    mouse(row.x, row.y, true);
    draw();
    // ImGui starts a drag only after the held mouse has passed a distance threshold, so the cursor
    // travels in six steps with a frame each. The products are floats, so i / 6 is not cut to
    // zero.
    for (int i = 1; i <= 6; ++i) {
        mouse(row.x + (target->Pos.x + 60 - row.x) * i / 6, row.y + 20.0f * i / 6, true);
        draw();
    }
    const ImVec2 drop(target->Pos.x + 60, target->Pos.y + target->Size.y / 2);
    // One frame with the button still held over the pane lets it become the drop target before the
    // release.
    mouse(drop.x, drop.y, true);
    draw();
    mouse(drop.x, drop.y, false);
    draw();
    // The payload hovers over the target for several frames, yet the copy must run once, on
    // release.
    EXPECT_EQ(count("run_command 2 card=0 other=1 index=0"), 1u);
    ASSERT_EQ(ui::cards[1].card.saves.size(), 1u);
    EXPECT_EQ(ui::cards[1].card.saves[0].title, "VORLEN ONE");
    EXPECT_EQ(ui::notice, "Save copied to the other card draft. Use Save Card to write it.");
    EXPECT_TRUE(ui::cards[1].dirty);
}

TEST_F(ManagerWindow, CloseWithUnsavedChangesAsksAcrossFrames) {
    ui::open_manager(&model);
    // This copy leaves card 1 with an unsaved change, which is what makes closing ask first.
    ui::command(QARN_CARD_COPY, 0, 1, 1, {}, false, ui::kCurrent);
    frames(2);
    ImGuiWindow *win = popup("Memory Card Manager");
    ASSERT_NE(win, nullptr);
    // The title bar's close button.
    const ImRect close = win->TitleBarRect();

    // ImGui centres the close button half a font size plus the frame padding in from the title
    // bar's right edge.
    click_at(ImVec2(close.Max.x - ImGui::GetFontSize() * 0.5f - ImGui::GetStyle().FramePadding.x, close.GetCenter().y));
    EXPECT_EQ(ui::guard.kind, 3);
    EXPECT_EQ(ui::guard.card, 1);
    // The close is only pending here: the guard remembers it and the manager stays open until the
    // dialog is answered.
    EXPECT_TRUE(ui::open);
    frames(2);
    ImGuiWindow *ask = popup("Unsaved card changes");
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ui::guard.popup_shown);
    // "Keep Editing", the first button of its last line.
    const ImVec2 keep(ask->Pos.x + ask->WindowPadding.x + 10,
                      ask->Pos.y + ask->Size.y - ask->WindowPadding.y - ImGui::GetFrameHeight() / 2);
    // The point lies 10 pixels into the button and half a frame height above the bottom padding,
    // the middle of the last line.
    click_at(keep);
    EXPECT_EQ(ui::guard.kind, 0);
    frames(2);
    EXPECT_EQ(popup("Unsaved card changes"), nullptr);
    EXPECT_NE(popup("Memory Card Manager"), nullptr);
}

TEST_F(ManagerWindow, SaveCardConfirmationWritesTheFile) {
    // Both folders start empty, so any entry in them at the end is a backup made by this save.
    std::filesystem::create_directory(dir / "b1");
    std::filesystem::create_directory(dir / "b2");
    ui::open_manager(&model);
    ui::set_backup_folder(0, dir / "b1");
    ui::set_backup_folder(1, dir / "b2");
    ui::command(QARN_CARD_COPY, 0, 0, 1, {}, false, ui::kCurrent);
    ui::request_save(1, false);
    frames(2);
    ImGuiWindow *ask = popup("Save Card confirmation");
    ASSERT_NE(ask, nullptr);
    const float y = ask->Pos.y + ask->Size.y - ask->WindowPadding.y - ImGui::GetFrameHeight() / 2;
    // Cancel comes first on the line, so its text, two paddings and the item spacing are skipped,
    // then 8 pixels lead into the next button. A 42-pixel text with padding 4 and spacing 8 gives
    // 42 + 8 + 8 + 8 = 66.
    const float save_x = ask->Pos.x + ask->WindowPadding.x + ImGui::CalcTextSize("Cancel").x +
                         2 * ImGui::GetStyle().FramePadding.x + ImGui::GetStyle().ItemSpacing.x + 8;
    click_at(ImVec2(save_x, y));
    EXPECT_EQ(ui::notice, "Memory Card 2 saved. Backups verified.");
    // The whole file must equal the service's image of card 1; the notice counts cards from 1 and
    // calls it Memory Card 2.
    EXPECT_EQ(cardtest::read_file(dir / "two.mcd"), svc.image(1));
    EXPECT_FALSE(ui::save_prompt.requested);
    // Only card 1 is saved, but a backup is expected in the folder of each card.
    EXPECT_FALSE(std::filesystem::is_empty(dir / "b1"));
    EXPECT_FALSE(std::filesystem::is_empty(dir / "b2"));
}

}  // namespace
