// Fuzz target for the readers of the sister-game image: the slide's and the
// charged shot's configure (pointer tables, frame records, scripts, tile
// lists, colours and speeds) and the sound
// overlay's reset, one frame and one mix over an edited program ROM. The
// input is a list of runs written over a zeroed 512 KiB program ROM: a
// 3-byte offset (big-endian, taken modulo the size), a length byte, then
// that many bytes (cut at the input's or the ROM's end). Whatever the data,
// the slide and the charge end up on or off (the charge on only with its
// checked bytes in place, its JSON member within its buffer), the mix stays
// in its buffer, and no read leaves the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_bp_audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<u8> prg(VL4_PRG_SIZE, 0);
    size_t at = 0;
    while (at + 4 <= size) {
        const size_t offset = (static_cast<size_t>(data[at]) << 16 | data[at + 1] << 8 | data[at + 2]) % VL4_PRG_SIZE;
        size_t length = data[at + 3];
        at += 4;
        if (length > size - at) length = size - at;
        if (length > VL4_PRG_SIZE - offset) length = VL4_PRG_SIZE - offset;
        std::memcpy(prg.data() + offset, data + at, length);
        at += length;
    }
    g_vl4 = prg.data();
    vl2_slide_configure(1);
    if (g_bp.slide != 0 && g_bp.slide != 1) std::abort();
    if (g_bp.slide != vl2_slide_on()) std::abort();
    vl2_charge_configure(1);
    if ((g_bp.charge != 0 && g_bp.charge != 1) || g_bp.charge != vl2_charge_on()) std::abort();
    if (g_bp.charge && (prg[0x7926D] != 0x0F || prg[0x7927D] != 0x2C || prg[0x7928D] != 0x11 ||
                        prg[0x748C3 + 3] != 0x0C || prg[0x748C3 + 5] != 0x05))
        std::abort();
    char json[1024];
    if (vl2_charge_json(json, sizeof json) >= sizeof json) std::abort();
    g_bp_audio_enabled = 1;
    vl2_audio_reset();
    vl2_audio_frame_end();
    std::vector<i16> samples(800 + 8, 0x1234);
    vl2_audio_mix(samples.data(), 800);
    for (size_t i = 800; i < samples.size(); ++i)
        if (samples[i] != 0x1234) std::abort();
    vl2_charge_configure(0);
    if (g_bp.charge || vl2_charge_on()) std::abort();
    vl2_slide_configure(0);
    g_vl4 = nullptr;
    return 0;
}
