// Stand-in for the launcher's peripherals and setup area until it is built:
// pak, memory-card and host-card inspections find nothing to do.
#include "launcher/core/launcher_model_internal.h"

void lm_inspect_tpak(LauncherModel *, int) {}
void lm_probe_memcard(LauncherModel *, int) {}
void lm_inspect_host_card(LauncherModel *, int) {}
