// The netplay clocks' test seam (internal): while a test has enabled it, the
// monotonic clocks read it and sleeps advance it. Never enabled by the program.
#pragma once

#include <cstdint>

// 1 and *ms when the test clock is on, else 0.
int qnet_test_clock_read_ms(uint64_t* ms);
// 1 when the test clock is on (and was advanced by micros), else 0.
int qnet_test_clock_sleep(uint64_t micros);
// 1 and *ms when the test clock is on: the wall clock at enabling, moved
// by as much as the test clock has moved since; else 0.
int qnet_test_clock_read_wall_ms(uint64_t* ms);
