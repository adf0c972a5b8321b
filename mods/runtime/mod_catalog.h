// The installed packages on disk: the catalog scan, installation of .veviza
// archives and the resolution of files inside a package.
#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mods/runtime/mod_runtime.h"

namespace ZUVUdoz {

// Rebuilds runtime.catalog from <mods_root>/packages/<id>/<version>/. A
// version folder whose manifest cannot be read, or names another id or
// version than its folders, is left out and recorded in
// runtime.load_failures. False with "cannot create mods directory: " or
// "cannot scan mods directory: " and the system's text when the folders
// themselves cannot be made or listed.
bool scan(Runtime &runtime, std::string *error);

// Installs a .veviza archive into the packages folder (the catalog is not
// touched; callers scan afterwards). With `replace` an installed copy of the
// same id and version is swapped out whole.
bool install_archive(Runtime &runtime, const std::filesystem::path &archive, std::string &package_id,
                     std::string &version, std::string *error, bool replace);

// What an install does with an id and version that already has a folder, and
// which packages it takes at all.
struct InstallRules {
  enum class Existing {
    refuse,          // "<id> <version> is already installed"
    replace,         // the installed copy is swapped out whole
    replace_leftover // refuse, except a real folder without a manifest
                     // (one the scan skips), which is replaced
  };
  Existing existing = Existing::refuse;
  // When given, only a package whose (id, version) is listed is installed;
  // the manifest read from the staged copy decides.
  const std::set<std::pair<std::string, std::string>> *wanted = nullptr;
};

bool install_archive(Runtime &runtime, const std::filesystem::path &archive, std::string &package_id,
                     std::string &version, std::string *error, const InstallRules &rules);

// The regular files below a package version's folder, sorted by path
// compared component by component ("a/x" before "a-b"). Symbolic links are
// skipped, to files and folders alike, so nothing outside the package is
// read. False with the system's text when the walk fails.
bool package_files(const std::filesystem::path &folder, std::vector<std::filesystem::path> &files,
                   std::string &message);

// Resolves `relative` inside the package folder, refusing links and paths
// that leave the package. `what` names the kind of file in messages.
bool package_file_path(const Package &package, const std::string &relative, std::filesystem::path &out,
                       std::string *error, const std::string &what);

// A symbolic link, or a path whose status cannot be read (a missing path
// included), counts as a link.
bool path_is_link(const std::filesystem::path &path);

// Image re-targeting is not used by this game: accepts any path.
bool mod_runtime_retarget_image(const std::filesystem::path &image, std::string *error);

} // namespace ZUVUdoz

extern "C" int nes_mod_runtime_retarget_c(const char *image_path);
