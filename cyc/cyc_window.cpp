// The start-up's table of the window's entry points (see cyc_window.h).
// Written once by the window's static constructor, before main; read on the
// main thread afterwards.
#include "cyc/cyc_window.h"

namespace {
const cyc_window_ops *s_window = nullptr;
}  // namespace

bool cyc_window_register(const cyc_window_ops *ops) {
    s_window = ops;
    return true;
}

const cyc_window_ops *cyc_window() { return s_window; }
