// 6502 register record, power-on/reset, NMI edge detection, the shared
// seven-cycle interrupt sequence and the JAM halt.
#pragma once
#include "nes/nes_types.h"

struct cpu6502_state {
    u16 pc;
    u8 a, x, y, s;
    u8 c, z, i, d, v, n;
    u8 nmi_line;
    u8 nmi_edge;
    u8 nmi_pending;
    u8 irq_pending;
    u8 reset_pending;
    u8 jam;
    u8 power_on_pending;
    u8 spare;
};
static_assert(sizeof(cpu6502_state) == 20);
static_assert(offsetof(cpu6502_state, a) == 2);
static_assert(offsetof(cpu6502_state, c) == 6);
static_assert(offsetof(cpu6502_state, nmi_line) == 12);
static_assert(offsetof(cpu6502_state, power_on_pending) == 18);

extern cpu6502_state cpu;

// P as pushed: N V 1 B D I Z C.
inline u8 cpu_status(bool b) {
    return static_cast<u8>(cpu.n << 7 | cpu.v << 6 | 1 << 5 | (b ? 1 << 4 : 0) | cpu.d << 3 | cpu.i << 2 |
                           cpu.z << 1 | cpu.c);
}
// Pulled P: bits 4 and 5 are dropped.
inline void cpu_set_status(u8 p) {
    cpu.n = (p >> 7) & 1;
    cpu.v = (p >> 6) & 1;
    cpu.d = (p >> 3) & 1;
    cpu.i = (p >> 2) & 1;
    cpu.z = (p >> 1) & 1;
    cpu.c = p & 1;
}

// Empty hook called on every rising NMI edge.
void hw_ring_nmi_edge();

void cpu_power_on();
void cpu_power_on_sequence();
// The NMI line as sampled by the bus every cycle; a rising level sets the edge.
inline void cpu_nmi_input(bool level) {
    if (level && !cpu.nmi_line) {
        cpu.nmi_edge = 1;
        hw_ring_nmi_edge();
    }
    cpu.nmi_line = level ? 1 : 0;
}
void cpu_interrupt(bool brk);
void cpu_jam();
void cpu_jam_cycle();

// Interrupt polls within a bus cycle (after its ticks, before its access).
void cpu_poll_full();
void cpu_poll_sticky();
