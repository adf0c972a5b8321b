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

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the regular file at path whole into out (its old contents replaced).
// Returns false when the file cannot be opened (see qarn_file_open_read), a
// read fails, or it holds more than max bytes (errno EFBIG); out is then
// unspecified.
bool qarn_file_read_all(const char *path, std::size_t max, std::vector<std::uint8_t> *out);
bool qarn_file_read_all(const char *path, std::size_t max, std::string *out);
