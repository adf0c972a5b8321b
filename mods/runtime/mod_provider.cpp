#include "mods/runtime/mod_provider.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <system_error>

#include "mods/runtime/mod_catalog.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_external_rom.h"
#include "mods/runtime/mod_hd_pack.h"
#include "mods/runtime/mod_manifest.h"
#include "mods/runtime/mod_requirements.h"
#include "mods/runtime/mod_selection.h"
#include "mods/runtime/mod_validation.h"

namespace fs = std::filesystem;

namespace ZUVUdoz {
namespace {

const char *const kRestart = "Change this mod in the launcher, then restart the game.";
const char *const kOwnerRom = "Select and verify this feature's required owner ROM.";

template <std::size_t N> void put(char (&field)[N], const std::string &text) { copy_text(field, N, text); }

// The package in force and its feature for two ids; false when either is
// null or unknown.
bool lookup(const Runtime &rt, const char *package_id, const char *feature_id, const Package *&package,
            const Feature *&feature) {
  if (!package_id || !feature_id) return false;
  package = selected_package(rt, package_id);
  if (!package) return false;
  feature = find_feature(*package, feature_id);
  return feature != nullptr;
}

std::set<std::string> groups_of(const Feature &feature) {
  std::set<std::string> groups(feature.exclusive_groups.begin(), feature.exclusive_groups.end());
  if (!feature.exclusive_group.empty()) groups.insert(feature.exclusive_group);
  return groups;
}

bool requires_restart(const std::string &package_id, const std::string &feature_id) {
  return nes_mod_feature_requires_restart(package_id.c_str(), feature_id.c_str()) != 0;
}

void set_feature(Runtime &rt, const Package &package, const std::string &feature_id, bool on) {
  FeatureSelection &selection = package_selection(rt, package).features[feature_id];
  selection.enabled = on;
  selection.explicit_choice = true;
}

std::uint32_t feature_option_count(const Package &package, const Feature &feature) {
  std::uint32_t count = 0;
  for (const auto &option : package.options) count += option.feature == feature.id;
  return count;
}

// The feature is on and its files check out, from cached verdicts.
bool enabled_and_valid(Runtime &rt, const Package &package, const Feature &feature) {
  return feature_enabled(rt, package, feature) && feature_resources_valid(rt, package, feature, false, nullptr);
}

std::string first_text(const std::vector<Diagnostic> &diagnostics, const std::string &otherwise) {
  return diagnostics.empty() ? otherwise : diagnostics.front().text;
}

int succeed(Runtime &rt) {
  refresh_validation();
  rt.last_error.clear();
  return 1;
}

int refuse(Runtime &rt, std::string message) {
  rt.last_error = std::move(message);
  return 0;
}

// ---- read-only queries ----

int provider_package_count(void *) { return int(selected_packages(state()).size()); }

int provider_package_get(void *, int index, QarnLauncherCModPackage *record) {
  Runtime &rt = state();
  const std::vector<const Package *> packages = selected_packages(rt);
  if (!record || index < 0 || std::size_t(index) >= packages.size()) return 0;
  const Package &package = *packages[std::size_t(index)];
  std::uint32_t enabled = 0, options = 0, attention = 0;
  for (const auto &feature : package.features) {
    if (enabled_and_valid(rt, package, feature)) enabled = 1;
    options += feature_option_count(package, feature);
  }
  for (const auto &d : rt.validation.diagnostics) attention |= d.package == package.id;
  std::memset(record, 0, sizeof *record);
  put(record->id, package.id);
  put(record->version, package.version);
  put(record->name, package.name);
  put(record->author, package.author);
  put(record->description, package.description);
  put(record->license, package.license);
  put(record->status, attention ? "Needs attention" : enabled ? "Enabled" : "Installed");
  record->enabled = enabled;
  record->option_count = options;
  record->listed = 1;
  record->needs_attention = attention;
  return 1;
}

int provider_option_get(void *, const char *, int, QarnLauncherCModOption *) { return 0; }
int provider_choice_get(void *, const char *, const char *, int, QarnLauncherCModChoice *) { return 0; }

int provider_version_count(void *, const char *package_id) {
  if (!package_id) return 0;
  const Runtime &rt = state();
  const auto id = rt.catalog.find(package_id);
  return id == rt.catalog.end() ? 0 : int(id->second.size());
}

int provider_version_get(void *, const char *package_id, int index, QarnLauncherCModVersion *record) {
  if (!record || index < 0 || !package_id) return 0;
  Runtime &rt = state();
  const auto id = rt.catalog.find(package_id);
  if (id == rt.catalog.end() || std::size_t(index) >= id->second.size()) return 0;
  const Package &version = std::next(id->second.begin(), index)->second;
  const Package *in_force = selected_package(rt, package_id);
  const bool selected = in_force && in_force->version == version.version;
  bool active = false;
  if (selected)
    for (const auto &feature : in_force->features)
      if (feature_enabled(rt, *in_force, feature)) {
        active = true;
        break;
      }
  std::memset(record, 0, sizeof *record);
  put(record->version, version.version);
  record->selected = selected ? 1 : 0;
  record->inactive = active ? 0 : 1;
  return 1;
}

int provider_set_option(void *, const char *, const char *, const char *) {
  return refuse(state(), "Package-level options are not used; edit the feature.");
}

const char *provider_error(void *) { return state().last_error.c_str(); }

int provider_feature_count(void *) { return int(selected_features(state()).size()); }

int provider_feature_get(void *, int index, QarnLauncherCModFeature *record) {
  Runtime &rt = state();
  const auto pairs = selected_features(rt);
  if (!record || index < 0 || std::size_t(index) >= pairs.size()) return 0;
  const Package &package = *pairs[std::size_t(index)].first;
  const Feature &feature = *pairs[std::size_t(index)].second;
  const bool enabled = enabled_and_valid(rt, package, feature);
  bool attention = false;
  for (const auto &d : rt.validation.diagnostics) attention |= d.package == package.id && d.feature == feature.id;
  std::string status = attention ? "Needs attention" : enabled ? "Enabled" : "Disabled";
  if (enabled && !attention) {
    const std::string self = package.id + "/" + feature.id;
    for (const auto &[other_package, other] : pairs) {
      if (!feature_enabled(rt, *other_package, *other)) continue;
      if (std::find(other->requires_.begin(), other->requires_.end(), self) == other->requires_.end()) continue;
      status = "Required by " + other->name;
      break;
    }
  }
  std::memset(record, 0, sizeof *record);
  put(record->id, feature.id);
  put(record->package_id, package.id);
  put(record->package_version, package.version);
  put(record->package_name, package.name);
  put(record->name, feature.name);
  put(record->author, package.author);
  put(record->description, feature.description);
  put(record->group, feature.group);
  put(record->status, status);
  record->enabled = enabled ? 1 : 0;
  record->option_count = std::int32_t(feature_option_count(package, feature));
  record->needs_attention = attention ? 1 : 0;
  record->camera_controls = feature.camera_controls ? 1 : 0;
  record->maturity = feature.experimental ? 1 : 0;
  return 1;
}

int provider_feature_option_get(void *, const char *package_id, const char *feature_id, int index,
                                QarnLauncherCModOption *record) {
  Runtime &rt = state();
  const Package *package = nullptr;
  const Feature *feature = nullptr;
  if (!record || index < 0 || !lookup(rt, package_id, feature_id, package, feature)) return 0;
  std::vector<const Option *> options;
  for (const auto &option : package->options)
    if (option.feature == feature->id) options.push_back(&option);
  if (std::size_t(index) >= options.size()) return 0;
  const Option &option = *options[std::size_t(index)];
  const std::string value = option_value(rt, *package, *feature, option);
  std::memset(record, 0, sizeof *record);
  put(record->id, option.id);
  put(record->label, option.label);
  put(record->description, option.description);
  put(record->group, option.group);
  put(record->value, value);
  put(record->default_value, option.default_value);
  record->kind = option.type == OptionType::boolean  ? QARN_MOD_OPTION_BOOLEAN
                 : option.type == OptionType::choice ? QARN_MOD_OPTION_CHOICE
                                                     : QARN_MOD_OPTION_INTEGER;
  record->min = option.min;
  record->max = option.max;
  record->step = option.step;
  record->choice_count = std::uint32_t(option.choices.size());
  return 1;
}

int provider_feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id,
                                int index, QarnLauncherCModChoice *record) {
  if (!record || index < 0 || !package_id || !feature_id || !option_id) return 0;
  const Package *package = selected_package(state(), package_id);
  if (!package) return 0;
  const Option *option = find_option(*package, feature_id, option_id);
  if (!option || std::size_t(index) >= option->choices.size()) return 0;
  const OptionChoice &choice = option->choices[std::size_t(index)];
  std::memset(record, 0, sizeof *record);
  put(record->value, choice.value);
  put(record->label, choice.label);
  return 1;
}

std::vector<const Diagnostic *> diagnostics_of(const char *package_id, const char *feature_id) {
  std::vector<const Diagnostic *> out;
  for (const auto &d : state().validation.diagnostics)
    if (d.package == package_id && d.feature == feature_id) out.push_back(&d);
  return out;
}

int provider_diagnostic_count(void *, const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id) return 0;
  return int(diagnostics_of(package_id, feature_id).size());
}

int provider_diagnostic_get(void *, const char *package_id, const char *feature_id, int index,
                            QarnLauncherCModDiagnostic *record) {
  if (!package_id || !feature_id || !record || index < 0) return 0;
  const auto kept = diagnostics_of(package_id, feature_id);
  if (std::size_t(index) >= kept.size()) return 0;
  const Diagnostic &d = *kept[std::size_t(index)];
  std::memset(record, 0, sizeof *record);
  record->severity = 2;
  put(record->scope, d.scope);
  put(record->text, d.text);
  put(record->related_package, d.related_package);
  put(record->related_feature, d.related_feature);
  return 1;
}

// The package folders the latest scan left out: the manifest relative to the
// mods folder as the title, the reason as the detail.
int provider_load_failure_count(void *) { return int(state().load_failures.size()); }

int provider_load_failure_get(void *, int index, QarnLauncherCModLoadFailure *record) {
  const auto &failures = state().load_failures;
  if (!record || index < 0 || std::size_t(index) >= failures.size()) return 0;
  const LoadFailure &failure = failures[std::size_t(index)];
  std::memset(record, 0, sizeof *record);
  put(record->title, failure.manifest);
  put(record->detail, failure.reason);
  return 1;
}

// The resources of a feature the player points at files: its external ROMs,
// then its HD packs whose source is a download.
struct ResourceList {
  std::vector<const ExternalRom *> roms;
  std::vector<const HdPack *> packs;
  std::size_t size() const { return roms.size() + packs.size(); }
};

ResourceList resources_of(const Package &package, const Feature &feature) {
  ResourceList list;
  for (const auto &rom : package.external_roms)
    if (rom.feature == feature.id) list.roms.push_back(&rom);
  for (const auto &pack : package.hd_packs)
    if (pack.source == "mesen" && pack.feature == feature.id) list.packs.push_back(&pack);
  return list;
}

int provider_feature_resource_count(void *, const char *package_id, const char *feature_id) {
  const Package *package = nullptr;
  const Feature *feature = nullptr;
  if (!lookup(state(), package_id, feature_id, package, feature)) return 0;
  return int(resources_of(*package, *feature).size());
}

std::string chosen_path(const Runtime &rt, const std::string &package_id, const std::string &resource_id) {
  const auto selection = rt.selections.find(package_id);
  if (selection == rt.selections.end()) return {};
  const auto path = selection->second.resource_paths.find(resource_id);
  return path == selection->second.resource_paths.end() ? std::string() : path->second;
}

int provider_feature_resource_get(void *, const char *package_id, const char *feature_id, int index,
                                  QarnLauncherCModResource *record) {
  Runtime &rt = state();
  const Package *package = nullptr;
  const Feature *feature = nullptr;
  if (!record || index < 0 || !lookup(rt, package_id, feature_id, package, feature)) return 0;
  const ResourceList list = resources_of(*package, *feature);
  if (std::size_t(index) >= list.size()) return 0;
  if (std::size_t(index) < list.roms.size()) {
    const ExternalRom &rom = *list.roms[std::size_t(index)];
    const ResourceStatus status = verify_external_rom(rt, *package, rom, false);
    std::memset(record, 0, sizeof *record);
    put(record->id, rom.id);
    put(record->label, rom.label);
    put(record->description, rom.description);
    put(record->path, chosen_path(rt, package->id, rom.id));
    put(record->status, status.text);
    if (rom.format == "n64") {
      put(record->patterns, "*.z64,*.v64,*.n64");
      put(record->filter_label, "Nintendo 64 ROM images");
    } else if (rom.format == "nes") {
      put(record->patterns, "*.nes");
      put(record->filter_label, "Nintendo Entertainment System ROM images");
    } else {
      put(record->patterns, "*.*");
      put(record->filter_label, "ROM images");
    }
    record->required = rom.required ? 1 : 0;
    record->verified = status.ok ? 1 : 0;
    return 1;
  }
  const HdPack &pack = *list.packs[std::size_t(index) - list.roms.size()];
  const ResourceStatus status = verify_hd_source(rt, *package, pack, false);
  std::memset(record, 0, sizeof *record);
  put(record->id, pack.resource_id);
  put(record->label, pack.label);
  put(record->description, pack.description);
  put(record->path, chosen_path(rt, package->id, pack.resource_id));
  put(record->status, status.text);
  put(record->patterns, "*.zip,hires.txt");
  put(record->filter_label, "Mesen HD pack downloads");
  record->required = 1;
  record->verified = status.ok ? 1 : 0;
  return 1;
}

// ---- operations that change the selection or the packages folder ----

int provider_feature_resource_set_path(void *, const char *package_id, const char *feature_id,
                                       const char *resource_id, const char *path) {
  Runtime &rt = state();
  const Package *package = nullptr;
  const Feature *feature = nullptr;
  if (!resource_id || !path || !lookup(rt, package_id, feature_id, package, feature)) return 0;
  const ResourceList list = resources_of(*package, *feature);
  for (const HdPack *pack : list.packs) {
    if (pack->resource_id != resource_id) continue;
    if (requires_restart(package->id, feature->id))
      return refuse(rt, "Choose the HD pack in the launcher, then restart the game.");
    PackageSelection &selection = package_selection(rt, *package);
    selection.resource_paths[resource_id] = path;
    selection.imported_keys.erase(resource_id);
    rt.resource_cache.clear();
    rt.imported_hd_packs.erase(external_rom_key(package->id, feature->id, resource_id));
    const ResourceStatus status = verify_hd_source(rt, *package, *pack, true);
    refresh_validation();
    if (!status.ok) return refuse(rt, pack->label + ": " + status.text);
    rt.last_error.clear();
    return 1;
  }
  for (const ExternalRom *rom : list.roms) {
    if (rom->id != resource_id) continue;
    package_selection(rt, *package).resource_paths[resource_id] = path;
    rt.resource_cache.clear();
    if (!*path && !rom->required) return succeed(rt);
    const ResourceStatus status = verify_external_rom(rt, *package, *rom, true);
    refresh_validation();
    if (!status.ok) return refuse(rt, rom->label + ": " + status.text);
    rt.last_error.clear();
    return 1;
  }
  return 0;
}

int provider_install(void *, const char *archive_path) {
  if (!archive_path) return 0;
  Runtime &rt = state();
  std::string id, version, message;
  if (!install_archive(rt, archive_path, id, version, &message, false)) return refuse(rt, message);
  if (!scan(rt, &message)) return refuse(rt, message);
  rt.selections[id].version = version;
  drop_unavailable_option_values(rt);
  return succeed(rt);
}

int provider_remove(void *, const char *package_id, const char *version) {
  if (!package_id || !version) return 0;
  Runtime &rt = state();
  if (const Package *in_force = selected_package(rt, package_id); in_force && in_force->version == version)
    for (const auto &feature : in_force->features)
      if (feature_enabled(rt, *in_force, feature))
        return refuse(rt, "Disable this package's features before removing it.");
  const auto id = rt.catalog.find(package_id);
  if (id == rt.catalog.end() || !id->second.count(version)) return refuse(rt, "Cannot remove package version.");
  const fs::path folder = rt.mods_root / "packages" / package_id / version;
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found || ec)
    return refuse(rt, "Cannot remove package version.");
  const std::uintmax_t removed = fs::remove_all(folder, ec);
  if (ec || removed == 0 || removed == static_cast<std::uintmax_t>(-1))
    return refuse(rt, "Cannot remove package version.");
  std::string message;
  if (!scan(rt, &message)) return refuse(rt, message);
  drop_unavailable_option_values(rt); // the version in force may be another now
  return succeed(rt);
}

int provider_select(void *, const char *package_id, const char *version) {
  if (!package_id || !version) return 0;
  Runtime &rt = state();
  const auto id = rt.catalog.find(package_id);
  if (id == rt.catalog.end() || !id->second.count(version)) return refuse(rt, "Unknown package version.");
  rt.selections[package_id].version = version;
  drop_unavailable_option_values(rt);
  return succeed(rt);
}

int provider_feature_enable(void *, const char *package_id, const char *feature_id, int on);

int provider_enable(void *, const char *package_id, int on) {
  Runtime &rt = state();
  if (!package_id) return 0;
  const Package *package = selected_package(rt, package_id);
  if (!package) return 0;
  std::vector<std::string> ids;
  for (const auto &feature : package->features) ids.push_back(feature.id);
  if (catalog_has_requirements(rt)) {
    const Selections before = rt.selections;
    for (const auto &feature_id : ids)
      if (!provider_feature_enable(nullptr, package_id, feature_id.c_str(), on)) {
        const std::string message = rt.last_error;
        rt.selections = before;
        refresh_validation();
        return refuse(rt, message);
      }
    return 1;
  }
  if (on)
    for (const auto &feature : package->features) {
      std::vector<Diagnostic> diagnostics;
      if (!feature_resources_valid(rt, *package, feature, true, &diagnostics))
        return refuse(rt, first_text(diagnostics, kOwnerRom));
    }
  for (const auto &feature_id : ids) set_feature(rt, *package, feature_id, on != 0);
  return succeed(rt);
}

int provider_feature_enable(void *, const char *package_id, const char *feature_id, int on) {
  Runtime &rt = state();
  if (!catalog_has_requirements(rt)) return provider_feature_enable_one(package_id, feature_id, on);
  if (!package_id || !feature_id) return 0;
  const Selections before = rt.selections;
  auto restore = [&](std::string message) {
    rt.selections = before;
    refresh_validation();
    return refuse(rt, std::move(message));
  };
  const FeatureNode requested{package_id, feature_id};
  if (on) {
    FeatureNodeSet visiting, done;
    std::vector<FeatureNode> order;
    std::vector<Diagnostic> diagnostics;
    if (!requirement_order(rt, requested, requested, visiting, done, order, diagnostics))
      return restore(first_text(diagnostics, ""));
    for (const auto &node : order) {
      if (node != requested) {
        const Package *package = selected_package(rt, node.first);
        const Feature *feature = package ? find_feature(*package, node.second) : nullptr;
        if (package && feature && feature_enabled(rt, *package, *feature)) continue;
      }
      if (!provider_feature_enable_one(node.first.c_str(), node.second.c_str(), 1)) return restore(rt.last_error);
    }
    if (!rt.validation.ok) return restore(first_text(rt.validation.diagnostics, ""));
    rt.last_error.clear();
    return 1;
  }

  const Package *package = nullptr;
  const Feature *feature = nullptr;
  if (!lookup(rt, package_id, feature_id, package, feature)) return 0;
  std::set<FeatureNode> off{requested};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto &[p, f] : selected_features(rt)) {
      const FeatureNode node{p->id, f->id};
      if (off.count(node) || f->requires_.empty() || !feature_enabled(rt, *p, *f)) continue;
      for (const auto &reference : f->requires_) {
        const std::size_t slash = reference.find('/');
        if (slash == std::string::npos || !off.count({reference.substr(0, slash), reference.substr(slash + 1)}))
          continue;
        off.insert(node);
        grew = true;
        break;
      }
    }
  }
  for (const auto &node : off)
    if (requires_restart(node.first, node.second)) return restore(kRestart);
  for (const auto &node : off)
    if (const Package *p = selected_package(rt, node.first)) set_feature(rt, *p, node.second, false);
  return succeed(rt);
}

int provider_feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                                const char *value) {
  Runtime &rt = state();
  if (!package_id || !feature_id || !option_id || !value) return 0;
  if (requires_restart(package_id, feature_id)) return refuse(rt, kRestart);
  const Package *package = nullptr;
  const Feature *feature = nullptr;
  if (!lookup(rt, package_id, feature_id, package, feature)) return 0;
  const Option *option = find_option(*package, feature_id, option_id);
  if (!option) return 0;
  std::string message;
  if (!validate_option_value(*option, value, &message)) return refuse(rt, message);
  // The online mod-set text splits at white space: such a value (a number
  // with blanks around it) could never be sent to the other players.
  if (!plain_value(value)) return refuse(rt, option->label + " is outside its allowed range");
  package_selection(rt, *package).features[feature->id].values[option->id] = value;
  return succeed(rt);
}

int provider_commit(void *, const char *image_path) {
  std::string ignored;
  if (!mod_runtime_commit_plan(image_path ? image_path : "", &ignored, true)) return 0;
  state().last_error.clear();
  return 1;
}

int provider_commit_netplay(void *, const char *image_path) {
  std::string ignored;
  if (!mod_runtime_commit_plan(image_path ? image_path : "", &ignored, false)) return 0;
  state().last_error.clear();
  return 1;
}

const QarnLauncherCModProvider provider = {
    .user = nullptr,
    .package_count = provider_package_count,
    .package_get = provider_package_get,
    .option_get = provider_option_get,
    .choice_get = provider_choice_get,
    .version_count = provider_version_count,
    .version_get = provider_version_get,
    .install = provider_install,
    .remove = provider_remove,
    .enable = provider_enable,
    .select = provider_select,
    .set_option = provider_set_option,
    .commit = provider_commit,
    .error = provider_error,
    .feature_count = provider_feature_count,
    .feature_get = provider_feature_get,
    .feature_option_get = provider_feature_option_get,
    .feature_choice_get = provider_feature_choice_get,
    .feature_enable = provider_feature_enable,
    .feature_set_option = provider_feature_set_option,
    .diagnostic_count = provider_diagnostic_count,
    .diagnostic_get = provider_diagnostic_get,
    .package_extension = ".veviza",
    .package_filter = "ZUVUdoz mod package (.veviza)",
    .commit_netplay = provider_commit_netplay,
    .feature_resource_count = provider_feature_resource_count,
    .feature_resource_get = provider_feature_resource_get,
    .feature_resource_set_path = provider_feature_resource_set_path,
    .load_failure_count = provider_load_failure_count,
    .load_failure_get = provider_load_failure_get,
    .conceal_hidden = 0,
    .async_commit = 0,
    .prepare = nullptr,
    .revision = nullptr,
    .feature_set_quick = nullptr,
    .commit_with_progress = nullptr,
    .feature_resource_import = nullptr,
};

} // namespace

int provider_feature_enable_one(const char *package_id, const char *feature_id, int on) {
  if (!package_id || !feature_id) return 0;
  Runtime &rt = state();
  if (requires_restart(package_id, feature_id)) return refuse(rt, kRestart);
  const Package *package = nullptr;
  const Feature *feature = nullptr;
  if (!lookup(rt, package_id, feature_id, package, feature)) return 0;
  if (on) {
    std::vector<Diagnostic> diagnostics;
    if (!feature_resources_valid(rt, *package, *feature, true, &diagnostics))
      return refuse(rt, first_text(diagnostics, kOwnerRom));
    const std::set<std::string> groups = groups_of(*feature);
    std::vector<std::pair<const Package *, const Feature *>> conflicts;
    if (!groups.empty())
      for (const auto &[p, f] : selected_features(rt)) {
        if (p == package && f == feature) continue;
        for (const auto &g : groups_of(*f))
          if (groups.count(g)) {
            conflicts.emplace_back(p, f);
            break;
          }
      }
    for (const auto &[p, f] : conflicts)
      if (requires_restart(p->id, f->id)) return refuse(rt, kRestart);
    for (const auto &[p, f] : conflicts) set_feature(rt, *p, f->id, false);
  }
  set_feature(rt, *package, feature->id, on != 0);
  return succeed(rt);
}

const QarnLauncherCModProvider *mod_runtime_launcher_provider() { return &provider; }

} // namespace ZUVUdoz

extern "C" const QarnLauncherCModProvider *nes_mod_runtime_launcher_provider_c(void) {
  return ZUVUdoz::state().initialized ? ZUVUdoz::mod_runtime_launcher_provider() : nullptr;
}
