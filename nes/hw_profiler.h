// Cycle profiler: per-context accounting (main, NMI, IRQ), refusal codes of
// native intervals and the optional per-PC histogram.
#pragma once
#include "nes/hw_machine.h"
#include "nes/hw_native.h"
#include "nes/nes_types.h"

extern u8 hr_pc_active;
extern u32 hr_ctx;
extern u32 hr_sp;
extern u64 hr_nmi_count;
extern u64 hr_irq_count;
extern u64 hr_frames;
extern u64 hr_ins;
extern u64 hr_cyc_ctx[3];
extern u64 hr_ins_ctx[3];
extern u64 hr_iv_ctx[3];
extern u64 hr_dma_ctx[3];
extern u64 hr_full_fetches;
extern u64 hr_native_fetches;
extern u64 hr_rebase_fetches;
extern u64 hr_dma_cycles;
extern u64 hr_dma_oam_cycles;
extern u32 hr_refusal;
extern u32 hr_disabled;
extern u64 hr_owner_native_fetches;
extern u64 *hr_pc_cyc;
extern u32 *hr_pc_ins;

constexpr u32 HR_PC_KEYS = 0x48000;

// Full bus cycles by site (access kind >> 2), refusal reason and PPU reason;
// reads and writes by address group; opcode fetches.
extern u64 hr_full_joint[10][21][7];
extern u64 hr_io_r[10];
extern u64 hr_io_w[21];
extern u64 hr_owner_full_fetches;

// Counts a read or write outside RAM and program ROM by its address group.
void hr_count_io_read(u16 address);
void hr_count_io_write(u16 address);

void hr_start();
// A full bus cycle (outside intervals and isolated runs) of the given access
// kind at the bus start; ppu is the PPU's reason for it (hr_ppu_reason),
// counted as 2 outside 0-6. Inline: the bus counts every cycle.
inline void hr_full_cycle(u16 address, u8 kind, int ppu) {
    const unsigned site = (kind >> 2) < 10 ? (kind >> 2) : 0;
    const u32 r = hw_native_interval.enabled ? hr_refusal : hr_disabled;
    const u32 reason = r < 21 ? r : 0;
    if (ppu < 0 || ppu > 6) ppu = 2;
    ++hr_full_joint[site][reason][ppu];
    if (kind == HW_ACCESS_NONE) return;
    if (kind & 1) {
        if ((kind & 3) == 3) ++hr_owner_full_fetches;
        if (address >= 0x8000)
            ++hr_io_r[8];
        else if (address < 0x2000)
            ++hr_io_r[9];
        else
            hr_count_io_read(address);
    } else if (address >= 0x2000) {
        hr_count_io_write(address);
    }
}

// A DMA cycle taking the bus; sprite DMA separately.
void hr_dma_cycle(bool oam);
// An interval of n cycles settled; kind is the access kind of the bus cycle
// that settled it (HW_ACCESS_NONE for flushes and ends), budget_left the
// budget that remained.
void hr_interval_settled(u32 n, u8 kind, i32 budget_left);
// The report: every HR_ line, at exit or into a caller's buffer.
void hr_dump();
size_t hr_report(char *buf, size_t size);
// Wait statistics lines (hw_wait).
void hr_wait_print();
void hr_int_enter(u16 vector);
u32 hr_int_leave();
void hr_context_sync();
void hr_fetch_pc(u16 pc);
void hr_clock_cut();

struct hr_clock_reason_row {
    const char *name;
    u64 cycles;
};
// Full-clock cycles by reason, largest first (at most count rows); the total
// of full cycles and the DMA cycles go to *total and *dma when given.
size_t hr_clock_reasons(hr_clock_reason_row *rows, size_t count, u64 *total, u64 *dma);
void hr_clock_resume();

// The report printer: every "HR_" line goes through it (stdout).
int hr_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
