// Opening the files the program reads. Only a regular file is opened: a
// folder, device, FIFO or socket given in a file's place is refused at once,
// so it is never read as an empty file, never throws from a stream and never
// blocks waiting for a writer.
#pragma once
#include <cstdio>

// Opens path for reading with the fopen mode ("r" or "rb"). Returns the
// stream, or null with errno set: the open's own error (ENOENT for a missing
// file), EISDIR for a folder, EINVAL for anything else that is not a regular
// file.
std::FILE *qarn_file_open_read(const char *path, const char *mode);
