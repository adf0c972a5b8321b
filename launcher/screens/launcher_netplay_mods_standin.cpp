// Stand-in for the lobby room until it is built: its view draws nothing and
// the script's "netplay:" steps are not understood. The state the lobby-list
// row and the shell's dialogs share (g_np) lives here.
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

int np_debug_lan_command(LauncherModel *, const char *) { return -1; }

void draw_lobby(LauncherModel *, const LauncherTheme &) {}

NpScreenState g_np{};

}  // namespace qui
