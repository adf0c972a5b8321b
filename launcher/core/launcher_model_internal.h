// What the model's initialisation, commit and restore call of the launcher
// areas around it (media, settings operations, peripherals and setup). Only
// the model's own sources include this.
#pragma once

#include "launcher/core/launcher_display.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_password.h"
#include "launcher/core/launcher_picture.h"
#include "launcher/core/launcher_runtime_options.h"


// Peripherals and setup: inspections at initialisation and restore.
void lm_inspect_tpak(LauncherModel *m, int port);
void lm_probe_memcard(LauncherModel *m, int slot);
void lm_inspect_host_card(LauncherModel *m, int slot);
