// Stand-in for the launcher's mods and netplay screens until they are built:
// their views draw nothing, the script's "netplay:" steps are not understood,
// and the PLAY-time preparation record is never queued. The mods commit and
// the path text conversion are the real ones.
#include "launcher/screens/launcher_screens.h"

namespace qui {

int np_debug_lan_command(LauncherModel *, const char *) { return -1; }

bool mod_commit_launch(LauncherModel *m) {
    const QarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->commit) return true;
    return p->commit(p->user, launcher_model_effective_rom_path(m)) != 0;
}

std::string launcher_directory_utf8_bytes(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace qui
