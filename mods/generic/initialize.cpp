// Initialisation, the catalog scan and the selection-file reader; see
// initialize.h. A link is a symbolic link; a path whose status cannot be
// read does not count as one.
#include "mods/generic/initialize.h"

#include <system_error>
#include <vector>

#include "mods/generic/manifest.h"
#include "mods/generic/qmod.h"
#include "mods/generic/selection.h"
#include "mods/generic/validate.h"
#include "platform/plat_dir.h"

namespace fs = std::filesystem;

namespace QarnMod {
namespace {

bool is_link(const fs::path &path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// Upper-case digits are refused, so one digest has exactly one accepted spelling and can be
// compared as text.
bool lower_hex64(const std::string &text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Returns false in every case, so that a caller can set the text and leave in one statement.
bool fail_with(std::string *message, std::string text) {
  if (message) *message = std::move(text);
  return false;
}

// The folder's entries in listing order, or false with the scan's text.
bool list(const fs::path &dir, std::vector<fs::path> &entries, std::string *message) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!plat_dir_names(dir.c_str(), names, ec)) return fail_with(message, "cannot scan mods directory: " + ec.message());
  for (const std::string &name : names) entries.push_back(dir / name);
  return true;
}

// One version folder: skipped (true) without a regular manifest.
bool scan_version(Runtime &rt, const fs::path &package_dir, const fs::path &version_dir, std::string *message) {
  const fs::path manifest = version_dir / "manifest.toml";
  // The link test has to come first, because is_regular_file follows links and would accept a
  // linked manifest.
  if (is_link(manifest)) return fail_with(message, "manifest cannot be a link");
  std::error_code ec;
  // A status error also reads as "not regular" here, so such a folder is skipped and does not end
  // the scan.
  if (!fs::is_regular_file(manifest, ec)) return true;
  Package pkg;
  if (!read_manifest(manifest, pkg, message)) return false;
  if (package_dir.filename().string() != pkg.id || version_dir.filename().string() != pkg.version)
    return fail_with(message, "package directory does not match manifest: " + manifest.string());
  pkg.root = version_dir;
  const std::string id = pkg.id, version = pkg.version;
  // Both folder names were just found equal to the id and version, so two folders of one catalog
  // cannot fill the same slot.
  rt.packages[id][version] = std::move(pkg);
  return true;
}

bool scan_package(Runtime &rt, const fs::path &package_dir, std::string *message) {
  std::vector<fs::path> versions;
  if (!list(package_dir, versions, message)) return false;
  for (const auto &version_dir : versions) {
    // A link ends the scan with an error, while a plain file beside the version folders is merely
    // skipped. The link test comes first because is_directory follows links.
    if (is_link(version_dir)) return fail_with(message, "package versions cannot be links");
    std::error_code ec;
    if (!fs::is_directory(version_dir, ec)) continue;
    if (!scan_version(rt, package_dir, version_dir, message)) return false;
  }
  return true;
}

// The reader's position: the current table and the remembered ids.
struct SelectionReader {
  enum Table { kNone, kPackage, kFeature, kValues, kResource };
  explicit SelectionReader(Runtime &runtime) : rt(runtime) {}
  Runtime &rt;
  Table table = kNone;
  std::string package, feature, resource;
  // These flags, not the strings, say whether an id was given in the current table. The strings
  // keep their old text after a header, so they must not be used before the matching flag is
  // tested.
  bool have_package = false, have_feature = false, have_resource = false;

  void header(Table t) {
    table = t;
    have_package = have_feature = have_resource = false;
  }

  // Both lookups create a missing entry, so merely naming an id in the file leaves an entry in the
  // selections.
  PackageSelection &package_entry() { return rt.selections[package]; }
  FeatureSelection &feature_entry() { return package_entry().features[feature]; }

  void remember_package(const std::string &id) {
    package = id;
    have_package = true;
    // Called only for that side effect: a package table with nothing but an id still gets its
    // entry.
    package_entry();
  }

  void remember_feature(const std::string &id) {
    feature = id;
    have_feature = true;
    // When a table gives the feature before its package, there is no place for the entry yet. It
    // is created later, by the first accepted line that calls feature_entry.
    if (have_package) feature_entry();
  }

  // The first feature of the selected package owning a resource `id`.
  void find_resource_feature(const std::string &id) {
    const Package *pkg = selected_package(rt, package);
    // Features are tried in the package's order. remember_feature sets have_feature, which ends
    // this outer loop, while the break leaves only the inner one. Without a selected package the
    // loop never runs and have_feature stays false.
    for (std::size_t i = 0; pkg && !have_feature && i < pkg->features.size(); ++i)
      for (const auto &r : pkg->resources)
        if (r.feature == pkg->features[i].id && r.id == id) {
          remember_feature(r.feature);
          break;
        }
  }

  void value(const std::string &key, const std::string &text) {
    std::string s;
    bool b = false;
    switch (table) {
    case kNone: break;
    case kPackage:
      // The order of lines matters: a version line above the id line is skipped, since no entry is
      // known to take it.
      if (key == "id" && parse_string(text, s)) remember_package(s);
      else if (key == "version" && have_package && parse_string(text, s)) package_entry().version = s;
      break;
    case kFeature:
      if (key == "package_id" && parse_string(text, s)) remember_package(s);
      else if (key == "id" && parse_string(text, s)) remember_feature(s);
      else if (key == "enabled" && have_package && have_feature && parse_bool(text, b)) {
        feature_entry().enabled = b;
        // Marks the state as an explicit choice, so that it can be told from a default written in
        // later.
        feature_entry().enabled_set = true;
      }
      break;
    case kValues:
      // Any key is accepted here, unlike in the other tables, but only with a string value. A
      // repeated key replaces the earlier value.
      if (have_package && have_feature && parse_string(text, s)) feature_entry().values[key] = s;
      break;
    case kResource:
      if (key == "package_id" && parse_string(text, s)) remember_package(s);
      else if (key == "feature_id" && parse_string(text, s)) remember_feature(s);
      else if (key == "id" && parse_string(text, s)) {
        resource = s;
        have_resource = true;
        // If no owner is found, no resource entry is made, and a following path line is skipped
        // too unless a feature_id line comes before it.
        if (have_package && !have_feature) find_resource_feature(s);
        // The bare subscript creates the entry with an empty path, which the path line then fills.
        if (have_package && have_feature) feature_entry().resources[s];
      } else if (key == "path" && have_package && have_feature && have_resource && parse_string(text, s)) {
        feature_entry().resources[resource] = s;
      }
      break;
    }
  }

  void line(const std::string &raw) {
    const std::string text = trim(strip_comment(raw));
    if (text.empty()) return;
    if (text == "[[package]]") return header(kPackage);
    if (text == "[[feature]]") return header(kFeature);
    if (text == "[[resource]]") return header(kResource);
    if (text == "[feature.values]") {
      // This does not go through header(), which would clear the flags: the values belong to the
      // [[feature]] table above, so its package and feature must stay remembered.
      table = kValues;
      return;
    }
    // The first "=" splits the line, so later ones stay in the value: path = "a=b" gives the key
    // path and the text "a=b" in its quotes.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return;
    value(trim(text.substr(0, eq)), trim(text.substr(eq + 1)));
  }
};

} // namespace

bool scan(Runtime &rt, std::string *message) {
  rt.packages.clear();
  std::error_code ec;
  fs::create_directories(rt.mods_root, ec);
  if (ec) return fail_with(message, "cannot create mods root: " + ec.message());
  const fs::path catalog = rt.mods_root / "packages";
  // Tested before the catalog is created or listed, so that no package is read through a link that
  // leads elsewhere.
  if (is_link(catalog) || !inside(rt.mods_root, catalog))
    return fail_with(message, "package catalog must be inside the mods directory");
  fs::create_directories(catalog, ec);
  if (ec) return fail_with(message, "cannot create mods directory: " + ec.message());
  std::vector<fs::path> packages;
  if (!list(catalog, packages, message)) return false;
  for (const auto &package_dir : packages) {
    if (is_link(package_dir)) return fail_with(message, "package directories cannot be links");
    if (!fs::is_directory(package_dir, ec)) continue;
    if (!scan_package(rt, package_dir, message)) return false;
  }
  return true;
}

void read_selection_text(Runtime &runtime, const std::string &text) {
  SelectionReader reader(runtime);
  std::size_t start = 0;
  // With "a\nb" (size 3) the lines start at 0 and 2, then start becomes 4 and the loop ends. A
  // text that ends in a newline yields one last empty line, which line() ignores.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    reader.line(text.substr(start, end - start));
    start = end + 1;
  }
}

bool mod_runtime_initialize(const fs::path &mods_root, const std::string &game_id, const std::string &rom_sha256,
                            std::string *message) {
  Runtime &rt = state();
  internal_mod_runtime_deactivate();
  Runtime fresh;
  // Only these two members are carried over. Assigning a fresh Runtime resets all the rest, so a
  // field added to the struct later is cleared without a change here.
  fresh.plugins = std::move(rt.plugins);
  fresh.reset_callbacks = std::move(rt.reset_callbacks);
  rt = std::move(fresh);
  rt.mods_root = mods_root;
  rt.game_id = game_id;
  rt.rom_sha256 = rom_sha256;
  // Copies last_error to the caller, so last_error must be set before this is called.
  auto fail = [&] {
    if (message) *message = rt.last_error;
    return false;
  };
  if (game_id.empty() || !lower_hex64(rom_sha256)) {
    rt.last_error = "Invalid mod target identity";
    return fail();
  }
  // The scan has to come before the selection file is read: a resource without a feature id is
  // matched against the packages found here.
  if (!scan(rt, &rt.last_error)) return fail();
  const fs::path file = mods_root / "state.toml";
  std::error_code ec;
  // A missing file is not an error, and the selections then stay empty. A file that exists but
  // cannot be read does fail.
  if (fs::exists(file, ec)) {
    std::vector<std::uint8_t> bytes;
    if (!read_file(file, bytes, nullptr)) {
      rt.last_error = "cannot read mod state";
      return fail();
    }
    read_selection_text(rt, std::string(bytes.begin(), bytes.end()));
  }
  // Validation needs both the catalog and the selections, so it follows the two steps that fill
  // them.
  rt.validation = validate(rt);
  // Set only once every step has succeeded. internal_mod_install_archive does nothing and returns
  // 0 while this is false.
  rt.target_verified = true;
  rt.last_error.clear();
  return true;
}

} // namespace QarnMod

extern "C" {

int internal_mod_runtime_initialize_c(const char *mods_root, const char *game_id, const char *rom_sha256) {
  // A null folder means "mods" relative to the working directory. A null game id or hash becomes
  // an empty string, which the target check refuses. The local message is dropped, as the reason
  // also stays in last_error.
  const std::filesystem::path root = mods_root ? QarnMod::utf8_path(mods_root) : std::filesystem::path("mods");
  std::string message;
  return QarnMod::mod_runtime_initialize(root, game_id ? game_id : "", rom_sha256 ? rom_sha256 : "", &message) ? 1
                                                                                                                  : 0;
}

int qmod_initialize(qmod_handle runtime, const char *mods_root, const char *game_id, const char *rom_sha256) {
  return QarnMod::guarded_entry(runtime,
                                [&] { return internal_mod_runtime_initialize_c(mods_root, game_id, rom_sha256); });
}

} // extern "C"
