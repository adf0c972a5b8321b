// Cycle trace with its running hash, and the memory hash and dump that
// headless runs use to compare executions.
#pragma once
#include <cstdio>
#include "nes/nes_types.h"

struct cyc_trace_cycle_info {
    u32 cycle;
    u16 address;
    u8 value;
    u8 data_bus;
    u8 kind;  // '-', 'R' or 'W'
    u8 dma;
    u8 halt;
    u8 done;
};

extern u8 cyc_trace_enabled;
extern FILE *cyc_trace_file;
extern u64 cyc_trace_hash;
extern u32 cyc_trace_cycle;
extern u32 cyc_ring_frame;
extern void (*cyc_trace_cycle_hook)(const cyc_trace_cycle_info *info);

u64 cyc_trace_mix(u64 h, u64 v);
void cyc_trace_instruction(u16 pc, u8 a, u8 x, u8 y, u8 s, u8 p);
void cyc_trace_access(u16 address, u8 value, u8 write);
void cyc_trace_dma(u8 halt);
void cyc_trace_cycle_end(u8 done, u8 data_bus);
// Clears the latch of the current cycle (power-on).
void cyc_trace_reset_latch();

u64 cyc_mem_hash(u64 seed, const u8 *cpu_ram, const u8 *ciram, size_t ciram_size, const u8 *oam,
                 const u8 *palette, const u8 *chr_ram, size_t chr_ram_size, const u8 *cart_ram,
                 size_t cart_ram_size, const u16 *frame);
void cyc_mem_dump(FILE *out, u64 seed, const u8 *cpu_ram, const u8 *ciram, size_t ciram_size,
                  const u8 *oam, const u8 *palette, const u8 *chr_ram, size_t chr_ram_size,
                  const u8 *cart_ram, size_t cart_ram_size, const u16 *frame);
