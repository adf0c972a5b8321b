// Processor-affinity hook of the window's threads; it pins nothing here.
#pragma once

// thread_kind: 0 main thread, 1 emulation thread. Does nothing.
void cyc_affinity_pin(int thread_kind);
