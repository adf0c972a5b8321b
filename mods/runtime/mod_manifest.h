// The package manifest (manifest.toml): a strict, line-oriented TOML subset of
// key = value pairs and [[array-of-tables]] headers, checked as a whole.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_toml.h"

namespace ZUVUdoz {

// Reads and checks a manifest into a fresh package (directory left unset).
bool read_manifest(const std::filesystem::path &path, Package &package, std::string *error);
// The same over text already in memory.
bool read_manifest_text(const std::string &text, Package &package, std::string *error);

// Whether a value is allowed for an option; the rule's message on failure.
bool validate_option_value(const Option &option, const std::string &value, std::string *error);

// The subset's value readers (mod_toml.h), shared with the generic runtime.
using qarn::mods::parse_bool;
using qarn::mods::parse_int;
using qarn::mods::parse_string;
using qarn::mods::parse_string_array;
using qarn::mods::strip_comment;
using qarn::mods::trim;

} // namespace ZUVUdoz
