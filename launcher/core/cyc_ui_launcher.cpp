// The launcher as the window's pre-launch step calls it. Until the game's
// launcher bridge describes the game to the launcher entry, the player always
// chooses to play, with the settings and the image path unchanged; a
// returned match's error text is kept for the next launcher call.
#include "launcher/cyc_launcher.h"

#include <cstdio>

namespace {
char s_returned[96] = "";
}  // namespace

void cyc_ui_net_returned(const char *error) { std::snprintf(s_returned, sizeof s_returned, "%s", error ? error : ""); }
const char *cyc_ui_net_returned_text() { return s_returned; }

int cyc_ui_launcher(cyc_settings *, const char *, const cyc_host_extras_table *, char *, size_t, bool,
                    const cyc_launch_record *, const QarnLauncherCModProvider *) {
    return CYC_LAUNCHER_PLAY;
}
