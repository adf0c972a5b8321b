// state.toml: the player's saved selection of packages, features, option
// values and resource files, in the mods folder.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>

#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_toml.h"

namespace ZUVUdoz {

// A TOML basic string (mod_toml.h): tab, line feed, carriage return, quote
// and backslash escaped, every other byte unchanged.
using qarn::mods::quote_toml;

// The file's whole text for a selection (LF line ends).
std::string state_toml_text(const Selections &selections);

// Reads a selection file's text into `selections` (entries are added or
// overwritten). Bad lines, values, keys and sections are ignored.
void read_state_toml_text(const std::string &text, Selections &selections);

// The step that moves the finished "state.toml.tmp" over "state.toml". It
// must replace the target atomically or leave it as it was. Tests swap it
// to simulate a failing file system.
using StateRenameFn = void (*)(const std::filesystem::path &from, const std::filesystem::path &to,
                               std::error_code &ec);
extern StateRenameFn state_toml_rename;

// Publishes `text` as <mods_root>/state.toml: written to "state.toml.tmp"
// and synced ("cannot write mod state" when it cannot be opened, "cannot
// finish writing mod state" when a write, sync or close fails), then moved
// over "state.toml" by state_toml_rename and the folder synced ("cannot
// publish mod state: " and the system text). Either name being a symbolic
// link is refused first with "Mod state paths cannot be links", and nothing
// is written. A failure keeps the old file and leaves the temporary one.
// The folder must exist.
bool publish_state_text(const std::filesystem::path &mods_root, const std::string &text, std::string *error);

// Writes <mods_root>/state.toml through "state.toml.tmp" and an atomic
// rename over the old file. A failure keeps the old file and leaves the
// temporary one.
bool write_state_toml(const std::filesystem::path &mods_root, const Selections &selections, std::string *error);

} // namespace ZUVUdoz
