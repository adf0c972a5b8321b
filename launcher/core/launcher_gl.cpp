// Images and GL textures of the launcher: decoding through stb_image
// (Debian's libstb), the colour key, and the upload into RGBA8 textures with
// linear filtering and clamped edges. Texture calls need the launcher
// window's GL context to be current.
#include <SDL_opengl.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>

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

void launcher_apply_colorkey(unsigned char *rgba, int width, int height, int tolerance) {
    if (!rgba || width < 1 || height < 1 || tolerance < 0) return;
    const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) {
        unsigned char *p = rgba + i * 4;
        const int dr = std::abs(p[0] - kr), dg = std::abs(p[1] - kg), db = std::abs(p[2] - kb);
        const int d = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
        if (d <= tolerance) p[3] = 0;
    }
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
