// Stand-in for the ZAD settings pages until they are built: a page draws
// nothing and no PGXP page is offered.
#include "launcher/screens/launcher_settings.h"

namespace qui {

void draw_zad_settings_page(LauncherModel *, const LauncherTheme &, int) {}
bool zad_has_pgxp_page(const LauncherModel *) { return false; }

}  // namespace qui
