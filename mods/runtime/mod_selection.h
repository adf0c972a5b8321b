// The player's selection as the rest of the runtime reads it: the package in
// force for an id, feature states and option values, and the snapshot of the
// committed external ROM paths. The game-code queries are in nes_mod.h.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "mods/runtime/mod_runtime.h"

namespace ZUVUdoz {

// The selected version when it is installed, else the version whose text
// sorts last (so "1.9" is in force over "1.10"); null when none is installed.
// Creates nothing.
const Package *selected_package(const Runtime &runtime, const std::string &package_id);

// The package in force for each catalog id, in id order. The two are the same
// list under two names.
std::vector<const Package *> catalog_packages(const Runtime &runtime);
std::vector<const Package *> selected_packages(const Runtime &runtime);

// Every (package, feature) pair of the packages in force, enabled or not.
std::vector<std::pair<const Package *, const Feature *>> selected_features(const Runtime &runtime);

// Whether a feature is on. Creates the selection entries it looks at; an
// entry the player never set takes the manifest's default.
bool feature_enabled(Runtime &runtime, const Package &package, const Feature &feature);

// The player's stored value of an option, else its manifest default. Creates
// the feature's selection entry when missing.
std::string option_value(Runtime &runtime, const Package &package, const Feature &feature, const Option &option);

// Drops every stored value of an option that the package in force for its id
// declares and no longer allows (validate_option_value: a narrowed range, a
// removed choice, a value edited by hand), so the option's manifest default
// applies. Run when state.toml has been read and after the version in force
// may have changed. Values of undeclared options and entries of packages not
// installed stay.
void drop_unavailable_option_values(Runtime &runtime);

// At commit: verifies again and records the chosen files of the external
// ROMs of every planned feature. On failure the old map stays.
bool snapshot_committed_external_rom_paths(Runtime &runtime, const Validation &validation, std::string *error);

} // namespace ZUVUdoz
