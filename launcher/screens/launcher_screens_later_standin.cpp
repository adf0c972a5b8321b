// Stand-in for the launcher screens built later (shell dialogs, cover art,
// Auto Map, the game and controller configuration panels, the setup modal):
// the dialogs, those panels and the setup modal draw nothing, no Auto Map
// runs.
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

int s_automap_i = -1;

void draw_shell_dialogs(LauncherModel *, const LauncherTheme &) {}
void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme &) {}
void cover_show(LauncherModel *) {}

void panel_game_draw(LauncherModel *, const LauncherTheme &) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme &) {}

}  // namespace qui
