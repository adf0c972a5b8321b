// Stand-in for the blank memory-card writer until it is built: answers -1
// (failure) without touching the disk, so "New" never selects a card.
#include "launcher/core/launcher_peripherals.h"

extern "C" int32_t qarnui_memcard_format_file(const char *) { return -1; }
