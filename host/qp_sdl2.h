// Presentation context of the window: the streaming texture that receives each
// frame's pixels, copied to the window with nearest, linear or sharp scaling
// (sharp: nearest magnification into an integer-multiple render target, then a
// linear copy to the window). One per window, used on the main thread.
#pragma once
#include <SDL2/SDL.h>
#include <cstdint>

struct qp_sdl2 {
  SDL_Renderer *renderer;  // not owned
  SDL_Texture *texture;    // owned, streaming
  SDL_Texture *sharp;      // owned render target of the sharp scaler, or null
  uint32_t format;
  int32_t tex_w, tex_h;
  int32_t sharp_w, sharp_h;  // 0 while there is no sharp target
  int32_t linear;            // -1 leave the scale mode, 0 nearest, 1 linear
  int32_t fallback;          // 1 after the sharp scaler fell back to a plain copy
  int32_t prepared_w, prepared_h;
};

// Returns a context with a streaming texture of w × h (blending off, scale
// mode from `linear` when 0 or 1), or null for a null renderer, a size that
// is not positive, no memory or a texture SDL cannot create.
qp_sdl2 *qp_sdl2_create(SDL_Renderer *renderer, uint32_t format, int w, int h, int linear);
// 1 when the texture has (or now has) w × h; 0 for bad arguments or when the
// new texture cannot be made (the old one stays). A new texture drops the
// sharp target and the last prepared source size.
int qp_sdl2_resize(qp_sdl2 *p, int w, int h);
// Stores `linear`; 0 or 1 also sets the texture's scale mode.
void qp_sdl2_set_linear(qp_sdl2 *p, int linear);
// 1 when the whole texture was updated from `pixels` rows of `pitch` bytes.
int qp_sdl2_upload(qp_sdl2 *p, const void *pixels, int pitch);
SDL_Texture *qp_sdl2_texture(const qp_sdl2 *p);
// Draws `texture` from `src` to `dst` (null = whole): a plain copy, or the
// sharp copy when scale > 1 for a w × h picture. 1 on success.
int qp_sdl2_copy(qp_sdl2 *p, SDL_Texture *texture, const SDL_Rect *src, const SDL_Rect *dst, int w,
                 int h, int scale);
void qp_sdl2_destroy(qp_sdl2 *p);
// Drops the sharp target.
void qp_sdl2_reset_sharp(qp_sdl2 *p);
// When the source size changed, replaces the texture with one of that size
// (with `fit`, halved in each direction until the renderer can make it, down
// to 1 × 1) and reports the texture's size. 1 on success.
int qp_sdl2_prepare_source(qp_sdl2 *p, int w, int h, int fit, int *out_w, int *out_h);
