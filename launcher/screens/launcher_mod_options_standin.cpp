// Stand-in for the mod option controls until the mods view is built: no
// option row is drawn, and a folder's URL is "file://" before its bytes,
// unescaped.
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

void draw_mod_feature_option(LauncherModel *, const QarnLauncherCModFeature &, const QarnLauncherCModOption &) {}

std::string launcher_directory_path_url(const std::filesystem::path &path) {
    return "file://" + launcher_directory_utf8_bytes(path);
}

}  // namespace qui
