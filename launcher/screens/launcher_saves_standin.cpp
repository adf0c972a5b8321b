// Stand-in for the saves panel and the other consoles' card and pak screens
// until they are built: no memory-card manager (nothing to draw or close,
// so no close guard and no card file requests), panels and the save row
// draw nothing. The registry's
// availability tests answer from the profile and the description.
#include "launcher/screens/launcher_screens.h"

namespace qui {

// Card kind 1: the game has a battery save; 2: memory-card images, always;
// 3: host cards when the host offers a slot.
int avail_save(const LauncherModel *m) {
    if (!m || !m->system_profile) return 0;
    const QarnLauncherCGameConfig *g = m->game;
    switch (m->system_profile->card_kind) {
    case 1: return g && (g->native_save_path || g->native_save_path_fn) ? 1 : 0;
    case 2: return 1;
    case 3: return g && g->memcard_slot_count > 0 ? 1 : 0;
    default: return 0;
    }
}

// Transfer Paks are offered only with the controllers hidden, which the
// model does not describe yet: never available.
int avail_tpak(const LauncherModel *) { return 0; }

void panel_save_draw(LauncherModel *, const LauncherTheme &) {}
void panel_tpak_draw(LauncherModel *, const LauncherTheme &) {}
void draw_save_row(LauncherModel *, const LauncherTheme &) {}
void card_manager_draw(LauncherModel *) {}
void card_manager_shutdown() {}

}  // namespace qui
