// The engine's widescreen hook slot, alone in its object so that a test
// program linking the engine's own plugin takes the engine's.
#include "cyc/cyc_video.h"
#include "tests/mods/game/harness.h"

namespace {
cyc_widescreen_desc s_hook{nullptr, nullptr};
}

bool cyc_widescreen_register(const cyc_widescreen_desc *desc) {
    if (!desc || !desc->apply) return false;
    s_hook = *desc;
    harness::log("widescreen hook");
    return true;
}
