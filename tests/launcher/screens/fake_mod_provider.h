// The one fake mod provider of the launcher tests: features with options of
// every kind (choices included), resources of every kind, diagnostics and
// package metadata, and installed packages with their versions and
// package-level options, each held as the record the provider hands out.
// Calls are logged ("enable pkg/id 0", "set_option pkg/id/opt=value",
// "set_path pkg/id/res=path", "quick pkg/id 1", "install path",
// "package_enable pkg 1", "select pkg version", "remove pkg version",
// "package_option pkg/opt=value", "commit path"); any feature, option,
// resource or package can be made to refuse with a text, which the error
// slot then reports. table() fills every slot; tests null the slots a
// case lacks.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "mods/runtime/qarn_launcher_mod_provider.h"

struct FakeModProvider {
    struct Option {
        QarnLauncherCModOption record{};
        std::vector<QarnLauncherCModChoice> choices;
        std::string refusal;  // non-empty: set_option refuses with it
    };
    struct Resource {
        QarnLauncherCModResource record{};
        std::string refusal;  // non-empty: set_path refuses with it
    };
    struct Feature {
        QarnLauncherCModFeature record{};
        std::vector<Option> options;
        std::vector<Resource> resources;
        std::vector<QarnLauncherCModDiagnostic> diagnostics;
        std::string refusal;  // non-empty: enable and disable refuse with it
        bool get_fails = false;
    };

    struct Package {
        QarnLauncherCModPackage record{};
        std::vector<std::string> versions;  // installed, in provider order
        std::vector<Option> options;
        std::string refusal;  // non-empty: enable, select and remove refuse with it
    };

    // Deques: references from add() and package() stay valid as more come.
    std::deque<Feature> features;
    std::deque<Package> packages;
    std::vector<std::string> log;
    std::string error_text;
    bool install_ok = true;
    int installs = 0;

    // A feature of the package (named as its id unless given).
    Feature &add(const char *package_id, const char *id, const char *name = nullptr, const char *group = "");
    Option &option(Feature &f, const char *id, uint32_t kind, const char *value, const char *label = nullptr);
    Resource &resource(Feature &f, const char *id, const char *label, bool required, const char *kind = "");
    Feature *find(const char *package_id, const char *id);
    // An installed package (named as its id unless given) whose selected
    // version is the first of versions; removable.
    Package &package(const char *id, std::vector<std::string> versions, const char *name = nullptr,
                     const char *author = "");
    Option &package_option(Package &p, const char *id, uint32_t kind, const char *value, const char *label,
                           const char *group = "", const char *description = "");
    Package *find_package(const char *id);
    int commits = 0;
    // All slots filled; package_extension ".veviza".
    QarnLauncherCModProvider table();
    // Log lines that begin with prefix.
    std::vector<std::string> calls(const char *prefix) const;
};

template <size_t N>
inline void fake_put(char (&field)[N], const char *text) {
    std::strncpy(field, text ? text : "", N - 1);
    field[N - 1] = '\0';
}
