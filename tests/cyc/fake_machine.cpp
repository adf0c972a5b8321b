#include "tests/cyc/fake_machine.h"

#include <cstdio>
#include <cstring>

fake_machine fake;

u8 *cyc_cpu_ram() { return fake.ram; }
const void *cyc_cart_ram(u64 *size) {
    *size = fake.cart_ram_size;
    return fake.cart_ram_size ? fake.cart_ram : nullptr;
}
u8 *cyc_ppu_ciram(u64 *size) {
    *size = fake.ciram_size;
    return fake.ciram;
}
const void *cyc_ppu_palette() { return fake.palette; }
const void *cyc_ppu_oam() { return fake.oam; }
u8 *cyc_chr_ram(u64 *size) {
    *size = fake.chr_ram_size;
    return fake.chr_ram_size ? fake.chr_ram : nullptr;
}
const u16 *cyc_frame_index() { return fake.frame_index; }
void cyc_set_controller(int port, u8 buttons) { fake.pads[port & 1] = buttons; }

size_t cyc_nvram_size(unsigned slot) { return slot < 2 ? fake.nvram[slot].size() : 0; }
int cyc_nvram_export(unsigned slot, u8 *out, size_t size) {
    if (slot >= 2 || size != fake.nvram[slot].size()) return 0;
    if (size) std::memcpy(out, fake.nvram[slot].data(), size);
    return 1;
}
int cyc_nvram_import(unsigned slot, const u8 *in, size_t size) {
    if (slot >= 2 || size != fake.nvram[slot].size()) return 0;
    if (size) std::memcpy(fake.nvram[slot].data(), in, size);
    ++fake.nvram_imports;
    return 1;
}

const u32 *cyc_render_present(i32 *width_out, i32 *height_out) {
    *width_out = fake.present_width;
    *height_out = 240;
    return fake.present_pixels;
}

u64 cyc_cycle_count() { return fake.cycles; }
u32 cyc_ring_frame = 0;
double cyc_frame_seconds() { return 0.016639267339780495; }
void cyc_set_zapper(unsigned x, unsigned y, u8 trigger) {
    const bool on = x < 256 && y < 240;
    fake.zapper_x = on ? static_cast<int>(x) : -1;
    fake.zapper_y = on ? static_cast<int>(y) : -1;
    fake.zapper_trigger = trigger;
    ++fake.zapper_calls;
}

bool cyc_is_fds() { return fake.fds; }
int cyc_fds_side_count() { return fake.sides; }
int cyc_fds_side() { return fake.side; }
int cyc_fds_eject() {
    if (fake.side < 0) return 0;
    fake.side = -1;
    return 1;
}
int cyc_fds_insert(int side) {
    if (fake.side >= 0 || side < 0 || side >= fake.sides) return 0;
    fake.side = side;
    return 1;
}
int cyc_fds_motor_on() { return 0; }
int cyc_fds_writing() { return 0; }
int cyc_fds_hle_loading() { return 0; }
size_t cyc_fds_audio_state(u8 *out) {
    std::memcpy(out, fake.fds_audio, fake.fds_audio_size);
    return fake.fds_audio_size;
}
void cyc_disk_action_init(cyc_disk_action *action, const cyc_disk_action_callbacks *) {
    std::memset(action, 0, sizeof *action);
    action->side = -1;
    action->target = -1;
    ++fake.action_inits;
}
int cyc_disk_action_press(cyc_disk_action *, u64) { return fake.press_result; }
int cyc_disk_action_frame(cyc_disk_action *, u64) { return 0; }
int cyc_disk_action_choose(cyc_disk_action *, u64, int) { return 0; }
void cyc_disk_action_cancel(cyc_disk_action *) { ++fake.action_cancels; }
int cyc_disk_action_toast(const cyc_disk_action *, u64 now_ms, cyc_disk_toast *out) {
    *out = fake.toast;
    out->showing = now_ms >= fake.toast_from_ms && now_ms < fake.toast_until_ms ? 1 : 0;
    return fake.toast.side || fake.toast.pending_side;
}
void cyc_disk_toast_text(const cyc_disk_toast *, const char *, char *text, size_t text_size, char *detail,
                         size_t detail_size) {
    std::snprintf(text, text_size, "%s", fake.toast_text);
    std::snprintf(detail, detail_size, "%s", fake.toast_detail);
}
