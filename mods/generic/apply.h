// Guarded patch apply: after a commit (or a bind), a host engine asks the
// runtime to write a batch of byte patches into its memory spaces and claim
// engine hooks as one transaction. The whole batch is checked first; every
// expected range is read back and compared before anything is written; a
// refused write or claim restores every touched range from what was read,
// last first. The engine is reached only through the host's qmod_engine
// table (qmod.h), during the call; the runtime keeps no pointer to it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/generic/runtime.h"

namespace QarnMod {

// One accepted patch, copied from the request.
struct Patch {
  std::string space;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> expected;
  std::vector<std::uint8_t> replacement;
  std::vector<std::uint8_t> saved; // what the guard read back
};

} // namespace QarnMod
