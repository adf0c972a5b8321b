// The ImGui 1.86 compatibility entries without a window: focusing a
// button, the pad's press edges, the navigation cursor kept visible,
// tooltips with the newer delays, the labelled separator and children whose
// height follows their content.
#include <gtest/gtest.h>

#include "ui/qarn_imgui_compat.h"

namespace {

// Runs each ImGui helper in a windowless context built afresh for every test, by filling in the
// input state by hand and drawing whole frames. SetUp supplies what a platform backend normally
// would, such as display size, time step, key map and gamepad flag. frame() then runs NewFrame,
// one fixed window with the test's widgets, and Render. Inputs have to be set before frame() is
// called because NewFrame reads them, and some results only show one frame after their cause.
struct Compat : ::testing::Test {
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        // The fixed step turns time into a count of frames: three frames are 0.15 s.
        io.DeltaTime = 0.05f;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
        io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;  // keyboard navigation needs a key map
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        io.Fonts->AddFontDefault();
        // Fetching the pixels builds the font atlas, which NewFrame requires; the data itself goes
        // unused.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        qarn_imgui_tooltip_hover() = QarnTooltipHover{};
    }
    void TearDown() override { ImGui::DestroyContext(); }
    // One frame with `body` drawn in a fixed window at (0, 0).
    template <class F>
    void frame(F body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }
};

TEST_F(Compat, FocusingAButtonMovesNavigationToIt) {
    frame([] {
        ImGui::Button("A");
        ImGui::Button("B");
        qarn_imgui_focus_last_item();
    });
    bool a = true, b = false;
    // The same labels in the same window give the same ids, so the focus set in the first frame is
    // looked up on the matching buttons.
    frame([&] {
        ImGui::Button("A");
        a = ImGui::IsItemFocused();
        ImGui::Button("B");
        b = ImGui::IsItemFocused();
    });
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_FALSE(GImGui->NavDisableHighlight) << "the cursor shows on the focused button";
}

TEST_F(Compat, NavigationCursorStaysVisibleAfterMouseUse) {
    frame([] {
        ImGui::Button("A", ImVec2(100, 40));
        qarn_imgui_focus_last_item();
    });
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(40, 40);
    // The button starts at the window padding and covers (40, 40). This frame has the mouse over
    // it with nothing pressed, so the next one sees a new press.
    frame([] { ImGui::Button("A", ImVec2(100, 40)); });
    io.MouseDown[0] = true;  // a click hides the cursor
    frame([] { ImGui::Button("A", ImVec2(100, 40)); });
    io.MouseDown[0] = false;
    frame([] { ImGui::Button("A", ImVec2(100, 40)); });
    // The flag is read between NewFrame and Render, so this frame is opened and closed by hand.
    ImGui::NewFrame();
    EXPECT_TRUE(GImGui->NavDisableHighlight);
    qarn_imgui_nav_cursor_keep_visible();
    EXPECT_FALSE(GImGui->NavDisableHighlight);
    ImGui::Render();
}

TEST_F(Compat, PadPressIsAnEdge) {
    ImGuiIO &io = ImGui::GetIO();
    bool pressed[4] = {};
    const float held[4] = {1, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        io.NavInputs[ImGuiNavInput_Activate] = held[i];
        frame([&] { pressed[i] = qarn_imgui_pad_pressed(ImGuiNavInput_Activate); });
    }
    EXPECT_TRUE(pressed[0]);
    EXPECT_FALSE(pressed[1]) << "held";
    EXPECT_FALSE(pressed[2]) << "released";
    EXPECT_TRUE(pressed[3]);
    // COUNT is one past the last input and must be refused, not used as an index.
    EXPECT_FALSE(qarn_imgui_pad_pressed(ImGuiNavInput_COUNT));
}

TEST_F(Compat, TooltipsWaitForAStationaryHover) {
    ImGuiIO &io = ImGui::GetIO();
    // Frames of 50 ms over a button: shown from 0.15 s of stationary hover.
    struct Case {
        bool moving, disabled;
        int first_shown;  // frame index, -1 never
    } cases[] = {{false, false, 3}, {true, false, -1}, {false, true, 3}};
    for (const Case &c : cases) {
        int first = -1;
        // The point lies outside the 400 by 400 window, so the empty frame ends the hover left by
        // the previous case.
        io.MousePos = ImVec2(600, 500);  // outside first
        frame([] {});
        for (int i = 0; i < 10; ++i) {
            // The moving case swings between x 20 and 21: still on the button, never at rest.
            io.MousePos = ImVec2(c.moving ? 20.0f + static_cast<float>(i % 2) : 20.0f, 20.0f);
            frame([&] {
                ImGui::SetCursorPos(ImVec2(10, 10));
                if (c.disabled) ImGui::BeginDisabled();
                ImGui::Button("target", ImVec2(100, 40));
                if (first < 0 && qarn_imgui_item_hovered_for_tooltip()) first = i;
                if (c.disabled) ImGui::EndDisabled();
            });
        }
        EXPECT_EQ(first, c.first_shown) << c.moving << c.disabled;
    }
}

TEST_F(Compat, SeparatorTextTakesTheLabelHeightAndPadding) {
    float height = 0, before = 0, after = 0;
    int vertices_plain = 0, vertices = 0;
    frame([&] {
        before = ImGui::GetCursorPosY();
        const int v0 = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        qarn_imgui_separator_text("Section");
        vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size - v0;
        height = ImGui::GetItemRectSize().y;
        after = ImGui::GetCursorPosY();
        const int v1 = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        // The same label drawn plainly gives the base count: seven glyphs of four vertices make
        // 28, and two lines of four each bring the separator to 36.
        ImGui::TextUnformatted("Section");
        vertices_plain = ImGui::GetWindowDrawList()->VtxBuffer.Size - v1;
    });
    EXPECT_FLOAT_EQ(height, ImGui::GetFontSize() + 6);
    EXPECT_FLOAT_EQ(after - before, height + ImGui::GetStyle().ItemSpacing.y);
    EXPECT_EQ(vertices, vertices_plain + 8) << "the label and two lines";
}

TEST_F(Compat, AutoHeightChildFollowsItsContentFromTheFrameBefore) {
    float heights[3] = {};
    // Each height comes from the frame before. The first has nothing measured and takes one frame
    // height, and the third still has room for three lines while drawing one.
    const int lines[3] = {3, 3, 1};
    for (int f = 0; f < 3; ++f)
        frame([&] {
            qarn_imgui_begin_child_auto_y("box", 200, true);
            heights[f] = ImGui::GetWindowHeight();
            for (int i = 0; i < lines[f]; ++i) ImGui::Text("line %d", i);
            qarn_imgui_end_child_auto_y();
        });
    const ImGuiStyle &s = ImGui::GetStyle();
    const auto want = [&](int n) {
        // n lines, n - 1 gaps, and padding at top and bottom. With the default font and style,
        // three lines give 3 * 13 + 2 * 4 + 2 * 8 = 63.
        return std::ceil(n * ImGui::GetTextLineHeight() + (n - 1) * s.ItemSpacing.y + 2 * s.WindowPadding.y);
    };
    EXPECT_FLOAT_EQ(heights[0], ImGui::GetFrameHeight());
    EXPECT_FLOAT_EQ(heights[1], want(3));
    EXPECT_FLOAT_EQ(heights[2], want(3)) << "a frame behind";
    EXPECT_TRUE(qarn_imgui_auto_y_stack().empty());
}

}  // namespace
