// The game's mod operations as thin adapters over the mod runtime's C
// interface, for drivers that run the guest's road on a real catalog.
#pragma once

#include <cstring>

#include "mods/runtime/nes_mod_runtime.h"
#include "net/game/qarn_netplay_host.h"

// Shared by the plan and installed lists, whose runtime functions have the same signature. The
// runtime fills a local array of its own row type, and the fields are then copied over by name, so
// the two row types need not have the same layout.
inline int mod_adapter_rows(int (*source)(nes_mod_row*, int), qnet_lobby_mod_pkg* rows, int max) {
    nes_mod_row got[16];
    std::memset(got, 0, sizeof got);
    // The request is held to the 16 rows of the local array, so a larger max still yields at most
    // 16 rows.
    int n = source(got, max < 16 ? max : 16);
    // A negative answer counts as no rows, and one above 16 is cut to 16, which keeps the loop
    // inside got.
    n = n < 0 ? 0 : n > 16 ? 16 : n;
    for (int i = 0; i < n; ++i) {
        // Clears the members that are not copied below, so no leftovers from the caller's array go
        // along with the row.
        std::memset(&rows[i], 0, sizeof rows[i]);
        // The precision stops reading after size minus one characters, so longer text is cut and
        // the terminator still fits.
        std::snprintf(rows[i].id, sizeof rows[i].id, "%.*s", int(sizeof rows[i].id) - 1, got[i].id);
        std::snprintf(rows[i].ver, sizeof rows[i].ver, "%.*s", int(sizeof rows[i].ver) - 1, got[i].version);
        std::snprintf(rows[i].n, sizeof rows[i].n, "%.*s", int(sizeof rows[i].n) - 1, got[i].name);
        std::snprintf(rows[i].f, sizeof rows[i].f, "%.*s", int(sizeof rows[i].f) - 1, got[i].features);
    }
    return n;
}

// The callbacks ignore their user pointer and keep no state, since the runtime holds the catalog.
// set_cosmetic_allow, first_unapproved and exemptions are not assigned and stay null from the
// memset.
inline qarn_netplay_host_mod_ops runtime_mod_ops() {
    qarn_netplay_host_mod_ops m;
    std::memset(&m, 0, sizeof m);
    m.plan_rows = [](void*, qnet_lobby_mod_pkg* rows, int max) {
        return mod_adapter_rows(nes_mod_runtime_plan_rows_c, rows, max);
    };
    m.installed_rows = [](void*, qnet_lobby_mod_pkg* rows, int max) {
        return mod_adapter_rows(nes_mod_runtime_installed_rows_c, rows, max);
    };
    m.effective_set = [](void*, char* out, size_t size) {
        return (int)nes_mod_runtime_effective_set_c(out, (uint32_t)size);
    };
    m.check_set = [](void*, const char* set, char* reason, size_t size) {
        return nes_mod_runtime_check_set_c(set, reason, (uint32_t)size);
    };
    m.adopt_set = [](void*, const char* set, char* reason, size_t size) {
        return nes_mod_runtime_adopt_set_c(set, reason, (uint32_t)size);
    };
    m.have_package = [](void*, const char* id, const char* ver, char* name, size_t size) {
        char scratch[64];
        // A caller that does not want the name may pass null; the runtime then gets the scratch
        // buffer with the scratch size, and the caller's size is ignored.
        return nes_mod_runtime_have_package_c(id, ver, name ? name : scratch, name ? (uint32_t)size : sizeof scratch);
    };
    m.missing_files = [](void*, const qnet_lobby_mod_pkg* row, char* out, size_t size) {
        nes_mod_runtime_missing_files_c(row->id, out, (uint32_t)size);
    };
    m.export_pkg = [](const char* id, const char* ver, void** blob, uint32_t* len, char* digest, size_t dsize,
                      char* err, size_t esize, void*) {
        return nes_mod_runtime_export_package_c(id, ver, blob, len, digest, (uint32_t)dsize, err, (uint32_t)esize);
    };
    // The blob that export_pkg hands out goes back through the runtime's own free function, not
    // through free or delete.
    m.free_blob = [](void* blob) { nes_mod_runtime_free_blob_c(blob); };
    m.install = [](const void* blob, uint32_t len, const char* digest, char* id, size_t id_size, char* ver,
                   size_t ver_size, char* err, size_t err_size, void*) {
        return nes_mod_runtime_install_blob_c(blob, len, digest, id, (uint32_t)id_size, ver, (uint32_t)ver_size, err,
                                              (uint32_t)err_size);
    };
    return m;
}
