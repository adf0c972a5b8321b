// What the model's initialisation, commit and restore call of the launcher
// areas around it (media, settings operations, peripherals and setup). Only
// the model's own sources include this.
#pragma once

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model.h"

// Picture settings: normalisations run at initialisation.
void launcher_model_apply_internal_resolution_settings(LauncherModel *m);
void launcher_model_normalize_texture_filter(LauncherModel *m);
void launcher_model_apply_renderer_settings(LauncherModel *m);
// The saves panel's password row.
void launcher_model_password_reload(LauncherModel *m);

// Peripherals and setup: inspections at initialisation and restore.
void lm_inspect_tpak(LauncherModel *m, int port);
void lm_probe_memcard(LauncherModel *m, int slot);
void lm_inspect_host_card(LauncherModel *m, int slot);
