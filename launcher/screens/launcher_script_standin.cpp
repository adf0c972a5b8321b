// Stand-in for the launcher's script driver until it is built: no script
// is ever loaded or stepped.
#include "launcher/screens/launcher_screens.h"

void launcher_debug_init() {}
void launcher_debug_set_netplay_handler(int (*)(LauncherModel *, const char *)) {}
void launcher_debug_step(LauncherPlatform *, LauncherModel *) {}
bool launcher_debug_step_pending(LauncherPlatform *) { return false; }
