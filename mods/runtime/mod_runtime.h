// The mod package runtime's state and catalog records, and the helpers every
// part of the runtime uses. Internal to the runtime: code outside it goes
// through the flat nes_mod_ functions (nes_mod.h) and the launcher's table.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mods/runtime/mod_toml.h"
#include "mods/runtime/nes_mod.h"

namespace ZUVUdoz {

struct Target {
  std::string game_id;
  std::string rom_crc32; // 8 lower-case hex digits
};

// A trusted plugin a feature switches on; both conditions empty, or both set
// (the claim applies while option `when_option` has value `when_value`).
struct PluginRef {
  std::string id;
  std::string when_option;
  std::string when_value;
};

struct Feature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  std::string exclusive_group;
  std::vector<std::string> exclusive_groups;
  std::vector<std::string> requires_; // "package/feature" references
  std::string migrate_from_option;    // empty or "package/feature/option"
  bool default_enabled = false;
  bool experimental = false;
  bool camera_controls = false;
  std::vector<PluginRef> plugins;
};

enum class OptionType : std::int32_t { boolean = 0, choice = 1, integer = 2 };

struct OptionChoice {
  std::string value;
  std::string label;
};

struct Option {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  OptionType type = OptionType::boolean;
  std::string default_value = "false";
  std::int64_t min = 0;
  std::int64_t max = 1;
  std::int64_t step = 1;
  std::vector<OptionChoice> choices;
};

struct ExternalRom {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format; // "raw", "n64" or "nes"
  std::string identity;
  std::vector<std::string> normalized_sha1;
  std::int64_t size = 0;
  bool required = true;
  bool shared = false;
};

struct HdPack {
  std::string feature;
  std::string directory;
  std::string patch;
  std::string patched_rom_crc32;
  std::string source; // empty (inside the package) or "mesen"
  std::string resource_id;
  std::string label;
  std::string description;
  std::string artwork_provider;
  bool require_patch = false;
};

struct Package {
  std::int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path directory; // <mods_root>/packages/<id>/<version>, set by the scan
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<ExternalRom> external_roms;
  std::vector<HdPack> hd_packs;
};

struct Diagnostic {
  std::string package;
  std::string feature;
  std::string related_package;
  std::string related_feature;
  std::string scope;
  std::string text;
};

using ActivateFn = void (*)();

struct ResolvedPlugin {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  ActivateFn activate = nullptr;
};

struct Validation {
  bool ok = true;
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> plugins; // the activation plan, in order
};

struct FeatureSelection {
  bool enabled = false;
  bool explicit_choice = false; // while false the manifest's default applies
  std::map<std::string, std::string> values;
};

struct PackageSelection {
  std::string version;
  std::map<std::string, FeatureSelection> features;
  std::map<std::string, std::string> resource_paths;
  std::map<std::string, std::string> imported_keys;
};

using Selections = std::map<std::string, PackageSelection>;

// A cached verification of a player's file.
struct ResourceCache {
  std::string path;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  bool ok = false;
  std::string status = "Not selected";
  bool valid = false;
};

struct ImportedHdPack {
  std::filesystem::path directory;
  std::string patch;
  std::string patch_sha1;
  std::vector<std::string> supported_roms;
  std::string key;
  const VEVIzaHdArtworkProvider *artwork = nullptr;
};

// A package folder the catalog scan left out: its manifest's path relative
// to the mods folder ("packages/<id>/<version>/manifest.toml") and why.
struct LoadFailure {
  std::string manifest;
  std::string reason;
};

struct Runtime {
  std::filesystem::path mods_root;
  std::string game_id;
  std::string rom_crc32;
  std::map<std::string, std::map<std::string, Package>> catalog;
  std::vector<LoadFailure> load_failures; // of the latest scan, in scan order
  Selections selections;
  Validation validation;
  Validation committed_validation;
  std::map<std::string, std::string> external_rom_paths;
  std::map<std::string, std::string> netplay_external_rom_paths;
  std::string hd_pack_directory;
  std::vector<std::uint8_t> hd_pack_overlay_image;
  std::vector<std::uint8_t> hd_pack_base_image;
  VEVIzaHdPack hd_pack_record;
  std::string hd_pack_key;
  bool hd_pack_locked = false;
  std::set<std::pair<std::string, std::string>> locked_features;
  std::map<std::string, ResourceCache> resource_cache;
  std::map<std::string, ImportedHdPack> imported_hd_packs;
  std::string last_error;
  bool initialized = false;
  bool committed = false;
  std::string committed_set_text;
  std::string left_out_text;
  std::map<std::string, std::string> package_digests;
  bool temporary_active = false;
  Selections saved_selections;
  // (id, version) pairs that a host's mod set named and that the comparison
  // or the adoption found missing here; a received package is installed only
  // when it is one of them.
  std::set<std::pair<std::string, std::string>> requested_packages;
};

// The one runtime, created empty on first use.
Runtime &state();

bool valid_id(const std::string &id);
// The parts of a reference, or an empty list unless there are exactly
// `count` parts and each is a valid id.
std::vector<std::string> reference_parts(const std::string &text, std::size_t count);
const Feature *find_feature(const Package &package, const std::string &feature_id);
const Option *find_option(const Package &package, const std::string &feature_id, const std::string &option_id);
// Reads a whole file (at most 256 MiB); mod_toml.h.
using qarn::mods::read_file;
bool package_relative_path(const std::string &text);
// The name rule for files written into or read from archives and imports
// (export, HD-pack import, package versions).
bool safe_archive_name(const std::string &name);

// Whether a value can travel in the online mod-set text, which splits at
// white space: no white space and no control byte.
bool plain_value(const std::string &value);

// Copies a text into a fixed field: cut to capacity - 1 bytes, always
// terminated. Nothing happens for a null buffer or a zero capacity.
void copy_text(char *buffer, std::size_t capacity, const std::string &text);

// The selection of a package id, created when missing, its version filled
// from the package when empty.
PackageSelection &package_selection(Runtime &runtime, const Package &package);

} // namespace ZUVUdoz
