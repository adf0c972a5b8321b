#include "mods/runtime/mod_runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ZUVUdoz {
namespace {

bool id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

} // namespace

Runtime &state() {
  static Runtime runtime;
  return runtime;
}

bool valid_id(const std::string &id) {
  if (id.empty() || id.size() > 96) return false;
  if (id.front() == '.' || id.back() == '.') return false;
  for (char c : id)
    if (!id_byte(c)) return false;
  return true;
}

std::vector<std::string> reference_parts(const std::string &text, std::size_t count) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() != count) return {};
  for (const auto &p : parts)
    if (!valid_id(p)) return {};
  return parts;
}

const Feature *find_feature(const Package &package, const std::string &feature_id) {
  for (const auto &f : package.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

const Option *find_option(const Package &package, const std::string &feature_id, const std::string &option_id) {
  for (const auto &o : package.options)
    if (o.feature == feature_id && o.id == option_id) return &o;
  return nullptr;
}

bool package_relative_path(const std::string &text) {
  if (text.empty() || text.front() == '/') return false;
  if (text.find(':') != std::string::npos || text.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    const std::string comp = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (comp == "." || comp == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool safe_archive_name(const std::string &name) {
  if (name.empty() || name.size() > 512) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.size() >= 2 && letter(name[0]) && name[1] == ':') return false;
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (separator(name.back())) return false;
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t end = i;
    while (end < name.size() && !separator(name[end])) ++end;
    const std::string comp = name.substr(i, end - i);
    if (!comp.empty()) {
      if (comp == "." || comp == ".." || comp == ".git") return false;
      if (comp.back() == ' ' || comp.back() == '.') return false;
      for (char ch : comp) {
        if (std::uint8_t(ch) < 32) return false;
        for (char bad : std::string("<>:\"|?*"))
          if (ch == bad) return false;
      }
      std::string stem = comp.substr(0, comp.find('.'));
      for (char &c : stem) c = lower_ascii(c);
      if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
      if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
          stem[3] >= '1' && stem[3] <= '9')
        return false;
    }
    i = end;
    while (i < name.size() && separator(name[i])) ++i;
  }
  return true;
}

bool plain_value(const std::string &value) {
  for (char c : value) {
    const auto b = std::uint8_t(c);
    if (b <= 0x20 || b == 0x7F) return false; // space and the control bytes, tab to carriage return among them
  }
  return true;
}

void copy_text(char *buffer, std::size_t capacity, const std::string &text) {
  if (!buffer || capacity == 0) return;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

PackageSelection &package_selection(Runtime &runtime, const Package &package) {
  PackageSelection &selection = runtime.selections[package.id];
  if (selection.version.empty()) selection.version = package.version;
  return selection;
}

} // namespace ZUVUdoz
