// Fuzz target for the save-state loader. A small MMC1 cartridge with CHR RAM
// (its loop writes work RAM and starts a sprite DMA) is powered on once, with
// sound on, and a valid image of it (with the host section and a mod block)
// is kept. The first input byte picks how the rest is used:
//   0: the whole image;
//   1: sections after the valid header;
//   2: byte edits (3-byte offset, value) on the valid image, and a final
//      odd byte count trims that many bytes from its end.
// After a load that succeeds the machine runs two frames, so a state that
// passes the checks but stops the frame from ending shows as a timeout
// (run-fuzz.sh gives each input a time limit); then the valid image is
// loaded again, so every input meets the same machine.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cyc/cyc_host_files.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_state.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "tests/nes/ines_builder.h"

namespace {

std::vector<u8> g_rom;
std::vector<u8> g_good;
u8 g_block[16] = {'B', 'L', 'K'};
constexpr int FRAMES_AFTER_LOAD = 2;
constexpr int AUDIO_RATE = 48000;

int get_block(void *buffer, int) {
    std::memcpy(buffer, g_block, sizeof g_block);
    return sizeof g_block;
}
int set_block(const void *data, unsigned length) {
    if (data && length == sizeof g_block) std::memcpy(g_block, data, length);
    return 1;
}
int validate_block(const void *data, unsigned length) {
    return !data || (length == sizeof g_block && static_cast<const u8 *>(data)[0] == 'B');
}

bool load(const std::vector<u8> &image) {
    char error[CYC_STATE_ERROR_SIZE];
    return cyc_state_load(image.data(), image.size(), error, sizeof error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    ines::Builder b = ines::Builder::ines(1, 4, 0);
    // SEI; loop: INC $10; LDA $10; STA $6000; LDA #2; STA $4014 (sprite DMA,
    // whose cycles follow the APU's put/get phase); JMP loop.
    b.code(0, 0x8000,
           {0x78, 0xE6, 0x10, 0xA5, 0x10, 0x8D, 0x00, 0x60, 0xA9, 0x02, 0x8D, 0x14, 0x40, 0x4C, 0x01, 0x80});
    b.vectors(3, 0x8000, 0x8000, 0x8000);
    g_rom = b.bytes();
    if (!cyc_load_ines(g_rom.data(), g_rom.size())) std::abort();
    cyc_power_on(0);
    cyc_run_power_on();
    // Sound on, as in a run of the program: the channels then step too.
    if (!cyc_audio_enable(AUDIO_RATE)) std::abort();
    cyc_state_set_host(&HOST_STATE);
    nes_mod_register_savestate_hook("fuzz.block", get_block, set_block);
    nes_mod_register_savestate_validator("fuzz.block", validate_block);
    for (int i = 0; i < 3; ++i) cyc_run_frame();
    void *image = nullptr;
    size_t length = 0;
    char error[CYC_STATE_ERROR_SIZE];
    if (!cyc_state_save(&image, &length, error, sizeof error)) std::abort();
    g_good.assign(static_cast<u8 *>(image), static_cast<u8 *>(image) + length);
    std::free(image);
    if (!load(g_good)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const u8 mode = data[0] % 3;
    ++data;
    --size;
    std::vector<u8> image;
    if (mode == 0) {
        image.assign(data, data + size);
    } else if (mode == 1) {
        image.assign(g_good.begin(), g_good.begin() + CYC_STATE_HEADER_SIZE);
        image.insert(image.end(), data, data + size);
    } else {
        image = g_good;
        size_t i = 0;
        for (; i + 4 <= size; i += 4) {
            const size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % image.size();
            image[at] = data[i + 3];
        }
        const size_t trim = (size - i) * 97;
        image.resize(image.size() > trim ? image.size() - trim : 0);
    }
    if (!load(image)) return 0;
    for (int i = 0; i < FRAMES_AFTER_LOAD; ++i) {
        cyc_run_frame();
        static i16 samples[4096];
        while (cyc_audio_read(samples, 4096) == 4096) {
        }
    }
    if (!load(g_good)) std::abort();
    return 0;
}
