// The synthetic sister images the game-mod tests load as the donor (built
// into VL4_IMAGE_DIR): an image's program-ROM CRC and loading one by name
// with that CRC as the expected one.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mods/game/vl2_bp_donor.h"
#include "net/services/qhash_crc32.h"

// The CRC-32 of the program ROM after the 16-byte header; 0 when the file is
// missing or shorter than header and program.
inline u32 vl4_image_crc(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    std::vector<u8> b(16 + VL4_PRG_SIZE);
    const size_t n = f ? std::fread(b.data(), 1, b.size(), f) : 0;
    if (f) std::fclose(f);
    return n == b.size() ? qhash_crc32(b.data() + 16, VL4_PRG_SIZE) : 0;
}

// Drops any donor and loads VL4_IMAGE_DIR/<name>.nes expecting its own CRC;
// true when it loaded.
inline bool vl4_image_load(const std::string &name) {
    vl4_donor_unload();
    const std::string path = std::string(VL4_IMAGE_DIR) + "/" + name + ".nes";
    vl4_donor_set_expected(vl4_image_crc(path));
    char message[160] = "";
    return vl4_donor_load(path.c_str(), message, sizeof message) == 1;
}
