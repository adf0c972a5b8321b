// The sister-game sound overlay over edited images: the input is four effect
// numbers, then up to 32 KiB of program in CPU order ($8000, $A000, $C000,
// $E000 banks); the $A000 bank is seen under every value of bank register
// 7. Each input resets the overlay (the driver's initialisation), asks for
// the four effects and runs three frames with their mixes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mods/game/vl2_bp_audio.h"

const u8 *g_vl4 = nullptr;
int g_bp_audio_enabled = 1;
int g_bp_audio_mute = 1;
static u8 s_mute;
void cyc_mod_set_apu_audio_mute(u8 mask) { s_mute = mask; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    static std::vector<u8> prg(VL2_SND_PRG_SIZE);
    std::memset(prg.data(), 0, prg.size());
    const u8 *code = data + 4;
    const size_t n = size - 4 > 0x8000 ? 0x8000 : size - 4;
    auto put = [&](size_t to, size_t from) {
        if (from < n) std::memcpy(prg.data() + to, code + from, n - from < 0x2000 ? n - from : 0x2000);
    };
    for (size_t bank = 0; bank < 64; bank++) put(bank * 0x2000, 0x2000);
    put(0x3C000, 0);
    put(0x7C000, 0x4000);
    put(0x7E000, 0x6000);
    g_vl4 = prg.data();
    g_bp_audio_mute = data[0] & 1;
    vl2_audio_reset();
    for (int i = 0; i < 4; i++) vl2_audio_play(data[i]);
    i16 samples[800];
    for (int frame = 0; frame < 3; frame++) {
        vl2_audio_frame_end();
        if (s_mute > 15) __builtin_trap();
        std::memset(samples, 0, sizeof samples);
        vl2_audio_mix(samples, frame == 1 ? 3 : 800);
    }
    return 0;
}
