// The console spine: CPU RAM and bus state, the master clock that steps the
// PPU, APU, board and DMA around every CPU bus cycle, the CPU-side address
// decoder, power-on, region and extra scanlines.
#pragma once
#include <cstdio>
#include "nes/nes_types.h"

struct hw_state {
    u8 tick;          // master-clock tick within the CPU cycle; 1 between accesses
    u8 align;         // NTSC CPU/PPU alignment 0-3
    u8 pad0[6];
    u64 cycles;       // completed CPU cycles (excluding an open native interval)
    u16 cpu_addr;
    u8 cpu_reading;
    u8 data_bus;
    u8 internal_bus;
    u8 data_driven;
    u8 irq_line;
    u8 ram[2048];
    u8 pad1;
};
static_assert(sizeof(hw_state) == 2072);
static_assert(offsetof(hw_state, cycles) == 8);
static_assert(offsetof(hw_state, cpu_addr) == 16);
static_assert(offsetof(hw_state, data_bus) == 19);
static_assert(offsetof(hw_state, irq_line) == 22);
static_assert(offsetof(hw_state, ram) == 23);

struct hw_region_timing {
    u8 region;  // 0 NTSC, 1 PAL
    u8 phase;   // PAL: position in the 5-cycle dot pattern
    u8 pad[6];
};
static_assert(sizeof(hw_region_timing) == 8);

struct hw_extra_timing_state {
    u16 scanlines;  // extra scanlines requested per frame, 0-262
    u16 line;       // extra scanline now running
    u8 active;      // PPU is inside the extra scanlines (APU not clocked)
    u8 pad[3];
};
static_assert(sizeof(hw_extra_timing_state) == 8);

// Isolated subroutine calls of the mod interface: while `active` is set the
// machine only counts cycles.
struct hw_isolated_state {
    u8 active;
    u8 pad[7];
};

// Light gun record, saved as "ZAPP" while attached.
struct hw_zapper_state {
    u64 dots;
    u64 light_until;
    i16 x;
    i16 y;
    u8 port;
    u8 trigger;
    u8 pad[2];
};
static_assert(sizeof(hw_zapper_state) == 24);

// Access kinds passed to hw_cycle_start.
enum : u8 {
    HW_ACCESS_NONE = 0,
    HW_ACCESS_RAM_READ = 5,
    HW_ACCESS_RAM_WRITE = 10,
    HW_ACCESS_ROM_DATA_NATIVE = 13,
    HW_ACCESS_FETCH_NATIVE = 19,
    HW_ACCESS_READ = 25,
    HW_ACCESS_WRITE = 30,
    HW_ACCESS_WATCHED_WRITE = 34,
    HW_ACCESS_FETCH_INTERP = 39,
};

extern hw_state hw;
extern hw_region_timing hw_region;
extern hw_extra_timing_state hw_extra_timing;
extern hw_zapper_state hw_zapper;
extern u32 region_request;
extern u8 cpu_opcode_fetch;
extern u8 hw_frame_done;
extern i32 hw_observe_line;
extern u8 hw_observe_hit;
extern u8 hw_frame_end_hit;
extern u32 hw_dma_stalls;
extern u8 hw_code_watch[34816];
extern void (*hw_code_write)(u16 offset, u8 value);
extern i32 cyc_ram_init;
extern u8 hw_prg_data_modified;
extern u8 hw_rom_reads_live;
extern hw_isolated_state hw_isolated;
extern u64 hw_isolated_cycles;
extern u64 hw_isolated_budget;
extern u64 hw_isolated_io_writes;

void no_code_write(u16 offset, u8 value);

void hw_cycle_start(u16 address, u8 kind);
void hw_cycle_finish(int last);
u8 hw_bus_read(u16 address);
inline u8 hw_read(u16 address) { return hw_bus_read(address); }
void hw_write(u16 address, u8 value);
void hw_bus_write(u16 address, u8 value);
void hw_clock_run_ticks(int n);
u8 hw_read_rom(u16 address, u8 value);
u8 hw_native_rom_value(u16 address, u8 value);
u8 hw_read_code_ram(u16 address, u8 value);
void hw_write_ram_view(u16 address, u8 value);
void hw_rom_reads_refresh();
bool hw_irq_line();
void native_apu_cycle();
int hw_prg_bank(u16 address);
int hw_prg_bank4(u16 address);

void cyc_power_on(unsigned align);
bool cyc_set_region(unsigned region);
unsigned cyc_region();
bool cyc_cart_region();
double cyc_cpu_hz();
double cyc_frame_seconds();
bool cyc_set_extra_scanlines(unsigned n);
unsigned cyc_extra_scanlines();
bool cyc_extra_scanlines_supported();
u64 cyc_cycle_count();
// Cycles the machine ran in this process: the cycle counter less its jumps
// where power-on, a state load or a snapshot restore replaced it.
u64 cyc_cycles_run();
// Says that the cycle counter was replaced; `before` is its value just
// before (taken before the replaced machine's pending interval is dropped).
void cyc_cycle_counter_replaced(u64 before);

// Zapper attachment and aim (the light test is in the PPU's pixel output).
bool cyc_zapper_attach(unsigned port);
void cyc_set_zapper(unsigned x, unsigned y, u8 trigger);

// Ticks in one CPU cycle for the region in force.
inline unsigned hw_ticks_per_cycle() { return hw_region.region ? 16u : 12u; }

// 1 while the ticks of a bus access run (the cycle counter then lags the
// cycle being run by one).
extern u8 in_access_ticks;
// The CPU cycle whose ticks are running (its board clock has run).
inline u64 hw_cycle_now() { return hw.cycles + in_access_ticks; }
