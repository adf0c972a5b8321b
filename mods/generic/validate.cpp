// Validation walks the selected version of every package in id order and
// each of its features in manifest order: a disabled feature is skipped; an
// enabled one is checked for its target, its requirements, its resources'
// files and its plugins, whose claims (per plugin, or per exclusive group)
// build the plan. Every problem is a diagnostic; nothing is cached between
// runs, so every selected resource that declares a digest is hashed again.
#include "mods/generic/validate.h"

#include <filesystem>
#include <system_error>

namespace QarnMod {
namespace {

namespace fs = std::filesystem;

struct Run {
  Runtime &rt;
  ValidationResult result;
  std::map<std::string, ResolvedPlugin> claims; // claim key -> first claimant

  void add(const std::string &package_id, const std::string &feature_id, std::string scope, std::string message,
           const std::string &other_package = "", const std::string &other_feature = "") {
    result.ok = false;
    result.diagnostics.push_back(
        Diagnostic{package_id, feature_id, other_package, other_feature, std::move(scope), std::move(message)});
  }

  bool targets_runtime(const Package &pkg) const {
    for (const auto &t : pkg.targets)
      if (t.game_id == rt.game_id && t.rom_sha256 == rt.rom_sha256) return true;
    return false;
  }

  // "package/feature": met when the selected version of the package has the
  // feature and that feature is enabled.
  bool requirement_met(const std::string &text) {
    const std::size_t slash = text.find('/');
    const Package *pkg = selected_package(rt, text.substr(0, slash));
    if (!pkg || slash == std::string::npos) return false;
    const Feature *feature = find_feature(*pkg, text.substr(slash + 1));
    return feature && effective_enabled(feature_selection(rt, *pkg, feature->id), *feature);
  }

  void feature(const Package &pkg, const Feature &f) {
    if (!effective_enabled(feature_selection(rt, pkg, f.id), f)) return;
    if (!targets_runtime(pkg)) {
      add(pkg.id, f.id, "target:" + rt.game_id, "This feature does not support the selected stock ROM.");
      return;
    }
    for (const auto &req : f.requires_)
      if (!requirement_met(req)) add(pkg.id, f.id, "requires:" + req, "Required feature is not enabled.");
    for (const auto &r : pkg.resources) {
      if (r.feature != f.id) continue;
      const char *status = resource_status(r, resource_path(rt, pkg, f, r));
      if (status) add(pkg.id, f.id, "resource:" + r.id, status);
    }
    for (const auto &plugin_id : f.plugins) plugin(pkg, f, plugin_id);
  }

  void plugin(const Package &pkg, const Feature &f, const std::string &plugin_id) {
    const auto registered = rt.plugins.find(plugin_id);
    if (registered == rt.plugins.end()) {
      add(pkg.id, f.id, "plugin:" + plugin_id, "The executable does not provide this trusted plugin.");
      return;
    }
    ResolvedPlugin resolved;
    resolved.plugin_id = plugin_id;
    resolved.package_id = pkg.id;
    resolved.feature_id = f.id;
    resolved.activate = registered->second.activate;
    resolved.package_root = pkg.root;
    for (const auto &r : pkg.resources)
      if (r.feature == f.id) resolved.resources[r.id] = resource_path(rt, pkg, f, r);
    const FeatureSelection &selection = feature_selection(rt, pkg, f.id);
    for (const auto &o : pkg.options) {
      if (o.feature != f.id) continue;
      const auto value = selection.values.find(o.id);
      resolved.options[o.id] = value != selection.values.end() ? value->second : o.default_value;
    }
    const std::string &group = registered->second.exclusive_group;
    const std::string key = group.empty() ? "plugin:" + plugin_id : "exclusive:" + group;
    const auto first = claims.find(key);
    if (first == claims.end()) {
      claims.emplace(key, std::move(resolved));
      return;
    }
    const std::string message = "Two enabled features claim the same plugin or exclusive resource.";
    add(pkg.id, f.id, key, message, first->second.package_id, first->second.feature_id);
    add(first->second.package_id, first->second.feature_id, key, message, pkg.id, f.id);
  }

  // The first failing rule's status text, or null.
  static const char *resource_status(const Resource &r, const std::string &path) {
    const bool directory = resource_is_directory(r);
    if (path.empty()) {
      if (!r.required) return nullptr;
      return directory ? "Required: select a folder" : "Required: select a file";
    }
    const fs::path file = utf8_path(path);
    std::error_code ec;
    if (directory && !fs::is_directory(file, ec)) return "Folder not found";
    if (!directory && !fs::is_regular_file(file, ec)) return "File not found";
    if (r.size != 0 && !directory) {
      const std::uintmax_t size = fs::file_size(file, ec);
      if (ec || size != std::uintmax_t(r.size)) return "File size does not match";
    }
    if (!r.sha256.empty()) {
      std::string digest;
      if (!sha256_file(file, digest, nullptr) || digest != r.sha256) return "Resource SHA-256 does not match";
    }
    return nullptr;
  }
};

} // namespace

FeatureSelection &feature_selection(Runtime &runtime, const Package &package, const std::string &feature_id) {
  PackageSelection &selection = runtime.selections[package.id];
  if (selection.version.empty()) selection.version = package.version;
  return selection.features[feature_id];
}

bool effective_enabled(FeatureSelection &selection, const Feature &feature) {
  if (selection.enabled_set) return selection.enabled;
  selection.enabled = feature.default_enabled;
  return selection.enabled;
}

std::string resource_path(Runtime &runtime, const Package &package, const Feature &feature,
                          const Resource &resource) {
  const FeatureSelection &selection = feature_selection(runtime, package, feature.id);
  const auto path = selection.resources.find(resource.id);
  return path == selection.resources.end() ? std::string() : path->second;
}

ValidationResult validate(Runtime &runtime) {
  Run run{runtime, {}, {}};
  for (const auto &[id, versions] : runtime.packages) {
    const Package *pkg = selected_package(runtime, id);
    if (!pkg || pkg->features.empty()) continue;
    for (const auto &f : pkg->features) run.feature(*pkg, f);
  }
  for (auto &[key, resolved] : run.claims) run.result.plan.push_back(std::move(resolved));
  return std::move(run.result);
}

} // namespace QarnMod
