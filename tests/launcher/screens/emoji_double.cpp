// A colour emoji renderer for the launcher tests: renders a sequence as a
// square (or the configured size) of pixels that encode the sprite's key
// and position, fails for one chosen sequence, counts renders and remembers
// the last pixel size. Installed in place of the real renderer at start-up.
#include "tests/launcher/screens/emoji_double.h"

#include <cstdlib>
#include <cstring>

EmojiDouble g_emoji_double;

namespace {

int double_render(const char *utf8, int length, int pixel_size, QarnEmojiImage *out) {
    ++g_emoji_double.renders;
    g_emoji_double.last_px = pixel_size;
    *out = QarnEmojiImage{};
    if (g_emoji_double.fail) return 0;
    if (!g_emoji_double.fail_key.empty() && g_emoji_double.fail_key == std::string(utf8, static_cast<size_t>(length)))
        return 0;
    const int w = g_emoji_double.width > 0 ? g_emoji_double.width : pixel_size;
    const int h = g_emoji_double.height > 0 ? g_emoji_double.height : pixel_size;
    auto *px = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(w) * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char *p = px + (static_cast<size_t>(y) * w + x) * 4;
            p[0] = static_cast<unsigned char>(length > 0 ? utf8[0] : 0);
            p[1] = static_cast<unsigned char>(x * 7);
            p[2] = static_cast<unsigned char>(y * 11);
            p[3] = 255;
        }
    *out = QarnEmojiImage{w, h, px};
    return 1;
}
void double_free(QarnEmojiImage *bitmap) {
    std::free(bitmap->pixels);
    *bitmap = QarnEmojiImage{};
}

// No outline renderer: a test that wants one installs it.
const bool s_installed = (qui::g_emoji_renderer = {double_render, double_free, nullptr}, true);

}  // namespace
