// The harness's render service (see harness_present.h).
#include "tests/mods/game/harness_present.h"

#include <cstring>

#include "cyc/cyc_mod.h"
#include "cyc/cyc_video.h"
#include "tests/mods/game/harness.h"

namespace harness {

namespace {
constexpr u32 BLACK = 0xFF000000u;
// Rows are packed at the presented width, not at 864, so pixel (x, y) is at y * width + x. The
// picture width must not exceed 864.
u32 s_canvas[864 * 240];
// True once this frame has been presented; together with s_width it decides whether the last
// result can be returned again.
bool s_fresh = false;
i32 s_width = -1;  // the width last presented
i32 s_origin = -1;  // the native picture's x there
// Remembers the compositor's answer at width 256, so that a repeated present hands back the same
// buffer without calling it again.
bool s_painted = false;
}  // namespace

Present &present() {
    static Present p{};
    return p;
}

void new_frame() { s_fresh = false; }

}  // namespace harness

void cyc_render_capture_background(bool on) {
    harness::present().capture = on;
    harness::log(on ? "capture on" : "capture off");
}

bool cyc_render_background(u32 *out) {
    const harness::Present &p = harness::present();
    // On false the caller's buffer is left untouched.
    if (!p.capture || !p.background_complete || !out) return false;
    std::memcpy(out, p.background, sizeof p.background);
    return true;
}

// As the service answers: the origin of the last picture when it had this
// width, else the default.
i32 cyc_render_native_origin(i32 width) {
    using namespace harness;
    // Below the wide sizes the picture fills the canvas. A width of 400 not presented last gives
    // 200 - 128 = 72.
    if (width <= 256) return 0;
    return width == s_width ? s_origin : width / 2 - 128;
}

void cyc_render_stats(u64 out[3]) { std::memcpy(out, harness::present().stats, sizeof harness::present().stats); }

const u32 *cyc_render_present(i32 *width_out, i32 *height_out) {
    using namespace harness;
    Present &p = present();
    Compositor &c = compositor();
    const i32 w = cyc_video_width();
    if (height_out) *height_out = 240;
    if (w <= 256) {
        if (width_out) *width_out = 256;
        if (!c.stock || !c.fn) {
            // Counted once per frame and width, however often the picture is asked for.
            if (!s_fresh || s_width != 256) ++p.stats[2];
            s_fresh = true;
            s_width = 256;
            s_painted = false;
            return p.native;
        }
        if (s_fresh && s_width == 256) return s_painted ? s_canvas : p.native;
        // Whatever the compositor leaves unpainted stays opaque black.
        for (int i = 0; i < 256 * 240; ++i) s_canvas[i] = BLACK;
        const i32 r = c.fn(s_canvas, 256, 240, 0, p.native, c.user);
        s_painted = r != 0;
        ++p.stats[r ? 0 : 2];
        s_fresh = true;
        s_width = 256;
        return r ? s_canvas : p.native;
    }
    if (width_out) *width_out = w;
    if (s_fresh && s_width == w) return s_canvas;
    for (int i = 0; i < w * 240; ++i) s_canvas[i] = BLACK;
    i32 origin = w / 2 - 128;
    // Cleared before the call so that only an origin set during this composition counts, not one
    // left from an earlier frame.
    c.origin = -1;
    const i32 r = c.fn ? c.fn(s_canvas, w, 240, origin, p.native, c.user) : 0;
    if (r) {
        ++p.stats[0];
        if (c.origin >= 0) origin = c.origin;
        for (i32 y = 0; y < 240; ++y) {
            u32 *row = s_canvas + y * w;
            // Keeps margin_left pixels beside the native picture. With origin 72 and margin 40,
            // columns 0 to 31 turn black; a negative margin, or one reaching the edge, cuts
            // nothing.
            if (c.margin_left >= 0 && c.margin_left < origin)
                for (i32 x = 0; x < origin - c.margin_left && x < w; ++x) row[x] = BLACK;
            // With origin 72 and margin 40 the cut starts at 72 + 256 + 40 = 368.
            if (c.margin_right >= 0)
                for (i32 x = origin + 256 + c.margin_right < 0 ? 0 : origin + 256 + c.margin_right; x < w; ++x)
                    row[x] = BLACK;
        }
    } else {
        // This path uses the default origin and ignores the margins, since nothing was painted
        // beside the picture.
        for (i32 y = 0; y < 240; ++y) std::memcpy(s_canvas + y * w + origin, p.native + y * 256, 256 * sizeof(u32));
        ++p.stats[1];
    }
    s_fresh = true;
    s_width = w;
    s_origin = origin;
    return s_canvas;
}
