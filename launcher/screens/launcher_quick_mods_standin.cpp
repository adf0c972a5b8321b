// Stand-in for the quick mods list until it is built: the cell stays empty.
#include "launcher/screens/launcher_saves.h"

namespace qui {

void draw_quick_mods(LauncherModel *, const LauncherTheme &) {}

}  // namespace qui
