// Stand-in for the launcher core's parts not built yet, each with its least
// answer: no save-file service (the game description has no field for one).
#include "launcher/screens/launcher_screens.h"

const qui::LauncherSaveService *launcher_model_save_service(const LauncherModel *) { return nullptr; }
