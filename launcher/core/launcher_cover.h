// Cover art of disc games: the lookup rules (URL template, disc serial, URL),
// the picture check, the curl fetcher and the background job that runs one
// lookup at a time off the main thread.
//
// Invariants: the fetcher downloads into "<destination>.part" and the curl
// fetcher keeps curl's HTTP status in "<download>.code"; both are deleted on
// every path, and the destination is replaced only by a download accepted
// as a PNG or JPEG picture. curl is a fixed absolute path (never looked up
// in PATH), run without a shell with a fixed argument list. The job's lock
// and record live for the whole process: a quit mid-download never frees
// them under the thread.
#pragma once

#include <cstddef>

// Fetcher results.
enum {
    LAUNCHER_COVER_FETCH_OK = 0,         // downloaded, HTTP status 200
    LAUNCHER_COVER_FETCH_NOT_FOUND = 1,  // HTTP status 404
    LAUNCHER_COVER_FETCH_FAILED = 2,     // anything else
    LAUNCHER_COVER_FETCH_NO_TOOL = 3,    // no curl on this system
};

// Downloads url into the file dest; returns a fetcher result.
typedef int (*launcher_cover_fetcher)(void *data, const char *url, const char *dest);

// 1 when the template begins "https://", is shorter than 400 characters,
// continues with a letter or digit, holds only letters, digits, "-", ".",
// "/", "_" and "{serial}", and holds "{serial}" at least once; else 0.
int launcher_cover_template_ok(const char *tmpl);

// 0 when suppress is non-zero, else launcher_cover_template_ok.
int launcher_cover_fetch_offered(const char *tmpl, int suppress);

// 1 when the configured curl is a regular executable file; else 0.
int launcher_cover_tool_available(void);

// Normalises a disc serial (four letters, an optional "-" or "_", then five
// digits or "ddd.dd") to upper-case letters, "-" and five digits in out (16
// bytes). 1 on success; 0 (out emptied) otherwise.
int launcher_cover_serial(const char *text, char out[16]);

// The template with every "{serial}" replaced by the normalised serial.
// 1 on success; 0 with an empty buffer (when size > 0) for an invalid
// template or serial or a result that does not fit.
int launcher_cover_url(const char *tmpl, const char *serial, char *buf, std::size_t size);

// 1 when the file is an acceptable picture (1024..8388608 bytes; PNG or a
// baseline, extended or progressive JPEG; 64..4096 pixels each way) with its
// size in *width, *height (either may be null); 0 otherwise (outputs 0).
int launcher_cover_check_file(const char *path, int *width, int *height);

// The curl fetcher (data unused): checks url ("https://" and 1..439
// characters of letters, digits, "-", ".", "/", "_") and dest (1..1039
// characters), runs curl into dest, and reads its status from
// "<dest>.code". Returns a fetcher result; on any result but 0 dest is gone.
int launcher_cover_fetch_curl(void *data, const char *url, const char *dest);

// The whole lookup: tries each distinct valid serial in order through the
// fetcher (the curl fetcher when null) into "<dest>.part", and moves the
// first accepted picture to dest, copying its serial to found (16 bytes,
// may be null; emptied first). Returns a state 2..9 (see
// launcher_cover_state_text). Blocks for as long as the fetcher runs.
int launcher_cover_fetch_sync(const char *tmpl, const char *const *serials, int count, const char *dest,
                              launcher_cover_fetcher fetcher, void *fetcher_data, char found[16]);

// Starts the lookup on a thread of its own with up to 4 distinct valid
// serials of the list. 1 when started; 0 while a job runs, for an empty
// destination or one longer than 1024 characters, or when the thread cannot
// be created. The strings are copied; fetcher_data must outlive the job.
int launcher_cover_job_start(const char *tmpl, const char *const *serials, int count, const char *dest,
                             launcher_cover_fetcher fetcher, void *fetcher_data);

// 1 while the job runs; its final state (found serial copied) once finished;
// 0 before the first start. found (16 bytes, may be null) is emptied first.
int launcher_cover_job_poll(char found[16]);

// 1 once per finished run (the mark is cleared), else 0.
int launcher_cover_job_take_finished(void);

// The user's text of a state 1..9; "" for any other.
const char *launcher_cover_state_text(int state);
