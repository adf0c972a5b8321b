// Stand-in for the lobby room's launch hand-off until it is built: a
// pending lobby launch is left pending (nothing is taken or cleared).
#include "launcher/screens/netplay_screens.h"

namespace qui {

void np_try_launch(LauncherModel *) {}

}  // namespace qui
