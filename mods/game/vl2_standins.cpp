// Stand-ins for the game mods not built yet (the charged shot and the
// widescreen diagnostics). Each answers as its mod does while off: site
// callbacks let the routine run (0), features report off, the state is
// zeros. Each later mod removes its part.
#include "mods/game/vl2_standins.h"

#include <cstdio>
#include <cstring>

void vl2_charge_dispatch() {}
void vl2_charge_after_run() {}
void vl2_charge_frame_end() {}
void vl2_charge_reset_seat(int) {}
int vl2_charge_counter_for(int) { return 0; }
int vl2_charge_counter() { return 0; }
void vl2_charge_cancel() {}
void vl2_charge_configure(int) {
    g_bp.charge = 0;
    g_bp.charge_sounds = 0;
    g_bp.charge_flash = 0;
}
int vl2_charge_object_begin() { return 0; }
void vl2_charge_sprites_done() {}
int vl2_charge_hit_scale() { return 0; }
int vl2_charge_hit_enemy() { return 0; }
int vl2_charge_hit_boss() { return 0; }
int vl2_charge_hit_restore() { return 0; }
int vl2_charge_kind(int) { return 0; }
int vl2_charge_extra(int, int) { return 0; }
size_t vl2_charge_json(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    const int n = std::snprintf(buffer, size, "\"charge\":{\"on\":%d}", g_bp.charge);
    return n < 0 ? 0 : static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}
int vl2_charge_state_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_BP_CHARGE_STATE) return -1;
    std::memset(buffer, 0, VL2_BP_CHARGE_STATE);
    return VL2_BP_CHARGE_STATE;
}
int vl2_charge_state_set(const void *data, size_t length) { return data && length == VL2_BP_CHARGE_STATE; }
void vl2_charge_reset() {}
void vl2_charge_register() {}
