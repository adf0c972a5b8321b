// The registry of mod text options that hold file paths: at most 128
// entries in registration order, keyed by provider, package, feature and
// option id. Every stored id and text is terminated and within its bounds.
#include <cstring>
#include <vector>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"

namespace {

constexpr size_t kMaxEntries = 128;
// An id of 95 characters and its terminator fill the array exactly, so the copies made at
// registration never cut an id short.
constexpr size_t kIdLimit = 96;  // ids of 96 characters or more are refused

struct ModTextPathEntry {
    // Compared by address, never by content, so two providers with the same callbacks still have
    // separate entries.
    const QarnLauncherCModProvider *provider;
    char package_id[kIdLimit];
    char feature_id[kIdLimit];
    char option_id[kIdLimit];
    QarnLauncherCModTextPath path;
};

// Erasing shifts later entries and adding may move them all, so a pointer from find holds only
// until the next change.
std::vector<ModTextPathEntry> g_entries;

// Null counts as an empty id. Only the feature id may be empty, for an option that belongs to the
// package itself.
bool id_ok(const char *id, bool may_be_empty) {
    if (!id) return may_be_empty;
    const size_t n = std::strlen(id);
    return (may_be_empty || n > 0) && n < kIdLimit;
}

bool keys_ok(const QarnLauncherCModProvider *provider, const char *package_id, const char *feature_id,
             const char *option_id) {
    return provider && id_ok(package_id, false) && id_ok(feature_id, true) && id_ok(option_id, false);
}

// Looks no further than size bytes, so an unterminated array is detected without reading past its
// end.
bool terminated(const char *text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// The count is checked before the loop because it bounds the index. An empty label or no patterns
// at all is accepted; an empty pattern within the count is not.
bool description_ok(const QarnLauncherCModTextPath &d) {
    if (!terminated(d.label, sizeof d.label) || d.pattern_count < 0 || d.pattern_count > 8) return false;
    for (int i = 0; i < d.pattern_count; ++i)
        if (!terminated(d.patterns[i], sizeof d.patterns[i]) || d.patterns[i][0] == '\0') return false;
    return true;
}

// A null and an empty feature id name the same entry. Callers run keys_ok first, since the other
// ids are compared without a null check.
ModTextPathEntry *find(const QarnLauncherCModProvider *provider, const char *package_id, const char *feature_id,
                       const char *option_id) {
    const char *feature = feature_id ? feature_id : "";
    for (ModTextPathEntry &e : g_entries)
        if (e.provider == provider && std::strcmp(e.package_id, package_id) == 0 &&
            std::strcmp(e.feature_id, feature) == 0 && std::strcmp(e.option_id, option_id) == 0)
            return &e;
    return nullptr;
}

}  // namespace

int qarn_launcher_register_mod_text_path_v1(const QarnLauncherCModProvider *provider, const char *package_id,
                                            const char *feature_id, const char *option_id,
                                            const QarnLauncherCModTextPath *path) {
    if (!keys_ok(provider, package_id, feature_id, option_id)) return 0;
    ModTextPathEntry *existing = find(provider, package_id, feature_id, option_id);
    // A null path removes the entry, and succeeds even when there was none.
    if (!path) {
        if (existing) g_entries.erase(g_entries.begin() + (existing - g_entries.data()));
        return 1;
    }
    if (!description_ok(*path)) return 0;
    if (existing) {
        existing->path = *path;
        return 1;
    }
    // Tested only for new keys, so a full registry still takes replacements and removals.
    if (g_entries.size() >= kMaxEntries) return 0;
    ModTextPathEntry e{};
    e.provider = provider;
    safe_copy(e.package_id, package_id);
    safe_copy(e.feature_id, feature_id);
    safe_copy(e.option_id, option_id);
    e.path = *path;
    g_entries.push_back(e);
    return 1;
}

int qarn_launcher_get_mod_text_path_v1(const QarnLauncherCModProvider *provider, const char *package_id,
                                       const char *feature_id, const char *option_id, QarnLauncherCModTextPath *out) {
    // Cleared before any check, so a caller that ignores a 0 answer reads zeros rather than old
    // data.
    if (out) std::memset(out, 0, sizeof *out);
    if (!keys_ok(provider, package_id, feature_id, option_id)) return 0;
    const ModTextPathEntry *e = find(provider, package_id, feature_id, option_id);
    if (!e) return 0;
    // out may be null when the caller only asks whether the entry exists.
    if (out) *out = e->path;
    return 1;
}

void qarn_launcher_unregister_mod_text_paths(const QarnLauncherCModProvider *provider) {
    std::erase_if(g_entries, [provider](const ModTextPathEntry &e) { return e.provider == provider; });
}

// Passes a value to the provider without consulting the registry. Here the feature id must not be
// null: an empty one selects the package's set_option. Values of 128 characters or more, a missing
// callback and a refusal all give 0.
int launcher_mod_text_path_set(const QarnLauncherCModProvider *provider, const char *package_id,
                               const char *feature_id, const char *option_id, const char *value) {
    if (!provider || !package_id || !feature_id || !option_id || !value || std::strlen(value) >= 128) return 0;
    if (*feature_id) {
        return provider->feature_set_option &&
                       provider->feature_set_option(provider->user, package_id, feature_id, option_id, value) != 0
                   ? 1
                   : 0;
    }
    return provider->set_option && provider->set_option(provider->user, package_id, option_id, value) != 0 ? 1 : 0;
}
