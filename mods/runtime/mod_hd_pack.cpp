#include "mods/runtime/mod_hd_pack.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <sstream>

#include "mods/runtime/mod_catalog.h"
#include "mods/runtime/mod_manifest.h"
#include "mods/runtime/runtime.h"
#include "mods/runtime/sha1.h"

namespace fs = std::filesystem;

namespace ZUVUdoz {
namespace {

const char *const kWalkRefused = "Mesen pack has links, unsupported files or too many directory entries";

bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool fail(std::string &error, std::string message) {
  error = std::move(message);
  return false;
}

bool hex_digits(const std::string &text, std::size_t count) {
  if (text.size() != count) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// A package whose folder is `root`, for resolving files with the package rules.
Package rooted_at(const fs::path &root) {
  Package package;
  package.directory = root;
  return package;
}

// Staging folder names: the system clock's count, bumped so that two imports
// of one process never share a name.
std::string staging_ticks() {
  static long long last = 0;
  long long now = static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
  if (now <= last) now = last + 1;
  last = now;
  return std::to_string(now);
}

// Removes a folder with everything in it when the scope ends.
struct RemoveOnExit {
  fs::path path;
  ~RemoveOnExit() {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Copies one file to a new path, creating its folders; never overwrites.
bool copy_new(const fs::path &from, const fs::path &to, std::error_code &ec) {
  fs::create_directories(to.parent_path(), ec);
  if (ec) return false;
  fs::copy_file(from, to, fs::copy_options::none, ec);
  return !ec;
}

// The import of the player's download, steps b to f: key, discovery, copy
// and publication. On success `imported` is the published import.
bool import_download(const Runtime &runtime, const HdPack &pack, const std::string &chosen,
                     ImportedHdPack &imported, std::string &error) {
  fs::path source = fs::path(chosen);
  if (source.filename() == "hires.txt") source = source.parent_path();
  std::error_code ec;
  source = fs::absolute(source, ec);
  if (!ec && !source.has_filename() && source != source.root_path()) source = source.parent_path(); // "dir/"
  if (ec || source.empty() || source == source.root_path()) return fail(error, "Select one Mesen pack download");

  const fs::path imports = runtime.mods_root / "imports";
  fs::create_directories(imports, ec);
  std::error_code link_ec;
  if (ec || hd_path_is_link(imports, link_ec)) return fail(error, "Cannot create private Mesen imports directory");
  const fs::path staging = imports / (".importing-" + staging_ticks());
  if (!fs::create_directory(staging, ec) || ec) return fail(error, "Cannot create Mesen import staging");
  RemoveOnExit cleanup{staging};

  MesenBudget budget;
  std::vector<fs::path> packs, notices;
  std::string key;
  if (fs::is_directory(source, ec)) {
    std::vector<fs::path> files;
    if (!mesen_files(source, files, error)) return false;
    std::string listing;
    for (const auto &file : files) {
      std::vector<std::uint8_t> bytes;
      if (!read_file(file, bytes, &error)) return false;
      listing += file.lexically_relative(source).generic_string() + ":" + sha1_hex(bytes);
      listing.push_back('\0');
    }
    key = sha1_hex(listing);
    if (cached_mesen(runtime, key, imported, nullptr)) return true;
    if (!discover_mesen(source, staging, budget, 0, packs, notices, error)) return false;
  } else {
    std::vector<std::uint8_t> bytes;
    if (!read_file(source, bytes, &error)) return false;
    key = sha1_hex(bytes);
    if (cached_mesen(runtime, key, imported, nullptr)) return true;
    const fs::path input = staging / "input";
    if (!extract_mesen_zip(bytes, input, budget, error)) return false;
    if (!discover_mesen(input, staging, budget, 1, packs, notices, error)) return false;
  }
  if (packs.empty()) return fail(error, "No Mesen HD pack found in this download");
  if (packs.size() > 1) return fail(error, "Download contains multiple HD packs; select the desired inner pack ZIP");

  ImportedHdPack found;
  if (!mesen_metadata(packs.front(), found, &error)) return false;
  if (!verify_mesen_artwork(runtime, pack, found, error)) return false;
  const fs::path ready = staging / "ready";
  fs::create_directories(ready / "pack", ec);
  if (ec) return fail(error, "Cannot prepare imported Mesen assets");
  std::vector<fs::path> files;
  if (!mesen_files(packs.front(), files, error)) return false;
  for (const auto &file : files)
    if (!copy_new(file, ready / "pack" / file.lexically_relative(packs.front()), ec))
      return fail(error, "Cannot copy imported Mesen assets: " + ec.message());
  fs::create_directory(ready / "notices", ec);
  for (std::size_t i = 0; !ec && i < notices.size(); ++i)
    copy_new(notices[i], ready / "notices" / (std::to_string(i) + "-" + notices[i].filename().string()), ec);
  if (ec) return fail(error, "Cannot preserve Mesen creator notices: " + ec.message());
  fs::rename(ready, imports / key, ec);
  if (ec) return fail(error, "Cannot publish private Mesen import: " + ec.message());
  return cached_mesen(runtime, key, imported, &error);
}

} // namespace

std::map<std::string, const VEVIzaHdArtworkProvider *> &registered_hd_artwork_providers() {
  static std::map<std::string, const VEVIzaHdArtworkProvider *> providers;
  return providers;
}

bool hd_path_is_link(const fs::path &path, std::error_code &ec) {
  const fs::file_status status = fs::symlink_status(path, ec);
  return ec || status.type() == fs::file_type::symlink;
}

bool hd_asset_path(const Package &package, const std::string &relative, fs::path &out, std::string *error) {
  return package_file_path(package, relative, out, error, "HD pack asset");
}

std::string hd_source_cache_key(const Package &package, const HdPack &pack) {
  return "hd-source:" + package.version + ":" + external_rom_key(package.id, pack.feature, pack.resource_id);
}

bool cached_mesen(const Runtime &runtime, const std::string &key, ImportedHdPack &out, std::string *error) {
  if (!hex_digits(key, 40)) return fail(error, "Invalid Mesen import key");
  fs::path rules;
  if (!hd_asset_path(rooted_at(runtime.mods_root), "imports/" + key + "/pack/hires.txt", rules, error)) return false;
  ImportedHdPack found;
  if (!mesen_metadata(rules.parent_path(), found, error)) return false;
  found.key = key;
  out = std::move(found);
  return true;
}

bool mesen_files(const fs::path &folder, std::vector<fs::path> &files, std::string &error) {
  std::error_code ec;
  if (hd_path_is_link(folder, ec)) return fail(error, "Mesen input directory must not be a link");
  files.clear();
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return fail(error, "Cannot inspect Mesen pack: " + ec.message());
  std::uint64_t entries = 0, total = 0;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path &path = it->path();
    std::error_code entry_ec;
    if (hd_path_is_link(path, entry_ec)) return fail(error, kWalkRefused);
    const fs::file_status status = fs::symlink_status(path, entry_ec);
    const bool regular = fs::is_regular_file(status);
    if ((!regular && !fs::is_directory(status)) || it.depth() > kMesenMaxWalkDepth || ++entries > kMesenMaxEntries)
      return fail(error, kWalkRefused);
    if (!safe_archive_name(path.lexically_relative(folder).generic_string()))
      return fail(error, "Mesen pack contains an unsafe asset path");
    if (!regular) continue;
    const std::uintmax_t size = fs::file_size(path, entry_ec);
    if (entry_ec || size > kMesenMaxBytes - total) return fail(error, "Mesen pack exceeds the size limit");
    total += size;
    files.push_back(path);
  }
  if (ec) return fail(error, "Cannot inspect Mesen pack: " + ec.message());
  std::sort(files.begin(), files.end());
  return true;
}

bool mesen_metadata_text(const std::string &text, const fs::path &pack_folder, ImportedHdPack &out,
                         std::string *error) {
  out.directory = pack_folder;
  out.patch.clear();
  out.patch_sha1.clear();
  out.supported_roms.clear();
  bool is_pack = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = trim(line);
    if (starts_with(line, "\xEF\xBB\xBF")) line.erase(0, 3);
    if (starts_with(line, "<ver>")) {
      is_pack = true;
    } else if (starts_with(line, "<supportedRom>")) {
      const std::string digest = lower(trim(line.substr(14)));
      if (hex_digits(digest, 40)) out.supported_roms.push_back(digest);
    } else if (starts_with(line, "<patch>")) {
      const std::string rest = line.substr(7);
      const std::size_t comma = rest.find(',');
      if (!out.patch.empty() || comma == std::string::npos)
        return fail(error, "The Mesen pack must declare one valid IPS patch");
      out.patch = trim(rest.substr(0, comma));
      out.patch_sha1 = lower(trim(rest.substr(comma + 1)));
      fs::path patch_file;
      std::error_code ec;
      if (!package_relative_path(out.patch) || !hex_digits(out.patch_sha1, 40) ||
          !hd_asset_path(rooted_at(pack_folder), out.patch, patch_file, nullptr) ||
          !fs::is_regular_file(fs::symlink_status(patch_file, ec)))
        return fail(error, "The Mesen pack has an invalid or missing IPS patch");
    }
  }
  if (!is_pack) return fail(error, "Selected download is not a Mesen HD pack");
  return true;
}

bool mesen_metadata(const fs::path &pack_folder, ImportedHdPack &out, std::string *error) {
  std::vector<std::uint8_t> bytes;
  if (!read_file(pack_folder / "hires.txt", bytes, nullptr)) return fail(error, "The Mesen pack has no hires.txt");
  return mesen_metadata_text(std::string(bytes.begin(), bytes.end()), pack_folder, out, error);
}

bool extract_mesen_zip(const std::vector<std::uint8_t> &archive, const fs::path &destination, MesenBudget &budget,
                       std::string &error) {
  std::vector<qarn::mods::ZipEntry> entries;
  if (!qarn::mods::parse_zip(archive, entries, &error)) return false;
  budget.files += entries.size();
  for (const auto &entry : entries) budget.bytes += entry.uncompressed_size;
  if (budget.files > kMesenMaxEntries || budget.bytes > kMesenMaxBytes)
    return fail(error, "Nested Mesen download exceeds the total size/file limit");
  return qarn::mods::extract_zip(archive, entries, destination, &error);
}

bool discover_mesen(const fs::path &folder, const fs::path &staging, MesenBudget &budget, int zip_depth,
                    std::vector<fs::path> &packs, std::vector<fs::path> &notices, std::string &error) {
  std::vector<fs::path> files;
  if (!mesen_files(folder, files, error)) return false;
  const std::size_t first_pack = packs.size();
  for (const auto &file : files) {
    const std::string name = file.filename().string();
    const std::string extension = file.extension().string();
    if (name == "hires.txt") packs.push_back(file.parent_path());
    else if (extension == ".txt" || extension == ".md" || name == "LICENSE" || name == "COPYING")
      notices.push_back(file);
  }
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(folder / "hires.txt", ec))) {
    packs.resize(first_pack);
    packs.push_back(folder);
    return true;
  }
  if (packs.size() != first_pack) return true;
  for (const auto &file : files) {
    if (lower(file.extension().string()) != ".zip") continue;
    if (zip_depth >= kMesenMaxZipDepth) return fail(error, "Mesen download has too many nested ZIP levels");
    std::vector<std::uint8_t> bytes;
    if (!read_file(file, bytes, &error)) return false;
    const fs::path nested = staging / ("nested-" + std::to_string(budget.files));
    if (!extract_mesen_zip(bytes, nested, budget, error)) return false;
    if (!discover_mesen(nested, staging, budget, zip_depth + 1, packs, notices, error)) return false;
  }
  return true;
}

bool verify_mesen_artwork(const Runtime &runtime, const HdPack &pack, ImportedHdPack &imported, std::string &error) {
  if (pack.artwork_provider.empty()) return true;
  const auto &providers = registered_hd_artwork_providers();
  const auto it = providers.find(pack.artwork_provider);
  if (it == providers.end() || runtime.game_id != it->second->game_id ||
      runtime.rom_crc32 != it->second->rom_crc32)
    return fail(error, "No native artwork provider is available for this ROM revision");
  fs::path rules;
  if (!hd_asset_path(rooted_at(imported.directory), "hires.txt", rules, &error)) return false;
  std::vector<std::uint8_t> bytes;
  if (!read_file(rules, bytes, &error)) return false;
  if (sha1_hex(bytes) != it->second->rules_sha1)
    return fail(error, "The artwork rules do not match the supported pack revision");
  imported.artwork = it->second;
  return true;
}

ResourceStatus verify_hd_source(Runtime &runtime, const Package &package, const HdPack &pack, bool force) {
  std::string chosen;
  if (const auto selection = runtime.selections.find(package.id); selection != runtime.selections.end()) {
    const auto path = selection->second.resource_paths.find(pack.resource_id);
    if (path != selection->second.resource_paths.end()) chosen = path->second;
  }
  if (chosen.empty()) return {false, "Choose your original Mesen pack download"};

  ResourceCache &entry = runtime.resource_cache[hd_source_cache_key(package, pack)];
  if (!force && entry.valid && entry.path == chosen) return {entry.ok, entry.status};

  const std::string source_key = external_rom_key(package.id, pack.feature, pack.resource_id);
  PackageSelection &selection = package_selection(runtime, package);
  ResourceStatus result;
  ImportedHdPack imported;
  std::string error;
  try {
    bool found = false;
    const auto stored = selection.imported_keys.find(pack.resource_id);
    if (stored != selection.imported_keys.end()) found = cached_mesen(runtime, stored->second, imported, nullptr);
    if (!found) found = import_download(runtime, pack, chosen, imported, error);
    if (found && verify_mesen_artwork(runtime, pack, imported, error)) {
      if (pack.require_patch && imported.patch.empty())
        error = "The selected Mesen pack is missing its required IPS patch";
      else
        result = {true, imported.artwork ? "Imported artwork for the original game" : "Imported and ready"};
    }
  } catch (const std::exception &e) {
    result = {};
    error = std::string("Cannot import selected Mesen download: ") + e.what();
  }
  if (result.ok) {
    selection.imported_keys[pack.resource_id] = imported.key;
    runtime.imported_hd_packs[source_key] = imported;
  } else {
    result.text = error;
    runtime.imported_hd_packs.erase(source_key);
  }
  entry.path = chosen;
  entry.ok = result.ok;
  entry.status = result.text;
  entry.valid = true;
  return result;
}

} // namespace ZUVUdoz

using namespace ZUVUdoz;

extern "C" {

int nes_mod_register_hd_artwork_provider(const VEVIzaHdArtworkProvider *provider) {
  if (!provider || !provider->provider_id || !provider->game_id || !provider->rom_crc32 || !provider->rules_sha1)
    return 0;
  if (!valid_id(provider->provider_id) || !valid_id(provider->game_id) || !hex_digits(provider->rom_crc32, 8) ||
      !hex_digits(provider->rules_sha1, 40))
    return 0;
  const auto [it, added] = registered_hd_artwork_providers().emplace(provider->provider_id, provider);
  return added || it->second == provider ? 1 : 0;
}

const VEVIzaHdPack *nes_mod_hd_pack(void) {
  const Runtime &rt = state();
  return rt.committed && rt.hd_pack_record.directory ? &rt.hd_pack_record : nullptr;
}

void nes_mod_lock_hd_pack(void) { state().hd_pack_locked = true; }

} // extern "C"
