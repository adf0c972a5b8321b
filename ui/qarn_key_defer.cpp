// Quick key taps for Dear ImGui 1.86: a release held back for one frame when
// its key went down in the same frame (see qarn_key_defer.h).
#include "ui/qarn_key_defer.h"

#include <cstring>

bool qarn_key_defer_hold(QarnKeyDefer *defer, const SDL_Event &event) {
    if (!defer || (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)) return false;
    const int sc = event.key.keysym.scancode;
    if (sc <= 0 || sc >= SDL_NUM_SCANCODES) return false;
    if (event.type == SDL_KEYDOWN) {
        defer->down_this_frame[sc] = true;
        return false;
    }
    if (!defer->down_this_frame[sc] || defer->count >= QarnKeyDefer::kMax) return false;
    defer->held[defer->count++] = event;
    return true;
}

void qarn_key_defer_flush(QarnKeyDefer *defer, void (*deliver)(const SDL_Event &event, void *context),
                          void *context) {
    if (!defer) return;
    for (int i = 0; i < defer->count; ++i)
        if (deliver) deliver(defer->held[i], context);
    qarn_key_defer_reset(defer);
}

void qarn_key_defer_reset(QarnKeyDefer *defer) {
    if (!defer) return;
    defer->count = 0;
    std::memset(defer->down_this_frame, 0, sizeof defer->down_this_frame);
}
