// The launcher's backdrop behind every window, in the running theme's
// colours: a two-part vertical gradient with a faint accent glow along the
// top, the theme's animated line pattern (waves or spiral), and CRT
// scanlines over everything when the theme asks. The "ps2" theme draws its
// start-up scene instead. Stateless: the animation follows ImGui's time.
#include <algorithm>
#include <cmath>

#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

// The given alpha replaces the colour's own, which is why callers that want to keep it multiply it
// in. GetColorU32 also applies the global style alpha.
ImU32 styled(const VizColor &c, float a) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, a)); }

void draw_waves(ImDrawList *dl, ImVec2 pos, ImVec2 size, float t) {
    for (int i = 0; i < 4; ++i) {
        // The top byte is the alpha: 48 for the first line, then 40, 32 and 24, so later lines are
        // fainter as well as thinner. The colour is fixed and does not pass through styled.
        const ImU32 col = 0x30F2D29Bu - (static_cast<ImU32>(8 * i) << 24);
        const float fi = static_cast<float>(i);
        auto point = [&](int j) {
            const float f = static_cast<float>(j) / 96.0f;
            return ImVec2(pos.x + f * size.x,
                          pos.y + size.y * (0.48f + 0.028f * fi + 0.085f * std::sin(5.4f * f + 0.16f * t + 0.35f * fi)));
        };
        ImVec2 prev = point(0);
        for (int j = 1; j <= 96; ++j) {
            const ImVec2 cur = point(j);
            dl->AddLine(prev, cur, col, 14.0f - 2.0f * fi);
            prev = cur;
        }
    }
}

void draw_spiral(ImDrawList *dl, ImVec2 pos, ImVec2 size, float t, const VizColor &accent) {
    const ImVec2 c(pos.x + 0.81f * size.x, pos.y + 0.47f * size.y);
    const float R = 0.43f * std::min(size.x, size.y);
    const float phi = 0.035f * t;
    for (int j = 0; j < 3; ++j) {
        const float fj = static_cast<float>(j);
        const ImU32 col = styled(accent, (0.045f - 0.011f * fj) * accent.a);
        auto point = [&](float angle, float radius) {
            return ImVec2(c.x + std::cos(angle) * radius, c.y + std::sin(angle) * radius);
        };
        ImVec2 prev = point(phi + 0.12f * fj, 0.05f * R);
        for (int i = 1; i <= 160; ++i) {
            const float f = static_cast<float>(i) / 160.0f;
            // The angle runs through 13.4 radians, a little over two turns, while the radius grows
            // evenly from 5% of R to all of it. Halfway along, the radius is 0.525 R.
            const ImVec2 cur = point(13.4f * f + phi + 0.12f * fj, (0.05f + 0.95f * f) * R);
            dl->AddLine(prev, cur, col, 10.0f - 2.0f * fj);
            prev = cur;
        }
    }
}

}  // namespace

void draw_crt_background(ImVec2 pos, ImVec2 size) {
    if (!g_th) return;
    const LauncherTheme &th = *g_th;
    const float t = static_cast<float>(ImGui::GetTime());
    ImDrawList *bg = ImGui::GetBackgroundDrawList();
    if (th.backdrop_style == 1) {
        draw_ps2_startup_background(bg, pos, size, t);
        return;
    }
    const float W = size.x, H = size.y;
    const ImU32 top = styled(th.background, th.background.a), mid = styled(th.background2, th.background2.a);
    // Corner colours go clockwise from the top left, so equal pairs give a purely vertical blend.
    // Both rectangles use mid at 42% of the height, which hides the seam.
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + W, pos.y + 0.42f * H), top, top, mid, mid);
    bg->AddRectFilledMultiColor(ImVec2(pos.x, pos.y + 0.42f * H), ImVec2(pos.x + W, pos.y + H), mid, mid, top, top);
    // The clear end keeps the accent's colour at zero alpha, so the glow fades out without
    // shifting towards black.
    const ImU32 glow = styled(th.accent, 0.1f * th.accent.a), clear = styled(th.accent, 0.0f);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + W, pos.y + 90.0f), glow, glow, clear, clear);
    if (th.backdrop_style == 2) draw_waves(bg, pos, size, t);
    if (th.backdrop_style == 3) draw_spiral(bg, pos, size, t, th.accent);
    if (th.crt_overlay == 0) return;
    // The foreground list is drawn above all windows, so the scanlines cover the interface too. A
    // height of 9 gives three lines, at 0, 3 and 6.
    ImDrawList *fg = ImGui::GetForegroundDrawList();
    const ImU32 line = styled(th.overlay, th.overlay.a);
    for (int i = 0; pos.y + 3.0f * static_cast<float>(i) < pos.y + H; ++i) {
        const float y = pos.y + 3.0f * static_cast<float>(i);
        fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + W, y), line, 1.0f);
    }
}

}  // namespace qui
