// Test rig: a 32 KB program at $8000 on the device doubles, power-on, and
// per-cycle bus logs taken from the real cycle trace.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/cyc_trace.h"
#include "nes/hw_machine.h"
#include "tests/nes/device_doubles.h"

namespace rig {

inline std::vector<cyc_trace_cycle_info> g_cycles;

inline void collect(const cyc_trace_cycle_info *info) { g_cycles.push_back(*info); }

// Fresh machine: doubles reset, program image filled with NOPs.
inline void reset_all() {
    dbl_reset();
    g_cycles.clear();
    cyc_trace_enabled = 0;
    cyc_trace_file = nullptr;
    cyc_trace_cycle_hook = nullptr;
    // Default vectors: NMI $9000, reset $8000, IRQ/BRK $9100.
    dbl_prg[0x7FFA] = 0x00;
    dbl_prg[0x7FFB] = 0x90;
    dbl_prg[0x7FFC] = 0x00;
    dbl_prg[0x7FFD] = 0x80;
    dbl_prg[0x7FFE] = 0x00;
    dbl_prg[0x7FFF] = 0x91;
}

inline void load(u16 address, std::initializer_list<u8> bytes) {
    size_t at = address - 0x8000u;
    for (u8 b : bytes) dbl_prg[at++] = b;
}

inline void vectors(u16 nmi, u16 reset, u16 irq) {
    load(0xFFFA, {static_cast<u8>(nmi), static_cast<u8>(nmi >> 8), static_cast<u8>(reset),
                  static_cast<u8>(reset >> 8), static_cast<u8>(irq), static_cast<u8>(irq >> 8)});
}

// Power on and run the reset sequence; the CPU then stands at the reset
// vector (default $8000).
inline void power(unsigned align = 0) {
    cyc_power_on(align);
    cpu_power_on();
    cpu_power_on_sequence();
}

// Compact form of a traced cycle: R8000, W0110:01, H (DMA halt), r0200 (DMA
// read), - (no access).
inline std::string fmt(const cyc_trace_cycle_info &c) {
    char buf[24];
    if (c.dma && c.halt) return "H";
    char k = static_cast<char>(c.kind);
    if (c.dma) k = k == 'R' ? 'r' : k == 'W' ? 'w' : 'M';
    if (k == '-') return "-";
    if (k == 'W' || k == 'w')
        std::snprintf(buf, sizeof buf, "%c%04X:%02X", k, c.address, c.value);
    else
        std::snprintf(buf, sizeof buf, "%c%04X", k, c.address);
    return buf;
}

// Runs fn with the trace on and returns the cycles as "R8000 R8001 ...".
template <typename F>
std::string traced(F fn) {
    g_cycles.clear();
    cyc_trace_enabled = 1;
    cyc_trace_cycle_hook = collect;
    fn();
    cyc_trace_enabled = 0;
    cyc_trace_cycle_hook = nullptr;
    std::string out;
    for (const auto &c : g_cycles) {
        if (!out.empty()) out += ' ';
        out += fmt(c);
    }
    return out;
}

inline std::string step_trace() {
    return traced([] { cpu_interp_step(); });
}

}  // namespace rig
