// Writes a contact sheet of rendered emoji for a person to look at: rows of
// emoji at 16, 24 and 48 pixels, then flags from the sheet and from the font,
// on a mid-grey background. Usage: emoji_contact_sheet FLAGS.png OUT.png
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/core/qarn_emoji.h"
#include "platform/qp_png.h"

namespace {

constexpr int kWidth = 1150, kHeight = 300;

struct Page {
    std::vector<uint32_t> px = std::vector<uint32_t>(kWidth * kHeight, 0xFF808080u);
    int x = 4, y = 4, row_h = 0;

    void newline() {
        y += row_h + 6;
        x = 4;
        row_h = 0;
    }
    // Blends one image (straight alpha) at the cursor and advances it.
    void put(const QarnEmojiImage &img) {
        for (int j = 0; j < img.height && y + j < kHeight; ++j)
            for (int i = 0; i < img.width && x + i < kWidth; ++i) {
                const unsigned char *s = img.pixels + (j * img.width + i) * 4;
                uint32_t &d = px[(y + j) * kWidth + x + i];
                uint32_t out = 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t dc = (d >> (16 - 8 * c)) & 0xFF;
                    const uint32_t v = (s[c] * s[3] + dc * (255 - s[3])) / 255;
                    out |= v << (16 - 8 * c);
                }
                d = out;
            }
        x += img.width + 4;
        if (img.height > row_h) row_h = img.height;
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: emoji_contact_sheet FLAGS.png OUT.png\n");
        return 2;
    }
    if (!qarn_emoji_flags_load(argv[1])) std::fprintf(stderr, "flag sheet not loaded: %s\n", argv[1]);
    std::printf("backend: %s\n", qarn_emoji_backend_name());
    const std::vector<std::string> emoji = {
        "\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x94\xA5",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "1\xEF\xB8\x8F\xE2\x83\xA3",
        "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF",
        "\xF0\x9F\x8E\xAE", "\xF0\x9F\x9A\x80", "\xE2\x9C\x8C\xEF\xB8\x8F", "\xF0\x9F\xA4\x96"};
    Page page;
    for (int size : {16, 24, 48}) {
        for (const std::string &e : emoji) {
            QarnEmojiImage img{};
            if (qarn_emoji_render(e.data(), static_cast<int>(e.size()), size, &img)) page.put(img);
            else std::fprintf(stderr, "not rendered at %d: %zu bytes\n", size, e.size());
            qarn_emoji_free(&img);
        }
        page.newline();
    }
    // Flags: the sheet's (DE FR SE CH JP LA), then ones only the font has (US GB BR CA).
    for (const char *code : {"DE", "FR", "SE", "CH", "JP", "LA", "US", "GB", "BR", "CA"}) {
        std::string text;
        for (int i = 0; i < 2; ++i) text += std::string{'\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + code[i] - 'A')};
        for (int size : {24, 48}) {
            QarnEmojiImage img{};
            if (qarn_emoji_render(text.data(), 8, size, &img)) page.put(img);
            else std::fprintf(stderr, "flag %s not rendered\n", code);
            qarn_emoji_free(&img);
        }
    }
    page.newline();
    if (!qp_png_write_file(argv[2], page.px.data(), kWidth, page.y, kWidth)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
