// Fuzz target for the charged shot's configure over edited sister-game
// images. The input is the three 16-byte flash colour tables, the six launch
// speeds, then up to 16 KiB laid over the animation banks (program-ROM
// 0x18000-0x1BFFF: the frame, layout and script pointer tables and what
// they point to); the rest of the image is zero. Configure must either
// switch the charge on with the checked values in place or leave it off,
// its JSON member must fit, and switching off must leave it off.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<u8> prg(VL4_PRG_SIZE);
    std::memset(prg.data(), 0, prg.size());
    auto put = [&](size_t to, size_t from, size_t most) {
        if (from < size) std::memcpy(prg.data() + to, data + from, size - from < most ? size - from : most);
    };
    for (size_t t = 0; t < 3; ++t) put(0x7926D + 16 * t, 16 * t, 16);
    put(0x748C3, 48, 6);
    put(0x18000, 54, 0x4000);
    g_vl4 = prg.data();
    vl2_charge_configure(1);
    const bool on = g_bp.charge == 1;
    if (on != (vl2_charge_on() == 1)) std::abort();
    if (on && (prg[0x7926D] != 0x0F || prg[0x7927D] != 0x2C || prg[0x7928D] != 0x11 || prg[0x748C3 + 3] != 0x0C ||
               prg[0x748C3 + 5] != 0x05))
        std::abort();
    char json[1024];
    if (vl2_charge_json(json, sizeof json) >= sizeof json) std::abort();
    vl2_charge_configure(0);
    if (g_bp.charge || vl2_charge_on()) std::abort();
    g_vl4 = nullptr;
    return 0;
}
