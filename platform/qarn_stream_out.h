// Stream outputs: a path opened for writing from its start, which may be a
// regular file, a device, a terminal, a pipe or a FIFO. A FIFO's open waits
// for its reader, and a write into anything but a regular file waits for
// room; both wait in short slices that give way to a stop flag (set by a
// stop signal's handler), so a reader that never comes or stops reading
// holds the process only until it is told to stop. The process's stdout can
// be diverted to stderr while an output streams into it, so the stream
// carries nothing else.
#pragma once
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

// The flag the waits watch; null (the start) leaves them unbounded. Once
// the flag is set, a wait still in progress half a second later ends.
void qarn_stream_watch(const volatile std::sig_atomic_t *stop);

// Opens path for writing with the fopen mode ("w" or "wb"). A regular file,
// or a path that does not exist, is created or truncated as fopen does, also
// when it takes a FIFO's place while the open waits for the FIFO's reader;
// anything else is written into as it is, never replaced. A path diverted
// with qarn_stream_divert_stdout is the original stdout. Returns the stream,
// or null with errno set: the open's own error, or EINTR when the stop flag
// ended a FIFO's wait for its reader. A write the stop flag ended fails with
// EINTR (the stream's error flag set), one into a pipe without a reader with
// EPIPE (SIGPIPE must not end the process: caught or ignored).
std::FILE *qarn_stream_open(const char *path, const char *mode);

// When any of paths names stdout (the same regular file or pipe, or the
// same terminal; /dev/null and other devices do not count, what goes there
// is never read): sends the process's stdout to stderr
// (line-buffered) for the rest of the process, and those paths open the
// original stdout from then on. Returns whether stdout is diverted; a
// second call keeps the first one's paths.
bool qarn_stream_divert_stdout(const std::vector<std::string> &paths);
