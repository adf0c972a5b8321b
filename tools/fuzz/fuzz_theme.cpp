// libFuzzer target: the theme_game.ini colour-override parser on arbitrary
// bytes (not terminated), as the launcher reads the file.
#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_theme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  LauncherThemeOverrides o;
  int n = launcher_theme_overrides_parse_n(reinterpret_cast<const char *>(data), size, &o);
  if (n < 0 || (n == 0 && o.mask != 0)) __builtin_trap();
  LauncherTheme t;
  launcher_theme_for_game(&t, "nes");
  launcher_theme_overrides_apply(&o, &t);
  return 0;
}
