// A machine made of plain buffers behind the machine-view functions, for
// tests of the host services.
#pragma once
#include <cstddef>
#include <vector>
#include "cyc/cyc_machine_view.h"

struct fake_machine {
    u8 ram[2048];
    u8 ciram[4096];
    u64 ciram_size = 2048;
    u8 cart_ram[131072];
    u64 cart_ram_size = 0;
    u8 chr_ram[32768];
    u64 chr_ram_size = 0;
    u8 palette[32];
    u8 oam[256];
    u16 frame_index[61440];
    u32 frame_argb[61440];
    const u32 *present_pixels = nullptr;  // render service answer (256 x 240)
    int present_width = 256;
    u8 pads[2];
    u64 cycles = 0;
    std::vector<u8> nvram[2];
    int nvram_imports = 0;
    // Zapper aim as the machine stores it.
    int zapper_x = -1, zapper_y = -1, zapper_trigger = 0, zapper_calls = 0;
    // Disk system: disk-less unless sides > 0.
    bool fds = false;
    int sides = 0;
    int side = -1;
    u8 fds_audio[48];
    size_t fds_audio_size = 0;
    int press_result = 0;
    cyc_disk_toast toast{};
    const char *toast_text = "";    // the toast's text and detail lines
    const char *toast_detail = "";
    u64 toast_from_ms = 0, toast_until_ms = 0;  // when toast.showing holds
    int action_inits = 0, action_cancels = 0;
};
extern fake_machine fake;
