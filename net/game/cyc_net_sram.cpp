// The SRAM blob that carries the cartridge's battery memory from the host to
// the guests: two little-endian sizes, then each memory's image. The export
// buffer is reused and grown as needed.
#include <cstdlib>
#include <cstring>

#include "net/game/cyc_net.h"
#include "nes/hw_cart_load.h"

namespace {

uint8_t *s_blob = nullptr;
size_t s_capacity = 0;

void wr32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t rd32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

const uint8_t *cyc_net_sram(size_t *size_out) {
    if (size_out) *size_out = 0;
    const size_t a = cyc_nvram_size(0), b = cyc_nvram_size(1), total = 8 + a + b;
    if (total > s_capacity) {
        uint8_t *grown = static_cast<uint8_t *>(std::realloc(s_blob, total));
        if (!grown) return nullptr;
        s_blob = grown;
        s_capacity = total;
    }
    wr32(s_blob, uint32_t(a));
    wr32(s_blob + 4, uint32_t(b));
    if (a && !cyc_nvram_export(0, s_blob + 8, a)) return nullptr;
    if (b && !cyc_nvram_export(1, s_blob + 8 + a, b)) return nullptr;
    if (size_out) *size_out = total;
    return s_blob;
}

bool cyc_net_sram_load(const uint8_t *blob, size_t size) {
    if (!blob || size < 8) return false;
    const size_t a = rd32(blob), b = rd32(blob + 4);
    if (a != cyc_nvram_size(0) || b != cyc_nvram_size(1) || size != 8 + a + b) return false;
    bool ok = true;
    if (a) ok = cyc_nvram_import(0, blob + 8, a) && ok;
    if (b) ok = cyc_nvram_import(1, blob + 8 + a, b) && ok;
    return ok;
}
