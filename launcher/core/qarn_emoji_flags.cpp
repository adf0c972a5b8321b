// The flag sheet: a PNG of 26 x 26 equal cells (row = first letter, column =
// second letter) decoded to RGBA with stb_image, with a mark per cell telling
// whether that flag exists (any pixel with non-zero alpha). Flags are scaled
// to the caller's height with alpha-weighted box means, so transparent edge
// pixels do not darken the colours. One sheet per process; a failed load
// keeps the previous one.
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/core/qarn_emoji.h"
#include "platform/qarn_file_open.h"

namespace {

constexpr int kLetters = 26;
constexpr std::size_t kMaxFileBytes = 64u << 20;
constexpr int kMaxSide = 1024;  // largest image side, as for the font backend

struct FlagSheet {
    unsigned char *rgba = nullptr;  // stbi-owned
    int width = 0, height = 0;
    int cell_w = 0, cell_h = 0;
    bool has[kLetters][kLetters] = {};
};

FlagSheet g_sheet;

bool is_png(const std::vector<uint8_t> &bytes) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

bool cell_has_alpha(const FlagSheet &s, int row, int col) {
    for (int y = 0; y < s.cell_h; ++y) {
        const unsigned char *p = s.rgba + ((static_cast<size_t>(row * s.cell_h + y) * s.width) + col * s.cell_w) * 4;
        for (int x = 0; x < s.cell_w; ++x)
            if (p[x * 4 + 3] != 0) return true;
    }
    return false;
}

// The letter's index 0..25 (either case), -1 for anything else.
int letter_index(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

// Alpha-weighted mean of the source box [x0, x1) x [y0, y1) into out (RGBA).
void box_mean(const FlagSheet &s, int x0, int x1, int y0, int y1, unsigned char *out) {
    double sum[3] = {0, 0, 0}, alpha = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char *p = s.rgba + (static_cast<size_t>(y) * s.width + x) * 4;
            const double a = p[3] / 255.0;
            for (int c = 0; c < 3; ++c) sum[c] += p[c] * a;
            alpha += a;
        }
    if (alpha <= 0) {
        std::memset(out, 0, 4);
        return;
    }
    for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(sum[c] / alpha + 0.5);
    const double count = static_cast<double>(x1 - x0) * (y1 - y0);
    out[3] = static_cast<unsigned char>(alpha / count * 255.0 + 0.5);
}

// Truncated bounds [lo, hi) of output index i of n over a source extent,
// at least one wide and clipped to the extent.
void source_span(int i, int n, int extent, int *lo, int *hi) {
    *lo = static_cast<int>(static_cast<int64_t>(i) * extent / n);
    *hi = static_cast<int>(static_cast<int64_t>(i + 1) * extent / n);
    if (*hi <= *lo) *hi = *lo + 1;
    if (*lo > extent - 1) *lo = extent - 1;
    if (*hi > extent) *hi = extent;
}

}  // namespace

int qarn_emoji_flags_load(const char *path) {
    if (!path || !*path) return 0;
    std::vector<uint8_t> bytes;
    if (!qarn_file_read_all(path, kMaxFileBytes, &bytes) || !is_png(bytes)) return 0;
    int w = 0, h = 0, comp = 0;
    unsigned char *rgba = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4);
    if (!rgba) return 0;
    if (w < kLetters || h < kLetters || w % kLetters != 0 || h % kLetters != 0) {
        stbi_image_free(rgba);
        return 0;
    }
    stbi_image_free(g_sheet.rgba);
    g_sheet = FlagSheet{};
    g_sheet.rgba = rgba;
    g_sheet.width = w;
    g_sheet.height = h;
    g_sheet.cell_w = w / kLetters;
    g_sheet.cell_h = h / kLetters;
    for (int r = 0; r < kLetters; ++r)
        for (int c = 0; c < kLetters; ++c) g_sheet.has[r][c] = cell_has_alpha(g_sheet, r, c);
    return 1;
}

int qarn_emoji_flags_available() { return g_sheet.rgba ? 1 : 0; }

int qarn_emoji_flags_has(char first, char second) {
    const int r = letter_index(first), c = letter_index(second);
    if (!g_sheet.rgba || r < 0 || c < 0) return 0;
    return g_sheet.has[r][c] ? 1 : 0;
}

int qarn_emoji_flags_code(const char *text, int length, char *out_first, char *out_second) {
    if (!text || length != 8 || !out_first || !out_second) return 0;
    char letters[2];
    for (int i = 0; i < 2; ++i) {
        // U+1F1E6..U+1F1FF is F0 9F 87 A6..BF.
        const auto *p = reinterpret_cast<const uint8_t *>(text) + i * 4;
        if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return 0;
        letters[i] = static_cast<char>('A' + (p[3] - 0xA6));
    }
    *out_first = letters[0];
    *out_second = letters[1];
    return 1;
}

int qarn_emoji_flags_render(char first, char second, int pixel_size, QarnEmojiImage *image) {
    if (!image) return 0;
    *image = QarnEmojiImage{};
    if (pixel_size <= 0 || !qarn_emoji_flags_has(first, second)) return 0;
    const FlagSheet &s = g_sheet;
    const int width = static_cast<int>(static_cast<double>(s.cell_w) * pixel_size / s.cell_h + 0.5);
    if (width <= 0 || width > kMaxSide || pixel_size > kMaxSide) return 0;
    auto *out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(width) * pixel_size * 4));
    if (!out) return 0;
    const int cell_x = letter_index(second) * s.cell_w, cell_y = letter_index(first) * s.cell_h;
    for (int y = 0; y < pixel_size; ++y) {
        int y0 = 0, y1 = 0;
        source_span(y, pixel_size, s.cell_h, &y0, &y1);
        for (int x = 0; x < width; ++x) {
            int x0 = 0, x1 = 0;
            source_span(x, width, s.cell_w, &x0, &x1);
            box_mean(s, cell_x + x0, cell_x + x1, cell_y + y0, cell_y + y1,
                     out + (static_cast<size_t>(y) * width + x) * 4);
        }
    }
    image->width = width;
    image->height = pixel_size;
    image->pixels = out;
    return 1;
}
