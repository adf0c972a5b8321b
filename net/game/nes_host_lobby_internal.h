// State the lobby descriptor shares with its self-test rounds. Kept apart
// from the descriptor's own file so that a program with doubles of the
// launcher bridge's three calls links the self-test without the descriptor.
#pragma once

#include <cstddef>

struct nes_host_lobby_state {
    int inited;  // the glue accepted the description and was not shut down
    void (*name_store)(const char* name);   // the window's settings, or null
    bool (*name_load)(char* out, size_t size);
};
extern nes_host_lobby_state g_nhl;
