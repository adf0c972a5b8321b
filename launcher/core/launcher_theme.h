// The launcher theme: sixteen named colours, an overlay colour and the
// metrics of one console's built-in palette, chosen by the platform id, with
// the optional colour overrides of the game's theme_game.ini applied on top.
// The process-wide overrides start empty and not loaded; loading marks them
// loaded whatever the outcome. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct VizColor {
  float r, g, b, a;
};

struct LauncherTheme {
  VizColor background;
  VizColor background2;
  VizColor panel;
  VizColor panel_hovered;
  VizColor control;
  VizColor control_hovered;
  VizColor border;
  VizColor accent;
  VizColor accent_dim;
  VizColor accent_text;
  VizColor accent2;
  VizColor text;
  VizColor text_muted;
  VizColor good;
  VizColor warn;
  VizColor focus_ring;
  VizColor overlay;
  float space_xs, space_sm, space_md, space_lg;
  float radius;
  float radius_large;
  float row_height;
  float font_size;
  float size_large, size_small;
  float focus_ring_width;
  int32_t backdrop_style;
  int32_t crt_overlay;
};

// The colours of theme_game.ini: bit N of mask = colour N (the first sixteen
// theme fields in order) is overridden.
struct LauncherThemeOverrides {
  uint32_t mask;
  VizColor colors[16];
};

// Fills `out` with the palette and metrics for the platform id (null or
// unknown: the default palette), then the loaded game overrides; returns out.
LauncherTheme *launcher_theme_for_game(LauncherTheme *out, const char *platform);

// Parses theme_game.ini text into `out` (cleared first); returns the number
// of accepted lines. Skipped lines are reported on stderr.
int launcher_theme_overrides_parse(const char *text, LauncherThemeOverrides *out);
// Same for a text of known length (need not be terminated).
int launcher_theme_overrides_parse_n(const char *text, size_t length, LauncherThemeOverrides *out);
// Copies each masked colour into the theme; returns the mask.
uint32_t launcher_theme_overrides_apply(const LauncherThemeOverrides *overrides, LauncherTheme *theme);
// Reads the file (at most 65536 bytes) into the process-wide overrides and
// marks them loaded; a null path or missing file gives an empty set. Returns
// the number of accepted colours.
int launcher_theme_load_game_overrides(const char *path);
uint32_t launcher_theme_apply_game_overrides(LauncherTheme *theme);
const LauncherThemeOverrides *launcher_theme_game_overrides();
int launcher_theme_game_overrides_loaded();
