// State the lobby descriptor shares with its self-test rounds.
#pragma once

struct nes_host_lobby_state {
    int inited;  // the glue accepted the description and was not shut down
};
extern nes_host_lobby_state g_nhl;
