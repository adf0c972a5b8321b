// Recording doubles of what the launcher bridge calls: the launcher entry
// (records its arguments, applies a scripted edit to the settings record as
// the model's commit would, writes a scripted chosen path and returns a
// scripted result) and the lobby descriptor (a scripted table, a recorded
// return, a converter that accepts or refuses).
#pragma once

#include <functional>
#include <string>

#include "launcher/core/qarn_launcher_c.h"
#include "net/game/nes_netplay.h"

struct EntryScript {
    unsigned result = 0;
    // Applied on results 0, 1 and 3 (the entry commits on those only).
    std::function<void(QarnLauncherCSettings *)> edit;
    std::string chosen;  // written to the output buffer on results 0 and 3
    // What the entry got.
    int calls = 0;
    std::string title, assets, input_rom;
    size_t out_size = 0;
    int preserve_sdl = -1;
    QarnLauncherCSettings settings{};  // as handed in
    QarnLauncherCGameConfig game{};    // as handed in (its pointers stay valid)
};

struct LobbyScript {
    const QarnLauncherCNetplayCallbacks *table = nullptr;
    bool convert = true;
    // What the descriptor got.
    int init_calls = 0;
    std::string init_title, init_rom;
    int returned_calls = 0;
    std::string returned_error;
    const QarnLauncherCGameConfig *returned_game = nullptr;
    int convert_calls = 0;
};

extern EntryScript g_entry;
extern LobbyScript g_lobby;
