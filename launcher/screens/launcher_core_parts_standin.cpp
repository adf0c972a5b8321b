// Stand-in for the launcher core's parts not built yet, each with its least
// answer: no save-file service (the game description has no field for one)
// and no moderation list is read.
#include "launcher/screens/launcher_screens.h"

const qui::LauncherSaveService *launcher_model_save_service(const LauncherModel *) { return nullptr; }
void qarn_moderation_load(const char *) {}
