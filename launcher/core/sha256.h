// The launcher's SHA-256 entry point: a forward to the project's SHA-256.
#pragma once

#include <cstdint>

// SHA-256 of size bytes at data into out. Cannot fail.
void qarnui_sha256_compute(const void *data, uint64_t size, uint8_t out[32]);
