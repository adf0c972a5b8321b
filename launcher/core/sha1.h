// The launcher's SHA-1 entry points: forwards to the project's SHA-1 and
// the lowercase hexadecimal text the launcher shows and compares.
#pragma once

#include <cstdint>

// SHA-1 of size bytes at data into out. Cannot fail.
void qarnui_sha1_compute(const void *data, uint64_t size, uint8_t out[20]);
// Writes the digest as 40 lowercase hexadecimal digits and a terminator.
void qarnui_sha1_hex(const uint8_t digest[20], char out[41]);
