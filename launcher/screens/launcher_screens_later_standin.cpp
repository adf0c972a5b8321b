// Stand-in for the launcher screens built later (shell dialogs, cover art,
// binding capture, Auto Map, the dashboard and controller panels, the setup
// modal): the dialogs, the panels and the setup modal draw nothing, no
// capture takes events, no Auto Map runs, and the panels with availability
// tests are not offered.
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

int s_automap_i = -1;

void draw_shell_dialogs(LauncherModel *, const LauncherTheme &) {}
void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme &) {}
void cover_show(LauncherModel *) {}
bool try_capture(LauncherModel *, const SDL_Event &) { return false; }

void panel_game_draw(LauncherModel *, const LauncherTheme &) {}
void panel_controller_draw(LauncherModel *, const LauncherTheme &) {}
void panel_identity_draw(LauncherModel *, const LauncherTheme &) {}
void panel_hotkeys_draw(LauncherModel *, const LauncherTheme &) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme &) {}
int avail_identity(const LauncherModel *) { return 0; }

}  // namespace qui
