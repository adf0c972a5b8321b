// The rollback state image: the runtime's save state followed by a 16-byte
// trailer ("DODOZIR2", the session's logical input word, the four players'
// extra input bits), cached until the game state changes, with four FNV-1a
// digests (master, cpu_wram, ppu, apu_io_mods) that peers compare, byte
// descriptions for desync reports, and save/load/digest timing.
//
// The cache owns one heap image; one save-state serialisation per tick
// serves every snapshot and digest request until nes_rb_state_invalidate.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t NES_RB_TRAILER_SIZE = 16;
// The smallest image: the 32-byte save-state header and the trailer.
constexpr size_t NES_RB_IMAGE_MIN = 48;

struct nes_rb_state_timing_record {
    uint64_t saves, loads, digests;
    double save_p50, save_p99, load_p50, load_p99, digest_p50, digest_p99;
    size_t image_size;
};

// The cached image (built when stale) and its size; null with size 0 when
// the save failed ("[cycle rollback] save: ..." on stderr).
const uint8_t *nes_rb_state_image(size_t *size_out);
// Marks the cache stale.
void nes_rb_state_invalidate();
// Copies the image into destination when it fits; returns the bytes copied
// (0 otherwise). size_out, when given, always receives the image size.
size_t nes_rb_state_save(void *destination, size_t capacity, size_t *size_out);
// Loads an image: the save state and the trailer's input words; 1 when
// loaded, 0 when refused ("[cycle rollback] load: ..." on a runtime refusal).
int nes_rb_state_load(const void *image, size_t size);
// The cached image with its four digests (zero when there is no image).
const uint8_t *nes_rb_state_digest(uint32_t out[4]);
uint32_t nes_rb_state_digest_master();
// The digests of any image: master, cpu_wram, ppu, apu_io_mods; all zero
// for null or fewer than 48 bytes.
void nes_rb_digest_image(const void *image, size_t size, uint32_t out[4]);
// "cpu_wram", "ppu", "apu_io_mods" for 0..2, else "unknown".
const char *nes_rb_part_name(int index);
// Writes where the offset lies ("size", "cycle.header+N", "logical-input+N",
// "cycle.TAG +N", "cycle+N"); returns the text's length (as snprintf).
int nes_rb_state_describe(const void *image, size_t size, size_t offset, char *text, size_t capacity);
// The first differing offset below the shorter size, described with image a;
// equal images give "" and 0xFFFFFFFF; equal bytes of different sizes give
// "size" and the shorter size.
uint32_t nes_rb_state_first_diff(const void *a, size_t size_a, const void *b, size_t size_b, char *text,
                                 size_t capacity);
void nes_rb_state_timing(nes_rb_state_timing_record *out);
// "RB_STATE_TIMING <label> bytes=... saves=... loads=... ..." on stdout.
void nes_rb_state_log_timing(const char *label);
// "RB_BRIDGE cycle_frame_returns=1 native_stack_snapshot=0" on stdout.
void nes_rb_log_bridge();
// Percentiles of a timing ring of ring_size samples that has taken count
// samples: over the first min(count, ring_size), sorted, p50 is the sample at
// (n-1)/2 and p99 the one at (n-1)*0.99 cut to a whole index; both 0 when
// count is 0. Sorts a copy (allocates); for reports only.
void nes_rb_percentiles(const float *ring, size_t ring_size, uint64_t count, double *p50, double *p99);
// Frees the cached image and clears the timing rings (tests and shut-down).
void nes_rb_state_reset();
