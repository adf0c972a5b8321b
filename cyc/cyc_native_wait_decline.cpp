// Declining forms of the idle-loop waits that translated code calls: the
// machine's own waits, where built, take precedence (these are weak), and a
// declined wait simply lets the loop run instruction by instruction.
#include "nes/hw_wait.h"

__attribute__((weak)) bool cpu_native_wait_zero_poll(u16, u8, u8) { return false; }
__attribute__((weak)) bool cpu_native_wait_poll(u16, u8, u8) { return false; }
__attribute__((weak)) bool cpu_native_wait_cmp_poll(u16, u8, u8) { return false; }
