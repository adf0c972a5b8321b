// Mod option controls and folder URLs shared by the mods view and the
// screens that embed a feature's options (settings, lobby room). Every
// change goes to the game's mod provider at once. Main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "launcher/core/qarn_launcher_c.h"

struct LauncherModel;

namespace qui {

// Draws one option of a feature as a settings row by its kind, sending a
// change to the provider as text; a refusal is noted in the model's mod
// status. Draws nothing without a model or provider.
void draw_mod_feature_option(LauncherModel *model, const QarnLauncherCModFeature &feature,
                             const QarnLauncherCModOption &option);
// The file URL of a folder path ("file:///..." with its bytes escaped).
std::string launcher_directory_path_url(const std::filesystem::path &path);

}  // namespace qui
