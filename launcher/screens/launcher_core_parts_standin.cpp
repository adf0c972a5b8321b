// Stand-in for the launcher core's parts not built yet, each with its least
// answer: no pak ports, no save-file service (the description has no field
// for one), pad-source syncing, pad names and the ZAD launch preparation do
// nothing, no mod import waits, and no moderation list is read.
#include "launcher/screens/launcher_screens.h"

int launcher_model_pak_ports(const LauncherModel *, int *, int) { return 0; }
const qui::LauncherSaveService *launcher_model_save_service(const LauncherModel *) { return nullptr; }
void launcher_binds_sync_zad_pad_sources(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_hydrate_snes_pad_names(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_prepare_zad_launch(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_model_start_pending_mod_import(LauncherModel *) {}
void qarn_moderation_load(const char *) {}
