// PNG writer without an image library: truecolour RGB with the image data in
// stored (uncompressed) deflate blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

using qp_png_sink_fn = bool (*)(void *user, const uint8_t *bytes, size_t count);

// Writes a 0xAARRGGBB picture (alpha dropped); 0 on success, -1 on failure.
int qp_png_write_argb_sink(qp_png_sink_fn sink, void *user, const uint32_t *pixels, int width, int height,
                           int stride);
bool qp_png_file_sink(void *file, const uint8_t *bytes, size_t count);
// Advances a raw CRC-32 register (start 0xFFFFFFFF, invert at the end) over
// the bytes; returns the new register.
uint32_t qp_png_crc(uint32_t reg, const uint8_t *bytes, size_t count);
bool qp_png_chunk(qp_png_sink_fn sink, void *user, const char type[4], const uint8_t *data, uint32_t length);

// Opens (as a stream output: a device, pipe or FIFO is written into, see
// qarn_stream_open), writes and closes a PNG file; true only when all of it
// succeeded. A regular file left half-written is removed.
bool qp_png_write_file(const char *path, const uint32_t *pixels, int width, int height, int stride);
