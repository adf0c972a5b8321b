// The machine with a fixture cartridge loaded, in the test process, for the
// tests that drive translated code directly.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cyc/cyc_native.h"
#include "cyc/cyc_run.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_prg_guard.h"
#include "tests/slurp.h"

namespace xlate_test {

// Labels of a ld65 label file ("al 00C011 .reset").
inline std::map<std::string, u16> read_labels(const char *path) {
    std::map<std::string, u16> out;
    std::ifstream in(path);
    std::string al, addr, name;
    while (in >> al >> addr >> name) out[name.substr(1)] = static_cast<u16>(std::stoul(addr, nullptr, 16));
    return out;
}

inline bool boot(const std::vector<u8> &image, bool native = true) {
    if (!cyc_load_ines(image.data(), image.size())) return false;
    cyc_set_region(0);
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_run_native = native ? 1 : 0;
    return true;
}

inline void frames(int n) {
    for (int i = 0; i < n; ++i) cyc_run_frame();
}

// Patch writes of a mod: a code patch (the guard must check code bytes from
// now on) and a data patch (only bytes that are no translated code).
inline void patch_code(u32 offset, u8 value) {
    hw_cart.prg_data[offset] = value;
    hw_prg_modified = 1;
    hw_prg_guard_write(false);
}
inline void patch_data(u32 offset, u8 value) {
    hw_cart.prg_data[offset] = value;
    hw_prg_data_modified = 1;
    hw_rom_reads_refresh();
    hw_prg_guard_write(false);
}

inline u64 state_hash() { return cyc_hw_state_hash() ^ (cyc_mem_state_hash() * 31); }

}  // namespace xlate_test
