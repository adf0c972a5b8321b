// No pinning: the scheduler places the main and emulation threads.
#include "host/cyc_affinity.h"

void cyc_affinity_pin(int) {}
