// Software renderer of the runtime menu: draws the open menu and its toast
// into a 0xAARRGGBB buffer with the built-in layout (the geometry pointer
// hit-testing uses) and a 5x7 capital font. Every write is clipped to the
// buffer and sets alpha to 0xFF; nothing is allocated. The only state it
// changes is the status countdown (one tick per call that draws it).
#include <cstring>

#include "launcher/core/launcher_theme.h"
#include "ui/qarn_runtime_ui.h"

namespace {

#include "ui/qarn_runtime_ui_font.inc"

struct Target {
  uint32_t *pixels;
  int width;
  int height;
  size_t stride;
  // The stride counts bytes, not pixels, so the row address is computed on a byte pointer and rows
  // may carry padding after the last pixel. There is no bounds check here; rect clips y before it
  // asks for a row.
  uint32_t *row(int y) const {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<unsigned char *>(pixels) + stride * (size_t)y);
  }
};

uint32_t rgb_of(const VizColor &c) {
  auto ch = [](float v) -> uint32_t {
    float x = v * 255.0f;
    if (x <= 0) return 0;
    if (x >= 255) return 255;
    return (uint32_t)x;
  };
  return (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

// Fills a box; text, outlines and backgrounds all end up here, so this is the one place that
// clips. A zero or negative width or height leaves an empty loop range and draws nothing.
void rect(const Target &t, int x, int y, int w, int h, uint32_t colour, int alpha) {
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  // The far edges are summed in 64 bits so that a large x plus w cannot overflow before it is
  // clipped.
  long long x1 = (long long)x + w, y1 = (long long)y + h;
  if (x1 > t.width) x1 = t.width;
  if (y1 > t.height) y1 = t.height;
  for (int yy = y0; yy < y1; ++yy) {
    uint32_t *row = t.row(yy);
    for (int xx = x0; xx < x1; ++xx) {
      if (alpha >= 255) {
        row[xx] = 0xFF000000u | colour;
        continue;
      }
      uint32_t old = row[xx], out = 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8) {
        uint32_t c = (colour >> sh) & 0xFF, o = (old >> sh) & 0xFF;
        // Integer blend per channel, rounded down: colour 200 over 100 with alpha 51 gives (200 *
        // 51 + 100 * 204) / 255 = 120.
        out |= ((c * (uint32_t)alpha + o * (uint32_t)(255 - alpha)) / 255) << sh;
      }
      row[xx] = out;
    }
  }
}

// The four strokes lie inside the box, so the outline adds nothing to its size. The corners are
// covered twice, which does not show because the strokes are opaque.
void outline(const Target &t, int x, int y, int w, int h, int thick, uint32_t colour) {
  rect(t, x, y, w, thick, colour, 255);
  rect(t, x, y + h - thick, w, thick, colour, 255);
  rect(t, x, y, thick, h, colour, 255);
  rect(t, x + w - thick, y, thick, h, colour, 255);
}

// Lower case folds to capitals before the lookup. The table covers 0x20 to 0x5F; control codes and
// what remains from 0x60 up take the fallback glyph.
uint64_t glyph_of(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
  if (c >= 0x20 && c < 0x60) return kMenuFont[c - 0x20];
  return kMenuFontFallback;
}

// Draws whole glyphs from the left and stops before the first one that would cross limit. At scale
// 1 from x 0 with limit 12, glyphs fit at 0 and 6, and the one at 12 is dropped. Bytes from 0x80
// up are skipped without advancing x.
void draw_text(const Target &t, int x, int y, int s, uint32_t colour, const char *text, int limit) {
  if (!text) return;
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
    if (*p >= 0x80) continue;
    if (x + 5 * s > limit) return;
    uint64_t g = glyph_of(*p);
    // A glyph holds five bits per row with the top row lowest, and the leftmost column is the
    // highest bit of its five: row 1, column 0 is bit 9.
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if (g >> (5 * r + 4 - c) & 1) rect(t, x + c * s, y + r * s, s, s, colour, 255);
    x += 6 * s;
  }
}

// Counts the 6-pixel advance of each character, including the blank column after the last one.
// Right-aligned text depends on this count matching the characters draw_text advances over.
int text_width(int s, const char *text) { return 6 * s * (int)qarn_runtime_ui_ascii_length(text); }

// The toast: title line, then body lines (at most 8 in all), centred at the top.
void render_toast_argb(const QarnRuntimeUi *ui, const Target &t, const LauncherTheme &theme, int s) {
  const char *starts[8];
  size_t lens[8];
  bool title_line = ui->toast_title[0] != 0;
  int n = 0;
  if (title_line) {
    starts[n] = ui->toast_title;
    lens[n++] = strlen(ui->toast_title);
  }
  // Splits the body at newlines without copying; the title, if present, uses up one of the 8
  // slots. An empty line in the middle keeps its slot, while a newline at the very end adds none.
  for (const char *p = ui->toast_body; *p && n < 8;) {
    const char *nl = strchr(p, '\n');
    size_t len = nl ? (size_t)(nl - p) : strlen(p);
    starts[n] = p;
    lens[n++] = len;
    if (!nl) break;
    p = nl + 1;
  }
  if (n == 0) return;
  size_t longest = 0;
  char line[320];
  for (int i = 0; i < n; ++i) {
    memcpy(line, starts[i], lens[i]);
    line[lens[i]] = 0;
    size_t a = qarn_runtime_ui_ascii_length(line);
    if (a > longest) longest = a;
  }
  int m = 6 * s * (int)longest;
  int bw = m + 8 * s;
  if (bw > t.width - 2 * s) bw = t.width - 2 * s;
  // Each line takes 9 * s and the padding 6 * s: at scale 1, three lines make a box 33 high from y
  // 4 to 37. Text starts at y 8, so the last glyph row ends at 33, 4 pixels above the edge.
  int bx = (t.width - bw) / 2, by = 4 * s, bh = 9 * s * n + 6 * s;
  rect(t, bx, by, bw, bh, rgb_of(theme.panel), (int)(230.0 * ui->opacity));
  int thick = s / 2 < 1 ? 1 : s / 2;
  outline(t, bx, by, bw, bh, thick, rgb_of(theme.accent2));
  for (int i = 0; i < n; ++i) {
    memcpy(line, starts[i], lens[i]);
    line[lens[i]] = 0;
    uint32_t colour = rgb_of(i == 0 && title_line ? theme.accent2 : theme.text);
    draw_text(t, bx + 4 * s, 8 * s + 9 * s * i, s, colour, line, bx + bw - 4 * s);
  }
}

bool value_arrows(const QarnRuntimeUiItem *item) {
  return item->kind != QARN_RUI_ACTION && item->kind != QARN_RUI_TEXT;
}

void render_menu(QarnRuntimeUi *ui, const Target &t, const LauncherTheme &theme, const QarnRuntimeUiLayout &l) {
  const int s = l.scale;
  const uint32_t c_text = rgb_of(theme.text), c_muted = rgb_of(theme.text_muted), c_accent = rgb_of(theme.accent2);
  const uint32_t c_sel = rgb_of(theme.control_hovered), c_panel = rgb_of(theme.panel), c_border = rgb_of(theme.border);
  const int px = l.panel.x, py = l.panel.y, pw = l.panel.w, ph = l.panel.h;
  const int left = px + l.pad, right = px + pw - l.pad;

  // The shade scales with the dim setting: 0.5 gives alpha 110 and 1.0 gives 220. It must be
  // painted before the panel, as later boxes blend over what is already in the buffer.
  double dim_alpha = 130.0 * (double)ui->dim / 0.5882353;
  rect(t, 0, 0, t.width, t.height, 0, dim_alpha >= 255 ? 255 : (int)dim_alpha);
  rect(t, px, py, pw, ph, c_panel, (int)(238.0 * ui->opacity));
  outline(t, px, py, pw, ph, s, c_accent);

  draw_text(t, left, py + l.pad, s, c_accent, ui->config.title ? ui->config.title : "Settings", right);
  char second[256];
  second[0] = 0;
  if (ui->in_section && ui->folder[0])
    qarn_runtime_ui_page_title(ui, second, sizeof second);
  else if (ui->config.subtitle) {
    strncpy(second, ui->config.subtitle, sizeof second - 1);
    second[sizeof second - 1] = 0;
  }
  if (second[0]) {
    int x = right - text_width(s, second);
    // Text too wide for the line starts at the left padding instead, so its beginning stays
    // visible and its end is cut.
    if (x < left) x = left;
    draw_text(t, x, py + l.pad + l.header_extra, s, c_muted, second, right);
  }
  rect(t, left, py + 24 * s + l.header_extra, pw - 2 * l.pad, s, c_border, 255);

  size_t selected = qarn_runtime_ui_view_selected_row(ui);
  // Remembered while the rows are drawn and used for the hint below, so a selected row outside the
  // visible range leaves the general hint.
  const QarnRuntimeUiItem *selected_item = nullptr;
  bool selected_folder = false;
  for (int k = 0; k < l.visible_rows && l.first_row + k < l.row_count; ++k) {
    size_t index = l.first_row + k;
    int ty = l.list_top + k * l.row_height;
    bool is_sel = index == selected;
    if (is_sel) rect(t, px + 4 * s, l.list_top - 3 * s + k * l.row_height, pw - 8 * s, l.row_height, c_sel, 255);
    QarnRuntimeUiRow row;
    if (!qarn_runtime_ui_view_row(ui, index, &row)) continue;
    if (!row.item) {
      if (is_sel && ui->in_section) selected_folder = true;
      draw_text(t, left, ty, s, is_sel ? c_text : c_muted, row.label, right - 12 * s);
      draw_text(t, right - 5 * s, ty, s, is_sel ? c_accent : c_muted, ">", right);
      continue;
    }
    if (is_sel) selected_item = row.item;
    bool lit = row.enabled && is_sel;
    uint32_t c = lit ? c_text : c_muted;
    int vw = text_width(s, row.value);
    if (l.touch && value_arrows(row.item)) {
      int box = 22 * s, by = l.list_top - s + k * l.row_height;
      // The value sits between the two boxes with 4 * s on either side. With s 2, right 400 and a
      // 36-pixel value, the boxes start at 260 and 356 and the value runs from 312 to 348.
      int rx = right - box, lx = right - 30 * s - vw - box;
      outline(t, lx, by, box, box, s, c_border);
      outline(t, rx, by, box, box, s, c_border);
      draw_text(t, left, ty, s, c, row.label, lx - 4 * s);
      draw_text(t, lx + box + 4 * s, ty, s, c, row.value, rx - 4 * s);
      draw_text(t, lx + 8 * s, by + 15 * s / 2, s, c, "-", lx + box);
      draw_text(t, rx + 8 * s, by + 15 * s / 2, s, c, "+", rx + box);
    } else {
      draw_text(t, left, ty, s, c, row.label, right - vw - 8 * s);
      draw_text(t, right - vw, ty, s, lit ? c_accent : c_muted, row.value, right);
    }
  }

  if (pw - 2 * l.pad >= 1) rect(t, left, l.list_bottom - 4 * s, pw - 2 * l.pad, s, c_border, 255);
  bool status = ui->status_ticks != 0;
  if (l.touch) {
    static const char *const kLabels[4] = {"Back", "Up", "Down", "Close"};
    for (int i = 0; i < 4; ++i) {
      const QarnRuntimeUiRect &b = l.buttons[i];
      outline(t, b.x, b.y, b.w, b.h, s, c_border);
      draw_text(t, b.x + (b.w - text_width(s, kLabels[i])) / 2, b.y + (b.h - 7 * s) / 2, s, c_text, kLabels[i],
                b.x + b.w);
    }
    if (status) draw_text(t, right - text_width(s, ui->status), l.list_bottom + 24 * s, s, c_accent, ui->status, right);
  } else {
    const char *hint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    if (ui->in_section && selected_item && selected_item->help && selected_item->help[0])
      hint = selected_item->help;
    else if (ui->in_section && selected_folder)
      hint = "ENTER OPEN  ESC BACK";
    draw_text(t, left, l.list_bottom + 3 * s, s, c_muted, hint, right);
    if (status) draw_text(t, right - text_width(s, ui->status), py + ph - 12 * s, s, c_accent, ui->status, right);
  }
  // Counted once at the end, after either branch has drawn the status, so the last tick is still
  // shown.
  if (status) ui->status_ticks--;
}

}  // namespace

void qarn_runtime_ui_render_argb8888(QarnRuntimeUi *ui, uint32_t *pixels, int width, int height, size_t stride) {
  if (!ui || !pixels || width <= 0 || height <= 0 || stride < 4 * (size_t)width) return;
  Target t{pixels, width, height, stride};
  LauncherTheme theme;
  launcher_theme_for_game(&theme, ui->config.platform);
  // One scale step per 224 lines, at least 1: height 480 gives 2. With the menu open the layout's
  // scale replaces it, so toast and menu text match in size.
  int s = height / 224 < 1 ? 1 : height / 224;
  if (ui->open) {
    QarnRuntimeUiLayout l;
    qarn_runtime_ui_layout(ui, width, height, &l);
    render_menu(ui, t, theme, l);
    s = l.scale;
  }
  // Drawn last so that the toast lies on top of the menu.
  if (qarn_runtime_ui_toast_visible(ui)) render_toast_argb(ui, t, theme, s);
}
