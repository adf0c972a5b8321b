// Picture presentation on SDL's software renderer (no window): the streaming
// texture, plain and sharp copies with their fallback, and the shader's
// preset reader and source split.
#include "host/cyc_shader.h"
#include "host/qp_sdl2.h"
#include "tests/scratch_dir.h"

#include <SDL2/SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Draws pictures through the SDL presentation layer onto a plain surface in memory and reads the
// pixels back, so no window or GPU is needed. A test makes a SoftTarget, creates a qp_sdl2 on its
// renderer, uploads a picture, copies it to a destination rectangle and compares what landed on
// the surface. The qp_sdl2 is destroyed before the target goes out of scope, since its textures
// belong to that renderer. The shader tests mostly need no drawing: they feed text and files to
// the preset reader, source splitter and file reader.
struct SoftTarget {
  SDL_Surface *surface = nullptr;
  SDL_Renderer *renderer = nullptr;
  SoftTarget(int w, int h) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  }
  ~SoftTarget() {
    // The software renderer draws into the surface, so it has to go first.
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
  uint32_t at(int x, int y) const {
    // The pitch is in bytes and may include padding, so the row step is pitch / 4 pixels and not
    // the width.
    return static_cast<const uint32_t *>(surface->pixels)[y * (surface->pitch / 4) + x];
  }
};

// A w × h picture of distinct opaque colours.
std::vector<uint32_t> picture(int w, int h) {
  // Red is x * 40 and green y * 40, so (1, 2) is 0xFF285055. Keep both coordinates at 6 or below:
  // 7 * 40 = 280 no longer fits in 8 bits and would spill into the next channel.
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[size_t(y) * w + x] = 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 40) << 8 | 0x55;
  return px;
}

TEST(Presentation, CreateAndResizeRefusals) {
  SoftTarget t(64, 64);
  ASSERT_NE(t.renderer, nullptr) << SDL_GetError();
  EXPECT_EQ(qp_sdl2_create(nullptr, SDL_PIXELFORMAT_ARGB8888, 4, 4, 0), nullptr);
  EXPECT_EQ(qp_sdl2_create(t.renderer, SDL_PIXELFORMAT_ARGB8888, 0, 4, 0), nullptr);
  EXPECT_EQ(qp_sdl2_create(t.renderer, SDL_PIXELFORMAT_ARGB8888, 4, -1, 0), nullptr);
  qp_sdl2 *p = qp_sdl2_create(t.renderer, SDL_PIXELFORMAT_ARGB8888, 4, 4, 0);
  ASSERT_NE(p, nullptr);
  SDL_Texture *old = qp_sdl2_texture(p);
  EXPECT_EQ(qp_sdl2_resize(p, 4, 4), 1);
  EXPECT_EQ(qp_sdl2_texture(p), old);  // same size keeps the texture
  // A refused resize returns 0; the next call shows that the object can still be resized
  // afterwards.
  EXPECT_EQ(qp_sdl2_resize(p, 0, 4), 0);
  EXPECT_EQ(qp_sdl2_resize(p, 8, 2), 1);
  EXPECT_EQ(p->tex_w, 8);
  EXPECT_EQ(p->tex_h, 2);
  int w = 0, h = 0;
  // The reported size follows the 16 × 8 asked for here, not the 8 × 2 left by the resize above.
  EXPECT_EQ(qp_sdl2_prepare_source(p, 16, 8, 1, &w, &h), 1);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  qp_sdl2_destroy(p);
}

// Nearest and sharp copies at an integer factor give the same pixels; the
// sharp target is the picture times the scale.
TEST(Presentation, PlainAndSharpCopiesMagnifyEachPixel) {
  for (int scale : {0, 2, 3}) {
    SCOPED_TRACE(scale);
    // Scale 0 asks for the plain copy, which is still magnified by 2 so that the same pixel check
    // fits all three rounds.
    const int w = 4, h = 3, f = scale > 1 ? scale : 2;
    SoftTarget t(w * f, h * f);
    qp_sdl2 *p = qp_sdl2_create(t.renderer, SDL_PIXELFORMAT_ARGB8888, w, h, 0);
    ASSERT_NE(p, nullptr);
    auto px = picture(w, h);
    ASSERT_EQ(qp_sdl2_upload(p, px.data(), w * 4), 1);
    SDL_Rect dst{0, 0, w * f, h * f};
    ASSERT_EQ(qp_sdl2_copy(p, qp_sdl2_texture(p), nullptr, &dst, w, h, scale), 1);
    // Only a scale above 1 makes the intermediate sharp target, here 8 × 6 or 12 × 9; the plain
    // copy must leave it null.
    if (scale > 1) {
      EXPECT_EQ(p->sharp_w, w * scale);
      EXPECT_EQ(p->sharp_h, h * scale);
    } else {
      EXPECT_EQ(p->sharp, nullptr);
    }
    // Integer division maps an output pixel to its source: with f = 2, x = 5 comes from column 2.
    // Alpha is forced to opaque before comparing, so only the colours count.
    for (int y = 0; y < h * f; y++)
      for (int x = 0; x < w * f; x++)
        ASSERT_EQ(t.at(x, y) | 0xFF000000u, px[size_t(y / f) * w + x / f]) << x << "," << y;
    qp_sdl2_destroy(p);
  }
}

// At a size that is not a multiple of the picture: the plain nearest copy
// shows only the picture's colours, the linear copy blends across the whole
// stretch between two pixels, and the sharp copy (nearest to twice the size,
// then linear) blends only at the edge between them.
TEST(Presentation, PlainLinearAndSharpCopiesAtANonIntegerSize) {
  // Each source pixel covers 2.75 columns. Sampled at pixel centres, a linear blend runs from
  // 4.125 to 6.875 and touches columns 4, 5 and 6. The sharp copy first doubles the row to 8
  // pixels, which narrows the blend to 4.81 to 6.19 and leaves only column 5.
  const int w = 4, h = 1, out_w = 11;
  std::vector<uint32_t> px = {0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // The count comes back through a pointer because ASSERT macros need a function returning void. A
  // failed ASSERT leaves only the lambda, and the -1 the callers start with then fails the range
  // checks too.
  auto blended_columns = [&](int linear, int scale, int *columns) {
    SoftTarget t(out_w, 1);
    qp_sdl2 *p = qp_sdl2_create(t.renderer, SDL_PIXELFORMAT_ARGB8888, w, h, linear);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(qp_sdl2_upload(p, px.data(), w * 4), 1);
    SDL_Rect dst{0, 0, out_w, 1};
    ASSERT_EQ(qp_sdl2_copy(p, qp_sdl2_texture(p), nullptr, &dst, w, h, scale), 1);
    *columns = 0;
    for (int x = 0; x < out_w; x++) {
      // The picture is black and white, so one channel is enough: anything other than 0 or 0xFF is
      // a blend.
      const uint32_t v = t.at(x, 0) & 0xFFu;
      if (v != 0 && v != 0xFF) ++*columns;
    }
    EXPECT_EQ(t.at(0, 0) & 0xFFFFFFu, 0u);
    EXPECT_EQ(t.at(out_w - 1, 0) & 0xFFFFFFu, 0xFFFFFFu);
    qp_sdl2_destroy(p);
  };
  int plain = -1, linear = -1, sharp = -1;
  blended_columns(0, 0, &plain);
  blended_columns(1, 0, &linear);
  blended_columns(0, 2, &sharp);
  EXPECT_EQ(plain, 0);
  EXPECT_GE(linear, 2);
  EXPECT_GE(sharp, 1);
  EXPECT_LT(sharp, linear);
}

TEST(Presentation, SharpTargetThatCannotBeMadeFallsBackWithOneMessage) {
  SoftTarget t(64, 60);
  qp_sdl2 *p = qp_sdl2_create(t.renderer, SDL_PIXELFORMAT_ARGB8888, 256, 240, 0);
  ASSERT_NE(p, nullptr);
  SDL_Rect dst{0, 0, 64, 60};
  // Capturing has to start before the first failing copy, because only that one prints the
  // message.
  testing::internal::CaptureStderr();
  // 256 × 240 at 100,000 is far beyond what a texture can be.
  EXPECT_EQ(qp_sdl2_copy(p, qp_sdl2_texture(p), nullptr, &dst, 256, 240, 100000), 1);
  // The repeat fails the same way but must stay silent. Both calls return 1, since the picture is
  // still drawn without the sharp target.
  EXPECT_EQ(qp_sdl2_copy(p, qp_sdl2_texture(p), nullptr, &dst, 256, 240, 100000), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p->fallback, 1);
  EXPECT_EQ(p->sharp, nullptr);
  size_t first = err.find("qarn-presentation: sharp target");
  ASSERT_NE(first, std::string::npos) << err;
  // Searching from just past the first match proves there is no second message.
  EXPECT_EQ(err.find("qarn-presentation", first + 1), std::string::npos) << err;
  // A later success clears the fallback, so a new failure reports again.
  EXPECT_EQ(qp_sdl2_copy(p, qp_sdl2_texture(p), nullptr, &dst, 256, 240, 2), 1);
  EXPECT_EQ(p->fallback, 0);
  qp_sdl2_destroy(p);
}

// Each row is a preset text and what the reader makes of it. Unknown keys, lines without "=",
// empty names and unsupported values refuse the whole preset; quotes, CRLF, blank lines and
// comments are accepted. A filter of 0 means the preset did not set one, which differs from an
// explicit false giving GL_NEAREST.
TEST(ShaderPreset, Table) {
  struct Row {
    const char *text;
    bool ok;
    const char *shader0;
    uint32_t filter, wrap;
  };
  const Row rows[] = {
      {"shaders = 1\nshader0 = swap.glsl\n", true, "presets/swap.glsl", 0, GL_CLAMP_TO_EDGE},
      {"  shaders=\"1\"\r\nshader0 = \"sub/a.glsl\"\r\nfilter_linear0 = true\r\n", true,
       "presets/sub/a.glsl", GL_LINEAR, GL_CLAMP_TO_EDGE},
      {"# comment\n\nshaders = 1\nshader0 = a.glsl\nfilter_linear0 = false\nwrap_mode0 = clamp_to_border\n"
       "scale_type0 = viewport\nscale0 = \"1.0\"\n",
       true, "presets/a.glsl", GL_NEAREST, GL_CLAMP_TO_BORDER},
      {"shaders = 1\nshader0 = a.glsl\nscale0 = 1\n", true, "presets/a.glsl", 0, GL_CLAMP_TO_EDGE},
      {"shaders = 1\nshader0 = a.glsl\nscale0 = 2\n", false, "", 0, 0},
      {"shaders = 1\nshader0 = a.glsl\nalias0 = x\n", false, "", 0, 0},
      {"shaders = 2\nshader0 = a.glsl\n", false, "", 0, 0},
      {"shader0 = a.glsl\n", false, "", 0, 0},
      {"shaders = 1\nshader0 = \n", false, "", 0, 0},
      {"shaders = 1\nshader0 = a.glsl\njust a line\n", false, "", 0, 0},
      {"shaders = 1\nshader0 = a.glsl\nfilter_linear0 = yes\n", false, "", 0, 0},
      {"shaders = 1\nshader0 = a.glsl\nwrap_mode0 = repeat\n", false, "", 0, 0},
      {"shaders = 1\nshader0 = a.glsl\nscale_type0 = source\n", false, "", 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    cyc_shader_preset pr;
    bool ok = cyc_shader_parse_preset(r.text, std::strlen(r.text), "presets/one.glslp", &pr);
    EXPECT_EQ(ok, r.ok);
    // A refused preset has no fields worth comparing, so its row's remaining columns are only
    // fillers.
    if (!ok || !r.ok) continue;
    EXPECT_EQ(pr.shader0, r.shader0);
    EXPECT_EQ(pr.filter, r.filter);
    EXPECT_EQ(pr.wrap, r.wrap);
  }
  cyc_shader_preset pr;
  const char *text = "shaders = 1\nshader0 = a.glsl\n";
  // The shader name is taken relative to the preset's directory, and a backslash counts as a
  // separator as well.
  EXPECT_TRUE(cyc_shader_parse_preset(text, std::strlen(text), "C:\\p\\x.glslp", &pr));
  EXPECT_EQ(pr.shader0, "C:\\p\\a.glsl");
  // With no directory in the preset's path the name stands alone. The reused result must not keep
  // the earlier path.
  EXPECT_TRUE(cyc_shader_parse_preset(text, std::strlen(text), "x.glslp", &pr));
  EXPECT_EQ(pr.shader0, "a.glsl");
  // With "dir/" in front, the 1020 characters become a path of 1024, and the preset is refused.
  std::string long_name = "shaders = 1\nshader0 = " + std::string(1020, 'a') + "\n";
  EXPECT_FALSE(cyc_shader_parse_preset(long_name.data(), long_name.size(), "dir/x.glslp", &pr));
}

// GLSL wants its version directive ahead of any code, so the splitter hands it back apart from the
// body. A source that does not open with one gets "#version 130", even when a comment mentions a
// version, and a missing line end is added.
TEST(ShaderSource, VersionLineStaysFirst) {
  struct Row {
    const char *src, *version, *rest;
  };
  const Row rows[] = {
      {"#version 330 core\nvoid main(){}\n", "#version 330 core\n", "void main(){}\n"},
      {"void main(){}\n", "#version 130\n", "void main(){}\n"},
      {"// #version 330\nx\n", "#version 130\n", "// #version 330\nx\n"},
      {"#version 330", "#version 330\n", ""},
  };
  for (const Row &r : rows) {
    std::string v, rest;
    cyc_shader_split_source(r.src, &v, &rest);
    EXPECT_EQ(v, r.version);
    EXPECT_EQ(rest, r.rest);
  }
}

TEST(ShaderFiles, SizeLimitsAndNonFiles) {
  ScratchDir dir("shader-files");
  auto write = [&](const char *name, size_t n) {
    std::string path = dir / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is used.
    std::ofstream(path, std::ios::binary) << std::string(n, 'x');
    return path;
  };
  std::string out;
  EXPECT_FALSE(cyc_shader_read_file(write("empty.glsl", 0).c_str(), &out));
  // The limit is inclusive: 131072 bytes (128 KiB) are read and one more is refused.
  EXPECT_TRUE(cyc_shader_read_file(write("max.glsl", 131072).c_str(), &out));
  EXPECT_EQ(out.size(), 131072u);
  EXPECT_FALSE(cyc_shader_read_file(write("big.glsl", 131073).c_str(), &out));
  // A directory is refused just like a missing file.
  EXPECT_FALSE(cyc_shader_read_file(dir.path.c_str(), &out));
  EXPECT_FALSE(cyc_shader_read_file((dir / "missing.glsl").c_str(), &out));
}

TEST(Shader, NeedsTheOpenGlRenderer) {
  SoftTarget t(8, 8);
  EXPECT_EQ(cyc_shader_create(t.renderer, "any.glsl"), nullptr);
  EXPECT_EQ(cyc_shader_create(nullptr, "any.glsl"), nullptr);
  // Drawing with no shader returns 0 and does not crash, even with the other pointers null.
  EXPECT_EQ(cyc_shader_draw(nullptr, nullptr, t.renderer, nullptr, nullptr, 0), 0);
  // Availability is asked without a renderer, so it is 1 even though both creations above gave
  // null.
  EXPECT_EQ(cyc_shader_available(), 1);
}

}  // namespace
