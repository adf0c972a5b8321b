#include "tests/nes/device_doubles.h"

#include "nes/cpu6502.h"
#include "nes/cyc_disk.h"
#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"

// APU, DMA and controller double.

u8 apu_operation_active = 0;
u32 apu_operation_pending = 0;
void apu_power_on() {}
void apu_cycle() {
    ++dbl.apu_cycles;
    dbl_event('A');
}
void apu_sample_irq() {
    dbl_event('I');
    hw.irq_line = dbl.irq ? 1 : 0;
}
void apu_write(u16 address, u8 value) { dbl.apu_writes.emplace_back(address, value); }
u8 apu_read_status() { return dbl.status; }
u8 apu_read_controller(int port) {
    ++dbl.controller_reads[port];
    u8 bit = dbl.controller_bits[port] >> 7;
    dbl.controller_bits[port] = static_cast<u8>(dbl.controller_bits[port] << 1 | 1);
    return bit;
}
bool dma_wants_cycle() { return dbl.dma_cycles > 0 && hw.cpu_reading; }
void dma_cycle() {
    dbl_event('M');
    if (dbl.dma_halt_first) {
        dbl.dma_halt_first = false;
        if (cyc_trace_enabled) {
            cyc_trace_dma(1);
            cyc_trace_access(hw.cpu_addr, 0, 0);
        }
        --dbl.dma_cycles;
        return;
    }
    if (cyc_trace_enabled) cyc_trace_dma(0);
    dbl.dma_values.push_back(hw_bus_read(dbl.dma_addr++));
    --dbl.dma_cycles;
}
void dma_end_of_cycle() {}
bool hw_oam_dma_active() { return dbl.dma_oam && dbl.dma_cycles > 0; }
u32 apu_native_interval_limit(u32 limit) { return limit; }
bool apu_native_interval_ready() { return true; }
bool apu_native_masked_irq_ready() { return false; }
void apu_native_interval_run(u32) {}
int hr_apu_block_reason() { return 4; }

bool cyc_apu_operation_available() { return false; }
int apu_audio_synthesis() { return 1; }
void hr_apu_print() {}
