// Stand-in for the lobby descriptor until it is built: no netplay table (the
// launcher offers no netplay views), nothing to do after a match, and no
// launch record converts, so a game the launcher starts runs offline.
#include "net/game/nes_host_lobby.h"

const QarnLauncherCNetplayCallbacks *nes_host_lobby_init(const char *, const char *) { return nullptr; }

int nes_host_lobby_config_from_launch(const QarnLauncherCNetplayLaunch *, nes_netplay_config *) { return 0; }

void nes_host_lobby_returned(QarnLauncherCGameConfig *, const char *) {}
