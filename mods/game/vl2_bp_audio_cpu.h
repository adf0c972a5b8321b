// The sound overlay's own 6502: runs the sister game's sound driver over
// its 512 KiB program ROM with 2 KB of RAM and records the driver's APU
// register writes. Documented opcodes only, binary arithmetic (the decimal
// flag is kept but does nothing); it never touches the emulated machine.
// Invariants: P has bit 5 set; the log holds at most 256 writes.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

constexpr size_t VL2_SND_PRG_SIZE = 524288;
constexpr unsigned VL2_SND_LOG_MAX = 256;
constexpr u64 VL2_SND_RUN_LIMIT = 2000001;

struct vl2_snd_write {
    u16 address;
    u8 value;
};

struct vl2_snd_cpu {
    const u8 *prg;  // the 512 KiB program ROM; reads of it are never out of range
    u8 a, x, y, s, p;
    u16 pc;
    u8 ram[2048];
    u8 bank_select;  // 3 bits
    u8 bank7;        // 6 bits: the 8 KiB bank seen at $A000-$BFFF
    unsigned log_count;
    vl2_snd_write log[VL2_SND_LOG_MAX];
    u64 executed;  // instructions of the last run
};

// Clears registers, RAM, banking and the log; bank register 7 = 31.
void vl2_snd_cpu_clear(vl2_snd_cpu *c, const u8 *prg);
// The CPU's view of its memory (no side effects).
u8 vl2_snd_read(const vl2_snd_cpu *c, u16 address);
// Executes one instruction; returns false (nothing executed) on an
// undocumented opcode, BRK, or an instruction fetch from $2000-$7FFF.
bool vl2_snd_step(vl2_snd_cpu *c);
// Calls the routine at entry with the given A, X, Y (S = $EE, P = $24, the
// word $0001 at $01EF) until it returns to $0002 or VL2_SND_RUN_LIMIT
// instructions ran. Returns whether it returned; then bank register 7 = 31.
bool vl2_snd_run(vl2_snd_cpu *c, u16 entry, u8 a, u8 x, u8 y);
