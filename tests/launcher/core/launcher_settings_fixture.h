// A zeroed LauncherModel on the heap for the settings operations' tests: the
// tests set the offers and settings fields they need by hand, so each case
// shows which switch an operation reads.
#pragma once

#include <memory>

#include "launcher/core/launcher_model.h"

inline std::unique_ptr<LauncherModel> blank_model() {
    auto m = std::make_unique<LauncherModel>();
    m->system_profile = &kSystemProfileNes;
    return m;
}
