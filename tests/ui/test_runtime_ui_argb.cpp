// The software renderer: geometry of the built-in layout in pixels, the
// 5x7 font (read back from the buffer), hints, toasts, the status countdown,
// opacity, bad arguments, and golden hashes of pictures a person has seen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/launcher_theme.h"
#include "mods/runtime/qmod_sha256.h"
#include "tests/ui/menu_argb_scenes.h"
#include "tests/ui/menu_host_double.h"
#include "ui/qarn_runtime_ui.h"

namespace {

#include "ui/qarn_runtime_ui_font.inc"

uint32_t rgb(const VizColor &c) {
  return 0xFF000000u | (uint32_t)(c.r * 255.0f) << 16 | (uint32_t)(c.g * 255.0f) << 8 | (uint32_t)(c.b * 255.0f);
}

struct Colours {
  uint32_t text, muted, accent2, selected, panel, border;
  uint32_t panel_over_backdrop;  // panel at alpha 238 over white dimmed to 125
  Colours() {
    LauncherTheme t;
    launcher_theme_for_game(&t, "nes");
    text = rgb(t.text);
    muted = rgb(t.text_muted);
    accent2 = rgb(t.accent2);
    selected = rgb(t.control_hovered);
    panel = rgb(t.panel);
    border = rgb(t.border);
    panel_over_backdrop = 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8)
      panel_over_backdrop |= ((((panel >> sh) & 0xFF) * 238 + 125 * 17) / 255) << sh;
  }
};

struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  Canvas(int w_, int h_, uint32_t fill = 0xFFFFFFFF) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
  void render(QarnRuntimeUi *ui) { qarn_runtime_ui_render_argb8888(ui, px.data(), w, h, (size_t)w * 4); }
  // Reads n glyph cells at (x, y) lit in `colour`: '~' for the fallback
  // glyph, '!' ... for font glyphs, '\x01' for a pattern not in the font.
  std::string read(int x, int y, int s, uint32_t colour, size_t n) const {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      uint64_t g = 0;
      for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
          if (at(x + (int)i * 6 * s + c * s, y + r * s) == colour) g |= 1ull << (5 * r + 4 - c);
      char ch = '\x01';
      if (g == kMenuFontFallback) ch = '~';
      for (int k = 0; k < 64 && ch == '\x01'; ++k)
        if (kMenuFont[k] == g && g != kMenuFontFallback) ch = (char)(0x20 + k);
      out += ch;
    }
    return out;
  }
  std::string sha256() const {
    uint8_t d[32];
    qmod_sha256_compute(px.data(), px.size() * 4, d);
    char hex[65];
    for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
  }
};

struct TestMenu {
  MenuHost host;
  std::vector<QarnRuntimeUiItem> items;
  QarnRuntimeUi *ui;
  TestMenu(std::vector<QarnRuntimeUiItem> its, const char *title = "Settings", uint32_t flags = 0)
      : items(std::move(its)) {
    QarnRuntimeUiConfig c = host.config(items.data(), items.size());
    c.title = title;
    c.flags = flags;
    ui = qarn_runtime_ui_create(&c);
  }
  ~TestMenu() { qarn_runtime_ui_destroy(ui); }
};

TEST(RuntimeUiArgb, FontGlyphsAsDrawn) {
  // "A", "?" and the fallback glyph exactly as the font defines them.
  auto glyph = [](std::initializer_list<const char *> rows) {
    uint64_t g = 0;
    int r = 0;
    for (const char *row : rows) {
      for (int c = 0; c < 5; ++c)
        if (row[c] == '#') g |= 1ull << (5 * r + 4 - c);
      ++r;
    }
    return g;
  };
  EXPECT_EQ(kMenuFont['A' - 0x20], glyph({".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}));
  EXPECT_EQ(kMenuFont['?' - 0x20], glyph({".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}));
  EXPECT_EQ(kMenuFontFallback, glyph({".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."}));
  // The fallback stands for these eight; every other glyph is its own.
  for (char c : std::string("\"$&*;@\\^")) EXPECT_EQ(kMenuFont[c - 0x20], kMenuFontFallback) << c;
  for (int a = 0; a < 64; ++a)
    for (int b = a + 1; b < 64; ++b)
      if (kMenuFont[a] != kMenuFontFallback) {
        EXPECT_NE(kMenuFont[a], kMenuFont[b]) << (char)(a + 32) << (char)(b + 32);
      }
  for (int a = 0; a < 64; ++a) EXPECT_EQ(kMenuFont[a] >> 35, 0u);
}

TEST(RuntimeUiArgb, TextRules) {
  Colours col;
  struct Case {
    const char *title;
    const char *read;  // what the title line reads as
  };
  const Case cases[] = {
      {"Abc?", "ABC? "},
      {"A\xc3\xa9" "B", "AB  "},  // two-byte UTF-8: nothing drawn, no room taken
      {"{|}`", "~~~~"},
      {"\"$&*", "~~~~"},
      {"0-9_[]", "0-9_[]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    TestMenu m({menu_item("a", "S", 0)}, c.title);
    qarn_runtime_ui_open(m.ui);
    Canvas cv(256, 224);
    cv.render(m.ui);
    EXPECT_EQ(cv.read(14, 14, 1, col.accent2, strlen(c.read)), c.read);
  }
  // Lower case draws exactly as capitals.
  TestMenu lower({menu_item("a", "S", 0)}, "vorlen"), upper({menu_item("a", "S", 0)}, "VORLEN");
  qarn_runtime_ui_open(lower.ui);
  qarn_runtime_ui_open(upper.ui);
  Canvas a(256, 224), b(256, 224);
  a.render(lower.ui);
  b.render(upper.ui);
  EXPECT_EQ(a.px, b.px);
}

TEST(RuntimeUiArgb, GeometryAt256x224And512x448) {
  Colours col;
  for (int s : {1, 2}) {
    SCOPED_TRACE(s);
    TestMenu m({menu_item("a", "S", QARN_RUI_TOGGLE), menu_item("b", "S", QARN_RUI_TOGGLE)});
    qarn_runtime_ui_open_section(m.ui, "S");
    m.ui->row = 1;
    Canvas cv(256 * s, 224 * s);
    cv.render(m.ui);
    // Backdrop: white under black at alpha 130 -> 125.
    EXPECT_EQ(cv.at(0, 0), 0xFF7D7D7Du);
    EXPECT_EQ(cv.at(5 * s, 100 * s), 0xFF7D7D7Du);
    // Panel outline (thickness s) at (6s, 6s), 244s x 212s.
    for (int t = 0; t < s; ++t) {
      EXPECT_EQ(cv.at(6 * s + t, 100 * s), col.accent2);
      EXPECT_EQ(cv.at(6 * s + 244 * s - 1 - t, 100 * s), col.accent2);
      EXPECT_EQ(cv.at(100 * s, 6 * s + t), col.accent2);
      EXPECT_EQ(cv.at(100 * s, 6 * s + 212 * s - 1 - t), col.accent2);
    }
    EXPECT_EQ(cv.at(6 * s + 244 * s, 100 * s), 0xFF7D7D7Du);
    // Selection bar of row 1: y = 38s - 3s + 15s, 15s high, from x = 10s.
    int bar = 50 * s;
    EXPECT_EQ(cv.at(10 * s, bar), col.selected);
    EXPECT_EQ(cv.at(10 * s, bar + 15 * s - 1), col.selected);
    EXPECT_NE(cv.at(10 * s, bar - 1), col.selected);
    EXPECT_NE(cv.at(10 * s, bar + 15 * s), col.selected);
    EXPECT_EQ(cv.at(10 * s - 1, bar), col.panel_over_backdrop);
    // Row texts 15s apart from y = 38s: "A" muted, "B" selected in text.
    EXPECT_EQ(cv.read(14 * s, 38 * s, s, col.muted, 2), "A ");
    EXPECT_EQ(cv.read(14 * s, 53 * s, s, col.text, 2), "B ");
    // The value right-aligned at the right edge, "OFF" in accent2.
    EXPECT_EQ(cv.read(242 * s - 18 * s, 53 * s, s, col.accent2, 3), "OFF");
    // Header rule at panel y + 24s, footer rule at list_bottom - 4s.
    EXPECT_EQ(cv.at(14 * s, 30 * s), col.border);
    EXPECT_EQ(cv.at(14 * s, 186 * s), col.border);
    EXPECT_EQ(cv.at(13 * s, 30 * s), col.panel_over_backdrop);
  }
}

TEST(RuntimeUiArgb, HintsByRow) {
  Colours col;
  QarnRuntimeUiItem helped = menu_item("h", "S", QARN_RUI_TOGGLE);
  helped.help = "Helpful words";
  TestMenu m({helped, menu_item("n", "S", QARN_RUI_TOGGLE), menu_item("f", "S/F", 0)});
  struct Case {
    const char *name;
    int in_section;
    size_t row;
    const char *hint;
  };
  const Case cases[] = {
      {"section list", 0, 0, "UP/DOWN SELECT  LEFT/RIGHT CHANGE  "},
      {"item with help", 1, 0, "HELPFUL WORDS"},
      {"item without help", 1, 1, "UP/DOWN SELECT  LEFT/RIGHT CHANGE  "},
      {"folder row", 1, 2, "ENTER OPEN  ESC BACK"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qarn_runtime_ui_open(m.ui);
    if (c.in_section) qarn_runtime_ui_enter_section(m.ui, 0);
    m.ui->row = c.row;
    Canvas cv(256, 224);
    cv.render(m.ui);
    EXPECT_EQ(cv.read(14, 193, 1, col.muted, strlen(c.hint)), c.hint);
  }
}

TEST(RuntimeUiArgb, TouchFooterAndArrows) {
  Colours col;
  TestMenu m({menu_item("r", "S", QARN_RUI_RANGE, 0, 99)}, "Settings", QARN_RUI_FLAG_TOUCH);
  m.host.values["r"] = 42;
  qarn_runtime_ui_open_section(m.ui, "S");
  Canvas cv(512, 448);
  cv.render(m.ui);
  QarnRuntimeUiLayout l;
  qarn_runtime_ui_layout(m.ui, 512, 448, &l);
  ASSERT_EQ(l.scale, 2);
  const char *labels[4] = {"BACK", "UP", "DOWN", "CLOSE"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(labels[i]);
    const QarnRuntimeUiRect &b = l.buttons[i];
    EXPECT_EQ(cv.at(b.x, b.y + 10), col.border);
    EXPECT_EQ(cv.at(b.x + b.w - 1, b.y + 10), col.border);
    EXPECT_EQ(cv.at(b.x + 10, b.y + b.h - 1), col.border);
    int n = (int)strlen(labels[i]);
    EXPECT_EQ(cv.read(b.x + (b.w - 12 * n) / 2, b.y + (b.h - 14) / 2, 2, col.text, n), labels[i]);
  }
  // Arrows: right box at right - 44, left box 60 + 24 ("42") + 44 left of right.
  int right = l.panel.x + l.panel.w - 16, by = l.list_top - 2;
  int rx = right - 44, lx = right - 60 - 24 - 44;
  EXPECT_EQ(cv.at(rx, by + 20), col.border);
  EXPECT_EQ(cv.at(lx, by + 20), col.border);
  EXPECT_EQ(cv.at(lx + 43, by + 20), col.border);
  EXPECT_EQ(cv.read(lx + 16, by + 15, 2, col.text, 1), "-");
  EXPECT_EQ(cv.read(rx + 16, by + 15, 2, col.text, 1), "+");
  EXPECT_EQ(cv.read(lx + 44 + 8, l.list_top, 2, col.text, 2), "42");
  // The pointer hits the same boxes.
  qarn_runtime_ui_handle_pointer(m.ui, 512, 448, lx + 5, by + 5, 1);
  EXPECT_EQ(m.ui->press_target, 2);
  qarn_runtime_ui_handle_pointer(m.ui, 512, 448, rx + 5, by + 5, -1);
}

TEST(RuntimeUiArgb, ToastLines) {
  Colours col;
  struct Case {
    const char *name;
    const char *title, *body;
    int lines;
    const char *first;
    uint32_t first_colour;
  };
  const Case cases[] = {
      {"title and body", "SAVED", "Slot 3", 2, "SAVED", col.accent2},
      {"body lines ended by line breaks", "", "one\ntwo\n", 2, "ONE", col.text},
      {"empty lines in between stay", "", "a\n\nb", 3, "A", col.text},
      {"at most eight lines", "", "1\n2\n3\n4\n5\n6\n7\n8\n9\n0", 8, "1", col.text},
      {"title counts as a line", "T", "1\n2\n3\n4\n5\n6\n7\n8\n9", 8, "T", col.accent2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestMenu m({menu_item("a", "S", 0)});
    qarn_runtime_ui_set_toast(m.ui, c.title, c.body);
    Canvas cv(256, 224, 0xFF000000);
    cv.render(m.ui);  // closed: only the toast, at s = 1
    int bottom = 4 + 9 * c.lines + 6 - 1;
    EXPECT_EQ(cv.at(128, bottom), col.accent2);
    EXPECT_NE(cv.at(128, bottom + 1), col.accent2);
    EXPECT_EQ(cv.at(128, 4), col.accent2);
    size_t longest = 0;
    std::string all = std::string(c.title) + "\n" + c.body;
    for (size_t p = 0, q; p <= all.size(); p = q + 1) {
      q = all.find('\n', p);
      if (q == std::string::npos) q = all.size();
      longest = std::max(longest, q - p);
    }
    int bw = 6 * (int)longest + 8, bx = (256 - bw) / 2;
    EXPECT_EQ(cv.read(bx + 4, 8, 1, c.first_colour, strlen(c.first)), c.first);
    EXPECT_EQ(cv.at(128, 100), 0xFF000000u);  // nothing else drawn
  }
}

TEST(RuntimeUiArgb, StatusCountsOneTickPerCall) {
  Colours col;
  TestMenu m({menu_item("a", "S", 0)});
  qarn_runtime_ui_open(m.ui);
  qarn_runtime_ui_set_status(m.ui, "Done");
  Canvas cv(256, 224);
  for (int i = 0; i < 179; ++i) cv.render(m.ui);
  EXPECT_EQ(m.ui->status_ticks, 1);
  Canvas last(256, 224);
  last.render(m.ui);
  EXPECT_EQ(last.read(242 - 24, 6 + 212 - 12, 1, col.accent2, 4), "DONE");
  EXPECT_EQ(m.ui->status_ticks, 0);
  Canvas after(256, 224);
  after.render(m.ui);
  EXPECT_EQ(after.read(242 - 24, 6 + 212 - 12, 1, col.accent2, 4), std::string(4, ' '));
  // A closed menu does not count it down.
  qarn_runtime_ui_set_status(m.ui, "Saved");
  qarn_runtime_ui_close(m.ui);
  after.render(m.ui);
  EXPECT_EQ(m.ui->status_ticks, 180);
}

TEST(RuntimeUiArgb, OpacityZeroAndBadArguments) {
  Colours col;
  TestMenu m({menu_item("a", "S", 0)});
  qarn_runtime_ui_open(m.ui);
  qarn_runtime_ui_set_backdrop(m.ui, 0.0f, 0.0f);
  qarn_runtime_ui_set_toast(m.ui, "TOAST", "");
  Canvas cv(256, 224, 0x00123456);
  cv.render(m.ui);
  EXPECT_EQ(cv.at(0, 0), 0xFF123456u);    // backdrop at alpha 0
  EXPECT_EQ(cv.at(8, 150), 0xFF123456u);  // inside the panel
  EXPECT_EQ(cv.at(6, 150), col.accent2);  // outlines stay opaque
  EXPECT_EQ(cv.at(100, 6), col.accent2);
  EXPECT_EQ(cv.read(14, 38, 1, col.text, 1), "S");  // the selected section's name
  // A full dim: trunc(130 / 0.5882353) = 220.
  qarn_runtime_ui_set_backdrop(m.ui, 1.0f, 1.0f);
  Canvas dark(256, 224);
  dark.render(m.ui);
  EXPECT_EQ(dark.at(0, 100), 0xFF232323u);
  // Bad arguments draw nothing.
  Canvas untouched(256, 224, 0x11223344);
  qarn_runtime_ui_render_argb8888(m.ui, nullptr, 256, 224, 1024);
  qarn_runtime_ui_render_argb8888(m.ui, untouched.px.data(), 0, 224, 1024);
  qarn_runtime_ui_render_argb8888(m.ui, untouched.px.data(), 256, -1, 1024);
  qarn_runtime_ui_render_argb8888(m.ui, untouched.px.data(), 256, 224, 1023);
  qarn_runtime_ui_render_argb8888(nullptr, untouched.px.data(), 256, 224, 1024);
  for (uint32_t p : untouched.px) ASSERT_EQ(p, 0x11223344u);
  // Tiny targets clip.
  Canvas tiny(3, 2);
  tiny.render(m.ui);
}

// Hashes of the scenes in tools/ui_pictures/ui_pictures_argb, checked in
// after their PNGs were looked at.
TEST(RuntimeUiArgb, GoldenPictures) {
  struct Case {
    const char *name;
    std::vector<uint32_t> (*make)(SceneHost *);
    const char *sha256;
  };
  const Case cases[] = {
      {"page 256x224", scene_argb_page, "e5ced8c93c3e5ca47d7e83ddda95717cfa9e226cf474704410af54cf8f71ae28"},
      {"touch 512x448", scene_argb_touch, "d4666a216c20e873ba2c5d4e42238d3ddb034524b2b63ffe02d7bc9cffa56df8"},
      {"sections 256x224", scene_argb_sections, "1218a34088e2601f5b7f6ceaa8834c5fdaf20c62b9282d660eac87d8c784f2d7"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SceneHost host;
    Canvas cv(1, 1);
    cv.px = c.make(&host);
    EXPECT_EQ(cv.sha256(), c.sha256);
  }
}

}  // namespace
