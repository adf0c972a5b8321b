// Idle-loop waits of translated code: state, selection and statistics.
#pragma once
#include "nes/nes_types.h"

struct cyc_native_wait_stats_record {
    u8 built;   // always 1
    u8 active;  // waits are selected
    u64 wait_cycles;
    u64 wait_iterations;
    u64 wait_spans;
    u64 attempts;
    u64 entries;
};

extern u8 native_wait_active;
extern u64 wait_declines[3][11];
// Set by the cycle runtime while hook sites are armed: whether a hook site
// starts at pc (such loops are not waited through).
extern bool (*hw_wait_hook_site)(u16 pc);
extern u64 wait_attempts[3];
extern u64 wait_entries[3];
extern u64 wait_cycles;
extern u64 wait_iterations;
extern u64 wait_spans;

// The loop shapes of translated code (see hw_wait.cpp). The jump wait
// returns nothing (the caller executes the JMP in any case); the others
// return false when declined, true when the CPU state describes where the
// loop stands.
void cpu_native_wait_jump(u16 p, u8 h);
bool cpu_native_wait_poll(u16 p, u8 zp, u8 b);
bool cpu_native_wait_zero_poll(u16 p, u8 zp, u8 b);
bool cpu_native_wait_copy_poll(u16 p, u8 zp);

int cyc_native_wait_available();
int cyc_native_wait_select(bool on);
void cyc_native_wait_stats(cyc_native_wait_stats_record *out);

// Idle loops of translated code run as waits: `loop` is the address of the
// four-byte loop, `zp` its zero-page byte, `next` the byte after the loop.
// False (nothing run) when declined; true when the wait ran, with the PC and
// registers where the loop stands (or at the handler after an interrupt).
bool cpu_native_wait_zero_poll(u16 loop, u8 zp, u8 next);
bool cpu_native_wait_poll(u16 loop, u8 zp, u8 next);
// The compare poll CMP zp / BEQ back: waits while the byte equals A.
bool cpu_native_wait_cmp_poll(u16 loop, u8 zp, u8 next);
