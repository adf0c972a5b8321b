// The launcher's screenshot harness: opens the launcher window as the entry
// does, sets ImGui up as the frame loop does (SDL2 and OpenGL3 backends),
// builds the fonts with apply_scale from the system's font files, one colour
// sprite from the emoji renderer double and one sprite the double refuses,
// which the outline emoji font draws, and shows a glyph sheet (Latin-1,
// kana, kanji, dingbats, the colour sprite beside text, the outline sprite
// alone in pure green) until the window is closed. VIZ_FORCE_SCALE picks the scale. Prints
// "fonts_ms=%.1f scale=%.1f" (the first build's time) once shown.
//   launcher_glyph_sheet
#include <SDL.h>
#include <SDL_opengl.h>

#include <chrono>
#include <cstdio>
#include <utility>

#include "launcher/core/launcher_theme.h"
#include "launcher/screens/launcher_screens.h"
#include "tests/launcher/screens/emoji_double.h"
#include "ui/qarn_imgui_compat.h"

int main() {
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, "Glyph sheet", 760, 420)) return 1;
    LauncherTheme theme{};
    launcher_theme_for_game(&theme, "nes");
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    if (!qarn_imgui_gl_backends_init(p.window, p.gl_context)) return 1;
    const auto start = std::chrono::steady_clock::now();
    const qui::LauncherFontPaths fonts = qui::launcher_font_paths();
    const int sprite = qui::emoji_sprite_add("\xF0\x9F\x8E\xAE");
    const char *outlined = "\xF0\x9F\x98\x80";
    g_emoji_double.fail_key = outlined;
    qui::g_emoji_renderer.outline = qarn_emoji_render_outline;
    const int outline_sprite = qui::emoji_sprite_add(outlined);
    launcher_platform_refresh_metrics(&p);
    qui::apply_scale(theme, p.ui_scale, fonts.text.c_str(), fonts.cjk.c_str(), fonts.symbol.c_str(),
                     fonts.emoji.c_str(), fonts.extra_symbol.c_str());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("fonts_ms=%.1f scale=%.1f\n", ms, p.ui_scale);
    std::fflush(stdout);
    char sprite_text[8] = {}, outline_text[8] = {};
    for (auto [index, text] : {std::pair{sprite, sprite_text}, std::pair{outline_sprite, outline_text}}) {
        const unsigned cp = qui::g_emoji_sprites[index].codepoint;
        text[0] = static_cast<char>(0xE0 | (cp >> 12));
        text[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        text[2] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    std::printf("outline_sprite=%d\n", qui::g_emoji_sprites[outline_sprite].rendered ? 1 : 0);
    std::fflush(stdout);
    qui::LauncherRouter router{};
    router.platform = &p;
    for (bool quit = false; !quit;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            quit = quit || e.type == SDL_QUIT;
            qui::route_event(router, e);
        }
        launcher_platform_refresh_metrics(&p);
        qarn_imgui_gl_renderer_new_frame();
        qarn_imgui_gl_platform_new_frame();
        qui::apply_logical_display(p, router);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("sheet", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("Latin-1: \xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C \xC3\xA0\xC3\xA9\xC3\xAE\xC3\xB5"
                               "\xC3\xBC \xC3\x9F \xC3\xB1 \xC3\xA7 \xC2\xBF\xC2\xA1 \xC2\xAB\xC2\xBB \xC2\xA9 "
                               "\xE2\x80\x94 \xE2\x80\xA6");
        ImGui::TextUnformatted("Kana: \xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A "
                               "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A");
        ImGui::TextUnformatted("Kanji: \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE6\xBC\xA2\xE5\xAD\x97");
        ImGui::TextUnformatted("Dingbats: \xE2\x9C\x94 \xE2\x9C\x96 \xE2\x98\x85 \xE2\x98\x82 \xE2\x9E\x9C "
                               "\xE2\x98\xBA \xE2\x86\x90 \xE2\x96\xB2");
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
        ImGui::Text("Sprite: [%s] as tall as Text", sprite_text);
        ImGui::PopStyleColor();
        ImGui::TextUnformatted("Outline:");
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 255, 0, 255));
        ImGui::Text("%s %s %s", outline_text, outline_text, outline_text);
        ImGui::PopStyleColor();
        ImGui::End();
        ImGui::Render();
        qui::route_frame_drawn(router);
        glViewport(0, 0, p.drawable_w, p.drawable_h);
        glClearColor(theme.background.r, theme.background.g, theme.background.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        qarn_imgui_gl_render(ImGui::GetDrawData());
        launcher_platform_present(&p);
        SDL_Delay(16);
    }
    qarn_imgui_gl_backends_shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&p);
    return 0;
}
