// The atlas tests' colour emoji renderer (see emoji_double.cpp).
#pragma once

#include "launcher/screens/launcher_screens.h"

struct EmojiDouble {
    int renders = 0;
    int last_px = 0;
    bool fail = false;
    int width = 0, height = 0;  // 0: the pixel size
};
extern EmojiDouble g_emoji_double;
