// The selection and the plugins' lookups: switching features, keeping
// checked option values and resource paths (the flat entries in qmod.h), the
// feature and diagnostic views, the three lookups that answer only for the
// plan entry being activated, and the containment test they rely on.
#pragma once
#include <filesystem>

namespace QarnMod {

// True when `candidate` lies strictly below `directory`: the directory is
// resolved canonically (it must exist), the candidate weakly (it need not),
// and the relative path between them is neither empty, ".", nor begins with
// "..". A path that reaches the directory through a link elsewhere is judged
// by where the link leads. File-system errors give false, never exceptions.
bool inside(const std::filesystem::path &directory, const std::filesystem::path &candidate);

} // namespace QarnMod
