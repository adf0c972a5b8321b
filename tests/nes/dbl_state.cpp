#include "tests/nes/device_doubles.h"

#include "nes/cpu6502.h"
#include "nes/cyc_disk.h"
#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"

DeviceDoubles dbl;
std::vector<u8> dbl_prg(32768, 0xEA);

void dbl_reset() {
    dbl = DeviceDoubles{};
    dbl_prg.assign(32768, 0xEA);
}



// A APU cycle, N NMI sample, I IRQ sample, T fast tail, M DMA cycle.

