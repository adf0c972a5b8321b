// Images and GL textures of the launcher: decoding through stb_image
// (Debian's libstb), the colour key with its anti-aliased edge cleaned of
// the key's tint, and the upload into RGBA8 textures with
// linear filtering and clamped edges. Texture calls need the launcher
// window's GL context to be current.
#include <SDL_opengl.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/core/launcher_platform.h"

namespace {
constexpr long long kMaxPixels = 16777216;

LauncherTexture load(const char *path, int tolerance, bool colorkey) {
    LauncherTexture none{0, 0, 0};
    if (!path || !*path) return none;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info(path, &w, &h, &comp)) return none;
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (w < 1 || h < 1 || static_cast<long long>(w) * h > kMaxPixels || (w > h ? w : h) > limit) return none;
    unsigned char *px = stbi_load(path, &w, &h, &comp, 4);
    if (!px) return none;
    if (colorkey) launcher_apply_colorkey(px, w, h, tolerance < 0 ? 0 : tolerance);
    const LauncherTexture t = launcher_texture_from_rgba(px, w, h);
    stbi_image_free(px);
    return t;
}
}  // namespace

unsigned char *launcher_image_load_rgba(const char *path, int *width, int *height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!path || !*path) return nullptr;
    int w = 0, h = 0, comp = 0;
    unsigned char *px = stbi_load(path, &w, &h, &comp, 4);
    if (!px) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(px);
        return nullptr;
    }
    // A copy in malloc'ed memory, so launcher_image_free pairs with it
    // whatever allocator the library was built with.
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    auto *out = static_cast<unsigned char *>(std::malloc(bytes));
    if (out) std::memcpy(out, px, bytes);
    stbi_image_free(px);
    if (!out) return nullptr;
    if (width) *width = w;
    if (height) *height = h;
    return out;
}

void launcher_image_free(unsigned char *pixels) { std::free(pixels); }

namespace {

// The mean colour of the opaque 8-neighbours of (x, y) that touch no keyed
// pixel themselves (`edge` marks those that do); false when there is none.
bool interior_mean(const unsigned char *rgba, const std::vector<unsigned char> &edge, int width, int height, int x,
                   int y, int mean[3]) {
    int sum[3] = {0, 0, 0}, n = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if ((!dx && !dy) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const size_t j = static_cast<size_t>(ny) * width + nx;
            if (rgba[j * 4 + 3] == 0 || edge[j]) continue;
            for (int c = 0; c < 3; ++c) sum[c] += rgba[j * 4 + c];
            ++n;
        }
    if (n == 0) return false;
    for (int c = 0; c < 3; ++c) mean[c] = (sum[c] + n / 2) / n;
    return true;
}

// The share (0..255) of the inner colour `f` in pixel `p` when p is a blend of
// the key and f, i.e. lies near the segment between them; -1 when it is not
// (an outline in a colour of its own) or f is the key. Near means within an
// eighth of the key-to-inner distance: rounding and the averaged inner colour
// move a real blend a few levels off the segment, while an outline lies far
// off it (dark grey on a grey body at about half the distance, black on
// white at more than all of it).
int blend_share(const unsigned char *p, const int key[3], const int f[3]) {
    double along = 0, span = 0;
    for (int c = 0; c < 3; ++c) {
        along += double(p[c] - key[c]) * (f[c] - key[c]);
        span += double(f[c] - key[c]) * (f[c] - key[c]);
    }
    if (span == 0) return -1;
    const double t = std::clamp(along / span, 0.0, 1.0);
    double off = 0;
    for (int c = 0; c < 3; ++c) {
        const double d = p[c] - key[c] - t * (f[c] - key[c]);
        off += d * d;
    }
    if (off * 64 > span) return -1;
    return static_cast<int>(t * 255 + 0.5);
}

// An opaque pixel beside the keyed area that is a blend of the key colour and
// the picture's colour there (anti-aliasing) takes the picture's colour from
// its inner neighbours and the blend's share of it as alpha, so no tint of
// the key is left around the picture; any other pixel stays as it is.
void clean_keyed_edge(unsigned char *rgba, int width, int height, const int key[3]) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<unsigned char> edge(n, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (rgba[i * 4 + 3] == 0) continue;
            for (int dy = -1; dy <= 1 && !edge[i]; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    if (rgba[(static_cast<size_t>(ny) * width + nx) * 4 + 3] == 0) edge[i] = 1;
                }
        }
    std::vector<unsigned char> out(rgba, rgba + n * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            int f[3];
            if (!edge[i] || !interior_mean(rgba, edge, width, height, x, y, f)) continue;
            const int share = blend_share(rgba + i * 4, key, f);
            if (share < 0) continue;
            for (int c = 0; c < 3; ++c) out[i * 4 + c] = static_cast<unsigned char>(f[c]);
            out[i * 4 + 3] = static_cast<unsigned char>(share * rgba[i * 4 + 3] / 255);
        }
    std::memcpy(rgba, out.data(), out.size());
}

}  // namespace

void launcher_apply_colorkey(unsigned char *rgba, int width, int height, int tolerance) {
    if (!rgba || width < 1 || height < 1 || tolerance < 0) return;
    const int key[3] = {rgba[0], rgba[1], rgba[2]};
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) {
        unsigned char *p = rgba + i * 4;
        const int dr = std::abs(p[0] - key[0]), dg = std::abs(p[1] - key[1]), db = std::abs(p[2] - key[2]);
        const int d = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
        if (d <= tolerance) p[3] = 0;
    }
    clean_keyed_edge(rgba, width, height, key);
}

LauncherTexture launcher_texture_load(const char *path) { return load(path, 0, false); }

LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance) { return load(path, tolerance, true); }

LauncherTexture launcher_texture_from_rgba(const unsigned char *rgba, int width, int height) {
    LauncherTexture t{0, 0, 0};
    if (!rgba || width <= 0 || height <= 0) return t;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return t;
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    t.id = id;
    t.width = width;
    t.height = height;
    return t;
}

void launcher_texture_free(LauncherTexture *texture) {
    if (!texture || texture->id == 0) return;
    const GLuint id = texture->id;
    glDeleteTextures(1, &id);
    texture->id = 0;
}
