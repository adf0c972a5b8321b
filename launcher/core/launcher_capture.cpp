// PNG screenshots of the launcher window: the GL read buffer as 8-bit RGB,
// rows turned top-down, encoded in memory by stb_image_write at its defaults
// and stored whole through the atomic file writer, so a failed write leaves
// no partial file behind.
#include <SDL_opengl.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "launcher/core/launcher_debug.h"
#include "platform/qarn_atomic_file.h"

namespace {

struct PngSink {
    std::vector<unsigned char> bytes;
    bool failed = false;
};

void sink_write(void *context, void *data, int size) {
    auto *s = static_cast<PngSink *>(context);
    if (s->failed || size < 0) return;
    const auto *p = static_cast<const unsigned char *>(data);
    try {
        s->bytes.insert(s->bytes.end(), p, p + size);
    } catch (const std::bad_alloc &) {
        s->failed = true;
    }
}

// Bottom-up RGBA rows to top-down RGB rows.
void to_rgb_top_down(const unsigned char *rgba, unsigned char *rgb, int width, int height) {
    const size_t w = static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
        const unsigned char *src = rgba + static_cast<size_t>(height - 1 - y) * w * 4;
        unsigned char *dst = rgb + static_cast<size_t>(y) * w * 3;
        for (size_t x = 0; x < w; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
}

int failed(const char *path) {
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return 0;
}

}  // namespace

int launcher_capture_png(const char *path, int width, int height) {
    if (!path || width < 1 || height < 1 || width > INT32_MAX / 4) return 0;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (pixels > SIZE_MAX / 4) return 0;
    auto *rgba = static_cast<unsigned char *>(std::malloc(pixels * 4));
    auto *rgb = static_cast<unsigned char *>(std::malloc(pixels * 3));
    if (!rgba || !rgb) {
        std::free(rgba);
        std::free(rgb);
        return 0;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    to_rgb_top_down(rgba, rgb, width, height);
    std::free(rgba);
    PngSink sink;
    const int encoded = stbi_write_png_to_func(sink_write, &sink, width, height, 3, rgb, width * 3);
    std::free(rgb);
    if (!encoded || sink.failed || sink.bytes.empty()) return failed(path);
    if (!qarn_atomic_file_store(path, sink.bytes.data(), sink.bytes.size())) return failed(path);
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}
