// The game's lobby descriptor as the launcher bridge calls it: the netplay
// callback table for the launcher, the conversion of a launch record the
// launcher returns into the start record of a match, and the return to the
// room after a match.
#pragma once

#include "launcher/core/qarn_launcher_c.h"

struct nes_netplay_config;

// The netplay callback table for a game title and ROM path (either may be
// null), or null when the game offers no netplay.
const QarnLauncherCNetplayCallbacks *nes_host_lobby_init(const char *title, const char *rom_path);
// 1 when config was filled from the launch record; 0 for a missing or
// invalid launch record or a missing config.
int nes_host_lobby_config_from_launch(const QarnLauncherCNetplayLaunch *launch, nes_netplay_config *config);
// After a match: brings the players back to their room (game may be null;
// error null or "" when the match ended cleanly).
void nes_host_lobby_returned(QarnLauncherCGameConfig *game, const char *error);
