// What media selection and the sidecar writer ask of the disc-set area
// (disc set sync, disc verification, the rebuilt program). Only the media
// area's sources include this.
#pragma once

#include "launcher/core/launcher_model.h"

// Before a choice: empties the disc-note reveal state; true when the disc
// refused after preparation is chosen again (same path).
bool lm_disc_before_choice(LauncherModel *m, const char *path);
// After a choice: syncs the disc set with the chosen file, verifies a disc
// (profile media kind 1) and updates the refused-after-preparation flag.
void lm_disc_after_choice(LauncherModel *m, bool same_refused_disc);
// The disc verdict of the chosen disc: 0 none, 1 verified, 2 with warnings,
// 3 refused.
int lm_disc_verdict(const LauncherModel *m);
// The path of a freshly rebuilt program, or null.
const char *lm_rebuilt_program_path(const LauncherModel *m);
