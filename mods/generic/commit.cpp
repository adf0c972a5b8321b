// The commit and the selection file it writes; see commit.h. The file is
// published by the NES runtime's state writer (publish_state_text), which
// also refuses linked state paths.
#include "mods/generic/commit.h"

#include <system_error>

#include "mods/generic/identity.h"
#include "mods/generic/qmod.h"
#include "mods/generic/validate.h"
#include "mods/runtime/mod_state_toml.h"

namespace fs = std::filesystem;

namespace QarnMod {
namespace {

void feature_text(std::string &out, const std::string &package_id, const std::string &feature_id,
                  const FeatureSelection &f) {
  out += "\n[[feature]]\npackage_id = " + quote_toml(package_id) + "\nid = " + quote_toml(feature_id) +
         "\nenabled = " + (f.enabled ? "true" : "false") + "\n";
  if (!f.values.empty()) {
    out += "\n[feature.values]\n";
    for (const auto &[option, value] : f.values) out += option + " = " + quote_toml(value) + "\n";
  }
  for (const auto &[resource, path] : f.resources) {
    if (path.empty()) continue;
    out += "\n[[resource]]\npackage_id = " + quote_toml(package_id) + "\nfeature_id = " + quote_toml(feature_id) +
           "\nid = " + quote_toml(resource) + "\npath = " + quote_toml(path) + "\n";
  }
}

constexpr const char *kIdentityFailed = "Cannot allocate or inspect active mod identity";

// Steps that may fail with a text; the caller publishes nothing on false.
// `committed` receives the copy of the validation that a success publishes,
// made before state.toml is replaced: after the replace nothing allocates,
// so a replaced file is always followed by its publication.
bool commit_steps(Runtime &rt, const fs::path &rom, std::array<std::uint8_t, 32> &identity,
                  ValidationResult &committed) {
  auto fail = [&](std::string text) {
    rt.last_error = std::move(text);
    return false;
  };
  if (!rt.target_verified || rom.empty()) return fail("A verified original ROM is required before activating mods.");
  std::string digest;
  if (!sha256_file(rom, digest, &rt.last_error)) return false;
  if (digest != rt.rom_sha256) return fail("The selected ROM does not match this mod catalog target.");
  rt.validation = validate(rt);
  if (!rt.validation.ok) return fail("Resolve the highlighted mod conflicts before Play.");
  // Room for the failure text first, so it is kept even when memory is
  // exhausted by the time the identity step fails.
  rt.last_error.reserve(std::char_traits<char>::length(kIdentityFailed));
  try {
    if (!active_set_identity(rt, identity, &rt.last_error)) return false;
  } catch (...) {
    rt.last_error.assign(kIdentityFailed);
    return false;
  }
  std::error_code ec;
  fs::create_directories(rt.mods_root, ec); // a failure shows at the open
  const std::string text = state_text(rt.selections);
  committed = rt.validation;
  return ZUVUdoz::publish_state_text(rt.mods_root, text, &rt.last_error);
}

} // namespace

std::string state_text(const std::map<std::string, PackageSelection> &selections) {
  std::string out = "format_version = 1\n";
  for (const auto &[id, p] : selections)
    out += "\n[[package]]\nid = " + quote_toml(id) + "\nversion = " + quote_toml(p.version) + "\n";
  for (const auto &[id, p] : selections)
    for (const auto &[feature_id, f] : p.features) feature_text(out, id, feature_id, f);
  return out;
}

bool mod_runtime_commit(const fs::path &rom, std::string *error) {
  Runtime &rt = state();
  std::array<std::uint8_t, 32> identity{};
  ValidationResult committed;
  if (!commit_steps(rt, rom, identity, committed)) {
    if (error) *error = rt.last_error;
    return false;
  }
  rt.committed = std::move(committed);
  rt.plan_bound = true;
  rt.identity = identity;
  rt.last_error.clear();
  return true;
}

} // namespace QarnMod

extern "C" {

int internal_mod_runtime_commit_c(const char *rom_path) {
  const std::filesystem::path rom = rom_path ? QarnMod::utf8_path(rom_path) : std::filesystem::path();
  return QarnMod::mod_runtime_commit(rom, nullptr) ? 1 : 0;
}

int qmod_commit(qmod_handle runtime, const char *rom_path) {
  return QarnMod::guarded_entry(runtime, [&] { return internal_mod_runtime_commit_c(rom_path); });
}

} // extern "C"
