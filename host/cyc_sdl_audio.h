// Audio device glue of the window: the SDL playback device (mono 16-bit,
// 1,024-sample buffers at the game's rate, the device may change the
// frequency) fed from the resampling audio bridge. The main thread pushes each
// frame's samples and flushes under the device lock; SDL's audio thread pulls
// in the callback with the lock held. When pushes stop for more than 100 ms
// the callback fades its buffer out, empties the bridge and plays silence
// until the next push, so no stale sample is heard. Statistics are kept across
// flushes.
#pragma once
#include <SDL2/SDL.h>
#include <cstddef>
#include <cstdint>

struct qarn_audio_bridge;

struct cyc_sdl_audio_totals {
    uint64_t pushed, pulled, underrun, overflow_drops, concealed, concealments;
    uint64_t stall_silences;
};

// Opens the default device at `game_rate` and the bridge for it. On failure
// prints "SDL audio: %s (continuing without sound)" or "audio bridge: cannot
// start for %d -> %d Hz (continuing without sound)" on stderr and returns
// false (the run goes on silent). On success the device is left paused; the
// caller starts it with cyc_sdl_audio_start once the APU produces samples.
bool cyc_sdl_audio_open(int game_rate);
void cyc_sdl_audio_start(bool paused);
// Device id (0 none), the game's rate and the device's rate (0 without a device).
SDL_AudioDeviceID cyc_sdl_audio_device();
int cyc_sdl_audio_rate();
int cyc_sdl_audio_device_rate();

// Volume below 100: each sample × volume / 100, truncated toward zero.
void cyc_sdl_audio_scale(int16_t *samples, size_t count, int volume);
// Scales a copy by `volume` and pushes it under the device lock. Nothing
// without a device and bridge.
void cyc_sdl_audio_push(const int16_t *samples, size_t count, int volume);
// Empties the bridge (statistics kept) when anything was pushed since the
// last flush.
void cyc_sdl_audio_flush();
// Totals over every flush so far plus the bridge's current counters.
void cyc_sdl_audio_get_totals(cyc_sdl_audio_totals *out);
// The control port's view: the totals, whether the bridge was fed since its
// last flush, its queue at the last pull (ms) and its rate correction; all 0
// and not fed without a bridge.
struct cyc_sdl_audio_report {
    cyc_sdl_audio_totals totals;
    bool fed;
    double queued_ms;
    double correction;
};
void cyc_sdl_audio_get_report(cyc_sdl_audio_report *out);
// Notes "audio bridge: ..." in the diagnostics log, closes the device and
// frees the bridge; every value returns to none.
void cyc_sdl_audio_close();

// The SDL callback (runs with the device lock held).
void cyc_sdl_audio_callback(void *user, Uint8 *stream, int length);

// Tests: runs the glue on a bridge made here without any device (the lock
// calls then do nothing) and on an injected counter.
bool cyc_sdl_audio_attach_for_test(int game_rate, int device_rate);
void cyc_sdl_audio_set_counter_for_test(uint64_t (*counter)(), uint64_t freq);
