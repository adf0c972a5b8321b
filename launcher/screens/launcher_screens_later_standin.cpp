// Stand-in for the launcher screens built later (shell dialogs, cover art,
// the game panel, the setup modal): the dialogs, that panel and the setup
// modal draw nothing.
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

void draw_shell_dialogs(LauncherModel *, const LauncherTheme &) {}
void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme &) {}
void cover_show(LauncherModel *) {}

void panel_game_draw(LauncherModel *, const LauncherTheme &) {}

}  // namespace qui
