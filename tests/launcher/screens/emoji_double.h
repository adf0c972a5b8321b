// The launcher tests' colour emoji renderer, installed through
// qui::g_emoji_renderer when the program starts (see emoji_double.cpp).
#pragma once

#include <string>

#include "launcher/screens/launcher_screens.h"

struct EmojiDouble {
    int renders = 0;
    int last_px = 0;
    bool fail = false;
    std::string fail_key;       // this one sequence never renders
    int width = 0, height = 0;  // 0: the pixel size
};
extern EmojiDouble g_emoji_double;
