// Stand-in for the mod package switches of the settings cards until they
// are built: a package group draws nothing.
#include "launcher/screens/launcher_shell_dialogs.h"

namespace qui {

void zad_package_group(LauncherModel *, const char *) {}

}  // namespace qui
