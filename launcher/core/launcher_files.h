// The launcher's small file layer and its sidecars. Paths are UTF-8 bytes;
// text that is not valid UTF-8 is refused with EINVAL. Reads open regular
// files only (a folder or FIFO in a file's place is refused, never blocks).
// Sidecars ("rom.cfg", "disc.cfg", "bios.cfg" and the description's name)
// hold one path and a line feed; writing an empty value deletes the file.
// Writes go through a temporary file and a rename, so a reader never sees a
// partial sidecar, import target or cache file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "launcher/core/launcher_model.h"

// Largest file lm_read_whole_file reads: 2 GiB - 1.
constexpr uint64_t kLauncherMaxFile = 0x7FFFFFFFull;

// 1 and the cached path in out (1024 bytes) when the sidecar, opened by name
// and then in the executable's folder, names a file that opens; else 0.
int lm_try_cached_rom_name(const char *sidecar, char *out);

// 1 when the last path components of a and b are equal ignoring ASCII case;
// 0 when they differ or either is empty.
int lm_same_cache_name(const char *a, const char *b);

// The cartridge writer run at commit: the absolute path of a chosen (and,
// when the game has a fingerprint, verified) image into the description's
// sidecar, by its name and in the executable's folder.
void lm_persist_cart_rom(LauncherModel *m);

// The setup writer: rom.cfg, disc.cfg and bios.cfg in the working folder,
// the executable's folder and a rebuilt program's folder; with the read-only
// flag the game's media functions get the values instead. A null model
// deletes the three files in the first two places.
void lm_persist_setup_sidecars(LauncherModel *m);

// Builds folder/name (the name alone without a folder or when it is a path)
// into out; 1 when it fits, 0 for an empty name or no fit.
int lm_cache_candidate_path(const char *folder, const char *name, char *out, size_t size);

// Writes "value\n" to folder/name, or deletes it for a null or empty value.
// Best effort: failures are silent.
void lm_write_sidecar_in_dir(const char *folder, const char *name, const char *value);

// The executable's folder (no trailing '/') into out; 0 when unknown.
int lm_executable_dir(char *out, size_t size);

// Absolute, lexically folded form of path ("." and ".." removed, the working
// folder joined to a relative path) into out; 0 when it does not fit.
int lm_full_path(const char *path, char *out, size_t size);

// The path in the system's own form, newly malloc'd (the caller frees it):
// here the UTF-8 bytes themselves. Null with errno EINVAL for text that is
// not valid UTF-8, ENOMEM when allocation fails.
char *lm_native_save_path_wide(const char *utf8);

// fopen for a UTF-8 path and a mode of at most 3 characters; reading modes
// open regular files only. Null with errno (EINVAL for a bad path or mode).
std::FILE *lm_fopen_utf8(const char *path, const char *mode);
// True when the file at the UTF-8 path opens for reading (false for null or
// empty).
bool lm_opens_for_reading(const char *path);
// Deletes the file; 0 on success, -1 with errno.
int lm_remove_utf8(const char *path);

// The character set of the locale the environment selects for character
// types (LC_ALL, else LC_CTYPE, else LANG, as setlocale(LC_CTYPE, "")
// would choose), as nl_langinfo names it ("UTF-8", "ANSI_X3.4-1968"), into
// out (cut to fit); the process's own locale is left as it is. A locale
// that is not installed counts as "C", as setlocale would leave it.
void lm_environment_charset(char *out, size_t size);
// Once per process, when that character set is not UTF-8: "[launcher] text
// encoding is %s, not UTF-8; paths with non-ASCII characters may not open"
// on stderr (file names reach the launcher in that encoding, and it refuses
// paths that are not UTF-8). True when it printed.
bool lm_warn_text_encoding_once();

// Copies src into dst in blocks of 8192 bytes and closes both. 1 only when
// everything was copied, src had no read error and both closes succeeded.
int lm_copy_open_files(std::FILE *src, std::FILE *dst);

// Reads the file whole into a new malloc'd buffer (caller frees; an empty
// file gives a one-byte buffer and size 0). 0 when it cannot be opened, is
// larger than kLauncherMaxFile, or cannot be allocated or read completely.
int lm_read_whole_file(const char *path, uint8_t **out, uint64_t *size);

// Replaces target by a copy of source, keeping the old target in
// "<target>.bak". 1 on success; 0 with the target untouched and no
// temporary file left.
int lm_import_file_atomic(const char *source, const char *target);

// How many discs of the set name a file that opens (the override, else the
// description's default path).
int launcher_model_discs_ready_count(const LauncherModel *m);
