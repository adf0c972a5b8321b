// Names of the ICE link states, for status lines.
#include "net/services/qnet_ice.h"

const char* qnet_ice_state_name(int state) {
    static const char* const names[] = {"idle", "gathering", "connecting", "connected", "completed", "failed"};
    return state >= 0 && state <= 5 ? names[state] : "unknown";
}
