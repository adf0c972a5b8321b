// The generic mod runtime's records and the small operations its parts
// share. Everything the runtime knows lives in one Runtime; its code reaches
// it through the calling thread's active runtime (state()), which the flat
// interface sets for the duration of each call. All records are plain values:
// copying one copies everything inside it.
#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "mods/runtime/mod_toml.h"

namespace QarnMod {

using Callback = void (*)();

struct Target {
  std::string game_id;
  std::string rom_sha256; // 64 lowercase hex digits
};

struct Feature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  std::string channel = "stable"; // or "experimental", "developer"
  std::vector<std::string> plugins;
  std::vector<std::string> requires_; // "package/feature"
};

struct Choice {
  std::string value;
  std::string label;
};

struct Option {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  std::int32_t type = 0; // 0 boolean, 1 choice, 2 integer
  std::string default_value = "false";
  std::int64_t min = 0;
  std::int64_t max = 1;
  std::int64_t step = 1;
  std::vector<Choice> choices;
};

struct Resource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format; // "" or "file"; "directory" or "folder"
  std::string sha256; // "" or 64 lowercase hex digits
  std::string file_patterns;
  std::string file_description;
  std::int64_t size = 0; // 0 when not declared
  bool required = true;
};

struct Package {
  std::int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path root; // the version folder it was read from
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<Resource> resources;
};

struct FeatureSelection {
  bool enabled = false;
  bool enabled_set = false; // false: the feature's default_enabled applies
  std::map<std::string, std::string> values;    // option id -> value text
  std::map<std::string, std::string> resources; // resource id -> path (UTF-8)
};

struct PackageSelection {
  std::string version; // empty: none chosen
  std::map<std::string, FeatureSelection> features;
};

struct Diagnostic {
  std::string package_id;
  std::string feature_id;
  std::string other_package_id;
  std::string other_feature_id;
  std::string scope;
  std::string message;
  bool operator==(const Diagnostic &) const = default;
};

struct RegisteredPlugin {
  Callback activate = nullptr;
  std::string exclusive_group; // empty for a plain plugin
};

// One entry of an activation plan.
struct ResolvedPlugin {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  Callback activate = nullptr;
  std::map<std::string, std::string> options; // option id -> selected value or default
  std::filesystem::path package_root;
  std::map<std::string, std::string> resources; // resource id -> selected path or ""
};

struct ValidationResult {
  bool ok = true;
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> plan; // ascending claim key
};

struct Runtime {
  std::map<std::string, RegisteredPlugin> plugins;
  std::vector<Callback> reset_callbacks;
  std::vector<Callback> frame_callbacks;
  std::filesystem::path mods_root;
  std::string game_id;
  std::string rom_sha256;
  std::map<std::string, std::map<std::string, Package>> packages; // id -> version -> package
  std::map<std::string, PackageSelection> selections;
  ValidationResult validation;
  ValidationResult committed;
  std::string last_error;
  bool target_verified = false;
  bool plan_bound = false;
  std::array<std::uint8_t, 32> identity{};
  const ResolvedPlugin *active_plugin = nullptr;
};

// The calling thread's active runtime; null on a new thread.
extern thread_local Runtime *active_runtime;

// The active runtime. Throws std::logic_error "no active mod context" when
// the thread has none.
Runtime &state();

// The version of a package that the selection designates: the selected
// version when it is installed, else the greatest version key in byte order.
// Null when the id is not in the catalog. Points into the catalog.
const Package *selected_package(const Runtime &runtime, const std::string &package_id);

// The first feature with that id, or null.
const Feature *find_feature(const Package &package, const std::string &feature_id);

// True when the resource's format is exactly "directory" or "folder".
bool resource_is_directory(const Resource &resource);

// The TOML subset's readers and quoting and the whole-file reader, shared
// with the NES runtime.
using qarn::mods::parse_bool;
using qarn::mods::parse_int;
using qarn::mods::parse_string;
using qarn::mods::quote_toml;
using qarn::mods::read_file;
using qarn::mods::strip_comment;
using qarn::mods::trim;

// Appends the text's byte length (unsigned 64-bit little-endian) and then
// its bytes, so no two sequences of texts frame to the same stream.
void identity_text(std::vector<std::uint8_t> &bytes, const std::string &text);

// The file's SHA-256 as 64 lowercase hex digits in `digest`; true. False with
// "Cannot read original image or resource" (not openable as a regular file)
// or "Original image or resource read failed" in `message` (when not null),
// `digest` unchanged.
bool sha256_file(const std::filesystem::path &path, std::string &digest, std::string *message);

// The identifier rule of plugin ids, exclusive groups and manifest ids:
// 1 to 96 bytes of a-z, 0-9, "-", "." and "_", no "." first or last, and no
// device name (con, prn, aux, nul, com1-9, lpt1-9) before the first ".".
bool valid_id(const std::string &id);

// A UTF-8 text as a file-system path. Throws std::runtime_error when the text
// is not valid UTF-8.
std::filesystem::path utf8_path(const std::string &text);

// Sets `error` to `text`. When there is no memory for it, `error` becomes
// "std::bad_alloc", which fits the string's own storage. Never throws.
void keep_error(std::string &error, const char *text) noexcept;

// Runs `body` as an entry of the flat interface: a null handle gives 0; the
// handle is the thread's active runtime during the call and the previous one
// is back on every way out; an escaping standard exception leaves its text in
// last_error, any other "Mod core operation failed", and the result is 0.
template <class Body> int guarded_entry(Runtime *runtime, Body &&body) {
  if (!runtime) return 0;
  struct Restore {
    Runtime *previous;
    ~Restore() { active_runtime = previous; }
  } restore{active_runtime};
  active_runtime = runtime;
  try {
    return body();
  } catch (const std::exception &e) {
    keep_error(runtime->last_error, e.what());
  } catch (...) {
    keep_error(runtime->last_error, "Mod core operation failed");
  }
  return 0;
}

} // namespace QarnMod
