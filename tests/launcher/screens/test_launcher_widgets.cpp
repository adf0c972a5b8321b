// The widget kit and the tab strip in a headless ImGui context, judged by
// ImGui's own draw lists: colours and corners of the shapes each widget
// submits, its layout, and its answers to an injected mouse and to focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "launcher/core/launcher_profiles.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_widgets.h"
#include "tests/launcher/screens/imgui_headless.h"

using namespace qui;

namespace {

using Widgets = HeadlessImGui;

// The tests that place a CTA share this rectangle, x 100 to 300 and y 100 to 148, and derive their
// expected coordinates from it, so it can move without touching their formulas.
const ImVec2 kCtaAt(100, 100), kCtaSize(200, 48);

// One CTA at kCtaAt; what it returned.
bool cta(Widgets &w, bool enabled, bool focus = false) {
    bool clicked = false;
    w.frame([&] {
        ImGui::SetCursorScreenPos(kCtaAt);
        clicked = neon_cta("play", "PLAY", kCtaSize, enabled, true);
        // The call acts on the last submitted item, so it has to follow the CTA directly, before
        // anything else is submitted.
        if (focus) qarn_imgui_focus_last_item();
    });
    return clicked;
}

// Presses and releases the mouse on the CTA; true when a frame reported a click.
bool click_cta(Widgets &w, bool enabled) {
    const ImVec2 c(kCtaAt.x + kCtaSize.x / 2, kCtaAt.y + kCtaSize.y / 2);
    bool clicked = false;
    // The first frame only moves the pointer onto the button, so that ImGui sees it hovered before
    // the press. The press and the release then each get a frame of their own.
    for (bool down : {false, true, false}) {
        Widgets::mouse(c.x, c.y, down);
        // cta stands left of the || so that each frame is still run after a click has been seen.
        // The other way round, short-circuiting would skip the release frame when the press had
        // already reported a click.
        clicked = cta(w, enabled) || clicked;
    }
    return clicked;
}

// Expected alpha of glow layer n, falling linearly outwards: layer 1 gets the full strength k and
// layer 6 a sixth of it. With k = 0.1, layer 3 gets 4 * 0.1 / 6, about 0.067, times the accent's
// own alpha.
float glow_alpha(const LauncherTheme &t, int n, float k) { return t.accent.a * static_cast<float>(7 - n) * k / 6.0f; }

TEST_F(Widgets, NeonCtaDisabledHasNoGlowMutedColoursAndNeverClicks) {
    EXPECT_TRUE(click_cta(*this, true));  // the same press clicks an enabled one
    EXPECT_FALSE(click_cta(*this, false));
    // This is the last frame of the disabled click sequence, with the pointer still on the button,
    // so the colours below also show that hovering does not light up a disabled CTA.
    const ImDrawList *dl = window_list;
    // Both strengths are ruled out, the idle 0.1 and the hovered 0.16, for all six layers.
    for (int n = 1; n <= 6; ++n)
        for (float k : {0.1f, 0.16f}) EXPECT_TRUE(vertices_of(dl, packed_alpha(theme.accent, glow_alpha(theme, n, k))).empty());
    // Vertices are looked up by their exact colour. In a vertical gradient only the end vertices
    // carry the pure end colours, so the hovered panel colour gives a box of zero height on the
    // top edge.
    const Box top = box_of(vertices_of(dl, packed(theme.panel_hovered)));
    const Box bottom = box_of(vertices_of(dl, packed(theme.panel)));
    ASSERT_FALSE(top.empty());
    EXPECT_FLOAT_EQ(top.min.y, kCtaAt.y);
    EXPECT_FLOAT_EQ(top.max.y, kCtaAt.y);  // gradient's top corners only
    EXPECT_FLOAT_EQ(bottom.max.y, kCtaAt.y + kCtaSize.y);
    // The panel colour reaches up to the top edge as well, because the body is filled with it
    // before the gradient's lower end adds its own vertices in the same colour.
    EXPECT_FLOAT_EQ(bottom.min.y, kCtaAt.y);  // the rounded body under the gradient
    EXPECT_FALSE(vertices_of(dl, packed(theme.border)).empty());
    EXPECT_FALSE(vertices_of(dl, packed(theme.text_muted)).empty());
    EXPECT_TRUE(vertices_of(dl, packed(theme.accent_text)).empty());
    EXPECT_TRUE(vertices_of(dl, packed(theme.accent)).empty());
}

TEST_F(Widgets, NeonCtaGlowAndBorderFollowTheHover) {
    // The idle pass has to come first: the pointer is moved onto the button in the second pass and
    // never moved away again.
    for (bool hovered : {false, true}) {
        SCOPED_TRACE(hovered);
        if (hovered) mouse(kCtaAt.x + 10, kCtaAt.y + 10);
        // ImGui picks the hovered window at the start of a frame from the windows it already
        // knows, so the first frame settles the hover and only the second one is measured.
        cta(*this, true);
        cta(*this, true);
        const ImDrawList *dl = window_list;
        const float k = hovered ? 0.16f : 0.1f;
        for (int n = 1; n <= 6; ++n) {
            const Box b = box_of(vertices_of(dl, packed_alpha(theme.accent, glow_alpha(theme, n, k))));
            ASSERT_FALSE(b.empty()) << n;
            // Layer n reaches 2n pixels beyond the button on each side checked: layer 1 starts at
            // x 98, layer 6 at x 88 and ends at y 160.
            EXPECT_FLOAT_EQ(b.min.x, kCtaAt.x - 2.0f * n);
            EXPECT_FLOAT_EQ(b.max.y, kCtaAt.y + kCtaSize.y + 2.0f * n);
        }
        // Layer 3 alone is enough to tell the strengths apart. Its factors are about 0.067 and
        // 0.107, and neither occurs among the six layers of the other strength.
        const float other_k = hovered ? 0.1f : 0.16f;
        EXPECT_TRUE(vertices_of(dl, packed_alpha(theme.accent, glow_alpha(theme, 3, other_k))).empty());
        // The border is the accent at half alpha when idle and at 0.9 when hovered. Checking that
        // the other alpha is absent shows that one border replaces the other instead of being
        // drawn over it.
        EXPECT_FALSE(vertices_of(dl, packed_alpha(theme.accent, theme.accent.a * (hovered ? 0.9f : 0.5f))).empty());
        EXPECT_TRUE(vertices_of(dl, packed_alpha(theme.accent, theme.accent.a * (hovered ? 0.5f : 0.9f))).empty());
        // The body's gradient runs accent -> accent_dim.
        EXPECT_FLOAT_EQ(box_of(vertices_of(dl, packed(theme.accent))).max.y, kCtaAt.y);
        EXPECT_FLOAT_EQ(box_of(vertices_of(dl, packed(theme.accent_dim))).max.y, kCtaAt.y + kCtaSize.y);
    }
}

TEST_F(Widgets, NeonCtaFocusRingAndPlayTriangle) {
    cta(*this, true);
    EXPECT_TRUE(vertices_of(window_list, packed(theme.focus_ring)).empty());
    cta(*this, true, true);
    const ImDrawList *dl = nullptr;
    // Focus is requested after the button of that frame has been drawn, so the ring is looked for
    // one frame later.
    cta(*this, true);
    dl = window_list;
    const Box ring = box_of(vertices_of(dl, packed(theme.focus_ring)));
    ASSERT_FALSE(ring.empty());
    // The stroke's path runs half a pixel inside p0 - 2 (ImGui's rectangle
    // stroke); its outer edge lies half the ring width further out.
    EXPECT_NEAR(ring.min.x, kCtaAt.x - 2 + 0.5f - theme.focus_ring_width / 2, 1e-3);
    EXPECT_NEAR(ring.min.y, kCtaAt.y - 2 + 0.5f - theme.focus_ring_width / 2, 1e-3);

    const float w = ImGui::CalcTextSize("PLAY").x;
    // Triangle and label are centred as one block, 21 px wider than the label. The triangle takes
    // the first 11 px, and the block starts at left.
    const float left = kCtaAt.x + (kCtaSize.x - (w + 21)) / 2, cy = kCtaAt.y + kCtaSize.y / 2;
    // The label's glyphs share this colour with the triangle, so a bounding box would mix the two.
    // The triangle's three corners are searched for one by one instead.
    const std::vector<ImVec2> ink = vertices_of(dl, packed(theme.accent_text));
    auto has = [&](ImVec2 p) {
        for (const ImVec2 &v : ink)
            if (std::abs(v.x - p.x) < 1e-3 && std::abs(v.y - p.y) < 1e-3) return true;
        return false;
    };
    EXPECT_TRUE(has(ImVec2(left, cy - 6.05f)));
    EXPECT_TRUE(has(ImVec2(left, cy + 6.05f)));
    // The tip lies on the button's middle line, 11 px right of the upright edge, which is 12.1 px
    // high.
    EXPECT_TRUE(has(ImVec2(left + 11, cy)));
}

TEST_F(Widgets, StateMarksTickCrossAndTheWarnDefault) {
    const VizColor pink{1, 0, 1, 1};
    struct Case {
        bool ok;
        const VizColor *cross;
        // The colour the mark must use. A failed mark without a colour of its own falls back to
        // the theme's warn colour; pink shows that a given colour wins.
        ImU32 drawn;
    } cases[] = {{true, nullptr, packed(theme.good)}, {false, nullptr, packed(theme.warn)}, {false, &pink, packed(pink)}};
    for (const Case &c : cases) {
        ImVec2 after;
        const ImDrawList *dl = frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            state_mark(c.ok, theme, c.cross);
            // SameLine with zero spacing returns the cursor to the right edge of the mark's item,
            // so after.x less 20 is the width the mark takes up in the layout: one text line
            // height.
            ImGui::SameLine(0, 0);
            after = ImGui::GetCursorScreenPos();
        });
        const float h = ImGui::GetTextLineHeight();
        EXPECT_EQ(vertices_of(dl, c.drawn).size(), 8u);  // two 4-vertex strokes
        EXPECT_FLOAT_EQ(after.x, 20 + h);
        // The tick itself is drawn in the good colour, so its absence can only be asked of the
        // crosses.
        if (!c.ok) {
            EXPECT_TRUE(vertices_of(dl, packed(theme.good)).empty());
        }
    }
}

// Written by record_key during the frame and read once the frame is over. It keeps the pointer,
// not a copy of the text.
const char *g_seen_key = nullptr;
const char *record_key(const char *key) {
    g_seen_key = key;
    // The reply has ten letters against the six of "Region", so the vertex count alone tells
    // whether the translated text or the raw key was drawn.
    return "Translated";
}

TEST_F(Widgets, KvRowTranslatesItsKeyInTheMutedColour) {
    g_kv_translate = record_key;
    const ImDrawList *dl = frame([&] {
        // A failed ASSERT leaves only this lambda, not the test, so the hook is still put back
        // below.
        ASSERT_TRUE(ImGui::BeginTable("kv", 3));
        kv_row("Region", "Japan", theme, true, false, nullptr);
        ImGui::EndTable();
    });
    // The hook is global, so it is restored before the checks, and a failing check cannot leave
    // the recorder behind for later tests.
    g_kv_translate = launcher_i18n_text;
    EXPECT_STREQ(g_seen_key, "Region");
    // "Translated" is drawn (10 glyph quads) in text_muted; the value in Text.
    EXPECT_EQ(vertices_of(dl, packed(theme.text_muted)).size(), 40u);
    // Five letters of "Japan" at four vertices each. The eight warn vertices after it are the two
    // strokes of a cross in its default colour.
    EXPECT_EQ(vertices_of(dl, ImGui::GetColorU32(ImGuiCol_Text)).size(), 20u);
    EXPECT_EQ(vertices_of(dl, packed(theme.warn)).size(), 8u);
}

TEST_F(Widgets, EyebrowGlyphsSit2Point2ApartAfterTheBar) {
    const ImDrawList *dl = frame([&] {
        ImGui::SetCursorScreenPos(ImVec2(30, 40));
        eyebrow_tracked("WW");
    });
    const float h = ImGui::GetTextLineHeight();
    std::vector<ImVec2> bar, glyphs;
    // Bar and glyphs share one colour, so they are split by position: the bar ends at x 33 and the
    // first glyph's pen stands at x 40.
    for (const ImVec2 &p : vertices_of(dl, packed(theme.accent2))) (p.x < 35 ? bar : glyphs).push_back(p);
    const Box b = box_of(bar);
    EXPECT_FLOAT_EQ(b.min.x, 30);
    EXPECT_FLOAT_EQ(b.max.x, 33);
    EXPECT_NEAR(b.min.y, 40 + 0.12f * h, 1e-4);
    EXPECT_NEAR(b.max.y, 40 + 0.9f * h, 1e-4);
    // Two glyphs of four vertices each, in drawing order, so index 0 is the first corner of the
    // first W and index 4 that of the second.
    ASSERT_EQ(glyphs.size(), 8u);
    const ImFontGlyph *g = ImGui::GetFont()->FindGlyph('W');
    // Text lands on whole pixels: each glyph at the floor of its pen position.
    EXPECT_FLOAT_EQ(glyphs[0].x, 30 + 10 + g->X0);
    EXPECT_FLOAT_EQ(glyphs[4].x, std::floor(30 + 10 + ImGui::CalcTextSize("W").x + 2.2f) + g->X0);
    frame([&] {
        ImGui::SetCursorScreenPos(ImVec2(30, 40));
        eyebrow_tracked("WWWWWWWWWW");
    });
    const Box all = box_of(vertices_of(window_list, packed(theme.accent2)));
    EXPECT_FLOAT_EQ(all.min.x, 30);
    // The pen keeps its fraction and only the drawn position is floored. With a 7 px W the tenth
    // glyph starts at floor(40 + 9 * 9.2) = 122; rounding each step down instead would put it at
    // 121.
    EXPECT_FLOAT_EQ(all.max.x, std::floor(40 + 9 * (ImGui::CalcTextSize("W").x + 2.2f)) + g->X1);
}

TEST_F(Widgets, DotsHaveRadiusFiveFilledOrOutlined) {
    const VizColor on{0, 1, 0, 1}, off{0.5f, 0.5f, 0.5f, 1};
    for (bool lit : {true, false}) {
        ImVec2 next;
        const ImDrawList *dl = frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(50, 60));
            draw_dot(lit, on, off);
            next = ImGui::GetCursorScreenPos();
        });
        const float h = ImGui::GetTextLineHeight();
        const std::vector<ImVec2> ring = vertices_of(dl, packed(lit ? on : off));
        ASSERT_FALSE(ring.empty());
        EXPECT_TRUE(vertices_of(dl, packed(lit ? off : on)).empty());
        float near = 1e9f, far = 0;
        for (const ImVec2 &p : ring) {
            // The dot is 10 px wide from the cursor at x 50, and centred vertically in the text
            // line, so its centre is at (55, 60 + h / 2).
            const float r = std::hypot(p.x - 55, p.y - (60 + h / 2));
            near = std::min(near, r);
            far = std::max(far, r);
        }
        if (lit) {
            // A filled circle has vertices only on its rim, so the nearest and the farthest both
            // lie at the full radius.
            EXPECT_NEAR(near, 5, 1e-3);
            EXPECT_NEAR(far, 5, 1e-3);
        } else {  // ImGui strokes a radius-5 circle on radius 4.5; the stroke is 1.5 px
            EXPECT_NEAR(near, 4.5f - 0.75f, 0.1);
            EXPECT_NEAR(far, 4.5f + 0.75f, 0.1);
        }
        // The cursor moves past the 10 px dot and an 8 px gap and stays on the same line, ready
        // for a label.
        EXPECT_FLOAT_EQ(next.x, 50 + 10 + 8);
        EXPECT_FLOAT_EQ(next.y, 60);
    }
}

// Checks the byte structure only: each lead byte must be followed by as many continuation bytes as
// it announces. Overlong forms and surrogates are not rejected.
bool valid_utf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length: 0xC3 starts two bytes, 0xE6 three. A
        // continuation byte in the lead position gives 0 and fails the string.
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // The second test catches a character cut off at the end, which is what a careless
        // truncation would leave.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST_F(Widgets, ElideLeftKeepsTheTailAndWholeCharacters) {
    // ImGui's built-in font: every character here is 7 px wide.
    const std::string e = "\xE2\x80\xA6";
    // The ellipsis counts as one 7 px character but three bytes. So 35 px hold it and four
    // letters, while 34.9 px hold only three. When not even the ellipsis fits, or the width is
    // negative, the ellipsis is still written. out_size includes the terminator: with 5 bytes, the
    // ellipsis leaves one byte free, too few for a two-byte character.
    struct Case {
        const char *text;
        float max_width;
        size_t out_size;
        std::string want;
    } cases[] = {
        {"abc", 100, 64, "abc"},
        {"abcdefgh", 35, 64, e + "efgh"},
        {"abcdefgh", 34.9f, 64, e + "fgh"},
        {"", -1, 64, e},
        {"a", 3, 64, e},
        {"abcdef", 3, 64, e},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 28, 64, e + "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"/\xE6\x97\xA5/\xE6\x9C\xAC/\xE8\xAA\x9E", 28, 64, e + "\xE6\x9C\xAC/\xE8\xAA\x9E"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5", 21, 64, e + "\xE8\xAA\x9E\xE6\x97\xA5"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 28, 5, e},  // "…é" needs 6 bytes
        {"abc\xC3\xA9", 100, 5, "abc"},                                   // fits, truncated at a character
    };
    frame([&] {
        for (const Case &c : cases) {
            char out[64];
            // The buffer is filled with a visible letter so that the terminator must come from
            // elide_left and not from bytes that happened to be zero.
            std::memset(out, 'x', sizeof out);
            elide_left(c.text, c.max_width, out, c.out_size);
            EXPECT_EQ(std::string(out), c.want) << c.text << " " << c.max_width;
            EXPECT_TRUE(valid_utf8(out));
        }
    });
}

bool uses_texture(const ImDrawList *dl, uint32_t id) {
    // Commands without elements draw nothing, so a texture bound by such a command does not count
    // as used.
    for (const ImDrawCmd &cmd : dl->CmdBuffer)
        if (cmd.ElemCount && cmd.TextureId == reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id))) return true;
    return false;
}

TEST_F(Widgets, FittedImagesAndTheirBoxes) {
    struct Out {
        ImVec2 min, size;
    };
    // Runs the body in a frame of its own and returns the rectangle of the last item it submitted,
    // so the image has to be that last item.
    auto run = [&](const std::function<void()> &body) {
        Out o{};
        frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            body();
            o = {ImGui::GetItemRectMin(), ImGui::GetItemRectSize()};
        });
        return o;
    };
    // A texture with zero height has no aspect ratio to fit. The item still takes the whole 50 x
    // 40 box, so the layout holds, but no image is drawn.
    Out o = run([] { image_fit(LauncherTexture{5, 64, 0}, 50, 40); });
    EXPECT_FALSE(uses_texture(window_list, 5));
    EXPECT_FLOAT_EQ(o.size.x, 50);
    EXPECT_FLOAT_EQ(o.size.y, 40);
    o = run([] { image_fit(LauncherTexture{5, 100, 50}, 50, 40); });
    EXPECT_TRUE(uses_texture(window_list, 5));
    EXPECT_FLOAT_EQ(o.size.x, 50);
    // The width is the tighter limit: min(50 / 100, 40 / 50) = 0.5, which turns 100 x 50 into 50 x
    // 25.
    EXPECT_FLOAT_EQ(o.size.y, 25);
    o = run([] { image_fit_centered(LauncherTexture{5, 100, 50}, 100, 50, 80); });
    EXPECT_FLOAT_EQ(o.min.x, 10);  // wider than avail: not moved
    o = run([] { image_fit_centered(LauncherTexture{5, 100, 50}, 100, 50, 200); });
    // Half of the spare width is added on the left: 10 + (200 - 100) / 2.
    EXPECT_FLOAT_EQ(o.min.x, 60);
}

TEST_F(Widgets, HeroBoxArtScalesAndCentres) {
    struct Case {
        float avail;
        float x, w, h;
    } cases[] = {{200, 10, 200, 150}, {300, 10 + (300 - 800.0f / 3) / 2, 800.0f / 3, 200}};
    for (const Case &c : cases) {
        ImVec2 min, size;
        const ImDrawList *dl = frame([&] {
            ImGui::SetCursorPosX(10);
            hero_boxart_centered(LauncherTexture{9, 400, 300}, 200, c.avail);
            min = ImGui::GetItemRectMin();
            size = ImGui::GetItemRectSize();
        });
        EXPECT_TRUE(uses_texture(dl, 9));
        EXPECT_NEAR(min.x, c.x, 1e-3);
        EXPECT_NEAR(size.x, c.w, 1e-3);
        EXPECT_NEAR(size.y, c.h, 1e-3);
        const Box outline = box_of(vertices_of(dl, packed(theme.border)));
        EXPECT_NEAR(outline.min.x, c.x, 1.0);
        EXPECT_NEAR(outline.max.x, c.x + c.w, 1.0);
    }
}

TEST_F(Widgets, BoxArtPlaceholderCard) {
    ImVec2 min, size;
    const ImDrawList *dl = frame([&] {
        hero_boxart_centered(LauncherTexture{}, 200, 200);
        min = ImGui::GetItemRectMin();
        size = ImGui::GetItemRectSize();
    });
    const float W = 144;  // min(200, 0.72 x 200)
    EXPECT_FLOAT_EQ(size.x, W);
    EXPECT_FLOAT_EQ(size.y, 200);
    EXPECT_FLOAT_EQ(min.x, 28);
    const Box card = box_of(vertices_of(dl, packed(theme.panel_hovered)));
    EXPECT_FLOAT_EQ(card.min.x, 28);
    EXPECT_FLOAT_EQ(card.max.y, min.y + 200);
    // The drawing inside the card is sized from the card's width, about 74.9 x 77.9 px, and q0 is
    // its top left corner once it is centred in the card.
    const float mx = 0.52f * W, my = 0.5408f * W;
    const ImVec2 q0(28 + (W - mx) / 2, min.y + (200 - my) / 2);
    const Box body = box_of(vertices_of(dl, packed(theme.accent_dim)));
    EXPECT_NEAR(body.min.x, q0.x, 1e-3);
    EXPECT_NEAR(body.max.x, q0.x + mx, 1e-3);
    EXPECT_NEAR(body.max.y, q0.y + my, 1e-3);
    const Box pins = box_of(vertices_of(dl, packed(theme.accent)));
    EXPECT_NEAR(pins.min.x, q0.x + 0.2f * mx, 1e-3);
    // The last pin starts at 0.68 of the body's width and is 0.12 wide. It ends at 0.8, which
    // mirrors the first pin's start at 0.2.
    EXPECT_NEAR(pins.max.x, q0.x + 0.68f * mx + 0.12f * mx, 1e-3);
    EXPECT_NEAR(pins.min.y, q0.y - 0.05f * my, 1e-3);
    const Box label = box_of(vertices_of(dl, packed(theme.panel)));
    EXPECT_NEAR(label.min.x, q0.x + 0.16f * mx, 1e-3);
    EXPECT_NEAR(label.max.y, q0.y + my - 0.16f * my, 1e-3);
}

TEST(LauncherWidgets, Ps2HostNeedsTheExactProfileId) {
    // Each profile stands for one step of the lookup: none has no id set, upper differs from the
    // right id only in case, and ps2 matches. A null model and a model without a profile come
    // before them.
    LauncherSystemProfile ps2{}, upper{}, none{};
    ps2.profile_id = "ps2";
    upper.profile_id = "PS2";
    LauncherModel m{};
    EXPECT_FALSE(is_ps2_host(nullptr));
    EXPECT_FALSE(is_ps2_host(&m));
    m.system_profile = &none;
    EXPECT_FALSE(is_ps2_host(&m));
    m.system_profile = &upper;
    EXPECT_FALSE(is_ps2_host(&m));
    m.system_profile = &ps2;
    EXPECT_TRUE(is_ps2_host(&m));
}

// --- Tab rows ---

struct Tabs : HeadlessImGui {
    // Each part has a colour of its own, so a test can find it by colour alone. Square corners
    // matter too: tab_boxes counts on four vertices per tab.
    QuiPlayerTabsLook look{0xFF101010u, 0xFF202020u, 0xFF303030u, 0xFF404040u, 0xFF505050u,
                           0xFF606060u, 0xFF707070u, 0xFF00FF00u, 0xFF0000FFu, 24.0f, 6.0f, 0.0f};
    const char *labels[10] = {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10"};
    int run(int count, int selected, int step, float width = 600, int max_per_row = 8, const bool *marks = nullptr,
            const QuiTabIcon *icons = nullptr) {
        // Starts at -1, which no test expects, so a frame that never ran its body cannot pass for
        // a selection of tab 0.
        int result = -1;
        frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(0, 100));
            result = qui_tab_rows("tabs", count, selected, labels, marks, width, look, max_per_row, step, icons);
        });
        return result;
    }
    // The tabs' rectangles (square corners: 4 vertices each), selected or not.
    std::vector<Box> tab_boxes() const {
        // Boxes come out in drawing order, which lets the tests use the tab number as the index.
        std::vector<Box> out;
        for (int i = 0; i + 3 < window_list->VtxBuffer.Size; ++i) {
            const ImU32 c = window_list->VtxBuffer[i].col;
            if (c != look.idle_fill && c != look.hovered_fill && c != look.selected_fill) continue;
            std::vector<ImVec2> quad;
            for (int k = 0; k < 4; ++k) quad.push_back(window_list->VtxBuffer[i + k].pos);
            out.push_back(box_of(quad));
            // Together with the loop's own increment this steps over the whole quad, so a tab is
            // not reported four times.
            i += 3;
        }
        return out;
    }
};

TEST_F(Tabs, AtMostEightTabsAndTheSelectionClamps) {
    // Ten tabs are cut to eight first and the selection is clamped after that, so 9 becomes 7 and
    // not 9.
    EXPECT_EQ(run(10, 9, 0), 7);
    EXPECT_EQ(tab_boxes().size(), 8u);
    EXPECT_EQ(run(10, 7, +1), 0);  // wraps within eight
    EXPECT_EQ(run(4, -3, 0), 0);
    EXPECT_EQ(run(4, 9, 0), 3);
    EXPECT_EQ(vertices_of(window_list, look.selected_fill).size(), 4u);
}

TEST_F(Tabs, StepWrapsAndMovesTheFocus) {
    ImGuiID first = 0;
    int result = -1;
    frame([&] {
        result = qui_tab_rows("tabs", 4, 3, labels, nullptr, 600, look, 8, +1, nullptr);
        // Rebuilds the id of the first tab from the strip's id, the tab's index and "##tab". It
        // must happen in the same window as the strip, since ImGui hashes ids on top of the
        // window's own, and it must follow any change to the strip's id scheme.
        ImGui::PushID("tabs");
        ImGui::PushID(0);
        first = ImGui::GetID("##tab");
        ImGui::PopID();
        ImGui::PopID();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GImGui->NavId, first);
    // Stepping back from the first tab wraps to the last.
    EXPECT_EQ(run(4, 0, -1), 3);
}

TEST_F(Tabs, NoTabsDrawNothing) {
    for (int count : {0, -2}) {
        // A selection and a step are passed on purpose: without tabs there is nothing to clamp to
        // or wrap around, and the result is 0.
        EXPECT_EQ(run(count, 2, 1), 0);
        EXPECT_EQ(window_list->VtxBuffer.Size, 0);
    }
}

TEST_F(Tabs, RowsWrapExactlyOneGapApart) {
    // "P1" + dot room + 16 needs 46 px: four do not fit in 150, two do.
    run(4, 0, 0, 150, 4);
    const std::vector<Box> b = tab_boxes();
    ASSERT_EQ(b.size(), 4u);
    // Four tabs would need 4 * 46 + 3 * 6 = 202 px, two need 98. Two share the row and stretch to
    // fill it, 72 px each.
    const float tab_w = (150 - 6) / 2.0f;
    EXPECT_FLOAT_EQ(b[0].width(), tab_w);
    EXPECT_FLOAT_EQ(b[0].min.y, b[1].min.y);
    EXPECT_FLOAT_EQ(b[1].min.x, b[0].max.x + 6);
    EXPECT_FLOAT_EQ(b[2].min.x, b[0].min.x);
    EXPECT_FLOAT_EQ(b[2].min.y, b[0].max.y + 6);
    EXPECT_FLOAT_EQ(b[3].min.y, b[2].min.y);
    run(4, 0, 0, 600, 4);
    EXPECT_FLOAT_EQ(tab_boxes()[3].min.y, tab_boxes()[0].min.y);  // room for four: one row
}

TEST_F(Tabs, IconsMarksAndLabelPlacement) {
    const bool marks[2] = {true, false};
    // Without marks and icons each tab still gets a dot, a hollow one. One true mark is enough to
    // bring in the filled colour.
    run(2, 0, 0, 600, 8, nullptr);
    EXPECT_TRUE(vertices_of(window_list, look.dot_filled).empty());
    EXPECT_FALSE(vertices_of(window_list, look.dot_hollow).empty());
    run(2, 0, 0, 600, 8, marks);
    EXPECT_FALSE(vertices_of(window_list, look.dot_filled).empty());

    // Icon 1 draws nothing beside the label and reserves no room for it, so the label alone is
    // centred in the 300 px tab.
    const QuiTabIcon none[1] = {1};
    run(1, 0, 0, 300, 8, nullptr, none);
    Box text = box_of(vertices_of(window_list, look.selected_label));
    EXPECT_NEAR((text.min.x + text.max.x) / 2, 150, 1.0);  // centred alone
    EXPECT_TRUE(vertices_of(window_list, look.dot_hollow).empty());

    const QuiTabIcon pad[1] = {2};
    run(1, 0, 0, 300, 8, nullptr, pad);
    text = box_of(vertices_of(window_list, look.selected_label));
    const Box glyph = box_of(vertices_of(window_list, look.dot_hollow));
    const float lw = ImGui::CalcTextSize("P1").x;
    // Glyph and label are centred as one block, with 22 px reserved for the glyph: for a 14 px
    // label the block starts at 132 and the text at 154.
    const float left = (300 - (lw + 22)) / 2;
    EXPECT_NEAR(glyph.min.x, left - 0.75f, 0.25);  // the outline's (-8, 3) corner, 1.5 px stroke
    EXPECT_NEAR(glyph.max.x, left + 16.75f, 0.25);
    EXPECT_NEAR(text.min.x, left + 22 + ImGui::GetFont()->FindGlyph('P')->X0, 1e-3);
}

TEST_F(Tabs, AClickReturnsItsTabDrawnSelectedFromTheNextFrame) {
    // The first run only tells where the second tab lies, so the click can be aimed at its centre.
    run(3, 0, 0, 300, 3);
    const Box second = tab_boxes()[1];
    const ImVec2 c((second.min.x + second.max.x) / 2, (second.min.y + second.max.y) / 2);
    int picked = 0;
    for (bool down : {false, true, false}) {
        mouse(c.x, c.y, down);
        const int r = run(3, 0, 0, 300, 3);
        // Tab 0 is passed as selected in each frame, so only the frame that reports the click
        // returns something else. It is kept here because a later frame would return 0 again.
        if (r != 0) picked = r;
    }
    EXPECT_EQ(picked, 1);
    // The strip draws the selection it was given, so after the click tab 0 is still the
    // highlighted one. The caller has to pass the result back in, as the next run does, for the
    // highlight to move.
    EXPECT_FLOAT_EQ(box_of(vertices_of(window_list, look.selected_fill)).min.x, tab_boxes()[0].min.x);
    run(3, picked, 0, 300, 3);
    EXPECT_FLOAT_EQ(box_of(vertices_of(window_list, look.selected_fill)).min.x, second.min.x);
}

}  // namespace
