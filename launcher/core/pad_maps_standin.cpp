// Stand-in for the SNES "GamepadMap" and the ZAD pad-name fill until they are
// built: every player reads the twelve default names, labels follow the
// SNES label rule, and setting, resetting and filling change nothing. The
// pad maps' own sources replace this file.
#include <cctype>
#include <cstring>

#include "launcher/core/launcher_text.h"
#include "launcher/core/pad_maps.h"

namespace {
const char *const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                     "B",      "A",        "Y",        "X",         "Lb",   "Rb"};

bool same_ci(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    return *a == *b;
}
}  // namespace

const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

void snes_gamepad_read_config_order(int, char names[12][48]) {
    for (int i = 0; i < 12; ++i) safe_copy(names[i], kSnesGamepadDefaultControls[i]);
}

void snes_gamepad_reset_player(int) {}

void snes_gamepad_set_button(LauncherModel *, int, int, int, int, int) {}

void snes_gamepad_label(const char *name, char out[kLauncherLabel]) {
    static const struct {
        const char *in, *out;
    } kRule[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                 {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                 {"L3", "L3"}, {"R3", "R3"}};
    const char *shown = name ? name : "";
    for (const auto &r : kRule)
        if (same_ci(shown, r.in)) {
            shown = r.out;
            break;
        }
    safe_copy(out, kLauncherLabel, shown);
}

void launcher_binds_hydrate_zad_pad_names(LauncherModel *) {}
