// The blank PS1 memory-card image (128 KiB: a directory block whose 15
// entries are free, 15 save blocks of 0xFF) and its writer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kMemcardImageSize = 131072;

// Fills `image` (kMemcardImageSize bytes) with a formatted, empty card.
void memcard_format_image(uint8_t *image);

extern "C" {
// Writes a blank card image to a new file: 0 on success, -1 on any failure
// (null or empty path, an existing file, which is left untouched, or a
// failed write, which leaves nothing at the path).
int32_t qarnui_memcard_format_file(const char *path);
}
