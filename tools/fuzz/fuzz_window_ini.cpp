// libFuzzer target: the launcher-window.ini reader on arbitrary bytes (not
// terminated), as the launcher entry reads the file: both results either the
// defaults or valid dimensions.
#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int w = 0, h = 0;
  launcher_window_ini_parse(reinterpret_cast<const char *>(data), size, &w, &h);
  const bool defaults = w == 1100 && h == 880;
  if (!defaults && (w < 200 || w > 16384 || h < 200 || h > 16384)) __builtin_trap();
  return 0;
}
