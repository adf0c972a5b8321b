// The mod engine interface: side-effect-free reads and coherent writes of
// the game's memory, the CPU registers, program-ROM read overrides, the
// cartridge payload, the APU mute mask, background capture, and isolated
// scopes and calls of the game's own subroutines.
#pragma once
#include <cstddef>

#include "nes/cyc_mod_hooks.h"
#include "nes/nes_types.h"

// Registers as mods see them: p has bit 5 set and bit 4 clear on reading.
struct cyc_mod_cpu_regs {
    u8 a, x, y, s;
    u8 p;
    u8 reserved;
    u16 pc;
};
static_assert(sizeof(cyc_mod_cpu_regs) == 8);

constexpr unsigned CYC_MOD_ROM_OVERRIDE_MAX = 64;

// Memory and registers.
u8 cyc_mod_peek(u16 address);
bool cyc_mod_peek_ok(u16 address, u8 *out);
bool cyc_mod_poke(u16 address, u8 value);
bool cyc_mod_chr_poke(u16 ppu_address, u8 value);
bool cyc_mod_ciram_upload(size_t offset, const void *data, size_t length);
void cyc_mod_regs(cyc_mod_cpu_regs *out);
void cyc_mod_set_regs(const cyc_mod_cpu_regs *in);
void cyc_mod_set_apu_audio_mute(u8 mask);

// Program-ROM read overrides (64 rows, the earlier row wins).
bool cyc_mod_set_rom_read_override(u16 address, u8 value);
bool cyc_mod_set_prg_read_override(u32 offset, u8 expected, u8 value);
bool cyc_mod_remove_prg_read_override(u32 offset);
void cyc_mod_clear_rom_read_overrides();

// The cartridge payload: the PRG image followed by the CHR image.
size_t cyc_mod_copy_cart_payload(void *out, size_t capacity);
bool cyc_mod_apply_cart_payload(const void *payload, size_t size);
bool cyc_mod_apply_cart_data_payload(const void *payload, size_t size);
bool cyc_mod_apply_cart_payload_guarded(const void *expected, const void *payload, size_t size);
u8 *cyc_mod_prg_data_rw(size_t *size);
i32 cyc_mod_prg_offset(u16 address);

// Background capture, saved as the mod block "cyc.background".
constexpr size_t CYC_BACKGROUND_BLOCK_SIZE = 122888;
void cyc_render_capture_background(bool on);
bool cyc_render_background(u32 *argb_out);

// ---- Isolated scopes and calls ------------------------------------------------

struct cyc_mod_call_stats {
    u64 scopes;
    u64 calls;
    u64 failed;
    u64 cycles;
};

struct cyc_mod_isolated_job {
    u16 start;
    const u8 *expected;
    u64 length;
};

constexpr u64 CYC_MOD_DEFAULT_CALL_BUDGET = 2000000;

bool cyc_mod_isolate_begin();
void cyc_mod_isolate_end();
bool cyc_mod_isolated();
bool cyc_mod_call(u16 pc, cyc_mod_cpu_regs *regs);
bool cyc_mod_call_commit(u16 pc, cyc_mod_cpu_regs *regs);
bool cyc_mod_call_commit_hooked(u16 pc, cyc_mod_cpu_regs *regs);
void cyc_mod_allow_isolated_hooks(bool allow);
void cyc_mod_set_call_budget(u64 cycles);
bool cyc_mod_set_apu_write_hook(void (*hook)(u16 address, u8 value, u64 isolated_cycles));
bool cyc_mod_isolated_job_ready(const cyc_mod_isolated_job *jobs, size_t count, u64 cycles);
void cyc_mod_isolated_job_resume(u64 cycles, u16 address, u16 resume_pc);
void cyc_mod_stats(cyc_mod_call_stats *out);
