// The whole machine as the runtime sees it: picture, memories, identity,
// console profile, pads, audio, and the machine-state hashes and dumps.
#pragma once
#include <cstdio>

#include "nes/nes_types.h"

struct cyc_zapper_info {
    u32 port;
    i32 x;
    i32 y;
    u8 trigger;
    u8 light;
};

const u16 *cyc_frame_index();
const u32 *cyc_frame_argb();
u8 *cyc_ppu_ciram(u64 *size);
const void *cyc_ppu_palette();
const void *cyc_ppu_oam();
u8 *cyc_chr_ram(u64 *size);
u32 cyc_prg_hash();
// CRC-32 of the live program ROM (0 without one). Computed once per guard
// generation of the loaded image, afresh while the guard cannot follow writes.
u32 cyc_prg_crc32();
void cyc_set_console(int console);
int cyc_console();
const char *cyc_console_name(int console);
void cyc_set_controller(int port, u8 buttons);
bool cyc_audio_enable(int rate);
size_t cyc_audio_read(i16 *out, size_t count);
bool cyc_set_audio_synthesis(int mode);
void cyc_zapper_state(cyc_zapper_info *out);
u64 cyc_mem_state_hash();
void cyc_mem_state_dump(FILE *out);
u64 cyc_hw_state_hash();
void cyc_hw_state_dump(FILE *out);
