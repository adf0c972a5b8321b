// The function-entry plugins of the game mods and the hook-site engine: the
// registry, the validation against the declared sites, the firing of the
// plugins at a site and the per-site statistics. Sites are known by their
// address (a bit map); the idle-loop waits ask it while hooks are armed.
#include "cyc/cyc_hooks.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cyc/cyc_native.h"
#include "cyc/cyc_native_tables.h"
#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/hw_known_dumps.h"
#include "nes/hw_services.h"
#include "nes/hw_wait.h"

u8 cyc_hooks_armed = 0;
u8 cyc_hook_hit = 0;
i32 cyc_hook_passed = -1;

namespace {
nes_mod_function_hook_entry registry[NES_MOD_FUNCTION_HOOKS_MAX];
int registry_count = 0;
int active_count = 0;
void (*listener)() = nullptr;
u64 entry_hits = 0;

struct SiteRecord {
    int attached[CYC_HOOKS_PER_SITE];
    int attached_count;
    i32 frame_calls;
    i32 frame_handled;
    u64 calls;
    u64 handled;
    u64 mismatches;
};

std::vector<SiteRecord> sites;
u8 pc_map[65536 / 8];
u64 total_calls = 0, total_handled = 0, total_mismatches = 0;
bool validated = false;
bool suspended = false;

int find(const char *name) {
    for (int i = 0; i < registry_count; ++i)
        if (std::strcmp(registry[i].name, name) == 0) return i;
    return -1;
}

void notify() {
    if (listener) listener();
}

bool site_at(u16 pc) { return (pc_map[pc >> 3] >> (pc & 7)) & 1; }

// The idle-loop waits' question while hooks are armed: a loop that holds a
// declared site is run pass by pass, so the site fires on every pass.
bool armed_site_at(u16 pc) { return cyc_hooks_armed && site_at(pc); }

void rearm() {
    const bool armed = validated && !suspended && cyc_native_hook_site_count > 0 && active_count > 0;
    cyc_hooks_armed = armed ? 1 : 0;
    hw_wait_hook_site = armed ? armed_site_at : nullptr;
    if (!armed) cyc_hook_passed = -1;
}

// Whether the code at a site still has the bytes it was translated from.
bool site_content_matches(const cyc_native_hook_site &row) {
    const unsigned n = row.byte_count;
    if (n > 16) return false;
    if (n == 0) return true;
    u8 bytes[16];
    for (unsigned k = 0; k < n; ++k)
        if (!cyc_debug_peek(static_cast<u16>(row.address + k), &bytes[k])) return false;
    return nes_crc32(bytes, n) == row.crc;
}
}  // namespace

// ------------------------------------------------------------ registry

int nes_mod_register_function_entry_plugin(const char *name, u16 pc, nes_mod_function_hook_fn callback) {
    if (!name || !*name || !callback) return 0;
    const int i = find(name);
    if (i >= 0) return registry[i].pc == pc && registry[i].callback == callback ? 1 : 0;
    if (registry_count >= NES_MOD_FUNCTION_HOOKS_MAX) return 0;
    registry[registry_count++] = {name, pc, 0, callback};
    return 1;
}

int nes_mod_set_function_hook_enabled(const char *name, int enabled) {
    if (!name) return 0;
    const int i = find(name);
    if (i < 0) return 0;
    const i32 want = enabled ? 1 : 0;
    if (registry[i].enabled == want) return 1;
    registry[i].enabled = want;
    active_count += want ? 1 : -1;
    notify();
    return 1;
}

int nes_mod_function_hook_count() { return registry_count; }

int nes_mod_function_hook_at(int i, const char **name, u16 *pc, int *enabled, nes_mod_function_hook_fn *cb) {
    if (i < 0 || i >= registry_count) return 0;
    if (name) *name = registry[i].name;
    if (pc) *pc = registry[i].pc;
    if (enabled) *enabled = registry[i].enabled;
    if (cb) *cb = registry[i].callback;
    return 1;
}

int nes_mod_function_hooks_active() { return active_count; }

void nes_mod_function_hooks_set_listener(void (*fn)()) { listener = fn; }

void nes_mod_disable_all_function_hooks() {
    for (int i = 0; i < registry_count; ++i) registry[i].enabled = 0;
    active_count = 0;
    notify();
}

int nes_mod_function_hook_enabled(const char *name) {
    const int i = name ? find(name) : -1;
    return i >= 0 ? registry[i].enabled : 0;
}

int nes_mod_function_entry(u16 pc) {
    if (active_count == 0) return 0;
    for (int i = 0; i < registry_count; ++i) {
        if (registry[i].enabled && registry[i].pc == pc && registry[i].callback(pc)) {
            ++entry_hits;
            return 1;
        }
    }
    return 0;
}

u64 nes_mod_function_hook_hits() { return entry_hits; }

// ------------------------------------------------------------ engine

bool cyc_hooks_validate() {
    const u32 n = cyc_native_hook_site_count;
    sites.assign(n, SiteRecord{});
    std::memset(pc_map, 0, sizeof pc_map);
    total_calls = total_handled = total_mismatches = 0;
    for (u32 s = 0; s < n; ++s) {
        const u16 a = cyc_native_hook_sites[s].address;
        pc_map[a >> 3] |= static_cast<u8>(1u << (a & 7));
    }
    bool ok = true;
    for (int j = 0; j < registry_count; ++j) {
        const nes_mod_function_hook_entry &p = registry[j];
        bool attached = false;
        for (u32 s = 0; s < n; ++s) {
            const cyc_native_hook_site &row = cyc_native_hook_sites[s];
            if (row.name) {
                if (std::strcmp(row.name, p.name) != 0) continue;
                if (row.address != p.pc) {
                    std::fprintf(stderr, "[cyc hooks] plugin %s registered at $%04X, but game.toml declares that site at $%04X\n",
                                 p.name, p.pc, row.address);
                    ok = false;
                    continue;
                }
            } else if (row.address != p.pc) {
                continue;
            }
            SiteRecord &rec = sites[s];
            if (rec.attached_count >= CYC_HOOKS_PER_SITE) {
                std::fprintf(stderr, "[cyc hooks] more than %d plugins at site %s $%04X\n", CYC_HOOKS_PER_SITE,
                             row.name ? row.name : "", row.address);
                ok = false;
                continue;
            }
            rec.attached[rec.attached_count++] = j;
            attached = true;
        }
        if (!attached) {
            std::fprintf(stderr,
                         "[cyc hooks] plugin %s registered at $%04X: this program declares no such "
                         "[[mod_function_hook]] site (game.toml)\n",
                         p.name ? p.name : "?", p.pc);
            ok = false;
        }
    }
    validated = ok;
    listener = rearm;
    rearm();
    return ok;
}

bool cyc_hooks_due(u16 pc) {
    if (!site_at(pc)) return false;
    if (static_cast<i32>(pc) == cyc_hook_passed) return false;
    return !(cpu.nmi_pending || cpu.irq_pending || cpu.reset_pending);
}

void cyc_hooks_fire(u16 pc) {
    const u32 n = static_cast<u32>(sites.size());
    for (u32 s = 0; s < n; ++s) {
        const cyc_native_hook_site &row = cyc_native_hook_sites[s];
        SiteRecord &rec = sites[s];
        if (row.address != pc || rec.attached_count == 0) continue;
        if (!site_content_matches(row)) {
            ++rec.mismatches;
            ++total_mismatches;
            continue;
        }
        for (int k = 0; k < rec.attached_count; ++k) {
            const nes_mod_function_hook_entry &p = registry[rec.attached[k]];
            if (!p.enabled || !p.callback) continue;
            ++rec.calls;
            ++rec.frame_calls;
            ++total_calls;
            if (p.callback(pc)) {
                ++rec.handled;
                ++rec.frame_handled;
                ++total_handled;
                // Return from the routine as its RTS would, spending no cycles.
                u8 lo = 0, hi = 0;
                const u8 *ram = cyc_cpu_ram();
                lo = ram[0x100 | static_cast<u8>(cpu.s + 1)];
                hi = ram[0x100 | static_cast<u8>(cpu.s + 2)];
                cpu.pc = static_cast<u16>((lo | hi << 8) + 1);
                cpu.s = static_cast<u8>(cpu.s + 2);
                if (cyc_cpu_rts_observer) cyc_cpu_rts_observer();
                return;
            }
            if (cpu.pc != pc) return;
        }
    }
}

void cyc_hooks_suspend(bool on) {
    suspended = on;
    rearm();
}

void cyc_hooks_frame_end() {
    for (SiteRecord &r : sites) r.frame_calls = r.frame_handled = 0;
}

void cyc_hooks_stats(int index, cyc_hook_stats *out) {
    if (!out) return;
    *out = {};
    if (index < 0) {
        *out = {total_calls, total_handled, total_mismatches};
    } else if (static_cast<size_t>(index) < sites.size()) {
        *out = {sites[index].calls, sites[index].handled, sites[index].mismatches};
    }
}

void cyc_hooks_reset_for_test() {
    registry_count = 0;
    active_count = 0;
    listener = nullptr;
    entry_hits = 0;
    sites.clear();
    validated = false;
    suspended = false;
    rearm();
}
