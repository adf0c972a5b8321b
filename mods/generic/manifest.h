// The package manifest (manifest.toml): a line-oriented TOML subset of
// top-level keys, [[table]] headers and string, integer and boolean values,
// read into a Package and checked as a whole. Every failure is one message;
// the reader throws nothing of its own.
#pragma once
#include <filesystem>
#include <string>

#include "mods/generic/runtime.h"

namespace QarnMod {

// Reads and checks the manifest at `path` into a new `package` (root left
// alone). True when every check passed; else false with the first failure's
// text in `message` (when not null) and the package partly filled.
bool read_manifest(const std::filesystem::path &path, Package &package, std::string *message);
// The same over manifest text already in memory.
bool read_manifest_text(const std::string &text, Package &package, std::string *message);

// True when `value` is acceptable for the option; else false with the
// option's label and " must be true or false", " has an unknown choice" or
// " is outside its allowed range" in `error` (when not null).
bool validate_option_value(const Option &option, const std::string &value, std::string *error);

} // namespace QarnMod
