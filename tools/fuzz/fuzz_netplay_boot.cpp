// The boot barrier's received blobs: any bytes as a peer's capabilities
// blob, as the host's bootstrap blob (applied by a guest of a two-seat
// session with the contract keys registered), or as an SRAM blob. The first
// byte picks the reader; an accepted blob must have its exact size.
#include <cstddef>
#include <cstdint>

#include "cyc/nes_session_config.h"
#include "net/game/cyc_net.h"
#include "net/game/nes_netplay.h"
#include "net/game/nes_netplay_boot.h"
#include "net/game/nes_netplay_state.h"

namespace {

void guest_state() {
    g_np = nes_netplay_state{};
    g_np.active = 1;
    g_np.slots = 2;
    g_np.local_slot = 1;
    g_np.local_players = 1;
    g_np.input_player = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool registered = [] {
        nes_netplay_register_input_contract();
        return true;
    }();
    (void)registered;
    if (size == 0) return 0;
    const uint8_t which = data[0] % 3;
    ++data;
    --size;
    guest_state();
    if (which == 0) {
        if (accept_caps(data, size) && size != NES_CAPS_SIZE) __builtin_trap();
    } else if (which == 1) {
        if (bootstrap_apply(data, size) && size < NES_BOOT_HEADER_SIZE) __builtin_trap();
        nes_netplay_session_restore();
    } else {
        if (cyc_net_sram_load(data, size) && size != 8) __builtin_trap();  // no cartridge: both sizes 0
    }
    return 0;
}
