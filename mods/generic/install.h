// The archive install: a ".qmod" ZIP with a root "manifest.toml" is read
// whole (at most 256 MiB), checked and extracted into a private staging
// folder under the mods folder, its manifest read from there, and the folder
// published with one rename as packages/<id>/<version>. An installed version
// is never replaced, the archive never changed, and a failed install leaves
// no staging folder behind.
#pragma once
#include <filesystem>
#include <string>

#include "mods/generic/runtime.h"

namespace QarnMod {

// Installs the archive at `archive` into `runtime`'s catalog folder. True
// with the package's id and version in the two outputs; false with the
// first failing step's text in `error` (the outputs untouched). Throws
// std::filesystem::filesystem_error, after removing the staging folder, when
// the destination's status cannot be queried.
bool install_archive(Runtime &runtime, const std::filesystem::path &archive, std::string &id, std::string &version,
                     std::string &error);

} // namespace QarnMod
