// Stand-in for the built-in file browser's hosting until it is built: no
// pick is ever left open (every request is answered at once by the pick
// stand-in), so there is nothing to draw.
#include "launcher/screens/launcher_pick.h"

namespace qui {

bool builtin_picker_is_open() { return false; }
bool builtin_picker_is_embedded() { return false; }
void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme &, bool) {}
void draw_builtin_picker_modal(LauncherModel *, const LauncherTheme &) {}

}  // namespace qui
