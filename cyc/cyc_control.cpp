// The game's table of the control port's entry points (see cyc_control.h).
// Written by the port's static constructor, before main; read on the main
// thread afterwards.
#include "cyc/cyc_control.h"

namespace {
const cyc_control_ops *s_control = nullptr;
}  // namespace

bool cyc_control_register(const cyc_control_ops *ops) {
    s_control = ops;
    return true;
}

const cyc_control_ops *cyc_control() { return s_control; }
