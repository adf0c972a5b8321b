// The font backends of the emoji: the system's colour emoji font
// (fontconfig's match for "Noto Color Emoji" that carries colour glyphs;
// Debian's file when fontconfig cannot start), and an outline emoji font the
// caller names, whose glyphs come out as white coverage for emoji the colour
// font cannot draw. Each font is opened once with FreeType and shaped with
// HarfBuzz, so joiner sequences, keycaps, skin tones and flags become the
// font's single glyph where the font has one. Glyphs are drawn at the font's
// own size into a premultiplied BGRA canvas, box-filtered to the requested
// height and converted to straight RGBA. A colour font that fails to open
// disables its backend for the rest of the process; an outline font that
// fails is tried again only under another path.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/qarn_emoji.h"
#include "ui/qarn_font_files.h"

namespace {

constexpr const char *kFamily = "Noto Color Emoji";
constexpr const char *kDebianFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr int kMaxSide = 1024;
constexpr int kScalableSize = 128;                   // drawing size of outline colour fonts
constexpr int64_t kMaxCanvasBytes = int64_t{64} << 20;  // bounds the drawing at the font's size

struct EmojiFont {
    bool tried = false;
    std::string path;     // the file opened (or tried)
    FT_Int32 load_flags = FT_LOAD_COLOR;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t *shaper = nullptr;
    double ascender = 0;  // pixels at the drawing size
    double line = 0;      // ascender + descender, pixels at the drawing size
};

EmojiFont g_font;     // colour
EmojiFont g_outline;  // the caller's outline font, the last path asked for
int g_probe = -1;  // -1 not run, 0 failed, 1 rendered

// Picks the drawing size: the largest bitmap strike of a bitmap font, else a
// fixed size for an outline font.
bool choose_size(FT_Face face) {
    if (FT_HAS_FIXED_SIZES(face) && !FT_IS_SCALABLE(face)) {
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i)
            if (face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem) best = i;
        return FT_Select_Size(face, best) == 0;
    }
    return FT_Set_Pixel_Sizes(face, 0, kScalableSize) == 0;
}

void close_font(EmojiFont *font) {
    if (font->shaper) hb_font_destroy(font->shaper);
    if (font->face) FT_Done_Face(font->face);
    if (font->library) FT_Done_FreeType(font->library);
    *font = EmojiFont{};
}

// Opens `path` into `font` once; true when it can shape and draw.
bool open_font(EmojiFont *font, const std::string &path, FT_Int32 load_flags) {
    if (font->tried) return font->shaper != nullptr;
    font->tried = true;
    font->path = path;
    font->load_flags = load_flags;
    if (path.empty() || FT_Init_FreeType(&font->library) != 0) return false;
    if (FT_New_Face(font->library, path.c_str(), 0, &font->face) == 0 && choose_size(font->face)) {
        font->ascender = font->face->size->metrics.ascender / 64.0;
        font->line = (font->face->size->metrics.ascender - font->face->size->metrics.descender) / 64.0;
    }
    if (!(font->line > 0)) {
        close_font(font);
        *font = EmojiFont{true, path};
        return false;
    }
    font->shaper = hb_ft_font_create_referenced(font->face);
    hb_ft_font_set_load_flags(font->shaper, load_flags);
    return true;
}

bool open_colour_font() {
    if (g_font.tried) return g_font.shaper != nullptr;
    return open_font(&g_font, qarn_colour_font_file_for_family(kFamily, kDebianFont), FT_LOAD_COLOR);
}

bool open_outline_font(const char *path) {
    if (g_outline.tried && g_outline.path == path) return g_outline.shaper != nullptr;
    close_font(&g_outline);
    return open_font(&g_outline, path, FT_LOAD_NO_BITMAP);
}

// A canvas of premultiplied B, G, R, A at the drawing size.
struct Canvas {
    int width = 0, height = 0;
    std::vector<unsigned char> px;
};

// Composites a loaded glyph bitmap over the canvas at (left, top).
void blend_glyph(Canvas *canvas, const FT_Bitmap &bm, int left, int top) {
    for (unsigned row = 0; row < bm.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= canvas->height) continue;
        const unsigned char *src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
            const int x = left + static_cast<int>(col);
            if (x < 0 || x >= canvas->width) continue;
            unsigned char s[4];
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) std::memcpy(s, src + col * 4, 4);
            else std::memset(s, src[col], 4);  // greyscale coverage drawn in white
            unsigned char *d = &canvas->px[(static_cast<size_t>(y) * canvas->width + x) * 4];
            for (int c = 0; c < 4; ++c) d[c] = static_cast<unsigned char>(s[c] + d[c] * (255 - s[3]) / 255);
        }
    }
}

// Draws the shaped glyphs; false when one is missing or fails to load.
bool draw_run(const EmojiFont &font, hb_buffer_t *buf, Canvas *canvas) {
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &count);
    int64_t pen = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (info[i].codepoint == 0) return false;
        if (FT_Load_Glyph(font.face, info[i].codepoint, font.load_flags) != 0) return false;
        FT_GlyphSlot slot = font.face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
        if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA && slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
            return false;
        const int left = static_cast<int>((pen + pos[i].x_offset) / 64) + slot->bitmap_left;
        const int top = static_cast<int>(std::lround(font.ascender - pos[i].y_offset / 64.0)) - slot->bitmap_top;
        blend_glyph(canvas, slot->bitmap, left, top);
        pen += pos[i].x_advance;
    }
    return true;
}

// Box-filters the canvas (premultiplied) to width x height.
void downscale(const Canvas &canvas, int width, int height, unsigned char *out) {
    for (int y = 0; y < height; ++y) {
        int y0 = static_cast<int>(static_cast<int64_t>(y) * canvas.height / height);
        int y1 = static_cast<int>(static_cast<int64_t>(y + 1) * canvas.height / height);
        if (y1 <= y0) y1 = y0 + 1;
        for (int x = 0; x < width; ++x) {
            int x0 = static_cast<int>(static_cast<int64_t>(x) * canvas.width / width);
            int x1 = static_cast<int>(static_cast<int64_t>(x + 1) * canvas.width / width);
            if (x1 <= x0) x1 = x0 + 1;
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += canvas.px[(static_cast<size_t>(sy) * canvas.width + sx) * 4 + c];
            const uint32_t n = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 4; ++c)
                out[(static_cast<size_t>(y) * width + x) * 4 + c] = static_cast<unsigned char>((sum[c] + n / 2) / n);
        }
    }
}

int render(const EmojiFont &font, const char *text, int length, int pixel_size, QarnEmojiImage *image) {
    hb_buffer_t *buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text, length, 0, length);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font.shaper, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &count);
    int64_t advance = 0;
    for (unsigned i = 0; i < count; ++i) advance += pos[i].x_advance;
    const double scale = pixel_size / font.line;
    const double width_exact = advance / 64.0 * scale;
    const int width = static_cast<int>(std::ceil(width_exact));
    Canvas canvas;
    canvas.width = static_cast<int>(std::ceil(advance / 64.0));
    canvas.height = static_cast<int>(std::ceil(font.line));
    const bool sized = count > 0 && width >= 1 && width <= kMaxSide &&
                       int64_t{canvas.width} * canvas.height * 4 <= kMaxCanvasBytes;
    int ok = 0;
    if (sized) {
        canvas.px.assign(static_cast<size_t>(canvas.width) * canvas.height * 4, 0);
        if (draw_run(font, buf, &canvas)) {
            auto *out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(width) * pixel_size * 4));
            if (out) {
                downscale(canvas, width, pixel_size, out);
                qarn_emoji_bgra_premul_to_rgba(out, int64_t{width} * pixel_size);
                *image = QarnEmojiImage{width, pixel_size, out};
                ok = 1;
            }
        }
    }
    hb_buffer_destroy(buf);
    return ok;
}

}  // namespace

void qarn_emoji_bgra_premul_to_rgba(unsigned char *pixels, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        unsigned char *p = pixels + i * 4;
        const unsigned a = p[3];
        unsigned b = p[0], g = p[1], r = p[2];
        if (a != 0 && a != 255) {
            b = b * 255 / a;
            g = g * 255 / a;
            r = r * 255 / a;
            if (b > 255) b = 255;
            if (g > 255) g = 255;
            if (r > 255) r = 255;
        }
        p[0] = static_cast<unsigned char>(r);
        p[1] = static_cast<unsigned char>(g);
        p[2] = static_cast<unsigned char>(b);
    }
}

int qarn_emoji_render_freetype(const char *text, int length, int pixel_size, QarnEmojiImage *image) {
    if (!image) return 0;
    *image = QarnEmojiImage{};
    if (!text || length <= 0 || pixel_size <= 0 || pixel_size > kMaxSide) return 0;
    if (!open_colour_font()) return 0;
    return render(g_font, text, length, pixel_size, image);
}

int qarn_emoji_render_outline(const char *font_path, const char *text, int length, int pixel_size,
                              QarnEmojiImage *image) {
    if (!image) return 0;
    *image = QarnEmojiImage{};
    if (!font_path || !*font_path || !text || length <= 0 || pixel_size <= 0 || pixel_size > kMaxSide) return 0;
    if (!open_outline_font(font_path)) return 0;
    return render(g_outline, text, length, pixel_size, image);
}

const char *qarn_emoji_freetype_name() {
    if (g_probe < 0) {
        QarnEmojiImage probe{};
        g_probe = qarn_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &probe);
        qarn_emoji_free(&probe);
    }
    return g_probe ? "freetype" : "none";
}
