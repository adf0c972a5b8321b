// Stand-ins for the game mods not built yet (the widescreen diagnostics).
// Each answers as its mod does while off. Each later mod removes its part.
#include "mods/game/vl2_standins.h"

void vl2_ws_diag_tcp_setup() {}
void vl2_ws_diag_audit(bool) {}
void vl2_ws_diag_frame_end() {}
