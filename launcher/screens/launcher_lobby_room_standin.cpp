// Stand-in for the lobby room screens until they are built: the room state
// the shell reaches is plain flags nobody draws, the footer's figures of the
// room come from the member rows alone (taken seats, who is not ready, who
// still lacks files; this machine's own missing mod files are not looked
// for), the host's start and the game-file pick do nothing, and a pending
// lobby launch is left pending (nothing is taken or cleared).
#include <cstring>

#include "launcher/core/launcher_media.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/netplay_screens.h"

namespace qui {

LobbyRoomState g_lobby{};

void np_lobby_footer_facts(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np, LobbyFooterFacts *out) {
    *out = LobbyFooterFacts{};
    void *u = np->user_data;
    out->is_host = np->is_host && np->is_host(u) != 0;
    out->local_not_ready = !launcher_model_can_launch(m);
    const int count = np->member_count && np->member_get ? np->member_count(u) : 0;
    for (int i = 0; i < count; ++i) {
        QarnLauncherCNetplayMember row;
        std::memset(&row, 0, sizeof row);
        if (!np->member_get(u, i, &row) || !row.name[0] || row.spectator || row.slot < 0 || row.slot > 7) continue;
        ++out->seated;
        if (row.host) continue;
        if (row.mods_known && !row.local && row.packages_missing == 0 && row.files_missing > 0) ++out->files_count;
        if (!row.ready || (row.mods_known && row.packages_missing > 0)) ++out->waiting_count;
    }
}

void np_lobby_start(LauncherModel *, const QarnLauncherCNetplayCallbacks *) {}
void lobby_pick_game_rom(LauncherModel *) {}
void np_try_launch(LauncherModel *) {}

}  // namespace qui
