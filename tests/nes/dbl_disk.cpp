#include "tests/nes/device_doubles.h"

#include "nes/cpu6502.h"
#include "nes/cyc_disk.h"
#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"

// Disk-system seam double.

bool cyc_is_fds() { return false; }
void fds_native_run(u32, void (*)()) {}
