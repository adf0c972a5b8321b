#include "nes/cpu6502.h"

#include <cstring>

#include "nes/cpu6502_interp.h"
#include "nes/hw_machine.h"
#include "nes/hw_profiler.h"

cpu6502_state cpu;

void hw_ring_nmi_edge() {}

void cpu_power_on() {
    hr_start();
    std::memset(&cpu, 0, sizeof cpu);
    cpu.reset_pending = 1;
    cpu.power_on_pending = 1;
}

void cpu_power_on_sequence() {
    cpu.power_on_pending = 0;
    hw_cycle_start(0, HW_ACCESS_NONE);
    hw_cycle_finish(0);
    cpu_interrupt(false);
}

void cpu_poll_full() {
    if (cpu.nmi_edge) cpu.nmi_pending = 1;
    cpu.irq_pending = (hw.irq_line && !cpu.i) ? 1 : 0;
}

void cpu_poll_sticky() {
    if (cpu.nmi_edge) cpu.nmi_pending = 1;
    if (!cpu.irq_pending) cpu.irq_pending = (hw.irq_line && !cpu.i) ? 1 : 0;
}

void cpu_interrupt(bool brk) {
    if (brk) {
        cpu_read(static_cast<u16>(cpu.pc + 1), CPU_POLL_NONE);
        cpu.pc = static_cast<u16>(cpu.pc + 2);
    } else {
        cpu_read(cpu.pc, CPU_POLL_NONE);
    }
    const bool reset = cpu.reset_pending != 0;
    const u8 pushes[3] = {static_cast<u8>(cpu.pc >> 8), static_cast<u8>(cpu.pc & 0xFF), cpu_status(brk)};
    for (int k = 0; k < 3; ++k) {
        u16 addr = static_cast<u16>(0x100 | cpu.s);
        int poll = k == 2 ? CPU_POLL_FULL : CPU_POLL_NONE;
        // The P byte is built before its cycle; the poll inside it only
        // decides the vector.
        if (reset)
            cpu_stack_read(addr, poll);
        else
            cpu_stack_write(addr, pushes[k], poll);
        cpu.s = static_cast<u8>(cpu.s - 1);
    }
    u16 vector;
    if (cpu.nmi_pending) {
        vector = 0xFFFA;
        cpu.nmi_edge = 0;
    } else if (cpu.reset_pending) {
        vector = 0xFFFC;
    } else {
        vector = 0xFFFE;
    }
    if (!brk) hr_int_enter(vector);
    u8 lo = cpu_read(vector, CPU_POLL_NONE);
    u8 hi = cpu_read(static_cast<u16>(vector + 1), CPU_POLL_LAST);
    cpu.reset_pending = 0;
    cpu.nmi_pending = 0;
    cpu.irq_pending = 0;
    cpu.pc = static_cast<u16>(lo | hi << 8);
    cpu.i = 1;
}

void cpu_jam() {
    cpu_read(static_cast<u16>(cpu.pc + 1), CPU_POLL_NONE);
    cpu_read(0xFFFF, CPU_POLL_NONE);
    cpu_read(0xFFFE, CPU_POLL_NONE);
    cpu_read(0xFFFE, CPU_POLL_NONE);
    cpu.jam = 1;
}

void cpu_jam_cycle() { cpu_read(0xFFFF, CPU_POLL_NONE); }
