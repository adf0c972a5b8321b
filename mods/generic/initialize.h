// Initialisation binds a runtime to a mods folder and one game: everything
// but the registered plugins and reset callbacks is cleared, the catalog is
// rebuilt from "packages/<id>/<version>/manifest.toml" (no links at any
// level, folder names equal to the manifest's id and version), the user's
// choices are read from "state.toml" and the result is validated.
#pragma once
#include <filesystem>
#include <string>

#include "mods/generic/runtime.h"

namespace QarnMod {

// Rebuilds `runtime.packages` from its mods folder, creating the folder and
// its "packages" catalog when missing. True; false with the reason in
// `message` (when not null) and the packages read before the failure kept.
bool scan(Runtime &runtime, std::string *message);

// Reads selection-file text into `runtime.selections` as written, whether
// or not the catalog knows what an entry names; lines that do not fit
// (unknown headers and keys, malformed values, keys before any table) are
// skipped. A resource without a feature id is given to the first feature of
// the selected package owning a resource of that id.
void read_selection_text(Runtime &runtime, const std::string &text);

// Initialises the active runtime (see above). True; false with the reason
// in last_error and in `message` (when not null), target_verified false.
bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id,
                            const std::string &rom_sha256, std::string *message);

} // namespace QarnMod
