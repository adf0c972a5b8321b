// The sister game's slide: Down + A starts a low dash along the ground,
// drawn with the sister game's pose and dust, ended by time, a wall, a
// jump, a turn or a hit. The game's own movement code moves the player:
// while a seat slides, the player state and joypad bytes are forced and
// eleven bytes of the game's player code read replacement values (program-
// ROM read overrides, installed exactly while the current seat slides).
// Per seat, so both co-op players can slide. Main thread only.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

// Reads the slide data from the sister image and switches on; on failure
// (no image, data not as expected) prints the slide message and switches
// off. Off ends a running slide and gives the tile-pool ids back.
void vl2_slide_configure(int on);
// The dispatch step: 1 when the game's player routine is skipped.
int vl2_slide_dispatch();
// The after-run step (the post step when the seat steered this frame).
int vl2_slide_after_run();
// Draws the sliding player into the OAM when the player object is drawn: 1.
int vl2_slide_object_begin();
// Draws the sliding seat into the wide sprite list only, at screen X: 1.
int vl2_slide_extra(int screen_x);
// The seat's dust: into the OAM, or into the wide list only.
void vl2_slide_sprites_done();
void vl2_slide_dust_extra();
// The contact step: register A becomes the sliding player's distance.
int vl2_slide_contact();
// The current seat's active byte.
int vl2_slide_active();
// 0 when the seat slides and cannot stand up; else ends a slide standing
// (a cancel) and returns 1.
int vl2_slide_cancel_for_switch();
// Installs or removes the overrides to match the current seat.
void vl2_slide_select_context();
void vl2_slide_reset();
void vl2_slide_reset_seat(int seat);
void vl2_slide_frame_end();
// Both seat records: 28 bytes, -1 when capacity is smaller.
int vl2_slide_state_get(void *buffer, int capacity);
// 1 when length is exactly 28 (taken), else 0.
int vl2_slide_state_set(const void *data, size_t length);
// The "slide" member; the characters written (at most size - 1).
size_t vl2_slide_json(char *buffer, size_t size);

// Counters: 0 starts, 1 timer ends, 2 wall ends, 3 state-6 ends, 4 jump-outs,
// 5 cancels, 6 blocked, 7 turns, 8 hurts.
u64 vl2_slide_counter(int index);
// Whether the overrides are installed; the slide on.
int vl2_slide_overrides_installed();
int vl2_slide_on();

struct vl2_slide_seat {
    u8 active, timer, direction, ran, last_x_low, last_x_high, dust_on, dust_frame, dust_flip, dust_x_high,
        dust_x_low, dust_y, hurt_hold, hurt_frame;
};
static_assert(sizeof(vl2_slide_seat) == 14);
// Seat 0 or 1's record (tests).
vl2_slide_seat &vl2_slide_record(int seat);

// The eleven overridden code bytes: CPU address in bank 14, the game's byte,
// the byte read while sliding.
struct vl2_slide_override {
    u16 address;
    u8 expected, sliding;
};
extern const vl2_slide_override VL2_SLIDE_OVERRIDES[11];
