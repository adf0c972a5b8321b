// Quick key taps for Dear ImGui 1.86, shared by the in-game overlay and the
// launcher. 1.86 reads keys as a state once a frame, so a key pressed and
// released between two frames would never be seen. The deferral notes the
// keys that went down since the last flush and holds back the release of
// such a key; the owner hands the held releases over once the frame that saw
// the press has been drawn (one frame down, then up). Pure SDL event work:
// no ImGui, no allocation.
#pragma once

#include <SDL.h>

struct QarnKeyDefer {
    static constexpr int kMax = 16;
    bool down_this_frame[SDL_NUM_SCANCODES];
    SDL_Event held[kMax];
    int count;
};

// Notes a key press. For the release of a key pressed since the last flush,
// keeps a copy and returns true: the caller must not hand the event on now.
// False for every other event, for scancodes outside SDL's range, and once
// all places are taken (that release then goes on at once).
bool qarn_key_defer_hold(QarnKeyDefer *defer, const SDL_Event &event);

// Hands the held releases to deliver in the order they came, then starts the
// next frame clean. deliver may be null (the releases are dropped).
void qarn_key_defer_flush(QarnKeyDefer *defer, void (*deliver)(const SDL_Event &event, void *context),
                          void *context);

// Forgets every press and held release.
void qarn_key_defer_reset(QarnKeyDefer *defer);
