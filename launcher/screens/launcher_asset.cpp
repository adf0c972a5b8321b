// Asset names to paths: "assets/..." names land in the assets folder, other
// names in the folder that contains it; absolute names pass through with
// '/' separators. The assets folder is the host's (resolved to its inner
// "assets" folder when it has one) or, without one, the executable's folder.
#include <SDL.h>

#include <algorithm>

#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

namespace {

bool is_absolute(const std::string &name) {
    if (!name.empty() && name[0] == '/') return true;
    const unsigned char c = name.size() > 2 ? static_cast<unsigned char>(name[0]) : 0;
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':' && name[2] == '/';
}

std::string executable_folder() {
    char *base = SDL_GetBasePath();
    std::string dir = base ? base : "";
    SDL_free(base);
    std::replace(dir.begin(), dir.end(), '\\', '/');
    return dir;
}

}  // namespace

std::string asset(const char *name_in) {
    std::string name = name_in ? name_in : "";
    std::replace(name.begin(), name.end(), '\\', '/');
    if (is_absolute(name)) return name;
    if (s_assets_directory.empty()) {
        std::string dir = executable_folder();
        if (!dir.empty() && !name.empty() && dir.back() != '/') dir += '/';
        return dir + name;
    }
    char resolved[4096];
    if (launcher_assets_dir_resolve(s_assets_directory.c_str(), resolved, sizeof resolved) == 0) return name;
    const std::filesystem::path dir = std::filesystem::u8path(resolved);
    static const std::string kPrefix = "assets/";
    const std::filesystem::path joined = name.compare(0, kPrefix.size(), kPrefix) == 0
                                             ? dir / std::filesystem::u8path(name.substr(kPrefix.size()))
                                             : dir.parent_path() / std::filesystem::u8path(name);
    return launcher_directory_utf8_bytes(joined);
}

const char *boxart_image(const char *given) { return given && *given ? given : "assets/img/boxart.tga"; }

}  // namespace qui
