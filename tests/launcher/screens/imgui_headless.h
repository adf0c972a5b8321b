// A headless ImGui context for the launcher screens' drawing tests: ImGui's
// built-in font in a built atlas, an 800 x 600 display, 60 frames a second,
// anti-aliasing off (so every shape is plain triangles with exact corners),
// an injected mouse, and no backend. The NES theme is the running theme.
// frame() draws one frame inside a full-display window without padding; its
// draw lists stay readable until the next frame.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "launcher/screens/launcher_screens.h"
#include "ui/qarn_imgui_compat.h"

struct HeadlessImGui : ::testing::Test {
    LauncherTheme theme{};
    ImDrawList *window_list = nullptr;
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char *pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::GetStyle().AntiAliasedLines = ImGui::GetStyle().AntiAliasedFill = false;
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
        mouse(-FLT_MAX, -FLT_MAX);
        launcher_theme_for_game(&theme, "nes");
        qui::g_th = &theme;
    }
    void TearDown() override {
        qui::g_th = nullptr;
        ImGui::DestroyContext();
    }
    static void mouse(float x, float y, bool down = false) {
        ImGui::GetIO().MousePos = ImVec2(x, y);
        ImGui::GetIO().MouseDown[0] = down;
    }
    // One frame with `body` in the window at (0, 0); returns the window's list.
    ImDrawList *frame(const std::function<void()> &body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("sheet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::PopStyleVar();
        window_list = ImGui::GetWindowDrawList();
        body();
        ImGui::End();
        ImGui::Render();
        return window_list;
    }
};

// Vertices of one packed colour in a draw list.
inline std::vector<ImVec2> vertices_of(const ImDrawList *list, ImU32 col) {
    std::vector<ImVec2> out;
    for (const ImDrawVert &v : list->VtxBuffer)
        if (v.col == col) out.push_back(v.pos);
    return out;
}
struct Box {
    ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
    bool empty() const { return min.x > max.x; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};
inline Box box_of(const std::vector<ImVec2> &points) {
    Box b;
    for (const ImVec2 &p : points) {
        b.min = ImVec2(ImMin(b.min.x, p.x), ImMin(b.min.y, p.y));
        b.max = ImVec2(ImMax(b.max.x, p.x), ImMax(b.max.y, p.y));
    }
    return b;
}
inline ImU32 packed(const VizColor &c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }
inline ImU32 packed_alpha(const VizColor &c, float a) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, a));
}

// The characters a draw list shows, in drawing order, read back from the
// glyph quads of the current font (blanks draw nothing, so none appear).
inline std::string drawn_glyphs(const ImDrawList *list) {
    const ImFont *font = ImGui::GetFont();
    std::string out;
    const ImVector<ImDrawVert> &v = list->VtxBuffer;
    for (int i = 0; i + 2 < v.Size; ++i) {
        for (const ImFontGlyph &g : font->Glyphs) {
            if (g.Codepoint >= 128 || !g.Visible || v[i].uv.x != g.U0 || v[i].uv.y != g.V0 || v[i + 1].uv.x != g.U1 ||
                v[i + 1].uv.y != g.V0 || v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1)
                continue;
            out += static_cast<char>(g.Codepoint);
            i += 3;
            break;
        }
    }
    return out;
}
// Whether the list shows `text` (compared without its blanks).
inline bool shows_text(const ImDrawList *list, const std::string &text) {
    std::string want;
    for (char c : text)
        if (c != ' ') want += c;
    return drawn_glyphs(list).find(want) != std::string::npos;
}
// Where a draw list shows `text` (blanks skipped): the top-left corner of its
// first glyph (of its last showing when `last`), or (-1, -1) when it is not
// shown.
inline ImVec2 text_at(const ImDrawList *list, const std::string &text, bool last = false) {
    const ImFont *font = ImGui::GetFont();
    std::string want, seen;
    for (char c : text)
        if (c != ' ') want += c;
    std::vector<ImVec2> at;
    const ImVector<ImDrawVert> &v = list->VtxBuffer;
    for (int i = 0; i + 2 < v.Size; ++i) {
        for (const ImFontGlyph &g : font->Glyphs) {
            if (g.Codepoint >= 128 || !g.Visible || v[i].uv.x != g.U0 || v[i].uv.y != g.V0 || v[i + 1].uv.x != g.U1 ||
                v[i + 1].uv.y != g.V0 || v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1)
                continue;
            seen += static_cast<char>(g.Codepoint);
            at.push_back(v[i].pos);
            i += 3;
            break;
        }
    }
    const size_t found = last ? seen.rfind(want) : seen.find(want);
    return found == std::string::npos || want.empty() ? ImVec2(-1, -1) : at[found];
}
