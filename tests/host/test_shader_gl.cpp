// The post-processing shader on SDL's real "opengl" renderer, in a private
// Xvfb display (Mesa's software OpenGL): a pass-through shader, a red/blue
// swap seen in the read-back picture, its preset, a compile error, and the
// frame counter's wrap.
#include "host/cyc_shader.h"
#include "host/qp_sdl2.h"
#include "tests/host/shader_texts.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Draws a 4 x 2 picture through a shader into a 64 x 32 window and checks the colours read back.
// SetUp builds the window, the renderer and the presentation object in that order, each needing
// the one before, and uploads the picture. A test writes its shader text into the scratch folder,
// creates the shader from that path and calls draw(); it destroys the shader itself, while the
// renderer still exists. The last test uses no shader and drives the presentation copy directly.
class ShaderGl : public XvfbSuite {
 protected:
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  qp_sdl2 *pres = nullptr;
  ScratchDir dir{"shader-gl"};

  void SetUp() override {
    XvfbSuite::SetUp();
    // GTEST_SKIP leaves only the function it stands in, so without this check the set-up would go
    // on with no X server.
    if (IsSkipped()) return;
    // Must come before SDL_CreateRenderer, which reads it. It is a preference and SDL may pick
    // another driver, hence the name check below.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("shader", 0, 0, 64, 32, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    ASSERT_STREQ(info.name, "opengl");
    pres = qp_sdl2_create(renderer, SDL_PIXELFORMAT_ARGB8888, 4, 2, 0);
    ASSERT_NE(pres, nullptr);
    // Left half red, right half blue.
    uint32_t px[8] = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF,
                      0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF};
    // The pitch is in bytes: 4 pixels of 4 bytes are 16.
    ASSERT_EQ(qp_sdl2_upload(pres, px, 16), 1);
  }
  // Also runs when SetUp skipped or failed half-way, so the window and the renderer can still be
  // null here. The order is the reverse of their creation.
  void TearDown() override {
    qp_sdl2_destroy(pres);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  std::string write(const char *name, const std::string &text) {
    std::string path = dir / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is used.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Draws through the shader and reads the window back: the pixel at the
  // left and right quarter.
  bool draw(cyc_shader *s, uint32_t *left, uint32_t *right) {
    // Clearing to black keeps an earlier frame's colours from passing for this draw's result.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect dst{0, 0, 64, 32};
    if (!cyc_shader_draw(s, window, renderer, qp_sdl2_texture(pres), &dst, 0)) return false;
    // Each picture pixel covers 64 / 4 = 16 columns, so columns 8 and 56 of row 16 lie inside the
    // first and last pixel, away from the colour edge. Alpha is forced to 255, which leaves only
    // the colours to compare.
    std::vector<uint32_t> out(64 * 32);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), 64 * 4) != 0)
      return false;
    *left = out[16 * 64 + 8] | 0xFF000000u;
    *right = out[16 * 64 + 56] | 0xFF000000u;
    return true;
  }
};
TEST_F(ShaderGl, PassThroughKeepsColoursAndPrintsNothing) {
  testing::internal::CaptureStderr();
  cyc_shader *s = cyc_shader_create(renderer, write("pass.glsl", kPassThroughShader).c_str());
  // Ends the capture before the assertions, since a failed ASSERT leaves the test at once.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(err.find("[Video shader]"), std::string::npos) << err;
  uint32_t l = 0, r = 0;
  ASSERT_TRUE(draw(s, &l, &r));
  EXPECT_EQ(l, 0xFFFF0000u);
  EXPECT_EQ(r, 0xFF0000FFu);
  cyc_shader_destroy(s, 0);
}

TEST_F(ShaderGl, SwapShaderAndItsPresetSwapColours) {
  std::string glsl = write("swap.glsl", swap_rb_shader());
  // The preset names its shader without a folder; swap.glsl lies beside it in the scratch folder.
  std::string preset = write("swap.glslp", "shaders = 1\nshader0 = swap.glsl\nfilter_linear0 = false\n");
  for (const std::string &path : {glsl, preset}) {
    SCOPED_TRACE(path);
    cyc_shader *s = cyc_shader_create(renderer, path.c_str());
    ASSERT_NE(s, nullptr);
    uint32_t l = 0, r = 0;
    ASSERT_TRUE(draw(s, &l, &r));
    EXPECT_EQ(l, 0xFF0000FFu);
    EXPECT_EQ(r, 0xFFFF0000u);
    cyc_shader_destroy(s, 0);
  }
}

TEST_F(ShaderGl, CompileErrorPrintsTheLogAndGivesNull) {
  testing::internal::CaptureStderr();
  cyc_shader *s = cyc_shader_create(renderer, write("bad.glsl", "#version 330 core\nvoid main() { oops }\n").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s, nullptr);
  // rfind from position 0 matches only at the start, so the compile message must be the first
  // thing printed.
  EXPECT_EQ(err.rfind("[Video shader] compile: ", 0), 0u) << err;
  // The text is a working shader, so the refusal comes from the file name's extension.
  EXPECT_EQ(cyc_shader_create(renderer, write("x.txt", kPassThroughShader).c_str()), nullptr);
  EXPECT_EQ(cyc_shader_create(renderer, (dir / "missing.glsl").c_str()), nullptr);
}

TEST_F(ShaderGl, FrameCountWrapsAndRenderTargetsAreRefused) {
  cyc_shader *s = cyc_shader_create(renderer, write("pass.glsl", kPassThroughShader).c_str());
  ASSERT_NE(s, nullptr);
  // The largest 32-bit signed value: the next draw must take the counter to 0, as a plain
  // increment would overflow. The draw after that gives 1.
  cyc_shader_set_frame_count(s, 2147483647);
  uint32_t l, r;
  ASSERT_TRUE(draw(s, &l, &r));
  EXPECT_EQ(cyc_shader_frame_count(s), 0);
  ASSERT_TRUE(draw(s, &l, &r));
  EXPECT_EQ(cyc_shader_frame_count(s), 1);
  SDL_Texture *target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, 8, 8);
  ASSERT_NE(target, nullptr);
  SDL_SetRenderTarget(renderer, target);
  SDL_Rect dst{0, 0, 8, 8};
  EXPECT_EQ(cyc_shader_draw(s, window, renderer, qp_sdl2_texture(pres), &dst, 0), 0);
  // Gives the renderer back to the window before the bound texture is destroyed.
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_DestroyTexture(target);
  cyc_shader_destroy(s, 0);
}

}  // namespace

namespace {

// The sharp target beyond the OpenGL renderer's texture limit: the plain copy
// with one message over any number of frames.
TEST_F(ShaderGl, SharpTargetBeyondTheTextureLimitFallsBackWithOneMessage) {
  SDL_RendererInfo info;
  ASSERT_EQ(SDL_GetRendererInfo(renderer, &info), 0);
  ASSERT_GT(info.max_texture_width, 0);
  // The smallest scale whose width passes the limit for a picture 4 wide: a limit of 16384 gives
  // 4097, and 4 x 4097 = 16388.
  const int scale = info.max_texture_width / 4 + 1;
  SDL_Rect dst{0, 0, 64, 32};
  testing::internal::CaptureStderr();
  // The fallback still counts as a successful copy, so each frame returns 1.
  for (int frame = 0; frame < 3; frame++)
    EXPECT_EQ(qp_sdl2_copy(pres, qp_sdl2_texture(pres), nullptr, &dst, 4, 2, scale), 1);
  std::string err = testing::internal::GetCapturedStderr();
  size_t first = err.find("qarn-presentation: sharp target ");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_NE(err.find("exceeds renderer limit"), std::string::npos) << err;
  // Searching from just past the first message finds any repeat from the later frames.
  EXPECT_EQ(err.find("qarn-presentation", first + 1), std::string::npos) << err;
  EXPECT_EQ(pres->fallback, 1);
  // The plain copy still drew the picture.
  std::vector<uint32_t> out(64 * 32);
  ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), 64 * 4), 0);
  EXPECT_EQ(out[16 * 64 + 8] | 0xFF000000u, 0xFFFF0000u);
  EXPECT_EQ(out[16 * 64 + 56] | 0xFF000000u, 0xFF0000FFu);
}

}  // namespace
