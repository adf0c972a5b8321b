// Probes of popup windows in the headless ImGui context (imgui_headless.h):
// whether a popup was drawn this frame, the text its draw list shows, where
// a text's glyphs sit (to hover or click it with the injected mouse), and
// whether a label is drawn in the disabled style. Texts are compared without
// blanks and without non-ASCII bytes (the built-in font has no glyphs there).
#pragma once

#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/launcher/screens/imgui_headless.h"

struct DrawnGlyph {
    char c;
    ImVec2 min, max;
    ImU32 col;
};

inline std::vector<DrawnGlyph> glyphs_of(const ImDrawList *list) {
    std::vector<DrawnGlyph> out;
    const ImFont *font = ImGui::GetFont();
    const ImVector<ImDrawVert> &v = list->VtxBuffer;
    for (int i = 0; i + 2 < v.Size; ++i) {
        for (const ImFontGlyph &g : font->Glyphs) {
            if (g.Codepoint >= 128 || !g.Visible || v[i].uv.x != g.U0 || v[i].uv.y != g.V0 ||
                v[i + 1].uv.x != g.U1 || v[i + 1].uv.y != g.V0 || v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1)
                continue;
            out.push_back({static_cast<char>(g.Codepoint), v[i].pos, v[i + 2].pos, v[i].col});
            i += 3;
            break;
        }
    }
    return out;
}

inline std::string probe_key(const std::string &text) {
    std::string out;
    for (unsigned char c : text)
        if (c != ' ' && c != '\n' && c < 128) out += static_cast<char>(c);
    return out;
}

inline ImGuiWindow *popup_window(const char *name) { return ImGui::FindWindowByName(name); }
inline bool popup_shown(const char *name) {
    ImGuiWindow *w = popup_window(name);
    return w && w->Active;
}
inline bool popup_shows(const char *name, const std::string &text) {
    ImGuiWindow *w = popup_window(name);
    return w && w->Active && drawn_glyphs(w->DrawList).find(probe_key(text)) != std::string::npos;
}
inline bool tooltip_shows(const std::string &text) { return popup_shows("##Tooltip_00", text); }

// The first glyph of the nth showing of text in the popup; false when absent.
inline bool find_text(const char *popup, const std::string &text, int nth, DrawnGlyph *out) {
    ImGuiWindow *w = popup_window(popup);
    if (!w || !w->Active) return false;
    const std::vector<DrawnGlyph> g = glyphs_of(w->DrawList);
    std::string all;
    for (const DrawnGlyph &d : g) all += d.c;
    const std::string key = probe_key(text);
    size_t at = all.find(key);
    for (int i = 0; i < nth && at != std::string::npos; ++i) at = all.find(key, at + 1);
    if (at == std::string::npos) return false;
    *out = g[at];
    return true;
}

// Moves the mouse over the text and draws one frame.
inline bool hover_text(const char *popup, const std::string &text, const std::function<void()> &frame,
                       int nth = 0) {
    DrawnGlyph d;
    if (!find_text(popup, text, nth, &d)) return false;
    HeadlessImGui::mouse((d.min.x + d.max.x) / 2, (d.min.y + d.max.y) / 2);
    frame();
    return true;
}

// Hovers, presses and releases the mouse on the text (three frames).
inline bool click_text(const char *popup, const std::string &text, const std::function<void()> &frame,
                       int nth = 0) {
    DrawnGlyph d;
    if (!find_text(popup, text, nth, &d)) return false;
    const float x = (d.min.x + d.max.x) / 2, y = (d.min.y + d.max.y) / 2;
    HeadlessImGui::mouse(x, y);
    frame();
    HeadlessImGui::mouse(x, y, true);
    frame();
    HeadlessImGui::mouse(x, y, false);
    frame();
    return true;
}

// Whether the label is drawn at full opacity (not in the disabled style).
inline bool item_enabled(const char *popup, const std::string &label, int nth = 0) {
    DrawnGlyph d;
    if (!find_text(popup, label, nth, &d)) return false;
    return ((d.col >> IM_COL32_A_SHIFT) & 0xFF) == 0xFF;
}
