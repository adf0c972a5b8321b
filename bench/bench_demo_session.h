// The demo cartridge as the translated-against-interpreted benchmark runs
// it: NTSC, powered on, sound produced at 48 kHz and drained every frame.
// Shared by bench_translated and bench_frame_cost so both measure the same
// work.
#pragma once
#include <fstream>
#include <iterator>
#include <vector>

#include "cyc/cyc_run.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"

// Loads the image at `path` and powers the machine on with translated code
// on (`native`) or off. Returns false when the file cannot be read or the
// image does not load.
inline bool demo_power_on(const char *path, bool native) {
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> image{std::istreambuf_iterator<char>(in), {}};
    if (image.empty() || !cyc_load_ines(image.data(), image.size())) return false;
    cyc_set_region(0);
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_run_native = native ? 1 : 0;
    cyc_audio_enable(48000);
    return true;
}

// Runs one frame and drains its samples.
inline void demo_frame() {
    static i16 samples[4096];
    cyc_run_frame();
    while (cyc_audio_read(samples, 4096)) {
    }
}
