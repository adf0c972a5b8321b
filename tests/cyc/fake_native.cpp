// A stand-in for the translated-code side with settable identity words and
// hook-site answers, for tests of what a translated build does differently
// (no chunks, hook sites or RAM views run). It defines every symbol of the
// build without translated code, so that one is not linked.
#include "tests/cyc/fake_native.h"

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_native_tables.h"

u8 cyc_hooks_armed = 0;
u8 cyc_hook_hit = 0;
i32 cyc_hook_passed = -1;
u64 cyc_ramview_stats[7];

bool cyc_native_has(u16) { return false; }
void cyc_native_run() {}
bool cyc_native_prg_guard_available() { return false; }
bool cyc_hooks_due(u16) { return false; }
void cyc_hooks_fire(u16) {}
void cyc_hooks_frame_end() {}
int cyc_ramview_find(u16) { return -1; }
void cyc_ramview_run(int) {}
void cyc_ramview_interp(u16) {}
void cyc_ramview_frame_end() {}
void cyc_ramview_power_on() {}
void cyc_mod_frame_end() {}

// No program name by default: host-level tests then skip the image identity
// check, which needs a real translated image.
const char *cyc_native_program_name = nullptr;
const char *const cyc_native_display_name = nullptr;
u32 cyc_native_prg_hash = 0;
u32 cyc_native_cart_hash = 0x5EED0001u;
u32 cyc_native_ram_view_count = 0;
const char *cyc_native_mods_target = "0123abcd";
const char *cyc_native_image_sha256 = nullptr;
int cyc_native_prg_code_byte(u32 offset) { return offset < fake_native_code_bytes ? 1 : 0; }

u32 fake_native_code_bytes = 0;
bool fake_native_hooks_valid = true;
int fake_native_suspends = 0;

bool cyc_hooks_validate() { return fake_native_hooks_valid; }
// No hook sites: the control port's hook statistics list none.
const u32 cyc_native_hook_site_count = 0;
void cyc_hooks_stats(int, cyc_hook_stats *out) { *out = cyc_hook_stats{}; }
void cyc_hooks_suspend(bool suspended) { fake_native_suspends += suspended ? 1 : 0; }

void cyc_ramview_revalidate() {}
size_t cyc_ramview_snapshot_size() { return 0; }
void cyc_ramview_snapshot_save(void *) {}
void cyc_ramview_snapshot_restore(const void *) {}

// The translator's feedback logs: nothing to capture without RAM views.
#include "cyc/cyc_ramview.h"
u32 cyc_ramview_count() { return 0; }
void cyc_ramview_capture_start() {}
long cyc_ramview_capture_write(const char *, const char *) { return -1; }
void cyc_ramview_list(FILE *) {}
