// The one writer of single keys in the INI-style files the launcher shares
// with the runtimes (config.ini's [KeyMap], keybinds.ini, the settings file):
// it replaces, uncomments or inserts one "key = value" line in one section and
// keeps every other line as it was. Lines come back ending in a single line
// feed (a carriage return before a line feed is dropped). The new text
// replaces the file atomically, so a crash mid-write leaves the old file; a
// linked file is replaced where its link points, and keeps its permission
// bits (qarn_atomic_file_store_keep).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Writes "key = value" (an absent value writes an empty value) into section
// of the file at path. Returns true when the file now holds the new text;
// false when nothing was written: the header "[section]" would be longer
// than 95 characters or "key = " longer than 767, the file exists but cannot be read (a
// folder, a device, no permission, a read error), or the replace failed (the
// old file then stays and no temporary file is left). A missing file is
// created with just the header and the line.
bool launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);

// The rewrite itself: the file's text (empty for a missing file) in, the new
// text out (a value that makes the line longer than 767 characters is cut).
// Empty when the header or the key does not fit its line.
std::optional<std::string> launcher_ini_kv_apply(std::string_view text, const char *section, const char *key,
                                                 const char *value);
