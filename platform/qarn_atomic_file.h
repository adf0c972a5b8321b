// Writes files so that a reader finds either the old file or the complete
// new one: a temporary file beside the target, flushed to disk, then renamed
// over the target in one step. A successful replace or create also removes
// the temporary files of the same target left by processes that are gone
// (a program killed mid-save), so they do not pile up beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct qarn_atomic_file;

int qarn_atomic_file_store(const char *path, const void *data, size_t size);
// As qarn_atomic_file_store, but the new file gets exactly the permission
// bits perm (e.g. 0600, regardless of the umask) from its creation on, so a
// secret is never readable by others, not even in the temporary file.
// 1 on success, 0 on failure (the target is then unchanged).
int qarn_atomic_file_store_mode(const char *path, const void *data, size_t size, unsigned perm);
// As qarn_atomic_file_store, for a file a person keeps and may have linked
// or made private: when path is a symbolic link (or a chain of them) the file
// the chain ends at is replaced and the links stay, the temporary file beside
// that file so that the rename stays in its folder; the new file keeps the
// permission bits of the one it replaces. A missing file (also one a dangling
// link names) is created where the chain ends, with 0666 under the umask.
// 1 on success, 0 on failure (the file and the links are then unchanged):
// also for more than 40 links in a row or a link that cannot be read.
int qarn_atomic_file_store_keep(const char *path, const void *data, size_t size);
// Stores what fill writes into a memory stream (user passed on) as
// qarn_atomic_file_store_keep does (through links, the file's mode kept).
// 1 on success; 0 when the stream cannot be made or the store fails, with
// errno saying why and the target unchanged.
int qarn_atomic_file_store_stream(const char *path, void (*fill)(std::FILE *out, void *user), void *user);
int qarn_atomic_file_create(const char *path, const void *data, size_t size);
int qarn_file_create_exclusive(const char *path, const void *data, size_t size);

qarn_atomic_file *qarn_atomic_file_begin(const char *path, uint64_t size);
qarn_atomic_file *qarn_atomic_file_begin_create(const char *path, uint64_t size);
int qarn_atomic_file_write(qarn_atomic_file *file, const void *data, size_t length);
int qarn_atomic_file_flush(qarn_atomic_file *file);
int qarn_atomic_file_commit(qarn_atomic_file *file);
void qarn_atomic_file_abort(qarn_atomic_file *file);

// The last steps of every replace: forces the open temporary file to disk,
// closes the descriptor (always), renames the file over the target and forces
// the folder entry to disk. 1 on success; 0 with the temporary file left for
// the caller to delete.
int qarn_file_finish_replace(int fd, const char *temporary, const char *target);
// The rename of qarn_file_finish_replace; a variable so that tests can make
// the move fail.
extern int (*qarn_file_rename_step)(const char *from, const char *to);

// True when the zero-terminated text is well-formed UTF-8 (no overlongs,
// surrogates or code points above U+10FFFF): plat_utf8_valid over it.
bool qarn_utf8_valid(const char *text);
