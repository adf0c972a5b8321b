// The one writer of single keys in the INI-style files the launcher shares
// with the runtimes (config.ini's [KeyMap], keybinds.ini, the settings file):
// it sets one key in one section and keeps every other line as it was. Every
// section the store's reader takes the key from is written (a file may name a
// section or a key twice, and a reader that lets the last line win would
// otherwise bring the old value back), by the store's own rule for which
// headers open the section. Lines come back ending in a single line
// feed (a carriage return before a line feed is dropped). The new text
// replaces the file atomically, so a crash mid-write leaves the old file; a
// linked file is replaced where its link points, and keeps its permission
// bits (qarn_atomic_file_store_keep).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A store's rule for the sections its reader takes keys from: true when the
// header line (from its "[" on, without the carriage returns that ended it)
// opens the section named `section`.
using LauncherIniSectionRule = bool (*)(std::string_view header, std::string_view section);

// The rule of readers that compare names ignoring ASCII case (config.ini's
// [KeyMap] and [GamepadMap]): the name runs from after "[" to the first "]",
// or to the line's end without its trailing blanks. True when it equals
// section.
bool launcher_ini_section_any_case(std::string_view header, std::string_view section);

// The same name compared exactly (case matters), for keybinds.ini.
bool launcher_ini_section_exact(std::string_view header, std::string_view section);

// Writes "key = value" (an absent value writes an empty value) into section
// of the file at path: every live line of the key in every section the rule
// opens takes the new line; with none, the first commented line of the key
// there is uncommented; with neither, the line goes after the last line with
// content of the first such section; with no such section, the header and
// the line are appended. Returns true when the file now holds the new text;
// false when nothing was written: the header "[section]" would be longer
// than 95 characters or "key = " longer than 767, the file exists but cannot be read (a
// folder, a device, no permission, a read error), or the replace failed (the
// old file then stays and no temporary file is left). A missing file is
// created with just the header and the line.
bool launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value,
                           LauncherIniSectionRule rule = launcher_ini_section_any_case);

// The rewrite itself: the file's text (empty for a missing file) in, the new
// text out (a value that makes the line longer than 767 characters is cut).
// Empty when the header or the key does not fit its line.
std::optional<std::string> launcher_ini_kv_apply(std::string_view text, const char *section, const char *key,
                                                 const char *value,
                                                 LauncherIniSectionRule rule = launcher_ini_section_any_case);
