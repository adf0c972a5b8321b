// Stand-in for the launcher's mods and netplay screens until they are built:
// their views draw nothing, connecting, listing, the host address
// and the automatch queue do nothing, the mode is online, and their modals
// are flags nobody draws. The effective netplay name is the real one.
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

void draw_netplay(LauncherModel *, const LauncherTheme &) {}
void draw_netplay_mode_page(LauncherModel *, const LauncherTheme &) {}
void draw_netplay_signin_page(LauncherModel *, const LauncherTheme &) {}
void draw_mod_packages(LauncherModel *, const LauncherTheme &) {}

NpScreenState g_np{};
void np_connect_and_list(LauncherModel *) {}
void np_refresh_host_ip(LauncherModel *) {}
void np_automatch_queue(LauncherModel *, const char *) {}
int np_mode(const LauncherModel *) { return 2; }

// The signed-in account's handle when the table reports one signed in,
// else the settings copy's player name.
const char *np_effective_name(const LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = m ? m->netplay : nullptr;
    if (np && np->account_state && np->account_handle && np->account_state(np->user_data) == 2) {
        const char *handle = np->account_handle(np->user_data);
        if (handle && *handle) return handle;
    }
    return m ? m->settings.player_name : "";
}

}  // namespace qui
