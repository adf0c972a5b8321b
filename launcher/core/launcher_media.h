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
// BIOS is ready, no setup job runs, the media slot's lobby check passes (in
// a lobby) or no Transfer Pak port blocks, and no host card blocks. False
// for a null model.
bool launcher_model_can_launch(const LauncherModel *m);

// Evaluates the BIOS state through the game's verify callback or check
// function (ready, warning, needs prepare, built-in, not needed, status).
void launcher_model_refresh_bios_status(LauncherModel *m);

// Checks a BIOS path (empty: the built-in BIOS) with the game's verify
// callback, else its check function, into a zeroed record. -1 when the game
// has neither, else the function's answer (0 or 1).
int lm_check_bios(const LauncherModel *m, const char *path, QarnLauncherCBiosResult *r);
