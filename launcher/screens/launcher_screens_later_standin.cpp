// Stand-in for the controller configuration view until it is built: the
// panel draws nothing and no Auto Map runs.
#include "launcher/screens/launcher_screens.h"

namespace qui {

int s_automap_i = -1;

void panel_controller_config_draw(LauncherModel *, const LauncherTheme &) {}

}  // namespace qui
