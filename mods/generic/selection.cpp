// The user's selection and the plugin-side lookups. Enabling a feature and
// setting an option revalidate the whole selection at once and keep the
// result; choosing a resource path does not. The lookups read only the plan
// entry whose activation function is running (active_plugin), so a plugin
// reads its own feature's values, paths and package files and nothing else;
// the asset lookup confines its answer to the canonical package folder.
#include "mods/generic/selection.h"

#include <cstring>
#include <system_error>

#include "mods/generic/manifest.h"
#include "mods/generic/qmod.h"
#include "mods/generic/validate.h"
#include "mods/runtime/runtime.h"

namespace fs = std::filesystem;

namespace QarnMod {
namespace {

// Copies the text with its NUL when it fits in `capacity`; 1, else 0 with
// the buffer untouched.
int copy_out(const std::string &text, char *buffer, std::uint32_t capacity) {
  // The comparison is >= so that the NUL has room: "true" has 4 bytes and needs a capacity of at
  // least 5.
  if (text.size() >= capacity) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

// The plan entry being activated on the active runtime, or null when none
// is or a lookup argument is missing.
const ResolvedPlugin *lookup_entry(const void *key, const char *buffer, std::uint32_t capacity) {
  // state() runs before the arguments are looked at, so without an active runtime this throws even
  // when they are null.
  const ResolvedPlugin *entry = state().active_plugin;
  return entry && key && buffer && capacity != 0 ? entry : nullptr;
}

// `empty_refused` separates the two callers. An empty option value is a real answer, but an empty
// resource path means that none was selected, so it gives 0.
int map_lookup(const std::map<std::string, std::string> &map, const char *id, char *buffer, std::uint32_t capacity,
               bool empty_refused) {
  const auto found = map.find(id);
  if (found == map.end() || (empty_refused && found->second.empty())) return 0;
  return copy_out(found->second, buffer, capacity);
}

// The feature at `index` across the selected versions in package-id order,
// with its package; null past the end.
const Feature *feature_at(const Runtime &rt, int index, const Package **package) {
  // Walks the packages in the same order as qmod_feature_count(), taking each package's feature
  // count off the index. With packages of 2 and 3 features, index 3 becomes 3 - 2 = 1, the second
  // feature of the second package.
  if (index < 0) return nullptr;
  for (const auto &[id, versions] : rt.packages) {
    const Package *pkg = selected_package(rt, id);
    if (!pkg) continue;
    if (std::size_t(index) < pkg->features.size()) {
      *package = pkg;
      return &pkg->features[std::size_t(index)];
    }
    index -= int(pkg->features.size());
  }
  return nullptr;
}

} // namespace

// The directory must exist, since canonical fails otherwise; the candidate need not. Links are
// resolved before the comparison, which goes by path component and not by text prefix. For root
// /m/p, /m/p/a.txt gives "a.txt" and passes, /m/pq gives "../pq" and fails, and the root itself
// gives "." and fails.
bool inside(const fs::path &directory, const fs::path &candidate) {
  std::error_code ec;
  const fs::path root = fs::canonical(directory, ec);
  if (ec) return false;
  const fs::path resolved = fs::weakly_canonical(candidate, ec);
  if (ec) return false;
  const fs::path relative = resolved.lexically_relative(root);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

} // namespace QarnMod

using namespace QarnMod;

extern "C" {

int internal_mod_enable(const char *package_id, const char *feature_id, int enabled) {
  Runtime &rt = state();
  // Null arguments give 0 and leave last_error as it was, unlike an unknown feature, which sets a
  // text.
  if (!package_id || !feature_id) return 0;
  const Package *pkg = selected_package(rt, package_id);
  const Feature *feature = pkg ? find_feature(*pkg, feature_id) : nullptr;
  if (!feature) {
    rt.last_error = "Unknown package feature.";
    return 0;
  }
  FeatureSelection &selection = feature_selection(rt, *pkg, feature->id);
  // Marks the choice as the user's own, so that switching a feature off can be told from never
  // having chosen, where default_enabled applies.
  selection.enabled_set = true;
  selection.enabled = enabled != 0;
  // The result goes to `validation`, the record the diagnostics are read from, and `committed` is
  // not assigned here. The return value says only that the choice was stored: it is 1 even when
  // validation reports conflicts.
  rt.validation = validate(rt);
  rt.last_error.clear();
  return 1;
}

int internal_mod_set_option(const char *package_id, const char *feature_id, const char *option_id,
                            const char *value) {
  Runtime &rt = state();
  if (!package_id || !feature_id || !option_id || !value) return 0;
  const Package *pkg = selected_package(rt, package_id);
  const Option *option = nullptr;
  // Both ids must match, because option ids are looked up per feature. The loop stops at the first
  // match, and a package that was not found leaves `option` null.
  for (std::size_t i = 0; pkg && !option && i < pkg->options.size(); ++i)
    if (pkg->options[i].feature == feature_id && pkg->options[i].id == option_id) option = &pkg->options[i];
  if (!option) {
    rt.last_error = "Unknown feature option.";
    return 0;
  }
  // Checked before anything is stored, so a refused value leaves the selection and its validation
  // as they were, with the reason in last_error.
  if (!validate_option_value(*option, value, &rt.last_error)) return 0;
  feature_selection(rt, *pkg, option->feature).values[option->id] = value;
  rt.validation = validate(rt);
  rt.last_error.clear();
  return 1;
}

int qmod_enable(qmod_handle runtime, const char *package_id, const char *feature_id, int enabled) {
  return guarded_entry(runtime, [&] { return internal_mod_enable(package_id, feature_id, enabled); });
}

int qmod_option_set(qmod_handle runtime, const char *package_id, const char *feature_id, const char *option_id,
                    const char *value) {
  return guarded_entry(runtime, [&] { return internal_mod_set_option(package_id, feature_id, option_id, value); });
}

int qmod_resource_set(qmod_handle runtime, const char *package_id, const char *feature_id, const char *resource_id,
                      const char *path) {
  return guarded_entry(runtime, [&] {
    Runtime &rt = state();
    if (!package_id || !feature_id || !resource_id || !path) return 0;
    const Package *pkg = selected_package(rt, package_id);
    const Resource *resource = nullptr;
    for (std::size_t i = 0; pkg && !resource && i < pkg->resources.size(); ++i)
      if (pkg->resources[i].feature == feature_id && pkg->resources[i].id == resource_id)
        resource = &pkg->resources[i];
    if (!resource) {
      rt.last_error = "Unknown feature resource";
      return 0;
    }
    // The path is stored as given, with no look at the file system. `validation` keeps its earlier
    // result until something validates again.
    feature_selection(rt, *pkg, resource->feature).resources[resource->id] = path;
    rt.last_error.clear();
    return 1;
  });
}

int qmod_feature_count(qmod_handle runtime) {
  return guarded_entry(runtime, [] {
    const Runtime &rt = state();
    std::size_t count = 0;
    // Counts one version per package, the one selected_package() designates, so changing a
    // selected version can shift the total and the indexes that qmod_feature_at() accepts.
    for (const auto &[id, versions] : rt.packages)
      if (const Package *pkg = selected_package(rt, id)) count += pkg->features.size();
    return int(count);
  });
}

int qmod_feature_at(qmod_handle runtime, int index, qmod_feature_view *view) {
  return guarded_entry(runtime, [&] {
    Runtime &rt = state();
    const Package *pkg = nullptr;
    // A null view and an index out of range both end in 0 with last_error unchanged.
    const Feature *feature = view ? feature_at(rt, index, &pkg) : nullptr;
    if (!feature) return 0;
    // Reports the effective state, so a feature the user never touched shows its default and not a
    // plain 0.
    const bool enabled = effective_enabled(feature_selection(rt, *pkg, feature->id), *feature);
    *view = qmod_feature_view{pkg->id.c_str(), feature->id.c_str(), feature->name.c_str(),
                              feature->description.c_str(), std::uint8_t(enabled ? 1 : 0)};
    return 1;
  });
}

int qmod_diagnostic_count(qmod_handle runtime) { return runtime ? int(runtime->validation.diagnostics.size()) : 0; }

int qmod_diagnostic_at(qmod_handle runtime, int index, qmod_diagnostic_view *view) {
  // Reads the handle directly, so it works without an active runtime. The index must be below
  // qmod_diagnostic_count(), which can change with each validation.
  if (!runtime || !view || index < 0 || std::size_t(index) >= runtime->validation.diagnostics.size()) return 0;
  const Diagnostic &d = runtime->validation.diagnostics[std::size_t(index)];
  *view = qmod_diagnostic_view{d.package_id.c_str(),       d.feature_id.c_str(), d.other_package_id.c_str(),
                               d.other_feature_id.c_str(), d.scope.c_str(),      d.message.c_str()};
  return 1;
}

int internal_mod_option(const char *option_id, char *buffer, std::uint32_t capacity) {
  const ResolvedPlugin *entry = lookup_entry(option_id, buffer, capacity);
  return entry ? map_lookup(entry->options, option_id, buffer, capacity, false) : 0;
}

int internal_mod_resource(const char *resource_id, char *buffer, std::uint32_t capacity) {
  const ResolvedPlugin *entry = lookup_entry(resource_id, buffer, capacity);
  return entry ? map_lookup(entry->resources, resource_id, buffer, capacity, true) : 0;
}

// Gives the resolved absolute path of a package file, not the relative name. The name is checked
// first as text, then the file as it is on disk.
int internal_mod_asset(const char *relative_path, char *buffer, std::uint32_t capacity) {
  const ResolvedPlugin *entry = lookup_entry(relative_path, buffer, capacity);
  if (!entry || !QarnMod::safe_archive_name(relative_path)) return 0;
  std::error_code ec;
  // The root is made canonical so that both paths are free of links when inside() compares them.
  const fs::path root = fs::canonical(entry->package_root, ec);
  if (ec) return 0;
  // canonical fails for a file that does not exist, which gives 0. utf8_path() throws on invalid
  // UTF-8: qmod_asset_get() turns that into 0 with an error text, while a direct caller gets the
  // exception.
  const fs::path file = fs::canonical(root / utf8_path(relative_path), ec);
  // A link inside the package that leads out of it is refused.
  if (ec || !fs::is_regular_file(file, ec) || !inside(root, file)) return 0;
  return copy_out(file.string(), buffer, capacity);
}

// Plugin code may call this from within qmod_activate(). The nested guarded_entry puts the outer
// active runtime back on return, so the activation goes on undisturbed. The entry read is that of
// the handle passed in, so a runtime that is not activating a plugin gives 0.
int qmod_option_get(qmod_handle runtime, const char *option_id, char *buffer, std::uint32_t capacity) {
  return guarded_entry(runtime, [&] { return internal_mod_option(option_id, buffer, capacity); });
}

int qmod_resource_get(qmod_handle runtime, const char *resource_id, char *buffer, std::uint32_t capacity) {
  return guarded_entry(runtime, [&] { return internal_mod_resource(resource_id, buffer, capacity); });
}

int qmod_asset_get(qmod_handle runtime, const char *relative_path, char *buffer, std::uint32_t capacity) {
  return guarded_entry(runtime, [&] { return internal_mod_asset(relative_path, buffer, capacity); });
}

} // extern "C"
