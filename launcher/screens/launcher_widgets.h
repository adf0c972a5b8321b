// The launcher's drawing kit, shared by every launcher screen: the PLAY-style
// button, marks, key/value rows, tracked headings, status dots, transparent
// containers, left-elided paths, fitted pictures and the box-art card, the
// wrapping tab strip, emoji text in display form, and the backdrops (the
// gradient with its glow and scanlines, waves, spiral, and the PS2 start-up
// scene). All of it runs on the main thread inside an ImGui frame, draws at
// the cursor into the current window's draw list unless said otherwise, and
// reads theme colours from the theme passed in or from g_th.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

// --- Widget kit (launcher_widgets) ---
// The translation lookup kv_row passes its key through (launcher_i18n_text
// unless a test installs its own).
extern const char *(*g_kv_translate)(const char *text);
// A button of `size` with a glow, a gradient body, an optional play triangle
// and a centred label; reachable by keyboard and pad. True when clicked this
// frame and enabled. Needs g_th.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon);
// A tick in `good` (ok) or a cross in cross_color (warn when null), then an
// h x h square in the layout.
void state_mark(bool ok, const LauncherTheme &theme, const VizColor *cross_color);
// One row of an open three-column table: the translated key in text_muted,
// the value, and a mark when show_mark.
void kv_row(const char *key, const char *value, const LauncherTheme &theme, bool show_mark, bool ok,
            const VizColor *cross_color);
// A bar and the text spread 2.2 px apart per byte, in accent2. Needs g_th.
void eyebrow_tracked(const char *text);
// A radius-5 dot, filled (on) or outlined, then the same line 8 px on.
void draw_dot(bool on, VizColor on_color, VizColor off_color);
// A child region with a transparent background. child_flags 0 or
// kQarnChildAutoResizeY; end it with end_container and the same flags.
void begin_container(const char *id, ImVec2 size, int child_flags, int window_flags);
void end_container(int child_flags);
// The text, or "…" and as much of its tail as fits max_width, cut only at
// character boundaries, into out (always terminated when out_size > 0).
void elide_left(const char *text, float max_width, char *out, size_t out_size);
// The text when it fits max_width (or max_width is 0 or less), else its
// longest prefix that fits followed by "…" (cut between characters), else
// "…" alone, into out (always terminated when out_size > 0).
void elide_right(const char *text, float max_width, char *out, size_t out_size);
// The texture scaled to fit the box, or an empty box when it is not usable.
void image_fit(const LauncherTexture &texture, float box_w, float box_h);
// image_fit, moved right to centre the drawn width in avail_w when it fits.
void image_fit_centered(const LauncherTexture &texture, float box_w, float box_h, float avail_w);
// The box art at `height`, at most avail_w wide, centred and outlined; a
// drawn cartridge card when the texture is not usable. Needs g_th.
void hero_boxart_centered(const LauncherTexture &texture, float height, float avail_w);
// True when the model's profile id is exactly "ps2".
bool is_ps2_host(const LauncherModel *model);

// --- Tab rows (launcher_tab_rows) ---
struct QuiPlayerTabsLook {
    uint32_t idle_fill, hovered_fill, selected_fill, selected_outline;
    uint32_t label, selected_label, selection_mark, dot_filled, dot_hollow;
    float tab_height, gap, rounding;
};
// Per-tab icon: 0 status dot, 1 none, 2 gamepad glyph; other values keep the
// dot's room empty.
using QuiTabIcon = uint32_t;
// Up to eight equal tabs wrapping into rows; the tab clicked this frame,
// else the selection after `step` (wrapping); 0 and nothing drawn when
// count <= 0. marks and icons may be null.
int qui_tab_rows(const char *id, int count, int selected, const char *const *labels, const bool *marks,
                 float width, const QuiPlayerTabsLook &look, int max_per_row, int step, const QuiTabIcon *icons);

// --- Emoji text (launcher_emoji_text) ---
constexpr size_t kEmojiRestoreCap = 1024;
// The display form of a stored text: each emoji sequence with a rendered
// sprite becomes its 3-byte private-use character; sprites are made on first
// sight once an atlas exists. At most cap - 1 bytes, cut at characters,
// terminated when cap > 0.
void emoji_display(const char *text, char *out, size_t cap);
// The stored form of a display text into out (kEmojiRestoreCap bytes): sprite
// characters become their sequences; stops before what would not fit.
void emoji_restore(const char *text, char *out);
// ImGui edit callback keeping a field in display form with the caret after
// the same character; 0 always.
int emoji_input_callback(ImGuiInputTextCallbackData *data);

// --- Backdrops (launcher_backdrop, launcher_ps2_backdrop) ---
// The theme's backdrop behind everything in pos..pos + size at ImGui's time;
// scanlines over everything. Nothing without g_th.
void draw_crt_background(ImVec2 pos, ImVec2 size);
// The PS2 start-up scene into `list` at time t (seconds); nothing for a null
// list or an empty area.
void draw_ps2_startup_background(ImDrawList *list, ImVec2 pos, ImVec2 size, float t);

namespace ps2_background_detail {
struct Column {
    float x, z, size_x, size_z, height;
    uint32_t seed;
};
struct Cell {
    int32_t index;
    float key;
};
struct Face {
    float corners[4][3];
    uint32_t color;
    float depth;
    int32_t column;
    bool shaded;
};
struct Camera {
    float theta, descent, distance;  // θ, D, L
    float ground_x, ground_z;         // the camera's ground point
};
constexpr int kColumnCount = 90;
constexpr int kFaceCap = 320;
// The tower field, built once per process (thread-safe).
const Column *columns();
// The published lowbias32 integer hash, and its low 16 bits over 65535.
uint32_t lowbias32(uint32_t h);
float hash_fraction(uint32_t n);
// The camera at time t; a non-finite t counts as 0.
Camera camera_at(float t);
// The frame's faces, farthest first, into out (kFaceCap); their count.
int scene_faces(const Camera &camera, float t, Face *out);
}  // namespace ps2_background_detail

}  // namespace qui
