// The backdrops in a headless ImGui context, judged by ImGui's background
// and foreground draw lists: the gradient, glow and scanlines, the line
// patterns, and the PS2 start-up scene (its tower field, camera, faces,
// winding, marks, shadows and the foot fade of tower sides).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "launcher/screens/launcher_widgets.h"
#include "tests/launcher/screens/imgui_headless.h"

using namespace qui;
namespace d = qui::ps2_background_detail;

namespace {

// Draws one complete frame of the backdrop and keeps pointers to ImGui's own lists. They are
// borrowed: the next draw refills them, so a test must read what it needs before drawing again.
struct Backdrop : HeadlessImGui {
    const ImDrawList *bg = nullptr, *fg = nullptr;
    void draw(ImVec2 pos, ImVec2 size) {
        ImGui::NewFrame();
        draw_crt_background(pos, size);
        bg = ImGui::GetBackgroundDrawList();
        // ImGui clears this list when it is first asked for in a frame. Asking even when the
        // backdrop draws nothing in front keeps an earlier frame's scanlines from being counted.
        fg = ImGui::GetForegroundDrawList();
        ImGui::Render();
    }
};

// Packed colours the way the backdrop converts them (style alpha applied).
ImU32 styled(const VizColor &c, float a) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, a)); }

TEST_F(Backdrop, NesThemeIsGradientGlowAndScanlines) {
    // The numbers below hold only for backdrop style 0 with the scanlines on, so the starting
    // theme is checked first.
    ASSERT_EQ(theme.backdrop_style, 0);
    ASSERT_NE(theme.crt_overlay, 0);
    // An origin away from zero exposes code that takes the size for the lower right corner: the
    // area ends at y 320, not 300.
    draw(ImVec2(10, 20), ImVec2(640, 300));
    // Three four-colour rectangles and nothing more.
    ASSERT_EQ(bg->VtxBuffer.Size, 12);
    // AddRectFilledMultiColor writes its corners clockwise from the upper left, so in each group
    // of four, vertex 0 lies on the top edge and vertex 2 on the bottom edge.
    const ImDrawVert *v = bg->VtxBuffer.Data;
    const ImU32 top = styled(theme.background, theme.background.a), mid = styled(theme.background2, theme.background2.a);
    EXPECT_EQ(v[0].col, top);
    EXPECT_EQ(v[2].col, mid);
    // The first gradient half ends at 20 + 126 = 146, and the second has to start at the same
    // height in the same colour or a seam would show.
    EXPECT_FLOAT_EQ(v[2].pos.y, 20 + 0.42f * 300);
    EXPECT_EQ(v[4].col, mid);
    EXPECT_FLOAT_EQ(v[4].pos.y, 20 + 0.42f * 300);
    EXPECT_EQ(v[6].col, top);
    EXPECT_FLOAT_EQ(v[6].pos.y, 320);
    EXPECT_EQ(v[8].col, styled(theme.accent, 0.1f * theme.accent.a));
    // The glow's lower edge is compared by alpha alone, since a fully transparent vertex shows no
    // colour.
    EXPECT_EQ(v[10].col & IM_COL32_A_MASK, 0u);
    EXPECT_FLOAT_EQ(v[10].pos.y, 20 + 90);
    // 100 one-pixel lines at y, y + 3 ... y + 297, in the scanline colour.
    ASSERT_EQ(fg->VtxBuffer.Size, 100 * 4);
    const ImU32 line = styled(theme.overlay, theme.overlay.a);
    for (int i = 0; i < 100; ++i) {
        std::vector<ImVec2> quad;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(fg->VtxBuffer[i * 4 + k].col, line);
            quad.push_back(fg->VtxBuffer[i * 4 + k].pos);
        }
        // The bounding box is compared, so the check does not depend on the order of the quad's
        // corners.
        const Box b = box_of(quad);
        EXPECT_NEAR(b.min.y, 20 + 3.0f * i, 1e-3) << i;
        EXPECT_NEAR(b.height(), 1.0f, 1e-3);
        // AddLine moves its end points by half a pixel, so a line starting at x 10 has its edge at
        // 10.5, while its one-pixel thickness covers whole rows.
        EXPECT_FLOAT_EQ(b.min.x, 10.5f);
    }
    // An area without height must give no line at all, not even one at its top edge.
    draw(ImVec2(10, 20), ImVec2(640, 0));
    EXPECT_EQ(fg->VtxBuffer.Size, 0);
    theme.crt_overlay = 0;
    draw(ImVec2(10, 20), ImVec2(640, 300));
    EXPECT_EQ(fg->VtxBuffer.Size, 0);
}

TEST_F(Backdrop, Ps2ThemeDrawsOnlyItsScene) {
    // The overlay is switched on as well, to show that this style leaves out the scanlines even
    // when the theme asks for them.
    theme.backdrop_style = 1;
    theme.crt_overlay = 1;
    draw(ImVec2(0, 0), ImVec2(800, 600));
    EXPECT_EQ(fg->VtxBuffer.Size, 0);
    ASSERT_GT(bg->VtxBuffer.Size, 0);
    EXPECT_EQ(bg->VtxBuffer[0].col, 0xFF181616u);  // the scene's ground, not the gradient
    EXPECT_TRUE(vertices_of(bg, styled(theme.background, theme.background.a)).empty());
}

// Each line segment is a 4-vertex quad; its thickness is the distance
// between the first and last vertex.
void expect_segments(const ImDrawList *list, ImU32 col, int segments, float thickness) {
    int found = 0;
    // Vertices of other colours are passed one at a time; a match consumes its whole quad through
    // the extra step of 3, so a segment is counted once.
    for (int i = 0; i + 3 < list->VtxBuffer.Size; ++i) {
        if (list->VtxBuffer[i].col != col) continue;
        // ImGui writes a plain segment as start, end, end, start, so vertices 0 and 3 sit on
        // opposite sides of the line at the same end.
        const ImVec2 a = list->VtxBuffer[i].pos, b = list->VtxBuffer[i + 3].pos;
        EXPECT_NEAR(std::hypot(a.x - b.x, a.y - b.y), thickness, 0.01);
        ++found;
        i += 3;
    }
    EXPECT_EQ(found, segments);
}

TEST_F(Backdrop, WavesAndSpiral) {
    theme.crt_overlay = 0;
    theme.backdrop_style = 2;
    draw(ImVec2(0, 0), ImVec2(800, 600));
    // The 12 vertices are the gradient and glow beneath. Four waves of 96 segments with four
    // vertices add 1536, which makes 1548.
    EXPECT_EQ(bg->VtxBuffer.Size, 12 + 4 * 96 * 4);
    const uint32_t alphas[4] = {48, 40, 32, 24};
    // The alpha goes into the top byte, so the first wave is 0x30F2D29B. The thickness falls from
    // 14 through 12 and 10 to 8.
    for (int i = 0; i < 4; ++i) expect_segments(bg, (alphas[i] << 24) | 0x00F2D29Bu, 96, 14.0f - 2.0f * i);
    theme.backdrop_style = 3;
    draw(ImVec2(0, 0), ImVec2(800, 600));
    // Three arms of 160 segments add 1920 vertices to the base 12.
    EXPECT_EQ(bg->VtxBuffer.Size, 12 + 3 * 160 * 4);
    for (int j = 0; j < 3; ++j)
        expect_segments(bg, styled(theme.accent, (0.045f - 0.011f * j) * theme.accent.a), 160, 10.0f - 2.0f * j);
    // Style 7 adds no pattern, so only the base rectangles remain.
    theme.backdrop_style = 7;
    draw(ImVec2(0, 0), ImVec2(800, 600));
    EXPECT_EQ(bg->VtxBuffer.Size, 12);
}

// A seed is 809 + 47 * cell on a grid of 12 by 10, so the cell can be recovered from it. Seed 1984
// is cell 25: column 1 and row 2, hence x = -4.5 * 2.25 = -10.125 and z = -2.5 * 1.72 = -4.3.
TEST(Ps2Scene, FieldHoldsNinetyCellsSeededAndInHeight) {
    const d::Column *field = d::columns();
    std::set<int> cells;
    for (int i = 0; i < d::kColumnCount; ++i) {
        const d::Column &c = field[i];
        ASSERT_EQ((c.seed - 809) % 47, 0u);
        const int g = static_cast<int>((c.seed - 809) / 47);
        ASSERT_LT(g, 120);
        cells.insert(g);
        EXPECT_FLOAT_EQ(c.x, (g % 12 - 5.5f) * 2.25f);
        EXPECT_FLOAT_EQ(c.z, (g / 12 - 4.5f) * 1.72f);
        // The footprint is smaller than the grid steps of 2.25 and 1.72, so neighbouring towers
        // never touch. The face test depends on this to tell whose side it sees.
        EXPECT_FLOAT_EQ(c.size_x, 1.58f);
        EXPECT_FLOAT_EQ(c.size_z, 1.36f);
        EXPECT_GE(c.height, 3.3f);
        EXPECT_LE(c.height, 11.9f);
    }
    // A set drops duplicates, so 90 entries mean 90 different cells, leaving 30 of the 120 empty.
    EXPECT_EQ(cells.size(), 90u);
    // Heights follow the seeds' hash, and the field is the same one later.
    for (int i = 0; i < d::kColumnCount; ++i)
        EXPECT_FLOAT_EQ(field[i].height, 3.3f + 8.6f * d::hash_fraction(field[i].seed));
    // The same pointer must come back, so callers may hold on to it between calls.
    EXPECT_EQ(d::columns(), field);
}

TEST(Ps2Scene, TwoThreadsMakingTheFirstCallSeeOneField) {
    const d::Column *a = nullptr, *b = nullptr;
    std::thread t1([&] { a = d::columns(); });
    std::thread t2([&] { b = d::columns(); });
    // Both threads are joined before a and b are read, which makes their writes visible here.
    t1.join();
    t2.join();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0].seed, d::columns()[0].seed);
}

TEST(Ps2Scene, CameraDescendsOverSixSeconds) {
    // The descent goes from 31 to 30 in six seconds and then stays there, while theta keeps
    // swinging with the sine of 0.045 * t. At t = 3 that gives 30.5 and sin(0.135). A time that is
    // not finite is treated as 0.
    struct Case {
        float t, descent, theta;
    } cases[] = {{0, 31, 0.025f},
                 {3, 30.5f, 0.025f + 0.035f * std::sin(0.135f)},
                 {6, 30, 0.025f + 0.035f * std::sin(0.27f)},
                 {100, 30, 0.025f + 0.035f * std::sin(4.5f)},
                 {std::numeric_limits<float>::quiet_NaN(), 31, 0.025f},
                 {std::numeric_limits<float>::infinity(), 31, 0.025f}};
    for (const Case &c : cases) {
        const d::Camera cam = d::camera_at(c.t);
        EXPECT_FLOAT_EQ(cam.descent, c.descent) << c.t;
        EXPECT_FLOAT_EQ(cam.theta, c.theta) << c.t;
        // The distance is the hypotenuse of the descent and a fixed 1.65, so at the start it is
        // about 31.04.
        EXPECT_FLOAT_EQ(cam.distance, std::sqrt(c.descent * c.descent + 1.65f * 1.65f));
    }
}

TEST(Ps2Scene, FacesStayWithinCapacityAndTheNearestColumnShowsAtMostTwoSides) {
    // The caller owns the array and scene_faces fills it, so the count must never pass kFaceCap.
    d::Face faces[d::kFaceCap];
    for (float t : {0.0f, 3.0f, 20.0f, 1000.0f}) {
        const d::Camera cam = d::camera_at(t);
        const int n = d::scene_faces(cam, t, faces);
        EXPECT_LE(n, d::kFaceCap);
        EXPECT_GE(n, 90 + 48);
        // Faces come farthest first, so drawing them in order lets near ones cover far ones.
        for (int i = 1; i < n; ++i) ASSERT_GE(faces[i - 1].depth, faces[i].depth);
        const d::Column *field = d::columns();
        int nearest = 0;
        // Nearness is measured on the ground plane from the camera's ground point, ignoring
        // heights.
        for (int i = 1; i < d::kColumnCount; ++i)
            if (std::hypot(field[i].x - cam.ground_x, field[i].z - cam.ground_z) <
                std::hypot(field[nearest].x - cam.ground_x, field[nearest].z - cam.ground_z))
                nearest = i;
        const d::Column &c = field[nearest];
        int tops = 0, sides = 0;
        for (int i = 0; i < n; ++i) {
            if (faces[i].column == nearest) ++tops;
            if (!faces[i].shaded) continue;
            // A side is matched to the column by position: all its corners must lie within 0.79 in
            // x and 0.68 in z of the centre, whatever their height.
            bool on_footprint = true;
            for (const auto &p : faces[i].corners)
                on_footprint = on_footprint && std::abs(p[0] - c.x) <= c.size_x / 2 + 1e-4f &&
                               std::abs(p[2] - c.z) <= c.size_z / 2 + 1e-4f;
            sides += on_footprint;
        }
        EXPECT_EQ(tops, 1) << t;
        // From outside, a box can show two upright sides at most; a third would mean that a side
        // facing away was kept.
        EXPECT_LE(sides, 2) << t;
    }
}

// list() opens a frame and leaves it open so a test can draw into it; TearDown renders it. A test
// that wants a second frame has to call Render itself in between.
struct Ps2Draw : HeadlessImGui {
    ImDrawList *list() {
        ImGui::NewFrame();
        return ImGui::GetBackgroundDrawList();
    }
    void TearDown() override {
        ImGui::Render();
        HeadlessImGui::TearDown();
    }
};

TEST_F(Ps2Draw, AnEmptyAreaDrawsNothingAndKeepsTheClipStack) {
    ImDrawList *dl = list();
    // The counts are taken beforehand so each call can be checked for leftover vertices and for a
    // clip rectangle pushed but not popped.
    const int vertices = dl->VtxBuffer.Size, clips = dl->_ClipRectStack.Size;
    for (ImVec2 size : {ImVec2(0, 100), ImVec2(100, 0), ImVec2(-5, 100), ImVec2(100, -1)}) {
        draw_ps2_startup_background(dl, ImVec2(0, 0), size, 1.0f);
        EXPECT_EQ(dl->VtxBuffer.Size, vertices);
        EXPECT_EQ(dl->_ClipRectStack.Size, clips);
    }
    // A null list has no expectation of its own; the call only has to return.
    draw_ps2_startup_background(nullptr, ImVec2(0, 0), ImVec2(10, 10), 1.0f);
    draw_ps2_startup_background(dl, ImVec2(0, 0), ImVec2(800, 600), 1.0f);
    // The same call with a real area does draw, so the unchanged counts above are not just the
    // result of a scene that never draws.
    EXPECT_GT(dl->VtxBuffer.Size, vertices);
    EXPECT_EQ(dl->_ClipRectStack.Size, clips);
}

// ImGui wants filled shapes wound clockwise, because its anti-aliasing fringe depends on the
// direction.
TEST_F(Ps2Draw, EveryTriangleHasTheSameWinding) {
    for (float t : {0.0f, 3.0f, 20.0f}) {
        ImDrawList *dl = list();
        draw_ps2_startup_background(dl, ImVec2(0, 0), ImVec2(800, 600), t);
        int negative = 0, triangles = 0;
        for (int i = 0; i + 2 < dl->IdxBuffer.Size; i += 3) {
            const ImVec2 a = dl->VtxBuffer[dl->IdxBuffer[i]].pos, b = dl->VtxBuffer[dl->IdxBuffer[i + 1]].pos,
                         c = dl->VtxBuffer[dl->IdxBuffer[i + 2]].pos;
            // With y pointing down, a clockwise triangle gives a positive value: (0,0), (10,0),
            // (10,10) gives 100. The small tolerance lets triangles without area pass.
            const float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            negative += cross < -1e-3f;
            ++triangles;
        }
        EXPECT_GT(triangles, 1000);
        EXPECT_EQ(negative, 0) << t;
        ImGui::Render();
    }
    // The loop has rendered its last frame, so a new one is opened for TearDown to close.
    list();
}

TEST_F(Ps2Draw, TopsCarryMarksAndShadowsAndSidesFadeAtTheirFoot) {
    ImDrawList *dl = list();
    draw_ps2_startup_background(dl, ImVec2(0, 0), ImVec2(800, 600), 20.0f);
    // 24 marks per top, half dark and half light, four vertices each.
    EXPECT_EQ(vertices_of(dl, 0x16140C09u).size(), 90u * 12 * 4);
    EXPECT_EQ(vertices_of(dl, 0x12F4EDEBu).size(), 90u * 12 * 4);
    const size_t shadows = vertices_of(dl, 0x5C190C08u).size();
    EXPECT_GT(shadows, 0u);
    // A top carries at most four shadow quads, and the remainder check below proves that they come
    // as whole quads.
    EXPECT_LE(shadows, 90u * 4 * 4);
    EXPECT_EQ(shadows % 4, 0u);
    // Side vertices on the ground take the ground colour; the area's fill is
    // the only other shape in it.
    int foot = 0;
    for (const ImDrawVert &v : dl->VtxBuffer) {
        const int r = static_cast<int>(v.col & 0xFF), g = static_cast<int>((v.col >> 8) & 0xFF),
                  b = static_cast<int>((v.col >> 16) & 0xFF);
        // The ground 0xFF181616 is packed with red in the lowest byte, so it reads as 22, 22, 24.
        // One step either way allows for rounding when the fade is mixed.
        foot += (v.col >> 24) == 255 && std::abs(r - 22) <= 1 && std::abs(g - 22) <= 1 && std::abs(b - 24) <= 1;
    }
    // The fill accounts for four vertices; beyond those, more than two per tower on average must
    // reach the ground colour.
    EXPECT_GT(foot, 4 + 2 * 90);
    // Lights: seven sets of three circles; the smallest always the same colour.
    EXPECT_EQ(vertices_of(dl, 0x82F2E4E1u).size(), 7u * 8);
    // Here 24 vertices make two circles of 12 segments, so this colour belongs to just two of the
    // seven sets.
    EXPECT_EQ(vertices_of(dl, 0x0A4250BCu).size(), 2u * 12);
}

}  // namespace
