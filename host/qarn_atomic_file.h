// Writes files so that a reader finds either the old file or the complete
// new one: a temporary file beside the target, flushed to disk, then renamed
// over the target in one step.
#pragma once
#include <cstddef>
#include <cstdint>

struct qarn_atomic_file;

int qarn_atomic_file_store(const char *path, const void *data, size_t size);
int qarn_atomic_file_create(const char *path, const void *data, size_t size);
int qarn_file_create_exclusive(const char *path, const void *data, size_t size);

qarn_atomic_file *qarn_atomic_file_begin(const char *path, uint64_t size);
qarn_atomic_file *qarn_atomic_file_begin_create(const char *path, uint64_t size);
int qarn_atomic_file_write(qarn_atomic_file *file, const void *data, size_t length);
int qarn_atomic_file_flush(qarn_atomic_file *file);
int qarn_atomic_file_commit(qarn_atomic_file *file);
void qarn_atomic_file_abort(qarn_atomic_file *file);

// True when the zero-terminated text is well-formed UTF-8 (no overlongs,
// surrogates or code points above U+10FFFF): plat_utf8_valid over it.
bool qarn_utf8_valid(const char *text);
