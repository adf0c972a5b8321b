// Stand-in for the launcher screens built later (shell dialogs but the
// built-in browser's modal, Auto Map, the controller configuration panel,
// the setup modal): those dialogs, the panel and the setup modal draw
// nothing, no Auto Map runs.
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

int s_automap_i = -1;

// The built-in browser's modal is the one dialog built so far.
void draw_shell_dialogs(LauncherModel *m, const LauncherTheme &th) { draw_builtin_picker_modal(m, th); }
void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme &) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme &) {}

}  // namespace qui
