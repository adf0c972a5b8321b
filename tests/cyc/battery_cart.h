// The battery-save test cartridge of the window tests: mapper 19 (Namco 163
// work RAM) with the saves program in every 8 KB page of program ROM. The
// program counts its saved byte up by $11 on every run, so a test sees
// whether the save beside the executable was written and carried over.
// Needs SAVE_PROGRAMS_DIR, the folder the saves programs are assembled into.
#pragma once
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

// Writes the cartridge as DIR/battery.game.nes and returns its path; an empty
// string (with a test failure) when the saves program is missing.
inline std::string write_battery_cart(const ScratchDir &dir) {
    const std::string prog = slurp(std::string(SAVE_PROGRAMS_DIR) + "/saves_19.bin");
    EXPECT_EQ(prog.size(), 8192u);
    if (prog.size() != 8192u) return "";
    ines::Builder b = ines::Builder::ines(19, 2, 1).battery();
    for (size_t at = 0; at + prog.size() <= b.prg.size(); at += prog.size())
        std::copy(prog.begin(), prog.end(), b.prg.begin() + static_cast<long>(at));
    const std::vector<u8> bytes = b.bytes();
    const std::string rom = dir / "battery.game.nes";
    std::ofstream(rom, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return rom;
}
