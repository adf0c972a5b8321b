// The launcher screens' frame loop as the launcher entry runs it, and the
// folder whose "assets" subfolder the screens load fonts and images from.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_theme.h"

// Runs frames until the model's ACTION code becomes non-zero or the window
// is closed; returns the ACTION code it ended with (a close without an
// ACTION gives 2).
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
// Sets the assets base folder; null clears it.
void launcher_backend_set_assets_directory(const char *folder);
