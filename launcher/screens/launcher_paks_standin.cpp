// Stand-in for the controller-pak screens until they are built: the pak
// kind picker and the Transfer Pak card draw nothing.
#include "launcher/screens/launcher_screens.h"

namespace qui {

void pak_kind_picker(LauncherModel *, int, float) {}
void draw_pak_card(LauncherModel *, const LauncherTheme &, int, float) {}

}  // namespace qui
