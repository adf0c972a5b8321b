// The theme at a UI scale: the font atlas (text font with the Japanese and
// symbol fonts merged, then an extra symbol font for the symbols those lack,
// one glyph per emoji sprite), the renderer's font texture and the style.
// The UI scale only raises the rasterization density: sizes stay logical.
// A sprite is the colour emoji, else the outline emoji font's glyph in white
// for the text colour to tint. Sprites are re-rendered only when the pixel
// size or the outline font changes; the store only grows (at most 1024
// sprites) and its pixel buffers stay within 8,388,607 bytes before each new
// render.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/screens/launcher_screens.h"
#include "ui/qarn_font_files.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

int g_emoji_px = 0;
uint64_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;
EmojiRenderer g_emoji_renderer = {qarn_emoji_render, qarn_emoji_free, qarn_emoji_render_outline};
std::string g_emoji_outline_font;

namespace {

bool s_logged = false;

const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

bool opens(const char *path) {
    if (!path || !*path) return false;
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

ImFontConfig font_config(float size, float scale) {
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    cfg.SizePixels = qarn_imgui_font_raster_size(size, scale);
    return cfg;
}

ImVec4 col(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

void render_sprites(int px) {
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite &s : g_emoji_sprites) {
        std::vector<uint8_t>().swap(s.pixels);
        s.rendered = false;
        s.width = s.height = 0;
        if (g_emoji_sprite_bytes > kEmojiByteBudget) continue;
        emoji_sprite_render(s, px);
    }
}

// Takes a rendered image into the sprite and releases it; false for an
// empty image.
bool take_image(EmojiSprite &s, QarnEmojiImage *image) {
    const bool ok = image->pixels && image->width > 0 && image->height > 0;
    if (ok) {
        const size_t n = static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4;
        s.pixels.assign(image->pixels, image->pixels + n);
        s.width = image->width;
        s.height = image->height;
        s.rendered = true;
        g_emoji_sprite_bytes += n;
    }
    g_emoji_renderer.release(image);
    return ok;
}

// Copies each packed sprite's pixels into its rectangle of the RGBA32 atlas.
void colour_glyphs(ImFontAtlas *atlas) {
    bool any = false;
    for (const EmojiSprite &s : g_emoji_sprites) any = any || (s.rendered && s.rect >= 0);
    if (!any) return;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    if (!pixels) return;
    for (const EmojiSprite &s : g_emoji_sprites) {
        if (!s.rendered || s.rect < 0) continue;
        const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(s.rect);
        if (!r->IsPacked()) continue;
        const int rows = std::min<int>(s.height, r->Height), cols = std::min<int>(r->Width, s.width);
        for (int i = 0; i < rows; ++i)
            std::memcpy(pixels + (static_cast<size_t>(r->Y + i) * w + r->X) * 4,
                        s.pixels.data() + static_cast<size_t>(i) * s.width * 4, static_cast<size_t>(cols) * 4);
    }
}

void apply_style(const LauncherTheme &t) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(t.space_lg, t.space_lg);
    style.WindowRounding = style.ChildRounding = t.radius_large;
    style.ChildBorderSize = style.FrameBorderSize = 1.0f;
    style.FramePadding = style.ItemSpacing = ImVec2(t.space_md, t.space_sm);
    style.FrameRounding = style.GrabRounding = t.radius;
    ImVec4 *c = style.Colors;
    c[ImGuiCol_Text] = col(t.text);
    c[ImGuiCol_TextDisabled] = col(t.text_muted);
    c[ImGuiCol_WindowBg] = col(t.background);
    for (ImGuiCol i : {ImGuiCol_ChildBg, ImGuiCol_PopupBg, ImGuiCol_ScrollbarBg}) c[i] = col(t.panel);
    for (ImGuiCol i : {ImGuiCol_Border, ImGuiCol_ScrollbarGrab, ImGuiCol_Separator}) c[i] = col(t.border);
    for (ImGuiCol i : {ImGuiCol_FrameBg, ImGuiCol_Button}) c[i] = col(t.control);
    for (ImGuiCol i : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_Header,
                       ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered})
        c[i] = col(t.control_hovered);
    for (ImGuiCol i : {ImGuiCol_CheckMark, ImGuiCol_ButtonActive, ImGuiCol_HeaderActive}) c[i] = col(t.accent);
    qarn_imgui_text_link_color() = col(t.accent2);
    c[kQarnColNavCursor] = col(t.focus_ring);
    ImGui::GetStyle() = style;
}

}  // namespace

bool emoji_sprite_render(EmojiSprite &s, int px) {
    const int len = static_cast<int>(s.key.size());
    QarnEmojiImage image{};
    if (g_emoji_renderer.render(s.key.data(), len, px, &image) && take_image(s, &image)) return true;
    if (!g_emoji_renderer.outline || g_emoji_outline_font.empty()) return false;
    image = QarnEmojiImage{};
    return g_emoji_renderer.outline(g_emoji_outline_font.c_str(), s.key.data(), len, px, &image) &&
           take_image(s, &image);
}

int emoji_sprite_add(const std::string &key) {
    if (key.empty()) return -1;
    const auto it = g_emoji_lookup.find(key);
    if (it != g_emoji_lookup.end()) return it->second;
    if (static_cast<int>(g_emoji_sprites.size()) >= kEmojiSpriteCap) return -1;
    const int index = static_cast<int>(g_emoji_sprites.size());
    g_emoji_sprites.push_back({key, kQarnSpriteCodepointBase + static_cast<uint32_t>(index), 0, 0, {}, false, -1});
    g_emoji_lookup.emplace(key, index);
    return index;
}

void apply_scale(const LauncherTheme &theme, float scale, const char *text_font, const char *cjk_font,
                 const char *symbol_font, const char *emoji_font, const char *extra_symbol_font) {
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    if (!(scale > 0)) scale = 1.0f;
    const float size = theme.font_size;
    ImFontConfig cfg = font_config(size, scale);
    ImFont *font = nullptr;
    if (text_font && *text_font && opens(text_font))
        font = atlas->AddFontFromFileTTF(text_font, cfg.SizePixels, &cfg, kRanges);
    if (!font) {
        ImFontConfig fallback = font_config(size, scale);
        font = atlas->AddFontDefault(&fallback);
    }
    if (opens(cjk_font)) {
        ImFontConfig merge = font_config(size, scale);
        merge.MergeMode = true;
        atlas->AddFontFromFileTTF(cjk_font, merge.SizePixels, &merge, atlas->GetGlyphRangesJapanese());
    }
    // Symbols first from the symbol font, then what it lacks from the extra
    // one: merging keeps the glyph a code point got first.
    for (const char *merged : {symbol_font, extra_symbol_font}) {
        if (!opens(merged)) continue;
        ImFontConfig merge = font_config(size, scale);
        merge.MergeMode = true;
        merge.PixelSnapH = true;
        atlas->AddFontFromFileTTF(merged, merge.SizePixels, &merge, kSymbolRanges);
    }
    // The outline emoji font covers code points above U+FFFF, which 1.86's
    // 16-bit characters cannot hold: instead of being merged it draws the
    // sprites of emoji without a colour glyph.
    const std::string outline = opens(emoji_font) ? emoji_font : "";

    const int px = static_cast<int>(size + 0.5f);
    if (px != g_emoji_px || outline != g_emoji_outline_font) {
        g_emoji_outline_font = outline;
        render_sprites(px);
    }
    std::vector<ImWchar> ids;
    for (EmojiSprite &s : g_emoji_sprites) {
        s.rect = -1;
        if (!s.rendered) continue;
        s.rect = atlas->AddCustomRectFontGlyph(font, static_cast<ImWchar>(s.codepoint), s.width, s.height,
                                               static_cast<float>(s.width + 1),
                                               ImVec2(0, (size - static_cast<float>(s.height)) * 0.5f));
        ids.push_back(static_cast<ImWchar>(s.codepoint));
    }
    atlas->Build();
    qarn_imgui_font_set_density(font, scale);
    qarn_imgui_font_custom_glyphs_logical(font, ids.data(), static_cast<int>(ids.size()), scale);
    colour_glyphs(atlas);
    g_emoji_atlas_dirty = false;
    if (!s_logged) {
        s_logged = true;
        std::fprintf(stderr, "[qui] color emoji backend: %s; flags: %s\n", qarn_emoji_backend_name(),
                     qarn_emoji_flags_available() ? "bundled sheet" : "provider");
    }
    qarn_imgui_gl_fonts_texture_rebuild();
    apply_style(theme);
}

LauncherFontPaths launcher_font_paths() {
    LauncherFontPaths p;
    p.text = qarn_font_file(asset("assets/fonts/LatoLatin-Regular.ttf"), "Lato");
    p.cjk = qarn_font_file(asset("assets/fonts/NotoSansJP-Subset.ttf"), "IPAGothic");
    p.symbol = qarn_font_file(asset("assets/fonts/NotoSansSymbols2-Regular.ttf"), "Noto Sans Symbols2");
    // Debian carries no outline font of the asset's family; Symbola's
    // monochrome emoji stand in for it.
    p.emoji = qarn_font_file(asset("assets/fonts/OpenMoji-black-glyf.ttf"), "Symbola");
    p.extra_symbol = qarn_font_file_for_family("Symbola");
    return p;
}

}  // namespace qui
