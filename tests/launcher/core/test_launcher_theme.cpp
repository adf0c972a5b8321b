// The launcher theme: palette choice by platform id, the shared metrics, and
// the theme_game.ini parser with the process-wide overrides.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher/core/launcher_theme.h"
#include "tests/scratch_dir.h"

namespace {

struct Rgb {
  float r, g, b;
};

TEST(LauncherTheme, PaletteChoice) {
  struct Case {
    const char *id;
    Rgb accent;
    int32_t backdrop, crt;
    float radius_large;
  };
  const Rgb nes{0.898f, 0.196f, 0.153f}, def{0.604f, 0.361f, 1}, ps1{0.180f, 0.490f, 1};
  const Case cases[] = {
      {"nes", nes, 0, 1, 14},
      {"NES", nes, 0, 1, 14},
      {"nes-hd", nes, 0, 1, 14},
      {nullptr, def, 0, 1, 14},
      {"unknown", def, 0, 1, 14},
      {"SATURN", def, 0, 1, 14},
      {"DC", def, 0, 1, 14},
      {"saturn", {0.396f, 0.702f, 1}, 0, 0, 14},
      {"ps2", {0.260f, 0.580f, 1}, 1, 0, 14},
      {"PS2", ps1, 0, 0, 14},
      {"ps1", ps1, 0, 0, 14},
      {"psx", ps1, 0, 0, 14},
      {"PSP", {0.720f, 0.900f, 1}, 2, 0, 16},
      {"pc", def, 0, 1, 14},
      {"Vb", {0.918f, 0.114f, 0.153f}, 0, 0, 14},
      {"vbx", def, 0, 1, 14},
      {"CDi", {0.290f, 0.855f, 0.784f}, 0, 0, 14},
      {"dc", {1, 0.365f, 0.145f}, 3, 0, 16},
      {"DREAMCAST", {1, 0.365f, 0.145f}, 3, 0, 16},
      {"Dreamcast", def, 0, 1, 14},
      {"gba", {0.463f, 0.427f, 0.945f}, 0, 0, 14},
      {"GBC", {0.859f, 0.239f, 0.616f}, 0, 0, 14},
      {"gb", {0.545f, 0.675f, 0.059f}, 0, 0, 14},
      {"genesis", {0.090f, 0.635f, 0.902f}, 0, 1, 14},
      {"nds", {0.078f, 0.788f, 0.886f}, 0, 0, 14},
      {"n64", {0.878f, 0.227f, 0.184f}, 0, 0, 14},
      {"N6", def, 0, 1, 14},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id ? c.id : "(null)");
    LauncherTheme t;
    EXPECT_EQ(launcher_theme_for_game(&t, c.id), &t);
    EXPECT_FLOAT_EQ(t.accent.r, c.accent.r);
    EXPECT_FLOAT_EQ(t.accent.g, c.accent.g);
    EXPECT_FLOAT_EQ(t.accent.b, c.accent.b);
    EXPECT_EQ(t.backdrop_style, c.backdrop);
    EXPECT_EQ(t.crt_overlay, c.crt);
    EXPECT_EQ(t.radius_large, c.radius_large);
  }
}

TEST(LauncherTheme, MetricsAndNesColours) {
  LauncherTheme t;
  launcher_theme_for_game(&t, "nes");
  EXPECT_EQ(t.space_xs, 4);
  EXPECT_EQ(t.space_sm, 8);
  EXPECT_EQ(t.space_md, 16);
  EXPECT_EQ(t.space_lg, 24);
  EXPECT_EQ(t.radius, 6);
  EXPECT_EQ(t.row_height, 44);
  EXPECT_EQ(t.font_size, 18);
  EXPECT_EQ(t.size_large, 34);
  EXPECT_EQ(t.size_small, 13);
  EXPECT_EQ(t.focus_ring_width, 2.5f);
  EXPECT_FLOAT_EQ(t.overlay.a, 0.18f);
  EXPECT_EQ(t.overlay.r, 0);
  // First and last colours of the row, to catch a shifted table.
  EXPECT_FLOAT_EQ(t.background.r, 0.051f);
  EXPECT_FLOAT_EQ(t.background.b, 0.063f);
  EXPECT_FLOAT_EQ(t.text_muted.g, 0.557f);
  EXPECT_FLOAT_EQ(t.focus_ring.b, 0.902f);
  EXPECT_EQ(t.accent_text.r, 1);
  EXPECT_EQ(t.panel.a, 1);
  launcher_theme_for_game(&t, "psp");
  EXPECT_FLOAT_EQ(t.panel.a, 0.72f);
  EXPECT_FLOAT_EQ(t.border.a, 0.28f);
  EXPECT_FLOAT_EQ(t.focus_ring.g, 0.920f);
  launcher_theme_for_game(&t, "dc");
  EXPECT_FLOAT_EQ(t.border.a, 0.43f);
  EXPECT_FLOAT_EQ(t.accent2.b, 0.480f);
}

TEST(LauncherTheme, OverridesParser) {
  struct Case {
    const char *name;
    const char *text;
    int accepted;
    uint32_t mask;
    bool logged;
  };
  const Case cases[] = {
      {"accent with alpha", "[colors]\naccent = #FF000080\n", 1, 1u << 7, false},
      {"comment after a semicolon", "[colors]\naccent = #ff0000 ; red\n", 1, 1u << 7, false},
      {"comment after a blank and a number sign", "[colors]\naccent = #ff0000 # red\n", 1, 1u << 7, false},
      {"semicolon without a blank", "[colors]\ntext=#00ff00;x\n", 1, 1u << 11, false},
      {"short value", "[colors]\naccent = #ff00\n", 0, 0, true},
      {"seven digits", "[colors]\naccent = #ff000000f\n", 0, 0, true},
      {"bad digit", "[colors]\naccent = #gg0000\n", 0, 0, true},
      {"no number sign", "[colors]\naccent = ff0000\n", 0, 0, true},
      {"keys are case-sensitive", "[colors]\nAccent = #ff0000\n", 0, 0, true},
      {"other sections are ignored silently", "[other]\naccent = #ff0000\n", 0, 0, false},
      {"a later header closes colors", "[colors]\n[more]\naccent = #ff0000\n", 0, 0, false},
      {"header closing character unchecked", "[colors>\r\nfocus_ring=#010203\r\n", 1, 1u << 15, false},
      {"comments and lines without =", "[colors]\n; accent = #ff0000\naccent\n\n   \n", 0, 0, false},
      {"no colors section", "accent = #ff0000\n", 0, 0, false},
      {"every key", "[colors]\nbackground=#000000\nbackground2=#000000\npanel=#000000\npanel_hovered=#000000\n"
       "control=#000000\ncontrol_hovered=#000000\nborder=#000000\naccent=#000000\naccent_dim=#000000\n"
       "accent_text=#000000\naccent2=#000000\ntext=#000000\ntext_muted=#000000\ngood=#000000\nwarn=#000000\n"
       "focus_ring=#000000", 16, 0xFFFFu, false},
      {"empty text", "", 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LauncherThemeOverrides o;
    o.mask = 0xDEAD;
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_theme_overrides_parse(c.text, &o), c.accepted);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.mask, c.mask);
    EXPECT_EQ(!err.empty(), c.logged) << err;
  }
  LauncherThemeOverrides o;
  testing::internal::CaptureStderr();
  launcher_theme_overrides_parse("[colors]\n  accent = #FF000080  \n  Accent = #ff0000\naccent2=#0000FF\n", &o);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "qarn-ui: theme_game.ini: skipped \"Accent = #ff0000\"\n");
  EXPECT_EQ(o.colors[7].r, 1);
  EXPECT_EQ(o.colors[7].g, 0);
  EXPECT_FLOAT_EQ(o.colors[7].a, 128.0f / 255.0f);
  EXPECT_EQ(o.colors[10].b, 1);
  EXPECT_EQ(o.colors[10].a, 1);
  // A later line for the same key wins.
  launcher_theme_overrides_parse("[colors]\ntext=#ffffff\ntext=#000000\n", &o);
  EXPECT_EQ(o.colors[11].r, 0);
  EXPECT_EQ(launcher_theme_overrides_parse(nullptr, &o), 0);
  EXPECT_EQ(o.mask, 0u);
  // The apply copies only masked colours.
  LauncherTheme t;
  launcher_theme_for_game(&t, "nes");
  launcher_theme_overrides_parse("[colors]\nborder=#102030\n", &o);
  EXPECT_EQ(launcher_theme_overrides_apply(&o, &t), 1u << 6);
  EXPECT_FLOAT_EQ(t.border.g, 32.0f / 255.0f);
  EXPECT_FLOAT_EQ(t.accent.r, 0.898f);
}

TEST(LauncherTheme, GameOverridesFile) {
  EXPECT_EQ(launcher_theme_game_overrides_loaded(), 0);
  ScratchDir dir("theme");
  std::string path = dir / "theme_game.ini";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("[colors]\naccent2 = #00FF00\n", f);
  fclose(f);
  EXPECT_EQ(launcher_theme_load_game_overrides(path.c_str()), 1);
  EXPECT_EQ(launcher_theme_game_overrides_loaded(), 1);
  LauncherTheme t;
  launcher_theme_for_game(&t, "nes");
  EXPECT_EQ(t.accent2.g, 1);
  EXPECT_EQ(t.accent2.r, 0);
  EXPECT_FLOAT_EQ(t.accent.r, 0.898f);
  // A missing file gives a loaded, empty set.
  EXPECT_EQ(launcher_theme_load_game_overrides((dir / "missing.ini").c_str()), 0);
  EXPECT_EQ(launcher_theme_game_overrides()->mask, 0u);
  EXPECT_EQ(launcher_theme_game_overrides_loaded(), 1);
  launcher_theme_for_game(&t, "nes");
  EXPECT_FLOAT_EQ(t.accent2.r, 0.898f);
  // Only the first 65536 bytes are read.
  f = fopen(path.c_str(), "wb");
  fputs("[colors]\n", f);
  for (int i = 0; i < 65536; ++i) fputc(' ', f);
  fputs("\naccent = #ff0000\n", f);
  fclose(f);
  EXPECT_EQ(launcher_theme_load_game_overrides(path.c_str()), 0);
}

}  // namespace
