// theme_game.ini: colour overrides of the game, read from its [colors]
// section ("key = #RRGGBB" or "#RRGGBBAA"), and the process-wide override set
// that launcher_theme_for_game applies. The file is outside input: every
// line is bounded by the text's length, and bad lines are skipped with one
// stderr line each.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_theme.h"
#include "platform/qarn_file_open.h"

namespace {

// The position of a name here is its bit in mask and its slot in colors, so this table and kFields
// must keep the same order. "panel" is index 2 in both, for example, and sets mask bit 4; moving
// an entry in one table alone would colour another field.
const char *const kKeys[16] = {"background", "background2", "panel",      "panel_hovered", "control",
                               "control_hovered", "border", "accent",     "accent_dim",    "accent_text",
                               "accent2",    "text",        "text_muted", "good",          "warn",
                               "focus_ring"};

// The theme's colour fields in override-bit order.
VizColor LauncherTheme::*const kFields[16] = {
    &LauncherTheme::background, &LauncherTheme::background2,     &LauncherTheme::panel,
    &LauncherTheme::panel_hovered, &LauncherTheme::control,      &LauncherTheme::control_hovered,
    &LauncherTheme::border,     &LauncherTheme::accent,          &LauncherTheme::accent_dim,
    &LauncherTheme::accent_text, &LauncherTheme::accent2,        &LauncherTheme::text,
    &LauncherTheme::text_muted, &LauncherTheme::good,            &LauncherTheme::warn,
    &LauncherTheme::focus_ring};

LauncherThemeOverrides g_overrides;
bool g_loaded = false;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Narrows the half-open range [b, e) in place without writing to the text. A range of nothing but
// white space ends with b == e, which callers can test as empty.
void trim(const char *&b, const char *&e) {
  while (b < e && is_space(*b)) ++b;
  while (e > b && is_space(e[-1])) --e;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes out only after every digit has passed, so a rejected value leaves it alone. "#FF8000"
// gives 255/255, 128/255 and 0/255, and alpha keeps its preset 1 because only nine-character
// values carry a fourth pair.
bool parse_color(const char *b, const char *e, VizColor *out) {
  size_t n = (size_t)(e - b);
  // The length test comes first, so b[0] is never read from an empty range.
  if (n != 7 && n != 9) return false;
  if (b[0] != '#') return false;
  float ch[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < (n - 1) / 2; ++i) {
    int hi = hex_digit(b[1 + 2 * i]), lo = hex_digit(b[2 + 2 * i]);
    if (hi < 0 || lo < 0) return false;
    ch[i] = (float)(hi * 16 + lo) / 255.0f;
  }
  *out = {ch[0], ch[1], ch[2], ch[3]};
  return true;
}

// The range has no terminator, so lengths are compared before the bytes. The match is
// case-sensitive: "Panel" gives -1.
int key_index(const char *b, const char *e) {
  size_t n = (size_t)(e - b);
  for (int i = 0; i < 16; ++i)
    if (strlen(kKeys[i]) == n && memcmp(kKeys[i], b, n) == 0) return i;
  return -1;
}

}  // namespace

int launcher_theme_overrides_parse_n(const char *text, size_t length, LauncherThemeOverrides *out) {
  if (!out) return 0;
  *out = LauncherThemeOverrides{};
  if (!text) return 0;
  int accepted = 0;
  bool in_colors = false;
  const char *end = text + length;
  for (const char *line = text; line < end;) {
    const char *nl = static_cast<const char *>(memchr(line, '\n', (size_t)(end - line)));
    const char *b = line, *e = nl ? nl : end;
    // Moves on before any of the continue statements below, so a skipped line cannot be read
    // twice.
    line = nl ? nl + 1 : end;
    trim(b, e);
    if (b == e) continue;
    if (*b == '[') {
      // Any other bracketed line switches colour reading off until a later [colors] header
      // switches it on again.
      in_colors = (e - b) == 8 && memcmp(b + 1, "colors", 6) == 0;
      continue;
    }
    if (*b == ';' || !in_colors) continue;
    const char *eq = static_cast<const char *>(memchr(b, '=', (size_t)(e - b)));
    if (!eq) continue;
    const char *kb = b, *ke = eq;
    trim(kb, ke);
    const char *vb = eq + 1, *ve = e;
    trim(vb, ve);
    // Looks for a trailing comment from the second character on, because the first '#' belongs to
    // the colour. In "#102030 # note" the second '#' follows a space and cuts the value there.
    for (const char *p = vb + 1; p < ve; ++p) {
      if (*p == ';' || (*p == '#' && is_space(p[-1]))) {
        ve = p;
        break;
      }
    }
    // Without this second trim, the space left before a cut comment would make "#102030 " eight
    // characters long and fail the length test.
    trim(vb, ve);
    int key = key_index(kb, ke);
    VizColor color;
    if (key < 0 || !parse_color(vb, ve, &color)) {
      fprintf(stderr, "qarn-ui: theme_game.ini: skipped \"%.*s\"\n", (int)(e - b), b);
      continue;
    }
    // A key given twice keeps its last colour but counts twice in accepted, so the result can
    // exceed the number of bits set in mask.
    out->colors[key] = color;
    out->mask |= 1u << key;
    ++accepted;
  }
  return accepted;
}

int launcher_theme_overrides_parse(const char *text, LauncherThemeOverrides *out) {
  return launcher_theme_overrides_parse_n(text, text ? strlen(text) : 0, out);
}

uint32_t launcher_theme_overrides_apply(const LauncherThemeOverrides *overrides, LauncherTheme *theme) {
  if (!overrides || !theme) return 0;
  for (int i = 0; i < 16; ++i)
    if (overrides->mask & (1u << i)) theme->*kFields[i] = overrides->colors[i];
  return overrides->mask;
}

int launcher_theme_load_game_overrides(const char *path) {
  // Cleared before the path is looked at, so a failed load leaves no colours from an earlier file.
  g_overrides = LauncherThemeOverrides{};
  g_loaded = true;
  if (!path) return 0;
  FILE *f = qarn_file_open_read(path, "rb");  // regular files only
  if (!f) return 0;
  std::string text(65536, '\0');
  size_t got = fread(text.data(), 1, text.size(), f);
  fclose(f);
  // Passes the count actually read, which keeps the buffer's zero filling out of the parse.
  return launcher_theme_overrides_parse_n(text.data(), got, &g_overrides);
}

uint32_t launcher_theme_apply_game_overrides(LauncherTheme *theme) {
  return launcher_theme_overrides_apply(&g_overrides, theme);
}

const LauncherThemeOverrides *launcher_theme_game_overrides() { return &g_overrides; }

int launcher_theme_game_overrides_loaded() { return g_loaded ? 1 : 0; }
