// Stand-in for the launcher screens built later (settings view, shell
// dialogs, cover art, binding capture, Auto Map, the panels, the setup
// modal): the settings view, the dialogs, the panels and the setup modal
// draw nothing, no capture takes events, no Auto Map runs, and the panels
// with availability tests are not offered.
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

int s_automap_i = -1;

void draw_settings(LauncherModel *, const LauncherTheme &) {}
void cover_show(LauncherModel *) {}
bool try_capture(LauncherModel *, const SDL_Event &) { return false; }

void panel_game_draw(LauncherModel *, const LauncherTheme &) {}
void panel_controller_draw(LauncherModel *, const LauncherTheme &) {}
void panel_identity_draw(LauncherModel *, const LauncherTheme &) {}
void panel_video_draw(LauncherModel *, const LauncherTheme &) {}
void panel_audio_draw(LauncherModel *, const LauncherTheme &) {}
void panel_input_draw(LauncherModel *, const LauncherTheme &) {}
void panel_system_draw(LauncherModel *, const LauncherTheme &) {}
void panel_solar_draw(LauncherModel *, const LauncherTheme &) {}
void panel_hotkeys_draw(LauncherModel *, const LauncherTheme &) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme &) {}
int avail_identity(const LauncherModel *) { return 0; }
int avail_input(const LauncherModel *) { return 0; }
int avail_system(const LauncherModel *) { return 0; }
int avail_solar(const LauncherModel *) { return 0; }

}  // namespace qui
