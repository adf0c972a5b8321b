// Loading the sister-game image. Tests run in the order the player should
// hear about them: no path, no file, not an iNES image of the expected
// size, unreadable, another revision. The file is always closed and a
// refused image frees its buffer.
#include "mods/game/vl2_bp_donor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/services/qhash_crc32.h"
#include "platform/qarn_file_open.h"

#ifndef VL4_EXPECTED_CRC32
#define VL4_EXPECTED_CRC32 0x00000000u
#endif

const u8 *g_vl4 = nullptr;

namespace {

constexpr u32 kPlaceholder = 0x00000000u;
u8 *s_image = nullptr;
u32 s_expected = VL4_EXPECTED_CRC32;

int refuse(char *message, size_t size, const char *text) {
    if (message && size) std::snprintf(message, size, "%s", text);
    return 0;
}

bool header_ok(const u8 h[16]) {
    if (std::memcmp(h, "NES\x1A", 4) != 0) return false;
    if (2 * h[4] + h[5] != 64) return false;
    return (h[6] & 0x04) == 0;
}

}  // namespace

u32 vl4_donor_expected() { return s_expected; }
void vl4_donor_set_expected(u32 crc) { s_expected = crc; }

int vl4_donor_load(const char *path, char *message, size_t size) {
    if (g_vl4) return 1;
    if (!path || !*path) return refuse(message, size, "Select your Vorlen 4 (USA) ROM in Mods");
    std::FILE *f = qarn_file_open_read(path, "rb");
    if (!f) return refuse(message, size, "cannot open the Vorlen 4 ROM");
    u8 h[16];
    if (std::fread(h, 1, sizeof h, f) != sizeof h || !header_ok(h)) {
        std::fclose(f);
        return refuse(message, size, "that is not an iNES Vorlen 4 (512 KiB PRG, CHR-RAM) image");
    }
    u8 *image = static_cast<u8 *>(std::malloc(VL4_PRG_SIZE));
    const bool read = image && std::fread(image, 1, VL4_PRG_SIZE, f) == VL4_PRG_SIZE;
    std::fclose(f);
    if (!read) {
        std::free(image);
        return refuse(message, size, "cannot read the Vorlen 4 ROM");
    }
    if (s_expected == kPlaceholder || qhash_crc32(image, VL4_PRG_SIZE) != s_expected) {
        std::free(image);
        char text[96];
        std::snprintf(text, sizeof text, "that is not the Vorlen 4 (USA) revision (payload CRC32 %08X)",
                      static_cast<unsigned>(s_expected));
        return refuse(message, size, text);
    }
    s_image = image;
    g_vl4 = image;
    return 1;
}

void vl4_donor_unload() {
    std::free(s_image);
    s_image = nullptr;
    g_vl4 = nullptr;
}
