// Stand-in for the launcher's mods screens, the lobby room and the footer's
// lobby row until they are built: their views and the row draw nothing and
// the script's "netplay:" steps are not understood. The state the row
// reaches (g_np) is kept for the dialogs not built yet. The path text
// conversion is the real one.
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

int np_debug_lan_command(LauncherModel *, const char *) { return -1; }

void draw_lobby(LauncherModel *, const LauncherTheme &) {}
void draw_rom_patch(LauncherModel *, const LauncherTheme &) {}
void draw_mod_features(LauncherModel *, const LauncherTheme &) {}
void draw_mod_packages(LauncherModel *, const LauncherTheme &) {}
void draw_lobby_footer_row(LauncherModel *, const LauncherTheme &, float, float, float) {}

NpScreenState g_np{};

std::string launcher_directory_utf8_bytes(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace qui
