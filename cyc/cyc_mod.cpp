#include "cyc/cyc_mod.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_native.h"
#include "cyc/cyc_state.h"
#include "nes/cpu6502.h"
#include "nes/cyc_background.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "nes/hw_prg_guard.h"
#include "nes/hw_services.h"

namespace {

cyc_mod_rom_read_override s_rows[CYC_MOD_ROM_OVERRIDE_MAX];

bool scope_open() { return hw_isolated.active != 0; }

void publish_rows() {
    cyc_mod_rom_read_overrides = cyc_mod_rom_read_overrides_used ? s_rows : nullptr;
    hw_rom_reads_refresh();
}

// Stores a byte of cartridge RAM at index j, keeping RAM views coherent.
void store_cart_ram(u32 j, u8 value, bool disk) {
    const bool watched = disk ? true : (j <= 0x7FFF && hw_code_cart_watch);
    if (watched && 0x800u + j < sizeof hw_code_watch && hw_code_watch[0x800 + j] && hw_cart.ram[j] != value)
        hw_code_write(static_cast<u16>(0x800 + j), value);
    hw_cart.ram[j] = value;
}

bool payload_refused(const void *payload, size_t size) {
    if (scope_open() || hw_cart.mapper == 20 || !payload || !hw_cart.prg_data) return true;
    if (size != static_cast<size_t>(hw_cart.prg_size) + hw_cart.chr_size) return true;
    return hw_cart.chr_size != 0 && !hw_cart.chr_data;
}

void apply_chr_part(const u8 *payload) {
    if (!hw_cart.chr_size) return;
    std::memcpy(hw_cart.chr_data, payload + hw_cart.prg_size, hw_cart.chr_size);
    ppu_state_reloaded();
}

// ---- Background capture ------------------------------------------------------

bool s_background_registered = false;

int save_background(void *buffer, int capacity) {
    if (!cyc_background_enabled) return 0;
    if (capacity < static_cast<int>(CYC_BACKGROUND_BLOCK_SIZE)) return -1;
    u8 *p = static_cast<u8 *>(buffer);
    std::memcpy(p, "BG01", 4);
    std::memcpy(p + 4, cyc_background_pipe, 4);
    for (size_t i = 0; i < 61440; ++i) {
        p[8 + 2 * i] = static_cast<u8>(cyc_background_frame[i]);
        p[9 + 2 * i] = static_cast<u8>(cyc_background_frame[i] >> 8);
    }
    return static_cast<int>(CYC_BACKGROUND_BLOCK_SIZE);
}

bool background_block_valid(const void *data, unsigned length) {
    if (!data || length != CYC_BACKGROUND_BLOCK_SIZE) return false;
    const u8 *p = static_cast<const u8 *>(data);
    if (std::memcmp(p, "BG01", 4) != 0) return false;
    for (int i = 0; i < 4; ++i)
        if (p[4 + i] >= 64) return false;
    for (size_t i = 0; i < 61440; ++i)
        if ((p[8 + 2 * i] | p[9 + 2 * i] << 8) > 511) return false;
    return true;
}

int validate_background(const void *data, unsigned length) {
    if (!cyc_background_enabled || length == 0) return 1;
    return background_block_valid(data, length) ? 1 : 0;
}

int load_background(const void *data, unsigned length) {
    if (!cyc_background_enabled) return 1;
    if (length == 0) {
        cyc_background_complete = 0;
        return 1;
    }
    if (!background_block_valid(data, length)) return 0;
    const u8 *p = static_cast<const u8 *>(data);
    std::memcpy(cyc_background_pipe, p + 4, 4);
    for (size_t i = 0; i < 61440; ++i) cyc_background_frame[i] = static_cast<u16>(p[8 + 2 * i] | p[9 + 2 * i] << 8);
    cyc_background_complete = 1;
    return 1;
}

}  // namespace

// ---- Memory and registers ------------------------------------------------------

bool cyc_mod_peek_ok(u16 address, u8 *out) {
    u8 v = 0;
    const bool ok = cyc_debug_peek(address, &v);
    if (out) *out = ok ? v : 0;
    return ok;
}

u8 cyc_mod_peek(u16 address) {
    u8 v = 0;
    cyc_mod_peek_ok(address, &v);
    return v;
}

bool cyc_mod_poke(u16 address, u8 value) {
    if (address < 0x2000) {
        const u16 i = address & 0x7FF;
        if (hw_code_watch[i] && hw.ram[i] != value) hw_code_write(i, value);
        hw.ram[i] = value;
        return true;
    }
    if (hw_cart.mapper == 20) {
        if (address < 0x6000 || address > 0xDFFF) return false;
        store_cart_ram(address - 0x6000u, value, true);
        return true;
    }
    if (address < 0x6000 || address > 0x7FFF) return false;
    if (!hw_cart.wram_present || hw_cart.wram_size == 0) return false;
    const u32 j = ((address & 0x1FFFu) + hw_cart.wram_bank) % hw_cart.wram_size;
    store_cart_ram(j, value, false);
    return true;
}

bool cyc_mod_chr_poke(u16 ppu_address, u8 value) {
    if (ppu_address > 0x1FFF || scope_open()) return false;
    const unsigned w = ppu_address >> 10;
    if (!hw_cart.chr_writable[w] || !hw_cart.chr_data) return false;
    u32 i;
    if (hw_cart.mapper == 5) {
        i = hw_cart_mmc5_chr_index(ppu_address);
    } else {
        i = (ppu_address & 0x3FFu) | hw_cart.chr_off[w];
        if (hw_cart.chr_is_ram && hw_cart.chr_size) i %= hw_cart.chr_size;
    }
    if (i >= hw_cart.chr_size) return false;
    hw_cart.chr_data[i] = value;
    ppu_state_reloaded();
    return true;
}

bool cyc_mod_ciram_upload(size_t offset, const void *data, size_t length) {
    u64 n = 0;
    u8 *ciram = cyc_ppu_ciram(&n);
    if (!data || scope_open() || offset > n || length > n - offset) return false;
    if (length == 0) return true;
    std::memmove(ciram + offset, data, length);
    ppu_state_reloaded();
    return true;
}

void cyc_mod_regs(cyc_mod_cpu_regs *out) {
    std::memset(out, 0, sizeof *out);
    out->a = cpu.a;
    out->x = cpu.x;
    out->y = cpu.y;
    out->s = cpu.s;
    out->pc = cpu.pc;
    out->p = static_cast<u8>(cpu.n << 7 | cpu.v << 6 | 0x20 | cpu.d << 3 | cpu.i << 2 | cpu.z << 1 | cpu.c);
}

void cyc_mod_set_regs(const cyc_mod_cpu_regs *in) {
    cpu.a = in->a;
    cpu.x = in->x;
    cpu.y = in->y;
    cpu.s = in->s;
    cpu_set_status(in->p);
}

void cyc_mod_set_apu_audio_mute(u8 mask) { apu_set_audio_mute(mask); }

// ---- Read overrides ------------------------------------------------------------

bool cyc_mod_set_rom_read_override(u16 address, u8 value) {
    if (address < 0x8000) return false;
    for (unsigned i = 0; i < cyc_mod_rom_read_overrides_used; ++i)
        if (!s_rows[i].by_offset && s_rows[i].address == address) {
            s_rows[i].value = value;
            return true;
        }
    if (cyc_mod_rom_read_overrides_used >= CYC_MOD_ROM_OVERRIDE_MAX) return false;
    s_rows[cyc_mod_rom_read_overrides_used++] = {address, value, 0, 0, 0};
    publish_rows();
    return true;
}

bool cyc_mod_set_prg_read_override(u32 offset, u8 expected, u8 value) {
    if (hw_cart.prg_data && (offset >= hw_cart.prg_size || hw_cart.prg_data[offset] != expected)) return false;
    for (unsigned i = 0; i < cyc_mod_rom_read_overrides_used; ++i)
        if (s_rows[i].by_offset && s_rows[i].prg_offset == offset) {
            s_rows[i].expected = expected;
            s_rows[i].value = value;
            return true;
        }
    if (cyc_mod_rom_read_overrides_used >= CYC_MOD_ROM_OVERRIDE_MAX) return false;
    s_rows[cyc_mod_rom_read_overrides_used++] = {0, value, expected, 1, offset};
    publish_rows();
    return true;
}

bool cyc_mod_remove_prg_read_override(u32 offset) {
    const unsigned n = cyc_mod_rom_read_overrides_used;
    for (unsigned i = 0; i < n; ++i) {
        if (!s_rows[i].by_offset || s_rows[i].prg_offset != offset) continue;
        std::memmove(s_rows + i, s_rows + i + 1, (n - i - 1) * sizeof s_rows[0]);
        cyc_mod_rom_read_overrides_used = n - 1;
        publish_rows();
        return true;
    }
    return false;
}

void cyc_mod_clear_rom_read_overrides() {
    cyc_mod_rom_read_overrides_used = 0;
    publish_rows();
}

// ---- Cartridge payload -------------------------------------------------------------

size_t cyc_mod_copy_cart_payload(void *out, size_t capacity) {
    if (hw_cart.mapper == 20 || !hw_cart.prg_data) return 0;
    const size_t size = static_cast<size_t>(hw_cart.prg_size) + hw_cart.chr_size;
    if (!out || capacity < size) return size;
    if (hw_cart.chr_size && !hw_cart.chr_data) return size;
    std::memcpy(out, hw_cart.prg_data, hw_cart.prg_size);
    if (hw_cart.chr_size) std::memcpy(static_cast<u8 *>(out) + hw_cart.prg_size, hw_cart.chr_data, hw_cart.chr_size);
    return size;
}

bool cyc_mod_apply_cart_payload(const void *payload, size_t size) {
    if (payload_refused(payload, size)) return false;
    const u8 *p = static_cast<const u8 *>(payload);
    if (std::memcmp(hw_cart.prg_data, p, hw_cart.prg_size) != 0) {
        std::memcpy(hw_cart.prg_data, p, hw_cart.prg_size);
        hw_prg_modified = 1;
        hw_prg_guard_write(false);
    }
    apply_chr_part(p);
    return true;
}

bool cyc_mod_apply_cart_data_payload(const void *payload, size_t size) {
    if (payload_refused(payload, size)) return false;
    const u8 *p = static_cast<const u8 *>(payload);
    bool differs = false;
    for (u32 i = 0; i < hw_cart.prg_size; ++i) {
        if (hw_cart.prg_data[i] == p[i]) continue;
        if (cyc_native_prg_code_byte(i)) return false;
        differs = true;
    }
    if (differs) {
        std::memcpy(hw_cart.prg_data, p, hw_cart.prg_size);
        hw_prg_data_modified = 1;
        hw_rom_reads_refresh();
        hw_prg_guard_write(false);
    }
    apply_chr_part(p);
    return true;
}

bool cyc_mod_apply_cart_payload_guarded(const void *expected, const void *payload, size_t size) {
    if (payload_refused(payload, size) || !expected) return false;
    const u8 *e = static_cast<const u8 *>(expected);
    if (std::memcmp(hw_cart.prg_data, e, hw_cart.prg_size) != 0) return false;
    if (hw_cart.chr_size && std::memcmp(hw_cart.chr_data, e + hw_cart.prg_size, hw_cart.chr_size) != 0) return false;
    if (cyc_mod_apply_cart_data_payload(payload, size)) return true;
    return cyc_mod_apply_cart_payload(payload, size);
}

u8 *cyc_mod_prg_data_rw(size_t *size) {
    if (size) *size = 0;
    if (scope_open() || hw_cart.mapper == 20 || !hw_cart.prg_data) return nullptr;
    hw_prg_modified = 1;
    hw_prg_guard_write(true);
    if (size) *size = hw_cart.prg_size;
    return hw_cart.prg_data;
}

i32 cyc_mod_prg_offset(u16 address) {
    if (address < 0x8000 || hw_cart.mapper == 20) return -1;
    const u32 o = (address & 0xFFFu) | hw_cart.prg_off[(address >> 12) & 7];
    return o < hw_cart.prg_size ? static_cast<i32>(o) : -1;
}

// ---- Background capture ------------------------------------------------------------

void cyc_render_capture_background(bool on) {
    if (on && !s_background_registered) {
        if (!nes_mod_register_savestate_hook("cyc.background", save_background, load_background) ||
            !nes_mod_register_savestate_validator("cyc.background", validate_background)) {
            std::fprintf(stderr, "[cyc presentation] cannot register background state\n");
            std::abort();
        }
        s_background_registered = true;
    }
    cyc_background_enabled = on ? 1 : 0;
    cyc_background_complete = 0;
    std::memset(cyc_background_pipe, 0, sizeof cyc_background_pipe);
    std::memset(cyc_background_frame, 0, sizeof cyc_background_frame);
}

bool cyc_render_background(u32 *argb_out) {
    if (!cyc_background_enabled || !cyc_background_complete || !argb_out) return false;
    for (size_t i = 0; i < 61440; ++i) argb_out[i] = hw_palette_argb[cyc_background_frame[i] & 511];
    return true;
}
