// Stand-in for the launcher's disc-set area until it is built: answers as
// for a game without discs (no set to sync, no disc verdict, no rebuilt
// program).
#include "launcher/core/launcher_media_internal.h"

bool lm_disc_before_choice(LauncherModel *, const char *) { return false; }
void lm_disc_after_choice(LauncherModel *, bool) {}
int lm_disc_verdict(const LauncherModel *) { return 0; }
const char *lm_rebuilt_program_path(const LauncherModel *) { return nullptr; }
