#include "tests/nes/device_doubles.h"

#include "nes/cpu6502.h"
#include "nes/cyc_disk.h"
#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"

// Board double: 32 KB NROM-style map over dbl_prg, records writes.

void hw_cart_power_on() {
    hw_cart.prg_data = dbl_prg.data();
    hw_cart.prg_size = static_cast<u32>(dbl_prg.size());
    hw_cart.prg_pages = hw_cart.prg_size / 4096;
    for (u32 i = 0; i < 8; ++i) hw_cart.prg_off[i] = (i & (hw_cart.prg_pages - 1)) << 12;
    hw_cart.mirroring = dbl.mirroring;
    hw_cart.chr_data = dbl.chr.empty() ? nullptr : dbl.chr.data();
    hw_cart.chr_size = static_cast<u32>(dbl.chr.size());
    hw_cart.chr_is_ram = dbl.chr_ram ? 1 : 0;
    for (u32 i = 0; i < 8; ++i) {
        hw_cart.chr_off[i] = hw_cart.chr_size ? (i * 1024u) % hw_cart.chr_size : 0;
        hw_cart.chr_writable[i] = dbl.chr_ram ? 1 : 0;
    }
}
void hw_cart_cpu_clock() {
    ++dbl.cart_clocks;
    dbl_event('C');
    if (dbl.on_cart_clock) dbl.on_cart_clock();
}
void hw_cart_cpu_clock_late() {
    ++dbl.cart_late_clocks;
    dbl_event('L');
}
bool hw_cart_cpu_read(u16, u8 *value) {
    if (!dbl.cart_answers) return false;
    *value = dbl.cart_value;
    return true;
}
void hw_cart_cpu_write(u16 address, u8 value) { dbl.cart_writes.emplace_back(address, value); }
void hw_cart_cpu_read_snoop(u16 address, u8 value) { dbl.snoops.emplace_back(address, value); }
u32 hw_cart_native_deadline() { return dbl.native_deadline; }
const char *hw_cart_native_decline() { return nullptr; }

bool hw_cart_supports(unsigned) { return true; }
const char *hw_cart_mapper_name(unsigned) { return "double"; }
bool hw_cart_irq() { return false; }
void hw_cart_ppu_addr_watched(u16 address) {
    if (dbl.on_ppu_addr) dbl.on_ppu_addr(address, hw.cycles);
}
void hw_cart_picture_addr(u16 address, u64 cycle) {
    if (dbl.on_ppu_addr) dbl.on_ppu_addr(address, cycle);
}
// Every address goes to the test's observer.
bool hw_cart_a12_latched(u8) { return false; }
u8 hw_cart_chr_read(u16 address) {
    return hw_cart.chr_data ? hw_cart.chr_data[hw_cart.chr_off[(address >> 10) & 7] | (address & 0x3FF)] : 0;
}
void hw_cart_ppu_rd(int) {}
void hw_cart_ppu_data_read() {}
u32 hw_cart_mmc5_chr_index(u16 address) { return address; }
u16 hw_cart_nt_a10(u16 address) {
    switch (hw_cart.mirroring & 3) {
    case 0: return (address >> 1) & 0x400;
    case 1: return address & 0x400;
    case 2: return 0;
    default: return 0x400;
    }
}
bool hw_cart_nt_read(u16, int, u8 *) { return false; }
bool hw_cart_nt_write(u16, u8) { return false; }
double hw_cart_audio_level() { return 0.0; }
bool hw_cart_famicom_only(int) { return false; }
bool hw_prg_is_stable() { return true; }
bool hw_cart_code_ram_supported() { return false; }
bool hw_cart_code_ram_ready() { return false; }
