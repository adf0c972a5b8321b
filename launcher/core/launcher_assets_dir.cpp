// The assets folder lookup: "<base>/assets" when it is a folder, else the
// base. The last base and its result are cached for the screens' per-frame
// lookups.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "launcher/core/launcher_services.h"

namespace {
std::string g_cached_base;
std::string g_cached_result;
bool g_cached = false;

std::string resolve(const char *base) {
    std::string trimmed(base);
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    if (trimmed.size() + 8 < 4096) {
        const std::string assets = trimmed + "/assets";
        struct stat st{};
        if (stat(assets.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return assets;
    }
    return trimmed;
}
}  // namespace

size_t launcher_assets_dir_resolve(const char *base, char *out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    out[0] = '\0';
    if (!base || !*base) return 0;
    if (!(g_cached && g_cached_base == base)) {
        if (std::strlen(base) > 4095) return 0;
        g_cached_result = resolve(base);
        g_cached_base = base;
        g_cached = true;
    }
    if (g_cached_result.size() >= out_size) return 0;
    std::memcpy(out, g_cached_result.c_str(), g_cached_result.size() + 1);
    return g_cached_result.size();
}
