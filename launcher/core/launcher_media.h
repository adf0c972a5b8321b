// Media selection: every way of choosing the game's medium ends here. The
// choice is recorded, a cartridge image is read whole and identified, a disc
// image only sized; the game may refuse a verified file; the MSU-1 patch
// offer and the BIOS state follow the choice. Failures are states and
// messages of the model, never error returns.
#pragma once

#include "launcher/core/launcher_model.h"

// Chooses path (null or empty: nothing chosen). Returns nothing; the outcome
// is the model's state (rom_state, rom_details, rom_identity, error_text).
void launcher_model_set_rom(LauncherModel *m, const char *path);

// The PLAY gate: true when a medium is chosen and sized, a switched-on patch
// has a file, the medium is verified when the game can tell, a required
// BIOS is ready and no setup job runs. False for a null model.
bool launcher_model_can_launch(const LauncherModel *m);

// Evaluates the BIOS state through the game's verify callback or check
// function (ready, warning, needs prepare, built-in, not needed, status).
void launcher_model_refresh_bios_status(LauncherModel *m);
