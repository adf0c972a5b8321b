// Fuzz target for the netplay settings profile's appliers: the input is the
// body of a session text ("timing", "vw" and "vl2" lines, or anything else),
// applied through the real session settings registry on the program's
// offline netplay seam, then restored. Whatever was applied, restore must
// leave nothing sealed or locked, forget the command-line groups and bring
// back the profile from before; a refused text must leave nothing sealed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cyc/nes_session_config.h"
#include "mods/game/vl2_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    nes_netplay_session_restore();
    const vl2_net_profile before = vl2_net_current();
    if (size > 0 && data[0] == '!') vl2_net_note_option("--weapon-cycle");
    const std::string text = "nes-session/1\n" + std::string(reinterpret_cast<const char *>(data), size);
    char error[256];
    const int applied = nes_netplay_session_apply(text.c_str(), error, sizeof error);
    if (!applied && vl2_net_sealed()) std::abort();
    char described[1024];
    nes_netplay_session_describe(described, sizeof described);
    nes_netplay_session_describe_offer(described, sizeof described);
    nes_netplay_session_restore();
    if (vl2_net_sealed() || vl2_net_locked() || vl2_net_cli() != 0) std::abort();
    const vl2_net_profile after = vl2_net_current();
    if (std::memcmp(&before, &after, sizeof before) != 0) std::abort();
    return 0;
}
