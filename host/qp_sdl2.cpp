// Presentation context: streaming texture and nearest/linear/sharp copies.
// The sharp target is remade on size changes and dropped on any failure; the
// two fallback messages print only while `fallback` is clear, so each prints
// once per run of failures.
#include "host/qp_sdl2.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

// Blending is off so that copies overwrite the destination whatever the alpha holds. A linear
// value other than 0 or 1 leaves the scale mode SDL gave the texture.
static SDL_Texture *make_stream(SDL_Renderer *r, uint32_t format, int w, int h, int linear) {
  SDL_Texture *t = SDL_CreateTexture(r, format, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  if (linear == 0 || linear == 1)
    SDL_SetTextureScaleMode(t, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  return t;
}

qp_sdl2 *qp_sdl2_create(SDL_Renderer *renderer, uint32_t format, int w, int h, int linear) {
  if (!renderer || w <= 0 || h <= 0) return nullptr;
  auto *p = static_cast<qp_sdl2 *>(std::calloc(1, sizeof(qp_sdl2)));
  if (!p) return nullptr;
  p->texture = make_stream(renderer, format, w, h, linear);
  if (!p->texture) {
    std::free(p);
    return nullptr;
  }
  p->renderer = renderer;
  p->format = format;
  p->tex_w = w;
  p->tex_h = h;
  p->linear = linear;
  return p;
}

void qp_sdl2_reset_sharp(qp_sdl2 *p) {
  if (!p) return;
  if (p->sharp) SDL_DestroyTexture(p->sharp);
  p->sharp = nullptr;
  p->sharp_w = p->sharp_h = 0;
}

int qp_sdl2_resize(qp_sdl2 *p, int w, int h) {
  if (!p || w <= 0 || h <= 0) return 0;
  if (p->texture && p->tex_w == w && p->tex_h == h) return 1;
  // The new texture is made before the old one goes, so a failure keeps the old one and its size
  // usable. After success, pointers handed out earlier by qp_sdl2_texture are dead.
  SDL_Texture *t = make_stream(p->renderer, p->format, w, h, p->linear);
  if (!t) return 0;
  if (p->texture) SDL_DestroyTexture(p->texture);
  p->texture = t;
  p->tex_w = w;
  p->tex_h = h;
  qp_sdl2_reset_sharp(p);
  p->prepared_w = p->prepared_h = 0;
  return 1;
}

void qp_sdl2_set_linear(qp_sdl2 *p, int linear) {
  if (!p) return;
  p->linear = linear;
  if (p->texture && (linear == 0 || linear == 1))
    SDL_SetTextureScaleMode(p->texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

int qp_sdl2_upload(qp_sdl2 *p, const void *pixels, int pitch) {
  if (!p || !p->texture || !pixels) return 0;
  return SDL_UpdateTexture(p->texture, nullptr, pixels, pitch) == 0;
}

SDL_Texture *qp_sdl2_texture(const qp_sdl2 *p) { return p ? p->texture : nullptr; }

static int plain_copy(qp_sdl2 *p, SDL_Texture *t, const SDL_Rect *src, const SDL_Rect *dst) {
  return SDL_RenderCopy(p->renderer, t, src, dst) == 0;
}

static int fall_back(qp_sdl2 *p, SDL_Texture *t, const SDL_Rect *src, const SDL_Rect *dst) {
  // Set only after ensure_sharp has had its chance to print, so the first failure is reported and
  // later ones stay quiet until a target is created again.
  p->fallback = 1;
  qp_sdl2_reset_sharp(p);
  SDL_SetRenderTarget(p->renderer, nullptr);
  return plain_copy(p, t, src, dst);
}

// Makes the sharp target of tw × th; false (with the message and fallback
// state set) when the renderer cannot.
static bool ensure_sharp(qp_sdl2 *p, int tw, int th) {
  if (p->sharp && p->sharp_w == tw && p->sharp_h == th) return true;
  SDL_RendererInfo info;
  // A limit of 0 is taken as unknown, and if the query itself fails, creation is simply tried.
  if (SDL_GetRendererInfo(p->renderer, &info) == 0 &&
      ((info.max_texture_width > 0 && info.max_texture_width < tw) ||
       (info.max_texture_height > 0 && info.max_texture_height < th))) {
    if (!p->fallback)
      std::fprintf(stderr,
                   "qarn-presentation: sharp target %dx%d exceeds renderer limit %dx%d; using "
                   "nearest fallback\n",
                   tw, th, info.max_texture_width, info.max_texture_height);
    return false;
  }
  qp_sdl2_reset_sharp(p);
  p->sharp = SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, tw, th);
  if (!p->sharp) {
    if (!p->fallback)
      std::fprintf(stderr,
                   "qarn-presentation: sharp target creation failed: %s; using nearest fallback\n",
                   SDL_GetError());
    return false;
  }
  p->fallback = 0;
  p->sharp_w = tw;
  p->sharp_h = th;
  SDL_SetTextureBlendMode(p->sharp, SDL_BLENDMODE_NONE);
  // The picture is first enlarged by a whole factor, such as 320x240 by 3 to 960x720, and this
  // target is then scaled linearly to the final size, which keeps the blur to the pixel edges.
  SDL_SetTextureScaleMode(p->sharp, SDL_ScaleModeLinear);
  return true;
}

int qp_sdl2_copy(qp_sdl2 *p, SDL_Texture *texture, const SDL_Rect *src, const SDL_Rect *dst, int w,
                 int h, int scale) {
  if (!p || !texture) return 0;
  // Dividing INT_MAX avoids the overflow that w * scale could cause: with scale 4 the largest w is
  // 536870911. The test of scale comes first, so the division never sees zero.
  if (scale <= 1 || w < 1 || h < 1 || w > INT_MAX / scale || h > INT_MAX / scale)
    return plain_copy(p, texture, src, dst);
  if (!ensure_sharp(p, w * scale, h * scale)) return fall_back(p, texture, src, dst);
  // The chain stops at the first failing step. On success the renderer is left on the default
  // target, not on one the caller had set before.
  bool ok = SDL_SetRenderTarget(p->renderer, p->sharp) == 0 &&
            SDL_RenderCopy(p->renderer, texture, src, nullptr) == 0 &&
            SDL_SetRenderTarget(p->renderer, nullptr) == 0 &&
            SDL_RenderCopy(p->renderer, p->sharp, nullptr, dst) == 0;
  if (ok) return 1;
  // A failed step may have left the sharp texture as the render target, where the plain copy would
  // not be seen. The texture stays cached and fallback is unchanged.
  SDL_SetRenderTarget(p->renderer, nullptr);
  return plain_copy(p, texture, src, dst);
}

// Must run before the renderer is destroyed, because SDL frees a renderer's textures with it. The
// renderer itself stays the caller's.
void qp_sdl2_destroy(qp_sdl2 *p) {
  if (!p) return;
  qp_sdl2_reset_sharp(p);
  if (p->texture) SDL_DestroyTexture(p->texture);
  std::free(p);
}

int qp_sdl2_prepare_source(qp_sdl2 *p, int w, int h, int fit, int *out_w, int *out_h) {
  if (!p || w <= 0 || h <= 0) return 0;
  // Compares the requested size, not the texture's, so a request that had to be halved is not
  // worked out again on each call.
  if (w != p->prepared_w || h != p->prepared_h) {
    int tw = w, th = h;
    SDL_RendererInfo info;
    bool have_info = SDL_GetRendererInfo(p->renderer, &info) == 0;
    for (;;) {
      bool within = !fit || !have_info ||
                    ((info.max_texture_width <= 0 || tw <= info.max_texture_width) &&
                     (info.max_texture_height <= 0 || th <= info.max_texture_height));
      if (within && qp_sdl2_resize(p, tw, th)) break;
      if (!fit || (tw == 1 && th == 1)) return 0;
      // With a limit of 2048, a 5000x3000 request goes through 2500x1500 to 1250x750. Both sides
      // halve to keep the shape, and 1x1 is the last try.
      tw = tw > 1 ? tw / 2 : 1;
      th = th > 1 ? th / 2 : 1;
    }
    // Stored after the loop because qp_sdl2_resize clears both fields when it makes a texture.
    p->prepared_w = w;
    p->prepared_h = h;
  }
  if (out_w) *out_w = p->tex_w;
  if (out_h) *out_h = p->tex_h;
  return 1;
}
