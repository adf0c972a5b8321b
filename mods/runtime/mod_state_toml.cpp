#include "mods/runtime/mod_state_toml.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>
#include <system_error>

#include "mods/runtime/mod_manifest.h"

namespace fs = std::filesystem;

namespace ZUVUdoz {
namespace {

bool hex40(const std::string &s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

enum class Section { none, package, feature, values, resource };

} // namespace

std::string state_toml_text(const Selections &selections) {
  std::string out = "format_version = 1\n";
  for (const auto &[id, pkg] : selections) {
    out += "\n[[package]]\n";
    out += "id = " + quote_toml(id) + "\n";
    out += "version = " + quote_toml(pkg.version) + "\n";
  }
  for (const auto &[id, pkg] : selections) {
    for (const auto &[feature_id, feature] : pkg.features) {
      out += "\n[[feature]]\n";
      out += "package_id = " + quote_toml(id) + "\n";
      out += "id = " + quote_toml(feature_id) + "\n";
      out += std::string("enabled = ") + (feature.enabled ? "true" : "false") + "\n";
      if (!feature.values.empty()) {
        out += "\n[feature.values]\n";
        for (const auto &[option_id, value] : feature.values) out += option_id + " = " + quote_toml(value) + "\n";
      }
    }
    for (const auto &[resource_id, path] : pkg.resource_paths) {
      if (path.empty()) continue;
      out += "\n[[resource]]\n";
      out += "package_id = " + quote_toml(id) + "\n";
      out += "id = " + quote_toml(resource_id) + "\n";
      out += "path = " + quote_toml(path) + "\n";
      const auto imported = pkg.imported_keys.find(resource_id);
      if (imported != pkg.imported_keys.end()) out += "imported = " + quote_toml(imported->second) + "\n";
    }
  }
  return out;
}

void read_state_toml_text(const std::string &text, Selections &selections) {
  Section section = Section::none;
  std::string package_id, feature_id, resource_id;
  bool have_package = false, have_feature = false, have_resource = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(strip_comment(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty()) continue;
    if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
      section = line == "[[package]]" ? Section::package : line == "[[feature]]" ? Section::feature : Section::resource;
      package_id.clear();
      feature_id.clear();
      resource_id.clear();
      have_package = have_feature = have_resource = false;
      continue;
    }
    if (line == "[feature.values]") {
      section = Section::values;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    std::string s;
    bool b;
    switch (section) {
    case Section::none:
      break;
    case Section::package:
      if (key == "id" && parse_string(value, s)) {
        package_id = s;
        have_package = true;
        selections[package_id];
      } else if (key == "version" && have_package && parse_string(value, s)) {
        selections[package_id].version = s;
      }
      break;
    case Section::feature:
      if (key == "package_id" && parse_string(value, s)) {
        package_id = s;
        have_package = true;
        selections[package_id];
      } else if (key == "id" && parse_string(value, s)) {
        feature_id = s;
        have_feature = true;
        if (have_package) selections[package_id].features[feature_id];
      } else if (key == "enabled" && have_package && have_feature && parse_bool(value, b)) {
        FeatureSelection &f = selections[package_id].features[feature_id];
        f.enabled = b;
        f.explicit_choice = true;
      }
      break;
    case Section::values:
      if (have_package && have_feature && parse_string(value, s))
        selections[package_id].features[feature_id].values[key] = s;
      break;
    case Section::resource:
      if (key == "package_id" && parse_string(value, s)) {
        package_id = s;
        have_package = true;
        selections[package_id];
      } else if (key == "id" && have_package && parse_string(value, s)) {
        resource_id = s;
        have_resource = true;
        selections[package_id].resource_paths[resource_id];
      } else if (key == "path" && have_package && have_resource && parse_string(value, s)) {
        selections[package_id].resource_paths[resource_id] = s;
      } else if (key == "imported" && have_package && have_resource && parse_string(value, s) && hex40(s)) {
        selections[package_id].imported_keys[resource_id] = s;
      }
      break;
    }
  }
}

namespace {
void rename_over(const fs::path &from, const fs::path &to, std::error_code &ec) { fs::rename(from, to, ec); }

// Makes a rename inside `folder` durable: the folder's entries go to disk.
void sync_folder(const fs::path &folder, std::error_code &ec) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return;
  }
  if (::fsync(fd) != 0) ec.assign(errno, std::generic_category());
  ::close(fd);
}

bool is_link(const fs::path &path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}
} // namespace

StateRenameFn state_toml_rename = rename_over;

bool publish_state_text(const fs::path &mods_root, const std::string &text, std::string *error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  const fs::path tmp = mods_root / "state.toml.tmp";
  const fs::path file = mods_root / "state.toml";
  // Through a link the write would fill a file outside the mods folder, and
  // the rename would make the link the saved selection.
  if (is_link(tmp) || is_link(file)) return fail("Mod state paths cannot be links");
  // O_NOFOLLOW: a link that appears after the check is refused as well.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail("cannot write mod state");
  std::FILE *f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    return fail("cannot write mod state");
  }
  bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // On disk before it replaces the old file, so a crash leaves one whole file.
  written = written && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) return fail("cannot finish writing mod state");
  // The rename replaces the old file in one step; the old file is never
  // removed first, so a failure here keeps the player's saved selection.
  std::error_code ec;
  state_toml_rename(tmp, file, ec);
  if (!ec) sync_folder(mods_root, ec);
  if (ec) return fail("cannot publish mod state: " + ec.message());
  return true;
}

bool write_state_toml(const fs::path &mods_root, const Selections &selections, std::string *error) {
  std::error_code ec;
  fs::create_directories(mods_root, ec); // a failure shows at the open
  return publish_state_text(mods_root, state_toml_text(selections), error);
}

} // namespace ZUVUdoz
