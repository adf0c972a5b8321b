// Stand-in for the netplay screens' modals until they are built: the player
// name, host, automatch and report modals draw nothing; the network settings
// file is written as the netplay screens write it.
#include <cstdio>
#include <filesystem>

#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_shell_dialogs.h"

namespace qui {

void draw_netplay_player_modal(LauncherModel *, const LauncherTheme &) {}
void draw_netplay_host_modal(LauncherModel *, const LauncherTheme &) {}
void draw_netplay_automatch_modal(LauncherModel *, const LauncherTheme &) {}
void draw_netplay_report_modal(LauncherModel *, const LauncherTheme &) {}

void np_save_network_settings(const LauncherModel *m) {
    std::error_code ec;
    std::filesystem::create_directories("saves/netplay", ec);
    std::FILE *f = std::fopen("saves/netplay/network settings", "wb");
    if (!f) return;
    std::fprintf(f, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n", g_np.network_url,
                 m ? m->public_ip : "", m ? m->host_port : "");
    std::fclose(f);
}

}  // namespace qui
