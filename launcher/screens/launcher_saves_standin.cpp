// Stand-in for the other consoles' card manager and pak screens until they
// are built: no memory-card manager (no button, nothing to draw or close,
// so no close guard and no card file requests), and Transfer Paks are
// never offered.
#include "launcher/screens/launcher_saves.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

// Transfer Paks are offered only with the controllers hidden, which the
// model does not describe yet: never available.
int avail_tpak(const LauncherModel *) { return 0; }

void panel_tpak_draw(LauncherModel *, const LauncherTheme &) {}
void card_manager_button(LauncherModel *, const LauncherTheme &) {}
void card_manager_draw(LauncherModel *) {}
void card_manager_shutdown() {}

}  // namespace qui
