// Two-player co-op: the state record and its save block "vl2.coop", the
// personal address list and the seat-context primitives, the options and
// the host-contract record; the frame driver (partner run, anchor), the
// queries every other game mod asks, the menu operations and the JSON state.
// Every query answers for one player while co-op is off.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "nes/nes_types.h"

constexpr int VL2_COOP_PERSONAL = 307;
constexpr int VL2_COOP_VALUES = 768;
constexpr int VL2_COOP_BLOCK_SIZE = 2336;
constexpr u16 VL2_COOP_PLAYER_ROUTINE = 0x84F9;
constexpr u16 VL2_COOP_BANK_SELECT = 0xC000;

struct vl2_coop_player {
    u8 values[VL2_COOP_VALUES];
    u8 held;
    u8 previous;
    u8 tiles[256];
    u8 dead;
    u8 explode;
    u8 explode_timer;
    u8 death_state;
    u8 teleport;
    u8 revived;
    u8 land_state;
    u8 land_35;
    u8 land_type;
    u8 reserved;
    i16 teleport_y;
    i16 teleport_target;
};
static_assert(sizeof(vl2_coop_player) == 1040);

struct vl2_coop_state {
    char magic[4];
    u8 started, start_stage, current, on, independent, roster, anchor, wiping, restarting, checkpoint;
    u8 revive_pending, transport, arrival_pending, ai_active, ai_seat, ai_saved, ai_depth, scene_active;
    u8 separate_flasks, flasks_valid, follow, waiting, wait_both;
    u8 wait_kind[2], wait_screen[2], wait_y_high[2], wait_y[2];
    u8 ai_stack[33];
    u8 withdrawn;
    u8 select_hold[2], select_armed[2], select_previous[2];
    u8 handed_off;
    vl2_coop_player seat[2];
    u8 reserved[4];
    u64 updates, failures;
    u64 deaths[2], revivals[2];
    u64 handoffs, wipes;
    u64 contacts[2], hits[2], pickups[2], kills[2], arrivals[2], withdrawals[2], rejoins[2];
};
static_assert(sizeof(vl2_coop_state) == VL2_COOP_BLOCK_SIZE);

// The record (tests and the other co-op files read and change it).
vl2_coop_state &vl2_coop_record();

// Personal address list: builds it once; the k-th address (from 0), and the
// 1-based position of a RAM address (0: shared, or outside RAM).
void vl2_coop_build_addresses();
int vl2_coop_address_count();
u16 vl2_coop_address_at(int k);
int vl2_coop_index(u16 address);

// Seat-context primitives (skip $A7 unless separate flasks are on).
void vl2_coop_load_seat(int seat);
void vl2_coop_store_seat(int seat);
void vl2_coop_snapshot(u8 out[2048]);
void vl2_coop_restore_ram(const u8 snapshot[2048], bool keep_sounds);
void vl2_coop_commit_bubble(int j, const u8 image[2048]);
void vl2_coop_clear_combat(int seat);

// Settings. Returns the picture width before its request, 0 when none is
// requested, the lock's value while the netplay settings are locked.
int vl2_coop_configure(bool on, bool independent, bool roster, int view, bool wait_both, bool separate_flasks);
bool vl2_coop_option(void *user, const char *name, const char *value);
const cyc_host_extras_table *vl2_coop_extras();

// Save block "vl2.coop".
int vl2_coop_get(void *buffer, int capacity);
int vl2_coop_set(const void *data, unsigned length);
int vl2_coop_valid(const void *data, unsigned length);

// Registration of the sites, the save block and the co-op files; false (with
// "Co-op hook registration failed" on stderr) when a site was refused.
bool vl2_coop_register();

// Frame driver.
int vl2_coop_dispatch();
void vl2_coop_after_run();
void vl2_coop_tick();
void vl2_coop_input(void *user, u8 *pads);
void vl2_coop_draw();
bool vl2_coop_freeze();
// The core's one way of running game code for the current seat; false when
// the scope or the call failed (RAM then as before the run).
bool vl2_coop_player_call(u16 address, const struct cyc_mod_cpu_regs *regs, bool centre, u8 *exit);

// Queries.
int vl2_coop_enabled();
int vl2_coop_seat();
int vl2_coop_world_stage();
int vl2_coop_scene_active();
int vl2_coop_character(int seat);
int vl2_coop_view_present(int seat);
int vl2_coop_camera_seat(int seat);
int vl2_coop_render_x(int seat, int scroll, int mode);
int vl2_coop_shared_left(int fallback, int width, int min, int max);
u8 vl2_coop_read(int seat, u32 address);
int vl2_coop_native_chr(u32 index, u8 value);
u32 vl2_coop_color(int seat, int row, int entry, u32 flags);
int vl2_coop_view_mode();
int vl2_coop_independent();
int vl2_coop_roster();
int vl2_coop_wait_both();
int vl2_coop_separate_flasks();
int vl2_coop_simulation_width();
int vl2_coop_busy();
int vl2_coop_capsule_waiter();

// Menu operations (0 when refused).
int vl2_coop_menu_ready(int seat);
int vl2_coop_menu_select(int seat, int weapon);
int vl2_coop_menu_flask(int seat);
void vl2_coop_menu_resume();

// JSON members; returns the characters written (at most size - 1), 0 when
// nothing fits.
size_t vl2_coop_json(char *buffer, size_t size);

// Test pokes scheduled by --coop-test-poke.
int vl2_coop_test_poke_count();
