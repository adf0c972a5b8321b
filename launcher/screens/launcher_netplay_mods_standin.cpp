// Stand-in for the lobby room and the package list until they are built:
// their views draw nothing and
// the script's "netplay:" steps are not understood. The state the lobby-list
// row reaches (g_np) is kept for the dialogs not built yet.
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

int np_debug_lan_command(LauncherModel *, const char *) { return -1; }

void draw_lobby(LauncherModel *, const LauncherTheme &) {}
void draw_mod_packages(LauncherModel *, const LauncherTheme &) {}

NpScreenState g_np{};

}  // namespace qui
