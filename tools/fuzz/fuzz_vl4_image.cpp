// Fuzz target for the readers of the sister-game image: the slide's
// configure (pointer tables, frame records, tile lists) and the sound
// overlay's reset, one frame and one mix over an edited program ROM. The
// input is a list of runs written over a zeroed 512 KiB program ROM: a
// 3-byte offset (big-endian, taken modulo the size), a length byte, then
// that many bytes (cut at the input's or the ROM's end). Whatever the data,
// the slide ends up on or off, the mix stays in its buffer, and no read
// leaves the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_standins.h"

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
    g_bp_audio_enabled = 1;
    vl2_audio_reset();
    vl2_audio_frame_end();
    std::vector<i16> samples(800 + 8, 0x1234);
    vl2_audio_mix(samples.data(), 800);
    for (size_t i = 800; i < samples.size(); ++i)
        if (samples[i] != 0x1234) std::abort();
    vl2_slide_configure(0);
    g_vl4 = nullptr;
    return 0;
}
