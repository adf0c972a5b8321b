// The active-set identity and the bounded content walk; see identity.h.
#include "mods/generic/identity.h"

#include <map>
#include <system_error>

#include "mods/generic/selection.h"
#include "mods/generic/validate.h"
#include "mods/runtime/qmod_sha256.h"
#include "platform/plat_dir.h"

namespace fs = std::filesystem;

namespace QarnMod {
namespace {

constexpr std::size_t kMaxEntries = 4096;
// The named folder's own entries are at depth 0, so an entry at depth 16 still passes. A folder at
// depth 16 must be empty, because anything in it is at depth 17 and is refused.
constexpr int kMaxDepth = 16;
constexpr std::uintmax_t kMaxBytes = 268435456; // 256 MiB

bool refuse(std::string *error) {
  if (error) *error = kContentRefused;
  return false;
}

bool is_root(const fs::path &path) {
  // Normalising first catches roots spelled in a roundabout way: "/mods/.." becomes "/" and so
  // counts as a root.
  const fs::path normal = fs::absolute(path).lexically_normal();
  return normal == normal.root_path();
}

// Running totals of one tree's walk.
struct WalkTotals {
  // One object is passed by reference through the whole recursion, so the limits hold for the tree
  // as a whole and not for each folder.
  std::size_t entries = 0;
  std::uintmax_t bytes = 0;
};

// Adds every file under `dir` to `files` under its relative path (`prefix`
// and the name); every entry is checked against the limits. The folder is
// listed with plat_dir_names, whose names never hold "/" and are never "."
// or "..", so every path stays inside the tree.
bool walk(const fs::path &dir, const std::string &prefix, int depth, WalkTotals &totals,
          std::map<std::string, fs::path> &files, std::string *error) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!plat_dir_names(dir.c_str(), names, ec)) return refuse(error);
  for (const std::string &name : names) {
    // Folders count as entries too. The counter goes up before the test, so entry 4096 passes and
    // entry 4097 is refused.
    if (++totals.entries > kMaxEntries || depth > kMaxDepth) return refuse(error);
    const fs::path path = dir / name;
    // symlink_status looks at the entry itself. Plain status would report a link's target, and the
    // link test below would never match.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || fs::is_symlink(status)) return refuse(error);
    if (fs::is_directory(status)) {
      if (!walk(path, prefix + name + "/", depth + 1, totals, files, error)) return false;
      continue;
    }
    if (!fs::is_regular_file(status)) return refuse(error);
    const std::uintmax_t size = fs::file_size(path, ec);
    // Written as a subtraction because adding a huge size to the total could wrap around. The
    // total never exceeds kMaxBytes, so the right side cannot go below zero: with 200 MiB counted,
    // a file of up to 56 MiB still fits.
    if (ec || size > kMaxBytes - totals.bytes) return refuse(error);
    totals.bytes += size;
    files[prefix + name] = path;
  }
  return true;
}

} // namespace

bool identity_content(const fs::path &path, std::vector<std::uint8_t> &stream, std::string *error) {
  if (path.empty()) return refuse(error);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status) || fs::is_symlink(status)) return refuse(error);
  std::string digest;
  if (fs::is_regular_file(status)) {
    if (!sha256_file(path, digest, error)) return false;
    identity_text(stream, "file");
    identity_text(stream, digest);
    return true;
  }
  if (!fs::is_directory(status) || is_root(path)) return refuse(error);
  std::map<std::string, fs::path> files;
  WalkTotals totals;
  // The walk ends before the first file is hashed, so a tree past its limits costs no hashing and
  // appends nothing to the stream.
  if (!walk(path, "", 0, totals, files, error)) return false;
  identity_text(stream, "directory");
  // The map holds files only. An empty folder uses up an entry of the limit but leaves no trace in
  // the identity.
  identity_text(stream, std::to_string(files.size()));
  for (const auto &[relative, file] : files) {
    if (!sha256_file(file, digest, error)) return false;
    identity_text(stream, relative);
    identity_text(stream, digest);
  }
  return true;
}

namespace {

// T("feature") and the feature's options and resources.
bool feature_stream(Runtime &rt, const Package &pkg, const Feature &f, std::vector<std::uint8_t> &stream,
                    std::string *error) {
  identity_text(stream, "feature");
  identity_text(stream, f.id);
  const FeatureSelection &selection = feature_selection(rt, pkg, f.id);
  for (const auto &o : pkg.options) {
    if (o.feature != f.id) continue;
    const auto value = selection.values.find(o.id);
    identity_text(stream, "option");
    identity_text(stream, o.id);
    // The stream gets the value in effect, so an option set by hand to its default gives the same
    // identity as one never set.
    identity_text(stream, value != selection.values.end() ? value->second : o.default_value);
  }
  for (const auto &r : pkg.resources) {
    if (r.feature != f.id) continue;
    identity_text(stream, "resource");
    identity_text(stream, r.id);
    const std::string path = resource_path(rt, pkg, f, r);
    if (path.empty()) {
      // A resource without a path still adds a text of its own. Passing the empty path on to
      // identity_content would refuse the whole identity.
      identity_text(stream, "unselected");
    } else if (!identity_content(utf8_path(path), stream, error)) {
      return false;
    }
  }
  return true;
}

} // namespace

bool active_set_identity(Runtime &rt, std::array<std::uint8_t, 32> &identity, std::string *error) {
  std::vector<std::uint8_t> stream;
  identity_text(stream, "vb-active-mods-v1");
  identity_text(stream, rt.game_id);
  identity_text(stream, rt.rom_sha256);
  for (const auto &[id, versions] : rt.packages) {
    const Package *pkg = selected_package(rt, id);
    if (!pkg || pkg->features.empty()) continue;
    bool active = false;
    // The call stands before "|| active" so that it runs for every feature. With the operands
    // swapped, the first active feature would cut the loop's work short and leave the later
    // selections unsettled.
    for (const auto &f : pkg->features) active = effective_enabled(feature_selection(rt, *pkg, f.id), f) || active;
    if (!active) continue;
    identity_text(stream, "package");
    identity_text(stream, pkg->id);
    identity_text(stream, pkg->version);
    // The whole folder is hashed, so a changed file alters the identity even when it belongs to a
    // feature that is off.
    if (!identity_content(pkg->root, stream, error)) return false;
    for (const auto &f : pkg->features)
      if (feature_selection(rt, *pkg, f.id).enabled && !feature_stream(rt, *pkg, f, stream, error)) return false;
  }
  // This is the only write to the output, so a refusal further up leaves the caller's array as it
  // was.
  qmod_sha256_compute(stream.data(), stream.size(), identity.data());
  return true;
}

} // namespace QarnMod
