// What a headless run adds for translated code: the start-up identity check
// of the image against the one the code was translated from, and the
// feedback files for the translator (miss log, capture log, RAM-view list)
// with their end-of-run lines.
#pragma once
#include <cstdio>

#include "cyc/cyc_cart_image.h"
#include "nes/nes_types.h"

// 0 when the image may run (or the build carries no translated code), 2
// when it is refused (the message is printed). `pal`: --region pal.
int cyc_native_identity_check(const nes_cart_info &info, bool pal, const char **box_text = nullptr);

// Allocations before the first frame (--capture-log, --miss-log).
bool cyc_feedback_start(bool capture_log, bool miss_log);

// Merges and rewrites the miss log through the atomic file store (a failed
// rewrite keeps the earlier file); false, with errno set, when a file that is
// there cannot be read back (a folder, a FIFO, ...) or the log cannot be
// written.
bool cyc_miss_log_write(const char *path);

// The end-of-run files, each rewritten whole or not at all; 0, or 2 when a
// miss log, capture log or RAM-view list cannot be written ("cannot write
// FILE: reason" printed).
int cyc_feedback_write(const char *miss_log, const char *capture_log, const char *ram_view_list);

// The end-of-run lines of RAM views and hook sites.
void cyc_feedback_report(FILE *out);
