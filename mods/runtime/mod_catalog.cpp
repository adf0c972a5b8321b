#include "mods/runtime/mod_catalog.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "mods/runtime/mod_manifest.h"
#include "mods/runtime/runtime.h"

namespace fs = std::filesystem;

namespace ZUVUdoz {
namespace {

bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The type of a listed entry, following a link to what it leads to; false
// when it cannot be told.
bool is_folder(const fs::directory_entry &entry) {
  std::error_code ec;
  return entry.is_directory(ec) && !ec;
}

// Lists one folder level; false with the system's text when the folder cannot
// be opened or an entry cannot be read.
bool list_folder(const fs::path &folder, std::vector<fs::directory_entry> &out, std::string &message) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    message = ec.message();
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(*it);
  }
  if (ec) {
    message = ec.message();
    return false;
  }
  return true;
}

// Whether the scan would read a package from this version folder.
bool scan_reads(const fs::path &folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "manifest.toml", ec) && !ec;
}

} // namespace

bool path_is_link(const fs::path &path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return true;
  return st.type() == fs::file_type::symlink || st.type() == fs::file_type::not_found ||
         st.type() == fs::file_type::none;
}

bool scan(Runtime &runtime, std::string *error) {
  runtime.catalog.clear();
  runtime.load_failures.clear();
  runtime.package_digests.clear();
  const fs::path packages = runtime.mods_root / "packages";
  std::error_code ec;
  fs::create_directories(packages, ec);
  if (ec) return fail(error, "cannot create mods directory: " + ec.message());

  std::vector<fs::directory_entry> ids;
  std::string message;
  if (!list_folder(packages, ids, message)) return fail(error, "cannot scan mods directory: " + message);
  for (const auto &id_entry : ids) {
    if (!is_folder(id_entry)) continue;
    std::vector<fs::directory_entry> versions;
    if (!list_folder(id_entry.path(), versions, message)) return fail(error, "cannot scan mods directory: " + message);
    for (const auto &version_entry : versions) {
      if (!is_folder(version_entry)) continue;
      const fs::path manifest = version_entry.path() / "manifest.toml";
      if (!fs::is_regular_file(manifest, ec) || ec) continue;
      // A broken package folder is left out; the others still load.
      const std::string relative = (fs::path("packages") / id_entry.path().filename() /
                                    version_entry.path().filename() / "manifest.toml")
                                       .generic_string();
      Package package;
      std::string reason;
      if (!read_manifest(manifest, package, &reason)) {
        runtime.load_failures.push_back({relative, reason});
        continue;
      }
      if (id_entry.path().filename().string() != package.id ||
          version_entry.path().filename().string() != package.version) {
        runtime.load_failures.push_back({relative, "package directory does not match manifest"});
        continue;
      }
      package.directory = version_entry.path();
      auto &versions_of_id = runtime.catalog[package.id];
      versions_of_id.emplace(package.version, std::move(package)); // the first one stays
    }
  }
  return true;
}

bool install_archive(Runtime &runtime, const fs::path &archive, std::string &package_id, std::string &version,
                     std::string *error, bool replace) {
  InstallRules rules;
  rules.existing = replace ? InstallRules::Existing::replace : InstallRules::Existing::refuse;
  return install_archive(runtime, archive, package_id, version, error, rules);
}

bool install_archive(Runtime &runtime, const fs::path &archive, std::string &package_id, std::string &version,
                     std::string *error, const InstallRules &rules) {
  if (archive.extension() != ".veviza") return fail(error, "NES mod archives must use the .veviza extension");
  std::vector<std::uint8_t> bytes;
  if (!read_file(archive, bytes, error)) return false;
  std::vector<qarn::mods::ZipEntry> entries;
  if (!qarn::mods::parse_zip(bytes, entries, error)) return false;
  bool has_manifest = false;
  for (const auto &e : entries) has_manifest |= !e.directory && e.name == "manifest.toml";
  if (!has_manifest) return fail(error, "archive has no root manifest.toml");

  const auto stamp = std::to_string(static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count()));
  const fs::path staging = runtime.mods_root / (".staging-" + stamp);
  std::error_code ignored;
  auto drop_staging = [&] { fs::remove_all(staging, ignored); };

  if (!qarn::mods::extract_zip(bytes, entries, staging, error)) {
    drop_staging();
    return false;
  }
  Package package;
  if (!read_manifest(staging / "manifest.toml", package, error)) {
    drop_staging();
    return false;
  }

  if (rules.wanted && !rules.wanted->count({package.id, package.version})) {
    drop_staging();
    return fail(error, package.id + " " + package.version + " was not asked for");
  }

  const fs::path parent = runtime.mods_root / "packages" / package.id;
  const fs::path target = parent / package.version;
  const fs::path replaced = runtime.mods_root / (".replaced-" + stamp);
  bool moved_old = false;
  std::error_code ec;
  const fs::file_status existing = fs::symlink_status(target, ec);
  // Anything at the target, a dangling link or an unreadable entry included.
  const bool occupied = existing.type() != fs::file_type::not_found;
  if (occupied) {
    const bool replace = rules.existing == InstallRules::Existing::replace ||
                         (rules.existing == InstallRules::Existing::replace_leftover &&
                          existing.type() == fs::file_type::directory && !scan_reads(target));
    if (!replace) {
      drop_staging();
      return fail(error, package.id + " " + package.version + " is already installed");
    }
    fs::rename(target, replaced, ec);
    if (ec) {
      drop_staging();
      return fail(error, "cannot replace the installed package: " + ec.message());
    }
    moved_old = true;
  }

  fs::create_directories(parent, ec);
  if (!ec) fs::rename(staging, target, ec);
  if (ec) {
    drop_staging();
    if (moved_old) fs::rename(replaced, target, ignored);
    return fail(error, "cannot publish installed package: " + ec.message());
  }
  if (moved_old) fs::remove_all(replaced, ignored);
  package_id = package.id;
  version = package.version;
  return true;
}

bool package_file_path(const Package &package, const std::string &relative, fs::path &out, std::string *error,
                       const std::string &what) {
  if (!package_relative_path(relative)) return fail(error, what + " path must be relative to its package");
  fs::path path = package.directory;
  if (path_is_link(path)) return fail(error, what + " root is missing or is a link");
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    const std::string comp =
        relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!comp.empty()) {
      path /= comp;
      if (path_is_link(path)) return fail(error, what + " is missing or is a link: " + relative);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  out = path;
  return true;
}

bool package_files(const fs::path &folder, std::vector<fs::path> &files, std::string &message) {
  files.clear();
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::file_type type = it->symlink_status(ec).type();
    if (ec) break;
    bool keep = type == fs::file_type::regular;
    if (type == fs::file_type::unknown) { // the listing could not tell: ask the file itself
      std::error_code follow_ec;
      keep = fs::is_regular_file(fs::status(it->path(), follow_ec)) && !follow_ec;
    }
    if (keep) files.push_back(it->path());
  }
  if (ec) {
    message = ec.message();
    files.clear();
    return false;
  }
  std::sort(files.begin(), files.end()); // path order compares component by component
  return true;
}

bool mod_runtime_retarget_image(const fs::path &, std::string *) { return true; }

} // namespace ZUVUdoz

extern "C" int nes_mod_runtime_retarget_c(const char *image_path) {
  const fs::path path = image_path ? fs::path(image_path) : fs::path();
  return ZUVUdoz::mod_runtime_retarget_image(path, nullptr) ? 1 : 0;
}
