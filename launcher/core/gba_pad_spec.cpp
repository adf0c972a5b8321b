// The launcher core's own input.ini description for the GBA: ten inputs with
// a second, alternate source each (inputs 10..19), the d-pad healed like the
// other consoles' layouts, no seed text and no legacy probe.
#include "launcher/core/console_binds.h"

namespace {
const char *const kGbaPadKeyName[20] = {"up",     "down",      "left",     "right",     "a",
                                        "b",      "l",         "r",        "start",     "select",
                                        "up_alt", "down_alt",  "left_alt", "right_alt", "a_alt",
                                        "b_alt",  "l_alt",     "r_alt",    "start_alt", "select_alt"};
const char *const kGbaPadDefaults[20] = {"dpup", "dpdown",       "dpleft",        "dpright", "a",
                                         "b",    "leftshoulder", "rightshoulder", "start",   "back",
                                         nullptr, nullptr,       nullptr,         nullptr,   nullptr,
                                         nullptr, nullptr,       nullptr,         nullptr,   nullptr};
}  // namespace

const qui_pad_binds_spec kQuiGbaPadSpec = {kGbaPadKeyName, kGbaPadDefaults, 20, 4, 10, 0, nullptr, nullptr, 0};
