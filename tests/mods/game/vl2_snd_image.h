// Sound-overlay fixtures: a 32 KiB program of four 8 KiB banks (CPU order
// $8000, $A000, $C000, $E000, as tests/roms/vl2_snd/banks.cfg links them)
// placed into a 512 KiB sister-game program ROM where the overlay's memory
// map reads each window.
#pragma once
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nes/nes_types.h"
#include "tests/slurp.h"

// banks: 32 KiB; the $A000 bank goes to `bank_a` × 8 KiB (31 is where bank
// register 7 stands between runs). Unused bytes are 0 (BRK).
inline std::vector<u8> vl2_snd_image(const std::vector<u8> &banks, unsigned bank_a) {
    std::vector<u8> prg(524288, 0);
    if (banks.size() != 32768) return {};
    const size_t at[4] = {0x3C000, bank_a * 0x2000u, 0x7C000, 0x7E000};
    for (int i = 0; i < 4; i++) std::memcpy(prg.data() + at[i], banks.data() + i * 0x2000, 0x2000);
    return prg;
}
