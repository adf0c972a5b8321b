#include "mods/runtime/mod_set.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include "mods/runtime/mod_catalog.h"
#include "mods/runtime/mod_external_rom.h"
#include "mods/runtime/mod_manifest.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_selection.h"
#include "mods/runtime/mod_validation.h"
#include "mods/runtime/nes_mod_runtime.h"
#include "mods/runtime/qmod_sha256.h"
#include "platform/qarn_file_open.h"

namespace fs = std::filesystem;

namespace ZUVUdoz {
namespace {

constexpr const char *kNone = "(none)\n";
constexpr std::size_t kDigestBlock = 65536;

bool space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && space_byte(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !space_byte(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// The features of a package that appear in the mod-set text, in manifest
// order. Creates selection entries as feature_enabled does.
std::vector<const Feature *> online_features(Runtime &runtime, const Package &package) {
  std::vector<const Feature *> out;
  package_selection(runtime, package);
  for (const auto &feature : package.features)
    if (feature_enabled(runtime, package, feature) && !claims_local_only_plugin(feature)) out.push_back(&feature);
  return out;
}

// SHA-256 of one package version's regular files: for each, in path order,
// its relative path, its size and its bytes. Links are skipped as the export
// skips them, so peers that exchanged the package compute the same digest.
// False when anything cannot be read.
bool digest_folder(const fs::path &folder, std::string &digest) {
  std::vector<fs::path> files;
  std::string message;
  if (!package_files(folder, files, message)) return false;
  std::error_code ec;

  qmod_sha256_ctx ctx;
  qmod_sha256_init(&ctx);
  std::vector<std::uint8_t> block(kDigestBlock);
  for (const auto &file : files) {
    const std::string relative = file.lexically_relative(folder).generic_string();
    if (relative.empty()) return false;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return false;
    const std::string head = relative + "\n" + std::to_string(size) + "\n";
    qmod_sha256_update(&ctx, head.data(), head.size());
    std::FILE *f = qarn_file_open_read(file.c_str(), "rb");
    if (!f) return false;
    std::uintmax_t read = 0;
    for (;;) {
      const std::size_t n = std::fread(block.data(), 1, block.size(), f);
      if (n == 0) break;
      qmod_sha256_update(&ctx, block.data(), n);
      read += n;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || read != size) return false; // changed while we read it
  }
  std::uint8_t out[32];
  qmod_sha256_final(&ctx, out);
  digest = hex32(out);
  return true;
}

// Writes a text into a caller's buffer when both are given.
void put(char *buffer, std::uint32_t capacity, const std::string &text) {
  if (buffer && capacity) copy_text(buffer, capacity, text);
}

void fill_row(nes_mod_row &row, const Package &package, const std::string &features) {
  std::memset(&row, 0, sizeof row);
  copy_text(row.id, sizeof row.id, package.id);
  copy_text(row.version, sizeof row.version, package.version);
  copy_text(row.name, sizeof row.name, package.name.empty() ? package.id : package.name);
  copy_text(row.features, sizeof row.features, features);
}

// Row ids and versions are never cut: rows that would need it are left out.
bool row_fits(const Package &package) {
  return package.id.size() < sizeof(nes_mod_row::id) && package.version.size() < sizeof(nes_mod_row::version);
}

} // namespace

std::string hex32(const std::uint8_t digest[32]) {
  static const char digits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < 32; ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 15];
  }
  return out;
}

bool claims_local_only_plugin(const Feature &feature) {
  const auto &local = local_only_plugins();
  for (const auto &claim : feature.plugins)
    if (local.count(claim.id)) return true;
  return false;
}

std::string effective_set_text(Runtime &runtime) {
  std::string text;
  for (const Package *package : catalog_packages(runtime))
    for (const Feature *feature : online_features(runtime, *package)) {
      std::map<std::string, std::string> values;
      for (const auto &option : package->options)
        if (option.feature == feature->id)
          values[option.id] = option_value(runtime, *package, *feature, option);
      text += package->id + "@" + package->version + "/" + feature->id;
      for (const auto &[id, value] : values) text += " " + id + "=" + value;
      text += "\n";
    }
  return text.empty() ? kNone : text;
}

bool parse_set(const std::string &text, std::vector<SetLine> &lines) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == "(none)") continue;
    const std::size_t at = line.find('@');
    if (at == std::string::npos || at == 0) return false;
    const std::size_t slash = line.find('/', at);
    if (slash == std::string::npos) return false;
    SetLine parsed;
    parsed.package_id = line.substr(0, at);
    parsed.version = line.substr(at + 1, slash - at - 1);
    const std::vector<std::string> parts = words(line.substr(slash + 1));
    if (parts.empty()) return false;
    parsed.feature_id = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const std::size_t eq = parts[i].find('=');
      if (eq == std::string::npos || eq == 0) return false;
      parsed.options.emplace_back(parts[i].substr(0, eq), parts[i].substr(eq + 1));
    }
    lines.push_back(std::move(parsed));
  }
  return true;
}

int honourable(const Runtime &runtime, const std::vector<SetLine> &lines, std::string &reason) {
  for (const auto &line : lines) {
    const auto id = runtime.catalog.find(line.package_id);
    if (id == runtime.catalog.end() || id->second.empty()) {
      reason = "missing mod: " + line.package_id;
      return 1;
    }
    const auto version = id->second.find(line.version);
    if (version == id->second.end()) {
      reason = line.package_id + " needs version " + line.version;
      return 2;
    }
    const Package &package = version->second;
    if (!find_feature(package, line.feature_id)) {
      reason = line.package_id + " has no feature " + line.feature_id;
      return 3;
    }
    for (const auto &[option_id, value] : line.options) {
      const Option *option = find_option(package, line.feature_id, option_id);
      if (!option) {
        reason = line.package_id + " has no option " + option_id;
        return 3;
      }
      if (!validate_option_value(*option, value, nullptr)) {
        reason = option_id + "=" + value + " is not available here";
        return 3;
      }
    }
  }
  return 0;
}

void note_missing_packages(Runtime &runtime, const std::vector<SetLine> &lines) {
  for (const auto &line : lines) {
    const auto id = runtime.catalog.find(line.package_id);
    if (id == runtime.catalog.end() || !id->second.count(line.version))
      runtime.requested_packages.emplace(line.package_id, line.version);
  }
}

std::string package_digest(Runtime &runtime, const std::string &package_id, const std::string &version) {
  const auto id = runtime.catalog.find(package_id);
  if (id == runtime.catalog.end()) return {};
  const auto package = id->second.find(version);
  if (package == id->second.end()) return {};
  const std::string key = package_id + "@" + version;
  if (const auto cached = runtime.package_digests.find(key); cached != runtime.package_digests.end())
    return cached->second;
  runtime.package_digests[key]; // an unreadable package stays empty until the next scan
  std::string digest;
  if (!digest_folder(package->second.directory, digest)) return {};
  runtime.package_digests[key] = digest;
  return digest;
}

std::string set_identity(Runtime &runtime, const std::string &text) {
  std::string input = "nes-modset/1\n" + text;
  std::set<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t at = line.find('@');
    if (at == std::string::npos) continue;
    const std::size_t slash = line.find('/', at);
    if (slash == std::string::npos) continue;
    parts.insert(line.substr(0, slash));
  }
  for (const auto &part : parts) {
    const std::size_t at = part.find('@');
    input += part + "#" + package_digest(runtime, part.substr(0, at), part.substr(at + 1)) + "\n";
  }
  std::uint8_t digest[32];
  qmod_sha256_compute(input.data(), input.size(), digest);
  return hex32(digest);
}

void end_temporary(Runtime &runtime) {
  for (const auto &[id, selection] : runtime.selections)
    runtime.saved_selections[id].resource_paths = selection.resource_paths;
  runtime.selections = std::move(runtime.saved_selections);
  runtime.saved_selections.clear();
  runtime.temporary_active = false;
  runtime.validation = validate(runtime);
}

} // namespace ZUVUdoz

using namespace ZUVUdoz;

extern "C" {

std::uint32_t nes_mod_runtime_effective_set_c(char *buffer, std::uint32_t capacity) {
  Runtime &rt = state();
  const std::string text = rt.initialized ? effective_set_text(rt) : kNone;
  put(buffer, capacity, text);
  return std::uint32_t(text.size());
}

int nes_mod_runtime_check_set_c(const char *host_text, char *message, std::uint32_t capacity) {
  Runtime &rt = state();
  std::string reason;
  int result = 3;
  std::vector<SetLine> lines;
  if (!host_text || !parse_set(host_text, lines)) {
    reason = "the host's mod set is not readable";
  } else {
    const std::string mine = rt.initialized ? effective_set_text(rt) : kNone;
    if ((lines.empty() ? std::string(kNone) : std::string(host_text)) == mine) {
      result = 0;
    } else {
      result = honourable(rt, lines, reason);
      if (result == 1 || result == 2) note_missing_packages(rt, lines);
      if (result == 0) {
        result = 3;
        reason = "your mod selection differs from the host's";
      }
    }
  }
  put(message, capacity, reason);
  return result;
}

int nes_mod_runtime_have_package_c(const char *package_id, const char *version, char *name,
                                   std::uint32_t capacity) {
  put(name, capacity, "");
  if (!package_id) return -1;
  const Runtime &rt = state();
  const auto id = rt.catalog.find(package_id);
  if (id == rt.catalog.end() || id->second.empty()) return -1;
  const Package &lowest = id->second.begin()->second;
  put(name, capacity, lowest.name.empty() ? lowest.id : lowest.name);
  if (!version || !*version) return 1;
  return id->second.count(version) ? 1 : 0;
}

int nes_mod_runtime_missing_files_c(const char *package_id, char *list, std::uint32_t capacity) {
  put(list, capacity, "");
  Runtime &rt = state();
  if (!package_id || !rt.initialized) return 0;
  const Package *package = selected_package(rt, package_id);
  if (!package) return 0;
  std::string missing;
  int count = 0;
  for (const auto &feature : package->features)
    for (const auto &rom : package->external_roms) {
      if (rom.feature != feature.id || !rom.required) continue;
      if (verify_external_rom(rt, *package, rom, false).ok) continue;
      if (count++) missing += ",";
      missing += feature.id;
      break;
    }
  if (list && capacity && missing.size() < capacity) copy_text(list, capacity, missing);
  return count;
}

int nes_mod_runtime_installed_rows_c(nes_mod_row *rows, int count) {
  const Runtime &rt = state();
  if (!rows || count <= 0 || !rt.initialized) return 0;
  int written = 0;
  for (const auto &[id, versions] : rt.catalog)
    for (const auto &[version, package] : versions) {
      if (written >= count) return written;
      if (!row_fits(package)) continue;
      fill_row(rows[written++], package, "");
    }
  return written;
}

int nes_mod_runtime_plan_rows_c(nes_mod_row *rows, int count) {
  Runtime &rt = state();
  if (!rows || count <= 0 || !rt.initialized) return 0;
  int written = 0;
  for (const Package *package : catalog_packages(rt)) {
    if (written >= count) break;
    std::string features;
    for (const Feature *feature : online_features(rt, *package))
      features += (features.empty() ? "" : ",") + feature->id;
    if (features.empty() || !row_fits(*package)) continue;
    fill_row(rows[written++], *package, features);
  }
  return written;
}

std::uint32_t nes_mod_runtime_offer_identity_c(char *buffer, std::uint32_t capacity) {
  Runtime &rt = state();
  const std::string identity = rt.initialized ? set_identity(rt, effective_set_text(rt)) : "";
  put(buffer, capacity, identity);
  return std::uint32_t(identity.size());
}

int nes_mod_runtime_committed_identity_c(char *buffer, std::uint32_t capacity) {
  Runtime &rt = state();
  const std::string identity = rt.initialized && rt.committed ? set_identity(rt, rt.committed_set_text) : "";
  put(buffer, capacity, identity);
  return int(identity.size());
}

void nes_mod_runtime_end_temporary_c(void) {
  Runtime &rt = state();
  if (rt.temporary_active) end_temporary(rt);
}

const char *nes_mod_runtime_left_out_c(void) { return state().left_out_text.c_str(); }

void nes_mod_runtime_free_blob_c(void *blob) { std::free(blob); }

} // extern "C"
