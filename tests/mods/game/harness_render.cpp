// Render readers fed from the harness's test data and machine, the
// compositor slot and the picture-width mode, as cyc_video.h declares them.
#include "cyc/cyc_video.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_present.h"

namespace harness {

// One zeroed instance for the whole program; tests fill it and the line readers below index it.
Picture &picture() {
    static Picture p{};
    return p;
}

Compositor &compositor() {
    // Origin and margins start at -1, which cyc_render_present takes as not set.
    static Compositor c{nullptr, nullptr, false, -1, -1, -1};
    return c;
}

}  // namespace harness

namespace {
int line(i32 l) { return l < 0 ? 0 : l > 239 ? 239 : l; }
}  // namespace

u32 cyc_render_line_scroll_x(i32 l) { return harness::picture().scroll_x[line(l)]; }
i32 cyc_render_line_scroll_y(i32 l) { return harness::picture().scroll_y[line(l)]; }
u32 cyc_render_line_bg_table(i32 l) { return harness::picture().bg_table[line(l)]; }
u32 cyc_render_line_sprite_table(i32 l) { return harness::picture().sprite_table[line(l)]; }
i32 cyc_render_line_mask(i32 l) { return harness::picture().mask[line(l)]; }

i32 cyc_render_chr(u32 address) {
    const harness::Machine &m = harness::machine();
    // Only the 8 KB of pattern memory is readable; an address past it gives 0.
    return address < 0x2000 ? m.chr_ram[address] : 0;
}

i32 cyc_render_nametable(u32 address) {
    if (address < 0x2000 || address > 0x2FFF) return 0;
    const u32 table = (address - 0x2000) >> 10;
    // Four tables share two pages. Vertical mirroring pairs tables 0 and 2, otherwise 0 and 1 pair
    // up. Address 0x2805 is table 2, so it reads ciram 0x005 when vertical and 0x405 when not.
    const u32 page = harness::picture().vertical_mirroring ? (table & 1) : (table >> 1);
    return harness::machine().ciram[page * 0x400 + (address & 0x3FF)];
}

i32 cyc_render_palette(u32 index) { return harness::machine().palette[index & 31]; }

// As in the service, installing the compositor and changing stock
// compositing or the margins compose the frame again.
void cyc_render_set_compositor(cyc_compositor_fn fn, void *user) {
    harness::compositor().fn = fn;
    // The user pointer is dropped with the function, so none outlives its compositor.
    harness::compositor().user = fn ? user : nullptr;
    harness::new_frame();
    harness::log(fn ? "compositor on" : "compositor off");
}
bool cyc_render_has_compositor() { return harness::compositor().fn != nullptr; }
void cyc_render_set_stock_compositing(bool on) {
    // Compared before the assignment below; setting the same value again keeps the composed frame.
    if (on != harness::compositor().stock) harness::new_frame();
    harness::compositor().stock = on;
    harness::log(on ? "stock compositing on" : "stock compositing off");
}
bool cyc_render_stock_compositing() { return harness::compositor().stock; }
void cyc_render_set_margins(i32 left, i32 right) {
    harness::Compositor &c = harness::compositor();
    if (left != c.margin_left || right != c.margin_right) harness::new_frame();
    c.margin_left = left;
    c.margin_right = right;
}
// This does not recompose. cyc_render_present clears the origin before it calls the compositor, so
// the value counts only when set from inside that call.
void cyc_render_set_native_origin(i32 x) { harness::compositor().origin = x; }
i32 cyc_video_native_x0() { return (cyc_video_width() - 256) / 2; }
