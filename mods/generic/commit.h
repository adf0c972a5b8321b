// The commit: the user's choices become the mod set in effect. The ROM is
// checked against the catalog target, the selection validated, the active
// set's identity computed and every choice written to the mods folder's
// "state.toml" (through "state.toml.tmp", synced, one rename, the folder
// synced); only then are the validation, the bound plan and the identity
// published, so a failed commit leaves the previous set in force.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "mods/generic/runtime.h"

namespace QarnMod {

// The selection file's text for `selections`: "format_version = 1", every
// package block, then each feature block with its values table and its
// resources with a path; maps in byte order, LF line ends.
std::string state_text(const std::map<std::string, PackageSelection> &selections);

// Commits the active runtime's selection for the game image at `rom`. True
// and last_error cleared; false with the reason in last_error and in
// `error` (when not null). Validation and the settled selection stay either
// way; committed, plan_bound and identity change only on success.
bool mod_runtime_commit(const std::filesystem::path &rom, std::string *error);

} // namespace QarnMod
