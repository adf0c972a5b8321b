// The launcher as the window's pre-launch step calls it. Until the game's
// launcher bridge describes the game to the launcher entry, the player always
// chooses to play, with the settings and the image path unchanged.
#include "launcher/cyc_launcher.h"

int cyc_ui_launcher(cyc_settings *, const char *, const cyc_host_extras_table *, char *, size_t, bool,
                    const cyc_launch_record *, const QarnLauncherCModProvider *) {
    return CYC_LAUNCHER_PLAY;
}
