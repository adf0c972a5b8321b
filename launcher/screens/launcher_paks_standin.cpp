// Stand-in for the controller-pak screens until they are built: the pak
// kind picker, the Transfer Pak card and the Transfer Pak body draw nothing.
#include "launcher/screens/launcher_screens.h"

namespace qui {

void pak_kind_picker(LauncherModel *, int, float) {}
void draw_pak_card(LauncherModel *, const LauncherTheme &, int, float) {}
void pak_body_transfer(LauncherModel *, const LauncherTheme &, int) {}

}  // namespace qui
