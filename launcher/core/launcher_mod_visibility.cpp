// Which mod features and packages the mods screens list: the provider's
// conceal flag hides features marked hidden; the runtime's own settings
// package is never listed.
#include <cstring>

#include "launcher/core/launcher_services.h"

namespace {
constexpr const char *kRuntimeSettingsPackage = "zad.runtime.settings";

bool conceals(const QarnLauncherCModProvider *p) { return p && p->conceal_hidden != 0; }
// Both callbacks are needed, as features are reached by index below the count.
bool can_walk(const QarnLauncherCModProvider *p) { return p && p->feature_count && p->feature_get; }
}  // namespace

bool launcher_mod_feature_concealed(const QarnLauncherCModProvider *provider, const QarnLauncherCModFeature *feature) {
    return feature && feature->hidden && conceals(provider);
}

// A feature not marked hidden is listed whether enabled or not. A hidden one is listed only while
// it is enabled and the provider does not conceal.
bool launcher_mod_feature_listed(const QarnLauncherCModProvider *provider, const QarnLauncherCModFeature *feature) {
    if (!feature || std::strcmp(feature->package_id, kRuntimeSettingsPackage) == 0) return false;
    if (!feature->hidden) return true;
    return !conceals(provider) && feature->enabled;
}

int launcher_mod_listed_feature_count(const QarnLauncherCModProvider *provider) {
    if (!can_walk(provider)) return 0;
    const int n = provider->feature_count(provider->user);
    int listed = 0;
    for (int i = 0; i < n; ++i) {
        QarnLauncherCModFeature f{};
        // An index the provider fails to fill in is skipped, so the result can be lower than the
        // provider's own count.
        if (provider->feature_get(provider->user, i, &f) && launcher_mod_feature_listed(provider, &f)) ++listed;
    }
    return listed;
}

// Answers true unless the provider conceals and the package has features that are all hidden. A
// single visible feature settles it at once.
bool launcher_mod_package_listed(const QarnLauncherCModProvider *provider, const char *package_id) {
    if (!can_walk(provider) || !package_id || !conceals(provider)) return true;
    const int n = provider->feature_count(provider->user);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        QarnLauncherCModFeature f{};
        if (!provider->feature_get(provider->user, i, &f) || std::strcmp(f.package_id, package_id) != 0) continue;
        any = true;
        if (!f.hidden) return true;
    }
    // No feature seen means nothing was hidden, so a package without features stays listed.
    return !any;
}
