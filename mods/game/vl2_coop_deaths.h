// Co-op deaths, exits, waiting, revivals, withdraw/rejoin and the camera
// handed between seats: the operations the frame driver, the collision code
// and the drawing code share.
#pragma once
#include "nes/nes_types.h"

// Revives or brings back seat s at world x, pixel y (full: 28 hit points
// and the blaster, counted as a revival).
void vl2_coop_revive_player(int seat, int x, int y, bool full);
// Seat s beams out (or is gone at once when off screen vertically).
void vl2_coop_start_departure(int seat);
// Ends every wait; seats away return to their recorded place.
void vl2_coop_finish_wait();
// Queues a sound request in the game's queue ($580 + $66; nothing when full).
void vl2_coop_queue_sound(u8 sound);
// Writes the return addresses (the game returns through them in order)
// below the stack pointer and lowers it; false (a failure counted) when the
// stack pointer is too low.
bool vl2_coop_push_returns(const u16 *addresses, int count);
// A world x/y safe to stand at next to the current player: false when none.
bool vl2_coop_safe_place(int *x, int *y);

// The frame driver's and the sites' entries (see the .cpp).
bool vl2_coop_safe_position(u8 *screen, u8 *x, u8 *y);
void vl2_coop_carry_followers();
int vl2_coop_update_waiting();
void vl2_coop_change_anchor(int seat);
int vl2_coop_section_exit(int exit, int screen);
int vl2_coop_wait_for_partner(int seat, int exit, int *out);
void vl2_coop_tether(int seat);
void vl2_coop_start_wipe();
void vl2_coop_scene_camera(int x);
void vl2_coop_fall_test();
void vl2_coop_tick_seats();
// Starts the wipe and makes the hooked routine return into the game's
// death routine at $C10B ($2C the anchor's death state, $6C0 0).
void vl2_coop_enter_wipe();
int vl2_coop_death_hook(u16 pc);
int vl2_coop_restart_hook(u16 pc);
int vl2_coop_flask_reset(u16 pc);
int vl2_coop_scene_frame(u16 pc);
int vl2_coop_stage_clear(u16 pc);
int vl2_coop_transition_begin(u16 pc);
// A stage end's transition for the hook at that address (the partner
// departs; the game loops until it is away): what the hook returns.
int vl2_coop_stage_end_transition(u16 hook);
