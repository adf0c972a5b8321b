// One run of the demo cartridge as its own process, for comparing rollback
// state images across processes: powers on, optionally loads a state image,
// runs to a frame count with scripted pad inputs, optionally writes the
// image at one frame, and prints the final image's digests.
//
// Usage: rb_state_run ROM FRAMES [--load FILE FROM] [--save-at K FILE] [--out FILE]
// Prints "digests MASTER CPU_WRAM PPU APU_IO_MODS size N" on stdout; exit 0,
// 2 for bad arguments or an unreadable ROM, 3 for a refused load or save.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "net/game/cyc_rb_state.h"
#include "tests/slurp.h"

namespace {

// The pads of frame i: a pattern that presses every button over time.
void feed(uint32_t i) {
    u8 pads[2] = {u8((i * 37u) >> 3), u8(i % 7 == 0 ? 0x08 : 0)};
    cyc_session_input(pads);
    const u32 words[2] = {i % 4, (i / 4) % 4};
    cyc_session_game_input(words, 2);
}

bool write_image(const std::string &path) {
    nes_rb_state_invalidate();
    size_t size = 0;
    const uint8_t *image = nes_rb_state_image(&size);
    if (!image) return false;
    spit_bytes(path, std::vector<uint8_t>(image, image + size));
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const std::vector<uint8_t> rom = slurp_bytes(argv[1]);
    const uint32_t frames = uint32_t(std::strtoul(argv[2], nullptr, 10));
    std::string load, save, out;
    uint32_t from = 0, save_at = 0;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--load") && i + 2 < argc) {
            load = argv[++i];
            from = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(argv[i], "--save-at") && i + 2 < argc) {
            save_at = uint32_t(std::strtoul(argv[++i], nullptr, 10));
            save = argv[++i];
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = argv[++i];
        } else {
            return 2;
        }
    }
    if (rom.empty() || !cyc_load_ines(rom.data(), rom.size())) return 2;
    cyc_power_on(0);
    cyc_run_power_on();
    if (!load.empty()) {
        const std::vector<uint8_t> image = slurp_bytes(load);
        if (!nes_rb_state_load(image.data(), image.size())) return 3;
    }
    for (uint32_t i = from; i < frames; ++i) {
        feed(i);
        cyc_run_frame();
        if (!save.empty() && i + 1 == save_at && !write_image(save)) return 3;
    }
    if (!out.empty() && !write_image(out)) return 3;
    nes_rb_state_invalidate();
    uint32_t d[4];
    size_t size = 0;
    if (!nes_rb_state_digest(d) || !nes_rb_state_image(&size)) return 3;
    std::printf("digests %08x %08x %08x %08x size %zu\n", d[0], d[1], d[2], d[3], size);
    return 0;
}
