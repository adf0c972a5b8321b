// Validation: the catalog, the selection and the registered plugins turned
// into one verdict, the diagnostics that explain every problem, and the
// activation plan ordered by claim key. Never fails as a whole: every problem
// becomes a diagnostic.
#pragma once
#include <string>

#include "mods/generic/runtime.h"

namespace QarnMod {

// Validates the runtime's selection against its catalog, target and
// plugins, filling in the selection entries it walks (see validate.cpp).
// Throws only for conditions that are not problems of the selection:
// allocation failure and a selected path that is not valid UTF-8
// (std::runtime_error).
ValidationResult validate(Runtime &runtime);

// The path kept for one resource of a feature, or "" when none is kept.
// Creates the package's selection entry (naming the package's version when
// its version is empty) and the feature's entry, never a resource entry.
std::string resource_path(Runtime &runtime, const Package &package, const Feature &feature,
                          const Resource &resource);

// The feature's selection entry, created with its package's entry when
// missing; the package entry's empty version becomes the package's version.
FeatureSelection &feature_selection(Runtime &runtime, const Package &package, const std::string &feature_id);

// The feature's effective state: the kept choice when one was made, else
// its default_enabled, which is then also written into `selection.enabled`
// (enabled_set stays false).
bool effective_enabled(FeatureSelection &selection, const Feature &feature);

} // namespace QarnMod
