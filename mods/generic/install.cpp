// The archive install; see install.h. The staging folder is named by the
// system clock in nanoseconds and used only when this call created it; the
// clean-up removes it only while it is a real folder inside the mods folder.
#include "mods/generic/install.h"

#include <chrono>
#include <system_error>
#include <vector>

#include "mods/generic/initialize.h"
#include "mods/generic/manifest.h"
#include "mods/generic/qmod.h"
#include "mods/generic/selection.h"
#include "mods/generic/validate.h"
#include "mods/runtime/runtime.h"
#include "platform/plat_dir.h"

namespace fs = std::filesystem;

namespace QarnMod {
namespace {

bool is_link(const fs::path &path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

fs::path staging_path(const fs::path &mods_root) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return mods_root / (".staging-" + std::to_string(static_cast<unsigned long long>(ns)));
}

struct Staging {
  fs::path mods_root;
  fs::path path;
  // Also runs after a failed allocation, so the removal itself allocates
  // nothing; when even the containment check cannot allocate, the check made
  // before the folder was created stands.
  void remove() const {
    if (is_link(path)) return;
    bool contained = true;
    try {
      contained = inside(mods_root, path);
    } catch (...) {
    }
    std::error_code ec;
    if (contained) plat_remove_tree(path.c_str(), ec); // nothing more can be done about a failure
  }
};

// The archive's entries, or false with the text of the step that refused it.
bool read_archive(const fs::path &archive, std::vector<std::uint8_t> &bytes,
                  std::vector<qarn::mods::ZipEntry> &entries, std::string &error) {
  if (archive.extension() != ".qmod") {
    error = "Qarn mod archives must use the .qmod extension";
    return false;
  }
  if (!read_file(archive, bytes, &error) || !parse_zip_impl(bytes, entries, &error)) return false;
  for (const auto &e : entries)
    if (e.name == "manifest.toml" && !e.directory) return true;
  error = "archive has no root manifest.toml";
  return false;
}

// Moves the extracted package into the catalog; false with the text.
bool publish(const Staging &staging, const Package &pkg, std::string &error) {
  const fs::path catalog = staging.mods_root / "packages";
  const fs::path parent = catalog / pkg.id;
  const fs::path destination = parent / pkg.version;
  if (is_link(catalog) || is_link(parent) || !inside(catalog, destination)) {
    error = "package destination escapes the catalog";
    return false;
  }
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(destination, ec);
  if (ec && status.type() != fs::file_type::not_found)
    throw fs::filesystem_error("cannot query the installed package", destination, ec);
  if (status.type() != fs::file_type::not_found) {
    error = pkg.id + " " + pkg.version + " is already installed";
    return false;
  }
  fs::create_directories(parent, ec);
  if (!ec) fs::rename(staging.path, destination, ec);
  if (ec) {
    error = "cannot publish installed package: " + ec.message();
    return false;
  }
  return true;
}

} // namespace

bool install_archive(Runtime &rt, const fs::path &archive, std::string &id, std::string &version,
                     std::string &error) {
  std::vector<std::uint8_t> bytes;
  std::vector<qarn::mods::ZipEntry> entries;
  if (!read_archive(archive, bytes, entries, error)) return false;
  const Staging staging{rt.mods_root, staging_path(rt.mods_root)};
  std::error_code ec;
  if (!inside(rt.mods_root, staging.path) || !fs::create_directory(staging.path, ec) || ec) {
    error = "cannot create a private staging directory";
    return false;
  }
  Package pkg;
  std::string text;
  bool ok = false;
  try {
    ok = extract_zip_impl(bytes, entries, staging.path, &text) &&
         read_manifest(staging.path / "manifest.toml", pkg, &text) && publish(staging, pkg, text);
  } catch (...) {
    staging.remove();
    throw;
  }
  if (!ok) {
    staging.remove();
    error = text;
    return false;
  }
  id = pkg.id;
  version = pkg.version;
  return true;
}

} // namespace QarnMod

extern "C" {

int internal_mod_install_archive(const char *path) {
  QarnMod::Runtime &rt = QarnMod::state();
  if (!rt.target_verified || !path) return 0;
  std::string id, version;
  if (!QarnMod::install_archive(rt, QarnMod::utf8_path(path), id, version, rt.last_error)) return 0;
  if (!QarnMod::scan(rt, &rt.last_error)) return 0;
  rt.selections[id].version = version;
  rt.validation = QarnMod::validate(rt);
  rt.last_error.clear();
  return 1;
}

int qmod_install(qmod_handle runtime, const char *path) {
  return QarnMod::guarded_entry(runtime, [&] { return internal_mod_install_archive(path); });
}

} // extern "C"
