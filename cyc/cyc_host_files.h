// Host file helpers shared by the headless run, the start-up and the window:
// PNG call form, the WAV header, battery saves, the "CYCFRAME" frame log,
// numbered presentation screenshots, the wall clock and the host side of the
// disk system (disk-less here: empty answers, refusals only).
#pragma once
#include <cstddef>
#include <cstdio>
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_state.h"
#include "nes/nes_types.h"

// PNG of a 0xAARRGGBB picture; 0 on success, -1 on any failure.
int qp_png_write_argb(const char *path, const u32 *pixels, int width, int height, int row_length);

// Rewrites the 44-byte header of a 16-bit mono PCM file at offset start
// (where wav_header_start began it), then moves back to where the stream
// was; writes nothing into a stream that cannot seek.
void wav_header(FILE *file, int rate, int samples, long start);
// Starts a WAV at the stream's position, which need not be the file's
// start (a run's stdout onto a file opened for appending, or after other
// bytes). Into a regular file: the header for 0 samples, to be rewritten
// with wav_header at the end at *start, the offset it begins at; true. A
// file opened for appending writes every byte at its end, so the WAV goes
// on through a descriptor of the file's own that writes in place, from its
// end. Into anything else (a pipe, a FIFO, a device), or an appended file
// that cannot be opened again: the header with the largest sizes, as
// streamed WAVs carry; false.
bool wav_header_start(FILE *file, int rate, long *start);

// Battery saves of slot 0 (cartridge) or 1 (second Datach EEPROM).
// save_load: 1 when loaded or when there is nothing to load (no path, no
// file); 0 with the reason printed. save_write: 1 when the slot was stored
// atomically where a link at path points, the file keeping its mode; 0 with
// "previous file retained" printed and the file unchanged.
int save_load(const char *path, int slot);
int save_write(const char *path, int slot);
// 1 when the two given paths cannot name one file; 0 when they do, or when a
// path cannot be made absolute. A path not given (null or empty) clashes
// with nothing.
int save_paths_distinct(const char *a, const char *b);

void cyc_host_set_saves_enabled(bool enabled);
bool cyc_host_saves_enabled();
double cyc_host_frame_seconds();

// Frame log: "CYCFRAME", u32 version 2, then one record per logged frame.
constexpr u32 CYC_FRAME_LOG_VERSION = 2;
bool write_frame_log_header(FILE *file);
void write_frame_log(FILE *file, int frame);
// Size of the record write_frame_log appends for the current machine.
size_t frame_log_record_size();

// Frame log written at an observe point instead of at the frame end: the
// observer writes observe_frame when it lies in [first, last] (last < 0: no
// end).
void observe_frame_log_setup(FILE *file, int first, int last);
void observe_frame_log_set_frame(int frame);
void observe_frame_log();

double wall_seconds();

// "%.*s_%05ld%s": the path up to the extension of its last component, the
// frame and that extension (".png" when there is none). False when the name
// does not fit.
bool cyc_host_numbered_name(char *out, size_t size, const char *path, long frame);

// The game's own picture, used by presentation screenshots in place of the
// render service's when it answers with a sane size.
using cyc_host_present_fn = const u32 *(*)(void *user, int *width, int *height);
void cyc_host_set_present(cyc_host_present_fn fn, void *user);
// Writes the presented picture as a PNG at path (numbered: with the frame
// in its name). False, with "cannot write NAME" printed, when it was not.
bool write_presentation(const char *path, int frame, u64 milliseconds, bool numbered);

// Disk system, host side.
cyc_disk_action *cyc_host_disk_action();
int cyc_host_disk_press(u64 milliseconds, long frame);
int cyc_host_disk_choose(u64 milliseconds, long frame, int side);
int cyc_host_disk_frame(u64 milliseconds, long frame);
int cyc_host_disk_eject(long frame);
int cyc_host_disk_insert(long frame, int side);
int cyc_host_disk_selected();
int cyc_host_disk_select(int side);  // returns the side count
void cyc_host_disk_set_selected(int side);
const char *cyc_host_disk_save_status();
void cyc_host_disk_ejected();
void cyc_host_frame_done();
void cyc_host_hle_user_set(int on);
int cyc_host_frame_unpaced();

// Disk-loading assistance, kept zero without a disk system.
struct cyc_hle_plan {
    u8 auto_swap;
    u8 fast_load;
    u8 pad[30];
};
struct cyc_hle_request {
    u8 bytes[32];
};
const cyc_hle_plan *cyc_host_hle_plan();
const cyc_hle_request *cyc_host_hle_request();
const char *cyc_host_hle_text();
const char *cyc_host_hle_toggle();

// The host's save-state section ("HOST", 40 bytes): version 1, the selected
// disk side, the frame at saving and the disk-action values.
constexpr size_t CYC_HOST_STATE_SIZE = 40;
size_t host_state_save(void *buffer, size_t capacity);
bool host_state_load(const void *data, size_t length, bool apply);
extern const cyc_state_host HOST_STATE;
// The frame read from the host section of the last state loaded; -1 before.
i32 cyc_host_loaded_frame();
