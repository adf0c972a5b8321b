#include "tests/nes/device_doubles.h"

#include "nes/cpu6502.h"
#include "nes/cyc_disk.h"
#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"

// PPU double: counts dots, answers register reads with a set value.

void ppu_power_on() {}
void ppu_dot() {
    ++dbl.dots;
    if (dbl.observe_at_dot && dbl.dots == dbl.observe_at_dot) {
        hw_observe_hit = 1;
        hw_frame_done = 1;
    }
    if (dbl.frame_end_at_dot && dbl.dots == dbl.frame_end_at_dot) {
        hw_frame_end_hit = 1;
        hw_frame_done = 1;
    }
    dbl_event('D');
}
void ppu_half_dot() {
    ++dbl.half_dots;
    dbl_event('h');
}
bool ppu_clock_cpu_tail(unsigned) {
    if (!dbl.tail_available) return false;
    ++dbl.tail_calls;
    dbl_event('T');
    cpu_nmi_input(dbl.nmi_output);
    apu_sample_irq();
    return true;
}
u8 ppu_read(u16 address) {
    dbl.ppu_reads.push_back(address);
    if (dbl.ppu_read_ticks) hw_clock_run_ticks(dbl.ppu_read_ticks);
    return dbl.ppu_read_value;
}
void ppu_write(u16 address, u8 value) { dbl.ppu_writes.emplace_back(address, value); }
bool ppu_nmi_output() {
    dbl_event('N');
    return dbl.nmi_output;
}
u8 ppu_native_on = 0;
u64 ppu_native_deadline = ~0ull;
u8 ppu_native_irq_found = 0;
void ppu_native_service(u64) {}
void ppu_native_observe() {}
void ppu_native_cart_write(u16, int) {}
void ppu_native_sync_to_tick(u64) {}
u32 ppu_native_interval_limit() { return 0; }
void ppu_native_interval_run(u32, unsigned) {}
int hr_ppu_reason(int) { return 0; }
void hw_palette_init() {}

const char *cyc_ppu_implementation() { return "DOUBLE"; }

u8 dbl_ciram[4096];
u8 *cyc_ppu_ciram(u64 *size) {
    if (size) *size = 2048;
    return dbl_ciram;
}
void hr_ppu_print() {}
