#include "mods/runtime/mod_start.h"

#include <system_error>

#include "mods/runtime/mod_catalog.h"
#include "mods/runtime/mod_manifest.h"
#include "mods/runtime/mod_selection.h"
#include "mods/runtime/mod_state_toml.h"
#include "mods/runtime/mod_validation.h"
#include "mods/runtime/nes_mod_runtime.h"

namespace fs = std::filesystem;

namespace ZUVUdoz {
namespace {

bool identity_text(const std::string &text) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

} // namespace

void drop_unplain_values(Selections &selections) {
  for (auto &[package_id, package] : selections)
    for (auto &[feature_id, feature] : package.features)
      std::erase_if(feature.values, [](const auto &entry) { return !plain_value(entry.second); });
}

void migrate_selection(Runtime &runtime) {
  for (const Package *package : catalog_packages(runtime))
    for (const auto &feature : package->features) {
      if (feature.migrate_from_option.empty()) continue;
      const std::vector<std::string> parts = reference_parts(feature.migrate_from_option, 3);
      if (parts.size() != 3) continue;
      const auto old_package = runtime.selections.find(parts[0]);
      if (old_package == runtime.selections.end()) continue;
      const auto old_feature = old_package->second.features.find(parts[1]);
      if (old_feature == old_package->second.features.end()) continue;
      const auto flag = old_feature->second.values.find(parts[2]);
      if (flag == old_feature->second.values.end() || (flag->second != "true" && flag->second != "false")) continue;
      const FeatureSelection source = old_feature->second;
      const bool flag_on = flag->second == "true";

      FeatureSelection &target = package_selection(runtime, *package).features[feature.id];
      if (target.explicit_choice) continue;
      target.enabled = source.enabled && flag_on;
      target.explicit_choice = true;
      for (const auto &option : package->options) {
        if (option.feature != feature.id || target.values.count(option.id)) continue;
        const auto value = source.values.find(option.id);
        if (value != source.values.end() && validate_option_value(option, value->second, nullptr))
          target.values[option.id] = value->second;
      }
    }
}

void apply_defaults(Runtime &runtime) {
  for (const Package *package : catalog_packages(runtime))
    for (const auto &feature : package->features) {
      if (!feature_enabled(runtime, *package, feature)) continue;
      if (feature_resources_valid(runtime, *package, feature, true, nullptr)) continue;
      FeatureSelection &selection = package_selection(runtime, *package).features[feature.id];
      selection.enabled = false;
      selection.explicit_choice = true;
    }
}

bool mod_runtime_initialize(const fs::path &mods_root, const std::string &game_id,
                            const std::string &target_identity, std::string *error) {
  Runtime &rt = state();
  rt = Runtime{};
  rt.mods_root = mods_root;
  rt.game_id = game_id;
  rt.rom_crc32 = target_identity;
  auto fail = [&](std::string message) {
    rt.last_error = std::move(message);
    if (error) *error = rt.last_error;
    return false;
  };
  if (game_id.empty() || !identity_text(target_identity)) return fail("invalid NES mod target identity");
  std::string message;
  if (!scan(rt, &message)) return fail(message);

  rt.selections.clear();
  const fs::path file = mods_root / "state.toml";
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec && status.type() != fs::file_type::not_found) return fail("cannot read mod state");
  if (status.type() != fs::file_type::not_found) {
    if (!fs::is_regular_file(status)) return fail("cannot read mod state");
    std::vector<std::uint8_t> bytes;
    if (!read_file(file, bytes, nullptr)) return fail("cannot read mod state");
    read_state_toml_text(std::string(bytes.begin(), bytes.end()), rt.selections);
    drop_unplain_values(rt.selections);
  }
  drop_unavailable_option_values(rt);
  migrate_selection(rt);
  apply_defaults(rt);
  rt.validation = validate(rt);
  rt.initialized = true;
  rt.last_error.clear();
  return true;
}

} // namespace ZUVUdoz

extern "C" int nes_mod_runtime_initialize_c(const char *mods_root, const char *game_id,
                                            const char *target_identity) {
  std::string ignored;
  return ZUVUdoz::mod_runtime_initialize(mods_root ? fs::path(mods_root) : fs::path("mods"),
                                         game_id ? game_id : "", target_identity ? target_identity : "", &ignored)
             ? 1
             : 0;
}
