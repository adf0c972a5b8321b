// The sister-game sound overlay: runs the sister game's sound driver (from
// the loaded image g_vl4) in its own 6502, replays the driver's APU writes
// into a model of the four tone channels and adds their sound to the
// frame's samples; while the driver's effects own a channel, the game's own
// output on it is muted. Requests start sounding one frame after they were
// asked for. Without the image the overlay is never ready and does nothing.
#pragma once
#include <cstddef>

#include "mods/game/vl2_bp_audio_cpu.h"
#include "nes/nes_types.h"

struct vl2_audio_pulse {
    u8 enabled, length, halt, constant, volume, duty, step;
    u16 period, timer;
    u8 decay, divider, start;
    u8 sweep_enabled, sweep_period, sweep_negate, sweep_shift, sweep_reload, sweep_divider;
};

struct vl2_audio_triangle {
    u8 enabled, length, control, linear_reload, linear, reload, step;
    u16 period, timer;
};

struct vl2_audio_noise {
    u8 enabled, length, halt, constant, volume, mode;
    u16 period, timer, shift;
    u8 decay, divider, start;
};

constexpr int VL2_AUDIO_REQUESTS = 16;

// The overlay's whole state (one instance; tests may read and set it).
struct vl2_audio_state {
    vl2_snd_cpu cpu;
    vl2_audio_pulse pulse[2];
    vl2_audio_triangle triangle;
    vl2_audio_noise noise;
    u8 parity;  // CPU cycle parity: pulse timers step on odd cycles
    int incoming[VL2_AUDIO_REQUESTS], incoming_count;
    int staged[VL2_AUDIO_REQUESTS], staged_count;
    int pending[VL2_AUDIO_REQUESTS], pending_count;
    int ready, active, owned, quiet_ticks;
    double prev, hp;
};

// Resets everything and initialises the driver ($8003 with A = $F0, then
// $8000); ready only when both return. Unmutes the game's channels.
void vl2_audio_reset();
// Asks for the sister game's effect number; ignored when not ready, when the
// overlay is switched off, or as the 17th request of a frame.
void vl2_audio_play(int effect);
// Once per frame: starts last frame's requests, runs the driver's update and
// replays its writes; sets the mute mask of the game's channels.
void vl2_audio_frame_end();
// Adds the overlay to the frame's samples (when ready and active).
void vl2_audio_mix(i16 *samples, size_t count);
// Nothing (kept for the driver's interface).
void vl2_audio_stop();

// Replays one APU register write into the channel models.
void vl2_audio_apply_write(u16 address, u8 value);
// The overlay's state.
vl2_audio_state *vl2_audio_internal();
