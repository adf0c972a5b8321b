#include "mods/runtime/mod_selection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>

#include "mods/runtime/mod_catalog.h"
#include "mods/runtime/mod_external_rom.h"
#include "mods/runtime/mod_manifest.h"
#include "mods/runtime/mod_validation.h"
#include "platform/qarn_file_open.h"

namespace fs = std::filesystem;

namespace ZUVUdoz {
namespace {

constexpr std::uint64_t kMaxPackageFileBytes = 67108864; // 64 MiB
const char *const kHdPackPlugin = "zuvudoz.hd-pack";

FeatureSelection &feature_selection(Runtime &runtime, const Package &package, const Feature &feature) {
  return package_selection(runtime, package).features[feature.id];
}

bool space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A whole base-10 integer with an optional sign, blanks around it allowed,
// within the range of an int.
bool parse_option_int(const std::string &text, int &out) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && space_byte(text[begin])) ++begin;
  while (end > begin && space_byte(text[end - 1])) --end;
  if (begin == end) return false;
  bool negative = false;
  if (text[begin] == '+' || text[begin] == '-') negative = text[begin++] == '-';
  if (begin == end) return false;
  // Anything past the int range is refused anyway, so the digits stop
  // counting there and 64-bit overflow cannot happen.
  std::int64_t magnitude = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (c - '0');
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < -2147483648LL || value > 2147483647LL) return false;
  out = int(value);
  return true;
}

// The package in force, the feature and the option named by three ids.
const Option *lookup_option(const Runtime &runtime, const char *package_id, const char *feature_id,
                            const char *option_id, const Package *&package, const Feature *&feature) {
  package = selected_package(runtime, package_id);
  if (!package) return nullptr;
  feature = find_feature(*package, feature_id);
  if (!feature) return nullptr;
  return find_option(*package, feature_id, option_id);
}

} // namespace

const Package *selected_package(const Runtime &runtime, const std::string &package_id) {
  const auto id = runtime.catalog.find(package_id);
  if (id == runtime.catalog.end() || id->second.empty()) return nullptr;
  const auto selection = runtime.selections.find(package_id);
  if (selection != runtime.selections.end() && !selection->second.version.empty()) {
    const auto version = id->second.find(selection->second.version);
    if (version != id->second.end()) return &version->second;
  }
  return &id->second.rbegin()->second;
}

std::vector<const Package *> catalog_packages(const Runtime &runtime) {
  std::vector<const Package *> out;
  for (const auto &entry : runtime.catalog)
    if (const Package *p = selected_package(runtime, entry.first)) out.push_back(p);
  return out;
}

std::vector<const Package *> selected_packages(const Runtime &runtime) { return catalog_packages(runtime); }

std::vector<std::pair<const Package *, const Feature *>> selected_features(const Runtime &runtime) {
  std::vector<std::pair<const Package *, const Feature *>> out;
  for (const Package *p : selected_packages(runtime))
    for (const auto &f : p->features) out.emplace_back(p, &f);
  return out;
}

bool feature_enabled(Runtime &runtime, const Package &package, const Feature &feature) {
  FeatureSelection &selection = feature_selection(runtime, package, feature);
  if (selection.explicit_choice) return selection.enabled;
  selection.enabled = feature.default_enabled;
  return selection.enabled;
}

std::string option_value(Runtime &runtime, const Package &package, const Feature &feature, const Option &option) {
  const FeatureSelection &selection = feature_selection(runtime, package, feature);
  const auto value = selection.values.find(option.id);
  return value != selection.values.end() ? value->second : option.default_value;
}

void drop_unavailable_option_values(Runtime &runtime) {
  for (const Package *package : catalog_packages(runtime)) {
    const auto selection = runtime.selections.find(package->id);
    if (selection == runtime.selections.end()) continue;
    for (auto &[feature_id, feature] : selection->second.features) {
      const std::string &owner = feature_id; // not every compiler lets a lambda capture a binding
      std::erase_if(feature.values, [&](const auto &entry) {
        const Option *option = find_option(*package, owner, entry.first);
        return option && !validate_option_value(*option, entry.second, nullptr);
      });
    }
  }
}

bool snapshot_committed_external_rom_paths(Runtime &runtime, const Validation &validation, std::string *error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  std::map<std::string, std::string> paths;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto &step : validation.plugins) {
    if (!seen.insert({step.package_id, step.feature_id}).second) continue;
    const Package *package = selected_package(runtime, step.package_id);
    if (!package) return fail("Committed plugin package is unavailable.");
    const Feature *feature = find_feature(*package, step.feature_id);
    if (!feature || !feature_enabled(runtime, *package, *feature))
      return fail("Committed plugin feature is unavailable.");
    for (const auto &rom : package->external_roms) {
      if (rom.feature != feature->id) continue;
      const auto &chosen = package_selection(runtime, *package).resource_paths;
      const auto path = chosen.find(rom.id);
      const bool has_path = path != chosen.end() && !path->second.empty();
      if (!rom.required && !has_path) continue;
      const ResourceStatus status = verify_external_rom(runtime, *package, rom, true);
      if (!status.ok) return fail(rom.label + ": " + status.text);
      if (!has_path) return fail(rom.label + ": Not selected");
      paths.emplace(external_rom_key(package->id, feature->id, rom.id), path->second);
    }
  }
  runtime.external_rom_paths = std::move(paths);
  return true;
}

} // namespace ZUVUdoz

using namespace ZUVUdoz;

extern "C" {

int nes_mod_feature_present(const char *package_id, const char *feature_id) {
  const Runtime &rt = state();
  if (!package_id || !feature_id || !rt.initialized) return 0;
  const Package *package = selected_package(rt, package_id);
  return package && find_feature(*package, feature_id) ? 1 : 0;
}

int nes_mod_feature_selected(const char *package_id, const char *feature_id) {
  Runtime &rt = state();
  if (!package_id || !feature_id || !rt.initialized) return 0;
  const Package *package = selected_package(rt, package_id);
  if (!package) return 0;
  const Feature *feature = find_feature(*package, feature_id);
  if (!feature) return 0;
  return feature_enabled(rt, *package, *feature) ? 1 : 0;
}

int nes_mod_option_value(const char *package_id, const char *feature_id, const char *option_id, char *buffer,
                         std::uint32_t capacity) {
  if (!buffer || capacity == 0) return 0;
  buffer[0] = '\0';
  if (!package_id || !feature_id || !option_id) return 0;
  Runtime &rt = state();
  const Package *package = nullptr;
  const Feature *feature = nullptr;
  const Option *option = lookup_option(rt, package_id, feature_id, option_id, package, feature);
  if (!option) return 0;
  const std::string value = option_value(rt, *package, *feature, *option);
  if (value.size() + 1 > capacity) return 0;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 1;
}

int nes_mod_get_option_int(const char *package_id, const char *feature_id, const char *option_id,
                           int default_value) {
  if (!package_id || !feature_id || !option_id) return default_value;
  Runtime &rt = state();
  const Package *package = nullptr;
  const Feature *feature = nullptr;
  const Option *option = lookup_option(rt, package_id, feature_id, option_id, package, feature);
  if (!option) return default_value;
  int value = 0;
  return parse_option_int(option_value(rt, *package, *feature, *option), value) ? value : default_value;
}

const char *nes_mod_external_rom_path(const char *package_id, const char *feature_id, const char *resource_id) {
  const Runtime &rt = state();
  if (!package_id || !feature_id || !resource_id || !rt.initialized || !rt.committed) return nullptr;
  const auto it = rt.external_rom_paths.find(external_rom_key(package_id, feature_id, resource_id));
  return it == rt.external_rom_paths.end() ? nullptr : it->second.c_str();
}

const char *nes_mod_netplay_external_rom_path(const char *package_id, const char *feature_id,
                                              const char *resource_id) {
  Runtime &rt = state();
  if (!package_id || !feature_id || !resource_id || !rt.initialized) return nullptr;
  const Package *package = selected_package(rt, package_id);
  if (!package || !target_matches(*package, rt)) return nullptr;
  const Feature *feature = find_feature(*package, feature_id);
  if (!feature) return nullptr;
  const ExternalRom *rom = nullptr;
  for (const auto &r : package->external_roms)
    if (r.feature == feature->id && r.id == resource_id) {
      rom = &r;
      break;
    }
  if (!rom) return nullptr;
  const ResourceStatus status = verify_external_rom(rt, *package, *rom, true);
  if (!status.ok) {
    rt.last_error = rom->label + ": " + status.text;
    return nullptr;
  }
  const auto &chosen = package_selection(rt, *package).resource_paths;
  const auto path = chosen.find(rom->id);
  if (path == chosen.end()) return nullptr;
  std::string &stored = rt.netplay_external_rom_paths[external_rom_key(package_id, feature_id, resource_id)];
  stored = path->second;
  return stored.c_str();
}

int nes_mod_feature_requires_restart(const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id) return 0;
  const Runtime &rt = state();
  if (rt.locked_features.count({package_id, feature_id})) return 1;
  if (!rt.hd_pack_locked) return 0;
  const Package *package = selected_package(rt, package_id);
  if (!package) return 0;
  const Feature *feature = find_feature(*package, feature_id);
  if (!feature) return 0;
  for (const auto &pack : package->hd_packs)
    if (pack.feature == feature->id) return 1;
  for (const auto &step : rt.committed_validation.plugins) {
    if (step.plugin_id != kHdPackPlugin) continue;
    const Package *owner_package = selected_package(rt, step.package_id);
    if (!owner_package) continue;
    const Feature *owner = find_feature(*owner_package, step.feature_id);
    if (!owner) continue;
    std::set<std::string> groups(owner->exclusive_groups.begin(), owner->exclusive_groups.end());
    if (!owner->exclusive_group.empty()) groups.insert(owner->exclusive_group);
    if (groups.count(feature->exclusive_group)) return 1;
    for (const auto &g : feature->exclusive_groups)
      if (groups.count(g)) return 1;
  }
  return 0;
}

void nes_mod_lock_feature(const char *package_id, const char *feature_id) {
  if (package_id && feature_id) state().locked_features.insert({package_id, feature_id});
}

int nes_mod_read_package_file(const char *package_id, const char *relative_path, unsigned char **out_data,
                              int *out_size) {
  if (!out_data) {
    if (out_size) *out_size = 0;
    return 0;
  }
  *out_data = nullptr;
  if (!out_size) return 0;
  *out_size = 0;
  if (!package_id || !relative_path) return 0;
  Runtime &rt = state();
  if (!rt.initialized || !rt.committed) return 0;
  bool planned = false;
  for (const auto &step : rt.committed_validation.plugins) planned |= step.package_id == package_id;
  if (!planned) return 0;
  const Package *package = selected_package(rt, package_id);
  if (!package || !target_matches(*package, rt)) return 0;

  fs::path path;
  std::string message;
  if (!package_file_path(*package, relative_path, path, &message, "Package file")) {
    rt.last_error = std::string(package_id) + ": " + message;
    return 0;
  }
  const std::string cannot_read = std::string(package_id) + ": cannot read " + relative_path;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) {
    rt.last_error = cannot_read;
    return 0;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxPackageFileBytes) {
    rt.last_error = cannot_read;
    return 0;
  }
  unsigned char *block = static_cast<unsigned char *>(std::malloc(size ? size : 1));
  std::FILE *f = block ? qarn_file_open_read(path.c_str(), "rb") : nullptr;
  const bool read = f && std::fread(block, 1, size, f) == size;
  if (f) std::fclose(f);
  if (!read) {
    std::free(block);
    rt.last_error = cannot_read;
    return 0;
  }
  *out_data = block;
  *out_size = int(size);
  return 1;
}

} // extern "C"
