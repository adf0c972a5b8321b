// Stand-in for the lobby room's seat lookup until the lobby screens are
// built: the local player always sits in the first seat.
#include "launcher/screens/launcher_screens.h"

namespace qui {

int np_guess_local_seat(const LauncherModel *) { return 0; }

}  // namespace qui
