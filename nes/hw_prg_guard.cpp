/*
 * Tells callers whether results computed from the program ROM are still current. A reset copies
 * the image and records its address and length, and every reset, load or reported write moves the
 * epoch on. An untracked write withdraws the guarantee until the next load or reset.
 */
#include "nes/hw_prg_guard.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "nes/hw_cart.h"
#include "nes/hw_machine.h"

u8 hw_prg_modified = 0;
u64 hw_prg_guard_epoch = 0;
u8 hw_prg_hash_valid = 0;

namespace {
u8 *prg_guard_reference = nullptr;
u64 prg_guard_reference_len = 0;
u8 prg_guard_untracked = 0;
u8 prg_guard_exhausted = 0;
const u8 *prg_guard_loaded = nullptr;
u64 prg_guard_loaded_len = 0;

void advance() {
    // The epoch sticks at its maximum instead of wrapping, since a reused number could make a
    // stale checksum look current.
    if (hw_prg_guard_epoch == UINT64_MAX)
        prg_guard_exhausted = 1;
    else
        ++hw_prg_guard_epoch;
}
}  // namespace

void hw_prg_guard_write(bool untracked) {
    if (untracked) prg_guard_untracked = 1;
    advance();
}

void hw_prg_guard_load() {
    prg_guard_untracked = 0;
    advance();
}

void hw_prg_guard_reset(const u8 *prg, u64 len) {
    delete[] prg_guard_reference;
    prg_guard_reference = nullptr;
    prg_guard_reference_len = 0;
    if (prg && len) {
        // If the allocation fails, the reference stays null with length 0, but tracking still
        // works.
        prg_guard_reference = new (std::nothrow) u8[len];
        if (prg_guard_reference) {
            std::memcpy(prg_guard_reference, prg, len);
            prg_guard_reference_len = len;
        }
    }
    prg_guard_loaded = prg;
    prg_guard_loaded_len = len;
    prg_guard_untracked = 0;
    prg_guard_exhausted = 0;
    hw_prg_modified = 0;
    hw_prg_data_modified = 0;
    hw_prg_hash_valid = 0;
    advance();
}

bool hw_prg_guard_tracked(const u8 *prg, u64 len) {
    return prg && prg == prg_guard_loaded && len == prg_guard_loaded_len && !prg_guard_untracked &&
           !prg_guard_exhausted;
}

const u8 *hw_prg_guard_reference(u64 *len) {
    if (len) *len = prg_guard_reference_len;
    return prg_guard_reference;
}

u8 *hw_prg_guard_image(u64 *len) {
    if (len) *len = hw_cart.prg_size;
    // Epoch 0 means that nothing has been loaded yet.
    if (hw_prg_guard_epoch == 0 || prg_guard_untracked || prg_guard_exhausted) return nullptr;
    u16 m = hw_cart.mapper;
    if (m != 0 && m != 1 && m != 4 && m != 66) return nullptr;
    return hw_cart.prg_data;
}
