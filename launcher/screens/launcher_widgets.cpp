// The widget kit every launcher screen draws with. Geometry is fixed (other
// screens line up against it): positions are screen coordinates from the
// cursor, h is the text line height, theme colours are taken as they are
// (no style alpha). Texts measured for eliding are cut only between UTF-8
// characters, so what is shown is always valid UTF-8.
#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/core/launcher_profiles.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

// Each widget reads the cursor's screen position, paints its shapes into the current window's draw
// list at absolute coordinates, then submits an item of the painted size (an invisible button, a
// dummy or an image) so that the layout moves on. Painting alone would take no room, and the next
// widget would land on top. Theme colours pass through the small conversion helpers, and both
// eliding routines share one cutter that respects character boundaries. The button, the tracked
// heading and the box art read g_th without a check, so a theme must be set before they are
// called.
const char *(*g_kv_translate)(const char *text) = launcher_i18n_text;

namespace {

// The conversion reads the colour alone, so the dimming of a BeginDisabled block does not reach
// anything painted with it; neon_cta therefore picks its own disabled colours.
ImU32 u32(const VizColor &c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }
ImU32 u32a(const VizColor &c, float a) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, a)); }
ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

ImTextureID tex_id(const LauncherTexture &t) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}
// The size tests also protect the fitting code below, which divides by width and height.
bool usable(const LauncherTexture &t) { return t.id != 0 && t.width > 0 && t.height > 0; }

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The longest prefix of text[0..n) of at most `cap` bytes ending between
// characters.
size_t boundary_prefix(const char *text, size_t n, size_t cap) {
    // Past this return n is greater than cap, so text[cap] is still inside the text. With the
    // bytes 61 C3 A9 and cap 2, text[2] is a continuation byte, k steps back to 1, and only the
    // first letter is kept.
    if (n <= cap) return n;
    size_t k = cap;
    while (k > 0 && continuation(static_cast<unsigned char>(text[k]))) --k;
    return k;
}

// One byte of out is kept back for the terminator. The copy is a memcpy, so out must not overlap
// text.
void copy_cut(const char *text, size_t n, char *out, size_t out_size) {
    if (out_size == 0) return;
    const size_t k = boundary_prefix(text, n, out_size - 1);
    std::memcpy(out, text, k);
    out[k] = '\0';
}

}  // namespace

bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon) {
    const LauncherTheme &t = *g_th;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    const float r = t.radius;
    // The disabled scope opened here must be closed by the matching EndDisabled near the end, so
    // there can be no early return between them.
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id, size);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (enabled) {
        const float k = hovered ? 0.16f : 0.1f;
        // The glow is six stacked rectangles, largest first, reaching 12 px down to 2 px outside
        // the button. Alpha grows inward: with k = 0.1 the outermost layer has 0.1 / 6 of the
        // accent's alpha and the innermost the full 0.1, and the overlaps add up towards the edge.
        // The glow lies outside the item's rectangle, so the layout reserves no room for it.
        for (int n = 6; n >= 1; --n) {
            const float g = 2.0f * static_cast<float>(n);
            dl->AddRectFilled(ImVec2(p0.x - g, p0.y - g), ImVec2(p1.x + g, p1.y + g),
                              u32a(t.accent, t.accent.a * static_cast<float>(7 - n) * k / 6.0f), r + g);
        }
    }
    const ImU32 top = u32(enabled ? t.accent : t.panel_hovered);
    const ImU32 bottom = u32(enabled ? t.accent_dim : t.panel);
    dl->AddRectFilled(p0, p1, bottom, r);
    dl->PushClipRect(p0, p1, true);
    dl->AddRectFilledMultiColor(p0, p1, top, top, bottom, bottom);
    dl->PopClipRect();
    const ImU32 border = enabled ? u32a(t.accent, t.accent.a * (hovered ? 0.9f : 0.5f)) : u32(t.border);
    dl->AddRect(p0, p1, border, r, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(p0.x - 2, p0.y - 2), ImVec2(p1.x + 2, p1.y + 2), u32(t.focus_ring), r + 2, 0,
                    t.focus_ring_width);
    const ImU32 ink = u32(enabled ? t.accent_text : t.text_muted);
    const float w = ImGui::CalcTextSize(label).x;
    const float h = ImGui::GetTextLineHeight();
    // The triangle is 11 px wide with a 10 px gap after it, hence 21. In a 200 px button with a 79
    // px label the content is 100 px wide, so the triangle starts 50 px in and the text 71 px in.
    const float left = p0.x + (size.x - (play_icon ? w + 21.0f : w)) / 2.0f;
    const float cy = p0.y + size.y / 2.0f;
    if (play_icon)
        dl->AddTriangleFilled(ImVec2(left, cy - 6.05f), ImVec2(left, cy + 6.05f), ImVec2(left + 11.0f, cy), ink);
    dl->AddText(ImVec2(play_icon ? left + 21.0f : left, cy - h / 2.0f), ink, label);
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

void state_mark(bool ok, const LauncherTheme &theme, const VizColor *cross_color) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    const float x = p.x, cy = p.y + h / 2.0f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImU32 c = u32(theme.good);
        // Mark points are fractions of the line height, so the tick scales with the font. At h =
        // 20 it runs from 3.2 px through its low point at 8 px, 5.2 px below the middle, up to
        // 16.8 px.
        const ImVec2 mid(x + 0.4f * h, cy + 0.26f * h);
        dl->AddLine(ImVec2(x + 0.16f * h, cy), mid, c, 2.0f);
        dl->AddLine(mid, ImVec2(x + 0.84f * h, cy - 0.26f * h), c, 2.0f);
    } else {
        const ImU32 c = u32(cross_color ? *cross_color : theme.warn);
        dl->AddLine(ImVec2(x + 0.22f * h, cy - 0.24f * h), ImVec2(x + 0.78f * h, cy + 0.24f * h), c, 2.0f);
        dl->AddLine(ImVec2(x + 0.78f * h, cy - 0.24f * h), ImVec2(x + 0.22f * h, cy + 0.24f * h), c, 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

void kv_row(const char *key, const char *value, const LauncherTheme &theme, bool show_mark, bool ok,
            const VizColor *cross_color) {
    // The caller must already have a table open with at least three columns. The third cell is
    // entered even without a mark and then simply stays empty.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::PushStyleColor(ImGuiCol_Text, v4(theme.text_muted));
    ImGui::TextUnformatted(g_kv_translate(key));
    ImGui::PopStyleColor();
    ImGui::TableSetColumnIndex(1);
    // Unlike the key, the value is shown untranslated, and percent signs in it are not treated as
    // formatting.
    ImGui::TextUnformatted(value ? value : "");
    ImGui::TableSetColumnIndex(2);
    if (show_mark) state_mark(ok, theme, cross_color);
}

void eyebrow_tracked(const char *text) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    const ImU32 c = u32(g_th->accent2);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), c, 1.5f);
    float x = p.x + 10.0f;
    for (const char *s = text ? text : ""; *s; ++s) {
        dl->AddText(ImVec2(x, p.y), c, s, s + 1);
        x += ImGui::CalcTextSize(s, s + 1).x + 2.2f;
    }
    // The reserved width includes the 10 px before the text and the gap after the last byte: three
    // 8 px letters take 10 + 3 * 10.2 = 40.6 px, and an empty or null text takes 10.
    ImGui::Dummy(ImVec2(x - p.x, h));
    ImGui::Spacing();
}

void draw_dot(bool on, VizColor on_color, VizColor off_color) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 c(p.x + 5.0f, p.y + h / 2.0f);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (on)
        dl->AddCircleFilled(c, 5.0f, u32(on_color));
    else
        dl->AddCircle(c, 5.0f, u32(off_color), 0, 1.5f);
    ImGui::Dummy(ImVec2(10.0f, h));
    // The line is left open, so the caller's next item lands 18 px right of the dot's start.
    ImGui::SameLine(0, 8.0f);
}

void begin_container(const char *id, ImVec2 size, int child_flags, int window_flags) {
    // The child's background colour is taken when the child begins, so the colour is popped
    // straight after and children nested inside keep the normal one.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (child_flags & kQarnChildAutoResizeY)
        qarn_imgui_begin_child_auto_y(id, size.x, false, window_flags);
    else
        ImGui::BeginChild(id, size, false, window_flags);
    ImGui::PopStyleColor();
}

void end_container(int child_flags) {
    // The flags must be those given to begin_container, because each way of opening has its own
    // closing call. BeginChild's result is dropped there, so this call is due even when the child
    // is not visible.
    if (child_flags & kQarnChildAutoResizeY)
        qarn_imgui_end_child_auto_y();
    else
        ImGui::EndChild();
}

void elide_left(const char *text, float max_width, char *out, size_t out_size) {
    if (!out || out_size == 0) return;
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const char *s = text ? text : "";
    const size_t n = std::strlen(s);
    if (ImGui::CalcTextSize(s, s + n).x <= max_width) return copy_cut(s, n, out, out_size);
    char form[3 + 319 + 1];
    std::memcpy(form, kEllipsis, 3);
    // Each step drops one more character from the front, so the first form that fits holds the
    // longest tail. With 8 px per character and 32 px of room, "abcdef" fails at k = 1 and 2 and
    // gives the ellipsis plus "def" at k = 3.
    for (size_t k = 1; k + 1 <= n; ++k) {
        if (continuation(static_cast<unsigned char>(s[k]))) continue;
        // The 319-byte limit keeps the copy within form, after the three ellipsis bytes.
        const size_t tail = boundary_prefix(s + k, n - k, 319);
        std::memcpy(form + 3, s + k, tail);
        if (ImGui::CalcTextSize(form, form + 3 + tail).x <= max_width) return copy_cut(form, 3 + tail, out, out_size);
    }
    // Nothing fitted, so the ellipsis stands alone even if it is wider than max_width. With
    // out_size below 4 it is not split and out becomes empty.
    copy_cut(kEllipsis, 3, out, out_size);
}

void elide_right(const char *text, float max_width, char *out, size_t out_size) {
    if (!out || out_size == 0) return;
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const char *s = text ? text : "";
    const size_t n = std::strlen(s);
    if (max_width <= 0 || ImGui::CalcTextSize(s, s + n).x <= max_width) return copy_cut(s, n, out, out_size);
    char form[319 + 3 + 1];
    // Goes from the longest prefix down, so the first fit is the longest. When k equals n, s[k] is
    // the terminator, which is not a continuation byte. Stopping at 1 keeps the unsigned k from
    // wrapping.
    for (size_t k = boundary_prefix(s, n, std::min<size_t>(n, 319)); k >= 1; --k) {
        if (continuation(static_cast<unsigned char>(s[k]))) continue;
        std::memcpy(form, s, k);
        std::memcpy(form + k, kEllipsis, 3);
        if (ImGui::CalcTextSize(form, form + k + 3).x <= max_width) return copy_cut(form, k + 3, out, out_size);
    }
    copy_cut(kEllipsis, 3, out, out_size);
}

void image_fit(const LauncherTexture &texture, float box_w, float box_h) {
    if (!usable(texture)) {
        ImGui::Dummy(ImVec2(box_w, box_h));
        return;
    }
    const float w = static_cast<float>(texture.width), h = static_cast<float>(texture.height);
    // The smaller ratio keeps the whole picture inside the box: 640 x 480 in a 320 x 320 box gives
    // 0.5, so 320 x 240. Small pictures are enlarged in the same way.
    const float s = std::min(box_w / w, box_h / h);
    ImGui::Image(tex_id(texture), ImVec2(w * s, h * s), ImVec2(0, 0), ImVec2(1, 1));
}

void image_fit_centered(const LauncherTexture &texture, float box_w, float box_h, float avail_w) {
    float drawn = box_w;
    if (usable(texture)) {
        const float w = static_cast<float>(texture.width), h = static_cast<float>(texture.height);
        // Must stay the same formula as in image_fit, or the picture would be centred for a width
        // it is not drawn at.
        drawn = w * std::min(box_w / w, box_h / h);
    }
    const float shift = (avail_w - drawn) / 2.0f;
    if (shift > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
    image_fit(texture, box_w, box_h);
}

void hero_boxart_centered(const LauncherTexture &texture, float height, float avail_w) {
    const LauncherTheme &t = *g_th;
    const float H = height, A = avail_w;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (usable(texture)) {
        const float w = static_cast<float>(texture.width), h = static_cast<float>(texture.height);
        // F is the width the art has at full height. For 600 x 800 art at height 300 it is 225;
        // with only 180 px available the width decides instead and the art becomes 180 x 240.
        const float F = H / h * w;
        const ImVec2 size = A < F ? ImVec2(A, A / w * h) : ImVec2(F, H);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (A - size.x) / 2.0f);
        // Read after the cursor was shifted, so that the picture, its outline and the dummy share
        // one rectangle.
        const ImVec2 p0 = ImGui::GetCursorScreenPos(), p1(p0.x + size.x, p0.y + size.y);
        dl->AddImageRounded(tex_id(texture), p0, p1, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(p0, p1, u32(t.border), 4.0f, 0, 1.0f);
        ImGui::Dummy(size);
        return;
    }
    // The fallback card keeps the full height and takes 0.72 of it as width, unless less is
    // available; everything drawn on it is a fraction of that width.
    const float W = std::min(A, 0.72f * H);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (A - W) / 2.0f);
    const ImVec2 p0 = ImGui::GetCursorScreenPos(), p1(p0.x + W, p0.y + H);
    dl->AddRectFilled(p0, p1, u32(t.panel_hovered), 6.0f);
    dl->AddRect(p0, p1, u32(t.border), 6.0f, 0, 1.0f);
    const ImVec2 m(0.52f * W, 0.5408f * W);
    const ImVec2 q0(p0.x + (W - m.x) / 2.0f, p0.y + (H - m.y) / 2.0f), q1(q0.x + m.x, q0.y + m.y);
    dl->AddRectFilled(q0, q1, u32(t.accent_dim), 0.1f * m.x);
    for (int i = 0; i < 3; ++i) {
        // The three tabs start at 0.2, 0.44 and 0.68 of the body's width and are 0.12 wide, which
        // leaves 0.2 free on both sides.
        const float x = q0.x + (0.2f + 0.24f * static_cast<float>(i)) * m.x;
        dl->AddRectFilled(ImVec2(x, q0.y - 0.05f * m.y), ImVec2(x + 0.12f * m.x, q0.y + 0.1f * m.y), u32(t.accent),
                          0.03f * m.x);
    }
    dl->AddRectFilled(ImVec2(q0.x + 0.16f * m.x, q0.y + 0.3f * m.y), ImVec2(q1.x - 0.16f * m.x, q1.y - 0.16f * m.y),
                      u32(t.panel), 0.04f * m.x);
    ImGui::Dummy(ImVec2(W, H));
}

bool is_ps2_host(const LauncherModel *model) {
    return model && model->system_profile && model->system_profile->profile_id &&
           std::strcmp(model->system_profile->profile_id, "ps2") == 0;
}

}  // namespace qui
