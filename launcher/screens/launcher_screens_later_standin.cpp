// Stand-in for the launcher screens built later (settings view, shell
// dialogs, cover art, Auto Map, the panels, the setup modal): the settings
// view, the dialogs, the panels and the setup modal draw nothing, no Auto
// Map runs, and the panels with availability tests are not offered.
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

int s_automap_i = -1;

void draw_settings(LauncherModel *, const LauncherTheme &) {}
void draw_shell_dialogs(LauncherModel *, const LauncherTheme &) {}
void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme &) {}
void cover_show(LauncherModel *) {}

void panel_game_draw(LauncherModel *, const LauncherTheme &) {}
void panel_video_draw(LauncherModel *, const LauncherTheme &) {}
void panel_audio_draw(LauncherModel *, const LauncherTheme &) {}
void panel_input_draw(LauncherModel *, const LauncherTheme &) {}
void panel_system_draw(LauncherModel *, const LauncherTheme &) {}
void panel_solar_draw(LauncherModel *, const LauncherTheme &) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme &) {}
int avail_input(const LauncherModel *) { return 0; }
int avail_system(const LauncherModel *) { return 0; }
int avail_solar(const LauncherModel *) { return 0; }

}  // namespace qui
